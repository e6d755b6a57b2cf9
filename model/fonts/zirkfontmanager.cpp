#include "model/fonts/zirkfontmanager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include <unistd.h>

#include "model/base/zirkdiag.h"
#include "model/base/zirkutf.h"
#include "platform/text/zirkfontfamilies.h"
#include "platform/text/zirkfontmeasurer.h"
#include "platform/text/zirkscreen.h"

namespace zirk {

namespace {

int32_t Saturate(int64_t V) {
  return static_cast<int32_t>(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

int32_t SaturateRound(double V) {
  if (std::isnan(V)) return 0;
  return static_cast<int32_t>(std::clamp(std::nearbyint(V), double(std::numeric_limits<int32_t>::min()),
                                         double(std::numeric_limits<int32_t>::max())));
}

constexpr TFontStyles kGraphicsStyles = fsBold | fsItalic | fsStrikeOut;

void CheckThread(TZirkFontManager* Manager) {
  if (Manager) Manager->CheckThread();
}

}  // namespace

// ---- TZirkFont

void TZirkFont::Assign(const TZirkFont& Source) {
  Name = Source.Name;
  Size = Source.Size;
  Color = Source.Color;
  BackColor = Source.BackColor;
  CharSet = Source.CharSet;
  Underline = Source.Underline;
  Style = Source.Style;
  Zoom = Source.Zoom;
}

bool TZirkFont::Equal(const TZirkFont& Other) const {
  return Name == Other.Name && Color == Other.Color && BackColor == Other.BackColor &&
         Underline == Other.Underline && Size == Other.Size && CharSet == Other.CharSet &&
         Style == Other.Style && Zoom == Other.Zoom;
}

void TZirkFont::AddUse() const {
  Uses_.fetch_add(1, std::memory_order_relaxed);
  if (Manager_) Manager_->Hold();
}

void TZirkFont::DropUse() const {
  // Once its last use is dropped, the font may be freed by its manager's thread.
  TZirkFontManager* const manager = Manager_;
  Uses_.fetch_sub(1, std::memory_order_acq_rel);
  if (manager) manager->Release();
}

TFont* TZirkFont::GetPaintFont() const {
  if (!CachedFont) return nullptr;
  CheckThread(Manager_);
  CachedFont->Font.Color = Color;
  return &CachedFont->Font;
}

int32_t TZirkFont::TextWidth(std::u16string_view Text, int32_t Start, int32_t Count) const {
  return CachedFont ? CachedFont->TextWidth(Text, Start, Count) : 0;
}

void TZirkFont::SetZoom(double Z) {
  // The entry may be shared, so the font moves to the entry of its new key instead of
  // re-keying the one it has; the old entry keeps its pages for the fonts still on it.
  Zoom = Z;
  if (Manager_) {
    Manager_->CheckThread();
    CachedFont = Manager_->CachedFontFor(*this, Z);
    // Zooms decide which interned font is the first equal one.
    Manager_->LastFound_ = nullptr;
  }
}

// ---- TZirkCachedFont

// What measuring a face found: its vertical metrics and every width asked for so far.
struct TZirkCachedFont::TFace {
  explicit TFace(const TFont& Font) : Measurer(Font) { ReadVertical(); }
  TFace(const TFont& Font, const TMeasuringContext& Shared) : Measurer(Font, Shared) { ReadVertical(); }
  void ReadVertical() {
    const TFontMetrics& metrics = Measurer.Metrics();
    Vertical.Ascent = metrics.Ascent;
    Vertical.Descent = metrics.Descent;
    Vertical.Height = std::abs(metrics.Height);
    Vertical.HalfLeading = (Vertical.Ascent + Vertical.Descent - Vertical.Height + 1) / 2;
  }
  int32_t UnitWidth(char16_t Unit) {
    auto [it, added] = Units.try_emplace(Unit, 0);
    if (added) it->second = Measurer.UnitWidth(Unit);
    return it->second;
  }
  int32_t PairWidth(char32_t Ch) {
    auto [it, added] = Pairs.try_emplace(Ch, 0);
    if (added) it->second = Measurer.CharWidth(Ch);
    return it->second;
  }
  int32_t ClusterWidth(std::u16string_view Cluster) {
    auto [it, added] = Clusters.try_emplace(WideString(Cluster), 0);
    if (added) it->second = Measurer.TextWidth(WideToUtf8(Cluster));
    return it->second;
  }

  int32_t JoinedWidth(const std::u16string& Key, std::u16string_view Stretch, const TTextAround& Around) {
    auto [it, added] = Clusters.try_emplace(Key, 0);
    if (added) it->second = Measurer.TextWidthBetween(Stretch, Around);
    return it->second;
  }

  TFontMeasurer Measurer;
  TVertical Vertical;
  std::unordered_map<char16_t, int32_t> Units;
  std::unordered_map<char32_t, int32_t> Pairs;
  std::unordered_map<std::u16string, int32_t> Clusters;
};

TZirkCachedFont::TZirkCachedFont() { PageIndex_.fill(-1); }

TZirkCachedFont::~TZirkCachedFont() = default;

void TZirkCachedFont::SetKey(const TZirkFont& Source, double Zoom) {
  KeyName = Source.Name;
  KeyCharSet = Source.CharSet;
  KeyStyle = Source.Style;
  KeySize = SaturateRound(double(Source.Size) * Zoom);
}

void TZirkCachedFont::AssignKey(const TZirkCachedFont& Source) {
  KeyName = Source.KeyName;
  KeyCharSet = Source.KeyCharSet;
  KeyStyle = Source.KeyStyle;
  KeySize = Source.KeySize;
}

bool TZirkCachedFont::SameKey(const TZirkCachedFont& Other) const {
  return KeyName == Other.KeyName && KeySize == Other.KeySize && KeyCharSet == Other.KeyCharSet &&
         KeyStyle == Other.KeyStyle;
}

void TZirkCachedFont::ApplyKey() {
  Font.Size = KeySize;
  Font.PixelSize = 0;
  Font.Name = KeyName;
  Font.Style = KeyStyle & kGraphicsStyles;
  Font.CharSet = KeyCharSet;
}

void TZirkCachedFont::Measure() {
  CheckThread(Manager_);
  if (Manager_) {
    Face_ = Manager_->FaceFor(Font);
    // Drawn by the name the face was measured with: the same face, and a font the system has
    // already set up, not one more for every family name a document asks by.
    Font.Name = Face_->Measurer.Font().Name;
  } else {
    OwnFace_ = std::make_unique<TFace>(Font);
    Face_ = OwnFace_.get();
  }
  Vertical_ = Face_->Vertical;
  Pages.clear();
  PageIndex_.fill(-1);
  PairWidths_.clear();
  ClusterWidths_.clear();
}

int32_t TZirkCachedFont::PairWidth(char32_t Ch) {
  CheckThread(Manager_);
  EnsureMeasured();
  auto [it, added] = PairWidths_.try_emplace(Ch, 0);
  if (added) it->second = Face_->PairWidth(Ch);
  return it->second;
}

int32_t TZirkCachedFont::ClusterWidth(std::u16string_view Cluster) {
  CheckThread(Manager_);
  EnsureMeasured();
  auto [it, added] = ClusterWidths_.try_emplace(WideString(Cluster), 0);
  if (added) it->second = Face_->ClusterWidth(Cluster);
  return it->second;
}

int32_t TZirkCachedFont::JoinedWidth(std::u16string_view Stretch, const TTextAround& Around) {
  if (Around.Empty()) return ClusterWidth(Stretch);
  CheckThread(Manager_);
  EnsureMeasured();
  // Kept with the clusters under a key no cluster has: a NUL, then the lengths of the
  // letters around, with a bit for those in another font.
  const auto length = [](std::u16string_view Letters, bool Apart) {
    return static_cast<char16_t>((Letters.size() & 0xFF) | (Apart ? 0x100 : 0));
  };
  std::u16string key{u'\0', length(Around.Before, Around.BeforeApart), length(Around.After, Around.AfterApart)};
  key.append(Around.Before).append(Stretch).append(Around.After);
  auto [it, added] = ClusterWidths_.try_emplace(key, 0);
  if (added) it->second = Face_->JoinedWidth(key, Stretch, Around);
  return it->second;
}

int32_t TZirkCachedFont::DrawnCaretX(std::u16string_view Text, size_t Offset, const TTextAround& Around) {
  CheckThread(Manager_);
  EnsureMeasured();
  return Face_->Measurer.CaretX(Text, Offset, Around);
}

size_t TZirkCachedFont::DrawnOffsetAt(std::u16string_view Text, int32_t X, const TTextAround& Around) {
  CheckThread(Manager_);
  EnsureMeasured();
  return Face_->Measurer.OffsetAtX(Text, X, Around);
}

std::vector<std::pair<int32_t, int32_t>> TZirkCachedFont::DrawnRanges(std::u16string_view Text, size_t From,
                                                                     size_t To, const TTextAround& Around) {
  CheckThread(Manager_);
  EnsureMeasured();
  return Face_->Measurer.Ranges(Text, From, To, Around);
}

int TZirkCachedFont::AddPage(uint8_t PageByte) {
  EnsureMeasured();
  TCharWidthPage& page = Pages.emplace_back();
  page.PageByte = PageByte;
  page.Widths.fill(TCharWidthPage::Unmeasured);
  int index = static_cast<int>(Pages.size()) - 1;
  PageIndex_[PageByte] = static_cast<int16_t>(index);
  return index;
}

int32_t TZirkCachedFont::MeasureUnit(TCharWidthPage& Page, char16_t Unit) {
  // Each character measures alone, as drawing it alone advances: marks, joining scripts
  // and tabs as they are.
  return Page.Widths[Unit & 0xFF] = Face_->UnitWidth(Unit);
}

int TZirkCachedFont::FindPage(uint8_t PageByte) {
  CheckThread(Manager_);
  int index = PageIndex_[PageByte];
  return index >= 0 ? index : AddPage(PageByte);
}

int32_t TZirkCachedFont::TextWidth(std::u16string_view Text, int32_t Start, int32_t Count) {
  if (Text.empty() || Count < 0) return 0;
  CheckThread(Manager_);
  const int64_t length = static_cast<int64_t>(Text.size());
  const int64_t first = std::max<int64_t>(Start, 1);
  const int64_t last = Count == 0 ? length : std::min<int64_t>(length, int64_t(Start) + Count - 1);
  int64_t sum = 0;
  int pageByte = -1;
  TCharWidthPage* page = nullptr;
  // Code points since the last sure character boundary, once one is seen: past the cluster
  // limit each is a character of its own, measured without looking back.
  int64_t joined = -1;
  for (int64_t i = first; i <= last; ++i) {
    const size_t at = static_cast<size_t>(i - 1);
    const char16_t unit = Text[at];
    if (MayJoin(Text, at)) {
      if (!SplitsPair(Text, at)) joined = !ContinuesCharacter(Text, at) ? 0 : joined < 0 ? -1 : joined + 1;
      if (joined > static_cast<int64_t>(kClusterLimit))
        sum += SplitsPair(Text, at)                                ? 0
               : IsHighSurrogate(unit) && SplitsPair(Text, at + 1) ? PairWidth(CodePointOf(Text, at))
                                                                   : PageWidth(Pages[FindPage(uint8_t(unit >> 8))], unit);
      else
        sum += UnitWidthAt(Text, at);
      pageByte = -1;  // that may have measured a page, which moves the pages
      continue;
    }
    joined = 0;
    if ((unit >> 8) != pageByte) {
      pageByte = unit >> 8;
      page = &Pages[FindPage(static_cast<uint8_t>(pageByte))];
    }
    sum += PageWidth(*page, unit);
  }
  return Saturate(sum);
}

int32_t TZirkCachedFont::LineHeightOf(int32_t Height) { return SaturateRound(double(Height) * 1.25); }

// ---- TZirkFontManager

TZirkFontManager::TZirkFontManager()
    : WorkFont(std::make_unique<TZirkFont>()), FontFinder(std::make_unique<TFontFinder>()), Owner_(ThisThreadId()) {
  ResetDefaultFont();
}

TZirkFontManager::~TZirkFontManager() = default;

void TZirkFontManager::ResetDefaultFont() {
  WorkFont->Name = "helvetica";
  WorkFont->Size = 12;
  WorkFont->Color = clBlack;
  WorkFont->BackColor = clNone;
  WorkFont->Style = 0;
  WorkFont->Underline = 0;
  WorkFont->Zoom = 0.0;
}

TZirkFont* TZirkFontManager::GetFont() {
  // Runs come in few fonts, and a run's font is often asked for twice in a row. Fonts are
  // only ever appended, so the first equal font, once found, stays the answer.
  if (LastFound_ && LastFound_->Equal(*WorkFont)) return LastFound_;
  TZirkFont* found = FindInternedFont(*WorkFont);
  if (!found) found = AddFont(*WorkFont);
  found->Asked_ = Releases_;
  LastFound_ = found;
  return found;
}

size_t TZirkFontManager::FontHash(const TZirkFont& Font) {
  // Every attribute Equal compares but the zoom, which zooming changes on interned fonts.
  size_t h = std::hash<std::string_view>()(Font.Name);
  for (const uint64_t v : {uint64_t(uint32_t(Font.Color)), uint64_t(uint32_t(Font.BackColor)),
                           uint64_t(uint32_t(Font.Underline)), uint64_t(uint32_t(Font.Size)),
                           uint64_t(Font.CharSet), uint64_t(Font.Style)})
    h = (h ^ std::hash<uint64_t>()(v)) * 0x100000001B3ull;
  return h;
}

TZirkFont* TZirkFontManager::FindInternedFont(const TZirkFont& Font) const {
  // Fonts equal to Font share its bucket, which lists them in the order they were added:
  // the first equal one there is the first in Fonts_.
  const auto bucket = FontIndex_.find(FontHash(Font));
  if (bucket == FontIndex_.end()) return nullptr;
  for (TZirkFont* f : bucket->second)
    if (f->Equal(Font)) return f;
  return nullptr;
}

TZirkFont* TZirkFontManager::AddFont(const TZirkFont& Font) {
  if (Fonts_.size() >= NextRelease_) ReleaseUnusedFonts();
  auto font = std::make_unique<TZirkFont>();
  font->Asked_ = Releases_;
  font->Assign(Font);
  font->CachedFont = GetCachedFont(Font);
  font->Manager_ = this;
  FontIndex_[FontHash(*font)].push_back(font.get());
  Fonts_.push_back(std::move(font));
  return Fonts_.back().get();
}

void TZirkFontManager::ReleaseUnusedFonts() {
  std::vector<std::unique_ptr<TZirkFont>> kept;
  kept.reserve(Fonts_.size());
  size_t used = 0;
  for (auto& font : Fonts_) {
    const bool inUse = font->Uses_.load(std::memory_order_acquire) > 0;
    used += inUse;
    if (inUse || font->Asked_ >= Releases_) kept.push_back(std::move(font));
  }
  Fonts_ = std::move(kept);
  FontIndex_.clear();
  for (const auto& font : Fonts_) FontIndex_[FontHash(*font)].push_back(font.get());
  LastFound_ = nullptr;
  ++Releases_;
  NextRelease_ = std::max(2 * used, Fonts_.size()) + kReleaseMargin;
  ReleaseUnusedFaces();
}

void TZirkFontManager::ReleaseUnusedFaces() {
  // An entry lives while a kept font is on it (a zoom moves fonts off theirs), a face while
  // a kept entry measures with it.
  std::unordered_set<const TZirkCachedFont*> onFonts;
  for (const auto& font : Fonts_) onFonts.insert(font->CachedFont);
  std::erase_if(CachedFonts_, [&](const auto& entry) { return !onFonts.contains(entry.get()); });
  CachedIndex_.clear();
  std::unordered_set<const TZirkCachedFont::TFace*> measuring;
  for (const auto& entry : CachedFonts_) {
    CachedIndex_[KeyHash(*entry)].push_back(entry.get());
    measuring.insert(entry->Face_);
  }
  std::erase_if(Faces_, [&](const auto& face) { return !measuring.contains(face.second.get()); });
}

TZirkCachedFont* TZirkFontManager::GetCachedFont(const TZirkFont& Font) { return CachedFontFor(Font, Zoom_); }

TZirkCachedFont* TZirkFontManager::CachedFontFor(const TZirkFont& Font, double Zoom) {
  TZirkCachedFont key;
  key.SetKey(Font, Zoom);
  if (TZirkCachedFont* found = FindCachedFont(key)) return found;
  return NewCachedFont(key);
}

size_t TZirkFontManager::KeyHash(const TZirkCachedFont& Key) {
  size_t h = std::hash<std::string_view>()(Key.KeyName);
  for (const uint64_t v : {uint64_t(uint32_t(Key.KeySize)), uint64_t(Key.KeyCharSet), uint64_t(Key.KeyStyle)})
    h = (h ^ std::hash<uint64_t>()(v)) * 0x100000001B3ull;
  return h;
}

TZirkCachedFont* TZirkFontManager::FindCachedFont(const TZirkCachedFont& Key) const {
  // The first entry with the key in creation order, as its bucket lists them.
  const auto bucket = CachedIndex_.find(KeyHash(Key));
  if (bucket == CachedIndex_.end()) return nullptr;
  for (TZirkCachedFont* entry : bucket->second)
    if (entry->SameKey(Key)) return entry;
  return nullptr;
}

TZirkCachedFont* TZirkFontManager::NewCachedFont(const TZirkCachedFont& Key) {
  auto entry = std::make_unique<TZirkCachedFont>();
  entry->AssignKey(Key);
  entry->ApplyKey();
  entry->Manager_ = this;
  // Measured when first asked for its metrics or widths.
  CachedIndex_[KeyHash(*entry)].push_back(entry.get());
  CachedFonts_.push_back(std::move(entry));
  return CachedFonts_.back().get();
}

TZirkCachedFont::TFace* TZirkFontManager::FaceFor(const TFont& Font) {
  auto [it, added] = Faces_.try_emplace(TFontMeasurer::FaceKey(Font));
  if (added) {
    if (!Measuring_) Measuring_ = std::make_unique<TMeasuringContext>();
    it->second = std::make_unique<TZirkCachedFont::TFace>(Font, *Measuring_);
  }
  return it->second.get();
}

void TZirkFontManager::SetZoom(double Z) {
  if (!std::isfinite(Z) || Z <= 0) throw Exception("The zoom must be a positive number");
  if (Z == Zoom_) return;
  Zoom_ = Z;
  for (const auto& font : Fonts_) font->SetZoom(Z);
  // Each zoom moves the fonts to entries of their own: those left behind go in time.
  if (CachedFonts_.size() >= NextRelease_) ReleaseUnusedFaces();
}

void TZirkFontManager::DebugDump() const {
  DiagLine(std::to_string(CachedFonts_.size()) + " cached fonts, " + std::to_string(Fonts_.size()) + " fonts");
  for (const auto& entry : CachedFonts_) {
    const TFont& f = entry->Font;
    std::string line = f.Name + " " + std::to_string(f.Size) + " pt style " + std::to_string(unsigned(f.Style)) +
                       " charset " + std::to_string(unsigned(f.CharSet)) + " pages:";
    for (const auto& page : entry->Pages) {
      char hex[4];
      std::snprintf(hex, sizeof hex, " %02X", unsigned(page.PageByte));
      line += hex;
    }
    DiagLine(line);
  }
}

uint64_t TZirkFontManager::ThisThreadId() {
  static std::atomic<uint64_t> next{1};
  thread_local uint64_t id = 0;
  if (id == 0) id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

// The managers of ended threads whose fonts no run uses, for new threads to take over.
namespace {

struct TRetiredManagers {
  std::mutex Lock;
  std::vector<TZirkFontManager*> Managers;
  const size_t Most = std::max(4u, std::thread::hardware_concurrency());
};

// Never freed: threads may end, and documents be freed, while the process exits.
TRetiredManagers& Retired() {
  static TRetiredManagers* const retired = new TRetiredManagers;
  return *retired;
}

}  // namespace

// What a thread holds: its own manager and those it took over from ended threads. Thread-local
// documents may be freed after this is: their fonts keep their managers.
class TThreadFonts {
 public:
  ~TThreadFonts() {
    for (TZirkFontManager* m : Taken) LetGo(*m);
    if (Mine) LetGo(*Mine);
  }
  static void LetGo(TZirkFontManager& M) {
    M.Owner_.store(0, std::memory_order_release);
    M.Release();
  }
  TZirkFontManager& Own() {
    if (!Mine) Mine = TakeRetired();
    if (!Mine) Mine = new TZirkFontManager;
    return *Mine;
  }
  static TZirkFontManager* TakeRetired() {
    TRetiredManagers& retired = Retired();
    TZirkFontManager* m = nullptr;
    {
      std::lock_guard lock(retired.Lock);
      if (retired.Managers.empty()) return nullptr;
      m = retired.Managers.back();
      retired.Managers.pop_back();
    }
    m->Owner_.store(TZirkFontManager::ThisThreadId(), std::memory_order_relaxed);
    m->Holds_.store(1, std::memory_order_relaxed);
    m->ResetDefaultFont();
    m->WorkFont->CharSet = 0;
    m->SetZoom(1.0);
    return m;
  }

  TZirkFontManager* Mine = nullptr;
  std::vector<TZirkFontManager*> Taken;
};

namespace {

TThreadFonts& ThisThreadFonts() {
  thread_local TThreadFonts fonts;
  return fonts;
}

}  // namespace

void TZirkFontManager::ClaimForThisThread() {
  uint64_t none = 0;
  if (!Owner_.compare_exchange_strong(none, ThisThreadId(), std::memory_order_acquire))
    throw EFontThread("A document is used on two threads: its fonts belong to a thread that has not ended");
  Hold();
  ThisThreadFonts().Taken.push_back(this);
}

void TZirkFontManager::Release() {
  if (Holds_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  TRetiredManagers& retired = Retired();
  {
    std::lock_guard lock(retired.Lock);
    if (retired.Managers.size() < retired.Most) {
      retired.Managers.push_back(this);
      return;
    }
  }
  delete this;
}

TZirkFontManager& TheFontManager() { return ThisThreadFonts().Own(); }

// ---- Installed families

std::vector<AnsiString> BuildFontList(std::vector<AnsiString> Reported,
                                      std::vector<AnsiString> (*ScreenFonts)()) {
  if (Reported.empty()) return ScreenFonts ? ScreenFonts() : Reported;
  bool replaced = false;
  for (AnsiString& name : Reported) {
    if (!replaced && name.find("courier [adobe]") != AnsiString::npos) {
      name = "adobe courier";
      replaced = true;
    }
    size_t bracket = name.find('[');
    if (bracket != AnsiString::npos) {
      name.erase(bracket);
      while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.pop_back();
      size_t first = 0;
      while (first < name.size() && static_cast<unsigned char>(name[first]) <= ' ') ++first;
      name.erase(0, first);
    }
  }
  SortFamilyNames(Reported);
  return Reported;
}

std::vector<AnsiString> GetFontList() { return BuildFontList(InstalledFontFamilies(), &ScreenFontNames); }

}  // namespace zirk

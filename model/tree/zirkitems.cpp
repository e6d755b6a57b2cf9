#include "model/tree/zirkitems.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "model/base/zirklib.h"
#include "model/base/zirkutf.h"
#include "model/tree/zirkcontainers.h"
#include "platform/text/zirktextbreaks.h"
#include "platform/text/zirkscreen.h"
#include "platform/text/zirkbitmap.h"
#include "platform/text/zirkbmpcodec.h"

namespace zirk {

namespace {

// ---- extension lines ----

// Escape byte for line breaks in stored values. Older files never escaped anything;
// their values read back unchanged unless they hold this control byte before n, r or
// itself.
constexpr char kEsc = '\x10';

AnsiString EscapeValue(std::string_view V) {
  AnsiString out;
  out.reserve(V.size());
  for (char c : V) {
    switch (c) {
      case '\n': out += kEsc; out += 'n'; break;
      case '\r': out += kEsc; out += 'r'; break;
      case kEsc: out += kEsc; out += kEsc; break;
      default: out += c;
    }
  }
  return out;
}

AnsiString UnescapeValue(std::string_view V) {
  AnsiString out;
  out.reserve(V.size());
  for (size_t i = 0; i < V.size(); ++i) {
    if (V[i] == kEsc && i + 1 < V.size()) {
      const char next = V[i + 1];
      if (next == 'n' || next == 'r' || next == kEsc) {
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : kEsc;
        ++i;
        continue;
      }
    }
    out += V[i];
  }
  return out;
}

// The lines of a string list's text: a line ends at CR LF, LF or CR; a last line end
// adds no empty line.
std::vector<std::string_view> SplitLines(std::string_view Text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < Text.size()) {
    const size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(Text.substr(start));
      break;
    }
    lines.push_back(Text.substr(start, end - start));
    start = end + 1;
    if (Text[end] == '\r' && start < Text.size() && Text[start] == '\n') ++start;
  }
  return lines;
}

bool SameNameAscii(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    auto a = static_cast<unsigned char>(A[i]);
    auto b = static_cast<unsigned char>(B[i]);
    if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

// A line without "=" has no name and matches nothing.
bool LineHasName(std::string_view Line, std::string_view Name) {
  const size_t eq = Line.find('=');
  return eq != std::string_view::npos && SameNameAscii(Line.substr(0, eq), Name);
}

// Extensions without the lines called Name, each kept line followed by LF.
AnsiString WithoutName(std::string_view Text, std::string_view Name, bool& Found) {
  AnsiString out;
  Found = false;
  for (std::string_view line : SplitLines(Text)) {
    if (LineHasName(line, Name)) {
      Found = true;
      continue;
    }
    out.append(line);
    out += '\n';
  }
  return out;
}

// ---- geometry ----

int32_t Span(int32_t From, int32_t To) { return ClampToInt(int64_t{To} - From); }
int32_t Offset(int32_t From, int32_t By) { return ClampToInt(int64_t{From} + By); }

void MoveRect(TRect& R, const TPoint& P) {
  const int32_t w = Span(R.Left, R.Right);
  const int32_t h = Span(R.Top, R.Bottom);
  R = {P.X, P.Y, Offset(P.X, w), Offset(P.Y, h)};
}

// A run with no wrap lines still counts as one segment.
int LastSegment(const TVisibleItem* Item) {
  const auto* run = NodeAs<TTextItem>(Item);
  return run ? std::max(0, run->Wrap.GetLineCount() - 1) : 0;
}

int32_t SegmentLineNo(const TVisibleItem* Item, int Line) {
  const auto* run = NodeAs<TTextItem>(Item);
  return run ? run->LineNo + Line : Item->GetLineNo();
}

TRect SegmentRect(const TVisibleItem* Item, int Line) {
  const auto* run = NodeAs<TTextItem>(Item);
  return run ? run->Wrap.GetLineRect(Line) : Item->GetRect();
}

template <class Step>
TVisibleItem* NextVisible(const TNode* From, Step step) {
  for (TNode* n = (From->*step)(); n; n = (n->*step)())
    if (auto* v = NodeAs<TVisibleItem>(n)) return v;
  return nullptr;
}

}  // namespace

TSheetInfo* FindPageFormat(const TNode* Node) {
  if (!Node) return nullptr;
  auto* owner = dynamic_cast<TPageFormatOwner*>(Node->RootNode());
  return owner ? &owner->GetPageFormat() : nullptr;
}

TSheetInfo* TDocDataPacker::PageFormat() {
  if (!Document) return nullptr;
  if (FFormatOf != Document) {
    FFormat = FindPageFormat(Document);
    FFormatOf = Document;
  }
  return FFormat;
}

int32_t LoadLength(TDocDataPacker& Packer, const TNode& Node) {
  const int32_t value = Packer.ReadInteger();
  const int32_t screen = ScreenDPI();
  const TSheetInfo* format = Packer.Document ? Packer.PageFormat() : FindPageFormat(&Node);
  return MulDivRound(value, screen, format ? format->Resolution : screen);
}

// ---- TExtensionText ----

const AnsiString& TExtensionText::str() const {
  static const AnsiString none;
  return FText ? *FText : none;
}

// ---- TSourceItem ----

ZIRK_DEFINE_NODE_CLASS(TSourceItem, TNode)

namespace {

// Values of the few holders that have one, kept out of the holders, by holder. Never
// destroyed: holders may outlive static destruction. The holders are found by linear
// probing in one flat array: a node-based map fetched a bucket, an entry and a neighbour's
// entry for every value made, which was most of what a long document's load spent on them.
// A value stays where it is until its holder's is dropped.
template <class THolder, class TValue>
class TSideTable {
 public:
  static TSideTable& Get() {
    static auto* table = new TSideTable;
    return *table;
  }
  // nullptr when Holder has none.
  TValue* Find(const THolder* Holder) {
    std::lock_guard<std::mutex> guard(Lock_);
    const size_t at = Lookup(Holder);
    return at == kNone ? nullptr : Slots_[at].Value.get();
  }
  // What they replace is freed after the lock is let go (the guard goes first).
  void Put(const THolder* Holder, TValue Value) {
    auto made = std::make_unique<TValue>(std::move(Value));
    std::lock_guard<std::mutex> guard(Lock_);
    if (const size_t at = Lookup(Holder); at != kNone) {
      std::swap(*Slots_[at].Value, *made);
      return;
    }
    if ((Count_ + 1) * 4 > Slots_.size() * 3) Grow();
    size_t at = Home(Holder);
    while (Slots_[at].Key) at = (at + 1) & Mask();
    Slots_[at].Key = Holder;
    Slots_[at].Value = std::move(made);
    ++Count_;
  }
  void Drop(const THolder* Holder) {
    std::unique_ptr<TValue> old;
    std::lock_guard<std::mutex> guard(Lock_);
    size_t hole = Lookup(Holder);
    if (hole == kNone) return;
    old = std::move(Slots_[hole].Value);
    // The entries after the hole that may stand in it move back, so that no probe stops
    // at the hole short of them.
    for (size_t j = (hole + 1) & Mask(); Slots_[j].Key; j = (j + 1) & Mask()) {
      if (((j - Home(Slots_[j].Key)) & Mask()) < ((j - hole) & Mask())) continue;
      Slots_[hole] = std::move(Slots_[j]);
      hole = j;
    }
    Slots_[hole] = TEntry();
    --Count_;
  }

 private:
  struct TEntry {
    const THolder* Key = nullptr;
    std::unique_ptr<TValue> Value;
  };
  static constexpr size_t kNone = SIZE_MAX;

  size_t Mask() const { return Slots_.size() - 1; }
  size_t Home(const THolder* Holder) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(Holder) * 0x9E3779B97F4A7C15ull) >> Shift_);
  }
  size_t Lookup(const THolder* Holder) const {
    if (Slots_.empty()) return kNone;
    for (size_t at = Home(Holder);; at = (at + 1) & Mask()) {
      if (Slots_[at].Key == Holder) return at;
      if (!Slots_[at].Key) return kNone;
    }
  }
  void Grow() {
    std::vector<TEntry> old(std::max<size_t>(Slots_.size() * 2, 64));
    old.swap(Slots_);
    Shift_ = 64 - static_cast<unsigned>(std::countr_zero(Slots_.size()));
    for (TEntry& e : old) {
      if (!e.Key) continue;
      size_t at = Home(e.Key);
      while (Slots_[at].Key) at = (at + 1) & Mask();
      Slots_[at] = std::move(e);
    }
  }

  std::mutex Lock_;
  std::vector<TEntry> Slots_;  // a power of two long, or empty
  size_t Count_ = 0;
  unsigned Shift_ = 64;
};

using TExtensionTable = TSideTable<TSourceItem, AnsiString>;

}  // namespace

const AnsiString TSourceItem::TExtensionSlot::None;

const AnsiString& TSourceItem::TExtensionSlot::Find() const {
  const AnsiString* lines = TExtensionTable::Get().Find(&Owner());
  return lines ? *lines : None;
}

TSourceItem::TExtensionSlot& TSourceItem::TExtensionSlot::operator=(AnsiString Text) {
  TSourceItem& owner = Owner();
  const bool some = !Text.empty();
  if (!some && !owner.NodeFlag()) return *this;
  if (some)
    TExtensionTable::Get().Put(&owner, std::move(Text));
  else
    TExtensionTable::Get().Drop(&owner);
  owner.SetNodeFlag(some);
  return *this;
}

void TSourceItem::SetExtension(const AnsiString& Name, const WideString& Value) {
  if (Name.find('=') != AnsiString::npos) throw Exception("A Extension name may not contain \"=\"");
  if (Name.find_first_of("\r\n") != AnsiString::npos)
    throw Exception("A Extension name may not contain a line break");
  bool found = false;
  AnsiString text = WithoutName(Extensions, Name, found);
  text += Name;
  text += '=';
  text += EscapeValue(WideToUtf8(Value));
  text += '\n';
  Extensions = std::move(text);
}

void TSourceItem::DeleteExtension(const AnsiString& Name) {
  bool found = false;
  AnsiString text = WithoutName(Extensions, Name, found);
  if (found) Extensions = std::move(text);
}

WideString TSourceItem::GetExtension(const AnsiString& Name) const {
  for (std::string_view line : SplitLines(Extensions))
    if (LineHasName(line, Name)) return Utf8ToWide(UnescapeValue(line.substr(line.find('=') + 1)));
  return {};
}

void TSourceItem::SaveToPacker(TDocDataPacker& Packer) {
  TNode::SaveToPacker(Packer);
  Packer.WriteString(Extensions);
}

void TSourceItem::LoadFromPacker(TDocDataPacker& Packer) {
  TNode::LoadFromPacker(Packer);
  if (Packer.FileVersion() >= 6) Extensions = AnsiString(Packer.ReadStringView());
}

void TSourceItem::Assign(TNode& Source, bool Deep) {
  auto* src = NodeAs<TSourceItem>(&Source);
  if (!src) throw Exception("Cannot assign other than TSourceItem to TSourceItem");
  TNode::Assign(Source, Deep);
  Extensions = src->Extensions;
}

// ---- TVisibleItem, TBlockItem ----

ZIRK_DEFINE_NODE_CLASS(TVisibleItem, TSourceItem)
ZIRK_DEFINE_NODE_CLASS(TBlockItem, TVisibleItem)

void TBlockItem::SetTopLeft(const TPoint& P) { MoveRect(Rect, P); }
int32_t TBlockItem::GetHeight() const { return Span(Rect.Top, Rect.Bottom); }
int32_t TBlockItem::GetWidth() const { return Span(Rect.Left, Rect.Right); }
void TBlockItem::SetHeight(int32_t H) { Rect.Bottom = Offset(Rect.Top, H); }
void TBlockItem::SetWidth(int32_t W) { Rect.Right = Offset(Rect.Left, W); }

// ---- TImageItem ----

ZIRK_DEFINE_NODE_CLASS(TImageItem, TBlockItem)

TImageItem::TImageItem() : Bitmap(std::make_unique<TBitmap>()) {}

// A picture dropped while a load reads gives its memory back, as a node does.
TImageItem::~TImageItem() { TNodeBudget::Refund(HeldBytes()); }

int64_t TImageItem::PictureBytes(int64_t Width, int64_t Height) {
  return std::max<int64_t>(Width, 0) * std::max<int64_t>(Height, 0) * 4;  // cairo's 32-bit pixels
}

int64_t TImageItem::HeldBytes() const { return PictureBytes(Bitmap->Width(), Bitmap->Height()); }

void TImageItem::SaveToPacker(TDocDataPacker& Packer) {
  TSourceItem::SaveToPacker(Packer);
  Packer.WriteInteger(GetWidth());
  Packer.WriteInteger(GetHeight());
  Packer.WriteInteger(Border);
  Packer.WriteString(Source);
  // Always an entry, empty for an empty picture, so the entries after it stay in place.
  const std::vector<uint8_t> picture = Bitmap->SaveToBMP();
  Packer.WriteBuffer(picture.data(), picture.size());
}

void TImageItem::LoadFromPacker(TDocDataPacker& Packer) {
  TSourceItem::LoadFromPacker(Packer);
  const int32_t width = LoadLength(Packer, *this);
  const int32_t height = LoadLength(Packer, *this);
  const int32_t border = LoadLength(Packer, *this);
  Source = Packer.ReadString();
  TMemoryStream picture;
  const int64_t size = Packer.ReadStream(picture);
  if (size > 0) {
    const std::span<const uint8_t> data(picture.Memory(), static_cast<size_t>(picture.Size()));
    // A decoded picture counts toward the load's size, known from its header before it is
    // decoded: a few kilobytes of packed pictures may stand for gigabytes of pixels. While
    // it is decoded, its pixels are held twice.
    const TPictureSize area = BMPSize(data);
    const int64_t bytes = PictureBytes(area.Width, area.Height);
    TNodeBudget::Afford(2 * bytes);
    Bitmap->LoadFromBMP(data);
    TNodeBudget::Charge(HeldBytes());
  }
  // Shown at most as large as a picture may be: layout adds sizes up in 32 bits.
  SetWidth(std::clamp(width, 0, MaxPictureSide));
  SetHeight(std::clamp(height, 0, MaxPictureSide));
  Border = static_cast<uint8_t>(std::clamp(border, 0, 255));
}

std::unique_ptr<TNode> TImageItem::CloneNode(bool Deep) {
  std::unique_ptr<TNode> clone = TBlockItem::CloneNode(Deep);
  if (auto* image = NodeAs<TImageItem>(clone.get())) {
    image->Bitmap->Assign(*Bitmap);
    image->Border = Border;
    image->Source = Source;
    image->SetWidth(GetWidth());
    image->SetHeight(GetHeight());
  }
  return clone;
}

// ---- TWrapLines ----

static_assert(sizeof(void*) != 8 || sizeof(TWrapLines) == 24, "TWrapLines has grown");
// A long document is mostly runs.
static_assert(sizeof(void*) != 8 || sizeof(TTextItem) == 104, "TTextItem has grown");

TWrapLines& TWrapLines::operator=(const TWrapLines& Other) {
  if (this == &Other) return *this;
  clear();
  reserve(Other.size());
  std::copy(Other.begin(), Other.end(), data());
  SetSize(Other.size());
  return *this;
}

void TWrapLines::reserve(size_t Count) {
  if (Count <= capacity()) return;
  if (Count > UINT32_MAX / sizeof(TWrapInfo)) throw std::bad_alloc();
  auto* many = static_cast<TWrapInfo*>(::operator new(Count * sizeof(TWrapInfo)));
  const size_t n = size();
  std::copy(begin(), end(), many);
  const uint32_t mark = FIn.Word & OwnerBits;
  Release();
  FOut = TOutside{HeapBit | mark | static_cast<uint32_t>(n), static_cast<uint32_t>(Count), many};
}

TWrapInfo* TWrapLines::erase(TWrapInfo* At) {
  std::copy(At + 1, end(), At);
  SetSize(size() - 1);
  return At;
}

void TWrapLines::Splice(size_t At, size_t Count, size_t Insert) {
  const size_t old = size();
  At = std::min(At, old);
  Count = std::min(Count, old - At);
  const size_t grown = old - Count + Insert;
  if (grown > capacity()) reserve(std::max(grown, 2 * capacity()));
  TWrapInfo* d = data();
  std::memmove(static_cast<void*>(d + At + Insert), d + At + Count, (old - At - Count) * sizeof(TWrapInfo));
  std::fill(d + At, d + At + Insert, TWrapInfo{});
  SetSize(grown);
}

void TWrapLines::Release() {
  const uint32_t mark = FIn.Word & OwnerBits;
  if (OnHeap()) ::operator delete(FOut.Many);
  FIn = TInside{mark, TWrapInfo{}};
}

void TWrapLines::Take(TWrapLines& Other) noexcept {
  const uint32_t mark = FIn.Word & OwnerBits;
  const uint32_t otherMark = Other.FIn.Word & OwnerBits;
  if (Other.OnHeap())
    FOut = TOutside{(Other.FOut.Word & ~OwnerBits) | mark, Other.FOut.Capacity, Other.FOut.Many};
  else
    FIn = TInside{(Other.FIn.Word & ~OwnerBits) | mark, Other.FIn.One};
  Other.FIn = TInside{otherMark, TWrapInfo{}};
}

// ---- TTextWatch ----

thread_local TTextWatch* TTextWatch::First = nullptr;

void TTextWatch::Watch(const TWrapString* Target) {
  if (FTarget) {
    for (TTextWatch** w = &First; *w; w = &(*w)->FNext)
      if (*w == this) {
        *w = FNext;
        break;
      }
    FNext = nullptr;
  }
  FTarget = Target;
  if (FTarget) {
    FNext = First;
    First = this;
  }
}

bool TTextWatch::AnyOf(const TWrapString& Text) {
  for (const TTextWatch* w = First; w; w = w->FNext)
    if (w->FTarget == &Text) return true;
  return false;
}

void TTextWatch::Notify(const TWrapString& Text, size_t At, size_t Count, size_t NewCount) {
  for (TTextWatch* w = First; w; w = w->FNext)
    if (w->FTarget == &Text) w->BeforeChange(Text.Reader(), At, Count, NewCount);
}

void TTextWatch::NotifyGone(const TWrapString& Text) {
  for (TTextWatch* w = First; w;) {
    TTextWatch* next = w->FNext;
    if (w->FTarget == &Text) {
      w->Watch(nullptr);
      w->Gone();
    }
    w = next;
  }
}

// ---- TRunText ----

void TRunText::Account(size_t Before, size_t After) {
  if (After > Before)
    TNodeBudget::Charge(static_cast<int64_t>((After - Before) * sizeof(char16_t)));
  else if (After < Before)
    TNodeBudget::Refund(static_cast<int64_t>((Before - After) * sizeof(char16_t)));
}

void TRunText::SetSize(size_t Size) {
  if (Inside())
    FIn.Size = static_cast<uint16_t>(InsideBit | Size);
  else
    FOut.Size = static_cast<uint32_t>(Size);
}

void TRunText::Free() {
  if (!Inside()) FreeNodeStorage(FOut.Data, FOut.Capacity * sizeof(char16_t));
  FIn = TIn{{}, InsideBit};
}

void TRunText::Reallocate(size_t Capacity) {
  // The node storage hands out whole granules: what rounding adds is room to grow.
  constexpr size_t granule = NodeAlignment / sizeof(char16_t);
  if (Capacity > INT32_MAX - granule) throw std::length_error("A text run is too long");
  Capacity = (Capacity + granule - 1) / granule * granule;
  const size_t size = this->size();
  auto* block = static_cast<char16_t*>(AllocateNodeStorage(Capacity * sizeof(char16_t)));
  std::copy(data(), data() + size, block);
  Free();
  FOut = TOut{block, static_cast<uint32_t>(size), static_cast<uint32_t>(Capacity)};
}

void TRunText::assign(std::u16string_view Text, size_t Room) {
  const size_t n = Text.size();
  Account(size(), n);
  const size_t want = std::max(n, Room);
  if (want <= InsideUnits) {
    // Text may lie in the block about to be freed.
    char16_t units[InsideUnits];
    std::copy(Text.begin(), Text.end(), units);
    Free();
    std::copy(units, units + n, FIn.Units);
    SetSize(n);
    return;
  }
  if (Inside() || want > FOut.Capacity || FOut.Capacity / 2 > want) {
    // Filled before the old form goes, which Text may lie in.
    TRunText fresh;
    fresh.Reallocate(want);
    std::copy(Text.begin(), Text.end(), fresh.FOut.Data);
    fresh.FOut.Size = static_cast<uint32_t>(n);
    std::swap(FOut, fresh.FOut);
    // The old text's units were given back above: the temporary frees them uncounted.
    fresh.Free();
    return;
  }
  std::memmove(FOut.Data, Text.data(), n * sizeof(char16_t));
  FOut.Size = static_cast<uint32_t>(n);
}

void TRunText::reserve(size_t Capacity) {
  if (Capacity > capacity()) Reallocate(Capacity);
}

void TRunText::Grow(size_t Need) {
  const size_t size = this->size();
  if (Need > capacity()) Reallocate(std::max(Need, size + size / 2));
}

void TRunText::resize(size_t Size, char16_t Fill) {
  const size_t size = this->size();
  Account(size, Size);
  Grow(Size);
  if (Size > size) std::fill(data() + size, data() + Size, Fill);
  SetSize(Size);
}

char16_t* TRunText::extend(size_t Size) {
  const size_t size = this->size();
  if (Size <= size) return data();
  Account(size, Size);
  Grow(Size);
  SetSize(Size);
  return data();
}

void TRunText::replace(size_t At, size_t Count, std::u16string_view With) {
  const size_t size = this->size();
  const size_t newSize = size - Count + With.size();
  Account(size, newSize);
  Grow(newSize);
  char16_t* d = data();
  std::memmove(d + At + With.size(), d + At + Count, (size - At - Count) * sizeof(char16_t));
  std::copy(With.begin(), With.end(), d + At);
  SetSize(newSize);
}

// ---- TWrapString ----

using TReuseTable = TSideTable<TWrapString, std::unique_ptr<TWrapString::TReuse>>;

TWrapString::TReuse* TWrapString::TReuseSlot::Find() const {
  std::unique_ptr<TReuse>* record = TReuseTable::Get().Find(&Owner());
  return record ? record->get() : nullptr;
}

TWrapString::TReuseSlot& TWrapString::TReuseSlot::operator=(std::unique_ptr<TReuse> Reuse) {
  if (!Reuse) {
    reset();
    return *this;
  }
  TReuseTable::Get().Put(&Owner(), std::move(Reuse));
  Owner().Wraps.SetMarked(true);
  return *this;
}

void TWrapString::TReuseSlot::Drop() {
  TReuseTable::Get().Drop(&Owner());
  Owner().Wraps.SetMarked(false);
}

namespace {

// How many of Count units two texts share, from A and B forwards, or backwards from just
// before A and B. Compared a block at a time: a keystroke in a long run compares it all.
size_t CommonLength(const char16_t* A, const char16_t* B, size_t Count, bool Backwards) {
  constexpr size_t block = 256;
  size_t same = 0;
  while (same < Count) {
    const size_t n = std::min(block, Count - same);
    const char16_t* a = Backwards ? A - same - n : A + same;
    const char16_t* b = Backwards ? B - same - n : B + same;
    if (std::memcmp(a, b, n * sizeof(char16_t)) == 0) {
      same += n;
      continue;
    }
    for (size_t i = 0; i < n; ++i) {
      const size_t k = Backwards ? n - 1 - i : i;
      if (a[k] != b[k]) return same + i;
    }
  }
  return same;
}

}  // namespace

// The text changes from Text to one of NewLength characters that shares Prefix characters
// at its start and Suffix at its end with it: the lines of the text before are kept, or
// the unchanged stretches narrowed when they were kept already.
void TWrapString::NoteChange(size_t Prefix, size_t Suffix, size_t NewLength) {
  if (!Reuse) return;
  TReuse& r = *Reuse;
  const auto clamp = [](size_t v) { return static_cast<int32_t>(std::min<size_t>(v, INT32_MAX)); };
  if (!r.Changed) {
    r.Changed = true;
    r.OldWraps = std::move(Wraps);
    r.OldLength = clamp(TextSize());
    r.Prefix = clamp(Prefix);
    r.Suffix = clamp(Suffix);
  } else {
    r.Prefix = std::min(r.Prefix, clamp(Prefix));
    r.Suffix = std::min(r.Suffix, clamp(Suffix));
  }
  const int32_t room = std::min(r.OldLength, clamp(NewLength));
  r.Suffix = std::max(0, std::min(r.Suffix, room - r.Prefix));
}

namespace {

// Texts of this many characters keep room to grow and a gap at the last key.
constexpr size_t LongText = size_t{1} << 16;

}  // namespace

// A long text keeps room to grow, so that keys typed into it do not move it to a larger
// block: such a move touches as many fresh pages as the text fills.
TWrapInfo* TWrapString::SetText(std::u16string_view AText) {
  return PutText(AText, AText.size() < LongText ? 0 : AText.size() + AText.size() / 8);
}

TWrapInfo* TWrapString::SetTextUtf8(std::string_view AText) {
  // What is typed into or laid out compares old and new text: that takes the usual way.
  if (Wraps.Gapped() || Reuse || TTextWatch::Watched(*this)) return SetText(Utf8ToWide(AText));
  const size_t units = Utf16Length(AText);
  TNodeBudget::Afford(static_cast<int64_t>((units > TextSize() ? units - TextSize() : 0) * sizeof(char16_t)));
  // No room for keys yet: the first key into a long text makes it.
  Text.assign({}, units);
  PutUtf16(Text.extend(units), AText);
  ClearWraps();
  TWrapInfo line;
  line.EndPos = static_cast<int32_t>(std::min<size_t>(units, INT32_MAX));
  Wraps.push_back(line);
  return &Wraps.back();
}

bool TWrapString::Holds(std::u16string_view Piece) const {
  return !Piece.empty() && std::less_equal<>()(Text.data(), Piece.data()) &&
         std::less<>()(Piece.data(), Text.data() + Text.size());
}

TWrapInfo* TWrapString::PutText(std::u16string_view AText, size_t Room) {
  // Closing the gap would move a piece of the text from under AText.
  if (Wraps.Gapped() && Holds(AText)) return PutText(WideString(AText), Room);
  const std::u16string_view text = GetText();
  const bool watched = TTextWatch::Watched(*this);
  if (Reuse || watched) {
    const size_t shorter = std::min(text.size(), AText.size());
    const size_t prefix = CommonLength(text.data(), AText.data(), shorter, false);
    const size_t suffix =
        CommonLength(text.data() + text.size(), AText.data() + AText.size(), shorter - prefix, true);
    NoteChange(prefix, suffix, AText.size());
    if (watched) TTextWatch::Notify(*this, prefix, text.size() - prefix - suffix, AText.size() - prefix - suffix);
  }
  Text.assign(AText, Room);
  // The one line needs no sorting.
  ClearWraps();
  TWrapInfo line;
  line.EndPos = static_cast<int32_t>(std::min<size_t>(Text.size(), INT32_MAX));
  Wraps.push_back(line);
  return &Wraps.back();
}

void TWrapString::ReplaceText(size_t At, size_t Count, std::u16string_view With) {
  // Characters of this very text would move under the copy.
  if (Holds(With)) {
    const WideString copy(With);
    ReplaceText(At, Count, copy);
    return;
  }
  const size_t size = TextSize();
  At = std::min(At, size);
  Count = std::min(Count, size - At);
  const size_t newSize = size - Count + With.size();
  NoteChange(At, size - At - Count, newSize);
  // The watch reads the text as it is, and may move the gap.
  if (TTextWatch::Watched(*this)) TTextWatch::Notify(*this, At, Count, With.size());
  if (Wraps.Gapped() && With.size() > GapLength() + Count) CloseGap();
  if (Wraps.Gapped() || OpenGap(At, With.size() > Count ? With.size() - Count : 0)) {
    MoveGap(At);
    // The removed characters join the gap; the new ones fill its start.
    const size_t gap = GapLength() + Count;
    std::copy(With.begin(), With.end(), Text.data() + At);
    SetGap(At + With.size(), gap - With.size());
  } else {
    Text.replace(At, Count, With);
  }
  ClearWraps();
  AddWrap(static_cast<int32_t>(std::min<size_t>(newSize, INT32_MAX)));
}

void TWrapString::AppendRepeated(size_t Count, char16_t C) {
  const size_t size = TextSize();
  NoteChange(size, 0, size + Count);
  if (TTextWatch::Watched(*this)) TTextWatch::Notify(*this, size, 0, Count);
  if (Wraps.Gapped()) CloseGap();
  Text.resize(size + Count, C);
  ClearWraps();
  AddWrap(static_cast<int32_t>(std::min<size_t>(size + Count, INT32_MAX)));
}

void TWrapString::SetGap(size_t At, size_t Length) const {
  char16_t* t = Text.data() + Text.size() - GapTrailer;
  t[0] = static_cast<char16_t>(At & 0xFFFF);
  t[1] = static_cast<char16_t>(At >> 16);
  t[2] = static_cast<char16_t>(Length & 0xFFFF);
  t[3] = static_cast<char16_t>(Length >> 16);
}

bool TWrapString::OpenGap(size_t At, size_t Need) {
  const size_t size = Text.size();
  // The trailer holds 32-bit numbers.
  if (size < LongText || size + Need > UINT32_MAX / 2) return false;
  // The room a long text keeps becomes the gap, though not all of it: the gap is filled
  // in when it opens, and lasts many thousand keys. A new block only when little is left.
  constexpr size_t most = size_t{1} << 16;
  if (Text.capacity() < size + std::max(Need, std::min(most, size / 32)) + GapTrailer)
    Text.reserve(size + size / 8 + Need + GapTrailer);
  const size_t gap = std::max(Need, std::min(Text.capacity() - size - GapTrailer, most));
  Text.resize(size + gap + GapTrailer);
  char16_t* d = Text.data();
  std::memmove(d + At + gap, d + At, (size - At) * sizeof(char16_t));
  Wraps.SetGapped(true);
  SetGap(At, gap);
  return true;
}

void TWrapString::MoveGap(size_t To) const {
  const size_t at = GapAt();
  const size_t gap = GapLength();
  char16_t* d = Text.data();
  if (To < at)
    std::memmove(d + To + gap, d + To, (at - To) * sizeof(char16_t));
  else if (To > at)
    std::memmove(d + at, d + at + gap, (To - at) * sizeof(char16_t));
  SetGap(To, gap);
}

void TWrapString::CloseGap() const {
  const size_t size = TextSize();
  MoveGap(size);
  Text.resize(size);
  // Wraps is never const where a run lives: the flag only says which form Text has.
  const_cast<TWrapLines&>(Wraps).SetGapped(false);
}

TTextReader TWrapString::Reader() const {
  if (!Wraps.Gapped()) return TTextReader(Text);
  return TTextReader(Text.data(), TextSize(), GapAt(), GapLength());
}

std::u16string_view TWrapString::TextView(size_t At, size_t Count) const {
  const size_t size = TextSize();
  At = std::min(At, size);
  Count = std::min(Count, size - At);
  if (!Wraps.Gapped()) return std::u16string_view(Text).substr(At, Count);
  const size_t gapAt = GapAt();
  // To the nearer side of the characters.
  if (gapAt > At && gapAt < At + Count) MoveGap(gapAt - At < At + Count - gapAt ? At : At + Count);
  const size_t from = At < GapAt() ? At : At + GapLength();
  return {Text.data() + from, Count};
}

// ---- TTextReader ----

void TTextReader::AppendTo(WideString& Out, size_t At, size_t Count) const {
  const auto [a, b] = Pieces(At, At + std::min(Count, FSize));
  Out.append(a).append(b);
}

WideString TTextReader::substr(size_t At, size_t Count) const {
  WideString out;
  AppendTo(out, At, Count);
  return out;
}

// Copies (undo's, the clipboard's) are seldom typed into: they get no room.
TWrapInfo* TWrapString::Assign(const TWrapString& Source) { return PutText(Source.GetText(), 0); }

TWrapInfo* TWrapString::AddWrap(int32_t EndPos) {
  TWrapInfo line;
  line.EndPos = EndPos;
  Wraps.push_back(line);
  const auto byEnd = [](const TWrapInfo& a, const TWrapInfo& b) { return a.EndPos < b.EndPos; };
  std::stable_sort(Wraps.begin(), Wraps.end(), byEnd);
  // The added line follows every line with the same end.
  return &*(std::upper_bound(Wraps.begin(), Wraps.end(), line, byEnd) - 1);
}

void TWrapString::DeleteWrap(int Index) {
  if (GetWrap(Index)) Wraps.erase(Wraps.begin() + Index);
}

void TWrapString::ClearWraps() { Wraps.clear(); }

void TWrapString::ResetWraps() {
  ClearWraps();
  AddWrap(static_cast<int32_t>(std::min<size_t>(TextSize(), INT32_MAX)));
}

TWrapInfo* TWrapString::GetWrap(int Index) const {
  return Index >= 0 && Index < GetLineCount() ? const_cast<TWrapInfo*>(&Wraps[static_cast<size_t>(Index)]) : nullptr;
}

WideString TWrapString::GetLine(int Index) const {
  const TWrapInfo* line = GetWrap(Index);
  if (!line) return {};
  // Line ends that no longer match the text give what of the line is there.
  const TTextReader text = Reader();
  const auto clampPos = [&text](int32_t p) { return std::clamp<int64_t>(p, 0, static_cast<int64_t>(text.size())); };
  const int64_t from = Index > 0 ? clampPos(Wraps[static_cast<size_t>(Index) - 1].EndPos) : 0;
  const int64_t to = clampPos(line->EndPos);
  if (to <= from) return {};
  return text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

std::u16string_view TWrapString::LineView(int Index) const {
  const TWrapInfo* line = GetWrap(Index);
  if (!line) return {};
  const size_t from = Index > 0 ? static_cast<size_t>(std::max(Wraps[static_cast<size_t>(Index) - 1].EndPos, 0)) : 0;
  const size_t to = static_cast<size_t>(std::max(line->EndPos, 0));
  return to > from ? TextView(from, to - from) : std::u16string_view();
}

TRect TWrapString::GetLineRect(int Index) const {
  const TWrapInfo* line = GetWrap(Index);
  return line ? line->Rect : TRect{};
}

void TWrapString::SetLineRect(int Index, const TRect& R) {
  if (TWrapInfo* line = GetWrap(Index)) line->Rect = R;
}

TPoint TWrapString::GetLineTopLeft(int Index) const {
  const TRect r = GetLineRect(Index);
  return {r.Left, r.Top};
}

void TWrapString::SetLineTopLeft(int Index, const TPoint& P) {
  TWrapInfo* line = GetWrap(Index);
  if (!line) throw EListError("List index (" + std::to_string(Index) + ") out of bounds");
  MoveRect(line->Rect, P);
}

int32_t TWrapString::GetLineHeight(int Index) const {
  const TRect r = GetLineRect(Index);
  return Span(r.Top, r.Bottom);
}

int32_t TWrapString::GetLineWidth(int Index) const {
  const TRect r = GetLineRect(Index);
  return Span(r.Left, r.Right);
}

void TWrapString::SetLineHeight(int Index, int32_t H) {
  if (TWrapInfo* line = GetWrap(Index)) line->Rect.Bottom = Offset(line->Rect.Top, H);
}

void TWrapString::SetLineWidth(int Index, int32_t W) {
  if (TWrapInfo* line = GetWrap(Index)) line->Rect.Right = Offset(line->Rect.Left, W);
}

// ---- TTextItem ----

ZIRK_DEFINE_NODE_CLASS(TTextItem, TVisibleItem)

TTextItem::TTextItem() = default;
TTextItem::~TTextItem() {
  if (Font) Font->DropUse();
  if (TTextWatch::Watched(Wrap)) TTextWatch::NotifyGone(Wrap);
}

void TTextItem::SetText(std::u16string_view Text) { Wrap.SetText(Text); }
void TTextItem::SetTextUtf8(std::string_view Text) { Wrap.SetTextUtf8(Text); }

void TTextItem::SetFont(const TZirkFont* AFont) {
  TZirkFont* const before = Font;
  if (!AFont) {
    Font = nullptr;
  } else {
    if (AFont != FontManager->WorkFont.get()) FontManager->WorkFont->Assign(*AFont);
    Font = FontManager->GetFont();
    Font->AddUse();
  }
  // Counted off last: the font given may be the one this run had.
  if (before) before->DropUse();
}

bool TTextItem::CanInsert(const TNode&) const { return false; }

void TTextItem::SaveToPacker(TDocDataPacker& Packer) {
  TSourceItem::SaveToPacker(Packer);
  // A run without a font stores the attributes of a new font.
  static const TZirkFont none;
  const TZirkFont& font = Font ? *Font : none;
  Packer.WriteUtf8String(GetText());
  Packer.WriteString(font.Name);
  Packer.WriteInteger(font.Size);
  Packer.WriteInteger(font.Color);
  const uint32_t style = font.Style;
  const std::array<uint8_t, 4> styleBytes = {
      static_cast<uint8_t>(style), static_cast<uint8_t>(style >> 8), static_cast<uint8_t>(style >> 16),
      static_cast<uint8_t>(style >> 24)};
  Packer.WriteBuffer(styleBytes.data(), styleBytes.size());
  Packer.WriteByte(static_cast<uint8_t>(font.Underline));
  Packer.WriteInteger(font.BackColor);
}

void TTextItem::LoadFromPacker(TDocDataPacker& Packer) {
  TSourceItem::LoadFromPacker(Packer);
  // Decoded where the last run's text was: the run's own block is the one allocation.
  thread_local WideString decoded;
  const std::string_view text = Packer.ReadStringView();
  if (text.size() >= LongText) {
    SetTextUtf8(text);  // no second copy of a long text
  } else {
    Utf8ToWideInto(text, decoded);
    SetText(decoded);
  }
  TZirkFont& work = *FontManager->WorkFont;
  work.Name = Packer.ReadStringView();
  work.Size = Packer.ReadInteger();
  work.Color = Packer.ReadInteger();
  std::array<uint8_t, 4> styleBytes{};
  Packer.ReadBuffer(styleBytes.data(), styleBytes.size());
  work.Style = static_cast<TFontStyles>(styleBytes[0] | uint32_t{styleBytes[1]} << 8 |
                                        uint32_t{styleBytes[2]} << 16 | uint32_t{styleBytes[3]} << 24);
  work.Underline = Packer.ReadByte();
  if (Packer.FileVersion() > 1) work.BackColor = Packer.ReadInteger();
  SetFont(FontManager->WorkFont.get());  // found once, as read
}

void TTextItem::Assign(TNode& Source, bool Deep) {
  auto* src = NodeAs<TTextItem>(&Source);
  if (!src) throw Exception("Cannot assign other than TTextItem to TTextItem");
  TSourceItem::Assign(Source, Deep);
  LineNo = src->LineNo;
  SetFont(src->Font);
  if (src != this) Wrap.Assign(src->Wrap);
}

// ---- TWhiteSpace ----

ZIRK_DEFINE_NODE_CLASS(TWhiteSpace, TSourceItem)

void TWhiteSpace::SaveToPacker(TDocDataPacker& Packer) {
  TSourceItem::SaveToPacker(Packer);
  Packer.WriteByte(static_cast<uint8_t>(Kind));
}

void TWhiteSpace::LoadFromPacker(TDocDataPacker& Packer) {
  TSourceItem::LoadFromPacker(Packer);
  Kind = Packer.ReadByte();
}

std::unique_ptr<TNode> TWhiteSpace::CloneNode(bool Deep) {
  std::unique_ptr<TNode> clone = TSourceItem::CloneNode(Deep);
  if (auto* space = NodeAs<TWhiteSpace>(clone.get())) space->Kind = Kind;
  return clone;
}

// ---- line extent ----

namespace {

// Calls Take(rect) for every other segment on the line of segment Line of Item: the
// neighbouring segments in document order that share its line number.
template <class Fn>
void ForOtherSegmentsOnLine(TVisibleItem* Item, int Line, Fn&& Take) {
  const int32_t lineNo = SegmentLineNo(Item, Line);
  const auto take = [&](const TVisibleItem* item, int line) {
    if (SegmentLineNo(item, line) != lineNo) return false;
    Take(SegmentRect(item, line));
    return true;
  };
  // Backwards: earlier wrap lines of the run, then the segments of earlier items.
  for (const TVisibleItem* item = Item; item;) {
    bool same = true;
    for (int line = item == Item ? Line - 1 : LastSegment(item); line >= 0 && same; --line)
      same = take(item, line);
    if (!same) break;
    item = NextVisible(item, &TNode::PreviousNode);
  }
  for (const TVisibleItem* item = Item; item;) {
    bool same = true;
    for (int line = item == Item ? Line + 1 : 0; line <= LastSegment(item) && same; ++line)
      same = take(item, line);
    if (!same) break;
    item = NextVisible(item, &TNode::NextNode);
  }
}

}  // namespace

void GetSegmentLineExtent(TVisibleItem* Item, int Line, int32_t& Top, int32_t& Bottom) {
  const TRect own = SegmentRect(Item, Line);
  Top = own.Top;
  Bottom = own.Bottom;
  ForOtherSegmentsOnLine(Item, Line, [&](const TRect& r) {
    if (r.Top < Top) {
      Top = r.Top;
      Bottom = r.Bottom;
    }
  });
}

int32_t GetSegmentLineLeft(TVisibleItem* Item, int Line) {
  int32_t left = SegmentRect(Item, Line).Left;
  ForOtherSegmentsOnLine(Item, Line, [&](const TRect& r) { left = std::min(left, r.Left); });
  return left;
}

int32_t GetSegmentLineRight(TVisibleItem* Item, int Line) {
  int32_t right = SegmentRect(Item, Line).Right;
  ForOtherSegmentsOnLine(Item, Line, [&](const TRect& r) { right = std::max(right, r.Right); });
  return right;
}

namespace {

// A letter and the marks on it: what of a neighbouring run shapes the letter beside it.
constexpr size_t kJoinContext = 4;

// The direction of Item's paragraph as TJoinContext::Base holds it; -1 outside a paragraph.
int ParagraphBase(const TNode& Item) {
  const auto* paragraph = NodeAs<TParagraph>(Item.Parent());
  return paragraph ? (paragraph->RightToLeft ? 1 : 0) : -1;
}

}  // namespace

bool InRightToLeftParagraph(const TNode& Item) { return ParagraphBase(Item) == 1; }

bool DrawnPastLeft(const TTextItem& Run) {
  if (Run.CurrentLine >= Run.Wrap.GetLineCount() - 1 || !DrawnRightToLeft(Run)) return false;
  const std::u16string_view text = Run.Wrap.LineView(Run.CurrentLine);
  return !text.empty() && text.back() == u' ';
}

bool DrawnRightToLeft(const TTextItem& Run) {
  if (const int base = ParagraphBase(Run); base >= 0) return base == 1;
  const std::u16string_view text = Run.Wrap.LineView(Run.CurrentLine);
  return MayHoldRightToLeft(text) && FirstStrongDirection(text) == 1;
}

TJoinContext JoinContextOf(const TTextItem& Item) {
  TJoinContext context;
  context.Base = ParagraphBase(Item);
  const TTextReader text = Item.Wrap.Reader();
  if (text.empty() || !Item.Font || context.Base < 0) return context;
  if (JoinsNeighbours(text[0]))
    if (const auto* before = NodeAs<TTextItem>(Item.PreviousSibling())) {
      const TTextReader t = before->Wrap.Reader();
      size_t from = t.size();
      while (from > 0 && t.size() - from < kJoinContext && JoinsNeighbours(t[from - 1])) --from;
      context.Before = t.substr(from);
      context.BeforeApart = !before->Font || before->Font->CachedFont != Item.Font->CachedFont;
    }
  if (JoinsNeighbours(text.back()))
    if (const auto* after = NodeAs<TTextItem>(Item.NextSibling())) {
      const TTextReader t = after->Wrap.Reader();
      size_t to = 0;
      while (to < t.size() && to < kJoinContext && JoinsNeighbours(t[to])) ++to;
      context.After = t.substr(0, to);
      context.AfterApart = !after->Font || after->Font->CachedFont != Item.Font->CachedFont;
    }
  return context;
}

TJoinContext JoinContextOf(const TTextItem& Item, int Line) {
  const int last = Item.Wrap.GetLineCount() - 1;
  if (Line != 0 && Line != last) {
    TJoinContext context;
    context.Base = ParagraphBase(Item);
    return context;
  }
  TJoinContext context = JoinContextOf(Item);
  if (Line != 0) context.Before.clear();
  if (Line != last) context.After.clear();
  return context;
}

}  // namespace zirk

// Interned document fonts, their measuring entries with cached character widths, and the
// font manager of each thread that owns them.
#pragma once

#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/base/zirkutf.h"
#include "model/fonts/zirkfontfinder.h"
#include "platform/zirktypes.h"
#include "platform/text/zirkfont.h"
#include "platform/text/zirktextbreaks.h"

namespace zirk {

class TFontMeasurer;
class TMeasuringContext;
class TZirkCachedFont;
class TZirkFontManager;

// A font as the document sees it. Interned fonts are shared by every text item with
// these attributes and must not be changed; fill the manager's WorkFont and call
// GetFont to get another.
class TZirkFont {
 public:
  TZirkFont() = default;
  TZirkFont(const TZirkFont&) = delete;
  TZirkFont& operator=(const TZirkFont&) = delete;

  TColor Color = clBlack;
  TColor BackColor = clNone;
  int32_t Underline = 0;                  // 0 none, 1 to 3 kinds the painter draws
  TZirkCachedFont* CachedFont = nullptr;  // not owned; nullptr until interned
  int32_t Size = 0;                       // points, unzoomed
  AnsiString Name;                        // case-sensitive
  uint8_t CharSet = 0;
  TFontStyles Style = 0;                  // fsBold, fsItalic, fsStrikeOut
  double Zoom = 1.0;

  // Copies every attribute but the cache entry.
  void Assign(const TZirkFont& Source);
  bool Equal(const TZirkFont& Other) const;
  // The entry's graphics font in this font's colour, until the next call; nullptr
  // without an entry.
  TFont* GetPaintFont() const;
  // Width of Text[Start .. Start + Count - 1] (1-based; Count 0 runs to the end); 0
  // for a font without an entry.
  int32_t TextWidth(std::u16string_view Text, int32_t Start, int32_t Count) const;
  // Points the font at the entry for its size at Z; shared entries are never re-keyed.
  void SetZoom(double Z);

  // The text runs that use the font: the manager lets go of interned fonts that none uses,
  // and lives on past its thread while any is used. A run may be freed on any thread.
  int64_t Uses() const { return Uses_.load(std::memory_order_relaxed); }
  void AddUse() const;
  void DropUse() const;

 private:
  friend class TZirkFontManager;
  TZirkFontManager* Manager_ = nullptr;  // set when interned
  mutable std::atomic<int64_t> Uses_{0};
  uint64_t Asked_ = 0;  // the manager's release count when the font was last handed out
};

// Widths of the 256 UTF-16 code units PageByte * 256 + 0 .. 255, each measured when it is
// first asked for: a text needs few of a page's characters.
struct TCharWidthPage {
  static constexpr int32_t Unmeasured = INT32_MIN;
  uint8_t PageByte = 0;
  TPageWidths Widths{};  // full pixel widths, 256 and more included; Unmeasured until measured
};

// The measuring entry for one key (family, zoomed size, character set, style), shared
// by the fonts that differ only in colours or underline.
class TZirkCachedFont {
 public:
  TZirkCachedFont();
  ~TZirkCachedFont();
  TZirkCachedFont(const TZirkCachedFont&) = delete;
  TZirkCachedFont& operator=(const TZirkCachedFont&) = delete;

  TFont Font;                          // the graphics font
  std::vector<TCharWidthPage> Pages;   // in the order they were measured
  // The vertical metrics. An entry is measured when one of them, or a width, is first
  // asked for: importing a page makes entries that only a layout measures.
  int32_t Ascent() const { return Metrics().Ascent; }
  int32_t Descent() const { return Metrics().Descent; }
  int32_t HalfLeading() const { return Metrics().HalfLeading; }  // the caret's top offset inside a line
  int32_t Height() const { return Metrics().Height; }            // em height in pixels
  bool Measured() const { return Face_ != nullptr; }
  int32_t KeySize = 0;                 // zoomed size in points
  AnsiString KeyName;
  uint8_t KeyCharSet = 0;
  TFontStyles KeyStyle = 0;

  int32_t TextWidth(std::u16string_view Text, int32_t Start, int32_t Count);
  int32_t LineHeight() const { return LineHeightOf(Height()); }
  // Round(Height x 1.25), halves to even.
  static int32_t LineHeightOf(int32_t Height);

  void SetKey(const TZirkFont& Source, double Zoom);
  void AssignKey(const TZirkCachedFont& Source);
  bool SameKey(const TZirkCachedFont& Other) const;
  // Sets the graphics font from the key; the underline never reaches it.
  void ApplyKey();
  // Reads the vertical metrics and drops every page.
  void Measure();
  // The installed face's measurements, shared by every entry whose font resolves to it.
  struct TFace;
  int AddPage(uint8_t PageByte);
  int FindPage(uint8_t PageByte);
  // The width of Unit (no surrogate) from its page Page, measured the first time.
  int32_t PageWidth(TCharWidthPage& Page, char16_t Unit) {
    const int32_t width = Page.Widths[Unit & 0xFF];
    return width != TCharWidthPage::Unmeasured ? width : MeasureUnit(Page, Unit);
  }
  // The width of a character beyond U+FFFF, which a surrogate pair's first unit carries
  // (its second unit adds nothing), as drawing the pair advances.
  int32_t PairWidth(char32_t Ch);
  // The drawn width of a character of several code points (a cluster), which its first
  // unit carries.
  int32_t ClusterWidth(std::u16string_view Cluster);
  // The drawn width of a stretch of joining letters shaped between the letters of the
  // neighbouring runs it joins (a few units each), as the canvas's TextOutBetween draws it.
  int32_t JoinedWidth(std::u16string_view Stretch, const TTextAround& Around);
  // Text drawn as one piece (a wrap line) in its paragraph's direction (without one, right
  // to left when it starts so), in pixels from its left as Pango places it: the caret before
  // unit Offset, the caret stop nearest X, and the stretches [left, right) that units From ..
  // To - 1 cover, from left to right. Around: the letters of the runs beside that it is
  // shaped beside, and the paragraph's direction.
  int32_t DrawnCaretX(std::u16string_view Text, size_t Offset, const TTextAround& Around = {});
  size_t DrawnOffsetAt(std::u16string_view Text, int32_t X, const TTextAround& Around = {});
  std::vector<std::pair<int32_t, int32_t>> DrawnRanges(std::u16string_view Text, size_t From, size_t To,
                                                       const TTextAround& Around = {});
  // The width that unit I of Text counts for: a character's whole width on its first unit
  // and nothing on the others (a surrogate pair's second unit, the rest of a cluster), so
  // that the widths of neighbouring pieces add up to the drawn width; a lone surrogate
  // counts as U+FFFD. Text: a string, a view or a reader.
  template <class TText>
  int32_t UnitWidthAt(const TText& Text, size_t I) {
    const char16_t unit = Text[I];
    if (size_t first, end; unit >= 0x600 && JoinedStretchAt(Text, I, first, end))
      return first == I ? ClusterWidth(UnitsOf(Text, first, end)) : 0;
    if (size_t first, end; MayJoin(Text, I) && ClusterAt(Text, I, first, end))
      return first == I ? ClusterWidth(UnitsOf(Text, first, end)) : 0;
    if (IsHighSurrogate(unit) && SplitsPair(Text, I + 1)) return PairWidth(CodePointOf(Text, I));
    if (SplitsPair(Text, I)) return 0;
    if (unit == u' ') return BlankWidthAt(Text, I);
    return PageWidth(Pages[static_cast<size_t>(FindPage(static_cast<uint8_t>(unit >> 8)))], unit);
  }
  // A blank drawn in the face of the right-to-left letter beside it (BlankTakesLetterFace)
  // measures as it is drawn there.
  template <class TText>
  int32_t BlankWidthAt(const TText& Text, size_t I) {
    char16_t letter = u' ';
    if (!BlankTakesLetterFace(Text, I, letter)) return PageWidth(Pages[static_cast<size_t>(FindPage(0))], u' ');
    const char16_t pair[2] = {I > 0 ? letter : u' ', I > 0 ? u' ' : letter};
    return ClusterWidth(std::u16string_view(pair, 2)) - ClusterWidth(std::u16string_view(&letter, 1));
  }

 private:
  struct TVertical {
    int32_t Ascent = 0;
    int32_t Descent = 0;
    int32_t HalfLeading = 0;
    int32_t Height = 0;
  };
  // The metrics, measuring the entry first when it has not been.
  const TVertical& Metrics() const {
    EnsureMeasured();
    return Vertical_;
  }
  void EnsureMeasured() const {
    if (!Face_) const_cast<TZirkCachedFont*>(this)->Measure();  // entries are never const objects
  }
  [[gnu::noinline]] int32_t MeasureUnit(TCharWidthPage& Page, char16_t Unit);

  friend class TZirkFontManager;
  TZirkFontManager* Manager_ = nullptr;  // the owner, whose faces it shares; nullptr: a face of its own
  TFace* Face_ = nullptr;                // nullptr until measured
  std::unique_ptr<TFace> OwnFace_;
  TVertical Vertical_;
  std::array<int16_t, 256> PageIndex_;  // index into Pages by page byte, -1 when unmeasured
  std::unordered_map<char32_t, int32_t> PairWidths_;
  std::unordered_map<std::u16string, int32_t> ClusterWidths_;
};

class TZirkFontManager {
 public:
  TZirkFontManager();
  ~TZirkFontManager();
  TZirkFontManager(const TZirkFontManager&) = delete;
  TZirkFontManager& operator=(const TZirkFontManager&) = delete;

  // Callers set its attributes, then ask GetFont for the interned equal. Never measured.
  const std::unique_ptr<TZirkFont> WorkFont;
  const std::unique_ptr<TFontFinder> FontFinder;

  TZirkFont* GetFont();
  // helvetica 12, black, no background, plain, zoom 0.0; the character set stays.
  void ResetDefaultFont();
  // Z must be a positive finite number.
  void SetZoom(double Z);
  double Zoom() const { return Zoom_; }

  TZirkFont* FindInternedFont(const TZirkFont& Font) const;
  // Interns a font; once the interned fonts are many more than the last release kept,
  // lets go of the unused ones first (ReleaseUnusedFonts), so that a long-running
  // process keeps its speed and memory however many documents it saw.
  TZirkFont* AddFont(const TZirkFont& Font);
  // Frees the interned fonts that no text run uses and that were not handed out since the
  // last release: a caller may hold a font it was just given and has not put on a run yet.
  // Then the measuring entries and faces that no kept font measures with go too.
  void ReleaseUnusedFonts();
  static constexpr size_t kReleaseMargin = 4096;
  TZirkCachedFont* GetCachedFont(const TZirkFont& Font);

  const std::vector<std::unique_ptr<TZirkFont>>& Fonts() const { return Fonts_; }
  const std::vector<std::unique_ptr<TZirkCachedFont>>& CachedFonts() const { return CachedFonts_; }
  // The installed faces measured so far.
  size_t FaceCount() const { return Faces_.size(); }

  // Counts, and each entry's graphics font and page bytes, to standard output.
  void DebugDump() const;

  // The manager's fonts and entries are used on one thread at a time: the thread it belongs
  // to, or, once that thread has ended, the first thread that uses them, until it ends too.
  // Raises EFontThread on any other thread.
  void CheckThread() {
    if (Owner_.load(std::memory_order_relaxed) != ThisThreadId()) ClaimForThisThread();
  }
  // A number for the calling thread, never 0 and never reused.
  static uint64_t ThisThreadId();

 private:
  friend class TZirkFont;
  friend class TZirkCachedFont;
  TZirkCachedFont* CachedFontFor(const TZirkFont& Font, double Zoom);
  TZirkCachedFont* FindCachedFont(const TZirkCachedFont& Key) const;
  void ReleaseUnusedFaces();
  TZirkCachedFont* NewCachedFont(const TZirkCachedFont& Key);

  // Hashes the attributes that cannot change on an interned font.
  static size_t FontHash(const TZirkFont& Font);

  std::vector<std::unique_ptr<TZirkFont>> Fonts_;
  TZirkFont* LastFound_ = nullptr;  // GetFont's last answer
  uint64_t Releases_ = 0;
  // Interned fonts at which AddFont releases: this many more than those kept, or than
  // twice those in use, at the last release.
  size_t NextRelease_ = kReleaseMargin;
  // The interned fonts by FontHash, each list in the order of Fonts_.
  std::unordered_map<size_t, std::vector<TZirkFont*>> FontIndex_;
  std::vector<std::unique_ptr<TZirkCachedFont>> CachedFonts_;
  // The entries by key, each list in the order of CachedFonts_.
  std::unordered_map<size_t, std::vector<TZirkCachedFont*>> CachedIndex_;
  static size_t KeyHash(const TZirkCachedFont& Key);
  // The measured faces by TFontMeasurer::FaceKey: fonts that ask for different families
  // but get the same installed face are measured once.
  TZirkCachedFont::TFace* FaceFor(const TFont& Font);
  std::unordered_map<std::string, std::unique_ptr<TZirkCachedFont::TFace>> Faces_;
  // What the faces measure on: one context for them all.
  std::unique_ptr<TMeasuringContext> Measuring_;
  double Zoom_ = 1.0;

  friend class TThreadFonts;
  void ClaimForThisThread();
  // What keeps the manager: its thread (or the thread that took it over) and each use of
  // its fonts. The last to let go hands it to the next new thread, or frees it.
  void Hold() { Holds_.fetch_add(1, std::memory_order_relaxed); }
  void Release();
  std::atomic<uint64_t> Owner_;  // ThisThreadId() of the thread using it; 0 for none
  std::atomic<int64_t> Holds_{1};
};

// Raised when fonts of a thread that still runs are used on another thread.
class EFontThread : public Exception {
 public:
  using Exception::Exception;
};

// The calling thread's font manager: `FontManager->GetFont()`. Each thread has its own,
// with its own fonts and measuring entries, so that documents on different threads share
// nothing but the Pango font map, which they take turns on. A document's fonts belong to
// the thread that made it; the document may be freed on any thread, and used on another
// once that thread has ended (EFontThread before). Made on first use, so the window layer
// can report the screen's resolution first. When the thread ends and no run uses its
// fonts, the next new thread takes the manager over with what it measured.
TZirkFontManager& TheFontManager();
struct TFontManagerAccess {
  TZirkFontManager* operator->() const { return &TheFontManager(); }
  TZirkFontManager& operator*() const { return TheFontManager(); }
};
inline constexpr TFontManagerAccess FontManager{};

// The installed families for the toolbar and the font finder: a "courier [adobe]" family
// becomes "adobe courier", other foundry suffixes in brackets go, sorted without regard
// to case.
std::vector<AnsiString> GetFontList();
// The same from given names; ScreenFonts answers when Reported is empty.
std::vector<AnsiString> BuildFontList(std::vector<AnsiString> Reported,
                                      std::vector<AnsiString> (*ScreenFonts)());

}  // namespace zirk

// The inline content of a paragraph: text runs with their wrapped lines, images and
// white space, and their common bases with extensions and layout geometry.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/tree/zirkdoctree.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/base/zirklib.h"
#include "model/tree/zirksheetinfo.h"
#include "platform/zirktypes.h"
#include "platform/text/zirkfont.h"

namespace zirk {

class TBitmap;

// Implemented by the documents that carry a page format (the editor's document). Items
// find it through the root of their tree: stored lengths are converted from its
// Resolution on load, and block bounds take the page's margins from it.
class TPageFormatOwner {
 public:
  virtual TSheetInfo& GetPageFormat() = 0;

 protected:
  ~TPageFormatOwner() = default;
};

// The page format of Node's root; nullptr when the root has none.
TSheetInfo* FindPageFormat(const TNode* Node);

// A length read from Packer's stream, converted from the resolution it was stored at (the
// loading document's page format) to the screen's.
int32_t LoadLength(TDocDataPacker& Packer, const TNode& Node);

// The extension lines of an item. Nearly every item has none: they take one pointer
// then, and their text is allocated only when there is some.
class TExtensionText {
 public:
  TExtensionText() = default;
  TExtensionText(const TExtensionText& Other) { *this = Other; }
  TExtensionText(TExtensionText&&) noexcept = default;
  TExtensionText& operator=(const TExtensionText& Other) {
    if (this != &Other) *this = Other.str();
    return *this;
  }
  TExtensionText& operator=(TExtensionText&&) noexcept = default;
  TExtensionText& operator=(AnsiString Text) {
    if (Text.empty())
      FText.reset();
    else if (FText)
      *FText = std::move(Text);
    else
      FText = std::make_unique<AnsiString>(std::move(Text));
    return *this;
  }

  bool empty() const { return !FText; }
  const AnsiString& str() const;
  operator const AnsiString&() const { return str(); }
  operator std::string_view() const { return str(); }
  friend bool operator==(const TExtensionText& A, std::string_view B) { return std::string_view(A.str()) == B; }

 private:
  std::unique_ptr<AnsiString> FText;  // nullptr: no lines
};

// Any content node, with its extensions: name=value lines, values in UTF-8.
class TSourceItem : public TNode {
  ZIRK_NODE_CLASS()
 public:
  // The extension lines of the node, read and set as a TExtensionText's. Nearly every
  // node has none: the lines of the few that have some are kept in a table of their
  // own, marked in the node, so that a node spends no byte on them.
  class TExtensionSlot {
   public:
    TExtensionSlot() = default;
    TExtensionSlot(const TExtensionSlot&) = delete;
    TExtensionSlot& operator=(const TExtensionSlot& Other) {
      if (this != &Other) *this = AnsiString(Other.str());
      return *this;
    }
    TExtensionSlot& operator=(const TExtensionText& Text) { return *this = AnsiString(Text.str()); }
    TExtensionSlot& operator=(AnsiString Text);
    ~TExtensionSlot() { *this = AnsiString(); }

    bool empty() const { return !Owner().NodeFlag(); }
    const AnsiString& str() const { return empty() ? None : Find(); }
    operator const AnsiString&() const { return str(); }
    operator std::string_view() const { return str(); }
    operator TExtensionText() const {
      TExtensionText text;
      text = str();
      return text;
    }
    // Looks the lines up only when both sides have some: the layout compares every run's
    // with its neighbour's.
    friend bool operator==(const TExtensionSlot& A, std::string_view B) {
      return A.empty() ? B.empty() : !B.empty() && std::string_view(A.Find()) == B;
    }

   private:
    static const AnsiString None;
    TSourceItem& Owner() const;
    const AnsiString& Find() const;
  };

  // Replaces every line called Name by one new last line. Raises Exception when Name
  // holds "=" or a line break. Line breaks in Value are stored escaped, so a value can
  // never start a line of its own.
  void SetExtension(const AnsiString& Name, const WideString& Value);
  // Removes every line called Name.
  void DeleteExtension(const AnsiString& Name);
  // The value of the first line called Name; empty when there is none. Names are
  // compared without regard to ASCII case.
  WideString GetExtension(const AnsiString& Name) const;

  void SaveToPacker(TDocDataPacker& Packer) override;
  void LoadFromPacker(TDocDataPacker& Packer) override;
  void Assign(TNode& Source, bool Deep) override;

  [[no_unique_address]] TExtensionSlot Extensions;
};

// Content that takes room on a line. Geometry is valid after a layout pass.
class TVisibleItem : public TSourceItem {
  ZIRK_NODE_CLASS()
 public:
  virtual TPoint GetTopLeft() const = 0;
  // Moves the item, keeping its size.
  virtual void SetTopLeft(const TPoint& P) = 0;
  virtual int32_t GetHeight() const = 0;
  virtual int32_t GetWidth() const = 0;
  virtual int32_t GetLineNo() const = 0;
  virtual void SetHeight(int32_t H) = 0;
  virtual void SetWidth(int32_t W) = 0;
  virtual TRect GetRect() const = 0;

  // Document-wide number of the first line the item lies on.
  int32_t LineNo = 0;

 protected:
  TVisibleItem() = default;
};

// A visible item that is one rectangle.
class TBlockItem : public TVisibleItem {
  ZIRK_NODE_CLASS()
 public:
  TPoint GetTopLeft() const override { return {Rect.Left, Rect.Top}; }
  void SetTopLeft(const TPoint& P) override;
  int32_t GetHeight() const override;
  int32_t GetWidth() const override;
  int32_t GetLineNo() const override { return LineNo; }
  void SetHeight(int32_t H) override;
  void SetWidth(int32_t W) override;
  TRect GetRect() const override { return Rect; }

  TRect Rect;

 protected:
  TBlockItem() = default;
};

// A picture; its size is the size of Rect.
class TImageItem : public TBlockItem {
  ZIRK_NODE_CLASS()
 public:
  TImageItem();
  ~TImageItem() override;

  void SaveToPacker(TDocDataPacker& Packer) override;
  void LoadFromPacker(TDocDataPacker& Packer) override;
  // The clone also gets the picture, border, source and size (at 0, 0).
  std::unique_ptr<TNode> CloneNode(bool Deep) override;
  // The decoded picture's memory.
  int64_t HeldBytes() const override;
  // What a decoded picture of that size takes.
  static int64_t PictureBytes(int64_t Width, int64_t Height);

  const std::unique_ptr<TBitmap> Bitmap;
  uint8_t Border = 0;
  AnsiString Source;
};

class TWrapString;

// A run's text read where it lies. Keys typed into a long text leave a gap in it at the
// last key, which a reader steps over instead of closing. Valid until the text changes.
class TTextReader {
 public:
  TTextReader() = default;
  explicit TTextReader(std::u16string_view Text) : TTextReader(Text.data(), Text.size(), Text.size(), 0) {}
  TTextReader(const char16_t* Data, size_t Size, size_t GapAt, size_t GapLength)
      : FData(Data), FSize(Size), FGapAt(GapAt), FGapLength(GapLength) {}

  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }
  char16_t operator[](size_t I) const { return FData[I < FGapAt ? I : I + FGapLength]; }
  char16_t back() const { return (*this)[FSize - 1]; }
  // Characters From .. To - 1 (clamped to the text) as at most two stretches of memory:
  // the second is empty unless they span the gap.
  std::pair<std::u16string_view, std::u16string_view> Pieces(size_t From, size_t To) const {
    To = std::min(To, FSize);
    From = std::min(From, To);
    if (To <= FGapAt) return {{FData + From, To - From}, {}};
    if (From >= FGapAt) return {{FData + From + FGapLength, To - From}, {}};
    return {{FData + From, FGapAt - From}, {FData + FGapAt + FGapLength, To - FGapAt}};
  }
  // Count characters from At (clamped to the text) appended to Out.
  void AppendTo(WideString& Out, size_t At, size_t Count) const;
  WideString substr(size_t At, size_t Count = WideString::npos) const;

 private:
  const char16_t* FData = nullptr;
  size_t FSize = 0;
  size_t FGapAt = 0;
  size_t FGapLength = 0;
};

// Told of every change of one run's text just before it is made, so that whoever needs
// the text as it was keeps only what changes instead of a copy of the whole text. Few
// watches exist at a time (one per document being typed into).
class TTextWatch {
 public:
  TTextWatch() = default;
  TTextWatch(const TTextWatch&) = delete;
  TTextWatch& operator=(const TTextWatch&) = delete;
  virtual ~TTextWatch() { Watch(nullptr); }

  // Starts watching Target's text, or stops for nullptr.
  void Watch(const TWrapString* Target);
  const TWrapString* Target() const { return FTarget; }

  // Text is about to have Count characters from At replaced by NewCount others.
  virtual void BeforeChange(const TTextReader& Text, size_t At, size_t Count, size_t NewCount) = 0;
  // The watched text is being destroyed; the watch has already stopped.
  virtual void Gone() = 0;

  // For the text operations: whether Text is watched, and telling its watches.
  static bool Watched(const TWrapString& Text) { return First && AnyOf(Text); }
  static void Notify(const TWrapString& Text, size_t At, size_t Count, size_t NewCount);
  static void NotifyGone(const TWrapString& Text);

 private:
  static bool AnyOf(const TWrapString& Text);
  const TWrapString* FTarget = nullptr;
  TTextWatch* FNext = nullptr;
  static thread_local TTextWatch* First;
};

// One wrapped line of a text run: it ends after character EndPos (1-based).
class TWrapInfo {
 public:
  int32_t EndPos = 0;
  TRect Rect;
};

// The wrapped lines of a run. Most runs have one line: it is held inside the run, so
// that making one allocates nothing for its lines. 24 bytes: the count shares its word
// with a flag for lines held elsewhere and a mark that the owner keeps there.
class TWrapLines {
 public:
  TWrapLines() = default;
  TWrapLines(const TWrapLines& Other) { *this = Other; }
  TWrapLines(TWrapLines&& Other) noexcept { Take(Other); }
  TWrapLines& operator=(const TWrapLines& Other);
  TWrapLines& operator=(TWrapLines&& Other) noexcept {
    if (this != &Other) {
      Release();
      Take(Other);
    }
    return *this;
  }
  ~TWrapLines() { Release(); }

  size_t size() const { return FIn.Word & SizeMask; }
  bool empty() const { return size() == 0; }
  size_t capacity() const { return OnHeap() ? FOut.Capacity : 1; }
  TWrapInfo* data() { return OnHeap() ? FOut.Many : &FIn.One; }
  const TWrapInfo* data() const { return OnHeap() ? FOut.Many : &FIn.One; }
  TWrapInfo* begin() { return data(); }
  TWrapInfo* end() { return data() + size(); }
  const TWrapInfo* begin() const { return data(); }
  const TWrapInfo* end() const { return data() + size(); }
  TWrapInfo& operator[](size_t Index) { return data()[Index]; }
  const TWrapInfo& operator[](size_t Index) const { return data()[Index]; }
  TWrapInfo& back() { return data()[size() - 1]; }
  const TWrapInfo& back() const { return data()[size() - 1]; }

  void reserve(size_t Count);
  void push_back(const TWrapInfo& Line) {
    const size_t n = size();
    if (n == capacity()) reserve(std::max<size_t>(2 * n, 4));
    data()[n] = Line;
    SetSize(n + 1);
  }
  TWrapInfo* erase(TWrapInfo* At);
  // Replaces the Count lines from At with Insert empty ones; the lines after them follow.
  void Splice(size_t At, size_t Count, size_t Insert);
  // Keeps the memory.
  void clear() { SetSize(0); }

  // Two flags of the owner's, kept with the lines: copying and moving lines leave them alone.
  bool Marked() const { return (FIn.Word & MarkBit) != 0; }
  void SetMarked(bool On) { SetFlag(MarkBit, On); }
  bool Gapped() const { return (FIn.Word & GapBit) != 0; }
  void SetGapped(bool On) { SetFlag(GapBit, On); }

 private:
  static constexpr uint32_t HeapBit = uint32_t{1} << 31;
  static constexpr uint32_t MarkBit = uint32_t{1} << 30;
  static constexpr uint32_t GapBit = uint32_t{1} << 29;
  static constexpr uint32_t OwnerBits = MarkBit | GapBit;
  static constexpr uint32_t SizeMask = GapBit - 1;
  void SetFlag(uint32_t Bit, bool On) { FIn.Word = On ? FIn.Word | Bit : FIn.Word & ~Bit; }
  bool OnHeap() const { return (FIn.Word & HeapBit) != 0; }
  void SetSize(size_t Size) { FIn.Word = (FIn.Word & ~SizeMask) | static_cast<uint32_t>(Size); }
  void Release();
  // Other's lines and memory; Other is left empty.
  void Take(TWrapLines& Other) noexcept;

  // Both begin with the word of count and flags, which either may read.
  struct TInside {
    uint32_t Word;
    TWrapInfo One;
  };
  struct TOutside {
    uint32_t Word;
    uint32_t Capacity;
    TWrapInfo* Many;
  };
  union {
    TInside FIn{};
    TOutside FOut;
  };
};

// A run's text in 16 bytes: up to 7 units held inside, a longer text in a block of its
// own. A long document is hundreds of thousands of runs, half of them a word or two.
class TRunText {
 public:
  static constexpr size_t InsideUnits = 7;

  TRunText() = default;
  TRunText(const TRunText&) = delete;
  TRunText& operator=(const TRunText&) = delete;
  ~TRunText() {
    Account(size(), 0);
    Free();
  }

  size_t size() const { return Inside() ? FIn.Size & ~InsideBit : FOut.Size; }
  bool empty() const { return size() == 0; }
  size_t capacity() const { return Inside() ? InsideUnits : FOut.Capacity; }
  const char16_t* data() const { return Inside() ? FIn.Units : FOut.Data; }
  char16_t* data() { return Inside() ? FIn.Units : FOut.Data; }
  operator std::u16string_view() const { return {data(), size()}; }

  // Text may lie in this text. A block keeps room for Room units at least; a text that
  // fits inside goes there, and a block much larger than that is given back.
  void assign(std::u16string_view Text, size_t Room = 0);
  // Room for Capacity units in all; the text stays.
  void reserve(size_t Capacity);
  // Units added are Fill.
  void resize(size_t Size, char16_t Fill = u'\0');
  // resize without filling: the caller writes the units added at the returned data.
  char16_t* extend(size_t Size);
  // With must not lie in this text.
  void replace(size_t At, size_t Count, std::u16string_view With);

 private:
  static constexpr uint16_t InsideBit = 0x8000;
  bool Inside() const { return (FIn.Size & InsideBit) != 0; }
  // A load's budget counts the text by its units (TNodeBudget): charged before it grows,
  // given back as it shrinks.
  static void Account(size_t Before, size_t After);
  void SetSize(size_t Size);
  // Moves the text to a block of Capacity units (at least its size).
  void Reallocate(size_t Capacity);
  // Room for Need units, growing by half at least, so that a text grown a unit at a time
  // moves seldom.
  void Grow(size_t Need);
  void Free();

  // The inside form's size shares its bytes with the top of the block's capacity, which
  // stays below 2^31, so that its top bit tells the forms apart.
  struct TOut {
    char16_t* Data;
    uint32_t Size;
    uint32_t Capacity;
  };
  struct TIn {
    char16_t Units[InsideUnits];
    uint16_t Size;
  };
  union {
    TIn FIn{{}, InsideBit};
    TOut FOut;
  };
};
static_assert(sizeof(TRunText) == 16);

// A run's text and its wrapped lines, sorted by EndPos.
class TWrapString {
 public:
  // Drops every line and adds one that ends at the end of Text; returns it. A long text
  // gets room to grow. AText may be a piece of this text.
  TWrapInfo* SetText(std::u16string_view AText);
  // SetText with the UTF-8 AText (decoded as Utf8ToWide does) put straight into the run:
  // a long text read from a file stands in memory once.
  TWrapInfo* SetTextUtf8(std::string_view AText);
  // SetText with Count characters from At (0-based) replaced by With, done in place:
  // a keystroke in a long run copies nothing. A long text keeps a gap at the last key, so
  // that the next key near it moves only what lies between.
  void ReplaceText(size_t At, size_t Count, std::u16string_view With);
  // SetText with Count copies of C appended, made in place in a block of the new size:
  // a long run of one character costs no copy of itself.
  void AppendRepeated(size_t Count, char16_t C);
  // The whole text in one piece; a gap is closed first (the text after it moves). Valid
  // until the text changes.
  std::u16string_view GetText() const {
    if (Wraps.Gapped()) CloseGap();
    return Text;
  }
  size_t TextSize() const { return Wraps.Gapped() ? Text.size() - GapLength() - GapTrailer : Text.size(); }
  bool HasGap() const { return Wraps.Gapped(); }
  // The text where it lies, gap or not.
  TTextReader Reader() const;
  // Count characters from At (clamped to the text) in one piece: a gap among them is
  // moved aside, which moves no more than Count characters.
  std::u16string_view TextView(size_t At, size_t Count) const;
  // SetText with Source's text; Source's lines are not copied.
  TWrapInfo* Assign(const TWrapString& Source);
  // Adds a line with a zero rectangle and keeps the lines sorted; returns it (valid until
  // the lines change).
  TWrapInfo* AddWrap(int32_t EndPos);
  // Nothing for an index outside the lines.
  void DeleteWrap(int Index);
  void ClearWraps();
  // One line covering the whole text.
  void ResetWraps();

  int GetLineCount() const { return static_cast<int>(Wraps.size()); }
  // nullptr outside the lines.
  TWrapInfo* GetWrap(int Index) const;
  // The characters of line Index; empty outside the lines.
  WideString GetLine(int Index) const;
  // The same in one piece, as TextView gives it.
  std::u16string_view LineView(int Index) const;
  // All zeros outside the lines.
  TRect GetLineRect(int Index) const;
  // Nothing outside the lines.
  void SetLineRect(int Index, const TRect& R);
  TPoint GetLineTopLeft(int Index) const;
  // Moves the line's rectangle, keeping its size. Raises EListError outside the lines.
  void SetLineTopLeft(int Index, const TPoint& P);
  // 0 outside the lines.
  int32_t GetLineHeight(int Index) const;
  int32_t GetLineWidth(int Index) const;
  // Nothing outside the lines.
  void SetLineHeight(int Index, int32_t H);
  void SetLineWidth(int Index, int32_t W);

  // By value, so that moving a long document's lines walks memory in order.
  TWrapLines Wraps;

  // What the layout left for a run of many lines, so that after an edit it re-wraps from
  // the changed line and keeps the lines after it. Only the layout reads and writes it;
  // SetText keeps the lines it replaces here.
  struct TReuse {
    uint64_t Key = 0;             // the layout's inputs when the lines were made
    std::vector<int32_t> Spans;   // width of each line, its trailing blank included
    bool Changed = false;         // the text changed since: the fields below are set
    TWrapLines OldWraps;
    int32_t OldLength = 0;
    int32_t Prefix = 0;  // characters equal at the start of the old and the new text
    int32_t Suffix = 0;  // characters equal at their ends, not overlapping Prefix
    // Where the last pass placed the lines between the first and the last (each alone on
    // its line), until a pass moves them otherwise: 0 when not known, else the inputs of
    // the placing; the page count on line 1, the lines after which a page ended, and the
    // widest of those lines (WidestAt -1: none).
    uint64_t PlaceKey = 0;
    int32_t Pages1 = 0;
    std::vector<int32_t> Breaks;
    int32_t Widest = 0;
    int32_t WidestAt = -1;
  };
  // Holds a run's TReuse as a std::unique_ptr would. The few runs that have one keep it
  // in a table of their own, marked in their lines: the run itself spends no byte on it.
  class TReuseSlot {
   public:
    TReuseSlot() = default;
    TReuseSlot(const TReuseSlot&) = delete;
    TReuseSlot& operator=(const TReuseSlot&) = delete;
    ~TReuseSlot() { reset(); }

    explicit operator bool() const { return Owner().Wraps.Marked(); }
    TReuse* get() const { return *this ? Find() : nullptr; }
    TReuse* operator->() const { return get(); }
    TReuse& operator*() const { return *get(); }
    TReuseSlot& operator=(std::unique_ptr<TReuse> Reuse);
    void reset() {
      if (*this) Drop();
    }

   private:
    TWrapString& Owner() const;
    TReuse* Find() const;
    void Drop();
  };
  [[no_unique_address]] TReuseSlot Reuse;

 private:
  void NoteChange(size_t Prefix, size_t Suffix, size_t NewLength);
  TWrapInfo* PutText(std::u16string_view AText, size_t Room);
  // Whether Piece lies in the memory of Text.
  bool Holds(std::u16string_view Piece) const;

  // A gapped text is its start, the gap, its end and a trailer of two 32-bit numbers:
  // where the gap starts and its length. Wraps.Gapped() says which form Text has.
  static constexpr size_t GapTrailer = 4;
  size_t GapAt() const { return ReadTrailer(0); }
  size_t GapLength() const { return ReadTrailer(2); }
  size_t ReadTrailer(size_t At) const {
    const char16_t* t = Text.data() + Text.size() - GapTrailer + At;
    return size_t{t[0]} | size_t{t[1]} << 16;
  }
  void SetGap(size_t At, size_t Length) const;
  void MoveGap(size_t To) const;
  void CloseGap() const;
  // Opens a gap of at least Need characters at At in a text without one; false when the
  // text is too short or too long for one.
  bool OpenGap(size_t At, size_t Need);

  // Mutable: closing or moving the gap leaves the text the same.
  mutable TRunText Text;
};

// A run of text in one interned font. Its geometry is that of wrap line CurrentLine.
class TTextItem : public TVisibleItem {
  ZIRK_NODE_CLASS()
 public:
  TTextItem();
  ~TTextItem() override;

  // Valid until the text changes.
  std::u16string_view GetText() const { return Wrap.GetText(); }
  // Leaves one wrap line covering the new text until the next layout pass. Text may be a
  // piece of this run's text.
  void SetText(std::u16string_view Text);
  void SetTextUtf8(std::string_view Text);
  // The same as SetText with Count characters from At (0-based) replaced by With.
  void ReplaceText(size_t At, size_t Count, std::u16string_view With) { Wrap.ReplaceText(At, Count, With); }
  void AppendRepeated(size_t Count, char16_t C) { Wrap.AppendRepeated(Count, C); }
  TZirkFont* GetFont() const { return Font; }
  // Stores the font manager's interned equal of AFont (nullptr: no font).
  void SetFont(const TZirkFont* AFont);
  // The text of wrap line CurrentLine; empty when that is not a line.
  WideString GetCurrentLineText() const { return Wrap.GetLine(CurrentLine); }

  TPoint GetTopLeft() const override { return Wrap.GetLineTopLeft(CurrentLine); }
  void SetTopLeft(const TPoint& P) override { Wrap.SetLineTopLeft(CurrentLine, P); }
  int32_t GetHeight() const override { return Wrap.GetLineHeight(CurrentLine); }
  int32_t GetWidth() const override { return Wrap.GetLineWidth(CurrentLine); }
  int32_t GetLineNo() const override { return LineNo + CurrentLine; }
  void SetHeight(int32_t H) override { Wrap.SetLineHeight(CurrentLine, H); }
  void SetWidth(int32_t W) override { Wrap.SetLineWidth(CurrentLine, W); }
  TRect GetRect() const override { return Wrap.GetLineRect(CurrentLine); }

  // A text run has no children.
  bool CanInsert(const TNode& Node) const override;
  void SaveToPacker(TDocDataPacker& Packer) override;
  void LoadFromPacker(TDocDataPacker& Packer) override;
  void Assign(TNode& Source, bool Deep) override;
  int64_t HeldBytes() const override { return static_cast<int64_t>(Wrap.TextSize() * sizeof(char16_t)); }

  // First, where it fills the room the base classes leave after their last field.
  int32_t CurrentLine = 0;
  TZirkFont* Font = nullptr;  // interned, not owned
  // Kept inside the run, so that walking a long document's runs stays in their memory.
  TWrapString Wrap;
};

// The number of UTF-16 units in Run's text, saturated to 32 bits.
inline int32_t TextLength(const TTextItem& Run) { return ClampToInt(static_cast<int64_t>(Run.Wrap.TextSize())); }

// Kinds of white space.
constexpr int32_t wsLineBreak = 0;
constexpr int32_t wsBreak = 1;  // a second line-break value, laid out and exported as 0
constexpr int32_t wsTab = 3;

// A line break or a tab; it has no geometry.
class TWhiteSpace : public TSourceItem {
  ZIRK_NODE_CLASS()
 public:
  void SaveToPacker(TDocDataPacker& Packer) override;
  void LoadFromPacker(TDocDataPacker& Packer) override;
  std::unique_ptr<TNode> CloneNode(bool Deep) override;

  int32_t Kind = wsLineBreak;
};

// Whether wrap line CurrentLine of Run is drawn right to left: its paragraph reads so (as the
// last layout pass found), or outside a paragraph its first strong character is. The
// offsets of such a line are measured from its right edge.
bool DrawnRightToLeft(const TTextItem& Run);
// Whether Item's paragraph reads right to left, as the last layout pass found; false
// outside a paragraph.
bool InRightToLeftParagraph(const TNode& Item);
// Whether wrap line CurrentLine of Run is drawn reaching past its rectangle's left edge: a
// line other than the run's last leaves its closing blank out of its width, and a line drawn
// right to left has that blank at its left end. Its text is then drawn from the rectangle's
// left less the width the layout left out (a blank of the run's font, on the screen the
// entry's), so that its letters stand where they are measured.
bool DrawnPastLeft(const TTextItem& Run);

// The letters of the runs beside Item in its paragraph that Item's own letters join across
// the boundary, a few units each: the end of the run before when both sides of the boundary
// are joining letters, and the start of the run after likewise. Item's first and last
// stretches of joining letters are measured and drawn shaped between them, so that a word
// split into runs (half of it bold or in another colour) keeps its joined forms. Base: the
// direction of Item's paragraph, in which each of its lines is laid out (TTextAround's).
struct TJoinContext {
  std::u16string Before, After;
  bool BeforeApart = false, AfterApart = false;  // that run is in a font of another measuring entry
  int Base = -1;
  // As the font's Drawn... positions take it; valid while this lives.
  TTextAround Around() const { return {Before, After, BeforeApart, AfterApart, Base}; }
};
TJoinContext JoinContextOf(const TTextItem& Item);
// What Item's wrap line Line is shaped beside: the letters before its first line, after its
// last, and the paragraph's direction.
TJoinContext JoinContextOf(const TTextItem& Item, int Line);

// Top and bottom of the highest segment (a wrap line of a run, or an image) on the line
// of segment Line of Item: the neighbouring segments in document order that share its
// line number are compared, as far as the line goes. Reads only stored geometry.
void GetSegmentLineExtent(TVisibleItem* Item, int Line, int32_t& Top, int32_t& Bottom);
// The left edge of the leftmost segment on that line, read the same way.
int32_t GetSegmentLineLeft(TVisibleItem* Item, int Line);
// The right edge of the rightmost segment on that line.
int32_t GetSegmentLineRight(TVisibleItem* Item, int Line);

// A slot lives only inside its holder, at the offset of its field there.
template <class THolder, class TSlot>
THolder& HolderOf(const TSlot& Slot, size_t At) {
  return *reinterpret_cast<THolder*>(reinterpret_cast<char*>(const_cast<TSlot*>(&Slot)) - At);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"  // GCC lays these classes out plainly
inline TSourceItem& TSourceItem::TExtensionSlot::Owner() const {
  return HolderOf<TSourceItem>(*this, offsetof(TSourceItem, Extensions));
}
inline TWrapString& TWrapString::TReuseSlot::Owner() const {
  return HolderOf<TWrapString>(*this, offsetof(TWrapString, Reuse));
}
#pragma GCC diagnostic pop

}  // namespace zirk

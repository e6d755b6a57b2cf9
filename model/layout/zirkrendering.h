// The layout pass: breaks text runs into wrap lines, places lines, runs, images and table
// cells, aligns lines, numbers lists and counts lines and pages. It draws nothing; every
// result is stored in the nodes and in the page format.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/base/zirkhugepages.h"
#include "model/base/zirklib.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/layout/zirkdisplayorder.h"
#include "model/tree/zirkitems.h"
#include "model/tree/zirksheetinfo.h"
#include "platform/zirktypes.h"
#include "platform/text/zirkfont.h"

namespace zirk {

class TNode;
class TContainer;
class TParagraph;
class TTextItem;
class TTable;
class TZirkDocument;
class TZirkFont;
class TZirkCachedFont;

// What a pass lays out: the root whose children are the top-level blocks, the page
// format it reads and writes, and the page count it writes.
struct TLayoutTarget {
  TNode* Root = nullptr;
  TSheetInfo* PageFormat = nullptr;
  int32_t* PageCount = nullptr;
};

// Measuring on the printer while Printing is set: widths of 8-bit text and the printer's
// pixel height for a graphics font.
class TPrintMeasure {
 public:
  virtual ~TPrintMeasure() = default;
  virtual int32_t TextWidth(const TFont& Font, std::string_view Bytes) = 0;
  virtual int32_t FontHeight(const TFont& Font) = 0;
  // The width of the characters themselves; a printer that prints every character as it
  // is measures them here. By default each character is reduced to its low byte.
  virtual int32_t WideTextWidth(const TFont& Font, std::u16string_view Text);
  // Text shaped beside the letters of the runs around it that it joins (TJoinContext).
  virtual int32_t WideTextWidthBetween(const TFont& Font, std::u16string_view Text, const TTextAround&) {
    return WideTextWidth(Font, Text);
  }
};

// The layout interface of the document.
class TCustomRenderer {
 public:
  TCustomRenderer() = default;
  virtual ~TCustomRenderer() = default;
  TCustomRenderer(const TCustomRenderer&) = delete;
  TCustomRenderer& operator=(const TCustomRenderer&) = delete;

  virtual void FormatDocument() = 0;

  TZirkDocument* Document = nullptr;
  double ScaleX = 1.0;
  double ScaleY = 1.0;
  // First and last top-level block changed since the last pass; nullptr: from the start,
  // or only FirstDirty. They are compared by address before they are read, so a block
  // that has left the document is harmless.
  TNode* FirstDirty = nullptr;
  TNode* LastDirty = nullptr;
  bool Printing = false;
  int32_t ViewWidth = 0;
  // Layouts made so far: a caller that laid out can tell whether anything has since.
  int64_t Layouts = 0;
  // Two things a pass may leave for later, each caught up by PlaceTo and PlaceAll:
  //  - what a key left to shift (LeftToShift): while a TShiftLater lives, a pass that finds
  //    nothing after a change but unchanged blocks that only move leaves them where they
  //    lay and notes where they start now;
  //  - what a load has not yet placed (Unplaced): FormatFirstView lays out only the top.
  // While one lives, passes may leave what a key shifts for later.
  class TShiftLater {
   public:
    explicit TShiftLater(TCustomRenderer& R) : R_(R), Was_(R.ShiftLater_) { R.ShiftLater_ = true; }
    ~TShiftLater() { R_.ShiftLater_ = Was_; }
    TShiftLater(const TShiftLater&) = delete;
    TShiftLater& operator=(const TShiftLater&) = delete;

   private:
    TCustomRenderer& R_;
    bool Was_;
  };
  // Places what was left for later as far as y Y: every block that starts above Y now, or
  // lay there, so that what lies there is a full layout's (the view, a point).
  virtual void PlaceTo(int64_t Y) { (void)Y; }
  // Places everything left for later.
  void PlaceAll() { PlaceTo(std::numeric_limits<int64_t>::max()); }
  // A key left blocks where they lay: they, the page count and the content height are not
  // final.
  virtual bool LeftToShift() const { return false; }
  // Lays the document out anew down to y Limit only: the blocks that start below it are
  // left unplaced, and the content height and page count are estimates until they are
  // placed. In web layout the page is fitted to the widest line once everything is placed.
  virtual void FormatFirstView(int64_t Limit) {
    (void)Limit;
    FormatDocument();
  }
  // The first top-level block a load left unplaced: it and every block after it have no
  // place yet, and nothing may be read from them. nullptr when there is none.
  virtual const TNode* Unplaced() const { return nullptr; }
  // Anything of either kind is left.
  bool LeftForLater() const { return LeftToShift() || Unplaced(); }
  // Where the first block left for later starts now (the end of what is placed).
  virtual int64_t PlacedTo() const { return std::numeric_limits<int64_t>::max(); }
  // The tree is about to go: what was left for later is dropped unplaced, and nothing the
  // renderer keeps may name its blocks any more. The next pass lays out everything.
  virtual void Discard() {}
  // Whether a pass now could give anything but what lies there: a block marked changed or
  // never laid out, another page, zoom or measuring, or in web layout another view width.
  virtual bool NeedsPass() const { return true; }
  // Where FormatDocument lays out: the document's tree, page format and page count (set by
  // TZirkDocument::AttachRenderer) or another tree; nothing while Root is unset.
  TLayoutTarget Target;

 protected:
  bool ShiftLater_ = false;  // a TShiftLater lives
};

// The characters a line may break after: blank, hyphen-minus, backslash.
inline bool IsBreakChar(WideChar C) { return C == u' ' || C == u'-' || C == u'\\'; }
// True when S holds a character above blank (Trim(S) <> '').
bool HasVisibleText(std::u16string_view S);
// The same for S from character From on.
bool HasVisibleText(const TTextReader& S, size_t From = 0);
// The run right after Item (child Index of its parent) among its parent's children.
TTextItem* NextRunOf(const TTextItem& Item, int Index);

// Entries appended one at a time and read by number, in blocks of one size: growing
// copies nothing and leaves at most one block unused.
template <class T, size_t BlockSize = 4096>
class TBlockPool {
 public:
  size_t size() const { return Size_; }
  T& operator[](size_t Index) { return Blocks_[Index / BlockSize][Index % BlockSize]; }
  const T& operator[](size_t Index) const { return Blocks_[Index / BlockSize][Index % BlockSize]; }
  T& back() { return (*this)[Size_ - 1]; }
  void push_back(const T& Entry) {
    if (Size_ == Blocks_.size() * BlockSize) Blocks_.push_back(std::make_unique_for_overwrite<T[]>(BlockSize));
    (*this)[Size_++] = Entry;
  }
  void clear() {
    Blocks_.clear();
    Size_ = 0;
  }
  void swap(TBlockPool& Other) noexcept {
    Blocks_.swap(Other.Blocks_);
    std::swap(Size_, Other.Size_);
  }

 private:
  std::vector<std::unique_ptr<T[]>> Blocks_;
  size_t Size_ = 0;
};

// Zeroed memory, where an element made without a value is left as those zero bytes; for
// element types whose zero bytes are a valid value. A large block is mapped from the system
// itself: calloc may hand back a recycled block and zero all of it, so that the marks of a
// new pass would be paid for in full while the old ones still live. In pages, not whole
// huge blocks: marks just past a block's size would otherwise hold nearly twice their room.
template <class T>
struct TZeroedAllocator {
  using value_type = T;
  TZeroedAllocator() = default;
  template <class U>
  TZeroedAllocator(const TZeroedAllocator<U>&) {}
  static bool Mapped(size_t N) { return N >= HugeBlockSize / sizeof(T); }
  T* allocate(size_t N) {
    if (N > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    if (Mapped(N)) return static_cast<T*>(MapPages(N * sizeof(T)));
    if (void* p = std::calloc(N, sizeof(T))) return static_cast<T*>(p);
    throw std::bad_alloc();
  }
  void deallocate(T* P, size_t N) {
    if (Mapped(N))
      UnmapPages(P, N * sizeof(T));
    else
      std::free(P);
  }
  template <class U>
  void construct(U*) {}
  template <class U, class... TArgs>
  void construct(U* P, TArgs&&... Args) {
    ::new (static_cast<void*>(P)) U(std::forward<TArgs>(Args)...);
  }
  template <class U>
  bool operator==(const TZeroedAllocator<U>&) const {
    return true;
  }
};

// The layout pass. A pass that resumes at FirstDirty takes the blocks after the dirty
// range to be unchanged since the pass before (every editing command marks what it
// changed): the pass stops at the first of them that starts where it started before; one
// that starts elsewhere is moved, or its lines placed again, when that gives what a layout
// would, and otherwise laid out with its runs keeping their wrap lines.
class TDefaultRenderer : public TCustomRenderer {
 private:
  // The inputs a run is wrapped with; equal inputs give equal wrap lines.
  struct TWrapMemo {
    const TTextItem* Item = nullptr;
    const void* Font = nullptr;
    int32_t XStart = 0;
    int32_t Available = 0;
    int32_t FixedNoX = 0;
    int32_t LookAhead = 0;
    int32_t Length = 0;
    int32_t Lines = 0;
    bool WordWrap = false;
    bool CanDefer = false;
    bool Dropped = false;  // the first line was empty and the run began on the next line
  };
  // A memo as a mark keeps it, one per run of a document: the font by its number in
  // Fonts_ and the flags in its low bits. The width available is left out: a pass reads
  // the marks of the pass before only when both had the same page and margins. Inputs
  // too large for it leave Item unset: the run is wrapped again.
  struct TRunMemo {
    const TTextItem* Item = nullptr;
    int32_t Length = 0;
    int32_t Lines = 0;
    int16_t XStart = 0;
    int16_t FixedNoX = 0;
    int16_t LookAhead = 0;
    uint16_t FontAndFlags = 0;
  };
  static constexpr uint32_t MemoWordWrap = 1, MemoCanDefer = 2, MemoDropped = 4, MemoFlagBits = 3;
  // Lines of one height in a row: a long paragraph of one font keeps one entry.
  struct TLineRun {
    int32_t Height = 0;
    int32_t Count = 0;
  };
  // Lines of a run that keep their breaks: new lines First .. First + Count - 1 replace
  // the old ones before KeepFrom, and the old lines from KeepFrom on follow them.
  struct TSplice {
    int First = 0;
    int Count = 0;
    int KeepFrom = 0;
  };
  // Entries At .. At + Count - 1 of one of the pools the marks share.
  struct TPoolRange {
    uint32_t At = 0;
    uint32_t Count = 0;
  };
  // What a top-level block met and left: the list numbering before and after it, its
  // runs' wrap inputs and, for a container, how far it reached from where it started, so
  // that an unchanged block that only moves can be moved without being laid out again.
  // Its lists live in the pools, so that a mark is one flat record.
  struct TBlockMark {
    const TNode* Block = nullptr;  // set once the pass has filled the mark in
    uint64_t NumberingBefore = 0;
    int64_t Reach = std::numeric_limits<int64_t>::min();  // farthest page check, from StartY
    int64_t Widest = 0;        // its widest line; -1 when not known
    // The working state the block left behind.
    TParagraph* LastParagraph = nullptr;
    TNode* LastLineParent = nullptr;
    TTextItem* LastTextItem = nullptr;
    int32_t LastItemIndex = 0;
    int32_t IndentAfter = 0;
    int32_t EndY = 0;          // Y after the block, from its StartY
    int32_t EndLine = 0;       // line number after the block, from its StartLine
    TPoolRange NumberStack;    // the numbering after the block, in NumberPool_
    TPoolRange LineHeights;    // of an inline paragraph, in order, in HeightPool_
    TPoolRange Runs;           // in RunPool_
    bool Moveable = false;     // a container laid out without a page break inside it
    bool Inline = false;       // a paragraph of inline items only
  };
  static_assert(std::is_trivially_copyable_v<TBlockMark> && sizeof(TBlockMark) <= 104);
  static_assert(sizeof(TRunMemo) <= 24);

 public:
  TDefaultRenderer();
  ~TDefaultRenderer() override;

  void FormatDocument() override;
  // A pass over T (what FormatDocument does with Target).
  void Format(const TLayoutTarget& T);
  void PlaceTo(int64_t Y) override;
  bool LeftToShift() const override { return Left_.Block && !Left_.Unplaced; }
  void FormatFirstView(int64_t Limit) override;
  const TNode* Unplaced() const override { return Left_.Unplaced ? Left_.Block : nullptr; }
  int64_t PlacedTo() const override {
    return Left_.Block ? Left_.Y : std::numeric_limits<int64_t>::max();
  }
  void Discard() override;
  bool NeedsPass() const override;

  int32_t ScaleXValue(int32_t V) const;
  int32_t UnscaleX(int32_t V) const;
  int32_t ScaleYValue(int32_t V) const;
  // A paragraph's zoomed left indent, alone and with its list marker: a negative indent
  // may reach into the page's margin but never past the page's edge.
  int32_t IndentLeft(const TParagraph& P) const;
  int32_t IndentWithMarker(const TParagraph& P) const;

  int32_t ItemTextWidth(const TTextItem& Item, std::u16string_view Text, int32_t Start, int32_t Count);
  int32_t ItemAscent(const TTextItem& Item);
  int32_t ItemDescent(const TTextItem& Item);
  int32_t ItemLineHeight(const TTextItem& Item);

  // Table layout.
  void LayoutTable(TTable& Table);
  // Content widths (minimum, widest line) of one column.
  void ColumnWidths(TTable& Table, int Column, int32_t& Min, int32_t& Max);

  // Called after Count break characters moved from the start of Donor to the end of
  // Receiver (both runs keep text), so that positions can follow them: an offset o into
  // Donor becomes o - Count when o >= Count; below that it points at a moved character,
  // now at Receiver's earlier length + o in Receiver.
  std::function<void(TTextItem& Receiver, TTextItem& Donor, int32_t Count)> OnHandOver;
  // Printer measuring while Printing is set; screen widths when nullptr. Not owned.
  TPrintMeasure* PrintMeasure = nullptr;

  // Working state of a pass.
  int32_t X = 0;
  int32_t Y = 0;
  int32_t LineNumber = 0;
  TParagraph* Paragraph = nullptr;
  TTextItem* TextItem = nullptr;
  int32_t MaxAscent = 0;
  int32_t MaxDescent = 0;
  int32_t CurLineHeight = 0;
  int64_t LineWidth = 0;
  int64_t WidestLine = 0;
  int ItemIndex = 0;
  TIntStack Numbering;
  int32_t LastIndent = 0;

  // Counters of the last pass, for benchmarks and tests.
  struct TPassStats {
    int Passes = 0;            // passes run by the last FormatDocument (web layout: 1 or 2)
    int64_t BlocksLaidOut = 0; // top-level blocks laid out
    int64_t RunsWrapped = 0;   // runs measured and wrapped
    int64_t RunsReplaced = 0;  // runs whose earlier wrapping was kept and only re-placed
    int64_t BlocksMoved = 0;   // unchanged blocks moved as a whole, without a layout
    int64_t BlocksReflowed = 0;  // of those, paragraphs whose lines met other page ends
    bool EarlyStop = false;
    bool Deferred = false;     // the blocks after the change were left to shift later
    int64_t RunsRewrapped = 0;  // of RunsWrapped, runs wrapped again from a changed line only
    int64_t LinesKept = 0;      // lines of re-wrapped runs left where they were, not placed again
    int64_t LinesMoved = 0;     // lines of re-wrapped runs that kept their breaks and were moved down
    int64_t LineEndSteps = 0;   // children looked at by EndLine
    int64_t WidestReads = 0;    // marks and summaries read for the widest line of blocks not laid out
  } Stats;
  // Entries the marks of the blocks keep in their pools, those of blocks laid out again
  // since included, for tests and benchmarks.
  size_t KeptEntries() const { return NumberPool_.size() + HeightPool_.size() + RunPool_.size(); }
  // Bytes the marks take outside the general allocator (mapped from the system), for benchmarks.
  size_t MappedMarkBytes() const {
    return TZeroedAllocator<TBlockMark>::Mapped(Marks_.capacity()) ? Marks_.capacity() * sizeof(TBlockMark) : 0;
  }
  // Runs of at least this many lines keep what an edit needs to re-wrap them in part.
  static constexpr int ReuseLines = 32;

 private:
  // How a pass goes: from the top, from the blocks marked changed, or (PlaceTo) from what
  // was left for later.
  enum class TPassKind : uint8_t { Whole, Dirty, Place };
  struct TPassStart {
    TPassKind Kind = TPassKind::Whole;
    int Start = 0;             // the first block the pass reaches
    int DirtyEnd = -1;         // the last block marked changed; those after it are unchanged
    int LeftAt = -1;           // the first block the last pass left for later; -1 when none
    int32_t PagesBefore = 0;   // the page count of the layout the pass starts from
    int64_t PlaceLimit = 0;    // PlaceTo's: what starts below it may be left again
    bool Resumed() const { return Start > 0; }
  };
  // A pass; PlaceLimit is given by PlaceTo.
  void RunPass(const int64_t* PlaceLimit = nullptr);
  bool NoteSetup();
  TPassStart DecidePassStart(bool SameSetup, const int64_t* PlaceLimit) const;
  void ResetPassState();
  void AdoptMarks(const TPassStart& P);
  void RestoreBefore(TPassStart& P);
  bool PassBlock(int I, const TPassStart& P);
  bool MayLeaveUnplaced(int I, const TPassStart& P) const;
  bool MayLeaveToShift(int I, const TContainer& Block, const TPassStart& P) const;
  bool LayOutBlock(int I, TNode& Child, const TBlockMark* Before, uint64_t NumberingBefore);
  bool TakeWidestOfRest(int I, const TBlockMark* Skipped, const TPassStart& P);
  int32_t TailPages(const TPassStart& P) const;
  // The ways a pass ends: as the last pass did, leaving the rest to shift, leaving it
  // unplaced, or at the last block.
  bool EndAsBefore(int I, const TBlockMark* Skipped, const TPassStart& P);
  bool LeaveToShift(int I, const TBlockMark& Before, const TPassStart& P);
  void LeaveUnplaced(int I);
  void RunToEnd();
  void EndPass();
  // In web layout, the page width from the widest line, with a second pass when it changes.
  void FitWebPage();
  void FormatBlock(TContainer& Block);
  void LayoutItem(TNode& Item, int Index);
  void LayoutTab(int Index);
  void LayoutText(TTextItem& Item, int Index);
  void HandOver(TTextItem& Item, int Index);
  void HandOvers(TNode& Container);
  void WrapTextItem(const TWrapMemo& Memo);
  bool Rewrap(const TWrapMemo& Memo, TWrapString::TReuse& Reuse, TSplice& Out);
  uint64_t PlaceKey(const TTextItem& Item, uint64_t WrapKey);
  void KeepLines(TTextItem& Item, int From, int To, int OldFrom, int32_t Height);
  void MoveLines(TTextItem& Item, int From, int To, int32_t Height);
  void AddLines(int32_t Height, int32_t Count);
  // The pools' entries that Marks_ no longer names are dropped once they outweigh the rest.
  void TrimPools();
  TRunMemo KeepMemo(const TWrapMemo& M);
  bool SameInputs(const TRunMemo& Kept, const TWrapMemo& M) const;
  TPoolRange KeepNumbering();
  std::span<const int32_t> NumbersOf(TPoolRange R) const;

  static uint64_t WrapKey(const TWrapMemo& M, bool Printing);
  // Limit: the width a line may take with a hyphen's width (Hyphen) to spare. Span: the
  // width of the characters from Pos to the answer; -1 when the line runs to the end of
  // the text without a break.
  int32_t FindBreak(int32_t Pos, int64_t Limit, int32_t Hyphen, bool CanDefer, int64_t& Span);
  void EndLine();
  void NewLine();
  void ListMarker(TParagraph& P, bool Measure);
  void ReplayNumbering(TNode& Block);
  uint64_t NumberingState() const;
  // Moves an unchanged block that starts elsewhere instead of laying it out, when that
  // gives what a layout would.
  bool TryMove(TContainer& Block, TBlockMark& Before);
  bool Reflow(TContainer& Block, TBlockMark& Before, int32_t DLine);
  void BreakPage(int32_t& AtY, int32_t& Pages, int32_t Height) const;
  int32_t PlaceLines(const TParagraph& P, TPoolRange Heights, int32_t StartY, int32_t& Page,
                     std::vector<int32_t>& Tops, int64_t& Reach) const;
  void MoveBlock(TContainer& Block, int32_t DY, int32_t DLine, int32_t Page);
  void AlignRowBottoms(TNode& Row, int32_t Bottom);
  // Content widths of every column, from one walk over the cells.
  void MeasureColumns(TTable& Table, size_t Count, std::vector<int64_t>& Min, std::vector<int64_t>& Max);
  void MeasureCell(TNode& Cell, int64_t& Min, int64_t& Max);
  TParagraph& CurrentParagraph();
  // Widths of single characters in a run's font, a page of the width cache at a time.
  class TCharWidths {
   public:
    TCharWidths(TDefaultRenderer& R, const TTextItem& Item);
    // A unit that is no surrogate; the page last looked up answers inline.
    int32_t operator()(WideChar Unit) { return (Unit >> 8) == Page_ ? Entry_->PageWidth(*Widths_, Unit) : Lookup(Unit); }
    // Unit I of Text, where a character of several units (a surrogate pair, a cluster)
    // counts whole on its first unit.
    template <class TText>
    int32_t At(const TText& Text, size_t I) {
      return MayJoin(Text, I) ? Joined(Text, I) : (*this)(Text[I]);
    }
    int64_t Sum(const TTextReader& Text, size_t From, size_t To);  // characters From .. To - 1

   private:
    TDefaultRenderer& R_;
    const TTextItem& Item_;
    int32_t Lookup(WideChar Unit);
    int32_t Surrogate(WideChar Unit, WideChar Before, WideChar After);
    int32_t Cluster(std::u16string_view Units);
    // A stretch of joining letters; one that opens or closes the run is shaped between the
    // letters of the runs beside it that it joins.
    int32_t Stretch(std::u16string_view Units, bool AtStart, bool AtEnd);
    std::optional<TJoinContext> Context_;  // found when first needed
    // At for a unit that may belong to a character of several units; kept out of line, so
    // that the plain text's loops stay small.
    template <class TText>
    [[gnu::noinline]] int32_t Joined(const TText& Text, size_t I) {
      const WideChar unit = Text[I];
      if (size_t first, end; Entry_ && unit >= 0x600 && JoinedStretchAt(Text, I, first, end))
        return first == I ? Stretch(UnitsOf(Text, first, end), first == 0, end == Text.size()) : 0;
      if (size_t first, end; Entry_ && ClusterAt(Text, I, first, end))
        return first == I ? Cluster(UnitsOf(Text, first, end)) : 0;
      if (unit == u' ' && Entry_ && !(R_.Printing && R_.PrintMeasure)) {
        Page_ = -1;  // measuring may add a page, which moves the pages
        return Entry_->BlankWidthAt(Text, I);
      }
      return IsSurrogate(unit) ? Surrogate(Text[I], I > 0 ? Text[I - 1] : u'\0',
                                                   I + 1 < Text.size() ? Text[I + 1] : u'\0')
                                       : (*this)(unit);
    }
    TZirkCachedFont* Entry_;
    int Page_ = -1;
    TCharWidthPage* Widths_ = nullptr;
  };
  int32_t LookAheadWidth(const TTextItem& Item, int Index);

  TLayoutTarget T_;
  TSheetInfo* Sheet_ = nullptr;
  TNode* LineParent_ = nullptr;     // the container whose children share the current line
  bool LineHasContent_ = false;     // a run line or an image lies on the current line
  bool FirstLineOfParagraph_ = false;
  TTextItem* SkipItem_ = nullptr;   // a run whose lines are not placed yet
  // Where NewLine started the current line: the children of Parent before Index lie on
  // earlier lines, so EndLine need not walk back over them. Cleared wherever a line starts
  // otherwise.
  struct TLineStart {
    const TNode* Parent = nullptr;
    int32_t Line = 0;
    int Index = 0;
  } LineStart_;
  std::unique_ptr<TParagraph> DefaultParagraph_;
  std::vector<int64_t> Spans_;      // widths of TextItem's wrap lines, trailing blanks included
  // Scales, measuring and page lengths a pass lays out with.
  std::array<double, 10> SetupOf(const TSheetInfo& Sheet) const;
  std::array<double, 10> LastSetup_{};  // those of the last pass
  // Per top-level block, as the last pass left them. A mark of zero bytes names no block,
  // which is all that is read of a mark before a pass fills it in: a pass over a long
  // document that stops early (FormatFirstView's) writes only the marks it reaches.
  std::vector<TBlockMark, TZeroedAllocator<TBlockMark>> Marks_;
  // Web layout's widest line of the blocks a pass does not lay out, from their marks: the
  // widest of each WidestChunk marks, so that a key in a long page does not read them all.
  // kWidestUnknown: not summed since one of them changed; -1: one has no widest line or no
  // longer names its block.
  static constexpr size_t WidestChunk = 128;
  static constexpr int64_t kWidestUnknown = -2;
  std::vector<int64_t> WidestChunks_;
  // Where the last dirty block and the first block left for later were found: the searches
  // for the next ones start there.
  mutable int IndexHint_ = 0;
  mutable int LeftHint_ = 0;
  // The widest line of the marks From to To (excluded), -1 when one is not known.
  int64_t WidestOfMarks(int From, int To);
  // The marks from From on have changed (To: up to, excluded).
  void ForgetWidest(size_t From, size_t To = SIZE_MAX);
  // The lists of the marks; a pass appends, and a block laid out again leaves its old
  // entries behind until TrimPools.
  std::vector<int32_t> NumberPool_;
  TBlockPool<TLineRun> HeightPool_;
  TBlockPool<TRunMemo> RunPool_;
  size_t PoolLive_ = 0;  // entries the marks named when last counted
  // The fonts of the kept memos, by number; a pass over the whole document starts afresh.
  std::vector<const void*> Fonts_;
  std::unordered_map<const void*, uint32_t> FontNumbers_;
  // The first block a deferring pass left where it lay, with the pass's state there: it and
  // every block after it lie where their last layout put them (their marks hold), and start
  // from here once settled. Found by address; a pass that cannot resume before it lays out
  // everything.
  struct TLeft {
    const TNode* Block = nullptr;
    TLayoutTarget Target;
    int32_t Y = 0;
    int32_t Line = 0;
    int32_t Pages = 0;
    int32_t TailPages = 0;  // the page count of the layout the blocks left lie in
    // The blocks left were never laid out (FormatFirstView): they have no place to lie in, and
    // the page count is an estimate.
    bool Unplaced = false;
  };
  TLeft Left_;
  // Set during FormatFirstView's pass: the y below which it leaves the blocks unplaced.
  int64_t FirstViewLimit_ = std::numeric_limits<int64_t>::max();
  const TBlockMark* OldMark_ = nullptr;  // the block being laid out, when it may keep its wrapping
  size_t OldRun_ = 0;
  TBlockMark* NewMark_ = nullptr;
  int64_t Reach_ = 0;  // the farthest page check of the block being laid out
  TPoolRange* LineLog_ = nullptr;  // where EndLine notes line heights, when set
  std::vector<int32_t> NewBreaks_;  // page ends among the lines of the run being placed
  std::vector<int32_t> OldTops_, NewTops_;
  // The items of the line EndLine ends, from its last.
  std::vector<TLinePiece> LinePieces_;
  TDisplayOrder DisplayOrder_;
};

}  // namespace zirk

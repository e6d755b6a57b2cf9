#include "model/layout/zirkrendering.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "model/base/zirkscope.h"
#include "model/tree/zirkcontainers.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/tree/zirkitems.h"
#include "model/layout/zirkdisplayorder.h"
#include "model/layout/zirklinebreaks.h"
#include "platform/text/zirktextbreaks.h"

namespace zirk {

namespace {

int32_t Clamp32(int64_t V) { return ClampToInt(V); }

int16_t Clamp16(int64_t V) { return ClampToInt16(V); }

int32_t ScaleBy(int32_t V, double Scale) {
  return Scale == 1.0 ? V : RoundToInt(static_cast<double>(V) * Scale);
}

// Moving or re-placing unchanged lines is bound by memory, not by work: the children of a
// block and their lines are asked for ahead of the walk.
void PrefetchChildren(const TNode& Block) {
  const int count = Block.ChildCount();
  for (int i = 0; i < count; ++i) __builtin_prefetch(Block.Child(i));
  const TNodeClass text = TTextItem::StaticClass();
  for (int i = 0; i < count; ++i)
    if (const TNode* child = Block.Child(i); child->ClassType() == text)
      __builtin_prefetch(static_cast<const TTextItem*>(child)->Wrap.Wraps.data());
}

// Moves a rectangle down by D, keeping its height.
void MoveDown(TRect& R, int64_t D) {
  R.Top = Clamp32(int64_t{R.Top} + D);
  R.Bottom = Clamp32(int64_t{R.Bottom} + D);
}

// Moves a run's wrap lines down, line K by Delta(K), and renumbers them by DLine.
template <class Fn>
void MoveRunLines(TTextItem& Text, int32_t DLine, Fn&& Delta) {
  for (size_t k = 0; k < Text.Wrap.Wraps.size(); ++k) MoveDown(Text.Wrap.Wraps[k].Rect, Delta(k));
  Text.LineNo += DLine;
  // What the run noted of its placing no longer holds.
  if (Text.Wrap.Reuse) Text.Wrap.Reuse->PlaceKey = 0;
}

void MoveImage(TImageItem& Image, int32_t DLine, int64_t D) {
  MoveDown(Image.Rect, D);
  Image.LineNo += DLine;
}

WideString DecimalMarker(int32_t N) {
  const std::string digits = std::to_string(N);
  WideString text(digits.begin(), digits.end());
  return text + u". ";
}

}  // namespace

// The run that follows Item among its parent's children: the next node in document order
// when that is a run. Text is never handed across a block's end.
TTextItem* NextRunOf(const TTextItem& Item, int Index) {
  TNode* parent = Item.Parent();
  if (!parent) return nullptr;
  if (parent->Child(Index) != &Item) Index = parent->Children().IndexOf(&Item);
  return NodeAs<TTextItem>(parent->Child(Index + 1));
}

namespace {

// The index of Node among Parent's children, comparing addresses only: Node may be gone.
// The search widens both ways from Hint, since an edit mostly comes near the one before.
int ChildIndexByAddress(const TNode& Parent, const TNode* Node, int Hint) {
  const int count = Parent.ChildCount();
  if (!Node || count == 0) return -1;
  Hint = std::clamp(Hint, 0, count - 1);
  for (int d = 0; Hint - d >= 0 || Hint + d < count; ++d) {
    if (Hint + d < count && Parent.Child(Hint + d) == Node) return Hint + d;
    if (d > 0 && Hint - d >= 0 && Parent.Child(Hint - d) == Node) return Hint - d;
  }
  return -1;
}

}  // namespace

bool HasVisibleText(std::u16string_view S) {
  return std::any_of(S.begin(), S.end(), [](WideChar C) { return C > u' '; });
}

bool HasVisibleText(const TTextReader& S, size_t From) {
  const auto [a, b] = S.Pieces(From, S.size());
  return HasVisibleText(a) || HasVisibleText(b);
}

TDefaultRenderer::TDefaultRenderer() : DefaultParagraph_(std::make_unique<TParagraph>()) {}

TDefaultRenderer::~TDefaultRenderer() = default;

int32_t TDefaultRenderer::ScaleXValue(int32_t V) const { return ScaleBy(V, ScaleX); }

int32_t TDefaultRenderer::UnscaleX(int32_t V) const {
  if (ScaleX == 1.0) return V;
  if (ScaleX == 0.0 || !std::isfinite(ScaleX)) return V;
  return RoundToInt(static_cast<double>(V) / ScaleX);
}

int32_t TDefaultRenderer::ScaleYValue(int32_t V) const { return ScaleBy(V, ScaleY); }

int32_t TDefaultRenderer::IndentLeft(const TParagraph& P) const {
  return std::max(ScaleXValue(P.MarginLeft), -Sheet_->ScaledLeftMargin);
}

int32_t TDefaultRenderer::IndentWithMarker(const TParagraph& P) const {
  if (ScaleXValue(P.MarginLeft) >= -Sheet_->ScaledLeftMargin) return ScaleXValue(int32_t{P.MarginLeft} + P.MarkerWidth);
  return Clamp32(int64_t{ScaleXValue(P.MarkerWidth)} - Sheet_->ScaledLeftMargin);
}

TParagraph& TDefaultRenderer::CurrentParagraph() { return Paragraph ? *Paragraph : *DefaultParagraph_; }

// ---- measuring

int32_t TDefaultRenderer::ItemTextWidth(const TTextItem& Item, std::u16string_view Text, int32_t Start,
                                        int32_t Count) {
  if (!Item.Font) return 0;
  if (Printing && PrintMeasure) {
    if (Text.empty() || Count < 0) return 0;
    const int64_t length = static_cast<int64_t>(Text.size());
    const int64_t first = std::max<int64_t>(Start, 1);
    const int64_t last = Count == 0 ? length : std::min<int64_t>(length, int64_t{Start} + Count - 1);
    if (last < first) return 0;
    const TFont* font = Item.Font->GetPaintFont();
    return font ? PrintMeasure->WideTextWidth(
                      *font, Text.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1)))
                : 0;
  }
  return Item.Font->TextWidth(Text, Start, Count);
}

int32_t TPrintMeasure::WideTextWidth(const TFont& Font, std::u16string_view Text) {
  AnsiString bytes(Text.size(), '\0');
  NarrowWideBuffer(Text.data(), Text.size(), bytes.data());
  return TextWidth(Font, bytes);
}

namespace {

// Screen metric scaled to the printer font, as the printer canvas would report it.
int32_t PrinterMetric(TPrintMeasure* Measure, const TZirkCachedFont& Entry, int32_t Value) {
  if (!Measure || Entry.Height() == 0) return Value;
  const int32_t printerHeight = std::abs(Measure->FontHeight(Entry.Font));
  return RoundToInt(static_cast<double>(Value) * printerHeight / std::abs(Entry.Height()));
}

}  // namespace

int32_t TDefaultRenderer::ItemAscent(const TTextItem& Item) {
  const TZirkCachedFont* entry = Item.Font ? Item.Font->CachedFont : nullptr;
  if (!entry) return 0;
  return Printing ? PrinterMetric(PrintMeasure, *entry, entry->Ascent()) : entry->Ascent();
}

int32_t TDefaultRenderer::ItemDescent(const TTextItem& Item) {
  const TZirkCachedFont* entry = Item.Font ? Item.Font->CachedFont : nullptr;
  if (!entry) return 0;
  return Printing ? PrinterMetric(PrintMeasure, *entry, entry->Descent()) : entry->Descent();
}

int32_t TDefaultRenderer::ItemLineHeight(const TTextItem& Item) {
  const TZirkCachedFont* entry = Item.Font ? Item.Font->CachedFont : nullptr;
  if (!entry) return 0;
  return Printing ? PrinterMetric(PrintMeasure, *entry, entry->LineHeight()) : entry->LineHeight();
}

TDefaultRenderer::TCharWidths::TCharWidths(TDefaultRenderer& R, const TTextItem& Item)
    : R_(R), Item_(Item), Entry_(Item.Font ? Item.Font->CachedFont : nullptr) {}

int32_t TDefaultRenderer::TCharWidths::Lookup(WideChar Unit) {
  // Page_ stays unset without an entry and while printing: every unit comes here.
  if (!Entry_) return 0;
  if (R_.Printing && R_.PrintMeasure) return R_.ItemTextWidth(Item_, WideString(1, Unit), 1, 1);
  if ((Unit >> 8) != Page_) {
    Page_ = Unit >> 8;
    Widths_ = &Entry_->Pages[static_cast<size_t>(Entry_->FindPage(static_cast<uint8_t>(Page_)))];
  }
  return Entry_->PageWidth(*Widths_, Unit);
}

int32_t TDefaultRenderer::TCharWidths::Surrogate(WideChar Unit, WideChar Before, WideChar After) {
  if (!Entry_) return 0;
  const WideChar pair[3] = {Before, Unit, After};
  const std::u16string_view around(pair, 3);
  if (R_.Printing && R_.PrintMeasure) {
    if (SplitsPair(around, 2)) return R_.ItemTextWidth(Item_, around.substr(1, 2), 1, 0);
    return SplitsPair(around, 1) ? 0 : R_.ItemTextWidth(Item_, around.substr(1, 1), 1, 0);
  }
  // A lone surrogate may measure a new page, which moves the pages.
  Page_ = -1;
  return Entry_->UnitWidthAt(around, 1);
}

int32_t TDefaultRenderer::TCharWidths::Cluster(std::u16string_view Units) {
  if (R_.Printing && R_.PrintMeasure) return R_.ItemTextWidth(Item_, Units, 1, 0);
  // Measuring may add a page, which moves the pages.
  Page_ = -1;
  return Entry_->ClusterWidth(Units);
}

int32_t TDefaultRenderer::TCharWidths::Stretch(std::u16string_view Units, bool AtStart, bool AtEnd) {
  if (AtStart || AtEnd) {
    if (!Context_) Context_ = JoinContextOf(Item_);
    TTextAround around = Context_->Around();
    if (!AtStart) around.Before = {};
    if (!AtEnd) around.After = {};
    if (!around.Empty()) {
      if (R_.Printing && R_.PrintMeasure) {
        const TFont* font = Item_.Font->GetPaintFont();
        return font ? R_.PrintMeasure->WideTextWidthBetween(*font, Units, around) : 0;
      }
      Page_ = -1;  // measuring may add a page, which moves the pages
      return Entry_->JoinedWidth(Units, around);
    }
  }
  return Cluster(Units);
}

int64_t TDefaultRenderer::TCharWidths::Sum(const TTextReader& Text, size_t From, size_t To) {
  int64_t sum = 0;
  const auto [a, b] = Text.Pieces(From, To);
  size_t at = std::min(From, Text.size());
  for (const std::u16string_view piece : {a, b}) {
    // A piece of plain text, the unit after it included, is summed unit by unit.
    const size_t after = at + piece.size();
    if (std::all_of(piece.begin(), piece.end(), [](char16_t C) { return C < 0x300; }) &&
        (after >= Text.size() || Text[after] < 0x300) && (at == 0 || Text[at - 1] < 0x300)) {
      for (const char16_t c : piece) sum += (*this)(c);
    } else {
      for (size_t k = at; k < after; ++k) sum += At(Text, k);
    }
    at = after;
  }
  return sum;
}

// ---- the pass

void TDefaultRenderer::FormatDocument() {
  Format(Target);
}

void TDefaultRenderer::Format(const TLayoutTarget& T) {
  if (!T.Root || !T.PageFormat || !T.PageCount) return;
  // Another tree takes the marks: what was left for later is placed first.
  if (Left_.Block && T.Root != Left_.Target.Root) PlaceAll();
  ++Layouts;
  T_ = T;
  Sheet_ = T.PageFormat;
  Stats = {};
  RunPass();
  Stats.Passes = 1;
  if (Sheet_->WebLayout != 1) {
    Sheet_->WebFit = {};
    return;
  }
  FitWebPage();
}

// The page follows the window unless a line is wider; a second pass lays the document
// out at the width chosen, and its result is kept whatever its widest line. As that
// line may differ from the width chosen (a run's blank at the end of a line the wider
// page let grow, table columns), a pass that finds the same widest line at the same
// page and window widths as the last one keeps the page: the width is chosen again only
// when the widest line changes, not at every pass. While blocks are left unplaced the
// widest line is that of the blocks placed; the page is fitted again once all are.
void TDefaultRenderer::FitWebPage() {
  TSheetInfo& sheet = *Sheet_;
  const bool wider = ViewWidth < 0 || WidestLine > ViewWidth;
  const TSheetInfo::TWebFit fit = sheet.WebFit;
  const bool settled = fit.Page == sheet.PageWidth && fit.View == ViewWidth && fit.Widest == WidestLine;
  const int32_t width = settled ? sheet.PageWidth : wider ? Clamp32(WidestLine) : ViewWidth;
  const bool again = sheet.PageWidth != width;
  const auto measured = [&] {
    sheet.WebFit = {sheet.PageWidth, ViewWidth, WidestLine};
    if (!wider) WidestLine = 0;
  };
  if (!again) {
    measured();
    sheet.SetZoom(1.0);
    return;
  }
  sheet.PageWidth = width;
  sheet.SetZoom(1.0);
  FirstDirty = LastDirty = nullptr;
  RunPass();
  Stats.Passes = 2;
  measured();
}

void TDefaultRenderer::FormatFirstView(int64_t Limit) {
  if (!Target.PageFormat) return;
  FirstViewLimit_ = Limit;
  const auto restore = ScopeExit([this] { FirstViewLimit_ = std::numeric_limits<int64_t>::max(); });
  FirstDirty = LastDirty = nullptr;
  Format(Target);
}

void TDefaultRenderer::PlaceTo(int64_t Limit) {
  if (!Left_.Block) return;
  // Blocks left unplaced all start below where the first of them starts.
  if (Left_.Unplaced && Left_.Y > Limit) return;
  const TLayoutTarget target = T_;
  TSheetInfo* const sheet = Sheet_;
  const TPassStats stats = Stats;
  TNode* const first = FirstDirty;
  TNode* const last = LastDirty;
  const auto restore = ScopeExit([&] {
    T_ = target;
    Sheet_ = sheet;
    Stats = stats;
    FirstDirty = first;
    LastDirty = last;
  });
  T_ = Left_.Target;
  Sheet_ = T_.PageFormat;
  const bool unplaced = Left_.Unplaced;
  RunPass(&Limit);
  // The last blocks a load left are placed: the page takes the width of the widest line.
  if (unplaced && !Left_.Block && Sheet_->WebLayout == 1) {
    FirstDirty = LastDirty = nullptr;
    FitWebPage();
  }
}

std::array<double, 10> TDefaultRenderer::SetupOf(const TSheetInfo& Sheet) const {
  return {ScaleX, ScaleY, double(Printing), double(Sheet.WebLayout),
          double(Sheet.ScaledPageWidth), double(Sheet.ScaledPageHeight),
          double(Sheet.ScaledLeftMargin), double(Sheet.ScaledRightMargin),
          double(Sheet.ScaledTopMargin), double(Sheet.ScaledBottomMargin)};
}

void TDefaultRenderer::Discard() {
  Left_ = {};
  WidestChunks_.clear();
  decltype(Marks_)().swap(Marks_);
  NumberPool_.clear();
  HeightPool_.clear();
  RunPool_.clear();
  PoolLive_ = 0;
}

bool TDefaultRenderer::NeedsPass() const {
  const TNode* root = Target.Root;
  const TSheetInfo* sheet = Target.PageFormat;
  if (!root || !sheet || !Target.PageCount) return false;
  if (FirstDirty || LastDirty || (Left_.Block && Left_.Target.Root != root)) return true;
  const int count = root->ChildCount();
  if (Marks_.size() != static_cast<size_t>(count) || (count > 0 && Marks_[0].Block != root->Child(0))) return true;
  if (SetupOf(*sheet) != LastSetup_) return true;
  return sheet->WebLayout == 1 && sheet->WebFit.View != ViewWidth;
}

namespace {

// A numbered paragraph: a run of them is renumbered as a whole.
bool IsNumbered(const TNode& Root, int I) {
  const auto* p = NodeAs<TParagraph>(Root.Child(I));
  return p && p->ListStyle == lsNumbered;
}

// Block I was laid out before and its place is plausible: blocks new since the last pass
// have no place yet.
bool LooksPlaced(const TNode& Root, int I) {
  const auto* b = NodeAs<TContainer>(Root.Child(I));
  if (!b || b->PageNo < 1) return false;
  const auto* before = I > 0 ? NodeAs<TContainer>(Root.Child(I - 1)) : nullptr;
  return !before || (before->PageNo >= 1 && before->StartLine <= b->StartLine && before->StartY <= b->StartY);
}

}  // namespace

// Decides where the pass starts, restores there what the blocks before left, then takes
// the blocks in turn until one of the ways a pass ends.
void TDefaultRenderer::RunPass(const int64_t* PlaceLimit) {
  TPassStart p = DecidePassStart(NoteSetup(), PlaceLimit);
  ResetPassState();
  // What was left for later is laid out with the rest when the pass cannot resume before it.
  if (p.Kind == TPassKind::Whole) Left_ = {};
  AdoptMarks(p);
  RestoreBefore(p);
  for (int i = p.Start, count = T_.Root->ChildCount(); i < count; ++i)
    if (PassBlock(i, p)) return;
  RunToEnd();
}

// A pass may resume only over the results of a pass made with the same page, zoom and
// measuring: whether this one is, noting its setup for the next.
bool TDefaultRenderer::NoteSetup() {
  const std::array<double, 10> setup = SetupOf(*Sheet_);
  const bool same = setup == LastSetup_;
  LastSetup_ = setup;
  return same;
}

// The dirty blocks are found by address: one that is no longer a child is never read. After
// a pass that left blocks for later, a pass resumes before the first of them (and may leave
// them again, or move them), and PlaceTo resumes at it; any other pass lays out everything.
TDefaultRenderer::TPassStart TDefaultRenderer::DecidePassStart(bool SameSetup, const int64_t* PlaceLimit) const {
  const TNode& root = *T_.Root;
  const int count = root.ChildCount();
  TPassStart p;
  p.PagesBefore = *T_.PageCount;
  int first = FirstDirty && SameSetup ? ChildIndexByAddress(root, FirstDirty, IndexHint_) : -1;
  if (first >= 0) IndexHint_ = first;
  if (first >= 0) {
    p.Kind = TPassKind::Dirty;
    p.DirtyEnd = first;
    if (LastDirty) {
      const int last = ChildIndexByAddress(root, LastDirty, first);
      p.DirtyEnd = last >= first ? last : count;
    }
    if (IsNumbered(root, first)) {
      // A numbered run is renumbered as a whole, from the block before it to the block
      // after it (or to the end).
      int begin = first;
      while (begin > 0 && IsNumbered(root, begin - 1)) --begin;
      int end = first;
      while (end + 1 < count && IsNumbered(root, end + 1)) ++end;
      p.DirtyEnd = std::max(p.DirtyEnd, end + 1 < count ? end + 1 : count);
      first = begin - 1;
    }
    if (first >= 0) {
      p.Start = first;
      while (p.Start > 0 && !LooksPlaced(root, p.Start)) --p.Start;
      if (!LooksPlaced(root, p.Start)) p.Start = 0;
    }
  }
  if (!Left_.Block) return p;
  const int at = Left_.Target.Root == &root ? ChildIndexByAddress(root, Left_.Block, LeftHint_) : -1;
  if (at >= 0) LeftHint_ = at;
  if (PlaceLimit && at > 0 && SameSetup && Marks_.size() == static_cast<size_t>(count))
    return {TPassKind::Place, at, at - 1, at, p.PagesBefore, *PlaceLimit};
  if (!PlaceLimit && p.Kind == TPassKind::Dirty && at > 0 && p.Start < at && first < at) {
    p.LeftAt = at;
    return p;
  }
  return {TPassKind::Whole, 0, -1, -1, p.PagesBefore};
}

// Every working field as at the top of the document.
void TDefaultRenderer::ResetPassState() {
  const TSheetInfo& sheet = *Sheet_;
  X = sheet.ScaledLeftMargin;
  Y = Clamp32(int64_t{sheet.ScaledTopMargin} + 1);
  LineNumber = 0;
  CurLineHeight = MaxAscent = MaxDescent = 0;
  LineWidth = WidestLine = 0;
  *T_.PageCount = 1;
  Paragraph = nullptr;
  TextItem = nullptr;
  LineParent_ = nullptr;
  LineStart_ = {};
  LineHasContent_ = false;
  FirstLineOfParagraph_ = false;
  SkipItem_ = nullptr;
  DisplayOrder_.Forget();
  OldMark_ = nullptr;
  NewMark_ = nullptr;
  Numbering = TIntStack();
  LastIndent = 0;
}

// The marks of the last pass: unchanged before the dirty range, moved by the number of
// blocks added or removed after it, in place. Every mark is checked against its block.
// A whole pass reads none and writes every one.
void TDefaultRenderer::AdoptMarks(const TPassStart& P) {
  const size_t count = static_cast<size_t>(T_.Root->ChildCount());
  if (P.Kind == TPassKind::Whole) {
    decltype(Marks_) fresh(count);
    Marks_.swap(fresh);
    WidestChunks_.clear();
    NumberPool_.clear();
    HeightPool_.clear();
    RunPool_.clear();
    PoolLive_ = 0;
    Fonts_.clear();
    FontNumbers_.clear();
    return;
  }
  if (Marks_.size() != count) {
    ForgetWidest(static_cast<size_t>(P.Start));
    WidestChunks_.resize((count + WidestChunk - 1) / WidestChunk, kWidestUnknown);
    const auto at = Marks_.begin() + std::min<std::ptrdiff_t>(P.Start, std::ssize(Marks_));
    if (Marks_.size() < count)
      Marks_.insert(at, count - Marks_.size(), TBlockMark());
    else
      Marks_.erase(at, at + static_cast<std::ptrdiff_t>(Marks_.size() - count));
  }
  TrimPools();
}

// A pass that resumes takes up the state the blocks before its start left: the widest line
// (web layout chooses the page width from the whole document's), the list numbering, and
// where its first block starts. In web layout a pass whose widest line before its start is
// not known starts from the top instead.
void TDefaultRenderer::RestoreBefore(TPassStart& P) {
  if (!P.Resumed()) return;
  TNode& root = *T_.Root;
  if (Sheet_->WebLayout == 1) {
    const int64_t widest = WidestOfMarks(0, P.Start);
    if (widest < 0) {
      P.Start = 0;
      return;
    }
    WidestLine = widest;
  }
  // The numbering as the block before left it; replayed when it was not kept.
  const TBlockMark& prior = Marks_[static_cast<size_t>(P.Start) - 1];
  if (prior.Block == root.Child(P.Start - 1)) {
    Numbering.Assign(NumbersOf(prior.NumberStack));
    LastIndent = prior.IndentAfter;
  } else {
    for (int i = 0; i < P.Start; ++i)
      if (TNode* block = root.Child(i)) ReplayNumbering(*block);
  }
  if (P.Kind == TPassKind::Place) {
    Y = Left_.Y;
    LineNumber = Left_.Line;
    *T_.PageCount = Left_.Pages;
    return;
  }
  const auto& block = static_cast<const TContainer&>(*root.Child(P.Start));
  Y = block.StartY;
  LineNumber = block.StartLine;
  *T_.PageCount = std::max(block.PageNo, 1);
}

// Block I: left unplaced, the pass ended at it, moved, or laid out and the pass perhaps
// ended after it. True when the pass ended.
bool TDefaultRenderer::PassBlock(int I, const TPassStart& P) {
  TNode& root = *T_.Root;
  TNode* child = root.Child(I);
  if (TNode* ahead = root.Child(I + 2)) __builtin_prefetch(ahead);
  TBlockMark& mark = Marks_[static_cast<size_t>(I)];
  const bool kept = mark.Block == child;
  // The blocks after the dirty range are as the last pass left them.
  TBlockMark* before = kept && P.Kind != TPassKind::Whole && I > P.DirtyEnd ? &mark : nullptr;
  auto* block = NodeAs<TContainer>(child);
  if (!block) {
    LayOutBlock(I, *child, before, 0);
    return false;
  }
  if (LineParent_ == &root) NewLine();
  const uint64_t numberingBefore = NumberingState();
  if (!kept && I > 0 && MayLeaveUnplaced(I, P)) {
    LeaveUnplaced(I);
    return true;
  }
  if (before && before->NumberingBefore == numberingBefore) {
    // Unchanged and numbered from the same state: where it starts decides the rest.
    if (block->StartY == Y && block->StartLine == LineNumber && block->PageNo == *T_.PageCount &&
        EndAsBefore(I, before, P))
      return true;
    if (MayLeaveToShift(I, *block, P) && LeaveToShift(I, *before, P)) return true;
    if (TryMove(*block, *before)) return false;
  }
  return LayOutBlock(I, *child, before, numberingBefore) && EndAsBefore(I, nullptr, P);
}

// A block never laid out may stay so: FormatFirstView's pass leaves those below its limit;
// later, a pass that reaches what a load left leaves it again while a key may leave things
// for later, and PlaceTo when it starts below its limit.
bool TDefaultRenderer::MayLeaveUnplaced(int I, const TPassStart& P) const {
  switch (P.Kind) {
    case TPassKind::Whole: return Y > FirstViewLimit_;
    case TPassKind::Dirty: return Left_.Unplaced && I >= P.LeftAt && ShiftLater_;
    case TPassKind::Place: return Left_.Unplaced && I >= P.LeftAt && Y > P.PlaceLimit;
  }
  return false;
}

// An unchanged block that only shifts: a key leaves it and the rest for later, never before
// what an earlier pass left; PlaceTo places every block that lies above its limit, where it
// should or where it lay, and leaves the rest again.
bool TDefaultRenderer::MayLeaveToShift(int I, const TContainer& Block, const TPassStart& P) const {
  switch (P.Kind) {
    case TPassKind::Whole: return false;
    case TPassKind::Dirty: return ShiftLater_ && I >= P.LeftAt;
    case TPassKind::Place: return Y > P.PlaceLimit && Block.StartY > P.PlaceLimit;
  }
  return false;
}

// Lays block I out afresh; its runs keep their wrapping where Before, the mark of its last
// layout, shows their inputs unchanged. True when it starts where it started and leaves the
// list numbering as it left it: the blocks after it then lay out as before.
bool TDefaultRenderer::LayOutBlock(int I, TNode& Child, const TBlockMark* Before, uint64_t NumberingBefore) {
  TNode& root = *T_.Root;
  int32_t& pages = *T_.PageCount;
  TBlockMark& mark = Marks_[static_cast<size_t>(I)];
  TBlockMark previous;
  if (Before) previous = *Before;
  // The mark names its block once it is complete.
  mark = TBlockMark();
  ForgetWidest(static_cast<size_t>(I), static_cast<size_t>(I) + 1);
  mark.Runs.At = static_cast<uint32_t>(RunPool_.size());
  OldMark_ = Before ? &previous : nullptr;
  OldRun_ = 0;
  NewMark_ = &mark;
  auto* block = NodeAs<TContainer>(&Child);
  if (!block) {
    // Loose content of the document shares lines with its neighbours only.
    LineParent_ = &root;
    ItemIndex = I;
    LayoutItem(Child, 0);
    mark.Block = &Child;
    mark.Widest = -1;  // its line ends with a later block
    mark.NumberStack = KeepNumbering();
    mark.IndentAfter = LastIndent;
    return false;
  }
  mark.NumberingBefore = NumberingBefore;
  auto* paragraph = NodeAs<TParagraph>(block);
  const int32_t rememberedLine = paragraph ? paragraph->StartLine : 0;
  const int32_t rememberedY = paragraph ? paragraph->StartY : 0;
  const int32_t startY = Y;
  const int32_t startLine = LineNumber;
  const int32_t startPages = pages;
  const int64_t widestBefore = WidestLine;
  WidestLine = 0;
  Reach_ = std::numeric_limits<int64_t>::min();
  block->StartY = Y;
  block->StartLine = LineNumber;
  block->PageNo = pages;
  // A paragraph of inline items keeps its line heights, so that it can be placed again
  // without a layout when it meets other page ends.
  mark.Inline = paragraph != nullptr;
  for (int k = 0; mark.Inline && k < paragraph->ChildCount(); ++k)
    if (NodeAs<TContainer>(paragraph->Child(k))) mark.Inline = false;
  mark.LineHeights.At = static_cast<uint32_t>(HeightPool_.size());
  LineLog_ = mark.Inline ? &mark.LineHeights : nullptr;
  FormatBlock(*block);
  LineLog_ = nullptr;
  ++Stats.BlocksLaidOut;
  mark.Block = &Child;
  mark.Moveable = pages == startPages;
  mark.EndY = Clamp32(int64_t{Y} - startY);
  mark.EndLine = Clamp32(int64_t{LineNumber} - startLine);
  mark.Reach = Reach_ == std::numeric_limits<int64_t>::min() ? Reach_ : Reach_ - startY;
  mark.Widest = WidestLine;
  WidestLine = std::max(widestBefore, WidestLine);
  mark.NumberStack = KeepNumbering();
  mark.IndentAfter = LastIndent;
  mark.LastParagraph = Paragraph;
  mark.LastLineParent = LineParent_;
  mark.LastTextItem = TextItem;
  mark.LastItemIndex = ItemIndex;
  return OldMark_ && paragraph && rememberedLine > 0 && paragraph->StartLine == rememberedLine &&
         paragraph->StartY == rememberedY &&
         std::ranges::equal(NumbersOf(OldMark_->NumberStack), NumbersOf(mark.NumberStack)) &&
         OldMark_->IndentAfter == mark.IndentAfter;
}

// The widest line of blocks From .. To - 1 from their marks; -1 when one of them has no
// mark or its widest line is not known. Whole chunks are read from their summaries.
int64_t TDefaultRenderer::WidestOfMarks(int From, int To) {
  const TNode& root = *T_.Root;
  const auto markAt = [&](size_t I) -> const TBlockMark* {
    ++Stats.WidestReads;
    const TBlockMark& mark = Marks_[I];
    return mark.Block == root.Child(static_cast<int>(I)) ? &mark : nullptr;
  };
  const auto widestOf = [&](size_t A, size_t B) -> int64_t {
    int64_t widest = 0;
    for (size_t i = A; i < B; ++i) {
      const TBlockMark* mark = markAt(i);
      if (!mark || mark->Widest < 0) return -1;
      widest = std::max(widest, mark->Widest);
    }
    return widest;
  };
  const size_t to = std::min(static_cast<size_t>(std::max(To, 0)), Marks_.size());
  size_t i = static_cast<size_t>(std::max(From, 0));
  if (i >= to) return 0;
  WidestChunks_.resize((Marks_.size() + WidestChunk - 1) / WidestChunk, kWidestUnknown);
  int64_t widest = 0;
  while (i < to) {
    const size_t chunk = i / WidestChunk, begin = chunk * WidestChunk, end = std::min(begin + WidestChunk, Marks_.size());
    int64_t w;
    if (i == begin && end <= to) {
      int64_t& sum = WidestChunks_[chunk];
      if (sum == kWidestUnknown) sum = widestOf(begin, end);
      // A block taken out of the tree unnoticed shifts the marks: the ends of a chunk tell.
      w = sum >= 0 && markAt(begin) && markAt(end - 1) ? sum : -1;
    } else {
      w = widestOf(i, std::min(end, to));
    }
    if (w < 0) return -1;
    widest = std::max(widest, w);
    i = std::min(end, to);
  }
  return widest;
}

void TDefaultRenderer::ForgetWidest(size_t From, size_t To) {
  const size_t end = To == SIZE_MAX ? WidestChunks_.size() : std::min(WidestChunks_.size(), (To + WidestChunk - 1) / WidestChunk);
  for (size_t c = From / WidestChunk; c < end; ++c) WidestChunks_[c] = kWidestUnknown;
}

// In web layout the page follows the widest line of the whole document: a pass that ends
// at block I takes the widest lines of the blocks after it (and Skipped's, block I's mark
// when I is not laid out) from their marks. False when one of them is not known: the pass
// may not end there.
bool TDefaultRenderer::TakeWidestOfRest(int I, const TBlockMark* Skipped, const TPassStart& P) {
  if (Sheet_->WebLayout != 1) return true;
  // Blocks a load left unplaced count once they are placed.
  const int known = P.LeftAt >= 0 && Left_.Unplaced ? std::max(P.LeftAt, I + 1) : T_.Root->ChildCount();
  int64_t rest = WidestOfMarks(I + 1, known);
  if (Skipped) rest = Skipped->Widest < 0 || rest < 0 ? -1 : std::max(rest, Skipped->Widest);
  if (rest < 0) return false;
  WidestLine = std::max(WidestLine, rest);
  return true;
}

// The page count of the layout the rest lies in: the last pass's, or while blocks are left
// where they lay, that of the layout they lie in.
int32_t TDefaultRenderer::TailPages(const TPassStart& P) const {
  return P.LeftAt >= 0 ? Left_.TailPages : P.PagesBefore;
}

// The rest lies where it lay, which is where it belongs: the pass ends after block I or,
// when Skipped (its mark) is given, at it. False when web layout cannot end there.
bool TDefaultRenderer::EndAsBefore(int I, const TBlockMark* Skipped, const TPassStart& P) {
  if (!TakeWidestOfRest(I, Skipped, P)) return false;
  int32_t& pages = *T_.PageCount;
  if (P.LeftAt >= 0 && I >= P.LeftAt && !Left_.Unplaced) {
    // A block left where it lay starts where it started: it and the blocks after it lie
    // where their last layout put them. A block before the first one left proves nothing
    // of them: it was placed since, and they were not.
    pages = std::max(TailPages(P), pages);
    Left_ = {};
  } else {
    pages = std::max(P.PagesBefore, pages);
  }
  Stats.EarlyStop = true;
  EndPass();
  return true;
}

// Only a shift follows: block I and the rest are left where they lay, to be placed later.
// False when web layout cannot leave them.
bool TDefaultRenderer::LeaveToShift(int I, const TBlockMark& Before, const TPassStart& P) {
  if (!TakeWidestOfRest(I, &Before, P)) return false;
  int32_t& pages = *T_.PageCount;
  Left_ = {T_.Root->Child(I), T_, Y, LineNumber, pages, TailPages(P)};
  pages = std::max(P.PagesBefore, pages);
  Stats.Deferred = true;
  Stats.EarlyStop = true;
  EndPass();
  return true;
}

// Blocks from I on are left unplaced (none was laid out yet). The height and the page
// count of the whole are estimated from the share of the blocks placed.
void TDefaultRenderer::LeaveUnplaced(int I) {
  TSheetInfo& sheet = *Sheet_;
  int32_t& pages = *T_.PageCount;
  const int64_t height = int64_t{Y} * T_.Root->ChildCount() / I;
  const int64_t pageHeight = sheet.ScaledPageHeight;
  // A web page breaks into no pages: its count stays what the placed part made it.
  const int64_t estimate = pageHeight > 0 && sheet.WebLayout == 0 ? (height + pageHeight - 1) / pageHeight : pages;
  Left_ = {T_.Root->Child(I), T_, Y, LineNumber, pages,
           static_cast<int32_t>(std::clamp<int64_t>(estimate, pages, INT32_MAX)), true};
  pages = Left_.TailPages;
  sheet.ContentHeight = Clamp32(std::max(height, int64_t{pages} * sheet.ScaledPageHeight));
  Stats.Deferred = true;
  EndPass();
}

// The pass reached the last block: nothing is left, and the content height is known.
void TDefaultRenderer::RunToEnd() {
  if (LineParent_ == T_.Root) NewLine();
  Left_ = {};
  Sheet_->ContentHeight = Clamp32(std::max<int64_t>(Y, int64_t{*T_.PageCount} * Sheet_->ScaledPageHeight));
  EndPass();
}

// However a pass ends: no mark is open, the dirty range is done, and the list level the
// pass opened is closed.
void TDefaultRenderer::EndPass() {
  OldMark_ = nullptr;
  NewMark_ = nullptr;
  Numbering.Pop();
  FirstDirty = LastDirty = nullptr;
}

uint64_t TDefaultRenderer::NumberingState() const {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](int64_t V) { h = (h ^ static_cast<uint64_t>(V)) * 1099511628211ull; };
  mix(LastIndent);
  const std::vector<int32_t>& items = Numbering.Items();
  mix(static_cast<int64_t>(items.size()));
  for (auto it = items.rbegin(); it != items.rend(); ++it) mix(*it);
  return h;
}

std::span<const int32_t> TDefaultRenderer::NumbersOf(TPoolRange R) const {
  return {NumberPool_.data() + R.At, R.Count};
}

TDefaultRenderer::TPoolRange TDefaultRenderer::KeepNumbering() {
  const std::vector<int32_t>& items = Numbering.Items();
  const TPoolRange r{static_cast<uint32_t>(NumberPool_.size()), static_cast<uint32_t>(items.size())};
  NumberPool_.insert(NumberPool_.end(), items.begin(), items.end());
  return r;
}

namespace {

// The number of Font among Fonts; Fonts.size() when it has none. A document has few fonts.
uint32_t FontNumber(const std::vector<const void*>& Fonts, const std::unordered_map<const void*, uint32_t>& Numbers,
                    const void* Font) {
  if (Fonts.size() <= 8) return static_cast<uint32_t>(std::find(Fonts.begin(), Fonts.end(), Font) - Fonts.begin());
  const auto it = Numbers.find(Font);
  return it == Numbers.end() ? static_cast<uint32_t>(Fonts.size()) : it->second;
}

}  // namespace

TDefaultRenderer::TRunMemo TDefaultRenderer::KeepMemo(const TWrapMemo& M) {
  uint32_t font = FontNumber(Fonts_, FontNumbers_, M.Font);
  if (font == Fonts_.size()) {
    Fonts_.push_back(M.Font);
    FontNumbers_.emplace(M.Font, font);
  }
  TRunMemo kept;
  const auto small = [](int32_t V) { return V >= INT16_MIN && V <= INT16_MAX; };
  if (!small(M.XStart) || !small(M.FixedNoX) || !small(M.LookAhead) || font >= (1u << (16 - MemoFlagBits)))
    return kept;
  kept.Item = M.Item;
  kept.XStart = static_cast<int16_t>(M.XStart);
  kept.FixedNoX = static_cast<int16_t>(M.FixedNoX);
  kept.LookAhead = static_cast<int16_t>(M.LookAhead);
  kept.Length = M.Length;
  kept.Lines = M.Lines;
  kept.FontAndFlags = static_cast<uint16_t>(font << MemoFlagBits | (M.WordWrap ? MemoWordWrap : 0) |
                                            (M.CanDefer ? MemoCanDefer : 0) | (M.Dropped ? MemoDropped : 0));
  return kept;
}

bool TDefaultRenderer::SameInputs(const TRunMemo& Kept, const TWrapMemo& M) const {
  const uint32_t flags = (M.WordWrap ? MemoWordWrap : 0) | (M.CanDefer ? MemoCanDefer : 0);
  const uint32_t font = Kept.FontAndFlags >> MemoFlagBits;
  return Kept.XStart == M.XStart && Kept.FixedNoX == M.FixedNoX && Kept.LookAhead == M.LookAhead &&
         Kept.Length == M.Length && (Kept.FontAndFlags & (MemoWordWrap | MemoCanDefer)) == flags &&
         font < Fonts_.size() && Fonts_[font] == M.Font;
}

void TDefaultRenderer::TrimPools() {
  const size_t total = NumberPool_.size() + HeightPool_.size() + RunPool_.size();
  if (total <= 2 * PoolLive_ + 4096) return;
  size_t numbers = 0, live = 0;
  for (const TBlockMark& mark : Marks_) {
    numbers += mark.NumberStack.Count;
    live += mark.NumberStack.Count + mark.LineHeights.Count + mark.Runs.Count;
  }
  PoolLive_ = live;
  if (total <= 2 * PoolLive_ + 4096) return;
  const auto gather = [this](auto& Pool, TPoolRange TBlockMark::*Range, auto&& Reserve) {
    std::remove_reference_t<decltype(Pool)> kept;
    Reserve(kept);
    for (TBlockMark& mark : Marks_) {
      TPoolRange& r = mark.*Range;
      const size_t from = r.At;
      r.At = static_cast<uint32_t>(kept.size());
      for (size_t k = from; k < from + r.Count; ++k) kept.push_back(Pool[k]);
    }
    Pool.swap(kept);
  };
  gather(NumberPool_, &TBlockMark::NumberStack, [numbers](std::vector<int32_t>& Pool) { Pool.reserve(numbers); });
  gather(HeightPool_, &TBlockMark::LineHeights, [](auto&) {});
  gather(RunPool_, &TBlockMark::Runs, [](auto&) {});
}

// An unchanged block that starts elsewhere: when it had no page break inside it and
// meets none where it starts now, every line keeps its place relative to the block's
// start, and the block is moved instead of laid out.
bool TDefaultRenderer::TryMove(TContainer& Block, TBlockMark& Before) {
  const TSheetInfo& sheet = *Sheet_;
  const int32_t pages = *T_.PageCount;
  const bool breaks = sheet.WebLayout == 0 && sheet.ScaledPageHeight > 0 &&
                      Before.Reach != std::numeric_limits<int64_t>::min() &&
                      int64_t{Y} + Before.Reach + sheet.ScaledBottomMargin > int64_t{sheet.ScaledPageHeight} * pages;
  const int64_t dY = int64_t{Y} - Block.StartY;
  const int64_t dLine = int64_t{LineNumber} - Block.StartLine;
  const int64_t endLine = int64_t{LineNumber} + Before.EndLine;
  const auto fits = [](int64_t V) { return V >= INT32_MIN && V <= INT32_MAX; };
  if (!fits(dY) || !fits(dLine) || !fits(endLine)) return false;
  if (Before.Moveable && !breaks) {
    const int64_t endY = int64_t{Y} + Before.EndY;
    if (!fits(endY)) return false;
    MoveBlock(Block, static_cast<int32_t>(dY), static_cast<int32_t>(dLine), pages);
    Block.StartY = Y;
    Block.StartLine = LineNumber;
    Block.PageNo = pages;
    Y = static_cast<int32_t>(endY);
  } else if (!Reflow(Block, Before, static_cast<int32_t>(dLine))) {
    return false;
  }
  LineNumber = static_cast<int32_t>(endLine);
  Numbering.Assign(NumbersOf(Before.NumberStack));
  LastIndent = Before.IndentAfter;
  WidestLine = std::max(WidestLine, Before.Widest);
  Paragraph = Before.LastParagraph;
  LineParent_ = Before.LastLineParent;
  LineStart_ = {};
  TextItem = Before.LastTextItem;
  ItemIndex = Before.LastItemIndex;
  ++Stats.BlocksMoved;
  return true;
}

// The page rule at the end of a line Height high that stands at AtY on page Pages: when
// twice its height would reach the bottom margin, the page ends and the next line starts
// below the next page's top margin.
void TDefaultRenderer::BreakPage(int32_t& AtY, int32_t& Pages, int32_t Height) const {
  const TSheetInfo& sheet = *Sheet_;
  if (sheet.WebLayout != 0 || sheet.ScaledPageHeight <= 0) return;
  const int64_t pageBottom = int64_t{sheet.ScaledPageHeight} * Pages;
  if (int64_t{AtY} + sheet.ScaledBottomMargin + 2 * int64_t{Height} > pageBottom) {
    AtY = Clamp32(pageBottom + sheet.ScaledTopMargin - Height);
    Pages = Clamp32(int64_t{Pages} + 1);
  }
}

// The tops of a paragraph's lines, Heights high, when it starts at StartY on page Page, as
// FormatBlock and EndLine place them. Returns Y after the paragraph; Page becomes the page
// it ends on and Reach the farthest page check.
int32_t TDefaultRenderer::PlaceLines(const TParagraph& P, TPoolRange Heights, int32_t StartY,
                                     int32_t& Page, std::vector<int32_t>& Tops, int64_t& Reach) const {
  int32_t y = Clamp32(int64_t{StartY} + ScaleYValue(P.MarginTop));
  Tops.clear();
  for (size_t k = Heights.At; k < size_t{Heights.At} + Heights.Count; ++k)
    for (int32_t i = 0, count = HeightPool_[k].Count; i < count; ++i) {
      const int32_t h = HeightPool_[k].Height;
      Tops.push_back(y);
      Reach = std::max(Reach, int64_t{y} + 2 * int64_t{h});
      BreakPage(y, Page, h);
      y = Clamp32(int64_t{y} + h);
    }
  return Clamp32(int64_t{y} + ScaleYValue(P.MarginBottom));
}

// An unchanged paragraph of inline items that meets other page ends where it starts now:
// its lines keep their heights and contents, so each line moves by the distance between
// where it stood and where the page rule puts it now.
bool TDefaultRenderer::Reflow(TContainer& Block, TBlockMark& Before, int32_t DLine) {
  auto* p = NodeAs<TParagraph>(&Block);
  const TPoolRange heights = Before.LineHeights;
  int64_t lines = 0;
  for (size_t k = heights.At; k < size_t{heights.At} + heights.Count; ++k) lines += HeightPool_[k].Count;
  const size_t count = static_cast<size_t>(lines);
  if (!p || !Before.Inline || count == 0 || lines != Before.EndLine) return false;
  // Where the lines stood: the same rule from where the block started before, which must
  // end where the block ended.
  int32_t oldPage = Block.PageNo;
  int64_t reach = std::numeric_limits<int64_t>::min();
  const int32_t oldEnd = PlaceLines(*p, heights, Block.StartY, oldPage, OldTops_, reach);
  if (int64_t{oldEnd} != int64_t{Block.StartY} + Before.EndY) return false;
  const int32_t startPage = *T_.PageCount;
  int32_t page = startPage;
  reach = std::numeric_limits<int64_t>::min();
  const int32_t end = PlaceLines(*p, heights, Y, page, NewTops_, reach);

  const int32_t firstLine = Block.StartLine;
  const auto moveBy = [this, count](uint32_t Line) {
    const size_t k = std::min<size_t>(Line, count - 1);
    return int64_t{NewTops_[k]} - OldTops_[k];
  };
  for (int i = 0; i < p->ChildCount(); ++i) {
    TNode* child = p->Child(i);
    if (auto* text = NodeAs<TTextItem>(child)) {
      const uint32_t line = static_cast<uint32_t>(text->LineNo - firstLine);
      MoveRunLines(*text, DLine, [&](size_t K) { return moveBy(line + static_cast<uint32_t>(K)); });
    } else if (auto* image = NodeAs<TImageItem>(child)) {
      MoveImage(*image, DLine, moveBy(static_cast<uint32_t>(image->LineNo - firstLine)));
    }
  }
  p->StartY = Y;
  p->StartLine = LineNumber;
  p->PageNo = startPage;
  Before.Moveable = page == startPage;
  Before.EndY = Clamp32(int64_t{end} - Y);
  Before.Reach = reach - Y;
  Y = end;
  *T_.PageCount = page;
  ++Stats.BlocksReflowed;
  return true;
}

namespace {

// What MoveBlock changes, by class; the classes are looked up once per move.
struct TMoveClasses {
  TNodeClass Text = TTextItem::StaticClass();
  TNodeClass Space = TWhiteSpace::StaticClass();
  TNodeClass Image = TImageItem::StaticClass();
  TNodeClass Cell = TTableCell::StaticClass();
  TNodeClass Row = TTableRow::StaticClass();
  TNodeClass Paragraph = TParagraph::StaticClass();
  TNodeClass Table = TTable::StaticClass();
};

void MoveNode(TNode& Node, const TMoveClasses& K, int32_t DY, int32_t DLine, int32_t Page) {
  const auto move = [DY](int32_t& V) { V = Clamp32(int64_t{V} + DY); };
  const TNodeClass cls = Node.ClassType();
  const auto is = [cls](TNodeClass Class) { return cls == Class || cls->InheritsFrom(Class); };
  if (cls == K.Space) return;
  if (cls == K.Text || is(K.Text)) {
    MoveRunLines(static_cast<TTextItem&>(Node), DLine, [DY](size_t) { return int64_t{DY}; });
    return;
  }
  if (is(K.Image)) {
    MoveImage(static_cast<TImageItem&>(Node), DLine, DY);
    return;
  }
  if (is(K.Cell)) {
    MoveDown(static_cast<TTableCell&>(Node).CellRect, DY);
  } else if (is(K.Row)) {
    move(static_cast<TTableRow&>(Node).StartY);
  } else if (cls == K.Paragraph || is(K.Paragraph) || is(K.Table)) {
    auto& c = static_cast<TContainer&>(Node);
    move(c.StartY);
    c.StartLine = Clamp32(int64_t{c.StartLine} + DLine);
    c.PageNo = Page;
  }
}

}  // namespace

// Moves what the layout placed inside Block by DY pixels and DLine lines, onto page Page.
void TDefaultRenderer::MoveBlock(TContainer& Block, int32_t DY, int32_t DLine, int32_t Page) {
  const TMoveClasses classes;
  // Depth first with an explicit stack of (node, next child), so deep nesting costs no stack.
  std::vector<std::pair<TNode*, int>> stack{{&Block, 0}};
  MoveNode(Block, classes, DY, DLine, Page);
  PrefetchChildren(Block);
  while (!stack.empty()) {
    auto& [node, next] = stack.back();
    if (next >= node->ChildCount()) {
      stack.pop_back();
      continue;
    }
    TNode* child = node->Child(next++);
    MoveNode(*child, classes, DY, DLine, Page);
    if (child->ChildCount() > 0) stack.emplace_back(child, 0);
  }
}

void TDefaultRenderer::ListMarker(TParagraph& P, bool Measure) {
  if (P.ListStyle == lsNumbered) {
    const int32_t indent = ScaleXValue(P.MarginLeft);
    if (Numbering.Count() == 0 || indent > LastIndent)
      Numbering.Push(0);
    else if (indent < LastIndent)
      Numbering.Pop();
    if (Numbering.Count() == 0) Numbering.Push(0);
    const int32_t number = Numbering.IncTop();
    P.ListNumber = static_cast<uint16_t>(std::clamp<int32_t>(number, 1, 0xFFFF));
    if (!Measure) return;
    if (const auto* run = NodeAs<TTextItem>(P.FindNextOfClass(TTextItem::StaticClass())))
      P.MarkerWidth = Clamp16(UnscaleX(ItemTextWidth(*run, DecimalMarker(number), 1, 0)));
    return;
  }
  P.ListNumber = 0;
  if (P.ListStyle == lsBullets || P.ListStyle == lsBullet) {
    if (Measure) P.MarkerWidth = Clamp16(UnscaleX(18));
  } else {
    Numbering.Pop();
    if (Measure) P.MarkerWidth = 0;
  }
}

// The numbering steps of the blocks before a resumed pass, in the order the pass meets
// their paragraphs, without laying anything out.
void TDefaultRenderer::ReplayNumbering(TNode& Block) {
  if (auto* p = NodeAs<TParagraph>(&Block)) {
    ListMarker(*p, false);
    for (int i = 0; i < p->ChildCount(); ++i)
      if (TNode* c = p->Child(i); NodeAs<TContainer>(c)) ReplayNumbering(*c);
    LastIndent = ScaleXValue(p->MarginLeft);
  } else if (NodeAs<TTable>(&Block)) {
    // The rows and cells the table layout visits.
    for (int r = 0; r < Block.ChildCount(); ++r)
      if (TNode* row = Block.Child(r); NodeAs<TTableRow>(row))
        for (int c = 0; c < row->ChildCount(); ++c)
          if (TNode* cell = row->Child(c); NodeAs<TTableCell>(cell)) ReplayNumbering(*cell);
  } else if (NodeAs<TContainer>(&Block)) {
    for (int i = 0; i < Block.ChildCount(); ++i)
      if (TNode* c = Block.Child(i); NodeAs<TContainer>(c)) ReplayNumbering(*c);
  }
}

void TDefaultRenderer::FormatBlock(TContainer& Block) {
  if (auto* p = NodeAs<TParagraph>(&Block)) {
    PrefetchChildren(*p);
    Paragraph = p;
    LineParent_ = p;
    LineStart_ = {};
    p->StartY = Y;
    p->StartLine = LineNumber;
    p->PageNo = *T_.PageCount;
    FirstLineOfParagraph_ = true;
    // A block unchanged since the last pass has nothing left to move.
    if (!OldMark_) HandOvers(*p);
    p->RightToLeft = StartsRightToLeft(*p);
    ListMarker(*p, true);
    Y = Clamp32(int64_t{Y} + ScaleYValue(p->MarginTop));
    bool nested = false;
    bool inlineAfterNested = false;
    for (int i = 0; i < p->ChildCount(); ++i) {
      ItemIndex = i;
      TNode* child = p->Child(i);
      if (auto* inner = NodeAs<TContainer>(child)) {
        NewLine();
        Y = Clamp32(int64_t{Y} + ScaleYValue(p->MarginBottom));
        if (auto* table = NodeAs<TTable>(inner))
          LayoutTable(*table);
        else
          FormatBlock(*inner);
        // Later inline children belong to this paragraph again.
        Paragraph = p;
        LineParent_ = p;
        ItemIndex = i;
        nested = true;
        inlineAfterNested = false;
      } else {
        LayoutItem(*child, i);
        inlineAfterNested = true;
      }
    }
    if (!nested) {
      NewLine();
      Y = Clamp32(int64_t{Y} + ScaleYValue(p->MarginBottom));
    } else if (inlineAfterNested) {
      NewLine();
    }
    LastIndent = ScaleXValue(p->MarginLeft);
    return;
  }
  if (auto* table = NodeAs<TTable>(&Block)) {
    LayoutTable(*table);
    return;
  }
  for (int i = 0; i < Block.ChildCount(); ++i) {
    ItemIndex = i;
    TNode* child = Block.Child(i);
    if (auto* table = NodeAs<TTable>(child)) {
      if (LineParent_ == &Block) NewLine();
      LayoutTable(*table);
    } else if (auto* inner = NodeAs<TContainer>(child)) {
      if (LineParent_ == &Block) NewLine();
      FormatBlock(*inner);
    } else {
      LineParent_ = &Block;
      ItemIndex = i;
      LayoutItem(*child, i);
    }
  }
  if (LineParent_ == &Block) NewLine();
}

void TDefaultRenderer::LayoutItem(TNode& Item, int Index) {
  if (auto* space = NodeAs<TWhiteSpace>(&Item)) {
    if (space->Kind == wsLineBreak || space->Kind == wsBreak) {
      if (MaxAscent <= 0) {
        MaxAscent = 12;
        MaxDescent = 3;
        CurLineHeight = 15;
      }
      NewLine();
    } else if (space->Kind == wsTab) {
      LayoutTab(Index);
    }
    return;
  }
  if (auto* image = NodeAs<TImageItem>(&Item)) {
    const TParagraph& p = CurrentParagraph();
    const int64_t left = int64_t{X} + IndentWithMarker(p);
    image->SetTopLeft({Clamp32(left), Y});
    image->LineNo = LineNumber;
    const int32_t height = image->GetHeight();
    const int32_t width = image->GetWidth();
    CurLineHeight = std::max(CurLineHeight, Clamp32(int64_t{height} + MaxDescent));
    MaxAscent = std::max(MaxAscent, height);
    X = Clamp32(int64_t{X} + width);
    LineWidth += width;
    LineHasContent_ = true;
    return;
  }
  if (auto* text = NodeAs<TTextItem>(&Item)) LayoutText(*text, Index);
}

void TDefaultRenderer::LayoutTab(int Index) {
  const TParagraph& p = CurrentParagraph();
  const int32_t margin = IndentLeft(p);
  const int32_t indent = Index == 1 && p.FirstIndent != 0 ? ScaleXValue(p.FirstIndent) : 0;
  // Stops are page positions, and the next item stands at X plus the paragraph's margin:
  // take the first stop that lies ahead of it, so a tab never goes back over text.
  int64_t next = -1;
  for (int32_t stop = p.NextTabStop(UnscaleX(Clamp32(int64_t{X} + margin))); stop >= 0; stop = p.NextTabStop(stop)) {
    const int64_t candidate = int64_t{ScaleXValue(stop)} - margin + indent;
    if (candidate > X) {
      next = candidate;
      break;
    }
  }
  if (next < 0) next = std::max<int64_t>(X, (int64_t{X} + 4) / 50 * 50 + 50 + indent);
  X = Clamp32(next);
  if (int64_t{Sheet_->ScaledPageWidth} - Sheet_->ScaledRightMargin < X) NewLine();
}

// Hand-overs among Container's runs from the last run backwards, so that no run receives
// characters after it has given its own, and a second pass finds nothing to move.
void TDefaultRenderer::HandOvers(TNode& Container) {
  for (int i = Container.ChildCount() - 1; i >= 0; --i)
    if (auto* run = NodeAs<TTextItem>(Container.Child(i))) HandOver(*run, i);
}

// Moves the break characters that open the next run to the end of this one, so that a
// line may break after them; it stops before the next run would be emptied and once this
// run ends in a blank, so a second pass moves nothing.
void TDefaultRenderer::HandOver(TTextItem& Item, int Index) {
  // Read in place: every pass looks at every pair of runs.
  const TTextReader text = Item.Wrap.Reader();
  if (!HasVisibleText(text) || text.back() == u' ') return;
  TTextItem* next = NextRunOf(Item, Index);
  if (!next) return;
  // Only between runs that look alike: a character never takes another font or link by
  // moving, so what a command formats stays exactly what was selected.
  if (next->GetFont() != Item.GetFont() || !(Item.Extensions == std::string_view(next->Extensions))) return;
  const TTextReader following = next->Wrap.Reader();
  size_t moved = 0;
  while (moved + 1 < following.size() && IsBreakChar(following[moved]) && HasVisibleText(following, moved)) {
    ++moved;
    if (following[moved - 1] == u' ') break;
  }
  if (moved == 0) return;
  // In place: only the moved characters are copied.
  Item.ReplaceText(Item.Wrap.TextSize(), 0, following.substr(0, moved));
  next->ReplaceText(0, moved, {});
  if (OnHandOver) OnHandOver(Item, *next, static_cast<int32_t>(moved));
}

int32_t TDefaultRenderer::LookAheadWidth(const TTextItem& Item, int Index) {
  const TTextReader text = Item.Wrap.Reader();
  if (!HasVisibleText(text) || text.back() == u' ') return 0;
  const TTextItem* next = NextRunOf(Item, Index);
  if (!next) return 0;
  const TTextReader following = next->Wrap.Reader();
  if (!HasVisibleText(following) || following[0] == u' ') return 0;
  // In scripts written without blanks a line may break between the runs, or after the
  // next run's first character.
  if (WithinWordsAt(text, text.size() - 1) || WithinWordsAt(following, 0)) return 0;
  size_t length = 0;
  while (length < following.size() && following[length] != u' ' && !WithinWordsAt(following, length)) ++length;
  return ItemTextWidth(*next, next->Wrap.TextView(0, length), 1, static_cast<int32_t>(length));
}

void TDefaultRenderer::LayoutText(TTextItem& Item, int Index) {
  TextItem = &Item;
  const TParagraph& p = CurrentParagraph();
  Item.LineNo = LineNumber;
  if (Index == 0 && p.FirstIndent != 0) {
    // The first line, too, starts on the page.
    X = Clamp32(std::max(int64_t{X} + ScaleXValue(p.FirstIndent), -int64_t{IndentWithMarker(p)}));
  }
  if (!NodeAs<TParagraph>(Item.Parent())) HandOver(Item, ItemIndex);

  const TSheetInfo& sheet = *Sheet_;
  TWrapMemo memo;
  memo.Font = Item.Font ? static_cast<const void*>(Item.Font->CachedFont) : nullptr;
  memo.XStart = X;
  memo.Available = Clamp32(int64_t{sheet.ScaledPageWidth} - sheet.ScaledLeftMargin - sheet.ScaledRightMargin);
  memo.FixedNoX = Clamp32(int64_t{IndentLeft(p)} + ScaleXValue(p.MarkerWidth) + ScaleXValue(p.MarginRight));
  memo.Length = TextLength(Item);
  memo.WordWrap = p.WordWrap;
  memo.CanDefer = LineHasContent_;
  memo.Item = &Item;
  TWrapString& wrap = Item.Wrap;
  // Runs of a block laid out before come in the same order; each memo names its run. The
  // block's text is unchanged, and so is the word that the next run continues.
  TRunMemo kept;
  const bool hasKept = OldMark_ && OldRun_ < OldMark_->Runs.Count &&
                       (kept = RunPool_[OldMark_->Runs.At + OldRun_]).Item == &Item;
  ++OldRun_;
  memo.LookAhead = hasKept ? kept.LookAhead : p.WordWrap ? LookAheadWidth(Item, ItemIndex) : 0;
  const bool replace = hasKept && SameInputs(kept, memo) && wrap.GetLineCount() == kept.Lines &&
                       wrap.GetLineCount() > 0 && wrap.Wraps.back().EndPos == memo.Length;
  if (replace) memo.Dropped = (kept.FontAndFlags & MemoDropped) != 0;
  if (replace) {
    ++Stats.RunsReplaced;
    if (wrap.Reuse && wrap.Reuse->Changed) wrap.Reuse.reset();
  }
  // Widths of the lines come from Spans_, or from the run's kept widths after a re-wrap.
  bool spansKept = false;
  TSplice splice;
  if (!replace) {
    ++Stats.RunsWrapped;
    const uint64_t key = WrapKey(memo, Printing);
    spansKept = p.WordWrap && wrap.Reuse && wrap.Reuse->Changed && wrap.Reuse->Key == key &&
                Rewrap(memo, *wrap.Reuse, splice);
    if (spansKept) {
      ++Stats.RunsRewrapped;
    } else {
      wrap.ResetWraps();
      Spans_.clear();
      if (p.WordWrap) WrapTextItem(memo);
      if (Spans_.size() != wrap.Wraps.size())
        Spans_.assign(1, TCharWidths(*this, Item).Sum(Item.Wrap.Reader(), 0, static_cast<size_t>(memo.Length)));
    }
    const auto spansHere = [&] {
      if (spansKept) Spans_.assign(wrap.Reuse->Spans.begin(), wrap.Reuse->Spans.end());
      spansKept = false;
    };
    Item.CurrentLine = 0;
    // Only an empty first line goes: blanks that open the run end the line before (where
    // they are not seen), or the line below would be drawn from them though measured
    // without them.
    if (wrap.GetLineCount() > 1 && wrap.Wraps[0].EndPos == 0) {
      spansHere();
      wrap.DeleteWrap(0);
      Spans_.erase(Spans_.begin());
      memo.Dropped = true;
    }
    // A run of many lines keeps its line widths, so that the next edit re-wraps it from
    // the changed line only.
    if (p.WordWrap && !memo.Dropped && wrap.GetLineCount() >= ReuseLines) {
      if (!wrap.Reuse) wrap.Reuse = std::make_unique<TWrapString::TReuse>();
      TWrapString::TReuse& r = *wrap.Reuse;
      r.Key = key;
      if (!spansKept) {
        r.Spans.reserve(Spans_.size() + Spans_.size() / 8);  // room for lines that edits add
        r.Spans.resize(Spans_.size());
        std::transform(Spans_.begin(), Spans_.end(), r.Spans.begin(), [](int64_t v) { return Clamp32(v); });
        r.PlaceKey = 0;
      }
      r.Changed = false;
      r.OldWraps = TWrapLines();
    } else {
      spansHere();
      wrap.Reuse.reset();
    }
  }
  Item.CurrentLine = 0;
  if (memo.Dropped) {
    // The run begins on the next line; its own unplaced line takes no part in ending this one.
    SkipItem_ = &Item;
    NewLine();
    SkipItem_ = nullptr;
    Item.LineNo = LineNumber;
  }
  const int32_t ascent = ItemAscent(Item);
  const int32_t descent = ItemDescent(Item);
  const int32_t height = ItemLineHeight(Item);
  const int lines = wrap.GetLineCount();
  TCharWidths charWidth(*this, Item);
  // The lines between the first and the last stand alone on their lines. A run that keeps
  // what its last placing was notes it, so that after a re-wrap the lines that kept their
  // breaks are left where they are when they start where they started, or only moved down.
  TWrapString::TReuse* reuse = wrap.Reuse.get();
  const bool notes = reuse && !memo.Dropped && NodeAs<TParagraph>(Item.Parent()) && LineParent_ == Item.Parent();
  const uint64_t placeKey = notes ? PlaceKey(Item, reuse->Key) : 0;
  const bool keep = spansKept && notes && reuse->PlaceKey == placeKey;
  const int keptAfter = splice.First + splice.Count;  // the first new line after the re-wrapped ones
  const auto oldPages = [reuse](int OldLine) {
    return reuse->Pages1 + static_cast<int32_t>(std::lower_bound(reuse->Breaks.begin(), reuse->Breaks.end(), OldLine) -
                                                reuse->Breaks.begin());
  };
  NewBreaks_.clear();
  int32_t pages1 = 0, widest = -1;
  int widestAt = -1;
  for (int line = 0; line < lines; ++line) {
    const bool last = line == lines - 1;
    if (keep && line == 1 && splice.First > 1 && Y == wrap.Wraps[1].Rect.Top && *T_.PageCount == oldPages(1)) {
      KeepLines(Item, 1, splice.First, 1, height);
      line = splice.First - 1;
      continue;
    }
    if (keep && line == keptAfter && !last) {
      if (Y == wrap.Wraps[static_cast<size_t>(line)].Rect.Top && *T_.PageCount == oldPages(splice.KeepFrom))
        KeepLines(Item, line, lines - 1, splice.KeepFrom, height);
      else
        MoveLines(Item, line, lines - 1, height);
      line = lines - 2;
      continue;
    }
    Item.CurrentLine = line;
    int32_t width;
    if (replace) {
      width = wrap.GetLineWidth(line);
    } else {
      const int32_t from = line > 0 ? std::clamp(wrap.Wraps[static_cast<size_t>(line) - 1].EndPos, 0, memo.Length) : 0;
      const int32_t to = std::clamp(wrap.Wraps[static_cast<size_t>(line)].EndPos, from, memo.Length);
      int64_t span = spansKept ? reuse->Spans[static_cast<size_t>(line)] : Spans_[static_cast<size_t>(line)];
      if (!last && to > from && wrap.Reader()[static_cast<size_t>(to) - 1] == u' ') span -= charWidth(u' ');
      width = Clamp32(span);
    }
    const int64_t left = int64_t{X} + IndentWithMarker(p);
    wrap.SetLineRect(line, TRect{Clamp32(left), Y, Clamp32(left + width), Clamp32(int64_t{Y} + height)});
    MaxAscent = std::max(MaxAscent, ascent);
    MaxDescent = std::max(MaxDescent, descent);
    CurLineHeight = std::max(CurLineHeight, height);
    LineWidth += width;
    LineHasContent_ = true;
    if (last) {
      X = Clamp32(int64_t{X} + width);
      continue;
    }
    const int32_t pagesBefore = *T_.PageCount;
    NewLine();
    if (line == 0) {
      pages1 = *T_.PageCount;
      continue;
    }
    if (*T_.PageCount != pagesBefore) NewBreaks_.push_back(line);
    if (width > widest) widest = width, widestAt = line;
  }
  if (reuse) {
    if (keep) {
      // The widest line between: of the lines placed, or the old widest where it was kept.
      const int oldAt = reuse->WidestAt;
      const int oldLines = splice.KeepFrom + (lines - keptAfter);
      int at = -1;
      if (oldAt >= 1 && oldAt < splice.First)
        at = oldAt;
      else if (oldAt >= splice.KeepFrom && oldAt < oldLines - 1)
        at = oldAt + keptAfter - splice.KeepFrom;
      if (at >= 0 && reuse->Widest > widest) {
        widest = reuse->Widest;
        widestAt = at;
      } else if (at < 0 && oldAt >= 0 && widest < reuse->Widest) {
        // No line kept is wider than the old widest: only then may one of them be widest.
        for (int line = 1; line < lines - 1; ++line)
          if (const TRect& r = wrap.Wraps[static_cast<size_t>(line)].Rect; r.Width() > widest)
            widest = r.Width(), widestAt = line;
      }
      if (widestAt >= 0)
        WidestLine = std::max(WidestLine, int64_t{widest} + IndentLeft(p) + Sheet_->ScaledLeftMargin +
                                              Sheet_->ScaledRightMargin);
    }
    reuse->PlaceKey = placeKey;
    reuse->Pages1 = pages1;
    reuse->Breaks.swap(NewBreaks_);
    reuse->Widest = widest;
    reuse->WidestAt = widestAt;
  }
  memo.Lines = wrap.GetLineCount();
  if (NewMark_) {
    RunPool_.push_back(KeepMemo(memo));
    ++NewMark_->Runs.Count;
  }
}

// The inputs the places of a run's lines between its first and its last depend on.
uint64_t TDefaultRenderer::PlaceKey(const TTextItem& Item, uint64_t WrapKey) {
  const TParagraph& p = CurrentParagraph();
  const TSheetInfo& sheet = *Sheet_;
  uint64_t h = WrapKey | 1;
  const auto mix = [&h](int64_t v) { h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ull; };
  for (int64_t v : {int64_t{p.Alignment}, int64_t{IndentWithMarker(p)},
                    int64_t{IndentLeft(p)}, int64_t{ScaleXValue(p.MarginRight)},
                    int64_t{sheet.ScaledPageWidth}, int64_t{sheet.ScaledPageHeight}, int64_t{sheet.ScaledLeftMargin},
                    int64_t{sheet.ScaledRightMargin}, int64_t{sheet.ScaledTopMargin},
                    int64_t{sheet.ScaledBottomMargin}, int64_t{sheet.WebLayout}, int64_t{ItemAscent(Item)},
                    int64_t{ItemDescent(Item)}, int64_t{ItemLineHeight(Item)}})
    mix(v);
  return h == 0 ? 1 : h;
}

// Lines From .. To - 1 of Item, all between its first and its last, are the old lines
// from OldFrom on with their breaks, and the first starts where the old one started:
// each is where it was, and the pass goes on after the last as it went on before.
void TDefaultRenderer::KeepLines(TTextItem& Item, int From, int To, int OldFrom, int32_t Height) {
  const TWrapString::TReuse& r = *Item.Wrap.Reuse;
  const int oldLast = OldFrom + (To - 1 - From);
  const auto breaks = r.Breaks.begin();
  const auto first = std::lower_bound(breaks, r.Breaks.end(), OldFrom);
  const auto end = std::upper_bound(first, r.Breaks.end(), oldLast);
  for (auto it = first; it != end; ++it) NewBreaks_.push_back(*it + (From - OldFrom));
  int32_t y = Item.Wrap.Wraps[static_cast<size_t>(To) - 1].Rect.Top;
  int32_t pages = r.Pages1 + static_cast<int32_t>(std::lower_bound(breaks, r.Breaks.end(), oldLast) - breaks);
  Reach_ = std::max(Reach_, int64_t{y} + 2 * int64_t{Height});
  if (LineLog_) AddLines(Height, To - From);
  BreakPage(y, pages, Height);
  *T_.PageCount = pages;
  Y = Clamp32(int64_t{y} + Height);
  LineNumber = Clamp32(int64_t{LineNumber} + (To - From));
  LineStart_ = {};
  Stats.LinesKept += To - From;
}

// Lines From .. To - 1 of Item, all between its first and its last, keep their breaks
// and widths but start elsewhere: each is moved to where the page rule puts it.
void TDefaultRenderer::MoveLines(TTextItem& Item, int From, int To, int32_t Height) {
  int32_t pages = *T_.PageCount;
  int32_t y = Y;
  for (int line = From; line < To; ++line) {
    TRect& r = Item.Wrap.Wraps[static_cast<size_t>(line)].Rect;
    r.Top = y;
    r.Bottom = Clamp32(int64_t{y} + Height);
    Reach_ = std::max(Reach_, int64_t{y} + 2 * int64_t{Height});
    const int32_t before = pages;
    BreakPage(y, pages, Height);
    if (pages != before) NewBreaks_.push_back(line);
    y = Clamp32(int64_t{y} + Height);
  }
  if (LineLog_) AddLines(Height, To - From);
  *T_.PageCount = pages;
  Y = y;
  LineNumber = Clamp32(int64_t{LineNumber} + (To - From));
  LineStart_ = {};
  Stats.LinesMoved += To - From;
}

// LineLog_'s entries are the last of HeightPool_: nothing else notes lines meanwhile.
void TDefaultRenderer::AddLines(int32_t Height, int32_t Count) {
  if (LineLog_->Count > 0 && HeightPool_.back().Height == Height) {
    HeightPool_.back().Count += Count;
  } else {
    HeightPool_.push_back({Height, Count});
    ++LineLog_->Count;
  }
}

// Breaks TextItem into lines; a line takes as many words as fit with a hyphen's width to
// spare. Each character is measured once, whatever the number of lines; Spans_ receives
// the width of every line.
void TDefaultRenderer::WrapTextItem(const TWrapMemo& Memo) {
  TTextItem& item = *TextItem;
  const TTextReader text = item.Wrap.Reader();
  const int32_t n = Memo.Length;
  const int64_t available = Memo.Available;
  const int64_t fixedFirst = int64_t{X} - Sheet_->ScaledLeftMargin + Memo.FixedNoX;
  TCharWidths charWidth(*this, item);
  const int64_t total = charWidth.Sum(text, 0, static_cast<size_t>(n));
  const int64_t trailing = n > 0 && text[static_cast<size_t>(n) - 1] == u' ' ? charWidth(u' ') : 0;
  // Width of the characters after Pos (whose start lies at PosWidth) with one trailing
  // blank dropped.
  const auto restWidth = [&](int32_t Pos, int64_t PosWidth) { return Pos < n ? total - PosWidth - trailing : 0; };
  Spans_.clear();
  if (restWidth(0, 0) + fixedFirst + Memo.LookAhead <= available) {
    Spans_.push_back(total);
    return;
  }
  const int32_t hyphen = ItemTextWidth(item, u"-", 1, 0);
  std::vector<int32_t> ends;
  int32_t pos = 0;
  int64_t posWidth = 0;
  bool first = true;
  for (;;) {
    int64_t span = 0;
    const int32_t b =
        FindBreak(pos, available - hyphen - (first ? fixedFirst : Memo.FixedNoX), hyphen, first && Memo.CanDefer, span);
    if (span < 0) span = total - posWidth;
    ends.push_back(b);
    Spans_.push_back(span);
    if (b >= n) break;
    pos = b;
    posWidth += span;
    first = false;
    if (restWidth(pos, posWidth) + Memo.FixedNoX + Memo.LookAhead <= available) {
      ends.push_back(n);
      Spans_.push_back(total - posWidth);
      break;
    }
  }
  TWrapString& wrap = item.Wrap;
  wrap.ClearWraps();
  // A run of many lines keeps room for lines that edits add: they are re-wrapped in place.
  wrap.Wraps.reserve(ends.size() >= ReuseLines ? ends.size() + ends.size() / 8 : ends.size());
  for (int32_t end : ends) {
    TWrapInfo line;
    line.EndPos = end;
    wrap.Wraps.push_back(line);
  }
}

// The inputs a run's wrapping depends on, besides its text.
uint64_t TDefaultRenderer::WrapKey(const TWrapMemo& M, bool Printing) {
  uint64_t h = 1469598103934665603ull;
  const auto mix = [&h](uint64_t v) {
    h ^= v;
    h *= 1099511628211ull;
  };
  mix(reinterpret_cast<uintptr_t>(M.Font));
  for (int64_t v : {int64_t{M.XStart}, int64_t{M.Available}, int64_t{M.FixedNoX}, int64_t{M.LookAhead}})
    mix(static_cast<uint64_t>(v));
  mix((M.WordWrap ? 1u : 0u) | (M.CanDefer ? 2u : 0u) | (Printing ? 4u : 0u));
  return h;
}

// Re-wraps TextItem after an edit from the first line whose wrapping read a changed
// character (a line's end depends on its text up to the first break character after it),
// and keeps the old lines from where a new line ends where an old one did in the unchanged
// end of the text: the text and every decision after that point are the same. Gives the
// lines and Spans_ that WrapTextItem would; false when the old lines cannot serve.
bool TDefaultRenderer::Rewrap(const TWrapMemo& Memo, TWrapString::TReuse& R, TSplice& Out) {
  TTextItem& item = *TextItem;
  const TTextReader text = item.Wrap.Reader();
  const TWrapLines& old = R.OldWraps;
  const size_t k = old.size();
  const int32_t n = Memo.Length;
  if (k < 2 || R.Spans.size() != k || old.back().EndPos != R.OldLength || text.size() != static_cast<size_t>(n))
    return false;
  const int32_t prefix = R.Prefix;
  const int32_t suffix = R.Suffix;
  const int32_t delta = n - R.OldLength;
  const int32_t changeEnd = n - suffix;  // new characters prefix .. changeEnd - 1 differ
  TCharWidths charWidth(*this, item);
  const auto byEnd = [](const TWrapInfo& W, int32_t Pos) { return W.EndPos < Pos; };

  // The first line to wrap again.
  const size_t atPrefix = static_cast<size_t>(std::lower_bound(old.begin(), old.end(), prefix, byEnd) - old.begin());
  size_t j = std::min(atPrefix, k - 1);
  const auto readsChange = [&](size_t Line) {
    int32_t q = old[Line].EndPos;
    while (q < prefix && !IsBreakChar(text[static_cast<size_t>(q)])) ++q;
    return q >= prefix;
  };
  while (j > 0 && readsChange(j - 1)) --j;

  // Widths are measured from the start of line j: the new text's from there is its
  // unchanged start, its changed middle and its unchanged end.
  int64_t known = 0;
  for (size_t i = j; i < atPrefix; ++i) known += R.Spans[i];
  const int32_t lineStart = atPrefix > 0 ? old[atPrefix - 1].EndPos : 0;
  known += charWidth.Sum(text, static_cast<size_t>(lineStart), static_cast<size_t>(prefix));
  const int32_t oldSuffixStart = R.OldLength - suffix;
  const size_t atSuffix =
      static_cast<size_t>(std::lower_bound(old.begin(), old.end(), oldSuffixStart, byEnd) - old.begin());
  if (atSuffix >= k) return false;
  known += charWidth.Sum(text, static_cast<size_t>(prefix), static_cast<size_t>(changeEnd)) +
           charWidth.Sum(text, static_cast<size_t>(changeEnd), static_cast<size_t>(old[atSuffix].EndPos + delta));
  // The old lines after those are summed only as far as a decision needs: whether the
  // rest fits on a line is "no" a line or two before the end of a run of many lines.
  int64_t tail = 0;
  size_t tailEnd = atSuffix + 1;
  const auto total = [&] {
    while (tailEnd < k) tail += R.Spans[tailEnd++];
    return known + tail;
  };
  const int64_t trailing = n > 0 && text[static_cast<size_t>(n) - 1] == u' ' ? charWidth(u' ') : 0;
  const int64_t available = Memo.Available;
  // Whether the text from Pos (PosWidth from the start of line j) to its end, and Extra, fit.
  const auto restWithin = [&](int32_t Pos, int64_t PosWidth, int64_t Extra) {
    if (Pos >= n) return Extra <= available;
    const int64_t limit = available - Extra - (known - PosWidth - trailing);
    while (tail <= limit && tailEnd < k) tail += R.Spans[tailEnd++];
    return tail <= limit;
  };
  const auto restFits = [&](int32_t Pos, int64_t PosWidth) {
    return restWithin(Pos, PosWidth, int64_t{Memo.FixedNoX} + Memo.LookAhead);
  };

  int64_t posWidth = 0;
  // Whether the rest fits on one line was decided after every line; the decisions before
  // line j - 1 must stay "no".
  while (j >= 2 && restFits(old[j - 2].EndPos, posWidth - R.Spans[j - 1])) posWidth -= R.Spans[--j];

  const int64_t fixedFirst = int64_t{X} - Sheet_->ScaledLeftMargin + Memo.FixedNoX;
  bool first = j == 0;
  if (first && restWithin(0, 0, fixedFirst + Memo.LookAhead)) return false;
  const int32_t hyphen = ItemTextWidth(item, u"-", 1, 0);
  int32_t pos = j > 0 ? old[j - 1].EndPos : 0;
  std::vector<int32_t> ends;
  std::vector<int64_t> spans;
  size_t keepFrom = k;  // old lines kept after the new ones
  for (;;) {
    if (!first && restFits(pos, posWidth)) {
      ends.push_back(n);
      spans.push_back(total() - posWidth);
      break;
    }
    int64_t span = 0;
    const int32_t b =
        FindBreak(pos, available - hyphen - (first ? fixedFirst : Memo.FixedNoX), hyphen, first && Memo.CanDefer, span);
    if (span < 0) span = total() - posWidth;
    ends.push_back(b);
    spans.push_back(span);
    if (b >= n) break;
    first = false;
    pos = b;
    posWidth += span;
    if (b >= changeEnd && b > prefix) {
      const auto at = std::lower_bound(old.begin(), old.end(), b - delta, byEnd);
      if (at != old.end() && at->EndPos == b - delta && at + 1 != old.end()) {
        keepFrom = static_cast<size_t>(at - old.begin()) + 1;
        break;
      }
    }
  }

  // The new lines take the place of the old ones between, in the old lines' memory; the
  // lines kept on both sides keep their places and widths.
  const size_t count = ends.size();
  TWrapLines& lines = R.OldWraps;
  lines.Splice(j, keepFrom - j, count);
  if (count > keepFrom - j)
    R.Spans.insert(R.Spans.begin() + static_cast<std::ptrdiff_t>(keepFrom), count - (keepFrom - j), 0);
  else
    R.Spans.erase(R.Spans.begin() + static_cast<std::ptrdiff_t>(j + count),
                  R.Spans.begin() + static_cast<std::ptrdiff_t>(keepFrom));
  for (size_t i = 0; i < count; ++i) {
    lines[j + i].EndPos = ends[i];
    R.Spans[j + i] = Clamp32(spans[i]);
  }
  if (delta != 0)
    for (size_t i = j + count; i < lines.size(); ++i) lines[i].EndPos += delta;
  item.Wrap.Wraps = std::move(lines);
  Out.First = static_cast<int>(j);
  Out.Count = static_cast<int>(count);
  Out.KeepFrom = static_cast<int>(keepFrom);
  return true;
}

// The end of the line that starts after character Pos: the last break up to which the
// text fits in Limit. A line breaks after a break character (which is not counted), and
// in scripts written without blanks where Unicode line breaking allows (the characters
// before the break counted, with no hyphen's width to spare: none is drawn). When none
// fits, Pos itself if the line may be left for the next one (CanDefer); else, in paged
// layout and in print, the word is broken after its last character that fits, so that
// nothing runs past the page's edge; else the first break, so that a word wider than the
// line stands alone on it. The text is measured once, as far as the first break that no
// longer fits.
int32_t TDefaultRenderer::FindBreak(int32_t Pos, int64_t Limit, int32_t Hyphen, bool CanDefer, int64_t& Span) {
  TCharWidths charWidth(*this, *TextItem);
  const bool hard = Printing || Sheet_->WebLayout == 0;
  const auto scan = [&](const auto& text) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    TBreakOpportunities<std::remove_cvref_t<decltype(text)>> opportunities(text);
    int32_t fit = -1;
    int64_t fitSpan = 0;
    int32_t firstBreak = n;
    int64_t firstSpan = -1;
    int64_t before = 0;  // width of the characters Pos .. i - 2 (0-based), before character i's break
    // Units Pos .. plainEnd - 1 lie below U+0300: single characters of scripts written with
    // blanks. Looked at a block at a time, as far as the scan goes.
    size_t plainEnd = static_cast<size_t>(Pos);
    const auto plainThrough = [&](size_t K) {
      while (plainEnd <= K) {
        const size_t stop = std::min(static_cast<size_t>(n), plainEnd + 256);
        size_t k = plainEnd;
        while (k < stop && text[k] < 0x300) ++k;
        plainEnd = k;
        if (k < stop || k == static_cast<size_t>(n)) break;
      }
      return plainEnd > K;
    };
    for (int32_t i = Pos + 1; i < n; ++i) {
      const bool plain = plainThrough(static_cast<size_t>(i));
      if (i - 1 > Pos)
        before += plain ? charWidth(text[static_cast<size_t>(i) - 2]) : charWidth.At(text, static_cast<size_t>(i) - 2);
      // Past the width no break fits any more: the answer is known unless it is the
      // first break, which lies further on.
      if (before > Limit + Hyphen && (fit >= 0 || CanDefer || hard)) break;
      const WideChar c = text[static_cast<size_t>(i) - 1];
      if (IsBreakChar(c)) {
        if (fit < 0 && firstBreak == n) {
          firstBreak = i;
          firstSpan = before + charWidth(c);
        }
        if (before > Limit) break;
        fit = i;
        fitSpan = before + charWidth(c);
      } else if (!plain && opportunities.Before(static_cast<size_t>(i))) {
        const int64_t width = before + charWidth.At(text, static_cast<size_t>(i) - 1);
        if (fit < 0 && firstBreak == n) {
          firstBreak = i;
          firstSpan = width;
        }
        if (width > Limit + Hyphen) break;
        fit = i;
        fitSpan = width;
      }
    }
    if (fit >= 0) {
      Span = fitSpan;
      return fit;
    }
    if (CanDefer) {
      Span = 0;
      return Pos;
    }
    if (hard) {
      // The characters that fit with a hyphen's width to spare, one at least.
      int64_t width = 0;
      int32_t end = Pos;
      for (int32_t k = Pos; k < firstBreak; ++k) {
        const int32_t w = charWidth.At(text, static_cast<size_t>(k));
        if (k > Pos && width + w > Limit && StartsCharacter(text, static_cast<size_t>(k))) break;
        width += w;
        end = k + 1;
      }
      if (end < firstBreak) {
        Span = width;
        return end;
      }
    }
    Span = firstBreak == n ? -1 : firstSpan;
    return firstBreak;
  };
  // A text without a gap is read straight: a full pass measures every character here.
  const TWrapString& wrap = TextItem->Wrap;
  return wrap.HasGap() ? scan(wrap.Reader()) : scan(wrap.GetText());
}

void TDefaultRenderer::EndLine() {
  const TParagraph& p = CurrentParagraph();
  const TSheetInfo& sheet = *Sheet_;
  const int32_t marginLeft = IndentLeft(p);
  const int32_t marginRight = ScaleXValue(p.MarginRight);
  int64_t rightEdge = int64_t{sheet.ScaledPageWidth} - sheet.ScaledRightMargin - marginRight;
  const int64_t offset = (int64_t{sheet.ScaledPageWidth} - sheet.ScaledRightMargin - marginLeft - marginRight -
                          LineWidth - sheet.ScaledLeftMargin) / 2;
  const auto align = [&](TVisibleItem& item) {
    const TRect r = item.GetRect();
    if (p.Alignment == paRight) {
      const int64_t left = rightEdge - r.Width();
      item.SetTopLeft({Clamp32(left), r.Top});
      rightEdge = left;
    } else if (p.Alignment == paCenter) {
      item.SetTopLeft({Clamp32(int64_t{r.Left} + offset), r.Top});
    }
  };
  if (LineParent_) {
    const int32_t line = LineNumber;
    LinePieces_.clear();
    // Children before the one that started this line lie on earlier lines: a paragraph of
    // many line breaks or tabs is not walked back over at every line's end.
    const int stop = LineStart_.Parent == LineParent_ && LineStart_.Line == LineNumber && LineStart_.Index <= ItemIndex
                         ? LineStart_.Index
                         : 0;
    bool drawn = false, tabs = false;  // a piece that is drawn, a tab before one
    for (int i = std::min(ItemIndex, LineParent_->ChildCount() - 1); i >= stop; --i) {
      ++Stats.LineEndSteps;
      TNode* child = LineParent_->Child(i);
      if (NodeAs<TContainer>(child)) break;  // blocks never share a line
      if (auto* text = NodeAs<TTextItem>(child)) {
        if (text == SkipItem_) continue;
        if (i != ItemIndex) text->CurrentLine = std::max(text->Wrap.GetLineCount() - 1, 0);
        if (text->GetLineNo() != line || text->Wrap.GetLineCount() == 0) break;
        const TRect r = text->GetRect();
        text->SetTopLeft({r.Left, Clamp32(int64_t{r.Top} + MaxAscent - ItemAscent(*text))});
        drawn = true;
        LinePieces_.push_back({text, text->CurrentLine});
      } else if (auto* image = NodeAs<TImageItem>(child)) {
        if (image->LineNo == line) {
          drawn = true;
          LinePieces_.push_back({image, 0});
        }
      } else if (auto* space = NodeAs<TWhiteSpace>(child); space && space->Kind == wsTab) {
        tabs = tabs || drawn;
        LinePieces_.push_back({space, -1});
      }
    }
    // A line of a right-to-left paragraph with a tab before its text is laid out from the
    // right edge: its tabs reach their stops counted from there, whatever the alignment.
    const auto* paragraph = NodeAs<TParagraph>(LineParent_);
    const bool fromRight = tabs && paragraph && paragraph->RightToLeft;
    if (!fromRight) {
      for (const TLinePiece& piece : LinePieces_) {
        if (auto* text = NodeAs<TTextItem>(piece.Item)) {
          text->CurrentLine = piece.Line;
          align(*text);
        } else if (auto* image = NodeAs<TImageItem>(piece.Item)) {
          align(*image);
        }
      }
    }
    if (fromRight)
      DisplayOrder_.PlaceFromRight(LinePieces_, int64_t{sheet.ScaledLeftMargin} + IndentWithMarker(p),
                                   int64_t{sheet.ScaledPageWidth} - sheet.ScaledRightMargin - marginRight);
    else if (LinePieces_.size() > 1)
      DisplayOrder_.Place(LinePieces_, *LineParent_);
  }
  Reach_ = std::max(Reach_, int64_t{Y} + 2 * int64_t{CurLineHeight});
  if (LineLog_) AddLines(CurLineHeight, 1);
  BreakPage(Y, *T_.PageCount, CurLineHeight);
}

void TDefaultRenderer::NewLine() {
  EndLine();
  const TSheetInfo& sheet = *Sheet_;
  const TParagraph& p = CurrentParagraph();
  MaxAscent = MaxDescent = 0;
  X = sheet.ScaledLeftMargin;
  Y = Clamp32(int64_t{Y} + CurLineHeight);
  LineNumber = Clamp32(int64_t{LineNumber} + 1);
  LineStart_ = {LineParent_, LineNumber, ItemIndex};
  CurLineHeight = 0;
  // The first-line indent widens the paragraph's first line only.
  const int64_t width = LineWidth + IndentLeft(p) + (FirstLineOfParagraph_ ? ScaleXValue(p.FirstIndent) : 0) +
                        sheet.ScaledLeftMargin + sheet.ScaledRightMargin;
  WidestLine = std::max(WidestLine, width);
  LineWidth = 0;
  LineHasContent_ = false;
  FirstLineOfParagraph_ = false;
  if (LineParent_ && !NodeAs<TParagraph>(LineParent_)) LineParent_ = nullptr;
}

}  // namespace zirk

#include "model/edit/zirkpositions.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "model/base/zirkutf.h"
#include "model/edit/zirkeditingutil.h"
#include "model/layout/zirkrendering.h"
#include "platform/text/zirktextbreaks.h"

namespace zirk {

namespace {

int32_t LastWrapLine(const TTextItem& Run) { return std::max(Run.Wrap.GetLineCount() - 1, 0); }

bool IsTab(const TNode* Node) {
  auto* ws = NodeAs<TWhiteSpace>(Node);
  return ws && ws->Kind == wsTab;
}

bool Holds(const TRect& R, int32_t X, int32_t Y) { return R.Left <= X && X < R.Right && R.Top <= Y && Y < R.Bottom; }

// Index path from the root down to Node.
std::vector<int> TreePath(const TNode* Node) {
  std::vector<int> path;
  for (const TNode* n = Node; n->Parent(); n = n->Parent()) path.push_back(n->Parent()->Children().IndexOf(n));
  std::reverse(path.begin(), path.end());
  return path;
}

// Order of two nodes of one tree in document order (pre-order).
int CompareTreeOrder(const TNode* A, const TNode* B) {
  if (A == B || A->RootNode() != B->RootNode()) return 0;
  const std::vector<int> pa = TreePath(A);
  const std::vector<int> pb = TreePath(B);
  const auto [ia, ib] = std::mismatch(pa.begin(), pa.end(), pb.begin(), pb.end());
  if (ia == pa.end()) return -1;  // A is an ancestor of B
  if (ib == pb.end()) return 1;
  return *ia < *ib ? -1 : 1;
}

// The cluster helper's answer for offset I of a run, asked over a window of the text around
// I (copied only when it spans the run's gap).
template <class Ask>
int32_t AskAround(const TTextReader& Text, int32_t I, Ask&& Answer) {
  const size_t at = static_cast<size_t>(std::clamp<int32_t>(I, 0, static_cast<int32_t>(Text.size())));
  const size_t from = at > ClusterReach ? at - ClusterReach : 0;
  const auto [head, tail] = Text.Pieces(from, at + ClusterReach);
  if (tail.empty()) return static_cast<int32_t>(from + Answer(head, at - from));
  WideString window(head);
  window.append(tail);
  return static_cast<int32_t>(from + Answer(std::u16string_view(window), at - from));
}

// The measuring entry of a run whose current line Pango places itself: a line that may
// hold right-to-left text, whose words of either direction stand where Pango draws them, or
// any line of a paragraph that reads right to left. Other lines are measured by their
// characters' widths.
TZirkCachedFont* PlacedAsDrawn(const TTextItem& Run) {
  TZirkCachedFont* entry = Run.GetFont() ? Run.GetFont()->CachedFont : nullptr;
  return entry && (MayHoldRightToLeft(Run.Wrap.LineView(Run.CurrentLine)) || InRightToLeftParagraph(Run)) ? entry
                                                                                                         : nullptr;
}

// Whether the position's paragraph reads right to left, as the last layout pass found.
bool ReadsRightToLeft(const TItemInfo& At) { return At.Item && InRightToLeftParagraph(*At.Item); }

// The segments of the position's line in document order, each at its start.
std::vector<TItemInfo> LineSegments(const TItemInfo& Position) {
  TItemInfo at(Position);
  at.MoveToLineStart();
  const int32_t line = at.GetLineNo();
  std::vector<TItemInfo> segments;
  for (TRect r; at.Item;) {
    if (at.GetItemRect(r)) segments.push_back(at);
    if (at.IsInLastLine()) break;
    at.NextLine();
    if (at.GetLineNo() != line) break;
  }
  return segments;
}

// A line whose pieces stand in the order they are seen rather than in text order: it holds
// right-to-left text, or its paragraph reads right to left.
bool PlacedByDirection(const std::vector<TItemInfo>& Segments) {
  if (Segments.empty()) return false;
  for (const TItemInfo& s : Segments)
    if (const auto* run = NodeAs<TTextItem>(s.Item); run && MayHoldRightToLeft(run->Wrap.LineView(s.Line)))
      return true;
  return ReadsRightToLeft(Segments.front());
}

// A place the caret may stand on a line, and the x it is drawn at there.
struct TCaretStop {
  TItemInfo At;
  int32_t X = 0;
};

// Every caret place of the line of Segments. A soft-wrapped line ends before the break
// character it was wrapped at: the place after it is the next line's start.
std::vector<TCaretStop> CaretStops(const std::vector<TItemInfo>& Segments) {
  std::vector<TCaretStop> stops;
  const auto add = [&stops](TItemInfo& At) {
    TRect caret;
    At.GetCaretRect(caret);
    stops.push_back({At, caret.Left});
  };
  for (const TItemInfo& segment : Segments) {
    TItemInfo at(segment);
    auto* run = NodeAs<TTextItem>(at.Item);
    if (!run) {
      add(at);
      continue;
    }
    const int32_t line = at.Line;
    const int32_t length = static_cast<int32_t>(run->Wrap.GetLine(line).size());
    const bool soft = line < run->Wrap.GetLineCount() - 1;
    const int32_t start = at.Offset - at.GetColumn();
    const int32_t end = start + (soft ? std::max(length - 1, 0) : length);
    for (int32_t o = start;;) {
      at.AtLineEnd = 0;
      at.SetOffset(o);
      add(at);
      if (o >= end) break;
      o = std::clamp(NextCaretStop(run->Wrap.Reader(), o), o + 1, end);
    }
  }
  return stops;
}

// The end of a run and the start of the run after it, drawn side by side: one caret place,
// which the runs may measure a pixel apart.
bool OnePlace(const TItemInfo& A, int32_t AX, const TCaretStop& B) {
  const auto* a = NodeAs<TTextItem>(A.Item);
  const auto* b = NodeAs<TTextItem>(B.At.Item);
  if (!a || !b || std::abs(int64_t{AX} - B.X) > 1) return false;
  const auto endToStart = [](const TTextItem& First, int32_t FirstOffset, const TTextItem& Then, int32_t ThenOffset) {
    return First.NextSibling() == &Then && FirstOffset == TextLength(First) && ThenOffset == 0;
  };
  return endToStart(*a, A.Offset, *b, B.At.Offset) || endToStart(*b, B.At.Offset, *a, A.Offset);
}

// The stop nearest X on either side (Side -1: left of From, 1: right of it, 0: either);
// among stops drawn at one x, one in item Prefer. nullptr when there is none.
const TCaretStop* StopBeside(const std::vector<TCaretStop>& Stops, int32_t From, int Side, const TNode* Prefer) {
  const TCaretStop* best = nullptr;
  int64_t bestDistance = 0;
  for (const TCaretStop& s : Stops) {
    const int64_t d = int64_t{s.X} - From;
    if ((Side > 0 && d <= 0) || (Side < 0 && d >= 0)) continue;
    const int64_t distance = d < 0 ? -d : d;
    if (!best || distance < bestDistance ||
        (distance == bestDistance && s.X == best->X && s.At.Item == Prefer && best->At.Item != Prefer)) {
      best = &s;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace

int32_t NextCaretStop(const TTextReader& Text, int32_t I) {
  return AskAround(Text, I, [](std::u16string_view W, size_t At) { return NextClusterBoundary(W, At); });
}

int32_t PrevCaretStop(const TTextReader& Text, int32_t I) {
  return AskAround(Text, I, [](std::u16string_view W, size_t At) { return PrevClusterBoundary(W, At); });
}

int32_t BackspaceCaretStop(const TTextReader& Text, int32_t I) {
  return AskAround(Text, I, [](std::u16string_view W, size_t At) { return BackspaceBoundary(W, At); });
}

bool IsWordDelimiter(WideChar C) {
  switch (C) {
    case 9: case 10: case 13: case u' ': case u'!': case u',': case u'-': case u'.': case u':': case u';':
      return true;
    default:
      return false;
  }
}

TParagraph* ParagraphOf(TNode* Node) {
  if (!Node) return nullptr;
  if (auto* p = NodeAs<TParagraph>(Node)) return p;
  return static_cast<TParagraph*>(Node->FindAncestor(TParagraph::StaticClass()));
}

bool SameItem(const TItemInfo& A, const TItemInfo& B) { return A.Item && A.Item == B.Item; }

int ComparePositions(TItemInfo& A, TItemInfo& B) {
  if (!A.HasItem() || !B.HasItem()) return 0;
  if (!NodeAs<TVisibleItem>(A.Item) || !NodeAs<TVisibleItem>(B.Item)) return 0;
  if (A.Item != B.Item) return CompareTreeOrder(A.Item, B.Item);
  const int32_t a = A.GetOffset();
  const int32_t b = B.GetOffset();
  return a < b ? -1 : a > b ? 1 : 0;
}

// --- state -------------------------------------------------------------------------

TTextItem* TItemInfo::Run() const { return HasItem() ? NodeAs<TTextItem>(Item) : nullptr; }

TVisibleItem* TItemInfo::Visible() const { return HasItem() ? NodeAs<TVisibleItem>(Item) : nullptr; }

TNode* TItemInfo::Root() const {
  if (Document) return Document;
  return Item ? Item->RootNode() : nullptr;
}

bool TItemInfo::HasItem() const { return Item && (!Document || Item->RootNode() == Document); }

bool TItemInfo::LiesWithin(const TNode* Node) const { return Within(Node, Item); }

void TItemInfo::Assign(const TItemInfo& Source) {
  Item = Source.Item;
  Document = Source.Document;
  // Copied as stored: the source's offset and line belong together already.
  Offset = Source.Offset;
  Line = Source.Line;
  AtLineEnd = Source.AtLineEnd;
  SyncLine();
}

void TItemInfo::SetPosition(TNode* AItem, int32_t AOffset, int32_t ALine) {
  Item = AItem;
  if (ALine != -1) SetLine(ALine);
  if (AOffset != -1) SetOffset(AOffset);
}

void TItemInfo::Reset() {
  Item = nullptr;
  Offset = 0;
  Line = 0;
  AtLineEnd = 0;
}

void TItemInfo::SyncLine() {
  if (TTextItem* run = Run()) {
    // A line of an earlier pass may be gone; stay on the run's lines.
    Line = std::clamp(Line, 0, LastWrapLine(*run));
    run->CurrentLine = Line;
  }
}

int32_t TItemInfo::LineStart(int32_t L) const {
  TTextItem* run = Run();
  if (!run || L <= 0) return 0;
  const TWrapInfo* before = run->Wrap.GetWrap(std::min(L, run->Wrap.GetLineCount()) - 1);
  return before ? before->EndPos : 0;
}

void TItemInfo::LineFromOffset() {
  if (TTextItem* run = Run()) {
    const auto& wraps = run->Wrap.Wraps;
    Line = LastWrapLine(*run);
    // EndPos counts the characters up to each line's end; the lines are sorted by it, so
    // the first that holds the offset is searched for, not walked to.
    const auto* found = std::partition_point(wraps.begin(), wraps.end(), [this](const TWrapInfo& W) {
      return AtLineEnd ? W.EndPos < Offset : W.EndPos <= Offset;
    });
    if (found != wraps.end()) Line = static_cast<int32_t>(found - wraps.begin());
  }
  SyncLine();
}

// --- reading -------------------------------------------------------------------------

int32_t TItemInfo::GetOffset() {
  SyncLine();
  return Run() ? Offset : -1;
}

int32_t TItemInfo::GetLine() const { return Run() ? Line : -1; }

int32_t TItemInfo::GetColumn() const {
  TTextItem* run = Run();
  if (!run) return -1;
  // Relative to the position's own wrap line: after PrevLine the offset at a soft wrap
  // belongs to the earlier line whatever AtLineEnd says.
  const int32_t line = std::clamp(Line, 0, LastWrapLine(*run));
  const int32_t length = static_cast<int32_t>(run->Wrap.GetLine(line).size());
  return std::clamp(Offset - LineStart(line), 0, length);
}

int32_t TItemInfo::GetLineNo() {
  TVisibleItem* visible = Visible();
  if (!visible) return 0;
  SyncLine();
  return visible->GetLineNo();
}

TParagraph* TItemInfo::GetParagraph() const { return HasItem() ? ParagraphOf(Item->Parent()) : nullptr; }

TParagraph* TItemInfo::NextParagraph() const {
  TParagraph* own = GetParagraph();
  if (!own) return nullptr;
  TNode* next = own->NextNode();
  return next ? static_cast<TParagraph*>(next->FindNextOfClass(TParagraph::StaticClass())) : nullptr;
}

TParagraph* TItemInfo::PrevParagraph() const {
  TParagraph* own = GetParagraph();
  if (!own) return nullptr;
  for (TNode* n = Item->PreviousNode(); n; n = n->PreviousNode())
    if (n != own && n->InheritsFrom(TParagraph::StaticClass())) return static_cast<TParagraph*>(n);
  return nullptr;
}

int TItemInfo::GetItemIndex() const {
  return HasItem() && Item->Parent() ? Item->Parent()->Children().IndexOf(Item) : -1;
}

// --- setting -------------------------------------------------------------------------

void TItemInfo::SetOffset(int32_t O) {
  TTextItem* run = Run();
  Offset = run ? std::clamp(O, 0, TextLength(*run)) : O;
  // Never between the halves of a surrogate pair: before the character.
  if (run && SplitsPair(run->Wrap.Reader(), static_cast<size_t>(Offset))) --Offset;
  LineFromOffset();
}

void TItemInfo::SetLine(int32_t L) {
  Line = L;
  SyncLine();
}

void TItemInfo::SetColumn(int32_t C) {
  if (!Run()) return;
  SyncLine();
  SetOffset(LineStart(Line) + C);
}

// --- predicates ----------------------------------------------------------------------

bool TItemInfo::IsFirstItem() const {
  TNode* root = Root();
  return HasItem() && Item == root->FindNextOfClass(TVisibleItem::StaticClass());
}

bool TItemInfo::IsLastItem() const {
  TNode* root = Root();
  return HasItem() && Item == root->FindPreviousOfClass(TVisibleItem::StaticClass());
}

bool TItemInfo::IsInFirstLine() const {
  if (!IsFirstItem()) return false;
  return !Run() || Line <= 0;
}

bool TItemInfo::IsInLastLine() const {
  if (!IsLastItem()) return false;
  TTextItem* run = Run();
  return !run || Line >= LastWrapLine(*run);
}

bool TItemInfo::IsAtDocumentStart() const {
  if (!IsFirstItem()) return false;
  return !Run() || Offset <= 0;
}

bool TItemInfo::IsAtDocumentEnd() const {
  if (!IsLastItem()) return false;
  TTextItem* run = Run();
  return !run || Offset >= TextLength(*run);
}

bool TItemInfo::IsAtLastCharacter() const {
  if (!IsLastItem()) return false;
  TTextItem* run = Run();
  return !run || Offset >= TextLength(*run) - 1;
}

bool TItemInfo::IsAtItemStart() const { return !Run() || Offset < 1; }

bool TItemInfo::IsAtItemEnd() const {
  TTextItem* run = Run();
  return !run || Offset >= TextLength(*run);
}

bool TItemInfo::StartsLine() {
  if (IsInFirstLine()) return true;
  if (!Visible()) return false;
  TItemInfo before(*this);
  before.PrevLine();
  return before.GetLineNo() < GetLineNo();
}

bool TItemInfo::EndsLine() {
  if (IsInLastLine()) return true;
  if (!Visible()) return false;
  TItemInfo after(*this);
  after.NextLine();
  return after.GetLineNo() > GetLineNo();
}

// --- item and segment steps ----------------------------------------------------------

void TItemInfo::ToItemStart() {
  if (Run()) SetOffset(0);
}

void TItemInfo::ToItemEnd() {
  if (TTextItem* run = Run()) SetOffset(TextLength(*run));
}

void TItemInfo::MoveToDocumentStart() {
  TNode* root = Root();
  Item = root ? root->FindNextOfClass(TVisibleItem::StaticClass()) : nullptr;
  ToItemStart();
}

void TItemInfo::MoveToDocumentEnd() {
  TNode* root = Root();
  Item = root ? root->FindPreviousOfClass(TVisibleItem::StaticClass()) : nullptr;
  ToItemEnd();
}

void TItemInfo::NextItem() {
  if (!HasItem()) return;
  TNode* next = Item->NextNode();
  // Past the last node the position stays at the document's end, not at its last
  // item's start.
  if (!next) return MoveToDocumentEnd();
  Item = next;
  ToItemStart();
}

void TItemInfo::PrevItem() {
  if (!HasItem()) return;
  TNode* prev = Item->PreviousNode();
  if (!prev) return MoveToDocumentStart();
  Item = prev;
  ToItemEnd();
}

void TItemInfo::NextLine() {
  if (!HasItem()) return;
  do {
    TTextItem* run = Run();
    if (run && Line < LastWrapLine(*run)) {
      SetLine(Line + 1);
      SetColumn(0);
    } else if (run) {
      NextItem();
    } else {
      NextItem();
      SetOffset(0);
    }
  } while (Item && !Visible());
}

void TItemInfo::PrevLine() {
  if (!HasItem()) return;
  do {
    TTextItem* run = Run();
    if (run && Line > 0) {
      SetLine(Line - 1);
      AtLineEnd = 1;
      SetColumn(static_cast<int32_t>(run->Wrap.GetLine(Line).size()));
      AtLineEnd = 0;
    } else {
      PrevItem();
    }
  } while (Item && !Visible());
}

// --- character steps and moves -------------------------------------------------------

void TItemInfo::CharRight() {
  if (!HasItem()) return;
  TTextItem* run = Run();
  if (!run) return NextLine();
  if (IsAtLastCharacter())
    ToItemEnd();
  else if (Offset >= TextLength(*run))
    NextLine();
  else
    SetOffset(NextCaretStop(run->Wrap.Reader(), Offset));
}

void TItemInfo::CharLeft() {
  if (!HasItem()) return;
  TTextItem* run = Run();
  if (!run) return PrevLine();
  if (IsAtDocumentStart())
    ToItemStart();
  else if (Offset > 0)
    SetOffset(PrevCaretStop(run->Wrap.Reader(), Offset));
  else
    PrevLine();
}

void TItemInfo::StepOnScreen(bool ToRight) {
  const std::vector<TItemInfo> segments = LineSegments(*this);
  TRect caret;
  GetCaretRect(caret);
  const std::vector<TCaretStop> here = CaretStops(segments);
  const TCaretStop* next = StopBeside(here, caret.Left, ToRight ? 1 : -1, Item);
  while (next && OnePlace(*this, caret.Left, *next)) next = StopBeside(here, next->X, ToRight ? 1 : -1, Item);
  if (next) return Assign(next->At);
  // Off the line's end: a line goes on from the end its paragraph reads towards.
  if (segments.empty()) return;
  const bool forward = ToRight != ReadsRightToLeft(segments.front());
  TItemInfo to(forward ? segments.back() : segments.front());
  if (forward ? to.IsInLastLine() : to.IsInFirstLine()) return;
  forward ? to.NextLine() : to.PrevLine();
  if (!to.Item) return;
  // Inside a paragraph the next line is entered from the side the caret went off at; into
  // another paragraph the caret goes to the start (end) of its line, as in text order.
  if (to.GetParagraph() != GetParagraph()) {
    forward ? to.MoveToLineStart() : to.MoveToLineEnd();
    return Assign(to);
  }
  const std::vector<TCaretStop> stops = CaretStops(LineSegments(to));
  if (const TCaretStop* edge = StopBeside(stops, ToRight ? INT32_MIN : INT32_MAX, 0, nullptr)) Assign(edge->At);
}

bool TItemInfo::ToNearestStop(int32_t X) {
  const std::vector<TItemInfo> segments = LineSegments(*this);
  if (!PlacedByDirection(segments)) return false;
  const std::vector<TCaretStop> stops = CaretStops(segments);
  if (const TCaretStop* nearest = StopBeside(stops, X, 0, nullptr)) Assign(nearest->At);
  return true;
}

void TItemInfo::MoveLeft() {
  if (!HasItem()) return;
  // Where pieces stand in the order they are seen, the caret moves on screen.
  if (PlacedByDirection(LineSegments(*this))) return StepOnScreen(false);
  TNode* was = Item;
  // The start of a run and the end of the run before it are one caret place.
  if (GetOffset() == 0 && !StartsLine()) CharLeft();
  if (Item == was) return CharLeft();
  if (!Item) return;
  // An image that starts its line was the step: its place differs from the end of the
  // line before.
  if (!Run() && StartsLine()) return;
  if (!IsTab(Item->NextNode())) return CharLeft();
  // The tab was the step.
  TTextItem* run = Run();
  if (StartsLine() && IsAtItemStart() && run && !run->GetText().empty()) CharLeft();
}

void TItemInfo::MoveRight() {
  if (!HasItem()) return;
  if (PlacedByDirection(LineSegments(*this))) return StepOnScreen(true);
  TNode* was = Item;
  if (TTextItem* run = Run(); run && Offset == TextLength(*run) && !EndsLine()) CharRight();
  if (Item == was) return CharRight();
  if (!Item) return;
  if (!IsTab(Item->PreviousNode())) return CharRight();
  TTextItem* run = Run();
  if (EndsLine() && IsAtItemEnd() && run && !run->GetText().empty()) CharRight();
}

void TItemInfo::MoveDown() {
  if (!HasItem()) return;
  TRect caret;
  GetCaretRect(caret);
  const int32_t x = caret.Left;
  const int32_t line = GetLineNo();
  TItemInfo last(*this);
  last.MoveToDocumentEnd();
  if (last.GetLineNo() <= line) return;  // already on the last line
  do {
    NextLine();
    if (!Item) return;
    const int32_t delta = GetLineNo() - line;
    if (delta > 1) {  // the next line has no segment that reaches x
      PrevLine();
      if (GetLineNo() == line) NextLine();
      break;
    }
    TRect r;
    if (delta > 0 && GetItemRect(r) && r.Right >= x) break;
  } while (!IsInLastLine());
  // A last line shorter than x: its end, as for any other shorter line.
  TRect r;
  if (IsInLastLine() && GetItemRect(r) && r.Right < x) MoveToLineEnd();
  // A line placed by direction: its segments are not in the order seen.
  if (!ToNearestStop(x)) SetCaretX(x);
}

void TItemInfo::MoveUp() {
  if (!HasItem()) return;
  TRect caret;
  GetCaretRect(caret);
  const int32_t x = caret.Left;
  const int32_t line = GetLineNo();
  TItemInfo first(*this);
  first.MoveToDocumentStart();
  if (line <= first.GetLineNo()) return;  // already on the first line
  AtLineEnd = 1;
  do {
    PrevLine();
    if (!Item) return;
    const int32_t delta = GetLineNo() - line;
    if (delta < -1) {
      NextLine();
      if (GetLineNo() == line) PrevLine();
      break;
    }
    TRect r;
    if (delta < 0 && GetItemRect(r) && r.Left <= x) break;
  } while (!IsInFirstLine());
  AtLineEnd = 0;
  if (!ToNearestStop(x)) SetCaretX(x);
}

void TItemInfo::MoveToLineStart() {
  if (!HasItem()) return;
  AtLineEnd = 1;
  while (!StartsLine() && !IsAtDocumentStart() && Item) PrevLine();
  AtLineEnd = 0;
  SetColumn(0);
}

void TItemInfo::ToSegmentEnd() {
  TTextItem* run = Run();
  if (!run) return NextLine();
  const int32_t length = static_cast<int32_t>(run->Wrap.GetLine(Line).size());
  // Before the break character of a soft wrap, so that the caret shows on this line.
  SetColumn(Line < LastWrapLine(*run) ? std::max(length - 1, 0) : length);
}

void TItemInfo::MoveToLineEnd() {
  if (!HasItem()) return;
  SyncLine();
  while (!EndsLine()) {
    if (IsAtLastCharacter()) return;
    NextLine();
    if (!Item) return;
  }
  ToSegmentEnd();
}

void TItemInfo::SetCaretX(int32_t X) {
  TTextItem* run = Run();
  if (!run) return;
  SyncLine();
  const TRect line = run->GetRect();
  const WideString text = run->GetCurrentLineText();
  const int32_t count = static_cast<int32_t>(std::min<size_t>(text.size(), INT32_MAX));
  if (TZirkCachedFont* drawn = PlacedAsDrawn(*run)) {
    // Pango's own answer, a word of the other direction inside the line included; beside the
    // line the position stays, as it does past the end of any other line.
    if (count == 0 || X < line.Left || X >= line.Right) return;
    const TJoinContext around = JoinContextOf(*run, run->CurrentLine);
    const int64_t origin = int64_t{line.Left} - (DrawnPastLeft(*run) ? run->GetFont()->TextWidth(u" ", 1, 1) : 0);
    const size_t at = std::min(drawn->DrawnOffsetAt(text, ClampToInt(X - origin), around.Around()), text.size());
    const int32_t saved = AtLineEnd;
    AtLineEnd = static_cast<int32_t>(at) == count ? 1 : saved;
    SetColumn(static_cast<int32_t>(at));
    AtLineEnd = saved;
    return;
  }
  const int64_t dx = static_cast<int64_t>(X) - line.Left;
  const TZirkFont* font = run->GetFont();
  int64_t prev = 0;
  int64_t cur = 0;
  int32_t before = 0;  // the column before the character being measured
  for (int32_t i = 1; i <= count; ++i) {
    cur += font ? font->TextWidth(text, i, 1) : 0;
    // A cluster (a surrogate pair, a flag, a letter with its marks) is one character: its
    // parts are measured together.
    if (!IsClusterBoundary(text, static_cast<size_t>(i))) continue;
    if ((prev + cur) / 2 > dx) return SetColumn(before);
    prev = cur;
    before = i;
  }
  if (count == 0 || dx >= cur) return;
  // The end of a soft-wrapped line stays on that line rather than the next one's start.
  const int32_t saved = AtLineEnd;
  AtLineEnd = 1;
  SetColumn(count);
  AtLineEnd = saved;
}

// --- points --------------------------------------------------------------------------

bool TItemInfo::InSegment(int32_t X, int32_t Y, int32_t WidenY) {
  TRect r;
  if (!GetItemRect(r)) return false;
  r.Top = static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(r.Top) - WidenY, INT32_MIN));
  r.Bottom = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(r.Bottom) + WidenY, INT32_MAX));
  return Holds(r, X, Y);
}

bool TItemInfo::SearchLine(int32_t X, int32_t Y, bool Down) {
  const TSheetInfo* sheet = FindPageFormat(Root());
  const int32_t right = (sheet ? std::max(sheet->PageWidth, sheet->ScaledPageWidth) : 0) + 5000;
  for (;;) {
    TRect r;
    // Only the band of the segment counts: x is settled once the line is found.
    if (GetItemRect(r) && Holds(TRect{0, r.Top, right, r.Bottom}, X, Y)) return true;
    if (Down ? IsInLastLine() : IsInFirstLine()) return false;
    Down ? NextLine() : PrevLine();
    if (!Item) return false;
  }
}

void TItemInfo::ScanToY(int32_t Y) {
  MoveToDocumentStart();
  for (TRect r; Item && !IsInLastLine(); NextLine())
    if (GetItemRect(r) && r.Bottom >= Y) return;
}

void TItemInfo::WalkLine(int32_t X, int32_t Y, int32_t L, int32_t WidenY) {
  while (Item && !InSegment(X, Y, WidenY) && !IsInLastLine() && GetLineNo() == L) NextLine();
}

bool TItemInfo::ToVisualLineEnd(int32_t X) {
  const std::vector<TItemInfo> segments = LineSegments(*this);
  if (!PlacedByDirection(segments)) return false;
  int32_t left = INT32_MAX, right = INT32_MIN;
  for (TItemInfo s : segments)
    if (TRect r; s.GetItemRect(r)) left = std::min(left, r.Left), right = std::max(right, r.Right);
  const bool toLeft = X < left;
  if (!toLeft && X < right) return false;
  // A line starts on its paragraph's side: beside that side its start, beside the other its end.
  Assign(segments.front());
  toLeft == ReadsRightToLeft(segments.front()) ? MoveToLineEnd() : MoveToLineStart();
  return true;
}

void TItemInfo::SetFromPoint(int32_t X, int32_t Y) {
  TNode* root = Root();
  if (!root || !root->HasChildNodes()) return;
  if (!HasItem()) MoveToDocumentStart();
  if (!Item) return;
  TRect r;
  if (GetItemRect(r) && Holds(r, X, Y)) return;

  const TItemInfo kept(*this);
  MoveToDocumentStart();
  // Above the first line's highest segment: an image on that line may stand higher than
  // its first segment.
  int32_t top = 0;
  int32_t bottom = 0;
  GetLineExtent(top, bottom);
  if (Y < top) return MoveToLineStart();
  MoveToDocumentEnd();
  if (GetItemRect(r) && Y > r.Bottom) return MoveToLineEnd();

  Assign(kept);
  MoveToLineStart();
  GetLineExtent(top, bottom);
  if (!SearchLine(X, Y, top <= Y)) return ScanToY(Y);
  MoveToLineStart();

  // Cells of a row stand side by side: find the segment that holds the point among the
  // row's cells rather than by line.
  if (TNode* cell = Item->FindAncestor(TTableCell::StaticClass())) {
    if (TNode* row = cell->Parent()) {
      const int rowLevel = row->NodeLevel();
      Item = row;
      do {
        NextLine();
      } while (Item && !InSegment(X, Y, 0) && Item->NodeLevel() > rowLevel && !IsInLastLine());
      if (!Item) return;
    }
  }

  int32_t line = GetLineNo();
  int32_t widen = 0;
  WalkLine(X, Y, line, widen);
  if (GetLineNo() != line) {
    // Left the line without a hit: walk it again, letting only x decide.
    PrevLine();
    MoveToLineStart();
    line = GetLineNo();
    widen = 5000;
    WalkLine(X, Y, line, widen);
  }
  // On the document's last line, unless the walk left the line found for it.
  if (IsInLastLine() && GetLineNo() == line && !InSegment(X, Y, widen)) {
    GetItemRect(r);
    if (ToVisualLineEnd(X)) return;
    return X < r.Right ? MoveToLineStart() : MoveToLineEnd();
  }
  if (GetLineNo() != line) {
    PrevLine();
    if (ToVisualLineEnd(X)) return;
    GetItemRect(r);
    X < r.Right ? MoveToLineStart() : MoveToLineEnd();
  }
}

// --- geometry ------------------------------------------------------------------------

int32_t TItemInfo::GetCaretX() {
  TTextItem* run = Run();
  if (!run) return -1;
  SyncLine();
  const int32_t column = GetColumn();
  if (TZirkCachedFont* drawn = PlacedAsDrawn(*run))
    return drawn->DrawnCaretX(run->Wrap.LineView(run->CurrentLine), static_cast<size_t>(std::max(column, 0)),
                              JoinContextOf(*run, run->CurrentLine).Around()) -
           (DrawnPastLeft(*run) ? run->GetFont()->TextWidth(u" ", 1, 1) : 0);
  const TZirkFont* font = run->GetFont();
  // A count of 0 would measure the whole line.
  return column > 0 && font ? font->TextWidth(run->GetCurrentLineText(), 1, column) : 0;
}

void TItemInfo::GetCaretRect(TRect& R) {
  if (TTextItem* run = Run()) {
    const int32_t x = GetCaretX();
    const TPoint topLeft = run->GetTopLeft();
    const TZirkCachedFont* cached = run->GetFont() ? run->GetFont()->CachedFont : nullptr;
    // Saturated: a line far down a long document of tall pictures lies near the largest
    // coordinate. GetCaretX counts from the left of a line that Pango places.
    R.Left = ClampToInt(int64_t{topLeft.X} + x);
    R.Right = ClampToInt(int64_t{R.Left} + 1);
    R.Top = ClampToInt(int64_t{topLeft.Y} + (cached ? cached->HalfLeading() : 0));
    R.Bottom = ClampToInt(int64_t{R.Top} + (cached ? std::abs(int64_t{cached->Height()}) : 0) + 2);
  } else if (TVisibleItem* visible = Visible()) {
    R = visible->GetRect();
    R.Right = ClampToInt(int64_t{R.Left} + 1);
  } else {
    R = TRect{10, 10, 11, 22};
  }
}

bool TItemInfo::GetItemRect(TRect& R) {
  TVisibleItem* visible = Visible();
  if (!visible) return false;
  SyncLine();
  R = visible->GetRect();
  return true;
}

void TItemInfo::GetLineExtent(int32_t& Top, int32_t& Bottom) {
  TVisibleItem* visible = Visible();
  if (!visible) {
    Top = Bottom = 0;
    return;
  }
  SyncLine();
  GetSegmentLineExtent(visible, Run() ? Line : 0, Top, Bottom);
  SyncLine();
}

// --- words ---------------------------------------------------------------------------

bool TItemInfo::GetWordBounds(TWordRange& Range) {
  TTextItem* run = Run();
  if (!run) return false;
  const TTextReader text = run->Wrap.Reader();
  const int32_t length = TextLength(*run);
  // Character n (1-based) is text[n - 1]; Offset lies after character Offset.
  const auto delimiterAt = [&](int32_t n) { return IsWordDelimiter(text[static_cast<size_t>(n - 1)]); };
  Range = {Offset, Offset};
  if (Offset <= 0 || Offset > length || delimiterAt(Offset)) return true;
  int32_t start = Offset;
  while (start > 0 && !delimiterAt(start)) --start;
  int32_t end = Offset;
  while (end <= length && !delimiterAt(end)) ++end;
  Range = {start, end - 1};
  SetOffset(end - 1);
  return true;
}

}  // namespace zirk

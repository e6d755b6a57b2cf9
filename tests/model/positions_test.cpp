/*
 * Exercises TItemInfo, a caret position over a laid-out document tree, through LayoutTest fixtures
 * that build paragraphs of runs, tabs, images, line breaks and tables and lay them out. A position
 * holds an Item, an Offset into a run's text (-1 on other items) and AtLineEnd, which picks the
 * wrap line for an offset at a soft wrap. At builds positions, Where reduces them to comparable
 * Places and Walk records every place a repeated move visits. The tests check lines, columns,
 * caret x and rectangles, character, line and vertical moves, point hits, word bounds and document
 * order. They also check that positions on null or removed items leave every field as it is.
 */
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "model/layouttest.h"
#include "model/edit/zirkpositions.h"

namespace zirk::test {
namespace {

// A caret place: the item and the run offset (-1 on an image).
struct Place {
  const TNode* Item;
  int32_t Offset;
  bool operator==(const Place&) const = default;
};

// Lets gtest print failing places: runs by their text, other items by class name and a null item
// as nil.
std::ostream& operator<<(std::ostream& os, const Place& P) {
  os << "{";
  if (auto* run = NodeAs<TTextItem>(P.Item))
    os << "\"" << std::string(run->GetText().begin(), run->GetText().end()) << "\"";
  else
    os << (P.Item ? P.Item->ClassName() : "nil");
  return os << "@" << P.Offset << "}";
}

class PositionTest : public LayoutTest {
 protected:
  // Places a new position on Item at Offset through SetPosition, with AtLineEnd set first; the
  // default offset -1 suits images and other non-text items.
  TItemInfo At(TNode* Item, int32_t Offset = -1, int32_t AtLineEnd = 0) {
    TItemInfo p(Doc.get());
    p.AtLineEnd = AtLineEnd;
    p.SetPosition(Item, Offset, -1);
    return p;
  }
  // Only item and offset are kept, so two places compare equal whatever their AtLineEnd.
  static Place Where(TItemInfo& P) { return {P.Item, P.GetOffset()}; }
  TWhiteSpace* Tab(TParagraph* P) { return P->AddTab(); }

  // The places a move visits from Start, the start included, until it stops moving.
  static std::vector<Place> Walk(TItemInfo Start, void (TItemInfo::*Move)()) {
    std::vector<Place> seen{Where(Start)};
    // The cap of 100 steps ends a walk even if a move kept cycling without ever standing still.
    for (int i = 0; i < 100; ++i) {
      (Start.*Move)();
      // A move that leaves the place unchanged ends the walk, so the final place is recorded once.
      if (Where(Start) == seen.back()) break;
      seen.push_back(Where(Start));
    }
    return seen;
  }

  // The width of the first Count characters of Run's wrap line Line.
  static int32_t Prefix(TTextItem* Run, int Line, int32_t Count) {
    // A zero count is answered without the font; other counts measure the start of the wrap line's
    // text through the run's font, as the caret code does.
    return Count == 0 ? 0 : Run->GetFont()->TextWidth(Run->Wrap.GetLine(Line), 1, Count);
  }
};

// Wrap line rectangles are in page coordinates, which is what SetFromPoint and GetCaretRect use.
TRect LineRect(const TTextItem* Run, int Line) { return Run->Wrap.GetLineRect(Line); }

// ---- a position without item, or with an item that left the document

TEST_F(PositionTest, NewPositionReportsNothingAndStaysPut) {
  Run(Para(), u"abc");
  Layout();
  TItemInfo p(Doc.get());
  EXPECT_EQ(p.GetLineNo(), 0);
  EXPECT_EQ(p.GetOffset(), -1);
  EXPECT_EQ(p.GetLine(), -1);
  EXPECT_EQ(p.GetColumn(), -1);
  EXPECT_EQ(p.GetCaretX(), -1);
  TRect r;
  p.GetCaretRect(r);
  // Without an item the caret rectangle is a fixed box 1 pixel wide and 12 high at 10,10.
  EXPECT_EQ(r, (TRect{10, 10, 11, 22}));
  EXPECT_FALSE(p.GetItemRect(r));
  EXPECT_EQ(p.GetParagraph(), nullptr);
  EXPECT_EQ(p.GetItemIndex(), -1);
}

// Every operation on a position that has no usable item leaves it as it is and reads no
// item; MoveToDocumentStart / End and SetFromPoint recover.
TEST_F(PositionTest, OperationsWithoutUsableItemDoNothing) {
  TParagraph* para = Para();
  TTextItem* kept = Run(para, u"kept");
  TTextItem* gone = Run(para, u"gone");
  auto img = std::make_unique<TImageItem>();
  img->Rect = TRect{0, 0, 10, 10};
  TImageItem* image = para->AppendChild(std::move(img));
  Layout();
  // Both items were laid out and then detached, so they keep geometry but are no longer in the
  // document; the test owns them through the returned pointers.
  std::unique_ptr<TNode> removedRun = para->RemoveChild(gone);
  std::unique_ptr<TNode> removedImage = para->RemoveChild(image);

  const std::vector<std::pair<const char*, std::function<void(TItemInfo&)>>> ops = {
      {"MoveLeft", [](TItemInfo& p) { p.MoveLeft(); }},
      {"MoveRight", [](TItemInfo& p) { p.MoveRight(); }},
      {"MoveUp", [](TItemInfo& p) { p.MoveUp(); }},
      {"MoveDown", [](TItemInfo& p) { p.MoveDown(); }},
      {"MoveToLineStart", [](TItemInfo& p) { p.MoveToLineStart(); }},
      {"MoveToLineEnd", [](TItemInfo& p) { p.MoveToLineEnd(); }},
      {"CharLeft", [](TItemInfo& p) { p.CharLeft(); }},
      {"CharRight", [](TItemInfo& p) { p.CharRight(); }},
      {"PrevLine", [](TItemInfo& p) { p.PrevLine(); }},
      {"NextLine", [](TItemInfo& p) { p.NextLine(); }},
      {"PrevItem", [](TItemInfo& p) { p.PrevItem(); }},
      {"NextItem", [](TItemInfo& p) { p.NextItem(); }},
      {"ToItemStart", [](TItemInfo& p) { p.ToItemStart(); }},
      {"ToItemEnd", [](TItemInfo& p) { p.ToItemEnd(); }},
      {"SetCaretX", [](TItemInfo& p) { p.SetCaretX(70); }},
      {"SetColumn", [](TItemInfo& p) { p.SetColumn(1); }},
      {"StartsLine", [](TItemInfo& p) { EXPECT_FALSE(p.StartsLine()); }},
      {"EndsLine", [](TItemInfo& p) { EXPECT_FALSE(p.EndsLine()); }},
      {"Predicates",
       [](TItemInfo& p) {
         EXPECT_FALSE(p.IsFirstItem() || p.IsLastItem() || p.IsInFirstLine() || p.IsInLastLine() ||
                      p.IsAtDocumentStart() || p.IsAtDocumentEnd() || p.IsAtLastCharacter());
       }},
      {"GetWordBounds",
       [](TItemInfo& p) {
         TWordRange range;
         EXPECT_FALSE(p.GetWordBounds(range));
       }},
      {"Geometry",
       [](TItemInfo& p) {
         TRect r;
         EXPECT_FALSE(p.GetItemRect(r));
         p.GetCaretRect(r);
         EXPECT_EQ(r, (TRect{10, 10, 11, 22}));
         int32_t top = 1, bottom = 1;
         p.GetLineExtent(top, bottom);
         EXPECT_EQ(p.GetLineNo(), 0);
       }},
      {"Paragraphs",
       [](TItemInfo& p) {
         EXPECT_EQ(p.GetParagraph(), nullptr);
         EXPECT_EQ(p.NextParagraph(), nullptr);
         EXPECT_EQ(p.PrevParagraph(), nullptr);
       }},
  };
  for (TNode* item : {static_cast<TNode*>(nullptr), removedRun.get(), removedImage.get()}) {
    for (const auto& [name, op] : ops) {
      SCOPED_TRACE(std::string(name) + " on " + (item ? item->ClassName() : "nil"));
      TItemInfo p(Doc.get());
      // Item and Offset are written directly rather than through SetPosition, so the position
      // keeps the unusable item exactly as given.
      p.Item = item;
      p.Offset = 2;
      op(p);
      // Every operation must leave both fields untouched and HasItem false.
      EXPECT_EQ(p.Item, item);
      EXPECT_EQ(p.Offset, 2);
      EXPECT_FALSE(p.HasItem());
    }
    TItemInfo other = At(kept, 1);
    TItemInfo p(Doc.get());
    p.Item = item;
    // A position without usable item compares equal to any other, in either order.
    EXPECT_EQ(ComparePositions(p, other), 0);
    EXPECT_EQ(ComparePositions(other, p), 0);
    // Recovering: the point and document moves set a live item.
    p.SetFromPoint(LineRect(kept, 0).Left + 1, LineRect(kept, 0).Top + 1);
    EXPECT_EQ(p.Item, kept);
    p.Item = item;
    p.MoveToDocumentEnd();
    EXPECT_EQ(p.Item, kept);
  }
}

TEST_F(PositionTest, LiesWithinTellsWhatADeletionWouldTakeAlong) {
  TParagraph* a = Para();
  TTextItem* run = Run(a, u"x");
  TParagraph* b = Para();
  TItemInfo p = At(run, 0);
  // A position lies within its own item, its paragraph and the document, and within nothing else,
  // null included.
  EXPECT_TRUE(p.LiesWithin(a));
  EXPECT_TRUE(p.LiesWithin(run));
  EXPECT_TRUE(p.LiesWithin(Doc.get()));
  EXPECT_FALSE(p.LiesWithin(b));
  EXPECT_FALSE(p.LiesWithin(nullptr));
}

TEST_F(PositionTest, MovesInADocumentWithoutVisibleItemsLeaveNoItem) {
  // A paragraph holding only a line break leaves no item a position can stand on, so all three
  // moves keep Item null.
  Para()->AddLineBreak();
  Layout();
  TItemInfo p(Doc.get());
  p.MoveToDocumentStart();
  EXPECT_EQ(p.Item, nullptr);
  p.MoveToDocumentEnd();
  EXPECT_EQ(p.Item, nullptr);
  p.SetFromPoint(100, 100);
  EXPECT_EQ(p.Item, nullptr);
}

// ---- offsets, wrap lines and columns

class WrapTest : public PositionTest {
 protected:
  // "abcde fgh" broken after the blank: wrap lines "abcde " and "fgh".
  void SetUp() override {
    PositionTest::SetUp();
    Font = DejaVu();
    // The width fits "abcde" and one hyphen but not "abcde f", so the run wraps after its blank;
    // the asserts below confirm the two wrap lines.
    SetContentWidth(WidthOf(Font, u"abcde") + WidthOf(Font, u"-"));
    Wrapped = Run(Para(), u"abcde fgh", Font);
    Layout();
    ASSERT_EQ(Wrapped->Wrap.GetLineCount(), 2);
    ASSERT_EQ(Wrapped->Wrap.GetLine(0), u"abcde ");
  }
  TZirkFont* Font = nullptr;
  TTextItem* Wrapped = nullptr;
};

TEST_F(WrapTest, OffsetAtASoftWrapBelongsToTheLineAtLineEndPicks) {
  struct Case {
    int32_t Offset, AtLineEnd, Line, Column;
  };
  for (const Case c : {Case{0, 0, 0, 0}, Case{5, 0, 0, 5}, Case{6, 0, 1, 0}, Case{6, 1, 0, 6}, Case{7, 0, 1, 1},
                       Case{9, 0, 1, 3}, Case{9, 1, 1, 3}, Case{42, 0, 1, 3}, Case{-3, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "offset " << c.Offset << " AtLineEnd " << c.AtLineEnd);
    TItemInfo p = At(Wrapped, c.Offset, c.AtLineEnd);
    EXPECT_EQ(p.GetLine(), c.Line);
    EXPECT_EQ(p.GetColumn(), c.Column);
    EXPECT_EQ(p.GetLineNo(), c.Line);
    // GetCaretX is measured from the wrap line's left edge, as the prefix width of the column.
    EXPECT_EQ(p.GetCaretX(), Prefix(Wrapped, c.Line, c.Column));
  }
}

TEST_F(WrapTest, LineEndStopsBeforeTheWrappingBlank) {
  TItemInfo p = At(Wrapped, 2);
  p.MoveToLineEnd();
  EXPECT_EQ(p.GetOffset(), 5);
  EXPECT_EQ(p.GetLine(), 0);
  p.MoveToLineStart();
  EXPECT_EQ(p.GetOffset(), 0);
  p = At(Wrapped, 7);
  p.MoveToLineStart();
  EXPECT_EQ(p.GetOffset(), 6);
  EXPECT_EQ(p.GetLine(), 1);
  p.MoveToLineEnd();
  EXPECT_EQ(p.GetOffset(), 9);
}

TEST_F(WrapTest, CharacterStepsCrossTheWrapOnce) {
  std::vector<Place> right = Walk(At(Wrapped, 0), &TItemInfo::MoveRight);
  ASSERT_EQ(right.size(), 10u);
  for (int32_t i = 0; i < 10; ++i) EXPECT_EQ(right[static_cast<size_t>(i)].Offset, i);
  std::vector<Place> left = Walk(At(Wrapped, 9), &TItemInfo::MoveLeft);
  ASSERT_EQ(left.size(), 10u);
  EXPECT_EQ(left.back().Offset, 0);
}

TEST_F(WrapTest, CaretRectangleSitsOnTheWrapLine) {
  TItemInfo p = At(Wrapped, 8);
  TRect r;
  p.GetCaretRect(r);
  const TRect line = LineRect(Wrapped, 1);
  EXPECT_EQ(r.Left, line.Left + Prefix(Wrapped, 1, 2));
  EXPECT_EQ(r.Right, r.Left + 1);
  EXPECT_EQ(r.Top, line.Top + Font->CachedFont->HalfLeading());
  // The caret starts below the half leading and is the font height plus 2 pixels tall.
  EXPECT_EQ(r.Bottom, r.Top + Font->CachedFont->Height() + 2);
  // Another position on the same run does not disturb this one's geometry.
  TItemInfo other = At(Wrapped, 1);
  other.GetCaretRect(r);
  EXPECT_TRUE(p.GetItemRect(r));
  EXPECT_EQ(r, line);
}

TEST_F(WrapTest, SetCaretXPicksTheNearestCharacterBoundary) {
  const TRect line = LineRect(Wrapped, 0);
  // Midpoints of the characters of "abcde ".
  auto mid = [&](int32_t i) { return line.Left + (Prefix(Wrapped, 0, i - 1) + Prefix(Wrapped, 0, i)) / 2; };
  const int32_t full = line.Left + Prefix(Wrapped, 0, 6);
  struct Case {
    int32_t X, Offset, Line;
  };
  // At a midpoint the later boundary wins: mid(1) gives offset 1, while one pixel left of mid(3)
  // still gives 2. Points left of the line give 0, and full - 1 gives 6, the wrap.
  for (const Case c : {Case{line.Left - 30, 0, 0}, Case{line.Left, 0, 0}, Case{mid(1), 1, 0}, Case{mid(1) + 1, 1, 0},
                       Case{mid(3) - 1, 2, 0}, Case{mid(6), 6, 0}, Case{full - 1, 6, 0}}) {
    SCOPED_TRACE(c.X);
    TItemInfo p = At(Wrapped, 3);
    p.SetCaretX(c.X);
    EXPECT_EQ(p.GetOffset(), c.Offset);
    EXPECT_EQ(p.GetLine(), c.Line);
  }
  // At or beyond the line's width nothing changes.
  for (const int32_t x : {full, full + 100}) {
    TItemInfo p = At(Wrapped, 3);
    p.SetCaretX(x);
    EXPECT_EQ(p.GetOffset(), 3);
  }
  // The end of the soft-wrapped line stays on it.
  TItemInfo p = At(Wrapped, 3);
  p.SetCaretX(full - 1);
  TRect r;
  p.GetCaretRect(r);
  EXPECT_EQ(r.Top, line.Top + Font->CachedFont->HalfLeading());
  EXPECT_EQ(r.Left, full);
}

// ---- character steps over runs, tabs, images and paragraphs

class StepTest : public PositionTest {
 protected:
  // "ab" "cd" / "ef" tab "gh" / image "ij"
  void SetUp() override {
    PositionTest::SetUp();
    TParagraph* p1 = Para();
    Ab = Run(p1, u"ab");
    Cd = Run(p1, u"cd");
    TParagraph* p2 = Para();
    Ef = Run(p2, u"ef");
    Tab(p2);
    Gh = Run(p2, u"gh");
    TParagraph* p3 = Para();
    // Image before Ij makes the third paragraph start with a non-text item, 20 by 20 pixels.
    Img = Image(p3, 20, 20);
    Ij = Run(p3, u"ij");
    Layout();
  }
  TTextItem *Ab, *Cd, *Ef, *Gh, *Ij;
  TImageItem* Img;
};

TEST_F(StepTest, MoveRightVisitsEachCaretPlaceOnce) {
  // The end of one run and the start of the next are one stop, so {Ab, 2} is followed by {Cd, 1}.
  // The tab gets no stop, and the image is one stop at offset -1. {Cd, 2} to {Ef, 0} is a step
  // across paragraphs.
  const std::vector<Place> expected = {{Ab, 0}, {Ab, 1}, {Ab, 2}, {Cd, 1}, {Cd, 2}, {Ef, 0}, {Ef, 1}, {Ef, 2},
                                       {Gh, 0}, {Gh, 1}, {Gh, 2}, {Img, -1}, {Ij, 0}, {Ij, 1}, {Ij, 2}};
  EXPECT_EQ(Walk(At(Ab, 0), &TItemInfo::MoveRight), expected);
}

TEST_F(StepTest, MoveLeftVisitsEachCaretPlaceOnce) {
  // Leftwards the shared run boundary is reported as {Cd, 0}, and {Ab, 2} is skipped.
  const std::vector<Place> expected = {{Ij, 2}, {Ij, 1}, {Ij, 0}, {Img, -1}, {Gh, 2}, {Gh, 1}, {Gh, 0}, {Ef, 2},
                                       {Ef, 1}, {Ef, 0}, {Cd, 2}, {Cd, 1}, {Cd, 0}, {Ab, 1}, {Ab, 0}};
  EXPECT_EQ(Walk(At(Ij, 2), &TItemInfo::MoveLeft), expected);
}

TEST_F(StepTest, CharacterAndSegmentSteps) {
  struct Case {
    const char* Name;
    Place From;
    void (TItemInfo::*Step)();
    Place To;
  };
  // Unlike MoveRight, CharRight at a run end stops at offset 0 of the next run. NextItem and
  // PrevItem step through every node, landing on the tab or the paragraph node itself with offset
  // -1. The last segment makes NextLine stop at the text's end and PrevLine at its start.
  const Case cases[] = {
      {"CharRight inside a run", {Ab, 0}, &TItemInfo::CharRight, {Ab, 1}},
      {"CharRight at a run end", {Ab, 2}, &TItemInfo::CharRight, {Cd, 0}},
      {"CharRight over the tab", {Ef, 2}, &TItemInfo::CharRight, {Gh, 0}},
      {"CharRight on the image", {Img, -1}, &TItemInfo::CharRight, {Ij, 0}},
      {"CharRight at the last character", {Ij, 1}, &TItemInfo::CharRight, {Ij, 2}},
      {"CharRight at the document end", {Ij, 2}, &TItemInfo::CharRight, {Ij, 2}},
      {"CharLeft at a run start", {Cd, 0}, &TItemInfo::CharLeft, {Ab, 2}},
      {"CharLeft on the image", {Img, -1}, &TItemInfo::CharLeft, {Gh, 2}},
      {"CharLeft at the document start", {Ab, 0}, &TItemInfo::CharLeft, {Ab, 0}},
      {"NextLine to the next paragraph", {Cd, 1}, &TItemInfo::NextLine, {Ef, 0}},
      {"NextLine at the last segment", {Ij, 1}, &TItemInfo::NextLine, {Ij, 2}},
      {"PrevLine at the first segment", {Ab, 1}, &TItemInfo::PrevLine, {Ab, 0}},
      {"PrevLine over the tab", {Gh, 1}, &TItemInfo::PrevLine, {Ef, 2}},
      {"NextItem lands on the tab", {Ef, 1}, &TItemInfo::NextItem, {Ef->NextSibling(), -1}},
      {"PrevItem lands on the paragraph", {Ef, 1}, &TItemInfo::PrevItem, {Ef->Parent(), -1}},
      {"MoveToDocumentStart", {Gh, 1}, &TItemInfo::MoveToDocumentStart, {Ab, 0}},
      {"MoveToDocumentEnd", {Gh, 1}, &TItemInfo::MoveToDocumentEnd, {Ij, 2}},
      {"MoveToLineStart over runs", {Cd, 1}, &TItemInfo::MoveToLineStart, {Ab, 0}},
      {"MoveToLineStart over a tab", {Gh, 2}, &TItemInfo::MoveToLineStart, {Ef, 0}},
      {"MoveToLineStart on an image line", {Ij, 2}, &TItemInfo::MoveToLineStart, {Img, -1}},
      {"MoveToLineEnd over runs", {Ab, 0}, &TItemInfo::MoveToLineEnd, {Cd, 2}},
      {"MoveToLineEnd over a tab", {Ef, 0}, &TItemInfo::MoveToLineEnd, {Gh, 2}},
      {"MoveToLineEnd from an image", {Img, -1}, &TItemInfo::MoveToLineEnd, {Ij, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Place holds a const item, while positions take a mutable one.
    TItemInfo p = At(const_cast<TNode*>(c.From.Item), c.From.Offset);
    (p.*c.Step)();
    EXPECT_EQ(Where(p), c.To);
  }
}

TEST_F(StepTest, Predicates) {
  struct Case {
    Place At;
    bool First, Last, StartsLine, EndsLine, DocStart, DocEnd, LastChar, ItemStart, ItemEnd;
  };
  // StartsLine and EndsLine depend on whether the item is first or last on its line, not on the
  // offset: {Ab, 2} starts its line and {Cd, 0} ends it. IsAtLastCharacter holds at both {Ij, 1}
  // and {Ij, 2}, while IsAtDocumentEnd holds only at {Ij, 2}.
  const Case cases[] = {
      {{Ab, 0}, true, false, true, false, true, false, false, true, false},
      {{Ab, 2}, true, false, true, false, false, false, false, false, true},
      {{Cd, 0}, false, false, false, true, false, false, false, true, false},
      {{Gh, 1}, false, false, false, true, false, false, false, false, false},
      {{Img, -1}, false, false, true, false, false, false, false, true, true},
      {{Ij, 1}, false, true, false, true, false, false, true, false, false},
      {{Ij, 2}, false, true, false, true, false, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.At);
    TItemInfo p = At(const_cast<TNode*>(c.At.Item), c.At.Offset);
    EXPECT_EQ(p.IsFirstItem(), c.First);
    EXPECT_EQ(p.IsLastItem(), c.Last);
    EXPECT_EQ(p.StartsLine(), c.StartsLine);
    EXPECT_EQ(p.EndsLine(), c.EndsLine);
    EXPECT_EQ(p.IsAtDocumentStart(), c.DocStart);
    EXPECT_EQ(p.IsAtDocumentEnd(), c.DocEnd);
    EXPECT_EQ(p.IsAtLastCharacter(), c.LastChar);
    EXPECT_EQ(p.IsAtItemStart(), c.ItemStart);
    EXPECT_EQ(p.IsAtItemEnd(), c.ItemEnd);
    // Asking leaves the position where it was.
    EXPECT_EQ(Where(p), c.At);
  }
}

TEST_F(StepTest, ParagraphsAndIndexes) {
  TItemInfo p = At(Gh, 1);
  TParagraph* p2 = static_cast<TParagraph*>(Gh->Parent());
  EXPECT_EQ(p.GetParagraph(), p2);
  // Gh is index 2 in its paragraph: Ef is 0 and the tab 1.
  EXPECT_EQ(p.GetItemIndex(), 2);
  EXPECT_EQ(p.NextParagraph(), Ij->Parent());
  EXPECT_EQ(p.PrevParagraph(), Ab->Parent());
  EXPECT_EQ(At(Ab, 0).PrevParagraph(), nullptr);
  EXPECT_EQ(At(Ij, 0).NextParagraph(), nullptr);
  EXPECT_EQ(ParagraphOf(p2), p2);
  EXPECT_EQ(ParagraphOf(Gh), p2);
  // ParagraphOf gives a paragraph itself, the parent of an item, and null for the document.
  EXPECT_EQ(ParagraphOf(Doc.get()), nullptr);
  EXPECT_TRUE(SameItem(p, At(Gh, 0)));
  EXPECT_FALSE(SameItem(p, At(Ef, 0)));
  TItemInfo copy(Doc.get());
  // Assign copies AtLineEnd along with item and offset.
  copy.Assign(At(Ab, 1, 1));
  EXPECT_EQ(copy.Item, Ab);
  EXPECT_EQ(copy.Offset, 1);
  EXPECT_EQ(copy.AtLineEnd, 1);
}

// ---- vertical moves

class VerticalTest : public PositionTest {
 protected:
  // A long line, a 200-pixel line, a long line, then a 200-pixel last line.
  void SetUp() override {
    PositionTest::SetUp();
    Font = DejaVu();
    for (const WideString& text : {Long(), Short(), Long(), Short()}) Lines.push_back(Run(Para(), text, Font));
    Layout();
  }
  WideString Long() { return u"the quick brown fox jumps over the lazy dog"; }
  WideString Short() {
    WideString s;
    while (WidthOf(Font, s + u"m") <= 200) s += u"m";
    return s;
  }
  // The offset whose caret x is nearest to page x X on run R.
  int32_t OffsetNear(TTextItem* R, int32_t X) {
    TItemInfo p = At(R, 0);
    p.SetCaretX(X);
    return p.GetOffset();
  }
  TZirkFont* Font = nullptr;
  std::vector<TTextItem*> Lines;
};

TEST_F(VerticalTest, DownAndUpKeepThePixelX) {
  TItemInfo p = At(Lines[0], 5);
  // Each step lands on the column nearest to the caret's x before it.
  const int steps[] = {1, 2, 1, 0};
  for (const int target : steps) {
    TRect caret;
    p.GetCaretRect(caret);
    const int32_t before = p.GetLineNo();
    // The move's direction is chosen by comparing the target with the current line number.
    target > before ? p.MoveDown() : p.MoveUp();
    // The expected offset is what SetCaretX finds on the target run for the caret's x before the
    // move.
    EXPECT_EQ(Where(p), (Place{Lines[static_cast<size_t>(target)], OffsetNear(Lines[static_cast<size_t>(target)], caret.Left)}));
  }
}

TEST_F(VerticalTest, DownToAShorterLineEndsAtItsEnd) {
  // x lies 300 pixels right of the margin, beyond the end of any short line.
  const int32_t x = Sheet().ScaledLeftMargin + 300;
  for (size_t target : {1u, 3u}) {  // a middle line and the document's last line
    SCOPED_TRACE(target);
    TItemInfo p = At(Lines[target - 1], OffsetNear(Lines[target - 1], x));
    p.MoveDown();
    // The move lands at the end of the short line, offset equal to its length.
    EXPECT_EQ(Where(p), (Place{Lines[target], static_cast<int32_t>(Short().size())}));
  }
  // Up from x 300 to the short line ends there as well.
  TItemInfo p = At(Lines[2], OffsetNear(Lines[2], x));
  p.MoveUp();
  EXPECT_EQ(Where(p), (Place{Lines[1], static_cast<int32_t>(Short().size())}));
}

TEST_F(VerticalTest, NothingToMoveToOnTheFirstAndLastLines) {
  TItemInfo p = At(Lines[3], 3);
  p.MoveDown();
  EXPECT_EQ(Where(p), (Place{Lines[3], 3}));
  p = At(Lines[0], 3);
  p.MoveUp();
  EXPECT_EQ(Where(p), (Place{Lines[0], 3}));
}

TEST_F(VerticalTest, WrapLinesOfOneRunAreLinesToo) {
  SetUp();
  SetContentWidth(WidthOf(Font, u"aaa bbb") + WidthOf(Font, u"-"));
  TTextItem* run = Run(Para(), u"aaa bbb ccc ddd", Font);
  Layout();
  ASSERT_EQ(run->Wrap.GetLineCount(), 2);
  TItemInfo p = At(run, 1);
  p.MoveDown();
  EXPECT_EQ(p.GetLine(), 1);
  EXPECT_EQ(p.GetOffset(), 9);
  p.MoveUp();
  EXPECT_EQ(p.GetLine(), 0);
  EXPECT_EQ(p.GetOffset(), 1);
}

TEST_F(VerticalTest, EmptyLinesAreSkipped) {
  SetUp();
  TParagraph* para = Para();
  TTextItem* top = Run(para, u"top", Font);
  para->AddLineBreak();
  para->AddLineBreak();
  TTextItem* bottom = Run(para, u"bottom", Font);
  Layout();
  // Two breaks put the bottom run two line numbers after the top one, with an empty line between.
  ASSERT_EQ(bottom->LineNo, top->LineNo + 2);
  TItemInfo p = At(top, 1);
  p.MoveDown();
  EXPECT_EQ(Where(p), (Place{bottom, 1}));
  p.MoveUp();
  EXPECT_EQ(Where(p), (Place{top, 1}));
}

// Line numbers past 65535 stay in order: moves and comparisons across it go forward.
TEST_F(PositionTest, LineNumbersPast65535StayInOrder) {
  TZirkFont* font = DejaVu();
  std::vector<TTextItem*> runs;
  const int32_t numbers[] = {65534, 65535, 65536, 65537};
  for (size_t i = 0; i < 4; ++i) {
    TTextItem* run = Run(Para(), u"abc", font);
    // Line numbers and wrap rectangles are set by hand without a layout pass: tops 100, 120, 140,
    // 160 and numbers on both sides of 65535.
    run->LineNo = numbers[i];
    const int32_t top = 100 + static_cast<int32_t>(i) * 20;
    run->Wrap.SetLineRect(0, TRect{60, top, 60 + WidthOf(font, u"abc"), top + 20});
    runs.push_back(run);
  }
  TItemInfo p = At(runs[1], 1);
  // Each run is alone on its line, so it both starts and ends it.
  EXPECT_TRUE(p.StartsLine());
  EXPECT_TRUE(p.EndsLine());
  p.MoveDown();
  EXPECT_EQ(Where(p), (Place{runs[2], 1}));
  EXPECT_EQ(p.GetLineNo(), 65536);
  p.MoveDown();
  EXPECT_EQ(Where(p), (Place{runs[3], 1}));
  p.MoveUp();
  p.MoveUp();
  EXPECT_EQ(Where(p), (Place{runs[1], 1}));
  TItemInfo later = At(runs[2], 0);
  EXPECT_EQ(ComparePositions(later, p), 1);
  // y 145 falls in the third rectangle, from 140 to 160.
  p.SetFromPoint(61, 145);
  EXPECT_EQ(p.Item, runs[2]);
}

// Every line of a long text is reachable: Down from the first line and Up from the last
// move by one line, whatever the count of lines.
class LongTextTest : public PositionTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(LongTextTest, UpAndDownAtItsEnds) {
  TZirkFont* font = DejaVu();
  const int32_t count = GetParam();
  // Each run is alone in its paragraph, so the document has count lines; the parameters are 40000
  // and 100000.
  for (int32_t i = 0; i < count; ++i) Run(Para(), u"line", font);
  Layout();
  TTextItem* first = NodeAs<TTextItem>(Doc->FirstChild()->FirstChild());
  TTextItem* second = NodeAs<TTextItem>(Doc->Child(1)->FirstChild());
  TTextItem* beforeLast = NodeAs<TTextItem>(Doc->Child(count - 2)->FirstChild());
  TTextItem* last = NodeAs<TTextItem>(Doc->LastChild()->FirstChild());
  TItemInfo p = At(first, 2);
  p.MoveDown();
  EXPECT_EQ(Where(p), (Place{second, 2}));
  EXPECT_EQ(p.GetLineNo(), 1);
  p.MoveUp();
  EXPECT_EQ(Where(p), (Place{first, 2}));
  TItemInfo q = At(last, 2);
  // The last line's number is count - 1, so line numbers run from 0 without gaps.
  EXPECT_EQ(q.GetLineNo(), count - 1);
  q.MoveUp();
  EXPECT_EQ(Where(q), (Place{beforeLast, 2}));
  EXPECT_EQ(q.GetLineNo(), count - 2);
  q.MoveDown();
  EXPECT_EQ(Where(q), (Place{last, 2}));
  EXPECT_EQ(ComparePositions(q, p), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, LongTextTest, ::testing::Values(40000, 100000));

// ---- points

TEST_F(StepTest, SetFromPointFindsTheSegmentUnderThePoint) {
  const TRect ab = LineRect(Ab, 0);
  const TRect cd = LineRect(Cd, 0);
  const TRect gh = LineRect(Gh, 0);
  const TRect ij = LineRect(Ij, 0);
  struct Case {
    const char* Name;
    int32_t X, Y;
    Place To;
    bool CaretX;  // the mouse's SetCaretX(X) follows
  };
  const Case cases[] = {
      {"inside the first run", ab.Left + 1, ab.Top + 1, {Ab, 0}, true},
      {"at the end of the second run", cd.Right - 1, cd.Top + 1, {Cd, 2}, true},
      {"right of a line", cd.Right + 300, cd.Top + 1, {Cd, 2}, true},
      {"left of a line", 5, gh.Top + 1, {Ef, 0}, true},
      {"on the image", Img->Rect.Left + 2, Img->Rect.Top + 2, {Img, -1}, true},
      {"above the first line", ab.Left + 1, ab.Top - 20, {Ab, 0}, false},
      {"below the last line", ij.Left, Img->Rect.Bottom + 500, {Ij, 2}, false},
      {"on the last line right of its end", ij.Right + 50, ij.Top + 1, {Ij, 2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The result must not depend on where the position stood before, an unset item included.
    for (TNode* from : {static_cast<TNode*>(nullptr), static_cast<TNode*>(Ab), static_cast<TNode*>(Ij)}) {
      TItemInfo p = At(from, 0);
      p.SetFromPoint(c.X, c.Y);
      if (c.CaretX) p.SetCaretX(c.X);
      EXPECT_EQ(Where(p), c.To);
    }
  }
}

TEST_F(PositionTest, SetFromPointInAnEmptyDocumentDoesNothing) {
  TItemInfo p(Doc.get());
  p.SetFromPoint(100, 100);
  // With no paragraphs the item stays null.
  EXPECT_EQ(p.Item, nullptr);
}

TEST_F(PositionTest, SetFromPointPicksTheCellUnderThePoint) {
  TZirkFont* font = DejaVu();
  auto table = std::make_unique<TTable>();
  TTable* t = Doc->AppendChild(std::move(table));
  t->AddColumn(0, vkNone);
  t->AddColumn(0, vkNone);
  TTableRow* row = t->AppendChild(std::make_unique<TTableRow>());
  std::vector<TTextItem*> cells;
  for (const char16_t* text : {u"left cell", u"right cell"}) {
    TTableCell* cell = row->AppendChild(std::make_unique<TTableCell>());
    cells.push_back(Run(Para(cell), text, font));
  }
  TTextItem* after = Run(Para(), u"after", font);
  Layout();
  const TRect right = LineRect(cells[1], 0);
  // The two cells must sit side by side, so the point picks between them by x alone.
  ASSERT_GT(right.Left, LineRect(cells[0], 0).Right);
  TItemInfo p = At(after, 0);
  p.SetFromPoint(right.Left + 1, right.Top + 1);
  // SetCaretX after SetFromPoint mirrors a mouse click.
  p.SetCaretX(right.Left + 1);
  EXPECT_EQ(Where(p), (Place{cells[1], 0}));
  p.SetFromPoint(LineRect(cells[0], 0).Left + 1, LineRect(cells[0], 0).Top + 1);
  EXPECT_EQ(p.Item, cells[0]);
  // Document order puts the right cell after the left one whatever their line numbers.
  TItemInfo left = At(cells[0], 3);
  TItemInfo rightEnd = At(cells[1], 0);
  EXPECT_EQ(ComparePositions(left, rightEnd), -1);
  EXPECT_EQ(ComparePositions(rightEnd, left), 1);
}

// ---- words and order

TEST_F(PositionTest, WordBounds) {
  TTextItem* run = Run(Para(), u"hello, world");
  struct Case {
    int32_t Offset, Start, End;
  };
  // In "hello, world" an offset inside a word or at its end selects the word: 3 and 5 give 0 to 5,
  // 8 and 12 give 7 to 12. At a word's start, 0 or 7, or on the blank at 6, the range is empty at
  // the offset.
  for (const Case c : {Case{10, 7, 12}, Case{7, 7, 7}, Case{0, 0, 0}, Case{3, 0, 5}, Case{5, 0, 5},
                       Case{6, 6, 6}, Case{12, 7, 12}, Case{8, 7, 12}}) {
    SCOPED_TRACE(c.Offset);
    TItemInfo p = At(run, c.Offset);
    // The range starts at -5 so the check shows every field was written.
    TWordRange range{-5, -5};
    EXPECT_TRUE(p.GetWordBounds(range));
    EXPECT_EQ(range.Start, c.Start);
    EXPECT_EQ(range.End, c.End);
    // The position moves to the range's end.
    EXPECT_EQ(p.GetOffset(), c.End);
  }
  TWordRange range;
  TItemInfo onImage = At(Image(Para(), 5, 5));
  // On an image there is no word, and GetWordBounds reports failure.
  EXPECT_FALSE(onImage.GetWordBounds(range));
}

TEST_F(PositionTest, WordDelimiters) {
  for (const WideChar c : std::u16string(u"\t\n\r !,-.:;")) EXPECT_TRUE(IsWordDelimiter(c)) << int(c);
  // Underscore, question mark, apostrophe, no-break space, en dash and a non-ASCII letter are not
  // delimiters.
  for (const WideChar c : std::u16string(u"a_?'\u00a0\u2013\u0109")) EXPECT_FALSE(IsWordDelimiter(c)) << int(c);
}

TEST_F(PositionTest, ComparePositionsFollowsDocumentOrder) {
  TParagraph* p1 = Para();
  TTextItem* a = Run(p1, u"aaa");
  TTextItem* b = Run(p1, u"bbb");
  TTextItem* c = Run(Para(), u"ccc");
  TImageItem* img = Image(Para(), 5, 5);
  Layout();
  struct Case {
    TNode* A;
    int32_t OffsetA;
    TNode* B;
    int32_t OffsetB;
    int Result;
  };
  // A position on the paragraph compares equal to offset 0 of its first run; the image after c
  // compares after c's end.
  const Case cases[] = {
      {a, 1, a, 2, -1}, {a, 2, a, 2, 0}, {a, 3, a, 0, 1}, {a, 3, b, 0, -1}, {b, 0, a, 3, 1},
      {c, 0, b, 3, 1},  {b, 1, c, 0, -1}, {img, -1, c, 3, 1}, {img, -1, img, -1, 0}, {p1, -1, a, 0, 0},
  };
  for (const Case& t : cases) {
    TItemInfo x = At(t.A, t.OffsetA);
    TItemInfo y = At(t.B, t.OffsetB);
    EXPECT_EQ(ComparePositions(x, y), t.Result) << t.A->ClassName() << t.OffsetA << " vs " << t.OffsetB;
  }
  // Line numbers of later paragraphs may be lower (table cells, wrapped numbers); the tree
  // decides, not the sibling index.
  c->LineNo = 0;
  a->LineNo = 7;
  TItemInfo x = At(c, 0);
  TItemInfo y = At(b, 2);
  EXPECT_EQ(ComparePositions(x, y), 1);
}

}  // namespace
}  // namespace zirk::test

namespace zirk::test {
namespace {

// A short run beside a tall image, then a run that wraps: "xx " + "aaa bbb ccc".
class LineTest : public PositionTest {
 protected:
  void SetUp() override {
    PositionTest::SetUp();
    Font = DejaVu();
    TParagraph* p1 = Para();
    // The bottom margin leaves a gap below the first paragraph for the paragraph gap case.
    p1->MarginBottom = 40;
    Short = Run(p1, u"ab", Font);
    Tall = Image(p1, 30, 80);
    TParagraph* p2 = Para();
    First = Run(p2, u"xx ", Font);
    SetContentWidth(WidthOf(Font, u"xx aaa bbb") + WidthOf(Font, u"-"));
    Wrapped = Run(p2, u"aaa bbb ccc", Font);
    Layout();
    ASSERT_EQ(Wrapped->Wrap.GetLineCount(), 2);
    ASSERT_EQ(Wrapped->Wrap.GetLine(0), u"aaa bbb ");
    // Both runs start on the same line, so line moves cross from one run to the other.
    ASSERT_EQ(Wrapped->LineNo, First->LineNo);
  }
  TZirkFont* Font = nullptr;
  TTextItem *Short, *First, *Wrapped;
  TImageItem* Tall;
};

TEST_F(LineTest, LineStartAndEndCrossRunsOnTheLine) {
  TItemInfo p = At(Wrapped, 3);
  p.MoveToLineStart();
  EXPECT_EQ(Where(p), (Place{First, 0}));
  p.MoveToLineEnd();
  EXPECT_EQ(Where(p), (Place{Wrapped, 7}));
  EXPECT_EQ(p.GetLine(), 0);
  p = At(Wrapped, 10);
  p.MoveToLineStart();
  EXPECT_EQ(Where(p), (Place{Wrapped, 8}));
  EXPECT_EQ(p.GetLine(), 1);
  EXPECT_TRUE(p.StartsLine());
  // Offset 2 of Wrapped neither starts its line, which First does, nor fails to end it; First does
  // not end the line Wrapped shares with it.
  EXPECT_FALSE(At(Wrapped, 2).StartsLine());
  EXPECT_TRUE(At(Wrapped, 2).EndsLine());
  EXPECT_FALSE(At(First, 1).EndsLine());
}

TEST_F(LineTest, LineExtentIsThatOfItsHighestSegment) {
  int32_t top = 0, bottom = 0;
  TItemInfo p = At(Short, 1);
  p.GetLineExtent(top, bottom);
  const TRect text = LineRect(Short, 0);
  EXPECT_EQ(top, std::min(text.Top, Tall->Rect.Top));
  // The line's extent is that of the taller of text and image: top from the higher one and bottom
  // from the same one.
  EXPECT_EQ(bottom, text.Top < Tall->Rect.Top ? text.Bottom : Tall->Rect.Bottom);
  p = At(Wrapped, 10);
  p.GetLineExtent(top, bottom);
  EXPECT_EQ(top, LineRect(Wrapped, 1).Top);
  EXPECT_EQ(bottom, LineRect(Wrapped, 1).Bottom);
  // The query leaves the run on the position's wrap line.
  EXPECT_EQ(Wrapped->CurrentLine, 1);
}

TEST_F(LineTest, PointsOffTheSegmentsFindTheLineByY) {
  const TRect ab = LineRect(Short, 0);
  // The run stands on the image's baseline, below the image's top.
  ASSERT_GT(ab.Top - 10, Tall->Rect.Top);
  struct Case {
    const char* Name;
    int32_t X, Y;
    Place To;
  };
  const Case cases[] = {
      // Above the short run but within the tall line: x decides.
      {"above the short run", ab.Left + WidthOf(Font, u"a") - 1, ab.Top - 10, {Short, 1}},
      {"on the image", Tall->Rect.Left + 2, Tall->Rect.Top + 2, {Tall, -1}},
      // In the space below the first paragraph: the next line.
      {"in the paragraph gap", LineRect(First, 0).Left + 1, Tall->Rect.Bottom + 20, {First, 0}},
      {"second wrap line", LineRect(Wrapped, 1).Left + WidthOf(Font, u"ccc") + 5, LineRect(Wrapped, 1).Top + 2,
       {Wrapped, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    for (TNode* from : {static_cast<TNode*>(Short), static_cast<TNode*>(Wrapped)}) {
      TItemInfo p = At(from, 0);
      p.SetFromPoint(c.X, c.Y);
      p.SetCaretX(c.X);
      EXPECT_EQ(Where(p), c.To);
    }
  }
}

TEST_F(LineTest, VerticalMovesAcrossRunsAndWrapLines) {
  TItemInfo p = At(First, 1);
  p.MoveDown();
  EXPECT_EQ(Where(p), (Place{Wrapped, 9}));
  p.MoveUp();
  EXPECT_EQ(Where(p), (Place{First, 1}));
  p.MoveUp();
  // Up from the second paragraph lands on the tall line of the first, on the short run.
  EXPECT_EQ(p.Item, Short);
}

}  // namespace
}  // namespace zirk::test

namespace zirk::test {
namespace {

// Any sequence of operations on any mix of runs, images, tabs, breaks and a table, also
// with text changed after the layout pass, keeps the position on a visible item and its
// offset within the run's text.
TEST_F(PositionTest, RandomOperationsStayOnVisibleItems) {
  TZirkFont* font = DejaVu();
  SetContentWidth(WidthOf(font, u"aaaa bbbb cccc"));
  // The fixed seed makes the document and the operation sequence the same on every run.
  std::mt19937 rng(7);
  for (int para = 0; para < 6; ++para) {
    TParagraph* p = Para();
    for (int i = 0; i < 4; ++i) {
      // Values 0, 1 and 2 add an image, a tab and a break; 3 and 4 add a run, so two in five
      // pieces are runs.
      switch (rng() % 5) {
        case 0: Image(p, 10 + static_cast<int32_t>(rng() % 40), 10 + static_cast<int32_t>(rng() % 40)); break;
        case 1: p->AddTab(); break;
        case 2: p->AddLineBreak(); break;
        default: Run(p, u"word words wordy w", font); break;
      }
    }
  }
  auto table = std::make_unique<TTable>();
  // The table goes before the fourth paragraph, so moves must cross it in the middle of the
  // document.
  TTable* t = Doc->InsertBefore(std::move(table), Doc->Child(3));
  TTableRow* row = t->AppendChild(std::make_unique<TTableRow>());
  for (int i = 0; i < 2; ++i) Run(Para(row->AppendChild(std::make_unique<TTableCell>())), u"cell text here", font);
  Layout();
  // Stale geometry: texts changed after the pass.
  std::vector<TTextItem*> runs;
  for (TNode* n = Doc.get(); n; n = n->NextNode())
    if (auto* r = NodeAs<TTextItem>(n)) runs.push_back(r);
  // Texts are shortened after the layout pass, one to empty, so wrap geometry no longer matches
  // the text.
  runs[1]->SetText(u"x");
  runs[2]->SetText(u"");

  const std::vector<std::function<void(TItemInfo&, int32_t, int32_t)>> ops = {
      [](TItemInfo& p, int32_t, int32_t) { p.MoveLeft(); },
      [](TItemInfo& p, int32_t, int32_t) { p.MoveRight(); },
      [](TItemInfo& p, int32_t, int32_t) { p.MoveUp(); },
      [](TItemInfo& p, int32_t, int32_t) { p.MoveDown(); },
      [](TItemInfo& p, int32_t, int32_t) { p.MoveToLineStart(); },
      [](TItemInfo& p, int32_t, int32_t) { p.MoveToLineEnd(); },
      [](TItemInfo& p, int32_t x, int32_t) { p.SetCaretX(x); },
      [](TItemInfo& p, int32_t x, int32_t y) {
        p.SetFromPoint(x, y);
        p.SetCaretX(x);
      },
      [](TItemInfo& p, int32_t, int32_t) {
        TWordRange range;
        p.GetWordBounds(range);
      },
      [](TItemInfo& p, int32_t x, int32_t) { p.SetLine(x % 5); },
  };
  TItemInfo p(Doc.get());
  p.MoveToDocumentStart();
  for (int step = 0; step < 2000; ++step) {
    // x runs from -50 to 849 and y from -50 to 549, so some points lie off the page.
    const int32_t x = static_cast<int32_t>(rng() % 900) - 50;
    const int32_t y = static_cast<int32_t>(rng() % 600) - 50;
    ops[rng() % ops.size()](p, x, y);
    ASSERT_NE(NodeAs<TVisibleItem>(p.Item), nullptr) << "step " << step;
    if (auto* run = NodeAs<TTextItem>(p.Item)) {
      ASSERT_GE(p.GetOffset(), 0);
      ASSERT_LE(p.GetOffset(), static_cast<int32_t>(run->GetText().size()));
    }
    TRect r;
    p.GetCaretRect(r);
    // Every caret rectangle must stay 1 pixel wide, even on stale geometry.
    ASSERT_EQ(r.Right, r.Left + 1);
  }
}

}  // namespace
}  // namespace zirk::test

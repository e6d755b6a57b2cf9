/*
 * Tests a two-ended selection over a small laid-out document: the runs "alpha", "beta" and "gamma"
 * and a 10 by 10 image in one paragraph, then "delta" in a second paragraph. Tests place the ends
 * with Span and check the flags derived from them: HasRange, IsSingleBlock and HasSelection. Order
 * and Unorder bracket each check. Order sets Reversed when the moving end comes first in the tree
 * and makes GetFirst and GetLast return the ends in document order. Unorder restores
 * fixed-then-moving. Tests also check that Clear keeps the flags and that ends on detached items
 * select nothing.
 */
#include <gtest/gtest.h>

#include "model/layouttest.h"
#include "model/edit/zirkselection.h"

namespace zirk::test {
namespace {

class SelectionTest : public LayoutTest {
 protected:
  void SetUp() override {
    LayoutTest::SetUp();
    // The selection is bound to the document before any item exists. Layout runs only after every
    // item is added, so it sees the finished tree.
    Sel = std::make_unique<TSelection>(Doc.get());
    TParagraph* p1 = Para();
    A = Run(p1, u"alpha");
    B = Run(p1, u"beta");
    C = Run(p1, u"gamma");
    Picture = Image(p1, 10, 10);
    D = Run(Para(), u"delta");
    Layout();
  }
  // Sets one end in place; every call here passes -1 as the third argument.
  void Set(TItemInfo& End, TNode* Item, int32_t Offset) { End.SetPosition(Item, Offset, -1); }
  // Fixed is set before moving. Neither call touches Reversed or MouseSelecting, so the previous
  // case's ordering state is still there unless Unorder ran.
  void Span(TNode* Fixed, int32_t FixedOffset, TNode* Moving, int32_t MovingOffset) {
    Set(*Sel->FixedEnd, Fixed, FixedOffset);
    Set(*Sel->MovingEnd, Moving, MovingOffset);
  }

  std::unique_ptr<TSelection> Sel;
  TTextItem *A, *B, *C, *D;
  TImageItem* Picture;
};

TEST_F(SelectionTest, NewSelectionSelectsNothing) {
  EXPECT_EQ(Sel->FixedEnd->Item, nullptr);
  EXPECT_EQ(Sel->MovingEnd->Item, nullptr);
  EXPECT_EQ(Sel->FixedEnd->Document, Doc.get());
  EXPECT_FALSE(Sel->HasRange());
  EXPECT_FALSE(Sel->IsSingleBlock());
  EXPECT_FALSE(Sel->HasSelection());
  EXPECT_FALSE(Sel->MouseSelecting);
  EXPECT_FALSE(Sel->Reversed);
}

TEST_F(SelectionTest, StateFollowsTheEnds) {
  struct Case {
    const char* Name;
    TNode* Fixed;
    int32_t FixedOffset;
    TNode* Moving;
    int32_t MovingOffset;
    bool Range, Single, Reversed;
  };
  // Only both ends on the same image at offset -1 count as a single block. An end without an item
  // yields nothing at all. A5 and B0 touch visually but are distinct positions, so they form a
  // range.
  const Case cases[] = {
      {"one run, offsets 2 and 5", A, 2, A, 5, true, false, false},
      {"collapsed in a run", B, 2, B, 2, false, false, false},
      {"one image", Picture, -1, Picture, -1, false, true, false},
      {"image to run", Picture, -1, D, 1, true, false, false},
      {"across paragraphs, backwards", D, 3, B, 1, true, false, true},
      {"one end without item", nullptr, 0, A, 3, false, false, false},
      {"end of a run and start of the next", A, 5, B, 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Span(c.Fixed, c.FixedOffset, c.Moving, c.MovingOffset);
    EXPECT_EQ(Sel->HasRange(), c.Range);
    EXPECT_EQ(Sel->IsSingleBlock(), c.Single);
    // HasSelection is expected to be exactly HasRange or IsSingleBlock.
    EXPECT_EQ(Sel->HasSelection(), c.Range || c.Single);
    Sel->Order();
    EXPECT_EQ(Sel->Reversed, c.Reversed);
    // After Order, GetFirst returns the moving end exactly when Reversed is set.
    EXPECT_EQ(&Sel->GetFirst(), c.Reversed ? Sel->MovingEnd.get() : Sel->FixedEnd.get());
    // Unorder resets the ordering so the next case starts from fixed-then-moving.
    Sel->Unorder();
  }
}

TEST_F(SelectionTest, GetFirstIsTheFixedEndOutsideOrder) {
  Span(C, 4, A, 1);
  EXPECT_EQ(&Sel->GetFirst(), Sel->FixedEnd.get());
  EXPECT_EQ(&Sel->GetLast(), Sel->MovingEnd.get());
  Sel->Order();
  EXPECT_TRUE(Sel->Reversed);
  EXPECT_EQ(&Sel->GetFirst(), Sel->MovingEnd.get());
  EXPECT_EQ(&Sel->GetLast(), Sel->FixedEnd.get());
  // Writing through the result moves that end.
  Sel->GetFirst().SetOffset(0);
  EXPECT_EQ(Sel->MovingEnd->Offset, 0);
  Sel->Unorder();
  EXPECT_FALSE(Sel->Reversed);
  EXPECT_EQ(&Sel->GetFirst(), Sel->FixedEnd.get());
}

TEST_F(SelectionTest, SelectAllSpansTheDocument) {
  // Unordered, GetFirst is the fixed end and GetLast the moving one. The fixed end goes to A
  // offset 0, and the moving end to D offset 5, the length of "delta".
  Sel->GetFirst().MoveToDocumentStart();
  Sel->GetLast().MoveToDocumentEnd();
  EXPECT_EQ(Sel->FixedEnd->Item, A);
  EXPECT_EQ(Sel->FixedEnd->Offset, 0);
  EXPECT_EQ(Sel->MovingEnd->Item, D);
  EXPECT_EQ(Sel->MovingEnd->Offset, 5);
  EXPECT_TRUE(Sel->HasSelection());
}

TEST_F(SelectionTest, ClearKeepsFlagsAndLineState) {
  Span(A, 2, C, 3);
  Sel->MouseSelecting = true;
  Sel->Reversed = true;
  Sel->MovingEnd->AtLineEnd = 1;
  // Clear(true) leaves both ends where they were. Clear(false) empties item and offset but keeps
  // MouseSelecting, Reversed and AtLineEnd.
  Sel->Clear(true);
  EXPECT_EQ(Sel->FixedEnd->Item, A);
  EXPECT_EQ(Sel->MovingEnd->Offset, 3);
  Sel->Clear(false);
  for (TItemInfo* end : {Sel->FixedEnd.get(), Sel->MovingEnd.get()}) {
    EXPECT_EQ(end->Item, nullptr);
    EXPECT_EQ(end->Offset, 0);
  }
  EXPECT_EQ(Sel->MovingEnd->AtLineEnd, 1);
  EXPECT_TRUE(Sel->MouseSelecting);
  EXPECT_TRUE(Sel->Reversed);
  EXPECT_FALSE(Sel->HasSelection());
}

// The ends are ordered by the tree: neither line numbers (which table cells and numbers
// past 65535 break) nor the indexes of siblings under different parents decide.
TEST_F(SelectionTest, EndsAreOrderedInDocumentOrder) {
  struct Case {
    const char* Name;
    uint16_t LineA, LineD;
  };
  // Each case sets line numbers that would misorder C and D if compared. C must still come first
  // every time.
  for (const Case c : {Case{"laid out", 0, 1}, Case{"same line number", 4, 4}, Case{"later paragraph numbered lower", 9, 2},
                       Case{"numbers wrapped past 65535", 65535, 0}}) {
    SCOPED_TRACE(c.Name);
    A->LineNo = B->LineNo = C->LineNo = c.LineA;
    D->LineNo = c.LineD;
    // C is child 2 of the first paragraph, D child 0 of the second.
    Span(D, 1, C, 4);
    Sel->Order();
    EXPECT_TRUE(Sel->Reversed);
    EXPECT_EQ(Sel->GetFirst().Item, C);
    EXPECT_EQ(Sel->GetLast().Item, D);
    Sel->Unorder();
    // The same two ends swapped must leave Reversed false.
    Span(C, 4, D, 1);
    Sel->Order();
    EXPECT_FALSE(Sel->Reversed);
    Sel->Unorder();
  }
}

TEST_F(SelectionTest, EndsOnItemsThatLeftTheDocumentSelectNothing) {
  TNode* para = Picture->Parent();
  // RemoveChild returns ownership, so Picture stays alive and the raw pointers in the ends stay
  // valid for the rest of the test.
  std::unique_ptr<TNode> image = para->RemoveChild(Picture);
  Span(Picture, -1, Picture, -1);
  EXPECT_FALSE(Sel->IsSingleBlock());
  EXPECT_FALSE(Sel->HasSelection());
  std::unique_ptr<TNode> run = para->RemoveChild(B);
  // With B detached, B and A cannot be compared: no range, and Order leaves Reversed false.
  Span(B, 1, A, 1);
  EXPECT_FALSE(Sel->HasRange());
  Sel->Order();
  EXPECT_FALSE(Sel->Reversed);
}

}  // namespace
}  // namespace zirk::test

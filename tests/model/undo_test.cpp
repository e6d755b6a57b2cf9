// Undo and redo: records made before hand-made edits that change the tree the way the
// editing commands do, then checked against the canonical dump and the positions.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/base/zirkutf.h"
#include "model/edit/zirkdocument.h"
#include "model/tree/zirkdump.h"
#include "model/fonts/zirkfontmanager.h"
#include "tests/model/docfixture.h"

namespace zirk::test {
namespace {

// A caret or selection end as node index and offset; Index -1 stands for no item.
struct TPos {
  int Index = -1;
  int32_t Offset = 0;
  bool operator==(const TPos& O) const { return Index == O.Index && Offset == O.Offset; }
};

// Prints a position as "#index:offset" in failure messages.
std::ostream& operator<<(std::ostream& S, const TPos& P) { return S << "#" << P.Index << ":" << P.Offset; }

// With no item it gives {-1, 0}, so two unset ends compare equal.
TPos PosOf(TItemInfo& Info) {
  if (!Info.Item) return {};
  return {Info.Item->NodeIndex(), Info.GetOffset()};
}

TTextItem* RunOf(TNode* Paragraph, int Index = 0) { return NodeAs<TTextItem>(Paragraph->Child(Index)); }

// The item is set before the offset is.
void Put(TItemInfo& Info, TNode* Item, int32_t Offset) {
  Info.Item = Item;
  Info.SetOffset(Offset);
}

// Copies the run's text, erases Count units from At, and writes the result back.
void Erase(TTextItem* Run, size_t At, size_t Count) {
  WideString t(Run->GetText());
  t.erase(At, Count);
  Run->SetText(t);
}

// Document: P0 "alpha" | P1 "beta" "gamma" | T2 (2 x 2 cells "c00".."c11", formatted) |
// P3 "after" | P4 "omega".
class UndoTest : public ::testing::Test {
 public:
  // Builds the five-block document described above, lays it out and puts the caret at the document
  // start.
  void SetUp() override {
    FontManager->ResetDefaultFont();
    Plain = FontManager->GetFont();
    // A second font lets a format edit change a run's font visibly in the dump.
    Bold = MakeFont("DejaVu Sans", 12, 0x0000FF, clNone, fsBold, 0);
    AddPara(Doc)->AddText(u"alpha", Plain);
    TParagraph* p1 = AddPara(Doc);
    p1->AddText(u"beta", Plain);
    p1->AddText(u"gamma", Bold);
    p1->Alignment = paRight;
    // Border, colour, padding and a fixed and a percent column put table attributes into the dump,
    // so undo must restore them.
    auto* table = Add<TTable>(Doc);
    table->Border = 4;
    table->BackColor = 0x00FF00;
    table->CellPadding = 7;
    table->AddColumn(120, vkPixels);
    table->AddColumn(40, vkPercent);
    for (int r = 0; r < 2; ++r) {
      auto* row = Add<TTableRow>(*table);
      for (int c = 0; c < 2; ++c) {
        auto* cell = Add<TTableCell>(*row);
        // Each cell's colour differs: 0x0000CC plus r*2+c, so cell (1,1) gets 0x0000CF.
        cell->BackColor = 0x0000CC + r * 2 + c;
        // Column 0's cells span 1 and column 1's cells span 2.
        cell->ColSpan = static_cast<int16_t>(1 + c);
        const std::string text = "c" + std::to_string(r) + std::to_string(c);
        cell->AddParagraph()->AddText(WideString(text.begin(), text.end()), Plain);
      }
    }
    AddPara(Doc)->AddText(u"after", Plain);
    AddPara(Doc)->AddText(u"omega", Plain);
    Doc.Relayout();  // undo and redo lay out, and layout writes cell margins and columns
    Doc.Caret->MoveToDocumentStart();
  }

  static TParagraph* AddPara(TNode& Parent) { return Parent.AppendChild(std::make_unique<TParagraph>()); }

  // Top-level blocks by index: 0 "alpha", 1 "beta gamma", 2 the table, 3 "after", 4 "omega".
  TNode* Block(int I) { return Doc.Child(I); }
  // A cell of the table at block 2, by row and column child index.
  TTableCell* Cell(int Row, int Col) { return static_cast<TTableCell*>(Block(2)->Child(Row)->Child(Col)); }
  TParagraph* CellPara(int Row, int Col) { return static_cast<TParagraph*>(Cell(Row, Col)->Child(0)); }

  TZirkDocument Doc;
  TZirkFont* Plain = nullptr;
  TZirkFont* Bold = nullptr;
};

// One command: where the caret (and selection) stand, the undo kind, and the change.
struct TEdit {
  const char* Name;
  int32_t Kind;
  // Sets the caret and selection before the record is made, so the record sees them.
  std::function<void(UndoTest&)> Place;
  std::function<void(UndoTest&)> Change;  // also puts the caret where the command leaves it
};

class UndoEdits : public UndoTest, public ::testing::WithParamInterface<TEdit> {};

TEST_P(UndoEdits, UndoAndRedoGiveBackTheExactTreeAndPositions) {
  const TEdit& edit = GetParam();
  edit.Place(*this);
  const std::string before = DumpTree(Doc);
  const TPos caretBefore = PosOf(*Doc.Caret);
  TSelection& sel = *Doc.Selection;
  // A range exists only when both ends are set and stand at different positions.
  const bool hadRange = sel.FixedEnd->Item && sel.MovingEnd->Item &&
                        !(PosOf(*sel.FixedEnd) == PosOf(*sel.MovingEnd));
  TPos first = PosOf(*sel.FixedEnd), last = PosOf(*sel.MovingEnd);
  // Orders the two ends by node index, then offset, so first is the earlier end whichever way the
  // selection was made.
  if (last.Index < first.Index || (last.Index == first.Index && last.Offset < first.Offset)) std::swap(first, last);

  // The record is taken before the change, from the tree and positions as Place left them.
  Doc.RecordUndo(edit.Kind);
  ASSERT_EQ(Doc.UndoStack->Count(), 1);
  edit.Change(*this);
  Doc.Relayout();
  const std::string after = DumpTree(Doc);
  // An edit that leaves the dump unchanged would prove nothing about undo.
  ASSERT_NE(before, after) << "the edit changes nothing";
  const TPos caretAfter = PosOf(*Doc.Caret);

  // Two rounds check that an undone and redone record undoes again to the same state.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Doc.Undo();
    EXPECT_EQ(DumpTree(Doc), before);
    EXPECT_EQ(Doc.UndoStack->Count(), 0);
    EXPECT_EQ(Doc.RedoStack->Count(), 1);
    // Format, range deletion and paste over a range restore the former selection; other kinds
    // restore the caret and clear the selection.
    if (edit.Kind == ukFormat || edit.Kind == ukDeleteRange || (edit.Kind == ukPaste && hadRange)) {
      // The former range is selected again, the caret at its first end.
      EXPECT_EQ(PosOf(*Doc.Caret), first);
      EXPECT_EQ(PosOf(sel.GetFirst()), first);
      EXPECT_EQ(PosOf(sel.GetLast()), last);
    } else {
      EXPECT_EQ(PosOf(*Doc.Caret), caretBefore);
      EXPECT_FALSE(sel.FixedEnd->Item) << "the selection is cleared";
    }

    Doc.Redo();
    EXPECT_EQ(DumpTree(Doc), after);
    EXPECT_EQ(PosOf(*Doc.Caret), caretAfter);
    // After redo the selection is collapsed onto the caret.
    EXPECT_EQ(PosOf(*sel.FixedEnd), caretAfter) << "collapsed at the caret";
    EXPECT_EQ(PosOf(*sel.MovingEnd), caretAfter);
    EXPECT_EQ(Doc.UndoStack->Count(), 1);
    EXPECT_EQ(Doc.RedoStack->Count(), 0);
  }
}

void CaretAt(UndoTest& T, TNode* Item, int32_t Offset) { Put(*T.Doc.Caret, Item, Offset); }

// Simulated split: a new paragraph after the caret paragraph (before R as the command
// finds it), taking the text from the caret on and the later siblings.
void Split(UndoTest& T, TParagraph* P, TTextItem* Run, int32_t At, TNode* Parent, TNode* Ref) {
  // The new paragraph copies the alignment of the one being split.
  auto n = std::make_unique<TParagraph>();
  n->Alignment = P->Alignment;
  // SplitInCell passes a null Ref to place the new paragraph in the cell.
  TParagraph* np = Parent->InsertBefore(std::move(n), Ref);
  const WideString text(Run->GetText());
  // For "beta" at 2, "be" stays and "ta" starts the new paragraph.
  Run->SetText(text.substr(0, static_cast<size_t>(At)));
  TTextItem* head = np->AddText(text.substr(static_cast<size_t>(At)), Run->GetFont());
  while (TNode* next = Run->NextSibling()) np->AppendChild(next);
  // The caret goes to the start of the moved text.
  CaretAt(T, head, 0);
}

// From's children are moved to Into before From is deleted, so nothing is lost with it.
void Join(TParagraph* Into, TParagraph* From) {
  From->MoveChildrenTo(Into);
  From->Parent()->DeleteChild(From);
}

// Three pasted paragraphs at the caret in run R at At: the caret's paragraph keeps the
// head and "x", then "y", then "z" + the tail.
void PasteThree(UndoTest& T, TTextItem* R, int32_t At) {
  // The run's paragraph; for "alpha" at 3 the result is "alpx", "y" and "zha".
  auto* p = static_cast<TParagraph*>(R->Parent());
  const WideString text(R->GetText());
  R->SetText(text.substr(0, static_cast<size_t>(At)) + u"x");
  // Both new paragraphs go before the same following sibling, so they keep the order y, z.
  TNode* ref = p->NextSibling();
  auto* y = p->Parent()->InsertBefore(std::make_unique<TParagraph>(), ref);
  y->AddText(u"y", T.Plain);
  auto* z = p->Parent()->InsertBefore(std::make_unique<TParagraph>(), ref);
  TTextItem* tail = z->AddText(u"z" + text.substr(static_cast<size_t>(At)), T.Plain);
  while (TNode* next = R->NextSibling()) z->AppendChild(next);
  // The caret stands after the pasted "z".
  CaretAt(T, tail, 1);
}

void Select(UndoTest& T, TNode* FixedItem, int32_t FixedOffset, TNode* MovingItem, int32_t MovingOffset) {
  Put(*T.Doc.Selection->FixedEnd, FixedItem, FixedOffset);
  Put(*T.Doc.Selection->MovingEnd, MovingItem, MovingOffset);
  // The caret follows the moving end, as a selection made by the user would leave it.
  CaretAt(T, MovingItem, MovingOffset);
}

// The deletion of a selection from (A, AOff) to (B, BOff) in different paragraphs: what
// lies between goes, B's paragraph joins A's.
void DeleteRange(UndoTest& T, TTextItem* A, int32_t AOff, TTextItem* B, int32_t BOff) {
  // A keeps the text before AOff and B the text from BOff on.
  A->SetText(A->GetText().substr(0, static_cast<size_t>(AOff)));
  B->SetText(B->GetText().substr(static_cast<size_t>(BOff)));
  auto* bp = static_cast<TParagraph*>(B->Parent());
  // Walks backwards from B to A, taking the previous node before deleting, and spares B's
  // paragraph and whatever contains it.
  for (TNode* n = B->PreviousNode(); n && n != A;) {
    TNode* prev = n->PreviousNode();
    if (n != bp && !n->IsAncestorOf(bp)) n->Parent()->DeleteChild(n);
    n = prev;
  }
  // What is left of B's paragraph joins A's, and the caret goes to the deletion point.
  Join(static_cast<TParagraph*>(A->Parent()), bp);
  CaretAt(T, A, AOff);
  T.Doc.Selection->Clear(false);
}

// Each entry simulates one editing command by hand; the names tell the case.
const TEdit Edits[] = {
    {"TypingJoinsOneRecord", ukTyping, [](UndoTest& T) { CaretAt(T, RunOf(T.Block(0)), 2); },
     [](UndoTest& T) {
       TTextItem* r = RunOf(T.Block(0));
       // Each key records ukTyping again; all three join one record, since a single undo empties
       // the stack.
       for (char16_t ch : {u'x', u'y', u'z'}) {
         T.Doc.RecordUndo(ukTyping);
         WideString t(r->GetText());
         // Inserts at the caret: "alpha" at 2 becomes "alxyzpha".
         t.insert(static_cast<size_t>(T.Doc.Caret->GetOffset()), 1, ch);
         r->SetText(t);
         T.Doc.Caret->SetOffset(T.Doc.Caret->GetOffset() + 1);
       }
     }},
    {"InsertTab", ukInsert, [](UndoTest& T) { CaretAt(T, RunOf(T.Block(1)), 2); },
     [](UndoTest& T) {
       TTextItem* r = RunOf(T.Block(1));
       auto* p = static_cast<TParagraph*>(T.Block(1));
       // Splits "beta" into "be" and "ta" with a whitespace item of Kind 3 between them.
       r->SetText(u"be");
       TTextItem* rest = p->InsertText(1, u"ta", T.Plain);
       p->InsertBefore(std::make_unique<TWhiteSpace>(), rest)->Kind = 3;
       CaretAt(T, rest, 0);
     }},
    {"InsertTabInCell", ukInsert, [](UndoTest& T) { CaretAt(T, RunOf(T.CellPara(1, 0)), 1); },
     [](UndoTest& T) {
       TParagraph* p = T.CellPara(1, 0);
       RunOf(p)->SetText(u"c");
       TTextItem* rest = p->InsertText(1, u"10", T.Plain);
       p->InsertBefore(std::make_unique<TWhiteSpace>(), rest)->Kind = 3;
       CaretAt(T, rest, 0);
     }},
    {"BackspaceInRun", ukBackspace, [](UndoTest& T) { CaretAt(T, RunOf(T.Block(1), 1), 3); },
     [](UndoTest& T) {
       // Erases the character before the caret in "gamma": "gama", caret at 2.
       Erase(RunOf(T.Block(1), 1), 2, 1);
       CaretAt(T, RunOf(T.Block(1), 1), 2);
     }},
    {"BackspaceJoinsParagraphs", ukBackspace, [](UndoTest& T) { CaretAt(T, RunOf(T.Block(1)), 0); },
     [](UndoTest& T) {
       TTextItem* r = RunOf(T.Block(1));
       Join(static_cast<TParagraph*>(T.Block(0)), static_cast<TParagraph*>(T.Block(1)));
       CaretAt(T, r, 0);
     }},
    {"BackspaceAtFirstCellStart", ukBackspace, [](UndoTest& T) { CaretAt(T, RunOf(T.CellPara(0, 0)), 0); },
     [](UndoTest& T) {
       // Joins nothing: the last character before the table goes.
       TTextItem* gamma = RunOf(T.Block(1), 1);
       // Backspace at the first cell's start removes the last character of "gamma", giving "gamm".
       Erase(gamma, 4, 1);
       CaretAt(T, gamma, 4);
     }},
    {"BackspaceAtCellStart", ukBackspace, [](UndoTest& T) { CaretAt(T, RunOf(T.CellPara(1, 1)), 0); },
     [](UndoTest& T) {
       TTextItem* prev = RunOf(T.CellPara(1, 0));
       // Backspace at cell (1,1)'s start erases the end of cell (1,0): "c10" becomes "c1".
       Erase(prev, 2, 1);
       CaretAt(T, prev, 2);
     }},
    {"BackspaceAfterTableJoinsIntoCell", ukBackspace, [](UndoTest& T) { CaretAt(T, RunOf(T.Block(3)), 0); },
     [](UndoTest& T) {
       TTextItem* r = RunOf(T.Block(3));
       // "after" is moved into the last cell's paragraph and its own block goes away.
       Join(T.CellPara(1, 1), static_cast<TParagraph*>(T.Block(3)));
       CaretAt(T, r, 0);
     }},
    {"DeleteJoinsNextParagraph", ukDelete, [](UndoTest& T) { CaretAt(T, RunOf(T.Block(0)), 5); },
     [](UndoTest& T) {
       Join(static_cast<TParagraph*>(T.Block(0)), static_cast<TParagraph*>(T.Block(1)));
       CaretAt(T, RunOf(T.Block(0)), 5);
     }},
    {"DeleteBeforeTable", ukDelete, [](UndoTest& T) { CaretAt(T, RunOf(T.Block(1), 1), 5); },
     [](UndoTest& T) {
       // Delete at the end of "gamma" takes the first character of the first cell: "c00" becomes
       // "00".
       Erase(RunOf(T.CellPara(0, 0)), 0, 1);
       CaretAt(T, RunOf(T.CellPara(0, 0)), 0);
     }},
    {"DeleteAtLastCellEndJoinsParagraphAfter", ukDelete, [](UndoTest& T) { CaretAt(T, RunOf(T.CellPara(1, 1)), 3); },
     [](UndoTest& T) {
       Join(T.CellPara(1, 1), static_cast<TParagraph*>(T.Block(3)));
       CaretAt(T, RunOf(T.CellPara(1, 1)), 3);
     }},
    {"DeleteInLastBlock", ukDelete, [](UndoTest& T) { CaretAt(T, RunOf(T.Block(4)), 1); },
     [](UndoTest& T) {
       Erase(RunOf(T.Block(4)), 1, 1);
       CaretAt(T, RunOf(T.Block(4)), 1);
     }},
    {"SplitTopLevel", ukSplit, [](UndoTest& T) { CaretAt(T, RunOf(T.Block(1)), 2); },
     [](UndoTest& T) {
       auto* p = static_cast<TParagraph*>(T.Block(1));
       // The new paragraph is placed before the table, at block 2.
       Split(T, p, RunOf(p), 2, &T.Doc, T.Block(2));
     }},
    {"SplitInCell", ukSplit, [](UndoTest& T) { CaretAt(T, RunOf(T.CellPara(0, 1)), 1); },
     [](UndoTest& T) {
       TParagraph* p = T.CellPara(0, 1);
       Split(T, p, RunOf(p), 1, p->Parent(), nullptr);
     }},
    {"SplitInLastCellGoesAfterTable", ukSplit, [](UndoTest& T) { CaretAt(T, RunOf(T.CellPara(1, 1)), 3); },
     [](UndoTest& T) {
       TParagraph* p = T.CellPara(1, 1);
       // Splitting in the last cell puts the new paragraph after the table, before "after".
       Split(T, p, RunOf(p), 3, &T.Doc, T.Block(3));
     }},
    {"SplitAtImage", ukSplit,
     [](UndoTest& T) {
       auto* p = static_cast<TParagraph*>(T.Block(1));
       // An image is put before "gamma" and the caret placed on it.
       TNode* image = p->InsertBefore(std::make_unique<TImageItem>(), p->Child(1));
       T.Doc.Caret->Item = image;
     },
     [](UndoTest& T) {
       auto* p = static_cast<TParagraph*>(T.Block(1));
       TParagraph* n = T.Doc.InsertBefore(std::make_unique<TParagraph>(), T.Block(2));
       n->Alignment = p->Alignment;
       while (p->ChildCount() > 1) n->AppendChild(p->Child(1));
       CaretAt(T, n->AddText(u"", T.Plain), 0);
     }},
    {"FormatAcrossThreeBlocks", ukFormat,
     [](UndoTest& T) { Select(T, RunOf(T.Block(3)), 2, RunOf(T.Block(1)), 1); },
     [](UndoTest& T) {
       // Every paragraph from block 1 up to block 4, cell paragraphs included, is centred.
       for (TNode* n = T.Block(1); n && n != T.Block(4); n = n->NextNode())
         if (auto* p = NodeAs<TParagraph>(n)) p->Alignment = paCenter;
       RunOf(T.Block(1), 1)->SetFont(T.Plain);
       static_cast<TTable*>(T.Block(2))->PropagateAlignment();
     }},
    {"DeleteSelectionAcrossParagraphs", ukDeleteRange,
     [](UndoTest& T) { Select(T, RunOf(T.Block(0)), 2, RunOf(T.Block(1), 1), 3); },
     [](UndoTest& T) { DeleteRange(T, RunOf(T.Block(0)), 2, RunOf(T.Block(1), 1), 3); }},
    {"DeleteSelectionFromCellToParagraphAfterTable", ukDeleteRange,
     [](UndoTest& T) { Select(T, RunOf(T.CellPara(1, 0)), 1, RunOf(T.Block(3)), 2); },
     [](UndoTest& T) {
       // The cells after the first end are emptied, the paragraph after the table joins.
       TTextItem* a = RunOf(T.CellPara(1, 0));
       TTextItem* b = RunOf(T.Block(3));
       // "c10" keeps "c" and "after" keeps "ter"; the last cell's paragraph is removed.
       a->SetText(u"c");
       b->SetText(u"ter");
       T.CellPara(1, 1)->Parent()->DeleteChild(T.CellPara(1, 1));
       Join(static_cast<TParagraph*>(a->Parent()), static_cast<TParagraph*>(T.Block(3)));
       CaretAt(T, a, 1);
       T.Doc.Selection->Clear(false);
     }},
    {"DeleteSelectionOverTable", ukDeleteRange,
     [](UndoTest& T) { Select(T, RunOf(T.Block(1)), 1, RunOf(T.Block(4)), 2); },
     [](UndoTest& T) { DeleteRange(T, RunOf(T.Block(1)), 1, RunOf(T.Block(4)), 2); }},
    {"PasteParagraphs", ukPaste, [](UndoTest& T) { CaretAt(T, RunOf(T.Block(0)), 3); },
     [](UndoTest& T) { PasteThree(T, RunOf(T.Block(0)), 3); }},
    {"PasteParagraphsInCell", ukPaste, [](UndoTest& T) { CaretAt(T, RunOf(T.CellPara(1, 0)), 2); },
     [](UndoTest& T) { PasteThree(T, RunOf(T.CellPara(1, 0)), 2); }},
    {"PasteTidiesParagraphsElsewhere", ukPaste,
     [](UndoTest& T) {
       // A second run "!" in "omega" gives the paste a paragraph to tidy away.
       static_cast<TParagraph*>(T.Block(4))->AddText(u"!", T.Plain);
       CaretAt(T, RunOf(T.Block(0)), 3);
     },
     [](UndoTest& T) {
       PasteThree(T, RunOf(T.Block(0)), 3);
       TNode* last = T.Doc.LastChild();
       // The paste merges the two runs into "omega!".
       RunOf(last)->SetText(u"omega!");
       last->DeleteChild(last->Child(1));
     }},
    {"PasteOverSelection", ukPaste, [](UndoTest& T) { Select(T, RunOf(T.Block(0)), 1, RunOf(T.Block(1)), 2); },
     [](UndoTest& T) {
       // The selection is deleted first, then three paragraphs pasted at its start.
       DeleteRange(T, RunOf(T.Block(0)), 1, RunOf(T.Block(1)), 2);
       PasteThree(T, RunOf(T.Block(0)), 1);
     }},
};

// Each instance takes its test name from the edit's Name.
INSTANTIATE_TEST_SUITE_P(Commands, UndoEdits, ::testing::ValuesIn(Edits),
                         [](const ::testing::TestParamInfo<TEdit>& I) { return std::string(I.param.Name); });

TEST_F(UndoTest, TypingIntoAnotherRunAndBackMakesThreeRecords) {
  TTextItem* a = RunOf(Block(0));
  TTextItem* b = RunOf(Block(4));
  // a, a joins one record; switching to b starts a second; back to a starts a third.
  for (TTextItem* r : {a, a, b, a}) {
    CaretAt(*this, r, 0);
    Doc.RecordUndo(ukTyping);
    r->SetText(u"!" + WideString(r->GetText()));
  }
  ASSERT_EQ(Doc.UndoStack->Count(), 3);
  // The third record's text before typing is "!!alpha", from when it was made.
  EXPECT_EQ(Doc.UndoStack->Peek()->TextBeforeTyping(a->GetText()), u"!!alpha") << "the third record starts from the text then";
  EXPECT_EQ(Doc.UndoStack->Peek()->Count, 0);
  Doc.Undo();
  EXPECT_EQ(a->GetText(), u"!!alpha");
  Doc.Undo();
  EXPECT_EQ(b->GetText(), u"omega");
  Doc.Undo();
  EXPECT_EQ(a->GetText(), u"alpha");
  EXPECT_EQ(Doc.Caret->Item, a);
}

// Keys in a long run leave a gap at the last key, and the record keeps what they replace
// as they go: keys spread over the run, back and forth, with Backspace and Delete among
// them, come undone to the text before the first.
TEST_F(UndoTest, KeysAllOverALongRunUndoToItsText) {
  TTextItem* run = RunOf(Block(4));
  WideString text;
  // 90000 characters with a blank every seventh.
  for (int i = 0; text.size() < 90000; ++i) text += i % 7 == 6 ? u' ' : static_cast<char16_t>(u'a' + i % 26);
  run->SetText(text);
  Doc.Relayout();
  Doc.UndoStack->Clear();
  const int32_t places[] = {45000, 45003, 44990, 89000, 12, 45001, 60000};
  for (int32_t at : places) {
    CaretAt(*this, run, at);
    // Each place adds X and Y, erases Y, deletes the next original character and adds one, so the
    // run grows by one; seven places give 7.
    Doc.InsertChar(u'X');
    Doc.InsertChar(u'Y');
    Doc.DeleteBackward();
    Doc.DeleteForward();
    Doc.InsertChar(u'\u00e9');
  }
  EXPECT_EQ(TextLength(*run), static_cast<int32_t>(text.size()) + 7);
  while (Doc.UndoStack->Count() > 0) Doc.Undo();
  EXPECT_EQ(RunOf(Block(4))->GetText(), text);
}

TEST_F(UndoTest, TypingWithTheCaretOnAnImageRecordsNothing) {
  TNode* image = Block(0)->AppendChild(std::make_unique<TImageItem>());
  Doc.Caret->Item = image;
  Doc.RecordUndo(ukTyping);
  // A caret on an image has no run to type into, so no record is pushed.
  EXPECT_EQ(Doc.UndoStack->Count(), 0);
}

TEST_F(UndoTest, SeveralUndosAndRedosWalkTheHistory) {
  std::vector<std::string> states{DumpTree(Doc)};
  CaretAt(*this, RunOf(CellPara(0, 0)), 1);
  Doc.RecordUndo(ukSplit);
  Split(*this, CellPara(0, 0), RunOf(CellPara(0, 0)), 1, Cell(0, 0), nullptr);
  Doc.Relayout();
  states.push_back(DumpTree(Doc));
  CaretAt(*this, RunOf(Block(1)), 0);
  Doc.RecordUndo(ukBackspace);
  Join(static_cast<TParagraph*>(Block(0)), static_cast<TParagraph*>(Block(1)));
  Doc.Relayout();
  states.push_back(DumpTree(Doc));
  CaretAt(*this, RunOf(Block(0)), 0);
  Doc.RecordUndo(ukTyping);
  RunOf(Block(0))->SetText(u"A" + WideString(RunOf(Block(0))->GetText()));
  Doc.Relayout();
  states.push_back(DumpTree(Doc));

  // Each undo steps back one state, from 3 to 0.
  for (int i = 3; i > 0; --i) {
    Doc.Undo();
    EXPECT_EQ(DumpTree(Doc), states[static_cast<size_t>(i - 1)]) << i;
  }
  // With the stack empty the tree stays at the first state.
  Doc.Undo();  // nothing left
  EXPECT_EQ(DumpTree(Doc), states[0]);
  for (int i = 1; i <= 3; ++i) {
    Doc.Redo();
    EXPECT_EQ(DumpTree(Doc), states[static_cast<size_t>(i)]) << i;
  }
  Doc.Redo();  // nothing left
  EXPECT_EQ(DumpTree(Doc), states[3]);
  EXPECT_EQ(Doc.UndoStack->Count(), 3);
}

TEST_F(UndoTest, ANewRecordEmptiesTheRedoStack) {
  CaretAt(*this, RunOf(Block(0)), 1);
  Doc.RecordUndo(ukDelete);
  Erase(RunOf(Block(0)), 1, 1);
  Doc.Undo();
  ASSERT_TRUE(Doc.RedoStack->CanRedo());
  CaretAt(*this, RunOf(Block(4)), 0);
  Doc.RecordUndo(ukTyping);
  RunOf(Block(4))->SetText(u"Omega");
  const std::string state = DumpTree(Doc);
  // Redo has nothing to do after the new record emptied the redo stack.
  Doc.Redo();
  EXPECT_EQ(DumpTree(Doc), state);
  EXPECT_EQ(Doc.UndoStack->Count(), 1);
}

TEST_F(UndoTest, StacksKeepTwoHundredRecordsDroppingTheOldest) {
  TTextItem* r = RunOf(Block(0));
  CaretAt(*this, r, 0);
  // 201 records go into a stack that keeps 200, so the oldest is dropped.
  for (int i = 0; i < 201; ++i) {
    Doc.RecordUndo(ukInsert);
    r = RunOf(Block(0));
    r->SetText(WideString(r->GetText()) + u"+");
  }
  EXPECT_EQ(Doc.UndoStack->Count(), 200);
  for (int i = 0; i < 200; ++i) Doc.Undo();
  // The dropped first record leaves one "+" that cannot be undone.
  EXPECT_EQ(RunOf(Block(0))->GetText(), u"alpha+") << "the first record is forgotten";
  EXPECT_EQ(Doc.RedoStack->Count(), 200);
  EXPECT_FALSE(Doc.UndoStack->CanUndo());
  for (int i = 0; i < 200; ++i) Doc.Redo();
  EXPECT_EQ(RunOf(Block(0))->GetText(), u"alpha" + WideString(201, u'+'));
}

TEST_F(UndoTest, LockedRecordsOnlyEmptyRedo) {
  CaretAt(*this, RunOf(Block(0)), 1);
  Doc.RecordUndo(ukPaste);
  // Records made while UndoLock is raised push nothing.
  ++Doc.UndoLock;
  Doc.RecordUndo(ukDeleteRange);
  Doc.RecordUndo(ukSplit);
  --Doc.UndoLock;
  ASSERT_EQ(Doc.UndoStack->Count(), 1);
  EXPECT_EQ(Doc.UndoStack->Peek()->Kind, ukPaste);
}

TEST_F(UndoTest, RecordsKeepTheirDescribedFields) {
  CaretAt(*this, RunOf(Block(1), 1), 2);
  Doc.RecordUndo(ukBackspace);
  const TUndoItem& back = *Doc.UndoStack->Peek();
  // A backspace record starts at the previous block and takes two blocks into its snapshot.
  EXPECT_EQ(back.BlockIndex, Block(0)->NodeIndex());
  EXPECT_EQ(back.Count, 2);
  EXPECT_EQ(back.Snapshot->ChildCount(), 2);
  EXPECT_EQ(back.FirstIndex, RunOf(Block(1), 1)->NodeIndex());
  EXPECT_EQ(back.FirstOffset, 2);
  // LastIndex is -1 since no selection stands.
  EXPECT_EQ(back.LastIndex, -1);

  CaretAt(*this, RunOf(Block(4)), 5);
  Doc.RecordUndo(ukDelete);
  // At the last block a delete copies only that one block.
  EXPECT_EQ(Doc.UndoStack->Peek()->Count, 1) << "the last block";
  EXPECT_EQ(Doc.UndoStack->Peek()->Snapshot->ChildCount(), 1);

  CaretAt(*this, RunOf(CellPara(1, 1)), 0);
  Doc.RecordUndo(ukSplit);
  EXPECT_EQ(Doc.UndoStack->Peek()->Level, 4);
  EXPECT_EQ(Doc.UndoStack->Peek()->BlockIndex, Block(2)->NodeIndex());

  Doc.RecordUndo(ukPaste);
  EXPECT_EQ(Doc.UndoStack->Peek()->BlockIndex, 6) << "the cell paragraph's ordinal";
  EXPECT_EQ(Doc.UndoStack->Peek()->Count, 8);

  CaretAt(*this, RunOf(Block(1)), 0);
  Doc.RecordUndo(ukInsert);
  EXPECT_EQ(Doc.UndoStack->Peek()->BlockIndex, RunOf(Block(0))->NodeIndex());
  CaretAt(*this, RunOf(Block(0)), 0);
  Doc.RecordUndo(ukInsert);
  // At the first block no previous block exists, so BlockIndex is -1.
  EXPECT_EQ(Doc.UndoStack->Peek()->BlockIndex, -1);
}

TEST_F(UndoTest, UndoOnEmptyStacksChangesNothing) {
  const std::string state = DumpTree(Doc);
  Doc.Undo();
  Doc.Redo();
  EXPECT_EQ(DumpTree(Doc), state);
}

TEST_F(UndoTest, TypingRecordOfAVanishedRunOnlyPlacesTheCaret) {
  CaretAt(*this, RunOf(Block(4)), 0);
  Doc.RecordUndo(ukTyping);
  // The recorded run's block is removed after the record.
  Doc.DeleteChild(Block(4));
  const std::string state = DumpTree(Doc);
  // Undo finds no run and leaves the tree as it is, moving the caret to the document start.
  Doc.UndoStack->Undo();
  EXPECT_EQ(DumpTree(Doc), state);
  EXPECT_EQ(Doc.Caret->Item, RunOf(Block(0))) << "the document start";
}

// ---- clearing and loading ----

struct TClearCase {
  const char* Name;
  // Negative counts select the rich document.
  int Blocks;  // blocks of the document that is cleared; -1: the rich document
  bool CreateEmpty;
};

class UndoClear : public ::testing::TestWithParam<TClearCase> {};

TEST_P(UndoClear, ClearingIsUndoneExactly) {
  const TClearCase& c = GetParam();
  TZirkDocument doc;
  if (c.Blocks < 0) {
    BuildRichDocument(doc);
    doc.Renderer->ViewWidth = 700;
    doc.Relayout();
  } else {
    // Blocks named "p0", "p1" and so on.
    for (int i = 0; i < c.Blocks; ++i) doc.AddParagraph()->AddText(u"p" + WideString(1, static_cast<char16_t>(u'0' + i)));
  }
  doc.Caret->MoveToDocumentStart();
  const std::string before = DumpTree(doc);
  // Clearing pushes one ukDeleteRange record, as asserted next.
  doc.Clear(c.CreateEmpty, true);
  ASSERT_EQ(doc.UndoStack->Count(), 1);
  EXPECT_EQ(doc.UndoStack->Peek()->Kind, ukDeleteRange);
  const std::string after = DumpTree(doc);
  doc.Undo();
  EXPECT_EQ(DumpTree(doc), before);
  doc.Redo();
  EXPECT_EQ(DumpTree(doc), after);
}

INSTANTIATE_TEST_SUITE_P(Documents, UndoClear,
                         ::testing::Values(TClearCase{"OneBlock", 1, true}, TClearCase{"ThreeBlocks", 3, true},
                                           TClearCase{"RichWithTables", -1, true},
                                           TClearCase{"RichLeftEmpty", -1, false}),
                         [](const ::testing::TestParamInfo<TClearCase>& I) { return std::string(I.param.Name); });

TEST(UndoClearEmpty, ClearingAnEmptyDocumentRecordsNothing) {
  TZirkDocument doc;
  // An empty document gives clearing nothing to record.
  doc.Clear(true, true);
  EXPECT_EQ(doc.UndoStack->Count(), 0);
}

TEST_F(UndoTest, ClearedWholeDocumentComesBackSelected) {
  const std::string before = DumpTree(Doc);
  Doc.Clear(true, true);
  Doc.Undo();
  EXPECT_EQ(DumpTree(Doc), before);
  EXPECT_EQ(Doc.Selection->GetFirst().Item, RunOf(Block(0)));
  EXPECT_EQ(Doc.Selection->GetLast().Item, RunOf(Block(4)));
  // The restored selection ends after "omega", at offset 5.
  EXPECT_EQ(Doc.Selection->GetLast().GetOffset(), 5);
}

TEST_F(UndoTest, ASuccessfulLoadEmptiesBothStacks) {
  TMemoryStream stream;
  Doc.SaveToStream(stream);
  for (int blocks : {1, 5}) {
    while (Doc.ChildCount() > blocks) Doc.DeleteChild(Doc.LastChild());
    CaretAt(*this, RunOf(Block(0)), 0);
    Doc.RecordUndo(ukInsert);
    // Two records then one undo leave both stacks non-empty before the load.
    Doc.RecordUndo(ukInsert);
    Doc.Undo();
    ASSERT_TRUE(Doc.RedoStack->CanRedo());
    Doc.LoadFromStream(stream);
    EXPECT_FALSE(Doc.UndoStack->CanUndo()) << blocks;
    EXPECT_FALSE(Doc.RedoStack->CanRedo()) << blocks;
  }
}

}  // namespace
}  // namespace zirk::test

namespace zirk::test {
namespace {

// Edits that each take a long text in or out, all undone and redone: what the stacks hold
// stays within the size limit, long copies kept packed, the oldest steps let go; every
// undo and every redo that is left brings back exactly its state.
TEST(UndoLimit, TheHistoryStaysWithinTheSizeLimitAndWhatItKeepsComesBackExactly) {
  TZirkDocument doc;
  doc.Clear(true, false);
  // The node limit of 2000 also sets the history's byte limit.
  doc.MaxLoadNodes = 2000;  // 300 KB: the text takes 280 KB
  const int64_t limit = HistoryLimit(doc);
  // Words that pack poorly: a copy of the text packs into about a third of what it counts.
  WideString text;
  // A fixed seed gives the same pseudo-random text on each run, about one in seven characters a
  // blank.
  uint32_t seed = 7;
  while (text.size() < 140000) {
    seed = seed * 1103515245u + 12345u;
    text += (seed >> 16) % 7 == 0 ? u' ' : static_cast<char16_t>(u'a' + (seed >> 16) % 26);
  }
  // Bytes held by both stacks together.
  const auto held = [&] { return doc.UndoStack->Stack.Bytes() + doc.RedoStack->Stack.Bytes(); };

  constexpr int kEdits = 10;
  std::vector<std::string> states{DumpTree(doc)};
  for (int i = 0; i < kEdits; ++i) {
    // Even edits insert the text at the start; odd ones select all and delete it.
    if (i % 2 == 0) {
      doc.Caret->MoveToDocumentStart();
      doc.InsertText(text);
    } else {
      doc.Selection->GetFirst().MoveToDocumentStart();
      doc.Selection->GetLast().MoveToDocumentEnd();
      doc.DeleteSelection();
      ASSERT_FALSE(doc.UndoStack->Peek()->Packed.empty()) << "the deleted text is kept packed";
    }
    states.push_back(DumpTree(doc));
    EXPECT_LE(held(), limit);
  }
  // at counts down from the last state as each kept undo is replayed.
  int at = kEdits;
  while (doc.UndoStack->CanUndo()) {
    doc.Undo();
    --at;
    ASSERT_EQ(DumpTree(doc), states[static_cast<size_t>(at)]) << at;
    EXPECT_LE(held(), limit);
  }
  // Some early states cannot be reached, since their records were let go.
  EXPECT_GT(at, 0) << "the oldest undo steps went";
  EXPECT_LT(at, kEdits - 1);
  const int undone = at;
  while (doc.RedoStack->CanRedo()) {
    doc.Redo();
    ++at;
    ASSERT_EQ(DumpTree(doc), states[static_cast<size_t>(at)]) << at;
    EXPECT_LE(held(), limit);
  }
  // Redo brings back at least one state, but not the last one, since the oldest redo steps also
  // went.
  EXPECT_GT(at, undone);
  EXPECT_LT(at, kEdits) << "the oldest redo steps went";
}

// A deletion of many blocks in the middle of a document, undone and redone: the blocks go
// and come back in their places, those after them kept in order.
TEST(UndoLimit, ManyBlocksInTheMiddleComeBackInOrder) {
  TZirkDocument doc;
  FontManager->ResetDefaultFont();
  for (int i = 0; i < 300; ++i) doc.AddParagraph()->AddText(u"block " + Utf8ToWide(std::to_string(i)), FontManager->GetFont());
  doc.Relayout();
  const std::string before = DumpTree(doc);
  // From block 50 offset 2 to block 250 offset 3.
  doc.Selection->GetFirst().SetPosition(doc.Child(50)->FirstChild(), 2, -1);
  doc.Selection->GetLast().SetPosition(doc.Child(250)->FirstChild(), 3, -1);
  doc.Caret->SetPosition(doc.Child(250)->FirstChild(), 3, -1);
  doc.DeleteSelection();
  const std::string after = DumpTree(doc);
  // Blocks 51 to 250 go and the rest of 250 joins 50, leaving 300 - 200 = 100.
  ASSERT_EQ(doc.ChildCount(), 100);
  for (int round = 0; round < 2; ++round) {
    doc.Undo();
    EXPECT_EQ(DumpTree(doc), before) << round;
    doc.Redo();
    EXPECT_EQ(DumpTree(doc), after) << round;
  }
}

}  // namespace
}  // namespace zirk::test

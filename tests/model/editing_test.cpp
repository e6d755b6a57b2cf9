// Typing and deleting: every command on small documents, with undo and redo of each.
#include "tests/model/editingtest.h"
#include "model/layout/zirkrendering.h"
#include "platform/text/zirkbitmap.h"

namespace zirk::test {
namespace {

// Each row gives a name, the starting document in the header's notation, one command, the expected
// result and whether exactly one undo record is pushed. For example, "[ab!c]" with Type(u"x") has
// the caret at offset 2 of the run, inserts x there and leaves the caret at offset 3, giving
// "[abx!c]". Rows marked false must leave both the tree dump and the undo count as they were. The
// row "selection ending on an image records only" is marked true but expects no visible change, so
// it requires a record even though the render stays the same.
const TEditCase kCases[] = {
    // typing
    {"type into a run", "[ab!c]", Type(u"x"), "[abx!c]", true},
    {"typing three keys makes one record", "[!c]", Type(u"xyz"), "[xyz!c]", true},
    {"type into an empty run", "[a][!_]", Type(u"q"), "[a][q!]", true},
    {"type on an image does nothing", "[ab|!#cd]", Type(u"x"), "[ab|!#cd]", false},
    {"insert text", "[a!b]",
     [](TZirkDocument& D) { D.InsertText(u"xyz"); }, "[axyz!b]", true},
    {"insert text on an image does nothing", "[!#]",
     [](TZirkDocument& D) { D.InsertText(u"xyz"); }, "[!#]", false},
    {"type in a cell", "({<[a!]>})[z]", Type(u"b"), "({<[ab!]>})[z]", true},

    // Backspace
    {"backspace at the document start", "[!abc][d]", Backspace, "[!abc][d]", false},
    {"backspace on an image that starts the document", "[!#ab]", Backspace, "[!#ab]", false},
    {"backspace inside a run", "[ab!c]", Backspace, "[a!c]", true},
    {"backspace removes a run's last character", "[a!]", Backspace, "[!_]", true},
    {"backspace joins paragraphs", "[ab][!cd]", Backspace, "[ab|!cd]", true},
    {"backspace joins an empty paragraph", "[ab][!_]", Backspace, "[ab!]", true},
    {"backspace after a table joins into its last cell", "({<[x]>})[!ab]", Backspace, "({<[x|!ab]>})", true},
    {"backspace at a cell start deletes in the cell before", "({<[ab]><[!cd]>})", Backspace,
     "({<[a!]><[cd]>})", true},
    {"backspace at the first cell deletes before the table", "[xy]({<[!cd]>})", Backspace, "[x!]({<[cd]>})",
     true},
    {"backspace in a second paragraph of a cell joins", "({<[ab][!cd]>})", Backspace, "({<[ab|!cd]>})", true},
    {"backspace after a tab", "[ab^!cd]", Backspace, "[ab|!cd]", true},
    {"backspace after a line break", "[ab~!cd]", Backspace, "[ab|!cd]", true},
    {"backspace after a tab drops an empty run before it", "[ab|_^!cd]", Backspace, "[ab|!cd]", true},
    {"backspace at the start of a second run", "[ab|!cd]", Backspace, "[a!|cd]", true},
    {"backspace empties the run before", "[a|!cd]", Backspace, "[!_|cd]", true},
    {"backspace drops an empty run between", "[ab|_|!cd]", Backspace, "[a!|cd]", true},
    {"backspace after an image removes it", "[ab|#!cd]", Backspace, "[ab!|cd]", true},
    {"backspace after an image that starts the document", "[#!cd]", Backspace, "[!cd]", true},
    {"backspace after the only image of the first paragraph", "[#][!cd]", Backspace, "[#!cd]", true},
    {"backspace on an image removes it", "[ab|!#cd]", Backspace, "[ab!|cd]", true},
    {"backspace on an image after a paragraph", "[ab][!#]", Backspace, "[ab!][_]", true},

    // Delete
    {"delete at the document end", "[ab][cd!]", Del, "[ab][cd!]", false},
    {"delete inside a run", "[ab!c]", Del, "[ab!]", true},
    {"delete joins paragraphs", "[ab!][cd]", Del, "[ab!|cd]", true},
    {"delete joins with an empty paragraph", "[ab!][_]", Del, "[ab!]", true},
    {"delete before a table takes its first character", "[ab!]({<[cd]>})", Del, "[ab]({<[!d]>})", true},
    {"delete at the end of a cell takes from the next cell", "({<[ab!]><[cd]>})", Del, "({<[ab]><[!d]>})",
     true},
    {"delete at a table's end joins the paragraph after it", "({<[ab!]>})[cd]", Del, "({<[ab!|cd]>})", true},
    {"delete before a tab", "[ab!^cd]", Del, "[ab!|cd]", true},
    {"delete before a line break", "[ab!~cd]", Del, "[ab!|cd]", true},
    {"delete takes the next run's first character", "[ab!|cd]", Del, "[ab|!d]", true},
    {"delete empties the next run", "[ab!|c]", Del, "[ab|!_]", true},
    {"delete before an image removes it", "[ab!|#|cd]", Del, "[ab|!cd]", true},
    {"delete before an image that ends the document", "[ab!|#]", Del, "[ab!]", true},
    {"delete on an image removes it", "[ab|!#cd]", Del, "[ab|!cd]", true},
    {"delete on the last image", "[ab|!#]", Del, "[ab!]", true},
    {"delete on the only image leaves an empty run", "[!#]", Del, "[!_]", true},
    {"delete on an image alone in its paragraph", "[!#][ab]", Del, "[_][!ab]", true},

    // deleting a selection
    {"selection within a run", "[a$bc!d]", DeleteSel, "[a!d]", true},
    {"selection made backwards", "[a!bc$d]", DeleteSel, "[a!d]", true},
    {"selection over runs", "[a$b|cd|e!f]", DeleteSel, "[a!|f]", true},
    {"selection from a run's start", "[ab|$cd|e!f]", DeleteSel, "[ab|!_|f]", true},
    {"selection over three paragraphs", "[a$b][cd][e!f]", DeleteSel, "[a!|f]", true},
    {"selection over tabs and images", "[a$b^#~c!d]", DeleteSel, "[a!|d]", true},
    {"selection ending on an image records only", "[a$b|!#c]", DeleteSel, "[a$b|!#c]", true},
    {"one selected image (recorded, so it can be undone)", "[ab|$!#cd]", DeleteSel, "[ab!|cd]", true},
    {"one selected image that starts the document", "[$!#cd]", DeleteSel, "[!cd]", true},
    {"one selected image that ends the document", "[ab|$!#]", DeleteSel, "[ab!]", true},
    {"one selected image alone", "[$!#]", DeleteSel, "[!_]", true},
    {"no selection", "[ab!c]", DeleteSel, "[ab!c]", false},
    {"selection into a cell keeps the cell", "[a$b]({<[cd]><[e!f]>})", DeleteSel, "[a!|f]({<[_]>})", true},
    {"selection into a cell with more after it", "[a$b]({<[e!f][gh]>}{<[ij]>})", DeleteSel,
     "[a!|f]({<[gh]>}{<[ij]>})", true},
    {"selection out of a cell", "({<[a$b]>})[c!d]", DeleteSel, "({<[a!|d]>})", true},
    {"selection between two cells", "({<[a$b]><[c!d]>})", DeleteSel, "({<[a!|d]><[_]>})", true},
    {"selection between two rows", "({<[a$b]>}{<[c!d]>})", DeleteSel, "({<[a!|d]>}{<[_]>})", true},
    {"selection over a whole table", "[a$b]({<[cd]>})[e!f]", DeleteSel, "[a!|f]", true},
    {"ends ordered by the tree, not by sibling index", "[x|y|z$w]({<[a!b]>})", DeleteSel,
     "[x|y|z!|b]({<[_]>})", true},
    {"ends ordered by the tree, reversed", "[x|y|z!w]({<[a$b]>})", DeleteSel, "[x|y|z!|b]({<[_]>})", true},
};

// The fixture is empty because RunEditCase builds its own document for each row, so rows share no
// state.
class EditingCase : public ::testing::TestWithParam<TEditCase> {};

// Checks the rendered result, the tree's soundness and that a full relayout matches the partial
// one. For recording rows it then checks that undo restores the dump from before the command and
// redo restores the dump from after it.
TEST_P(EditingCase, ResultUndoAndRedo) { RunEditCase(GetParam()); }

// PrintTo in the header prints a row's Name, so failure output names the row rather than dumping
// the struct's bytes.
INSTANTIATE_TEST_SUITE_P(TypingAndDeleting, EditingCase, ::testing::ValuesIn(kCases));

// Every command: without a caret item nothing changes and nothing is recorded.
TEST(EditingCommands, NothingWithoutCaret) {
  // The commands vector captures this bitmap by reference, so it has to be declared first and
  // outlive every call in the loop.
  TBitmap picture;
  picture.SetSize(4, 4);
  // Each name is fed to SCOPED_TRACE, so a failure names the command that changed something.
  const std::vector<std::pair<const char*, TCommand>> commands = {
      {"InsertChar", Type(u"x")},
      {"InsertText", [](TZirkDocument& D) { D.InsertText(u"x"); }},
      {"DeleteBackward", Backspace},
      {"DeleteForward", Del},
      {"DeleteSelection", DeleteSel},
      {"SetParagraphProperty", [](TZirkDocument& D) { D.SetParagraphProperty(ppAlignCenter, 0, {}); }},
      {"ChangeFont", [](TZirkDocument& D) { D.ChangeFont(fcBoldOn, "", 0, 0, 0); }},
      {"GoToPreviousCell", [](TZirkDocument& D) { D.GoToPreviousCell(); }},
      {"InsertTabOrNextCell", [](TZirkDocument& D) { D.InsertTabOrNextCell(); }},
      {"InsertLineBreak", [](TZirkDocument& D) { D.InsertLineBreak(); }},
      {"InsertImage", [&](TZirkDocument& D) { D.InsertImage(picture); }},
      {"SplitParagraph", [](TZirkDocument& D) { D.SplitParagraph(); }},
  };
  // Each command gets its own freshly built document, so a command that wrongly edits cannot hide
  // or cause a failure in the next one.
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    TZirkDocument doc;
    // A selection but no caret.
    Build(doc, "[a$b][cd]({<[e?f]><[gh]>})");
    // The notation has $ and ? but no !, so Build resets the caret. The selection's fixed end sits
    // at offset 1 of run "ab" and its moving end at offset 1 of the first cell's run.
    const AnsiString before = DumpTree(doc);
    command(doc);
    // The dump taken before the command must be unchanged, no record may be pushed and the caret
    // must still point at nothing.
    EXPECT_EQ(DumpTree(doc), before);
    EXPECT_EQ(doc.UndoStack->Count(), 0);
    EXPECT_EQ(doc.Caret->Item, nullptr);
  }
}

// Deleting never leaves the hover item or the pending dirty range pointing at freed nodes.
TEST(EditingCommands, DeletingReleasesHoverAndDirtyMarks) {
  // One row is a starting document together with a command that removes its only image.
  struct TRow {
    const char* Before;
    TCommand Command;
  };
  // The rows cover Delete on a trailing image, Backspace after a leading one and deleting a
  // selected image alone. They also cover a selection through a paragraph holding only an image,
  // and Backspace on an image that starts the second paragraph.
  const TRow rows[] = {
      {"[ab|!#]", Del},
      {"[#!cd]", Backspace},
      {"[$!#cd]", DeleteSel},
      {"[a$b][#][e!f]", DeleteSel},
      {"[ab][!#]", Backspace},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Before);
    TZirkDocument doc;
    Build(doc, row.Before);
    // This searches from the document for the first image. ASSERT_NE returns from the whole test,
    // not just this iteration, if Build made none.
    TNode* image = doc.FindNextOfClass(TImageItem::StaticClass());
    ASSERT_NE(image, nullptr);
    // The hover item is aimed at the node the command is about to free. ExpectSound then requires
    // it to be null or still in the tree.
    doc.HotItem = static_cast<TVisibleItem*>(image);
    doc.LayoutLock = 1;  // keeps the dirty range the command marks
    // The dirty range starts at an ancestor of the image and ends at the document's last child. A
    // command that deletes that ancestor would otherwise leave FirstDirty dangling, and
    // ExpectSound checks both ends.
    doc.Renderer->FirstDirty = image->AncestorAtLevel(1);
    doc.Renderer->LastDirty = doc.LastChild();
    row.Command(doc);
    // The image must be gone from the whole tree, not just moved.
    EXPECT_EQ(doc.FindNextOfClass(TImageItem::StaticClass()), nullptr);
    ExpectSound(doc);
    // The lock is released before the relayout, so the pass lays out the range the command left.
    // ExpectFullLayoutSame then compares that pass with a full one.
    doc.LayoutLock = 0;
    doc.Relayout();
    ExpectFullLayoutSame(doc);
  }
}

// The joined paragraph keeps the properties of the paragraph before.
TEST(EditingCommands, JoinKeepsThePreviousParagraphsProperties) {
  TZirkDocument doc;
  Build(doc, "[ab][!cd]");
  auto* first = static_cast<TParagraph*>(doc.Child(0));
  auto* second = static_cast<TParagraph*>(doc.Child(1));
  // The two paragraphs get different alignments and margins, so the check after the join shows
  // which paragraph's properties survived.
  first->Alignment = paCenter;
  first->MarginLeft = 12;
  second->Alignment = paRight;
  second->MarginLeft = 40;
  // The caret is at offset 0 of the second paragraph, so DeleteBackward joins it into the first.
  doc.DeleteBackward();
  ASSERT_EQ(doc.ChildCount(), 1);
  auto* joined = static_cast<TParagraph*>(doc.Child(0));
  EXPECT_EQ(joined->Alignment, paCenter);
  EXPECT_EQ(joined->MarginLeft, 12);
  // The two runs stay separate after the join (the | in the notation), and the caret stays at the
  // start of "cd".
  EXPECT_EQ(Render(doc), "[ab|!cd]");
}

// The layout hands a run's leading blank to the run before; the caret follows it. (The
// typing record restores the typed run only, so its undo leaves the blank where the layout
// put it: not in the undo table.)
TEST(EditingCommands, CaretFollowsBlanksTheLayoutHandsOver) {
  // The caret starts at offset 0 of run "cd". After the keys, the leading blank appears at the end
  // of "ab" and the caret stays in the second run after whatever else was typed. This test does
  // not use RunEditCase, so no undo is checked.
  for (const auto& [typed, after] : {std::pair{u" ", "[ab |!cd]"}, {u" x", "[ab |x!cd]"}}) {
    TZirkDocument doc;
    Build(doc, "[ab|!cd]");
    Type(typed)(doc);
    EXPECT_EQ(Render(doc), after);
    ExpectSound(doc);
  }
}

// Typing into run A, then B, then A again makes three records.
TEST(EditingCommands, TypingRecordsPerRun) {
  TZirkDocument doc;
  Build(doc, "[!ab][cd]");
  const AnsiString before = DumpTree(doc);
  // a is the first paragraph's run, where Build placed the caret, and b is the second paragraph's
  // first run.
  TNode* a = doc.Caret->Item;
  TNode* b = doc.Child(1)->FirstChild();
  // This inserts at offset 0 of a, giving "1ab".
  doc.InsertChar(u'1');
  doc.Caret->SetPosition(b, 0, -1);
  doc.InsertChar(u'2');
  // Returning to a after typing in b still starts a new record, so the count is three rather than
  // two.
  doc.Caret->SetPosition(a, 0, -1);
  doc.InsertChar(u'3');
  EXPECT_EQ(doc.UndoStack->Count(), 3);
  EXPECT_EQ(Render(doc), "[3!1ab][2cd]");
  // One undo per record must give back exactly the dump from before any key.
  for (int i = 0; i < 3; ++i) doc.Undo();
  EXPECT_EQ(DumpTree(doc), before);
}

// Keys at several places of one run, with other commands between them: every undo gives
// back the document as it was before the command it undoes, the caret included, and redo
// and further keys after it keep the records right.
TEST(EditingCommands, TypingRecordsGiveBackEachFormerText) {
  using TStep = std::function<void(TZirkDocument&)>;
  // The returned step moves the caret to Offset within the run it is already in.
  const auto to = [](int32_t Offset) {
    return [Offset](TZirkDocument& D) { D.Caret->SetPosition(D.Caret->Item, Offset, -1); };
  };
  const auto key = [](char16_t Ch) { return [Ch](TZirkDocument& D) { D.InsertChar(Ch); }; };
  struct TCase {
    const char* Name;
    const char* Start;
    std::vector<TStep> Steps;
    // Records is the undo count expected once all the steps have run.
    int Records;
  };
  // Trace of the first case: keys 1 and 2 give "abc12def". to(0) and key 3 give "3abc12def", and
  // to(9), the run's end, plus key 4 append. All of these stay in one run, so one record. In the
  // third case, Backspace and Delete each push their own record and end the typing record. The
  // records are 1–2, then Backspace, then 3, then Delete, then 4 joined later by 5, which makes 5.
  const TCase cases[] = {
      {"keys before, inside and after what was typed", "[abc!def]",
       {key('1'), key('2'), to(0), key('3'), to(9), key('4'), to(4), key('5'), to(2), key('6')}, 1},
      {"keys at both ends and back in the middle", "[ab!cd]",
       {to(4), key('x'), to(0), key('y'), key('z'), to(3), key('w')}, 1},
      {"backspace and delete between keys", "[abc!def]",
       {key('1'), key('2'), Backspace, key('3'), to(0), Del, key('4'), to(4), key('5')}, 5},
      {"a second run between keys in the first", "[ab!c|*de]",
       {key('1'), [](TZirkDocument& D) { D.Caret->SetPosition(D.Child(0)->Child(1), 1, -1); }, key('2'),
        [](TZirkDocument& D) { D.Caret->SetPosition(D.Child(0)->Child(0), 0, -1); }, key('3')},
       3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZirkDocument doc;
    Build(doc, c.Start);
    // Only the state before a step that pushed a new record is kept. A step that joined the top
    // record adds nothing, because undoing that record must go back to before its first step.
    std::vector<std::string> states;  // before each record
    for (const TStep& step : c.Steps) {
      const std::string before = Render(doc);
      const int records = doc.UndoStack->Count();
      step(doc);
      // A higher count means this step opened a record rather than joining one.
      if (doc.UndoStack->Count() > records) states.push_back(before);
    }
    ASSERT_EQ(doc.UndoStack->Count(), c.Records);
    ASSERT_EQ(static_cast<int>(states.size()), c.Records);
    const AnsiString last = DumpTree(doc);
    // This undoes from the top down. Render prints the caret and selection markers, so each undo
    // must restore the caret too.
    for (int i = c.Records - 1; i >= 0; --i) {
      doc.Undo();
      EXPECT_EQ(Render(doc), states[static_cast<size_t>(i)]) << i;
    }
    // Redoing every record must restore the exact tree dump that existed before the undos.
    for (int i = 0; i < c.Records; ++i) doc.Redo();
    EXPECT_EQ(DumpTree(doc), last);
    // Keys after a redo join the record on top, which still undoes all of them.
    key('!')(doc);
    key('?')(doc);
    EXPECT_EQ(doc.UndoStack->Count(), c.Records);
    doc.Undo();
    EXPECT_EQ(Render(doc), states.back());
  }
}

// A typing record keeps what the keys changed, not a copy of the run.
TEST(EditingCommands, TypingRecordKeepsOnlyWhatChanged) {
  TZirkDocument doc;
  Build(doc, "[!_]");
  WideString words;
  // 2000 repeats of five units give a run of 10000 units, so any copy of the whole run would show
  // up in the sums below.
  for (int i = 0; i < 2000; ++i) words += u"word ";
  // SetText edits the run directly, outside the editing commands, so no record is pushed.
  static_cast<TTextItem*>(doc.Caret->Item)->SetText(words);
  doc.Relayout();
  const AnsiString before = DumpTree(doc);
  // After the x at 5000, offset 5001 lies right after it and extends the same span. Offsets 3 and
  // 9000 each open a new span, which gives the three spans expected below.
  for (int32_t at : {5000, 5001, 3, 9000}) {
    doc.Caret->SetPosition(doc.Caret->Item, at, -1);
    doc.InsertChar(u'x');
  }
  ASSERT_EQ(doc.UndoStack->Count(), 1);
  const TUndoItem& record = *doc.UndoStack->Peek();
  size_t kept = 0;
  // The keys only inserted, so the test requires that the old text kept by the spans adds up to
  // zero.
  for (const TUndoItem::TTypedSpan& span : record.Typed) kept += span.Old.size();
  EXPECT_EQ(kept, 0u);
  EXPECT_EQ(record.Typed.size(), 3u);
  doc.Undo();
  EXPECT_EQ(DumpTree(doc), before);
}

// The key after a deleted selection, and a key next to runs emptied before, acts on the
// text the user sees: no press goes to an invisible empty run or past a paragraph end.
TEST(EditingCommands, KeysAfterEmptiedRunsActOnVisibleText) {
  struct TCase {
    const char* Name;
    const char* Before;
    TCommand First;
    TCommand Then;
    const char* After;
  };
  // Each case runs two commands. The second must act where the user sees the caret: for example,
  // Delete after deleting "a" through "b" must join "cd" ("[!cd]") rather than land in an emptied
  // run.
  const TCase cases[] = {
      {"Delete after deleting whole paragraphs", "[$a][b!][cd]", DeleteSel, Del, "[!cd]"},
      {"Backspace after deleting whole paragraphs", "[z][$a][b!][cd]", DeleteSel, Backspace, "[z!][cd]"},
      {"Delete after deleting whole paragraphs behind another", "[z][$a][b!][cd]", DeleteSel, Del, "[z][!cd]"},
      {"Delete after deleting to a paragraph's end", "[x$a][b!][cd]", DeleteSel, Del, "[x!|cd]"},
      {"Backspace after deleting to a paragraph's end", "[x$a][b!][cd]", DeleteSel, Backspace, "[!_][cd]"},
      {"typing after deleting whole paragraphs", "[$a][b!][cd]", DeleteSel, Type(u"q"), "[q!][cd]"},
      {"Delete after Backspace emptied a bold run", "[*x|!_][cd]", Backspace, Del, "[!cd]"},
      {"Delete before an empty run at a paragraph's end", "[ab!|_][cd]", Del, Del, "[ab|!d]"},
      {"Backspace after an empty run at a paragraph's start", "[ab][_|!cd]", Backspace, Backspace, "[a!|cd]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZirkDocument doc;
    Build(doc, c.Before);
    const AnsiString before = DumpTree(doc);
    c.First(doc);
    c.Then(doc);
    EXPECT_EQ(Render(doc), c.After);
    ExpectSound(doc);
    ExpectFullLayoutSame(doc);
    while (doc.UndoStack->CanUndo()) doc.Undo();
    EXPECT_EQ(DumpTree(doc), before) << "undo";
  }
}

// A character beyond U+FFFF is two code units: no caret step or deletion parts them.
TEST(EditingCommands, SurrogatePairsStayWhole) {
  // This character needs two UTF-16 code units, which is why the offsets in the cases jump by two
  // across it.
  const WideString grin = u"\U0001F600";
  struct TCase {
    const char* Name;
    WideString Text;
    int32_t Caret;
    std::function<void(TZirkDocument&)> Do;
    WideString After;
    int32_t CaretAfter;
  };
  // In "a"+grin+"b", a is at offset 0, the pair at 1–2 and b at 3. Backspace from 3 removes both
  // units and leaves the caret at 1. A caret set at 2, between the halves, is moved to 1. An
  // unpaired half has nothing to stay with, so Backspace removes only it.
  const TCase cases[] = {
      {"Backspace after the pair", u"a" + grin + u"b", 3, [](TZirkDocument& D) { D.DeleteBackward(); }, u"ab", 1},
      {"Delete before the pair", u"a" + grin + u"b", 1, [](TZirkDocument& D) { D.DeleteForward(); }, u"ab", 1},
      {"Left over the pair", u"a" + grin + u"b", 3, [](TZirkDocument& D) { D.Caret->MoveLeft(); }, u"a" + grin + u"b", 1},
      {"Right over the pair", u"a" + grin + u"b", 1, [](TZirkDocument& D) { D.Caret->MoveRight(); }, u"a" + grin + u"b", 3},
      {"Backspace at the run's end", u"x" + grin, 3, [](TZirkDocument& D) { D.DeleteBackward(); }, u"x", 1},
      {"Delete at the run's start", grin + u"x", 0, [](TZirkDocument& D) { D.DeleteForward(); }, u"x", 0},
      {"a caret set between the halves stands before the pair", u"a" + grin, 2, [](TZirkDocument&) {}, u"a" + grin, 1},
      {"a lone half goes alone", u"a\xD83D" u"b", 2, [](TZirkDocument& D) { D.DeleteBackward(); }, u"ab", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZirkDocument doc;
    // Build only provides a run with the caret; its text is replaced right after.
    Build(doc, "[x!]");
    auto* run = NodeAs<TTextItem>(doc.FirstChild()->FirstChild());
    ASSERT_NE(run, nullptr);
    run->SetText(c.Text);
    // Clearing both dirty ends makes Relayout a full pass, as Build does.
    doc.Renderer->FirstDirty = doc.Renderer->LastDirty = nullptr;
    doc.Relayout();
    doc.Caret->SetPosition(run, c.Caret, -1);
    c.Do(doc);
    // Comparing as UTF-8 makes a failure print readable text instead of raw code units.
    EXPECT_EQ(WideToUtf8(run->GetText()), WideToUtf8(c.After));
    // The caret must stay in the same run, with its offset never left between the two halves.
    EXPECT_EQ(doc.Caret->Item, run);
    EXPECT_EQ(doc.Caret->GetOffset(), c.CaretAfter);
  }
}

// A key that joins two paragraphs lays out the blocks it changed, not the document: the
// blocks around stay as they lay, and the result is a full layout's.
TEST(EditingCommands, JoiningParagraphsLaysOutOnlyTheJoinedBlocks) {
  struct TRow {
    const char* Name;
    const char* Middle;
    TCommand Command;
    const char* After;
  };
  const TRow rows[] = {
      {"Backspace at a paragraph's start", "[ab][!cd]", Backspace, "[ab|!cd]"},
      {"Delete at a paragraph's end", "[ab!][cd]", Del, "[ab!|cd]"},
      {"Backspace after a table joins its last cell", "({<[x]><[y]>})[!cd]", Backspace, "({<[x]><[y|!cd]>})"},
      {"Backspace in a cell", "({<[x][!y]>})", Backspace, "({<[x|!y]>})"},
      {"Delete before a paragraph that holds a tab", "[ab!][c^d]", Del, "[ab!|c^d]"},
  };
  // Forty paragraphs on each side ("[p0]"…"[p39]" and "[q0]"…"[q39]") make a full relayout far
  // larger than the two-block limit checked below.
  std::string before, after;
  for (int i = 0; i < 40; ++i) before += "[p" + std::to_string(i) + "]";
  for (int i = 0; i < 40; ++i) after += "[q" + std::to_string(i) + "]";
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TZirkDocument doc;
    Build(doc, before + row.Middle + after);
    row.Command(doc);
    EXPECT_EQ(Render(doc), before + row.After + after);
    ExpectSound(doc);
    // dynamic_cast to a reference throws std::bad_cast if the renderer is some other type. The
    // join may lay out at most two blocks, and the full-layout check below proves the untouched
    // ones were already right.
    EXPECT_LE(dynamic_cast<TDefaultRenderer&>(*doc.Renderer).Stats.BlocksLaidOut, 2);
    ExpectFullLayoutSame(doc);
  }
}

}  // namespace
}  // namespace zirk::test

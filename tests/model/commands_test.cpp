// Paragraph, font and insert commands: every command on small documents, with undo and
// redo of each.
#include "platform/text/zirkcanvas.h"
#include "tests/model/editingtest.h"
#include "platform/text/zirkbitmap.h"

namespace zirk::test {
namespace {

// The parameter order differs from ChangeFont's so that rows can give just a mask and, when
// needed, a colour and an underline kind; Name and Size come last.
TCommand Font(int32_t Mask, TColor Color = 0, int32_t Underline = 0, const char* Name = "", int32_t Size = 0) {
  return [=](TZirkDocument& D) { D.ChangeFont(Mask, Name, Size, Color, Underline); };
}

// Tabs matters only to ppTabStops rows. An empty vector is how "an empty tab list creates none"
// asks for no stops.
TCommand Property(int32_t Prop, int32_t Value = 0, std::vector<int32_t> Tabs = {}) {
  return [=](TZirkDocument& D) { D.SetParagraphProperty(Prop, Value, Tabs); };
}

// Each command is a lambda that a TEditCase row runs on its freshly built document.
const TCommand Tab = [](TZirkDocument& D) { D.InsertTabOrNextCell(); };
const TCommand BackTab = [](TZirkDocument& D) { D.GoToPreviousCell(); };
const TCommand Break = [](TZirkDocument& D) { D.InsertLineBreak(); };
const TCommand Split = [](TZirkDocument& D) { D.SplitParagraph(); };
// Inserts a 5 by 3 bitmap filled with one colour. The "image inside a run" row checks the size of
// both the item and its bitmap.
const TCommand Image = [](TZirkDocument& D) {
  TBitmap picture;
  picture.SetSize(5, 3);
  picture.Canvas().Brush.Color = 0x0000FF;
  picture.Canvas().FillRect(Rect(0, 0, 5, 3));
  D.InsertImage(picture);
};

// Counts only TTextItem nodes, in NextNode order across paragraphs and cells. Returns nullptr when
// there are fewer than Index + 1 runs.
TZirkFont* RunFont(TZirkDocument& D, int Index) {
  int i = 0;
  for (TNode* n = D.FirstChild(); n; n = n->NextNode())
    if (auto* run = NodeAs<TTextItem>(n); run && i++ == Index) return run->GetFont();
  return nullptr;
}

// Writes one digit per paragraph in document order, including paragraphs inside cells. For
// example, "[a$b]({<[x]><[y]>})[c][d!e][f]" right-aligned gives "111110": six paragraphs, of which
// the selection covers the first five. Centre shows as '2', as in "020".
std::string Alignments(TZirkDocument& D) {
  std::string out;
  for (TNode* n = D.FirstChild(); n; n = n->NextNode())
    if (auto* p = NodeAs<TParagraph>(n)) out += static_cast<char>('0' + p->Alignment);
  return out;
}

// Each row holds a name, the starting notation, the command, the expected rendering, a flag and an
// optional check. The flag separates rows that record a step, even with no visible change as in
// "line break on an image records only", from navigation and no-op rows such as "previous cell".
// Margins keep only the low 16 bits: 0x12345 becomes 0x2345.
const TEditCase kCases[] = {
    // paragraph properties
    {"centre the caret's paragraph", "[a][b!c][d]", Property(ppAlignCenter), "[a][b!$c][d]", true,
     [](TZirkDocument& D) { EXPECT_EQ(Alignments(D), "020"); }},
    {"right-align three paragraphs and a table between", "[a$b]({<[x]><[y]>})[c][d!e][f]", Property(ppAlignRight),
     "[a$b]({<[x]><[y]>})[c][d!e][f]", true, [](TZirkDocument& D) { EXPECT_EQ(Alignments(D), "111110"); }},
    {"margins take the low 16 bits", "[a!]", Property(ppLeftIndent, 0x12345), "[a!$]", true,
     [](TZirkDocument& D) { EXPECT_EQ(static_cast<TParagraph*>(D.Child(0))->MarginLeft, 0x2345); }},
    {"list style", "[a!]", Property(ppListStyle3), "[a!$]", true,
     [](TZirkDocument& D) { EXPECT_EQ(static_cast<TParagraph*>(D.Child(0))->ListStyle, lsNumbered); }},
    {"tab stops copied", "[a!]", Property(ppTabStops, 0, {40, 80}), "[a!$]", true,
     [](TZirkDocument& D) {
       // The stops are stored exactly as given, in the given order.
       EXPECT_EQ(static_cast<TParagraph*>(D.Child(0))->TabStops, (std::vector<int32_t>{40, 80}));
     }},
    {"an empty tab list creates none", "[a!]", Property(ppTabStops), "[a!$]", true,
     [](TZirkDocument& D) { EXPECT_FALSE(static_cast<TParagraph*>(D.Child(0))->TabStops); }},
    {"an unknown code changes nothing but records", "[a!]", Property(ppTabStops + 1), "[a!$]", true, nullptr},

    // fonts
    {"bold over part of a run", "[ab$cde!fg]", Font(fcBoldOn), "[ab|*$cde!|fg]", true},
    {"bold off again merges the runs", "[ab|*$cde!|fg]", Font(fcBoldOff), "[ab$cde!fg]", true},
    {"bold over a whole run", "[$abc!]", Font(fcBoldOn), "[*$abc!]", true},
    {"bold from a run's start", "[$ab!cd]", Font(fcBoldOn), "[*$ab!|cd]", true},
    {"bold to a run's end", "[ab$cd!]", Font(fcBoldOn), "[ab|*$cd!]", true},
    {"bold selected backwards", "[ab!cde$fg]", Font(fcBoldOn), "[ab|*!cde$|fg]", true},
    {"bold over three paragraphs", "[a$b][cd][e!f]", Font(fcBoldOn), "[a|*$b][*cd][*e!|f]", true},
    {"bold into a table", "[a$b]({<[cd]>})[e!f]", Font(fcBoldOn), "[a|*$b]({<[*cd]>})[*e!|f]", true},
    {"a last end at a run's start leaves an empty run", "[a$b][!cd]", Font(fcBoldOn), "[a|*$b][*!_|cd]", true},
    {"italic over runs and an image", "[a$b|#|c!d]", Font(fcItalicOn), "[a|/$b|#/c!|d]", true},
    {"bold on and off together leaves it off", "[*$abc!]", Font(fcBoldOn | fcBoldOff), "[$abc!]", true},
    {"underline set, then cleared", "[$abc!]", Font(fcUnderlineSet | fcUnderlineOff, 0, 2), "[$abc!]", true,
     [](TZirkDocument& D) { EXPECT_EQ(RunFont(D, 0)->Underline, 0); }},
    {"underline kind", "[$abc!]", Font(fcUnderlineSet, 0, 2), "[+$abc!]", true,
     [](TZirkDocument& D) { EXPECT_EQ(RunFont(D, 0)->Underline, 2); }},
    {"background colour", "[$abc!]", Font(fcBackColor, 0x00FF00), "[+$abc!]", true,
     [](TZirkDocument& D) {
       // Setting only the background leaves the text colour at the editing font's colour.
       EXPECT_EQ(RunFont(D, 0)->BackColor, 0x00FF00);
       EXPECT_EQ(RunFont(D, 0)->Color, EditFont(0)->Color);
     }},
    {"link colour and underline", "[$abc!]", Font(fcColor | fcUnderlineSet, 0xFF0000, 1), "[+$abc!]", true,
     [](TZirkDocument& D) {
       EXPECT_EQ(RunFont(D, 0)->Color, 0xFF0000);
       EXPECT_EQ(RunFont(D, 0)->Underline, 1);
     }},
    {"name and size", "[$abc!]", Font(fcName | fcSize, 0, 0, "DejaVu Serif", 20), "[+$abc!]", true,
     [](TZirkDocument& D) {
       EXPECT_EQ(RunFont(D, 0)->Name, "DejaVu Serif");
       EXPECT_EQ(RunFont(D, 0)->Size, 20);
     }},
    {"strike-out on", "[$abc!]", Font(fcStrikeOn), "[+$abc!]", true,
     [](TZirkDocument& D) { EXPECT_EQ(RunFont(D, 0)->Style, fsStrikeOut); }},
    {"every part of a split link stays a link", "[@a$bc!d]", Font(fcBoldOn), "[@a|*@$bc!|@d]", true},
    {"no range does nothing", "[ab!c]", Font(fcBoldOn), "[ab!c]", false},
    {"a selected image does nothing", "[ab|$!#]", Font(fcBoldOn), "[ab|!$#]", false},

    // cells
    {"previous cell", "({<[ab]><[c!d]>})", BackTab, "({<[!ab]><[cd]>})", false},
    {"no cell before the first", "({<[a!b]><[cd]>})", BackTab, "({<[a!b]><[cd]>})", false},
    {"previous cell outside a table", "[a!b]", BackTab, "[a!b]", false},
    {"tab in a cell moves to the next", "({<[a!b]><[cd]>})", Tab, "({<[ab]><[!cd]>})", false},
    {"tab in a row's last cell moves to the next row", "({<[a!b]>}{<[cd]>})", Tab, "({<[ab]>}{<[!cd]>})",
     false},
    {"tab in the last cell of a table moves into the next table", "({<[a!b]>})[x]({<[cd]>})", Tab,
     "({<[ab]>})[x]({<[!cd]>})", false},
    {"tab in the last cell does nothing", "({<[a!b]>})[x]", Tab, "({<[a!b]>})[x]", false},

    // tabs, line breaks, images
    {"tab inside a run", "[ab!cd]", Tab, "[ab^!cd]", true},
    {"tab at a run's end", "[ab!]", Tab, "[ab^!_]", true},
    {"tab at a run's start", "[!ab]", Tab, "[_^!ab]", true},
    {"tab in a link", "[@ab!cd]", Tab, "[@ab^@!cd]", true},
    {"tab on an image does nothing", "[ab|!#]", Tab, "[ab|!#]", false},
    {"line break inside a run", "[ab!cd]", Break, "[ab~!cd]", true},
    {"line break at a run's end", "[ab!][c]", Break, "[ab~!_][c]", true},
    {"line break in a cell", "({<[a!b]>})", Break, "({<[a~!b]>})", true},
    {"line break on an image records only", "[ab|!#]", Break, "[ab|!#]", true},
    {"image inside a run", "[ab!cd]", Image, "[ab|#!cd]", true,
     [](TZirkDocument& D) {
       // The inserted image is found by class, searching from the document's start.
       auto* image = static_cast<TImageItem*>(D.FindNextOfClass(TImageItem::StaticClass()));
       EXPECT_EQ(image->GetWidth(), 5);
       EXPECT_EQ(image->GetHeight(), 3);
       EXPECT_EQ(image->Bitmap->Width(), 5);
       EXPECT_EQ(image->Bitmap->Height(), 3);
     }},
    {"image on an image records only", "[ab|!#]", Image, "[ab|!#]", true},

    // splitting paragraphs
    {"split inside a run", "[ab!cd]", Split, "[ab][!cd]", true},
    {"split at a run's start", "[x|!cd|e]", Split, "[x|_][!cd|e]", true},
    {"split at a paragraph's end", "[ab!][z]", Split, "[ab][!_][z]", true},
    {"split keeps the caret's font", "[*ab!]", Split, "[*ab][*!_]", true},
    {"split moves the following items", "[ab!cd^ef#~]", Split, "[ab][!cd^ef|#~]", true},
    {"split on an image moves it", "[ab|!#cd]", Split, "[ab][#cd|!_]", true},
    {"split on a last image keeps it", "[ab|!#]", Split, "[ab|#][!_]", true},
    {"split in a table's last cell goes after the table", "({<[a!b]>})[z]", Split, "({<[a]>})[!b][z]", true},
    {"split in a cell before another row", "({<[a!b]>}{<[c]>})", Split, "({<[a][!b]>}{<[c]>})", true},
    {"split in a cell before a paragraph of the cell", "({<[a!b][c]>})", Split, "({<[a][!b][c]>})", true},
    {"split before a table", "[a!b]({<[c]>})", Split, "[a][!b]({<[c]>})", true},
    {"split in a link keeps both parts linked", "[@ab!cd]", Split, "[@ab][@!cd]", true},
    {"split clears the selection", "[a$b!c]", Split, "[ab][!c]", true},
};

class CommandCase : public ::testing::TestWithParam<TEditCase> {};

// RunEditCase runs the row's command and then its undo and redo.
TEST_P(CommandCase, ResultUndoAndRedo) { RunEditCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(ParagraphFontAndInsert, CommandCase, ::testing::ValuesIn(kCases));

// The selection spans both paragraphs, so each call changes both. Each call is also its own
// record: four records, undone one at a time back to the starting dump. Negative margins are kept
// as given.
TEST(ParagraphCommands, SeveralPropertiesUndoOneByOne) {
  TZirkDocument doc;
  Build(doc, "[a$][b!]");
  const AnsiString before = DumpTree(doc);
  doc.SetParagraphProperty(ppSpaceBefore, 7, {});
  doc.SetParagraphProperty(ppSpaceAfter, -8, {});
  doc.SetParagraphProperty(ppRightIndent, 9, {});
  doc.SetParagraphProperty(ppFirstIndent, -20, {});
  EXPECT_EQ(doc.UndoStack->Count(), 4);
  for (int i = 0; i < 2; ++i) {
    auto* p = static_cast<TParagraph*>(doc.Child(i));
    EXPECT_EQ(p->MarginTop, 7);
    EXPECT_EQ(p->MarginBottom, -8);
    EXPECT_EQ(p->MarginRight, 9);
    EXPECT_EQ(p->FirstIndent, -20);
  }
  for (int i = 0; i < 4; ++i) doc.Undo();
  EXPECT_EQ(DumpTree(doc), before);
}

TEST(ParagraphCommands, EmptyTabListDropsExistingStops) {
  TZirkDocument doc;
  Build(doc, "[a!]");
  // Gives the paragraph one stop first, so the empty list has something to drop.
  static_cast<TParagraph*>(doc.Child(0))->TabStops = std::vector<int32_t>{10};
  doc.SetParagraphProperty(ppTabStops, 0, {});
  EXPECT_FALSE(static_cast<TParagraph*>(doc.Child(0))->TabStops);
}

// A split copies every layout property to the new paragraph but none of its extensions.
TEST(ParagraphCommands, SplitCopiesTheParagraphsProperties) {
  TZirkDocument doc;
  Build(doc, "[ab!]");
  auto* p = static_cast<TParagraph*>(doc.Child(0));
  p->Alignment = paCenter;
  p->ListStyle = lsBullet;
  p->WordWrap = false;
  p->FirstIndent = 5;
  p->MarginTop = 1;
  p->MarginBottom = 2;
  p->MarginLeft = 3;
  p->MarginRight = 4;
  p->TabStops = std::vector<int32_t>{30};
  p->SetExtension("30", u"h2");
  doc.SplitParagraph();
  ASSERT_EQ(doc.ChildCount(), 2);
  auto* n = static_cast<TParagraph*>(doc.Child(1));
  EXPECT_EQ(n->Alignment, paCenter);
  EXPECT_EQ(n->ListStyle, lsBullet);
  EXPECT_FALSE(n->WordWrap);
  EXPECT_EQ(n->FirstIndent, 5);
  EXPECT_EQ(n->MarginTop, 1);
  EXPECT_EQ(n->MarginBottom, 2);
  EXPECT_EQ(n->MarginLeft, 3);
  EXPECT_EQ(n->MarginRight, 4);
  EXPECT_EQ(n->TabStops, (std::vector<int32_t>{30}));
  EXPECT_TRUE(n->Extensions.empty());
}

// After a font change the selection still covers the changed text and the caret is at the
// moving end, wherever that is.
TEST(FontCommands, SelectionStaysOnTheChangedText) {
  // Selected backwards, with the caret before "cde" and the fixed end after it. After bolding, the
  // caret still sits at the moving end, the range still covers "cde", and Reversed is false.
  TZirkDocument doc;
  Build(doc, "[ab!cde$fg]");
  doc.ChangeFont(fcBoldOn, "", 0, 0, 0);
  EXPECT_EQ(Render(doc), "[ab|*!cde$|fg]");
  EXPECT_EQ(doc.Caret->Item, doc.Selection->MovingEnd->Item);
  EXPECT_EQ(doc.Caret->Offset, doc.Selection->MovingEnd->Offset);
  EXPECT_TRUE(doc.Selection->HasRange());
  EXPECT_FALSE(doc.Selection->Reversed);
}

}  // namespace
}  // namespace zirk::test

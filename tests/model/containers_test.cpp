/*
 * Tests the container node types of the document tree: paragraphs, plain containers, and tables
 * with rows and cells. It covers both their in-memory behaviour and their stored records. The
 * helpers at the top build trees and hand-written records. WriteParagraph lays out a paragraph
 * record field by field for a chosen file version. MakeFormattedTable builds a table whose
 * settings all differ from the defaults, and ExpectFormattedTable checks those settings on any
 * copy. Record tests write through the packer returned by StartStream and read back with
 * LoadRecord or RoundTrip, so the order of writes must match what the reader expects.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "contenttest.h"
#include "model/tree/zirkcontainers.h"

using namespace zirk;
using namespace zirk::test;

namespace {

using Stops = std::vector<int32_t>;

// Collects the text of each text-run child, in child order. Children that are not text runs, such
// as tabs or line breaks, are skipped, so a paragraph holding "a", a tab and "b" yields {"a",
// "b"}.
std::vector<std::u16string> Texts(const TNode& Parent) {
  std::vector<std::u16string> texts;
  for (int i = 0; i < Parent.ChildCount(); ++i)
    if (auto* run = NodeAs<TTextItem>(Parent.Child(i))) texts.emplace_back(run->GetText());
  return texts;
}

// Writes the part that container records share: each length as an integer, then the alignment
// byte. The tests below read the first length back as MarginTop, the third as MarginLeft and the
// fifth as MarginRight.
void WriteContainerBody(TDocDataPacker& Packer, std::initializer_list<int32_t> Lengths, uint8_t Alignment) {
  for (int32_t length : Lengths) Packer.WriteInteger(length);
  Packer.WriteByte(Alignment);
}

// A paragraph record as a file of Version writes it.
void WriteParagraph(TDocDataPacker& Packer, int32_t Version, std::initializer_list<int32_t> Lengths,
                    int32_t FirstIndent, const Stops& TabStops) {
  // The head carries an extensions text; ParagraphOfEachVersion expects the loader to keep it only
  // from version 6 on.
  WriteItemHead(Packer, "TParagraph", "para", Version, "30=h2\n");
  WriteContainerBody(Packer, Lengths, paCenter);
  Packer.WriteByte(lsNumbered);
  // Versions before 6 carry one more byte after the list style; the reader has to consume it for
  // those versions alone, or every later field is read one byte off.
  if (Version < 6) Packer.WriteByte(0xEE);
  Packer.WriteBoolean(false);
  // FirstIndent is stored from version 3 on, so older records load it as 0.
  if (Version > 2) Packer.WriteInteger(FirstIndent);
  // The count comes first, then each stop. An empty list still writes a count of 0, so the count
  // is then the last integer of the record.
  if (Version > 3) {
    Packer.WriteInteger(static_cast<int32_t>(TabStops.size()));
    for (int32_t stop : TabStops) Packer.WriteInteger(stop);
  }
}

// Every table setting differs from its default (Border 1, CellPadding 2, CellSpacing 1, no colour,
// no width), so a copy that drops any one of them fails ExpectFormattedTable. The single cell gets
// a colour, a span, a rectangle and one paragraph.
std::unique_ptr<TTable> MakeFormattedTable() {
  auto table = std::make_unique<TTable>();
  table->Border = 3;
  table->BackColor = 0x00AA00;
  table->CellPadding = 7;
  table->CellSpacing = 0;
  table->WidthInfo.Value = 80;
  table->WidthInfo.Kind = vkPercent;
  // MinWidth is set on the returned column: clones keep it, while stored records do not.
  table->AddColumn(120, vkPixels)->MinWidth = 30;
  table->AddColumn(-1, vkNone);
  table->MarginLeft = 5;
  auto* row = table->AppendChild(std::make_unique<TTableRow>());
  auto* cell = row->AppendChild(std::make_unique<TTableCell>());
  cell->BackColor = 0x0000CC;
  cell->ColSpan = 3;
  // CellRect is a layout result, so clones are expected to come back with an empty rectangle.
  cell->CellRect = {1, 2, 3, 4};
  cell->AddParagraph()->AddText(u"in cell");
  return table;
}

// Checks only the table-level settings; each caller checks the cell settings separately.
void ExpectFormattedTable(const TTable& table) {
  EXPECT_EQ(table.Border, 3);
  EXPECT_EQ(table.BackColor, 0x00AA00);
  EXPECT_EQ(table.CellPadding, 7);
  EXPECT_EQ(table.CellSpacing, 0);
  EXPECT_EQ(table.WidthInfo.Value, 80);
  EXPECT_EQ(table.WidthInfo.Kind, vkPercent);
  ASSERT_EQ(table.Columns.size(), 2u);
  EXPECT_EQ(table.Columns[0]->Value, 120);
  EXPECT_EQ(table.Columns[0]->MinWidth, 30);
  EXPECT_EQ(table.Columns[0]->Kind, vkPixels);
  EXPECT_EQ(table.Columns[1]->Value, -1);
  EXPECT_EQ(table.MarginLeft, 5);
}

}  // namespace

// ---- paragraphs ----

TEST(Paragraph, Defaults) {
  TParagraph p;
  EXPECT_EQ(p.MarginTop, 0);
  EXPECT_EQ(p.MarginBottom, 0);
  EXPECT_EQ(p.MarginLeft, 0);
  EXPECT_EQ(p.MarginRight, 0);
  EXPECT_EQ(p.MarkerWidth, 0);
  EXPECT_EQ(p.Alignment, paLeft);
  EXPECT_EQ(p.ListStyle, lsNone);
  EXPECT_EQ(p.FirstIndent, 0);
  EXPECT_TRUE(p.WordWrap);
  EXPECT_FALSE(p.TabStops.has_value());
  // With no stops, NextTabStop has nothing to return, so it gives -1.
  EXPECT_EQ(p.NextTabStop(0), -1);
  EXPECT_TRUE(p.CanInsert(p));
}

TEST(Paragraph, TabStops) {
  TParagraph p;
  // Stops are kept sorted whatever order they are added in.
  for (int32_t x : {200, 100, 300}) p.AddTabStop(x);
  EXPECT_EQ(*p.TabStops, (Stops{100, 200, 300}));
  struct Case {
    int32_t x, next;
  };
  // NextTabStop returns the first stop strictly to the right of x: at 100 the answer is 200, not
  // 100. At or past the last stop, 300, it returns -1.
  const Case cases[] = {{-5, 100}, {0, 100}, {100, 200}, {150, 200}, {299, 300}, {300, -1}, {350, -1}};
  for (const auto& c : cases) EXPECT_EQ(p.NextTabStop(c.x), c.next) << c.x;

  p.DeleteTabStop(200);
  EXPECT_EQ(*p.TabStops, (Stops{100, 300}));
  // Deleting a value that is not in the list leaves the list as it was.
  p.DeleteTabStop(250);  // not there
  EXPECT_EQ(*p.TabStops, (Stops{100, 300}));
  p.DeleteTabStop(100);
  p.DeleteTabStop(300);
  EXPECT_FALSE(p.TabStops.has_value()) << "an emptied list goes";
  // Deleting from absent stops is a no-op and must not fail.
  p.DeleteTabStop(300);

  // Duplicates are kept: adding 100 twice gives two entries, and 50 is still placed first.
  p.AddTabStop(100);
  p.AddTabStop(200);
  p.AddTabStop(50);
  p.AddTabStop(100);
  EXPECT_EQ(*p.TabStops, (Stops{50, 100, 100, 200}));
  // Clearing leaves the stops absent, not an empty list.
  p.ClearTabStops();
  EXPECT_FALSE(p.TabStops.has_value());
}

TEST(Paragraph, InsertTextPlacesRuns) {
  struct Case {
    int index;
    std::vector<std::u16string> texts;
  };
  // An index from 0 up to the child count inserts before that position. Anything larger, or
  // negative (here 9 and -1), appends.
  const Case cases[] = {
      {0, {u"new", u"a", u"b"}},
      {1, {u"a", u"new", u"b"}},
      {2, {u"a", u"b", u"new"}},  // at the child count: appended
      {9, {u"a", u"b", u"new"}},
      {-1, {u"a", u"b", u"new"}},
  };
  TZirkFont* font = FontManager->GetFont();
  for (const auto& c : cases) {
    TParagraph p;
    p.AddText(u"a", font);
    p.AddText(u"b", font);
    // The returned run must be parented to the paragraph and carry the font passed in.
    TTextItem* run = p.InsertText(c.index, u"new", font);
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->Parent(), &p);
    EXPECT_EQ(run->GetFont(), font);
    EXPECT_EQ(Texts(p), c.texts) << c.index;
  }
}

TEST(Paragraph, RunsAlwaysGetAFont) {
  // The work font is set so that GetFont returns the interned font for that name and size. A run
  // added with no font, or with nullptr, must get that same pointer.
  FontManager->ResetDefaultFont();
  FontManager->WorkFont->Name = "DejaVu Sans";
  FontManager->WorkFont->Size = 15;
  TParagraph p;
  TTextItem* a = p.AddText(u"a");
  TTextItem* b = p.InsertText(0, u"b", nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  TZirkFont* interned = FontManager->GetFont();
  EXPECT_EQ(a->GetFont(), interned);
  EXPECT_EQ(b->GetFont(), interned);
  EXPECT_EQ(a->Name, "nd_1") << "a default name is given on insertion";
  // A new run holds one wrap segment covering its whole text, so for "a" that segment ends at
  // position 1.
  ASSERT_EQ(a->Wrap.GetLineCount(), 1);
  EXPECT_EQ(a->Wrap.Wraps[0].EndPos, 1);
}

TEST(Paragraph, WhiteSpaceBuilders) {
  TParagraph p;
  struct Case {
    TWhiteSpace* item;
    int32_t kind;
  };
  // Array elements are initialised in order, so the builders run as AddLineBreak, AddTab,
  // AddBreak, and the child order must match that sequence.
  const Case cases[] = {{p.AddLineBreak(), wsLineBreak}, {p.AddTab(), wsTab}, {p.AddBreak(), wsBreak}};
  ASSERT_EQ(p.ChildCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.Child(i), cases[i].item);
    EXPECT_EQ(cases[i].item->Kind, cases[i].kind);
  }
}

TEST(Paragraph, CloneHasItsOwnTabStops) {
  TParagraph p;
  p.AddTabStop(100);
  p.AddTabStop(200);
  p.ListStyle = lsBullet;
  p.FirstIndent = -12;
  p.WordWrap = false;
  p.MarginLeft = 30;
  p.MarkerWidth = 9;
  p.ListNumber = 4;
  p.StartY = 77;
  p.AddText(u"x");
  // Deep clone. The later AddTabStop(150) on the clone checks that the two paragraphs do not share
  // one stop list.
  auto clone = Downcast<TParagraph>(p.CloneNode(true));
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(*clone->TabStops, (Stops{100, 200}));
  clone->AddTabStop(150);
  EXPECT_EQ(*p.TabStops, (Stops{100, 200}));
  EXPECT_EQ(clone->ListStyle, lsBullet);
  EXPECT_EQ(clone->FirstIndent, -12);
  EXPECT_FALSE(clone->WordWrap);
  EXPECT_EQ(clone->MarginLeft, 30);
  // Layout results are not copied.
  EXPECT_EQ(clone->MarkerWidth, 0);
  EXPECT_EQ(clone->ListNumber, 0);
  EXPECT_EQ(clone->StartY, 0);
  EXPECT_EQ(Texts(*clone), std::vector<std::u16string>{u"x"});
}

// Absent stops differ from an empty list, as an optional list would have them.
TEST(Paragraph, TabStopsCompareAndCopyLikeAnOptionalList) {
  // There are three states: absent, present but empty, and present with values. Every comparison
  // below, whether against a plain list or against an optional, treats absent as unequal to an
  // empty list.
  TTabStops none;
  TTabStops empty;
  empty.emplace();
  TTabStops some;
  some = Stops{10, 20};
  EXPECT_FALSE(none.has_value());
  EXPECT_TRUE(empty.has_value());
  EXPECT_EQ(none, TTabStops());
  EXPECT_FALSE(none == empty);
  EXPECT_FALSE(none == Stops{});
  EXPECT_TRUE(empty == Stops{});
  EXPECT_EQ(some, (Stops{10, 20}));
  EXPECT_EQ(some, std::optional<Stops>(Stops{10, 20}));
  EXPECT_FALSE(none == std::optional<Stops>(Stops{}));
  // A copy is independent: pushing 30 onto it leaves some at {10, 20}.
  TTabStops copy = some;
  copy->push_back(30);
  EXPECT_EQ(some, (Stops{10, 20}));
  copy = none;
  EXPECT_FALSE(copy.has_value());
  copy = std::optional<Stops>(Stops{5});
  EXPECT_EQ(copy, Stops{5});
  copy = std::nullopt;
  EXPECT_FALSE(copy.has_value());
}

TEST(Paragraph, AssignKeepsOwnTabStopsWhenSourceHasNone) {
  TParagraph source;
  TParagraph target;
  target.AddTabStop(40);
  // A source without stops leaves the target's own {40}; once the source has stops, they replace
  // the target's.
  target.Assign(source, false);
  EXPECT_EQ(*target.TabStops, (Stops{40}));
  source.AddTabStop(10);
  source.AddTabStop(20);
  target.Assign(source, false);
  EXPECT_EQ(*target.TabStops, (Stops{10, 20}));
}

// ---- containers ----

TEST(Container, ChildOperations) {
  TContainer c;
  // GetChild returns nullptr for any index outside 0 to count-1, including -1.
  TParagraph* p = c.AddParagraph();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(c.GetChild(0), p);
  EXPECT_EQ(c.GetChild(1), nullptr);
  EXPECT_EQ(c.GetChild(-1), nullptr);
  c.DeleteItem(p);
  EXPECT_EQ(c.ChildCount(), 0);
}

// The tree puts paragraphs before the table, in a sibling cell and after the table. That way the
// test can show that propagation reaches only the cell's own paragraphs.
TEST(Container, PropagateAlignmentStaysInsideTheContainer) {
  TDocument doc;
  auto* outside = doc.AppendChild(std::make_unique<TParagraph>());
  auto* table = doc.AppendChild(std::make_unique<TTable>());
  auto* row = table->AppendChild(std::make_unique<TTableRow>());
  auto* cell = row->AppendChild(std::make_unique<TTableCell>());
  auto* otherCell = row->AppendChild(std::make_unique<TTableCell>());
  TParagraph* a = cell->AddParagraph();
  TParagraph* b = cell->AddParagraph();
  TParagraph* c = otherCell->AddParagraph();
  auto* after = doc.AppendChild(std::make_unique<TParagraph>());
  cell->Alignment = paCenter;
  cell->PropagateAlignment();
  EXPECT_EQ(a->Alignment, paCenter);
  EXPECT_EQ(b->Alignment, paCenter);
  for (TParagraph* p : {outside, c, after}) EXPECT_EQ(p->Alignment, paLeft);

  // Propagating on a cell with no children does nothing and creates no paragraph.
  TTableCell empty;
  empty.Alignment = paRight;
  empty.PropagateAlignment();
  EXPECT_EQ(empty.ChildCount(), 0);
}

TEST(Container, AssignMessages) {
  // Each case gives a target class, a source class and the expected refusal text. The text names
  // the class level that refused: a table given a white-space item reports TContainer, while a
  // cell given a paragraph reports TTableCell.
  const AssignRefusal cases[] = {
      {TParagraph::StaticClass(), TTextItem::StaticClass(), "Cannot assign other than TParagraph to TParagraph"},
      {TParagraph::StaticClass(), TTableCell::StaticClass(), "Cannot assign other than TParagraph to TParagraph"},
      {TContainer::StaticClass(), TImageItem::StaticClass(), "Cannot assign other than TContainer to TContainer"},
      {TTableCell::StaticClass(), TParagraph::StaticClass(), "Cannot assign other than TTableCell to TTableCell"},
      {TTable::StaticClass(), TWhiteSpace::StaticClass(), "Cannot assign other than TContainer to TContainer"},
  };
  for (const auto& c : cases) ExpectAssignRefused(c);
}

// The content area is 800 - 60 - 40 = 700 at zoom 1. SetContentWidth sets MarginRight to whatever
// remains after MarginLeft and the width: 700 - 20 - 500 = 180.
TEST(Container, SetContentWidthFromThePage) {
  TPagedDocument doc;
  doc.Format.PageWidth = 800;
  doc.Format.LeftMargin = 60;
  doc.Format.RightMargin = 40;
  doc.Format.SetZoom(1.0);
  auto* p = doc.AppendChild(std::make_unique<TParagraph>());
  p->MarginLeft = 20;
  struct Case {
    int32_t width;
    int16_t right;
  };
  // A width of 700 gives -20, so negative margins are allowed. Results are clamped to the 16-bit
  // range: -100000 gives 100680, kept as 32767, and INT_MAX gives a large negative, kept as
  // -32768.
  const Case cases[] = {{500, 180}, {680, 0}, {700, -20}, {-100000, 32767}, {INT_MAX, -32768}};
  for (const auto& c : cases) {
    p->SetContentWidth(c.width);
    EXPECT_EQ(p->MarginRight, c.right) << c.width;
  }
  // Without a page format there is nothing to measure against.
  TParagraph loose;
  loose.MarginRight = 9;
  loose.SetContentWidth(100);
  EXPECT_EQ(loose.MarginRight, 9);
}

// ---- bounds ----

class ContainerBounds : public ::testing::Test {
 protected:
  // Page content spans x from 60 to 760. Line numbers and rectangles are set by hand, so GetBounds
  // works only from these values.
  void SetUp() override {
    doc.Format.PageWidth = 800;
    doc.Format.LeftMargin = 60;
    doc.Format.RightMargin = 40;
    doc.Format.SetZoom(1.0);
    // Line 1: run a. Lines 2 and 3: run b wrapped, with an image beside its first line.
    first = doc.AppendChild(std::make_unique<TParagraph>());
    TTextItem* a = first->AddText(u"aaa");
    a->LineNo = 1;
    a->Wrap.Wraps[0].Rect = {60, 10, 100, 25};
    second = doc.AppendChild(std::make_unique<TParagraph>());
    TTextItem* b = second->AddText(u"bbbbbb");
    b->LineNo = 2;
    // The default single wrap of b is cleared and replaced by two segments ending at positions 3
    // and 6, one per line.
    b->Wrap.ClearWraps();
    b->Wrap.AddWrap(3)->Rect = {60, 30, 90, 45};
    b->Wrap.AddWrap(6)->Rect = {60, 45, 90, 60};
    auto* image = second->AppendChild(std::make_unique<TImageItem>());
    image->LineNo = 3;
    image->Rect = {90, 40, 120, 70};
    tabOnly = doc.AppendChild(std::make_unique<TParagraph>());
    tabOnly->AddTab();
    empty = doc.AppendChild(std::make_unique<TParagraph>());
    last = doc.AppendChild(std::make_unique<TParagraph>());
    TTextItem* c = last->AddText(u"c");
    c->LineNo = 4;
    c->Wrap.Wraps[0].Rect = {60, 70, 70, 85};
    // Nothing follows trailing in the document.
    trailing = doc.AppendChild(std::make_unique<TParagraph>());
  }

  TPagedDocument doc;
  TParagraph* first = nullptr;
  TParagraph* second = nullptr;
  TParagraph* tabOnly = nullptr;
  TParagraph* empty = nullptr;
  TParagraph* last = nullptr;
  TParagraph* trailing = nullptr;
};

TEST_F(ContainerBounds, SpanTheLinesOfTheFirstAndLastItems) {
  struct Case {
    const char* what;
    TContainer* block;
    TRect expected;
  };
  // Left and right always come from the page's content area, 60 and 760, never from the items. For
  // second, the top is the first segment of b at 30 and the bottom is the image's 70. For tabOnly,
  // the top 70 is the top of c and the bottom 70 is the image's bottom.
  const Case cases[] = {
      {"one line", first, {60, 10, 760, 25}},
      {"last line taken at its highest segment", second, {60, 30, 760, 70}},
      // No visible item inside: from the next item's line to the previous item's.
      {"tab only", tabOnly, {60, 70, 760, 70}},
      // No children: the line of the next visible item.
      {"no children", empty, {60, 70, 760, 85}},
      {"last", last, {60, 70, 760, 85}},
  };
  for (const auto& c : cases) {
    // Starting every side at -1 shows that each side gets written.
    TRect r{-1, -1, -1, -1};
    c.block->GetBounds(r);
    EXPECT_EQ(r, c.expected) << c.what;
  }
}

TEST_F(ContainerBounds, NothingAfterTheBlockLeavesTheRectangle) {
  // This paragraph has no children and no visible item after it, so GetBounds writes nothing.
  TRect r{1, 2, 3, 4};
  trailing->GetBounds(r);
  EXPECT_EQ(r, (TRect{1, 2, 3, 4}));
}

TEST(ContainerBoundsWithoutPage, KeepsTheCallersSides) {
  TDocument doc;
  auto* p = doc.AppendChild(std::make_unique<TParagraph>());
  TTextItem* run = p->AddText(u"x");
  run->Wrap.Wraps[0].Rect = {5, 6, 7, 8};
  // Without a page format, left and right stay as passed (-1 and -2); top and bottom come from the
  // run's wrap rectangle, 6 and 8.
  TRect r{-1, -1, -2, -2};
  p->GetBounds(r);
  EXPECT_EQ(r, (TRect{-1, 6, -2, 8}));
}

// ---- tables ----

TEST(Table, Defaults) {
  TTable table;
  EXPECT_TRUE(table.Columns.empty());
  EXPECT_EQ(table.Border, 1);
  EXPECT_EQ(table.BackColor, clNone);
  EXPECT_EQ(table.CellPadding, 2);
  EXPECT_EQ(table.CellSpacing, 1);
  EXPECT_EQ(table.WidthInfo.Value, 0);
  EXPECT_EQ(table.WidthInfo.Kind, vkNone);
  TTableCell cell;
  EXPECT_EQ(cell.BackColor, clNone);
  EXPECT_EQ(cell.ColSpan, 1);
  EXPECT_EQ(cell.CellRect, TRect{});
  // 70000 is clamped to 32767; a new column's minimum and maximum widths start at 0.
  TValueInfo* column = table.AddColumn(70000, vkPixels);
  ASSERT_EQ(table.Columns.size(), 1u);
  EXPECT_EQ(table.Columns[0].get(), column);
  EXPECT_EQ(column->Value, 32767);
  EXPECT_EQ(column->MinWidth, 0);
  EXPECT_EQ(column->MaxWidth, 0);
}

TEST(Table, AncestorLookups) {
  auto table = MakeFormattedTable();
  // The static casts rely on MakeFormattedTable putting one row, holding one cell, first.
  auto* row = static_cast<TTableRow*>(table->FirstChild());
  auto* cell = static_cast<TTableCell*>(row->FirstChild());
  EXPECT_EQ(row->GetTable(), table.get());
  EXPECT_EQ(cell->GetTable(), table.get());
  EXPECT_EQ(cell->GetRow(), row);
  TTableCell loose;
  // A cell outside any table finds neither a row nor a table.
  EXPECT_EQ(loose.GetTable(), nullptr);
  EXPECT_EQ(loose.GetRow(), nullptr);
}

TEST(Table, ClonesKeepEveryTableSetting) {
  auto table = MakeFormattedTable();
  auto clone = Downcast<TTable>(table->CloneNode(true));
  ASSERT_NE(clone, nullptr);
  ExpectFormattedTable(*clone);
  // ExpectFormattedTable has already shown that the clone keeps MinWidth 30; here the column
  // objects themselves must be distinct.
  EXPECT_NE(clone->Columns[0].get(), table->Columns[0].get()) << "columns are copied, not shared";
  auto* cell = NodeAs<TTableCell>(clone->FirstChild()->FirstChild());
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->BackColor, 0x0000CC);
  EXPECT_EQ(cell->ColSpan, 3);
  EXPECT_EQ(cell->CellRect, TRect{}) << "a layout result";
  EXPECT_EQ(Texts(*cell->FirstChild()), std::vector<std::u16string>{u"in cell"});

  // Assigning onto a table that has settings of its own replaces them all.
  TTable other;
  other.AddColumn(1, vkPixels);
  other.AddColumn(2, vkPixels);
  other.AddColumn(3, vkPixels);
  // The three columns of other are replaced by the source's two, and Assign with false leaves
  // other without children.
  other.Assign(*table, false);
  ExpectFormattedTable(other);
  EXPECT_EQ(other.ChildCount(), 0);
}

TEST(Table, AssignFromAnotherContainerCopiesTheContainerPart) {
  TParagraph p;
  p.MarginTop = 11;
  p.Alignment = paRight;
  auto table = MakeFormattedTable();
  // From a paragraph only the container fields are taken, including MarginLeft 0 over the table's
  // 5.
  table->Assign(p, false);
  EXPECT_EQ(table->MarginTop, 11);
  EXPECT_EQ(table->Alignment, paRight);
  EXPECT_EQ(table->MarginLeft, 0);
  EXPECT_EQ(table->Border, 3) << "table settings stay when the source is no table";
  EXPECT_EQ(table->Columns.size(), 2u);
}

// ---- records ----

TEST(ContainerRecords, ContainerAndCellRoundTrip) {
  TDocument doc;
  TTableCell cell;
  cell.Name = "cell";
  cell.MarginTop = 1;
  cell.MarginBottom = -2;
  cell.MarginLeft = 3;
  cell.MarkerWidth = 4;
  cell.MarginRight = 5;
  cell.Alignment = paCenter;
  cell.BackColor = 0x123456;
  cell.ColSpan = 2;
  // An extension entry set before saving must come back unchanged beside the cell's own fields.
  cell.SetExtension("20", u"x");
  auto loaded = RoundTrip(cell, doc);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Name, "cell");
  EXPECT_EQ(loaded->MarginTop, 1);
  EXPECT_EQ(loaded->MarginBottom, -2);
  EXPECT_EQ(loaded->MarginLeft, 3);
  EXPECT_EQ(loaded->MarkerWidth, 4);
  EXPECT_EQ(loaded->MarginRight, 5);
  EXPECT_EQ(loaded->Alignment, paCenter);
  EXPECT_EQ(loaded->BackColor, 0x123456);
  EXPECT_EQ(loaded->ColSpan, 2) << "the span rides in the extensions entry";
  EXPECT_EQ(loaded->GetExtension("20"), u"x");

  auto table = MakeFormattedTable();
  auto loadedTable = RoundTrip(*table, doc);
  ASSERT_NE(loadedTable, nullptr);
  EXPECT_EQ(loadedTable->MarginLeft, 5);
  EXPECT_EQ(loadedTable->Border, 3);
  EXPECT_EQ(loadedTable->CellPadding, 7);
  ASSERT_EQ(loadedTable->Columns.size(), 2u);
  EXPECT_EQ(loadedTable->Columns[0]->Value, 120);
  EXPECT_EQ(loadedTable->Columns[0]->MinWidth, 0) << "the table layout's widths are not stored";
  EXPECT_EQ(loadedTable->Columns[1]->Value, -1);
  // The loaded table has no extension entries, unlike the cell, whose span travels in one.
  EXPECT_TRUE(loadedTable->Extensions.empty());
}

TEST(ContainerRecords, ParagraphOfEachVersion) {
  const Stops stops{100, 250};
  // Versions 1 to 7 are written by hand and read back. Fields that an older version lacks load as
  // their defaults: FirstIndent 0 below version 3, absent stops below 4, and an empty extension
  // below 6.
  for (int32_t version = 1; version <= 7; ++version) {
    TDocument doc;
    WriteParagraph(StartStream(doc, version), version, {1, 2, 3, 4, 5}, -20, stops);
    auto p = Downcast<TParagraph>(LoadRecord(doc));
    ASSERT_NE(p, nullptr) << version;
    EXPECT_EQ(p->Name, "para");
    EXPECT_EQ(p->MarginTop, 1);
    EXPECT_EQ(p->MarginRight, 5);
    EXPECT_EQ(p->Alignment, paCenter);
    EXPECT_EQ(p->ListStyle, lsNumbered);
    EXPECT_FALSE(p->WordWrap);
    EXPECT_EQ(p->GetExtension("30"), version >= 6 ? u"h2" : u"") << version;
    EXPECT_EQ(p->FirstIndent, version >= 3 ? -20 : 0) << version;
    EXPECT_EQ(p->TabStops, version >= 4 ? std::optional<Stops>(stops) : std::nullopt) << version;
  }
}

TEST(ContainerRecords, ParagraphRoundTrip) {
  TDocument doc;
  TParagraph p;
  p.ListStyle = lsBullets;
  p.WordWrap = false;
  p.FirstIndent = 15;
  p.AddTabStop(40);
  p.AddTabStop(80);
  auto loaded = RoundTrip(p, doc);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->ListStyle, lsBullets);
  EXPECT_FALSE(loaded->WordWrap);
  EXPECT_EQ(loaded->FirstIndent, 15);
  EXPECT_EQ(loaded->TabStops, (std::optional<Stops>(Stops{40, 80})));
  TParagraph bare;
  auto loadedBare = RoundTrip(bare, doc);
  ASSERT_NE(loadedBare, nullptr);
  EXPECT_FALSE(loadedBare->TabStops.has_value());
}

TEST(ContainerRecords, LengthsConvertFromTheStoredResolution) {
  struct Case {
    int32_t stored;
    int32_t marginLeft, firstIndent, stop;
    int16_t wantLeft, wantIndent;
    int32_t wantStop;
  };
  // Stored lengths are scaled by 96 over the stored resolution. At 96 nothing changes; at 120, 150
  // becomes 120, 30 becomes 24 and 300 becomes 240. Tab stops are 32-bit, so 40000 survives, while
  // margins and indent are 16-bit.
  const Case cases[] = {
      {96, 150, 30, 300, 150, 30, 300},
      {120, 150, 30, 300, 120, 24, 240},
      {192, 5, -3, 7, 2, -2, 4},  // halves go to the even neighbour: 2.5 -> 2, -1.5 -> -2, 3.5 -> 4
      // Values beyond the 16-bit fields are clamped, never wrapped.
      {96, 40000, -40000, 40000, 32767, -32768, 40000},
      {48, 20000, 30000, 2000000000, 32767, 32767, INT_MAX},
      {48, -20000, -1, 0, -32768, -2, 0},
  };
  // At 48 every value doubles: 20000 becomes 40000, clamped to 32767; 2000000000 clamps to
  // INT_MAX; -1 becomes -2; 0 stays 0.
  for (const auto& c : cases) {
    TPagedDocument doc;
    doc.Format.Resolution = c.stored;
    WriteParagraph(StartStream(doc, ZirkFileVersion), ZirkFileVersion, {0, 0, c.marginLeft, 0, 0}, c.firstIndent,
                   {c.stop});
    auto p = Downcast<TParagraph>(LoadRecord(doc));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->MarginLeft, c.wantLeft) << c.stored << " " << c.marginLeft;
    EXPECT_EQ(p->FirstIndent, c.wantIndent) << c.stored << " " << c.firstIndent;
    EXPECT_EQ(p->TabStops, (std::optional<Stops>(Stops{c.wantStop}))) << c.stored << " " << c.stop;
  }
}

// At resolution 192 the margins of 10 load as 5, but the colour integer after them loads as
// written, so the colour must stay out of the length conversion.
TEST(ContainerRecords, CellColourIsNotConverted) {
  TPagedDocument doc;
  doc.Format.Resolution = 192;
  TDocDataPacker& packer = StartStream(doc, ZirkFileVersion);
  WriteItemHead(packer, "TTableCell", "c", ZirkFileVersion);
  WriteContainerBody(packer, {10, 10, 10, 10, 10}, paRight);
  // In the cell record, the colour follows the container body.
  packer.WriteInteger(0x0000FF);
  auto cell = Downcast<TTableCell>(LoadRecord(doc));
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->BackColor, 0x0000FF);
  EXPECT_EQ(cell->MarginTop, 5);
  EXPECT_EQ(cell->Alignment, paRight);
}

TEST(ContainerRecords, TabStopCountBeyondTheStreamIsRefused) {
  TDocument doc;
  TDocDataPacker& packer = StartStream(doc, ZirkFileVersion);
  WriteParagraph(packer, ZirkFileVersion, {0, 0, 0, 0, 0}, 0, {});
  // Patch the count (the last entry) to a huge value with two stops after it.
  TMemoryStream& stream = packer.Stream();
  // Only two integers follow a count of 1 << 30. The loader has to check the count against what
  // the stream holds and throw EPackerError instead of reading on.
  const int32_t huge = 1 << 30;
  std::memcpy(stream.Memory() + stream.Size() - 4, &huge, 4);
  packer.WriteInteger(1);
  packer.WriteInteger(2);
  EXPECT_THROW(LoadRecord(doc), EPackerError);
}

TEST(ContainerRecords, DocumentWithTableSurvivesSaveAndLoad) {
  // Classes are registered before saving and loading; registering them more than once is harmless,
  // as ContentRegistry shows.
  RegisterContentClasses();
  TDocument source;
  auto* intro = source.AppendChild(std::make_unique<TParagraph>());
  intro->AddText(u"intro");
  intro->AddTab();
  intro->AddLineBreak();
  source.AppendChild(MakeFormattedTable());
  source.SaveDocument();
  // Loading back into the same document checks that the tree is replaced, not added to: two
  // children, not four.
  TDocument& target = source;
  target.LoadDocument();  // clears the tree first
  ASSERT_EQ(target.ChildCount(), 2);
  auto* p = NodeAs<TParagraph>(target.Child(0));
  ASSERT_NE(p, nullptr);
  // The default name given when the paragraph was inserted survives storage.
  EXPECT_EQ(p->Name, "nd_1");
  ASSERT_EQ(p->ChildCount(), 3);
  // The static cast relies on the tab being the second child, after the run "intro".
  EXPECT_EQ(static_cast<TWhiteSpace*>(p->Child(1))->Kind, wsTab);
  auto* table = NodeAs<TTable>(target.Child(1));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Border, 3);
  EXPECT_EQ(table->CellPadding, 7);
  auto* cell = NodeAs<TTableCell>(table->FirstChild()->FirstChild());
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->BackColor, 0x0000CC);
  EXPECT_EQ(cell->ColSpan, 3);
  EXPECT_EQ(Texts(*cell->FirstChild()), std::vector<std::u16string>{u"in cell"});
}

TEST(ContentRegistry, KnowsEveryStoredClass) {
  // Abstract base classes are registered too, so they can be found and asked about inheritance,
  // but Create throws DocException for them.
  RegisterContentClasses();
  RegisterContentClasses();  // twice is harmless
  struct Case {
    const char* name;
    bool creatable;
  };
  const Case cases[] = {
      {"TSourceItem", true}, {"TTextItem", true},   {"TWhiteSpace", true}, {"TImageItem", true},
      {"TContainer", true},  {"TParagraph", true},  {"TTable", true},      {"TTableRow", true},
      {"TTableCell", true},  {"TVisibleItem", false}, {"TBlockItem", false}, {"TTableItem", false},
  };
  for (const auto& c : cases) {
    TNodeClass cls = FindNodeClass(c.name);
    ASSERT_NE(cls, nullptr) << c.name;
    EXPECT_STREQ(cls->Name, c.name);
    if (c.creatable) {
      std::unique_ptr<TNode> node = cls->Create();
      EXPECT_STREQ(node->ClassName(), c.name);
    } else {
      EXPECT_THROW(cls->Create(), DocException) << c.name;
    }
  }
  // The registry also answers ancestry questions across several levels of the class hierarchy.
  EXPECT_TRUE(FindNodeClass("TParagraph")->InheritsFrom(FindNodeClass("TSourceItem")));
  EXPECT_TRUE(FindNodeClass("TImageItem")->InheritsFrom(FindNodeClass("TBlockItem")));
  EXPECT_TRUE(FindNodeClass("TTableCell")->InheritsFrom(FindNodeClass("TTableItem")));
}

/*
 * Exercises table layout through a fixture that builds tables of rows and cells, runs Layout and
 * then reads the columns' minimum and maximum widths, the cell rectangles, the paragraph margins
 * and the wrap line positions. The cases cover empty columns, widths taken from text and images,
 * percent and fixed widths, shrinking an overwide table, row heights, nested tables, malformed
 * trees, values past 16 bits, page counting and zoom. The helpers address cells by row and column
 * child index and take a cell's paragraph as its first child.
 */
#include <gtest/gtest.h>

#include "model/layouttest.h"

namespace zirk::test {
namespace {

// Fixture that adds table builders to LayoutTest; the tests call Layout after building, so the
// checked fields hold the layout's results.
class TableLayoutTest : public LayoutTest {
 protected:
  // A table of Rows x Cols cells, each with one paragraph holding Text (none when empty).
  TTable* Table(TNode* Parent, int Rows, int Cols, const WideString& Text = u"") {
    // The table is appended as Parent's last child, so it follows any block already there, and
    // Parent may be a cell for nested tables.
    auto* table = Parent->AppendChild(std::make_unique<TTable>());
    for (int r = 0; r < Rows; ++r) {
      auto* row = table->AppendChild(std::make_unique<TTableRow>());
      for (int c = 0; c < Cols; ++c) {
        auto* cell = row->AppendChild(std::make_unique<TTableCell>());
        // Every cell gets a paragraph even without text, so CellPara always finds one in a table
        // built here.
        TParagraph* p = Para(cell);
        if (!Text.empty()) Run(p, Text);
      }
    }
    return table;
  }
  // Row and Col are plain child indices cast with static_cast, so this is only valid where a row's
  // child at Col is a cell.
  static TTableCell* Cell(TTable* T, int Row, int Col) {
    return static_cast<TTableCell*>(T->Child(Row)->Child(Col));
  }
  // The cast holds for cells made by Table, whose first child is always the paragraph.
  static TParagraph* CellPara(TTable* T, int Row, int Col) {
    return static_cast<TParagraph*>(Cell(T, Row, Col)->FirstChild());
  }
};

// With no content and no set width, each column is 46 wide at both its minimum and its maximum,
// and its Kind stays vkNone.
TEST_F(TableLayoutTest, EmptyColumnIs46Wide) {
  TTable* t = Table(Doc.get(), 1, 2);
  Layout();
  ASSERT_EQ(t->Columns.size(), 2u);
  for (const auto& c : t->Columns) {
    EXPECT_EQ(c->MaxWidth, 46);
    EXPECT_EQ(c->MinWidth, 46);
    EXPECT_EQ(c->Kind, vkNone);
  }
  const TRect r = Cell(t, 0, 0)->CellRect;
  // The first cell starts one CellSpacing in from the left margin, while its right edge lies 46
  // past the margin, so the 46 counts that spacing.
  EXPECT_EQ(r.Left, Sheet().ScaledLeftMargin + t->CellSpacing);
  EXPECT_EQ(r.Right, Sheet().ScaledLeftMargin + 46);
  // The second cell begins one CellSpacing after the first one's right edge.
  EXPECT_EQ(Cell(t, 0, 1)->CellRect.Left, r.Right + t->CellSpacing);
}

TEST_F(TableLayoutTest, ColumnWidthsFollowTheContent) {
  TZirkFont* font = DejaVu();
  TTable* t = Table(Doc.get(), 1, 1);
  TParagraph* p = CellPara(t, 0, 0);
  // The line break makes two lines; "widest " is the longest word and sets the minimum, and the
  // first line "tiny widest " sets the maximum.
  Run(p, u"tiny widest ", font);
  p->AddLineBreak();
  Run(p, u"ab", font);
  int32_t min = 0, max = 0;
  Renderer.Target = {Doc.get(), &Doc->Format, &Pages};
  Layout();
  // ColumnWidths reports only the content's widths; the column's stored widths add padding and
  // spacing on top of them.
  Renderer.ColumnWidths(*t, 0, min, max);
  EXPECT_EQ(min, WidthOf(font, u"widest "));
  EXPECT_EQ(max, WidthOf(font, u"tiny widest "));
  // extra is the padding and spacing on both sides plus 20, so the stored MaxWidth is larger than
  // the content's max by that amount.
  const int32_t extra = 2 * t->CellPadding + 2 * t->CellSpacing + 20;
  EXPECT_EQ(t->Columns[0]->MaxWidth, max + extra);
  // The paragraph is confined to the cell.
  EXPECT_EQ(p->MarginLeft, t->CellSpacing + t->CellPadding);
  // The paragraph's width inside the cell is the column width less a padding on each side.
  EXPECT_EQ(ContentWidth() - p->MarginLeft - p->MarginRight, max + extra - 2 * t->CellPadding);
  // The first wrap line starts one CellPadding inside the cell rectangle.
  EXPECT_EQ(static_cast<TTextItem*>(p->FirstChild())->Wrap.GetLineRect(0).Left,
            Cell(t, 0, 0)->CellRect.Left + t->CellPadding);
}

TEST_F(TableLayoutTest, JapaneseCellIsAsNarrowAsItsWidestCharacter) {
  // Lines break between the characters, so no stretch of them need stand on one line.
  TZirkFont* font = DejaVu();
  TTable* t = Table(Doc.get(), 1, 1);
  Run(CellPara(t, 0, 0), u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3067\u3059", font);
  int32_t min = 0, max = 0;
  Layout();
  Renderer.ColumnWidths(*t, 0, min, max);
  // Because lines may break between any two characters here, the minimum stays below the width of
  // three characters.
  EXPECT_LT(min, 3 * WidthOf(font, u"\u65E5"));
  // The maximum is the whole run on one line.
  EXPECT_EQ(max, WidthOf(font, u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3067\u3059"));
}

TEST_F(TableLayoutTest, ImageSetsTheMinimumAndTheLine) {
  TTable* t = Table(Doc.get(), 1, 1);
  Image(CellPara(t, 0, 0), 150, 20);
  Layout();
  // The image cannot be broken, so its 150 pixels plus 26 (176) serves as both the minimum and the
  // maximum.
  EXPECT_EQ(t->Columns[0]->MinWidth, 150 + 26);
  EXPECT_EQ(t->Columns[0]->MaxWidth, 150 + 26);
}

TEST_F(TableLayoutTest, PercentTableIsWidenedEvenly) {
  SetContentWidth(675);
  TTable* t = Table(Doc.get(), 1, 2);
  t->WidthInfo.Value = 50;
  t->WidthInfo.Kind = vkPercent;
  Layout();
  // Available = Round(337.5) - 1 = 337; the two 46-pixel columns share 245 (122.5 -> 122).
  EXPECT_EQ(t->Columns[0]->MaxWidth, 46 + 122);
  EXPECT_EQ(t->Columns[1]->MaxWidth, 46 + 122);
}

// Column 0 gets a fixed 100 pixels; column 1 keeps no set width.
TEST_F(TableLayoutTest, FixedColumnKeepsItsWidthButNotItsMinimum) {
  TZirkFont* font = DejaVu();
  TTable* t = Table(Doc.get(), 1, 2, u"some words here");
  t->AddColumn(100, vkPixels);
  Layout();
  EXPECT_EQ(t->Columns[0]->MaxWidth, 100);
  // The fixed width does not replace the content minimum: the longest word "words " plus 26.
  EXPECT_EQ(t->Columns[0]->MinWidth, WidthOf(font, u"words ") + 26);
  // The cell's right edge ends exactly 100 past the left margin.
  EXPECT_EQ(Cell(t, 0, 0)->CellRect.Right - Sheet().ScaledLeftMargin, 100);
}

TEST_F(TableLayoutTest, TooWideTableShrinksTowardsItsMinimum) {
  WideString text;
  for (int i = 0; i < 60; ++i) text += u"word ";
  // Two cells hold 60 words each; the third is set to "ab" below.
  TTable* t = Table(Doc.get(), 1, 3, text);
  auto* narrow = static_cast<TTextItem*>(CellPara(t, 0, 2)->FirstChild());
  narrow->SetText(u"ab");
  Layout();
  int64_t total = 0;
  for (const auto& c : t->Columns) {
    EXPECT_GE(c->MaxWidth, c->MinWidth);
    total += c->MaxWidth;
  }
  // The long columns are shrunk until the sum of all columns fits the content width.
  EXPECT_LE(total, ContentWidth());
  // The "ab" column, already at its minimum, gets none of the width.
  EXPECT_EQ(t->Columns[2]->MaxWidth, t->Columns[2]->MinWidth + 0) << "a narrow column is never widened";
  EXPECT_GT(t->Columns[0]->MaxWidth, t->Columns[2]->MaxWidth);
}

TEST_F(TableLayoutTest, RowsEndAtTheirLowestCell) {
  TTable* t = Table(Doc.get(), 2, 2, u"one");
  TParagraph* tall = CellPara(t, 0, 1);
  // Cell (0,1) gets three lines, so it is the tallest cell of row 0.
  tall->AddLineBreak();
  Run(tall, u"two");
  tall->AddLineBreak();
  Run(tall, u"three");
  TTextItem* after = Run(Para(), u"after");
  Layout();
  const int32_t bottom = Cell(t, 0, 1)->CellRect.Bottom;
  // The shorter cell is stretched to the row's lowest cell bottom.
  EXPECT_EQ(Cell(t, 0, 0)->CellRect.Bottom, bottom);
  EXPECT_GT(bottom, Cell(t, 0, 0)->CellRect.Top + 3 * 15);
  auto* row2 = static_cast<TTableRow*>(t->Child(1));
  // Row 1 starts one CellSpacing below row 0's bottom, and its cells start at StartY.
  EXPECT_EQ(row2->StartY, bottom + t->CellSpacing);
  EXPECT_EQ(Cell(t, 1, 0)->CellRect.Top, row2->StartY);
  EXPECT_EQ(Cell(t, 1, 0)->CellRect.Bottom, Cell(t, 1, 1)->CellRect.Bottom);
  // Both cells of a row start on the row's line; the next block follows the table.
  EXPECT_EQ(static_cast<TTextItem*>(CellPara(t, 0, 0)->FirstChild())->LineNo,
            static_cast<TTextItem*>(tall->FirstChild())->LineNo);
  // The paragraph after the table begins one CellSpacing below the last row.
  EXPECT_EQ(after->Wrap.GetLineRect(0).Top, Cell(t, 1, 0)->CellRect.Bottom + t->CellSpacing);
}

TEST_F(TableLayoutTest, NestedTableLiesInsideItsCell) {
  TTable* outer = Table(Doc.get(), 1, 2, u"outer text");
  TTableCell* host = Cell(outer, 0, 1);
  TTable* inner = Table(host, 2, 2, u"in");
  // The pixel width far wider than the host cell must not push the inner table out.
  inner->WidthInfo.Kind = vkPixels;  // ignored inside a cell
  inner->WidthInfo.Value = 2000;
  Layout();
  const TRect h = host->CellRect;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) {
      const TRect cell = Cell(inner, r, c)->CellRect;
      EXPECT_GE(cell.Left, h.Left);
      EXPECT_LE(cell.Right, h.Right);
      EXPECT_GE(cell.Top, h.Top);
      EXPECT_LE(cell.Bottom, h.Bottom);
      auto* run = static_cast<TTextItem*>(CellPara(inner, r, c)->FirstChild());
      EXPECT_EQ(run->Wrap.GetLineRect(0).Left, cell.Left + inner->CellPadding);
    }
  // The outer row's other cell reaches the host's bottom, so the nested table sets the row height.
  EXPECT_EQ(Cell(outer, 0, 0)->CellRect.Bottom, h.Bottom);
}

TEST_F(TableLayoutTest, OddShapesNeverCrash) {
  // Spans past the columns, zero and negative spans, rows without cells, a percent table
  // without rows, children that are not rows or cells.
  TTable* spans = Table(Doc.get(), 2, 2, u"x");
  // A span of 5 in a two-cell row reaches beyond the cells.
  Cell(spans, 0, 0)->ColSpan = 5;
  // A zero span, then a negative one, are expected to be made 1 by the layout.
  Cell(spans, 0, 1)->ColSpan = 0;
  Cell(spans, 1, 0)->ColSpan = -3;
  // A row with no cells, then a paragraph placed directly in a row.
  spans->AppendChild(std::make_unique<TTableRow>());
  spans->Child(0)->AppendChild(std::make_unique<TParagraph>());
  // A table with no rows but a percent width.
  auto* empty = Doc->AppendChild(std::make_unique<TTable>());
  empty->WidthInfo.Kind = vkPercent;
  empty->WidthInfo.Value = 80;
  TTable* odd = Table(Doc.get(), 1, 1);
  odd->AddColumn(50, vkPercent);
  // Padding and spacing of 60000 each push the values far past the usual range.
  odd->CellPadding = 60000;
  odd->CellSpacing = 60000;
  Run(Para(), u"after");
  Layout();
  EXPECT_EQ(Cell(spans, 0, 1)->ColSpan, 1);
  ASSERT_EQ(spans->Columns.size(), 6u);  // 5 + 1 in the first row
  // The first cell is as wide as the five columns it spans.
  int64_t five = 0;
  for (int c = 0; c < 5; ++c) five += spans->Columns[static_cast<size_t>(c)]->MaxWidth;
  // The spanning cell's right edge is the sum of its five columns' widths past the margin.
  EXPECT_EQ(Cell(spans, 0, 0)->CellRect.Right - Sheet().ScaledLeftMargin, five);
  // A table without rows ends up with no columns.
  EXPECT_TRUE(empty->Columns.empty());
}

TEST_F(TableLayoutTest, WideColumnsDoNotOverflow16Bits) {
  TTable* t = Table(Doc.get(), 1, 3, u"x");
  // Three columns of 30000 pixels add up to 90000, beyond what 16 bits hold.
  for (int i = 0; i < 3; ++i) t->AddColumn(30000, vkPixels);
  t->WidthInfo.Kind = vkPixels;
  t->WidthInfo.Value = 32000;
  Layout();
  int32_t previous = Sheet().ScaledLeftMargin;
  for (int c = 0; c < 3; ++c) {
    const TRect r = Cell(t, 0, c)->CellRect;
    // Each right edge must lie past the previous one; a wrapped 16-bit value would fall back.
    EXPECT_GT(r.Right, previous) << c;
    previous = r.Right;
  }
  // The table spans more than half of 32767 pixels.
  EXPECT_GT(previous - Sheet().ScaledLeftMargin, 32767 / 2);
}

TEST_F(TableLayoutTest, CellsOfARowDoNotCountPagesTwice) {
  // Page height 300 at zoom 1 lets the 20-line cells run over pages.
  Sheet().PageHeight = 300;
  Sheet().SetZoom(1.0);
  TTable* t = Table(Doc.get(), 1, 3);
  for (int c = 0; c < 3; ++c) {
    TParagraph* p = CellPara(t, 0, c);
    for (int i = 0; i < 20; ++i) {
      Run(p, u"line");
      p->AddLineBreak();
    }
  }
  Layout();
  const int32_t bottom = Cell(t, 0, 0)->CellRect.Bottom;
  // The page count stays within two of the pages the row's bottom reaches, though three cells of
  // 20 lines each cover that height side by side.
  EXPECT_LE(Pages, bottom / Sheet().ScaledPageHeight + 2);
}

}  // namespace
}  // namespace zirk::test

namespace zirk::test {
namespace {

TEST_F(LayoutTest, ZoomedTableKeepsItsTextInsideTheCells) {
  Sheet().SetZoom(2.0);
  // The renderer's scale is set to match the sheet's zoom of 2.
  Renderer.ScaleX = Renderer.ScaleY = 2.0;
  auto* table = Doc->AppendChild(std::make_unique<TTable>());
  auto* row = table->AppendChild(std::make_unique<TTableRow>());
  for (int c = 0; c < 2; ++c) {
    auto* cell = row->AppendChild(std::make_unique<TTableCell>());
    Run(Para(cell), u"cell text");
  }
  Layout();
  for (int c = 0; c < 2; ++c) {
    auto* cell = static_cast<TTableCell*>(row->Child(c));
    auto* run = static_cast<TTextItem*>(cell->FirstChild()->FirstChild());
    const TRect line = run->Wrap.GetLineRect(0);
    // Scaling may round, so the first line may start up to one pixel away from cell left plus
    // padding.
    EXPECT_NEAR(line.Left, cell->CellRect.Left + table->CellPadding, 1) << c;
    // The line's right end stays within one pixel of the cell's right edge.
    EXPECT_LE(line.Right, cell->CellRect.Right + 1) << c;
  }
}

}  // namespace
}  // namespace zirk::test

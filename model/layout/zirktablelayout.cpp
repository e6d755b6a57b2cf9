// Table layout of the layout pass: column widths from the cells' content, cell rectangles,
// the margins of the paragraphs in each cell and equal row bottoms.
#include "model/layout/zirktablelayout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/tree/zirkcontainers.h"
#include "model/tree/zirkitems.h"
#include "model/layout/zirklinebreaks.h"

namespace zirk {

namespace {

// Rounds to the nearest integer in the current rounding mode, ties to even by default (2.5 gives
// 2, 3.5 gives 4). NaN gives 0, and anything beyond ±9e18, infinities included, is clamped first
// so that the cast to int64_t stays in range.
int64_t RoundHalfEven(double V) {
  if (!(V == V)) return 0;
  return static_cast<int64_t>(std::clamp(std::nearbyint(V), -9.0e18, 9.0e18));
}

// Calls F on each child of Table that is a TTableRow; it skips other children rather than stopping
// at them.
template <class Fn>
void ForEachRow(TTable& Table, Fn&& F) {
  for (int i = 0; i < Table.ChildCount(); ++i)
    if (auto* row = NodeAs<TTableRow>(Table.Child(i))) F(*row);
}

// Calls F on each child of Row that is a TTableCell; other children are skipped.
template <class Fn>
void ForEachCell(TNode& Row, Fn&& F) {
  for (int i = 0; i < Row.ChildCount(); ++i)
    if (auto* cell = NodeAs<TTableCell>(Row.Child(i))) F(*cell);
}

// A span below 1 counts as 1 (and is stored so, as the cell is measured).
int CellSpan(TTableCell& Cell) {
  // Only a zero span is written back as 1. A negative span stays stored and is only read as 1
  // here.
  if (Cell.ColSpan == 0) Cell.ColSpan = 1;
  return std::max<int>(Cell.ColSpan, 1);
}

}  // namespace

// Min: the widest stretch that cannot break (a word with its break character, or an
// image); Max: the widest line of the content.
void TDefaultRenderer::MeasureCell(TNode& Cell, int64_t& Min, int64_t& Max) {
  Min = Max = 0;
  int64_t line = 0;
  // Walks every node below Cell in document order. line is the width of the current line and is
  // reset by a paragraph or by line-break or break white space, so Max is the widest run between
  // such resets.
  for (TNode* node = Cell.NextNodeWithin(&Cell); node; node = node->NextNodeWithin(&Cell)) {
    if (NodeAs<TParagraph>(node)) {
      line = 0;
    } else if (auto* space = NodeAs<TWhiteSpace>(node)) {
      if (space->Kind == wsLineBreak || space->Kind == wsBreak) line = 0;
    } else if (auto* text = NodeAs<TTextItem>(node)) {
      TCharWidths charWidth(*this, *text);
      const TTextReader s = text->Wrap.Reader();
      TBreakOpportunities<TTextReader> opportunities(s);
      // stretch collects the widths of characters that cannot be split. A text item's stretch
      // always ends at its last character, so a word split over two text items counts as two
      // stretches.
      int64_t stretch = 0;
      for (int32_t i = 0; i < static_cast<int32_t>(s.size()); ++i) {
        stretch += charWidth.At(s, static_cast<size_t>(i));
        // A stretch ends after a break character, at the last character, or where a break is
        // allowed before the next character. For "ab cd" with a space as break character, the
        // stretches are "ab " and "cd": Min is the wider of them and line grows by both.
        if (!IsBreakChar(s[static_cast<size_t>(i)]) && i + 1 != static_cast<int32_t>(s.size()) &&
            !opportunities.Before(static_cast<size_t>(i) + 1))
          continue;
        Min = std::max(Min, stretch);
        line += stretch;
        stretch = 0;
      }
      Max = std::max(Max, line);
    } else if (auto* image = NodeAs<TImageItem>(node)) {
      // An image cannot break, so its width is a stretch of its own and also lengthens the current
      // line.
      Min = std::max<int64_t>(Min, image->GetWidth());
      line += image->GetWidth();
      Max = std::max(Max, line);
    }
  }
}

void TDefaultRenderer::MeasureColumns(TTable& Table, size_t Count, std::vector<int64_t>& Min,
                                      std::vector<int64_t>& Max) {
  // Every column starts at 20 for both widths, so a column with no content still gets 20.
  Min.assign(Count, 20);
  Max.assign(Count, 20);
  for (int r = 0; r < Table.ChildCount(); ++r) {
    auto* row = NodeAs<TTableRow>(Table.Child(r));
    // Measuring stops at the first child that is not a row; rows after it add nothing.
    if (!row) break;
    size_t column = 0;
    ForEachCell(*row, [&](TTableCell& cell) {
      // The span is read before the column test so that it is normalized even for cells beyond
      // Count. Cells starting at or after Count are not measured.
      const int span = CellSpan(cell);
      if (column >= Count) return;
      int64_t cellMin = 0, cellMax = 0;
      MeasureCell(cell, cellMin, cellMax);
      // A spanning cell's content is shared evenly by the columns it covers.
      const size_t end = std::min(Count, column + static_cast<size_t>(span));
      for (size_t k = column; k < end; ++k) {
        // Min is divided rounding up and Max rounding down. A cell with min 101 and max 101
        // spanning two columns asks each column for at least 51 and 50.
        Min[k] = std::max(Min[k], (cellMin + span - 1) / span);
        Max[k] = std::max(Max[k], cellMax / span);
      }
      column += static_cast<size_t>(span);
    });
  }
}

// Measures columns 0 to Column and reports only the last one. A negative Column leaves both widths
// at 20.
void TDefaultRenderer::ColumnWidths(TTable& Table, int Column, int32_t& Min, int32_t& Max) {
  Min = Max = 20;
  if (Column < 0) return;
  std::vector<int64_t> mins, maxs;
  MeasureColumns(Table, static_cast<size_t>(Column) + 1, mins, maxs);
  Min = ClampToInt(mins.back());
  Max = ClampToInt(maxs.back());
}

// Gives every cell of Row the same bottom, so the cells of one row end level however tall their
// own content is.
void TDefaultRenderer::AlignRowBottoms(TNode& Row, int32_t Bottom) {
  ForEachCell(Row, [Bottom](TTableCell& cell) { cell.CellRect.Bottom = Bottom; });
}

void TDefaultRenderer::LayoutTable(TTable& Table) {
  const TSheetInfo& sheet = *Sheet_;
  int32_t& pages = *T_.PageCount;
  // The table's start position, line and page are recorded before the spacing above the first row
  // is added.
  Table.StartY = Y;
  Table.StartLine = LineNumber;
  Table.PageNo = pages;
  const int64_t spacing = Table.CellSpacing;
  const int64_t padding = Table.CellPadding;
  Y = ClampToInt(Y + spacing);

  int64_t available, origin, shift;
  // Inside another cell, the table takes that cell's full width and left edge. shift is how far
  // that edge lies right of the page's left margin; it is needed because paragraph margins below
  // are measured from that margin.
  if (auto* outer = NodeAs<TTableCell>(Table.FindAncestor(TTableCell::StaticClass()))) {
    available = int64_t{outer->CellRect.Right} - outer->CellRect.Left;
    origin = outer->CellRect.Left;
    shift = int64_t{outer->CellRect.Left} - sheet.ScaledLeftMargin;
  } else {
    available = int64_t{sheet.ScaledPageWidth} - sheet.ScaledLeftMargin - sheet.ScaledRightMargin;
    // A top-level table fills the content width unless it has its own width. For example, 50% of a
    // 1000-wide content area is 500, and a spacing of 4 leaves 496 for the columns.
    if (Table.WidthInfo.Kind == vkPixels)
      available = Table.WidthInfo.Value;
    else if (Table.WidthInfo.Kind == vkPercent)
      available = RoundHalfEven(Table.WidthInfo.Value * static_cast<double>(available) / 100.0);
    available -= spacing;
    origin = sheet.ScaledLeftMargin;
    shift = 0;
  }

  // As many columns as the widest row spans.
  size_t count = 0;
  // count is the largest sum of spans over the rows. Columns are added until Table.Columns has
  // that many, and count then follows Columns, which may already hold more.
  ForEachRow(Table, [&count](TTableRow& row) {
    size_t spans = 0;
    ForEachCell(row, [&spans](TTableCell& cell) { spans += static_cast<size_t>(CellSpan(cell)); });
    count = std::max(count, spans);
  });
  while (Table.Columns.size() < count) Table.AddColumn(-1, vkNone);
  count = Table.Columns.size();

  // The cells' text is measured as it will be laid out: after the hand-overs, which would
  // otherwise change the widths on the next pass.
  if (!OldMark_)
    for (TNode* n = Table.NextNodeWithin(&Table); n; n = n->NextNodeWithin(&Table))
      if (NodeAs<TContainer>(n)) HandOvers(*n);
  // Each column is widened by both paddings, both spacings and 20; with padding 2 and spacing 3
  // that is 30.
  const int64_t extra = 2 * padding + 2 * spacing + 20;
  std::vector<int64_t> minWidth, maxWidth;
  MeasureColumns(Table, count, minWidth, maxWidth);
  int64_t totalMax = 0, totalMin = 0;
  for (size_t i = 0; i < count; ++i) {
    const TValueInfo& column = *Table.Columns[i];
    // A pixel column's max becomes exactly its value, since extra is taken off here and added back
    // below. A percent column's max is that share of available. The min stays the measured one
    // plus extra.
    if (column.Kind == vkPixels)
      maxWidth[i] = column.Value - extra;
    else if (column.Kind == vkPercent)
      maxWidth[i] = RoundHalfEven(column.Value * static_cast<double>(available) / 100.0) - extra;
    maxWidth[i] += extra;
    minWidth[i] += extra;
    totalMax += maxWidth[i];
    totalMin += minWidth[i];
  }
  // A percent-wide table whose columns fall short hands out the rest evenly: available 600,
  // totalMax 500 and 4 columns add 25 to each max. totalMax is not updated, so the test below sees
  // the sum from before this step.
  if (Table.WidthInfo.Kind == vkPercent && totalMax < available && count > 0) {
    const int64_t add = RoundHalfEven(static_cast<double>(available - totalMax) / static_cast<double>(count));
    for (int64_t& w : maxWidth) w += add;
  }
  // When the maxima overflow by more than 1, each column gets its min plus a share of the room
  // left above the mins, in proportion to its max. With available 500, totalMin 300 and totalMax
  // 800, a column with max 400 and min 100 gets a share of 100, so its max becomes 200. If the
  // mins alone exceed available, the share is negative and a max can fall below its min.
  if (totalMax - 1 > available && totalMax > 0) {
    const double free = static_cast<double>(available - totalMin);
    for (size_t i = 0; i < count; ++i) {
      const int64_t share = RoundHalfEven(free / static_cast<double>(totalMax) * static_cast<double>(maxWidth[i]));
      if (maxWidth[i] > minWidth[i] + share) maxWidth[i] = minWidth[i] + share;
    }
  }
  // The stored widths are clamped to int16; the layout below uses the unclamped values.
  for (size_t i = 0; i < count; ++i) {
    Table.Columns[i]->MinWidth = ClampToInt16(minWidth[i]);
    Table.Columns[i]->MaxWidth = ClampToInt16(maxWidth[i]);
  }

  // This is the page's content width even inside an outer cell, because paragraph margins are
  // taken from the page margins.
  const int64_t contentWidth = int64_t{sheet.ScaledPageWidth} - sheet.ScaledLeftMargin - sheet.ScaledRightMargin;
  ForEachRow(Table, [&](TTableRow& row) {
    // Every cell of the row starts at the row's top, line and page. The row then ends at the
    // largest bottom, line number and page of its cells.
    const int32_t rowTop = Y;
    const int32_t rowLine = LineNumber;
    const int32_t rowPages = pages;
    int32_t rowBottom = rowTop;
    int32_t rowLines = rowLine;
    int32_t lastPages = pages;
    int64_t cellX = 0;
    size_t column = 0;
    row.StartY = rowTop;
    ForEachCell(row, [&](TTableCell& cell) {
      const size_t span = static_cast<size_t>(CellSpan(cell));
      int64_t width = 0;
      // A cell is as wide as the max widths of the columns it spans, clipped at the last column.
      for (size_t k = column; k < std::min(count, column + span); ++k) width += maxWidth[k];
      column += span;
      // The cell's paragraphs are confined to it; margins are stored unzoomed.
      const int64_t marginLeft = spacing + cellX + shift + padding;
      const int64_t marginRight = contentWidth - marginLeft - (width - 2 * padding);
      for (int i = 0; i < cell.ChildCount(); ++i)
        if (auto* p = NodeAs<TParagraph>(cell.Child(i)))
          p->SetCellMargins(ClampToInt16(UnscaleX(ClampToInt(marginLeft))),
                            ClampToInt16(UnscaleX(ClampToInt(marginRight))));
      // The spacing lies at each cell's left; a cell's right edge is where the next cell's spacing
      // begins.
      const int64_t left = cellX + origin + spacing;
      cellX += width;
      const int64_t right = cellX + origin;
      Y = rowTop;
      LineNumber = rowLine;
      pages = rowPages;  // each cell starts on the row's page
      // The rectangle starts with zero height. Its bottom is set once the content is laid out,
      // with padding above and below included.
      cell.CellRect = TRect{ClampToInt(left), rowTop, ClampToInt(right), rowTop};
      Y = ClampToInt(Y + padding);
      FormatBlock(cell);
      Y = ClampToInt(Y + padding);
      cell.CellRect.Bottom = Y;
      rowBottom = std::max(rowBottom, Y);
      rowLines = std::max(rowLines, LineNumber);
      lastPages = std::max(lastPages, pages);
    });
    // The row's bottom is known only after all its cells are laid out; the next row begins one
    // spacing below it.
    AlignRowBottoms(row, rowBottom);
    pages = lastPages;
    Y = ClampToInt(rowBottom + spacing);
    LineNumber = rowLines;
  });
}

}  // namespace zirk

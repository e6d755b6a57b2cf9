/*
 * Block-level nodes of the document tree: containers with margins and alignment, paragraphs
 * holding text runs, white space and sorted tab stops, and tables with columns, rows and cells.
 * Each SaveToPacker writes the base's fields before its own, and the matching LoadFromPacker reads
 * them back in the same order, skipping fields that older file versions lack. Margins and indents
 * read from a file are clamped to 16 bits. Layout geometry comes from the nearest page format: its
 * scaled margins and page width.
 */
#include "model/zirkcontainers.h"

#include <algorithm>
#include <limits>

#include "model/zirklib.h"

namespace zirk {

namespace {

// Header byte, one length byte and four data bytes.
constexpr int64_t kIntegerEntrySize = 6;

// Saturates instead of wrapping, e.g. 40000 becomes 32767 and -40000 becomes -32768.
int16_t ClampTo16(int32_t V) {
  return static_cast<int16_t>(
      std::clamp<int32_t>(V, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// The wrap line a caret at the start of the run lies on: the first line that holds a
// character, else the last line.
int FirstSegment(const TVisibleItem* Item) {
  // Only text runs have wrap lines; a caret beside any other item lies on segment 0.
  const auto* run = dynamic_cast<const TTextItem*>(Item);
  if (!run) return 0;
  const int count = run->Wrap->GetLineCount();
  for (int i = 0; i < count; ++i)
    if (run->Wrap->Wraps[static_cast<size_t>(i)]->EndPos > 0) return i;
  // Reached when no line ends past position 0: the last line, or 0 for a run with no lines.
  return std::max(0, count - 1);
}

// The wrap line a caret at the end of the run lies on.
int EndSegment(const TVisibleItem* Item) {
  const auto* run = dynamic_cast<const TTextItem*>(Item);
  return run ? std::max(0, run->Wrap->GetLineCount() - 1) : 0;
}

}  // namespace

// ---- TContainer ----

ZIRK_DEFINE_NODE_CLASS(TContainer, TSourceItem)

TContainer::TContainer() = default;
TContainer::~TContainer() = default;

TParagraph* TContainer::AddParagraph() { return AppendChild(std::make_unique<TParagraph>()); }

void TContainer::GetBounds(TRect& R) {
  // With no visible item found, R is returned unchanged.
  auto* first = static_cast<TVisibleItem*>(FindNextOfClass(TVisibleItem::StaticClass()));
  if (!first) return;
  // A block without children has no last item of its own; its band is First's line.
  auto* last = HasChildNodes() ? static_cast<TVisibleItem*>(FindPreviousOfClass(TVisibleItem::StaticClass()))
                               : nullptr;
  if (!last) last = first;
  int32_t top = 0;
  int32_t bottom = 0;
  // The band runs from the top of the first item's starting line to the bottom of the last item's
  // ending line. Left and Right change only when a page format is found; otherwise they keep the
  // caller's values.
  GetSegmentLineExtent(first, FirstSegment(first), top, bottom);
  R.Top = top;
  GetSegmentLineExtent(last, EndSegment(last), top, bottom);
  R.Bottom = bottom;
  if (const TSheetInfo* format = FindPageFormat(this)) {
    R.Left = format->ScaledLeftMargin;
    // The subtraction is done in 64 bits and clamped, as in GetPageRect.
    R.Right = ClampToInt(int64_t{format->ScaledPageWidth} - format->ScaledRightMargin);
  }
}

void TContainer::SetContentWidth(int32_t W) {
  if (const TSheetInfo* format = FindPageFormat(this)) SetContentWidth(W, *format);
}

void TContainer::SetContentWidth(int32_t W, const TSheetInfo& PageFormat) {
  // The right margin is whatever is left of the page after W. Example: page 800, page margins 60
  // and 60, MarginLeft 20, W 500 gives 800-60-60-20-500 = 160. The result is computed in 64 bits,
  // then clamped to int and to 16 bits; a W wider than the room gives a negative margin.
  const int64_t right = int64_t{PageFormat.ScaledPageWidth} - PageFormat.ScaledLeftMargin -
                        PageFormat.ScaledRightMargin - MarginLeft - W;
  MarginRight = ClampTo16(ClampToInt(right));
}

void TContainer::PropagateAlignment() {
  // Walks every descendant, not only direct children, so paragraphs nested inside table cells also
  // take the alignment.
  for (TNode* n = NextNodeWithin(this); n; n = n->NextNodeWithin(this))
    if (auto* paragraph = dynamic_cast<TParagraph*>(n)) paragraph->Alignment = Alignment;
}

bool TContainer::CanInsert(const TNode&) const { return true; }

void TContainer::SaveToPacker(TDocDataPacker& Packer) {
  TSourceItem::SaveToPacker(Packer);
  // This order fixes the file layout: LoadFromPacker reads the same five lengths in the same
  // order, then the alignment byte.
  for (int16_t length : {MarginTop, MarginBottom, MarginLeft, MarkerWidth, MarginRight}) Packer.WriteInteger(length);
  Packer.WriteByte(static_cast<uint8_t>(Alignment));
}

void TContainer::LoadFromPacker(TDocDataPacker& Packer) {
  TSourceItem::LoadFromPacker(Packer);
  for (int16_t* length : {&MarginTop, &MarginBottom, &MarginLeft, &MarkerWidth, &MarginRight})
    *length = ClampTo16(LoadLength(Packer, *this));
  Alignment = Packer.ReadByte();
}

void TContainer::Assign(TNode& Source, bool Deep) {
  auto* src = dynamic_cast<TContainer*>(&Source);
  // Own fields are copied first, then the base copies its part.
  if (!src) throw Exception("Cannot assign other than TContainer to TContainer");
  MarginTop = src->MarginTop;
  MarginBottom = src->MarginBottom;
  MarginLeft = src->MarginLeft;
  MarginRight = src->MarginRight;
  Alignment = src->Alignment;
  TSourceItem::Assign(Source, Deep);
}

// ---- TParagraph ----

ZIRK_DEFINE_NODE_CLASS(TParagraph, TContainer)

TParagraph::TParagraph() = default;
TParagraph::~TParagraph() = default;

TTextItem* TParagraph::AddText(const WideString& Text, TZirkFont* Font) {
  // Index ChildCount() is the position past the last child.
  return InsertText(ChildCount(), Text, Font);
}

TTextItem* TParagraph::InsertText(int Index, const WideString& Text, TZirkFont* Font) {
  auto run = std::make_unique<TTextItem>();
  // Any std::exception from SetText, SetFont or the insertion makes the call return nullptr
  // instead of propagating.
  try {
    run->SetText(Text);
    // Without a font the run takes the work font's: a run must always have one.
    run->SetFont(Font ? Font : FontManager->GetFont());
    return InsertBefore(std::move(run), Child(Index));
  } catch (const std::exception&) {
    return nullptr;  // the run is destroyed with the unique_ptr
  }
}

TWhiteSpace* TParagraph::AddWhiteSpace(int32_t Kind) {
  auto space = std::make_unique<TWhiteSpace>();
  space->Kind = Kind;
  return AppendChild(std::move(space));
}

TWhiteSpace* TParagraph::AddLineBreak() { return AddWhiteSpace(wsLineBreak); }
TWhiteSpace* TParagraph::AddTab() { return AddWhiteSpace(wsTab); }
TWhiteSpace* TParagraph::AddBreak() { return AddWhiteSpace(wsBreak); }

void TParagraph::AddTabStop(int32_t X) {
  if (!TabStops) TabStops.emplace();
  // upper_bound keeps the list ascending, e.g. adding 150 to 100,200 gives 100,150,200. A
  // duplicate goes after its equal.
  TabStops->insert(std::upper_bound(TabStops->begin(), TabStops->end(), X), X);
}

void TParagraph::DeleteTabStop(int32_t X) {
  if (!TabStops) return;
  // Removes only the first match, so one of two equal stops survives. An emptied list is reset, so
  // saving writes a count of 0 and NextTabStop returns -1.
  const auto it = std::find(TabStops->begin(), TabStops->end(), X);
  if (it != TabStops->end()) TabStops->erase(it);
  if (TabStops->empty()) TabStops.reset();
}

int32_t TParagraph::NextTabStop(int32_t X) const {
  // The list is ascending, so the first stop greater than X is the nearest one to its right. An X
  // equal to a stop moves on to the following stop.
  if (TabStops)
    for (int32_t stop : *TabStops)
      if (stop > X) return stop;
  return -1;
}

void TParagraph::SaveToPacker(TDocDataPacker& Packer) {
  TContainer::SaveToPacker(Packer);
  Packer.WriteByte(static_cast<uint8_t>(ListStyle));
  Packer.WriteBoolean(WordWrap);
  Packer.WriteInteger(FirstIndent);
  // A paragraph without tab stops writes count 0.
  const size_t count = TabStops ? TabStops->size() : 0;
  Packer.WriteInteger(static_cast<int32_t>(count));
  for (size_t i = 0; i < count; ++i) Packer.WriteInteger((*TabStops)[i]);
}

void TParagraph::LoadFromPacker(TDocDataPacker& Packer) {
  TContainer::LoadFromPacker(Packer);
  // Files before version 3 keep the default FirstIndent, and files before version 4 load no tab
  // stops.
  const int32_t version = Packer.FileVersion();
  ListStyle = Packer.ReadByte();
  if (version < 6) Packer.ReadByte();  // a byte older files kept after the list style
  WordWrap = Packer.ReadBoolean();
  if (version > 2) FirstIndent = ClampTo16(LoadLength(Packer, *this));
  if (version > 3) {
    const int32_t count = Packer.ReadInteger();
    // Reading on past the last entry starts again at the first, so a count larger than
    // the entries left would never run out: refuse it before reading.
    TStream& stream = Packer.Stream();
    // Each stop needs kIntegerEntrySize bytes, so 30 bytes left admit at most 5 stops. A negative
    // count passes this check and the loop below runs zero times.
    if (count > (stream.Size() - stream.Position()) / kIntegerEntrySize)
      throw EPackerError("TParagraph: " + std::to_string(count) + " tab stops do not fit in the stream");
    for (int32_t i = 0; i < count; ++i) {
      const int32_t stop = LoadLength(Packer, *this);
      // The list is created only once a stop is read. Stops are appended in file order without
      // re-sorting.
      if (!TabStops) TabStops.emplace();
      TabStops->push_back(stop);
    }
  }
}

void TParagraph::Assign(TNode& Source, bool Deep) {
  auto* src = dynamic_cast<TParagraph*>(&Source);
  if (!src) throw Exception("Cannot assign other than TParagraph to TParagraph");
  Alignment = src->Alignment;
  ListStyle = src->ListStyle;
  WordWrap = src->WordWrap;
  FirstIndent = src->FirstIndent;
  // An absent or empty source list leaves this paragraph's tab stops as they were.
  if (src->TabStops && !src->TabStops->empty()) TabStops = src->TabStops;
  TContainer::Assign(Source, Deep);
}

// ---- tables ----

ZIRK_DEFINE_NODE_CLASS(TTableItem, TContainer)
ZIRK_DEFINE_NODE_CLASS(TTable, TTableItem)
ZIRK_DEFINE_NODE_CLASS(TTableRow, TTableItem)
ZIRK_DEFINE_NODE_CLASS(TTableCell, TTableItem)

TTable::TTable() = default;
TTable::~TTable() = default;

TValueInfo* TTable::AddColumn(int32_t Value, int32_t Kind) {
  auto column = std::make_unique<TValueInfo>();
  // The column value is clamped to 16 bits like other lengths.
  column->Value = ClampTo16(Value);
  column->Kind = Kind;
  Columns.push_back(std::move(column));
  return Columns.back().get();
}

void TTable::Assign(TNode& Source, bool Deep) {
  // The base Assign runs first and throws for a non-container. A container that is not a table, or
  // the table itself, gets only the container fields.
  TContainer::Assign(Source, Deep);
  auto* src = dynamic_cast<TTable*>(&Source);
  if (!src || src == this) return;
  Columns.clear();
  // Each column is copy-constructed, so the two tables own separate TValueInfo objects.
  for (const auto& column : src->Columns) Columns.push_back(std::make_unique<TValueInfo>(*column));
  Border = src->Border;
  BackColor = src->BackColor;
  CellPadding = src->CellPadding;
  CellSpacing = src->CellSpacing;
  WidthInfo = src->WidthInfo;
}

TTable* TTableRow::GetTable() const { return static_cast<TTable*>(FindAncestor(TTable::StaticClass())); }

TTableCell::TTableCell() = default;
TTableCell::~TTableCell() = default;

TTable* TTableCell::GetTable() const { return static_cast<TTable*>(FindAncestor(TTable::StaticClass())); }

TTableRow* TTableCell::GetRow() const { return static_cast<TTableRow*>(FindAncestor(TTableRow::StaticClass())); }

void TTableCell::SaveToPacker(TDocDataPacker& Packer) {
  TContainer::SaveToPacker(Packer);
  // Written after the container fields; LoadFromPacker reads it back at the same point.
  Packer.WriteInteger(BackColor);
}

void TTableCell::LoadFromPacker(TDocDataPacker& Packer) {
  TContainer::LoadFromPacker(Packer);
  BackColor = Packer.ReadInteger();
}

void TTableCell::Assign(TNode& Source, bool Deep) {
  auto* src = dynamic_cast<TTableCell*>(&Source);
  if (!src) throw Exception("Cannot assign other than TTableCell to TTableCell");
  BackColor = src->BackColor;
  // ColSpan is copied here but is not part of the saved data.
  ColSpan = src->ColSpan;
  TContainer::Assign(Source, Deep);
}

// ---- registration ----

void RegisterContentClasses() {
  // Base classes such as TSourceItem and TContainer are registered alongside the concrete ones.
  for (TNodeClass c : {TSourceItem::StaticClass(), TTextItem::StaticClass(), TWhiteSpace::StaticClass(),
                       TImageItem::StaticClass(), TContainer::StaticClass(), TParagraph::StaticClass(),
                       TTable::StaticClass(), TTableRow::StaticClass(), TTableCell::StaticClass()})
    RegisterNodeClass(c);
}

}  // namespace zirk

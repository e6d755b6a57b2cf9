#include "model/tree/zirkcontainers.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <ostream>
#include <string>

#include "model/base/zirklib.h"
#include "model/base/zirkscope.h"
#include "model/base/zirkutf.h"

namespace zirk {

void PrintTo(const TTabStops& Stops, std::ostream* Out) {
  if (!Stops) {
    *Out << "none";
    return;
  }
  *Out << "{";
  for (size_t i = 0; i < Stops->size(); ++i) *Out << (i ? ", " : "") << (*Stops)[i];
  *Out << "}";
}

namespace {

// Header byte, one length byte and four data bytes.
constexpr int64_t kIntegerEntrySize = 6;

// The wrap line a caret at the start of the run lies on: the first line that holds a
// character, else the last line.
int FirstSegment(const TVisibleItem* Item) {
  const auto* run = NodeAs<TTextItem>(Item);
  if (!run) return 0;
  const int count = run->Wrap.GetLineCount();
  for (int i = 0; i < count; ++i)
    if (run->Wrap.Wraps[static_cast<size_t>(i)].EndPos > 0) return i;
  return std::max(0, count - 1);
}

// The wrap line a caret at the end of the run lies on.
int EndSegment(const TVisibleItem* Item) {
  const auto* run = NodeAs<TTextItem>(Item);
  return run ? std::max(0, run->Wrap.GetLineCount() - 1) : 0;
}

}  // namespace

// ---- TContainer ----

ZIRK_DEFINE_NODE_CLASS(TContainer, TSourceItem)

TContainer::TContainer() = default;
TContainer::~TContainer() = default;

TParagraph* TContainer::AddParagraph() { return AppendChild(std::make_unique<TParagraph>()); }

void TContainer::GetBounds(TRect& R) {
  auto* first = static_cast<TVisibleItem*>(FindNextOfClass(TVisibleItem::StaticClass()));
  if (!first) return;
  // A block without children has no last item of its own; its band is First's line.
  auto* last = HasChildNodes() ? static_cast<TVisibleItem*>(FindPreviousOfClass(TVisibleItem::StaticClass()))
                               : nullptr;
  if (!last) last = first;
  int32_t top = 0;
  int32_t bottom = 0;
  GetSegmentLineExtent(first, FirstSegment(first), top, bottom);
  R.Top = top;
  GetSegmentLineExtent(last, EndSegment(last), top, bottom);
  R.Bottom = bottom;
  if (const TSheetInfo* format = FindPageFormat(this)) {
    R.Left = format->ScaledLeftMargin;
    R.Right = ClampToInt(int64_t{format->ScaledPageWidth} - format->ScaledRightMargin);
  }
}

void TContainer::SetContentWidth(int32_t W) {
  if (const TSheetInfo* format = FindPageFormat(this)) SetContentWidth(W, *format);
}

void TContainer::SetContentWidth(int32_t W, const TSheetInfo& PageFormat) {
  const int64_t right = int64_t{PageFormat.ScaledPageWidth} - PageFormat.ScaledLeftMargin -
                        PageFormat.ScaledRightMargin - MarginLeft - W;
  MarginRight = ClampToInt16(right);
}

void TContainer::PropagateAlignment() {
  for (TNode* n = NextNodeWithin(this); n; n = n->NextNodeWithin(this))
    if (auto* paragraph = NodeAs<TParagraph>(n)) paragraph->Alignment = Alignment;
}

bool TContainer::CanInsert(const TNode&) const { return true; }

void TContainer::SaveToPacker(TDocDataPacker& Packer) {
  TSourceItem::SaveToPacker(Packer);
  for (int16_t length : {MarginTop, MarginBottom, MarginLeft, MarkerWidth, MarginRight}) Packer.WriteInteger(length);
  Packer.WriteByte(static_cast<uint8_t>(Alignment));
}

void TContainer::LoadFromPacker(TDocDataPacker& Packer) {
  TSourceItem::LoadFromPacker(Packer);
  for (int16_t* length : {&MarginTop, &MarginBottom, &MarginLeft, &MarkerWidth, &MarginRight})
    *length = ClampToInt16(LoadLength(Packer, *this));
  Alignment = Packer.ReadByte();
}

void TContainer::Assign(TNode& Source, bool Deep) {
  auto* src = NodeAs<TContainer>(&Source);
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

TTextItem* TParagraph::AddText(WideString Text, TZirkFont* Font) {
  return InsertText(ChildCount(), std::move(Text), Font);
}

TTextItem* TParagraph::InsertText(int Index, WideString Text, TZirkFont* Font) {
  auto run = std::make_unique<TTextItem>();
  try {
    run->SetText(std::move(Text));
    // Without a font the run takes the work font's: a run must always have one.
    run->SetFont(Font ? Font : FontManager->GetFont());
    return InsertBefore(std::move(run), Child(Index));
  } catch (const EDocumentTooLarge&) {
    throw;  // the load stops: its text would not fit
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
  TabStops->insert(std::upper_bound(TabStops->begin(), TabStops->end(), X), X);
}

void TParagraph::DeleteTabStop(int32_t X) {
  if (!TabStops) return;
  const auto it = std::find(TabStops->begin(), TabStops->end(), X);
  if (it != TabStops->end()) TabStops->erase(it);
  if (TabStops->empty()) TabStops.reset();
}

int64_t TParagraph::HeldBytes() const {
  return TabStops ? static_cast<int64_t>(TabStops->size() * sizeof(int32_t)) : 0;
}

int32_t TParagraph::NextTabStop(int32_t X) const {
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
  const size_t count = TabStops ? TabStops->size() : 0;
  Packer.WriteInteger(static_cast<int32_t>(count));
  for (size_t i = 0; i < count; ++i) Packer.WriteInteger((*TabStops)[i]);
}

void TParagraph::LoadFromPacker(TDocDataPacker& Packer) {
  TContainer::LoadFromPacker(Packer);
  const int32_t version = Packer.FileVersion();
  ListStyle = Packer.ReadByte();
  if (version < 6) Packer.ReadByte();  // a byte older files kept after the list style
  WordWrap = Packer.ReadBoolean();
  if (version > 2) FirstIndent = ClampToInt16(LoadLength(Packer, *this));
  if (version > 3) {
    const int32_t count = Packer.ReadInteger();
    // Tab stops are the content's, as in other formats: they widen the stream's limit and
    // count toward the load's size by their memory.
    Packer.WidenInflateLimit(int64_t{count} * kIntegerEntrySize);
    // Reading on past the last entry starts again at the first, so a count larger than
    // the entries left would never run out: refuse it before reading.
    if (!Packer.HasBytes(int64_t{count} * kIntegerEntrySize))
      throw EPackerError("TParagraph: " + std::to_string(count) + " tab stops do not fit in the stream");
    TNodeBudget::Charge(int64_t{count} * static_cast<int64_t>(sizeof(int32_t)));
    for (int32_t i = 0; i < count; ++i) {
      const int32_t stop = LoadLength(Packer, *this);
      if (!TabStops) TabStops.emplace();
      TabStops->push_back(stop);
    }
  }
}

bool TParagraph::KeepsCellMargins() const {
  return OwnMarginLeft != NoOwnMargin && NodeAs<TTableCell>(Parent()) != nullptr;
}

int16_t TParagraph::DocumentMarginLeft() const { return KeepsCellMargins() ? OwnMarginLeft : MarginLeft; }

int16_t TParagraph::DocumentMarginRight() const { return KeepsCellMargins() ? OwnMarginRight : MarginRight; }

void TParagraph::SetCellMargins(int16_t Left, int16_t Right) {
  // A document's margin of -32768 is kept as -32767: the value marks "none kept".
  if (OwnMarginLeft == NoOwnMargin) {
    OwnMarginLeft = std::max<int16_t>(MarginLeft, NoOwnMargin + 1);
    OwnMarginRight = MarginRight;
  }
  MarginLeft = Left;
  MarginRight = Right;
}

void TParagraph::Assign(TNode& Source, bool Deep) {
  auto* src = NodeAs<TParagraph>(&Source);
  if (!src) throw Exception("Cannot assign other than TParagraph to TParagraph");
  Alignment = src->Alignment;
  ListStyle = src->ListStyle;
  WordWrap = src->WordWrap;
  FirstIndent = src->FirstIndent;
  OwnMarginLeft = src->OwnMarginLeft;
  OwnMarginRight = src->OwnMarginRight;
  if (src->TabStops && !src->TabStops->empty()) TabStops = src->TabStops;
  TContainer::Assign(Source, Deep);
}

// ---- tables ----

namespace {

// The settings of tables and cells that their records have no entries for travel in an
// extension line under these names: the records keep the layout of version 7, and a
// reader that does not know the line keeps it as an ordinary extension.
constexpr char kTableSettings[] = "zirk.table";
constexpr char kCellSettings[] = "zirk.cell";

// Adds the line Name=Value to Item's extensions while a record is written (until the
// returned guard goes); nothing for settings that are those of a new node.
[[nodiscard]] auto SettingsLine(TSourceItem& Item, const char* Name, const AnsiString& Value, bool Defaults) {
  AnsiString saved = Item.Extensions;
  if (!Defaults) Item.SetExtension(Name, Utf8ToWide(Value));
  return ScopeExit([&Item, saved = std::move(saved)]() mutable { Item.Extensions = std::move(saved); });
}

// Takes the line Name out of Item's extensions and returns its value as blank-separated
// numbers; empty when the line is missing or holds anything else.
std::vector<int64_t> TakeSettings(TSourceItem& Item, const char* Name) {
  if (Item.Extensions.empty()) return {};
  const AnsiString text = WideToUtf8(Item.GetExtension(Name));
  Item.DeleteExtension(Name);
  std::vector<int64_t> numbers;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    int64_t v = 0;
    const auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc()) return {};
    numbers.push_back(v);
    p = next;
  }
  return numbers;
}

AnsiString JoinNumbers(std::initializer_list<int64_t> Numbers) {
  AnsiString out;
  for (int64_t n : Numbers) {
    if (!out.empty()) out += ' ';
    out += std::to_string(n);
  }
  return out;
}

int32_t ClampKind(int64_t V) { return V >= vkNone && V <= vkPercent ? static_cast<int32_t>(V) : vkNone; }

}  // namespace

ZIRK_DEFINE_NODE_CLASS(TTableItem, TContainer)
ZIRK_DEFINE_NODE_CLASS(TTable, TTableItem)
ZIRK_DEFINE_NODE_CLASS(TTableRow, TTableItem)
ZIRK_DEFINE_NODE_CLASS(TTableCell, TTableItem)

TTable::TTable() = default;
TTable::~TTable() = default;

TValueInfo* TTable::AddColumn(int32_t Value, int32_t Kind) {
  auto column = std::make_unique<TValueInfo>();
  column->Value = ClampToInt16(Value);
  column->Kind = Kind;
  Columns.push_back(std::move(column));
  return Columns.back().get();
}

void TTable::Assign(TNode& Source, bool Deep) {
  TContainer::Assign(Source, Deep);
  auto* src = NodeAs<TTable>(&Source);
  if (!src || src == this) return;
  Columns.clear();
  for (const auto& column : src->Columns) Columns.push_back(std::make_unique<TValueInfo>(*column));
  Border = src->Border;
  BackColor = src->BackColor;
  CellPadding = src->CellPadding;
  CellSpacing = src->CellSpacing;
  WidthInfo = src->WidthInfo;
}

void TTable::SaveToPacker(TDocDataPacker& Packer) {
  AnsiString settings = JoinNumbers({Border, CellPadding, CellSpacing, BackColor, WidthInfo.Value, WidthInfo.Kind});
  for (const auto& column : Columns) settings += ' ' + JoinNumbers({column->Value, column->Kind});
  const TTable fresh;
  const bool defaults = Columns.empty() && Border == fresh.Border && CellPadding == fresh.CellPadding &&
                        CellSpacing == fresh.CellSpacing && BackColor == fresh.BackColor &&
                        WidthInfo.Value == fresh.WidthInfo.Value && WidthInfo.Kind == fresh.WidthInfo.Kind;
  const auto line = SettingsLine(*this, kTableSettings, settings, defaults);
  TContainer::SaveToPacker(Packer);
}

void TTable::LoadFromPacker(TDocDataPacker& Packer) {
  TContainer::LoadFromPacker(Packer);
  const std::vector<int64_t> n = TakeSettings(*this, kTableSettings);
  if (n.size() < 6 || n.size() % 2 != 0) return;
  Border = ClampToUInt16(n[0]);
  CellPadding = ClampToUInt16(n[1]);
  CellSpacing = ClampToUInt16(n[2]);
  BackColor = ClampToInt(n[3]);
  WidthInfo.Value = ClampToInt16(n[4]);
  WidthInfo.Kind = ClampKind(n[5]);
  Columns.clear();
  for (size_t i = 6; i < n.size(); i += 2) AddColumn(ClampToInt(n[i]), ClampKind(n[i + 1]));
}

TTable* TTableRow::GetTable() const { return static_cast<TTable*>(FindAncestor(TTable::StaticClass())); }

TTableCell::TTableCell() = default;
TTableCell::~TTableCell() = default;

TTable* TTableCell::GetTable() const { return static_cast<TTable*>(FindAncestor(TTable::StaticClass())); }

TTableRow* TTableCell::GetRow() const { return static_cast<TTableRow*>(FindAncestor(TTableRow::StaticClass())); }

void TTableCell::SaveToPacker(TDocDataPacker& Packer) {
  const auto line = SettingsLine(*this, kCellSettings, JoinNumbers({ColSpan}), ColSpan == 1);
  TContainer::SaveToPacker(Packer);
  Packer.WriteInteger(BackColor);
}

void TTableCell::LoadFromPacker(TDocDataPacker& Packer) {
  TContainer::LoadFromPacker(Packer);
  BackColor = Packer.ReadInteger();
  const std::vector<int64_t> n = TakeSettings(*this, kCellSettings);
  if (n.size() == 1) ColSpan = ClampToInt16(n[0]);
}

void TTableCell::Assign(TNode& Source, bool Deep) {
  auto* src = NodeAs<TTableCell>(&Source);
  if (!src) throw Exception("Cannot assign other than TTableCell to TTableCell");
  BackColor = src->BackColor;
  ColSpan = src->ColSpan;
  TContainer::Assign(Source, Deep);
}

// ---- registration ----

void RegisterContentClasses() {
  for (TNodeClass c : {TSourceItem::StaticClass(), TTextItem::StaticClass(), TWhiteSpace::StaticClass(),
                       TImageItem::StaticClass(), TContainer::StaticClass(), TParagraph::StaticClass(),
                       TTable::StaticClass(), TTableRow::StaticClass(), TTableCell::StaticClass()})
    RegisterNodeClass(c);
}

}  // namespace zirk

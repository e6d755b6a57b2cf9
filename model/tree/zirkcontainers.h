// Block-level nodes: containers, paragraphs (which hold the inline items) and tables.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <vector>

#include "model/tree/zirkitems.h"

namespace zirk {

class TParagraph;

// Paragraph alignments.
constexpr int32_t paLeft = 0;
constexpr int32_t paRight = 1;
constexpr int32_t paCenter = 2;

// A block: its spacing, indents and alignment, and where the layout pass met it.
// Lengths are pixels at the document's resolution.
class TContainer : public TSourceItem {
  ZIRK_NODE_CLASS()
 public:
  TContainer();
  ~TContainer() override;

  // A new paragraph appended as the last child.
  TParagraph* AddParagraph();
  // nullptr outside the child list.
  TNode* GetChild(int Index) const { return Child(Index); }
  // Takes the child out and destroys it.
  void DeleteItem(TNode* Item) { DeleteChild(Item); }
  // The band of the page the block lies on, from the lines of its first and last visible
  // items (after a layout pass). Left and right are the page's margins when the
  // document has a page format; without one they are left as given. R stays as given
  // when no visible item lies at or after the block.
  void GetBounds(TRect& R);
  // MarginRight such that W pixels remain between the block's indents on the document's
  // page (zoomed page values). Nothing when the document has no page format.
  void SetContentWidth(int32_t W);
  void SetContentWidth(int32_t W, const TSheetInfo& PageFormat);
  // Every paragraph below this container takes its alignment.
  void PropagateAlignment();

  bool CanInsert(const TNode& Node) const override;
  void SaveToPacker(TDocDataPacker& Packer) override;
  void LoadFromPacker(TDocDataPacker& Packer) override;
  void Assign(TNode& Source, bool Deep) override;

  int16_t MarginTop = 0;
  int16_t MarginBottom = 0;
  int16_t MarginLeft = 0;
  int16_t MarkerWidth = 0;  // list marker width, set by the layout pass
  int16_t MarginRight = 0;
  // The left margin the document gave a paragraph of a table cell, kept when the table
  // layout first writes the cell's own into MarginLeft and MarginRight (the exports write
  // the document's); NoOwnMargin until then. Kept here, where it costs no memory.
  static constexpr int16_t NoOwnMargin = INT16_MIN;
  int16_t OwnMarginLeft = NoOwnMargin;
  // Where the layout pass met the block: a relayout resumes from them.
  int32_t StartY = 0;
  int32_t StartLine = 0;
  int32_t PageNo = 0;
  int32_t Alignment = paLeft;
};

// List styles of a paragraph.
constexpr int32_t lsNone = 0;
constexpr int32_t lsBullets = 1;
constexpr int32_t lsBullet = 2;
constexpr int32_t lsNumbered = 3;

// A paragraph's tab stops, absent or a list, as an optional list would hold them; by
// pointer, since most paragraphs have none.
class TTabStops {
 public:
  using TList = std::vector<int32_t>;
  TTabStops() = default;
  TTabStops(const TTabStops& Other) { *this = Other; }
  TTabStops(TTabStops&&) noexcept = default;
  TTabStops& operator=(const TTabStops& Other) {
    if (this != &Other) FList = Other.FList ? std::make_unique<TList>(*Other.FList) : nullptr;
    return *this;
  }
  TTabStops& operator=(TTabStops&&) noexcept = default;
  TTabStops& operator=(TList List) {
    FList = std::make_unique<TList>(std::move(List));
    return *this;
  }
  TTabStops& operator=(const std::optional<TList>& List) {
    FList = List ? std::make_unique<TList>(*List) : nullptr;
    return *this;
  }
  TTabStops& operator=(std::nullopt_t) {
    FList.reset();
    return *this;
  }

  bool has_value() const { return FList != nullptr; }
  explicit operator bool() const { return has_value(); }
  TList& operator*() { return *FList; }
  const TList& operator*() const { return *FList; }
  TList* operator->() { return FList.get(); }
  const TList* operator->() const { return FList.get(); }
  TList& emplace() {
    FList = std::make_unique<TList>();
    return *FList;
  }
  void reset() { FList.reset(); }
  // Equal when both are absent or both hold the same stops.
  friend bool operator==(const TTabStops& A, const TTabStops& B) {
    return A.has_value() == B.has_value() && (!A.has_value() || *A == *B);
  }
  friend bool operator==(const TTabStops& A, const TList& B) { return A.has_value() && *A == B; }
  friend bool operator==(const TTabStops& A, const std::optional<TList>& B) {
    return A.has_value() == B.has_value() && (!A.has_value() || *A == *B);
  }
  // The stops, or "none", for test messages.
  friend void PrintTo(const TTabStops& Stops, std::ostream* Out);

 private:
  std::unique_ptr<TList> FList;
};

// The container that holds text runs, white space and images.
class TParagraph : public TContainer {
  ZIRK_NODE_CLASS()
 public:
  TParagraph();
  ~TParagraph() override;

  // A run with Text in Font (nullptr: the interned equal of the font manager's
  // WorkFont) appended; nullptr, and the paragraph unchanged, when it cannot be inserted.
  TTextItem* AddText(WideString Text, TZirkFont* Font = nullptr);
  // The same inserted before child Index (appended when there is none).
  TTextItem* InsertText(int Index, WideString Text, TZirkFont* Font);
  TWhiteSpace* AddLineBreak();
  TWhiteSpace* AddTab();
  TWhiteSpace* AddBreak();

  // Adds X and keeps the stops ascending (equal ones stay).
  void AddTabStop(int32_t X);
  // Removes one stop at X; an emptied list goes.
  void DeleteTabStop(int32_t X);
  void ClearTabStops() { TabStops.reset(); }
  // The first stop in the list greater than X; -1 when none.
  int32_t NextTabStop(int32_t X) const;

  // MarginLeft and MarginRight as the document gave them: in a table cell, what they were
  // before the table layout confined the paragraph to the cell.
  int16_t DocumentMarginLeft() const;
  int16_t DocumentMarginRight() const;
  // The table layout's margins for a paragraph of a cell.
  void SetCellMargins(int16_t Left, int16_t Right);
  // True when it lies in a table cell whose layout has written its own margins.
  bool KeepsCellMargins() const;

  void SaveToPacker(TDocDataPacker& Packer) override;
  void LoadFromPacker(TDocDataPacker& Packer) override;
  void Assign(TNode& Source, bool Deep) override;
  int64_t HeldBytes() const override;

  int32_t ListStyle = lsNone;
  uint16_t ListNumber = 0;  // set by the layout pass; neither stored nor copied
  int16_t FirstIndent = 0;  // relative to MarginLeft
  bool WordWrap = true;
  // Its base direction, from its first strong character: every line of it reads right to
  // left. Set by the layout pass; neither stored nor copied.
  bool RightToLeft = false;
  // With TContainer::OwnMarginLeft: the margins the document gave a table cell's paragraph.
  int16_t OwnMarginRight = 0;
  // x positions in pixels from the page's left edge at zoom 1.0, ascending; absent while
  // the paragraph has none.
  TTabStops TabStops;

 private:
  TWhiteSpace* AddWhiteSpace(int32_t Kind);
};

// Value units.
constexpr int32_t vkNone = 0;
constexpr int32_t vkPixels = 1;
constexpr int32_t vkPercent = 2;

// A length with its unit; for a table column also the widths the table layout computes.
class TValueInfo {
 public:
  int16_t Value = 0;
  int16_t MinWidth = 0;
  int16_t MaxWidth = 0;
  int32_t Kind = vkNone;
};

class TTable;
class TTableRow;

// Common base of the table classes.
class TTableItem : public TContainer {
  ZIRK_NODE_CLASS()
 protected:
  TTableItem() = default;
};

// Holds TTableRows. Its own settings are copied by Assign and CloneNode, and stored in an
// extension line of the record.
class TTable : public TTableItem {
  ZIRK_NODE_CLASS()
 public:
  TTable();
  ~TTable() override;

  // A column of that width and unit appended; Value is saturated into 16 bits.
  TValueInfo* AddColumn(int32_t Value, int32_t Kind);
  // Copies the container part and, from a table, every table setting.
  void Assign(TNode& Source, bool Deep) override;
  // The container record; the settings ride in the extensions entry.
  void SaveToPacker(TDocDataPacker& Packer) override;
  void LoadFromPacker(TDocDataPacker& Packer) override;

  std::vector<std::unique_ptr<TValueInfo>> Columns;
  uint16_t Border = 1;
  TColor BackColor = clNone;
  uint16_t CellPadding = 2;
  uint16_t CellSpacing = 1;
  TValueInfo WidthInfo;
};

// Holds TTableCells.
class TTableRow : public TTableItem {
  ZIRK_NODE_CLASS()
 public:
  // The nearest table above the row; nullptr when none.
  TTable* GetTable() const;
};

// Holds paragraphs.
class TTableCell : public TTableItem {
  ZIRK_NODE_CLASS()
 public:
  TTableCell();
  ~TTableCell() override;

  TTable* GetTable() const;
  TTableRow* GetRow() const;

  void SaveToPacker(TDocDataPacker& Packer) override;
  void LoadFromPacker(TDocDataPacker& Packer) override;
  // Copies BackColor and ColSpan, then the container part.
  void Assign(TNode& Source, bool Deep) override;

  TRect CellRect;  // set by the layout pass
  TColor BackColor = clNone;
  int16_t ColSpan = 1;  // the table layout takes 0 as 1
};

// Registers the content and container classes (and their ancestors) by name, so that
// stored documents can be rebuilt. Safe to call more than once.
void RegisterContentClasses();

}  // namespace zirk

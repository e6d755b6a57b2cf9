/*
 * Keeps a document position (item, character offset, wrap line) in step with the text run it
 * points into. Setting an offset derives the wrap line from the run's wrap table, and each change
 * of line is written into the run's CurrentLine, so the run and the position agree on the current
 * wrap line. Offset and line only mean something for text runs and read as -1 for other items.
 * ComparePositions orders two positions by segment line number, then sibling index, then offset.
 */
#include "model/zirkpositions.h"

#include <algorithm>
#include <climits>

namespace zirk {

namespace {

// Clamped to INT32_MAX, so a very long run still gives a non-negative int32_t end offset.
int32_t TextLength(const TTextItem& Run) {
  return static_cast<int32_t>(std::min<size_t>(Run.GetText().size(), INT32_MAX));
}

}  // namespace

void TItemInfo::Assign(const TItemInfo& Source) {
  Item = Source.Item;
  Document = Source.Document;
  // Copied as stored: the source's offset and line belong together already.
  Offset = Source.Offset;
  Line = Source.Line;
  AtLineEnd = Source.AtLineEnd;
  // Writes the copied Line into the new item's run, so that run's current line follows this
  // position.
  SyncLine();
}

void TItemInfo::SetPosition(TNode* AItem, int32_t AOffset, int32_t ALine) {
  Item = AItem;
  // Line is set before the offset because, for a text run, SetOffset recomputes Line from the
  // offset; a given offset therefore overrides ALine.
  if (ALine != -1) SetLine(ALine);
  if (AOffset != -1) SetOffset(AOffset);
}

int32_t TItemInfo::GetOffset() {
  SyncLine();
  return Run() ? Offset : -1;
}

int32_t TItemInfo::GetLine() const { return Run() ? Line : -1; }

void TItemInfo::SetOffset(int32_t O) {
  Offset = O;
  LineFromOffset();
}

void TItemInfo::SetLine(int32_t L) {
  Line = L;
  SyncLine();
}

uint16_t TItemInfo::GetLineNo() {
  auto* visible = dynamic_cast<TVisibleItem*>(Item);
  if (!visible) return 0;
  SyncLine();
  return visible->GetLineNo();
}

TParagraph* TItemInfo::GetParagraph() const {
  return Item ? dynamic_cast<TParagraph*>(Item->FindAncestor(TParagraph::StaticClass())) : nullptr;
}

int TItemInfo::GetItemIndex() const {
  return Item && Item->Parent() ? Item->Parent()->Children().IndexOf(Item) : -1;
}

void TItemInfo::ToItemStart() {
  if (Run()) SetOffset(0);
}

void TItemInfo::ToItemEnd() {
  if (TTextItem* run = Run()) SetOffset(TextLength(*run));
}

void TItemInfo::MoveToDocumentStart() {
  Item = Document ? Document->FindNextOfClass(TVisibleItem::StaticClass()) : nullptr;
  ToItemStart();
}

void TItemInfo::MoveToDocumentEnd() {
  Item = Document ? Document->FindPreviousOfClass(TVisibleItem::StaticClass()) : nullptr;
  ToItemEnd();
}

void TItemInfo::LineFromOffset() {
  if (TTextItem* run = Run()) {
    const auto& wraps = run->Wrap->Wraps;
    Line = wraps.empty() ? 0 : static_cast<int32_t>(wraps.size()) - 1;
    // EndPos counts the characters up to each line's end.
    for (size_t i = 0; i < wraps.size(); ++i) {
      const int32_t end = wraps[i]->EndPos;
      if (AtLineEnd ? end >= Offset : end > Offset) {
        Line = static_cast<int32_t>(i);
        break;
      }
    }
  }
  SyncLine();
}

void TItemInfo::SyncLine() {
  if (TTextItem* run = Run()) run->CurrentLine = Line;
}

int ComparePositions(TItemInfo& A, TItemInfo& B) {
  if (!dynamic_cast<TVisibleItem*>(A.Item) || !dynamic_cast<TVisibleItem*>(B.Item)) return 0;
  const int lineA = A.GetLineNo();
  const int lineB = B.GetLineNo();
  if (lineA != lineB) return lineA < lineB ? -1 : 1;
  const int indexA = A.GetItemIndex();
  const int indexB = B.GetItemIndex();
  if (indexA != indexB) return indexA < indexB ? -1 : 1;
  // Two positions on the same non-text visible item both read -1 here and so compare equal.
  const int32_t offsetA = A.GetOffset();
  const int32_t offsetB = B.GetOffset();
  return offsetA < offsetB ? -1 : offsetA > offsetB ? 1 : 0;
}

}  // namespace zirk

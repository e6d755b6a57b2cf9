// A position in a document: a visible item, a character offset in a text run and the
// run's wrap line. Only what the document object needs so far; the caret moves by
// character, line and point belong here too.
#pragma once

#include <cstdint>

#include "model/zirkcontainers.h"

namespace zirk {

class TItemInfo {
 public:
  explicit TItemInfo(TDocument* ADocument) : Document(ADocument) {}

  // Item, Document, then offset, line and AtLineEnd.
  void Assign(const TItemInfo& Source);
  // Line and Offset are left alone when -1.
  void SetPosition(TNode* AItem, int32_t AOffset, int32_t ALine);

  // Offset for a text run, -1 otherwise.
  int32_t GetOffset();
  // Line for a text run, -1 otherwise.
  int32_t GetLine() const;
  // Sets Offset and finds its wrap line.
  void SetOffset(int32_t O);
  void SetLine(int32_t L);
  // The line number of the position's segment; 0 for a position without visible item.
  uint16_t GetLineNo();
  // The nearest paragraph above the item; nullptr when none.
  TParagraph* GetParagraph() const;
  // Index of the item among its parent's children; -1 without item or parent.
  int GetItemIndex() const;

  void ToItemStart();
  void ToItemEnd();
  // The first (last) visible item of the document, at its start (end); no item when the
  // document has none.
  void MoveToDocumentStart();
  void MoveToDocumentEnd();

  TNode* Item = nullptr;  // a TTextItem or TImageItem; not kept alive
  TDocument* Document;
  int32_t Offset = 0;
  int32_t Line = 0;
  // 1: an offset at a soft wrap belongs to the earlier wrap line.
  int32_t AtLineEnd = 0;

 private:
  TTextItem* Run() const { return dynamic_cast<TTextItem*>(Item); }
  void LineFromOffset();
  void SyncLine();
};

// Below 0 when A comes before B, above 0 after, 0 when equal or when either has no
// visible item: by line number, then the item's index among its siblings, then offset.
int ComparePositions(TItemInfo& A, TItemInfo& B);

}  // namespace zirk

/*
 * Records the caret for undo and copies the whole document for redo. Add pushes a record of the
 * kind with the caret's node index and offset unless the document's UndoLock is set, and Undo pops
 * it and puts an itemless caret at the document start. TRedo::Push copies every child of the
 * document together with the caret. Redo clears the document, copies a snapshot back, lays it out
 * again and puts the caret and both selection ends at the saved place.
 */
#include "model/zirkundo.h"

#include "model/zirkdocument.h"

namespace zirk {

TUndoItem::TUndoItem() : Snapshot(std::make_unique<TDocument>()) {}
TUndoItem::~TUndoItem() = default;

// ---- TUndo ----

TUndo::TUndo(TZirkDocument* ADocument) : Document(ADocument) {}

void TUndo::Add(int32_t Kind) {
  if (Document->UndoLock >= 1) return;
  auto record = std::make_unique<TUndoItem>();
  record->Kind = Kind;
  TItemInfo& caret = *Document->Caret;
  // An itemless caret is stored as index 0, which Redo treats as no saved item and answers with
  // the document start.
  record->FirstIndex = caret.Item ? caret.Item->NodeIndex() : 0;
  record->FirstOffset = caret.GetOffset();
  record->LastIndex = -1;
  Stack.Push(std::move(record));
}

std::unique_ptr<TUndoItem> TUndo::Undo() {
  std::unique_ptr<TUndoItem> record = Stack.Pop();
  TItemInfo& caret = *Document->Caret;
  if (!caret.Item) caret.MoveToDocumentStart();
  return record;
}

// ---- TRedo ----

TRedo::TRedo(TZirkDocument* ADocument) : Document(ADocument) {}

void TRedo::Push(const TUndoItem* UndoItem) {
  if (!UndoItem) return;
  auto record = std::make_unique<TRedoItem>();
  TItemInfo& caret = *Document->Caret;
  record->FirstIndex = caret.Item ? caret.Item->NodeIndex() : 0;
  record->FirstOffset = caret.GetOffset();
  Document->CopyChildrenTo(record->Snapshot.get(), nullptr);
  record->Kind = ukRedo;
  Stack.Push(std::move(record));
}

void TRedo::AdoptUndoItem(std::unique_ptr<TUndoItem> UndoItem) {
  if (TRedoItem* top = Stack.Peek()) top->UndoItem = std::move(UndoItem);
}

void TRedo::Redo() {
  std::unique_ptr<TRedoItem> record = Stack.Pop();
  if (!record) return;
  Document->Clear(false, false);
  record->Snapshot->CopyChildrenTo(Document, nullptr);
  Document->Relayout();
  TItemInfo& caret = *Document->Caret;
  // The node is looked up only after the relayout, and only a visible item gets the saved offset;
  // any other node also falls back to the document start.
  TNode* item = record->FirstIndex > 0 ? Document->NodeAtIndex(record->FirstIndex) : nullptr;
  if (dynamic_cast<TVisibleItem*>(item)) {
    caret.SetPosition(item, record->FirstOffset, -1);
  } else {
    caret.MoveToDocumentStart();
  }
  // Both ends take the caret, so the selection collapses onto it.
  Document->Selection->FixedEnd->Assign(caret);
  Document->Selection->MovingEnd->Assign(caret);
}

}  // namespace zirk

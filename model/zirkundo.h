// Undo and redo stacks of the document. Records carry their kind and positions; restoring
// the blocks an undo record names is still to come, so Undo only pops. Redo keeps and
// restores whole-document copies.
#pragma once

#include <cstdint>
#include <memory>

#include "model/zirkdoctree.h"
#include "model/zirklib.h"

namespace zirk {

class TZirkDocument;

// Undo kinds.
constexpr int32_t ukFormat = 0;
constexpr int32_t ukDeleteRange = 1;
constexpr int32_t ukInsert = 2;
constexpr int32_t ukBackspace = 3;
constexpr int32_t ukDelete = 4;
constexpr int32_t ukSplit = 5;
constexpr int32_t ukTyping = 6;
constexpr int32_t ukPaste = 7;
constexpr int32_t ukRedo = 8;

class TUndoItem {
 public:
  TUndoItem();
  virtual ~TUndoItem();
  TUndoItem(const TUndoItem&) = delete;
  TUndoItem& operator=(const TUndoItem&) = delete;

  int32_t BlockIndex = 0;
  int32_t Count = 0;
  const std::unique_ptr<TDocument> Snapshot;
  int32_t Kind = 0;
  WideString Text;
  int32_t FirstIndex = 0;
  int32_t LastIndex = 0;
  int32_t FirstOffset = 0;
  int32_t LastOffset = 0;
  uint8_t Level = 0;
};

// A copy of the whole document made just before an undo, with the undo record applied
// then; it owns that record until redo gives it back.
class TRedoItem : public TUndoItem {
 public:
  std::unique_ptr<TUndoItem> UndoItem;
};

class TUndo {
 public:
  explicit TUndo(TZirkDocument* ADocument);

  // Makes and pushes a record of Kind; nothing while the document's UndoLock is 1 or more.
  void Add(int32_t Kind);
  bool CanUndo() const { return Stack.Count() > 0; }
  // Pops the top record and applies it; hands the record back (null on an empty stack).
  std::unique_ptr<TUndoItem> Undo();
  // Puts a record back on top (redo returns the record it held).
  void Push(std::unique_ptr<TUndoItem> Item) { Stack.Push(std::move(Item)); }
  TUndoItem* Peek() const { return Stack.Peek(); }
  int Count() const { return Stack.Count(); }
  void Clear() { Stack.Clear(); }

  TSizedStack<TUndoItem> Stack;
  TZirkDocument* Document;
};

class TRedo {
 public:
  explicit TRedo(TZirkDocument* ADocument);

  // Pushes a copy of the whole document and the caret, to be restored by Redo; nothing
  // for a null UndoItem. The redo record takes UndoItem over when TUndo::Undo hands it out
  // (AdoptUndoItem).
  void Push(const TUndoItem* UndoItem);
  void AdoptUndoItem(std::unique_ptr<TUndoItem> UndoItem);
  bool CanRedo() const { return Stack.Count() > 0; }
  // Pops the top record and rebuilds the document from it; nothing on an empty stack.
  // The caller first takes back the undo record the top record holds.
  void Redo();
  TRedoItem* Peek() const { return Stack.Peek(); }
  int Count() const { return Stack.Count(); }
  void Clear() { Stack.Clear(); }

  TSizedStack<TRedoItem> Stack;
  TZirkDocument* Document;
};

}  // namespace zirk

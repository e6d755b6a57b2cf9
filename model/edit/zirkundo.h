// Undo and redo stacks of the document. An undo record keeps deep copies of the top-level
// blocks a command is about to change, with the caret and selection as document-order
// indexes; undo puts the copies back in place of the blocks the command left. A redo
// record keeps a copy of the whole document taken just before an undo.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/tree/zirkdoctree.h"
#include "model/base/zirklib.h"
#include "model/tree/zirkitems.h"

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

  // Kinds 0 to 2: NodeIndex of the node before the region (-1: none); 3 to 5: NodeIndex
  // of the region's first block; 6: NodeIndex of the typed-into run; 7: ClassIndex of the
  // caret's paragraph among the paragraphs.
  int32_t BlockIndex = 0;
  // Kinds 0 to 4: blocks the region is expected to occupy after the command; 6: caret
  // offset before the first keystroke; 7: paragraphs in the document before the paste.
  int32_t Count = 0;
  // Copies of the region's blocks before the command (empty for kind 6).
  const std::unique_ptr<TDocument> Snapshot;
  int32_t Kind = 0;
  // Kind 6: what the keys replaced, in place of a copy of the run's whole text. The text
  // before the first keystroke is the run's present text with each span's Length
  // characters from At put back to Old; the spans are in order and apart.
  struct TTypedSpan {
    size_t At = 0;
    size_t Length = 0;
    WideString Old;
  };
  std::vector<TTypedSpan> Typed;
  // Kind 6: the run's length that the spans describe; -1 once the run has changed out of
  // the record's sight, when its former text is no longer known.
  int64_t TypedLength = -1;
  // Kind 6: the run's text before the first keystroke, given its present text Now (Now
  // itself when the record does not fit it).
  WideString TextBeforeTyping(std::u16string_view Now) const;
  // Kind 6: notes that Count characters from At of the run's text Now become NewCount others.
  void NoteTyped(const TTextReader& Now, size_t At, size_t Count, size_t NewCount);
  // Whether the spans describe a run of NowLength characters.
  bool TypedFits(size_t NowLength) const {
    return TypedLength >= 0 && static_cast<uint64_t>(TypedLength) == NowLength;
  }
  // NodeIndex of the caret's item or of the selection's first end; -1 for none.
  int32_t FirstIndex = -1;
  // NodeIndex of the selection's last end, -1 when no selection is restored.
  int32_t LastIndex = -1;
  int32_t FirstOffset = 0;
  int32_t LastOffset = 0;
  // NodeLevel of the caret's paragraph, capped at 255.
  uint8_t Level = 0;
  // Where the region starts among the root's children, and how many children the root had
  // when the record was made. What lies after the region is untouched by the command, so
  // on undo the region spans Snapshot's blocks plus the change in the root's child count;
  // this also holds when the command works inside a table.
  int32_t FirstBlock = 0;
  int32_t BlocksBefore = 0;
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
  ~TUndo();

  // Makes and pushes a record of Kind; nothing while the document's UndoLock is 1 or more.
  void Add(int32_t Kind);
  // A record of Kind whose region is the whole document (clearing it); the positions are
  // those of the selection when both ends have an item.
  void AddWholeDocument(int32_t Kind);
  bool CanUndo() const { return Stack.Count() > 0; }
  // Pops the top record and restores the document from it; hands the record back (null
  // on an empty stack). The caret ends on an item whenever the document has one.
  std::unique_ptr<TUndoItem> Undo();
  // Puts a record back on top (redo returns the record it held).
  void Push(std::unique_ptr<TUndoItem> Item) {
    Typing.Follow(nullptr, nullptr);
    Stack.Push(std::move(Item));
  }
  TUndoItem* Peek() const { return Stack.Peek(); }
  int Count() const { return Stack.Count(); }
  void Clear() {
    Typing.Follow(nullptr, nullptr);
    Stack.Clear();
  }

  TSizedStack<TUndoItem> Stack;
  TZirkDocument* Document;

 private:
  // Keeps the top typing record told of its run's changes while it is on top and the run
  // lives; any other change of the stack stops it, so the record and the run it names
  // are always alive while it watches.
  class TTypingWatch final : public TTextWatch {
   public:
    void Follow(TTextItem* Run, TUndoItem* ARecord) {
      Watch(Run ? &Run->Wrap : nullptr);
      Record = Run ? ARecord : nullptr;
    }
    void BeforeChange(const TTextReader& Text, size_t At, size_t Count, size_t NewCount) override {
      if (Record) Record->NoteTyped(Text, At, Count, NewCount);
    }
    void Gone() override {
      if (Record) Record->TypedLength = -1;
      Record = nullptr;
    }

   private:
    TUndoItem* Record = nullptr;
  };
  TTypingWatch Typing;
  void AddTyping();
  void Restore(TUndoItem& R);
  void RestoreBlocks(const TUndoItem& R);
};

class TRedo {
 public:
  explicit TRedo(TZirkDocument* ADocument);
  ~TRedo();

  // Pushes a copy of the whole document and the caret, to be restored by Redo; nothing
  // for a null UndoItem. The redo record takes UndoItem over when TUndo::Undo hands it out
  // (AdoptUndoItem).
  void Push(const TUndoItem* UndoItem);
  void AdoptUndoItem(std::unique_ptr<TUndoItem> UndoItem);
  bool CanRedo() const { return Stack.Count() > 0; }
  // Pops the top record and rebuilds the document from it, the selection collapsed at the
  // caret; nothing on an empty stack. The caller first takes back the undo record the top
  // record holds.
  void Redo();
  TRedoItem* Peek() const { return Stack.Peek(); }
  int Count() const { return Stack.Count(); }
  void Clear() { Stack.Clear(); }

  TSizedStack<TRedoItem> Stack;
  TZirkDocument* Document;
};

}  // namespace zirk

// Undo and redo stacks of the document. An undo record keeps deep copies of the top-level
// blocks a command is about to change, with the caret and selection as document-order
// indexes; undo puts the copies back in place of the blocks the command left. A redo
// record keeps, the same way, the blocks an undo is about to replace: all that the undo
// changes. Copies of a whole document, and other large ones, are kept packed in the
// native format, and the two stacks together hold no more than the document's size
// limit allows a document.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <type_traits>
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
  // Copies of the region's blocks before the command (empty for kind 6, and when packed).
  const std::unique_ptr<TDocument> Snapshot;
  // The copies as the native format's compressed stream instead, a few percent of the
  // tree they stand for: a whole document, or blocks past PackAbove.
  std::vector<uint8_t> Packed;
  static constexpr int64_t PackAbove = 256 << 10;
  // What the record holds, by the size limit's measure (TreeBytes, or the packed bytes).
  int64_t Bytes = 0;
  // Moves Snapshot's blocks into Packed.
  void Pack();
  // Sets Bytes, packing the copies first when they pass PackAbove.
  void Weigh();
  int32_t PackedBlocks = 0;
  int32_t SnapshotBlocks() const { return Packed.empty() ? Snapshot->ChildCount() : PackedBlocks; }
  // The blocks the record keeps, in a document of their own: fresh copies either way.
  std::unique_ptr<TDocument> Blocks() const;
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

// A copy of the blocks an undo replaced, made just before it, with the undo record
// applied then; it owns that record until redo gives it back.
class TRedoItem : public TUndoItem {
 public:
  std::unique_ptr<TUndoItem> UndoItem;
};

// A stack of records with the bytes they hold, as TSizedStack: pushing onto 200 records
// drops the oldest.
template <class T>
class THistoryStack {
 public:
  THistoryStack() = default;
  THistoryStack(const THistoryStack&) = delete;
  THistoryStack& operator=(const THistoryStack&) = delete;
  static constexpr int MaxSize = 200;
  ~THistoryStack() { Clear(); }
  void Push(std::unique_ptr<T> Item) {
    if (Count() >= MaxSize) DropOldest();
    FBytes += Cost(Item.get());
    FItems.push_back(std::move(Item));
  }
  // Null when empty.
  std::unique_ptr<T> Pop() {
    if (FItems.empty()) return nullptr;
    std::unique_ptr<T> top = std::move(FItems.back());
    FItems.pop_back();
    FBytes -= Cost(top.get());
    return top;
  }
  // Lets the oldest record go; false when there is none.
  bool DropOldest() {
    if (FItems.empty()) return false;
    FBytes -= Cost(FItems.front().get());
    FItems.pop_front();
    return true;
  }
  // Takes the undo record held by the top redo record.
  std::unique_ptr<TUndoItem> TakeHeld() {
    T* top = Peek();
    if (!top || !top->UndoItem) return nullptr;
    FBytes -= top->UndoItem->Bytes;
    return std::move(top->UndoItem);
  }
  void Hold(std::unique_ptr<TUndoItem> Item) {
    T* top = Peek();
    if (!top || !Item) return;
    FBytes += Item->Bytes;
    top->UndoItem = std::move(Item);
  }
  T* Peek() const { return FItems.empty() ? nullptr : FItems.back().get(); }
  // Record Index counted from the bottom; null outside.
  T* At(int Index) const { return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)].get() : nullptr; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Destroys the records from the bottom up.
  void Clear() {
    while (!FItems.empty()) FItems.pop_front();
    FBytes = 0;
  }
  int64_t Bytes() const { return FBytes; }

 private:
  static int64_t Cost(const TUndoItem* Item) {
    if (!Item) return 0;
    int64_t bytes = Item->Bytes;
    if constexpr (std::is_same_v<T, TRedoItem>)
      if (static_cast<const TRedoItem*>(Item)->UndoItem) bytes += static_cast<const TRedoItem*>(Item)->UndoItem->Bytes;
    return bytes;
  }
  std::deque<std::unique_ptr<T>> FItems;
  int64_t FBytes = 0;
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
  // Large copies are packed on the way, and the oldest steps let go past HistoryLimit.
  void Push(std::unique_ptr<TUndoItem> Item);
  TUndoItem* Peek() const { return Stack.Peek(); }
  int Count() const { return Stack.Count(); }
  void Clear() {
    Typing.Follow(nullptr, nullptr);
    Stack.Clear();
  }
  // Lets the oldest record go; false when there is none.
  bool DropOldest() { return Stack.DropOldest(); }

  THistoryStack<TUndoItem> Stack;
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
  // Takes back the undo record the top record holds.
  std::unique_ptr<TUndoItem> TakeUndoItem() { return Stack.TakeHeld(); }

  THistoryStack<TRedoItem> Stack;
  TZirkDocument* Document;
};

// The most both stacks together may hold: the size limit of Doc's documents.
int64_t HistoryLimit(const TZirkDocument& Doc);
// Lets the oldest redo records go, then the oldest undo records, until both stacks
// together are within HistoryLimit; the newest record of each stays.
void KeepHistoryWithin(TZirkDocument& Doc);

}  // namespace zirk

#include "model/edit/zirkundo.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "model/edit/zirkdocument.h"
#include "model/store/uDataPacker.h"

namespace zirk {

namespace {

// Top-level blocks, inclusive; empty when Last < First.
struct TBlockRange {
  int First = 0;
  int Last = -1;
};

TNode* LastNodeOf(TNode* Block) { return Block->HasChildNodes() ? Block->LastDescendant() : Block; }

int BlockNo(const TNode* Node) { return Node->IndexAtLevel(1); }

// Node when it is a node of Doc below the root; positions may outlive their items.
TNode* OwnNode(TNode* Node, const TDocument& Doc) {
  return Node && Node->Parent() && Node->RootNode() == &Doc ? Node : nullptr;
}

uint8_t LevelOf(TNode* Item) {
  TParagraph* p = ParagraphOf(Item);
  return p ? static_cast<uint8_t>(std::min(p->NodeLevel(), 255)) : 0;
}

// The nearest node of Class before (after) From in document order, From's own paragraph
// skipped; nullptr when none.
template <class Step>
TNode* NearestOf(TNode* From, TNodeClass Class, TNode* Skip, Step Next) {
  for (TNode* n = (From->*Next)(); n; n = (n->*Next)())
    if (n != Skip && n->InheritsFrom(Class)) return n;
  return nullptr;
}

// True when tidying the paragraph (the document's Normalize) would change it.
bool Untidy(const TParagraph& P) {
  if (!NodeAs<TVisibleItem>(P.FirstChild())) return true;
  for (int i = 0; i < P.ChildCount(); ++i) {
    auto* run = NodeAs<TTextItem>(P.Child(i));
    if (!run) continue;
    auto* prev = NodeAs<TTextItem>(P.Child(i - 1));
    auto* next = NodeAs<TTextItem>(P.Child(i + 1));
    if (run->GetText().empty() && (prev || next)) return true;
    if (prev && prev->GetFont() == run->GetFont() && prev->Extensions.empty() && run->Extensions.empty())
      return true;
  }
  return false;
}

struct TPosition {
  TNode* Item = nullptr;
  int32_t Offset = 0;
};

TPosition PositionOf(TItemInfo& Info, const TDocument& Doc) {
  TPosition p;
  p.Item = OwnNode(Info.Item, Doc);
  if (p.Item) p.Offset = Info.GetOffset();
  return p;
}

// Document order of two positions.
bool Before(const TPosition& A, int IndexA, const TPosition& B, int IndexB) {
  return IndexA != IndexB ? IndexA < IndexB : A.Offset <= B.Offset;
}

// Info onto the visible item at document-order Index, the offset kept inside a run's
// text; Info loses its item when no visible item has that index.
void PlaceAt(TItemInfo& Info, TDocument& Doc, int32_t Index, int32_t Offset) {
  TNode* node = Index >= 1 ? Doc.NodeAtIndex(Index) : nullptr;
  if (!NodeAs<TVisibleItem>(node)) {
    Info.Item = nullptr;
    return;
  }
  Info.Item = node;
  if (auto* run = NodeAs<TTextItem>(node)) {
    const int64_t length = static_cast<int64_t>(run->GetText().size());
    Info.SetOffset(static_cast<int32_t>(std::clamp<int64_t>(Offset, 0, std::min<int64_t>(length, INT32_MAX))));
  }
}

void CopyBlocks(TDocument& Doc, TBlockRange Range, TDocument& Target) {
  for (int i = Range.First; i <= Range.Last; ++i)
    if (auto clone = Doc.Child(i)->CloneNode(true)) Target.AppendChild(std::move(clone));
}

// Doc's tree as the native format's compressed stream.
std::vector<uint8_t> PackTree(TDocument& Doc) {
  TMemoryStream packed;
  {
    TPackedWriter out(packed, 0);
    Doc.SaveDocument([&](TMemoryStream& Piece) { out.Write(Piece.Memory(), static_cast<size_t>(Piece.Size())); },
                     size_t{1} << 20);
    out.Finish();
  }
  return std::vector<uint8_t>(packed.Memory(), packed.Memory() + packed.Size());
}

// Lays out from the first to the last of Count blocks from First; the pass goes on past
// them until the blocks after start where they did. With no block there, the one before
// it stands for the change.
void RelayoutBlocks(TZirkDocument& Doc, int64_t First, int64_t Count) {
  // While layout is held back the pass that follows covers everything.
  if (Doc.Renderer && Doc.LayoutLock != 0) {
    Doc.Renderer->FirstDirty = Doc.Renderer->LastDirty = nullptr;
  } else if (Doc.Renderer) {
    const int64_t last = std::min<int64_t>(First + std::max<int64_t>(Count, 1), Doc.ChildCount()) - 1;
    const int64_t first = std::min(First, last);
    Doc.Renderer->FirstDirty = first >= 0 ? Doc.Child(static_cast<int>(first)) : nullptr;
    Doc.Renderer->LastDirty = first >= 0 ? Doc.Child(static_cast<int>(last)) : nullptr;
  }
  Doc.Relayout();
}

// The top-level blocks that restoring R replaces in Doc as it is now: the region the
// record's command changed (a typing record: the block of its run).
TBlockRange RegionOf(TZirkDocument& Doc, const TUndoItem& R) {
  const int64_t now = Doc.ChildCount();
  if (R.Kind == ukTyping) {
    TNode* run = R.BlockIndex >= 1 ? Doc.NodeAtIndex(R.BlockIndex) : nullptr;
    if (!NodeAs<TTextItem>(run)) return {};
    const int b = BlockNo(run);
    return {b, b};
  }
  if (R.Kind < ukFormat || R.Kind > ukPaste) return {};
  const int64_t first = std::clamp<int64_t>(R.FirstBlock, 0, now);
  // Blocks after the region are as the command found them; the rest is the command's.
  const int64_t left = int64_t{R.SnapshotBlocks()} + now - R.BlocksBefore;
  const int64_t remove = std::clamp<int64_t>(left, 0, now - first);
  return {static_cast<int>(first), static_cast<int>(first + remove - 1)};
}

// A region of more blocks than this is taken out and put in by whole lists: one block at a
// time, each moves all the blocks after it.
constexpr int kFewBlocks = 64;

// Puts R's blocks in place of the region they stand for and lays them out.
void RestoreBlocks(TZirkDocument& Doc, const TUndoItem& R) {
  const TBlockRange region = RegionOf(Doc, R);
  const std::unique_ptr<TDocument> blocks = R.Blocks();
  const int put = blocks->ChildCount();
  if (region.Last - region.First >= kFewBlocks) {
    int index = 0;
    Doc.DeleteChildrenIf([&](TNode*, TNode*) {
      const int i = index++;
      return i >= region.First && i <= region.Last;
    });
  } else {
    for (int i = region.Last; i >= region.First; --i) Doc.DeleteChild(Doc.Child(i));
  }
  if (put <= kFewBlocks) {
    TNode* after = Doc.Child(region.First);
    while (TNode* block = blocks->LastChild()) {
      block->InsertInto(&Doc, after);
      after = block;
    }
  } else {
    // The blocks after the region go off the end and come back after the new ones.
    std::vector<std::unique_ptr<TNode>> tail;
    while (Doc.ChildCount() > region.First) tail.push_back(Doc.RemoveChild(Doc.LastChild()));
    blocks->MoveChildrenTo(&Doc);
    for (; !tail.empty(); tail.pop_back()) Doc.AppendChild(std::move(tail.back()));
  }
  RelayoutBlocks(Doc, region.First, put);
}

// Nothing may point into the blocks a restore is about to free.
void ForgetPositions(TZirkDocument& Doc) {
  Doc.Caret->Item = nullptr;
  Doc.Selection->Clear(false);
  Doc.HotItem = nullptr;
}

}  // namespace

TUndoItem::TUndoItem() : Snapshot(std::make_unique<TDocument>()) {}
TUndoItem::~TUndoItem() = default;

void TUndoItem::Pack() {
  PackedBlocks = Snapshot->ChildCount();
  Packed = PackTree(*Snapshot);
  Snapshot->ClearNodes();
  Snapshot->Packer().Stream().Clear();
}

void TUndoItem::Weigh() {
  if (Packed.empty()) {
    Bytes = TNodeBudget::NodeBytes + TreeBytes(*Snapshot);
    if (Bytes > PackAbove) Pack();
  }
  if (!Packed.empty()) Bytes = TNodeBudget::NodeBytes + static_cast<int64_t>(Packed.size());
}

std::unique_ptr<TDocument> TUndoItem::Blocks() const {
  auto blocks = std::make_unique<TZirkDocument>();
  if (Packed.empty()) {
    Snapshot->CopyChildrenTo(blocks.get(), nullptr);
    return blocks;
  }
  // The stream was written here: it is read without the limits a file is held to.
  blocks->MaxLoadNodes = INT64_MAX / 4;
  TMemoryStream stream;
  stream.WriteBuffer(Packed.data(), static_cast<int64_t>(Packed.size()));
  TDefaultStreamer reader(blocks.get());
  reader.LoadFromStream(stream);
  return blocks;
}

WideString TUndoItem::TextBeforeTyping(std::u16string_view Now) const {
  if (!TypedFits(Now.size())) return WideString(Now);
  WideString before;
  size_t size = Now.size();
  for (const TTypedSpan& s : Typed) size = size - s.Length + s.Old.size();
  before.reserve(size);
  size_t pos = 0;
  for (const TTypedSpan& s : Typed) {
    before.append(Now, pos, s.At - pos).append(s.Old);
    pos = s.At + s.Length;
  }
  return before.append(Now, pos);
}

void TUndoItem::NoteTyped(const TTextReader& Now, size_t At, size_t Count, size_t NewCount) {
  if (!TypedFits(Now.size()) || At > Now.size() || Count > Now.size() - At) {
    TypedLength = -1;
    Typed.clear();
    return;
  }
  const size_t end = At + Count;
  // The spans that overlap or touch the change become one span with it.
  auto first = std::find_if(Typed.begin(), Typed.end(), [&](const TTypedSpan& s) { return s.At + s.Length >= At; });
  auto last = first;
  while (last != Typed.end() && last->At <= end) ++last;
  TTypedSpan merged;
  merged.At = first != last ? std::min(At, first->At) : At;
  const size_t to = first != last ? std::max(end, std::prev(last)->At + std::prev(last)->Length) : end;
  size_t pos = merged.At;
  for (auto s = first; s != last; ++s) {
    // Characters between spans are still the former ones.
    if (s == first && s->At == pos) {
      merged.Old = std::move(s->Old);
    } else {
      Now.AppendTo(merged.Old, pos, s->At - pos);
      merged.Old.append(s->Old);
    }
    pos = s->At + s->Length;
  }
  Now.AppendTo(merged.Old, pos, to - pos);
  merged.Length = to - merged.At - Count + NewCount;
  auto at = Typed.erase(first, last);
  at = Typed.insert(at, std::move(merged));
  for (++at; at != Typed.end(); ++at) at->At = at->At - Count + NewCount;
  TypedLength = static_cast<int64_t>(Now.size() - Count + NewCount);
}

// ---- TUndo ----

TUndo::TUndo(TZirkDocument* ADocument) : Document(ADocument) {}
TUndo::~TUndo() = default;

void TUndo::Add(int32_t Kind) {
  if (Document->UndoLock >= 1) return;
  if (Kind == ukTyping) {
    AddTyping();
    return;
  }
  Typing.Follow(nullptr, nullptr);
  TZirkDocument& doc = *Document;
  auto record = std::make_unique<TUndoItem>();
  record->Kind = Kind;
  const TPosition caret = PositionOf(*doc.Caret, doc);
  const TPosition fixed = PositionOf(*doc.Selection->FixedEnd, doc);
  const TPosition moving = PositionOf(*doc.Selection->MovingEnd, doc);
  record->Level = LevelOf(caret.Item);

  TBlockRange range{0, doc.ChildCount() - 1};  // no position to go by: everything
  const bool selectionKind = Kind == ukFormat || Kind == ukDeleteRange || Kind == ukPaste;
  const bool hasEnds = fixed.Item && moving.Item && (fixed.Item != moving.Item || fixed.Offset != moving.Offset);
  if (selectionKind && fixed.Item && moving.Item && (Kind != ukPaste || hasEnds)) {
    // Kept in document order, whatever the selection's own order says before a layout.
    const int fixedIndex = fixed.Item->NodeIndex();
    const int movingIndex = moving.Item->NodeIndex();
    const bool inOrder = Before(fixed, fixedIndex, moving, movingIndex);
    const TPosition& first = inOrder ? fixed : moving;
    const TPosition& last = inOrder ? moving : fixed;
    record->FirstIndex = inOrder ? fixedIndex : movingIndex;
    record->FirstOffset = first.Offset;
    record->LastIndex = inOrder ? movingIndex : fixedIndex;
    record->LastOffset = last.Offset;
    range = {BlockNo(first.Item), BlockNo(last.Item)};
    // A paste deletes the selection and then splits the caret's paragraph.
    if (caret.Item) {
      range.First = std::min(range.First, BlockNo(caret.Item));
      range.Last = std::max(range.Last, BlockNo(caret.Item));
    }
  } else if (caret.Item) {
    record->FirstIndex = caret.Item->NodeIndex();
    record->FirstOffset = caret.Offset;
    TNode* block = caret.Item->AncestorAtLevel(1);
    const int b = BlockNo(caret.Item);
    range = {b, b};
    TParagraph* paragraph = ParagraphOf(caret.Item);
    const bool atParagraphStart = caret.Item->PreviousNode() == paragraph;
    if (Kind == ukBackspace) {
      // The join or the deleted character may reach back past an empty block.
      range.First = b > 0 ? b - 1 : 0;
      for (TNode* n : {NearestOf(caret.Item, TParagraph::StaticClass(), paragraph, &TNode::PreviousNode),
                       NearestOf(caret.Item, TVisibleItem::StaticClass(), nullptr, &TNode::PreviousNode)})
        if (n) range.First = std::min(range.First, BlockNo(n));
      record->Count = b > 0 ? 2 : 1;
      if (atParagraphStart && caret.Offset == 0) record->Count = 1;
    } else if (Kind == ukDelete) {
      TNode* next = block->NextSibling();
      range.Last = next ? b + 1 : b;
      for (TNode* n : {NearestOf(caret.Item, TParagraph::StaticClass(), paragraph, &TNode::NextNode),
                       NearestOf(caret.Item, TVisibleItem::StaticClass(), nullptr, &TNode::NextNode)})
        if (n) range.Last = std::max(range.Last, BlockNo(n));
      record->Count = next ? 2 : 1;
      auto* run = NodeAs<TTextItem>(caret.Item);
      const bool atEnd = !run || caret.Offset >= static_cast<int64_t>(run->GetText().size());
      if (NodeAs<TParagraph>(caret.Item->NextNode()) && atEnd) record->Count = 1;
    }
  }

  // A paste ends by tidying every paragraph of the document: the blocks that it would
  // change belong to the region too.
  if (Kind == ukPaste)
    for (TNode* n = doc.FirstChild(); n; n = n->NextNode())
      if (auto* p = NodeAs<TParagraph>(n); p && Untidy(*p)) {
        const int b = BlockNo(p);
        range = range.Last < range.First ? TBlockRange{b, b}
                                         : TBlockRange{std::min(range.First, b), std::max(range.Last, b)};
      }

  // BlockIndex and Count as the records describe them; restoring goes by FirstBlock and
  // BlocksBefore.
  const int blocks = range.Last - range.First + 1;
  switch (Kind) {
    case ukBackspace:
    case ukDelete:
    case ukSplit:
      record->BlockIndex = blocks > 0 ? doc.Child(range.First)->NodeIndex() : -1;
      break;
    case ukPaste: {
      TParagraph* paragraph = ParagraphOf(caret.Item);
      record->BlockIndex = paragraph ? paragraph->ClassIndex(TParagraph::StaticClass()) : 0;
      record->Count = doc.CountOfClass(TParagraph::StaticClass(), false);
      break;
    }
    default:
      record->BlockIndex = range.First > 0 ? LastNodeOf(doc.Child(range.First - 1))->NodeIndex() : -1;
      record->Count = std::max(blocks, 0);
      break;
  }
  record->FirstBlock = std::max(range.First, 0);
  record->BlocksBefore = doc.ChildCount();
  CopyBlocks(doc, range, *record->Snapshot);
  Push(std::move(record));
}

void TUndo::AddWholeDocument(int32_t Kind) {
  if (Document->UndoLock >= 1) return;
  Typing.Follow(nullptr, nullptr);
  TZirkDocument& doc = *Document;
  auto record = std::make_unique<TUndoItem>();
  record->Kind = Kind;
  record->Level = LevelOf(doc.Caret->Item);
  const TPosition first = PositionOf(doc.Selection->GetFirst(), doc);
  const TPosition last = PositionOf(doc.Selection->GetLast(), doc);
  if (first.Item && last.Item) {
    record->FirstIndex = first.Item->NodeIndex();
    record->FirstOffset = first.Offset;
    record->LastIndex = last.Item->NodeIndex();
    record->LastOffset = last.Offset;
  }
  record->BlockIndex = -1;
  record->Count = doc.ChildCount();
  record->FirstBlock = 0;
  record->BlocksBefore = doc.ChildCount();
  // Written straight from the document: the tree is not copied on the way.
  record->PackedBlocks = doc.ChildCount();
  record->Packed = PackTree(doc);
  Push(std::move(record));
}

void TUndo::AddTyping() {
  TZirkDocument& doc = *Document;
  auto* run = NodeAs<TTextItem>(OwnNode(doc.Caret->Item, doc));
  if (!run) return;
  TUndoItem* top = Stack.Peek();
  // Further keys in the same run join its record without walking the tree for its index.
  if (top && top->Kind == ukTyping && Typing.Target() == &run->Wrap) return;
  const int index = run->NodeIndex();
  if (top && top->Kind == ukTyping && top->BlockIndex == index) {  // joins the run's record
    Typing.Follow(run, top);
    return;
  }
  auto record = std::make_unique<TUndoItem>();
  record->Kind = ukTyping;
  record->BlockIndex = index;
  record->Count = doc.Caret->GetOffset();
  record->TypedLength = static_cast<int64_t>(run->Wrap.TextSize());
  record->FirstIndex = index;
  record->FirstOffset = record->Count;
  top = record.get();
  Push(std::move(record));
  Typing.Follow(run, top);
}

void TUndo::Push(std::unique_ptr<TUndoItem> Item) {
  Typing.Follow(nullptr, nullptr);
  if (!Item) return;
  Item->Weigh();
  Stack.Push(std::move(Item));
  KeepHistoryWithin(*Document);
}

std::unique_ptr<TUndoItem> TUndo::Undo() {
  Typing.Follow(nullptr, nullptr);
  std::unique_ptr<TUndoItem> record = Stack.Pop();
  TZirkDocument& doc = *Document;
  if (record) Restore(*record);
  if (!OwnNode(doc.Caret->Item, doc)) doc.Caret->MoveToDocumentStart();
  return record;
}

void TUndo::Restore(TUndoItem& R) {
  TZirkDocument& doc = *Document;
  TItemInfo& caret = *doc.Caret;
  ForgetPositions(doc);

  if (R.Kind == ukTyping) {
    auto* run = NodeAs<TTextItem>(R.BlockIndex >= 1 ? doc.NodeAtIndex(R.BlockIndex) : nullptr);
    if (!run || !R.TypedFits(run->Wrap.TextSize())) return;
    if (R.Typed.size() == 1)
      run->ReplaceText(R.Typed[0].At, R.Typed[0].Length, R.Typed[0].Old);  // in place
    else if (!R.Typed.empty())
      run->SetText(R.TextBeforeTyping(run->GetText()));
    RelayoutBlocks(doc, BlockNo(run), 1);
    PlaceAt(caret, doc, R.BlockIndex, R.Count);
    return;
  }
  if (R.Kind < ukFormat || R.Kind > ukPaste) return;

  RestoreBlocks(doc, R);
  PlaceAt(caret, doc, R.FirstIndex, R.FirstOffset);
  if (R.LastIndex != -1 && caret.Item) {
    // The former range selected again, the caret at its first end.
    TSelection& selection = *doc.Selection;
    selection.Unorder();
    selection.GetFirst().Assign(caret);
    PlaceAt(selection.GetLast(), doc, R.LastIndex, R.LastOffset);
  }
}

// ---- TRedo ----

TRedo::TRedo(TZirkDocument* ADocument) : Document(ADocument) {}
TRedo::~TRedo() = default;

void TRedo::Push(const TUndoItem* UndoItem) {
  if (!UndoItem) return;
  TZirkDocument& doc = *Document;
  auto record = std::make_unique<TRedoItem>();
  const TPosition caret = PositionOf(*doc.Caret, doc);
  if (caret.Item) {
    record->FirstIndex = caret.Item->NodeIndex();
    record->FirstOffset = caret.Offset;
  }
  // What the undo is about to replace is all that differs after it: the redo puts that
  // region back, as an undo puts back its own.
  const TBlockRange region = RegionOf(doc, *UndoItem);
  record->FirstBlock = region.Last >= region.First ? region.First : std::clamp(UndoItem->FirstBlock, 0, doc.ChildCount());
  record->BlocksBefore = doc.ChildCount();
  CopyBlocks(doc, region, *record->Snapshot);
  record->Kind = ukRedo;
  record->Weigh();
  Stack.Push(std::move(record));
  KeepHistoryWithin(doc);
}

void TRedo::AdoptUndoItem(std::unique_ptr<TUndoItem> UndoItem) {
  Stack.Hold(std::move(UndoItem));
  KeepHistoryWithin(*Document);
}

void TRedo::Redo() {
  std::unique_ptr<TRedoItem> record = Stack.Pop();
  if (!record) return;
  TZirkDocument& doc = *Document;
  ForgetPositions(doc);
  // Restored as an undo record of the blocks the undo replaced.
  record->Kind = ukDeleteRange;
  RestoreBlocks(doc, *record);
  TItemInfo& caret = *doc.Caret;
  PlaceAt(caret, doc, record->FirstIndex, record->FirstOffset);
  if (!caret.Item) caret.MoveToDocumentStart();
  doc.Selection->Unorder();
  doc.Selection->FixedEnd->Assign(caret);
  doc.Selection->MovingEnd->Assign(caret);
}

// ---- the bound on both ----

int64_t HistoryLimit(const TZirkDocument& Doc) { return TNodeBudget::BytesOf(Doc.MaxLoadNodes); }

void KeepHistoryWithin(TZirkDocument& Doc) {
  TUndo* undo = Doc.UndoStack.get();
  TRedo* redo = Doc.RedoStack.get();
  if (!undo || !redo) return;
  const int64_t limit = HistoryLimit(Doc);
  const auto over = [&] { return undo->Stack.Bytes() + redo->Stack.Bytes() > limit; };
  // The steps furthest from the present go first: redo's oldest, then undo's oldest.
  while (over() && redo->Count() > 1) redo->Stack.DropOldest();
  while (over() && undo->Count() > 1) undo->DropOldest();
}

}  // namespace zirk

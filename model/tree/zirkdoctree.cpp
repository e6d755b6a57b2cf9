#include "model/tree/zirkdoctree.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <ostream>
#include <string>
#include <thread>

#include "model/base/zirkhugepages.h"

namespace zirk {

// --- DocException ---

AnsiString DocException::MessageFor(int32_t Code) {
  switch (Code) {
    case 1: return "Node is used in a different document than the one that created it";
    case 2: return "An attempt is made to reference a node in a context where it does not exist";
    case 3: return "Implementation does not support the requested type of object or operation";
    case 4: return "Node is inserted somewhere it doesn't belong";
    default: return "Document tree error " + std::to_string(Code);
  }
}

DocException::DocException(int32_t Code) : Exception(MessageFor(Code)), Code(Code) {}

// --- class references and the registry ---

bool TNodeClassInfo::InheritsFrom(const TNodeClassInfo* Other) const {
  for (const TNodeClassInfo* c = this; c; c = c->Parent)
    if (c == Other) return true;
  return false;
}

std::unique_ptr<TNode> TNodeClassInfo::Create() const {
  if (!Factory) throw DocException(3);
  return Factory();
}

namespace {

AnsiString RegistryKey(const AnsiString& Name) {
  AnsiString key = Name;
  for (char& c : key) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') c = static_cast<char>(u + ('a' - 'A'));
  }
  return key;
}

void AddToRegistry(std::map<AnsiString, TNodeClass>& registry, TNodeClass Class) {
  for (TNodeClass c = Class; c; c = c->Parent) {
    auto [it, added] = registry.emplace(RegistryKey(c->Name), c);
    if (!added && it->second != c) throw Exception(AnsiString("A class named ") + c->Name + " is already registered");
  }
}

// Built on first use, so no static initialiser of another unit is needed. One for the
// process: loads on any thread look classes up while a program may still register its own.
struct TClassRegistry {
  TClassRegistry() {
    AddToRegistry(Classes, TNode::StaticClass());
    AddToRegistry(Classes, TDocument::StaticClass());
  }
  std::shared_mutex Lock;
  std::map<AnsiString, TNodeClass> Classes;
};

TClassRegistry& Registry() {
  static TClassRegistry registry;
  return registry;
}

// The range filter of the tree that Node belongs to.
bool Admits(const TNode& Node) {
  auto* doc = NodeAs<TDocument>(Node.RootNode());
  return !doc || doc->IncludeNode(&Node);
}

// Whether Target takes every child of Source.
bool AcceptsAll(const TNode& Target, const TNode& Source) {
  for (int i = 0; i < Source.ChildCount(); ++i)
    if (!Target.CanInsert(*Source.Child(i))) return false;
  return true;
}

std::vector<TNode*> ChildPointers(const TNode& Node) {
  std::vector<TNode*> list;
  list.reserve(static_cast<size_t>(Node.ChildCount()));
  for (int i = 0; i < Node.ChildCount(); ++i) list.push_back(Node.Child(i));
  return list;
}

}  // namespace

void RegisterNodeClass(TNodeClass Class) {
  TClassRegistry& registry = Registry();
  const std::unique_lock<std::shared_mutex> hold(registry.Lock);
  AddToRegistry(registry.Classes, Class);
}

TNodeClass FindNodeClass(const AnsiString& Name) {
  TClassRegistry& registry = Registry();
  const std::shared_lock<std::shared_mutex> hold(registry.Lock);
  const auto it = registry.Classes.find(RegistryKey(Name));
  return it == registry.Classes.end() ? nullptr : it->second;
}

int32_t TDocDataPacker::FileVersion() const { return Document ? Document->FileVersion : ZirkFileVersion; }

// --- the node slabs ---

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool UseSlabs = false;  // the sanitizer watches each node on its own
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool UseSlabs = false;
#else
constexpr bool UseSlabs = true;
#endif
#else
constexpr bool UseSlabs = true;
#endif

// Held for a few instructions, without contention in practice: cheaper than a mutex for
// every node made and freed.
class TSpinLock {
 public:
  void lock() {
    while (Flag_.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() { Flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag Flag_ = ATOMIC_FLAG_INIT;
};

// Nodes by size class (multiples of 8 bytes, the alignment every node class is held to),
// cut from 2 MB slabs that the kernel may back with one huge page each: touching fresh
// memory page by page is what building a large tree costs most. A freed node waits on its
// class's list for the next one; slabs are kept for the life of the process.
class TNodeSlabs {
 public:
  static constexpr size_t Granule = NodeAlignment;
  static constexpr size_t MaxNodeSize = 1024;
  static constexpr size_t SlabSize = HugeBlockSize;

  void* Allocate(size_t Size) {
    const size_t cls = ClassOf(Size);
    std::lock_guard<TSpinLock> guard(Lock_);
    if (TFree* f = Free_[cls]) {
      Free_[cls] = f->Next;
      return f;
    }
    const size_t bytes = cls * Granule;
    if (static_cast<size_t>(End_ - Cursor_) < bytes) NewSlab();
    void* p = Cursor_;
    Cursor_ += bytes;
    return p;
  }

  void Release(void* P, size_t Size) {
    const size_t cls = ClassOf(Size);
    std::lock_guard<TSpinLock> guard(Lock_);
    Free_[cls] = new (P) TFree{Free_[cls]};
  }

 private:
  // The size class: the number of granules Size takes.
  static size_t ClassOf(size_t Size) { return (std::max<size_t>(Size, 1) + Granule - 1) / Granule; }

  struct TFree {
    TFree* Next;
  };

  void NewSlab() {
    Cursor_ = static_cast<char*>(MapHugeBlocks(SlabSize));
    End_ = Cursor_ + SlabSize;
  }

  TSpinLock Lock_;
  std::array<TFree*, MaxNodeSize / Granule + 1> Free_{};
  char* Cursor_ = nullptr;
  char* End_ = nullptr;
};

TNodeSlabs& NodeSlabs() {
  static TNodeSlabs* slabs = new TNodeSlabs;  // never destroyed: nodes may outlive static destruction
  return *slabs;
}

// Nodes and child lists share the slabs. What is larger than a slab's biggest class
// comes from the general allocator, where a long child list grows by moving its pages
// instead of copying them.
void* AllocateNodeMemory(size_t Bytes) {
  if (!UseSlabs || Bytes > TNodeSlabs::MaxNodeSize) {
    void* block = std::malloc(Bytes);
    if (!block) throw std::bad_alloc();
    return block;
  }
  return NodeSlabs().Allocate(Bytes);
}

void FreeNodeMemory(void* Block, size_t Bytes) {
  if (Block == nullptr) return;
  if (!UseSlabs || Bytes > TNodeSlabs::MaxNodeSize)
    std::free(Block);
  else
    NodeSlabs().Release(Block, Bytes);
}

// The block at Block of OldBytes made NewBytes long, its first Keep bytes kept. A block
// stays with the general allocator only while it is too large for the slabs.
void* ResizeListBlock(void* Block, size_t OldBytes, size_t NewBytes, size_t Keep) {
  const auto general = [](size_t Bytes) { return !UseSlabs || Bytes > TNodeSlabs::MaxNodeSize; };
  if (Block && general(OldBytes) && general(NewBytes)) {
    void* resized = std::realloc(Block, NewBytes);
    if (!resized) throw std::bad_alloc();
    return resized;
  }
  void* resized = AllocateNodeMemory(NewBytes);
  if (Block) {
    std::memcpy(resized, Block, Keep);
    FreeNodeMemory(Block, OldBytes);
  }
  return resized;
}

}  // namespace

void* AllocateNodeStorage(size_t Bytes) { return AllocateNodeMemory(Bytes); }

void FreeNodeStorage(void* Block, size_t Bytes) { FreeNodeMemory(Block, Bytes); }

void* TNode::operator new(size_t Size) { return AllocateNodeMemory(Size); }

void TNode::operator delete(void* Node, size_t Size) { FreeNodeMemory(Node, Size); }

// --- TNodeName ---

void TNodeName::Set(std::string_view Text) {
  if (Text.size() > UINT32_MAX) throw std::length_error("A node name is too long");
  // Text may lie in this name: the new form is made before the old is freed.
  if (Text.size() <= Tag) {
    char inside[16] = {};
    std::copy(Text.begin(), Text.end(), inside);
    inside[Tag] = static_cast<char>(Text.size());
    Free();
    std::copy(inside, inside + 16, FInside);
    return;
  }
  auto* chars = new char[Text.size()];
  std::copy(Text.begin(), Text.end(), chars);
  Free();
  FHeap.Chars = chars;
  FHeap.Size = static_cast<uint32_t>(Text.size());
  FInside[Tag] = HeapTag;
}

std::ostream& operator<<(std::ostream& Out, const TNodeName& Name) { return Out << Name.view(); }

void TNodeName::Free() {
  if (OnHeap()) delete[] FHeap.Chars;
  std::fill(FInside, FInside + 16, '\0');
}

// --- TNodeList ---

TNodeList::~TNodeList() {
  if (FList) FreeNodeMemory(FList, BlockBytes(FList->Capacity));
}

TNode* TNodeList::Owner() const {
  // The list lives only inside its node.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  constexpr size_t at = offsetof(TNode, FChildren);
#pragma GCC diagnostic pop
  return reinterpret_cast<TNode*>(reinterpret_cast<char*>(const_cast<TNodeList*>(this)) - at);
}

TNode* TNodeList::GetItem(int Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return FList->Items[Index];
}

int TNodeList::IndexOf(const TNode* Node) const {
  // The position the node was last found at is tried first, so that walks in document
  // order stay linear; insertions and removals before it make it miss once.
  if (!Node || !FList) return -1;
  const size_t hint = Node->FIndexHint;
  if (hint < FList->Count && FList->Items[hint] == Node) return static_cast<int>(hint);
  // From the end: appending, naming the appended node and clearing from the back then
  // cost nothing per node.
  for (size_t i = FList->Count; i-- > 0;)
    if (FList->Items[i] == Node) {
      Node->FIndexHint = static_cast<uint32_t>(i);
      return static_cast<int>(i);
    }
  return -1;
}

void TNodeList::Grow(size_t Count) {
  // Grows by doubling, so that a run of appends stays linear. The first block holds three
  // children and its counts in 32 bytes.
  const size_t capacity = FList ? FList->Capacity : 0;
  if (Count > UINT32_MAX / 2) throw std::bad_alloc();
  const size_t grown = std::max({Count, capacity * 2, size_t{3}});
  const uint32_t count = FList ? FList->Count : 0;
  auto* block = static_cast<TBlock*>(ResizeListBlock(FList, BlockBytes(capacity), BlockBytes(grown), BlockBytes(count)));
  block->Count = count;
  block->Capacity = static_cast<uint32_t>(grown);
  FList = block;
}

void TNodeList::Fit() {
  if (!FList || FList->Count == FList->Capacity) return;
  const uint32_t count = FList->Count;
  if (count == 0) {
    FreeNodeMemory(FList, BlockBytes(FList->Capacity));
    FList = nullptr;
    return;
  }
  auto* block =
      static_cast<TBlock*>(ResizeListBlock(FList, BlockBytes(FList->Capacity), BlockBytes(count), BlockBytes(count)));
  block->Capacity = count;
  FList = block;
}

void TNodeList::Insert(int Index, std::unique_ptr<TNode> Node) {
  Reserve(static_cast<size_t>(GetCount()) + 1);
  TNode** items = FList->Items;
  const int at = std::clamp(Index, 0, GetCount());
  std::move_backward(items + at, items + FList->Count, items + FList->Count + 1);
  items[at] = Node.release();
  ++FList->Count;
}

void TNodeList::Add(std::unique_ptr<TNode> Node) {
  Reserve(static_cast<size_t>(GetCount()) + 1);
  Node->FIndexHint = FList->Count;
  FList->Items[FList->Count++] = Node.release();
}

std::unique_ptr<TNode> TNodeList::Delete(int Index) {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  TNode** items = FList->Items;
  std::unique_ptr<TNode> node(items[Index]);
  std::move(items + Index + 1, items + FList->Count, items + Index);
  --FList->Count;
  return node;
}

std::unique_ptr<TNode> TNodeList::Remove(const TNode* Node) { return Delete(IndexOf(Node)); }

void TNodeList::Clear(bool FreeItems) {
  if (!FList) return;
  // Emptied first, so that a child's destructor never meets itself in the list.
  const uint32_t count = FList->Count;
  FList->Count = 0;
  if (FreeItems)
    for (uint32_t i = 0; i < count; ++i) delete FList->Items[i];
}

// --- TNode ---

namespace {

thread_local TNodeBudget* CurrentBudget = nullptr;

}  // namespace

namespace {

// "300 MB", "45 KB": what a limit of Nodes comes to.
std::string BudgetText(int64_t Nodes) {
  const int64_t bytes = Nodes > INT64_MAX / TNodeBudget::NodeBytes ? INT64_MAX : std::max<int64_t>(Nodes, 0) * TNodeBudget::NodeBytes;
  if (bytes >= 1000000) return std::to_string(bytes / 1000000) + " MB";
  return std::to_string(std::max<int64_t>(bytes / 1000, 1)) + " KB";
}

// The limit counts the tree, not the memory a process takes: a document just under it
// takes more once opened and laid out, so the message says what is counted.
std::string SizeCounted() {
  return " (counted as " + std::to_string(TNodeBudget::NodeBytes) +
         " bytes for each paragraph, run, tab or cell, two for each character and four for each pixel of a picture)";
}

int64_t LimitBytes(int64_t Nodes) { return TNodeBudget::BytesOf(Nodes); }

}  // namespace

int64_t TNodeBudget::BytesOf(int64_t Nodes) {
  return Nodes > INT64_MAX / 2 / NodeBytes ? INT64_MAX / 2 : std::max<int64_t>(Nodes, 0) * NodeBytes;
}

EDocumentTooLarge::EDocumentTooLarge(const std::string& FileName, int64_t Limit)
    : Exception((FileName.empty() ? std::string("The document") : "\"" + FileName + "\"") +
                " is too large to open: it would pass the size limit of " + BudgetText(Limit) + SizeCounted()),
      Limit(Limit) {}

EDocumentTooLarge::EDocumentTooLarge(std::string Message, int64_t Limit, bool) : Exception(std::move(Message)), Limit(Limit) {}

EDocumentTooLarge EDocumentTooLarge::Edit(int64_t Limit) {
  return EDocumentTooLarge(
      "The change is not made: the document would pass the size limit of " + BudgetText(Limit) + SizeCounted(), Limit, true);
}

int64_t TreeBytes(const TNode& Root) {
  int64_t bytes = 0;
  // Walked with a stack of positions: trees may be deep.
  std::vector<std::pair<const TNode*, int>> open{{&Root, 0}};
  while (!open.empty()) {
    auto& [node, next] = open.back();
    if (next == node->ChildCount()) {
      open.pop_back();
      continue;
    }
    const TNode* child = node->Child(next++);
    bytes += TNodeBudget::NodeBytes + child->HeldBytes();
    if (child->HasChildNodes()) open.emplace_back(child, 0);
  }
  return bytes;
}

TNodeBudget::TNodeBudget(int64_t Limit, int64_t Hard)
    : FOuter(CurrentBudget),
      FLimit(Limit),
      FLimitBytes(LimitBytes(std::max(Limit, Hard))),
      FFinalBytes(LimitBytes(Limit)),
      FLeft(FLimitBytes) {
  CurrentBudget = this;
}

void TNodeBudget::Finish(int64_t Bytes) {
  if (FLeft < 0 || FLimitBytes - FLeft - std::max<int64_t>(Bytes, 0) > FFinalBytes) Refuse();
}

void TNodeBudget::FinishEarly(int64_t Bytes) {
  if (CurrentBudget) CurrentBudget->Finish(Bytes);
}

TNodeBudget::~TNodeBudget() { CurrentBudget = FOuter; }

void TNodeBudget::Refuse() {
  FLeft = -1;
  throw EDocumentTooLarge(std::string(), FLimit);
}

void TNodeBudget::Spend(int64_t Bytes) {
  if (Bytes <= 0) return;
  if (Bytes > FLeft) Refuse();
  FLeft -= Bytes;
}

void TNodeBudget::GiveBack(int64_t Bytes) {
  // A refused load stays refused.
  if (Bytes <= 0 || FLeft < 0) return;
  FLeft = std::min(FLimitBytes, FLeft + std::min(Bytes, FLimitBytes));
}

void TNodeBudget::Charge(int64_t Bytes) {
  for (TNodeBudget* budget = CurrentBudget; budget; budget = budget->FOuter) budget->Spend(Bytes);
}

void TNodeBudget::Refund(int64_t Bytes) {
  for (TNodeBudget* budget = CurrentBudget; budget; budget = budget->FOuter) budget->GiveBack(Bytes);
}

void TNodeBudget::Afford(int64_t Bytes) {
  for (TNodeBudget* budget = CurrentBudget; budget; budget = budget->FOuter)
    if (Bytes > budget->FLeft) budget->Refuse();
}

// Every node of a document carries these bytes.
static_assert(sizeof(void*) != 8 || sizeof(TNode) == 48, "TNode has grown");

// Every node of every importer is made here, so this is where a load's size is bounded.
TNode::TNode() {
  if (CurrentBudget) TNodeBudget::Charge(TNodeBudget::NodeBytes);
}

TNode::~TNode() {
  // A node taken apart while a load reads gives its bytes back: the load counts the tree it
  // holds, not every node it made on the way.
  if (CurrentBudget) TNodeBudget::Refund(TNodeBudget::NodeBytes);
  if (!OwnsChildren) {
    // Not through Clear: the ancestors may be gone already while a tree is taken apart.
    for (TNode* child : FChildren) child->FParent = nullptr;
    FChildren.Forget();
    return;
  }
  // Subtrees are taken apart level by level, so the depth of a tree never deepens the stack.
  if (!HasChildNodes()) return;
  std::vector<TNode*> pending(FChildren.begin(), FChildren.end());
  FChildren.Forget();
  while (!pending.empty()) {
    TNode* node = pending.back();
    pending.pop_back();
    if (node->OwnsChildren) {
      pending.insert(pending.end(), node->FChildren.begin(), node->FChildren.end());
      node->FChildren.Forget();
    }
    delete node;
  }
}

TNodeClass TNode::StaticClass() {
  static const TNodeClassInfo info{"TNode", nullptr, NodeFactoryOf<TNode>()};
  return &info;
}

TNodeClass TNode::ClassType() const { return StaticClass(); }

bool TNode::CanInsert(const TNode&) const { return true; }

void TNode::SaveToPacker(TDocDataPacker& Packer) {
  const int level = NodeLevel();
  if (level > MaxStoredLevel)
    throw EPackerError("TNode: Level " + std::to_string(level) + " is deeper than a stream can store (" +
                       std::to_string(MaxStoredLevel) + ")");
  Packer.WriteString(ClassName());
  Packer.WriteByte(static_cast<uint8_t>(level));
  Packer.WriteString(Name);
}

void TNode::LoadFromPacker(TDocDataPacker& Packer) { Name = Packer.ReadStringView(); }

void TNode::Assign(TNode& Source, bool Deep) {
  OwnsChildren = Source.OwnsChildren;
  Name = Source.Name;
  if (!Deep) return;
  // Clones first: Source may be this node or lie inside it.
  std::vector<std::unique_ptr<TNode>> clones;
  for (TNode* child : ChildPointers(Source)) {
    if (!Admits(*child)) continue;
    if (auto clone = child->CloneNode(Deep)) clones.push_back(std::move(clone));
  }
  MarkBack(0);
  FChildren.Clear(true);
  ShapeChanged();
  for (auto& clone : clones) AppendChild(std::move(clone));
}

std::unique_ptr<TNode> TNode::CloneNode(bool Deep) {
  if (!Admits(*this)) return nullptr;
  std::unique_ptr<TNode> clone = ClassType()->Create();
  clone->Assign(*this, Deep);
  return clone;
}

void TNode::GiveDefaultName(TNode* Node) const {
  if (!Node->Name.empty()) return;
  // This runs for every node a document is built of.
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, FChildren.IndexOf(Node) + 1).ptr;
  const std::string_view prefix = FParent ? Name.view() : std::string_view("nd");
  AnsiString name;  // a default name of up to 15 bytes needs no allocation here or in the node
  name.reserve(prefix.size() + 1 + static_cast<size_t>(end - digits));
  name.append(prefix).append(1, '_').append(digits, end);
  Node->Name = name;
}

void TNode::Place(TNode* Node, TNode* Ref, std::unique_ptr<TNode>* Adopt) {
  if (!Node) throw DocException(2);
  // Only a node with children can be an ancestor; skipping the walk keeps building deep trees linear.
  const bool cycle = Node == this || (Node->HasChildNodes() && Node->IsAncestorOf(this));
  if (!CanInsert(*Node) || cycle) throw DocException(4);
  if (Ref && Ref->FParent != this) throw DocException(2);
  // A node given by pointer must already be owned by a tree; a new one comes as unique_ptr.
  if (!Adopt == !Node->FParent) throw DocException(4);
  if (Node != Ref) {
    FChildren.Reserve(static_cast<size_t>(FChildren.GetCount()) + 1);
    std::unique_ptr<TNode> owned;
    if (Adopt) {
      owned = std::move(*Adopt);
    } else {
      TNode* from = Node->FParent;
      from->MarkBack(from->FChildren.IndexOf(Node));
      owned = from->FChildren.Remove(Node);
      from->ShapeChanged();
    }
    const int at = Ref ? FChildren.IndexOf(Ref) : FChildren.GetCount();
    MarkBack(at);
    FChildren.Insert(at, std::move(owned));
    Node->FParent = this;
    ShapeChanged();
  }
  GiveDefaultName(Node);
}

TNode* TNode::InsertBefore(std::unique_ptr<TNode>&& Node, TNode* Ref) {
  TNode* raw = Node.get();
  Place(raw, Ref, &Node);
  return raw;
}

TNode* TNode::InsertBefore(TNode* Node, TNode* Ref) {
  Place(Node, Ref, nullptr);
  return Node;
}

std::unique_ptr<TNode> TNode::ReplaceChild(std::unique_ptr<TNode>&& Node, TNode* Old) {
  if (Node.get() == Old) return nullptr;
  InsertBefore(std::move(Node), Old);
  return RemoveChild(Old);
}

std::unique_ptr<TNode> TNode::ReplaceChild(TNode* Node, TNode* Old) {
  if (Node == Old) return nullptr;
  InsertBefore(Node, Old);
  return RemoveChild(Old);
}

std::unique_ptr<TNode> TNode::RemoveChild(TNode* Node) {
  if (!Node || Node->FParent != this) throw DocException(2);
  MarkBack(FChildren.IndexOf(Node));
  std::unique_ptr<TNode> owned = FChildren.Remove(Node);
  ShapeChanged();
  Node->FParent = nullptr;
  return owned;
}

void TNode::DeleteChild(TNode* Node) { RemoveChild(Node).reset(); }

void TNode::DeleteChildrenIf(const std::function<bool(TNode* Child, TNode* KeptBefore)>& Drop) {
  TNodeList::TBlock* list = FChildren.FList;
  if (!list) return;
  MarkBack(0);
  // Removing one by one moves the rest of the list each time: quadratic for long lists.
  std::vector<TNode*> dropped;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < list->Count; ++i) {
    TNode* child = list->Items[i];
    if (Drop(child, kept ? list->Items[kept - 1] : nullptr)) {
      dropped.push_back(child);
      continue;
    }
    child->FIndexHint = kept;
    list->Items[kept++] = child;
  }
  list->Count = kept;
  if (dropped.empty()) return;
  ShapeChanged();
  for (TNode* child : dropped) {
    child->FParent = nullptr;
    delete child;
  }
}

TNode* TNode::MoveChildrenTo(TNode* Target) {
  if (!HasChildNodes()) return nullptr;
  if (!IsAncestorOf(Target) && AcceptsAll(*Target, *this)) {
    // The whole list in one go: moving children one by one from the front is quadratic.
    TNodeList& to = Target->FChildren;
    MarkBack(0);
    Target->MarkBack(to.GetCount());
    if (to.GetCount() == 0) {
      // Into an empty list the whole list moves as it is, in their places.
      std::swap(to.FList, FChildren.FList);
      uint32_t at = 0;
      for (TNode* child : to) {
        child->FParent = Target;
        child->FIndexHint = at++;
        Target->GiveDefaultName(child);
      }
    } else {
      to.Reserve(static_cast<size_t>(to.GetCount()) + static_cast<size_t>(FChildren.GetCount()));
      for (TNode* child : FChildren) {
        child->FParent = Target;
        to.Add(std::unique_ptr<TNode>(child));
        Target->GiveDefaultName(child);
      }
    }
    FChildren.Forget();
    ShapeChanged();
    Target->ShapeChanged();
    return to.Back();
  }
  TNode* last = nullptr;
  for (int i = 0, n = ChildCount(); i < n; ++i) last = Target->AppendChild(FirstChild());
  return last;
}

TNode* TNode::CopyChildrenTo(TNode* Target, TNode* Before) {
  TNode* last = nullptr;
  for (TNode* child : ChildPointers(*this)) {
    auto clone = child->CloneNode(true);
    if (!clone) continue;
    last = Target->HasChildNodes() && Before ? Target->InsertBefore(std::move(clone), Before)
                                             : Target->AppendChild(std::move(clone));
  }
  return last;
}

void TNode::AppendTo(TNode* Parent) { Parent->AppendChild(this); }

void TNode::InsertInto(TNode* Parent, TNode* Before) {
  if (Parent->HasChildNodes())
    Parent->InsertBefore(this, Before);
  else
    Parent->AppendChild(this);
}

void TNode::PrependTo(TNode* Parent) { Parent->InsertBefore(this, Parent->FirstChild()); }

void TNode::MoveChildrenToFront(TNode* Target) {
  for (int i = 0, n = ChildCount(); i < n; ++i) Target->InsertBefore(FirstChild(), Target->Child(i));
}

TNode* TNode::CloneTo(TNode* Target) {
  auto clone = CloneNode(true);
  return clone ? Target->AppendChild(std::move(clone)) : nullptr;
}

TNode* TNode::CloneInto(TNode* Target, TNode* Before) {
  auto clone = CloneNode(true);
  if (!clone) return nullptr;
  return Target->HasChildNodes() ? Target->InsertBefore(std::move(clone), Before)
                                 : Target->AppendChild(std::move(clone));
}

TNode* TNode::ClonePrependTo(TNode* Target) {
  auto clone = CloneNode(true);
  return clone ? Target->InsertBefore(std::move(clone), Target->FirstChild()) : nullptr;
}

void TNode::AppendChildCopies(TNode* Target) {
  for (TNode* child : ChildPointers(*this)) child->CloneTo(Target);
}

void TNode::CopyChildrenToFront(TNode* Target) {
  const std::vector<TNode*> children = ChildPointers(*this);
  for (size_t i = 0; i < children.size(); ++i) {
    auto clone = children[i]->CloneNode(true);
    if (clone) Target->InsertBefore(std::move(clone), Target->Child(static_cast<int>(i)));
  }
}

// --- navigation ---

// The sibling learns where it stands, so that walking a list of siblings finds each one
// at once, also after the list changed before them or was built without looking.
TNode* TNode::SiblingAt(int Offset) const {
  if (!FParent) return nullptr;
  const int at = FParent->FChildren.IndexOf(this) + Offset;
  TNode* sibling = FParent->FChildren.GetItem(at);
  if (sibling) sibling->FIndexHint = static_cast<uint32_t>(at);
  return sibling;
}

TNode* TNode::PreviousSibling() const { return SiblingAt(-1); }

TNode* TNode::NextSibling() const { return SiblingAt(1); }

TNode* TNode::RootNode() const {
  const TNode* n = this;
  while (n->FParent) n = n->FParent;
  return const_cast<TNode*>(n);
}

int TNode::NodeLevel() const {
  int level = 0;
  for (const TNode* n = FParent; n; n = n->FParent) ++level;
  return level;
}

bool TNode::IsAncestorOf(const TNode* Other) const {
  for (const TNode* n = Other; n; n = n->FParent)
    if (n == this) return true;
  return false;
}

TNode* TNode::FindAncestor(TNodeClass Class) const {
  for (TNode* n = FParent; n; n = n->FParent)
    if (n->InheritsFrom(Class)) return n;
  return nullptr;
}

TNode* TNode::AncestorAtLevel(int Level) const {
  if (Level < 0) return RootNode();
  const TNode* n = this;
  for (int level = NodeLevel(); level > Level; --level) n = n->FParent;
  return const_cast<TNode*>(n);
}

int TNode::IndexAtLevel(int Level) const {
  const TNode* n = AncestorAtLevel(Level);
  return n->FParent ? n->FParent->FChildren.IndexOf(n) : -1;
}

TNode* TNode::LastDescendant() const {
  TNode* n = LastChild();
  while (n && n->HasChildNodes()) n = n->LastChild();
  return n;
}

TNode* TNode::NextNode() const {
  if (HasChildNodes()) return FirstChild();
  for (const TNode* n = this;; n = n->FParent) {
    if (TNode* next = n->NextSibling()) return next;
    if (!n->FParent || !n->FParent->FParent) return nullptr;
  }
}

TNode* TNode::PreviousNode() const {
  if (TNode* prev = PreviousSibling()) return prev->HasChildNodes() ? prev->LastDescendant() : prev;
  return FParent && FParent->FParent ? FParent : nullptr;
}

TNode* TNode::NextNodeWithin(const TNode* Limit) const {
  if (HasChildNodes()) return FirstChild();
  for (const TNode* n = this; n && n != Limit; n = n->FParent)
    if (TNode* next = n->NextSibling()) return next;
  return nullptr;
}

TNode* TNode::FindNextOfClass(TNodeClass Class) const {
  for (const TNode* n = this; n; n = n->NextNode())
    if (n->InheritsFrom(Class)) return const_cast<TNode*>(n);
  return nullptr;
}

TNode* TNode::FindPreviousOfClass(TNodeClass Class) const {
  for (TNode* n = LastDescendant(); n; n = n->PreviousNode())
    if (n->InheritsFrom(Class)) return n;
  return nullptr;
}

int TNode::CountOfClass(TNodeClass Class, bool StopAtTwo) const {
  int count = 0;
  for (const TNode* n = this; n; n = n->NextNode()) {
    if (n->InheritsFrom(Class)) ++count;
    if (StopAtTwo && count >= 2) break;
  }
  return count;
}

// A kept count implies kept counts below it (SubtreeSize keeps the whole subtree), so a
// forgotten count means forgotten counts above it and forgetting stops there.
void TNode::ShapeChanged() {
  // A count mark above steps back to the changed child while that child's kept size still
  // says what the mark summed. A child whose count is forgotten lies at or past the mark.
  for (const TNode* n = this; n && n->FSubtreeSize >= 0; n = n->FParent) {
    if (const TNode* parent = n->FParent; parent && parent->CountMark())
      parent->MarkBack(parent->FChildren.IndexOf(n));
    n->FSubtreeSize = -1;
  }
}

void TNode::MarkBack(int At) const {
  TCountMark* mark = CountMark();
  if (!mark || mark->At <= At) return;
  if (At <= 0) {
    *mark = {};
    return;
  }
  for (int i = At; i < mark->At; ++i) {
    const TNode* child = FChildren.GetItem(i);
    if (!child || child->FSubtreeSize < 0) {
      *mark = {};
      return;
    }
    mark->Before -= child->FSubtreeSize;
  }
  mark->At = At;
}

int64_t TNode::CountBefore(int At) const {
  TCountMark* mark = CountMark();
  if (!mark) {
    int64_t count = 0;
    for (int i = 0; i < At; ++i) count += FChildren.GetItem(i)->SubtreeSize();
    return count;
  }
  // From the mark, or from the first child when that is nearer.
  if (At < std::abs(mark->At - At)) *mark = {};
  for (; mark->At < At; ++mark->At) mark->Before += FChildren.GetItem(mark->At)->SubtreeSize();
  for (; mark->At > At; --mark->At) mark->Before -= FChildren.GetItem(mark->At - 1)->SubtreeSize();
  return mark->Before;
}

int TNode::SubtreeSize() const {
  if (FSubtreeSize >= 0) return FSubtreeSize;
  // Parents before children, skipping subtrees whose count is kept; then counted from
  // the last, so that every child is counted before its parent.
  std::vector<const TNode*> order{this};
  for (size_t i = 0; i < order.size(); ++i)
    for (const TNode* child : order[i]->FChildren)
      if (child->FSubtreeSize < 0) order.push_back(child);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    int64_t count = 1;
    for (const TNode* child : (*it)->FChildren) count += child->FSubtreeSize;
    (*it)->FSubtreeSize = static_cast<int32_t>(std::min<int64_t>(count, MaxSubtreeSize));
  }
  return FSubtreeSize;
}

// The nodes before this one in document order (the root not counted), plus one: the
// preceding siblings of each ancestor count with their kept subtree sizes, so typing at
// many places through a long document does not walk the tree for every record.
int TNode::NodeIndex() const {
  if (!FParent) return 0;
  int64_t index = 1;
  for (const TNode* n = this; n->FParent; n = n->FParent) {
    index += n->FParent->CountBefore(n->FParent->FChildren.IndexOf(n));
    if (n->FParent->FParent) ++index;
  }
  return static_cast<int>(std::min<int64_t>(index, INT32_MAX));
}

int TNode::ClassIndex(TNodeClass Class) const {
  if (!FParent) return 0;
  int index = 0;
  for (const TNode* n = this; n; n = n->PreviousNode())
    if (n->InheritsFrom(Class)) ++index;
  return index;
}

TNode* TNode::NodeAtIndex(int Index) const {
  const TNode* n = this;
  for (int i = 0; i < Index && n; ++i) n = n->NextNode();
  return const_cast<TNode*>(n);
}

TNode* TNode::NthNodeOfClass(int N, TNodeClass Class) const {
  const TNode* n = this;
  for (int found = 0; n && found < N;) {
    n = n->NextNode();
    if (n && n->InheritsFrom(Class)) ++found;
  }
  return const_cast<TNode*>(n);
}

// --- TDocument ---

ZIRK_DEFINE_NODE_CLASS(TDocument, TNode)

TDocument::TDocument() : FPacker(std::make_unique<TDocDataPacker>(this)) { Name = "Main"; }

TDocument::~TDocument() = default;

void TDocument::ClearNodes() {
  // The list changes hands whole and is freed here, not child by child out of the list.
  TDroppedNodes gone;
  ClearNodes(gone);
}

void TDocument::ClearNodes(TDroppedNodes& Later) {
  Later.Take(*this);
  ForgetRange();
}

void TDocument::ForgetRange() {
  RangeState = 0;
  RangeStart = nullptr;
  RangeEnd = nullptr;
}

// --- TDroppedNodes ---

void TDroppedNodes::Take(TNode& Parent) {
  FreeAll();
  if (!Parent.HasChildNodes()) return;
  // The whole list changes hands; the children keep their parent link until they go.
  Parent.MarkBack(0);
  std::swap(FTaken.FChildren.FList, Parent.FChildren.FList);
  Parent.ShapeChanged();
  FOpen.push_back(&FTaken);
}

bool TDroppedNodes::FreeSome(size_t Count) {
  // Children before their parent, from the last: the destructor's own order, resumable.
  size_t freed = 0;
  while (!FOpen.empty()) {
    TNode* node = FOpen.back();
    TNodeList::TBlock* list = node->FChildren.FList;
    if (list && list->Count > 0) {
      TNode* child = list->Items[list->Count - 1];
      const bool opens = child->OwnsChildren && child->HasChildNodes();
      if (!opens && freed >= Count) return true;
      --list->Count;
      child->FParent = nullptr;
      if (opens) {
        FOpen.push_back(child);
      } else {
        delete child;
        ++freed;
      }
      continue;
    }
    if (node == &FTaken) {
      FOpen.pop_back();
      FTaken.FitChildren();  // the list's block goes too
      continue;
    }
    if (freed >= Count) return true;
    FOpen.pop_back();
    delete node;
    ++freed;
  }
  return false;
}

bool TDocument::IncludeNode(const TNode* Node) {
  switch (RangeState) {
    case 0:
      return true;
    case 1:
      if (Node != RangeStart) return Node->IsAncestorOf(RangeStart) && Node->Parent();
      RangeState = 2;
      [[fallthrough]];
    case 2:
      if (Node == RangeEnd) RangeState = 3;
      return true;
    case 3:
      if (Node == RangeEnd) return true;
      RangeState = 4;
      return false;
    default:
      return false;
  }
}

void TDocument::CopyRange(TNode* Target) {
  if (!RangeStart || !RangeEnd) return;
  for (const TNode* end : {RangeStart, RangeEnd})
    if (end == this || !IsAncestorOf(end)) throw DocException(2);
  // The filter must be off again however the copy ends.
  const auto reset = ScopeExit([this] { RangeState = 0; });
  RangeState = 1;
  const int first = RangeStart->IndexAtLevel(1);
  const int last = RangeEnd->IndexAtLevel(1);
  for (int i = first; i <= last; ++i) {
    TNode* child = Child(i);
    if (!child || !IncludeNode(child)) continue;
    if (auto clone = child->CloneNode(true)) Target->AppendChild(std::move(clone));
  }
}

void TDocument::SaveDocument() { SaveDocument(nullptr, 0); }

void TDocument::SaveDocument(const std::function<void(TMemoryStream&)>& Drain, size_t Piece) {
  TDocDataPacker& packer = Packer();
  TMemoryStream& stream = packer.Stream();
  // Emptied but not freed: the next save writes into memory that is already there (taking
  // fresh pages from the system costs more than writing the stream).
  stream.SetSize(0);
  const auto drain = [&] {
    Drain(stream);
    stream.SetSize(0);
  };
  packer.WriteString(ZirkSignature);
  packer.WriteInteger(ZirkFileVersion);
  for (TNode* n = this; n; n = n->NextNode()) {
    n->SaveToPacker(packer);
    if (Drain && static_cast<size_t>(stream.Size()) >= Piece) drain();
  }
  if (Drain) drain();
}

void TDocument::LoadDocument() {
  ClearNodes();
  TDocDataPacker& packer = Packer();
  TStream& stream = packer.Stream();
  stream.SetPosition(0);
  packer.ReadString();  // the signature is not checked
  FileVersion = packer.ReadInteger();

  std::vector<TNode*> parents;  // parents[k] holds the nodes of level k + 1
  int last = -1;
  while (stream.Position() < stream.Size()) {
    const AnsiString className = packer.ReadString();
    const int level = packer.ReadByte();
    if (last < 0 ? level != 0 : level < 1 || level > last + 1)
      throw EPackerError("TDocument: Node level " + std::to_string(level) + " cannot follow level " +
                         std::to_string(last));
    if (level == 0) {
      // The document reads its own record, whatever class the record names.
      LoadFromPacker(packer);
      parents.assign(1, this);
      last = 0;
      continue;
    }
    TNodeClass cls = FindNodeClass(className);
    if (!cls) throw EPackerError("TDocument: Unknown node class \"" + className + "\"");
    if (!cls->Factory) throw EPackerError("TDocument: Node class \"" + className + "\" has no instances");
    parents.resize(static_cast<size_t>(level));
    TNode* node = parents.back()->AppendChild(cls->Create());
    node->LoadFromPacker(packer);
    parents.push_back(node);
    last = level;
  }
}

}  // namespace zirk

// The document tree: nodes that own ordered child lists, the root document with its range
// copy and packer, and the registry that recreates nodes from stored class names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/base/zirkscope.h"
#include "model/store/uDataPacker.h"
#include "platform/zirktypes.h"

namespace zirk {

class TNode;
class TDocument;
class TSheetInfo;
class TDroppedNodes;

// Tree errors: 1 wrong document, 2 node not where it is referenced, 3 unsupported,
// 4 node inserted where it does not belong.
class DocException : public Exception {
 public:
  explicit DocException(int32_t Code);
  static AnsiString MessageFor(int32_t Code);
  const int32_t Code;
};

// A load that would take more memory than its budget allows.
class EDocumentTooLarge : public Exception {
 public:
  // FileName empty: the message speaks of "The document". Limit in nodes, as MaxLoadNodes.
  EDocumentTooLarge(const std::string& FileName, int64_t Limit);
  // An edit that would take the document past Limit.
  static EDocumentTooLarge Edit(int64_t Limit);
  const int64_t Limit;

 private:
  EDocumentTooLarge(std::string Message, int64_t Limit, bool);
};

// While one lives, what a load builds on this thread is counted against Limit nodes of
// NodeBytes each: every node made, and the text runs hold (live: a text that shrinks or
// goes gives its bytes back). What passes Limit raises EDocumentTooLarge. A load sets
// one around the importer, so that a small file that unfolds into millions of nodes or
// characters is refused before it takes the memory; the same tree costs the same from
// every format. Budgets nest, and what is built counts toward each of them.
class TNodeBudget {
 public:
  // Hard: what the load may hold on the way, in nodes as Limit (less than Limit: Limit).
  explicit TNodeBudget(int64_t Limit, int64_t Hard = 0);
  ~TNodeBudget();
  TNodeBudget(const TNodeBudget&) = delete;
  TNodeBudget& operator=(const TNodeBudget&) = delete;

  // What one node costs with its share of lists and names.
  static constexpr int64_t NodeBytes = 150;
  // Limit nodes in bytes, saturated.
  static int64_t BytesOf(int64_t Nodes);
  // Counts Bytes toward every budget of this thread (none: nothing happens); raises
  // EDocumentTooLarge once one is spent.
  static void Charge(int64_t Bytes);
  // Gives back Bytes charged before.
  static void Refund(int64_t Bytes);
  // Raises as Charge would, without counting: a reader asks before it makes a temporary
  // of what it is about to charge.
  static void Afford(int64_t Bytes);

  // What a reader holds besides the tree while it reads (a file's parsed parts) counts
  // toward this budget alone.
  void Spend(int64_t Bytes);
  void GiveBack(int64_t Bytes);
  int64_t Left() const { return std::max<int64_t>(FLeft, 0); }
  // At the end of a load: raises EDocumentTooLarge when what it holds, less Bytes that a
  // tidy-up would drop, passes Limit.
  void Finish(int64_t Bytes);
  // Finish on this thread's innermost budget (none: nothing happens) while a reader still
  // reads: what it holds already, less at most Bytes that the tidy-up gives back, is past
  // Limit for good.
  static void FinishEarly(int64_t Bytes);
  // Whether what it holds is within Limit already.
  bool WithinLimit() const { return FLeft >= 0 && FLimitBytes - FLeft <= FFinalBytes; }

 private:
  friend class TNode;
  [[noreturn]] void Refuse();
  TNodeBudget* FOuter;
  int64_t FLimit;      // in nodes
  int64_t FLimitBytes;  // of the hard limit
  int64_t FFinalBytes;  // of Limit
  int64_t FLeft;       // bytes under the hard limit; below 0 once refused
};

// What Root's descendants take by a load's budget (TNodeBudget): what the same tree costs
// when it is read back.
int64_t TreeBytes(const TNode& Root);

// Class reference of a node class: its stored name, its base and how to make one.
struct TNodeClassInfo {
  const char* Name;
  const TNodeClassInfo* Parent;         // nullptr for TNode
  std::unique_ptr<TNode> (*Factory)();  // nullptr for a class that has no instances

  // True when this class is Other or derives from it.
  bool InheritsFrom(const TNodeClassInfo* Other) const;
  // The virtual constructor; DocException 3 for a class that has no instances.
  std::unique_ptr<TNode> Create() const;
};
using TNodeClass = const TNodeClassInfo*;

// Registers Class and each of its ancestors by name. A second class under a name already
// taken raises Exception. TNode and TDocument are registered from the start; every other
// module registers its classes from an explicit call before a stream is loaded.
void RegisterNodeClass(TNodeClass Class);
// The registered class of that name (ASCII case does not matter); nullptr when none.
TNodeClass FindNodeClass(const AnsiString& Name);

template <class T>
std::unique_ptr<TNode> MakeNodeOf() {
  return std::make_unique<T>();
}

template <class T>
constexpr std::unique_ptr<TNode> (*NodeFactoryOf())() {
  if constexpr (std::is_abstract_v<T> || !std::is_default_constructible_v<T>)
    return nullptr;
  else
    return &MakeNodeOf<T>;
}

// In the body of every node class below TNode (leaves the access at public):
//   class TParagraph : public TContainer { ZIRK_NODE_CLASS() ... };
#define ZIRK_NODE_CLASS()                   \
 public:                                    \
  static ::zirk::TNodeClass StaticClass();  \
  ::zirk::TNodeClass ClassType() const override { return StaticClass(); }

// The alignment node storage gives (see TNode::operator new).
inline constexpr size_t NodeAlignment = 8;

// Memory for a block a node owns, from the slabs nodes come from when it is small: no
// general-purpose allocation and no header per block. Free it with the same Bytes.
void* AllocateNodeStorage(size_t Bytes);
void FreeNodeStorage(void* Block, size_t Bytes);

// In the class's .cpp, in the class's own namespace, with unqualified names.
#define ZIRK_DEFINE_NODE_CLASS(Class, Base)                                                           \
  static_assert(std::is_base_of_v<Base, Class>, #Class " must derive from " #Base);                   \
  static_assert(alignof(Class) <= ::zirk::NodeAlignment, #Class " needs more alignment than nodes get"); \
  static_assert(std::is_same_v<decltype(&Class::ClassType), ::zirk::TNodeClass (Class::*)() const>, \
                #Class " lacks ZIRK_NODE_CLASS()");                                                   \
  ::zirk::TNodeClass Class::StaticClass() {                                                           \
    static const ::zirk::TNodeClassInfo info{#Class, Base::StaticClass(), ::zirk::NodeFactoryOf<Class>()}; \
    return &info;                                                                                     \
  }

// The one downcast of nodes: Node as a T when it is one, else null (by the registered class
// chain, cheaper than dynamic_cast).
template <class T, class N>
auto NodeAs(N* Node) -> std::conditional_t<std::is_const_v<N>, const T*, T*> {
  return Node && Node->InheritsFrom(T::StaticClass()) ? static_cast<std::conditional_t<std::is_const_v<N>, const T*, T*>>(Node)
                                                      : nullptr;
}

// The packer of a document; Document is the document that owns it.
class TDocDataPacker : public TMemoryDataPacker {
 public:
  explicit TDocDataPacker(TDocument* Document = nullptr) : Document(Document) {}
  // The version of the stream being loaded: the document's FileVersion, the current
  // version without a document.
  int32_t FileVersion() const;
  // FindPageFormat(Document), cast out once for the document: every stored length of a
  // load is converted through it.
  TSheetInfo* PageFormat();

  TDocument* Document;

 private:
  const TDocument* FFormatOf = nullptr;  // the document FFormat was found for
  TSheetInfo* FFormat = nullptr;
};

// The child list of one node; it owns the children. Changing it is left to TNode, which
// keeps every child's parent link and kept counts in step. It takes one pointer in the
// node: leaves, most of a document's nodes, hold no list memory at all.
class TNodeList {
 public:
  TNodeList() = default;
  TNodeList(const TNodeList&) = delete;
  TNodeList& operator=(const TNodeList&) = delete;
  ~TNodeList();

  // The node whose children these are.
  TNode* Owner() const;
  int GetCount() const { return FList ? static_cast<int>(FList->Count) : 0; }
  // nullptr when Index is negative or not below the count.
  TNode* GetItem(int Index) const;
  // -1 when Node is not in the list.
  int IndexOf(const TNode* Node) const;
  // The bytes the list's block takes (0: none), for memory figures.
  size_t BlockSize() const { return FList ? BlockBytes(FList->Capacity) : 0; }

 private:
  friend class TNode;
  friend class TDroppedNodes;
  // The children and the room for more, in one block.
  struct TBlock {
    uint32_t Count;
    uint32_t Capacity;
    TNode* Items[1];
  };
  static size_t BlockBytes(size_t Capacity) { return offsetof(TBlock, Items) + Capacity * sizeof(TNode*); }
  TNode* const* begin() const { return FList ? FList->Items : nullptr; }
  TNode* const* end() const { return FList ? FList->Items + FList->Count : nullptr; }
  TNode* Back() const { return FList->Items[FList->Count - 1]; }
  void Insert(int Index, std::unique_ptr<TNode> Node);
  void Add(std::unique_ptr<TNode> Node);
  std::unique_ptr<TNode> Delete(int Index);
  std::unique_ptr<TNode> Remove(const TNode* Node);
  // With FreeItems the children are destroyed; without, they are let go unowned.
  void Clear(bool FreeItems);
  void Reserve(size_t Count) {
    if (Count > (FList ? FList->Capacity : 0)) Grow(Count);
  }
  void Grow(size_t Count);
  // Gives back the room beyond the count.
  void Fit();
  // Empties the list without touching the children.
  void Forget() {
    if (FList) FList->Count = 0;
  }

  TBlock* FList = nullptr;
};

// A node's name in 16 bytes: names up to 15 bytes, default names among them, are held
// inside; longer ones on the heap.
class TNodeName {
 public:
  TNodeName() = default;
  TNodeName(std::string_view Text) { Set(Text); }
  TNodeName(const TNodeName& Other) { Set(Other); }
  TNodeName& operator=(const TNodeName& Other) {
    if (this != &Other) Set(Other);
    return *this;
  }
  TNodeName& operator=(std::string_view Text) {
    Set(Text);
    return *this;
  }
  TNodeName& operator=(const char* Text) { return *this = std::string_view(Text); }
  TNodeName& operator=(const AnsiString& Text) { return *this = std::string_view(Text); }
  ~TNodeName() { Free(); }

  size_t size() const { return OnHeap() ? FHeap.Size : FInside[Tag]; }
  bool empty() const { return size() == 0; }
  const char* data() const { return OnHeap() ? FHeap.Chars : FInside; }
  std::string_view view() const { return {data(), size()}; }
  operator std::string_view() const { return view(); }
  AnsiString str() const { return AnsiString(view()); }
  void clear() { Set({}); }
  friend bool operator==(const TNodeName& A, std::string_view B) { return A.view() == B; }
  friend std::ostream& operator<<(std::ostream& Out, const TNodeName& Name);

 private:
  static constexpr size_t Tag = 15;        // the byte that holds the length inside
  static constexpr char HeapTag = '\x7f';  // ... or marks a name on the heap
  bool OnHeap() const { return FInside[Tag] == HeapTag; }
  void Set(std::string_view Text);
  void Free();

  struct THeap {
    char* Chars;
    uint32_t Size;
  };
  union {
    char FInside[16] = {};
    THeap FHeap;
  };
};

class TNode {
 public:
  TNode();
  virtual ~TNode();
  TNode(const TNode&) = delete;
  TNode& operator=(const TNode&) = delete;

  // Nodes come from slabs of their own: a long document's nodes sit together in few
  // pages, and making one costs no general-purpose allocation.
  static void* operator new(size_t Size);
  static void operator delete(void* Node, size_t Size);

  static TNodeClass StaticClass();
  virtual TNodeClass ClassType() const;
  const char* ClassName() const { return ClassType()->Name; }
  // True when the node is of Class or a descendant class.
  bool InheritsFrom(TNodeClass Class) const { return ClassType()->InheritsFrom(Class); }

  virtual TNode* GetParentNode() const { return FParent; }
  TNode* Parent() const { return FParent; }
  const TNodeList& Children() const { return FChildren; }
  int ChildCount() const { return FChildren.GetCount(); }
  TNode* Child(int Index) const { return FChildren.GetItem(Index); }

  // What the node holds besides itself (text, lists, a picture), in the bytes a load's
  // budget charges for it.
  virtual int64_t HeldBytes() const { return 0; }

  // Whether Node may become a child.
  virtual bool CanInsert(const TNode& Node) const;
  // The record: class name, level, name; descendants append their fields.
  virtual void SaveToPacker(TDocDataPacker& Packer);
  // Reads the name (the loader has read the class name and the level).
  virtual void LoadFromPacker(TDocDataPacker& Packer);
  // Copies OwnsChildren and Name; with Deep, replaces the children by clones of Source's
  // children that the range filter of Source's root admits.
  virtual void Assign(TNode& Source, bool Deep);
  // A new node of this class assigned from this one; nullptr when the range filter of the
  // node's root refuses the node.
  virtual std::unique_ptr<TNode> CloneNode(bool Deep);

  // --- insertion, removal, moving ---
  // Node goes before the child Ref (at the end when Ref is nullptr) and gets a default name
  // when it has none. A new node is handed over as unique_ptr, which is emptied only when
  // the insertion succeeds; a node that is already in a tree is moved by pointer.
  // DocException 4 when CanInsert refuses, Node is this node or one of its ancestors, or a
  // node passed by pointer has no parent; DocException 2 when Ref is not a child.
  TNode* InsertBefore(std::unique_ptr<TNode>&& Node, TNode* Ref);
  TNode* InsertBefore(TNode* Node, TNode* Ref);
  template <class T>
  T* InsertBefore(std::unique_ptr<T>&& Node, TNode* Ref) {
    T* raw = Node.get();
    std::unique_ptr<TNode> owned(Node.release());
    // A node that cannot be inserted goes back to the caller.
    auto giveBack = ScopeExit([&] { Node.reset(static_cast<T*>(owned.release())); });
    InsertBefore(std::move(owned), Ref);
    giveBack.Release();
    return raw;
  }
  TNode* AppendChild(std::unique_ptr<TNode>&& Node) { return InsertBefore(std::move(Node), nullptr); }
  TNode* AppendChild(TNode* Node) { return InsertBefore(Node, nullptr); }
  template <class T>
  T* AppendChild(std::unique_ptr<T>&& Node) {
    return InsertBefore(std::move(Node), nullptr);
  }
  // Node takes Old's place; Old is handed back. Nothing happens (nullptr) when Node is Old.
  std::unique_ptr<TNode> ReplaceChild(std::unique_ptr<TNode>&& Node, TNode* Old);
  std::unique_ptr<TNode> ReplaceChild(TNode* Node, TNode* Old);
  // Takes the child out and hands it to the caller; DocException 2 when it is not a child.
  std::unique_ptr<TNode> RemoveChild(TNode* Node);
  void DeleteChild(TNode* Node);
  // Deletes in one pass the children Drop chooses, keeping the others in order. Drop sees
  // each child with the last child kept before it (nullptr: none yet), and must not walk
  // or change the tree: the list is being compacted while it runs.
  void DeleteChildrenIf(const std::function<bool(TNode* Child, TNode* KeptBefore)>& Drop);
  // Gives back the child list's room for more children: a loader calls it on each node
  // it has read whole, so that a long document keeps no spare room.
  void FitChildren() { FChildren.Fit(); }
  // Moves every child to the end of Target; returns the last one moved (nullptr: none).
  TNode* MoveChildrenTo(TNode* Target);
  // Deep clones of the children into Target before Before (appended when Target has no
  // children or Before is nullptr); returns the last clone.
  TNode* CopyChildrenTo(TNode* Target, TNode* Before);
  // This node (which must be in a tree) placed under Parent.
  void AppendTo(TNode* Parent);
  void InsertInto(TNode* Parent, TNode* Before);
  void PrependTo(TNode* Parent);
  // The children, in order, moved to the front of Target.
  void MoveChildrenToFront(TNode* Target);
  // Deep clones of this node placed under Target; they return the clone.
  TNode* CloneTo(TNode* Target);
  TNode* CloneInto(TNode* Target, TNode* Before);
  TNode* ClonePrependTo(TNode* Target);
  void AppendChildCopies(TNode* Target);
  void CopyChildrenToFront(TNode* Target);

  // --- navigation; walks in document order (pre-order) never leave the node's tree ---
  TNode* FirstChild() const { return FChildren.GetItem(0); }
  TNode* LastChild() const { return FChildren.GetItem(FChildren.GetCount() - 1); }
  TNode* PreviousSibling() const;
  TNode* NextSibling() const;
  bool HasChildNodes() const { return FChildren.GetCount() != 0; }
  TNode* RootNode() const;
  int NodeLevel() const;
  // True when this node is Other or one of its ancestors.
  bool IsAncestorOf(const TNode* Other) const;
  // The nearest ancestor (this node excluded) of Class or a descendant class.
  bool HasAncestor(TNodeClass Class) const { return FindAncestor(Class) != nullptr; }
  TNode* FindAncestor(TNodeClass Class) const;
  // This node when Level is not below its own level, the root when Level is negative.
  TNode* AncestorAtLevel(int Level) const;
  // Position of AncestorAtLevel(Level) among its siblings; -1 when it has no parent.
  int IndexAtLevel(int Level) const;
  TNode* LastDescendant() const;
  TNode* NextNode() const;
  TNode* PreviousNode() const;
  // NextNode confined to Limit's subtree (Limit is this node or an ancestor).
  TNode* NextNodeWithin(const TNode* Limit) const;
  // At or after this node.
  TNode* FindNextOfClass(TNodeClass Class) const;
  // From LastDescendant backwards; nullptr when this node has no children.
  TNode* FindPreviousOfClass(TNodeClass Class) const;
  // From this node (included) to the end of the tree; with StopAtTwo at most 2.
  int CountOfClass(TNodeClass Class, bool StopAtTwo) const;
  // 1 for the root's first child, 0 for a root.
  int NodeIndex() const;
  int ClassIndex(TNodeClass Class) const;
  // Index steps of NextNode from this node; nullptr when the walk ends first.
  TNode* NodeAtIndex(int Index) const;
  // The N-th node of Class after this node (N from 1).
  TNode* NthNodeOfClass(int N, TNodeClass Class) const;

  TNodeName Name;

 protected:
  // Where NodeIndex last summed the subtrees of a long list of children: those of the
  // children before At. Found from there, the next sum costs the distance between the two
  // children, not the length of the list. Only a document keeps one.
  struct TCountMark {
    int32_t At = 0;
    int64_t Before = 0;
  };
  virtual TCountMark* CountMark() const { return nullptr; }
  // One bit of the node's that a node class may use for itself.
  bool NodeFlag() const { return FFlag != 0; }
  void SetNodeFlag(bool On) { FFlag = On ? 1 : 0; }

 private:
  void Place(TNode* Node, TNode* Ref, std::unique_ptr<TNode>* Adopt);
  // The sibling Offset places away (nullptr when there is none), which learns its place.
  TNode* SiblingAt(int Offset) const;
  void GiveDefaultName(TNode* Node) const;
  // This node and its descendants; counted once and kept until the subtree changes.
  int SubtreeSize() const;
  // Forgets the kept subtree sizes of this node and its ancestors. A change to this node's
  // own list of children steps its count mark back first (MarkBack).
  void ShapeChanged();
  // The descendants of the children before child At.
  int64_t CountBefore(int At) const;
  // Child At and the ones after it change: a mark past At steps back to it, while their
  // kept sizes still say what it summed.
  void MarkBack(int At) const;

  friend class TNodeList;
  friend class TDroppedNodes;
  TNode* FParent = nullptr;
  TNodeList FChildren;
  // Where IndexOf last found the node in its parent's list (a list holds fewer than 2^31).
  mutable uint32_t FIndexHint : 31 = 0;
  uint32_t FFlag : 1 = 0;
  // -1: not counted since the subtree last changed; at most MaxSubtreeSize.
  mutable int32_t FSubtreeSize : 31 = -1;

 public:
  // Declared last, beside the count above in its 32 bits, and the hint kept to 32 bits,
  // so that a node is 48 bytes: a long document is made of hundreds of thousands of them.
  bool OwnsChildren : 1 = true;

 private:
  static constexpr int32_t MaxSubtreeSize = (int32_t{1} << 30) - 1;
};

// Version and signature of the stream SaveDocument writes.
constexpr int32_t ZirkFileVersion = 7;
constexpr const char* ZirkSignature = "ZIRK";
// The level is stored in one byte.
constexpr int MaxStoredLevel = 255;

class TDocument : public TNode {
  ZIRK_NODE_CLASS()
 public:
  TDocument();
  ~TDocument() override;

  // Destroys every child (whatever OwnsChildren says) and forgets the range.
  void ClearNodes();
  // ClearNodes with the children handed over to Later, which frees them.
  void ClearNodes(TDroppedNodes& Later);
  // Appends to Target deep clones of the part of this document from RangeStart to
  // RangeEnd (both below this document; nothing when either is nullptr).
  // DocException 2 when an end lies outside the document.
  void CopyRange(TNode* Target);
  // The range filter that cloning consults.
  bool IncludeNode(const TNode* Node);

  // The tree into the packer's stream (emptied first), in document order.
  virtual void SaveDocument();
  // SaveDocument a piece at a time: Drain is handed the packer's stream whenever it holds
  // Piece bytes or more, and at the end, and empties it; a long document's stream is
  // never held whole.
  void SaveDocument(const std::function<void(TMemoryStream&)>& Drain, size_t Piece);
  // Rebuilds the tree from the packer's uncompressed stream. A malformed stream raises
  // EPackerError (the nodes read so far are kept).
  virtual void LoadDocument();

  TDocDataPacker& Packer() { return *FPacker; }

  TNode* RangeStart = nullptr;
  TNode* RangeEnd = nullptr;
  int32_t RangeState = 0;
  int32_t FileVersion = 0;

 private:
  void ForgetRange();
  TCountMark* CountMark() const override { return &FCountMark; }
  std::unique_ptr<TDocDataPacker> FPacker;
  // A document's children are its blocks: hundreds of thousands in a long text.
  mutable TCountMark FCountMark;
};

// Children taken out of a tree whole and freed later, a piece at a time: dropping a long
// document then costs nothing where it is dropped. Nothing may point at the nodes taken;
// they are freed on this thread (their fonts are this thread's).
class TDroppedNodes {
 public:
  TDroppedNodes() = default;
  ~TDroppedNodes() { FreeAll(); }
  TDroppedNodes(const TDroppedNodes&) = delete;
  TDroppedNodes& operator=(const TDroppedNodes&) = delete;

  // Takes every child of Parent without a step into them. What an earlier call left is
  // freed first, so that at most one tree waits.
  void Take(TNode& Parent);
  // Frees up to Count nodes; true while some are left.
  bool FreeSome(size_t Count);
  void FreeAll() { FreeSome(SIZE_MAX); }
  bool Empty() const { return FOpen.empty(); }

 private:
  TNode FTaken;                // holds the children taken
  std::vector<TNode*> FOpen;  // nodes whose children are being freed, FTaken first
};

}  // namespace zirk

/*
 * Tests the node tree: default names given on insertion, moving, copying and removing children,
 * refused operations and their DocException codes, document-order walks and indexes, the class
 * registry, saving and loading the packer stream, and storage of names, child lists and dropped
 * trees. Small test classes stand for paragraphs, headings and runs, and Sample builds the same
 * three-paragraph tree that kWhole spells out. Table-driven tests build a new Sample for each
 * case, so every case starts from that tree. The DocTree fixture shares one Sample across a test
 * body.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "errorof.h"
#include "model/tree/zirkdoctree.h"

using namespace zirk;

namespace {

// A node class with no fields of its own, used as a paragraph that takes children.
class TTestPara : public TNode {
  ZIRK_NODE_CLASS()
};

// Derives from TTestPara so that inheritance and ancestor queries have a class two levels below
// TNode.
class TTestHeading : public TTestPara {
  ZIRK_NODE_CLASS()
};

// A leaf with a field of its own, like a text run.
class TTestRun : public TNode {
  // CanInsert refuses every child, so any insertion under a run is refused with code 4, as
  // RefusedInsertionsRaiseFourAndChangeNothing shows.
  ZIRK_NODE_CLASS()
  bool CanInsert(const TNode&) const override { return false; }
  // Text is copied only when the source is itself a run; from any other node only the base fields
  // are taken.
  void Assign(TNode& Source, bool Deep) override {
    TNode::Assign(Source, Deep);
    if (auto* run = dynamic_cast<TTestRun*>(&Source)) Text = run->Text;
  }
  void SaveToPacker(TDocDataPacker& Packer) override {
    // Text is written after the base entries, and LoadFromPacker must read in the same order. A
    // saved run record is its class, level and name entries followed by the text entry.
    TNode::SaveToPacker(Packer);
    Packer.WriteString(Text);
  }
  void LoadFromPacker(TDocDataPacker& Packer) override {
    TNode::LoadFromPacker(Packer);
    Text = Packer.ReadString();
  }
  AnsiString Text;
};

// The pure virtual leaves the class without instances, so its registry entry has no factory and
// Create raises code 3.
class TTestAbstract : public TNode {
  ZIRK_NODE_CLASS()
  virtual void Pure() = 0;
};

// Each class is tied to its parent class here; InheritsFrom, FindAncestor and the registry's
// ancestor lookup follow these links.
ZIRK_DEFINE_NODE_CLASS(TTestPara, TNode)
ZIRK_DEFINE_NODE_CLASS(TTestHeading, TTestPara)
ZIRK_DEFINE_NODE_CLASS(TTestRun, TNode)
ZIRK_DEFINE_NODE_CLASS(TTestAbstract, TNode)

template <class T = TTestPara>
T* Add(TNode* parent, const AnsiString& name = {}) {
  // An empty name is replaced on insertion by a default one derived from the parent's name and the
  // node's position.
  auto node = std::make_unique<T>();
  node->Name = name;
  return parent->AppendChild(std::move(node));
}

TTestRun* AddRun(TNode* parent, const AnsiString& text) {
  auto* run = Add<TTestRun>(parent);
  run->Text = text;
  return run;
}

// Names of the children, with their own children in brackets.
std::string Dump(const TNode* node) {
  std::string out;
  for (int i = 0; i < node->ChildCount(); ++i) {
    const TNode* c = node->Child(i);
    if (i) out += ' ';
    out += c->Name;
    if (c->HasChildNodes()) out += "[" + Dump(c) + "]";
  }
  return out;
}

std::string Names(const std::vector<TNode*>& nodes) {
  std::string out;
  // A null entry shows as nil, so lists of optional results can be compared as text.
  for (const TNode* n : nodes) out += (out.empty() ? "" : " ") + (n ? n->Name.str() : std::string("nil"));
  return out;
}

// Returns 0 when f raises nothing. Exceptions other than DocException pass through to the test.
int CodeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const DocException& e) {
    return e.Code;
  }
  return 0;
}

// Every Sample calls this, so registering a class that is already registered must be accepted.
// Registering the heading also registers TTestPara as its ancestor.
void RegisterTestClasses() {
  RegisterNodeClass(TTestHeading::StaticClass());
  RegisterNodeClass(TTestRun::StaticClass());
}

// Document Main with P1 (runs A1 A2 A3), P2 (B1) and P3 (C1 C2), all with default names.
struct Sample {
  // Default names are the parent's name, an underscore and the 1-based position, with the root's
  // children starting from nd. So P3's second run is nd_3_2.
  Sample() {
    RegisterTestClasses();
    P1 = Add(&doc);
    P2 = Add(&doc);
    P3 = Add(&doc);
    A1 = AddRun(P1, "a1");
    A2 = AddRun(P1, "a2");
    A3 = AddRun(P1, "a3");
    B1 = AddRun(P2, "b1");
    C1 = AddRun(P3, "c1");
    C2 = AddRun(P3, "c2");
  }
  TDocument doc;
  TNode *P1, *P2, *P3, *A1, *A2, *A3, *B1, *C1, *C2;
};

// What Dump gives for an untouched Sample.
const std::string kWhole = "nd_1[nd_1_1 nd_1_2 nd_1_3] nd_2[nd_2_1] nd_3[nd_3_1 nd_3_2]";

// Inherits Sample, so test bodies use doc, P1 and the rest directly.
class DocTree : public testing::Test, protected Sample {};

TNodeClass RunClass() { return TTestRun::StaticClass(); }
TNodeClass ParaClass() { return TTestPara::StaticClass(); }

}  // namespace

TEST(DocExceptionTest, TakesItsMessageFromTheCode) {
  const std::pair<int, const char*> cases[] = {
      {1, "Node is used in a different document than the one that created it"},
      {2, "An attempt is made to reference a node in a context where it does not exist"},
      {3, "Implementation does not support the requested type of object or operation"},
      {4, "Node is inserted somewhere it doesn't belong"},
  };
  for (const auto& [code, message] : cases) {
    // Codes 1 to 4 each map to a fixed message that what() returns.
    const DocException e(code);
    EXPECT_EQ(e.Code, code);
    EXPECT_STREQ(e.what(), message);
  }
}

TEST_F(DocTree, GivesDefaultNamesOnInsertion) {
  EXPECT_EQ(Dump(&doc), kWhole);
  EXPECT_EQ(doc.Name, "Main");
  // Not renumbered: a nameless node put first is nd_1 as well.
  EXPECT_EQ(doc.InsertBefore(std::make_unique<TTestPara>(), P1)->Name, "nd_1");
  EXPECT_EQ(Add(&doc, "kept")->Name, "kept");
  // P3 already has two children, so the new one is named from position 3.
  EXPECT_EQ(Add(P3)->Name, "nd_3_3");
  // A detached node is a root of its own: its children are nd_n again.
  auto loose = doc.RemoveChild(P2);
  EXPECT_EQ(AddRun(loose.get(), "x")->Name, "nd_2");
}

TEST_F(DocTree, InsertingANodeBeforeItselfOnlyNamesIt) {
  A2->Name.clear();
  // Inserting a node before itself leaves it where it is and returns it, but still gives a
  // nameless node its default name.
  EXPECT_EQ(P1->InsertBefore(A2, A2), A2);
  EXPECT_EQ(A2->Name, "nd_1_2");
  EXPECT_EQ(Dump(&doc), kWhole);
}

TEST(DocTreeMoves, MovesNodesWithinAndBetweenLists) {
  struct Case {
    const char* what;
    std::function<void(Sample&)> move;
    std::string tree;
  };
  // Names are given at insertion and travel with the node. A run moved from P1 into P2 stays
  // nd_1_2.
  const Case cases[] = {
      {"append the first", [](Sample& s) { s.doc.AppendChild(s.P1); },
       "nd_2[nd_2_1] nd_3[nd_3_1 nd_3_2] nd_1[nd_1_1 nd_1_2 nd_1_3]"},
      {"last before first", [](Sample& s) { s.doc.InsertBefore(s.P3, s.P1); },
       "nd_3[nd_3_1 nd_3_2] nd_1[nd_1_1 nd_1_2 nd_1_3] nd_2[nd_2_1]"},
      {"first before last", [](Sample& s) { s.doc.InsertBefore(s.P1, s.P3); },
       "nd_2[nd_2_1] nd_1[nd_1_1 nd_1_2 nd_1_3] nd_3[nd_3_1 nd_3_2]"},
      {"append the last", [](Sample& s) { s.doc.AppendChild(s.P3); }, kWhole},
      {"to another parent", [](Sample& s) { s.P2->InsertBefore(s.A2, s.B1); },
       "nd_1[nd_1_1 nd_1_3] nd_2[nd_1_2 nd_2_1] nd_3[nd_3_1 nd_3_2]"},
      {"down a level", [](Sample& s) { s.P1->AppendChild(s.P2); },
       "nd_1[nd_1_1 nd_1_2 nd_1_3 nd_2[nd_2_1]] nd_3[nd_3_1 nd_3_2]"},
  };
  for (const auto& c : cases) {
    Sample s;
    c.move(s);
    EXPECT_EQ(Dump(&s.doc), c.tree) << c.what;
    // Every parent link is checked after each move, not only the names.
    for (TNode* n = &s.doc; n; n = n->NextNode())
      for (int i = 0; i < n->ChildCount(); ++i) EXPECT_EQ(n->Child(i)->Parent(), n) << c.what;
  }
}

TEST_F(DocTree, RefusedInsertionsRaiseFourAndChangeNothing) {
  TNode* inner = Add(P2, "inner");
  auto fresh = std::make_unique<TTestPara>();
  auto orphan = std::make_unique<TTestPara>();
  const std::string before = Dump(&doc);
  struct Case {
    const char* what;
    std::function<void()> insert;
  };
  // A node without a parent cannot be taken by raw pointer, so raw-pointer insertion only moves
  // nodes that are already in a tree.
  const Case cases[] = {
      {"child of a run", [&] { A1->AppendChild(std::move(fresh)); }},
      {"moved under a run", [&] { B1->AppendChild(P1); }},
      {"under its own child", [&] { inner->AppendChild(P2); }},
      {"under itself", [&] { P2->InsertBefore(P2, nullptr); }},
      {"the root under a child", [&] { P1->AppendChild(&doc); }},
      {"a node without parent by pointer", [&] { doc.AppendChild(orphan.get()); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodeOf(c.insert), 4) << c.what;
    EXPECT_EQ(Dump(&doc), before) << c.what;
  }
  ASSERT_NE(fresh, nullptr);  // a refused new node stays with the caller
  EXPECT_EQ(fresh->Parent(), nullptr);
}

TEST_F(DocTree, ReferencesOutsideTheListRaiseTwoAndChangeNothing) {
  auto fresh = std::make_unique<TTestPara>();
  auto loose = std::make_unique<TTestPara>();
  struct Case {
    const char* what;
    std::function<void()> op;
  };
  const Case cases[] = {
      {"new node before another parent's child", [&] { doc.InsertBefore(std::move(fresh), A1); }},
      {"moved node before another parent's child", [&] { P1->InsertBefore(A1, B1); }},
      {"node before itself in another list", [&] { P2->InsertBefore(A1, A1); }},
      {"reference without parent", [&] { doc.InsertBefore(P1, loose.get()); }},
      {"remove another parent's child", [&] { doc.RemoveChild(A1); }},
      {"remove nothing", [&] { doc.RemoveChild(nullptr); }},
      {"delete a grandchild", [&] { doc.DeleteChild(C2); }},
      {"replace a node that is not a child", [&] { P2->ReplaceChild(std::make_unique<TTestRun>(), A1); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CodeOf(c.op), 2) << c.what;
    EXPECT_EQ(Dump(&doc), kWhole) << c.what;
  }
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Parent(), nullptr);
}

TEST_F(DocTree, RemovesReplacesAndDeletes) {
  std::unique_ptr<TNode> removed = P1->RemoveChild(A2);
  EXPECT_EQ(removed.get(), A2);
  EXPECT_EQ(A2->Parent(), nullptr);
  EXPECT_EQ(Dump(P1), "nd_1_1 nd_1_3");
  auto x = std::make_unique<TTestRun>();
  x->Name = "x";
  std::unique_ptr<TNode> old = P1->ReplaceChild(std::move(x), A3);
  EXPECT_EQ(old.get(), A3);
  EXPECT_EQ(Dump(P1), "nd_1_1 x");
  // Moving B1 in as the replacement leaves P2 empty, which Dump shows as nd_2 without brackets.
  old = P1->ReplaceChild(B1, A1);
  EXPECT_EQ(old.get(), A1);
  EXPECT_EQ(Dump(&doc), "nd_1[nd_2_1 x] nd_2 nd_3[nd_3_1 nd_3_2]");
  // Replacing a node with itself returns null and changes nothing.
  EXPECT_EQ(P1->ReplaceChild(B1, B1), nullptr);
  doc.DeleteChild(P3);
  EXPECT_EQ(Dump(&doc), "nd_1[nd_2_1 x] nd_2");
}

TEST(DocTreePlacement, MovesAndCopiesChildLists) {
  // Wraps operations that return nothing so that every case has the same signature; their result
  // is ignored through "-".
  const auto Void = [](void (*op)(Sample&)) {
    return [op](Sample& s) -> TNode* {
      op(s);
      return nullptr;
    };
  };
  struct Case {
    const char* what;
    std::function<TNode*(Sample&)> op;
    std::string tree;
    std::string result;  // name of the node returned; "-" for operations that return none
  };
  // MoveChildrenTo returns the last child moved, or null from an empty node. CopyChildrenTo
  // inserts copies before the reference, or at the end for null, returns the last copy, and leaves
  // the source as it was. Copies keep the source's names, such as nd_3_1 inside nd_1.
  const Case cases[] = {
      {"MoveChildrenTo", [](Sample& s) { return s.P1->MoveChildrenTo(s.P2); },
       "nd_1 nd_2[nd_2_1 nd_1_1 nd_1_2 nd_1_3] nd_3[nd_3_1 nd_3_2]", "nd_1_3"},
      {"MoveChildrenTo from an empty node", [](Sample& s) { return Add(&s.doc, "e")->MoveChildrenTo(s.P2); },
       kWhole + " e", "nil"},
      {"MoveChildrenToFront",
       Void([](Sample& s) { s.P1->MoveChildrenToFront(s.P3); }),
       "nd_1 nd_2[nd_2_1] nd_3[nd_1_1 nd_1_2 nd_1_3 nd_3_1 nd_3_2]", "-"},
      {"CopyChildrenTo before", [](Sample& s) { return s.P3->CopyChildrenTo(s.P1, s.A2); },
       "nd_1[nd_1_1 nd_3_1 nd_3_2 nd_1_2 nd_1_3] nd_2[nd_2_1] nd_3[nd_3_1 nd_3_2]", "nd_3_2"},
      {"CopyChildrenTo at the end", [](Sample& s) { return s.P3->CopyChildrenTo(s.P2, nullptr); },
       "nd_1[nd_1_1 nd_1_2 nd_1_3] nd_2[nd_2_1 nd_3_1 nd_3_2] nd_3[nd_3_1 nd_3_2]", "nd_3_2"},
      {"CopyChildrenTo into an empty node", [](Sample& s) { return s.P2->CopyChildrenTo(Add(&s.doc, "e"), s.A1); },
       kWhole + " e[nd_2_1]", "nd_2_1"},
      {"CopyChildrenToFront",
       Void([](Sample& s) { s.P3->CopyChildrenToFront(s.P1); }),
       "nd_1[nd_3_1 nd_3_2 nd_1_1 nd_1_2 nd_1_3] nd_2[nd_2_1] nd_3[nd_3_1 nd_3_2]", "-"},
      {"AppendChildCopies",
       Void([](Sample& s) { s.P3->AppendChildCopies(s.P2); }),
       "nd_1[nd_1_1 nd_1_2 nd_1_3] nd_2[nd_2_1 nd_3_1 nd_3_2] nd_3[nd_3_1 nd_3_2]", "-"},
      {"CloneTo", [](Sample& s) { return s.P2->CloneTo(s.P1); },
       "nd_1[nd_1_1 nd_1_2 nd_1_3 nd_2[nd_2_1]] nd_2[nd_2_1] nd_3[nd_3_1 nd_3_2]", "nd_2"},
      {"CloneInto", [](Sample& s) { return s.B1->CloneInto(s.P3, s.C2); },
       "nd_1[nd_1_1 nd_1_2 nd_1_3] nd_2[nd_2_1] nd_3[nd_3_1 nd_2_1 nd_3_2]", "nd_2_1"},
      {"ClonePrependTo", [](Sample& s) { return s.B1->ClonePrependTo(s.P3); },
       "nd_1[nd_1_1 nd_1_2 nd_1_3] nd_2[nd_2_1] nd_3[nd_2_1 nd_3_1 nd_3_2]", "nd_2_1"},
      {"AppendTo",
       Void([](Sample& s) { s.A1->AppendTo(s.P2); }),
       "nd_1[nd_1_2 nd_1_3] nd_2[nd_2_1 nd_1_1] nd_3[nd_3_1 nd_3_2]", "-"},
      {"InsertInto",
       Void([](Sample& s) { s.A1->InsertInto(s.P3, s.C2); }),
       "nd_1[nd_1_2 nd_1_3] nd_2[nd_2_1] nd_3[nd_3_1 nd_1_1 nd_3_2]", "-"},
      {"PrependTo",
       Void([](Sample& s) { s.A3->PrependTo(s.P3); }),
       "nd_1[nd_1_1 nd_1_2] nd_2[nd_2_1] nd_3[nd_1_3 nd_3_1 nd_3_2]", "-"},
  };
  for (const auto& c : cases) {
    Sample s;
    TNode* result = c.op(s);
    EXPECT_EQ(Dump(&s.doc), c.tree) << c.what;
    if (c.result != "-") {
      EXPECT_EQ(result ? result->Name.str() : "nil", c.result) << c.what;
    }
  }
}

// NodeIndex keeps subtree counts between calls; every kind of structural change must
// make it forget the right ones. Checked against a plain walk after each random change,
// the nodes asked for forward and backward: a document also keeps where it last counted
// among its children.
namespace {
// A fixed seed makes every run identical. nodes() lists every node below root in document order,
// so the node at k must have NodeIndex k + 1.
void ExpectNodeIndexFollowsChanges(TNode& root) {
  std::mt19937 rng(7);
  const auto pick = [&rng](int N) { return std::uniform_int_distribution<int>(0, N - 1)(rng); };
  const auto nodes = [&root] {
    std::vector<TNode*> all;
    for (TNode* n = root.NextNode(); n; n = n->NextNode()) all.push_back(n);
    return all;
  };
  // Starts with eight paragraphs under root, each holding one child.
  for (int i = 0; i < 8; ++i) Add(Add(&root));
  for (int step = 0; step < 600; ++step) {
    std::vector<TNode*> all = nodes();
    // At least four nodes are kept so that the picks below have something to move.
    if (all.size() < 4) Add(&root), all = nodes();
    TNode* a = all[static_cast<size_t>(pick(static_cast<int>(all.size())))];
    TNode* b = all[static_cast<size_t>(pick(static_cast<int>(all.size())))];
    // The eight branches cover a new child, a new sibling subtree, a deletion, a subtree move, a
    // move of all children, a deletion by predicate, a burst of insertions and a single move
    // before a node. Moves that would put a node under itself are skipped.
    switch (pick(8)) {
      case 0: Add(a); break;
      case 1: Add(a->Parent())->AppendChild(std::make_unique<TTestPara>()); break;
      case 2: if (all.size() > 4) a->Parent()->DeleteChild(a); break;
      case 3: if (a != b && !b->IsAncestorOf(a)) b->AppendTo(a); break;
      case 4: if (a != b && !a->IsAncestorOf(b)) a->MoveChildrenTo(b); break;
      case 5: a->Parent()->DeleteChildrenIf([&](TNode*, TNode*) { return pick(4) == 0; }); break;
      case 6:
        for (int i = pick(20); i > 0; --i)
          root.InsertBefore(std::make_unique<TTestPara>(), root.Child(pick(root.ChildCount() + 1)));
        break;
      default: if (a != b && !a->IsAncestorOf(b)) b->Parent()->InsertBefore(a, b); break;
    }
    all = nodes();
    // About sixteen nodes are checked forward from a random start. The backward pass checks a
    // random eighth in reverse order, so remembered positions are exercised both ways.
    const size_t stride = 1 + all.size() / 16;
    for (size_t k = static_cast<size_t>(pick(static_cast<int>(stride))); k < all.size(); k += stride)
      ASSERT_EQ(all[k]->NodeIndex(), static_cast<int>(k) + 1) << "step " << step;
    for (size_t k = all.size(); k-- > 0;) {
      if (pick(8) == 0) {
        ASSERT_EQ(all[k]->NodeIndex(), static_cast<int>(k) + 1) << "step " << step;
      }
    }
  }
}
}  // namespace

TEST(DocTreeIndex, NodeIndexFollowsEveryStructuralChange) {
  TNode root;
  ExpectNodeIndexFollowsChanges(root);
}

TEST(DocTreeIndex, NodeIndexFollowsEveryStructuralChangeUnderADocument) {
  // A TDocument root is tested apart from a plain TNode because a document also remembers where it
  // last counted among its children.
  TDocument root;
  ExpectNodeIndexFollowsChanges(root);
}

TEST_F(DocTree, WalksInDocumentOrder) {
  std::vector<TNode*> forward, backward;
  for (TNode* n = doc.NextNode(); n; n = n->NextNode()) forward.push_back(n);
  for (TNode* n = doc.LastDescendant(); n; n = n->PreviousNode()) backward.insert(backward.begin(), n);
  const std::string order = "nd_1 nd_1_1 nd_1_2 nd_1_3 nd_2 nd_2_1 nd_3 nd_3_1 nd_3_2";
  EXPECT_EQ(Names(forward), order);
  EXPECT_EQ(Names(backward), order);
  // Both index schemes agree with the walk and with each other.
  int runs = 0;
  for (size_t i = 0; i < forward.size(); ++i) {
    TNode* n = forward[i];
    // NodeIndex is 1-based in document order with the root at 0, and NodeAtIndex inverts it.
    // ClassIndex does the same among nodes of one class, here the six runs in order.
    EXPECT_EQ(n->NodeIndex(), static_cast<int>(i) + 1) << n->Name;
    EXPECT_EQ(doc.NodeAtIndex(n->NodeIndex()), n) << n->Name;
    if (n->InheritsFrom(RunClass())) {
      EXPECT_EQ(n->ClassIndex(RunClass()), ++runs) << n->Name;
      EXPECT_EQ(doc.NthNodeOfClass(runs, RunClass()), n) << n->Name;
    }
  }
  EXPECT_EQ(doc.NodeIndex(), 0);
  EXPECT_EQ(doc.NodeAtIndex(0), &doc);
  // The tree has nine nodes below the root and six runs, so index 10 and the seventh run are both
  // out of range and give null.
  EXPECT_EQ(doc.NodeAtIndex(10), nullptr);
  EXPECT_EQ(doc.NthNodeOfClass(7, RunClass()), nullptr);
  EXPECT_EQ(A2->ClassIndex(RunClass()), 2);
  EXPECT_EQ(doc.ClassIndex(RunClass()), 0);
}

TEST_F(DocTree, WalksStopAtTheRoot) {
  TDocument empty;
  const std::pair<const char*, TNode*> nils[] = {
      {"next of the last node", C2->NextNode()},
      {"previous of the first top-level node", P1->PreviousNode()},
      {"next of an empty document", empty.NextNode()},
      {"previous of the document", doc.PreviousNode()},
      {"next within a node without children", A1->NextNodeWithin(A1)},
      {"next within, past the limit", A3->NextNodeWithin(P1)},
      {"previous of class below a leaf", A1->FindPreviousOfClass(RunClass())},
  };
  for (const auto& [what, node] : nils) EXPECT_EQ(node, nullptr) << what;
  std::vector<TNode*> within;
  for (TNode* n = P1->NextNodeWithin(P1); n; n = n->NextNodeWithin(P1)) within.push_back(n);
  EXPECT_EQ(Names(within), "nd_1_1 nd_1_2 nd_1_3");
  // A detached subtree is a tree of its own.
  auto loose = doc.RemoveChild(P1);
  EXPECT_EQ(A3->NextNode(), nullptr);
  EXPECT_EQ(A1->PreviousNode(), nullptr);
  EXPECT_EQ(loose->NextNode(), A1);
}

TEST_F(DocTree, AnswersAncestryAndLevels) {
  auto* heading = Add<TTestHeading>(&doc, "h");
  TNode* inner = AddRun(Add(heading, "hp"), "deep");
  EXPECT_EQ(inner->FindAncestor(ParaClass())->Name, "hp");
  EXPECT_EQ(inner->FindAncestor(TTestHeading::StaticClass()), heading);
  // FindAncestor starts at the parent, while IsAncestorOf counts a node as its own ancestor and is
  // false for null.
  EXPECT_EQ(heading->FindAncestor(ParaClass()), nullptr);  // itself excluded
  EXPECT_TRUE(inner->HasAncestor(TDocument::StaticClass()));
  EXPECT_FALSE(inner->HasAncestor(RunClass()));
  EXPECT_TRUE(heading->InheritsFrom(ParaClass()));
  EXPECT_FALSE(P1->InheritsFrom(TTestHeading::StaticClass()));
  EXPECT_EQ(inner->RootNode(), &doc);
  EXPECT_EQ(doc.RootNode(), &doc);
  EXPECT_TRUE(doc.IsAncestorOf(inner));
  EXPECT_TRUE(inner->IsAncestorOf(inner));
  EXPECT_FALSE(inner->IsAncestorOf(heading));
  EXPECT_FALSE(P1->IsAncestorOf(nullptr));

  // AncestorAtLevel clamps its argument: -1 and 0 give the root, and a level at or below the
  // node's own gives the node, so 5 gives C2.
  const std::pair<int, TNode*> levels[] = {{-1, &doc}, {0, &doc}, {1, P3}, {2, C2}, {5, C2}};
  for (const auto& [level, expected] : levels) EXPECT_EQ(C2->AncestorAtLevel(level), expected) << level;
  EXPECT_EQ(C2->NodeLevel(), 2);
  EXPECT_EQ(doc.NodeLevel(), 0);
  // IndexAtLevel is the zero-based position among its siblings of the ancestor at that level: P3
  // is the third top-level node, so 2, and C2 is P3's second child, so 1. The root has no siblings
  // and gives -1.
  EXPECT_EQ(C2->IndexAtLevel(1), 2);
  EXPECT_EQ(C2->IndexAtLevel(2), 1);
  EXPECT_EQ(C2->IndexAtLevel(0), -1);
  EXPECT_EQ(P2->PreviousSibling(), P1);
  EXPECT_EQ(P2->NextSibling(), P3);
  EXPECT_EQ(doc.NextSibling(), nullptr);
  EXPECT_EQ(P2->LastDescendant(), B1);
  EXPECT_EQ(A1->LastDescendant(), nullptr);
}

TEST_F(DocTree, FindsAndCountsByClass) {
  EXPECT_EQ(P2->FindNextOfClass(RunClass()), B1);
  EXPECT_EQ(B1->FindNextOfClass(RunClass()), B1);  // the node itself counts
  EXPECT_EQ(C1->FindNextOfClass(ParaClass()), nullptr);
  // FindPreviousOfClass searches the node's own subtree backward from its last descendant: from P3
  // it finds C2, and from a leaf or an empty node it finds nothing.
  EXPECT_EQ(P3->FindPreviousOfClass(RunClass()), C2);
  EXPECT_EQ(Add(&doc, "empty")->FindPreviousOfClass(RunClass()), nullptr);
  struct Case {
    TNode* from;
    TNodeClass cls;
    bool stopAtTwo;
    int count;
  };
  // Counting starts at the node itself and runs forward in document order; the flag stops at two.
  // The paragraph named empty, added above, makes 11 nodes, counted with the document, and 4
  // paragraphs. From P2 the paragraphs are P2, P3 and empty, so stopping at two gives 2.
  const Case cases[] = {
      {&doc, RunClass(), false, 6}, {&doc, RunClass(), true, 2}, {C1, RunClass(), false, 2}, {C2, RunClass(), false, 1},
      {&doc, TNode::StaticClass(), false, 11}, {&doc, ParaClass(), false, 4}, {P2, ParaClass(), true, 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.from->CountOfClass(c.cls, c.stopAtTwo), c.count) << c.from->Name << " " << c.cls->Name;
}

TEST_F(DocTree, ClonesKeepClassNamesAndFields) {
  // A deep clone is made through Assign, so it keeps the class, names and run text, and its
  // children point at the copy as their parent.
  std::unique_ptr<TNode> deep = P1->CloneNode(true);
  EXPECT_EQ(deep->ClassType(), ParaClass());
  EXPECT_EQ(deep->Name, "nd_1");
  EXPECT_EQ(Dump(deep.get()), "nd_1_1 nd_1_2 nd_1_3");
  EXPECT_EQ(static_cast<TTestRun*>(deep->Child(1))->Text, "a2");
  EXPECT_EQ(deep->Child(1)->Parent(), deep.get());
  EXPECT_EQ(Dump(P1), "nd_1_1 nd_1_2 nd_1_3");  // the source is untouched

  std::unique_ptr<TNode> shallow = P1->CloneNode(false);
  EXPECT_EQ(shallow->Name, "nd_1");
  EXPECT_FALSE(shallow->HasChildNodes());

  auto* heading = Add<TTestHeading>(&doc, "h");
  heading->OwnsChildren = false;
  // OwnsChildren is copied along with the class.
  std::unique_ptr<TNode> copy = heading->CloneNode(true);
  EXPECT_EQ(copy->ClassType(), TTestHeading::StaticClass());
  EXPECT_FALSE(copy->OwnsChildren);
  heading->OwnsChildren = true;

  // A deep assignment from a node's own subtree does not lose the source.
  P1->Assign(*P1, true);
  EXPECT_EQ(Dump(P1), "nd_1_1 nd_1_2 nd_1_3");
  auto* nested = Add(P2, "nested");
  AddRun(nested, "n");
  // P2 takes the name and children of its own descendant. The run under nested was named nested_1
  // from its parent's name, and that name comes along.
  P2->Assign(*nested, true);
  EXPECT_EQ(P2->Name, "nested");
  EXPECT_EQ(Dump(P2), "nested_1");
}

TEST(DocTreeNodes, ChildrenOfANodeThatDoesNotOwnThemOutliveIt) {
  // With OwnsChildren false, destroying the parent only detaches its children, so the test must
  // delete the child itself.
  auto parent = std::make_unique<TTestPara>();
  TNode* child = Add(parent.get(), "child");
  parent->OwnsChildren = false;
  parent.reset();
  EXPECT_EQ(child->Parent(), nullptr);
  delete child;  // now owned by nobody but this test
}

TEST(DocTreeRange, CopiesTheNodesBetweenTheEnds) {
  struct Case {
    const char* what;
    std::function<TNode*(Sample&)> start, end;
    std::string copied;
  };
  const auto A1 = [](Sample& s) { return s.A1; };
  const auto A2 = [](Sample& s) { return s.A2; };
  const auto A3 = [](Sample& s) { return s.A3; };
  const auto P1 = [](Sample& s) { return s.P1; };
  const auto P2 = [](Sample& s) { return s.P2; };
  const auto P3 = [](Sample& s) { return s.P3; };
  const auto C1 = [](Sample& s) { return s.C1; };
  const auto C2 = [](Sample& s) { return s.C2; };
  const auto none = [](Sample&) -> TNode* { return nullptr; };
  // CopyRange copies the nodes from start to end in document order into the target. Ancestors of
  // copied nodes come along as shells, so P3 as the end appears as a bare nd_3. A missing end
  // copies nothing, and the source is never changed.
  const Case cases[] = {
      {"one run", A2, A2, "nd_1[nd_1_2]"},
      {"run to a later paragraph", A2, P3, "nd_1[nd_1_2 nd_1_3] nd_2[nd_2_1] nd_3"},
      {"run to a later run", A2, C1, "nd_1[nd_1_2 nd_1_3] nd_2[nd_2_1] nd_3[nd_3_1]"},
      {"all runs of one paragraph", A1, A3, "nd_1[nd_1_1 nd_1_2 nd_1_3]"},
      {"a paragraph alone", P1, P1, "nd_1"},
      {"paragraph to the last run", P2, C2, "nd_2[nd_2_1] nd_3[nd_3_1 nd_3_2]"},
      {"no start", none, C2, ""},
      {"no end", A1, none, ""},
  };
  for (const auto& c : cases) {
    Sample s;
    s.doc.RangeStart = c.start(s);
    s.doc.RangeEnd = c.end(s);
    TDocument target;
    s.doc.CopyRange(&target);
    EXPECT_EQ(Dump(&target), c.copied) << c.what;
    EXPECT_EQ(s.doc.RangeState, 0) << c.what;
    EXPECT_EQ(Dump(&s.doc), kWhole) << c.what;
  }
}

TEST_F(DocTree, RangeFilterIsResetWhenACopyFails) {
  doc.RangeStart = A2;
  doc.RangeEnd = C1;
  TTestRun refusing;
  // A run target refuses the first copied node with code 4, and RangeState is back at 0
  // afterwards.
  EXPECT_EQ(CodeOf([&] { doc.CopyRange(&refusing); }), 4);
  EXPECT_EQ(doc.RangeState, 0);
  // Ordinary clones copy whole subtrees again.
  EXPECT_EQ(Dump(P1->CloneNode(true).get()), "nd_1_1 nd_1_2 nd_1_3");

  Sample other;
  doc.RangeStart = other.A1;
  // A start in another document, or the document itself as start, raises 2 before anything is
  // copied.
  EXPECT_EQ(CodeOf([&] { doc.CopyRange(&refusing); }), 2);
  doc.RangeStart = &doc;
  EXPECT_EQ(CodeOf([&] { doc.CopyRange(&refusing); }), 2);
  EXPECT_EQ(doc.RangeState, 0);
}

TEST_F(DocTree, ClearNodesEmptiesTheDocumentAndForgetsTheRange) {
  doc.RangeStart = A1;
  doc.RangeEnd = C2;
  doc.RangeState = 2;
  // Clearing also drops the range pointers, so no pointer into the freed nodes is left.
  doc.ClearNodes();
  EXPECT_FALSE(doc.HasChildNodes());
  EXPECT_EQ(doc.RangeStart, nullptr);
  EXPECT_EQ(doc.RangeEnd, nullptr);
  EXPECT_EQ(doc.RangeState, 0);
}

TEST(NodeRegistry, FindsClassesByNameWithTheirAncestors) {
  RegisterNodeClass(TTestAbstract::StaticClass());
  RegisterNodeClass(TTestHeading::StaticClass());
  // Lookup ignores letter case, and an empty or unknown name gives null.
  const std::pair<const char*, TNodeClass> cases[] = {
      {"TNode", TNode::StaticClass()},
      {"tdocument", TDocument::StaticClass()},
      {"TTestHeading", TTestHeading::StaticClass()},
      {"TTESTPARA", ParaClass()},  // registered as the heading's ancestor
      {"TNoSuchNode", nullptr},
      {"", nullptr},
  };
  for (const auto& [name, cls] : cases) EXPECT_EQ(FindNodeClass(name), cls) << name;
  EXPECT_EQ(FindNodeClass("TTestHeading")->Create()->ClassType(), TTestHeading::StaticClass());
  EXPECT_EQ(TTestAbstract::StaticClass()->Factory, nullptr);
  EXPECT_EQ(CodeOf([] { TTestAbstract::StaticClass()->Create(); }), 3);
  // Registering a different class under a name already taken raises the message and keeps the
  // first registration.
  static const TNodeClassInfo impostor{"TTestPara", TNode::StaticClass(), nullptr};
  EXPECT_EQ(ErrorOf<Exception>([] { RegisterNodeClass(&impostor); }), "A class named TTestPara is already registered");
  EXPECT_EQ(FindNodeClass("TTestPara"), ParaClass());
}

namespace {

// The whole packer stream, including the header, whatever its position.
std::string StreamBytes(TDocument& d) {
  auto& m = d.Packer().Stream();
  return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.Size()));
}

// The position is left at the end of the new bytes; LoadDocument is called right after, so it must
// go back to the start itself.
void Feed(TDocument& d, const std::string& bytes) {
  d.Packer().Stream().Clear();
  d.Packer().Stream().WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Builds the bytes of one entry as this stream holds it: a zero byte, a one-byte length and the
// data. For example, "a1" becomes 0, 2, 'a', '1'. The single length byte limits data to 255 bytes.
std::string Entry(const std::string& data) { return std::string(1, '\0') + static_cast<char>(data.size()) + data; }
std::string Level(int level) { return Entry(std::string(1, static_cast<char>(level))); }
std::string Record(const std::string& cls, int level, const std::string& name) {
  return Entry(cls) + Level(level) + Entry(name);
}
// The header as the current version writes it; SavesTheTreeInDocumentOrder checks that a saved
// stream starts with exactly these bytes.
const std::string kHead = Entry("ZIRK") + Entry(std::string("\x07\0\0\0", 4));

}  // namespace

TEST_F(DocTree, SavesTheTreeInDocumentOrder) {
  doc.SaveDocument();
  const std::string expected = kHead + Record("TDocument", 0, "Main") + Record("TTestPara", 1, "nd_1") +
                               Record("TTestRun", 2, "nd_1_1") + Entry("a1");
  EXPECT_EQ(StreamBytes(doc).substr(0, expected.size()), expected);
  // Two header entries, three entries for each of the ten records, and one text entry for each of
  // the six runs: 2 + 30 + 6 = 38.
  EXPECT_EQ(doc.Packer().EntryCount(), 2 + 3 * 10 + 6);
  EXPECT_EQ(doc.Packer().Document, &doc);
}

TEST_F(DocTree, LoadsWhatItSaved) {
  A2->Name = "custom";
  doc.SaveDocument();
  TDocument loaded;
  Feed(loaded, StreamBytes(doc));
  // Loading replaces whatever the document held, so this run must not survive.
  AddRun(&loaded, "dropped by the load");
  loaded.LoadDocument();
  EXPECT_EQ(Dump(&loaded), "nd_1[nd_1_1 custom nd_1_3] nd_2[nd_2_1] nd_3[nd_3_1 nd_3_2]");
  EXPECT_EQ(loaded.FileVersion, ZirkFileVersion);
  EXPECT_EQ(loaded.Packer().FileVersion(), ZirkFileVersion);
  EXPECT_EQ(static_cast<TTestRun*>(loaded.Child(2)->Child(1))->Text, "c2");
  EXPECT_EQ(loaded.Child(0)->ClassType(), ParaClass());
  // A root record of another class is read as this document's own record.
  Feed(loaded, kHead + Record("TSomeOtherDocument", 0, "Other") + Record("TTestPara", 1, "p"));
  loaded.LoadDocument();
  EXPECT_EQ(loaded.Name, "Other");
  EXPECT_EQ(Dump(&loaded), "p");
}

TEST(DocTreeLoad, RefusesMalformedStreams) {
  RegisterTestClasses();
  RegisterNodeClass(TTestAbstract::StaticClass());
  const std::string root = kHead + Record("TDocument", 0, "Main");
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
    std::string kept;  // the tree read before the error
  };
  // Each record's level may rise by at most one over the last, starting from -1 before the root.
  // On any error, the nodes read so far stay in the document. A record cut after its level keeps a
  // node, which got a default name because no name was read.
  const Case cases[] = {
      {"unknown class", root + Record("TTestPara", 1, "p") + Record("TNoSuch", 1, "x"),
       "TDocument: Unknown node class \"TNoSuch\"", "p"},
      {"class without instances", root + Record("TTestAbstract", 1, "x"),
       "TDocument: Node class \"TTestAbstract\" has no instances", ""},
      {"level jump", root + Record("TTestPara", 2, "x"), "TDocument: Node level 2 cannot follow level 0", ""},
      {"no root record", kHead + Record("TTestPara", 1, "x"), "TDocument: Node level 1 cannot follow level -1", ""},
      {"second root record", root + Record("TTestPara", 1, "p") + Record("TDocument", 0, "again"),
       "TDocument: Node level 0 cannot follow level 1", "p"},
      {"record cut short", root + Entry("TTestPara") + Level(1),
       "TCustomDataPacker: No entry left to read at the end of the stream", "nd_1"},
      {"missing version", Entry("ZIRK"), "TCustomDataPacker: No entry left to read at the end of the stream", ""},
      {"child of a run", root + Record("TTestRun", 1, "r") + Entry("t") + Record("TTestPara", 2, "x"),
       "Node is inserted somewhere it doesn't belong", "r"},
  };
  for (const auto& c : cases) {
    TDocument d;
    Feed(d, c.bytes);
    EXPECT_EQ(ErrorOf<Exception>([&] { d.LoadDocument(); }), c.message) << c.what;
    EXPECT_EQ(Dump(&d), c.kept) << c.what;
  }
}

TEST(DocTreeSave, RefusesTreesDeeperThanALevelByte) {
  RegisterTestClasses();
  TDocument d;
  TNode* n = &d;
  // 256 nested nodes under the document put the deepest at level 256, one past what the level byte
  // holds. Removing it lets the save pass, and the load gives back level 255.
  for (int i = 0; i < 256; ++i) n = Add(n, "x");
  EXPECT_EQ(ErrorOf<EPackerError>([&] { d.SaveDocument(); }), "TNode: Level 256 is deeper than a stream can store (255)");
  n->Parent()->DeleteChild(n);
  d.SaveDocument();
  TDocument back;
  Feed(back, StreamBytes(d));
  back.LoadDocument();
  EXPECT_EQ(back.LastDescendant()->NodeLevel(), 255);
}

TEST(DocTreePacker, KnowsTheVersionWithoutADocument) {
  TDocDataPacker loose;
  // A packer without a document reports the current version; one inside a document follows that
  // document's FileVersion.
  EXPECT_EQ(loose.FileVersion(), ZirkFileVersion);
  TDocument d;
  d.FileVersion = 3;
  EXPECT_EQ(d.Packer().FileVersion(), 3);
}

TEST(DocTreeNodes, DestroysVeryDeepTrees) {
  auto root = std::make_unique<TTestPara>();
  TNode* n = root.get();
  // A chain 200000 deep would exhaust the stack if destruction recursed.
  for (int i = 0; i < 200000; ++i) n = Add(n, "d");
  root.reset();  // must not run out of stack
}

TEST_F(DocTree, MoveChildrenToKeepsEveryRuleOfSingleMoves) {
  // Into itself: each child goes to the end in turn, so the order stays.
  EXPECT_EQ(P1->MoveChildrenTo(P1), A3);
  EXPECT_EQ(Dump(P1), "nd_1_1 nd_1_2 nd_1_3");
  // Into a run, which takes no child: refused before anything moves.
  EXPECT_THROW(P1->MoveChildrenTo(A1), DocException);
  EXPECT_EQ(Dump(&doc), kWhole);
  // Into a node of its own subtree: refused as a cycle.
  TNode* inner = Add(P2, "inner");
  EXPECT_THROW(P2->MoveChildrenTo(inner), DocException);
  // Nameless children are named where they land; parents follow.
  A2->Name.clear();
  // The named children keep their names, while A2, nameless, is named from where it lands,
  // position 4 in P3.
  EXPECT_EQ(P1->MoveChildrenTo(P3), A3);
  EXPECT_EQ(Dump(P3), "nd_3_1 nd_3_2 nd_1_1 nd_3_4 nd_1_3");
  EXPECT_EQ(A2->Parent(), P3);
  EXPECT_EQ(A3->PreviousSibling(), A2);
  EXPECT_FALSE(P1->HasChildNodes());
}

TEST(DocTreeNodes, WalksAndClearsWideListsInLinearTime) {
  // Sibling positions are remembered, so this stays quick with 200000 children.
  TDocument doc;
  // 200000 children make any walk or clear that is quadratic in the sibling count far too slow to
  // finish.
  for (int i = 0; i < 200000; ++i) doc.AppendChild(std::make_unique<TTestPara>());
  int count = 0;
  for (TNode* n = doc.FirstChild(); n; n = n->NextNode()) ++count;
  EXPECT_EQ(count, 200000);
  EXPECT_EQ(doc.LastChild()->Name, "nd_200000");
  TDocument other;
  TNode* moved = doc.MoveChildrenTo(&other);
  EXPECT_EQ(moved, other.LastChild());
  EXPECT_EQ(other.ChildCount(), 200000);
  other.ClearNodes();
}

namespace {

// Larger than any node the slabs hold.
class TTestBlock : public TNode {
  ZIRK_NODE_CLASS()
 public:
  // 4000 bytes, all set by make, so that memory shared with another node would show as a wrong
  // byte.
  char Payload[4000] = {};
};

ZIRK_DEFINE_NODE_CLASS(TTestBlock, TNode)

}  // namespace

// Nodes of every size, freed in any order and made again, never share memory.
TEST(DocTreeStorage, NodesFreedInAnyOrderAreMadeAgainApart) {
  TDocument doc;
  std::mt19937 random(7);
  std::vector<TNode*> nodes;
  // The class follows i % 4, and each name carries i, so the checks below can tell from the name
  // which class and contents to expect.
  const auto make = [&](int i) -> TNode* {
    switch (i % 4) {
      case 0: {
        auto* run = AddRun(&doc, "x");
        run->Name = "run " + std::to_string(i);
        return run;
      }
      case 1: return Add<TTestPara>(&doc, "para " + std::to_string(i));
      case 2: return Add<TTestHeading>(&doc, "heading " + std::to_string(i));
      default: {
        auto* block = Add<TTestBlock>(&doc, "block " + std::to_string(i));
        std::fill(std::begin(block->Payload), std::end(block->Payload), static_cast<char>(i));
        return block;
      }
    }
  };
  for (int i = 0; i < 3000; ++i) make(i);
  // Each round deletes half of the 3000 children, chosen at random, and makes 1500 new ones with
  // numbers from 10000 up, so the count stays at 3000 and freed memory is reused.
  for (int round = 0; round < 3; ++round) {
    // Half the children go, chosen at random; as many come back.
    std::vector<TNode*> children;
    for (int i = 0; i < doc.ChildCount(); ++i) children.push_back(doc.Child(i));
    std::shuffle(children.begin(), children.end(), random);
    children.resize(children.size() / 2);
    for (TNode* child : children) doc.DeleteChild(child);
    for (int i = 0; i < 1500; ++i) make(10000 * (round + 1) + i);
  }
  ASSERT_EQ(doc.ChildCount(), 3000);
  for (int i = 0; i < doc.ChildCount(); ++i) {
    const TNode* child = doc.Child(i);
    const AnsiString name = child->Name.str();
    // The number is whatever follows the first space of the name.
    const int number = std::stoi(name.substr(name.find(' ') + 1));
    if (const auto* run = dynamic_cast<const TTestRun*>(child)) {
      EXPECT_EQ(name, "run " + std::to_string(number));
      EXPECT_EQ(run->Text, "x");
    } else if (const auto* block = dynamic_cast<const TTestBlock*>(child)) {
      EXPECT_EQ(number % 4, 3);
      EXPECT_EQ(std::count(std::begin(block->Payload), std::end(block->Payload), static_cast<char>(number)), 4000);
    } else if (dynamic_cast<const TTestHeading*>(child) != nullptr) {
      EXPECT_EQ(name, "heading " + std::to_string(number));
    } else {
      EXPECT_EQ(name, "para " + std::to_string(number));
    }
  }
}

// Names are held inside the node up to 15 bytes and on the heap past that; either form
// can be given its own text.
TEST(DocTreeNames, HoldNamesOfEveryLengthAndTakeTheirOwnText) {
  // The lengths sit around the 15-byte limit held inside the node, with a long one well past it.
  for (const size_t length : {0, 1, 14, 15, 16, 17, 40, 300}) {
    SCOPED_TRACE(length);
    std::string text(length, 'n');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    TTestPara node;
    node.Name = text;
    EXPECT_EQ(node.Name, text);
    EXPECT_EQ(node.Name.size(), length);
    EXPECT_EQ(node.Name.empty(), length == 0);
    const TNodeName copy = node.Name;
    // Assigning a view into the name's own characters must read them before it overwrites them.
    // The copy taken before must keep the old text.
    node.Name = node.Name.view().substr(length / 2);  // from its own characters
    EXPECT_EQ(node.Name, text.substr(length / 2));
    EXPECT_EQ(copy, text);
    node.Name = node.Name;
    EXPECT_EQ(node.Name, text.substr(length / 2));
  }
}

// Default names grow with the depth: deep ones pass the 15 bytes held inside.
TEST(DocTreeNames, DefaultNamesOfDeepNodes) {
  RegisterTestClasses();
  TDocument doc;
  TNode* node = &doc;
  std::string expected = "nd";
  for (int level = 1; level <= 12; ++level) {
    // Each level adds two children and goes into the second, so every name gains _2. At level 12
    // the name is nd plus twelve times _2, 26 bytes.
    Add(node, "");
    node = Add(node, "");
    expected += "_2";
    ASSERT_EQ(node->Name, expected) << level;
  }
}

// Child lists live in the node's storage up to a size and elsewhere beyond it; inserting
// and removing anywhere keeps their order and their owner.
TEST(DocTreeNodes, ChildListsOfEverySizeKeepOrderAndOwner) {
  RegisterTestClasses();
  TDocument doc;
  TNode* parent = Add(&doc, "parent");
  EXPECT_EQ(parent->Children().Owner(), parent);
  std::vector<TNode*> expected;
  std::mt19937 random(3);
  // expected mirrors the list through 600 insertions at random positions and a deletion on every
  // third step, ending with 400 children in a known order.
  for (int i = 0; i < 600; ++i) {
    const int at = expected.empty() ? 0 : static_cast<int>(random() % (expected.size() + 1));
    TNode* ref = at < static_cast<int>(expected.size()) ? expected[static_cast<size_t>(at)] : nullptr;
    TNode* made = parent->InsertBefore(std::make_unique<TTestPara>(), ref);
    expected.insert(expected.begin() + at, made);
    if (i % 3 == 2) {
      const size_t gone = random() % expected.size();
      parent->DeleteChild(expected[gone]);
      expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(gone));
    }
  }
  ASSERT_EQ(parent->ChildCount(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(parent->Child(static_cast<int>(i)), expected[i]);
    EXPECT_EQ(parent->Children().IndexOf(expected[i]), static_cast<int>(i));
    EXPECT_EQ(expected[i]->Parent(), parent);
  }
  // Indexes outside the list give null rather than raising.
  EXPECT_EQ(parent->Child(-1), nullptr);
  EXPECT_EQ(parent->Child(parent->ChildCount()), nullptr);
  EXPECT_EQ(doc.Children().Owner(), &doc);
  TDocument other;
  EXPECT_EQ(parent->MoveChildrenTo(&other), expected.back());
  EXPECT_EQ(parent->ChildCount(), 0);
  EXPECT_EQ(other.ChildCount(), static_cast<int>(expected.size()));
  EXPECT_EQ(other.Child(0)->Parent(), &other);
}

// A tree dropped whole is freed later a piece at a time, children before their parents,
// however deep; a second drop frees what the first left, so at most one tree waits.
TEST(DocTreeDropped, TakesATreeAtOnceAndFreesItInPieces) {
  TDroppedNodes dropped;
  TNodeBudget live(1'000'000);  // counts the nodes that live
  const int64_t none = live.Left();
  // living() is the number of nodes made since the budget was set up and still alive, taken from
  // how much of the budget is used.
  const auto living = [&] { return (none - live.Left()) / TNodeBudget::NodeBytes; };
  EXPECT_TRUE(dropped.Empty());
  EXPECT_FALSE(dropped.FreeSome(10));
  {
    TDocument doc;
    const int64_t root = living();
    const auto build = [&] {
      for (int i = 0; i < 300; ++i) {
        TNode* para = Add(&doc);
        for (int k = 0; k < 3; ++k) AddRun(para, "run");
      }
      TNode* deep = Add(&doc);
      for (int i = 0; i < 5000; ++i) deep = Add(deep);  // deeper than any stack of calls
    };
    build();
    const int64_t built = living() - root;
    // 300 paragraphs with three runs each make 1200 nodes, and the chain adds 5001, so 6201 nodes
    // in all.
    ASSERT_EQ(built, 300 * 4 + 5001);
    TNode* first = doc.FirstChild();
    dropped.Take(doc);
    EXPECT_FALSE(doc.HasChildNodes());
    EXPECT_EQ(doc.ChildCount(), 0);
    EXPECT_EQ(living() - root, built) << "something was freed while the tree was taken";
    EXPECT_FALSE(dropped.Empty());

    // A new tree grows in the emptied document as in a new one.
    build();
    EXPECT_NE(doc.FirstChild(), first);
    EXPECT_EQ(Dump(doc.FirstChild()), "nd_1_1 nd_1_2 nd_1_3");
    EXPECT_EQ(doc.NodeIndex(), 0);
    EXPECT_EQ(doc.LastChild()->NodeIndex(), 300 * 4 + 1);

    int pieces = 0;
    // With 6201 nodes, six calls each free 1000 and return true. A seventh frees the last 201 and
    // returns false, so the body runs six times.
    for (int64_t before = living(); dropped.FreeSome(1000); before = living()) {
      EXPECT_EQ(before - living(), 1000);
      ++pieces;
    }
    EXPECT_EQ(pieces, static_cast<int>(built / 1000));
    EXPECT_TRUE(dropped.Empty());
    EXPECT_EQ(living() - root, built);

    // Taken again, and again before it was freed: the first goes at the second take.
    dropped.Take(doc);
    build();
    // A second Take frees the tree that was still waiting, so only the newest one is counted.
    dropped.Take(doc);
    EXPECT_EQ(living() - root, built);
    // An empty document gives nothing to take, but the call still frees what waited.
    dropped.Take(doc);  // nothing to take: what waited goes
    EXPECT_EQ(living(), root);
    EXPECT_TRUE(dropped.Empty());
    build();
    dropped.Take(doc);
  }
  // The dropped nodes outlive their document and go with the holder.
  EXPECT_GT(living(), 0);
  // The last tree taken outlived its document; only FreeAll releases it.
  dropped.FreeAll();
  EXPECT_EQ(living(), 0);
}

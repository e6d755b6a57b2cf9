// The internal header of the document's command groups, whose members TZirkDocument
// declares: zirkediting.cpp (typing and deleting), zirkcommands.cpp (paragraph, font and
// insert commands) and zirkclipboard.cpp (copy, cut, paste and plain text). Here: the small
// tree walks they share; Within is also the positions' containment test.
#pragma once

#include "model/tree/zirkcontainers.h"
#include "model/tree/zirkitems.h"

namespace zirk {

// Node is Root or lies below it.
inline bool Within(const TNode* Root, const TNode* Node) {
  return Root && Node && Root->IsAncestorOf(Node);
}

// The nearest visible item before Node in document order (never one below Node).
inline TVisibleItem* VisibleBefore(const TNode* Node) {
  for (TNode* n = Node->PreviousNode(); n; n = n->PreviousNode())
    if (auto* v = NodeAs<TVisibleItem>(n)) return v;
  return nullptr;
}

// The nearest visible item after Node and everything below it.
inline TVisibleItem* VisibleAfter(const TNode* Node) {
  const TNode* last = Node->HasChildNodes() ? Node->LastDescendant() : Node;
  for (TNode* n = last->NextNode(); n; n = n->NextNode())
    if (auto* v = NodeAs<TVisibleItem>(n)) return v;
  return nullptr;
}

// The nearest visible sibling of Node before it (Step -1) or after it (Step 1).
inline TVisibleItem* VisibleSibling(const TNode* Node, int Step) {
  for (TNode* n = Step < 0 ? Node->PreviousSibling() : Node->NextSibling(); n;
       n = Step < 0 ? n->PreviousSibling() : n->NextSibling())
    if (auto* v = NodeAs<TVisibleItem>(n)) return v;
  return nullptr;
}

// Where Backspace at offset I of a run's text deletes back to: a whole character as the
// caret steps (PrevCaretStop), or its last code point in scripts typed that way.
int32_t BackspaceCaretStop(const TTextReader& Text, int32_t I);

// The first run in document order from Node on; nullptr when none.
inline TTextItem* FirstRunFrom(TNode* Node) {
  for (TNode* n = Node; n; n = n->NextNode())
    if (auto* run = NodeAs<TTextItem>(n)) return run;
  return nullptr;
}

}  // namespace zirk

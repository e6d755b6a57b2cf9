/*
 * Holds the selection's two owned ends, cleared at construction, and derives from them their
 * document order, whether they span a range, and whether they select one non-text item.
 */
#include "model/edit/zirkselection.h"

namespace zirk {

TSelection::TSelection(TDocument* Document)
    : FixedEnd(std::make_unique<TItemInfo>(Document)), MovingEnd(std::make_unique<TItemInfo>(Document)) {
  Clear(false);
}

void TSelection::Order() { Reversed = ComparePositions(*FixedEnd, *MovingEnd) > 0; }

bool TSelection::HasRange() { return ComparePositions(*FixedEnd, *MovingEnd) != 0; }

void TSelection::Clear(bool Keep) {
  if (Keep) return;
  // Wrap line and line-end flag stay as they are.
  for (TItemInfo* end : {FixedEnd.get(), MovingEnd.get()}) {
    end->Item = nullptr;
    end->Offset = 0;
  }
}

bool TSelection::IsSingleBlock() const {
  // Without the HasItem test, two empty ends, both null, would count as one block.
  if (!FixedEnd->HasItem() || FixedEnd->Item != MovingEnd->Item) return false;
  TNode* item = FixedEnd->Item;
  return NodeAs<TVisibleItem>(item) && !NodeAs<TTextItem>(item);
}

}  // namespace zirk

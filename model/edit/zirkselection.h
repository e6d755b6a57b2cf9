// The document's selection: two positions and two flags.
#pragma once

#include <memory>

#include "model/edit/zirkpositions.h"

namespace zirk {

// Either a range between two different positions or one image selected as an object
// (both ends on it); anything else selects nothing. Operations that need the ends in
// document order bracket their work with Order and Unorder; outside such a bracket
// GetFirst is the fixed end and GetLast the moving end.
class TSelection {
 public:
  // Both ends without item.
  explicit TSelection(TDocument* Document);

  // Reversed := the fixed end lies after the moving end in document order.
  void Order();
  void Unorder() { Reversed = false; }
  // The earlier (later) end after Order; the ends themselves, so writing moves them.
  TItemInfo& GetFirst() { return Reversed ? *MovingEnd : *FixedEnd; }
  TItemInfo& GetLast() { return Reversed ? *FixedEnd : *MovingEnd; }
  // The ends lie at different places; False when either has no item.
  bool HasRange();
  // Keep False: both ends lose their item and go to offset 0. Keep True: nothing.
  // Neither flag changes.
  void Clear(bool Keep);
  // Both ends on the same visible item that is not a text run (an image as an object).
  bool IsSingleBlock() const;
  bool HasSelection() { return IsSingleBlock() || HasRange(); }

  const std::unique_ptr<TItemInfo> FixedEnd;
  const std::unique_ptr<TItemInfo> MovingEnd;
  bool MouseSelecting = false;
  bool Reversed = false;
};

}  // namespace zirk

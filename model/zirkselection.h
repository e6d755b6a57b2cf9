// The document's selection: two positions and two flags.
#pragma once

#include <memory>

#include "model/zirkpositions.h"

namespace zirk {

class TSelection {
 public:
  // Both ends without item.
  explicit TSelection(TDocument* Document);

  // Reversed := the fixed end lies after the moving end.
  void Order();
  void Unorder() { Reversed = false; }
  // The earlier (later) end after Order; the ends themselves, so writing moves them.
  TItemInfo& GetFirst() { return Reversed ? *MovingEnd : *FixedEnd; }
  TItemInfo& GetLast() { return Reversed ? *FixedEnd : *MovingEnd; }
  bool HasRange();
  // Keep False: both ends lose their item and go to offset 0. Keep True: nothing.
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

#include "platform/gtk/zirkwheel.h"

#include <cmath>

namespace zirk {

int TWheelAccumulator::AddSmooth(double DeltaY) {
  if (!std::isfinite(DeltaY)) return 0;
  FRest -= DeltaY * 120.0;
  const double Whole = std::trunc(FRest);
  FRest -= Whole;
  // A runaway delta is cut to what an int carries.
  if (Whole > 1e9) return 1000000000;
  if (Whole < -1e9) return -1000000000;
  return static_cast<int>(Whole);
}

}  // namespace zirk

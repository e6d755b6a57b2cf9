// Wheel turns to the control's deltas: 120 per notch, positive away from the user. Smooth
// scrolling (touchpads, fine wheels) reports fractions of a notch; the part too small to
// deliver waits for the next event instead of being lost.
#pragma once

namespace zirk {

class TWheelAccumulator {
 public:
  // One smooth-scroll event's vertical delta (positive toward the user, one unit a notch);
  // returns the whole wheel delta to deliver now, possibly 0.
  int AddSmooth(double DeltaY);
  // One discrete notch: +120 up, -120 down. A pending fraction is kept.
  static int Notch(bool Up) { return Up ? 120 : -120; }
  void Reset() { FRest = 0; }

 private:
  double FRest = 0;
};

}  // namespace zirk

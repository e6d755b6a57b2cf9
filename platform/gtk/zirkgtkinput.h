// Internal to platform/gtk (it shows GDK types): the shift state and mouse button of a GDK
// event, as the control and the tool widgets compare them.
#pragma once

#include <gdk/gdk.h>

#include "platform/ui/zirkcontrolhost.h"

namespace zirk {

// Only Shift, Control and Alt take part: Caps Lock, Num Lock (Mod2) and the rest never do.
inline TShiftState ModifierShift(guint State) {
  TShiftState Result = 0;
  if (State & GDK_SHIFT_MASK) Result |= ssShift;
  if (State & GDK_CONTROL_MASK) Result |= ssCtrl;
  if (State & GDK_MOD1_MASK) Result |= ssAlt;
  return Result;
}

// The mouse buttons held.
inline TShiftState ButtonShift(guint State) {
  TShiftState Result = 0;
  if (State & GDK_BUTTON1_MASK) Result |= ssLeft;
  if (State & GDK_BUTTON2_MASK) Result |= ssMiddle;
  if (State & GDK_BUTTON3_MASK) Result |= ssRight;
  return Result;
}

// The button of a press or release and its shift-state bit; false for other buttons.
inline bool ButtonOf(guint Button, TMouseButton& Result, TShiftState& Bit) {
  switch (Button) {
    case 1: Result = TMouseButton::mbLeft; Bit = ssLeft; return true;
    case 2: Result = TMouseButton::mbMiddle; Bit = ssMiddle; return true;
    case 3: Result = TMouseButton::mbRight; Bit = ssRight; return true;
    default: return false;
  }
}

}  // namespace zirk

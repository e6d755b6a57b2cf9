// Mouse handling, links in view mode, and keeping the toolbar and the ruler in step with
// the caret.
#include "control/zirkcontrol.h"

namespace zirk {

void TCustomZirkControl::SetRuler(TZirkRuler* ARuler) { Ruler = ARuler; }

void TCustomZirkControl::SetBar(TZirkBar* ABar) { Bar = ABar; }

void TCustomZirkControl::ScaleRuler(double) {}

void TCustomZirkControl::PlaceCaretAt(int, int, bool) {}

void TCustomZirkControl::UpdateHoverLink(TVisibleItem*) {}

void TCustomZirkControl::UpdateGUI() {
  if (OnUpdateGUI) OnUpdateGUI(*this);
}

void TCustomZirkControl::BarAction(uint8_t, int32_t, const AnsiString&) {}

void TCustomZirkControl::RulerChanged(uint8_t) {}

void TCustomZirkControl::MouseDown(TMouseButton, TShiftState, int, int) {}

void TCustomZirkControl::MouseMove(TShiftState, int, int) {}

void TCustomZirkControl::MouseUp(TMouseButton, TShiftState, int, int) {}

void TCustomZirkControl::DblClick() {}

}  // namespace zirk

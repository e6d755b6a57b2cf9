// System colours: values with the top bit set stand for a colour of the desktop scheme.
#pragma once

#include "platform/zirktypes.h"

namespace zirk {

constexpr TColor clSystemColor = TColor(0x80000000u);
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;
constexpr TColor clBtnFace = clSystemColor | 15;

// A system colour gives the scheme's RGB value (black for an unknown index); any other
// value comes back with only its red, green and blue bytes.
TColor ColorToRGB(TColor color);

// The window layer sets these from its theme; until then the usual light scheme holds.
void SetSystemColor(int index, TColor rgb);

}  // namespace zirk

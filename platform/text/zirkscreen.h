// The screen's resolution, which every conversion between stored lengths and pixels uses.
#pragma once

namespace zirk {

// Pixels per inch: 96 until the window layer reports the screen's real value.
int ScreenDPI();

// Called by the window layer once it knows the screen, before any font is measured;
// values outside 1..2400 restore 96.
void SetScreenDPI(int Dpi);

}  // namespace zirk

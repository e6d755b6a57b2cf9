// The screen's resolution.
#pragma once

namespace zirk {

// Pixels per inch of the screen; 96 when there is no screen.
int ScreenDPI();

}  // namespace zirk

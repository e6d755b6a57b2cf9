// The font families installed on this machine.
#pragma once

#include <vector>

#include "platform/zirktypes.h"

namespace zirk {

// Family names as Pango's font map reports them, each once, sorted without regard to
// ASCII case.
std::vector<AnsiString> InstalledFontFamilies();

// The same question asked of fontconfig directly: the fallback when Pango reports nothing.
std::vector<AnsiString> ScreenFontNames();

// Sorts without regard to ASCII case; names equal but for case keep their order.
void SortFamilyNames(std::vector<AnsiString>& Names);

}  // namespace zirk

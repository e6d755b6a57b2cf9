// Colours as HTML and CSS write them: "#rrggbb", "#rgb", bare hex digits, rgb() and names.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/zirktypes.h"

namespace zirk {

// A colour read from HTML or CSS that is no colour.
constexpr TColor NoHTMLColor = -1;

struct THTMLColorName {
  const char* Name;  // lower case
  uint32_t Value;    // red * 65536 + green * 256 + blue, as the digits are written
};

constexpr int HTMLColorNameCount = 140;
// The CSS 3 colour keywords, alphabetical, one spelling of each grey.
extern const std::array<THTMLColorName, HTMLColorNameCount> HTMLColorNames;

// The colour (red in the low byte) or NoHTMLColor for text that is no colour; never raises.
// Only the first 255 characters are looked at.
TColor HTMLToColor(std::string_view Value);
// The first table name with this colour, else "#RRGGBB" in upper case.
AnsiString ColorToHTML(TColor Color);

// Exchanges red and blue and drops the top byte.
TColor SwapRedBlue(TColor Color);
// The colour of a lower-case name, or NoHTMLColor.
TColor FindColorName(std::string_view Name);

}  // namespace zirk

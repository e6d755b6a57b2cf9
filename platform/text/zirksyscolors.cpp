/*
 * Holds a table of 31 desktop scheme colours and resolves colours against it. A system colour
 * reads its table entry, and any other colour passes through with its top byte cleared. The table
 * is a function-local static, built on first use.
 */
#include "platform/text/zirksyscolors.h"

#include <array>

namespace zirk {

namespace {

// Red takes the low byte, green the next, blue the third: Rgb(0, 120, 215) is 0xD77800.
constexpr TColor Rgb(int r, int g, int b) { return r | g << 8 | b << 16; }

// Indexes follow the desktop's own numbering (13 selection, 15 button face, ...).
std::array<TColor, 31>& Scheme() {
  static std::array<TColor, 31> colors = {
      Rgb(200, 200, 200), Rgb(0, 0, 0),       Rgb(153, 180, 209), Rgb(191, 205, 219),
      Rgb(240, 240, 240), Rgb(255, 255, 255), Rgb(100, 100, 100), Rgb(0, 0, 0),
      Rgb(0, 0, 0),       Rgb(0, 0, 0),       Rgb(180, 180, 180), Rgb(244, 247, 252),
      Rgb(171, 171, 171), Rgb(0, 120, 215),   Rgb(255, 255, 255), Rgb(240, 240, 240),
      Rgb(160, 160, 160), Rgb(109, 109, 109), Rgb(0, 0, 0),       Rgb(0, 0, 0),
      Rgb(255, 255, 255), Rgb(105, 105, 105), Rgb(227, 227, 227), Rgb(0, 0, 0),
      Rgb(255, 255, 225), Rgb(0, 0, 0),       Rgb(0, 102, 204),   Rgb(185, 209, 234),
      Rgb(215, 228, 242), Rgb(0, 120, 215),   Rgb(240, 240, 240),
  };
  return colors;
}

}  // namespace

TColor ColorToRGB(TColor color) {
  if ((color & clSystemColor) == 0) return color & 0xFFFFFF;
  // Only the low byte is read, so clSystemColor | 0x10D also gives entry 13.
  const int index = color & 0xFF;
  return index < int(Scheme().size()) ? Scheme()[index] : clBlack;
}

void SetSystemColor(int index, TColor rgb) {
  // Indexes outside the table are ignored, and the top byte is cleared before the colour is
  // stored.
  if (index >= 0 && index < int(Scheme().size())) Scheme()[index] = rgb & 0xFFFFFF;
}

}  // namespace zirk

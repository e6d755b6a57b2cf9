// The graphics font: what the canvas draws with and the measurer measures.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/zirktypes.h"

namespace zirk {

// The letters of neighbouring text that a text is shaped beside, so that letters joining
// across take their joined forms (Apart: that text is in another font), and the direction of
// the paragraph it is drawn in: 1 right to left, 0 left to right, -1 the text's own (that of
// its first strong character). Empty: no letters beside; the direction places, never
// measures.
struct TTextAround {
  std::u16string_view Before, After;
  bool BeforeApart = false, AfterApart = false;
  int Base = -1;
  bool Empty() const { return Before.empty() && After.empty(); }
};

// The advances of the 256 code units of one page (high byte), in pixels.
using TPageWidths = std::array<int32_t, 256>;

// Style bits; the document stores them as they are, so the values are fixed.
using TFontStyles = uint32_t;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsStrikeOut = 4;
constexpr TFontStyles fsUnderline = 8;

struct TFont {
  AnsiString Name;       // family; empty picks the default family
  int Size = 12;         // points, used while PixelSize is 0
  int PixelSize = 0;     // em height in pixels when above 0
  TFontStyles Style = 0;
  TColor Color = clBlack;
  uint8_t CharSet = 0;   // kept for callers; Pango picks glyphs by code point

  bool operator==(const TFont&) const = default;
};

}  // namespace zirk

// Measures one graphics font: vertical metrics and the advance of single characters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/zirkfont.h"
#include "platform/text/zirkglibptr.h"

namespace zirk {

struct TFontMetrics {
  int Ascent = 0;   // pixels above the baseline
  int Descent = 0;  // pixels below it
  int Height = 0;   // em height in pixels
};

// Measures on a 1 x 1 image surface with the shared Pango set-up, so every width is the
// advance that drawing the character alone with the same font moves by.
class TFontMeasurer {
 public:
  explicit TFontMeasurer(const TFont& Font);
  TFontMeasurer(const TFontMeasurer&) = delete;
  TFontMeasurer& operator=(const TFontMeasurer&) = delete;

  const TFont& Font() const { return Font_; }
  const TFontMetrics& Metrics() const { return Metrics_; }

  // Width of one code point; values that are no scalar value measure as U+FFFD.
  int CharWidth(char32_t Ch);
  // Width of one UTF-16 code unit; a lone surrogate measures as U+FFFD.
  int UnitWidth(char16_t Unit);
  // Width of a UTF-8 string laid out as one piece of text.
  int TextWidth(std::string_view Utf8);

  // The installed face that Font resolves to, at its size and in the style it asks for, as
  // a key: fonts with the same key measure alike, whatever family name they ask by. Costs a
  // font match, no measuring.
  static std::string FaceKey(const TFont& Font);

 private:
  void SetText(std::string_view Utf8);

  TFont Font_;
  CairoSurfacePtr Surface_;
  CairoPtr Cr_;
  GObjectPtr<PangoLayout> Layout_;
  TFontMetrics Metrics_;
};

}  // namespace zirk

// Measures one graphics font: vertical metrics and the advance of single characters.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/zirkfont.h"
#include "platform/text/zirkglibptr.h"

namespace zirk {

struct TFontMetrics {
  int Ascent = 0;   // pixels above the baseline
  int Descent = 0;  // pixels below it
  int Height = 0;   // em height in pixels
};

// A Pango context with the shared set-up, made on a 1 x 1 image surface, for measurers of
// many fonts: each then needs only a layout of its own, not a surface and a context too.
class TMeasuringContext {
 public:
  TMeasuringContext();
  ~TMeasuringContext();
  TMeasuringContext(const TMeasuringContext&) = delete;
  TMeasuringContext& operator=(const TMeasuringContext&) = delete;
  PangoContext* Context() const { return Context_.get(); }

 private:
  GObjectPtr<PangoContext> Context_;
};

// Measures on a 1 x 1 image surface with the shared Pango set-up, so every width is the
// advance that drawing the character alone with the same font moves by. Measurers on any
// thread share one font map and take turns (TPangoSetup::LockText); one measurer is used by
// one thread at a time.
class TFontMeasurer {
 public:
  explicit TFontMeasurer(const TFont& Font);
  // Measures on Shared's context, which the measurer keeps while it lives.
  TFontMeasurer(const TFont& Font, const TMeasuringContext& Shared);
  ~TFontMeasurer();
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
  // Width of Text shaped between the letters Around it, as the canvas's TextOutBetween draws it.
  int TextWidthBetween(std::u16string_view Text, const TTextAround& Around);

  // The installed face that Font resolves to, at its size and in the style it asks for, as
  // a key: fonts with the same key measure alike, whatever family name they ask by. Costs a
  // font match, no measuring.
  static std::string FaceKey(const TFont& Font);

  // Text drawn as one piece, as the canvas draws it (in Around's direction; without one,
  // right to left when its first strong character is), where Pango puts things in it, in
  // pixels from the text's left. Offsets are UTF-16 units. Around: the letters it is shaped
  // beside, as TextWidthBetween takes them.
  // The caret before unit Offset: Pango's strong cursor.
  int CaretX(std::u16string_view Text, size_t Offset, const TTextAround& Around = {});
  // The caret stop nearest X: the leading or trailing edge of the character under X.
  size_t OffsetAtX(std::u16string_view Text, int X, const TTextAround& Around = {});
  // The stretches [left, right) that units From .. To - 1 cover, from left to right.
  std::vector<std::pair<int, int>> Ranges(std::u16string_view Text, size_t From, size_t To,
                                          const TTextAround& Around = {});

 private:
  void ReadMetrics();
  void SetText(std::string_view Utf8);
  // Sets Text as the text of the layout Shown_, unless it already is: Layout_, or Between_
  // when Around holds letters.
  void SetWide(std::u16string_view Text, const TTextAround& Around);
  // The byte index of unit Offset (rounded down to its code point's first unit).
  int ByteIndex(size_t Offset) const;

  TFont Font_;
  CairoSurfacePtr Surface_;  // none on a shared context
  CairoPtr Cr_;
  GObjectPtr<PangoLayout> Layout_;
  GObjectPtr<PangoLayout> Between_;  // made when first needed
  PangoLayout* Shown_ = nullptr;
  TFontMetrics Metrics_;
  // The text SetWide set last without letters around, in the direction WideBase_, with the
  // units and byte index where each code point starts.
  std::u16string Wide_;
  int WideBase_ = -1;
  bool WideSet_ = false;
  std::vector<size_t> Units_;
  std::vector<int> Bytes_;
};

}  // namespace zirk

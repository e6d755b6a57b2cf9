// Where Pango itself puts the caret and the characters of a text drawn as one piece in a
// font: the answers caret, clicks and highlights are checked against. Offsets are UTF-16
// units; x in pixels from the text's left.
#pragma once

#include <pango/pangocairo.h>

#include <string>
#include <string_view>

#include "model/base/zirkutf.h"
#include "platform/text/zirkfont.h"
#include "platform/text/zirkglibptr.h"
#include "platform/text/zirkpangosetup.h"

namespace zirk::test {

class TPangoOracle {
 public:
  TPangoOracle(const TFont& Font, std::u16string_view Text)
      : Surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
        Cr_(cairo_create(Surface_.get())),
        Layout_(TPangoSetup::CreateLayout(Cr_.get(), Font)),
        Text_(Text),
        Utf8_(WideToUtf8(Text)) {
    pango_layout_set_text(Layout_.get(), Utf8_.data(), static_cast<int>(Utf8_.size()));
  }
  // Byte index of unit Offset (the text holds no surrogates).
  int Index(size_t Offset) const { return static_cast<int>(WideToUtf8(Text_.substr(0, Offset)).size()); }
  // Pango's strong cursor before unit Offset.
  int CursorX(size_t Offset) const {
    PangoRectangle strong;
    pango_layout_get_cursor_pos(Layout_.get(), Index(Offset), &strong, nullptr);
    return PANGO_PIXELS(strong.x);
  }
  // The left and right of character Offset where it is drawn.
  std::pair<int, int> CharSpan(size_t Offset) const {
    PangoRectangle pos;
    pango_layout_index_to_pos(Layout_.get(), Index(Offset), &pos);
    const int a = PANGO_PIXELS(pos.x), b = PANGO_PIXELS(pos.x + pos.width);
    return {std::min(a, b), std::max(a, b)};
  }
  // Whether character Offset is drawn right to left (its leading edge on the right).
  bool RightToLeftAt(size_t Offset) const {
    PangoRectangle pos;
    pango_layout_index_to_pos(Layout_.get(), Index(Offset), &pos);
    return pos.width < 0;
  }
  int Width() const {
    PangoRectangle logical;
    pango_layout_get_extents(Layout_.get(), nullptr, &logical);
    return PANGO_PIXELS(logical.width);
  }

 private:
  CairoSurfacePtr Surface_;
  CairoPtr Cr_;
  GObjectPtr<PangoLayout> Layout_;
  std::u16string Text_;
  std::string Utf8_;
};

}  // namespace zirk::test

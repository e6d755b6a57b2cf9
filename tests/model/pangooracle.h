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
  // Base: the direction the text is laid out in, 1 right to left, 0 left to right; -1 that
  // of its first strong character.
  TPangoOracle(const TFont& Font, std::u16string_view Text, int Base = -1)
      : Surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
        Cr_(cairo_create(Surface_.get())),
        Layout_(TPangoSetup::CreateLayout(Cr_.get(), Font)),
        Text_(Text),
        Utf8_(WideToUtf8(Text)) {
    if (Base >= 0) {
      pango_context_set_base_dir(pango_layout_get_context(Layout_.get()), Base == 1 ? PANGO_DIRECTION_RTL : PANGO_DIRECTION_LTR);
      pango_layout_set_auto_dir(Layout_.get(), FALSE);
      pango_layout_context_changed(Layout_.get());
    }
    pango_layout_set_text(Layout_.get(), Utf8_.data(), static_cast<int>(Utf8_.size()));
    GObjectPtr<PangoFont> font(pango_context_load_font(pango_layout_get_context(Layout_.get()),
                                                       pango_layout_get_font_description(Layout_.get())));
    if (font) {
      FontMetricsPtr metrics(pango_font_get_metrics(font.get(), nullptr));
      Ascent_ = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics.get()));
    }
  }
  // Draws the text in black with its top-left at (X, Top), as the canvas draws a line.
  void Draw(cairo_t* Cr, int X, int Top) const {
    cairo_save(Cr);
    cairo_set_source_rgb(Cr, 0, 0, 0);
    cairo_move_to(Cr, X, Top + Ascent_);
    pango_cairo_show_layout_line(Cr, pango_layout_get_line_readonly(Layout_.get(), 0));
    cairo_restore(Cr);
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
  int Ascent_ = 0;
};

}  // namespace zirk::test

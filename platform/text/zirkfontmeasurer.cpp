#include "platform/text/zirkfontmeasurer.h"

#include <algorithm>
#include <limits>
#include <string>

#include <pango/pangocairo.h>

#include "platform/text/zirkpangosetup.h"

namespace zirk {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t Ch) { return Ch <= 0x10FFFF && (Ch < 0xD800 || Ch > 0xDFFF); }

void AppendUtf8(std::string& Out, char32_t Ch) {
  char buf[6];
  int n = g_unichar_to_utf8(static_cast<gunichar>(Ch), buf);
  Out.append(buf, n);
}

int ToPixels(int PangoUnits) { return PANGO_PIXELS(PangoUnits); }

}  // namespace

TFontMeasurer::TFontMeasurer(const TFont& Font)
    : Font_(Font),
      Surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
      Cr_(cairo_create(Surface_.get())),
      Layout_(TPangoSetup::CreateLayout(Cr_.get(), Font)) {
  PangoContext* context = pango_layout_get_context(Layout_.get());
  FontDescriptionPtr desc = TPangoSetup::Description(Font);
  GObjectPtr<PangoFont> font(pango_context_load_font(context, desc.get()));
  if (font) {
    FontMetricsPtr metrics(pango_font_get_metrics(font.get(), nullptr));
    Metrics_.Ascent = ToPixels(pango_font_metrics_get_ascent(metrics.get()));
    Metrics_.Descent = ToPixels(pango_font_metrics_get_descent(metrics.get()));
  }
  Metrics_.Height = TPangoSetup::PixelHeight(Font);
}

void TFontMeasurer::SetText(std::string_view Utf8) {
  // Like a C string, the text ends at its first NUL; Pango wants valid UTF-8 and an int
  // length.
  Utf8 = Utf8.substr(0, std::min(Utf8.find('\0'), size_t(std::numeric_limits<int>::max())));
  if (g_utf8_validate(Utf8.data(), static_cast<gssize>(Utf8.size()), nullptr)) {
    pango_layout_set_text(Layout_.get(), Utf8.data(), static_cast<int>(Utf8.size()));
    return;
  }
  gchar* valid = g_utf8_make_valid(Utf8.data(), static_cast<gssize>(Utf8.size()));
  pango_layout_set_text(Layout_.get(), valid, -1);
  g_free(valid);
}

int TFontMeasurer::TextWidth(std::string_view Utf8) {
  SetText(Utf8);
  PangoRectangle logical;
  pango_layout_get_extents(Layout_.get(), nullptr, &logical);
  return ToPixels(logical.width);
}

int TFontMeasurer::CharWidth(char32_t Ch) {
  if (Ch == 0) return 0;
  if (!IsScalarValue(Ch)) Ch = kReplacement;
  std::string text;
  AppendUtf8(text, Ch);
  return TextWidth(text);
}

int TFontMeasurer::UnitWidth(char16_t Unit) { return CharWidth(Unit); }

}  // namespace zirk

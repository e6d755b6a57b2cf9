#include "platform/text/zirkfontmeasurer.h"

#include <algorithm>
#include <limits>
#include <string>

#include <fontconfig/fontconfig.h>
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

std::string TFontMeasurer::FaceKey(const TFont& Font) {
  // Fontconfig picks the face as Pango would, from the same families, weight and slant, at a
  // twentieth of the cost of a Pango font: a document of thousands of font names resolves
  // each once.
  FcPattern* pattern = FcPatternCreate();
  std::string_view families = Font.Name;
  while (true) {
    const size_t comma = families.find(',');
    std::string family(families.substr(0, comma));
    family.erase(family.find_last_not_of(' ') + 1);
    family.erase(0, family.find_first_not_of(' '));
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (comma == std::string_view::npos) break;
    families.remove_prefix(comma + 1);
  }
  FcPatternAddInteger(pattern, FC_WEIGHT, (Font.Style & fsBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_NORMAL);
  FcPatternAddInteger(pattern, FC_SLANT, (Font.Style & fsItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  const int pixels = TPangoSetup::PixelHeight(Font);
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixels);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string key = std::to_string(pixels) + "px " + std::to_string(Font.Style & (fsBold | fsItalic)) + " ";
  FcChar8* file = nullptr;
  int index = 0;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    key += reinterpret_cast<const char*>(file);
    key += ":" + std::to_string(index);
  } else {
    key += "?" + Font.Name;  // unresolved: a face of its own
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return key;
}

}  // namespace zirk

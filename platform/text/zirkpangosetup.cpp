#include "platform/text/zirkpangosetup.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <tuple>

#include <pango/pangocairo.h>

#include "platform/text/zirkscreen.h"

namespace zirk {

namespace {

// Point sizes below one point are raised to one point.
double PointSize(const TFont& Font) { return std::max(Font.Size, 1); }

double PointsToPixels(double Points) { return Points * ScreenDPI() / 72.0; }

}  // namespace

int TPangoSetup::PixelHeight(const TFont& Font) {
  if (Font.PixelSize > 0) return std::min(Font.PixelSize, kMaxPixelSize);
  double px = std::nearbyint(PointsToPixels(PointSize(Font)));
  return static_cast<int>(std::clamp(px, 1.0, double(kMaxPixelSize)));
}

FontDescriptionPtr TPangoSetup::Description(const TFont& Font) {
  FontDescriptionPtr desc(pango_font_description_new());
  pango_font_description_set_family(desc.get(), Font.Name.c_str());
  pango_font_description_set_weight(desc.get(),
                                    (Font.Style & fsBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc.get(),
                                   (Font.Style & fsItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  double points = PointSize(Font);
  if (Font.PixelSize > 0 || PointsToPixels(points) > kMaxPixelSize)
    pango_font_description_set_absolute_size(desc.get(), PixelHeight(Font) * double(PANGO_SCALE));
  else
    pango_font_description_set_size(desc.get(), static_cast<int>(points * PANGO_SCALE));
  return desc;
}

std::unique_lock<std::recursive_mutex> TPangoSetup::LockText() {
  static std::recursive_mutex lock;
  return std::unique_lock(lock);
}

PangoFontMap* TPangoSetup::SharedFontMap() {
  static PangoFontMap* const map = pango_cairo_font_map_new();
  return map;
}

GObjectPtr<PangoContext> TPangoSetup::CreateContext(cairo_t* Cr, PangoFontMap* Map) {
  GObjectPtr<PangoContext> context;
  if (Map) {
    context.reset(pango_font_map_create_context(Map));
    pango_cairo_update_context(Cr, context.get());
  } else {
    context.reset(pango_cairo_create_context(Cr));
  }
  // Text is laid out in the target's user space: on a page drawn in printer pixels, the
  // fonts, their metrics and the boxes for missing glyphs are sized and hinted in those
  // pixels, as they are in screen pixels on the screen.
  pango_context_set_matrix(context.get(), nullptr);
  pango_cairo_context_set_resolution(context.get(), ScreenDPI());
  cairo_font_options_t* options = cairo_font_options_create();
  // Whole-pixel advances, and light hinting that leaves advances alone: the same on
  // an image surface as on a window, whatever the window's own font options say.
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  pango_cairo_context_set_font_options(context.get(), options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(context.get(), TRUE);
  return context;
}

GObjectPtr<PangoLayout> TPangoSetup::CreateLayout(cairo_t* Cr, const TFont& Font, PangoFontMap* Map) {
  GObjectPtr<PangoContext> context = CreateContext(Cr, Map);
  GObjectPtr<PangoLayout> layout(pango_layout_new(context.get()));
  SetFont(layout.get(), Font);
  return layout;
}

void TPangoSetup::SetFont(PangoLayout* Layout, const TFont& Font) {
  FontDescriptionPtr desc = Description(Font);
  pango_layout_set_font_description(Layout, desc.get());
  AttrListPtr attrs(pango_attr_list_new());
  pango_attr_list_insert(attrs.get(), pango_attr_font_features_new(kFontFeatures));
  if (Font.Style & fsUnderline)
    pango_attr_list_insert(attrs.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
  if (Font.Style & fsStrikeOut)
    pango_attr_list_insert(attrs.get(), pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(Layout, attrs.get());
}

bool TPangoSetup::TurnsFrom(std::string_view Text, int Base) {
  if (Base < 0) return false;
  const int length = static_cast<int>(std::min<size_t>(Text.size(), INT_MAX));
  PangoDirection own;
  // The test Pango makes when it chooses the direction of a layout's text.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  if (g_utf8_validate(Text.data(), length, nullptr)) {
    own = pango_find_base_dir(Text.data(), length);
  } else {
    gchar* valid = g_utf8_make_valid(Text.data(), length);
    own = pango_find_base_dir(valid, -1);
    g_free(valid);
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return (own == PANGO_DIRECTION_RTL) != (Base == 1);
}

int TPangoSetup::SetTextBetween(PangoLayout* Layout, std::string_view Text, const TBeside& Beside, int* Start) {
  std::string all;
  all.reserve(Beside.Before.size() + Text.size() + Beside.After.size() + 3);
  all.append(Beside.Before).append(Text).append(Beside.After);
  // A text that starts in the other direction is opened by a mark of the paragraph's (which
  // draws nothing), so that Pango lays it out in that direction, as the bidirectional
  // algorithm does a piece of a longer line.
  if (TurnsFrom(all, Beside.Base)) all.insert(0, Beside.Base == 1 ? "\u200F" : "\u200E");
  const int mark = static_cast<int>(all.size() - Beside.Before.size() - Text.size() - Beside.After.size());
  const int from = mark + static_cast<int>(Beside.Before.size()), to = from + static_cast<int>(Text.size());
  if (Start) *Start = from;
  if (Beside.BeforeApart || Beside.AfterApart) {
    // An attribute that changes nothing but still starts a new piece of shaping.
    AttrListPtr attrs(pango_attr_list_copy(pango_layout_get_attributes(Layout)));
    if (!attrs) attrs.reset(pango_attr_list_new());
    for (const auto& [apart, start, end] : {std::tuple{Beside.BeforeApart, mark, from},
                                            std::tuple{Beside.AfterApart, to, static_cast<int>(all.size())}}) {
      if (!apart || start == end) continue;
      PangoAttribute* piece = pango_attr_fallback_new(TRUE);
      piece->start_index = static_cast<guint>(start);
      piece->end_index = static_cast<guint>(end);
      pango_attr_list_insert(attrs.get(), piece);
    }
    pango_layout_set_attributes(Layout, attrs.get());
  }
  pango_layout_set_text(Layout, all.data(), static_cast<int>(all.size()));
  PangoLayoutLine* line = pango_layout_get_line_readonly(Layout, 0);
  if (!line) return 0;
  int width = 0;
  for (GSList* l = line->runs; l; l = l->next) {
    auto* run = static_cast<PangoGlyphItem*>(l->data);
    PangoGlyphString* glyphs = run->glyphs;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      PangoGlyphInfo& glyph = glyphs->glyphs[i];
      const int at = run->item->offset + glyphs->log_clusters[i];
      if (at >= from && at < to) {
        width += glyph.geometry.width;
        continue;
      }
      glyph.glyph = PANGO_GLYPH_EMPTY;
      glyph.geometry.width = 0;
      glyph.geometry.x_offset = 0;
    }
  }
  return width;
}

}  // namespace zirk

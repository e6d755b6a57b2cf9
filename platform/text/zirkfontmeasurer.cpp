/*
 * Measures text in one font with Pango on a 1 x 1 image surface: vertical metrics, widths, a key
 * for the face a font resolves to, and caret positions, hit tests and selection ranges in UTF-16
 * text. Every public entry takes TPangoSetup::LockText, because all layouts share one font map. A
 * measurer either owns its own surface, cairo context and layout, or makes only a layout on a
 * TMeasuringContext's context. CaretX, OffsetAtX and Ranges all go through SetWide, which converts
 * the text to UTF-8, records where each code point starts in units and in bytes, and reuses the
 * last layout when the same text and direction come again.
 */
#include "platform/text/zirkfontmeasurer.h"

#include <algorithm>
#include <limits>
#include <string>

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include "platform/text/zirkpangosetup.h"
#include "platform/text/zirkpangotext.h"
#include "platform/text/zirktextbreaks.h"

namespace zirk {

namespace {

// U+FFFD, the Unicode replacement character, is measured in place of NUL and of values that are no
// scalar value.
constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& Out, char32_t Ch) {
  // Six bytes hold the longest sequence g_unichar_to_utf8 writes.
  char buf[6];
  int n = g_unichar_to_utf8(static_cast<gunichar>(Ch), buf);
  Out.append(buf, n);
}

// Rounds Pango units (1024 to a pixel) to the nearest pixel: 1536 gives 2, 1500 gives 1.
int ToPixels(int PangoUnits) { return PANGO_PIXELS(PangoUnits); }

}  // namespace

TMeasuringContext::TMeasuringContext() {
  const auto lock = TPangoSetup::LockText();
  // The surface only lends its font options to the context; both are released at the end of this
  // block.
  const CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
  const CairoPtr cr(cairo_create(surface.get()));
  // The context takes the surface's options and keeps no reference to it.
  Context_ = TPangoSetup::CreateContext(cr.get(), TPangoSetup::SharedFontMap());
}

TMeasuringContext::~TMeasuringContext() {
  // The context holds fonts of the shared map.
  const auto lock = TPangoSetup::LockText();
  // Reset inside the body so that the context's fonts are released while the lock is held; left to
  // member destruction, the release would come after the lock had been dropped.
  Context_.reset();
}

// This form owns its surface and cairo context; the layout is made on them under the lock, and
// ReadMetrics needs that layout.
TFontMeasurer::TFontMeasurer(const TFont& Font)
    : Font_(Font),
      Surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1)),
      Cr_(cairo_create(Surface_.get())) {
  const auto lock = TPangoSetup::LockText();
  Layout_ = TPangoSetup::CreateLayout(Cr_.get(), Font, TPangoSetup::SharedFontMap());
  ReadMetrics();
}

TFontMeasurer::TFontMeasurer(const TFont& Font, const TMeasuringContext& Shared) : Font_(Font) {
  const auto lock = TPangoSetup::LockText();
  // Surface_ and Cr_ stay empty; the layout holds Shared's context, which is set up once for every
  // measurer that shares it.
  Layout_.reset(pango_layout_new(Shared.Context()));
  TPangoSetup::SetFont(Layout_.get(), Font);
  ReadMetrics();
}

// Loads the face the description resolves to on the layout's context; if none loads, Ascent and
// Descent keep their last values (0 after construction). Height never comes from the face: it is
// the pixel height the font asks for.
void TFontMeasurer::ReadMetrics() {
  const TFont& Font = Font_;
  PangoContext* context = pango_layout_get_context(Layout_.get());
  FontDescriptionPtr desc = TPangoSetup::Description(Font);
  GObjectPtr<PangoFont> font(pango_context_load_font(context, desc.get()));
  if (font) {
    // A null language asks for the metrics of the context's default language.
    FontMetricsPtr metrics(pango_font_get_metrics(font.get(), nullptr));
    Metrics_.Ascent = ToPixels(pango_font_metrics_get_ascent(metrics.get()));
    Metrics_.Descent = ToPixels(pango_font_metrics_get_descent(metrics.get()));
  }
  Metrics_.Height = TPangoSetup::PixelHeight(Font);
}

// Releases in order under the lock: the layouts, which hold fonts of the shared map, then the
// cairo context, then the surface it draws on.
TFontMeasurer::~TFontMeasurer() {
  // The layouts hold fonts of the shared map.
  const auto lock = TPangoSetup::LockText();
  Between_.reset();
  Layout_.reset();
  Cr_.reset();
  Surface_.reset();
}

void TFontMeasurer::SetText(std::string_view Utf8) {
  // SetText puts other text into Layout_, so whatever SetWide cached there no longer describes it.
  WideSet_ = false;
  // Like a C string, the text ends at its first NUL; Pango wants valid UTF-8 and an int
  // length.
  Utf8 = Utf8.substr(0, std::min(Utf8.find('\0'), size_t(std::numeric_limits<int>::max())));
  if (g_utf8_validate(Utf8.data(), static_cast<gssize>(Utf8.size()), nullptr)) {
    pango_layout_set_text(Layout_.get(), Utf8.data(), static_cast<int>(Utf8.size()));
    return;
  }
  // Invalid sequences are replaced; the repaired copy is NUL-terminated, hence the length of -1.
  gchar* valid = g_utf8_make_valid(Utf8.data(), static_cast<gssize>(Utf8.size()));
  pango_layout_set_text(Layout_.get(), valid, -1);
  g_free(valid);
}

int TFontMeasurer::TextWidth(std::string_view Utf8) {
  const auto lock = TPangoSetup::LockText();
  SetText(Utf8);
  PangoRectangle logical;
  pango_layout_get_extents(Layout_.get(), nullptr, &logical);
  // The lines hold the fonts they were shaped in: a face measured now and then does not
  // keep its system font alive in between.
  pango_layout_set_text(Layout_.get(), "", 0);
  return ToPixels(logical.width);
}

int TFontMeasurer::TextWidthBetween(std::u16string_view Text, const TTextAround& Around) {
  const auto lock = TPangoSetup::LockText();
  // A fresh layout on the same context, because SetTextBetween changes a layout's attributes:
  // Layout_ and the text SetWide cached in it are left untouched.
  GObjectPtr<PangoLayout> layout(pango_layout_new(pango_layout_get_context(Layout_.get())));
  TPangoSetup::SetFont(layout.get(), Font_);
  const std::string before = PangoUtf8(Around.Before, 0, Around.Before.size());
  const std::string after = PangoUtf8(Around.After, 0, Around.After.size());
  // SetTextBetween answers the width of Text's glyphs alone in Pango units; no Base is passed
  // here.
  return ToPixels(TPangoSetup::SetTextBetween(layout.get(), PangoUtf8(Text, 0, Text.size()),
                                              {before, after, Around.BeforeApart, Around.AfterApart}));
}

int TFontMeasurer::CharWidth(char32_t Ch) {
  // NUL measures as nothing rather than as U+FFFD.
  if (Ch == 0) return 0;
  if (!IsScalarValue(Ch)) Ch = kReplacement;
  std::string text;
  AppendUtf8(text, Ch);
  // TextWidth takes the lock itself; it is recursive, so callers that already hold it may call
  // this too.
  return TextWidth(text);
}

// A lone surrogate widened to char32_t is no scalar value, so CharWidth measures it as U+FFFD.
int TFontMeasurer::UnitWidth(char16_t Unit) { return CharWidth(Unit); }

// The key is the pixel size, Style's bold and italic bits as a number, then the matched font file
// and face index; fonts that differ only in which family name resolved to that file share a key.
std::string TFontMeasurer::FaceKey(const TFont& Font) {
  const auto lock = TPangoSetup::LockText();
  // Fontconfig picks the face as Pango would, from the same families, weight and slant, at a
  // twentieth of the cost of a Pango font: a document of thousands of font names resolves
  // each once.
  FcPattern* pattern = FcPatternCreate();
  // Splits a comma list of families and trims spaces: "Arial, Sans" adds "Arial" then "Sans", in
  // that order of preference.
  std::string_view families = Font.Name;
  while (true) {
    const size_t comma = families.find(',');
    std::string family(families.substr(0, comma));
    // On a piece that is all spaces, find_last_not_of gives npos, npos + 1 wraps to 0 and the
    // whole piece is erased, so it is skipped below.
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
  // The configuration's substitutions and then the defaults must be applied before sorting, in the
  // order a match applies them, or the head of the list could differ from the face Pango draws.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  // The best face heads the sorted list, as FcFontMatch would answer it, without preparing
  // it for rendering (another substitution pass, a third of the cost).
  FcResult result = FcResultNoMatch;
  FcFontSet* sorted = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  std::string key = std::to_string(pixels) + "px " + std::to_string(Font.Style & (fsBold | fsItalic)) + " ";
  FcChar8* file = nullptr;
  int index = 0;
  if (sorted && sorted->nfont > 0 && FcPatternGetString(sorted->fonts[0], FC_FILE, 0, &file) == FcResultMatch) {
    // A face without an index keeps index 0.
    FcPatternGetInteger(sorted->fonts[0], FC_INDEX, 0, &index);
    key += reinterpret_cast<const char*>(file);
    key += ":" + std::to_string(index);
  } else {
    key += "?" + Font.Name;  // unresolved: a face of its own
  }
  if (sorted) FcFontSetDestroy(sorted);
  FcPatternDestroy(pattern);
  return key;
}

// Units_ holds the first unit of each code point and then Text.size(); Bytes_ holds each one's
// byte offset and then the total. For "a", U+1F600, "b": Units_ is {0, 1, 3, 4} and Bytes_ is {0,
// 1, 5, 6}.
void TFontMeasurer::SetWide(std::u16string_view Text, const TTextAround& Around) {
  const bool around = !Around.Empty();
  // Only text set without letters around is reused, since Before and After are never compared.
  if (WideSet_ && !around && Around.Base == WideBase_ && Text == Wide_) return;
  Units_.clear();
  const std::string utf8 = PangoUtf8(Text, 0, Text.size(), &Units_);
  Bytes_.clear();
  Bytes_.reserve(Units_.size());
  int byte = 0;
  for (size_t k = 0; k + 1 < Units_.size(); ++k) {
    Bytes_.push_back(byte);
    size_t units = 1;
    char buf[6];
    char32_t c = CodePointAt(Text, Units_[k], units);
    // Mapped exactly as PangoUtf8 maps it, so the byte counts here match the UTF-8 that was laid
    // out.
    if (c == 0) c = kReplacement;
    byte += g_unichar_to_utf8(static_cast<gunichar>(c), buf);
  }
  Bytes_.push_back(byte);
  // Between_ is used when letters surround the text, or when its own direction differs from Base
  // and a direction mark must open it.
  if (around || TPangoSetup::TurnsFrom(utf8, Around.Base)) {
    // Shaped beside the letters, whose glyphs take no room, in the paragraph's direction:
    // offsets move past what is laid out before the text.
    if (!Between_) Between_.reset(pango_layout_new(pango_layout_get_context(Layout_.get())));
    TPangoSetup::SetFont(Between_.get(), Font_);
    const std::string before = PangoUtf8(Around.Before, 0, Around.Before.size());
    const std::string after = PangoUtf8(Around.After, 0, Around.After.size());
    int start = 0;
    TPangoSetup::SetTextBetween(Between_.get(), utf8, {before, after, Around.BeforeApart, Around.AfterApart, Around.Base},
                                &start);
    // Shifts every offset past the mark and the Before letters, so byte indices point into the
    // combined layout text.
    for (int& b : Bytes_) b += start;
    Shown_ = Between_.get();
  } else {
    pango_layout_set_text(Layout_.get(), utf8.data(), static_cast<int>(utf8.size()));
    Shown_ = Layout_.get();
  }
  Wide_.assign(Text);
  WideBase_ = Around.Base;
  WideSet_ = !around;
}

// Finds the last code point starting at or before Offset. With Units_ {0, 1, 3, 4} and Bytes_ {0,
// 1, 5, 6}, Offset 2 (the second unit of a pair) gives byte 1, and Offset 9 gives the total, 6.
int TFontMeasurer::ByteIndex(size_t Offset) const {
  const auto at = std::upper_bound(Units_.begin(), Units_.end(), Offset);
  const size_t k = at == Units_.begin() ? 0 : static_cast<size_t>(at - Units_.begin()) - 1;
  return Bytes_[std::min(k, Bytes_.size() - 1)];
}

int TFontMeasurer::CaretX(std::u16string_view Text, size_t Offset, const TTextAround& Around) {
  const auto lock = TPangoSetup::LockText();
  // Empty text answers 0 without touching the layout or the cached offsets.
  if (Text.empty()) return 0;
  SetWide(Text, Around);
  PangoRectangle strong;
  // Offsets past the end are clamped to the end of the text.
  pango_layout_get_cursor_pos(Shown_, ByteIndex(std::min(Offset, Text.size())), &strong, nullptr);
  return ToPixels(strong.x);
}

size_t TFontMeasurer::OffsetAtX(std::u16string_view Text, int X, const TTextAround& Around) {
  const auto lock = TPangoSetup::LockText();
  if (Text.empty()) return 0;
  SetWide(Text, Around);
  int index = 0, trailing = 0;
  // Converts X to Pango units, clamped to 0 .. INT_MAX: a negative X hits the left edge, and a
  // huge X cannot overflow the int Pango takes.
  const int64_t x = std::clamp<int64_t>(int64_t{X} * PANGO_SCALE, 0, std::numeric_limits<int>::max());
  // y 0 lies on the first line, the only one, since the layout has no width to wrap at.
  pango_layout_xy_to_index(Shown_, static_cast<int>(x), 0, &index, &trailing);
  // The code point at the byte index, then as many more as Pango says the click trails by.
  size_t k = static_cast<size_t>(std::upper_bound(Bytes_.begin(), Bytes_.end(), index) - Bytes_.begin());
  k = k == 0 ? 0 : k - 1;
  // With Bytes_ {0, 1, 5, 6}, index 5 gives k 2; a trailing of 1 gives k 3 and offset 4, after
  // "b". The bound keeps the answer at most Text.size().
  k = std::min(k + static_cast<size_t>(std::max(trailing, 0)), Units_.size() - 1);
  return Units_[k];
}

std::vector<std::pair<int, int>> TFontMeasurer::Ranges(std::u16string_view Text, size_t From, size_t To,
                                                       const TTextAround& Around) {
  const auto lock = TPangoSetup::LockText();
  std::vector<std::pair<int, int>> out;
  // An empty text or an empty or reversed range covers nothing.
  if (Text.empty() || From >= To) return out;
  SetWide(Text, Around);
  PangoLayoutLine* line = pango_layout_get_line_readonly(Shown_, 0);
  if (!line) return out;
  // A To at or past the end maps to the total byte count, which ByteIndex also gives.
  const int end = To >= Text.size() ? Bytes_.back() : ByteIndex(To);
  int* ranges = nullptr;
  int count = 0;
  // Pango answers start and end pairs in Pango units; mixed directions can give several.
  pango_layout_line_get_x_ranges(line, ByteIndex(From), end, &ranges, &count);
  for (int k = 0; k < count; ++k) {
    const int a = ToPixels(ranges[2 * k]), b = ToPixels(ranges[2 * k + 1]);
    // Stretches that round to no width are dropped.
    if (b <= a) continue;
    // Joins a stretch to the previous one when they touch or overlap: (0, 10) then (10, 14) become
    // (0, 14).
    if (!out.empty() && out.back().second >= a)
      out.back().second = std::max(out.back().second, b);
    else
      out.emplace_back(a, b);
  }
  // The array is Pango's and is freed with g_free.
  g_free(ranges);
  return out;
}

}  // namespace zirk

/*
 * Checks text measurement against Pango itself: the screen resolution setting and its limits, the
 * pixel height derived from a point size, the installed family list and its sort, and
 * TFontMeasurer's metrics and widths. Each measurer result is compared with LayOut, which lays the
 * same text out alone through TPangoSetup on a scratch cairo surface. This holds the measurer and
 * a drawing canvas to the same numbers. ScreenDPI is global state, so the fixture that changes it
 * restores 96 in TearDown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <pango/pangocairo.h>

#include "model/base/zirkutf.h"
#include "platform/text/zirkfontfamilies.h"
#include "platform/text/zirkfontmeasurer.h"
#include "platform/text/zirkpangosetup.h"
#include "platform/text/zirkscreen.h"

using namespace zirk;

namespace {

TFont MakeFont(const char* Name, int Size, TFontStyles Style = 0) {
  TFont f;
  f.Name = Name;
  f.Size = Size;
  f.Style = Style;
  return f;
}

// Lays Utf8 out alone on a fresh surface with the shared set-up, as a canvas drawing it
// would: the oracle for the measurer.
struct DrawnText {
  int Width = 0;
  int Baseline = 0;
  int Height = 0;
};

DrawnText LayOut(const TFont& Font, const std::string& Utf8) {
  // The surface only provides a cairo context for the layout; its 8 by 8 size does not limit the
  // text's extents.
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8));
  CairoPtr cr(cairo_create(surface.get()));
  GObjectPtr<PangoLayout> layout = TPangoSetup::CreateLayout(cr.get(), Font);
  pango_layout_set_text(layout.get(), Utf8.data(), static_cast<int>(Utf8.size()));
  PangoRectangle logical;
  pango_layout_get_extents(layout.get(), nullptr, &logical);
  // Extents are in Pango units; PANGO_PIXELS rounds them to whole pixels, the unit the measurer
  // reports in.
  return {PANGO_PIXELS(logical.width), PANGO_PIXELS(pango_layout_get_baseline(layout.get())),
          PANGO_PIXELS(logical.height)};
}

// Goes through UTF-16 and back so that lone surrogates and out-of-range values are turned into
// UTF-8 by the same conversion the measurer's callers use.
std::string Utf8Of(char32_t Ch) {
  std::u16string w;
  AppendCodePoint(w, Ch);
  return WideToUtf8(w);
}

// Every test leaves the resolution at 96 for the rest of the suite.
class ScreenDpi : public ::testing::Test {
 protected:
  void TearDown() override { SetScreenDPI(96); }
};

}  // namespace

TEST_F(ScreenDpi, DefaultsTo96AndTakesSaneValuesOnly) {
  EXPECT_EQ(ScreenDPI(), 96);
  SetScreenDPI(120);
  EXPECT_EQ(ScreenDPI(), 120);
  // An out-of-range value does not keep the previous 120; it resets the resolution to 96.
  for (int bad : {0, -5, 100000}) {
    SetScreenDPI(bad);
    EXPECT_EQ(ScreenDPI(), 96) << bad;
  }
}

TEST_F(ScreenDpi, PixelHeightFollowsResolutionAndIsBounded) {
  struct Case {
    int Dpi, Size, PixelSize, Expected;
  };
  // Pixel height is points times dpi over 72, rounded: 12 pt at 96 dpi is 16, 11 pt gives 14.67
  // and so 15, and 10 pt at 144 dpi gives 20.
  const Case cases[] = {
      {96, 12, 0, 16},  {96, 11, 0, 15}, {72, 12, 0, 12},   {144, 10, 0, 20},
      {96, 12, 20, 20},  // a pixel size wins over the point size
      {96, 0, 0, 1},     {96, -7, 0, 1},  // below one point measures as one point
      {96, 100000, 0, TPangoSetup::kMaxPixelSize}, {96, 0, 99999, TPangoSetup::kMaxPixelSize},
  };
  for (const auto& c : cases) {
    SetScreenDPI(c.Dpi);
    TFont f = MakeFont("helvetica", c.Size);
    f.PixelSize = c.PixelSize;
    EXPECT_EQ(TPangoSetup::PixelHeight(f), c.Expected) << c.Dpi << " dpi, " << c.Size << " pt";
  }
}

TEST_F(ScreenDpi, MeasurerUsesTheScreenResolution) {
  TFontMeasurer at96(MakeFont("helvetica", 12));
  SetScreenDPI(192);
  TFontMeasurer at192(MakeFont("helvetica", 12));
  // 12 pt at 192 dpi is 12 * 192 / 72 = 32 pixels.
  EXPECT_EQ(at192.Metrics().Height, 32);
  // The oracle is laid out after the resolution changed, so it also draws at 192 dpi.
  EXPECT_EQ(at192.CharWidth('M'), LayOut(MakeFont("helvetica", 12), "M").Width);
  EXPECT_GT(at192.CharWidth('M'), at96.CharWidth('M'));
}

TEST(FontFamilies, ListsThePinnedFamiliesOnceInCaseInsensitiveOrder) {
  // Both lists must hold the pinned families, be in SortFamilyNames order and hold each name once.
  for (const auto& names : {InstalledFontFamilies(), ScreenFontNames()}) {
    for (const char* family : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"})
      EXPECT_NE(std::find(names.begin(), names.end(), family), names.end()) << family;
    auto sorted = names;
    SortFamilyNames(sorted);
    EXPECT_EQ(sorted, names);
    auto unique = names;
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(std::adjacent_find(unique.begin(), unique.end()), unique.end());
  }
}

TEST(FontFamilies, SortIgnoresAsciiCaseAndKeepsTiesInOrder) {
  // "b" stays before "B" and "a" before "alpha": the sort is stable and compares without ASCII
  // case.
  std::vector<AnsiString> names = {"b", "Zeta", "alpha", "B", "a"};
  SortFamilyNames(names);
  EXPECT_EQ(names, (std::vector<AnsiString>{"a", "alpha", "b", "B", "Zeta"}));
}

TEST(FontMeasurer, MetricsAreThoseOfTheDrawnLayout) {
  // The unknown family still gets metrics that match what Pango draws for it.
  for (const TFont& font : {MakeFont("helvetica", 12), MakeFont("times", 9, fsBold),
                            MakeFont("courier", 20, fsItalic), MakeFont("no such family", 14)}) {
    TFontMeasurer m(font);
    DrawnText drawn = LayOut(font, "x");
    EXPECT_EQ(m.Metrics().Ascent, drawn.Baseline) << font.Name;
    // Ascent plus descent is the laid-out line height, while Height is the pixel em from
    // PixelHeight.
    EXPECT_EQ(m.Metrics().Ascent + m.Metrics().Descent, drawn.Height) << font.Name;
    EXPECT_EQ(m.Metrics().Height, TPangoSetup::PixelHeight(font)) << font.Name;
  }
  // DejaVu Sans at 12 pt and 96 dpi: a 16 pixel em, with ascent and descent beyond it.
  TFontMeasurer sans(MakeFont("helvetica", 12));
  EXPECT_EQ(sans.Metrics().Height, 16);
  EXPECT_GT(sans.Metrics().Ascent + sans.Metrics().Descent, 16);
}

TEST(FontMeasurer, CharWidthIsTheAdvanceOfTheCharacterDrawnAlone) {
  const TFont font = MakeFont("helvetica", 12);
  TFontMeasurer m(font);
  // Letters, a tab, a combining mark, Arabic, Hebrew, CJK without a glyph, a soft
  // hyphen, a zero-width joiner, an emoji beyond the BMP.
  for (char32_t ch : {U'K', U'W', U'i', U' ', U'\t', U'\u0301', U'\u0628', U'\u05D0', U'\u4E00',
                      U'\u00AD', U'\u200D', U'\U0001F600', U'\uFFFD'})
    EXPECT_EQ(m.CharWidth(ch), LayOut(font, Utf8Of(ch)).Width) << "U+" << std::hex << unsigned(ch);
  EXPECT_GT(m.CharWidth('W'), m.CharWidth('i'));
}

TEST(FontMeasurer, OddCharactersMeasureWithoutComplaint) {
  TFontMeasurer m(MakeFont("helvetica", 12));
  const int replacement = m.CharWidth(0xFFFD);
  // Zero ends the measured text, so it measures as nothing rather than as a glyph.
  EXPECT_EQ(m.CharWidth(0), 0);  // ends the text like a C string
  EXPECT_EQ(m.UnitWidth(0), 0);
  // Lone surrogate units are drawn as U+FFFD and so measure as wide as it.
  EXPECT_EQ(m.UnitWidth(0xD800), replacement);
  EXPECT_EQ(m.UnitWidth(0xDFFF), replacement);
  EXPECT_EQ(m.CharWidth(0x110000), replacement);
  // An invalid UTF-8 byte measures like the three-byte encoding of U+FFFD in its place.
  EXPECT_EQ(m.TextWidth("a\xFF" "b"), m.TextWidth("a\xEF\xBF\xBD" "b"));
  // Text after an embedded zero is not measured.
  EXPECT_EQ(m.TextWidth(std::string("ab\0cd", 5)), m.TextWidth("ab"));
  EXPECT_EQ(m.TextWidth(""), 0);
}

TEST(FontMeasurer, UnitWidthsAreTheAdvancesOfCharactersDrawnAlone) {
  const TFont font = MakeFont("helvetica", 12);
  TFontMeasurer m(font);
  // Controls and Latin, combining marks, Arabic, punctuation and format characters, CJK,
  // surrogates (drawn as U+FFFD), specials.
  for (int pageByte : {0x00, 0x03, 0x06, 0x20, 0x4E, 0xD8, 0xFF}) {
    for (int low = 0; low < 256; ++low) {
      const char32_t unit = static_cast<char32_t>(pageByte << 8 | low);
      // Unit zero is expected to be 0 wide without a layout, matching the terminator rule above.
      const int drawn = unit == 0 ? 0 : LayOut(font, Utf8Of(unit)).Width;
      ASSERT_EQ(m.UnitWidth(static_cast<char16_t>(unit)), drawn) << "U+" << std::hex << unsigned(unit);
    }
  }
}

TEST(FontMeasurer, StringWidthIsTheSumOfItsCharacters) {
  // Kerning pairs and ligature candidates: with both off the drawn string is exactly as
  // wide as its characters added up.
  for (const TFont& font : {MakeFont("helvetica", 12), MakeFont("times", 17, fsItalic),
                            MakeFont("helvetica", 30, fsBold)}) {
    TFontMeasurer m(font);
    for (const char* text : {"AVAWAVTo. Ty", "office affluent fi fl", "Wa, Yo! LT \"A\""}) {
      int sum = 0;
      // The sum goes over UTF-16 units, the granularity UnitWidth works in.
      for (char16_t unit : Utf8ToWide(text)) sum += m.UnitWidth(unit);
      EXPECT_EQ(m.TextWidth(text), sum) << font.Name << ": " << text;
      // Pango's own width must match too, which only holds with kerning and ligatures turned off
      // in the shared set-up.
      EXPECT_EQ(LayOut(font, text).Width, sum) << font.Name << ": " << text;
    }
  }
}

TEST(FontMeasurer, StylesChangeWidthsButLinesDoNot) {
  TFontMeasurer plain(MakeFont("helvetica", 12));
  TFontMeasurer bold(MakeFont("helvetica", 12, fsBold));
  TFontMeasurer lined(MakeFont("helvetica", 12, fsUnderline | fsStrikeOut));
  EXPECT_GT(bold.TextWidth("mmmm"), plain.TextWidth("mmmm"));
  // Underline and strike-out are drawn over the glyphs and change neither widths nor ascent.
  EXPECT_EQ(lined.TextWidth("mmmm"), plain.TextWidth("mmmm"));
  EXPECT_EQ(lined.Metrics().Ascent, plain.Metrics().Ascent);
}

TEST(FontMeasurer, LargeFontsGiveWidthsBeyondOneByte) {
  TFontMeasurer big(MakeFont("helvetica", 300));
  // 300 pt at 96 dpi is 300 * 96 / 72 = 400 pixels, and a W that wide passes 255.
  EXPECT_EQ(big.Metrics().Height, 400);
  EXPECT_GE(big.CharWidth('W'), 256);
  TFontMeasurer huge(MakeFont("helvetica", 1000000));
  // A million points is capped at kMaxPixelSize, which still draws wider than 400 pixels.
  EXPECT_EQ(huge.Metrics().Height, TPangoSetup::kMaxPixelSize);
  EXPECT_GT(huge.CharWidth('W'), big.CharWidth('W'));
}

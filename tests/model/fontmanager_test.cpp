#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "model/base/zirkdiag.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/layoutdump.h"
#include "model/manyscripts.h"
#include "model/tree/zirkdump.h"
#include "platform/text/zirkfontfamilies.h"
#include "platform/text/zirkfontmeasurer.h"

using namespace zirk;
using namespace zirk::test;

namespace {

class FontManagerTest : public ::testing::Test {
 protected:
  TZirkFontManager fm;

  // A font interned from the default work font with a few attributes changed.
  TZirkFont* Font(const std::function<void(TZirkFont&)>& Change = {}) {
    fm.ResetDefaultFont();
    if (Change) Change(*fm.WorkFont);
    return fm.GetFont();
  }

  // What the platform measures for the family, size and style of Font at Zoom.
  static TFontMeasurer MeasurerFor(const TZirkFont& Font, int Size) {
    TFont f;
    f.Name = Font.Name;
    f.Size = Size;
    f.Style = Font.Style;
    return TFontMeasurer(f);
  }

  static int32_t SumOfWidths(TFontMeasurer& M, const WideString& Text) {
    int32_t sum = 0;
    for (char16_t unit : Text) sum += M.UnitWidth(unit);
    return sum;
  }

  static std::vector<uint8_t> PageBytes(const TZirkCachedFont& Entry) {
    std::vector<uint8_t> bytes;
    for (const auto& page : Entry.Pages) bytes.push_back(page.PageByte);
    return bytes;
  }
};

}  // namespace

TEST(ZirkFont, StartsWithNoBackgroundAndUnitZoom) {
  TZirkFont f;
  EXPECT_EQ(f.BackColor, clNone);
  EXPECT_EQ(f.Zoom, 1.0);
  EXPECT_EQ(f.Color, 0);
  EXPECT_EQ(f.Underline, 0);
  EXPECT_EQ(f.Size, 0);
  EXPECT_EQ(f.Name, "");
  EXPECT_EQ(f.CharSet, 0);
  EXPECT_EQ(f.Style, 0u);
  EXPECT_EQ(f.CachedFont, nullptr);
  EXPECT_EQ(f.GetPaintFont(), nullptr);
  EXPECT_EQ(f.TextWidth(u"abc", 1, 0), 0);
}

TEST(ZirkFont, EqualComparesEveryAttributeAndAssignCopiesThem) {
  const std::function<void(TZirkFont&)> changes[] = {
      [](TZirkFont& f) { f.Name = "Helvetica"; }, [](TZirkFont& f) { f.Color = 0xFF; },
      [](TZirkFont& f) { f.BackColor = 0; },      [](TZirkFont& f) { f.Underline = 2; },
      [](TZirkFont& f) { f.Size = 13; },          [](TZirkFont& f) { f.CharSet = 1; },
      [](TZirkFont& f) { f.Style = fsItalic; },   [](TZirkFont& f) { f.Zoom = 1.0000001; },
  };
  TZirkFont base;
  base.Name = "helvetica";
  base.Size = 12;
  for (size_t i = 0; i < std::size(changes); ++i) {
    TZirkFont other;
    other.Assign(base);
    EXPECT_TRUE(other.Equal(base)) << i;
    changes[i](other);
    EXPECT_FALSE(other.Equal(base)) << i;
    TZirkFont copy;
    copy.Assign(other);
    EXPECT_TRUE(copy.Equal(other)) << i;
  }
}

TEST_F(FontManagerTest, ResetDefaultFontKeepsOnlyTheCharacterSet) {
  fm.WorkFont->Name = "times";
  fm.WorkFont->Size = 30;
  fm.WorkFont->Color = 0x123456;
  fm.WorkFont->BackColor = 0;
  fm.WorkFont->Style = fsBold | fsStrikeOut;
  fm.WorkFont->Underline = 3;
  fm.WorkFont->CharSet = 7;
  fm.WorkFont->Zoom = 2.0;
  fm.ResetDefaultFont();
  const TZirkFont& w = *fm.WorkFont;
  EXPECT_EQ(w.Name, "helvetica");
  EXPECT_EQ(w.Size, 12);
  EXPECT_EQ(w.Color, 0);
  EXPECT_EQ(w.BackColor, clNone);
  EXPECT_EQ(w.Style, 0u);
  EXPECT_EQ(w.Underline, 0);
  EXPECT_EQ(w.Zoom, 0.0);
  EXPECT_EQ(w.CharSet, 7);
  EXPECT_EQ(w.CachedFont, nullptr);
  EXPECT_EQ(fm.Zoom(), 1.0);
}

TEST_F(FontManagerTest, SameAttributesGiveTheSameFont) {
  TZirkFont* a = Font();
  TZirkFont* b = Font();
  EXPECT_EQ(a, b);
  EXPECT_TRUE(a->Equal(*fm.WorkFont));
  EXPECT_NE(a, fm.WorkFont.get());
  EXPECT_EQ(fm.Fonts().size(), 1u);
  EXPECT_EQ(fm.CachedFonts().size(), 1u);
  EXPECT_EQ(fm.WorkFont->CachedFont, nullptr);
}

TEST_F(FontManagerTest, TheFirstEqualFontIsTheAnswerAfterAZoomMadeTwoEqual) {
  TZirkFont* first = Font();  // zoom 0
  TZirkFont* second = Font([](TZirkFont& w) { w.Zoom = 2.0; });
  ASSERT_NE(first, second);
  // The zoom makes both equal; the answer is the earlier one, whatever was asked last.
  fm.SetZoom(3.0);
  EXPECT_EQ(Font([](TZirkFont& w) { w.Zoom = 3.0; }), first);
  second->SetZoom(4.0);
  EXPECT_EQ(Font([](TZirkFont& w) { w.Zoom = 4.0; }), second);
  first->SetZoom(4.0);
  EXPECT_EQ(Font([](TZirkFont& w) { w.Zoom = 4.0; }), first);
  EXPECT_EQ(fm.Fonts().size(), 2u);
}

TEST_F(FontManagerTest, ManyFontsAreFoundAgainByEveryAttribute) {
  // Each case varies one attribute (the last one three) over the fonts.
  const std::function<void(TZirkFont&, int)> changes[] = {
      [](TZirkFont& w, int i) { w.Color = i; },
      [](TZirkFont& w, int i) { w.BackColor = i; },
      [](TZirkFont& w, int i) { w.Size = 1 + i; },
      [](TZirkFont& w, int i) { w.Name = "f" + std::to_string(i); },
      [](TZirkFont& w, int i) { w.Underline = i % 4; w.Style = i / 4 % 8; w.CharSet = uint8_t(i / 32); },
  };
  constexpr int Count = 500;
  // A reset keeps the character set, so each font sets it.
  const auto font = [&](const std::function<void(TZirkFont&, int)>& Change, int I) {
    return Font([&](TZirkFont& w) {
      w.CharSet = 0;
      Change(w, I);
    });
  };
  std::vector<TZirkFont*> made;
  for (const auto& change : changes)
    for (int i = 0; i < Count; ++i) made.push_back(font(change, i));
  const size_t interned = fm.Fonts().size();
  size_t k = 0;
  for (const auto& change : changes)
    for (int i = 0; i < Count; ++i, ++k) {
      TZirkFont* again = font(change, i);
      ASSERT_EQ(again, made[k]) << "change " << k / Count << ", font " << i;
      EXPECT_TRUE(again->Equal(*fm.WorkFont));
    }
  EXPECT_EQ(fm.Fonts().size(), interned);

  // The zoom is compared too, also after a zoom changed it on the interned fonts.
  fm.SetZoom(2.0);
  TZirkFont* unzoomed = font([](TZirkFont&, int) {}, 0);
  EXPECT_EQ(unzoomed->Zoom, 0.0);
  EXPECT_EQ(fm.Fonts().size(), interned + 1);
  // made[0] has the default attributes (black is colour 0) and is now at zoom 2.
  EXPECT_EQ(font([](TZirkFont& w, int) { w.Zoom = 2.0; }, 0), made[0]);
}

TEST_F(FontManagerTest, OnlyKeyAttributesMakeANewCacheEntry) {
  TZirkFont* base = Font();
  struct Case {
    const char* What;
    std::function<void(TZirkFont&)> Change;
    bool SharesEntry;
  };
  const Case cases[] = {
      {"colour", [](TZirkFont& f) { f.Color = 0x0000FF; }, true},
      {"background", [](TZirkFont& f) { f.BackColor = 0xFFFF00; }, true},
      {"underline", [](TZirkFont& f) { f.Underline = 1; }, true},
      {"font zoom field", [](TZirkFont& f) { f.Zoom = 1.0; }, true},
      {"name case", [](TZirkFont& f) { f.Name = "Helvetica"; }, false},
      {"size", [](TZirkFont& f) { f.Size = 14; }, false},
      {"style", [](TZirkFont& f) { f.Style = fsBold; }, false},
      {"character set", [](TZirkFont& f) { f.CharSet = 2; }, false},
  };
  for (const auto& c : cases) {
    TZirkFont* other = Font(c.Change);
    EXPECT_NE(other, base) << c.What;
    EXPECT_EQ(other->CachedFont == base->CachedFont, c.SharesEntry) << c.What;
    EXPECT_EQ(Font(c.Change), other) << c.What;
  }
  EXPECT_EQ(fm.Fonts().size(), 1 + std::size(cases));
  EXPECT_EQ(fm.CachedFonts().size(), 5u);
}

TEST_F(FontManagerTest, EntryIsKeyedAndMeasuredLikeThePlatformFont) {
  TZirkFont* f = Font([](TZirkFont& w) {
    w.Name = "times";
    w.Size = 15;
    w.Style = fsBold | fsItalic | fsStrikeOut;
    w.Underline = 2;
  });
  const TZirkCachedFont& e = *f->CachedFont;
  EXPECT_EQ(e.KeyName, "times");
  EXPECT_EQ(e.KeySize, 15);
  EXPECT_EQ(e.KeyStyle, fsBold | fsItalic | fsStrikeOut);
  EXPECT_EQ(e.Font.Name, "times");
  EXPECT_EQ(e.Font.Size, 15);
  EXPECT_EQ(e.Font.Style, fsBold | fsItalic | fsStrikeOut);  // the underline stays out

  TFontMeasurer m = MeasurerFor(*f, 15);
  EXPECT_EQ(e.Ascent(), m.Metrics().Ascent);
  EXPECT_EQ(e.Descent(), m.Metrics().Descent);
  EXPECT_EQ(e.Height(), m.Metrics().Height);
  EXPECT_EQ(e.Height(), 20);  // 15 pt at 96 dpi
  EXPECT_EQ(e.HalfLeading(), (e.Ascent() + e.Descent() - e.Height() + 1) / 2);
  EXPECT_TRUE(e.Pages.empty());
}

// An entry is measured by the first question that needs its metrics or a width, and
// answers as if it had been measured when it was made.
TEST_F(FontManagerTest, EntriesAreMeasuredWhenFirstAskedFor) {
  const std::function<int32_t(TZirkCachedFont&)> asks[] = {
      [](TZirkCachedFont& e) { return e.Ascent(); },
      [](TZirkCachedFont& e) { return e.Descent(); },
      [](TZirkCachedFont& e) { return e.HalfLeading(); },
      [](TZirkCachedFont& e) { return e.Height(); },
      [](TZirkCachedFont& e) { return e.LineHeight(); },
      [](TZirkCachedFont& e) { return e.TextWidth(u"Wide", 1, 0); },
      [](TZirkCachedFont& e) { return e.FindPage(0); },
  };
  int size = 10;
  for (const auto& ask : asks) {
    SCOPED_TRACE(size);
    TZirkFont* f = Font([&](TZirkFont& w) { w.Size = size; });
    TZirkCachedFont& e = *f->CachedFont;
    EXPECT_FALSE(e.Measured());
    ask(e);
    EXPECT_TRUE(e.Measured());
    TFontMeasurer m = MeasurerFor(*f, size);
    EXPECT_EQ(e.Ascent(), m.Metrics().Ascent);
    EXPECT_EQ(e.Height(), m.Metrics().Height);
    EXPECT_EQ(e.TextWidth(u"Wide", 1, 0), SumOfWidths(m, u"Wide"));
    ++size;
  }
}

TEST_F(FontManagerTest, PaintFontTakesTheColourOfTheLastCaller) {
  TZirkFont* red = Font([](TZirkFont& w) { w.Color = 0x0000FF; });
  TZirkFont* blue = Font([](TZirkFont& w) { w.Color = 0xFF0000; });
  ASSERT_EQ(red->CachedFont, blue->CachedFont);
  TFont* paint = red->GetPaintFont();
  EXPECT_EQ(paint, &red->CachedFont->Font);
  EXPECT_EQ(paint->Color, 0x0000FF);
  EXPECT_EQ(blue->GetPaintFont()->Color, 0xFF0000);
  EXPECT_EQ(fm.WorkFont->GetPaintFont(), nullptr);
}

TEST_F(FontManagerTest, TextWidthSumsSingleCharacterWidths) {
  TZirkFont* f = Font();
  TFontMeasurer m = MeasurerFor(*f, 12);
  const WideString text = u"Hello, AVAWA office\tW\u00E9\u4E00\u00FF";
  struct Case {
    int32_t Start, Count;
    WideString Expected;
  };
  const Case cases[] = {
      {1, 0, text},                // 0 runs to the end
      {1, int32_t(text.size()), text},
      {8, 5, u"AVAWA"},
      {3, 0, text.substr(2)},
      {0, 3, u"He"},               // clamped to the text
      {int32_t(text.size()), 10, u"\u00FF"},
      {int32_t(text.size()) + 1, 1, u""},
      {2, -1, u""},
      {2147483647, 2147483647, u""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(f->TextWidth(text, c.Start, c.Count), SumOfWidths(m, c.Expected))
        << c.Start << "," << c.Count;
  EXPECT_EQ(f->TextWidth(u"", 1, 0), 0);
  EXPECT_GT(f->TextWidth(text, 1, 0), 0);
}

TEST_F(FontManagerTest, PagesAreMeasuredOnceInOrderOfUse) {
  TZirkFont* f = Font();
  const TZirkCachedFont& e = *f->CachedFont;
  // Latin and CJK alternate: two pages, each measured once.
  EXPECT_GT(f->TextWidth(u"a\u4E00b\u4E01c\u4E02", 1, 0), 0);
  EXPECT_EQ(PageBytes(e), (std::vector<uint8_t>{0x00, 0x4E}));
  // A range starting in the middle looks its first page up, even page $FF.
  f->TextWidth(u"ab\uFF21\uFF22", 3, 2);
  EXPECT_EQ(PageBytes(e), (std::vector<uint8_t>{0x00, 0x4E, 0xFF}));
  f->TextWidth(u"\u4E03xyz\uFF23", 1, 0);
  EXPECT_EQ(e.Pages.size(), 3u);
  TFontMeasurer m = MeasurerFor(*f, 12);
  // Of a page only the characters asked for are measured.
  for (int low : {int('a'), int('z')}) EXPECT_EQ(e.Pages[0].Widths[low], m.UnitWidth(static_cast<char16_t>(low)));
  for (int low : {0, int('d'), 0xFF}) EXPECT_EQ(e.Pages[0].Widths[low], TCharWidthPage::Unmeasured);
  EXPECT_EQ(std::ranges::count_if(e.Pages[1].Widths, [](int32_t W) { return W != TCharWidthPage::Unmeasured; }),
            4);
}

namespace {

// The widths the cache gives, a character at a time in an order that jumps between pages
// and comes back, and within strings, are those of each character measured alone, for a
// table of fonts and of characters: Latin with accents, Greek, Cyrillic, Hebrew, Arabic,
// Devanagari, CJK, combining marks, controls and the tab, format and special characters, a
// lone surrogate, and 256 pixels and more.
void ExpectWidthsAsMeasuredAlone(TZirkFontManager& Fm, const char* Family) {
  WideString chars =
      u"aW\u00E9\u00DF\u0152\u03A9\u03B1\u0416\u044F\u05D0\u05E9\u0627\u0645\u0915\u093F\u4E00\u6587"
      u"\u3042\uAC00\u0301\u0308\u0009\u0001\u007F\u00A0\u00AD\u200B\u200D\u2028\u20AC\uFB01\uFFFD"
      u"\uFF21 0";
  chars += char16_t(0xD800);
  struct TCase {
    int Size;
    TFontStyles Style;
  };
  for (const TCase c : {TCase{12, 0}, TCase{9, fsBold}, TCase{17, fsItalic | fsBold}, TCase{300, 0}}) {
    SCOPED_TRACE(std::string(Family) + " " + std::to_string(c.Size) + " style " + std::to_string(c.Style));
    Fm.ResetDefaultFont();
    Fm.WorkFont->Name = Family;
    Fm.WorkFont->Size = c.Size;
    Fm.WorkFont->Style = c.Style;
    TZirkFont* f = Fm.GetFont();
    TFont g;
    g.Name = Family;
    g.Size = c.Size;
    g.Style = c.Style;
    TFontMeasurer alone(g);
    for (int round = 0; round < 2; ++round)
      for (size_t k = 0; k < chars.size(); ++k) {
        const size_t i = (k * 7 + static_cast<size_t>(round)) % chars.size();
        EXPECT_EQ(f->TextWidth(chars.substr(i, 1), 1, 0), alone.UnitWidth(chars[i])) << "U+" << std::hex << unsigned(chars[i]);
      }
    // A string sums its characters (none of these joins the one before it).
    const WideString latin = u"Hello, w\u00F6rld \u0416\u05D0\u4E00\u0009x";
    int32_t sum = 0;
    for (const char16_t unit : latin) sum += alone.UnitWidth(unit);
    EXPECT_EQ(f->TextWidth(latin, 1, 0), sum);
  }
}

}  // namespace

TEST_F(FontManagerTest, WidthsAreThoseOfCharactersMeasuredAlone) {
  for (const char* family : {"helvetica", "DejaVu Serif", "DejaVu Sans Mono"}) ExpectWidthsAsMeasuredAlone(fm, family);
}

TEST(FontManagerSystemFonts, WidthsAreThoseOfCharactersMeasuredAlone) {
  TZirkFontManager fm;
  for (const char* family : {"helvetica", "times", "WenQuanYi Micro Hei"}) ExpectWidthsAsMeasuredAlone(fm, family);
}

TEST_F(FontManagerTest, WidthsOf256PixelsAndMoreStayWhole) {
  TZirkFont* f = Font([](TZirkFont& w) { w.Size = 300; });
  TFontMeasurer m = MeasurerFor(*f, 300);
  ASSERT_GE(m.UnitWidth('W'), 256);
  EXPECT_EQ(f->TextWidth(u"W", 1, 0), m.UnitWidth('W'));
  EXPECT_EQ(f->TextWidth(u"WWW", 1, 0), 3 * m.UnitWidth('W'));
}

TEST_F(FontManagerTest, LineHeightRoundsHalvesToEven) {
  TZirkCachedFont& e = *Font()->CachedFont;
  EXPECT_EQ(e.LineHeight(), 20);  // 16 pixels
  struct Case {
    int32_t Height, LineHeight;
  };
  for (const Case& c : {Case{10, 12}, Case{14, 18}, Case{2, 2}, Case{6, 8}, Case{0, 0}, Case{13, 16}}) {
    EXPECT_EQ(TZirkCachedFont::LineHeightOf(c.Height), c.LineHeight) << c.Height;
  }
}

TEST_F(FontManagerTest, ZoomMovesFontsToEntriesOfTheZoomedSize) {
  TZirkFont* black = Font();
  TZirkFont* red = Font([](TZirkFont& w) { w.Color = 0xFF; });
  TZirkCachedFont* unzoomed = black->CachedFont;
  ASSERT_EQ(red->CachedFont, unzoomed);
  black->TextWidth(u"abc", 1, 0);
  ASSERT_EQ(unzoomed->Pages.size(), 1u);

  fm.SetZoom(2.0);
  EXPECT_EQ(black->Zoom, 2.0);
  EXPECT_EQ(red->Zoom, 2.0);
  TZirkCachedFont* zoomed = black->CachedFont;
  EXPECT_NE(zoomed, unzoomed);
  EXPECT_EQ(red->CachedFont, zoomed);
  EXPECT_EQ(zoomed->KeySize, 24);
  EXPECT_EQ(zoomed->Height(), 32);
  EXPECT_TRUE(zoomed->Pages.empty());
  TFontMeasurer m = MeasurerFor(*black, 24);
  EXPECT_EQ(black->TextWidth(u"abc", 1, 0), SumOfWidths(m, u"abc"));
  // The entry nobody uses now keeps its key and its pages.
  EXPECT_EQ(unzoomed->KeySize, 12);
  EXPECT_EQ(unzoomed->Pages.size(), 1u);

  // The same zoom again changes nothing.
  fm.SetZoom(2.0);
  EXPECT_EQ(black->CachedFont, zoomed);
  EXPECT_EQ(zoomed->Pages.size(), 1u);

  // Back to 1.0: the first entry serves again, pages and all.
  fm.SetZoom(1.0);
  EXPECT_EQ(black->CachedFont, unzoomed);
  EXPECT_EQ(unzoomed->Pages.size(), 1u);
  EXPECT_EQ(fm.CachedFonts().size(), 2u);
}

TEST_F(FontManagerTest, NewFontsAfterAZoomAreKeyedAtTheManagersZoom) {
  TZirkFont* before = Font();
  fm.SetZoom(1.5);
  // The work font's zoom is 0.0 after a reset, so it no longer equals the zoomed font.
  TZirkFont* after = Font();
  EXPECT_NE(after, before);
  EXPECT_EQ(after->Zoom, 0.0);
  EXPECT_EQ(after->CachedFont, before->CachedFont);
  EXPECT_EQ(after->CachedFont->KeySize, 18);
  fm.SetZoom(1.0);
  EXPECT_EQ(after->CachedFont->KeySize, 12);
  EXPECT_EQ(before->CachedFont, after->CachedFont);
}

TEST_F(FontManagerTest, FontsThatShareAZoomedEntrySplitAgain) {
  // 8 and 9 points both round to 4 at zoom 0.5 (4.5 to even).
  fm.SetZoom(0.5);
  TZirkFont* small = Font([](TZirkFont& w) { w.Size = 8; });
  TZirkFont* large = Font([](TZirkFont& w) { w.Size = 9; });
  ASSERT_EQ(small->CachedFont, large->CachedFont);
  EXPECT_EQ(small->CachedFont->KeySize, 4);
  fm.SetZoom(1.0);
  ASSERT_NE(small->CachedFont, large->CachedFont);
  EXPECT_EQ(small->CachedFont->KeySize, 8);
  EXPECT_EQ(large->CachedFont->KeySize, 9);
  TFontMeasurer m8 = MeasurerFor(*small, 8), m9 = MeasurerFor(*large, 9);
  EXPECT_EQ(small->TextWidth(u"Width", 1, 0), SumOfWidths(m8, u"Width"));
  EXPECT_EQ(large->TextWidth(u"Width", 1, 0), SumOfWidths(m9, u"Width"));
  EXPECT_EQ(small->CachedFont->Height(), m8.Metrics().Height);
}

TEST_F(FontManagerTest, ZoomedSizesOf256AndMoreKeepTheirValue) {
  TZirkFont* f = Font([](TZirkFont& w) { w.Size = 200; });
  fm.SetZoom(2.0);
  EXPECT_EQ(f->CachedFont->KeySize, 400);
  EXPECT_EQ(f->CachedFont->Font.Size, 400);
  TFontMeasurer m = MeasurerFor(*f, 400);
  EXPECT_EQ(f->CachedFont->Height(), m.Metrics().Height);
  EXPECT_EQ(f->TextWidth(u"M", 1, 0), m.UnitWidth('M'));
}

TEST_F(FontManagerTest, RejectsZoomsThatAreNoPositiveNumber) {
  for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL})
    EXPECT_THROW(fm.SetZoom(bad), Exception) << bad;
  EXPECT_EQ(fm.Zoom(), 1.0);
}

TEST_F(FontManagerTest, DebugDumpListsEntriesAndPages) {
  Font()->TextWidth(u"a\u4E00", 1, 0);
  Font([](TZirkFont& w) { w.Color = 5; });
  TDiagCapture diag;
  fm.DebugDump();
  EXPECT_EQ(diag.Text(),
            "1 cached fonts, 2 fonts\nhelvetica 12 pt style 0 charset 0 pages: 00 4E\n");
}

TEST(FontList, CutsFoundriesAndSortsWithoutRegardToCase) {
  const std::vector<AnsiString> reported = {
      "zapf", "courier [adobe]", "Helvetica [Adobe]", "courier [adobe]x", "  times [urw] ", "Courier",
      "helvetica [bitstream]", "Arial"};
  EXPECT_EQ(BuildFontList(reported, nullptr),
            (std::vector<AnsiString>{"adobe courier", "Arial", "courier", "Courier", "Helvetica", "helvetica",
                                     "times", "zapf"}));
}

TEST(FontList, FallsBackToTheScreenFontsWhenNothingIsReported) {
  auto screen = [] { return std::vector<AnsiString>{"b [x]", "a"}; };
  EXPECT_EQ(BuildFontList({}, screen), (std::vector<AnsiString>{"b [x]", "a"}));
  EXPECT_EQ(BuildFontList({}, nullptr), std::vector<AnsiString>{});
}

TEST(FontList, HoldsTheInstalledFamilies) {
  const auto list = GetFontList();
  EXPECT_EQ(list, BuildFontList(InstalledFontFamilies(), nullptr));
  EXPECT_NE(std::find(list.begin(), list.end(), "DejaVu Sans"), list.end());
}

TEST(GlobalFontManager, IsOneManagerWithAFinder) {
  EXPECT_EQ(&*FontManager, &TheFontManager());
  ASSERT_NE(FontManager->FontFinder, nullptr);
  EXPECT_EQ(FontManager->FontFinder->FamilyList(), GetFontList());
  FontManager->ResetDefaultFont();
  TZirkFont* f = FontManager->GetFont();
  EXPECT_EQ(FontManager->GetFont(), f);
  EXPECT_EQ(f->Name, "helvetica");
  EXPECT_NE(f->CachedFont, nullptr);
}

// Each thread has a manager of its own: documents on two threads share no font.
TEST(GlobalFontManager, EachThreadHasItsOwn) {
  TZirkFontManager* here = &*FontManager;
  TZirkFontManager* there = nullptr;
  int32_t width = 0;
  std::thread([&] {
    there = &*FontManager;
    FontManager->ResetDefaultFont();
    width = FontManager->GetFont()->TextWidth(u"Hello", 1, 0);
  }).join();
  EXPECT_NE(here, there);
  FontManager->ResetDefaultFont();
  EXPECT_EQ(FontManager->GetFont()->TextWidth(u"Hello", 1, 0), width);
}

namespace {

// What laying out a document leaves to compare: every position the pass stores.
struct TLaidOut {
  int32_t Pages = 0;
  std::string Dump;
  bool operator==(const TLaidOut&) const = default;
};

void BuildManyScripts(TZirkDocument& Doc) {
  Doc.Clear(false, false);
  AddManyScripts(Doc, 40);
  Doc.Normalize();
}

TLaidOut LayOut(TZirkDocument& Doc) {
  Doc.Renderer->FormatDocument();
  return {Doc.PageCount, LayoutDump(Doc)};
}

// Eight threads each building and laying out documents in many scripts and fonts get what
// this thread gets.
void ExpectEightThreadsLayOutAsOneDoes() {
  TZirkDocument here;
  BuildManyScripts(here);
  const TLaidOut expected = LayOut(here);
  ASSERT_GT(expected.Pages, 1);
  std::vector<std::vector<TLaidOut>> got(8);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        TZirkDocument doc;
        BuildManyScripts(doc);
        got[t].push_back(LayOut(doc));
      }
    });
  for (auto& t : threads) t.join();
  for (const auto& mine : got)
    for (const TLaidOut& one : mine) EXPECT_EQ(one, expected);
}

}  // namespace

TEST(GlobalFontManager, EightThreadsLayOutManyScriptsAsOneDoes) { ExpectEightThreadsLayOutAsOneDoes(); }
TEST(GlobalFontManagerSystemFonts, EightThreadsLayOutManyScriptsAsOneDoes) { ExpectEightThreadsLayOutAsOneDoes(); }

// A document held in a thread_local variable is freed when its thread ends, after the
// thread's font manager may have gone: the fonts its runs use keep their manager.
class ThreadFonts : public TTempDir {};

TEST_F(ThreadFonts, AThreadLocalDocumentIsFreedAfterTheThreadsFonts) {
  static int32_t pages = 0;
  std::thread([] {
    thread_local std::unique_ptr<TZirkDocument> held;
    held.reset();  // made before the thread's fonts, so freed after them
    held = std::make_unique<TZirkDocument>();
    BuildManyScripts(*held);
    pages = LayOut(*held).Pages;
  }).join();
  EXPECT_GT(pages, 1);
}

// A document built on a thread that has ended is laid out, edited, saved and freed on
// another, as it would be on the thread that built it.
TEST_F(ThreadFonts, ADocumentOfAnEndedThreadIsUsedOnAnother) {
  const std::string hereFile = File("here.zrk"), thereFile = File("there.zrk");
  TZirkDocument here;
  BuildManyScripts(here);
  LayOut(here);
  here.Caret->SetPosition(here.Child(0)->Child(0), 2, -1);
  here.InsertText(u"\u05E9\u65E5 typed");
  const TLaidOut expected = LayOut(here);
  here.SaveToFile(hereFile);

  for (int use = 0; use < 4; ++use) {
    SCOPED_TRACE("use " + std::to_string(use));
    std::unique_ptr<TZirkDocument> doc;
    std::thread([&] {
      doc = std::make_unique<TZirkDocument>();
      BuildManyScripts(*doc);
      if (use % 2) LayOut(*doc);  // measured there too
    }).join();
    if (use == 3) {
      doc.reset();  // freed without being used here
      continue;
    }
    LayOut(*doc);
    doc->Caret->SetPosition(doc->Child(0)->Child(0), 2, -1);
    doc->InsertText(u"\u05E9\u65E5 typed");
    EXPECT_EQ(LayOut(*doc), expected);
    doc->SaveToFile(thereFile);
    EXPECT_EQ(Read(thereFile), Read(hereFile));
    doc.reset();
  }
}

// A document whose thread still runs cannot be laid out on another: that raises, and the
// document is still freed there or on its own thread.
TEST_F(ThreadFonts, ADocumentOfARunningThreadRaisesOnAnother) {
  for (const bool freedHere : {true, false}) {
    std::unique_ptr<TZirkDocument> doc;
    std::mutex lock;
    std::condition_variable changed;
    int step = 0;
    std::thread owner([&] {
      doc = std::make_unique<TZirkDocument>();
      BuildManyScripts(*doc);
      std::unique_lock held(lock);
      step = 1;
      changed.notify_all();
      changed.wait(held, [&] { return step == 2; });
      if (!freedHere) doc.reset();
    });
    {
      std::unique_lock held(lock);
      changed.wait(held, [&] { return step == 1; });
    }
    try {
      doc->Renderer->FormatDocument();
      ADD_FAILURE() << "laid out on another thread";
    } catch (const EFontThread& e) {
      EXPECT_STREQ(e.what(), "A document is used on two threads: its fonts belong to a thread that has not ended");
    }
    if (freedHere) doc.reset();
    {
      std::lock_guard held(lock);
      step = 2;
    }
    changed.notify_all();
    owner.join();
    EXPECT_EQ(doc, nullptr);
  }
}

// A thread started after another ended takes over what that one measured.
TEST_F(ThreadFonts, ANewThreadTakesOverWhatAnEndedOneMeasured) {
  std::thread([] {
    TZirkDocument doc;
    BuildManyScripts(doc);
    LayOut(doc);
  }).join();
  size_t faces = 0;
  std::thread([&] { faces = FontManager->FaceCount(); }).join();
  EXPECT_GT(faces, 0u);
}

// Families that resolve to one installed face (names not installed fall back to one face)
// are measured once, and measure what the face measures.
TEST_F(FontManagerTest, FontsOfOneInstalledFaceShareTheirMeasurements) {
  TZirkFont* real = Font([](TZirkFont& f) { f.Name = "DejaVu Sans"; });
  const int32_t width = real->TextWidth(u"Hello", 1, 0);
  for (int i = 0; i < 50; ++i) {
    TZirkFont* other = Font([i](TZirkFont& f) { f.Name = "No Such Family " + std::to_string(i); });
    EXPECT_NE(other->CachedFont, real->CachedFont);
    EXPECT_EQ(other->TextWidth(u"Hello", 1, 0), width);
    EXPECT_EQ(other->CachedFont->Height(), real->CachedFont->Height());
    // Drawn as measured, by the one name: the system sets one font up, not one a name.
    EXPECT_EQ(other->GetPaintFont()->Name, "DejaVu Sans");
    EXPECT_EQ(other->CachedFont->KeyName, "No Such Family " + std::to_string(i));
  }
  EXPECT_EQ(fm.FaceCount(), 1u);
  // Another size or style is another face.
  Font([](TZirkFont& f) { f.Name = "No Such Family 0"; f.Size = 20; })->TextWidth(u"x", 1, 0);
  Font([](TZirkFont& f) { f.Name = "No Such Family 0"; f.Style = fsBold; })->TextWidth(u"x", 1, 0);
  EXPECT_EQ(fm.FaceCount(), 3u);
}

// Fonts that no run uses any more are let go once many have come and gone; those in use
// stay, and so does a font just handed out that no run has taken yet.
TEST(GlobalFontManager, LetsGoOfFontsNoRunUses) {
  // On a thread of its own, so that its manager starts empty.
  std::thread([] {
    TZirkFontManager& fm = *FontManager;
    const auto fontOf = [&](int I) {
      fm.ResetDefaultFont();
      fm.WorkFont->Color = I;
      return fm.GetFont();
    };
    TZirkDocument kept;
    TTextItem* run = kept.AddParagraph()->AddText(u"kept", fontOf(-1));
    const std::string before = DumpTree(kept);
    for (int i = 0; i < 5 * int(TZirkFontManager::kReleaseMargin); ++i) {
      TZirkDocument doc;
      doc.AddParagraph()->AddText(u"gone", fontOf(i));
    }
    EXPECT_LT(fm.Fonts().size(), 3 * TZirkFontManager::kReleaseMargin);
    EXPECT_EQ(DumpTree(kept), before);
    EXPECT_EQ(run->GetFont()->Uses(), 1);
    EXPECT_EQ(fontOf(-1), run->GetFont());

    TZirkFont* handed = fontOf(-2);
    fm.ReleaseUnusedFonts();
    EXPECT_EQ(fontOf(-2), handed) << "handed out since the last release";
    fm.ReleaseUnusedFonts();
    fm.ReleaseUnusedFonts();
    const auto& fonts = fm.Fonts();
    EXPECT_EQ(std::count_if(fonts.begin(), fonts.end(), [&](const auto& f) { return f.get() == run->GetFont(); }), 1);
    EXPECT_TRUE(std::all_of(fonts.begin(), fonts.end(), [](const auto& f) { return f->Uses() > 0; }));
  }).join();
}

// Measuring entries and faces go with the fonts that measured with them, also those a zoom
// left behind; the fonts in use keep theirs and measure as before.
TEST(GlobalFontManager, LetsGoOfFacesNoFontMeasuresWith) {
  std::thread([] {
    TZirkFontManager& fm = *FontManager;
    const auto fontOf = [&](int Size, const std::string& Name) {
      fm.ResetDefaultFont();
      fm.WorkFont->Size = Size;
      fm.WorkFont->Name = Name;
      return fm.GetFont();
    };
    TZirkDocument kept;
    for (int size = 1; size <= 300; ++size) kept.AddParagraph()->AddText(u"kept", fontOf(size, "helvetica"));
    const auto widths = [&] {
      std::vector<int32_t> out;
      for (TNode* n = kept.FirstChild(); n; n = n->NextNode())
        if (const auto* run = NodeAs<TTextItem>(n)) out.push_back(run->GetFont()->TextWidth(u"kept", 1, 0));
      return out;
    };
    const std::vector<int32_t> before = widths();
    const size_t faces = fm.FaceCount();
    for (int i = 0; i < 3 * int(TZirkFontManager::kReleaseMargin); ++i) {
      TZirkDocument doc;
      TTextItem* run = doc.AddParagraph()->AddText(u"gone", fontOf(301 + i % 300, "Family " + std::to_string(i)));
      if (i < 600) run->GetFont()->TextWidth(u"gone", 1, 0);
    }
    fm.ReleaseUnusedFonts();
    fm.ReleaseUnusedFonts();
    EXPECT_LE(fm.CachedFonts().size(), 302u);
    EXPECT_LE(fm.FaceCount(), faces + 1);
    EXPECT_EQ(widths(), before);

    // Every zoom gives each font in use an entry of its own.
    for (int step = 1; step <= 30; ++step) fm.SetZoom(1 + step / 10.0);
    EXPECT_LT(fm.CachedFonts().size(), 2 * TZirkFontManager::kReleaseMargin);
    fm.SetZoom(1);
    EXPECT_EQ(widths(), before);
  }).join();
}

TEST_F(FontManagerTest, ASurrogatePairMeasuresAsTheCharacterItDraws) {
  TZirkFont* f = Font();
  TFontMeasurer m = MeasurerFor(*f, 12);
  // U+1F600 has a glyph in the pinned fonts; U+1F44D U+1F3FD are drawn as missing glyphs.
  const WideString grin = u"a\U0001F600b";
  const WideString thumb = u"\U0001F44D\U0001F3FD";
  EXPECT_EQ(f->TextWidth(grin, 1, 0), m.UnitWidth('a') + m.CharWidth(0x1F600) + m.UnitWidth('b'));
  // The first unit carries the width, the second none, so any range sums the same.
  EXPECT_EQ(f->TextWidth(grin, 2, 1), m.CharWidth(0x1F600));
  EXPECT_EQ(f->TextWidth(grin, 3, 1), 0);
  EXPECT_EQ(f->TextWidth(grin, 2, 2), m.CharWidth(0x1F600));
  // What the sums give is what drawing the text advances.
  EXPECT_EQ(f->TextWidth(thumb, 1, 0), m.TextWidth("\U0001F44D\U0001F3FD"));
  EXPECT_EQ(f->TextWidth(grin, 1, 0), m.TextWidth("a\U0001F600b"));
  // A lone half keeps the width of U+FFFD.
  EXPECT_EQ(f->TextWidth(u"\xD83D", 1, 0), m.CharWidth(0xFFFD));
  EXPECT_EQ(f->TextWidth(WideString(1, u'\xDE00') + u"x", 1, 0), m.CharWidth(0xFFFD) + m.UnitWidth('x'));
}

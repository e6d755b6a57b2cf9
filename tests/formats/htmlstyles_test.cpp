/*
 * Tests for the HTML importer's style helpers, each fed small frames of "name=value" lines built
 * by Frame. InheritStyle and TStyleStack cover what a child frame keeps from its parent.
 * CSSLengthToPixels, ReadParagraphStyle and ApplyTextStyle turn values into pixels, paragraph
 * settings and the shared FontManager->WorkFont, which each ApplyTextStyle call sets before the
 * test reads it.
 */
#include <gtest/gtest.h>

#include "formats/html/zirkhtmlstyles.h"
#include "model/fonts/zirkfontmanager.h"
#include "platform/text/zirkscreen.h"

using namespace zirk;

namespace {

// Adds the lines in the given order, so expected Lines vectors follow that order.
TStyleFrame Frame(std::initializer_list<const char*> lines) {
  TStyleFrame f;
  for (const char* l : lines) f.Add(l);
  return f;
}

}  // namespace

// color keeps its parent slot but takes the child's value; text-decoration, background-color and
// zirk-sele are dropped; font-weight, new to the parent, is appended last.
TEST(HtmlStyles, InheritKeepsOnlyInheritedPrefixesThenMergesRules) {
  const TStyleFrame parent = Frame({"font-size=12pt", "text-decoration=underline", "color=red",
                                    "margin-top=3px", "background-color=blue", "display=block",
                                    "align=x", "zirk-sele=u"});
  TStyleFrame out;
  InheritStyle(parent, Frame({"color=green", "font-weight=bold"}), out);
  EXPECT_EQ(out.Lines, (std::vector<AnsiString>{"font-size=12pt", "color=green", "margin-top=3px",
                                                "display=block", "align=x", "font-weight=bold"}));
}

TEST(HtmlStyles, BottomFrameStaysAndOverflowIsCountedNotStored) {
  TStyleStack stack;
  EXPECT_EQ(stack.Top(), nullptr);
  stack.PushFrame(Frame({"color=red", "text-decoration=underline"}));
  // The first frame is a plain copy, not an inherited one.
  EXPECT_EQ(stack.Top()->Value("text-decoration"), "underline");
  // Two pops still leave one frame, so the bottom frame is never removed.
  stack.Pop();
  stack.Pop();
  ASSERT_EQ(stack.Count(), 1);
  EXPECT_EQ(stack.Top()->Value("color"), "red");

  for (int i = 0; i < 10000; ++i) stack.PushFrame(Frame({"font-weight=bold"}));
  EXPECT_EQ(stack.Count(), TStyleStack::MaxDepth);
  // 10000 - (MaxDepth - 1) counts as overflow because the bottom frame already holds one of the
  // MaxDepth slots.
  EXPECT_EQ(stack.Overflow(), 10000 - (TStyleStack::MaxDepth - 1));
  for (int i = 0; i < 10000; ++i) stack.Pop();
  EXPECT_EQ(stack.Count(), 1);
  EXPECT_EQ(stack.Top()->Value("font-weight"), "");
}

TEST(HtmlStyles, LengthsInPixels) {
  // Expected pixels assume 96 DPI: 12pt is 12/72 inch, so 16 pixels. Percentages use the second
  // argument as base (50% of 300 is 150); 1.5em gives 1.5; negative or unreadable text gives 0.
  ASSERT_EQ(ScreenDPI(), 96);
  struct Case {
    const char* text;
    double pixels;
  } cases[] = {
      {"16px", 16}, {"12pt", 16}, {"1in", 96}, {"2.54cm", 96}, {"25.4mm", 96},
      {"50%", 0},   {"1.5em", 1.5}, {"7", 7},  {"-5px", 0},    {"abc", 0},
      {"12PT", 12},  // units are compared in lower case only
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(CSSLengthToPixels(c.text, 0), c.pixels) << c.text;
  EXPECT_DOUBLE_EQ(CSSLengthToPixels("50%", 300), 150);
}

// Points gain two: 12pt gives 14, and 16px is 12pt, so also 14. Percent and em scale medium's 12,
// as 1.5em gives 18; overlong numbers clamp to MaxImportFontSize; "Large" shows keywords ignore
// case.
TEST(HtmlStyles, FontSizeIsPointsPlusTwoOrRelativeToMedium) {
  struct Case {
    const char* size;
    int32_t expected;
  } cases[] = {{"12pt", 14}, {"16px", 14}, {"23pt", 25}, {"80%", 10}, {"1.5em", 18},
               {"99999999999999999999px", MaxImportFontSize}, {"99999999999999999999%", MaxImportFontSize},
               {"x-small", 8}, {"medium", 12}, {"Large", 14}, {"x-large", 17}, {"0.01em", 2}};
  for (const Case& c : cases) {
    const TStyleFrame f = Frame({});
    TStyleFrame g = f;
    g.SetValue("font-size", c.size);
    ApplyTextStyle(&g);
    EXPECT_EQ(FontManager->WorkFont->Size, c.expected) << c.size;
  }
}

TEST(HtmlStyles, TextStyleFromFrame) {
  TStyleFrame f = Frame({"font-weight=bold", "font-style=italic", "text-decoration=underline",
                         "color=#FF0000"});
  ApplyTextStyle(&f);
  const TZirkFont& w = *FontManager->WorkFont;
  EXPECT_EQ(w.Style, fsBold | fsItalic);
  EXPECT_EQ(w.Underline, 1);
  EXPECT_EQ(w.Color, 0x0000FF);  // red in the low byte
  // Without font-size the work font keeps size 12.
  EXPECT_EQ(w.Size, 12);

  // A colour that is no colour leaves black; "oblique" is not italic.
  f = Frame({"color=notacolour(", "font-style=oblique", "font-weight=normal"});
  ApplyTextStyle(&f);
  EXPECT_EQ(w.Color, clBlack);
  EXPECT_EQ(w.Style, 0u);

  // A null frame is accepted and leaves the work font named helvetica.
  ApplyTextStyle(nullptr);
  EXPECT_EQ(w.Name, "helvetica");
}

TEST(HtmlStyles, BoldWeights) {
  // Only exact lower-case keywords and numbers of 600 or more count as bold.
  for (const char* v : {"bold", "bolder", "600", "900"}) EXPECT_TRUE(IsBoldWeight(v)) << v;
  for (const char* v : {"", "normal", "lighter", "100", "500", "600x", "BOLD"})
    EXPECT_FALSE(IsBoldWeight(v)) << v;
}

TEST(HtmlStyles, ParagraphStyle) {
  const TStyleFrame f = Frame({"margin-top=1cm", "margin-bottom=-5px", "margin-left=27px",
                               "margin-right=99999999px", "text-align=center"});
  TParagraphStyle s = ReadParagraphStyle(&f, false);
  // 1cm is 96/2.54, about 37.8 pixels, stored as 38; the huge right margin clamps to INT16_MAX;
  // center gives 2.
  EXPECT_EQ(s.MarginTop, 38);
  EXPECT_EQ(s.MarginBottom, 0);  // the sign makes the whole text a unit
  EXPECT_EQ(s.MarginLeft, 27);
  EXPECT_EQ(s.MarginRight, INT16_MAX);
  EXPECT_EQ(s.Alignment, 2);

  s = ReadParagraphStyle(&f, true);
  EXPECT_FALSE(s.MarginTop.has_value());
  const TStyleFrame g = Frame({"text-align=justify"});
  s = ReadParagraphStyle(&g, false);
  // justify sets no alignment, and an absent margin stays unset rather than zero.
  EXPECT_FALSE(s.Alignment.has_value());
  EXPECT_FALSE(s.MarginLeft.has_value());
}

TEST(HtmlStyles, RemoveBodyMarginsLeavesTheRest) {
  TStyleFrame f = Frame({"margin-top=1px", "color=red", "margin-left=2px", "margin-right=3px",
                         "margin-bottom=4px", "margin=5px"});
  // Only the four side margins go; the margin shorthand stays.
  RemoveBodyMargins(f);
  EXPECT_EQ(f.Lines, (std::vector<AnsiString>{"color=red", "margin=5px"}));
}

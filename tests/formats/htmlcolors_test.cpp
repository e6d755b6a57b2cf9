/*
 * Checks the named-colour table and the conversions between colour text and TColor. HTMLToColor
 * reads hex, rgb() and names and gives NoHTMLColor for anything else. ColorToHTML writes a name
 * when one matches and "#RRGGBB" otherwise. Rgb builds the expected TColor values with red in the
 * low byte.
 */
#include <gtest/gtest.h>

#include "formats/html/htmlcolors.h"

using namespace zirk;

namespace {
// Red sits in the low byte and blue in the third, so Rgb(255, 0, 0) is 255 and Rgb(0, 0, 255) is
// 0xFF0000.
constexpr TColor Rgb(int r, int g, int b) { return r + g * 256 + b * 65536; }
}  // namespace

TEST(HtmlColors, TableHolds140SortedNames) {
  ASSERT_EQ(HTMLColorNames.size(), 140u);
  // Names must rise strictly, so the table holds no duplicate names.
  for (size_t i = 1; i < HTMLColorNames.size(); ++i)
    EXPECT_LT(std::string(HTMLColorNames[i - 1].Name), HTMLColorNames[i].Name);
  EXPECT_STREQ(HTMLColorNames.front().Name, "aliceblue");
  EXPECT_STREQ(HTMLColorNames.back().Name, "yellowgreen");
  for (const auto& row : HTMLColorNames) {
    EXPECT_LE(row.Value, 0xFFFFFFu);
    // Table values are stored with red and blue the other way round from TColor, which is why each
    // row is swapped before the comparison.
    EXPECT_EQ(HTMLToColor(row.Name), SwapRedBlue(static_cast<TColor>(row.Value))) << row.Name;
  }
  // Only one spelling of each gray name is in the table, and the mix differs by name: "lightgrey"
  // is present but "lightgray" is not.
  for (const char* kept : {"darkgray", "darkslategray", "dimgray", "gray", "lightgrey", "lightslategray", "slategray"})
    EXPECT_NE(FindColorName(kept), NoHTMLColor) << kept;
  for (const char* other : {"darkgrey", "darkslategrey", "dimgrey", "grey", "lightgray", "lightslategrey", "slategrey"})
    EXPECT_EQ(FindColorName(other), NoHTMLColor) << other;
  EXPECT_EQ(FindColorName("aqua"), FindColorName("cyan"));
  EXPECT_EQ(FindColorName("fuchsia"), FindColorName("magenta"));
}

TEST(HtmlColors, ReadsEveryNotation) {
  struct Case { const char* text; TColor color; };
  const Case cases[] = {
      {"#fff", Rgb(255, 255, 255)},
      {"#FFF", Rgb(255, 255, 255)},
      {"#ff0000", 255},
      {"ff0000", 255},
      {"#123456", Rgb(0x12, 0x34, 0x56)},
      {"#ff000000", 255},  // characters after the sixth digit are ignored
      {"abc", Rgb(0xAA, 0xBB, 0xCC)},
      {"rgb(0,128,255)", Rgb(0, 128, 255)},
      {" rgb( 0 , 128 ,\t255 ) ", Rgb(0, 128, 255)},
      {"RGB($ff,0,0)", 255},
      {"rgb(+1,0x10,-0)", Rgb(1, 16, 0)},
      {"red", 255},
      {"Red", 255},
      {"RED", 255},
      {"ivory", Rgb(255, 255, 240)},
      {"tomato", Rgb(255, 99, 71)},
      {"lightgrey", Rgb(211, 211, 211)},
      {"black", 0},
      {"rgb(1,2,3", Rgb(1, 2, 3)},  // a missing ")" is forgiven
  };
  for (const auto& c : cases) EXPECT_EQ(HTMLToColor(c.text), c.color) << c.text;
  // Only the first six hex digits are read, however long the text.
  EXPECT_EQ(HTMLToColor(std::string(300, 'a')), Rgb(0xAA, 0xAA, 0xAA));
}

// Text that is no colour gives -1 and never raises.
TEST(HtmlColors, NoColourCases) {
  const char* cases[] = {
      "", "r", "#", " red", "red ", "notacolor", "12", "#12", "beef", "#ff00f", "#1234",
      "#fff !important", "#ggg", "#gggggg", "#12 456", "rgb(256,0,0)", "rgb(50%,0,0)",
      "rgb(0,0)", "rgb(-1,0,0)", "rgb(1.5,0,0)", "rgb(99999999999999999999,0,0)",
      "rgba(1,2,3,0.5)", "rgb()", "transparent",
  };
  for (const char* c : cases) EXPECT_EQ(HTMLToColor(c), NoHTMLColor) << c;
  // Trailing blanks make a name unreadable, however many there are.
  EXPECT_EQ(HTMLToColor("red" + std::string(300, ' ')), NoHTMLColor);
}

TEST(HtmlColors, WritesNamesOrHex) {
  EXPECT_EQ(ColorToHTML(Rgb(0x12, 0x34, 0x56)), "#123456");
  EXPECT_EQ(ColorToHTML(Rgb(0xAB, 0xCD, 0xEF)), "#ABCDEF");
  EXPECT_EQ(ColorToHTML(0), "black");
  EXPECT_EQ(ColorToHTML(255), "red");
  EXPECT_EQ(ColorToHTML(Rgb(0, 255, 255)), "aqua");
  EXPECT_EQ(ColorToHTML(Rgb(255, 0, 255)), "fuchsia");
  // The top byte is ignored, so this value names the same colour as 255.
  EXPECT_EQ(ColorToHTML(0x7F000000 | 255), "red");  // the top byte is ignored
  for (const auto& row : HTMLColorNames) {
    const AnsiString name = ColorToHTML(HTMLToColor(row.Name));
    // Cyan and magenta share their values with aqua and fuchsia and are written back as those
    // names, so their rows cannot round-trip.
    if (name != "aqua" && name != "fuchsia") {
      EXPECT_EQ(name, row.Name);
    }
  }
}

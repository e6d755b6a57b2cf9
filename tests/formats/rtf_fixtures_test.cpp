// RTF written by other programs (AbiWord and LibreOffice, each from sample_source.html)
// imports with its paragraphs, bold and italic.
#include <gtest/gtest.h>

#include "rtftest.h"

namespace zirk::test {
namespace {

class RtfFixtures : public RtfFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(RtfFixtures, ParagraphsBoldAndItalic) {
  const std::string rtf = RtfFixtureFile(GetParam());
  ASSERT_FALSE(rtf.empty()) << "fixture missing";
  TZirkDocument doc;
  ImportRtf(doc, rtf);
  EXPECT_EQ(Markup(doc),
            "Plain text with **bold words** and *italic words*.\n"
            "Accents: caf\u00E9, na\u00EFve, \u00C6r\u00F8sk\u00F8bing, se\u00F1or.\n"
            "***Bold italic*** at the start, plain at the end.");
}

INSTANTIATE_TEST_SUITE_P(Writers, RtfFixtures, ::testing::Values("abiword_sample.rtf", "libreoffice_sample.rtf"));

// LibreOffice writes a list's bullets as the private-use codes of the Symbol or Wingdings
// glyph: they come in as the characters those glyphs show. The same codes in another font
// are left alone.
TEST_F(RtfFixture, SymbolFontBulletsComeInAsTheirCharacters) {
  const std::string rtf = RtfFixtureFile("libreoffice_bullets.rtf");
  ASSERT_FALSE(rtf.empty()) << "fixture missing";
  TZirkDocument doc;
  ImportRtf(doc, rtf);
  EXPECT_EQ(WideToUtf8(GetPlainText(doc)),
            "Before the list.\n"
            "\u2022\tFirst item\n"
            "\u2022\tSecond item\n"
            "\u25AA\tSquare item\n"
            "\u27A2\tArrow item\n"
            "Symbol letters: \u03B1\u03B2\u03B3 and \u2297 stay apart from \uF0B7.");
}

}  // namespace
}  // namespace zirk::test

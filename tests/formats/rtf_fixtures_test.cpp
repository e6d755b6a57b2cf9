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

}  // namespace
}  // namespace zirk::test

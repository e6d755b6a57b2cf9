// Pages written by another program (pandoc, from one Markdown source, as HTML 4 and HTML5)
// import with all their text, in order.
#include <fstream>
#include <sstream>

#include "htmltest.h"
#include "model/tree/zirkitems.h"

namespace zirk::test {
namespace {

std::string ReadFixture(const std::string& Name) {
  const char* dir = std::getenv("ZIRK_SOURCE_DIR");
  std::ifstream in(std::string(dir ? dir : ".") + "/tests/formats/data/" + Name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The document's text runs joined by single blanks, white space collapsed.
std::string DocumentText(const TNode& Root) {
  std::string all;
  for (const TNode* n = Root.NextNode(); n; n = n->NextNode())
    if (const auto* t = NodeAs<TTextItem>(n)) all += " " + WideToUtf8(t->GetText());
  std::string out;
  for (char c : all) {
    const bool blank = static_cast<unsigned char>(c) <= 32;
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  return out;
}

class HtmlRealPages : public HtmlFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(HtmlRealPages, EveryPieceOfTextArrivesInOrder) {
  const std::string page = ReadFixture(GetParam());
  ASSERT_FALSE(page.empty()) << "fixture missing";
  Import(page);
  const std::string text = DocumentText(*Root);
  const char* pieces[] = {
      "Overview of the quarter", "The team shipped", "three", "releases and fixed", "forty-two",
      "defects.", "Prices rose by 5 % & costs fell < 2 %.", "Plans", "Finish the ruler",
      "Speed up the layout", "Write the manual", "Apples", "Pears with a", "link to the list",
      "A quoted remark about the weather.", "Item", "Count", "Chairs", "12", "Tables", "3",
      "Last line with a footnote marker and", "inline code"};
  size_t at = 0;
  for (const char* piece : pieces) {
    const size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\nin: " << text;
    at = found + std::string(piece).size();
  }
  // The style sheet and the title are not document text.
  EXPECT_EQ(text.find("line-height"), std::string::npos);
}

// What the export writes of such a page, the import reads back to the same document
// (blanks the export writes as no-break spaces come back as such).
TEST_P(HtmlRealPages, ExportedPageReadsBackUnchanged) {
  const auto dump = [this] {
    std::string s = Dump(*Root);
    for (size_t at = s.find("\xC2\xA0"); at != std::string::npos; at = s.find("\xC2\xA0", at)) s.replace(at, 2, " ");
    return s;
  };
  Import(ReadFixture(GetParam()));
  const std::string first = dump();
  Import(Export(*Root));
  EXPECT_EQ(dump(), first);
  const std::string second = Dump(*Root);
  Import(Export(*Root));
  EXPECT_EQ(Dump(*Root), second);
}

INSTANTIATE_TEST_SUITE_P(Pandoc, HtmlRealPages,
                         ::testing::Values("pandoc-html4.html", "pandoc-html5.html"));

}  // namespace
}  // namespace zirk::test

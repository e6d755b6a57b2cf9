// Text of other scripts against LibreOffice: a bold 25 pt heading in Hebrew, Arabic or
// Japanese that we write as OpenDocument text or RTF opens bold at 25 pt.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <pugixml.hpp>
#include <string>

#include "formats/odt/zirkstreamerod.h"
#include "formats/rtf/zirkstreamerrtf.h"
#include "interop/interoptest.h"
#include "model/base/zirkdiag.h"
#include "model/base/zirkutf.h"
#include "model/edit/zirkdocument.h"
#include "model/edit/zirknative.h"
#include "model/fonts/zirkfontmanager.h"

namespace zirk::test {
namespace {

namespace fs = std::filesystem;

using TProps = std::map<std::string, std::string>;

// The text properties a style gives, its parents' first.
void StyleProps(const pugi::xml_node Root, const std::string& Name, TProps& Props, int Depth = 0) {
  // An empty name ends the parent chain, because pugixml gives "" for a missing attribute. The
  // depth limit stops a cycle of parent names from recursing without end.
  if (Name.empty() || Depth > 16) return;
  // Named and automatic styles are both searched, so a paragraph's automatic style can resolve a
  // parent that is a named style.
  for (const char* part : {"office:styles", "office:automatic-styles"})
    for (pugi::xml_node s : Root.child(part).children("style:style")) {
      if (Name != s.attribute("style:name").value()) continue;
      // The parents are applied first, so the assignments below overwrite them: a property set on
      // both a parent and its child keeps the child's value.
      StyleProps(Root, s.attribute("style:parent-style-name").value(), Props, Depth + 1);
      for (pugi::xml_attribute a : s.child("style:text-properties").attributes()) Props[a.name()] = a.value();
    }
}

// Each paragraph's text with the properties of its paragraph style and of its first span.
std::map<std::string, TProps> ParagraphProps(const fs::path& Fodt) {
  std::map<std::string, TProps> out;
  pugi::xml_document doc;
  // A missing or unreadable file gives an empty map, so every lookup in the test then fails and
  // reports the file and heading text.
  if (!doc.load_file(Fodt.c_str())) return out;
  const pugi::xml_node root = doc.document_element();
  for (pugi::xpath_node p : root.select_nodes("//text:p")) {
    const pugi::xml_node para = p.node();
    TProps props;
    StyleProps(root, para.attribute("text:style-name").value(), props);
    // The first span's style is merged after the paragraph style, so a span's weight or size
    // overrides the paragraph's.
    if (pugi::xml_node span = para.child("text:span")) StyleProps(root, span.attribute("text:style-name").value(), props);
    // The key joins the paragraph's leading text with its first span's text, so a heading written
    // inside one span is keyed by the heading alone. Paragraphs with the same text share a key and
    // the last one wins. The repeated Latin-text paragraphs collapse this way, while each heading
    // is distinct.
    out[para.text().get() + std::string(para.child("text:span").text().get())] = props;
  }
  return out;
}

class ScriptsInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDocumentClasses();
    // Resetting here makes each test start from the same work font.
    FontManager->ResetDefaultFont();
    char pattern[] = "/tmp/zirk-scripts-interop-XXXXXX";
    Dir = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(Dir); }
  fs::path Dir;
  TDiagCapture Quiet;
};

TEST_F(ScriptsInterop, HeadingsOfOtherScriptsOpenBoldAt25Points) {
  if (!HasTool("soffice")) GTEST_SKIP() << "soffice is not installed (scripts/deps installs it)";
  const struct {
    const char* Text;
    const char* Script;  // the suffix of the properties LibreOffice draws it with
  } headings[] = {{"\u05DB\u05D5\u05EA\u05E8\u05EA", "-complex"},
                  {"\u0639\u0646\u0648\u0627\u0646", "-complex"},
                  {"\u898B\u51FA\u3057", "-asian"}};
  TZirkDocument doc;
  FontManager->ResetDefaultFont();
  FontManager->WorkFont->Name = "DejaVu Sans";
  FontManager->WorkFont->Size = 25;
  FontManager->WorkFont->Style = fsBold;
  // GetFont is asked for a font after the work font is set to 25 pt bold DejaVu Sans. The reset
  // that follows makes the loop's GetFont calls ask for the default font instead.
  TZirkFont* heading = FontManager->GetFont();
  FontManager->ResetDefaultFont();
  for (const auto& h : headings) {
    doc.AddParagraph()->AddText(Utf8ToWide(h.Text), heading);
    // Each heading is followed by a Latin-text paragraph in the default font, so each file
    // alternates between script text and Latin text.
    doc.AddParagraph()->AddText(u"Latin text", FontManager->GetFont());
  }
  {
    TODStreamer odt(&doc);
    doc.SetStreamer(&odt);
    doc.SaveToFile((Dir / "odt.odt").string());
    TRTFStreamer rtf(&doc);
    doc.SetStreamer(&rtf);
    doc.SaveToFile((Dir / "rtf.rtf").string());
    // The streamer is cleared inside the block, because both streamers are destroyed at its
    // closing brace while doc lives on.
    doc.SetStreamer(nullptr);
  }
  // One soffice run converts both files to flat OpenDocument text in out/, named odt.fodt and
  // rtf.fodt. The profile under Dir keeps LibreOffice from using the user's own profile. The
  // timeout bounds a hung run, and all output goes to soffice.log, which is printed if the command
  // fails.
  const std::string command = "timeout 300 soffice -env:UserInstallation=file://" + (Dir / "profile").string() +
                              " --headless --norestore --convert-to fodt --outdir " + (Dir / "out").string() + " " +
                              (Dir / "odt.odt").string() + " " + (Dir / "rtf.rtf").string() + " >" +
                              (Dir / "soffice.log").string() + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(Dir / "soffice.log");
  for (const char* file : {"odt.fodt", "rtf.fodt"}) {
    const std::map<std::string, TProps> paragraphs = ParagraphProps(Dir / "out" / file);
    for (const auto& h : headings) {
      const auto found = paragraphs.find(h.Text);
      ASSERT_NE(found, paragraphs.end()) << file << ": " << h.Text;
      const TProps& props = found->second;
      // A property that no style sets reads as "(none)", so a failed expectation shows that
      // instead of an empty value.
      const auto prop = [&](const std::string& Name) {
        const auto p = props.find(Name);
        return p == props.end() ? std::string("(none)") : p->second;
      };
      // The suffix picks the property name for the heading's script; for the second heading the
      // check reads style:font-weight-complex.
      EXPECT_EQ(prop(std::string("style:font-weight") + h.Script), "bold") << file << ": " << h.Text;
      EXPECT_EQ(prop(std::string("style:font-size") + h.Script), "25pt") << file << ": " << h.Text;
      // Only the first 11 characters, the length of "DejaVu Sans", are compared, so a name with a
      // suffix still matches. A shorter value such as "(none)" is compared whole.
      EXPECT_EQ(prop(std::string("style:font-name") + h.Script).substr(0, 11), "DejaVu Sans") << file << ": " << h.Text;
    }
  }
}

}  // namespace
}  // namespace zirk::test

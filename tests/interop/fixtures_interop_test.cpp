// Documents from other programs, saved here and read by LibreOffice: Symbol-font bullets
// stay bullets, note citations stay apart from the text, and a table's words stay whole in
// LibreOffice's layout of the page.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "formats/zirkstreamers.h"
#include "interop/interoptest.h"
#include "model/base/zirkdiag.h"
#include "model/base/zirkutf.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/tree/zirkcontainers.h"

namespace zirk::test {
namespace {

namespace fs = std::filesystem;

// Fixture paths are taken from the source root in ZIRK_SOURCE_DIR, or the current directory when
// it is unset. For example, "rtf/a.rtf" with no variable set gives
// "./tests/formats/data/rtf/a.rtf".
std::string SourceFile(const std::string& Name) {
  const char* dir = std::getenv("ZIRK_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/tests/formats/data/" + Name;
}

// The words of Text: what lies between blanks, tabs and line ends.
std::set<std::string> Words(const std::string& Text) {
  // A set, so repeated words count once and their order is lost. Punctuation stays on its word, so
  // "item," and "item" are different words.
  std::set<std::string> out;
  std::istringstream in(Text);
  std::string word;
  while (in >> word) out.insert(word);
  return out;
}

// Each test gets a directory under the temp directory, with out/ for LibreOffice's results.
// TearDown removes it.
class FixturesInterop : public ::testing::Test {
 public:
  void SetUp() override {
    // The document classes and streamers are registered before any fixture is loaded. The shared
    // FontManager goes back to its default font, so each test starts from the same font.
    RegisterDocumentClasses();
    RegisterStreamers();
    FontManager->ResetDefaultFont();
    // The name carries the process id, so test processes running at once get separate directories.
    // Tests within one process reuse the name, and TearDown's remove_all clears it between them.
    Dir = fs::temp_directory_path() / ("zirk_fixtures_interop_" + std::to_string(::getpid()));
    fs::create_directories(Dir / "out");
  }
  void TearDown() override { fs::remove_all(Dir); }

  // Loads the fixture and saves it here as Name.
  fs::path Convert(const std::string& Fixture, const std::string& Name) {
    TZirkDocument doc;
    doc.LoadFromFile(SourceFile(Fixture));
    const fs::path out = Dir / Name;
    doc.SaveToFile(out.string());
    return out;
  }
  // Converts all Files in one LibreOffice start. The profile inside Dir keeps the user's own
  // profile out of it, and timeout ends a start that hangs after 300 seconds. Each result lands in
  // Dir/out under its input's stem, with the filter's extension.
  bool Soffice(const std::string& Filter, const std::vector<fs::path>& Files) const {
    std::string command = "timeout 300 soffice -env:UserInstallation=file://" + (Dir / "profile").string() +
                          " --headless --norestore --convert-to \"" + Filter + "\" --outdir " + (Dir / "out").string();
    for (const fs::path& f : Files) command += " " + f.string();
    // All of LibreOffice's output goes to soffice.log, which the assertions print when a
    // conversion fails. The result is true only for exit status 0.
    return std::system((command + " >" + (Dir / "soffice.log").string() + " 2>&1").c_str()) == 0;
  }

  fs::path Dir;
  TDiagCapture Quiet;
};

TEST_F(FixturesInterop, LibreOfficeReadsBulletsAndCitations) {
  if (!HasTool("soffice")) GTEST_SKIP() << "soffice (libreoffice-writer-nogui) is not installed";
  const fs::path rtf = Convert("rtf/libreoffice_bullets.rtf", "bullets.rtf");
  const fs::path odt = Convert("odt/notes.odt", "notes.odt");
  // One start converts both files, so the texts are bullets.txt and notes.txt.
  ASSERT_TRUE(Soffice("txt:Text (encoded):UTF8", {rtf, odt})) << ReadFile(Dir / "soffice.log");
  const std::string bullets = ReadFile(Dir / "out" / "bullets.txt");
  // Each bullet must come through as its own Unicode character, then a tab, then the item. The
  // Symbol-font letters must come through as the Greek letters and the operator.
  for (const char* line : {"\u2022\tFirst item\n", "\u2022\tSecond item\n", "\u25AA\tSquare item\n",
                           "\u27A2\tArrow item\n", "Symbol letters: \u03B1\u03B2\u03B3 and \u2297 stay"})
    EXPECT_NE(bullets.find(line), std::string::npos) << line << " in\n" << bullets;
  const std::string notes = ReadFile(Dir / "out" / "notes.txt");
  // Each citation must follow its word directly, with the sentence going on after it on the same
  // line.
  EXPECT_NE(notes.find("Written in OpenOffice 3.2[1] and Writer[2] today.\n"), std::string::npos) << notes;
}

// The words of every table cell of the format fixtures that LibreOffice keeps whole in its
// PDF of the page itself stay whole in its PDF of the page written here.
void ExpectTableWordsWhole(FixturesInterop& T, const fs::path& Dir) {
  // GTEST_SKIP returns only from this helper. The tests that call it do nothing after it, so the
  // skip still ends the test.
  for (const char* tool : {"soffice", "pdftotext"})
    if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/deps installs it)";
  const char* source = std::getenv("ZIRK_SOURCE_DIR");
  const std::string root = source ? source : ".";
  // Fixtures are read from the same root SourceFile uses. One of them lies under docs/ rather than
  // tests/formats/data.
  const std::vector<std::string> fixtures = {root + "/tests/formats/data/html/keys-table.html",
                                             root + "/tests/formats/data/pandoc-html4.html",
                                             root + "/tests/formats/data/pandoc-html5.html", root + "/docs/sample.html"};
  std::vector<fs::path> pages;
  std::vector<std::set<std::string>> cellWords;
  for (size_t i = 0; i < fixtures.size(); ++i) {
    TZirkDocument doc;
    doc.LoadFromFile(fixtures[i]);
    std::set<std::string> words;
    // Depth-first walk with an explicit stack. A cell's words come from its whole plain text and
    // its children are not pushed, so anything nested in a cell is read only through that cell's
    // text.
    std::vector<const TNode*> open{&doc};
    while (!open.empty()) {
      const TNode* n = open.back();
      open.pop_back();
      if (NodeAs<TTableCell>(n)) {
        const std::set<std::string> cell = Words(WideToUtf8(GetPlainText(*n)));
        words.insert(cell.begin(), cell.end());
        continue;
      }
      for (int c = 0; c < n->ChildCount(); ++c) open.push_back(n->Child(c));
    }
    // A fixture with no cells fails here but is still converted below.
    EXPECT_FALSE(words.empty()) << fixtures[i] << " has no table";
    cellWords.push_back(std::move(words));
    // Each fixture adds two pages in a fixed order, the renamed copy and then the page saved here.
    // So pages[2*i] is the source and pages[2*i+1] is ours, and each has a stem the PDF lookup can
    // build.
    const fs::path copy = Dir / ("source" + std::to_string(i) + ".html"), ours = Dir / ("ours" + std::to_string(i) + ".html");
    fs::copy_file(fixtures[i], copy);
    doc.SaveToFile(ours.string());
    pages.push_back(copy);
    pages.push_back(ours);
  }
  // All eight pages are converted to PDF in one LibreOffice start.
  ASSERT_TRUE(T.Soffice("pdf", pages)) << ReadFile(Dir / "soffice.log");
  // Turns one page's PDF into text and returns its words. A word that the layout breaks across
  // lines shows up only as fragments, so it is missing from the set.
  const auto shown = [&](const fs::path& Page) {
    const fs::path pdf = Dir / "out" / (Page.stem().string() + ".pdf"), text = Dir / (Page.stem().string() + ".txt");
    EXPECT_EQ(std::system(("pdftotext " + pdf.string() + " " + text.string()).c_str()), 0) << pdf;
    return Words(ReadFile(text));
  };
  for (size_t i = 0; i < fixtures.size(); ++i) {
    // Only words that LibreOffice keeps whole in its PDF of the source are required of ours. A
    // word it already breaks there is not checked.
    const std::set<std::string> theirs = shown(pages[2 * i]), ours = shown(pages[2 * i + 1]);
    for (const std::string& word : cellWords[i])
      if (theirs.count(word)) EXPECT_TRUE(ours.count(word)) << "\"" << word << "\" broken in our " << fixtures[i];
  }
}

TEST_F(FixturesInterop, LibreOfficeKeepsTheWordsOfOurTablesWhole) { ExpectTableWordsWhole(*this, Dir); }

// The fault first showed in the faces a desktop has.
using FixturesInteropSystemFonts = FixturesInterop;

// The alias gives the same check a second suite name; the fixture itself is the same.
TEST_F(FixturesInteropSystemFonts, LibreOfficeKeepsTheWordsOfOurTablesWhole) { ExpectTableWordsWhole(*this, Dir); }

}  // namespace
}  // namespace zirk::test

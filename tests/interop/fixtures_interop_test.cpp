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

namespace zirk::test {
namespace {

namespace fs = std::filesystem;

std::string SourceFile(const std::string& Name) {
  const char* dir = std::getenv("ZIRK_SOURCE_DIR");
  return std::string(dir ? dir : ".") + "/tests/formats/data/" + Name;
}

// The words of Text: what lies between blanks, tabs and line ends.
std::set<std::string> Words(const std::string& Text) {
  std::set<std::string> out;
  std::istringstream in(Text);
  std::string word;
  while (in >> word) out.insert(word);
  return out;
}

class FixturesInterop : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDocumentClasses();
    RegisterStreamers();
    FontManager->ResetDefaultFont();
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
  bool Soffice(const std::string& Filter, const std::vector<fs::path>& Files) {
    std::string command = "timeout 300 soffice -env:UserInstallation=file://" + (Dir / "profile").string() +
                          " --headless --norestore --convert-to \"" + Filter + "\" --outdir " + (Dir / "out").string();
    for (const fs::path& f : Files) command += " " + f.string();
    return std::system((command + " >" + (Dir / "soffice.log").string() + " 2>&1").c_str()) == 0;
  }

  fs::path Dir;
  TDiagCapture Quiet;
};

TEST_F(FixturesInterop, LibreOfficeReadsBulletsAndCitations) {
  if (!HasTool("soffice")) GTEST_SKIP() << "soffice (libreoffice-writer-nogui) is not installed";
  const fs::path rtf = Convert("rtf/libreoffice_bullets.rtf", "bullets.rtf");
  const fs::path odt = Convert("odt/notes.odt", "notes.odt");
  ASSERT_TRUE(Soffice("txt:Text (encoded):UTF8", {rtf, odt})) << ReadFile(Dir / "soffice.log");
  const std::string bullets = ReadFile(Dir / "out" / "bullets.txt");
  for (const char* line : {"\u2022\tFirst item\n", "\u2022\tSecond item\n", "\u25AA\tSquare item\n",
                           "\u27A2\tArrow item\n", "Symbol letters: \u03B1\u03B2\u03B3 and \u2297 stay"})
    EXPECT_NE(bullets.find(line), std::string::npos) << line << " in\n" << bullets;
  const std::string notes = ReadFile(Dir / "out" / "notes.txt");
  EXPECT_NE(notes.find("Written in OpenOffice 3.2[1] and Writer[2] today.\n"), std::string::npos) << notes;
}

TEST_F(FixturesInterop, LibreOfficeKeepsTheWordsOfOurTablesWhole) {
  for (const char* tool : {"soffice", "pdftotext"})
    if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/deps installs it)";
  TZirkDocument source;
  source.LoadFromFile(SourceFile("html/keys-table.html"));
  const std::set<std::string> words = Words(WideToUtf8(GetPlainText(source)));
  const fs::path page = Convert("html/keys-table.html", "keys.html");
  ASSERT_TRUE(Soffice("pdf", {page})) << ReadFile(Dir / "soffice.log");
  ASSERT_EQ(std::system(("pdftotext " + (Dir / "out" / "keys.pdf").string() + " " + (Dir / "keys.txt").string()).c_str()), 0);
  const std::set<std::string> shown = Words(ReadFile(Dir / "keys.txt"));
  for (const std::string& word : words) EXPECT_TRUE(shown.count(word)) << word << " broken in\n" << ReadFile(Dir / "keys.txt");
}

}  // namespace
}  // namespace zirk::test

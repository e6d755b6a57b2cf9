// HTML written here against LibreOffice and pandoc: the blanks of the text (leading,
// trailing and runs of them) come out there as they were, as blanks or no-break spaces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/htmltest.h"
#include "interop/interoptest.h"

namespace zirk::test {
namespace {

namespace fs = std::filesystem;

// The non-empty lines, without a byte-order mark and carriage returns, with every no-break
// space read as a blank.
std::vector<std::string> Lines(std::string Text) {
  if (Text.rfind("\xEF\xBB\xBF", 0) == 0) Text.erase(0, 3);
  for (size_t at = Text.find("\xC2\xA0"); at != std::string::npos; at = Text.find("\xC2\xA0", at))
    Text.replace(at, 2, " ");
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(Text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

class HtmlInterop : public HtmlFixture {};

TEST_F(HtmlInterop, LibreOfficeAndPandocKeepTheBlanks) {
  const bool soffice = HasTool("soffice"), pandoc = HasTool("pandoc");
  if (!soffice && !pandoc) GTEST_SKIP() << "neither soffice (libreoffice-writer-nogui) nor pandoc is installed";
  // Each paragraph is runs of text; the control character, which the page cannot carry, is
  // a blank there.
  const std::vector<std::vector<std::u16string>> paragraphs = {
      {u"  two leading, two  inside and   three, two trailing  "},
      {u"x", u" ", u" y "},
      {u"a\u0001b \u00E9  \u20AC"},
  };
  const std::vector<std::string> expected = {
      "  two leading, two  inside and   three, two trailing  ", "x  y ", "a b \u00E9  \u20AC"};
  for (const auto& runs : paragraphs) {
    TParagraph* p = AddParagraph(*Root);
    for (const std::u16string& run : runs) p->AddText(run, FontManager->GetFont());
  }
  const fs::path dir = fs::temp_directory_path() / ("zirk_html_interop_" + std::to_string(::getpid()));
  fs::create_directories(dir / "out");
  const fs::path page = dir / "blanks.html";
  std::ofstream(page, std::ios::binary) << Export(*Root);
  if (soffice) {
    const std::string command = "timeout 300 soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                                " --headless --convert-to \"txt:Text (encoded):UTF8\" --outdir " +
                                (dir / "out").string() + " " + page.string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Lines(ReadFile(dir / "out" / "blanks.txt")), expected);
  }
  if (pandoc) {
    const fs::path text = dir / "pandoc.txt";
    ASSERT_EQ(std::system(("pandoc -f html -t plain --wrap=none -o " + text.string() + " " + page.string()).c_str()), 0);
    EXPECT_EQ(Lines(ReadFile(text)), expected);
  }
  fs::remove_all(dir);
  if (!soffice) GTEST_SKIP() << "soffice (libreoffice-writer-nogui) is not installed; pandoc was checked";
  if (!pandoc) GTEST_SKIP() << "pandoc is not installed; LibreOffice was checked";
}

}  // namespace
}  // namespace zirk::test

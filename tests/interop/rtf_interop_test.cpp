// RTF against LibreOffice and pandoc: RTF written here converts to text there with the same
// paragraphs and characters; RTF written there imports here with the same paragraphs, bold
// and italic. Each tool is started once for all its files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/rtftest.h"
#include "interop/interoptest.h"

namespace zirk::test {
namespace {

namespace fs = std::filesystem;

// Binary mode writes Bytes unchanged, replacing any file already there.
void WriteFile(const fs::path& Name, const std::string& Bytes) { std::ofstream(Name, std::ios::binary) << Bytes; }

// Lines without a byte-order mark, carriage returns and trailing empty lines.
std::vector<std::string> Lines(std::string Text) {
  if (Text.rfind("\xEF\xBB\xBF", 0) == 0) Text.erase(0, 3);
  // Empty lines inside the text are kept and only trailing ones dropped, so a lost or extra
  // paragraph break shows up as a different line.
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(Text);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Documents written here: accents, the euro sign, an emoji, Greek, bold and italic.
struct TSample {
  // The stem of the sample's .rtf file and of LibreOffice's .txt made from it.
  const char* Name;
  // One entry per paragraph, each a list of runs with their styles.
  std::vector<std::vector<std::pair<std::u16string, TFontStyles>>> Paragraphs;
};

const std::vector<TSample>& Samples() {
  // Built once, at the first call, and shared by every later call.
  static const std::vector<TSample> samples = {
      {"letters",
       {{{u"Caf\u00E9 cr\u00E8me, na\u00EFve \u00C6r\u00F8sk\u00F8bing", 0}},
        {{u"Price: 12 \u20AC and ", 0}, {u"bold words", fsBold}, {u" then ", 0}, {u"italic words", fsItalic}},
        {{u"Greek: \u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u03B1\u03B2\u03B3", 0}},
        {{u"Emoji \U0001F600 in the middle", 0}}}},
      {"more",
       {{{u"\u00A1Se\u00F1or! \u00BFQu\u00E9 tal?", fsBold | fsItalic}},
        {{u"Stra\u00DFe \u2013 \u201Cquoted\u201D \u2026", 0}}}},
  };
  return samples;
}

// Every run gets the same face, size and colour; only the style differs.
void Build(TZirkDocument& Doc, const TSample& Sample) {
  for (const auto& para : Sample.Paragraphs) {
    TParagraph* p = Doc.AddParagraph();
    for (const auto& [text, style] : para) p->AddText(text, MakeFont("DejaVu Sans", 12, clBlack, clNone, style, 0));
  }
}

class RtfInterop : public RtfFixture {
 protected:
  // Runs once for the whole suite, so every test shares Dir and it is removed after the last one.
  static void SetUpTestSuite() {
    Dir = fs::temp_directory_path() / ("zirk_rtf_interop_" + std::to_string(::getpid()));
    fs::create_directories(Dir / "out");
  }
  static void TearDownTestSuite() { fs::remove_all(Dir); }

  // Writes Doc as RTF into memory and returns the bytes.
  static std::string Export(TZirkDocument& Doc) {
    TRTFStreamer streamer(&Doc);
    TMemoryStream out;
    streamer.SaveToStream(out);
    return BytesOf(out);
  }
  // Only builds the command, which the caller hands to std::system. timeout ends a hung start
  // after 300 seconds, and the results go to Dir/out with the log in soffice.log.
  static std::string Soffice(const std::string& Args) {
    const std::string profile = "file://" + (Dir / "profile").string();
    return "timeout 300 soffice -env:UserInstallation=" + profile + " --headless " + Args + " --outdir " +
           (Dir / "out").string() + " >" + (Dir / "soffice.log").string() + " 2>&1";
  }

  static fs::path Dir;
};

// A static data member needs this definition outside the class.
fs::path RtfInterop::Dir;

TEST_F(RtfInterop, LibreOfficeAndPandocReadOurRtf) {
  const bool soffice = HasTool("soffice"), pandoc = HasTool("pandoc");
  if (!soffice && !pandoc) GTEST_SKIP() << "neither soffice (libreoffice-writer-nogui) nor pandoc is installed";
  std::string files;
  for (const TSample& s : Samples()) {
    TZirkDocument doc;
    Build(doc, s);
    WriteFile(Dir / (std::string(s.Name) + ".rtf"), Export(doc));
    files += " " + (Dir / (std::string(s.Name) + ".rtf")).string();
  }
  if (soffice) {
    // One LibreOffice start converts all samples, so each one's text is Dir/out/<Name>.txt.
    ASSERT_EQ(std::system(Soffice("--convert-to \"txt:Text (encoded):UTF8\"" + files).c_str()), 0)
        << ReadFile(Dir / "soffice.log");
  }
  for (const TSample& s : Samples()) {
    TZirkDocument doc;
    Build(doc, s);
    std::vector<std::string> expected;
    // One expected line per paragraph, made by joining its runs' text. Styles drop out because the
    // output is plain text.
    for (const auto& para : s.Paragraphs) {
      std::u16string text;
      for (const auto& run : para) text += run.first;
      expected.push_back(WideToUtf8(text));
    }
    if (soffice) {
      EXPECT_EQ(Lines(ReadFile(Dir / "out" / (std::string(s.Name) + ".txt"))), expected) << s.Name;
    }
    if (pandoc) {
      const fs::path txt = Dir / (std::string(s.Name) + ".pandoc.txt");
      ASSERT_EQ(std::system(("pandoc -f rtf -t plain --wrap=none -o " + txt.string() + " " +
                             (Dir / (std::string(s.Name) + ".rtf")).string())
                                .c_str()),
                0);
      // pandoc writes a blank line between paragraphs. Its RTF reader (2.17) turns every
      // surrogate pair into two U+FFFD, also the ones its own writer makes, so paragraphs
      // with characters beyond U+FFFF are left to LibreOffice.
      std::vector<std::string> all, got, want;
      // The blank lines pandoc puts between paragraphs are filtered out, and the count must still
      // equal the number of paragraphs.
      for (const std::string& line : Lines(ReadFile(txt)))
        if (!line.empty()) all.push_back(line);
      EXPECT_EQ(all.size(), expected.size()) << s.Name;
      for (size_t i = 0; i < expected.size() && i < all.size(); ++i) {
        // A 0xF0 byte begins a four-byte UTF-8 sequence, so it marks a character beyond U+FFFF.
        // Such paragraphs, like the emoji line of "letters", are skipped, and the rest are still
        // paired by position.
        if (expected[i].find("\xF0") != std::string::npos) continue;
        want.push_back(expected[i]);
        got.push_back(all[i]);
      }
      EXPECT_EQ(got, want) << s.Name;
    }
  }
  if (!soffice) GTEST_SKIP() << "soffice (libreoffice-writer-nogui) is not installed; pandoc was checked";
  if (!pandoc) GTEST_SKIP() << "pandoc is not installed; LibreOffice was checked";
}

TEST_F(RtfInterop, OurImportReadsTheirRtf) {
  const bool soffice = HasTool("soffice"), pandoc = HasTool("pandoc");
  if (!soffice && !pandoc) GTEST_SKIP() << "neither soffice (libreoffice-writer-nogui) nor pandoc is installed";
  // Bold, italic and bold italic are written with two, one and three asterisks, matching the
  // Markdown that pandoc is given below.
  const std::string expected =
      "Plain text with **bold words** and *italic words*.\n"
      "Accents: caf\u00E9, na\u00EFve, \u00C6r\u00F8sk\u00F8bing, se\u00F1or.\n"
      "***Bold italic*** at the start, plain at the end.";
  if (soffice) {
    const std::string html = RtfFixtureFile("sample_source.html");
    // An empty result means the fixture could not be read.
    ASSERT_FALSE(html.empty()) << "fixture missing";
    WriteFile(Dir / "source.html", html);
    // --infilter makes LibreOffice read the HTML as a Writer document before writing source.rtf.
    ASSERT_EQ(std::system(Soffice("--infilter=\"HTML (StarWriter)\" --convert-to rtf " + (Dir / "source.html").string())
                              .c_str()),
              0)
        << ReadFile(Dir / "soffice.log");
    TZirkDocument doc;
    ImportRtf(doc, ReadFile(Dir / "out" / "source.rtf"));
    EXPECT_EQ(Markup(doc), expected);
  }
  if (pandoc) {
    WriteFile(Dir / "source.md",
              "Plain text with **bold words** and *italic words*.\n\n"
              "Accents: caf\u00E9, na\u00EFve, \u00C6r\u00F8sk\u00F8bing, se\u00F1or.\n\n"
              "***Bold italic*** at the start, plain at the end.\n\n"
              "Euro \u20AC, Greek \u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC, emoji \U0001F600.\n");
    // -s makes pandoc write a complete RTF file with its header, not a fragment.
    ASSERT_EQ(std::system(("pandoc -s -f markdown -t rtf -o " + (Dir / "pandoc.rtf").string() + " " +
                           (Dir / "source.md").string())
                              .c_str()),
              0);
    TZirkDocument doc;
    ImportRtf(doc, ReadFile(Dir / "pandoc.rtf"));
    // pandoc's source has a fourth paragraph with the euro sign, Greek and an emoji, which must
    // import here too.
    EXPECT_EQ(Markup(doc), expected + "\nEuro \u20AC, Greek \u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC, emoji \U0001F600.");
  }
  // The skips come after the checks, so a run with only one tool still checks that tool and then
  // reports the test as skipped.
  if (!soffice) GTEST_SKIP() << "soffice (libreoffice-writer-nogui) is not installed; pandoc was checked";
  if (!pandoc) GTEST_SKIP() << "pandoc is not installed; LibreOffice was checked";
}

}  // namespace
}  // namespace zirk::test

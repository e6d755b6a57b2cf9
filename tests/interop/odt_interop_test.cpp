// OpenDocument text against other programs: what is written here passes unzip and
// xmllint and converts to the same text in LibreOffice and pandoc; what they write
// imports here with its text and formatting.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formats/html/zirkstreamerhtml.h"
#include "formats/odt/zirkstreamerod.h"
#include "formats/zirkstreamers.h"
#include "model/base/zirkdiag.h"
#include "model/base/zirkutf.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontmanager.h"
#include "formats/odttest.h"

namespace zirk::test {
namespace {

namespace fs = std::filesystem;

// True when the shell finds Name as a command, which is when command -v exits with status 0.
bool HasTool(const char* Name) { return std::system((std::string("command -v ") + Name + " >/dev/null 2>&1").c_str()) == 0; }

// Wraps S in single quotes for the shell and writes each quote inside as '\'' (close, escaped
// quote, reopen), so a path with blanks or quotes stays one word. For example, it's becomes
// 'it'\''s'.
std::string Quote(const std::string& S) {
  std::string q = "'";
  for (char c : S) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Standard output of a shell command; Status gets its exit status.
std::string Shell(const std::string& Command, int* Status = nullptr) {
  std::string out;
  FILE* pipe = popen(Command.c_str(), "r");
  // When popen fails, the output is empty and Status is left untouched.
  if (!pipe) return out;
  // Reads the command's standard output in 4096-byte chunks until end of file.
  std::array<char, 4096> buffer;
  size_t n;
  while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  // pclose gives a wait status, not the bare exit code. Callers only compare it with 0, which
  // holds just when the command exited with 0.
  const int status = pclose(pipe);
  if (Status) *Status = status;
  return out;
}

// The whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadText(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs of blanks and tabs made one blank, trimmed.
std::string Normalize(const std::string& Line) {
  // A blank at the start or after another blank is dropped, so runs collapse and leading blanks
  // vanish. A carriage return counts as a blank, which takes care of CRLF endings. For example,
  // "\ta  b\r" becomes "a b " and is then trimmed to "a b".
  std::string out;
  for (char c : Line) {
    const bool space = c == ' ' || c == '\t' || c == '\r';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Non-empty lines, normalized: LibreOffice's text has one paragraph per line.
std::vector<std::string> Lines(const std::string& Text) {
  // Lines that are blank after normalizing are dropped, so empty paragraphs do not count on either
  // side of a comparison.
  std::vector<std::string> out;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line))
    if (!(line = Normalize(line)).empty()) out.push_back(line);
  return out;
}

// Blocks between blank lines, their lines joined: pandoc's plain text.
std::vector<std::string> Blocks(const std::string& Text) {
  // Each line is joined with a blank in front of it, which Normalize then trims or collapses. For
  // example, the lines "a" and " b" give " a  b", which becomes "a b".
  std::vector<std::string> out;
  std::istringstream in(Text);
  std::string line, block;
  const auto flush = [&] {
    if (!(block = Normalize(block)).empty()) out.push_back(block);
    block.clear();
  };
  while (std::getline(in, line)) {
    if (Normalize(line).empty()) flush();
    else block += " " + line;
  }
  // The last block has no blank line after it, so it is flushed here.
  flush();
  return out;
}

class OdtInterop : public ::testing::Test {
 protected:
  // Streamers are not registered here; the test that loads HTML by file name registers them
  // itself.
  void SetUp() override {
    RegisterDocumentClasses();
    FontManager->ResetDefaultFont();
    // mkdtemp replaces the XXXXXX in place with a unique name and creates the directory. That is
    // why the pattern is a writable char array.
    char pattern[] = "/tmp/zirk-odt-interop-XXXXXX";
    Dir = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(Dir); }

  // LibreOffice with a profile of its own, converting every file in one start.
  bool Soffice(const std::string& Filter, const std::vector<fs::path>& Files, const fs::path& OutDir) {
    // Each result is written to OutDir under its input's stem, with the filter's extension. Every
    // argument is quoted for the shell.
    std::string command = "soffice -env:UserInstallation=file://" + (Dir / "profile").string() +
                          " --headless --norestore --convert-to " + Quote(Filter) + " --outdir " + Quote(OutDir);
    for (const fs::path& f : Files) command += " " + Quote(f);
    int status = 0;
    // LibreOffice's output is read and thrown away. Success is only an exit status of 0.
    Shell(command + " 2>&1", &status);
    return status == 0;
  }

  fs::path Dir;
  TDiagCapture Diagnostics;
};

// Documents with what the export writes: fonts, spans, blanks, tabs, tables, other scripts.
std::vector<std::unique_ptr<TZirkDocument>> SampleDocuments() {
  std::vector<std::unique_ptr<TZirkDocument>> docs;
  // Each call resets the shared work font before setting name, size and style, so nothing set by
  // one call carries into the next. It then takes the font GetFont gives for them.
  auto font = [](const char* Name, int32_t Size, TFontStyles Style) {
    FontManager->ResetDefaultFont();
    FontManager->WorkFont->Name = Name;
    FontManager->WorkFont->Size = Size;
    FontManager->WorkFont->Style = Style;
    return FontManager->GetFont();
  };
  TZirkFont* plain = font("helvetica", 12, 0);
  TZirkFont* bold = font("DejaVu Serif", 16, fsBold);
  TZirkFont* italic = font("helvetica", 10, fsItalic);

  auto doc = std::make_unique<TZirkDocument>();
  TParagraph* p = doc->AddParagraph();
  p->AddText(u"A heading in bold", bold);
  p = doc->AddParagraph();
  p->AddText(u"Plain text, ", plain);
  p->AddText(u"italic words", italic);
  // Three blanks in a row, which the LibreOffice check finds exactly in the first document.
  p->AddText(u" and three   blanks inside.", plain);
  p = doc->AddParagraph();
  p->AddText(u"Tabbed", plain);
  p->AddTab();
  p->AddText(u"column", plain);
  // The tab stop and right alignment go with the tab run. The text checks see only the tab itself.
  p->TabStops = std::vector<int32_t>{200};
  p->Alignment = paRight;
  p = doc->AddParagraph();
  // Letters beyond ASCII, CJK characters, and XML's special characters, which the export has to
  // escape.
  p->AddText(u"Unicode: \xFC\x20AC \x65E5\x672C <&> \"quotes\"", plain);
  doc->AddParagraph()->AddText(u"Last paragraph.", plain);
  docs.push_back(std::move(doc));

  doc = std::make_unique<TZirkDocument>();
  // Forty paragraphs, each with its own left margin from 0 to 39.
  for (int i = 0; i < 40; ++i) {
    TParagraph* q = doc->AddParagraph();
    q->AddText(u"Paragraph " + Utf8ToWide(std::to_string(i)) + u" with ", plain);
    q->AddText(u"bold", bold);
    q->AddText(u" text", plain);
    q->MarginLeft = static_cast<int16_t>(i);
  }
  docs.push_back(std::move(doc));

  doc = std::make_unique<TZirkDocument>();
  doc->AddParagraph()->AddText(u"Before the table.", plain);
  // AppendChild returns the child it added, so the table and its row are built in one chain, and
  // the row then gets two cells.
  auto* row = doc->AppendChild(std::make_unique<TTable>())->AppendChild(std::make_unique<TTableRow>());
  row->AppendChild(std::make_unique<TTableCell>())->AddParagraph()->AddText(u"cell one", plain);
  row->AppendChild(std::make_unique<TTableCell>())->AddParagraph()->AddText(u"cell two", bold);
  doc->AddParagraph()->AddText(u"After the table.", plain);
  docs.push_back(std::move(doc));
  return docs;
}

TEST_F(OdtInterop, WrittenFilesPassUnzipXmllintLibreOfficeAndPandoc) {
  for (const char* tool : {"unzip", "xmllint", "soffice", "pandoc"})
    if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/deps installs it)";
  const auto docs = SampleDocuments();
  std::vector<fs::path> files;
  for (size_t i = 0; i < docs.size(); ++i) {
    // The ODT streamer is used directly, so the format does not depend on the file name.
    TODStreamer s(docs[i].get());
    files.push_back(Dir / ("doc" + std::to_string(i) + ".odt"));
    s.SaveToFile(Utf8ToWide(files.back().string()));
  }
  for (const fs::path& f : files) {
    int status = 0;
    // unzip -t tests every member without extracting; a failure shows in the status.
    Shell("unzip -t " + Quote(f) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << f;
    const fs::path parts = Dir / (f.stem().string() + "-parts");
    // -o overwrites without asking, and each package gets its own folder named after its stem.
    Shell("unzip -q -o " + Quote(f) + " -d " + Quote(parts));
    int xmlParts = 0;
    // Every .xml member at any depth must be well formed for xmllint. Exactly five of them are
    // expected.
    for (const auto& e : fs::recursive_directory_iterator(parts))
      if (e.path().extension() == ".xml") {
        ++xmlParts;
        const std::string out = Shell("xmllint --noout " + Quote(e.path()) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << e.path() << ": " << out;
      }
    EXPECT_EQ(xmlParts, 5);
    // This check runs only where the file tool is installed.
    if (HasTool("file")) {
      EXPECT_NE(Shell("file -b " + Quote(f)).find("OpenDocument Text"), std::string::npos);
    }
  }

  const fs::path out = Dir / "txt";
  // One LibreOffice start converts all the sample files to text.
  ASSERT_TRUE(Soffice("txt:Text (encoded):UTF8", files, out));
  for (size_t i = 0; i < files.size(); ++i) {
    // The expected text is the model's own plain text. Both sides are compared as normalized
    // lines, since LibreOffice writes one paragraph per line.
    const std::string expected = WideToUtf8(GetPlainText(*docs[i]));
    std::string lo = ReadText(out / (files[i].stem().string() + ".txt"));
    // The UTF-8 text may begin with a byte-order mark, which is removed before comparing.
    if (lo.rfind("\xEF\xBB\xBF", 0) == 0) lo.erase(0, 3);
    EXPECT_EQ(Lines(lo), Lines(expected)) << files[i];
    // Blanks and tabs come through exactly in LibreOffice.
    if (i == 0) {
      EXPECT_NE(lo.find("three   blanks"), std::string::npos) << lo;
      EXPECT_NE(lo.find("Tabbed\tcolumn"), std::string::npos) << lo;
    }

    // pandoc draws tables as grids: only the documents without one.
    if (i == 2) continue;
    // pandoc separates paragraphs with blank lines, so its output is compared as blocks. Blank
    // runs are collapsed on both sides.
    const std::string pandoc = Shell("pandoc -f odt -t plain --wrap=none " + Quote(files[i]));
    EXPECT_EQ(Blocks(pandoc), Lines(expected)) << files[i];
  }
}

// LibreOffice draws our helvetica text in a sans face, not its serif default: the faces
// the styles and the content name are declared with their generic family.
using OdtInteropSystemFonts = OdtInterop;

TEST_F(OdtInteropSystemFonts, SampleShowsNoSerifFaceInLibreOffice) {
  for (const char* tool : {"soffice", "pdffonts"})
    if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/deps installs it)";
  // The document is loaded from an HTML file by name, which needs the registered streamers.
  RegisterStreamers();
  TZirkDocument doc;
  const char* source = std::getenv("ZIRK_SOURCE_DIR");
  doc.LoadFromFile(std::string(source ? source : ".") + "/docs/sample.html");
  const fs::path odt = Dir / "sample.odt";
  SaveOdt(doc, odt.string());
  ASSERT_TRUE(Soffice("pdf", {odt}, Dir));
  int status = 0;
  // pdffonts lists one face per line after a two-line header.
  const std::string fonts = Shell("pdffonts " + Quote(Dir / "sample.pdf") + " 2>&1", &status);
  ASSERT_EQ(status, 0) << fonts;
  std::istringstream lines(fonts);
  std::string line;
  int faces = 0;
  for (int i = 0; std::getline(lines, line); ++i) {
    if (i < 2) continue;  // the table's head
    ++faces;
    // The face name is the first field, up to the first blank. A name containing Serif or Roman
    // counts as a serif face.
    const std::string name = line.substr(0, line.find(' '));
    EXPECT_EQ(name.find("Serif"), std::string::npos) << fonts;
    EXPECT_EQ(name.find("Roman"), std::string::npos) << fonts;
  }
  // At least one face is required, so an empty or unexpected listing cannot pass just by having no
  // lines to check.
  EXPECT_GT(faces, 0) << fonts;
}

// A table laid out as the window lays it out, saved as ODT and as HTML, reads whole in
// LibreOffice: every cell's words stay words on their line, no column goes missing.
TEST_F(OdtInterop, LaidOutTableReadsWholeInLibreOffice) {
  for (const char* tool : {"soffice", "pdftotext"})
    if (!HasTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/deps installs it)";
  TZirkDocument doc;
  // The page is read through an HTML streamer set on the document, so LoadFromStream knows its
  // format.
  THTMLStreamer html(&doc);
  TMemoryStream page;
  StringToStream("<html><body><table border=1><tr><td>Command</td><td>Description</td><td>Returns</td></tr>"
                 "<tr><td>zirkopen</td><td>Opens the named document</td><td>handle</td></tr></table></body></html>",
                 &page);
  doc.SetStreamer(&html);
  doc.LoadFromStream(page);
  // The document is laid out at a view width of 900 before either save, so both files are saved
  // from that layout.
  doc.Renderer->ViewWidth = 900;
  doc.Relayout();
  const fs::path htmlFile = Dir / "table.html", odtFile = Dir / "table-odt.odt";
  {
    // The stream is closed when its block ends, so the HTML is complete on disk before LibreOffice
    // reads it.
    TFileStream out(htmlFile.string(), TFileMode::fmCreate);
    doc.SaveToStream(out);
  }
  doc.SetStreamer(nullptr);
  SaveOdt(doc, odtFile.string());
  // The ODT as LibreOffice lays it out (a cell's text confined to a sliver would show a
  // letter per line), the HTML as LibreOffice reads it (its own column widths aside).
  ASSERT_TRUE(Soffice("pdf", {odtFile}, Dir / "pdf"));
  ASSERT_TRUE(Soffice("txt:Text (encoded):UTF8", {htmlFile}, Dir / "txt"));
  // pdftotext with "-" writes the text to standard output, which is read directly.
  const std::string odtText = Shell("pdftotext " + Quote(Dir / "pdf" / "table-odt.pdf") + " - 2>&1");
  const std::string htmlText = ReadText(Dir / "txt" / "table.txt");
  // A phrase such as "Opens the named document" matches only if its words stay in order on one
  // line. A column squeezed so narrow that it wraps the cell's words makes it fail.
  for (const char* words : {"Command", "Description", "Returns", "zirkopen", "Opens the named document", "handle"}) {
    EXPECT_NE(odtText.find(words), std::string::npos) << "ODT: \"" << words << "\" in\n" << odtText;
    EXPECT_NE(htmlText.find(words), std::string::npos) << "HTML: \"" << words << "\" in\n" << htmlText;
  }
}

TEST_F(OdtInterop, FilesWrittenByLibreOfficeImport) {
  if (!HasTool("soffice")) GTEST_SKIP() << "soffice is not installed (scripts/deps installs it)";
  // The fixture is copied in under a new name, so LibreOffice's result is Dir/interop.odt, named
  // after the copy.
  const fs::path source = Dir / "interop.fodt";
  fs::copy_file(DataFile("libreoffice-source.fodt"), source);
  ASSERT_TRUE(Soffice("odt", {source}, Dir));
  TZirkDocument doc;
  LoadOdt(doc, (Dir / "interop.odt").string());
  // The text starts with an empty paragraph, so Child(0) is empty and the heading is child 1. From
  // there, Child(2) is the centred line, 5 the tab line, 6 the first bullet and 8 the numbered
  // line, as traced through the lines of this string.
  EXPECT_EQ(GetPlainText(doc),
            u"\nInterop heading\nCentred and indented\nPlain bold italic and large words\nfour   blanks\n"
            u"left\tone inch\ttwo inches\nbullet one\nbullet two\nnumber one");
  const std::string runs = Runs(doc);
  // Each run appears as text|size|styles; a run with no style, like large, has no third field.
  for (const char* expected : {"Interop heading|20|bold\n", "bold|12|bold\n", "italic|12|italic\n", "large|18\n"})
    EXPECT_NE(runs.find(expected), std::string::npos) << expected << " in\n" << runs;
  const auto& centred = *NodeAs<TParagraph>(doc.Child(2));
  EXPECT_EQ(centred.Alignment, paCenter);
  EXPECT_EQ(centred.MarginLeft, 96);
  const auto& tabs = *NodeAs<TParagraph>(doc.Child(5));
  ASSERT_TRUE(tabs.TabStops);
  // Tab stops are expected measured from the page edge: the sheet's left margin plus 96, and plus
  // 192.
  EXPECT_EQ(*tabs.TabStops, (std::vector<int32_t>{doc.SheetInfo->LeftMargin + 96, doc.SheetInfo->LeftMargin + 192}));
  EXPECT_EQ(NodeAs<TParagraph>(doc.Child(6))->ListStyle, lsBullets);
  EXPECT_EQ(NodeAs<TParagraph>(doc.Child(8))->ListStyle, lsNumbered);
}

TEST_F(OdtInterop, FilesWrittenByPandocImport) {
  if (!HasTool("pandoc")) GTEST_SKIP() << "pandoc is not installed (scripts/deps installs it)";
  const fs::path odt = Dir / "pandoc.odt";
  int status = 0;
  // pandoc picks ODT as the output format from the extension given with -o.
  Shell("pandoc " + Quote(DataFile("pandoc-source.md")) + " -o " + Quote(odt) + " 2>&1", &status);
  ASSERT_EQ(status, 0);
  TZirkDocument doc;
  LoadOdt(doc, odt.string());
  // There is no leading empty paragraph here, so child 3 is the first bullet and child 5 the first
  // numbered item.
  EXPECT_EQ(GetPlainText(doc),
            u"Pandoc heading\nPlain bold and italic words.\nCode with four    blanks inside.\n"
            u"bullet one\nbullet two\nnumber one\nnumber two");
  const std::string runs = Runs(doc);
  // "|bold\n" matches a bold run of any size. "four    |" needs a run that ends in four followed
  // by four blanks, so the blanks were not collapsed.
  for (const char* expected : {"|bold\n", "italic|12|italic\n", "four    |"})
    EXPECT_NE(runs.find(expected), std::string::npos) << expected << " in\n" << runs;
  EXPECT_EQ(NodeAs<TParagraph>(doc.Child(3))->ListStyle, lsBullets);
  EXPECT_EQ(NodeAs<TParagraph>(doc.Child(5))->ListStyle, lsNumbered);
}

}  // namespace
}  // namespace zirk::test

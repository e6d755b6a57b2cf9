// The Pascal route: a source becomes a highlighted HTML page, which the HTML streamer reads.
#include <gtest/gtest.h>
#include <string>

#include "demo/zirkpascal.h"
#include "model/base/zirkutf.h"
#include "model/docfixture.h"
#include "model/edit/zirkdocument.h"

namespace zirk {
namespace {

// The fixture works in a temp directory and has helpers to write a source file and to inspect the
// loaded document.
class PascalTest : public test::TTempDir {
 protected:
  std::string WriteFile(const std::string& Name, const std::string& Bytes) {
    const std::string path = File(Name);
    Write(path, Bytes);
    return path;
  }

  // The text of every paragraph of the document.
  static std::vector<std::string> Lines(TZirkDocument& Doc) {
    std::vector<std::string> lines;
    // NextNode visits the whole tree, so every paragraph is collected in document order as its
    // plain text.
    for (TNode* n = Doc.FirstChild(); n; n = n->NextNode())
      if (NodeAs<TParagraph>(n)) lines.push_back(WideToUtf8(GetPlainText(*n)));
    return lines;
  }

  static TTextItem* RunWithText(TZirkDocument& Doc, const std::u16string& Text) {
    for (TNode* n = Doc.FirstChild(); n; n = n->NextNode())
      if (auto* run = NodeAs<TTextItem>(n); run && run->GetText() == Text) return run;
    return nullptr;
  }

};

// Only the final extension counts, compared after lowercasing. ".pas.txt", a ".pas" directory, a
// bare "pas" and ".pasx" are all rejected.
TEST_F(PascalTest, ExtensionIsComparedInLowerCase) {
  const struct {
    const char* Name;
    bool Pascal;
  } cases[] = {
      {"notes.pas", true}, {"notes.PAS", true}, {"/a/b/Unit1.Pas", true}, {"notes.txt", false},
      {"notes.pas.txt", false}, {"/dir.pas/notes", false}, {"pas", false}, {"notes.pasx", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPascalSource(c.Name), c.Pascal) << c.Name;
}

// The page must be a whole HTML document that declares UTF-8. rfind searching back from the
// keyword's position checks that a "<font color=" opening comes before it.
TEST_F(PascalTest, PageIsCompleteWithTitleAndColouredKeywords) {
  const AnsiString page = PascalToHtml("program Hello;\nbegin\nend.\n", "hello.pas");
  EXPECT_NE(page.find("<html>"), AnsiString::npos) << page;
  EXPECT_NE(page.find("<title>hello.pas</title>"), AnsiString::npos) << page;
  EXPECT_NE(page.find("</html>"), AnsiString::npos) << page;
  EXPECT_NE(page.find("charset=UTF-8"), AnsiString::npos) << page;
  // A keyword sits inside a colour element.
  const size_t begin = page.find(">begin<");
  ASSERT_NE(begin, AnsiString::npos) << page;
  EXPECT_NE(page.rfind("<font color=", begin), AnsiString::npos) << page;
}

// The '<' and '&' in the source must come back as plain text. "begin" must be its own run, with a
// colour that differs from both the " Demo" run and clBlack.
TEST_F(PascalTest, OneParagraphPerLineWithKeywordsColouredAndEntitiesDecoded) {
  const std::string path = WriteFile("Demo.PAS",
                                 "program Demo;\n"
                                 "begin\n"
                                 "  if a < b then WriteLn('x & y');\n"
                                 "end.\n");
  TZirkDocument doc;
  LoadPascalSource(doc, path);
  std::vector<std::string> lines = Lines(doc);
  // A final line end may leave one empty paragraph after the last line.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  const std::vector<std::string> expected = {"program Demo;", "begin", "  if a < b then WriteLn('x & y');", "end."};
  EXPECT_EQ(lines, expected);

  TTextItem* keyword = RunWithText(doc, u"begin");
  ASSERT_NE(keyword, nullptr);
  TTextItem* name = RunWithText(doc, u" Demo");
  ASSERT_NE(name, nullptr);
  EXPECT_NE(keyword->GetFont()->Color, name->GetFont()->Color);
  EXPECT_NE(keyword->GetFont()->Color, clBlack);
  // Loading by the Pascal route leaves the document's Streamer null.
  EXPECT_EQ(doc.Streamer, nullptr);
}

TEST_F(PascalTest, LatinOneSourceKeepsItsText) {
  // The bytes 0xFC and 0xDF are not valid UTF-8 here, so the source is read as Latin-1 and the
  // paragraph comes back with U+00FC and U+00DF.
  const std::string path = WriteFile("gruss.pas", "{ Gr\xFC\xDF" "e }\nbegin end.\n");
  TZirkDocument doc;
  LoadPascalSource(doc, path);
  const std::vector<std::string> lines = Lines(doc);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "{ Gr\u00FC\u00DF" "e }");
}

TEST_F(PascalTest, Utf8SourceIsNotReadTwice) {
  // Valid UTF-8 is taken as it is. Reading its bytes a second time as Latin-1 would turn the euro
  // sign into several characters.
  const std::string path = WriteFile("euro.pas", "s := '\u20AC';\n");
  TZirkDocument doc;
  LoadPascalSource(doc, path);
  const std::vector<std::string> lines = Lines(doc);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "s := '\u20AC';");
}

TEST_F(PascalTest, EveryLineEndMakesOneParagraph) {
  // A CRLF, a lone CR and a trailing CRLF each end one line, so the three lines give three
  // paragraphs plus possibly one trailing empty paragraph.
  const std::string path = WriteFile("ends.pas", "begin\r\n  a := 1;\rend.\r\n");
  TZirkDocument doc;
  LoadPascalSource(doc, path);
  std::vector<std::string> lines = Lines(doc);
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  EXPECT_EQ(lines, (std::vector<std::string>{"begin", "  a := 1;", "end."}));
}

TEST_F(PascalTest, MissingFileRaisesAndKeepsTheDocument) {
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"kept");
  // A missing path and a directory both raise, and the document keeps its "kept" text and its null
  // Streamer.
  EXPECT_ANY_THROW(LoadPascalSource(doc, Dir + "/missing.pas"));
  EXPECT_ANY_THROW(LoadPascalSource(doc, Dir));  // a folder
  EXPECT_EQ(WideToUtf8(GetPlainText(doc)), "kept");
  EXPECT_EQ(doc.Streamer, nullptr);
}

}  // namespace
}  // namespace zirk

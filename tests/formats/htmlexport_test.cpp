/*
 * Checks the HTML export against exact page text. It covers the fixed head and tail around the
 * body, how paragraphs, runs, lists, heading styles, tabs, breaks and links are written, the
 * escaping of text, link targets and font names, and the blank handling that keeps leading and
 * repeated blanks. HtmlFixture's Export and Import work on the shared Root and Format, and
 * HtmlRoundTrip builds one mixed document whose dump must survive an export and an import. The
 * last test hands the page to xmllint in a temporary file and is skipped when that tool is
 * missing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "htmltest.h"

using namespace zirk;
using namespace zirk::test;

namespace {

// Every export starts with exactly these bytes, with CRLF line ends. ImportGivesTheSameContent
// reads the 60px body margins here back as the page format.
const std::string Head =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
    "\"http://www.w3.org/TR/html4/loose.dtd\">\r\n"
    "<html><head><title>Telvax Test</title>\r\n"
    "<meta http-equiv=\"content-type\" content=\"text/html; charset=UTF-8\">\r\n"
    "<meta name=\"generator\" content=\"Morvane 0.8\">\r\n"
    "<meta name=\"morvaneinfo-pageformat\" content=\"A4\">\r\n"
    "</head><body style=\"margin-left:60px;margin-right:60px;margin-top:60px;\">\r\n";
const std::string Tail = "</body></html>";
// The span a run in the default work font gets. Family, size and colour are written for each run.
const std::string DefaultSpan = "<span style=\"font-family:helvetica, sans-serif;font-size:10pt;color:#000000;\">";
// A paragraph without alignment or margins still writes zero padding and border.
const std::string PlainDiv = "<div style=\"padding:0px; border:0px;\">";

class HtmlExport : public HtmlFixture {
 protected:
  // Runs take the font manager's current font, so a test changes WorkFont before AddRun to give
  // that run another font.
  TTextItem* AddRun(TParagraph* P, const std::u16string& Text) { return P->AddText(Text, FontManager->GetFont()); }
  // The page without its head and tail.
  std::string Body() {
    // The head and tail are checked before they are cut off. If either differed, the cut would
    // land on the wrong bytes, and these EXPECTs point to the cause.
    const std::string page = Export(*Root);
    EXPECT_EQ(page.substr(0, Head.size()), Head);
    EXPECT_TRUE(page.ends_with(Tail));
    return page.substr(Head.size(), page.size() - Head.size() - Tail.size());
  }
};

}  // namespace

TEST_F(HtmlExport, EmptyDocumentIsHeadAndTail) { EXPECT_EQ(Export(*Root), Head + Tail); }

TEST_F(HtmlExport, OneRunParagraph) {
  AddRun(AddParagraph(*Root), u"Hello");
  EXPECT_EQ(Export(*Root), Head + PlainDiv + DefaultSpan + "Hello</span></div>\r\n" + Tail);
}

TEST_F(HtmlExport, ParagraphForms) {
  AddParagraph(*Root);
  TParagraph* tabs = AddParagraph(*Root);
  // A tab is written as a zirktab span of four no-break spaces, and a line break as <br /> and
  // CRLF. Since nothing follows the break, the paragraph ends with &nbsp;.
  tabs->AddTab();
  tabs->AddLineBreak();
  TParagraph* p = AddParagraph(*Root);
  p->Alignment = paCenter;
  p->MarginLeft = 20;
  // Margins below zero are written with their sign, as margin-top:-5px.
  p->MarginTop = -5;
  AddRun(p, u"");  // an empty run writes nothing
  EXPECT_EQ(Body(), PlainDiv + "&nbsp;</div>\r\n" + PlainDiv +
                        "<span class=\"zirktab\">&nbsp;&nbsp;&nbsp;&nbsp;</span><br />\r\n&nbsp;</div>\r\n"
                        "<div style=\"text-align:center; margin-left:20px; margin-top:-5px; padding:0px; "
                        "border:0px;\">&nbsp;</div>\r\n");
}

TEST_F(HtmlExport, StyleElementsNestInOrder) {
  // The expected body nests strong, then i, then u. Strikeout gets no element of its own there.
  FontManager->WorkFont->Style = fsBold | fsItalic | fsStrikeOut;
  FontManager->WorkFont->Underline = 1;
  AddRun(AddParagraph(*Root), u"x");
  EXPECT_EQ(Body(), PlainDiv + DefaultSpan + "<strong><i><u>x</u></i></strong></span></div>\r\n");
}

TEST_F(HtmlExport, ConsecutiveListParagraphsAreOneList) {
  // Neighbouring bullet paragraphs share one ul. Both runs of each paragraph go inside its li.
  for (const char16_t* text : {u"one", u"two"}) {
    TParagraph* p = AddParagraph(*Root);
    p->ListStyle = lsBullets;
    AddRun(p, text);
    AddRun(p, u"!");
  }
  // An empty numbered paragraph still opens an ol of its own with an empty li, and the plain
  // paragraph after it closes that list.
  TParagraph* numbered = AddParagraph(*Root);
  numbered->ListStyle = lsNumbered;
  AddRun(AddParagraph(*Root), u"end");
  EXPECT_EQ(Body(), "<ul>\r\n<li>" + DefaultSpan + "one</span>" + DefaultSpan + "!</span></li>\r\n<li>" +
                        DefaultSpan + "two</span>" + DefaultSpan + "!</span></li>\r\n</ul>\r\n" +
                        "<ol>\r\n<li></li>\r\n</ol>\r\n" + PlainDiv + DefaultSpan + "end</span></div>\r\n");
}

TEST_F(HtmlExport, ParagraphStyleClasses) {
  TParagraph* h1 = AddParagraph(*Root);
  h1->SetExtension(ExtParagraphStyle, u"h1");
  AddRun(h1, u"Title");
  TParagraph* other = AddParagraph(*Root);
  other->SetExtension(ExtParagraphStyle, u"h2");
  AddRun(other, u"x");
  // The h1 paragraph is written as an h1 element with no CRLF after it. The h2 one is written as a
  // plain div with a span.
  EXPECT_EQ(Body(), "<h1>Title</h1>" + PlainDiv + DefaultSpan + "x</span></div>\r\n");
}

TEST_F(HtmlExport, EscapingAndInjection) {
  // Of the font name, only its letters reach the written family, Evilcolorredx, and no sans-serif
  // fallback follows it.
  FontManager->WorkFont->Name = "Evil\";color:red}<x>&";
  TTextItem* run = AddRun(AddParagraph(*Root), u"a & b < c > d \"e\"");
  run->SetExtension(ExtLinkTarget, u"x.html?a=1&b=\"2\"");
  // In the href, & and double quotes become &amp; and &quot;. In the run's text, double quotes
  // stay as typed.
  EXPECT_EQ(Body(), PlainDiv + "<a href=\"x.html?a=1&amp;b=&quot;2&quot;\">"
                               "<span style=\"font-family:Evilcolorredx;font-size:10pt;color:#000000;\">"
                               "a &amp; b &lt; c &gt; d \"e\"</span></a></div>\r\n");
}

TEST_F(HtmlExport, NulInARunIsReplacedAndTheRestKept) {
  // Each NUL is written as the replacement character, and the text after it is kept, both in this
  // run and in the next paragraph.
  AddRun(AddParagraph(*Root), std::u16string(u"ab") + u'\0' + u"cd" + u'\0');
  AddRun(AddParagraph(*Root), u"next");
  EXPECT_EQ(Body(), PlainDiv + DefaultSpan + "ab\xEF\xBF\xBD" "cd\xEF\xBF\xBD</span></div>\r\n" + PlainDiv +
                        DefaultSpan + "next</span></div>\r\n");
}

TEST_F(HtmlExport, BlanksSurviveAndUncarriableCharactersAreWrittenAsBlanks) {
  TParagraph* p = AddParagraph(*Root);
  // Blanks are written so that each keeps its width. Worked: "  a  b   " becomes "&nbsp; a &nbsp;b
  // &nbsp;&nbsp;".
  AddRun(p, u"  a  b   ");
  AddRun(p, u"");
  p->AddLineBreak();
  AddRun(p, u" c ");
  AddRun(p, u" d\t\n");
  p->AddTab();
  // Tab and line feed in text, the controls 0x01, 0x1F, 0x7F and 0x85, and U+FFFE each become a
  // blank, while U+00A0 is written as the character itself.
  AddRun(p, u" e\x01\x1F\x7F\x85\uFFFEf\u00A0 ");
  TParagraph* q = AddParagraph(*Root);
  // A blank at the end of a run that another run follows stays a plain space ("x " then "y").
  AddRun(q, u"x ");
  AddRun(q, u"y");
  const auto span = [](const std::string& Text) { return DefaultSpan + Text + "</span>"; };
  EXPECT_EQ(Body(), PlainDiv + span("&nbsp; a &nbsp;b &nbsp;&nbsp;") + "<br />\r\n" + span("&nbsp;c ") +
                        span("&nbsp;d &nbsp;") + "<span class=\"zirktab\">&nbsp;&nbsp;&nbsp;&nbsp;</span>" +
                        span(" e &nbsp; &nbsp; f\u00A0&nbsp;") + "</div>\r\n" + PlainDiv + span("x ") + span("y") +
                        "</div>\r\n");
}

// Only the texts of the runs are compared after the import, not fonts or structure.
TEST_F(HtmlExport, BlanksReadBackInOurImport) {
  const std::u16string texts[] = {u"  two  leading and   three  ", u" ", u"a \u00A0 b", u"end  "};
  for (const std::u16string& text : texts) AddRun(AddParagraph(*Root), text);
  const std::string page = Export(*Root);
  Import(page);
  std::vector<std::u16string> got;
  // NextNode walks the whole tree in document order, so runs are collected from every paragraph.
  for (const TNode* n = Root->FirstChild(); n != nullptr; n = n->NextNode())
    if (const auto* run = NodeAs<TTextItem>(n)) got.emplace_back(run->GetText());
  // Blanks written as no-break spaces come back as such: compared, they count as blanks.
  const auto blanks = [](std::u16string Text) {
    std::replace(Text.begin(), Text.end(), u'\u00A0', u' ');
    return WideToUtf8(Text);
  };
  ASSERT_EQ(got.size(), std::size(texts)) << page;
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(blanks(got[i]), blanks(texts[i])) << page;
}

TEST_F(HtmlExport, FontSizeDoesNotFollowTheZoom) {
  FontManager->WorkFont->Size = 20;
  AddRun(AddParagraph(*Root), u"x");
  const std::string atOne = Export(*Root);
  FontManager->SetZoom(2.0);
  const std::string atTwo = Export(*Root);
  FontManager->SetZoom(1.0);
  EXPECT_EQ(atOne, atTwo);
  // The stored size 20 is written as 18pt, two below it, just as the default 12 is written as 10pt
  // in DefaultSpan.
  EXPECT_NE(atOne.find("font-size:18pt;"), std::string::npos);
}

TEST_F(HtmlExport, DeepTreesDoNotExhaustTheStack) {
  TNode* at = Root.get();
  // 3000 cells, each appended inside the one before it, with the paragraph at the bottom. The
  // export has to reach that paragraph.
  for (int i = 0; i < 3000; ++i) at = at->AppendChild(std::make_unique<TTableCell>());
  AddRun(AddParagraph(*at), u"deep");
  const std::string page = Export(*Root);
  EXPECT_NE(page.find("deep"), std::string::npos);
  // Take the chain apart from the bottom, so that destroying it recurses little.
  while (at != Root.get()) {
    TNode* parent = at->Parent();
    parent->DeleteChild(at);
    at = parent;
  }
}

// A document with what both directions carry: paragraphs, runs in several fonts, lists,
// a table and links.
class HtmlRoundTrip : public HtmlExport {
 protected:
  // The second run changes font name, size, style and colour and carries a link with a query
  // string. The third checks underline alone. The list items use MarginLeft 27, the indent the
  // import gives list items.
  void Build() {
    TParagraph* p = AddParagraph(*Root);
    AddRun(p, u"Plain & <simple> ");
    FontManager->WorkFont->Name = "DejaVu Sans Mono";
    FontManager->WorkFont->Size = 16;
    FontManager->WorkFont->Style = fsBold | fsItalic;
    FontManager->WorkFont->Color = 0x3366CC;
    AddRun(p, u"mono \u00E9\u4E2D")->SetExtension(ExtLinkTarget, u"http://example.com/a?b=1&c=2");
    FontManager->ResetDefaultFont();
    FontManager->WorkFont->Underline = 1;
    AddRun(p, u"under");
    FontManager->ResetDefaultFont();
    for (const char16_t* text : {u"item one", u"item two"}) {
      TParagraph* item = AddParagraph(*Root);
      item->ListStyle = lsBullets;
      item->MarginLeft = 27;
      AddRun(item, text);
    }
    auto* table = Root->AppendChild(std::make_unique<TTable>());
    table->Border = 2;
    table->CellPadding = 3;
    table->CellSpacing = 4;
    table->BackColor = 0x00FF00;
    table->WidthInfo.Value = 80;
    table->WidthInfo.Kind = vkPercent;
    table->AddColumn(30, vkPercent);
    // A column of width -1 and kind vkNone, the "-1/0" that the import gives columns without a
    // width.
    table->AddColumn(-1, vkNone);
    for (int r = 0; r < 2; ++r) {
      auto* row = table->AppendChild(std::make_unique<TTableRow>());
      for (int c = 0; c < 2; ++c) {
        auto* cell = row->AppendChild(std::make_unique<TTableCell>());
        // Only the last cell gets a background and centring, so a format carried to the wrong cell
        // changes the dump.
        if (r == 1 && c == 1) {
          cell->BackColor = 0x0000FF;
          cell->Alignment = paCenter;
        }
        // The texts are cell0 to cell3, from r * 2 + c.
        AddRun(AddParagraph(*cell), u"cell" + std::u16string(1, u'0' + r * 2 + c));
      }
    }
    AddRun(AddParagraph(*Root), u"after");
  }
};

TEST_F(HtmlRoundTrip, ImportGivesTheSameContent) {
  Build();
  const std::string before = Dump(*Root, false);
  const std::string page = Export(*Root);
  Import(page);
  EXPECT_EQ(Dump(*Root, false), before) << page;
  // These are the 60px body margins written in Head.
  EXPECT_EQ(Format.LeftMargin, 60);
  EXPECT_EQ(Format.RightMargin, 60);
  EXPECT_EQ(Format.TopMargin, 60);
}

// The paragraph formats the export writes come back: margins (after a closed block too,
// and below zero) and lines that do not wrap.
TEST_F(HtmlRoundTrip, ParagraphFormatsComeBack) {
  Build();
  struct Format {
    int16_t Top, Bottom, Left, Right;
    bool Wrap;
    const char16_t* Text;
  };
  // One row has negative margins, and two keep their white space. The second of those also has a
  // left margin, so the export has to close one kept-white-space block and open another.
  const Format formats[] = {
      {7, 11, 20, 30, true, u"margins"},   {15, 14, 0, 0, true, u"next"},  {-5, 0, -12, 0, true, u"negative"},
      {0, 0, 0, 0, false, u"  pre  line"}, {0, 0, 8, 0, false, u"second"}, {11, 11, 0, 0, true, u"wraps again"},
  };
  for (const Format& f : formats) {
    TParagraph* p = AddParagraph(*Root);
    p->MarginTop = f.Top;
    p->MarginBottom = f.Bottom;
    p->MarginLeft = f.Left;
    p->MarginRight = f.Right;
    p->WordWrap = f.Wrap;
    AddRun(p, f.Text);
  }
  TParagraph* broken = AddParagraph(*Root);
  broken->WordWrap = false;
  AddRun(broken, u"before");
  broken->AddLineBreak();
  AddRun(broken, u"after");
  const std::string page = Export(*Root);
  // In a paragraph that keeps its white space, a line end after a break would be another.
  EXPECT_NE(page.find("white-space:pre;"), std::string::npos);
  // After the break, the next span follows directly, with no line end in between.
  EXPECT_NE(page.find("before</span><br /><span"), std::string::npos) << page;
  // Blanks come back as no-break spaces the first time; from then on nothing changes.
  Import(page);
  const std::string once = Dump(*Root);
  // A second export and import must leave the dump of the first import unchanged.
  Import(Export(*Root));
  EXPECT_EQ(Dump(*Root), once);
  std::string expected;
  for (const Format& f : formats)
    expected += "TParagraph T" + std::to_string(f.Top) + " B" + std::to_string(f.Bottom) + " L" +
                std::to_string(f.Left) + " R" + std::to_string(f.Right) + " A0" + (f.Wrap ? "" : " nowrap") + "\n";
  std::string got;
  // Only root paragraphs with a single child are taken, so the paragraph with the break (three
  // children) and Build's first paragraph (three runs) drop out.
  for (const TNode* n = Root->FirstChild(); n != nullptr; n = n->NextSibling())
    if (NodeAs<TParagraph>(n) != nullptr && n->ChildCount() == 1) {
      const std::string line = DumpNode(*n, true);
      if (line.find("L27") == std::string::npos) got += line + "\n";  // not the list items
    }
  // Build's single-run paragraph "after" also comes through, before the formats, so the comparison
  // starts at the first T7 line.
  const size_t first = got.find("TParagraph T7");
  ASSERT_NE(first, std::string::npos) << got;
  EXPECT_EQ(got.substr(first), expected) << page;
}

TEST_F(HtmlExport, UncarriableCharacterBetweenWordsIsABlank) {
  // Form feed, U+0001 and U+FFFF each become one blank between the words.
  AddRun(AddParagraph(*Root), u"form\ffeed\x01" u"and\uFFFFmore");
  EXPECT_EQ(Body(), PlainDiv + DefaultSpan + "form feed and more</span></div>\r\n");
}

TEST_F(HtmlRoundTrip, XmllintAcceptsTheExport) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  Build();
  TParagraph* p = AddParagraph(*Root);
  p->AddLineBreak();
  p->AddTab();
  auto image = std::make_unique<TImageItem>();
  // An image source with a blank and double quotes puts attribute escaping in front of the
  // validator too.
  image->Source = "pic \"1\".png";
  p->AppendChild(std::move(image));
  TParagraph* h1 = AddParagraph(*Root);
  h1->SetExtension(ExtParagraphStyle, u"h1");
  AddRun(h1, u"Heading");
  // The process id keeps the file name apart from test runs going on at the same time.
  const auto file = std::filesystem::temp_directory_path() / ("zirkexport" + std::to_string(getpid()) + ".html");
  std::ofstream(file, std::ios::binary) << Export(*Root);
  // The path is put in single quotes for the shell, and stderr goes into the pipe, so any message
  // from the validator lands in output.
  const std::string command = "xmllint --html --noout '" + file.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // pclose gives the command's exit status. The file is removed before the checks, so a failing
  // EXPECT leaves no file behind.
  const int status = pclose(pipe);
  std::filesystem::remove(file);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, "");
}

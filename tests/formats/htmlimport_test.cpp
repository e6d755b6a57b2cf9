/*
 * Checks the HTML import by comparing the dump of the tree it builds on the shared Root with
 * expected text, and sometimes the text Import returns, which holds the title and the selectors
 * read. It covers the scanner (comments, scripts, quoting, blanks, references, NULs), pages with
 * and without a BODY tag, the page format taken from the body, paragraph margins, CSS inheritance
 * and font sizes, lists, tables and the repair of malformed ones, and self-closing tags. It also
 * covers the limits on nesting depth and on kept style frames. HtmlLink adds a temporary directory
 * of style sheets to check which linked files are read, and the last test checks the streamer's
 * registration.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <span>
#include <fstream>

#include "htmltest.h"
#include "formats/zirkstreamers.h"
#include "model/store/zirkstreamerregistry.h"
#include "model/edit/zirkdocument.h"
#include "model/edit/zirknative.h"
#include "model/tree/zirkdump.h"

using namespace zirk;
using namespace zirk::test;

namespace {

struct PageCase {
  const char* name;
  const char* page;
  // The dump is content only, unless the block formats are asked for, in which case the paragraph
  // lines also carry T, B, L, R and A values.
  const char* dump;  // content only, unless the block formats are asked for
};

class HtmlImport : public HtmlFixture {
 protected:
  // All cases import into the same Root one after another, so each Import has to leave only the
  // new page's tree for the comparison to hold.
  void ExpectDumps(std::span<const PageCase> Cases, bool Formats = false) {
    for (const PageCase& c : Cases) {
      Import(c.page);
      EXPECT_EQ(Dump(*Root, Formats), c.dump) << c.name;
    }
  }
};

}  // namespace

TEST_F(HtmlImport, ScannerCases) {
  // Each case names the rule it shows, and the name becomes the failure message. In the entity
  // case, a lead byte followed by "(" and a lone 0xFF each give one replacement character, and the
  // "(" is kept. Void tags and IMG leave the dump empty, with no paragraph at all.
  const PageCase cases[] = {
      {"no body tag: the content after the head is the body", "<html><head></head>shown<b>x</b></html>",
       "TParagraph\n  TTextItem \"shown\" helvetica 12 #000000\n  TTextItem \"x\" helvetica 12 #000000 bold\n"},
      {"comment between runs", "<body>a<!-- x\n<b>y</b> -->b</body>",
       "TParagraph\n  TTextItem \"a\" helvetica 12 #000000\n  TTextItem \"b\" helvetica 12 #000000\n"},
      {"unended comment is a tag", "<body>a<!-- b>c",
       "TParagraph\n  TTextItem \"a\" helvetica 12 #000000\n  TTextItem \"c\" helvetica 12 #000000\n"},
      {"script dropped in any case", "<body>a<ScRiPt>x<b>y</b></SCRIPT>b",
       "TParagraph\n  TTextItem \"a\" helvetica 12 #000000\n  TTextItem \"b\" helvetica 12 #000000\n"},
      {"unended script is a tag and text", "<body>a<script>x",
       "TParagraph\n  TTextItem \"a\" helvetica 12 #000000\n  TTextItem \"x\" helvetica 12 #000000\n"},
      {"quoted > stays in the tag", "<body><span title=\"a>b\">x</span>",
       "TParagraph\n  TTextItem \"x\" helvetica 12 #000000\n"},
      {"unfinished tag dropped", "<body>x<b", "TParagraph\n  TTextItem \"x\" helvetica 12 #000000\n"},
      {"blanks", "<body><p>  lead\n  text</p><p> </p><b>a</b> \n <i>b</i>",
       "TParagraph\n  TTextItem \"lead text\" helvetica 12 #000000\nTParagraph\nTParagraph\n"
       "  TTextItem \"a\" helvetica 12 #000000 bold\n  TTextItem \" \" helvetica 12 #000000\n"
       "  TTextItem \"b\" helvetica 12 #000000 italic\n"},
      {"entities and bad UTF-8", "<body>&lt;&amp;&eacute;\xC3(\xFF",
       "TParagraph\n  TTextItem \"<&\xC3\xA9\xEF\xBF\xBD(\xEF\xBF\xBD\" helvetica 12 #000000\n"},
      {"img and void tags import nothing", "<body><img src=x.png><hr><wbr>",
       ""},
      {"br", "<body><br>a<br>b",
       "TParagraph\n  TTextItem \"a\" helvetica 12 #000000\n  TWhiteSpace 0\n"
       "  TTextItem \"\" helvetica 12 #000000\n  TTextItem \"b\" helvetica 12 #000000\n"},
      {"link", "<body><a href=\"Page.HTML#X\">in</a><a name=n>out</a>",
       "TParagraph\n  TTextItem \"in\" helvetica 12 #0000FF underline link=Page.HTML#X\n"
       "  TTextItem \"out\" helvetica 12 #0000FF underline\n"},
      {"display none hides until cleared", "<body><div style=\"display:none\">a</div>b<p>c",
       "TParagraph\nTParagraph\n  TTextItem \"c\" helvetica 12 #000000\n"},
      // The paragraph the last line feed opens is no PRE text: it wraps.
      {"pre", "<body><pre>a\tb\r\nc\n</pre>",
       "TParagraph nowrap\n  TTextItem \"a b \" helvetica 12 #000000\nTParagraph nowrap\n"
       "  TTextItem \"c\" helvetica 12 #000000\nTParagraph\n"},
      {"blanks collapse before references decode", "<body>x \t\n &amp;\t\x01 y&#x1F600;&lt;&#32;&#32;",
       "TParagraph\n  TTextItem \"x & y\xF0\x9F\x98\x80<  \" helvetica 12 #000000\n"},
      {"pre: control runs become one blank, blanks stay", "<body><pre>a \x01\x02 b&lt;\x03</pre>",
       "TParagraph nowrap\n  TTextItem \"a   b< \" helvetica 12 #000000\n"},
      {"tags and markers in capitals", "<BODY><!-- a --><B>b</B><SCRIPT>s</Script><BR>c",
       "TParagraph\n  TTextItem \"b\" helvetica 12 #000000 bold\n  TWhiteSpace 0\n"
       "  TTextItem \"\" helvetica 12 #000000\n  TTextItem \"c\" helvetica 12 #000000\n"},
  };
  ExpectDumps(cases);
}

// Without a BODY start tag the first content outside the head opens the body: a page
// imports as it would with the tag written there, and its head stays out.
TEST_F(HtmlImport, PagesWithoutBodyImportLikeThoseWithOne) {
  struct Case {
    const char* without;
    const char* with;
  };
  // Each pair differs only in the BODY start tag, written just where the content begins.
  const Case cases[] = {
      {"<ul><li>xx<li>yy</ul>", "<body><ul><li>xx<li>yy</ul>"},
      {"bare text", "<body>bare text"},
      {"<ol><li>word</ol>", "<body><ol><li>word</ol>"},
      {"<p>in p</p><table><tr><td>cell</td></tr></table>after",
       "<body><p>in p</p><table><tr><td>cell</td></tr></table>after"},
      {"<!DOCTYPE html>\n<html><head><title>T</title><meta charset=utf-8><style>b {color: red}</style>"
       "<script>no</script></head>\n<b>red</b> text</html>",
       "<!DOCTYPE html>\n<html><head><title>T</title><meta charset=utf-8><style>b {color: red}</style>"
       "<script>no</script></head>\n<body><b>red</b> text</html>"},
      {"<html>\n  <head>\n  </head>\n  <div>d</div>", "<html>\n  <head>\n  </head>\n  <body><div>d</div>"},
  };
  for (const Case& c : cases) {
    // The page with the tag is imported first. The one without it must then give the same returned
    // text and the same dump.
    const std::string out = Import(c.with);
    const std::string expected = Dump(*Root);
    // A non-empty dump keeps the comparison from passing with two empty trees.
    ASSERT_NE(expected, "") << c.with;
    EXPECT_EQ(Import(c.without), out) << c.without;
    EXPECT_EQ(Dump(*Root), expected) << c.without;
  }
  // The head's text is not content, and blanks alone open nothing.
  Import("<head><title>only a title</title></head>\n \n");
  EXPECT_EQ(Dump(*Root), "");
  // A page with the tag keeps its text outside BODY hidden, before and after.
  Import("<html>before<body>in</body>after</html>");
  EXPECT_EQ(Dump(*Root, false), "TParagraph\n  TTextItem \"in\" helvetica 12 #000000\n");
}

TEST_F(HtmlImport, NulIsReadAsReplacementCharacter) {
  // sizeof counts the closing NUL, so sizeof - 1 passes every byte, the three NULs inside
  // included. A plain char pointer would stop at the first NUL.
  static const char page[] = "<body>a\0b<p>c\0</p>\0<b>d</b>";
  Import(std::string_view(page, sizeof page - 1));
  EXPECT_EQ(Dump(*Root, false),
            "TParagraph\n  TTextItem \"a\xEF\xBF\xBD" "b\" helvetica 12 #000000\n"
            "TParagraph\n  TTextItem \"c\xEF\xBF\xBD\" helvetica 12 #000000\n"
            "TParagraph\n  TTextItem \"\xEF\xBF\xBD\" helvetica 12 #000000\n"
            "  TTextItem \"d\" helvetica 12 #000000 bold\n");
}

TEST_F(HtmlImport, EmptyPageSetsWebLayout) {
  // Even an empty page builds no nodes but still sets web layout and margins of 10, the scaled
  // right margin included.
  Import("");
  EXPECT_EQ(Root->ChildCount(), 0);
  EXPECT_EQ(Format.WebLayout, 1);
  EXPECT_EQ(Format.LeftMargin, 10);
  EXPECT_EQ(Format.TopMargin, 10);
  EXPECT_EQ(Format.ScaledRightMargin, 10);
}

TEST_F(HtmlImport, TitleAndSelectorsGoToStandardOutput) {
  const std::string out = Import("<html><head><title>My &amp; Title</title><style>td.x {color:red}</style>"
                                 "</head></html>");
  // The fifteen built-in rules give sixteen selectors, then the page's own.
  EXPECT_EQ(out, "h1\nh2\nh3\np\ndiv\nspan\nb\ni\nem\nvar\nstrong\nu\ncenter\nul\nli\na\n"
                 "My &amp; Title\ntd.x\n");
  // A head alone gives no content node.
  EXPECT_EQ(Root->ChildCount(), 0);
}

TEST_F(HtmlImport, BodyStyleSetsThePageFormat) {
  // margin-top:1cm comes out as 38 (1cm is 37.8 CSS pixels, rounded), and the unset bottom margin
  // keeps its 10.
  Import("<style>body {background-color:#102030; margin-top:1cm; margin-left:20px}</style>"
         "<body bgcolor=\"#FFEEDD\" style=\"margin-right:5px\"><p>x");
  // The stored colour holds the bytes of #FFEEDD in reverse order, with blue in the high byte.
  EXPECT_EQ(Format.PageColor, 0xDDEEFF);  // the attribute wins over the CSS
  EXPECT_EQ(Format.TopMargin, 38);
  EXPECT_EQ(Format.LeftMargin, 20);
  EXPECT_EQ(Format.RightMargin, 5);
  EXPECT_EQ(Format.BottomMargin, 10);
  EXPECT_EQ(Format.ScaledTopMargin, 38);
  // The paragraphs do not inherit the page margins.
  EXPECT_EQ(Dump(*Root), "TParagraph T11 B11 L0 R0 A0\n  TTextItem \"x\" helvetica 12 #000000\n");
}

TEST_F(HtmlImport, ParagraphMargins) {
  // The DIV's margin-left:1cm gives L38, and the h1 gives a bottom margin of 14 with a 25-point
  // bold run.
  Import("<body><p>a</p><p>b</p><h1>c</h1><div style=\"margin-left:1cm\">d</div>");
  EXPECT_EQ(Dump(*Root),
            "TParagraph T11 B11 L0 R0 A0\n  TTextItem \"a\" helvetica 12 #000000\n"
            // after a closed block the margin-top stays that of a new paragraph
            "TParagraph T0 B11 L0 R0 A0\n  TTextItem \"b\" helvetica 12 #000000\n"
            "TParagraph T0 B14 L0 R0 A0\n  TTextItem \"c\" helvetica 25 #000000 bold\n"
            "TParagraph T0 B0 L38 R0 A0\n  TTextItem \"d\" helvetica 12 #000000\n");
}

TEST_F(HtmlImport, FontFaceGoesThroughTheFontFinder) {
  // The whole family list goes to the font finder with ',' as the separator, and the run's font
  // name must be exactly its answer.
  Import("<body><font face=\"nosuch, DejaVu Sans Mono\">x</font>");
  const auto* run = NodeAs<TTextItem>(Root->FirstChild()->FirstChild());
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->GetFont()->Name, FontManager->FontFinder->FindFontFamily("nosuch, DejaVu Sans Mono", ','));
}

TEST_F(HtmlImport, StyleInheritance) {
  // In the last case, end tags with nothing open leave the body's frame in place, so its colour
  // still reaches the paragraph.
  const PageCase cases[] = {
      {"b in u: bold, no underline", "<body><u>a<b>b</b></u>",
       "TParagraph\n  TTextItem \"a\" helvetica 12 #000000 underline\n"
       "  TTextItem \"b\" helvetica 12 #000000 bold\n"},
      {"b in a: blue bold, no underline", "<body><a href=x><b>b</b></a>",
       "TParagraph\n  TTextItem \"b\" helvetica 12 #0000FF bold link=x\n"},
      // CENTER is a block: its text is a paragraph of its own, not centred here.
      {"inline style keeps only the inherited part of the tag's rules",
       "<body><u style=\"color:#00FF00\">a</u><center style=\"color:red\">b</center>",
       "TParagraph\n  TTextItem \"a\" helvetica 12 #00FF00\nTParagraph\n  TTextItem \"b\" helvetica 12 #FF0000\n"},
      {"descendant rule", "<style>div b {color:#0000ff}</style><body><div><b>x</b></div>",
       "TParagraph\n  TTextItem \"x\" helvetica 12 #0000FF bold\n"},
      {"class rules", "<style>.c {font-style:italic} span.d {font-weight:bold}</style>"
       "<body><span class=C>a</span><span class=d>b</span>",
       "TParagraph\n  TTextItem \"a\" helvetica 12 #000000 italic\n"
       "  TTextItem \"b\" helvetica 12 #000000 bold\n"},
      {"font tag", "<body><font color=\"#ff0000\">x</font>y",
       "TParagraph\n  TTextItem \"x\" helvetica 12 #FF0000\n  TTextItem \"y\" helvetica 12 #000000\n"},
      {"unparsable colours are no colours", "<body><font color=\"rgb(\">x</font><span style=\"color:#zz\">y",
       "TParagraph\n  TTextItem \"x\" helvetica 12 #000000\n  TTextItem \"y\" helvetica 12 #000000\n"},
      {"popping the bottom frame keeps it", "<body style=\"color:#ff0000\"></i></i></b><p>x",
       "TParagraph\n  TTextItem \"x\" helvetica 12 #FF0000\n"},
  };
  ExpectDumps(cases);
}

TEST_F(HtmlImport, AlignAttributeIsLowerCasedAndEndsWithItsElement) {
  // In these dumps A2 is centred, A1 right-aligned and A0 the default. Each case also checks that
  // the next block is back to A0.
  const PageCase cases[] = {
      {"the closing P takes the P rule with the alignment", "<body><p align=CENTER>a</p>b",
       "TParagraph T11 B11 L0 R0 A2\n  TTextItem \"a\" helvetica 12 #000000\n"
       "TParagraph T0 B0 L0 R0 A0\n  TTextItem \"b\" helvetica 12 #000000\n"},
      {"a heading does not swallow what follows", "<body><h1 align=\"center\">Title</h1><p>text</p>more",
       "TParagraph T15 B14 L0 R0 A2\n  TTextItem \"Title\" helvetica 25 #000000 bold\n"
       "TParagraph T0 B11 L0 R0 A0\n  TTextItem \"text\" helvetica 12 #000000\n"
       "TParagraph T0 B0 L0 R0 A0\n  TTextItem \"more\" helvetica 12 #000000\n"},
      {"the element's own rules stay with the alignment",
       "<body><div align=right style=\"text-decoration:underline;color:red\">a</div>b",
       "TParagraph T0 B0 L0 R0 A1\n  TTextItem \"a\" helvetica 12 #FF0000 underline\n"
       "TParagraph T0 B0 L0 R0 A0\n  TTextItem \"b\" helvetica 12 #000000\n"},
  };
  ExpectDumps(cases, true);
}

TEST_F(HtmlImport, RelativeFontSizesTakeTheInheritedSize) {
  // Sizes are stored as points plus 2, so the default is 12. Worked: 90% of 12 is 10.8, giving 11,
  // and 1.2em gives 14.4, giving 14. Then 20pt gives 22, 50% of it 11, and 2em of 12 gives 24,
  // with 0.5em of that 12. 16px is 12pt and gives 14, and a size of 0 gives 2.
  struct Case {
    const char* page;
    const char* sizes;  // of the runs, in order
  } cases[] = {
      {"<body><p style=\"font-size:small\">a</p><p style=\"font-size:90%\">b</p>"
       "<p style=\"font-size:1.2em\">c</p><p style=\"font-size:xx-large\">d</p>",
       "10 11 14 21"},
      {"<body><div style=\"font-size:20pt\">a<span style=\"font-size:50%\">b"
       "<span style=\"font-size:smaller\">c</span><b>d</b></span>e</div>f",
       "22 11 9 11 22 12"},
      {"<body><div style=\"font-size:2em\"><span style=\"font-size:0.5EM\">a</span>"
       "<span style=\"font-size:inherit\">b</span><span style=\"font-size:larger\">c</span>"
       "<span style=\"font-size:1rem\">d</span><span style=\"font-size:2ex\">e</span></div>",
       "12 24 29 12 24"},
      // Absolute lengths keep their rule: points plus 2.
      {"<style>p {font-size:90%} span {font-size:12pt}</style><body><p>a<span>b</span></p>"
       "<span style=\"font-size:16px\">c</span><span style=\"font-size:0\">d</span>",
       "11 14 14 2"},
  };
  for (const Case& c : cases) {
    Import(c.page);
    std::string sizes;
    for (const TNode* n = Root->FirstChild(); n != nullptr; n = n->NextNode())
      if (const auto* run = NodeAs<TTextItem>(n)) sizes += (sizes.empty() ? "" : " ") + std::to_string(run->GetFont()->Size);
    EXPECT_EQ(sizes, c.sizes) << c.page;
  }
}

TEST_F(HtmlImport, TextAfterAPreIsWrappedText) {
  const PageCase cases[] = {
      {"in a list item", "<body><dl><dd><pre>a\nb</pre>one\ntwo</dd></dl>",
       "TParagraph nowrap\n  TTextItem \"a\" helvetica 12 #000000\nTParagraph nowrap\n"
       "  TTextItem \"b\" helvetica 12 #000000\nTParagraph\n  TTextItem \"one two\" helvetica 12 #000000\n"},
      {"a paragraph after a PRE that ends with a line feed", "<body><pre>a\n</pre>\n<p>long   text\nhere</p>",
       "TParagraph nowrap\n  TTextItem \"a\" helvetica 12 #000000\nTParagraph\n"
       "  TTextItem \"long text here\" helvetica 12 #000000\n"},
      {"a line break after a PRE", "<body><pre>a\n</pre><br>x \n y",
       "TParagraph nowrap\n  TTextItem \"a\" helvetica 12 #000000\nTParagraph\n  TWhiteSpace 0\n"
       "  TTextItem \"\" helvetica 12 #000000\n  TTextItem \"x y\" helvetica 12 #000000\n"},
  };
  ExpectDumps(cases);
}

TEST_F(HtmlImport, Lists) {
  Import("<body><ul><li>one<li>two</li></ul><ol><li>three</ol>after");
  // UL items get list1 and OL items list3, all with a left margin of 27, and the text after the
  // list is a plain paragraph again.
  EXPECT_EQ(Dump(*Root), "TParagraph T0 B0 L27 R0 A0 list1\n  TTextItem \"one\" helvetica 12 #000000\n"
                         "TParagraph T0 B0 L27 R0 A0 list1\n  TTextItem \"two\" helvetica 12 #000000\n"
                         "TParagraph T0 B0 L27 R0 A0 list3\n  TTextItem \"three\" helvetica 12 #000000\n"
                         "TParagraph T0 B0 L0 R0 A0\n  TTextItem \"after\" helvetica 12 #000000\n");
}

// After a nested list closes, the items that follow are the enclosing list's: its indent,
// its marker, and the frames of its open item.
TEST_F(HtmlImport, ItemsAfterANestedListKeepTheirLevel) {
  // Nested lists add no indent: the inner items also get L27, and only the marker follows the list
  // kind.
  const PageCase cases[] = {
      {"closed items", "<body><ul><li>two<ul><li>two-a</li></ul></li><li>three</li><li>four</li></ul><p>after</p>",
       "TParagraph T0 B0 L27 R0 A0 list1\n  TTextItem \"two\" helvetica 12 #000000\n"
       "TParagraph T0 B0 L27 R0 A0 list1\n  TTextItem \"two-a\" helvetica 12 #000000\n"
       "TParagraph T0 B0 L27 R0 A0 list1\n  TTextItem \"three\" helvetica 12 #000000\n"
       "TParagraph T0 B0 L27 R0 A0 list1\n  TTextItem \"four\" helvetica 12 #000000\n"
       "TParagraph T11 B11 L0 R0 A0\n  TTextItem \"after\" helvetica 12 #000000\n"},
      {"unclosed items, lists of either kind", "<body><ol><li>a<ul><li>b</ul><li>c<ol><li>d</ol></ol>after",
       "TParagraph T0 B0 L27 R0 A0 list3\n  TTextItem \"a\" helvetica 12 #000000\n"
       "TParagraph T0 B0 L27 R0 A0 list1\n  TTextItem \"b\" helvetica 12 #000000\n"
       "TParagraph T0 B0 L27 R0 A0 list3\n  TTextItem \"c\" helvetica 12 #000000\n"
       "TParagraph T0 B0 L27 R0 A0 list3\n  TTextItem \"d\" helvetica 12 #000000\n"
       "TParagraph T0 B0 L0 R0 A0\n  TTextItem \"after\" helvetica 12 #000000\n"},
  };
  ExpectDumps(cases, true);
}

TEST_F(HtmlImport, Tables) {
  const std::string out = Import(
      "<body><table width=\"80%\" border=2 cellpadding=3><tr><td width=\"50%\" bgcolor=\"#FF0000\">a</td>"
      "<td width=50% align=center colspan=2><p>b</p><p>c</td></tr>\n"
      "<tr><td></td><td bgcolor=nonsense>d</td></tr></table>after");
  // The diagnostic text from the table on gives the table width, then the column widths of each
  // row, 50 and 50.
  EXPECT_EQ(out.substr(out.find(" TABELLLLL")),
            " TABELLLLL80 %\n--- table ----\n50\n50\n--- table ----\n50\n50\n");
  // colspan=2 gives span2, the empty cell gets a run of one blank, and bgcolor=nonsense sets no
  // colour. A width of 80 or 50 with kind 2 is what a percentage gives, and a column without a
  // width gets -1/0.
  EXPECT_EQ(Dump(*Root),
            "TTable border2 pad3 spc1 width80/2 cols 50/2 50/2\n"
            "  TTableRow\n"
            "    TTableCell bg#FF0000 A0\n"
            "      TParagraph T0 B0 L0 R0 A0\n        TTextItem \"a\" helvetica 12 #000000\n"
            "    TTableCell span2 A2\n"
            // the first paragraph of a cell loses the P margins of 11
            "      TParagraph T0 B0 L0 R0 A2\n        TTextItem \"b\" helvetica 12 #000000\n"
            "      TParagraph T0 B11 L0 R0 A2\n        TTextItem \"c\" helvetica 12 #000000\n"
            "  TTableRow\n"
            "    TTableCell A0\n"
            "      TParagraph T0 B0 L0 R0 A0\n        TTextItem \" \" helvetica 12 #000000\n"
            "    TTableCell A0\n"
            "      TParagraph T0 B0 L0 R0 A0\n        TTextItem \"d\" helvetica 12 #000000\n"
            // text after the table starts a paragraph of its own
            "TParagraph T0 B0 L0 R0 A0\n  TTextItem \"after\" helvetica 12 #000000\n");
}

TEST_F(HtmlImport, TableColoursComeFromCSSAndCellAttributes) {
  // On a table, the CSS background wins over the bgcolor attribute, and the cell's inline
  // background-color gives the cell no colour.
  Import("<style>table {background-color:#00ff00}</style><body><table bgcolor=\"#ff0000\"><tr>"
         "<td style=\"background-color:#ff0000\">x</td></tr></table>");
  EXPECT_EQ(Dump(*Root, false), "TTable border0 pad1 spc1 bg#00FF00 width0/0 cols -1/0\n  TTableRow\n"
                                "    TTableCell\n      TParagraph\n        TTextItem \"x\" helvetica 12 #000000\n");
}

TEST_F(HtmlImport, MalformedTablesGetTheirMissingParts) {
  // A TD outside any table makes a table of its own with border1 and pad2, not the border0 pad1 of
  // a written TABLE. Text in a table outside any cell is dropped unless a block such as the DIV
  // holds it.
  const PageCase cases[] = {
      {"a row ends the open cell and row", "<body><table><tr><td>a<tr><td>b</table>",
       "TTable border0 pad1 spc1 width0/0 cols -1/0\n  TTableRow\n    TTableCell\n      TParagraph\n"
       "        TTextItem \"a\" helvetica 12 #000000\n  TTableRow\n    TTableCell\n      TParagraph\n"
       "        TTextItem \"b\" helvetica 12 #000000\n"},
      {"a cell outside a table", "<body><td>x",
       "TTable border1 pad2 spc1 width0/0 cols -1/0\n  TTableRow\n    TTableCell\n      TParagraph\n"
       "        TTextItem \"x\" helvetica 12 #000000\n"},
      // A cell opened in an open one ends it, as browsers do.
      {"an unclosed cell ends at the next", "<body><table><tr><td>a<td>b",
       "TTable border0 pad1 spc1 width0/0 cols -1/0 -1/0\n  TTableRow\n    TTableCell\n      TParagraph\n"
       "        TTextItem \"a\" helvetica 12 #000000\n    TTableCell\n      TParagraph\n"
       "        TTextItem \"b\" helvetica 12 #000000\n"},
      {"cells without a row, the first unclosed and bold", "<body><table><td><b>a</b><td style=\"font-weight:bold\">b<td>c</table>",
       "TTable border0 pad1 spc1 width0/0 cols -1/0 -1/0 -1/0\n  TTableRow\n    TTableCell\n      TParagraph\n"
       "        TTextItem \"a\" helvetica 12 #000000 bold\n    TTableCell\n      TParagraph\n"
       "        TTextItem \"b\" helvetica 12 #000000 bold\n    TTableCell\n      TParagraph\n"
       "        TTextItem \"c\" helvetica 12 #000000\n"},
      // A table in a table or a row goes before it, as a paragraph there does.
      {"a table in a row", "<body><table><tr><table><td>in</table><td>out</table>",
       "TTable border0 pad1 spc1 width0/0 cols -1/0\n  TTableRow\n    TTableCell\n      TParagraph\n"
       "        TTextItem \"in\" helvetica 12 #000000\n"
       "TTable border0 pad1 spc1 width0/0 cols -1/0\n  TTableRow\n    TTableCell\n      TParagraph\n"
       "        TTextItem \"out\" helvetica 12 #000000\n"},
      {"text in a table outside cells goes before it", "<body><table>lost<tr><div>kept</div></tr></table>",
       "TParagraph\n  TTextItem \"kept\" helvetica 12 #000000\nTTable border0 pad1 spc1 width0/0 cols\n"
       "  TTableRow\n"},
  };
  ExpectDumps(cases);
}

// What the import builds, the native format writes and reads back whole.
TEST_F(HtmlImport, MalformedTablesSaveAndLoadNatively) {
  const char* const pages[] = {
      "<table><td>a<td>b</table>",
      "<body><td>x<th>y<td><p>z</p></table>after",
      "<table><tr><td>a<td><table><td>b<td>c</table>d<td>e</tr></table>",
      "<table><table><td>x</table><tr><td>y</table>",
      "<table><caption>c</caption><tr><table><tr><td>in</table>lost<td>out</table>",
      "<td>a<tr><td>b<td><td/>",
  };
  for (const char* page : pages) {
    Import(page);
    // SaveDocument writes Root through its packer. The bytes are copied into a fresh TDocument,
    // loaded with the native loader, and both tree dumps must match.
    Root->SaveDocument();
    TDocument back;
    back.Packer().Stream().CopyFrom(Root->Packer().Stream(), 0);
    EXPECT_NO_THROW(LoadNativeTree(back)) << page;
    EXPECT_EQ(DumpTree(back), DumpTree(*Root)) << page;
  }
}

// "<x .../>" ends the element where it stands: the page reads as with its closing tag.
TEST_F(HtmlImport, EmptyElementsCloseWhereTheyStand) {
  struct Twins {
    const char* Page;
    const char* Closed;
  };
  // Each page is compared with its twin in which every "/>" is written out as a closing tag.
  const Twins cases[] = {
      // DocBook's anchor before a heading: the heading is no link, the body no heading.
      {"<body><h2><a id=\"sect1\"/>1. Heading</h2><p>Body</p>", "<body><h2><a id=\"sect1\"></a>1. Heading</h2><p>Body</p>"},
      {"<body><p><a href=\"x\" />a<span style='font-style:italic'/>b<font color=red/>c</p>",
       "<body><p><a href=\"x\"></a>a<span style='font-style:italic'></span>b<font color=red></font>c</p>"},
      {"<body><h1 class='x'/>a<div style=\"margin-left:20px\"/>b<ul/>c", "<body><h1 class='x'></h1>a<div style=\"margin-left:20px\"></div>b<ul></ul>c"},
      {"<head><title/><style type=\"text/css\"/></head><body>a<pre/>b", "<head><title></title><style type=\"text/css\"></style></head><body>a<pre></pre>b"},
      {"<body><table><tr><td/><td>x</td></tr></table>", "<body><table><tr><td></td><td>x</td></tr></table>"},
      {"<head><script src=\"a.js\"/></head><body>kept<script>x</script>", "<head><script src=\"a.js\"></script></head><body>kept"},
      // Without attributes, and void elements.
      {"<body><p>a<br/>b<b/>c<a/>d<p/>e<hr/>f", "<body><p>a<br>b<b></b>c<a></a>d<p></p>e<hr>f"},
  };
  for (const Twins& c : cases) {
    Import(c.Closed);
    const std::string closed = Dump(*Root);
    Import(c.Page);
    EXPECT_EQ(Dump(*Root), closed) << c.Page;
  }
  // The anchor gives no link colour, and the h2 text is 20-point bold, while "Body" stays plain.
  Import(cases[0].Page);
  EXPECT_EQ(Dump(*Root, false),
            "TParagraph\n  TTextItem \"1. Heading\" helvetica 20 #000000 bold\n"
            "TParagraph\n  TTextItem \"Body\" helvetica 12 #000000\n");
  // An unquoted value may end in a slash: that tag stays open.
  Import("<body><a href=/x/>in</a>out");
  EXPECT_EQ(Dump(*Root, false),
            "TParagraph\n  TTextItem \"in\" helvetica 12 #0000FF underline link=/x/\n"
            "  TTextItem \"out\" helvetica 12 #000000\n");
}

TEST_F(HtmlImport, DeepNestingIsFlattened) {
  std::string page = "<body>";
  // 1500 nested tables, none of them closed. The tree depth must stay within MaxContainerDepth
  // plus two, whatever the nesting written.
  for (int i = 0; i < 1500; ++i) page += "<table><tr><td>x";
  Import(page);
  EXPECT_LE(TreeDepth(*Root), THTMLStreamer::MaxContainerDepth + 2);

  page = "<body><table><tr>";
  // 1500 unclosed cells in one row. Each must keep its "y" run, counted below.
  for (int i = 0; i < 1500; ++i) page += "<td>y";
  page += "</table>z";
  Import(page);
  EXPECT_LE(TreeDepth(*Root), THTMLStreamer::MaxContainerDepth + 2);
  // Every text is kept.
  const std::string dump = Dump(*Root, false);
  size_t count = 0;
  // Each search starts one past the last hit, so every quoted "y" in the dump is counted once.
  for (size_t p = dump.find("\"y\""); p != std::string::npos; p = dump.find("\"y\"", p + 1)) ++count;
  EXPECT_EQ(count, 1500u);
}

TEST_F(HtmlImport, ManyUnknownAndVoidTagsPushNoFrames) {
  std::string page = "<body><p>";
  // Each round adds an unknown prefixed tag with its end tag, a void IMG, a META, a self-closing
  // BR and a self-closing SPAN, 50000 tags in all.
  for (int i = 0; i < 10000; ++i) page += "<o:p></o:p><img src=a><meta x><br/><span/>";
  page += "<b>x</b>";
  Import(page);
  // Had frames piled up, the B would not pop back to plain text, nor would it be bold.
  const TNode* p = Root->FirstChild();
  ASSERT_NE(p, nullptr);
  const auto* run = NodeAs<TTextItem>(p->LastChild());
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->GetText(), u"x");
  EXPECT_EQ(run->GetFont()->Style, fsBold);
}

// Tags met again reuse the frames made for them; a style sheet read later must still
// reach the tags after it, and descendant rules must still follow the enclosing tags.
TEST_F(HtmlImport, RepeatedTagsFollowStyleSheetsReadLater) {
  // The first sheet comes before the body, and the second is read partway through it. "a" comes
  // before the i rule and stays black, while "d" comes after it and turns green.
  Import("<style>div.n b {color:#0000ff}</style><body>"
         "<p><i>a</i><div class=n><b>b</b></div><b>c</b>"
         "<style>i {color:#00ff00} div.n b {font-style:italic} div b {text-decoration:underline}</style>"
         "<p><i>d</i><div class=n><b>e</b></div><div><b>f</b></div><b>g</b>");
  EXPECT_EQ(Dump(*Root, false),
            "TParagraph\n  TTextItem \"a\" helvetica 12 #000000 italic\n"
            "TParagraph\n  TTextItem \"b\" helvetica 12 #0000FF bold\n"
            "TParagraph\n  TTextItem \"c\" helvetica 12 #000000 bold\n"
            // Style-sheet text inside the body is imported as text too.
            "  TTextItem \"i {color:#00ff00} div.n b {font-style:italic} div b {text-decoration:underline}\" "
            "helvetica 12 #000000\n"
            "TParagraph\n  TTextItem \"d\" helvetica 12 #00FF00 italic\n"
            // With a class, the rule for the element with the class answers, not "div b".
            "TParagraph\n  TTextItem \"e\" helvetica 12 #0000FF bold italic\n"
            "TParagraph\n  TTextItem \"f\" helvetica 12 #000000 bold underline\n"
            "TParagraph\n  TTextItem \"g\" helvetica 12 #000000 bold\n");
}

// More distinct frames and tags than are kept: what is forgotten is made again, and the
// frames still open keep what they gave.
TEST_F(HtmlImport, MoreDistinctFramesThanAreKept) {
  // MaxKept + 300 paragraphs, each with its own id and left margin, make more distinct frames than
  // are kept. The enclosing DIV's italic must still reach every one of them.
  const int count = static_cast<int>(TStyleStack::MaxKept) + 300;
  std::string page = "<body><div style=\"font-style:italic\">";
  for (int i = 0; i < count; ++i)
    page += "<p id=p" + std::to_string(i) + " style=\"margin-left:" + std::to_string(i) + "px\">x</p>";
  page += "<b>y</b></div>z";
  Import(page);
  std::string expected;
  // After a closed paragraph the next one keeps no top margin.
  for (int i = 0; i < count; ++i)
    expected += "TParagraph T" + std::string(i == 0 ? "11" : "0") + " B11 L" + std::to_string(i) +
                " R0 A0\n  TTextItem \"x\" helvetica 12 #000000 italic\n";
  expected += "TParagraph T0 B0 L0 R0 A0\n  TTextItem \"y\" helvetica 12 #000000 bold italic\n"
              "TParagraph T0 B0 L0 R0 A0\n  TTextItem \"z\" helvetica 12 #000000\n";
  // Compared in one piece, but reported by its first difference only.
  const std::string dump = Dump(*Root);
  // The four-iterator mismatch stops at the shorter range, so both iterators being at their ends
  // means the texts are equal, lengths included.
  const auto [d, e] = std::mismatch(dump.begin(), dump.end(), expected.begin(), expected.end());
  EXPECT_TRUE(d == dump.end() && e == expected.end())
      << "at " << (d - dump.begin()) << ": got \"" << std::string(d, std::min(d + 120, dump.end()))
      << "\", wanted \"" << std::string(e, std::min(e + 120, expected.end())) << "\"";
}

// Builds a temporary directory holding page/css/Style.css and, outside page, outside.css. Both
// turn bold text green, so a green run shows that the linked sheet was read.
class HtmlLink : public HtmlImport {
 protected:
  void SetUp() override {
    HtmlImport::SetUp();
    char tmpl[] = "/tmp/zirkhtmlXXXXXX";
    // mkdtemp writes the created name into tmpl in place of the XXXXXX.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    std::filesystem::create_directories(Dir / "page" / "css");
    Write(Dir / "page" / "css" / "Style.css", "b {color:#00ff00}");
    Write(Dir / "outside.css", "b {color:#00ff00}");
  }
  // remove_all also takes away the symlink, FIFO and large sheets the tests add.
  void TearDown() override { std::filesystem::remove_all(Dir); }
  static void Write(const std::filesystem::path& P, const std::string& S) { std::ofstream(P) << S; }
  // The colour of bold text after a LINK with this href.
  std::string ColourWith(const std::string& Href) {
    // The base passed is the page directory with a trailing slash, and links are resolved against
    // it.
    Import("<link rel=stylesheet href=\"" + Href + "\"><body><b>x</b>", (Dir / "page").string() + "/");
    const auto* run = NodeAs<TTextItem>(Root->FirstChild()->FirstChild());
    // "none" stands for a page that gave no run.
    return run ? ColorToHex(run->GetFont()->Color) : "none";
  }
  std::filesystem::path Dir;
};

TEST_F(HtmlLink, OnlyRegularFilesBelowThePageAreRead) {
  EXPECT_EQ(ColourWith("css/Style.css"), "00FF00");
  EXPECT_EQ(ColourWith("css/style.css"), "000000");  // the reference keeps its case
  EXPECT_EQ(ColourWith("file:css/Style.css"), "00FF00");
  EXPECT_EQ(ColourWith("file://" + (Dir / "page/css/Style.css").string()), "00FF00");
  EXPECT_EQ(ColourWith("./css/../css/Style.css?v=1"), "00FF00");
  // A path that climbs out of the page directory, an absolute path outside it, an http address and
  // a file URL with a host are all left unread.
  EXPECT_EQ(ColourWith("../outside.css"), "000000");
  EXPECT_EQ(ColourWith((Dir / "outside.css").string()), "000000");
  EXPECT_EQ(ColourWith("http://example.com/css/Style.css"), "000000");
  EXPECT_EQ(ColourWith("file://otherhost/css/Style.css"), "000000");

  // The link lies inside the page directory but points outside, and it is not read. The FIFO and
  // the directory that follow are also not regular files.
  std::filesystem::create_symlink(Dir / "outside.css", Dir / "page" / "link.css");
  EXPECT_EQ(ColourWith("link.css"), "000000");
  ASSERT_EQ(mkfifo((Dir / "page" / "fifo.css").c_str(), 0600), 0);
  EXPECT_EQ(ColourWith("fifo.css"), "000000");
  EXPECT_EQ(ColourWith("css"), "000000");  // a directory
  // A sheet longer than MaxStyleSheetSize is not read at all, not even its leading rule.
  Write(Dir / "page" / "big.css", "b {color:#00ff00}" + std::string(THTMLStreamer::MaxStyleSheetSize, ' '));
  EXPECT_EQ(ColourWith("big.css"), "000000");

  // Without a base directory nothing is read.
  Import("<link href=\"" + (Dir / "page/css/Style.css").string() + "\"><body><b>x</b>");
  // No base directory is given here, so even an absolute path to the sheet inside the page
  // directory is not read.
  EXPECT_EQ(ColorToHex(NodeAs<TTextItem>(Root->FirstChild()->FirstChild())->GetFont()->Color), "000000");
}

TEST_F(HtmlLink, EachSheetIsReadOnceAndTogetherTheyAreBounded) {
  Write(Dir / "page" / "css" / "Once.css", ".once {color:#0000ff}");
  std::string page;
  // Ten links to one file under two spellings. Its selector must be read, and written to the
  // diagnostic text, only once.
  for (int i = 0; i < 5; ++i) page += "<link rel=stylesheet href=\"css/Once.css\"><link href=\"./css/../css/Once.css\">";
  const std::string diag = Import(page + "<body><b>x</b>", (Dir / "page").string() + "/");
  size_t selectors = 0;
  for (size_t at = diag.find(".once"); at != std::string::npos; at = diag.find(".once", at + 1)) ++selectors;
  EXPECT_EQ(selectors, 1u) << diag;

  // Sheets of the largest size each: what lies beyond the total a page may pull in is not read.
  const auto sheets = THTMLStreamer::MaxLinkedStyleBytes / THTMLStreamer::MaxStyleSheetSize;
  page.clear();
  // Sheet k sets colour #00000k and is exactly MaxStyleSheetSize bytes long. The last rule read
  // wins, so the colour names the last sheet that fits in MaxLinkedStyleBytes.
  for (int64_t k = 1; k <= sheets + 1; ++k) {
    std::string sheet = "b {color:#00000" + std::to_string(k) + "}";
    sheet.resize(static_cast<size_t>(THTMLStreamer::MaxStyleSheetSize), ' ');
    Write(Dir / "page" / ("s" + std::to_string(k) + ".css"), sheet);
    page += "<link href=\"s" + std::to_string(k) + ".css\">";
  }
  Import(page + "<body><b>x</b>", (Dir / "page").string() + "/");
  EXPECT_EQ(ColorToHex(NodeAs<TTextItem>(Root->FirstChild()->FirstChild())->GetFont()->Color),
            "00000" + std::to_string(sheets));
}

TEST_F(HtmlLink, APageOpenedByABareNameReadsItsSheetsToo) {
  RegisterStreamers();
  Write(Dir / "page" / "page.html", "<link rel=stylesheet href=\"css/Style.css\"><body><b>x</b>");
  const std::filesystem::path was = std::filesystem::current_path();
  // The working directory becomes the page directory, so the bare name resolves there.
  std::filesystem::current_path(Dir / "page");
  struct TBack {
    std::filesystem::path To;
    ~TBack() { std::filesystem::current_path(To); }
  } back{was};
  // The same page is opened by its bare name and by its absolute path, and both must read the
  // linked sheet.
  for (const std::string& name : {std::string("page.html"), (Dir / "page" / "page.html").string()}) {
    TZirkDocument doc;
    doc.LoadFromFile(name);
    const TNode* run = doc.FirstChild() ? doc.FirstChild()->FirstChild() : nullptr;
    ASSERT_NE(NodeAs<TTextItem>(run), nullptr) << name;
    EXPECT_EQ(ColorToHex(NodeAs<TTextItem>(run)->GetFont()->Color), "00FF00") << name;
  }
}

TEST(HtmlStreamerClass, Registration) {
  RegisterStreamers();
  // Registering HTML after the other streamers puts it first and only once. The extension is
  // matched without regard to case, and .xhtml does not match.
  RegisterHtmlStreamer();
  ASSERT_FALSE(RegisteredStreamers().empty());
  EXPECT_EQ(RegisteredStreamers().front(), &HTMLStreamerClass);
  EXPECT_EQ(FindStreamerClass("Report.HTM"), &HTMLStreamerClass);
  EXPECT_EQ(FindStreamerClass("a/b.html"), &HTMLStreamerClass);
  EXPECT_EQ(FindStreamerClass("b.xhtml"), nullptr);
  int count = 0;
  for (const TStreamerClass* c : RegisteredStreamers()) count += c == &HTMLStreamerClass;
  EXPECT_EQ(count, 1);
  EXPECT_EQ(HTMLStreamerClass.GetFilter(), "HTML|*.html;*.htm");
  EXPECT_TRUE(HTMLStreamerClass.CanLoad());
  EXPECT_TRUE(HTMLStreamerClass.CanSave());
}

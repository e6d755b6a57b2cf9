// Block elements beyond DIV and P: each starts and ends a paragraph of its own, so that the
// words of neighbouring blocks stay apart; a table's caption is kept.
#include <gtest/gtest.h>

#include <span>

#include "htmltest.h"
#include "model/tree/zirkitems.h"

using namespace zirk;
using namespace zirk::test;

namespace {

// The texts of the paragraphs that hold text, in document order, each closed by "|";
// a table shows as "[table]".
std::string Paragraphs(const TNode& Root) {
  std::string out;
  for (const TNode* n = Root.NextNode(); n != nullptr; n = n->NextNode()) {
    if (NodeAs<TTable>(n) != nullptr) out += "[table]";
    const auto* p = NodeAs<TParagraph>(n);
    if (p == nullptr) continue;
    std::string text;
    for (const TNode* c = p->FirstChild(); c != nullptr; c = c->NextSibling())
      if (const auto* run = NodeAs<TTextItem>(c)) text += WideToUtf8(run->GetText());
    if (!text.empty()) out += text + "|";
  }
  return out;
}

struct BlockCase {
  const char* page;  // after "<body>"
  const char* paragraphs;
};

class HtmlBlocks : public HtmlFixture {
 protected:
  void ExpectParagraphs(std::span<const BlockCase> Cases) {
    for (const BlockCase& c : Cases) {
      Import(std::string("<body>") + c.page);
      EXPECT_EQ(Paragraphs(*Root), c.paragraphs) << c.page;
    }
  }
};

TEST_F(HtmlBlocks, EveryBlockElementIsAParagraphOfItsOwn) {
  const BlockCase cases[] = {
      {"<dl><dt>Alpha</dt><dt>Beta</dt></dl>", "Alpha|Beta|"},
      {"<blockquote>quoted</blockquote><address>addr</address>", "quoted|addr|"},
      {"before<dl><dt>term</dt><dd>meaning</dd></dl>after", "before|term|meaning|after|"},
      {"a<center>b</center>c", "a|b|c|"},
      {"one<hr>two<hr/>three<HR noshade />four", "one|two|three|four|"},
      {"<p>kept<hr></p>", "kept|"},
      {"<section>s</section><article>a</article><aside>as</aside><nav>n</nav><header>h</header>"
       "<footer>f</footer><main>m</main><figure>fi<figcaption>cap</figcaption></figure>"
       "<details><summary>su</summary>d</details>",
       "s|a|as|n|h|f|m|fi|cap|su|d|"},
      {"<SECTION>upper</Section>case", "upper|case|"},
      // Inline elements inside blocks do not split them.
      {"<dt><a href=x><b>bold</b> link</a> text</dt>", "bold link text|"},
      // Unclosed items end at the next one, and the list ends them all.
      {"<dl><dt>t1<dd>d1<dt>t2<dd>d2</dl>after", "t1|d1|t2|d2|after|"},
      // Not in the table and not a block: still inline.
      {"x<sectionx>y</sectionx>z", "xyz|"},
  };
  ExpectParagraphs(cases);
}

TEST_F(HtmlBlocks, CaptionIsAParagraphBeforeItsTable) {
  const BlockCase cases[] = {
      {"<table><caption>Cap text</caption><tr><td>cell</td></tr></table>after", "Cap text|[table]cell|after|"},
      {"<table><tr><td><table><caption>inner</caption><tr><td>c</td></tr></table></td></tr></table>",
       "[table]inner|[table]c|"},
      {"<caption>alone</caption>next", "alone|next|"},
      // Text in the table outside cells stays hidden after the caption.
      {"<table><caption>c</caption>lost<tr><td>x</td></tr></table>", "c|[table]x|"},
  };
  ExpectParagraphs(cases);
}

// A page without a BODY tag opens its body at the first newer block element too.
TEST_F(HtmlBlocks, NewerBlockOpensTheBody) {
  Import("<html><head><title>t</title></head><header>top</header><main>text</main></html>");
  EXPECT_EQ(Paragraphs(*Root), "top|text|");
}

TEST_F(HtmlBlocks, DefinitionsAndQuotesAreIndented) {
  struct Case {
    const char* page;
    const char* dump;
  } cases[] = {
      {"<dl><dt>term</dt><dd>def</dd></dl><p>after</p>",
       "TParagraph T0 B0 L0 R0 A0\n  TTextItem \"term\" helvetica 12 #000000\n"
       "TParagraph T0 B0 L40 R0 A0\n  TTextItem \"def\" helvetica 12 #000000\n"
       "TParagraph T0 B11 L0 R0 A0\n  TTextItem \"after\" helvetica 12 #000000\n"},
      // Nested, each indents from the one around it; an unclosed DD ends with its list.
      {"<dl><dd>one<dl><dd>two</dl></dl>back",
       "TParagraph T0 B0 L40 R0 A0\n  TTextItem \"one\" helvetica 12 #000000\n"
       "TParagraph T0 B0 L80 R0 A0\n  TTextItem \"two\" helvetica 12 #000000\n"
       "TParagraph T0 B0 L0 R0 A0\n  TTextItem \"back\" helvetica 12 #000000\n"},
      {"<blockquote><p>q</p></blockquote>",
       "TParagraph T11 B11 L40 R40 A0\n  TTextItem \"q\" helvetica 12 #000000\n"},
      // A margin of the element's own wins.
      {"<dl><dd style=\"margin-left:10px\">own</dd></dl><blockquote style=\"margin-left:5px\">b"
       "</blockquote>",
       "TParagraph T0 B0 L10 R0 A0\n  TTextItem \"own\" helvetica 12 #000000\n"
       "TParagraph T0 B0 L5 R40 A0\n  TTextItem \"b\" helvetica 12 #000000\n"},
      {"<center>mid</center>",
       "TParagraph T0 B0 L0 R0 A2\n  TTextItem \"mid\" helvetica 12 #000000\n"},
  };
  for (const Case& c : cases) {
    Import(std::string("<body>") + c.page);
    EXPECT_EQ(Dump(*Root), c.dump) << c.page;
  }
}

// A table of contents as DocBook writes it keeps every entry apart.
TEST_F(HtmlBlocks, DocBookTableOfContents) {
  Import(
      "<html><body><div class=\"toc\"><p><b>Table of Contents</b></p><dl class=\"toc\">\n"
      "<dt><span class=\"chapter\"><a href=\"#c1\">1. Repositories</a></span></dt>\n"
      "<dd><dl><dt><span class=\"section\"><a href=\"#s1\">How to get one</a></span></dt>\n"
      "<dt><span class=\"section\"><a href=\"#s2\">How to check out</a></span></dt></dl></dd>\n"
      "<dt><span class=\"chapter\"><a href=\"#c2\">2. Exploring history</a></span></dt>\n"
      "</dl></div><div class=\"chapter\"><h2>1. Repositories</h2><p>Text.</p></div></body></html>");
  EXPECT_EQ(Paragraphs(*Root),
            "Table of Contents|1. Repositories|How to get one|How to check out|2. Exploring history|"
            "1. Repositories|Text.|");
}

}  // namespace

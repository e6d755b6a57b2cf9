// The RTF import: tiny documents against the rules of the import, the diagnostics it
// writes, and bad input that must neither crash nor hang.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/base/zirkdiag.h"
#include "model/store/zirkstreamerregistry.h"
#include "formats/zirkstreamers.h"
#include "formats/text/zirkstreamertxt.h"
#include "rtftest.h"

namespace zirk::test {
namespace {

struct ImportCase {
  std::string Rtf;
  std::string Expected;  // Paragraphs() of the result
};

class RtfImport : public RtfFixture {
 protected:
  std::string Import(std::string_view Rtf) {
    TZirkDocument doc;
    ImportRtf(doc, Rtf);
    return Paragraphs(doc);
  }
  void ExpectImports(const std::vector<ImportCase>& Cases) {
    for (const ImportCase& c : Cases) EXPECT_EQ(Import(c.Rtf), c.Expected) << c.Rtf;
  }
};

const char* const P0 = "[A0 L0 F0 R0 T0 B0]";

TEST_F(RtfImport, TinyDocuments) {
  const std::string mac = WideToUtf8(Latin1ToWide(MacRomanToLatin1("\x8e")));
  const std::vector<ImportCase> cases = {
      // The default frame shows text: 12 pt in the default font (the \deff one when there is one).
      {"{\\rtf1\\ansi Hello}", std::string(P0) + " \"Hello\"\n"},
      {"{\\rtf1\\deff1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman Times;}}x\\f0 y}",
       std::string(P0) + " \"x\"@Times:12 \"y\"@Arial:12\n"},
      {"{\\rtf1{\\fonttbl{\\f0 Times New Roman;}}\\f0 x}", std::string(P0) + " \"x\"@Times New Roman:12\n"},
      {"{\\rtf1{\\fonttbl{\\f0\\fnil A;}\\f1\\fnil B;}\\f1 x}", std::string(P0) + " \"x\"@B:12\n"},
      {"{\\rtf1 a\\b b\\b0 c}", std::string(P0) + " \"a\" \"b\"/b \"c\"\n"},
      {"{\\rtf1 a\\i b\\i0 c\\b\\i d\\plain e}", std::string(P0) + " \"a\" \"b\"/i \"c\" \"d\"/b/i \"e\"\n"},
      {"{\\rtf1 \\ul a\\ul0 b\\ul1 c\\ulnone d}", std::string(P0) + " \"a\"/u \"b\" \"c\"/u \"d\"\n"},
      {"{\\rtf1 \\strike a\\strike0 b}", std::string(P0) + " \"a\"/s \"b\"\n"},
      {"{\\rtf1 {\\b a}b}", std::string(P0) + " \"a\"/b \"b\"\n"},
      // Optional destinations leave no text and no formatting.
      {"{\\rtf1 {\\b x{\\*\\generator w{\\i z}}y}}", std::string(P0) + " \"xy\"/b\n"},
      {"{\\rtf1 {\\b x{\\*{\\i z}w}y}}", std::string(P0) + " \"xy\"/b\n"},
      {"{\\rtf1 {\\b x{\\*}y}}", std::string(P0) + " \"xy\"/b\n"},
      {"{\\rtf1 {\\footnote note}x}", std::string(P0) + " \"x\"\n"},
      // The frame at the last flush into a paragraph decides: after the group the enclosing
      // frame applies again.
      {"{\\rtf1\\qr {\\qc\\li720\\fi-360\\ri1440\\sb240\\sa120 a\\par b}c}",
       "[A2 L48 F-24 R96 T16 B8] \"a\"\n[A1 L0 F0 R0 T0 B0] \"bc\"\n"},
      {"{\\rtf1\\qc\\qj a}", "[A2 L0 F0 R0 T0 B0] \"a\"\n"},
      {"{\\rtf1 \\tx1440\\tx720 a\\tab b\\par\\pard c}",
       std::string("[A0 L0 F0 R0 T0 B0 tabs 108,156] \"a\" <tab> \"b\"\n") + P0 + " \"c\"\n"},
      {"{\\rtf1 a\\line b}", std::string(P0) + " \"a\" <br> \"b\"\n"},
      {"{\\rtf1 a\\~b\\_c\\-d}", std::string(P0) + " \"a\u00A0b\u2011cd\"\n"},
      {"{\\rtf1 \\fs28 a\\fs0 b\\fs c\\fs9999 d}", std::string(P0) + " \"abc\"@helvetica:14 \"d\"@helvetica:1638\n"},
      // Colours: an empty first entry leaves \cf0 without effect.
      {"{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\\cf1 a\\cf0 b\\cb2 c\\chcbpat0 d}",
       std::string(P0) + " \"ab\"#FF0000 \"cd\"#FF0000bg#0000FF\n"},
      {"{\\rtf1{\\colortbl\\red0\\green128\\blue0;}\\cf0 a}", std::string(P0) + " \"a\"#008000\n"},
      // Character sets: Mac bytes, raw high bytes, code page 1252 under \ansi.
      {"{\\rtf1\\mac \\'8e}", std::string(P0) + " \"" + mac + "\"\n"},
      {"{\\rtf1 caf\xE9}", std::string(P0) + " \"caf\u00E9\"\n"},
      {"{\\rtf1\\ansi \\'93q\\'94 \\'80 \\'96\\'e9\\'81}", std::string(P0) + " \"\u201Cq\u201D \u20AC \u2013\u00E9\u0081\"\n"},
      {"{\\rtf1\\pc \\'80}", std::string(P0) + " \"\u0080\"\n"},
      // \u with its fallback, \uc, signed values and surrogate pairs.
      {"{\\rtf1 a\\u8364?b\\uc2\\u-10179\\'3f\\'3f\\u-8704??c}", std::string(P0) + " \"a\u20ACb\U0001F600c\"\n"},
      {"{\\rtf1 {\\uc0\\u955 x}\\u955\\'3fy}", std::string(P0) + " \"\u03BBx\u03BBy\"\n"},
      // \bin: its bytes are skipped, braces included.
      {"{\\rtf1 {\\b a\\bin2 }}b}c}", std::string(P0) + " \"ab\"/b \"c\"\n"},
      {"{\\rtf1 a\\bin3 xyzb}", std::string(P0) + " \"ab\"\n"},
      // A "}" without its "{" keeps the bottom frame.
      {"{\\rtf1 a}}}b", std::string(P0) + " \"ab\"\n"},
      {"{\\rtf1}}}{\\b x}", std::string(P0) + " \"x\"/b\n"},
      // Table cells stay apart; a row ends its paragraph.
      {"{\\rtf1 \\trowd\\cellx100\\cellx200\\intbl a\\cell b\\cell\\row c}",
       std::string(P0) + " \"a\" <tab> \"b\" <tab> \"\"\n" + P0 + " \"c\"\n"},
      // The paragraph after the last \par is dropped when it stays empty.
      {"{\\rtf1 a\\par}", std::string(P0) + " \"a\"\n"},
      {"{\\rtf1 a\\par\\par}", std::string(P0) + " \"a\"\n" + P0 + " \"\"\n"},
      // A file cut short keeps its text.
      {"{\\rtf1 abc", std::string(P0) + " \"abc\"\n"},
      {"{\\rtf1", std::string(P0) + " \"\"\n"},
  };
  ExpectImports(cases);
}

TEST_F(RtfImport, PlainResetsEveryCharacterProperty) {
  const std::vector<ImportCase> cases = {
      // As LibreOffice begins each paragraph: the body is 12 pt again, not the heading's size.
      {R"({\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Arial;}}\pard\plain \f0\fs48\b Heading\par\pard\plain Body text after plain\par})",
       std::string(P0) + " \"Heading\"/b@Arial:24\n" + P0 + " \"Body text after plain\"@Arial:12\n"},
      // The font goes back to the default one, the background and the rest go too.
      {R"({\rtf1\deff0{\fonttbl{\f0\fswiss Arial;}{\f1\froman Times;}}{\colortbl;\red255\green0\blue0;})"
       R"(\f1\fs20\cf1\cb1\b\i\ul\strike a\plain b})",
       std::string(P0) + " \"a\"/b/i/u/s@Times:10#FF0000bg#FF0000 \"b\"@Arial:12\n"},
      {R"({\rtf1{\fonttbl{\f0 Times;}}\f0\fs40 a\plain b})", std::string(P0) + " \"a\"@Times:20 \"b\"\n"},
      // Text after it is read in the default font's code page.
      {R"({\rtf1\ansi\ansicpg1251\deff0{\fonttbl{\f0\fnil\fcharset0 A;}{\f1\fnil\fcharset204 B;}}\f1\'e0\plain\'e0})",
       std::string(P0) + " \"\u0430\"@B:12 \"\u00E0\"@A:12\n"},
  };
  ExpectImports(cases);
}

TEST_F(RtfImport, FieldsShowTheirResult) {
  const std::vector<ImportCase> cases = {
      // The result is text with its formatting; a hyperlink's runs carry its target.
      {R"({\rtf1 x{\field{\*\fldinst HYPERLINK "u"}{\fldrslt link}}y})", std::string(P0) + R"( "x" "link"->u "y")" "\n"},
      {R"({\rtf1 {\field{\*\fldinst HYPERLINK "u"}{\fldrslt {\b bold}c}}d})",
       std::string(P0) + R"( "bold"/b->u "c"->u "d")" "\n"},
      // As LibreOffice writes a link to a heading.
      {R"({\rtf1{\colortbl;\red0\green0\blue128;}{Next: }{{\field{\*\fldinst HYPERLINK "#Introduction" }{\fldrslt )"
       R"({\loch\loch\cf1\ul\ulc0\loch Introduction}{}}}\loch , more}})",
       std::string(P0) + R"( "Next: " "Introduction"/u#000080->#Introduction ", more")" "\n"},
      // \l names an anchor, alone or in the linked file; other switches are no target.
      {R"({\rtf1 {\field{\*\fldinst HYPERLINK \\l "sec 2" \\o "tip"}{\fldrslt a}}})", std::string(P0) + R"( "a"->#sec 2)" "\n"},
      {R"({\rtf1 {\field{\*\fldinst {hyperlink \\t "_blank" "doc.rtf" }{\\l "top"}}{\fldrslt a}}})",
       std::string(P0) + R"( "a"->doc.rtf#top)" "\n"},
      {R"({\rtf1 {\field{\*\fldinst HYPERLINK http://x.org/a?b=c }{\fldrslt a}}})", std::string(P0) + R"( "a"->http://x.org/a?b=c)" "\n"},
      // Instructions hold groups and destinations of their own.
      {R"({\rtf1 {\field{\*\fldinst {\rtlch HYPERLINK "u"}{\*\datafield 00ff}}{\fldrslt t}}})", std::string(P0) + R"( "t"->u)" "\n"},
      // Other fields give their text alone; a table of contents keeps its paragraphs and links.
      {R"({\rtf1 p.{\field{\*\fldinst PAGE}{\fldrslt 3}}})", std::string(P0) + R"( "p.3")" "\n"},
      {R"({\rtf1 {\field{\*\fldinst TOC \\o "1-3" \\h}{\fldrslt {\field{\*\fldinst HYPERLINK \\l "h1"}{\fldrslt One}}\tab 1\par )"
       R"({\field{\*\fldinst HYPERLINK \\l "h2"}{\fldrslt Two}}}}\par})",
       std::string(P0) + R"( "One"->#h1 <tab> "1")" "\n" + P0 + R"( "Two"->#h2)" "\n"},
      // Without a result a field shows nothing; its instruction never shows.
      {R"({\rtf1 {\field{\*\fldinst HYPERLINK "u"}}x})", std::string(P0) + R"( "x")" "\n"},
      {R"({\rtf1 {\field\flddirty{\*\fldinst { SEQ x }}{\fldrslt {\i 4}}}})", std::string(P0) + R"( "4"/i)" "\n"},
      // Parts of a field outside one are skipped as before.
      {R"({\rtf1 a{\fldrslt b}{\*\fldinst c}d})", std::string(P0) + R"( "ad")" "\n"},
      // A file cut short inside an instruction.
      {R"({\rtf1 a{\field{\*\fldinst HYPERLINK "u)", std::string(P0) + R"( "a")" "\n"},
  };
  ExpectImports(cases);
}

TEST_F(RtfImport, TypographicWordsGiveTheirCharacters) {
  const std::vector<ImportCase> cases = {
      {R"({\rtf1\ansi A\emdash B\endash C\bullet D \lquote E\rquote F\ldblquote G\rdblquote})",
       std::string(P0) + " \"A\u2014B\u2013C\u2022D \u2018E\u2019F\u201CG\u201D\"\n"},
      {R"({\rtf1 a\emspace b\enspace c\qmspace d\zwj e\zwnj f})",
       std::string(P0) + " \"a\u2003b\u2002c\u2005d\u200De\u200Cf\"\n"},
      // As in LibreOffice, a control word is no fallback character of a \u.
      {R"({\rtf1 It\u8217\rquote s \uc2\u8212\emdash\'3f x})", std::string(P0) + " \"It\u2019\u2019 \u2014\u2014x\"\n"},
      // Other words without a parameter still give nothing.
      {R"({\rtf1 a\emdashx b\ltrmark c})", std::string(P0) + " \"abc\"\n"},
  };
  ExpectImports(cases);
}

// The private-use codes of the Symbol font's glyphs, and of the Wingdings bullets, come in
// as the characters the glyphs show, in a run of that font only.
TEST_F(RtfImport, SymbolFontCodesGiveTheirCharacters) {
  const std::string fonts =
      R"({\rtf1{\fonttbl{\f0 Times;}{\f1\fcharset2 Symbol;}{\f2\fcharset2 Wingdings;}{\f3 symbol;}{\f4 Wingdings 2;}})";
  const auto run = [](const char* Text, const char* Font) { return std::string(P0) + " \"" + Text + "\"@" + Font + ":12\n"; };
  const std::vector<ImportCase> cases = {
      {fonts + R"(\f1 \u-3913?\u-4031?\u-3900?\u-4064?\u-4000?})", run("\u2022\u0391\u2297 \uF060", "Symbol")},
      {fonts + R"(\f3 \u-3913?})", run("\u2022", "symbol")},
      {fonts + R"(\f2 \u-3929?\u-3880?\u-3988?\u-3844?\u-4031?})", run("\u25AA\u27A2\u25CF\u2713\uF041", "Wingdings")},
      {fonts + R"(\f4 \u-3929?})", run("\uF0A7", "Wingdings 2")},
      {fonts + R"(\f0 \u-3913?})", run("\uF0B7", "Times")},
  };
  ExpectImports(cases);
}

TEST_F(RtfImport, MacCharacterSetIsMacRoman) {
  const std::vector<ImportCase> cases = {
      {R"({\rtf1\mac \'a5 It\'d5s \'d2quoted\'d3 \'d0 dash \'c9})",
       std::string(P0) + " \"\u2022 It\u2019s \u201Cquoted\u201D \u2013 dash \u2026\"\n"},
      {R"({\rtf1\mac \'8e\'a0\'ca\'db\'de\'f0\'ff})", std::string(P0) + " \"\u00E9\u2020\u00A0\u20AC\uFB01\uF8FF\u02C7\"\n"},
      // A font in the Mac character set, and font names under \mac.
      {R"({\rtf1\ansi{\fonttbl{\f0\fnil\fcharset77 A;}}\f0\'d5})", std::string(P0) + " \"\u2019\"@A:12\n"},
      {R"({\rtf1\mac{\fonttbl{\f0\fnil Caf\'8e;}}\f0 x})", std::string(P0) + " \"x\"@Caf\u00E9:12\n"},
  };
  ExpectImports(cases);
}

TEST_F(RtfImport, ParagraphPropertiesLastUntilPard) {
  const std::string centred = "[A2 L48 F0 R0 T0 B0]";
  const std::vector<ImportCase> cases = {
      {R"({\rtf1\ansi\pard\qc\li720 Centred line one\par Centred line two\par})",
       centred + " \"Centred line one\"\n" + centred + " \"Centred line two\"\n"},
      // Indents, spacing and tab stops too, until \pard.
      {R"({\rtf1\ri1440\sb240\sa120\fi-360\tx1440 a\par b\par\pard c})",
       "[A0 L0 F-24 R96 T16 B8 tabs 156] \"a\"\n[A0 L0 F-24 R96 T16 B8 tabs 156] \"b\"\n" + std::string(P0) +
           " \"c\"\n"},
      // The end of their group ends them as well.
      {R"({\rtf1 {\qr a\par b\par}c})", "[A1 L0 F0 R0 T0 B0] \"a\"\n[A1 L0 F0 R0 T0 B0] \"b\"\n" + std::string(P0) + " \"c\"\n"},
      // A row does not end them.
      {R"({\rtf1 \qc\trowd\cellx100\intbl a\cell\row b})",
       "[A2 L0 F0 R0 T0 B0] \"a\" <tab> \"\"\n[A2 L0 F0 R0 T0 B0] \"b\"\n"},
  };
  ExpectImports(cases);
}

TEST_F(RtfImport, CodePages) {
  const std::string mac = WideToUtf8(Latin1ToWide(MacRomanToLatin1("\x8e")));
  const std::vector<ImportCase> cases = {
      // The font's character set, else the document's code page.
      {R"({\rtf1\ansi\ansicpg1251{\fonttbl{\f0\fswiss\fcharset204 Arial;}}\f0 \'cf\'f0\'e8\'e2\'e5\'f2})",
       std::string(P0) + " \"\u041F\u0440\u0438\u0432\u0435\u0442\"@Arial:12\n"},
      {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})", std::string(P0) + " \"\u041F\u0440\u0438\u0432\u0435\u0442\"\n"},
      {R"({\rtf1\ansi\ansicpg1251\deff0{\fonttbl{\f0\fnil\fcharset0 A;}{\f1\fnil\fcharset238 B;}}\'e0\f1\'e0\f0\'e0})",
       std::string(P0) + " \"\u00E0\"@A:12 \"\u0155\"@B:12 \"\u00E0\"@A:12\n"},
      {R"({\rtf1\ansi{\fonttbl{\f0\fnil\cpg1253\fcharset0 A;}}\f0\'e1})", std::string(P0) + " \"\u03B1\"@A:12\n"},
      // Double-byte code pages: a lead byte and the byte after it (escaped or not) are one character.
      {R"({\rtf1\ansi\ansicpg932{\fonttbl{\f0\fnil\fcharset128 MS Mincho;}}\f0 \'93\'fa\'96\'7b \'83A})",
       std::string(P0) + " \"\u65E5\u672C \u30A2\"@MS Mincho:12\n"},
      {R"({\rtf1\ansi\ansicpg936 \'d6\'d0\'ce\'c4})", std::string(P0) + " \"\u4E2D\u6587\"\n"},
      {R"({\rtf1\ansi\ansicpg932\uc2 \u26085\'93\'fa\'96\'7b})", std::string(P0) + " \"\u65E5\u672C\"\n"},
      // A lead byte without its second byte stands for a character that is lost.
      {R"({\rtf1\ansi\ansicpg932 {\b \'93}x\'93\'20y\'93)", std::string(P0) + " \"\uFFFD\"/b \"x\uFFFD y\uFFFD\"\n"},
      // Font names are read in the font's code page.
      {R"({\rtf1{\fonttbl{\f0\fnil\fcharset128 \'82\'6c\'82\'72 Mincho;}}\f0 x})",
       std::string(P0) + " \"x\"@\uFF2D\uFF33 Mincho:12\n"},
      // Code page 1252 and the Mac character set keep their tables.
      {R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fnil\fcharset0 A;}}\f0\'93\'80\'e9})", std::string(P0) + " \"\u201C\u20AC\u00E9\"@A:12\n"},
      {R"({\rtf1\ansi{\fonttbl{\f0\fnil\fcharset77 A;}}\f0\'8e})", std::string(P0) + " \"" + mac + "\"@A:12\n"},
      // Code page 65001 is UTF-8, a character of up to four bytes; a font's own character set
      // still decides its text, as in LibreOffice.
      {R"({\rtf1\ansi\ansicpg65001 caf\'c3\'a9 \'e2\'82\'ac \'f0\'9f\'98\'80})", std::string(P0) + " \"caf\u00E9 \u20AC \U0001F600\"\n"},
      {R"({\rtf1\ansi\ansicpg65001{\fonttbl{\f0\fnil Caf\'c3\'a9;}}\f0 \'e2\'82x\'c3\'c3\'a9\'c3})",
       std::string(P0) + " \"\uFFFDx\uFFFD\u00E9\uFFFD\"@Caf\u00E9:12\n"},
      {R"({\rtf1\ansi\ansicpg65001\deff0{\fonttbl{\f0\fnil\fcharset0 A;}}\'c3\'a9})", std::string(P0) + " \"\u00C3\u00A9\"@A:12\n"},
      // A code page the system does not convert reads as before.
      {R"({\rtf1\ansi\ansicpg99999 \'e9\'93})", std::string(P0) + " \"\u00E9\u201C\"\n"},
  };
  ExpectImports(cases);
}

// Bytes above 127 written as they are read as the same bytes escaped would be.
TEST_F(RtfImport, RawHighBytesAreReadInTheCodePage) {
  const std::vector<ImportCase> cases = {
      {"{\\rtf1\\ansi\\ansicpg1252 raw latin1 caf\xE9 \x93q\x94}", std::string(P0) + " \"raw latin1 caf\u00E9 \u201Cq\u201D\"\n"},
      {"{\\rtf1\\ansi\\ansicpg1251 \xCF\xF0\xE8\\'e2\xE5\xF2}", std::string(P0) + " \"\u041F\u0440\u0438\u0432\u0435\u0442\"\n"},
      {"{\\rtf1\\ansi\\ansicpg932 \x93\xFA\\'96\\'7b}", std::string(P0) + " \"\u65E5\u672C\"\n"},
      {"{\\rtf1\\mac \x8E}", std::string(P0) + " \"\u00E9\"\n"},
      {"{\\rtf1{\\fonttbl{\\f0\\fnil Caf\xE9;}}\\f0 x}", std::string(P0) + " \"x\"@Caf\u00E9:12\n"},
      // A high byte in an escape is no hexadecimal digit: it is text of its own.
      {"{\\rtf1 a\\'\xE9" "b}", std::string(P0) + " \"a\u00E9b\"\n"},
  };
  ExpectImports(cases);
}

// A recorded deletion is no text of the document; a recorded insertion is.
TEST_F(RtfImport, DeletionsAreLeftOut) {
  const std::vector<ImportCase> cases = {
      {R"({\rtf1 kept {\deleted\revauthdel1\revdttmdel1 a deleted phrase}text})", std::string(P0) + " \"kept text\"\n"},
      {R"({\rtf1 a {\revised\revauth1 new} b})", std::string(P0) + " \"a new b\"\n"},
      // \deleted0 ends it, and so does \plain; tabs and line breaks inside it go too.
      {R"({\rtf1 a\deleted x\tab y\line z\deleted0 b\deleted c\plain d})", std::string(P0) + " \"abd\"\n"},
      // A deleted paragraph mark joins its paragraphs.
      {R"({\rtf1 one\par {\deleted gone\par}two\par three})",
       std::string(P0) + " \"one\"\n" + P0 + " \"two\"\n" + P0 + " \"three\"\n"},
      {R"({\rtf1 {\b bo{\deleted xx}ld} \u233?{\deleted\u233?}})", std::string(P0) + " \"bold\"/b \" \u00E9\"\n"},
  };
  ExpectImports(cases);
}

TEST_F(RtfImport, MalformedInputKeepsWhatFollows) {
  const std::vector<ImportCase> cases = {
      // \bin with a count beyond the end of the file skips nothing.
      {R"({\rtf1 a\bin99999 b}c)", std::string(P0) + R"( "abc")" "\n"},
      {R"({\rtf1 {\pict\bin2147483647 }x})", std::string(P0) + R"( "x")" "\n"},
      // A broken hexadecimal escape leaves the brace or character after it.
      {R"({\rtf1 x{\b a\'}b}c})", std::string(P0) + R"( "x" "a"/b "bc")" "\n"},
      {R"({\rtf1 x{\b a\'4}b}c})", std::string(P0) + R"( "x" "a"/b "bc")" "\n"},
      {R"({\rtf1 \'zz\'4z\'e9})", std::string(P0) + " \"zzz\u00E9\"\n"},
      // \u out of range stands for a character that is lost.
      {R"({\rtf1 a\u70000?b\u-70000?c\u-1?d})", std::string(P0) + " \"a\uFFFDb\uFFFDc\uFFFFd\"\n"},
  };
  ExpectImports(cases);
}

TEST_F(RtfImport, PageFormat) {
  auto page = [](std::string_view Rtf) {
    TZirkDocument doc;
    ImportRtf(doc, Rtf);
    const TSheetInfo& f = doc.GetPageFormat();
    return std::to_string(f.PageWidth) + "x" + std::to_string(f.PageHeight) + " " + std::to_string(f.LeftMargin) +
           "," + std::to_string(f.TopMargin) + "," + std::to_string(f.RightMargin) + "," +
           std::to_string(f.BottomMargin);
  };
  const std::string defaults = page("{\\rtf1 x}");
  EXPECT_EQ(page("{\\rtf1\\paperw11906\\paperh16838\\margl1440\\margr720\\margt0\\margb360 x}"), "794x1123 96,0,48,24");
  // Nothing, negative or huge: a page that lays out.
  EXPECT_EQ(page("{\\rtf1\\paperw0\\paperh-5 x}"), defaults);
  EXPECT_EQ(page("{\\rtf1\\paperw999999999\\paperh1 x}").substr(0, 8), "2112x96 ");
  EXPECT_EQ(page("{\\rtf1\\paperw11906\\paperh16838\\margl99999999\\margr99999999\\margt-9 x}"),
            "794x1123 373,0,373,60");
}

TEST_F(RtfImport, Diagnostics) {
  TDiagCapture capture;
  Import("{\\rtf1{\\colortbl\\red1 x;} a{\\b b}\\par c\\tab{\\*\\x y}{\\header h}}");
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{"", "beggroup", "", "beggroup", "ERROR: CTErr - malformed entry", "",
                                      "endgroup", " a", "beggroup", "b", "endgroup", "11", "13", "", "beggroup",
                                      "23", "OptDest Group Skipped", "", "endgroup", "", "beggroup",
                                      "DoDestination Group Skipped", "", "endgroup", "", "endgroup"}));
}

TEST_F(RtfImport, BadInputIsBounded) {
  // Nesting thousands deep: the frames stay bounded and the formatting is kept.
  const std::string deep = "{\\rtf1\\b " + std::string(100000, '{') + "x" + std::string(100000, '}') + "y}z";
  EXPECT_EQ(Import(deep), std::string(P0) + " \"xy\"/b \"z\"\n");
  // Garbage of every byte value.
  std::string junk;
  for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) & 0xFF);
  TZirkDocument doc;
  EXPECT_NO_THROW(ImportRtf(doc, "{\\rtf1 " + junk));
}

TEST_F(RtfImport, LoadingKeepsTheOpenDocumentOnFailure) {
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"kept");
  TRTFStreamer streamer(&doc);
  doc.SetStreamer(&streamer);
  // A stream that fails while reading.
  class TFailingStream : public TMemoryStream {
   public:
    int64_t Read(void*, int64_t) override { throw EStreamError("read failed"); }
  } failing;
  EXPECT_THROW(doc.LoadFromStream(failing), EStreamError);
  EXPECT_EQ(WideToUtf8(GetPlainText(doc)), "kept");
  TBytesStream good("{\\rtf1 new}");
  doc.LoadFromStream(good);
  doc.SetStreamer(nullptr);
  EXPECT_EQ(WideToUtf8(GetPlainText(doc)), "new");
}

// Bytes that do not begin with "{\rtf" (after white space) are no RTF file: a load by the
// file's name refuses them, names the file, and keeps the open document.
TEST_F(RtfImport, FilesThatAreNotRtfAreRefused) {
  RegisterStreamers();
  struct TCase {
    std::string Bytes;
    const char* Text;  // the plain text loaded, or null when the file is refused
  };
  const TCase cases[] = {
      {"Just some words in a text file.\n", nullptr},
      {std::string("\x00\x01\x02garbage", 10), nullptr},
      {"", nullptr},
      {"   \r\n\t", nullptr},
      {"{\\rt", nullptr},
      {"{\\RTF1 upper}", nullptr},
      {"\xEF\xBB\xBF{\\rtf1 after a byte-order mark}", nullptr},
      {"x{\\rtf1 late}", nullptr},
      {"{\\rtf1 plain}", "plain"},
      {" \r\n\t {\\rtf1 after white space}", "after white space"},
      {"{\\rtf", ""},
  };
  char pattern[] = "/tmp/zirk-rtf-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  const std::string name = dir + "/letter.rtf";
  for (const TCase& c : cases) {
    std::ofstream(name, std::ios::binary) << c.Bytes;
    TZirkDocument doc;
    doc.AddParagraph()->AddText(u"kept");
    if (!c.Text) {
      try {
        doc.LoadFromFile(name);
        ADD_FAILURE() << "loaded: " << c.Bytes;
      } catch (const EStreamError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Unable to read file \"" + name + "\": Not an RTF file: it does not begin with \"{\\rtf\"");
      }
      EXPECT_EQ(WideToUtf8(GetPlainText(doc)), "kept") << c.Bytes;
    } else {
      doc.LoadFromFile(name);
      EXPECT_EQ(WideToUtf8(GetPlainText(doc)), c.Text) << c.Bytes;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(RtfStreamerClass, Registration) {
  RegisterStreamers();
  RegisterStreamers();
  EXPECT_EQ(FindStreamerClass("Letter.RTF"), &RTFStreamerClass);
  EXPECT_EQ(FindStreamerClass("notes.pas"), &TextStreamerClass);
  EXPECT_EQ(FindStreamerClass("x.rtf.bak"), nullptr);
  const auto all = RegisteredStreamers();
  int rtf = -1, text = -1;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i] == &RTFStreamerClass) rtf = static_cast<int>(i);
    if (all[i] == &TextStreamerClass) text = static_cast<int>(i);
  }
  ASSERT_GE(rtf, 1);
  EXPECT_EQ(text, static_cast<int>(all.size()) - 1);
  EXPECT_LT(rtf, text);
  EXPECT_EQ(RTFStreamerClass.GetFilter(), "RTF|*.rtf");
  EXPECT_NE(GetSaveFilter().find("|RTF|*.rtf|TXT|*.txt"), std::string::npos);
}

}  // namespace
}  // namespace zirk::test

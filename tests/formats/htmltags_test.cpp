/*
 * Checks the HTML tag helpers. The tag table must hold 109 upper-case names with ids 1 to 109.
 * ParseTag and ParseTagName turn a raw tag into an id, adding 130 for a closing tag, and give back
 * its lower-cased name and its attribute text. The attribute lookups either keep the value's case
 * or lower it, and small helpers handle blanks, style declarations and lengths. Most tests run one
 * list of cases through several functions that must agree with each other.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>

#include "model/base/zirkascii.h"
#include "formats/html/htmltags.h"

using namespace zirk;

// 109 distinct ids, with 1 the smallest and 109 the largest, leave no gap in the range. 109
// distinct names rule out a name used twice, and each name is stored already in upper case.
TEST(HtmlTags, TableHoldsEveryIdAndNameOnce) {
  std::set<int> ids;
  std::set<std::string> names;
  for (const auto& t : HtmlTagTable) {
    ids.insert(t.Id);
    names.insert(t.Name);
    EXPECT_EQ(UpperAscii(t.Name), t.Name);
  }
  EXPECT_EQ(ids.size(), 109u);
  EXPECT_EQ(*ids.begin(), 1);
  EXPECT_EQ(*ids.rbegin(), 109);
  EXPECT_EQ(names.size(), 109u);
  const char* first[] = {"BR", "P", "B", "I", "DIV", "SPAN", "A", "HR", "IMG", "FONT"};
  // The first ten entries are in a fixed order, not sorted by id. From index 10 on, ids must rise
  // strictly, so the loop starts at 11 and compares each entry with the one before it.
  for (int i = 0; i < 10; ++i) EXPECT_STREQ(HtmlTagTable[i].Name, first[i]);
  for (size_t i = 11; i < HtmlTagTable.size(); ++i) EXPECT_LT(HtmlTagTable[i - 1].Id, HtmlTagTable[i].Id);
}

// Each name is tried in upper case as an opening tag and in lower case as a closing tag, so both
// directions of case are covered. A closing tag's id is its opening id plus 130 and its name
// starts with a slash, in ParseTag and in TagName alike.
TEST(HtmlTags, EveryTagOpensAndClosesInAnyCase) {
  for (const auto& t : HtmlTagTable) {
    AnsiString attrs, name;
    const AnsiString upper = t.Name;
    EXPECT_EQ(ParseTag("<" + upper + ">", attrs, name), t.Id) << upper;
    EXPECT_EQ(name, LowerAscii(upper));
    EXPECT_EQ(ParseTag("</" + LowerAscii(upper) + ">", attrs, name), t.Id + 130) << upper;
    EXPECT_EQ(name, "/" + LowerAscii(upper));
    EXPECT_EQ(TagName(t.Id), upper);
    EXPECT_EQ(TagName(t.Id + 130), "/" + upper);
  }
}

TEST(HtmlTags, ParseTagEdgeCases) {
  struct Case { AnsiString tag; int id; AnsiString attrs, name; };
  // Worked examples: "</p>" gives 177, which is P's id plus 130. "<Br />" keeps "/" as its
  // attribute text, while in "<br/>" the slash joins the name, so the tag is unknown. "< p>" has
  // an empty name and "p" as its attributes. Tabs, returns and newlines after the name end it, and
  // in the attributes they fold into single blanks, so the td case ends "width=5 ".
  const Case cases[] = {
      {"<P>", tagP, "", "p"},
      {"</p>", 177, "", "/p"},
      {"</P>", 177, "", "/p"},
      {"<Br />", tagBR, "/", "br"},
      {"<br/>", 0, "", "br/"},
      {"</blink2>", 0, "", "/blink2"},  // unknown closing tag: 0, never 130
      {"< p>", 0, "p", ""},
      {"<!-- a comment without end>", tagCommentMarker, "a comment without end", "!--"},
      {"<p\nclass=intro>", tagP, "class=intro", "p"},
      {"<td\t\r\n  width=5\n>", tagTD, "width=5 ", "td"},
      {"<TABLE border=1 width=\"80%\">", tagTABLE, "border=1 width=\"80%\"", "table"},
      {"", 0, "", ""},
      {"<", 0, "", ""},
      {"<>", 0, "", ""},
      {"<p", 0, "", ""},  // the last character is dropped unseen
      {"<\xC3\xA9>", 0, "", "\xC3\xA9"},
  };
  for (const auto& c : cases) {
    // The outputs start as "old", so a case that expects empty strings shows the function clears
    // them instead of leaving them alone.
    AnsiString attrs = "old", name = "old";
    EXPECT_EQ(ParseTag(c.tag, attrs, name), c.id) << c.tag;
    EXPECT_EQ(attrs, c.attrs) << c.tag;
    EXPECT_EQ(name, c.name) << c.tag;
    // ParseTagName starts from a long earlier value, so the check shows its output is replaced
    // whole. It must agree with ParseTag on the id and the name for every case.
    AnsiString only = "a name longer than any tag's";
    EXPECT_EQ(ParseTagName(c.tag, only), c.id) << c.tag;
    EXPECT_EQ(only, c.name) << c.tag;
  }
  // Names as long as the longest tag's, and longer; mixed case.
  AnsiString name;
  // A name as long as the longest known tag still matches. One more letter, or a far longer name,
  // is unknown but still comes back lower-cased. A control byte right after the name ends it, so
  // the last tag is DL.
  EXPECT_EQ(ParseTagName("<BlockQuote cite=x>", name), tagBLOCKQUOTE);
  EXPECT_EQ(name, "blockquote");
  EXPECT_EQ(ParseTagName("</bLOCKQUOTE>", name), tagBLOCKQUOTE + HtmlClosingTagOffset);
  EXPECT_EQ(ParseTagName("<blockquotes>", name), tagUnknown);
  EXPECT_EQ(name, "blockquotes");
  EXPECT_EQ(ParseTagName("<averyveryverylongelementname>", name), tagUnknown);
  EXPECT_EQ(ParseTagName("<Dl\x01>", name), tagDL);
}

// GetTagAttribute returns the value as written and matches the name in either case, so "TARGET"
// finds Target. FindAttribute lowers the whole name=value piece and needs a lower-case name.
// ExtractAttributeValue then strips the name and the quotes from that piece.
TEST(HtmlTags, AttributeValuesKeepOrLoseCase) {
  const AnsiString tag = "<A HREF=\"Docs/Page.HTML\" Target=_Blank>";
  EXPECT_EQ(GetTagAttribute(tag, "href"), "Docs/Page.HTML");
  EXPECT_EQ(FindAttributeKeepCase(tag, "href"), "HREF=\"Docs/Page.HTML\"");
  EXPECT_EQ(FindAttribute(tag, "href"), "href=\"docs/page.html\"");
  EXPECT_EQ(ExtractAttributeValue(FindAttribute(tag, "href")), "docs/page.html");
  EXPECT_EQ(GetTagAttribute(tag, "TARGET"), "_Blank");
  EXPECT_EQ(FindAttribute(tag, "HREF"), "");  // the name is compared as given
}

// Attributes are matched as whole names, outside values; blanks may surround "=".
TEST(HtmlTags, AttributeLookupCases) {
  struct Case { AnsiString tag, name, value; };
  // Worked examples: "color" inside a quoted style value is no attribute. "widthx" is not a
  // whole-name match, so that case gives 4, and when a name repeats the first one wins. An
  // unquoted value runs to the next blank or to the bracket, so "a.png/" keeps its slash, while a
  // quoted value ends at its quote.
  const Case cases[] = {
      {"<td width=50>", "id", ""},
      {"<td width=50 id=cell>", "id", "cell"},
      {"<td width=50 id=cell>", "width", "50"},
      {"<font style=\"background-color: red\" color=blue>", "color", "blue"},
      {"<p style=\"color:red\">", "color", ""},
      {"<a title=\"a>b\" href=x>", "title", "a>b"},
      {"<a title=\"a>b\" href=x>", "href", "x"},
      {"<td width = 50>", "width", "50"},
      {"<td width =\"50%\">", "width", "50%"},
      {"<td width=50 height=3>", "width", "50"},
      {"<td width='5 0'>", "width", "5 0"},
      {"<td width=\"\">", "width", ""},
      {"<td nowrap>", "nowrap", ""},
      {"<td widthx=3 width=4>", "width", "4"},
      {"<td width=1 width=2>", "width", "1"},
      {"<img src=\"a.png\"/>", "src", "a.png"},
      {"<img src=a.png/>", "src", "a.png/"},
      {"<a\nhref=one.html\ntarget=x>", "href", "one.html"},
      {"<a href=x>", "a", ""},
      {"<a title=\"unclosed>", "title", "unclosed"},
      {"<a href>", "href", ""},
      {"<a =x href=y>", "href", "y"},
      {"href=y", "href", "y"},
      {"", "href", ""},
      {"<a href=x>", "", ""},
  };
  // Three lookup paths must agree: the two lower-casing ones give the lowered value, and
  // GetTagAttribute gives the value as written. Upper-casing the whole tag must not change the
  // lowered result, which shows names in the tag are matched whatever their case.
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractAttributeValue(FindAttribute(c.tag, c.name)), LowerAscii(c.value)) << c.tag;
    EXPECT_EQ(GetTagAttributeLower(c.tag, c.name), LowerAscii(c.value)) << c.tag;
    EXPECT_EQ(GetTagAttribute(c.tag, c.name), c.value) << c.tag;
    // Written in capitals, the tag gives the same values.
    EXPECT_EQ(GetTagAttributeLower(UpperAscii(c.tag), c.name), LowerAscii(c.value)) << c.tag;
  }
  // Several names in one walk give what asking for each gives, whatever the order.
  for (const auto& c : cases) {
    // The name asked for appears twice, first and fifth, among fixed names that may be missing
    // from the tag. So one walk must fill both duplicate slots and the absent names alike. The
    // slots start as "stale" to show that every one is written.
    const std::string_view names[] = {c.name, "width", "href", "id", c.name, "style"};
    std::array<AnsiString, std::size(names)> values;
    values.fill("stale");
    GetTagAttributesLower(c.tag, names, values);
    for (size_t k = 0; k < std::size(names); ++k)
      EXPECT_EQ(values[k], GetTagAttributeLower(c.tag, names[k])) << c.tag << " " << names[k];
  }
  EXPECT_EQ(GetTagAttributeLower("<td WIDTH=\"50%\">", "WIDTH"), "");  // the name is compared as given
  // A bare name gives just itself. FindAttribute keeps the blanks around the equals sign but drops
  // the blank before the bracket.
  EXPECT_EQ(FindAttribute("<td nowrap width=3>", "nowrap"), "nowrap");
  EXPECT_EQ(FindAttribute("<td width = 50 >", "width"), "width = 50");
}

TEST(HtmlTags, ExtractAttributeValueCases) {
  struct Case { AnsiString piece, value; };
  const Case cases[] = {
      {"nowrap", ""}, {"x=", ""}, {"x=\"\"", ""}, {"x='a b'", "a b"}, {"x=a b", "a"},
      {"x = 'q'", "q"}, {"x=\"open", "open"}, {"x=a=b", "a=b"}, {"", ""},
  };
  // These pieces are shaped as FindAttribute returns them. No equals sign, or an empty value,
  // gives an empty string. Quotes are stripped even when unclosed, an unquoted value stops at its
  // first blank, and only the first equals sign splits the name from the value.
  for (const auto& c : cases) EXPECT_EQ(ExtractAttributeValue(c.piece), c.value) << c.piece;
}

TEST(HtmlTags, SmallTextHelpers) {
  // Tab, return, newline and the control byte each count as a blank, and each run of blanks folds
  // into one. The leading blank stays, so the result is " a b ".
  EXPECT_EQ(CollapseBlanks(" a\t\r\n b \x01"), " a b ");
  EXPECT_EQ(CollapseBlanks(""), "");
  EXPECT_EQ(CollapseBlanks("\xC3\xA9 x"), "\xC3\xA9 x");  // bytes above 127 are no blanks
  const char text[] = "abcdef";
  // CopyFromPChar takes Count bytes from the pointer; a count of zero and a null pointer both give
  // an empty string.
  EXPECT_EQ(CopyFromPChar(text + 1, 3), "bcd");
  EXPECT_EQ(CopyFromPChar(text, 0), "");
  EXPECT_EQ(CopyFromPChar(nullptr, 4), "");
  EXPECT_EQ(TagName(177), "/P");
  // None of these ids has a tag: zero, the bare offset 130, 240 past the closing range, a negative
  // id, and 110 just past the last opening id. Each gives an empty name.
  for (int id : {0, 130, 240, -5, 110}) EXPECT_EQ(TagName(id), "") << id;
  // ExtractTagName skips leading blanks and the bracket, and stops at the first blank or bracket
  // after the name.
  EXPECT_EQ(ExtractTagName(" \t<td width=3>"), "td");
  EXPECT_EQ(ExtractTagName("<p>"), "p");
  EXPECT_EQ(ExtractTagName("<"), "");
  EXPECT_EQ(ExtractTagName(""), "");
}

TEST(HtmlTags, NormalizeBlanks) {
  struct Case { AnsiString in; bool keep; AnsiString out; };
  // The flag decides whether line breaks survive. With it set, a run of CR LF pairs folds into one
  // pair; without it, they fold into a single blank like any other blank. Tabs become blanks
  // either way, and a lone CR after a pair is left as it is.
  const Case cases[] = {
      {"a   b", false, "a b"},
      {"a\t\tb", true, "a b"},
      {"a\r\n\r\n\r\nb", true, "a\r\nb"},
      {"a\r\n\r\nb", false, "a b"},
      {"a\r\nb", true, "a\r\nb"},
      {"  ", false, " "},
      {"", true, ""},
      {"\r\n\r", true, "\r\n\r"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeBlanks(c.in, c.keep), c.out) << c.in;
}

TEST(HtmlTags, StyleProperties) {
  struct Case { AnsiString style, name, value; };
  // GetStyleProperty lower-cases the value and matches whole property names, so background-color
  // never answers for color. Blanks may stand around the colon, and only a declaration closed by a
  // semicolon gives a value.
  const Case cases[] = {
      {"color: Red; margin-top: 4px;", "color", "red"},
      {"margin-top: 4px; color: red;", "color", "red"},
      {"background-color: red; color: blue;", "color", "blue"},
      {"background-color: red;", "color", ""},
      {"color:red", "color", ""},  // a declaration without its closing ";" gives nothing
      {"margin-top: 4px; color: red", "margin-top", "4px"},
      {"margin-top: 4px; color: red", "color", ""},
      {"font-size : 12pt;", "font-size", "12pt"},
      {"  ", "color", ""},
      {"color:red;", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(GetStyleProperty(c.style, c.name), c.value) << c.style;

  // GetStyleLength splits off a trailing px or pt as the unit only when the value is longer than
  // those two letters and the unit first appears at its end. Otherwise it returns the whole value
  // and leaves Unit untouched, as the final "keep" shows.
  AnsiString unit = "keep";
  EXPECT_EQ(GetStyleLength("width: 12px;", "width", unit), "12");
  EXPECT_EQ(unit, "px");
  EXPECT_EQ(GetStyleLength("width: 9pt;", "width", unit), "9");
  EXPECT_EQ(unit, "pt");
  unit = "keep";
  EXPECT_EQ(GetStyleLength("width: px;", "width", unit), "px");  // not longer than two
  EXPECT_EQ(GetStyleLength("width: 1pxpx;", "width", unit), "1pxpx");  // first "px" is not last
  EXPECT_EQ(GetStyleLength("width: 5em;", "width", unit), "5em");
  EXPECT_EQ(unit, "keep");
}

/*
 * Checks TCSSParser: how rule text builds the tree of styles, what parsing echoes, how GetStyle
 * merges rules into one property list, and the helpers for the font shorthand, units and
 * TPropertyList. The fixture keeps one parser across Parse calls, so later text adds to or
 * replaces what earlier text made. Parse returns the captured output, which per the expectations
 * holds each selector's text on its own line. Top looks only at top-level styles, while nested
 * ones are reached through Styles.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "model/base/zirkdiag.h"
#include "formats/html/css.h"

using namespace zirk;

namespace {

using Lines = std::vector<AnsiString>;

class Css : public ::testing::Test {
 protected:
  // Parses and returns what was written to standard output.
  std::string Parse(std::string_view text) {
    // Output is collected only while diag is alive, so the capture is read before the function
    // returns.
    TDiagCapture diag;
    parser.Parse(text);
    return diag.Text();
  }
  Lines Style(std::string_view element, std::string_view cls = "", std::string_view id = "",
              std::string_view pseudo = "", std::string_view context = "") {
    TPropertyList props;
    // The expected lists never contain "stale=1", which shows that this lookup replaces what the
    // list held instead of adding to it.
    props.Add("stale=1");
    parser.GetStyle(props, element, cls, id, pseudo, context, true);
    return props.Lines;
  }
  // Returns the first top-level style with that name and kind, or null. Nested styles are never
  // found here.
  const TCSSStyle* Top(std::string_view name, int kind) const {
    for (const auto& s : parser.Styles)
      if (s->StyleName == name && s->StyleKind == kind) return s.get();
    return nullptr;
  }
  TCSSParser parser;
};

}  // namespace

TEST_F(Css, SelectorListMakesOneStyleEach) {
  EXPECT_EQ(Parse("i, em {font-style:italic;}"), "i\nem\n");
  ASSERT_EQ(parser.Styles.size(), 2u);
  for (const auto& s : parser.Styles) {
    EXPECT_EQ(s->StyleKind, skSelector);
    EXPECT_EQ(s->Properties.Lines, Lines{"font-style=italic"});
    EXPECT_EQ(s->ParentCSS, &parser);
  }
  EXPECT_TRUE(parser.Selected.empty());
  // The blank entry between commas echoes as an empty line, and the empty entry after the last
  // comma echoes nothing.
  EXPECT_EQ(Parse("a, ,b, {x:1}"), "a\n\nb\n");
}

TEST_F(Css, NamesAreLoweredAndValuesKept) {
  // Selector and property names are lowercased, while values keep their case and quotes. Blanks
  // around the colon and the value are dropped.
  EXPECT_EQ(Parse("DIV.Note { COLOR : #FF00AA ; Font-Family: 'My Font' }"), "div.note\n");
  const TCSSStyle* div = Top("div", skSelector);
  ASSERT_TRUE(div);
  ASSERT_EQ(div->Styles.size(), 1u);
  const TCSSStyle& note = *div->Styles[0];
  EXPECT_EQ(note.StyleName, "note");
  EXPECT_EQ(note.StyleKind, skClass);
  // A nested style's ParentCSS is the style above it; at top level it is the parser, as the
  // previous test shows.
  EXPECT_EQ(note.ParentCSS, div);
  EXPECT_EQ(note.Properties.Lines, (Lines{"color=#FF00AA", "font-family='My Font'"}));
}

TEST_F(Css, LaterDeclarationReplacesInPlace) {
  // A repeated property keeps its first position and takes the latest value, both within one block
  // and across later blocks. New properties are appended.
  Parse("p {color:red; margin:0; color:blue}");
  Parse("p {margin: 2px}");
  EXPECT_EQ(Top("p", skSelector)->Properties.Lines, (Lines{"color=blue", "margin=2px"}));
}

TEST_F(Css, SelectorShapes) {
  Parse("#main {a:1} .a#b {b:2} div p {c:3} a:hover span {d:4} div p.x {e:5} p:first-line {f:6}");
  EXPECT_TRUE(Top("main", skID));
  EXPECT_TRUE(Top("b", skID));  // of a class and an id only the second survives
  EXPECT_FALSE(Top("a", skClass));
  const TCSSStyle* div = Top("div", skSelector);
  ASSERT_TRUE(div);
  ASSERT_EQ(div->Styles.size(), 2u);
  EXPECT_EQ(div->Styles[0]->StyleName, "p");
  EXPECT_EQ(div->Styles[0]->StyleKind, skSubSelector);
  EXPECT_EQ(div->Styles[1]->StyleName, "x");  // "p" is lost, the class sits below div
  EXPECT_EQ(div->Styles[1]->StyleKind, skClass);
  const TCSSStyle* a = Top("a", skSelector);
  ASSERT_TRUE(a && a->Styles.size() == 1);
  EXPECT_EQ(a->Styles[0]->StyleName, "span");  // the pseudo-class before a blank is lost
  const TCSSStyle* p = Top("p", skSelector);
  ASSERT_TRUE(p && p->Styles.size() == 1);
  EXPECT_EQ(p->Styles[0]->StyleKind, skPseudo);
  EXPECT_EQ(p->Styles[0]->StyleName, "first-line");
}

TEST_F(Css, LineBreaksInsideASelectorSeparateLikeBlanks) {
  // The newline and the tab each echo as one blank, giving two blanks between div and p.
  EXPECT_EQ(Parse("div\n\tp {color:red}"), "div  p\n");
  EXPECT_EQ(Style("div", "", "", "", "p"), Lines{"color=red"});
}

TEST_F(Css, FontShorthandBecomesSixProperties) {
  struct Case { const char* rule; Lines lines; };
  // Per these rows, style, variant, weight and line-height appear only when given, while size and
  // family always appear, empty if missing. Quotes around the family are removed. In a comma list
  // the first family is taken as the size.
  const Case cases[] = {
      {"p {font: italic bold 12px/30px Georgia}",
       {"font-style=italic", "font-weight=bold", "font-size=12px", "line-height=30px", "font-family=Georgia"}},
      {"p {font: 12px \"Times New Roman\"}", {"font-size=12px", "font-family=Times New Roman"}},
      {"p {font: 12px Georgia, serif}", {"font-size=Georgia,", "font-family=serif"}},
      {"p {font: bold}", {"font-weight=bold", "font-size=", "font-family="}},
      {"p {font: small-caps 900 1em sans}", {"font-variant=small-caps", "font-weight=900", "font-size=1em", "font-family=sans"}},
  };
  for (const auto& c : cases) {
    // A fresh parser for each row keeps styles from earlier rows out of the size check.
    TCSSParser p;
    TDiagCapture diag;
    p.Parse(c.rule);
    ASSERT_EQ(p.Styles.size(), 1u);
    EXPECT_EQ(p.Styles[0]->Properties.Lines, c.lines) << c.rule;
  }
}

TEST_F(Css, FontShorthandRecordKeepsMissingParts) {
  TFontShorthand rec;
  rec.FontFamily = "keep";
  rec.FontSize = "10px";
  rec.FontLineHeight = "2";
  // Style, variant and weight fall back to "normal" when absent from the text, while family, size
  // and line-height keep their earlier values.
  ParseFontShorthand("Italic", rec);
  EXPECT_EQ(rec.FontStyle, "italic");
  EXPECT_EQ(rec.FontVariant, "normal");
  EXPECT_EQ(rec.FontWeight, "normal");
  EXPECT_EQ(rec.FontFamily, "keep");
  EXPECT_EQ(rec.FontSize, "10px");
  EXPECT_EQ(rec.FontLineHeight, "2");
  ParseFontShorthand("", rec);
  EXPECT_EQ(rec.FontStyle, "normal");
}

TEST_F(Css, LookupPrecedence) {
  Parse(".warn {color:red; margin:1px} p {color:blue} p.warn {border:0} p:link {color:green}");
  // The element's own color (blue) wins over the class's red, the class adds its margin, and
  // p.warn appends border=0.
  EXPECT_EQ(Style("p", "warn"), (Lines{"color=blue", "margin=1px", "border=0"}));
  EXPECT_EQ(Style("", "warn"), (Lines{"color=red", "margin=1px"}));
  EXPECT_EQ(Style("P", "WARN"), Style("p", "warn"));
  // A pseudo lookup gives color=green alone, with no other entry from the p rule.
  EXPECT_EQ(Style("p", "", "", "link"), Lines{"color=green"});
  EXPECT_EQ(Style("p", "other"), Lines{"color=blue"});
  EXPECT_EQ(Style("span"), Lines{});
  EXPECT_EQ(Style(""), Lines{});
}

TEST_F(Css, IdIsUsedOnlyWithoutElementOrClass) {
  Parse("#main {color:red}");
  EXPECT_EQ(Style("", "", "main"), Lines{"color=red"});
  // An id rule applies only when the element is empty; with "div" it gives nothing.
  EXPECT_EQ(Style("div", "", "main"), Lines{});
}

TEST_F(Css, ContextRules) {
  Parse("div {margin:1px} div p {color:red}");
  EXPECT_EQ(Style("div", "", "", "", "p"), Lines{"color=red"});
  EXPECT_EQ(Style("div", "", "", "", "span"), Lines{});
  EXPECT_EQ(Style("div"), Lines{"margin=1px"});
}

TEST_F(Css, CommentsAndBraces) {
  // Braces inside a comment still open and close a block.
  EXPECT_EQ(Parse("/* x { y } */ a {color:red}"), "\na\n");
  EXPECT_EQ(Top("a", skSelector)->Properties.Lines, Lines{"color=red"});
  // "/**" is no comment mark: its text joins the next selector.
  TCSSParser p;
  TDiagCapture diag;
  p.Parse("/** c */ b {color:red}");
  EXPECT_EQ(diag.Text(), "/** c */ b\n");
  ASSERT_EQ(p.Styles.size(), 1u);
  EXPECT_EQ(p.Styles[0]->StyleName, "/**");
}

TEST_F(Css, TextWithoutRulesCreatesNothing) {
  for (const char* text : {"", "   \n\t", "p color:red", "/* {} */"}) {
    TCSSParser p;
    TDiagCapture diag;
    p.Parse(text);
    EXPECT_TRUE(p.Styles.empty()) << text;
  }
}

TEST_F(Css, OpenBlockSelectorsJoinTheNextBlock) {
  // The unclosed block's declarations are lost, but p stays in Selected and then takes the next
  // block's properties along with h1.
  Parse("p {color:red");
  EXPECT_EQ(parser.Selected.size(), 1u);
  Parse("h1 {margin:0}");
  EXPECT_EQ(Top("p", skSelector)->Properties.Lines, Lines{"margin=0"});
  EXPECT_EQ(Top("h1", skSelector)->Properties.Lines, Lines{"margin=0"});
  EXPECT_TRUE(parser.Selected.empty());
}

TEST_F(Css, DeclarationWithoutColonTakesTheLastValue) {
  Parse("p {color:red; bold}");
  // A declaration with no colon becomes a name whose value repeats the previous value.
  EXPECT_EQ(Top("p", skSelector)->Properties.Lines, (Lines{"color=red", "bold=red"}));
}

TEST_F(Css, InlineStyleAsTheImportReadsIt) {
  Parse("inline {color:Red; font-size: 12pt ;}");
  EXPECT_EQ(Style("inline"), (Lines{"color=Red", "font-size=12pt"}));
}

TEST_F(Css, DumpShowsTheTree) {
  Parse("div.x {a:1}");
  std::ostringstream out;
  parser.Dump(out);
  // rfind from position 0 checks that the dump begins with exactly this header.
  EXPECT_EQ(out.str().rfind("\tTOP LEVEL\ndiv Selector\n\n/TOP LEVEL\n", 0), 0u);
  EXPECT_NE(out.str().find("x Class L:1"), std::string::npos);
}

TEST(CssUnits, UnitIndex) {
  struct Case { const char* value; int index; };
  // Case and a blank before the unit do not matter. No unit, an empty text and an unknown unit all
  // give 21.
  const Case cases[] = {{"12px", 5}, {"50%", 8}, {"1in", 0}, {"12", 21}, {"1.5EM", 7},
                        {"3 khz", 19}, {"", 21}, {"2 furlongs", 21}, {"4s", 18}};
  for (const auto& c : cases) EXPECT_EQ(UnitIndex(c.value), c.index) << c.value;
}

TEST(CssPropertyList, NamesIgnoreCase) {
  TPropertyList l;
  // The line without "=" has an empty name, so lookups by name never find it. A value may itself
  // contain "=".
  l.Add("Color=red");
  l.Add("noequals");
  l.SetValue("color", "blue");
  l.SetValue("margin", "1=2");
  EXPECT_EQ(l.Lines, (Lines{"color=blue", "noequals", "margin=1=2"}));
  EXPECT_EQ(l.Value("MARGIN"), "1=2");
  EXPECT_EQ(l.Name(1), "");
  EXPECT_EQ(l.IndexOfName("noequals"), -1);
  l.DeleteName("color");
  l.DeleteName("absent");
  EXPECT_EQ(l.Count(), 2);
  // SetLine replaces the line whose name matches regardless of case, and keeps the spelling it is
  // given.
  l.SetLine("Margin=3");
  EXPECT_EQ(l[1], "Margin=3");
}

// Rules are found by kind and name however many there are: the same name as an element,
// a class and an id stays three styles, one met again is the one made first, and the
// styles keep the order they were made in.
TEST_F(Css, ManyRulesKeepTheirKindsAndOrder) {
  // Each round adds an element, a class, an id and a context rule whose inner part sits under that
  // round's element, so every round makes three top-level styles.
  std::string sheet;
  for (int i = 0; i < 2000; ++i) {
    const std::string n = "r" + std::to_string(i);
    sheet += n + " {a:" + std::to_string(i) + "} ." + n + " {b:1} #" + n + " {c:1} " + n + " x" + n + " {d:1}\n";
  }
  Parse(sheet);
  Parse("R7 {e:2} .r7 {a:3} div x1999 {f:1}");
  // 6001 is 2000 rounds times 3, plus the new div from the second sheet. "R7" and ".r7" reuse the
  // styles made first.
  ASSERT_EQ(parser.Styles.size(), 6001u);
  for (int i = 0; i < 2000; ++i) {
    const std::string n = "r" + std::to_string(i);
    ASSERT_EQ(parser.Styles[3 * static_cast<size_t>(i)]->StyleName, n);
    EXPECT_EQ(parser.Styles[3 * static_cast<size_t>(i)]->StyleKind, skSelector);
    EXPECT_EQ(parser.Styles[3 * static_cast<size_t>(i) + 1]->StyleKind, skClass);
    EXPECT_EQ(parser.Styles[3 * static_cast<size_t>(i) + 2]->StyleKind, skID);
    ASSERT_EQ(parser.Styles[3 * static_cast<size_t>(i)]->Styles.size(), 1u);
  }
  EXPECT_EQ(parser.Styles[6000]->StyleName, "div");
  // R7 reaches r7 and appends e=2 after a=7.
  EXPECT_EQ(Style("r7"), (Lines{"a=7", "e=2"}));
  // No p rule exists, so only the .r7 class applies: b=1, then a=3 appended by the second sheet.
  EXPECT_EQ(Style("p", "R7"), (Lines{"b=1", "a=3"}));
  EXPECT_EQ(Style("", "", "r1999"), (Lines{"c=1"}));
  EXPECT_EQ(Style("r5", "", "", "", "xr5"), (Lines{"d=1"}));
  // HasContext is true for names used as the inner part of a context selector, regardless of case.
  // "r5" is used only as an outer element.
  EXPECT_TRUE(parser.HasContext("XR1999"));
  EXPECT_TRUE(parser.HasContext("x1999"));
  EXPECT_FALSE(parser.HasContext("r5"));
}

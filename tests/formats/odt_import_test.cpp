// The OpenDocument import: the style table, the body walk, blanks, page layout, and what
// malformed or hostile files do.
#include <functional>

#include "model/edit/zirkundo.h"
#include "odttest.h"

namespace zirk::test {
namespace {

using OdtImport = OdtFixture;

// Builds a paragraph-family style element named Name around Inner. The parent attribute is written
// only when Parent is non-empty, so the default argument gives a style with no parent.
std::string Style(const std::string& Name, const std::string& Inner, const std::string& Parent = "") {
  std::string s = "<style:style style:name=\"" + Name + "\" style:family=\"paragraph\"";
  if (!Parent.empty()) s += " style:parent-style-name=\"" + Parent + "\"";
  return s + ">" + Inner + "</style:style>";
}
// Attrs is pasted into the element verbatim, so callers pass attributes that are already quoted,
// such as fo:text-align="end". An empty Attrs still makes valid markup, and Inner carries child
// elements such as tab stops.
std::string ParaProps(const std::string& Attrs, const std::string& Inner = "") {
  return "<style:paragraph-properties " + Attrs + ">" + Inner + "</style:paragraph-properties>";
}
// Makes a self-closing text-properties element with Attrs pasted verbatim. It is used inside both
// paragraph-family and text-family styles.
std::string TextProps(const std::string& Attrs) { return "<style:text-properties " + Attrs + "/>"; }

// Lengths are converted at 96 pixels per inch. The second argument is the reference length that
// percentages are taken of.
TEST(OdtLengths, LengthsToPixelsAtTheScreenResolution) {
  struct TCase {
    const char* Text;
    double Reference;
    double Expected;
  };
  // Absolute units meet at 96 pixels: 1in, 72pt, 2.54cm and 25.4mm. 150% of a reference of 12
  // gives 18, and a bare number or px counts as pixels. A negative length, empty text, letters and
  // a doubly dotted number all give 0. The upper-case "1IN" is not read as inches: it is expected
  // as 1, the same as a bare 1.
  const TCase cases[] = {
      {"1in", 0, 96},   {"72pt", 0, 96},      {"2.54cm", 0, 96}, {"25.4mm", 0, 96}, {"150%", 12, 18},
      {"7px", 0, 7},    {"7", 0, 7},          {"-0.5cm", 0, 0},  {"", 0, 0},        {"1IN", 0, 1},
      {"abc", 0, 0},    {"1.2.3pt", 0, 0},
  };
  // The input text is streamed after each check, so a failing case names itself.
  for (const TCase& c : cases) EXPECT_NEAR(TODStreamer::ODFLengthToPixels(c.Text, c.Reference), c.Expected, 1e-9) << c.Text;
  AnsiString unit;
  // SplitLength returns the number and hands back the unit through its out parameter: "12.5pt"
  // gives 12.5 and "pt".
  EXPECT_EQ(TODStreamer::SplitLength("12.5pt", unit), 12.5);
  EXPECT_EQ(unit, "pt");
  // A negative length is not split. It returns 0, and the whole text "-3mm" comes back as the
  // unit.
  EXPECT_EQ(TODStreamer::SplitLength("-3mm", unit), 0);
  EXPECT_EQ(unit, "-3mm");
}

// A name that matches an earlier one without regard to case replaces that entry in place. The
// entry keeps its slot but takes the new spelling. Lines() lists name^value pairs in the order the
// names were first set.
TEST(OdtStyle, SetPropReplacesByNameWithoutRegardToCase) {
  TODStyle s;
  s.SetTextProp("fo:color", "#000000");
  s.SetTextProp("fo:font-size", "12pt");
  s.SetTextProp("FO:Color", "#FF0000");
  // "FO:Color" took over the first slot of "fo:color", so colour still comes before font-size.
  EXPECT_EQ(s.TextProps.Lines(), (std::vector<AnsiString>{"FO:Color^#FF0000", "fo:font-size^12pt"}));
  s.SetParaProp("theolist", "bullet");
  // Find returns a pointer to the value, or nullptr for an absent name, and it ignores case just
  // as Set does.
  EXPECT_EQ(*s.ParaProps.Find("THEOLIST"), "bullet");
  EXPECT_EQ(s.ParaProps.Find("fo:color"), nullptr);
}

TEST(OdtStyle, ManyPropertiesAreFoundByNameWithoutRegardToCase) {
  // Past a few dozen names they are looked up through an index.
  const int count = 100;
  TODProps props;
  // These 100 distinct names are enough to pass the point where lookup switches to the index.
  for (int i = 0; i < count; ++i) props.Set("fo:p" + std::to_string(i), "a");
  // Every third index from 0 to 99 is set again in upper case, 34 names in all. Their values
  // change to "b" without adding lines; 99 is among them and 98 is not.
  for (int i = 0; i < count; i += 3) props.Set("FO:P" + std::to_string(i), "b");
  const std::vector<AnsiString> lines = props.Lines();
  ASSERT_EQ(lines.size(), size_t(count));
  // Slot 0 was replaced, so it shows the later spelling and the later value.
  EXPECT_EQ(lines[0], "FO:P0^b");
  EXPECT_EQ(lines[98], "fo:p98^a");
  EXPECT_EQ(*props.Find("Fo:P99"), "b");
  // Only p0 to p99 were set, so p100 is absent.
  EXPECT_EQ(props.Find("fo:p100"), nullptr);
  // After Clear the single expected line shows that nothing set before Clear is listed or found
  // again.
  props.Clear();
  props.Set("x", "1");
  EXPECT_EQ(props.Lines(), std::vector<AnsiString>{"x^1"});
}

// Each case imports one paragraph of style P1 carrying Attrs into a fresh document. It then checks
// the alignment and the five 16-bit spacing fields, all in pixels.
TEST_F(OdtImport, ParagraphStyleTable) {
  struct TCase {
    const char* Attrs;
    int32_t Align;
    int16_t Top, Bottom, Left, Right, Indent;
  };
  // "end" and "right" both give paRight, and "justify" falls back to paLeft like "start". Lengths
  // round to the nearest pixel: 0.25in is 24, 1cm (37.8) is 38, 7.5pt is 10, 3mm (11.3) is 11 and
  // a 15pt indent is 20. A negative indent is held at 0, and huge margins stop at 32767.
  const TCase cases[] = {
      {"fo:text-align=\"end\"", paRight, 0, 0, 0, 0, 0},
      {"fo:text-align=\"right\"", paRight, 0, 0, 0, 0, 0},
      {"fo:text-align=\"center\"", paCenter, 0, 0, 0, 0, 0},
      {"fo:text-align=\"start\"", paLeft, 0, 0, 0, 0, 0},
      {"fo:text-align=\"justify\"", paLeft, 0, 0, 0, 0, 0},
      {"fo:margin-top=\"0.25in\" fo:margin-bottom=\"1cm\" fo:margin-left=\"7.5pt\" fo:margin-right=\"3mm\"", paLeft,
       24, 38, 10, 11, 0},
      {"fo:text-indent=\"15pt\"", paLeft, 0, 0, 0, 0, 20},
      {"fo:text-indent=\"-0.5cm\"", paLeft, 0, 0, 0, 0, 0},
      // Saturated into the 16-bit fields.
      {"fo:margin-left=\"99999in\" fo:margin-top=\"99999999999999999999999in\"", paLeft, 32767, 0, 32767, 0, 0},
  };
  for (const TCase& c : cases) {
    // Each case gets a new document, so one case's styles cannot leak into the next.
    TZirkDocument doc;
    ImportParts(doc, ContentXml("<text:p text:style-name=\"P1\">x</text:p>", Style("P1", ParaProps(c.Attrs)).c_str()));
    // Child(0) is the single paragraph; the dereference relies on NodeAs finding a paragraph
    // there.
    const TParagraph& p = *NodeAs<TParagraph>(doc.Child(0));
    EXPECT_EQ(p.Alignment, c.Align) << c.Attrs;
    EXPECT_EQ(p.MarginTop, c.Top) << c.Attrs;
    EXPECT_EQ(p.MarginBottom, c.Bottom) << c.Attrs;
    EXPECT_EQ(p.MarginLeft, c.Left) << c.Attrs;
    EXPECT_EQ(p.MarginRight, c.Right) << c.Attrs;
    EXPECT_EQ(p.FirstIndent, c.Indent) << c.Attrs;
  }
}

// The span is given a text-family style T1. An unstyled run is size 12, with no style bits, no
// underline, black, and the font "helvetica".
TEST_F(OdtImport, TextStyleTable) {
  struct TCase {
    const char* Attrs;
    int32_t Size;
    TFontStyles Style;
    int32_t Underline;
    TColor Color;
    const char* Name;
  };
  // 14.5pt is expected as 14, not 15. 150% of the default 12 is 18, 0.5in gives its pixel length
  // of 48, 0pt is raised to 1 and a huge size stops at 3000. Only the words bold and italic set
  // style bits, so "700" and "oblique" set none, and only "solid" underlines. A six-digit colour
  // is stored with its bytes reversed (#ff8000 becomes 0x0080FF); the three-digit form and colour
  // names leave black.
  const TCase cases[] = {
      {"fo:font-size=\"14pt\"", 14, 0, 0, clBlack, "helvetica"},
      {"fo:font-size=\"14.5pt\"", 14, 0, 0, clBlack, "helvetica"},
      {"fo:font-size=\"150%\"", 18, 0, 0, clBlack, "helvetica"},
      {"fo:font-size=\"0.5in\"", 48, 0, 0, clBlack, "helvetica"},
      {"fo:font-size=\"0pt\"", 1, 0, 0, clBlack, "helvetica"},
      {"fo:font-size=\"99999999999pt\"", 3000, 0, 0, clBlack, "helvetica"},
      {"fo:font-weight=\"bold\" fo:font-style=\"italic\"", 12, fsBold | fsItalic, 0, clBlack, "helvetica"},
      {"fo:font-weight=\"700\" fo:font-style=\"oblique\"", 12, 0, 0, clBlack, "helvetica"},
      {"style:text-underline-style=\"solid\"", 12, 0, 1, clBlack, "helvetica"},
      {"style:text-underline-style=\"single\"", 12, 0, 0, clBlack, "helvetica"},
      {"fo:color=\"#ff8000\"", 12, 0, 0, 0x0080FF, "helvetica"},
      {"fo:color=\"#f80\"", 12, 0, 0, clBlack, "helvetica"},
      {"fo:color=\"red\"", 12, 0, 0, clBlack, "helvetica"},
      {"style:font-name=\"DejaVu Serif\"", 12, 0, 0, clBlack, "DejaVu Serif"},
  };
  for (const TCase& c : cases) {
    TZirkDocument doc;
    // The span style is written out by hand because Style() always makes paragraph-family styles.
    const std::string span = std::string("<style:style style:name=\"T1\" style:family=\"text\">") +
                             TextProps(c.Attrs) + "</style:style>";
    ImportParts(doc, ContentXml("<text:p><text:span text:style-name=\"T1\">x</text:span></text:p>", span.c_str()));
    // This is the first run of the first paragraph, which holds the span's "x".
    const TZirkFont& f = *NodeAs<TTextItem>(doc.Child(0)->Child(0))->GetFont();
    EXPECT_EQ(f.Size, c.Size) << c.Attrs;
    EXPECT_EQ(f.Style, c.Style) << c.Attrs;
    EXPECT_EQ(f.Underline, c.Underline) << c.Attrs;
    EXPECT_EQ(f.Color, c.Color) << c.Attrs;
    EXPECT_EQ(f.Name, c.Name) << c.Attrs;
  }
}

TEST_F(OdtImport, InnerStylesOverrideOuterButNormalWeightKeepsBold) {
  // P1 makes the whole paragraph bold at 20pt. T1, on the inner span, asks for normal weight at
  // 10pt.
  const std::string autos = Style("P1", TextProps("fo:font-weight=\"bold\" fo:font-size=\"20pt\"")) +
                            "<style:style style:name=\"T1\" style:family=\"text\">" +
                            TextProps("fo:font-weight=\"normal\" fo:font-size=\"10pt\"") + "</style:style>";
  Import(ContentXml("<text:p text:style-name=\"P1\">a<text:span text:style-name=\"T1\">b</text:span></text:p>",
                    autos.c_str()));
  // Run "a" carries only the paragraph's style.
  EXPECT_EQ(Run(0, 0).GetFont()->Size, 20);
  // The span's 10pt overrides the paragraph's 20pt.
  EXPECT_EQ(Run(0, 1).GetFont()->Size, 10);
  // fo:font-weight="normal" on the span does not clear the bold the paragraph gave.
  EXPECT_EQ(Run(0, 1).GetFont()->Style, fsBold);
}

TEST_F(OdtImport, TabStopsAccumulateParentsFirstFromTheLeftMargin) {
  // Base lives in the styles part with a stop at 2in (192 px). P1, among the automatic styles,
  // inherits Base and adds 1in (96) and 0.5in (48).
  const std::string office = Style("Base", ParaProps("", "<style:tab-stops><style:tab-stop style:position=\"2in\"/></style:tab-stops>"));
  const std::string autos =
      Style("P1", ParaProps("", "<style:tab-stops><style:tab-stop style:position=\"1in\"/>"
                                "<style:tab-stop style:position=\"0.5in\"/></style:tab-stops>"), "Base");
  // The first page layout's left margin of 0.25in, 24 px, is added to every stop.
  const std::string styles = StylesXml(office, "<style:page-layout style:name=\"pm1\"><style:page-layout-properties fo:margin-left=\"0.25in\"/></style:page-layout>");
  Import(ContentXml("<text:p text:style-name=\"P1\">x</text:p>", autos.c_str()), &styles);
  ASSERT_TRUE(Para(0).TabStops);
  // Parent's stop first; the paragraph's list is kept ascending.
  EXPECT_EQ(*Para(0).TabStops, (std::vector<int32_t>{24 + 48, 24 + 96, 24 + 192}));
  EXPECT_EQ(Doc.SheetInfo->LeftMargin, 24);
}

// A style of many stops keeps its first ones along the chain, in order; what paragraphs
// hold of them counts toward the document's size.
TEST_F(OdtImport, TabStopsAreCappedAndCountTowardTheSizeLimit) {
  std::string stops;
  // Stops are written from 300px down to 1px, so the first ones in the style are the largest
  // positions.
  for (int i = 300; i > 0; --i) stops += "<style:tab-stop style:position=\"" + std::to_string(i) + "px\"/>";
  const std::string autos = Style("P1", ParaProps("", "<style:tab-stops>" + stops + "</style:tab-stops>"));
  std::string body;
  // Each paragraph also holds a span, so it has more than one run.
  for (int i = 0; i < 40; ++i) body += "<text:p text:style-name=\"P1\">x<text:span>y</text:span></text:p>";
  Import(ContentXml(body, autos.c_str()));
  ASSERT_EQ(Doc.ChildCount(), 40);
  std::vector<int32_t> kept;
  // The kept stops are the first MaxTabStops of the descending list (300, 299 and so on), each
  // shifted by the left margin. Sorting matches the ascending order the paragraph stores.
  for (int i = 300; i > 300 - int(TODStreamer::MaxTabStops); --i) kept.push_back(Doc.SheetInfo->LeftMargin + i);
  std::sort(kept.begin(), kept.end());
  for (int i = 0; i < 40; ++i) {
    ASSERT_TRUE(Para(i).TabStops);
    EXPECT_EQ(*Para(i).TabStops, kept) << i;
  }

  // 40 paragraphs of 64 stops: 80 nodes, the stops as many again; the parts hold fewer
  // elements than the limit.
  TZirkDocument small;
  // With a limit of 400 nodes, 40 paragraphs with 64 stops each still load.
  small.MaxLoadNodes = 400;
  std::string few;
  for (int i = 0; i < 64; ++i) few += "<style:tab-stop style:position=\"" + std::to_string(i) + "px\"/>";
  const std::string fewAutos = Style("P1", ParaProps("", "<style:tab-stops>" + few + "</style:tab-stops>"));
  std::string many;
  for (int i = 0; i < 40; ++i) many += "<text:p text:style-name=\"P1\">x</text:p>";
  ImportParts(small, ContentXml(many, fewAutos.c_str()));
  EXPECT_EQ(small.ChildCount(), 40);
  // At 130 the 80 paragraph and run nodes alone would fit, so the refusal comes from the stops the
  // paragraphs hold.
  small.MaxLoadNodes = 130;
  EXPECT_THROW(ImportParts(small, ContentXml(many, fewAutos.c_str())), EDocumentTooLarge);
}

TEST_F(OdtImport, AutomaticStylesComeFirstAndTheLastOfEqualNamesWins) {
  // The styles part defines S as centred, while the automatic styles define S twice, first "start"
  // and then "end".
  const std::string office = Style("S", ParaProps("fo:text-align=\"center\""));
  const std::string autos = Style("S", ParaProps("fo:text-align=\"start\"")) + Style("S", ParaProps("fo:text-align=\"end\""));
  const std::string styles = StylesXml(office);
  Import(ContentXml("<text:p text:style-name=\"S\">x</text:p>", autos.c_str()), &styles);
  // paRight comes from the second automatic S. Automatic styles are looked up before the styles
  // part, and of two equal names the later one counts.
  EXPECT_EQ(Para(0).Alignment, paRight);
}

TEST_F(OdtImport, DefaultStylesApplyUnderEveryStyleAndLaterOnesWin) {
  // Default styles are declared for two families. The paragraph default sets a size, a font and
  // centring; the text default sets only a font.
  const std::string styles = StylesXml(
      "<style:default-style style:family=\"paragraph\">" + TextProps("fo:font-size=\"9pt\" style:font-name=\"A\"") +
      ParaProps("fo:text-align=\"center\"") + "</style:default-style>"
      "<style:default-style style:family=\"text\">" + TextProps("style:font-name=\"B\"") + "</style:default-style>");
  // The paragraph names no style, so only the defaults can reach it.
  Import(ContentXml("<text:p>x</text:p>"), &styles);
  // Size 9 comes from the paragraph default, because the text default sets no size.
  EXPECT_EQ(Run(0, 0).GetFont()->Size, 9);
  // Both defaults name a font, and the run takes "B" from the text-family default.
  EXPECT_EQ(Run(0, 0).GetFont()->Name, "B");
  // The paragraph default's alignment reaches a paragraph that has no style name.
  EXPECT_EQ(Para(0).Alignment, paCenter);
}

TEST_F(OdtImport, ListsTakeTheirKindFromTheListStyle) {
  // N declares level 2 before level 1, and B is a bullet list. E's level has an empty num-format
  // and F's has "1". EB declares level 1 twice: first as a number with an empty format, then as a
  // bullet.
  const char* autos =
      "<text:list-style style:name=\"N\"><text:list-level-style-number text:level=\"2\"/>"
      "<text:list-level-style-number text:level=\"1\"/></text:list-style>"
      "<text:list-style style:name=\"B\"><text:list-level-style-bullet text:level=\"1\"/></text:list-style>"
      // A number level of an empty format has no marker; one of a format has numbers.
      "<text:list-style style:name=\"E\"><text:list-level-style-number text:level=\"1\" style:num-format=\"\"/>"
      "</text:list-style>"
      "<text:list-style style:name=\"F\"><text:list-level-style-number text:level=\"1\" style:num-format=\"1\"/>"
      "</text:list-style>"
      "<text:list-style style:name=\"EB\"><text:list-level-style-number text:level=\"1\" style:num-format=\"\"/>"
      "<text:list-level-style-bullet text:level=\"1\"/></text:list-style>";
  Import(ContentXml("<text:list text:style-name=\"N\"><text:list-item><text:p>one</text:p></text:list-item></text:list>"
                    "<text:list text:style-name=\"B\"><text:list-item><text:p>dot</text:p></text:list-item></text:list>"
                    "<text:p>plain</text:p>"
                    "<text:list text:style-name=\"E\"><text:list-item><text:p>bare</text:p></text:list-item></text:list>"
                    "<text:list text:style-name=\"F\"><text:list-item><text:p>1.</text:p>"
                    "<text:list text:style-name=\"E\"><text:list-item><text:p>inner bare</text:p></text:list-item>"
                    "</text:list></text:list-item></text:list>"
                    "<text:list text:style-name=\"EB\"><text:list-item><text:p>dot</text:p></text:list-item></text:list>",
                    autos));
  // There is one kind per paragraph in document order. The unlisted paragraph is lsNone, E gives
  // no marker at either depth (including inside F's item), and EB ends up as bullets.
  const int32_t kinds[] = {lsNumbered, lsBullets, lsNone, lsNone, lsNumbered, lsNone, lsBullets};
  ASSERT_EQ(Doc.ChildCount(), int(std::size(kinds)));
  for (int i = 0; i < int(std::size(kinds)); ++i) EXPECT_EQ(Para(i).ListStyle, kinds[i]) << i;
}

// The name a run's font gives is that of a face declaration, whose family the run takes.
TEST_F(OdtImport, FontNamesNameFaceDeclarations) {
  // Wraps face declarations in font-face-decls and declares the svg namespace on that element,
  // since the svg:font-family attributes need it.
  const auto faces = [](const std::string& Faces) {
    return "<office:font-face-decls xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\">" + Faces +
           "</office:font-face-decls>";
  };
  // Runs a to f each take one text style, each naming a face. Run g has no style and falls back to
  // the paragraph default in the styles part.
  const std::string content =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content" ODT_NS ">" +
      faces("<style:font-face style:name=\"DejaVu Serif1\" svg:font-family=\"&apos;DejaVu Serif&apos;\"/>"
            "<style:font-face style:name=\"Mono\" svg:font-family=\" &quot;DejaVu Sans Mono&quot; \"/>"
            "<style:font-face style:name=\"Plain\" svg:font-family=\"Nimbus Sans\"/>"
            "<style:font-face style:name=\"Empty\" svg:font-family=\"&apos;&apos;\"/>"
            "<style:font-face style:name=\"Moved\" svg:font-family=\"Content Family\"/>") +
      "<office:automatic-styles>"
      "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties style:font-name=\"DejaVu Serif1\"/></style:style>"
      "<style:style style:name=\"T2\" style:family=\"text\"><style:text-properties style:font-name=\"Mono\"/></style:style>"
      "<style:style style:name=\"T3\" style:family=\"text\"><style:text-properties style:font-name=\"Plain\"/></style:style>"
      "<style:style style:name=\"T4\" style:family=\"text\"><style:text-properties style:font-name=\"Empty\"/></style:style>"
      "<style:style style:name=\"T5\" style:family=\"text\"><style:text-properties style:font-name=\"Undeclared\"/></style:style>"
      "<style:style style:name=\"T6\" style:family=\"text\"><style:text-properties style:font-name=\"Moved\"/></style:style>"
      "</office:automatic-styles><office:body><office:text><text:p>"
      "<text:span text:style-name=\"T1\">a</text:span><text:span text:style-name=\"T2\">b</text:span>"
      "<text:span text:style-name=\"T3\">c</text:span><text:span text:style-name=\"T4\">d</text:span>"
      "<text:span text:style-name=\"T5\">e</text:span><text:span text:style-name=\"T6\">f</text:span>g"
      "</text:p></office:text></office:body></office:document-content>";
  // The styles part declares faces too: its default text takes one, and the content's
  // declaration of a name wins over the styles part's.
  const std::string styles =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles" ODT_NS ">" +
      faces("<style:font-face style:name=\"Default1\" svg:font-family=\"&apos;DejaVu Sans&apos;\"/>"
            "<style:font-face style:name=\"Moved\" svg:font-family=\"Styles Family\"/>") +
      "<office:styles><style:default-style style:family=\"paragraph\">" + TextProps("style:font-name=\"Default1\"") +
      "</style:default-style></office:styles></office:document-styles>";
  // Both parts are handed over, so face declarations from each are in play.
  Import(content, &styles);
  // Single or double quotes around a family are dropped, along with blanks outside them. A face
  // whose family is empty once unquoted gives its own face name, and a name with no declaration is
  // used as it stands. For "Moved" the content part's declaration wins. Run g takes the family
  // behind the default's face.
  const char* families[] = {"DejaVu Serif", "DejaVu Sans Mono", "Nimbus Sans", "Empty", "Undeclared", "Content Family",
                            "DejaVu Sans"};
  ASSERT_EQ(Para(0).ChildCount(), int(std::size(families)));
  for (int i = 0; i < int(std::size(families)); ++i) EXPECT_EQ(Run(0, i).GetFont()->Name, families[i]) << i;
}

// Each paragraph's children: "[run text]", "<tab>", "<br>".
std::vector<std::string> ParagraphItems(const TZirkDocument& Doc) {
  // Gives one string per top-level node. Any child that is not a text item is treated as
  // whitespace, and every kind other than wsTab prints as "<br>".
  std::vector<std::string> paragraphs;
  for (TNode* n = Doc.FirstChild(); n; n = n->NextSibling()) {
    std::string s;
    for (TNode* i = n->FirstChild(); i; i = i->NextSibling()) {
      if (auto* t = NodeAs<TTextItem>(i)) s += "[" + WideToUtf8(t->GetText()) + "]";
      else s += NodeAs<TWhiteSpace>(i)->Kind == wsTab ? "<tab>" : "<br>";
    }
    paragraphs.push_back(s);
  }
  return paragraphs;
}

TEST_F(OdtImport, BodyWalkBuildsTopLevelParagraphs) {
  // The body holds sequence declarations, a heading, two empty paragraphs, a one-row table of two
  // cells, and a last empty paragraph.
  Import(ContentXml(
      "<text:sequence-decls><text:sequence-decl text:name=\"x\"/></text:sequence-decls>"
      "<text:h text:outline-level=\"1\">Head</text:h>"
      "<text:p/><text:p/>"
      "<table:table><table:table-row><table:table-cell><text:p>c1</text:p></table:table-cell>"
      "<table:table-cell><text:p>c2<text:tab/>t<text:line-break/>l</text:p></table:table-cell></table:table-row></table:table>"
      "<text:p/>"));
  // Every top-level node is a paragraph: the heading and the paragraphs inside table cells land on
  // the same level.
  for (TNode* n = Doc.FirstChild(); n; n = n->NextSibling()) ASSERT_STREQ(n->ClassName(), "TParagraph");
  // The second cell's tab and line break show up as their own children between runs.
  const std::vector<std::string> paragraphs = ParagraphItems(Doc);
  // Declarations before the first paragraph make an empty one; an empty paragraph gets an
  // empty run when the next starts; the last one stays without children.
  EXPECT_EQ(paragraphs, (std::vector<std::string>{"[]", "[Head]", "[]", "[]", "[c1]", "[c2]<tab>[t]<br>[l]", ""}));
}

TEST_F(OdtImport, BlanksOfTextSJoinTheParagraph) {
  // T1 is bold and is used on a span that starts with blanks.
  const char* autos = "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>";
  Import(ContentXml("<text:p>Hello<text:s/>world</text:p>"
                    "<text:p><text:s text:c=\"3\"/>lead</text:p>"
                    "<text:p>a<text:s text:c=\"1500\"/></text:p>"
                    "<text:p>a<text:s text:c=\"x\"/><text:span text:style-name=\"T1\"><text:s text:c=\"2\"/>b</text:span></text:p>"
                    "<text:p><text:span text:style-name=\"T1\">a</text:span> <text:span text:style-name=\"T1\">b</text:span></text:p>",
                    autos));
  // The single blank of a bare text:s ends "Hello ", and "world" follows as a second run.
  EXPECT_EQ(Para(0).ChildCount(), 2);
  EXPECT_EQ(Run(0, 0).GetText(), u"Hello ");
  EXPECT_EQ(Run(0, 1).GetText(), u"world");
  // A count of 3 gives three blanks at the start of the paragraph, before "lead".
  EXPECT_EQ(Run(1, 0).GetText(), u"   ");
  // All 1,500 blanks are read.
  EXPECT_EQ(Run(2, 0).GetText(), u"a" + std::u16string(1500, u' '));
  // A count that is not a number, "x", gives a single blank.
  EXPECT_EQ(Run(3, 0).GetText(), u"a ");
  // The blanks inside the bold span begin a run of their own, carrying the span's bold font.
  EXPECT_EQ(Run(3, 1).GetText(), u"  ");
  EXPECT_EQ(Run(3, 1).GetFont()->Style, fsBold);
  // Blank text between two spans is text.
  EXPECT_EQ(Para(4).ChildCount(), 3);
  // The middle child is the unstyled blank between the two bold spans.
  EXPECT_EQ(Run(4, 1).GetText(), u" ");
  // Plain text joins paragraphs with "\n". The fourth paragraph's "a " and "  " together give the
  // three blanks before b.
  EXPECT_EQ(GetPlainText(Doc), u"Hello world\n   lead\na" + std::u16string(1500, u' ') + u"\na   b\na b");
}

// Any count of blanks is read as it stands; a count no document could hold is refused
// with the size limit's message before the blanks are made.
TEST_F(OdtImport, BlankCountsAreReadWholeUpToTheSizeLimit) {
  // Counts past a thousand, up to 70,000, are honoured in full, and the "b" after them keeps its
  // place.
  for (const int count : {1001, 1500, 70000}) {
    TZirkDocument doc;
    ImportParts(doc, ContentXml("<text:p>a<text:s text:c=\"" + std::to_string(count) + "\"/>b</text:p>"));
    EXPECT_EQ(GetPlainText(doc), u"a" + std::u16string(size_t(count), u' ') + u"b") << count;
  }
  // Every count here, from 20,000 up to one of twenty-three digits, is more than the 7,500 blanks
  // the limit allows, so every one must throw.
  for (const char* count : {"999999999999", "99999999999999999999999", "20000"}) {
    SCOPED_TRACE(count);
    TZirkDocument doc;
    doc.MaxLoadNodes = 100;  // 15,000 bytes, 7,500 blanks
    try {
      ImportParts(doc, ContentXml(std::string("<text:p>a<text:s text:c=\"") + count + "\"/></text:p>"));
      // This is reached only when the import did not throw.
      ADD_FAILURE() << "read past the limit";
    } catch (const EDocumentTooLarge& e) {
      // The message gives the limit in KB and ends with kSizeCounted, whose text the fixture
      // supplies.
      EXPECT_EQ(std::string(e.what()), "The document is too large to open: it would pass the size limit of 15 KB" + kSizeCounted);
    }
  }
}

// Recorded changes, a comment's author and date and an index's templates are no text of
// the document; a comment's or a note's own text follows the paragraph that cites it.
TEST_F(OdtImport, ChangesCommentDetailsAndIndexTemplatesAreNotText) {
  // This change info holds an author and a date. It appears in both changed regions and must not
  // become text, any more than the deleted paragraph kept inside the first region.
  const char* info =
      "<office:change-info><dc:creator>Alice Editor</dc:creator><dc:date>2024-03-01T10:00:00</dc:date>"
      "</office:change-info>";
  const std::string changes =
      std::string("<text:tracked-changes><text:changed-region text:id=\"ct1\"><text:deletion>") + info +
      "<text:p>A deleted sentence.</text:p></text:deletion></text:changed-region>"
      "<text:changed-region text:id=\"ct2\"><text:insertion>" + info + "</text:insertion></text:changed-region>"
      "</text:tracked-changes>";
  // A table of contents holds title and entry templates in its source, and a rendered title and
  // one entry in its index body. It is followed by an alphabetical index whose body is empty.
  const std::string toc =
      "<text:table-of-content text:name=\"Contents1\"><text:table-of-content-source text:outline-level=\"10\">"
      "<text:index-title-template>Contents</text:index-title-template>"
      "<text:table-of-content-entry-template text:outline-level=\"1\"><text:index-entry-chapter/>"
      "<text:index-entry-text/><text:index-entry-tab-stop style:type=\"right\"/><text:index-entry-page-number/>"
      "</text:table-of-content-entry-template></text:table-of-content-source>"
      "<text:index-body><text:index-title><text:p>Contents</text:p></text:index-title>"
      "<text:p>Heading<text:tab/>1</text:p></text:index-body></text:table-of-content>"
      "<text:alphabetical-index><text:alphabetical-index-source><text:index-title-template>Index</text:index-title-template>"
      "<text:alphabetical-index-entry-template text:outline-level=\"1\"><text:index-entry-text/>"
      "</text:alphabetical-index-entry-template></text:alphabetical-index-source><text:index-body/>"
      "</text:alphabetical-index>";
  struct TCase {
    std::string Body;
    std::vector<std::string> Paragraphs;
  };
  // A change mark inside a paragraph splits its text into runs, while marks between paragraphs add
  // nothing. A comment's author and dates vanish, and its paragraphs follow the one holding it.
  // Notes and comments come out in order after their paragraph, with a nested comment after its
  // host. A citation becomes a bracketed run such as "[1]" in place; blanks around its span are
  // dropped and an empty one gives nothing. An index keeps its body's paragraphs and drops its
  // templates.
  const TCase cases[] = {
      {changes + "<text:p>First<text:change text:change-id=\"ct1\"/> paragraph</text:p>",
       {"[First][ paragraph]"}},
      // Marks between paragraphs make no paragraph of their own.
      {"<text:change-start text:change-id=\"ct2\"/><text:p>Inserted</text:p><text:change-end text:change-id=\"ct2\"/>"
       "<text:p>a<text:change-start text:change-id=\"ct2\"/>b<text:change-end text:change-id=\"ct2\"/>c</text:p>",
       {"[Inserted]", "[a][b][c]"}},
      {"<text:p>Second<office:annotation><dc:creator>Bob Reviewer</dc:creator><dc:date>2024-03-02T11:00:00</dc:date>"
       "<meta:date-string>03/02/2024</meta:date-string><text:p>A margin comment.</text:p></office:annotation>"
       " paragraph continues here.<office:annotation-end office:name=\"c1\"/></text:p><text:p>Next</text:p>",
       {"[Second][ paragraph continues here.]", "[A margin comment.]", "[Next]"}},
      // Asides in order, after the paragraph around them, a note's citation in place.
      {"<text:list><text:list-item><text:p>Cited<text:note text:id=\"n1\" text:note-class=\"footnote\">"
       "<text:note-citation>1</text:note-citation><text:note-body><text:p>The note.</text:p>"
       "<text:p>Its second paragraph.</text:p></text:note-body></text:note> and<office:annotation>"
       "<text:p>Said <text:span>twice<office:annotation><text:p>Inner</text:p></office:annotation></text:span>.</text:p>"
       "</office:annotation> done.</text:p></text:list-item></text:list><text:p>Last</text:p>",
       {"[Cited][[1]][ and][ done.]", "[The note.]", "[Its second paragraph.]", "[Said ][twice][.]", "[Inner]",
        "[Last]"}},
      // A citation stays apart from the number or word it follows; one that shows nothing
      // leaves nothing.
      {"<text:p>OpenOffice 3.2<text:note><text:note-citation>2</text:note-citation><text:note-body><text:p>n</text:p>"
       "</text:note-body></text:note> and Writer<text:note><text:note-citation> <text:span>3</text:span> "
       "</text:note-citation><text:note-body><text:p>m</text:p></text:note-body></text:note>"
       "<text:note><text:note-citation/><text:note-body/></text:note>.</text:p>",
       {"[OpenOffice 3.2][[2]][ and Writer][[3]][.]", "[n]", "[m]"}},
      // A comment outside any paragraph stays where it stands.
      {"<office:annotation><dc:creator>Bob</dc:creator><text:p>Loose</text:p></office:annotation><text:p>x</text:p>",
       {"[Loose]", "[x]"}},
      {"<text:p>continues here.</text:p>" + toc + "<text:p>After</text:p>",
       {"[continues here.]", "[Contents]", "[Heading]<tab>[1]", "[After]"}},
  };
  // Each case imports into its own document, so paragraphs from one case cannot carry into the
  // next.
  for (const TCase& c : cases) {
    TZirkDocument doc;
    ImportParts(doc, ContentXml(c.Body));
    EXPECT_EQ(ParagraphItems(doc), c.Paragraphs) << c.Body;
  }
}

// A paragraph costs its node and the run an empty one gets, as from any other format; its
// parsed element counts with the parts. A part of more empty paragraphs than the document
// may hold is refused before it is parsed.
TEST_F(OdtImport, ParagraphsAreChargedWhatTheyCost) {
  // Each case repeats one element Paragraphs times, and Loads says whether that count fits a limit
  // of 1,000 nodes.
  struct TCase {
    int Paragraphs;
    const char* Paragraph;
    bool Loads;
  };
  // An empty paragraph costs a node plus a run: 450 of them cost 900 and load, while 520 cost
  // 1,040 and are refused. A heading costs as much as a paragraph. 300 paragraphs with words load,
  // and 900 page breaks load because they make no paragraphs.
  const TCase cases[] = {
      {450, "<text:p/>", true},
      {520, "<text:p/>", false},
      {520, "<text:h text:outline-level=\"1\"/>", false},
      {300, "<text:p>some words</text:p>", true},
      // Other elements are no paragraphs.
      {900, "<text:page-break/>", true},
  };
  for (const TCase& c : cases) {
    TZirkDocument doc;
    doc.MaxLoadNodes = 1000;  // 150,000 bytes
    std::string body;
    for (int i = 0; i < c.Paragraphs; ++i) body += c.Paragraph;
    if (c.Loads) {
      ImportParts(doc, ContentXml(body));
      // Even the page-break case must leave at least one paragraph.
      EXPECT_GE(doc.ChildCount(), 1) << c.Paragraph;
    } else {
      EXPECT_THROW(ImportParts(doc, ContentXml(body)), EDocumentTooLarge) << c.Paragraph;
    }
  }
  // The same paragraphs as plain lines cost the same.
  TScratchDir dir;
  // The same two counts are read from a plain text file under the same limit.
  for (const auto& [lines, loads] : {std::pair{450, true}, std::pair{520, false}}) {
    const std::string name = dir.File("lines.txt");
    // lines-1 newlines make exactly `lines` lines, so the text reader sees 450 or 520 paragraphs,
    // matching the cases above.
    std::ofstream(name) << std::string(size_t(lines - 1), '\n');
    TZirkDocument doc;
    // The same limit as the ODT cases, so the two formats can be compared.
    doc.MaxLoadNodes = 1000;
    if (loads)
      EXPECT_NO_THROW(doc.LoadFromFile(name)) << lines;
    else
      EXPECT_THROW(doc.LoadFromFile(name), EDocumentTooLarge) << lines;
  }
}

// What the parser makes of the parts counts with the tree, by its attributes and the
// character data between tags as well as its elements: a few bytes of packed attributes
// cannot unfold into gigabytes of parsed parts beside a small document.
TEST_F(OdtImport, PartsCostWhatTheyParseInto) {
  struct TCase {
    const char* What;
    std::function<std::string()> Body;
    bool Loads;
  };
  // Makes one paragraph carrying N empty attributes named a0, a1 and so on.
  const auto attributes = [](int N) {
    std::string p = "<text:p";
    for (int i = 0; i < N; ++i) p += " a" + std::to_string(i) + "=\"\"";
    return p + ">x</text:p>";
  };
  // Blanks between blocks make no text, but the parser keeps them.
  const auto texts = [](int N) {
    // Each " <!---->" adds a blank text node and an empty comment after the paragraph.
    std::string p = "<text:p>x</text:p>";
    for (int i = 0; i < N; ++i) p += " <!---->";
    return p;
  };
  // 20,000 attributes or blank pieces fit the allowance, and ten times as many do not.
  const TCase cases[] = {
      {"20,000 attributes", [&] { return attributes(20000); }, true},
      {"200,000 attributes", [&] { return attributes(200000); }, false},
      {"20,000 pieces of blank text", [&] { return texts(20000); }, true},
      {"200,000 pieces of blank text", [&] { return texts(200000); }, false},
  };
  for (const TCase& c : cases) {
    // Failures are labelled with the case's description.
    SCOPED_TRACE(c.What);
    TZirkDocument doc;
    doc.MaxLoadNodes = 10000;  // 1.5 MB; the parts may take 6.25 MB with the tree
    if (c.Loads)
      EXPECT_NO_THROW(ImportParts(doc, ContentXml(c.Body())));
    else
      EXPECT_THROW(ImportParts(doc, ContentXml(c.Body())), EDocumentTooLarge);
  }
}

// Each style a text takes is kept resolved with its parents' properties: many small styles
// under one large parent would hold the parent many times over, and count as they do.
TEST_F(OdtImport, ResolvedStylesCountWithTheParts) {
  // Big has 100 text properties of 1,000 characters each, about 100 KB of values.
  std::string parent = "<style:style style:name=\"Big\" style:family=\"text\"><style:text-properties";
  for (int i = 0; i < 100; ++i) parent += " fo:x" + std::to_string(i) + "=\"" + std::string(1000, 'v') + "\"";
  parent += "/></style:style>";
  // Builds a part with Children styles, each a child of Big with no properties of its own. It adds
  // one span per style, so every style is used and resolved.
  const auto file = [&](int Children) {
    std::string styles = parent, body = "<text:p>";
    for (int i = 0; i < Children; ++i) {
      const std::string name = "C" + std::to_string(i);
      styles += "<style:style style:name=\"" + name + "\" style:family=\"text\" style:parent-style-name=\"Big\"/>";
      body += "<text:span text:style-name=\"" + name + "\">x</text:span>";
    }
    return ContentXml(body + "</text:p>", styles.c_str());
  };
  // Five resolved copies of Big fit. A hundred, about 10 MB, pass the 6.25 MB allowance.
  for (const auto& [children, loads] : {std::pair{5, true}, std::pair{100, false}}) {
    SCOPED_TRACE(children);
    TZirkDocument doc;
    doc.MaxLoadNodes = 10000;  // the parts may take 6.25 MB: 100 copies of 100 KB do not fit
    if (loads)
      EXPECT_NO_THROW(ImportParts(doc, file(children)));
    else
      EXPECT_THROW(ImportParts(doc, file(children)), EDocumentTooLarge);
  }
}

// A style name as long as the part is found where the part holds it.
TEST_F(OdtImport, AVeryLongStyleNameIsFound) {
  // 3 << 20 is 3 MiB of 'n'. The same name is used on the style and on the span.
  const std::string name(3 << 20, 'n');
  const std::string styles = "<style:style style:name=\"" + name +
                             "\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/></style:style>";
  Import(ContentXml("<text:p><text:span text:style-name=\"" + name + "\">bold</text:span></text:p>", styles.c_str()));
  // The span is found by its name: its run is size 12 and bold.
  EXPECT_EQ(Runs(Doc), "--\nbold|12|bold\n");
}

TEST_F(OdtImport, WhiteSpaceInParagraphsCollapses) {
  struct TCase {
    const char* Body;
    std::vector<std::string> Paragraphs;
  };
  // In the first case the bracket is not blank, so the following blank, tab, CR, LF and blank
  // become one blank, and the three trailing blanks become one. Leading blanks of a paragraph are
  // dropped even across spans. Only text:s, text:tab and text:line-break reset the collapse, so a
  // blank right after them stays.
  const TCase cases[] = {
      // A run of blanks, tabs and line ends is one blank; none at a paragraph's start.
      {"<text:p>[ \t\r\n lead]   </text:p>", {"[[ lead] ]"}},
      {"<text:p>\n   indented\n     text\n</text:p>", {"[indented text ]"}},
      {"<text:p>\t\n  </text:p><text:p>next</text:p>", {"[]", "[next]"}},
      // The blank before carries across elements.
      {"<text:p>a <text:span> b</text:span></text:p>", {"[a ][b]"}},
      {"<text:p>x<text:span>  </text:span>  y</text:p>", {"[x][ ][y]"}},
      {"<text:p> <text:span> </text:span> <text:span>z</text:span></text:p>", {"[z]"}},
      // Only "text:s", "text:tab" and "text:line-break" make more; a blank after them stays.
      {"<text:p>a<text:s/> b</text:p>", {"[a ][ b]"}},
      {"<text:p>a <text:s/> b</text:p>", {"[a  ][ b]"}},
      {"<text:p><text:s/> x</text:p>", {"[ ][ x]"}},
      {"<text:p>a<text:tab/> b</text:p>", {"[a]<tab>[ b]"}},
      {"<text:p>a<text:line-break/>\n b</text:p>", {"[a]<br>[ b]"}},
      // Every paragraph starts afresh.
      {"<text:p>a </text:p><text:p> b</text:p>", {"[a ]", "[b]"}},
      // Blank text between blocks is no text.
      {"<text:list>\n <text:list-item>\n  <text:p> item</text:p>\n </text:list-item>\n</text:list>", {"[item]"}},
  };
  // Each case gets a fresh document, so the collapse state of one case cannot reach the next.
  for (const TCase& c : cases) {
    TZirkDocument doc;
    ImportParts(doc, ContentXml(c.Body));
    EXPECT_EQ(ParagraphItems(doc), c.Paragraphs) << c.Body;
  }
}

// Text lives in paragraphs and headings; character data beside them is not read, as a
// literal block written twice (once in its paragraph, once beside it) shows.
TEST_F(OdtImport, TextOutsideParagraphsIsNotText) {
  struct TCase {
    const char* Body;
    std::vector<std::string> Paragraphs;
  };
  // The "x = 1\n" after the code paragraph is not read. The same goes for stray text in sections,
  // in lists, in list items and directly in table cells, while a cell's own text:p is read. Inside
  // a paragraph, nested spans and links give their text, and a note's paragraph follows its host.
  const TCase cases[] = {
      {"<text:p text:style-name=\"code\">x = 1</text:p>x = 1\n<text:p>after</text:p>", {"[x = 1]", "[after]"}},
      {"stray<text:h>head</text:h>", {"[head]"}},
      {"<text:section>stray<text:p>in</text:p>stray</text:section>", {"[in]"}},
      {"<text:list>stray<text:list-item>stray<text:p>item</text:p></text:list-item></text:list>", {"[item]"}},
      {"<table:table><table:table-row><table:table-cell>a  b</table:table-cell>"
       "<table:table-cell>c<text:p>d</text:p></table:table-cell></table:table-row></table:table>",
       {"[d]"}},
      // Inside a paragraph every element's text is read.
      {"<text:p>a<text:span>b<text:a>c</text:a></text:span></text:p>", {"[a][b][c]"}},
      {"<text:p>a<text:note><text:note-body><text:p>n</text:p></text:note-body></text:note></text:p>", {"[a]", "[n]"}},
  };
  for (const TCase& c : cases) {
    TZirkDocument doc;
    ImportParts(doc, ContentXml(c.Body));
    EXPECT_EQ(ParagraphItems(doc), c.Paragraphs) << c.Body;
  }
}

TEST_F(OdtImport, IndentationBetweenBlocksIsNotText) {
  // Newlines and indentation surround the list and the paragraph, yet only two paragraphs and no
  // blank runs come out.
  Import(ContentXml("\n  <text:list>\n    <text:list-item>\n      <text:p>item</text:p>\n    </text:list-item>\n  </text:list>\n"
                    "  <text:p>next</text:p>\n"));
  ASSERT_EQ(Doc.ChildCount(), 2);
  EXPECT_EQ(GetPlainText(Doc), u"item\nnext");
}

TEST_F(OdtImport, ManyBlanksElementsAndManyPropertiesAreReadInOnePass) {
  // 1,000 "text:s" of 1,000 blanks each: a million blanks from a few hundred bytes.
  const int count = 1000;
  std::string body = "<text:p>x";
  // The tab at the end also carries a count of 1,000, which must not multiply it.
  for (int i = 0; i < count; ++i) body += "<text:s text:c=\"1000\"/>";
  body += "y<text:tab text:c=\"1000\"/></text:p>";
  Import(ContentXml(body));
  // There are three children: one run of "x" with all the blanks, the run "y", and the tab.
  ASSERT_EQ(Para(0).ChildCount(), 3);
  const std::u16string_view run = Run(0, 0).GetText();
  // That is 1 for "x" plus 1,000 × 1,000 blanks.
  ASSERT_EQ(run.size(), 1 + size_t(count) * 1000);
  // Every character after the first is a blank.
  EXPECT_EQ(run.find_first_not_of(u' ', 1), std::u16string_view::npos);
  EXPECT_EQ(Run(0, 1).GetText(), u"y");
  // A tab is one tab, whatever count it carries.
  EXPECT_EQ(NodeAs<TWhiteSpace>(Para(0).Child(2))->Kind, wsTab);

  // A style of 20,000 properties on two paragraphs.
  std::string props;
  // 20,000 unrelated properties come first, and bold follows at the end of the list.
  for (int i = 0; i < 20000; ++i) props += " fo:p" + std::to_string(i) + "=\"1\"";
  const std::string autos = Style("P", TextProps(props + " fo:font-weight=\"bold\""));
  std::string paragraphs;
  for (int i = 0; i < 2; ++i) paragraphs += "<text:p text:style-name=\"P\">t</text:p>";
  TZirkDocument doc;
  ImportParts(doc, ContentXml(paragraphs, autos.c_str()));
  ASSERT_EQ(doc.ChildCount(), 2);
  // The second paragraph's run is bold as well, so the large style serves both uses.
  EXPECT_EQ(NodeAs<TTextItem>(doc.Child(1)->Child(0))->GetFont()->Style, fsBold);
}

TEST_F(OdtImport, NamesAreMatchedByNamespaceNotByPrefix) {
  // The prefixes o, s, t and f are bound to the office, style, text and fo namespaces, so every
  // element and attribute must be resolved through its namespace rather than its usual prefix.
  const std::string ns = " xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
                         " xmlns:s=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
                         " xmlns:t=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
                         " xmlns:f=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\"";
  const std::string styles = "<?xml version=\"1.0\"?><o:document-styles" + ns +
                             "><o:styles><s:default-style s:family=\"paragraph\"><s:text-properties f:font-size=\"20pt\"/>"
                             "</s:default-style></o:styles></o:document-styles>";
  const std::string content =
      "<?xml version=\"1.0\"?><o:document-content" + ns +
      "><o:automatic-styles><s:style s:name=\"B\" s:family=\"text\"><s:text-properties f:font-weight=\"bold\"/>"
      "</s:style></o:automatic-styles><o:body><o:text>"
      "<t:p>one<t:s t:c=\"2\"/><t:span t:style-name=\"B\">bold</t:span></t:p>"
      // The default namespace, and a prefix bound again further in.
      "<p xmlns=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">two<tab/>three</p>"
      "<text:p xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">four</text:p>"
      // Elements of other namespaces under the usual prefixes are no paragraphs.
      "<t:p>five<text:p xmlns:text=\"http://example.com/other\">six</text:p></t:p>"
      "</o:text></o:body></o:document-content>";
  Import(content, &styles);
  // "six" becomes a run of the outer t:p, because its element belongs to another namespace.
  // t:c="2" adds two blanks after "one".
  ASSERT_EQ(ParagraphItems(Doc), (std::vector<std::string>{"[one  ][bold]", "[two]<tab>[three]", "[four]", "[five][six]"}));
  // The 20pt paragraph default from the styles part, written under prefixes s and f, applies.
  EXPECT_EQ(Run(0, 0).GetFont()->Size, 20);
  EXPECT_EQ(Run(0, 1).GetFont()->Style, fsBold);
}

TEST_F(OdtImport, ReferencesToCharactersXmlCannotHoldBecomeReplacementCharacters) {
  // References to character 0, to values past 32 bits or past 10FFFF, to the control character 1
  // and to a lone surrogate all become U+FFFD. Decimal 65 and hex 20AC decode as usual, and "&#;"
  // with no digits stays as written.
  Import(ContentXml("<text:p>a&#0;b&#x0;c&#4294967296;d&#1;e&#xD800;f&#x110000;g&#65;&#x20AC;&#;</text:p>"
                    "<text:p><![CDATA[&#0;]]><!-- &#0; -->&#0;</text:p>"
                    "<text:p text:style-name=\"&#0;\">end</text:p>"));
  // Inside CDATA the reference stays literal text, and the comment drops out. The bare reference
  // after them becomes U+FFFD. A reference in the style name does not stop the third paragraph.
  EXPECT_EQ(GetPlainText(Doc), u"a\uFFFDb\uFFFDc\uFFFDd\uFFFDe\uFFFDf\uFFFDgA\u20AC&#;\n&#0;\uFFFD\nend");
}

TEST_F(OdtImport, CyclicParentStylesAndDeepNestingEnd) {
  // A and B name each other as parent, and C names itself.
  const std::string autos = Style("A", ParaProps("fo:text-align=\"center\""), "B") +
                            Style("B", ParaProps("fo:margin-left=\"1in\""), "A") + Style("C", "", "C");
  Import(ContentXml("<text:p text:style-name=\"A\">x</text:p><text:p text:style-name=\"C\">y</text:p>", autos.c_str()));
  // A's own centring applies along with B's 1in left margin (96 px), so A's parent is still read
  // despite the cycle.
  EXPECT_EQ(Para(0).Alignment, paCenter);
  EXPECT_EQ(Para(0).MarginLeft, 96);
  EXPECT_EQ(GetPlainText(Doc), u"x\ny");

  // Only the innermost ancestors of a text lend it their styles.
  std::string body = "<text:p text:style-name=\"A\">";
  // The depth is 20,000, used both for spans of the self-parented C under A and for nested lists.
  const int depth = 20000;
  for (int i = 0; i < depth; ++i) body += "<text:span text:style-name=\"C\">";
  body += "deep";
  for (int i = 0; i < depth; ++i) body += "</text:span>";
  body += "</text:p>";
  TZirkDocument spans;
  ImportParts(spans, ContentXml(body, autos.c_str()));
  // The text comes through 20,000 levels of spans.
  EXPECT_EQ(GetPlainText(spans), u"deep");

  std::string lists;
  for (int i = 0; i < depth; ++i) lists += "<text:list><text:list-item>";
  lists += "<text:p>inner</text:p>";
  for (int i = 0; i < depth; ++i) lists += "</text:list-item></text:list>";
  TZirkDocument doc;
  ImportParts(doc, ContentXml(lists));
  // The paragraph comes through 20,000 levels of lists.
  EXPECT_EQ(GetPlainText(doc), u"inner");
}

TEST_F(OdtImport, MissingStylesPartsCountAsEmpty) {
  // No styles.xml and no automatic styles: the named style is simply not found.
  Import(ContentXml("<text:p text:style-name=\"P1\">text</text:p>", nullptr));
  EXPECT_EQ(GetPlainText(Doc), u"text");
  const std::string noOfficeStyles =
      "<?xml version=\"1.0\"?><office:document-styles xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\"/>";
  TZirkDocument doc;
  // A streamer is built by hand to give an archive whose styles.xml has a root element and no
  // office:styles.
  TODStreamer s(&doc);
  s.ImportArchive(MakeArchive({{"content.xml", ContentXml("<text:p text:style-name=\"P1\">t</text:p>", nullptr)},
                               {"styles.xml", noOfficeStyles}}));
  EXPECT_EQ(GetPlainText(doc), u"t");
}

TEST_F(OdtImport, PageLayoutFromTheFirstPageLayoutSaturated) {
  struct TCase {
    const char* Attrs;
    int32_t Width, Height, Left, Right, Top, Bottom;
  };
  // Paper size 4 gives the A4 size in pixels, the expected default for lengths the layout leaves
  // out.
  const TPoint a4 = GetPaperSizePx(4);
  // 8.5in is 816 pixels, with the A4 height kept. 4in by 5in is 384 by 480, with margins of 48,
  // 24, 96 and 0. A zero or negative size keeps A4, and huge ones stop at 65535. Two 5in margins
  // leave no room on the page, so the 60 pixels each margin had remain.
  const TCase cases[] = {
      // Absent lengths keep the A4 size and the margins the document had.
      {"fo:page-width=\"8.5in\"", 816, a4.Y, 60, 60, 60, 60},
      {"fo:page-width=\"4in\" fo:page-height=\"5in\" fo:margin-left=\"0.5in\" fo:margin-right=\"0.25in\" "
       "fo:margin-top=\"1in\" fo:margin-bottom=\"0in\"",
       384, 480, 48, 24, 96, 0},
      // A page of no size keeps its size; absurd ones are cut; margins without room go.
      {"fo:page-width=\"0in\" fo:page-height=\"-5in\"", a4.X, a4.Y, 60, 60, 60, 60},
      {"fo:page-width=\"999999999999999999999999in\" fo:page-height=\"99999999in\"", 65535, 65535, 60, 60, 60, 60},
      {"fo:margin-left=\"5in\" fo:margin-right=\"5in\"", a4.X, a4.Y, 60, 60, 60, 60},
  };
  for (const TCase& c : cases) {
    TZirkDocument doc;
    // StylesXml takes the page-layout markup as its second argument.
    const std::string styles = StylesXml("", std::string("<style:page-layout style:name=\"pm1\"><style:page-layout-properties ") +
                                                 c.Attrs + "/></style:page-layout>");
    ImportParts(doc, ContentXml("<text:p>x</text:p>"), &styles);
    const TSheetInfo& f = *doc.SheetInfo;
    EXPECT_EQ(f.PageWidth, c.Width) << c.Attrs;
    EXPECT_EQ(f.PageHeight, c.Height) << c.Attrs;
    EXPECT_EQ(f.LeftMargin, c.Left) << c.Attrs;
    EXPECT_EQ(f.RightMargin, c.Right) << c.Attrs;
    EXPECT_EQ(f.TopMargin, c.Top) << c.Attrs;
    EXPECT_EQ(f.BottomMargin, c.Bottom) << c.Attrs;
    // After the import, the scaled width follows the page width and web layout is off.
    EXPECT_EQ(f.ScaledPageWidth, f.PageWidth);
    EXPECT_EQ(f.WebLayout, 0);
  }
}

TEST_F(OdtImport, TheImportItselfRecordsNoUndo) {
  Doc.Clear(true, false);
  // Typing leaves undo records, and the next check requires at least one.
  Doc.InsertText(u"typed");
  const int records = Doc.UndoStack->Count();
  ASSERT_GT(records, 0);
  Import(ContentXml("<text:p>imported</text:p>"));
  // The fixture's Import replaces the text but neither adds nor removes undo records.
  EXPECT_EQ(Doc.UndoStack->Count(), records);
  EXPECT_EQ(GetPlainText(Doc), u"imported");
}

// What a failed load must leave: the document, its history and its page format.
class OdtBadFiles : public OdtFixture {
 protected:
  // Each test starts from a document holding "keep me" with undo records. Its tree dump and undo
  // count are stored, to be compared after each failed load.
  void SetUp() override {
    OdtFixture::SetUp();
    Doc.Clear(true, false);
    Doc.InsertText(u"keep me");
    Before = DumpTree(Doc);
    UndoCount = Doc.UndoStack->Count();
  }
  // Writes Bytes to bad.odt and loads it through a streamer with the given entry cap. It returns
  // the error text, or an empty string if nothing was thrown. Every call also checks that the tree
  // and the undo count are as SetUp left them.
  std::string LoadError(const std::vector<uint8_t>& Bytes, int64_t MaxEntrySize = TODStreamer::EntryFollowsSizeLimit) {
    const std::string name = Dir.File("bad.odt");
    WriteFile(name, Bytes.data(), Bytes.size());
    TODStreamer s(&Doc);
    s.MaxEntrySize = MaxEntrySize;
    Doc.SetStreamer(&s);
    std::string error;
    try {
      Doc.LoadFromFile(name);
    } catch (const EODError& e) {
      // The reader's own errors name the file; what follows is compared.
      error = e.what();
      // named is the prefix that the reader's own errors carry.
      const std::string named = "Unable to read file \"" + name + "\": ";
      // rfind(named, 0) returns 0 only when the message starts with the prefix.
      EXPECT_EQ(error.rfind(named, 0), 0u) << error;
      // The prefix is cut only when present, so a mismatched message is returned whole.
      if (error.starts_with(named)) error.erase(0, named.size());
    } catch (const Exception& e) {
      // Any other Exception keeps its message whole.
      error = e.what();
    }
    // s is a local, so the document must drop its pointer to it before the function returns.
    Doc.SetStreamer(nullptr);
    EXPECT_EQ(DumpTree(Doc), Before);
    EXPECT_EQ(Doc.UndoStack->Count(), UndoCount);
    return error;
  }
  // A one-paragraph archive, used as the good file and, when cut in half, as a truncated one.
  std::vector<uint8_t> Valid() { return MakeArchive({{"content.xml", ContentXml("<text:p>new</text:p>")}}); }
  TScratchDir Dir;
  std::string Before;
  int UndoCount = 0;
};

TEST_F(OdtBadFiles, EachGivesAnErrorAndKeepsTheDocument) {
  const std::string text = "just some text, not an archive";
  // Plain text only has to produce an error starting with the not-OpenDocument wording.
  EXPECT_NE(LoadError(std::vector<uint8_t>(text.begin(), text.end())).find("Not an OpenDocument file"), std::string::npos);
  EXPECT_EQ(LoadError({}), "Not an OpenDocument file: the file is empty");
  std::vector<uint8_t> cut = Valid();
  // Half of a valid archive; any non-empty error will do.
  cut.resize(cut.size() / 2);
  EXPECT_FALSE(LoadError(cut).empty());
  // This archive holds only styles.xml.
  EXPECT_EQ(LoadError(MakeArchive({{"styles.xml", StylesXml("")}})), "The OpenDocument file has no content.xml");
  // content.xml lacks its closing tags.
  EXPECT_NE(LoadError(MakeArchive({{"content.xml", "<office:document-content><office:body>"}})).find("Malformed XML in content.xml"),
            std::string::npos);
  // A valid content.xml paired with a styles.xml whose tags cross.
  EXPECT_NE(LoadError(MakeArchive({{"content.xml", ContentXml("<text:p>x</text:p>")}, {"styles.xml", "<a><b></a>"}}))
                .find("Malformed XML in styles.xml"),
            std::string::npos);
  // An empty content.xml is malformed XML too.
  EXPECT_NE(LoadError(MakeArchive({{"content.xml", ""}})).find("Malformed XML"), std::string::npos);
  // A stored entry with a damaged byte fails its CRC.
  std::vector<uint8_t> damaged = MakeArchive({{"content.xml", ContentXml("<text:p>damaged</text:p>"), ZIP_CM_STORE}});
  const std::string bytes(damaged.begin(), damaged.end());
  // Changing the first "damaged" to "Damaged" keeps the archive's layout but breaks the entry's
  // checksum.
  damaged[bytes.find("damaged")] = 'D';
  EXPECT_FALSE(LoadError(damaged).empty());
  // A directory is no document file.
  TODStreamer s(&Doc);
  Doc.SetStreamer(&s);
  // Loading a directory path must throw an Exception and leave the tree unchanged. LoadError is
  // not used here because no file is written.
  EXPECT_THROW(Doc.LoadFromFile(Dir.Path), Exception);
  Doc.SetStreamer(nullptr);
  EXPECT_EQ(DumpTree(Doc), Before);
}

TEST_F(OdtBadFiles, OtherDocumentsAndPartsWithoutABodyAreRefused) {
  // Builds a one-entry archive whose document-content root, under prefix o, holds Body.
  const auto content = [](const std::string& Body) {
    return MakeArchive({{"content.xml", "<?xml version=\"1.0\"?><o:document-content"
                                        " xmlns:o=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\">" +
                                            Body + "</o:document-content>"}});
  };
  EXPECT_EQ(LoadError(content("<o:body><o:spreadsheet/></o:body>")),
            "The OpenDocument file is a spreadsheet, not a text document");
  EXPECT_EQ(LoadError(content("<o:body><o:presentation/></o:body>")),
            "The OpenDocument file is a presentation, not a text document");
  // The body holds no document kind at all.
  EXPECT_EQ(LoadError(content("<o:body/>")), "The OpenDocument file is not a text document");
  // The root has automatic styles but no body.
  EXPECT_EQ(LoadError(content("<o:automatic-styles/>")), "The OpenDocument file has no document body");
  // The root element is not document-content.
  EXPECT_EQ(LoadError(MakeArchive({{"content.xml", "<x/>"}})), "The OpenDocument file has no document body");
}

TEST_F(OdtBadFiles, AnEntryLargerThanTheCapIsRefusedBeforeInflating) {
  // Two megabytes of blanks deflate to a few kilobytes.
  const std::vector<uint8_t> bomb =
      MakeArchive({{"content.xml", ContentXml("<text:p>x</text:p>" + std::string(2 << 20, ' '))}});
  // The archive stays under 100,000 bytes, so only the inflated size can pass the cap.
  ASSERT_LT(bomb.size(), 100000u);
  // With a cap of 1 << 20 (1 MiB), the error must begin with the entry's name and "too large".
  EXPECT_EQ(LoadError(bomb, 1 << 20).rfind("The entry content.xml is too large", 0), 0u);
}

// Unlike the fixture's Import, loading a file leaves both the undo and redo stacks empty.
TEST_F(OdtBadFiles, AGoodLoadReplacesTheDocumentAndLeavesNoUndoRecord) {
  // SetUp's typing must have left records, or the emptied stacks would prove nothing.
  ASSERT_GT(UndoCount, 0);
  const std::string name = Dir.File("good.odt");
  const std::vector<uint8_t> bytes = Valid();
  WriteFile(name, bytes.data(), bytes.size());
  LoadOdt(Doc, name);
  EXPECT_EQ(GetPlainText(Doc), u"new");
  EXPECT_EQ(Doc.UndoStack->Count(), 0);
  EXPECT_EQ(Doc.RedoStack->Count(), 0);
}

}  // namespace
}  // namespace zirk::test

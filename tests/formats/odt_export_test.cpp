// The OpenDocument export: the archive, its constant parts, the content with its style
// pool and spans, and saving.
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <map>

#include "formats/odt/zirkodparts.h"
#include "formats/zirkstreamers.h"
#include "model/base/zirkdiag.h"
#include "model/store/zirkstreamerregistry.h"
#include "odttest.h"
#include "errorof.h"
#include "model/base/zirkascii.h"

namespace zirk::test {
namespace {

using OdtExport = OdtFixture;

// The content part of Doc, parsed.
struct TContent {
  // Runs only the content export, not the whole archive. It parses the result keeping
  // whitespace-only text, so blanks between elements stay visible to the checks.
  explicit TContent(TZirkDocument& Doc) {
    TODStreamer s(&Doc);
    Xml = s.ExportContent();
    EXPECT_TRUE(Dom.load_string(Xml.c_str(), pugi::parse_default | pugi::parse_ws_pcdata));
  }
  pugi::xml_node Text() const { return Dom.document_element().child("office:body").child("office:text"); }
  pugi::xml_node Auto() const { return Dom.document_element().child("office:automatic-styles"); }
  // The inner XML of paragraph I, without namespace noise.
  std::string Paragraph(int I) const {
    pugi::xml_node p = Text().first_child();
    for (int k = 0; k < I; ++k) p = p.next_sibling();
    std::ostringstream out;
    // format_raw prints without indentation or newlines, so the result can be compared with one
    // literal string.
    for (pugi::xml_node c : p.children()) c.print(out, "", pugi::format_raw);
    return out.str();
  }
  // Gives the value of the first attribute the XPath selects, or an empty string when it selects
  // none.
  std::string Attr(const char* XPath) const { return Dom.select_node(XPath).attribute().value(); }
  std::string Xml;
  pugi::xml_document Dom;
};

// The text style of F in Doc's content: fonts are numbered in the order the document's runs
// first use them.
std::string T(const TNode& Doc, const TZirkFont* F) {
  // Walks every node in document order, skips runs whose font was already seen, and counts the
  // distinct fonts until it meets F. So the third new font gives "T3", and a font that no run uses
  // gives "?".
  std::vector<const TZirkFont*> seen;
  for (const TNode* n = Doc.FirstChild(); n; n = n->NextNode()) {
    const auto* run = NodeAs<TTextItem>(n);
    if (!run || std::find(seen.begin(), seen.end(), run->GetFont()) != seen.end()) continue;
    if (run->GetFont() == F) return "T" + std::to_string(seen.size() + 1);
    seen.push_back(run->GetFont());
  }
  return "?";
}

// The faces the content declares, in order.
std::vector<std::string> Faces(const TContent& C) {
  std::vector<std::string> faces;
  // Faces are collected in the order the content declares them, so tests can check the sort.
  for (pugi::xml_node f : C.Dom.document_element().child("office:font-face-decls").children())
    faces.push_back(f.attribute("style:name").value());
  return faces;
}

TEST_F(OdtExport, ClassOperationsAndRegistration) {
  // The extension is matched at the end of the name, without regard to case. A dot in a folder
  // name, a further extension after it, or the bare word alone are not ODT.
  EXPECT_TRUE(TODStreamer::CanHandle("Letter.ODT"));
  EXPECT_TRUE(TODStreamer::CanHandle("dir.x/a.odt"));
  EXPECT_FALSE(TODStreamer::CanHandle("a.odt.bak"));
  EXPECT_FALSE(TODStreamer::CanHandle("odt"));
  EXPECT_EQ(TODStreamer::GetFilter(), "ODT|*.odt");
  EXPECT_TRUE(ODStreamerClass.CanLoad());
  EXPECT_TRUE(ODStreamerClass.CanSave());
  TODStreamer s(&Doc);
  // This streamer does not work on a plain stream, and its style pool and both styles exist as
  // soon as it is built.
  EXPECT_FALSE(s.StreamCapable);
  EXPECT_TRUE(s.StylePool && s.DefaultStyle && s.CurrentStyle);

  // Registering a second time must not add the ODT class again; the list keeps HTML first and ODT
  // second.
  RegisterStreamers();
  RegisterStreamers();
  const auto classes = RegisteredStreamers();
  ASSERT_GE(classes.size(), 2u);
  EXPECT_EQ(std::string(classes[0]->Name), "THTMLStreamer");
  EXPECT_EQ(classes[1], &ODStreamerClass);
  EXPECT_EQ(std::count(classes.begin(), classes.end(), &ODStreamerClass), 1);
  EXPECT_EQ(FindStreamerClass("x.Odt"), &ODStreamerClass);
  EXPECT_NE(GetSaveFilter().find("|ODT|*.odt"), std::string::npos);
}

TEST_F(OdtExport, ArchiveEntriesInOrderMimetypeFirstAndStored) {
  Doc.AddParagraph()->AddText(u"x");
  TODStreamer s(&Doc);
  const std::vector<uint8_t> bytes = s.ExportArchive();
  const std::vector<TEntry> entries = ReadArchive(bytes);
  const std::vector<std::string> names{"mimetype", "styles.xml", "meta.xml", "META-INF/manifest.xml",
                                       "settings.xml", "content.xml", "Thumbnails/thumbnail.png"};
  ASSERT_EQ(entries.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(entries[i].Name, names[i]);
    EXPECT_EQ(entries[i].Method, i == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE) << names[i];
  }
  // What file(1) and the packaging rules look at: the name and type at fixed offsets.
  const std::string head(bytes.begin(), bytes.begin() + 77);
  EXPECT_EQ(head.substr(30, 8), "mimetype");
  EXPECT_EQ(head.substr(38), "application/vnd.oasis.opendocument.text");
  EXPECT_EQ(entries[0].Data.size(), 39u);
  EXPECT_EQ(entries[1].Data, ODStylesXml);
  EXPECT_EQ(entries[2].Data, ODMetaXml);
  EXPECT_EQ(entries[3].Data, ODManifestXml);
  EXPECT_EQ(entries[4].Data, ODSettingsXml);
  // Entries 1 to 5 are the XML parts. Calling rfind at position 0 tests that each one begins with
  // the XML declaration.
  for (size_t i = 1; i < 6; ++i) EXPECT_EQ(entries[i].Data.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
  // A PNG of 90 x 128 pixels.
  const std::string& png = entries[6].Data;
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  // A PNG stores its width and height as big-endian 32-bit numbers at offsets 16 and 20, inside
  // its first chunk.
  const auto be32 = [&](size_t at) {
    return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
           (uint32_t(uint8_t(png[at + 2])) << 8) | uint8_t(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 90u);
  EXPECT_EQ(be32(20), 128u);
}

// One expectation on a constant part: the XPath selects either an attribute or an element whose
// text is compared.
struct TPartValue {
  std::string_view Part;
  const char* XPath;
  const char* Value;
};

TEST(OdtParts, ConstantPartsCarryTheirValues) {
  const TPartValue cases[] = {
      {ODStylesXml, "//style:default-style[@style:family='paragraph']/style:paragraph-properties/@style:tab-stop-distance", "42.5197587pt"},
      {ODStylesXml, "//style:style[@style:name='Standard']/style:paragraph-properties/@fo:text-align", "start"},
      {ODStylesXml, "//style:style[@style:name='Standard']/style:paragraph-properties/@fo:line-height", "100%"},
      {ODStylesXml, "//style:style[@style:name='Standard']/style:text-properties/@fo:font-size", "12pt"},
      {ODStylesXml, "//office:font-face-decls/style:font-face[@style:name='helvetica']/@style:font-family-generic",
       "swiss"},
      {ODStylesXml, "//style:style[@style:name='Standard']/style:text-properties/@fo:language", "de"},
      {ODStylesXml, "//style:style[@style:name='Standard']/style:text-properties/@style:text-underline-style", "none"},
      {ODStylesXml, "//style:style[@style:name='U1']/@style:display-name", "Dokumenttitel"},
      {ODStylesXml, "//style:style[@style:name='U1']/style:paragraph-properties/@fo:text-align", "center"},
      {ODStylesXml, "//style:style[@style:name='U1']/style:text-properties/@fo:font-size", "24pt"},
      {ODStylesXml, "//style:style[@style:name='U2']/@style:display-name", "\xC3\x9C" "berschrift 1"},
      {ODStylesXml, "//style:style[@style:name='U2']/@style:list-style-name", "L1"},
      {ODStylesXml, "//style:style[@style:name='U3']/style:text-properties/@fo:font-size", "16pt"},
      {ODStylesXml, "//style:style[@style:name='U4']/@style:default-outline-level", "3"},
      {ODStylesXml, "//style:style[@style:name='U7']/@style:display-name", "Aufz\xC3\xA4hlungspunkte"},
      {ODStylesXml, "//style:style[@style:name='U7']/@style:list-style-name", "L6"},
      {ODStylesXml, "//text:list-style[@style:name='L5']/text:list-level-style-number/@style:num-format", "a"},
      {ODStylesXml, "//text:list-style[@style:name='L5']/text:list-level-style-number/@style:num-suffix", ")"},
      {ODStylesXml, "//text:list-style[@style:name='L3']/text:list-level-style-number/@text:level", "3"},
      {ODStylesXml, "//text:list-style[@style:name='L6']/text:list-level-style-bullet/@text:bullet-char", "\xE2\x97\x8F"},
      {ODStylesXml, "//text:list-style[@style:name='L4']/@style:display-name", "Nummerierungsstil f\xC3\xBCr Nummerierte Liste"},
      {ODStylesXml, "//style:page-layout[@style:name='pm1']/style:page-layout-properties/@fo:page-width", "595.277pt"},
      {ODStylesXml, "//style:page-layout[@style:name='pm1']/style:page-layout-properties/@fo:page-height", "841.891pt"},
      {ODStylesXml, "//style:page-layout[@style:name='pm1']/style:page-layout-properties/@fo:margin-top", "42pt"},
      {ODStylesXml, "//style:page-layout[@style:name='pm1']/style:page-layout-properties/@fo:margin-left", "57pt"},
      {ODStylesXml, "//style:master-page[@style:name='Standard']/@style:page-layout-name", "pm1"},
      {ODMetaXml, "//meta:generator", "ZIRK 0.8"},
      {ODMetaXml, "//meta:editing-cycles", "1"},
      {ODMetaXml, "//meta:creation-date", "2008-05-20T15:45:20"},
      {ODMetaXml, "//dc:date", "2008-05-21T15:45:59"},
      {ODManifestXml, "//manifest:file-entry[1]/@manifest:full-path", "/"},
      {ODManifestXml, "//manifest:file-entry[1]/@manifest:media-type", "application/vnd.oasis.opendocument.text"},
      {ODManifestXml, "//manifest:file-entry[5]/@manifest:full-path", "meta.xml"},
      {ODManifestXml, "//manifest:file-entry[7]/@manifest:full-path", "Thumbnails/thumbnail.png"},
      {ODSettingsXml, "//config:config-item[@config:name='unit']", "mm"},
      {ODSettingsXml, "//config:config-item[@config:name='displayfieldcode']", "false"},
      {ODSettingsXml, "//config:config-item[@config:name='modificationDate']", "2008-05-20T15:45:59"},
  };
  for (const TPartValue& c : cases) {
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_buffer(c.Part.data(), c.Part.size()));
    const pugi::xpath_node n = doc.select_node(c.XPath);
    // An XPath that ends in an attribute gives that attribute's value; otherwise the element's
    // text is taken.
    const std::string value = n.attribute() ? n.attribute().value() : n.node().text().get();
    EXPECT_EQ(value, c.Value) << c.XPath;
  }
  pugi::xml_document manifest;
  manifest.load_buffer(ODManifestXml.data(), ODManifestXml.size());
  EXPECT_EQ(manifest.select_nodes("//manifest:file-entry").size(), 7u);
  pugi::xml_document styles;
  styles.load_buffer(ODStylesXml.data(), ODStylesXml.size());
  // Fixed counts show when list styles, paragraph styles or manifest entries are added or lost,
  // even where no case above names them.
  EXPECT_EQ(styles.select_nodes("//office:styles/text:list-style").size(), 6u);
  EXPECT_EQ(styles.select_nodes("//office:styles/style:style").size(), 8u);
  // Every namespace prefix but the manifest's, on the roots that declare them all.
  for (std::string_view part : {ODStylesXml, ODSettingsXml, ODContentSkeleton}) {
    pugi::xml_document d;
    d.load_buffer(part.data(), part.size());
    // Counts the root's attributes whose names start with "xmlns:"; each of the three parts must
    // declare 19 prefixes.
    int prefixes = 0;
    for (pugi::xml_attribute a : d.document_element().attributes()) prefixes += std::string_view(a.name()).starts_with("xmlns:");
    EXPECT_EQ(prefixes, 19);
  }
}

// A document without runs declares no text style and no face, whatever fonts the process
// has interned for other documents.
TEST_F(OdtExport, EmptyDocumentHasNoStylesAndNoFaces) {
  // These two fonts are interned but Doc never uses them, so they must appear neither as faces nor
  // as styles.
  MakeFont("Zeta", 12);
  MakeFont("alpha", 12);
  TContent c(Doc);
  EXPECT_FALSE(c.Text().first_child());
  EXPECT_EQ(c.Auto().select_nodes("style:style[@style:family='text']").size(), 0u);
  EXPECT_EQ(c.Auto().select_nodes("style:style[@style:family='paragraph']").size(), 0u);
  EXPECT_TRUE(Faces(c).empty());
}

TEST_F(OdtExport, FacesAreTheDocumentsSortedWithoutRegardToCase) {
  TParagraph* p = Doc.AddParagraph();
  // Fonts are added unsorted and in mixed case, and one more is interned but never used. Faces
  // come out sorted without regard to case, only for the four fonts used, and each used font gets
  // its own text style.
  for (const char* name : {"Zeta", "helvetica", "alpha", "Beta"}) p->AddText(u"x", MakeFont(name, 12));
  MakeFont("Unused", 12);
  TContent c(Doc);
  EXPECT_EQ(Faces(c), (std::vector<std::string>{"alpha", "Beta", "helvetica", "Zeta"}));
  EXPECT_EQ(c.Auto().select_nodes("style:style[@style:family='text']").size(), 4u);
}

TEST_F(OdtExport, TextStylesSayHowEachFontDiffersFromTheDefault) {
  TZirkFont* plain = MakeFont("helvetica", 12);
  TZirkFont* rich = MakeFont("Courier", 15, 0x0000FF, fsBold | fsItalic, 2);
  // COURIER differs from Courier in case as well as in size and style. So it gets a text style of
  // its own but shares the single Courier face.
  TZirkFont* caseTwin = MakeFont("COURIER", 12);
  TParagraph* p = Doc.AddParagraph();
  for (TZirkFont* f : {plain, rich, caseTwin}) p->AddText(u"x", f);
  TContent c(Doc);
  const auto props = [&](TZirkFont* F) {
    return c.Auto().find_child_by_attribute("style:style", "style:name", T(Doc, F).c_str()).child("style:text-properties");
  };
  // A font equal to the defaults gives a text-properties element with no attributes.
  EXPECT_FALSE(props(plain).first_attribute());
  std::string attrs;
  // The attribute order is fixed: weight and style, each for the western, Asian and complex
  // scripts, then underline, then the font name for the three scripts, then colour, then size for
  // the three scripts. 0x0000FF comes out as #ff0000, so the low byte of a TColor holds red.
  for (pugi::xml_attribute a : props(rich).attributes()) attrs += std::string(a.name()) + "=" + a.value() + " ";
  EXPECT_EQ(attrs,
            "fo:font-weight=bold style:font-weight-asian=bold style:font-weight-complex=bold "
            "fo:font-style=italic style:font-style-asian=italic style:font-style-complex=italic "
            "style:text-underline-style=solid style:font-name=Courier style:font-name-asian=Courier "
            "style:font-name-complex=Courier fo:color=#ff0000 fo:font-size=15pt style:font-size-asian=15pt "
            "style:font-size-complex=15pt ");
  // One face for both spellings, which the twin's style names for every script.
  for (const char* name : {"style:font-name", "style:font-name-asian", "style:font-name-complex"})
    EXPECT_STREQ(props(caseTwin).attribute(name).value(), "Courier") << name;
  int courierFaces = 0;
  for (pugi::xml_node f : c.Dom.document_element().child("office:font-face-decls").children())
    courierFaces += SameTextAscii(f.attribute("style:name").value(), "courier");
  EXPECT_EQ(courierFaces, 1);
  EXPECT_EQ(*FontManager->WorkFont->Name.c_str(), 'h');  // left at the defaults
}

// A face says its generic family and pitch where the kind of family is known, so that a
// reader without the family draws it in a face of the same kind.
TEST_F(OdtExport, FontFacesSayTheirGenericFamily) {
  TParagraph* p = Doc.AddParagraph();
  p->AddText(u"x", MakeFont("helvetica", 12));
  for (const char* name : {"Courier", "times", "DejaVu Sans Mono", "Nimbus Sans", "Zapfino"})
    p->AddText(u"x", MakeFont(name, 12));
  TContent c(Doc);
  // Fonts are interned whatever the case of their names, so an earlier test may have left
  // "courier" where this one asks for "Courier": names are compared without case.
  const auto lower = [](std::string Text) {
    for (char& ch : Text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return Text;
  };
  // Names and attributes are lowered on both sides, so the expected attributes match whichever
  // spelling the process interned first.
  std::map<std::string, std::string> faces;
  for (pugi::xml_node f : c.Dom.document_element().child("office:font-face-decls").children()) {
    std::string attrs;
    for (pugi::xml_attribute a : f.attributes()) attrs += std::string(a.name()) + "=" + a.value() + " ";
    faces[lower(f.attribute("style:name").value())] = lower(attrs);
  }
  // Monospaced families get modern with fixed pitch. The sans families get swiss and the serif
  // family gets roman, both with variable pitch. A family of unknown kind carries only its name.
  const std::map<std::string, std::string> expected = {
      {"helvetica",
       "style:name=helvetica svg:font-family=helvetica style:font-family-generic=swiss style:font-pitch=variable "},
      {"Courier", "style:name=Courier svg:font-family=Courier style:font-family-generic=modern style:font-pitch=fixed "},
      {"times", "style:name=times svg:font-family=times style:font-family-generic=roman style:font-pitch=variable "},
      {"DejaVu Sans Mono",
       "style:name=DejaVu Sans Mono svg:font-family=DejaVu Sans Mono style:font-family-generic=modern "
       "style:font-pitch=fixed "},
      {"Nimbus Sans",
       "style:name=Nimbus Sans svg:font-family=Nimbus Sans style:font-family-generic=swiss style:font-pitch=variable "},
      {"Zapfino", "style:name=Zapfino svg:font-family=Zapfino "},
  };
  for (const auto& [name, attrs] : expected) EXPECT_EQ(faces[lower(name)], lower(attrs)) << name;
}

TEST_F(OdtExport, ParagraphStylePoolSharesEqualParagraphs) {
  const std::vector<int32_t> tabsA{100, 200};
  TParagraph* p1 = Doc.AddParagraph();
  TParagraph* p2 = Doc.AddParagraph();
  p2->TabStops = std::vector<int32_t>{};  // an empty list is no list
  TParagraph* p3 = Doc.AddParagraph();
  p3->TabStops = tabsA;
  TParagraph* p4 = Doc.AddParagraph();
  p4->TabStops = std::vector<int32_t>{100, 201};
  TParagraph* p5 = Doc.AddParagraph();
  p5->TabStops = tabsA;
  for (TParagraph* p : {p1, p2, p3, p4, p5}) p->AddText(u"x");
  TContent c(Doc);
  std::vector<std::string> names;
  for (pugi::xml_node p : c.Text().children()) names.push_back(p.attribute("text:style-name").value());
  // A paragraph without tab stops and one with an empty list share P1. Equal lists share P2 even
  // when other paragraphs lie between them, while a list with one stop one unit off gets P3.
  EXPECT_EQ(names, (std::vector<std::string>{"P1", "P1", "P2", "P3", "P2"}));
  EXPECT_EQ(c.Auto().select_nodes("style:style[@style:family='paragraph']").size(), 3u);
  // Text styles come before paragraph styles.
  EXPECT_STREQ(c.Auto().last_child().attribute("style:name").value(), "P3");
  EXPECT_STREQ(c.Auto().first_child().attribute("style:name").value(), "T1");
}

// Pixels become points at three quarters, so 10 px gives 7.5pt and 45 px gives 33.75pt. Margins
// and indents of zero or below are left out, and left alignment writes no text-align. Tab stops at
// 86, 176 and 60 px, less the 76 px margin, are 10, 100 and -16 px, which is 7.5, 75 and -12 pt.
TEST_F(OdtExport, ParagraphStylePropertiesInPointsWithEndForRight) {
  struct TCase {
    int16_t Left, Right, Top, Bottom, Indent;
    int32_t Align;
    std::vector<int32_t> Tabs;
    const char* Expected;
  };
  // At 96 pixels per inch; tab stops relative to the page layout's 57pt (76 px) margin.
  const TCase cases[] = {
      {0, 0, 0, 0, 0, paLeft, {}, "style:writing-mode=lr-tb "},
      {10, 45, 1, 3, 20, paRight, {},
       "style:writing-mode=lr-tb fo:margin-left=7.5pt fo:margin-right=33.75pt fo:margin-top=0.75pt "
       "fo:margin-bottom=2.25pt fo:text-indent=15pt fo:text-align=end "},
      {-5, 0, -1, 0, -20, paCenter, {}, "style:writing-mode=lr-tb fo:text-align=center "},
      {0, 0, 0, 0, 0, paLeft, {86, 176, 60}, "style:writing-mode=lr-tb |7.5pt|75pt|-12pt"},
  };
  for (const TCase& k : cases) {
    TZirkDocument doc;
    TParagraph* p = doc.AddParagraph();
    p->MarginLeft = k.Left;
    p->MarginRight = k.Right;
    p->MarginTop = k.Top;
    p->MarginBottom = k.Bottom;
    p->FirstIndent = k.Indent;
    p->Alignment = k.Align;
    // An empty list is left unset, so the first three cases test a paragraph with no tab stops at
    // all.
    if (!k.Tabs.empty()) p->TabStops = k.Tabs;
    TContent c(doc);
    pugi::xml_node props = c.Auto()
                               .find_child_by_attribute("style:style", "style:name", "P1")
                               .child("style:paragraph-properties");
    std::string got;
    for (pugi::xml_attribute a : props.attributes()) got += std::string(a.name()) + "=" + a.value() + " ";
    for (pugi::xml_node t : props.child("style:tab-stops").children("style:tab-stop"))
      got += std::string("|") + t.attribute("style:position").value();
    EXPECT_EQ(got, k.Expected);
    // Every paragraph style in the pool inherits from the Standard style that styles.xml defines.
    EXPECT_EQ(c.Attr("//style:style[@style:name='P1']/@style:parent-style-name"), "Standard");
  }
}

TEST_F(OdtExport, LengthsIgnoreTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // The current numeric locale is saved by name before anything changes it. It is restored on
  // every way out of the test, the skip included.
  const std::string saved = old ? old : "C";
  // A locale with a decimal comma: an installed one, or one built from the locale sources.
  TScratchDir dir;
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    // Only the numbers of de_DE; the other categories of POSIX build fast.
    std::string source;
    // Each category becomes a copy block in localedef's source syntax. The result is built into
    // the scratch folder, and its output is discarded.
    for (const char* category : {"LC_CTYPE", "LC_COLLATE", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES"})
      source += std::string(category) + "\ncopy \"" + (std::string(category) == "LC_NUMERIC" ? "de_DE" : "POSIX") +
                "\"\nEND " + category + "\n";
    WriteFile(dir.File("comma"), source.data(), source.size());
    const std::string build = "localedef -c -i " + dir.File("comma") + " -f UTF-8 " + dir.File("comma.UTF-8") + " >/dev/null 2>&1";
    if (std::system(build.c_str()) >= 0) {
      // LOCPATH points setlocale at the scratch folder for this one call only.
      setenv("LOCPATH", dir.Path.c_str(), 1);
      std::setlocale(LC_NUMERIC, "comma.UTF-8");
      unsetenv("LOCPATH");
    }
  }
  // Whichever way was tried, the test goes on only when the decimal point really is a comma.
  if (std::string(std::localeconv()->decimal_point) != ",") {
    std::setlocale(LC_NUMERIC, saved.c_str());
    GTEST_SKIP() << "no locale with a decimal comma can be made here";
  }
  // With the comma locale active, 10 px must still print as 7.5 with a dot, both from PointText
  // and inside the exported content. The locale is restored before the last check, so a failing
  // check does not leave it set.
  EXPECT_EQ(TODStreamer::PointText(TODStreamer::PixelsToPoints(10)), "7.5");
  TParagraph* p = Doc.AddParagraph();
  p->MarginLeft = 45;
  TContent c(Doc);
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_NE(c.Xml.find("fo:margin-left=\"33.75pt\""), std::string::npos);
}

// At most fifteen significant digits, with trailing zeros and a bare decimal point dropped. So a
// third prints as fifteen threes, and 96 px make exactly 72 pt.
TEST(OdtLengths, PointTextIsShortestWithFifteenDigits) {
  EXPECT_EQ(TODStreamer::PointText(7.5), "7.5");
  EXPECT_EQ(TODStreamer::PointText(33.75), "33.75");
  EXPECT_EQ(TODStreamer::PointText(12), "12");
  EXPECT_EQ(TODStreamer::PointText(1.0 / 3), "0.333333333333333");
  EXPECT_EQ(TODStreamer::PointText(-12), "-12");
  EXPECT_DOUBLE_EQ(TODStreamer::PixelsToPoints(96), 72.0);
}

// Runs in a font that looks like the paragraphs' go without a span, but for one after a
// tab or line break; the first font a document uses is "T1".
TEST_F(OdtExport, SpansFollowTheFontAndTheWhiteSpaceBeforeThem) {
  TZirkFont* plain = MakeFont("helvetica", 12);
  TZirkFont* bold = MakeFont("helvetica", 12, clBlack, fsBold);
  TZirkFont* blue = MakeFont("helvetica", 12, 0xFF0000);
  struct TCase {
    std::function<void(TParagraph&)> Build;
    std::string Expected;
  };
  const std::string t1 = "<text:span text:style-name=\"T1\">", t2 = "<text:span text:style-name=\"T2\">";
  // Worked examples: two runs in the paragraph's font join as plain text. A run after a tab gets a
  // T1 span even in the plain font. An empty run between two plain runs vanishes, but an empty run
  // after a line break still gives an empty span. When fonts alternate, each keeps its number:
  // bold is T1 and blue is T2.
  const TCase cases[] = {
      {[&](TParagraph& p) { p.AddText(u"one", plain); p.AddText(u"two", plain); }, "onetwo"},
      {[&](TParagraph& p) { p.AddText(u"a", plain); p.AddTab(); p.AddText(u"b", plain); },
       "a<text:tab/>" + t1 + "b</text:span>"},
      {[&](TParagraph& p) { p.AddText(u"a", bold); p.AddText(u"b", plain); }, t1 + "a</text:span>b"},
      {[&](TParagraph& p) { p.AddText(u"a", plain); p.AddText(u"", bold); p.AddText(u"b", plain); }, "ab"},
      {[&](TParagraph& p) { p.AddText(u"a", plain); p.AddLineBreak(); p.AddText(u"", plain); },
       "a<text:line-break/><text:span text:style-name=\"T1\"/>"},
      {[&](TParagraph& p) { p.AddTab(); p.AddText(u"b", bold); p.AddText(u"c", plain); },
       "<text:tab/>" + t1 + "b</text:span>c"},
      {[&](TParagraph& p) { p.AddText(u"a", bold); p.AddText(u"b", blue); p.AddText(u"c", bold); },
       t1 + "a</text:span>" + t2 + "b</text:span>" + t1 + "c</text:span>"},
  };
  for (const TCase& k : cases) {
    TZirkDocument doc;
    // Each case gets a new document, so its first font is T1 again.
    k.Build(*doc.AddParagraph());
    TContent c(doc);
    EXPECT_EQ(c.Paragraph(0), k.Expected);
  }
}

TEST_F(OdtExport, TablesComeOutAsTopLevelParagraphsInOrder) {
  Doc.AddParagraph()->AddText(u"before");
  // The table sits between two paragraphs, and the paragraphs in its cells must come out flat
  // among the top-level ones.
  auto* row = Doc.AppendChild(std::make_unique<TTable>())->AppendChild(std::make_unique<TTableRow>());
  row->AppendChild(std::make_unique<TTableCell>())->AddParagraph()->AddText(u"cell 1");
  row->AppendChild(std::make_unique<TTableCell>())->AddParagraph()->AddText(u"cell 2");
  Doc.AddParagraph()->AddText(u"after");
  TContent c(Doc);
  std::vector<std::string> texts;
  for (pugi::xml_node p : c.Text().children()) {
    std::string text;
    // Gathers every text node under the paragraph, spans included, so each paragraph's text is
    // compared whole.
    for (pugi::xpath_node t : p.select_nodes(".//text()")) text += t.node().value();
    texts.push_back(text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"before", "cell 1", "cell 2", "after"}));
}

TEST_F(OdtExport, BlanksThatReadersWouldCollapseBecomeTextS) {
  {
    TZirkFont* first = MakeFont("helvetica", 12);
    // A single blank inside a run stays as it is. Two or more blanks in a row become one text:s
    // with a count, and a lone blank at either end becomes a text:s without a count.
    const std::pair<std::u16string, std::string> cases[] = {
        {u"a b", "a b"},
        {u"a  b", "a<text:s text:c=\"2\"/>b"},
        {u" lead", "<text:s/>lead"},
        {u"trail ", "trail<text:s/>"},
        {u"   ", "<text:s text:c=\"3\"/>"},
        {u"x y  z ", "x y<text:s text:c=\"2\"/>z<text:s/>"},
    };
    for (const auto& [text, expected] : cases) {
      TZirkDocument doc;
      doc.AddParagraph()->AddText(text, first);
      EXPECT_EQ(TContent(doc).Paragraph(0), expected);
    }
  }
}

TEST_F(OdtExport, CharactersXmlForbidsNeverReachTheOutput) {
  {
    TZirkDocument doc;
    TZirkFont* first = MakeFont("helvetica", 12);
    // In a run they keep the words apart: a blank, or a line break for a page or line tabulation.
    doc.AddParagraph()->AddText(u"A\x01" u"B\x1F" u"C\xFFFE" u"D\xFFFF" u"E\xD800" u"F\t" u"G", first);
    doc.AddParagraph()->AddText(u"Page one\fPage two\vend \f", first);
    doc.AddParagraph()->AddText(u"x", MakeFont("bad\x02name", 12));
    TContent c(doc);
    // Each forbidden code gives a blank, while a lone surrogate gives the three bytes shown
    // instead of a blank. The tab stays a plain tab in the text, no character reference is written
    // anywhere, and the control byte is dropped from the font name.
    EXPECT_EQ(c.Text().first_child().text().get(), std::string("A B C D E\xEF\xBF\xBD" "F\tG"));
    // Form feed and vertical tab become line breaks. The blank before the last form feed is a
    // trailing blank, so it becomes a text:s.
    EXPECT_EQ(c.Paragraph(1), "Page one<text:line-break/>Page two<text:line-break/>end<text:s/><text:line-break/>");
    EXPECT_EQ(c.Xml.find("&#"), std::string::npos);
    EXPECT_NE(c.Xml.find("style:font-name=\"badname\""), std::string::npos);
  }
}

// A document that begins with a heading numbers the heading's font first: its runs keep
// their text style, and read back with it.
TEST_F(OdtExport, RunsInAStyledFirstFontKeepTheirStyle) {
  TZirkFont* body = MakeFont("helvetica", 12);
  TZirkFont* heading = MakeFont("helvetica", 14, clBlack, fsBold);
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"First", heading);
  doc.AddParagraph()->AddText(u"Body.", body);
  doc.AddParagraph()->AddText(u"Second", heading);
  const TContent c(doc);
  // The heading's font is the first one in the document, so it is T1 and wraps both heading runs,
  // while the body font goes bare. The round trip through a whole archive must give back the same
  // runs.
  EXPECT_EQ(c.Paragraph(0), "<text:span text:style-name=\"T1\">First</text:span>");
  EXPECT_EQ(c.Paragraph(1), "Body.");
  EXPECT_EQ(c.Paragraph(2), "<text:span text:style-name=\"T1\">Second</text:span>");
  TZirkDocument back;
  TODStreamer(&back).ImportArchive(TODStreamer(&doc).ExportArchive());
  EXPECT_EQ(Runs(back), Runs(doc));
}

// What a process exported or read before leaves no trace in an export: the same page gives
// the same parts before and after a long run of other documents in other fonts, and a
// font named like one of theirs but for its case has its face declared.
TEST_F(OdtExport, TheSameDocumentGivesTheSamePartsWhateverCameBefore) {
  const auto page = [](TZirkDocument& D) {
    TParagraph* p = D.AddParagraph();
    p->AddText(u"Plain, ", MakeFont("helvetica", 12));
    p->AddText(u"bold", MakeFont("helvetica", 12, clBlack, fsBold));
    p->AddText(u" and typed.", MakeFont("Courier", 11));
  };
  TZirkDocument first;
  page(first);
  const AnsiString before = TODStreamer(&first).ExportContent();
  const size_t archiveBefore = TODStreamer(&first).ExportArchive().size();

  // Three hundred other exports intern many other fonts in the process, with a lower-case courier
  // on every odd turn and other names, sizes, colours and italics on the rest.
  for (int i = 0; i < 300; ++i) {
    TZirkDocument other;
    const std::string name = i % 2 ? "courier" : "Face" + std::to_string(i % 37);
    other.AddParagraph()->AddText(u"other", MakeFont(name.c_str(), 8 + i % 40, static_cast<TColor>(i * 7919 % 0xFFFFFF),
                                                     i % 3 ? fsItalic : 0));
    TODStreamer(&other).ExportContent();
  }
  TZirkDocument again;
  page(again);
  for (TZirkDocument* d : {&first, &again}) {
    // The first document and a twin built afresh must both give content equal to the first export,
    // and an archive of the same size.
    EXPECT_EQ(TODStreamer(d).ExportContent(), before);
    EXPECT_EQ(TODStreamer(d).ExportArchive().size(), archiveBefore);
  }

  // Every face a text style names is declared.
  TZirkDocument twin;
  // Only the upper-case spelling is used here, so that spelling must be the face declared, even
  // though a lower-case courier was interned above.
  twin.AddParagraph()->AddText(u"x", MakeFont("COURIER", 10));
  TContent c(twin);
  const std::vector<std::string> faces = Faces(c);
  for (pugi::xpath_node n : c.Auto().select_nodes("style:style/style:text-properties/@style:font-name"))
    EXPECT_NE(std::find(faces.begin(), faces.end(), n.attribute().value()), faces.end()) << n.attribute().value();
  EXPECT_EQ(faces, std::vector<std::string>{"COURIER"});
}

TEST_F(OdtExport, WritesEveryRunAsADiagnosticLine) {
  TParagraph* p = Doc.AddParagraph();
  p->AddText(u"first run");
  p->AddTab();
  p->AddText(u"");
  Doc.AddParagraph()->AddText(u"\xFC" u"ber");
  TODStreamer s(&Doc);
  s.ExportContent();
  // Each run's text is written as one diagnostic line in UTF-8. The tab writes no line, while the
  // empty run writes an empty one.
  EXPECT_EQ(Diagnostics.Lines(), (std::vector<std::string>{"first run", "", "\xC3\xBC" "ber"}));
}

// A target that refuses to grow past a limit, as a full disk would.
class TLimitedStream : public TMemoryStream {
 public:
  explicit TLimitedStream(int64_t Limit) : FLimit(Limit) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    // The limit is checked against the current position before any byte is copied, so a write that
    // would only partly fit is refused whole.
    if (Position() + Count > FLimit) throw EStreamError("the disk is full");
    return TMemoryStream::Write(Buffer, Count);
  }

 private:
  int64_t FLimit;
};

TEST_F(OdtExport, ArchiveWrittenToAStreamHoldsTheWholeContentAndPassesItsErrorsOn) {
  // Content of a few megabytes, written out in pieces on the way into the archive.
  const std::u16string words(700, u'w');
  // 5000 paragraphs of 700 letters, a blank and one more letter give content of more than 3 MB,
  // which the next assertion checks.
  for (int i = 0; i < 5000; ++i) Doc.AddParagraph()->AddText(words + u" " + char16_t(u'a' + i % 26));
  const AnsiString content = TODStreamer(&Doc).ExportContent();
  ASSERT_GT(content.size(), size_t(3) << 20);
  TMemoryStream out;
  TODStreamer(&Doc).ExportArchive(out);
  const std::vector<uint8_t> bytes(out.Memory(), out.Memory() + out.Size());
  // The content entry read back from the stream must equal a separate in-memory export, byte for
  // byte.
  EXPECT_TRUE(ArchiveEntry(bytes, "content.xml") == content);
  EXPECT_EQ(ReadArchive(bytes).size(), 7u);

  // The limits fail on the first bytes, partway through, and ten bytes before the end; each time,
  // the stream's own error text must come through.
  for (const int64_t limit : {int64_t(10), int64_t(20000), out.Size() - 10}) {
    SCOPED_TRACE(limit);
    TLimitedStream full(limit);
    EXPECT_EQ(ErrorOf<EStreamError>([&] { TODStreamer(&Doc).ExportArchive(full); }), "the disk is full");
  }
}

TEST_F(OdtExport, SavingReplacesTheFileWholeAndFailuresRaise) {
  TScratchDir dir;
  const std::string name = dir.File("old.odt");
  // An existing archive with an entry of its own: nothing of it may survive.
  const std::vector<uint8_t> old = MakeArchive({{"stale.txt", "old"}, {"content.xml", "<x/>"}});
  WriteFile(name, old.data(), old.size());
  Doc.AddParagraph()->AddText(u"new");
  TODStreamer s(&Doc);
  Doc.SetStreamer(&s);
  Doc.SaveToFile(name);
  const std::string saved = ReadFile(name);
  const std::vector<TEntry> entries = ReadArchive(std::vector<uint8_t>(saved.begin(), saved.end()));
  ASSERT_EQ(entries.size(), 7u);
  for (const TEntry& e : entries) EXPECT_NE(e.Name, "stale.txt");
  EXPECT_EQ(std::filesystem::directory_iterator(dir.Path)->path().filename(), "old.odt");

  // Saving into a folder that does not exist must throw, and the file saved before must stay byte
  // for byte as it was.
  EXPECT_THROW(Doc.SaveToFile(dir.File("missing/folder.odt")), std::exception);
  EXPECT_EQ(ReadFile(name), saved);
  // The streamer is a local object, so it is detached before it goes out of scope.
  Doc.SetStreamer(nullptr);
}

}  // namespace
}  // namespace zirk::test

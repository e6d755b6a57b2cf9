// Text of other scripts in documents: Asian and complex-script text take the fonts the
// document gives them, and the exports write each run's font for every script.
#include <string>
#include <vector>

#include "formats/zirkscripts.h"
#include "odttest.h"
#include "rtftest.h"

namespace zirk::test {
namespace {

// The runs of Doc as "text|name|size|b|i", paragraphs ending in "--".
std::vector<std::string> FontedRuns(const TNode& Root) {
  std::vector<std::string> out;
  for (const TNode* n = Root.FirstChild(); n; n = n->NextNode()) {
    if (const auto* t = NodeAs<TTextItem>(n)) {
      if (t->GetText().empty()) continue;
      const TZirkFont& f = *t->GetFont();
      out.push_back(WideToUtf8(t->GetText()) + "|" + f.Name + "|" + std::to_string(f.Size) +
                    ((f.Style & fsBold) ? "|b" : "") + ((f.Style & fsItalic) ? "|i" : ""));
    }
  }
  return out;
}

TEST(ScriptSplit, WeakCharactersStayWithTheTextAround) {
  using K = TScriptKind;
  struct TCase {
    const char16_t* Text;
    K Carry;
    std::vector<std::pair<std::u16string, K>> Pieces;
    K CarryAfter;
  };
  const TCase cases[] = {
      {u"abc \u05D0\u05D1\u05D2\u05D3 efg", K::Weak,
       {{u"abc ", K::Western}, {u"\u05D0\u05D1\u05D2\u05D3 ", K::Complex}, {u"efg", K::Western}}, K::Western},
      // Leading digits and blanks go with the first script after them.
      {u" 12 \u05E9\u05DC\u05D5\u05DD.", K::Weak, {{u" 12 \u05E9\u05DC\u05D5\u05DD.", K::Complex}}, K::Complex},
      // ... unless the paragraph's text before them had one.
      {u" 12 abc", K::Complex, {{u" 12 ", K::Complex}, {u"abc", K::Western}}, K::Western},
      {u"\u65E5\u672C\u8A9E\u3067\u3059\u3002abc", K::Weak,
       {{u"\u65E5\u672C\u8A9E\u3067\u3059\u3002", K::Asian}, {u"abc", K::Western}}, K::Western},
      {u"123 !?", K::Weak, {{u"123 !?", K::Western}}, K::Weak},
      {u"", K::Asian, {{u"", K::Asian}}, K::Asian},
      // An emoji (a surrogate pair) and a combining accent are weak; a character of the
      // supplementary ideographs is Asian.
      {u"\U0001F600e\u0301\U00020000", K::Weak,
       {{u"\U0001F600e\u0301", K::Western}, {u"\U00020000", K::Asian}}, K::Asian},
      {u"\u0645\u0631\u062D\u0628\u0627 \u0E2A\u0E27\u0E31\u0E2A", K::Weak,
       {{u"\u0645\u0631\u062D\u0628\u0627 \u0E2A\u0E27\u0E31\u0E2A", K::Complex}}, K::Complex},
  };
  for (const TCase& c : cases) {
    const std::u16string text = c.Text;
    K carry = c.Carry;
    std::vector<std::pair<std::u16string, K>> pieces;
    for (const TScriptPiece& p : SplitByScript(text, carry)) pieces.emplace_back(text.substr(p.Start, p.Length), p.Kind);
    EXPECT_EQ(pieces, c.Pieces) << WideToUtf8(text);
    EXPECT_EQ(carry, c.CarryAfter) << WideToUtf8(text);
    if (c.CarryAfter != c.Carry) {
      EXPECT_EQ(LastScriptKind(WideToUtf8(text)), c.CarryAfter) << WideToUtf8(text);
      EXPECT_EQ(LastScriptKind(std::u16string_view(text)), c.CarryAfter) << WideToUtf8(text);
    }
  }
}

using OdtScripts = OdtFixture;

std::string TextStyle(const std::string& Name, const std::string& Attrs) {
  return "<style:style style:name=\"" + Name + "\" style:family=\"text\"><style:text-properties " + Attrs +
         "/></style:style>";
}

constexpr const char* OtherScripts =
    "style:font-size-complex=\"24pt\" style:font-weight-complex=\"bold\" style:font-name-complex=\"DejaVu Serif\" "
    "style:font-size-asian=\"20pt\" style:font-style-asian=\"italic\"";

TEST_F(OdtScripts, SpansGiveEachScriptItsOwnFont) {
  // Hebrew and Arabic take the complex-script properties, Japanese the Asian ones; the
  // blank after each stays with it, and a "text:s" after Arabic is drawn in its font.
  Import(ContentXml("<text:p><text:span text:style-name=\"T1\">Latin \u05E9\u05DC\u05D5\u05DD "
                    "\u0645\u0631\u062D\u0628\u0627 \u65E5\u672C\u8A9E end \u0645<text:s text:c=\"2\"/>x</text:span></text:p>",
                    TextStyle("T1", OtherScripts).c_str()));
  EXPECT_EQ(FontedRuns(Doc), (std::vector<std::string>{
                                 "Latin |helvetica|12",
                                 "\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627 |DejaVu Serif|24|b",
                                 "\u65E5\u672C\u8A9E |helvetica|20|i",
                                 "end |helvetica|12",
                                 "\u0645  |DejaVu Serif|24|b",
                                 "x|helvetica|12",
                             }));
}

TEST_F(OdtScripts, ATypeSampleShowsArabicInItsComplexFont) {
  // As LibreOffice writes a type sample: the default style names the font of each script.
  const std::string faces =
      "<office:font-face-decls xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\">"
      "<style:font-face style:name=\"Naskh\" svg:font-family=\"&apos;Noto Naskh Arabic&apos;\"/>"
      "<style:font-face style:name=\"Latin\" svg:font-family=\"DejaVu Sans\"/></office:font-face-decls>";
  const std::string styles =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles" ODT_NS ">" + faces +
      "<office:styles><style:default-style style:family=\"paragraph\"><style:text-properties "
      "style:font-name=\"Latin\" fo:font-size=\"12pt\" style:font-name-complex=\"Naskh\" "
      "style:font-size-complex=\"14pt\"/></style:default-style></office:styles></office:document-styles>";
  Import(ContentXml("<text:p>Noto Naskh Arabic: \u0623\u0628\u062C\u062F \u0647\u0648\u0632 12</text:p>"), &styles);
  EXPECT_EQ(FontedRuns(Doc), (std::vector<std::string>{"Noto Naskh Arabic: |DejaVu Sans|12",
                                                       "\u0623\u0628\u062C\u062F \u0647\u0648\u0632 12|Noto Naskh Arabic|14"}));
}

TEST_F(OdtScripts, LatinTextIgnoresTheOtherScriptsProperties) {
  const std::string text = "<text:p><text:span text:style-name=\"T1\">Plain Latin, 123 and \u00E9l\u00E8ve</text:span>"
                           "<text:s/>more</text:p><text:p>second</text:p>";
  Import(ContentXml(text, TextStyle("T1", std::string("fo:font-size=\"14pt\" ") + OtherScripts).c_str()));
  const std::string with = DumpBody(Doc);
  TZirkDocument plain;
  ImportParts(plain, ContentXml(text, TextStyle("T1", "fo:font-size=\"14pt\"").c_str()));
  EXPECT_EQ(with, DumpBody(plain));
}

TEST_F(OdtScripts, LatinTextMakesNoFontsOfOtherScripts) {
  // Fonts that no text is drawn in would be written with the document.
  const std::string styles =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles" ODT_NS "><office:styles>"
      "<style:default-style style:family=\"paragraph\"><style:text-properties style:font-name-asian=\"Unused Asian\" "
      "style:font-size-asian=\"10.5pt\" style:font-name-complex=\"Unused Complex\"/></style:default-style>"
      "</office:styles></office:document-styles>";
  Import(ContentXml("<text:p>Latin only, 123.</text:p><text:p>\u00C9t\u00E9<text:s/></text:p>"), &styles);
  EXPECT_EQ(FontedRuns(Doc), (std::vector<std::string>{"Latin only, 123.|helvetica|12", "\u00C9t\u00E9 |helvetica|12"}));
  for (const auto& f : FontManager->Fonts()) {
    EXPECT_NE(f->Name, "Unused Asian");
    EXPECT_NE(f->Name, "Unused Complex");
  }
}

// A document of a bold 25 pt heading in each of Hebrew, Arabic and Japanese, after Latin.
void MakeHeadings(TZirkDocument& Doc) {
  TZirkFont* heading = MakeFont("DejaVu Sans", 25, clBlack, fsBold);
  TZirkFont* body = MakeFont("helvetica", 12);
  for (const char16_t* text : {u"\u05DB\u05D5\u05EA\u05E8\u05EA", u"\u0639\u0646\u0648\u0627\u0646",
                               u"\u898B\u51FA\u3057"}) {
    Doc.AddParagraph()->AddText(text, heading);
    Doc.AddParagraph()->AddText(u"Latin text", body);
  }
}

TEST_F(OdtScripts, TheExportWritesEachRunsFontForEveryScript) {
  MakeHeadings(Doc);
  TODStreamer s(&Doc);
  const std::string content = s.ExportContent();
  EXPECT_NE(content.find("fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" style:font-weight-complex=\"bold\""),
            std::string::npos)
      << content;
  EXPECT_NE(content.find("style:font-name=\"DejaVu Sans\" style:font-name-asian=\"DejaVu Sans\" "
                         "style:font-name-complex=\"DejaVu Sans\""),
            std::string::npos)
      << content;
  EXPECT_NE(content.find("fo:font-size=\"25pt\" style:font-size-asian=\"25pt\" style:font-size-complex=\"25pt\""),
            std::string::npos)
      << content;
  // Read back, every heading keeps its font.
  const std::vector<std::string> before = FontedRuns(Doc);
  TScratchDir dir;
  SaveOdt(Doc, dir.File("headings.odt"));
  TZirkDocument back;
  LoadOdt(back, dir.File("headings.odt"));
  EXPECT_EQ(FontedRuns(back), before);
}

using RtfScripts = RtfFixture;

std::string ExportRtf(TZirkDocument& Doc) {
  TMemoryStream out;
  TRTFStreamer streamer(&Doc);
  streamer.SaveToStream(out);
  return std::string(reinterpret_cast<const char*>(out.Memory()), static_cast<size_t>(out.Size()));
}

TEST_F(RtfScripts, TheExportWritesTheAssociatedProperties) {
  TZirkDocument doc;
  MakeHeadings(doc);
  const std::string rtf = ExportRtf(doc);
  // Complex-script text reads \ab and \afs after \rtlch, Asian text its font after \dbch.
  EXPECT_NE(rtf.find("\\rtlch \\af0 \\afs50 \\ab1 \\ai0 \\ltrch \\dbch \\f0 \\loch \\f0 \\cf0 \\fs50 \\b1 \\i0 \\ul0 "),
            std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\rtlch \\af1 \\afs24 \\ab0 \\ai0 \\ltrch \\dbch \\f1 \\loch \\f1 \\cf0 \\fs24 \\b0 \\i0 \\ul0 Latin"),
            std::string::npos)
      << rtf;
  TZirkDocument back;
  ImportRtf(back, rtf);
  EXPECT_EQ(FontedRuns(back), FontedRuns(doc));
}

TEST_F(RtfScripts, ComplexTextTakesTheAssociatedProperties) {
  struct TCase {
    const char* Rtf;
    std::vector<std::string> Runs;
  };
  const std::string fonts = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss DejaVu Sans;}{\\f1\\fswiss DejaVu Serif;}}";
  const TCase cases[] = {
      // As word processors write it: the associated properties after \rtlch, then \ltrch.
      {"\\rtlch\\af1\\afs48\\ab \\ltrch\\f0\\fs24 Hello \\u1513?\\u1500?\\u1493?\\u1501? 12 \\u1488? and more\\par}",
       {"Hello |DejaVu Sans|12", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12 \xD7\x90 |DejaVu Serif|24|b",
        "and more|DejaVu Sans|12"}},
      // Under \ltrch they describe nothing: the text keeps its own properties.
      {"\\ltrch\\af1\\afs48\\ab \\f0\\fs24 Hello \\u1513?\\par}",
       {"Hello \xD7\xA9|DejaVu Sans|12"}},
      // \ab0 and \ai clear and set the complex-script weight and posture; \plain forgets them.
      {"\\f0\\fs24\\b\\rtlch\\ab0\\ai \\u1513? x\\plain\\f0\\fs24 \\u1513?\\par}",
       {"\xD7\xA9 |DejaVu Sans|12|i", "x|DejaVu Sans|12|b", "\xD7\xA9|DejaVu Sans|12"}},
  };
  for (const TCase& c : cases) {
    TZirkDocument doc;
    ImportRtf(doc, fonts + c.Rtf);
    EXPECT_EQ(FontedRuns(doc), c.Runs) << c.Rtf;
  }
}

}  // namespace
}  // namespace zirk::test

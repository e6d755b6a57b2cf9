// The RTF writer and export: exact bytes with a fixed clock, the tables, escapes, and an
// export then import that keeps everything RTF carries.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "formats/rtf/zirkrtfwriter.h"
#include "model/tree/zirkdump.h"
#include "rtftest.h"

namespace zirk::test {
namespace {

// The creation time goes into the \info group, so pinning the clock makes whole exports comparable
// byte for byte, as Header shows.
constexpr TRTFTime FixedTime{2009, 3, 3, 14, 5};

class RtfExport : public RtfFixture {
 protected:
  // Saves Doc through an RTF streamer whose clock returns FixedTime and hands back the bytes left
  // in the memory stream.
  std::string Export(TZirkDocument& Doc) {
    TRTFStreamer streamer(&Doc);
    streamer.Clock = [] { return FixedTime; };
    TMemoryStream out;
    streamer.SaveToStream(out);
    return BytesOf(out);
  }
  // At 15 twips per pixel these give the expected \paperw11910 (794 × 15), \paperh16845 (1123 ×
  // 15) and \margl900 (60 × 15).
  static void A4(TZirkDocument& Doc) {
    TSheetInfo& f = Doc.GetPageFormat();
    f.PageWidth = 794;
    f.PageHeight = 1123;
    f.LeftMargin = f.RightMargin = f.TopMargin = f.BottomMargin = 60;
  }
  // Unlike MakeFont, the background comes last here, so most calls can leave it as clNone.
  static TZirkFont* Font(const AnsiString& Name, int Size, TColor Color = clBlack, TFontStyles Style = 0,
                         int Underline = 0, TColor Back = clNone) {
    return MakeFont(Name.c_str(), Size, Color, Back, Style, Underline);
  }
  // The body after the page line and the first paragraph words.
  std::string RunText(const std::u16string& Text) {
    TZirkDocument doc;
    A4(doc);
    doc.AddParagraph()->AddText(Text, Font("helvetica", 12));
    const std::string rtf = Export(doc);
    const size_t from = rtf.find("\\ul0 ") + 5;
    return rtf.substr(from, rtf.find("\r\n\\par") - from);
  }
};

const char* const Header = "{\\rtf1 \\ansi {\\info {\\creatim \\yr2009 \\mo3 \\dy3 \\hr14 \\min5 }}\r\n";

// One font and one colour give one entry in each table, and 12 points is written as \fs24 in
// half-points.
TEST_F(RtfExport, SampleBytes) {
  TZirkDocument doc;
  A4(doc);
  doc.AddParagraph()->AddText(u"Hi", Font("helvetica", 12));
  EXPECT_EQ(Export(doc), std::string(Header) +
                             "\\deff0 {\\fonttbl {\\f0 \\fswiss helvetica;}}\r\n"
                             "{\\colortbl \\red0 \\green0 \\blue0 ;}\r\n"
                             "\\paperw11910 \\paperh16845 \\margl900 \\margr900 \\margt900 \\margb900 \r\n"
                             "\\ql \\li0 \\ri0 \\sb0 \\sa0 \\rtlch \\af0 \\afs24 \\ab0 \\ai0 \\ltrch \\dbch \\f0 \\loch "
                             "\\f0 \\cf0 \\fs24 \\b0 \\i0 \\ul0 Hi\r\n"
                             "\\par \r\n"
                             "}");
}

// With no runs, neither a font table nor a colour table is written: only the header, the page line
// and an empty body.
TEST_F(RtfExport, EmptyDocument) {
  TZirkDocument doc;
  A4(doc);
  EXPECT_EQ(Export(doc), std::string(Header) +
                             "\\paperw11910 \\paperh16845 \\margl900 \\margr900 \\margt900 \\margb900 \r\n\r\n}");
}

// "Arial" and "ARIAL" share \f0, so font names match without regard to case; the two runs in
// 0x0000FF share \cf0, and so does c's background.
TEST_F(RtfExport, TablesShareEntries) {
  TZirkDocument doc;
  A4(doc);
  TParagraph* p = doc.AddParagraph();
  p->AddText(u"a", Font("Arial", 10, 0x0000FF));
  p->AddText(u"b", Font("ARIAL", 11, 0x0000FF, fsBold));
  p->AddText(u"c", Font("Times", 12, 0x00FF00, 0, 0, 0x0000FF));
  p->Alignment = paRight;
  p->MarginLeft = 96;
  p->FirstIndent = 12;
  const std::string rtf = Export(doc);
  EXPECT_NE(rtf.find("{\\fonttbl {\\f0 \\fswiss Arial;}{\\f1 \\fswiss Times;}}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("{\\colortbl \\red255 \\green0 \\blue0 ;\\red0 \\green255 \\blue0 ;}"), std::string::npos) << rtf;
  // Only c has a background, so only c is wrapped in a group of its own with \chcbpat0 \cb0.
  EXPECT_NE(rtf.find("{\\rtlch \\af1 \\afs24 \\ab0 \\ai0 \\ltrch \\dbch \\f1 \\loch \\f1 \\cf1 \\chcbpat0 \\cb0 \\fs24 "
                     "\\b0 \\i0 \\ul0 c}"),
            std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\afs22 \\ab1 \\ai0 \\ltrch \\dbch \\f0 \\loch \\f0 \\cf0 \\fs22 \\b1 \\i0 \\ul0 b"), std::string::npos) << rtf;
  // MarginLeft 96 becomes \li1440 and FirstIndent 12 becomes \fi180, both at 15 twips per pixel.
  EXPECT_NE(rtf.find("\\qr \\li1440 \\ri0 \\sb0 \\sa0 \\fi180 "), std::string::npos) << rtf;
}

TEST_F(RtfExport, TextEscapes) {
  EXPECT_EQ(RunText(u"a\\{b}"), "a\\\\\\{b\\}");
  EXPECT_EQ(RunText(u"caf\u00E9"), "caf\\'E9");
  // Above 255: \uN with a fallback, never the low byte (a euro is no negation sign, U+010A no line feed).
  EXPECT_EQ(RunText(u"\u20AC\u010A\u03A9"), "\\u8364 ?\\u266 ?\\u937 ?");
  // The character is written as its two UTF-16 units, read as signed 16-bit numbers: 0xD83D is
  // 55357 − 65536 = −10179 and 0xDE00 is 56832 − 65536 = −8704.
  EXPECT_EQ(RunText(u"\U0001F600"), "\\u-10179 ?\\u-8704 ?");
  EXPECT_EQ(RunText(u"a\tb\u0080\u009F\u00A0"), "a\\u9 ?b\\u128 ?\\u159 ?\\'A0");
  // A control character in a run separates words: LibreOffice drops \u10, \u12 and the
  // like and would join them. A page or line tabulation breaks the line.
  EXPECT_EQ(RunText(u"one\ntwo\r\nthree\rfour\n\nfive"), "one two three four  five");
  // The explicit length keeps the embedded NUL and the "d" after it; without it, the string would
  // stop at the NUL.
  EXPECT_EQ(RunText(std::u16string(u"a\x01" u"b\x1F" u"c\0d", 7)), "a b c d");
  EXPECT_EQ(RunText(u"Page one\fPage two\vend"), "Page one\\line Page two\\line end");

  TZirkDocument doc;
  A4(doc);
  TParagraph* p = doc.AddParagraph();
  // In the font table, braces and the backslash are escaped, é becomes \'E9, and the semicolon is
  // dropped, because a semicolon ends the entry.
  p->AddText(u"x", Font("We{i}rd;\\Caf\u00E9", 12));
  p->AddTab();
  p->AddText(u"y");
  p->AddLineBreak();
  const std::string rtf = Export(doc);
  EXPECT_NE(rtf.find("{\\f0 \\fswiss We\\{i\\}rd\\\\Caf\\'E9;}"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("x\\tab "), std::string::npos);
  // The line break is written as \line just before the paragraph's \par.
  EXPECT_NE(rtf.find("y\\line \r\n\\par "), std::string::npos);
}

TEST_F(RtfExport, Twips) {
  EXPECT_EQ(TZirkRTFWriter::PixelsToTwips(0), 0);
  EXPECT_EQ(TZirkRTFWriter::PixelsToTwips(96), 1440);
  // 64-bit products, saturated.
  EXPECT_EQ(TZirkRTFWriter::PixelsToTwips(2000000), 30000000);
  EXPECT_EQ(TZirkRTFWriter::PixelsToTwips(INT32_MAX), INT32_MAX);
  // 11906 / 15 is 793.73, which rounds to 794; INT32_MIN / 15 is −143,165,576.53, which rounds to
  // −143,165,577.
  EXPECT_EQ(TRTFStreamer::TwipsToPixels(11906), 794);
  EXPECT_EQ(TRTFStreamer::TwipsToPixels(INT32_MIN), -143165577);
}

// A document with everything RTF carries, normalised as after loading.
void BuildRich(TZirkDocument& Doc, TZirkFont* (*F)(const AnsiString&, int, TColor, TFontStyles, int, TColor)) {
  TSheetInfo& page = Doc.GetPageFormat();
  page.PageWidth = 816;
  page.PageHeight = 1056;
  page.LeftMargin = 72;
  page.RightMargin = 48;
  page.TopMargin = 30;
  page.BottomMargin = 0;
  TParagraph* p = Doc.AddParagraph();
  p->AddText(u"Plain caf\u00E9 \u20AC ", F("DejaVu Sans", 12, clBlack, 0, 0, clNone));
  p->AddText(u"bold", F("DejaVu Sans", 12, clBlack, fsBold, 0, clNone));
  p->AddText(u" italic", F("DejaVu Sans", 12, clBlack, fsItalic, 0, clNone));
  p->AddTab();
  p->AddText(u"under", F("DejaVu Serif", 14, 0x0000FF, 0, 1, clNone));
  p->AddText(u"struck", F("DejaVu Serif", 9, 0x00AA00, fsStrikeOut | fsBold, 0, 0xFFFF00));
  p->AddLineBreak();
  p->AddText(u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \U0001F600 {\\}", F("DejaVu Sans Mono", 20, 0x123456, 0, 0, clNone));
  p->Alignment = paCenter;
  p->MarginLeft = 48;
  p->MarginRight = 24;
  p->MarginTop = 8;
  p->MarginBottom = 16;
  p->FirstIndent = -24;
  p->AddTabStop(120);
  p->AddTabStop(300);
  TParagraph* q = Doc.AddParagraph();
  q->AddText(u"right, no strike", F("DejaVu Sans", 11, clBlack, fsItalic, 0, clNone));
  q->Alignment = paRight;
  TParagraph* r = Doc.AddParagraph();
  r->AddText(u"left again", F("DejaVu Sans", 12, clBlack, 0, 0, clNone));
  r->AddTabStop(200);
  Doc.Normalize();
}

TEST_F(RtfExport, ExportThenImportKeepsWhatRtfCarries) {
  TZirkDocument source;
  // A lambda without captures converts to the function pointer that BuildRich takes.
  BuildRich(source, [](const AnsiString& N, int S, TColor C, TFontStyles St, int U, TColor B) {
    return Font(N, S, C, St, U, B);
  });
  const std::string rtf = Export(source);
  TZirkDocument back;
  ImportRtf(back, rtf);
  EXPECT_EQ(DumpWithoutNames(back), DumpWithoutNames(source)) << rtf;
  // A second round changes nothing.
  EXPECT_EQ(Export(back), rtf);
}

// A body larger than the writer holds goes to the output as it is written and is moved
// behind the tables, which still grow after it went: the bytes are those of a body held whole.
TEST_F(RtfExport, BodyWrittenAheadOfTheTablesGivesTheSameBytes) {
  TZirkDocument doc;
  A4(doc);
  for (int i = 0; i < 400; ++i) {
    TParagraph* p = doc.AddParagraph();
    p->AddText(u"Paragraph text that fills the body ", Font("helvetica", 12));
    // New fonts and colours keep coming, so the tables grow after the body went out.
    p->AddText(u"late", Font(i % 2 ? "courier" : "times", 10 + i % 7, static_cast<TColor>(i * 4099 % 0xFFFFFF)));
  }
  // BodyInMemory is the most body the writer keeps in memory before it spills to the output
  // stream; every limit must give the same bytes.
  const auto exportWith = [&](size_t InMemory, TStream& Out) {
    TZirkRTFWriter writer;
    writer.Clock = [] { return FixedTime; };
    writer.BodyInMemory = InMemory;
    ExportRTF(writer, Out, doc, doc.GetPageFormat());
  };
  TMemoryStream whole;
  // A limit of 1 GiB holds the whole body, so this run's bytes are the reference.
  exportWith(size_t{1} << 30, whole);
  const std::string expected = BytesOf(whole);
  // Checks that the body is large enough for the smaller limits below to spill it.
  ASSERT_GT(expected.size(), 40000u);
  // The limits range from a single byte to one byte less than the whole output.
  for (size_t inMemory : {size_t{1}, size_t{97}, size_t{4096}, size_t{30000}, expected.size() - 1}) {
    TMemoryStream out;
    exportWith(inMemory, out);
    EXPECT_TRUE(BytesOf(out) == expected) << inMemory;
  }
  const std::string path = ::testing::TempDir() + "rtf_body_ahead.rtf";
  {
    // The same check with a file as the output stream.
    TFileStream file(path, TFileMode::fmCreate);
    exportWith(5000, file);
    // Closed before the bytes are read back, so that all of them are in the file.
    file.Close();
  }
  TMemoryStream back;
  back.LoadFromFile(path);
  std::remove(path.c_str());
  EXPECT_TRUE(BytesOf(back) == expected);
}

}  // namespace
}  // namespace zirk::test

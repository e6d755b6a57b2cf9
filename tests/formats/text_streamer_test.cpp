// The plain-text streamer: names it accepts, UTF-8 both ways, the byte-order mark, the
// stream it leaves, and saves that fail.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "formats/text/zirkstreamertxt.h"
#include "rtftest.h"

namespace zirk::test {
namespace {

class TextStreamer : public RtfFixture {};

TEST_F(TextStreamer, Names) {
  for (const char* yes : {"a.txt", "B.TXT", "c.Pas", "d.ini", "e.BaT", "dir.x/f.txt"}) EXPECT_TRUE(TTextStreamer::CanHandle(yes)) << yes;
  for (const char* no : {"a.text", "noext", "a.txt/b", "a.txt.gz"}) EXPECT_FALSE(TTextStreamer::CanHandle(no)) << no;
  EXPECT_EQ(TTextStreamer::GetFilter(), "TXT|*.txt");
}

std::string RoundTrip(std::string_view Text) {
  TZirkDocument doc;
  TTextStreamer streamer(&doc);
  TBytesStream in(Text);
  streamer.LoadFromStream(in);
  EXPECT_EQ(in.Position(), 0);
  TMemoryStream out;
  streamer.SaveToStream(out);
  EXPECT_EQ(out.Position(), 0);
  return BytesOf(out);
}

TEST_F(TextStreamer, Utf8RoundTripsExactly) {
  for (const char* text : {"plain", "caf\u00E9 \u20AC \u0395\u03BB\u03BB\u03AC\u03B4\u03B1 \U0001F600\nsecond\tline\n\nafter an empty one",
                           "a\tb\t\tc", " leading and trailing blanks ",
                           // Plain text carries control characters: they keep words apart as they are.
                           "Page one\fPage two\vthree\x01" "four"}) {
    EXPECT_EQ(RoundTrip(text), text);
  }
  // Other line ends become line feeds; a final line end goes.
  EXPECT_EQ(RoundTrip("a\r\nb\rc\n"), "a\nb\nc");
  EXPECT_EQ(RoundTrip(""), "");
}

TEST_F(TextStreamer, ByteOrderMarkIsSkipped) {
  TZirkDocument doc;
  TTextStreamer streamer(&doc);
  TBytesStream in("\xEF\xBB\xBFHello\n\xEF\xBB\xBF");
  streamer.LoadFromStream(in);
  EXPECT_EQ(Paragraphs(doc), "[A0 L0 F0 R0 T0 B0] \"Hello\"\n[A0 L0 F0 R0 T0 B0] \"\uFEFF\"\n");
}

// Text in UTF-16 or UTF-32 of either byte order, its byte-order mark first.
std::string Encode(std::u32string_view Text, int UnitSize, bool BigEndian) {
  std::string out;
  const auto put = [&](uint32_t Unit) {
    for (int k = 0; k < UnitSize; ++k) out += static_cast<char>(Unit >> (8 * (BigEndian ? UnitSize - 1 - k : k)));
  };
  put(0xFEFF);
  for (const char32_t c : Text) {
    if (UnitSize == 2 && c >= 0x10000) {
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

TEST_F(TextStreamer, TheByteOrderMarkChoosesTheEncoding) {
  const std::u32string text = U"Hello \u00E9\u20AC\U0001F600\tend\r\nsecond";
  const std::string utf8 = "Hello \u00E9\u20AC\U0001F600\tend\nsecond";
  struct TCase {
    int UnitSize;
    bool BigEndian;
  };
  for (const TCase c : {TCase{2, false}, TCase{2, true}, TCase{4, false}, TCase{4, true}}) {
    const std::string bytes = Encode(text, c.UnitSize, c.BigEndian);
    EXPECT_EQ(RoundTrip(bytes), utf8) << c.UnitSize << c.BigEndian;
    // A last unit cut short is one replacement character.
    EXPECT_EQ(RoundTrip(bytes + 'x'), utf8 + "\uFFFD") << c.UnitSize << c.BigEndian;
  }
  // Lone surrogates and values beyond Unicode are replaced.
  EXPECT_EQ(RoundTrip(std::string("\xFF\xFE" "a\0\x00\xD8" "b\0", 8)), "a\uFFFDb");
  EXPECT_EQ(RoundTrip(std::string("\xFF\xFE\0\0" "\0\0\x11\0" "c\0\0\0", 12)), "\uFFFDc");
  // Only a mark at the start counts: bytes that merely hold NULs stay UTF-8.
  EXPECT_EQ(RoundTrip(std::string("H\0i\0", 4)), std::string("H\0i\0", 4));
  EXPECT_EQ(RoundTrip("\xFF\xFE"), "");
}

TEST_F(TextStreamer, LoadsInThePlainDefaultFont) {
  FontManager->WorkFont->Style = fsBold;
  FontManager->WorkFont->Name = "Other";
  TZirkDocument doc;
  TTextStreamer streamer(&doc);
  TBytesStream in("x");
  streamer.LoadFromStream(in);
  EXPECT_EQ(Paragraphs(doc), "[A0 L0 F0 R0 T0 B0] \"x\"\n");
}

// Written in pieces of any size, the file is the document's whole text: no piece ends
// between the halves of a surrogate pair, and line ends at the end still go.
TEST_F(TextStreamer, TextWrittenInPiecesIsTheWholeText) {
  TZirkDocument doc;
  for (int i = 0; i < 6; ++i) {
    TParagraph* p = doc.AddParagraph();
    p->AddText(u"ab\U0001F600");
    p->AddText(u"\U0001F600\n");
    p->AddLineBreak();
    p->AddText(u"c\r");
    if (i % 2) p->AddTab();
    doc.AddParagraph();
  }
  doc.AddParagraph()->AddText(u"\n\n");
  doc.AddParagraph()->AddText(u"\r");
  const std::string whole = WideToUtf8(GetPlainText(doc));
  for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{8}, size_t{64}, size_t{1} << 16}) {
    TTextStreamer streamer(&doc);
    streamer.PieceUnits = piece;
    TMemoryStream out;
    streamer.SaveToStream(out);
    EXPECT_EQ(BytesOf(out), whole) << piece;
  }
  EXPECT_EQ(whole.substr(whole.size() - 3), "c\r\t");
}

// Empty lines held back at a piece's end are looked at once, not again for every line
// that follows: 60,000 of them in pieces of 16 units took seconds.
TEST_F(TextStreamer, RunsOfEmptyLinesAreWrittenInOnePass) {
  TZirkDocument doc;
  const int lines = 60000;
  for (int i = 0; i < lines; ++i) doc.AddParagraph()->AddText(i % 3 ? u"" : u"\r");
  doc.AddParagraph()->AddText(u"x");
  for (int i = 0; i < 1000; ++i) doc.AddParagraph();
  std::string expected;
  for (int i = 0; i < lines; ++i) expected += i % 3 ? "\n" : "\r\n";
  expected += "x";
  TTextStreamer streamer(&doc);
  streamer.PieceUnits = 16;
  TMemoryStream out;
  streamer.SaveToStream(out);
  EXPECT_TRUE(BytesOf(out) == expected);
}

TEST_F(TextStreamer, SavingOverALongerStreamCutsIt) {
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"short");
  TTextStreamer streamer(&doc);
  TBytesStream out(std::string(100, 'x'));
  out.SetPosition(50);
  streamer.SaveToStream(out);
  EXPECT_EQ(BytesOf(out), "short");
  EXPECT_EQ(out.Position(), 0);
}

TEST_F(TextStreamer, AFailedSaveLeavesTheFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zirk_text_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string name = (dir / "keep.txt").string();
  std::ofstream(name) << "old content";

  // A streamer that writes part of the document and then fails.
  class TFailingText : public TTextStreamer {
   public:
    using TTextStreamer::TTextStreamer;
    void SaveToStream(TStream& Stream) override {
      Stream.WriteBuffer("new", 3);
      throw EStreamError("disk full");
    }
  };
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"new content");
  TFailingText failing(&doc);
  doc.SetStreamer(&failing);
  EXPECT_THROW(doc.SaveToFile(name), EStreamError);
  doc.SetStreamer(nullptr);
  std::stringstream kept;
  kept << std::ifstream(name).rdbuf();
  EXPECT_EQ(kept.str(), "old content");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  TTextStreamer text(&doc);
  doc.SetStreamer(&text);
  doc.SaveToFile(name);
  doc.SetStreamer(nullptr);
  std::stringstream saved;
  saved << std::ifstream(name).rdbuf();
  EXPECT_EQ(saved.str(), "new content");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zirk::test

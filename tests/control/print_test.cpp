// Printing: the page walk on a recording printer, and whole documents printed to PDF and
// read back with poppler's tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>

#include "control/zirkprint.h"
#include "controltest.h"
#include "platform/text/zirkpdfprinter.h"

namespace zirk::test {
namespace {

// Keeps what the print routine asks of the printer, one line per call.
class TRecordingPrinter : public TPrinter, public TPrinterCanvas {
 public:
  std::vector<std::string> Log;
  int Dpi = 192;
  int FailOnPage = 0;  // NewPage raises when it would start this page
  int Page = 0;
  bool Aborted = false;

  void BeginDoc() override {
    Page = 1;
    Log.push_back("begin");
  }
  void NewPage() override {
    if (FailOnPage && Page + 1 == FailOnPage) throw EStreamError("out of paper");
    ++Page;
    Log.push_back("page");
  }
  void EndDoc() override { Log.push_back("end"); }
  void Abort() noexcept override { Aborted = true; }
  int XDPI() const override { return Dpi; }
  TPrinterCanvas& Canvas() override { return *this; }

  void SetFont(const TFont&) override {}
  int FontHeight(const TFont& F) override {
    return F.PixelSize > 0 ? F.PixelSize * Dpi / 96 : (F.Size * Dpi + 36) / 72;
  }
  int TextWidth(const TFont&, std::u16string_view T) override { return 14 * static_cast<int>(T.size()); }
  void TextOut(int X, int Y, std::u16string_view T) override {
    Log.push_back("text " + std::to_string(X) + "," + std::to_string(Y) + " " + WideToUtf8(T));
  }
  void FillRect(const TRect& R, TColor) override { Log.push_back("fill " + std::to_string(R.Top)); }
  void Ellipse(const TRect& R, TColor) override {
    Log.push_back("ellipse " + std::to_string(R.Width()) + "x" + std::to_string(R.Height()));
  }
  void Line(int X1, int Y1, int X2, int Y2, TColor C, int W, bool Dotted) override {
    Log.push_back("line " + std::to_string(Y1) + " w" + std::to_string(W) + (Dotted ? " dotted" : "") +
                  (C == clBlack ? "" : " coloured") + (Y1 == Y2 && X2 > X1 ? "" : " odd"));
  }
  int Count(const std::string& Prefix) const {
    int n = 0;
    for (const std::string& l : Log) n += l.rfind(Prefix, 0) == 0;
    return n;
  }
};

struct PrintTest : ControlFixture {
  void SetUp() override { Start(); }
  TZirkFont* Sans(int Size = 12, TFontStyles Style = 0, int Underline = 0) {
    return FontOf("DejaVu Sans", Size, clBlack, clNone, Style, Underline);
  }
  void ExpectScreenScale() {
    EXPECT_EQ(control->Zoom, 1.0);
    EXPECT_EQ(doc.SheetInfo->Zoom, 1.0);
    EXPECT_EQ(doc.Renderer->ScaleX, 1.0);
    EXPECT_FALSE(doc.Renderer->Printing);
    EXPECT_EQ(FontManager->Zoom(), 1.0);
  }
};

TEST_F(PrintTest, EmptyDocumentStartsAndEndsAJob) {
  Finish();
  TRecordingPrinter printer;
  PrintDocument(*control, printer);
  EXPECT_EQ(printer.Log, (std::vector<std::string>{"begin", "end"}));
}

TEST_F(PrintTest, ALineFarBelowStartsAsManyPagesAsItNeeds) {
  // One short run, then a paragraph pushed three pages down by its space before.
  Para()->AddText(u"first", Sans());
  TParagraph* far = Para();
  TTextItem* run = far->AddText(u"far \u20ac", Sans());
  Finish();
  TRecordingPrinter printer;
  printer.Dpi = 96;  // printer pixels are screen pixels
  far->MarginTop = static_cast<int16_t>(doc.SheetInfo->PageHeight * 2 + 50);
  doc.Renderer->FirstDirty = nullptr;
  Finish();
  const int page = doc.SheetInfo->ScaledPageHeight;
  const int top = run->GetRect().Top;
  ASSERT_GT(top, 2 * page);
  PrintDocument(*control, printer);
  const int pages = top / page;  // pages wholly above the line
  EXPECT_EQ(printer.Count("page"), pages);
  const std::string expected = "text " + std::to_string(run->GetRect().Left) + "," + std::to_string(top - pages * page) +
                               " far \u20ac";
  EXPECT_NE(std::find(printer.Log.begin(), printer.Log.end(), expected), printer.Log.end())
      << "the euro sign prints as itself, at the line's place on its page";
}

TEST_F(PrintTest, UnderlinesStrikeOutAndListMarkers) {
  TParagraph* bullets = Para();
  bullets->ListStyle = 1;
  bullets->AddText(u"dot", Sans());
  TParagraph* numbered = Para();
  numbered->ListStyle = 3;
  numbered->AddText(u"num", Sans());
  Para()->AddText(u"double", Sans(12, 0, 2));
  Para()->AddText(u"struck", Sans(12, fsStrikeOut));
  Finish();
  TRecordingPrinter printer;
  PrintDocument(*control, printer);
  // 192 dpi: the marker box 5 screen pixels wide is 10 printer pixels.
  EXPECT_EQ(printer.Count("ellipse 10x10"), 1);
  EXPECT_EQ(printer.Count("text") , 5) << ::testing::PrintToString(printer.Log);
  EXPECT_NE(std::find_if(printer.Log.begin(), printer.Log.end(),
                         [](const std::string& l) { return l.find(" 1.") != std::string::npos; }),
            printer.Log.end());
  std::vector<int> ys;
  int width = 0;
  for (const std::string& l : printer.Log)
    if (l.rfind("line ", 0) == 0) {
      EXPECT_EQ(l.find("odd"), std::string::npos) << l;
      EXPECT_EQ(l.find("coloured"), std::string::npos) << l;
      ys.push_back(std::stoi(l.substr(5)));
      width = std::stoi(l.substr(l.find(" w") + 2));
    }
  ASSERT_EQ(ys.size(), 3u) << "two for the double underline, one strike-out";
  EXPECT_EQ(ys[1] - ys[0], width + 2);
}

// Text pushed left of the page by a negative indent prints whole, from the paper's edge.
TEST_F(PrintTest, NegativeIndentsPrintFromThePaperEdge) {
  TParagraph* left = Para();
  left->MarginLeft = -1000;
  left->AddText(u"three", Sans());
  TParagraph* first = Para();
  first->FirstIndent = -1000;
  first->AddText(u"four", Sans());
  Finish();
  TRecordingPrinter printer;
  PrintDocument(*control, printer);
  EXPECT_EQ(printer.Count("text 0,"), 2) << ::testing::PrintToString(printer.Log);
}

TEST_F(PrintTest, ScreenScaleComesBackAlsoWhenThePrinterFails) {
  for (int i = 0; i < 120; ++i) Para()->AddText(u"line of text", Sans(20));
  Finish();
  control->SetZoom(1.5);
  TRecordingPrinter printer;
  printer.FailOnPage = 2;
  EXPECT_THROW(PrintDocument(*control, printer), EStreamError);
  EXPECT_TRUE(printer.Aborted);
  ExpectScreenScale();
  // Laid out for the screen again: the first line where a fresh screen layout puts it.
  const TRect printed = NodeAs<TTextItem>(doc.Child(0)->Child(0))->GetRect();
  doc.Renderer->FirstDirty = nullptr;
  Finish();
  EXPECT_EQ(NodeAs<TTextItem>(doc.Child(0)->Child(0))->GetRect(), printed);
}

std::string Shell(const std::string& Command) {
  std::string out;
  FILE* p = popen(Command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST_F(PrintTest, ThreePageDocumentToPdf) {
  // 14-point lines to a third of the third A4 page.
  int lines = 0, third = 0;
  while (third < 12) {
    Para()->AddText(u"Line " + Utf8ToWide(std::to_string(++lines)) + u" costs 5 \u20ac and \u00e9t\u00e9", Sans(14));
    Finish();
    third += doc.PageCount >= 3;
  }
  const std::filesystem::path pdf =
      std::filesystem::temp_directory_path() / ("zirk_print_" + std::to_string(getpid()) + ".pdf");
  TPdfPrinter printer(pdf.string(), 595.28, 841.89, 300);
  PrintDocument(*control, printer);
  ExpectScreenScale();
  const std::string info = Shell("pdfinfo '" + pdf.string() + "' 2>&1");
  std::istringstream fields(info.substr(std::min(info.find("Pages:"), info.size())));
  std::string label;
  int pages = 0;
  fields >> label >> pages;
  EXPECT_EQ(pages, 3) << info;
  const std::string text = Shell("pdftotext -layout '" + pdf.string() + "' - 2>&1");
  EXPECT_NE(text.find("Line 1 costs 5 \u20ac and \u00e9t\u00e9"), std::string::npos) << text.substr(0, 400);
  EXPECT_NE(text.find("Line " + std::to_string(lines) + " costs"), std::string::npos);
  if (std::getenv("ZIRK_KEEP_PDF"))
    std::printf("kept %s\n", pdf.c_str());
  else
    std::filesystem::remove(pdf);
}

// A printed page read back: the words with their boxes from pdftotext, and the page
// rendered by pdftoppm. Both in pixels at 110 dpi.
struct TPrintedPage {
  static constexpr double Dpi = 110;
  struct TWord {
    std::string Text;
    int Left, Top, Right, Bottom;
  };
  std::vector<TWord> Words;
  int Width = 0, Height = 0;
  std::vector<unsigned char> Rgb;

  explicit TPrintedPage(const std::filesystem::path& Pdf) {
    const std::string xml = Shell("pdftotext -f 1 -l 1 -bbox-layout '" + Pdf.string() + "' - 2>/dev/null");
    const auto attr = [](std::string_view Tag, const char* Name) {
      const size_t at = Tag.find(std::string(Name) + "=\"");
      return at == std::string_view::npos ? 0.0 : std::stod(std::string(Tag.substr(at + std::strlen(Name) + 2)));
    };
    const auto px = [](double Pt) { return static_cast<int>(std::lround(Pt * Dpi / 72)); };
    for (size_t at = xml.find("<word "); at != std::string::npos; at = xml.find("<word ", at + 1)) {
      const size_t close = xml.find('>', at), end = xml.find("</word>", at);
      const std::string_view tag(xml.data() + at, close - at);
      Words.push_back({xml.substr(close + 1, end - close - 1), px(attr(tag, "xMin")), px(attr(tag, "yMin")),
                       px(attr(tag, "xMax")), px(attr(tag, "yMax"))});
    }
    const std::string prefix = Pdf.string() + "_page";
    Shell("pdftoppm -r 110 -f 1 -l 1 -singlefile '" + Pdf.string() + "' '" + prefix + "'");
    std::ifstream in(prefix + ".ppm", std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> Width >> Height >> max;
    in.get();
    Rgb.resize(size_t(Width) * Height * 3);
    in.read(reinterpret_cast<char*>(Rgb.data()), std::streamsize(Rgb.size()));
    if (!in || magic != "P6") Width = Height = 0;
    std::filesystem::remove(prefix + ".ppm");
  }
  const TWord* Word(const std::string& Text) const {
    for (const TWord& w : Words)
      if (w.Text == Text) return &w;
    return nullptr;
  }
  const unsigned char* At(int X, int Y) const { return &Rgb[(size_t(Y) * Width + X) * 3]; }
  bool Inside(int X, int Y) const { return X >= 0 && Y >= 0 && X < Width && Y < Height; }
  bool Dark(int X, int Y) const {
    if (!Inside(X, Y)) return false;
    const unsigned char* p = At(X, Y);
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] < 140;
  }
  bool Yellow(int X, int Y) const {
    const unsigned char* p = At(X, Y);
    return p[0] > 200 && p[1] > 200 && p[2] < 80;
  }
  // The first and last rows with ink between columns Left and Right, looked for from Top to
  // Bottom; {-1, -1} when there is none.
  std::pair<int, int> InkRows(int Left, int Right, int Top, int Bottom) const {
    int first = -1, last = -1;
    for (int y = Top; y <= Bottom; ++y)
      for (int x = Left; x <= Right; ++x)
        if (Dark(x, y)) {
          if (first < 0) first = y;
          last = y;
          break;
        }
    return {first, last};
  }
  // Rows around a word that are dark across nearly all of its width: lines drawn over it.
  std::vector<int> LinesAcross(const TWord& W) const {
    std::vector<int> rows;
    const int left = W.Left + (W.Right - W.Left) / 10, right = W.Right - (W.Right - W.Left) / 10;
    const int height = W.Bottom - W.Top;
    for (int y = W.Top - height; y <= W.Bottom + height; ++y) {
      int dark = 0;
      for (int x = left; x <= right; ++x) dark += Dark(x, y);
      if (dark * 10 >= (right - left + 1) * 9) rows.push_back(y);
    }
    return rows;
  }
};

TEST_F(PrintTest, PrintedLinesStandWhereTheScreenPutsThem) {
  // Mixed sizes and an italic run on one line; underline, strike-out, a background and a
  // link on the next; characters without a glyph on the third.
  TParagraph* first = Para();
  first->AddText(u"one ", Sans());
  first->AddText(u"BIG", Sans(20));
  first->AddText(u" beta ", Sans());
  first->AddText(u"italic", Sans(12, fsItalic));
  TParagraph* second = Para();
  second->AddText(u"under", Sans(12, 0, 1));
  second->AddText(u" struck", Sans(12, fsStrikeOut));
  second->AddText(u" ", Sans());
  second->AddText(u"yellow", FontOf("DejaVu Sans", 12, clBlack, 0x00FFFF));
  second->AddText(u" ", Sans());
  TTextItem* link = second->AddText(u"link", FontOf("DejaVu Sans", 12, 0xFF0000, clNone, 0, 1));
  link->SetExtension("10", u"http://example.org/");
  TParagraph* third = Para();
  third->MarginTop = 30;  // room to look for the boxes in
  third->AddText(u"box \U0001F44D\U0001F3FD end", Sans());
  Finish();
  const std::filesystem::path pdf =
      std::filesystem::temp_directory_path() / ("zirk_print_lines_" + std::to_string(getpid()) + ".pdf");
  {
    TPdfPrinter printer(pdf.string(), 595.28, 841.89, 300);
    PrintDocument(*control, printer);
  }
  const TPrintedPage page(pdf);
  if (std::getenv("ZIRK_KEEP_PDF"))
    std::printf("kept %s\n", pdf.c_str());
  else
    std::filesystem::remove(pdf);
  ASSERT_GT(page.Width, 0) << "pdftoppm gave no page";
  for (const char* w : {"one", "BIG", "beta", "italic", "under", "struck", "yellow", "link", "box", "end"})
    ASSERT_NE(page.Word(w), nullptr) << w << " is not on the page";

  // One baseline: the words without descenders end on the same row.
  const auto inkOf = [&](const char* Text) {
    const TPrintedPage::TWord& w = *page.Word(Text);
    return page.InkRows(w.Left, w.Right, w.Top - 3, w.Bottom + 3);
  };
  const int baseline = inkOf("one").second;
  for (const char* w : {"BIG", "beta", "italic"}) EXPECT_NEAR(inkOf(w).second, baseline, 1) << w;
  EXPECT_GT(page.Word("under")->Top, inkOf("BIG").second) << "the large run reaches into the next line";

  // Underlines just below their words, the strike-out through the middle of its word.
  for (const char* w : {"under", "link"}) {
    const TPrintedPage::TWord& word = *page.Word(w);
    const std::vector<int> lines = page.LinesAcross(word);
    ASSERT_FALSE(lines.empty()) << w << " has no underline";
    for (int y : lines) {
      EXPECT_GT(y, word.Top + (word.Bottom - word.Top) / 2) << w;
      EXPECT_LE(y, word.Bottom + 2) << w;
    }
  }
  const TPrintedPage::TWord& struck = *page.Word("struck");
  const std::vector<int> strike = page.LinesAcross(struck);
  ASSERT_FALSE(strike.empty()) << "no strike-out";
  const int quarter = (struck.Bottom - struck.Top) / 4;
  for (int y : strike) {
    EXPECT_GT(y, struck.Top + quarter);
    EXPECT_LT(y, struck.Bottom - quarter);
  }

  // The background lies behind its own word.
  const TPrintedPage::TWord& yellow = *page.Word("yellow");
  int top = page.Height, bottom = -1, left = page.Width, right = -1;
  for (int y = 0; y < page.Height; ++y)
    for (int x = 0; x < page.Width; ++x)
      if (page.Yellow(x, y)) top = std::min(top, y), bottom = std::max(bottom, y), left = std::min(left, x),
                             right = std::max(right, x);
  ASSERT_GE(bottom, 0) << "no background";
  EXPECT_NEAR(left, yellow.Left, 2);
  EXPECT_NEAR(right, yellow.Right, 2);
  EXPECT_LE(top, yellow.Top + 2);
  EXPECT_GE(bottom, yellow.Bottom - 2);
  EXPECT_LE(bottom - top, (yellow.Bottom - yellow.Top) * 3 / 2) << "the background is one line high";

  // The boxes for the missing glyphs fit between their neighbours and in their line.
  const TPrintedPage::TWord& box = *page.Word("box");
  const TPrintedPage::TWord& end = *page.Word("end");
  const int line = box.Bottom - box.Top;
  const auto [boxTop, boxBottom] = page.InkRows(box.Right + 1, end.Left - 1, box.Top - line, box.Bottom + line);
  ASSERT_GE(boxTop, 0) << "the boxes are not printed";
  EXPECT_GE(boxTop, box.Top - 2);
  EXPECT_LE(boxBottom, box.Bottom + 2);
}

// The document of T's control printed to A4 pages at 300 dpi, its first page read back.
TPrintedPage PrintFirstPage(PrintTest& T, const std::string& Name) {
  const std::filesystem::path pdf =
      std::filesystem::temp_directory_path() / ("zirk_print_" + Name + "_" + std::to_string(getpid()) + ".pdf");
  {
    TPdfPrinter printer(pdf.string(), 595.28, 841.89, 300);
    PrintDocument(*T.control, printer);
  }
  TPrintedPage page(pdf);
  if (std::getenv("ZIRK_KEEP_PDF"))
    std::printf("kept %s\n", pdf.c_str());
  else
    std::filesystem::remove(pdf);
  return page;
}

// Hebrew and Arabic lines printed twice, in one run and with the middle word bold: read
// back from left to right, the words of each pair of lines stand in the same order, which
// is right to left. Face is the font the lines ask for.
void PrintRightToLeftLines(PrintTest& T, const char* Face) {
  const std::vector<std::vector<std::u16string>> sentences = {
      {u"\u05D0\u05D7\u05EA ", u"\u05E9\u05EA\u05D9\u05D9\u05DD", u" \u05E9\u05DC\u05D5\u05E9"},
      {u"\u0648\u0627\u062D\u062F ", u"\u0627\u062B\u0646\u0627\u0646", u" \u062B\u0644\u0627\u062B\u0629"}};
  for (const auto& words : sentences) {
    T.Para()->AddText(words[0] + words[1] + words[2], FontOf(Face, 14));
    TParagraph* split = T.Para();
    for (size_t i = 0; i < words.size(); ++i) split->AddText(words[i], FontOf(Face, 14, clBlack, clNone, i == 1 ? fsBold : 0));
  }
  T.Finish();
  const TPrintedPage page = PrintFirstPage(T, "rtl");
  // The words of each printed line from left to right, lines from the top.
  std::vector<const TPrintedPage::TWord*> words;
  for (const TPrintedPage::TWord& w : page.Words) words.push_back(&w);
  const auto middle = [](const TPrintedPage::TWord* W) { return (W->Top + W->Bottom) / 2; };
  std::sort(words.begin(), words.end(), [&](auto* A, auto* B) {
    return middle(A) != middle(B) ? middle(A) < middle(B) : A->Left < B->Left;
  });
  std::vector<std::vector<const TPrintedPage::TWord*>> lines;
  for (const TPrintedPage::TWord* w : words) {
    if (lines.empty() || middle(w) - middle(lines.back().front()) > 4) lines.emplace_back();
    lines.back().push_back(w);
  }
  // pdftotext gives right-to-left text a box per glyph: glyphs that touch make a word.
  std::vector<std::vector<std::string>> printed;
  for (auto& line : lines) {
    std::sort(line.begin(), line.end(), [](auto* A, auto* B) { return A->Left < B->Left; });
    printed.emplace_back();
    int right = -100;
    for (const TPrintedPage::TWord* w : line) {
      if (w->Left - right > 2) printed.back().emplace_back();
      printed.back().back() += w->Text;
      right = w->Right;
    }
  }
  ASSERT_EQ(printed.size(), 4u) << "four lines";
  for (size_t l = 0; l < 4; l += 2) {
    EXPECT_EQ(printed[l].size(), 3u) << l;
    EXPECT_EQ(printed[l + 1], printed[l]) << "line " << l + 1 << " reads as the line above it";
  }
}

TEST_F(PrintTest, RightToLeftLineOfSeveralRunsPrintsInReadingOrder) { PrintRightToLeftLines(*this, "DejaVu Sans"); }

// Under the machine's fonts helvetica has no Hebrew or Arabic: the glyphs come from another face.
struct PrintSystemFonts : PrintTest {};

TEST_F(PrintSystemFonts, RightToLeftLineOfSeveralRunsPrintsInReadingOrder) { PrintRightToLeftLines(*this, "helvetica"); }

// A Hebrew paragraph whose second line holds only Latin words prints that line right to left,
// as a line that a right-to-left mark opens prints: its closing period stands at its left.
void PrintLineInItsParagraphsDirection(PrintTest& T, const char* Face) {
  TParagraph* p = T.Para();
  p->AddText(u"\u05D0\u05D7\u05EA \u05E9\u05EA\u05D9\u05D9\u05DD", FontOf(Face, 14));
  p->AddLineBreak();
  p->AddText(u"abc def.", FontOf(Face, 14));
  T.Para()->AddText(u"\u200Fabc def.", FontOf(Face, 14));
  T.Finish();
  const TPrintedPage page = PrintFirstPage(T, "direction");
  std::vector<const TPrintedPage::TWord*> defs;
  for (const TPrintedPage::TWord& w : page.Words)
    if (w.Text.find("def") != std::string::npos) defs.push_back(&w);
  ASSERT_EQ(defs.size(), 2u);
  EXPECT_NEAR(defs[0]->Left, defs[1]->Left, 1) << "\"" << defs[0]->Text << "\" stands where \"" << defs[1]->Text << "\" does";
}

TEST_F(PrintTest, LineInItsParagraphsDirection) { PrintLineInItsParagraphsDirection(*this, "DejaVu Sans"); }

TEST_F(PrintSystemFonts, LineInItsParagraphsDirection) { PrintLineInItsParagraphsDirection(*this, "helvetica"); }

// Arabic words printed whole and cut in two between joining letters (two runs of one font in
// two colours, then with the second half bold): the letters beside the cut keep their joined
// forms, so that the cut word inks what the whole word inks, and the bold one as wide.
void PrintSplitArabicWords(PrintTest& T, const char* Face) {
  const std::pair<std::u16string, size_t> words[] = {{u"\u0627\u062B\u0646\u0627\u0646", 2},
                                                      {u"\u0628\u064A\u0646\u0647\u0645", 3}};
  for (const auto& [word, cut] : words) {
    SCOPED_TRACE(WideToUtf8(word));
    T.Start();
    T.Para()->AddText(word, FontOf(Face, 14));
    TParagraph* split = T.Para();
    split->AddText(word.substr(0, cut), FontOf(Face, 14));
    split->AddText(word.substr(cut), FontOf(Face, 14, 0xFF0000));
    T.Finish();
    const TPrintedPage page = PrintFirstPage(T, "joined");
    ASSERT_GT(page.Width, 0);
    // The bands of inked rows, each line's.
    std::vector<std::pair<int, int>> bands;
    for (int y = 0, blank = 99; y < page.Height; ++y) {
      bool ink = false;
      for (int x = 0; x < page.Width && !ink; ++x) ink = page.Dark(x, y);
      if (ink && blank >= 5) bands.emplace_back(y, y);
      if (ink) bands.back().second = y;
      blank = ink ? 0 : blank + 1;
    }
    ASSERT_EQ(bands.size(), 2u);
    const auto inkAt = [&](int Band, int X, int Y) { return page.Dark(X, bands[size_t(Band)].first + Y); };
    const int height = std::max(bands[0].second - bands[0].first, bands[1].second - bands[1].first) + 1;
    long inked = 0, fewest = LONG_MAX;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < page.Width; ++x) inked += inkAt(0, x, y);
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        long differing = 0;
        for (int y = 0; y < height; ++y)
          for (int x = 0; x < page.Width; ++x) differing += inkAt(0, x, y) != inkAt(1, x + dx, y + dy);
        fewest = std::min(fewest, differing);
      }
    EXPECT_LE(fewest, inked / 10) << inked << " pixels inked";
  }
}

TEST_F(PrintTest, AWordSplitIntoRunsPrintsAsAWhole) { PrintSplitArabicWords(*this, "DejaVu Sans"); }

TEST_F(PrintSystemFonts, AWordSplitIntoRunsPrintsAsAWhole) { PrintSplitArabicWords(*this, "helvetica"); }

TEST_F(PrintTest, PdfPrinterThatCannotWriteRaisesAndLeavesTheScreenScale) {
  Para()->AddText(u"text", Sans());
  Finish();
  TPdfPrinter printer("/nonexistent-folder/out.pdf", 595.28, 841.89, 300);
  EXPECT_THROW(PrintDocument(*control, printer), EStreamError);
  ExpectScreenScale();
}

TEST_F(PrintSystemFonts, JapaneseParagraphIsPrintedWithinThePage) {
  // 224 characters without a blank: the lines break between them, and every character
  // reaches the paper.
  WideString text;
  while (text.size() < 224)
    text += u"\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u306F\u5358\u8A9E\u306E\u9593\u306B\u7A7A\u767D\u3092"
            u"\u7F6E\u304B\u306A\u3044\u3002\u884C\u306F\u6587\u5B57\u306E\u9593\u3067\u6298\u308A\u8FD4\u3059\u3001";
  text.resize(224);
  Para()->AddText(text, FontOf("helvetica", 12));
  Finish();
  const std::filesystem::path pdf =
      std::filesystem::temp_directory_path() / ("zirk_print_ja_" + std::to_string(getpid()) + ".pdf");
  {
    TPdfPrinter printer(pdf.string(), 595.28, 841.89, 300);
    PrintDocument(*control, printer);
  }
  std::string printed = Shell("pdftotext '" + pdf.string() + "' - 2>&1");
  std::filesystem::remove(pdf);
  std::erase_if(printed, [](char C) { return C == '\n' || C == ' ' || C == '\f'; });
  EXPECT_EQ(printed, WideToUtf8(text));
}

}  // namespace
}  // namespace zirk::test

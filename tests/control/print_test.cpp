// Printing: the page walk on a recording printer, and whole documents printed to PDF and
// read back with poppler's tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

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

TEST_F(PrintTest, PdfPrinterThatCannotWriteRaisesAndLeavesTheScreenScale) {
  Para()->AddText(u"text", Sans());
  Finish();
  TPdfPrinter printer("/nonexistent-folder/out.pdf", 595.28, 841.89, 300);
  EXPECT_THROW(PrintDocument(*control, printer), EStreamError);
  ExpectScreenScale();
}

}  // namespace
}  // namespace zirk::test

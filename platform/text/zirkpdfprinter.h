// A printer that writes a PDF file through cairo: pages of the given paper size, drawn in
// printer pixels at Dpi. Used where no print dialog is wanted (tests, batch output).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/zirkprinter.h"

namespace zirk {

class TCanvas;

// Draws printer pixels on a cairo context whose user space is in printer pixels; fonts are
// converted from the screen's resolution to Dpi. Text stands on the baseline the layout
// gives it at this resolution: the screen font's ascent scaled as its height is.
class TCairoPrinterCanvas : public TPrinterCanvas {
 public:
  TCairoPrinterCanvas(void* Cairo, int Dpi);  // a cairo_t*
  ~TCairoPrinterCanvas() override;
  void SetFont(const TFont& Font) override;
  int FontHeight(const TFont& Font) override;
  int TextWidth(const TFont& Font, std::u16string_view Text) override;
  void TextOut(int X, int Y, std::u16string_view Text) override;
  int TextWidthBetween(const TFont& Font, std::u16string_view Text, const TTextAround& Around) override;
  void TextOutBetween(int X, int Y, std::u16string_view Text, const TTextAround& Around) override;
  void FillRect(const TRect& R, TColor Color) override;
  void Ellipse(const TRect& Box, TColor Color) override;
  void Line(int X1, int Y1, int X2, int Y2, TColor Color, int Width, bool Dotted) override;

 private:
  TFont PrinterFont(const TFont& Font);
  int PrinterAscent(const TFont& Font);
  std::unique_ptr<TCanvas> Canvas_;
  int Dpi_;
  TFont Font_;  // as the screen knows it
  struct TAscent {
    TFont Font;
    int Ascent;
  };
  std::vector<TAscent> Ascents_;
};

class TPdfPrinter : public TPrinter {
 public:
  // Paper size in points (1/72 inch); Dpi the resolution pages are drawn at.
  TPdfPrinter(std::string FileName, double PaperWidthPt, double PaperHeightPt, int Dpi = 300);
  ~TPdfPrinter() override;
  void BeginDoc() override;
  void NewPage() override;
  void EndDoc() override;
  void Abort() noexcept override;
  int XDPI() const override { return Dpi_; }
  TPrinterCanvas& Canvas() override;
  int PagesStarted() const { return Pages_; }

 private:
  void Close() noexcept;
  std::string FileName_;
  double Width_, Height_;
  int Dpi_;
  int Pages_ = 0;
  struct TState;
  std::unique_ptr<TState> State_;
};

}  // namespace zirk

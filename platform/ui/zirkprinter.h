// A printer as the print routine sees it: a job of pages drawn in printer pixels. No
// toolkit type shows here: a cairo PDF printer lives in platform/text, the GTK print
// operation in platform/gtk.
#pragma once

#include <string_view>

#include "platform/text/zirkfont.h"
#include "platform/zirktypes.h"

namespace zirk {

// Drawing on the page being printed. Fonts are given as the screen knows them (a point
// size, or a pixel size at the screen's resolution) and printed at the printer's.
class TPrinterCanvas {
 public:
  virtual ~TPrinterCanvas() = default;
  virtual void SetFont(const TFont& Font) = 0;
  // The em height in printer pixels Font gets on this printer.
  virtual int FontHeight(const TFont& Font) = 0;
  virtual int TextWidth(const TFont& Font, std::u16string_view Text) = 0;
  // Text in the current font and its colour, top-left at (X, Y), no background.
  virtual void TextOut(int X, int Y, std::u16string_view Text) = 0;
  // The same for Text shaped beside the letters of the text around it, which are not
  // printed: letters that join across take their joined forms.
  virtual int TextWidthBetween(const TFont& Font, std::u16string_view Text, const TTextAround&) {
    return TextWidth(Font, Text);
  }
  virtual void TextOutBetween(int X, int Y, std::u16string_view Text, const TTextAround&) { TextOut(X, Y, Text); }
  virtual void FillRect(const TRect& R, TColor Color) = 0;
  // Filled and outlined in Color.
  virtual void Ellipse(const TRect& Box, TColor Color) = 0;
  virtual void Line(int X1, int Y1, int X2, int Y2, TColor Color, int Width, bool Dotted) = 0;
};

class TPrinter {
 public:
  virtual ~TPrinter() = default;
  // Starts a job on its first page. Errors of the printer raise Exception.
  virtual void BeginDoc() = 0;
  virtual void NewPage() = 0;
  virtual void EndDoc() = 0;
  // Ends a job that failed half-way; never raises.
  virtual void Abort() noexcept = 0;
  // Horizontal resolution, pixels per inch.
  virtual int XDPI() const = 0;
  // The canvas of the page being printed (it may change with NewPage).
  virtual TPrinterCanvas& Canvas() = 0;
};

}  // namespace zirk

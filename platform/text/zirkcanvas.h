// Raster-style drawing over a cairo context: a bitmap's, a window's or a PDF page's.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <memory>
#include <span>
#include <string_view>

#include "platform/text/zirkfont.h"
#include "platform/text/zirkpangosetup.h"
#include "platform/zirktypes.h"

namespace zirk {

class TBitmap;

enum class TPenStyle { psSolid, psDot, psClear };
enum class TBrushStyle { bsSolid, bsClear, bsDiagCross };

// A pen or brush whose colour is clNone draws nothing.
struct TPen {
  TColor Color = clBlack;
  int Width = 1;  // below 1 counts as 1
  TPenStyle Style = TPenStyle::psSolid;
};

struct TBrush {
  TColor Color = clWhite;
  TBrushStyle Style = TBrushStyle::bsSolid;  // a hatch leaves the ground between its lines alone
};

// Coordinates are whole pixels; a rectangle covers Left..Right-1 and Top..Bottom-1, and a
// line covers its start pixel but not its end pixel. Lines and shapes are not antialiased,
// so a 1-pixel pen lights exactly one row of pixels.
class TCanvas {
 public:
  explicit TCanvas(cairo_t* cr);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // Points the canvas at another context, keeping pen and brush.
  void Attach(cairo_t* cr);
  cairo_t* Handle() const { return cr_; }

  TPen Pen;
  TBrush Brush;
  TPoint PenPos;
  // Text is drawn in this font and its colour.
  TFont Font;

  void FillRect(const TRect& r);
  void Rectangle(const TRect& r);  // outline with the pen, inside with the brush
  void Ellipse(const TRect& bounds);
  void Polygon(std::span<const TPoint> points);
  void MoveTo(int x, int y);
  void LineTo(int x, int y);

  void Draw(int x, int y, const TBitmap& bitmap);
  void StretchDraw(const TRect& dest, const TBitmap& bitmap);
  // Copies pixels (no blending on raster targets), scaling when the sizes differ.
  void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect);

  // Reads the target's pixel; clNone unless the target is an image surface.
  TColor Pixel(int x, int y) const;

  // UTF-8 text with its top-left at (x, y): the baseline lies the font's ascent below y, as
  // the font measurer reports it. Only the glyphs are drawn; the ground stays.
  void TextOut(int x, int y, std::string_view utf8);
  // The same with the baseline at `baseline`.
  void TextOutOnBaseline(int x, int baseline, std::string_view utf8);
  // TextOut of utf8 shaped between the letters beside it (of neighbouring pieces drawn on
  // their own), which are not drawn: letters that join across the pieces take their joined
  // forms, and the text takes the width they give it; laid out in the paragraph's direction
  // (TPangoSetup::SetTextBetween).
  void TextOutBetween(int x, int y, std::string_view utf8, const TPangoSetup::TBeside& beside);
  void TextOutBetweenOnBaseline(int x, int baseline, std::string_view utf8, const TPangoSetup::TBeside& beside);
  // The width TextOutBetween gives the text.
  int TextWidthBetween(std::string_view utf8, const TPangoSetup::TBeside& beside);
  // The advance of the text in the current font.
  int TextWidth(std::string_view utf8);

 private:
  bool SetPenSource();
  bool HasBrush() const;
  void FillWithBrush();
  void StrokeWithPen();

  struct TTextCache;
  TTextCache& Text();
  // Draws the layout's first line in the font's colour, its left at x.
  void ShowFirstLine(PangoLayout* layout, int x, int baseline);
  // A layout of its own in the current font holding utf8 between the letters beside it
  // (the cached layouts keep their attributes); Width receives the text's width.
  GObjectPtr<PangoLayout> LayoutBetween(std::string_view utf8, const TPangoSetup::TBeside& beside, int& Width);

  cairo_t* cr_ = nullptr;
  std::unique_ptr<TTextCache> text_;
};

}  // namespace zirk

/*
 * Prints to a PDF file through cairo. TPdfPrinter owns the PDF surface and a cairo context scaled
 * so that user space is in printer pixels, and hands out a TCairoPrinterCanvas that draws on it
 * through TCanvas. The canvas converts UTF-16 to UTF-8 and gives each font a pixel size in printer
 * pixels before TCanvas measures or draws; text is placed by its top, using a screen measurer's
 * ascent scaled to printer height and cached per font. BeginDoc must come before NewPage, Canvas
 * and EndDoc; Abort, which the destructor also runs, closes the job and deletes the file.
 */
#include "platform/text/zirkpdfprinter.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/text/zirkcanvas.h"
#include "platform/text/zirkfontmeasurer.h"
#include "platform/text/zirkpangosetup.h"
#include "platform/text/zirktextbreaks.h"
#include "platform/text/zirkscreen.h"

namespace zirk {

namespace {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8Of(std::u16string_view Text) {
  // One byte per unit is reserved; other characters grow the string as needed.
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0, units = 1; i < Text.size(); i += units) {
    const char32_t c = CodePointAt(Text, i, units);
    // Standard UTF-8 by range: U+00E9 gives 0xC3 0xA9. A NUL is written as a zero byte, unlike in
    // PangoUtf8.
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6);
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3F));
      out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Rounds to the nearest integer, then clamps to plus or minus 1e9, so the cast to int stays in
// range.
int RoundClamp(double V) { return static_cast<int>(std::clamp(std::nearbyint(V), -1e9, 1e9)); }

}  // namespace

TCairoPrinterCanvas::TCairoPrinterCanvas(void* Cairo, int Dpi)
    : Canvas_(std::make_unique<TCanvas>(static_cast<cairo_t*>(Cairo))), Dpi_(Dpi) {}

TCairoPrinterCanvas::~TCairoPrinterCanvas() = default;

// A 16-pixel font on a 96-dpi screen printed at 600 dpi gives 16 * 600 / 96 = 100; a 12-point font
// gives 12 * 600 / 72 = 100.
int TCairoPrinterCanvas::FontHeight(const TFont& Font) {
  // A point size is an absolute length; a pixel size is the screen's.
  if (Font.PixelSize > 0) return std::max(1, RoundClamp(double(Font.PixelSize) * Dpi_ / ScreenDPI()));
  return std::max(1, RoundClamp(std::max(Font.Size, 1) * double(Dpi_) / 72.0));
}

TFont TCairoPrinterCanvas::PrinterFont(const TFont& Font) {
  TFont f = Font;
  // A set PixelSize makes TPangoSetup size the font absolutely in printer pixels, capped at
  // TPangoSetup::kMaxPixelSize.
  f.PixelSize = FontHeight(Font);
  return f;
}

void TCairoPrinterCanvas::SetFont(const TFont& Font) {
  // Font_ keeps the caller's font, whose screen metrics PrinterAscent looks up; the canvas draws
  // with the printer-sized copy.
  Font_ = Font;
  Canvas_->Font = PrinterFont(Font);
}

int TCairoPrinterCanvas::PrinterAscent(const TFont& Font) {
  // Matched field by field on name, both sizes and style; the cache is a list searched in order,
  // growing by one entry per distinct font.
  const auto same = [&](const TAscent& A) {
    return A.Font.Name == Font.Name && A.Font.Size == Font.Size && A.Font.PixelSize == Font.PixelSize &&
           A.Font.Style == Font.Style;
  };
  if (auto it = std::find_if(Ascents_.begin(), Ascents_.end(), same); it != Ascents_.end()) return it->Ascent;
  const TFontMetrics screen = TFontMeasurer(Font).Metrics();
  const int height = std::abs(screen.Height);
  // The screen ascent scaled by printer height over screen height: ascent 13 at height 16, printed
  // 100 pixels high, gives 81.25, rounded to 81.
  const int ascent = height ? RoundClamp(double(screen.Ascent) * FontHeight(Font) / height) : screen.Ascent;
  Ascents_.push_back({Font, ascent});
  return ascent;
}

int TCairoPrinterCanvas::TextWidth(const TFont& Font, std::u16string_view Text) {
  // Measures in Font without changing the font TextOut draws with: the canvas font is put back
  // afterwards.
  const TFont kept = Canvas_->Font;
  Canvas_->Font = PrinterFont(Font);
  const int w = Canvas_->TextWidth(Utf8Of(Text));
  Canvas_->Font = kept;
  return w;
}

void TCairoPrinterCanvas::TextOut(int X, int Y, std::u16string_view Text) {
  // Y is the top of the text; drawing on a baseline at top plus ascent keeps fallback glyphs from
  // moving the line.
  Canvas_->TextOutOnBaseline(X, RoundClamp(double(Y) + PrinterAscent(Font_)), Utf8Of(Text));
}

int TCairoPrinterCanvas::TextWidthBetween(const TFont& Font, std::u16string_view Text, const TTextAround& Around) {
  const TFont kept = Canvas_->Font;
  Canvas_->Font = PrinterFont(Font);
  const std::string before = Utf8Of(Around.Before), after = Utf8Of(Around.After);
  // The width is asked without the paragraph direction; drawing below passes Around.Base too.
  const int w = Canvas_->TextWidthBetween(Utf8Of(Text), {before, after, Around.BeforeApart, Around.AfterApart});
  Canvas_->Font = kept;
  return w;
}

void TCairoPrinterCanvas::TextOutBetween(int X, int Y, std::u16string_view Text, const TTextAround& Around) {
  const std::string before = Utf8Of(Around.Before), after = Utf8Of(Around.After);
  Canvas_->TextOutBetweenOnBaseline(X, RoundClamp(double(Y) + PrinterAscent(Font_)), Utf8Of(Text),
                                    {before, after, Around.BeforeApart, Around.AfterApart, Around.Base});
}

void TCairoPrinterCanvas::FillRect(const TRect& R, TColor Color) {
  // Replaces whatever brush was set with a solid one of Color.
  Canvas_->Brush = {Color, TBrushStyle::bsSolid};
  Canvas_->FillRect(R);
}

void TCairoPrinterCanvas::Ellipse(const TRect& Box, TColor Color) {
  Canvas_->Brush = {Color, TBrushStyle::bsSolid};
  // The outline is one printer pixel wide, in the fill colour.
  Canvas_->Pen = {Color, 1, TPenStyle::psSolid};
  Canvas_->Ellipse(Box);
}

void TCairoPrinterCanvas::Line(int X1, int Y1, int X2, int Y2, TColor Color, int Width, bool Dotted) {
  Canvas_->Pen = {Color, Width, Dotted ? TPenStyle::psDot : TPenStyle::psSolid};
  Canvas_->MoveTo(X1, Y1);
  Canvas_->LineTo(X2, Y2);
}

struct TPdfPrinter::TState {
  cairo_surface_t* Surface = nullptr;
  cairo_t* Cr = nullptr;
  std::unique_ptr<TCairoPrinterCanvas> Canvas;
};

TPdfPrinter::TPdfPrinter(std::string FileName, double PaperWidthPt, double PaperHeightPt, int Dpi)
    : FileName_(std::move(FileName)), Width_(PaperWidthPt), Height_(PaperHeightPt), Dpi_(std::clamp(Dpi, 1, 2400)) {}

TPdfPrinter::~TPdfPrinter() { Abort(); }

void TPdfPrinter::BeginDoc() {
  // One job at a time: a second BeginDoc before EndDoc or Abort throws.
  if (State_) throw Exception("A print job is already running");
  auto state = std::make_unique<TState>();
  // The paper size is in points, as the cairo PDF surface takes it.
  state->Surface = cairo_pdf_surface_create(FileName_.c_str(), Width_, Height_);
  // A failed surface is still destroyed; State_ stays empty, so BeginDoc may be called again.
  if (cairo_surface_status(state->Surface) != CAIRO_STATUS_SUCCESS) {
    const std::string why = cairo_status_to_string(cairo_surface_status(state->Surface));
    cairo_surface_destroy(state->Surface);
    throw EStreamError("Cannot print to \"" + FileName_ + "\": " + why);
  }
  state->Cr = cairo_create(state->Surface);
  // User space in printer pixels.
  cairo_scale(state->Cr, 72.0 / Dpi_, 72.0 / Dpi_);
  state->Canvas = std::make_unique<TCairoPrinterCanvas>(state->Cr, Dpi_);
  State_ = std::move(state);
  Pages_ = 1;
}

void TPdfPrinter::NewPage() {
  if (!State_) throw Exception("No print job is running");
  const auto lock = TPangoSetup::LockText();  // the page's fonts are written out
  // Emits the current page and starts a blank one on the same context.
  cairo_show_page(State_->Cr);
  ++Pages_;
}

void TPdfPrinter::Close() noexcept {
  if (!State_) return;
  const auto lock = TPangoSetup::LockText();  // finishing embeds the fonts
  // The canvas goes before the cairo context it draws on; the surface is left for the caller to
  // read its status and destroy.
  State_->Canvas.reset();
  cairo_destroy(State_->Cr);
  // Finishing writes the file out; any write error is left in the surface status.
  cairo_surface_finish(State_->Surface);
}

void TPdfPrinter::EndDoc() {
  if (!State_) throw Exception("No print job is running");
  Close();
  // Read after finishing, so errors in writing the file are reported; State_ is cleared before
  // throwing, so a later Abort leaves the file alone.
  const cairo_status_t status = cairo_surface_status(State_->Surface);
  cairo_surface_destroy(State_->Surface);
  State_.reset();
  if (status != CAIRO_STATUS_SUCCESS)
    throw EStreamError("Cannot print to \"" + FileName_ + "\": " + cairo_status_to_string(status));
}

void TPdfPrinter::Abort() noexcept {
  if (!State_) return;
  Close();
  cairo_surface_destroy(State_->Surface);
  State_.reset();
  // A half-printed file is no document.
  std::remove(FileName_.c_str());
}

TPrinterCanvas& TPdfPrinter::Canvas() {
  if (!State_) throw Exception("No print job is running");
  return *State_->Canvas;
}

}  // namespace zirk

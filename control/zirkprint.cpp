/*
 * Prints the document by laying it out again at the printer's resolution and then walking the node
 * tree in order. PrintDocument puts the renderer into printing mode with a zoom of printer DPI
 * over screen DPI, and installs a TPrinterMeasure so that layout takes widths and heights from the
 * printer canvas. It then relays out the document and hands over to TPrintRun. TPrintRun recurses
 * through containers and prints each text item one wrapped line at a time, starting new pages
 * whenever a rectangle's bottom passes the current page and shifting rectangles up by the page's
 * top. Afterwards, or on failure, the control goes back to zoom 1 and screen layout.
 */
#include "control/zirkprint.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "control/zirkcontrol.h"
#include "model/base/zirkscope.h"
#include "model/layout/zirkrendering.h"
#include "model/tree/zirkcontainers.h"
#include "model/tree/zirkitems.h"
#include "platform/text/zirkscreen.h"

namespace zirk {

namespace {

// The layout pass measures on the printer through this.
class TPrinterMeasure : public TPrintMeasure {
 public:
  explicit TPrinterMeasure(TPrinter& Printer) : Printer_(Printer) {}
  // Each byte becomes one UTF-16 unit holding its unsigned value, so bytes 128-255 give
  // U+0080-U+00FF instead of the sign-extended values the plain copy would produce.
  int32_t TextWidth(const TFont& Font, std::string_view Bytes) override {
    std::u16string wide(Bytes.begin(), Bytes.end());
    for (size_t i = 0; i < Bytes.size(); ++i) wide[i] = static_cast<unsigned char>(Bytes[i]);
    return Printer_.Canvas().TextWidth(Font, wide);
  }
  int32_t WideTextWidth(const TFont& Font, std::u16string_view Text) override {
    return Printer_.Canvas().TextWidth(Font, Text);
  }
  int32_t WideTextWidthBetween(const TFont& Font, std::u16string_view Text, const TTextAround& Around) override {
    return Printer_.Canvas().TextWidthBetween(Font, Text, Around);
  }
  int32_t FontHeight(const TFont& Font) override { return Printer_.Canvas().FontHeight(Font); }

 private:
  TPrinter& Printer_;
};

// One printing pass. PageTop_ is the document y where the current page begins, and it grows by one
// page height each time PageTest starts a page.
class TPrintRun {
 public:
  TPrintRun(TZirkDocument& Doc, TPrinter& Printer)
      : Doc_(Doc), Printer_(Printer), Dpi_(Printer.XDPI()) {}

  void Run() {
    for (int i = 0; i < Doc_.ChildCount(); ++i) {
      TNode* child = Doc_.Child(i);
      if (child->HasChildNodes())
        PrintContainer(*child);
      else
        PrintItem(*child);
    }
  }

 private:
  // A length in screen pixels in printer pixels.
  int P(int V) const {
    // At 600 printer DPI and 96 screen DPI, 6 screen pixels give 37.5, which rounds to 38; the
    // clamp keeps the conversion to int defined.
    const double v = std::nearbyint(static_cast<double>(Dpi_) * V / ScreenDPI());
    return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
  }

  // Starts as many pages as it takes for R to end on the page being printed.
  void PageTest(const TRect& R) {
    const int64_t height = Doc_.SheetInfo->ScaledPageHeight;
    // A zero or negative page height would make the loop below run forever.
    if (height <= 0) return;
    // With page height 1000, PageTop_ 0 and R.Bottom 2500, two pages are started and PageTop_ ends
    // at 2000.
    while (PageTop_ + height < R.Bottom) {
      Printer_.NewPage();
      PageTop_ += height;
    }
  }

  // Turns document coordinates into coordinates on the current page.
  TRect Shifted(TRect R) const {
    const int top = static_cast<int>(PageTop_);
    R.Top -= top;
    R.Bottom -= top;
    return R;
  }

  // The printer's size of I's screen metric Value, the ratio the layout pass uses.
  int Scaled(TTextItem& I, int32_t Value) {
    const TZirkCachedFont* entry = I.Font ? I.Font->CachedFont : nullptr;
    const TFont* paint = I.Font ? I.Font->GetPaintFont() : nullptr;
    if (!entry || !paint) return Value;
    Canvas().SetFont(*paint);
    // A zero cached height leaves Value unscaled instead of dividing by zero.
    if (entry->Height() == 0) return Value;
    // The heights are compared by magnitude. A cached height of 16 and a printer height of 100
    // give a ratio of 6.25, so an ascent of 13 becomes 81.
    const double ratio = std::abs(Canvas().FontHeight(*paint)) / static_cast<double>(std::abs(entry->Height()));
    return static_cast<int>(std::nearbyint(Value * ratio));
  }
  int PrinterAscent(TTextItem& I) { return I.Font && I.Font->CachedFont ? Scaled(I, I.Font->CachedFont->Ascent()) : 0; }
  int PrinterLineHeight(TTextItem& I) {
    return I.Font && I.Font->CachedFont ? Scaled(I, I.Font->CachedFont->LineHeight()) : 0;
  }

  void PrintContainer(TNode& C) {
    const TParagraph* para = NodeAs<TParagraph>(&C);
    const TContainer* container = NodeAs<TContainer>(&C);
    for (int i = 0; i < C.ChildCount(); ++i) {
      TNode* child = C.Child(i);
      if (child->HasChildNodes()) {
        PrintContainer(*child);
        continue;
      }
      TTextItem* text = NodeAs<TTextItem>(child);
      if (TVisibleItem* visible = NodeAs<TVisibleItem>(child)) {
        if (text) text->CurrentLine = 0;
        PageTest(visible->GetRect());
      }
      if (i == 0 && text && para && para->ListStyle != 0 && container) ListMarker(*text, *para, container->MarkerWidth);
      PrintItem(*child);
    }
  }

  void ListMarker(TTextItem& I, const TParagraph& Para, int M) {
    const TZirkFont* font = I.Font;
    if (!font) return;
    TRect r = Shifted(I.GetRect());
    // Before the line's leftmost piece, which a line ordered right to left may not start with.
    r.Left = GetSegmentLineLeft(&I, 0);
    const int a = PrinterAscent(I);
    // The marker box lies M-8 to M-3 screen pixels left of the line start and 1 to 6 pixels above
    // the baseline, each scaled by P: with M 20 at equal DPI, x runs from Left-17 to Left-12.
    const TRect box = Rect(r.Left - P(M - 3), r.Top + a - P(6), r.Left - P(M - 8), r.Top + a - P(1));
    switch (Para.ListStyle) {
      case 1: Canvas().Ellipse(box, font->Color); break;
      case 2: Canvas().FillRect(box, font->Color); break;
      case 3: {
        if (const TFont* paint = font->GetPaintFont()) Canvas().SetFont(*paint);
        // A number text such as "3." is drawn M pixels left of the line, top-aligned; it is plain
        // ASCII, so widening byte by byte is exact.
        const std::string n = std::to_string(Para.ListNumber) + ".";
        Canvas().TextOut(r.Left - P(M), r.Top, std::u16string(n.begin(), n.end()));
        break;
      }
      default: break;
    }
  }

  // Non-text leaves print nothing. CurrentLine selects the line that GetRect and
  // GetCurrentLineText read, so the page test and the drawing both apply to that line.
  void PrintItem(TNode& Node) {
    TTextItem* I = NodeAs<TTextItem>(&Node);
    if (!I) return;
    const int lines = I->Wrap.GetLineCount();
    for (int l = 0; l < lines; ++l) {
      I->CurrentLine = l;
      PageTest(I->GetRect());
      PrintTextLine(*I);
    }
  }

  void PrintTextLine(TTextItem& I) {
    const TZirkFont* font = I.Font;
    const TFont* paint = font ? font->GetPaintFont() : nullptr;
    if (!paint) return;
    const TRect r = Shifted(I.GetRect());
    if (font->BackColor != clNone) Canvas().FillRect(r, font->BackColor);
    Canvas().SetFont(*paint);
    // Every character prints as itself, not as the character of its low byte; letters that
    // join the runs beside take their joined forms.
    const TJoinContext around = JoinContextOf(I, I.CurrentLine);
    // When DrawnPastLeft holds, the text starts one printer space width further left.
    const int past = DrawnPastLeft(I) ? Canvas().TextWidth(*paint, u" ") : 0;
    Canvas().TextOutBetween(r.Left - past, r.Top, I.GetCurrentLineText(), around.Around());
    // The decorations are drawn in black whatever the font color is.
    if (font->Underline != 0) PrintUnderline(I, r, clBlack);
    if (font->Style & fsStrikeOut) PrintStrikeOut(I, r, clBlack);
  }

  void PrintUnderline(TTextItem& I, const TRect& R, TColor Color) {
    // The thickness is a twentieth of the printer line height plus one, so it is at least 1; a
    // line height of 100 gives 6.
    const int w = PrinterLineHeight(I) / 20 + 1;
    const int ascent = PrinterAscent(I);
    const int y = R.Top + ascent + w;
    Canvas().Line(R.Left, y, R.Right, y, Color, w, I.Font->Underline == 3);
    // Underline value 2 adds a second, plain line below the first; value 3 sets the last Line flag
    // on the first.
    if (I.Font->Underline == 2) {
      const int y2 = R.Top + ascent + 3 + (2 * w - 1);
      Canvas().Line(R.Left, y2, R.Right, y2, Color, w, false);
    }
  }

  void PrintStrikeOut(TTextItem& I, const TRect& R, TColor Color) {
    const int w = PrinterLineHeight(I) / 20 + 1;
    // The strike-out line sits half the ascent below the top, moved down by its own thickness.
    const int y = R.Top + PrinterAscent(I) / 2 + w;
    Canvas().Line(R.Left, y, R.Right, y, Color, w, false);
  }

  TZirkDocument& Doc_;
  TPrinter& Printer_;
  int Dpi_;
  int64_t PageTop_ = 0;
  // Asked each time: a printer may give each page a canvas of its own.
  TPrinterCanvas& Canvas() { return Printer_.Canvas(); }
};

}  // namespace

// The printing state is set before Relayout so that layout measures with the printer. ended is set
// before EndDoc, so a failure inside EndDoc does not Abort the job. The guard is released only
// after EndDoc, and the final toScreen runs unguarded so its own error reaches the caller.
void PrintDocument(TCustomZirkControl& Control, TPrinter& Printer) {
  TZirkDocument& doc = *Control.Document;
  TCustomRenderer& renderer = *doc.Renderer;
  auto* layout = dynamic_cast<TDefaultRenderer*>(&renderer);
  Printer.BeginDoc();
  bool ended = false;
  TPrinterMeasure measure(Printer);
  // Remembered so that the screen measuring is put back afterwards.
  TPrintMeasure* const screenMeasure = layout ? layout->PrintMeasure : nullptr;
  // Back to the screen: zoom 1, out of printing mode, laid out again.
  const auto toScreen = [&] {
    Control.SetZoom(1.0);
    renderer.Printing = false;
    if (layout) layout->PrintMeasure = screenMeasure;
    renderer.FirstDirty = nullptr;
    renderer.LastDirty = nullptr;
    doc.Relayout();
  };
  // Also when printing fails; the printer's error is the one that reaches the caller.
  auto onFailure = ScopeExit([&] {
    if (!ended) Printer.Abort();
    try {
      toScreen();
    } catch (...) {
    }
  });
  // A 600 DPI printer and a 96 DPI screen give a zoom of 6.25.
  const double zoom = static_cast<double>(Printer.XDPI()) / ScreenDPI();
  Control.Zoom = zoom;
  doc.SheetInfo->SetZoom(zoom);
  renderer.ScaleX = zoom;
  renderer.ScaleY = zoom;
  renderer.Printing = true;
  if (layout) layout->PrintMeasure = &measure;
  renderer.FirstDirty = nullptr;
  renderer.LastDirty = nullptr;
  doc.Relayout();
  TPrintRun(doc, Printer).Run();
  ended = true;
  Printer.EndDoc();
  onFailure.Release();
  toScreen();
}

}  // namespace zirk

/*
 * Draws the ruler on a tool panel and turns mouse drags into marker moves. The indent setters take
 * document units and centre a marker rectangle on the margin plus the value times Scale; the
 * getters read a marker's centre back and divide by Scale. Painting goes through a canvas shifted
 * by -ScrollX, and every mouse handler adds ScrollX back, so markers, tabs and hit tests all work
 * in page coordinates. Drags move the rectangles live, and changes are reported through Changed,
 * which sorts the tab stops before calling OnChange.
 */
#include "control/zirkruler.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "control/zirkscrollingcontrol.h"
#include "model/base/zirkascii.h"
#include "model/base/zirklib.h"
#include "platform/text/zirkbitmap.h"
#include "platform/text/zirkfontfamilies.h"
#include "platform/text/zirkscreen.h"
#include "platform/text/zirksyscolors.h"

namespace zirk {

// Ordered as the TRulerUnits values, so a menu tag is also the unit that UnitsClick stores.
const char* const RulerUnitNames[4] = {"centimeters", "inches", "pixels", "picas"};

namespace {

constexpr TColor kTickGrey = 0x808080;
constexpr int kBandTop = 5;
constexpr int kBandBottom = 20;

// Rounds to the nearest integer under the current rounding mode (ties to even by default) and
// clamps into the int range; NaN and infinities give 0, so dividing by a zero Scale still yields a
// defined int.
int RoundI(double V) {
  if (!std::isfinite(V)) return 0;
  return static_cast<int>(std::clamp(std::nearbyint(V), -2147483648.0, 2147483647.0));
}

}  // namespace

TZirkRuler::TZirkRuler(TToolPanelWidget& Panel) : Panel_(Panel) {
  // PageWidth starts from GetPaperSizePx at the screen resolution and holds until SetPageWidth is
  // called.
  PageWidth = GetPaperSizePx(4, ScreenDPI()).X;
  const int m = MarkerSize;
  // With MarkerSize 13, the left rectangle spans y 14 to 20 and BothIndentRect spans 20 to 27.
  // Together they split the 13-row left marker picture, drawn at y 14, into the part that moves
  // the left indent and the part that moves both indents.
  LeftIndentRect = Rect(10, m + 1, 10 + 9, m + 1 + 13 / 2);
  RightIndentRect = Rect(400, m + 1, 400 + 9, m + 8 + 1);
  FirstIndentRect = Rect(10, m - 1 - 7, 10 + 9, m - 1);
  BothIndentRect = Rect(10, m + 1 + 13 / 2, 10 + 9, m + 13 + 1);
  IndentMarkerWidth = 9;
  Font.Color = clBlack;
  Font.PixelSize = 8;
  const std::vector<AnsiString> installed = InstalledFontFamilies();
  // The font takes the last of these four names that is installed, compared case-insensitively; if
  // none is installed, the font keeps its default name.
  for (const char* name : {"Helvetica", "helvetica", "Arial", "arial"})
    for (const AnsiString& family : installed)
      if (SameTextAscii(family, name)) Font.Name = name;
  Panel_.SetHeight(26);
  Panel_.SetMenu({RulerUnitNames, RulerUnitNames + 4});
  Panel_.OnPaint = [this](TToolCanvas& C) { Paint(C); };
  Panel_.OnMouseDown = [this](TMouseButton B, TShiftState S, int X, int Y) { MouseDown(B, S, X, Y); };
  Panel_.OnMouseMove = [this](TShiftState S, int X, int Y) { MouseMove(S, X, Y); };
  Panel_.OnMouseUp = [this](TMouseButton B, TShiftState S, int X, int Y) { MouseUp(B, S, X, Y); };
  Panel_.OnMenu = [this](int Tag) { UnitsClick(Tag); };
}

void TZirkRuler::SetPageWidth(int V) { PageWidth = V; }
void TZirkRuler::SetLeftMargin(int V) { LeftMargin = V; }
void TZirkRuler::SetRightMargin(int V) { RightMargin = V; }
void TZirkRuler::SetScale(double V) { Scale = V; }

// With IndentMarkerWidth 9, the rectangle runs from X-4 to X+4, so Centre (Left + 4) gives X back.
void TZirkRuler::PlaceAt(TRect& R, int X) const {
  R.Left = X - IndentMarkerWidth / 2;
  R.Right = X + IndentMarkerWidth / 2;
}

void TZirkRuler::SetLeftIndent(int V) {
  // Example: LeftMargin 60, V 100 and Scale 1.5 give x 210; the left and both-indent rectangles
  // always move together.
  const int x = LeftMargin + RoundI(V * Scale);
  PlaceAt(LeftIndentRect, x);
  PlaceAt(BothIndentRect, x);
  Invalidate();
}

void TZirkRuler::SetFirstLineIndent(int V) {
  PlaceAt(FirstIndentRect, LeftMargin + RoundI(V * Scale));
  Invalidate();
}

void TZirkRuler::SetRightIndent(int V) {
  // Measured inwards from the right margin: PageWidth 800, RightMargin 60 and V 40 at Scale 1
  // centre the marker at 700.
  PlaceAt(RightIndentRect, PageWidth - RoundI(V * Scale) - RightMargin);
  Invalidate();
}

void TZirkRuler::SetTabStops(const std::vector<int>* List) {
  if (!List) return;
  Tabs.clear();
  // Tab stops are stored as scaled pixels from the page's left edge, and Paint draws them at
  // exactly those x values.
  for (int t : *List) Tabs.push_back(RoundI(t * Scale));
}

int TZirkRuler::GetLeftIndent() const { return RoundI(Centre(LeftIndentRect) / Scale); }
int TZirkRuler::GetFirstLineIndent() const { return RoundI(Centre(FirstIndentRect) / Scale); }
int TZirkRuler::GetRightIndent() const {
  // Worked in double so the subtraction cannot overflow before the division by Scale.
  return RoundI((static_cast<double>(PageWidth) - RightMargin - Centre(RightIndentRect)) / Scale);
}

void TZirkRuler::GetTabStops(std::vector<int>* List) const {
  if (!List) return;
  List->clear();
  for (int t : Tabs) List->push_back(RoundI(t / Scale));
}

void TZirkRuler::Changed(uint8_t Kind) {
  // Tabs are sorted only when a tab change is reported, so they may be out of order while a tab is
  // being dragged.
  if (Kind == rcTabStops) std::sort(Tabs.begin(), Tabs.end());
  if (OnChange) OnChange(this, Kind);
}

void TZirkRuler::UnitsClick(int Tag) {
  // Tags outside the four units are ignored, so a menu click can only store one of the four units.
  if (Tag < 0 || Tag > 3) return;
  Units = static_cast<uint8_t>(Tag);
  Invalidate();
}

bool TZirkRuler::Enabled() const { return Panel_.Enabled(); }
void TZirkRuler::SetEnabled(bool Value) { Panel_.SetEnabled(Value); }
void TZirkRuler::Invalidate() { Panel_.Invalidate(); }

namespace {

// The panel's canvas seen in ruler coordinates: x 0 is the page's left edge.
class TShiftedCanvas : public TToolCanvas {
 public:
  // D is added to every x coordinate, while y coordinates and text widths pass through unchanged.
  // Paint passes -ScrollX, so page x equal to ScrollX lands on the panel's left edge.
  TShiftedCanvas(TToolCanvas& Canvas, int DX) : C(Canvas), D(DX) {}
  void FillRect(const TRect& R, TColor Color) override { C.FillRect(Rect(R.Left + D, R.Top, R.Right + D, R.Bottom), Color); }
  void FrameRect(const TRect& R, TColor Color) override {
    C.FrameRect(Rect(R.Left + D, R.Top, R.Right + D, R.Bottom), Color);
  }
  void Line(int X1, int Y1, int X2, int Y2, TColor Color) override { C.Line(X1 + D, Y1, X2 + D, Y2, Color); }
  void SetFont(const TFont& Font) override { C.SetFont(Font); }
  void TextOut(int X, int Y, const std::string& Text) override { C.TextOut(X + D, Y, Text); }
  int TextWidth(const std::string& Text) override { return C.TextWidth(Text); }
  void Draw(int X, int Y, const TBitmap& Bitmap) override { C.Draw(X + D, Y, Bitmap); }

 private:
  TToolCanvas& C;
  const int D;
};

}  // namespace

void TZirkRuler::SetScrollX(int V) {
  // An unchanged value returns early, so scroll events that do not move sideways cause no repaint.
  if (V == ScrollX) return;
  ScrollX = V;
  Invalidate();
}

void TZirkRuler::Paint(TToolCanvas& PanelCanvas) {
  // Painted unshifted, over the wider of the panel and the page, so the face colour lies under the
  // whole ruler at any scroll.
  PanelCanvas.FillRect(Rect(0, 0, std::max(Panel_.Width(), PageWidth + 1), 26), ColorToRGB(clBtnFace));
  TShiftedCanvas Canvas(PanelCanvas, -ScrollX);
  const bool enabled = Enabled();
  if (enabled) Canvas.FillRect(Rect(LeftMargin, kBandTop, PageWidth - RightMargin, kBandBottom), clWhite);
  Canvas.FrameRect(Rect(0, kBandTop, PageWidth, kBandBottom), kTickGrey);
  Canvas.SetFont(Font);
  PaintTicks(Canvas);
  // A disabled ruler shows only the frame and the ticks: no white band between the margins and no
  // markers.
  if (!enabled) return;
  Canvas.Draw(LeftIndentRect.Left, LeftIndentRect.Top, RulerLeftMarker);
  Canvas.Draw(RightIndentRect.Left, RightIndentRect.Top, RulerRightMarker);
  Canvas.Draw(FirstIndentRect.Left, FirstIndentRect.Top, RulerFirstLineMarker);
  for (int t : Tabs) Canvas.Draw(t, RightIndentRect.Top, RulerTabMarker);
}

void TZirkRuler::PaintTicks(TToolCanvas& Canvas) {
  // Screen pixels per inch at the current zoom; for example, 96 dpi at Scale 1.5 gives 144.
  const int ppi = RoundI(ScreenDPI() * Scale);
  // A scale that gives no distance between ticks would never reach the page's end.
  if (ppi <= 0 || !(Scale > 0) || !std::isfinite(Scale)) return;
  // X of step n, and how far n steps, per pass; Step 0 leaves the pass out.
  struct TPass {
    double Divisor;  // X = Round(n * PPI / Divisor), or Round(n * Scale) for pixels
    int Step;
  };
  TPass numbers{}, halves{}, shorts{};
  const bool pixels = Units == ruPixels;
  // In centimetres, each number step is 1 cm (96 ppi puts 3 at round(3*96/2.54) = 113), and the
  // half and short passes step 0.5 cm and 0.25 cm. Inches use whole, half and quarter inches.
  // Pixels put a number every 100 and a short tick every 25 at n*Scale. Picas put a number and a
  // short tick on each pica.
  switch (Units) {
    case ruInches: numbers = {1, 1}; halves = {2, 1}; shorts = {4, 1}; break;
    case ruPixels: numbers = {1, 100}; shorts = {1, 25}; break;
    case ruPicas: numbers = {6, 1}; shorts = {6, 1}; break;
    default: numbers = {2.54, 1}; halves = {5.08, 1}; shorts = {10.16, 1}; break;
  }
  const auto xOf = [&](const TPass& P, int n) {
    return pixels ? RoundI(n * Scale) : RoundI(static_cast<double>(n) * ppi / P.Divisor);
  };
  // Walks n in Steps until x passes PageWidth; the guard above keeps ppi and Scale positive, so x
  // grows with n and the loop ends.
  const auto run = [&](const TPass& P, const auto& Draw) {
    if (P.Step == 0) return;
    for (int n = 0;; n += P.Step) {
      const int x = xOf(P, n);
      if (x > PageWidth) break;
      Draw(n, x);
    }
  };
  run(numbers, [&](int n, int x) {
    // The label is n itself, centred on x at y 7, so in pixels the tick at 100 reads 100; 0 and
    // the page's right edge get no label.
    if (n <= 0 || x >= PageWidth) return;
    const std::string text = std::to_string(n);
    Canvas.TextOut(x - Canvas.TextWidth(text) / 2, 7, text);
  });
  run(halves, [&](int n, int x) {
    // Only odd half steps draw, because even ones fall on a number; these ticks run from y 14 and
    // are longer than the short ticks, which start at y 16.
    if (n > 0 && x != 0 && n % 2 == 1 && x < PageWidth) Canvas.Line(x, 14, x, 19, kTickGrey);
  });
  run(shorts, [&](int n, int x) {
    if (n > 0 && x < PageWidth) Canvas.Line(x, 16, x, 19, kTickGrey);
  });
}

namespace {
bool Inside(const TRect& R, int X, int Y) { return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom; }
}  // namespace

void TZirkRuler::MouseDown(TMouseButton, TShiftState Shift, int X, int Y) {
  // Only a press whose shift state equals ssLeft alone is handled.
  if (Shift != ssLeft) return;
  X += ScrollX;
  DragMarker = 0;
  // Later hit tests override earlier ones, so BothIndentRect wins where it overlaps, and a tab
  // hit, whose area is widened to x-2..x+7 and three rows lower, wins over all. A click that hits
  // nothing adds a tab at the unclamped x and reports it at once.
  if (Inside(LeftIndentRect, X, Y)) DragMarker = rcLeftIndent;
  if (Inside(RightIndentRect, X, Y)) DragMarker = rcRightIndent;
  if (Inside(FirstIndentRect, X, Y)) DragMarker = rcFirstIndent;
  if (Inside(BothIndentRect, X, Y)) DragMarker = rcBothIndents;
  for (size_t i = 0; i < Tabs.size(); ++i) {
    const TRect area = Rect(Tabs[i] - 2, RightIndentRect.Top, Tabs[i] + 7, RightIndentRect.Bottom + 3);
    if (Inside(area, X, Y)) {
      DraggedTab = static_cast<int>(i);
      DragMarker = rcTabStops;
      break;
    }
  }
  if (DragMarker == 0) {
    Tabs.push_back(X);
    Invalidate();
    Changed(rcTabStops);
  }
}

void TZirkRuler::MouseMove(TShiftState Shift, int X, int Y) {
  if (Shift != ssLeft) return;
  X += ScrollX;
  // Example: LeftMargin 60, PageWidth 800 and RightMargin 60 keep every dragged marker between 60
  // and 740.
  X = std::max(LeftMargin, std::min(X, PageWidth - RightMargin));
  switch (DragMarker) {
    case rcLeftIndent:
      PlaceAt(LeftIndentRect, X);
      PlaceAt(BothIndentRect, X);
      break;
    case rcTabStops:
      if (DraggedTab >= 0 && DraggedTab < static_cast<int>(Tabs.size())) {
        Tabs[static_cast<size_t>(DraggedTab)] = X;
        // Dragging a tab more than 30 pixels down, past the 26-pixel panel, deletes it and ends
        // the drag with an immediate report.
        if (Y > 30) {
          Tabs.erase(Tabs.begin() + DraggedTab);
          DraggedTab = -1;
          DragMarker = 0;
          Changed(rcTabStops);
          Invalidate();
        }
      }
      break;
    case rcBothIndents: {
      // d keeps the first-line marker's offset from the left marker, so dragging both indents
      // carries the first-line indent along.
      const int d = FirstIndentRect.Left - LeftIndentRect.Left;
      PlaceAt(LeftIndentRect, X);
      PlaceAt(BothIndentRect, X);
      FirstIndentRect.Left = LeftIndentRect.Left + d;
      FirstIndentRect.Right = LeftIndentRect.Right + d;
      break;
    }
    case rcRightIndent: PlaceAt(RightIndentRect, X); break;
    case rcFirstIndent: PlaceAt(FirstIndentRect, X); break;
    default: break;
  }
  if (DragMarker == 0) return;
  // After any drag step, the right indent stays at least 100 pixels to the right of the left
  // indent; it is pushed along, and both indents are reported.
  if (LeftIndentRect.Left + 100 > RightIndentRect.Left) {
    RightIndentRect.Left = LeftIndentRect.Left + 100;
    RightIndentRect.Right = LeftIndentRect.Right + 100;
    Changed(rcLeftIndent);
    Changed(rcRightIndent);
  }
  Invalidate();
}

void TZirkRuler::MouseUp(TMouseButton, TShiftState, int, int) {
  // Reports whatever kind was being dragged, including 0 when nothing was, then clears the drag.
  Changed(DragMarker);
  DragMarker = 0;
}

}  // namespace zirk

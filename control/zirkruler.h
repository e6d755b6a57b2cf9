// The horizontal ruler above the editing control: the page width with its margins, a
// scale in one of four units, the indent markers of the caret's paragraph and its tab
// stops. It holds pixel positions only; every change the user makes is reported through
// OnChange with its kind, and the control writes it into the document.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/text/zirkfont.h"
#include "platform/ui/zirktoolwidgets.h"
#include "platform/zirktypes.h"

namespace zirk {

class TBitmap;

// What OnChange reports: the marker that moved (0 after a release that dragged nothing).
enum TRulerChangeKind : uint8_t {
  rcNothing = 0,
  rcLeftIndent = 1,
  rcRightIndent = 2,
  rcFirstIndent = 3,
  rcBothIndents = 4,
  rcTabStops = 5,
};

enum TRulerUnits : uint8_t { ruCentimeters = 0, ruInches = 1, ruPixels = 2, ruPicas = 3 };

class TZirkRuler {
 public:
  using TChangeEvent = std::function<void(TZirkRuler* Sender, uint8_t Kind)>;

  // Draws on and listens to Panel, which it does not own.
  explicit TZirkRuler(TToolPanelWidget& Panel);
  TZirkRuler(const TZirkRuler&) = delete;
  TZirkRuler& operator=(const TZirkRuler&) = delete;

  int LeftMargin = 60;
  int PageWidth = 0;
  int RightMargin = 60;
  double Scale = 1.0;
  TRect LeftIndentRect;
  TRect RightIndentRect;
  TRect FirstIndentRect;
  TRect BothIndentRect;
  int MarkerSize = 13;
  int IndentMarkerWidth = 9;
  uint8_t DragMarker = 0;
  std::vector<int> Tabs;
  int DraggedTab = 0;
  TChangeEvent OnChange;
  uint8_t Units = ruCentimeters;
  TFont Font;
  // How far the editor's view is scrolled sideways: the ruler's page edge stands that far
  // left of the panel's edge, as the page does in the view.
  int ScrollX = 0;

  void SetPageWidth(int V);
  void SetLeftMargin(int V);
  void SetRightMargin(int V);
  void SetScale(double V);
  void SetLeftIndent(int V);
  void SetFirstLineIndent(int V);
  void SetRightIndent(int V);
  // nullptr keeps the tab stops shown.
  void SetTabStops(const std::vector<int>* List);
  // Repaints when the value changes.
  void SetScrollX(int V);

  int GetLeftIndent() const;
  int GetFirstLineIndent() const;
  int GetRightIndent() const;
  void GetTabStops(std::vector<int>* List) const;

  void Changed(uint8_t Kind);
  void UnitsClick(int Tag);
  bool Enabled() const;
  void SetEnabled(bool Value);
  void Invalidate();

  void Paint(TToolCanvas& Canvas);
  void PaintTicks(TToolCanvas& Canvas);
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void MouseMove(TShiftState Shift, int X, int Y);
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);

 private:
  int Centre(const TRect& R) const { return R.Left + IndentMarkerWidth / 2; }
  void PlaceAt(TRect& R, int X) const;

  TToolPanelWidget& Panel_;
};

// The names of the units menu, by tag.
extern const char* const RulerUnitNames[4];

}  // namespace zirk

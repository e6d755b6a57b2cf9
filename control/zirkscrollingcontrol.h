// A self-drawn control with its own two scroll bars and caret, all in pixels, kept through
// the window host. It knows nothing of documents: the editing control sets the ranges and
// the caret rectangle and reads the positions when it paints.
#pragma once

#include <cstdint>

#include "platform/text/zirkbitmap.h"
#include "platform/ui/zirkcontrolhost.h"

namespace zirk {

// Scroll-bar modes; the ordinal values are the mode numbers.
enum TScrollStyle : int {
  ssNone = 0,
  ssHorizontal = 1,
  ssVertical = 2,
  ssBoth = 3,
  ssAutoHorizontal = 4,
  ssAutoVertical = 5,
  ssAutoBoth = 6,
};

class TScrollingControl : public TControlEvents {
 public:
  // Attaches to Host, which must outlive the control. No bar is touched until CreateWnd.
  explicit TScrollingControl(TControlHost& AHost);
  ~TScrollingControl() override;
  TScrollingControl(const TScrollingControl&) = delete;
  TScrollingControl& operator=(const TScrollingControl&) = delete;

  TControlHost& Host;

  bool HorzBarNeeded = false;
  bool VertBarNeeded = false;
  int CaretHeight = 12;
  int CaretWidth = 1;
  int CaretX = 1;
  int CaretY = 1;
  TScrollStyle ScrollBars = ssAutoBoth;
  bool CaretShown = false;
  int PageStep = 50;
  int LineStep = 12;
  TScrollInfo VertScrollInfo;
  TScrollInfo HorzScrollInfo;

  void SetScrollBars(TScrollStyle Value) { ApplyScrollBars(Value, false); }
  // Shows or hides both bars as Mode says, stores it and refreshes both bars.
  void ApplyScrollBars(TScrollStyle Mode, bool Force);
  void SetHorzBarNeeded(bool Value);
  void SetVertBarNeeded(bool Value);
  bool HorzBarShown() const;
  bool VertBarShown() const;
  // Re-clamps the bar's position, hands it to the host and repaints; nothing while hidden.
  void RefreshHorzBar();
  void RefreshVertBar();
  void SetVertPos(int Pos);
  void SetHorzPos(int Pos);

  int VertPosition() const { return VertScrollInfo.Pos; }
  int HorzPosition() const { return HorzScrollInfo.Pos; }
  // Stored unchecked; clamped, passed on and repainted only while the bar is shown.
  void SetVertPosition(int Value);
  void SetHorzPosition(int Value);

  // A new caret of the current size at (CaretX, CaretY), shown.
  void PlaceCaret();
  void RemoveCaret();

  // The host's window exists: applies the bar mode.
  virtual void CreateWnd();
  bool HandleAllocated() const { return FHandleAllocated; }

  // The horizontal position was written (the view may have moved sideways).
  virtual void HorzScrolled() {}

  virtual void HandleVertScroll(int Code, int Pos);
  virtual void HandleHorzScroll(int Code, int Pos);
  virtual bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos);
  virtual void DoEnter();
  virtual void DoExit();

  int ClientWidth() const { return Host.ClientWidth(); }
  int ClientHeight() const { return Host.ClientHeight(); }
  void Invalidate() { Host.Invalidate(); }
  // Invalidate and paint at once.
  void Repaint();
  void SetFocus() { Host.SetFocus(); }
  bool Focused() const { return Host.Focused(); }
  bool IsVisible() const { return Host.IsVisible(); }

  // The class library's overridable handlers; the host's events arrive through them.
  // Canvas is the window's (or an image's), Clip the part to draw.
  virtual void Paint(TCanvas& Canvas, const TRect& Clip);
  // True when the key was used.
  virtual bool KeyDown(uint16_t& Key, TShiftState Shift);
  // One whole character in UTF-8.
  virtual void UTF8KeyPress(std::string& UTF8Key);
  virtual void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void MouseMove(TShiftState Shift, int X, int Y);
  virtual void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  virtual void DblClick();
  virtual void Resize();

  void HostPaint(TCanvas& Canvas, const TRect& Clip) final { Paint(Canvas, Clip); }
  bool HostKeyDown(uint16_t Key, TShiftState Shift) final { return KeyDown(Key, Shift); }
  // Each character of the committed text in turn.
  void HostTextInput(const std::string& Utf8) final;
  void HostMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) final { MouseDown(Button, Shift, X, Y); }
  void HostMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) final { MouseUp(Button, Shift, X, Y); }
  void HostMouseMove(TShiftState Shift, int X, int Y) final { MouseMove(Shift, X, Y); }
  void HostDoubleClick() final { DblClick(); }
  bool HostMouseWheel(TShiftState Shift, int WheelDelta, int X, int Y) final {
    return DoMouseWheel(Shift, WheelDelta, TPoint{X, Y});
  }
  void HostFocusEnter() final { DoEnter(); }
  void HostFocusExit() final { DoExit(); }
  void HostResize(int, int) final { Resize(); }
  void HostScroll(TScrollBarKind Bar, int Code, int Pos) final;

 private:
  void SetPos(TScrollBarKind Bar, TScrollInfo& Info, int Pos);
  void HandleScroll(TScrollBarKind Bar, TScrollInfo& Info, int Code, int Pos);

  bool FHandleAllocated = false;
};

// The ruler's marker pictures, grey levels on light grey; they live from start-up to exit.
extern TBitmap RulerLeftMarker;       // 9 x 13, left indent: a point over the box
extern TBitmap RulerRightMarker;      // 9 x 8, right indent
extern TBitmap RulerFirstLineMarker;  // 9 x 7, first-line indent: a downward point
extern TBitmap RulerTabMarker;        // 6 x 6, tab stop

}  // namespace zirk

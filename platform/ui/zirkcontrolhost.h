// The window a self-drawn control lives in, seen from the control, and the events the window
// hands to the control. No toolkit type shows here: the GTK host implements TControlHost, tests
// use a fake one, and the control logic runs the same against both.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/text/zirkcanvas.h"
#include "platform/text/zirkclipboard.h"
#include "platform/ui/zirkkeys.h"
#include "platform/zirktypes.h"

namespace zirk {

enum class TScrollBarKind { sbHorizontal, sbVertical };

// A scroll bar's range, page and position, as the control keeps them. The host shows the
// range Min..Max with a thumb of Page pixels at Pos.
struct TScrollInfo {
  int Min = 0;
  int Max = 1000;
  uint32_t Page = 100;
  int Pos = 0;
  int TrackPos = 0;
  bool operator==(const TScrollInfo&) const = default;
};

// Scroll codes a bar reports: line, page, thumb, ends; anything else is ignored.
enum TScrollCode : int {
  SB_LINEUP = 0,
  SB_LINEDOWN = 1,
  SB_PAGEUP = 2,
  SB_PAGEDOWN = 3,
  SB_THUMBPOSITION = 4,
  SB_THUMBTRACK = 5,
  SB_TOP = 6,
  SB_BOTTOM = 7,
  SB_ENDSCROLL = 8,
};

enum class TCursorKind { crDefault, crIBeam, crHandPoint };

enum class TMouseButton { mbLeft, mbRight, mbMiddle };

// A repeating timer on the GUI thread. It fires its callback every Interval milliseconds
// while enabled; it starts enabled, and destroying it stops it.
class TPlatformTimer {
 public:
  virtual ~TPlatformTimer() = default;
  virtual void SetEnabled(bool Value) = 0;
  virtual bool Enabled() const = 0;
  virtual void SetInterval(unsigned Milliseconds) = 0;
  virtual unsigned Interval() const = 0;
};

// What the host calls on the control. Coordinates are client pixels.
class TControlEvents {
 public:
  virtual ~TControlEvents() = default;
  // Draws the part Clip of the client area onto Canvas (the window's or an image's).
  virtual void HostPaint(TCanvas& Canvas, const TRect& Clip) = 0;
  // A key went down; true when the control used it (the host then keeps it from the input
  // method, so a consumed Tab never also arrives as typed text).
  virtual bool HostKeyDown(uint16_t Key, TShiftState Shift) = 0;
  // Text the input method committed: one or more whole characters in UTF-8.
  virtual void HostTextInput(const std::string& Utf8) = 0;
  // Shift carries the buttons held as well as the modifier keys.
  virtual void HostMouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) = 0;
  virtual void HostMouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) = 0;
  virtual void HostMouseMove(TShiftState Shift, int X, int Y) = 0;
  virtual void HostDoubleClick() = 0;
  // Delta 120 per notch, positive away from the user.
  virtual bool HostMouseWheel(TShiftState Shift, int WheelDelta, int X, int Y) = 0;
  virtual void HostFocusEnter() = 0;
  virtual void HostFocusExit() = 0;
  // The client area now measures Width x Height.
  virtual void HostResize(int Width, int Height) = 0;
  // A scroll bar was moved: Code is a TScrollCode, Pos the thumb position for the thumb codes.
  virtual void HostScroll(TScrollBarKind Bar, int Code, int Pos) = 0;
};

// What the control calls on its window.
class TControlHost {
 public:
  virtual ~TControlHost() = default;

  // The control whose events this host delivers; nullptr stops delivery.
  virtual void SetEvents(TControlEvents* Events) = 0;

  virtual int ClientWidth() const = 0;
  virtual int ClientHeight() const = 0;
  // The control and every parent are shown.
  virtual bool IsVisible() const = 0;

  virtual void ShowScrollBar(TScrollBarKind Bar, bool Show) = 0;
  virtual void SetScrollInfo(TScrollBarKind Bar, const TScrollInfo& Info, bool Redraw) = 0;

  // Asks for a later paint of the whole client area or of one rectangle.
  virtual void Invalidate() = 0;
  virtual void InvalidateRect(const TRect& Rect) = 0;
  // Paints what is pending now.
  virtual void Update() = 0;

  // One caret per control, drawn by the host over what HostPaint drew: created with a size,
  // then moved, shown, hidden. The control removes and places it again during HostPaint:
  // placed where it was, it asks for no further paint and keeps its blink; moved, the host
  // repaints the old and the new place where the paint did not cover them. It blinks only
  // while the window has the focus.
  virtual void CreateCaret(int Width, int Height) = 0;
  virtual void SetCaretPos(int X, int Y) = 0;
  virtual void ShowCaret() = 0;
  virtual void HideCaret() = 0;
  virtual void DestroyCaret() = 0;

  virtual void SetCursor(TCursorKind Cursor) = 0;

  virtual void SetFocus() = 0;
  virtual bool Focused() const = 0;

  virtual std::unique_ptr<TPlatformTimer> CreateTimer(unsigned IntervalMilliseconds,
                                                      std::function<void()> OnTimer) = 0;

  virtual TClipboard& Clipboard() = 0;

  // A simple message box with an OK button; returns when it is closed.
  virtual void ShowMessage(const std::string& Text) = 0;
};

}  // namespace zirk

// A control host without a window: it records what the control asks of it, keeps the
// invalidated area, paints into an image surface on Update, and has timers a test fires.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/zirkbitmap.h"
#include "platform/text/zirkcanvas.h"
#include "platform/ui/zirkcontrolhost.h"

namespace zirk::fakes {

// Timer that a test ticks by hand: it adds itself to the host's Timers when built and removes
// itself when destroyed, so Timers lists only live timers. The registry vector must outlive every
// timer that refers to it. A new timer starts enabled, and its interval is stored but never drives
// any ticks.
class TFakeTimer : public TPlatformTimer {
 public:
  TFakeTimer(unsigned Interval, std::function<void()> OnTimer, std::vector<TFakeTimer*>& Registry)
      : FInterval(Interval), FOnTimer(std::move(OnTimer)), FRegistry(Registry) {
    FRegistry.push_back(this);
  }
  // std::erase drops every entry equal to this timer, so a test that walks Timers after the
  // control has released its timer never reaches a destroyed object.
  ~TFakeTimer() override { std::erase(FRegistry, this); }
  void SetEnabled(bool Value) override { FEnabled = Value; }
  bool Enabled() const override { return FEnabled; }
  void SetInterval(unsigned Milliseconds) override { FInterval = Milliseconds; }
  unsigned Interval() const override { return FInterval; }
  // One tick, as the main loop would deliver it while enabled.
  void Fire() {
    // A disabled timer ignores Fire, so a test may fire every entry in Timers without first
    // checking Enabled.
    if (FEnabled) FOnTimer();
  }

 private:
  unsigned FInterval;
  bool FEnabled = true;
  std::function<void()> FOnTimer;
  std::vector<TFakeTimer*>& FRegistry;
};

// Host that records each call the control makes on it and paints only when Update or PaintAll
// runs, never on its own. Invalidations gather in PendingAll and InvalidRects until that paint.
// Whenever the size changes, the pixels go to a new Cairo image surface.
class TFakeHost : public TControlHost {
 public:
  // The constructor goes through SetClientSize so that a surface exists before the first paint.
  explicit TFakeHost(int Width = 775, int Height = 754) { SetClientSize(Width, Height); }

  // ---- what tests read ----
  TControlEvents* Events = nullptr;
  int Width = 0, Height = 0;
  bool Visible = true;
  bool HasFocus = false;
  // Index 0 holds the horizontal bar and index 1 the vertical bar; ShowScrollBar and SetScrollInfo
  // turn the comparison with sbVertical into that index.
  bool BarShown[2] = {false, false};  // horizontal, vertical
  TScrollInfo BarInfo[2];
  int ScrollInfoCalls = 0;
  int ShowBarCalls = 0;
  int InvalidateCalls = 0;  // whole-area invalidations
  std::vector<TRect> InvalidRects;  // rectangle invalidations since the last paint
  bool PendingAll = false;
  int Paints = 0;
  std::vector<TRect> PaintClips;  // the clip of every paint, in order
  bool CaretExists = false, CaretVisible = false;
  int CaretWidth = 0, CaretHeight = 0, CaretX = 0, CaretY = 0;
  int CaretCreates = 0;
  TCursorKind Cursor = TCursorKind::crDefault;
  std::vector<std::string> Messages;
  // Non-owning pointers. The control owns each timer through the unique_ptr that CreateTimer
  // returns.
  std::vector<TFakeTimer*> Timers;
  TMemoryClipboard Board;
  cairo_surface_t* Surface = nullptr;

  ~TFakeHost() override {
    if (Surface) cairo_surface_destroy(Surface);
  }

  void SetClientSize(int W, int H) {
    Width = W;
    Height = H;
    // The old surface and its pixels are discarded, so a resize must be followed by a paint before
    // Pixel shows anything drawn.
    if (Surface) cairo_surface_destroy(Surface);
    // The surface is at least 1 by 1, while Width and Height keep the requested values. For
    // example, SetClientSize(0, 10) gives a 1x10 surface with Width 0.
    Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(W, 1), std::max(H, 1));
  }
  // The window was resized and tells the control.
  void Resize(int W, int H) {
    SetClientSize(W, H);
    // Before SetEvents is called, a resize only changes the size and tells nobody.
    if (Events) Events->HostResize(W, H);
  }
  // Paints the whole client area now, as an expose would.
  void PaintAll() {
    PendingAll = true;
    Update();
  }
  TColor Pixel(int X, int Y) const { return SurfacePixel(Surface, X, Y); }
  void ResetCounts() {
    // Only the counters and the two rectangle lists are reset. PendingAll, the caret, the cursor
    // and Messages keep their state.
    ScrollInfoCalls = ShowBarCalls = InvalidateCalls = Paints = 0;
    InvalidRects.clear();
    PaintClips.clear();
  }

  // ---- TControlHost ----
  void SetEvents(TControlEvents* E) override { Events = E; }
  int ClientWidth() const override { return Width; }
  int ClientHeight() const override { return Height; }
  bool IsVisible() const override { return Visible; }
  void ShowScrollBar(TScrollBarKind Bar, bool Show) override {
    ++ShowBarCalls;
    BarShown[Bar == TScrollBarKind::sbVertical] = Show;
  }
  void SetScrollInfo(TScrollBarKind Bar, const TScrollInfo& Info, bool) override {
    ++ScrollInfoCalls;
    BarInfo[Bar == TScrollBarKind::sbVertical] = Info;
  }
  void Invalidate() override {
    ++InvalidateCalls;
    PendingAll = true;
  }
  // A rectangle invalidation neither paints nor counts in InvalidateCalls; it waits in
  // InvalidRects for the next Update.
  void InvalidateRect(const TRect& R) override { InvalidRects.push_back(R); }
  // Paints what is pending: the whole area, or the bounds of the invalidated rectangles.
  void Update() override {
    // With no listener, or with nothing pending, Update paints nothing and Paints does not change.
    if (!Events || (!PendingAll && InvalidRects.empty())) return;
    TRect clip{0, 0, Width, Height};
    // The clip is the bounding box of all pending rectangles, clamped to the client area. On
    // 775x754, the rectangles (10,10,20,20) and (-5,30,15,900) join into (-5,10,20,900), which
    // clamps to (0,10,20,754).
    if (!PendingAll) {
      clip = InvalidRects.front();
      for (const TRect& r : InvalidRects) {
        clip.Left = std::min(clip.Left, r.Left);
        clip.Top = std::min(clip.Top, r.Top);
        clip.Right = std::max(clip.Right, r.Right);
        clip.Bottom = std::max(clip.Bottom, r.Bottom);
      }
      clip.Left = std::max(clip.Left, 0);
      clip.Top = std::max(clip.Top, 0);
      clip.Right = std::min(clip.Right, Width);
      clip.Bottom = std::min(clip.Bottom, Height);
    }
    // The pending state is cleared before HostPaint runs, so invalidations the control makes while
    // painting stay pending for the next Update and are not lost.
    PendingAll = false;
    InvalidRects.clear();
    cairo_t* cr = cairo_create(Surface);
    {
      TCanvas canvas(cr);
      ++Paints;
      PaintClips.push_back(clip);
      Events->HostPaint(canvas, clip);
    }
    cairo_destroy(cr);
  }
  void CreateCaret(int W, int H) override {
    CaretExists = true;
    // A newly created caret starts hidden, and only ShowCaret makes it visible.
    CaretVisible = false;
    CaretWidth = W;
    CaretHeight = H;
    ++CaretCreates;
  }
  void SetCaretPos(int X, int Y) override {
    CaretX = X;
    CaretY = Y;
  }
  // Showing has no effect when no caret exists, for example before CreateCaret or after
  // DestroyCaret.
  void ShowCaret() override { CaretVisible = CaretExists; }
  void HideCaret() override { CaretVisible = false; }
  void DestroyCaret() override { CaretExists = CaretVisible = false; }
  void SetCursor(TCursorKind C) override { Cursor = C; }
  void SetFocus() override {
    // HostFocusEnter fires only on the change from unfocused to focused. Nothing in the host
    // clears HasFocus, so a test has to reset it directly.
    if (HasFocus) return;
    HasFocus = true;
    if (Events) Events->HostFocusEnter();
  }
  bool Focused() const override { return HasFocus; }
  std::unique_ptr<TPlatformTimer> CreateTimer(unsigned Interval, std::function<void()> OnTimer) override {
    return std::make_unique<TFakeTimer>(Interval, std::move(OnTimer), Timers);
  }
  TClipboard& Clipboard() override { return Board; }
  void ShowMessage(const std::string& Text) override { Messages.push_back(Text); }
};

}  // namespace zirk::fakes

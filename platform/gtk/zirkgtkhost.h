// The GTK window of a self-drawn control: a drawing area with two scroll bars of its own, a
// drawn blinking caret, keys, typed text, mouse, wheel, focus, resize, timers, cursors and
// the desktop clipboard. No GTK type shows here; Widget() hands the toolkit widget to
// whoever packs it into a window.
#pragma once

#include <memory>

#include "platform/ui/zirkcontrolhost.h"

namespace zirk {

// Opens the display; false when there is none. Safe to call more than once.
bool InitGtk();

class TGtkControlHost : public TControlHost {
 public:
  TGtkControlHost();
  ~TGtkControlHost() override;

  // The GtkWidget* holding the drawing area and its bars, to be packed into a container.
  void* Widget() const;

  void SetEvents(TControlEvents* Events) override;
  int ClientWidth() const override;
  int ClientHeight() const override;
  bool IsVisible() const override;
  void ShowScrollBar(TScrollBarKind Bar, bool Show) override;
  void SetScrollInfo(TScrollBarKind Bar, const TScrollInfo& Info, bool Redraw) override;
  void Invalidate() override;
  void InvalidateRect(const TRect& Rect) override;
  void Update() override;
  void CreateCaret(int Width, int Height) override;
  void SetCaretPos(int X, int Y) override;
  void ShowCaret() override;
  void HideCaret() override;
  void DestroyCaret() override;
  void SetCursor(TCursorKind Cursor) override;
  void SetFocus() override;
  bool Focused() const override;
  std::unique_ptr<TPlatformTimer> CreateTimer(unsigned IntervalMilliseconds, std::function<void()> OnTimer) override;
  TClipboard& Clipboard() override;
  void ShowMessage(const std::string& Text) override;

  // Where the drawing area's top-left lies in its top-level window.
  TPoint OriginInWindow() const;

  // The caret as drawn now: created, shown and in the visible half of its blink.
  bool CaretVisible() const;
  TRect CaretRect() const;

  struct TImpl;

 private:
  std::unique_ptr<TImpl> FImpl;
};

// The desktop clipboard, installed as the application's clipboard while it lives.
TClipboard& DesktopClipboard();

}  // namespace zirk

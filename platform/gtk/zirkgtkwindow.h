// A top-level window and the main loop, for the application and the window tests.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zirk {

// Runs the main loop for up to Milliseconds, returning early once Done (when given) holds;
// returns whether Done held. Done is checked between events.
bool RunMainLoopUntil(const std::function<bool()>& Done, int Milliseconds);
// Runs what is pending without waiting.
void ProcessPendingEvents();

class TGtkWindow {
 public:
  TGtkWindow(const std::string& Title, int Width, int Height);
  ~TGtkWindow();
  TGtkWindow(const TGtkWindow&) = delete;
  TGtkWindow& operator=(const TGtkWindow&) = delete;

  // Child is a GtkWidget* (as the hosts hand theirs out); it fills the window.
  void SetChild(void* Child);
  void Show();
  void Resize(int Width, int Height);
  // The GtkWindow*.
  void* Handle() const;
  // Whether the user closed the window.
  bool Closed() const;
  // The window's content as it is on screen, saved as PNG; false when it cannot be read.
  bool SaveImage(const std::string& FileName) const;
  // The window's X11 id, for tools that send events to it; 0 when not realised.
  unsigned long XWindowId() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace zirk

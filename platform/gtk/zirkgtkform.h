// The application's main window over GTK 3: a menu bar, three places stacked top to bottom
// for the toolbar, the ruler and the editor (which fills the rest), and a status line.
// While it lives, whatever a signal handler raises is shown in its error box.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/zirkformhost.h"

namespace zirk {

// Runs the event loop until the main window is closed.
void RunGtkLoop();

class TGtkForm : public TFormHost {
 public:
  TGtkForm();
  ~TGtkForm() override;
  TGtkForm(const TGtkForm&) = delete;
  TGtkForm& operator=(const TGtkForm&) = delete;

  void SetCaption(const std::string& Caption) override;
  void SetBounds(int Left, int Top, int Width, int Height) override;
  void SetMenus(const std::vector<TMenuDesc>& Menus) override;
  void SetStatusText(const std::string& Text) override;
  std::string StatusText() const override;
  bool IsVisible() const override;
  void Invalidate() override;
  TDialogs& Dialogs() override;

  // Shows the window and everything in it.
  void Show();

  // The GtkWindow.
  void* Window() const;
  // Puts the toolbar's, the ruler's and the editor's GtkWidget in their places; the editor
  // takes the room the others leave.
  void SetParts(void* Toolbar, void* Ruler, void* Editor);

  struct TImpl;

 private:
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace zirk

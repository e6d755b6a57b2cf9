// The main window of an application, seen from its form logic: caption, menus, status
// line, dropped files and the places of the tools. No toolkit type shows here: the GTK
// window implements it and tests use a fake.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/zirkdialogs.h"

namespace zirk {

// A menu command. Caption marks its mnemonic with "&" ("&File"); AccelKey, when not 0, is
// the lower-case letter that with Control runs the command.
struct TMenuItemDesc {
  std::string Caption;
  char AccelKey = 0;
  std::function<void()> OnClick;
};

struct TMenuDesc {
  std::string Caption;
  std::vector<TMenuItemDesc> Items;
};

class TFormHost {
 public:
  virtual ~TFormHost() = default;

  virtual void SetCaption(const std::string& Caption) = 0;
  // Position and outer size of the window.
  virtual void SetBounds(int Left, int Top, int Width, int Height) = 0;
  // The menu bar, left to right.
  virtual void SetMenus(const std::vector<TMenuDesc>& Menus) = 0;
  virtual void SetStatusText(const std::string& Text) = 0;
  virtual std::string StatusText() const = 0;
  virtual bool IsVisible() const = 0;
  // Asks for the whole window to be drawn again.
  virtual void Invalidate() = 0;
  // Dialogs modal to this window. A menu command or an event handler that raises has its
  // message shown in the error box (ShowError), and the application goes on.
  virtual TDialogs& Dialogs() = 0;

  // Files dropped on the window, as local file names in the order given.
  std::function<void(const std::vector<std::string>&)> OnDropFiles;
  // The window was shown.
  std::function<void()> OnShow;
  // The user asks to close the window; it closes only when this answers true (or is not set).
  std::function<bool()> OnCloseQuery;
};

}  // namespace zirk

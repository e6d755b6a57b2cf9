// A main window without a display: it keeps the caption, menus and status text, answers
// dialogs from a script, and lets a test choose menu commands and drop files.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "fakes/fakedialogs.h"
#include "platform/ui/zirkformhost.h"

namespace zirk::test {

class TFakeForm : public TFormHost {
 public:
  void SetCaption(const std::string& Value) override { Caption = Value; }
  void SetBounds(int L, int T, int W, int H) override { Bounds = {L, T, W, H}; }
  void SetMenus(const std::vector<TMenuDesc>& Value) override { Menus = Value; }
  void SetStatusText(const std::string& Text) override { Status = Text; }
  std::string StatusText() const override { return Status; }
  bool IsVisible() const override { return Visible; }
  void Invalidate() override { ++Invalidations; }
  TDialogs& Dialogs() override { return FakeDialogs; }

  // Runs the command captioned Item under the menu captioned Menu.
  void Choose(const std::string& Menu, const std::string& Item) {
    for (const TMenuDesc& m : Menus)
      if (m.Caption == Menu)
        for (const TMenuItemDesc& i : m.Items)
          if (i.Caption == Item) return i.OnClick();
    throw std::logic_error("no menu item " + Menu + " / " + Item);
  }

  std::string Caption;
  std::vector<int> Bounds;
  std::vector<TMenuDesc> Menus;
  std::string Status;
  bool Visible = true;
  int Invalidations = 0;
  TFakeDialogs FakeDialogs;
};

}  // namespace zirk::test

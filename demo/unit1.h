// The main window: the editing control under the formatting toolbar and the ruler, a status
// line, and menus to open, save, insert a picture, make the selection a hyperlink and name
// a link target. Pascal sources open as highlighted text; files dropped on the window open.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "control/zirkbar.h"
#include "control/zirkcontrol.h"
#include "control/zirkruler.h"
#include "platform/ui/zirkcontrolhost.h"
#include "platform/ui/zirkformhost.h"
#include "platform/ui/zirktoolwidgets.h"

namespace zirk {

class TForm1 {
 public:
  // What the window is built on; none is owned, and each must outlive the form.
  struct TParts {
    TFormHost& Form;
    TControlHost& EditorHost;
    TToolStripWidget& BarStrip;
    TToolDialogs& BarDialogs;
    TToolPanelWidget& RulerPanel;
  };

  // Sets up the window from its description and builds the editor (FormCreate).
  explicit TForm1(const TParts& Parts);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  void FormCreate();
  void FormShow();
  void FormDropFiles(const std::vector<std::string>& FileNames);
  // File / Open: the registry's formats and Pascal sources.
  void MenuItem2Click();
  // File / Save as...: the extension chooses the format; one that no format saves is
  // refused in the error box.
  void SaveasClick();
  // Edit / Insert Image...
  void MenuItem4Click();
  // Edit / Selection as Hyperlink...
  void MenuItem5Click();
  // Edit / Selection as Link Target...
  void MenuItem6Click();
  // The control's tick: page, page count, caret line and the link under the mouse.
  void UpdateStatusBar();
  void LoadPascalSource(const AnsiString& FileName);
  // True when the document may be replaced or closed: it is unchanged, or the user chose
  // to discard the changes, or saved them.
  bool CanReplaceDocument();

  // The tools are declared before the editor, so the editor goes first: it refers to them.
  std::unique_ptr<TZirkBar> Bar;
  std::unique_ptr<TZirkRuler> Ruler;
  std::unique_ptr<TZirkControl> Editor;

 private:
  TParts FParts;
};

}  // namespace zirk

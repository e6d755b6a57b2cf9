// The demonstration application: one main window with the editor, its toolbar and ruler.
#include <cstdio>

#include "demo/unit1.h"
#include "formats/zirkstreamers.h"
#include "platform/gtk/zirkgtkform.h"
#include "platform/gtk/zirkgtkhost.h"
#include "platform/gtk/zirkgtktoolwidgets.h"

int main() {
  using namespace zirk;
  if (!InitGtk()) {
    std::fprintf(stderr, "zirkdemo: cannot open the display; start it from a desktop session.\n");
    return 1;
  }
  DesktopClipboard();
  RegisterStreamers();

  TGtkForm form;
  TGtkToolStrip strip;
  TGtkToolPanel panel;
  TGtkToolDialogs toolDialogs(form.Window());
  TGtkControlHost editorHost;
  form.SetParts(strip.Widget(), panel.Widget(), editorHost.Widget());
  TForm1 form1({form, editorHost, strip, toolDialogs, panel});
  form.Show();
  RunGtkLoop();
  return 0;
}

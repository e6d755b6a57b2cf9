// The demonstration application: one main window with the editor, its toolbar and ruler.
#include <cstdio>

#include "demo/zirkdemoapp.h"
#include "formats/zirkstreamers.h"

int main() {
  using namespace zirk;
  if (!InitGtk()) {
    std::fprintf(stderr, "zirkdemo: cannot open the display; start it from a desktop session.\n");
    return 1;
  }
  DesktopClipboard();
  RegisterStreamers();
  TDemoApp app;
  app.Window.Show();
  RunGtkLoop();
  return 0;
}

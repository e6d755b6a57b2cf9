// The demonstration application: one main window with the editor, its toolbar and ruler.
#include <cstdio>

#include "demo/zirkdemoapp.h"
#include "formats/zirkstreamers.h"
#include "model/base/zirkdiag.h"

int main() {
  using namespace zirk;
  // The application shows the imports' and exports' diagnostic lines on its standard output.
  SetDiagSink(DiagToFile(stdout));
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

/*
 * Packs the tool and editor widgets into the window, then builds the form over them, destroying it
 * first.
 */
#include "demo/zirkdemoapp.h"

namespace zirk {

TDemoApp::TDemoApp() : ToolDialogs(Window.Window()) {
  Window.SetParts(Strip.Widget(), Panel.Widget(), EditorHost.Widget());
  Form1 = std::make_unique<TForm1>(TForm1::TParts{Window, EditorHost, Strip, ToolDialogs, Panel});
}

TDemoApp::~TDemoApp() { Form1.reset(); }

}  // namespace zirk

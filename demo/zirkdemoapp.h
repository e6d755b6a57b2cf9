// The demonstration application put together over GTK: the main window with its toolbar,
// ruler and editor, as the program runs it and the window tests drive it.
#pragma once

#include <memory>

#include "demo/unit1.h"
#include "platform/gtk/zirkgtkform.h"
#include "platform/gtk/zirkgtkhost.h"
#include "platform/gtk/zirkgtktoolwidgets.h"

namespace zirk {

// Needs an open display (InitGtk) and the registered streamers.
class TDemoApp {
 public:
  TDemoApp();
  ~TDemoApp();
  TDemoApp(const TDemoApp&) = delete;
  TDemoApp& operator=(const TDemoApp&) = delete;

  // The window, declared first so that it goes last, after everything packed into it.
  TGtkForm Window;
  TGtkToolStrip Strip;
  TGtkToolPanel Panel;
  TGtkToolDialogs ToolDialogs;
  TGtkControlHost EditorHost;
  std::unique_ptr<TForm1> Form1;
};

}  // namespace zirk

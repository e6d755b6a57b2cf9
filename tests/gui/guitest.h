// A real window under the X server the test command starts: a GTK window holding a control
// host, the main loop pumped while outside tools (xdotool, xclip, import) run, every wait a
// polled condition with a generous timeout so that a slow machine passes and a broken one
// fails instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/zirkgtkguard.h"
#include "platform/gtk/zirkgtkhost.h"
#include "platform/gtk/zirkgtkwindow.h"

namespace zirk::gui {

// Generous, for a loaded two-core machine; a test that succeeds returns long before.
constexpr int WaitMilliseconds = 15000;

struct TToolResult {
  int ExitCode = -1;  // -1: did not finish in time (then killed) or could not start
  std::string Output;
};

// Runs Argv[0] from PATH with Input on its standard input, pumping the main loop until it
// ends; kills it after TimeoutMs.
TToolResult RunTool(const std::vector<std::string>& Argv, int TimeoutMs = WaitMilliseconds,
                    const std::string& Input = {});
// Starts a tool that keeps running (a clipboard owner); it is killed at the end of the test
// or by StopTool.
int StartTool(const std::vector<std::string>& Argv, const std::string& Input = {});
void StopTool(int Pid);

// Pumps the main loop until Condition holds; false after TimeoutMs.
bool WaitFor(const std::function<bool()>& Condition, int TimeoutMs = WaitMilliseconds);
// Pumps the main loop for a while (lets late events arrive; never the only wait of a test).
void Pump(int Milliseconds);

// The folder screenshots are written to: <build folder>/screenshots.
std::string ScreenshotDir();

// A fixture with a shown window and a host; Control() is attached by the test through
// Attach. Skips when there is no display.
class TGuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes Events the host's control (nullptr: the control attached itself) and shows the
  // window at Width x Height; waits until it is mapped, painted and focused (a click into its
  // middle: no window manager gives focus otherwise). Content, when given, is the GtkWidget*
  // the window holds instead of the bare host widget (a box with a toolbar, a ruler and the
  // host's widget, say).
  void ShowWith(TControlEvents* Events, int Width = 800, int Height = 600, void* Content = nullptr);

  TGtkControlHost& Host() { return *FHost; }
  // The GdkWindow* of the host's drawing area, which keys and the cursor go to.
  void* AreaWindow();
  TGtkWindow& Window() { return *FWindow; }
  std::string WindowId() const;

  // xdotool against the window; true when it ran and succeeded.
  bool Xdo(const std::vector<std::string>& Args);
  // Key names as xdotool knows them ("ctrl+z", "Page_Down"), one after the other.
  bool Keys(const std::vector<std::string>& Names);
  bool TypeText(const std::string& Utf8);
  // A click at client point (X, Y) of the control's drawing area.
  bool ClickAt(int X, int Y, int Button = 1, int Repeat = 1);

  // The window's picture into ScreenshotDir()/Name.png; returns the path ("" on failure).
  std::string Screenshot(const std::string& Name);

  // Messages of exceptions the guard caught during the test: none expected.
  std::vector<std::string> Errors;

 private:
  std::unique_ptr<TGtkWindow> FWindow;
  std::unique_ptr<TGtkControlHost> FHost;
  std::string FTitle;
  TErrorReporter FOldReporter;
};

}  // namespace zirk::gui

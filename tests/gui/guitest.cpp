/*
 * Test fixture and helpers for driving a real GTK window with outside X tools. Spawn starts a tool
 * with pipes, and RunTool polls it through WaitFor, which pumps the main loop so the window keeps
 * handling events while the tool runs. Tools started with StartTool are recorded in RunningTools
 * until StopTool or TearDown ends them. SetUp creates the window and host, ShowWith shows them and
 * waits for focus, and the xdotool helpers then send input relative to the host's drawing area.
 */
#include "guitest.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>

#include <gtk/gtk.h>

extern char** environ;

namespace zirk::gui {

namespace {

// Holds the pids that StartTool launched and StopTool has not yet removed; TearDown stops every
// pid still in the set.
std::set<int>& RunningTools() {
  static std::set<int> Pids;
  return Pids;
}

struct TChild {
  pid_t Pid = -1;
  int Out = -1;  // read end of its standard output, non-blocking
};

// Returns Pid -1 when a pipe or the spawn fails. The pipes are close-on-exec, so only the
// descriptors dup2'd onto 0 and 1 reach the child. Without capture, stdout and stderr go to
// /dev/null; with capture, stderr is inherited.
TChild Spawn(const std::vector<std::string>& Argv, const std::string& Input, bool CaptureOutput) {
  TChild Child;
  int InPipe[2] = {-1, -1}, OutPipe[2] = {-1, -1};
  if (pipe2(InPipe, O_CLOEXEC) != 0) return Child;
  if (CaptureOutput && pipe2(OutPipe, O_CLOEXEC) != 0) {
    close(InPipe[0]);
    close(InPipe[1]);
    return Child;
  }
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, InPipe[0], 0);
  if (CaptureOutput) posix_spawn_file_actions_adddup2(&Actions, OutPipe[1], 1);
  else posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  if (!CaptureOutput) posix_spawn_file_actions_addopen(&Actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> Args;
  for (const std::string& A : Argv) Args.push_back(const_cast<char*>(A.c_str()));
  Args.push_back(nullptr);
  pid_t Pid = -1;
  const int Err = posix_spawnp(&Pid, Args[0], &Actions, nullptr, Args.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  // The parent closes the child's pipe ends so that read sees end-of-file once the child exits.
  close(InPipe[0]);
  if (CaptureOutput) close(OutPipe[1]);
  if (Err == 0) {
    // Small inputs only (clipboard texts): they fit the pipe's buffer.
    if (!Input.empty() && write(InPipe[1], Input.data(), Input.size()) < 0) {
    }
    Child.Pid = Pid;
    if (CaptureOutput) {
      Child.Out = OutPipe[0];
      // With a non-blocking pipe, Drain returns at once when no output is waiting instead of
      // stalling the main loop.
      fcntl(Child.Out, F_SETFL, O_NONBLOCK);
    }
  } else if (CaptureOutput) {
    close(OutPipe[0]);
  }
  // Closing the write end gives the child end-of-file on stdin, so a tool that reads stdin to the
  // end can go on.
  close(InPipe[1]);
  return Child;
}

// Reads until read returns 0 at end-of-file or -1 when the non-blocking pipe is empty, appending
// each chunk.
void Drain(int Fd, std::string& Output) {
  char Buf[4096];
  for (;;) {
    const ssize_t N = read(Fd, Buf, sizeof Buf);
    if (N <= 0) return;
    Output.append(Buf, static_cast<size_t>(N));
  }
}

}  // namespace

TToolResult RunTool(const std::vector<std::string>& Argv, int TimeoutMs, const std::string& Input) {
  TToolResult Result;
  TChild Child = Spawn(Argv, Input, true);
  // ExitCode stays -1 when the spawn failed.
  if (Child.Pid < 0) return Result;
  int Status = 0;
  bool Ended = false;
  WaitFor(
      [&] {
        Drain(Child.Out, Result.Output);
        // Output is drained on every poll so that a child with a lot of output never blocks on a
        // full pipe.
        Ended = waitpid(Child.Pid, &Status, WNOHANG) == Child.Pid;
        return Ended;
      },
      TimeoutMs);
  // On timeout the child is killed and reaped, and ExitCode stays -1. A child ended by a signal
  // also leaves -1, because WIFEXITED is false.
  if (!Ended) {
    kill(Child.Pid, SIGKILL);
    waitpid(Child.Pid, &Status, 0);
  } else {
    // Output written between the last poll and the exit is still in the pipe.
    Drain(Child.Out, Result.Output);
    if (WIFEXITED(Status)) Result.ExitCode = WEXITSTATUS(Status);
  }
  close(Child.Out);
  return Result;
}

int StartTool(const std::vector<std::string>& Argv, const std::string& Input) {
  TChild Child = Spawn(Argv, Input, false);
  if (Child.Pid > 0) RunningTools().insert(Child.Pid);
  return Child.Pid;
}

void StopTool(int Pid) {
  // erase returns 0 for a pid that was never started here or has already been stopped, so no
  // signal is sent to it.
  if (Pid <= 0 || !RunningTools().erase(Pid)) return;
  kill(Pid, SIGTERM);
  int Status = 0;
  // The tool gets 2000 ms to end after SIGTERM before SIGKILL.
  if (!WaitFor([&] { return waitpid(Pid, &Status, WNOHANG) == Pid; }, 2000)) {
    kill(Pid, SIGKILL);
    waitpid(Pid, &Status, 0);
  }
}

bool WaitFor(const std::function<bool()>& Condition, int TimeoutMs) { return RunMainLoopUntil(Condition, TimeoutMs); }

void Pump(int Milliseconds) { RunMainLoopUntil(nullptr, Milliseconds); }

std::string ScreenshotDir() {
  std::filesystem::path Dir = std::filesystem::current_path() / "screenshots";
  std::filesystem::create_directories(Dir);
  return Dir.string();
}

void TGuiTest::SetUp() {
  if (!std::getenv("DISPLAY") || !InitGtk()) GTEST_SKIP() << "no display";
  // Exceptions caught by the guard are collected in Errors, and TearDown expects the list to be
  // empty.
  FOldReporter = SetErrorReporter([this](const std::string& Message) { Errors.push_back(Message); });
  static int Serial = 0;
  // The title is unique per process and test, for example "zirk-gui-4242-2". ShowWith searches for
  // it as an exact, anchored name.
  FTitle = "zirk-gui-" + std::to_string(getpid()) + "-" + std::to_string(++Serial);
  FWindow = std::make_unique<TGtkWindow>(FTitle, 800, 600);
  FHost = std::make_unique<TGtkControlHost>();
}

void TGuiTest::TearDown() {
  // The loop runs over a copy because StopTool erases from the set.
  for (int Pid : std::set<int>(RunningTools())) StopTool(Pid);
  // The host is detached first so that no events reach the test's control while it is torn down.
  if (FHost) FHost->SetEvents(nullptr);
  FHost.reset();
  FWindow.reset();
  // A skipped test never initialized GTK, so there are no events to process and no reporter to
  // restore.
  if (InitGtk()) {
    ProcessPendingEvents();
    SetErrorReporter(FOldReporter);
  }
  EXPECT_EQ(Errors, std::vector<std::string>{});
}

void TGuiTest::ShowWith(TControlEvents* Events, int Width, int Height, void* Content) {
  if (Events) FHost->SetEvents(Events);
  FWindow->SetChild(Content ? Content : FHost->Widget());
  FWindow->Resize(Width, Height);
  FWindow->Show();
  ASSERT_TRUE(WaitFor([&] { return FWindow->XWindowId() != 0 && FHost->IsVisible(); })) << "window not shown";
  // Wait until the X server reports the window viewable, then click it for the focus.
  ASSERT_TRUE(WaitFor([&] {
    return RunTool({"xdotool", "search", "--onlyvisible", "--name", "^" + FTitle + "$"}, 5000).ExitCode == 0;
  })) << "window not viewable";
  // Each attempt clicks the centre and gives the focus 1000 ms before the outer wait tries again.
  ASSERT_TRUE(WaitFor([&] {
    if (FHost->Focused()) return true;
    ClickAt(FHost->ClientWidth() / 2, FHost->ClientHeight() / 2);
    return WaitFor([&] { return FHost->Focused(); }, 1000);
  })) << "no focus";
}

std::string TGuiTest::WindowId() const { return std::to_string(FWindow->XWindowId()); }

bool TGuiTest::Xdo(const std::vector<std::string>& Args) {
  std::vector<std::string> Argv{"xdotool"};
  Argv.insert(Argv.end(), Args.begin(), Args.end());
  return RunTool(Argv).ExitCode == 0;
}

bool TGuiTest::Keys(const std::vector<std::string>& Names) {
  std::vector<std::string> Args{"key", "--delay", "40"};
  Args.insert(Args.end(), Names.begin(), Names.end());
  return Xdo(Args);
}

// xdotool types a character the keyboard lacks by binding it to a spare key for the press
// and unbinding it after the release; GDK reads the key map when it handles the press, so on
// a busy machine a short press finds the key unbound again and the character is lost. Such
// characters are typed one at a time with a long press; the rest in runs.
bool TGuiTest::TypeText(const std::string& Utf8) {
  // Text is split at UTF-8 lead bytes. For "aé", "a" is typed as an ASCII run with a 40 ms delay,
  // then "é" (a lead byte plus its 10xxxxxx continuation byte) alone with a 600 ms delay.
  size_t i = 0;
  while (i < Utf8.size()) {
    size_t j = i;
    const bool Plain = static_cast<unsigned char>(Utf8[i]) < 0x80;
    if (Plain) {
      while (j < Utf8.size() && static_cast<unsigned char>(Utf8[j]) < 0x80) ++j;
    } else {
      ++j;
      while (j < Utf8.size() && (static_cast<unsigned char>(Utf8[j]) & 0xC0) == 0x80) ++j;
    }
    // "--" keeps text that starts with '-' from being read as an option.
    if (!Xdo({"type", "--delay", Plain ? "40" : "600", "--", Utf8.substr(i, j - i)})) return false;
    i = j;
  }
  return true;
}

bool TGuiTest::ClickAt(int X, int Y, int Button, int Repeat) {
  // Client coordinates are offset by the host's origin within the window, because xdotool moves
  // relative to the whole window.
  const TPoint Origin = FHost->OriginInWindow();
  return Xdo({"mousemove", "--window", WindowId(), std::to_string(Origin.X + X), std::to_string(Origin.Y + Y),
              "click", "--repeat", std::to_string(Repeat), std::to_string(Button)});
}

namespace {

// Depth-first search that returns the first drawing area found, or nullptr. The child list is
// freed after the search.
GtkWidget* DrawingArea(GtkWidget* W) {
  if (GTK_IS_DRAWING_AREA(W)) return W;
  if (!GTK_IS_CONTAINER(W)) return nullptr;
  GList* Children = gtk_container_get_children(GTK_CONTAINER(W));
  GtkWidget* Found = nullptr;
  for (GList* L = Children; L && !Found; L = L->next) Found = DrawingArea(static_cast<GtkWidget*>(L->data));
  g_list_free(Children);
  return Found;
}

}  // namespace

void* TGuiTest::AreaWindow() {
  GtkWidget* Area = DrawingArea(static_cast<GtkWidget*>(FHost->Widget()));
  return Area ? gtk_widget_get_window(Area) : nullptr;
}

std::string TGuiTest::Screenshot(const std::string& Name) {
  // A frame that is due is painted first: reading the window while one is pending can hold
  // it back.
  Pump(50);
  // For example, Name "caret-on" is written to <cwd>/screenshots/caret-on.png.
  const std::string Path = ScreenshotDir() + "/" + Name + ".png";
  return FWindow->SaveImage(Path) ? Path : std::string();
}

}  // namespace zirk::gui

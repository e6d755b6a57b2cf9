// The GTK host with a control that records what arrives: real X events through the main
// loop, mapped to virtual keys, shift states, typed text, mouse, wheel, focus and scroll codes.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "control/zirkkeycmds.h"
#include "guitest.h"
#include "platform/gtk/zirkgtkclipboard.h"
#include "platform/gtk/zirkwheel.h"
#include "platform/text/zirkbitmap.h"
#include "platform/text/zirkcanvas.h"

using namespace zirk;
using namespace zirk::gui;

namespace {

struct TKeyEvent {
  uint16_t Key;
  TShiftState Shift;
  bool operator==(const TKeyEvent&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TKeyEvent& K) { return Out << "{" << K.Key << "," << K.Shift << "}"; }

struct TMouseEvent {
  char Kind;  // 'd' down, 'u' up, 'm' move
  TMouseButton Button;
  TShiftState Shift;
  int X, Y;
};

// Consumes the keys the default key table binds, as the editing control does.
class TRecordingControl : public TControlEvents {
 public:
  TSynEditKeyStrokes Table;
  uint16_t LastKey = 0;
  TShiftState LastShift = 0;
  std::vector<TKeyEvent> KeyDowns;
  std::vector<TSynEditorCommand> Commands;
  std::string Text;
  std::vector<TMouseEvent> Mouse;
  int DoubleClicks = 0;
  std::vector<int> Wheel;
  int FocusEnters = 0, FocusExits = 0;
  int Width = 0, Height = 0;
  std::vector<std::pair<TScrollBarKind, int>> Scrolls;
  int Paints = 0;
  bool ThrowOnKey = false;

  TRecordingControl() { Table.ResetDefaults(); }

  void HostPaint(TCanvas& Canvas, const TRect& Clip) override {
    ++Paints;
    Canvas.Brush.Color = clWhite;
    Canvas.FillRect(Clip);
  }
  bool HostKeyDown(uint16_t Key, TShiftState Shift) override {
    if (Key == VK_SHIFT || Key == VK_CONTROL || Key == VK_MENU || Key == VK_NUMLOCK || Key == VK_CAPITAL) return false;
    if (ThrowOnKey) throw std::runtime_error("key handler failed");
    KeyDowns.push_back({Key, Shift});
    TSynEditorCommand Cmd = TranslateKeyStroke(Table, LastKey, LastShift, Key, Shift);
    if (Cmd == ecNone) return false;
    Commands.push_back(Cmd);
    return true;
  }
  void HostTextInput(const std::string& Utf8) override { Text += Utf8; }
  void HostMouseDown(TMouseButton B, TShiftState S, int X, int Y) override { Mouse.push_back({'d', B, S, X, Y}); }
  void HostMouseUp(TMouseButton B, TShiftState S, int X, int Y) override { Mouse.push_back({'u', B, S, X, Y}); }
  void HostMouseMove(TShiftState S, int X, int Y) override { Mouse.push_back({'m', TMouseButton::mbLeft, S, X, Y}); }
  void HostDoubleClick() override { ++DoubleClicks; }
  bool HostMouseWheel(TShiftState, int Delta, int, int) override {
    Wheel.push_back(Delta);
    return true;
  }
  void HostFocusEnter() override { ++FocusEnters; }
  void HostFocusExit() override { ++FocusExits; }
  void HostResize(int W, int H) override {
    Width = W;
    Height = H;
  }
  void HostScroll(TScrollBarKind Bar, int Code, int) override { Scrolls.push_back({Bar, Code}); }

  size_t CountOf(char Kind) const {
    return static_cast<size_t>(std::count_if(Mouse.begin(), Mouse.end(), [&](const TMouseEvent& M) { return M.Kind == Kind; }));
  }
};

class HostTest : public TGuiTest {
 protected:
  TRecordingControl Control;
  void SetUp() override {
    TGuiTest::SetUp();
    if (IsSkipped()) return;
    ShowWith(&Control, 640, 480);
    // The click that gave the focus is finished before a test starts recording.
    ASSERT_TRUE(WaitFor([&] { return Control.CountOf('u') >= Control.CountOf('d'); }));
    Control.Mouse.clear();
  }
};

}  // namespace

TEST_F(HostTest, KeysArriveAsVirtualKeysWithTheirShiftState) {
  ASSERT_TRUE(Keys({"Left", "shift+Left", "ctrl+shift+Right", "Next", "ctrl+z", "ctrl+y", "shift+1", "ctrl+shift+b",
                    "ctrl+alt+b", "BackSpace", "alt+BackSpace", "F5", "KP_Enter"}));
  const std::vector<TKeyEvent> Expected = {
      {VK_LEFT, 0},          {VK_LEFT, ssShift},          {VK_RIGHT, ssShift | ssCtrl}, {VK_NEXT, 0},
      {'Z', ssCtrl},         {'Y', ssCtrl},               {'1', ssShift},               {'B', ssCtrl | ssShift},
      {'B', ssCtrl | ssAlt}, {VK_BACK, 0},                {VK_BACK, ssAlt},             {VK_F5, 0},
      {VK_RETURN, 0}};
  ASSERT_TRUE(WaitFor([&] { return Control.KeyDowns.size() >= Expected.size(); })) << Control.KeyDowns.size();
  EXPECT_EQ(Control.KeyDowns, Expected);
  const std::vector<TSynEditorCommand> Commands = {ecLeft, ecSelLeft, ecSelWordRight, ecPageDown, ecUndo,
                                                   ecDeleteLine, ecMatchBracket, ecDeleteLastChar, ecUndo,
                                                   ecInsertPara};
  EXPECT_EQ(Control.Commands, Commands);
  // Shift+1 was not bound, so the input method typed its character; nothing else was text.
  ASSERT_TRUE(WaitFor([&] { return !Control.Text.empty(); }));
  EXPECT_EQ(Control.Text, "!");
}

TEST_F(HostTest, TypedTextArrivesWholeAndAConsumedKeyNeverAlsoTypes) {
  ASSERT_TRUE(TypeText("a\u00e9\u20ac\U0001F600Z"));
  ASSERT_TRUE(WaitFor([&] { return Control.Text.size() >= 10; })) << Control.Text;
  EXPECT_EQ(Control.Text, "a\u00e9\u20ac\U0001F600Z");
  // Tab and Return are bound: consumed on key-down, they never also arrive as text.
  ASSERT_TRUE(Keys({"Tab", "Return", "shift+Tab", "x"}));
  ASSERT_TRUE(WaitFor([&] { return Control.Text.size() >= 11; }));
  Pump(200);
  EXPECT_EQ(Control.Text, "a\u00e9\u20ac\U0001F600Zx");
  EXPECT_EQ(std::count(Control.Commands.begin(), Control.Commands.end(), ecTab), 1);
  EXPECT_EQ(std::count(Control.Commands.begin(), Control.Commands.end(), ecShiftTab), 1);
  // Tab kept the focus in the control.
  EXPECT_TRUE(Host().Focused());
}

TEST_F(HostTest, LocksNeverTakePartInTheShiftState) {
  // Num Lock adds Mod2 and Caps Lock the lock bit to every event while on.
  ASSERT_TRUE(Keys({"Num_Lock", "Caps_Lock"}));
  auto Restore = [&] { Keys({"Num_Lock", "Caps_Lock"}); };
  Control.KeyDowns.clear();
  ASSERT_TRUE(Keys({"ctrl+b", "Up", "shift+Right"}));
  const bool Arrived = WaitFor([&] { return Control.KeyDowns.size() >= 3; });
  Restore();
  ASSERT_TRUE(Arrived);
  std::vector<TKeyEvent> Got(Control.KeyDowns.begin(), Control.KeyDowns.begin() + 3);
  const std::vector<TKeyEvent> Expected = {{'B', ssCtrl}, {VK_UP, 0}, {VK_RIGHT, ssShift}};
  EXPECT_EQ(Got, Expected);
}

TEST_F(HostTest, MouseButtonsDoubleClickAndDrag) {
  ASSERT_TRUE(ClickAt(100, 120));
  ASSERT_TRUE(WaitFor([&] { return Control.CountOf('u') >= 1; }));
  auto Down = std::find_if(Control.Mouse.begin(), Control.Mouse.end(), [](auto& M) { return M.Kind == 'd'; });
  ASSERT_NE(Down, Control.Mouse.end());
  EXPECT_EQ(Down->Shift, ssLeft);
  EXPECT_EQ(Down->X, 100);
  EXPECT_EQ(Down->Y, 120);
  auto Up = std::find_if(Control.Mouse.begin(), Control.Mouse.end(), [](auto& M) { return M.Kind == 'u'; });
  EXPECT_EQ(Up->Shift, ssLeft);  // the released button is part of the state

  // A double click: two presses and a double-click event.
  Control.Mouse.clear();
  ASSERT_TRUE(Xdo({"click", "--repeat", "2", "--delay", "60", "1"}));
  ASSERT_TRUE(WaitFor([&] { return Control.DoubleClicks == 1 && Control.CountOf('u') >= 2; }));
  EXPECT_EQ(Control.CountOf('d'), 2u);

  // Right button with Shift held.
  Control.Mouse.clear();
  ASSERT_TRUE(Xdo({"keydown", "shift", "click", "3", "keyup", "shift"}));
  ASSERT_TRUE(WaitFor([&] { return Control.CountOf('u') >= 1; }));
  Down = std::find_if(Control.Mouse.begin(), Control.Mouse.end(), [](auto& M) { return M.Kind == 'd'; });
  ASSERT_NE(Down, Control.Mouse.end());
  EXPECT_EQ(Down->Button, TMouseButton::mbRight);
  EXPECT_EQ(Down->Shift, ssShift | ssRight);

  // A drag: moves while held carry the left button.
  Control.Mouse.clear();
  ASSERT_TRUE(Xdo({"mousemove", "--window", WindowId(), "50", "50", "mousedown", "1", "mousemove", "--window",
                   WindowId(), "150", "90", "mouseup", "1"}));
  ASSERT_TRUE(WaitFor([&] { return Control.CountOf('u') >= 1; }));
  bool HeldMove = std::any_of(Control.Mouse.begin(), Control.Mouse.end(),
                              [](auto& M) { return M.Kind == 'm' && M.Shift == ssLeft && M.X == 150 && M.Y == 90; });
  EXPECT_TRUE(HeldMove);
}

TEST_F(HostTest, WheelNotchIs120) {
  ASSERT_TRUE(Xdo({"mousemove", "--window", WindowId(), "200", "200", "click", "5", "click", "5", "click", "4"}));
  ASSERT_TRUE(WaitFor([&] {
    int Sum = 0;
    for (int D : Control.Wheel) Sum += D;
    return Sum == -120 && Control.Wheel.size() >= 3;
  })) << Control.Wheel.size();
  for (int D : Control.Wheel) EXPECT_EQ(std::abs(D), 120);
  EXPECT_EQ(Control.Wheel.front(), -120);  // down, toward the user
  EXPECT_EQ(Control.Wheel.back(), 120);
}

TEST_F(HostTest, ScrollBarsShowAndReportCodes) {
  const int FullWidth = Control.Width;
  ASSERT_GT(FullWidth, 0);
  Host().ShowScrollBar(TScrollBarKind::sbVertical, true);
  Host().ShowScrollBar(TScrollBarKind::sbHorizontal, false);
  Host().SetScrollInfo(TScrollBarKind::sbVertical, TScrollInfo{0, 4000, 400, 0, 0}, true);
  // The bar takes its room from the drawing area.
  ASSERT_TRUE(WaitFor([&] { return Control.Width < FullWidth; }));
  EXPECT_EQ(Host().ClientWidth(), Control.Width);
  // A click low in the trough asks for a page or a jump down; the bar itself stays where the
  // control put it until the control moves it.
  const int BarX = Control.Width + (FullWidth - Control.Width) / 2;
  ASSERT_TRUE(Xdo({"mousemove", "--window", WindowId(), std::to_string(BarX), std::to_string(Control.Height - 20),
                   "click", "1"}));
  ASSERT_TRUE(WaitFor([&] { return !Control.Scrolls.empty(); }));
  EXPECT_EQ(Control.Scrolls.front().first, TScrollBarKind::sbVertical);
  EXPECT_TRUE(Control.Scrolls.front().second == SB_PAGEDOWN || Control.Scrolls.front().second == SB_THUMBTRACK)
      << Control.Scrolls.front().second;
  Host().ShowScrollBar(TScrollBarKind::sbVertical, false);
  ASSERT_TRUE(WaitFor([&] { return Control.Width == FullWidth; }));
}

TEST_F(HostTest, CaretIsDrawnAndBlinks) {
  Host().CreateCaret(1, 20);
  Host().SetCaretPos(60, 40);
  Host().ShowCaret();
  EXPECT_EQ(Host().CaretRect(), Rect(60, 40, 61, 60));
  // The pixel under the caret in a screenshot taken once a phase has settled on screen.
  auto PixelInPhase = [&](bool On) {
    if (!WaitFor([&] { return Host().CaretVisible() == On; })) return clNone;
    Pump(60);
    TBitmap Shot;
    const std::string Path = Screenshot(On ? "caret-on" : "caret-off");
    if (Path.empty() || Host().CaretVisible() != On) return clNone;
    Shot.LoadFromFile(Path);
    return Shot.Pixel(60, 50);
  };
  // Both phases are seen on screen within a few blinks: inverted over the white page, then none.
  ASSERT_TRUE(WaitFor([&] { return PixelInPhase(true) == clBlack; }));
  ASSERT_TRUE(WaitFor([&] { return PixelInPhase(false) == clWhite; }));
  EXPECT_EQ(Errors, std::vector<std::string>{});
  Host().DestroyCaret();
  EXPECT_FALSE(Host().CaretVisible());
}

TEST_F(HostTest, AnExceptionInAHandlerIsReportedAndTheLoopGoesOn) {
  Control.ThrowOnKey = true;
  ASSERT_TRUE(Keys({"Down"}));
  ASSERT_TRUE(WaitFor([&] { return !Errors.empty(); }));
  EXPECT_EQ(Errors.front(), "key handler failed");
  Errors.clear();
  Control.ThrowOnKey = false;
  ASSERT_TRUE(Keys({"Up"}));
  ASSERT_TRUE(WaitFor([&] { return !Control.KeyDowns.empty(); }));
  EXPECT_EQ(Control.KeyDowns.back(), (TKeyEvent{VK_UP, 0}));
}

TEST_F(HostTest, FocusLeavesAndReturns) {
  const int Enters = Control.FocusEnters;
  ASSERT_GE(Enters, 1);
  TGtkWindow Other("zirk-other", 200, 100);
  Other.Show();
  ASSERT_TRUE(WaitFor([&] { return Other.XWindowId() != 0; }));
  const std::string OtherId = std::to_string(Other.XWindowId());
  ASSERT_TRUE(WaitFor([&] {
    Xdo({"mousemove", "--window", OtherId, "20", "20", "click", "1"});
    return WaitFor([&] { return Control.FocusExits >= 1; }, 1000);
  }));
  EXPECT_FALSE(Host().Focused());
  ASSERT_TRUE(WaitFor([&] {
    ClickAt(400, 300);  // clear of the other window, which also sits at the origin
    return WaitFor([&] { return Control.FocusEnters > Enters; }, 1000);
  }));
  EXPECT_TRUE(Host().Focused());
}

TEST_F(HostTest, DesktopClipboardWithOtherPrograms) {
  TClipboard& Board = Host().Clipboard();
  EXPECT_EQ(&Board, &Clipboard());  // installed as the application's clipboard
  const TClipboardFormat Native = RegisterClipboardFormat("application/zirktext");
  const TClipboardFormat Plain = RegisterClipboardFormat("text/plain");
  const TClipboardFormat Html = RegisterClipboardFormat("text/html");
  Board.SetFormats({{Native, std::string("\x01\x00\xFFzirk", 7)}, {Plain, "caf\u00e9 \U0001F600"}, {Html, "<b>x</b>"}});
  EXPECT_TRUE(Board.HasFormat(Native));
  EXPECT_EQ(Board.GetFormat(Native), std::string("\x01\x00\xFFzirk", 7));

  // Another program reads each target, the text also by the desktop's usual text target.
  EXPECT_EQ(RunTool({"xclip", "-o", "-selection", "clipboard", "-t", "text/plain"}).Output, "caf\u00e9 \U0001F600");
  EXPECT_EQ(RunTool({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}).Output, "caf\u00e9 \U0001F600");
  EXPECT_EQ(RunTool({"xclip", "-o", "-selection", "clipboard", "-t", "text/html"}).Output, "<b>x</b>");
  EXPECT_EQ(RunTool({"xclip", "-o", "-selection", "clipboard", "-t", "application/zirktext"}).Output,
            std::string("\x01\x00\xFFzirk", 7));
  const std::string Targets = RunTool({"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"}).Output;
  EXPECT_NE(Targets.find("application/zirktext"), std::string::npos) << Targets;

  // Another owner's plain text comes back as text/plain; our formats are gone.
  int Owner = StartTool({"xclip", "-quiet", "-i", "-selection", "clipboard"}, "from xclip \u00fc");
  ASSERT_TRUE(WaitFor([&] { return !Board.HasFormat(Native); }));
  EXPECT_TRUE(Board.HasFormat(Plain));
  EXPECT_EQ(Board.GetFormat(Plain), "from xclip \u00fc");
  EXPECT_EQ(Board.GetFormat(Native), std::nullopt);

  // An owner that offers only the MIME targets themselves.
  StopTool(Owner);
  Owner = StartTool({"xclip", "-quiet", "-i", "-selection", "clipboard", "-t", "text/plain"}, "bare text");
  ASSERT_TRUE(WaitFor([&] { return Board.GetFormat(Plain) == "bare text"; }));
  StopTool(Owner);
  StartTool({"xclip", "-quiet", "-i", "-selection", "clipboard", "-t", "text/html"}, "<i>web</i>");
  ASSERT_TRUE(WaitFor([&] { return Board.GetFormat(Html) == "<i>web</i>"; }));
  EXPECT_EQ(Board.GetFormat(Native), std::nullopt);
}

TEST_F(HostTest, TimerRepeatsStopsAndMayEndItself) {
  int Ticks = 0;
  std::unique_ptr<TPlatformTimer> Timer = Host().CreateTimer(20, [&] { ++Ticks; });
  EXPECT_TRUE(Timer->Enabled());
  EXPECT_EQ(Timer->Interval(), 20u);
  ASSERT_TRUE(WaitFor([&] { return Ticks >= 3; }));
  Timer->SetEnabled(false);
  const int Stopped = Ticks;
  Pump(150);
  EXPECT_EQ(Ticks, Stopped);
  Timer->SetInterval(10);
  Timer->SetEnabled(true);
  ASSERT_TRUE(WaitFor([&] { return Ticks >= Stopped + 2; }));

  // A callback that raises is reported and the timer keeps going; one that destroys its own
  // timer ends it cleanly.
  int Raised = 0;
  auto Failing = Host().CreateTimer(10, [&] {
    ++Raised;
    throw std::runtime_error("tick failed");
  });
  ASSERT_TRUE(WaitFor([&] { return Raised >= 2; }));
  EXPECT_EQ(Errors.front(), "tick failed");
  Failing.reset();
  Errors.clear();
  int Once = 0;
  Timer = Host().CreateTimer(10, [&] {
    ++Once;
    Timer.reset();
  });
  ASSERT_TRUE(WaitFor([&] { return Timer == nullptr; }));
  Pump(100);
  EXPECT_EQ(Once, 1);

  // Cursors by kind (the pointer shape itself is the desktop's).
  for (TCursorKind Kind : {TCursorKind::crIBeam, TCursorKind::crHandPoint, TCursorKind::crDefault}) Host().SetCursor(Kind);
  EXPECT_EQ(Errors, std::vector<std::string>{});
}

TEST(WheelAccumulator, SmoothDeltasAddUpToNotches) {
  TWheelAccumulator W;
  EXPECT_EQ(W.AddSmooth(1.0), -120);  // one notch toward the user
  EXPECT_EQ(W.AddSmooth(-1.0), 120);
  // Fractions wait until they make whole units: 0.3 of a notch is 36.
  EXPECT_EQ(W.AddSmooth(0.3), -36);
  int Sum = 0;
  for (int i = 0; i < 10; ++i) Sum += W.AddSmooth(0.001);  // 0.12 each
  EXPECT_EQ(Sum, -1);
  W.Reset();
  EXPECT_EQ(W.AddSmooth(0.004), 0);
  EXPECT_EQ(W.AddSmooth(0.005), -1);
  EXPECT_EQ(W.AddSmooth(std::nan("")), 0);
  EXPECT_EQ(W.AddSmooth(1e300), -1000000000);
  EXPECT_EQ(TWheelAccumulator::Notch(true), 120);
  EXPECT_EQ(TWheelAccumulator::Notch(false), -120);
}

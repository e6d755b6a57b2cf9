/*
 * Checks how the scrolling control turns host scroll, wheel, focus and text events into scroll
 * positions, scroll bar visibility, caret calls and per-character key presses, using a fake host
 * that records every call. The control registers itself as the host's event receiver when it is
 * built, and tests drive it either through that receiver or through its own methods. Positions are
 * clamped to the range minus the page only while a bar is shown. The last test checks the ruler
 * marker bitmaps pixel by pixel.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/zirkscrollingcontrol.h"
#include "fakes/zirkfakehost.h"

using namespace zirk;
using zirk::fakes::TFakeHost;

namespace {

// Index into the fake host's per-bar arrays (BarInfo, BarShown) and pick the bar inside the loops.
constexpr int H = 0, V = 1;

// A 400 by 300 host with both bars forced on, so every position change is clamped and passed to
// the host.
struct ScrollFixture : ::testing::Test {
  TFakeHost host{400, 300};
  TScrollingControl control{host};
  void SetUp() override {
    // Set directly rather than through SetScrollBars, before CreateWnd, so the window starts out
    // with both bars.
    control.ScrollBars = ssBoth;
    control.CreateWnd();
  }
};

}  // namespace

TEST(ScrollingControl, Defaults) {
  TFakeHost host;
  TScrollingControl c(host);
  // Building the control registers it as the host's event receiver; the destructor undoes this.
  EXPECT_EQ(host.Events, &c);
  EXPECT_FALSE(c.HorzBarNeeded);
  EXPECT_FALSE(c.VertBarNeeded);
  EXPECT_EQ(c.CaretHeight, 12);
  EXPECT_EQ(c.CaretWidth, 1);
  EXPECT_EQ(c.CaretX, 1);
  EXPECT_EQ(c.CaretY, 1);
  EXPECT_EQ(c.ScrollBars, ssAutoBoth);
  EXPECT_FALSE(c.CaretShown);
  EXPECT_EQ(c.PageStep, 50);
  EXPECT_EQ(c.LineStep, 12);
  // Both bars start with the same range, 0 to 1000 with a page of 100.
  EXPECT_EQ(c.VertScrollInfo, (TScrollInfo{0, 1000, 100, 0, 0}));
  EXPECT_EQ(c.HorzScrollInfo, c.VertScrollInfo);
  // No window yet: the needed flags are only stored.
  c.SetVertBarNeeded(true);
  EXPECT_TRUE(c.VertBarNeeded);
  EXPECT_EQ(host.ShowBarCalls, 0);
}

TEST(ScrollingControl, DestructionLeavesTheHost) {
  TFakeHost host;
  {
    TScrollingControl c(host);
    c.PlaceCaret();
    EXPECT_TRUE(host.CaretExists);
  }
  // Leaving the scope destroys the caret on the host and clears the host's event pointer.
  EXPECT_FALSE(host.CaretExists);
  EXPECT_EQ(host.Events, nullptr);
}

// Codes 0 and 1 move by LineStep (12), 2 and 3 by PageStep (50), 4 and 5 go to the given position,
// 6 and 7 go to the ends, and any other code leaves the position alone. For example, 100 with code
// 0 gives 88, 5 gives -7 clamped to 0, and 895 with code 1 gives 907 clamped to 900.
TEST_F(ScrollFixture, ScrollCodes) {
  struct Case {
    int start, code, pos, expected;
  };
  // Range 0..1000 with a page of 100: positions run from 0 to 900.
  const std::vector<Case> cases = {
      {100, -1, 0, 100},  {100, 0, 0, 88},   {5, 0, 0, 0},       {100, 1, 0, 112},  {895, 1, 0, 900},
      {100, 2, 0, 50},    {20, 2, 0, 0},     {100, 3, 0, 150},   {880, 3, 0, 900},  {100, 4, 333, 333},
      {100, 5, 444, 444}, {100, 5, 5000, 900}, {100, 4, -7, 0},  {100, 6, 0, 0},    {100, 7, 0, 900},
      {100, 8, 0, 100},   {100, 9, 0, 100},  {100, 100, 7, 100},
  };
  for (const Case& c : cases) {
    for (int bar : {H, V}) {
      TScrollInfo& info = bar == V ? control.VertScrollInfo : control.HorzScrollInfo;
      TScrollInfo& other = bar == V ? control.HorzScrollInfo : control.VertScrollInfo;
      info.Pos = c.start;
      // The other bar is set to 77 so that any change to it would show.
      other.Pos = 77;
      // Sent through the host's event pointer, the way a real host delivers it.
      host.Events->HostScroll(bar == V ? TScrollBarKind::sbVertical : TScrollBarKind::sbHorizontal, c.code, c.pos);
      EXPECT_EQ(info.Pos, c.expected) << "bar " << bar << " code " << c.code << " from " << c.start;
      EXPECT_EQ(other.Pos, 77) << "the other bar stays";
    }
  }
}

TEST_F(ScrollFixture, ScrolledPositionReachesTheHostAndRepaints) {
  host.ResetCounts();
  // A handled code writes the new position to the host's bar and invalidates exactly once.
  control.HandleVertScroll(SB_THUMBTRACK, 250);
  EXPECT_EQ(host.BarInfo[V].Pos, 250);
  EXPECT_EQ(host.InvalidateCalls, 1);
  // Ignored codes touch nothing.
  host.ResetCounts();
  control.HandleVertScroll(SB_ENDSCROLL, 0);
  EXPECT_EQ(host.ScrollInfoCalls, 0);
  EXPECT_EQ(host.InvalidateCalls, 0);
}

// With a page of 1200 over a range of 1000, the range minus the page is negative, so every move
// code lands on 0.
TEST_F(ScrollFixture, PageBeyondTheRangePinsZero) {
  control.VertScrollInfo.Max = 1000;
  control.VertScrollInfo.Page = 1200;
  for (int code = 0; code <= 7; ++code) {
    control.VertScrollInfo.Pos = 0;
    control.HandleVertScroll(code, 500);
    EXPECT_EQ(control.VertPosition(), 0) << code;
  }
}

TEST_F(ScrollFixture, ClampingIn64Bits) {
  // maximum - page would overflow in 32 bits.
  control.VertScrollInfo.Max = INT32_MIN + 5;
  control.VertScrollInfo.Page = 100;
  // 32-bit arithmetic on the maximum minus the page would wrap to a large positive value; in 64
  // bits it is negative, so the position is pinned to 0.
  control.SetVertPos(INT32_MAX);
  EXPECT_EQ(control.VertPosition(), 0);
  control.VertScrollInfo.Max = INT32_MAX;
  control.VertScrollInfo.Page = 0;
  // With a page of 0 the whole of INT32_MAX is reachable.
  control.SetVertPos(INT32_MAX);
  EXPECT_EQ(control.VertPosition(), INT32_MAX);
}

TEST_F(ScrollFixture, Wheel) {
  control.SetVertPos(100);
  // A positive delta scrolls up; 100 goes to 0, clamped at the top. The call reports the event as
  // handled.
  EXPECT_TRUE(host.Events->HostMouseWheel(0, 120, 10, 10));
  EXPECT_EQ(control.VertPosition(), 0);
  control.SetVertPos(100);
  // A negative delta scrolls down, from 100 to 220 here. Shift does not turn the wheel sideways.
  EXPECT_TRUE(host.Events->HostMouseWheel(ssShift, -120, 10, 10));
  EXPECT_EQ(control.VertPosition(), 220);
  EXPECT_EQ(control.HorzPosition(), 0) << "the wheel never scrolls sideways";
  control.SetVertPos(880);
  // Two notches down from 880 run past the end and clamp to 900.
  host.Events->HostMouseWheel(0, -240, 0, 0);
  EXPECT_EQ(control.VertPosition(), 900);
}

// Fixed modes ignore the needed flags. Automatic modes show a bar only when its flag is set, and
// ssNone hides both bars even when they are needed.
TEST(ScrollingControl, BarModes) {
  struct Case {
    TScrollStyle mode;
    bool hNeeded, vNeeded, hShown, vShown;
  };
  const std::vector<Case> cases = {
      {ssNone, true, true, false, false},
      {ssHorizontal, false, false, true, false},
      {ssVertical, false, false, false, true},
      {ssBoth, false, false, true, true},
      {ssAutoHorizontal, true, true, true, false},
      {ssAutoHorizontal, false, true, false, false},
      {ssAutoVertical, true, true, false, true},
      {ssAutoVertical, true, false, false, false},
      {ssAutoBoth, true, false, true, false},
      {ssAutoBoth, false, true, false, true},
      {static_cast<TScrollStyle>(9), true, true, false, false},
  };
  for (const Case& c : cases) {
    TFakeHost host;
    TScrollingControl control(host);
    // Starting from ssNone means no bar is shown when the window is created.
    control.ScrollBars = ssNone;
    control.CreateWnd();
    // Assigned directly, bypassing the SetXBarNeeded setters, so only SetScrollBars acts on the
    // flags.
    control.HorzBarNeeded = c.hNeeded;
    control.VertBarNeeded = c.vNeeded;
    // Cleared so that the checks below see only what SetScrollBars shows.
    host.BarShown[H] = host.BarShown[V] = false;
    control.SetScrollBars(c.mode);
    EXPECT_EQ(control.ScrollBars, c.mode);
    EXPECT_EQ(control.HorzBarShown(), c.hShown) << c.mode;
    EXPECT_EQ(control.VertBarShown(), c.vShown) << c.mode;
    // Relies on ssAutoBoth being the last known mode in the enum's order.
    if (c.mode <= ssAutoBoth) {
      EXPECT_EQ(host.BarShown[H], c.hShown) << c.mode;
      EXPECT_EQ(host.BarShown[V], c.vShown) << c.mode;
    } else {
      // The counts are not reset in this loop, so the two expected calls are the ones made before
      // SetScrollBars.
      EXPECT_EQ(host.ShowBarCalls, 2) << "an unknown mode changes no bar";
    }
  }
}

TEST(ScrollingControl, SameModeDoesNothingAndNeededFlags) {
  TFakeHost host;
  TScrollingControl control(host);
  control.CreateWnd();
  host.ResetCounts();
  // ssAutoBoth is the default, so setting it again makes no host call.
  control.SetScrollBars(ssAutoBoth);
  EXPECT_EQ(host.ShowBarCalls, 0);
  // In an automatic mode a change of the needed flag shows the bar.
  control.SetVertBarNeeded(true);
  EXPECT_TRUE(host.BarShown[V]);
  // One needed-flag change in an automatic mode updates both bars, which gives two calls.
  EXPECT_EQ(host.ShowBarCalls, 2);
  control.SetScrollBars(ssBoth);
  host.ResetCounts();
  control.SetVertBarNeeded(false);
  EXPECT_FALSE(control.VertBarNeeded);
  EXPECT_EQ(host.ShowBarCalls, 0) << "ssBoth only stores the flag";
}

// While the bar is hidden, either always (ssNone) or because it is not needed (ssAutoVertical),
// the position is stored as given and nothing reaches the host.
TEST(ScrollingControl, PositionWhileTheBarIsHidden) {
  for (TScrollStyle mode : {ssNone, ssAutoVertical}) {
    TFakeHost host;
    TScrollingControl control(host);
    control.ScrollBars = mode;
    control.CreateWnd();
    host.ResetCounts();
    control.SetVertPosition(5000);
    EXPECT_EQ(control.VertPosition(), 5000) << "stored unclamped";
    EXPECT_EQ(host.ScrollInfoCalls, 0);
    EXPECT_EQ(host.InvalidateCalls, 0);
  }
  TFakeHost host;
  TScrollingControl control(host);
  control.ScrollBars = ssVertical;
  control.CreateWnd();
  control.SetVertPosition(5000);
  // With the bar shown, 5000 is clamped to 1000 - 100 = 900 and also sent to the host.
  EXPECT_EQ(control.VertPosition(), 900);
  EXPECT_EQ(host.BarInfo[V].Pos, 900);
}

TEST(ScrollingControl, CaretFollowsFocus) {
  TFakeHost host;
  TScrollingControl control(host);
  control.CaretX = 30;
  control.CaretY = 40;
  control.CaretHeight = 17;
  // Focus through the host makes the control place a caret with its own CaretX, CaretY,
  // CaretHeight and CaretWidth.
  host.SetFocus();
  EXPECT_TRUE(host.CaretExists);
  EXPECT_TRUE(host.CaretVisible);
  EXPECT_EQ(host.CaretX, 30);
  EXPECT_EQ(host.CaretY, 40);
  EXPECT_EQ(host.CaretHeight, 17);
  EXPECT_EQ(host.CaretWidth, 1);
  EXPECT_TRUE(control.CaretShown);
  host.Events->HostFocusExit();
  EXPECT_FALSE(host.CaretExists);
  EXPECT_FALSE(control.CaretShown);
  // Placing twice destroys the first caret before making the second.
  control.PlaceCaret();
  control.PlaceCaret();
  EXPECT_TRUE(host.CaretExists);
}

TEST(ScrollingControl, TypedTextArrivesCharacterByCharacter) {
  struct Recorder : TScrollingControl {
    using TScrollingControl::TScrollingControl;
    std::vector<std::string> Keys;
    // Overrides the per-character hook to record each piece the control hands on.
    void UTF8KeyPress(std::string& Key) override { Keys.push_back(Key); }
  };
  TFakeHost host;
  Recorder r(host);
  // One-, two-, three- and four-byte UTF-8 sequences, each delivered as its own key press.
  host.Events->HostTextInput("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(r.Keys, (std::vector<std::string>{"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"}));
}

TEST(RulerMarkers, Pixels) {
  struct Case {
    const TBitmap* bitmap;
    int w, h;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {&RulerLeftMarker, 9, 13, {"BBBKDKBBB", "BBKWFDKBB", "BKWFFFDKB", "KWFFFFFDK", "KWFFFFFDK", "KDDDDDDDK",
                                 "KKKKKKKKK", "KWWWWWWDK", "KWFFFFFDK", "KWFFFFFDK", "KWFFFFFDK", "KDDDDDDDK",
                                 "KKKKKKKKK"}},
      {&RulerRightMarker, 9, 8, {"BBBBKBBBB", "BBBKDKBBB", "BKKWFDKBB", "KKWFFFDKB", "KWFFFFFDK", "KWFFFFFDK",
                                 "KDDDDDDDK", "KKKKKKKKK"}},
      {&RulerFirstLineMarker, 9, 7, {"KKKKKKKKK", "KWWWWWWDK", "KWFFFFFDK", "KWFFFFFDK", "BKWFFFDKB", "BBKWFDKBB",
                                     "BBBKDKBBB"}},
      {&RulerTabMarker, 6, 6, {"KKBBBB", "KKBBBB", "KKBBBB", "KKBBBB", "KKKKKK", "KKKKKK"}},
  };
  // Maps each letter of a row to a grey level: K, D, F and W to fixed levels, and any other letter
  // (B here) to 233.
  auto grey = [](char c) {
    const int g = c == 'K' ? 0 : c == 'D' ? 131 : c == 'F' ? 196 : c == 'W' ? 255 : 233;
    // The same grey value goes into each of the three low bytes.
    return TColor(g | g << 8 | g << 16);
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.bitmap->Width(), c.w);
    ASSERT_EQ(c.bitmap->Height(), c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) EXPECT_EQ(c.bitmap->Pixel(x, y), grey(c.rows[y][x])) << x << "," << y;
  }
}

// The editing control's caret in a real window: where it was leaves no trace inside a
// selection, it blinks as the desktop's settings say, and an idle window paints only for the
// blink, and not at all once blinking has stopped.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "control/zirkcontrol.h"
#include "guitest.h"
#include "model/base/zirkutf.h"
#include "platform/text/zirkbitmap.h"
#include "platform/text/zirksyscolors.h"

using namespace zirk;
using namespace zirk::gui;

namespace {

// Counts the paints the host asks of the control.
class TCountingControl : public TZirkControl {
 public:
  using TZirkControl::TZirkControl;
  int Paints = 0;
  void Paint(TCanvas& Canvas, const TRect& Clip) override {
    ++Paints;
    TZirkControl::Paint(Canvas, Clip);
  }
};

class CaretTest : public TGuiTest {
 protected:
  std::unique_ptr<TCountingControl> Control;

  void SetUp() override {
    TGuiTest::SetUp();
    if (IsSkipped()) return;
    Control = std::make_unique<TCountingControl>(Host());
    ShowWith(Control.get(), 700, 300);
    Control->Document->SheetInfo->PageColor = clWhite;
    ASSERT_TRUE(TypeText(Line));
    ASSERT_TRUE(WaitFor([&] { return GetPlainText(*Control->Document) == Utf8ToWide(Line); }));
  }
  void TearDown() override {
    Control.reset();
    TGuiTest::TearDown();
  }

  const std::string Line = "alpha bravo charlie delta";
  TTextItem* Run() const { return NodeAs<TTextItem>(Control->Document->Caret->Item); }
  // Client x of character Offset of the line, and the line's top.
  int XOf(int Offset) const {
    const TTextItem* r = Run();
    return r->GetRect().Left + (Offset == 0 ? 0 : r->Font->TextWidth(r->GetText(), 1, Offset)) -
           Control->HorzPosition();
  }
  int Top() const { return Run()->GetRect().Top - Control->VertPosition(); }
  int Bottom() const { return Run()->GetRect().Bottom - Control->VertPosition(); }

  // A screenshot taken while the caret is in the given half of its blink, settled on screen.
  bool ShotInPhase(bool On, const std::string& Name, TBitmap& Shot) {
    return WaitFor([&] {
      if (!WaitFor([&] { return Host().CaretVisible() == On; }, 1500)) return false;
      Pump(40);
      const std::string Path = Screenshot(Name);
      if (Path.empty() || Host().CaretVisible() != On) return false;
      Shot.LoadFromFile(Path);
      return true;
    }, 4000);
  }
};

}  // namespace

TEST_F(CaretTest, NoCaretLineStaysInsideASelection) {
  // Each scenario selects characters [From, To) of the line with real mouse and keys; the
  // caret stood inside that range on the way.
  struct TScenario {
    const char* Name;
    int From, To;
    std::function<void()> Select;
  };
  const TScenario Scenarios[] = {
      {"double-click", 6, 11, [&] { ASSERT_TRUE(ClickAt(XOf(8) + 1, Top() + 5, 1, 2)); }},
      {"shift-left", 12, 17,
       [&] {
         ASSERT_TRUE(ClickAt(XOf(17) + 1, Top() + 5));
         ASSERT_TRUE(WaitFor([&] { return Control->Document->Caret->Offset == 17; }));
         for (int i = 0; i < 5; ++i) ASSERT_TRUE(Keys({"shift+Left"}));
       }},
  };
  const TColor Highlight = ColorToRGB(clHighlight);
  const TPoint Origin = Host().OriginInWindow();
  for (const TScenario& S : Scenarios) {
    SCOPED_TRACE(S.Name);
    ASSERT_TRUE(ClickAt(XOf(0) + 1, Bottom() + 40));  // below the text: no selection
    S.Select();
    TSelection& Sel = *Control->Document->Selection;
    ASSERT_TRUE(WaitFor([&] {
      Sel.Order();
      const bool Done = Sel.HasRange() && Sel.GetFirst().Offset == S.From && Sel.GetLast().Offset == S.To;
      Sel.Unorder();
      return Done;
    }));
    // A row of the selection below the letters (none of them descends) is highlight from
    // end to end, the caret's own column aside while it shows: a caret that was there and
    // was not painted over shows as a column of another colour. Both halves of the blink.
    const int Row = Bottom() - 2;
    for (bool On : {true, false}) {
      TBitmap Shot;
      ASSERT_TRUE(ShotInPhase(On, std::string("caret-selection-") + S.Name + (On ? "-on" : "-off"), Shot)) << On;
      const TRect Caret = Host().CaretRect();
      std::vector<int> Foreign;
      for (int X = XOf(S.From); X < XOf(S.To); ++X)
        if (!(On && X >= Caret.Left && X < Caret.Right) && Shot.Pixel(Origin.X + X, Origin.Y + Row) != Highlight)
          Foreign.push_back(X);
      EXPECT_EQ(Foreign, std::vector<int>{})
          << "selection from x " << XOf(S.From) << " to " << XOf(S.To) << ", caret at " << Caret.Left << (On ? " shown" : " hidden");
    }
  }
  EXPECT_EQ(Errors, std::vector<std::string>{});
}

TEST_F(CaretTest, IdleWindowPaintsOnlyForTheBlink) {
  ASSERT_TRUE(ClickAt(XOf(3), Top() + 5));
  ASSERT_TRUE(WaitFor([&] { return Control->Document->Caret->Offset == 3; }));
  Pump(300);
  // Over 1.1 s the caret blinks twice; each blink paints once.
  const int Before = Control->Paints;
  bool SawOn = false, SawOff = false;
  const auto Start = std::chrono::steady_clock::now();
  WaitFor([&] {
    (Host().CaretVisible() ? SawOn : SawOff) = true;
    return std::chrono::steady_clock::now() - Start > std::chrono::milliseconds(1100);
  });
  const int Paints = Control->Paints - Before;
  EXPECT_TRUE(SawOn && SawOff);
  EXPECT_GE(Paints, 1);
  EXPECT_LE(Paints, 4);
  // The caret still shows where it stands.
  EXPECT_EQ(Host().CaretRect().Left, XOf(3));
}

namespace {

// The desktop's caret settings, as a settings daemon would change them, put back afterwards.
class CaretBlinkSettingsTest : public CaretTest {
 protected:
  struct TBlink {
    gboolean Blink;
    gint CycleMs, TimeoutSeconds;
  };
  TBlink Saved{};

  static TBlink Current() {
    TBlink B{};
    g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &B.Blink, "gtk-cursor-blink-time", &B.CycleMs,
                 "gtk-cursor-blink-timeout", &B.TimeoutSeconds, nullptr);
    return B;
  }
  static void Apply(const TBlink& B) {
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", B.Blink, "gtk-cursor-blink-time", B.CycleMs,
                 "gtk-cursor-blink-timeout", B.TimeoutSeconds, nullptr);
  }
  void SetUp() override {
    CaretTest::SetUp();
    if (!IsSkipped()) Saved = Current();
  }
  void TearDown() override {
    if (Control) Apply(Saved);
    CaretTest::TearDown();
  }

  // Paints of the control over Ms milliseconds, and whether the caret stayed on throughout.
  std::pair<int, bool> Watch(int Ms) {
    const int Before = Control->Paints;
    bool AlwaysOn = true;
    const auto Start = std::chrono::steady_clock::now();
    WaitFor([&] {
      AlwaysOn = AlwaysOn && Host().CaretVisible();
      return std::chrono::steady_clock::now() - Start > std::chrono::milliseconds(Ms);
    });
    return {Control->Paints - Before, AlwaysOn};
  }
};

}  // namespace

TEST_F(CaretBlinkSettingsTest, BlinkFollowsTheDesktopAndStopsAfterItsTimeout) {
  using Clock = std::chrono::steady_clock;
  // A fast blink (a 500 ms cycle: on for two thirds, off for one) that stops after 2 s.
  Apply({TRUE, 500, 2});
  ASSERT_TRUE(ClickAt(XOf(3), Top() + 5));
  ASSERT_TRUE(WaitFor([&] { return Control->Document->Caret->Offset == 3; }));
  // The moments the caret came on, until it has stayed on for 1.5 s.
  const auto Click = Clock::now();
  std::vector<Clock::time_point> Ons;
  bool Was = Host().CaretVisible();
  auto LastChange = Click;
  WaitFor([&] {
    const bool Now = Host().CaretVisible();
    if (Now != Was) {
      LastChange = Clock::now();
      if (Now) Ons.push_back(LastChange);
    }
    Was = Now;
    return Now && Clock::now() - LastChange > std::chrono::milliseconds(1500);
  }, 10000);
  auto Ms = [](Clock::duration D) { return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(D).count()); };
  ASSERT_GE(Ons.size(), 3u) << "the caret did not blink";
  std::vector<int> Cycles;
  for (size_t i = 1; i < Ons.size(); ++i) Cycles.push_back(Ms(Ons[i] - Ons[i - 1]));
  std::sort(Cycles.begin(), Cycles.end());
  const int Cycle = Cycles[Cycles.size() / 2];
  EXPECT_GE(Cycle, 400);
  EXPECT_LE(Cycle, 850);
  // It blinked for the time-out and stopped, on, within a couple of cycles after it.
  const int Blinked = Ms(Ons.back() - Click);
  EXPECT_GE(Blinked, 1500);
  EXPECT_LE(Blinked, 5000);
  EXPECT_TRUE(Host().CaretVisible());
  // Stopped, an idle window paints nothing.
  const auto [IdlePaints, StayedOn] = Watch(1500);
  EXPECT_EQ(IdlePaints, 0);
  EXPECT_TRUE(StayedOn);
  // A key that moves nothing starts the blink again.
  ASSERT_TRUE(Keys({"shift"}));
  EXPECT_TRUE(WaitFor([&] { return !Host().CaretVisible(); }, 3000)) << "no blink after a key";
  // A desktop that does not blink: the caret stays on after a click, and nothing paints.
  Apply({FALSE, 500, 2});
  ASSERT_TRUE(ClickAt(XOf(5), Top() + 5));
  ASSERT_TRUE(WaitFor([&] { return Control->Document->Caret->Offset == 5; }));
  Pump(300);
  const auto [Paints, On] = Watch(1500);
  EXPECT_EQ(Paints, 0);
  EXPECT_TRUE(On);
}

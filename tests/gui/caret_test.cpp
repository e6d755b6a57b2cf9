// The editing control's caret in a real window: where it was leaves no trace inside a
// selection, it blinks, and an idle window paints only for the blink.
#include <chrono>
#include <functional>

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

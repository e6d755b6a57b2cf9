/*
 * Tests for TZirkRuler, driven through a fake panel at 96 dpi. Each test presses, moves and
 * releases the mouse on the panel, or paints it into a recording canvas. It then checks the
 * ruler's marker rectangles and tab list, and the sequence of kinds its OnChange handler reports.
 * The indent values read back are the marker centre, Left + 4, divided by the scale.
 */
#include <gtest/gtest.h>

#include "control/zirkruler.h"
#include "fakes/zirkfaketoolwidgets.h"
#include "platform/text/zirkscreen.h"

namespace zirk::test {
namespace {

using TOp = TRecordingCanvas::TOp;

class RulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every expected pixel position below assumes 96 screen pixels per inch, so a failing ASSERT
    // here stops the test before any of them is checked.
    ASSERT_EQ(ScreenDPI(), 96);
    // OnChange kinds are appended in the order they arrive, so the tests compare whole sequences:
    // duplicates and order both count.
    Ruler.OnChange = [this](TZirkRuler* Sender, uint8_t Kind) {
      EXPECT_EQ(Sender, &Ruler);
      Kinds.push_back(Kind);
    };
  }
  // Panel is declared before Ruler because members are built in declaration order and Ruler is
  // constructed from Panel.
  TFakePanel Panel;
  TZirkRuler Ruler{Panel};
  std::vector<int> Kinds;

  // Centres of the numbers and their texts, positions of the half and the short ticks.
  struct TTicks {
    std::vector<int> NumberX;
    std::vector<std::string> Numbers;
    std::vector<int> Halves, Shorts;
  };
  // Units is passed on as the menu index, so the ru constants must match the menu order. Tick
  // lines with top 14 count as halves and all others as shorts. Each number's centre is its left
  // edge plus half its text width.
  TTicks Ticks(uint8_t Units) {
    Panel.ChooseMenu(Units);
    TRecordingCanvas c = Panel.Paint();
    TTicks t;
    for (const TOp& op : c.Of(TOp::Write)) {
      EXPECT_EQ(op.R.Top, 7);
      t.NumberX.push_back(op.R.Left + c.TextWidth(op.Text) / 2);
      t.Numbers.push_back(op.Text);
    }
    for (const TOp& op : c.Of(TOp::Line)) {
      EXPECT_EQ(op.R.Left, op.R.Right);
      EXPECT_EQ(op.R.Bottom, 19);
      EXPECT_EQ(op.Color, 0x808080);
      (op.R.Top == 14 ? t.Halves : t.Shorts).push_back(op.R.Left);
      EXPECT_TRUE(op.R.Top == 14 || op.R.Top == 16) << op.R.Top;
    }
    return t;
  }
};

TEST_F(RulerTest, CreationValues) {
  EXPECT_EQ(Ruler.PageWidth, 795);
  EXPECT_EQ(Ruler.LeftMargin, 60);
  EXPECT_EQ(Ruler.RightMargin, 60);
  EXPECT_EQ(Ruler.LeftIndentRect, Rect(10, 14, 19, 20));
  EXPECT_EQ(Ruler.RightIndentRect, Rect(400, 14, 409, 22));
  EXPECT_EQ(Ruler.FirstIndentRect, Rect(10, 5, 19, 12));
  EXPECT_EQ(Ruler.BothIndentRect, Rect(10, 20, 19, 27));
  EXPECT_EQ(Ruler.IndentMarkerWidth, 9);
  EXPECT_EQ(Panel.Height, 26);
  EXPECT_EQ(Panel.Menu, (std::vector<std::string>{"centimeters", "inches", "pixels", "picas"}));
  EXPECT_EQ(Ruler.Font.PixelSize, 8);
}

TEST_F(RulerTest, TicksAt96DpiInEveryUnit) {
  // A centimetre is 96 / 2.54 ≈ 37.8 pixels: "1" centres at 38, "21" at 21 × 37.8 ≈ 794. Halves
  // fall at 0.5, 1.5 and 2.5 cm (19, 57, 94), shorts at each quarter (9, 19, 28). That is four per
  // centimetre, 84 in all.
  const TTicks cm = Ticks(ruCentimeters);
  ASSERT_EQ(cm.Numbers.size(), 21u);
  EXPECT_EQ(cm.Numbers.front(), "1");
  EXPECT_EQ(cm.Numbers.back(), "21");
  EXPECT_EQ(cm.NumberX.front(), 38);
  EXPECT_EQ(cm.NumberX.back(), 794);
  EXPECT_EQ(std::vector<int>(cm.Halves.begin(), cm.Halves.begin() + 3), (std::vector<int>{19, 57, 94}));
  EXPECT_EQ(std::vector<int>(cm.Shorts.begin(), cm.Shorts.begin() + 3), (std::vector<int>{9, 19, 28}));
  EXPECT_EQ(cm.Halves.size(), 21u);
  EXPECT_EQ(cm.Shorts.size(), 84u);

  // One inch is 96 pixels, so halves fall at 48 plus multiples of 96 and the first short tick at
  // the quarter, 24.
  const TTicks in = Ticks(ruInches);
  EXPECT_EQ(in.Numbers, (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
  EXPECT_EQ(in.NumberX, (std::vector<int>{96, 192, 288, 384, 480, 576, 672, 768}));
  EXPECT_EQ(in.Halves, (std::vector<int>{48, 144, 240, 336, 432, 528, 624, 720}));
  EXPECT_EQ(in.Shorts.size(), 33u);
  EXPECT_EQ(in.Shorts[0], 24);

  const TTicks px = Ticks(ruPixels);
  EXPECT_EQ(px.Numbers, (std::vector<std::string>{"100", "200", "300", "400", "500", "600", "700"}));
  EXPECT_EQ(px.NumberX, (std::vector<int>{100, 200, 300, 400, 500, 600, 700}));
  EXPECT_TRUE(px.Halves.empty());
  EXPECT_EQ(px.Shorts.size(), 31u);
  EXPECT_EQ(px.Shorts[0], 25);

  // A pica is a sixth of an inch: 96 / 6 = 16 pixels per number.
  const TTicks pc = Ticks(ruPicas);
  ASSERT_EQ(pc.Numbers.size(), 49u);
  EXPECT_EQ(pc.Numbers.back(), "49");
  for (size_t i = 0; i < pc.NumberX.size(); ++i) EXPECT_EQ(pc.NumberX[i], 16 * int(i + 1));
  EXPECT_TRUE(pc.Halves.empty());
  EXPECT_EQ(pc.Shorts.size(), 49u);
}

TEST_F(RulerTest, PaintShowsBandAndMarkersOnlyWhenEnabled) {
  TRecordingCanvas on = Panel.Paint();
  const auto fills = on.Of(TOp::Fill);
  ASSERT_EQ(fills.size(), 2u);
  // The white band runs between the two 60-pixel margins, from 60 to 795 − 60 = 735.
  EXPECT_EQ(fills[1].R, Rect(60, 5, 735, 20));
  EXPECT_EQ(fills[1].Color, clWhite);
  EXPECT_EQ(on.Of(TOp::Frame).at(0).R, Rect(0, 5, 795, 20));
  // The three indent markers at their rectangles' corners, a tab marker per tab stop.
  const auto markers = on.Of(TOp::Draw);
  ASSERT_EQ(markers.size(), 3u);
  // The first marker spans from the left indent's top (14) to the box's bottom (27), so the left
  // indent and the box are drawn as one.
  EXPECT_EQ(markers[0].R, Rect(10, 14, 19, 27));
  EXPECT_EQ(markers[1].R, Rect(400, 14, 409, 22));
  EXPECT_EQ(markers[2].R, Rect(10, 5, 19, 12));
  const std::vector<int> tabs = {150};
  Ruler.SetTabStops(&tabs);
  // A tab marker is 6 pixels wide and starts at the tab's x, after the three indent markers.
  EXPECT_EQ(Panel.Paint().Of(TOp::Draw).at(3).R, Rect(150, 14, 156, 20));
  Panel.SetEnabled(false);
  TRecordingCanvas off = Panel.Paint();
  EXPECT_EQ(off.Of(TOp::Fill).size(), 1u);
  EXPECT_TRUE(off.Of(TOp::Draw).empty());
}

TEST_F(RulerTest, IndentsWrittenAndRead) {
  // Rect left = margin + indent − 4: 60 + 20 − 4 = 76. Reading adds the 4 back and keeps the
  // margin, giving 80.
  Ruler.SetLeftIndent(20);
  EXPECT_EQ(Ruler.LeftIndentRect.Left, 76);
  EXPECT_EQ(Ruler.BothIndentRect.Left, 76);
  EXPECT_EQ(Ruler.GetLeftIndent(), 80);
  Ruler.SetFirstLineIndent(50);
  EXPECT_EQ(Ruler.FirstIndentRect.Left, 106);
  EXPECT_EQ(Ruler.GetFirstLineIndent(), 110);
  Ruler.SetRightIndent(30);
  // The right indent counts from the right margin: 795 − 60 − 30, less 4 for the marker's centre.
  EXPECT_EQ(Ruler.RightIndentRect.Left, 795 - 30 - 60 - 4);
  EXPECT_EQ(Ruler.GetRightIndent(), 30);
  // At another scale the written values are scaled and the read ones unscaled.
  Ruler.SetScale(2.0);
  Ruler.SetLeftIndent(20);
  // At scale 2 the indent of 20 becomes 40 pixels: 60 + 40 − 4 = 96. Reading divides 96 + 4 = 100
  // by 2, giving 50.
  EXPECT_EQ(Ruler.LeftIndentRect.Left, 60 + 40 - 4);
  EXPECT_EQ(Ruler.GetLeftIndent(), 50);
  const std::vector<int> tabs = {10, 33};
  Ruler.SetTabStops(&tabs);
  EXPECT_EQ(Ruler.Tabs, (std::vector<int>{20, 66}));
  // A null list leaves the stored tabs as they were.
  Ruler.SetTabStops(nullptr);
  EXPECT_EQ(Ruler.Tabs, (std::vector<int>{20, 66}));
  std::vector<int> read;
  Ruler.GetTabStops(&read);
  EXPECT_EQ(read, tabs);
  Ruler.GetTabStops(nullptr);
}

TEST_F(RulerTest, ClickOnAnEmptyPlaceAddsATabStop) {
  // y 15 lies inside the band, and x 300 touches no marker, so a tab is added at once with kind 5.
  // The release reports kind 0.
  Panel.Press(300, 15);
  EXPECT_EQ(Ruler.Tabs, (std::vector<int>{300}));
  EXPECT_EQ(Kinds, (std::vector<int>{5}));
  Panel.Release(300, 15);
  EXPECT_EQ(Kinds, (std::vector<int>{5, 0}));
  // A second tab before it: the list is sorted when reported.
  Panel.Press(200, 15);
  EXPECT_EQ(Ruler.Tabs, (std::vector<int>{200, 300}));
  Panel.Release(200, 15);
}

TEST_F(RulerTest, TabStopDraggedAndRemoved) {
  const std::vector<int> tabs = {150, 300};
  Ruler.SetTabStops(&tabs);
  // Pressed and released without moving: kind 5 on release, the list unchanged.
  Panel.Press(301, 16);
  EXPECT_EQ(Ruler.DragMarker, 5);
  Panel.Release(301, 16);
  EXPECT_EQ(Kinds, (std::vector<int>{5}));
  EXPECT_EQ(Ruler.Tabs, tabs);
  // Dragged left past the other one: nothing while it moves, sorted and reported on release.
  Kinds.clear();
  Panel.Press(300, 16);
  Panel.Move(120, 16);
  EXPECT_TRUE(Kinds.empty());
  Panel.Release(120, 16);
  EXPECT_EQ(Kinds, (std::vector<int>{5}));
  EXPECT_EQ(Ruler.Tabs, (std::vector<int>{120, 150}));
  // Dragged below the ruler: removed at once, the release sends kind 0.
  Kinds.clear();
  Panel.Press(151, 16);
  // y 31 lies below the panel's 26 rows, which removes the dragged tab immediately and reports
  // kind 5 during the move.
  Panel.Move(170, 31);
  EXPECT_EQ(Ruler.Tabs, (std::vector<int>{120}));
  EXPECT_EQ(Kinds, (std::vector<int>{5}));
  Panel.Move(180, 40);
  Panel.Release(180, 40);
  EXPECT_EQ(Kinds, (std::vector<int>{5, 0}));
  EXPECT_EQ(Ruler.Tabs, (std::vector<int>{120}));
}

TEST_F(RulerTest, DragsReportTheirMarkerOnRelease) {
  struct TCase {
    const TRect* Marker;
    int PressY;
    int Kind;
  };
  // The first-line indent is set apart from the left one so that a press at each marker's own
  // height hits only that marker.
  Ruler.SetLeftIndent(0);
  Ruler.SetFirstLineIndent(30);
  Ruler.SetRightIndent(0);
  const TCase cases[] = {{&Ruler.LeftIndentRect, 15, 1},
                         {&Ruler.BothIndentRect, 24, 4},
                         {&Ruler.FirstIndentRect, 8, 3},
                         {&Ruler.RightIndentRect, 15, 2}};
  for (const TCase& c : cases) {
    Kinds.clear();
    // Left + 4 is the centre of a 9-pixel marker. The right marker sits at the right margin, so it
    // is dragged left instead.
    const int x = c.Marker->Left + 4;
    Panel.Press(x, c.PressY);
    EXPECT_EQ(Ruler.DragMarker, c.Kind);
    Panel.Move(x + (c.Kind == 2 ? -10 : 10), c.PressY);
    Panel.Release(x, c.PressY);
    EXPECT_EQ(Kinds, (std::vector<int>{c.Kind}));
    EXPECT_EQ(Ruler.DragMarker, 0);
    EXPECT_EQ(c.Marker->Left + 4, x + (c.Kind == 2 ? -10 : 10));
  }
  EXPECT_TRUE(Ruler.Tabs.empty());
}

TEST_F(RulerTest, BoxMovesBothLeftIndents) {
  Ruler.SetLeftIndent(0);
  Ruler.SetFirstLineIndent(30);
  // y 24 lies within the box rectangle (20 to 27), so the drag moves the left and first-line
  // indents together.
  Panel.Press(60, 24);
  Panel.Move(100, 24);
  EXPECT_EQ(Ruler.GetLeftIndent(), 100);
  EXPECT_EQ(Ruler.GetFirstLineIndent(), 130);
  // A plain left-indent drag leaves the first line where it is.
  Panel.Release(100, 24);
  Panel.Press(100, 15);
  Panel.Move(80, 15);
  EXPECT_EQ(Ruler.GetLeftIndent(), 80);
  EXPECT_EQ(Ruler.GetFirstLineIndent(), 130);
  // Positions are kept inside the margins.
  Panel.Move(5, 15);
  EXPECT_EQ(Ruler.GetLeftIndent(), 60);
}

TEST_F(RulerTest, LeftMarkerPushesTheRightOne) {
  Ruler.SetLeftIndent(0);
  Ruler.SetRightIndent(0);
  // The right marker's centre starts at 735. The left one moved to 650 comes within 100 pixels of
  // it, so the right marker is pushed along and reports kind 2 after the left's 1.
  Panel.Press(60, 15);
  Panel.Move(600, 15);
  EXPECT_TRUE(Kinds.empty()) << "more than 100 pixels apart";
  Panel.Move(650, 15);
  EXPECT_EQ(Kinds, (std::vector<int>{1, 2}));
  EXPECT_EQ(Ruler.RightIndentRect.Left, Ruler.LeftIndentRect.Left + 100);
  EXPECT_EQ(Ruler.RightIndentRect.Right, Ruler.LeftIndentRect.Right + 100);
  Panel.Release(650, 15);
  EXPECT_EQ(Kinds, (std::vector<int>{1, 2, 1}));
}

TEST_F(RulerTest, OnlyAPlainLeftPressDrags) {
  Ruler.SetLeftIndent(0);
  // Shift held or the right button pressed starts no drag and adds no tab. A menu index past the
  // four entries leaves the units as they were.
  Panel.Press(60, 15, ssLeft | ssShift);
  EXPECT_EQ(Ruler.DragMarker, 0);
  Panel.Press(300, 15, ssRight, TMouseButton::mbRight);
  EXPECT_EQ(Ruler.DragMarker, 0);
  EXPECT_TRUE(Ruler.Tabs.empty());
  EXPECT_TRUE(Kinds.empty());
  Panel.ChooseMenu(1);
  EXPECT_EQ(Ruler.Units, ruInches);
  Panel.ChooseMenu(7);
  EXPECT_EQ(Ruler.Units, ruInches);
}

TEST_F(RulerTest, ZeroScaleDrawsNoTicks) {
  // With a scale of zero, painting still succeeds but produces no tick lines at all.
  Ruler.SetScale(0.0);
  TRecordingCanvas c = Panel.Paint();
  EXPECT_TRUE(c.Of(TOp::Line).empty());
}

}  // namespace
}  // namespace zirk::test

// The control's scroll bars in a real window: the thumb dragged by the pointer through the X
// server, the slider where the control put the view after clicks, the wheel and jumps, and
// the view filling the window again when a bar goes away.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "control/zirkcontrol.h"
#include "formats/text/zirkstreamertxt.h"
#include "guitest.h"
#include "model/base/zirkutf.h"
#include "platform/text/zirkbitmap.h"

using namespace zirk;
using namespace zirk::gui;

namespace {

GtkWidget* FindBar(GtkWidget* W, GtkOrientation Orientation) {
  if (GTK_IS_SCROLLBAR(W) && gtk_orientable_get_orientation(GTK_ORIENTABLE(W)) == Orientation) return W;
  if (!GTK_IS_CONTAINER(W)) return nullptr;
  GList* Children = gtk_container_get_children(GTK_CONTAINER(W));
  GtkWidget* Found = nullptr;
  for (GList* L = Children; L && !Found; L = L->next) Found = FindBar(static_cast<GtkWidget*>(L->data), Orientation);
  g_list_free(Children);
  return Found;
}

class ScrollBarTest : public TGuiTest {
 protected:
  std::unique_ptr<TZirkControl> Control;

  void SetUp() override {
    TGuiTest::SetUp();
    if (IsSkipped()) return;
    RegisterTextStreamer();
    Control = std::make_unique<TZirkControl>(Host());
  }
  void TearDown() override {
    Control.reset();
    TGuiTest::TearDown();
  }

  // A plain text of Lines numbered lines, loaded as File, Open does.
  void LoadLines(int Lines) {
    const std::filesystem::path File = std::filesystem::path(ScreenshotDir()) / "scrollbars-lines.txt";
    {
      std::ofstream Out(File);
      for (int i = 0; i < Lines; ++i) Out << "Line " << i << " of a text long enough to scroll through\n";
    }
    Control->LoadFromFile(Utf8ToWide(File.string()), true);
  }

  GtkWidget* VertBar() { return FindBar(static_cast<GtkWidget*>(Host().Widget()), GTK_ORIENTATION_VERTICAL); }

  // The slider's middle, in the window's coordinates.
  TPoint SliderMiddle(GtkWidget* Bar) {
    int Start = 0, End = 0;
    gtk_range_get_slider_range(GTK_RANGE(Bar), &Start, &End);
    int X = 0, Y = 0;
    gtk_widget_translate_coordinates(Bar, gtk_widget_get_toplevel(Bar), gtk_widget_get_allocated_width(Bar) / 2,
                                     (Start + End) / 2, &X, &Y);
    return {X, Y};
  }

  // Where the slider stands in its trough for the view's position, 0 at the top and 1 at
  // the bottom, and where GTK drew it.
  double ViewFraction() {
    const TScrollInfo& I = Control->VertScrollInfo;
    const double Room = static_cast<double>(I.Max) - I.Page;
    return Room > 0 ? Control->VertPosition() / Room : 0;
  }
  double SliderFraction(GtkWidget* Bar) {
    int Start = 0, End = 0;
    gtk_range_get_slider_range(GTK_RANGE(Bar), &Start, &End);
    GdkRectangle Trough;
    gtk_range_get_range_rect(GTK_RANGE(Bar), &Trough);
    const int Length = End - Start;
    const double Room = Trough.height - Length;
    return Room > 0 ? (Start - Trough.y) / Room : 0;
  }
  // The slider is drawn where the view is, within a few pixels.
  bool SliderFollowsView(GtkWidget* Bar) {
    GdkRectangle Trough;
    gtk_range_get_range_rect(GTK_RANGE(Bar), &Trough);
    return std::abs(SliderFraction(Bar) - ViewFraction()) * Trough.height < 4;
  }
};

// Pressed on the thumb and moved down slowly, the pointer takes the thumb and the view along
// all the way; released, the view stays where the thumb was let go.
TEST_F(ScrollBarTest, DraggingTheThumbScrollsAllTheWay) {
  LoadLines(30000);
  ShowWith(Control.get(), 800, 600);
  GtkWidget* Bar = VertBar();
  ASSERT_NE(Bar, nullptr);
  ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(Bar) && gtk_widget_get_allocated_height(Bar) > 300; }));
  const TPoint Start = SliderMiddle(Bar);
  ASSERT_TRUE(Xdo({"mousemove", "--window", WindowId(), std::to_string(Start.X), std::to_string(Start.Y), "mousedown",
                   "1"}));
  Pump(100);
  const int Travel = 300;
  for (int Step = 10; Step <= Travel; Step += 10) {
    ASSERT_TRUE(Xdo({"mousemove", "--window", WindowId(), std::to_string(Start.X), std::to_string(Start.Y + Step)}));
    Pump(20);
  }
  const TPoint Moved = SliderMiddle(Bar);
  const int DraggedTo = Control->VertPosition();
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  Pump(200);
  // The thumb is under the pointer and the view where the thumb says.
  EXPECT_NEAR(Moved.Y, Start.Y + Travel, 3);
  EXPECT_TRUE(SliderFollowsView(Bar)) << SliderFraction(Bar) << " " << ViewFraction();
  GdkRectangle Trough;
  gtk_range_get_range_rect(GTK_RANGE(Bar), &Trough);
  EXPECT_GT(DraggedTo, static_cast<int64_t>(Control->VertScrollInfo.Max) * Travel / Trough.height / 2);
  EXPECT_EQ(Control->VertPosition(), DraggedTo);
}

// Whatever moves the view, the slider is drawn where the view is: a click in the trough, the
// wheel and the keys that scroll by a page.
TEST_F(ScrollBarTest, TheSliderShowsWhereTheViewIs) {
  LoadLines(3000);
  ShowWith(Control.get(), 800, 600);
  GtkWidget* Bar = VertBar();
  ASSERT_NE(Bar, nullptr);
  ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(Bar) && gtk_widget_get_allocated_height(Bar) > 300; }));
  struct TMove {
    const char* Name;
    std::function<bool()> Do;
  };
  // A click in the trough, low and high, with either button: one jumps there, the other
  // steps a page.
  const auto troughClick = [&](double At, const char* Button) {
    int X = 0, Y = 0;
    gtk_widget_translate_coordinates(Bar, gtk_widget_get_toplevel(Bar), gtk_widget_get_allocated_width(Bar) / 2,
                                     static_cast<int>(gtk_widget_get_allocated_height(Bar) * At), &X, &Y);
    return Xdo({"mousemove", "--window", WindowId(), std::to_string(X), std::to_string(Y), "click", Button});
  };
  const TMove Moves[] = {
      {"a click low in the trough", [&] { return troughClick(0.9, "1"); }},
      {"a click high in the trough", [&] { return troughClick(0.1, "1"); }},
      {"a middle click low in the trough", [&] { return troughClick(0.8, "2"); }},
      {"the wheel", [&] { return ClickAt(Host().ClientWidth() / 2, Host().ClientHeight() / 2, 5, 3); }},
      {"Page Down", [&] { return Keys({"Next"}); }},
      {"Page Up", [&] { return Keys({"Prior"}); }},
  };
  for (const TMove& M : Moves) {
    const int Before = Control->VertPosition();
    ASSERT_TRUE(M.Do()) << M.Name;
    ASSERT_TRUE(WaitFor([&] { return Control->VertPosition() != Before; })) << M.Name;
    EXPECT_TRUE(WaitFor([&] { return SliderFollowsView(Bar); }, 3000))
        << M.Name << ": slider at " << SliderFraction(Bar) << ", view at " << ViewFraction();
  }
}

// In page layout, a window narrowed until the horizontal bar shows and widened again is
// filled by the view down to its bottom: the bar's strip goes back to the view and is
// painted at once, with the grey beside the page.
TEST_F(ScrollBarTest, WideningAgainGivesTheBarsStripBackToTheView) {
  LoadLines(300);
  TSheetInfo& Sheet = *Control->Document->SheetInfo;
  Sheet.WebLayout = 0;
  Sheet.SetZoom(1.0);
  Control->ResetView();
  ShowWith(Control.get(), 836, 600);
  GtkWidget* Grid = static_cast<GtkWidget*>(Host().Widget());
  const auto filled = [&] {
    return !Control->HorzBarShown() && Host().ClientHeight() == gtk_widget_get_allocated_height(Grid);
  };
  ASSERT_TRUE(WaitFor(filled));
  Window().Resize(480, 600);
  ASSERT_TRUE(WaitFor([&] { return Control->HorzBarShown() && Host().ClientWidth() < 480; }));
  Pump(300);
  Window().Resize(836, 600);
  ASSERT_TRUE(WaitFor([&] { return !Control->HorzBarShown() && Host().ClientWidth() > 800; }));
  EXPECT_TRUE(WaitFor(filled, 2000)) << "the view is " << Host().ClientHeight() << " of "
                                     << gtk_widget_get_allocated_height(Grid) << " pixels high";
  // The strip the bar left, right of the page, shows the grey beside it.
  Pump(300);
  const std::string Shot = Screenshot("widened-again");
  ASSERT_FALSE(Shot.empty());
  TBitmap Picture;
  Picture.LoadFromFile(Shot);
  const TPoint Origin = Host().OriginInWindow();
  const int X = Origin.X + (Sheet.ScaledPageWidth + 4 + Host().ClientWidth()) / 2;
  int Off = 0;
  for (int Y = Picture.Height() - 16; Y < Picture.Height(); ++Y)
    if ((Picture.Pixel(X, Y) & 0xFFFFFF) != 0xC0C0C0) ++Off;
  EXPECT_EQ(Off, 0);
}

}  // namespace

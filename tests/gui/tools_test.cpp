// The toolbar, the ruler and the mouse on a real window: pointer events from xdotool go
// through the GTK main loop to the control, and the 700 ms timer loads the tools.
#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

#include "control/zirkbar.h"
#include "control/zirkcontrol.h"
#include "control/zirkprint.h"
#include "control/zirkruler.h"
#include "guitest.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/layout/zirkrendering.h"
#include "platform/gtk/zirkgtkprinter.h"
#include "platform/text/zirkpdfprinter.h"
#include "platform/gtk/zirkgtktoolwidgets.h"

// Last: X11's macros (None, Bool) would spoil the headers above.
#include <gdk/gdkx.h>

namespace zirk::gui {
namespace {

// ResetDefaultFont runs before the three fields are set, so anything else the shared work font
// carries comes back to the default and is not left over from an earlier call. The font returned
// is whatever GetFont gives for the work font as it then stands; Style 0 sets no style bits.
TZirkFont* FontOf(const char* Name, int32_t Size, TFontStyles Style = 0) {
  TZirkFont& work = *FontManager->WorkFont;
  FontManager->ResetDefaultFont();
  work.Name = Name;
  work.Size = Size;
  work.Style = Style;
  return FontManager->GetFont();
}

// A toolbar, a ruler and the control in one real window, wired together, so that clicks sent
// through xdotool reach the control and the tools show what is under the caret.
class ToolsGuiTest : public TGuiTest {
 protected:
  // The order matters: Bar needs Strip and Dialogs, and Ruler needs Panel, before they are built.
  // The control is linked to both before its document is emptied. When the base class skips the
  // test, nothing is built and every member stays null.
  void SetUp() override {
    TGuiTest::SetUp();
    if (IsSkipped()) return;
    Strip = std::make_unique<TGtkToolStrip>();
    Dialogs = std::make_unique<TGtkToolDialogs>(Window().Handle());
    Bar = std::make_unique<TZirkBar>(*Strip, *Dialogs);
    Panel = std::make_unique<TGtkToolPanel>();
    Ruler = std::make_unique<TZirkRuler>(*Panel);
    Control = std::make_unique<TZirkControl>(Host());
    Control->SetBar(Bar.get());
    Control->SetRuler(Ruler.get());
    Doc().Clear(false, false);
  }
  // Only the control is released before the base class tears down the window. The toolbar, the
  // panel and the ruler go later, when the fixture itself is destroyed.
  void TearDown() override {
    Control.reset();
    TGuiTest::TearDown();
  }
  TZirkDocument& Doc() { return *Control->Document; }
  // Each call appends a paragraph holding a single run, in DejaVu Sans 12 unless a font is given.
  // The run is returned so that At can find its characters on screen.
  TTextItem* Line(const std::u16string& Text, TZirkFont* Font = nullptr) {
    return Doc().AddParagraph()->AddText(Text, Font ? Font : FontOf("DejaVu Sans", 12));
  }

  // The window with the toolbar, the ruler and the control under each other.
  void Show(int Width = 860, int Height = 500) {
    // Layout is redone and the caret put at the start before the window is shown, so every run's
    // GetRect is ready for At.
    Doc().Renderer->FirstDirty = nullptr;
    Doc().Relayout();
    Doc().Caret->MoveToDocumentStart();
    // The strip and the ruler panel keep their natural height (FALSE, FALSE). The control's widget
    // expands to take the rest of the box.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), static_cast<GtkWidget*>(Strip->Widget()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), static_cast<GtkWidget*>(Panel->Widget()), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), static_cast<GtkWidget*>(Host().Widget()), TRUE, TRUE, 0);
    gtk_widget_show(box);
    // Show is a void helper, so a fatal failure inside it only returns from Show. For that reason
    // callers wrap Show in ASSERT_NO_FATAL_FAILURE as well.
    ASSERT_NO_FATAL_FAILURE(ShowWith(nullptr, Width, Height, box));
    Control->UpdateScrollBars();
    Control->CaretMoved();
    // Where the control's client area starts in the window.
    const TPoint origin = Host().OriginInWindow();
    // These stay 0 until Show has run, and At relies on them.
    OriginX = origin.X;
    OriginY = origin.Y;
  }
  // The window point in the middle of the line at character Offset of Run.
  TPoint At(TTextItem* Run, int Offset) {
    // The x position is the run's left edge, plus the text width up to Offset, plus one pixel to
    // land inside that character. The y position is the middle of the run's rectangle. Both scroll
    // positions are subtracted, so the result is in window pixels. Offset 0 gives r.Left + 1.
    const TRect r = Run->GetRect();
    const int x = r.Left + (Offset == 0 ? 0 : Run->Font->TextWidth(Run->GetText(), 1, Offset)) + 1;
    return {OriginX + x - Control->HorzPosition(), OriginY + (r.Top + r.Bottom) / 2 - Control->VertPosition()};
  }
  bool Mouse(const std::vector<std::string>& Args) {
    // The first two Args are the x and y of the mousemove. Any further commands follow in the same
    // xdotool call, which lets one call press, move and release.
    std::vector<std::string> all{"mousemove", "--window", WindowId()};
    all.insert(all.end(), Args.begin(), Args.end());
    return Xdo(all);
  }
  static std::string N(int V) { return std::to_string(V); }
  // A click at a point of the window (not of the control).
  bool ClickWindow(int X, int Y, int Button = 1, int Repeat = 1) {
    // With Repeat 2, xdotool clicks twice in a row, which is how the tests double click.
    return Mouse({N(X), N(Y), "click", "--repeat", N(Repeat), N(Button)});
  }
  std::pair<int, int> Selected() {
    // Order puts the first position before the last whatever way the drag went. Unorder afterwards
    // leaves the selection's direction as the control had it. Only offsets are returned, not
    // items.
    TSelection& s = *Doc().Selection;
    s.Order();
    const std::pair<int, int> r{s.GetFirst().Offset, s.GetLast().Offset};
    s.Unorder();
    return r;
  }

  std::unique_ptr<TGtkToolStrip> Strip;
  std::unique_ptr<TGtkToolDialogs> Dialogs;
  std::unique_ptr<TZirkBar> Bar;
  std::unique_ptr<TGtkToolPanel> Panel;
  std::unique_ptr<TZirkRuler> Ruler;
  std::unique_ptr<TZirkControl> Control;
  int OriginX = 0, OriginY = 0;
};

TEST_F(ToolsGuiTest, ClickDragDoubleClickAndShiftClick) {
  TTextItem* run = Line(u"hello, world and more words");
  Line(u"second line");
  ASSERT_NO_FATAL_FAILURE(Show());
  // A click places the caret.
  const TPoint p3 = At(run, 3);
  ASSERT_TRUE(ClickWindow(p3.X, p3.Y));
  ASSERT_TRUE(WaitFor([&] { return Doc().Caret->Item == run && Doc().Caret->Offset == 3; })) << Doc().Caret->Offset;
  // A drag selects, and the release keeps the selection.
  const TPoint from = At(run, 7), to = At(run, 16);
  // The press at offset 7, a 20 pixel move and the move to offset 16 go in one call, without a
  // release. In "hello, world and", offset 16 is the end of "and".
  ASSERT_TRUE(Mouse({N(from.X), N(from.Y), "mousedown", "1", "mousemove", "--window", WindowId(), N(from.X + 20),
                     N(from.Y), "mousemove", "--window", WindowId(), N(to.X), N(to.Y)}));
  ASSERT_TRUE(WaitFor([&] { return Selected() == std::pair{7, 16}; })) << Selected().first << " " << Selected().second;
  // The flag stays set while the button is held. The wait after mouseup checks that the release
  // clears it, and the later check that the selection survives the release.
  EXPECT_TRUE(Doc().Selection->MouseSelecting);
  ASSERT_TRUE(Xdo({"mouseup", "1"}));
  ASSERT_TRUE(WaitFor([&] { return !Doc().Selection->MouseSelecting; }));
  Pump(100);
  EXPECT_EQ(Selected(), (std::pair{7, 16}));
  // A double click on "world" selects the word without the comma.
  const TPoint world = At(run, 9);
  // Offset 9 is the 'r' of "world". The word starts at 7, after "hello, ", and its 'd' is at 11,
  // so the selection ends at 12.
  ASSERT_TRUE(ClickWindow(world.X, world.Y, 1, 2));
  ASSERT_TRUE(WaitFor([&] { return Selected() == std::pair{7, 12}; })) << Selected().first << " " << Selected().second;
  Pump(300);
  EXPECT_EQ(Selected(), (std::pair{7, 12}));
  // Shift+click does not move the caret.
  const int caret = Doc().Caret->Offset;
  const TPoint p1 = At(run, 1);
  // Shift is held across the whole click by separate keydown and keyup calls. The caret recorded
  // after the double click must not move.
  ASSERT_TRUE(Xdo({"keydown", "shift"}));
  ASSERT_TRUE(ClickWindow(p1.X, p1.Y));
  ASSERT_TRUE(Xdo({"keyup", "shift"}));
  Pump(300);
  EXPECT_EQ(Doc().Caret->Offset, caret);
  EXPECT_EQ(Doc().Caret->Item, run);
}

TEST_F(ToolsGuiTest, ReadOnlyLinksShowTheHandAndJumpToTheirAnchor) {
  TTextItem* link = Line(u"jump to the end");
  link->SetExtension("10", u"#end");
  // The filler lines push the target below the first screen, so following the link has to scroll
  // the view.
  for (int i = 0; i < 60; ++i) Line(u"filler line");
  TTextItem* target = Line(u"the end");
  target->SetExtension("20", u"end");
  for (int i = 0; i < 40; ++i) Line(u"after");
  ASSERT_NO_FATAL_FAILURE(Show());
  Doc().ReadOnly = true;
  const TPoint over = At(link, 4);
  // The pointer arrives in two steps, from 3 pixels to the left and then onto the link, so the
  // control gets a motion over the link.
  ASSERT_TRUE(Mouse({N(over.X - 3), N(over.Y), "mousemove", "--window", WindowId(), N(over.X), N(over.Y)}));
  ASSERT_TRUE(WaitFor([&] { return Control->HoverLink == u"#end"; }));
  GdkWindow* area = static_cast<GdkWindow*>(AreaWindow());
  ASSERT_NE(area, nullptr);
  // The shown cursor and a newly made "pointer" cursor are compared by their X cursor ids, not by
  // the GdkCursor pointers.
  GdkCursor* hand = gdk_cursor_new_from_name(gdk_window_get_display(area), "pointer");
  GdkCursor* shown = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    shown = gdk_window_get_cursor(area);
    return shown != nullptr;
  }));
  ASSERT_NE(hand, nullptr);
  EXPECT_EQ(gdk_x11_cursor_get_xcursor(shown), gdk_x11_cursor_get_xcursor(hand)) << "the hand over a link";
  // Only the cursor made here is unreferenced. gdk_window_get_cursor hands back the window's own
  // cursor without a reference.
  g_object_unref(hand);
  // A click follows the link: the caret after the anchor's first character, the view on it.
  ASSERT_TRUE(ClickWindow(over.X, over.Y));
  ASSERT_TRUE(WaitFor([&] { return Doc().Caret->Item == target; }));
  EXPECT_EQ(Doc().Caret->Offset, 1);
  // The jump leaves the anchor 5 pixels below the top of the view.
  EXPECT_EQ(Control->VertPosition(), target->GetRect().Top - 5);
  Screenshot("tools_link_followed");
}

TEST_F(ToolsGuiTest, ToolsFollowTheCaretByTheNextTick) {
  TTextItem* plain = Line(u"A plain paragraph in the default sans font.");
  TParagraph* fancy = Doc().AddParagraph();
  fancy->Alignment = paCenter;
  fancy->MarginLeft = 48;
  fancy->FirstIndent = 24;
  fancy->TabStops = std::vector<int32_t>{300, 420};
  TTextItem* bold = fancy->AddText(u"A bold, centred paragraph in a serif font", FontOf("DejaVu Serif", 16, fsBold));
  ASSERT_NO_FATAL_FAILURE(Show());
  const TPoint p = At(plain, 2);
  ASSERT_TRUE(ClickWindow(p.X, p.Y));
  // The first wait allows 3000 ms, because the tools first load on a timer tick.
  ASSERT_TRUE(WaitFor([&] { return Bar->FontNameCombo->Text() == "DejaVu Sans"; }, 3000));
  EXPECT_FALSE(Bar->BoldButton->Down());
  EXPECT_TRUE(Bar->AlignLeftButton->Down());
  Screenshot("tools_plain");
  // Into the bold, centred serif paragraph: shown by the next 700 ms tick.
  const TPoint q = At(bold, 5);
  ASSERT_TRUE(ClickWindow(q.X, q.Y));
  ASSERT_TRUE(WaitFor([&] { return Doc().Caret->Item == bold; }));
  // 700 ms is one tick of the tool timer and 500 ms is slack. A longer wait would hide a control
  // that only updates the tools later.
  ASSERT_TRUE(WaitFor([&] { return Bar->BoldButton->Down(); }, 700 + 500)) << "not by the next tick";
  EXPECT_EQ(Bar->FontNameCombo->Text(), "DejaVu Serif");
  EXPECT_EQ(Bar->FontSizeCombo->Text(), "16");
  EXPECT_TRUE(Bar->AlignCenterButton->Down());
  EXPECT_FALSE(Bar->AlignLeftButton->Down());
  // The left indent is the sheet's scaled left margin plus MarginLeft, here 48. The first line
  // adds FirstIndent: 48 + 24 = 72.
  EXPECT_EQ(Ruler->GetLeftIndent(), Doc().SheetInfo->ScaledLeftMargin + 48);
  EXPECT_EQ(Ruler->GetFirstLineIndent(), Doc().SheetInfo->ScaledLeftMargin + 72);
  EXPECT_EQ(Ruler->Tabs, (std::vector<int>{300, 420}));
  // Buttons set from code are no clicks: the document is as it was.
  Pump(800);
  EXPECT_TRUE(Doc().Caret->GetParagraph()->Child(0) == bold && (bold->Font->Style & fsBold));
  EXPECT_EQ(fancy->Alignment, paCenter);
  EXPECT_EQ(plain->Font->Name, "DejaVu Sans");
  Screenshot("tools_bold_centred");
}

TEST_F(ToolsGuiTest, ToolbarButtonAndRulerDragActOnTheDocument) {
  TTextItem* run = Line(u"Some text to format with the toolbar and the ruler.");
  ASSERT_NO_FATAL_FAILURE(Show());
  const TPoint p = At(run, 2);
  ASSERT_TRUE(ClickWindow(p.X, p.Y));
  ASSERT_TRUE(WaitFor([&] { return Bar->AlignLeftButton->Down(); }, 3000));
  GtkWidget* top = gtk_widget_get_toplevel(static_cast<GtkWidget*>(Host().Widget()));
  TParagraph* para = Doc().Caret->GetParagraph();
  // Dragging the ruler's left-indent marker by 30 pixels.
  int rx = 0, ry = 0;
  gtk_widget_translate_coordinates(static_cast<GtkWidget*>(Panel->Widget()), top, 0, 0, &rx, &ry);
  // The press lands 4 pixels into the left-indent marker's rectangle and 16 pixels down the ruler
  // panel, in window coordinates.
  const int x = rx + Ruler->LeftIndentRect.Left + 4, y = ry + 16;
  ASSERT_TRUE(Mouse({N(x), N(y), "mousedown", "1", "mousemove", "--window", WindowId(), N(x + 15), N(y), "mousemove",
                     "--window", WindowId(), N(x + 30), N(y), "mouseup", "1"}));
  // The paragraph starts with no indent, so a 30 pixel drag gives MarginLeft 30. FirstIndent -30
  // keeps the first line at 30 + (-30) = 0, where it was.
  ASSERT_TRUE(WaitFor([&] { return para->MarginLeft == 30; })) << para->MarginLeft;
  EXPECT_EQ(para->FirstIndent, -30) << "the first line stays where it was";
  // The centre button, clicked for real: the paragraph is centred, and the button shows it
  // by the next tick.
  GList* children = gtk_container_get_children(GTK_CONTAINER(Strip->Widget()));
  // The centre button is taken as the twelfth child of the strip (index 11), and each child wraps
  // its widget in a bin. The toggle-button check below catches some cases where the toolbar's
  // order no longer matches this index.
  GtkWidget* centre = gtk_bin_get_child(GTK_BIN(g_list_nth_data(children, 11)));
  g_list_free(children);
  ASSERT_TRUE(GTK_IS_TOGGLE_BUTTON(centre));
  int bx = 0, by = 0;
  gtk_widget_translate_coordinates(centre, top, gtk_widget_get_allocated_width(centre) / 2,
                                   gtk_widget_get_allocated_height(centre) / 2, &bx, &by);
  ASSERT_TRUE(ClickWindow(bx, by));
  ASSERT_TRUE(WaitFor([&] { return para->Alignment == paCenter; }));
  ASSERT_TRUE(WaitFor([&] { return Bar->AlignCenterButton->Down() && !Bar->AlignLeftButton->Down(); }, 1500));
  // Clicking a toolbar button must hand the keyboard focus back to the control.
  EXPECT_TRUE(Host().Focused()) << "the focus back on the control";
  Pump(100);
  Screenshot("tools_ruler_dragged");
}

}  // namespace
}  // namespace zirk::gui

namespace zirk::gui {
namespace {

TEST_F(ToolsGuiTest, SizeListReportsAChoiceNotTyping) {
  TTextItem* run = Line(u"Sizes are picked from the list");
  ASSERT_NO_FATAL_FAILURE(Show());
  // "Sizes" selected by a double click.
  const TPoint p = At(run, 2);
  // Offset 2 is inside "Sizes", so the double click selects offsets 0 to 5.
  ASSERT_TRUE(ClickWindow(p.X, p.Y, 1, 2));
  ASSERT_TRUE(WaitFor([&] { return Selected() == std::pair{0, 5}; }));
  GList* children = gtk_container_get_children(GTK_CONTAINER(Strip->Widget()));
  // The size combo is the strip's second child, and its bin child is the edit field that receives
  // the typing.
  GtkWidget* sizes = gtk_bin_get_child(GTK_BIN(g_list_nth_data(children, 1)));
  g_list_free(children);
  ASSERT_TRUE(GTK_IS_COMBO_BOX(sizes));
  GtkWidget* top = gtk_widget_get_toplevel(sizes);
  GtkWidget* entry = gtk_bin_get_child(GTK_BIN(sizes));
  int ex = 0, ey = 0;
  gtk_widget_translate_coordinates(entry, top, 10, gtk_widget_get_allocated_height(entry) / 2, &ex, &ey);
  // Typing into the edit field sends nothing.
  ASSERT_TRUE(ClickWindow(ex, ey));
  ASSERT_TRUE(WaitFor([&] { return gtk_widget_has_focus(entry); }));
  // The pause after the focus arrives gives the entry time before the keys are sent.
  Pump(500);
  // End and two backspaces remove "12" before "30" is typed. The combo then reads 30, but the run
  // keeps size 12 because typing is not a choice.
  ASSERT_TRUE(Keys({"End", "BackSpace", "BackSpace"}));
  ASSERT_TRUE(TypeText("30"));
  ASSERT_TRUE(WaitFor([&] { return Bar->FontSizeCombo->Text() == "30"; }))
      << Bar->FontSizeCombo->Text();
  Pump(300);
  EXPECT_EQ(run->Font->Size, 12);
  // Opening the list and choosing "36" sends it.
  int ax = 0, ay = 0;
  // A point 12 pixels from the combo's right edge, at half its height, is where the click opens
  // the list.
  gtk_widget_translate_coordinates(sizes, top, gtk_widget_get_allocated_width(sizes) - 12,
                                   gtk_widget_get_allocated_height(sizes) / 2, &ax, &ay);
  ASSERT_TRUE(ClickWindow(ax, ay));
  Pump(400);
  // The menu opens on the entry shown; "36" is the 15th of the 17 sizes.
  ASSERT_TRUE(Keys({"End", "Up", "Up", "Return"}));
  TTextItem* first = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    // The node is fetched again on every poll rather than read through run.
    first = NodeAs<TTextItem>(Doc().Child(0)->Child(0));
    return first && first->Font->Size == 36;
  })) << Bar->FontSizeCombo->Text();
  EXPECT_TRUE(first->GetText().starts_with(u"Sizes")) << "the selected word (the layout hands a following blank over to it)";
  EXPECT_TRUE(WaitFor([&] { return Host().Focused(); })) << "the focus back on the control";
}

TEST_F(ToolsGuiTest, PrintOperationExportsThePages) {
  for (int i = 0; i < 100; ++i) Line(u"Printed through GTK for 3 \u20ac");
  ASSERT_NO_FATAL_FAILURE(Show());
  const std::string pdf = ScreenshotDir() + "/tools_print.pdf";
  // An old file from an earlier run is removed, so pdfinfo cannot pass on stale pages.
  std::remove(pdf.c_str());
  TGtkPrinter printer(Window().Handle());
  printer.ExportFile = pdf;
  PrintDocument(*Control, printer);
  // Printing must leave the control's zoom at 1.0 afterwards.
  EXPECT_EQ(Control->Zoom, 1.0);
  const TToolResult info = RunTool({"pdfinfo", pdf});
  ASSERT_EQ(info.ExitCode, 0) << info.Output;
  const size_t at = info.Output.find("Pages:");
  ASSERT_NE(at, std::string::npos);
  // As many pages as the PDF printer makes of the same document at the same resolution.
  const std::string direct = ScreenshotDir() + "/tools_print_direct.pdf";
  // The reference page is A4 in points and uses the GTK printer's horizontal resolution, so both
  // printers break the same document into pages alike.
  TPdfPrinter reference(direct, 595.28, 841.89, printer.XDPI());
  PrintDocument(*Control, reference);
  EXPECT_GE(reference.PagesStarted(), 2);
  // The page count is read after the six characters of "Pages:". std::stoi skips the spaces before
  // the number.
  EXPECT_EQ(std::stoi(info.Output.substr(at + 6)), reference.PagesStarted());
  const TToolResult text = RunTool({"pdftotext", pdf, "-"});
  // The euro sign is looked for in the extracted text, so the PDF must hold real text in that
  // encoding.
  EXPECT_NE(text.Output.find("Printed through GTK for 3 \u20ac"), std::string::npos) << text.Output.substr(0, 200);
}

}  // namespace
}  // namespace zirk::gui

namespace zirk::gui {
namespace {

TEST_F(ToolsGuiTest, RightButtonOpensTheUnitsMenu) {
  Line(u"Ruler units");
  ASSERT_NO_FATAL_FAILURE(Show());
  GtkWidget* panel = static_cast<GtkWidget*>(Panel->Widget());
  int rx = 0, ry = 0;
  // The right click lands 300 pixels along the ruler panel and 12 pixels down from its top.
  gtk_widget_translate_coordinates(panel, gtk_widget_get_toplevel(panel), 300, 12, &rx, &ry);
  ASSERT_TRUE(ClickWindow(rx, ry, 3));
  Pump(400);
  // "centimeters", then "inches".
  ASSERT_TRUE(Keys({"Down", "Down", "Return"}));
  ASSERT_TRUE(WaitFor([&] { return Ruler->Units == ruInches; })) << int(Ruler->Units);
  // Tabs is checked to be empty because a click on the ruler could also add a tab stop, and the
  // right button must not.
  EXPECT_TRUE(Ruler->Tabs.empty()) << "the right button adds no tab stop";
  Pump(200);
  Screenshot("tools_ruler_inches");
}

}  // namespace
}  // namespace zirk::gui

/*
 * Checks how the formatting toolbar is built on a fake strip, and what it reports through OnAction
 * once a control is attached. Buttons and lists send an action code with a numeric value or a
 * name, and colour buttons first ask the fake dialogs for a colour and then redraw their swatch.
 * Nothing is reported until a control attaches and a handler is set. Each sent action gives focus
 * back to the control's host. The fixture records every action as a TSent, and the fake widgets
 * simulate clicks, picks and typing.
 */
#include <gtest/gtest.h>

#include <tuple>

#include "control/zirkbar.h"
#include "control/zirkcontrol.h"
#include "fakes/zirkfakehost.h"
#include "fakes/zirkfaketoolwidgets.h"

namespace zirk::test {
namespace {

// The four OnAction arguments, in the order the handler receives them.
struct TSent {
  const void* Sender;
  int Action;
  int32_t Value;
  std::string Name;
  // The defaulted comparison lets whole vectors of actions be compared with EXPECT_EQ.
  bool operator==(const TSent&) const = default;
};

// Members are built in declaration order: the strip and dialogs before the bar that uses them, and
// the host before the control.
class ToolbarTest : public ::testing::Test {
 protected:
  TFakeStrip Strip;
  TFakeToolDialogs Dialogs;
  TZirkBar Bar{Strip, Dialogs};
  fakes::TFakeHost Host;
  TCustomZirkControl Control{Host};
  std::vector<TSent> Sent;

  void AttachBar() {
    Bar.OnAction = [this](const void* S, uint8_t A, int32_t V, const AnsiString& N) { Sent.push_back({S, A, V, N}); };
    Bar.Attach(&Control);
  }
  // The casts assume that the fake strip creates fake widgets.
  static TFakeButton& Fake(TToolButtonWidget* B) { return *static_cast<TFakeButton*>(B); }
  static TFakeCombo& Fake(TToolComboWidget* C) { return *static_cast<TFakeCombo*>(C); }
};

TEST_F(ToolbarTest, BuildsTheControlsInOrder) {
  const std::vector<std::string> order = {"combo 150", "combo 60", "separator 5", "button", "button", "button",
                                          "button", "button", "button", "separator 5", "button", "button",
                                          "button", "button", "button", "separator 5", "button", "button"};
  EXPECT_EQ(Strip.Order, order);
  // The expected strip height is 25 plus 3.
  EXPECT_EQ(Strip.Height, 25 + 3);
  EXPECT_EQ(Fake(Bar.FontSizeCombo).Items,
            (std::vector<std::string>{"8", "9", "10", "11", "12", "13", "14", "16", "18", "20", "22", "24", "26",
                                      "28", "36", "48", "72"}));
  EXPECT_TRUE(Fake(Bar.GlyphsButton).Check);
  EXPECT_TRUE(Fake(Bar.ViewModeButton).Check);
  EXPECT_FALSE(Fake(Bar.BoldButton).Check);
  // The font name list stays empty until a control attaches.
  EXPECT_EQ(Fake(Bar.FontNameCombo).ItemCount(), 0) << "filled only when a control attaches";
  ASSERT_EQ(Bar.ImageList.size(), 13u);
  for (const auto& image : Bar.ImageList) {
    EXPECT_EQ(image->Width(), 16);
    EXPECT_EQ(image->Height(), 16);
  }
}

TEST_F(ToolbarTest, ActionCodesAndValues) {
  AttachBar();
  std::vector<AnsiString> families;
  TCustomZirkControl::GetFontNames(families);
  // At least two families are needed because Pick(1) is used below.
  ASSERT_GE(families.size(), 2u);
  EXPECT_EQ(Fake(Bar.FontNameCombo).Items, families);
  const std::pair<TToolButtonWidget*, int> buttons[] = {
      {Bar.BoldButton, 0},       {Bar.ItalicButton, 1},      {Bar.UnderlineButton, 2}, {Bar.StrikeOutButton, 3},
      {Bar.AlignLeftButton, 8},  {Bar.AlignRightButton, 9},  {Bar.AlignCenterButton, 10},
      {Bar.BulletsButton, 11},   {Bar.NumberingButton, 12},  {Bar.ViewModeButton, 13}};
  for (const auto& [button, code] : buttons) {
    Sent.clear();
    Host.HasFocus = false;
    Fake(button).Click();
    // Focus is moved away first so the check proves the click gave it back.
    EXPECT_TRUE(Host.HasFocus) << "every use gives the focus back to the control";
    ASSERT_EQ(Sent.size(), 1u) << code;
    EXPECT_EQ(Sent[0], (TSent{button, code, 0, ""}));
  }
  // Lists: the picked entry's text; nothing when the list closes without a choice.
  Sent.clear();
  // Index 14 of the size list holds 36, which is sent as the value with code 5.
  Fake(Bar.FontSizeCombo).Pick(14);  // "36"
  // Typing alone sends nothing, and Pick(-1) closes the list without a choice.
  Fake(Bar.FontSizeCombo).Type("17");
  Fake(Bar.FontSizeCombo).Pick(-1);
  Fake(Bar.FontNameCombo).Pick(1);
  EXPECT_EQ(Sent, (std::vector<TSent>{{Bar.FontSizeCombo, 5, 36, ""}, {Bar.FontNameCombo, 4, 0, families[1]}}));
  // An entry that does not read as a number sends 12.
  Sent.clear();
  // Appended as index 17, after the 17 built-in sizes.
  Fake(Bar.FontSizeCombo).Items.push_back("big");
  Fake(Bar.FontSizeCombo).Pick(17);
  EXPECT_EQ(Sent, (std::vector<TSent>{{Bar.FontSizeCombo, 5, 12, ""}}));
  // The glyph switch sets the control's property and sends nothing.
  Sent.clear();
  Fake(Bar.GlyphsButton).Click();
  EXPECT_TRUE(Control.ShowGlyphs());
  Fake(Bar.GlyphsButton).Click();
  EXPECT_FALSE(Control.ShowGlyphs());
  EXPECT_TRUE(Sent.empty());
}

TEST_F(ToolbarTest, NothingIsSentBeforeAControlAttaches) {
  Bar.OnAction = [this](const void* S, uint8_t A, int32_t V, const AnsiString& N) { Sent.push_back({S, A, V, N}); };
  // A colour is queued so that a dialog, had one opened, would have had an answer.
  Dialogs.Colors = {0x0000FF};
  Fake(Bar.BoldButton).Click();
  Fake(Bar.FontColorButton).Click();
  Fake(Bar.FontSizeCombo).Pick(3);
  Fake(Bar.GlyphsButton).Click();
  EXPECT_TRUE(Sent.empty());
  EXPECT_FALSE(Control.ShowGlyphs());
  EXPECT_EQ(Dialogs.Preset, clNone) << "no colour dialog";
  EXPECT_EQ(Bar.FontColor, clBlack);
  // The button's own toggle still works with no control attached.
  EXPECT_TRUE(Fake(Bar.GlyphsButton).Down()) << "a check button still toggles";
  // Attaching null detaches, and clicks go back to sending nothing.
  Bar.Attach(nullptr);
  Fake(Bar.BoldButton).Click();
  EXPECT_TRUE(Sent.empty());
  // An attached control without an action handler hears nothing either.
  Bar.OnAction = nullptr;
  Bar.Attach(&Control);
  Host.HasFocus = false;
  Fake(Bar.BoldButton).Click();
  // With no handler, focus is not given back either.
  EXPECT_FALSE(Host.HasFocus);
}

TEST_F(ToolbarTest, ColourSwatches) {
  EXPECT_EQ(Bar.GetButtonColor(Bar.FontColorButton), clBlack);
  EXPECT_EQ(Bar.GetButtonColor(Bar.BackColorButton), clWhite);
  // A null button has no swatch and reads as clNone.
  EXPECT_EQ(Bar.GetButtonColor(nullptr), clNone);
  AttachBar();
  // A pick: the dialog starts at the swatch's colour, the swatch is redrawn, action 6 sent.
  Dialogs.Colors = {0x0000FF};
  const int before = Fake(Bar.FontColorButton).ImageSets;
  Fake(Bar.FontColorButton).Click();
  EXPECT_EQ(Dialogs.Preset, clBlack);
  EXPECT_EQ(Sent, (std::vector<TSent>{{Bar.FontColorButton, 6, 0x0000FF, ""}}));
  EXPECT_EQ(Bar.FontColor, 0x0000FF);
  EXPECT_EQ(Bar.GetButtonColor(Bar.FontColorButton), 0x0000FF);
  // ImageSets counts image replacements, so one pick redraws the swatch exactly once.
  EXPECT_EQ(Fake(Bar.FontColorButton).ImageSets, before + 1);
  EXPECT_EQ(Fake(Bar.FontColorButton).ImageColor, 0x0000FF);
  // The same colour again: sent all the same, the swatch not redrawn.
  Sent.clear();
  Dialogs.Colors = {0x0000FF};
  Fake(Bar.FontColorButton).Click();
  EXPECT_EQ(Sent, (std::vector<TSent>{{Bar.FontColorButton, 6, 0x0000FF, ""}}));
  EXPECT_EQ(Fake(Bar.FontColorButton).ImageSets, before + 1);
  // A cancelled dialog sends nothing and keeps the swatch.
  Sent.clear();
  // clNone answers the dialog as cancelled.
  Dialogs.Colors = {clNone};
  Fake(Bar.BackColorButton).Click();
  EXPECT_EQ(Dialogs.Preset, clWhite);
  EXPECT_TRUE(Sent.empty());
  EXPECT_EQ(Bar.BackColor, clWhite);
  Dialogs.Colors = {0x00FFFF};
  Fake(Bar.BackColorButton).Click();
  EXPECT_EQ(Sent, (std::vector<TSent>{{Bar.BackColorButton, 7, 0x00FFFF, ""}}));
  EXPECT_EQ(Bar.GetButtonColor(Bar.BackColorButton), 0x00FFFF);
  // SetColorGlyph only redraws the two swatches.
  Bar.SetColorGlyph(Bar.BoldButton, 0x123456);
  // For any other button, the call leaves the image alone, so its colour still reads as the first
  // image's pixel.
  EXPECT_EQ(Bar.GetButtonColor(Bar.BoldButton), Bar.ImageList[0]->Pixel(1, 1));
  Bar.SetColorGlyph(Bar.FontColorButton, 0x654321);
  EXPECT_EQ(Bar.FontColor, 0x654321);
  EXPECT_EQ(Fake(Bar.FontColorButton).ImageColor, 0x654321);
}

TEST_F(ToolbarTest, ListsReportOnlyWhileTheBarIsVisible) {
  AttachBar();
  // With the strip hidden, list picks are not reported.
  Strip.Shown = false;
  Fake(Bar.FontSizeCombo).Pick(2);
  Fake(Bar.FontNameCombo).Pick(0);
  EXPECT_TRUE(Sent.empty());
}

}  // namespace
}  // namespace zirk::test

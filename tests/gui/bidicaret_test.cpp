// The caret in right-to-left and mixed lines of a real window, driven by clicks and keys
// through the X server: a click beside a line, the arrows and Down go by what is on screen.
#include <algorithm>
#include <climits>
#include <string>

#include "control/zirkcontrol.h"
#include "guitest.h"
#include "model/base/zirkutf.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontmanager.h"

using namespace zirk;
using namespace zirk::gui;

namespace {

class BidiCaretWindowTest : public TGuiTest {
 protected:
  std::unique_ptr<TZirkControl> Control;
  TTextItem* Long = nullptr;   // a wrapped Hebrew paragraph's first run
  TTextItem* Wide = nullptr;   // a long Arabic line
  TTextItem* Short = nullptr;  // the shorter Arabic line after it

  const char* Family = "DejaVu Sans";
  TZirkFont* Font(TFontStyles Style) const {
    TZirkFont& work = *FontManager->WorkFont;
    FontManager->ResetDefaultFont();
    work.Name = Family;
    work.Size = 12;
    work.Style = Style;
    return FontManager->GetFont();
  }
  void SetUp() override {
    TGuiTest::SetUp();
    if (IsSkipped()) return;
    Control = std::make_unique<TZirkControl>(Host());
    ShowWith(Control.get(), 900, 500);
    TZirkDocument& doc = *Control->Document;
    doc.Clear(false, false);
    doc.SheetInfo->PageColor = clWhite;
    std::u16string hebrew, arabic;
    for (int i = 0; i < 12; ++i) hebrew += u"\u05D0\u05D7\u05EA \u05E9\u05EA\u05D9\u05D9\u05DD \u05E9\u05DC\u05D5\u05E9 ";
    for (int i = 0; i < 5; ++i) arabic += u"\u0648\u0627\u062D\u062F \u0627\u062B\u0646\u0627\u0646 ";
    TParagraph* p = doc.AddParagraph();
    Long = p->AddText(hebrew, Font(0));
    p->AddText(u"English words ", Font(fsBold));
    p->AddText(hebrew, Font(0));
    Wide = doc.AddParagraph()->AddText(arabic, Font(0));
    Short = doc.AddParagraph()->AddText(u"\u0648\u0627\u062D\u062F \u0627\u062B\u0646\u0627\u0646", Font(0));
    doc.Relayout();
    Control->UpdateScrollBars();
    Control->Invalidate();
    Pump(100);
  }
  void TearDown() override {
    Control.reset();
    TGuiTest::TearDown();
  }

  TItemInfo& Caret() { return *Control->Document->Caret; }
  int CaretX() {
    TRect r;
    Caret().GetCaretRect(r);
    return r.Left;
  }
  // Client point beside Run's wrap line Line: left of the page's text or right of the line.
  bool ClickBeside(TTextItem* Run, int Line, bool ToLeft) {
    Run->CurrentLine = Line;
    const TRect r = Run->GetRect();
    const int x = ToLeft ? Control->Document->SheetInfo->ScaledLeftMargin / 2 : r.Right + 40;
    return ClickAt(x - Control->HorzPosition(), r.Top + 4 - Control->VertPosition());
  }
  void ExpectClickBesideArrowsAndDownGoByTheScreen();
};

// The same under the machine's own fonts.
class BidiCaretWindowSystemFonts : public BidiCaretWindowTest {
 protected:
  BidiCaretWindowSystemFonts() { Family = "helvetica"; }
};

}  // namespace

TEST_F(BidiCaretWindowTest, ClickBesideArrowsAndDownGoByTheScreen) { ExpectClickBesideArrowsAndDownGoByTheScreen(); }
TEST_F(BidiCaretWindowSystemFonts, ClickBesideArrowsAndDownGoByTheScreen) {
  ExpectClickBesideArrowsAndDownGoByTheScreen();
}

void BidiCaretWindowTest::ExpectClickBesideArrowsAndDownGoByTheScreen() {
  ASSERT_GE(Long->Wrap.GetLineCount(), 2);
  // Right of the Hebrew paragraph's first line: that line's start, drawn on it.
  ASSERT_TRUE(ClickBeside(Long, 0, false));
  ASSERT_TRUE(WaitFor([&] { return Caret().Item == Long && Caret().Offset == 0; })) << Caret().Offset;
  Long->CurrentLine = 0;
  EXPECT_GE(CaretX(), Long->GetRect().Right);
  // Left of its second line: that line's end, before the blank it wrapped at.
  ASSERT_TRUE(ClickBeside(Long, 1, true));
  TItemInfo end(Caret());
  end.SetPosition(Long, -1, 1);
  end.SetColumn(1);
  end.MoveToLineEnd();
  ASSERT_TRUE(WaitFor([&] { return Caret().Item == end.Item && Caret().Offset == end.Offset; })) << Caret().Offset;
  EXPECT_EQ(Caret().GetLineNo(), end.GetLineNo());
  // The arrows go the way they point, a character at a time.
  for (const char* key : {"Right", "Right", "Right", "Left"}) {
    const int before = CaretX();
    ASSERT_TRUE(Keys({key}));
    const bool right = std::string(key) == "Right";
    EXPECT_TRUE(WaitFor([&] { return right ? CaretX() > before : CaretX() < before; })) << key;
    EXPECT_EQ(Caret().GetLineNo(), end.GetLineNo()) << key;
  }
  // Down from the right end of the long Arabic line: the right end of the shorter one.
  ASSERT_TRUE(ClickBeside(Wide, 0, false));
  ASSERT_TRUE(WaitFor([&] { return Caret().Item == Wide && Caret().Offset == 0; }));
  ASSERT_TRUE(Keys({"Down"}));
  ASSERT_TRUE(WaitFor([&] { return Caret().Item == Short; }));
  EXPECT_EQ(CaretX(), Short->GetRect().Right);
  EXPECT_EQ(Caret().Offset, 0);
  EXPECT_TRUE(Errors.empty());
}

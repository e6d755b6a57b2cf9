// The mouse on the control, links in view mode, and the toolbar and ruler kept in step
// with the caret and acting on the document.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "control/zirkbar.h"
#include "control/zirkruler.h"
#include "controltest.h"
#include "fakes/zirkfaketoolwidgets.h"
#include "model/edit/zirkcodes.h"
#include "model/layout/zirkrendering.h"
#include "model/pangooracle.h"

namespace zirk::test {
namespace {

// Counts the layout passes the document asks for.
class TCountingRenderer : public TDefaultRenderer {
 public:
  void FormatDocument() override {
    ++Calls;
    TDefaultRenderer::FormatDocument();
  }
  int Calls = 0;
};

struct MouseTest : ControlFixture {
  void SetUp() override {
    Start();
    doc.SheetInfo->PageColor = clWhite;
  }
  TZirkFont* Sans(int Size = 12, TFontStyles Style = 0) { return FontOf("DejaVu Sans", Size, clBlack, clNone, Style); }
  // Client point of character Offset of Run's first line, a little below the line's top.
  TPoint At(TTextItem* Run, int Offset) {
    const TRect r = Run->GetRect();
    const int x = r.Left + (Offset == 0 ? 0 : Run->Font->TextWidth(Run->GetText(), 1, Offset)) + 1;
    return {x - control->HorzPosition(), r.Top + 3 - control->VertPosition()};
  }
  void Down(TPoint P, TShiftState S = ssLeft) { host.Events->HostMouseDown(TMouseButton::mbLeft, S, P.X, P.Y); }
  void Move(TPoint P, TShiftState S = ssLeft) { host.Events->HostMouseMove(S, P.X, P.Y); }
  void Up(TPoint P, TShiftState S = ssLeft) { host.Events->HostMouseUp(TMouseButton::mbLeft, S, P.X, P.Y); }
  void Click(TPoint P) {
    Down(P);
    Up(P);
  }
  // Offsets of both selection ends in document order.
  std::pair<int, int> Selected() {
    TSelection& s = *doc.Selection;
    s.Order();
    const std::pair<int, int> r{s.GetFirst().Offset, s.GetLast().Offset};
    s.Unorder();
    return r;
  }
};

TEST_F(MouseTest, ClickPlacesTheCaretAndDragSelects) {
  TTextItem* run = Para()->AddText(u"hello, world and more", Sans());
  Finish();
  Click(At(run, 3));
  EXPECT_TRUE(host.HasFocus);
  EXPECT_EQ(doc.Caret->Item, run);
  EXPECT_EQ(doc.Caret->Offset, 3);
  EXPECT_FALSE(doc.Selection->HasRange());
  EXPECT_FALSE(doc.Selection->MouseSelecting);
  // Drag from 7 to 12: the press end stays, the range follows the pointer; the release keeps it.
  Down(At(run, 7));
  EXPECT_TRUE(doc.Selection->MouseSelecting);
  Move(At(run, 10));
  EXPECT_EQ(Selected(), (std::pair{7, 10}));
  Move(At(run, 12));
  Up(At(run, 12));
  EXPECT_FALSE(doc.Selection->MouseSelecting);
  EXPECT_EQ(Selected(), (std::pair{7, 12}));
  EXPECT_EQ(doc.Caret->Offset, 12);
  // Dragging backwards from the press point selects before it.
  Down(At(run, 12));
  Move(At(run, 2));
  Up(At(run, 2));
  EXPECT_EQ(Selected(), (std::pair{2, 12}));
  EXPECT_TRUE(doc.Selection->Reversed || doc.Selection->FixedEnd->Offset == 12);
}

// A click or a drag over a flag, an emoji with a skin tone, a joined family or a letter with
// combining marks lands before or after the whole character, at every pixel.
TEST_F(MouseTest, ClicksLandBetweenClusters) {
  struct TCase {
    const char16_t* Text;
    std::vector<int> Stops;
  };
  const TCase cases[] = {
      {u"a\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EAb", {0, 1, 5, 9, 10}},
      {u"a\U0001F44D\U0001F3FDb", {0, 1, 5, 6}},
      {u"x\U0001F468\u200D\U0001F469\u200D\U0001F467y", {0, 1, 9, 10}},
      {u"xe\u0301\u0323y", {0, 1, 4, 5}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.Text));
    Start();
    TTextItem* run = Para()->AddText(c.Text, Sans());
    Finish();
    const auto isStop = [&](int Offset) {
      return std::find(c.Stops.begin(), c.Stops.end(), Offset) != c.Stops.end();
    };
    const TPoint first = At(run, 0);
    const TPoint last = At(run, static_cast<int>(run->GetText().size()));
    std::vector<int> reached;
    for (int x = first.X - 1; x <= last.X + 1; ++x) {
      Click({x, first.Y});
      EXPECT_TRUE(isStop(doc.Caret->Offset)) << "click at x " << x << " gave " << doc.Caret->Offset;
      if (reached.empty() || reached.back() != doc.Caret->Offset) reached.push_back(doc.Caret->Offset);
      Down(first);
      Move({x, first.Y});
      Up({x, first.Y});
      EXPECT_TRUE(isStop(Selected().second)) << "drag to x " << x;
    }
    EXPECT_EQ(reached, c.Stops) << "every stop is reachable";
  }
}

TEST_F(MouseTest, ShiftClickAndOtherButtonsLeaveTheCaret) {
  TTextItem* run = Para()->AddText(u"hello, world", Sans());
  Finish();
  Click(At(run, 2));
  Down(At(run, 9), ssLeft | ssShift);
  Up(At(run, 9), ssLeft | ssShift);
  EXPECT_EQ(doc.Caret->Offset, 2);
  host.Events->HostMouseDown(TMouseButton::mbRight, ssRight, At(run, 9).X, At(run, 9).Y);
  EXPECT_EQ(doc.Caret->Offset, 2);
  // A drag move without the button held does not select.
  Move(At(run, 9), 0);
  EXPECT_FALSE(doc.Selection->HasRange());
}

TEST_F(MouseTest, DoubleClickSelectsTheWordWithoutItsComma) {
  TTextItem* run = Para()->AddText(u"hello, world", Sans());
  Finish();
  // What the window delivers for a double click: press, release, press, double click, release.
  Click(At(run, 9));
  Down(At(run, 9));
  host.Events->HostDoubleClick();
  Up(At(run, 9));
  EXPECT_EQ(Selected(), (std::pair{7, 12}));
  EXPECT_FALSE(doc.Selection->MouseSelecting);
  Click(At(run, 2));
  host.Events->HostDoubleClick();
  EXPECT_EQ(Selected(), (std::pair{0, 5}));
}

TEST_F(MouseTest, ClickOnAWordOfARightToLeftLineLandsInThatWord) {
  // Hebrew and Arabic lines of three runs with a bold one in the middle: the runs stand
  // right to left, and a click just right of a character boundary of a word puts the caret
  // at that boundary of that word, where the caret is then drawn.
  const std::vector<std::vector<std::u16string>> lines = {
      {u"\u05D0\u05D7\u05EA ", u"\u05E9\u05EA\u05D9\u05D9\u05DD", u" \u05E9\u05DC\u05D5\u05E9"},
      {u"\u0648\u0627\u062D\u062F ", u"\u0627\u062B\u0646\u0627\u0646", u" \u062B\u0644\u0627\u062B\u0629"}};
  std::vector<TTextItem*> runs;
  for (const auto& words : lines) {
    TParagraph* p = Para();
    for (size_t i = 0; i < words.size(); ++i) runs.push_back(p->AddText(words[i], Sans(12, i == 1 ? fsBold : 0)));
  }
  Finish();
  for (TTextItem* run : runs) {
    const std::u16string text(run->GetText());
    SCOPED_TRACE(WideToUtf8(text));
    const TRect r = run->GetRect();
    const TPangoOracle pango(*run->Font->GetPaintFont(), text);
    for (int offset = 0; offset < static_cast<int>(text.size()); ++offset) {
      if (text[offset] == u' ') continue;
      const int x = r.Left + pango.CursorX(static_cast<size_t>(offset)) - 1;
      Click({x - control->HorzPosition(), r.Top + 3 - control->VertPosition()});
      EXPECT_EQ(doc.Caret->Item, run) << offset;
      EXPECT_EQ(doc.Caret->Offset, offset);
      TRect caret;
      doc.Caret->GetCaretRect(caret);
      EXPECT_EQ(caret.Left, x + 1) << offset;
    }
  }
}

// Runs that mix directions inside: the caret at every offset stands where Pango puts its
// cursor, and a click just inside a character's leading edge puts the caret before it, just
// inside its trailing edge after it, in a word of either direction.
void ExpectCaretAndClicksWherePangoPutsThem(MouseTest& T, TZirkFont* Font) {
  const std::u16string texts[] = {u"abc \u05D0\u05D1\u05D2\u05D3 efg", u"\u05D0\u05D1\u05D2 abc \u05D3\u05D4\u05D5",
                                  u"one \u0628\u064A\u0646\u0647\u0645 two 42"};
  std::vector<TTextItem*> runs;
  for (const std::u16string& text : texts) runs.push_back(T.Para()->AddText(text, Font));
  T.Finish();
  for (TTextItem* run : runs) {
    const std::u16string text(run->GetText());
    SCOPED_TRACE(WideToUtf8(text));
    const TPangoOracle pango(*run->Font->GetPaintFont(), text);
    const TRect r = run->GetRect();
    ASSERT_EQ(r.Width(), pango.Width());
    for (size_t offset = 0; offset <= text.size(); ++offset) {
      T.Caret(run, static_cast<int>(offset));
      TRect caret;
      T.doc.Caret->GetCaretRect(caret);
      EXPECT_EQ(caret.Left, r.Left + pango.CursorX(offset)) << "caret at " << offset;
    }
    const auto click = [&](int X) {
      T.Click({r.Left + X - T.control->HorzPosition(), r.Top + 3 - T.control->VertPosition()});
      EXPECT_EQ(T.doc.Caret->Item, run);
      return T.doc.Caret->Offset;
    };
    for (size_t offset = 0; offset < text.size(); ++offset) {
      const auto [left, right] = pango.CharSpan(offset);
      if (right - left < 5 || text[offset] == u' ') continue;
      const bool rtl = pango.RightToLeftAt(offset);
      EXPECT_EQ(click(rtl ? right - 2 : left + 1), static_cast<int>(offset)) << "leading edge of " << offset;
      EXPECT_EQ(click(rtl ? left + 1 : right - 2), static_cast<int>(offset + 1)) << "trailing edge of " << offset;
    }
  }
}

TEST_F(MouseTest, CaretAndClicksInsideAMixedRunAreWherePangoPutsThem) {
  ExpectCaretAndClicksWherePangoPutsThem(*this, Sans());
}

// A page of a Latin line, an Arabic and a Hebrew line with a bold word, and a mixed line:
// a click in a line's band left or right of its text puts the caret in that line, at its
// visual end nearest the click, and a letter typed there goes into that line.
void ExpectClicksBesideLinesStayInThem(MouseTest& T, const std::function<TZirkFont*(TFontStyles)>& Font) {
  const std::vector<std::vector<std::u16string>> lines = {
      {u"one ", u"two", u" three"},
      {u"\u0648\u0627\u062D\u062F ", u"\u0627\u062B\u0646\u0627\u0646", u" \u062B\u0644\u0627\u062B\u0629"},
      {u"\u05D0\u05D7\u05EA ", u"\u05E9\u05EA\u05D9\u05D9\u05DD", u" \u05E9\u05DC\u05D5\u05E9"},
      {u"abc \u05D0\u05D1\u05D2 ", u"\u05D3\u05D4", u" efg"}};
  std::vector<std::vector<TTextItem*>> runs;
  for (const auto& words : lines) {
    TParagraph* p = T.Para();
    runs.emplace_back();
    for (size_t i = 0; i < words.size(); ++i) runs.back().push_back(p->AddText(words[i], Font(i == 1 ? fsBold : 0)));
  }
  T.Finish();
  const TSheetInfo& sheet = *T.doc.SheetInfo;
  for (size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(k);
    int32_t left = INT32_MAX, right = INT32_MIN;
    for (TTextItem* r : runs[k]) left = std::min(left, r->GetRect().Left), right = std::max(right, r->GetRect().Right);
    const TRect band = runs[k][0]->GetRect();
    for (const bool toLeft : {true, false}) {
      const int32_t x = toLeft ? sheet.ScaledLeftMargin / 2 : (right + sheet.ScaledPageWidth) / 2;
      T.Click({x - T.control->HorzPosition(), band.Top + 3 - T.control->VertPosition()});
      const TNode* item = T.doc.Caret->Item;
      EXPECT_TRUE(std::find(runs[k].begin(), runs[k].end(), item) != runs[k].end()) << "left " << toLeft;
      TRect caret;
      T.doc.Caret->GetCaretRect(caret);
      EXPECT_EQ(caret.Left, toLeft ? left : right) << "left " << toLeft;
    }
  }
}

TEST_F(MouseTest, ClicksBesideALineStayInThatLine) {
  ExpectClicksBesideLinesStayInThem(*this, [this](TFontStyles S) { return Sans(12, S); });
}

struct MouseSystemFonts : MouseTest {
  static TZirkFont* Helvetica(TFontStyles Style) { return FontOf("helvetica", 12, clBlack, clNone, Style); }
};

TEST_F(MouseSystemFonts, CaretAndClicksInsideAMixedRunAreWherePangoPutsThem) {
  ExpectCaretAndClicksWherePangoPutsThem(*this, Helvetica(0));
}

TEST_F(MouseSystemFonts, ClicksBesideALineStayInThatLine) { ExpectClicksBesideLinesStayInThem(*this, &Helvetica); }

TEST_F(MouseTest, CursorsAndLinksInViewMode) {
  TTextItem* before = Para()->AddText(u"go ", Sans());
  TTextItem* link = before->Parent()->AppendChild(std::make_unique<TTextItem>());
  link->SetFont(Sans());
  link->SetText(u"there");
  link->SetExtension("10", u"#far");
  TTextItem* external = Para()->AddText(u"site", Sans());
  external->SetExtension("10", u"http://example.org/");
  for (int i = 0; i < 80; ++i) Para()->AddText(u"filler", Sans());
  TTextItem* target = Para()->AddText(u"target", Sans());
  target->SetExtension("20", u"far");
  for (int i = 0; i < 80; ++i) Para()->AddText(u"filler", Sans());
  Finish();
  // Edit mode: the I-beam over text, the default cursor elsewhere; HoverLink not kept up.
  Move(At(link, 2), 0);
  EXPECT_EQ(host.Cursor, TCursorKind::crIBeam);
  EXPECT_TRUE(control->HoverLink.empty());
  Move({700, 5}, 0);
  EXPECT_EQ(host.Cursor, TCursorKind::crDefault);
  // View mode: the hand over a link, which HoverLink names; off it the default cursor.
  doc.ReadOnly = true;
  Move(At(link, 2), 0);
  EXPECT_EQ(host.Cursor, TCursorKind::crHandPoint);
  EXPECT_EQ(control->HoverLink, u"#far");
  Move(At(before, 1), 0);
  EXPECT_EQ(host.Cursor, TCursorKind::crDefault);
  EXPECT_TRUE(control->HoverLink.empty());
  // Following "#far" puts the caret after the anchor's first character and scrolls to it.
  Click(At(link, 2));
  EXPECT_EQ(doc.Caret->Item, target);
  EXPECT_EQ(doc.Caret->Offset, 1);
  EXPECT_FALSE(doc.Selection->HasRange());
  EXPECT_EQ(control->VertPosition(), target->GetRect().Top - 5);
  // An external link is only shown.
  control->SetVertPosition(0);
  Click(At(external, 1));
  EXPECT_EQ(host.Messages, (std::vector<std::string>{"http://example.org/"}));
  // A link to a missing anchor does nothing beyond the click.
  link->SetExtension("10", u"#nowhere");
  Click(At(link, 2));
  EXPECT_EQ(doc.Caret->Item, link);
  EXPECT_EQ(control->VertPosition(), 0);
  EXPECT_EQ(host.Messages.size(), 1u);
}

struct ToolSyncTest : MouseTest {
  TFakeStrip Strip;
  TFakeToolDialogs Dialogs;
  TZirkBar Bar{Strip, Dialogs};
  TFakePanel Panel;
  TZirkRuler Ruler{Panel};
  TCountingRenderer* Counter = nullptr;

  void SetUp() override {
    MouseTest::SetUp();
    control->SetBar(&Bar);
    control->SetRuler(&Ruler);
  }
  void CountPasses() {
    auto counting = std::make_unique<TCountingRenderer>();
    Counter = counting.get();
    counting->Document = &doc;
    doc.Renderer = std::move(counting);
    doc.AttachRenderer();
  }
  void Tick() { control->UpdateGUI(); }
  static TFakeButton& Fake(TToolButtonWidget* B) { return *static_cast<TFakeButton*>(B); }
};

TEST_F(ToolSyncTest, TickLoadsToolbarAndRulerFromTheCaret) {
  TTextItem* plain = Para()->AddText(u"plain text", Sans());
  TParagraph* p = Para();
  p->Alignment = paCenter;
  p->MarginLeft = 40;
  p->FirstIndent = 20;
  p->MarginRight = 30;
  p->TabStops = std::vector<int32_t>{200, 300};
  TTextItem* bold = p->AddText(u"bold words", FontOf("DejaVu Serif", 16, 0x0000FF, 0x00FFFF, fsBold));
  Finish();
  int ticks = 0;
  control->OnUpdateGUI = [&ticks](TCustomZirkControl&) { ++ticks; };
  Click(At(plain, 2));
  Tick();
  EXPECT_FALSE(Fake(Bar.BoldButton).Down());
  EXPECT_TRUE(Fake(Bar.AlignLeftButton).Down());
  EXPECT_EQ(Bar.FontNameCombo->Text(), "DejaVu Sans");
  EXPECT_EQ(Bar.FontSizeCombo->Text(), "12");
  EXPECT_EQ(Ruler.GetLeftIndent(), doc.SheetInfo->ScaledLeftMargin);
  EXPECT_TRUE(Ruler.Tabs.empty());
  Click(At(bold, 3));
  Tick();
  EXPECT_EQ(ticks, 2);
  EXPECT_TRUE(Fake(Bar.BoldButton).Down());
  EXPECT_FALSE(Fake(Bar.ItalicButton).Down());
  EXPECT_TRUE(Fake(Bar.AlignCenterButton).Down());
  EXPECT_FALSE(Fake(Bar.AlignLeftButton).Down());
  EXPECT_EQ(Bar.FontNameCombo->Text(), "DejaVu Serif");
  EXPECT_EQ(Bar.FontSizeCombo->Text(), "16");
  EXPECT_EQ(Bar.FontColor, 0x0000FF);
  EXPECT_EQ(Bar.BackColor, 0x00FFFF);
  EXPECT_EQ(Ruler.GetLeftIndent(), doc.SheetInfo->ScaledLeftMargin + 40);
  EXPECT_EQ(Ruler.GetFirstLineIndent(), doc.SheetInfo->ScaledLeftMargin + 60);
  EXPECT_EQ(Ruler.GetRightIndent(), 30);
  EXPECT_EQ(Ruler.Tabs, (std::vector<int>{200, 300}));
  EXPECT_EQ(Ruler.PageWidth, doc.SheetInfo->ScaledPageWidth);
  // Nothing reloads while the caret stays where it is on the screen.
  Fake(Bar.BoldButton).SetDown(false);
  Tick();
  EXPECT_FALSE(Fake(Bar.BoldButton).Down());
  // View mode: the ruler is disabled and nothing loads.
  doc.ReadOnly = true;
  control->SyncCaretX = -1;
  Tick();
  EXPECT_FALSE(Ruler.Enabled());
  EXPECT_FALSE(Fake(Bar.BoldButton).Down());
  EXPECT_EQ(ticks, 4);
}

TEST_F(ToolSyncTest, RulerScrollsSidewaysWithTheText) {
  // Web layout with a line wider than the window (a word too long to break): the view
  // scrolls sideways, and the ruler's markers must stay over the text they belong to,
  // painted and under the mouse.
  doc.SheetInfo->WebLayout = 1;
  TParagraph* p = Para();
  p->MarginLeft = 40;
  TTextItem* run = p->AddText(u"indented " + std::u16string(120, u'w'), Sans());
  Finish();
  host.Resize(500, 754);
  ASSERT_TRUE(control->HorzBarShown());
  Click(At(run, 1));
  host.Events->HostScroll(TScrollBarKind::sbHorizontal, SB_LINEDOWN, 0);
  host.Events->HostScroll(TScrollBarKind::sbHorizontal, SB_LINEDOWN, 0);
  const int shift = control->HorzPosition();
  ASSERT_EQ(shift, 2 * control->LineStep);
  control->SyncCaretX = -1;
  Tick();
  // The left-indent marker's point is painted over the text's left edge.
  const int textLeft = run->GetRect().Left - shift;
  const TRecordingCanvas c = Panel.Paint();
  const auto markers = c.Of(TRecordingCanvas::TOp::Draw);
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_EQ(markers[0].R.Left + Ruler.IndentMarkerWidth / 2, textLeft);
  // The page's left edge of the scale stands where the page does.
  EXPECT_EQ(c.Of(TRecordingCanvas::TOp::Frame).at(0).R.Left, -shift);
  // Dragging the marker the user sees moves the indent by the distance dragged.
  Panel.Press(textLeft, Ruler.LeftIndentRect.Top + 2);
  Panel.Move(textLeft + 30, Ruler.LeftIndentRect.Top + 2);
  Panel.Release(textLeft + 30, Ruler.LeftIndentRect.Top + 2);
  EXPECT_EQ(p->MarginLeft, 70);
  // Back at the left end, the ruler is back at its place.
  host.Events->HostScroll(TScrollBarKind::sbHorizontal, SB_TOP, 0);
  EXPECT_EQ(Panel.Paint().Of(TRecordingCanvas::TOp::Frame).at(0).R.Left, 0);
}

TEST_F(ToolSyncTest, ViewModeButtonTwiceReturnsToEditModeAndForcesAReload) {
  TTextItem* run = Para()->AddText(u"text", Sans(12, fsItalic));
  Finish();
  Click(At(run, 1));
  Tick();
  Fake(Bar.ViewModeButton).Click();
  EXPECT_TRUE(doc.ReadOnly);
  Fake(Bar.ViewModeButton).Click();
  EXPECT_FALSE(doc.ReadOnly);
  EXPECT_EQ(control->SyncCaretX, -1);
  Fake(Bar.ItalicButton).SetDown(false);
  Tick();
  EXPECT_TRUE(Fake(Bar.ItalicButton).Down());
  EXPECT_FALSE(Fake(Bar.ViewModeButton).Down());
}

TEST_F(ToolSyncTest, ToolbarActsOnTheSelectionOrTheCaret) {
  TTextItem* run = Para()->AddText(u"some words here", Sans());
  Finish();
  Click(At(run, 2));
  // Without a selection the size changes nothing.
  static_cast<TFakeCombo*>(Bar.FontSizeCombo)->Pick(6);  // "14"
  EXPECT_EQ(GetPlainText(doc), u"some words here");
  EXPECT_EQ(NodeAs<TTextItem>(doc.Child(0)->Child(0))->Font->Size, 12);
  // With one it sets size 14 on the selected run.
  Down(At(run, 5));
  Move(At(run, 10));
  Up(At(run, 10));
  static_cast<TFakeCombo*>(Bar.FontSizeCombo)->Pick(6);
  bool found = false;
  for (int i = 0; i < doc.Child(0)->ChildCount(); ++i)
    if (auto* r = NodeAs<TTextItem>(doc.Child(0)->Child(i))) {
      const bool selected = r->GetText().starts_with(u"words");
      found |= selected;
      EXPECT_EQ(r->Font->Size, selected ? 14 : 12);
    }
  EXPECT_TRUE(found);
  // Alignment and lists act on the caret's paragraph.
  Fake(Bar.AlignRightButton).Click();
  EXPECT_EQ(NodeAs<TParagraph>(doc.Child(0))->Alignment, paRight);
  Fake(Bar.BulletsButton).Click();
  EXPECT_EQ(NodeAs<TParagraph>(doc.Child(0))->ListStyle, 1);
  Fake(Bar.BulletsButton).Click();
  EXPECT_EQ(NodeAs<TParagraph>(doc.Child(0))->ListStyle, 0);
  Fake(Bar.NumberingButton).Click();
  EXPECT_EQ(NodeAs<TParagraph>(doc.Child(0))->ListStyle, 3);
  EXPECT_TRUE(host.HasFocus);
  // Bold over the selection through the formatting command.
  Fake(Bar.BoldButton).Click();
  for (int i = 0; i < doc.Child(0)->ChildCount(); ++i)
    if (auto* r = NodeAs<TTextItem>(doc.Child(0)->Child(i))) {
      EXPECT_EQ((r->Font->Style & fsBold) != 0, r->GetText().starts_with(u"words")) << WideToUtf8(r->GetText());
    }
}

TEST_F(ToolSyncTest, RulerDragIsOneLayoutPass) {
  TTextItem* run = Para()->AddText(u"a paragraph long enough to wrap over more than one line of the page, "
                                   u"a paragraph long enough to wrap over more than one line of the page",
                                   Sans());
  TParagraph* p = NodeAs<TParagraph>(doc.Child(0));
  p->FirstIndent = 30;
  Finish();
  Click(At(run, 1));
  Tick();
  CountPasses();
  const int left = Ruler.LeftIndentRect.Left + 4;
  Panel.Press(left, 15);
  Panel.Move(left + 20, 15);
  EXPECT_EQ(Counter->Calls, 0) << "nothing while dragging";
  Panel.Release(left + 20, 15);
  EXPECT_EQ(Counter->Calls, 1);
  EXPECT_EQ(p->MarginLeft, 20);
  EXPECT_EQ(p->FirstIndent, 10) << "the first line stays where it was on the page";
  // The box moves both; the first line keeps its offset.
  Counter->Calls = 0;
  const int box = Ruler.BothIndentRect.Left + 4;
  Panel.Press(box, 24);
  Panel.Move(box + 10, 24);
  Panel.Release(box + 10, 24);
  EXPECT_EQ(p->MarginLeft, 30);
  EXPECT_EQ(p->FirstIndent, 10);
  // A click on an empty place adds a tab stop, the right marker sets the right indent.
  Panel.Press(400, 15);
  Panel.Release(400, 15);
  ASSERT_TRUE(p->TabStops);
  EXPECT_EQ(*p->TabStops, (std::vector<int32_t>{400}));
  const int right = Ruler.RightIndentRect.Left + 4;
  Panel.Press(right, 15);
  Panel.Move(right - 25, 15);
  Panel.Release(right - 25, 15);
  EXPECT_EQ(p->MarginRight, 25);
}

TEST_F(ToolSyncTest, RulerChangesTheSelectedParagraphsAndNothingInViewMode) {
  TTextItem* first = Para()->AddText(u"first", Sans());
  Para()->AddText(u"second", Sans());
  TTextItem* third = Para()->AddText(u"third", Sans());
  Finish();
  Down(At(first, 1));
  Move(At(third, 2));
  Up(At(third, 2));
  Tick();
  const int right = Ruler.RightIndentRect.Left + 4;
  Panel.Press(right, 15);
  Panel.Move(right - 40, 15);
  Panel.Release(right - 40, 15);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(NodeAs<TParagraph>(doc.Child(i))->MarginRight, 40) << i;
  doc.ReadOnly = true;
  control->RulerChanged(rcRightIndent);
  Ruler.SetRightIndent(0);
  control->RulerChanged(rcRightIndent);
  EXPECT_EQ(NodeAs<TParagraph>(doc.Child(0))->MarginRight, 40);
}

}  // namespace
}  // namespace zirk::test

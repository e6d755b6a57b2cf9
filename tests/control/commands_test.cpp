#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controltest.h"
#include "formats/html/zirkstreamerhtml.h"
#include "model/tree/zirkdump.h"
#include "platform/text/zirkclipboard.h"

using namespace zirk;
using namespace zirk::test;

namespace {

struct CommandFixture : ControlFixture {
  TTextItem* run = nullptr;
  void SetUp() override {
    Start();
    run = Para()->AddText(u"Hello world");
    Para()->AddText(u"Second paragraph");
    Finish();
    Caret(run, 2);
  }
  // Selection from (A, a) to (B, b), the second end moving.
  void Select(TTextItem* A, int a, TTextItem* B, int b) {
    doc.Selection->GetFirst().SetPosition(A, a, -1);
    doc.Selection->GetLast().SetPosition(B, b, -1);
    doc.Caret->SetPosition(B, b, -1);
  }
};

}  // namespace

TEST_F(CommandFixture, ViewModeChangesNothingButSelectionAndCopy) {
  doc.ReadOnly = true;
  const AnsiString before = DumpTree(doc);
  Key(VK_LEFT);
  Key(VK_RETURN);
  Key(VK_DELETE);
  Key(VK_BACK);
  Type("x");
  Type("\t");
  Key('Z', ssCtrl);
  Key('B', ssCtrl);
  Key('V', ssCtrl);
  EXPECT_EQ(DumpTree(doc), before);
  EXPECT_EQ(doc.Caret->Offset, 2);
  host.PaintAll();
  EXPECT_FALSE(host.CaretExists) << "no caret in view mode once painted";
  // Selecting with the keyboard and copying still work.
  Key(VK_RIGHT, ssShift);
  EXPECT_TRUE(doc.Selection->HasRange());
  EXPECT_EQ(doc.Caret->Offset, 3);
  Key('C', ssCtrl);
  EXPECT_EQ(Clipboard().GetFormat(doc.PlainTextFormat), AnsiString("l"));
  EXPECT_EQ(DumpTree(doc), before);
}

TEST_F(CommandFixture, MovesDropTheSelection) {
  Key(VK_RIGHT, ssShift);
  Key(VK_RIGHT, ssShift);
  EXPECT_TRUE(doc.Selection->HasRange());
  EXPECT_EQ(doc.Selection->GetFirst().Offset, 2) << "anchored at the old caret";
  EXPECT_EQ(doc.Selection->GetLast().Offset, 4);
  Key(VK_LEFT);
  EXPECT_FALSE(doc.Selection->HasRange());
  EXPECT_EQ(doc.Caret->Offset, 3);
  Key(VK_LEFT, ssShift);
  EXPECT_EQ(doc.Selection->GetFirst().Offset, 3);
  EXPECT_EQ(doc.Selection->GetLast().Offset, 2);
  Key(VK_END, ssShift);
  EXPECT_EQ(doc.Selection->GetFirst().Offset, 3) << "the anchor stays";
  EXPECT_EQ(doc.Caret->Offset, 11);
  Key(VK_HOME);
  EXPECT_EQ(doc.Caret->Offset, 0);
  EXPECT_TRUE(host.CaretExists);
  EXPECT_EQ(host.CaretX, doc.SheetInfo->ScaledLeftMargin - control->HorzPosition());
}

TEST_F(CommandFixture, UnhandledCommandsDoNothing) {
  const AnsiString before = DumpTree(doc);
  const int pos = control->VertPosition();
  for (uint16_t key : {VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN}) {
    EXPECT_TRUE(Key(key, ssCtrl)) << "bound, so consumed";
    EXPECT_EQ(doc.Caret->Offset, 2);
  }
  Key('Y', ssCtrl);
  Key(VK_HOME, ssCtrl);
  Key(VK_BACK, ssCtrl);
  EXPECT_EQ(DumpTree(doc), before);
  EXPECT_EQ(control->VertPosition(), pos);
  EXPECT_FALSE(Key('Q'));
}

TEST_F(CommandFixture, PageUpAndDown) {
  Start();
  for (int i = 0; i < 400; ++i) run = Para()->AddText(u"Line");
  Finish();
  run = NodeAs<TTextItem>(doc.Child(0)->Child(0));
  Caret(run, 1);
  host.ResetCounts();
  Key(VK_PRIOR);
  EXPECT_EQ(control->VertPosition(), 0);
  EXPECT_EQ(host.ScrollInfoCalls, 0) << "nothing at the top";
  Key(VK_NEXT);
  EXPECT_EQ(control->VertPosition(), host.Height);
  Key(VK_NEXT);
  EXPECT_EQ(control->VertPosition(), 2 * host.Height);
  EXPECT_EQ(doc.Caret->Item, run);
  EXPECT_EQ(doc.Caret->Offset, 1) << "the caret stays";
  Key(VK_PRIOR);
  EXPECT_EQ(control->VertPosition(), host.Height);
  // Clamped at the end.
  for (int i = 0; i < 1000; ++i) Key(VK_NEXT);
  EXPECT_EQ(control->VertPosition(), control->VertScrollInfo.Max - int(control->VertScrollInfo.Page));
}

TEST_F(CommandFixture, StyleTogglesFollowTheFirstRun) {
  struct Case {
    uint16_t key;
    TFontStyles style;
  };
  for (const Case c : {Case{'B', fsBold}, Case{'I', fsItalic}, Case{'S', fsStrikeOut}}) {
    for (bool startStyled : {true, false}) {
      Start();
      TParagraph* p = Para();
      TTextItem* a = p->AddText(u"first ", FontOf("DejaVu Sans", 12, clBlack, clNone, startStyled ? c.style : 0));
      TTextItem* b = p->AddText(u"second", FontOf("DejaVu Sans", 12, clBlack, clNone, startStyled ? 0 : c.style));
      Finish();
      Select(a, 1, b, 4);
      Key(c.key, ssCtrl);
      for (TNode* n = p->FirstChild(); n; n = n->NextSibling()) {
        auto* r = NodeAs<TTextItem>(n);
        const bool expected = !startStyled;
        // Only the selected part changes: the character before the selection keeps its style.
        if (r->GetText() == u"f") {
          EXPECT_EQ((r->GetFont()->Style & c.style) != 0, startStyled);
          continue;
        }
        if (r->GetText() == u"nd") continue;
        EXPECT_EQ((r->GetFont()->Style & c.style) != 0, expected) << c.key << " run " << WideToUtf8(r->GetText());
      }
    }
  }
}

TEST_F(CommandFixture, StyleToggleWithoutRangeDoesNothing) {
  const AnsiString before = DumpTree(doc);
  Key('B', ssCtrl);
  Key('U', ssCtrl);
  EXPECT_EQ(DumpTree(doc), before);
}

TEST_F(CommandFixture, UnderlineCycles) {
  for (int expected : {1, 2, 3, 0}) {
    TTextItem* first = NodeAs<TTextItem>(doc.Child(0)->Child(0));
    TTextItem* last = NodeAs<TTextItem>(doc.Child(0)->LastChild());
    Select(first, 0, last, static_cast<int>(last->GetText().size()));
    Key('U', ssCtrl);
    TTextItem* r = NodeAs<TTextItem>(doc.Child(0)->Child(0));
    EXPECT_EQ(r->GetFont()->Underline, expected);
  }
}

TEST_F(CommandFixture, Alignment) {
  Key('R', ssCtrl);
  EXPECT_EQ(NodeAs<TParagraph>(doc.Child(0))->Alignment, paRight);
  Key('C', ssShift | ssCtrl);
  EXPECT_EQ(NodeAs<TParagraph>(doc.Child(0))->Alignment, paCenter);
  Key('L', ssCtrl);
  EXPECT_EQ(NodeAs<TParagraph>(doc.Child(0))->Alignment, paLeft);
}

TEST_F(CommandFixture, TypingAndDeleting) {
  Type("ab");
  EXPECT_EQ(Text(), u"Heabllo world\nSecond paragraph");
  Key(VK_BACK);
  EXPECT_EQ(Text(), u"Heallo world\nSecond paragraph");
  Key(VK_DELETE);
  EXPECT_EQ(Text(), u"Healo world\nSecond paragraph");
  // Typing over a selection replaces it.
  TTextItem* r = NodeAs<TTextItem>(doc.Child(0)->Child(0));
  Select(r, 0, r, 5);
  Type("Z");
  EXPECT_EQ(Text(), u"Z world\nSecond paragraph");
  EXPECT_FALSE(doc.Selection->HasRange());
  // Control characters insert nothing; a tab character runs the tab command once.
  Type("\x01\x1f\x7f");
  EXPECT_EQ(Text(), u"Z\x7f world\nSecond paragraph");
  Key(VK_BACK);
  Type("\t");
  EXPECT_EQ(Text(), u"Z\t world\nSecond paragraph");
  EXPECT_TRUE(Key(VK_TAB));
  EXPECT_EQ(Text(), u"Z\t\t world\nSecond paragraph");
  Key(VK_RETURN);
  EXPECT_EQ(Text(), u"Z\t\t\n world\nSecond paragraph");
  Key(VK_RETURN, ssShift);
  EXPECT_EQ(Text(), u"Z\t\t\n\n world\nSecond paragraph");
}

TEST_F(CommandFixture, CharactersBeyondTheBasicPlaneGoInWhole) {
  Type("\xC3\xA9");                    // é: one unit
  Type("\xF0\x9F\x98\x80");            // U+1F600: a surrogate pair
  Type("x\xF0\x9F\x8E\x89y");          // several characters in one commit
  EXPECT_EQ(Text(), u"He\u00E9\U0001F600x\U0001F389yllo world\nSecond paragraph");
  Key('Z', ssCtrl);
  EXPECT_EQ(Text(), u"Hello world\nSecond paragraph") << "typing is undone as one record";
  Key('Z', ssShift | ssCtrl);
  EXPECT_EQ(Text(), u"He\u00E9\U0001F600x\U0001F389yllo world\nSecond paragraph");
  // In view mode an emoji changes nothing either.
  doc.ReadOnly = true;
  Type("\xF0\x9F\x98\x80");
  EXPECT_EQ(Text(), u"He\u00E9\U0001F600x\U0001F389yllo world\nSecond paragraph");
}

TEST_F(CommandFixture, SelectAllCutPaste) {
  Key('A', ssCtrl);
  EXPECT_TRUE(doc.Selection->HasRange());
  Key('X', ssCtrl);
  EXPECT_EQ(Text(), u"");
  Key('V', ssCtrl);
  EXPECT_EQ(Text(), u"Hello world\nSecond paragraph");
  // Cut without a selection does nothing.
  const AnsiString before = DumpTree(doc);
  Key('X', ssCtrl);
  EXPECT_EQ(DumpTree(doc), before);
  Key('A', ssShift | ssCtrl);
  EXPECT_EQ(Text(), u"");
  EXPECT_EQ(doc.ChildCount(), 1);
  EXPECT_EQ(control->VertPosition(), 0);
}

// A page whose cells lack their row and closing tags copies and pastes whole.
TEST_F(CommandFixture, CopyAllOfAnImportedTableWithoutRowsPastes) {
  Start();
  THTMLStreamer(nullptr).ImportPage("<p>before<table><td>a<td>b</table><p>after", doc, doc.GetPageFormat());
  doc.Normalize();
  Finish();
  TNode* first = doc.FirstChild();
  while (first->HasChildNodes()) first = first->FirstChild();
  Caret(first, 0);
  const std::u16string text = Text();
  Key('A', ssCtrl);
  Key('C', ssCtrl);
  EXPECT_NO_THROW(doc.PasteFromClipboard());
  EXPECT_EQ(Text(), text);
  EXPECT_EQ(NodeAs<TTable>(doc.Child(1))->Child(0)->ChildCount(), 2);
}

TEST_F(CommandFixture, TypingRepaintsTheParagraphBand) {
  host.PaintAll();
  Type("a");  // the first character after a height change repaints everything
  EXPECT_TRUE(host.PendingAll);
  EXPECT_TRUE(host.InvalidRects.empty());
  EXPECT_EQ(control->DirtyRect, TRect{});
  host.Update();
  host.ResetCounts();
  Type("b");
  // The paragraph's lines across the whole view: a line may be drawn past the text area.
  TRect bounds;
  NodeAs<TParagraph>(doc.Child(0))->GetBounds(bounds);
  const TRect band{0, bounds.Top - 1 - control->VertPosition(), host.Width, bounds.Bottom - control->VertPosition()};
  ASSERT_EQ(host.InvalidRects.size(), 1u);
  EXPECT_EQ(host.InvalidRects[0], band);
  EXPECT_FALSE(host.PendingAll);
  EXPECT_EQ(control->DirtyRect, band);
  host.Update();
  ASSERT_EQ(host.PaintClips.size(), 1u);
  EXPECT_EQ(host.PaintClips[0], band);
  EXPECT_EQ(control->DirtyRect, TRect{}) << "consumed by the paint";
  // Scrolled sideways before the key, which leaves the view where it is: the band, where
  // the view shows it.
  host.SetClientSize(300, 300);
  control->UpdateScrollBars();
  control->SetHorzPosition(40);
  ASSERT_EQ(control->HorzPosition(), 40);
  host.Update();
  host.ResetCounts();
  Type("c");
  NodeAs<TParagraph>(doc.Child(0))->GetBounds(bounds);
  ASSERT_EQ(host.InvalidRects.size(), 1u);
  EXPECT_EQ(host.InvalidRects[0],
            (TRect{0, bounds.Top - 1 - control->VertPosition(), 300, bounds.Bottom - control->VertPosition()}));
  EXPECT_FALSE(host.PendingAll);
  host.Update();
  // A key that scrolls the view sideways: everything.
  control->SetHorzPosition(400);
  host.Update();
  host.ResetCounts();
  Type("d");
  EXPECT_NE(control->HorzPosition(), 400);
  EXPECT_TRUE(host.InvalidRects.empty());
  EXPECT_TRUE(host.PendingAll);
}

// A key in a long paragraph repaints the lines it changed, not the whole paragraph, and the
// view then shows what a whole repaint shows: letters inside a word, a blank that lets a
// word go back a line, letters that push words on to the next lines.
TEST_F(CommandFixture, TypingInALongParagraphRepaintsTheLinesItChanged) {
  Start();
  WideString words;
  for (int i = 0; i < 300; ++i) words += (i % 7 == 3 ? u"longerword " : u"word ");
  TTextItem* text = Para()->AddText(words);
  Para()->AddText(u"after");
  Finish();
  const auto picture = [&] {
    cairo_surface_flush(host.Surface);
    const unsigned char* data = cairo_image_surface_get_data(host.Surface);
    return std::vector<unsigned char>(data, data + cairo_image_surface_get_stride(host.Surface) * host.Height);
  };
  const int lineHeight = text->Wrap.GetLineHeight(0);
  ASSERT_GT(text->Wrap.GetLineCount(), 10);
  Caret(text, text->Wrap.Wraps[4].EndPos + 2);
  host.PaintAll();
  Type("x");  // after the first key the paragraph's height is known to stay
  host.Update();
  for (const char* typed : {"y", " ", "z", "zzzzzzzzzzzz", " "}) {
    SCOPED_TRACE(typed);
    host.ResetCounts();
    for (const char* c = typed; *c; ++c) Type(std::string(1, *c));
    ASSERT_FALSE(host.PendingAll);
    ASSERT_FALSE(host.InvalidRects.empty());
    int tallest = 0;
    for (const TRect& r : host.InvalidRects) tallest = std::max(tallest, r.Height());
    if (std::string(typed) == "y") {
      EXPECT_LE(tallest, lineHeight + 1) << "one line";
    }
    host.Update();
    const std::vector<unsigned char> shown = picture();
    host.PaintAll();
    EXPECT_TRUE(shown == picture()) << "the view differs from a whole repaint";
  }
}

// Web layout with a word wider than the window: the page is widened to it and can be
// scrolled sideways. Typing repaints a band as in page layout, unless the key changes the
// page width or scrolls the view.
TEST_F(CommandFixture, TypingInWebLayoutRepaintsTheBand) {
  Start();
  TSheetInfo& sheet = *doc.SheetInfo;
  sheet.WebLayout = 1;
  sheet.LeftMargin = sheet.RightMargin = sheet.TopMargin = sheet.BottomMargin = 10;
  sheet.SetZoom(1.0);
  TTextItem* wide = Para()->AddText(WideString(130, u'w'));
  TTextItem* words = Para()->AddText(
      u"Words that wrap at the width of the widened page, so that the lines run on past the right edge of the "
      u"window and the caret can be taken there for typing on and on and on.");
  Finish();
  control->Resize();
  ASSERT_GT(sheet.PageWidth, host.Width) << "the page was not widened";
  const auto keys = [&](TTextItem* Run, int Offset, const char* Typed) {
    Caret(Run, Offset);
    host.Update();
    Type(Typed);  // primes the band
    host.Update();
    int whole = 0;
    for (int i = 0; i < 8; ++i) {
      host.ResetCounts();
      Type(i % 4 == 3 ? " " : Typed);
      whole += host.PendingAll;
      host.Update();
    }
    return whole;
  };
  // At the start of a line, within the small margin of web layout.
  EXPECT_EQ(keys(words, 0, "a"), 0);
  // Near the right edge of the window: the view moves on by a good step, not at every key.
  words->CurrentLine = 0;
  int at = 0;
  while (at < static_cast<int>(words->GetText().size()) &&
         words->GetRect().Left + doc.SheetInfo->ScaledLeftMargin + 8 * at < host.Width - 30)
    ++at;
  EXPECT_LE(keys(words, at, "b"), 1);
  EXPECT_EQ(control->HorzPosition() > 0, true);
  // Into the word that set the page width: each key widens the page, and everything moves.
  control->SetHorzPosition(0);
  host.ResetCounts();
  const int32_t width = sheet.PageWidth;
  Caret(wide, 3);
  host.Update();
  Type("w");
  host.Update();
  host.ResetCounts();
  Type("w");
  EXPECT_GT(sheet.PageWidth, width);
  EXPECT_TRUE(host.PendingAll) << "the page widened, but only a band was repainted";
}

TEST_F(CommandFixture, TypingInATableRepaintsEverything) {
  Start();
  auto* table = doc.AppendChild(std::make_unique<TTable>());
  table->AddColumn(100, vkPixels);
  auto* row = table->AppendChild(std::make_unique<TTableRow>());
  auto* cell = row->AppendChild(std::make_unique<TTableCell>());
  TTextItem* r = cell->AddParagraph()->AddText(u"cell");
  Finish();
  Caret(r, 2);
  Type("a");
  host.Update();
  host.ResetCounts();
  Type("b");
  EXPECT_EQ(Text(), u"ceabll");
  EXPECT_TRUE(host.InvalidRects.empty());
  EXPECT_TRUE(host.PendingAll);
}

TEST_F(CommandFixture, UndoRedoRestoreCaretAndRepaint) {
  Type("xyz");
  host.ResetCounts();
  Key('Z', ssCtrl);
  EXPECT_EQ(Text(), u"Hello world\nSecond paragraph");
  EXPECT_GE(host.Paints, 1);
  Key('Z', ssShift | ssCtrl);
  EXPECT_EQ(Text(), u"Hexyzllo world\nSecond paragraph");
}

// Every undo and redo changes the document: after a save, each of them brings the save
// question back.
TEST_F(CommandFixture, UndoAndRedoLeaveTheDocumentChanged) {
  Type("hello world");
  const struct {
    const char* Name;
    uint16_t Code;
    TShiftState Shift;
  } keys[] = {{"undo", 'Z', ssCtrl}, {"redo", 'Z', ssShift | ssCtrl}, {"undo again", 'Z', ssCtrl},
              {"redo again", 'Z', ssShift | ssCtrl}};
  for (const auto& k : keys) {
    SCOPED_TRACE(k.Name);
    doc.Modified = false;  // as a save leaves it
    Key(k.Code, k.Shift);
    EXPECT_TRUE(doc.Modified);
  }
  EXPECT_EQ(Text(), u"Hehello worldllo world\nSecond paragraph");
}

TEST_F(CommandFixture, PasteOfNothingTheDocumentTakesLeavesItUnchanged) {
  // Only formats the document cannot take, or an empty text: nothing is pasted, and the
  // document does not count as changed (no save question for it).
  struct TCase {
    const char* Mime;
    const char* Data;
  };
  const TCase cases[] = {{"text/html", "<b>bold</b>"}, {"text/plain", ""}};
  TClipboard* before = SetClipboard(nullptr);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Mime);
    Clipboard().SetFormats({{RegisterClipboardFormat(c.Mime), c.Data}});
    doc.Modified = false;
    const AnsiString tree = DumpTree(doc);
    Key('V', ssCtrl);
    EXPECT_EQ(DumpTree(doc), tree);
    EXPECT_FALSE(doc.Modified);
  }
  // A paste that takes something still changes the document.
  Clipboard().SetFormats({{RegisterClipboardFormat("text/plain"), "x"}});
  Key('V', ssCtrl);
  EXPECT_EQ(Text(), u"Hexllo world\nSecond paragraph");
  EXPECT_TRUE(doc.Modified);
  SetClipboard(before);
}

// The editing control in a real window: keys typed by xdotool through the X server and the
// GTK main loop must leave the document exactly as the same keys handed straight to a
// control on a fake host of the same size, and the window shows a multi-page document.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtk/gtk.h>

#include "control/zirkcontrol.h"
#include "fakes/zirkfakehost.h"
#include "formats/html/zirkstreamerhtml.h"
#include "formats/text/zirkstreamertxt.h"
#include "formats/zirkstreamers.h"
#include "guitest.h"
#include "model/editingtest.h"
#include "model/base/zirkdiag.h"
#include "model/base/zirkutf.h"
#include "model/tree/zirkdump.h"
#include "platform/text/zirkbitmap.h"

using namespace zirk;
using namespace zirk::gui;

namespace {

// One key press as xdotool names it and as the control receives it, or typed text.
struct TStep {
  std::string XKey;
  uint16_t Key = 0;
  TShiftState Shift = 0;
  std::string Text;
};

TStep K(std::string XKey, uint16_t Key, TShiftState Shift = 0) { return {std::move(XKey), Key, Shift, {}}; }
TStep T(std::string Text) { return {{}, 0, 0, std::move(Text)}; }

class EditingTest : public TGuiTest {
 protected:
  std::unique_ptr<TZirkControl> Control;
  TDiagCapture Diag;  // the HTML reader's notes stay out of the test output

  void SetUp() override {
    TGuiTest::SetUp();
    if (IsSkipped()) return;
    Control = std::make_unique<TZirkControl>(Host());
    // Shown at its final size: resizing a window later, with no window manager, can leave
    // GTK's own widgets (the scroll bars) unallocated.
    ShowWith(Control.get(), 1000, 700);
  }
  void TearDown() override {
    Control.reset();
    TGuiTest::TearDown();
  }

  // Sends the steps through the X server, in order.
  void Send(const std::vector<TStep>& Steps) {
    for (const TStep& S : Steps) {
      if (S.Text.empty()) ASSERT_TRUE(Keys({S.XKey})) << S.XKey;
      else ASSERT_TRUE(TypeText(S.Text)) << S.Text;
    }
  }

  // Pixels of the window as it stands that a forced full repaint changes; the caret, which
  // may be in either half of its blink, left aside.
  int PixelsOffAFullRepaint(const std::string& Name) {
    Pump(700);
    TBitmap Shown, Full;
    const std::string ShownPath = Screenshot(Name);
    Control->Invalidate();
    Pump(300);
    const std::string FullPath = Screenshot(Name + "-full");
    if (ShownPath.empty() || FullPath.empty()) return -1;
    Shown.LoadFromFile(ShownPath);
    Full.LoadFromFile(FullPath);
    const TPoint Origin = Host().OriginInWindow();
    const TRect Caret = Host().CaretRect();
    int Off = 0;
    for (int Y = 0; Y < std::min(Shown.Height(), Full.Height()); ++Y)
      for (int X = 0; X < std::min(Shown.Width(), Full.Width()); ++X) {
        const bool InCaret = X - Origin.X >= Caret.Left && X - Origin.X < Caret.Right && Y - Origin.Y >= Caret.Top &&
                             Y - Origin.Y < Caret.Bottom;
        if (!InCaret && Shown.Pixel(X, Y) != Full.Pixel(X, Y)) ++Off;
      }
    return Off;
  }

  // Waits until the window's document dumps as Expected (polled a few times a second).
  void ExpectDocument(const AnsiString& Expected) {
    auto Next = std::chrono::steady_clock::now();
    const bool Same = WaitFor([&] {
      if (std::chrono::steady_clock::now() < Next) return false;
      Next = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
      return DumpTree(*Control->Document) == Expected;
    });
    if (!Same) {
      EXPECT_EQ(DumpTree(*Control->Document), Expected);
    }
  }
};

// The same steps straight into a control on a fake host, with an in-memory clipboard.
struct TReference {
  fakes::TFakeHost FakeHost;
  TZirkControl Control;
  TMemoryClipboard Board;
  TReference(int W, int H) : FakeHost(W, H), Control(FakeHost) {}
  AnsiString Run(const std::vector<TStep>& Steps) {
    TClipboard* Before = SetClipboard(&Board);
    for (const TStep& S : Steps) {
      if (S.Text.empty()) FakeHost.Events->HostKeyDown(S.Key, S.Shift);
      else FakeHost.Events->HostTextInput(S.Text);
    }
    SetClipboard(Before);
    return DumpTree(*Control.Document);
  }
};

// A document of several pages: headings, formatted paragraphs, a list and a table.
std::string MultiPageHtml() {
  std::string Html = "<html><head><title>Report</title></head><body>\n<h1>Quarterly report</h1>\n";
  for (int Section = 1; Section <= 6; ++Section) {
    Html += "<h2>Section " + std::to_string(Section) + "</h2>\n";
    for (int P = 0; P < 5; ++P)
      Html += "<p>This paragraph of section " + std::to_string(Section) +
              " has <b>bold words</b>, <i>italic words</i>, <u>underlined words</u> and plain text that runs on "
              "long enough to wrap over several lines of the page, so that the layout has real work to do "
              "with its line breaks.</p>\n";
    Html += "<ul><li>First point</li><li>Second point</li><li>Third point</li></ul>\n";
    Html += "<table border=\"1\"><tr><th>Item</th><th>Count</th></tr><tr><td>Apples</td><td>" +
            std::to_string(Section * 3) + "</td></tr><tr><td>Pears</td><td>" + std::to_string(Section * 5) +
            "</td></tr></table>\n";
  }
  return Html + "</body></html>\n";
}

}  // namespace

TEST_F(EditingTest, RealKeysEditTheDocumentAsTheyAsk) {
  const std::string First = "Hello w\u00f6rld \u00e9\U0001F600";
  // Typing with an accented letter and an emoji, a new paragraph, moving and selecting by
  // keys, replacing the selection, undo and redo; Ctrl+Y is bound (and does nothing here),
  // so it never types a "y".
  const std::vector<TStep> Typing = {
      T(First),
      K("Return", VK_RETURN),
      T("Second line here"),
      K("Left", VK_LEFT),
      K("Left", VK_LEFT),
      K("shift+Left", VK_LEFT, ssShift),
      K("shift+Left", VK_LEFT, ssShift),
      T("X"),
      K("Return", VK_RETURN),
      T("Third"),
      K("ctrl+z", 'Z', ssCtrl),
      K("ctrl+z", 'Z', ssCtrl),
      K("ctrl+shift+z", 'Z', ssShift | ssCtrl),
      K("ctrl+y", 'Y', ssCtrl),
      K("Up", VK_UP),
      K("Up", VK_UP),
      K("Home", VK_HOME),
      T("!"),
  };
  // Copy the first line through the desktop clipboard and paste it at the end.
  const std::vector<TStep> Copying = {
      K("Home", VK_HOME), K("shift+End", VK_END, ssShift), K("ctrl+c", 'C', ssCtrl), K("Down", VK_DOWN),
      K("Down", VK_DOWN), K("Down", VK_DOWN),             K("End", VK_END),          K("Return", VK_RETURN),
      K("ctrl+v", 'V', ssCtrl),
  };
  const std::vector<TStep> PastingOther = {K("End", VK_END), K("Return", VK_RETURN), K("ctrl+v", 'V', ssCtrl)};
  const std::string OtherText = "from another program \u00fc";
  const std::string Copied = "!" + First;

  TReference Ref(Host().ClientWidth(), Host().ClientHeight());
  const AnsiString AfterTyping = Ref.Run(Typing);
  const AnsiString AfterCopying = Ref.Run(Copying);
  Ref.Board.SetFormats({{RegisterClipboardFormat("text/plain"), OtherText}});
  const AnsiString AfterPasting = Ref.Run(PastingOther);
  // The reference itself holds what the keys asked for.
  const WideString Text = GetPlainText(*Ref.Control.Document);
  const WideString Line = Utf8ToWide(Copied);
  EXPECT_EQ(Text.substr(0, Line.size() + 1), Line + u"\n") << WideToUtf8(Text);
  const WideString End = u"\n" + Line + u"\n" + Utf8ToWide(OtherText);
  ASSERT_GE(Text.size(), End.size());
  EXPECT_EQ(Text.substr(Text.size() - End.size()), End) << WideToUtf8(Text);
  EXPECT_EQ(Text.find(u"y"), WideString::npos);

  Send(Typing);
  ExpectDocument(AfterTyping);
  // The emoji went in whole, as its two UTF-16 units.
  EXPECT_NE(GetPlainText(*Control->Document).find(u"w\u00f6rld \u00e9\xD83D\xDE00"), WideString::npos);

  Send(Copying);
  ExpectDocument(AfterCopying);
  // The copy is on the desktop clipboard, where other programs read it.
  EXPECT_EQ(RunTool({"xclip", "-o", "-selection", "clipboard", "-t", "text/plain"}).Output, Copied);
  EXPECT_EQ(RunTool({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}).Output, Copied);

  // Another program takes the clipboard with plain text; Ctrl+V pastes it.
  StartTool({"xclip", "-quiet", "-i", "-selection", "clipboard"}, OtherText);
  ASSERT_TRUE(WaitFor([&] {
    return !Clipboard().HasFormat(RegisterClipboardFormat("application/zirktext")) &&
           Clipboard().GetFormat(RegisterClipboardFormat("text/plain")) == OtherText;
  }));
  Send(PastingOther);
  ExpectDocument(AfterPasting);
}

TEST_F(EditingTest, MultiPageHtmlOnScreenAndPageDown) {
  RegisterHtmlStreamer();
  const std::filesystem::path Dir = std::filesystem::path(ScreenshotDir()) / "doc";
  std::filesystem::create_directories(Dir);
  const std::filesystem::path File = Dir / "report.html";
  std::ofstream(File) << MultiPageHtml();
  Control->LoadFromFile(Utf8ToWide(File.string()), true);
  ASSERT_GT(Control->VertScrollInfo.Max, 3 * Control->ClientHeight()) << "not several pages";
  std::string Shot = Screenshot("multipage-html");
  ASSERT_FALSE(Shot.empty());

  // The window shows the page: white paper with dark text on it, grey around it.
  TBitmap Top;
  Top.LoadFromFile(Shot);
  int Dark = 0;
  for (int Y = 0; Y < Top.Height(); Y += 2)
    for (int X = 0; X < Top.Width(); X += 2)
      if ((Top.Pixel(X, Y) & 0xFF) < 0x60) ++Dark;
  EXPECT_GT(Dark, 200);

  // Page Down scrolls the view as the same key on a fake host of the same size does.
  TReference Ref(Host().ClientWidth(), Host().ClientHeight());
  Ref.Control.LoadFromFile(Utf8ToWide(File.string()), true);
  const std::vector<TStep> Paging = {K("Next", VK_NEXT), K("Next", VK_NEXT)};
  Ref.Run(Paging);
  ASSERT_GT(Ref.Control.VertPosition(), 0);
  Send(Paging);
  ASSERT_TRUE(WaitFor([&] { return Control->VertPosition() == Ref.Control.VertPosition(); }))
      << Control->VertPosition() << " " << Ref.Control.VertPosition();
  Shot = Screenshot("multipage-html-pagedown");
  ASSERT_FALSE(Shot.empty());
  TBitmap Down;
  Down.LoadFromFile(Shot);
  EXPECT_NE(Down.SaveToPNG(), Top.SaveToPNG());

  // The same document laid out on pages with their margins: paper on the grey desk, page
  // outlines and breaks and the formatting marks shown.
  TSheetInfo& Sheet = *Control->Document->SheetInfo;
  Sheet.WebLayout = 0;
  Sheet.LeftMargin = Sheet.TopMargin = Sheet.RightMargin = Sheet.BottomMargin = 60;
  Sheet.SetZoom(1.0);
  Control->SetShowGlyphs(true);
  Control->ResetView();
  ASSERT_GT(Control->VertScrollInfo.Max, 3 * Control->ClientHeight()) << "not several pages";
  Shot = Screenshot("multipage-html-pages");
  ASSERT_FALSE(Shot.empty());
  Send({K("Next", VK_NEXT), K("Next", VK_NEXT)});
  ASSERT_TRUE(WaitFor([&] { return Control->VertPosition() >= 2 * Control->ClientHeight() - 10; }));
  Shot = Screenshot("multipage-html-pages-pagedown");
  ASSERT_FALSE(Shot.empty());
}

TEST_F(EditingTest, TypingPastTheRightEdgeIsPainted) {
  // A line runs past the page's text area in a paragraph that does not wrap; an unbroken word
  // in one that wraps is broken at the line's end instead. The last letters are typed with
  // real keys while the caret is still in view.
  struct TCase {
    const char* Name;
    bool Wrap;
  };
  for (const TCase& C : {TCase{"word", true}, TCase{"nowrap", false}}) {
    SCOPED_TRACE(C.Name);
    TZirkDocument& Doc = *Control->Document;
    Control->ExecuteCommand(ecClearAll, 0, nullptr);
    TParagraph* Para = Doc.Caret->GetParagraph();
    ASSERT_NE(Para, nullptr);
    Para->WordWrap = C.Wrap;
    TRect Text;
    Para->GetBounds(Text);
    TRect Caret;
    for (int I = 0; I < 400 && (Doc.Caret->GetCaretRect(Caret), Caret.Left) < Text.Right + 10; ++I)
      Control->ExecuteCommand(ecChar, u'x', nullptr);
    if (C.Wrap)
      ASSERT_GT(Doc.Caret->GetLine(), 0) << "the word was not broken at the line's end";
    else
      ASSERT_EQ(Doc.Caret->GetLine(), 0) << "the line wrapped";
    Control->Invalidate();
    Pump(200);
    const size_t Before = GetPlainText(Doc).size();
    ASSERT_TRUE(TypeText("abcde"));
    ASSERT_TRUE(WaitFor([&] { return GetPlainText(Doc).size() == Before + 5; }));
    Doc.Caret->GetCaretRect(Caret);
    ASSERT_LT(Caret.Left - Control->HorzPosition() + 20, Control->ClientWidth()) << "the view scrolled";
    EXPECT_EQ(PixelsOffAFullRepaint(std::string("past-the-edge-") + C.Name), 0);
  }
}

TEST_F(EditingTest, WebLayoutStaysWithinThePageSideways) {
  // The demonstration's sample page in web layout: cleared, typed into, aligned right and
  // back to the left. The page fits the window, so the view never moves sideways, and what
  // shows is what a full repaint paints.
  RegisterHtmlStreamer();
  const char* Source = std::getenv("ZIRK_SOURCE_DIR");
  ASSERT_NE(Source, nullptr);
  Control->LoadFromFile(Utf8ToWide(std::string(Source) + "/docs/sample.html"), true);
  ASSERT_EQ(Control->Document->SheetInfo->WebLayout, 1);
  Send({K("shift+ctrl+a", 'A', ssShift | ssCtrl), T("abc")});
  ASSERT_TRUE(WaitFor([&] { return GetPlainText(*Control->Document) == u"abc"; }));
  ASSERT_LE(Control->Document->SheetInfo->PageWidth, Control->ClientWidth()) << "the page does not fit";
  Send({K("ctrl+r", 'R', ssCtrl)});
  ASSERT_TRUE(WaitFor([&] { return Control->Document->Caret->GetParagraph()->Alignment == paRight; }));
  EXPECT_EQ(Control->HorzPosition(), 0);
  EXPECT_EQ(PixelsOffAFullRepaint("web-right"), 0);
  Send({K("ctrl+l", 'L', ssCtrl)});
  ASSERT_TRUE(WaitFor([&] { return Control->Document->Caret->GetParagraph()->Alignment == paLeft; }));
  EXPECT_EQ(Control->HorzPosition(), 0);
  EXPECT_EQ(PixelsOffAFullRepaint("web-left"), 0);
}

// Flags typed through the X server are one character each to the arrow keys.
TEST_F(EditingTest, ArrowKeysStepOverWholeFlags) {
  Send({T("ab \U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA cd"), K("Home", VK_HOME), K("Right", VK_RIGHT),
        K("Right", VK_RIGHT), K("Right", VK_RIGHT), K("Right", VK_RIGHT), T("|")});
  const WideString Expected = Utf8ToWide("ab \U0001F1EB\U0001F1F7|\U0001F1E9\U0001F1EA cd");
  EXPECT_TRUE(WaitFor([&] { return GetPlainText(*Control->Document) == Expected; }))
      << WideToUtf8(GetPlainText(*Control->Document));
}

// An empty file opened into the window takes the letters typed into it.
TEST_F(EditingTest, TypingIntoAnOpenedEmptyFile) {
  RegisterStreamers();
  const std::filesystem::path Folder = std::filesystem::temp_directory_path() / "zirk-gui-empty";
  std::filesystem::create_directories(Folder);
  for (const char* Name : {"empty.txt", "empty.html"}) {
    SCOPED_TRACE(Name);
    const std::string Path = (Folder / Name).string();
    std::ofstream(Path, std::ios::binary | std::ios::trunc).flush();
    Control->Document->Modified = true;
    Control->LoadFromFile(Utf8ToWide(Path), true);
    ASSERT_FALSE(Control->Document->Modified) << "the file was read";
    Send({T("abc")});
    EXPECT_TRUE(WaitFor([&] { return GetPlainText(*Control->Document) == u"abc"; }))
        << WideToUtf8(GetPlainText(*Control->Document));
  }
  std::filesystem::remove_all(Folder);
}

namespace {

class FirstFrameTest : public TGuiTest {};

}  // namespace

// From a load to the window's first frame the document is laid out once: a text file loaded
// before the window is shown, and an HTML page opened in the shown window.
TEST_F(FirstFrameTest, OneLayoutFromLoadToTheFirstFrame) {
  RegisterTextStreamer();
  RegisterHtmlStreamer();
  TDiagCapture Diag;
  const std::filesystem::path Dir = std::filesystem::path(ScreenshotDir()) / "firstframe";
  std::filesystem::create_directories(Dir);
  std::string Text, Html = "<html><body>";
  for (int I = 0; I < 300; ++I) {
    const std::string Line = "Line " + std::to_string(I) + " of words that fill a few pages of text";
    Text += Line + "\n";
    Html += "<p>" + Line + "</p>";
  }
  std::ofstream(Dir / "page.txt") << Text;
  std::ofstream(Dir / "page.html") << Html << "</body></html>";

  TZirkControl Control(Host());
  TCustomRenderer& Renderer = *Control.Document->Renderer;
  int64_t Before = Renderer.Layouts;
  Control.LoadFromFile(Utf8ToWide((Dir / "page.txt").string()), true);
  ShowWith(&Control, 1000, 700);
  EXPECT_EQ(Renderer.Layouts - Before, 1) << "a text file loaded before the window showed";

  Before = Renderer.Layouts;
  Control.LoadFromFile(Utf8ToWide((Dir / "page.html").string()), true);
  Pump(300);
  EXPECT_EQ(Renderer.Layouts - Before, 1) << "an HTML page opened in the shown window";
  EXPECT_GT(Control.VertScrollInfo.Max, 3 * Control.ClientHeight());
  EXPECT_TRUE(Errors.empty());
}

// The view is painted in memory the display shares with the program, so copying it to the
// window uploads nothing: a full repaint after a key costs no fresh transfer buffer.
TEST_F(FirstFrameTest, TheViewIsPaintedWhereTheDisplayReadsIt) {
  TZirkControl Control(Host());
  ShowWith(&Control, 1000, 700);
  cairo_surface_t* View = Control.OffscreenBitmap->Surface();
  ASSERT_EQ(Control.OffscreenBitmap->Width(), Control.ClientWidth());
  ASSERT_EQ(cairo_surface_get_type(View), CAIRO_SURFACE_TYPE_IMAGE);
  EXPECT_NE(cairo_surface_get_device(View), nullptr) << "a picture of the program's own memory";
  EXPECT_TRUE(Errors.empty());
}

// A long text opened in the shown window: the first frame shows the first page as the
// document laid out whole shows it, the rest is placed right after, and then lies where a
// full layout puts it. A letter and a new line typed before the rest is placed act as on a
// document laid out whole, and the rest is still placed after them.
TEST_F(FirstFrameTest, TheFirstPageShowsBeforeTheRestIsPlaced) {
  RegisterTextStreamer();
  const std::filesystem::path Dir = std::filesystem::path(ScreenshotDir()) / "firstframe";
  std::filesystem::create_directories(Dir);
  std::string Text;
  for (int I = 0; I < 20000; ++I) {
    Text += "Line " + std::to_string(I) + " of words";
    if (I % 3 == 0) Text += " that run on long enough to wrap onto a second line of the page, or a third one";
    Text += "\n";
  }
  std::ofstream(Dir / "long.txt") << Text;
  TZirkControl Control(Host());
  ShowWith(&Control, 1000, 700);
  TCustomRenderer& Renderer = *Control.Document->Renderer;
  // The window sees each key before the control does.
  struct TWatch {
    TCustomRenderer* Renderer;
    int Keys = 0;
    int KeysBeforeTheRest = 0;
  } Watch{&Renderer};
  GtkWidget* Top = gtk_widget_get_toplevel(static_cast<GtkWidget*>(Host().Widget()));
  const gulong Handler = g_signal_connect(
      Top, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey*, TWatch* W) -> gboolean {
        ++W->Keys;
        W->KeysBeforeTheRest += W->Renderer->Unplaced() != nullptr;
        return FALSE;
      }),
      &Watch);
  // The keys go through the X server now, without the main loop running: they wait in the
  // window's queue until the load is done, and come before anything else.
  ASSERT_EQ(std::system("xdotool key x Return"), 0);
  Control.LoadFromFile(Utf8ToWide((Dir / "long.txt").string()), true);
  ASSERT_NE(Renderer.Unplaced(), nullptr) << "everything was laid out before the first frame";
  ASSERT_TRUE(WaitFor([&] { return Watch.Keys == 2; }));
  EXPECT_EQ(Watch.KeysBeforeTheRest, 2) << "the rest was placed before the keys arrived";
  const std::string FirstPath = Screenshot("long-first-page");
  ASSERT_TRUE(WaitFor([&] { return !Renderer.LeftForLater(); })) << "the rest was never placed";
  g_signal_handler_disconnect(Top, Handler);
  EXPECT_EQ(WideToUtf8(GetPlainText(*Control.Document->Child(0))), "x");
  EXPECT_EQ(WideToUtf8(GetPlainText(*Control.Document->Child(1))).substr(0, 15), "Line 0 of words");
  EXPECT_EQ(Control.VertScrollInfo.Max, Control.Document->SheetInfo->ContentHeight + 20);
  test::ExpectFullLayoutSame(*Control.Document);

  // What the first frames showed is what a full paint of the whole layout shows.
  Control.Invalidate();
  Pump(300);
  const std::string FullPath = Screenshot("long-first-page-full");
  ASSERT_FALSE(FirstPath.empty() || FullPath.empty());
  TBitmap First, Full;
  First.LoadFromFile(FirstPath);
  Full.LoadFromFile(FullPath);
  const TPoint Origin = Host().OriginInWindow();
  const TRect Caret = Host().CaretRect();
  int Off = 0, Dark = 0;
  for (int Y = Origin.Y; Y < Origin.Y + Control.ClientHeight(); ++Y)
    for (int X = Origin.X; X < Origin.X + Control.ClientWidth(); ++X) {
      const int CX = X - Origin.X, CY = Y - Origin.Y;
      if (CX >= Caret.Left - 1 && CX <= Caret.Right && CY >= Caret.Top && CY < Caret.Bottom) continue;
      Off += First.Pixel(X, Y) != Full.Pixel(X, Y);
      Dark += (Full.Pixel(X, Y) & 0xFF) < 0x60;
    }
  EXPECT_EQ(Off, 0);
  EXPECT_GT(Dark, 2000) << "no text on the page";
  EXPECT_TRUE(Errors.empty());
}

// The main window's handlers against a fake window, fake dialogs and fake tools.
#include <gtest/gtest.h>

#include <functional>

#include "demo/unit1.h"
#include "errorof.h"
#include "fakes/fakeform.h"
#include "fakes/zirkfakehost.h"
#include "fakes/zirkfaketoolwidgets.h"
#include "formats/html/zirkstreamerhtml.h"
#include "formats/zirkstreamers.h"
#include "model/base/zirkutf.h"
#include "model/docfixture.h"

namespace zirk {
namespace {

// Each test gets a fresh temp directory and a TForm1 wired to fakes. The window records menus, the
// status line and dialog questions, and the host holds the timers and the focus flag. Streamers
// are registered before the form is built, so its Open filter can list them.
class Form1Test : public test::TTempDir {
 protected:
  void SetUp() override {
    TTempDir::SetUp();
    RegisterStreamers();
    Form = std::make_unique<TForm1>(TForm1::TParts{Window, Host, Strip, ToolDialogs, Panel});
  }
  void TearDown() override {
    // The form is reset before the directory teardown, in the reverse of SetUp's order.
    Form.reset();
    TTempDir::TearDown();
  }

  std::string WriteFile(const std::string& Name, const std::string& Bytes) {
    const std::string path = File(Name);
    Write(path, Bytes);
    return path;
  }
  TZirkDocument& Doc() { return *Form->Editor->Document; }
  std::string Text() { return WideToUtf8(GetPlainText(Doc())); }
  void Tick() {
    // Timers are fired from a copy of Host.Timers, so a timer added or removed while firing does
    // not break the loop.
    for (fakes::TFakeTimer* t : std::vector<fakes::TFakeTimer*>(Host.Timers)) t->Fire();
  }
  std::vector<std::string>& Asked() { return Window.FakeDialogs.Asked; }

  test::TFakeForm Window;
  fakes::TFakeHost Host;
  test::TFakeStrip Strip;
  test::TFakeToolDialogs ToolDialogs;
  test::TFakePanel Panel;
  std::unique_ptr<TForm1> Form;
};

// The caption, bounds and menus come from the form's description. Status stays empty until a timer
// first fires.
TEST_F(Form1Test, WindowIsBuiltFromItsDescription) {
  EXPECT_EQ(Window.Caption, "Form1");
  EXPECT_EQ(Window.Bounds, (std::vector<int>{496, 123, 775, 779}));
  ASSERT_EQ(Window.Menus.size(), 2u);
  EXPECT_EQ(Window.Menus[0].Caption, "&File");
  ASSERT_EQ(Window.Menus[0].Items.size(), 2u);
  EXPECT_EQ(Window.Menus[0].Items[0].Caption, "Open");
  EXPECT_EQ(Window.Menus[0].Items[0].AccelKey, 'o');
  EXPECT_EQ(Window.Menus[0].Items[1].Caption, "Save as...");
  EXPECT_EQ(Window.Menus[1].Caption, "Edit");
  std::vector<std::string> edit;
  for (const auto& i : Window.Menus[1].Items) edit.push_back(i.Caption);
  EXPECT_EQ(edit, (std::vector<std::string>{"Insert Image...", "Selection as Hyperlink...",
                                            "Selection as Link Target..."}));
  EXPECT_TRUE(Form->Editor->ShowGlyphs());
  EXPECT_EQ(Form->Editor->Ruler, Form->Ruler.get());
  EXPECT_EQ(Form->Editor->Bar, Form->Bar.get());
  EXPECT_EQ(Window.Status, "");  // empty until the first tick
}

// Each tick rebuilds the status from the caret and the editor's HoverLink, so a change of hover
// shows on the next tick.
TEST_F(Form1Test, StatusLineFollowsTheTimer) {
  Tick();
  EXPECT_EQ(Window.Status, "Page: 1 of 1 / Line: 0");
  Form->Editor->HoverLink = u"#top";
  Tick();
  EXPECT_EQ(Window.Status, "Page: 1 of 1 / Line: 0 -> #top");
}

// From the first tick after a file is opened the status line shows that file's figures,
// also while the rest of a long page is still being placed: a web page is one page.
TEST_F(Form1Test, StatusLineShowsTheOpenedDocumentsPagesAtOnce) {
  std::string text, page = "<html><body>";
  for (int i = 0; i < 4000; ++i) {
    text += "line " + std::to_string(i) + " of a long text\n";
    page += "<p>paragraph " + std::to_string(i) + " of a long page</p>";
  }
  // Only timers whose interval is SyncInterval are fired; any other timer is left alone.
  const auto tickStatus = [this] {
    for (fakes::TFakeTimer* t : Host.Timers)
      if (t->Interval() == SyncInterval) t->Fire();
  };
  Window.FakeDialogs.FileAnswers = {WriteFile("long.txt", text)};
  Window.Choose("&File", "Open");
  // The text file is placed in full so its page count covers the whole text. 4000 lines must span
  // more than one page.
  Doc().Renderer->PlaceAll();
  tickStatus();
  EXPECT_NE(Window.Status.find("Page: 1 of "), std::string::npos);
  EXPECT_EQ(Window.Status.find("Page: 1 of 1 "), std::string::npos) << "the text takes several pages";

  Window.FakeDialogs.FileAnswers = {WriteFile("long.html", page + "</body></html>")};
  Window.Choose("&File", "Open");
  // Right after Open the HTML page still has unplaced content, yet the status must already read "1
  // of 1", and it must read the same after PlaceAll.
  ASSERT_NE(Doc().Renderer->Unplaced(), nullptr) << "the page is placed a piece at a time";
  tickStatus();
  EXPECT_EQ(Window.Status, "Page: 1 of 1 / Line: 0");
  Doc().Renderer->PlaceAll();
  tickStatus();
  EXPECT_EQ(Window.Status, "Page: 1 of 1 / Line: 0");
}

// "Notes.PAS" counts as Pascal once the extension is lowercased. The file goes through the Pascal
// route, so the document has no streamer afterwards. The open dialog still lists Documents first
// and PAS last.
TEST_F(Form1Test, OpenTakesThePascalRouteByLowerCaseExtension) {
  const std::string pas = WriteFile("Notes.PAS", "begin\n  x := 1;\nend.\n");
  Window.FakeDialogs.FileAnswers = {pas};
  Window.Choose("&File", "Open");
  EXPECT_EQ(Asked(), std::vector<std::string>{"open"});
  EXPECT_EQ(Window.FakeDialogs.LastFilters.back(), (TFileFilter{"PAS", {"*.pas"}}));
  EXPECT_EQ(Window.FakeDialogs.LastFilters.front().Name, "Documents");
  EXPECT_EQ(Text().substr(0, 20), "begin\n  x := 1;\nend.");
  EXPECT_TRUE(Host.HasFocus);
  EXPECT_EQ(Doc().Streamer, nullptr);
}

// With FileAnswers empty, the fake dialog returns nullopt, which the form treats as Cancel: the
// document stays as it was and only the focus returns to the editor.
TEST_F(Form1Test, OpenGoesThroughTheControlAndCancelOnlyFocuses) {
  const std::string page = WriteFile("page.html", "<html><body><p>Hello page</p></body></html>");
  Window.FakeDialogs.FileAnswers = {page};
  Window.Choose("&File", "Open");
  EXPECT_EQ(Text(), "Hello page");

  Host.HasFocus = false;
  Window.Choose("&File", "Open");  // no answer: cancelled
  EXPECT_EQ(Text(), "Hello page");
  EXPECT_TRUE(Host.HasFocus);
}

TEST_F(Form1Test, SaveAsWritesByExtensionAndRefusesAnUnknownOne) {
  Doc().InsertText(u"saved words");
  const std::string native = File("doc.zrk");
  const std::string unknown = File("doc.xyz");
  // Three scripted answers drive three runs of Save as...: a .zrk path that gets written, a .xyz
  // path that raises the quoted message and leaves no file, and nullopt, which does nothing.
  Window.FakeDialogs.FileAnswers = {native, unknown, std::nullopt};
  Window.Choose("&File", "Save as...");
  EXPECT_EQ(Window.FakeDialogs.LastFilters.front(), (TFileFilter{"ZRK", {"*.zrk"}}));
  EXPECT_FALSE(Read(native).empty());

  EXPECT_EQ(ErrorOf<Exception>([&] { Window.Choose("&File", "Save as..."); }),
            "Cannot save \"doc.xyz\": no format is known for the extension \".xyz\".");
  EXPECT_TRUE(Read(unknown).empty());
  Window.Choose("&File", "Save as...");  // cancelled: nothing

  // Reloading the written .zrk into a cleared document shows that the save round-trips the text.
  Doc().Clear(true, false);
  Form->Editor->LoadFromFile(Utf8ToWide(native), true);
  EXPECT_EQ(Text(), "saved words");
}

// The hyperlink command prompts only when there is a selection. With no range, Asked stays empty
// even though an answer is queued.
TEST_F(Form1Test, HyperlinkAsksOnlyWithASelectionAndLinksEveryRun) {
  Doc().InsertText(u"one two");
  Window.FakeDialogs.InputAnswers = {"http://x"};
  Window.Choose("Edit", "Selection as Hyperlink...");
  EXPECT_TRUE(Asked().empty());  // no selection: no prompt

  // Select everything: the run is split by nothing, so one run gets the link.
  Doc().Selection->FixedEnd->SetPosition(Doc().Caret->Item, 0, -1);
  Doc().Selection->MovingEnd->Assign(*Doc().Caret);
  // An empty answer is taken as no link, so the run keeps an empty target.
  Window.FakeDialogs.InputAnswers = {""};
  Window.Choose("Edit", "Selection as Hyperlink...");
  EXPECT_EQ(Asked(), std::vector<std::string>{"input Selection as HyperLink|HREF"});
  auto* run = NodeAs<TTextItem>(Doc().Caret->Item);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->GetExtension(ExtLinkTarget), u"");  // empty answer: nothing

  Window.FakeDialogs.InputAnswers = {"http://x"};
  Window.Choose("Edit", "Selection as Hyperlink...");
  run = NodeAs<TTextItem>(Doc().Caret->Item);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->GetExtension(ExtLinkTarget), u"http://x");
  EXPECT_EQ(run->GetFont()->Color, 0xFF0000);
  // Invalidations above zero show that the window is repainted after linking.
  EXPECT_GT(Window.Invalidations, 0);
}

TEST_F(Form1Test, LinkTargetNamesTheCaretItem) {
  Doc().InsertText(u"here");
  Window.FakeDialogs.InputAnswers = {"top"};
  Window.Choose("Edit", "Selection as Link Target...");
  // The anchor prompt reads "Insert Anchor|Anchor", and the answer becomes the anchor name of the
  // caret's item.
  EXPECT_EQ(Asked(), std::vector<std::string>{"input Insert Anchor|Anchor"});
  EXPECT_EQ(Doc().FindByExtension(ExtAnchorName, u"top"), Doc().Caret->Item);
}

TEST_F(Form1Test, DroppedFilesOpenTheFirstOnly) {
  const std::string first = WriteFile("first.html", "<p>First file</p>");
  const std::string second = WriteFile("second.html", "<p>Second file</p>");
  ASSERT_TRUE(Window.OnDropFiles);
  Host.HasFocus = false;
  // Only the first dropped path is opened, so the missing third file raises nothing. Focus returns
  // to the editor afterwards.
  Window.OnDropFiles({first, second, File("missing.html")});
  EXPECT_EQ(Text(), "First file");
  EXPECT_TRUE(Host.HasFocus);
}

TEST_F(Form1Test, InsertImagePutsThePictureAtTheCaret) {
  TBitmap picture;
  picture.SetSize(12, 7);
  const auto png = picture.SaveToPNG();
  const std::string name = WriteFile("pic.png", std::string(png.begin(), png.end()));
  // The first answer is a 12x7 bitmap saved as PNG, which is inserted once. The second answer, a
  // file that is no picture, is used by the next Choose.
  Window.FakeDialogs.FileAnswers = {name, WriteFile("bad.png", "not a picture")};
  Window.Choose("Edit", "Insert Image...");
  int images = 0;
  for (TNode* n = Doc().FirstChild(); n; n = n->NextNode())
    if (auto* image = NodeAs<TImageItem>(n)) {
      ++images;
      EXPECT_EQ(image->Bitmap->Width(), 12);
    }
  EXPECT_EQ(images, 1);
  // A file that is no picture raises for the error box, and the document keeps its image.
  EXPECT_ANY_THROW(Window.Choose("Edit", "Insert Image..."));
  images = 0;
  for (TNode* n = Doc().FirstChild(); n; n = n->NextNode()) images += NodeAs<TImageItem>(n) != nullptr;
  EXPECT_EQ(images, 1);
}

// A changed document is replaced (Open, a dropped file) or closed only after the question:
// Cancel keeps it, Discard goes on, Save goes through Save as... first. An unchanged one
// goes on without a question, and saving clears the change.
TEST_F(Form1Test, ChangedDocumentAsksBeforeItIsReplacedOrClosed) {
  const std::string page = WriteFile("page.html", "<p>Other page</p>");
  const std::string ask = "ask The document has changed. Save the changes?";
  ASSERT_TRUE(Window.OnCloseQuery);

  // Unchanged: no question.
  EXPECT_TRUE(Window.OnCloseQuery());
  Window.FakeDialogs.FileAnswers = {page};
  Window.Choose("&File", "Open");
  EXPECT_EQ(Asked(), std::vector<std::string>{"open"});
  EXPECT_EQ(Text(), "Other page");
  EXPECT_FALSE(Doc().Modified) << "a load is no change";

  struct TCase {
    const char* Name;
    std::function<void()> Act;
    TSaveChoice Answer;
    std::vector<std::string> Asked;
    std::string TextAfter;
  };
  const std::string saved = File("saved.zrk");
  // Each case starts from a modified document holding "typed" and scripts one answer to the save
  // question. Asked records the prompts in order, so "ask" must come before "save" and "open".
  const TCase cases[] = {
      {"Open, Cancel", [&] { Window.Choose("&File", "Open"); }, TSaveChoice::Cancel, {ask}, "typed"},
      {"Open, Discard", [&] { Window.Choose("&File", "Open"); }, TSaveChoice::Discard, {ask, "open"}, "Other page"},
      {"Open, Save", [&] { Window.Choose("&File", "Open"); }, TSaveChoice::Save, {ask, "save", "open"}, "Other page"},
      {"drop, Cancel", [&] { Window.OnDropFiles({page}); }, TSaveChoice::Cancel, {ask}, "typed"},
      {"drop, Discard", [&] { Window.OnDropFiles({page}); }, TSaveChoice::Discard, {ask}, "Other page"},
      {"close, Cancel", [&] { EXPECT_FALSE(Window.OnCloseQuery()); }, TSaveChoice::Cancel, {ask}, "typed"},
      {"close, Discard", [&] { EXPECT_TRUE(Window.OnCloseQuery()); }, TSaveChoice::Discard, {ask}, "typed"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clear followed by InsertText sets Modified. Asked is cleared so each case sees only its own
    // prompts.
    Doc().Clear(true, false);
    Doc().InsertText(u"typed");
    ASSERT_TRUE(Doc().Modified);
    Asked().clear();
    Window.FakeDialogs.SaveAnswers = {c.Answer};
    Window.FakeDialogs.FileAnswers = {page};
    // For Save, the first file answer feeds Save as... and the second feeds the Open that follows.
    // Drop and close never show the open dialog, so their lists hold only the question.
    if (c.Answer == TSaveChoice::Save) Window.FakeDialogs.FileAnswers = {saved, page};
    c.Act();
    EXPECT_EQ(Asked(), c.Asked);
    EXPECT_EQ(Text(), c.TextAfter);
  }
  Doc().Clear(true, false);
  // Reloading saved.zrk shows that the "Open, Save" case wrote the typed text before the document
  // was replaced.
  Form->Editor->LoadFromFile(Utf8ToWide(saved), true);
  EXPECT_EQ(Text(), "typed") << "Save wrote the document before it was replaced";

  // Saving clears the change; a cancelled Save as... keeps the document.
  Doc().InsertText(u"more ");
  Asked().clear();
  Window.FakeDialogs.SaveAnswers = {TSaveChoice::Save};
  // A nullopt answer cancels Save as..., so the close query returns false and the document is
  // kept.
  Window.FakeDialogs.FileAnswers = {std::nullopt};
  EXPECT_FALSE(Window.OnCloseQuery());
  EXPECT_EQ(Asked(), (std::vector<std::string>{ask, "save"}));
  Window.FakeDialogs.FileAnswers = {saved};
  // A completed Save as... clears Modified, after which closing asks nothing.
  Window.Choose("&File", "Save as...");
  EXPECT_FALSE(Doc().Modified);
  Asked().clear();
  EXPECT_TRUE(Window.OnCloseQuery());
  EXPECT_TRUE(Asked().empty());
}

// An edit undone and redone by the keys is still a change: Open, a dropped file and closing
// the window ask first.
TEST_F(Form1Test, AnEditUndoneAndRedoneStillAsksBeforeItIsReplaced) {
  const std::string page = WriteFile("page.html", "<p>Other page</p>");
  const std::string ask = "ask The document has changed. Save the changes?";
  struct TCase {
    const char* Name;
    std::function<void()> Act;
  };
  const TCase cases[] = {
      {"Open", [&] { Window.Choose("&File", "Open"); }},
      {"drop", [&] { Window.OnDropFiles({page}); }},
      {"close", [&] { EXPECT_FALSE(Window.OnCloseQuery()); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case reloads the page, selects all with Ctrl+A and types over it, then undoes with
    // Ctrl+Z and redoes with Ctrl+Shift+Z.
    Form->Editor->LoadFromFile(Utf8ToWide(page), true);
    ASSERT_FALSE(Doc().Modified);
    Host.Events->HostKeyDown('A', ssCtrl);
    Host.Events->HostTextInput("hello world");
    // Undo followed by redo brings the text back to "hello world", and the document must still
    // count as changed, so each action asks once.
    Host.Events->HostKeyDown('Z', ssCtrl);
    Host.Events->HostKeyDown('Z', ssShift | ssCtrl);
    ASSERT_EQ(Text(), "hello world");
    Asked().clear();
    Window.FakeDialogs.SaveAnswers = {TSaveChoice::Cancel};
    Window.FakeDialogs.FileAnswers = {page};
    c.Act();
    EXPECT_EQ(Asked(), std::vector<std::string>{ask});
    EXPECT_EQ(Text(), "hello world");
  }
}

}  // namespace
}  // namespace zirk

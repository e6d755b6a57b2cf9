#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "controltest.h"
#include "model/editingtest.h"
#include "formats/html/zirkstreamerhtml.h"
#include "formats/text/zirkstreamertxt.h"
#include "model/base/zirkdiag.h"
#include "model/store/zirkstreamerregistry.h"
#include "model/tree/zirkdump.h"

using namespace zirk;
using namespace zirk::test;

namespace {

// A streamer for ".tst" files that notes what it was given and can be told to fail.
struct TTestStreamer : TCustomStreamer {
  using TCustomStreamer::TCustomStreamer;
  static inline int Loads = 0, Saves = 0;
  static inline bool Fail = false, Loadable = true, Savable = true;
  static inline WideString LastBasePath;
  static bool CanHandle(const AnsiString& Name) { return HasFileExt(Name, {".tst"}); }
  static AnsiString GetFilter() { return "Test|*.tst"; }
  static bool CanLoad() { return Loadable; }
  static bool CanSave() { return Savable; }
  void LoadFromStream(TStream&) override {
    ++Loads;
    LastBasePath = BasePath;
    if (Fail) throw EStreamError("broken test file");
    Document->AddParagraph()->AddText(u"from the test streamer");
  }
  void SaveToStream(TStream& S) override {
    ++Saves;
    LastBasePath = BasePath;
    S.WriteBuffer("test", 4);
  }
};
const TStreamerClass TestStreamerClass = MakeStreamerClass<TTestStreamer>("TTestStreamer");

struct FileFixture : ControlFixture {
  std::filesystem::path dir;
  TStreamerRegistration reg{&TestStreamerClass};
  void SetUp() override {
    dir = std::filesystem::path(::testing::TempDir()) / ("zirkctl" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    TTestStreamer::Loads = TTestStreamer::Saves = 0;
    TTestStreamer::Fail = false;
    TTestStreamer::Loadable = TTestStreamer::Savable = true;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  WideString Name(const std::string& Leaf) { return Utf8ToWide((dir / Leaf).string()); }
  void Write(const std::string& Leaf, const std::string& Bytes) { std::ofstream(dir / Leaf) << Bytes; }
};

}  // namespace

TEST_F(ControlFixture, NewControl) {
  EXPECT_FALSE(control->ShowGlyphs());
  EXPECT_EQ(control->Zoom, 1.0);
  EXPECT_EQ(control->DirtyRect, TRect{});
  ASSERT_EQ(doc.ChildCount(), 1);
  EXPECT_EQ(doc.Child(0)->ChildCount(), 1);
  EXPECT_EQ(Text(), u"");
  ASSERT_EQ(host.Timers.size(), 1u);
  EXPECT_EQ(host.Timers[0]->Interval(), 700u);
  EXPECT_TRUE(host.Timers[0]->Enabled());
  EXPECT_EQ(control->KeyStrokes->Count(), 87);
  int ticks = 0;
  control->OnUpdateGUI = [&](TCustomZirkControl& Sender) {
    EXPECT_EQ(&Sender, control.get());
    ++ticks;
  };
  host.Timers[0]->Fire();
  EXPECT_EQ(ticks, 1);
  control.reset();
  EXPECT_TRUE(host.Timers.empty()) << "the timer goes with the control";
  EXPECT_EQ(host.Events, nullptr);
}

TEST_F(ControlFixture, ShowGlyphsRepaintsAtOnce) {
  host.ResetCounts();
  control->SetShowGlyphs(true);
  EXPECT_TRUE(doc.ShowGlyphs);
  EXPECT_TRUE(control->ShowGlyphs());
  EXPECT_EQ(host.Paints, 1);
}

TEST_F(FileFixture, NativeExtensionIgnoresCase) {
  Start();
  Para()->AddText(u"native text");
  Finish();
  const AnsiString before = DumpTree(doc);
  ASSERT_TRUE(control->SaveToFile(Name("Report.ZRK")));
  EXPECT_EQ(TTestStreamer::Saves, 0);
  doc.Clear(true, false);
  control->LoadFromFile(Name("Report.ZRK"), true);
  EXPECT_EQ(Text(), u"native text");
  EXPECT_EQ(TTestStreamer::Loads, 0);
}

TEST_F(FileFixture, UnknownExtension) {
  Write("notes.xyz", "whatever");
  Start();
  Para()->AddText(u"kept");
  Finish();
  EXPECT_NO_THROW(control->LoadFromFile(Name("notes.xyz"), true));
  EXPECT_EQ(Text(), u"kept");
  // Saving reports that nothing was written.
  EXPECT_FALSE(control->SaveToFile(Name("out.xyz")));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.xyz"));
  TTestStreamer::Savable = false;
  EXPECT_FALSE(control->SaveToFile(Name("out.tst")));
  EXPECT_FALSE(std::filesystem::exists(dir / "out.tst"));
  TTestStreamer::Loadable = false;
  Write("in.tst", "x");
  control->LoadFromFile(Name("in.tst"), true);
  EXPECT_EQ(TTestStreamer::Loads, 0);
  EXPECT_EQ(Text(), u"kept");
}

TEST_F(FileFixture, StreamerIsAttachedForOneOperation) {
  Write("in.TST", "x");
  control->LoadFromFile(Name("in.TST"), true);
  EXPECT_EQ(TTestStreamer::Loads, 1);
  EXPECT_EQ(TTestStreamer::LastBasePath, Utf8ToWide(dir.string() + "/"));
  EXPECT_EQ(Text(), u"from the test streamer");
  EXPECT_EQ(doc.Streamer, nullptr);
  ASSERT_TRUE(control->SaveToFile(Name("out.tst")));
  EXPECT_EQ(TTestStreamer::Saves, 1);
  EXPECT_EQ(doc.Streamer, nullptr);
  EXPECT_TRUE(std::filesystem::exists(dir / "out.tst"));
}

TEST_F(FileFixture, FailedLoadDetachesTheStreamer) {
  Start();
  Para()->AddText(u"before");
  Finish();
  ASSERT_TRUE(control->SaveToFile(Name("good.zrk")));
  Write("bad.tst", "x");
  TTestStreamer::Fail = true;
  EXPECT_THROW(control->LoadFromFile(Name("bad.tst"), true), EStreamError);
  EXPECT_EQ(doc.Streamer, nullptr);
  EXPECT_EQ(Text(), u"before");
  // A native load afterwards is native again.
  control->LoadFromFile(Name("good.zrk"), true);
  EXPECT_EQ(TTestStreamer::Loads, 1);
  EXPECT_EQ(Text(), u"before");
}

TEST_F(FileFixture, HtmlThroughTheRegistry) {
  RegisterHtmlStreamer();
  TDiagCapture diag;
  Write("page.html", "<html><body><p>Hello <b>web</b></p></body></html>");
  control->LoadFromFile(Name("page.html"), true);
  EXPECT_EQ(Text(), u"Hello web");
  EXPECT_EQ(doc.Streamer, nullptr);
}

TEST_F(FileFixture, LoadWithoutRefreshKeepsTheView) {
  Start();
  for (int i = 0; i < 200; ++i) Para()->AddText(u"line " + Utf8ToWide(std::to_string(i)));
  Finish();
  ASSERT_TRUE(control->SaveToFile(Name("long.zrk")));
  control->SetVertPosition(300);
  const int pos = control->VertPosition();
  ASSERT_GT(pos, 0);
  control->SetZoom(1.0);
  control->LoadFromFile(Name("long.zrk"), false);
  EXPECT_EQ(control->VertPosition(), pos);
  EXPECT_EQ(control->Zoom, 1.0);
  control->LoadFromFile(Name("long.zrk"), true);
  EXPECT_EQ(control->VertPosition(), 0);
  EXPECT_TRUE(doc.Caret->IsAtDocumentStart());
  EXPECT_TRUE(host.HasFocus);
}

TEST_F(FileFixture, ResetViewWhenHiddenStillLaysOut) {
  Write("page.tst", "x");
  host.Visible = false;
  host.ResetCounts();
  const int creates = host.CaretCreates;
  control->LoadFromFile(Name("page.tst"), true);
  EXPECT_GT(doc.SheetInfo->ContentHeight, 0) << "laid out";
  EXPECT_TRUE(doc.Caret->HasItem());
  EXPECT_TRUE(doc.Caret->IsAtDocumentStart());
  TTextItem* run = NodeAs<TTextItem>(doc.Child(0)->Child(0));
  ASSERT_NE(run, nullptr);
  EXPECT_GT(run->GetRect().Bottom, 0);
  // No screen work.
  EXPECT_FALSE(host.HasFocus);
  EXPECT_EQ(host.CaretCreates, creates);
}

// From the load to the first frame the document is laid out once: the first size the
// window gets lays out nothing more when it gives the page the load laid out for.
TEST_F(FileFixture, OneLayoutFromLoadToFirstFrame) {
  RegisterTextStreamer();
  RegisterHtmlStreamer();
  TDiagCapture diag;
  std::string text, html = "<html><body>";
  for (int i = 0; i < 120; ++i) {
    const std::string line = "Line " + std::to_string(i) + " of words that fill a page or two of text";
    text += line + "\n";
    html += "<p>" + line + "</p>";
  }
  Write("page.txt", text);
  Write("page.html", html + "</body></html>");
  struct TCase {
    const char* File;
    bool ShownAtLoad;  // opened in a shown window, or loaded before the window is shown
  };
  for (const TCase& c : {TCase{"page.txt", false}, TCase{"page.txt", true}, TCase{"page.html", true}}) {
    SCOPED_TRACE(c.File + std::string(c.ShownAtLoad ? " shown" : " hidden"));
    host.Resize(775, 754);
    host.Visible = c.ShownAtLoad;
    const int64_t before = doc.Renderer->Layouts;
    control->LoadFromFile(Name(c.File), true);
    // A window shown now gets its size; one shown before may be told its size again.
    host.Visible = true;
    host.Resize(c.ShownAtLoad ? 775 : 900, c.ShownAtLoad ? 754 : 700);
    host.PaintAll();
    EXPECT_GT(doc.SheetInfo->ContentHeight, 700);
    // What the frame left is placed afterwards, without another layout.
    PlaceRest();
    EXPECT_EQ(doc.Renderer->Layouts - before, 1);
    // What a layout made afresh gives.
    ExpectFullLayoutSame(doc);
  }
}

// A long text opened: the first frame needs only what the view shows laid out, and the
// rest is placed after it a piece a tick, the scroll range following at the end; then
// everything lies where a full layout puts it. What comes before that acts as on a document
// laid out whole: a typed letter or a new line leaves the rest for later, a key that may
// move the caret anywhere places everything first, and scrolling places what comes into
// view.
TEST_F(FileFixture, TheRestOfALongTextIsPlacedAfterTheFirstFrame) {
  RegisterTextStreamer();
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    text += "Line " + std::to_string(i) + " of words";
    if (i % 3 == 0) text += " that run on long enough to wrap onto a second line of the page, or a third one";
    text += "\n";
  }
  Write("long.txt", text);
  struct TCase {
    const char* Name;
    std::function<void()> Act;  // between the first frame and the rest
    bool LeavesRest;            // the rest is still to be placed afterwards
    std::function<void()> Check;
  };
  const TCase cases[] = {
      {"nothing", [] {}, true, [&] { EXPECT_EQ(Text().substr(0, 10), u"Line 0 of "); }},
      {"a letter typed", [&] { Type("x"); }, true, [&] { EXPECT_EQ(Text().substr(0, 10), u"xLine 0 of"); }},
      {"a new line", [&] { Key(VK_RETURN); }, true,
       [&] {
         EXPECT_EQ(GetPlainText(*doc.Child(1)).substr(0, 6), u"Line 0");
         EXPECT_EQ(doc.Caret->Item, doc.Child(1)->FirstChild());
       }},
      {"page down", [&] { Key(VK_NEXT); }, false,
       [&] { EXPECT_EQ(control->VertPosition(), control->ClientHeight()); }},
      {"arrow down", [&] { Key(VK_DOWN); }, false, [&] { EXPECT_EQ(doc.Caret->GetLineNo(), 1); }},
      {"a mouse motion", [&] { host.Events->HostMouseMove(0, 100, 300); }, true,
       [&] { EXPECT_EQ(host.Cursor, TCursorKind::crIBeam); }},
      {"a click", [&] { host.Events->HostMouseDown(TMouseButton::mbLeft, ssLeft, 300, 300); }, false,
       [&] { EXPECT_NE(doc.Caret->Item, doc.Child(0)->FirstChild()); }},
      {"scrolled down", [&] {
         control->SetVertPosition(20000);
         host.PaintAll();
       }, true, [&] { EXPECT_EQ(control->VertPosition(), 20000); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    host.Visible = false;
    control->LoadFromFile(Name("long.txt"), true);
    host.Visible = true;
    host.Resize(900, 700);
    host.PaintAll();
    const TNode* unplaced = doc.Renderer->Unplaced();
    ASSERT_NE(unplaced, nullptr) << "everything was laid out before the first frame";
    EXPECT_LT(doc.Children().IndexOf(unplaced), 200) << "more than a screen was laid out";
    EXPECT_GE(doc.Renderer->PlacedTo(), control->ClientHeight());
    // The scroll range is an estimate meanwhile, and some pages long.
    EXPECT_GT(control->VertScrollInfo.Max, 20 * control->ClientHeight());
    c.Act();
    EXPECT_EQ(doc.Renderer->Unplaced() != nullptr, c.LeavesRest);
    EXPECT_GE(doc.Renderer->PlacedTo(), int64_t{control->VertPosition()} + control->ClientHeight());
    const int ticks = PlaceRest();
    if (c.LeavesRest) {
      EXPECT_GT(ticks, 2) << "the rest was placed at once";
    }
    EXPECT_FALSE(doc.Renderer->LeftForLater());
    EXPECT_EQ(control->VertScrollInfo.Max, doc.SheetInfo->ContentHeight + 20);
    c.Check();
    const int32_t height = doc.SheetInfo->ContentHeight;
    ExpectFullLayoutSame(doc);
    EXPECT_EQ(doc.SheetInfo->ContentHeight, height);
  }
}

// A key that wraps its line anew moves only the view's part of what follows before the
// frame; the rest is placed when the keys pause, or before anything else reads it, and then
// lies where a full layout puts it, the scroll range included.
TEST_F(ControlFixture, KeyThatRewrapsLeavesTheShiftForLater) {
  Start();
  TTextItem* typed = Para()->AddText(u"typed");
  for (int i = 0; i < 400; ++i)
    Para()->AddText(u"Line " + Utf8ToWide(std::to_string(i)) + u" of words that fill a few pages");
  Finish();
  Caret(typed, 5);
  int keys = 0;
  while (doc.Caret->Item == typed && typed->Wrap.GetLineCount() == 1 && keys < 400) {
    Type(keys % 7 == 6 ? " " : "w");
    ++keys;
  }
  ASSERT_EQ(typed->Wrap.GetLineCount(), 2) << "the line never wrapped";
  ASSERT_TRUE(doc.Renderer->LeftForLater()) << "everything after the key was moved";
  // The view shows what it shows once everything is placed.
  const auto picture = [&] {
    host.PaintAll();
    cairo_surface_flush(host.Surface);
    const unsigned char* data = cairo_image_surface_get_data(host.Surface);
    return std::string(data, data + cairo_image_surface_get_stride(host.Surface) * host.Height);
  };
  const std::string frame = picture();
  ASSERT_TRUE(doc.Renderer->LeftForLater());
  ASSERT_EQ(host.Timers.size(), 2u);
  host.Timers[1]->Fire();
  EXPECT_TRUE(picture() == frame) << "the frame after the key differs from a full layout's";
  EXPECT_FALSE(doc.Renderer->LeftForLater());
  EXPECT_FALSE(host.Timers[1]->Enabled());
  EXPECT_EQ(host.BarInfo[1].Max, doc.SheetInfo->ContentHeight + 20);
  ExpectFullLayoutSame(doc);

  // Delete at the paragraph's end joins the next one, which is placed first; any other
  // command places the rest first too: the caret goes down by what is placed.
  const std::string words = "w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w w";
  for (const uint16_t key : {uint16_t(VK_DELETE), uint16_t(VK_DOWN)}) {
    Type(words);
    ASSERT_TRUE(doc.Renderer->LeftForLater());
    Key(key);
    if (doc.Renderer->LeftForLater()) host.Timers[1]->Fire();
    ExpectFullLayoutSame(doc);
  }
  EXPECT_NE(Text().find(u"wLine 0"), std::u16string::npos) << "Delete joined nothing";
}

// Counts the catching up that placed everything a load had left unplaced.
struct TWatchedRenderer : TDefaultRenderer {
  int RestPlaced = 0;
  void PlaceTo(int64_t Limit) override {
    const bool unplaced = Unplaced() != nullptr;
    TDefaultRenderer::PlaceTo(Limit);
    RestPlaced += unplaced && !Unplaced();
  }
};

// While the rest of a long text is being placed, a mouse motion reads only the view and
// opening another file places nothing of the text it replaces; a resize in page layout
// lays nothing out, after loading as after a key, while one in web layout lays out anew.
TEST_F(FileFixture, MotionOpeningAndResizeDoNotPlaceTheRest) {
  RegisterTextStreamer();
  RegisterHtmlStreamer();
  std::string text, html = "<html><body>";
  for (int i = 0; i < 4000; ++i) {
    text += "Line " + std::to_string(i) + " of words that run on long enough to wrap onto a second line\n";
    if (i < 300) html += "<p>Line " + std::to_string(i) + " of a web page</p>";
  }
  Write("long.txt", text);
  Write("small.txt", "A small file.\n");
  Write("page.html", html + "</body></html>");
  auto* watched = new TWatchedRenderer;
  doc.Renderer.reset(watched);
  doc.AttachRenderer();
  const auto open = [&](const char* File) {
    host.Visible = false;
    control->LoadFromFile(Name(File), true);
    host.Visible = true;
    host.Resize(900, 700);
    host.PaintAll();
  };
  open("long.txt");
  ASSERT_NE(doc.Renderer->Unplaced(), nullptr);
  for (int i = 0; i < 5; ++i) host.Events->HostMouseMove(0, 100 + 10 * i, 200 + 50 * i);
  EXPECT_EQ(host.Cursor, TCursorKind::crIBeam);
  EXPECT_NE(doc.Renderer->Unplaced(), nullptr) << "a mouse motion placed the rest";
  control->LoadFromFile(Name("small.txt"), true);
  EXPECT_EQ(watched->RestPlaced, 0) << "the text replaced was placed first";
  EXPECT_EQ(Text(), u"A small file.");

  struct TCase {
    const char* File;
    bool Web;
  };
  for (const TCase c : {TCase{"long.txt", false}, TCase{"page.html", true}}) {
    SCOPED_TRACE(c.File);
    open(c.File);
    Idle();
    for (const bool typed : {false, true}) {
      SCOPED_TRACE(typed ? "after a key" : "after loading");
      if (typed) {
        Caret(doc.Child(3)->FirstChild(), 2);
        Type("x");
        host.Update();
      }
      const int64_t layouts = doc.Renderer->Layouts;
      host.Resize(700, 700);
      host.Resize(900, 700);
      EXPECT_EQ(doc.Renderer->Layouts - layouts, c.Web ? 2 : 0);
      Idle();
      ExpectFullLayoutSame(doc);
      ExpectDocumentsRange();
    }
  }
}

// A long web page shows its first view first, as page layout does: the rest is placed
// after the first frame, and once it is, the page takes the width of its widest line (here
// one far down, wider than the window) as a full layout gives it.
TEST_F(FileFixture, WebLayoutShowsItsFirstViewFirst) {
  RegisterHtmlStreamer();
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "a wide line at the end" : "no line wider than the window");
    std::string html = "<html><body>";
    for (int i = 0; i < 3000; ++i) html += "<p>Line " + std::to_string(i) + " of a long web page</p>";
    if (wide) html += "<p>" + std::string(300, 'w') + "</p>";
    Write("long.html", html + "</body></html>");
    host.Visible = true;
    host.Resize(900, 700);
    control->LoadFromFile(Name("long.html"), true);
    host.PaintAll();
    ASSERT_EQ(doc.SheetInfo->WebLayout, 1);
    const TNode* unplaced = doc.Renderer->Unplaced();
    ASSERT_NE(unplaced, nullptr) << "the whole page was laid out before the first frame";
    EXPECT_LT(doc.Children().IndexOf(unplaced), 200);
    EXPECT_EQ(doc.SheetInfo->PageWidth, 900);
    PlaceRest();
    Idle();
    EXPECT_EQ(doc.SheetInfo->PageWidth > 900, wide);
    ExpectFullLayoutSame(doc);
    ExpectDocumentsRange();
  }
}

// A control filled before its window is shown, as an embedding program fills it, offers
// the document's scroll range once the main loop is idle after the first frame, whether
// the window got a new size when shown or not.
TEST_F(FileFixture, FilledBeforeItIsShownOffersTheDocumentsRange) {
  RegisterTextStreamer();
  std::string lines, paragraph, longer;
  for (int i = 0; i < 30; ++i) lines += "Line " + std::to_string(i) + "\n";
  while (paragraph.size() < 100000) paragraph += "words in one long paragraph ";
  for (int i = 0; i < 3000; ++i) longer += "Line " + std::to_string(i) + " of a longer text\n";
  Write("lines.txt", lines);
  Write("paragraph.txt", paragraph);
  Write("longer.txt", longer);
  for (const char* file : {"lines.txt", "paragraph.txt", "longer.txt"})
    for (const bool resized : {false, true}) {
      SCOPED_TRACE(file + std::string(resized ? " resized when shown" : ""));
      host.Visible = true;
      control->LoadFromFile(Name("paragraph.txt"), true);
      Idle();
      host.Visible = false;
      control->LoadFromFile(Name(file), true);
      host.Visible = true;
      if (resized) host.Resize(800, 600);
      host.PaintAll();
      Idle();
      ExpectFullLayoutSame(doc);
      ExpectDocumentsRange();
      host.Resize(775, 754);
    }
}

// Once the main loop is idle after Enter near the end, the scroll range is the document's
// height, in web and in page layout, also when the frame's settle placed what the key left.
TEST_F(ControlFixture, IdleScrollRangeAfterEnterNearTheEnd) {
  for (const bool web : {true, false}) {
    SCOPED_TRACE(web ? "web layout" : "page layout");
    Start();
    doc.SheetInfo->WebLayout = web ? 1 : 0;
    doc.SheetInfo->SetZoom(1.0);
    TTextItem* last = nullptr;
    for (int i = 0; i < (web ? 60 : 49); ++i) last = Para()->AddText(u"Line " + Utf8ToWide(std::to_string(i)));
    Finish();
    host.PaintAll();
    Idle();
    Caret(doc.Child(doc.ChildCount() - 3)->FirstChild(), 2);
    (void)last;
    for (int key = 0; key < 3; ++key) {
      Key(VK_RETURN);
      host.Update();
    }
    Idle();
    ExpectFullLayoutSame(doc);
    ExpectDocumentsRange();
    if (!web) { EXPECT_EQ(doc.PageCount, 2); }
  }
}

TEST_F(ControlFixture, WebLayoutPageGrowsWithTheWindow) {
  doc.SheetInfo->WebLayout = 1;
  doc.SheetInfo->PageWidth = 500;
  host.Resize(600, 400);
  EXPECT_EQ(doc.SheetInfo->PageWidth, 600);
  host.Resize(900, 400);
  EXPECT_EQ(doc.SheetInfo->PageWidth, 900);
  // Narrowing: the control keeps the page, and the layout pass then fits it to the view
  // width it is given.
  host.Resize(600, 400);
  EXPECT_EQ(doc.Renderer->ViewWidth, 600);
  EXPECT_EQ(control->HorzScrollInfo.Max, doc.SheetInfo->PageWidth);
}

TEST_F(ControlFixture, ScrollRanges) {
  host.SetClientSize(800, 600);
  doc.SheetInfo->ContentHeight = 500;
  control->UpdateScrollBars();
  EXPECT_EQ(control->VertScrollInfo.Max, 520);
  EXPECT_EQ(control->VertScrollInfo.Page, 600u);
  EXPECT_FALSE(control->VertBarNeeded);
  EXPECT_EQ(control->HorzScrollInfo.Max, doc.SheetInfo->PageWidth);
  EXPECT_EQ(control->HorzScrollInfo.Page, 800u);
  // The paint sizes the offscreen bitmap.
  host.PaintAll();
  EXPECT_EQ(control->OffscreenBitmap->Width(), 800);
  EXPECT_EQ(control->OffscreenBitmap->Height(), 600);
  doc.SheetInfo->ContentHeight = 5000;
  control->UpdateScrollBars();
  EXPECT_TRUE(control->VertBarNeeded);
  EXPECT_TRUE(host.BarShown[1]);
  // Unchanged sizes touch nothing.
  host.ResetCounts();
  control->UpdateScrollBars();
  EXPECT_EQ(host.ScrollInfoCalls, 0);
  EXPECT_EQ(host.ShowBarCalls, 0);
}

TEST_F(ControlFixture, ScrollCaretIntoView) {
  Start();
  TParagraph* p = nullptr;
  for (int i = 0; i < 300; ++i) p = Para(), p->AddText(u"Row " + Utf8ToWide(std::to_string(i)));
  Finish();
  ASSERT_TRUE(control->VertBarShown());
  const int h = control->ClientHeight();
  TTextItem* run = nullptr;
  // A line whose bottom lies 30 pixels below the view: down by exactly 30.
  for (int i = 0; i < doc.ChildCount(); ++i) {
    auto* r = NodeAs<TTextItem>(doc.Child(i)->Child(0));
    if (r->GetRect().Bottom > h + 100) {
      run = r;
      break;
    }
  }
  ASSERT_NE(run, nullptr);
  control->SetVertPosition(run->GetRect().Bottom - 30 - h);
  Caret(run, 0);
  const int before = control->VertPosition();
  control->ScrollCaretIntoView();
  EXPECT_EQ(control->VertPosition(), before + 30);
  // A line 2 pixels above the top edge: 5 pixels show above it.
  control->SetVertPosition(run->GetRect().Top + 2);
  control->ScrollCaretIntoView();
  EXPECT_EQ(control->VertPosition(), run->GetRect().Top - 5);
  // A caret within the left margin scrolls fully left.
  host.SetClientSize(300, 400);
  control->UpdateScrollBars();
  control->SetHorzPosition(200);
  ASSERT_EQ(control->HorzPosition(), 200);
  Caret(run, 0);
  control->ScrollCaretIntoView();
  EXPECT_EQ(control->HorzPosition(), 0);
}

TEST_F(ControlFixture, ScrollToItem) {
  Start();
  TTextItem* last = nullptr;
  for (int i = 0; i < 300; ++i) last = Para()->AddText(u"Row");
  Finish();
  const int h = control->HorzPosition();
  control->ScrollToItem(last);
  EXPECT_EQ(control->VertPosition(),
            std::min<int>(last->GetRect().Top - 5, control->VertScrollInfo.Max - int(control->VertScrollInfo.Page)));
  EXPECT_EQ(control->HorzPosition(), h);
}

namespace {

// Notes when the run it watches is freed.
struct TGoneWatch : TTextWatch {
  bool Freed = false;
  void BeforeChange(const TTextReader&, size_t, size_t, size_t) override {}
  void Gone() override { Freed = true; }
};

}  // namespace

// Opening another file over a long text frees none of the old tree on the way: the idle
// ticks free it a piece at a time, beside the new file's placing, and then stop.
TEST_F(FileFixture, OpeningAnotherFileLeavesTheOldTreeToTheIdleTicks) {
  RegisterTextStreamer();
  std::string text;
  for (int i = 0; i < 12000; ++i) text += "Line " + std::to_string(i) + " of a long text\n";
  Write("long.txt", text);
  Write("small.txt", "A small file.\n");
  control->LoadFromFile(Name("long.txt"), true);
  host.PaintAll();
  // The old tree goes from its end: its first run goes last.
  TGoneWatch first;
  first.Watch(&static_cast<TTextItem*>(doc.FirstChild()->FirstChild())->Wrap);

  control->LoadFromFile(Name("small.txt"), true);
  host.PaintAll();
  EXPECT_FALSE(first.Freed) << "the old tree was freed as the file opened";
  EXPECT_EQ(Text(), u"A small file.");
  // The new document is used while the old tree waits.
  host.Events->HostMouseMove(0, 20, 20);
  Type("x");
  host.Update();
  int ticks = 0;
  for (; !first.Freed && ticks < 100; ++ticks) {
    ASSERT_TRUE(control->PlaceTimer && control->PlaceTimer->Enabled()) << "nothing frees the old tree";
    static_cast<fakes::TFakeTimer*>(control->PlaceTimer.get())->Fire();
  }
  EXPECT_GT(ticks, 1) << "freed in one piece";
  Idle();
  EXPECT_FALSE(control->PlaceTimer->Enabled());
  EXPECT_EQ(Text(), u"xA small file.");
}

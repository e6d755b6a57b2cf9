/*
 * Tests TZirkDocument, the root of the document tree: its defaults, clearing, layout and undo
 * locks, undo/redo round trips, hit testing, extension lookup, run normalizing, and loading and
 * saving by stream, by file name or in the native format. TCountingRenderer counts layout passes,
 * and TFakeStreamer turns a stream's bytes into one paragraph, with a Fail switch that makes it
 * throw. File tests run in TTempDir's directory. The by-name tests register three TNamedFake
 * formats in SetUp and remove them in TearDown. Each short-lived streamer leaves what it saw in
 * the global Streamers when it is destroyed.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "docfixture.h"
#include "inchild.h"
#include "model/store/uDataPacker.h"
#include "model/base/zirklib.h"
#include "model/base/zirkutf.h"
#include "model/store/zirkstreamerregistry.h"
#include "platform/text/zirkscreen.h"

using namespace zirk;
using namespace zirk::test;

namespace {

// Renderer that counts FormatDocument calls and keeps the dirty range's first node as it was at
// the last pass, so a test can tell whether Relayout ran and what it handed over. Gone, when set,
// is raised in the destructor to show that the renderer was freed.
struct TCountingRenderer : TCustomRenderer {
  explicit TCountingRenderer(bool* Gone = nullptr) : Gone(Gone) {}
  ~TCountingRenderer() override {
    if (Gone) *Gone = true;
  }
  void FormatDocument() override {
    ++Passes;
    SeenFirst = FirstDirty;
    // The range is emptied after it is recorded, so a FirstDirty that still holds a node
    // afterwards shows that no pass took it.
    FirstDirty = LastDirty = nullptr;
  }
  int Passes = 0;
  TNode* SeenFirst = nullptr;
  bool* Gone;
};

// Reads a stream's bytes as one paragraph of text; writes the first paragraph's text.
struct TFakeStreamer : TCustomStreamer {
  // StreamCapable true makes the document open the file and pass its bytes. False makes it call
  // LoadFromFile or SaveToFile with the name only, as the by-name tests show.
  explicit TFakeStreamer(TZirkDocument* D, bool Streams = true) : TCustomStreamer(D) { StreamCapable = Streams; }
  ~TFakeStreamer() override {
    if (Gone) *Gone = true;
  }
  void LoadFromStream(TStream& S) override {
    ++StreamLoads;
    // Records which tree the load writes into. The file tests expect it not to be the caller's
    // document.
    Seen = Document;
    // Reads the whole stream from position 0 wherever it stands, one byte per character: the bytes
    // "hello" become the run u"hello".
    AnsiString text(static_cast<size_t>(S.Size()), '\0');
    S.SetPosition(0);
    S.ReadBuffer(text.data(), S.Size());
    Document->AddParagraph()->AddText(Latin1ToWide(text));
    // The paragraph is added before the throw, yet the failed-load tests still expect the caller's
    // tree to be unchanged.
    if (Fail) throw Exception("import failed");
  }
  void LoadFromFile(const WideString& Name) override {
    FileName = Name;
    Seen = Document;
    Document->AddParagraph()->AddText(u"from file");
    if (Fail) throw Exception("import failed");
  }
  void SaveToStream(TStream& S) override {
    // Throws before anything is written, so the target file keeps its old content only if the
    // document has not truncated it first.
    if (Fail) throw Exception("export failed");
    S.WriteBuffer("saved", 5);
  }
  // Only records the name. Nothing is written, so the tests read back no content.
  void SaveToFile(const WideString& Name) override { FileName = Name; }

  bool Fail = false;
  int StreamLoads = 0;
  WideString FileName;
  TZirkDocument* Seen = nullptr;
  bool* Gone = nullptr;
};

// Returns a run's text, or "<no run>" when the node is null or not a TTextItem, so an assertion on
// the wrong node fails with a readable value.
std::u16string TextOf(TNode* Node) {
  auto* run = NodeAs<TTextItem>(Node);
  return std::u16string(run ? run->GetText() : u"<no run>");
}

// Adds a run and sets the rectangle of its first wrapped line directly, so hit tests work without
// a layout pass.
TTextItem* RunAt(TParagraph* P, const char16_t* Text, TRect R) {
  TTextItem* run = P->AddText(Text);
  run->Wrap.SetLineRect(0, R);
  return run;
}

}  // namespace

TEST(ZirkDocument, CreatedEmptyWithTheDefaultPageFormat) {
  TZirkDocument doc;
  EXPECT_EQ(doc.ChildCount(), 0);
  EXPECT_EQ(doc.Name, "Main");
  EXPECT_EQ(doc.Caret->Item, nullptr);
  EXPECT_EQ(doc.Caret->Document, &doc);
  EXPECT_FALSE(doc.Selection->HasSelection());
  EXPECT_EQ(doc.UndoStack->Count(), 0);
  EXPECT_EQ(doc.RedoStack->Count(), 0);
  EXPECT_EQ(doc.Streamer, nullptr);
  EXPECT_EQ(doc.Renderer->Document, &doc);
  EXPECT_NE(dynamic_cast<TDefaultRenderer*>(doc.Renderer.get()), nullptr);
  EXPECT_EQ(doc.ClipDoc->Name, "Copy");
  EXPECT_EQ(doc.ClipDoc->ChildCount(), 0);
  // Page defaults: margins of 60, paper kind 4 sized at screen resolution, no fixed content
  // height, and zoom 1, so the scaled width equals the page width.
  const TSheetInfo& f = *doc.SheetInfo;
  EXPECT_EQ(f.LeftMargin, 60);
  EXPECT_EQ(f.BottomMargin, 60);
  EXPECT_EQ(f.ContentHeight, -1);
  EXPECT_EQ(f.PaperKind, 4);
  EXPECT_EQ(f.Resolution, ScreenDPI());
  EXPECT_EQ((TPoint{f.PageWidth, f.PageHeight}), GetPaperSizePx(4, ScreenDPI()));
  EXPECT_EQ(f.PageColor, 0xFAFAFA);
  EXPECT_EQ(f.Zoom, 1.0);
  EXPECT_EQ(f.ScaledPageWidth, f.PageWidth);
  EXPECT_FALSE(doc.ShowGlyphs);
  EXPECT_FALSE(doc.ReadOnly);
  EXPECT_EQ(FindNodeClass("TZirkDocument"), TZirkDocument::StaticClass());
}

// Formats live in one table keyed by name. Two documents get the same ids, registering
// "text/plain" again returns its existing id, and ids that were never handed out, such as 0 or
// 100000, have an empty name.
TEST(ZirkDocument, ClipboardFormatsAreRegisteredOnceByName) {
  TZirkDocument a, b;
  EXPECT_EQ(ClipboardFormatName(a.NativeFormat), "application/zirktext");
  EXPECT_EQ(ClipboardFormatName(a.HtmlFormat), "text/html");
  EXPECT_EQ(ClipboardFormatName(a.PlainTextFormat), "text/plain");
  EXPECT_NE(a.NativeFormat, a.PlainTextFormat);
  EXPECT_EQ(a.NativeFormat, b.NativeFormat);
  EXPECT_EQ(a.PlainTextFormat, RegisterClipboardFormat("text/plain"));
  EXPECT_EQ(ClipboardFormatName(0), "");
  EXPECT_EQ(ClipboardFormatName(100000), "");
}

TEST(ZirkDocument, ClearMakesOneEmptyParagraph) {
  TZirkDocument doc;
  // The first flag asks for one empty paragraph afterwards and the second for an undo record. The
  // tests below check each flag on its own.
  doc.Clear(true, true);
  EXPECT_EQ(doc.UndoStack->Count(), 0) << "nothing to record in an empty document";
  ASSERT_EQ(doc.ChildCount(), 1);
  auto* p = NodeAs<TParagraph>(doc.FirstChild());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->MarginTop, 0);
  EXPECT_EQ(p->MarginBottom, 0);
  ASSERT_EQ(p->ChildCount(), 1);
  auto* run = NodeAs<TTextItem>(p->FirstChild());
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->GetText(), u"");
  // The new run uses the default font, helvetica 12, and the paragraph has zero margins.
  EXPECT_EQ(run->GetFont()->Name, "helvetica");
  EXPECT_EQ(run->GetFont()->Size, 12);
  EXPECT_EQ(doc.Caret->Item, run);
  EXPECT_EQ(doc.Caret->GetOffset(), 0);
}

TEST(ZirkDocument, ClearRecordsWheneverThereIsABlock) {
  struct Case { int blocks; bool record; int records; };
  // Each case gives paragraphs, whether to record, and records expected. Any non-empty document
  // gives exactly one ukDeleteRange record, however many paragraphs it has. An empty document or
  // record=false gives none.
  for (const Case c : {Case{0, true, 0}, Case{1, true, 1}, Case{2, true, 1}, Case{3, true, 1}, Case{3, false, 0}}) {
    TZirkDocument doc;
    for (int i = 0; i < c.blocks; ++i) doc.AddParagraph()->AddText(u"x");
    doc.RedoStack->Push(doc.UndoStack->Peek());  // nothing for null
    doc.Clear(true, c.record);
    EXPECT_EQ(doc.UndoStack->Count(), c.records) << c.blocks;
    if (c.records) {
      EXPECT_EQ(doc.UndoStack->Peek()->Kind, ukDeleteRange);
    }
    EXPECT_EQ(doc.ChildCount(), 1);
    EXPECT_FALSE(doc.Selection->HasSelection());
  }
}

TEST(ZirkDocument, ClearWithoutEmptyParagraphLeavesNothing) {
  TZirkDocument doc;
  doc.Clear(true, false);
  // HotItem points at the run that the next Clear frees. The last check shows that Clear resets it
  // along with the caret.
  doc.HotItem = static_cast<TVisibleItem*>(doc.FirstChild()->FirstChild());
  doc.Clear(false, false);
  EXPECT_EQ(doc.ChildCount(), 0);
  EXPECT_EQ(doc.Caret->Item, nullptr);
  EXPECT_EQ(doc.HotItem, nullptr) << "nothing points into the freed tree";
}

TEST(ZirkDocument, RelayoutWaitsForTheLayoutLock) {
  TZirkDocument doc;
  auto renderer = std::make_unique<TCountingRenderer>();
  TCountingRenderer* r = renderer.get();
  doc.Renderer = std::move(renderer);
  TParagraph* p = doc.AddParagraph();
  // A nonzero LayoutLock makes Relayout skip FormatDocument altogether, so Passes stays 0.
  doc.LayoutLock = 1;
  doc.Renderer->FirstDirty = p;
  doc.Relayout();
  EXPECT_EQ(r->Passes, 0);
  EXPECT_EQ(doc.Renderer->FirstDirty, p) << "the range waits for the next pass";
  doc.LayoutLock = 0;
  doc.Relayout();
  EXPECT_EQ(r->Passes, 1);
  EXPECT_EQ(r->SeenFirst, p);
  doc.Renderer.reset();
  doc.Relayout();  // no renderer: nothing
}

TEST(ZirkDocument, RecordUndoEmptiesRedoEvenWhenLocked) {
  TZirkDocument doc;
  doc.Clear(true, false);
  // Record and undo once so that the redo stack holds one entry.
  doc.RecordUndo(ukInsert);
  doc.Undo();
  ASSERT_EQ(doc.RedoStack->Count(), 1);
  // Under the lock RecordUndo still empties redo but pushes no record.
  doc.UndoLock = 1;
  doc.RecordUndo(ukInsert);
  EXPECT_EQ(doc.RedoStack->Count(), 0);
  EXPECT_EQ(doc.UndoStack->Count(), 0) << "no record while locked";
  doc.UndoLock = 0;
  doc.RecordUndo(ukPaste);
  EXPECT_EQ(doc.UndoStack->Count(), 1);
}

// A redo puts back the blocks its undo replaced: once the document is emptied without a
// record, there is nothing left for it to stand on.
TEST(ZirkDocument, ClearingWithoutARecordForgetsTheRedoSteps) {
  TZirkDocument doc;
  doc.Clear(true, false);
  doc.RecordUndo(ukInsert);
  doc.Undo();
  ASSERT_EQ(doc.RedoStack->Count(), 1);
  doc.Clear(true, false);
  EXPECT_EQ(doc.RedoStack->Count(), 0);
  // Redo on the emptied stack must leave the tree exactly as the unrecorded Clear made it.
  const std::string empty = DumpTree(doc);
  doc.Redo();
  EXPECT_EQ(DumpTree(doc), empty);
}

TEST(ZirkDocument, UndoThenRedoRestoresDocumentCaretAndCollapsedSelection) {
  TZirkDocument doc;
  BuildRichDocument(doc);
  // Redo lays out, and layout writes cell margins, columns and, in web layout, the page
  // width from the window's.
  doc.Renderer->ViewWidth = 700;
  // Laying out first makes the captured dump already hold what layout writes, so Redo's own layout
  // does not change the comparison.
  doc.Relayout();
  auto* run = static_cast<TTextItem*>(doc.Child(0)->Child(2));
  const std::u16string text(run->GetText());
  doc.Caret->SetPosition(run, 3, -1);
  // The record holds the tree and the caret. Undo moves it to the redo stack and Redo brings it
  // back, so the dump, caret item and offset 3 must all match.
  doc.RecordUndo(ukTyping);
  const std::string state = DumpTree(doc);
  doc.Undo();
  EXPECT_EQ(doc.UndoStack->Count(), 0);
  ASSERT_TRUE(doc.RedoStack->CanRedo());
  ASSERT_NE(doc.RedoStack->Peek()->UndoItem, nullptr);
  doc.Redo();
  EXPECT_EQ(DumpTree(doc), state);
  EXPECT_EQ(doc.UndoStack->Count(), 1) << "the undo record is back";
  EXPECT_EQ(TextOf(doc.Caret->Item), text);
  EXPECT_EQ(doc.Caret->GetOffset(), 3);
  EXPECT_FALSE(doc.Selection->HasRange());
  // After Redo the selection is collapsed on the caret: no range, and its fixed end is on the
  // caret's item.
  EXPECT_EQ(doc.Selection->FixedEnd->Item, doc.Caret->Item);
  doc.Redo();  // empty: nothing
  // Both stacks are now empty, so Redo and Undo each do nothing, and Undo pushes no redo entry.
  doc.UndoStack->Clear();
  doc.Undo();  // empty: nothing
  EXPECT_EQ(doc.RedoStack->Count(), 0);
}

TEST(ZirkDocument, ItemAtPointExcludesRightAndBottomEdges) {
  TZirkDocument doc;
  TParagraph* p = doc.AddParagraph();
  TTextItem* a = RunAt(p, u"ab", Rect(10, 10, 50, 30));
  a->Wrap.AddWrap(1);
  a->Wrap.SetLineRect(0, Rect(10, 10, 30, 30));
  a->Wrap.SetLineRect(1, Rect(10, 30, 50, 50));
  auto* image = Add<TImageItem>(*p);
  // Image rectangle x 60..80, y 10..40. (80,20) and (70,40) lie on its right and bottom edges and
  // miss.
  image->Rect = Rect(60, 10, 80, 40);
  struct Case { int x, y; TVisibleItem* hit; };
  const Case cases[] = {
      {10, 10, a}, {29, 29, a}, {30, 20, nullptr}, {45, 49, a}, {45, 50, nullptr},
      {60, 10, image}, {79, 39, image}, {80, 20, nullptr}, {70, 40, nullptr}, {5, 5, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(doc.ItemAtPoint(c.x, c.y), c.hit) << c.x << "," << c.y;
  // Each hit is stored in HotItem. (70,20) puts the image there before the miss at (0,0).
  doc.ItemAtPoint(70, 20);
  doc.ItemAtPoint(0, 0);
  EXPECT_EQ(doc.HotItem, image) << "a miss keeps the last hit";
}

TEST(ZirkDocument, FindByExtensionIsExactAndSkipsItemsWithoutExtensions) {
  TZirkDocument doc;
  EXPECT_EQ(doc.FindByExtension("20", u""), nullptr);
  TParagraph* p = doc.AddParagraph();
  p->SetExtension("20", u"para");  // not a visible item
  // Has no extensions, so it is skipped even by an empty-value search. other, which carries only
  // "10", is found first.
  TTextItem* plain = p->AddText(u"a");
  TTextItem* other = p->AddText(u"b");
  other->SetExtension("10", u"x");
  TTextItem* anchor = p->AddText(u"c");
  anchor->SetExtension("20", u"Top");
  EXPECT_EQ(doc.FindByExtension("20", u"Top"), anchor);
  // The value match is case-sensitive: "top" does not find "Top".
  EXPECT_EQ(doc.FindByExtension("20", u"top"), nullptr);
  EXPECT_EQ(doc.FindByExtension("20", u"para"), nullptr);
  EXPECT_EQ(doc.FindByExtension("20", u""), other) << "an item with other extensions has an empty \"20\"";
  (void)plain;
}

TEST(ZirkDocument, NormalizeMakesEveryParagraphStartWithAVisibleItem) {
  TZirkDocument doc;
  // Reset so that GetFont returns the same default font that the runs added without a font use,
  // which lets equal runs be joined.
  FontManager->ResetDefaultFont();
  TParagraph* tabFirst = doc.AddParagraph();
  tabFirst->AddTab();
  tabFirst->AddText(u"x");
  TParagraph* empty = doc.AddParagraph();
  TParagraph* textFirst = doc.AddParagraph();
  TZirkFont* font = FontManager->GetFont();
  textFirst->AddText(u"a", font);
  textFirst->AddText(u"", font);
  textFirst->AddText(u"b", font);
  TTextItem* linked = textFirst->AddText(u"c", font);
  linked->SetExtension("10", u"u");
  TParagraph* imageFirst = doc.AddParagraph();
  Add<TImageItem>(*imageFirst);
  // Caret after 'b' in the third run. The empty run before it is dropped and 'b' joins 'a', so the
  // caret ends on "ab" at offset 1 + 1 = 2.
  doc.Caret->SetPosition(textFirst->Child(2), 1, -1);

  doc.Normalize();
  // A paragraph that starts with a tab gets an empty run before it: empty run, tab, "x", which
  // makes 3 children.
  EXPECT_EQ(TextOf(tabFirst->FirstChild()), u"");
  EXPECT_EQ(tabFirst->ChildCount(), 3);
  // An empty paragraph gets one empty run, and one that starts with an image gets nothing.
  ASSERT_EQ(empty->ChildCount(), 1);
  EXPECT_EQ(TextOf(empty->FirstChild()), u"");
  ASSERT_EQ(textFirst->ChildCount(), 2) << "empty run dropped, equal runs joined, linked run kept";
  EXPECT_EQ(TextOf(textFirst->Child(0)), u"ab");
  EXPECT_EQ(doc.Caret->Item, textFirst->Child(0)) << "the caret follows its character";
  EXPECT_EQ(doc.Caret->GetOffset(), 2);
  EXPECT_EQ(imageFirst->ChildCount(), 1);
}

// Runs are joined in one pass over the paragraph (a file of many tiny groups gives a
// paragraph of hundreds of thousands of runs): each stretch of runs in one font, without
// extensions, becomes its first run, and the caret and the selection's ends follow their
// characters.
TEST(ZirkDocument, NormalizeJoinsStretchesOfRunsAndKeepsTheSiblingsInOrder) {
  TZirkDocument doc;
  FontManager->ResetDefaultFont();
  TZirkFont* plain = FontManager->GetFont();
  // Changing WorkFont's style and calling GetFont again gives a second, bold font.
  FontManager->WorkFont->Style = fsBold;
  TZirkFont* bold = FontManager->GetFont();
  TParagraph* p = doc.AddParagraph();
  std::vector<std::u16string> expected;
  constexpr int kStretches = 3000;
  for (int s = 0; s < kStretches; ++s) {
    std::u16string joined;
    // Stretch s holds s % 4 + 1 one-letter runs in one font. For example, s = 2 adds 'c', 'd',
    // 'e', which are expected to join into "cde".
    for (int i = 0; i <= s % 4; ++i) {
      const std::u16string text(1, static_cast<char16_t>(u'a' + (s + i) % 26));
      // Runs of neighbouring stretches differ in font or have the linked run between them, so each
      // stretch joins only within itself.
      p->AddText(text, s % 2 ? bold : plain);
      joined += text;
    }
    expected.push_back(joined);
    if (s % 7 == 6) {
      p->AddText(u"L", s % 2 ? bold : plain)->SetExtension("10", u"u");
      expected.push_back(u"L");
      ++s;  // a linked run ends a stretch; the next one starts in the other font
    }
  }
  // The caret on the last run of the 2nd stretch, the selection's ends on the 3rd and the last.
  doc.Caret->SetPosition(p->Child(2), 1, -1);
  doc.Selection->FixedEnd->SetPosition(p->Child(4), 0, -1);
  doc.Selection->MovingEnd->SetPosition(p->LastChild(), 1, -1);

  doc.Normalize();
  ASSERT_EQ(p->ChildCount(), static_cast<int>(expected.size()));
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(TextOf(p->Child(static_cast<int>(i))), expected[i]) << i;
  int at = 0;
  // Walks the sibling links against index access. Joining hundreds of runs must keep next links,
  // Parent and positions consistent, including the last node's previous sibling.
  for (TNode* n = p->FirstChild(); n; n = n->NextSibling(), ++at) {
    ASSERT_EQ(n, p->Child(at));
    ASSERT_EQ(n->Parent(), p);
  }
  EXPECT_EQ(at, p->ChildCount());
  EXPECT_EQ(p->LastChild()->PreviousSibling(), p->Child(p->ChildCount() - 2));
  // Worked example: the caret was after 'c' in stretch 1's runs 'b', 'c'. Joined into "bc" at
  // child 1, its offset is 1 + 1 = 2. The fixed end, at the start of 'd' in stretch 2's 'c', 'd',
  // 'e', becomes offset 1 in "cde" at child 2.
  EXPECT_EQ(doc.Caret->Item, p->Child(1));
  EXPECT_EQ(doc.Caret->GetOffset(), 2);
  EXPECT_EQ(doc.Selection->FixedEnd->Item, p->Child(2));
  EXPECT_EQ(doc.Selection->FixedEnd->GetOffset(), 1);
  EXPECT_EQ(doc.Selection->MovingEnd->Item, p->LastChild());
  EXPECT_EQ(doc.Selection->MovingEnd->GetOffset(), static_cast<int>(expected.back().size()));
}

// A paragraph of tabs only, as a file gives it, ends after its tabs as the same tabs
// before text do: an empty run stands after them, where the text would start.
TEST(ZirkDocument, NormalizeLetsTabsAtAParagraphsEndKeepTheirWidth) {
  TZirkDocument doc;
  // A renderer is needed because the test compares laid-out rectangles.
  doc.AttachRenderer();
  FontManager->ResetDefaultFont();
  TParagraph* tabsOnly = doc.AddParagraph();
  TParagraph* tabsThenText = doc.AddParagraph();
  TParagraph* textThenTab = doc.AddParagraph();
  for (TParagraph* p : {tabsOnly, tabsThenText}) {
    p->AddTab();
    p->AddTab();
  }
  TTextItem* text = tabsThenText->AddText(u"text");
  textThenTab->AddText(u"text");
  textThenTab->AddTab();
  doc.Normalize();
  doc.Relayout();
  const auto lastRun = [](TParagraph* P) { return NodeAs<TTextItem>(P->LastChild()); };
  ASSERT_NE(lastRun(tabsOnly), nullptr) << "nothing after the tabs";
  EXPECT_EQ(TextOf(lastRun(tabsOnly)), u"");
  // Four children: an empty run before the leading tab, the two tabs, and an empty run after them.
  // tabsThenText has an empty run, two tabs and "text".
  EXPECT_EQ(tabsOnly->ChildCount(), 4);
  // The trailing empty run starts where "text" starts after the same two tabs, so tabs at the end
  // keep their width.
  EXPECT_EQ(lastRun(tabsOnly)->GetRect().Left, text->GetRect().Left);
  EXPECT_EQ(tabsThenText->ChildCount(), 4) << "text after the tabs needs nothing more";
  ASSERT_NE(lastRun(textThenTab), nullptr);
  // In "text", tab, the run after the tab starts past the text's right edge, so the trailing tab
  // keeps its width too.
  EXPECT_GT(lastRun(textThenTab)->GetRect().Left, NodeAs<TTextItem>(textThenTab->FirstChild())->GetRect().Right);
}

TEST(ZirkDocument, DestroyingFreesTheRendererButNotTheStreamer) {
  bool rendererGone = false, streamerGone = false;
  TFakeStreamer streamer(nullptr);
  streamer.Gone = &streamerGone;
  {
    TZirkDocument doc;
    doc.Renderer = std::make_unique<TCountingRenderer>(&rendererGone);
    // The document owns the renderer through a unique_ptr and frees it. The streamer is only set
    // on it and outlives the document here.
    doc.SetStreamer(&streamer);
  }
  EXPECT_TRUE(rendererGone);
  EXPECT_FALSE(streamerGone);
}

class ZirkDocumentFiles : public TTempDir {};

TEST_F(ZirkDocumentFiles, StreamersThatWantTheNameGetItAndNoFileIsOpened) {
  TZirkDocument doc;
  TFakeStreamer byName(&doc, false);
  doc.SetStreamer(&byName);
  // The name holds a non-ASCII character as UTF-8 bytes. The streamer must receive it converted to
  // UTF-16.
  const std::string missing = Dir + "/n\xC3\xB6ne.odt";
  // The file does not exist. A streamer that is not stream-capable is given only the name, so no
  // open is tried.
  doc.LoadFromFile(missing);
  EXPECT_EQ(byName.FileName, Utf8ToWide(Dir) + u"/n\u00F6ne.odt");
  EXPECT_NE(byName.Seen, &doc) << "the streamer builds a fresh tree";
  EXPECT_EQ(byName.Document, &doc) << "and is pointed back afterwards";
  EXPECT_EQ(TextOf(doc.FirstChild()->FirstChild()), u"from file");
  doc.SaveToFile(missing);
  EXPECT_EQ(Read(missing), "") << "the streamer writes the file itself";

  TFakeStreamer byStream(&doc, true);
  doc.SetStreamer(&byStream);
  const std::string name = File("a.txt");
  // A stream-capable streamer gets the file's bytes: "hello" becomes the first run.
  Write(name, "hello");
  doc.LoadFromFile(name);
  EXPECT_EQ(byStream.StreamLoads, 1);
  EXPECT_EQ(TextOf(doc.FirstChild()->FirstChild()), u"hello");
  doc.SaveToFile(name);
  EXPECT_EQ(Read(name), "saved");
}

namespace {

// What the last streamer made for a file's name saw before it was freed.
struct TSeenStreamer {
  // Increased in each TNamedFake constructor, so it counts streamers made rather than operations.
  int Count = 0;
  WideString BasePath, FileName;
  int StreamLoads = 0;
};
TSeenStreamer Streamers;

// Registered formats that a name picks: Ext read and written as streams or, without
// Streams, by name; an empty stream is refused.
template <const char* Ext, bool Streams, bool Saves = true>
struct TNamedFake : TFakeStreamer {
  explicit TNamedFake(TZirkDocument* D) : TFakeStreamer(D, Streams) { ++Streamers.Count; }
  ~TNamedFake() override {
    Streamers.BasePath = BasePath;
    Streamers.FileName = FileName;
    Streamers.StreamLoads = StreamLoads;
  }
  void LoadFromStream(TStream& S) override {
    // Refusing an empty stream lets a test make a by-name load fail after the streamer was made.
    if (S.Size() == 0) throw Exception("empty");
    TFakeStreamer::LoadFromStream(S);
  }
  // The tests rely on "In.FAKE" being matched by ".fake".
  static bool CanHandle(const AnsiString& F) { return HasFileExt(F, {Ext}); }
  static AnsiString GetFilter() { return "FAKE|*" + AnsiString(Ext); }
  static bool CanLoad() { return true; }
  // With Saves false the format reads but cannot write.
  static bool CanSave() { return Saves; }
};
constexpr char StreamExt[] = ".fake", NameExt[] = ".fakefile", ReadOnlyExt[] = ".fakero";
// Each class record is built once. SetUp registers it and TearDown removes it, so these formats
// exist only during these tests.
const TStreamerClass StreamFormat = MakeStreamerClass<TNamedFake<StreamExt, true>>("TStreamFake");
const TStreamerClass NameFormat = MakeStreamerClass<TNamedFake<NameExt, false>>("TNameFake");
const TStreamerClass ReadOnlyFormat = MakeStreamerClass<TNamedFake<ReadOnlyExt, true, false>>("TReadOnlyFake");

class ZirkDocumentFilesByName : public ZirkDocumentFiles {
 protected:
  void SetUp() override {
    ZirkDocumentFiles::SetUp();
    for (const TStreamerClass* c : {&StreamFormat, &NameFormat, &ReadOnlyFormat}) RegisterStreamer(c);
    // Reset after registering so that every test's counts start at zero.
    Streamers = {};
  }
  void TearDown() override {
    for (const TStreamerClass* c : {&StreamFormat, &NameFormat, &ReadOnlyFormat}) UnregisterStreamer(c);
    ZirkDocumentFiles::TearDown();
  }
};

}  // namespace

TEST_F(ZirkDocumentFilesByName, WithoutAStreamerTheNamePicksTheFormat) {
  TZirkDocument doc;
  // A stream format: the streamer is made for the one operation, told the file's directory
  // and let go afterwards.
  const std::string in = File("In.FAKE");
  Write(in, "hello");
  doc.LoadFromFile(in);
  EXPECT_EQ(TextOf(doc.FirstChild()->FirstChild()), u"hello");
  EXPECT_EQ(Streamers.Count, 1);
  EXPECT_EQ(Streamers.StreamLoads, 1);
  // The directory is passed with a trailing slash.
  EXPECT_EQ(Streamers.BasePath, Utf8ToWide(Dir + "/"));
  EXPECT_EQ(doc.Streamer, nullptr);
  const std::string out = File("out.fake");
  doc.SaveToFile(out);
  EXPECT_EQ(Read(out), "saved");
  // Each operation makes its own streamer, so a load and a save give a count of 2, and the next
  // pair gives 4.
  EXPECT_EQ(Streamers.Count, 2);

  // A format that works on the name gets the name.
  const std::string named = Dir + "/missing.fakefile";
  doc.LoadFromFile(named);
  EXPECT_EQ(TextOf(doc.FirstChild()->FirstChild()), u"from file");
  EXPECT_EQ(Streamers.FileName, Utf8ToWide(named));
  doc.SaveToFile(named);
  EXPECT_EQ(Streamers.Count, 4);
  EXPECT_EQ(Read(named), "") << "the streamer writes the file itself";
  EXPECT_EQ(doc.Streamer, nullptr);

  // ".zrk" and a name that no streamer handles keep the native format.
  doc.Clear(false, false);
  doc.AddParagraph()->AddText(u"native");
  TMemoryStream native;
  doc.SaveToStream(native);
  // An upper-case ".ZRK", an unknown extension and no extension all write the same bytes as
  // SaveToStream, and they load back to the same tree.
  for (const char* name : {"a.ZRK", "a.unknown", "noext"}) {
    const std::string file = File(name);
    doc.SaveToFile(file);
    EXPECT_EQ(Read(file), BytesOf(native)) << name;
    TZirkDocument loaded;
    loaded.LoadFromFile(file);
    EXPECT_EQ(DumpTree(loaded), DumpTree(doc)) << name;
  }
  // Still 4: native saves and loads make no TNamedFake.
  EXPECT_EQ(Streamers.Count, 4);

  // An attached streamer goes before the name.
  TFakeStreamer attached(&doc);
  doc.SetStreamer(&attached);
  const std::string zrk = File("attached.zrk");
  doc.SaveToFile(zrk);
  EXPECT_EQ(Read(zrk), "saved");
  EXPECT_EQ(doc.Streamer, &attached);
  // Detached so the document holds no pointer to the local streamer when it is destroyed after it.
  doc.SetStreamer(nullptr);
}

TEST_F(ZirkDocumentFilesByName, NamesWithoutAFormatAndFailedLoadsKeepNoStreamer) {
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"kept");
  const std::string before = DumpTree(doc);
  // The streamer that handles the name cannot write it: nothing is written under it.
  const std::string readOnly = Dir + "/out.fakero";
  try {
    doc.SaveToFile(readOnly);
    ADD_FAILURE() << "saved through a streamer that cannot save";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "No format writes \"" + readOnly + "\"");
  }
  EXPECT_EQ(Read(readOnly), "");
  // A count of 0 shows the save failed before any streamer was made, since CanSave is asked of the
  // class.
  EXPECT_EQ(Streamers.Count, 0);

  const std::string empty = File("empty.fake");
  Write(empty, "");
  // The empty file reaches the made streamer's LoadFromStream, which throws. The document keeps no
  // streamer and its tree stays as it was.
  EXPECT_THROW(doc.LoadFromFile(empty), Exception);
  EXPECT_EQ(Streamers.Count, 1);
  EXPECT_EQ(doc.Streamer, nullptr);
  EXPECT_EQ(DumpTree(doc), before);
}

TEST_F(ZirkDocumentFiles, FailedLoadsLeaveTheDocumentAndItsHistory) {
  TZirkDocument doc;
  BuildRichDocument(doc);
  doc.SheetInfo->WebLayout = 0;  // web layout keeps the zoom at 1.0
  doc.Relayout();
  // Zoom 1.5, one undo entry and one redo entry are set up here. All must survive the three failed
  // loads below.
  doc.SheetInfo->SetZoom(1.5);
  doc.RecordUndo(ukInsert);
  doc.RecordUndo(ukInsert);
  doc.Undo();
  const std::string before = DumpTree(doc);

  try {
    // A missing native file raises EStreamError with the system's reason.
    doc.LoadFromFile(Dir + "/missing.zrk");
    ADD_FAILURE() << "loaded a missing file";
  } catch (const EStreamError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to open file \"" + Dir + "/missing.zrk\": No such file or directory");
  }
  TFakeStreamer failing(&doc);
  failing.Fail = true;
  doc.SetStreamer(&failing);
  TMemoryStream bytes;
  SetBytes(bytes, "abc");
  EXPECT_THROW(doc.LoadFromStream(bytes), Exception);
  // Even after the throw, the streamer's Document points back at the caller's document and the
  // streamer stays attached.
  EXPECT_EQ(failing.Document, &doc);
  EXPECT_EQ(doc.Streamer, &failing);
  // With stream capability off, the same streamer now fails through LoadFromFile. The name does
  // not need to exist.
  failing.StreamCapable = false;
  EXPECT_THROW(doc.LoadFromFile("x.odt"), Exception);

  EXPECT_EQ(DumpTree(doc), before);
  EXPECT_EQ(doc.SheetInfo->Zoom, 1.5);
  EXPECT_EQ(doc.UndoStack->Count(), 1);
  EXPECT_EQ(doc.RedoStack->Count(), 1);
}

// A load that fails says why in the system's words or the reader's, and names the file.
TEST_F(ZirkDocumentFiles, LoadErrorsSayWhyAndNameTheFile) {
  const std::string page = File("page.zrk"), broken = File("broken.zrk"), closed = File("closed.zrk");
  Write(page, "<html><body><p>Hello</p></body></html>");
  // Starts with the same two bytes that the native save is shown writing first, then bytes that
  // cannot be decompressed, hence EDecompressionError below.
  Write(broken, std::string("\x78\x9C", 2) + "not deflate data at all");
  TZirkDocument saved;
  saved.AddParagraph()->AddText(u"secret");
  saved.SaveToFile(closed);
  // Owner-only permissions, so a different non-root user cannot open the file.
  ASSERT_EQ(chmod(closed.c_str(), 0600), 0);
  struct TCase {
    std::string Name;
    std::string Expected;  // the whole message, or a part of it after the file's name
    bool Whole;
  };
  const TCase cases[] = {
      {Dir + "/missing.zrk", "Unable to open file \"" + Dir + "/missing.zrk\": No such file or directory", true},
      {page, "Not a native document", false},
      {broken, "", false},
  };
  TZirkDocument doc;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    try {
      doc.LoadFromFile(c.Name);
      ADD_FAILURE() << "loaded";
    } catch (const Exception& e) {
      const std::string what = e.what();
      if (c.Whole) EXPECT_EQ(what, c.Expected);
      else EXPECT_EQ(what.rfind("Unable to read file \"" + c.Name + "\": " + c.Expected, 0), 0u) << what;
    }
  }
  EXPECT_THROW(doc.LoadFromFile(page), EPackerError);
  EXPECT_THROW(doc.LoadFromFile(broken), EDecompressionError);

  // A file the user may not read.
  if (geteuid() != 0) GTEST_SKIP() << "only root may act as another user";
  // The lambda's return value is what InChild reports: 9 if switching to the non-root ids fails, 0
  // for the expected permission message, 1 for any other message, 2 if the load succeeded.
  const int code = InChild([&] {
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 9;
    try {
      TZirkDocument other;
      other.LoadFromFile(closed);
    } catch (const EStreamError& e) {
      return std::string(e.what()) == "Unable to open file \"" + closed + "\": Permission denied" ? 0 : 1;
    }
    return 2;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(ZirkDocumentFiles, SuccessfulLoadEmptiesUndoAndRedo) {
  TZirkDocument source;
  source.AddParagraph()->AddText(u"one");
  const std::string name = File("one.zrk");
  source.SaveToFile(name);

  TZirkDocument doc;
  doc.Clear(true, false);
  doc.RecordUndo(ukInsert);
  doc.RecordUndo(ukInsert);
  doc.Undo();
  // The caret is placed before the load. The load must leave it null, not pointing into the old
  // tree.
  doc.Caret->MoveToDocumentStart();
  doc.LoadFromFile(name);
  EXPECT_EQ(doc.UndoStack->Count(), 0);
  EXPECT_EQ(doc.RedoStack->Count(), 0);
  EXPECT_EQ(doc.Caret->Item, nullptr) << "the caller places the caret";
  EXPECT_EQ(TextOf(doc.FirstChild()->FirstChild()), u"one");
  EXPECT_EQ(doc.Streamer, nullptr);
}

TEST_F(ZirkDocumentFiles, FailedSaveLeavesAnExistingFile) {
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"x");
  TFakeStreamer failing(&doc);
  failing.Fail = true;
  doc.SetStreamer(&failing);
  const std::string name = File("keep.txt");
  Write(name, "old content");
  // The streamer throws before writing, so the existing file must keep its old content.
  EXPECT_THROW(doc.SaveToFile(name), Exception);
  EXPECT_EQ(Read(name), "old content");
  doc.SetStreamer(nullptr);
  try {
    // A native save into a directory that does not exist fails at creating the file, with the
    // system's reason.
    doc.SaveToFile(Dir + "/no/such/dir.zrk");
    ADD_FAILURE() << "saved into a missing directory";
  } catch (const EStreamError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to create file \"" + Dir + "/no/such/dir.zrk\": No such file or directory");
  }
}

TEST(ZirkDocument, NativeSaveAppendsAtTheTargetPosition) {
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"x");
  TMemoryStream s;
  // The stream already holds "head". The native save writes from the current position, so its
  // first bytes follow those four.
  s.WriteBuffer("head", 4);
  doc.SaveToStream(s);
  const std::string bytes = BytesOf(s);
  EXPECT_EQ(bytes.substr(0, 6), std::string("head\x78\x9C", 6));
}

// A document whose owner frees when idle what a load replaced drops the old tree whole:
// nothing points into it, editing goes on beside it, and loading again and again holds at
// most one old tree besides the open one. A plain document frees it at once.
TEST_F(ZirkDocumentFiles, ALoadDropsTheOldTreeWholeAndHoldsAtMostOneOfThem) {
  TZirkDocument source;
  // 500 paragraphs make a tree large enough for its memory to be measured against the budget.
  for (int i = 0; i < 500; ++i) source.AddParagraph()->AddText(u"a line of text");
  const std::string name = File("long.zrk");
  source.SaveToFile(name);

  TZirkDocument plain;
  plain.LoadFromFile(name);
  plain.LoadFromFile(name);
  // Without FreeInPieces the old tree is freed during the load, so nothing is left dropped.
  EXPECT_FALSE(plain.HasDropped());

  TNodeBudget live(100'000'000);  // counts what the trees hold
  const int64_t none = live.Left();
  // Amount held by trees now, measured from the budget's level before any load.
  const auto held = [&] { return none - live.Left(); };
  {
    TZirkDocument doc;
    doc.FreeInPieces = true;
    doc.LoadFromFile(name);
    const int64_t one = held();
    for (int i = 0; i < 20; ++i) {
      SCOPED_TRACE(i);
      doc.Caret->MoveToDocumentStart();
      // Caret, hot item, selection and an InsertText edit all point into the tree the next load
      // replaces. Each must be null afterwards, and the undo stack must be empty.
      doc.HotItem = static_cast<TVisibleItem*>(doc.Child(3)->FirstChild());
      doc.Selection->GetFirst().MoveToDocumentStart();
      doc.Selection->GetLast().MoveToDocumentEnd();
      doc.InsertText(u"typed ");
      doc.LoadFromFile(name);
      ASSERT_TRUE(doc.HasDropped());
      EXPECT_EQ(doc.Caret->Item, nullptr);
      EXPECT_EQ(doc.HotItem, nullptr);
      EXPECT_EQ(doc.Selection->GetFirst().Item, nullptr);
      EXPECT_EQ(doc.Selection->GetLast().Item, nullptr);
      EXPECT_EQ(doc.Renderer->FirstDirty, nullptr);
      EXPECT_EQ(doc.UndoStack->Count(), 0);
      // Fewer than two trees held: the open one plus, at most, part of one dropped tree. If each
      // load kept the previous tree unfreed, the trees would pile up.
      EXPECT_LT(held(), 2 * one) << "old trees pile up";
      // The new tree is edited and undone while the old one waits.
      doc.Caret->MoveToDocumentStart();
      doc.InsertText(u"more ");
      doc.Undo();
      EXPECT_EQ(TextOf(doc.FirstChild()->FirstChild()), u"a line of text");
    }
    // Each call frees one piece of the dropped tree and returns false once nothing is left.
    while (doc.FreeDroppedPiece()) {
    }
    doc.RedoStack->Clear();  // the redo step keeps a copy of the document
    EXPECT_FALSE(doc.HasDropped());
    // Once the redo copy and the dropped pieces are gone, what is held stays within 10% of one
    // tree.
    EXPECT_LT(held(), one + one / 10);
  }
  EXPECT_EQ(held(), 0) << "memory kept after the document went";
}

// Copy, cut and paste through an in-memory clipboard, and the plain-text conversions.
#include "tests/model/editingtest.h"

#include "model/base/zirklib.h"
#include "platform/text/zirkclipboard.h"

namespace zirk::test {
namespace {

// Routes all clipboard traffic through Board. SetUp installs it and keeps whatever clipboard was
// installed before; TearDown puts that one back. Doc is a fresh document for each test, and the
// helpers read and write Board's two formats under Doc's format identifiers.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Before = SetClipboard(&Board);
    FontManager->ResetDefaultFont();
  }
  // If the remembered clipboard is this fixture's own Board, none is installed instead, so no
  // pointer to the destroyed Board is left behind.
  void TearDown() override { SetClipboard(Before == &Board ? nullptr : Before); }

  AnsiString Native() { return Board.GetFormat(Doc.NativeFormat).value_or("<none>"); }
  AnsiString Plain() { return Board.GetFormat(Doc.PlainTextFormat).value_or("<none>"); }
  // Stores Text under the plain-text identifier; the paste cases fill the board this way and then
  // call Paste to take the plain-text path.
  void PutText(const AnsiString& Text) { Board.SetFormats({{Doc.PlainTextFormat, Text}}); }
  void PutNative(const AnsiString& Bytes) { Board.SetFormats({{Doc.NativeFormat, Bytes}}); }
  // Plain text pastes in the working font, which the notation's plain runs use.
  void Paste() {
    FontManager->ResetDefaultFont();
    Doc.PasteFromClipboard();
  }

  // The document a native payload holds, in the notation.
  static std::string Payload(const AnsiString& Bytes, AnsiString* RootDump = nullptr) {
    // Decodes a payload the same way every time: the bytes go into the packer's stream, are
    // inflated and rebuilt as a tree, and the root's children are copied into a cleared
    // TZirkDocument so Render can print them in the notation. Decompress also takes an
    // uncompressed stream: the short payload checked below, at most 80 bytes with "ZIRK" near its
    // start, decodes through it to "".
    TDocument raw;
    StringToStream(Bytes, &raw.Packer().Stream());
    raw.Packer().Decompress();
    LoadNativeTree(raw);
    // RootDump is taken before the children are moved, so it still shows the raw root's class and
    // its "Copy" name.
    if (RootDump) *RootDump = DumpTree(raw);
    TZirkDocument doc;
    doc.Clear(false, false);
    raw.CopyChildrenTo(&doc, nullptr);
    return Render(doc);
  }

  TMemoryClipboard Board;
  TClipboard* Before = nullptr;
  TZirkDocument Doc;
};

// ---- copy ----

TEST_F(ClipboardTest, CopyPutsTheSelectedNodesAndTheirText) {
  // Doc is built, Clip is what the native payload renders to, and Text is the plain-text format.
  // Traced: "[a$b^c~d|#|e!f]" gives "b\tc\nde", so a tab item becomes a tab, a line break becomes
  // a line feed and the image adds nothing. Paragraphs are joined by one line feed, as
  // "[ab$cd][ef!gh]" gives "cd\nef".
  struct TRow {
    const char* Doc;
    const char* Clip;
    const char* Text;
  } rows[] = {
      {"[ab$cde!fg]", "[cde]", "cde"},
      {"[ab!cde$fg]", "[cde]", "cde"},
      {"[ab$cd][ef!gh]", "[cd][ef]", "cd\nef"},
      {"[a$b^c~d|#|e!f]", "[b^c~d|#e]", "b\tc\nde"},
      {"[x$y]({<[in]>})[z!w]", "[y]({<[in]>})[z]", "y\nin\nz"},
      {"[*ab|c$d|/ef!g]", "[d|/ef]", "def"},
      // One image selected as an object travels inside copies of its containers.
      {"({<[ab|$!#cd]>})", "({<[#]>})", ""},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Doc);
    Build(Doc, row.Doc);
    const std::string before = Render(Doc);
    Doc.CopyToClipboard();
    EXPECT_EQ(Payload(Native()), row.Clip);
    EXPECT_EQ(Plain(), row.Text);
    // Copying must leave the rendered document as it was and add no undo record.
    EXPECT_EQ(Render(Doc), before);
    EXPECT_EQ(Doc.UndoStack->Count(), 0);
  }
}

TEST_F(ClipboardTest, PayloadIsTheClipDocumentsStreamCompressedAboveEightyBytes) {
  // Without selected items the copy is an empty "Copy" document: a short, plain stream.
  Build(Doc, "[ab!cd]");
  Doc.CopyToClipboard();
  AnsiString root;
  EXPECT_EQ(Payload(Native(), &root), "");
  EXPECT_NE(root.find("TDocument"), AnsiString::npos);
  EXPECT_NE(root.find("Copy"), AnsiString::npos);
  // An empty copy stays within the 80-byte limit, so it is stored uncompressed and its signature
  // string starts within the first four bytes.
  EXPECT_LE(Native().size(), 80u);
  EXPECT_LT(Native().find("ZIRK"), 4u);
  EXPECT_EQ(Plain(), "");

  // Twenty-five selected letters push the stream over 80 bytes, so the payload is zlib data; 0x78
  // 0x9C is the usual zlib header for default compression.
  Build(Doc, "[a$bcdefghijklmnopqrstuvwxyz!z]");
  Doc.CopyToClipboard();
  ASSERT_GT(Native().size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(Native()[0]), 0x78);
  EXPECT_EQ(static_cast<unsigned char>(Native()[1]), 0x9C);
  EXPECT_EQ(Payload(Native()), "[bcdefghijklmnopqrstuvwxyz]");
}

// Cut is one step. The clipboard gets "cd\nef", the deleted range joins "ab" and "gh" into one
// paragraph, and a single ukDeleteRange record covers both.
TEST_F(ClipboardTest, CutCopiesThenDeletesTheRange) {
  Build(Doc, "[ab$cd][ef!gh]");
  Doc.CutToClipboard();
  EXPECT_EQ(Render(Doc), "[ab!|gh]");
  EXPECT_EQ(Plain(), "cd\nef");
  ASSERT_EQ(Doc.UndoStack->Count(), 1);
  EXPECT_EQ(Doc.UndoStack->Peek()->Kind, ukDeleteRange);
}

// A copy puts an object-selected image into its payload, but a cut of an image selected alone does
// nothing: the stored "keep" survives and no record is made.
TEST_F(ClipboardTest, CutOfASelectedImageAloneDoesNothing) {
  Build(Doc, "[ab|$!#cd]");
  const std::string before = Render(Doc);
  PutText("keep");
  Doc.CutToClipboard();
  EXPECT_EQ(Render(Doc), before);
  EXPECT_EQ(Plain(), "keep");
  EXPECT_EQ(Doc.UndoStack->Count(), 0);
}

TEST_F(ClipboardTest, NothingHappensWhileTheCaretHasNoItem) {
  Build(Doc, "[ab$cd!ef]");
  // Resetting the caret leaves it without an item. Copy, cut and paste must then all leave the
  // clipboard, the tree, the undo stack and UndoLock untouched.
  Doc.Caret->Reset();
  const AnsiString dump = DumpTree(Doc);
  PutText("XY");
  Doc.CopyToClipboard();
  Doc.CutToClipboard();
  EXPECT_EQ(Plain(), "XY");
  Paste();
  EXPECT_EQ(DumpTree(Doc), dump);
  EXPECT_EQ(Doc.UndoStack->Count(), 0);
  EXPECT_EQ(Doc.UndoLock, 0);
}

// ---- paste ----

struct TPasteCase {
  const char* Name;
  const char* Doc;
  const char* Text;
  const char* After;
};

// Traced: "a\tb" pasted into "[ab!cd]" makes "a", a tab item and "b", giving "[aba^b!cd]".
// "x\n\ny" makes three paragraphs with an empty "[_]" between them, while a single trailing line
// feed adds none.
const TPasteCase kPasteCases[] = {
    {"one line goes inline, the caret after it", "[ab!cd]", "XY", "[abXY!cd]"},
    {"a tab pastes as a tab item", "[ab!cd]", "a\tb", "[aba^b!cd]"},
    {"a final line feed adds no paragraph", "[ab!cd]", "x\n", "[abx!cd]"},
    {"two lines join both halves", "[ab!cd]", "P\nQ", "[abP][Q!cd]"},
    {"an empty line in between", "[ab!cd]", "x\n\ny", "[abx][_][y!cd]"},
    {"two lines at a run's start", "[!abcd]", "P\nQ", "[P][Q!abcd]"},
    {"two lines at a run's end", "[abcd!]", "P\nQ", "[abcdP][Q!]"},
    {"two lines in a cell", "({<[a!b][c]>})[z]", "P\nQ", "({<[aP][Q!b][c]>})[z]"},
    // The split of a last cell's last paragraph goes after the table, and the paste with it.
    {"two lines in a last cell", "({<[a!b]>})[z]", "P\nQ", "({<[aP]>})[Q!b][z]"},
    {"inline before an image, the caret staying on it", "[ab|!#]", "XY", "[abXY|!#]"},
    {"inline into a link keeps both halves linked", "[@ab!cd]", "XY", "[@ab|XY|@!cd]"},
    {"over a selection", "[ab$cd!ef]", "X", "[abX!ef]"},
    {"over a selection across paragraphs", "[ab$cd][ef!gh]", "P\nQ", "[abP][Q!gh]"},
    {"empty text pastes nothing", "[ab!cd]", "", "[ab!cd]"},
};

class PasteCase : public ClipboardTest, public ::testing::WithParamInterface<TPasteCase> {};

// Every case, even the empty text, must leave exactly one ukPaste record, a sound tree, UndoLock
// back at 0 and no selection. One Undo must then restore the dump taken before the paste.
TEST_P(PasteCase, ResultOneRecordAndUndo) {
  const TPasteCase& c = GetParam();
  Build(Doc, c.Doc);
  const AnsiString before = DumpTree(Doc);
  PutText(c.Text);
  Paste();
  EXPECT_EQ(Render(Doc), c.After);
  ExpectSound(Doc);
  EXPECT_EQ(Doc.UndoLock, 0);
  ASSERT_EQ(Doc.UndoStack->Count(), 1);
  EXPECT_EQ(Doc.UndoStack->Peek()->Kind, ukPaste);
  EXPECT_FALSE(Doc.Selection->HasSelection());
  Doc.Undo();
  EXPECT_EQ(DumpTree(Doc), before);
}

// Generated test names may hold only letters, digits and underscores, so only the letters and
// digits of Name are kept: "a tab pastes as a tab item" becomes "atabpastesasatabitem".
INSTANTIATE_TEST_SUITE_P(PlainText, PasteCase, ::testing::ValuesIn(kPasteCases),
                         [](const auto& Info) {
                           std::string name;
                           for (const char* p = Info.param.Name; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// Both formats are offered. The bold run in the result shows that the native payload was pasted
// and "plain" was passed over.
TEST_F(ClipboardTest, NativeIsPreferredToPlainText) {
  Build(Doc, "[x|$*bold|y!z]");
  Doc.CopyToClipboard();
  AnsiString native = Native();
  Board.SetFormats({{Doc.NativeFormat, native}, {Doc.PlainTextFormat, "plain"}});
  Build(Doc, "[ab!cd]");
  Paste();
  EXPECT_EQ(Render(Doc), "[ab|*bold|y!cd]");
}

TEST_F(ClipboardTest, CopyThenPasteIntoAnEmptyDocumentGivesTheSameTree) {
  const char* source = "[$a|*bold|c^d~e|#][_]({<[in cell]><[x][y]>})[last!]";
  Build(Doc, source);
  // Pins the fixed end at offset 0 of the first paragraph's first item, so the copy runs from the
  // very start to the caret at the end of "[last!]".
  Doc.Selection->FixedEnd->SetPosition(Doc.FirstChild()->FirstChild(), 0, -1);
  Doc.CopyToClipboard();
  TZirkDocument copy;
  // Pasting into a document of one empty paragraph must reproduce the source tree exactly,
  // including the empty paragraph, the image and the nested table.
  Build(copy, "[!_]");
  copy.PasteFromClipboard();
  // Doc is rebuilt so the copy is compared with a fresh build of the same notation.
  Build(Doc, source);
  EXPECT_EQ(DumpTree(copy), DumpTree(Doc));
  ExpectSound(copy);
}

TEST_F(ClipboardTest, NoFormatChangesNothingButKeepsTheRecord) {
  Build(Doc, "[ab$cd!ef]");
  const AnsiString dump = DumpTree(Doc);
  // With no format on the board the paste changes nothing, yet it still leaves one undo record and
  // releases UndoLock.
  Board.Clear();
  Paste();
  EXPECT_EQ(DumpTree(Doc), dump);
  EXPECT_EQ(Doc.UndoStack->Count(), 1);
  EXPECT_EQ(Doc.UndoLock, 0);
}

TEST_F(ClipboardTest, MalformedPayloadRaisesAndLeavesEverythingAsItWas) {
  // A real payload cut short, one that does not inflate, and one whose root is wrong.
  Build(Doc, "[a$bc][de!f]");
  Doc.CopyToClipboard();
  // The payload is inflated once to get the whole uncompressed stream, which is then cut 3 bytes
  // short below.
  TMemoryDataPacker raw;
  StringToStream(Native(), &raw.Stream());
  raw.Decompress();
  const AnsiString whole = StreamToString(raw.Stream());
  // Has the right signature and version but a paragraph as its root class, so only the root check
  // can turn it away.
  TMemoryDataPacker wrongRoot;
  wrongRoot.WriteString("ZIRK");
  wrongRoot.WriteInteger(ZirkFileVersion);
  wrongRoot.WriteString("TParagraph");
  wrongRoot.WriteByte(0);

  // An empty payload, non-zlib bytes, a zlib header followed by bytes that do not inflate, a
  // truncated stream and a wrong root must each throw.
  const AnsiString payloads[] = {
      "", "garbage", AnsiString("\x78\x9c\x01\x02\x03", 5), whole.substr(0, whole.size() - 3),
      StreamToString(wrongRoot.Stream()),
  };
  for (const AnsiString& payload : payloads) {
    SCOPED_TRACE(payload.size());
    Build(Doc, "[ab$cd][ef!gh]");
    // One step is recorded before the paste, so the test can see that a failed paste neither adds
    // nor removes undo records.
    Doc.RecordUndo(ukTyping);
    const AnsiString dump = DumpTree(Doc);
    const std::string shown = Render(Doc);
    PutNative(payload);
    EXPECT_ANY_THROW(Doc.PasteFromClipboard());
    EXPECT_EQ(DumpTree(Doc), dump);
    EXPECT_EQ(Render(Doc), shown);
    EXPECT_EQ(Doc.UndoLock, 0);
    EXPECT_EQ(Doc.UndoStack->Count(), 1);
    ExpectSound(Doc);
    // Empties the stack so that each payload again starts from a single record.
    Doc.ClearUndo();
  }
}

// A payload that inflates to far more than the reader takes in at a time: pasted whole, and,
// spoilt past what the reader took first, refused with the document left as it was.
TEST_F(ClipboardTest, LongPayloadPastesWholeAndSpoiltLateLeavesEverythingAsItWas) {
  // Builds 6000 paragraphs; a "$" after the first "[" and a "!" before the last "]" select the
  // whole document.
  std::string source;
  for (int i = 0; i < 6000; ++i) source += "[paragraph " + std::to_string(i) + " with some words in it]";
  source.insert(1, "$");
  source.insert(source.size() - 1, "!");
  Build(Doc, source.c_str());
  Doc.CopyToClipboard();
  const AnsiString payload = Native();
  ASSERT_TRUE(TMemoryDataPacker::IsZlib(reinterpret_cast<const uint8_t*>(payload.data()), payload.size()));
  TMemoryDataPacker inflated;
  StringToStream(payload, &inflated.Stream());
  inflated.Decompress();
  // The inflated stream must exceed 1 MiB (1 << 20 bytes).
  ASSERT_GT(inflated.Stream().Size(), 1 << 20);

  TZirkDocument copy;
  Build(copy, "[!_]");
  copy.PasteFromClipboard();
  EXPECT_EQ(copy.ChildCount(), Doc.ChildCount());
  EXPECT_EQ(GetPlainText(copy), GetPlainText(Doc));
  ExpectSound(copy);

  AnsiString spoilt = payload;
  // Inverts 16 compressed bytes starting at three quarters of the payload. For example, a
  // 40000-byte payload has bytes 30000 to 30015 flipped, so the damage lies well past the start of
  // the stream.
  for (size_t i = spoilt.size() * 3 / 4; i < spoilt.size() * 3 / 4 + 16; ++i) spoilt[i] = static_cast<char>(~spoilt[i]);
  Build(copy, "[ab$cd][ef!gh]");
  copy.ClearUndo();
  // A single recorded step shows that the refused paste leaves the undo stack at one record.
  copy.RecordUndo(ukTyping);
  const AnsiString dump = DumpTree(copy);
  PutNative(spoilt);
  EXPECT_ANY_THROW(copy.PasteFromClipboard());
  EXPECT_EQ(DumpTree(copy), dump);
  EXPECT_EQ(copy.UndoLock, 0);
  EXPECT_EQ(copy.UndoStack->Count(), 1);
  ExpectSound(copy);
}

TEST_F(ClipboardTest, UndoAfterANativePasteRestoresTheTree) {
  Build(Doc, "[x$y]({<[in]>})[z!w]");
  Doc.CopyToClipboard();
  Build(Doc, "[ab$cd][ef!gh][ij]");
  const AnsiString before = DumpTree(Doc);
  Paste();
  // Pasting over "cd][ef": "ab" joins the payload's first paragraph "y", the table follows, and
  // "z" joins "gh" with the caret between them; "[ij]" is left untouched.
  EXPECT_EQ(Render(Doc), "[aby]({<[in]>})[z!gh][ij]");
  Doc.Undo();
  EXPECT_EQ(DumpTree(Doc), before);
}

// Cut and paste beside a table, again and again, as the keys do it: the tree stays as
// deep as it was, every cell keeps a paragraph, and the document still saves.
TEST_F(ClipboardTest, CutAndPasteBesideATableKeepsTheTreeSound) {
  struct TCase {
    const char* Doc;
    int Right;  // Shift+Right presses per round
    int Left;   // Left presses before the paste
  } cases[] = {
      {"[bef!ore]({<[cell]>})[after]", 2, 1},
      {"[bef!ore]({<[cell]>})[after]", 5, 1},
      {"[before]({<[ce!ll]><[x]>})[after]", 3, 2},
      {"[before]({<[cell]>}{<[y!z]>})[after]", 4, 1},
  };
  // Walks the whole tree in NextNode order. Depth is capped at 5, a cell must start with a
  // paragraph, and every child of a cell must be a paragraph. ASSERT_LE here returns only from the
  // lambda.
  const auto expectCellsOfParagraphs = [this](const char* After) {
    SCOPED_TRACE(After);
    ExpectSound(Doc);
    for (TNode* n = Doc.FirstChild(); n; n = n->NextNode()) {
      ASSERT_LE(n->NodeLevel(), 5);
      if (NodeAs<TTableCell>(n)) { EXPECT_TRUE(NodeAs<TParagraph>(n->FirstChild())) << "a cell without a paragraph"; }
      if (NodeAs<TTableCell>(n->Parent())) { EXPECT_TRUE(NodeAs<TParagraph>(n)) << "a table inside a cell"; }
    }
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Doc);
    Build(Doc, c.Doc);
    for (int round = 0; round < 24; ++round) {
      SCOPED_TRACE(round);
      // Each round selects from the caret over c.Right presses, as Shift+Right would, and cuts. It
      // then moves c.Left presses left and pastes what was cut.
      Doc.Selection->Clear(false);
      Doc.Selection->GetFirst().Assign(*Doc.Caret);
      for (int i = 0; i < c.Right; ++i) Doc.Caret->MoveRight();
      Doc.Selection->GetLast().Assign(*Doc.Caret);
      // The Right presses may leave the selection empty, for instance at the document's end; the
      // cut is skipped then.
      if (Doc.Selection->HasSelection()) Doc.CutToClipboard();
      expectCellsOfParagraphs("cut");
      Doc.Selection->Clear(false);
      for (int i = 0; i < c.Left; ++i) Doc.Caret->MoveLeft();
      Paste();
      expectCellsOfParagraphs("paste");
    }
    TMemoryStream saved;
    // After 24 rounds the document must still save and copy without throwing.
    EXPECT_NO_THROW(Doc.SaveToStream(saved));
    EXPECT_NO_THROW(Doc.CopyToClipboard());
  }
}

// ---- plain text ----

TEST(PlainText, SetPlainTextMakesOneParagraphPerLine) {
  // A line ends at CR LF, a lone CR or LF, and one trailing line end adds no paragraph: "a\n"
  // gives "[a]" but "\n" gives one empty paragraph. Tabs become tab items with empty runs at the
  // edges, so "\ta\t" gives "[_^a^_]". UTF-8 text passes through unchanged.
  struct TRow {
    const char* Text;
    const char* Doc;
  } rows[] = {
      {"", ""},
      {"a", "[a]"},
      {"a\n", "[a]"},
      {"\n", "[_]"},
      {"x\n\ny", "[x][_][y]"},
      {"a\r\nb\rc\n\r", "[a][b][c][_]"},
      {"\ta\t", "[_^a^_]"},
      {"a\t\tb", "[a^_^b]"},
      {"h\xC3\xA9", "[h\xC3\xA9]"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Text);
    TZirkDocument doc;
    // Starts from a cleared document and the default font so the runs render as plain runs.
    doc.Clear(false, false);
    FontManager->ResetDefaultFont();
    TZirkDocument::SetPlainText(row.Text, doc);
    EXPECT_EQ(Render(doc), row.Doc);
  }
}

// Traced: "[ab][][cd]" gives "ab\ncd", so an empty paragraph adds no line. An image adds nothing,
// and cells are joined by line feeds like paragraphs.
TEST(PlainText, GetPlainTextGathersRunsTabsAndLineEnds) {
  struct TRow {
    const char* Doc;
    const char* Text;
  } rows[] = {
      {"[ab][][cd]", "ab\ncd"},
      {"[a~][b~~]", "a\n\nb"},
      {"[a|#|b]", "ab"},
      {"({<[x]><[y]>})", "x\ny"},
      {"[a^b]", "a\tb"},
      {"", ""},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Doc);
    TZirkDocument doc;
    Build(doc, row.Doc);
    EXPECT_EQ(WideToUtf8(GetPlainText(doc)), row.Text);
  }
  // A lone text item yields nothing while a paragraph yields its text, so text is gathered only
  // from items under a paragraph.
  TTextItem leaf;
  leaf.SetText(u"alone");
  EXPECT_EQ(GetPlainText(leaf), u"");
  TParagraph paragraph;
  paragraph.AddText(u"p");
  EXPECT_EQ(GetPlainText(paragraph), u"p");
}

}  // namespace
}  // namespace zirk::test

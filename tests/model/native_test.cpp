/*
 * Tests for the native file format. They cover round trips by stream and by file, the exact bytes
 * of a small file, how older and later versions are read, and how stored lengths are converted
 * from the file's resolution. They also check malformed, truncated, compressed and oversized
 * input. The helpers at the top build short entries by hand; the tests also use `TStreamWriter` to
 * write records field by field, so one field at a time can be changed. Nearly every check compares
 * `DumpTree` text, so two trees count as equal when their dumps are.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "docfixture.h"
#include "model/base/zirklib.h"
#include "model/base/zirkutf.h"
#include "platform/text/zirkscreen.h"
#include "platform/text/zirkbitmap.h"
#include "platform/text/zirkbmpcodec.h"

using namespace zirk;
using namespace zirk::test;

namespace {

// Writes V as four little-endian bytes, so 7 gives 07 00 00 00, the bytes checked after the
// signature in `AbcExampleIsByteExact`.
std::string Le32(int32_t V) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint32_t>(V) >> (8 * i)) & 0xFF);
  return s;
}
// Each helper writes the short entry form: a zero byte, a one-byte length, then the payload. An
// int is therefore 6 bytes and a byte entry 3.
std::string IntEntry(int32_t V) { return std::string("\x00\x04", 2) + Le32(V); }
// The length is cast to a single char, so this form only fits strings of up to 255 bytes.
std::string StrEntry(const std::string& S) { return std::string(1, '\0') + static_cast<char>(S.size()) + S; }
std::string ByteEntry(uint8_t B) { return std::string("\x00\x01", 2) + static_cast<char>(B); }

// Returns the file form of the document, which is compressed once the stream passes the packer's
// threshold.
std::string SavedBytes(TZirkDocument& Doc) {
  TMemoryStream s;
  Doc.SaveToStream(s);
  return BytesOf(s);
}

void LoadBytes(TZirkDocument& Doc, const std::string& Bytes) {
  TMemoryStream s;
  SetBytes(s, Bytes);
  Doc.LoadFromStream(s);
}

}  // namespace

class NativeFormat : public TTempDir {};

// A long document is read node by node into growing lists: the room left over for more
// children would stay with every paragraph, row and cell.
TEST_F(NativeFormat, LoadedChildListsKeepNoSpareRoom) {
  // Odd run counts such as 7 and 13 give child lists of several sizes next to those of the rich
  // document.
  TZirkDocument doc;
  BuildRichDocument(doc);
  for (int runs : {1, 4, 7, 13}) {
    TParagraph* p = doc.AddParagraph(doc);
    for (int i = 0; i < runs; ++i) p->AddText(u"w");
  }
  const std::string before = DumpTree(doc);
  TZirkDocument loaded;
  LoadBytes(loaded, SavedBytes(doc));
  // Checks that the tree itself survived before its lists are measured.
  ASSERT_EQ(DumpTree(loaded), before);
  int lists = 0;
  // Walks every node of the loaded tree in order, starting from the document itself.
  for (TNode* n = &loaded; n; n = n->NextNode()) {
    if (!n->HasChildNodes()) continue;
    ++lists;
    // Each child block must be a header of two 32-bit words plus one pointer per child and nothing
    // more. For example, 13 runs on a 64-bit build give 8 + 13 × 8 = 112 bytes.
    EXPECT_EQ(n->Children().BlockSize(), 2 * sizeof(uint32_t) + static_cast<size_t>(n->ChildCount()) * sizeof(TNode*))
        << n->ClassName() << " " << n->Name << " with " << n->ChildCount() << " children";
  }
  // Makes sure the walk actually met enough lists for the check to mean something.
  EXPECT_GT(lists, 10);
}

// A stream may hand out fewer bytes than asked for (a pipe does): a compressed file is
// read from it as it comes, a piece at a time, never copied whole first.
TEST_F(NativeFormat, CompressedFileLoadsFromAStreamOfShortReads) {
  // A stream that returns at most 5 bytes per `Read` and counts the calls. `Seek` is passed
  // through to the bytes it holds, and writes store nothing.
  class TShortReads : public TStream {
   public:
    explicit TShortReads(const std::string& Bytes) { SetBytes(FBytes, Bytes); }
    int64_t Read(void* Buffer, int64_t Count) override {
      ++Reads;
      return FBytes.Read(Buffer, std::min<int64_t>(Count, 5));
    }
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FBytes.Seek(Offset, Origin); }
    void SetSize(int64_t) override {}
    int Reads = 0;

   private:
    TMemoryStream FBytes;
  };
  TZirkDocument doc;
  BuildRichDocument(doc);
  const std::string saved = SavedBytes(doc);
  ASSERT_TRUE(TMemoryDataPacker::IsZlib(reinterpret_cast<const uint8_t*>(saved.data()), saved.size()));
  TShortReads source(saved);
  TZirkDocument loaded;
  loaded.LoadFromStream(source);
  EXPECT_EQ(DumpTree(loaded), DumpTree(doc));
  // More reads than size / 5 means the loader kept asking as the short reads came in, rather than
  // failing on the first short one.
  EXPECT_GT(source.Reads, static_cast<int>(saved.size() / 5));

  // Cutting the last 9 bytes leaves the compressed data unfinished, so inflating must fail partway
  // through.
  TShortReads cut(saved.substr(0, saved.size() - 9));
  EXPECT_THROW(loaded.LoadFromStream(cut), EDecompressionError);
  EXPECT_EQ(DumpTree(loaded), DumpTree(doc)) << "a failed load leaves the document as it was";
}

TEST_F(NativeFormat, RichDocumentRoundTripsByStreamAndByFile) {
  TZirkDocument doc;
  BuildRichDocument(doc);
  const std::string before = DumpTree(doc);
  const std::vector<TZirkFont*> fonts = FontsOf(doc);
  // The rich document is expected to use seven distinct fonts, and later checks compare the exact
  // font pointers.
  ASSERT_EQ(fonts.size(), 7u);

  TZirkDocument byStream;
  LoadBytes(byStream, SavedBytes(doc));
  EXPECT_EQ(DumpTree(byStream), before);
  EXPECT_EQ(FontsOf(byStream), fonts) << "runs take the same interned fonts";
  // `FileVersion` reports the version written in the file, which is 7 for what the writer writes
  // now.
  EXPECT_EQ(byStream.FileVersion, 7);

  const std::string name = File("rich.zrk");
  doc.SaveToFile(name);
  TZirkDocument byFile;
  byFile.LoadFromFile(name);
  EXPECT_EQ(DumpTree(byFile), before);
  EXPECT_EQ(FontsOf(byFile), fonts);

  // Loading the file this document saved replaces its tree with an equal one.
  doc.LoadFromFile(name);  // over itself
  EXPECT_EQ(DumpTree(doc), before);
}

TEST_F(NativeFormat, TableAndCellSettingsSurviveWithoutShowingAsExtensions) {
  TZirkDocument doc;
  BuildRichDocument(doc);
  TZirkDocument loaded;
  LoadBytes(loaded, SavedBytes(doc));
  // The table is expected as the third top-level child of the rich document.
  auto* table = NodeAs<TTable>(loaded.Child(2));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Border, 3);
  EXPECT_EQ(table->CellPadding, 5);
  EXPECT_EQ(table->CellSpacing, 6);
  EXPECT_EQ(table->BackColor, 0x00FF00);
  ASSERT_EQ(table->Columns.size(), 2u);
  EXPECT_EQ(table->Columns[1]->Value, 50);
  EXPECT_EQ(table->Columns[1]->Kind, vkPercent);
  // The table settings come back as fields, leaving no extension text behind. The cell keeps only
  // its own extension line.
  EXPECT_TRUE(table->Extensions.empty());
  auto* cell = NodeAs<TTableCell>(table->FirstChild()->FirstChild());
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->ColSpan, 2);
  EXPECT_EQ(cell->Extensions, "30=td\n");
  // The source keeps its own extensions after the save.
  EXPECT_EQ(DumpTree(doc), DumpTree(loaded));
}

TEST(NativeTableSettings, DefaultsWriteNoLineAndBadLinesAreDropped) {
  TZirkDocument doc;
  // Builds an empty table with one row and one cell holding a paragraph, all with default
  // settings.
  Add<TTableCell>(*Add<TTableRow>(*Add<TTable>(doc)))->AddParagraph();
  doc.SaveDocument();
  // The search runs over the uncompressed packer stream, so a written settings line would show up
  // as plain text.
  EXPECT_EQ(BytesOf(doc.Packer().Stream()).find("zirk."), std::string::npos)
      << "a table with a new table's settings is stored as version 7 stores it";

  // `ext` is the settings line given as the table's extension text. `border` and `columns` are
  // what the load should produce from it.
  struct Case { const char* ext; uint16_t border; size_t columns; };
  const Case cases[] = {
      {"zirk.table=7 1 1 -1 0 0\n", 7, 0},
      {"zirk.table=7 x 1 -1 0 0\n", 1, 0},              // not numbers: defaults
      {"zirk.table=7 1 1\n", 1, 0},                     // too few
      {"zirk.table=99999 1 1 0 0 9 5 7\n", 65535, 1},   // clamped; unknown unit
  };
  for (const auto& c : cases) {
    TStreamWriter w;
    // Writes a root, then a single `TTable` record whose extension text is the case's line,
    // followed by empty container fields.
    w.Root(ScreenDPI()).Head("TTable", 1, "t", c.ext).Container(0, 0, 0, 0, 0, 0);
    TZirkDocument target;
    LoadBytes(target, w.Bytes());
    auto* table = NodeAs<TTable>(target.FirstChild());
    ASSERT_NE(table, nullptr) << c.ext;
    EXPECT_EQ(table->Border, c.border) << c.ext;
    EXPECT_EQ(table->Columns.size(), c.columns) << c.ext;
    // The settings line is consumed even when it is rejected, so it never stays as extension text.
    EXPECT_TRUE(table->Extensions.empty()) << c.ext;
    if (c.columns) {
      // A column with a unit the reader does not know keeps `vkNone`.
      EXPECT_EQ(table->Columns[0]->Kind, vkNone);
    }
  }
}

TEST(NativeBytes, AbcExampleIsByteExact) {
  TZirkDocument doc;
  doc.AddParagraph()->AddText(u"abc");
  doc.SaveDocument();
  const std::string bytes = BytesOf(doc.Packer().Stream());
  const TSheetInfo& f = *doc.SheetInfo;
  // The expected bytes in order: the signature, version 7, the root record's class, level 0 and
  // name, then the page fields in the order listed below.
  std::string expected = StrEntry("ZIRK") + IntEntry(7) + StrEntry("TZirkDocument") + ByteEntry(0) + StrEntry("Main");
  for (int32_t v : {f.TopMargin, f.LeftMargin, f.BottomMargin, f.RightMargin, f.PageColor, f.PageWidth, f.PageHeight,
                    f.Resolution, f.PaperKind, f.WebLayout})
    expected += IntEntry(v);
  // A paragraph record has its class, level 1, a name, an empty extension string, five zero ints,
  // three bytes and two more ints.
  expected += StrEntry("TParagraph") + ByteEntry(1) + StrEntry("nd_1") + StrEntry("");
  for (int i = 0; i < 5; ++i) expected += IntEntry(0);
  expected += ByteEntry(0) + ByteEntry(0) + ByteEntry(1) + IntEntry(0) + IntEntry(0);
  // The run record ends with its text. Only this prefix is compared, so the font fields that
  // follow are not checked.
  expected += StrEntry("TTextItem") + ByteEntry(2) + StrEntry("nd_1_1") + StrEntry("") + StrEntry("abc");
  EXPECT_EQ(bytes.substr(0, expected.size()), expected);
  EXPECT_EQ(bytes.substr(0, 6), std::string("\x00\x04ZIRK", 6));
  // `StrEntry("ZIRK")` takes 6 bytes, so the version entry sits at offsets 6 to 11: 00 04 07 00 00
  // 00.
  EXPECT_EQ(expected.substr(6, 6), std::string("\x00\x04\x07\x00\x00\x00", 6));

  // The file form is compressed, since it is longer than 80 bytes.
  const std::string saved = SavedBytes(doc);
  // The file form has to start with the two header bytes of a compressed stream, not with the
  // signature entry.
  EXPECT_EQ(saved.substr(0, 2), "\x78\x9C");
}

TEST(NativeBytes, ShortScratchTreeStaysUncompressedAndBothFormsLoad) {
  TDocument clip;
  clip.Name = "Copy";
  // A nameless plain document with no children saves to at most 80 bytes, so `Compress` leaves the
  // stream as it is and returns false.
  clip.SaveDocument();
  EXPECT_FALSE(clip.Packer().Compress()) << "80 bytes or less stay as they are";
  const std::string plain = BytesOf(clip.Packer().Stream());
  TZirkDocument fromPlain;
  // A plain `TDocument`'s stream loads into the editor document, keeping its name.
  LoadBytes(fromPlain, plain);
  EXPECT_EQ(fromPlain.Name, "Copy");
  EXPECT_EQ(fromPlain.ChildCount(), 0);

  TZirkDocument doc;
  BuildRichDocument(doc);
  doc.SaveDocument();
  const std::string uncompressed = BytesOf(doc.Packer().Stream());
  TZirkDocument fromUncompressed;
  // The loader also accepts an uncompressed stream longer than the threshold, not only the
  // compressed file form.
  LoadBytes(fromUncompressed, uncompressed);
  EXPECT_EQ(DumpTree(fromUncompressed), DumpTree(doc));
}

TEST(NativeBytes, ScratchTreeLoadsIntoAPlainDocument) {
  TDocument clip;
  clip.Name = "Copy";
  auto* p = TZirkDocument::AddParagraph(clip);
  p->AddText(u"x");
  p->AddTab();
  clip.SaveDocument();
  TDocument target;
  // Copies the saved bytes into the target's own packer stream, which `LoadNativeTree` then reads
  // into a plain `TDocument`.
  target.Packer().Stream().CopyFrom(clip.Packer().Stream(), 0);
  LoadNativeTree(target);
  EXPECT_EQ(DumpTree(target), DumpTree(clip));
}

TEST(NativeVersions, Version1HasOnlyTheOldestEntries) {
  TStreamWriter w(1);
  // `TStreamWriter` writes version 1 records here. The paragraph fields carry a first indent of 77
  // and one tab stop, which the checks below expect to be left unset.
  w.Root(0)
      .Head("TParagraph", 1, "p")
      .Container(1, 2, 3, 0, 4, 2)
      .ParagraphFields(2, false, 77, {500})
      .Head("TTextItem", 2, "t")
      .TextFields("abc", "DejaVu Sans", 11, 0x0000FF, fsBold, 1, 0);
  // `WorkFont` has to be set before the load, because a version 1 run takes its background colour
  // from it.
  FontManager->ResetDefaultFont();
  FontManager->WorkFont->BackColor = 0x00AA00;
  TZirkDocument doc;
  LoadBytes(doc, w.Bytes());
  EXPECT_EQ(doc.FileVersion, 1);
  // The root of `Root(0)` stores no resolution, so the margin and page colour checked here are
  // used without conversion.
  EXPECT_EQ(doc.SheetInfo->LeftMargin, 60);
  EXPECT_EQ(doc.SheetInfo->PageColor, 0xFAFAFA);
  auto* p = NodeAs<TParagraph>(doc.FirstChild());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Name, "p");
  EXPECT_EQ(p->ListStyle, 2);
  // Reading `WordWrap` as false shows the byte after the list style was skipped, not read as
  // `WordWrap`.
  EXPECT_FALSE(p->WordWrap) << "the extra byte after the list style was skipped";
  EXPECT_EQ(p->FirstIndent, 0);
  EXPECT_FALSE(p->TabStops.has_value());
  EXPECT_EQ(p->MarginRight, 4);
  auto* run = NodeAs<TTextItem>(p->FirstChild());
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->GetText(), u"abc");
  EXPECT_EQ(run->GetFont()->Style, fsBold);
  EXPECT_EQ(run->GetFont()->BackColor, 0x00AA00) << "the background colour comes from WorkFont";
  EXPECT_TRUE(run->Extensions.empty());
}

TEST(NativeVersions, Version5And6AndWebLayout) {
  struct Case { int32_t version; bool extensions; int32_t web; };
  for (const Case c : {Case{5, false, 0}, Case{6, true, 0}, Case{7, true, 1}}) {
    TStreamWriter w(c.version);
    // Writes the root by hand: class, level 0, name, four margins in the order top, left, bottom,
    // right, then the page colour.
    w.Str("TZirkDocument").Byte(0).Str("Main").Int(10).Int(20).Int(30).Int(40).Int(0x0A0B0C);
    w.Int(600).Int(800).Int(ScreenDPI()).Int(6);
    // The web-layout field is only present from version 7 on.
    if (c.version > 6) w.Int(1);
    w.Head("TParagraph", 1, "p", "30=h2\n").Container(0, 0, 0, 0, 0, 0).ParagraphFields(0, true, 5, {30, 10});
    TZirkDocument doc;
    // `WebLayout` is set before the load so the checks show that versions 5 and 6 reset it to 0
    // rather than keeping the old value.
    doc.SheetInfo->WebLayout = 1;
    LoadBytes(doc, w.Bytes());
    const TSheetInfo& f = *doc.SheetInfo;
    EXPECT_EQ(f.TopMargin, 10) << c.version;
    EXPECT_EQ(f.RightMargin, 40) << c.version;
    EXPECT_EQ(f.PageWidth, 600) << c.version;
    EXPECT_EQ(f.PageHeight, 800) << c.version;
    EXPECT_EQ(f.PaperKind, 6) << c.version;
    EXPECT_EQ(f.WebLayout, c.web) << c.version;
    auto* p = NodeAs<TParagraph>(doc.FirstChild());
    ASSERT_NE(p, nullptr);
    // The paragraph's extension line is read only from version 6 on; version 5 gives no extension.
    EXPECT_EQ(p->GetExtension("30"), c.extensions ? u"h2" : u"") << c.version;
    // Tab stops keep the order they were stored in, even when it is not ascending.
    EXPECT_EQ(*p->TabStops, (std::vector<int32_t>{30, 10})) << "stored order";
    EXPECT_EQ(p->FirstIndent, 5);
  }
}

TEST(NativeVersions, LaterVersionsReadAsSeven) {
  TStreamWriter w(9);
  // A version above 7 is read with version 7's record layout, while `FileVersion` still reports 9.
  w.Root(ScreenDPI()).Head("TParagraph", 1, "p").Container(0, 0, 0, 0, 0, 0).ParagraphFields(0, true, 0, {});
  TZirkDocument doc;
  LoadBytes(doc, w.Bytes());
  EXPECT_EQ(doc.FileVersion, 9);
  EXPECT_EQ(doc.ChildCount(), 1);
}

TEST(NativeResolution, LengthsConvertFromTheStoredResolution) {
  const int screen = ScreenDPI();
  TStreamWriter w;
  // The root stores a resolution of 120 and a left margin of 150. Every length below is stored at
  // 120 dpi.
  w.Root(120, 150)
      .Head("TParagraph", 1, "p")
      .Container(12, 24, 150, 0, -36, 0)
      .ParagraphFields(0, true, 30, {300, 360})
      .Head("TImageItem", 2, "i")
      .Int(120).Int(60).Int(10).Str("x.png").Str("")
      .Head("TTextItem", 2, "t")
      .TextFields("a", "DejaVu Sans", 12, 0, 0, 0, clNone);
  TZirkDocument doc;
  // The zoom is set before loading so the check afterwards shows the load resets it to 1.0.
  doc.SheetInfo->SetZoom(2.5);
  LoadBytes(doc, w.Bytes());
  // Each length converts from 120 dpi to the screen's resolution with rounding. At 96 dpi, 150 ×
  // 96 / 120 = 120 and 300 gives 240.
  const auto conv = [&](int32_t v) { return MulDivRound(v, screen, 120); };
  EXPECT_EQ(doc.SheetInfo->LeftMargin, conv(150));
  EXPECT_EQ(doc.SheetInfo->PageWidth, conv(794));
  EXPECT_EQ(doc.SheetInfo->Resolution, screen);
  EXPECT_EQ(doc.SheetInfo->Zoom, 1.0);
  EXPECT_EQ(doc.SheetInfo->ScaledLeftMargin, doc.SheetInfo->LeftMargin);
  auto* p = NodeAs<TParagraph>(doc.FirstChild());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->MarginLeft, conv(150));
  EXPECT_EQ(p->MarginRight, conv(-36));
  EXPECT_EQ(p->FirstIndent, conv(30));
  EXPECT_EQ(*p->TabStops, (std::vector<int32_t>{conv(300), conv(360)}));
  auto* image = NodeAs<TImageItem>(p->FirstChild());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), conv(120));
  EXPECT_EQ(image->Border, conv(10));
  auto* run = NodeAs<TTextItem>(p->LastChild());
  // Font sizes are not scaled by the resolution.
  EXPECT_EQ(run->GetFont()->Size, 12) << "font sizes are points";
  if (screen == 96) {
    EXPECT_EQ(doc.SheetInfo->LeftMargin, 120);
    EXPECT_EQ(p->MarginLeft, 120);
    EXPECT_EQ((*p->TabStops)[0], 240);
    EXPECT_EQ(p->FirstIndent, 24);
  }
}

TEST(NativeResolution, ImpossiblePageValuesAreRepaired) {
  struct Case { int32_t resolution, width, height, kind, left; };
  const Case cases[] = {
      {0, 500, 600, 4, 60},        // no resolution: the screen's, nothing converted
      {-96, 500, 600, 4, 60},
      {96, 0, -5, 4, 60},          // no page size: the paper's
      {96, 500, 600, 99, -40},     // a paper kind outside the table, a negative margin
  };
  const int screen = ScreenDPI();
  for (const auto& c : cases) {
    TStreamWriter w;
    // Writes the root by hand with the case's left margin, then the size, resolution, paper kind
    // and a web-layout value of 0.
    w.Str("TZirkDocument").Byte(0).Str("Main").Int(60).Int(c.left).Int(60).Int(60).Int(0);
    w.Int(c.width).Int(c.height).Int(c.resolution).Int(c.kind).Int(0);
    TZirkDocument doc;
    LoadBytes(doc, w.Bytes());
    const TSheetInfo& f = *doc.SheetInfo;
    // When the stored resolution is zero or negative, the screen's is used, so the ratio is 1 and
    // lengths stay as stored.
    const int32_t stored = c.resolution > 0 ? c.resolution : screen;
    EXPECT_EQ(f.Resolution, screen);
    EXPECT_GE(f.LeftMargin, 0);
    EXPECT_GE(f.PaperKind, 0);
    // A paper kind outside the table is brought into the range 0 to 7.
    EXPECT_LE(f.PaperKind, 7);
    const TPoint paper = GetPaperSizePx(f.PaperKind, screen);
    // A positive size is converted from the stored resolution; a zero or negative one is replaced
    // by the paper kind's size. For example, width 500 at 96 dpi on a 96-dpi screen stays 500.
    EXPECT_EQ(f.PageWidth, c.width > 0 ? MulDivRound(c.width, screen, stored) : paper.X) << c.resolution;
    EXPECT_EQ(f.PageHeight, c.height > 0 ? MulDivRound(c.height, screen, stored) : paper.Y) << c.resolution;
  }
}

// ---- malformed input ----

namespace {

// The threshold is set to zero so even short streams are compressed, which the default 80-byte
// threshold would leave plain.
std::string Compressed(const std::string& Plain) {
  TMemoryDataPacker p;
  SetBytes(p.Stream(), Plain);
  p.CompressThreshold = 0;
  p.Compress();
  return BytesOf(p.Stream());
}

// A root with one paragraph, one run of "abc" and a single tab stop: the smallest valid tree the
// malformed cases start from.
std::string ValidPlain() {
  TStreamWriter w;
  w.Root(ScreenDPI())
      .Head("TParagraph", 1, "p")
      .Container(0, 0, 0, 0, 0, 0)
      .ParagraphFields(0, true, 0, {100})
      .Head("TTextItem", 2, "t")
      .TextFields("abc", "DejaVu Sans", 12, 0, 0, 0, clNone);
  return w.Bytes();
}

// Writes one record per class and level with the least fields that class needs. A load then fails
// only on the shape of the tree.
std::string Records(std::initializer_list<std::pair<const char*, uint8_t>> Nodes) {
  TStreamWriter w;
  w.Root(ScreenDPI());
  for (auto [cls, level] : Nodes) {
    w.Head(cls, level, "n");
    const std::string c = cls;
    if (c == "TParagraph") w.Container(0, 0, 0, 0, 0, 0).ParagraphFields(0, true, 0, {});
    if (c == "TTable" || c == "TTableRow" || c == "TContainer") w.Container(0, 0, 0, 0, 0, 0);
    if (c == "TTableCell") w.Container(0, 0, 0, 0, 0, 0).Int(clNone);
    if (c == "TTextItem") w.TextFields("x", "DejaVu Sans", 12, 0, 0, 0, clNone);
    if (c == "TWhiteSpace") w.Byte(3);
  }
  return w.Bytes();
}

struct BadCase {
  const char* what;
  std::string bytes;
  // An empty part always matches, since `find` of an empty string returns 0.
  const char* message;  // a part of the error message; empty: any
};

std::vector<BadCase> BadInputs() {
  const std::string valid = ValidPlain();
  const std::string compressed = Compressed(valid);
  TStreamWriter hugeTabs;
  // Writes the paragraph fields by hand with 0x7FFFFFFF in the field after the first indent and
  // nothing after it.
  hugeTabs.Root(ScreenDPI()).Head("TParagraph", 1, "p").Container(0, 0, 0, 0, 0, 0).Byte(0).Bool(true).Int(0).Int(0x7FFFFFFF);
  TStreamWriter badPicture;
  badPicture.Root(ScreenDPI()).Head("TParagraph", 1, "p").Container(0, 0, 0, 0, 0, 0).ParagraphFields(0, true, 0, {});
  badPicture.Head("TImageItem", 2, "i").Int(10).Int(10).Int(0).Str("").Str("BM not a picture");
  TStreamWriter shortRoot;
  // The root record stops after two margins and one byte entry.
  shortRoot.Str("TZirkDocument").Byte(0).Str("Main").Int(1).Int(2).Byte(3);
  TStreamWriter version0(0);
  version0.Root(ScreenDPI());
  // Appends bytes after a valid tree whose entry length reaches past the end of the stream.
  std::string hugeEntry = valid + std::string("\xC0\xFF\xFF\xFF\x7F", 5) + "abc";
  return {
      {"empty stream", "", "empty"},
      {"signature only", StrEntry("ZIRK"), ""},
      {"a page given the native extension", "<html><body><p>Hello</p></body></html>", "Not a native document"},
      {"a text given the native extension", "Hello, world\n", "Not a native document"},
      {"another signature", StrEntry("ZIRC") + IntEntry(7), "Not a native document"},
      {"version of the wrong size", StrEntry("ZIRK") + ByteEntry(7), "Integer expected"},
      {"version 0", version0.Bytes(), "version 0"},
      {"no document record", StrEntry("ZIRK") + IntEntry(7), "document record is missing"},
      {"first record below the root", StrEntry("ZIRK") + IntEntry(7) + StrEntry("TParagraph") + ByteEntry(1), "first record"},
      {"root of another class", StrEntry("ZIRK") + IntEntry(7) + StrEntry("TParagraph") + ByteEntry(0), "root"},
      {"unknown class", Records({}) + StrEntry("TMystery") + ByteEntry(1) + StrEntry("n"), "not a content class"},
      {"bare node", Records({}) + StrEntry("TNode") + ByteEntry(1) + StrEntry("n"), "not a content class"},
      {"document below the root", Records({}) + StrEntry("TDocument") + ByteEntry(1), "not a content class"},
      {"editor document below the root", Records({}) + StrEntry("TZirkDocument") + ByteEntry(1), "not a content class"},
      {"abstract class", Records({}) + StrEntry("TVisibleItem") + ByteEntry(1), "not a content class"},
      {"binary class name", Records({}) + StrEntry(std::string("\x01\xFFTP", 4)) + ByteEntry(1), "\"??TP\""},
      {"run at the top", Records({{"TTextItem", 1}}), "TTextItem cannot stand in a TZirkDocument"},
      {"row at the top", Records({{"TTableRow", 1}}), "cannot stand"},
      {"cell in a paragraph", Records({{"TParagraph", 1}, {"TTableCell", 2}}), "cannot stand"},
      {"paragraph in a paragraph", Records({{"TParagraph", 1}, {"TParagraph", 2}}), "cannot stand"},
      {"paragraph in a table", Records({{"TTable", 1}, {"TParagraph", 2}}), "cannot stand"},
      {"child of a run", Records({{"TParagraph", 1}, {"TTextItem", 2}, {"TTextItem", 3}}), "cannot stand"},
      {"child of a tab", Records({{"TParagraph", 1}, {"TWhiteSpace", 2}, {"TWhiteSpace", 3}}), "cannot stand"},
      {"level jump", Records({{"TParagraph", 1}, {"TTextItem", 3}}), "level 3 cannot follow level 1"},
      {"second root", Records({{"TParagraph", 1}}) + StrEntry("TZirkDocument") + ByteEntry(0), "level 0"},
      {"truncated record", valid.substr(0, valid.size() - 3), ""},
      {"record without its fields", Records({}) + StrEntry("TParagraph") + ByteEntry(1) + StrEntry("p"), ""},
      {"short page format", shortRoot.Bytes(), ""},
      {"huge entry length", hugeEntry, "past the end"},
      {"huge tab count", hugeTabs.Bytes(), "tab stops"},
      {"broken picture", badPicture.Bytes(), ""},
      {"broken zlib data", std::string("\x78\x9C", 2) + "not deflate data at all", ""},
      {"truncated zlib data", compressed.substr(0, compressed.size() / 2), ""},
  };
}

}  // namespace

TEST_F(NativeFormat, MalformedInputRaisesAndKeepsTheOpenDocument) {
  TZirkDocument doc;
  BuildRichDocument(doc);
  // One undo step is recorded before the loads, so any load that touched the undo stack would
  // change its count.
  doc.RecordUndo(ukInsert);
  const std::string before = DumpTree(doc);
  for (const auto& c : BadInputs()) {
    TMemoryStream s;
    SetBytes(s, c.bytes);
    try {
      doc.LoadFromStream(s);
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()), "") << c.what;
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(DumpTree(doc), before) << c.what;
    EXPECT_EQ(doc.UndoStack->Count(), 1) << c.what;
    // A failed load must leave no reader attached to the document.
    EXPECT_EQ(doc.Streamer, nullptr) << c.what;

    // From a file, the error names the file and still says what is wrong.
    const std::string name = File("bad.zrk");
    Write(name, c.bytes);
    try {
      doc.LoadFromFile(name);
      ADD_FAILURE() << c.what << ": loaded from a file";
    } catch (const Exception& e) {
      const std::string what = e.what();
      // The file's error message must contain the file name in double quotes as well as the same
      // part as the stream's message.
      EXPECT_NE(what.find("\"" + name + "\""), std::string::npos) << c.what << ": " << what;
      EXPECT_NE(what.find(c.message), std::string::npos) << c.what << ": " << what;
    }
    EXPECT_EQ(DumpTree(doc), before) << c.what;
  }
}

TEST(NativeRobustness, EveryPrefixLoadsOrRaises) {
  const std::string valid = ValidPlain();
  // Each prefix, from empty up to one byte short of the whole, must either load or throw a `zirk`
  // `Exception`. Any other exception or a crash fails the test.
  for (size_t n = 0; n < valid.size(); ++n) {
    TZirkDocument doc;
    try {
      LoadBytes(doc, valid.substr(0, n));
    } catch (const Exception&) {
    }
  }
}

TEST(NativeRobustness, FlippedBytesLoadOrRaise) {
  TZirkDocument source;
  BuildRichDocument(source);
  // The uncompressed packer stream is used, so the changed bytes land in records rather than in
  // compressed data.
  source.SaveDocument();
  const std::string valid = BytesOf(source.Packer().Stream());
  // A fixed seed makes the 300 rounds replace the same bytes on each run.
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    std::string bytes = valid;
    for (int k = 0; k < 3; ++k)
      bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
    TZirkDocument doc;
    try {
      LoadBytes(doc, bytes);
    } catch (const Exception&) {
    }
  }
}

TEST(NativeBytes, SavesAfterLoadsGrowthAndShrinkingWriteTheTreeAsItIs) {
  // The packer keeps its memory from save to save and takes it over from a load; each
  // stream must still hold exactly the tree of the moment.
  const auto addParagraphs = [](TZirkDocument& Doc, int Count) {
    for (int i = 0; i < Count; ++i) {
      TParagraph* p = Doc.AddParagraph();
      p->AddText(u"paragraph \u00E9 " + Utf8ToWide(std::to_string(i)));
      p->AddTab();
    }
  };
  TZirkDocument doc;
  BuildRichDocument(doc);
  addParagraphs(doc, 1000);
  const std::string saved = SavedBytes(doc);
  // A second save of an unchanged document gives the same bytes as the first.
  EXPECT_EQ(SavedBytes(doc), saved);

  TZirkDocument loaded;
  LoadBytes(loaded, saved);
  ASSERT_EQ(DumpTree(loaded), DumpTree(doc));
  doc.SaveDocument();
  const std::string raw = BytesOf(doc.Packer().Stream());
  // A load keeps no inflated stream: it would be many times the file's size.
  EXPECT_EQ(loaded.Packer().Stream().Size(), 0);
  loaded.SaveDocument();
  // Saving a loaded copy must give the same raw stream as saving the original.
  EXPECT_TRUE(BytesOf(loaded.Packer().Stream()) == raw);
  EXPECT_EQ(SavedBytes(loaded), saved);

  // Growing the tree well past what was loaded makes the next save write more than the packer held
  // before.
  for (int grow : {1500, 6000}) {
    addParagraphs(loaded, grow);
    TZirkDocument again;
    LoadBytes(again, SavedBytes(loaded));
    EXPECT_EQ(DumpTree(again), DumpTree(loaded)) << grow;
  }
  const int before = loaded.ChildCount();
  while (loaded.ChildCount() > before / 3) loaded.DeleteChild(loaded.LastChild());
  TZirkDocument shrunk;
  LoadBytes(shrunk, SavedBytes(loaded));
  EXPECT_EQ(DumpTree(shrunk), DumpTree(loaded));
  shrunk.SaveDocument();
  loaded.SaveDocument();
  // Two documents with equal trees, one loaded and one shrunk, write equal raw streams.
  EXPECT_TRUE(BytesOf(shrunk.Packer().Stream()) == BytesOf(loaded.Packer().Stream()));
}

// A save deflates the stream as the tree is written: a document whose stream is many
// pieces long is saved as the whole stream compressed at once, and saving in pieces
// hands on the stream in order.
TEST(NativeBytes, LongDocumentIsSavedAsItsWholeStreamCompressed) {
  TZirkDocument doc;
  BuildRichDocument(doc);
  for (int i = 0; i < 30000; ++i) doc.AddParagraph()->AddText(u"paragraph " + Utf8ToWide(std::to_string(i)));
  doc.SaveDocument();
  const std::string raw = BytesOf(doc.Packer().Stream());
  // `2 << 20` is 2 MiB; below that the stream would not span several pieces.
  ASSERT_GT(raw.size(), size_t{2} << 20) << "the stream spans several pieces";
  // Compresses the whole raw stream at once; the file form has to equal that result byte for byte.
  doc.Packer().Compress();
  const std::string compressed = BytesOf(doc.Packer().Stream());
  const std::string saved = SavedBytes(doc);
  EXPECT_TRUE(saved == compressed);
  TZirkDocument loaded;
  LoadBytes(loaded, saved);
  EXPECT_EQ(DumpTree(loaded), DumpTree(doc));

  std::string pieces;
  int drained = 0;
  // Saves with a callback that receives each piece of at most 4096 bytes as soon as it is written,
  // appending them in order.
  doc.SaveDocument(
      [&](TMemoryStream& Piece) {
        pieces += BytesOf(Piece);
        ++drained;
      },
      4096);
  EXPECT_TRUE(pieces == raw);
  EXPECT_GT(drained, 100);
  // Once every piece has been handed on, the packer keeps none of them.
  EXPECT_EQ(doc.Packer().Stream().Size(), 0);
}

// A compressed file is inflated while its tree is read, a window at a time: what it loads,
// and every error it raises with the place it names, are those of the file inflated whole
// before its tree is read.
TEST(NativeBytes, InflatingWhileReadingLoadsAndRefusesAsInflatingFirst) {
  TZirkDocument source;
  for (int i = 0; i < 3000; ++i) {
    TParagraph* p = source.AddParagraph();
    // Entries with 1-, 2- and 4-byte lengths, across many windows.
    const size_t length = i % 97 == 0 ? 70000 : 20 + static_cast<size_t>(i) % 400;
    p->AddText(Utf8ToWide(std::string(length, static_cast<char>('a' + i % 26))));
    p->AddTab();
  }
  source.SaveDocument();
  const std::string plain = BytesOf(source.Packer().Stream());
  // `3 << 20` is 3 MiB, enough to run through many inflate windows.
  ASSERT_GT(plain.size(), size_t{3} << 20);
  // The reference load: inflate the whole stream, then read the tree. It returns the error message
  // or the tree dump.
  const auto inflatedFirst = [](const std::string& Packed) -> std::string {
    TZirkDocument doc;
    try {
      SetBytes(doc.Packer().Stream(), Packed);
      doc.Packer().Decompress();
      doc.LoadDocument();
    } catch (const Exception& e) {
      return e.what();
    }
    return DumpTree(doc);
  };
  // The load under test inflates while it reads and must keep no inflated stream afterwards.
  const auto streamed = [](const std::string& Packed) -> std::string {
    TZirkDocument doc;
    try {
      LoadBytes(doc, Packed);
    } catch (const Exception& e) {
      return e.what();
    }
    EXPECT_EQ(doc.Packer().Stream().Size(), 0);
    return DumpTree(doc);
  };
  const std::string packed = Compressed(plain);
  EXPECT_EQ(streamed(packed), DumpTree(source));

  // A record far into the stream that names no content class, and a stream cut inside a record.
  std::string badClass = plain;
  // Finds a run's class name past the first 2 MiB and changes its first letter, giving a name that
  // is not a content class.
  const size_t far = badClass.find("TTextItem", size_t{2} << 20);
  ASSERT_NE(far, std::string::npos);
  badClass[far] = 'X';
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"a class name far in", Compressed(badClass)},
      {"a stream cut in a record", Compressed(plain.substr(0, (size_t{5} << 19) + 3))},
      {"compressed data cut early", packed.substr(0, packed.size() / 3)},
      {"compressed data cut at the end", packed.substr(0, packed.size() - 1)},
      {"a byte flipped in the middle", [&] {
         std::string b = packed;
         b[b.size() / 2] = static_cast<char>(b[b.size() / 2] ^ 0x55);
         return b;
       }()},
      {"a wrong checksum", [&] {
         std::string b = packed;
         b.back() = static_cast<char>(b.back() ^ 1);
         return b;
       }()},
  };
  for (const auto& [what, bytes] : cases) {
    const std::string expected = inflatedFirst(bytes);
    EXPECT_EQ(streamed(bytes), expected) << what;
    // Each case has to fail or differ from the source; otherwise it would not test a refusal.
    EXPECT_NE(expected, DumpTree(source)) << what;
  }
  // The record starts two bytes before its class name, at the zero byte and the length byte of the
  // name's entry, so the error names byte `far - 2`.
  EXPECT_NE(inflatedFirst(Compressed(badClass)).find("at byte " + std::to_string(far - 2)), std::string::npos);
}

// An inflated stream longer than any document within the size limit is refused with the
// limit's message as soon as it passes that: also after the tree stopped at bytes that
// hold no record, where the rest is inflated only to be checked.
TEST(NativeBytes, AStreamPastWhatTheSizeLimitAllowsIsRefusedWhileInflating) {
  TZirkDocument source;
  for (int i = 0; i < 10; ++i) source.AddParagraph()->AddText(u"line");
  source.SaveDocument();
  const std::string plain = BytesOf(source.Packer().Stream());
  const auto load = [](const std::string& Packed, int64_t Limit) -> std::string {
    TZirkDocument doc;
    // `MaxLoadNodes` is set before the load, and the size limit is derived from it.
    doc.MaxLoadNodes = Limit;
    try {
      LoadBytes(doc, Packed);
    } catch (const Exception& e) {
      return e.what();
    }
    return DumpTree(doc);
  };
  const int64_t limit = 1000;
  // The most inflated bytes a document within the limit may take; one zero byte more than this
  // past the real tree is too many.
  const size_t allowed = static_cast<size_t>(MaxNativeStreamBytes(limit));
  const std::string tooLarge = "The document is too large to open: it would pass the size limit of 150 KB" + kSizeCounted;
  EXPECT_EQ(load(Compressed(plain), limit), DumpTree(source));
  EXPECT_EQ(load(Compressed(plain + std::string(allowed, '\0')), limit), tooLarge);
  // Trailing zeros that hold no record are still inflated and counted, so 8 MiB of them is refused
  // with the same message.
  EXPECT_EQ(load(Compressed(plain + std::string(size_t(8) << 20, '\0')), limit), tooLarge);
  // Text is the content's, not the records': a run longer than the allowance loads when
  // the limit holds its characters (three bytes each in the stream, two in the run).
  TZirkDocument longRun;
  const int64_t roomy = 10000;
  // One character more than a third of the allowance: in the stream it takes 3 bytes each and
  // passes the allowance, yet the run still fits the limit.
  longRun.AddParagraph()->AddText(std::u16string(static_cast<size_t>(MaxNativeStreamBytes(roomy)) / 3 + 1, u'\u4e2d'));
  EXPECT_EQ(load(SavedBytes(longRun), roomy), DumpTree(longRun));
  // Nor can one string unfold into more than the document may take: 70 MB of one letter
  // pack into 70 KB, and would take 140 MB as a run. It is refused before it is decoded.
  TZirkDocument bomb;
  bomb.AddParagraph()->AddText(std::u16string(size_t{70} * 1000 * 1000, u'a'));
  // A string that would unfold to 70 million characters is refused with the message for the full
  // document limit.
  EXPECT_EQ(load(SavedBytes(bomb), MaxDocumentNodes), EDocumentTooLarge(std::string(), MaxDocumentNodes).what());
}

// Whatever document a load may build under a limit, the writer's file of it loads back
// under the same limit: records of every class, text, names, links and tab stops.
TEST(NativeBytes, WhatTheWriterWritesWithinANodeLimitLoadsBackUnderIt) {
  struct TCase {
    const char* What;
    int64_t Limit;
    std::function<void(TZirkDocument&)> Build;
  };
  // Returns a builder that adds N paragraphs, each with one run of the given number of letters.
  const auto paragraphs = [](int N, size_t Letters) {
    return [=](TZirkDocument& D) {
      for (int i = 0; i < N; ++i) D.AddParagraph()->AddText(std::u16string(Letters, u'a'));
    };
  };
  const std::vector<TCase> cases = {
      {"400 paragraphs of 100 letters", 1335, paragraphs(400, 100)},
      {"empty paragraphs up to the limit", 1000, paragraphs(499, 0)},
      {"one run of a megabyte", (2 << 20) / TNodeBudget::NodeBytes + 3, paragraphs(1, size_t{1} << 20)},
      {"cells of empty paragraphs", 1000,
       [](TZirkDocument& D) {
         auto* row = D.AppendChild(std::make_unique<TTable>())->AppendChild(std::make_unique<TTableRow>());
         for (int i = 0; i < 330; ++i) {
           auto* cell = row->AppendChild(std::make_unique<TTableCell>());
           cell->BackColor = 0x123456;
           cell->AppendChild(std::make_unique<TParagraph>())->AddText(u"");
         }
       }},
      {"long names and links", 100,
       [](TZirkDocument& D) {
         for (int i = 0; i < 40; ++i) {
           auto* run = D.AddParagraph()->AddText(u"link");
           run->Name = std::string(300, 'n');
           run->SetExtension("href", Utf8ToWide("http://example.org/" + std::string(5000, 'p')));
         }
       }},
      {"tab stops as many as the budget allows", 10,
       [](TZirkDocument& D) {
         auto* p = D.AddParagraph();
         p->AddText(u"x");
         // Budget for 7 nodes in 4-byte stops, which stays under the limit of 10 with the
         // paragraph and its run.
         p->TabStops = TTabStops::TList(static_cast<size_t>(7 * TNodeBudget::NodeBytes / 4), 10);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TZirkDocument source;
    c.Build(source);
    const std::string packed = SavedBytes(source);
    TZirkDocument back;
    back.MaxLoadNodes = c.Limit;
    // Whatever the writer produced within the limit must load back under that same limit.
    ASSERT_NO_THROW(LoadBytes(back, packed));
    EXPECT_TRUE(DumpTree(back) == DumpTree(source));
  }
  // Tab stops cost their memory, as in other formats: past the budget they are refused.
  TZirkDocument tabs;
  // Stops worth 20 nodes pass a limit of 10, so this load must throw.
  tabs.AddParagraph()->TabStops = TTabStops::TList(static_cast<size_t>(20 * TNodeBudget::NodeBytes / 4), 10);
  TZirkDocument back;
  back.MaxLoadNodes = 10;
  EXPECT_THROW(LoadBytes(back, SavedBytes(tabs)), EDocumentTooLarge);
}

// Sizes that no page or picture has are cut when read: a caret moving over them adds them
// up in 32 bits.
TEST(NativeResolution, HugePictureAndPageSizesAreCutAndTheCaretMovesOverThem) {
  const auto build = [](bool Picture, bool Margins) {
    auto doc = std::make_unique<TZirkDocument>();
    doc->AddParagraph()->AddText(u"above");
    if (Picture) {
      auto* image = doc->AddParagraph()->AppendChild(std::make_unique<TImageItem>());
      // `INT32_MAX` sizes are stored as they are in the source; only the load cuts them.
      image->SetWidth(INT32_MAX);
      image->SetHeight(INT32_MAX);
    }
    doc->AddParagraph()->AddText(u"below");
    if (Margins) {
      TSheetInfo& f = *doc->SheetInfo;
      f.TopMargin = f.LeftMargin = f.BottomMargin = f.RightMargin = INT32_MAX;
      f.PageWidth = f.PageHeight = INT32_MAX;
    }
    return doc;
  };
  for (const auto& [picture, margins] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    SCOPED_TRACE(std::to_string(picture) + std::to_string(margins));
    auto source = build(picture, margins);
    TZirkDocument doc;
    LoadBytes(doc, SavedBytes(*source));
    // `FindNextOfClass` finds nothing in the case without a picture, and then the picture checks
    // are skipped.
    if (auto* image = NodeAs<TImageItem>(doc.FindNextOfClass(TImageItem::StaticClass()))) {
      EXPECT_EQ(image->GetWidth(), MaxPictureSide);
      EXPECT_EQ(image->GetHeight(), MaxPictureSide);
    }
    const TSheetInfo& f = *doc.SheetInfo;
    for (int32_t v : {f.TopMargin, f.LeftMargin, f.BottomMargin, f.RightMargin, f.PageWidth, f.PageHeight})
      EXPECT_LE(v, MaxSheetLength);
    // The loaded document is normalized and laid out again before the caret moves, so positions
    // come from the cut sizes.
    doc.Normalize();
    doc.Relayout();
    doc.Caret->MoveToDocumentStart();
    TRect r{};
    // Four moves down cross the picture and the large margins. Each caret rect must keep its top
    // above or at its bottom.
    for (int i = 0; i < 4; ++i) {
      doc.Caret->MoveDown();
      doc.Caret->GetCaretRect(r);
      EXPECT_LE(r.Top, r.Bottom);
    }
  }
}

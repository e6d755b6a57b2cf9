// The HTML streamer attached to the editor's document: loading and saving through the
// document's file operations, with the canonical tree dump as the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "model/base/zirkdiag.h"
#include "model/base/zirkhugepages.h"
#include "formats/html/zirkstreamerhtml.h"
#include "model/edit/zirkdocument.h"
#include "model/tree/zirkdump.h"

using namespace zirk;

namespace {

// Runs the HTML streamer through a document's own LoadFromStream and SaveToStream, and keeps the
// diagnostic text of each load in Output for the tests to compare.
class HtmlDocument : public ::testing::Test {
 protected:
  // Tests below change the font manager's work font. Each test starts again from the default font,
  // which the expected dumps with helvetica at pt=12 assume.
  void SetUp() override { FontManager->ResetDefaultFont(); }
  // The streamer is a local, so it is detached again with SetStreamer(nullptr) before it goes out
  // of scope at the end of the call.
  void Load(TZirkDocument& Doc, const std::string& Page) {
    THTMLStreamer streamer(&Doc);
    Doc.SetStreamer(&streamer);
    TMemoryStream stream;
    StringToStream(Page, &stream);
    // The capture begins after the page is already in the stream, so Output holds only what
    // LoadFromStream itself writes.
    TDiagCapture diag;
    Doc.LoadFromStream(stream);
    Output = diag.Text();
    Doc.SetStreamer(nullptr);
  }
  // Uses the same attach, stream and detach order as Load, and returns the stream's whole content
  // as text.
  std::string Save(TZirkDocument& Doc) {
    THTMLStreamer streamer(&Doc);
    Doc.SetStreamer(&streamer);
    TMemoryStream stream;
    Doc.SaveToStream(stream);
    Doc.SetStreamer(nullptr);
    return StreamToString(stream);
  }
  // The dump without the root's line, which holds the page format.
  static std::string Nodes(const TZirkDocument& Doc) {
    // If the dump had no line feed, find would return npos, and npos + 1 wraps to 0, so the whole
    // dump would be returned.
    const std::string dump = DumpTree(Doc);
    return dump.substr(dump.find('\n') + 1);
  }
  // Diagnostic text of the latest Load. Save leaves it unchanged.
  std::string Output;
};

}  // namespace

TEST_F(HtmlDocument, FixturePageGivesTheExpectedTree) {
  TZirkDocument doc;
  Load(doc,
       "<html><head><title>Fixture</title></head>\n<body>\n"
       "<h1>Head</h1>\n<p>Some <a href=\"t.html\">linked</a> text<br>next</p>\n"
       "<table border=1><tr><td width=\"40%\">cell</td></tr></table>\n</body></html>\n");
  // Output is compared from the title on, so any lines written before it do not count. If the
  // title never appeared, substr(npos) would throw std::out_of_range and the test would fail with
  // an exception rather than a mismatch.
  EXPECT_EQ(Output.substr(Output.find("Fixture")), "Fixture\n--- table ----\n40\n");
  // The attributes of a run in the default font, shared by every plain run in the dump below.
  const std::string font = "font=\"helvetica\" pt=12 color=000000 back=none style=0";
  EXPECT_EQ(Nodes(doc),
            "  TParagraph 1 name=\"nd_1\" margins=15,14,0,0 align=0 list=0 wrap=1 first=0 tabs=none\n"
            "    TTextItem 2 name=\"nd_1_1\" text=\"Head\" font=\"helvetica\" pt=25 color=000000 back=none "
            "style=1 ul=0 cs=0\n"
            // The A inside sets the paragraph's margins again from its frame, which inherits
            // the P's margin-top.
            "  TParagraph 1 name=\"nd_2\" margins=11,11,0,0 align=0 list=0 wrap=1 first=0 tabs=none\n"
            "    TTextItem 2 name=\"nd_2_1\" text=\"Some \" " + font + " ul=0 cs=0\n"
            "    TTextItem 2 name=\"nd_2_2\" text=\"linked\" font=\"helvetica\" pt=12 color=0000FF back=none "
            "style=0 ul=1 cs=0 ext=\"10=t.html\\x0A\"\n"
            "    TTextItem 2 name=\"nd_2_3\" text=\" text\" " + font + " ul=0 cs=0\n"
            "    TWhiteSpace 2 name=\"nd_2_4\" kind=0\n"
            "    TTextItem 2 name=\"nd_2_5\" text=\"\" " + font + " ul=0 cs=0\n"
            "    TTextItem 2 name=\"nd_2_6\" text=\"next\" " + font + " ul=0 cs=0\n"
            "  TTable 1 name=\"nd_3\" margins=0,0,0,0 align=0 border=1 back=none padding=1 spacing=1 "
            "width=0,0 cols=[40/2]\n"
            "    TTableRow 2 name=\"nd_3_1\" margins=0,0,0,0 align=0\n"
            "      TTableCell 3 name=\"nd_3_1_1\" margins=0,0,0,0 align=0 back=none span=1\n"
            "        TParagraph 4 name=\"nd_3_1_1_1\" margins=0,0,0,0 align=0 list=0 wrap=1 first=0 tabs=none\n"
            "          TTextItem 5 name=\"nd_3_1_1_1_1\" text=\"cell\" " + font + " ul=0 cs=0\n");
  // Loading HTML also turns on web layout for the sheet and sets its left margin to 10.
  EXPECT_EQ(doc.SheetInfo->WebLayout, 1);
  EXPECT_EQ(doc.SheetInfo->LeftMargin, 10);
}

TEST_F(HtmlDocument, SaveThenLoadKeepsTheTree) {
  TZirkDocument doc;
  TParagraph* p = doc.AddParagraph();
  p->AddText(u"Plain & <simple>");
  // The linked run gets a font that differs in name, size, style and colour. A load that lost any
  // one of these would change the dump.
  FontManager->WorkFont->Name = "DejaVu Serif";
  FontManager->WorkFont->Size = 20;
  FontManager->WorkFont->Style = fsItalic;
  FontManager->WorkFont->Color = 0x123456;
  p->AddText(u"serif \u20AC")->SetExtension(ExtLinkTarget, u"#anchor");
  // The font is reset here, so only the linked run carries the changed font.
  FontManager->ResetDefaultFont();
  for (const char16_t* text : {u"first", u"second"}) {
    TParagraph* item = doc.AddParagraph();
    item->ListStyle = lsBullets;
    item->MarginLeft = 27;
    item->AddText(text);
  }
  // A borderless table with one 100-pixel column and one right-aligned, coloured cell, so the
  // table and cell formats also go through the save and the load.
  auto* table = doc.AppendChild(std::make_unique<TTable>());
  table->Border = 0;
  table->CellPadding = 1;
  table->AddColumn(100, vkPixels);
  auto* cell = table->AppendChild(std::make_unique<TTableRow>())->AppendChild(std::make_unique<TTableCell>());
  cell->Alignment = paRight;
  cell->BackColor = 0x00FFFF;
  TParagraph* inCell = cell->AddParagraph();
  inCell->Alignment = paRight;
  inCell->AddText(u"right");
  doc.AddParagraph()->AddText(u"end");

  // At any zoom the page carries the unzoomed sizes.
  FontManager->SetZoom(2.0);
  // The first page is saved at zoom 2 and the second at zoom 1. Equal pages show that the saved
  // sizes do not follow the zoom.
  const std::string page = Save(doc);
  // The zoom is put back to 1 before the second save, the load and any test that follows.
  FontManager->SetZoom(1.0);
  EXPECT_EQ(page, Save(doc));

  TZirkDocument loaded;
  Load(loaded, page);
  // The page is streamed into the failure message, so a mismatch shows the HTML that was read. The
  // root lines stay out of the comparison, and only the left and top margins are checked after it.
  EXPECT_EQ(Nodes(loaded), Nodes(doc)) << page;
  EXPECT_EQ(loaded.SheetInfo->LeftMargin, doc.SheetInfo->LeftMargin);
  EXPECT_EQ(loaded.SheetInfo->TopMargin, doc.SheetInfo->TopMargin);
}

// A page past the size read into huge pages reads to its last byte, as a small one does.
TEST_F(HtmlDocument, PagesOnEitherSideOfTheLargeBufferSizeReadWhole) {
  // Builds a page of exactly Bytes bytes that ends in a paragraph holding Last. Paragraphs are
  // added while 40 bytes stay free for the closing part, and line feeds then fill up to the size.
  // Example: with Bytes 1000 and a 14-character Last, the loop stops once the page reaches 946
  // bytes. One more 20-byte paragraph gives at most 965, and the 35-byte close brings it to at
  // most 1000. std::min keeps the padding count from wrapping if the page overshoots, and the
  // ASSERT then reports the size.
  const auto page = [](size_t Bytes, const std::string& Last) {
    std::string p = "<html><body>";
    for (int i = 0; p.size() + Last.size() + 40 < Bytes; ++i) p += "<p>paragraph " + std::to_string(i) + "</p>\n";
    p += "<p>" + Last + "</p></body></html>";
    p.append(Bytes - std::min(Bytes, p.size()), '\n');
    return p;
  };
  // A small page, plus sizes just below, at and above HugeBlockSize.
  for (const size_t bytes : {size_t{1000}, HugeBlockSize - 1, HugeBlockSize, HugeBlockSize + 4097}) {
    SCOPED_TRACE(bytes);
    TZirkDocument doc;
    const std::string text = page(bytes, "the last words");
    ASSERT_EQ(text.size(), bytes);
    Load(doc, text);
    // The last node in document order must be the final run. A read that stopped at a buffer
    // boundary would give another run or cut the words.
    const auto* last = NodeAs<TTextItem>(doc.LastDescendant());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetText(), u"the last words");
  }
}

// Every size, zero included, must give a non-null pointer. Blocks of HugeBlockSize and above must
// also start on a HugeBlockSize boundary.
TEST(HugeBuffer, EveryByteOfEverySizeIsUsable) {
  for (const size_t size : {size_t{0}, size_t{1}, HugeBlockSize - 1, HugeBlockSize, 2 * HugeBlockSize + 1}) {
    SCOPED_TRACE(size);
    const THugeBuffer buffer(size);
    ASSERT_NE(buffer.Data(), nullptr);
    if (size >= HugeBlockSize) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.Data()) % HugeBlockSize, 0u);
    }
    // Every 4093rd byte gets the low byte of its own index, and then the last byte gets 'z'.
    for (size_t i = 0; i < size; i += 4093) buffer.Data()[i] = static_cast<char>(i);
    if (size > 0) buffer.Data()[size - 1] = 'z';
    // The check stops before the last byte, because 'z' overwrote it whenever size - 1 is a
    // multiple of 4093.
    for (size_t i = 0; i + 1 < size; i += 4093) ASSERT_EQ(buffer.Data()[i], static_cast<char>(i));
    if (size > 0) {
      EXPECT_EQ(buffer.Data()[size - 1], 'z');
    }
  }
}

// Importing a page makes the entries of its fonts without measuring them; laying the
// document out measures them.
TEST_F(HtmlDocument, ImportLeavesFontMeasuringToTheLayout) {
  TZirkDocument doc;
  Load(doc, "<html><body><p style=\"font-size: 37pt\">big</p></body></html>");
  const auto* run = NodeAs<TTextItem>(doc.LastDescendant());
  ASSERT_NE(run, nullptr);
  ASSERT_NE(run->GetFont(), nullptr);
  const TZirkCachedFont* entry = run->GetFont()->CachedFont;  // a size no other test uses
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->Measured());
  // Relayout measures the very entry the run points to, and the run's height then equals that
  // entry's line height.
  doc.Relayout();
  EXPECT_TRUE(entry->Measured());
  EXPECT_EQ(run->GetHeight(), entry->LineHeight());
}

// A table laid out in the window exports as it does without a layout: the table layout's
// margins, which confine each cell's paragraphs to the cell, are the layout's and not the
// document's.
#include <gtest/gtest.h>

#include <string>

#include "formats/html/zirkstreamerhtml.h"
#include "formats/odt/zirkstreamerod.h"
#include "formats/odttest.h"
#include "formats/rtf/zirkstreamerrtf.h"
#include "model/base/zirkdiag.h"
#include "model/base/zirklib.h"
#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontmanager.h"

namespace zirk::test {
namespace {

const char* const kTablePage =
    "<html><body><p>Before</p><table border=1><tr><td>Command</td><td>Description</td><td>Returns</td></tr>"
    "<tr><td>open</td><td><p style=\"margin-left:20px; margin-right:8px\">Opens the file</p><p>and reads it</p></td>"
    "<td>a handle</td></tr></table><p>After</p></body></html>";

class TableExport : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterDocumentClasses();
    FontManager->ResetDefaultFont();
    THTMLStreamer html(&Doc);
    TMemoryStream page;
    StringToStream(kTablePage, &page);
    TDiagCapture quiet;
    Doc.SetStreamer(&html);
    Doc.LoadFromStream(page);
    Doc.SetStreamer(nullptr);
  }
  std::string Html() {
    THTMLStreamer s(&Doc);
    TMemoryStream out;
    s.SaveToStream(out);
    return StreamToString(out);
  }
  std::string OdtContent() {
    TDiagCapture quiet;
    TODStreamer s(&Doc);
    return ArchiveEntry(s.ExportArchive(), "content.xml");
  }
  std::string Rtf() {
    TRTFStreamer s(&Doc);
    s.Clock = [] { return TRTFTime{2009, 3, 3, 14, 5}; };
    TMemoryStream out;
    s.SaveToStream(out);
    return StreamToString(out);
  }
  TParagraph* CellParagraph(int Row, int Cell, int Index) {
    TNode* table = Doc.Child(1);
    return NodeAs<TParagraph>(table->Child(Row)->Child(Cell)->Child(Index));
  }
  TZirkDocument Doc;
};

TEST_F(TableExport, LaidOutCellsExportTheDocumentsMargins) {
  ASSERT_NE(NodeAs<TTable>(Doc.Child(1)), nullptr);
  TParagraph* own = CellParagraph(1, 1, 0);
  ASSERT_NE(own, nullptr);
  ASSERT_EQ(own->MarginLeft, 20);
  const std::string html = Html(), odt = OdtContent(), rtf = Rtf();
  for (int pass = 0; pass < 2; ++pass) {
    // A second layout at another width: the cells' margins change again.
    if (pass == 1) {
      Doc.GetPageFormat().WebLayout = 0;
      Doc.GetPageFormat().SetZoom(1.0);
    }
    Doc.Renderer->ViewWidth = Doc.GetPageFormat().PageWidth;  // the page keeps its width
    Doc.Relayout();
    // The layout's margins stay in the document: they confine the text to its cell.
    EXPECT_GT(own->MarginLeft, 20) << pass;
    EXPECT_GT(CellParagraph(0, 0, 0)->MarginRight, 100) << pass;
    EXPECT_EQ(Html(), html) << pass;
    EXPECT_EQ(OdtContent(), odt) << pass;
    EXPECT_EQ(Rtf(), rtf) << pass;
  }
  EXPECT_NE(html.find("margin-left:20px; margin-right:8px;"), std::string::npos) << html;
  // A copy of a cell's paragraph, as undo and the clipboard make, keeps what the document gave it.
  TParagraph copy;
  copy.Assign(*own, false);
  EXPECT_EQ(copy.DocumentMarginLeft(), copy.MarginLeft) << "outside a cell its margins are its own";
  auto* cell = NodeAs<TTableCell>(own->Parent());
  TParagraph* restored = cell->AppendChild(std::make_unique<TParagraph>());
  restored->Assign(*own, false);
  EXPECT_EQ(restored->DocumentMarginLeft(), 20);
  EXPECT_EQ(restored->DocumentMarginRight(), 8);
}

// LibreOffice indents a cell's paragraphs by the body's margins unless they state their
// own, and sizes the columns of a table that states its padding or spacing below the words
// of its cells: cells' paragraphs carry their side margins, also 0, and the table carries
// padding and spacing only where they differ from what the import takes without them.
TEST_F(TableExport, TablesWriteWhatKeepsTheirWordsWholeInLibreOffice) {
  const std::string html = Html();
  EXPECT_NE(html.find("<table border=\"1\">\r\n"), std::string::npos) << html;
  EXPECT_NE(html.find("<td><div style=\"margin-left:0px; margin-right:0px; padding:0px; border:0px;\">"),
            std::string::npos)
      << html;
  EXPECT_NE(html.find("<div style=\"margin-left:20px; margin-right:8px; padding:0px; border:0px;\">"), std::string::npos)
      << html;
  // Outside a table a paragraph's zero margins are left out as before.
  EXPECT_NE(html.find("<div style=\"margin-top:11px; margin-bottom:11px; padding:0px; border:0px;\"><span"),
            std::string::npos)
      << html;
  // Padding and spacing a page gives come back from the page written here.
  struct TCase {
    const char* Attributes;
    const char* Written;
  };
  for (const TCase& c : {TCase{"cellpadding=3 cellspacing=0", " cellpadding=\"3\" cellspacing=\"0\""},
                         TCase{"cellpadding=1 cellspacing=4", " cellspacing=\"4\""},
                         TCase{"cellpadding=0", " cellpadding=\"0\""}}) {
    TZirkDocument doc;
    THTMLStreamer html(&doc);
    TMemoryStream page;
    StringToStream(std::string("<table border=0 ") + c.Attributes + "><tr><td>x</td></tr></table>", &page);
    TDiagCapture quiet;
    doc.SetStreamer(&html);
    doc.LoadFromStream(page);
    TMemoryStream out;
    html.SaveToStream(out);
    const std::string written = StreamToString(out);
    EXPECT_NE(written.find(std::string("<table border=\"0\"") + c.Written + ">"), std::string::npos) << written;
    TZirkDocument back;
    doc.SetStreamer(nullptr);
    back.SetStreamer(&html);
    out.SetPosition(0);
    back.LoadFromStream(out);
    back.SetStreamer(nullptr);
    const auto* a = NodeAs<TTable>(doc.Child(0));
    const auto* b = NodeAs<TTable>(back.Child(0));
    ASSERT_TRUE(a && b) << written;
    EXPECT_EQ(b->CellPadding, a->CellPadding) << c.Attributes;
    EXPECT_EQ(b->CellSpacing, a->CellSpacing) << c.Attributes;
  }
}

}  // namespace
}  // namespace zirk::test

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

}  // namespace
}  // namespace zirk::test

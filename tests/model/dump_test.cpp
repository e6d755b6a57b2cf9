/*
 * Tests DumpTree, which writes a node and its subtree as one text line per node, indented two
 * spaces per level, with each node's class, level, name and stored fields. The tests pin the exact
 * format and check that changing any one stored field of a rich document changes the dump. They
 * also check that cloned tables, rows and cells dump the same as their sources, and that a save
 * and load keeps extension values that hold line breaks.
 */
#include <gtest/gtest.h>
#include <functional>

#include "docfixture.h"
#include "platform/text/zirkbitmap.h"

using namespace zirk;
using namespace zirk::test;

TEST(DumpTree, OneLinePerNodeIndentedByLevel) {
  TZirkDocument doc;
  doc.SheetInfo->Resolution = 96;
  TParagraph* p = doc.AddParagraph();
  p->TabStops = std::vector<int32_t>{40};
  // In the dump, the quote and backslash in this text get a backslash, the newline shows as \x0A
  // and the é shows as its UTF-8 bytes; the font colour 0x0000FF is written as FF0000.
  p->AddText(u"a\"b\\c\n\u00E9", MakeFont("DejaVu Sans", 11, 0x0000FF, clNone, fsBold, 1));
  p->AddTab()->SetExtension("10", u"x");
  Add<TTableCell>(*Add<TTableRow>(*Add<TTable>(doc)));
  // The page line takes its size from the sheet itself, so the expected text does not depend on
  // the default page dimensions.
  const std::string page = "margins=60,60,60,60 page=FAFAFA size=" + std::to_string(doc.SheetInfo->PageWidth) + "," +
                           std::to_string(doc.SheetInfo->PageHeight) + " dpi=96 paper=4 web=0";
  // The number after each class name is the depth: the document is 0, its blocks are 1, and a
  // paragraph's runs or a table's rows are 2.
  EXPECT_EQ(DumpTree(doc),
            "TZirkDocument 0 name=\"Main\" " + page + "\n"
            "  TParagraph 1 name=\"nd_1\" margins=0,0,0,0 align=0 list=0 wrap=1 first=0 tabs=[40]\n"
            "    TTextItem 2 name=\"nd_1_1\" text=\"a\\\"b\\\\c\\x0A\xC3\xA9\" font=\"DejaVu Sans\" pt=11 color=FF0000 "
            "back=none style=1 ul=1 cs=0\n"
            "    TWhiteSpace 2 name=\"nd_1_2\" kind=3 ext=\"10=x\\x0A\"\n"
            "  TTable 1 name=\"nd_2\" margins=0,0,0,0 align=0 border=1 back=none padding=2 spacing=1 "
            "width=0,0 cols=[]\n"
            "    TTableRow 2 name=\"nd_2_1\" margins=0,0,0,0 align=0\n"
            "      TTableCell 3 name=\"nd_2_1_1\" margins=0,0,0,0 align=0 back=none span=1\n");
  // A subtree counts its levels from its own root.
  EXPECT_EQ(DumpTree(*doc.Child(1)->FirstChild()),
            "TTableRow 0 name=\"nd_2_1\" margins=0,0,0,0 align=0\n"
            "  TTableCell 1 name=\"nd_2_1_1\" margins=0,0,0,0 align=0 back=none span=1\n");
}

TEST(DumpTree, TellsEveryStoredFieldApart) {
  TZirkDocument doc;
  BuildRichDocument(doc);
  // The dump of the unchanged build is the reference every changed build must differ from.
  const std::string base = DumpTree(doc);
  // Each change to one field must show in the dump.
  const std::vector<std::function<void(TZirkDocument&)>> changes = {
      [](TZirkDocument& d) { d.SheetInfo->PageColor = 1; },
      [](TZirkDocument& d) { d.Child(0)->Name = "other"; },
      [](TZirkDocument& d) { static_cast<TParagraph*>(d.Child(0))->TabStops->back() = 201; },
      [](TZirkDocument& d) { static_cast<TParagraph*>(d.Child(0))->MarginBottom = 1; },
      [](TZirkDocument& d) { static_cast<TTextItem*>(d.Child(0)->Child(0))->SetText(u"Hellp"); },
      [](TZirkDocument& d) { static_cast<TTextItem*>(d.Child(0)->Child(0))->SetFont(MakeFont("DejaVu Sans", 14, 0x0000FF, 0x00FFFF, fsBold, 2)); },
      [](TZirkDocument& d) { static_cast<TWhiteSpace*>(d.Child(0)->Child(1))->Kind = 0; },
      [](TZirkDocument& d) { static_cast<TImageItem*>(d.Child(0)->Child(5))->Border = 5; },
      [](TZirkDocument& d) { static_cast<TImageItem*>(d.Child(0)->Child(5))->Bitmap->Canvas().FillRect(Rect(2, 1, 3, 2)); },
      [](TZirkDocument& d) { static_cast<TSourceItem*>(d.Child(0)->Child(6))->SetExtension("40", u"other"); },
      [](TZirkDocument& d) { static_cast<TTable*>(d.Child(2))->CellSpacing = 0; },
      [](TZirkDocument& d) { static_cast<TTable*>(d.Child(2))->Columns[0]->Kind = vkNone; },
      [](TZirkDocument& d) { static_cast<TTableCell*>(d.Child(2)->FirstChild()->FirstChild())->ColSpan = 1; },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    // Each change gets a freshly built document, so exactly one field differs from the reference
    // and changes never pile up.
    TZirkDocument changed;
    BuildRichDocument(changed);
    changes[i](changed);
    EXPECT_NE(DumpTree(changed), base) << "change " << i;
  }
}

TEST(DumpTree, ClonesOfTablesRowsAndCellsKeepEveryField) {
  TZirkDocument doc;
  BuildRichDocument(doc);
  TNode* table = doc.Child(2);
  for (TNode* node : {table, table->FirstChild(), table->FirstChild()->FirstChild()}) {
    // Each of the table, its first row and that row's first cell is cloned; a field the clone
    // loses shows as a differing dump, labelled with the node's class.
    std::unique_ptr<TNode> clone = node->CloneNode(true);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(DumpTree(*clone), DumpTree(*node)) << node->ClassName();
  }
}

TEST(DumpTree, LineBreaksInExtensionValuesCannotAddExtensions) {
  TZirkDocument doc;
  TTable* table = Add<TTable>(doc);
  // The value holds \n, \r\n and \r followed by text shaped like other records. After loading, it
  // must come back whole, no extension 20 may appear, and Border and ColSpan must keep 1.
  const std::u16string value = u"a\nzirk.table=9 9 9 0 0 0\r\n20=evil\rb";
  table->SetExtension("10", value);
  Add<TTableCell>(*Add<TTableRow>(*table))->SetExtension("30", u"x\nzirk.cell=5");
  TMemoryStream s;
  doc.SaveToStream(s);
  TZirkDocument loaded;
  loaded.LoadFromStream(s);
  auto* back = NodeAs<TTable>(loaded.FirstChild());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetExtension("10"), value);
  EXPECT_EQ(back->GetExtension("20"), u"");
  EXPECT_EQ(back->Border, 1);
  auto* cell = NodeAs<TTableCell>(back->FirstChild()->FirstChild());
  EXPECT_EQ(cell->ColSpan, 1);
  EXPECT_EQ(DumpTree(loaded), DumpTree(doc));
  // A key containing a line break is refused with an exception rather than stored.
  EXPECT_THROW(table->SetExtension("a\nb", u"x"), Exception);
}

// Every reader stops at the document size limit with a clear error, and the open document
// stays as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "formats/zirkstreamers.h"
#include "model/base/zirkutf.h"
#include "model/docfixture.h"
#include "model/edit/zirkdocument.h"
#include "model/store/zirkstreamerregistry.h"
#include "model/tree/zirkdump.h"

using namespace zirk;
using namespace zirk::test;

namespace {

class DocumentLimit : public TTempDir {
 protected:
  void SetUp() override {
    TTempDir::SetUp();
    RegisterStreamers();
  }
  // Saves or loads Doc through the format of Name's extension, as the control does.
  static void Through(TZirkDocument& Doc, const std::string& Name, bool Saving) {
    std::unique_ptr<TCustomStreamer> streamer;
    if (FileExtLower(Name) != ".zrk") streamer = FindStreamerClass(Name)->Create(&Doc);
    Doc.SetStreamer(streamer.get());
    const auto detach = ScopeExit([&] { Doc.SetStreamer(nullptr); });
    if (Saving)
      Doc.SaveToFile(Name);
    else
      Doc.LoadFromFile(Name);
  }
};

}  // namespace

TEST_F(DocumentLimit, EveryReaderRefusesADocumentPastTheLimitAndKeepsTheOpenOne) {
  // 200 paragraphs are at least 400 nodes in every format.
  TZirkDocument many;
  for (int i = 0; i < 200; ++i) many.AddParagraph()->AddText(u"line");

  for (const char* ext : {".zrk", ".html", ".odt", ".rtf", ".txt"}) {
    SCOPED_TRACE(ext);
    const std::string name = File(std::string("many") + ext);
    Through(many, name, true);

    TZirkDocument doc;
    BuildRichDocument(doc);
    doc.RecordUndo(ukInsert);
    const std::string before = DumpTree(doc);
    doc.MaxLoadNodes = 300;
    try {
      Through(doc, name, false);
      ADD_FAILURE() << "loaded past the limit";
    } catch (const EDocumentTooLarge& e) {
      EXPECT_EQ(std::string(e.what()),
                "\"" + name + "\" is too large to open: more than 300 paragraphs and other parts");
    }
    EXPECT_EQ(DumpTree(doc), before);
    EXPECT_EQ(doc.UndoStack->Count(), 1);

    doc.MaxLoadNodes = MaxDocumentNodes;
    Through(doc, name, false);
    EXPECT_GE(doc.ChildCount(), 200);
  }
}

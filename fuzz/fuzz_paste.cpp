// Native clipboard payloads from outside: any bytes pasted into a small document. A paste
// that fails must leave the document as it was; one that succeeds must leave the caret on
// an item of the tree, and its undo must give the tree back.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "model/edit/zirkdocument.h"
#include "model/tree/zirkdump.h"
#include "model/fonts/zirkfontmanager.h"
#include "platform/text/zirkclipboard.h"

using namespace zirk;

namespace {

bool InTree(TZirkDocument& Doc, const TNode* Node) {
  for (TNode* n = Doc.FirstChild(); n; n = n->NextNode())
    if (n == Node) return true;
  return false;
}

// "abcd", a tab and "ef"; a table with one cell holding "in"; "gh". The caret inside "abcd".
void BuildSmallDocument(TZirkDocument& Doc) {
  Doc.AttachRenderer();
  Doc.Clear(false, false);
  FontManager->ResetDefaultFont();
  TZirkFont* font = FontManager->GetFont();
  TParagraph* first = Doc.AddParagraph();
  TTextItem* run = first->AddText(u"abcd", font);
  first->AddTab();
  first->AddText(u"ef", font);
  auto* table = Doc.AppendChild(std::make_unique<TTable>());
  auto* cell = table->AppendChild(std::make_unique<TTableRow>())->AppendChild(std::make_unique<TTableCell>());
  cell->AddParagraph()->AddText(u"in", font);
  Doc.AddParagraph()->AddText(u"gh", font);
  Doc.Relayout();
  Doc.Caret->SetPosition(run, 2, -1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryClipboard board;
  SetClipboard(&board);
  TZirkDocument doc;
  BuildSmallDocument(doc);
  board.SetFormats({{doc.NativeFormat, AnsiString(reinterpret_cast<const char*>(data), size)}});
  const AnsiString before = DumpTree(doc);
  try {
    doc.PasteFromClipboard();
  } catch (const Exception&) {
    if (DumpTree(doc) != before || doc.UndoLock != 0 || doc.UndoStack->Count() != 0) __builtin_trap();
    SetClipboard(nullptr);
    return 0;
  }
  if (doc.UndoLock != 0 || !doc.Caret->Item || !InTree(doc, doc.Caret->Item)) __builtin_trap();
  doc.Undo();
  if (DumpTree(doc) != before) __builtin_trap();
  SetClipboard(nullptr);
  return 0;
}

// Keys, clicks and settles on a small document of lists, wrapped paragraphs and a table, as
// the editing control drives them: keys that type, delete or end a line leave the shift of
// what follows for later, a click places everything first, a frame settles down to its
// view, and a load leaves all but the top unplaced. Once everything is placed the layout
// is a full layout's, in page and in web layout.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/edit/zirkdocument.h"
#include "model/fonts/zirkfontmanager.h"
#include "model/layout/zirkrendering.h"
#include "tests/model/layoutdump.h"

using namespace zirk;

namespace {

struct TBytes {
  const uint8_t* Data;
  size_t Size;
  size_t At = 0;
  bool Empty() const { return At >= Size; }
  int Next(int N) { return At < Size ? Data[At++] % N : 0; }
};

// Words of letters between blanks, or (in a cell) a blank-free run; a paragraph of the
// document gets a list style, an indent and space above.
void Fill(TParagraph* P, TBytes& In, bool Words) {
  std::u16string text;
  for (int w = 1 + In.Next(Words ? 12 : 3); w > 0; --w) {
    for (int c = 1 + In.Next(8); c > 0; --c) text += static_cast<char16_t>(u'a' + In.Next(26));
    if (Words) text += u' ';
  }
  P->AddText(text);
  if (!Words) return;
  P->ListStyle = In.Next(4);
  P->MarginLeft = 20 * In.Next(3);
  P->MarginTop = 4 * In.Next(3);
}

void Check(TZirkDocument& Doc) {
  Doc.Renderer->PlaceAll();
  const std::string placed = test::LayoutDump(Doc);
  Doc.Renderer->FirstDirty = Doc.Renderer->LastDirty = nullptr;
  Doc.Relayout();
  if (test::LayoutDump(Doc) != placed) __builtin_trap();
}

// A place on a visible item, as a click finds one.
void Click(TZirkDocument& Doc, TBytes& In) {
  Doc.Renderer->PlaceAll();
  int count = 0;
  for (TNode* n = Doc.FirstChild(); n; n = n->NextNode()) count += NodeAs<TVisibleItem>(n) != nullptr;
  if (count == 0) return;
  int pick = In.Next(count);
  for (TNode* n = Doc.FirstChild(); n; n = n->NextNode())
    if (auto* v = NodeAs<TVisibleItem>(n); v && pick-- == 0) {
      Doc.Selection->Clear(false);
      auto* run = NodeAs<TTextItem>(v);
      Doc.Caret->SetPosition(v, run ? In.Next(static_cast<int>(run->GetText().size()) + 1) : -1, -1);
      return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  TBytes in{data, size};
  TZirkDocument doc;
  doc.Clear(false, false);
  TSheetInfo& sheet = *doc.SheetInfo;
  const bool web = in.Next(2) == 1;
  if (web) {
    sheet.WebLayout = 1;
    sheet.PageWidth = 160 + 40 * in.Next(4);
    doc.Renderer->ViewWidth = sheet.PageWidth;
  } else {
    sheet.PageWidth = 300 + 50 * in.Next(4);
    sheet.PageHeight = 200 + 50 * in.Next(8);
  }
  sheet.SetZoom(1.0);
  FontManager->ResetDefaultFont();
  for (int b = 2 + in.Next(14); b > 0; --b) {
    if (in.Next(8) != 0) {
      Fill(doc.AddParagraph(), in, true);
      continue;
    }
    TNode* table = doc.AppendChild(std::make_unique<TTable>());
    for (int r = 1 + in.Next(2); r > 0; --r) {
      TNode* row = table->AppendChild(std::make_unique<TTableRow>());
      for (int c = 1 + in.Next(3); c > 0; --c)
        Fill(row->AppendChild(std::make_unique<TTableCell>())->AddParagraph(), in, false);
    }
  }
  // As a load lays it out: the top only, or everything.
  if (in.Next(2) == 1)
    doc.Renderer->FormatFirstView(40 * in.Next(16));
  else
    doc.Relayout();
  doc.Caret->MoveToDocumentStart();
  while (!in.Empty()) {
    switch (in.Next(10)) {
      case 0: case 1: case 2: case 3: {
        TCustomRenderer& renderer = *doc.Renderer;
        const int key = in.Next(6);
        if (key == 2 && doc.Caret->IsAtItemEnd()) renderer.PlaceAll();
        const TCustomRenderer::TShiftLater later(renderer);
        switch (key) {
          case 0: doc.InsertChar(static_cast<char16_t>(u'a' + in.Next(26))); break;
          case 1: doc.DeleteBackward(); break;
          case 2: doc.DeleteForward(); break;
          case 3: doc.SplitParagraph(); break;
          case 4: doc.InsertLineBreak(); break;
          default: {
            // No blank in a table, whose columns are measured before a blank moves.
            const bool cell = doc.Caret->Item && doc.Caret->Item->HasAncestor(TTableCell::StaticClass());
            doc.InsertChar(cell ? u'x' : u' ');
          }
        }
        break;
      }
      case 4: Click(doc, in); break;
      case 5: case 6: doc.Renderer->PlaceTo(int64_t{in.Next(64)} * 25); break;
      case 7: {
        doc.Renderer->PlaceAll();
        const int prop = in.Next(13);
        doc.SetParagraphProperty(prop, in.Next(40), {});
        break;
      }
      case 8:
        // The next piece of what a load left, as the placing timer places it.
        if (doc.Renderer->Unplaced()) doc.Renderer->PlaceTo(doc.Renderer->PlacedTo() + 100 * in.Next(8));
        break;
      default: Check(doc);
    }
  }
  Check(doc);
  return 0;
}

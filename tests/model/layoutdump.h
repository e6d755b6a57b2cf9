// Every position a layout pass stores, as text: two layouts are the same when their
// dumps are. Without GoogleTest, so that fuzz targets compare with it too.
#pragma once

#include <string>

#include "model/edit/zirkdocument.h"

namespace zirk::test {

inline std::string LayoutDump(TZirkDocument& Doc) {
  std::string out = "pages " + std::to_string(Doc.PageCount) + " height " +
                    std::to_string(Doc.SheetInfo->ContentHeight) + " width " + std::to_string(Doc.SheetInfo->PageWidth) +
                    "\n";
  auto rect = [&](const TRect& R) {
    out += std::to_string(R.Left) + "," + std::to_string(R.Top) + "," + std::to_string(R.Right) + "," +
           std::to_string(R.Bottom) + " ";
  };
  for (TNode* n = Doc.FirstChild(); n; n = n->NextNode()) {
    out += n->ClassName();
    if (auto* run = NodeAs<TTextItem>(n)) {
      out += " line " + std::to_string(run->LineNo) + ": ";
      for (const auto& w : run->Wrap.Wraps) out += std::to_string(w.EndPos) + "@", rect(w.Rect);
    } else if (auto* block = NodeAs<TBlockItem>(n)) {
      out += " line " + std::to_string(block->LineNo) + ": ";
      rect(block->Rect);
    } else if (auto* c = NodeAs<TContainer>(n)) {
      out += " y " + std::to_string(c->StartY) + " l " + std::to_string(c->StartLine) + " p " +
             std::to_string(c->PageNo) + " m " + std::to_string(c->MarkerWidth);
      if (auto* p = NodeAs<TParagraph>(n)) out += " n " + std::to_string(p->ListNumber);
      if (auto* cell = NodeAs<TTableCell>(n)) out += " ", rect(cell->CellRect);
    }
    out += "\n";
  }
  return out;
}

}  // namespace zirk::test

// A canonical text dump of a document tree, for comparing trees: after a save and load,
// an undo and a redo, a paste or an import.
#pragma once

#include "model/tree/zirkdoctree.h"

namespace zirk {

// One line per node in document order, from Root itself, indented by level:
//   class, level and name; for a TZirkDocument the page format; the text (escaped), font
//   and kind of items, the picture's size, border, source and a digest of its pixels;
//   the margins, alignment, list, wrap, indent and tab stops of containers and
//   paragraphs; the settings of tables and cells; the extensions.
// Layout results (wrap lines, rectangles, line numbers, page numbers, list numbers and
// marker widths) are left out. Text and names are printed with \, " and control bytes escaped.
AnsiString DumpTree(const TNode& Root);

}  // namespace zirk

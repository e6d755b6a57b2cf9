// The table layout of the layout pass, TDefaultRenderer's table members (declared with the
// renderer): column widths from the cells' content, cell rectangles, the margins of the
// paragraphs in each cell and equal row bottoms.
#pragma once

#include "model/layout/zirkrendering.h"

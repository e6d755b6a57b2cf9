// Printing the editing control's document: laid out again at the printer's resolution,
// then each wrap line of text with its background, underline and strike-out, and the list
// markers, page by page. Images, table borders, formatting marks and the selection are
// not printed.
#pragma once

#include "platform/ui/zirkprinter.h"

namespace zirk {

class TCustomZirkControl;

// Afterwards the control is at zoom 1.0 and laid out for the screen again, also when the
// printer raised (the error then reaches the caller and the job is aborted).
void PrintDocument(TCustomZirkControl& Control, TPrinter& Printer);

}  // namespace zirk

// What the main window's commands do to the document, apart from the window itself.
#pragma once

#include <optional>

#include "model/edit/zirkdocument.h"
#include "platform/zirktypes.h"

namespace zirk {

// The open dialog's filter: the registry's, with Pascal sources added.
AnsiString DemoOpenFilter();

// What the error box says when no format saves files named FileName.
AnsiString NoSaveFormatMessage(const AnsiString& FileName);

// "Page: P of N / Line: L", then " -> " and HoverLink when that is not empty.
WideString StatusLineText(int32_t Page, int32_t PageCount, int32_t Line, const WideString& HoverLink);
// The status line for Doc's caret; nothing when the caret has no item or its item lies in
// no paragraph (the status line then keeps its text).
std::optional<WideString> DocumentStatusLine(TZirkDocument& Doc, const WideString& HoverLink);

// Makes the selected text blue and underlined and gives every text run of the selection
// Href as its link target. Nothing without a selected range or with an empty Href.
void MakeSelectionHyperlink(TZirkDocument& Doc, const WideString& Href);
// Names the caret's item as a link target; nothing with an empty Name or no caret item.
void NameLinkTarget(TZirkDocument& Doc, const WideString& Name);

}  // namespace zirk

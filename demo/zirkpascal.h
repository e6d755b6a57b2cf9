// Pascal sources opened as highlighted text: the source becomes a complete HTML page with
// coloured keywords, which the HTML streamer then reads like any page.
#pragma once

#include <string_view>

#include "model/edit/zirkdocument.h"
#include "platform/zirktypes.h"

namespace zirk {

// True when FileName's extension, in lower case, is ".pas".
bool IsPascalSource(std::string_view FileName);

// A complete HTML page (UTF-8) titled Title with Source highlighted, one line of the page's
// preformatted block per source line. Source that is not UTF-8 is taken as Latin-1.
AnsiString PascalToHtml(std::string_view Source, const AnsiString& Title);

// Reads the Pascal file FileName into Doc through the HTML streamer. The document is
// replaced only when the whole import succeeds; a failure raises and leaves Doc as it was.
// The caller lays the document out and places the caret.
void LoadPascalSource(TZirkDocument& Doc, const AnsiString& FileName);

}  // namespace zirk

// Clipboard formats by MIME name. The model only needs stable ids; the window layer maps
// them back to names when it talks to the system clipboard.
#pragma once

#include <cstdint>

#include "model/zirktypes.h"

namespace zirk {

using TClipboardFormat = uint32_t;

// The id of the format called MimeName: the same id for a name registered before, a new
// one (never 0) otherwise. Names are compared exactly.
TClipboardFormat RegisterClipboardFormat(const AnsiString& MimeName);
// The name registered under Format; empty for an unknown id.
AnsiString ClipboardFormatName(TClipboardFormat Format);

}  // namespace zirk

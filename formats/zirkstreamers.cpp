#include "formats/zirkstreamers.h"

#include "formats/html/zirkstreamerhtml.h"

namespace zirk {

void RegisterStreamers() {
  RegisterHtmlStreamer();
  // The OpenDocument, RTF and plain-text streamers follow here, in that order.
}

}  // namespace zirk

#include "formats/zirkstreamers.h"

#include "formats/html/zirkstreamerhtml.h"
#include "formats/odt/zirkstreamerod.h"

namespace zirk {

void RegisterStreamers() {
  RegisterHtmlStreamer();
  RegisterODStreamer();
  // The RTF and plain-text streamers follow here, in that order.
}

}  // namespace zirk

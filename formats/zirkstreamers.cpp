#include "formats/zirkstreamers.h"

#include "formats/html/zirkstreamerhtml.h"
#include "formats/odt/zirkstreamerod.h"
#include "formats/rtf/zirkstreamerrtf.h"
#include "formats/text/zirkstreamertxt.h"

namespace zirk {

// The order is the order of the dialogs' filters.
void RegisterStreamers() {
  RegisterHtmlStreamer();
  RegisterODStreamer();
  RegisterRtfStreamer();
  RegisterTextStreamer();
}

}  // namespace zirk

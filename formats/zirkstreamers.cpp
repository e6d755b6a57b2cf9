#include "formats/zirkstreamers.h"

#include "formats/html/zirkstreamerhtml.h"
#include "formats/rtf/zirkstreamerrtf.h"
#include "formats/text/zirkstreamertxt.h"

namespace zirk {

void RegisterStreamers() {
  RegisterHtmlStreamer();
  // The OpenDocument streamer registers here, between HTML and RTF.
  RegisterRtfStreamer();
  RegisterTextStreamer();
}

}  // namespace zirk

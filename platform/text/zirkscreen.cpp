#include "platform/text/zirkscreen.h"

namespace zirk {

int ScreenDPI() { return 96; }

}  // namespace zirk

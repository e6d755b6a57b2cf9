#include "platform/text/zirkscreen.h"

namespace zirk {

namespace {
constexpr int kDefaultDpi = 96;
int g_screenDpi = kDefaultDpi;
}  // namespace

int ScreenDPI() { return g_screenDpi; }

void SetScreenDPI(int Dpi) { g_screenDpi = (Dpi >= 1 && Dpi <= 2400) ? Dpi : kDefaultDpi; }

}  // namespace zirk

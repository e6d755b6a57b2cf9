#include "platform/text/zirkscreen.h"

#include <atomic>

namespace zirk {

namespace {
constexpr int kDefaultDpi = 96;
std::atomic<int> g_screenDpi{kDefaultDpi};  // read by every thread that measures
}  // namespace

int ScreenDPI() { return g_screenDpi.load(std::memory_order_relaxed); }

void SetScreenDPI(int Dpi) {
  g_screenDpi.store((Dpi >= 1 && Dpi <= 2400) ? Dpi : kDefaultDpi, std::memory_order_relaxed);
}

}  // namespace zirk

// A repeating timer on the GLib main loop.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/zirkcontrolhost.h"

namespace zirk {

// Fires OnTimer every Interval milliseconds while enabled; starts enabled. The callback
// runs guarded: an exception it raises is reported and the timer keeps running.
std::unique_ptr<TPlatformTimer> CreateGtkTimer(unsigned IntervalMilliseconds, std::function<void()> OnTimer);

}  // namespace zirk

#include "platform/gtk/zirkgtktimer.h"

#include <glib.h>

#include "platform/gtk/zirkgtkguard.h"

namespace zirk {

namespace {

class TGtkTimer : public TPlatformTimer {
 public:
  TGtkTimer(unsigned Interval, std::function<void()> OnTimer) : FInterval(Interval), FOnTimer(std::move(OnTimer)) {
    Start();
  }
  ~TGtkTimer() override {
    *FAlive = false;
    Stop();
  }

  void SetEnabled(bool Value) override {
    if (Value == Enabled()) return;
    if (Value) Start();
    else Stop();
  }
  bool Enabled() const override { return FSource != 0; }
  void SetInterval(unsigned Milliseconds) override {
    FInterval = Milliseconds;
    if (Enabled()) {
      Stop();
      Start();
    }
  }
  unsigned Interval() const override { return FInterval; }

 private:
  static gboolean Tick(gpointer Data) {
    auto* Self = static_cast<TGtkTimer*>(Data);
    // The callback may disable or re-arm this timer; the source id then tells.
    // The callback may disable, re-arm or destroy this timer: the source id and the alive
    // flag tell afterwards.
    guint Source = Self->FSource;
    std::shared_ptr<bool> Alive = Self->FAlive;
    GuardCall([&] {
      if (Self->FOnTimer) Self->FOnTimer();
    });
    if (!*Alive) return G_SOURCE_REMOVE;
    return Self->FSource == Source ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
  void Start() { FSource = g_timeout_add(FInterval ? FInterval : 1, &TGtkTimer::Tick, this); }
  void Stop() {
    if (FSource) g_source_remove(FSource);
    FSource = 0;
  }

  unsigned FInterval;
  std::function<void()> FOnTimer;
  guint FSource = 0;
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<TPlatformTimer> CreateGtkTimer(unsigned IntervalMilliseconds, std::function<void()> OnTimer) {
  return std::make_unique<TGtkTimer>(IntervalMilliseconds, std::move(OnTimer));
}

}  // namespace zirk

// Runs a function when the scope is left, by return or by exception.
#pragma once

#include <utility>

namespace zirk {

template <class F>
class TScopeExit {
 public:
  explicit TScopeExit(F Fn) : FFn(std::move(Fn)) {}
  ~TScopeExit() {
    if (FActive) FFn();
  }
  TScopeExit(const TScopeExit&) = delete;
  TScopeExit& operator=(const TScopeExit&) = delete;
  // The function will not run.
  void Release() { FActive = false; }

 private:
  F FFn;
  bool FActive = true;
};

template <class F>
[[nodiscard]] TScopeExit<F> ScopeExit(F Fn) {
  return TScopeExit<F>(std::move(Fn));
}

}  // namespace zirk

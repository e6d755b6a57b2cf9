// The message of the exception of type E that a call raises.
#pragma once

#include <functional>
#include <string>

// Empty when f raises nothing; other exception types go through to the test.
template <class E>
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return {};
}

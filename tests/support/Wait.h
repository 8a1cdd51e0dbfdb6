#pragma once
// Waiting for a state in a test: the condition is polled until it holds. The time-out only ends
// a wait that would never end; it is long enough for a heavily loaded machine and is never the
// thing a test measures.
#include <chrono>
#include <thread>

namespace k7mtest {

inline constexpr std::chrono::seconds kStateTimeout{60};

template <class Cond>
bool waitFor(Cond condition, std::chrono::milliseconds timeout = kStateTimeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace k7mtest

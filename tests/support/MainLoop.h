#pragma once
// The toolkit's main loop run as the program runs it: one iteration at a time, each dispatching
// the ready sources of the highest priority (input, timers, paints, idle work in the toolkit's
// order), with nothing dispatched out of turn. For tests and benchmarks of what the program does
// while its loop is busy; the loop must be active (WxTestApp's shared loop, or one set active).
#include <wx/evtloop.h>

#include <chrono>

namespace k7mtest {

// Runs the loop until the condition holds (true) or the time-out passes (false).
template <class Cond>
bool runMainLoopUntil(Cond cond, std::chrono::steady_clock::duration timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  while (!cond()) {
    if (!loop || std::chrono::steady_clock::now() > until) return cond();
    loop->DispatchTimeout(20);
  }
  return true;
}

// Runs the loop for a stretch of time.
inline void runMainLoopFor(std::chrono::steady_clock::duration time) {
  runMainLoopUntil([] { return false; }, time);
}

}  // namespace k7mtest

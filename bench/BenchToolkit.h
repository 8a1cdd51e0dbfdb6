#pragma once
// The wxWidgets toolkit for benchmarks that open windows (needs a display; run under xvfb-run).
#include <wx/app.h>
#include <wx/init.h>
#include <wx/utils.h>

namespace k7mbench {

// Starts the toolkit once for the whole run; false without a display.
inline bool startToolkit() {
  static const bool started = [] {
    wxApp::SetInstance(new wxApp());
    static char name[] = "k7m-bench";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    return wxEntryStart(argc, argv) && wxTheApp && wxTheApp->CallOnInit();
  }();
  return started;
}

// Lets the toolkit handle what is pending: events, idle work and timers due within the rounds
// (sleepMs 0: the rounds one after the other).
inline void pump(int rounds = 20, int sleepMs = 5) {
  for (int i = 0; i < rounds; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    if (sleepMs > 0) wxMilliSleep(sleepMs);
  }
}

}  // namespace k7mbench

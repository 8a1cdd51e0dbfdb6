#pragma once
// What every thread of the program does first: an alternate signal stack of its own (so that a
// stack overflow in it still reaches the crash handler), and for the time-critical threads a
// request for real-time scheduling.
#include <string>

namespace platform {

// Gives the calling thread an alternate signal stack unless it has one already (the main thread's
// comes from the crash handler; a sanitizer runtime may have set one). The stack lives until the
// thread ends. False when none could be set up.
bool ensureAltSignalStack();

// Asks for round-robin real-time scheduling for the calling thread, else for a raised priority
// (a lower nice value); best effort. Returns what the thread got, as a log text such as
// "SCHED_RR priority 50", "nice -10" or "normal (real-time refused: Operation not permitted)".
std::string raiseThreadPriority();

// The calling thread's scheduling as raiseThreadPriority describes it.
std::string threadSchedulingText();

}  // namespace platform

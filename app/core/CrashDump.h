#pragma once
// Crash dumps: a handler of the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS,
// SIGTRAP) writes a text dump to <exe>/Dump/<local date>.dmp (the signal, the faulting address,
// a backtrace and the memory map), then lets the signal end the process. One file per day: a
// later crash of the same day replaces it. The dump is written to a temporary file and renamed,
// with async-signal-safe calls only.
#include <string>

// Creates the Dump folder when missing and installs the handler (on an alternate signal stack,
// so a stack overflow is dumped too). False when the handler could not be installed; a missing
// folder only means no dump is written.
bool installCrashDumpHandler();

// The dump file a crash would write now.
std::string crashDumpPath();

#pragma once
// Crash dumps: a handler of the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS,
// SIGTRAP) writes a text dump to <exe>/Dump/<YYYY-MM-DD>_<hh-mm-ss>_<pid>.dmp, local time (the
// signal, the faulting address, a backtrace and the memory map), then lets the signal end the
// process. Every crash keeps its own file: a name already taken gets "-1", "-2", ... before
// ".dmp". The dump is written to a temporary file and linked to its name, with
// async-signal-safe calls only.
#include <filesystem>
#include <string>

// Creates the Dump folder when missing, deletes the dumps older than the logs are kept
// (pruneOldDumps) and installs the handler (on an alternate signal stack, so a stack overflow is
// dumped too). False when the handler could not be installed; a missing folder only means no
// dump is written.
bool installCrashDumpHandler();

// The dump file a crash would write now.
std::string crashDumpPath();

// Deletes from `folder` every dump ("YYYY-MM-DD.dmp" or "YYYY-MM-DD_....dmp") dated before the
// cut-off of the logs for the given date (logCutOffName); nothing else. The number deleted.
int pruneOldDumps(const std::filesystem::path& folder, int year, int month, int day);

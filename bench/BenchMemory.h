#pragma once
// Resident memory of the benchmark process, from /proc/self/status, and the peak of a child process.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace k7mbench {

// A field of /proc/self/status in MiB ("VmRSS:" the resident set, "VmHWM:" its peak); 0 when
// the field is missing.
inline double statusMb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024.0;
  return 0.0;
}

// Hands freed heap memory back and resets the peak resident set to the current one (5 to
// clear_refs), so that the next peak shows what the measured step itself needed.
inline void resetPeak() {
  ::malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident set above what the process held when the object was made.
class PeakMemory {
 public:
  PeakMemory() {
    resetPeak();
    base_ = statusMb("VmRSS:");
  }
  double riseMb() const { return statusMb("VmHWM:") - base_; }

 private:
  double base_ = 0;
};

// What a child process that ran one step alone measured.
struct ChildRun {
  bool ok = false;        // the step returned true and the child ended normally
  double riseMb = 0;      // its peak resident set above the one it started with
  double maxRssMb = 0;    // its whole peak resident set (getrusage), what `time -v` reports
};

// Runs f in a child process of its own: its resident set when it starts, its peak after f (both
// from /proc/self/status, sent back through a pipe), and its maximum resident set from getrusage.
template <class F>
ChildRun runInChild(F&& f) {
  ChildRun run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::close(fds[0]);
    const double base = statusMb("VmRSS:");
    const bool ok = f();
    const double rise = statusMb("VmHWM:") - base;
    const ssize_t n = ::write(fds[1], &rise, sizeof rise);
    ::_exit(ok && n == static_cast<ssize_t>(sizeof rise) ? 0 : 1);
  }
  ::close(fds[1]);
  double rise = 0;
  const bool got = ::read(fds[0], &rise, sizeof rise) == static_cast<ssize_t>(sizeof rise);
  ::close(fds[0]);
  int status = 0;
  struct rusage usage {};
  const bool ended = ::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status);
  run.ok = got && ended && WEXITSTATUS(status) == 0;
  run.riseMb = rise;
  run.maxRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

}  // namespace k7mbench

#pragma once
// Resident memory of the benchmark process, from /proc/self/status.
#include <malloc.h>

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

}  // namespace k7mbench

#pragma once
// Running out of memory on purpose: an address-space limit a little above what the process maps
// now, and an honest DXF of many separate lines that needs more than that to open.
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

namespace k7mtest {

// Under AddressSanitizer the shadow memory is mapped up front: a limit on the address space
// cannot run such a process out of memory the usual way.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressLimitWorks = false;
#else
inline constexpr bool kAddressLimitWorks = true;
#endif

// The address space of this process limited to what it maps now and `extra` bytes more (the hard
// limit stays, so the limit can be lifted again with liftAddressLimit).
inline bool limitAddressSpace(std::size_t extra) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  if (!(statm >> pages)) return false;
  rlimit r{};
  if (::getrlimit(RLIMIT_AS, &r) != 0) return false;
  r.rlim_cur = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + extra;
  return ::setrlimit(RLIMIT_AS, &r) == 0;
}

inline bool liftAddressLimit() {
  rlimit r{};
  if (::getrlimit(RLIMIT_AS, &r) != 0) return false;
  r.rlim_cur = r.rlim_max;
  return ::setrlimit(RLIMIT_AS, &r) == 0;
}

// A DXF of `count` separate 0.5 mm lines on a 1 mm grid, 1000 to a row (some 40 bytes a line).
inline void writeLinesDxf(const std::filesystem::path& file, int count) {
  std::ofstream out(file, std::ios::binary);
  out << "0\nSECTION\n2\nENTITIES\n";
  for (int i = 0; i < count; ++i) {
    const int x = i % 1000, y = i / 1000;
    out << "0\nLINE\n8\n0\n10\n" << x << "\n20\n" << y << "\n11\n" << x << ".5\n21\n" << y << "\n";
  }
  out << "0\nENDSEC\n0\nEOF\n";
}

}  // namespace k7mtest

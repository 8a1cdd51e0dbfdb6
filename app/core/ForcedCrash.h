#pragma once
// A forced crash for the tests of the crash dump. Only test code and the test build of the
// program include it; the program a user runs has no way to crash on purpose.
#include <signal.h>
#include <sys/mman.h>

#include <cstdlib>

// Stores into a page that allows no access: a real memory fault, not undefined behaviour.
[[noreturn]] inline void forceCrashForTest() {
  void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page != MAP_FAILED) *static_cast<volatile int*>(page) = 1;
  ::raise(SIGSEGV);
  std::abort();
}

/*
 * Equips the calling thread with a signal stack and a scheduling class. Both setup functions act
 * on the calling thread alone, so each thread has to call them itself. A mapped stack is recorded
 * in a thread-local object, whose destructor unregisters and unmaps it at thread end. Scheduling
 * requests fall back from SCHED_RR to a nice value, and the resulting text is read back from the
 * system.
 */
#include "platform/ThreadSetup.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace platform {

namespace {

constexpr std::size_t kMinAltStackSize = 64 * 1024;
constexpr int kRaisedNice = -10;

// The thread's own alternate signal stack, with a guard page below it; given back at thread end.
struct AltStack {
  void* mapping = nullptr;
  std::size_t mappingSize = 0;
  void* stack = nullptr;
  ~AltStack() {
    if (!mapping) return;
    stack_t current{};
    // Another stack may have been registered since; only our own is switched off, and before the
    // unmapping, so no signal lands on freed memory.
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == stack) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
    ::munmap(mapping, mappingSize);
  }
};

thread_local AltStack threadAltStack;

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

int threadId() { return static_cast<int>(::syscall(SYS_gettid)); }

}  // namespace

bool ensureAltSignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0) return false;
  if (!(current.ss_flags & SS_DISABLE)) return true;
  const long page = ::sysconf(_SC_PAGESIZE) > 0 ? ::sysconf(_SC_PAGESIZE) : 4096;
  long wanted = ::sysconf(_SC_SIGSTKSZ);
  const std::size_t size = std::max<std::size_t>(kMinAltStackSize, wanted > 0 ? static_cast<std::size_t>(wanted) * 4 : 0);
  // Rounds up to whole pages: with 4096-byte pages, 65536 stays 65536 and 65537 becomes 69632.
  const std::size_t rounded = (size + static_cast<std::size_t>(page) - 1) / static_cast<std::size_t>(page) *
                              static_cast<std::size_t>(page);
  const std::size_t total = rounded + static_cast<std::size_t>(page);
  void* mapping = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) return false;
  ::mprotect(mapping, static_cast<std::size_t>(page), PROT_NONE);  // guard below the stack
  stack_t ss{};
  // Stacks grow downwards here, so an overflow hits the protected lowest page.
  ss.ss_sp = static_cast<char*>(mapping) + page;
  ss.ss_size = rounded;
  if (::sigaltstack(&ss, nullptr) != 0) {
    ::munmap(mapping, total);
    return false;
  }
  // Recorded only after registration succeeded; a stack found already present never gets here and
  // is left alone at thread end.
  threadAltStack.mapping = mapping;
  threadAltStack.mappingSize = total;
  threadAltStack.stack = ss.ss_sp;
  return true;
}

std::string threadSchedulingText() {
  int policy = 0;
  sched_param param{};
  if (::pthread_getschedparam(::pthread_self(), &policy, &param) == 0 && (policy == SCHED_RR || policy == SCHED_FIFO))
    return std::string(policy == SCHED_RR ? "SCHED_RR" : "SCHED_FIFO") + " priority " +
           std::to_string(param.sched_priority);
  // -1 is also a valid nice value, so only errno tells a failure apart.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(threadId()));
  return "nice " + std::to_string(errno == 0 ? nice : 0);
}

std::string raiseThreadPriority() {
  const int low = ::sched_get_priority_min(SCHED_RR);
  const int high = ::sched_get_priority_max(SCHED_RR);
  sched_param param{};
  // Middle of the range: Linux's 1 to 99 gives 50.
  param.sched_priority = (low + high) / 2;
  const int rr = ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param);
  if (rr == 0) return threadSchedulingText();
  // pthread calls return their error number, whereas setpriority below reports through errno.
  std::string refused = "real-time refused: " + errorText(rr);
  // On Linux a thread id here changes that thread's nice value only.
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(threadId()), kRaisedNice) == 0)
    return threadSchedulingText() + " (" + refused + ")";
  refused += "; raised priority refused: " + errorText(errno);
  return "normal, " + threadSchedulingText() + " (" + refused + ")";
}

}  // namespace platform

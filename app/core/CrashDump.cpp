#include "app/core/CrashDump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "app/core/Version.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// Everything the handler needs is prepared at installation: it must not allocate.
char dumpFolder[4096];
char versionText[64];
long utcOffsetSeconds = 0;
volatile sig_atomic_t handling = 0;
alignas(16) char alternateStack[1 << 16];

// Small async-signal-safe formatting into a fixed buffer.
class Out {
 public:
  explicit Out(int fd) : fd_(fd) {}
  ~Out() { flush(); }
  Out& text(const char* s) {
    while (*s) put(*s++);
    return *this;
  }
  Out& dec(long long v) {
    char buf[24];
    int n = 0;
    unsigned long long u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      buf[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    if (v < 0) put('-');
    while (n) put(buf[--n]);
    return *this;
  }
  Out& hex(uintptr_t v) {
    text("0x");
    for (int shift = static_cast<int>(sizeof v * 8) - 4; shift >= 0; shift -= 4) put("0123456789abcdef"[(v >> shift) & 0xf]);
    return *this;
  }
  void flush() {
    size_t done = 0;
    while (done < used_) {
      const ssize_t w = ::write(fd_, buf_ + done, used_ - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<size_t>(w);
    }
    used_ = 0;
  }

 private:
  void put(char c) {
    if (used_ == sizeof buf_) flush();
    buf_[used_++] = c;
  }
  int fd_;
  char buf_[512];
  size_t used_ = 0;
};

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGSYS: return "SIGSYS";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
  }
}

// Civil date of a day count since 1970-01-01 (proleptic Gregorian).
void civilFromDays(long long z, int& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// "<folder>/<YYYY-MM-DD>.dmp" (and the temporary name with `suffix`) into `out`.
bool buildDumpPath(char* out, size_t size, const char* suffix) {
  const time_t now = ::time(nullptr);
  const long long localSeconds = static_cast<long long>(now) + utcOffsetSeconds;
  long long days = localSeconds / 86400;
  if (localSeconds % 86400 < 0) --days;
  int y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char date[11] = {static_cast<char>('0' + y / 1000 % 10), static_cast<char>('0' + y / 100 % 10),
                   static_cast<char>('0' + y / 10 % 10), static_cast<char>('0' + y % 10), '-',
                   static_cast<char>('0' + m / 10), static_cast<char>('0' + m % 10), '-',
                   static_cast<char>('0' + d / 10), static_cast<char>('0' + d % 10), 0};
  const char* parts[] = {dumpFolder, "/", date, ".dmp", suffix};
  size_t n = 0;
  for (const char* p : parts) {
    for (; *p; ++p) {
      if (n + 1 >= size) return false;
      out[n++] = *p;
    }
  }
  out[n] = 0;
  return true;
}

void copyFile(const char* path, Out& out) {
  const int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buf[1024];
  for (;;) {
    const ssize_t r = ::read(in, buf, sizeof buf - 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    buf[r] = 0;
    out.text(buf);
  }
  ::close(in);
}

void writeDump(int sig, const siginfo_t* info) {
  char finalPath[4200], tempPath[4200];
  if (!buildDumpPath(finalPath, sizeof finalPath, "") || !buildDumpPath(tempPath, sizeof tempPath, ".part")) return;
  const int fd = ::open(tempPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  {
    Out out(fd);
    out.text("K7M crash dump\nversion: ").text(versionText).text("\n");
    out.text("signal: ").dec(sig).text(" (").text(signalName(sig)).text(")\n");
    if (info) {
      out.text("code: ").dec(info->si_code).text("\n");
      out.text("address: ").hex(reinterpret_cast<uintptr_t>(info->si_addr)).text("\n");
    }
    out.text("process: ").dec(::getpid()).text("\nthread: ").dec(static_cast<long long>(::syscall(SYS_gettid)));
    out.text("\ntime: ").dec(static_cast<long long>(::time(nullptr))).text("\n\nbacktrace:\n");
    out.flush();
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    out.text("\nmemory map:\n");
    copyFile("/proc/self/maps", out);
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (synced) ::rename(tempPath, finalPath);
  else ::unlink(tempPath);
}

extern "C" void onFatalSignal(int sig, siginfo_t* info, void*) {
  // A second fault (in the handler or in another thread at the same time) just ends the process.
  if (!handling) {
    handling = 1;
    const int savedErrno = errno;
    writeDump(sig, info);
    errno = savedErrno;
  }
  // The handler was installed with SA_RESETHAND: the signal raised again ends the process with
  // its default action once this handler returns.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
}

}  // namespace

std::string crashDumpPath() {
  char path[4200];
  return buildDumpPath(path, sizeof path, "") ? std::string(path) : std::string();
}

bool installCrashDumpHandler() {
  const std::string folder = platform::getExeDirA() + "/Dump";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (folder.size() >= sizeof dumpFolder) return false;
  std::memcpy(dumpFolder, folder.c_str(), folder.size() + 1);
  const std::string version = platform::toUtf8(getSoftwareVersion());
  std::strncpy(versionText, version.c_str(), sizeof versionText - 1);

  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  utcOffsetSeconds = local.tm_gmtoff;

  // The first backtrace loads what it needs; in the handler it must not.
  void* frames[2];
  ::backtrace(frames, 2);

  stack_t ss{};
  ss.ss_sp = alternateStack;
  ss.ss_size = sizeof alternateStack;
  ::sigaltstack(&ss, nullptr);

  bool ok = true;
  for (int sig : kFatalSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = onFatalSignal;
    ::sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    if (::sigaction(sig, &sa, nullptr) != 0) ok = false;
  }
  return ok;
}

/*
 * Prepares at start-up what a fatal-signal handler needs and, when such a signal arrives, writes a
 * text report of it before the process ends. The installation fills the folder, version and UTC
 * offset globals before it registers the handler, which from then on only reads them. The handler
 * passes to writeDump, which builds its names with the append helpers, formats through Out into a
 * ".part" file and links that to a free final name. crashDumpPath uses the same name builder, so
 * it too needs the installation to have run first.
 */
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

#include "app/core/MainApp.h"
#include "app/core/Version.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

// The installation loops over this list. A signal added here also needs a case in signalName, or
// the dump shows it as plain "signal".
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};

// Everything the handler needs is prepared at installation: it must not allocate.
char dumpFolder[4096];
// The copy stops at 63 bytes, so the last byte keeps its initial zero and a longer version text is
// cut rather than left without an end.
char versionText[64];
// Taken once at installation, because localtime_r is not async-signal-safe. A clock change during
// the run therefore does not show in the file names.
long utcOffsetSeconds = 0;
// Set by the first fatal signal and not cleared again, so a process writes its dump once.
volatile sig_atomic_t handling = 0;
// All frames of the handler must fit in these 65536 bytes: writeDump alone holds two paths of 4200
// bytes, and Out, copyFile and the frame list add their buffers.
alignas(16) char alternateStack[1 << 16];

// Small async-signal-safe formatting into a fixed buffer.
class Out {
 public:
  // The descriptor is borrowed: Out writes to it but leaves closing to the caller.
  explicit Out(int fd) : fd_(fd) {}
  ~Out() { flush(); }
  Out& text(const char* s) {
    while (*s) put(*s++);
    return *this;
  }
  Out& dec(long long v) {
    char buf[24];
    int n = 0;
    // Negating in unsigned arithmetic keeps the lowest long long valid, where -v would overflow.
    // For -205 the loop stores "502", then the sign and the reversed digits go out.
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
    // Starts at the top four bits and prints leading zeros too, so with 64-bit pointers 0x1f comes
    // out with sixteen digits.
    for (int shift = static_cast<int>(sizeof v * 8) - 4; shift >= 0; shift -= 4) put("0123456789abcdef"[(v >> shift) & 0xf]);
    return *this;
  }
  // A short write goes on from where it stopped and an interrupted one is repeated. On another
  // error the rest is dropped, yet the buffer is still emptied, because put relies on having room
  // after a flush.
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
  // Moves day 0 to 1 March of year 0, which makes the leap day the last day of a year. Day 0 of
  // 1970 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10, hence day 1, month 1 and year
  // 369 + 1600 + 1 = 1970.
  z += 719468;
  // Division truncates toward zero; the correction makes it round down for negative day counts, so
  // doe stays within 0 to 146096.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Appends the decimal digits of v (at least `width`) to out[n]; false when it does not fit.
bool appendNumber(char* out, size_t size, size_t& n, unsigned long long v, int width) {
  char digits[24];
  int count = 0;
  // Collects the digits lowest first and pads with zeros: 7 at width 2 is stored as "70" and
  // copied out backwards as "07".
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v || count < width);
  while (count) {
    // One place stays reserved for the terminator. On false the text may be left without one, so
    // callers must drop the buffer.
    if (n + 1 >= size) return false;
    out[n++] = digits[--count];
  }
  out[n] = 0;
  return true;
}

// Continues at n and moves it on, as appendNumber does, so calls can be chained with && and stop
// at the first part that does not fit.
bool appendText(char* out, size_t size, size_t& n, const char* text) {
  for (; *text; ++text) {
    if (n + 1 >= size) return false;
    out[n++] = *text;
  }
  out[n] = 0;
  return true;
}

// "<folder>/<YYYY-MM-DD>_<hh-mm-ss>_<pid>" (local time) into `out`: one name per crash, the
// process id telling apart two crashes of one second.
bool buildDumpStem(char* out, size_t size, time_t now) {
  const long long localSeconds = static_cast<long long>(now) + utcOffsetSeconds;
  long long days = localSeconds / 86400;
  long long second = localSeconds % 86400;
  // The remainder of a negative number is negative: -1 gives day 0 and second -1, corrected here
  // to day -1 and second 86399.
  if (second < 0) {
    --days;
    second += 86400;
  }
  int y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  size_t n = 0;
  return appendText(out, size, n, dumpFolder) && appendText(out, size, n, "/") &&
         appendNumber(out, size, n, static_cast<unsigned long long>(y), 4) && appendText(out, size, n, "-") &&
         appendNumber(out, size, n, m, 2) && appendText(out, size, n, "-") && appendNumber(out, size, n, d, 2) &&
         appendText(out, size, n, "_") && appendNumber(out, size, n, static_cast<unsigned long long>(second / 3600), 2) &&
         appendText(out, size, n, "-") &&
         appendNumber(out, size, n, static_cast<unsigned long long>(second / 60 % 60), 2) &&
         appendText(out, size, n, "-") && appendNumber(out, size, n, static_cast<unsigned long long>(second % 60), 2) &&
         appendText(out, size, n, "_") && appendNumber(out, size, n, static_cast<unsigned long long>(::getpid()), 1);
}

// The stem followed by `suffix` (and "-<copy>" before ".dmp" when copy > 0).
bool buildDumpPath(char* out, size_t size, time_t now, int copy, const char* suffix) {
  if (!buildDumpStem(out, size, now)) return false;
  size_t n = 0;
  while (out[n]) ++n;
  // Copy 0 adds nothing; copy 2 turns the ending into "-2.dmp".
  if (copy > 0 && !(appendText(out, size, n, "-") && appendNumber(out, size, n, static_cast<unsigned>(copy), 1)))
    return false;
  return appendText(out, size, n, ".dmp") && appendText(out, size, n, suffix);
}

void copyFile(const char* path, Out& out) {
  const int in = ::open(path, O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  char buf[1024];
  for (;;) {
    const ssize_t r = ::read(in, buf, sizeof buf - 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    // Out::text takes a terminated string, hence the read of one byte less than the buffer holds.
    buf[r] = 0;
    out.text(buf);
  }
  ::close(in);
}

void writeDump(int sig, const siginfo_t* info) {
  char finalPath[4200], tempPath[4200];
  // One time serves the temporary and the final names, so both carry the same second however long
  // the writing takes.
  const time_t now = ::time(nullptr);
  if (!buildDumpPath(tempPath, sizeof tempPath, now, 0, ".part")) return;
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
    // backtrace_symbols_fd writes straight to the descriptor; without this flush the buffered
    // header would land after the backtrace.
    out.flush();
    void* frames[64];
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    out.text("\nmemory map:\n");
    copyFile("/proc/self/maps", out);
  }
  // Out has flushed at the end of its block. Only a dump that reached the disk gets a final name;
  // otherwise just the temporary file is removed.
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  // A hard link never replaces a file: a dump of the same name gets a number of its own.
  for (int copy = 0; synced && copy < 100; ++copy) {
    if (!buildDumpPath(finalPath, sizeof finalPath, now, copy, "")) break;
    // Only a taken name leads to the next number. Another error ends the search, as does the
    // hundredth taken name.
    if (::link(tempPath, finalPath) == 0 || errno != EEXIST) break;
  }
  ::unlink(tempPath);
}

extern "C" void onFatalSignal(int sig, siginfo_t* info, void*) {
  // A second fault (in the handler or in another thread at the same time) just ends the process.
  if (!handling) {
    // Set before the dump starts, so that a fault inside writeDump skips straight to the default
    // action.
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

// Always gives the name without a copy number and does not look whether it is taken. Empty when
// the path does not fit.
std::string crashDumpPath() {
  char path[4200];
  return buildDumpPath(path, sizeof path, ::time(nullptr), 0, "") ? std::string(path) : std::string();
}

int pruneOldDumps(const std::filesystem::path& folder, int year, int month, int day) {
  // The cut-off of the logs: a dump from before the same day of the month before goes.
  const std::string cutOff = logCutOffName(year, month, day).substr(0, 10);
  int deleted = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Ten characters of date and four of ".dmp" are the shortest valid name; this also guards the
    // reads of name[0] to name[10] below.
    if (name.size() < 14 || name.compare(name.size() - 4, 4, ".dmp") != 0) continue;
    bool dated = name[10] == '_' || name[10] == '.';
    for (size_t i = 0; i < 10 && dated; ++i) {
      const bool dash = i == 4 || i == 7;
      dated = dash ? name[i] == '-' : (name[i] >= '0' && name[i] <= '9');
    }
    // Zero-padded year-month-day texts sort by date, so comparing text is enough. The cut-off day
    // itself is kept.
    if (!dated || name.compare(0, 10, cutOff) >= 0) continue;
    std::error_code typeEc;
    // The type query and the removal have their own error codes, because an error in ec would end
    // the loop.
    if (!it->is_regular_file(typeEc)) continue;
    std::error_code removeEc;
    if (std::filesystem::remove(it->path(), removeEc)) ++deleted;
  }
  return deleted;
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
  pruneOldDumps(folder, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);

  // The first backtrace loads what it needs; in the handler it must not.
  void* frames[2];
  ::backtrace(frames, 2);

  stack_t ss{};
  ss.ss_sp = alternateStack;
  ss.ss_size = sizeof alternateStack;
  ::sigaltstack(&ss, nullptr);

  // A signal that cannot be hooked does not stop the others from being installed; the result only
  // reports it.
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

/*
 * Starts programs, finds running ones by their executable and controls them through pidfds.
 * startProcess hands the child to a detached thread that reaps it, so callers must not wait for
 * the pid themselves. A bare pid can be reused once its process is reaped; a ProcessHandle keeps
 * its meaning, which is why signals go through the descriptor. The search reads /proc and is a
 * snapshot: a listed process may already have ended.
 */
#include "platform/Process.h"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <csignal>
#include <thread>

#include "platform/ThreadSetup.h"

extern char** environ;

namespace platform {

int startProcess(const std::vector<std::string>& argv, ProcessHandle* handle) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers refer to the strings in argv, which outlive the spawn call; the list must end
  // with a null pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns an error number instead of setting errno. The child inherits this
  // process's environment.
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  // The child cannot be reaped before the reaper below starts, so the handle is its own.
  if (handle) handle->open(pid);
  // Reap the child in the background so it never lingers as a zombie.
  std::thread([pid] {
    ensureAltSignalStack();
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  // A handle that could not be opened does not change this result; the caller can check it with
  // valid().
  return pid;
}

std::filesystem::path processExePath(int pid) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::filesystem::path() : target;
}

std::vector<int> findProcessesByExe(const std::filesystem::path& exe) {
  std::vector<int> pids;
  std::error_code ec;
  // The links under /proc hold resolved paths, so symbolic links in the wanted path are resolved
  // before comparing.
  const auto wanted = std::filesystem::weakly_canonical(exe, ec);
  if (ec || wanted.empty()) return pids;
  const uid_t me = ::getuid();
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    int pid = 0;
    const auto [p, err] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole name must be a number: "1234" passes, while "self" and "12ab" are skipped.
    if (err != std::errc() || p != name.data() + name.size() || pid <= 0) continue;
    struct stat st {};
    // A process that ended during the scan fails here or yields an empty path below, and is left
    // out.
    if (::stat(it->path().c_str(), &st) != 0 || st.st_uid != me) continue;
    if (processExePath(pid) == wanted) pids.push_back(pid);
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept : fd_(other.fd_), pid_(other.pid_) {
  // The source is emptied so that its destructor does not close the descriptor that has moved
  // here.
  other.fd_ = -1;
  other.pid_ = -1;
}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    pid_ = other.pid_;
    other.fd_ = -1;
    other.pid_ = -1;
  }
  return *this;
}

bool ProcessHandle::open(int pid) {
  // The old handle goes first, so a failed open leaves the object empty.
  close();
  if (pid <= 0) return false;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return false;
  fd_ = fd;
  pid_ = pid;
  return true;
}

void ProcessHandle::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  pid_ = -1;
}

// An empty handle and a failed poll both count as not running. So does a process that has ended
// but is not yet reaped.
bool ProcessHandle::isRunning() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  // The descriptor becomes readable when the process ends.
  return ::poll(&p, 1, 0) == 0;
}

// True means the signal was sent, not that the process has ended; isRunning() tells that.
bool ProcessHandle::terminate(int signal) {
  if (fd_ < 0) return false;
  return ::syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0) == 0;
}

}  // namespace platform

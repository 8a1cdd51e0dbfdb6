/*
 * Lets one holder at a time own a name, by way of a non-blocking flock on a file. The file's
 * content plays no part, and the kernel drops the lock when the descriptor closes, so a crashed
 * process leaves no stale lock. The file itself stays after release().
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Paths.h"

namespace platform {

SingleInstanceLock::~SingleInstanceLock() { release(); }

SingleInstanceLock::Result SingleInstanceLock::tryAcquire(const std::string& name) {
  // A lock already held by this object is given up first, even if the new attempt then fails.
  release();
  error_.clear();
  std::string safe;
  // Separators become "_", so the name stays one file: "a/b" uses "a_b.lock".
  for (char c : name) safe += (c == '/' || c == '\\') ? '_' : c;
  const std::filesystem::path path = localAppDataPath() / (safe + ".lock");
  path_ = path.string();
  // O_CLOEXEC keeps started programs from inheriting the descriptor, which would hold the lock
  // beyond this process's end.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    // A lock file that exists but cannot be written still locks.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    error_ = std::error_code(errno, std::generic_category()).message();
    return Result::failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved at once because close() may overwrite errno.
    const int why = errno;
    ::close(fd);
    if (why == EWOULDBLOCK) return Result::held;
    error_ = std::error_code(why, std::generic_category()).message();
    return Result::failed;
  }
  fd_ = fd;
  return Result::acquired;
}

void SingleInstanceLock::release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace platform

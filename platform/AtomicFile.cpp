/*
 * Replaces a file in one step: open() creates a temporary file in the target's folder, write()
 * fills it, and commit() syncs it and renames it over the target. While temp_ is not empty, it
 * names a file this writer still has to rename or remove. A failed write() sets failed_, so a
 * later commit() drops the file instead of renaming incomplete data. A separate sweep deletes
 * leftovers by the process id in their names.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

namespace platform {
namespace fs = std::filesystem;

namespace {
// Keeps the names of several writers in one process apart; the process id does the same between
// processes.
std::atomic<unsigned> tempCounter{0};
constexpr std::string_view kTempMark = ".tmp.";

// The writer's process id of a temporary file name ".<name>.tmp.<pid>.<n>"; 0 for other names.
pid_t tempFileOwner(std::string_view name) {
  const auto digits = [](std::string_view text) {
    return !text.empty() && text.size() <= 10 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // Parsed from the right, since the target's own name may hold dots: ".a.ini.tmp.123.4" gives
  // counter 4 and process id 123.
  const size_t counterDot = name.rfind('.');
  if (counterDot == std::string_view::npos || counterDot == 0 || !digits(name.substr(counterDot + 1))) return 0;
  const size_t pidDot = name.rfind('.', counterDot - 1);
  if (pidDot == std::string_view::npos || !digits(name.substr(pidDot + 1, counterDot - pidDot - 1))) return 0;
  // A dot, at least one character of the name, then the mark ending at the pid's dot.
  if (name.front() != '.' || pidDot + 1 < kTempMark.size() + 2) return 0;
  if (name.substr(pidDot + 1 - kTempMark.size(), kTempMark.size()) != kTempMark) return 0;
  const long pid = std::stol(std::string(name.substr(pidDot + 1, counterDot - pidDot - 1)));
  // Ten digits can exceed an int: 9999999999 is treated as a name of another kind.
  return pid <= INT_MAX ? static_cast<pid_t>(pid) : 0;
}

// Signal 0 sends nothing and only checks that the process exists; EPERM means it exists but
// belongs to another user.
bool processRuns(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }
}  // namespace

AtomicFileWriter::~AtomicFileWriter() { abort(); }

bool AtomicFileWriter::open(const fs::path& target, unsigned newFileMode) {
  // Drops an uncommitted file of an earlier open(), so one writer can serve several targets in
  // turn.
  abort();
  failed_ = false;
  error_.clear();
  target_ = target;
  fs::path dir = target.parent_path();
  // A bare file name has no parent path. The folder must be the target's own, because rename()
  // cannot cross file systems.
  if (dir.empty()) dir = ".";
  std::string name = "." + target.filename().string() + std::string(kTempMark) + std::to_string(::getpid()) + "." +
                     std::to_string(tempCounter.fetch_add(1));
  temp_ = dir / name;
  // The replacement keeps the permissions of the file it replaces.
  struct stat old {};
  const bool replaces = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  // A replacement starts with the owner's read and write bits at most, so nobody else can open it
  // before fchmod() below sets the old mode.
  int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  replaces ? (old.st_mode & 0600) : (newFileMode & 07777));
  if (fd < 0) {
    error_ = std::string("cannot create ") + temp_.string() + ": " + std::strerror(errno);
    temp_.clear();
    return false;
  }
  // Needed even though open() was given a mode: that one was cut down and is subject to the umask,
  // fchmod() is not.
  if (replaces && ::fchmod(fd, old.st_mode & 07777) != 0) {
    error_ = std::string("cannot set the permissions of ") + temp_.string() + ": " + std::strerror(errno);
    ::close(fd);
    std::error_code ec;
    fs::remove(temp_, ec);
    temp_.clear();
    return false;
  }
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    error_ = std::strerror(errno);
    ::close(fd);
    std::error_code ec;
    fs::remove(temp_, ec);
    temp_.clear();
    return false;
  }
  return true;
}

bool AtomicFileWriter::write(std::string_view data) {
  if (!file_) return false;
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
    failed_ = true;
    error_ = std::strerror(errno);
    return false;
  }
  return true;
}

bool AtomicFileWriter::commit() {
  if (!file_) {
    if (error_.empty()) error_ = "not open";
    return false;
  }
  bool ok = !failed_ && !std::ferror(file_);
  if (ok && std::fflush(file_) != 0) ok = false;
  // Must come before the rename, or a crash could leave the target's name on data that never
  // reached the disk.
  if (ok && ::fsync(::fileno(file_)) != 0) ok = false;
  if (!ok && error_.empty()) error_ = std::strerror(errno);
  // The stream is gone even when fclose() fails, so file_ is cleared either way; an earlier error
  // keeps its text.
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    error_ = std::strerror(errno);
  }
  file_ = nullptr;
  if (ok && ::rename(temp_.c_str(), target_.c_str()) != 0) {
    ok = false;
    error_ = std::string("cannot rename to ") + target_.string() + ": " + std::strerror(errno);
  }
  if (!ok) {
    std::error_code ec;
    fs::remove(temp_, ec);
  }
  // After a successful rename the temporary name no longer exists, so abort() has nothing left to
  // remove.
  temp_.clear();
  return ok;
}

void AtomicFileWriter::abort() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    std::error_code ec;
    fs::remove(temp_, ec);
    temp_.clear();
  }
}

bool writeFileAtomic(const fs::path& target, std::string_view contents, std::string* error, unsigned newFileMode) {
  AtomicFileWriter w;
  bool ok = w.open(target, newFileMode) && w.write(contents) && w.commit();
  if (!ok && error) *error = w.error();
  return ok;
}

int removeStaleTempFiles(const fs::path& folder) {
  int removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t owner = tempFileOwner(it->path().filename().string());
    // Files of this process are skipped because a writer may still be using them.
    if (owner <= 0 || owner == ::getpid() || processRuns(owner)) continue;
    std::error_code typeEc;
    if (!it->is_regular_file(typeEc)) continue;
    std::error_code removeEc;
    if (fs::remove(it->path(), removeEc)) ++removed;
  }
  return removed;
}

}  // namespace platform

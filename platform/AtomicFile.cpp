#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform {
namespace fs = std::filesystem;

namespace {
std::atomic<unsigned> tempCounter{0};
}

AtomicFileWriter::~AtomicFileWriter() { abort(); }

bool AtomicFileWriter::open(const fs::path& target) {
  abort();
  failed_ = false;
  error_.clear();
  target_ = target;
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::string name = "." + target.filename().string() + ".tmp." + std::to_string(::getpid()) + "." +
                     std::to_string(tempCounter.fetch_add(1));
  temp_ = dir / name;
  int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    error_ = std::string("cannot create ") + temp_.string() + ": " + std::strerror(errno);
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
  if (ok && ::fsync(::fileno(file_)) != 0) ok = false;
  if (!ok && error_.empty()) error_ = std::strerror(errno);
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

bool writeFileAtomic(const fs::path& target, std::string_view contents, std::string* error) {
  AtomicFileWriter w;
  bool ok = w.open(target) && w.write(contents) && w.commit();
  if (!ok && error) *error = w.error();
  return ok;
}

}  // namespace platform

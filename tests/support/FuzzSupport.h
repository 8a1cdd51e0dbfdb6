#pragma once
// Scratch files of the fuzz targets: one folder per process, made once, kept for the run and
// removed when the process ends normally. It lies in memory where the system has /dev/shm, so
// that the atomic writes of the program (which flush to the disk) cost no more than the work of
// the reader under test.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace k7mfuzz {

inline const std::filesystem::path& scratchDir() {
  // Never destroyed: files may still be written while the process ends.
  static const std::filesystem::path* dir = [] {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path base =
        fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path();
    auto* d = new fs::path(base / ("k7m-fuzz-" + std::to_string(::getpid())));
    fs::create_directories(*d);
    return d;
  }();
  static const bool removedAtExit = std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(*dir, ec);
  }) == 0;
  (void)removedAtExit;
  return *dir;
}

// The file in the scratch folder.
inline std::filesystem::path scratchFile(const std::string& name) { return scratchDir() / name; }

// Replaces the file's contents by the bytes; false when it cannot be written.
inline bool putFile(const std::filesystem::path& path, const void* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, p + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done == size;
}

inline bool putFile(const std::filesystem::path& path, const std::string& bytes) {
  return putFile(path, bytes.data(), bytes.size());
}

}  // namespace k7mfuzz

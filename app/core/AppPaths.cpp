/*
 * Picks the folder for written files by probing the disk at each call. No choice is cached, so a
 * path can change between calls if write access to the program's folder changes.
 */
#include "app/core/AppPaths.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "platform/Paths.h"

namespace fs = std::filesystem;

fs::path userDataDir() {
  fs::path dir = platform::localAppDataPath() / "K7M";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

fs::path exeFileDir() { return platform::exeDirPath() / "File"; }

fs::path fallbackFileDir() { return platform::localAppDataPath() / "K7M" / "File"; }

bool isFolderWritable(const fs::path& folder) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (!fs::is_directory(folder, ec)) return false;
  // Process id and counter keep concurrent probes apart: process 812 ends its first two names in
  // 812-0 and 812-1.
  const fs::path probe = folder / (".k7m-write-probe-" + std::to_string(::getpid()) + "-" +
                                   std::to_string(counter.fetch_add(1)));
  // With O_EXCL an existing name fails instead of being opened, so the unlink below removes only a
  // file created here.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

fs::path writableFileDir() {
  const fs::path own = exeFileDir();
  if (isFolderWritable(own)) return own;
  const fs::path fallback = fallbackFileDir();
  std::error_code ec;
  fs::create_directories(fallback, ec);
  return fallback;
}

fs::path fileForWrite(std::string_view name) { return writableFileDir() / name; }

fs::path fileForRead(std::string_view name) {
  const fs::path own = exeFileDir();
  if (isFolderWritable(own)) return own / name;
  const fs::path fallback = fallbackFileDir() / name;
  std::error_code ec;
  if (fs::exists(fallback, ec)) return fallback;
  // Nothing written to the fallback yet: the copy beside the executable serves, present or not.
  return own / name;
}

fs::path installedFile(std::string_view name) { return exeFileDir() / name; }

#pragma once
// Every file the program writes goes through here: the data goes to a temporary file in the
// target's folder, is flushed to disk and renamed over the target, so a crash or a failed write
// never leaves a half-written file and never touches an existing one.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Permissions of a file the program creates: readable by everyone, or by its owner only (files
// holding passwords). A file that is replaced keeps the permissions it had.
inline constexpr unsigned kDefaultFileMode = 0644;
inline constexpr unsigned kPrivateFileMode = 0600;

// Writes the whole contents; false (target untouched) on any failure. `error` gets a reason.
// A new target gets `newFileMode` (less the umask); an existing one keeps its own permissions.
bool writeFileAtomic(const std::filesystem::path& target, std::string_view contents,
                     std::string* error = nullptr, unsigned newFileMode = kDefaultFileMode);

// Removes the temporary files that writers of this kind left in `folder` when they were killed
// (".<name>.tmp.<pid>.<n>" whose process no longer runs). The number removed.
int removeStaleTempFiles(const std::filesystem::path& folder);

// Streaming form: open(), write through file(), then commit(). Destroying an uncommitted
// writer removes the temporary file.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // A new target gets `newFileMode` (less the umask); an existing one keeps its permissions.
  bool open(const std::filesystem::path& target, unsigned newFileMode = kDefaultFileMode);
  std::FILE* file() const { return file_; }
  bool isOpen() const { return file_ != nullptr; }
  bool write(std::string_view data);
  // Flushes, syncs, closes and renames; false when any step failed (target untouched).
  bool commit();
  // Drops the temporary file.
  void abort();
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
  std::string error_;
};

}  // namespace platform

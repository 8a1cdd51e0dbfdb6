#pragma once
// The list of the last four drawing files, newest first, kept in "Registry.ini" (section
// "Recent File List", keys "File1" to "File4") in the user's data folder. Loaded at start-up,
// written at shut-down; the document commands add every file that becomes the document.
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

class RecentFiles {
 public:
  static constexpr size_t kCount = 4;

  void load(const std::filesystem::path& file);
  // False when the file could not be written (logged by the caller).
  bool save(const std::filesystem::path& file) const;
  // Moves (or puts) the path to the front; the oldest beyond four goes.
  void add(const std::wstring& path);
  std::vector<std::wstring> list() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::wstring> paths_;
};

// The program's list and its file.
RecentFiles& recentFiles();
std::filesystem::path recentFilesFile();

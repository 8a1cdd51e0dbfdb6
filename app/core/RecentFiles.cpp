/*
 * Keeps a short list of different paths, newest at index 0, and copies it to and from numbered INI
 * keys under a mutex.
 */
#include "app/core/RecentFiles.h"

#include <algorithm>

#include "app/core/AppPaths.h"
#include "platform/IniFile.h"

namespace {
const wchar_t* kSection = L"Recent File List";
std::wstring keyOf(size_t i) { return L"File" + std::to_wstring(i + 1); }
}  // namespace

void RecentFiles::load(const std::filesystem::path& file) {
  std::lock_guard guard(mutex_);
  paths_.clear();
  for (size_t i = 0; i < kCount; ++i) {
    const std::wstring p = platform::getProfileStringW(file, kSection, keyOf(i), L"");
    // Gaps and duplicates are skipped, so File1=a and File3=b load as a, b.
    if (!p.empty() && std::find(paths_.begin(), paths_.end(), p) == paths_.end()) paths_.push_back(p);
  }
}

bool RecentFiles::save(const std::filesystem::path& file) const {
  std::lock_guard guard(mutex_);
  bool ok = true;
  for (size_t i = 0; i < kCount; ++i) {
    if (i < paths_.size()) {
      // The write stands before `&& ok`, so one failure does not skip the remaining entries.
      ok = platform::writeProfileStringW(file, kSection, keyOf(i), paths_[i]) && ok;
    } else if (std::filesystem::exists(file)) {
      // A key left behind a shortened list would come back at the next load.
      platform::deleteProfileKey(file, "Recent File List", "File" + std::to_string(i + 1));
    }
  }
  return ok;
}

void RecentFiles::add(const std::wstring& path) {
  if (path.empty()) return;
  std::lock_guard guard(mutex_);
  // Removing first keeps paths unique: adding c to a, b, c gives c, a, b.
  paths_.erase(std::remove(paths_.begin(), paths_.end(), path), paths_.end());
  paths_.insert(paths_.begin(), path);
  if (paths_.size() > kCount) paths_.resize(kCount);
}

std::vector<std::wstring> RecentFiles::list() const {
  std::lock_guard guard(mutex_);
  return paths_;
}

RecentFiles& recentFiles() {
  static RecentFiles files;
  return files;
}

std::filesystem::path recentFilesFile() { return userDataDir() / "Registry.ini"; }

#pragma once
// A fresh temp folder per test, with K7M_EXE_DIR and K7M_LOCAL_APPDATA pointing into it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace k7mtest {

// The folders a process made and has not removed yet: removed when the process exits, so that a
// folder held for a whole test program (made with new in a suite's set-up) or one a death test's
// child made before it called exit() is not left behind. Only the process that made a folder
// removes it (a forked child shares the list).
class TempDirRegistry {
 public:
  static TempDirRegistry& instance() {
    static TempDirRegistry registry;
    return registry;
  }
  void add(const std::filesystem::path& p) {
    std::lock_guard lock(mutex_);
    folders_.emplace_back(p, ::getpid());
  }
  void remove(const std::filesystem::path& p) {
    std::lock_guard lock(mutex_);
    std::erase_if(folders_, [&](const auto& f) { return f.first == p; });
  }
  void removeOwn() {
    std::lock_guard lock(mutex_);
    const pid_t self = ::getpid();
    for (const auto& [p, pid] : folders_) {
      std::error_code ec;
      if (pid == self) std::filesystem::remove_all(p, ec);
    }
    std::erase_if(folders_, [&](const auto& f) { return f.second == self; });
  }
  ~TempDirRegistry() { removeOwn(); }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::filesystem::path, pid_t>> folders_;
};

// Ends a death test's child at once (no destructors, no other thread joined), its folders removed.
[[noreturn]] inline void exitChild(int code) {
  TempDirRegistry::instance().removeOwn();
  std::_Exit(code);
}

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("k7m-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
    TempDirRegistry::instance().add(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    TempDirRegistry::instance().remove(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Points the program's folders at a temp folder for the life of the object.
class ScopedAppDirs {
 public:
  ScopedAppDirs() {
    exe_ = dir_.path() / "exe";
    appData_ = dir_.path() / "appdata";
    std::filesystem::create_directories(exe_ / "File");
    std::filesystem::create_directories(appData_);
    ::setenv("K7M_EXE_DIR", exe_.c_str(), 1);
    ::setenv("K7M_LOCAL_APPDATA", appData_.c_str(), 1);
  }
  ~ScopedAppDirs() {
    ::unsetenv("K7M_EXE_DIR");
    ::unsetenv("K7M_LOCAL_APPDATA");
  }
  const std::filesystem::path& exeDir() const { return exe_; }
  const std::filesystem::path& appData() const { return appData_; }

 private:
  TempDir dir_;
  std::filesystem::path exe_, appData_;
};

inline std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeAll(const std::filesystem::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary);
  out << data;
}

}  // namespace k7mtest

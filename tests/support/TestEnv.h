#pragma once
// A fresh temp folder per test, with K7M_EXE_DIR and K7M_LOCAL_APPDATA pointing into it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace k7mtest {

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("k7m-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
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

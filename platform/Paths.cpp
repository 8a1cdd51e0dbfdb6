/*
 * Works out the folders that file paths are built on, plus today's date as text. Environment
 * overrides come first, then the system's own answer, then a fallback. The path functions do the
 * work, and the wide and narrow string variants convert their result. Nothing is cached, so a
 * changed variable takes effect on the next call.
 */
#include "platform/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "platform/Text.h"

namespace platform {
namespace fs = std::filesystem;

namespace {

fs::path stripTrailing(fs::path p) {
  // The size check keeps the root "/" whole, while "/opt/app//" becomes "/opt/app".
  std::string s = p.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return fs::path(s);
}

}  // namespace

fs::path exeDirPath() {
  // A variable that is set but empty counts as unset.
  if (const char* env = std::getenv("K7M_EXE_DIR"); env && *env) return stripTrailing(env);
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Without a readable link the current folder stands in.
  if (ec) return fs::current_path(ec);
  return stripTrailing(exe.parent_path());
}

std::wstring getExeDir() { return fromUtf8(exeDirPath().string()); }
std::string getExeDirA() { return exeDirPath().string(); }

fs::path localAppDataPath() {
  fs::path dir;
  if (const char* env = std::getenv("K7M_LOCAL_APPDATA"); env && *env) {
    dir = env;
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) {
    dir = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    dir = fs::path(home) / ".local" / "share";
  } else {
    dir = fs::temp_directory_path();
  }
  std::error_code ec;
  // An error here is dropped, so callers notice a missing folder only when they use a file in it.
  fs::create_directories(dir, ec);
  return stripTrailing(dir);
}

std::wstring getLocalAppDataDir() { return fromUtf8(localAppDataPath().string()); }
std::string getLocalAppDataDirA() { return localAppDataPath().string(); }

std::string localDateTextA() {
  std::time_t now = std::time(nullptr);
  std::tm tmv{};
  localtime_r(&now, &tmv);
  char buf[16];
  // tm_year counts from 1900 and tm_mon from 0, so 100, 0 and 5 print as 2000-01-05.
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u", static_cast<unsigned>(tmv.tm_year + 1900),
                static_cast<unsigned>(tmv.tm_mon + 1), static_cast<unsigned>(tmv.tm_mday));
  return buf;
}

std::wstring localDateText() { return fromUtf8(localDateTextA()); }

}  // namespace platform

// K7MApp in a real window under Xvfb: start, refusal of a second instance, start lines, close.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <functional>

#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string windowTitle(Display* d, Window w) {
  Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char* prop = nullptr;
  std::string title;
  if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &n, &after, &prop) == Success && prop) {
    title.assign(reinterpret_cast<char*>(prop), n);
    XFree(prop);
  }
  if (title.empty()) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name) {
      title = name;
      XFree(name);
    }
  }
  return title;
}

bool findWindow(Display* d, Window w, const std::function<bool(const std::string&)>& match) {
  if (match(windowTitle(d, w))) return true;
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) found = findWindow(d, children[i], match);
  if (children) XFree(children);
  return found;
}

bool waitFor(const std::function<bool()>& cond, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return cond();
}

TEST(AppShell, StartsOnceShowsItsWindowLogsAndClosesCleanly) {
  k7mtest::TempDir tmp;
  const fs::path exeDir = tmp / "exe", appData = tmp / "appdata";
  fs::create_directories(exeDir);
  fs::create_directories(appData);
  fs::create_directory_symlink(fs::path(K7M_BIN_DIR) / "Module", exeDir / "Module");
  fs::create_directory_symlink(fs::path(K7M_BIN_DIR) / "File", exeDir / "File");
  const std::map<std::string, std::string> env = {
      {"K7M_EXE_DIR", exeDir.string()}, {"K7M_LOCAL_APPDATA", appData.string()}, {"K7M_NONINTERACTIVE", "1"}};
  const std::string exe = (fs::path(K7M_BIN_DIR) / "K7MApp").string();

  k7mtest::ChildProcess first({exe}, env, (tmp / "first.out").string());
  ASSERT_TRUE(first.started());

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "no X display";
  const bool shown = waitFor(
      [&] {
        return findWindow(display, DefaultRootWindow(display),
                          [](const std::string& t) { return t.rfind("K7M Laser Welding System v1.0.3.148", 0) == 0; });
      },
      30s);
  XCloseDisplay(display);
  ASSERT_TRUE(shown) << k7mtest::readAll(tmp / "first.out");

  k7mtest::ChildProcess second({exe}, env, (tmp / "second.out").string());
  EXPECT_EQ(second.wait(30s), 0);
  EXPECT_NE(k7mtest::readAll(tmp / "second.out").find("K7系列应用程序正在运行，请关闭之后再重新打开！"), std::string::npos);

  first.signal(SIGTERM);  // a close request, as from the desktop session
  EXPECT_EQ(first.wait(30s), 0);

  std::string log;
  for (const auto& e : fs::directory_iterator(appData / "K7M/Log")) log += k7mtest::readAll(e.path());
  const auto start = log.find("[Info] --- Start Sys ---");
  const auto version = log.find("[Info] K7M1.0.3.148");
  const auto exit = log.find("[Info] --- Exit Sys ---");
  ASSERT_NE(start, std::string::npos) << log;
  ASSERT_NE(version, std::string::npos) << log;
  ASSERT_NE(exit, std::string::npos) << log;
  EXPECT_LT(start, version);
  EXPECT_LT(version, exit);
}

}  // namespace

// K7MApp in a real window under Xvfb: start without login at level 3, refusal of a second
// instance, start lines, log pruning, shut-down order, the password prompt below level 3 and
// the crash dump of a forced crash.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dlfcn.h>

#include <functional>
#include <vector>

#include "platform/Paths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RandomCrossingDxf.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kMainTitle = "K7M Laser Welding System v1.0.3.148";
// No card answers in a test: the program runs its virtual card, and the title says so.
const std::string kDemoTag = " [演示模式]";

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

// The first window below `w` whose title matches; 0 when none.
Window findWindow(Display* d, Window w, const std::function<bool(const std::string&)>& match) {
  if (match(windowTitle(d, w))) return w;
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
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

// The window manager's close request, as the title bar's close button sends it.
void requestClose(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

// Whether the keyboard's focus is on window `w` or on a window inside it.
bool focusWithin(Display* d, Window w) {
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  while (focus != None && focus != PointerRoot) {
    if (focus == w) return true;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, focus, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    if (focus == root) return false;
    focus = parent;
  }
  return false;
}

// Gives window `w` the keyboard's focus once it is shown (its title is set before it is mapped;
// focus needs a viewable window) and waits until the server has it there; the program may move
// the focus itself while it shows its windows, so it is given again until it is there.
bool focusOn(Display* d, Window w) {
  const bool viewable = waitFor(
      [&] {
        XWindowAttributes attributes;
        return XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable;
      },
      30s);
  if (!viewable) return false;
  XRaiseWindow(d, w);
  return waitFor(
      [&] {
        if (focusWithin(d, w)) return true;
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        return false;
      },
      30s);
}

// Types `text` and Return into window `w` through the XTest extension (libXtst comes with wx).
bool typeInto(Display* d, Window w, const std::string& text) {
  using FakeKey = int (*)(Display*, unsigned int, Bool, unsigned long);
  static void* lib = dlopen("libXtst.so.6", RTLD_NOW);
  auto fakeKey = lib ? reinterpret_cast<FakeKey>(dlsym(lib, "XTestFakeKeyEvent")) : nullptr;
  if (!fakeKey) return false;
  if (!focusOn(d, w)) return false;
  std::string keys = text;
  keys += '\n';
  for (char c : keys) {
    const KeySym sym = c == '\n' ? XStringToKeysym("Return") : XStringToKeysym(std::string(1, c).c_str());
    const KeyCode code = XKeysymToKeycode(d, sym);
    if (!code) return false;
    fakeKey(d, code, True, CurrentTime);
    fakeKey(d, code, False, CurrentTime);
  }
  XSync(d, False);
  return true;
}

// Presses the keys (key symbol names) together into window `w` and releases them, last first.
bool pressInto(Display* d, Window w, const std::vector<std::string>& keys) {
  using FakeKey = int (*)(Display*, unsigned int, Bool, unsigned long);
  static void* lib = dlopen("libXtst.so.6", RTLD_NOW);
  auto fakeKey = lib ? reinterpret_cast<FakeKey>(dlsym(lib, "XTestFakeKeyEvent")) : nullptr;
  if (!fakeKey) return false;
  if (!focusOn(d, w)) return false;
  std::vector<KeyCode> codes;
  for (const std::string& k : keys) {
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(k.c_str()));
    if (!code) return false;
    codes.push_back(code);
  }
  for (KeyCode c : codes) fakeKey(d, c, True, CurrentTime);
  for (auto it = codes.rbegin(); it != codes.rend(); ++it) fakeKey(d, *it, False, CurrentTime);
  XSync(d, False);
  return true;
}

// Types a file path (lower-case letters, digits, "/", ".", "-" and "_") and Return into window
// `w`, the keyboard where the window has put it.
bool typePathInto(Display* d, Window w, const std::string& path) {
  using FakeKey = int (*)(Display*, unsigned int, Bool, unsigned long);
  static void* lib = dlopen("libXtst.so.6", RTLD_NOW);
  auto fakeKey = lib ? reinterpret_cast<FakeKey>(dlsym(lib, "XTestFakeKeyEvent")) : nullptr;
  if (!fakeKey) return false;
  if (!focusOn(d, w)) return false;
  const KeyCode shift = XKeysymToKeycode(d, XStringToKeysym("Shift_L"));
  for (char c : path + "\n") {
    std::string name(1, c);
    bool shifted = false;
    switch (c) {
      case '/': name = "slash"; break;
      case '.': name = "period"; break;
      case '-': name = "minus"; break;
      case '_': name = "underscore"; shifted = true; break;
      case '\n': name = "Return"; break;
      default: break;
    }
    const KeyCode code = XKeysymToKeycode(d, XStringToKeysym(name.c_str()));
    if (!code) return false;
    if (shifted) fakeKey(d, shift, True, CurrentTime);
    fakeKey(d, code, True, CurrentTime);
    fakeKey(d, code, False, CurrentTime);
    if (shifted) fakeKey(d, shift, False, CurrentTime);
  }
  XSync(d, False);
  return true;
}

// A program folder of its own: the built modules plus two test modules (B depends on A) that
// record their start and shut-down, a copy of the default files, and a user folder.
class AppShell : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(exeDir_ / "Module");
    fs::create_directories(appData_);
    for (const auto& e : fs::directory_iterator(fs::path(K7M_BIN_DIR) / "Module"))
      fs::create_symlink(e.path(), exeDir_ / "Module" / e.path().filename());
    for (const char* m : {"tm_a120.so", "tm_b.so"})
      fs::create_symlink(fs::path(K7M_TEST_MODULE_DIR) / m, exeDir_ / "Module" / m);
    fs::copy(fs::path(K7M_BIN_DIR) / "File", exeDir_ / "File", fs::copy_options::recursive);
    ASSERT_NE(display_, nullptr) << "no X display";
  }
  // One connection for the whole suite; a busy server may refuse the first attempt.
  static void SetUpTestSuite() {
    waitFor([] { return (display_ = XOpenDisplay(nullptr)) != nullptr; }, 60s);
    // A window of the program can go away between two requests: that is no reason to abort.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  static void TearDownTestSuite() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
  }

  std::map<std::string, std::string> env(bool interactive = false) const {
    // A Chinese locale: with no language saved the program takes the locale's.
    std::map<std::string, std::string> e = {{"K7M_EXE_DIR", exeDir_.string()},
                                            {"K7M_LOCAL_APPDATA", appData_.string()},
                                            {"K7M_TEST_MODULE_LOG", (tmp_ / "modules.log").string()},
                                            {"LC_ALL", ""},
                                            {"LC_MESSAGES", ""},
                                            {"LANG", "zh_CN.UTF-8"}};
    if (!interactive) e["K7M_NONINTERACTIVE"] = "1";
    return e;
  }
  std::string exe() const { return (fs::path(K7M_BIN_DIR) / "K7MApp").string(); }
  Window waitForWindow(const std::function<bool(const std::string&)>& match, std::chrono::milliseconds timeout) {
    Window found = 0;
    waitFor([&] { return (found = findWindow(display_, DefaultRootWindow(display_), match)) != 0; }, timeout);
    return found;
  }
  bool mainWindowShown() {
    return findWindow(display_, DefaultRootWindow(display_), [](const std::string& t) { return t.rfind(kMainTitle, 0) == 0; }) != 0;
  }
  std::string logText() const {
    std::string log;
    const fs::path folder = appData_ / "K7M" / "Log";
    if (!fs::exists(folder)) return log;
    for (const auto& e : fs::directory_iterator(folder)) log += k7mtest::readAll(e.path());
    return log;
  }

  k7mtest::TempDir tmp_;
  fs::path exeDir_ = tmp_ / "exe";
  fs::path appData_ = tmp_ / "appdata";
  static inline Display* display_ = nullptr;
};

TEST_F(AppShell, StartsAtLevelThreeWithoutPromptOnceAndShutsDownInOrder) {
  const fs::path logDir = appData_ / "K7M" / "Log";
  fs::create_directories(logDir);
  k7mtest::writeAll(logDir / "2000-01-01.log", "old\n");
  k7mtest::writeAll(logDir / "notes.log", "mine\n");

  k7mtest::ChildProcess first({exe()}, env(), (tmp_ / "first.out").string());
  ASSERT_TRUE(first.started());
  // The shipped configuration has level 3: the main window comes without a prompt or level tag.
  ASSERT_TRUE(waitForWindow([](const std::string& t) { return t == kMainTitle + kDemoTag; }, 30s))
      << k7mtest::readAll(tmp_ / "first.out");

  k7mtest::ChildProcess second({exe()}, env(), (tmp_ / "second.out").string());
  EXPECT_EQ(second.wait(30s), 0);
  EXPECT_NE(k7mtest::readAll(tmp_ / "second.out").find("K7系列应用程序正在运行，请关闭之后再重新打开！"), std::string::npos);

  first.signal(SIGTERM);  // a close request, as from the desktop session
  EXPECT_EQ(first.wait(30s), 0);

  const std::string log = logText();
  size_t at = 0;
  for (const char* line : {"[Info] --- Start Sys ---", "[Info] K7M1.0.3.148", "[Info] Output general log",
                           "[Info] --- Exit Sys ---"}) {
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << log;
    at = found;
  }
  EXPECT_EQ(log.find("Output debug log"), std::string::npos);  // off by default
  EXPECT_FALSE(fs::exists(logDir / "2000-01-01.log"));
  EXPECT_TRUE(fs::exists(logDir / "notes.log"));

  // Modules started in dependency order and shut down last started first.
  const std::string modules = k7mtest::readAll(tmp_ / "modules.log");
  size_t pos = 0;
  for (const char* line : {"start a120", "start b", "shutdown b", "shutdown a120"}) {
    const size_t found = modules.find(line, pos);
    ASSERT_NE(found, std::string::npos) << line << "\n" << modules;
    pos = found;
  }
  // The first start ran on defaults and wrote the migrated work parameters and their backup.
  EXPECT_TRUE(fs::is_regular_file(appData_ / "K7M" / "ManuPara.xml"));
  EXPECT_TRUE(fs::is_regular_file(exeDir_ / "File" / "BkManuPara.xml"));
  // The last state was written at exit, and the close recorded a normal exit.
  EXPECT_TRUE(fs::is_regular_file(appData_ / "K7M" / "lastSysStute.txt"));
  EXPECT_NE(k7mtest::readAll(exeDir_ / "File" / "softPara.ini").find("NormalExit=1"), std::string::npos);
}

TEST_F(AppShell, ALevelBelowThreeAsksForThePasswordAndAClosedPromptEndsTheProgram) {
  k7mtest::writeAll(exeDir_ / "File" / "SoftConfig.ini", "[SoftConfig]\nUserPermissionLevel=1\n");
  k7mtest::ChildProcess app({exe()}, env(true), (tmp_ / "app.out").string());
  ASSERT_TRUE(app.started());
  // The language is the locale's (Chinese here): "用户登录" is the login title.
  const Window prompt = waitForWindow([](const std::string& t) { return t == "用户登录"; }, 30s);
  ASSERT_NE(prompt, 0u) << k7mtest::readAll(tmp_ / "app.out");
  EXPECT_FALSE(mainWindowShown());

  requestClose(display_, prompt);
  EXPECT_EQ(app.wait(30s), 0);
  EXPECT_FALSE(mainWindowShown());
  // The program ended at once: started, but no shut-down sequence.
  EXPECT_NE(logText().find("--- Start Sys ---"), std::string::npos);
  EXPECT_EQ(logText().find("--- Exit Sys ---"), std::string::npos);
  EXPECT_FALSE(fs::exists(appData_ / "K7M" / "lastSysStute.txt"));
}

TEST_F(AppShell, TheLevelPasswordOpensTheMainWindowAtThatLevel) {
  k7mtest::writeAll(exeDir_ / "File" / "SoftConfig.ini", "[SoftConfig]\nUserPermissionLevel=2\n");
  k7mtest::ChildProcess app({exe()}, env(true), (tmp_ / "app.out").string());
  ASSERT_TRUE(app.started());
  const Window prompt = waitForWindow([](const std::string& t) { return t == "用户登录"; }, 30s);
  ASSERT_NE(prompt, 0u) << k7mtest::readAll(tmp_ / "app.out");
  ASSERT_TRUE(typeInto(display_, prompt, "5907"));  // the shipped Admin password
  // No card answers: Return takes the offer of the demonstration mode.
  const Window demo = waitForWindow([](const std::string& t) { return t == "K7M"; }, 30s);
  ASSERT_NE(demo, 0u) << k7mtest::readAll(tmp_ / "app.out");
  ASSERT_TRUE(typeInto(display_, demo, ""));
  // The title carries the level's name ("管理员", Admin, in the locale's language).
  EXPECT_NE(waitForWindow([](const std::string& t) { return t == kMainTitle + " [管理员]" + kDemoTag; }, 30s), 0u);
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(30s), 0);
  EXPECT_NE(logText().find("--- Exit Sys ---"), std::string::npos);
}

TEST_F(AppShell, ACloseRequestEndsTheProgramWhileAQuestionOfTheStartIsOpen) {
  struct Case {
    const char* level;
    const char* question;  // the title of the dialog that is open when the request comes
    bool shutDown;         // the main window existed: the shut-down sequence ran
  };
  for (const Case& c : {Case{"1", "用户登录", false}, Case{"3", "K7M", true}}) {
    SCOPED_TRACE(c.level);
    k7mtest::writeAll(exeDir_ / "File" / "SoftConfig.ini", std::string("[SoftConfig]\nUserPermissionLevel=") + c.level + "\n");
    fs::remove_all(appData_);
    fs::create_directories(appData_);
    k7mtest::ChildProcess app({exe()}, env(true), (tmp_ / "app.out").string());
    ASSERT_TRUE(app.started());
    // No card answers: the start asks whether to use the virtual card (level 3), or the login.
    const std::string title = c.question;
    ASSERT_NE(waitForWindow([&](const std::string& t) { return t == title; }, 30s), 0u)
        << k7mtest::readAll(tmp_ / "app.out");
    app.signal(SIGTERM);
    EXPECT_EQ(app.wait(5s), 0) << k7mtest::readAll(tmp_ / "app.out");
    EXPECT_EQ(logText().find("--- Exit Sys ---") != std::string::npos, c.shutDown) << logText();
  }
}

// A close request of the session (SIGTERM) while a large drawing loads ends the program as at any
// other time: the load under way is cancelled, the shut-down sequence runs, and the program does
// not wait for the whole file (150 000 random crossing entities, 12 MB) to be read and joined.
// The file is opened as a user opens it: Ctrl+O, its path typed into the open dialog, Return.
TEST_F(AppShell, ACloseRequestDuringALoadEndsTheProgramWithoutWaitingForTheLoad) {
  const fs::path big = k7mtest::writeRandomCrossingDxf(tmp_.path(), 150000, "crossing.dxf");
  k7mtest::ChildProcess app({exe()}, env(true), (tmp_ / "app.out").string());
  ASSERT_TRUE(app.started());
  // No card answers: Return takes the offer of the demonstration mode.
  const Window demo = waitForWindow([](const std::string& t) { return t == "K7M"; }, 30s);
  ASSERT_NE(demo, 0u) << k7mtest::readAll(tmp_ / "app.out");
  ASSERT_TRUE(typeInto(display_, demo, ""));
  const Window main = waitForWindow([](const std::string& t) { return t == kMainTitle + kDemoTag; }, 30s);
  ASSERT_NE(main, 0u) << k7mtest::readAll(tmp_ / "app.out");
  // The open dialog ("打开", Open), the path, Return.
  ASSERT_TRUE(pressInto(display_, main, {"Control_L", "o"}));
  const Window open = waitForWindow([](const std::string& t) { return t == "打开"; }, 30s);
  ASSERT_NE(open, 0u) << k7mtest::readAll(tmp_ / "app.out");
  ASSERT_TRUE(typePathInto(display_, open, big.string()));
  // The loading dialog shows: the file is being read.
  ASSERT_TRUE(waitFor([&] { return findWindow(display_, DefaultRootWindow(display_), [](const std::string& t) { return t == "打开"; }) == 0; }, 30s));
  ASSERT_NE(waitForWindow([](const std::string& t) { return t == "K7M"; }, 30s), 0u);
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(30s), 0) << k7mtest::readAll(tmp_ / "app.out");
  // The load was under way and was cancelled; then the shut-down ran.
  const std::string log = logText();
  const size_t cancelled = log.find("[Info] Opening " + big.string() + " cancelled");
  EXPECT_NE(cancelled, std::string::npos) << log;
  EXPECT_NE(log.find("--- Exit Sys ---", cancelled), std::string::npos) << log;
  EXPECT_NE(k7mtest::readAll(exeDir_ / "File" / "softPara.ini").find("NormalExit=1"), std::string::npos);
}

// A close request of the session while "Wrong password" stands over the start-up login ends the
// program: the box and then the login under it end, and a later start is not refused as a second
// instance.
TEST_F(AppShell, ACloseRequestWhileAWrongPasswordIsToldEndsTheProgram) {
  k7mtest::writeAll(exeDir_ / "File" / "SoftConfig.ini", "[SoftConfig]\nUserPermissionLevel=1\n");
  k7mtest::ChildProcess app({exe()}, env(true), (tmp_ / "app.out").string());
  ASSERT_TRUE(app.started());
  const Window login = waitForWindow([](const std::string& t) { return t == "用户登录"; }, 30s);
  ASSERT_NE(login, 0u) << k7mtest::readAll(tmp_ / "app.out");
  ASSERT_TRUE(typeInto(display_, login, "1111"));  // no level's password
  // "Wrong password" in the program's message box over the login.
  ASSERT_NE(waitForWindow([](const std::string& t) { return t == "K7M"; }, 30s), 0u) << k7mtest::readAll(tmp_ / "app.out");
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait(30s), 0) << k7mtest::readAll(tmp_ / "app.out");
  EXPECT_FALSE(mainWindowShown());

  // The next start asks for the login again.
  k7mtest::ChildProcess again({exe()}, env(true), (tmp_ / "again.out").string());
  ASSERT_TRUE(again.started());
  const Window next = waitForWindow([](const std::string& t) { return t == "用户登录"; }, 30s);
  EXPECT_NE(next, 0u) << k7mtest::readAll(tmp_ / "again.out");
  EXPECT_EQ(k7mtest::readAll(tmp_ / "again.out").find("正在运行"), std::string::npos);
  if (next) requestClose(display_, next);
  EXPECT_EQ(again.wait(30s), 0);
}

// The refusal of a second start is told in the language the program is set to (the work
// parameters the first start saved), whatever the locale of the second start.
TEST_F(AppShell, ASecondStartIsRefusedInTheConfiguredLanguage) {
  struct Case {
    const char* firstLocale;   // the first start saves its language
    const char* secondLocale;
    const char* told;
  };
  for (const Case& c : {Case{"en_US.UTF-8", "zh_CN.UTF-8", "The K7 program is already running."},
                        Case{"zh_CN.UTF-8", "en_US.UTF-8", "K7系列应用程序正在运行，请关闭之后再重新打开！"}}) {
    SCOPED_TRACE(c.firstLocale);
    fs::remove_all(appData_);
    fs::create_directories(appData_);
    auto firstEnv = env();
    firstEnv["LANG"] = c.firstLocale;
    k7mtest::ChildProcess first({exe()}, firstEnv, (tmp_ / "first.out").string());
    ASSERT_TRUE(first.started());
    ASSERT_NE(waitForWindow([](const std::string& t) { return t.rfind(kMainTitle, 0) == 0; }, 30s), 0u)
        << k7mtest::readAll(tmp_ / "first.out");
    auto secondEnv = env();
    secondEnv["LANG"] = c.secondLocale;
    fs::remove(tmp_ / "second.out");
    k7mtest::ChildProcess second({exe()}, secondEnv, (tmp_ / "second.out").string());
    EXPECT_EQ(second.wait(30s), 0);
    const std::string out = k7mtest::readAll(tmp_ / "second.out");
    EXPECT_NE(out.find(c.told), std::string::npos) << out;
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(30s), 0);
  }
}

TEST_F(AppShell, WithoutAnyoneToAnswerTheLoginRefusesToStart) {
  k7mtest::writeAll(exeDir_ / "File" / "SoftConfig.ini", "[SoftConfig]\nUserPermissionLevel=0\n");
  k7mtest::ChildProcess app({exe()}, env(), (tmp_ / "app.out").string());
  ASSERT_TRUE(app.started());
  EXPECT_EQ(app.wait(30s), 0);
  EXPECT_NE(k7mtest::readAll(tmp_ / "app.out").find("login needed"), std::string::npos);
  EXPECT_FALSE(mainWindowShown());
}

TEST(AppProgram, TheProgramAUserRunsCannotBeCrashedOnPurpose) {
  const std::string program = k7mtest::readAll(fs::path(K7M_BIN_DIR) / "K7MApp");
  ASSERT_GT(program.size(), 100000u);
  EXPECT_EQ(program.find("K7M_TEST_CRASH"), std::string::npos);
}

TEST_F(AppShell, AForcedCrashLeavesItsOwnDump) {
  auto e = env();
  e["K7M_TEST_CRASH"] = "1";
  k7mtest::ChildProcess app({K7M_CRASH_TEST_APP}, e, (tmp_ / "app.out").string());
  ASSERT_TRUE(app.started());
  EXPECT_EQ(app.wait(30s), -1000 - SIGSEGV) << k7mtest::readAll(tmp_ / "app.out");
  EXPECT_NE(logText().find("[Info] Crash forced for a test"), std::string::npos) << logText();
  // The run was marked as under way at its start and never ended normally.
  EXPECT_NE(k7mtest::readAll(exeDir_ / "File" / "softPara.ini").find("NormalExit=0"), std::string::npos);
  // The crash's own dump, named by its date, time and process.
  std::vector<fs::path> dumps;
  for (const auto& e : fs::directory_iterator(exeDir_ / "Dump")) dumps.push_back(e.path());
  ASSERT_EQ(dumps.size(), 1u);
  const fs::path dump = dumps[0];
  EXPECT_EQ(dump.filename().string().compare(0, 11, platform::localDateTextA() + "_"), 0) << dump;
  EXPECT_EQ(dump.extension(), ".dmp");
  const std::string text = k7mtest::readAll(dump);
  EXPECT_NE(text.find("signal: 11 (SIGSEGV)"), std::string::npos) << text;
  EXPECT_NE(text.find("backtrace:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("K7MApp"), std::string::npos) << text;  // frames and the map name the program
}

}  // namespace

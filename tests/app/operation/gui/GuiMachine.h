#pragma once
// GUI tests of the operation windows: the toolkit, the program's modules (links in a module folder
// beside a copy of the shipped files) with the test's stand-ins, and the motion module linked to a
// virtual card on 127.0.0.1 whose time runs on a thread of its own; the operator's mouse.
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/SysParaHost.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "shared/ModuleNames.h"
#include "tests/app/params/gui/ScreenGrab.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiInput.h"
#include "tests/support/WxTestApp.h"

namespace k7mtest {

template <class Cond>
bool waitUntil(Cond cond, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (cond()) return true;
    WxTestApp::pump(2);
  }
  return cond();
}

// A click into a window (by default its middle; fy 0.25 a quarter down), as the operator's mouse
// makes it.
// Waits until the program has the click.
inline void click(wxWindow* window, double fy = 0.5) {
  ASSERT_NE(window, nullptr);
  wxUIActionSimulator sim;
  const wxSize size = window->GetClientSize();
  ASSERT_TRUE(moveTo(window, wxPoint(size.x / 2, static_cast<int>(size.y * fy)), sim))
      << "the pointer did not come to rest over " << window->GetName();
  inputClick(sim);
}

// The window manager's close (Alt+F4) of a window: given once the window manager has made it the
// active window, again while it stays active and shown (a key press the server dropped under
// load). `why` tells the active window when the window is still shown.
inline bool closeByWindowManager(wxTopLevelWindow* window, std::string* why = nullptr) {
  window->Raise();
  const std::string title = window->GetTitle().utf8_string();
  const auto active = [&] { return activeWindowTitle() == title; };
  if (!waitUntil(active)) {
    if (why) *why = "active: \"" + activeWindowTitle() + "\"";
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < until) {
    if (active()) {
      wxUIActionSimulator sim;
      sim.Char(WXK_F4, wxMOD_ALT);
    }
    if (waitUntil([&] { return !window->IsShown(); }, std::chrono::seconds(5))) return true;
  }
  if (why) *why = "still shown; active: \"" + activeWindowTitle() + "\"";
  return false;
}

class GuiMachine {
 public:
  // Once per test program: the modules named (from the build) and the stand-ins, the parameter
  // block of the motion tests with its parameter files in the folders, the motion module
  // connected to a card of type 2 that runs one timer cycle (10 ms) every `tickPeriod`.
  static void start(const std::vector<std::string>& modules, std::vector<IModule*> standIns,
                    std::chrono::microseconds tickPeriod) {
    namespace fs = std::filesystem;
    folder = new TempDir();
    const fs::path exe = folder->path() / "exe";
    const fs::path appData = folder->path() / "appdata";
    fs::create_directories(exe / "Module");
    fs::create_directories(appData);
    for (const std::string& module : modules)
      fs::create_symlink(fs::path(K7M_BIN_DIR) / "Module" / module, exe / "Module" / module);
    fs::copy(fs::path(K7M_BIN_DIR) / "File", exe / "File", fs::copy_options::recursive);
    card = new mctest::LoopbackCard(2);
    writeAll(exe / "File" / "ipAdd.ini",
             "[IP]\nMainCardIP=127.0.0.1\nMainCardPort=" + std::to_string(card->port()) +
                 "\nLaserIP=127.0.0.1\nLaserPort=1\n[NetParam]\nMainCardCoreCycle=2\nConnectWait=0\n"
                 "MainCardTimeout=1000\nLaserCoreCycle=20\n");
    ::setenv("K7M_EXE_DIR", exe.c_str(), 1);
    ::setenv("K7M_LOCAL_APPDATA", appData.c_str(), 1);

    app = &sharedWxTestApp();
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
      ADD_FAILURE() << file << ":" << line << " " << func << ": " << cond << " " << msg;
    });
    if (!app->ok()) return;
    CSimpleModuleProvider provider(std::move(standIns));
    static_cast<CLeanModuleManager*>(getModuleManager())->addModules(&provider);
    if (!getModuleManager()->LoadModules()) return;
    motion = findModuleAs<IMotionCore>(kModuleMotionCore);
    if (!motion) return;
    SysParaBlock& b = *getSysParaBlock();
    b = mctest::testBlock(2, false);
    b.soft.hardParaFile = platform::fromUtf8((appData / "HardPara.xml").string());
    b.soft.hardParaBackupFile = platform::fromUtf8((exe / "File" / "BkHardPara.xml").string());
    b.soft.manuParaFile = platform::fromUtf8((appData / "ManuPara.xml").string());
    b.soft.manuParaBackupFile = platform::fromUtf8((exe / "File" / "BkManuPara.xml").string());
    motion->init(&b);
    motion->connectCard();
    ticking = true;
    ticker = new std::thread([tickPeriod] {
      while (ticking) {
        {
          std::lock_guard lock(timeLock);
          if (!held) card->tick(1);
        }
        std::this_thread::sleep_for(tickPeriod);
      }
    });
    connected = mctest::waitFor([] { return motion->isConnected(); });
  }

  // Card time stops; the modules stay loaded to the end of the program (the card link's threads
  // end with them).
  static void stop() {
    ticking = false;
    if (ticker) ticker->join();
    delete ticker;
    ticker = nullptr;
    ::unsetenv("K7M_EXE_DIR");
    ::unsetenv("K7M_LOCAL_APPDATA");
  }

  static bool ready() { return app && app->ok() && motion && connected; }

  // While held, card time stands (no cycle of the ticker runs once this returns) but for the
  // cycles the test runs itself.
  static void holdCardTime(bool on) {
    std::lock_guard lock(timeLock);
    held = on;
  }
  static void tickCard(int cycles) {
    std::lock_guard lock(timeLock);
    card->tick(cycles);
  }

  static inline TempDir* folder = nullptr;
  static inline mctest::LoopbackCard* card = nullptr;
  static inline WxTestApp* app = nullptr;
  static inline IMotionCore* motion = nullptr;
  static inline bool connected = false;

 private:
  static inline std::atomic<bool> ticking{false};
  static inline std::thread* ticker = nullptr;
  static inline std::mutex timeLock;
  static inline bool held = false;
};

}  // namespace k7mtest

#pragma once
// The program for the machining end-to-end tests: a program folder of its own (the build's
// modules, the shipped files), k7m-virtual-card started as a child process on a free port of
// 127.0.0.1 with File/ipAdd.ini pointed at it, and the machine these tests run (1000 pulses per
// mm, the laser on output 1, X and Y homing).
#include <gtest/gtest.h>

#include <wx/uiaction.h>
#include <wx/window.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "app/core/MainApp.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/VisionSrv.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "platform/Text.h"
#include "shared/SysParaBlock.h"
#include "tests/app/operation/gui/GuiMachine.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiInput.h"
#include "tests/support/WxTestApp.h"

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kCardType = 3;  // the type the program sets at its start
constexpr int kLaserPort = 1;  // IO.DOLaser

using k7mtest::waitUntil;

// <temp>/exe (Module links, File copied) and <temp>/appdata.
class ProgramFolder {
 public:
  ProgramFolder() {
    fs::create_directories(exe() / "Module");
    fs::create_directories(exe() / "Log");
    fs::create_directories(appData());
    for (const auto& e : fs::directory_iterator(fs::path(K7M_BIN_DIR) / "Module"))
      fs::create_symlink(e.path(), exe() / "Module" / e.path().filename());
    fs::copy(fs::path(K7M_BIN_DIR) / "File", exe() / "File", fs::copy_options::recursive);
  }
  fs::path exe() const { return dir_.path() / "exe"; }
  fs::path appData() const { return dir_.path() / "appdata"; }
  fs::path path() const { return dir_.path(); }
  // The program's folders are these from here on.
  void use() const {
    ::setenv("K7M_EXE_DIR", exe().c_str(), 1);
    ::setenv("K7M_LOCAL_APPDATA", appData().c_str(), 1);
  }
  // The motion module's link to the card on 127.0.0.1:port.
  void pointAt(int port) const {
    k7mtest::writeAll(exe() / "File" / "ipAdd.ini",
                      "[IP]\nMainCardIP=127.0.0.1\nMainCardPort=" + std::to_string(port) +
                          "\nLaserIP=127.0.0.1\nLaserPort=1\n[NetParam]\nMainCardCoreCycle=5\nConnectWait=100\n"
                          "MainCardTimeout=1000\n");
  }

 private:
  k7mtest::TempDir dir_;
};

// k7m-virtual-card on a free port, running in real time until the object goes.
class VirtualCardProcess {
 public:
  explicit VirtualCardProcess(const fs::path& output)
      : output_(output),
        child_({std::string(K7M_BIN_DIR) + "/k7m-virtual-card", "--port", "0", "--card-type", std::to_string(kCardType)},
               {}, output.string()) {
    const std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (child_.started() && std::chrono::steady_clock::now() < until) {
      std::smatch m;
      const std::string text = k7mtest::readAll(output_);
      if (std::regex_search(text, m, listening)) {
        port_ = std::stoi(m[1]);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
  }
  ~VirtualCardProcess() {
    if (child_.started()) {
      child_.signal(SIGTERM);
      child_.wait(5s);
    }
  }
  int port() const { return port_; }

 private:
  fs::path output_;
  k7mtest::ChildProcess child_;
  int port_ = 0;
};

// The machine of these tests in the parameter block.
inline void configureMachine(SysParaBlock& b) {
  b.soft.cardType = kCardType;
  b.soft.demoMode = false;
  b.soft.UIRefreshCycle = 30;
  b.soft.FindOriginWhenSystemStart = false;
  b.soft.IsHintBoxStartWork = false;
  // The job's process settings are the block's: a slow weld, so a job lasts a while.
  b.soft.IsSaveLayerParaWtihGraphFile = false;
  LayerSetting& layer = b.layers[0];
  layer.MaunSpeed = 5.0;
  layer.IsEnableLaser = true;
  layer.PeakPower = 60;
  layer.PWMDuty = 50;
  layer.PWMFreq = 2000;
  layer.LaserOnParkingTime = 10;
  layer.GasReachDelay = 15;
  b.soft.autoModeState = 1;
  b.soft.AutoModeSwitchType = 0;
  for (int a = 0; a < 4; ++a) {
    AxisSetting& axis = b.axes[a];
    axis.AxisNO = a + 1;
    axis.EnableType = 0;
    axis.IsAssociated = true;
    axis.PulseNumMotorPreCycle = 10000;
    axis.ScrewPitch = 10;
    axis.computePulseFactors();
    axis.homing.FindOriginDirection = a < 2 ? 0 : 2;
    axis.homing.FindOriginNO = 0;
    axis.homing.FindOriginOffset = 1.0;
    axis.homing.FindOriginFastSpeed = 50.0;
  }
  b.doGroup.doPorts[kDoLaser].port = kLaserPort;
  b.work.LaserControlType = 0;
  b.work.PtLaserKeepTime = 0;
  b.work.EmptyMoveSpeed = 50.0;
  b.work.fastJog = true;
  b.work.fastJogSpeed = 20.0;
  b.work.stepJog = false;
  b.work.loopCount = 1;
  b.work.simulationSpeed = 40.0;
  b.handwheel.State = 0;
}

// The test process made ready to run the program: its folders (`folder`) in use, no prompt
// waiting for an answer, a wx assertion a failure of the test. The shared wx application (not
// ok() without a display).
inline k7mtest::WxTestApp* prepareProgramProcess(ProgramFolder*& folder) {
  folder = new ProgramFolder();
  folder->use();
  ::setenv("K7M_NONINTERACTIVE", "1", 1);
  k7mtest::WxTestApp* app = &k7mtest::sharedWxTestApp();
  if (app->ok()) {
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
      ADD_FAILURE() << file << ":" << line << " " << func << ": " << cond << " " << msg;
    });
  }
  return app;
}

// A setting changed for a test's time: it takes `value` and gets back what it had at the end.
template <class T>
class ValueKept {
 public:
  ValueKept(T& setting, T value) : setting_(setting), was_(setting) { setting_ = value; }
  ~ValueKept() { setting_ = was_; }
  ValueKept(const ValueKept&) = delete;
  ValueKept& operator=(const ValueKept&) = delete;

 private:
  T& setting_;
  const T was_;
};

// The operator logged in at level 2 without the login window.
class LoggedIn : public CMainApp {
 protected:
  bool runLogin(int& level) override {
    level = 2;
    return true;
  }
};

// The program started in this process on the test's display against the card on
// 127.0.0.1:`cardPort`, in the folders of `folder` (in use): the operator logged in, the machine
// of these tests set (and changed by `adjust`), the main window shown. Once per test program: the
// program starts once per process.
class ProgramInProcess {
 public:
  // False when the program did not start (no main window then).
  bool start(const ProgramFolder& folder, int cardPort, const std::function<void(SysParaBlock&)>& adjust = {}) {
    ::setenv("K7M_NONINTERACTIVE", "1", 1);
    folder.pointAt(cardPort);
    program_ = new LoggedIn();
    if (program_->initInstance() != CMainApp::StartResult::run) return false;
    SysParaBlock& b = *getSysParaBlock();
    configureMachine(b);
    if (adjust) adjust(b);
    frame = new CMainFrame();
    frame->create();
    frame->SetSize(10, 40, 1240, 940);
    EXPECT_TRUE(k7mtest::showOnScreen(frame));
    EXPECT_TRUE(k7mtest::waitFor("the main window laid out", [this] { return k7mtest::laidOut(frame); }));
    k7mtest::runPendingEvents();  // what the first layout queued
    ::unsetenv("K7M_NONINTERACTIVE");
    return true;
  }
  void stop() {
    if (frame) {
      frame->Close(true);
      EXPECT_TRUE(k7mtest::waitFor("the main window destroyed", [this] { return !wxTopLevelWindows.Find(frame); }));
    }
    frame = nullptr;
    deleteVisionSrv();
    if (program_) {
      program_->exitInstance();
      clearSubGraphManagers();
    }
    delete program_;
    program_ = nullptr;
  }

  CMainFrame* frame = nullptr;

 private:
  LoggedIn* program_ = nullptr;
};

// The operator log of the message pane as it stands (what is queued for it written first).
inline std::wstring operatorLog(CMainFrame* frame) {
  frame->messagePanel()->flushLog();
  return frame->messagePanel()->logControl()->GetValue().ToStdWstring();
}

// Real input at a window's middle; each input waits until the program has it.
class Operator {
 public:
  static wxPoint middleOf(wxWindow* w) {
    const wxRect r = w->GetScreenRect();
    return {r.x + r.width / 2, r.y + r.height / 2};
  }
  // The pointer to a screen point (over this program's window or another's).
  void moveTo(const wxPoint& p) { k7mtest::inputMoveElsewhere(sim_, p); }
  // A click where the pointer stands on another program's window.
  void clickElsewhere() { k7mtest::inputClickElsewhere(sim_); }
  void click(wxWindow* w) {
    if (restOver(w)) k7mtest::inputClick(sim_);
  }
  void press(wxWindow* w) {
    if (restOver(w)) k7mtest::inputButton(sim_, true);
  }
  void release() { k7mtest::inputButton(sim_, false); }
  wxUIActionSimulator& sim() { return sim_; }
  // Ctrl+O in the main view, the open dialog answered by `drawing`.
  void openByCtrlO(CMainFrame* frame, const fs::path& drawing) {
    const std::wstring name = platform::fromUtf8(drawing.filename().string());
    frame->fileChooser = [drawing, name](IDocumentUi::Dialog) {
      return std::optional<FileChoice>(FileChoice{platform::fromUtf8(drawing.string()), name, 1});
    };
    frame->Raise();
    click(frame->mainView());
    k7mtest::inputKey(sim_, 'o', wxMOD_CONTROL);
  }

 private:
  // The pointer at the window's middle, over the window (the layout around it may still move).
  bool restOver(wxWindow* w) {
    const wxSize size = w->GetClientSize();
    const bool over = k7mtest::moveTo(w, wxPoint(size.x / 2, size.y / 2), sim_);
    EXPECT_TRUE(over) << "the pointer did not come to rest over " << w->GetName();
    return over;
  }
  wxUIActionSimulator sim_;
};

}  // namespace e2e

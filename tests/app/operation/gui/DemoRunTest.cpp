// The demonstration out of the box: a fresh installation (the shipped files, an empty user
// folder, no card on the network) started at the Operator level, while another program holds
// the virtual card's port 127.0.0.1:10004. The operator takes the offered demonstration mode,
// opens a DXF (Ctrl+O) and presses Start: the in-process virtual card (on a free port) runs the
// job to its end with the shipped settings, none of them changed. The card's position and state
// are read through the program's link; the axes keep their unset pulses per revolution, so a
// real machine still starts with alarm 801.
#include <gtest/gtest.h>

#include <cmath>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/ManuController.h"
#include "app/operation/VisionSrv.h"
#include "app/operation/gui/ManuPanel.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/frame/SysErrorPanel.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "platform/Socket.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "shared/IoPorts.h"
#include "tests/app/operation/gui/ProgramRun.h"
#include "tests/app/params/gui/ScreenshotSupport.h"

namespace {

using namespace e2e;
using manupanel::Role;
using k7mtest::WxTestApp;

// The operator logs in at the level the shipped configuration asks for.
class OperatorLogin : public CMainApp {
 protected:
  bool runLogin(int& level) override {
    level = 0;
    return true;
  }
};

// The program's folder as an installation ships it: only the files of runtime/File (whatever
// earlier runs of the build left beside them is not taken), the Operator level at start.
void freshInstallation(const ProgramFolder& folder) {
  const fs::path shipped = fs::path(K7M_SOURCE_DIR) / "runtime" / "File";
  for (const auto& e : fs::directory_iterator(folder.exe() / "File")) {
    if (!fs::exists(shipped / e.path().filename())) fs::remove_all(e.path());
  }
  std::string config = k7mtest::readAll(shipped / "SoftConfig.ini");
  const std::string level = "UserPermissionLevel=3";
  const size_t at = config.find(level);
  ASSERT_NE(at, std::string::npos);
  config.replace(at, level.size(), "UserPermissionLevel=0");
  k7mtest::writeAll(folder.exe() / "File" / "SoftConfig.ini", config);
}

class DemoRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new ProgramFolder();
    freshInstallation(*folder);
    folder->use();
    // Another program on the virtual card's port (when the port is taken already, so much the better).
    portHolder = new platform::SocketHandle();
    platform::tcpListen(*portHolder, platform::loopbackAddress(), 10004, 1);
    app = &k7mtest::sharedWxTestApp();
    if (!app->ok()) return;
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
      ADD_FAILURE() << file << ":" << line << " " << func << ": " << cond << " " << msg;
    });
    // Yes to the demonstration mode; No to homing at the start; the start question Yes.
    setPromptHandler([](const std::wstring& text, PromptButtons buttons) {
      asked.push_back(text);
      if (text == tr(L"Msg_IsEnterDemoMode")) return PromptAnswer::Yes;
      if (text == tr(L"Msg_IsAllowSysFindHome")) return buttons == PromptButtons::YesNo ? PromptAnswer::No : PromptAnswer::Cancel;
      return buttons == PromptButtons::YesNo ? PromptAnswer::Yes : defaultAnswer(buttons);
    });
    program = new OperatorLogin();
    if (program->initInstance() != CMainApp::StartResult::run) return;
    frame = new CMainFrame();
    frame->create();
    frame->SetSize(10, 40, 1240, 940);
    EXPECT_TRUE(k7mtest::showOnScreen(frame));
    EXPECT_TRUE(k7mtest::waitFor("the main window laid out", [] { return k7mtest::laidOut(frame); }));
    k7mtest::runPendingEvents();  // what the first layout queued
  }

  static void TearDownTestSuite() {
    setPromptHandler(nullptr);
    if (frame) {
      frame->Close(true);
      EXPECT_TRUE(k7mtest::waitFor("the main window destroyed", [] { return !wxTopLevelWindows.Find(frame); }));
    }
    deleteVisionSrv();
    if (program) {
      program->exitInstance();
      clearSubGraphManagers();
    }
    delete program;
    delete portHolder;
  }

  void SetUp() override {
    ASSERT_TRUE(app && app->ok());
    ASSERT_NE(frame, nullptr);
    motion = frame->motionCore();
    panel = frame->machiningPanel();
    ASSERT_NE(motion, nullptr);
    ASSERT_NE(panel, nullptr);
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  wxWindow* button(Role role) { return panel->control(role, -1); }
  AxisPosition at() {
    AxisPosition p;
    motion->getAxisPosition(&p);
    return p;
  }
  int state() { return block().work.JobState.load(); }
  std::string dump() {
    std::string out = "state " + std::to_string(state()) + " motion " + std::to_string(motion->getMotionState()) +
                      " run " + std::to_string(motion->getRunState()) + "\nalarms:";
    for (const IdText& a : frame->alarmPanel()->alarms().snapshot()) out += " " + std::to_string(a.id);
    out += "\nasked:";
    for (const auto& a : asked) out += " [" + platform::toUtf8(a) + "]";
    frame->messagePanel()->flushLog();
    out += "\nlog: " + frame->messagePanel()->logControl()->GetValue().ToStdString();
    return out;
  }

  static inline platform::SocketHandle* portHolder = nullptr;
  static inline ProgramFolder* folder = nullptr;
  static inline WxTestApp* app = nullptr;
  static inline OperatorLogin* program = nullptr;
  static inline CMainFrame* frame = nullptr;
  static inline std::vector<std::wstring> asked;
  IMotionCore* motion = nullptr;
  CManuPanel* panel = nullptr;
  Operator op;
};

TEST_F(DemoRun, AFreshInstallationRunsADxfJobOnTheVirtualCardAtOnce) {
  ASSERT_TRUE(block().soft.demoMode) << dump();
  ASSERT_EQ(block().soft.userLevel, 0);
  // The shipped hardware settings: axes present, their pulses per revolution unset.
  ASSERT_TRUE(isHardParaDefault(block()));
  const SysParaBlock shipped = block();

  ASSERT_TRUE(waitUntil([&] { return motion->isConnected() && panel->controller()->motionState() == 0; }, 30s))
      << dump();
  // The connection's own tick has run its actions and the alarm refresh: no alarm came (801 is
  // not the virtual card's, and a fresh user folder has no record of an abnormal end: no 806).
  ASSERT_TRUE(waitUntil([&] { return !block().soft.connectPending; }, 60s)) << dump();
  frame->alarmPanel()->refresh();
  EXPECT_TRUE(frame->alarmPanel()->noAlarms()) << dump();

  // Ctrl+O, the open dialog answered by a DXF.
  op.openByCtrlO(frame, fs::path(K7M_TEST_DATA_DIR) / "dxf" / "pstoedit_lines.dxf");
  ASSERT_TRUE(waitUntil([] {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    return !m.graphs.empty();
  })) << dump();
  frame->document().waitForLoad();

  // Start by the mouse: the card runs the job to its end.
  ASSERT_TRUE(waitUntil([&] { return button(Role::Start)->IsEnabled(); }, 60s)) << dump();
  const AxisPosition before = at();
  // A fresh installation has finished no workpiece.
  const int done = block().workpieceCounter.WorkpieceCount_DoneNum;
  EXPECT_EQ(done, 0);
  EXPECT_EQ(frame->messagePanel()->gaugeText(L"SUM"), L"0");
  op.click(button(Role::Start));
  ASSERT_TRUE(waitUntil([&] { return motion->getMotionState() == 1; }, 60s)) << dump();
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "demo_run_running"));
  double travelled = 0.0;
  AxisPosition last = before;
  ASSERT_TRUE(waitUntil([&] {
    const AxisPosition p = at();
    travelled = std::max(travelled, std::hypot(p.x - before.x, p.y - before.y));
    last = p;
    return state() == kJobIdle && block().workpieceCounter.WorkpieceCount_DoneNum == done + 1;
  }, 180s)) << dump();
  EXPECT_EQ(motion->getRunState(), kRunFinished) << dump();
  EXPECT_EQ(motion->getMotionState(), 0);
  EXPECT_TRUE(waitUntil([&] { return frame->messagePanel()->gaugeText(L"SUM") == L"1"; }, 30s))
      << platform::toUtf8(frame->messagePanel()->gaugeText(L"SUM"));
  EXPECT_GT(travelled, 50.0) << "the card's axes went across the drawing (120 mm wide)";
  frame->alarmPanel()->refresh();
  EXPECT_TRUE(frame->alarmPanel()->noAlarms()) << dump();

  // No setting was changed for it: the axes keep their unset pulses per revolution.
  for (int i = 0; i < kAxisCount; ++i) {
    EXPECT_EQ(block().axes[i].PulseNumMotorPreCycle, shipped.axes[i].PulseNumMotorPreCycle) << i;
    EXPECT_EQ(block().axes[i].AxisNO, shipped.axes[i].AxisNO) << i;
  }
  EXPECT_TRUE(isHardParaDefault(block()));
}

}  // namespace

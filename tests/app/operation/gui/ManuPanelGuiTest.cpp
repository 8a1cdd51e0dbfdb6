// The machining panel in a real window under Xvfb with the openbox window manager, over the
// program's modules and the motion module linked to a virtual card on 127.0.0.1 that this test
// ticks and reads back. Screenshots of the normal, teach and twelve-axis layouts; real keys and
// mouse (wxUIActionSimulator) type into the boxes, teach points, ask before K clears them and
// hold a jog; a hidden panel and a deactivated application end what is held.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/gui/ManuPanel.h"
#include "shared/IMotionCore.h"
#include "shared/ModuleNames.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/app/operation/gui/GuiMachine.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using k7mtest::WxTestApp;
using k7mtest::waitUntil;
using namespace manupanel;

// The operator log's lines (the controller writes them on the UI thread and on its worker).
class LogLines final : public IOperatorLog {
 public:
  void appendLog(const std::wstring& text, uint32_t, bool, bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  }
  bool has(const std::wstring& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(lines_.begin(), lines_.end(), text) != lines_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::wstring> lines_;
};

wxPoint middleOf(wxWindow* w) {
  const wxRect r = w->GetScreenRect();
  return {r.x + r.width / 2, r.y + r.height / 2};
}

class PanelGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Card time runs at about five times real time.
    k7mtest::GuiMachine::start({"libLanguagePack.so", "libSystemLog.so", "libParamEngine.so", "libBasicControls.so",
                                "libMotionCore.so"},
                               {}, 2ms);
    card = k7mtest::GuiMachine::card;
    motion = k7mtest::GuiMachine::motion;
  }

  static void TearDownTestSuite() { k7mtest::GuiMachine::stop(); }

  void SetUp() override {
    ASSERT_TRUE(k7mtest::GuiMachine::ready());
    SysParaBlock& b = block();
    b.soft.uiFontSize = 14;
    b.soft.UIRefreshCycle = 30;
    b.soft.userLevel = 2;
    b.soft.cardType = 2;
    b.soft.autoModeState = 1;
    b.handwheel.teachMode = false;
    b.work.stepJog = false;
    b.work.fastJog = true;
    b.work.fastJogSpeed = 50.0;
    b.work.slowJogSpeed = 10.0;
    b.work.stepLengthLinear = 5.0;
    b.work.EmptyMoveSpeed = 100.0;
    for (int i = 0; i < 4; ++i) b.axes[i].IsAssociated = true;
    getGraphManager().teachProgram.clear();
    setPromptHandler([](const std::wstring&, PromptButtons buttons) { return defaultAnswer(buttons); });
  }

  void TearDown() override {
    if (frame) {
      frame->Destroy();
      WxTestApp::pump(10);
    }
    frame = nullptr;
    panel = nullptr;
    block().handwheel.teachMode = false;
    getGraphManager().teachProgram.clear();
    setPromptHandler(nullptr);
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }

  // The panel in a frame of its own as the main window's pane holds it, its controller ticking.
  void open(int width = 256, IOperatorLog* log = nullptr) {
    frame = new wxFrame(nullptr, wxID_ANY, wxS("machining"), wxPoint(40, 10), wxSize(width + 20, 1000));
    panel = new CManuPanel(frame, wxID_ANY);
    panel->panelWidth = width;
    panel->createControls();
    ManuServices services;
    services.log = log;
    panel->attachController(motion, services);
    frame->Show();
    frame->Raise();
    WxTestApp::pump(20);
    ASSERT_TRUE(waitUntil([&] { return panel->controller()->motionState() == 0; }));
  }

  double cardX() { return card->position(1) / 1000.0; }
  // The card's position does not change over 150 ms.
  bool cardStands() {
    const int32_t before = card->position(1);
    waitUntil([] { return false; }, 150ms);
    return card->position(1) == before;
  }

  static inline mctest::LoopbackCard* card = nullptr;
  static inline IMotionCore* motion = nullptr;
  wxFrame* frame = nullptr;
  CManuPanel* panel = nullptr;
  wxUIActionSimulator sim;
};

TEST_F(PanelGui, ScreenshotsOfTheLayouts) {
  SysParaBlock& b = block();
  b.work.EnableAuxLaser = true;
  b.doGroup.doPorts[kDoEnableWireFeed].port = 7;
  b.soft.DoubleCoord = true;
  b.autoHeight.Enable = true;
  b.soft.AutoModeSwitchType = 1;
  open();
  ASSERT_NE(panel->control(Role::Output, 11), nullptr);
  ASSERT_NE(panel->control(Role::Output, 6), nullptr);
  ASSERT_NE(panel->control(Role::FindFocus), nullptr);
  // The whole layout and the logo fit the pane's height.
  EXPECT_TRUE(panel->logo()->IsShown());
  EXPECT_TRUE(panel->control(Role::Start)->IsShown());
  EXPECT_FALSE(panel->control(Role::TeachCommand, 0)->IsShown());
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "machining_panel"));

  panel->setTeachMode(true);
  WxTestApp::pump(10);
  EXPECT_FALSE(panel->control(Role::Start)->IsShown());
  EXPECT_FALSE(panel->control(Role::LoopRoundsCombo)->IsShown());
  EXPECT_TRUE(panel->control(Role::TeachCommand, 9)->IsShown());
  EXPECT_EQ(panel->control(kAlignId)->GetLabel(), wxString(tr(L"UI_Btn_P_StopEx")));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "machining_panel_teach"));
  panel->setTeachMode(false);
  frame->Destroy();
  WxTestApp::pump(10);

  b.work.EnableAuxLaser = false;
  b.doGroup.doPorts[kDoEnableWireFeed].port = 0;
  b.soft.DoubleCoord = false;
  b.autoHeight.Enable = false;
  b.soft.AutoModeSwitchType = 0;
  b.soft.cardType = 4;
  open();
  EXPECT_NE(panel->control(Role::JogButton, 11), nullptr);
  EXPECT_EQ(panel->control(Role::Output, 5), nullptr);
  EXPECT_EQ(panel->control(kAutoModeId), nullptr);
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "machining_panel_12axes"));
  b.soft.cardType = 2;
}

TEST_F(PanelGui, TypedAndChosenBoxTextsReachTheSettings) {
  open();
  auto* step = dynamic_cast<wxComboBox*>(panel->control(kStepComboId));
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->GetValue(), wxS("5 mm"));  // the stored setting with its unit
  // Typing 2.5 stores 2.5 at once.
  sim.MouseMove(middleOf(step) - wxPoint(step->GetSize().x / 4, 0));
  WxTestApp::pump(3);
  sim.MouseClick();
  WxTestApp::pump(3);
  sim.Char('a', wxMOD_CONTROL);
  sim.Text("2.5");
  EXPECT_TRUE(waitUntil([] { return block().work.stepLengthLinear == 2.5; }));
  // A step of 0 is refused: the setting stays.
  sim.Char('a', wxMOD_CONTROL);
  sim.Text("0");
  WxTestApp::pump(10);
  EXPECT_DOUBLE_EQ(block().work.stepLengthLinear, 2.5);
  // Escape gives the keyboard back to the panel.
  sim.Char(WXK_ESCAPE);
  EXPECT_TRUE(waitUntil([&] { return wxWindow::FindFocus() == panel->focusSink(); }));

  // The fast check box switches between the fast and slow speed boxes.
  auto* fast = dynamic_cast<wxCheckBox*>(panel->control(kFastCheckId));
  ASSERT_TRUE(fast->GetValue());
  sim.MouseMove(middleOf(fast) - wxPoint(fast->GetSize().x / 2 - 8, 0));
  WxTestApp::pump(3);
  sim.MouseClick();
  EXPECT_TRUE(waitUntil([] { return !block().work.fastJog; }));
  EXPECT_TRUE(panel->control(kSlowSpeedComboId)->IsShown());
  EXPECT_FALSE(panel->control(kFastSpeedComboId)->IsShown());
}

TEST_F(PanelGui, TeachKeysAndButtonsRecordAtTheMachine) {
  open();
  panel->setTeachMode(true);
  WxTestApp::pump(10);
  CTeachProgram& teach = getGraphManager().teachProgram;
  const double x0 = cardX();
  // The Line button records where the machine stands (and the keyboard comes to the panel).
  wxWindow* line = panel->control(Role::TeachCommand, static_cast<int>(TeachCommand::Line));
  sim.MouseMove(middleOf(line));
  WxTestApp::pump(3);
  sim.MouseClick();
  ASSERT_TRUE(waitUntil([&] { return teach.points.size() == 1; }));
  EXPECT_EQ(wxWindow::FindFocus(), panel->focusSink());
  // Shift+Right jogs one step of 5 mm; the letter A records there.
  sim.KeyDown(WXK_RIGHT, wxMOD_SHIFT);
  const bool stepped = waitUntil([&] { return std::fabs(cardX() - x0 - 5.0) < 1e-3 && cardStands(); });
  sim.KeyUp(WXK_RIGHT, wxMOD_SHIFT);
  ASSERT_TRUE(stepped) << cardX() - x0;
  // Teach keys act once the program itself has seen the machine stop.
  const auto standing = [&] { return block().work.JobState.load() == kJobIdle && panel->controller()->motionState() == 0; };
  ASSERT_TRUE(waitUntil(standing));
  sim.Char('p');  // motion kind: spot weld
  EXPECT_TRUE(waitUntil([&] {
    auto* radio = dynamic_cast<wxRadioButton*>(panel->control(kFirstTeachKindId + 2));
    return radio && radio->GetValue();
  }));
  sim.Char('a');
  ASSERT_TRUE(waitUntil([&] { return teach.points.size() == 2; }));
  EXPECT_NEAR(teach.points[1].pose.x, x0 + 5.0, 1e-3);
  EXPECT_EQ(teach.points[1].motionKind, 2);
  // J steps back to the first point, and the machine goes there.
  sim.Char('j');
  EXPECT_TRUE(waitUntil([&] { return std::fabs(cardX() - x0) < 1e-3 && teach.currentIndex == 0; }));
  ASSERT_TRUE(waitUntil(standing));
  // K asks before it clears the points, as the Reset button does: Cancel keeps them, OK clears.
  std::vector<std::wstring> asked;
  PromptAnswer reply = PromptAnswer::Cancel;
  setPromptHandler([&](const std::wstring& text, PromptButtons) {
    asked.push_back(text);
    return reply;
  });
  sim.Char('k');
  ASSERT_TRUE(waitUntil([&] { return !asked.empty(); }));
  EXPECT_EQ(asked[0], tr(L"HintBox_ReTeachWillLostData_IsContiune"));
  WxTestApp::pump(5);
  EXPECT_EQ(teach.points.size(), 2u);
  reply = PromptAnswer::Ok;
  sim.Char('k');
  EXPECT_TRUE(waitUntil([&] { return teach.points.empty(); }));
  EXPECT_EQ(asked.size(), 2u);
  setPromptHandler([](const std::wstring&, PromptButtons buttons) { return defaultAnswer(buttons); });
  panel->setTeachMode(false);
}

// A teach file read from disk is extended at once: its last point is the current one, so the
// Line button and the A key add after it; a point refused at the current point's position says
// why in the operator log.
TEST_F(PanelGui, ATeachFileReadFromDiskIsExtendedByTheTeachButtonsAndKeys) {
  AxisPosition machine;
  motion->getAxisPosition(&machine);
  k7mtest::TempDir tmp;
  const fs::path file = tmp.path() / "taught.jtd";
  const auto step = [&](double dx) {
    return std::to_string(machine.x + dx) + "," + std::to_string(machine.y) + ",0,0,0,0,0,0,1";
  };
  k7mtest::writeAll(file, "[sum]\ncount=2\n[steps]\nstep0=" + step(-20) + "\nstep1=" + step(-10) + "\n");
  CTeachProgram& teach = getGraphManager().teachProgram;
  {
    std::lock_guard<std::mutex> lock(getGraphManager().lock);
    ASSERT_TRUE(teach.loadTeachFile(file));
  }
  LogLines log;
  open(256, &log);
  panel->setTeachMode(true);
  WxTestApp::pump(10);
  const auto standing = [&] { return block().work.JobState.load() == kJobIdle && panel->controller()->motionState() == 0; };
  ASSERT_TRUE(waitUntil(standing));

  // The Line button adds the machine's position after the last point read.
  wxWindow* line = panel->control(Role::TeachCommand, static_cast<int>(TeachCommand::Line));
  sim.MouseMove(middleOf(line));
  WxTestApp::pump(3);
  sim.MouseClick();
  ASSERT_TRUE(waitUntil([&] { return teach.points.size() == 3; }));
  EXPECT_NEAR(teach.points[2].pose.x, machine.x, 1e-3);
  EXPECT_EQ(teach.currentIndex, 2);
  EXPECT_EQ(wxWindow::FindFocus(), panel->focusSink());

  // A again at the same place: refused, and the log says why.
  ASSERT_TRUE(waitUntil(standing));
  sim.Char('a');
  EXPECT_TRUE(waitUntil([&] { return log.has(tr(L"Msg_Teach_SamePosition")); }));
  EXPECT_EQ(teach.points.size(), 3u);

  // One step to the right: S adds an arc point after it.
  sim.KeyDown(WXK_RIGHT, wxMOD_SHIFT);
  const bool stepped = waitUntil([&] { return std::fabs(cardX() - machine.x - 5.0) < 1e-3 && cardStands(); });
  sim.KeyUp(WXK_RIGHT, wxMOD_SHIFT);
  ASSERT_TRUE(stepped) << cardX() - machine.x;
  ASSERT_TRUE(waitUntil(standing));
  sim.Char('s');
  ASSERT_TRUE(waitUntil([&] { return teach.points.size() == 4; }));
  EXPECT_NEAR(teach.points[3].pose.x, machine.x + 5.0, 1e-3);
  EXPECT_EQ(teach.points[3].shape, TeachShape::Arc);
  EXPECT_EQ(teach.currentIndex, 3);
  panel->setTeachMode(false);
}

// With the step check box on, a click on an arrow moves the machine one whole step (the release
// does not cut it short), and so does a tap of Shift+Right with the box off: positions read from
// the card.
TEST_F(PanelGui, AStepJogClickMovesOneStep) {
  open();
  auto* step = dynamic_cast<wxCheckBox*>(panel->control(kStepCheckId));
  ASSERT_NE(step, nullptr);
  sim.MouseMove(middleOf(step) - wxPoint(step->GetSize().x / 2 - 8, 0));
  WxTestApp::pump(3);
  sim.MouseClick();
  ASSERT_TRUE(waitUntil([] { return block().work.stepJog; }));
  wxWindow* plus = panel->control(Role::JogButton, 1);  // X plus
  ASSERT_TRUE(waitUntil([&] { return plus->IsEnabled(); }));
  const double x0 = cardX();
  sim.MouseMove(middleOf(plus));
  WxTestApp::pump(3);
  sim.MouseClick();
  EXPECT_TRUE(waitUntil([&] { return std::fabs(cardX() - x0 - 5.0) < 1e-3 && cardStands(); })) << cardX() - x0;
  EXPECT_TRUE(waitUntil([] { return block().work.JobState.load() == kJobIdle; }));

  sim.MouseMove(middleOf(step) - wxPoint(step->GetSize().x / 2 - 8, 0));
  WxTestApp::pump(3);
  sim.MouseClick();
  ASSERT_TRUE(waitUntil([] { return !block().work.stepJog; }));
  sim.Char(WXK_ESCAPE);  // the keyboard back to the panel
  ASSERT_TRUE(waitUntil([&] { return wxWindow::FindFocus() == panel->focusSink(); }));
  const double x1 = cardX();
  sim.KeyDown(WXK_RIGHT, wxMOD_SHIFT);
  sim.KeyUp(WXK_RIGHT, wxMOD_SHIFT);
  EXPECT_TRUE(waitUntil([&] { return std::fabs(cardX() - x1 - 5.0) < 1e-3 && cardStands(); })) << cardX() - x1;
  EXPECT_FALSE(block().work.stepJog);
}

TEST_F(PanelGui, HiddenPanelAndDeactivatedApplicationEndTheHeldJog) {
  open();
  wxWindow* plus = panel->control(Role::JogButton, 1);  // X plus
  ASSERT_TRUE(waitUntil([&] { return plus->IsEnabled(); }));
  for (int round = 0; round < 2; ++round) {
    sim.MouseMove(middleOf(plus));
    WxTestApp::pump(3);
    sim.MouseDown();
    const double start = cardX();
    ASSERT_TRUE(waitUntil([&] { return cardX() > start + 1.0; })) << round;
    if (round == 0) {
      frame->Hide();  // the pane is hidden while the button is held
    } else {
      wxActivateEvent off(wxEVT_ACTIVATE_APP, false);
      wxTheApp->ProcessEvent(off);
    }
    EXPECT_TRUE(waitUntil([&] { return cardStands(); }, 30s)) << round;
    sim.MouseUp();
    WxTestApp::pump(5);
    frame->Show();
    frame->Raise();
    WxTestApp::pump(10);
    EXPECT_TRUE(waitUntil([] { return block().work.JobState.load() == kJobIdle; }));
  }
}

}  // namespace

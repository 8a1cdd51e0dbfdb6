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
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/gui/ManuPanel.h"
#include "shared/IMotionCore.h"
#include "shared/ModuleNames.h"
#include "tests/app/model/drawing/ContourFixtures.h"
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
      EXPECT_TRUE(k7mtest::destroyTopLevel(frame));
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
    ASSERT_TRUE(k7mtest::showOnScreen(frame));
    frame->Raise();
    k7mtest::runPendingEvents();  // what the first layout queued (the logo placed)
    ASSERT_TRUE(waitUntil([&] { return panel->controller()->motionState() == 0; }));
  }

  double cardX() { return card->position(1) / 1000.0; }
  // The card's position does not change over 150 ms.
  // The pointer to a screen point of a window (resting over the window), read by the program; a
  // click there.
  bool pointAt(wxWindow* w, const wxPoint& screen) { return k7mtest::moveTo(w, w->ScreenToClient(screen), sim); }
  bool clickAt(wxWindow* w, const wxPoint& screen) { return pointAt(w, screen) && k7mtest::inputClick(sim); }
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
  k7mtest::runPendingEvents();  // what the switch queued
  EXPECT_FALSE(panel->control(Role::Start)->IsShown());
  EXPECT_FALSE(panel->control(Role::LoopRoundsCombo)->IsShown());
  EXPECT_TRUE(panel->control(Role::TeachCommand, 9)->IsShown());
  EXPECT_EQ(panel->control(kAlignId)->GetLabel(), wxString(tr(L"UI_Btn_P_StopEx")));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "machining_panel_teach"));
  panel->setTeachMode(false);
  ASSERT_TRUE(k7mtest::destroyTopLevel(frame));
  frame = nullptr;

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
  ASSERT_TRUE(clickAt(step, middleOf(step) - wxPoint(step->GetSize().x / 4, 0)));
  ASSERT_TRUE(k7mtest::waitFor("the keyboard in the step box", [&] {
    wxWindow* focus = wxWindow::FindFocus();
    return focus && (focus == step || step->IsDescendant(focus));
  }));
  ASSERT_TRUE(k7mtest::inputKey(sim, 'a', wxMOD_CONTROL));
  ASSERT_TRUE(k7mtest::inputText(sim, "2.5"));
  EXPECT_TRUE(waitUntil([] { return block().work.stepLengthLinear == 2.5; }));
  // A step of 0 is refused: the setting stays.
  ASSERT_TRUE(k7mtest::inputKey(sim, 'a', wxMOD_CONTROL));
  ASSERT_TRUE(k7mtest::inputText(sim, "0"));
  k7mtest::runPendingEvents();  // what the typing queued
  EXPECT_DOUBLE_EQ(block().work.stepLengthLinear, 2.5);
  // Escape gives the keyboard back to the panel.
  sim.Char(WXK_ESCAPE);
  EXPECT_TRUE(waitUntil([&] { return wxWindow::FindFocus() == panel->focusSink(); }));

  // The fast check box switches between the fast and slow speed boxes.
  auto* fast = dynamic_cast<wxCheckBox*>(panel->control(kFastCheckId));
  ASSERT_TRUE(fast->GetValue());
  ASSERT_TRUE(clickAt(fast, middleOf(fast) - wxPoint(fast->GetSize().x / 2 - 8, 0)));
  EXPECT_TRUE(waitUntil([] { return !block().work.fastJog; }));
  EXPECT_TRUE(panel->control(kSlowSpeedComboId)->IsShown());
  EXPECT_FALSE(panel->control(kFastSpeedComboId)->IsShown());
}

TEST_F(PanelGui, TeachKeysAndButtonsRecordAtTheMachine) {
  open();
  panel->setTeachMode(true);
  k7mtest::runPendingEvents();  // what the switch queued
  CTeachProgram& teach = getGraphManager().teachProgram;
  const double x0 = cardX();
  // The Line button records where the machine stands (and the keyboard comes to the panel).
  wxWindow* line = panel->control(Role::TeachCommand, static_cast<int>(TeachCommand::Line));
  ASSERT_TRUE(clickAt(line, middleOf(line)));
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
  k7mtest::runPendingEvents();  // what the answer queued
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
  k7mtest::runPendingEvents();  // what the switch queued
  const auto standing = [&] { return block().work.JobState.load() == kJobIdle && panel->controller()->motionState() == 0; };
  ASSERT_TRUE(waitUntil(standing));

  // The Line button adds the machine's position after the last point read.
  wxWindow* line = panel->control(Role::TeachCommand, static_cast<int>(TeachCommand::Line));
  ASSERT_TRUE(clickAt(line, middleOf(line)));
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
  ASSERT_TRUE(clickAt(step, middleOf(step) - wxPoint(step->GetSize().x / 2 - 8, 0)));
  ASSERT_TRUE(waitUntil([] { return block().work.stepJog; }));
  wxWindow* plus = panel->control(Role::JogButton, 1);  // X plus
  ASSERT_TRUE(waitUntil([&] { return plus->IsEnabled(); }));
  const double x0 = cardX();
  ASSERT_TRUE(clickAt(plus, middleOf(plus)));
  EXPECT_TRUE(waitUntil([&] { return std::fabs(cardX() - x0 - 5.0) < 1e-3 && cardStands(); })) << cardX() - x0;
  EXPECT_TRUE(waitUntil([] { return block().work.JobState.load() == kJobIdle; }));

  ASSERT_TRUE(clickAt(step, middleOf(step) - wxPoint(step->GetSize().x / 2 - 8, 0)));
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
    ASSERT_TRUE(pointAt(plus, middleOf(plus)));
    const double start = cardX();
    ASSERT_TRUE(k7mtest::inputButton(sim, true));
    ASSERT_TRUE(waitUntil([&] { return cardX() > start + 1.0; })) << round;
    if (round == 0) {
      frame->Hide();  // the pane is hidden while the button is held
    } else {
      wxActivateEvent off(wxEVT_ACTIVATE_APP, false);
      wxTheApp->ProcessEvent(off);
    }
    EXPECT_TRUE(waitUntil([&] { return cardStands(); }, 30s)) << round;
    if (round == 0) {
      sim.MouseUp();  // over no window of the program now: nothing of it reaches the program
    } else {
      EXPECT_TRUE(k7mtest::inputButton(sim, false));
    }
    EXPECT_TRUE(k7mtest::showOnScreen(frame));
    frame->Raise();
    EXPECT_TRUE(waitUntil([] { return block().work.JobState.load() == kJobIdle; }));
  }
}

}  // namespace

namespace {

// Where a point lies along the square of `side` at `origin`, counter-clockwise from its first
// corner, as a fraction of its path; -1 farther than `tol` from it.
double fractionOnSquare(double x, double y, Point2d origin, double side, double tol = 0.3) {
  const double u = x - origin.x, v = y - origin.y;
  struct Side {
    double along, off, start;
  };
  const Side sides[] = {{u, v, 0.0}, {v, side - u, side}, {side - u, side - v, 2 * side}, {side - v, u, 3 * side}};
  for (const Side& s : sides) {
    if (std::fabs(s.off) <= tol && s.along >= -tol && s.along <= side + tol) {
      return (s.start + std::clamp(s.along, 0.0, side)) / (4 * side);
    }
  }
  return -1.0;
}

// The card's laser output and position, read from the card every half millisecond.
class CardTrace {
 public:
  struct Sample {
    double x, y;
    bool laser;
  };
  CardTrace(mctest::LoopbackCard& card, int laserPort)
      : thread_([this, &card, laserPort] {
          while (running_) {
            const bool laser = (card.card().outputWord() >> (laserPort - 1)) & 1;
            const Sample s{card.position(1) / 1000.0, card.position(2) / 1000.0, laser};
            {
              std::lock_guard lock(mutex_);
              samples_.push_back(s);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
          }
        }) {}
  ~CardTrace() {
    running_ = false;
    thread_.join();
  }
  std::vector<Sample> samples() {
    std::lock_guard lock(mutex_);
    return samples_;
  }
  size_t size() {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<Sample> samples_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace

// A job of two contours paused inside the second by the operator's click: Home, Home Z and Align
// are drawn disabled with the job's reason, and clicked they change nothing (the job stays paused,
// the card stands, the drawing stays where it is); an input process that would switch the laser's
// output on is refused in the pause (read from the card). Continue then welds the rest: read
// from the card, contour 1 is not welded again and contour 2 goes on from where it was paused.
TEST_F(PanelGui, InAPauseHomeHomeZAndAlignAreRefusedAndContinueWeldsEverySeamOnce) {
  constexpr int kProcessInput = 2;
  SysParaBlock& b = block();
  const int laserPort = b.doGroup.doPorts[kDoLaser].port;
  ASSERT_GT(laserPort, 0);
  b.layers[0].MaunSpeed = 10.0;
  b.work.loopCount = 1;
  b.diGroup.userDiProcessList = {UserDiProcess{kProcessInput, L"Laser", 0, {UserDiProcessStep{0, double(laserPort)}}}};
  const Point2d first{20.0, 20.0}, second{40.0, 20.0};
  CGraphManager& m = getGraphManager();
  {
    m.clear();
    auto a = fixtures::square(10.0);
    a->translateXY(first);
    m.insertGraph(a.release(), -1);
    auto c = fixtures::square(20.0);
    c->translateXY(second);
    m.insertGraph(c.release(), -1);
    m.assignGraphIds();
  }
  const auto starts = [&] {
    std::lock_guard lock(m.lock);
    std::vector<double> out;
    for (const auto& g : m.graphs) {
      AxisPosition p;
      g->getStartPosition(p);
      out.insert(out.end(), {p.x, p.y});
    }
    return out;
  };
  const std::vector<double> drawing = starts();
  setPromptHandler([](const std::wstring&, PromptButtons buttons) {
    return buttons == PromptButtons::YesNo ? PromptAnswer::Yes : defaultAnswer(buttons);  // Yes to homing
  });
  LogLines log;
  open(256, &log);
  const auto state = [&] { return b.work.JobState.load(); };
  const auto click = [&](wxWindow* w) { EXPECT_TRUE(clickAt(w, middleOf(w))); };
  const auto laserOn = [&] { return ((card->card().outputWord() >> (laserPort - 1)) & 1) != 0; };

  CardTrace trace(*card, laserPort);
  wxWindow* start = panel->control(Role::Start);
  ASSERT_TRUE(waitUntil([&] { return start->IsEnabled(); }, 60s));
  click(start);
  // Pause a quarter into contour 2.
  ASSERT_TRUE(waitUntil([&] {
    const auto s = trace.samples();
    return !s.empty() && s.back().laser && fractionOnSquare(s.back().x, s.back().y, second, 20.0) > 0.25;
  }, 60s));
  click(panel->control(Role::Pause));
  ASSERT_TRUE(waitUntil([&] { return state() == kJobPaused && panel->controller()->motionState() == 0; }, 60s));
  ASSERT_TRUE(cardStands());
  const size_t pausedAt = trace.size();
  double welded = 0.0;  // how far contour 2 was welded before the pause
  for (const CardTrace::Sample& s : trace.samples()) {
    if (s.laser) welded = std::max(welded, fractionOnSquare(s.x, s.y, second, 20.0));
  }
  ASSERT_GT(welded, 0.25);
  const int32_t x = card->position(1), y = card->position(2);
  EXPECT_EQ(start->GetLabel(), wxString(tr(L"UI_Btn_P_Continue")));

  // Home, Home Z and Align: disabled, the reason in their tips; clicked, nothing happens.
  const wxString why = tr(L"Msg_JobUnderWay_StopFirst");
  for (Role role : {Role::FindHome, Role::UserAxisHome, Role::Align}) {
    wxWindow* w = panel->control(role);
    SCOPED_TRACE(static_cast<int>(role));
    EXPECT_TRUE(waitUntil([&] { return !w->IsEnabled(); }));
    EXPECT_EQ(w->GetToolTipText(), why);
    click(w);
    k7mtest::runPendingEvents();  // what the click queued
    EXPECT_EQ(state(), kJobPaused);
    EXPECT_TRUE(cardStands());
    EXPECT_EQ(card->position(1), x);
    EXPECT_EQ(card->position(2), y);
    EXPECT_EQ(starts(), drawing);
    EXPECT_EQ(start->GetLabel(), wxString(tr(L"UI_Btn_P_Continue")));
  }

  // The input process would switch the laser's output on: refused in the pause.
  card->card().setInputWord(1 << (kProcessInput - 1));
  ASSERT_TRUE(waitUntil([&] { return (panel->controller()->diWord() & (1 << (kProcessInput - 1))) != 0; }, 60s));
  const std::wstring refused =
      fillTextFormat(tr(L"Msg_InputProcess_EmissionRefusedJob"), {std::to_wstring(kProcessInput), std::to_wstring(laserPort)}) +
      L" " + tr(L"Msg_JobUnderWay_StopFirst");
  EXPECT_TRUE(waitUntil([&] { return log.has(refused); }));  // the input's process handled (and refused)
  EXPECT_FALSE(laserOn());
  card->card().setInputWord(0);
  ASSERT_TRUE(waitUntil([&] { return panel->controller()->diWord() == 0; }, 60s));
  EXPECT_FALSE(laserOn());
  EXPECT_EQ(state(), kJobPaused);

  // Continue welds the rest of contour 2 and ends.
  ASSERT_TRUE(waitUntil([&] { return start->IsEnabled(); }, 60s));
  click(start);
  ASSERT_TRUE(waitUntil([&] { return state() == kJobRunning; }, 60s));
  ASSERT_TRUE(waitUntil([&] { return state() == kJobIdle && panel->controller()->motionState() == 0; }, 60s));
  EXPECT_EQ(motion->getRunState(), kRunFinished);
  const std::vector<CardTrace::Sample> all = trace.samples();
  double from = 1.0, to = 0.0;
  int onFirst = 0;
  for (size_t i = pausedAt; i < all.size(); ++i) {
    if (!all[i].laser) continue;
    if (fractionOnSquare(all[i].x, all[i].y, first, 10.0) >= 0.0) ++onFirst;
    double f = fractionOnSquare(all[i].x, all[i].y, second, 20.0);
    if (f >= 0.0 && f < 0.01) f = 1.0;  // the closing corner: the end of the path
    if (f >= 0.0) {
      from = std::min(from, f);
      to = std::max(to, f);
    }
  }
  EXPECT_EQ(onFirst, 0) << "contour 1 welded again";
  EXPECT_GE(from, welded - 0.5 / 80.0) << "contour 2 welded again from " << from << ", paused at " << welded;
  EXPECT_GT(to, 0.95);
  EXPECT_FALSE(laserOn());
  b.diGroup.userDiProcessList.clear();
  m.clear();
}

// The operator's run of a job through the machining panel, end to end: k7m-virtual-card as a
// child process, the program started against it under Xvfb with the openbox window manager, and
// everything done with the real mouse and keyboard (wxUIActionSimulator). A drawing of tests/data
// is opened, simulated, the machine homed, the job started, paused, continued and stopped; the
// laser and a jog are held by hand. What the machine does is read back from the card through the
// program's link: its position and its laser output.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <atomic>
#include <cmath>
#include <stop_token>
#include <thread>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/VisionSrv.h"
#include "app/operation/gui/ManuPanel.h"
#include "app/operation/gui/ProcessPanel.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyContour.h"
#include "app/params/SubGraphPathModel.h"
#include "app/params/gui/ManuParaDlg.h"
#include "app/params/gui/MessageBox.h"
#include "app/params/gui/ParamPropList.h"
#include "app/params/gui/GraphPropPanel.h"
#include "app/params/gui/SubGraphFilePathDlg.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/FnBtnPanel.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/frame/RibbonPane.h"
#include "app/ui/frame/SysErrorPanel.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/operation/gui/ProgramRun.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/support/UiInput.h"

namespace {

using namespace e2e;
using manupanel::Role;
using k7mtest::WxTestApp;

// Looks at the program before every event it handles: the mouse presses and releases its
// windows get (for the report of a click that did nothing), and `eachEvent`, which sees every state
// the program passes through, however fast a loaded machine's event loop runs through them (a
// state set by one event handler is there when the next event comes).
class ProgramWatch final : public wxEventFilter {
 public:
  ProgramWatch() { wxEvtHandler::AddFilter(this); }
  ~ProgramWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (!wxThread::IsMain()) return Event_Skip;
    if (eachEvent) eachEvent();
    const wxEventType t = event.GetEventType();
    const char* kind = t == wxEVT_LEFT_DOWN ? "down" : t == wxEVT_LEFT_UP ? "up" : t == wxEVT_LEFT_DCLICK ? "dclick" : nullptr;
    if (kind) {
      auto* w = dynamic_cast<wxWindow*>(event.GetEventObject());
      presses += std::string(" [") + kind + " " +
                 (w ? wxString(w->GetClassInfo()->GetClassName()).ToStdString() + " '" + w->GetLabel().ToStdString() + "'" : "?") + "]";
      if (t == wxEVT_LEFT_DOWN && context) presses += " {" + context() + "}";
    }
    return Event_Skip;
  }
  std::string presses;
  std::function<std::string()> context;  // the program's state at a press
  std::function<void()> eachEvent;
};

class MachiningRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app = prepareProgramProcess(folder);
    if (!app->ok()) return;
    card = new VirtualCardProcess(folder->path() / "card.txt");
    if (card->port() == 0) return;
    program = new ProgramInProcess();
    if (program->start(*folder, card->port())) frame = program->frame;
  }

  static void TearDownTestSuite() {
    setPromptHandler(nullptr);
    if (program) program->stop();
    delete program;
    delete card;
  }

  void SetUp() override {
    ASSERT_TRUE(app && app->ok());
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->port(), 0) << k7mtest::readAll(folder->path() / "card.txt");
    ASSERT_NE(frame, nullptr);
    motion = frame->motionCore();
    panel = frame->machiningPanel();
    ASSERT_NE(motion, nullptr);
    ASSERT_NE(panel, nullptr);
    // Yes to homing; the drawing's own layer parameters are not taken (the machine's slow
    // weld stays).
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      asked.push_back(text);
      if (text == tr(L"Msg_IsAllowSysFindHome")) return PromptAnswer::Yes;
      return buttons == PromptButtons::YesNo ? PromptAnswer::No : defaultAnswer(buttons);
    });
    ASSERT_TRUE(waitUntil([&] { return motion->isConnected() && panel->controller()->motionState() == 0; }, 60s));
    watch.context = [this] { return brief(); };
    frame->alarmPanel()->refresh();
    ASSERT_TRUE(frame->alarmPanel()->noAlarms());
  }
  void TearDown() override {
    watch.eachEvent = nullptr;
    setPromptHandler(nullptr);
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  wxWindow* button(Role role, int index = -1) { return panel->control(role, index); }
  AxisPosition at() {
    AxisPosition p;
    motion->getAxisPosition(&p);
    return p;
  }
  bool laserOn() { return motion->getOutput(kLaserPort); }
  int state() { return block().work.JobState.load(); }
  // The card's position stays where it is over 150 ms.
  bool stands() {
    const AxisPosition before = at();
    waitUntil([] { return false; }, 150ms);
    const AxisPosition after = at();
    return std::hypot(after.x - before.x, after.y - before.y) < 1e-4 && motion->getMotionState() == 0;
  }
  const ViewOverlay& overlay() { return frame->mainView()->overlay(); }
  static std::vector<IGraph*> graphs() {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    return m.graphs;
  }
  // The square of tests/data as the only drawing (opened by Ctrl+O), the machine homed.
  void openSquareAndHome() {
    if (graphs().size() != 1) {
      fixtures::clearMainDrawing();
      op.openByCtrlO(frame, fs::path(K7M_TEST_DATA_DIR) / "jobs" / "square.jwd");
      ASSERT_TRUE(waitUntil([&] { return graphs().size() == 1; }));
      frame->document().waitForLoad();
      ASSERT_TRUE(waitUntil([&] {
        for (wxWindow* w : wxTopLevelWindows)
          if (w != frame && w->IsShown()) return false;
        return true;
      }));
    }
    if (!block().soft.homed) {
      ASSERT_TRUE(waitUntil([&] { return button(Role::FindHome)->IsEnabled(); }));
      op.click(button(Role::FindHome));
      ASSERT_TRUE(waitUntil([&] { return block().soft.homed && state() == kJobIdle && motion->getMotionState() == 0; }, 60s))
          << dump();
    }
  }
  bool logHas(const wchar_t* key) { return operatorLog(frame).find(tr(key)) != std::wstring::npos; }
  // How often the operator log holds the text of `key`.
  size_t logCount(const wchar_t* key) {
    const std::wstring text = operatorLog(frame);
    const std::wstring line = tr(key);
    size_t n = 0;
    for (size_t at = text.find(line); at != std::wstring::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }
  std::string brief() {
    return "state " + std::to_string(state()) + " motion " + std::to_string(motion->getMotionState()) + "/" +
           std::to_string(panel->controller()->motionState()) + " worker " +
           std::to_string(panel->controller()->engine().running.load()) + " view loading " +
           std::to_string(frame->mainView()->isLoading()) + " focus " +
           (wxWindow::FindFocus() ? wxString(wxWindow::FindFocus()->GetClassInfo()->GetClassName()).ToStdString() : "none") +
           " active " + std::to_string(frame->IsActive());
  }
  std::string dump() {
    std::string out = "state " + std::to_string(state()) + " motion " + std::to_string(motion->getMotionState()) +
                      " run " + std::to_string(motion->getRunState()) + " worker " +
                      std::to_string(panel->controller()->engine().running.load()) + " view loading " +
                      std::to_string(frame->mainView()->isLoading()) + " sim/start/pause enabled " +
                      std::to_string(button(Role::Sim)->IsEnabled()) + std::to_string(button(Role::Start)->IsEnabled()) +
                      std::to_string(button(Role::Pause)->IsEnabled()) + " pointer over sim " +
                      std::to_string(button(Role::Sim)->GetScreenRect().Contains(wxGetMousePosition())) + "\nasked:";
    for (const auto& a : asked) out += " [" + platform::toUtf8(a) + "]";
    out += "\nmouse:" + watch.presses;
    out += "\nlog: " + frame->messagePanel()->logControl()->GetValue().ToStdString();
    // The program's own log files (commands, errors, the motion module's lines).
    for (const fs::path& dir : {folder->exe() / "Log", folder->appData() / "K7M" / "Log"}) {
      if (!fs::exists(dir)) continue;
      for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        const std::string text = k7mtest::readAll(e.path());
        out += "\n--- " + e.path().string() + "\n" + (text.size() > 3000 ? text.substr(text.size() - 3000) : text);
      }
    }
    return out;
  }

  static inline ProgramFolder* folder = nullptr;
  static inline WxTestApp* app = nullptr;
  static inline VirtualCardProcess* card = nullptr;
  static inline ProgramInProcess* program = nullptr;
  static inline CMainFrame* frame = nullptr;
  IMotionCore* motion = nullptr;
  CManuPanel* panel = nullptr;
  Operator op;
  std::vector<std::wstring> asked;
  ProgramWatch watch;
};

TEST_F(MachiningRun, OpenSimulateHomeStartPauseContinueStop) {
  // Ctrl+O with the file dialog answered by a drawing of tests/data.
  op.openByCtrlO(frame, fs::path(K7M_TEST_DATA_DIR) / "jobs" / "square.jwd");
  ASSERT_TRUE(waitUntil([] {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    return m.graphs.size() == 1;
  }));
  frame->document().waitForLoad();
  // The loading window goes once the load has ended (a busy machine may take a while): a click
  // before would land on it.
  ASSERT_TRUE(waitUntil([&] {
    for (wxWindow* w : wxTopLevelWindows)
      if (w != frame && w->IsShown()) return false;
    return true;
  }));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "machining_run_loaded"));

  // Sim plays the job's track in the view, without moving the machine.
  const AxisPosition before = at();
  ASSERT_TRUE(waitUntil([&] { return button(Role::Sim)->IsEnabled(); }));
  // One track point a tick: the track is seen under way whatever the job's length.
  block().work.simulationSpeed = 1.0;
  bool simulating = false;
  bool trackShown = false;
  watch.eachEvent = [&] {
    if (state() != kJobSimulating) return;
    simulating = true;
    if (overlay().simTrack.cursorList() >= 1 && overlay().simTrack.cursorCount() > 0) trackShown = true;
  };
  op.click(button(Role::Sim));
  ASSERT_TRUE(waitUntil([&] { return simulating; }, 60s)) << dump();
  EXPECT_TRUE(waitUntil([&] { return trackShown; }, 60s));
  ASSERT_TRUE(waitUntil([&] { return state() == kJobIdle; }, 60s));
  watch.eachEvent = nullptr;
  EXPECT_NEAR(at().x, before.x, 1e-3);

  // Find Home, answered Yes: X and Y home.
  ASSERT_TRUE(waitUntil([&] { return button(Role::FindHome)->IsEnabled(); }));
  op.click(button(Role::FindHome));
  ASSERT_TRUE(waitUntil([&] { return logHas(L"Msg_SystemFindHomeDone"); }, 60s)) << dump();
  ASSERT_TRUE(waitUntil([&] { return state() == kJobIdle && motion->getMotionState() == 0; }, 60s));
  EXPECT_EQ(asked.back(), tr(L"Msg_IsAllowSysFindHome"));

  // Start: the card runs the job; the axis gauges, the beam mark and the travelled track follow it.
  ASSERT_TRUE(waitUntil([&] { return button(Role::Start)->IsEnabled(); }));
  const std::wstring gaugeBefore = frame->messagePanel()->gaugeText(L"X");
  op.click(button(Role::Start));
  ASSERT_TRUE(waitUntil([&] { return motion->getMotionState() == 1; }, 60s));
  ASSERT_TRUE(waitUntil([&] { return overlay().runTrace.size() > 20; }, 60s));
  EXPECT_TRUE(waitUntil([&] { return frame->messagePanel()->gaugeText(L"X") != gaugeBefore; }));
  {
    const AxisPosition p = at();
    const Point2d beam = overlay().beam;
    EXPECT_LT(std::hypot(beam.x - p.x, beam.y - p.y), 2.0) << beam.x << "," << beam.y << " " << p.x << "," << p.y;
  }
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "machining_run_running"));

  // Pause stops the card and offers Continue.
  ASSERT_TRUE(waitUntil([&] { return button(Role::Pause)->IsEnabled(); })) << dump();
  std::string states = "job states: " + std::to_string(state());  // job/run states seen, for the report
  op.click(button(Role::Pause));
  ASSERT_TRUE(waitUntil([&] {
    const std::string now = " " + std::to_string(state()) + "/" + std::to_string(motion->getRunState());
    if (!states.ends_with(now)) states += now;
    return state() == kJobPaused;
  }, 60s)) << states << "\n" << dump();
  EXPECT_TRUE(frame->alarmPanel()->noAlarms()) << "paused by an alarm, not by the button\n" << dump();
  EXPECT_TRUE(stands());
  EXPECT_EQ(button(Role::Start)->GetLabel(), wxString(tr(L"UI_Btn_P_Continue")));
  const AxisPosition paused = at();

  // Continue resumes.
  ASSERT_TRUE(waitUntil([&] { return button(Role::Start)->IsEnabled(); }));
  op.click(button(Role::Start));
  ASSERT_TRUE(waitUntil([&] {
    const AxisPosition p = at();
    return std::hypot(p.x - paused.x, p.y - paused.y) > 1.0;
  }, 60s));
  EXPECT_EQ(state(), kJobRunning);

  // Stop ends the job before its end.
  op.click(button(Role::Stop));
  ASSERT_TRUE(waitUntil([&] { return state() == kJobIdle; }, 30s));
  EXPECT_EQ(motion->getRunState(), kRunStopped) << "the job ran to its end\n" << dump();
  EXPECT_TRUE(frame->alarmPanel()->noAlarms()) << "stopped by an alarm, not by the button\n" << dump();
  EXPECT_TRUE(waitUntil([&] { return stands(); }, 30s));
  EXPECT_FALSE(laserOn());
  EXPECT_EQ(button(Role::Start)->GetLabel(), wxString(tr(L"UI_Btn_P_Start")));
}

TEST_F(MachiningRun, LaserOnlyWhileItsButtonIsHeld) {
  wxWindow* laser = button(Role::Output, kOutLaser);
  ASSERT_TRUE(waitUntil([&] { return laser->IsEnabled(); }));
  EXPECT_FALSE(laserOn());
  op.press(laser);
  ASSERT_TRUE(waitUntil([&] { return laserOn(); }, 60s));
  // Still held away from the button, then let go out there.
  op.moveTo(Operator::middleOf(frame->mainView()));
  waitUntil([] { return false; }, 300ms);
  EXPECT_TRUE(laserOn());
  op.release();
  EXPECT_TRUE(waitUntil([&] { return !laserOn(); }, 60s));
}

TEST_F(MachiningRun, AJogRunsWhileHeldAndStopsOnReleaseOutsideAndOnFocusLoss) {
  wxWindow* plus = button(Role::JogButton, 1);  // X plus
  ASSERT_TRUE(waitUntil([&] { return plus->IsEnabled(); }));
  // Held: X moves; let go outside the button: it stops.
  double x = at().x;
  op.press(plus);
  ASSERT_TRUE(waitUntil([&] { return at().x > x + 1.0; }, 60s));
  op.moveTo(Operator::middleOf(frame->mainView()));
  const double away = at().x;
  EXPECT_TRUE(waitUntil([&] { return at().x > away; }, 60s));  // still jogging while held
  op.release();
  EXPECT_TRUE(waitUntil([&] { return stands(); }, 30s));
  EXPECT_TRUE(waitUntil([&] { return state() == kJobIdle; }, 30s));

  // Another window of the desktop.
  auto* other = new wxFrame(nullptr, wxID_ANY, wxS("other"), wxPoint(400, 400), wxSize(300, 120));
  auto* edit = new wxTextCtrl(other, wxID_ANY);
  ASSERT_TRUE(k7mtest::showOnScreen(other));
  frame->Raise();  // (the machining panel's buttons lie outside the other window either way)

  // Held by the mouse, then the window manager gives the focus to the other window (Alt+Tab):
  // the jog stops although the button was never let go.
  x = at().x;
  op.press(plus);
  ASSERT_TRUE(waitUntil([&] { return at().x > x + 1.0; }, 60s));
  op.sim().Char(WXK_TAB, wxMOD_ALT);
  EXPECT_TRUE(waitUntil([&] { return wxWindow::FindFocus() != panel->focusSink(); }, 60s));
  EXPECT_TRUE(waitUntil([&] { return stands(); }, 30s));
  op.release();
  frame->Raise();

  // Held by the keyboard (the panel has the focus since a press), then the focus goes to the
  // other window by a click: the jog stops although the key was never let go.
  op.click(button(Role::Stop));
  ASSERT_TRUE(k7mtest::waitFor("the keyboard in the machining panel", [&] { return wxWindow::FindFocus() == panel->focusSink(); }));
  ASSERT_EQ(wxWindow::FindFocus(), panel->focusSink());
  x = at().x;
  op.sim().KeyDown(WXK_RIGHT);
  ASSERT_TRUE(waitUntil([&] { return at().x > x + 1.0; }, 60s));
  op.click(edit);
  EXPECT_TRUE(waitUntil([&] { return stands(); }, 30s));
  op.sim().KeyUp(WXK_RIGHT);
  EXPECT_TRUE(k7mtest::destroyTopLevel(other));
}

// A paused job keeps its drawing: the operator's click on New and on a drawing edit of the Home
// ribbon, the Delete key in the view and Ctrl+N are refused with the reason (the disabled
// button's and element's tool tip, the keys' message), the drawing stays whole, and Continue
// finishes the job.
TEST_F(MachiningRun, NewAndDrawingEditsInAPauseAreRefusedAndContinueFinishes) {
  openSquareAndHome();
  if (HasFatalFailure()) return;
  const std::vector<IGraph*> drawing = graphs();
  ASSERT_EQ(drawing.size(), 1u);
  const auto quarter = [&] {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    AxisPosition p;
    m.graphs.front()->pointAt(p, 0.25);
    return p;
  };
  const AxisPosition shape = quarter();

  // Start, then Pause while the card runs the job.
  ASSERT_TRUE(waitUntil([&] { return button(Role::Start)->IsEnabled(); }, 60s)) << dump();
  op.click(button(Role::Start));
  ASSERT_TRUE(waitUntil([&] { return motion->getMotionState() == 1; }, 60s)) << dump();
  ASSERT_TRUE(waitUntil([&] { return button(Role::Pause)->IsEnabled(); })) << dump();
  op.click(button(Role::Pause));
  ASSERT_TRUE(waitUntil([&] { return state() == kJobPaused && motion->getMotionState() == 0; }, 60s)) << dump();

  // New: disabled in the pause, its tool tip says why; a click changes nothing.
  CFnBtnPanel* buttons = frame->functionPanel();
  wxButton* newButton = buttons->button(FnButtons::New);
  const std::wstring why = tr(L"Msg_JobUnderWay_StopFirst");
  EXPECT_TRUE(waitUntil([&] { return !newButton->IsEnabled(); })) << dump();
  EXPECT_EQ(newButton->GetToolTipText().ToStdWstring(), why);
  asked.clear();
  op.click(newButton);
  k7mtest::runPendingEvents();  // what the click queued
  EXPECT_EQ(graphs(), drawing);
  EXPECT_TRUE(asked.empty()) << "no save question: nothing was run";

  // The Home ribbon (Draw is allowed in a pause), everything selected ('A' in the view): its
  // reversal is disabled and says why at the click; the Delete key is refused with the reason.
  wxButton* draw = buttons->button(FnButtons::Draw);
  ASSERT_TRUE(waitUntil([&] { return draw->IsEnabled(); }));
  op.click(draw);
  ASSERT_TRUE(waitUntil([&] { return frame->panes().GetPane(wxString::Format("pane%d", CMainFrame::kHomeBar)).IsShown(); }));
  op.click(frame->mainView());
  op.sim().Char('a');
  ASSERT_TRUE(waitUntil([&] {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    return m.selection.size() == 1;
  }));
  frame->UpdateWindowUI(wxUPDATE_UI_RECURSE);
  k7mtest::runPendingEvents();  // what the update queued
  CRibbonPane* home = frame->homeRibbon();
  EXPECT_FALSE(frame->commandState(10420).enabled);
  const wxRect reverse = home->buttons()->GetItemRect(10420);
  ASSERT_FALSE(reverse.IsEmpty());
  ASSERT_TRUE(k7mtest::clickAt(home->buttons(), wxPoint(reverse.x + reverse.width / 2, reverse.y + reverse.height / 2)));
  EXPECT_TRUE(k7mtest::waitFor("the reason shown at the click", [&] { return home->lastHint() == why; }));
  EXPECT_EQ(home->lastHint(), why);
  // (The refusals of a job under way go to the operator log, never to a box.)
  size_t said = logCount(L"Msg_JobUnderWay_StopFirst");
  op.click(frame->mainView());
  op.sim().Char(WXK_DELETE);
  EXPECT_TRUE(waitUntil([&] { return logCount(L"Msg_JobUnderWay_StopFirst") > said; })) << dump();
  // New's key says so at once too.
  said = logCount(L"Msg_JobUnderWay_StopFirst");
  op.sim().Char('n', wxMOD_CONTROL);
  EXPECT_TRUE(waitUntil([&] { return logCount(L"Msg_JobUnderWay_StopFirst") > said; })) << dump();
  EXPECT_EQ(graphs(), drawing);
  const AxisPosition still = quarter();
  EXPECT_NEAR(still.x, shape.x, 1e-9);
  EXPECT_NEAR(still.y, shape.y, 1e-9);
  // The message pane's graph properties and steps follow the same rule.
  EXPECT_FALSE(frame->messagePanel()->graphProperties()->IsEnabled());
  EXPECT_FALSE(frame->messagePanel()->contourPlcPanel()->IsEnabled());
  // So do its counters: TIME's and SUM's reset questions go to the log, answered "do nothing".
  SysParaBlock& params = block();
  const int doneBefore = params.workpieceCounter.WorkpieceCount_DoneNum;
  params.workpieceCounter.WorkpieceCount_DoneNum = 3;
  const int timeStart = params.workTimeStartTick;
  for (const int id : {CSysMsgPanel::kIdTime, CSysMsgPanel::kIdSum}) {
    wxWindow* counter = frame->messagePanel()->FindWindow(id);
    ASSERT_NE(counter, nullptr) << id;
    said = logCount(L"Msg_JobUnderWay_StopFirst");
    op.click(counter);
    EXPECT_TRUE(waitUntil([&] { return logCount(L"Msg_JobUnderWay_StopFirst") > said; })) << id << dump();
  }
  EXPECT_TRUE(logHas(L"Msg_ResetTimeCount_IsDo"));
  EXPECT_TRUE(logHas(L"Msg_ResetWorkCount_IsDo"));
  EXPECT_EQ(params.workTimeStartTick, timeStart);
  EXPECT_EQ(params.workpieceCounter.WorkpieceCount_DoneNum, 3);
  params.workpieceCounter.WorkpieceCount_DoneNum = doneBefore;
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "machining_pause_refuses_edits"));
  op.click(draw);

  // Continue finishes the job on its drawing; then New is back.
  ASSERT_TRUE(waitUntil([&] { return button(Role::Start)->IsEnabled(); }, 60s)) << dump();
  op.click(button(Role::Start));
  ASSERT_TRUE(waitUntil([&] { return state() == kJobIdle && motion->getMotionState() == 0; }, 60s)) << dump();
  EXPECT_EQ(motion->getRunState(), kRunFinished) << dump();
  EXPECT_FALSE(laserOn());
  EXPECT_EQ(graphs(), drawing);
  EXPECT_TRUE(waitUntil([&] { return newButton->IsEnabled(); })) << dump();
  EXPECT_TRUE(waitUntil([&] { return frame->messagePanel()->graphProperties()->IsEnabled(); }));
}

// The machining panel stays under the pointer. The Home ribbon open (Draw), Start closes it; in
// the pause Draw opens it and closes it again; Continue closes the ribbon opened once more. The
// Stop button's place on the screen stays the one it had before Start throughout, and a click
// there, where the operator's hand went before Start, stops the job.
TEST_F(MachiningRun, TheStopButtonKeepsItsPlaceWhenAJobStartsAndARibbonOpensOrCloses) {
  openSquareAndHome();
  if (HasFatalFailure()) return;
  // A slow weld: the job is still under way at every step (about 20 s).
  const ValueKept kept(block().layers[0].MaunSpeed, 2.0);
  using k7mtest::pumpUntil;
  const auto homeShown = [&] {
    return frame->panes().GetPane(wxString::Format("pane%d", CMainFrame::kHomeBar)).IsShown();
  };
  wxWindow* stop = button(Role::Stop);
  wxButton* draw = frame->functionPanel()->button(FnButtons::Draw);
  ASSERT_TRUE(pumpUntil([&] { return state() == kJobIdle && draw->IsEnabled(); })) << dump();
  if (!homeShown()) op.click(draw);
  ASSERT_TRUE(pumpUntil(homeShown));
  const wxRect before = stop->GetScreenRect();
  const auto where = [&] {
    const wxRect r = stop->GetScreenRect();
    return "Stop at " + std::to_string(r.x) + "," + std::to_string(r.y) + ", before Start at " +
           std::to_string(before.x) + "," + std::to_string(before.y);
  };
  const auto inPlace = [&] { return stop->GetScreenRect() == before; };

  // Start: the job runs and the ribbon is closed.
  ASSERT_TRUE(pumpUntil([&] { return button(Role::Start)->IsEnabled(); })) << dump();
  op.click(button(Role::Start));
  ASSERT_TRUE(pumpUntil([&] { return motion->getMotionState() == 1 && state() == kJobRunning && !homeShown(); }))
      << dump();
  EXPECT_TRUE(pumpUntil(inPlace, 10s)) << "job started: " << where();

  // Pause; the ribbon opened and closed in the pause.
  ASSERT_TRUE(pumpUntil([&] { return button(Role::Pause)->IsEnabled(); })) << dump();
  op.click(button(Role::Pause));
  ASSERT_TRUE(pumpUntil([&] { return state() == kJobPaused && motion->getMotionState() == 0; })) << dump();
  ASSERT_TRUE(pumpUntil([&] { return draw->IsEnabled(); })) << dump();
  op.click(draw);
  ASSERT_TRUE(pumpUntil(homeShown));
  EXPECT_TRUE(pumpUntil(inPlace, 10s)) << "ribbon opened: " << where();
  op.click(draw);
  ASSERT_TRUE(pumpUntil([&] { return !homeShown(); }));
  EXPECT_TRUE(pumpUntil(inPlace, 10s)) << "ribbon closed: " << where();

  // Open again, then Continue, which closes it.
  op.click(draw);
  ASSERT_TRUE(pumpUntil(homeShown));
  ASSERT_TRUE(pumpUntil([&] { return button(Role::Start)->IsEnabled(); })) << dump();
  op.click(button(Role::Start));
  ASSERT_TRUE(pumpUntil([&] { return motion->getMotionState() == 1 && state() == kJobRunning && !homeShown(); }))
      << dump();
  EXPECT_TRUE(pumpUntil(inPlace, 10s)) << "job continued: " << where();

  // A click where Stop stood before Start stops the job.
  op.moveTo({before.x + before.width / 2, before.y + before.height / 2});
  op.sim().MouseClick();
  ASSERT_TRUE(pumpUntil([&] { return state() == kJobIdle; }, 30s)) << dump();
  EXPECT_EQ(motion->getRunState(), kRunStopped) << dump();
  EXPECT_TRUE(pumpUntil([&] { return stands(); }, 30s));
  EXPECT_FALSE(laserOn());
}

// A refusal in a job is shown where the operator looks. In a pause the operator has the Graph
// tab in front and clicks the drawing in the view (which selects it); Ctrl+N is refused: the
// operator log comes to the front with the refusal; clicks in the view (off the drawing, then on
// it) leave it there.
TEST_F(MachiningRun, ARefusalInAPauseIsShownAndAClickInTheViewLeavesItShown) {
  openSquareAndHome();
  if (HasFatalFailure()) return;
  // A slow weld: the job is still under way at every step (about 20 s).
  const ValueKept kept(block().layers[0].MaunSpeed, 2.0);
  using k7mtest::pumpUntil;
  CSysMsgPanel* messages = frame->messagePanel();
  CMainView* view = frame->mainView();
  wxTextCtrl* log = messages->logControl();
  const auto selected = [] {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    return m.selection.size();
  };
  // The view's pixel of a drawing point; the middle of the square's first side; a point of the
  // view 40 pixels off the square's box (and off the view's edges).
  const auto pixel = [&](const Point2d& w) {
    const Rect2d& b = view->viewBox;
    const wxSize size = view->GetClientSize();
    return wxPoint(static_cast<int>(std::lround((w.x - b.minX) / b.width() * size.x)),
                   static_cast<int>(std::lround((b.maxY - w.y) / b.height() * size.y)));
  };
  const auto onSquare = [&] {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    const PointList& v = m.graphs.front()->vertices;
    return pixel({(v[0].x + v[1].x) / 2, (v[0].y + v[1].y) / 2});
  };
  const auto offSquare = [&] {
    wxRect box;
    {
      CGraphManager& m = getGraphManager();
      std::lock_guard guard(m.lock);
      for (const Point2d& p : m.graphs.front()->vertices) {
        const wxPoint at = pixel(p);
        box = box.IsEmpty() ? wxRect(at, wxSize(1, 1)) : box.Union(wxRect(at, wxSize(1, 1)));
      }
    }
    const wxSize size = view->GetClientSize();
    const wxPoint middle(box.x + box.width / 2, box.y + box.height / 2);
    for (const wxPoint& at : {wxPoint(box.GetRight() + 40, middle.y), wxPoint(box.x - 40, middle.y),
                              wxPoint(middle.x, box.y - 40), wxPoint(middle.x, box.GetBottom() + 40)}) {
      if (at.x >= 40 && at.y >= 40 && at.x < size.x - 40 && at.y < size.y - 40) return at;
    }
    ADD_FAILURE() << "the square fills the view";
    return wxPoint(size.x - 40, size.y - 40);
  };
  const auto clickView = [&](const wxPoint& at) {
    ASSERT_TRUE(k7mtest::moveTo(view, at));
    op.sim().MouseClick();
  };

  // Start, then Pause.
  ASSERT_TRUE(pumpUntil([&] { return button(Role::Start)->IsEnabled(); })) << dump();
  op.click(button(Role::Start));
  ASSERT_TRUE(pumpUntil([&] { return motion->getMotionState() == 1; })) << dump();
  ASSERT_TRUE(pumpUntil([&] { return button(Role::Pause)->IsEnabled(); })) << dump();
  op.click(button(Role::Pause));
  ASSERT_TRUE(pumpUntil([&] { return state() == kJobPaused && motion->getMotionState() == 0; })) << dump();

  // The Graph tab by hand; a click on the drawing selects it.
  ASSERT_TRUE(k7mtest::clickTab(messages->outerTabs(), 1));
  ASSERT_FALSE(log->IsShownOnScreen());
  clickView(offSquare());
  ASSERT_TRUE(pumpUntil([&] { return selected() == 0; })) << dump();
  clickView(onSquare());
  ASSERT_TRUE(pumpUntil([&] { return selected() == 1; })) << dump();

  // Ctrl+N (the view has the keyboard): refused, and the log with the refusal is in front.
  const size_t said = logCount(L"Msg_JobUnderWay_StopFirst");
  op.sim().Char('n', wxMOD_CONTROL);
  ASSERT_TRUE(pumpUntil([&] { return logCount(L"Msg_JobUnderWay_StopFirst") > said; })) << dump();
  EXPECT_TRUE(pumpUntil([&] { return log->IsShownOnScreen(); }, 10s)) << "the refusal is not on the screen";
  EXPECT_EQ(wxWindow::FindFocus(), view) << "the log took the keyboard";
  EXPECT_TRUE(frame->panes().GetPane(wxString::Format("pane%d", CMainFrame::kMsgBar)).IsShown());

  // Clicks in the view, off the drawing and on it, leave the log where it is.
  clickView(offSquare());
  ASSERT_TRUE(pumpUntil([&] { return selected() == 0; })) << dump();
  clickView(onSquare());
  ASSERT_TRUE(pumpUntil([&] { return selected() == 1; })) << dump();
  EXPECT_TRUE(log->IsShownOnScreen()) << "a click in the view hid the log";
  frame->Update();
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "refusal_in_job"));

  // Stop ends the job.
  op.click(button(Role::Stop));
  ASSERT_TRUE(pumpUntil([&] { return state() == kJobIdle; }, 30s)) << dump();
  EXPECT_TRUE(pumpUntil([&] { return stands(); }, 30s));
}

// A sub-graph file set in the Sub-graph files dialog by the operator (Add, the path typed into
// the new row, OK), then a drawing whose two contours stand for that sub-graph opened by Ctrl+O:
// the program loads the file and draws a copy at each contour's start, and Start welds both
// copies on the card: every place the card's laser is on lies on a copy, and both are welded.
TEST_F(MachiningRun, TheSubGraphFileOfTheDialogIsDrawnAndWeldedAtEachPlacement) {
  const fs::path files = folder->path() / "subgraph";
  fs::create_directories(files);
  constexpr double kSide = 4.0;
  const Point2d places[] = {{20.0, 10.0}, {40.0, 10.0}};
  {
    SysParaBlock plain = block();
    plain.soft.IsSaveLayerParaWtihGraphFile = false;
    CGraphManager sub;
    sub.graphs.push_back(fixtures::square(kSide).release());
    sub.assignGraphIds();
    ASSERT_TRUE(writeDrawingFile(files / "part.jwd", sub, plain, nullptr, DrawingSaveKind::Save));
    CGraphManager main;
    for (const Point2d& at : places) {
      auto standIn = fixtures::square(1.0);
      standIn->translateXY(at);
      standIn->subGraphId = 1;
      main.graphs.push_back(standIn.release());
    }
    main.assignGraphIds();
    ASSERT_TRUE(writeDrawingFile(files / "placed.jwd", main, plain, nullptr, DrawingSaveKind::Save));
  }
  fixtures::clearMainDrawing();
  fs::remove(subGraphPathFile());

  // Draw, then the ribbon's Sub-graph files; in the dialog Add, the path typed into the new row's
  // file cell, OK.
  CFnBtnPanel* buttons = frame->functionPanel();
  wxButton* draw = buttons->button(FnButtons::Draw);
  ASSERT_TRUE(waitUntil([&] { return draw->IsEnabled(); }));
  const auto homeShown = [&] {
    return frame->panes().GetPane(wxString::Format("pane%d", CMainFrame::kHomeBar)).IsShown();
  };
  if (!homeShown()) op.click(draw);
  ASSERT_TRUE(waitUntil(homeShown));
  CRibbonPane* home = frame->homeRibbon();
  ASSERT_TRUE(k7mtest::waitFor("the Home bar laid out", [&] {
    return home->buttons()->IsShownOnScreen() && !home->buttons()->GetItemRect(40011).IsEmpty() && k7mtest::laidOut(frame);
  }));
  const wxRect item = home->buttons()->GetItemRect(40011);
  ASSERT_FALSE(item.IsEmpty());
  const std::string path = (files / "part.jwd").string();
  k7mtest::UiInput input;
  const auto dialog = [] { return k7mtest::shownWindow<CSubGraphFilePathDlg>(); };
  k7mtest::UiScript script;
  script.then("ribbon button", [&] { input.clickAt(home->buttons(), wxPoint(item.x + item.width / 2, item.y + item.height / 2)); })
      // The clicks wait until the pointer rests over their point: the window manager may still
      // be placing the dialog when it shows.
      .thenClick(
          "dialog shown", [&] { return dialog() && dialog()->IsModal() && dialog()->IsActive(); },
          [&] {
            wxWindow* add = dialog()->addButton();
            const wxSize size = add->GetClientSize();
            return std::make_pair(add, wxPoint(size.x / 2, size.y / 2));
          },
          input)
      .thenClick(
          "row added", [&] { return dialog()->grid()->GetNumberRows() == 1; },
          [&] {
            wxGrid* grid = dialog()->grid();
            const wxRect rect = grid->CellToRect(0, 1);
            const wxPoint at = grid->CalcScrolledPosition(rect.GetPosition());
            return std::make_pair(static_cast<wxWindow*>(grid->GetGridWindow()),
                                  wxPoint(at.x + rect.width / 2, at.y + rect.height / 2));
          },
          input)
      .then("file cell current",
            [&] { return dialog()->grid()->GetGridCursorRow() == 0 && dialog()->grid()->GetGridCursorCol() == 1; },
            [&] { input.key(WXK_F2); })
      .then("cell editor", [&] { return dialog()->grid()->IsCellEditControlShown(); },
            [&] {
              input.text(path.c_str());
              input.key(WXK_RETURN);
            })
      .then("path typed", [&] { return dialog()->grid()->GetCellValue(0, 1).utf8_string() == path; },
            [&] {
              EXPECT_EQ(dialog()->grid()->GetCellValue(0, 0), "1");
              EXPECT_TRUE(k7mtest::saveScreenshot(dialog(), "sub_graph_files_set"));
              input.click(dialog()->FindWindow(kIdOk));
            })
      .then("dialog closed", [&] { return dialog() == nullptr; }, nullptr);
  ASSERT_TRUE(script.run()) << dump();
  std::vector<SubGraphPathItem> list;
  ASSERT_TRUE(readSubGraphPathFile(list, subGraphPathFile()));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, 1);
  EXPECT_EQ(platform::toUtf8(list[0].path), path);
  op.click(draw);  // the Home ribbon closes again

  // Ctrl+O: the drawing of the two placements.
  asked.clear();
  frame->fileChooser = [&](IDocumentUi::Dialog) {
    return std::optional<FileChoice>(FileChoice{platform::fromUtf8((files / "placed.jwd").string()), L"placed.jwd", 1});
  };
  frame->Raise();
  op.click(frame->mainView());
  op.sim().Char('o', wxMOD_CONTROL);
  ASSERT_TRUE(waitUntil([] {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    return m.graphs.size() == 2;
  })) << dump();
  frame->document().waitForLoad();
  ASSERT_TRUE(waitUntil([&] {
    for (wxWindow* w : wxTopLevelWindows)
      if (w != frame && w->IsShown()) return false;
    return true;
  }));
  {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    for (size_t k = 0; k < 2; ++k) {
      const auto* standIn = dynamic_cast<const CGlyContour*>(m.graphs[k]);
      ASSERT_NE(standIn, nullptr);
      ASSERT_EQ(standIn->subGraphCopies.size(), 1u) << "no copy of the sub-graph at placement " << k << "\n" << dump();
      ASSERT_EQ(standIn->subGraphCopies[0].size(), 1u);
      EXPECT_NEAR(standIn->startPos.x, places[k].x, 1e-6);
    }
  }
  EXPECT_TRUE(std::find(asked.begin(), asked.end(), tr(L"Msg_SubGraphNotLoaded")) == asked.end());
  frame->mainView()->Refresh();
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "sub_graph_copies_drawn"));

  // Start welds the copies: the card's position wherever its laser is on.
  if (!block().soft.homed) {
    ASSERT_TRUE(waitUntil([&] { return button(Role::FindHome)->IsEnabled(); }));
    op.click(button(Role::FindHome));
    ASSERT_TRUE(waitUntil([&] { return block().soft.homed && state() == kJobIdle && motion->getMotionState() == 0; }, 60s))
        << dump();
  }
  const ValueKept kept(block().layers[0].MaunSpeed, 20.0);
  std::vector<AxisPosition> welded;
  ASSERT_TRUE(waitUntil([&] { return button(Role::Start)->IsEnabled(); }, 60s)) << dump();
  op.click(button(Role::Start));
  ASSERT_TRUE(waitUntil([&] { return state() != kJobIdle; }, 60s)) << dump();
  ASSERT_TRUE(waitUntil([&] {
    if (laserOn()) welded.push_back(at());
    return state() == kJobIdle && motion->getMotionState() == 0;
  }, 120s)) << dump();
  EXPECT_EQ(motion->getRunState(), kRunFinished) << dump();
  EXPECT_FALSE(laserOn());
  // On a copy: within 0.3 mm of its square's outline.
  const auto onCopy = [&](const AxisPosition& p, const Point2d& at) {
    const double x = p.x - at.x, y = p.y - at.y;
    const bool inside = x > -0.3 && x < kSide + 0.3 && y > -0.3 && y < kSide + 0.3;
    const double edge = std::min({std::fabs(x), std::fabs(y), std::fabs(x - kSide), std::fabs(y - kSide)});
    return inside && edge < 0.3;
  };
  int first = 0, second = 0;
  for (const AxisPosition& p : welded) {
    const bool a = onCopy(p, places[0]), b = onCopy(p, places[1]);
    first += a;
    second += b;
    EXPECT_TRUE(a || b) << "laser on at " << p.x << "," << p.y;
  }
  EXPECT_GT(first, 0) << dump();
  EXPECT_GT(second, 0) << dump();
}

// While the machine welds nothing modal takes the panel's Stop away (a modal window takes the
// input of every other window): the refusal of a held edit (Ctrl+Z in the view) and Exit's
// refusal go to the operator log instead of a box, Save As's file dialog and About are refused
// there too, and Work Parameters opens read-only (its rows greyed, no OK) in a window that leaves
// the frame working. After each road the operator clicks Stop and the card stops. The prompts
// are answered by the program's own modal message box, as the program shows them.
TEST_F(MachiningRun, NothingModalTakesStopAwayWhileTheMachineWelds) {
  openSquareAndHome();
  if (HasFatalFailure()) return;
  frame->fileChooser = nullptr;  // the real file dialog (nothing is saved: it is refused)
  CFnBtnPanel* fn = frame->functionPanel();
  const auto modalOpen = [] {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShown()) return true;
    return false;
  };
  struct Road {
    const char* name;
    std::function<void(k7mtest::UiInput&)> open;  // real input
    const wchar_t* logged;                        // the refusal's line in the operator log
  };
  const Road roads[] = {
      {"a held edit (Ctrl+Z in the view)",
       [&](k7mtest::UiInput& in) {
         in.click(frame->mainView());
         in.key('z', wxMOD_CONTROL);
       },
       L"Msg_JobUnderWay_StopFirst"},
      {"Exit", [&](k7mtest::UiInput& in) { in.click(fn->button(FnButtons::Exit)); }, L"Msg_SystemIsRuning_StopFrist"},
      {"Save As's file dialog", [&](k7mtest::UiInput& in) { in.click(fn->button(FnButtons::SaveAs)); },
       L"Msg_JobUnderWay_StopFirst"},
      {"About", [&](k7mtest::UiInput& in) { in.click(fn->button(FnButtons::About)); }, L"Msg_JobUnderWay_StopFirst"},
      {"Work Parameters", [&](k7mtest::UiInput& in) { in.click(fn->button(FnButtons::ManuParam)); }, nullptr},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    ASSERT_TRUE(waitUntil([&] { return state() == kJobIdle && button(Role::Start)->IsEnabled(); }, 60s)) << dump();
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      asked.push_back(text);
      const long style = buttons == PromptButtons::Ok         ? wxOK
                         : buttons == PromptButtons::OkCancel ? wxOK | wxCANCEL
                         : buttons == PromptButtons::YesNo    ? wxYES_NO
                                                              : wxYES_NO | wxCANCEL;
      CMessageBox box(frame, wxString(text), style);
      const int answer = box.ShowModal();
      return answer == wxID_CANCEL ? PromptAnswer::Cancel
             : answer == wxID_YES  ? PromptAnswer::Yes
             : answer == wxID_NO   ? PromptAnswer::No
                                   : PromptAnswer::Ok;
    });
    asked.clear();
    const size_t before = road.logged ? logCount(road.logged) : 0;
    op.click(button(Role::Start));
    ASSERT_TRUE(waitUntil([&] { return motion->getMotionState() == 1 && state() == kJobRunning; }, 60s)) << dump();

    // The road, then Stop, each from inside whatever event loop runs (a modal window runs its own).
    k7mtest::UiInput in;
    bool modalSeen = false;
    CManuParaDlg* params = nullptr;
    k7mtest::UiScript script;
    script.then("open the road", [&] { road.open(in); })
        .then("the road taken",
              [&] {
                modalSeen = modalSeen || modalOpen();
                params = k7mtest::shownWindow<CManuParaDlg>();
                return modalSeen || params || (road.logged && logCount(road.logged) > before);
              },
              [&] {
                if (params) {
                  EXPECT_TRUE(k7mtest::saveScreenshot(params, "work_params_during_job"));
                }
                in.click(button(Role::Stop));
              })
        .then("the card stopped", [&] { return state() == kJobIdle && motion->getRunState() == kRunStopped; }, [] {});
    EXPECT_TRUE(script.run(20000)) << dump();
    EXPECT_FALSE(modalSeen) << "a modal window opened during the job";
    EXPECT_TRUE(waitUntil([&] { return stands(); }, 30s));
    EXPECT_FALSE(laserOn());
    EXPECT_TRUE(asked.empty()) << platform::toUtf8(asked.front());
    setPromptHandler(nullptr);
    if (road.logged) {
      EXPECT_GT(logCount(road.logged), before);
    }

    if (params) {
      // Read-only: every row greyed and OK disabled; Cancel closes the window.
      ASSERT_EQ(params->propLists().size(), 1u);
      CQKPropList* list = params->propLists().front();
      int rows = 0;
      for (wxPropertyGridIterator it = list->GetIterator(); !it.AtEnd(); ++it) {
        if ((*it)->IsCategory()) continue;
        ++rows;
        EXPECT_FALSE((*it)->IsEnabled()) << (*it)->GetLabel();
      }
      EXPECT_GT(rows, 10);
      EXPECT_FALSE(params->okButton()->IsEnabled());
      op.click(params->cancelButton());
      EXPECT_TRUE(waitUntil([] { return k7mtest::shownWindow<CManuParaDlg>() == nullptr; }));
    }
    EXPECT_TRUE(road.logged || params) << "Work Parameters did not open";
  }

  // A modal window open when a job starts (the start input, which calls what Start does) ends as
  // Cancel would, and Stop is taken.
  ASSERT_TRUE(waitUntil([&] { return state() == kJobIdle && button(Role::Start)->IsEnabled(); }, 60s)) << dump();
  k7mtest::UiInput in;
  k7mtest::UiScript script;
  script.then("About open", [&] { in.click(fn->button(FnButtons::About)); })
      .then("a start input", modalOpen, [&] { panel->controller()->onStartClicked(); })
      .then("the job runs and nothing modal is open",
            [&] { return !modalOpen() && state() == kJobRunning && motion->getMotionState() == 1; },
            [&] { in.click(button(Role::Stop)); })
      .then("the card stopped", [&] { return state() == kJobIdle && motion->getRunState() == kRunStopped; }, [] {});
  EXPECT_TRUE(script.run(20000)) << dump();
  EXPECT_TRUE(waitUntil([&] { return stands(); }, 30s));
}

// Start, Pause, then Back and Forward by the operator's clicks, the laser's power on the card's
// analogue output 1: it reads the weld's power while the job welds, and 0 in every reading during
// each step and after it (nothing emits in a step); the job stays paused with Continue.
TEST_F(MachiningRun, BackAndForwardInAPauseLeaveThePowerOutputAt0) {
  openSquareAndHome();
  if (HasFatalFailure()) return;
  const ValueKept kept(block().daGroup.daPorts[kDaLaser].port, 1);
  const double weldPower = block().layers[0].PeakPower;
  const auto power = [&] { return motion->getAnalogOutput(1); };  // percent

  ASSERT_TRUE(waitUntil([&] { return button(Role::Start)->IsEnabled(); }, 60s)) << dump();
  op.click(button(Role::Start));
  ASSERT_TRUE(waitUntil([&] { return laserOn() && std::fabs(power() - weldPower) < 0.01; }, 60s)) << dump();
  // A little of the square welded: a step back has somewhere to go.
  const AxisPosition welding = at();
  ASSERT_TRUE(waitUntil([&] {
    const AxisPosition p = at();
    return std::hypot(p.x - welding.x, p.y - welding.y) > 3.0;
  }, 60s)) << dump();
  ASSERT_TRUE(waitUntil([&] { return button(Role::Pause)->IsEnabled(); })) << dump();
  op.click(button(Role::Pause));
  ASSERT_TRUE(waitUntil([&] { return state() == kJobPaused && motion->getMotionState() == 0; }, 60s)) << dump();
  ASSERT_TRUE(waitUntil([&] { return power() == 0.0; })) << dump();

  for (const Role role : {Role::Backward, Role::Forward}) {
    SCOPED_TRACE(role == Role::Backward ? "Back" : "Forward");
    ASSERT_TRUE(waitUntil([&] { return button(role)->IsEnabled(); }, 60s)) << dump();
    const AxisPosition before = at();
    // The card's power output, laser output and position through the program's link, every
    // millisecond from the click until the job stands paused again.
    std::atomic<bool> powered{false}, lasered{false}, moved{false};
    std::jthread sampler([&](std::stop_token stop) {
      while (!stop.stop_requested()) {
        if (power() != 0.0) powered = true;
        if (laserOn()) lasered = true;
        const AxisPosition p = at();
        if (std::hypot(p.x - before.x, p.y - before.y) > 1.0) moved = true;
        std::this_thread::sleep_for(1ms);
      }
    });
    op.click(button(role));
    ASSERT_TRUE(waitUntil([&] { return moved.load(); }, 60s)) << dump();
    ASSERT_TRUE(waitUntil([&] { return state() == kJobPaused && motion->getMotionState() == 0 && stands(); }, 60s))
        << dump();
    waitUntil([] { return false; }, 200ms);  // after the step, too
    sampler.request_stop();
    sampler.join();
    EXPECT_FALSE(powered) << "the power output was up in the step or after it";
    EXPECT_FALSE(lasered);
    EXPECT_EQ(power(), 0.0);
    EXPECT_EQ(button(Role::Start)->GetLabel(), wxString(tr(L"UI_Btn_P_Continue")));
  }
  op.click(button(Role::Stop));
  ASSERT_TRUE(waitUntil([&] { return state() == kJobIdle && motion->getMotionState() == 0; }, 60s)) << dump();
}

// During a simulation Ctrl+N is refused in the operator log, not in a box (a box is modal and
// would take the panel's Stop away): no prompt reaches the program's message box and no modal
// window opens, the refusal is in the message pane, and a click on Stop ends the simulation.
TEST_F(MachiningRun, CtrlNDuringASimulationIsRefusedInTheLogAndStopActs) {
  openSquareAndHome();
  if (HasFatalFailure()) return;
  const std::vector<IGraph*> drawing = graphs();
  const auto modalOpen = [] {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal() && d->IsShown()) return true;
    return false;
  };
  const ValueKept kept(block().work.simulationSpeed, 1.0);  // one track point a tick: the simulation lasts
  asked.clear();
  const size_t said = logCount(L"Msg_Simulation_StopFirst");
  ASSERT_TRUE(waitUntil([&] { return button(Role::Sim)->IsEnabled(); }, 60s)) << dump();

  k7mtest::UiInput in;
  bool modalSeen = false, simulatingAtStop = false;
  k7mtest::UiScript script;
  script.then("Sim", [&] { in.click(button(Role::Sim)); })
      .then("simulating", [&] { return state() == kJobSimulating; },
            [&] {
              in.click(frame->mainView());
              in.key('n', wxMOD_CONTROL);
            })
      .then("Ctrl+N taken",
            [&] {
              modalSeen = modalSeen || modalOpen();
              return modalSeen || !asked.empty() || logCount(L"Msg_Simulation_StopFirst") > said;
            },
            [&] {
              simulatingAtStop = state() == kJobSimulating;
              in.click(button(Role::Stop));
            })
      .then("the simulation stopped", [&] { return state() == kJobIdle; }, [] {});
  EXPECT_TRUE(script.run(30000)) << dump();
  EXPECT_TRUE(simulatingAtStop) << "the simulation had ended before Stop";
  EXPECT_FALSE(modalSeen) << "a modal window opened during the simulation";
  EXPECT_TRUE(asked.empty()) << platform::toUtf8(asked.front());
  EXPECT_GT(logCount(L"Msg_Simulation_StopFirst"), said) << dump();
  EXPECT_EQ(graphs(), drawing);
}

// Paused inside the square, continued, and paused again as soon as the card's laser is back on
// (its output read from the card: well within half a second of the Continue); Continue then
// finishes the job. Over the three runs the card welds every stretch of the square once: its
// laser-on positions never go back along the path further than its stop ramp (the card records
// its stop where the ramp begins) and leave no gap.
TEST_F(MachiningRun, APauseRightAfterContinueWeldsEveryStretchOnce) {
  openSquareAndHome();
  if (HasFatalFailure()) return;
  const std::vector<IGraph*> drawing = graphs();
  ASSERT_EQ(drawing.size(), 1u);
  const IGraph* square = drawing.front();
  const double length = square->pathLength;
  ASSERT_GT(length, 10.0);
  // The fraction of the square's path at a card position, -1 off it (corners are rounded within
  // 0.1 mm).
  const auto along = [&](const AxisPosition& p) {
    Point2d foot;
    double f = 0.0;
    return square->hitTestPath2d(&foot, &f, {p.x, p.y}, 0.15, false) ? f : -1.0;
  };
  // 5 mm/s: about 2 mm of the square in the first 0.4 s of a run.
  const ValueKept kept(block().layers[0].MaunSpeed, 5.0);

  // The card's laser output and position, read from it through the program's link.
  struct Sample {
    bool laser;
    AxisPosition at;
  };
  std::vector<Sample> trace;
  std::jthread sampler([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      const bool on = laserOn();
      const AxisPosition p = at();
      if (trace.empty() || trace.back().laser != on || trace.back().at.x != p.x || trace.back().at.y != p.y)
        trace.push_back({on, p});
      std::this_thread::sleep_for(1ms);
    }
  });
  const auto paused = [&] { return state() == kJobPaused && motion->getMotionState() == 0; };

  // Start; Pause a third of the way round the square.
  ASSERT_TRUE(waitUntil([&] { return button(Role::Start)->IsEnabled(); }, 60s)) << dump();
  op.click(button(Role::Start));
  ASSERT_TRUE(waitUntil([&] {
    const double f = along(at());
    return laserOn() && f > 0.3 && f < 0.6;
  }, 60s)) << dump();
  op.click(button(Role::Pause));
  ASSERT_TRUE(waitUntil(paused, 60s)) << dump();
  EXPECT_FALSE(laserOn());

  // Continue, and Pause as soon as the card's laser is back on.
  ASSERT_TRUE(waitUntil([&] { return button(Role::Start)->IsEnabled(); }, 60s)) << dump();
  EXPECT_EQ(button(Role::Start)->GetLabel(), wxString(tr(L"UI_Btn_P_Continue")));
  op.click(button(Role::Start));
  ASSERT_TRUE(waitUntil([&] { return laserOn() && button(Role::Pause)->IsEnabled(); }, 60s)) << dump();
  op.click(button(Role::Pause));
  ASSERT_TRUE(waitUntil(paused, 60s)) << dump();

  // Continue to the end.
  ASSERT_TRUE(waitUntil([&] { return button(Role::Start)->IsEnabled(); }, 60s)) << dump();
  op.click(button(Role::Start));
  ASSERT_TRUE(waitUntil([&] { return state() == kJobIdle && motion->getMotionState() == 0; }, 120s)) << dump();
  EXPECT_EQ(motion->getRunState(), kRunFinished) << dump();
  EXPECT_FALSE(laserOn());
  sampler.request_stop();
  sampler.join();

  // The stretches of the square (mm from its start) the laser was on over, one a laser-on run of
  // the trace; the square's end, which is its start, counts as its length after the rest of it.
  struct Stretch {
    double from, to;
  };
  std::vector<Stretch> welded;
  std::string faults;  // the first laser-on sample off the square and the first step back in a run
  bool on = false;
  double last = -1.0;
  for (const Sample& s : trace) {
    if (!s.laser) {
      on = false;
      continue;
    }
    double f = along(s.at);
    if (f < 0.0) {
      if (faults.find("off") == std::string::npos)
        faults += " laser on off the square at " + std::to_string(s.at.x) + "," + std::to_string(s.at.y) + ";";
      continue;
    }
    if (last > 0.5 && f < 0.5) f += 1.0;
    last = f;
    const double mm = f * length;
    if (!on) {
      welded.push_back({mm, mm});
      on = true;
    }
    if (mm - welded.back().to <= -0.2 && faults.find("back") == std::string::npos)
      faults += " went back in a run from " + std::to_string(welded.back().to) + " mm;";
    welded.back().to = std::max(welded.back().to, mm);
  }
  std::string runs;
  for (const Stretch& w : welded) runs += " [" + std::to_string(w.from) + ", " + std::to_string(w.to) + "]";
  EXPECT_TRUE(faults.empty()) << faults << runs;
  ASSERT_FALSE(welded.empty());
  EXPECT_LT(welded.front().from, 0.5) << runs;
  EXPECT_GT(welded.back().to, length - 0.5) << runs;
  for (size_t k = 1; k < welded.size(); ++k) {
    EXPECT_GT(welded[k].from - welded[k - 1].to, -0.2) << "welded again back from " << welded[k - 1].to << " mm:" << runs;
    EXPECT_LT(welded[k].from - welded[k - 1].to, 1.0) << "skipped after " << welded[k - 1].to << " mm:" << runs;
  }
}

// Neither an Open nor a job changes what the operator drew: after Ctrl+O of a DXF (read, joined
// and ordered as the document) and a job, the Exit asks only whether to quit, also with the layer
// parameters kept with the drawing.
TEST_F(MachiningRun, AfterAnOpenAndAJobExitAsksNothingAboutTheDrawing) {
  const ValueKept kept(block().soft.IsSaveLayerParaWtihGraphFile, true);
  // A quicker weld than the other tests' (set before the open: the drawing takes the layers as
  // they are then).
  const ValueKept speedKept(block().layers[0].MaunSpeed, 40.0);
  ASSERT_NO_FATAL_FAILURE(openSquareAndHome());  // homed
  fixtures::clearMainDrawing();
  op.openByCtrlO(frame, fs::path(K7M_TEST_DATA_DIR) / "dxf" / "pstoedit_lines.dxf");
  ASSERT_TRUE(waitUntil([&] { return !graphs().empty(); }));
  frame->document().waitForLoad();
  ASSERT_TRUE(waitUntil([&] {
    for (wxWindow* w : wxTopLevelWindows)
      if (w != frame && w->IsShown()) return false;
    return true;
  }));
  EXPECT_FALSE(frame->document().drawingChanged());

  ASSERT_TRUE(waitUntil([&] { return button(Role::Start)->IsEnabled(); }, 60s)) << dump();
  op.click(button(Role::Start));
  ASSERT_TRUE(waitUntil([&] { return state() != kJobIdle; }, 60s)) << dump();
  ASSERT_TRUE(waitUntil([&] { return state() == kJobIdle && motion->getMotionState() == 0; }, 180s)) << dump();
  EXPECT_EQ(motion->getRunState(), kRunFinished) << dump();
  EXPECT_FALSE(frame->document().drawingChanged());

  // Exit: the question whether to quit, answered Cancel, and nothing else.
  asked.clear();
  setPromptHandler([this](const std::wstring& text, PromptButtons) {
    asked.push_back(text);
    return PromptAnswer::Cancel;
  });
  wxButton* exit = frame->functionPanel()->button(FnButtons::Exit);
  ASSERT_TRUE(waitUntil([&] { return exit->IsShown() && exit->IsEnabled(); }));
  op.click(exit);
  ASSERT_TRUE(waitUntil([&] { return !asked.empty(); })) << dump();
  EXPECT_EQ(asked, std::vector<std::wstring>{tr(L"Msg_SureQuitApplication")}) << dump();
  EXPECT_TRUE(frame->IsShown());
}

}  // namespace

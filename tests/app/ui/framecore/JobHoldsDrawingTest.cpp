// A job under way owns its drawing: every road that replaces or edits it (the document commands,
// the ribbon's handlers, the view's keys, menu and mouse, the function buttons, the teach
// program's Done) is refused with the reason in every job state but Idle, a pause included, and
// acts in Idle. On the real drawing model, undo store, files and handlers.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/Graph.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"
#include "app/model/drawing/PlcNode.h"
#include "app/model/drawing/TeachProgram.h"
#include "app/operation/PlcSteps.h"
#include "app/ui/framecore/CommandTable.h"
#include "app/ui/framecore/DocumentController.h"
#include "app/ui/framecore/FnButtons.h"
#include "app/ui/framecore/FrameCommands.h"
#include "app/ui/framecore/OperatorLog.h"
#include "app/ui/viewcore/MainViewCore.h"
#include "app/ui/viewcore/ToolModes.h"
#include "app/ui/viewcore/ViewUndo.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/ui/ViewFixtures.h"
#include "tests/app/ui/framecore/RecordingView.h"
#include "tests/support/FakeMotionCore.h"
#include "tests/support/TestEnv.h"
#include "tests/support/DocumentUiStandIn.h"
#include "tests/support/FrameCommandPortStandIn.h"

namespace fs = std::filesystem;

namespace {

std::wstring wide(const fs::path& p) { return platform::fromUtf8(p.string()); }

class Ui final : public k7mtest::DocumentUiStandIn {
 public:
  std::optional<FileChoice> chooseFile(Dialog) override {
    if (choices.empty()) return std::nullopt;
    std::optional<FileChoice> c = choices.front();
    choices.pop_front();
    return c;
  }
  void choose(const fs::path& path, int count = 1) {
    choices.push_back(FileChoice{wide(path), wide(path.filename()), count});
  }
  std::deque<std::optional<FileChoice>> choices;
};

// The ribbon handlers' window: every question goes to the test's list.
class Port final : public k7mtest::FrameCommandPortStandIn {
 public:
  explicit Port(std::vector<std::wstring>& asked) : asked_(asked) {}
  void undo() override { undoViewCommand(getGraphManager(), getCmdDeque(), false); }
  void redo() override { undoViewCommand(getGraphManager(), getCmdDeque(), true); }
  bool graphParaDialog(int) override { return true; }
  bool graphScaleDialog() override { return true; }
  PromptAnswer prompt(const std::wstring& text, PromptButtons buttons) override {
    asked_.push_back(text);
    return defaultAnswer(buttons);
  }

 private:
  std::vector<std::wstring>& asked_;
};

class Window final : public IViewWindow {
 public:
  explicit Window(std::vector<std::wstring>& asked) : asked_(asked) {}
  void message(const std::wstring& text) override { asked_.push_back(text); }
  void appendLog(const std::wstring& text, uint32_t, bool, bool) override { asked_.push_back(text); }

 private:
  std::vector<std::wstring>& asked_;
};

class ButtonHost final : public IFnButtonHost {
 public:
  void documentCommand(int id) override { commands.push_back(id); }
  void setTeachMode(bool) override {}
  void showHomeBar(bool) override {}
  void showOptionsBar(bool) override {}
  void showTeachList(bool) override {}
  void fitToGraphsAndPoint(const Point2d&) override {}
  void repaintView() override {}
  void openLayerParams() override {}
  void workParamsDialog(bool) override {}
  void setGaugeValue(const std::wstring&, const std::wstring&) override {}
  void showHardwareStatus() override {}
  bool visionPanelAvailable() override { return false; }
  void showVisionPanel() override {}
  bool aboutDialog() override { return false; }
  void levelChanged() override {}
  void updateTitle(const std::wstring&) override {}
  void closeProgram() override {}
  void buttonsChanged() override { ++changes; }
  std::vector<int> commands;
  int changes = 0;
};

// What the drawing holds: its graphs in order, each with its ends, a point a quarter along its
// path (its direction) and its extents.
struct Fingerprint {
  std::vector<const IGraph*> graphs;
  std::vector<double> shape;
  bool operator==(const Fingerprint&) const = default;
};

Fingerprint fingerprint() {
  CGraphManager& m = getGraphManager();
  std::lock_guard guard(m.lock);
  Fingerprint f;
  for (const IGraph* g : m.graphs) {
    f.graphs.push_back(g);
    AxisPosition start, end, quarter, low, high;
    g->getStartPosition(start);
    g->getPathEnd(end);
    g->pointAt(quarter, 0.25);
    g->getExtents6d(low, high);
    for (const AxisPosition& p : {start, end, quarter, low, high})
      for (int a = 0; a < 6; ++a) f.shape.push_back(p.at(a));
  }
  return f;
}

struct StateCase {
  const char* name;
  int state;
};

constexpr StateCase kStates[] = {
    {"Idle", kJobIdle},       {"Running", kJobRunning}, {"Paused", kJobPaused},
    {"DryRun", kJobDryRun},   {"Homing", kJobHoming},   {"Simulating", kJobSimulating},
};

class JobHoldsDrawing : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("K7M_NONINTERACTIVE");
    saved_ = block;
    block.soft.userLevel = 2;
    block.handwheel.teachMode = false;
    block.soft.IsSaveLayerParaWtihGraphFile = false;
    block.graph.importGraph.AutoSortType = 0;
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      asked.push_back(text);
      // The save question: no save; every other question: yes.
      if (text == tr(L"Msg_GraphChange_IsSave")) return PromptAnswer::No;
      return buttons == PromptButtons::Ok ? PromptAnswer::Ok
                                          : buttons == PromptButtons::OkCancel ? PromptAnswer::Ok : PromptAnswer::Yes;
    });
    k7mtest::writeAll(dir.path() / "square.nc", "G0 X0 Y0\nG1 X50 Y0\nG1 X50 Y20\nG1 X0 Y20\nG1 X0 Y0\n");
    CTeachProgram program;
    TeachPoint point;
    point.pose = {10, 20, 0, 0, 0, 0};
    program.points.push_back(point);
    program.points.push_back(point);
    program.points.back().pose.x = 30;
    program.rebuild();
    ASSERT_TRUE(program.saveTeachFile(dir.path() / "points.jtd"));
    // The automatic save file the recovery reads: one square.
    drawTwoSquares();
    ASSERT_TRUE(loader.saveDrawing(wide(writableFileDir() / "autosave.jwd"), true));
    motion.connected = true;
    targets.manager = &getGraphManager();
    targets.commands = &getCmdDeque();
    targets.block = &block;
    targets.motion = &motion;
    commands = std::make_unique<FrameCommands>(port, targets);
    view = std::make_unique<MainViewCore>(getGraphManager(), getCmdDeque(), block, window, viewBox, client);
    view->catchTolerance = 1.0;
    // The function buttons' Open reads in the background.
    document.startThreads();
  }
  void TearDown() override {
    block.work.JobState = kJobIdle;
    view.reset();
    commands.reset();
    document.stopThreads();
    setPromptHandler(nullptr);
    fixtures::clearMainDrawing();
    block = saved_;
  }

  // Two 10 x 10 squares at x = 50 and 10 (y 20..30), in this order, both selected, and one
  // recorded change.
  void drawTwoSquares() {
    block.handwheel.teachMode = false;
    viewfixtures::load(getGraphManager(), {viewfixtures::moved(fixtures::square(10), 50, 20),
                                           viewfixtures::moved(fixtures::square(10), 10, 20)});
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    getCmdDeque().clear();
    m.selectAll();
    m.translateXY({0, 1}, true);
  }
  bool askedFor(const wchar_t* key) const {
    const std::wstring text = tr(key);
    return std::find(asked.begin(), asked.end(), text) != asked.end();
  }

  k7mtest::ScopedAppDirs dirs;
  k7mtest::TempDir dir;
  SysParaBlock& block = *getSysParaBlock();
  SysParaBlock saved_;
  std::vector<std::wstring> asked;
  Ui ui;
  k7mtest::RecordingView fileView;
  OperatorLogQueue log;
  ViewFileLoader loader{fileView, getGraphManager(), getCmdDeque(), block};
  DocumentController document{ui, loader, getGraphManager(), getCmdDeque(), block, &log,
                              writableFileDir() / "autosave.jwd"};
  Port port{asked};
  k7mtest::FakeMotionCore motion;
  FrameCommandTargets targets;
  std::unique_ptr<FrameCommands> commands;
  Window window{asked};
  Rect2d viewBox{0, 0, 200, 100};
  viewbox::ClientRect client{0, 0, 200, 100};
  std::unique_ptr<MainViewCore> view;
};

// {New, Open, Ctrl+Shift+O, a teach file, Recover last work, the ribbon's and the view's edits}
// x {Idle, Running, Paused, DryRun, Homing, Simulating}: outside Idle the drawing stays as it was
// and the operator is told to stop the job (or the simulation) first; in Idle each command acts.
TEST_F(JobHoldsDrawing, EveryRoadThatChangesTheDrawingIsRefusedWhileAJobIsUnderWay) {
  struct Road {
    const char* name;
    std::function<void()> act;
  };
  const auto press = [this](const Point2d& at) {
    const PixelPoint px{static_cast<int>(at.x), static_cast<int>(100 - at.y)};
    view->leftButtonDown(px, at, false);
    const Point2d to{at.x + 30, at.y + 30};
    view->mouseMove({static_cast<int>(to.x), static_cast<int>(100 - to.y)}, to);
    view->leftButtonUp({static_cast<int>(to.x), static_cast<int>(100 - to.y)}, to, false, false);
  };
  const fs::path square = dir.path() / "square.nc";
  const Road roads[] = {
      {"New", [&] { document.onFileNew(); }},
      {"Open (Ctrl+O)",
       [&] {
         ui.choose(square);
         document.onFileOpen();
       }},
      {"Ctrl+Shift+O",
       [&] {
         ui.choose(square);
         document.onFileOpenTeach();
       }},
      {"Open teach file",
       [&] {
         ui.choose(dir.path() / "points.jtd");
         document.onFileOpenTeach();
       }},
      {"Recover last work", [&] { document.onRecoverLastWork(); }},
      {"ribbon: align left (move)", [&] { commands->run(10251); }},
      {"ribbon: reverse", [&] { commands->run(10420); }},
      {"ribbon: order left to right", [&] { commands->run(10501); }},
      {"ribbon: undo", [&] { commands->run(cmd::Undo); }},
      {"ribbon: scale 200%", [&] { commands->run(10205); }},
      {"view: Delete key", [&] { view->keyDown(ViewKey{ViewKey::Delete}); }},
      {"view: Ctrl+Z",
       [&] {
         view->keyDown(ViewKey{ViewKey::LeftCtrl});
         ViewKey z{ViewKey::Letter, L'Z'};
         z.ctrl = true;
         view->keyDown(z);
         view->keyUp(ViewKey{ViewKey::LeftCtrl});
       }},
      {"view: context menu Delete", [&] { view->runCommand(viewcmd::Delete); }},
      {"view: drag of the selection", [&] { press({15, 21}); }},
  };
  for (const Road& road : roads) {
    for (const StateCase& s : kStates) {
      SCOPED_TRACE(std::string(road.name) + " in " + s.name);
      drawTwoSquares();
      ui.choices.clear();
      const Fingerprint before = fingerprint();
      asked.clear();
      block.work.JobState = s.state;
      road.act();
      block.work.JobState = kJobIdle;
      document.waitForLoad();
      if (s.state == kJobIdle) {
        EXPECT_NE(fingerprint(), before) << "the command did nothing at idle";
        EXPECT_FALSE(askedFor(L"Msg_JobUnderWay_StopFirst"));
      } else {
        EXPECT_EQ(fingerprint(), before);
        EXPECT_TRUE(askedFor(s.state == kJobSimulating ? L"Msg_Simulation_StopFirst" : L"Msg_JobUnderWay_StopFirst"));
        EXPECT_EQ(asked.size(), 1u) << "refused before any other question";
        EXPECT_FALSE(block.handwheel.teachMode);
      }
    }
  }
}

// The ribbon's rule: every element that replaces or edits the drawing is disabled while a job is
// under way, a pause included, and its tool tip names the way out; the view and the coordinates'
// elements keep their own rules.
TEST_F(JobHoldsDrawing, TheRibbonDisablesTheDrawingEditsInAPauseAndSaysWhy) {
  CommandContext c;
  c.selectedCount = 2;
  c.graphCount = 2;
  c.commandTop = 0;
  c.commandCount = 1;
  c.userLevel = 2;
  for (const int id : {10251, 10420, 10502, 10205, 10070, 10130, 10144, 10051, 16004, 40011, 9900, 9901, 9905}) {
    SCOPED_TRACE(id);
    c.drawingHeld = nullptr;
    EXPECT_TRUE(commandUi(id, c).enabled);
    c.drawingHeld = L"Msg_JobUnderWay_StopFirst";
    EXPECT_FALSE(commandUi(id, c).enabled);
    EXPECT_EQ(std::wstring(disabledReasonKey(id, c, true)), L"Msg_JobUnderWay_StopFirst");
  }
  for (const int id : {10050, 10052, 10064, 10081, 10110, 10650, 9902, 9903, 16005}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(commandUi(id, c).enabled);
  }
}

// New and Open of the function buttons follow the job, not only the machine's motion: in a pause
// (the machine stands) they stay disabled with the reason, and they come back after Stop. Save
// stays.
TEST_F(JobHoldsDrawing, TheFunctionButtonsNewAndOpenWaitForTheJobsEnd) {
  ButtonHost host;
  FnButtons buttons(host, block, getGraphManager(), &motion);
  buttons.setMachineBusy(false);
  ASSERT_TRUE(buttons.enabled(FnButtons::New));
  for (const StateCase& s : kStates) {
    SCOPED_TRACE(s.name);
    block.work.JobState = s.state;
    const int changes = host.changes;
    buttons.setMachineBusy(false);  // the machine stands, as in a pause
    EXPECT_EQ(host.changes, changes + (s.state == kJobIdle ? 0 : 1)) << "the buttons are shown anew";
    for (const int index : {FnButtons::New, FnButtons::Open}) {
      const wchar_t* why = buttons.refusalKey(index);
      if (s.state == kJobIdle) {
        EXPECT_EQ(why, nullptr);
      } else {
        ASSERT_NE(why, nullptr);
        EXPECT_EQ(std::wstring(why), s.state == kJobSimulating ? L"Msg_Simulation_StopFirst" : L"Msg_JobUnderWay_StopFirst");
        EXPECT_FALSE(buttons.press(index));
      }
    }
    // What does not change the drawing stays; Save leaves the sub-graph copies a job's passes
    // name as they are (at idle it makes them anew).
    EXPECT_TRUE(buttons.enabled(FnButtons::IOState));
    const uint64_t generation = getGraphManager().generation();
    EXPECT_TRUE(buttons.press(FnButtons::Save));
    EXPECT_EQ(getGraphManager().generation() == generation, s.state != kJobIdle);
    block.work.JobState = kJobIdle;
    buttons.setMachineBusy(false);
  }
  host.commands.clear();
  EXPECT_TRUE(buttons.press(FnButtons::New));
  EXPECT_EQ(host.commands, std::vector<int>{cmd::FileNew});
}

// Save in a pause writes the drawing but keeps the undo history: emptying it would take back the
// paused job's corrections (the store's temporaries) and the job would go on with another drawing.
TEST_F(JobHoldsDrawing, SaveInAPauseKeepsTheJobsCorrections) {
  CGraphManager& m = getGraphManager();
  const Fingerprint before = fingerprint();
  {
    std::lock_guard guard(m.lock);
    auto cmd = std::make_unique<COpTranslateCmd>(m);
    cmd->xyOffset = {5, 0};
    for (IGraph* g : m.graphs) {
      g->translateXY({5, 0});
      cmd->graphs.push_back(g);
    }
    getCmdDeque().pushTemporary(std::move(cmd));
  }
  const Fingerprint corrected = fingerprint();
  ASSERT_NE(corrected, before);
  block.work.JobState = kJobPaused;
  ui.choose(dir.path() / "kept.jwd");
  ASSERT_TRUE(document.onFileSave());
  EXPECT_TRUE(fs::exists(dir.path() / "kept.jwd"));
  EXPECT_EQ(fingerprint(), corrected);
  EXPECT_TRUE(getCmdDeque().hasTemporary());
  EXPECT_EQ(getCmdDeque().count(), 1);
  block.work.JobState = kJobIdle;
}

// The message pane's edits wait too: the contours' and the drawing's PLC steps are not changed in
// a pause, and the pane's edit controls follow the view's rule.
TEST_F(JobHoldsDrawing, TheOtherPanelsEditsWaitForTheJobsEndToo) {
  // The contour and drawing PLC steps.
  CGraphManager& m = getGraphManager();
  std::vector<CGlyContour*> contours;
  {
    std::lock_guard guard(m.lock);
    for (IGraph* g : m.graphs) contours.push_back(static_cast<CGlyContour*>(g));
  }
  const std::vector<std::vector<PlcNode>> heads(contours.size(), {{CPlcNodeEditType::OpenIO, 1, 0, 0}});
  const std::vector<std::vector<PlcNode>> tails(contours.size());
  block.work.JobState = kJobPaused;
  {
    std::lock_guard guard(m.lock);
    EXPECT_FALSE(applyContourPlcEdit(contours, heads, tails));
    EXPECT_FALSE(applyGlobalPlcEdit(m, {{CPlcNodeEditType::OpenIO, 1, 0, 0}}, {}));
    EXPECT_TRUE(contours.front()->headPlcNodes().empty());
    EXPECT_TRUE(m.headPlcNodes.empty());
  }
  EXPECT_FALSE(view->editingAllowed());
  block.work.JobState = kJobIdle;
  EXPECT_TRUE(view->editingAllowed());
  std::lock_guard guard(m.lock);
  EXPECT_TRUE(applyContourPlcEdit(contours, heads, tails));
  EXPECT_EQ(contours.front()->headPlcNodes().size(), 1u);
}

}  // namespace

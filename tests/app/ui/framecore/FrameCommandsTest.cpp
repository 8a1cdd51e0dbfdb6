// The main window's command handlers on the real drawing model and undo store, a recording
// window port, a recording motion module and parameter engine, and real files in a temporary
// program folder.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <set>

#include "app/core/AppServices.h"
#include "app/core/ParaTables.h"
#include "app/core/SysParaHost.h"
#include "app/editing/EditableSegment.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"
#include "app/operation/FirmwareUpgrade.h"
#include "app/ui/framecore/CommandTable.h"
#include "app/ui/framecore/FrameCommands.h"
#include "app/ui/framecore/OperatorLog.h"
#include "app/ui/viewcore/ToolModes.h"
#include "app/ui/viewcore/ViewUndo.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Socket.h"
#include "platform/Text.h"
#include "shared/IParamEngine.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/support/FakeMotionCore.h"
#include "tests/support/ModuleStubs.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Cases send command ids through FrameCommands and check what arrives at the port, the card, the
// parameter engine and the drawing. The fixture joins the recording doubles with the process-wide
// drawing, undo store and parameter block; these outlive a case, so they are cleared or restored
// around each one. Dialogs and prompts are answered from port fields that must be set before the
// command runs, and inDialog edits the block while a dialog counts as open. Where a case takes the
// drawing's lock, it does so in a short scope that ends before the next command.
class RecordingPort final : public IFrameCommandPort {
 public:
  void setToolMode(int mode) override { toolModes.push_back(mode); }
  void redraw() override { ++redraws; }
  void refreshPanels() override { ++refreshes; }
  void zoom(double factor) override { zooms.push_back(factor); }
  // Undo and redo are carried out, not just recorded, so that cases can check the view's rules
  // against the real undo store. The flag selects redo.
  void undo() override { undoViewCommand(getGraphManager(), getCmdDeque(), false); }
  void redo() override { undoViewCommand(getGraphManager(), getCmdDeque(), true); }
  void fitToGraphsAndPoint(const Point2d& p) override { fits.push_back(p); }
  void shiftOrigin(const Point2d& p) override {
    origins.push_back(p);
    // Taken at the moment of the shift, because after the command has finished nothing shows
    // whether the temporary correction went back before or after it.
    temporaryAtShift.push_back(getCmdDeque().hasTemporary());
  }
  void dropBreakPoint() override { ++breakDrops; }
  void setTeachMode(bool on) override { teach.push_back(on); }
  void applyParameters() override { ++parametersApplied; }
  bool graphParaDialog(int mode) override {
    paraDialogs.push_back(mode);
    // The hook runs before the answer is given. With dialogOk false, edits made in the hook stay
    // in the block, just as a cancelled dialog may leave them.
    if (inDialog) inDialog();
    return dialogOk;
  }
  bool graphScaleDialog() override {
    ++scaleDialogs;
    if (inDialog) inDialog();
    return dialogOk;
  }
  bool systemConfigDialog() override {
    ++configDialogs;
    return configChanged;
  }
  void softwareSettingsDialog() override { ++softDialogs; }
  bool subGraphPathsDialog() override { return pathsChanged; }
  // As the window does it, on this thread.
  void reloadSubGraphs() override {
    // The leading :: is needed: the plain name would find this member, which takes no arguments
    // and hides the free function.
    const std::wstring told = ::reloadSubGraphs(getGraphManager());
    redraw();
    if (!told.empty()) prompt(told, PromptButtons::Ok);
  }
  void aboutDialog() override { ++abouts; }
  void showFirmwareUpgrade(CFirmwareUpgrade&) override { ++upgradeWindows; }
  int simulationSpeedSlider() override { return slider; }
  std::wstring chooseFile(FileDialog dialog) override {
    fileDialogs.push_back(dialog);
    return chosen;
  }
  // Answers are used up from the front, one for each prompt. Once the queue is empty the default
  // answer for the buttons is given, so a case queues only the answers that differ from it.
  PromptAnswer prompt(const std::wstring& text, PromptButtons buttons) override {
    asked.push_back(text);
    if (answers.empty()) return defaultAnswer(buttons);
    const PromptAnswer a = answers.front();
    answers.pop_front();
    return a;
  }
  // Compares the start of the prompt only, so a message that goes on with a file name or a reason
  // still counts. The key's text must not be empty, since an empty text is the start of every
  // prompt.
  bool askedFor(const wchar_t* key) const {
    for (const std::wstring& a : asked)
      if (a.rfind(tr(key), 0) == 0) return true;
    return false;
  }

  std::vector<int> toolModes;
  int redraws = 0, refreshes = 0;
  std::vector<double> zooms;
  std::vector<Point2d> fits, origins;
  std::vector<bool> temporaryAtShift;
  int breakDrops = 0;
  std::vector<bool> teach;
  int parametersApplied = 0;
  std::vector<int> paraDialogs;
  int scaleDialogs = 0, configDialogs = 0, softDialogs = 0, abouts = 0, upgradeWindows = 0;
  bool dialogOk = true;
  bool configChanged = false;
  bool pathsChanged = false;
  std::function<void()> inDialog;
  int slider = 10;
  std::vector<FileDialog> fileDialogs;
  std::wstring chosen;
  std::vector<std::wstring> asked;
  std::deque<PromptAnswer> answers;
};

// Card calls are recorded under the name of the method, which is the name cases pass to callsOf.
class Motion final : public k7mtest::FakeMotionCore {
 public:
  bool restartCard() override {
    record("restartCard", "");
    return true;
  }
  bool startFirmwareUpdate(const std::vector<int>* data) override {
    record("startFirmwareUpdate", "");
    // Copied because the pointer belongs to the caller; a call without data leaves the previous
    // image in place.
    if (data) image = *data;
    return startsUpgrade;
  }
  bool writeInputConfig() override {
    record("writeInputConfig", "");
    return true;
  }
  bool writeAxisConfig() override {
    record("writeAxisConfig", "");
    return true;
  }
  void connectCard() override { record("connectCard", ""); }
  std::vector<int> image;
  bool startsUpgrade = true;
};

// Names the tables it is handed; an import writes a mark into every row's target of a table
// it reads, and fails on the table named by failOn.
class RecordingEngine final : public IParamEngine {
 public:
  const ModuleInfo* getModuleInfo() override { return nullptr; }
  bool start() override { return true; }
  void shutdown() override {}
  bool loadFile(int, std::wstring) override { return true; }
  void applyToTable(int, const ParaDef*, int) override {}
  bool collectFromTable(int kind, const ParaDef* rows, int) override {
    calls.push_back("collect " + std::to_string(kind) + " " + nameOf(rows));
    return true;
  }
  bool saveFile(int kind, std::wstring path) override {
    // Only the file name is kept, so the expected lists do not depend on the temporary folder.
    calls.push_back("save " + std::to_string(kind) + " " + fs::path(platform::toUtf8(path)).filename().string());
    return true;
  }
  bool importTable(const ParaDef* rows, int count, std::wstring) override {
    calls.push_back("import " + nameOf(rows));
    // The failure comes after the call is noted and before a row is touched. The tables read
    // earlier already carry their marks, and those are what the caller has to take back.
    if (nameOf(rows) == failOn) return false;
    // The target is an untyped pointer, so only rows marked as double may be written through a
    // double pointer, and rows without a target are passed over.
    for (int i = 0; i < count; ++i)
      if (rows[i].type == kParaDouble && rows[i].target) *static_cast<double*>(rows[i].target) += 1.0;
    return true;
  }
  bool exportTable(const ParaDef* rows, int, std::wstring) override {
    calls.push_back("export " + nameOf(rows));
    return exportOk;
  }
  // Tables are told apart by address, not by content. Layers count from 1, and an unknown table
  // becomes "?", so that it shows up in a compared call list.
  static std::string nameOf(const ParaDef* rows) {
    if (rows == getHardParaTable()) return "hardware";
    if (rows == getWorkParaTable()) return "work";
    if (rows == getGraphParaTable()) return "graph";
    if (rows == getSoftParaTable()) return "software";
    const auto& layers = getLayerParaTables();
    for (size_t i = 0; i < layers.size(); ++i)
      if (rows == layers[i]) return "layer" + std::to_string(i + 1);
    return "?";
  }
  std::vector<std::string> calls;
  std::string failOn;
  bool exportOk = true;
};

// An open contour of straight segments through the points.
std::unique_ptr<CGlyContour> polyline(const std::vector<AxisPosition>& points) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  // Starts at 1 because each segment joins a point to the one before it: n points give n - 1
  // segments, and a single point gives none.
  for (size_t i = 1; i < points.size(); ++i) parts.push_back(fixtures::seg(points[i - 1], points[i]));
  return fixtures::chain(std::move(parts));
}

std::unique_ptr<CGlyContour> rectangle(double x, double y, double w, double h) {
  using fixtures::xy;
  // The fifth point repeats the first, which makes four sides with the end on the start.
  return polyline({xy(x, y), xy(x + w, y), xy(x + w, y + h), xy(x, y + h), xy(x, y)});
}

// manager and block are references to the process-wide objects, not copies. A case that changes
// them changes what the commands see, and SetUp and TearDown have to keep one case from leaking
// into the next.
class FrameCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setAppSystemLog(&systemLog);
    fixtures::clearMainDrawing();
    // The copy is taken before the first change to the block, so TearDown puts back the values the
    // case found.
    saved = block;
    block.soft.userLevel = 2;
    block.handwheel.teachMode = false;
    motion.connected = true;
    motion.motionState = 0;
    targets.manager = &manager;
    targets.commands = &getCmdDeque();
    targets.block = &block;
    targets.motion = &motion;
    targets.modules.paramEngine = &engine;
    targets.modules.systemLog = &systemLog;
    targets.log = &log;
    // Built only once every field of targets used here is filled in.
    commands = std::make_unique<FrameCommands>(port, targets);
    // Takes the place of starting a program: the argument vector is kept and startResult returned,
    // so a case can play a failed start with -1.
    commands->startProcess = [this](const std::vector<std::string>& argv) {
      started.push_back(argv);
      return startResult;
    };
    // No link by default, so a case that wants the card to be reconnected has to say so. The empty
    // sleep below keeps waits from costing time.
    commands->lanAlive = [] { return false; };
    commands->sleepMs = [](int) {};
  }
  void TearDown() override {
    // The commands go first, since they work on the drawing, block and doubles that are put back
    // or destroyed afterwards.
    commands.reset();
    fixtures::clearMainDrawing();
    block = saved;
    // The registered log is a member of this fixture; without the reset the process-wide pointer
    // would dangle once the case is over.
    setAppSystemLog(nullptr);
  }
  void add(std::unique_ptr<CGlyContour> contour, bool selected = true) {
    std::lock_guard guard(manager.lock);
    // release hands the contour over to the manager, so a caller that needs it later must keep a
    // raw pointer.
    manager.insertGraph(contour.release(), -1);
    // Selects every graph of the drawing, not just the new one. After several calls with the
    // default, all the graphs added are selected.
    if (selected) manager.selectAll();
  }
  Rect2d selectionBox() {
    std::lock_guard guard(manager.lock);
    Rect2d box;
    manager.computeBounds(box, true);
    return box;
  }
  int recorded() const { return getCmdDeque().count(); }

  k7mtest::ScopedAppDirs dirs;
  k7mtest::RecordingLog systemLog;
  CGraphManager& manager = getGraphManager();
  SysParaBlock& block = *getSysParaBlock();
  SysParaBlock saved;
  RecordingPort port;
  Motion motion;
  RecordingEngine engine;
  OperatorLogQueue log;
  FrameCommandTargets targets;
  std::unique_ptr<FrameCommands> commands;
  std::vector<std::vector<std::string>> started;
  int startResult = 1234;
};

TEST_F(FrameCommandsTest, EveryIdOfTheCommandTableHasAHandlerButTheDocumentsAndTheDrawingTools) {
  add(rectangle(0, 0, 40, 20));
  // The walk also runs the network test; the replacement keeps it from sending anything.
  commands->ping = [](uint32_t, int, int, int, int) { return 0; };
  std::set<int> elsewhere = {9900, 9901, 9902, 9903, 9905, 16004};
  // 10141 lies in the middle of this range but is handled here, as the command that goes back to
  // tool mode 0.
  for (int id = 10130; id <= 10143; ++id)
    if (id != 10141) elsewhere.insert(id);
  int handled = 0;
  for (int id : commandTableIds()) {
    if (elsewhere.count(id)) {
      EXPECT_FALSE(FrameCommands::handles(id)) << id;
      EXPECT_FALSE(commands->run(id)) << id;
      continue;
    }
    // True means that the id has a handler, not that the command did something: many of these
    // refuse or find nothing to do and still return true.
    EXPECT_TRUE(commands->run(id)) << id;
    ++handled;
  }
  // Keeps the walk from passing on a table that has come out empty or much shorter.
  EXPECT_GT(handled, 13000);
  // Every ribbon element's id is in the table.
  for (const auto* list : {&homeRibbonElements(), &optionsRibbonElements()}) {
    for (const RibbonElement& e : *list) {
      EXPECT_TRUE(isCommandTableId(e.id)) << e.id;
      for (const RibbonSubItem& s : e.items) EXPECT_TRUE(isCommandTableId(s.id)) << s.id;
    }
  }
  EXPECT_FALSE(FrameCommands::handles(10129));
  EXPECT_FALSE(FrameCommands::handles(40012));
  // The walk started the network test's worker, which must be finished before the fixture's
  // members go.
  commands->waitForNetworkTest();
}

// New sub-graph paths from the ribbon: the files load and the drawing's copies are made anew;
// copies beyond the import's budget are not made at all, and a contour whose sub-graph is not
// loaded is named. Both are told.
TEST_F(FrameCommandsTest, NewSubGraphPathsRelinkTheDrawingAndSayWhatWasNotMade) {
  k7mtest::TempDir dir;
  {
    CGraphManager sub;
    // 200 contours for every copy, so that a moderate number of nodes multiplies into a large
    // drawing.
    for (int k = 0; k < 200; ++k) sub.graphs.push_back(rectangle(0, 0, 1 + k, 1).release());
    ASSERT_TRUE(writeDrawingFile(dir / "sub.jwd", sub, block, nullptr, DrawingSaveKind::Save));
  }
  auto placing = rectangle(0, 0, 5, 5);
  placing->extras().vision.subGraph = 4;
  // The raw pointer stays good after the move, because the manager takes over the same object
  // rather than a copy of it.
  const CGlyContour* placed = placing.get();
  add(std::move(placing), false);
  struct Row {
    size_t nodes;
    const char* file;
    const wchar_t* told;  // nothing when every copy was made
  };
  port.pathsChanged = true;
  // Three nodes make 3 * 200 = 600 contours, which fit; 12000 nodes would make 2.4 million, which
  // do not. The last row goes back to a good file after two failures and must get its two copies
  // again.
  for (const Row& r : {Row{3, "sub.jwd", nullptr}, Row{12000, "sub.jwd", L"FileError_ExpandsBeyondDrawing"},
                       Row{3, "gone.jwd", L"Msg_SubGraphNotLoaded"}, Row{2, "sub.jwd", nullptr}}) {
    {
      std::lock_guard guard(manager.lock);
      const_cast<CGlyContour*>(placed)->extras().vision.nodes.assign(r.nodes, VisionNode{});
    }
    const std::wstring file = (dir / r.file).wstring();
    // The path is captured by value, since the source stays installed after this turn of the loop
    // ends. The 4 matches the sub-graph number given to the contour above.
    setSubGraphPathSource([file] { return std::vector<SubGraphPathItem>{{4, file}}; });
    port.asked.clear();
    EXPECT_TRUE(commands->run(cmd::SubGraphPaths));
    if (r.told) {
      // One message: the entries that could not be read, then what that left without copies.
      ASSERT_EQ(port.asked.size(), 1u) << r.file;
      EXPECT_NE(port.asked[0].find(tr(r.told)), std::wstring::npos) << platform::toUtf8(port.asked[0]);
      const bool unread = std::string(r.file) == "gone.jwd";
      // Only the unreadable file puts its own entry at the head of the message; the file that is
      // too large loads, so its message must not start that way.
      EXPECT_EQ(port.asked[0].find(L"[Sub file]" + tr(L"FileError_InvalidPath") + L"\n" + file) == 0, unread);
    } else {
      EXPECT_TRUE(port.asked.empty()) << platform::toUtf8(port.asked[0]);
    }
    // All or nothing: one copy for each node, or none at all, never as many as the budget would
    // have allowed.
    EXPECT_EQ(placed->subGraphCopies.size(), r.told ? 0u : r.nodes) << r.nodes << " " << r.file;
  }
  // Path source and loaded sub-graphs are process-wide and would otherwise be seen by later cases.
  setSubGraphPathSource(nullptr);
  clearSubGraphManagers();
}

TEST_F(FrameCommandsTest, ToolModesAndTheRibbonsCopy) {
  struct Case {
    int id;
    int mode;
    int ribbon;  // -1: the copy stays
  };
  // The rows depend on their order, as the copy carries over. After 10054 it is 6, and 10650 sends
  // mode 4 to the view while the copy stays 6; 10050 then sets it to 0, where the four rows after
  // it leave it.
  const Case cases[] = {{10051, 1, 1}, {10052, 2, 2}, {10053, 8, 8}, {10054, 6, 6}, {10650, 4, -1},
                        {10050, 0, 0}, {10450, 9, -1}, {10451, 10, -1}, {10452, 11, -1}, {10507, 5, -1}, {10141, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const int before = commands->ribbonToolMode();
    port.toolModes.clear();
    ASSERT_TRUE(commands->run(c.id));
    EXPECT_EQ(port.toolModes, std::vector<int>{c.mode});
    EXPECT_EQ(commands->ribbonToolMode(), c.ribbon < 0 ? before : c.ribbon);
  }
  for (int id : {10063, 10064, 10065, 10066}) commands->run(id);
  EXPECT_EQ(port.zooms, (std::vector<double>{0.4, 0.4, -0.4, 1.0}));
}

TEST_F(FrameCommandsTest, ScalingFollowsTheBoxAnchorAndDialog) {
  // A box below 0.01 in both directions is left alone, also through the dialog.
  add(rectangle(0, 0, 0.005, 0.008));
  for (int id : {10205, 10200, 10207}) commands->run(id);
  EXPECT_EQ(recorded(), 0);
  EXPECT_EQ(port.scaleDialogs, 0);

  // "10mm" on 40 x 20: every axis by 0.25; an anchor out of range is reset first.
  fixtures::clearMainDrawing();
  add(rectangle(0, 0, 40, 20));
  block.graph.zoomAlign = 12;
  // The factor comes from the width, 10 / 40, and the height follows with 20 * 0.25 = 5.
  commands->run(10207);
  EXPECT_EQ(block.graph.zoomAlign, 0);
  EXPECT_NEAR(selectionBox().width(), 10.0, 1e-9);
  EXPECT_NEAR(selectionBox().height(), 5.0, 1e-9);
  // Back to 40 x 20, so that the next step can reckon from the same box; the graphs are then
  // selected again for it.
  getCmdDeque().undo();
  {
    std::lock_guard guard(manager.lock);
    manager.selectAll();
  }

  // The dialog: with the lock set and only y changed, every axis takes the y factor.
  block.graph.zoomAlign = 7;  // bottom left stays
  port.inDialog = [this] {
    // These hold while the dialog is open: the command has already set the percentage to 100,
    // turned the lock on and filled in the size of the selection.
    EXPECT_EQ(block.zoomPercent, 100.0);
    EXPECT_TRUE(block.graph.ZoomRatioIsLock);
    EXPECT_DOUBLE_EQ(block.graph.ZoomWidth, 40.0);
    EXPECT_DOUBLE_EQ(block.graph.ZoomHeight, 20.0);
    // 40 / 20 gives the factor 2; with the lock on, the untouched width goes from 40 to 80 as
    // well.
    block.graph.ZoomHeight = 40.0;
  };
  commands->run(10200);
  EXPECT_NEAR(selectionBox().width(), 80.0, 1e-9);
  EXPECT_NEAR(selectionBox().height(), 40.0, 1e-9);
  getCmdDeque().undo();
  {
    std::lock_guard guard(manager.lock);
    manager.selectAll();
  }

  // Lock cleared: each axis its own factor; a new size below 0.01 keeps the factor 1.
  port.inDialog = [this] {
    block.graph.ZoomRatioIsLock = false;
    // 0.005 / 40 would all but flatten the drawing; the width keeps factor 1 and stays 40, while
    // the height still doubles from 20 to 40.
    block.graph.ZoomWidth = 0.005;
    block.graph.ZoomHeight = 40.0;
  };
  commands->run(10200);
  EXPECT_NEAR(selectionBox().width(), 40.0, 1e-9);
  EXPECT_NEAR(selectionBox().height(), 40.0, 1e-9);

  // Cancel changes nothing but keeps what was written before the dialog opened.
  const int before = recorded();
  port.dialogOk = false;
  port.inDialog = nullptr;
  block.graph.ZoomRatioIsLock = false;
  commands->run(10200);
  EXPECT_EQ(recorded(), before);
  EXPECT_TRUE(block.graph.ZoomRatioIsLock);
  // 40 is the height left by the step before, read from the box again when the dialog opened.
  EXPECT_NEAR(block.graph.ZoomHeight, 40.0, 1e-9);
}

TEST_F(FrameCommandsTest, RotationByZeroOrACancelledDialogRecordsNothing) {
  add(rectangle(0, 0, 40, 20));
  const int before = recorded();
  commands->run(10220);
  port.dialogOk = false;
  commands->run(10226);
  port.dialogOk = true;
  block.graph.RotateAngle_deg = 0;
  commands->run(10226);
  EXPECT_EQ(recorded(), before);
  // Two entries for three commands: the cancelled dialog and the one with angle 0 both opened,
  // while 10220 asks nothing.
  EXPECT_EQ(port.paraDialogs, (std::vector<int>{4, 4}));

  block.graph.RotateAngle_deg = 90;
  commands->run(10226);
  EXPECT_EQ(recorded(), before + 1);
  // A quarter turn swaps the sides of the 40 x 20 box.
  EXPECT_NEAR(selectionBox().width(), 20.0, 1e-9);
  // Nothing selected: nothing turns and nothing is recorded.
  {
    std::lock_guard guard(manager.lock);
    manager.deselectAll();
  }
  commands->run(10222);
  EXPECT_EQ(recorded(), before + 1);
}

TEST_F(FrameCommandsTest, OverCutAndSwitchPointsTakeTheirDialogValues) {
  add(rectangle(0, 0, 40, 20));
  // 10433 removes the over-cut and leaves OverCutFactor as it was.
  block.graphTool.overWeldKind = 3;
  // With kind 3 set beforehand, 10432 has to switch it to 1 itself; the contour's overCut then
  // takes this length.
  block.graphTool.LoopGapLength = 2.0;
  commands->run(10432);
  EXPECT_EQ(block.graphTool.overWeldKind, 1);
  // The cast holds because add inserts only CGlyContour objects. The pointer is used again after
  // the next command, which changes this contour in place.
  auto* contour = static_cast<CGlyContour*>(manager.graphs[0]);
  EXPECT_NEAR(contour->overCut, 2.0, 1e-9);
  block.graphTool.overWeldKind = 3;
  commands->run(10433);
  EXPECT_EQ(block.graphTool.overWeldKind, 3);
  EXPECT_NEAR(contour->overCut, 0.0, 1e-9);

  // Automatic switch points after the dialog; a cancelled dialog places none.
  const int before = recorded();
  port.dialogOk = false;
  commands->run(10453);
  EXPECT_EQ(recorded(), before);
  port.dialogOk = true;
  block.graphTool.CtPosPointNum = 3;
  block.graphTool.CtPosFirsPosOffsetRatio = 0.1;
  commands->run(10453);
  EXPECT_EQ(recorded(), before + 1);
  EXPECT_EQ(port.paraDialogs.back(), 8);
}

TEST_F(FrameCommandsTest, TheSortListRunsEachOfItsActions) {
  for (int i = 0; i < 3; ++i) add(rectangle(30.0 * i, 0, 10, 10), false);
  // Pairs of command id and the sort type it must leave in the manager. 10500 and 10505 both lead
  // to type 5, so the type alone does not tell which command ran.
  const std::pair<int, int> sorts[] = {{10501, 1}, {10504, 4}, {10500, 5}, {10505, 5},
                                       {10506, 6}, {10508, 7}, {10509, 8}};
  for (auto [id, type] : sorts) {
    commands->run(id);
    EXPECT_EQ(manager.sortType, type) << id;
  }
  port.toolModes.clear();
  // 10507 is not in the list above because it opens a tool mode in which the order is picked by
  // hand.
  commands->run(10507);
  EXPECT_EQ(port.toolModes, std::vector<int>{ToolMode::ManualSort});
}

TEST_F(FrameCommandsTest, TeachModeIsNotLeftWhileTheMachineMoves) {
  // Entering teach mode fits the view to the graphs and the card's position, so the position is
  // given values that can be recognised in the fit.
  motion.position = fixtures::xy(5, 6);
  commands->run(cmd::TeachMode);
  EXPECT_TRUE(block.handwheel.teachMode);
  EXPECT_EQ(port.teach, std::vector<bool>{true});
  ASSERT_EQ(port.fits.size(), 1u);
  EXPECT_EQ(port.fits[0].x, 5.0);

  motion.motionState = 1;
  // The mode is on, so this run would switch it off. With the machine moving it must leave the
  // flag, the port and the view alone.
  commands->run(cmd::TeachMode);
  EXPECT_TRUE(block.handwheel.teachMode);
  EXPECT_EQ(port.teach.size(), 1u);
  EXPECT_EQ(port.fits.size(), 1u);  // no fit, no redraw

  motion.motionState = 0;
  commands->run(cmd::TeachMode);
  EXPECT_FALSE(block.handwheel.teachMode);
  EXPECT_EQ(port.teach, (std::vector<bool>{true, false}));
}

TEST_F(FrameCommandsTest, FirmwareFilesAreCheckedBeforeTheUpgradeStarts) {
  k7mtest::TempDir dir;
  const auto file = [&](const std::string& name, std::string bytes) {
    k7mtest::writeAll(dir.path() / name, bytes);
    return platform::fromUtf8((dir.path() / name).string());
  };
  // 12 and 14 bytes are refused; 16 are sent, 0xFF as -1.
  for (int size : {12, 14}) {
    port.asked.clear();
    port.chosen = file("f" + std::to_string(size) + ".ufo", std::string(static_cast<size_t>(size), '\x01'));
    commands->run(cmd::UpgradeController);
    EXPECT_TRUE(port.askedFor(L"Msg_UpgradeFileError")) << size;
  }
  EXPECT_TRUE(motion.callsOf("startFirmwareUpdate").empty());
  // The image carries each byte as a signed value: 0x7F stays 127, while 0x80 becomes 128 - 256 =
  // -128. The other bytes are zero and only bring the file to 16.
  std::string bytes(16, '\x00');
  bytes[0] = '\xFF';
  bytes[1] = '\x7F';
  bytes[2] = '\x80';
  port.chosen = file("ok.ufo", bytes);
  commands->run(cmd::UpgradeController);
  ASSERT_EQ(motion.image.size(), 16u);
  EXPECT_EQ(motion.image[0], -1);
  EXPECT_EQ(motion.image[1], 127);
  EXPECT_EQ(motion.image[2], -128);
  EXPECT_EQ(port.upgradeWindows, 1);

  // Refused while the machine moves and without a link; a Cancel at the question sends nothing.
  port.asked.clear();
  motion.motionState = 2;
  commands->run(cmd::UpgradeController);
  EXPECT_TRUE(port.askedFor(L"Msg_SystemIsMoving_CannotExecuteCommand"));
  motion.motionState = 0;
  motion.connected = false;
  commands->run(cmd::UpgradeController);
  EXPECT_TRUE(port.askedFor(L"Msg_ControllerIsNotConnect"));
  motion.connected = true;
  // The one queued answer goes to the question before the upgrade. In the successful run above the
  // queue was empty, and the default answer let it through.
  port.answers = {PromptAnswer::Cancel};
  commands->run(cmd::UpgradeController);
  // Still the single call from ok.ufo: neither the refusals nor the Cancel reached the card.
  EXPECT_EQ(motion.callsOf("startFirmwareUpdate").size(), 1u);
  // A module that does not start the upgrade is told, and no upgrade window waits for it.
  motion.startsUpgrade = false;
  commands->run(cmd::UpgradeController);
  EXPECT_TRUE(port.askedFor(L"Msg_UpgradeNotStarted"));
  // Unchanged since the upgrade that did start.
  EXPECT_EQ(port.upgradeWindows, 1);
}

TEST_F(FrameCommandsTest, TheDetourPointIsOneUndoableStepUnlessAPointIsThere) {
  using fixtures::xy;
  // All six axes are set, since the overlap check looks at every axis and not just at x and y.
  motion.position = {10, 10, 1, 0, 0, 0};
  // A graph of length 0.05 starting 0.04 away on every axis blocks it.
  add(polyline({{10.04, 10.04, 1.04, 0.04, 0.04, 0.04}, {10.09, 10.04, 1.04, 0.04, 0.04, 0.04}}), false);
  const int before = recorded();
  commands->run(10144);
  EXPECT_TRUE(port.askedFor(L"vhint_NodeOverlap_AddFailed"));
  EXPECT_EQ(manager.graphs.size(), 1u);
  EXPECT_EQ(recorded(), before);

  // Of length 0.1 it does not.
  fixtures::clearMainDrawing();
  // From x 10.04 to 10.14. The start is as near to the position as before, so only the length
  // decides.
  add(polyline({{10.04, 10.04, 1.04, 0.04, 0.04, 0.04}, {10.14, 10.04, 1.04, 0.04, 0.04, 0.04}}), false);
  const int withLine = recorded();
  commands->run(10144);
  ASSERT_EQ(manager.graphs.size(), 2u);
  EXPECT_EQ(recorded(), withLine + 1);
  // The new graph is appended, so the line stays at index 0.
  const IGraph* point = manager.graphs[1];
  EXPECT_EQ(point->layer, 10);
  AxisPosition start;
  point->getStartPosition(start);
  EXPECT_EQ(start.x, 10.0);
  EXPECT_EQ(start.z, 1.0);
  getCmdDeque().undo();
  EXPECT_EQ(manager.graphs.size(), 1u);
}

// Merge joins graphs whose ends meet; when it joins nothing (two closed shapes apart, a single
// graph) the drawing stays and the operator is told why.
TEST_F(FrameCommandsTest, AMergeThatJoinsNothingSaysSo) {
  using fixtures::xy;
  std::vector<AxisPosition> star;
  // Eleven points, 36 degrees apart, on radius 10 and 4 in turn: ten corners and the way back to
  // the first.
  for (int i = 0; i <= 10; ++i) {
    const double r = i % 2 ? 4.0 : 10.0, a = 3.14159265358979 * i / 5;
    star.push_back(xy(r * std::cos(a), r * std::sin(a)));
  }
  // The sine and cosine of the last angle are off by rounding, so the first point is copied to
  // make the shape close exactly.
  star.back() = star.front();
  const struct {
    const char* what;
    std::vector<std::vector<AxisPosition>> shapes;
    size_t after;
    bool told;
  } cases[] = {
      {"a star and a square apart", {star, {xy(30, 0), xy(40, 0), xy(40, 10), xy(30, 10), xy(30, 0)}}, 2, true},
      {"one graph", {star}, 1, true},
      {"two lines end to end", {{xy(0, 0), xy(10, 0)}, {xy(10, 0), xy(10, 10)}}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::clearMainDrawing();
    // add selects everything each time, so all the shapes of a row are selected when the merge
    // runs.
    for (const auto& shape : c.shapes) add(polyline(shape));
    port.asked.clear();
    commands->run(10330);
    EXPECT_EQ(manager.graphs.size(), c.after);
    EXPECT_EQ(port.askedFor(L"Msg_Merge_NothingJoined"), c.told);
  }
}

TEST_F(FrameCommandsTest, ZeroingMovesTheDrawingOnlyWhenTheCardTookTheOrigin) {
  motion.position = fixtures::xy(7, -3);
  port.answers = {PromptAnswer::Cancel};
  commands->run(cmd::ZeroAxisCoords);
  EXPECT_TRUE(motion.coordResets.empty());

  // The Cancel has been used up, so from here on prompts get the default answer and the command
  // goes as far as the card.
  motion.resetCoordsResult = false;
  commands->run(cmd::ZeroAxisCoords);
  // The card was asked once and refused. The drawing must not shift then, or it would no longer
  // match the machine's coordinates.
  EXPECT_EQ(motion.coordResets.size(), 1u);
  EXPECT_TRUE(port.origins.empty());
  EXPECT_TRUE(port.askedFor(L"Msg_ZeroAxisCoordFailed"));

  motion.resetCoordsResult = true;
  commands->run(cmd::ZeroAxisCoords);
  ASSERT_EQ(port.origins.size(), 1u);
  // The shift is the position the card had before zeroing, so the drawing moves by as much as the
  // coordinates did.
  EXPECT_EQ(port.origins[0].x, 7.0);
  EXPECT_EQ(port.origins[0].y, -3.0);
  const AxisPosition& zero = motion.coordResets.back();
  EXPECT_EQ(zero.x, 0.0);
  EXPECT_EQ(zero.c, 0.0);

  // Restart and zero refuse while the machine moves.
  port.asked.clear();
  motion.motionState = 1;
  commands->run(cmd::ZeroAxisCoords);
  commands->run(cmd::RestartCard);
  // One refusal from each of the two commands.
  EXPECT_EQ(port.asked.size(), 2u);
  EXPECT_TRUE(motion.callsOf("restartCard").empty());
  motion.motionState = 0;
  commands->run(cmd::RestartCard);
  EXPECT_EQ(motion.callsOf("restartCard").size(), 1u);
}

TEST_F(FrameCommandsTest, ZeroingEmptiesTheHistoryOnceTheLastJobsCorrectionsWentBack) {
  add(rectangle(0, 0, 40, 20));
  commands->run(10221);  // a turn about the centre of the old frame
  ASSERT_EQ(recorded(), 1);
  // The box with the recorded turn but without the correction; the drawing has to come back to
  // this.
  const Rect2d turned = selectionBox();
  {
    // A job's correction still applied, turned about a centre of the old frame too.
    std::lock_guard guard(manager.lock);
    // The command object only describes the turn, so the graph is turned by hand below. A
    // temporary entry stands for a change already made to the drawing, and taking it back undoes
    // exactly that turn.
    auto correction = std::make_unique<COpRotateCmd>(manager, Point2d{100, 100}, 0.5);
    correction->graphs.push_back(manager.graphs[0]);
    manager.graphs[0]->rotate({100, 100}, 0.5);
    getCmdDeque().pushTemporary(std::move(correction));
  }
  motion.position = fixtures::xy(7, -3);
  motion.resetCoordsResult = true;

  // Refused while a job is under way, also paused: it resumes in the frame it started in.
  block.work.JobState = kJobPaused;
  // The paused state alone must stop the command, as the card's motion state is idle here.
  commands->run(cmd::ZeroAxisCoords);
  EXPECT_TRUE(port.askedFor(L"Msg_ZeroAxisCoord_JobUnderWay"));
  EXPECT_TRUE(motion.coordResets.empty());
  EXPECT_TRUE(getCmdDeque().hasTemporary());
  block.work.JobState = kJobIdle;

  const auto unrecorded = manager.unrecordedChanges;
  commands->run(cmd::ZeroAxisCoords);
  ASSERT_EQ(port.origins.size(), 1u);
  // The moved drawing still counts as a change to be saved with the history gone.
  EXPECT_EQ(manager.unrecordedChanges, unrecorded + 1);
  // The correction went back before the shift, and nothing is left to undo or redo after it.
  EXPECT_FALSE(port.temporaryAtShift[0]);
  EXPECT_FALSE(getCmdDeque().hasTemporary());
  // The port only records the shift and moves nothing, so the box can be compared directly with
  // the one from before the correction.
  const Rect2d back = selectionBox();
  EXPECT_NEAR(back.minX, turned.minX, 1e-9);
  EXPECT_NEAR(back.maxY, turned.maxY, 1e-9);
  EXPECT_EQ(recorded(), 0);
  EXPECT_FALSE(getCmdDeque().canUndo());
  EXPECT_FALSE(getCmdDeque().canRedo());
  // The stopped job's break point belonged to the old coordinates.
  EXPECT_EQ(port.breakDrops, 1);
}

TEST_F(FrameCommandsTest, ReconnectWithoutALanConnectionIsSilent) {
  commands->run(cmd::ReconnectCard);
  // Neither a prompt nor a log line: without a link the command ends before it announces anything.
  EXPECT_TRUE(port.asked.empty());
  EXPECT_TRUE(motion.callsOf("connectCard").empty());
  EXPECT_EQ(systemLog.count("Cmd", "Reconnect main card"), 0);
  commands->lanAlive = [] { return true; };
  commands->run(cmd::ReconnectCard);
  EXPECT_EQ(motion.callsOf("connectCard").size(), 1u);
}

TEST_F(FrameCommandsTest, ExportAndImportWalkEveryTableInOrder) {
  // The order is part of what is checked, since the call lists are compared element by element.
  std::vector<std::string> order = {"hardware", "work", "graph", "software"};
  for (int i = 1; i <= 11; ++i) order.push_back("layer" + std::to_string(i));

  port.chosen = L"";  // cancelled: nothing exported
  EXPECT_FALSE(commands->onExportParams());
  EXPECT_TRUE(engine.calls.empty());
  // The chosen path stays set and serves the import below as well.
  port.chosen = platform::fromUtf8((dirs.appData() / "all.xml").string());
  EXPECT_TRUE(commands->onExportParams());
  std::vector<std::string> expected;
  for (const std::string& t : order) expected.push_back("export " + t);
  EXPECT_EQ(engine.calls, expected);
  EXPECT_TRUE(port.askedFor(L"UI_Para_Msg_BackupSysParaSuccess"));
  engine.exportOk = false;
  EXPECT_FALSE(commands->onExportParams());
  EXPECT_TRUE(port.askedFor(L"UI_Para_Msg_ParaExportFailed"));

  // The import: the same order, then the hardware save (main file before its backup), the
  // layers and the work tables.
  for (AxisSetting& axis : block.axes) axis.PulseNumMotorPreCycle = 10000.0;
  block.soft.hardParaFile = L"HardPara.xml";
  block.soft.hardParaBackupFile = L"BkHardPara.xml";
  block.soft.layerParaFile = L"LayerPara.xml";
  block.soft.layerParaBackupFile = L"BkLayerPara.xml";
  block.soft.manuParaFile = L"ManuPara.xml";
  block.soft.manuParaBackupFile = L"BkManuPara.xml";
  engine.calls.clear();
  port.asked.clear();
  EXPECT_TRUE(commands->onImportParams());
  expected.clear();
  for (const std::string& t : order) expected.push_back("import " + t);
  // One collect for two saves, so the main file and its backup are written from the same values.
  expected.insert(expected.end(), {"collect 0 hardware", "save 0 HardPara.xml", "save 0 BkHardPara.xml"});
  // All eleven layers are collected before the one layer file is saved; a save in between would
  // write an incomplete set.
  for (int i = 1; i <= 11; ++i) expected.push_back("collect 2 layer" + std::to_string(i));
  // Work, graph and software go into one file together, again with the backup last.
  expected.insert(expected.end(), {"save 2 LayerPara.xml", "save 2 BkLayerPara.xml", "collect 1 work",
                                   "collect 1 graph", "collect 1 software", "save 1 ManuPara.xml",
                                   "save 1 BkManuPara.xml"});
  EXPECT_EQ(engine.calls, expected);
  EXPECT_TRUE(port.askedFor(L"Msg_LayerParam_ParamWillBeOverridenSureDO"));
  EXPECT_TRUE(port.askedFor(L"UI_Para_Msg_ImportSysParaSuccess"));
}

TEST_F(FrameCommandsTest, AFailedImportTakesEveryTableBackAndSavesNothing) {
  // Every value the tables hold, by key (but the height sensor's position, which the height
  // search writes at any time and which a restore leaves alone).
  const auto values = [] {
    std::vector<std::pair<std::wstring, double>> out;
    // All three kinds are walked, since a failed import may have touched any table. Only doubles
    // are compared, which are also the only rows the engine marks.
    for (int kind : {0, 1, 2})
      for (const ParaTableRef& t : paraTablesOfKind(kind))
        for (int i = 0; i < t.count; ++i)
          if (t.rows[i].type == kParaDouble && t.rows[i].target && t.rows[i].key != L"AHP.SensorZPos")
            out.emplace_back(t.rows[i].key, *static_cast<double*>(t.rows[i].target));
    return out;
  };
  port.chosen = L"params.xml";
  const auto before = values();
  engine.failOn = "layer3";  // the four tables and two layers were read before it failed
  EXPECT_FALSE(commands->onImportParams());
  // Four tables and layers 1 to 3 make seven calls. A save or collect after the failure would make
  // the list longer.
  EXPECT_EQ(engine.calls.size(), 7u);
  EXPECT_EQ(engine.calls.back(), "import layer3");
  const auto after = values();
  // Must stop the case if the lengths differ, because the loop below indexes both lists.
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_EQ(after[i].second, before[i].second) << platform::toUtf8(after[i].first);
  EXPECT_TRUE(port.askedFor(L"UI_Para_Msg_ParaImportFailed"));
  EXPECT_FALSE(port.askedFor(L"UI_Para_Msg_ImportSysParaSuccess"));

  // Below level 2 the import says why and asks nothing else, reached without its element too.
  engine.calls.clear();
  port.asked.clear();
  port.fileDialogs.clear();
  block.soft.userLevel = 1;
  // A refused command still returns true, as the id has a handler.
  EXPECT_TRUE(commands->run(cmd::ImportParams));
  EXPECT_EQ(port.asked, std::vector<std::wstring>{tr(L"HitBox_NoPermissionLevel")});
  EXPECT_TRUE(port.fileDialogs.empty());
  // Refused while the machine moves.
  block.soft.userLevel = 2;
  motion.motionState = 2;
  commands->run(cmd::ImportParams);
  EXPECT_TRUE(port.askedFor(L"Msg_SystemIsMoving_CannotExecuteCommand"));
  // Covers both refusals, since the list was last emptied before the first of them.
  EXPECT_TRUE(engine.calls.empty());
}

TEST_F(FrameCommandsTest, SystemConfigurationNeedsLevelOneAndResendsTheConfiguration) {
  block.soft.userLevel = 0;
  commands->run(cmd::SystemConfig);
  EXPECT_EQ(port.configDialogs, 0);
  block.soft.userLevel = 1;
  commands->run(cmd::SystemConfig);
  EXPECT_EQ(port.configDialogs, 1);
  // The dialog opened but reported no change, so nothing goes to the card.
  EXPECT_TRUE(motion.callsOf("writeAxisConfig").empty());
  port.configChanged = true;
  commands->run(cmd::SystemConfig);
  // A reported change sends the input and the axis configuration once each and has the parameters
  // applied once.
  EXPECT_EQ(motion.callsOf("writeInputConfig").size(), 1u);
  EXPECT_EQ(motion.callsOf("writeAxisConfig").size(), 1u);
  EXPECT_EQ(port.parametersApplied, 1);
}

TEST_F(FrameCommandsTest, SystemToolsStartWithArgumentVectorsAndSayWhenTheyCannot) {
  commands->run(cmd::NetworkSetup);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], std::vector<std::string>{FrameCommands::kDefaultNetworkTool});
  EXPECT_TRUE(port.askedFor(L"Msg_QuennelDone"));
  k7mtest::writeAll(dirs.exeDir() / "File" / "SoftConfig.ini", "[SoftConfig]\nNetworkSetupTool=my-net-tool --no-shell\n");
  port.asked.clear();
  startResult = -1;
  commands->run(cmd::NetworkSetup);
  // The whole setting is one argument: it is neither split at the space nor handed to a shell, so
  // it can only name a program. The new value counts at once, because the setting is read again on
  // each run.
  EXPECT_EQ(started[1], std::vector<std::string>{"my-net-tool --no-shell"});
  EXPECT_TRUE(port.askedFor(L"Msg_ProgramNotStarted"));
  EXPECT_FALSE(port.askedFor(L"Msg_QuennelDone"));

  // With the installation's File folder not writable (an exe folder below a plain file, which
  // holds for root too), a SoftConfig.ini in the user's folder names no program to start.
  k7mtest::writeAll(dirs.exeDir() / "blocker", "");
  ::setenv("K7M_EXE_DIR", (dirs.exeDir() / "blocker" / "exe").c_str(), 1);
  std::filesystem::create_directories(dirs.appData() / "K7M" / "File");
  k7mtest::writeAll(dirs.appData() / "K7M" / "File" / "SoftConfig.ini", "[SoftConfig]\nNetworkSetupTool=user-tool\n");
  // The user's file names user-tool, yet the default tool must be started.
  commands->run(cmd::NetworkSetup);
  ::setenv("K7M_EXE_DIR", dirs.exeDir().c_str(), 1);
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[2], std::vector<std::string>{FrameCommands::kDefaultNetworkTool});
  // Drops the entry just checked, so that the indices below go on from the first two starts.
  started.pop_back();

  startResult = 1;
  commands->run(cmd::HelpFolder);
  commands->run(cmd::OpenLogFolder);
  // The folder is an argument of its own, so a space in the path does no harm.
  EXPECT_EQ(started[2], (std::vector<std::string>{"xdg-open", (platform::exeDirPath() / "Help").string()}));
  EXPECT_EQ(started[3], (std::vector<std::string>{"xdg-open", (dirs.appData() / "K7M" / "Log").string()}));

  // The log file through the system log: a viewer that cannot start is named with the file.
  block.soft.logFilePath = (dirs.appData() / "K7M" / "Log" / "today.log").string();
  port.asked.clear();
  commands->run(cmd::OpenLog);
  // This command goes through the log module rather than startProcess, so the path is looked for
  // there.
  EXPECT_EQ(systemLog.openedLogs, std::vector<std::string>{block.soft.logFilePath});
  EXPECT_TRUE(port.asked.empty());
  systemLog.viewerStarts = false;
  commands->run(cmd::OpenLog);
  ASSERT_EQ(port.asked.size(), 1u);
  EXPECT_EQ(port.asked[0], tr(L"Msg_ProgramNotStarted") + L" xdg-open " + platform::fromUtf8(block.soft.logFilePath));

  // The simulation speed slider: 1 to 50 track points per tick.
  port.slider = 80;
  // 80 lies above the range and is cut to 50; the 7 below passes unchanged.
  commands->run(cmd::SimulationSpeed);
  EXPECT_EQ(block.work.simulationSpeed, 50.0);
  port.slider = 7;
  commands->run(cmd::SimulationSpeed);
  EXPECT_EQ(block.work.simulationSpeed, 7.0);
}

TEST_F(FrameCommandsTest, TheNetworkTestPingsTheCardOnAWorkerAndLogsTheAnswer) {
  platform::writeProfileString(dirs.exeDir() / "File" / "ipAdd.ini", "IP", "MainCardIP", "127.0.0.1");
  platform::writeProfileString(dirs.exeDir() / "File" / "ipAdd.ini", "IP", "MainCardPort", "10004");
  std::vector<int> args;
  // Runs on the worker thread and writes args without a lock, so the case may read args only after
  // waitForNetworkTest has returned.
  commands->ping = [&](uint32_t addr, int echoes, int timeoutMs, int payload, int tcpPort) {
    args = {static_cast<int>(addr), echoes, timeoutMs, payload, tcpPort};
    return 3;
  };
  commands->run(cmd::NetworkTest);
  commands->waitForNetworkTest();
  uint32_t loopback = 0;
  // The address is parsed as the command's would be, which spares the case from assuming a byte
  // order.
  ASSERT_TRUE(platform::parseIPv4("127.0.0.1", loopback));
  // Address, four echoes, a timeout of 1000 ms, a payload of 1000, and the port from the settings
  // file.
  EXPECT_EQ(args, (std::vector<int>{static_cast<int>(loopback), 4, 1000, 1000, 10004}));
  const std::vector<OperatorLogLine> lines = log.take();
  // The second line holds the result: the ping returned 3, shown as 3/4 against the four echoes
  // asked for.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].text.find(tr(L"Msg_NetTest_Result") + L" 127.0.0.1: 3/4"), std::wstring::npos);
  EXPECT_TRUE(port.asked.empty());  // no window waits for it
}

TEST_F(FrameCommandsTest, DisplayFlagsToggleTheirGraphRows) {
  const bool before = block.graph.IsShowNO;
  commands->run(10112);
  EXPECT_EQ(block.graph.IsShowNO, !before);
  commands->run(10110);
  commands->run(10110);
  // Two runs cancel out, so the flag is back at the value saved in SetUp.
  EXPECT_EQ(block.graph.IsShowEnvelopBox, saved.graph.IsShowEnvelopBox);
  EXPECT_EQ(displayFlagOf(10115), &block.graph.IsShowLinkerLine);
  // An id without a display flag gives null, so a caller has to test the pointer before using it.
  EXPECT_EQ(displayFlagOf(10116), nullptr);
}

TEST_F(FrameCommandsTest, TheViewsUndoLeavesARunningJobsDrawingAlone) {
  add(rectangle(0, 0, 40, 20));
  commands->run(10222);
  ASSERT_NEAR(selectionBox().width(), 20.0, 1e-9);
  // While the lock is set, the view's undo must leave the store as it is: top stays at 0, the
  // index of the turn.
  getCmdDeque().setJobLock(true);
  commands->run(cmd::Undo);
  EXPECT_EQ(getCmdDeque().top(), 0);
  getCmdDeque().setJobLock(false);
  commands->run(cmd::Undo);
  // -1 means that no applied command is left; the turn is still there to be redone.
  EXPECT_EQ(getCmdDeque().top(), -1);
  {
    std::lock_guard guard(manager.lock);
    EXPECT_TRUE(manager.selection.empty());  // cleared, and rebuilt from the graphs' flags
    // The bounds are worked out anew with the undo: 40 wide again instead of the turned 20.
    EXPECT_NEAR(manager.bounds.width(), 40.0, 1e-9);
  }
  commands->run(cmd::Redo);
  EXPECT_EQ(getCmdDeque().top(), 0);
}

}  // namespace

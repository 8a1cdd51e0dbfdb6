// The main view's machine port over the machining controller: a right press on a stale job
// lists the contours to pick on without building the job (nor asking for the automatic save it
// brings), and only while the engine stands; resuming at the pick builds the job; the teach
// point move goes to the current point's pose; the view's teach letters run the controller's
// teach commands.
#include <gtest/gtest.h>

#include <mutex>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/ManuController.h"
#include "app/ui/framecore/ViewMachinePort.h"
#include "app/ui/viewcore/MainViewCore.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/operation/ManuFixture.h"
#include "tests/support/FakeMotionCore.h"

namespace {

TEST(ViewMachinePort, APickListsTheJobsContoursAndTheResumeBuildsTheJob) {
  fixtures::clearMainDrawing();
  // A drawing loaded earlier may have left its layer out of machining.
  SysParaBlock& block = *getSysParaBlock();
  const bool wasExcluded = block.layers[0].NoManu;
  block.layers[0].NoManu = false;
  {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    m.insertGraph(fixtures::square(10).release(), -1);
  }
  k7mtest::FakeMotionCore motion;
  int autosaves = 0;
  ManuServices services;
  services.requestAutosave = [&autosaves] { ++autosaves; };
  ManuController controller(&motion, services, false);
  ControllerViewMachine port(controller, &motion);
  CGraphNcDataEng& engine = controller.engine();
  CGraphManager& m = getGraphManager();
  ASSERT_EQ(engine.itemCount, 0);
  engine.running = true;
  EXPECT_FALSE(port.prepareJobPick());
  EXPECT_TRUE(m.jobContours.empty());
  engine.running = false;
  {
    std::lock_guard guard(m.lock);
    EXPECT_TRUE(port.prepareJobPick());
  }
  EXPECT_EQ(engine.itemCount, 0);
  EXPECT_EQ(autosaves, 0);
  ASSERT_EQ(m.jobContours.size(), 1u);
  EXPECT_EQ(m.jobContours[0], m.graphs[0]);

  // Resuming at a point picked on it builds the job first: the break is at its pass.
  int index = -1;
  double fraction = 0;
  Point2d at{5, 0.01};
  ASSERT_TRUE(m.pickJobContour(index, fraction, at, 0.1));
  EXPECT_EQ(index, 0);
  port.setBreakPointAt(at, index, fraction);
  EXPECT_GT(engine.itemCount, 0);
  EXPECT_EQ(autosaves, 1);
  EXPECT_EQ(engine.items[static_cast<size_t>(engine.currentItem.load())].graph, m.graphs[0]);
  EXPECT_EQ(controller.jobState(), kJobPaused);
  // A current job is not built again.
  port.setBreakPointAt(at, index, fraction);
  EXPECT_EQ(autosaves, 1);
  block.work.JobState = kJobIdle;

  // The current teach point: the machine goes to its pose.
  motion.connected = true;
  {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    TeachPoint p;
    p.pose = {3, 4, 0, 0, 0, 0};
    m.teachProgram.insertPoint(p, false);
  }
  port.moveToSelectedTeachPoint();
  EXPECT_EQ(controller.jobState(), kJobManualMotion);
  block.work.JobState = kJobIdle;
  block.layers[0].NoManu = wasExcluded;
  fixtures::clearMainDrawing();
}

// The view's teach letters through the port to the real machining controller: each letter runs
// its teach command on the machine's pose, under the panel's guard (teach mode on, no modifier,
// the machine standing, no job running); K and L ask before they drop the taught points.
class ViewTeachKeys : public manutest::ManuTest {
 protected:
  void SetUp() override {
    ManuTest::SetUp();
    manager().teachProgram.clear();
    block().handwheel.teachMotionKind = 0;
    block().handwheel.teachSpeedFactor = 1.0;
    tick();  // connected, the machine stands
    ctl->setTeachMode(true);
    port = std::make_unique<ControllerViewMachine>(*ctl, &motion);
    core = std::make_unique<MainViewCore>(manager(), getCmdDeque(), block(), window, viewBox, client);
    core->machine = port.get();
  }
  void TearDown() override {
    core.reset();
    manager().teachProgram.clear();
    block().handwheel.teachMode = false;
    ManuTest::TearDown();
  }
  void at(double x, double y) {
    motion.position = AxisPosition{};
    motion.position.x = x;
    motion.position.y = y;
  }
  // A letter typed in the view, then a tick of the panel.
  void type(wchar_t c, bool shift = false, bool ctrl = false) {
    ViewKey k;
    k.code = ViewKey::Letter;
    k.letter = c;
    k.shift = shift;
    k.ctrl = ctrl;
    core->keyDown(k);
    core->keyUp(k);
    tick();
  }
  std::vector<TeachPoint> points() {
    std::lock_guard guard(manager().lock);
    return manager().teachProgram.points;
  }

  IViewWindow window;
  Rect2d viewBox{-100, -100, 100, 100};
  viewbox::ClientRect client{0, 0, 200, 200};
  std::unique_ptr<ControllerViewMachine> port;
  std::unique_ptr<MainViewCore> core;
};

TEST_F(ViewTeachKeys, LettersRecordStepAndPickTheKindOnTheMachinesPose) {
  at(5, 6);
  type(L'A');
  ASSERT_EQ(points().size(), 1u);
  EXPECT_EQ(points()[0].shape, TeachShape::Line);
  EXPECT_DOUBLE_EQ(points()[0].pose.x, 5.0);
  EXPECT_DOUBLE_EQ(points()[0].pose.y, 6.0);
  at(15, 6);
  type(L'S');
  at(25, 6);
  type(L'F');
  ASSERT_EQ(points().size(), 3u);
  EXPECT_EQ(points()[1].shape, TeachShape::Arc);
  EXPECT_EQ(points()[2].shape, TeachShape::Spline);
  // P picks the kind of new points, N replaces the current point, M deletes it.
  type(L'P');
  EXPECT_EQ(block().handwheel.teachMotionKind, TeachMotionKind::PointWeld);
  at(26, 7);
  type(L'N');
  EXPECT_DOUBLE_EQ(points()[2].pose.x, 26.0);
  type(L'M');
  EXPECT_EQ(points().size(), 2u);
  type(L'I');
  EXPECT_EQ(block().handwheel.teachMotionKind, TeachMotionKind::Process);
  // H away from the current point: the machine goes to the nearest point (15, 6) at the idle speed.
  at(14, 6);
  motion.clearCalls();
  type(L'H');
  EXPECT_EQ(manager().teachProgram.currentIndex, 1);
  EXPECT_EQ(motion.args("jogAxis"),
            std::vector<std::string>{"0,1," + manutest::ScriptedMotion::num(block().work.EmptyMoveSpeed)});
  // There, J steps back one point.
  at(15, 6);
  type(L'J');
  EXPECT_EQ(manager().teachProgram.currentIndex, 0);
}

TEST_F(ViewTeachKeys, TheGuardOfThePanelHolds) {
  // A letter with a modifier, a running job, teach mode off: nothing is recorded.
  at(5, 6);
  type(L'A', true);
  type(L'A', false, true);
  EXPECT_TRUE(points().empty());
  setJobStateForTest(kJobRunning);
  type(L'A');
  EXPECT_TRUE(points().empty());
  setJobStateForTest(kJobIdle);
  ctl->setTeachMode(false);
  type(L'A');
  EXPECT_TRUE(points().empty());
}

TEST_F(ViewTeachKeys, KAndLAskBeforeTheyDropTheTaughtPoints) {
  at(0, 0);
  type(L'A');
  at(30, 0);
  type(L'A');
  ASSERT_EQ(points().size(), 2u);
  // K: Cancel keeps the points, OK clears them.
  answers = {PromptAnswer::Cancel};
  type(L'K');
  EXPECT_EQ(prompts, std::vector<std::string>{"HintBox_ReTeachWillLostData_IsContiune"});
  EXPECT_EQ(points().size(), 2u);
  answers = {PromptAnswer::Ok};
  type(L'K');
  EXPECT_TRUE(points().empty());
  // L: Cancel keeps teach mode and the points; OK makes them the drawing and ends teach mode.
  at(0, 0);
  type(L'A');
  at(30, 0);
  type(L'A');
  prompts.clear();
  answers = {PromptAnswer::Cancel};
  type(L'L');
  EXPECT_EQ(prompts, std::vector<std::string>{"HintBox_TeachDataWillOverrideOldData_IsContiune"});
  EXPECT_TRUE(block().handwheel.teachMode);
  EXPECT_EQ(points().size(), 2u);
  answers = {PromptAnswer::Ok};
  type(L'L');
  EXPECT_FALSE(block().handwheel.teachMode);
  std::lock_guard guard(manager().lock);
  EXPECT_EQ(manager().graphs.size(), 1u);
}

}  // namespace

// The main view's machine port over the machining controller: a right press on a stale job
// lists the contours to pick on without building the job (nor asking for the automatic save it
// brings), and only while the engine stands; resuming at the pick builds the job; the teach
// point move goes to the current point's pose.
#include <gtest/gtest.h>

#include <mutex>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/ManuController.h"
#include "app/ui/framecore/ViewMachinePort.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/model/drawing/MainDrawing.h"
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

}  // namespace

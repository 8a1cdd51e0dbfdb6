// The main view's machine port over the machining controller: the job pick of a right press
// rebuilds a stale job only while the engine stands; the teach point move goes to the current
// point's pose.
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

TEST(ViewMachinePort, TheJobIsRebuiltForAPickOnlyWhileTheEngineStands) {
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
  ManuController controller(&motion, ManuServices{}, false);
  ControllerViewMachine port(controller, &motion);
  CGraphNcDataEng& engine = controller.engine();
  ASSERT_EQ(engine.itemCount, 0);
  engine.running = true;
  EXPECT_FALSE(port.prepareJobPick());
  EXPECT_EQ(engine.itemCount, 0);
  engine.running = false;
  EXPECT_TRUE(port.prepareJobPick());
  EXPECT_GT(engine.itemCount, 0);
  EXPECT_EQ(getGraphManager().jobContours.size(), 1u);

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

// The job run through libMotionCore.so on its virtual card (demo mode, ticked faster than real
// time): the job drawings run to their end; a pass paused in the middle is found again, stepped
// forward and back and resumed to the end; the frame run ends at its start corner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/planning/engine/JobDrawings.h"

namespace {

constexpr double kPulses = 1000.0;  // per mm
constexpr double kPulse = 1.0 / kPulses;

// Waits of the run shortened: the card's time runs faster than the wall clock here.
class ShortClock final : public IClock {
 public:
  void sleepMs(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 2))); }
};

void configure(SysParaBlock& b) {
  b = mctest::testBlock();
  b.work.interpolationPeriodUs = 1000;
  b.work.EmptyMoveSpeed = 50;
  b.work.MoveAcc = 2000;
  b.work.AccTime = 100;
  b.work.LaserPwmPort = 1;
  b.work.ForwardBackwardLength = 3;
  b.work.ForwardBackwardSpeed = 10;
  b.daGroup.daPorts[kDaLaser].port = 1;
  b.doGroup.doPorts[kDoOpticProtectGas].port = 7;
}

class RunOnCard : public ::testing::Test {
 protected:
  void SetUp() override {
    configure(*getSysParaBlock());
    getCmdDeque().clear();
    getGraphManager().clear();
  }
  void TearDown() override {
    module_.reset();
    getCmdDeque().clear();
    getGraphManager().clear();
    *getSysParaBlock() = SysParaBlock();
  }
  void connect() {
    module_ = std::make_unique<mctest::MotionModule>(*getSysParaBlock());
    ASSERT_TRUE(mc()->isConnected());
    EngineServices services;
    services.clock = &clock_;
    engine_.attach(mc(), services);
    engine_.loadMotionParams();
  }
  IMotionCore* mc() { return module_->mc(); }
  SysParaBlock& block() { return *getSysParaBlock(); }
  // Arms the module, sets the job state and runs the engine from its current item.
  bool start(int jobState) {
    EXPECT_TRUE(mc()->resetRunState());
    block().work.JobState = jobState;
    return engine_.runJob(false);
  }
  bool finished(int timeoutMs = 30000) {
    return mctest::waitFor([&] { return mc()->getRunState() == kRunFinished && mc()->getMotionState() == 0; },
                           timeoutMs);
  }
  // The cached position once it has settled on the card's.
  AxisPosition settled() {
    AxisPosition last = module_->position();
    mctest::waitFor([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const AxisPosition now = module_->position();
      const bool same = isNearAxis(now, last, 1e-9);
      last = now;
      return same;
    });
    return last;
  }

  std::unique_ptr<mctest::MotionModule> module_;
  ShortClock clock_;
  CGraphNcDataEng engine_;
};

class JobDrawingsOnCard : public RunOnCard, public ::testing::WithParamInterface<jobdrawings::Drawing> {};

TEST_P(JobDrawingsOnCard, RunToTheReturnTarget) {
  GetParam().configure(block());
  block().soft.IsSaveLayerParaWtihGraphFile = true;
  ASSERT_TRUE(readDrawingFile(std::filesystem::path(K7M_TEST_DATA_DIR) / "jobs" / (GetParam().name + ".jwd"),
                              getGraphManager(), block(), nullptr));
  connect();
  engine_.buildJob(0);
  ASSERT_GE(engine_.itemCount, 3);
  const AxisPosition target = engine_.items.back().endPoint();
  module_->startTicker(5, 1000, true);  // card time waits for a busy host: the FIFO never runs dry
  engine_.runMode = 0;
  engine_.currentItem = 0;
  ASSERT_TRUE(start(kJobRunning));
  EXPECT_FALSE(engine_.running);
  ASSERT_TRUE(finished()) << mc()->getRunState();
  const AxisPosition end = settled();
  for (int a = 0; a < 4; ++a) EXPECT_NEAR(end.at(a), target.at(a), 0.6 * kPulse) << "axis " << a;
  EXPECT_EQ(mc()->getAlarmWord(), 0);
  EXPECT_TRUE(mc()->getConstraintAlarm()->ok);
}

INSTANTIATE_TEST_SUITE_P(Drawings, JobDrawingsOnCard, ::testing::ValuesIn(jobdrawings::all()),
                         [](const ::testing::TestParamInfo<jobdrawings::Drawing>& info) { return info.param.name; });

// Paused in the middle of a pass: the break is found on the path where the card stopped, a
// step forward and one back move the step length along the path, and the resumed job starts
// its path there and runs to its end.
TEST_F(RunOnCard, PauseLocateStepAndResume) {
  jobdrawings::baseLayer(block());
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(fixtures::seg(fixtures::xy(0, 0), fixtures::xy(60, 0)));
  jobdrawings::put(getGraphManager(), fixtures::chain(std::move(parts)), 5, 5);
  connect();
  engine_.buildJob(0);
  ASSERT_EQ(engine_.itemCount, 3);
  const CGlyContour* line = engine_.items[1].graph;

  module_->startTicker(1, 1000);
  engine_.runMode = 0;
  engine_.currentItem = 0;
  std::thread worker([&] { start(kJobRunning); });
  ASSERT_TRUE(mctest::waitFor([&] {
    int context = 0, executed = 0;
    mc()->getContext(&context, &executed, true);
    return context == 1 && module_->position().x > 30;
  }));
  // The pause as the panel requests and completes it.
  block().work.JobState = kJobPauseRequested;
  mc()->stopMotion();
  worker.join();
  ASSERT_TRUE(mctest::waitFor([&] { return mc()->getRunState() == kRunStopped && mc()->getMotionState() == 0; }));
  const AxisPosition stoppedAt = settled();
  EXPECT_LT(stoppedAt.x, 64);
  block().work.JobState = kJobPaused;

  ASSERT_EQ(engine_.locateBreakPoint(), 0);
  EXPECT_EQ(engine_.currentItem, 1);
  const double f = engine_.resumeFraction;
  ASSERT_GT(f, 0.0);
  ASSERT_LT(f, 1.0);
  AxisPosition onPath;
  line->pointAt(onPath, f);
  EXPECT_LT(std::hypot(onPath.x - stoppedAt.x, onPath.y - stoppedAt.y), 0.2);
  EXPECT_TRUE(engine_.resumePointSet);

  // One step forward, one back.
  for (const auto& [mode, state, along] : {std::tuple{2, kJobStepForward, 3.0}, std::tuple{3, kJobStepBackward, 0.0}}) {
    SCOPED_TRACE(mode);
    engine_.loadMotionParams();
    engine_.runMode = mode;
    engine_.stepLength = block().work.ForwardBackwardLength;
    ASSERT_TRUE(start(state));
    ASSERT_TRUE(finished());
    EXPECT_NEAR(settled().x, onPath.x + along, 2 * kPulse);
    EXPECT_NEAR(module_->position().y, onPath.y, 2 * kPulse);
    EXPECT_NEAR(engine_.resumeFraction, f + along / 60.0, 1e-6);
    block().work.JobState = kJobPaused;
  }

  // Continue: the card is ticked by hand to watch the path begin at the break.
  module_->stopTicker();
  engine_.loadMotionParams();
  engine_.runMode = 1;
  engine_.manualResumeFraction = engine_.resumeFraction;
  ASSERT_TRUE(start(kJobRunning));
  const double from = settled().x;
  double x = from;
  for (int ticks = 0; ticks < 100 && x == from; ++ticks) {
    module_->tick(1);
    x = settled().x;
  }
  EXPECT_GT(x, from);
  EXPECT_LT(x - onPath.x, 0.25);  // at most 10 ms of the path on from the break
  module_->startTicker(5, 1000, true);  // card time waits for a busy host: the FIFO never runs dry
  ASSERT_TRUE(finished());
  const AxisPosition target = engine_.items.back().endPoint();
  EXPECT_TRUE(isNearAxis(settled(), target, 0.6 * kPulse));
  EXPECT_EQ(mc()->getAlarmWord(), 0);
}

TEST_F(RunOnCard, FrameRunEndsAtItsStartCorner) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(fixtures::seg(fixtures::xy(0, 0), fixtures::xy(20, 10)));
  jobdrawings::put(getGraphManager(), fixtures::chain(std::move(parts)), 3, 2);
  connect();
  module_->startTicker(5, 1000, true);  // card time waits for a busy host: the FIFO never runs dry
  ASSERT_TRUE(engine_.runBoundingBox());
  ASSERT_TRUE(finished());
  const AxisPosition end = settled();
  EXPECT_NEAR(end.x, 3, kPulse);  // C0, the corner nearest the machine at the origin
  EXPECT_NEAR(end.y, 2, kPulse);
}

}  // namespace

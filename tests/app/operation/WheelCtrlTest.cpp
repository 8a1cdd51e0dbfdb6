// The handwheel control through the machining controller's wheel poll on a scripted motion
// module: period choice, streamed blocks, multiplier, single steps, limits, reversal, settling and
// the job-state gate and the laser's.
#include <numeric>

#include "tests/app/operation/ManuFixture.h"

namespace manutest {
namespace {

class Wheel : public ManuTest {
 protected:
  void SetUp() override {
    ManuTest::SetUp();
    block().handwheel.State = 1;
    block().handwheel.FiterFactor = 0.5;
    block().handwheel.BasicRatio = 5.0;
    block().handwheel.ExeCycle = 80;
    block().work.MoveAcc = 2000.0;
    makeController();
    ctl->wheel().setReady(true);
    motion.wheel = {true, 0, 0, 1, 0};
  }
  // One poll after the wheel turned by `pulses` in one poll period.
  void turn(int pulses, int polls = 1) {
    for (int i = 0; i < polls; ++i) {
      motion.wheel.pulses += pulses;
      motion.wheel.counter += ctl->wheel().pollPeriodMs();
      ctl->wheelPoll();
    }
  }
  // Polls standing still: after nine the first reading has settled (state 0) and the next
  // wheel cycle begins in three polls.
  void idle(int polls = 9) { turn(0, polls); }
};

TEST_F(Wheel, PeriodFromTheWheelCycle) {
  EXPECT_EQ(ctl->wheelPeriodMs(), 20);
  EXPECT_EQ(ctl->wheel().pollsPerSegment(), 4);
  EXPECT_EQ(ctl->wheel().segmentMs(), 80);
  EXPECT_EQ(ctl->wheel().historyLength(), 25);
  block().handwheel.ExeCycle = 55;
  EXPECT_EQ(ctl->computeWheelPeriod(), 27);  // error 1, the first with the smallest error
  EXPECT_EQ(block().handwheel.ExeCycle, 54);
  block().handwheel.ExeCycle = 50;
  EXPECT_EQ(ctl->computeWheelPeriod(), 25);
}

TEST_F(Wheel, TurningStreamsABlockEveryCycle) {
  idle();
  ASSERT_EQ(ctl->wheel().state(), 0);
  motion.clearCalls();
  motion.appended.clear();
  turn(2, 16);  // 0.1 pulses per ms: 5 mm/s at gain 5
  const std::vector<std::string> appends = motion.args("appendMotionItems");
  ASSERT_GE(appends.size(), 4u);
  EXPECT_EQ(appends.front(), "more");  // the lead-in
  EXPECT_EQ(ctl->wheel().state(), 1);
  // Lead-in: a context and 34 empty steps; then blocks of a context, 80 steps and the end.
  ASSERT_GE(motion.appended.size(), 35u + 82u);
  EXPECT_EQ(motion.appended[0].kind, MotionItemKind::Context);
  EXPECT_EQ(motion.appended[0].value, 1);
  EXPECT_EQ(motion.appended[34].kind, MotionItemKind::Step);
  EXPECT_EQ(motion.appended[35].kind, MotionItemKind::Context);
  EXPECT_EQ(motion.appended[35 + 81].kind, MotionItemKind::End);
  size_t blocks = 0;
  for (size_t i = 35; i < motion.appended.size(); i += 82) {
    ASSERT_EQ(motion.appended[i].kind, MotionItemKind::Context);
    ASSERT_EQ(motion.appended[i + 81].kind, MotionItemKind::End);
    for (size_t k = i; k < i + 82; ++k) EXPECT_EQ(motion.appended[k].value, 1);
    ++blocks;
  }
  EXPECT_EQ(blocks, appends.size() - 1);
  EXPECT_EQ(motion.count("resetRunState"), 1);
  // At a steady turn the axis runs at 5 mm/s: 5 pulses per millisecond.
  EXPECT_NEAR(ctl->wheel().currentSpeed(), 5.0, 0.3);
  EXPECT_EQ(motion.count("stopMotion"), 0);
}

TEST_F(Wheel, MultiplierHundredIsSixTimesOne) {
  idle();
  turn(1, 3);
  const double one = ctl->wheel().estimateVelocity();
  makeController();
  ctl->wheel().setReady(true);
  motion.wheel = {true, 0, 0, 100, 0};
  idle();
  turn(1, 3);
  EXPECT_DOUBLE_EQ(ctl->wheel().multiplierFactor(), 6.0);
  EXPECT_GT(one, 0.0);
  EXPECT_NEAR(ctl->wheel().estimateVelocity(), 6.0 * one, 1e-9);
}

TEST_F(Wheel, SingleClickStepsAndIsCapped) {
  idle();
  motion.appended.clear();
  turn(1);
  turn(0, 4);
  std::array<int, 6> sum{};
  for (const MotionItem& m : motion.appended)
    if (m.kind == MotionItemKind::Step) sum[0] += m.steps[0];
  EXPECT_EQ(sum[0], 50);  // 0.05 mm at gain 5 and 1000 pulses per mm
  EXPECT_EQ(motion.appended.front().kind, MotionItemKind::Context);

  block().handwheel.BasicRatio = 100.0;
  block().work.MoveAcc = 1000.0;
  makeController();
  ctl->wheel().setReady(true);
  EXPECT_DOUBLE_EQ(ctl->wheel().maxStep(), 0.4);
  motion.wheel = {true, 0, 0, 1, 0};
  idle();
  motion.appended.clear();
  turn(-1);
  turn(0, 4);
  int total = 0;
  for (const MotionItem& m : motion.appended) total += m.kind == MotionItemKind::Step ? m.steps[0] : 0;
  EXPECT_EQ(total, -400);
}

TEST_F(Wheel, AtALimitOnlyTurnsAwayMove) {
  idle();
  motion.axisStatus = 0x1;  // X at its positive limit
  turn(2, 8);
  EXPECT_EQ(motion.count("jogAxis"), 0);
  EXPECT_TRUE(motion.appended.empty());
  turn(-2, 8);
  const std::vector<std::string> jogs = motion.args("jogAxis");
  ASSERT_FALSE(jogs.empty());
  double distance = 0, speed = 0;
  ASSERT_EQ(std::sscanf(jogs.front().c_str(), "0,%lf,%lf", &distance, &speed), 2);
  EXPECT_LT(distance, 0.0);
  EXPECT_NEAR(speed / -distance, 2.0 / 0.08, 1e-6);  // -|e| x T at 2|e|
  EXPECT_GE(motion.count("clearAlarms"), 1);

  // The limit clears: its alarms go.
  alarms.setAlarm(121, true, {});
  motion.axisStatus = 0;
  turn(0, 4);
  EXPECT_FALSE(alarms.hasAlarm(121));
  EXPECT_EQ(motion.count("stopMotion"), 0);  // its jog had ended: nothing of the wheel's to stop
}

TEST_F(Wheel, AReversalFirstBringsTheAxisToRest) {
  idle();
  turn(2, 16);
  ASSERT_GT(ctl->wheel().currentSpeed(), 1.0);
  motion.appended.clear();
  turn(-2, 12);
  // The blocks only slow down: no increment against the old direction.
  ASSERT_FALSE(motion.appended.empty());
  int last = 1 << 30;
  for (const MotionItem& m : motion.appended) {
    if (m.kind != MotionItemKind::Step) continue;
    EXPECT_GE(m.steps[0], 0);
    last = m.steps[0];
  }
  EXPECT_EQ(last, 0);
  EXPECT_DOUBLE_EQ(ctl->wheel().currentSpeed(), 0.0);
}

TEST_F(Wheel, AxisChangeAtRestBlocksFor120ms) {
  idle(10);
  ASSERT_EQ(ctl->wheel().state(), 0);
  motion.wheel.axis = 1;
  turn(0);
  EXPECT_EQ(ctl->wheel().state(), -1);
  EXPECT_EQ(motion.count("stopMotion"), 0);  // nothing of the wheel's moved
  int polls = 0;
  while (ctl->wheel().state() == -1 && polls < 20) {
    turn(0);
    ++polls;
  }
  EXPECT_EQ(polls * ctl->wheel().pollPeriodMs(), 120);
}

// A job under way owns the machine: the wheel moves nothing while it runs, steps, dry-runs,
// traces its frame, homes or waits between two rounds.
TEST_F(Wheel, AJobOwnsTheMachine) {
  idle();
  for (int state : {kJobRunning, kJobLoopWait, kJobStepForward, kJobDryRun, kJobFrameTrace, kJobHoming}) {
    SCOPED_TRACE(state);
    setJobStateForTest(state);
    motion.clearCalls();
    motion.wheel.axis = 0;
    turn(3, 12);
    motion.wheel.axis = 2;
    turn(3, 4);
    EXPECT_EQ(motion.count("appendMotionItems"), 0);
    EXPECT_EQ(motion.count("stopMotion"), 0);
    EXPECT_EQ(motion.count("resetRunState"), 0);
    // Back to Idle: nothing jumps, the wheel settles and works again.
    setJobStateForTest(kJobIdle);
    turn(0, 7);
    EXPECT_EQ(ctl->wheel().state(), 0);
    EXPECT_EQ(motion.count("appendMotionItems"), 0);
  }
}

// A laser output on (an input process, the laser button): the wheel moves nothing until it is off.
TEST_F(Wheel, NothingMovesWhileALaserOutputIsOn) {
  constexpr int kLaserPort = 5;
  block().doGroup.doPorts[kDoLaser].port = kLaserPort;
  idle();
  motion.outputs = 1 << (kLaserPort - 1);
  motion.clearCalls();
  turn(3, 16);
  EXPECT_EQ(motion.count("appendMotionItems"), 0);
  EXPECT_EQ(motion.count("resetRunState"), 0);
  // Off: nothing jumps, the wheel settles and works again.
  motion.outputs = 0;
  turn(0, 7);
  EXPECT_EQ(ctl->wheel().state(), 0);
  EXPECT_EQ(motion.count("appendMotionItems"), 0);
  turn(2, 16);
  EXPECT_GT(motion.count("appendMotionItems"), 0);
}

TEST_F(Wheel, NothingBeforeTheLinkOrWithoutAWheel) {
  ctl->wheel().setReady(false);
  turn(3, 8);
  block().handwheel.State = 0;
  ctl->wheel().setReady(true);
  turn(3, 8);
  EXPECT_TRUE(motion.calls().empty());
}

}  // namespace
}  // namespace manutest

// The small emitters: idle moves in pulses, dwell, laser start, ramp and end, PLC steps and the
// input-driven steps.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/planning/engine/EngineFixture.h"

using namespace enginetest;

namespace {

std::array<long long, 4> sums(const std::vector<MotionItem>& items) {
  std::array<long long, 4> s{};
  for (const MotionItem& m : items)
    for (int a = 0; a < 4; ++a) s[a] += m.steps[a];
  return s;
}

}  // namespace

TEST_F(EngineTest, IdleMoves) {
  std::vector<MotionItem> items;
  // No speed, or nowhere to go: one period of standstill.
  for (double length : {10.0, 0.0}) {
    const double speed = length > 0 ? 0.0 : 50.0;
    ASSERT_EQ(engine_.buildAxisIdleMove(items, {1, 2, 0, 0, 0, 0}, {1 + length, 2, 0, 0, 0, 0}, speed, 2000, 40000, 1000),
              kEngineOk);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, MotionItemKind::Step);
    EXPECT_EQ(sums(items), (std::array<long long, 4>{0, 0, 0, 0}));
  }
  // Too short to plan (up to 5 pulses): the pulses still go, in one period, so the next item
  // starts where the machine stands.
  struct Short {
    AxisPosition from, to;
    std::array<long long, 4> pulses;
  };
  for (const Short& c : {Short{{28.254, 10, 0, 0, 0, 0}, {28.251, 10, 0, 0, 0, 0}, {-3, 0, 0, 0}},
                         Short{{0, 0, 0, 0, 0, 0}, {0.005, -0.004, 0.001, 0, 0, 0}, {5, -4, 1, 0}},
                         Short{{0.0004, 0, 0, 0, 0, 0}, {0.0006, 0, 0, 0, 0, 0}, {1, 0, 0, 0}}}) {
    ASSERT_EQ(engine_.buildAxisIdleMove(items, c.from, c.to, 50, 2000, 40000, 1000), kEngineOk);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(sums(items), c.pulses) << c.from.x << " to " << c.to.x;
  }
  // On a finer axis too, at most 500 pulses a period.
  const double perMm = block().axes[0].pulsesPerMm;
  block().axes[0].pulsesPerMm = 200000.0;
  ASSERT_EQ(engine_.buildAxisIdleMove(items, {}, {0.004, 0, 0, 0, 0, 0}, 50, 2000, 40000, 1000), kEngineOk);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].steps[0], 400);
  EXPECT_EQ(sums(items)[0], 800);
  block().axes[0].pulsesPerMm = perMm;

  // At most 500 pulses per period on every axis; every axis ends where it should.
  ASSERT_EQ(engine_.buildAxisIdleMove(items, {0.3, 0, 0, 0, 0, 0}, {400.3, 300, -20, 7, 0, 0}, 2000, 100000, 1e7, 1000),
            kEngineOk);
  EXPECT_EQ(sums(items), (std::array<long long, 4>{400000, 300000, -20000, 7000}));
  int largest = 0;
  for (const MotionItem& m : items)
    for (int a = 0; a < 4; ++a) largest = std::max(largest, std::abs(int(m.steps[a])));
  EXPECT_LE(largest, 500);
  EXPECT_GE(largest, 495);

  // A rotary A of diameter 50 turning 90 degrees counts as 39.27 mm: it leads a 30 mm X move.
  block().axes[3].EnableType = 1;
  block().axes[3].RotateAxisDiameter = 50;
  block().axes[3].pulsesPerMm = 1000.0 * 360 / (geo::kPi * 50);
  ASSERT_EQ(engine_.buildAxisIdleMove(items, {}, {30, 0, 0, 90, 0, 0}, 100, 2000, 40000, 1000), kEngineOk);
  // 39.27 mm at 100 mm/s take more than 0.39 s.
  EXPECT_GT(items.size(), 393u);
  EXPECT_NEAR(sums(items)[3], 90000, 1);

  // A move that cannot be planned is an error, never a skipped move.
  EXPECT_EQ(engine_.buildAxisIdleMove(items, {}, {10, 0, 0, 0, 0, 0}, 50, 2000, 0.0, 1000), kEngineInterpolation);
  EXPECT_TRUE(items.empty());
}

TEST_F(EngineTest, TerminalMovesGoAxisGroupByGroupAndBlendCorners) {
  block().axes[2].homing.FindOriginNO = 0;  // Z first
  block().axes[0].homing.FindOriginNO = 1;
  block().axes[1].homing.FindOriginNO = 1;
  block().axes[3].homing.FindOriginNO = 2;
  std::vector<MotionItem> items;
  ASSERT_EQ(engine_.liftedIdleItems(items, {0, 0, 0, 0, 0, 0}, {20, 10, 5, 0, 0, 0}, nullptr, true), kEngineOk);
  EXPECT_EQ(sums(items), (std::array<long long, 4>{20000, 10000, 5000, 0}));
  // Z moves before X and Y start.
  size_t firstXY = 0, lastZ = 0;
  for (size_t k = 0; k < items.size(); ++k) {
    if (items[k].steps[2] != 0) lastZ = k;
    if (!firstXY && (items[k].steps[0] || items[k].steps[1])) firstXY = k;
  }
  EXPECT_LT(firstXY, lastZ);  // blended over the corner
  std::vector<MotionItem> z, xy;
  engine_.buildAxisIdleMove(z, {}, {0, 0, 5, 0, 0, 0}, engine_.idleSpeed, engine_.idleAcceleration, engine_.idleJerk, 1000);
  engine_.buildAxisIdleMove(xy, {0, 0, 5, 0, 0, 0}, {20, 10, 5, 0, 0, 0}, engine_.idleSpeed, engine_.idleAcceleration,
                            engine_.idleJerk, 1000);
  const size_t blend = static_cast<size_t>(std::cbrt(0.3 / engine_.idleJerk) * 1000);
  EXPECT_EQ(items.size(), z.size() + xy.size() - std::min({blend, z.size(), xy.size() / 2}));

  // A lift first, the target at the lifted Z, then down.
  double lift = 8;
  ASSERT_EQ(engine_.liftedIdleItems(items, {0, 0, 1, 0, 0, 0}, {10, 0, 1, 0, 0, 0}, &lift, false), kEngineOk);
  EXPECT_EQ(sums(items), (std::array<long long, 4>{10000, 0, 0, 0}));
  long long highest = 0, z0 = 0;
  for (const MotionItem& m : items) highest = std::max(highest, z0 += m.steps[2]);
  EXPECT_EQ(highest, 7000);

  // Axes not tied to the path stay.
  block().axes[1].IsAssociated = false;
  ASSERT_EQ(engine_.idleMoveItems(items, {0, 0, 0, 0, 0, 0}, {5, 5, 0, 0, 0, 0}), kEngineOk);
  EXPECT_EQ(sums(items), (std::array<long long, 4>{5000, 0, 0, 0}));
}

TEST_F(EngineTest, LaserRampAndDwell) {
  std::vector<MotionItem> items;
  engine_.addDwell(items, 0);
  block().work.interpolationPeriodUs = 2000;
  engine_.addDwell(items, 1);
  EXPECT_TRUE(items.empty());
  block().work.interpolationPeriodUs = 1000;

  const LaserRamp up{1, 80, 0, 0, 0, 10, 5}, down{1, 60, 0, 0, 0, 20, 15};
  engine_.buildLaserRamp(items, 100, up, down, true, false, 50, 60, 2000, 0, 0, 0);
  ASSERT_EQ(items.size(), 100u);
  int rising = 0, falling = 0;
  for (size_t k = 0; k < 57; ++k) rising += items[k].analogA != 0;
  for (size_t k = 57; k < 100; ++k) falling += items[k].analogA != 0;
  EXPECT_EQ(rising, 57);
  EXPECT_EQ(falling, 43);
  EXPECT_EQ(items[0].pwm, 1 << 16 | 1000);       // the up ramp's minimum
  EXPECT_EQ(items[0].analogA, 1 << 16 | 500);
  EXPECT_EQ(items[99].pwm, 1 << 16 | 2000);      // the last item holds the down ramp's minimum
  EXPECT_EQ(items[99].analogA, 1 << 16 | 1500);
  EXPECT_EQ(items[56].pwm, 1 << 16 | roundHalfAway(100 * (10 + 56.0 * 40 / 57)));
  EXPECT_EQ(items[98].pwm, 1 << 16 | roundHalfAway(100 * (20 + 1.0 * 30 / 43)));
}

TEST_F(EngineTest, LaserStartAndEnd) {
  LayerSetting& lp = block().layers[0];
  lp.LaserOnParkingTime = 30;
  lp.GasReachDelay = 20;
  lp.PeakPower = 55;
  std::vector<MotionItem> items;
  engine_.buildLaserStart(items, 0, 55, 0, false);
  std::vector<int> kinds;
  for (const MotionItem& m : items) kinds.push_back(m.kind);
  // The power output is set with the laser output, not before it (through the gas's reach delay).
  EXPECT_EQ(kinds, (std::vector<int>{MotionItemKind::Outputs, MotionItemKind::Dwell, MotionItemKind::Pwm,
                                     MotionItemKind::Outputs, MotionItemKind::Analog, MotionItemKind::Pwm,
                                     MotionItemKind::Dwell}));
  EXPECT_EQ(items[0].mask, 1 << 5 | 1 << 6);  // the gas outputs 6 and 7
  EXPECT_EQ(items[2].pwm, 1 << 16);           // prepared at duty 0
  EXPECT_EQ(items[3].value, 1 << 4);          // laser output 5 on
  EXPECT_EQ(items[4].analogA, 1 << 16 | 5500);
  EXPECT_EQ(items[5].pwm, 1 << 16 | 4000);
  EXPECT_EQ(items[6].value, 30);

  // A lag leaves switching the laser on to the path; a network laser gets its power item.
  lp.LaserOnLagTime = 5;
  block().work.LaserControlType = 1;
  block().work.LaserType = 2;
  engine_.buildLaserStart(items = {}, 0, 150, 0, false);
  EXPECT_EQ(items[0].kind, MotionItemKind::LaserPower);
  EXPECT_EQ(items[0].value, 2 << 20 | 1 << 16 | 1 << 12 | 1000);  // clamped to 100 %
  EXPECT_EQ(count(items, MotionItemKind::Outputs), 1);
  EXPECT_EQ(count(items, MotionItemKind::Analog), 0) << "the path sets the power with the laser output";

  // Dry run and the node layer: nothing.
  for (int layer : {0, 10}) {
    block().work.isDryRun = layer == 0;
    items.clear();
    engine_.buildLaserStart(items, layer, 55, 0, false);
    EXPECT_TRUE(items.empty());
  }
  block().work.isDryRun = false;

  // Laser end of the last weld: PWM 0 and power 0, then laser off, gas on for the reach delay, gas
  // off.
  add(squareAt(0, 0, 5));
  buildJob();
  block().work.LaserControlType = 0;
  block().work.LaserDAKeepOutput = false;
  engine_.buildLaserEnd(items, 1);
  kinds.clear();
  for (const MotionItem& m : items) kinds.push_back(m.kind);
  EXPECT_EQ(kinds, (std::vector<int>{MotionItemKind::Pwm, MotionItemKind::Analog, MotionItemKind::Outputs,
                                     MotionItemKind::Dwell, MotionItemKind::Outputs}));
  EXPECT_EQ(items[0].pwm, 1 << 16);
  EXPECT_EQ(items[1].analogA, 1 << 16);
  EXPECT_EQ(items[2].mask, 1 << 4);
  EXPECT_EQ(items[2].value, 0);
  EXPECT_EQ(items[4].mask, 1 << 5 | 1 << 6);
  block().work.isDryRun = true;
  engine_.buildLaserEnd(items, 1);
  EXPECT_EQ(items.size(), 3u);  // stops after the laser-off items
}

// With the power output kept between contours, only the laser end of the job's last pass sets it
// to 0, also when idle moves follow that pass and when the job changes (a pass more, a pass
// less): the last pass is the one of the job as it stands.
TEST_F(EngineTest, OnlyTheLastPassEndsThePowerOutput) {
  block().work.LaserControlType = 0;
  block().work.LaserDAKeepOutput = true;
  const auto zeroesPower = [&](int item) {
    std::vector<MotionItem> end;
    engine_.buildLaserEnd(end, item);
    return count(end, MotionItemKind::Analog) > 0;
  };
  add(squareAt(0, 0, 5));
  add(squareAt(10, 0, 5));
  ASSERT_EQ(buildJob(), 5);  // approach, pass, idle, pass, return
  ASSERT_FALSE(engine_.items[4].isPass());
  EXPECT_FALSE(zeroesPower(1));
  EXPECT_TRUE(zeroesPower(3));
  EXPECT_TRUE(zeroesPower(4));

  add(squareAt(20, 0, 5));
  ASSERT_EQ(buildJob(), 7);
  EXPECT_FALSE(zeroesPower(1));
  EXPECT_FALSE(zeroesPower(3));
  EXPECT_TRUE(zeroesPower(5));

  manager().clear();
  add(squareAt(0, 0, 5));
  ASSERT_EQ(buildJob(), 3);
  EXPECT_TRUE(zeroesPower(1));
}

TEST_F(EngineTest, PlcStepsAsItems) {
  const std::vector<PlcNode> list{{CPlcNodeEditType::OpenIO, 3, 0, 0},
                                  {CPlcNodeEditType::WaitAdjustPos, 4, 0, 0},
                                  {CPlcNodeEditType::CloseIO, 3, 0, 0}};
  std::vector<MotionItem> before, after;
  engine_.addPlcNodeList(before, list, true);
  engine_.addPlcNodeList(after, list, false);
  ASSERT_EQ(before.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(before[0].kind, MotionItemKind::Outputs);
  EXPECT_EQ(before[0].value, 1 << 2);
  EXPECT_EQ(after[0].mask, 1 << 2);
  EXPECT_EQ(after[0].value, 0);
  const std::vector<PlcNode> plain{list[0], list[2]};
  before.clear();
  after.clear();
  engine_.addPlcNodeList(before, plain, true);
  engine_.addPlcNodeList(after, plain, false);
  EXPECT_EQ(before.size(), 2u);
  EXPECT_TRUE(after.empty());

  struct Case {
    PlcNode node;
    int kind, mask, value, analogA;
  };
  const Case cases[] = {
      {{CPlcNodeEditType::Delay, 0, 250.5, 0}, MotionItemKind::Dwell, 0, 251, 0},
      {{CPlcNodeEditType::WaitDI, 7, 2, 0}, MotionItemKind::WaitInput, 0, 2 << 8 | 7, 0},
      {{CPlcNodeEditType::SetAxisVel, 1, 10, 0}, MotionItemKind::AxisSpeed, 0, 10000, 0},
      {{CPlcNodeEditType::SetAxisVel, 4, -2.5, 0}, MotionItemKind::AxisSpeed, 3, -2500, 0},
      {{CPlcNodeEditType::SetDA, 2, 55.6, 0}, MotionItemKind::Analog, 0, 0, 2 << 16 | 5600},
      {{CPlcNodeEditType::OpenIO, 25, 0, 0}, MotionItemKind::Outputs, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<MotionItem> items;
    engine_.addPlcNodeItems(items, c.node);
    ASSERT_EQ(items.size(), 1u) << c.node.type;
    EXPECT_EQ(items[0].kind, c.kind);
    EXPECT_EQ(items[0].mask, c.mask);
    EXPECT_EQ(items[0].value, c.value);
    EXPECT_EQ(items[0].analogA, c.analogA);
  }
  for (int type : {int(CPlcNodeEditType::Select), int(CPlcNodeEditType::WaitAdjustPos), 9}) {
    std::vector<MotionItem> items;
    engine_.addPlcNodeItems(items, {type, 3, 1, 0});
    EXPECT_TRUE(items.empty());
  }

  // A manual PLC job: context 1, the steps before the pause step, sent as last.
  EXPECT_EQ(engine_.runPlcNodes(list), 0);  // a job still occupies the buffer
  motion_.resetRunStateResult = true;
  EXPECT_EQ(engine_.runPlcNodes(list), 2);
  ASSERT_EQ(motion_.batches.size(), 1u);
  EXPECT_EQ(motion_.batches[0][0].kind, MotionItemKind::Context);
  EXPECT_EQ(motion_.batches[0][0].value, 1);
  EXPECT_EQ(motion_.callsOf("appendMotionItems")[0].args, "last");
}

TEST_F(EngineTest, SelectAndPauseSteps) {
  CGlyContour* c = add(squareAt(0, 0, 5));
  c->extras().headPlcNodes = {{CPlcNodeEditType::Select, 7, 0, 0}, {CPlcNodeEditType::OpenIO, 2, 0, 0},
                     {CPlcNodeEditType::WaitAdjustPos, 3, 0, 0}, {CPlcNodeEditType::CloseIO, 2, 0, 0}};
  buildJob();
  block().work.JobState = kJobRunning;
  EXPECT_FALSE(engine_.evalSelectStep(0));  // the approach asks for the next pass's contour
  EXPECT_EQ(motion_.callsOf("getInput")[0].args, "7");
  motion_.inputs = 1 << 6;
  EXPECT_TRUE(engine_.evalSelectStep(1));
  ASSERT_EQ(motion_.batches.size(), 2u);
  EXPECT_EQ(motion_.batches[0][0].kind, MotionItemKind::Sync);
  EXPECT_EQ(motion_.batches[0][0].value, 1);
  EXPECT_TRUE(engine_.evalSelectStep(2));  // the return move: no contour follows

  EXPECT_TRUE(engine_.startAdjustPause(1, {-10, 0, 0, 0, 0, 0}));
  EXPECT_EQ(engine_.plcPauseState, 1);
  EXPECT_EQ(engine_.plcPausePort, 3);
  EXPECT_EQ(engine_.plcPauseItem, 1);
  const std::vector<MotionItem>& job = motion_.batches.back();
  EXPECT_EQ(sums(job), (std::array<long long, 4>{10000, 0, 0, 0}));
  EXPECT_EQ(count(job, MotionItemKind::Outputs), 1);  // the step before the pause
  EXPECT_FALSE(engine_.startAdjustPause(1, {}));     // already paused

  // Waiting for the machine to take the items before the test: the run stopping ends it.
  motion_.motionState = 1;
  engine_.items[1].blockItemCount = 5000;
  block().work.JobState = kJobIdle;
  engine_.setRunning(true);
  EXPECT_FALSE(engine_.evalSelectStep(1));
  EXPECT_FALSE(engine_.running);
  EXPECT_FALSE(getCmdDeque().jobLocked());
}

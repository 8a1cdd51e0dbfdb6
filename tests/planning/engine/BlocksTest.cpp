// Blocks of a job: order of the items in a pass block, chunks that join to the whole block, the
// final block, laser kept on across joined contours, dry runs, refused increments and stops.
#include <gtest/gtest.h>

#include "tests/planning/engine/EngineFixture.h"

using namespace enginetest;

namespace {

bool isOutput(const MotionItem& m, int port, bool on) {
  return m.kind == MotionItemKind::Outputs && m.mask == 1 << (port - 1) && m.value == (on ? 1 << (port - 1) : 0);
}

}  // namespace

TEST_F(EngineTest, ItemsOfABlockInOrder) {
  manager().headPlcNodes = {{CPlcNodeEditType::OpenIO, 1, 0, 0}, {CPlcNodeEditType::WaitAdjustPos, 2, 0, 0}};
  manager().tailPlcNodes = {{CPlcNodeEditType::CloseIO, 1, 0, 0}};
  CGlyContour* c = add(squareAt(0, 0, 4));
  c->headPlcNodes = {{CPlcNodeEditType::OpenIO, 3, 0, 0}};
  c->tailPlcNodes = {{CPlcNodeEditType::CloseIO, 3, 0, 0}};
  c->extras().openCrafts = {{0.5, {}, 11}};
  motion_.position = {-3, 0, 0, 0, 0, 0};
  buildJob();
  RecordingSink sink;
  ASSERT_EQ(engine_.buildJobBlocks(sink), kEngineOk);
  ASSERT_EQ(sink.blocks(), 4);  // head steps, approach, pass, return

  const auto head = sink.block(0);
  ASSERT_EQ(head.size(), 2u);
  EXPECT_EQ(head[0].kind, MotionItemKind::Context);
  EXPECT_EQ(head[0].value, 0);
  EXPECT_TRUE(isOutput(head[1], 1, true));

  const auto pass = sink.block(2);
  ASSERT_EQ(pass[0].kind, MotionItemKind::Context);
  EXPECT_EQ(pass[0].value, 1);
  // The approach has brought the machine to the start: one still period.
  EXPECT_EQ(pass[1].kind, MotionItemKind::Step);
  EXPECT_EQ(pass[1].steps[0], 0);
  EXPECT_TRUE(isOutput(pass[2], 3, true));  // head steps
  size_t k = 3;
  while (k < pass.size() && pass[k].kind != MotionItemKind::Step) ++k;  // laser start
  const size_t pathFrom = k;
  EXPECT_GT(pathFrom, 5u);
  long long x = 0, y = 0;
  size_t switchAt = 0, pathSteps = 0;
  for (; k < pass.size() && (pass[k].kind == MotionItemKind::Step || isOutput(pass[k], 11, true)); ++k) {
    if (pass[k].kind == MotionItemKind::Outputs) switchAt = pathSteps;
    else ++pathSteps, x += pass[k].steps[0], y += pass[k].steps[1];
  }
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);  // once round
  EXPECT_NEAR(static_cast<double>(switchAt) / pathSteps, 0.5, 0.02);
  // Laser end: the PWM and the power output to 0, then the laser output off.
  ASSERT_LT(k + 2, pass.size());
  EXPECT_EQ(pass[k].kind, MotionItemKind::Pwm);
  EXPECT_EQ(pass[k + 1].kind, MotionItemKind::Analog);
  EXPECT_TRUE(isOutput(pass[k + 2], 5, false));
  EXPECT_TRUE(isOutput(pass.back(), 3, false));  // tail steps last

  const auto back = sink.block(3);
  EXPECT_EQ(back[0].value, 2);
  EXPECT_TRUE(isOutput(back.back(), 1, false));  // the drawing's tail steps, once
  for (const auto& chunk : sink.chunks) EXPECT_EQ(chunk.info.lastBlock, chunk.info.block == 3);
  EXPECT_EQ(engine_.items[1].blockItemCount, static_cast<int>(pass.size()));
  EXPECT_EQ(engine_.items[1].motionItemTotal, static_cast<int>(pass.size()));
  EXPECT_FALSE(engine_.running);
  EXPECT_FALSE(getCmdDeque().jobLocked());

  // Without a return move the end-of-job block is the last, with the tail steps.
  block().work.ReturnPtTypeAfterManu = 1;
  buildJob();
  RecordingSink end;
  ASSERT_EQ(engine_.buildJobBlocks(end), kEngineOk);
  ASSERT_EQ(end.blocks(), 4);
  const auto last = end.block(3);
  EXPECT_EQ(last[0].value, engine_.itemCount + 2);
  EXPECT_TRUE(end.chunks.back().info.lastBlock);
  int tails = 0;
  for (const MotionItem& m : end.all()) tails += isOutput(m, 1, false);
  EXPECT_EQ(tails, 1);
}

TEST_F(EngineTest, ChunksJoinToTheWholeBlock) {
  block().layers[0].MaunSpeed = 5;
  block().layers[0].LaserOnLagTime = 3;
  block().layers[0].LaserOffInAdvanceTime = 2;
  block().layers[0].slowEnd = {1, 40, 5, 0, 0, 10, 10};
  const std::vector<LaserPowerPoint> power{{0.3, 1.0}, {0.6, 0.5}};
  CGlyContour* c = add(lineFrom({0, 0, 0, 0, 0, 0}, {50, 0, 0, 0, 0, 0}));
  c->extras().laserPower = power;
  c->extras().closeCrafts = {{0.25, {}, 12}};
  c->tailPlcNodes = {{CPlcNodeEditType::Delay, 0, 40, 0}};
  motion_.position = {-20, 0, 0, 0, 0, 0};
  buildJob();
  JobCursor cursor;
  cursor.start = motion_.position;
  RecordingSink sink;
  ASSERT_EQ(engine_.buildItemBlock(1, cursor, sink, false), kEngineOk);
  ASSERT_GE(sink.chunks.size(), 3u);
  for (size_t i = 0; i < sink.chunks.size(); ++i) {
    const bool end = i + 1 == sink.chunks.size();
    EXPECT_EQ(sink.chunks[i].info.endOfBlock, end);
    EXPECT_EQ(sink.chunks[i].info.context, 1);
    if (!end) {
      EXPECT_EQ(sink.chunks[i].items.size(), kChunkItems);
    } else {
      EXPECT_FALSE(sink.chunks[i].items.empty());
    }
  }

  // The same block from the whole sample list.
  engine_.planParams.feedSpeed = 5;
  std::vector<AxisPosition> samples;
  std::vector<double> distances;
  std::array<std::vector<int>, 5> switches;
  std::vector<LaserPowerPoint> list;
  ASSERT_EQ(engine_.buildItemPath(samples, &distances, &switches, 1, false, &list), kEngineOk);
  std::vector<MotionItem> expected, part;
  engine_.addContextMarker(expected, 1);
  engine_.idleMoveItems(part, motion_.position, samples.front());
  CGraphNcDataEng::appendItems(expected, part);
  engine_.buildLaserStart(expected, 0, block().layers[0].PeakPower, block().layers[0].AuxPeakPower, false);
  ASSERT_GT(engine_.buildPathItems(part, samples, distances, switches, 0, block().layers[0].PeakPower,
                                   block().layers[0].AuxPeakPower, &list, 0), 0);
  CGraphNcDataEng::appendItems(expected, part);
  engine_.buildLaserEnd(part, 1);
  CGraphNcDataEng::appendItems(expected, part);
  engine_.addSwingHeadSpeed(expected, 0);
  engine_.addPlcNodeList(expected, c->tailPlcNodes, true);
  const auto got = sink.all();
  ASSERT_EQ(got.size(), expected.size());
  for (size_t k = 0; k < got.size(); ++k)
    ASSERT_EQ(std::memcmp(&got[k], &expected[k], sizeof(MotionItem)), 0) << "item " << k;
  EXPECT_TRUE(isNearAxis(cursor.start, samples.back(), 1e-12));
}

TEST_F(EngineTest, LaserStaysOnAcrossJoinedContours) {
  add(lineFrom({0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}));
  add(lineFrom({10, 0, 0, 0, 0, 0}, {20, 0, 0, 0, 0, 0}));
  ASSERT_EQ(buildJob(), 5);
  RecordingSink sink;
  ASSERT_EQ(engine_.buildJobBlocks(sink), kEngineOk);
  const auto first = sink.block(1), second = sink.block(3);
  for (const MotionItem& m : first) EXPECT_FALSE(isOutput(m, 5, false)) << "no laser end";
  int pwm = 0, outputs = 0;
  for (const MotionItem& m : second) {
    pwm += m.kind == MotionItemKind::Pwm && !isOutput(m, 5, false);
    outputs += isOutput(m, 5, true);
  }
  EXPECT_EQ(pwm, 2);       // the register item and the laser end's PWM off
  EXPECT_EQ(outputs, 0);   // no laser start
}

TEST_F(EngineTest, DryRunKeepsZAndDarkensThePath) {
  block().work.IsDisableZAxisInIdelMove = true;
  block().work.isDryRun = true;
  add(lineFrom({0, 0, 2, 0, 0, 0}, {30, 0, 2, 0, 0, 0}));
  motion_.position = {0, -10, 7, 0, 0, 0};
  buildJob();
  RecordingSink sink;
  ASSERT_EQ(engine_.buildJobBlocks(sink, true), kEngineOk);
  double fastest = 0;
  for (int b = 0; b < sink.blocks(); ++b) {
    for (const MotionItem& m : sink.block(b)) {
      if (m.kind != MotionItemKind::Step) continue;
      EXPECT_EQ(m.steps[2], 0);
      EXPECT_EQ(m.pwm & 0xFFFF, 0);
      EXPECT_EQ(m.analogA & 0xFFFF, 0) << "the power output stays at 0";
      EXPECT_EQ(m.analogB & 0xFFFF, 0);
      if (b == 1) fastest = std::max(fastest, std::abs(m.steps[0]) / 1000.0 / 0.001);
    }
  }
  EXPECT_GT(fastest, 25.0);  // the dry run's feed is the idle speed, not the layer's 20 mm/s
  EXPECT_LE(fastest, 50.0 + 1.5);

  // Nothing emits: the drawing's head step that sets the laser's power channel sets 0 (another
  // channel keeps its value), and a pass joined to the one before keeps its PWM at 0.
  manager().headPlcNodes = {{CPlcNodeEditType::SetDA, 1, 50, 0}, {CPlcNodeEditType::SetDA, 2, 40, 0}};
  add(lineFrom({30, 0, 2, 0, 0, 0}, {40, 0, 2, 0, 0, 0}));
  buildJob();
  RecordingSink joined;
  ASSERT_EQ(engine_.buildJobBlocks(joined, true), kEngineOk);
  const auto head = joined.block(0);
  ASSERT_EQ(head.size(), 3u);
  EXPECT_EQ(head[1].analogA, 1 << 16);
  EXPECT_EQ(head[2].analogA, 2 << 16 | 4000);
  int pwmItems = 0;
  for (const MotionItem& m : joined.all()) {
    if (m.kind == MotionItemKind::Pwm) {
      ++pwmItems;
      EXPECT_EQ(m.pwm & 0xFFFF, 0);
    }
    if (m.kind == MotionItemKind::Step) {
      EXPECT_EQ(m.analogA & 0xFFFF, 0);
    }
  }
  EXPECT_GT(pwmItems, 0);
}

// The steps along the path (Forward, Back) emit nothing: their path items carry no PWM duty and
// no power, as in a dry run.
TEST_F(EngineTest, StepsAlongThePathPutOutNoPower) {
  add(lineFrom({0, 0, 0, 0, 0, 0}, {30, 0, 0, 0, 0, 0}));
  buildJob();
  for (const int mode : {2, 3}) {
    SCOPED_TRACE(mode);
    engine_.runMode = mode;
    engine_.resumeFraction = 0.5;
    engine_.stepLength = 5.0;
    JobCursor cursor;
    cursor.start = {15, 0, 0, 0, 0, 0};
    RecordingSink sink;
    ASSERT_EQ(engine_.buildItemBlock(1, cursor, sink, false), kEngineOk);
    int steps = 0;
    for (const MotionItem& m : sink.all()) {
      if (m.kind != MotionItemKind::Step) continue;
      ++steps;
      EXPECT_EQ(m.pwm & 0xFFFF, 0);
      EXPECT_EQ(m.analogA & 0xFFFF, 0);
      EXPECT_EQ(m.analogB & 0xFFFF, 0);
    }
    EXPECT_GT(steps, 100);
  }
  engine_.runMode = 0;
}

TEST_F(EngineTest, IncrementBeyond16BitsSendsNothingOfTheBlock) {
  block().axes[0].pulsesPerUnit = 1e6;
  block().layers[0].MaunSpeed = 50;  // 50000 pulses per period
  add(lineFrom({0, 0, 0, 0, 0, 0}, {20, 0, 0, 0, 0, 0}));
  buildJob();
  RecordingSink sink;
  EXPECT_EQ(engine_.buildJobBlocks(sink), kEngineInterpolation);
  for (const auto& chunk : sink.chunks) EXPECT_NE(chunk.info.context, 1);
  EXPECT_FALSE(engine_.running);

  // A refused plan is an error too, never a skipped pass.
  block().axes[0].pulsesPerUnit = 1000;
  block().work.AccTime = 0;
  engine_.loadMotionParams();
  motion_.position = {-5, 0, 0, 0, 0, 0};
  buildJob();
  RecordingSink refused;
  EXPECT_EQ(engine_.buildJobBlocks(refused), kEngineInterpolation);
  EXPECT_TRUE(refused.chunks.empty());
}

TEST_F(EngineTest, StoppedSinkStopsTheJob) {
  block().layers[0].MaunSpeed = 2;
  add(lineFrom({0, 0, 0, 0, 0, 0}, {30, 0, 0, 0, 0, 0}));
  buildJob();
  RecordingSink sink;
  sink.stopAfter = 2;
  EXPECT_EQ(engine_.buildJobBlocks(sink), kEngineStopped);
  EXPECT_EQ(sink.chunks.size(), 2u);
  EXPECT_FALSE(engine_.running);
}

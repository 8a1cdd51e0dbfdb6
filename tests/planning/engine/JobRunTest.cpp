// The job run on a recording motion module: the blocks it sends and their flags, layers, buffer
// waits and stops, skipped items, the PLC pause and its release, stepping, resuming inside a
// contour and errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "app/core/AppServices.h"
#include "tests/planning/engine/RunFixture.h"

using namespace enginetest;

namespace {

long long sumSteps(const std::vector<MotionItem>& items, int axis) {
  long long s = 0;
  for (const MotionItem& m : items)
    if (m.kind == MotionItemKind::Step) s += m.steps[axis];
  return s;
}

double fastest(const std::vector<MotionItem>& items) {
  double v = 0;
  for (const MotionItem& m : items)
    if (m.kind == MotionItemKind::Step) v = std::max(v, stepSpeed(m));
  return v;
}

struct RunCase {
  const char* name;
  bool dryRun;
  std::function<void()> setUp;
  std::function<void(const RunMotion&, const CGraphNcDataEng&)> check;
};

}  // namespace

// A normal run sends exactly the job's blocks, chunk by chunk, and only the final one as last.
TEST_F(RunTest, SendsTheJobsBlocksOnlyTheFinalOneAsLast) {
  const RunCase cases[] = {
      {"drawing head steps, passes and the return move", false,
       [this] {
         manager().headPlcNodes = {{CPlcNodeEditType::OpenIO, 1, 0, 0}};
         manager().tailPlcNodes = {{CPlcNodeEditType::CloseIO, 1, 0, 0}};
         add(squareAt(0, 0, 4));
         add(squareAt(10, 0, 4));
       },
       [](const RunMotion& m, const CGraphNcDataEng& e) {
         EXPECT_EQ(m.contexts(), (std::vector<int>{0, 0, 1, 2, 3, 4}));
         EXPECT_EQ(e.itemCount, 5);
         // The job ends with the return move's block, which carries the drawing's tail steps.
         EXPECT_EQ(m.sent.back().items.front().value, 4);
         EXPECT_TRUE(isOutput(m.sent.back().items.back(), 1, false));
       }},
      {"no return move: the end-of-job block", false,
       [this] {
         block().work.ReturnPtTypeAfterManu = 1;
         manager().tailPlcNodes = {{CPlcNodeEditType::CloseIO, 1, 0, 0}};
         add(squareAt(0, 0, 4));
       },
       [](const RunMotion& m, const CGraphNcDataEng& e) {
         EXPECT_EQ(m.contexts(), (std::vector<int>{0, 1, e.itemCount + 2}));
         EXPECT_EQ(m.sent.back().items.size(), 2u);
         EXPECT_TRUE(isOutput(m.sent.back().items.back(), 1, false));
         EXPECT_EQ(e.lastMarker, e.itemCount + 2);
       }},
      {"two passes joined without a gap keep the laser on", false,
       [this] {
         add(lineFrom({0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}));
         add(lineFrom({10, 0, 0, 0, 0, 0}, {10, 10, 0, 0, 0, 0}));
       },
       [](const RunMotion& m, const CGraphNcDataEng&) {
         int on = 0, off = 0, pwm = 0;
         for (const MotionItem& item : m.items()) {
           on += isOutput(item, 5, true);
           off += isOutput(item, 5, false);
         }
         for (const MotionItem& item : m.block(3)) pwm += item.kind == MotionItemKind::Pwm;
         EXPECT_EQ(on, 1);
         EXPECT_EQ(off, 1);
         EXPECT_EQ(pwm, 2);  // the register item and the laser end's PWM off
       }},
      {"dry run", true,
       [this] {
         block().work.isDryRun = true;
         block().work.EmptyMoveSpeed = 50;
         block().layers[0].MaunSpeed = 10;
         add(lineFrom({0, 0, 0, 0, 0, 0}, {40, 0, 0, 0, 0, 0}));
       },
       [](const RunMotion& m, const CGraphNcDataEng&) {
         int lit = 0;
         for (const MotionItem& item : m.items()) lit += item.kind == MotionItemKind::Step && (item.pwm & 0xFFFF) != 0;
         EXPECT_EQ(lit, 0);
         const double v = fastest(m.block(1));
         EXPECT_GT(v, 40.0);  // the idle speed, not the layer's 10 mm/s
         EXPECT_LE(v, 50.5);
       }},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    run_.sent.clear();
    run_.position = {-5, -5, 0, 0, 0, 0};
    c.setUp();
    buildJob();
    block().work.JobState = c.dryRun ? kJobDryRun : kJobRunning;
    ASSERT_TRUE(run(c.dryRun));
    EXPECT_FALSE(engine_.running);
    EXPECT_EQ(run_.lastBatches(), 1);
    EXPECT_TRUE(run_.sent.back().last);
    for (const RunMotion::Batch& b : run_.sent) EXPECT_LE(b.items.size(), kChunkItems);

    RecordingSink expected;
    engine_.runMode = 0;
    engine_.resumeFraction = -2;
    ASSERT_EQ(engine_.buildJobBlocks(expected, c.dryRun), kEngineOk);
    const std::vector<MotionItem> sent = run_.items(), built = expected.all();
    ASSERT_EQ(sent.size(), built.size());
    for (size_t k = 0; k < sent.size(); ++k)
      ASSERT_EQ(std::memcmp(&sent[k], &built[k], sizeof(MotionItem)), 0) << "item " << k;
    c.check(run_, engine_);
  }
}

TEST_F(RunTest, LayerOfAnItemIsClampedIntoTheTable) {
  block().layers[0].MaunSpeed = 30;
  block().layers[10].MaunSpeed = 5;
  const struct {
    int layer;
    double speed;
  } cases[] = {{11, 5}, {10, 5}, {-1, 30}, {0, 30}};
  add(lineFrom({0, 0, 0, 0, 0, 0}, {20, 0, 0, 0, 0, 0}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layer);
    run_.sent.clear();
    buildJob();
    engine_.items[1].layer = c.layer;
    ASSERT_TRUE(run());
    const double v = fastest(run_.block(1));
    EXPECT_GT(v, c.speed * 0.95);
    EXPECT_LE(v, c.speed + 0.5);
  }
}

// A stop while the run waits for buffer room, between two blocks or between two chunks of one
// block, ends the run after one wait with nothing more sent.
TEST_F(RunTest, StopWhileTheBufferIsFull) {
  block().layers[0].MaunSpeed = 20;
  add(lineFrom({0, 0, 0, 0, 0, 0}, {200, 0, 0, 0, 0, 0}));  // a pass of three chunks
  for (size_t fullAfter : {1u, 2u}) {
    SCOPED_TRACE(fullAfter);
    ActingClock clock;
    attach(&clock);
    run_.sent.clear();
    run_.bufferFull = false;
    run_.onAppend = [&] { run_.bufferFull = run_.sent.size() >= fullAfter; };
    clock.onSleep = [&] { block().work.JobState = kJobStopRequested; };
    block().work.JobState = kJobRunning;
    buildJob();
    EXPECT_TRUE(run());
    EXPECT_EQ(run_.sent.size(), fullAfter);
    EXPECT_EQ(run_.lastBatches(), 0);
    EXPECT_EQ(clock.slept, 300);
    EXPECT_FALSE(engine_.running);
    EXPECT_EQ(block().work.JobState, kJobStopRequested);  // the panel completes the stop
  }
  run_.onAppend = nullptr;
}

TEST_F(RunTest, SkippedItems) {
  // A finished last pass: one still period, then the end-of-job block as the job's last.
  block().work.ReturnPtTypeAfterManu = 1;
  add(squareAt(0, 0, 4));
  buildJob();
  engine_.items[1].done = true;
  ASSERT_TRUE(run());
  ASSERT_EQ(run_.sent.size(), 3u);
  EXPECT_EQ(run_.contexts(), (std::vector<int>{0, engine_.itemCount + 2}));
  ASSERT_EQ(run_.sent[1].items.size(), 1u);
  const MotionItem still{};
  EXPECT_EQ(std::memcmp(&run_.sent[1].items[0], &still, sizeof still), 0);
  EXPECT_FALSE(run_.sent[1].last);
  EXPECT_TRUE(run_.sent[2].last);

  // A contour whose select step finds its input off is left out with its approach; the input
  // on welds it.
  manager().clear();
  block().work.ReturnPtTypeAfterManu = 0;
  CGlyContour* selected = add(squareAt(0, 0, 4));
  selected->headPlcNodes = {{CPlcNodeEditType::Select, 4, 0, 0}};
  add(squareAt(10, 0, 4));
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    run_.sent.clear();
    run_.inputs = on ? 1 << 3 : 0;
    buildJob();
    ASSERT_TRUE(run());
    EXPECT_EQ(run_.contexts(), on ? (std::vector<int>{0, 1, 2, 3, 4}) : (std::vector<int>{2, 3, 4}));
    EXPECT_TRUE(run_.sent.back().last);
  }
}

// A pause-until-input step ends the job after the contour's approach and the steps before it;
// the release continues the contour with the steps after it.
TEST_F(RunTest, PlcPauseEndsTheJobAndItsReleaseContinues) {
  CGlyContour* c = add(squareAt(0, 0, 4));
  c->headPlcNodes = {{CPlcNodeEditType::OpenIO, 3, 0, 0},
                     {CPlcNodeEditType::WaitAdjustPos, 4, 0, 0},
                     {CPlcNodeEditType::CloseIO, 3, 0, 0}};
  run_.position = {-5, 0, 0, 0, 0, 0};
  buildJob();
  ASSERT_TRUE(run());
  ASSERT_EQ(run_.sent.size(), 2u);
  EXPECT_EQ(run_.contexts(), (std::vector<int>{0}));
  EXPECT_TRUE(run_.sent[1].last);
  EXPECT_TRUE(isOutput(run_.sent[1].items.back(), 3, true));
  EXPECT_EQ(engine_.plcPauseState, 1);
  EXPECT_EQ(engine_.plcPauseItem, 1);
  EXPECT_EQ(engine_.plcPausePort, 4);
  EXPECT_FALSE(engine_.running);

  // The panel's release.
  run_.sent.clear();
  run_.position = {0, 0, 0, 0, 0, 0};
  engine_.plcPauseState = 3;
  engine_.runMode = 1;
  engine_.currentItem = 1;
  engine_.resumeFraction = -2;
  ASSERT_TRUE(engine_.runJob(false));
  EXPECT_EQ(run_.contexts(), (std::vector<int>{1, 2}));
  int opened = 0, closed = 0;
  for (const MotionItem& m : run_.block(1)) opened += isOutput(m, 3, true), closed += isOutput(m, 3, false);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(engine_.plcPauseState, 0);
  EXPECT_EQ(run_.lastBatches(), 1);
  EXPECT_TRUE(run_.sent.back().last);
}

TEST_F(RunTest, SteppingSendsOneBlockAsLast) {
  block().work.ForwardBackwardSpeed = 10;
  add(lineFrom({0, 0, 0, 0, 0, 0}, {20, 0, 0, 0, 0, 0}));
  buildJob();
  engine_.stepLength = 5;

  // Forward from inside an idle item: that item's block alone; the next item from its start.
  block().work.JobState = kJobStepForward;
  engine_.runMode = 2;
  engine_.currentItem = 0;
  engine_.resumeFraction = 0.5;
  ASSERT_TRUE(engine_.runJob(false));
  ASSERT_EQ(run_.sent.size(), 1u);
  EXPECT_TRUE(run_.sent[0].last);
  EXPECT_EQ(run_.contexts(), (std::vector<int>{0}));
  EXPECT_EQ(engine_.currentItem, 1);
  EXPECT_EQ(engine_.resumeFraction, -2.0);

  // Along the pass: 5 mm per step at the stepping speed, no laser and no PLC items.
  const struct {
    int mode;
    double from;  // machine x
    long long pulses;
    double fraction;
  } steps[] = {{2, 0, 5000, 0.25}, {2, 5, 5000, 0.5}, {3, 10, -5000, 0.25}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.fraction);
    run_.sent.clear();
    run_.position = {s.from, 0, 0, 0, 0, 0};
    block().work.JobState = s.mode == 2 ? kJobStepForward : kJobStepBackward;
    engine_.runMode = s.mode;
    ASSERT_TRUE(engine_.runJob(false));
    ASSERT_EQ(run_.sent.size(), 1u);
    EXPECT_TRUE(run_.sent[0].last);
    const std::vector<MotionItem>& items = run_.sent[0].items;
    EXPECT_EQ(items.front().value, 1);
    EXPECT_NEAR(sumSteps(items, 0), s.pulses, 2);
    EXPECT_LE(fastest(items), 10.5);
    for (const MotionItem& m : items)
      EXPECT_TRUE(m.kind == MotionItemKind::Step || m.kind == MotionItemKind::Context) << m.kind;
    EXPECT_EQ(engine_.currentItem, 1);
    EXPECT_NEAR(engine_.resumeFraction, s.fraction, 1e-6);
    EXPECT_FALSE(engine_.running);
  }
}

// A resume inside a contour starts at the fraction without the contour's head steps; the
// contours after it start at their beginning, head steps included, also when the resumed one is
// skipped.
TEST_F(RunTest, ResumeInsideAContourAppliesToItsItemOnly) {
  for (double x : {0.0, 10.0}) {
    CGlyContour* c = add(squareAt(x, 0, 4));
    c->headPlcNodes = {{CPlcNodeEditType::OpenIO, 3, 0, 0}};
  }
  buildJob();
  AxisPosition resumeAt;
  engine_.items[1].graph->pointAt(resumeAt, 0.5);
  run_.position = resumeAt;
  engine_.runMode = 1;
  engine_.currentItem = 1;
  engine_.resumeFraction = 0.5;
  ASSERT_TRUE(engine_.runJob(false));
  EXPECT_EQ(run_.contexts(), (std::vector<int>{1, 2, 3, 4}));
  const auto first = run_.block(1), second = run_.block(3);
  for (const MotionItem& m : first) EXPECT_FALSE(isOutput(m, 3, true));
  int heads = 0;
  for (const MotionItem& m : second) heads += isOutput(m, 3, true);
  EXPECT_EQ(heads, 1);
  // From the resume point to the contour's start: half of the square.
  EXPECT_NEAR(sumSteps(first, 0), -resumeAt.x * 1000, 2);
  EXPECT_NEAR(sumSteps(first, 1), -resumeAt.y * 1000, 2);
  EXPECT_EQ(engine_.runMode, 0);

  // The resumed contour is skipped: the next one is welded whole.
  run_.sent.clear();
  buildJob();
  engine_.items[1].done = true;
  engine_.runMode = 1;
  engine_.currentItem = 1;
  engine_.resumeFraction = 0.5;
  ASSERT_TRUE(engine_.runJob(false));
  EXPECT_EQ(run_.contexts(), (std::vector<int>{2, 3, 4}));
  heads = 0;
  for (const MotionItem& m : run_.block(3)) heads += isOutput(m, 3, true);
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(sumSteps(run_.block(3), 0), 0);  // once round
}

TEST_F(RunTest, FailuresRequestTheStop) {
  // A block that cannot be built: the message, then the card stopped and the failure told to the
  // job's state machine (which settles the job; the run writes no job state).
  block().axes[0].pulsesPerUnit = 1e6;
  block().layers[0].MaunSpeed = 50;
  add(lineFrom({0, 0, 0, 0, 0, 0}, {20, 0, 0, 0, 0, 0}));
  buildJob();
  EXPECT_FALSE(run());
  ASSERT_EQ(prompts_.size(), 1u);
  EXPECT_EQ(prompts_[0], tr(L"Msg_InterpolationUnknownError"));
  EXPECT_EQ(runEvents_, std::vector<RunEvent>{RunEvent::Failed});
  EXPECT_EQ(block().work.JobState, kJobRunning);
  EXPECT_EQ(run_.callsOf("stopMotion").size(), 1u);
  EXPECT_FALSE(engine_.running);
  EXPECT_FALSE(engine_.triggersBlocked);
  for (int c : run_.contexts()) EXPECT_NE(c, 1);

  // Without a card link no stop is sent; the failure is told all the same.
  run_.connected = false;
  block().work.JobState = kJobDryRun;
  EXPECT_FALSE(run(true));
  EXPECT_EQ(runEvents_.size(), 2u);
  EXPECT_EQ(run_.callsOf("stopMotion").size(), 1u);

  // A start outside the job sends nothing.
  run_.connected = true;
  run_.sent.clear();
  block().work.JobState = kJobRunning;
  engine_.runMode = 0;
  engine_.currentItem = engine_.itemCount;
  EXPECT_FALSE(engine_.runJob(false));
  EXPECT_TRUE(run_.sent.empty());
  EXPECT_EQ(runEvents_, std::vector<RunEvent>(3, RunEvent::Failed));
  EXPECT_EQ(prompts_.size(), 2u);
}

// A job is built from the drawing as it stands: once the drawing is freed, replaced or edited
// the engine runs nothing of the job and reads none of its contours (a continue, a step, a
// simulation, a break point or a PLC release), the run ends as a failed run does (the stop
// requested, the operator told) and the next start builds the job anew. Under the sanitizer
// build a read of a freed contour fails the test.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include "app/core/AppServices.h"
#include "app/model/drawing/CmdDeque.h"
#include "tests/planning/engine/RunFixture.h"

using namespace enginetest;

namespace {

class DrawingChanged : public RunTest {
 protected:
  // Two squares and their job, paused inside the first pass: what a Continue starts from.
  void pausedJob() {
    add(squareAt(0, 0, 4));
    add(squareAt(10, 0, 4));
    run_.position = {1, 0, 0, 0, 0, 0};
    ASSERT_EQ(buildJob(), 5);
    engine_.runMode = 1;
    engine_.currentItem = 1;
    engine_.resumeFraction = 0.25;
    engine_.resumePointSet = true;
    block().work.JobState = kJobRunning;
  }
  bool told() const {
    for (const auto& line : log_.lines)
      if (line.first == tr(L"Msg_Job_DrawingChanged")) return true;
    return false;
  }
};

struct Change {
  const char* name;
  std::function<void()> apply;
};

// What New, Open, the ribbon's edits, undo and the sub-graph links do to the drawing.
std::vector<Change> changes() {
  CGraphManager& m = getGraphManager();
  return {
      {"New: every contour freed",
       [&m] {
         m.clear();
         getCmdDeque().truncate(0);
       }},
      {"Open: the drawing replaced",
       [&m] {
         m.clear();
         getCmdDeque().truncate(0);
         auto c = fixtures::square(30);
         m.insertGraph(c.release(), -1);
       }},
      {"a contour deleted (one undoable step)",
       [&m] {
         m.selectOnly(1);
         ASSERT_TRUE(m.deleteSelection());
       }},
      {"the drawing moved (one undoable step)",
       [&m] {
         m.selectAll();
         m.translateXY({5, 0}, true);
       }},
      {"the drawing ordered anew",
       [&m] { m.setOrder({m.graphs[1], m.graphs[0]}); }},
      {"the sub-graph links made anew", [&m] { m.linkSubGraphs(); }},
  };
}

}  // namespace

// The paused job's Continue after any change: nothing sent, no contour read, the stop requested
// as after a failed run and the operator told why; no message box.
TEST_F(DrawingChanged, AContinueRunsNothingOfAJobWhoseDrawingChanged) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    TearDown();
    SetUp();
    pausedJob();
    run_.sent.clear();
    log_.lines.clear();
    const size_t stops = run_.callsOf("stopMotion").size();
    change.apply();
    EXPECT_FALSE(engine_.jobMatchesDrawing());
    EXPECT_FALSE(engine_.runJob(false));
    EXPECT_TRUE(run_.sent.empty());
    EXPECT_EQ(runEvents_, std::vector<RunEvent>{RunEvent::Failed});
    EXPECT_EQ(block().work.JobState, kJobRunning);  // the job's state machine takes it from here
    EXPECT_EQ(run_.callsOf("stopMotion").size(), stops + 1);
    EXPECT_FALSE(engine_.running);
    EXPECT_TRUE(told());
    EXPECT_TRUE(prompts_.empty());

    // Stepping from the pause and the simulation read nothing of it either.
    run_.sent.clear();
    block().work.JobState = kJobStepForward;
    engine_.runMode = 2;
    EXPECT_FALSE(engine_.runJob(false));
    EXPECT_TRUE(run_.sent.empty());
    block().work.JobState = kJobSimulating;
    view_.tracks.clear();
    EXPECT_TRUE(engine_.simulateJob());
    EXPECT_TRUE(view_.tracks.empty());

    // The break point is not looked for on it; the job is dropped and the next build is whole.
    block().work.JobState = kJobIdle;
    EXPECT_FALSE(engine_.allGraphsReady());
    EXPECT_TRUE(engine_.jobStale());
    EXPECT_EQ(engine_.locateBreakPoint(), 1);
    EXPECT_FALSE(engine_.resumePointSet);
    EXPECT_EQ(engine_.itemCount, 0);
    EXPECT_TRUE(engine_.items.empty());
    buildJob();
    EXPECT_TRUE(engine_.jobMatchesDrawing());
  }
}

// A change that slips in while the run streams (here while the job buffer is full): the run
// ends at its next step, before it reaches the next item's contour.
TEST_F(DrawingChanged, ARunningJobEndsAtItsNextStepAfterAChange) {
  add(squareAt(0, 0, 4));
  add(squareAt(10, 0, 4));
  run_.position = {-5, 0, 0, 0, 0, 0};
  ASSERT_EQ(buildJob(), 5);
  ActingClock clock;
  attach(&clock);
  bool changed = false;
  run_.onAppend = [&] {
    if (!run_.contexts().empty() && run_.contexts().back() >= 1 && !changed) run_.bufferFull = true;
  };
  clock.onSleep = [&] {
    if (changed) return;
    changed = true;
    CGraphManager& m = manager();
    m.clear();
    getCmdDeque().truncate(0);
    run_.bufferFull = false;
  };
  EXPECT_FALSE(run());
  EXPECT_TRUE(changed);
  const std::vector<int> sent = run_.contexts();
  ASSERT_FALSE(sent.empty());
  EXPECT_LE(sent.back(), 1) << "nothing after the item under way";
  EXPECT_EQ(run_.lastBatches(), 0);
  EXPECT_EQ(runEvents_, std::vector<RunEvent>{RunEvent::Failed});
  EXPECT_TRUE(told());
}

// The job's own edit keeps it: a PLC pause's release moves the paused contour onto the machine
// and the job runs on. A release after a change moves nothing.
TEST_F(DrawingChanged, ThePlcReleaseMovesOnlyTheJobsOwnDrawing) {
  CGlyContour* c = add(squareAt(0, 0, 4));
  c->headPlcNodes = {{CPlcNodeEditType::WaitAdjustPos, 4, 0, 0}};
  run_.position = {-5, 0, 0, 0, 0, 0};
  buildJob();
  ASSERT_TRUE(run());
  ASSERT_EQ(engine_.plcPauseState, 1);

  engine_.plcPauseStart = {0, 0, 0, 0, 0, 0};
  run_.position = {1, 2, 0, 0, 0, 0};
  ASSERT_TRUE(engine_.applyMachineOffsetToGraphs());
  EXPECT_TRUE(engine_.jobMatchesDrawing());
  run_.sent.clear();
  engine_.plcPauseState = 3;
  engine_.runMode = 1;
  engine_.currentItem = 1;
  engine_.resumeFraction = -2;
  EXPECT_TRUE(engine_.runJob(false));
  EXPECT_FALSE(run_.sent.empty());

  // A drawing moved by the operator meanwhile: the release leaves it alone.
  {
    std::lock_guard guard(manager().lock);
    manager().selectAll();
    manager().translateXY({5, 0}, true);
  }
  AxisPosition before;
  c->getStartPosition(before);
  EXPECT_FALSE(engine_.applyMachineOffsetToGraphs());
  AxisPosition after;
  c->getStartPosition(after);
  EXPECT_TRUE(isNearAxis(before, after, 1e-12));
}

// Whatever a run reads of the drawing goes through readJobDrawing: once the drawing has changed
// in any way (also without freeing a contour) it reads nothing; while it is the job's it does.
TEST_F(DrawingChanged, ReadJobDrawingReadsNothingOfAChangedDrawing) {
  for (const Change& change : changes()) {
    SCOPED_TRACE(change.name);
    pausedJob();
    bool read = false;
    EXPECT_TRUE(engine_.readJobDrawing([&] { read = true; }));
    EXPECT_TRUE(read);
    change.apply();
    read = false;
    EXPECT_FALSE(engine_.readJobDrawing([&] { read = true; }));
    EXPECT_FALSE(read);
    manager().clear();
    getCmdDeque().truncate(0);
  }
}

// The drawing freed while a select step waits for the card to come near its item (New or Open
// in that wait): nothing of the freed contour is read after the wait, no input is asked for it,
// nothing of the job after the wait is sent, and the run ends as after any change. Under the
// sanitizer build a read of the freed contour fails the test.
TEST_F(DrawingChanged, AFreeDuringASelectStepsWaitIsNotReadAfter) {
  add(squareAt(0, 0, 4));
  CGlyContour* selected = add(squareAt(10, 0, 4));
  selected->headPlcNodes = {{CPlcNodeEditType::Select, 4, 0, 0}};
  // A long approach: the card is far from the select step when the run reaches it.
  run_.position = {-500, 0, 0, 0, 0, 0};
  ASSERT_EQ(buildJob(), 5);
  ActingClock clock;
  attach(&clock);
  run_.motionState = 1;
  run_.context[0] = 0;
  run_.context[1] = 0;
  bool freed = false;
  clock.onSleep = [&] {
    if (freed) return;
    freed = true;
    std::lock_guard guard(manager().lock);
    manager().clear();
    getCmdDeque().truncate(0);
    run_.motionState = 0;  // the card has come near
  };
  EXPECT_FALSE(run());
  ASSERT_TRUE(freed) << "the select step waited";
  EXPECT_TRUE(run_.callsOf("getInput").empty());
  const std::vector<int> sent = run_.contexts();
  ASSERT_FALSE(sent.empty());
  EXPECT_LE(sent.back(), 1) << "nothing after the wait";
  EXPECT_EQ(runEvents_, std::vector<RunEvent>{RunEvent::Failed});
  EXPECT_TRUE(told());
}

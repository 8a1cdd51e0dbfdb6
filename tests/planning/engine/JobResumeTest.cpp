// Where a broken-off job continues: the run modes between runs, the stepping bounds, the break
// located from the card's last context and the recovery from the contour and progress files.
#include <gtest/gtest.h>

#include "app/core/SerialEng.h"
#include "app/model/drawing/CmdDeque.h"
#include "tests/planning/engine/RunFixture.h"

using namespace enginetest;

TEST_F(RunTest, AdvanceResumeIndexByRunMode) {
  const struct {
    int mode;
    double fraction;
    double fractionAfter;
    int countAfter;  // from 3
    int modeAfter;
  } cases[] = {
      {0, 0.4, -2, 3, 0},  {1, 0.4, 0.4, 3, 1},  {1, 2, -2, 4, 0},   {1, -2, -2, 3, 0},
      {2, 2, -2, 4, 2},    {2, 0.4, 0.4, 3, 2},  {2, -2, -2, 3, 2},  {3, -2, 2, 2, 3},
      {3, 0.4, 0.4, 3, 3}, {3, 2, 2, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " fraction " << c.fraction);
    engine_.runMode = c.mode;
    engine_.resumeFraction = c.fraction;
    EXPECT_EQ(engine_.advanceResumeIndex(3), c.countAfter);
    EXPECT_EQ(engine_.resumeFraction, c.fractionAfter);
    EXPECT_EQ(engine_.runMode, c.modeAfter);
  }
}

TEST_F(RunTest, SteppingBounds) {
  add(lineFrom({0, 0, 0, 0, 0, 0}, {20, 0, 0, 0, 0, 0}));
  ASSERT_EQ(buildJob(), 3);
  const struct {
    bool set;
    int item;
    double fraction;
    bool forward, backward;
  } cases[] = {
      {false, 1, 0.5, false, false}, {true, 1, 0.5, true, true},   {true, 0, 0, true, false},
      {true, 0, -2, true, false},    {true, 0, 0.1, true, true},   {true, 2, 1, false, true},
      {true, 2, 2, false, true},     {true, 2, 0.5, true, true},   {true, 3, -2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.item << " at " << c.fraction);
    engine_.resumePointSet = c.set;
    engine_.currentItem = c.item;
    engine_.resumeFraction = c.fraction;
    EXPECT_EQ(engine_.canStepForward(), c.forward);
    EXPECT_EQ(engine_.canStepBackward(), c.backward);
  }
  engine_.items.clear();
  engine_.itemCount = 0;
  engine_.resumePointSet = true;
  engine_.currentItem = 0;
  EXPECT_FALSE(engine_.canStepForward());
  EXPECT_FALSE(engine_.canStepBackward());
}

class BreakTest : public RunTest {
 protected:
  // Stopped in item `context` after `executed` motion items of its block, at `at`.
  int locate(int context, int executed, const AxisPosition& at) {
    run_.context[0] = context;
    run_.context[1] = executed;
    run_.position = at;
    return engine_.locateBreakPoint();
  }
};

TEST_F(BreakTest, BreakOnAnIdleMove) {
  add(squareAt(20, 0, 4));
  buildJob();
  // The approach through A, B and C.
  engine_.items[0].points = {{0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}, {10, 10, 0, 0, 0, 0}};
  EXPECT_EQ(locate(0, 50, {10, 5, 0, 0, 0, 0}), 0);
  EXPECT_EQ(engine_.currentItem, 0);
  EXPECT_DOUBLE_EQ(engine_.resumeFraction, 0.5);  // leg 1 of 2
  EXPECT_TRUE(engine_.resumePointSet);
  EXPECT_TRUE(view_.resumeShown);
  EXPECT_EQ(view_.resumePoint.x, 10);
  EXPECT_EQ(view_.resumePoint.y, 5);
  EXPECT_EQ(engine_.breakPosition.y, 5);

  EXPECT_EQ(locate(0, 50, {4, 0.05, 0, 0, 0, 0}), 0);  // leg 0
  EXPECT_DOUBLE_EQ(engine_.resumeFraction, 0.0);
  view_.resumeShown = false;
  EXPECT_EQ(locate(0, 50, {3, 3, 0, 0, 0, 0}), 0);  // on no leg
  EXPECT_DOUBLE_EQ(engine_.resumeFraction, 0.0);
  EXPECT_FALSE(view_.resumeShown);
}

TEST_F(BreakTest, BreakOnAPass) {
  block().soft.EnableDebugLog = true;
  block().layers[0].LaserOnParkingTime = 40;  // a laser ramp of still steps before each path
  block().layers[0].slowEnd.type = 1;
  add(squareAt(0, 0, 4));
  add(lineFrom({10, 0, 0, 0, 0, 0}, {30, 0, 0, 0, 0, 0}));
  ASSERT_EQ(buildJob(), 5);
  // The card's counters come from the blocks as the run sent them.
  ASSERT_TRUE(run());
  const int squareFirst = engine_.items[1].pathStartCount, squareLast = engine_.items[1].pathEndCount;
  const int lineFirst = engine_.items[3].pathStartCount, lineLast = engine_.items[3].pathEndCount;
  ASSERT_GE(squareFirst, 40);
  ASSERT_GT(squareLast, squareFirst + 700);  // 16 mm at 20 mm/s
  ASSERT_GT(lineLast, lineFirst + 900);
  int steps = 0;
  for (const MotionItem& m : run_.block(1)) steps += m.kind == MotionItemKind::Step;
  EXPECT_EQ(steps, squareLast);  // nothing but the gas after the path
  const int lineQuarters = lineFirst + 3 * (lineLast - lineFirst) / 4;
  const struct {
    int item;
    AxisPosition at;
    int executed;
    double fraction;
  } cases[] = {
      {1, {2, 0, 0, 0, 0, 0}, squareFirst + 100, 2.0 / 16},   // along the square's first side
      {1, {0, 1, 0, 0, 0, 0}, squareLast - 100, 15.0 / 16},   // on its last side
      {1, {0.1, 0, 0, 0, 0, 0}, squareFirst + 5, -2},         // near the closed contour's start, just begun: again
      {1, {0, 0.1, 0, 0, 0, 0}, squareLast - 5, 2},           // ... about to end: finished
      {1, {0, 0, 0, 0, 0, 0}, squareLast, 2},                 // its last path step done (the gas after it)
      {1, {0, 0, 0, 0, 0, 0}, squareFirst - 1, -2},           // the laser ramp before the path
      {1, {2, 0.5, 0, 0, 0, 0}, squareFirst + 100, -2},       // not on the path: the item starts again
      // An open contour resumes where the card stopped, also near its start and its end (taken
      // whole, its first 0.1 mm would be welded twice and its last left out).
      {3, {10.1, 0, 0, 0, 0, 0}, lineFirst + 5, 0.1 / 20},
      {3, {29.9, 0, 0, 0, 0, 0}, lineLast - 5, 19.9 / 20},
      {3, {25, 0.1, 0, 0, 0, 0}, lineQuarters, 0.75},
      {3, {25, 0.1, 0, 0, 0, 0}, lineLast + 3, 2},            // the path was done, wherever the card stands
      {3, {20, 3, 0, 0, 0, 0}, lineFirst - 1, -2},            // on the way to the path
      {3, {25, 0.1, 0, 0, 0, 0}, lineFirst - 1, 0.75},        // a resumed block at its start
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << " after " << c.executed);
    engine_.currentItem = 0;
    ASSERT_EQ(locate(c.item, c.executed, c.at), 0);
    EXPECT_EQ(engine_.currentItem, c.item);
    EXPECT_NEAR(engine_.resumeFraction, c.fraction, 1e-4);
    EXPECT_TRUE(engine_.resumePointSet);
  }
  const std::wstring line = L"MainCardInfo(CtIdx:3 ItemIdx:" + std::to_wstring(lineQuarters) + L") Calc(0+2 = 2)";
  int lines = 0;
  for (const auto& [text, rgb] : log_.lines) lines += text.rfind(line, 0) == 0;
  EXPECT_EQ(lines, 1);

  // A job built again after the run has no counters of its own: the block is laid out as the
  // run would send it.
  buildJob();
  EXPECT_EQ(engine_.items[1].pathEndCount, -1);
  ASSERT_EQ(locate(1, squareLast, {0, 0, 0, 0, 0, 0}), 0);
  EXPECT_EQ(engine_.resumeFraction, 2.0);
  EXPECT_EQ(engine_.items[1].pathStartCount, squareFirst);
  EXPECT_EQ(engine_.items[1].pathEndCount, squareLast);
}

TEST_F(BreakTest, ContextOutsideTheJobResumeRightAfterAResumeAndADeletedContour) {
  add(squareAt(0, 0, 4));
  buildJob();
  EXPECT_EQ(locate(engine_.itemCount + 2, 0, {0, 0, 0, 0, 0, 0}), 1);
  EXPECT_EQ(engine_.resumeFraction, 2.0);
  EXPECT_FALSE(engine_.resumePointSet);
  EXPECT_EQ(locate(-1, 0, {0, 0, 0, 0, 0, 0}), 1);
  EXPECT_EQ(engine_.resumeFraction, -2.0);

  // Stopped after a resume inside the same item before the card reached the resumed block's
  // path (where the laser comes on), however long after: the same place again. Once it has
  // reached the path, however soon, where the card stopped.
  engine_.currentItem = 1;
  engine_.manualResumeFraction = 0.3;
  engine_.items[1].pathStartCount = 3000;
  engine_.items[1].pathEndCount = 9000;
  for (int executed : {10, 499, 2999}) {
    SCOPED_TRACE(executed);
    EXPECT_EQ(locate(1, executed, {2, 0, 0, 0, 0, 0}), 0);
    EXPECT_DOUBLE_EQ(engine_.resumeFraction, 0.3);
    AxisPosition p;
    engine_.items[1].graph->pointAt(p, 0.3);
    EXPECT_NEAR(view_.resumePoint.x, p.x, 1e-9);
    EXPECT_NEAR(view_.resumePoint.y, p.y, 1e-9);
    engine_.currentItem = 1;
  }
  // 80 ms after the resume: the card's laser came on at once (a resume block of a few steps).
  engine_.items[1].pathStartCount = 20;
  EXPECT_EQ(locate(1, 80, {2, 0, 0, 0, 0, 0}), 0);
  EXPECT_DOUBLE_EQ(engine_.resumeFraction, 2.0 / 16);
  engine_.currentItem = 1;
  engine_.items[1].pathStartCount = 3000;
  EXPECT_EQ(locate(1, 3000, {2, 0, 0, 0, 0, 0}), 0);
  EXPECT_DOUBLE_EQ(engine_.resumeFraction, 2.0 / 16);

  // The contour was deleted since the stop: the job is emptied.
  manager().clear();
  EXPECT_EQ(locate(1, 10, {2, 0, 0, 0, 0, 0}), 1);
  EXPECT_EQ(engine_.itemCount, 0);
  EXPECT_TRUE(engine_.items.empty());
  EXPECT_FALSE(engine_.resumePointSet);
}

class RecoveryTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    const auto dir = dirs_.exeDir() / "File";
    engine_.setFileNames(dir / "ManuContour.dat", dir / "autosave.dat", dir / "AutosaveParam1.ini",
                         dir / "AutosaveParam2.ini");
    add(squareAt(0, 0, 4));
    add(lineFrom({10, 0, 0, 0, 0, 0}, {30, 0, 0, 0, 0, 0}));
    getCmdDeque().clear();
    buildJob();  // writes the contour file
  }
  // A progress record with `records` of its nine values.
  static void writeRecord(const std::filesystem::path& file, int counter, const AxisPosition& at, int context,
                          int executed, int records = 9) {
    CSerialEng out;
    ASSERT_TRUE(out.openWrite(file, true));
    const int values[9] = {counter,
                           roundHalfAway(at.x * 1000),
                           roundHalfAway(at.y * 1000),
                           roundHalfAway(at.z * 1000),
                           0,
                           0,
                           0,
                           context,
                           executed};
    for (int k = 0; k < records; ++k) out.writeInt(values[k]);
    ASSERT_TRUE(out.closeWrite());
  }
  // A fresh engine recovers the job.
  int recover() {
    engine_.items.clear();
    engine_.itemCount = 0;
    engine_.currentItem = 0;
    return engine_.recoverBreakPoint();
  }
};

TEST_F(RecoveryTest, NewerProgressRecordWins) {
  writeRecord(engine_.progressFile1, 41, {2, 0, 0, 0, 0, 0}, 1, 10);
  writeRecord(engine_.progressFile2, 42, {25, 0, 0, 0, 0, 0}, 3, 10);
  EXPECT_EQ(recover(), 0);
  EXPECT_EQ(engine_.itemCount, 5);
  EXPECT_EQ(engine_.currentItem, 3);
  EXPECT_NEAR(engine_.resumeFraction, 0.75, 1e-9);
  EXPECT_EQ(engine_.runMode, 1);
  EXPECT_TRUE(engine_.resumePointSet);
  EXPECT_EQ(engine_.breakPosition.x, 25);

  // The newer file lacks a record: the other one is taken.
  writeRecord(engine_.progressFile2, 42, {25, 0, 0, 0, 0, 0}, 3, 10, 8);
  EXPECT_EQ(recover(), 0);
  EXPECT_EQ(engine_.currentItem, 1);
  EXPECT_NEAR(engine_.resumeFraction, 2.0 / 16, 1e-9);

  // The older counter in the second file loses.
  writeRecord(engine_.progressFile2, 40, {25, 0, 0, 0, 0, 0}, 3, 10);
  EXPECT_EQ(recover(), 0);
  EXPECT_EQ(engine_.currentItem, 1);
}

TEST_F(RecoveryTest, ClosedContourNearItsStartAndPositionsOffThePath) {
  // The square's counters as the run sent its block; the recovered job lays it out alike.
  ASSERT_TRUE(run());
  const int first = engine_.items[1].pathStartCount, last = engine_.items[1].pathEndCount;
  ASSERT_GT(last, first + 700);
  const struct {
    AxisPosition at;
    int executed;
    double fraction;
  } cases[] = {
      {{0.1, 0, 0, 0, 0, 0}, first + 10, -2},  // just begun
      {{0.1, 0, 0, 0, 0, 0}, last - 10, 2},    // about to end
      {{0, 0.1, 0, 0, 0, 0}, last, 2},         // in the gas after the path
      {{2, 0, 0, 0, 0, 0}, last, 2},           // finished, wherever the card stood
      {{2, 0, 0, 0, 0, 0}, first + 100, 2.0 / 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << " after " << c.executed);
    writeRecord(engine_.progressFile1, 7, c.at, 1, c.executed);
    EXPECT_EQ(recover(), 0);
    EXPECT_EQ(engine_.items[1].pathStartCount, first);
    EXPECT_EQ(engine_.items[1].pathEndCount, last);
    EXPECT_NEAR(engine_.resumeFraction, c.fraction, 1e-9);
  }
  // Without a feed speed the block cannot be laid out: near its start the contour counts as
  // not finished.
  block().layers[0].MaunSpeed = 0;
  writeRecord(engine_.progressFile1, 7, {0.1, 0, 0, 0, 0, 0}, 1, 1000000);
  EXPECT_EQ(recover(), 0);
  EXPECT_EQ(engine_.resumeFraction, -2.0);
  block().layers[0].MaunSpeed = 20;

  block().soft.EnableDebugLog = true;
  writeRecord(engine_.progressFile1, 7, {2, 3, 0, 0, 0, 0}, 1, 10);
  EXPECT_EQ(recover(), 1);
  EXPECT_FALSE(engine_.resumePointSet);
  EXPECT_EQ(log_.lines.back().first, L"find break point failed");
  // A context beyond the job is taken as its last item, an idle move that always holds the point.
  writeRecord(engine_.progressFile1, 7, {2, 3, 0, 0, 0, 0}, engine_.itemCount + 2, 10);
  EXPECT_EQ(recover(), 0);
  EXPECT_EQ(engine_.currentItem, engine_.itemCount - 1);
}

TEST_F(RecoveryTest, MissingFiles) {
  // No progress file.
  EXPECT_EQ(recover(), 3);
  // A short one is no progress file either.
  writeRecord(engine_.progressFile1, 3, {2, 0, 0, 0, 0, 0}, 1, 10, 5);
  EXPECT_EQ(recover(), 3);
  // No contour file, or one without contours.
  writeRecord(engine_.progressFile1, 3, {2, 0, 0, 0, 0, 0}, 1, 10);
  std::filesystem::remove(engine_.contourFile);
  EXPECT_EQ(recover(), 2);
  {
    CSerialEng out;
    ASSERT_TRUE(out.openWrite(engine_.contourFile, true));
    out.writeInt(0);
    ASSERT_TRUE(out.closeWrite());
  }
  EXPECT_EQ(recover(), 2);
  EXPECT_EQ(engine_.itemCount, 0);
}

// Records belong to their run: a run from the job's start removes those of earlier runs and
// writes none while the card still reports the context it had when the run began.
TEST_F(RecoveryTest, RecordsOfAnEarlierRunAreNeverTaken) {
  writeRecord(engine_.progressFile1, 41, {25, 0, 0, 0, 0, 0}, 3, 10);
  writeRecord(engine_.progressFile2, 42, {26, 0, 0, 0, 0, 0}, 3, 60);
  // A resumed run keeps them: they are its own.
  engine_.runMode = 1;
  engine_.currentItem = 3;
  engine_.resumeFraction = 0.5;
  ASSERT_TRUE(engine_.runJob(false));
  EXPECT_TRUE(std::filesystem::exists(engine_.progressFile1));
  EXPECT_TRUE(std::filesystem::exists(engine_.progressFile2));

  run_.context[0] = 4;  // where the card ended that job
  run_.context[1] = 900;
  ASSERT_TRUE(run());
  EXPECT_FALSE(std::filesystem::exists(engine_.progressFile1));
  EXPECT_FALSE(std::filesystem::exists(engine_.progressFile2));
  engine_.writeProgressRecord();
  EXPECT_EQ(recover(), 3);
  run_.context[0] = 0;  // the card began the new run
  run_.context[1] = 3;
  engine_.writeProgressRecord();
  ProgressRecord r;
  ASSERT_TRUE(readProgressRecord(engine_.progressFile1, r));
  EXPECT_EQ(r.context, 0);
  EXPECT_EQ(r.contextItems, 3);
}

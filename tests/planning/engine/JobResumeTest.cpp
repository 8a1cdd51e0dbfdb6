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
  add(squareAt(0, 0, 4));
  add(lineFrom({10, 0, 0, 0, 0, 0}, {30, 0, 0, 0, 0, 0}));
  ASSERT_EQ(buildJob(), 5);
  engine_.items[1].blockItemCount = 100;
  const struct {
    int item;
    AxisPosition at;
    int executed;
    double fraction;
  } cases[] = {
      {1, {2, 0, 0, 0, 0, 0}, 50, 2.0 / 16},     // along the square's first side
      {1, {0, 1, 0, 0, 0, 0}, 50, 15.0 / 16},    // on its last side
      {1, {0.1, 0, 0, 0, 0, 0}, 50, -2},         // near the closed contour's start: again
      {1, {0, 0.1, 0, 0, 0, 0}, 150, 2},         // ... unless its block had run out: finished
      {1, {2, 0.5, 0, 0, 0, 0}, 50, -2},         // not on the path: the item starts again
      {3, {10.1, 0, 0, 0, 0, 0}, 500, -2},       // near an open contour's start
      {3, {29.9, 0, 0, 0, 0, 0}, 0, 2},          // ... and near its end
      {3, {25, 0.1, 0, 0, 0, 0}, 10, 0.75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    engine_.currentItem = 0;
    ASSERT_EQ(locate(c.item, c.executed, c.at), 0);
    EXPECT_EQ(engine_.currentItem, c.item);
    EXPECT_NEAR(engine_.resumeFraction, c.fraction, 1e-4);
    EXPECT_TRUE(engine_.resumePointSet);
  }
  int lines = 0;
  for (const auto& [text, rgb] : log_.lines) lines += text.rfind(L"MainCardInfo(CtIdx:3 ItemIdx:10) Calc(0+2 = 2)", 0) == 0;
  EXPECT_EQ(lines, 1);
}

TEST_F(BreakTest, ContextOutsideTheJobResumeRightAfterAResumeAndADeletedContour) {
  add(squareAt(0, 0, 4));
  buildJob();
  EXPECT_EQ(locate(engine_.itemCount + 2, 0, {0, 0, 0, 0, 0, 0}), 1);
  EXPECT_EQ(engine_.resumeFraction, 2.0);
  EXPECT_FALSE(engine_.resumePointSet);
  EXPECT_EQ(locate(-1, 0, {0, 0, 0, 0, 0, 0}), 1);
  EXPECT_EQ(engine_.resumeFraction, -2.0);

  // Stopped less than 500 ms after a resume inside the same item: the same place again.
  engine_.currentItem = 1;
  engine_.manualResumeFraction = 0.3;
  EXPECT_EQ(locate(1, 499, {2, 0, 0, 0, 0, 0}), 0);
  EXPECT_DOUBLE_EQ(engine_.resumeFraction, 0.3);
  AxisPosition p;
  engine_.items[1].graph->pointAt(p, 0.3);
  EXPECT_NEAR(view_.resumePoint.x, p.x, 1e-9);
  EXPECT_NEAR(view_.resumePoint.y, p.y, 1e-9);
  EXPECT_EQ(locate(1, 500, {2, 0, 0, 0, 0, 0}), 0);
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
  // 16 mm at 20 mm/s: 800 ms + 100 ms + 200 ms = 1100 periods of 1 ms.
  for (const auto& [executed, fraction] : {std::pair{1100, -2.0}, std::pair{1101, 2.0}}) {
    writeRecord(engine_.progressFile1, 7, {0.1, 0, 0, 0, 0, 0}, 1, executed);
    EXPECT_EQ(recover(), 0);
    EXPECT_EQ(engine_.resumeFraction, fraction);
  }
  // Without a feed speed the contour counts as not finished.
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

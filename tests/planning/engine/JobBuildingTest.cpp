// Process items from the drawing, the return move, the contour file, the stale-job test, the
// coordinate reset, the progress record and the small queries.
#include <gtest/gtest.h>

#include <sys/fsuid.h>
#include <unistd.h>

#include <fstream>

#include "app/core/SerialEng.h"
#include "app/model/drawing/OperationCmds.h"
#include "tests/planning/engine/EngineFixture.h"

using namespace enginetest;

namespace {

std::vector<int> kinds(const CGraphNcDataEng& e) {
  std::vector<int> out;
  for (const ProcessItem& item : e.items) out.push_back(item.kind);
  return out;
}

// A folder nobody may write to for the life of the object; as root the file accesses of this
// thread are made as an unprivileged user, which the folder's permissions then stop.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                              std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                              std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    if (::geteuid() == 0) ::setfsuid(65534);
  }
  ~ReadOnlyFolder() {
    if (::geteuid() == 0) ::setfsuid(0);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace

TEST_F(EngineTest, ItemsOfAJob) {
  motion_.position = {-5, -5, 0, 0, 0, 0};
  CGlyContour* c = add(squareAt(10, 10, 5));
  ASSERT_EQ(buildJob(), 3);
  EXPECT_EQ(kinds(engine_), (std::vector<int>{terminalIdleMove, weldPass, terminalIdleMove}));
  EXPECT_TRUE(isNearAxis(engine_.items[0].points[0], motion_.position, 1e-12));
  EXPECT_TRUE(isNearAxis(engine_.items[0].points[1], {10, 10, 0, 0, 0, 0}, 1e-9));
  EXPECT_EQ(engine_.items[1].graph, c);
  // Return to the first pass's start (type 0).
  EXPECT_TRUE(isNearAxis(engine_.items[2].points[1], {10, 10, 0, 0, 0, 0}, 1e-9));

  block().layers[0].IsPreHeatMaun = true;
  ASSERT_EQ(buildJob(), 5);
  EXPECT_EQ(kinds(engine_), (std::vector<int>{terminalIdleMove, preHeatPass, idleMove, weldPass, terminalIdleMove}));
  // The move after the pre-heat pass goes back to where the approach came from.
  EXPECT_TRUE(isNearAxis(engine_.items[2].points[1], motion_.position, 1e-12));

  block().layers[0].IsPreHeatMaun = false;
  add(squareAt(30, 10, 5));
  block().work.ReturnPtTypeAfterManu = 1;
  ASSERT_EQ(buildJob(), 4);
  EXPECT_EQ(kinds(engine_), (std::vector<int>{terminalIdleMove, weldPass, idleMove, weldPass}));
  EXPECT_TRUE(isNearAxis(engine_.items[2].points[0], engine_.items[1].endPoint(), 1e-12));

  block().layers[0].NoManu = true;  // layers left out of the job
  EXPECT_EQ(buildJob(), 0);
}

TEST_F(EngineTest, ReturnMoveOfRotaryAxes) {
  struct Case {
    int type;
    double start, target, expected;
  };
  // A rotary axis turns at most half a turn back: -180 is unwrapped to +180.
  const Case cases[] = {{2, 350, 10, 370}, {2, 190, 10, 370}, {2, 10, 350, -10}, {2, 725, 10, 730},
                        {3, 350, 10, 350}, {0, 350, 10, 10}};
  for (const Case& c : cases) {
    block().axes[3].EnableType = c.type;
    std::vector<CGlyContour*> list{add(lineFrom({c.target, 0, 0, c.target, 0, 0}, {c.target + 5, 0, 0, c.start, 0, 0}))};
    engine_.buildProcessItems(list);
    ASSERT_EQ(engine_.itemCount, 3);
    EXPECT_DOUBLE_EQ(engine_.items[2].points[1].a, c.expected) << c.type << " " << c.start;
    EXPECT_DOUBLE_EQ(engine_.items[2].points[1].x, c.target);
  }
  block().axes[3].EnableType = 3;
  block().work.ReturnPtTypeAfterManu = 2;  // to zero, except on axes without origin
  engine_.buildProcessItems({add(lineFrom({1, 2, 0, 0, 0, 0}, {4, 2, 0, 33, 0, 0}))});
  EXPECT_TRUE(isNearAxis(engine_.items[2].points[1], {0, 0, 0, 33, 0, 0}, 1e-12));
}

TEST_F(EngineTest, StationsHeightAndSecondCoordinates) {
  CGlyContour* a = add(squareAt(0, 0, 5));
  CGlyContour* b = add(squareAt(10, 0, 5));
  CGlyContour* c = add(squareAt(20, 0, 5));
  a->doubleStationPort = 1;
  b->doubleStationPort = 2;
  engine_.buildJob(2);
  ASSERT_EQ(engine_.itemCount, 5);
  EXPECT_EQ(engine_.items[1].graph, b);
  EXPECT_EQ(engine_.items[3].graph, c);

  block().autoHeight.Enable = true;
  block().autoHeight.SysZPos = 3.0;
  block().autoHeight.SensorZPos = 0.5;
  engine_.buildJob(0);
  ASSERT_EQ(engine_.itemCount, 7);
  EXPECT_TRUE(engine_.items[1].followHeight);
  EXPECT_DOUBLE_EQ(engine_.items[1].startPoint().z, 3.5);

  block().autoHeight.Enable = false;
  block().soft.DoubleCoord = true;
  block().soft.subCoordDebug = true;
  motion_.position = {7, 8, 1, 0, 0, 0};
  engine_.buildJob(0);
  ASSERT_EQ(engine_.itemCount, 7);
  EXPECT_EQ(engine_.items[1].placementMode, 2);
  // The contour runs on A and B while X and Y stay at the machine position.
  EXPECT_TRUE(isNearAxis(engine_.items[3].startPoint(), {7, 8, 0, 10, 0, 0}, 1e-9));
  EXPECT_TRUE(isNearAxis(engine_.items[0].points[0], {7, 8, 1, 7, 8, 0}, 1e-9));
}

TEST_F(EngineTest, SubDrawingsAndGroups) {
  // A contour standing for a sub-drawing brings the contours of its first instance, placed by
  // its start.
  CGlyContour* sub = add(squareAt(100, 50, 2));
  sub->subGraphId = 3;
  sub->subGraphCopies.resize(2);
  sub->subGraphCopies[0].push_back(squareAt(0, 0, 5));
  sub->subGraphCopies[0].push_back(squareAt(10, 0, 5));
  sub->subGraphCopies[1].push_back(squareAt(20, 0, 5));
  // A vision contour groups the contours its first node names; it gets no pre-heat pass.
  CGlyContour* eye = add(squareAt(0, 0, 1));
  CGlyContour* a = add(squareAt(10, 10, 3));
  CGlyContour* b = add(squareAt(20, 10, 3));
  eye->extras().vision.nodes.resize(1);
  eye->extras().vision.nodes[0].refs.byId.values = {b->graphId, a->graphId, 999};
  block().layers[0].IsPreHeatMaun = true;
  buildJob();
  std::vector<int> expected{terminalIdleMove, preHeatPass, idleMove, weldPass,  // first instance member
                            idleMove,         preHeatPass, idleMove, weldPass,  // second member
                            idleMove,         weldPass,                         // the vision contour
                            idleMove,         preHeatPass, idleMove, weldPass,  // a
                            idleMove,         preHeatPass, idleMove, weldPass,  // b
                            terminalIdleMove};
  ASSERT_EQ(kinds(engine_), expected);
  EXPECT_EQ(engine_.items[3].placementMode, 1);
  EXPECT_TRUE(isNearAxis(engine_.items[3].startPoint(), {100, 50, 0, 0, 0, 0}, 1e-9));
  EXPECT_TRUE(isNearAxis(engine_.items[7].startPoint(), {110, 50, 0, 0, 0, 0}, 1e-9));
  EXPECT_EQ(engine_.items[9].graph, eye);
  EXPECT_EQ(engine_.items[9].groupGraphs, (std::vector<CGlyContour*>{b, a}));
}

TEST_F(EngineTest, ContourFileOncePerUnchangedDrawing) {
  engine_.setDefaultFileNames();
  const auto file = engine_.contourFile;
  add(squareAt(0, 0, 5));
  add(squareAt(10, 0, 5));
  manager().graphs[1]->layer = 3;
  block().layers[3].NoManu = true;  // not machined: not in the file
  add(squareAt(20, 0, 5));
  k7mtest::writeAll(engine_.autosaveFile, "old");

  // An empty command store always counts as a change.
  buildJob();
  buildJob();
  EXPECT_EQ(autosaves_, 2);
  std::vector<int> indices;
  ASSERT_TRUE(readContourFile(file, indices));
  EXPECT_EQ(indices, (std::vector<int>{0, 2}));
  EXPECT_FALSE(std::filesystem::exists(engine_.autosaveFile));

  manager().translateXY({1, 0}, false);  // an undoable edit
  buildJob();
  EXPECT_EQ(autosaves_, 3);
  std::filesystem::remove(file);
  buildJob();  // the drawing is unchanged, but a deleted file is written again
  EXPECT_EQ(autosaves_, 3);
  EXPECT_TRUE(readContourFile(file, indices));
  EXPECT_EQ(indices, (std::vector<int>{0, 2}));
  getCmdDeque().undo();
  buildJob();
  EXPECT_EQ(autosaves_, 4);
  EXPECT_TRUE(readContourFile(file, indices));

  // Damaged files read as nothing.
  for (const char* text : {"KSevFlie\r\n2\r\n0\r\neof\r\n", "KSevFlie\r\n-1\r\neof\r\n", "KSevFlie\r\n1\r\n-4\r\neof\r\n",
                           "KSevFlie\r\n99999999\r\n1\r\neof\r\n", "garbage"}) {
    k7mtest::writeAll(file, text);
    EXPECT_FALSE(readContourFile(file, indices)) << text;
    EXPECT_TRUE(indices.empty());
  }
}

// Six circles, three on station 1 and three on station 2: the contour file always holds the job
// last built, and a write that failed is tried again.
TEST_F(EngineTest, ContourFileOfEachStationAndAfterAFailedWrite) {
  const auto folder = dirs_.exeDir() / "Job";
  std::filesystem::create_directories(folder);
  engine_.setFileNames(folder / "ManuContour.dat", folder / "autosave.dat", folder / "AutosaveParam1.ini",
                       folder / "AutosaveParam2.ini");
  for (int k = 0; k < 6; ++k) {
    auto c = fixtures::circle(5);
    c->translateXY({15.0 * k, 0});
    add(std::move(c))->doubleStationPort = k < 3 ? 1 : 2;
  }
  manager().translateXY({1, 0}, false);  // an undoable edit
  const auto contours = [&] {
    std::vector<int> indices;
    EXPECT_TRUE(readContourFile(engine_.contourFile, indices));
    return indices;
  };
  engine_.buildJob(1);
  EXPECT_EQ(contours(), (std::vector<int>{0, 1, 2}));
  {
    CSerialEng record;  // a record of the station-1 run
    ASSERT_TRUE(record.openWrite(engine_.progressFile1, true));
    for (int v : {5, 16000, 0, 0, 0, 0, 0, 1, 100}) record.writeInt(v);
    ASSERT_TRUE(record.closeWrite());
  }
  engine_.buildJob(2);
  EXPECT_EQ(contours(), (std::vector<int>{3, 4, 5}));
  EXPECT_FALSE(std::filesystem::exists(engine_.progressFile1));  // it belonged to the other job
  EXPECT_EQ(autosaves_, 1);  // one change of the drawing

  // After a crash the job of station 2 is recovered.
  {
    CSerialEng record;
    ASSERT_TRUE(record.openWrite(engine_.progressFile1, true));
    for (int v : {6, 51000, 0, 0, 0, 0, 0, 1, 100}) record.writeInt(v);
    ASSERT_TRUE(record.closeWrite());
    CGraphNcDataEng after;
    after.attach(&motion_, {});
    after.setFileNames(engine_.contourFile, engine_.autosaveFile, engine_.progressFile1, engine_.progressFile2);
    EXPECT_EQ(after.recoverBreakPoint(), 0);
    ASSERT_EQ(after.itemCount, 7);
    EXPECT_EQ(after.items[1].graph, manager().graphs[3]);
  }

  // A write that failed is retried by the next build of the same job.
  {
    ReadOnlyFolder readOnly(folder);
    engine_.buildJob(1);
  }
  EXPECT_EQ(contours(), (std::vector<int>{3, 4, 5}));  // the folder kept the old file
  engine_.buildJob(1);
  EXPECT_EQ(contours(), (std::vector<int>{0, 1, 2}));
  // A deleted file is written at the next build, the drawing unchanged.
  std::filesystem::remove(engine_.contourFile);
  engine_.buildJob(1);
  EXPECT_EQ(contours(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(autosaves_, 1);
}

TEST_F(EngineTest, StaleJobIsBuiltAgain) {
  add(squareAt(0, 0, 5));
  engine_.rebuildJobIfStale();
  EXPECT_EQ(engine_.itemCount, 3);
  CGlyContour* first = engine_.items[1].graph;
  engine_.items[1].done = true;  // a kept job stays as it is
  engine_.rebuildJobIfStale();
  EXPECT_TRUE(engine_.items[1].done);
  manager().removeAt(0);  // the contour left the drawing
  add(squareAt(10, 0, 5));
  engine_.rebuildJobIfStale();
  EXPECT_NE(engine_.items[1].graph, first);
  EXPECT_FALSE(engine_.items[1].done);
  delete first;
}

TEST_F(EngineTest, CoordinateReset) {
  struct Case {
    int type;
    double current, target, expected;
    unsigned mask;
  };
  const Case cases[] = {{2, 725, 10, 5, 8},       {2, 190.5, 10, -169.5, 8}, {2, 190, 10, 190, 0},
                        {2, -170.5, 10, 189.5, 8}, {3, 12.0005, 12, 12.0005, 0}, {3, 40, 12, 12, 8},
                        {0, 725, 10, 725, 0}};
  for (const Case& c : cases) {
    block().axes[3].EnableType = c.type;
    motion_.position = {1, 2, 0, c.current, 0, 0};
    motion_.coordResets.clear();
    motion_.resetCoordsResult = true;
    EXPECT_TRUE(engine_.resetAxisCoordinates({0, 0, 0, c.target, 0, 0}, false));
    if (c.mask == 0) {
      EXPECT_TRUE(motion_.coordResets.empty()) << c.current;
    } else {
      ASSERT_EQ(motion_.coordResets.size(), 1u) << c.current;
      EXPECT_NEAR(motion_.coordResets[0].a, c.expected, 1e-9) << c.current;
      EXPECT_EQ(motion_.coordResets[0].x, 1.0);  // X and Y are never changed
    }
  }
  // A refusal is logged with the mask and both positions.
  block().axes[2].EnableType = 3;
  block().axes[3].EnableType = 2;
  motion_.position = {0, 0, 5, 725, 0, 0};
  motion_.resetCoordsResult = false;
  EXPECT_FALSE(engine_.resetAxisCoordinates({0, 0, 1, 10, 0, 0}, false));
  const std::string log = k7mtest::readAll(dirs_.appData() / "K7M" / "ResetAxisCoordLog.txt");
  EXPECT_NE(log.find(" Set Axis failure. Mask:12 Now(0.000000,0.000000,5.000000,725.000000,0.000000,0.000000) "
                     "Dest(0.000000,0.000000,1.000000,5.000000,0.000000,0.000000)\n"),
            std::string::npos)
      << log;
}

TEST_F(EngineTest, ProgressRecord) {
  engine_.setDefaultFileNames();
  const auto one = engine_.progressFile1, two = engine_.progressFile2;
  motion_.context[0] = 4;
  motion_.context[1] = 77;
  motion_.position = {12.3456, -0.0005, 0, 0, 0, 1};
  for (int state : {kJobIdle, kJobPaused, kJobDryRun, kJobSimulating}) {
    block().work.JobState = state;
    engine_.writeProgressRecord();
  }
  EXPECT_FALSE(std::filesystem::exists(one));
  // Running: while the card still reports the context it had at the run's start (an earlier
  // run's) nothing is written.
  block().work.JobState = kJobRunning;
  engine_.writeProgressRecord();
  engine_.writeProgressRecord();
  EXPECT_FALSE(std::filesystem::exists(one));
  motion_.context[0] = 1;  // the card runs the run's blocks
  motion_.context[1] = 12;
  engine_.writeProgressRecord();
  engine_.writeProgressRecord();
  motion_.context[0] = 4;
  motion_.context[1] = 77;
  engine_.writeProgressRecord();
  ProgressRecord r;
  ASSERT_TRUE(readProgressRecord(one, r));
  EXPECT_EQ(r.counter, 2);
  EXPECT_EQ(r.position[0], 12346);
  EXPECT_EQ(r.position[1], -1);
  EXPECT_EQ(r.position[5], 1000);
  EXPECT_EQ(r.context, 4);
  EXPECT_EQ(r.contextItems, 77);
  ASSERT_TRUE(readProgressRecord(two, r));
  EXPECT_EQ(r.counter, 1);
  EXPECT_EQ(r.context, 1);
  // A pause ends the run: the next one writes again once the card has moved on.
  block().work.JobState = kJobPaused;
  engine_.writeProgressRecord();
  block().work.JobState = kJobRunning;
  engine_.writeProgressRecord();
  EXPECT_TRUE(readProgressRecord(two, r) && r.counter == 1);

  // A new engine goes on after the larger counter of the files left by the last run.
  CGraphNcDataEng next;
  next.attach(&motion_, {});
  next.setDefaultFileNames();
  next.writeProgressRecord();
  motion_.context[1] = 78;
  next.writeProgressRecord();
  ASSERT_TRUE(readProgressRecord(two, r));
  EXPECT_EQ(r.counter, 3);
  EXPECT_EQ(r.contextItems, 78);

  for (const char* text : {"KSevFlie\r\n1\r\n2\r\neof\r\n", "KSevFlie\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\nx\r\neof\r\n",
                           "KSevFlie\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n"}) {
    k7mtest::writeAll(one, text);
    EXPECT_FALSE(readProgressRecord(one, r)) << text;
  }
}

TEST_F(EngineTest, MotionParametersAndDivisors) {
  block().work.AccTime = 125;
  block().work.MoveAcc = 3000;
  block().autoHeight.runtimeZOffset = 4.0;
  engine_.loadMotionParams();
  EXPECT_DOUBLE_EQ(engine_.idleJerk, 2 * 3000 / 0.125);
  EXPECT_DOUBLE_EQ(engine_.planParams.accelerationTime, 0.125);
  EXPECT_DOUBLE_EQ(engine_.planParams.acceleration, 3000);
  EXPECT_DOUBLE_EQ(engine_.planParams.feedSpeed, 200);
  EXPECT_DOUBLE_EQ(block().autoHeight.runtimeZOffset, 0.0);

  // A full scale of 0 leaves its analogue item out.
  block().daGroup.daPorts[kDaJointProtectGas].port = 2;
  block().daGroup.daPorts[kDaJointProtectGas].maxValue = 0.0;
  block().daGroup.daPorts[kDaOpticProtectGas].port = 1;
  block().daGroup.daPorts[kDaOpticProtectGas].maxValue = 10.0;
  block().layers[0].HeadProtectGasPressure = 2.5;
  std::vector<MotionItem> items;
  engine_.addGasOn(items, 0);
  ASSERT_EQ(count(items, MotionItemKind::Analog), 1);
  EXPECT_EQ(items[1].analogA, 1 << 16 | 2500);
}

TEST_F(EngineTest, Queries) {
  PiecewiseLinearTable table{{{0, 0}, {5, 10}, {10, 30}}};
  EXPECT_DOUBLE_EQ(table.valueAt(2.5), 5);
  EXPECT_DOUBLE_EQ(table.valueAt(12), 38);
  EXPECT_DOUBLE_EQ(table.valueAt(-1), -2);
  EXPECT_DOUBLE_EQ((PiecewiseLinearTable{{{1, 1}}}.valueAt(7)), 7);

  const AxisPosition a{1, 1, 0, 0, 0, 0};
  EXPECT_TRUE(CGraphNcDataEng::isOnSegment(a, a, a, 0.01));
  EXPECT_TRUE(CGraphNcDataEng::isOnSegment({2, 2, 0, 0, 0, 0}, a, {3, 3, 0, 0, 0, 0}, 0.01));
  EXPECT_FALSE(CGraphNcDataEng::isOnSegment({2, 2.1, 0, 0, 0, 0}, a, {3, 3, 0, 0, 0, 0}, 0.01));

  std::vector<AxisPosition> samples(250);
  for (size_t k = 0; k < samples.size(); ++k) samples[k] = {double(k), 0, 0, 0, double(k) * 2, 0};
  engine_.addPathPreview(samples);
  ASSERT_EQ(view_.tracks.size(), 1u);
  EXPECT_EQ(view_.tracks[0], (std::vector<Point2d>{{0, 0}, {100, 0}, {200, 0}}));
  block().soft.previewOnAB = true;
  engine_.addPathPreview(samples);
  EXPECT_EQ(view_.tracks[1][1], (Point2d{0, 200}));

  // Work area: a drawing 0.0004 mm wide counts as 0.1 mm wide.
  add(lineFrom({99.95, 0, 0, 0, 0, 0}, {99.9504, 10, 0, 0, 0, 0}));
  bool ok = true;
  engine_.alignAndCheckWorkArea(&ok);
  EXPECT_FALSE(ok);
  view_.area = {-100, -100, 100.1, 100};
  engine_.alignAndCheckWorkArea(&ok);
  EXPECT_TRUE(ok);
  // Aligned to the tool without a command; the taught points move with the drawing.
  block().work.AutoAlignToolBeforeManu = true;
  motion_.position = {1, 1, 0, 0, 0, 0};
  AxisPosition before;
  manager().graphs[0]->getStartPosition(before);
  TeachPoint taught;
  taught.pose = {50, 60, 0, 0, 0, 0};
  manager().teachProgram.points = {taught};
  engine_.alignAndCheckWorkArea(nullptr);
  AxisPosition start;
  manager().graphs[0]->getStartPosition(start);
  EXPECT_TRUE(isNearAxis(start, motion_.position, 1e-9));
  EXPECT_EQ(getCmdDeque().count(), 0);
  EXPECT_NEAR(manager().teachProgram.points[0].pose.x, 50 + start.x - before.x, 1e-9);
  EXPECT_NEAR(manager().teachProgram.points[0].pose.y, 60 + start.y - before.y, 1e-9);
  manager().teachProgram.clear();

  engine_.buildJob(0);
  engine_.setResumePoint({3, 4}, 0, 0.25);
  EXPECT_EQ(engine_.currentItem, 1);
  EXPECT_TRUE(view_.resumeShown);
  EXPECT_TRUE(engine_.canStepForward());
  EXPECT_TRUE(engine_.canStepBackward());
}

TEST_F(EngineTest, PrepareStartAndOffsetAtAPause) {
  block().work.LaserGateIsAutoInManu = true;
  block().soft.previewOnAB = true;
  engine_.prepareStart(false, true);
  EXPECT_FALSE(engine_.resumePointSet);

  CGlyContour* c = add(squareAt(0, 0, 5));
  buildJob();
  engine_.plcPauseItem = 1;
  engine_.plcPauseStart = {0, 0, 0, 0, 0, 0};
  motion_.position = {2, 3, 0, 0, 0, 0};
  engine_.applyMachineOffsetToGraphs();
  AxisPosition start;
  c->getStartPosition(start);
  EXPECT_TRUE(isNearAxis(start, motion_.position, 1e-9));
  EXPECT_EQ(getCmdDeque().count(), 1);  // the operator can undo it
  EXPECT_EQ(view_.redraws, 1);
}

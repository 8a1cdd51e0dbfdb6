// The simulation, the frame run round the drawing's bounds and idle moves through positions, on
// a recording motion module and a recording view.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "tests/planning/engine/RunFixture.h"

using namespace enginetest;

namespace {

// A view that keeps the preview lists and calls back on each.
class TrackView final : public ViewOverlayStandIn {
 public:
  void appendSimTrack(std::vector<Point2d> points) override {
    tracks.push_back(std::move(points));
    if (onAppend) onAppend();
  }
  void clearSimTrack() override { tracks.clear(); }
  Rect2d workArea() const override { return {}; }

  std::vector<std::vector<Point2d>> tracks;
  std::function<void()> onAppend;
};

struct Pulses {
  long long x = 0, y = 0;
};

}  // namespace

class MovesTest : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    EngineServices services;
    services.log = &log_;
    services.view = &track_;
    services.clock = &clock_;
    engine_.attach(&run_, services);
  }
  TrackView track_;
};

TEST_F(MovesTest, SimulationKeepsEveryHundredthPointOfEachItem) {
  add(squareAt(0, 0, 4));
  add(squareAt(10, 0, 4));
  run_.position = {-3, -2, 0, 0, 0, 0};
  ASSERT_EQ(buildJob(), 5);
  block().work.JobState = kJobSimulating;
  EXPECT_TRUE(engine_.simulateJob());
  EXPECT_FALSE(engine_.running);
  EXPECT_TRUE(run_.sent.empty());
  ASSERT_EQ(track_.tracks.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    const int points = engine_.items[i].blockItemCount;
    EXPECT_GT(points, 100) << i;
    EXPECT_EQ(track_.tracks[i].size(), static_cast<size_t>((points - 1) / 100 + 1)) << i;
  }
  // The first item: the idle move from the machine to the first contour, every 100th point.
  std::vector<AxisPosition> move;
  engine_.planIdleMove(move, run_.position, engine_.items[0].points.back());
  ASSERT_EQ(static_cast<int>(move.size()), engine_.items[0].blockItemCount);
  for (size_t k = 0; k < track_.tracks[0].size(); ++k) {
    EXPECT_EQ(track_.tracks[0][k].x, move[100 * k].x);
    EXPECT_EQ(track_.tracks[0][k].y, move[100 * k].y);
  }
  // A pass: its path from its start once round.
  EXPECT_NEAR(track_.tracks[1].front().x, 0, 1e-9);
  EXPECT_NEAR(track_.tracks[3].front().x, 10, 1e-9);

  // Stopped by the operator while the fourth item is computed: three lists.
  track_.tracks.clear();
  track_.onAppend = [&] {
    if (track_.tracks.size() == 3) block().work.JobState = kJobIdle;
  };
  block().work.JobState = kJobSimulating;
  EXPECT_TRUE(engine_.simulateJob());
  EXPECT_EQ(track_.tracks.size(), 3u);
  EXPECT_FALSE(engine_.running);
}

TEST_F(MovesTest, FrameRunFromTheNearestCornerOnce) {
  block().work.EmptyMoveSpeed = 2000;  // capped at 500 pulses per period
  block().work.MoveAcc = 20000;
  add(lineFrom({0, 0, 0, 0, 0, 0}, {100, 50, 0, 0, 0, 0}));
  run_.position = {100, 5, 0, 0, 0, 0};
  run_.resetRunStateResult = true;
  engine_.resumePointSet = true;
  block().work.JobState = kJobIdle;
  ASSERT_TRUE(engine_.runBoundingBox());
  EXPECT_EQ(block().work.JobState, kJobIdle);  // the caller's state machine enters the frame trace
  EXPECT_FALSE(engine_.resumePointSet);
  EXPECT_EQ(engine_.lastMarker, 1);
  ASSERT_EQ(run_.sent.size(), 1u);
  EXPECT_TRUE(run_.sent[0].last);
  const std::vector<MotionItem>& items = run_.sent[0].items;
  ASSERT_EQ(items[0].kind, MotionItemKind::Context);
  EXPECT_EQ(items[0].value, 1);

  // Corner by corner from C1: (100, 0), (100, 50), (0, 50), (0, 0), (100, 0).
  const Pulses corners[] = {{100000, 0}, {100000, 50000}, {0, 50000}, {0, 0}, {100000, 0}};
  Pulses at{100000, 5000};
  size_t next = 0;
  int fastest = 0;
  for (size_t k = 1; k < items.size(); ++k) {
    ASSERT_EQ(items[k].kind, MotionItemKind::Step);
    at.x += items[k].steps[0];
    at.y += items[k].steps[1];
    fastest = std::max({fastest, std::abs(int{items[k].steps[0]}), std::abs(int{items[k].steps[1]})});
    if (next < 5 && at.x == corners[next].x && at.y == corners[next].y) ++next;
  }
  EXPECT_EQ(next, 5u);
  EXPECT_EQ(at.x, 100000);
  EXPECT_EQ(at.y, 0);
  EXPECT_LE(fastest, 500);  // 500 mm/s
  EXPECT_GT(fastest, 450);

  // The module still busy: nothing is sent.
  run_.sent.clear();
  run_.resetRunStateResult = false;
  block().work.JobState = kJobIdle;
  EXPECT_FALSE(engine_.runBoundingBox());
  EXPECT_TRUE(run_.sent.empty());
  EXPECT_EQ(block().work.JobState, kJobIdle);
}

TEST_F(MovesTest, FrameRunOfAPointSendsNothing) {
  auto point = fixtures::onePoint();
  add(std::move(point));
  run_.position = {5, 6, 0, 0, 0, 0};
  run_.resetRunStateResult = true;
  block().work.JobState = kJobIdle;
  EXPECT_FALSE(engine_.runBoundingBox());
  EXPECT_TRUE(run_.sent.empty());
  EXPECT_EQ(block().work.JobState, kJobIdle);
}

TEST_F(MovesTest, MovesThroughPositions) {
  EXPECT_TRUE(engine_.moveThroughPoints({{1, 2, 0, 0, 0, 0}}));
  ASSERT_EQ(run_.sent.size(), 1u);
  ASSERT_EQ(run_.sent[0].items.size(), 1u);
  EXPECT_EQ(run_.sent[0].items[0].kind, MotionItemKind::Context);
  EXPECT_EQ(run_.sent[0].items[0].value, 1);
  EXPECT_TRUE(run_.sent[0].last);

  run_.sent.clear();
  EXPECT_TRUE(engine_.moveThroughPoints({{0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}, {10, -5, 2, 0, 0, 0}}));
  ASSERT_EQ(run_.sent.size(), 1u);
  const std::vector<MotionItem>& items = run_.sent[0].items;
  long long sum[3] = {};
  for (size_t k = 1; k < items.size(); ++k)
    for (int a = 0; a < 3; ++a) sum[a] += items[k].steps[a];
  EXPECT_EQ(sum[0], 10000);
  EXPECT_EQ(sum[1], -5000);
  EXPECT_EQ(sum[2], 2000);
  EXPECT_EQ(engine_.lastMarker, 1);
}

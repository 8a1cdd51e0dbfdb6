// Selection, box selection, drags, manual ordering, picking and the point catcher.
#include <gtest/gtest.h>

#include <random>

#include "app/model/drawing/GraphPickIndex.h"
#include "tests/app/model/drawing/GraphFixtures.h"

using namespace fixtures;

class SelectionTest : public ManagerTest {
 protected:
  // Square i covers x from 20 * i to 20 * i + 10 and y from 0 to 10, and gets id i + 1. The click
  // points below follow from this: (20, 5) lies on the left side of square 1, (15, 5) in a gap.
  void fillRow(int n) {
    for (int i = 0; i < n; ++i) m.graphs.push_back(squareAt(20.0 * i, 0, 10));
    m.assignGraphIds();
    m.refreshBounds();
  }
  std::vector<int> selectedIds() const {
    std::vector<int> out;
    for (int i : m.selection) out.push_back(m.graphs[i]->graphId);
    return out;
  }
};

TEST_F(SelectionTest, SelectNextWrapsAndRefusesBadNumbers) {
  fillRow(5);
  // Index 4 is the last of five, so a step forward wraps to 0. With nothing selected, a step back
  // starts from the end and gives 4.
  m.selectOnly(4);
  EXPECT_TRUE(m.selectNext(std::nullopt, true));
  EXPECT_EQ(m.selection, std::vector<int>{0});
  m.deselectAll();
  EXPECT_TRUE(m.selectNext(std::nullopt, false));
  EXPECT_EQ(m.selection, std::vector<int>{4});
  EXPECT_TRUE(m.selectNext(std::nullopt, false));
  EXPECT_EQ(m.selection, std::vector<int>{3});
  // A given number counts from 1: with five graphs 0, 6 and -1 are refused and the selection
  // stays, while 2 selects index 1 below.
  for (int bad : {0, 6, -1}) {
    EXPECT_FALSE(m.selectNext(bad, true));
    EXPECT_EQ(m.selection, std::vector<int>{3});
  }
  EXPECT_TRUE(m.selectNext(2, false));
  EXPECT_EQ(m.selection, std::vector<int>{1});
  EXPECT_TRUE(at(1)->selected && !at(3)->selected);
  CGraphManager empty;
  EXPECT_FALSE(empty.selectNext(std::nullopt, true));
}

TEST_F(SelectionTest, SelectSimilarTakesStrictBandsAndTheSameClosedState) {
  // Against the first, 100 by 50, widths 81 and 119 pass while 80 and 120 do not, and heights 41
  // and 59 pass while 40 does not. The last has the very same size but is open.
  fill({rectAt(0, 0, 100, 50), rectAt(0, 100, 81, 59), rectAt(0, 200, 80, 50), rectAt(0, 300, 120, 50),
        rectAt(0, 400, 119, 41), rectAt(0, 500, 100, 40), openAt(0, 600, 100, 50)});
  m.selectOnly(0);
  m.selectSimilar();
  EXPECT_EQ(m.selection, (std::vector<int>{0, 1, 4}));
  for (int i : {2, 3, 5, 6}) EXPECT_FALSE(at(i)->selected) << i;

  // Two selected, or none: nothing happens.
  m.selectSimilar();
  EXPECT_EQ(m.selection.size(), 3u);

  // Zero size matches nothing, itself included.
  auto* dot = onePoint().release();
  fill({dot});
  m.selectOnly(7);
  m.selectSimilar();
  EXPECT_TRUE(m.selection.empty());
  EXPECT_FALSE(dot->selected);
}

TEST_F(SelectionTest, BoxDirectionAndAddingNeverListTwice) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10), openAt(0, 30, 10, 10)});
  // Over part of the first square.
  const Rect2d part(-5, -5, 5, 5);
  // With the second argument true a graph counts when the box meets part of it; with false it must
  // lie inside. The same box therefore takes the square from 0 to 10 first and then, finding
  // nothing, empties the selection.
  EXPECT_TRUE(m.selectInBox(part, true, false));
  EXPECT_EQ(m.selection, std::vector<int>{0});
  EXPECT_FALSE(m.selectInBox(part, false, false));
  EXPECT_TRUE(m.selection.empty());
  EXPECT_FALSE(at(0)->selected);
  EXPECT_TRUE(m.selectInBox(Rect2d(-1, -1, 11, 11), false, false));
  EXPECT_TRUE(m.selectInBox(Rect2d(-1, -1, 31, 11), false, true));
  EXPECT_EQ(m.selection, (std::vector<int>{0, 1}));
  m.selectAll();
  m.invertSelection();
  EXPECT_TRUE(m.selection.empty());
  m.selectOnly(1);
  m.invertSelection();
  EXPECT_EQ(m.selection, (std::vector<int>{0, 2}));
  m.selectOpen();
  EXPECT_EQ(m.selection, std::vector<int>{2});
}

TEST_F(SelectionTest, ClickSelection) {
  fillRow(3);
  CPointCatcher& pc = m.pointCatcher;
  EXPECT_TRUE(m.selectAtPoint({20, 5}, 0.5, false));
  EXPECT_EQ(m.selection, std::vector<int>{1});
  EXPECT_TRUE(pc.selectAtPoint(m.graphs, m.selection, {0, 5}, 0.5, true));
  EXPECT_EQ(m.selection, (std::vector<int>{0, 1}));
  // An additive click on a selected graph deselects only that one.
  EXPECT_TRUE(pc.selectAtPoint(m.graphs, m.selection, {20, 5}, 0.5, true));
  EXPECT_EQ(m.selection, std::vector<int>{0});
  EXPECT_FALSE(at(1)->selected);
  // An additive miss leaves {0} selected, which the next plain click needs in order to have
  // something to clear; the last click finds nothing to clear and returns false.
  EXPECT_FALSE(pc.selectAtPoint(m.graphs, m.selection, {15, 5}, 0.5, true));
  // A plain click on empty space clears a selection and says so.
  EXPECT_TRUE(pc.selectAtPoint(m.graphs, m.selection, {15, 5}, 0.5, false));
  EXPECT_TRUE(m.selection.empty());
  EXPECT_FALSE(at(0)->selected);
  EXPECT_FALSE(pc.selectAtPoint(m.graphs, m.selection, {15, 5}, 0.5, false));
}

TEST_F(SelectionTest, DragReleasedNearItsStartChangesNothing) {
  fillRow(3);
  m.selectOnly(1);
  const double tol = 0.5;
  ASSERT_TRUE(m.beginMoveSelection({25, 0.1}, tol));  // grabs the edge at (25, 0)
  EXPECT_TRUE(m.dragging);
  EXPECT_TRUE(m.moveSelectionTo({25.4, 0.3}, tol));
  // The release is 0.55 from the grabbed point in x and in y. That is 0.78 in a straight line,
  // more than the 0.65 that counts as a move further down, so the straight distance is not what
  // decides.
  EXPECT_FALSE(m.endMoveSelection({25.55, 0.55}, tol, false));  // 1.1 tolerances
  EXPECT_FALSE(m.dragging);
  EXPECT_EQ(getCmdDeque().count(), 0);
  EXPECT_EQ(at(1)->bounds, Rect2d(20, 0, 30, 10));

  // A plain click on one of several selected graphs (a drag that never moved) keeps them all
  // selected and leaves no preview to be drawn over their dashed paths.
  m.selectAll();
  ASSERT_TRUE(m.beginMoveSelection({25, 0}, tol));
  EXPECT_FALSE(m.endMoveSelection({25, 0}, tol, false));
  EXPECT_EQ(m.selection, (std::vector<int>{0, 1, 2}));
  for (int i = 0; i < 3; ++i) {
    const auto* c = dynamic_cast<const CGlyContour*>(at(i));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->selected) << i;
    EXPECT_TRUE(c->drag().previews.empty()) << i;
    for (const ContourElement& e : c->elements) EXPECT_TRUE(e.primitive->selected) << i;
  }
  m.selectOnly(1);
  EXPECT_FALSE(m.moveSelectionTo({26, 0}, tol));
  EXPECT_FALSE(m.beginMoveSelection({100, 100}, tol));

  ASSERT_TRUE(m.beginMoveSelection({25, 0}, tol));
  EXPECT_TRUE(m.endMoveSelection({25.65, 0}, tol, false));  // 1.3 tolerances
  EXPECT_NEAR(at(1)->bounds.minX, 20.65, 1e-9);
  getCmdDeque().undo();
  EXPECT_NEAR(at(1)->bounds.minX, 20, 1e-9);
}

TEST_F(SelectionTest, DropOnTheMachinePositionMovesZAndRotaryAxes) {
  fillRow(3);
  m.pointCatcher.machinePosition = {65, 50, 7, 30, 0, 0};
  m.selectOnly(1);
  ASSERT_TRUE(m.beginMoveSelection({20, 0}, 0.5));  // the corner handle: the start
  // The release is 0.2 off the machine position on both axes and snaps to (65, 50). From the grab
  // at (20, 0) that is a shift of 45 and 50, so the square ends at y 50 to 60, hence the maxY
  // below.
  ASSERT_TRUE(m.endMoveSelection({65.2, 50.2}, 0.5, false));
  // x/y: the snapped machine position minus the grab point; z and a from the start.
  EXPECT_NEAR(at(1)->startPos.x, 65, 1e-9);
  EXPECT_NEAR(at(1)->startPos.y, 50, 1e-9);
  EXPECT_NEAR(at(1)->startPos.z, 7, 1e-9);
  EXPECT_NEAR(at(1)->startPos.a, 30, 1e-9);
  EXPECT_TRUE(at(1)->selected);
  EXPECT_FALSE(m.contourTree.sorted);
  EXPECT_EQ(m.bounds.maxY, 60);
}

TEST_F(SelectionTest, CopyDragAppendsSelectedCopies) {
  fillRow(3);
  m.selectInBox(Rect2d(-1, -1, 31, 11), false, false);
  ASSERT_TRUE(m.beginMoveSelection({0, 5}, 0.5));
  ASSERT_TRUE(m.endMoveSelection({0, 105}, 0.5, true));
  ASSERT_EQ(m.graphs.size(), 5u);
  EXPECT_EQ(m.selection, (std::vector<int>{3, 4}));
  EXPECT_FALSE(at(0)->selected || at(1)->selected);
  EXPECT_EQ(at(3)->bounds, Rect2d(0, 100, 10, 110));
  EXPECT_EQ(at(1)->bounds, Rect2d(20, 0, 30, 10));
  getCmdDeque().undo();
  EXPECT_EQ(m.graphs.size(), 3u);
  getCmdDeque().redo();
  EXPECT_EQ(m.graphs.size(), 5u);
}

TEST_F(SelectionTest, ManualOrderingMovesTheHitGraph) {
  fillRow(8);
  // (105, 0.2) hits the bottom edge of square 5, id 6. It moves to index 2 and those it passes
  // shift back by one; ids 7 and 8 behind its old place stay.
  EXPECT_TRUE(m.moveHitGraphTo(2, {105, 0.2}, 0.5));
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 6, 3, 4, 5, 7, 8}));
  // Only graphs at or after the index count.
  EXPECT_FALSE(m.moveHitGraphTo(3, {0, 5}, 0.5));
  EXPECT_FALSE(m.moveHitGraphTo(8, {0, 5}, 0.5));
  EXPECT_FALSE(m.moveHitGraphTo(-1, {0, 5}, 0.5));
}

TEST_F(SelectionTest, PickOnTheJobContours) {
  fillRow(3);
  std::vector<CGlyContour*> job;
  m.getJobContours(job, nullptr, nullptr, false, false);
  int index = -1;
  double fraction = -1;
  Point2d p{25.1, 10.2};
  ASSERT_TRUE(m.pickJobContour(index, fraction, p, 0.5));
  EXPECT_EQ(index, 1);
  EXPECT_NEAR(p.y, 10, 1e-9);
  // The path runs from the start (20, 0) along the bottom and up the right side, 20 in all, then
  // 4.9 back along the top to x = 25.1: 24.9 of 40 gives 0.6225.
  EXPECT_NEAR(fraction, (20 + 4.9) / 40, 1e-9);
  Point2d miss{15, 5};
  EXPECT_FALSE(m.pickJobContour(index, fraction, miss, 0.5));
  // A contour that left the drawing is not picked.
  m.selectOnly(1);
  m.deleteSelection();
  p = {25, 10};
  EXPECT_FALSE(m.pickJobContour(index, fraction, p, 0.5));
}

// ---- Point catcher ----

TEST(PointCatcher, TracksTwoPointsAndUntracksOnASecondTouch) {
  CPointCatcher pc;
  pc.trackPoint({1, 1});  // A
  pc.trackPoint({1, 1});  // the same handle again: tracked once
  EXPECT_EQ(pc.trackedPoints.size(), 1u);
  pc.trackPoint({2, 2});  // B
  // Two points are held at most: C pushes out A, the oldest.
  pc.trackPoint({3, 3});  // C
  ASSERT_EQ(pc.trackedPoints.size(), 2u);
  EXPECT_EQ(pc.trackedPoints[0].x, 2);
  EXPECT_EQ(pc.trackedPoints[1].x, 3);
  // B is 0.005 away and was not the last one touched, so this touch untracks it, unlike the second
  // touch of A right after the first.
  pc.trackPoint({2.005, 2});  // B again
  ASSERT_EQ(pc.trackedPoints.size(), 1u);
  EXPECT_EQ(pc.trackedPoints[0].x, 3);
}

TEST(PointCatcher, AlignsWithTrackedPointsAndReportsChangedMarks) {
  CPointCatcher pc;
  pc.trackPoint({10, 0});
  pc.trackPoint({0, 20});
  std::vector<IGraph*> none;
  Point2d out;
  // x comes from the first point's vertical line and y from the second's horizontal one, so two
  // tracked points give a corner where neither lies.
  EXPECT_TRUE(pc.catchPoint(out, none, {}, {10.003, 19.998}, 0.01));
  EXPECT_EQ(out.x, 10);
  EXPECT_EQ(out.y, 20);
  EXPECT_TRUE(pc.trackedPoints[0].verticalLine);
  EXPECT_FALSE(pc.trackedPoints[0].horizontalLine);
  EXPECT_TRUE(pc.trackedPoints[1].horizontalLine);
  EXPECT_TRUE(pc.marksChanged());
  EXPECT_TRUE(pc.catchPoint(out, none, {}, {10.003, 19.998}, 0.01));
  EXPECT_FALSE(pc.marksChanged());
  // Nothing near: the cursor comes back, false.
  EXPECT_FALSE(pc.catchPoint(out, none, {}, {5, 5}, 0.01));
  EXPECT_EQ(out.x, 5);
  pc.setCatchMark(Point2d{1, 1}, false);
  EXPECT_TRUE(pc.markShown);
  pc.setCatchMark(std::nullopt, false);
  EXPECT_FALSE(pc.markShown);
}

TEST(PointCatcher, MachinePositionCatchIsStrict) {
  CPointCatcher pc;
  pc.machinePosition = {100, 100, 5, 0, 0, 0};
  std::vector<IGraph*> none;
  Point2d out;
  // Exactly 0.5 off is not caught. 0.4999 and 0.3 are, though their straight distance of 0.58
  // exceeds the tolerance, so each axis is compared by itself.
  EXPECT_FALSE(pc.catchPoint(out, none, {}, {100.5, 100}, 0.5));
  EXPECT_TRUE(pc.catchPoint(out, none, {}, {100.4999, 100.3}, 0.5));
  EXPECT_EQ(out.x, 100);
  EXPECT_EQ(out.y, 100);
  ASSERT_EQ(pc.trackedPoints.size(), 1u);
}

TEST_F(SelectionTest, CatchesOnHandlesPathsAndExcludedGraphs) {
  fillRow(3);
  CPointCatcher& pc = m.pointCatcher;
  Point2d out;
  EXPECT_TRUE(pc.catchPoint(out, m.graphs, m.selection, {20.2, 9.8}, 0.5));
  EXPECT_EQ(out.x, 20);
  EXPECT_EQ(out.y, 10);
  EXPECT_TRUE(pc.catchOnContour(out, m.graphs, {24, 10.3}, 0.5));
  EXPECT_NEAR(out.y, 10, 1e-9);
  // The excluded graph is passed over; indices outside the list are ignored.
  out = {};
  // Square 1 is the only one near (24, 10.3), so leaving out index 1 finds nothing, while leaving
  // out index 0 still catches it.
  EXPECT_FALSE(pc.catchExcluding(out, m.graphs, {1, 7, -3}, {24, 10.3}, 0.5));
  EXPECT_TRUE(pc.catchExcluding(out, m.graphs, {0, 99}, {24, 10.3}, 0.5));
  AxisPosition pose;
  m.selectOnly(2);
  // With the last argument true the catch keeps to the selection: (20, 0) is the start of square
  // 1, which is not selected, (40, 0) that of square 2, which is.
  EXPECT_FALSE(pc.catchKeyPose(pose, m.graphs, m.selection, {20, 0}, 0.5, true));
  EXPECT_TRUE(pc.catchKeyPose(pose, m.graphs, m.selection, {40, 0}, 0.5, true));
  EXPECT_EQ(pose.x, 40);
  int where = -1;
  EXPECT_TRUE(findIntIndex(where, {4, 5, 6}, 6));
  EXPECT_EQ(where, 2);
  EXPECT_FALSE(findIntIndex(where, {4, 5, 6}, 7));
}

// Picks through the grid give the graph a plain scan in list order finds, also after commands
// move graphs and the list changes.
TEST_F(SelectionTest, IndexedPicksMatchAScan) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> pos(0, 500), size(0.5, 40);
  for (int i = 0; i < 600; ++i) {
    m.graphs.push_back(i % 5 == 0 ? openAt(pos(rng), pos(rng), size(rng), size(rng))
                                  : rectAt(pos(rng), pos(rng), size(rng), size(rng)));
  }
  m.graphs.push_back(rectAt(-100, -100, 700, 700));  // spans the whole grid
  m.assignGraphIds();
  m.refreshBounds();
  // Gives the lowest index hit, so where shapes overlap the indexed pick must respect the list
  // order too; -1 stands for no hit and matches an empty selection below.
  auto scanHit = [&](const Point2d& p, double tol) {
    for (size_t i = 0; i < m.graphs.size(); ++i) {
      if (m.graphs[i]->hitTest(p, tol)) return static_cast<int>(i);
    }
    return -1;
  };
  auto scanBox = [&](const Rect2d& box) {
    std::vector<int> out;
    for (size_t i = 0; i < m.graphs.size(); ++i) {
      if (m.graphs[i]->touchesRect(box)) out.push_back(static_cast<int>(i));
    }
    return out;
  };
  for (int round = 0; round < 6; ++round) {
    for (int q = 0; q < 300; ++q) {
      const Point2d p{pos(rng), pos(rng)};
      const int expected = scanHit(p, 1.0);
      m.selectAtPoint(p, 1.0, false);
      ASSERT_EQ(m.selection.empty() ? -1 : m.selection.front(), expected) << round << " " << q;
      const double w = size(rng);
      const Rect2d box(p.x, p.y, p.x + w, p.y + w);
      m.selectInBox(box, true, false);
      // Compared in order: the box selection must come out ascending and hold each graph once.
      ASSERT_EQ(m.selection, scanBox(box));
    }
    // Change the drawing through commands and list operations.
    m.selectInBox(Rect2d(0, 0, 250, 250), false, false);
    // Rounds 0 and 3 move, 1 and 4 delete, 2 and 5 rotate, and round 4 takes its deletion back.
    // The picks of the following round fail if the index still describes the drawing before the
    // change.
    if (round % 3 == 0) m.translateXY({37, -12}, true);
    if (round % 3 == 1) m.deleteSelection();
    if (round % 3 == 2) m.rotate(30, true);
    if (round == 4) getCmdDeque().undo();
  }
  GraphPickIndex other(nullptr);
  std::vector<int> out;
  // An index made with nullptr returns false for this list, which tells a refused query from one
  // that found nothing.
  EXPECT_FALSE(other.query(m.graphs, Rect2d(0, 0, 1, 1), out));
}

// Split, merge and explode of contours, teach contours, short-graph selection and the report of
// skipped kinds.
#include <gtest/gtest.h>

#include "app/core/Prompt.h"
#include "app/model/drawing/SkippedKinds.h"
#include "tests/app/model/drawing/GraphFixtures.h"

using namespace fixtures;

namespace {

// Covers operations that change how contours are made up: cutting one in two, joining several,
// breaking one into primitives, and building the drawing anew from taught points. Small hand-built
// contours go in, and the tests then compare end points, list order, layers and selection. Undo
// has to bring back the very same graph pointers, so an operation sets its sources aside in the
// command rather than copying them. The command deque is shared between managers, so tests with a
// local manager look at its count or clear it.
CGlyContour* segAt(double x1, double y1, double x2, double y2) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(seg(xy(x1, y1), xy(x2, y2)));
  return chain(std::move(parts)).release();
}

// For lists known to hold only contours at that index, since the cast is not checked; a bad index
// throws.
const CGlyContour& contourAt(const CGraphManager& m, int i) {
  return static_cast<const CGlyContour&>(*m.graphs.at(i));
}

// Compares x and y only, in the direction of travel, so a reversed contour fails. The other axes
// are checked where a test needs them.
void expectEnds(const CGlyContour& c, Point2d from, Point2d to) {
  EXPECT_NEAR(c.startPos.x, from.x, 1e-9);
  EXPECT_NEAR(c.startPos.y, from.y, 1e-9);
  EXPECT_NEAR(c.endPos.x, to.x, 1e-9);
  EXPECT_NEAR(c.endPos.y, to.y, 1e-9);
}

}  // namespace

TEST_F(ManagerTest, SplitKeepsItsMarginFromTheEnds) {
  struct Case {
    double length, cutAt;
    bool splits;
  };
  // t = 0.05: 0.2 mm from either end, but never more than 30 % of the length.
  const Case cases[] = {
      {100, 0.15, false}, {100, 0.25, true},  {100, 99.75, true},  {100, 99.85, false},
      {1, 0.19, false},   {1, 0.21, true},    {1, 0.79, true},     {1, 0.81, false},
      {0.5, 0.14, false}, {0.5, 0.16, true},  {0.5, 0.34, true},   {0.5, 0.36, false},
  };
  for (const Case& c : cases) {
    getCmdDeque().clear();
    CGraphManager local;
    local.graphs.push_back(segAt(0, 0, c.length, 0));
    // The graph was put into the list directly, so the bounds have to be brought up to date by
    // hand.
    local.refreshBounds();
    // The point lies 0.01 beside the line, within the tolerance. The cut is made on the line
    // itself, which is why both pieces are expected to meet at y = 0.
    EXPECT_EQ(local.splitAt({c.cutAt, 0.01}, 0.05), c.splits) << c.length << " at " << c.cutAt;
    if (!c.splits) {
      EXPECT_EQ(local.graphs.size(), 1u);
      EXPECT_EQ(getCmdDeque().count(), 0);
      continue;
    }
    ASSERT_EQ(local.graphs.size(), 2u);
    expectEnds(contourAt(local, 0), {0, 0}, {c.cutAt, 0});
    expectEnds(contourAt(local, 1), {c.cutAt, 0}, {c.length, 0});
    getCmdDeque().undo();
    ASSERT_EQ(local.graphs.size(), 1u);
    EXPECT_DOUBLE_EQ(local.graphs[0]->pathLength, c.length);
    // The undone split could still be redone, so it is dropped while the local manager it refers
    // to exists.
    getCmdDeque().clear();
  }
}

TEST_F(ManagerTest, SplitCutsTheFirstContourUnderThePointAndAClosedOneOpensInTwo) {
  auto* left = segAt(-20, 0, -10, 0);
  auto* sq = squareAt(0, 0, 10);
  sq->setLayer(4);
  // An exact copy on top of the square: both are under the point, and only the earlier one in the
  // list may be cut.
  auto* twin = squareAt(0, 0, 10);
  fill({left, sq, twin});
  m.selectOnly(2);
  // The square starts at (0, 0), so the pieces have the lengths 15 and 25. A closed contour has
  // two cuts after this, the old start and the new point, and both halves are open and inherit
  // layer 4.
  ASSERT_TRUE(m.splitAt({10, 5}, 0.05));
  ASSERT_EQ(m.graphs.size(), 4u);
  EXPECT_EQ(m.graphs[0], left);
  EXPECT_EQ(m.graphs[3], twin);
  const CGlyContour& a = contourAt(m, 1);
  const CGlyContour& b = contourAt(m, 2);
  EXPECT_FALSE(a.closed);
  EXPECT_FALSE(b.closed);
  expectEnds(a, {0, 0}, {10, 5});
  expectEnds(b, {10, 5}, {0, 0});
  EXPECT_NEAR(a.pathLength + b.pathLength, 40.0, 1e-9);
  EXPECT_EQ(a.layer, 4);
  EXPECT_EQ(b.layer, 4);
  // The selected graph moved one place on.
  EXPECT_EQ(m.selection, std::vector<int>{3});
  EXPECT_FALSE(m.splitAt({50, 50}, 0.05));
  // The miss just before added no step, so one undo takes back the split and restores the original
  // square itself.
  getCmdDeque().undo();
  EXPECT_EQ(m.graphs, (std::vector<IGraph*>{left, sq, twin}));
}

TEST_F(ManagerTest, MergeJoinsSelectedContoursIntoTheEarliest) {
  // A U drawn as three segments, selected in the order 2, 0, 1.
  auto* down = segAt(0, 10, 0, 0);
  auto* across = segAt(0, 0, 10, 0);
  auto* up = segAt(10, 0, 10, 10);
  auto* other = squareAt(50, 0, 5);
  fill({down, across, up, other});
  // Selected out of order to show that the result follows the geometry and the list, not the order
  // of the clicks.
  for (int i : {2, 0, 1}) {
    m.graphs[i]->setSelected(true);
    m.selection.push_back(i);
  }
  // The joined contour takes the place of the lowest selected index, 0, and the unselected square
  // moves up from 3 to 1. The path runs from (0, 10) down, across and up to (10, 10).
  ASSERT_TRUE(m.mergeSelection());
  ASSERT_EQ(m.graphs.size(), 2u);
  EXPECT_EQ(m.graphs[1], other);
  const CGlyContour& u = contourAt(m, 0);
  EXPECT_EQ(u.elements.size(), 3u);
  expectEnds(u, {0, 10}, {10, 10});
  EXPECT_FALSE(u.closed);
  // The sources are no longer in the list, so the old indices would point at other graphs; the
  // selection is emptied and the new contour starts unselected.
  EXPECT_TRUE(m.selection.empty());
  EXPECT_FALSE(u.selected);
  getCmdDeque().undo();
  EXPECT_EQ(m.graphs, (std::vector<IGraph*>{down, across, up, other}));
  getCmdDeque().redo();
  EXPECT_EQ(m.graphs.size(), 2u);
}

TEST_F(ManagerTest, MergeLeavesWhatJoinsNothingAndRefusesClosedContours) {
  // The end of a at (10, 0) is the start of b, while stray lies between them in the list and
  // touches neither.
  auto* a = segAt(0, 0, 10, 0);
  auto* stray = segAt(50, 50, 60, 50);
  auto* b = segAt(10, 0, 10, 10);
  fill({a, stray, b});
  m.selectAll();
  ASSERT_TRUE(m.mergeSelection());
  ASSERT_EQ(m.graphs.size(), 2u);
  EXPECT_EQ(contourAt(m, 0).elements.size(), 2u);
  // The stray one keeps its pointer and loses its selection mark, although the merge did not use
  // it.
  EXPECT_EQ(m.graphs[1], stray);
  EXPECT_FALSE(stray->selected);

  CGraphManager closedOnes;
  // The squares touch along x = 10, so it is their being closed that stops the merge and not a
  // gap.
  closedOnes.graphs = {squareAt(0, 0, 10), squareAt(10, 0, 10)};
  closedOnes.selectAll();
  const int before = getCmdDeque().count();
  EXPECT_FALSE(closedOnes.mergeSelection());
  EXPECT_EQ(closedOnes.graphs.size(), 2u);
  // A refused merge still clears the selection, but leaves no step behind.
  EXPECT_TRUE(closedOnes.selection.empty());
  EXPECT_FALSE(closedOnes.graphs[0]->selected);
  EXPECT_EQ(getCmdDeque().count(), before);
}

TEST_F(ManagerTest, ExplodeGivesOneContourPerPrimitiveInThePlaceOfItsSource) {
  std::vector<IGraph*> g;
  for (int i = 0; i < 6; ++i) g.push_back(segAt(100.0 * i, 50, 100.0 * i + 5, 50));
  // This segment is not in the manager's list yet, so it can be replaced without leaving a stale
  // pointer there.
  delete g[3];
  g[3] = squareAt(0, 0, 10);
  g[3]->setLayer(2);
  for (IGraph* x : g) m.graphs.push_back(x);
  m.assignGraphIds();
  m.selectOnly(3);
  // The one square gives four pieces, so six graphs become nine. The pieces fill indices 3 to 6 in
  // the direction of travel, and the graphs behind move on by three.
  ASSERT_TRUE(m.explodeSelection());
  ASSERT_EQ(m.graphs.size(), 9u);
  EXPECT_EQ(m.graphs[7], g[4]);
  EXPECT_EQ(m.graphs[8], g[5]);
  // The first corner is repeated at the end so that each side k runs from corner k to k + 1, the
  // closing one included.
  const Point2d corners[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  for (int k = 0; k < 4; ++k) {
    const CGlyContour& piece = contourAt(m, 3 + k);
    ASSERT_EQ(piece.elements.size(), 1u);
    expectEnds(piece, corners[k], corners[k + 1]);
    EXPECT_EQ(piece.layer, 2);
  }
  EXPECT_TRUE(m.selection.empty());
  getCmdDeque().undo();
  EXPECT_EQ(m.graphs, g);
}

TEST_F(ManagerTest, ExplodeBreaksPolylinesAtTheirPoseAndLeavesSingleShapes) {
  // A closed rectangle polyline at z 5, a 3: four segments in the polyline's order, same pose.
  auto rect = std::make_unique<CEditableLwpoly>(
      LwpolyRecord{{{0, 0, 0}, {0, 20, 0}, {0, 20, 10}, {0, 0, 10}}, 1, {0, 0, 5, 3, 0, 0}});
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(std::move(rect));
  CGlyContour* poly = chain(std::move(parts)).release();
  poly->setLayer(7);
  CGlyContour* round = circle(5).release();
  fill({poly, round});
  m.selectAll();
  ASSERT_TRUE(m.explodeSelection());
  // Four segments and the untouched circle: a contour made of one circle has nothing to break up
  // and keeps its pointer.
  ASSERT_EQ(m.graphs.size(), 5u);
  const Point2d corners[] = {{0, 0}, {20, 0}, {20, 10}, {0, 10}, {0, 0}};
  for (int k = 0; k < 4; ++k) {
    const CGlyContour& piece = contourAt(m, k);
    ASSERT_EQ(piece.elements.size(), 1u);
    EXPECT_EQ(piece.elements[0].primitive->type, GlyphType::Segment);
    expectEnds(piece, corners[k], corners[k + 1]);
    EXPECT_EQ(piece.startPos.z, 5.0);
    EXPECT_EQ(piece.endPos.a, 3.0);
    EXPECT_EQ(piece.layer, 7);
  }
  EXPECT_EQ(m.graphs[4], round);

  CGraphManager single;
  single.graphs = {circle(5).release()};
  single.selectAll();
  // When the selection holds nothing that can be broken up the call reports false, yet the
  // selection is cleared as after a success.
  EXPECT_FALSE(single.explodeSelection());
  EXPECT_TRUE(single.selection.empty());
  EXPECT_FALSE(single.graphs[0]->selected);
}

TEST_F(ManagerTest, SelectSmallTakesTheOneSelectedLengthAsLimit) {
  fill({segAt(0, 0, 1, 0), segAt(0, 5, 2, 5), segAt(0, 10, 2.05, 10), segAt(0, 15, 3, 15), segAt(0, 20, 6, 20)});
  m.selectOnly(1);
  // The selected graph is 2 long, which becomes the limit. The one of 2.05 is still taken, so the
  // limit has a small allowance; 3 is over it.
  m.selectSmall();
  EXPECT_EQ(m.selection, (std::vector<int>{0, 1, 2}));
  m.selectSmall();  // several selected: 5 mm
  EXPECT_EQ(m.selection, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(m.graphs[3]->selected);
  EXPECT_FALSE(m.graphs[4]->selected);
}

TEST_F(ManagerTest, TeachContoursReplaceNothingWhenTheProgramBuildsNone) {
  fill({squareAt(0, 0, 10)});
  IGraph* kept = m.graphs[0];
  // No points were taught, so there is nothing to build. The old drawing must stay in place, which
  // means the new contours are built before the old ones are given up.
  EXPECT_FALSE(m.replaceWithTeachContours(0, {0, 0, 0, 0}));
  EXPECT_EQ(m.graphs, std::vector<IGraph*>{kept});
}

TEST_F(ManagerTest, TeachContoursReplaceTheDrawing) {
  fill({squareAt(50, 50, 10), squareAt(80, 50, 10)});
  m.selectAll();
  // A pointer to a graph about to be replaced; it would dangle if the job list were not emptied
  // too.
  m.jobContours.push_back(static_cast<CGlyContour*>(m.graphs[0]));
  for (const Point2d& p : {Point2d{0, 0}, Point2d{10, 0}, Point2d{10, 10}}) {
    TeachPoint point;
    point.pose = xy(p.x, p.y);
    m.teachProgram.insertPoint(point, false);
  }
  // Three points give two segments in one contour. The bounds shrink to the new drawing, and the
  // taught points themselves stay for further use.
  ASSERT_TRUE(m.replaceWithTeachContours(0, {0, 0, 0, 0}));
  ASSERT_EQ(m.graphs.size(), 1u);
  EXPECT_EQ(contourAt(m, 0).elements.size(), 2u);
  expectEnds(contourAt(m, 0), {0, 0}, {10, 10});
  EXPECT_TRUE(m.selection.empty());
  EXPECT_TRUE(m.jobContours.empty());
  EXPECT_EQ(m.bounds, Rect2d(0, 0, 10, 10));
  EXPECT_EQ(m.teachProgram.points.size(), 3u);
}

TEST(SkippedKinds, ReportNamesTheKindsHighestBitFirst) {
  EXPECT_EQ(skippedKindBit(GlyphType::Contour), SkippedContour);
  EXPECT_EQ(skippedKindBit(GlyphType::Group), SkippedGroup);
  EXPECT_EQ(skippedKindBit(GlyphType::Segment), 0);
  std::vector<std::wstring> shown;
  // The handler refers to the local vector, so it is removed at the end of the test before that
  // vector goes away.
  setPromptHandler([&](const std::wstring& text, PromptButtons buttons) {
    EXPECT_EQ(buttons, PromptButtons::Ok);
    shown.push_back(text);
    return PromptAnswer::Ok;
  });
  // Without a language pack every key stands for itself.
  const struct {
    int bits;
    const wchar_t* text;
  } cases[] = {
      {3, L"(Group - Conout)do not deal"},
      {1, L"(Conout)do not deal"},
      {15, L"(Scan - Text - Group - Conout)do not deal"},
      {0, nullptr},
      {16, nullptr},
      {-1, nullptr},
  };
  for (const auto& c : cases) {
    shown.clear();
    const auto answer = CGraphManager::reportSkippedKinds(c.bits);
    if (!c.text) {
      EXPECT_FALSE(answer.has_value()) << c.bits;
      EXPECT_TRUE(shown.empty());
      continue;
    }
    EXPECT_EQ(answer, PromptAnswer::Ok);
    EXPECT_EQ(shown, std::vector<std::wstring>{c.text});
  }
  setPromptHandler(nullptr);
}

#include <gtest/gtest.h>

#include <cmath>

#include "app/editing/EditableLwpoly.h"

using geo::kPi;

namespace {

CEditableLwpoly poly(const std::vector<LwpolyVertex>& v, int closed = 0, AxisPosition start = {}) {
  return CEditableLwpoly(LwpolyRecord{v, closed, start});
}

}  // namespace

TEST(Lwpoly, CleanUp) {
  const struct {
    std::vector<LwpolyVertex> in, out;
  } cases[] = {
      // A duplicate within 0.01 is dropped; its bulge moves to the kept vertex.
      {{{0, 0, 0}, {0.3, 0.005, 0}, {0, 10, 0}}, {{0.3, 0, 0}, {0, 10, 0}}},
      // Two short, nearly collinear straight edges become one (turn about 0.01 rad).
      {{{0, 0, 0}, {0, 1, 0}, {0, 2, 0.01}}, {{0, 0, 0}, {0, 2, 0.01}}},
      // A real corner stays; so do long edges and bulged ones.
      {{{0, 0, 0}, {0, 1, 0}, {0, 2, 0.1}}, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0.1}}},
      {{{0, 0, 0}, {0, 5, 0}, {0, 10, 0.01}}, {{0, 0, 0}, {0, 5, 0}, {0, 10, 0.01}}},
      {{{0, 0, 0}, {0.2, 1, 0}, {0, 2, 0}}, {{0, 0, 0}, {0.2, 1, 0}, {0, 2, 0}}},
      // The last vertex merged into the one before: the final vertex is the exact last one.
      {{{0, 0, 0}, {0, 5, 0}, {0.5, 5.008, 0}}, {{0, 0, 0}, {0.5, 5.008, 0}}},
      {{{0, 0, 0}}, {{0, 0, 0}}},
  };
  for (const auto& c : cases) {
    const CEditableLwpoly p = poly(c.in);
    EXPECT_EQ(p.polyVertices(), c.out) << c.in.size();
  }
}

TEST(Lwpoly, RebuildPiecesLengthsAndBounds) {
  // A half circle bulging below (0,0)-(10,0), then up to (10,5).
  const CEditableLwpoly p = poly({{1, 0, 0}, {0, 10, 0}, {0, 10, 5}}, 0, {7, 7, 3, 0, 0, 0});
  ASSERT_EQ(p.pieces().size(), 2u);
  EXPECT_TRUE(p.pieces()[0].isArc);
  EXPECT_NEAR(p.pieces()[0].length, 5 * kPi, 1e-12);
  EXPECT_NEAR(p.pieces()[1].cumulativeLength, 5 * kPi + 5, 1e-12);
  EXPECT_NEAR(p.xyLength, 5 * kPi + 5, 1e-12);
  EXPECT_NEAR(p.bounds.minY, -5, 1e-12);
  EXPECT_EQ(p.bounds.maxY, 5);
  EXPECT_TRUE(isNearAxis(p.startPos, {0, 0, 3, 0, 0, 0}, 0));  // start x/y: the first vertex
  EXPECT_TRUE(isNearAxis(p.endPos, {10, 5, 3, 0, 0, 0}, 0));
  EXPECT_NEAR(p.handles()[0].edgeMiddle.y, -5, 1e-12);
  EXPECT_EQ(p.handles()[1].edgeMiddle, (Point2d{10, 2.5}));
  EXPECT_TRUE(p.hasArcs());
  EXPECT_EQ(p.vertices.back(), (Point2d{10, 5}));

  // Closed: a closing piece, unless the last vertex already repeats the first.
  EXPECT_EQ(poly({{0, 0, 0}, {0, 10, 0}, {0, 10, 10}}, 1).pieces().size(), 3u);
  EXPECT_EQ(poly({{0, 0, 0}, {0, 10, 0}, {0, 10, 10}, {0, 0.005, 0.005}}, 1).pieces().size(), 3u);
  const CEditableLwpoly closed = poly({{0, 0, 0}, {0, 10, 0}, {0, 10, 10}}, 3);
  EXPECT_TRUE(isNearAxis(closed.endPos, closed.startPos, 0));
  EXPECT_EQ(closed.closedFlags(), 3);
  // A tiny bulge is straight.
  EXPECT_FALSE(poly({{0.0003, 0, 0}, {0, 10, 0}}).pieces()[0].isArc);
  EXPECT_TRUE(poly({{0.00001, 0, 0}, {0, 10, 0}}).hasArcs());
}

TEST(Lwpoly, EmptyPolylineKeepsNothing) {
  CEditableLwpoly p = poly({{0, 0, 0}, {0, 10, 0}});
  ASSERT_TRUE(p.setVertices(LwpolyRecord{{}, 0, {}}));
  EXPECT_TRUE(p.vertices.empty());
  EXPECT_TRUE(p.pieces().empty());
  EXPECT_EQ(p.xyLength, 0);
  EXPECT_FALSE(p.hitTest({5, 0}, 0.1));
  std::vector<Point2d> out;
  p.sampleRange(out, 0, 1, 0.01, 1, 10);
  EXPECT_TRUE(out.empty());
  std::vector<Point2d> keys;
  p.getKeyPoints(keys);
  EXPECT_TRUE(keys.empty());
  p.setEndPoint({1, 1, 0, 0, 0, 0}, true);
  EXPECT_TRUE(p.polyVertices().empty());
}

TEST(Lwpoly, HitTestsFromEitherEnd) {
  // Out and back along the same line: the end-first search finds the later piece.
  const CEditableLwpoly p = poly({{0, 0, 0}, {0, 10, 0}, {0, 10, 0.02}, {0, 0, 0.02}});
  double t = -1;
  ASSERT_TRUE(p.hitTestPath2d(nullptr, &t, {5, 0.01}, 0.05, false));
  EXPECT_NEAR(t, 5 / p.xyLength, 1e-12);
  ASSERT_TRUE(p.hitTestPath2d(nullptr, &t, {5, 0.01}, 0.05, true));
  EXPECT_NEAR(t, (10 + 0.02 + 5) / p.xyLength, 1e-12);
  EXPECT_TRUE(p.hitTest({5, 0.01}, 0.05));
  EXPECT_FALSE(p.hitTest({5, 0.1}, 0.05));

  // Machine axes come from the start.
  const CEditableLwpoly z = poly({{0, 0, 0}, {0, 10, 0}}, 0, {0, 0, 2, 0, 0, 0});
  AxisPosition out;
  ASSERT_TRUE(z.hitTestPath(&out, &t, {4, 0, 2.05, 0, 0, 0}, 0.1, false));
  EXPECT_TRUE(isNearAxis(out, {4, 0, 2, 0, 0, 0}, 1e-12));
  EXPECT_FALSE(z.hitTestPath(nullptr, nullptr, {4, 0, 2.2, 0, 0, 0}, 0.1, false));

  // Arc piece: the radial band.
  const CEditableLwpoly a = poly({{1, 0, 0}, {0, 10, 0}});
  EXPECT_TRUE(a.hitTest({5, -5.008}, 0.01));
  EXPECT_FALSE(a.hitTest({5, 5}, 0.01));
  EXPECT_TRUE(a.hitTestPath2d(nullptr, &t, {5, -4.995}, 0.001, false));
  EXPECT_NEAR(t, 0.5, 1e-9);

  AxisPosition h;
  ASSERT_TRUE(z.hitHandle(h, {5, 0.05}, 0.1));  // the edge middle
  EXPECT_TRUE(isNearAxis(h, {5, 0, 2, 0, 0, 0}, 0));
}

TEST(Lwpoly, VertexDragAndGrabIndex) {
  const struct {
    int closed;
    Point2d at;
    int grab;
  } cases[] = {{0, {0, 0}, 1}, {0, {10, 10}, 2}, {0, {10, 0}, 0}, {1, {0, 0}, 0}, {1, {10, 10}, 0}};
  for (const auto& c : cases) {
    CEditableLwpoly p = poly({{0, 0, 0}, {0, 10, 0}, {0, 10, 10}}, c.closed);
    p.setShapeKind(LwpolyShape::Polygon);
    p.selected = true;
    ASSERT_TRUE(p.beginDrag(c.at, 0.1));
    EXPECT_EQ(p.grabIndex(), c.grab);
    ASSERT_TRUE(p.setHandleTarget(c.at + Point2d{-1, 1}));
    EXPECT_EQ(p.grabIndex(), c.grab);
    EXPECT_EQ(p.previewVertices().size(), c.closed || c.grab == 0 ? 3u : 2u);
    ASSERT_TRUE(p.endDrag(c.at + Point2d{-1, 1}));
    EXPECT_EQ(p.grabIndex(), c.grab);
    EXPECT_EQ(p.shapeKind(), LwpolyShape::Free);  // a drag breaks the shape
    EXPECT_TRUE(p.hitTest(c.at + Point2d{-1, 1}, 0.001));
    EXPECT_TRUE(isNearAxis(p.pointAt(0), p.startPos, 1e-12));
  }
  // A handle on the border is grabbed from outside the bounds too.
  CEditableLwpoly p = poly({{0, 0, 0}, {0, 10, 0}, {0, 10, 10}});
  p.selected = true;
  EXPECT_TRUE(p.beginDrag({-0.05, -0.05}, 0.1));
}

TEST(Lwpoly, EdgeDragBendsAndStraightens) {
  CEditableLwpoly p = poly({{0, 0, 0}, {0, 10, 0}});
  p.selected = true;
  ASSERT_TRUE(p.beginDrag({5, 0}, 0.1));
  EXPECT_EQ(p.grabIndex(), 0);
  ASSERT_TRUE(p.setHandleTarget({5, 5}));
  ASSERT_EQ(p.previewVertices().size(), 2u);
  EXPECT_NEAR(p.previewVertices()[0].bulge, -1, 1e-12);
  EXPECT_EQ(p.polyVertices()[0].bulge, 0);
  ASSERT_TRUE(p.endDrag({5, 5}));
  EXPECT_NEAR(p.polyVertices()[0].bulge, -1, 1e-12);  // a clockwise half circle through (5, 5)
  EXPECT_NEAR(p.bounds.maxY, 5, 1e-12);
  EXPECT_NEAR(p.handles()[0].edgeMiddle.y, 5, 1e-12);
  ASSERT_TRUE(p.beginDrag(p.handles()[0].edgeMiddle, 0.1));
  ASSERT_TRUE(p.endDrag({5, 0}));  // back onto the chord: straight again
  EXPECT_EQ(p.polyVertices()[0].bulge, 0);
  EXPECT_FALSE(p.hasArcs());
}

TEST(Lwpoly, TransformsKeepTheShapeRules) {
  CEditableLwpoly p = poly({{0.5, 0, 0}, {0, 10, 0}, {0, 10, 10}}, 0, {0, 0, 1, 2, 0, 0});
  p.mirror({0, 0}, true);
  EXPECT_EQ(p.polyVertices()[0].bulge, -0.5);
  EXPECT_EQ(p.polyVertices()[2].y, -10);
  const auto before = p.polyVertices();
  p.scaleAxes({0, 0, 0, 0, 0, 0}, {2, 1, 3, 1, 1, 1});  // non-uniform with arcs: nothing
  EXPECT_EQ(p.polyVertices(), before);
  EXPECT_EQ(p.start().z, 1);
  p.scaleAxes({0, 0, 0, 0, 0, 0}, {2, 2, 3, 0.5, 1, 1});
  EXPECT_EQ(p.polyVertices()[2].y, -20);
  EXPECT_EQ(p.start().z, 3);
  EXPECT_EQ(p.start().a, 1);

  // Non-uniform scaling clears a polygon's kind but keeps a rectangle's.
  CEditableLwpoly polygon = poly({{0, 0, 0}, {0, 10, 0}, {0, 5, 8}}, 1);
  polygon.setShapeKind(LwpolyShape::Polygon);
  polygon.scaleAxes({}, {1, 1.005, 1, 1, 1, 1});
  EXPECT_EQ(polygon.shapeKind(), LwpolyShape::Polygon);
  polygon.scaleAxes({}, {1, 1.5, 1, 1, 1, 1});
  EXPECT_EQ(polygon.shapeKind(), LwpolyShape::Free);
  CEditableLwpoly rect = poly({{0, 0, 0}, {0, 10, 0}, {0, 10, 5}, {0, 0, 5}}, 1);
  rect.setShapeKind(LwpolyShape::Rectangle);
  rect.scaleAxes({}, {1, 3, 1, 1, 1, 1});
  EXPECT_EQ(rect.shapeKind(), LwpolyShape::Rectangle);
  EXPECT_EQ(rect.bounds.maxY, 15);

  rect.rotate({0, 0}, kPi / 2);
  EXPECT_NEAR(rect.bounds.minX, -15, 1e-12);
  EXPECT_NEAR(rect.startPos.y, 0, 1e-12);
}

TEST(Lwpoly, SameKeyPointsAndEnds) {
  const std::vector<LwpolyVertex> v{{0, 0, 0}, {0.4, 10, 0}, {0, 10, 10}};
  const CEditableLwpoly a = poly(v);
  EXPECT_TRUE(a.isSameAs(poly({{0, 0, 0}, {0.405, 10.001, 0}, {0, 10, 10}}), 0.01));
  EXPECT_FALSE(a.isSameAs(poly({{0, 0, 0}, {0.42, 10, 0}, {0, 10, 10}}), 0.01));
  EXPECT_FALSE(a.isSameAs(poly({{-0.4, 10, 10}, {0, 10, 0}, {0, 0, 0}}), 0.01));  // reversed
  EXPECT_FALSE(a.isSameAs(poly(v, 1), 0.01));
  EXPECT_FALSE(a.isSameAs(poly(v, 0, {0, 0, 1, 0, 0, 0}), 0.01));

  std::vector<Point2d> keys;
  poly({{0, 0, 0}, {0, 10, 0}, {0, 10, 10}}, 1).getKeyPoints(keys);  // no closing middle
  EXPECT_EQ(keys, (std::vector<Point2d>{{0, 0}, {5, 0}, {10, 0}, {10, 5}, {10, 10}}));

  CEditableLwpoly e = poly(v);
  e.setEndPoint({1, 2, 9, 9, 9, 9}, true);
  EXPECT_EQ(e.startPos.x, 1);
  EXPECT_EQ(e.startPos.z, 0);
  e.setEndPoint({11, 12, 0, 0, 0, 0}, false);
  EXPECT_EQ(e.endPos.y, 12);
  const AxisPosition d = poly({{0, 0, 0}, {0, 3, 4}}).directionAt(0.5);
  EXPECT_TRUE(isNearAxis(d, {0.6, 0.8, 0, 0, 0, 0}, 1e-12));
}

TEST(Lwpoly, ShortPieces) {
  const struct {
    std::vector<LwpolyVertex> v;
    int closed;
    int kind;
    bool shorter;
  } cases[] = {
      {{{0, 0, 0}, {0, 10, 0}, {0, 10, 0.5}, {0, 20, 0.5}}, 0, 0, true},     // a short piece after a corner
      {{{0, 0, 0}, {0, 10, 0}, {0, 10.5, 0}, {0, 20, 5}}, 0, 0, false},      // straight on, then the corner is long
      {{{0, 0, 0}, {0, 10, 0}, {0, 10, 0.5}, {0, 20, 0.5}}, 0, 1, false},    // shapes never
      {{{0, 0, 0}, {0, 10, 0}, {0, 10, 0.5}, {0, 0, 0.5}}, 1, 0, false},     // small closed path
      {{{0, 0, 0}, {1, 10, 0}, {0, 10, 0.5}, {0, 0, 0.5}}, 1, 0, true},      // unless it has arcs
      {{{0, 0, 0}, {0.4142, 10, 0}, {0, 15, 5}, {0, 15, 5.3}}, 0, 0, false},  // tangent arc joint
  };
  for (const auto& c : cases) {
    CEditableLwpoly p = poly(c.v, c.closed);
    p.setShapeKind(c.kind);
    EXPECT_EQ(p.isShorterThan(0.05, 1.0), c.shorter) << c.v.size() << " " << c.closed << " " << c.kind;
  }
}

TEST(Lwpoly, SampleRangeAppends) {
  const CEditableLwpoly p = poly({{0, 0, 0}, {0, 10, 0}, {0, 10, 10}});
  std::vector<Point2d> out{{-1, -1}};
  p.sampleRange(out, 0, 1, 0.01, 5, 10);  // joint once: 1 + 5 points
  ASSERT_EQ(out.size(), 6u);
  EXPECT_EQ(out[1], (Point2d{0, 0}));
  EXPECT_EQ(out[3], (Point2d{10, 0}));
  EXPECT_EQ(out[5], (Point2d{10, 10}));

  out.clear();
  p.sampleRange(out, 0.25, 0.75, 0.01, 5, 10);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.front(), (Point2d{5, 0}));
  EXPECT_EQ(out.back(), (Point2d{10, 5}));

  // An arc piece by angle: the half circle of radius 100 with step 0.028285 rad.
  const CEditableLwpoly arc = poly({{1, 0, 0}, {0, 200, 0}});
  out.clear();
  arc.sampleRange(out, 0, 0.5, 0.01, 5, 10);
  EXPECT_EQ(out.size(), 57u);
  EXPECT_NEAR(out.back().y, -100, 1e-9);
}

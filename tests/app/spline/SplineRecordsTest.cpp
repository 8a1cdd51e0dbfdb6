// Repairs of spline definitions read from other programs, and the small record helpers.
#include "app/spline/SplineRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Checks that spline records with faulty knots or repeated end points are repaired to exact
// expected lists. Input is built by hand or by a zigzag helper, where four points give (0,0),
// (1,1), (2,0), (3,1). The repair cases run on the two-dimensional curve and on the
// three-dimensional piece, which must agree. The last test covers copying a record and rotating
// points in place.
std::vector<Point2d> points2(int n) {
  std::vector<Point2d> p;
  for (int i = 0; i < n; ++i) p.push_back({static_cast<double>(i), static_cast<double>(i % 2)});
  return p;
}

}  // namespace

TEST(SplineRecords, MakeClampedKnots) {
  using K = std::vector<double>;
  struct Case {
    const char* what;
    int points;
    K knots;
    int pointsAfter;
    K expect;
  };
  // A repaired cubic has four more knots than control points, the first four equal and the last
  // four equal. Small shortages keep the knot range, as in 0 to 6; larger mismatches are rebuilt
  // evenly over 0 to 1, so six points without knots get 1/3 and 2/3 inside.
  const std::vector<Case> cases = {
      {"three points, three knots", 3, {0, 0.5, 1}, 4, {0, 0, 0, 0, 1, 1, 1, 1}},
      {"clamped already", 5, {0, 0, 0, 0, 2, 4, 4, 4, 4}, 5, {0, 0, 0, 0, 2, 4, 4, 4, 4}},
      {"unclamped ends", 4, {0, 1, 2, 3, 4, 5, 6, 7}, 4, {0, 0, 0, 0, 7, 7, 7, 7}},
      {"two knots short", 4, {0, 0, 0, 1, 1, 1}, 4, {0, 0, 0, 0, 1, 1, 1, 1}},
      {"three short, start open", 4, {0, 0.2, 0.4, 1, 1, 1, 1}, 4, {0, 0, 0, 0, 1, 1, 1, 1}},
      {"three short, start clamped", 5, {0, 0, 0, 0, 3, 6, 6, 6}, 5, {0, 0, 0, 0, 3, 6, 6, 6, 6}},
      {"three knots short", 5, {0, 0, 1, 2, 2, 2}, 5, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
      {"no knots", 6, {}, 6, {0, 0, 0, 0, 1.0 / 3, 2.0 / 3, 1, 1, 1, 1}},
      {"far too many knots", 4, {0, 0, 0, 0, 1, 2, 3, 4, 4, 4}, 4, {0, 0, 0, 0, 1, 1, 1, 1}},
      {"two points: nothing", 2, {5, 6}, 2, {5, 6}},
  };
  for (const Case& c : cases) {
    NurbsCurve2d curve;
    curve.controlPoints = points2(c.points);
    curve.knots = c.knots;
    curve.makeClampedKnots();
    // The sizes are asserted before any indexing, since the loop below and the look at
    // controlPoints[3] would otherwise read past the end.
    ASSERT_EQ(static_cast<int>(curve.controlPoints.size()), c.pointsAfter) << c.what;
    ASSERT_EQ(curve.knots.size(), c.expect.size()) << c.what;
    for (size_t i = 0; i < c.expect.size(); ++i) EXPECT_NEAR(curve.knots[i], c.expect[i], 1e-15) << c.what << " " << i;
    // Three points are too few for a cubic, so the last one is repeated as the fourth.
    if (c.points == 3) {
      EXPECT_EQ(curve.controlPoints[3], curve.controlPoints[2]);
    }
    // The three-dimensional twin does the same.
    SplinePiece piece;
    for (const Point2d& p : points2(c.points)) piece.controlPoints.push_back({p.x, p.y, 1.0});
    piece.knots = c.knots;
    makeClampedKnots(piece);
    // Compared exactly, without tolerance: both versions must compute the same doubles.
    EXPECT_EQ(piece.knots, curve.knots) << c.what;
    EXPECT_EQ(static_cast<int>(piece.controlPoints.size()), c.pointsAfter) << c.what;
  }
}

TEST(SplineRecords, TrimDuplicateEnds) {
  // The second control point 0.005 from the first goes, with one knot.
  NurbsCurve2d curve;
  curve.controlPoints = {{0, 0}, {0.005, 0}, {5, 5}, {10, 0}, {15, 5}};
  curve.knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  curve.trimDuplicateEnds();
  EXPECT_EQ(curve.controlPoints, (std::vector<Point2d>{{0, 0}, {5, 5}, {10, 0}, {15, 5}}));
  EXPECT_EQ(curve.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));

  // Repeated points at the end go one by one (the one before the last each time), and the ends
  // are clamped afterwards.
  curve.controlPoints = {{0, 0}, {5, 5}, {10, 0}, {15, 5}, {15.001, 5}, {15, 5.009}};
  // Ten knots for six points. Two points go and take two knots along, and clamping the remaining
  // eight spreads the old end values 0 and 9 over four places each.
  curve.knots = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  curve.trimDuplicateEnds();
  EXPECT_EQ(curve.controlPoints, (std::vector<Point2d>{{0, 0}, {5, 5}, {10, 0}, {15, 5.009}}));
  EXPECT_EQ(curve.knots, (std::vector<double>{0, 0, 0, 0, 9, 9, 9, 9}));

  // Points apart by more than 0.01 stay; a curve of repeated points shrinks to one point.
  curve.controlPoints = {{0, 0}, {0.011, 0}, {5, 5}, {10, 0}};
  curve.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  curve.trimDuplicateEnds();
  EXPECT_EQ(curve.controlPoints.size(), 4u);
  curve.controlPoints = {{1, 1}, {1, 1}, {1, 1}};
  curve.knots = {0, 1};
  curve.trimDuplicateEnds();
  EXPECT_EQ(curve.controlPoints.size(), 1u);
  // Two points were removed but only one of the two knots, so the knot list does not run empty.
  EXPECT_EQ(curve.knots.size(), 1u);

  // The three-dimensional twin compares z as well.
  SplinePiece piece;
  // The first two points are 0.005 apart in x but 1 apart in z, so both stay until z is lowered to
  // 0.004.
  piece.controlPoints = {{0, 0, 0}, {0.005, 0, 1}, {5, 5, 0}, {10, 0, 0}};
  piece.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  trimDuplicateEnds(piece);
  EXPECT_EQ(piece.controlPoints.size(), 4u);
  piece.controlPoints[1].z = 0.004;
  trimDuplicateEnds(piece);
  EXPECT_EQ(piece.controlPoints.size(), 3u);
  EXPECT_EQ(piece.knots.size(), 7u);
}

TEST(SplineRecords, CopyAndRotate) {
  NurbsCurve2d a;
  a.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  a.controlPoints = points2(4);
  a.fitPoints = {{1, 2}};
  a.startTangent = {1, 0};
  a.degree = 3;
  a.flags = 8;
  NurbsCurve2d b;
  assignSplineRecord(b, a);
  EXPECT_EQ(b.knots, a.knots);
  EXPECT_EQ(b.controlPoints, a.controlPoints);
  EXPECT_EQ(b.fitPoints, a.fitPoints);
  EXPECT_EQ(b.startTangent, a.startTangent);
  EXPECT_EQ(b.flags, 8);

  std::vector<Point2d> pts = {{1, 0}, {0, 2}};
  // A quarter turn counter-clockwise: (1, 0) goes to (0, 1) and (0, 2) to (-2, 0). The cosine of
  // the rounded angle is not quite zero, hence the tolerances.
  rotatePoints2d(pts, std::acos(-1.0) / 2);
  EXPECT_NEAR(pts[0].x, 0, 1e-15);
  EXPECT_NEAR(pts[0].y, 1, 1e-15);
  EXPECT_NEAR(pts[1].x, -2, 1e-15);
  EXPECT_NEAR(pts[1].y, 0, 1e-15);
}

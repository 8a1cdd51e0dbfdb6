/*
 * These tests pin down the plane and six-axis geometry helpers: distances, angles, rectangles,
 * arcs, tessellation and the reversal of paths and splines. Arcs carry a start and an end angle in
 * radians, and the sign of the sweep gives the direction, negative meaning clockwise. The
 * constructors of arcs from points, chord or centre fill an output and return false for input they
 * refuse, so their result is checked before the arc is read. Many cases sit on a boundary, such as
 * a half turn, a radius of exactly half the chord or a zero sweep, because that is where a small
 * change in the code shows first.
 */
#include "app/model/Geometry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using geo::kPi;
using geo::kTwoPi;

namespace {

// The end angle may lie below the start or more than a turn away; the tests rely on it being kept
// that way to express direction and sweep.
ArcGeom arc(double cx, double cy, double r, double s, double e) {
  return ArcGeom::make({cx, cy}, r, s, e);
}

}  // namespace

TEST(Geometry, AxisAccessAndDistance) {
  AxisPosition p{1, 2, 3, 4, 5, 6};
  const int expected[] = {1, 2, 3, 4, 5, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.at(i), expected[i]);
  EXPECT_EQ(p.at(-1), 1);  // every other index gives x
  EXPECT_EQ(p.at(6), 1);
  p.at(3) = 40;
  EXPECT_EQ(p.a, 40);

  const AxisPosition o{};
  const AxisPosition q{3, 4, 10, 0, 0, 0};
  // The last argument selects the measure. With 2, the result is the larger of the xy distance and
  // z: 10 against 5 here, and 5 against 1 below. With 6, the axes combine as sqrt(9 + 16 + 100).
  // With 0, the largest single difference counts, so (3, -7, 1) gives 7.
  EXPECT_DOUBLE_EQ(axisDistance(o, q, 2), 10.0);  // z exceeds the xy distance 5
  EXPECT_DOUBLE_EQ(axisDistance(o, {3, 4, 1, 0, 0, 0}, 2), 5.0);
  EXPECT_DOUBLE_EQ(axisDistance(o, q, 6), std::sqrt(125.0));
  EXPECT_DOUBLE_EQ(axisDistance(o, {3, -7, 1, 0, 0, 0}, 0), 7.0);

  // The sum is (6, 8, 20) and half of q is (1.5, 2, 5), leaving (4.5, 6, 15).
  const AxisPosition s = axisSub(axisAdd(q, q), axisScale(q, 0.5));
  EXPECT_TRUE(isNearAxis(s, {4.5, 6, 15, 0, 0, 0}, 1e-12));
  // Only the last axis differs, by 0.1, so this fails if the comparison stops at x, y and z.
  EXPECT_FALSE(isNearAxis(s, {4.5, 6, 15, 0, 0, 0.1}, 0.05));
}

TEST(Geometry, RoundHalfAway) {
  const struct {
    double in;
    int out;
  } cases[] = {{2.5, 3}, {-2.5, -3}, {0.49, 0}, {-0.49, 0}, {0.0, 0}, {1e300, INT_MAX},
               {-1e300, INT_MIN}, {NAN, 0}};
  // Values outside the int range saturate and NaN gives 0. A plain cast would be undefined
  // behaviour for those inputs.
  for (const auto& c : cases) EXPECT_EQ(roundHalfAway(c.in), c.out) << c.in;
}

TEST(Geometry, SignedAndUnsignedAngles) {
  EXPECT_EQ(signedAngle2d({1, 1}, {1, 1}), 0.0);
  EXPECT_DOUBLE_EQ(signedAngle2d({1, 0}, {-1, 0}), kPi);    // never -pi
  // std::atan2(-0.0, -1.0) is -pi, so a negative zero could flip the sign of a half turn; the
  // result has to stay +pi.
  EXPECT_DOUBLE_EQ(signedAngle2d({1, 0}, {-1, -0.0}), kPi);
  EXPECT_DOUBLE_EQ(signedAngle2d({1, 0}, {0, -2}), -kPi / 2);
  // The two directions lie just above and just below the negative x axis. Subtracting their angles
  // would give almost minus a full turn, while the true turn is about +0.002.
  EXPECT_NEAR(signedAngle2d({-1, 0.001}, {-1, -0.001}), 2 * std::atan2(0.001, 1), 1e-15);
  EXPECT_DOUBLE_EQ(angleBetween2d({1, 0}, {0, 3}, -1), kPi / 2);
  // The third argument is the answer for a zero vector. Here -1 can't be confused with a real
  // result, as an unsigned angle is not negative.
  EXPECT_EQ(angleBetween2d({0, 0}, {0, 3}, -1), -1);
  EXPECT_DOUBLE_EQ(clampedAcos(1.5), 0.0);
  EXPECT_DOUBLE_EQ(clampedAcos(-1.5), kPi);
}

TEST(Geometry, UnitVectorThrowsTheTextForZeroVectors) {
  const Point2d u = unitVector2d({3, 4});
  EXPECT_DOUBLE_EQ(u.x, 0.6);
  try {
    // A length of 1e-9 already counts as zero. The exception is a bare const char*, so a handler
    // for std::exception would not catch it.
    unitVector2d({1e-9, 0});
    FAIL() << "no throw";
  } catch (const char* text) {
    EXPECT_STREQ(text, "try to calc normal of a zero vctor");
  }
}

TEST(Geometry, RectHelpers) {
  Rect2d r(10, 5, 0, -5);
  // The corners are passed in reverse, and the constructor sorts them into minimum and maximum.
  EXPECT_EQ(r, (Rect2d{}.assignTo(Rect2d(0, -5, 10, 5))));
  EXPECT_TRUE(r.contains({10, 5}));
  EXPECT_FALSE(r.containsTol({10, 5}, 0.0));  // strict
  EXPECT_TRUE(r.containsTol({10.05, 5}, 0.1));
  EXPECT_DOUBLE_EQ(r.maxExtent(), 10.0);

  Rect2d s = r;
  s.shrink(6, 1);  // more than half the width: collapses to the centre line
  EXPECT_DOUBLE_EQ(s.minX, 5.0);
  EXPECT_DOUBLE_EQ(s.maxX, 5.0);
  EXPECT_DOUBLE_EQ(s.minY, -4.0);
  EXPECT_DOUBLE_EQ(s.maxY, 4.0);

  Rect2d g = r;
  // A negative fraction grows the box. Half of the width 10 is split between both sides, so minX
  // goes from 0 to -2.5, and maxY likewise from 5 to 7.5.
  g.shrinkByFraction(-0.5);
  EXPECT_DOUBLE_EQ(g.minX, -2.5);
  EXPECT_DOUBLE_EQ(g.maxY, 7.5);

  // 10 points, k = 3: points 0, 1, 4 and 7 only.
  std::vector<Point2d> pts(10);
  for (int i = 0; i < 10; ++i) pts[i] = {static_cast<double>(i), static_cast<double>(i * i)};
  // Points 2 and 9 are outliers that would stretch the box if they were visited. Without them the
  // last sampled point is 7, hence the corner (7, 49).
  pts[2] = {-100, -100};
  pts[9] = {100, 100};
  Rect2d b;
  boundsOfPoints(pts, 3, b);
  EXPECT_EQ(b, Rect2d(0, 0, 7, 49));
  Rect2d untouched(1, 2, 3, 4);
  boundsOfPoints({}, 3, untouched);
  EXPECT_EQ(untouched, Rect2d(1, 2, 3, 4));
}

TEST(Geometry, QuadrantsCollinearityAndRotation) {
  const struct {
    Point2d p;
    int q;
  } cases[] = {{{0.05, -0.05}, 0}, {{1, 0}, 1}, {{-1, 0}, 2}, {{-1, -1}, 3}, {{0, -1}, 4}};
  // A point within the tolerance of the centre gets 0. Points on the x axis count with the upper
  // half, so (1, 0) is in 1 and (-1, 0) in 2.
  for (const auto& c : cases) EXPECT_EQ(quadrantOf({0, 0}, c.p, 0.1), c.q);

  // (2/3) |cross| against tol times the two leg lengths.
  EXPECT_TRUE(isNearlyCollinear({0, 0}, {10, 0}, {20, 0.001}, 1e-3));
  EXPECT_FALSE(isNearlyCollinear({0, 0}, {10, 0}, {20, 0.001}, 1e-5));
  EXPECT_FALSE(isNearlyCollinear({0, 0}, {10, 0}, {20, 1}, 1e-3));

  // The angle is in degrees here, whereas rotatePoints takes radians and turns counter-clockwise.
  // The rotation comes before the scaling: (1, 0) turns to (0, -1) and the y factor 3 makes it -3.
  // Scaling first would give -2.
  const Point2d r = rotateScale2d({1, 0}, {2, 3}, 90);  // rotation by minus the angle
  EXPECT_NEAR(r.x, 0.0, 1e-12);
  EXPECT_NEAR(r.y, -3.0, 1e-12);
  std::vector<Point2d> pts{{2, 1}};
  rotatePoints(pts, {1, 1}, kPi / 2);
  EXPECT_NEAR(pts[0].x, 1.0, 1e-12);
  EXPECT_NEAR(pts[0].y, 2.0, 1e-12);
}

TEST(Geometry, AngleInArcAndNormalisation) {
  EXPECT_TRUE(isAngleInArc(-3 * kPi / 2 + 0.1, 0, kPi));  // lifted, never reduced
  // 7*pi/2 is 3*pi/2 plus one turn, so it points at the end of the arc. The extra 1e-9 on the end
  // keeps rounding from deciding the result.
  EXPECT_TRUE(isAngleInArc(7 * kPi / 2, 0, 3 * kPi / 2 + 1e-9));
  EXPECT_FALSE(isAngleInArc(kPi / 2, kPi, 1.5 * kPi));

  // Start angle into (-pi, pi] by whole turns, the sweep kept; a huge angle costs no loop.
  const struct {
    double start;
    double expectStart;
  } cases[] = {{4.0, 4.0 - kTwoPi}, {-kPi, kPi}, {kPi, kPi}, {3 * kTwoPi + 1, 1}, {-1e6, 0}};
  for (const auto& c : cases) {
    ArcGeom a = arc(0, 0, 1, c.start, c.start + 0.5);
    a.normalizeStart();
    // For the huge angle no exact start is tabulated, so expectStart is ignored. Instead the
    // result must lie in the half-open range and differ from the input by whole turns, which makes
    // the remainder almost zero.
    if (c.start == -1e6) {
      EXPECT_GT(a.startAngle, -kPi);
      EXPECT_LE(a.startAngle, kPi);
      EXPECT_NEAR(std::remainder(a.startAngle - c.start, kTwoPi), 0.0, 1e-9);
    } else {
      EXPECT_NEAR(a.startAngle, c.expectStart, 1e-12) << c.start;
    }
    EXPECT_NEAR(a.sweep(), 0.5, 1e-9);
  }

  ArcGeom r = arc(0, 0, 2, 3, 4);
  r.reverse();
  // Reversal swaps the angles to 4 and 3, then lowers both by one turn because 4 exceeds pi. Only
  // the start is brought into range; the end, about -3.28, stays outside so that the sweep remains
  // -1. The stored start point must follow the new start angle.
  EXPECT_NEAR(r.startAngle, 4 - kTwoPi, 1e-12);
  EXPECT_NEAR(r.endAngle, 3 - kTwoPi, 1e-12);
  EXPECT_NEAR(r.startPoint.x, 2 * std::cos(4.0), 1e-12);
}

TEST(Geometry, ArcBounds) {
  const struct {
    ArcGeom a;
    Rect2d box;
  } cases[] = {
      {arc(0, 0, 1, 0, kPi / 2), Rect2d(0, 0, 1, 1)},
      {arc(0, 0, 1, 3, 4), Rect2d(-1, std::sin(4.0), std::cos(4.0), std::sin(3.0))},
      {arc(0, 0, 1, -kPi / 4, -3 * kPi / 4), Rect2d(-std::sqrt(0.5), -1, std::sqrt(0.5), -std::sqrt(0.5))},
      {arc(1, 1, 2, 0.5, 0.5 + kTwoPi), Rect2d(-1, -1, 3, 3)},
      {arc(0, 0, 1, 0, -3 * kPi / 2), Rect2d(-1, -1, 1, 1)},
  };
  // An extreme comes either from an end point or from an axis direction the arc passes. The arc
  // from 3 to 4 passes pi, so minX is -1, while its other sides come from the ends. The clockwise
  // three-quarter arc from 0 reaches all four axis directions and fills the whole box.
  for (const auto& c : cases) {
    Rect2d b;
    c.a.bounds(b);
    EXPECT_NEAR(b.minX, c.box.minX, 1e-9);
    EXPECT_NEAR(b.minY, c.box.minY, 1e-9);
    EXPECT_NEAR(b.maxX, c.box.maxX, 1e-9);
    EXPECT_NEAR(b.maxY, c.box.maxY, 1e-9);
  }
}

TEST(Geometry, ArcFromThreePoints) {
  ArcGeom a;
  // The middle point on the far side: the long way round, clockwise.
  ASSERT_TRUE(arcFrom3Points(a, {1, 0}, {0, -1}, {0, 1}));
  EXPECT_NEAR(a.centre.x, 0, 1e-12);
  EXPECT_NEAR(a.radius, 1, 1e-12);
  EXPECT_NEAR(a.startAngle, 0, 1e-12);
  EXPECT_NEAR(a.endAngle, -3 * kPi / 2, 1e-12);
  ASSERT_TRUE(arcFrom3Points(a, {1, 0}, {std::sqrt(0.5), std::sqrt(0.5)}, {0, 1}));
  EXPECT_NEAR(a.endAngle, kPi / 2, 1e-12);
  // Refused: coincident legs and collinear points, the output untouched.
  const ArcGeom before = a;
  EXPECT_FALSE(arcFrom3Points(a, {0, 0}, {0, 0.000001}, {1, 1}));
  EXPECT_FALSE(arcFrom3Points(a, {0, 0}, {1, 1}, {2, 2}));
  EXPECT_EQ(a.radius, before.radius);
}

TEST(Geometry, CircleCentreOfThreePoints) {
  const Point2d c = circleCentre3({1, 0}, {0, 1}, {-1, 0});
  EXPECT_NEAR(c.x, 0, 1e-12);
  EXPECT_NEAR(c.y, 0, 1e-12);
  // The result has to stay finite although no circle exists. Which side the centre falls on is
  // left open, hence the fabs.
  const Point2d far = circleCentre3({0, 0}, {1, 0}, {2, 0});  // collinear: far off the line
  EXPECT_NEAR(far.x, 1, 1e-3);
  EXPECT_NEAR(std::fabs(far.y), 1e11, 1);
}

TEST(Geometry, ArcFromChordAndRadius) {
  ArcGeom a;
  // Half the chord is 1, so 0.99 can't reach both ends. The radius 1 further down is the smallest
  // that can.
  EXPECT_FALSE(arcFromChordRadius(a, {0, 0}, {2, 0}, 0.99, false));  // |R| below half the chord
  EXPECT_FALSE(arcFromChordRadius(a, {0, 0}, {0, 0}, 1, false));
  ASSERT_TRUE(arcFromChordRadius(a, {0, 0}, {2, 0}, 1, false));  // half circle about the midpoint
  EXPECT_NEAR(a.centre.x, 1, 1e-12);
  EXPECT_NEAR(a.centre.y, 0, 1e-12);
  EXPECT_NEAR(a.sweep(), kPi, 1e-12);

  // A positive radius gives the arc of at most 180 degrees, a negative one the larger arc.
  const struct {
    double r;
    bool cw;
    double sweep;
  } cases[] = {{std::sqrt(2.0), false, kPi / 2}, {std::sqrt(2.0), true, -kPi / 2},
               {-std::sqrt(2.0), false, 3 * kPi / 2}, {-std::sqrt(2.0), true, -3 * kPi / 2}};
  // With chord 2 and radius sqrt(2), half the opening angle is 45 degrees, so the smaller arc is
  // 90 and the larger 270 degrees. The clockwise flag changes only the sign of the sweep.
  for (const auto& c : cases) {
    ASSERT_TRUE(arcFromChordRadius(a, {0, 0}, {2, 0}, c.r, c.cw));
    EXPECT_NEAR(a.sweep(), c.sweep, 1e-9) << c.r << " " << c.cw;
    // The sweep alone would not reveal a misplaced centre, so both ends are recomputed from
    // centre, radius and angles.
    EXPECT_NEAR(distance2d(a.pointAtAngle(a.startAngle), {0, 0}), 0, 1e-9);
    EXPECT_NEAR(distance2d(a.pointAtAngle(a.endAngle), {2, 0}), 0, 1e-9);
  }
}

TEST(Geometry, ArcFromCentre) {
  ArcGeom a;
  // The radii at the two ends are 1 and 1.1, and their difference of 0.1 exceeds the tolerance
  // 0.05.
  EXPECT_FALSE(arcFromCentre(a, {0, 0}, {1, 0}, {0, 1.1}, false, 0.05));
  ASSERT_TRUE(arcFromCentre(a, {0, 0}, {1, 0}, {0, 1}, true, 1e-5));
  EXPECT_NEAR(a.endAngle, -3 * kPi / 2, 1e-12);
  // Radii differing by more than 0.001: the arc of the start radius through both ends.
  ASSERT_TRUE(arcFromCentre(a, {0, 0}, {1, 0}, {0, 1.002}, false, 0.01));
  EXPECT_NEAR(a.radius, 1.0, 1e-12);
  // The end point is compared exactly: it must be the given point, not one recomputed with cos and
  // sin.
  EXPECT_EQ(a.endPoint, (Point2d{0, 1.002}));
  EXPECT_NEAR(distance2d(a.pointAtAngle(a.endAngle), {0, 1.002}), 0, 1e-9);
  EXPECT_GT(a.sweep(), 0);
  // The same off the circle, for three quarters of a turn each way: the sweep the centre gives.
  ASSERT_TRUE(arcFromCentre(a, {0, 0}, {1, 0}, {0, -1.005}, false, 0.01));
  // Two arcs of this radius join the ends, one short and one long, so the direction and the given
  // centre must pick the long one. The tolerance is wide because fitting both ends shifts the
  // centre, and with it the angles, slightly.
  EXPECT_NEAR(a.sweep(), 3 * kPi / 2, 0.01);
  EXPECT_NEAR(distance2d(a.pointAtAngle(a.endAngle), {0, -1.005}), 0, 1e-9);
  ASSERT_TRUE(arcFromCentre(a, {0, 0}, {1, 0}, {0, 1.005}, true, 0.01));
  EXPECT_NEAR(a.sweep(), -3 * kPi / 2, 0.01);
}

TEST(Geometry, TessellateArc) {
  // The vector starts with a stray point, so the size check also shows that old contents are
  // dropped.
  std::vector<Point2d> pts{{9, 9}};
  // Full turn of radius 1, t 0.02, m 0.2: 31 segments, the last point equal to the first.
  tessellateArc(pts, arc(0, 0, 1, 0, kTwoPi), 0.02, 0.2);
  // A step of about 0.2 rad divides the turn into 31.4 parts, rounded to 31 segments, which need
  // 32 points.
  ASSERT_EQ(pts.size(), 32u);
  EXPECT_NEAR(distance2d(pts.front(), pts.back()), 0, 1e-12);
  // A zero sweep: exactly the two end points.
  tessellateArc(pts, arc(0, 0, 1, 1, 1), 0.02, 0.2);
  EXPECT_EQ(pts.size(), 2u);
  // Degenerate input: empty.
  const struct {
    double r, t, m;
  } empty[] = {{1e-9, 0.02, 0.2}, {1, 0.02, 5e-6}, {1, 5e-6, 0.2}, {NAN, 0.02, 0.2}};
  for (const auto& c : empty) {
    tessellateArc(pts, arc(0, 0, c.r, 0, 1), c.t, c.m);
    EXPECT_TRUE(pts.empty()) << c.r << " " << c.t << " " << c.m;
  }
  // The step never drops below 1e-5 rad, so a huge radius stays bounded.
  tessellateArc(pts, arc(0, 0, 1e9, 0, kTwoPi), 0.003, 10);
  // A turn divided by 1e-5 is about 628318.5, so this makes 628319 segments and one point more.
  // The capped variant below limits the segments to 100, giving 101 points.
  EXPECT_EQ(pts.size(), static_cast<size_t>(roundHalfAway(kTwoPi / 1e-5)) + 1);
  tessellateArcCapped(pts, arc(0, 0, 1e9, 0, kTwoPi), 0.003, 10, 100);
  EXPECT_EQ(pts.size(), 101u);
  // Every point sits at its own angle, evenly spaced, however many points are made.
  for (const double r : {0.5, 8.0, 5000.0}) {
    const ArcGeom a = arc(3, -2, r, 2.9, 2.9 - 5.5);
    tessellateArc(pts, a, 0.003, 10);
    const size_t n = pts.size() - 1;
    ASSERT_GE(n, 2u);
    for (size_t j = 0; j <= n; ++j) {
      // Each expected point is computed afresh from its index. An implementation that summed up
      // steps would drift, and the bound of 1e-12 times the radius would expose that at high point
      // counts.
      const Point2d exact = a.pointAtAngle(a.startAngle + static_cast<double>(j) * a.sweep() / n);
      ASSERT_LT(distance2d(pts[j], exact), 1e-12 * r) << r << " " << j;
    }
  }
}

TEST(Geometry, ReversePiecesAndSplines) {
  std::vector<PolyPiece> pieces(2);
  pieces[0].line = {{0, 0}, {3, 0}};
  pieces[0].length = 3;
  pieces[1].isArc = true;
  pieces[1].arc = arc(3, 1, 1, -kPi / 2, 0);
  pieces[1].length = kPi / 2;
  // The path ran along the line to (3, 0) and then round the arc. Reversed, the arc comes first
  // and runs clockwise, and the line starts at (3, 0). Each cumulative length covers the path up
  // to the end of its piece, so it must be recomputed in the new order.
  EXPECT_EQ(reversePolyPieces(pieces), 2);
  EXPECT_TRUE(pieces[0].isArc);
  EXPECT_NEAR(pieces[0].arc.startAngle, 0, 1e-12);
  EXPECT_NEAR(pieces[0].arc.endAngle, -kPi / 2, 1e-12);
  EXPECT_DOUBLE_EQ(pieces[0].cumulativeLength, kPi / 2);
  EXPECT_EQ(pieces[1].line.start, (Point2d{3, 0}));
  EXPECT_DOUBLE_EQ(pieces[1].cumulativeLength, kPi / 2 + 3);

  SplineSpec s;
  s.piece.knots = {0, 0, 1, 3, 3};
  s.piece.controlPoints = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
  s.piece.fitPoints = {{5, 5, 5}, {6, 6, 6}};
  s.piece.degree = 3;
  s.piece.flags = 8;
  s.startPos.x = 1;
  SplineSpec copy = s;  // deep copy
  copy.reverse();
  // Each knot k becomes first + last - k, in reverse order, so the sequence still ascends: the
  // inner knot 1 becomes 3 - 1 = 2.
  EXPECT_EQ(copy.piece.knots, (std::vector<double>{0, 0, 2, 3, 3}));
  EXPECT_EQ(copy.piece.controlPoints.front(), (Point3d{2, 1, 0}));
  EXPECT_EQ(copy.piece.fitPoints.front(), (Point3d{6, 6, 6}));
  EXPECT_EQ(copy.piece.flags, 8);
  EXPECT_EQ(copy.endPos.x, 1);
  // The original still has its inner knot 1, so reversing the copy did not reach back into it.
  EXPECT_EQ(s.piece.knots[2], 1);
}

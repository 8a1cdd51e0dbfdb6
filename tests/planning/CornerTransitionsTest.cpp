/*
 * Checks how buildCornerTransitions replaces the corners of a flat path with short curves. A sharp
 * corner shortens both neighbours by the same length and puts a curve between them, whereas lines
 * and arcs that meet at gentle or tangent joints become one run with a single fitted curve.
 * resampleRun, tested on its own, picks points along such a run. The helpers build the input
 * pieces and read contours back by sampling, so the tests compare points and tangents with values
 * worked out from the geometry.
 */
#include "app/planning/CornerTransitions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kPi = geo::kPi;

SmoothSegment line(Point2d a, Point2d b) {
  SmoothSegment s;
  s.kind = 1;
  s.points = {a, b};
  s.length = distance2d(a, b);
  return s;
}

// Angles are in radians, and to may be smaller than from, which runs the arc clockwise; the
// absolute value keeps the length positive.
SmoothSegment arc(Point2d centre, double radius, double from, double to) {
  SmoothSegment s;
  s.kind = 2;
  s.arc = ArcGeom::make(centre, radius, from, to);
  s.length = std::fabs(to - from) * radius;
  return s;
}

Point2d polar(double length, double deg) {
  return {length * std::cos(deg * kPi / 180), length * std::sin(deg * kPi / 180)};
}

// Fraction 0 of sampleFractions is the start of the part in use, even for a trimmed spline. at
// throws if no point came back, instead of reading past the end.
Point2d startOf(const CNurbsContour& c) {
  std::vector<Point2d> p;
  c.sampleFractions({0.0}, p);
  return p.at(0);
}
Point2d endOf(const CNurbsContour& c) {
  std::vector<Point2d> p;
  c.sampleFractions({1.0}, p);
  return p.at(0);
}

// A tol of 0 demands exact equality, which the path end checks rely on.
void expectNear(const Point2d& p, const Point2d& q, double tol, const char* what) {
  EXPECT_NEAR(p.x, q.x, tol) << what;
  EXPECT_NEAR(p.y, q.y, tol) << what;
}

TEST(CornerTransitions, RightAngleBetweenLines) {
  ContourList out;
  buildCornerTransitions({line({0, 0}, {10, 0}), line({10, 0}, {10, 10})}, 0.1, out);
  ASSERT_EQ(out.size(), 3u);
  // The curve's middle lies l / 4 * sqrt(0.5) from the corner, so the tolerance 0.1 gives l =
  // 0.566.
  const double l = 0.4 / std::sqrt(0.5);
  EXPECT_NEAR(l, 0.566, 0.0005);

  EXPECT_EQ(out[0]->kind, CNurbsContour::kLine);
  EXPECT_NEAR(out[0]->length, 10 - l, 1e-12);
  const CNurbsContour& t = *out[1];
  EXPECT_EQ(t.kind, CNurbsContour::kDefined);
  ASSERT_EQ(t.definition.controlPoints.size(), 5u);
  // Control points are l / 2 apart with the corner in the middle; the outer pairs lie on the
  // lines, which makes the ends tangent to them.
  const std::vector<Point2d> want{{10 - l, 0}, {10 - l / 2, 0}, {10, 0}, {10, l / 2}, {10, l}};
  for (size_t i = 0; i < 5; ++i) expectNear(t.definition.controlPoints[i], want[i], 1e-12, "control point");
  EXPECT_EQ(out[2]->kind, CNurbsContour::kLine);
  expectNear(out[2]->lineStart, {10, l}, 1e-12, "second line start");
  expectNear(out[2]->lineEnd, {10, 10}, 0, "path end kept");

  // The transition leaves and joins the lines tangentially and passes the corner at t.
  expectNear(t.tangentAt(0.0), {1, 0}, 1e-9, "start tangent");
  expectNear(t.tangentAt(1.0), {0, 1}, 1e-9, "end tangent");
  const Point2d mid = t.pointAt(0.5);
  EXPECT_NEAR(distance2d(mid, {10, 0}), 0.1, 1e-9);
}

TEST(CornerTransitions, GentleJointsFormOneFittedRun) {
  const Point2d b = polar(10, 0), c = b + polar(10, 5);
  ContourList out;
  buildCornerTransitions({line({0, 0}, b), line(b, c)}, 0.1, out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0]->kind, CNurbsContour::kFitted);
  expectNear(startOf(*out[0]), {0, 0}, 1e-9, "run start");
  expectNear(endOf(*out[0]), c, 1e-9, "run end");
  expectNear(out[0]->tangentAt(0.0), {1, 0}, 1e-9, "start tangent");
  expectNear(out[0]->tangentAt(1.0), polar(1, 5), 1e-9, "end tangent");
}

// The smoothed path of two lines, sampled every 0.05 mm of every contour: the largest distance
// from the lines, and whether consecutive contours meet.
double farthestFromLines(const ContourList& out, const SmoothSegment& a, const SmoothSegment& b, bool& joined) {
  auto toLine = [](const Point2d& p, const SmoothSegment& s) {
    const Point2d d = s.points[1] - s.points[0];
    // f is the projection of p onto the line, clamped to 0..1 so that points beyond an end are
    // measured to that end. The division needs a line of non-zero length.
    const double f = std::clamp(((p.x - s.points[0].x) * d.x + (p.y - s.points[0].y) * d.y) / (s.length * s.length), 0.0, 1.0);
    return distance2d(p, s.points[0] + d * f);
  };
  double farthest = 0;
  joined = true;
  for (size_t i = 0; i < out.size(); ++i) {
    const CNurbsContour& c = *out[i];
    const int n = std::max(2, static_cast<int>(c.length / 0.05));
    std::vector<double> fractions;
    for (int k = 0; k <= n; ++k) fractions.push_back(static_cast<double>(k) / n);
    std::vector<Point2d> pts;
    c.sampleFractions(fractions, pts);
    // Each point counts against the nearer line, so points on one line are not charged with their
    // distance from the other.
    for (const Point2d& p : pts) farthest = std::max(farthest, std::min(toLine(p, a), toLine(p, b)));
    if (i + 1 < out.size() && distance2d(endOf(c), startOf(*out[i + 1])) > 1e-6) joined = false;
  }
  return farthest;
}

TEST(CornerTransitions, LongNearlyCollinearLinesStayWithinTheTolerance) {
  struct Case {
    double length, degrees;
  } cases[] = {{400, 8}, {400, 3}, {100, 9}, {10, 5}};
  for (const Case& k : cases) {
    const Point2d b = polar(k.length, 0), c = b + polar(k.length, k.degrees);
    const SmoothSegment la = line({0, 0}, b), lb = line(b, c);
    ContourList out;
    buildCornerTransitions({la, lb}, 0.1, out);
    ASSERT_FALSE(out.empty());
    bool joined = false;
    EXPECT_LE(farthestFromLines(out, la, lb, joined), 0.1) << k.length << " mm at " << k.degrees << " degrees";
    EXPECT_TRUE(joined) << k.length << " mm at " << k.degrees << " degrees";
    expectNear(startOf(*out.front()), {0, 0}, 1e-9, "path start");
    expectNear(endOf(*out.back()), c, 1e-9, "path end");
  }
}

TEST(CornerTransitions, ArcCapsTheTransitionLength) {
  // A 10 mm line, then a clockwise half circle of radius 1 leaving straight up.
  ContourList out;
  buildCornerTransitions({line({0, 0}, {10, 0}), arc({11, 0}, 1, kPi, 0)}, 0.1, out);
  ASSERT_EQ(out.size(), 3u);
  // The arc is pi long, and a sixth of it, 0.524, holds l below 0.77. o shrinks in the same ratio,
  // from 0.1 to 0.068.
  const double l = kPi / 6, o = 0.1 * l / 0.77;
  EXPECT_NEAR(out[0]->length, 10 - l, 1e-12);
  const CNurbsContour& t = *out[1];
  ASSERT_EQ(t.kind, CNurbsContour::kFitted);
  ASSERT_EQ(t.definition.fitPoints.size(), 5u);
  expectNear(t.definition.fitPoints[0], {10 - l, 0}, 1e-12, "P0");
  expectNear(t.definition.fitPoints[1], {10 - 0.4 * l, 0}, 1e-12, "P1");
  // Interior angle 90 degrees: the offset is l * o / Lmax towards the inside.
  const double h = l * o / 0.77;
  expectNear(t.definition.fitPoints[2], Point2d{10, 0} + Point2d{-1, 1} * (h / std::sqrt(2.0)), 1e-12, "P2");
  // On radius 1 the arc length equals the angle, so l along the arc from (10, 0) is the angle pi -
  // l, the point (10.134, 0.5).
  expectNear(t.definition.fitPoints[4], {11 - std::cos(l), std::sin(l)}, 1e-12, "P4");
  EXPECT_EQ(out[2]->kind, CNurbsContour::kArc);
  EXPECT_NEAR(out[2]->arc.startAngle, kPi - l, 1e-12);
  expectNear(endOf(*out[1]), startOf(*out[2]), 1e-9, "joined");
  expectNear(t.tangentAt(1.0), out[2]->tangentAt(0.0), 1e-9, "tangent at the join");
}

TEST(CornerTransitions, TinyPieceIsDroppedBeforeTheRuns) {
  ContourList out;
  buildCornerTransitions({line({0, 0}, {10, 0}), line({10, 0}, {10, 0.0005}), line({10, 0.0005}, {10, 10})},
                         0.1, out);
  // The middle piece, 0.0005 long, gets no contour of its own: the two remaining lines and one
  // transition make three.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1]->kind, CNurbsContour::kDefined);
  // The gap the dropped piece leaves.
  EXPECT_NEAR(distance2d(endOf(*out[1]), startOf(*out[2])), 0.0005, 1e-12);
  expectNear(endOf(*out[2]), {10, 10}, 0, "path end kept");
}

TEST(CornerTransitions, SplinePieceIsARunOfItsOwn) {
  // Line, then the used middle of a spline leaving at 90 degrees, then a line at 90 degrees.
  SmoothSegment sp;
  sp.kind = 3;
  sp.spline.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  // Evenly spaced control points on a straight line make y = -2 + 12 t, so a fraction of 0.25 is y
  // 1 and 0.75 is y 7.
  sp.spline.controlPoints = {{10, -2}, {10, 2}, {10, 6}, {10, 10}};
  sp.startFraction = 0.25;  // from (10, 1) ...
  sp.endFraction = 0.75;    // ... to (10, 7)
  sp.length = 123;          // replaced by the curve's own length
  ContourList out;
  buildCornerTransitions({line({0, 1}, {10, 1}), sp, line({10, 7}, {0, 7})}, 0.1, out);
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[1]->kind, CNurbsContour::kFitted);
  EXPECT_EQ(out[2]->kind, CNurbsContour::kDefined);
  const double l = 0.77;
  // The curve covers 12 mm per unit of fraction, so trimming l = 0.77 at each end moves the
  // fractions by 0.064 and leaves 4.46 of the 6 mm.
  EXPECT_NEAR(out[2]->startFraction, 0.25 + l / 12, 1e-12);
  EXPECT_NEAR(out[2]->endFraction, 0.75 - l / 12, 1e-12);
  EXPECT_NEAR(out[2]->length, 6 - 2 * l, 1e-9);
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    expectNear(endOf(*out[i]), startOf(*out[i + 1]), 1e-9, "joint");
    // tangentAt counts fractions on the whole curve, unlike the sampling in startOf and endOf, so
    // a trimmed contour needs its own startFraction and endFraction here.
    expectNear(out[i]->tangentAt(out[i]->endFraction), out[i + 1]->tangentAt(out[i + 1]->startFraction), 1e-6,
               "tangent");
  }
  expectNear(endOf(*out.back()), {0, 7}, 0, "path end kept");
}

TEST(CornerTransitions, RunResamplingOfTwoLongLines) {
  const SmoothSegment a = line({0, 0}, {20, 0});
  const SmoothSegment b = line({20, 0}, Point2d{20, 0} + polar(20, 5));
  const auto pts = resampleRun({&a, &b}, 0.0, 0.0, 0.1);
  // S = 1.5: run start, A's middle and its last 2 S, B's first 2 S, the run's end.
  std::vector<Point2d> want{{0, 0}, {1.5, 0}, {10, 0}, {17, 0}, {18.5, 0}};
  for (double d : {1.5, 3.0, 18.5, 20.0}) want.push_back(Point2d{20, 0} + polar(d, 5));
  ASSERT_EQ(pts.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) expectNear(pts[i], want[i], 1e-12, "resampled point");
}

TEST(CornerTransitions, RunResamplingFollowsArcs) {
  // A line into a tangent quarter circle of radius 10, then a tangent line: one run.
  const SmoothSegment a = line({0, 0}, {20, 0});
  const SmoothSegment b = arc({20, 10}, 10, -kPi / 2, 0);
  const SmoothSegment c = line({30, 10}, {30, 30});
  // The 0.3 and 0.4 cut off the start and the end of the run, hence the first point at x 0.3 and
  // the last at y 29.6.
  const auto pts = resampleRun({&a, &b, &c}, 0.3, 0.4, 0.1);
  ASSERT_GE(pts.size(), 12u);
  expectNear(pts.front(), {0.3, 0}, 1e-12, "start");
  expectNear(pts.back(), {30, 29.6}, 1e-12, "end");
  int onArc = 0;
  double along = -1;
  for (const Point2d& p : pts) {
    // Every point lies on the run, and they advance along it.
    double s;
    // s is the distance along the run: up to 20 on the first line, then 10 times the angle swept
    // from -pi / 2. The arc ends at 20 + 5 pi, where the last line continues the count.
    if (p.x <= 20 && std::fabs(p.y) < 1e-12) {
      s = p.x;
    } else if (p.x >= 30 - 1e-12) {
      s = 20 + 5 * kPi + (p.y - 10);
    } else {
      EXPECT_NEAR(distance2d(p, {20, 10}), 10, 1e-9);
      s = 20 + 10 * (std::atan2(p.y - 10, p.x - 20) + kPi / 2);
      ++onArc;
    }
    EXPECT_GT(s, along - 1e-9);
    along = s;
  }
  EXPECT_GE(onArc, 3);  // at least one point per 45 degrees
  ContourList out;
  buildCornerTransitions({a, b, c}, 0.1, out);
  ASSERT_EQ(out.size(), 1u);
  // The fitted run stays close to the pieces it replaces.
  double worst = 0;
  for (int i = 0; i <= 400; ++i) {
    const Point2d p = out[0]->pointAt(i / 400.0);
    // The distance from the arc is the default for the square between (20, 0) and (30, 10); left
    // of it or above it the lines take over.
    double d = std::fabs(distance2d(p, {20, 10}) - 10);
    if (p.x < 20) d = std::fabs(p.y);
    if (p.y > 10) d = std::fabs(p.x - 30);
    worst = std::max(worst, d);
  }
  EXPECT_LT(worst, 0.01);
}

}  // namespace

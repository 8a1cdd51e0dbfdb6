// Properties of smoothed paths on fixture and random paths: corners within the tolerance of the
// smoothed path, a continuous and tangent-continuous chain, and planned motion along it that
// keeps the planner's speed, acceleration and jerk when measured on the sampled positions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

#include "app/planning/ContourSmooth.h"
#include "app/planning/ProfilePlanner.h"
#include "tests/planning/PathFixtures.h"
#include "tests/planning/SampleChecks.h"

using namespace path_fixture;

namespace {

constexpr double kTol = 0.1;  // smoothing tolerance
// Period in seconds. It has to match the default periodMs of 1.0, because checkMotion plans with
// default parameters and divides by this value.
constexpr double kDt = 0.001;

// Highest jerk the motion is checked against, worked out here from the parameters instead of being
// read from the planner. With feed 200, acceleration 2000 and acceleration time 0.125, h is 200 /
// 4000 + 0.36 * 0.125 = 0.095 s and the cap 200 / 0.095^2, about 22160.7 mm/s^3.
double jerkCapOf(const VelocityPlanParams& p) {
  const double h = std::max(p.feedSpeed, 40.0) / (2 * p.acceleration) + 0.36 * p.accelerationTime;
  return p.feedSpeed / (h * h);
}

// A vector of no length has no direction; it gives a default Point2d instead of a division by
// zero.
Point2d direction(Point2d v) {
  const double l = length2d(v);
  return l > 0 ? v * (1 / l) : Point2d{};
}

Point2d startTangent(const PathSegment& s) {
  switch (s.kind) {
    case 1:
      return direction(xyOf(s.points[1]) - xyOf(s.points[0]));
    case 2: {
      // An end angle below the start angle means clockwise travel and flips the sign of the
      // derivative of (cos a, sin a). A quarter turn from -90 to 0 degrees starts along (1, 0), in
      // line with a piece arriving along +x.
      const double sg = s.arc.arc.endAngle < s.arc.arc.startAngle ? -1 : 1, a = s.arc.arc.startAngle;
      return {-sg * std::sin(a), sg * std::cos(a)};
    }
    default: {
      // The first two control points give the direction because a clamped curve leaves its first
      // control point towards the second.
      const auto& c = s.spline.piece.controlPoints;
      return direction({c[1].x - c[0].x, c[1].y - c[0].y});
    }
  }
}

Point2d endTangent(const PathSegment& s) {
  switch (s.kind) {
    case 1:
      return startTangent(s);
    case 2: {
      const double sg = s.arc.arc.endAngle < s.arc.arc.startAngle ? -1 : 1, a = s.arc.arc.endAngle;
      return {-sg * std::sin(a), sg * std::cos(a)};
    }
    default: {
      const auto& c = s.spline.piece.controlPoints;
      const size_t n = c.size();
      return direction({c[n - 1].x - c[n - 2].x, c[n - 1].y - c[n - 2].y});
    }
  }
}

Point2d startPoint(const PathSegment& s) {
  switch (s.kind) {
    case 1:
      return xyOf(s.points[0]);
    case 2:
      return s.arc.arc.startPoint;
    default:
      return xyOf(s.spline.startPos);
  }
}

Point2d endPoint(const PathSegment& s) {
  switch (s.kind) {
    case 1:
      return xyOf(s.points[1]);
    case 2:
      return s.arc.arc.endPoint;
    default:
      return xyOf(s.spline.endPos);
  }
}

// Joints turning by more than 10 degrees.
std::vector<Point2d> cornersOf(const std::vector<PathSegment>& path) {
  std::vector<Point2d> corners;
  // Starts at the second segment, so the joint where a closed path returns to its start is not
  // looked at: the square of FixturePaths yields three corners, not four.
  for (size_t i = 1; i < path.size(); ++i) {
    if (angleBetween2d(endTangent(path[i - 1]), startTangent(path[i]), 0) > 10 * geo::kDegToRad)
      corners.push_back(endPoint(path[i - 1]));
  }
  return corners;
}

// tangentAt is given a place between startFraction and endFraction on a spline, while
// sampleFractions is given 0 to 1 across the contour. Tangents at joints therefore go through
// these two helpers and positions do not.
double fractionAtStart(const CNurbsContour& c) { return c.isSpline() ? c.startFraction : 0.0; }
double fractionAtEnd(const CNurbsContour& c) { return c.isSpline() ? c.endFraction : 1.0; }

Point2d sampleAt(const CNurbsContour& c, double f) {
  std::vector<Point2d> p;
  c.sampleFractions({f}, p);
  return p.at(0);
}

double distanceToSegment(Point2d p, Point2d a, Point2d b) {
  const Point2d d = b - a;
  const double l2 = dot2d(d, d);
  // The clamp keeps the nearest point on the segment, so beyond an end the distance is the one to
  // that end. If a and b coincide, u stays 0 and the distance to a is returned.
  const double u = l2 > 0 ? std::clamp(dot2d(p - a, d) / l2, 0.0, 1.0) : 0.0;
  return distance2d(p, a + d * u);
}

// Distance from a point to a contour: dense samples, then twice more densely around the nearest.
double distanceToContour(Point2d p, const CNurbsContour& c) {
  if (c.kind == CNurbsContour::kLine) return distanceToSegment(p, c.lineStart, c.lineEnd);
  double lo = 0, hi = 1, best = 1e300;
  // Each round narrows the range to the two steps around the nearest sample, 1/200 of the range
  // before. The third round thus samples at 1/200 * 1/200 / 400, about 6e-8 of the contour. The
  // result is a distance to a sampled point, so it can come out slightly too large but not too
  // small.
  for (int round = 0; round < 3; ++round) {
    const int n = 400;
    std::vector<double> f(n + 1);
    for (int i = 0; i <= n; ++i) f[i] = lo + (hi - lo) * i / n;
    std::vector<Point2d> pts;
    c.sampleFractions(f, pts);
    int at = 0;
    best = 1e300;
    for (int i = 0; i <= n; ++i) {
      const double d = distance2d(p, pts[i]);
      if (d < best) {
        best = d;
        at = i;
      }
    }
    // The nearest sample may be the first or the last one; the clamped indices then keep the range
    // within the samples.
    lo = f[std::max(0, at - 1)];
    hi = f[std::min(n, at + 1)];
  }
  return best;
}

// Every corner lies within the tolerance of the smoothed path; the chain is continuous and
// tangent-continuous.
void checkGeometry(const std::vector<PathSegment>& path, const CContoutSmooth& s, const std::string& name) {
  const ContourList& cs = s.planarContours();
  ASSERT_FALSE(cs.empty()) << name;
  // Boxes of the contours (from 65 samples, grown by the sample spacing) skip the far ones.
  std::vector<Rect2d> boxes;
  for (const auto& c : cs) {
    std::vector<double> f(65);
    for (int i = 0; i <= 64; ++i) f[i] = i / 64.0;
    std::vector<Point2d> pts;
    c->sampleFractions(f, pts);
    Rect2d box(pts[0].x, pts[0].y, pts[0].x, pts[0].y);
    for (const Point2d& p : pts) box.include(p);
    // Negative amounts make the box larger. A contour 12.8 mm long grows by 0.1 + 12.8 / 64 = 0.3
    // mm on each side, so a bulge between two samples is still covered.
    box.shrink(-(kTol + c->length / 64), -(kTol + c->length / 64));
    boxes.push_back(box);
  }
  for (const Point2d& corner : cornersOf(path)) {
    // A corner that lies in none of the boxes keeps this value and fails the check below; skipping
    // contours cannot make a corner pass.
    double best = 1e300;
    for (size_t i = 0; i < cs.size(); ++i)
      if (boxes[i].contains(corner)) best = std::min(best, distanceToContour(corner, *cs[i]));
    EXPECT_LE(best, kTol * (1 + 1e-9)) << name << " corner " << corner.x << ", " << corner.y;
  }
  for (size_t i = 1; i < cs.size(); ++i) {
    const CNurbsContour& a = *cs[i - 1];
    const CNurbsContour& b = *cs[i];
    EXPECT_LE(distance2d(sampleAt(a, 1.0), sampleAt(b, 0.0)), 1e-6) << name << " joint " << i;
    // The tangent vectors themselves are compared, not the lines they lie on, so a chain that
    // turns back on itself at a joint fails as well.
    EXPECT_LE(distance2d(a.tangentAt(fractionAtEnd(a)), b.tangentAt(fractionAtStart(b))), 1e-6)
        << name << " tangent at joint " << i;
  }
  // The path's ends are kept.
  EXPECT_LE(distance2d(sampleAt(*cs.front(), 0.0), startPoint(path.front())), 1e-9) << name;
  EXPECT_LE(distance2d(sampleAt(*cs.back(), 1.0), endPoint(path.back())), 1e-9) << name;
}

double dominantStep(const AxisPosition& p, const AxisPosition& q) { return dominantTravel(p, q); }

// What checkMotion hands to report. The figures are printed and not compared with a limit.
struct MotionFigures {
  double peakAxisAcceleration = 0;  // mm/s^2 (or deg/s^2), any axis
  // Stays 0 when checkMotion gives up early.
  size_t samples = 0;
};

// Plans the smoothed path with the default parameters, samples it and checks the motion of the
// positions: speed, acceleration and jerk of their cumulative distance along the path, and the
// speed at every speed-limit point.
MotionFigures checkMotion(const CContoutSmooth& s, const std::string& name) {
  MotionFigures fig;
  std::vector<SpeedLimitPoint> limits;
  const VelocityPlanParams params;
  // Fills the list with the points whose distances and speed limits the planner takes, and which
  // are looked up again near the end of this function.
  s.buildSegments(limits, params.accelerationTime, 10, params.feedSpeed);
  EXPECT_GE(limits.size(), 2u) << name;
  auto planner = newVelocityPlanning();
  EXPECT_EQ(planner->plan(limits, params, false), kPlanOk) << name;
  std::vector<double> planned = planner->samples();
  EXPECT_GE(planned.size(), 2u) << name;
  // This function returns a value, so the ASSERT macros, which return nothing, cannot be used; the
  // checks that later indexing depends on are repeated as plain returns.
  if (planned.size() < 2) return fig;
  EXPECT_NEAR(planned.back(), s.pathLength(), 1e-6) << name;
  std::vector<AxisPosition> poses;
  s.samplePath(poses, planned);
  EXPECT_EQ(poses.size(), planned.size()) << name;
  if (poses.size() != planned.size()) return fig;
  fig.samples = poses.size();

  // Contour ends: a step across one is measured through the contour's end position.
  std::vector<double> ends;
  std::vector<AxisPosition> endPoses;
  double b = 0;
  if (s.isPlanar()) {
    for (const auto& c : s.planarContours()) {
      b += c->length;
      ends.push_back(b);
      // Planar contours yield x and y; the other axes are filled from the path's reference
      // position so that the result can be compared with the sampled poses.
      AxisPosition p = s.reference();
      const Point2d q = sampleAt(*c, 1.0);
      p.x = q.x;
      p.y = q.y;
      endPoses.push_back(p);
    }
  } else {
    for (const auto& c : s.sixAxisContours()) {
      b += c->length;
      ends.push_back(b);
      endPoses.push_back(c->pointAt(1.0));
    }
  }
  // Path distance between neighbouring positions: the chord (through the contour ends it
  // passes), each piece lengthened to the arc of the local curvature, taken from the circles
  // through the neighbouring positions.
  const auto curvature = [&](size_t k) {
    // The first and last positions lack a neighbour and count as straight, as do all positions of
    // a six-axis path.
    if (k == 0 || k + 1 >= poses.size() || !s.isPlanar()) return 0.0;
    const Point2d a = xyOf(poses[k - 1]), b = xyOf(poses[k]), c = xyOf(poses[k + 1]);
    const double den = distance2d(a, b) * distance2d(b, c) * distance2d(c, a);
    // Curvature of the circle through three points: four times the triangle's area over the
    // product of its sides. For (10, 0), (0, 10), (-10, 0) the cross product is 200 and the
    // product of the sides 4000, so 2 * 200 / 4000 = 0.1, a radius of 10. Coinciding positions, as
    // at the end of a plan, would divide by zero and count as straight.
    return den > 1e-18 ? 2 * std::fabs(cross2d(b - a, c - a)) / den : 0.0;
  };
  std::vector<double> bend(poses.size(), 0.0);
  for (size_t k = 0; k < poses.size(); ++k) bend[k] = curvature(k);
  std::vector<double> cum(poses.size(), 0.0);
  // First contour end beyond the start of the current step. It moves forward alone, which relies
  // on the planned distances not going back.
  size_t j = 0;
  for (size_t k = 1; k < poses.size(); ++k) {
    const double kappa = 0.5 * (bend[k - 1] + bend[k]);
    const auto arcOf = [kappa](double c) {
      // x is half the chord over the radius, the sine of half the angle turned. A chord of 10 on a
      // radius of 10 gives x = 0.5 and an arc of 10 * 0.5236 / 0.5 = 10.47. Near 0 the quotient
      // has no value and from 1 on no such circle exists, so the chord is used as it is.
      const double x = 0.5 * kappa * c;
      return x > 1e-12 && x < 1 ? c * std::asin(x) / x : c;
    };
    while (j < ends.size() && ends[j] <= planned[k - 1]) ++j;
    double step;
    // A straight chord across a contour end would cut the bend there. A step from 9.9 to 10.3 over
    // contours ending at 10.0 and 10.2 is measured in three pieces: to the first end, between the
    // ends, and on to the new position. An end exactly on a sample needs no split.
    if (j < ends.size() && ends[j] < planned[k]) {
      step = arcOf(dominantStep(poses[k - 1], endPoses[j]));
      size_t m = j + 1;
      while (m < ends.size() && ends[m] < planned[k]) {
        step += arcOf(dominantStep(endPoses[m - 1], endPoses[m]));
        ++m;
      }
      step += arcOf(dominantStep(endPoses[m - 1], poses[k]));
    } else {
      step = arcOf(dominantStep(poses[k - 1], poses[k]));
    }
    cum[k] = cum[k - 1] + step;
  }
  // Ties the distance measured on the positions to the planned one within 0.1 %. The limits that
  // follow are then checked on the planned distances, where differences divided by the cube of the
  // period are not blurred by the measuring.
  EXPECT_NEAR(cum.back(), planned.back(), 1e-3 * planned.back()) << name;
  EXPECT_TRUE(planning_test::keepsLimits(planned, kDt, planned.back(),
                                         {params.feedSpeed, params.acceleration, jerkCapOf(params)}, 2))
      << name << " (planned)";
  // Speed where the path passes each speed-limit point.
  double at = 0;
  size_t k = 0;
  for (const SpeedLimitPoint& p : limits) {
    // Each point stores its distance from the previous one; the sum is its place along the path,
    // and k is moved to the step that passes it.
    at += p.distance;
    while (k + 1 < planned.size() && planned[k + 1] < at) ++k;
    if (k + 1 >= planned.size()) break;
    const double v = (cum[k + 1] - cum[k]) / kDt;
    // The limit is raised to the planner's lowest piece speed first, since a point with limit 0
    // still has to be passed.
    EXPECT_LE(v, std::max(p.speedLimit, ProfilePlanner::kMinPieceSpeed) + ProfilePlanner::kRampSpeedMargin + 1e-6)
        << name << " at " << at;
  }

  // Highest acceleration of any single axis (the last steps fold the end of the move).
  for (size_t q = 1; q + 3 < poses.size(); ++q) {
    for (int axis = 0; axis < 6; ++axis) {
      const double acc = (poses[q + 1].at(axis) - 2 * poses[q].at(axis) + poses[q - 1].at(axis)) / (kDt * kDt);
      fig.peakAxisAcceleration = std::max(fig.peakAxisAcceleration, std::fabs(acc));
    }
  }
  return fig;
}

void report(const std::string& name, const MotionFigures& fig) {
  std::cout << "[ figures  ] " << name << ": " << fig.samples << " positions, highest axis acceleration "
            << fig.peakAxisAcceleration << " mm/s^2\n";
}

// A failed ASSERT leaves just this helper, so the caller still goes on to its next path. Planarity
// is required before checkGeometry reads the planar contours.
void checkPlanarPath(const std::vector<PathSegment>& path, const std::string& name) {
  CContoutSmooth s;
  ASSERT_TRUE(s.setPath(path, kTol)) << name;
  ASSERT_TRUE(s.isPlanar()) << name;
  checkGeometry(path, s, name);
  report(name, checkMotion(s, name));
}

TEST(SmoothingInvariants, FixturePaths) {
  checkPlanarPath(polyline({{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}}), "square");

  std::vector<PathSegment> circle;
  // Quarter arcs that meet without a turn: there are no corners to measure, which leaves the
  // joints, the ends and the motion.
  for (int q = 0; q < 4; ++q) circle.push_back(arc({0, 0}, 10, q * geo::kHalfPi, (q + 1) * geo::kHalfPi));
  checkPlanarPath(circle, "circle");

  std::vector<PathSegment> mixed = polyline({{0, 0}, {20, 0}});
  mixed.push_back(arc({20, 5}, 5, -geo::kHalfPi, 0));  // tangent quarter turn up
  mixed.push_back(spline({{25, 5}, {25, 15}, {35, 10}, {40, 20}}));
  mixed.push_back(line(pose(40, 20), pose(30, 30)));
  // Starts at 27 + 3 = 30 in x and y, where the line ends, and in the line's direction. The one
  // corner of this path is therefore where the spline meets the line.
  mixed.push_back(arc({27, 27}, 3 * std::sqrt(2.0), geo::kPi / 4, 1.25 * geo::kPi));
  checkPlanarPath(mixed, "line-arc-spline");

  checkPlanarPath(polyline({{0, 0}, {10, 0}, {15, 8}, {25, 8}, {27, -3}, {40, 0}, {40.5, 0.4}, {52, 0}}),
                  "open polyline");
  checkPlanarPath(polyline(star({11, 20, 35, 50, 70, 90, 110, 130, 150, 170, 11}, 12)), "star");
}

TEST(SmoothingInvariants, RandomPolylines) {
  // Fixed seeds, named in the messages, so that a failing path can be run again.
  for (unsigned seed : {1u, 2u, 3u}) {
    const auto pts = randomPolyline(seed, 150, 0.3, 12.0, 170.0);
    checkPlanarPath(polyline(pts, 3.0), "random " + std::to_string(seed));
  }
  // Short pieces and gentle turns: long fitted runs.
  checkPlanarPath(polyline(randomPolyline(7, 300, 0.05, 2.0, 12.0)), "random gentle");
}

TEST(SmoothingInvariants, SixAxisPathWithRotaryTravel) {
  std::vector<PathSegment> path{line(pose(0, 0, 0, 0), pose(20, 0, 0, 30)),
                                line(pose(20, 0, 0, 30), pose(20, 15, 0, 30)),
                                arc({25, 15}, 5, geo::kPi, 0, pose(0, 0, 0, 30), pose(0, 0, 2, 45)),
                                line(pose(30, 15, 2, 75), pose(30, 15.05, 2, 75)),
                                line(pose(30, 15.05, 2, 75), pose(40, 5, 2, 0))};
  CContoutSmooth s;
  ASSERT_TRUE(s.setPath(path, kTol));
  ASSERT_FALSE(s.isPlanar());
  // One contour for each segment, including the 0.05 mm line that is shorter than the smoothing
  // tolerance.
  EXPECT_EQ(s.sixAxisContours().size(), 5u);
  const MotionFigures fig = checkMotion(s, "six-axis");
  report("six-axis", fig);
}

}  // namespace

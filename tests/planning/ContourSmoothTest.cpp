/*
 * Checks how CContoutSmooth turns a list of path segments into contours and how it answers queries
 * about them. Each test loads a path and a tolerance through setPath first, since the contours,
 * speed limits and sampled poses derive from that stored path. A path in one plane fills
 * planarContours, with transitions at sharp corners, while other accepted paths fill
 * sixAxisContours. buildSegments then returns speed limits with distances, and samplePath and
 * samplePoints turn distances into poses.
 */
#include "app/planning/ContourSmooth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "tests/planning/PathFixtures.h"

using namespace path_fixture;

namespace {

// A point's distance is the step from the previous point, so the sum gives the path length. The
// start value 0.0 keeps the sum in double; a plain 0 would truncate it to int.
double totalDistance(const std::vector<SpeedLimitPoint>& pts) {
  return std::accumulate(pts.begin(), pts.end(), 0.0,
                         [](double s, const SpeedLimitPoint& p) { return s + p.distance; });
}

// EXPECT is used here because the fatal ASSERT macros compile only in functions that return void.
CContoutSmooth smoothed(const std::vector<PathSegment>& path, double tolerance = 0.1) {
  CContoutSmooth s;
  EXPECT_TRUE(s.setPath(path, tolerance));
  return s;
}

TEST(ContourSmooth, PlaneTest) {
  const auto flat = polyline({{0, 0}, {10, 0}, {10, 10}}, 5.0);
  CContoutSmooth s;
  ASSERT_TRUE(s.setPath(flat, 0.1));
  EXPECT_TRUE(s.isPlanar());
  EXPECT_EQ(s.reference().z, 5.0);
  EXPECT_EQ(s.planarContours().size(), 3u);

  // Each path keeps the flat first segment and changes just the second, so a rise of 0.0001 or a
  // turn of A by 1 must be enough to leave the plane.
  struct Case {
    const char* what;
    std::vector<PathSegment> path;
  } cases[] = {
      {"rises 0.0001", {flat[0], line(pose(10, 0, 5), pose(10, 10, 5.0001))}},
      {"starts higher", {flat[0], line(pose(10, 0, 5.0001), pose(10, 10, 5.0001))}},
      {"turns A", {flat[0], line(pose(10, 0, 5), pose(10, 10, 5, 1))}},
      {"spline leaves the plane", {flat[0], [] {
         auto sp = spline({{10, 0}, {10, 3}, {10, 6}, {10, 10}}, 5.0);
         sp.spline.piece.controlPoints[1].z = 5.002;
         return sp;
       }()}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(s.setPath(c.path, 0.1)) << c.what;
    EXPECT_FALSE(s.isPlanar()) << c.what;
    EXPECT_TRUE(s.planarContours().empty()) << c.what;
    // Two segments give two contours here: a non-planar path gets no transition, unlike the flat
    // one with its three contours.
    EXPECT_EQ(s.sixAxisContours().size(), 2u) << c.what;
  }
}

TEST(ContourSmooth, RefusesBrokenInput) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto good = polyline({{0, 0}, {10, 0}, {10, 10}});
  std::vector<std::vector<PathSegment>> broken;
  for (int i = 0; i < 5; ++i) broken.push_back(good);
  broken[0][1].points[1].y = nan;
  broken[1][0].length = inf;
  broken[2].push_back(arc({0, 0}, 0, 0, 1));
  broken[3].push_back(spline({{10, 10}, {11, 11}, {12, 10}, {13, 13}}));
  broken[3].back().spline.piece.knots[4] = nan;
  broken[4][0].kind = 7;
  CContoutSmooth s;
  for (size_t i = 0; i < broken.size(); ++i) {
    // The good path goes in first, so a refused setPath has old contours to clear and the checks
    // below prove that it did.
    ASSERT_TRUE(s.setPath(good, 0.1));
    EXPECT_FALSE(s.setPath(broken[i], 0.1)) << i;
    EXPECT_TRUE(s.planarContours().empty() && s.sixAxisContours().empty()) << i;
    std::vector<SpeedLimitPoint> limits;
    s.buildSegments(limits, 0.125, 10, 200);
    EXPECT_TRUE(limits.empty());
    std::vector<double> d{0, 1, 2};
    std::vector<AxisPosition> poses;
    s.samplePath(poses, d);
    EXPECT_TRUE(poses.empty());
  }
  EXPECT_FALSE(s.setPath(good, nan));
  // Empty paths and zero tolerances are no error.
  EXPECT_TRUE(s.setPath({}, 0.1));
  EXPECT_TRUE(s.setPath(good, 0.0));
  EXPECT_EQ(s.planarContours().size(), 3u);
}

TEST(ContourSmooth, SpeedLimitPointsCoverThePath) {
  std::vector<PathSegment> path = polyline({{0, 0}, {20, 0}, {20, 20}});
  // Centre (25, 20), radius 5 and the angles pi to 0 lead from (20, 20) over (25, 25) to (30, 20),
  // where the spline starts.
  path.push_back(arc({25, 20}, 5, geo::kPi, 0));
  path.push_back(spline({{30, 20}, {30, 10}, {40, 10}, {40, 0}}));
  CContoutSmooth s = smoothed(path);
  std::vector<SpeedLimitPoint> limits;
  s.buildSegments(limits, 0.125, 10, 200);
  ASSERT_GT(limits.size(), 10u);
  EXPECT_NEAR(totalDistance(limits), s.pathLength(), 1e-9);
  EXPECT_EQ(limits.front().distance, 0.0);
  const CVelocityPlanning planner;
  for (const SpeedLimitPoint& p : limits) {
    EXPECT_GT(p.distance, limits.front().distance - 1e-12);
    EXPECT_LE(p.speedLimit, 200.0);
    EXPECT_DOUBLE_EQ(p.speedLimit, std::min(200.0, planner.cornerSpeed(p.radius, 4.0)));
  }
  std::vector<Point2d> outline;
  s.smoothPoints(outline);
  ASSERT_GT(outline.size(), 20u);
  EXPECT_EQ(outline.front(), (Point2d{0, 0}));
  EXPECT_NEAR(outline.back().x, 40, 1e-9);
  EXPECT_NEAR(outline.back().y, 0, 1e-9);
}

TEST(ContourSmooth, SixAxisJoints) {
  // Lines at z 0 then a z move: a six-axis path. The second line turns by 3 or 90 degrees.
  for (const double turn : {3.0, 90.0}) {
    const double r = turn * geo::kDegToRad;
    // c lies 10 from b in the turned direction: (10, 10) for 90 degrees, about (19.986, 0.523) for
    // 3.
    const AxisPosition b = pose(10, 0), c = pose(10 + 10 * std::cos(r), 10 * std::sin(r));
    CContoutSmooth s = smoothed({line(pose(0, 0), b), line(b, c), line(c, pose(c.x, c.y, 5))});
    ASSERT_FALSE(s.isPlanar());
    std::vector<SpeedLimitPoint> limits;
    s.buildSegments(limits, 0.125, 10, 200);
    // One start point and two points per line give 7, which puts the joints at indices 2 and 4.
    ASSERT_EQ(limits.size(), 7u);
    EXPECT_NEAR(totalDistance(limits), 25, 1e-12);
    EXPECT_EQ(limits[2].speedLimit, turn < 5 ? 200.0 : 10.0) << turn;
    // The z move leaves the second line at 90 degrees as well.
    EXPECT_EQ(limits[4].speedLimit, 10.0) << turn;
  }
  // A reversal is no smooth joint.
  CContoutSmooth back = smoothed({line(pose(0, 0), pose(10, 0)), line(pose(10, 0), pose(0, 0)),
                                  line(pose(0, 0), pose(0, 0, 5))});
  std::vector<SpeedLimitPoint> limits;
  back.buildSegments(limits, 0.125, 10, 200);
  ASSERT_EQ(limits.size(), 7u);
  // Turning back by 180 degrees halves the 10 passed to buildSegments.
  EXPECT_DOUBLE_EQ(limits[2].speedLimit, 5.0);
}

TEST(ContourSmooth, SamplePathRescalesAndMapsDistances) {
  CContoutSmooth s = smoothed(polyline({{0, 0}, {10, 0}}, 2.0));
  std::vector<double> d{0, 5, 10.002};
  std::vector<AxisPosition> poses;
  s.samplePath(poses, d);
  ASSERT_EQ(poses.size(), 3u);
  // The last distance overshoots the length of 10, so samplePath scales the caller's vector in
  // place by 10 / 10.002: 5 becomes about 4.999.
  EXPECT_EQ(d.back(), 10.0);
  EXPECT_NEAR(d[1], 5 * 10 / 10.002, 1e-12);
  EXPECT_NEAR(poses[1].x, d[1], 1e-12);
  EXPECT_EQ(poses[2].x, 10.0);
  EXPECT_EQ(poses[2].z, 2.0);

  // Within 0.00001 nothing is scaled; samplePoints never scales.
  std::vector<double> close{0, 10.000005};
  s.samplePath(poses, close);
  EXPECT_EQ(close.back(), 10.000005);
  // The distance 10.002 is past the end and yields the end position instead of an extrapolated
  // one.
  s.samplePoints(poses, {0, 4, 10.002});
  EXPECT_NEAR(poses[1].x, 4, 1e-12);
  EXPECT_EQ(poses[2].x, 10.0);

  // One distance (or none) gives the start position.
  for (std::vector<double> one : {std::vector<double>{3.0}, std::vector<double>{}}) {
    s.samplePath(poses, one);
    ASSERT_EQ(poses.size(), 1u);
    EXPECT_EQ(poses[0].x, 0.0);
    EXPECT_EQ(poses[0].z, 2.0);
  }
  s.samplePoints(poses, {});
  EXPECT_TRUE(poses.empty());

  // Six axes: distances count the dominant travel.
  CContoutSmooth six = smoothed({line(pose(0, 0), pose(10, 0, 0, 40)), line(pose(10, 0, 0, 40), pose(10, 5, 0, 40))});
  // On the first line A travels 40 against 10 in x, so that line counts 40; the second counts 5.
  // Distance 20 is therefore half of the first line, and 42 lies 2 into the second.
  std::vector<double> d6{0, 20, 42, 45};
  six.samplePath(poses, d6);
  ASSERT_EQ(poses.size(), 4u);
  EXPECT_NEAR(poses[1].x, 5, 1e-12);
  EXPECT_NEAR(poses[1].a, 20, 1e-12);
  EXPECT_NEAR(poses[2].y, 2, 1e-12);
  EXPECT_NEAR(poses[3].y, 5, 1e-12);
}

}  // namespace

/*
 * Plans motion over lists of points with speed limits and checks the resulting distances, one per
 * period, against speed, acceleration and jerk. Some tests go through the planner's interface from
 * points to samples; others fill a ProfilePlanner by hand to reach single stages such as finding
 * valleys, checking a range or lowering end speeds. Small helpers build the input, and results are
 * judged twice: exactly, on the profiles at each point, and by differences between the samples. A
 * planner keeps the samples of its last plan, so several tests depend on the order of their calls.
 */
#include "app/planning/VelocityPlanning.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/planning/ProfilePlanner.h"
#include "tests/planning/SampleChecks.h"

using planning_test::keepsLimits;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double jerkCapOf(const VelocityPlanParams& p) {
  const double h = std::max(p.feedSpeed, 40.0) / (2 * p.acceleration) + 0.36 * p.accelerationTime;
  return p.feedSpeed / (h * h);
}

// Points along a path: distance from the previous point and speed limit (straight pieces).
std::vector<SpeedLimitPoint> path(const std::vector<std::pair<double, double>>& pieces) {
  std::vector<SpeedLimitPoint> points;
  // CornerSpeed below expects 2000 mm/s from a radius of 3000 upwards, far above the default feed
  // of 200. With a radius of 10000 the given limits therefore decide, even when a plan also looks
  // at radii.
  for (const auto& [distance, limit] : pieces) points.push_back({distance, 10000.0, limit});
  return points;
}

std::vector<double> positionsOf(const std::vector<SpeedLimitPoint>& points) {
  std::vector<double> pos(points.size(), 0.0);
  // The first point is the origin, whatever distance it carries. The lengths are added in path
  // order because keepsLimits compares the last sample with this sum exactly.
  for (size_t i = 1; i < points.size(); ++i) pos[i] = pos[i - 1] + points[i].distance;
  return pos;
}

// Highest per-period speed of the steps that pass position x.
double sampledSpeedAt(const std::vector<double>& s, double dt, double x) {
  double v = 0.0;
  for (size_t k = 0; k + 1 < s.size(); ++k) {
    // Both ends count, so an x that falls on a sample is judged by the faster of the two steps
    // meeting there: samples 0, 0.1, 0.3 at 1 ms give 200 mm/s at 0.1, not 100. An x outside the
    // samples gives 0.
    if (s[k] <= x && x <= s[k + 1]) v = std::max(v, (s[k + 1] - s[k]) / dt);
  }
  return v;
}

// A planner's working record over hand-made points; pieceSpeed as the planner derives it unless
// given.
ProfilePlanner plannerOver(const std::vector<double>& lengths, const std::vector<double>& limits,
                           const VelocityPlanParams& params = {}) {
  ProfilePlanner pp;
  // The planner's settings are copied by hand, as no plan call comes before the stages that these
  // tests run.
  pp.jerkCap = jerkCapOf(params);
  pp.accelerationTime = params.accelerationTime;
  pp.periodMs = params.periodMs;
  pp.feedSpeed = params.feedSpeed;
  for (size_t i = 0; i < lengths.size(); ++i) {
    PlannedSegment s;
    s.length = lengths[i];
    s.speedLimit = limits[i];
    // The piece that leads to a point may be driven at the higher limit of its two ends: between
    // limits 100 and 20 it is 100, and the drop to 20 has to be reached at the point itself. Tests
    // that lower speedLimit afterwards leave this value, and so the profile's top speed,
    // unchanged.
    s.pieceSpeed = i ? std::max(limits[i - 1], limits[i]) : limits[i];
    s.acceleration = params.acceleration;
    // The position leaves out the length of the first segment, so point 0 is at 0 even where a
    // test passes a length for it.
    s.position = i ? pp.segments.back().position + lengths[i] : 0.0;
    pp.segments.push_back(s);
  }
  return pp;
}

TEST(VelocityPlanning, DefaultsAndEmptyLists) {
  const VelocityPlanParams p;
  EXPECT_EQ(p.acceleration, 2000.0);
  EXPECT_EQ(p.accelerationTime, 0.125);
  EXPECT_EQ(p.cornerTolerance, 0.05);
  EXPECT_EQ(p.feedSpeed, 200.0);
  EXPECT_EQ(p.periodMs, 1.0);
  EXPECT_EQ(p.slowStartLength, 0.0);
  EXPECT_EQ(p.slowStartSpeed, 10.0);
  // Worked out from the defaults checked above: 200 / (0.05 + 0.045)^2. A change to one of them
  // shows here before it shifts the sampled plans.
  EXPECT_NEAR(jerkCapOf(p), 22160.7, 0.05);

  auto planner = newVelocityPlanning();
  ASSERT_NE(planner, nullptr);
  EXPECT_TRUE(planner->samples().empty());
  ASSERT_EQ(planner->plan(path({{0, 200}, {30, 50}, {20, 120}, {40, 200}}), p, false), kPlanOk);
  EXPECT_FALSE(planner->samples().empty());
  // These two lists stay empty after a plan of either kind; the samples are the result that plan
  // leaves behind.
  EXPECT_TRUE(planner->segmentPlan().empty());
  EXPECT_TRUE(planner->speeds().empty());
  ASSERT_EQ(planner->plan(path({{0, 200}, {30, 50}, {20, 120}, {40, 200}}), p, true), kPlanOk);
  EXPECT_TRUE(planner->segmentPlan().empty());
  EXPECT_TRUE(planner->speeds().empty());
}

TEST(VelocityPlanning, StraightPathIsOneRestToRestProfile) {
  auto planner = newVelocityPlanning();
  const VelocityPlanParams params;
  ASSERT_EQ(planner->plan(path({{0, 200}, {100, 200}}), params, false), kPlanOk);
  const auto& s = planner->samples();
  // The same profile as the stand-alone move with the planner's jerk, one period apart.
  std::vector<double> move;
  // A move from rest to rest, although both points carry a limit of 200: plan does not start or
  // end at the limits of the outer points. The move is given as fractions of its length, hence the
  // factor 100 below.
  ASSERT_EQ(planSCurveMove(move, 100, 200, 0, 0, 2000, jerkCapOf(params), 1.0, 2), kPlanOk);
  // The plan holds one sample more than the move because the end position is written twice. A plan
  // of N samples thus lasts N - 2 periods, which TotalTimeMatchesTheSampledPlan uses as well.
  ASSERT_EQ(s.size(), move.size() + 1);
  for (size_t k = 0; k < move.size(); ++k) ASSERT_NEAR(s[k], move[k] * 100, 1e-9) << k;
  EXPECT_EQ(s.front(), 0.0);
  EXPECT_EQ(s[s.size() - 2], 100.0);
  EXPECT_EQ(s.back(), 100.0);
  EXPECT_TRUE(keepsLimits(s, 0.001, 100, {200, 2000, jerkCapOf(params)}, 2));
}

TEST(VelocityPlanning, ShortPathsAreNeverDropped) {
  auto planner = newVelocityPlanning();
  // The shortest of these is far less than one period of travel at the feed, yet it still needs a
  // start and an exact end.
  for (double length : {1e-7, 1e-4, 0.002}) {
    ASSERT_EQ(planner->plan(path({{0, 200}, {length, 200}}), {}, false), kPlanOk);
    const auto& s = planner->samples();
    ASSERT_GE(s.size(), 2u) << length;
    EXPECT_EQ(s.front(), 0.0);
    EXPECT_EQ(s.back(), length);
  }
  // A path of no length, or of one point.
  ASSERT_EQ(planner->plan(path({{0, 200}, {0, 200}, {0, 100}}), {}, false), kPlanOk);
  EXPECT_EQ(planner->samples(), (std::vector<double>{0.0, 0.0}));
  ASSERT_EQ(planner->plan(path({{0, 200}}), {}, false), kPlanOk);
  EXPECT_TRUE(planner->samples().empty());
}

// One request that has to be turned down.
struct RefusalRow {
  // Becomes part of the test's name, so it may hold letters, digits and underscores and has to be
  // unique in the table.
  const char* name;
  VelocityPlanParams params;
  std::vector<SpeedLimitPoint> points;
  bool timeRefused;  // the total time alone cannot be given either
};

// Starts from a request of three ordinary points with default parameters and applies one change,
// so that the change is the reason for the refusal. The change is a plain function pointer, which
// the lambdas in the table convert to because they capture nothing.
RefusalRow refusal(const char* name, void (*change)(VelocityPlanParams&, std::vector<SpeedLimitPoint>&),
                   bool timeRefused = true) {
  RefusalRow row{name, {}, path({{0, 200}, {10, 100}, {10, 200}}), timeRefused};
  change(row.params, row.points);
  return row;
}

class Refusals : public ::testing::TestWithParam<RefusalRow> {};

TEST_P(Refusals, RefusedWithEmptySamples) {
  const RefusalRow& r = GetParam();
  auto planner = newVelocityPlanning();
  for (bool fromRadii : {false, true}) {
    // A plan that succeeds comes first in each round. Without it the samples would be empty anyway
    // and the check after the refusal would show nothing.
    ASSERT_EQ(planner->plan(path({{0, 200}, {10, 200}}), {}, false), kPlanOk);
    ASSERT_FALSE(planner->samples().empty());
    EXPECT_EQ(planner->plan(r.points, r.params, fromRadii), kPlanRefused);
    EXPECT_TRUE(planner->samples().empty());
  }
  EXPECT_EQ(planner->planPoints(r.points, r.params), kPlanRefused);
  EXPECT_TRUE(planner->samples().empty());
  // A path can be too long to sample and still have a total time, so the time is checked just for
  // rows that say so.
  if (r.timeRefused) {
    EXPECT_EQ(planner->totalTime(r.points, r.params), kPlanRefused);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        refusal("acceleration_time_0", [](auto& p, auto&) { p.accelerationTime = 0; }),
        refusal("acceleration_time_negative", [](auto& p, auto&) { p.accelerationTime = -0.1; }),
        refusal("acceleration_0", [](auto& p, auto&) { p.acceleration = 0; }),
        refusal("feed_0", [](auto& p, auto&) { p.feedSpeed = 0; }),
        refusal("period_0", [](auto& p, auto&) { p.periodMs = 0; }),
        refusal("nan_corner_tolerance", [](auto& p, auto&) { p.cornerTolerance = kNaN; }),
        refusal("inf_feed", [](auto& p, auto&) { p.feedSpeed = kInf; }),
        refusal("nan_slow_start", [](auto& p, auto&) { p.slowStartLength = kNaN; }),
        refusal("nan_distance", [](auto&, auto& pts) { pts[1].distance = kNaN; }),
        refusal("negative_distance", [](auto&, auto& pts) { pts[1].distance = -1; }),
        refusal("inf_limit", [](auto&, auto& pts) { pts[1].speedLimit = kInf; }),
        refusal("nan_radius", [](auto&, auto& pts) { pts[2].radius = kNaN; }),
        refusal("too_many_samples",
                [](auto& p, auto& pts) {
                  // A million millimetres at 0.01 mm/s last 1e8 s, or 1e11 samples at the default
                  // period of 1 ms.
                  p.feedSpeed = 0.01;
                  pts[1].distance = 1000000;
                },
                false)),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VelocityPlanning, EmptyPointListChangesNothing) {
  auto planner = newVelocityPlanning();
  ASSERT_EQ(planner->plan(path({{0, 200}, {10, 200}}), {}, false), kPlanOk);
  const std::vector<double> before = planner->samples();
  // An empty list counts as success and keeps the previous samples, unlike a single point, which
  // clears them, and unlike a refused request.
  EXPECT_EQ(planner->plan({}, {}, false), kPlanOk);
  EXPECT_EQ(planner->samples(), before);
  EXPECT_EQ(planner->totalTime({}, {}), 0.0);
}

TEST(VelocityPlanning, CornerSpeed) {
  const CVelocityPlanning planner;
  struct Row {
    double radius, expected, tol;
  } rows[] = {{1, 32, 1e-9}, {6, 108.07, 0.01}, {12, 212.03, 0.01}, {100, 612.08, 0.01},
              {2000, 2737.3, 0.05}, {3000, 2000, 0}, {1e9, 2000, 0}};
  for (const Row& r : rows) EXPECT_NEAR(planner.cornerSpeed(r.radius, 4.0), r.expected, r.tol) << r.radius;
  // The pieces join.
  for (double edge : {1.6, 6.0, 12.0}) {
    // Evaluated just below and just above each radius where the formula changes. A jump there
    // would give two nearly equal corners clearly different speeds.
    EXPECT_NEAR(planner.cornerSpeed(edge * (1 - 1e-12), 4.0), planner.cornerSpeed(edge * (1 + 1e-12), 4.0), 1e-6)
        << edge;
  }
  // Never negative and never without a value, whatever the tolerance or acceleration time.
  for (double tolerance : {0.0, 0.02, 0.05, 0.5}) {
    // cornerSpeed takes a radius and a factor but no tolerance, so a short plan is run first to
    // hand the planner its parameters. The planner is built anew for each tolerance.
    CVelocityPlanning p;
    VelocityPlanParams params;
    params.cornerTolerance = tolerance;
    p.plan(path({{0, 1}, {1, 1}}), params, false);
    for (double k : {0.5, 1.0, 4.0, 40.0}) {
      // Steps grow with the radius: 0, 0.05, 0.115, 0.2 and so on up to 2100. That puts many radii
      // where the pieces of the formula are short and still passes 2000.
      for (double r = 0.0; r < 2100; r = r * 1.3 + 0.05) {
        const double v = p.cornerSpeed(r, k);
        ASSERT_TRUE(std::isfinite(v) && v >= 0) << "R " << r << " k " << k << " c " << tolerance;
      }
    }
  }
  // A negative radius gives speed 0 rather than the square root of a negative number or a negative
  // speed.
  EXPECT_EQ(planner.cornerSpeed(-3, 4), 0.0);
}

TEST(VelocityPlanning, MergeNearPoints) {
  const CVelocityPlanning planner;  // cap = 200^2 * 5 / 2000 = 100
  // The merged point adds up the distances and keeps radius and limit of the first point in its
  // group. Three pieces of 0.3 become one of 0.9 with radius 50.2 and limit 90, although the later
  // two had 80 and 70. The length of the path stays the same: 0.5 + 0.9 + 5 before and after.
  // Lists of two points, unlike radii and tiny radii are returned as they are.
  struct Row {
    const char* name;
    std::vector<SpeedLimitPoint> in, out;
  } rows[] = {
      {"two_points", {{0, 50, 100}, {0.05, 50, 90}}, {{0, 50, 100}, {0.05, 50, 90}}},
      {"short_point_before_long",
       {{0, 50, 100}, {1, 50, 100}, {0.05, 50.5, 90}, {3, 50, 80}},
       {{0, 50, 100}, {1.05, 50, 100}, {3, 50, 80}}},
      {"group_of_similar_radii",
       {{0, 50, 100}, {0.5, 50, 100}, {0.3, 50.2, 90}, {0.3, 50.4, 80}, {0.3, 52, 70}, {5, 10000, 200}},
       {{0, 50, 100}, {0.5, 50, 100}, {0.9, 50.2, 90}, {5, 10000, 200}}},
      {"different_radii", {{0, 10000, 200}, {1, 10000, 200}, {1, 5, 50}, {1, 10000, 200}},
       {{0, 10000, 200}, {1, 10000, 200}, {1, 5, 50}, {1, 10000, 200}}},
      {"tiny_radius", {{0, 0.5, 10}, {0.5, 0.5, 10}, {0.3, 0.5, 10}, {0.3, 0.5, 10}},
       {{0, 0.5, 10}, {0.5, 0.5, 10}, {0.3, 0.5, 10}, {0.3, 0.5, 10}}},
  };
  for (const Row& r : rows) {
    const auto out = planner.mergeNearPoints(r.in);
    ASSERT_EQ(out.size(), r.out.size()) << r.name;
    for (size_t i = 0; i < out.size(); ++i) {
      // Merged distances are sums and may differ by rounding; radius and limit are taken over
      // unchanged and so compared exactly.
      EXPECT_NEAR(out[i].distance, r.out[i].distance, 1e-12) << r.name << " " << i;
      EXPECT_EQ(out[i].radius, r.out[i].radius) << r.name << " " << i;
      EXPECT_EQ(out[i].speedLimit, r.out[i].speedLimit) << r.name << " " << i;
    }
  }
}

TEST(VelocityPlanning, SlowStartPoints) {
  auto segmentsAt = [](const std::vector<double>& positions) {
    std::vector<PlannedSegment> segs;
    for (size_t i = 0; i < positions.size(); ++i) {
      PlannedSegment s;
      // Gives positions and lengths that fit together, since an inserted point has to keep both in
      // step.
      s.position = positions[i];
      s.length = i ? positions[i] - positions[i - 1] : 0;
      s.speedLimit = s.pieceSpeed = 100;
      segs.push_back(s);
    }
    return segs;
  };
  // Too short or too slow: nothing happens.
  for (auto [length, speed] : {std::pair{0.05, 10.0}, std::pair{5.0, 0.05}}) {
    auto segs = segmentsAt({0, 2, 9});
    CVelocityPlanning::applySlowStart(segs, length, speed);
    EXPECT_EQ(segs.size(), 3u);
    EXPECT_EQ(segs[1].speedLimit, 100);
  }
  // A point 0.03 beyond the length is capped and ends the pass.
  auto capped = segmentsAt({0, 2, 5.03, 9});
  CVelocityPlanning::applySlowStart(capped, 5, 10);
  ASSERT_EQ(capped.size(), 4u);
  EXPECT_EQ(capped[1].speedLimit, 10);
  EXPECT_EQ(capped[2].speedLimit, 10);
  EXPECT_EQ(capped[2].pieceSpeed, 10);
  EXPECT_EQ(capped[3].speedLimit, 100);
  // One 0.2 beyond gets a point inserted at the length.
  auto inserted = segmentsAt({0, 2, 5.2, 9});
  CVelocityPlanning::applySlowStart(inserted, 5, 10);
  ASSERT_EQ(inserted.size(), 5u);
  EXPECT_EQ(inserted[1].speedLimit, 10);
  EXPECT_EQ(inserted[2].position, 5);
  EXPECT_EQ(inserted[2].length, 3);
  EXPECT_EQ(inserted[2].speedLimit, 10);
  EXPECT_EQ(inserted[2].pieceSpeed, 10);
  EXPECT_NEAR(inserted[3].length, 0.2, 1e-12);
  EXPECT_EQ(inserted[3].speedLimit, 100);
}

TEST(VelocityPlanning, SlowStartCrawlsOverTheFirstMillimetres) {
  auto planner = newVelocityPlanning();
  const auto points = path({{0, 200}, {100, 200}});
  struct Row {
    double length, speed, crawl;  // crawl 0: no slow start
  } rows[] = {{10, 10, 10}, {1, 0, 0.1}, {0.05, 10, 0}};
  std::vector<double> plain;
  ASSERT_EQ(planner->plan(points, {}, false), kPlanOk);
  plain = planner->samples();
  for (const Row& r : rows) {
    VelocityPlanParams params;
    params.slowStartLength = r.length;
    params.slowStartSpeed = r.speed;
    ASSERT_EQ(planner->plan(points, params, false), kPlanOk);
    const auto& s = planner->samples();
    if (r.crawl == 0) {
      EXPECT_EQ(s, plain);
      continue;
    }
    EXPECT_TRUE(keepsLimits(s, 0.001, 100, {200, 2000, jerkCapOf(params)}, 2));
    // Looks at steps that end within the slow length. The step that crosses its end may already
    // speed up.
    for (size_t k = 0; k + 1 < s.size() && s[k + 1] <= r.length; ++k) {
      ASSERT_LE((s[k + 1] - s[k]) / 0.001, r.crawl * (1 + 1e-9)) << "sample " << k;
    }
    // Ten millimetres at 10 mm/s take 1000 periods. Half of that is asked for as extra samples,
    // which leaves room for the time the plain plan spends on the same stretch.
    EXPECT_GT(s.size(), plain.size() + static_cast<size_t>(r.length / r.crawl * 1000 / 2));
  }
}

TEST(VelocityPlanning, FindValleys) {
  // The expected splits are point indices. A dip counts once it is at least about 1 mm/s deep, so
  // 99.5 between two 100s gives none, and a flat bottom such as 20, 20.5 splits at both its ends.
  // A ledge that leads further down, 50, 50, 10, splits at the 10 alone. The second to last point
  // does not split, even at 20 between 100 and 0.
  struct Row {
    const char* name;
    std::vector<double> limits;
    std::vector<int> splits;
  } rows[] = {
      {"sharp_valley", {0, 100, 20, 100, 100, 0}, {2}},
      {"flat_valley_splits_at_both_ends", {0, 100, 20, 20.5, 100, 100, 0}, {2, 3}},
      {"valley_third_to_last", {0, 100, 20, 100, 0}, {2}},
      {"second_to_last_never", {0, 100, 100, 20, 0}, {}},
      {"three_points", {0, 10, 0}, {}},
      {"within_1_mm_s", {0, 100, 99.5, 100, 0}, {}},
      {"flat_start_as_last_candidate", {0, 100, 20, 20, 20, 0}, {2}},
      {"flat_start_then_sharp_valley", {0, 100, 50, 50, 10, 100, 100, 0}, {4}},
      {"first_interior_point", {50, 20, 100, 100, 0}, {1}},
  };
  for (const Row& r : rows) {
    // All pieces are equally long, so the limits alone decide the result.
    ProfilePlanner pp = plannerOver(std::vector<double>(r.limits.size(), 1.0), r.limits);
    EXPECT_EQ(pp.findValleys(0, static_cast<int>(r.limits.size()) - 1), r.splits) << r.name;
  }
}

// The margins by which a point may be passed above its limit: 0.5 mm/s in the jerk phases and the
// cruise, 2.0 mm/s where the acceleration is constant.
TEST(VelocityPlanning, RangeCheckMargins) {
  const VelocityPlanParams params;
  {
    ProfilePlanner pp = plannerOver({0, 50, 50}, {100, 100, 100});
    for (auto [limit, part] : {std::pair{99.6, RangeViolation::None}, std::pair{99.4, RangeViolation::Cruise}}) {
      // Lowered after the planner record is built: the piece speeds stay at 100, so the profile
      // still cruises at 100 and passes the point 0.4 or 0.6 mm/s above its limit, on either side
      // of the margin of 0.5.
      pp.segments[1].speedLimit = limit;
      const RangeViolation v = pp.checkRangeProfile(pp.buildRangeProfile(0, 2));
      EXPECT_EQ(v.part, part) << limit;
      if (part != RangeViolation::None) {
        EXPECT_EQ(v.point, 1);
      }
    }
  }
  // Rising and falling parts of a 0 -> 200 -> 0 profile over 200 mm.
  ProfilePlanner base = plannerOver({0, 100, 100}, {0, 200, 0});
  base.segments[2].pieceSpeed = 200;
  const SCurveProfile profile = base.buildRangeProfile(0, 2);
  // The rows below place a point in the middle of the phase of constant acceleration, which has to
  // exist for that.
  ASSERT_GT(profile.phaseTimes[1], 0.0);
  const auto& S = profile.phaseLengths;
  struct Row {
    const char* name;
    double distance;  // from the start
    double margin;
    bool violates;
  } rows[] = {
      {"constant_acceleration_1_9", S[0] + S[1] / 2, 1.9, false},
      {"constant_acceleration_2_1", S[0] + S[1] / 2, 2.1, true},
      {"jerk_phase_0_4", S[0] / 2, 0.4, false},
      {"jerk_phase_0_6", S[0] / 2, 0.6, true},
  };
  // The profile from 0 to 200 and back is symmetric, so a point as far from the end as the row's
  // distance from the start is passed at the same speed, in the same kind of phase on the falling
  // side.
  for (const Row& r : rows) {
    for (bool falling : {false, true}) {
      const double d = falling ? 200 - r.distance : r.distance;
      ProfilePlanner pp = plannerOver({0, d, 200 - d}, {0, 200, 0});
      // Both pieces stay at 200 so that moving the point does not change the shape of the profile.
      pp.segments[1].pieceSpeed = pp.segments[2].pieceSpeed = 200;
      const SCurveProfile pr = pp.buildRangeProfile(0, 2);
      const double v = profileSpeed(pr, profileTimeAtDistance(pr, d));
      // The limit is set from the speed the profile really has at this point, which makes the
      // excess exactly the row's margin. It has to come after the profile is built, or the profile
      // could follow the new limit.
      pp.segments[1].speedLimit = v - r.margin;
      const RangeViolation got = pp.checkRangeProfile(pr);
      const auto expected = !r.violates ? RangeViolation::None : falling ? RangeViolation::Falling : RangeViolation::Rising;
      EXPECT_EQ(got.part, expected) << r.name << (falling ? " falling" : " rising");
    }
  }
}

// Exact speeds of the planned profiles at every point: never more than the ramp margin above a
// point's limit, acceleration and jerk within their limits, profiles joined end to start.
::testing::AssertionResult profilesKeepLimits(const ProfilePlanner& pp, const std::vector<double>& limits,
                                              double acceleration) {
  const auto& profiles = pp.profiles;
  if (profiles.empty()) return ::testing::AssertionFailure() << "no profiles";
  // Limits come from the caller and are not read back from the segments, so the check does not
  // depend on what planning leaves in the planner's record.
  if (profiles.front().firstSegment != 0 || profiles.back().lastSegment != static_cast<int>(limits.size()) - 1) {
    return ::testing::AssertionFailure() << "profiles do not cover the path";
  }
  for (size_t i = 0; i < profiles.size(); ++i) {
    const SCurveProfile& p = profiles[i];
    // Neighbouring profiles share a point: the last one of a profile is the first one of the next.
    // The speeds there have to be identical, since even a small difference would be a jump in
    // speed.
    if (i + 1 < profiles.size() &&
        (profiles[i + 1].firstSegment != p.lastSegment || profiles[i + 1].startSpeed != p.endSpeed)) {
      return ::testing::AssertionFailure() << "profile " << i << " does not join the next";
    }
    if (profileMaxAcceleration(p) > acceleration * (1 + 1e-9) || profileMaxJerk(p) > pp.jerkCap * (1 + 1e-9)) {
      return ::testing::AssertionFailure() << "profile " << i << " acceleration " << profileMaxAcceleration(p)
                                           << " jerk " << profileMaxJerk(p);
    }
    // The distance starts again at 0 in each profile, so the first segment's length is not added.
    // A profile over points 2 to 4 is evaluated at 0, at the length of 3, and at the lengths of 3
    // and 4 together. A shared point is checked twice, as the end of one profile and the start of
    // the next.
    double d = 0;
    for (int k = p.firstSegment; k <= p.lastSegment; ++k) {
      if (k > p.firstSegment) d += pp.segments[static_cast<size_t>(k)].length;
      const double v = profileSpeed(p, profileTimeAtDistance(p, d));
      // A point with limit 0 is measured against the lowest piece speed, as in
      // PointsWithoutSpeedAreCrawledOver.
      const double limit = std::max(limits[static_cast<size_t>(k)], ProfilePlanner::kMinPieceSpeed);
      if (v > limit + ProfilePlanner::kRampSpeedMargin + 1e-9) {
        return ::testing::AssertionFailure() << "point " << k << " passed at " << v << ", limit " << limit;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(VelocityPlanning, RandomPathsKeepTheLimitsInTheProfiles) {
  // A fixed seed repeats the same cases on a given platform; the distributions of the standard
  // library may turn the same random numbers into other values elsewhere.
  std::mt19937_64 rng(77);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int c = 0; c < 400; ++c) {
    VelocityPlanParams params;
    params.acceleration = uniform(100, 5000);
    params.accelerationTime = uniform(0.01, 0.5);
    params.feedSpeed = uniform(5, 400);
    const size_t n = 2 + rng() % 60;
    std::vector<double> lengths{0.0}, limits{0.0};
    const double base = uniform(0, params.feedSpeed);
    for (size_t i = 1; i < n; ++i) {
      const int kind = static_cast<int>(rng() % 6);
      // One piece in six has no length, so two limits fall on the same place, and one in six is
      // between 0.00001 and 0.1 mm long. Such pieces leave hardly any room to change speed.
      lengths.push_back(kind == 0 ? 0.0 : kind == 1 ? std::pow(10.0, uniform(-5, -1)) : uniform(0.01, 8));
      // Near a common level (small dips around the margins) or anywhere.
      const double limit = rng() % 2 ? base + uniform(-0.7, 0.7) : uniform(0, 1.2 * params.feedSpeed);
      limits.push_back(std::clamp(limit, 0.0, params.feedSpeed));
    }
    // Both ends are at rest: the first limit was set to 0 above and the last is replaced here.
    limits.back() = 0.0;
    ProfilePlanner pp = plannerOver(lengths, limits, params);
    // The profiles alone are read here. Tests that go on to read pp.samples pass true.
    ASSERT_EQ(pp.planProfiles(false), kPlanOk) << c;
    EXPECT_TRUE(profilesKeepLimits(pp, limits, params.acceleration)) << "case " << c;
  }
}

TEST(VelocityPlanning, RandomPathsKeepTheLimitsInTheSamples) {
  std::mt19937_64 rng(4242);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  // One planner serves all cases, so anything left over from the previous path would show up in
  // the next.
  auto planner = newVelocityPlanning();
  for (int c = 0; c < 150; ++c) {
    VelocityPlanParams params;
    params.acceleration = uniform(200, 5000);
    params.accelerationTime = uniform(0.02, 0.4);
    params.feedSpeed = uniform(50, 400);
    params.periodMs = uniform(0.25, 2.0);
    const size_t n = 2 + rng() % 60;
    std::vector<SpeedLimitPoint> points{{0.0, 10000.0, params.feedSpeed}};
    for (size_t i = 1; i < n; ++i) {
      const int kind = static_cast<int>(rng() % 8);
      const double distance = kind == 0 ? 0.0 : kind == 1 ? std::pow(10.0, uniform(-5, -2)) : uniform(0.01, 5);
      // Limits may be negative or up to a fifth above the feed. They are accepted and treated as
      // if clamped to the range from 0 to the feed, which the check below repeats.
      const double limit = kind == 2 ? uniform(0, 20) : uniform(-10, 1.2 * params.feedSpeed);
      points.push_back({distance, 10000.0, limit});
    }
    ASSERT_EQ(planner->plan(points, params, false), kPlanOk) << c;
    const auto& s = planner->samples();
    const auto pos = positionsOf(points);
    const double dt = params.periodMs * 0.001;
    EXPECT_TRUE(keepsLimits(s, dt, pos.back(), {params.feedSpeed, params.acceleration, jerkCapOf(params)}, 2, 1e-9))
        << "case " << c;
    // The step that passes a point: at most the margin above the limit, plus what the speed can
    // change within one period.
    for (size_t i = 1; i + 1 < n; ++i) {
      // The speed of a step is a mean over one period and may include some braking or speeding up
      // beside the point. At 5000 mm/s^2 and a period of 2 ms that alone is 10 mm/s.
      const double limit = std::max(std::clamp(points[i].speedLimit, 0.0, params.feedSpeed), ProfilePlanner::kMinPieceSpeed);
      EXPECT_LE(sampledSpeedAt(s, dt, pos[i]), limit + ProfilePlanner::kRampSpeedMargin + params.acceleration * dt + 1e-6)
          << "case " << c << " point " << i;
    }
  }
}

TEST(VelocityPlanning, CornerIsPassedAtItsCornerSpeed) {
  const CVelocityPlanning defaults;
  const double corner = defaults.cornerSpeed(1.0, 4.0);
  ASSERT_DOUBLE_EQ(corner, 32.0);
  std::vector<SpeedLimitPoint> points{{0, 10000, 200}};
  for (int i = 0; i < 50; ++i) points.push_back({1.0, 10000, 200});
  points.push_back({1.0, 1.0, 200});  // the corner, at 51 mm
  for (int i = 0; i < 50; ++i) points.push_back({1.0, 10000, 200});
  std::vector<SpeedLimitPoint> limited = points;
  // Index 51 is the corner: the start point and 50 straight points come before it. The same 32
  // mm/s is thus given once as a limit and once through the radius, and both plans have to meet
  // the same checks.
  limited[51].speedLimit = corner;

  auto planner = newVelocityPlanning();
  for (bool fromRadii : {false, true}) {
    ASSERT_EQ(planner->plan(fromRadii ? points : limited, {}, fromRadii), kPlanOk);
    const auto& s = planner->samples();
    EXPECT_TRUE(keepsLimits(s, 0.001, 101, {200, 2000, jerkCapOf({})}, 2));
    const double v = sampledSpeedAt(s, 0.001, 51.0);
    // The 2.0 is what an acceleration of 2000 mm/s^2 changes within one period of 1 ms.
    EXPECT_LE(v, corner + ProfilePlanner::kSpeedMargin + 2.0) << fromRadii;
    EXPECT_GT(v, corner - 5.0) << fromRadii;  // and no slower than it has to
    // Full speed on the straight pieces.
    double top = 0;
    // From 0 to 200 takes about 0.19 s and 19 mm at the acceleration and jerk limits, so the 50 mm
    // on either side of the corner leave room to reach the feed.
    for (size_t k = 0; k + 1 < s.size(); ++k) top = std::max(top, (s[k + 1] - s[k]) / 0.001);
    EXPECT_GT(top, 199.0);
  }
}

TEST(VelocityPlanning, ValleysSplitThePlan) {
  struct Row {
    const char* name;
    std::vector<double> limits;
    std::vector<int> boundaries;  // points where one profile ends and the next begins
  } rows[] = {
      {"sharp_valley", {0, 200, 20, 200, 200, 0}, {2}},
      {"flat_valley", {0, 200, 20, 20, 200, 200, 0}, {2, 3}},
  };
  for (const Row& r : rows) {
    ProfilePlanner pp = plannerOver(std::vector<double>(r.limits.size(), 20.0), r.limits);
    pp.segments[0].length = 0;
    ASSERT_EQ(pp.planProfiles(true), kPlanOk);
    std::vector<int> ends;
    for (size_t i = 0; i + 1 < pp.profiles.size(); ++i) ends.push_back(pp.profiles[i].lastSegment);
    // The expected points have to be among the boundaries; the planner is free to split at others
    // as well.
    for (int b : r.boundaries) {
      EXPECT_NE(std::find(ends.begin(), ends.end(), b), ends.end()) << r.name << " " << b;
      EXPECT_LE(sampledSpeedAt(pp.samples, 0.001, pp.segments[static_cast<size_t>(b)].position), 20 + 0.5 + 2.0)
          << r.name;
    }
    EXPECT_TRUE(profilesKeepLimits(pp, r.limits, 2000)) << r.name;
  }
}

TEST(VelocityPlanning, UnreachableEndSpeedsAreLowered) {
  // 0 -> 200 mm/s within 1 mm cannot be driven with these limits.
  ProfilePlanner pp = plannerOver({0, 1, 99}, {0, 200, 0});
  pp.profiles = {pp.buildRangeProfile(0, 1), pp.buildRangeProfile(1, 2)};
  // buildRangeProfile does not refuse such a range; it returns a profile whose jerk is above the
  // cap. That is what keepEndSpeedsReachable works on, so it has to hold before the call.
  ASSERT_GT(pp.profiles[0].jerk, pp.jerkCap);
  pp.keepEndSpeedsReachable();
  ASSERT_EQ(pp.profiles.size(), 2u);
  // With the jerk cap of 22160.7, a start from rest that ends without acceleration reaches at most
  // the cube root of that number, about 28 mm/s, after 1 mm. The bounds of 10 and 200 allow for
  // how the speed is found but not for dropping it to nearly nothing.
  EXPECT_LT(pp.profiles[0].endSpeed, 200.0);
  EXPECT_GT(pp.profiles[0].endSpeed, 10.0);
  // The next profile has to be rebuilt from the lowered speed, or the two would no longer join.
  EXPECT_EQ(pp.profiles[1].startSpeed, pp.profiles[0].endSpeed);
  EXPECT_TRUE(profilesKeepLimits(pp, {0, 200, 0}, 2000));

  // The whole planner never lets it happen.
  ProfilePlanner full = plannerOver({0, 1, 99}, {0, 200, 0});
  ASSERT_EQ(full.planProfiles(true), kPlanOk);
  EXPECT_TRUE(profilesKeepLimits(full, {0, 200, 0}, 2000));
  EXPECT_TRUE(keepsLimits(full.samples, 0.001, 100, {200, 2000, full.jerkCap}, 2));
}

// Steep profiles (their end speeds out of reach) merge with their neighbours until one profile
// drives the whole stretch within every limit: the planner keeps it as it is, with nothing to
// mend, instead of lowering end speeds that the merged profile never needed lowered.
TEST(VelocityPlanning, ProfilesThatKeepTheLimitsAreKept) {
  VelocityPlanParams params;
  params.acceleration = 103.77;
  params.accelerationTime = 0.3;
  params.feedSpeed = 359.17;
  const std::vector<double> lengths{0, 0.357, 0.119, 12.93, 4.242, 0.1395, 1.998, 0.1406, 2.923, 0.0492, 0.0787};
  const std::vector<double> limits{0, 16.85, 186.7, 262.6, 318.3, 222.3, 283.3, 60.0, 263.4, 321.4, 0};
  ProfilePlanner pp = plannerOver(lengths, limits, params);
  ASSERT_EQ(pp.planProfiles(true), kPlanOk);
  // No round of mending was needed; the merged profile kept the limits at once.
  EXPECT_EQ(pp.rounds, 0);
  ASSERT_EQ(pp.profiles.size(), 1u);
  EXPECT_TRUE(profilesKeepLimits(pp, limits, params.acceleration));
  // Added in the same order as the positions, because the last sample is compared with this sum
  // exactly.
  double end = 0;
  for (double l : lengths) end += l;
  EXPECT_TRUE(keepsLimits(pp.samples, 0.001, end, {params.feedSpeed, params.acceleration, pp.jerkCap}, 2, 1e-9));
  // Lowering the end speeds of the steep profiles first cuts the stretch into four slower ones
  // (2.48 s).
  EXPECT_NEAR(pp.totalTime(), 1.906, 0.001);
}

// A steep first profile gets a reachable end speed (0.42 mm/s instead of 2); the two profiles
// around that point then take 0.85 s, one profile over both keeps every limit in 0.63 s.
TEST(VelocityPlanning, RepairedProfilesJoinTheirNeighbours) {
  VelocityPlanParams params;
  params.acceleration = 304.5;
  params.accelerationTime = 0.43;
  params.feedSpeed = 5.91;
  const std::vector<double> limits{0, 4, 2, 2, 0};
  ProfilePlanner pp = plannerOver({0, 0.01, 0.02, 0.39, 0.21}, limits, params);
  ASSERT_EQ(pp.planProfiles(true), kPlanOk);
  // Shows that the plan did go through mending, so the single profile below comes from joining
  // afterwards and not from the first attempt.
  EXPECT_GT(pp.rounds, 0);
  ASSERT_EQ(pp.profiles.size(), 1u);
  EXPECT_NEAR(pp.totalTime(), 0.626, 0.001);
  EXPECT_TRUE(profilesKeepLimits(pp, limits, params.acceleration));
  EXPECT_TRUE(keepsLimits(pp.samples, 0.001, 0.63, {params.feedSpeed, params.acceleration, pp.jerkCap}, 2, 1e-9));
}

TEST(VelocityPlanning, PointsWithoutSpeedAreCrawledOver) {
  // Two neighbouring points with limit 0: the piece between them is driven at the lowest piece
  // speed instead of never.
  auto planner = newVelocityPlanning();
  // The points lie at 0, 5, 10, 10.01 and 15.01 mm. The piece of 0.01 mm has limit 0 at both ends,
  // so its piece speed would be 0 as well and the time to cross it without end.
  ASSERT_EQ(planner->plan(path({{0, 200}, {5, 200}, {5, 0}, {0.01, 0}, {5, 200}}), {}, false), kPlanOk);
  const auto& s = planner->samples();
  EXPECT_TRUE(keepsLimits(s, 0.001, 15.01, {200, 2000, jerkCapOf({})}, 2));
  // Measured in the middle of that piece.
  EXPECT_LE(sampledSpeedAt(s, 0.001, 10.005), ProfilePlanner::kMinPieceSpeed + 0.5 + 2.0);
}

TEST(VelocityPlanning, PlanPointsStartsAndEndsAtTheGivenSpeeds) {
  auto planner = newVelocityPlanning();
  // Unlike plan, planPoints takes the limits of the first and last point as the speeds to start
  // and end with: 50 and 30 here, not rest.
  std::vector<SpeedLimitPoint> points{{0, 10000, 50}, {100, 10000, 200}, {100, 10000, 30}};
  ASSERT_EQ(planner->planPoints(points, {}), kPlanOk);
  const auto& s = planner->samples();
  // The speeds below are read from both ends by index, which needs enough samples.
  ASSERT_GT(s.size(), 10u);
  EXPECT_NEAR((s[1] - s[0]) / 0.001, 50, 2.0);
  // Takes the step before the last one, since the last may hold just what is left of the final
  // period.
  EXPECT_NEAR((s[s.size() - 2] - s[s.size() - 3]) / 0.001, 30, 2.0);
  EXPECT_EQ(s.back(), 200.0);
  EXPECT_TRUE(keepsLimits(s, 0.001, 200, {200, 2000, jerkCapOf({})}, 2));
}

TEST(VelocityPlanning, TotalTimeMatchesTheSampledPlan) {
  std::vector<SpeedLimitPoint> points{{0, 10000, 200}};
  // Six of the points have a radius of 2 while all limits are 200, so slowing down at them can
  // come from the radii alone. The total time is therefore compared with a plan made from radii.
  for (int i = 0; i < 40; ++i) points.push_back({1.5, i % 7 == 3 ? 2.0 : 10000.0, 200});
  auto planner = newVelocityPlanning();
  VelocityPlanParams params;
  params.slowStartLength = 3;
  const double total = planner->totalTime(points, params);
  ASSERT_GT(total, 0.0);
  EXPECT_TRUE(planner->samples().empty());  // left as it was
  ASSERT_EQ(planner->plan(points, params, true), kPlanOk);
  // Two samples fewer than periods are counted: one for the start and one for the repeated end
  // position.
  const double sampled = static_cast<double>(planner->samples().size() - 2) * 0.001;
  EXPECT_NEAR(total, sampled, 0.001);
}

TEST(VelocityPlanning, LongPathIsPlannedWithoutRecursion) {
  // A spiral-like path: limits that fall slowly over many points split the plan once per point.
  const size_t n = 40000;
  std::vector<SpeedLimitPoint> points{{0, 10000, 200}};
  // The limit drops by 190 / 40000 = 0.00475 mm/s from one point to the next, ending near 10. A
  // planner that called itself once for each split would go tens of thousands of calls deep here
  // and could run out of stack.
  for (size_t i = 1; i < n; ++i) points.push_back({0.5, 10000, 200.0 - 190.0 * static_cast<double>(i) / n});
  auto planner = newVelocityPlanning();
  ASSERT_EQ(planner->plan(points, {}, false), kPlanOk);
  const auto& s = planner->samples();
  EXPECT_TRUE(keepsLimits(s, 0.001, positionsOf(points).back(), {200, 2000, jerkCapOf({})}, 2));
}

}  // namespace

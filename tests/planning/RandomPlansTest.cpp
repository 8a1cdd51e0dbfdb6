// Seeded random paths as a user may give them: every plan keeps its limits, on the profiles and on
// every sample, and no plan takes longer than the plain look-ahead's plan wherever that plan keeps
// its limits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "app/planning/ProfilePlanner.h"
#include "app/planning/VelocityPlanning.h"
#include "tests/planning/ReferencePlanner.h"
#include "tests/planning/SampleChecks.h"

using planning_test::keepsLimits;

namespace {

double jerkCapOf(const VelocityPlanParams& p) {
  const double h = std::max(p.feedSpeed, 40.0) / (2.0 * p.acceleration) + 0.36 * p.accelerationTime;
  return p.feedSpeed / (h * h);
}

struct RandomPath {
  VelocityPlanParams params;
  std::vector<SpeedLimitPoint> points;
  bool fromRadii = false;
};

// 2 to 200 points 0.01 to 500 mm apart, radii from 1e-3 to 1e7, limits of 0, above the feed and
// anything between, random parameters and slow starts; limits from the radii on half of them.
RandomPath randomPath(std::mt19937_64& rng) {
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto logUniform = [&](double lo, double hi) { return std::exp(uniform(std::log(lo), std::log(hi))); };
  RandomPath r;
  r.params.acceleration = logUniform(100, 20000);
  r.params.accelerationTime = uniform(0.01, 0.5);
  r.params.feedSpeed = logUniform(5, 500);
  r.params.periodMs = uniform(0.25, 2.0);
  if (rng() % 4 == 0) {
    r.params.slowStartLength = uniform(0, 20);
    r.params.slowStartSpeed = uniform(0, 50);
  }
  r.fromRadii = rng() % 2 == 0;
  const size_t n = 2 + rng() % 199;
  const double feed = r.params.feedSpeed;
  for (size_t i = 0; i < n; ++i) {
    SpeedLimitPoint p;
    p.distance = i == 0 ? 0.0 : logUniform(0.01, 500);
    p.radius = logUniform(1e-3, 1e7);
    const int kind = static_cast<int>(rng() % 10);
    p.speedLimit = kind == 0 ? 0.0 : kind <= 2 ? feed * uniform(1, 2) : uniform(0, feed);
    r.points.push_back(p);
  }
  return r;
}

// The planner's working record over the points as IVelocityPlanning::plan builds it.
ProfilePlanner plannerFor(const RandomPath& r) {
  CVelocityPlanning shape;
  shape.plan({}, r.params, false);  // sets the parameters only
  const auto points = r.fromRadii ? shape.mergeNearPoints(r.points) : r.points;
  std::vector<PlannedSegment> seg(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    double limit = std::min(points[i].speedLimit, r.params.feedSpeed);
    if (r.fromRadii) limit = std::min(limit, shape.cornerSpeed(points[i].radius, 0.5 / r.params.accelerationTime));
    seg[i].length = points[i].distance;
    seg[i].speedLimit = seg[i].pieceSpeed = std::max(0.0, limit);
    seg[i].acceleration = r.params.acceleration;
  }
  for (size_t i = 1; i < seg.size(); ++i) seg[i].pieceSpeed = std::max(seg[i - 1].speedLimit, seg[i].speedLimit);
  seg.front().speedLimit = seg.back().speedLimit = 0.0;
  for (size_t i = 1; i < seg.size(); ++i) seg[i].position = seg[i - 1].position + seg[i].length;
  CVelocityPlanning::applySlowStart(seg, r.params.slowStartLength, std::max(r.params.slowStartSpeed, 0.1));
  ProfilePlanner pp;
  pp.segments = std::move(seg);
  pp.jerkCap = jerkCapOf(r.params);
  pp.accelerationTime = r.params.accelerationTime;
  pp.periodMs = r.params.periodMs;
  pp.feedSpeed = r.params.feedSpeed;
  return pp;
}

// The planned profiles join, cover the path, keep the acceleration, the jerk and the feed, and
// pass every point within the margins (exact speeds), as planned against `limits` (the points'
// limits before planning; the lowest piece speed where they are lower).
::testing::AssertionResult profilesKeepLimits(const ProfilePlanner& pp, const std::vector<double>& limits,
                                              const VelocityPlanParams& params) {
  const auto& profiles = pp.profiles;
  if (profiles.empty() || profiles.front().firstSegment != 0 ||
      profiles.back().lastSegment != static_cast<int>(limits.size()) - 1) {
    return ::testing::AssertionFailure() << "profiles do not cover the path";
  }
  for (size_t i = 0; i < profiles.size(); ++i) {
    const SCurveProfile& p = profiles[i];
    if (i + 1 < profiles.size() &&
        (profiles[i + 1].firstSegment != p.lastSegment || profiles[i + 1].startSpeed != p.endSpeed)) {
      return ::testing::AssertionFailure() << "profile " << i << " does not join the next";
    }
    if (profileMaxAcceleration(p) > params.acceleration * (1 + 1e-9) || profileMaxJerk(p) > pp.jerkCap * (1 + 1e-9) ||
        std::max({p.startSpeed, p.peakSpeed, p.endSpeed}) > params.feedSpeed * (1 + 1e-12)) {
      return ::testing::AssertionFailure() << "profile " << i << " acceleration " << profileMaxAcceleration(p)
                                           << " jerk " << profileMaxJerk(p) << " peak " << p.peakSpeed;
    }
    const auto& T = p.phaseTimes;
    const double rise = T[0], riseEnd = T[0] + T[1];
    const double fall = T[0] + T[1] + T[2] + T[3] + T[4], fallEnd = fall + T[5];
    double d = 0;
    for (int k = p.firstSegment; k <= p.lastSegment; ++k) {
      if (k > p.firstSegment) d += pp.segments[static_cast<size_t>(k)].length;
      const double t = profileTimeAtDistance(p, d);
      const bool ramp = (t > rise && t < riseEnd) || (t > fall && t < fallEnd);
      const double limit = std::max(limits[static_cast<size_t>(k)], ProfilePlanner::kMinPieceSpeed);
      const double margin = ramp ? ProfilePlanner::kRampSpeedMargin : ProfilePlanner::kSpeedMargin;
      if (profileSpeed(p, t) > limit + margin + 1e-6) {
        return ::testing::AssertionFailure() << "point " << k << " passed at " << profileSpeed(p, t) << ", limit "
                                             << limit;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(RandomPlans, KeepTheLimitsAndTakeNoLongerThanThePlainLookAhead) {
  std::mt19937_64 rng(2025);
  auto planner = newVelocityPlanning();
  int kept = 0, sampled = 0, over1 = 0, over10 = 0;
  double worst = 0.0;
  for (int c = 0; c < 3000; ++c) {
    const RandomPath r = randomPath(rng);
    ProfilePlanner pp = plannerFor(r);
    std::vector<double> limits;
    for (const auto& s : pp.segments) limits.push_back(s.speedLimit);
    double total = -1.0;
    ASSERT_EQ(pp.planProfiles(false, &total), kPlanOk) << "case " << c;
    ASSERT_TRUE(profilesKeepLimits(pp, limits, r.params)) << "case " << c;
    if (r.fromRadii) {
      EXPECT_NEAR(planner->totalTime(r.points, r.params), total, 1e-9 * total) << "case " << c;
    }

    const auto reference = planning_test::referencePlan(r.points, r.params, r.fromRadii, ProfilePlanner::kSpeedMargin,
                                                        ProfilePlanner::kRampSpeedMargin);
    if (reference.keepsLimits && reference.totalTime > 0.0) {
      ++kept;
      worst = std::max(worst, total / reference.totalTime);
      over1 += total > 1.01 * reference.totalTime;
      over10 += total > 1.1 * reference.totalTime;
      EXPECT_LE(total, 1.01 * reference.totalTime) << "case " << c;
    }

    // Every sample of the plans of moderate length.
    const double dt = r.params.periodMs * 0.001;
    if (total / dt > 50000) continue;
    ++sampled;
    ASSERT_EQ(planner->plan(r.points, r.params, r.fromRadii), kPlanOk) << "case " << c;
    const auto& s = planner->samples();
    EXPECT_NEAR((static_cast<double>(s.size()) - 1.5) * dt, total, 0.5 * dt + 1e-9 * total) << "case " << c;
    EXPECT_TRUE(keepsLimits(s, dt, pp.segments.back().position, {r.params.feedSpeed, r.params.acceleration, pp.jerkCap},
                            2, 1e-9))
        << "case " << c;
  }
  EXPECT_GT(kept, 600);
  EXPECT_GT(sampled, 400);
  std::printf("%d plans compared: %d over 1 %% longer than the plain one, %d over 10 %%, the longest %.4f times as "
              "long; %d plans sampled\n",
              kept, over1, over10, worst, sampled);
}

// Long plans (up to 1000 s) at short periods: each profile runs on its own clock, so a sample
// late in the plan is as exact as one at its start.
TEST(RandomPlans, LongPlansKeepTheLimitsOnEverySample) {
  auto planner = newVelocityPlanning();
  auto check = [&](const std::vector<SpeedLimitPoint>& points, const VelocityPlanParams& params) {
    ASSERT_EQ(planner->plan(points, params, false), kPlanOk);
    const auto& s = planner->samples();
    double end = 0;
    for (const auto& p : points) end += p.distance;
    EXPECT_TRUE(keepsLimits(s, params.periodMs * 0.001, end,
                            {params.feedSpeed, params.acceleration, jerkCapOf(params)}, 2, 1e-9));
  };
  // A long crawl, then fast pieces: the samples that matter lie late in the plan.
  {
    VelocityPlanParams params;
    params.feedSpeed = 400;
    params.acceleration = 5000;
    params.periodMs = 0.25;
    std::vector<SpeedLimitPoint> points{{0.0, 10000.0, 400}};
    for (int i = 0; i < 4; ++i) points.push_back({100.0, 10000.0, 0.5});
    for (int i = 0; i < 20; ++i) points.push_back({50.0, 10000.0, i % 2 ? 400.0 : 200.0});
    check(points, params);
    EXPECT_GT(planner->samples().size(), 2000000u);  // over 500 s
  }
  std::mt19937_64 rng(99);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int c = 0; c < 5; ++c) {
    VelocityPlanParams params;
    params.acceleration = uniform(200, 5000);
    params.accelerationTime = uniform(0.02, 0.4);
    params.feedSpeed = uniform(20, 300);
    params.periodMs = uniform(0.25, 1.0);
    const double seconds = uniform(70, 1000);
    const size_t n = 20 + rng() % 180;
    const double spacing = seconds * params.feedSpeed * 0.7 / static_cast<double>(n);
    std::vector<SpeedLimitPoint> points{{0.0, 10000.0, params.feedSpeed}};
    for (size_t i = 1; i < n; ++i) {
      const bool crawl = rng() % 8 == 0;  // short and slow
      const double d = spacing * uniform(0.2, 1.8) * (crawl ? 0.002 : 1.0);
      points.push_back({d, 10000.0, crawl ? uniform(0.05, 1) : uniform(0.01, 1.2) * params.feedSpeed});
    }
    SCOPED_TRACE(c);
    check(points, params);
  }
}

}  // namespace

#include "app/planning/SCurveProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "tests/planning/ReferencePlanner.h"
#include "tests/planning/SampleChecks.h"

using planning_test::keepsLimits;
using planning_test::MotionLimits;

namespace {

SCurveProfile makeProfile(double length, double start, double peak, double end, double a, double j) {
  SCurveProfile p;
  p.length = length;
  p.startSpeed = start;
  p.peakSpeed = peak;
  p.endSpeed = end;
  p.acceleration = a;
  p.jerk = j;
  return p;
}

double phaseSum(const SCurveProfile& p) {
  double s = 0.0;
  for (double x : p.phaseLengths) s += x;
  return s;
}

std::vector<double> scaled(const std::vector<double>& fractions, double length) {
  std::vector<double> out;
  for (double f : fractions) out.push_back(f * length);
  if (!out.empty()) out.back() = length;  // 1.0 * length, exactly
  return out;
}

TEST(SCurveProfile, ReferenceMoveTakesTheCruiseCase) {
  SCurveProfile p = makeProfile(100, 0, 200, 0, 2000, 32000);
  ASSERT_TRUE(solveSCurveProfile(p));
  const double t[7] = {0.0625, 0.0375, 0.0625, 0.3375, 0.0625, 0.0375, 0.0625};
  const double s[7] = {1.3020833, 3.75, 11.1979167, 67.5, 11.1979167, 3.75, 1.3020833};
  for (int i = 0; i < 7; ++i) {
    EXPECT_NEAR(p.phaseTimes[i], t[i], 1e-12) << "T" << i + 1;
    EXPECT_NEAR(p.phaseLengths[i], s[i], 1e-6) << "S" << i + 1;
  }
  EXPECT_NEAR(profileDuration(p), 0.6625, 1e-12);
  EXPECT_DOUBLE_EQ(p.peakSpeed, 200.0);

  std::vector<double> fractions{42.0};
  ASSERT_EQ(planSCurveMove(fractions, 100, 200, 0, 0, 2000, 32000, 1.0, 2), kPlanOk);
  ASSERT_EQ(fractions.size(), 663u);
  EXPECT_EQ(fractions.front(), 0.0);
  EXPECT_EQ(fractions.back(), 1.0);
  EXPECT_TRUE(keepsLimits(scaled(fractions, 100), 0.001, 100, {200, 2000, 32000}));
  // Samples lie on the profile, one period apart.
  for (size_t k = 0; k + 1 < fractions.size(); k += 50) {
    EXPECT_NEAR(fractions[k] * 100, profilePosition(p, k * 0.001), 1e-9) << k;
  }
}

// Phases of each solver case: lengths add up to the length, T1 = T3, T5 = T7, the speed is
// continuous from the start speed to the end speed and never above the peak.
struct CaseRow {
  const char* name;
  double length, start, peak, end, a, j;
  bool raised;  // acceleration and jerk raised to reach the end speed
};

class SolverCases : public ::testing::TestWithParam<CaseRow> {};

TEST_P(SolverCases, PhasesJoinAndCoverTheLength) {
  const CaseRow& c = GetParam();
  for (bool mirrored : {false, true}) {
    SCurveProfile p = mirrored ? makeProfile(c.length, c.end, c.peak, c.start, c.a, c.j)
                               : makeProfile(c.length, c.start, c.peak, c.end, c.a, c.j);
    ASSERT_TRUE(solveSCurveProfile(p));
    const auto& T = p.phaseTimes;
    EXPECT_NEAR(phaseSum(p), c.length, 1e-8 * c.length);
    EXPECT_DOUBLE_EQ(T[0], T[2]);
    EXPECT_DOUBLE_EQ(T[4], T[6]);
    EXPECT_LE(p.peakSpeed, std::max(c.peak, std::max(c.start, c.end)) * (1 + 1e-12));
    const double total = profileDuration(p);
    EXPECT_NEAR(profileSpeed(p, 0), p.startSpeed, 1e-9 * c.peak);
    EXPECT_NEAR(profileSpeed(p, total), p.endSpeed, 1e-6 * c.peak);
    EXPECT_NEAR(profilePosition(p, total), c.length, 1e-8 * c.length);
    // Speed continuous at every phase boundary.
    double t = 0;
    for (int i = 0; i < 6; ++i) {
      t += T[i];
      EXPECT_NEAR(profileSpeed(p, t - 1e-12), profileSpeed(p, t + 1e-12), 1e-6 * c.peak) << "after phase " << i + 1;
    }
    if (c.raised) {
      EXPECT_GT(p.acceleration, c.a);
      EXPECT_GT(p.jerk, c.j);
    } else {
      EXPECT_LE(profileMaxAcceleration(p), c.a * (1 + 1e-12));
      EXPECT_DOUBLE_EQ(p.jerk, c.j);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SolverCases,
    ::testing::Values(CaseRow{"cruise", 100, 0, 200, 0, 2000, 32000, false},
                      CaseRow{"cruise_between_speeds", 100, 20, 200, 150, 2000, 32000, false},
                      CaseRow{"both_sides_reach_acceleration", 30, 0, 200, 0, 2000, 32000, false},
                      CaseRow{"no_constant_acceleration", 5, 0, 200, 0, 2000, 32000, false},
                      CaseRow{"constant_acceleration_low_side", 30, 0, 400, 150, 2000, 32000, false},
                      CaseRow{"end_speed_out_of_reach", 5, 0, 400, 150, 2000, 32000, true},
                      CaseRow{"tiny", 1e-6, 0, 200, 0, 2000, 32000, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SCurveProfile, ShortMoveReachesALowerPeak) {
  for (double length : {30.0, 5.0, 0.2}) {
    SCurveProfile p = makeProfile(length, 0, 200, 0, 2000, 32000);
    ASSERT_TRUE(solveSCurveProfile(p));
    EXPECT_LT(p.peakSpeed, 200.0) << length;
    // No cruise beyond what the peak search leaves short (a tiny fraction of the length).
    EXPECT_LE(p.phaseLengths[3], 1e-9 * length) << length;
  }
}

TEST(SCurveProfile, MirrorIsTheMovePlayedBackwards) {
  for (const auto& [start, end, length] : {std::tuple{150.0, 20.0, 100.0}, std::tuple{300.0, 0.0, 40.0},
                                           std::tuple{150.0, 0.0, 5.0}, std::tuple{80.0, 10.0, 3.0}}) {
    SCurveProfile forward = makeProfile(length, end, 400, start, 2000, 32000);
    SCurveProfile backward = makeProfile(length, start, 400, end, 2000, 32000);
    ASSERT_TRUE(solveSCurveProfile(forward));
    ASSERT_TRUE(solveSCurveProfile(backward));
    for (int i = 0; i < 7; ++i) {
      EXPECT_DOUBLE_EQ(backward.phaseTimes[i], forward.phaseTimes[6 - i]);
      EXPECT_DOUBLE_EQ(backward.phaseLengths[i], forward.phaseLengths[6 - i]);
    }
    const double total = profileDuration(forward);
    for (int k = 0; k <= 20; ++k) {
      const double t = total * k / 20;
      EXPECT_NEAR(profilePosition(backward, t), length - profilePosition(forward, total - t), 1e-9 * length);
      EXPECT_NEAR(profileSpeed(backward, t), profileSpeed(forward, total - t), 1e-6 * start);
    }
  }
}

TEST(SCurveProfile, SpeedChangeProfileCoversExactlyTheLength) {
  struct Row {
    double length, start, end, j;
  } rows[] = {{10, 20, 150, 22000}, {10, 150, 20, 22000}, {0.5, 20, 150, 22000}, {200, 0, 100, 22000},
              {4, 100, 100.0005, 22000}, {0.2, 100.0005, 100, 22000}, {1, 50, 50 + 1e-9, 22000}};
  for (const Row& r : rows) {
    SCurveProfile p = makeProfile(r.length, r.start, 0, r.end, 0, r.j);
    ASSERT_TRUE(solveSpeedChangeProfile(p));
    EXPECT_NEAR(phaseSum(p), r.length, 1e-9 * r.length);
    // Speeds join: the profile leaves its start speed and arrives at its end speed (also for a
    // change under 0.001 mm/s, which is a ramp and not a cruise at one of the two speeds).
    const double total = profileDuration(p);
    const double tol = 1e-6 * std::max(r.start, r.end);
    EXPECT_NEAR(profileSpeed(p, 1e-9 * total), r.start, tol);
    EXPECT_NEAR(profileSpeed(p, total * (1 - 1e-9)), r.end, tol);
    EXPECT_EQ(p.phaseTimes[3], 0.0);
    EXPECT_LE(profileMaxAcceleration(p), std::fabs(r.end - r.start) * (r.start + r.end) / r.length);
  }
  // Equal speeds: a cruise.
  SCurveProfile cruise = makeProfile(4, 100, 0, 100, 0, 22000);
  ASSERT_TRUE(solveSpeedChangeProfile(cruise));
  EXPECT_DOUBLE_EQ(cruise.phaseTimes[3], 0.04);
  // Two speeds of 0 cannot cover a length.
  SCurveProfile still = makeProfile(5, 0, 0, 0, 0, 22000);
  EXPECT_FALSE(solveSpeedChangeProfile(still));
  EXPECT_EQ(profileDuration(still), 0.0);
}

TEST(SCurveProfile, TrapezoidCases) {
  struct Row {
    double length, start, peak, end;
    double expectedPeak;
  } rows[] = {{100, 0, 200, 0, 200}, {10, 0, 200, 0, std::sqrt(2000.0 * 10)}, {1, 0, 400, 150, 150},
              {1, 150, 400, 0, 150}};
  for (const Row& r : rows) {
    SCurveProfile p = makeProfile(r.length, r.start, r.peak, r.end, 2000, 0);
    ASSERT_TRUE(solveTrapezoidProfile(p));
    EXPECT_NEAR(p.peakSpeed, r.expectedPeak, 1e-9 * r.expectedPeak);
    EXPECT_NEAR(phaseSum(p), r.length, 1e-9 * r.length);
    EXPECT_NEAR(profilePosition(p, profileDuration(p)), r.length, 1e-9 * r.length);
  }
}

TEST(SCurveProfile, PeakBisectionIsBoundedAndRelative) {
  PeakResidual r{PeakResidual::R1, 0, 0, 2000, 32000, 5};
  const double v = bisectPeakSpeed(r, 0, 125, 1e-9 * 5);
  EXPECT_LE(std::fabs(r(v)), 1e-9 * 5);
  // A tolerance no bisection reaches still ends, on the side that is too short.
  const double w = bisectPeakSpeed(r, 0, 125, 0.0);
  EXPECT_LE(r(w), 0.0);
  EXPECT_NEAR(w, v, 1e-6);
  // Both ends on one side: the end with the smaller residual.
  EXPECT_EQ(bisectPeakSpeed(r, 100, 125, 1e-9), 100.0);
  EXPECT_EQ(bisectPeakSpeed(r, 0, 1, 1e-9), 1.0);
}

// The short-move peak search (Newton steps and chords) finds the peak the bisection finds, within
// the same tolerance, from rest to rest and between speeds, with and without a constant
// acceleration on the low side.
TEST(SCurveProfile, PeakSearchMatchesTheBisection) {
  std::mt19937_64 rng(515);
  auto logUniform = [&](double lo, double hi) {
    return std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(rng));
  };
  int shortMoves = 0, lowRamp = 0;
  for (int n = 0; n < 20000; ++n) {
    const double peak = logUniform(0.01, 1e4);
    const int kind = n % 3;  // rest to rest, between speeds, from slow to near the peak
    const double start = kind == 0 ? 0.0 : peak * logUniform(1e-4, kind == 1 ? 1 : 1e-2);
    const double end = kind == 0 ? 0.0 : peak * logUniform(kind == 1 ? 1e-4 : 0.3, 1);
    const double a = logUniform(1, 1e6);
    // From slow to near the peak, the speed an acceleration ramp gains (A^2/J) is of the order of
    // the speed change, so that the low side often reaches the acceleration.
    const double j = kind == 2 ? a * a / (peak * logUniform(0.05, 2)) : logUniform(1, 1e8);
    SCurveProfile p = makeProfile(logUniform(1e-6, 1e3), n % 2 ? start : end, peak, n % 2 ? end : start, a, j);
    SCurveProfile reference = p;
    ASSERT_TRUE(solveSCurveProfile(p));
    planning_test::referenceSolve(reference);
    // Only the peak search cases: no cruise at the requested peak, no raised limits, and no
    // constant acceleration on the high side.
    if (reference.peakSpeed >= peak || p.acceleration != reference.acceleration ||
        p.phaseTimes[p.endSpeed < p.startSpeed ? 1 : 5] > 0.0) {
      continue;
    }
    const bool ramp = p.phaseTimes[p.endSpeed < p.startSpeed ? 5 : 1] > 0.0;
    ++shortMoves;
    lowRamp += ramp;
    EXPECT_NEAR(p.peakSpeed, reference.peakSpeed, 1e-6 * reference.peakSpeed) << n;
    EXPECT_NEAR(profileDuration(p), profileDuration(reference), 1e-8 * profileDuration(reference)) << n;
    // Never longer than the length; what it lacks is a cruise of at most the tolerance.
    EXPECT_NEAR(phaseSum(p), p.length, 1e-12 * p.length) << n;
    EXPECT_LE(p.phaseLengths[3], 1e-9 * p.length * (1 + 1e-6)) << n;
  }
  EXPECT_GT(shortMoves, 3000);
  EXPECT_GT(lowRamp, 100) << shortMoves;
}

TEST(SCurveProfile, SpeedChangeDistance) {
  EXPECT_EQ(speedChangeDistance(100, 50, 2000, 32000), 0.0);
  EXPECT_NEAR(speedChangeDistance(0, 200, 2000, 32000), 200 * (0.1 + 0.0625) / 2, 1e-12);
  EXPECT_NEAR(speedChangeDistance(0, 100, 2000, 32000), 100 * std::sqrt(100.0 / 32000), 1e-12);
  // Continuous where the acceleration is just reached.
  const double edge = 2000.0 * 2000.0 / 32000;
  EXPECT_NEAR(speedChangeDistance(10, 10 + edge * (1 - 1e-12), 2000, 32000),
              speedChangeDistance(10, 10 + edge, 2000, 32000), 1e-9);
}

struct MoveRow {
  const char* name;
  double length, speed, start, end, a, j, period;
  int mode;
  int code;
  size_t minSamples;  // 0: the list stays empty
};

class MoveInputs : public ::testing::TestWithParam<MoveRow> {};

TEST_P(MoveInputs, AcceptedOrRefused) {
  const MoveRow& r = GetParam();
  std::vector<double> fractions{1, 2, 3};
  EXPECT_EQ(planSCurveMove(fractions, r.length, r.speed, r.start, r.end, r.a, r.j, r.period, r.mode), r.code);
  if (r.minSamples == 0) {
    EXPECT_TRUE(fractions.empty());
  } else {
    ASSERT_GE(fractions.size(), r.minSamples);
    EXPECT_EQ(fractions.front(), 0.0);
    EXPECT_EQ(fractions.back(), 1.0);
  }
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, MoveInputs,
    ::testing::Values(
        MoveRow{"reference", 100, 200, 0, 0, 2000, 32000, 1, 2, kPlanOk, 663},
        MoveRow{"acceleration_4_99", 100, 200, 0, 0, 4.99, 32000, 1, 2, kPlanRefused, 0},
        MoveRow{"acceleration_5", 100, 200, 0, 0, 5, 32000, 1, 2, kPlanOk, 2},
        MoveRow{"speed_10000_period_0_1", 1000, 10000, 0, 0, 2000, 32000, 0.1, 2, kPlanOk, 2},
        MoveRow{"speed_above_10000", 1000, 10000.01, 0, 0, 2000, 32000, 1, 2, kPlanRefused, 0},
        MoveRow{"speed_below_0_001", 1, 0.0009, 0, 0, 2000, 32000, 1, 2, kPlanRefused, 0},
        MoveRow{"period_below_0_1", 100, 200, 0, 0, 2000, 32000, 0.099, 2, kPlanRefused, 0},
        MoveRow{"negative_start", 100, 200, -1, 0, 2000, 32000, 1, 2, kPlanRefused, 0},
        MoveRow{"negative_end", 100, 200, 0, -1, 2000, 32000, 1, 2, kPlanRefused, 0},
        MoveRow{"start_end_above_speed_clamped", 100, 200, 500, 300, 2000, 32000, 1, 2, kPlanOk, 2},
        MoveRow{"length_1e6", 1000000, 10000, 0, 0, 100000, 1e7, 1, 2, kPlanOk, 2},
        MoveRow{"length_above_1e6", 1000000.5, 200, 0, 0, 2000, 32000, 1, 2, kPlanRefused, 0},
        MoveRow{"length_0", 0, 200, 0, 0, 2000, 32000, 1, 2, kPlanOk, 0},
        MoveRow{"length_0_invalid_rest", 0, -5, 0, 0, 0, 0, 0, 2, kPlanOk, 0},
        MoveRow{"negative_length", -1, 200, 0, 0, 2000, 32000, 1, 2, kPlanRefused, 0},
        MoveRow{"under_a_micrometre", 1e-7, 200, 0, 0, 2000, 32000, 1, 2, kPlanOk, 2},
        MoveRow{"jerk_0", 100, 200, 0, 0, 2000, 0, 1, 2, kPlanRefused, 0},
        MoveRow{"jerk_negative", 100, 200, 0, 0, 2000, -32000, 1, 2, kPlanRefused, 0},
        MoveRow{"nan_length", kNaN, 200, 0, 0, 2000, 32000, 1, 2, kPlanRefused, 0},
        MoveRow{"inf_speed", 100, kInf, 0, 0, 2000, 32000, 1, 2, kPlanRefused, 0},
        MoveRow{"nan_jerk", 100, 200, 0, 0, 2000, kNaN, 1, 2, kPlanRefused, 0},
        MoveRow{"inf_period", 100, 200, 0, 0, 2000, 32000, kInf, 2, kPlanRefused, 0},
        MoveRow{"too_many_samples", 1000, 0.001, 0, 0, 2000, 32000, 0.1, 2, kPlanRefused, 0},
        MoveRow{"trapezoid", 100, 200, 0, 0, 2000, 32000, 1, 0, kPlanOk, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SCurveProfile, ProfileUnderHalfAPeriodIsEmptyButAMoveIsNot) {
  SCurveProfile p = makeProfile(1e-9, 0, 200, 0, 2000, 32000);
  ASSERT_TRUE(solveSCurveProfile(p));
  const double period = 1.0;
  ASSERT_LT(profileDuration(p) * 1000, period / 2);
  std::vector<double> fractions{7};
  sampleSCurveProfile(fractions, p, period);
  EXPECT_TRUE(fractions.empty());

  // Between half a period and one period: one step.
  sampleSCurveProfile(fractions, p, profileDuration(p) * 1000 * 1.5);
  EXPECT_EQ(fractions, (std::vector<double>{0.0, 1.0}));

  // The move itself is never dropped.
  ASSERT_EQ(planSCurveMove(fractions, 1e-9, 200, 0, 0, 2000, 32000, period, 2), kPlanOk);
  EXPECT_EQ(fractions, (std::vector<double>{0.0, 1.0}));
}

TEST(SCurveProfile, MoveEndingInMotionEndsOnItsEnd) {
  std::vector<double> fractions;
  ASSERT_EQ(planSCurveMove(fractions, 20.0005, 200, 0, 150, 2000, 32000, 1, 2), kPlanOk);
  ASSERT_GE(fractions.size(), 3u);
  EXPECT_EQ(fractions.back(), 1.0);
  // No step is longer than the speed allows: the last, partial period is a sample of its own.
  EXPECT_TRUE(keepsLimits(scaled(fractions, 20.0005), 0.001, 20.0005, {200, 2000, 32000}));
}

// Seeded random moves: sampled output keeps its limits. Start and end at rest as every caller
// plans them, and also between speeds, where a move too short to reach the higher end speed is the
// one case allowed to raise acceleration and jerk.
TEST(SCurveProfile, RandomMovesKeepTheirLimits) {
  std::mt19937_64 rng(20240611);
  auto logUniform = [&](double lo, double hi) {
    return std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(rng));
  };
  int checked = 0;
  for (int n = 0; n < 600; ++n) {
    const double length = logUniform(1e-4, 1e4);
    const double speed = logUniform(0.01, 10000);
    const double a = logUniform(5, 1e5);
    const double j = logUniform(10, 1e7);
    const double period = std::uniform_real_distribution<double>(0.1, 2.0)(rng);
    const int kind = n % 3;  // 0 rest to rest, 1 between speeds, 2 trapezoid
    const double start = kind == 1 ? logUniform(0.001, 1.5 * speed) : 0.0;
    const double end = kind == 1 ? logUniform(0.001, 1.5 * speed) : 0.0;
    const int mode = kind == 2 ? 0 : 2;

    SCurveProfile p = makeProfile(length, std::min(start, speed), speed, std::min(end, speed), a, j);
    ASSERT_TRUE(mode == 2 ? solveSCurveProfile(p) : solveTrapezoidProfile(p));
    if (profileDuration(p) * 1000 / period > 50000) continue;  // keep the test quick

    std::vector<double> fractions;
    ASSERT_EQ(planSCurveMove(fractions, length, speed, start, end, a, j, period, mode), kPlanOk);
    MotionLimits limits{speed, std::max(a, p.acceleration), mode == 2 ? std::max(j, p.jerk) : 0.0};
    const bool raised = p.acceleration > a || p.jerk > j;
    if (raised) {
      EXPECT_GT(speedChangeDistance(std::min(p.startSpeed, p.endSpeed), std::max(p.startSpeed, p.endSpeed), a, j),
                length * (1 - 1e-9));
    }
    EXPECT_TRUE(keepsLimits(scaled(fractions, length), period * 0.001, length, limits, 1, 1e-9))
        << "move " << n << ": L " << length << " v " << speed << " " << start << ".." << end << " A " << a
        << " J " << j << " period " << period << " mode " << mode;
    ++checked;
  }
  EXPECT_GT(checked, 300);
}

}  // namespace

#pragma once
// Property checks of sampled motion: distances along a path, one per period.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

namespace planning_test {

struct MotionLimits {
  double speed = 0.0;         // mm/s
  double acceleration = 0.0;  // mm/s^2 (0: not checked)
  double jerk = 0.0;          // mm/s^3 (0: not checked)
};

struct MotionPeaks {
  double speed = 0.0;
  double acceleration = 0.0;
  double jerk = 0.0;
};

// Highest per-period speed, and change of speed and of acceleration, over the samples. The last
// `foldSteps` steps are left out: the end of a move folds what remains of its last period into
// its last samples.
inline MotionPeaks measurePeaks(const std::vector<double>& s, double dt, size_t foldSteps) {
  MotionPeaks peaks;
  std::vector<double> v;
  for (size_t k = 0; k + 1 < s.size(); ++k) v.push_back((s[k + 1] - s[k]) / dt);
  const size_t steps = v.size() > foldSteps ? v.size() - foldSteps : 0;
  std::vector<double> a;
  for (size_t k = 0; k < steps; ++k) peaks.speed = std::max(peaks.speed, v[k]);
  for (size_t k = 0; k + 1 < steps; ++k) a.push_back((v[k + 1] - v[k]) / dt);
  for (double x : a) peaks.acceleration = std::max(peaks.acceleration, std::fabs(x));
  for (size_t k = 0; k + 1 < a.size(); ++k) peaks.jerk = std::max(peaks.jerk, std::fabs((a[k + 1] - a[k]) / dt));
  return peaks;
}

// Starts at 0, ends exactly at `end`, never goes back, keeps to the limits within a small
// tolerance (rounding of positions, amplified by the differences), and folds at most one period
// of travel at the speed limit into its last `foldSteps` steps.
inline ::testing::AssertionResult keepsLimits(const std::vector<double>& s, double dt, double end,
                                              const MotionLimits& limits, size_t foldSteps = 1,
                                              double relTol = 1e-6) {
  if (s.size() < 2) return ::testing::AssertionFailure() << "fewer than two samples";
  if (s.front() != 0.0) return ::testing::AssertionFailure() << "first sample " << s.front();
  if (s.back() != end) {
    return ::testing::AssertionFailure() << "last sample " << s.back() << " instead of " << end;
  }
  for (size_t k = 0; k + 1 < s.size(); ++k) {
    if (s[k + 1] < s[k]) return ::testing::AssertionFailure() << "goes back at sample " << k + 1;
  }
  const double ulp = 16.0 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(end));
  const MotionPeaks peaks = measurePeaks(s, dt, foldSteps);
  std::ostringstream why;
  why.precision(10);
  bool ok = true;
  const size_t folded = std::min(foldSteps, s.size() - 1);
  const double foldTravel = s.back() - s[s.size() - 1 - folded];
  if (foldTravel > (static_cast<double>(folded) + 1.0) * limits.speed * dt * (1 + relTol) + 2 * ulp) {
    ok = false;
    why << " last " << folded << " steps travel " << foldTravel;
  }
  if (peaks.speed > limits.speed * (1 + relTol) + 2 * ulp / dt) {
    ok = false;
    why << " speed " << peaks.speed << " > " << limits.speed;
  }
  if (limits.acceleration > 0 &&
      peaks.acceleration > limits.acceleration * (1 + relTol) + 4 * ulp / (dt * dt)) {
    ok = false;
    why << " acceleration " << peaks.acceleration << " > " << limits.acceleration;
  }
  if (limits.jerk > 0 && peaks.jerk > limits.jerk * (1 + relTol) + 8 * ulp / (dt * dt * dt)) {
    ok = false;
    why << " jerk " << peaks.jerk << " > " << limits.jerk;
  }
  if (!ok) return ::testing::AssertionFailure() << why.str() << " (" << s.size() << " samples)";
  return ::testing::AssertionSuccess();
}

}  // namespace planning_test

#pragma once
// One-dimensional jerk-limited move of seven phases: a length driven from a start speed through
// a peak speed to an end speed, limited in acceleration and jerk, and its sampling at the
// interpolation period into fractions of the length.
//
// Units: mm, s, mm/s, mm/s^2, mm/s^3; periods in ms.
// Phases: 1 acceleration rising at +J to A, 2 constant acceleration A, 3 acceleration falling to
// 0 (reaching the peak), 4 cruise, 5..7 the same downwards to the end speed. Every solver makes
// T1 = T3 and T5 = T7.
#include <array>
#include <cstdint>
#include <vector>

struct SCurveProfile {
  double length = 0.0;
  double startSpeed = 0.0;
  double peakSpeed = 0.0;     // input; replaced by the solver where it cannot be reached
  double endSpeed = 0.0;
  double acceleration = 0.0;  // some solvers replace it
  double jerk = 0.0;          // some solvers replace it
  std::array<double, 7> phaseTimes{};
  std::array<double, 7> phaseLengths{};
  int32_t firstSegment = 0;  // planner use only
  int32_t lastSegment = 0;   // planner use only
};
static_assert(sizeof(SCurveProfile) == 20 * sizeof(double) + 2 * sizeof(int32_t));

// Result codes of planSCurveMove (and of the velocity planner).
inline constexpr int kPlanOk = 0;
inline constexpr int kPlanRefused = -2;

// No planned move or path is sampled into more than this many periods.
inline constexpr double kMaxSamples = 1e8;

// Plans a move and fills `fractions` (cleared first) with the fraction of the length reached at
// every period, from 0 to exactly 1. mode 2 is the jerk-limited profile, any other mode the
// trapezoidal one. Returns kPlanOk, or kPlanRefused (list empty) for a speed outside
// 0.001..10000, a period below 0.1 ms, a negative length, start or end speed, a length above
// 1,000,000 mm, an acceleration below 5, a jerk of 0 or less, a non-finite input or a move of more
// than kMaxSamples periods. A zero length gives kPlanOk and no samples; any other move gives at
// least the two samples 0 and 1.
int planSCurveMove(std::vector<double>& fractions, double length, double speed, double startSpeed,
                   double endSpeed, double acceleration, double jerk, double periodMs, int mode);

// Distance needed to change speed from va up to vb (0 when vb < va) with acceleration a, jerk j.
double speedChangeDistance(double va, double vb, double a, double j);

// Residual of a candidate peak speed v: the length a profile peaking at v needs, minus the length.
struct PeakResidual {
  enum Kind {
    R1,  // no constant-acceleration phase on either side
    R2,  // a constant-acceleration phase on the low side only
  };
  Kind kind = R1;
  double lowSpeed = 0.0;   // the lower end speed
  double highSpeed = 0.0;  // the higher end speed
  double acceleration = 0.0;
  double jerk = 0.0;
  double length = 0.0;
  double operator()(double v) const;
};

// Bisection for the peak speed whose residual is within tol and not positive (the profile is not
// longer than its length), on the bracket lo..hi. When both ends have residuals of one sign the
// end with the smaller one is returned. The number of halvings is bounded; when the bound is
// reached the end with the negative residual is returned.
double bisectPeakSpeed(const PeakResidual& residual, double lo, double hi, double tol);

// Solvers: fill phase times and lengths from length, startSpeed, peakSpeed, endSpeed,
// acceleration and jerk. They return false (and leave the profile without motion) when the input
// cannot make a profile: a non-finite value, a negative length or speed, an acceleration or jerk
// of 0 or less, a positive length with no speed to drive it, or a speed change over no length.
// The peak speed of a move too short to cruise is found to 1e-9 of its length by Newton steps
// (bisectPeakSpeed where they do not converge).
bool solveSCurveProfile(SCurveProfile& profile);
// Only changes speed from startSpeed to endSpeed over exactly `length`, choosing its own
// acceleration (and possibly jerk); peakSpeed becomes the speed it reaches. Equal speeds give a
// cruise; any other change a ramp.
bool solveSpeedChangeProfile(SCurveProfile& profile);
// The jerk-free variant of solveSCurveProfile.
bool solveTrapezoidProfile(SCurveProfile& profile);

// Samples a solved profile at t = 0, dt, 2dt, ... up to its total time into fractions of its
// length; the list ends with exactly 1: a profile that ends at rest (below 1 mm/s) ends on its
// last sample, one that ends in motion gets one more sample at its end. A profile shorter than
// half a period gives an empty list, one shorter than a period the two samples 0 and 1.
void sampleSCurveProfile(std::vector<double>& fractions, const SCurveProfile& profile,
                         double periodMs);

// Total time T1 + ... + T7.
double profileDuration(const SCurveProfile& profile);
// Position (mm from the start) and speed at time t of a solved profile; t is clamped into the
// profile's time.
double profilePosition(const SCurveProfile& profile, double t);
double profileSpeed(const SCurveProfile& profile, double t);
// Time at which the profile has covered distance d (bounded bisection).
double profileTimeAtDistance(const SCurveProfile& profile, double d);
// Highest acceleration and jerk the solved profile actually uses.
double profileMaxAcceleration(const SCurveProfile& profile);
double profileMaxJerk(const SCurveProfile& profile);

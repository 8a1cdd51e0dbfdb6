#pragma once
// The look-ahead's working record: splits a plan's points into stretches, gives each stretch a
// jerk-limited profile that respects the speed limits of the points it spans, merges profiles
// that are too short or too steep, mends the profiles that still break a limit (and only those),
// and samples the result at the interpolation period.
#include <vector>

#include "app/planning/SCurveProfile.h"
#include "app/planning/VelocityPlanning.h"

// Where a range profile passes a point faster than the point allows.
struct RangeViolation {
  enum Part { None, Rising, Falling, Cruise };
  Part part = None;
  int point = -1;
};

struct ProfilePlanner {
  // Margins (mm/s) by which a profile may pass a point above its limit: in the jerk phases and
  // the cruise, and in the constant-acceleration phases.
  static constexpr double kSpeedMargin = 0.5;
  static constexpr double kRampSpeedMargin = 2.0;
  // Lowest speed a piece of path is driven at, even where its limits are lower.
  static constexpr double kMinPieceSpeed = 0.1;

  std::vector<PlannedSegment> segments;
  double jerkCap = 0.0;           // mm/s^3
  double accelerationTime = 0.0;  // s
  double periodMs = 1.0;
  double feedSpeed = 0.0;
  std::vector<SCurveProfile> profiles;
  std::vector<double> samples;

  // Plans the profiles of all points and, with `sample`, fills `samples`; the total time in s
  // goes to *totalSeconds when given. Returns kPlanOk or kPlanRefused.
  int planProfiles(bool sample, double* totalSeconds = nullptr);

  // Split points (ascending) at the valleys of the limits between a and b.
  std::vector<int> findValleys(int a, int b) const;
  void splitAtValleys(int a, int b);
  // Plans points p..q into `profiles` (or `out`), split where the range check finds a point passed
  // too fast.
  void planRange(int p, int q);
  void planRange(int p, int q, std::vector<SCurveProfile>& out) const;
  SCurveProfile buildRangeProfile(int p, int q) const;
  SCurveProfile buildDirectProfile(int p, int q) const;
  RangeViolation checkRangeProfile(const SCurveProfile& profile) const;
  double peakLimitOfRange(int p, int q) const;
  // Jerk a profile peaking at `peak` is planned with.
  double rangeJerk(double peak, double acceleration) const;
  bool isShortProfile(const SCurveProfile& profile) const;
  // Replaces runs of short profiles by one speed change. Like the steep merges below, it may
  // leave a profile that breaks a limit: repairProfiles mends those.
  void mergeShortProfiles();
  // One pass; true when it merged something. A merged profile may still break a limit: it merges
  // again, or is repaired (repairProfiles).
  bool mergeSteepProfiles();
  // True when a solved profile passes every interior point of its stretch at most kSpeedMargin
  // above the point's limit (kRampSpeedMargin where it passes at constant acceleration) and never
  // goes above the highest limit of its pieces.
  bool passesPoints(const SCurveProfile& profile) const;
  // passesPoints, and the profile keeps to the acceleration and jerk limits.
  bool withinLimits(const SCurveProfile& profile) const;
  // End speeds of the profiles, lowered where a profile cannot reach them within the acceleration
  // and jerk limits: a backward and a forward pass over the profiles.
  std::vector<double> reachableEndSpeeds() const;
  // Repairs the profiles that break a limit, and only those: a profile that passes a point too
  // fast is planned again over its stretch (planStretch); one that cannot reach its end speeds
  // within the acceleration and jerk limits gets reachable ones (and its neighbours as far as
  // needed) and is solved again over its stretch, or planned again over it. Repeats until every
  // profile keeps the limits (at most kMaxRounds times, then keepEndSpeedsReachable). Repaired
  // profiles are then joined with their neighbours where that saves time.
  void repairProfiles();
  // Last resort: gives the profiles those end speeds and solves them again.
  void keepEndSpeedsReachable();
  // Rounds of repairs the last plan needed (for inspection; 0 where every profile kept the limits).
  int rounds = 0;
  static constexpr int kMaxRounds = 32;
  // Samples all profiles; returns kPlanRefused for more than kMaxSamples periods.
  int sampleProfiles();
  double totalTime() const;

 private:
  // Range queries over the points, built once the limits are final (planProfiles); without them
  // the queries scan the points.
  void buildRangeQueries();
  // Point with the lowest limit in a..b (the first of equal ones).
  int lowestLimitOfRange(int a, int b) const;
  bool hasRangeQueries() const { return pieceSpeedMax.size() == 2 * segments.size() && !segments.empty(); }
  std::vector<char> repairedProfiles;  // beside `profiles` while they are repaired
  std::vector<double> pieceSpeedMax;  // bottom-up tree of pieceSpeed maxima
  std::vector<int> limitMin;          // bottom-up tree of points with the lowest speedLimit

  // Joins repaired profiles with their neighbours where one profile over both keeps every limit
  // and takes less time, the joins that save most first.
  void coalesceRepairedProfiles();
  // First interior point the profile passes too fast (see passesPoints), or -1.
  int firstPointPassedTooFast(const SCurveProfile& profile) const;
  // Plans points p..q into `out` as planRange does, split further at every point a profile
  // would still pass too fast.
  void planStretch(int p, int q, std::vector<SCurveProfile>& out) const;
  // Lowers the limit of a point (and the range queries with it).
  void lowerLimit(int point, double speed);
  double acceleration(int point) const;
  bool withinAccelerationAndJerk(const SCurveProfile& profile) const;
};

#pragma once
// The look-ahead's working record: splits a plan's points into stretches, gives each stretch a
// jerk-limited profile that respects the speed limits of the points it spans, merges profiles
// that are too short or too steep, and samples the result at the interpolation period.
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
  void planRange(int p, int q);
  SCurveProfile buildRangeProfile(int p, int q) const;
  SCurveProfile buildDirectProfile(int p, int q) const;
  RangeViolation checkRangeProfile(const SCurveProfile& profile) const;
  double peakLimitOfRange(int p, int q) const;
  // Jerk a profile peaking at `peak` is planned with.
  double rangeJerk(double peak, double acceleration) const;
  bool isShortProfile(const SCurveProfile& profile) const;
  void mergeShortProfiles();
  // One pass; true when it merged something.
  bool mergeSteepProfiles();
  // True when a solved profile keeps to the acceleration and jerk limits, to the highest limit of
  // its pieces and passes each interior point at most kSpeedMargin above its limit.
  bool withinLimits(const SCurveProfile& profile) const;
  // End speeds of the profiles, lowered where a profile cannot reach them within the acceleration
  // and jerk limits: a backward and a forward pass over the profiles.
  std::vector<double> reachableEndSpeeds() const;
  // Lowers the limits of the points where such end speeds lie; true when one was lowered.
  bool lowerUnreachableEndSpeeds();
  // Last resort: gives the profiles those end speeds and solves them again.
  void keepEndSpeedsReachable();
  // Times the plan was made again with lowered limits (for inspection).
  int rounds = 0;
  static constexpr int kMaxRounds = 32;
  // Samples all profiles on one clock; returns kPlanRefused for more than kMaxSamples periods.
  int sampleProfiles();
  double totalTime() const;

 private:
  // Range queries over the points, built once the limits are final (planProfiles); without them
  // the queries scan the points.
  void buildRangeQueries();
  // Point with the lowest limit in a..b (the first of equal ones).
  int lowestLimitOfRange(int a, int b) const;
  bool hasRangeQueries() const { return pieceSpeedMax.size() == 2 * segments.size() && !segments.empty(); }
  std::vector<double> pieceSpeedMax;  // bottom-up tree of pieceSpeed maxima
  std::vector<int> limitMin;          // bottom-up tree of points with the lowest speedLimit

  double acceleration(int point) const;
  bool withinAccelerationAndJerk(const SCurveProfile& profile) const;
};

#pragma once
// Look-ahead velocity planning: a path given as a chain of points (distance from the previous
// point, radius of curvature, speed limit) becomes the distance travelled at every interpolation
// period, made of jerk-limited profiles that start and end at rest.
#include <memory>
#include <vector>

#include "app/planning/SCurveProfile.h"

struct VelocityPlanParams {
  double acceleration = 2000.0;   // mm/s^2
  double accelerationTime = 0.125;  // s
  double cornerTolerance = 0.05;  // read only by the corner-speed formula
  double feedSpeed = 200.0;       // mm/s
  double periodMs = 1.0;          // interpolation period, ms
  double slowStartLength = 0.0;   // mm driven slowly at the path start
  double slowStartSpeed = 10.0;   // mm/s over that length (values below 0.1 count as 0.1)
};

struct SpeedLimitPoint {
  double distance = 0.0;     // mm from the previous point (0 for the first)
  double radius = 10000.0;   // radius of curvature, mm (10000 on straight pieces)
  double speedLimit = 0.0;   // mm/s
};

// One point of a plan.
struct PlannedSegment {
  double length = 0.0;        // the point's distance from the previous one
  double speedLimit = 0.0;    // speed at the point (0 at the first and last point)
  double pieceSpeed = 0.0;    // highest speed on the piece that ends at this point
  double acceleration = 1.0;  // mm/s^2
  double position = 0.0;      // mm from the first point
};

class IVelocityPlanning {
 public:
  virtual ~IVelocityPlanning() = default;
  // Copies the parameters and plans; the result is read with samples(). fromRadii false uses each
  // point's own limit, true merges near points and derives the limits from the radii. Returns
  // kPlanOk, or kPlanRefused with empty samples for a non-finite value, a negative distance, an
  // acceleration, acceleration time, feed speed or period of 0 or less, or a plan of more than
  // kMaxSamples periods. An empty point list changes nothing.
  virtual int plan(const std::vector<SpeedLimitPoint>& points, const VelocityPlanParams& params,
                   bool fromRadii) = 0;
  // As plan with limits from radii, but starting and ending at the first and last point's own
  // limits (at most what the first and last piece allow) and without slow start.
  virtual int planPoints(const std::vector<SpeedLimitPoint>& points, const VelocityPlanParams& params) = 0;
  // Plans as plan with radii and returns the total time in s (samples unchanged); kPlanRefused
  // for refused input.
  virtual double totalTime(const std::vector<SpeedLimitPoint>& points, const VelocityPlanParams& params) = 0;
  // Distances in mm from the path start, one per period, from 0 to the path length.
  virtual const std::vector<double>& samples() const = 0;
  // Always empty.
  virtual const std::vector<PlannedSegment>& segmentPlan() const = 0;
  virtual const std::vector<double>& speeds() const = 0;
};

// A new planner with the default parameters.
std::unique_ptr<IVelocityPlanning> newVelocityPlanning();

class CVelocityPlanning : public IVelocityPlanning {
 public:
  CVelocityPlanning() = default;

  int plan(const std::vector<SpeedLimitPoint>& points, const VelocityPlanParams& params, bool fromRadii) override;
  int planPoints(const std::vector<SpeedLimitPoint>& points, const VelocityPlanParams& params) override;
  double totalTime(const std::vector<SpeedLimitPoint>& points, const VelocityPlanParams& params) override;
  const std::vector<double>& samples() const override { return sampleList; }
  const std::vector<PlannedSegment>& segmentPlan() const override { return segmentList; }
  const std::vector<double>& speeds() const override { return speedList; }

  // Empirical corner speed (mm/s) for a radius of curvature (mm), k = 0.5 / acceleration time,
  // adjusted by this planner's corner tolerance. Never negative; 0 where the formula has no
  // real value.
  double cornerSpeed(double radius, double k) const;

  // Merges runs of short points of similar radius (the radius-based planning does this first).
  std::vector<SpeedLimitPoint> mergeNearPoints(const std::vector<SpeedLimitPoint>& points) const;
  // Caps the speed over the first `length` mm at `speed`, inserting a point at that length.
  static void applySlowStart(std::vector<PlannedSegment>& segments, double length, double speed);

  const VelocityPlanParams& parameters() const { return params; }

 private:
  enum class LimitSource { Points, Radii, RadiiKeepEnds };
  int planFromLimits(const std::vector<SpeedLimitPoint>& points);
  int planFromRadii(const std::vector<SpeedLimitPoint>& points);
  // Builds the plan's points; false for refused input.
  bool buildSegments(const std::vector<SpeedLimitPoint>& points, LimitSource source,
                     std::vector<PlannedSegment>& segments) const;
  int runPlanner(std::vector<PlannedSegment>&& segments, bool sample, double* totalSeconds);

  std::vector<PlannedSegment> segmentList;
  std::vector<double> speedList;
  VelocityPlanParams params;
  std::vector<double> sampleList;
};

/*
 * Turns a chain of points into speed-limited segments and has a ProfilePlanner plan the motion
 * over them. Each public planning call stores its parameters, returns early for an empty list,
 * validates, then runs buildSegments and runPlanner. The calls differ in where limits come from
 * (given, or derived from radii after merging) and in whether the path ends are at rest. Later
 * steps read the stored parameters, and buildSegments needs at least one point.
 */
#include "app/planning/VelocityPlanning.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/planning/ProfilePlanner.h"

namespace {

// Acceleration and acceleration time are used as divisors later, so zero is refused with the
// negatives. Corner tolerance and the slow-start values only have to be finite.
bool validParams(const VelocityPlanParams& p) {
  for (double v : {p.acceleration, p.accelerationTime, p.cornerTolerance, p.feedSpeed, p.periodMs,
                   p.slowStartLength, p.slowStartSpeed}) {
    if (!std::isfinite(v)) return false;
  }
  return p.acceleration > 0.0 && p.accelerationTime > 0.0 && p.feedSpeed > 0.0 && p.periodMs > 0.0;
}

bool validPoints(const std::vector<SpeedLimitPoint>& points) {
  for (const auto& p : points) {
    if (!std::isfinite(p.distance) || !std::isfinite(p.radius) || !std::isfinite(p.speedLimit) ||
        p.distance < 0.0) {
      return false;
    }
  }
  // SCurveProfile holds its segment numbers in int32_t, which bounds the list size.
  return points.size() <= static_cast<size_t>(std::numeric_limits<int32_t>::max());
}

}  // namespace

std::unique_ptr<IVelocityPlanning> newVelocityPlanning() { return std::make_unique<CVelocityPlanning>(); }

// Piecewise in the radius, with pieces that meet at their borders: for k = 4 and radius 1.6, the
// linear piece gives 8 * 4 * 1.6 = 51.2 and the next sqrt(1.6 * 1638.4) = 51.2. Changing a
// constant in one piece therefore opens a speed jump unless its neighbour changes too. A tolerance
// of 0.05 leaves the result unadjusted.
double CVelocityPlanning::cornerSpeed(double radius, double k) const {
  if (radius > 2000.0) return 2000.0;
  const double g = 102.4 * k * k;
  double v;
  if (radius <= 1.6) {
    v = 8.0 * k * radius;
  } else if (radius <= 6.0) {
    v = std::sqrt(std::max(0.0, radius * ((30.0 * (k - 3.0) + 40.0) * (radius - 1.6) + g)));
  } else if (radius < 12.0) {
    v = std::sqrt(std::max(0.0, radius * (g + 132.0 * k - 220.0 + 150.0 * (radius - 6.0) * (k - 2.0))));
  } else {
    const double kk = std::max(k, 2.0);
    v = std::sqrt(std::max(0.0, (102.4 * kk * kk + 1032.0 * kk - 2020.0) * radius));
  }
  const double c = params.cornerTolerance;
  if (c >= 0.03) {
    v += (c - 0.05) * 73.8 * std::min(radius, 15.0);
  } else {
    v = v - 15.0 * radius + 450.0 * c * radius;
  }
  return std::isfinite(v) ? std::max(0.0, v) : 0.0;
}

// Neither distance nor the first two points are lost: a dropped point's distance goes to the point
// that absorbs it, so the path length is kept. Radii are compared after capping at 5 * feed^2 /
// acceleration (100 mm for 200 mm/s and 2000 mm/s^2), so larger ones count as equal.
std::vector<SpeedLimitPoint> CVelocityPlanning::mergeNearPoints(const std::vector<SpeedLimitPoint>& points) const {
  const size_t n = points.size();
  if (n < 3) return points;
  const double cap = params.feedSpeed * params.feedSpeed * 5.0 / params.acceleration;
  std::vector<SpeedLimitPoint> taken{points[0], points[1]};
  taken.reserve(n);
  size_t i = 2;
  while (i < n) {
    const SpeedLimitPoint& p = points[i];
    const SpeedLimitPoint& last = taken.back();
    const double e = std::min(last.radius, cap);
    const double f = std::min(p.radius, cap);
    const double g = std::fabs(f - e);
    const double h = e > 0.0 ? std::fabs(1.0 - f / e) : std::numeric_limits<double>::infinity();
    if (g >= 1.0 || h > 0.1 || f < 1.0) {
      taken.push_back(p);
      ++i;
    } else if (i + 1 < n && p.distance < 0.1 && points[i + 1].distance >= 2.0) {
      taken.back().distance += p.distance;
      ++i;
    } else if (last.distance < 0.7 && p.distance < 0.7 && last.distance + p.distance < 1.0 && g < 0.8 &&
               h <= 0.05) {
      // The group starts at p, not at the last taken point, and keeps p's radius and limit.
      // Distances 0.3, 0.3, 0.3 join into 0.9, after which the 0.7 bound stops it. Here o is at
      // least 1, since f < 1 took the first branch, so it can serve as divisor.
      SpeedLimitPoint group = p;
      const double o = p.radius;
      size_t next = i + 1;
      while (next < n) {
        const SpeedLimitPoint& q = points[next];
        if (!(group.distance < 0.7 && q.distance < 0.7 && group.distance + q.distance < 1.0 &&
              std::fabs(o - q.radius) < 3.0 && std::fabs(1.0 - q.radius / o) <= 0.1)) {
          break;
        }
        group.distance += q.distance;
        ++next;
      }
      taken.push_back(group);
      i = next;
    } else {
      taken.push_back(p);
      ++i;
    }
  }
  return taken;
}

// Expects positions to be filled in. With length 10 and points at 0, 4 and 25, the piece to 4 is
// capped, a point is inserted at 10 with length 6, and the last piece shrinks to 15 at its own
// speed. A point within about 0.01 before or 0.05 after the length serves as the end itself,
// avoiding a tiny piece.
void CVelocityPlanning::applySlowStart(std::vector<PlannedSegment>& segments, double length, double speed) {
  if (length < 0.1 || speed < 0.1) return;
  for (size_t i = 1; i < segments.size(); ++i) {
    PlannedSegment& s = segments[i];
    if (s.position + 0.01 > length && std::fabs(s.position - length) > 0.05) {
      PlannedSegment inserted = segments[0];
      inserted.length = length - segments[i - 1].position;
      inserted.position = length;
      // The first point's speedLimit is already 0 here, so its pieceSpeed, set before that,
      // supplies the limit.
      inserted.speedLimit = inserted.pieceSpeed = std::min(segments[0].pieceSpeed, speed);
      s.length = s.position - length;
      segments.insert(segments.begin() + static_cast<std::ptrdiff_t>(i), inserted);
      return;
    }
    s.pieceSpeed = std::min(s.pieceSpeed, speed);
    s.speedLimit = std::min(s.speedLimit, speed);
    if (s.position + 0.01 > length) return;
  }
}

bool CVelocityPlanning::buildSegments(const std::vector<SpeedLimitPoint>& input, LimitSource source,
                                      std::vector<PlannedSegment>& segments) const {
  if (!validPoints(input)) return false;
  std::vector<SpeedLimitPoint> merged;
  if (source != LimitSource::Points) merged = mergeNearPoints(input);
  const std::vector<SpeedLimitPoint>& points = source == LimitSource::Points ? input : merged;
  const double k = 0.5 / params.accelerationTime;
  segments.assign(points.size(), PlannedSegment{});
  for (size_t i = 0; i < points.size(); ++i) {
    PlannedSegment& s = segments[i];
    s.length = points[i].distance;
    double limit = points[i].speedLimit;
    if (source != LimitSource::Points) limit = std::min(cornerSpeed(points[i].radius, k), limit);
    // A limit below 0 is a stop.
    s.speedLimit = std::max(0.0, std::min(limit, params.feedSpeed));
    s.acceleration = params.acceleration;
    s.pieceSpeed = s.speedLimit;
  }
  for (size_t i = 1; i < segments.size(); ++i) {
    // Must run before the end limits are set to 0: a path of two points with limit 100 would
    // otherwise get a piece speed of 0.
    segments[i].pieceSpeed = std::max(segments[i - 1].speedLimit, segments[i].speedLimit);
  }
  if (source == LimitSource::RadiiKeepEnds) {
    // The path starts and ends at the given speeds, as far as its first and last piece allow.
    const size_t n = segments.size();
    const double firstPiece = n > 1 ? segments[1].pieceSpeed : 0.0;
    const double lastPiece = n > 1 ? segments[n - 1].pieceSpeed : 0.0;
    // Read from input, not points, because merging can fold the last point into a group that
    // carries another point's limit. A single point has no piece, so its speed becomes 0.
    segments.front().speedLimit = std::clamp(input.front().speedLimit, 0.0, firstPiece);
    segments.back().speedLimit = std::clamp(input.back().speedLimit, 0.0, lastPiece);
  } else {
    segments.front().speedLimit = 0.0;
    segments.back().speedLimit = 0.0;
  }
  for (size_t i = 1; i < segments.size(); ++i) segments[i].position = segments[i - 1].position + segments[i].length;
  if (source != LimitSource::RadiiKeepEnds) {
    applySlowStart(segments, params.slowStartLength, std::max(params.slowStartSpeed, 0.1));
  }
  return true;
}

int CVelocityPlanning::runPlanner(std::vector<PlannedSegment>&& segments, bool sample, double* totalSeconds) {
  ProfilePlanner planner;
  planner.segments = std::move(segments);
  // With the default parameters h = 200 / 4000 + 0.36 * 0.125 = 0.095 s, giving a jerk cap of
  // about 22161 mm/s^3.
  const double h = std::max(params.feedSpeed, 40.0) / (2.0 * params.acceleration) + 0.36 * params.accelerationTime;
  planner.jerkCap = params.feedSpeed / (h * h);
  planner.accelerationTime = params.accelerationTime;
  planner.periodMs = params.periodMs;
  planner.feedSpeed = params.feedSpeed;
  const int result = planner.planProfiles(sample, totalSeconds);
  // Without sampling the previous samples stay in place, which lets totalTime leave an earlier
  // plan readable.
  if (sample) {
    if (result == kPlanOk) {
      sampleList = std::move(planner.samples);
    } else {
      sampleList.clear();
    }
  }
  return result;
}

int CVelocityPlanning::planFromLimits(const std::vector<SpeedLimitPoint>& points) {
  std::vector<PlannedSegment> segments;
  if (!buildSegments(points, LimitSource::Points, segments)) {
    sampleList.clear();
    return kPlanRefused;
  }
  return runPlanner(std::move(segments), true, nullptr);
}

int CVelocityPlanning::planFromRadii(const std::vector<SpeedLimitPoint>& points) {
  std::vector<PlannedSegment> segments;
  if (!buildSegments(points, LimitSource::Radii, segments)) {
    sampleList.clear();
    return kPlanRefused;
  }
  return runPlanner(std::move(segments), true, nullptr);
}

int CVelocityPlanning::plan(const std::vector<SpeedLimitPoint>& points, const VelocityPlanParams& newParams,
                            bool fromRadii) {
  params = newParams;
  if (points.empty()) return kPlanOk;
  if (!validParams(params)) {
    sampleList.clear();
    return kPlanRefused;
  }
  return fromRadii ? planFromRadii(points) : planFromLimits(points);
}

int CVelocityPlanning::planPoints(const std::vector<SpeedLimitPoint>& points, const VelocityPlanParams& newParams) {
  params = newParams;
  if (points.empty()) return kPlanOk;
  std::vector<PlannedSegment> segments;
  if (!validParams(params) || !buildSegments(points, LimitSource::RadiiKeepEnds, segments)) {
    sampleList.clear();
    return kPlanRefused;
  }
  return runPlanner(std::move(segments), true, nullptr);
}

double CVelocityPlanning::totalTime(const std::vector<SpeedLimitPoint>& points, const VelocityPlanParams& newParams) {
  params = newParams;
  if (points.empty()) return 0.0;
  std::vector<PlannedSegment> segments;
  // The refusal code is negative, so a caller can tell it from a duration.
  if (!validParams(params) || !buildSegments(points, LimitSource::Radii, segments)) return kPlanRefused;
  double total = 0.0;
  if (runPlanner(std::move(segments), false, &total) != kPlanOk) return kPlanRefused;
  return total;
}

/*
 * Checks a motion path and turns it into a list of contours, then answers questions about that
 * list. setPath decides once whether the path is planar: a planar path is flattened to x and y and
 * goes through buildCornerTransitions into `contours`, any other path becomes one entry of
 * `contours6d` for each segment long enough. The flag `planar` tells the later calls which list to
 * read, and referencePose supplies the axes a flat contour lacks. buildSegments gives speed limits
 * by distance, and samplePath and samplePoints walk the contours in the same order to turn
 * distances back into poses.
 */
#include "app/planning/ContourSmooth.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPoseTol = 0.00001;
constexpr double kSplineZTol = 0.001;
constexpr double kMinSixAxisPiece = 0.01;
constexpr double kMinSubRange = 1e-8;
constexpr double kMinTolerance = 0.001;
constexpr double kSmoothJoint = 0.0872665;  // 5 degrees in radians
constexpr double kMinContour = 0.00001;

bool isFiniteValue(double v) { return std::isfinite(v); }

bool finitePoints(const std::vector<Point3d>& pts) {
  return std::all_of(pts.begin(), pts.end(), [](const Point3d& p) {
    return isFiniteValue(p.x) && isFiniteValue(p.y) && isFiniteValue(p.z);
  });
}

// Every number of a segment is finite, its kind known and the poses of its kind present.
bool validSegment(const PathSegment& s) {
  if (!isFiniteValue(s.length) || s.length < 0.0 || !isFiniteValue(s.fromFraction) || !isFiniteValue(s.toFraction)) return false;
  for (const AxisPosition& p : s.points)
    if (!isFiniteAxis(p)) return false;
  switch (s.kind) {
    case 0:
      return !s.points.empty();
    case 1:
      return s.points.size() >= 2;
    case 2:
      return s.arc.arc.isFinite() && s.arc.arc.radius > 0.0 && isFiniteAxis(s.arc.startPos) &&
             isFiniteAxis(s.arc.endPos);
    case 3: {
      const SplinePiece& p = s.spline.piece;
      return std::all_of(p.knots.begin(), p.knots.end(), isFiniteValue) && finitePoints(p.controlPoints) &&
             finitePoints(p.fitPoints) && finitePoints({p.startTangent, p.endTangent}) &&
             isFiniteAxis(s.spline.startPos) && isFiniteAxis(s.spline.endPos);
    }
    default:
      return false;
  }
}

// Needs a segment that validSegment has accepted: the points are read without a size check, and
// any kind other than 0, 1 and 2 is taken as a spline.
void endPoses(const PathSegment& s, AxisPosition& start, AxisPosition& end) {
  switch (s.kind) {
    case 0:
      start = end = s.points.front();
      break;
    case 1:
      start = s.points[0];
      end = s.points[1];
      break;
    case 2:
      start = s.arc.startPos;
      end = s.arc.endPos;
      break;
    default:
      start = s.spline.startPos;
      end = s.spline.endPos;
  }
}

// Zeroing x and y lets differ compare all six axes while only the other four can count, and leaves
// a reference pose into which x and y are filled later.
AxisPosition withoutXY(AxisPosition p) {
  p.x = 0.0;
  p.y = 0.0;
  return p;
}

// A NaN difference compares as not greater and would count as equal, so the poses must have been
// found finite first.
bool differ(const AxisPosition& p, const AxisPosition& q, double tol) {
  for (int i = 0; i < 6; ++i)
    if (std::fabs(p.at(i) - q.at(i)) > tol) return true;
  return false;
}

// The plane test: z, a, b, c constant over the whole path (spline control points included).
bool isPlanarPath(const std::vector<PathSegment>& path, AxisPosition& reference) {
  bool planar = true;
  reference = AxisPosition{};
  for (std::size_t i = 0; i < path.size(); ++i) {
    const PathSegment& s = path[i];
    AxisPosition start, end;
    endPoses(s, start, end);
    if (s.kind == 3) {
      const auto& cps = s.spline.piece.controlPoints;
      // The control points are measured against the spline's first one, because a spline can leave
      // the plane between two end poses that agree.
      for (const Point3d& p : cps)
        if (std::fabs(p.z - cps.front().z) > kSplineZTol) planar = false;
    }
    start = withoutXY(start);
    end = withoutXY(end);
    if (differ(start, end, kPoseTol)) return false;
    // Each start is compared with the first segment's rather than its predecessor's, so small
    // steps cannot add up. With z rising 0.000008 per segment, the third starts at 0.000016, above
    // 0.00001, and the path is not planar.
    if (i == 0) {
      reference = start;
    } else if (differ(start, reference, kPoseTol)) {
      return false;
    }
  }
  return planar;
}

// Needs a valid segment. Line and arc lengths are worked out anew from the flat geometry; a
// spline's is passed on as given, and buildCornerTransitions replaces it by its contour's own full
// length.
SmoothSegment toSmoothSegment(const PathSegment& s) {
  SmoothSegment out;
  out.kind = s.kind;
  out.length = s.length;
  switch (s.kind) {
    case 0:
      out.points = {xyOf(s.points.front())};
      out.length = 0.0;
      break;
    case 1:
      out.points = {xyOf(s.points[0]), xyOf(s.points[1])};
      out.length = distance2d(out.points[0], out.points[1]);
      break;
    case 2:
      out.arc = s.arc.arc;
      out.length = std::fabs(out.arc.endAngle - out.arc.startAngle) * out.arc.radius;
      break;
    default: {
      const SplinePiece& p = s.spline.piece;
      out.spline.knots = p.knots;
      out.spline.controlPoints.reserve(p.controlPoints.size());
      for (const Point3d& q : p.controlPoints) out.spline.controlPoints.push_back({q.x, q.y});
      out.spline.fitPoints.reserve(p.fitPoints.size());
      for (const Point3d& q : p.fitPoints) out.spline.fitPoints.push_back({q.x, q.y});
      out.spline.startTangent = {p.startTangent.x, p.startTangent.y};
      out.spline.endTangent = {p.endTangent.x, p.endTangent.y};
      out.spline.degree = p.degree;
      out.spline.flags = p.flags;
      out.startFraction = s.fromFraction;
      out.endFraction = s.toFraction;
    }
  }
  return out;
}

struct LimitContext {
  const CVelocityPlanning* planner;
  double k, feed;
  double operator()(double radius) const { return std::min(planner->cornerSpeed(radius, k), feed); }
};

}  // namespace

std::unique_ptr<IContourSmooth> newContourSmooth() { return std::make_unique<CContoutSmooth>(); }

void CContoutSmooth::clear() {
  contours.clear();
  contours6d.clear();
  planar = true;
  referencePose = AxisPosition{};
}

bool CContoutSmooth::setPath(const std::vector<PathSegment>& path, double tolerance) {
  clear();
  // The old contours are already gone here, so a rejected call cannot leave those of an earlier
  // path behind.
  if (!isFiniteValue(tolerance)) return false;
  for (const PathSegment& s : path)
    if (!validSegment(s)) return false;
  planar = isPlanarPath(path, referencePose);
  if (planar) {
    std::vector<SmoothSegment> segments;
    segments.reserve(path.size());
    for (const PathSegment& s : path) segments.push_back(toSmoothSegment(s));
    buildCornerTransitions(segments, std::max(tolerance, kMinTolerance), contours);
    return true;
  }
  for (const PathSegment& s : path) {
    auto c = std::make_unique<CNurbsContour6d>();
    if (s.kind == 3) {
      if (!(s.toFraction - s.fromFraction >= kMinSubRange)) continue;
      c->setDefinition(s.spline.piece, s.spline.startPos, s.spline.endPos);
      c->startFraction = s.fromFraction;
      c->endFraction = s.toFraction;
      // The length depends on the fractions set just above, so it must be brought up to date
      // before the size test.
      c->updateLength();
      if (!(c->length >= kMinSixAxisPiece)) continue;
    } else {
      if (!(s.length >= kMinSixAxisPiece)) continue;
      if (s.kind == 2) {
        c->setArc(s.arc, 0.0, 1.0);
      } else if (s.kind == 1) {
        c->setLine(s.points[0], s.points[1]);
      } else {
        continue;
      }
    }
    contours6d.push_back(std::move(c));
  }
  return true;
}

double CContoutSmooth::pathLength() const {
  double sum = 0.0;
  if (planar) {
    for (const auto& c : contours) sum += c->length;
  } else {
    for (const auto& c : contours6d) sum += c->length;
  }
  return sum;
}

void CContoutSmooth::buildSegments(std::vector<SpeedLimitPoint>& out, double accelerationTime,
                                   double minSpeed, double feedSpeed) const {
  out.clear();
  // Bad input leaves the list empty. The acceleration time must be above zero because k divides by
  // it: 0.1 s gives k = 5.
  if (!isFiniteValue(accelerationTime) || !(accelerationTime > 0.0) || !isFiniteValue(minSpeed) || !isFiniteValue(feedSpeed))
    return;
  const double k = 0.5 / accelerationTime;
  if (planar) {
    buildPlanarLimits(out, k, feedSpeed);
  } else {
    buildSixAxisLimits(out, k, minSpeed, feedSpeed);
  }
}

// Each point's distance counts from the point before it, so a joint is one point shared by two
// contours. Lists with distances 0, 4 and 0, 6 merge into 0, 4, 6, whose sum is the path length of
// 10.
void CContoutSmooth::buildPlanarLimits(std::vector<SpeedLimitPoint>& out, double k, double feed) const {
  const CVelocityPlanning planner;
  LimitContext ctx{&planner, k, feed};
  for (const auto& c : contours) {
    const std::vector<SpeedLimitPoint> pts = c->speedLimitPoints();
    if (pts.empty()) {
      if (!out.empty()) out.back().distance += c->length;
      continue;
    }
    if (out.empty()) {
      // The first list opens the path; its first point's distance (a one-point list's whole
      // length) follows as a point of its own.
      out.push_back({0.0, pts[0].radius, 0.0});
      if (pts[0].distance > 0.0) out.push_back({pts[0].distance, pts[0].radius, 0.0});
    } else if (pts.size() == 1) {
      SpeedLimitPoint& last = out.back();
      last.distance += pts[0].distance;
      if (pts[0].distance > 0.001) last.radius = std::min(last.radius, pts[0].radius);
      continue;
    } else {
      // The joint point has the sharper curvature of its two sides.
      out.back().distance += pts[0].distance;
      out.back().radius = std::min(out.back().radius, pts[0].radius);
    }
    for (std::size_t i = 1; i < pts.size(); ++i) out.push_back({pts[i].distance, pts[i].radius, 0.0});
  }
  // The limits are worked out last, once the joints hold the smaller radius of both sides.
  for (SpeedLimitPoint& p : out) p.speedLimit = ctx(p.radius);
}

// Unlike the planar case, limits are set while points are added, because a joint's limit also
// depends on the tangents on both sides. `prev` is set at the end of each pass that adds or merges
// points, so it is valid whenever `out` holds a point.
void CContoutSmooth::buildSixAxisLimits(std::vector<SpeedLimitPoint>& out, double k, double minSpeed,
                                        double feed) const {
  const CVelocityPlanning planner;
  LimitContext ctx{&planner, k, feed};
  const CNurbsContour6d* prev = nullptr;
  for (const auto& c : contours6d) {
    const std::vector<SpeedLimitPoint> pts = c->speedLimitPoints();
    if (pts.empty()) {
      if (!out.empty()) out.back().distance += c->length;
      continue;
    }
    if (out.empty()) {
      out.push_back({0.0, pts[0].radius, feed});
      if (pts[0].distance > 0.0) out.push_back({pts[0].distance, pts[0].radius, ctx(pts[0].radius)});
    } else {
      const AxisPosition te = prev->tangentAt(1.0);
      const AxisPosition ts = c->tangentAt(0.0);
      const double cx = te.y * ts.z - te.z * ts.y;
      const double cy = te.z * ts.x - te.x * ts.z;
      const double cz = te.x * ts.y - te.y * ts.x;
      const double along = te.x * ts.x + te.y * ts.y + te.z * ts.z;
      // The cross product is small for a small angle, but also for a full reversal, so the dot
      // product must not be negative either.
      bool smooth = std::sqrt(cx * cx + cy * cy + cz * cz) <= kSmoothJoint && along >= 0.0;
      for (int i = 3; i < 6; ++i)
        if (std::fabs(te.at(i) - ts.at(i)) > kSmoothJoint) smooth = false;
      SpeedLimitPoint& joint = out.back();
      const double nextLimit = ctx(pts[0].radius);
      if (smooth) {
        joint.speedLimit = std::min(joint.speedLimit, nextLimit);
      } else {
        // At speed v an axis has to change its speed by x at the joint. If that is above minSpeed,
        // v is scaled until the change equals it: v = 100, change = 0.5 and minSpeed = 10 give x =
        // 50 and a limit of 20, and 20 times 0.5 is 10.
        const double v = std::min(nextLimit, joint.speedLimit);
        double change = 0.0;
        for (int i = 0; i < 6; ++i) change = std::max(change, std::fabs(ts.at(i) - te.at(i)));
        const double x = v * change;
        joint.speedLimit = x > minSpeed ? std::max(0.0, v * minSpeed / x) : v;
      }
      // A one-point list only lengthens the joint point (its radius counts beyond 0.0001 mm).
      if (pts.size() > 1 || pts[0].distance > 0.0001) joint.radius = std::min(joint.radius, pts[0].radius);
      joint.distance += pts[0].distance;
    }
    for (std::size_t i = 1; i < pts.size(); ++i)
      out.push_back({pts[i].distance, pts[i].radius, ctx(pts[i].radius)});
    prev = c.get();
  }
}

void CContoutSmooth::smoothPoints(std::vector<Point2d>& out) const {
  out.clear();
  std::vector<Point2d> part;
  if (planar) {
    for (const auto& c : contours) {
      c->outlinePoints(part);
      out.insert(out.end(), part.begin(), part.end());
    }
  } else {
    for (const auto& c : contours6d) {
      c->outlinePoints(part);
      out.insert(out.end(), part.begin(), part.end());
    }
  }
}

// Takes the front of the list in use, so callers must first make sure there is a contour. setPath
// fills one list at most, so finding either one filled is enough.
AxisPosition CContoutSmooth::startPose() const {
  if (planar) {
    std::vector<Point2d> p;
    contours.front()->sampleFractions({0.0}, p);
    AxisPosition pose = referencePose;
    if (!p.empty()) {
      pose.x = p[0].x;
      pose.y = p[0].y;
    }
    return pose;
  }
  return contours6d.front()->pointAt(0.0);
}

void CContoutSmooth::samplePath(std::vector<AxisPosition>& out, std::vector<double>& distances) const {
  out.clear();
  if (contours.empty() && contours6d.empty()) return;
  if (distances.size() < 2) {
    out.push_back(startPose());
    return;
  }
  const double total = pathLength();
  const double last = distances.back();
  // Changes the caller's distances. With a total of 49.5 and a last distance of 50, k is 0.99 and
  // 25 becomes 24.75; the last entry is then set to the total itself, so rounding cannot leave it
  // short.
  if (std::fabs(total - last) > kMinContour && last > 0.0 && isFiniteValue(last)) {
    const double k = total / last;
    for (double& d : distances) d *= k;
    distances.back() = total;
  }
  mapDistances(out, distances);
}

void CContoutSmooth::samplePoints(std::vector<AxisPosition>& out, const std::vector<double>& distances) const {
  out.clear();
  if ((contours.empty() && contours6d.empty()) || distances.empty()) return;
  if (distances.size() < 2) {
    out.push_back(startPose());
    return;
  }
  mapDistances(out, distances);
}

// The distances must not decrease, because the scan moves forward through contours and distances
// together.
void CContoutSmooth::mapDistances(std::vector<AxisPosition>& out, const std::vector<double>& distances) const {
  const std::size_t count = planar ? contours.size() : contours6d.size();
  const auto lengthOf = [&](std::size_t i) { return planar ? contours[i]->length : contours6d[i]->length; };
  // Contours too short to map onto leave their distances to the next one; the last one that can
  // takes all that remain, so every distance gets its position.
  std::size_t lastUsable = count;
  for (std::size_t i = 0; i < count; ++i)
    if (lengthOf(i) > kMinContour) lastUsable = i;
  out.reserve(distances.size());
  if (lastUsable == count) {
    out.assign(distances.size(), startPose());
    return;
  }
  std::vector<double> fractions;
  std::vector<Point2d> points;
  const std::size_t n = distances.size();
  std::size_t idx = 0;
  double end = 0.0;
  for (std::size_t i = 0; i <= lastUsable && idx < n; ++i) {
    const double len = lengthOf(i);
    end += len;
    if (!(len > kMinContour)) continue;
    // A distance equal to a contour's end stays with that contour. With lengths 10 and 20,
    // distances 5 and 10 map to fractions 0.5 and 1 of the first, and 15 maps to (15 - 10) / 20 =
    // 0.25 of the second.
    std::size_t stop = idx;
    if (i == lastUsable) {
      stop = n;
    } else {
      while (stop < n && !(distances[stop] > end)) ++stop;
    }
    if (stop == idx) continue;
    const double begin = end - len;
    fractions.resize(stop - idx);
    for (std::size_t j = idx; j < stop; ++j) fractions[j - idx] = (distances[j] - begin) / len;
    if (planar) {
      points.clear();
      contours[i]->sampleFractions(fractions, points);
      for (const Point2d& p : points) {
        AxisPosition pose = referencePose;
        pose.x = p.x;
        pose.y = p.y;
        out.push_back(pose);
      }
    } else {
      contours6d[i]->samplePoses(fractions, out);
    }
    idx = stop;
  }
}

#pragma once
// Motion paths built by hand for the smoothing tests and benchmarks.
#include <cmath>
#include <random>
#include <vector>

#include "app/model/PathSegment.h"

namespace path_fixture {

inline AxisPosition pose(double x, double y, double z = 0, double a = 0, double b = 0, double c = 0) {
  return {x, y, z, a, b, c};
}

// The dominant travel between two poses: the x-y distance or the largest of the other axes.
inline double dominantTravel(const AxisPosition& p, const AxisPosition& q) {
  double d = std::hypot(q.x - p.x, q.y - p.y);
  for (int i = 2; i < 6; ++i) d = std::max(d, std::fabs(q.at(i) - p.at(i)));
  return d;
}

inline PathSegment line(const AxisPosition& a, const AxisPosition& b) {
  PathSegment s;
  s.kind = 1;
  s.points = {a, b};
  s.length = dominantTravel(a, b);
  return s;
}

// An arc from angle `from` to `to` (radians, clockwise when to < from); the other axes go from
// `base` to `base` + `rise` (x and y of both ignored).
inline PathSegment arc(Point2d centre, double radius, double from, double to, AxisPosition base = {},
                       AxisPosition rise = {}) {
  PathSegment s;
  s.kind = 2;
  s.arc.arc = ArcGeom::make(centre, radius, from, to);
  s.arc.startPos = base;
  s.arc.endPos = axisAdd(base, rise);
  s.arc.startPos.x = s.arc.arc.startPoint.x;
  s.arc.startPos.y = s.arc.arc.startPoint.y;
  s.arc.endPos.x = s.arc.arc.endPoint.x;
  s.arc.endPos.y = s.arc.arc.endPoint.y;
  s.length = std::fabs(to - from) * radius;
  for (int i = 2; i < 6; ++i) s.length = std::max(s.length, std::fabs(rise.at(i)));
  return s;
}

// A clamped cubic through the control points at height z (a single Bezier piece for four).
inline PathSegment spline(const std::vector<Point2d>& controls, double z = 0, double from = 0,
                          double to = 1) {
  PathSegment s;
  s.kind = 3;
  const size_t n = controls.size();
  s.spline.piece.knots.assign(4, 0.0);
  for (size_t i = 1; i + 3 < n; ++i) s.spline.piece.knots.push_back(static_cast<double>(i) / (n - 3));
  s.spline.piece.knots.insert(s.spline.piece.knots.end(), 4, 1.0);
  for (const Point2d& p : controls) s.spline.piece.controlPoints.push_back({p.x, p.y, z});
  s.spline.piece.degree = 3;
  s.spline.startPos = pose(controls.front().x, controls.front().y, z);
  s.spline.endPos = pose(controls.back().x, controls.back().y, z);
  s.fromFraction = from;
  s.toFraction = to;
  double len = 0;
  for (size_t i = 1; i < n; ++i) len += std::hypot(controls[i].x - controls[i - 1].x, controls[i].y - controls[i - 1].y);
  s.length = len;  // an upper bound; the smoother measures the curve itself
  return s;
}

// Lines through the points at height z.
inline std::vector<PathSegment> polyline(const std::vector<Point2d>& pts, double z = 0) {
  std::vector<PathSegment> path;
  for (size_t i = 1; i < pts.size(); ++i) path.push_back(line(pose(pts[i - 1].x, pts[i - 1].y, z), pose(pts[i].x, pts[i].y, z)));
  return path;
}

// A seeded random polyline: lengths in [minLength, maxLength], turns up to maxTurnDeg either way.
inline std::vector<Point2d> randomPolyline(unsigned seed, int segments, double minLength, double maxLength,
                                           double maxTurnDeg) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> len(minLength, maxLength), turn(-maxTurnDeg, maxTurnDeg);
  std::vector<Point2d> pts{{0, 0}};
  double heading = 0;
  for (int i = 0; i < segments; ++i) {
    heading += turn(rng) * geo::kDegToRad;
    const double l = len(rng);
    pts.push_back({pts.back().x + l * std::cos(heading), pts.back().y + l * std::sin(heading)});
  }
  return pts;
}

// A zigzag whose corners have the given interior angles (degrees), turning left and right in turn.
inline std::vector<Point2d> star(const std::vector<double>& interiorDeg, double side) {
  std::vector<Point2d> pts{{0, 0}, {side, 0}};
  double heading = 0;
  for (size_t i = 0; i < interiorDeg.size(); ++i) {
    const double turn = (180.0 - interiorDeg[i]) * (i % 2 ? -1 : 1);
    heading += turn * geo::kDegToRad;
    pts.push_back({pts.back().x + side * std::cos(heading), pts.back().y + side * std::sin(heading)});
  }
  return pts;
}

// A square wave of `corners` right-angle corners, steps `step` long.
inline std::vector<Point2d> squareWave(int corners, double step) {
  std::vector<Point2d> pts{{0, 0}};
  for (int i = 0; i < corners; ++i) {
    const Point2d& p = pts.back();
    if (i % 2 == 0) {
      pts.push_back({p.x + step, p.y});
    } else {
      pts.push_back({p.x, (i / 2) % 2 ? 0.0 : step});
    }
  }
  pts.push_back({pts.back().x + step, pts.back().y});
  return pts;
}

}  // namespace path_fixture

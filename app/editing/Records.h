#pragma once
// Reading and writing the values of element records in a text record file.
#include <cmath>
#include <vector>

#include "app/core/SerialEng.h"
#include "app/editing/BulgeGeometry.h"
#include "app/model/Geometry.h"

namespace editing {

// Coordinates (mm) of element records and of imported drawings lie within this distance of the
// origin on every axis. No welding table comes near it; far beyond it a curve is sampled on
// rounding noise (seconds and megabytes for a few millimetres of curve).
inline constexpr double kMaxCoordinate = 100000.0;

// False for NaN too.
inline bool inRange(double v) { return std::fabs(v) <= kMaxCoordinate; }
inline bool inRange(const Point2d& p) { return inRange(p.x) && inRange(p.y); }
inline bool inRange(const Point3d& p) { return inRange(p.x) && inRange(p.y) && inRange(p.z); }
// x, y and z of a position (the rotary axes a, b and c are not coordinates).
inline bool inRange(const AxisPosition& p) { return inRange(p.x) && inRange(p.y) && inRange(p.z); }
inline bool inRange(const Rect2d& box) {
  return inRange(box.minX) && inRange(box.minY) && inRange(box.maxX) && inRange(box.maxY);
}
// `inside`; a record refused for a value beyond the range leaves its file broken (code 3).
inline bool withinRange(CSerialEng& file, bool inside) {
  if (!inside) file.markBroken();
  return inside;
}
// Every point of the circle about the centre (a radius that is no size is left to the setters).
inline bool circleInRange(const Point2d& centre, double radius) {
  const double reach = radius > 0.0 ? radius : 0.0;
  return inRange(std::fabs(centre.x) + reach) && inRange(std::fabs(centre.y) + reach);
}
// Every vertex of a bulge polyline and every point of its arcs (closed: the edge back to the first
// vertex too).
inline bool bulgeListInRange(const std::vector<LwpolyVertex>& vertices, bool closed) {
  const std::size_t n = vertices.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!inRange(vertices[i].point())) return false;
    if (i + 1 == n && !closed) break;
    ArcGeom arc;
    Rect2d box;
    if (arcFromBulge(arc, vertices[i].point(), vertices[(i + 1) % n].point(), vertices[i].bulge)) {
      arc.bounds(box);
      if (!inRange(box)) return false;
    }
  }
  return true;
}

inline void writePose(CSerialEng& file, const AxisPosition& p) {
  const double v[6] = {p.x, p.y, p.z, p.a, p.b, p.c};
  file.writePose6(v);
}

// False when the line is missing, holds no number at all (the "eof" trailer of a cut file is
// not a position) or a value is not finite. Missing fields of a short line read as 0.
inline bool readPose(CSerialEng& file, AxisPosition& p) {
  double v[6] = {0, 0, 0, 0, 0, 0};
  if (!file.readPose6(v)) return false;
  if (file.lastValueLine().find_first_of("0123456789") == std::string::npos) return false;
  const AxisPosition q{v[0], v[1], v[2], v[3], v[4], v[5]};
  if (!isFiniteAxis(q)) return false;
  p = q;
  return true;
}

inline bool readPoint(CSerialEng& file, Point2d& p) {
  double x = 0, y = 0;
  if (!file.readPoint2(x, y)) return false;
  const Point2d q{x, y};
  if (!q.isFinite()) return false;
  p = q;
  return true;
}

}  // namespace editing

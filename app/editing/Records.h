#pragma once
// Reading and writing the values of element records in a text record file.
#include <cmath>
#include <vector>

#include "app/core/SerialEng.h"
#include "app/editing/BulgeGeometry.h"
#include "app/model/Geometry.h"

namespace editing {

// Coordinates (mm) of G-code programs and taught points lie within this distance of the origin on
// every axis: no welding table comes near it.
inline constexpr double kMaxCoordinate = 100000.0;
// Coordinates of element records (drawing files, copies of the drawing) lie within this distance:
// imports take drawings at absolute CAD coordinates (up to 1e8) and move a far drawing by its
// corner, so a drawing the program holds and saves may reach twice that and more with copies
// added beside it. Beyond it a curve would be sampled on rounding noise.
inline constexpr double kMaxRecordCoordinate = 1.0e9;
// The extent of a curve of an element record: no more than fitted within kMaxCoordinate before
// records reached farther. A curve far larger takes seconds and megabytes of samples.
inline constexpr double kMaxRecordCurveSize = 2.0 * kMaxCoordinate;

// False for NaN too.
inline bool inRange(double v, double limit = kMaxCoordinate) { return std::fabs(v) <= limit; }
inline bool inRange(const Point2d& p, double limit = kMaxCoordinate) { return inRange(p.x, limit) && inRange(p.y, limit); }
inline bool inRange(const Point3d& p, double limit = kMaxCoordinate) {
  return inRange(p.x, limit) && inRange(p.y, limit) && inRange(p.z, limit);
}
// x, y and z of a position (the rotary axes a, b and c are not coordinates).
inline bool inRange(const AxisPosition& p, double limit = kMaxCoordinate) {
  return inRange(p.x, limit) && inRange(p.y, limit) && inRange(p.z, limit);
}
inline bool inRange(const Rect2d& box, double limit = kMaxCoordinate) {
  return inRange(box.minX, limit) && inRange(box.minY, limit) && inRange(box.maxX, limit) && inRange(box.maxY, limit);
}
// Within the range of element records.
template <class T>
bool inRecordRange(const T& value) {
  return inRange(value, kMaxRecordCoordinate);
}
// A curve's box within the range of element records and no larger than kMaxRecordCurveSize.
inline bool curveInRecordRange(const Rect2d& box) {
  return inRecordRange(box) && box.maxExtent() <= kMaxRecordCurveSize;
}
// `inside`; a record refused for a value beyond the range leaves its file broken (code 3).
inline bool withinRange(CSerialEng& file, bool inside) {
  if (!inside) file.markBroken();
  return inside;
}
// Every point of the circle about the centre (a radius that is no size is left to the setters).
inline bool circleInRange(const Point2d& centre, double radius) {
  const double reach = radius > 0.0 ? radius : 0.0;
  return inRecordRange(std::fabs(centre.x) + reach) && inRecordRange(std::fabs(centre.y) + reach) &&
         2.0 * reach <= kMaxRecordCurveSize;
}
// Every vertex of a bulge polyline and every point of its arcs (closed: the edge back to the first
// vertex too).
inline bool bulgeListInRange(const std::vector<LwpolyVertex>& vertices, bool closed) {
  const std::size_t n = vertices.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!inRecordRange(vertices[i].point())) return false;
    if (i + 1 == n && !closed) break;
    ArcGeom arc;
    Rect2d box;
    if (arcFromBulge(arc, vertices[i].point(), vertices[(i + 1) % n].point(), vertices[i].bulge)) {
      arc.bounds(box);
      if (!curveInRecordRange(box)) return false;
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

#pragma once
// Reading and writing the values of element records in a text record file.
#include "app/core/SerialEng.h"
#include "app/model/Geometry.h"

namespace editing {

inline void writePose(CSerialEng& file, const AxisPosition& p) {
  const double v[6] = {p.x, p.y, p.z, p.a, p.b, p.c};
  file.writePose6(v);
}

// False when the line is missing, holds no number at all (the "eof" trailer of a cut file is
// not a position) or a value is not finite. Missing fields of a short line read as 0.
inline bool readPose(CSerialEng& file, AxisPosition& p) {
  double v[6] = {0, 0, 0, 0, 0, 0};
  if (!file.readPose6(v)) return false;
  if (file.lastLine().find_first_of("0123456789") == std::string::npos) return false;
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

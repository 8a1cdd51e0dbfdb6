#pragma once
// Contour segments of a smoothed path: a line, a circular arc or a cubic spline restricted to a
// stretch of its length. CNurbsContour is planar (x, y); CNurbsContour6d carries all six axes.
// Both answer points and tangents at fractions, sample points, an outline polyline and the
// speed-limit points the velocity planner reads. Nothing here throws.
#include <cstddef>
#include <memory>
#include <vector>

#include "app/model/Geometry.h"
#include "app/planning/VelocityPlanning.h"
#include "app/spline/SplineAnalyer.h"
#include "app/spline/SplineRecords.h"

namespace contour {

// Arc-length tables of spline segments: nodes at most this far apart along the curve (mm) and
// turning by at most this angle (degrees) between neighbours.
inline constexpr double kTableStep = 1.0;
inline constexpr double kTableTurnDeg = 5.0;

// Radius of a curvature vector: 0.001 when |x| + |y| exceeds 100000, 10000 when every component
// is within 0.0001 of 0, else 1 / length.
double radiusOfCurvature(double kx, double ky, double kz = 0.0);

// One arc-length table entry as the speed-limit selection reads it.
struct LengthTableNode {
  double t = 0.0;                  // curve parameter
  double s = 0.0;                  // arc length from the curve start
  double tx = 0.0, ty = 0.0, tz = 0.0;  // unit tangent
  double kx = 0.0, ky = 0.0;       // curvature vector in x and y
};

// The stretch of a spline that the speed-limit points cover.
struct SplineStretch {
  double startFraction = 0.0, endFraction = 1.0;  // of the full length
  double fullLength = 0.0;
  double startParameter = 0.0, endParameter = 0.0;
  double startRadius = 10000.0, endRadius = 10000.0;
};

// Speed-limit points of a spline stretch from its table: the curvature extrema, kinks (tangents
// of neighbouring entries more than about 31.8 degrees apart) and a point every 3 mm, closer
// than 0.1 mm only the sharper one kept, then the stretch's end. The distances add up to the
// stretch's length. The list is not yet finished (see finishSpeedLimitPoints).
std::vector<SpeedLimitPoint> selectSplineSpeedLimits(std::vector<LengthTableNode> table,
                                                     const SplineStretch& stretch);
std::vector<SpeedLimitPoint> selectSplineSpeedLimits(const std::vector<SplineLengthEntry2d>& table,
                                                     const SplineStretch& stretch);

// The rules every non-empty list gets: on splines two neighbouring points sharper than 0.05 have
// the blunter one raised to 0.05; interior radii at least 0.001; before a sharp end, a long
// distance after a sharp point is split by a point of radius 1.
void finishSpeedLimitPoints(std::vector<SpeedLimitPoint>& points, bool spline);

// Curve parameter at fraction f of the table's full length, interpolated linearly by arc length
// (beyond either end: over the first or last interval). 0 for fewer than two entries or a
// negative length.
template <class Entry>
double parameterAtFraction(const std::vector<Entry>& table, double f) {
  const std::size_t n = table.size();
  if (n < 2) return 0.0;
  const double full = table.back().s;
  if (!(full >= 0.0)) return 0.0;
  const double s = f * full;
  // First entry from index 1 on whose arc length reaches s; the last one when none does.
  std::size_t lo = 1, hi = n - 1;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (table[mid].s >= s)
      hi = mid;
    else
      lo = mid + 1;
  }
  const Entry& a = table[lo - 1];
  const Entry& b = table[lo];
  const double ds = b.s - a.s;
  if (!(ds > 0.0)) return b.t;
  return a.t + (b.t - a.t) * (s - a.s) / ds;
}

}  // namespace contour

class CNurbsContour {
 public:
  enum Kind { kDefined = 0, kFitted = 1, kArc = 3, kLine = 4 };

  CNurbsContour() = default;
  CNurbsContour(const CNurbsContour&) = delete;
  CNurbsContour& operator=(const CNurbsContour&) = delete;

  NurbsCurve2d definition;
  double startFraction = 0.0;
  double endFraction = 1.0;
  double length = 0.0;
  ArcGeom arc;
  Point2d lineStart, lineEnd;
  std::unique_ptr<ISpline2DAnalyer> analyser;
  std::vector<SplineLengthEntry2d> table;
  int kind = kDefined;

  bool isSpline() const { return kind != kArc && kind != kLine; }

  void setLine(const Point2d& start, const Point2d& end);
  // The part of the arc between fractions a and b of its sweep.
  void setArc(const ArcGeom& source, double a, double b);
  // A spline from its definition (sub-range 0 to 1); false when the definition is refused.
  bool setDefinition(const NurbsCurve2d& def, int splineKind);
  // The cubic through the points (near duplicates dropped, the last point kept) with the given
  // end tangents; false when fewer than two distinct points remain or no curve could be made.
  bool fitPoints(const std::vector<Point2d>& points, const Point2d& startTangent,
                 const Point2d& endTangent);

  // Arc and line: their length; spline: the whole curve's length (0 without a curve).
  double fullLength() const;
  void updateLength();
  // Curve parameter at a fraction of the full length, from the table.
  double parameterAt(double f) const;
  // Arc: f of the sweep; line: f of the line; spline: f of the full curve length.
  Point2d pointAt(double f) const;
  Point2d tangentAt(double f) const;
  // Points at fractions of the sub-range (clamped to it), appended to out.
  void sampleFractions(const std::vector<double>& fractions, std::vector<Point2d>& out) const;
  void outlinePoints(std::vector<Point2d>& out) const;
  std::vector<SpeedLimitPoint> speedLimitPoints() const;

 private:
  // Exact parameter at a fraction of the full length (the table's interpolation outside [0, 1]).
  double exactParameterAt(double f) const;
};

class CNurbsContour6d {
 public:
  enum Kind { kSpline = 0, kArc = 3, kLine = 4 };

  CNurbsContour6d() = default;
  CNurbsContour6d(const CNurbsContour6d&) = delete;
  CNurbsContour6d& operator=(const CNurbsContour6d&) = delete;

  int kind = kSpline;
  SplinePiece definition;
  AxisPosition splineStart, splineEnd;
  double startFraction = 0.0;
  double endFraction = 1.0;
  ArcGeom arc;
  AxisPosition arcStart, arcEnd;
  AxisPosition lineStart, lineEnd;
  // The dominant travel: the largest of the path length and the z, a, b, c travels.
  double length = 0.0;
  // Path length, |dz|, |da|, |db|, |dc|.
  double travels[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
  std::unique_ptr<ISpline3DAnalyer> analyser;
  std::vector<SplineLengthEntry3d> table;

  void setLine(const AxisPosition& start, const AxisPosition& end);
  // The part of the arc between fractions a and b of its sweep; all six axes follow linearly.
  void setArc(const ArcSpec& source, double a, double b);
  // A spline from its definition and end poses (sub-range 0 to 1); false when refused.
  bool setDefinition(const SplinePiece& def, const AxisPosition& start, const AxisPosition& end);

  double fullLength() const;  // the spline's whole 3-D length
  void updateLength();
  double parameterAt(double f) const;
  // f is a fraction of the segment (of the sub-range for a spline).
  AxisPosition pointAt(double f) const;
  // Change of each axis per unit of the dominant travel.
  AxisPosition tangentAt(double f) const;
  void samplePoses(const std::vector<double>& fractions, std::vector<AxisPosition>& out) const;
  void outlinePoints(std::vector<Point2d>& out) const;
  std::vector<SpeedLimitPoint> speedLimitPoints() const;

 private:
  double spanOf() const { return endFraction - startFraction; }
  double exactParameterAt(double g) const;
};

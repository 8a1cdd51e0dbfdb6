/*
 * Moves, scales and measures the recorded shapes of a plot, each in place on its own values.
 * Scaling applies the size of the factors to lengths and puts a mirror into the angles through
 * mirrorArcAngles, so arcs keep running counter-clockwise. The boxes serve to set pages side by
 * side and to check a shape's place before conversion.
 */
#include "app/import/PltEntities.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace PltParse {

namespace {

constexpr double kPi = geo::kPi;

bool equalFactors(double sx, double sy) { return std::fabs(sx - sy) <= 1e-8; }

// The smallest angle a + 2 pi k that is not below `from`.
double liftTo(double a, double from) { return a + geo::kTwoPi * std::ceil((from - a) / geo::kTwoPi); }

}  // namespace

// One mirror reverses the direction of travel, so the ends are swapped; two cancel out. For 0 to
// pi/2, mirrorX gives pi and pi/2, swapped to pi/2 and pi; with both flags the result is -pi to
// -pi/2, half a turn on.
void mirrorArcAngles(double& start, double& end, bool mirrorX, bool mirrorY) {
  if (mirrorX) {
    start = kPi - start;
    end = kPi - end;
  }
  if (mirrorY) {
    start = -start;
    end = -end;
  }
  if (mirrorX != mirrorY) std::swap(start, end);
}

void CPltSegment2d::translate(double dx, double dy) {
  x1 += dx;
  y1 += dy;
  x2 += dx;
  y2 += dy;
}

void CPltSegment2d::scale(double sx, double sy) {
  x1 *= sx;
  y1 *= sy;
  x2 *= sx;
  y2 *= sy;
}

void CPltRect2d::translate(double dx, double dy) {
  x1 += dx;
  y1 += dy;
  x2 += dx;
  y2 += dy;
}

void CPltRect2d::scale(double sx, double sy) {
  x1 *= sx;
  y1 *= sy;
  x2 *= sx;
  y2 *= sy;
}

bool CPltRect2d::isSame(const CPltEntity& other) const {
  if (other.kind != PltKindRect) return false;
  const auto& o = static_cast<const CPltRect2d&>(other);
  return std::fabs(x1 - o.x1) <= 0.01 && std::fabs(y1 - o.y1) <= 0.01 && std::fabs(x2 - o.x2) <= 0.01 &&
         std::fabs(y2 - o.y2) <= 0.01;
}

void CPltCircle2d::translate(double dx, double dy) {
  cx += dx;
  cy += dy;
}

void CPltCircle2d::scale(double sx, double sy) {
  cx *= sx;
  cy *= sy;
  if (equalFactors(sx, sy)) r *= std::fabs(sx);
}

void CPltArc2d::translate(double dx, double dy) {
  cx += dx;
  cy += dy;
  startX += dx;
  startY += dy;
  endX += dx;
  endY += dy;
}

void CPltArc2d::scale(double sx, double sy) {
  cx *= sx;
  cy *= sy;
  if (equalFactors(sx, sy)) r *= std::fabs(sx);
  mirrorArcAngles(start, end, sx < 0, sy < 0);
  // The end points are taken anew from the geometry, so centre, radius and angles must be scaled
  // first; after a single mirror start and end have changed places.
  const ArcGeom g = geometry();
  startX = g.startPoint.x;
  startY = g.startPoint.y;
  endX = g.endPoint.x;
  endY = g.endPoint.y;
}

ArcGeom CPltArc2d::geometry() const { return ArcGeom::make({cx, cy}, r, start, end); }

Rect2d CPltArc2d::box() const {
  Rect2d b;
  geometry().bounds(b);
  return b;
}

void CPltEllipseArc2d::translate(double dx, double dy) {
  cx += dx;
  cy += dy;
}

void CPltEllipseArc2d::scale(double sx, double sy) {
  cx *= sx;
  cy *= sy;
  const double fx = std::fabs(sx), fy = std::fabs(sy);
  ax *= fx;
  ay *= fy;
  // Keeps the other half axis right: ax 10 with ratio 0.5 under factors 2 and 3 becomes ax 20 with
  // ratio 0.75, so 5 grows to 15. The test avoids a division by zero.
  if (fx > 0) ratio *= fy / fx;
  mirrorArcAngles(start, end, sx < 0, sy < 0);
}

Rect2d CPltEllipseArc2d::box() const {
  // x(t) = cx + ax cos t - ratio ay sin t, y(t) = cy + ay cos t + ratio ax sin t: each has its
  // extremes half a turn apart; those inside the sweep count with the two ends.
  auto at = [&](double t) {
    return Point2d{cx + ax * std::cos(t) - ratio * ay * std::sin(t), cy + ay * std::cos(t) + ratio * ax * std::sin(t)};
  };
  const Point2d s = at(start), e = at(end);
  Rect2d b(s.x, s.y, e.x, e.y);
  const double tx = std::atan2(-ratio * ay, ax), ty = std::atan2(ratio * ax, ay);
  for (double t : {tx, tx + kPi, ty, ty + kPi}) {
    // Brings the extreme into the first turn from start on, so one comparison with end decides.
    // With start 0, end pi/2, ax 10, ay 0 and ratio 1, pi/2 counts and pi does not.
    const double lifted = liftTo(t, start);
    if (lifted <= end) b.include(at(lifted));
  }
  return b;
}

CPltNubrs2d::CPltNubrs2d() : CPltEntity(PltKindSpline) {
  curve.startTangent = {1, 0};
  curve.endTangent = {1, 0};
  curve.degree = 3;
  curve.flags = 0;
}

void CPltNubrs2d::translate(double dx, double dy) {
  for (Point2d& p : curve.controlPoints) p = p + Point2d{dx, dy};
}

void CPltNubrs2d::scale(double sx, double sy) {
  for (Point2d& p : curve.controlPoints) p = {p.x * sx, p.y * sy};
  for (Point2d& p : curve.fitPoints) p = {p.x * sx, p.y * sy};
}

Rect2d CPltNubrs2d::box() const {
  Rect2d b;
  if (curve.controlPoints.empty()) return b;
  // A clamped B-spline stays within the hull of its control points, so this box holds the curve
  // but can be larger than it.
  b = Rect2d(curve.controlPoints[0].x, curve.controlPoints[0].y, curve.controlPoints[0].x, curve.controlPoints[0].y);
  for (const Point2d& p : curve.controlPoints) b.include(p);
  return b;
}

}  // namespace PltParse

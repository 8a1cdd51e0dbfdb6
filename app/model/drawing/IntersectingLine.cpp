/*
 * Computes the curve around a small cylinder where it meets a larger one, then turns it into a
 * drawable contour. intersectingLinePoints checks the parameters and samples the curve at even
 * angular steps; intersectingLineContour strings segments between those points and shifts them to
 * an origin.
 */
#include "app/model/drawing/IntersectingLine.h"

#include <cmath>

#include "app/editing/EditableSegment.h"
#include "app/model/drawing/GlyContour.h"

std::optional<std::vector<AxisPosition>> intersectingLinePoints(const IntersectingLineParams& p) {
  const double R = p.bigDiameter, r = p.smallDiameter, c = p.axisAngleDeg, e = p.eccentricDist;
  const double L = p.overlapLength, f = p.startAngleDeg;
  for (double v : {R, r, c, e, L, f}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  constexpr double kPi = 3.14159265358979323846;
  // Later steps rely on these limits: r of at least 0.1 keeps the chord formula's root real, c
  // from 10 up keeps the divisor u away from zero, and r + e within R keeps s below on the big
  // circle.
  if (r < 0.1 || e < 0 || c < 10 || c > 90 || f < -180 || f > 360 || p.rotateAxis < 4 || p.rotateAxis > 6 ||
      p.centreAxis < 1 || p.centreAxis > 2 || r + e > R || L < 0 || L > r * kPi / 2) {
    return std::nullopt;
  }
  const double rad = kPi / 180.0;
  const double t = std::cos(c * rad), u = std::sin(c * rad);
  // The angular step at which the small circle's chord leaves the circle by 0.1.
  const double step = 2.0 * std::sqrt(r * r - (r - 0.1) * (r - 0.1)) / r;
  const auto offsetAt = [&](double angleDeg) {
    const double s = e + r * std::sin(angleDeg * rad);
    return (std::sqrt(std::max(0.0, R * R - s * s)) - t * r * std::cos(angleDeg * rad)) / u;
  };
  const double first = offsetAt(f);
  // The 0.99 rounds nearly every fraction up so the turn is closed: r = 10, L = 0 gives a step of
  // about 0.282 rad, 22.27 steps, hence 23 steps and 24 points.
  const double count = std::floor((L / r + 2 * kPi) / step + 0.99);
  // Written as a negated test so that a NaN count is refused too.
  if (!(count >= 0 && count < kMaxIntersectingLinePoints)) return std::nullopt;
  std::vector<AxisPosition> points(static_cast<size_t>(count) + 1);
  for (size_t i = 0; i < points.size(); ++i) {
    const double angle = f + static_cast<double>(i) * step * 180.0 / kPi;
    points[i].at(p.rotateAxis - 1) = angle;
    points[i].at(p.centreAxis - 1) = offsetAt(angle) - first;
  }
  return points;
}

std::unique_ptr<CGlyContour> intersectingLineContour(const std::vector<AxisPosition>& points,
                                                     const AxisPosition& origin) {
  if (points.size() < 2) return nullptr;
  auto contour = std::make_unique<CGlyContour>(0.01);
  const auto moved = [&](AxisPosition q) {
    q.x += origin.x;
    q.y += origin.y;
    q.z += origin.z;
    q.a += origin.a;
    return q;
  };
  for (size_t i = 1; i < points.size(); ++i)
    contour->appendElement(std::make_unique<CEditableSegment>(moved(points[i - 1]), moved(points[i])), false);
  contour->update();
  return contour;
}

/*
 * Computes with plane points, boxes, arcs and splines and with six-axis positions. An arc keeps
 * its centre, radius, two angles in radians and both end points; its end angle lies above the
 * start angle when it runs counter-clockwise and below when clockwise. The arcFrom functions
 * measure angles with signedAngle2d and then move the end by a full turn to get the direction, and
 * the bounds and tessellation code relies on that. They write their result only on success. Code
 * that changes the angles must also bring the stored end points up to date.
 */
#include "app/model/Geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

using geo::kPi;
using geo::kTwoPi;

namespace {

// (-pi, pi] by a remainder; non-finite values come back unchanged.
double wrapAngle(double a) {
  // An angle already in range comes back bit for bit, which normalizeStart relies on when it
  // compares for equality.
  if (!std::isfinite(a) || (a > -kPi && a <= kPi)) return a;
  double r = std::remainder(a, kTwoPi);
  // remainder gives -pi to pi with both ends possible, so -pi is moved to pi. For example, 1.5 pi
  // becomes -0.5 pi.
  if (r <= -kPi) r += kTwoPi;
  if (r > kPi) r -= kTwoPi;
  return r;
}

const Point2d kUnitX{1.0, 0.0};

}  // namespace

// ---- AxisPosition, Point2d ----

bool isFiniteAxis(const AxisPosition& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(p.a) &&
         std::isfinite(p.b) && std::isfinite(p.c);
}

// Changes this point but returns a copy, so a further call chained to the result does not reach
// the original.
Point2d Point2d::subtractInPlace(const Point2d& origin) {
  x -= origin.x;
  y -= origin.y;
  return *this;
}

bool Point2d::isFinite() const { return std::isfinite(x) && std::isfinite(y); }

// ---- Rect2d ----

Rect2d::Rect2d(double x1, double y1, double x2, double y2) : minX(x1), minY(y1), maxX(x2), maxY(y2) {
  normalize();
}

// The comparisons are strict, so with a tol of 0 a point on the edge is outside, while contains()
// counts it as inside.
bool Rect2d::containsTol(const Point2d& p, double tol) const {
  return minX - tol < p.x && p.x < maxX + tol && minY - tol < p.y && p.y < maxY + tol;
}

bool Rect2d::contains(const Point2d& p) const {
  return minX <= p.x && p.x <= maxX && minY <= p.y && p.y <= maxY;
}

void Rect2d::setCorners(const Point2d& a, const Point2d& b) {
  minX = std::min(a.x, b.x);
  maxX = std::max(a.x, b.x);
  minY = std::min(a.y, b.y);
  maxY = std::max(a.y, b.y);
}

void Rect2d::setCorners2(const Point2d& a, const Point2d& b) { setCorners(a, b); }

void Rect2d::normalize() {
  if (maxX < minX) std::swap(minX, maxX);
  if (maxY < minY) std::swap(minY, maxY);
}

Rect2d Rect2d::assignTo(const Rect2d& other) {
  *this = other;
  return *this;
}

double Rect2d::maxExtent() const { return std::max(maxX - minX, maxY - minY); }

// Only ever grows the box, so the box must hold a real point first; boundsOfPoints sets both
// corners to its first point for that reason.
void Rect2d::include(const Point2d& p) {
  minX = std::min(minX, p.x);
  maxX = std::max(maxX, p.x);
  minY = std::min(minY, p.y);
  maxY = std::max(maxY, p.y);
}

// Two opposite corners are enough, and they may be in either order.
void Rect2d::include(const Rect2d& r) {
  include(Point2d{r.minX, r.minY});
  include(Point2d{r.maxX, r.maxY});
}

// dx and dy are taken off each side. If they would turn the box inside out, it collapses to its
// middle: a width of 10 with dx 6 uses 5 and leaves width 0. Negative values grow the box.
void Rect2d::shrink(double dx, double dy) {
  const double w = maxX - minX;
  const double h = maxY - minY;
  if (2.0 * dx >= w) dx = w / 2.0;
  if (2.0 * dy >= h) dy = h / 2.0;
  minX += dx;
  maxX -= dx;
  minY += dy;
  maxY -= dy;
}

// The fraction is of the whole size, half of it from each side: 0.2 of a width of 10 takes 1 off
// left and right and leaves 8. Values above 1 act as 1.
void Rect2d::shrinkByFraction(double fraction) {
  fraction = std::min(fraction, 1.0);
  const double dx = fraction * (maxX - minX) / 2.0;
  const double dy = fraction * (maxY - minY) / 2.0;
  minX += dx;
  maxX -= dx;
  minY += dy;
  maxY -= dy;
}

// ---- ArcGeom, ArcSpec ----

ArcGeom ArcGeom::make(const Point2d& centre, double radius, double startAngle, double endAngle) {
  ArcGeom g;
  g.centre = centre;
  g.radius = radius;
  g.startAngle = startAngle;
  g.endAngle = endAngle;
  g.updateEndPoints();
  return g;
}

Point2d ArcGeom::pointAtAngle(double angle) const {
  return {centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)};
}

// Must follow a change of angles, centre or radius, or the stored points no longer match them.
void ArcGeom::updateEndPoints() {
  startPoint = pointAtAngle(startAngle);
  endPoint = pointAtAngle(endAngle);
}

// Moves both angles by the same amount, so the sweep is kept and only the start is sure to be
// within (-pi, pi]. From 2.5 pi to 3 pi becomes 0.5 pi to pi.
void ArcGeom::normalizeStart() {
  const double wrapped = wrapAngle(startAngle);
  if (wrapped == startAngle) return;
  const double shift = wrapped - startAngle;
  startAngle = wrapped;
  endAngle += shift;
}

void ArcGeom::normalize() {
  normalizeStart();
  updateEndPoints();
}

// Swapping the angles turns the direction round: 0 to pi/2 becomes pi/2 to 0. The old end may lie
// outside (-pi, pi], so the new start is wrapped. The stored points are swapped, not computed
// again, and keep their exact values.
void ArcGeom::reverse() {
  std::swap(startAngle, endAngle);
  normalizeStart();
  std::swap(startPoint, endPoint);
}

namespace {

// The box of the end points grown by the axis extremes inside the sweep.
void arcBounds(const ArcGeom& a, const Point2d& start, const Point2d& end, Rect2d& out) {
  out = Rect2d();
  out.setCorners(start, end);
  double lower, upper;
  if (a.endAngle >= a.startAngle) {
    lower = a.startAngle;
    upper = a.endAngle;
  } else if (a.endAngle < -kPi) {
    // isAngleInArc only adds a turn, so an end below -pi is lifted first. From 0 clockwise to -1.5
    // pi becomes 0.5 pi to 2 pi; without the lift the extremes at pi/2 and pi would be missed.
    lower = a.endAngle + kTwoPi;
    upper = a.startAngle + kTwoPi;
  } else {
    lower = a.endAngle;
    upper = a.startAngle;
  }
  // Where the sweep crosses an axis direction, that side of the box is the centre plus or minus
  // the radius; the other sides come from the end points.
  if (isAngleInArc(0.0, lower, upper)) out.maxX = a.centre.x + a.radius;
  if (isAngleInArc(geo::kHalfPi, lower, upper)) out.maxY = a.centre.y + a.radius;
  if (isAngleInArc(kPi, lower, upper)) out.minX = a.centre.x - a.radius;
  if (isAngleInArc(-geo::kHalfPi, lower, upper)) out.minY = a.centre.y - a.radius;
  out.normalize();
}

}  // namespace

// Computes the end points from the angles, while boundsFromEndPoints takes the stored ones, which
// may differ slightly when they were given as input.
void ArcGeom::bounds(Rect2d& out) const {
  arcBounds(*this, pointAtAngle(startAngle), pointAtAngle(endAngle), out);
}

void ArcGeom::boundsFromEndPoints(Rect2d& out) const { arcBounds(*this, startPoint, endPoint, out); }

bool ArcGeom::isFinite() const {
  return centre.isFinite() && std::isfinite(radius) && std::isfinite(startAngle) &&
         std::isfinite(endAngle) && startPoint.isFinite() && endPoint.isFinite();
}

void ArcSpec::reverse() {
  arc.reverse();
  std::swap(startPos, endPos);
}

void ArcSpec::resetEnds() {
  startPos = AxisPosition();
  endPos = AxisPosition();
}

// ---- Splines ----

void SplinePiece::reverse() {
  const size_t n = knots.size();
  if (n > 0) {
    std::vector<double> reversed(n);
    // Mirrors the knots so that they still rise and now start at 0: 0, 0, 1, 3, 3 becomes 0, 0, 2,
    // 3, 3. It needs a second vector because old values from both ends are read.
    for (size_t i = 0; i < n; ++i) reversed[i] = knots[n - 1] - knots[n - 1 - i];
    knots.swap(reversed);
  }
  std::reverse(controlPoints.begin(), controlPoints.end());
  std::reverse(fitPoints.begin(), fitPoints.end());
}

void SplineSpec::reverse() {
  piece.reverse();
  std::swap(startPos, endPos);
}

// ---- Free helpers ----

AxisPosition axisAdd(const AxisPosition& p, const AxisPosition& q) {
  return {p.x + q.x, p.y + q.y, p.z + q.z, p.a + q.a, p.b + q.b, p.c + q.c};
}

AxisPosition axisSub(const AxisPosition& p, const AxisPosition& q) {
  return {p.x - q.x, p.y - q.y, p.z - q.z, p.a - q.a, p.b - q.b, p.c - q.c};
}

AxisPosition axisScale(const AxisPosition& p, double f) {
  return {p.x * f, p.y * f, p.z * f, p.a * f, p.b * f, p.c * f};
}

// The first n axes count as a straight-line distance, and each of the others by its own
// difference; the largest wins. With n = 3, differences of 3, 4 and 0 and then 10 on a later axis
// give max(5, 10) = 10.
double axisDistance(const AxisPosition& p, const AxisPosition& q, int n) {
  n = std::clamp(n, 0, 6);
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double d = q.at(i) - p.at(i);
    sum += d * d;
  }
  double s = std::sqrt(sum);
  for (int i = n; i < 6; ++i) s = std::max(s, std::fabs(q.at(i) - p.at(i)));
  return s;
}

bool isNearAxis(const AxisPosition& p, const AxisPosition& q, double tol) {
  for (int i = 0; i < 6; ++i) {
    // Written as a negated test so that a NaN on either side counts as not near.
    if (!(std::fabs(p.at(i) - q.at(i)) <= tol)) return false;
  }
  return true;
}

bool isNear2d(const Point2d& p, const Point2d& q, double tol) {
  return std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol;
}

bool isNearPoint3d(const Point3d& p, const Point3d& q, double tol) {
  return std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol && std::fabs(p.z - q.z) <= tol;
}

int roundHalfAway(double x) {
  if (!(x == x)) return 0;
  // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
  const double r = x > 0 ? std::trunc(x + 0.5) : (x < 0 ? std::trunc(x - 0.5) : 0.0);
  // Limited before the cast, because converting a double outside the int range is undefined.
  // Infinities end up at the limits too.
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(r);
}

int roundHalfAwayInt(int x) { return x; }

double length2d(const Point2d& v) { return std::hypot(v.x, v.y); }

double distance2d(const Point2d& p, const Point2d& q) { return length2d(p - q); }

Point2d unitVector2d(const Point2d& v) {
  const double len = length2d(v);
  // The negated test also catches NaN. What is thrown is a C string, so a handler for
  // std::exception does not see it.
  if (!(len >= 1e-8)) throw "try to calc normal of a zero vctor";
  return {v.x / len, v.y / len};
}

// The turn from u to v, positive counter-clockwise, in (-pi, pi]. From 170 to -170 degrees the raw
// difference is -340, which becomes 20. With kUnitX as u the result is the direction angle of v.
double signedAngle2d(const Point2d& u, const Point2d& v) {
  if (length2d(u - v) < 1e-8) return 0.0;
  double d = std::atan2(v.y, v.x) - std::atan2(u.y, u.x);
  if (d > kPi) d -= kTwoPi;
  else if (d <= -kPi) d += kTwoPi;
  return d;
}

double angleBetween2d(const Point2d& u, const Point2d& v, double def) {
  const double lu = length2d(u);
  const double lv = length2d(v);
  if (!(lu > 1e-8 && lv > 1e-8)) return def;
  // Rounding can push the cosine of parallel vectors just past 1, where acos gives NaN, hence the
  // clamp.
  return std::acos(std::clamp(dot2d(u, v) / lu / lv, -1.0, 1.0));
}

double clampedAcos(double x) {
  if (x > 1.0) return std::acos(1.0);
  if (x < -1.0) return std::acos(-1.0);
  return std::acos(x);
}

// A positive angle turns clockwise, and the scale is applied after the turn: (1, 0) by 90 degrees
// with scale (1, 2) gives (0, -2).
Point2d rotateScale2d(const Point2d& v, const Point2d& scale, double angleDeg) {
  const double a = -angleDeg * geo::kDegToRad;
  const double c = std::cos(a), s = std::sin(a);
  return {(v.x * c - v.y * s) * scale.x, (v.x * s + v.y * c) * scale.y};
}

// Gives 0 when p is within tol of r on both axes. Points on an axis belong to a fixed quadrant:
// right and up to 1, left to 2, down to 4.
int quadrantOf(const Point2d& r, const Point2d& p, double tol) {
  const double dx = p.x - r.x;
  const double dy = p.y - r.y;
  if (std::fabs(dx) <= tol && std::fabs(dy) <= tol) return 0;
  if (dy >= 0) return dx >= 0 ? 1 : 2;
  return dx < 0 ? 3 : 4;
}

// The cross product over both lengths is the sine of the angle at a, so the test does not depend
// on size. If b or c equals a, the answer is true.
bool isNearlyCollinear(const Point2d& a, const Point2d& b, const Point2d& c, double tol) {
  const double cross = cross2d(b - a, c - a);
  return (2.0 / 3.0) * std::fabs(cross) <= tol * length2d(b - a) * length2d(c - a);
}

void boundsOfPoints(const std::vector<Point2d>& points, int k, Rect2d& out) {
  const size_t n = points.size();
  if (n == 0) return;
  if (k == 0) k = static_cast<int>(std::min<size_t>(n, INT_MAX));
  // k is roughly the number of points to look at; 0 or a negative k takes them all. 100 points
  // with k = 10 give step 10, so points 0, 1, 11 up to 91 are used and extremes in between can be
  // missed.
  long long step = k > 0 ? static_cast<long long>(n) / k : 1;
  if (step < 1) step = 1;
  out = Rect2d();
  out.setCorners(points[0], points[0]);
  for (size_t i = 1; i < n; i += static_cast<size_t>(step)) out.include(points[i]);
}

Segment2d makeSegment2d(const Point2d& a, const Point2d& b) { return {a, b}; }

// Needs start <= end, and both ends count as inside. An angle below start gets one turn more: -3
// in the range 3 to 4 is tested as about 3.28.
bool isAngleInArc(double angle, double start, double end) {
  if (angle > kPi) angle = wrapAngle(angle);
  if (angle < start) angle += kTwoPi;
  return angle <= end;
}

void rotatePoints(std::vector<Point2d>& points, const Point2d& centre, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  for (Point2d& p : points) {
    // Both differences are taken before p is overwritten, as each new coordinate needs both.
    const double dx = p.x - centre.x, dy = p.y - centre.y;
    p = {centre.x + dx * c - dy * s, centre.y + dx * s + dy * c};
  }
}

// Solves the two equations that put the centre at equal distance from p1 and p2 and from p2 and
// p3. For (2, 0), (1, 1), (0, 0), f and h are 1 and g is 2, which gives (1, 0). g near 0 means
// there is no usable crossing; p1 and p2 must differ then, or unitVector2d throws.
Point2d circleCentre3(const Point2d& p1, const Point2d& p2, const Point2d& p3) {
  const double f = (p1.x * p1.x - p2.x * p2.x + p1.y * p1.y - p2.y * p2.y) / 2.0;
  const double h = (p2.x * p2.x - p3.x * p3.x + p2.y * p2.y - p3.y * p3.y) / 2.0;
  const double g = (p1.x - p2.x) * (p2.y - p3.y) - (p1.y - p2.y) * (p2.x - p3.x);
  if (std::fabs(g) >= 1e-8) {
    return {((p2.y - p3.y) * f - (p1.y - p2.y) * h) / g, ((p1.x - p2.x) * h - (p2.x - p3.x) * f) / g};
  }
  // Collinear: a centre so far away that the circle is practically the line.
  const Point2d u = unitVector2d(p1 - p2);
  const Point2d centroid{(p1.x + p2.x + p3.x) / 3.0, (p1.y + p2.y + p3.y) / 3.0};
  return centroid + Point2d{-u.y, u.x} * 1e11;
}

bool arcFrom3Points(ArcGeom& out, const Point2d& s, const Point2d& m, const Point2d& e) {
  const Point2d d1 = m - s;
  const Point2d d2 = e - s;
  const double l1 = length2d(d1), l2 = length2d(d2);
  if (!(l1 >= 1e-5) || !(l2 >= 1e-5)) return false;
  // The quotient is the sine of the angle at s; points this close to one line are refused.
  if (!(std::fabs(cross2d(d1, d2)) / l1 / l2 >= 1e-8)) return false;
  ArcGeom arc;
  arc.centre = circleCentre3(s, m, e);
  arc.radius = length2d(s - arc.centre);
  arc.startAngle = signedAngle2d(kUnitX, s - arc.centre);
  arc.endAngle = signedAngle2d(kUnitX, e - arc.centre);
  arc.startPoint = s;
  arc.endPoint = e;
  const double midAngle = signedAngle2d(kUnitX, m - arc.centre);
  double w = arc.endAngle;
  if (w < arc.startAngle) w += kTwoPi;
  // m decides the direction. From (1, 0) to (-1, 0) by way of (0, 1), the middle angle pi/2 lies
  // between 0 and pi, so the arc stays counter-clockwise. By way of (0, -1) it is tested as 1.5 pi
  // and falls outside, so the end becomes -pi.
  if (isAngleInArc(midAngle, arc.startAngle, w)) {
    if (arc.startAngle > arc.endAngle) arc.endAngle += kTwoPi;
  } else {
    if (arc.startAngle < arc.endAngle) arc.endAngle -= kTwoPi;
  }
  if (!arc.isFinite()) return false;
  out = arc;
  return true;
}

namespace {
// Moves the end by one turn at most. Equal angles are left alone and give a sweep of 0, not a full
// circle.
void adjustSweep(ArcGeom& arc, bool clockwise) {
  if (clockwise) {
    if (arc.endAngle > arc.startAngle) arc.endAngle -= kTwoPi;
  } else {
    if (arc.endAngle < arc.startAngle) arc.endAngle += kTwoPi;
  }
}
}  // namespace

bool arcFromChordRadius(ArcGeom& out, const Point2d& p, const Point2d& q, double radius,
                        bool clockwise) {
  const double r = std::fabs(radius);
  if (!(r >= 1e-8)) return false;
  const double half = distance2d(q, p) / 2.0;
  if (!(half >= 1e-5) || r < half) return false;
  // The sign of the radius picks one of the two possible centres: positive for the shorter arc,
  // negative for the longer. From (0, 0) to (2, 0) counter-clockwise, 1.25 puts the centre at (1,
  // 0.75) and -1.25 at (1, -0.75).
  const bool side = radius > 0 ? clockwise : !clockwise;
  const double h = side ? -1.0 : 1.0;
  const Point2d n = unitVector2d({-h * (q.y - p.y), h * (q.x - p.x)});
  ArcGeom arc;
  arc.centre = (p + q) * 0.5 + n * std::sqrt(std::max(0.0, r * r - half * half));
  arc.startAngle = signedAngle2d(kUnitX, p - arc.centre);
  arc.endAngle = signedAngle2d(kUnitX, q - arc.centre);
  adjustSweep(arc, clockwise);
  arc.radius = r;
  arc.startPoint = p;
  arc.endPoint = q;
  if (!arc.isFinite()) return false;
  out = arc;
  return true;
}

bool arcFromCentre(ArcGeom& out, const Point2d& c, const Point2d& p, const Point2d& q,
                   bool clockwise, double tol) {
  const double r = distance2d(p, c);
  const double dr = std::fabs(distance2d(q, c) - r);
  if (!(dr <= tol)) return false;
  // Up to this difference the given centre is kept. Beyond it a new centre is computed from chord
  // and radius, so that both end points lie on the circle.
  if (dr > 0.001) {
    // Without a chord there is no centre to compute, so the result is an arc of no sweep at p.
    if (std::fabs(p.x - q.x) <= 1e-5 && std::fabs(p.y - q.y) <= 1e-5) {
      const double a = signedAngle2d(kUnitX, p - c);
      out = ArcGeom{c, r, a, a, p, p};
      return true;
    }
    // The radius keeps the side the centre lies on, so the sweep stays the one the centre gives
    // (a positive radius gives the arc of at most half a turn).
    const bool minor = clockwise ? cross2d(q - p, c - p) <= 0.0 : cross2d(q - p, c - p) >= 0.0;
    ArcGeom chord;
    // This fails, for instance, when the radius is less than half the chord; the given centre is
    // then used after all.
    if (arcFromChordRadius(chord, p, q, minor ? r : -r, clockwise)) {
      out = chord;
      return true;
    }
  }
  ArcGeom arc;
  arc.centre = c;
  arc.radius = r;
  arc.startAngle = signedAngle2d(kUnitX, p - c);
  arc.endAngle = signedAngle2d(kUnitX, q - c);
  adjustSweep(arc, clockwise);
  arc.startPoint = p;
  arc.endPoint = q;
  out = arc;
  return true;
}

void tessellateArc(std::vector<Point2d>& out, const ArcGeom& arc, double chordTol, double maxStep) {
  // The cap counts segments, and an arc has one point more than segments.
  tessellateArcCapped(out, arc, chordTol, maxStep, geo::kMaxSamplePoints - 1);
}

namespace {

// The segments tessellateArcCapped cuts the arc into: -1 nothing, 0 the two end points only.
int arcSegmentCount(const ArcGeom& arc, double chordTol, double maxStep, int maxCount) {
  const double r = arc.radius;
  if (!(r > 1e-8) || !(maxStep >= 1e-5) || !(chordTol >= 1e-5) || !arc.isFinite()) return -1;
  const double sweep = arc.sweep();
  if (std::fabs(sweep) < 1e-8) return 0;
  // The angle whose chord stays within chordTol of the arc. The tolerance is held to a fifth of
  // the radius, so the cosine is at least 0.8.
  const double a = 2.0 * clampedAcos(1.0 - std::min(chordTol, 0.2 * r) / r);
  // The smaller of the two steps wins, at most pi/6. With radius 10, chordTol 0.01 and maxStep 1,
  // a is about 0.0894 and maxStep / r is 0.1, so a full turn gives 70 segments.
  const double s = std::clamp(std::min(maxStep / r, a), 1e-5, 0.5235987755982988);
  const int count = roundHalfAway(std::fabs(sweep) / s);
  if (count <= 0) return -1;
  return std::min(count, std::max(1, maxCount));
}

}  // namespace

// Shares arcSegmentCount with tessellateArcCapped, so it gives the size of that output without
// building it.
std::size_t tessellatedArcPoints(const ArcGeom& arc, double chordTol, double maxStep, int maxCount) {
  const int count = arcSegmentCount(arc, chordTol, maxStep, maxCount);
  return count < 0 ? 0 : count == 0 ? 2 : static_cast<std::size_t>(count) + 1;
}

void tessellateArcCapped(std::vector<Point2d>& out, const ArcGeom& arc, double chordTol,
                         double maxStep, int maxCount) {
  out.clear();
  const int count = arcSegmentCount(arc, chordTol, maxStep, maxCount);
  if (count < 0) return;
  if (count == 0) {
    out = {arc.startPoint, arc.endPoint};
    return;
  }
  const double r = arc.radius;
  const double sweep = arc.sweep();
  out.resize(static_cast<size_t>(count) + 1);
  out[0] = arc.startPoint;
  // Each point is the one before turned by the step; every 16th is taken from its angle again,
  // which keeps the rounding of the turns below 1e-14 of the radius.
  const double step = sweep / count;
  const double cosStep = std::cos(step), sinStep = std::sin(step);
  double cosA = 0.0, sinA = 0.0;
  for (int j = 1; j < count; ++j) {
    // True for j = 1, 17, 33 and so on. The first pass must take this branch, since cosA and sinA
    // hold no angle before it.
    if (((j - 1) & 15) == 0) {
      const double angle = arc.startAngle + j * sweep / count;
      cosA = std::cos(angle);
      sinA = std::sin(angle);
    } else {
      // Kept aside because the new sine still needs the old cosine.
      const double turnedCos = cosA * cosStep - sinA * sinStep;
      sinA = sinA * cosStep + cosA * sinStep;
      cosA = turnedCos;
    }
    out[j] = {arc.centre.x + r * cosA, arc.centre.y + r * sinA};
  }
  // The stored end point is used as it is, so neighbouring pieces meet without a rounding gap.
  out[count] = arc.endPoint;
}

int reversePolyPieces(std::vector<PolyPiece>& pieces) {
  std::reverse(pieces.begin(), pieces.end());
  double total = 0.0;
  for (PolyPiece& p : pieces) {
    if (p.isArc) {
      p.arc.reverse();
    } else {
      std::swap(p.line.start, p.line.end);
    }
    total += p.length;
    // The running length has to be built again in the new order: lengths 2 and 3 had totals 2 and
    // 5, and reversed they have 3 and 5.
    p.cumulativeLength = total;
  }
  return static_cast<int>(pieces.size());
}

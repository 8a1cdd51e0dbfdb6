/*
 * Keeps an arc or a circle as a small record (centre, radius, angles, machine positions) and
 * derives bounds, outline and lengths from it. Most edits change a copy of the record and pass it
 * to one checked setter, which stores it and rebuilds the derived data, or refuses it and leaves
 * the glyph as it was; plain shifts move the derived data directly. A drag runs from beginDrag
 * through setHandleTarget, which alters only a preview, to endDrag, which computes the result
 * again from the release point. Hit tests yield a fraction along the curve, and pointAt and
 * directionAt take such a fraction.
 */
#include "app/editing/EditableArc.h"

#include <algorithm>
#include <cmath>

#include "app/editing/BulgeGeometry.h"
#include "app/editing/ExpansionBudget.h"
#include "app/editing/Records.h"
#include "app/model/GlyphPainter.h"

using geo::kPi;
using geo::kTwoPi;

namespace {

// Where an outline is tessellated before it is copied into its list of the exact size.
std::vector<Point2d>& scratchPoints() {
  // One buffer per thread keeps its capacity between rebuilds. Its contents last only until the
  // next rebuild on the same thread, so callers copy them out at once.
  thread_local std::vector<Point2d> points;
  return points;
}

// Outline tessellation: chord tolerance and longest step (mm).
constexpr double kArcChordTol = 0.003;
constexpr double kArcMaxStep = 10.0;
constexpr double kCircleChordTol = 0.005;
constexpr double kCircleMaxStep = 10.0;

// Radius factor of a per-axis scaling: x when it changes and keeps the radius at 0.01 or more,
// else y under the same conditions, else 1.
double radiusFactor(const AxisPosition& f, double radius) {
  // With radius 5 and factors x = 0.001, y = 2 the x product is 0.005, below 0.01, so y is taken
  // and 2 returned. A negative factor fails the product test as well.
  if (std::fabs(f.x - 1.0) > 0.00001 && f.x * radius >= 0.01) return f.x;
  if (std::fabs(f.y - 1.0) > 0.00001 && f.y * radius >= 0.01) return f.y;
  return 1.0;
}

// The radial band of a curve: -max(tol, 0.01) < d - radius < tol.
bool inRadialBand(double d, double radius, double tol) {
  // The band is lopsided for small tolerances: tol 0.002 accepts points up to 0.01 inside the
  // curve but less than 0.002 outside it.
  const double off = d - radius;
  return -std::max(tol, 0.01) < off && off < tol;
}

// Axes z, a, b, c of q within tol of p.
bool nearOnMachineAxes(const AxisPosition& q, const AxisPosition& p, double tol) {
  for (int i = 2; i < 6; ++i) {
    // Written as a negated <= so that a NaN on either side counts as a miss.
    if (!(std::fabs(q.at(i) - p.at(i)) <= tol)) return false;
  }
  return true;
}

AxisPosition withXY(AxisPosition p, const Point2d& xy) {
  p.x = xy.x;
  p.y = xy.y;
  return p;
}

AxisPosition scaledAbout(const AxisPosition& p, const AxisPosition& c, const AxisPosition& f) {
  AxisPosition q = p;
  for (int i = 0; i < 6; ++i) {
    const double k = f.at(i);
    // A factor of 0.00001 or less, negative ones included, leaves its axis as it is instead of
    // collapsing it. Otherwise the distance from c is scaled: c = 10, p = 14, k = 0.5 gives 12.
    if (k > 0.00001) q.at(i) = c.at(i) + k * (p.at(i) - c.at(i));
  }
  return q;
}

void drawSquares(std::initializer_list<Point2d> points, double size) {
  for (const Point2d& p : points) glyphPainter().fillSquare(p, size);
}

}  // namespace

// ======================= arc =======================

CEditableArc::CEditableArc() {
  type = GlyphType::Arc;
  rebuild();
}

CEditableArc::CEditableArc(const ArcSpec& arc) {
  type = GlyphType::Arc;
  // Refused values leave the default arc in place; the rebuild gives it consistent bounds, outline
  // and lengths all the same.
  if (!setChecked(arc)) rebuild();
}

// The gate for edits of the arc other than plain shifts. It works on its own copy and assigns the
// members only after the last check, so a false return leaves the glyph untouched.
bool CEditableArc::setChecked(ArcSpec s) {
  ArcGeom& a = s.arc;
  if (!a.centre.isFinite() || !editing::finite(a.radius) || !editing::finite(a.startAngle) ||
      !editing::finite(a.endAngle) || !isFiniteAxis(s.startPos) || !isFiniteAxis(s.endPos) ||
      a.radius < 0.0) {
    return false;
  }
  // A sweep is at most one turn; the last digits written to a file may overshoot it slightly.
  const double sweep = a.sweep();
  // Up to 0.00001 rad of overshoot is cut back to exactly one turn: a sweep of 6.28319 becomes 2
  // pi (6.2831853) with its sign kept, while 6.2833 is refused.
  if (std::fabs(sweep) > kTwoPi + 0.00001) return false;
  if (std::fabs(sweep) > kTwoPi) a.endAngle = a.startAngle + (sweep > 0 ? kTwoPi : -kTwoPi);
  // The order matters: the end points follow from the angles, so the start angle is normalized
  // first. Finiteness is tested again afterwards because a finite centre and radius can still add
  // up to an infinite coordinate.
  a.normalizeStart();
  a.updateEndPoints();
  if (!a.isFinite()) return false;
  geom = a;
  startPos = s.startPos;
  endPos = s.endPos;
  rebuildFromEndPoints();
  return true;
}

bool CEditableArc::setArc(const ArcSpec& arc) { return setChecked(arc); }

bool CEditableArc::setArcWithEnds(const ArcGeom& arc, const AxisPosition& start,
                                  const AxisPosition& end) {
  return setChecked(ArcSpec{arc, start, end});
}

std::size_t CEditableArc::outlinePoints(const ArcGeom& arc) {
  // The tolerance and step must stay the same as in the tessellateArc call of
  // rebuildFromEndPoints, since this count is what is handed to takeOutlinePoints before that
  // call.
  return arc.radius > 0.00001 ? tessellatedArcPoints(arc, kArcChordTol, kArcMaxStep, geo::kMaxSamplePoints - 1) : 0;
}

void CEditableArc::rebuild() {
  geom.updateEndPoints();
  rebuildFromEndPoints();
}

// Expects the end points in geom to be up to date. They overwrite x/y of both stored positions,
// which keeps the positions on the arc whatever x/y a caller passed in; z, a, b and c are left
// alone.
void CEditableArc::rebuildFromEndPoints() {
  const ArcGeom& a = geom;
  a.boundsFromEndPoints(bounds);
  startPos.x = a.startPoint.x;
  startPos.y = a.startPoint.y;
  endPos.x = a.endPoint.x;
  endPos.y = a.endPoint.y;
  // The points are requested before any work is done. If they are not granted, or the radius is
  // tiny, the outline is emptied here and falls back to the two end points below, so it is never
  // left empty.
  if (a.radius > 0.00001 && takeOutlinePoints(outlinePoints(a))) {
    std::vector<Point2d>& points = scratchPoints();
    tessellateArc(points, a, kArcChordTol, kArcMaxStep);
    vertices = points;
  } else {
    vertices.clear();
  }
  if (vertices.empty()) {
    vertices.assign({a.startPoint, a.endPoint});
  } else if (vertices.size() < 2) {
    vertices.push_back(a.startPoint);
    vertices.push_back(a.endPoint);
  }
  // The XY length is exact, not summed over the outline: a quarter turn of radius 10 gives 15.708
  // even when the outline is just a chord.
  setLengths(std::fabs(a.sweep()) * a.radius, startPos, endPos);
}

Point2d CEditableArc::middleHandle() const {
  // The plain mean is right for both directions because the end angle is not wrapped: from 3 to 4
  // rad the middle is 3.5, although 4 lies beyond pi.
  return geom.pointAtAngle((geom.startAngle + geom.endAngle) / 2.0);
}

std::unique_ptr<IEditableGlyph> CEditableArc::clone() const {
  // The derived data of the same record are the same: copied, not tessellated again.
  auto copy = std::make_unique<CEditableArc>(*this);
  // The copy constructor also brings along a drag in progress; the copy must not take part in it.
  copy->resetCloneState();
  copy->drag.reset();
  return copy;
}

void CEditableArc::drawDirection(const Rect2d& view, double size, int, bool forward) const {
  IEditableGlyph::drawDirection(view, size, 1, forward);
}

void CEditableArc::drawDragPreview(const Rect2d& view, double) const {
  if (!selected || !drag) return;
  if (!(drag->startGrabbed || drag->endGrabbed || drag->middleGrabbed || drag->centreGrabbed)) return;
  if (!(drag->preview.radius > 0.00001)) return;
  std::vector<Point2d> points;
  // The tolerance follows the visible extent, so the preview is coarser when zoomed out: a view
  // 1000 wide allows a chord error of 0.3.
  tessellateArc(points, drag->preview, 0.0003 * view.maxExtent(), 10.0);
  glyphPainter().drawPointList(points, GlMode::LineStrip);
}

void CEditableArc::drawHandles(const Rect2d&, double size) const {
  if (selected) drawSquares({startHandle(), endHandle(), middleHandle(), centreHandle()}, size);
}

void CEditableArc::translate6d(const AxisPosition& offset) {
  // Everything derived moves along; nothing is tessellated again.
  const Point2d d = xyOf(offset);
  // The new values are built in locals and checked before the first member changes, so a shift
  // that overflows does nothing. The angles and the radius do not depend on the position.
  ArcGeom a = geom;
  a.centre = a.centre + d;
  a.startPoint = a.startPoint + d;
  a.endPoint = a.endPoint + d;
  const AxisPosition s = axisAdd(startPos, offset), e = axisAdd(endPos, offset);
  if (!a.isFinite() || !isFiniteAxis(s) || !isFiniteAxis(e)) return;
  geom = a;
  startPos = s;
  endPos = e;
  shiftDerived(d);
  // A shift does not change the XY length, so the stored value is passed back in.
  setLengths(xyLength, startPos, endPos);
}

void CEditableArc::translateXY(const Point2d& offset) {
  translate6d(AxisPosition{offset.x, offset.y, 0, 0, 0, 0});
}

void CEditableArc::rotate(const Point2d& centre, double angle) {
  if (angle == 0.0 || !editing::finite(angle)) return;
  ArcSpec s = arcSpec();
  std::vector<Point2d> c{s.arc.centre};
  rotatePoints(c, centre, angle);
  // Only the centre has to be turned about the given point; adding the angle to both arc angles
  // turns the arc itself. A start angle pushed past pi, such as 3 + 1 = 4, is brought back to
  // -2.283 by setChecked.
  s.arc.centre = c[0];
  s.arc.startAngle += angle;
  s.arc.endAngle += angle;
  setChecked(s);
}

void CEditableArc::scaleAxes(const AxisPosition& centre, const AxisPosition& factors) {
  if (!isFiniteAxis(centre) || !isFiniteAxis(factors)) return;
  ArcSpec s = arcSpec();
  // An arc has to stay circular, so one factor serves both x and y: factors 2 and 3 scale the
  // radius and the centre distance by 2.
  const double k = radiusFactor(factors, s.arc.radius);
  if (std::fabs(k - 1.0) > 0.00001) {
    s.arc.centre = xyOf(centre) + (s.arc.centre - xyOf(centre)) * k;
    s.arc.radius *= k;
  }
  // Done even when the radius factor is 1, so a scaling of z alone still takes effect. The x/y
  // computed here do not last: the rebuild replaces them with the arc's end points.
  s.startPos = scaledAbout(s.startPos, centre, factors);
  s.endPos = scaledAbout(s.endPos, centre, factors);
  setChecked(s);
}

void CEditableArc::scale(const AxisPosition& centre, double factor) {
  // The negated comparison also turns away NaN. A factor within 0.00001 of 1 is treated as no
  // change.
  if (!(factor > 0.00001) || std::fabs(factor - 1.0) <= 0.00001) return;
  ArcSpec s = arcSpec();
  s.arc.centre = xyOf(centre) + (s.arc.centre - xyOf(centre)) * factor;
  s.arc.radius *= factor;
  s.startPos = axisAdd(centre, axisScale(axisSub(s.startPos, centre), factor));
  s.endPos = axisAdd(centre, axisScale(axisSub(s.endPos, centre), factor));
  setChecked(s);
}

bool CEditableArc::isPlanar() const {
  for (int i = 2; i < 6; ++i) {
    if (std::fabs(endPos.at(i) - startPos.at(i)) > 0.0001) return false;
  }
  return true;
}

void CEditableArc::mirror(const Point2d& point, bool aboutHorizontal) {
  // The mirrored angles directly: the arc turns the other way from the mirrored start, and a full
  // turn stays a full turn.
  ArcSpec s = arcSpec();
  if (aboutHorizontal) {
    // Reflection in the horizontal line through the point: x stays and angles change sign, so 0 to
    // 90 degrees becomes 0 to -90.
    s.arc.centre.y = 2.0 * point.y - s.arc.centre.y;
    s.arc.startAngle = -geom.startAngle;
    s.arc.endAngle = -geom.endAngle;
  } else {
    // Reflection in the vertical line through the point: y stays and each angle becomes pi minus
    // itself, so 0 to 90 degrees becomes 180 to 90.
    s.arc.centre.x = 2.0 * point.x - s.arc.centre.x;
    s.arc.startAngle = kPi - geom.startAngle;
    s.arc.endAngle = kPi - geom.endAngle;
  }
  setChecked(s);
}

bool CEditableArc::hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& p,
                                 double tol, bool) const {
  // A cheap rejection before the angle and distance are computed.
  if (!bounds.containsTol(p, tol)) return false;
  const ArcGeom& a = geom;
  double e = signedAngle2d({1, 0}, p - a.centre);
  if (a.endAngle > a.startAngle) {
    // Moves the measured angle by one turn into the arc's own range, which may run past pi. For an
    // arc from 3 to 4 rad, a point at -2.5 becomes 3.783 and lies inside; clockwise arcs do the
    // same downwards.
    if (e < a.startAngle - 0.00001) e += kTwoPi;
    if (e > a.endAngle + 0.00001) return false;
  } else {
    if (e > a.startAngle + 0.00001) e -= kTwoPi;
    if (e < a.endAngle - 0.00001) return false;
  }
  if (!inRadialBand(distance2d(p, a.centre), a.radius, tol)) return false;
  if (outFoot) *outFoot = a.pointAtAngle(e);
  // The 0.00001 rad of slack above lets the fraction exceed 1 by a hair at the end, and fabs folds
  // a slight undershoot at the start to a small positive value. A zero sweep reports 0 rather than
  // dividing by it.
  if (outFraction) {
    const double sweep = a.sweep();
    *outFraction = sweep != 0.0 ? std::fabs((e - a.startAngle) / sweep) : 0.0;
  }
  return true;
}

bool CEditableArc::hitTest(const Point2d& point, double tol) const {
  return hitTestPath2d(nullptr, nullptr, point, tol, false);
}

bool CEditableArc::hitTestPath(AxisPosition* outPoint, double* outFraction, const AxisPosition& q,
                               double tol, bool fromEnd) const {
  Point2d foot;
  double t = 0.0;
  if (!hitTestPath2d(&foot, &t, xyOf(q), tol, fromEnd)) return false;
  // The XY hit comes first because its fraction tells which machine position belongs there: with z
  // running from 0 to 10 and a hit at 0.3, q must have z within tol of 3. The outputs are written
  // only on a full hit.
  const AxisPosition here = withXY(pointAt(t), foot);
  if (!nearOnMachineAxes(q, here, tol)) return false;
  if (outPoint) *outPoint = here;
  if (outFraction) *outFraction = t;
  return true;
}

bool CEditableArc::hitHandle(AxisPosition& out, const Point2d& p, double tol) const {
  const Point2d hMiddle = middleHandle();
  // The first match wins, which decides cases where handles coincide: on a full turn the start and
  // end share a point and the start is reported.
  if (isNear2d(p, startHandle(), tol)) {
    out = withXY(startPos, startHandle());
  } else if (isNear2d(p, endHandle(), tol)) {
    out = withXY(endPos, endHandle());
  } else if (isNear2d(p, hMiddle, tol)) {
    // The middle handle carries the mean of both ends on z, a, b and c, which agrees with
    // pointAt(0.5).
    out = withXY(axisScale(axisAdd(startPos, endPos), 0.5), hMiddle);
  } else if (isNear2d(p, centreHandle(), tol)) {
    out = withXY(startPos, centreHandle());
  } else {
    return false;
  }
  return true;
}

bool CEditableArc::beginDrag(const Point2d& p, double tol) {
  // The value is 1 while the start is held, 2 for the end and 0 otherwise; each drag call resets
  // it first, so an early return leaves 0.
  grab = 0;
  if (!selected) return false;
  const int hit = isNear2d(p, startHandle(), tol) ? 1
                  : isNear2d(p, endHandle(), tol) ? 2
                  : isNear2d(p, middleHandle(), tol) ? 3 : 0;
  if (hit == 0) return false;
  drag.make();
  if (hit == 1) {
    drag->startGrabbed = true;
    grab = 1;
  } else if (hit == 2) {
    drag->endGrabbed = true;
    grab = 2;
  } else {
    drag->middleGrabbed = true;
  }
  // Starting from the current arc means there is something valid to show before the first move and
  // when a refit is turned down.
  drag->preview = geom;
  return true;
}

bool CEditableArc::refit(ArcGeom& arc, const Point2d& a, const Point2d& b, const Point2d& c) {
  // Points nearly on a line would need an enormous radius. They are turned down before the fit, so
  // the caller's arc stays as it was.
  if (!a.isFinite() || !b.isFinite() || !c.isFinite() || isNearlyCollinear(a, b, c, 0.00001)) {
    return false;
  }
  return arcFrom3Points(arc, a, b, c);
}

bool CEditableArc::setHandleTarget(const Point2d& p) {
  grab = 0;
  if (!selected || !p.isFinite() || !drag) return false;
  ArcGeom& preview = drag->preview;
  // Each move refits from the handles of the stored arc, not from the last preview, so errors do
  // not build up over a long drag. If the points are nearly collinear, the preview keeps its last
  // shape and the call still returns true.
  if (drag->startGrabbed) {
    refit(preview, p, middleHandle(), endHandle());
    grab = 1;
  } else if (drag->middleGrabbed) {
    refit(preview, startHandle(), p, endHandle());
  } else if (drag->endGrabbed) {
    refit(preview, startHandle(), middleHandle(), p);
    grab = 2;
  } else if (drag->centreGrabbed) {
    preview.centre = p;
  } else {
    return false;
  }
  preview.updateEndPoints();
  return true;
}

bool CEditableArc::endDrag(const Point2d& p) {
  grab = 0;
  if (!selected || !p.isFinite()) return false;
  ArcSpec s = arcSpec();
  bool fitted = false;
  if (!drag) return false;
  if (drag->startGrabbed) {
    fitted = refit(s.arc, p, middleHandle(), endHandle());
    grab = 1;
  } else if (drag->middleGrabbed) {
    fitted = refit(s.arc, startHandle(), p, endHandle());
  } else if (drag->endGrabbed) {
    fitted = refit(s.arc, startHandle(), middleHandle(), p);
    grab = 2;
  } else if (!drag->centreGrabbed) {
    return false;
  }
  // The grab flags have been read by now, so the drag can be dropped. True means that a drag was
  // ended, not that the arc changed: when a fit is refused, the rebuild just restores the derived
  // data of the old arc.
  drag.reset();
  if (!fitted || !setChecked(s)) rebuild();
  return true;
}

AxisPosition CEditableArc::pointAt(double t) const {
  // The axes z, a, b and c run linearly with the fraction while x/y follow the angle. For a half
  // turn from angle 0 with z from 0 to 10, t = 0.25 gives the point at 45 degrees with z = 2.5.
  AxisPosition p = axisAdd(startPos, axisScale(axisSub(endPos, startPos), t));
  return withXY(p, geom.pointAtAngle(geom.startAngle + t * geom.sweep()));
}

AxisPosition CEditableArc::directionAt(double t) const {
  const double angle = geom.startAngle + t * geom.sweep();
  const double sign = geom.isClockwise() ? -1.0 : 1.0;
  AxisPosition d = axisSub(endPos, startPos);
  // The unit tangent is the radius direction turned by 90 degrees, reversed for clockwise arcs: at
  // angle 0 it is (0, 1) counterclockwise and (0, -1) clockwise.
  d.x = -std::sin(angle) * sign;
  d.y = std::cos(angle) * sign;
  // A travel of 0.001 or less is not divided by; the tiny difference between the ends is left as
  // it is.
  if (zTravel > 0.001) d.z /= zTravel;
  if (aTravel > 0.001) d.a /= aTravel;
  if (bTravel > 0.001) d.b /= bTravel;
  if (cTravel > 0.001) d.c /= cTravel;
  return d;
}

void CEditableArc::deselectHandles() {
  selected = false;
  drag.reset();
}

int CEditableArc::memorySize() const {
  // Counts the capacity rather than the size, since reserved room takes memory too. The drag state
  // is added apart because it is held outside the object.
  return static_cast<int>(sizeof(*this) + vertices.capacity() * sizeof(Point2d) +
                          (drag ? sizeof(Drag) : 0));
}

bool CEditableArc::load(CSerialEng& file, int, bool) {
  ArcSpec s;
  // The order of the reads must match save: centre, radius, both angles, start position, end
  // position. Everything goes into a local, so a short or bad record leaves the glyph unchanged.
  if (!editing::readPoint(file, s.arc.centre) || !file.readDouble(s.arc.radius) ||
      !file.readDouble(s.arc.startAngle) || !file.readDouble(s.arc.endAngle) ||
      !editing::readPose(file, s.startPos) || !editing::readPose(file, s.endPos)) {
    return false;
  }
  s.arc.updateEndPoints();
  Rect2d box;
  // The bounds need the end points computed just above, and they are taken only for finite arcs.
  // Checking the box as well as the centre covers a curve that reaches out of range from a centre
  // within it.
  if (s.arc.isFinite()) s.arc.bounds(box);
  if (!s.arc.isFinite() ||
      !editing::withinRange(file, editing::inRecordRange(s.arc.centre) && editing::curveInRecordRange(box) &&
                                      editing::inRecordRange(s.startPos) && editing::inRecordRange(s.endPos))) {
    return false;
  }
  return setChecked(s);
}

void CEditableArc::save(CSerialEng& file, int) const {
  file.writePoint2(geom.centre.x, geom.centre.y);
  file.writeDouble(geom.radius);
  file.writeDouble(geom.startAngle);
  file.writeDouble(geom.endAngle);
  editing::writePose(file, startPos);
  editing::writePose(file, endPos);
}

bool CEditableArc::isSameAs(const IEditableGlyph& other, double tol) const {
  const auto* o = dynamic_cast<const CEditableArc*>(&other);
  if (!o) return false;
  const ArcGeom &a = geom, &b = o->geom;
  // The comparisons are strict, so with tol 0 even identical arcs count as different. The angles
  // must agree in order; only the positions below may match either way round.
  if (!(std::fabs(a.radius - b.radius) < tol && std::fabs(a.startAngle - b.startAngle) < tol &&
        std::fabs(a.endAngle - b.endAngle) < tol && isNear2d(a.centre, b.centre, tol))) {
    return false;
  }
  return (isNearAxis(startPos, o->startPos, tol) && isNearAxis(endPos, o->endPos, tol)) ||
         (isNearAxis(startPos, o->endPos, tol) && isNearAxis(endPos, o->startPos, tol));
}

void CEditableArc::getKeyPoints(std::vector<Point2d>& out) const {
  out.assign({geom.startPoint, middleHandle(), geom.endPoint});
}

void CEditableArc::setEndPoint(const AxisPosition& point, bool atStart) {
  const Point2d p = xyOf(point);
  ArcSpec s = arcSpec();
  // Keeps the old middle point and the other end, and fits a new arc through them and the given
  // point. Only x/y of that point are used; z, a, b and c of the moved end stay.
  const bool fitted = atStart ? refit(s.arc, p, middleHandle(), endHandle())
                              : refit(s.arc, startHandle(), middleHandle(), p);
  if (!fitted || !setChecked(s)) rebuild();
}

bool CEditableArc::isShorterThan(double, double length) const { return xyLength < length; }

bool CEditableArc::applyProperties(const GraphPropRecord& values) {
  if (!editing::finiteRecord(values)) return false;
  const ArcGeom& a = geom;
  const double radius = values[GraphProp::Radius];
  // One call applies one kind of change, tested in this order: radius, sweep, the first differing
  // machine axis, then whatever the base class handles. Differences within the thresholds count as
  // unchanged.
  if (std::fabs(radius - a.radius) > 0.005 && radius > 0.00001) {
    const AxisPosition anchor = getAnchorPoint(roundHalfAway(values[GraphProp::Align]));
    ArcSpec s = arcSpec();
    if (a.radius > 0.0) {
      // The centre's distance from the anchor grows with the radius, so the anchor stays fixed:
      // anchor (0, 0), centre (10, 0) and radius 10 to 20 put the centre at (20, 0). A zero radius
      // has no ratio, so its centre stays put.
      s.arc.centre = xyOf(anchor) + (a.centre - xyOf(anchor)) * (radius / a.radius);
    }
    s.arc.radius = radius;
    return setChecked(s);
  }
  const double sweepDeg = values[GraphProp::Chenter];
  if (std::fabs(sweepDeg - a.sweep() / geo::kDegToRad) > 0.005) {
    ArcSpec s = arcSpec();
    // The start angle is kept and the end moves: a start at 30 degrees with a sweep of 120 ends at
    // 150. Sweeps beyond one turn are refused by setChecked.
    s.arc.endAngle = s.arc.startAngle + sweepDeg * geo::kDegToRad;
    return setChecked(s);
  }
  for (int i = 2; i < 6; ++i) {
    // Relies on the length rows being numbered in axis order from Len_x, so indices 2 to 5 reach
    // z, a, b and c.
    const double row = values[GraphProp::Len_x + i];
    if (std::fabs((endPos.at(i) - startPos.at(i)) - row) >= 0.00001) {
      ArcSpec s = arcSpec();
      s.endPos.at(i) = s.startPos.at(i) + row;
      return setChecked(s);
    }
  }
  return IEditableGlyph::applyProperties(values);
}

void CEditableArc::fillProperties(GraphPropRecord& values, GraphPropMask& mask) const {
  IEditableGlyph::fillProperties(values, mask);
  values[GraphProp::IsLockRatio] = 1.0;
  values[GraphProp::Radius] = geom.radius;
  // In degrees with the sign of the direction, the same form applyProperties compares against and
  // reads back.
  values[GraphProp::Chenter] = geom.sweep() / geo::kDegToRad;
  mask[GraphProp::Radius] = 1;
  mask[GraphProp::Chenter] = 1;
}

void CEditableArc::sampleRange(std::vector<Point2d>& out, double from, double to, double chordTol,
                               double maxStep, double maxAngleDeg) const {
  // A reversed or non-finite range returns before the clear, so out keeps its old contents; a
  // valid range replaces them.
  if (!(from <= to) || !editing::finite(from) || !editing::finite(to)) return;
  out.clear();
  const ArcGeom& a = geom;
  // Fractions become angles along the sweep: 0.25 to 0.5 of an arc from 0 to 180 degrees samples
  // 45 to 90 degrees.
  const ArcGeom part = ArcGeom::make(a.centre, a.radius, a.startAngle + from * a.sweep(),
                                     a.startAngle + to * a.sweep());
  arcPointsByStep(out, part, arcSampleStep(a.radius, chordTol, maxStep, maxAngleDeg));
}

// ======================= circle =======================

CEditableCircle::CEditableCircle() {
  type = GlyphType::Circle;
  rebuild();
}

CEditableCircle::CEditableCircle(const Point2d& centre, double radius, const AxisPosition& start) {
  type = GlyphType::Circle;
  if (!setCircleWithStart(centre, radius, start)) rebuild();
}

bool CEditableCircle::setCircle(double cx, double cy, double radius, const AxisPosition& start) {
  return setCircleWithStart({cx, cy}, radius, start);
}

bool CEditableCircle::setCircleWithStart(const Point2d& centre, double radius,
                                         const AxisPosition& start) {
  if (!centre.isFinite() || !editing::finite(radius) || radius < 0.0 || !isFiniteAxis(start)) {
    return false;
  }
  // The x/y given are replaced by the rightmost point: centre (5, 5) and radius 3 start at (8, 5).
  // The result is checked again because centre plus radius can overflow although both are finite.
  const AxisPosition s = withXY(start, {centre.x + radius, centre.y});
  if (!isFiniteAxis(s)) return false;
  cen = centre;
  rad = radius;
  startPos = s;
  rebuild();
  return true;
}

std::size_t CEditableCircle::outlinePoints(double radius) {
  return radius > 0.00001 ? tessellatedCirclePoints(radius, kCircleChordTol, kCircleMaxStep) : 0;
}

void CEditableCircle::rebuild() {
  bounds = Rect2d(cen.x - rad, cen.y - rad, cen.x + rad, cen.y + rad);
  startPos = withXY(startPos, {cen.x + rad, cen.y});
  endPos = startPos;
  // Unlike the arc, a circle with a tiny radius or without granted points keeps an empty outline;
  // its bounds and lengths are still set.
  if (rad > 0.00001 && takeOutlinePoints(outlinePoints(rad))) {
    std::vector<Point2d>& points = scratchPoints();
    tessellateCircle(points, cen, rad, kCircleChordTol, kCircleMaxStep);
    vertices = points;
  } else {
    vertices.clear();
  }
  xyLength = kTwoPi * rad;
  // Start and end are the same position, so the machine axes travel nowhere and the path length
  // equals the circumference.
  zTravel = aTravel = bTravel = cTravel = 0.0;
  pathLength = xyLength;
}

Point2d CEditableCircle::handle(int i) const {
  switch (i) {
    case 0: return {cen.x + rad, cen.y};
    case 1: return {cen.x, cen.y + rad};
    case 2: return {cen.x - rad, cen.y};
    case 3: return {cen.x, cen.y - rad};
    default: return cen;
  }
}

bool CEditableCircle::quadrantGrabbed() const {
  // Index 4 is the centre, which moves the circle instead of resizing it, so it is left out here.
  return drag && (drag->grabbed[0] || drag->grabbed[1] || drag->grabbed[2] || drag->grabbed[3]);
}

std::unique_ptr<IEditableGlyph> CEditableCircle::clone() const {
  // The derived data of the same circle are the same: copied, not tessellated again.
  auto copy = std::make_unique<CEditableCircle>(*this);
  copy->resetCloneState();
  copy->drag.reset();
  return copy;
}

void CEditableCircle::drawDirection(const Rect2d& view, double size, int, bool forward) const {
  IEditableGlyph::drawDirection(view, size, 2, forward);
}

void CEditableCircle::drawDragPreview(const Rect2d& view, double) const {
  if (!selected || !drag || !(quadrantGrabbed() || drag->grabbed[4])) return;
  if (!(drag->radius > 0.00001)) return;
  std::vector<Point2d> points;
  tessellateCircle(points, drag->centre, drag->radius, 0.0003 * view.maxExtent(), 1.0);
  glyphPainter().drawPointList(points, GlMode::LineStrip);
}

void CEditableCircle::drawHandles(const Rect2d&, double size) const {
  if (selected) drawSquares({handle(0), handle(1), handle(2), handle(3), handle(4)}, size);
}

void CEditableCircle::translate6d(const AxisPosition& offset) {
  // The outline moves along instead of being tessellated again.
  const Point2d d = xyOf(offset);
  const Point2d c = cen + d;
  // x/y are taken from the new centre rather than shifted, so rounding cannot move the start off
  // the rightmost point. The lengths need no update because the radius is unchanged.
  const AxisPosition s = withXY(axisAdd(startPos, offset), {c.x + rad, c.y});
  if (!c.isFinite() || !isFiniteAxis(s)) return;
  cen = c;
  startPos = s;
  endPos = s;
  bounds = Rect2d(cen.x - rad, cen.y - rad, cen.x + rad, cen.y + rad);
  for (Point2d& v : vertices.mut()) v = v + d;
}

void CEditableCircle::translateXY(const Point2d& offset) {
  translate6d(AxisPosition{offset.x, offset.y, 0, 0, 0, 0});
}

void CEditableCircle::rotate(const Point2d& centre, double angle) {
  if (angle == 0.0 || !editing::finite(angle)) return;
  std::vector<Point2d> c{cen};
  rotatePoints(c, centre, angle);
  // Only the centre turns. The start does not travel round with it but is set to the rightmost
  // point of the moved circle.
  setCircleWithStart(c[0], rad, startPos);
}

void CEditableCircle::scaleAxes(const AxisPosition& centre, const AxisPosition& factors) {
  if (!isFiniteAxis(centre) || !isFiniteAxis(factors)) return;
  Point2d c = cen;
  double r = rad;
  const double k = radiusFactor(factors, rad);
  if (std::fabs(k - 1.0) > 0.00001) {
    c = xyOf(centre) + (c - xyOf(centre)) * k;
    r *= k;
  }
  if (!setCircleWithStart(c, r, scaledAbout(startPos, centre, factors))) rebuild();
}

void CEditableCircle::scale(const AxisPosition& centre, double factor) {
  if (!(factor > 0.00001) || std::fabs(factor - 1.0) <= 0.00001) return;
  setCircleWithStart(xyOf(centre) + (cen - xyOf(centre)) * factor, rad * factor,
                     axisAdd(centre, axisScale(axisSub(startPos, centre), factor)));
}

void CEditableCircle::mirror(const Point2d& point, bool aboutHorizontal) {
  Point2d c = cen;
  if (aboutHorizontal) {
    c.y = 2.0 * point.y - c.y;
  } else {
    c.x = 2.0 * point.x - c.x;
  }
  setCircleWithStart(c, rad, startPos);
}

bool CEditableCircle::radialHit(const Point2d& p, double tol) const {
  return bounds.containsTol(p, tol) && inRadialBand(distance2d(p, cen), rad, tol);
}

bool CEditableCircle::hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& p,
                                    double tol, bool) const {
  if (!radialHit(p, tol)) return false;
  const double e = signedAngle2d({1, 0}, p - cen);
  if (outFoot) *outFoot = {cen.x + rad * std::cos(e), cen.y + rad * std::sin(e)};
  // Maps the angle to a fraction from 0 up to 1, counted counterclockwise from the rightmost
  // point: the bottom, at -90 degrees, becomes 270 / 360 = 0.75.
  if (outFraction) *outFraction = (e < 0 ? e + kTwoPi : e) / kTwoPi;
  return true;
}

bool CEditableCircle::hitTest(const Point2d& point, double tol) const { return radialHit(point, tol); }

bool CEditableCircle::hitTestPath(AxisPosition* outPoint, double* outFraction,
                                  const AxisPosition& q, double tol, bool fromEnd) const {
  Point2d foot;
  double t = 0.0;
  if (!hitTestPath2d(&foot, &t, xyOf(q), tol, fromEnd)) return false;
  // All points of the circle share one machine position, so q is compared with the start and no
  // interpolation is needed.
  if (!nearOnMachineAxes(q, startPos, tol)) return false;
  if (outPoint) *outPoint = withXY(startPos, foot);
  if (outFraction) *outFraction = t;
  return true;
}

bool CEditableCircle::hitHandle(AxisPosition& out, const Point2d& p, double tol) const {
  if (!bounds.containsTol(p, tol)) return false;
  // The quadrant points are tried before the centre, so on a circle smaller than the tolerance a
  // quadrant handle wins. beginDrag searches in the same order.
  for (int i = 0; i < 5; ++i) {
    const Point2d h = handle(i);
    if (isNear2d(p, h, tol)) {
      out = withXY(startPos, h);
      return true;
    }
  }
  return false;
}

bool CEditableCircle::beginDrag(const Point2d& p, double tol) {
  grab = 0;
  if (!selected) return false;
  int hit = -1;
  for (int i = 0; i < 5 && hit < 0; ++i) {
    if (isNear2d(p, handle(i), tol)) hit = i;
  }
  if (hit < 0) return false;
  drag.make();
  drag->grabbed[hit] = true;
  drag->centre = cen;
  drag->radius = rad;
  return true;
}

bool CEditableCircle::setHandleTarget(const Point2d& p) {
  grab = 0;
  if (!selected || !p.isFinite() || !drag) return false;
  if (quadrantGrabbed()) {
    const double d = distance2d(drag->centre, p);
    // Too close to the centre the preview keeps its last radius instead of shrinking to nothing.
    // Any quadrant handle sets the radius alone; the centre stays.
    if (d > 0.02) drag->radius = d;
  } else if (drag->grabbed[4]) {
    drag->centre = p;
  } else {
    return false;
  }
  return true;
}

bool CEditableCircle::endDrag(const Point2d& p) {
  grab = 0;
  if (!selected || !p.isFinite() || !drag) return false;
  Point2d c = cen;
  double r = rad;
  if (quadrantGrabbed()) {
    const double d = distance2d(cen, p);
    // The radius is measured afresh from the release point. At 0.005 or less from the centre the
    // old radius is kept, so a drag cannot collapse the circle.
    if (d > 0.005) r = d;
  } else if (drag->grabbed[4]) {
    c = p;
  } else {
    return false;
  }
  drag.reset();
  if (!setCircleWithStart(c, r, startPos)) rebuild();
  return true;
}

AxisPosition CEditableCircle::pointAt(double t) const {
  return withXY(startPos, {cen.x + rad * std::cos(kTwoPi * t), cen.y + rad * std::sin(kTwoPi * t)});
}

AxisPosition CEditableCircle::directionAt(double t) const {
  // The unit tangent for counterclockwise travel, matching pointAt: at t = 0 it is (0, 1). The
  // machine axes do not move, hence the zeros.
  return {-std::sin(kTwoPi * t), std::cos(kTwoPi * t), 0, 0, 0, 0};
}

void CEditableCircle::deselectHandles() {
  selected = false;
  drag.reset();
}

int CEditableCircle::memorySize() const {
  return static_cast<int>(sizeof(*this) + vertices.capacity() * sizeof(Point2d) +
                          (drag ? sizeof(Drag) : 0));
}

bool CEditableCircle::load(CSerialEng& file, int, bool) {
  Point2d c;
  double r = 0.0;
  AxisPosition s;
  // Reads in the order save writes: centre, radius, start position. The values stay in locals
  // until the range check and the setter accept them.
  if (!editing::readPoint(file, c) || !file.readDouble(r) || !editing::readPose(file, s)) return false;
  if (!editing::withinRange(file, editing::circleInRange(c, r) && editing::inRecordRange(s))) return false;
  return setCircleWithStart(c, r, s);
}

void CEditableCircle::save(CSerialEng& file, int) const {
  file.writePoint2(cen.x, cen.y);
  file.writeDouble(rad);
  editing::writePose(file, startPos);
}

bool CEditableCircle::isSameAs(const IEditableGlyph& other, double tol) const {
  const auto* o = dynamic_cast<const CEditableCircle*>(&other);
  return o && isNear2d(cen, o->cen, tol) && std::fabs(rad - o->rad) < tol &&
         isNearAxis(startPos, o->startPos, tol);
}

void CEditableCircle::getKeyPoints(std::vector<Point2d>& out) const {
  out.assign({handle(0), handle(1), handle(2), handle(3)});
}

bool CEditableCircle::applyProperties(const GraphPropRecord& values) {
  if (!editing::finiteRecord(values)) return false;
  const double radius = values[GraphProp::Radius];
  if (std::fabs(radius - rad) > 0.005 && radius > 0.00001) {
    const AxisPosition anchor = getAnchorPoint(roundHalfAway(values[GraphProp::Align]));
    Point2d c = cen;
    // Scales about the chosen anchor as the arc does, so the anchor keeps its place. A zero radius
    // would mean dividing by zero, so then the centre stays.
    if (rad > 0.0) c = xyOf(anchor) + (cen - xyOf(anchor)) * (radius / rad);
    return setCircleWithStart(c, radius, startPos);
  }
  return IEditableGlyph::applyProperties(values);
}

void CEditableCircle::fillProperties(GraphPropRecord& values, GraphPropMask& mask) const {
  IEditableGlyph::fillProperties(values, mask);
  // Runs after the base class and overrides its rows for z, a, b and c: start and end coincide, so
  // these lengths are zero and their mask entries are cleared.
  for (int i = 2; i < 6; ++i) {
    values[GraphProp::Len_x + i] = 0.0;
    mask[GraphProp::Len_x + i] = 0;
  }
  values[GraphProp::IsLockRatio] = 1.0;
  values[GraphProp::Radius] = rad;
  mask[GraphProp::Radius] = 1;
}

void CEditableCircle::sampleRange(std::vector<Point2d>& out, double from, double to,
                                  double chordTol, double maxStep, double maxAngleDeg) const {
  if (!(from <= to) || !editing::finite(from) || !editing::finite(to)) return;
  out.clear();
  // One full turn corresponds to fractions 0 to 1, so 0.25 to 0.5 samples from the top to the
  // leftmost point.
  const ArcGeom part = ArcGeom::make(cen, rad, kTwoPi * from, kTwoPi * to);
  arcPointsByStep(out, part, arcSampleStep(rad, chordTol, maxStep, maxAngleDeg));
}

/*
 * Turns a start and an end position of six axes into a straight line that can be drawn, hit and
 * edited. The edits compute new ends in local copies and hand them to setEnds, which refuses
 * non-finite values and otherwise calls rebuild, so bounds, vertices and lengths stay in step with
 * the two positions. Hit tests project a point onto the line, and fractions address places along
 * it, 0 at the start and 1 at the end. A handle drag runs beginDrag, setHandleTarget, endDrag;
 * only endDrag changes the stored positions.
 */
#include "app/editing/EditableSegment.h"

#include <algorithm>
#include <cmath>

#include "app/editing/Records.h"
#include "app/model/GlyphPainter.h"

CEditableSegment::CEditableSegment() {
  type = GlyphType::Segment;
  rebuild();
}

// When setEnds refuses the arguments the positions keep their defaults, and rebuild still runs so
// the derived data match them.
CEditableSegment::CEditableSegment(const AxisPosition& start, const AxisPosition& end) {
  type = GlyphType::Segment;
  if (!setEnds(start, end)) rebuild();
}

// Works as all or nothing: both ends are checked before either is stored. Callers such as
// translate6d ignore the result, so a non-finite offset simply leaves the segment where it was.
bool CEditableSegment::setEnds(const AxisPosition& start, const AxisPosition& end) {
  if (!isFiniteAxis(start) || !isFiniteAxis(end)) return false;
  // Either argument may be one of this segment's own positions.
  const AxisPosition s = start, e = end;
  startPos = s;
  endPos = e;
  rebuild();
  return true;
}

bool CEditableSegment::setLine(const AxisPosition& start, const AxisPosition& end, double x1,
                               double y1, double x2, double y2) {
  // Z and the rotary axes come from the given positions; only x and y are replaced by the line's
  // coordinates.
  AxisPosition s = start, e = end;
  s.x = x1;
  s.y = y1;
  e.x = x2;
  e.y = y2;
  return setEnds(s, e);
}

bool CEditableSegment::setEnds3d(const AxisPosition& start, const AxisPosition& end,
                                 const Point3d& p1, const Point3d& p2) {
  AxisPosition s = start, e = end;
  s.x = p1.x;
  s.y = p1.y;
  s.z = p1.z;
  e.x = p2.x;
  e.y = p2.y;
  e.z = p2.z;
  return setEnds(s, e);
}

// Must run after any change of startPos or endPos, because bounds, vertices and lengths are not
// computed on demand.
void CEditableSegment::rebuild() {
  const Point2d s = xyOf(startPos), e = xyOf(endPos);
  bounds.setCorners(s, e);
  // The usual case overwrites the two existing vertices in place; only a buffer of another size is
  // assigned anew.
  if (vertices.size() == 2) {
    const std::span<Point2d> v = vertices.mut();
    v[0] = s;
    v[1] = e;
  } else {
    vertices.assign({s, e});
  }
  setLengths(distance2d(s, e), startPos, endPos);
}

std::unique_ptr<IEditableGlyph> CEditableSegment::clone() const {
  // The derived data of the same ends are the same: copied, not rebuilt.
  auto copy = std::make_unique<CEditableSegment>(*this);
  copy->resetCloneState();
  // The copy constructor also takes over a drag in progress, which belongs to the original alone,
  // so the clone starts without one.
  copy->drag.reset();
  return copy;
}

void CEditableSegment::drawDirection(const Rect2d&, double size, int count, bool forward) const {
  // An arrow needs a segment at least four times its size: with size 2 the larger side of the
  // bounds must reach 8. The negated comparison also turns away a NaN size. The count acts only as
  // a switch, since a single arrow is drawn at the middle.
  if (count <= 0 || !(size > 0.0) || 4.0 * size > bounds.maxExtent()) return;
  Point2d d = xyOf(endPos) - xyOf(startPos);
  // Without any x/y length there is no direction to normalise, as in a pure z or rotary move.
  if (length2d(d) < 1e-8) return;
  d = unitVector2d(d);
  if (!forward) d = d * -1.0;
  glyphPainter().drawArrowHead(middleHandle(), d, size);
}

void CEditableSegment::drawDragPreview(const Rect2d&, double) const {
  if (selected && drag && (drag->startGrabbed || drag->endGrabbed || drag->middleGrabbed)) {
    // Draws from the drag record; the segment's own vertices still show the old line until
    // endDrag.
    glyphPainter().drawLine(drag->start, drag->end);
  }
}

void CEditableSegment::drawHandles(const Rect2d&, double size) const {
  if (!selected) return;
  glyphPainter().fillSquare(startHandle(), size);
  glyphPainter().fillSquare(endHandle(), size);
}

void CEditableSegment::translate6d(const AxisPosition& offset) {
  setEnds(axisAdd(startPos, offset), axisAdd(endPos, offset));
}

void CEditableSegment::translateXY(const Point2d& offset) {
  translate6d(AxisPosition{offset.x, offset.y, 0, 0, 0, 0});
}

void CEditableSegment::rotate(const Point2d& centre, double angle) {
  if (angle == 0.0 || !editing::finite(angle)) return;
  std::vector<Point2d> p{xyOf(startPos), xyOf(endPos)};
  rotatePoints(p, centre, angle);
  // Only x and y turn about the centre; setLine takes z and the rotary axes unchanged from the
  // current ends.
  setLine(startPos, endPos, p[0].x, p[0].y, p[1].x, p[1].y);
}

void CEditableSegment::scaleAxes(const AxisPosition& centre, const AxisPosition& factors) {
  if (!isFiniteAxis(centre) || !isFiniteAxis(factors)) return;
  AxisPosition s = startPos, e = endPos;
  for (int i = 0; i < 6; ++i) {
    const double f = factors.at(i);
    // A factor of 0.00001 or less means "leave this axis alone", so an axis can't be collapsed or
    // flipped here. Otherwise the distance from the centre is multiplied: centre 10, factor 2 and
    // value 13 give 10 + 2 * 3 = 16.
    if (!(f > 0.00001)) continue;
    const double c = centre.at(i);
    s.at(i) = c + f * (s.at(i) - c);
    e.at(i) = c + f * (e.at(i) - c);
  }
  setEnds(s, e);
}

void CEditableSegment::scale(const AxisPosition& centre, double factor) {
  // Factors within 0.00001 of 1 are dropped to spare a rebuild. Unlike scaleAxes, one factor
  // applies to all six axes.
  if (!(factor > 0.00001) || std::fabs(factor - 1.0) <= 0.00001) return;
  setEnds(axisAdd(centre, axisScale(axisSub(startPos, centre), factor)),
          axisAdd(centre, axisScale(axisSub(endPos, centre), factor)));
}

bool CEditableSegment::isPlanar() const {
  // Starts at index 2: x and y may differ freely, while z and the three rotary axes must agree at
  // both ends within 0.0001.
  for (int i = 2; i < 6; ++i) {
    if (std::fabs(endPos.at(i) - startPos.at(i)) > 0.0001) return false;
  }
  return true;
}

void CEditableSegment::mirror(const Point2d& point, bool aboutHorizontal) {
  AxisPosition s = startPos, e = endPos;
  if (aboutHorizontal) {
    // Reflects in the horizontal line through the point: with point.y = 5, a y of 3 becomes 2 * 5
    // - 3 = 7. The other branch does the same to x, and the remaining axes stay.
    s.y = 2.0 * point.y - s.y;
    e.y = 2.0 * point.y - e.y;
  } else {
    s.x = 2.0 * point.x - s.x;
    e.x = 2.0 * point.x - e.x;
  }
  setEnds(s, e);
}

bool CEditableSegment::hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& p,
                                     double tol, bool) const {
  if (!bounds.containsTol(p, tol)) return false;
  const Point2d s = xyOf(startPos), e = xyOf(endPos);
  const double h = distance2d(s, e);
  // A segment this short has no usable direction and would divide by almost zero below, so it is
  // tested as a single point with fraction 0.
  if (h < 0.00001) {
    if (!isNear2d(p, s, tol)) return false;
    if (outFoot) *outFoot = s;
    if (outFraction) *outFraction = 0.0;
    return true;
  }
  const Point2d u = (e - s) * (1.0 / h);
  // Projects p onto the unit direction. For a line from (0,0) to (10,0), p = (4,0.3) and tol 0.5,
  // t is 4 and the cross product 0.3, so the foot is (4,0) and the fraction 0.4. Past the ends
  // only 0.00001 is allowed, not tol.
  const double t = dot2d(p - s, u);
  if (!(-0.00001 < t && t < h + 0.00001)) return false;
  if (!(std::fabs(cross2d(p - s, u)) <= tol)) return false;
  if (outFoot) *outFoot = s + u * t;
  if (outFraction) *outFraction = t / h;
  return true;
}

bool CEditableSegment::hitTest(const Point2d& point, double tol) const {
  return hitTestPath2d(nullptr, nullptr, point, tol, false);
}

bool CEditableSegment::hitTestPath(AxisPosition* outPoint, double* outFraction,
                                   const AxisPosition& q, double tol, bool) const {
  if (!bounds.containsTol(xyOf(q), tol)) return false;
  const double length = axisDistance(endPos, startPos, 2);
  // When the tolerance exceeds the length, the segment counts as its start point: the fraction is
  // 0 and the returned point is q itself.
  if (tol > length || !(length > 0.0)) {
    if (!isNearAxis(q, startPos, tol)) return false;
    if (outPoint) *outPoint = q;
    if (outFraction) *outFraction = 0.0;
    return true;
  }
  // The ratio of distances has no sign, so it can't tell on which side of the start q lies.
  // Comparing q's offset with the expected offset at that ratio settles it: for a move of 10 along
  // x, offsets 4 and -4 both give 0.4, but only the first matches the expected 4.
  const double t = axisDistance(startPos, q, 2) / length;
  const AxisPosition expected = axisScale(axisSub(endPos, startPos), t);
  const AxisPosition diff = axisSub(q, startPos);
  if (!isNearAxis(diff, expected, tol)) return false;
  if (outPoint) *outPoint = axisAdd(startPos, expected);
  if (outFraction) *outFraction = t;
  return true;
}

bool CEditableSegment::hitHandle(AxisPosition& outHandle, const Point2d& p, double tol) const {
  // The order decides when several handles are within tol: start before end before middle. The
  // middle answers here although drawHandles paints no square for it and beginDrag does not grab
  // it.
  if (isNear2d(p, startHandle(), tol)) {
    outHandle = startPos;
  } else if (isNear2d(p, endHandle(), tol)) {
    outHandle = endPos;
  } else if (isNear2d(p, middleHandle(), tol)) {
    outHandle = axisScale(axisAdd(startPos, endPos), 0.5);
  } else {
    return false;
  }
  return true;
}

bool CEditableSegment::beginDrag(const Point2d& p, double tol) {
  grab = 0;
  if (!selected) return false;
  const bool atStart = isNear2d(p, startHandle(), tol);
  if (!atStart && !isNear2d(p, endHandle(), tol)) return false;
  drag.make();
  if (atStart) {
    drag->startGrabbed = true;
    grab = 1;
  } else {
    drag->endGrabbed = true;
    grab = 2;
  }
  // Both ends are filled in at once so the preview is a complete line before the first
  // setHandleTarget.
  drag->start = xyOf(startPos);
  drag->end = xyOf(endPos);
  return true;
}

bool CEditableSegment::setHandleTarget(const Point2d& p) {
  grab = 0;
  // Moves only the rubber line; it needs a successful beginDrag before it. A non-finite target
  // leaves the preview where it was.
  if (!selected || !p.isFinite() || !drag) return false;
  if (drag->startGrabbed) {
    drag->start = p;
    grab = 1;
  } else if (drag->endGrabbed) {
    drag->end = p;
    grab = 2;
  } else {
    return false;
  }
  return true;
}

bool CEditableSegment::endDrag(const Point2d& p) {
  grab = 0;
  if (!selected || !p.isFinite() || !drag) return false;
  // Only x and y of the grabbed end follow the pointer; its z and rotary axes, and the whole other
  // end, stay as they were.
  AxisPosition s = startPos, e = endPos;
  if (drag->startGrabbed) {
    s.x = p.x;
    s.y = p.y;
    grab = 1;
  } else if (drag->endGrabbed) {
    e.x = p.x;
    e.y = p.y;
    grab = 2;
  } else {
    return false;
  }
  drag.reset();
  setEnds(s, e);
  return true;
}

AxisPosition CEditableSegment::pointAt(double t) const {
  // The fraction is not clamped, so values below 0 or above 1 extend the line beyond its ends.
  return axisAdd(startPos, axisScale(axisSub(endPos, startPos), t));
}

AxisPosition CEditableSegment::directionAt(double) const {
  AxisPosition d = axisSub(endPos, startPos);
  // All three linear parts are divided by the x/y length, not the spatial one: an xyLength of 5
  // with differences (3,4,10) gives (0.6,0.8,2), a unit vector in x/y plus the climb per unit.
  // Shorter moves keep the raw differences to avoid dividing by almost zero.
  if (xyLength > 0.001) {
    d.x /= xyLength;
    d.y /= xyLength;
    d.z /= xyLength;
  }
  if (aTravel > 0.001) d.a /= aTravel;
  if (bTravel > 0.001) d.b /= bTravel;
  if (cTravel > 0.001) d.c /= cTravel;
  return d;
}

void CEditableSegment::deselectHandles() {
  selected = false;
  // Discards a drag in progress without applying it.
  drag.reset();
}

int CEditableSegment::memorySize() const {
  return static_cast<int>(sizeof(*this) + vertices.capacity() * sizeof(Point2d) +
                          (drag ? sizeof(Drag) : 0));
}

bool CEditableSegment::load(CSerialEng& file, int, bool) {
  AxisPosition s, e;
  // Reads into locals, start before end as save writes them, so a failed read or range check
  // leaves the segment untouched.
  if (!editing::readPose(file, s) || !editing::readPose(file, e)) return false;
  if (!editing::withinRange(file, editing::inRecordRange(s) && editing::inRecordRange(e))) return false;
  return setEnds(s, e);
}

void CEditableSegment::save(CSerialEng& file, int) const {
  editing::writePose(file, startPos);
  editing::writePose(file, endPos);
}

bool CEditableSegment::isSameAs(const IEditableGlyph& other, double tol) const {
  const auto* o = dynamic_cast<const CEditableSegment*>(&other);
  if (!o) return false;
  // Direction doesn't matter: a segment run from end to start over the same positions also counts
  // as the same.
  return (isNearAxis(startPos, o->startPos, tol) && isNearAxis(endPos, o->endPos, tol)) ||
         (isNearAxis(startPos, o->endPos, tol) && isNearAxis(endPos, o->startPos, tol));
}

void CEditableSegment::getKeyPoints(std::vector<Point2d>& out) const {
  out.assign({startHandle(), middleHandle(), endHandle()});
}

void CEditableSegment::setEndPoint(const AxisPosition& point, bool atStart) {
  if (atStart) {
    setEnds(point, endPos);
  } else {
    setEnds(startPos, point);
  }
}

// Measures x/y only, so a pure z or rotary move counts as short for any positive length.
bool CEditableSegment::isShorterThan(double, double length) const { return xyLength < length; }

// Carries out at most one kind of change per call, tried in the order direction, axis-parallel
// size, machine axes; when none of these rows differs enough, the base class takes over.
bool CEditableSegment::applyProperties(const GraphPropRecord& values) {
  if (!editing::finiteRecord(values)) return false;
  const Point2d s = xyOf(startPos), e = xyOf(endPos);
  // Direction.
  if (xyLength > 0.001) {
    const double current = signedAngle2d({1, 0}, e - s) / geo::kDegToRad;
    const double wanted = values[GraphProp::Tilt_angle];
    if (std::fabs(current - wanted) > 0.005) {
      AxisPosition ne = endPos;
      // Turns the end about the start and keeps the x/y length: from (0,0) with length 10, a
      // wanted angle of 90 degrees puts the end at (0,10).
      ne.x = s.x + xyLength * std::cos(wanted * geo::kDegToRad);
      ne.y = s.y + xyLength * std::sin(wanted * geo::kDegToRad);
      return setEnds(startPos, ne);
    }
  }
  // Axis-parallel size.
  for (int axis = 0; axis < 2; ++axis) {
    const double extent = axis == 0 ? bounds.width() : bounds.height();
    const double row = values[GraphProp::Len_x + axis];
    // Handles only growth from zero and shrinking to zero, which scaling by a ratio can't express;
    // other size changes fall through.
    if ((extent < 0.00001 || row < 0.00001) && std::fabs(extent - row) > 0.005) {
      bool otherSet = false;
      for (int i = 0; i < 6; ++i) {
        if (i != axis && std::fabs(values[GraphProp::Len_x + i]) > 0.005) otherSet = true;
      }
      // Refuses a size change when the other five length rows are all near zero, which would let a
      // line collapse to a point.
      if (!otherSet) return false;
      AxisPosition ne = endPos;
      ne.at(axis) = startPos.at(axis) + row;
      return setEnds(startPos, ne);
    }
  }
  // Machine axes.
  for (int i = 2; i < 6; ++i) {
    const double row = values[GraphProp::Len_x + i];
    // These rows hold the signed difference end minus start: start 5 and row -2 place the end at
    // 3.
    if (std::fabs((endPos.at(i) - startPos.at(i)) - row) >= 0.00001) {
      AxisPosition ne = endPos;
      ne.at(i) = startPos.at(i) + row;
      return setEnds(startPos, ne);
    }
  }
  return IEditableGlyph::applyProperties(values);
}

void CEditableSegment::fillProperties(GraphPropRecord& values, GraphPropMask& mask) const {
  IEditableGlyph::fillProperties(values, mask);
  // Uses the same 0.001 limit as applyProperties, so an angle is offered only where it can also be
  // applied.
  if (xyLength > 0.001) {
    values[GraphProp::Tilt_angle] = signedAngle2d({1, 0}, xyOf(endPos) - xyOf(startPos)) / geo::kDegToRad;
    mask[GraphProp::Tilt_angle] = 1;
  }
}

void CEditableSegment::sampleRange(std::vector<Point2d>& out, double from, double to, double,
                                   double maxStep, double) const {
  // An invalid range returns before the clear and leaves the caller's points as they were.
  if (!(from <= to) || !editing::finite(from) || !editing::finite(to)) return;
  out.clear();
  const Point2d s = xyOf(startPos), d = xyOf(endPos) - xyOf(startPos);
  // A range shorter than 0.001 is one point, never a run of equal samples.
  if ((to - from) * xyLength < 0.001) {
    out.push_back(s + d * from);
    return;
  }
  int n = maxStep > 0.0 ? roundHalfAway(xyLength / maxStep) : 1;
  // At least one step keeps the division by n valid, and the upper limit keeps n + 1 points within
  // kMaxSamplePoints. A full range of length 10 with maxStep 2.5 gives n = 4 and points at 0, 2.5,
  // 5, 7.5 and 10.
  n = std::clamp(n, 1, geo::kMaxSamplePoints - 1);
  out.resize(static_cast<size_t>(n) + 1);
  for (int j = 0; j <= n; ++j) out[j] = s + d * (from + j * (to - from) / n);
}

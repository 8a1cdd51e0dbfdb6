#include "app/editing/EditableSegment.h"

#include <algorithm>
#include <cmath>

#include "app/editing/Records.h"
#include "app/model/GlyphPainter.h"

CEditableSegment::CEditableSegment() {
  type = GlyphType::Segment;
  rebuild();
}

CEditableSegment::CEditableSegment(const AxisPosition& start, const AxisPosition& end)
    : CEditableSegment() {
  setEnds(start, end);
}

bool CEditableSegment::setEnds(const AxisPosition& start, const AxisPosition& end) {
  if (!isFiniteAxis(start) || !isFiniteAxis(end)) return false;
  startRec = start;
  endRec = end;
  rebuild();
  return true;
}

bool CEditableSegment::setLine(const AxisPosition& start, const AxisPosition& end, double x1,
                               double y1, double x2, double y2) {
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

void CEditableSegment::rebuild() {
  const Point2d s = xyOf(startRec), e = xyOf(endRec);
  bounds.setCorners(s, e);
  hStart = s;
  hEnd = e;
  hMiddle = (s + e) * 0.5;
  vertices.assign({s, e});
  startPos = startRec;
  endPos = endRec;
  setLengths(distance2d(s, e), startRec, endRec);
}

std::unique_ptr<IEditableGlyph> CEditableSegment::clone() const {
  auto copy = std::make_unique<CEditableSegment>(startRec, endRec);
  copy->speedPoints = speedPoints;
  return copy;
}

void CEditableSegment::drawDirection(const Rect2d&, double size, int count, bool forward) const {
  if (count <= 0 || !(size > 0.0) || 4.0 * size > bounds.maxExtent()) return;
  Point2d d = xyOf(endRec) - xyOf(startRec);
  if (length2d(d) < 1e-8) return;
  d = unitVector2d(d);
  if (!forward) d = d * -1.0;
  glyphPainter().drawArrowHead(hMiddle, d, size);
}

void CEditableSegment::drawDragPreview(const Rect2d&, double) const {
  if (selected && (startGrabbed || endGrabbed || middleGrabbed)) glyphPainter().drawLine(prevStart, prevEnd);
}

void CEditableSegment::drawHandles(const Rect2d&, double size) const {
  if (!selected) return;
  glyphPainter().fillSquare(hStart, size);
  glyphPainter().fillSquare(hEnd, size);
}

void CEditableSegment::translate6d(const AxisPosition& offset) {
  setEnds(axisAdd(startRec, offset), axisAdd(endRec, offset));
}

void CEditableSegment::translateXY(const Point2d& offset) {
  translate6d(AxisPosition{offset.x, offset.y, 0, 0, 0, 0});
}

void CEditableSegment::rotate(const Point2d& centre, double angle) {
  if (angle == 0.0 || !editing::finite(angle)) return;
  std::vector<Point2d> p{xyOf(startRec), xyOf(endRec)};
  rotatePoints(p, centre, angle);
  setLine(startRec, endRec, p[0].x, p[0].y, p[1].x, p[1].y);
}

void CEditableSegment::scaleAxes(const AxisPosition& centre, const AxisPosition& factors) {
  if (!isFiniteAxis(centre) || !isFiniteAxis(factors)) return;
  AxisPosition s = startRec, e = endRec;
  for (int i = 0; i < 6; ++i) {
    const double f = factors.at(i);
    if (!(f > 0.00001)) continue;
    const double c = centre.at(i);
    s.at(i) = c + f * (s.at(i) - c);
    e.at(i) = c + f * (e.at(i) - c);
  }
  setEnds(s, e);
}

void CEditableSegment::scale(const AxisPosition& centre, double factor) {
  if (!(factor > 0.00001) || std::fabs(factor - 1.0) <= 0.00001) return;
  setEnds(axisAdd(centre, axisScale(axisSub(startRec, centre), factor)),
          axisAdd(centre, axisScale(axisSub(endRec, centre), factor)));
}

bool CEditableSegment::isPlanar() const {
  for (int i = 2; i < 6; ++i) {
    if (std::fabs(endRec.at(i) - startRec.at(i)) > 0.0001) return false;
  }
  return true;
}

void CEditableSegment::mirror(const Point2d& point, bool aboutHorizontal) {
  AxisPosition s = startRec, e = endRec;
  if (aboutHorizontal) {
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
  const Point2d s = xyOf(startRec), e = xyOf(endRec);
  const double h = distance2d(s, e);
  if (h < 0.00001) {
    if (!isNear2d(p, s, tol)) return false;
    if (outFoot) *outFoot = s;
    if (outFraction) *outFraction = 0.0;
    return true;
  }
  const Point2d u = (e - s) * (1.0 / h);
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
  const double length = axisDistance(endRec, startRec, 2);
  if (tol > length || !(length > 0.0)) {
    if (!isNearAxis(q, startRec, tol)) return false;
    if (outPoint) *outPoint = q;
    if (outFraction) *outFraction = 0.0;
    return true;
  }
  const double t = axisDistance(startRec, q, 2) / length;
  const AxisPosition expected = axisScale(axisSub(endRec, startRec), t);
  const AxisPosition diff = axisSub(q, startRec);
  if (!isNearAxis(diff, expected, tol)) return false;
  if (outPoint) *outPoint = axisAdd(startRec, expected);
  if (outFraction) *outFraction = t;
  return true;
}

bool CEditableSegment::hitHandle(AxisPosition& outHandle, const Point2d& p, double tol) const {
  if (isNear2d(p, hStart, tol)) {
    outHandle = startRec;
  } else if (isNear2d(p, hEnd, tol)) {
    outHandle = endRec;
  } else if (isNear2d(p, hMiddle, tol)) {
    outHandle = axisScale(axisAdd(startRec, endRec), 0.5);
  } else {
    return false;
  }
  return true;
}

bool CEditableSegment::beginDrag(const Point2d& p, double tol) {
  grab = 0;
  if (!selected) return false;
  if (isNear2d(p, hStart, tol)) {
    startGrabbed = true;
    grab = 1;
  } else if (isNear2d(p, hEnd, tol)) {
    endGrabbed = true;
    grab = 2;
  } else {
    return false;
  }
  prevStart = xyOf(startRec);
  prevEnd = xyOf(endRec);
  return true;
}

bool CEditableSegment::setHandleTarget(const Point2d& p) {
  grab = 0;
  if (!selected || !p.isFinite()) return false;
  if (startGrabbed) {
    prevStart = p;
    grab = 1;
  } else if (endGrabbed) {
    prevEnd = p;
    grab = 2;
  } else {
    return false;
  }
  return true;
}

bool CEditableSegment::endDrag(const Point2d& p) {
  grab = 0;
  if (!selected || !p.isFinite()) return false;
  AxisPosition s = startRec, e = endRec;
  if (startGrabbed) {
    s.x = p.x;
    s.y = p.y;
    grab = 1;
  } else if (endGrabbed) {
    e.x = p.x;
    e.y = p.y;
    grab = 2;
  } else {
    return false;
  }
  startGrabbed = endGrabbed = middleGrabbed = false;
  setEnds(s, e);
  return true;
}

AxisPosition CEditableSegment::pointAt(double t) const {
  return axisAdd(startRec, axisScale(axisSub(endRec, startRec), t));
}

AxisPosition CEditableSegment::directionAt(double) const {
  AxisPosition d = axisSub(endRec, startRec);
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
  startGrabbed = endGrabbed = middleGrabbed = false;
}

int CEditableSegment::memorySize() const {
  return static_cast<int>(sizeof(*this) + vertices.capacity() * sizeof(Point2d));
}

bool CEditableSegment::load(CSerialEng& file, int, bool) {
  AxisPosition s, e;
  if (!editing::readPose(file, s) || !editing::readPose(file, e)) return false;
  return setEnds(s, e);
}

void CEditableSegment::save(CSerialEng& file, int) const {
  editing::writePose(file, startRec);
  editing::writePose(file, endRec);
}

bool CEditableSegment::isSameAs(const IEditableGlyph& other, double tol) const {
  const auto* o = dynamic_cast<const CEditableSegment*>(&other);
  if (!o) return false;
  return (isNearAxis(startRec, o->startRec, tol) && isNearAxis(endRec, o->endRec, tol)) ||
         (isNearAxis(startRec, o->endRec, tol) && isNearAxis(endRec, o->startRec, tol));
}

void CEditableSegment::getKeyPoints(std::vector<Point2d>& out) const {
  out.assign({hStart, hMiddle, hEnd});
}

void CEditableSegment::setEndPoint(const AxisPosition& point, bool atStart) {
  if (atStart) {
    setEnds(point, endRec);
  } else {
    setEnds(startRec, point);
  }
}

bool CEditableSegment::isShorterThan(double, double length) const { return xyLength < length; }

bool CEditableSegment::applyProperties(const GraphPropRecord& values) {
  if (!editing::finiteRecord(values)) return false;
  const Point2d s = xyOf(startRec), e = xyOf(endRec);
  // Direction.
  if (xyLength > 0.001) {
    const double current = signedAngle2d({1, 0}, e - s) / geo::kDegToRad;
    const double wanted = values[GraphProp::Tilt_angle];
    if (std::fabs(current - wanted) > 0.005) {
      AxisPosition ne = endRec;
      ne.x = s.x + xyLength * std::cos(wanted * geo::kDegToRad);
      ne.y = s.y + xyLength * std::sin(wanted * geo::kDegToRad);
      return setEnds(startRec, ne);
    }
  }
  // Axis-parallel size.
  for (int axis = 0; axis < 2; ++axis) {
    const double extent = axis == 0 ? bounds.width() : bounds.height();
    const double row = values[GraphProp::Len_x + axis];
    if ((extent < 0.00001 || row < 0.00001) && std::fabs(extent - row) > 0.005) {
      bool otherSet = false;
      for (int i = 0; i < 6; ++i) {
        if (i != axis && std::fabs(values[GraphProp::Len_x + i]) > 0.005) otherSet = true;
      }
      if (!otherSet) return false;
      AxisPosition ne = endRec;
      ne.at(axis) = startRec.at(axis) + row;
      return setEnds(startRec, ne);
    }
  }
  // Machine axes.
  for (int i = 2; i < 6; ++i) {
    const double row = values[GraphProp::Len_x + i];
    if (std::fabs((endRec.at(i) - startRec.at(i)) - row) >= 0.00001) {
      AxisPosition ne = endRec;
      ne.at(i) = startRec.at(i) + row;
      return setEnds(startRec, ne);
    }
  }
  return IEditableGlyph::applyProperties(values);
}

void CEditableSegment::fillProperties(GraphPropRecord& values, GraphPropMask& mask) const {
  IEditableGlyph::fillProperties(values, mask);
  if (xyLength > 0.001) {
    values[GraphProp::Tilt_angle] = signedAngle2d({1, 0}, xyOf(endRec) - xyOf(startRec)) / geo::kDegToRad;
    mask[GraphProp::Tilt_angle] = 1;
  }
}

void CEditableSegment::sampleRange(std::vector<Point2d>& out, double from, double to, double,
                                   double maxStep, double) const {
  if (!(from <= to) || !editing::finite(from) || !editing::finite(to)) return;
  out.clear();
  const Point2d s = xyOf(startRec), d = xyOf(endRec) - xyOf(startRec);
  // A range shorter than 0.001 is one point, never a run of equal samples.
  if ((to - from) * xyLength < 0.001) {
    out.push_back(s + d * from);
    return;
  }
  int n = maxStep > 0.0 ? roundHalfAway(xyLength / maxStep) : 1;
  n = std::clamp(n, 1, geo::kMaxSamplePoints - 1);
  out.resize(static_cast<size_t>(n) + 1);
  for (int j = 0; j <= n; ++j) out[j] = s + d * (from + j * (to - from) / n);
}

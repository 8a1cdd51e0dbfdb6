/*
 * Keeps a path element that is a single six-axis position, with every other geometric value
 * derived from it. Edits work out a new position and hand it to setPosition, which stores it and
 * calls rebuild to refresh the end, bounds, vertex and lengths together. A drag runs beside this:
 * beginDrag creates a preview on a selected point, setHandleTarget moves only that preview, and
 * endDrag commits it through setPosition.
 */
#include "app/editing/EditablePoint.h"

#include <cmath>

#include "app/editing/Records.h"
#include "app/model/GlyphPainter.h"

CEditablePoint::CEditablePoint() {
  type = GlyphType::Point;
  rebuild();
}

CEditablePoint::CEditablePoint(const AxisPosition& position) {
  type = GlyphType::Point;
  // A refused position leaves startPos at its initial value, and the derived fields must still be
  // built from that.
  if (!setPosition(position)) rebuild();
}

bool CEditablePoint::setPosition(const AxisPosition& position) {
  // Tested before the assignment, so a refused position leaves the point and its derived fields as
  // they were.
  if (!isFiniteAxis(position)) return false;
  startPos = position;
  rebuild();
  return true;
}

void CEditablePoint::rebuild() {
  const AxisPosition& pos = startPos;
  endPos = pos;
  bounds = Rect2d(pos.x, pos.y, pos.x, pos.y);
  vertices.assign(1, xyOf(pos));
  setLengths(0.0, pos, pos);
}

std::unique_ptr<IEditableGlyph> CEditablePoint::clone() const {
  auto copy = std::make_unique<CEditablePoint>(*this);
  copy->resetCloneState();
  // A clone made in the middle of a drag starts without the preview.
  copy->drag.reset();
  return copy;
}

void CEditablePoint::draw(const Rect2d&, double size) const {
  IGlyphPainter& painter = glyphPainter();
  painter.fillCircle(xyOf(startPos), size);
  if (selected && drag) {
    painter.setColor(0.0, 0.1, 0.9);
    painter.fillCircle(drag->preview, size);
  }
}

void CEditablePoint::drawDirection(const Rect2d&, double, int, bool) const {}

void CEditablePoint::drawHandles(const Rect2d&, double size) const {
  if (selected) glyphPainter().fillSquare(xyOf(startPos), size);
}

void CEditablePoint::translate6d(const AxisPosition& offset) { setPosition(axisAdd(startPos, offset)); }

void CEditablePoint::translateXY(const Point2d& offset) {
  setPosition(axisAdd(startPos, AxisPosition{offset.x, offset.y, 0, 0, 0, 0}));
}

void CEditablePoint::rotate(const Point2d& centre, double angle) {
  if (angle == 0.0 || !editing::finite(angle)) return;
  std::vector<Point2d> p{xyOf(startPos)};
  rotatePoints(p, centre, angle);
  // Starting from the full position keeps the four axes that a planar rotation does not touch.
  AxisPosition q = startPos;
  q.x = p[0].x;
  q.y = p[0].y;
  setPosition(q);
}

void CEditablePoint::scaleAxes(const AxisPosition& centre, const AxisPosition& factors) {
  if (!isFiniteAxis(centre) || !isFiniteAxis(factors)) return;
  AxisPosition q = startPos;
  for (int i = 0; i < 6; ++i) {
    const double f = factors.at(i);
    // An axis whose factor is 1, zero, negative or NaN keeps its value. With centre 10, value 14
    // and factor 0.5, the axis moves to 12.
    if (f != 1.0 && f > 0.0) {
      q.at(i) = centre.at(i) + f * (q.at(i) - centre.at(i));
    }
  }
  if (!setPosition(q)) rebuild();
}

void CEditablePoint::scale(const AxisPosition& centre, double factor) {
  // The negated comparison also turns away NaN, which a plain factor <= 0.0 would let through.
  if (factor == 1.0 || !(factor > 0.0)) return;
  setPosition(axisAdd(centre, axisScale(axisSub(startPos, centre), factor)));
}

void CEditablePoint::mirror(const Point2d& point, bool aboutHorizontal) {
  AxisPosition q = startPos;
  // Reflection in a horizontal line changes only y: with the line at 5, a y of 2 becomes 8.
  if (aboutHorizontal) {
    q.y = 2.0 * point.y - q.y;
  } else {
    q.x = 2.0 * point.x - q.x;
  }
  setPosition(q);
}

bool CEditablePoint::hitTestPath(AxisPosition* outPoint, double* outFraction,
                                 const AxisPosition& point, double tol, bool) const {
  if (!isNearAxis(point, startPos, tol)) return false;
  if (outPoint) *outPoint = startPos;
  if (outFraction) *outFraction = 0.0;
  return true;
}

bool CEditablePoint::hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& point,
                                   double tol, bool) const {
  if (!isNear2d(point, xyOf(startPos), tol)) return false;
  if (outFoot) *outFoot = xyOf(startPos);
  if (outFraction) *outFraction = 0.0;
  return true;
}

bool CEditablePoint::hitTest(const Point2d& point, double tol) const {
  return isNear2d(point, xyOf(startPos), tol);
}

bool CEditablePoint::hitHandle(AxisPosition& outHandle, const Point2d& point, double tol) const {
  if (!isNear2d(point, xyOf(startPos), tol)) return false;
  outHandle = startPos;
  return true;
}

bool CEditablePoint::beginDrag(const Point2d& point, double tol) {
  grab = 0;
  if (!selected || !isNear2d(point, xyOf(startPos), tol)) return false;
  drag.make();
  drag->preview = xyOf(startPos);
  return true;
}

bool CEditablePoint::setHandleTarget(const Point2d& point) {
  grab = 0;
  if (!selected || !drag || !point.isFinite()) return false;
  // The stored position and bounds stay put until endDrag, so dropping the drag needs no undo.
  drag->preview = point;
  return true;
}

bool CEditablePoint::endDrag(const Point2d& point) {
  grab = 0;
  // A non-finite point returns false with the drag still active, so a later call can finish it.
  if (!selected || !drag || !point.isFinite()) return false;
  AxisPosition q = startPos;
  q.x = point.x;
  q.y = point.y;
  drag.reset();
  setPosition(q);
  return true;
}

AxisPosition CEditablePoint::pointAt(double) const { return startPos; }

AxisPosition CEditablePoint::directionAt(double) const { return {1, 0, 0, 0, 0, 0}; }

void CEditablePoint::deselectHandles() {
  selected = false;
  drag.reset();
}

int CEditablePoint::memorySize() const {
  // Counts the vertex capacity, not its size, and the drag state only while one exists.
  return static_cast<int>(sizeof(*this) + vertices.capacity() * sizeof(Point2d) +
                          (drag ? sizeof(Drag) : 0));
}

bool CEditablePoint::load(CSerialEng& file, int, bool) {
  AxisPosition p;
  // Reading into a local keeps the current position when the read or the range check fails.
  if (!editing::readPose(file, p) || !editing::withinRange(file, editing::inRecordRange(p))) return false;
  return setPosition(p);
}

void CEditablePoint::save(CSerialEng& file, int) const { editing::writePose(file, startPos); }

bool CEditablePoint::isSameAs(const IEditableGlyph& other, double tol) const {
  const auto* o = dynamic_cast<const CEditablePoint*>(&other);
  return o && isNearAxis(startPos, o->startPos, tol);
}

bool CEditablePoint::liesOn(const IEditableGlyph&, double) const { return false; }

void CEditablePoint::getKeyPoints(std::vector<Point2d>& out) const { out.assign(1, xyOf(startPos)); }

// Both ends coincide, so either one moves the whole point.
void CEditablePoint::setEndPoint(const AxisPosition& point, bool) { setPosition(point); }

bool CEditablePoint::applyProperties(const GraphPropRecord& values) {
  AxisPosition p;
  // All six consecutive slots are read without a mask, so the caller must fill each one; a single
  // non-finite value rejects the whole change.
  for (int i = 0; i < 6; ++i) p.at(i) = values[GraphProp::Coord_x + i];
  return setPosition(p);
}

void CEditablePoint::fillProperties(GraphPropRecord& values, GraphPropMask& mask) const {
  values[GraphProp::GraphTye] = GlyphType::Point;
  for (int i = 0; i < 6; ++i) {
    values[GraphProp::Coord_x + i] = startPos.at(i);
    mask[GraphProp::Coord_x + i] = 1;
    values[GraphProp::Len_x + i] = 0.0;
    mask[GraphProp::Len_x + i] = 0;
  }
}

void CEditablePoint::sampleRange(std::vector<Point2d>& out, double from, double to, double, double,
                                 double) const {
  // A reversed or NaN range leaves out untouched; otherwise its contents are replaced by the one
  // point.
  if (!(from <= to)) return;
  out.assign(1, xyOf(startPos));
}

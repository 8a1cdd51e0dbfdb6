/*
 * Keeps an ordered list of taught poses and derives a 2D drawing from it. An edit changes `points`
 * and `currentIndex`, calls markChanged where it alters the program, and ends in rebuild, which
 * discards the derived lists and walks the points again from index 1. The leg-building helpers in
 * namespace teach decide how Arc and Spline points group into one primitive. draw then only reads
 * the derived lists, so they have to match `points` in count and order; `primitives` and
 * `primitiveKinds` are parallel and grow together.
 */
#include "app/model/drawing/TeachProgram.h"

#include <cmath>

#include "app/core/SysParaHost.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "app/model/GlyphPainter.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/TeachLegs.h"

using geo::kPi;

// insertPoint and replaceCurrentPoint refuse a point that fails here. A NaN must not get in,
// because later comparisons against tolerances, such as the 0.01 leg length in rebuild, would be
// false for it and its leg would vanish without notice.
bool TeachPoint::isValid() const {
  return isFiniteAxis(pose) && std::isfinite(speed) && shape >= TeachShape::Line &&
         shape <= TeachShape::Spline && motionKind >= TeachMotionKind::Process &&
         motionKind <= TeachMotionKind::PointWeld && layer >= 0 && layer <= 10;
}

// The collinearity test comes first because three points on a line have no finite circle.
// resolveArcPair and rebuild both ask this function, so a pair accepted while teaching is judged
// by the same rule when it is drawn. Use `out` only after a true result.
bool teachArc(ArcGeom& out, const Point2d& start, const Point2d& middle, const Point2d& end) {
  if (isNearlyCollinear(start, middle, end, 0.00001)) return false;
  return arcFrom3Points(out, start, middle, end);
}

namespace teach {

// Gives 0 when `from` is past the end or not a Spline point. With shapes Line, Spline, Spline,
// Spline, Line and `from` 1, j stops at 4 and the result is 3.
int countSplineRun(const std::vector<TeachPoint>& points, size_t from) {
  size_t j = from;
  while (j < points.size() && points[j].shape == TeachShape::Spline) ++j;
  return static_cast<int>(j - from);
}

// Looks at two points only and knows nothing of earlier pairs. For Arc points at 1 to 4 it is true
// at 1, 2 and 3, yet the pairs are 1-2 and 3-4, so a caller must walk from index 1 and skip two
// after each hit.
bool isArcPair(const std::vector<TeachPoint>& points, size_t l) {
  return l + 1 < points.size() && points[l].shape == TeachShape::Arc &&
         points[l + 1].shape == TeachShape::Arc;
}

std::unique_ptr<IEditableGlyph> makeArc(const ArcGeom& arc, const AxisPosition& from, const AxisPosition& to) {
  ArcSpec spec{arc, from, to};
  // The arc gives the plane position; the ends carry z, a, b and c.
  spec.startPos.x = spec.startPos.y = 0.0;
  spec.endPos.x = spec.endPos.y = 0.0;
  auto p = std::make_unique<CEditableArc>();
  if (!p->setArc(spec)) return nullptr;
  return p;
}

// Needs first <= last < points.size(): the unsigned `last - first + 1` would wrap otherwise.
// rebuild passes the point before the run as `first`, so the curve starts where the previous leg
// ended.
std::unique_ptr<IEditableGlyph> makeSpline(const std::vector<TeachPoint>& points, size_t first, size_t last) {
  SplinePiece def;
  def.degree = 3;
  def.fitPoints.reserve(last - first + 1);
  for (size_t i = first; i <= last; ++i) def.fitPoints.push_back({points[i].pose.x, points[i].pose.y, points[i].pose.z});
  AxisPosition start = points[first].pose, end = points[last].pose;
  // As in makeArc, the plane position comes from the curve itself, so the end poses keep only z,
  // a, b and c.
  start.x = start.y = end.x = end.y = 0.0;
  auto p = std::make_unique<CEditableSpline>();
  if (!p->setSpline(def, start, end) || !p->hasAnalyser()) return nullptr;
  return p;
}

}  // namespace teach

// The outlines are tessellated once at radius 1; draw multiplies them by the current zoom's scale.
// The arrow's tip is its middle point, the origin, which lets draw shift it onto the end of an
// outline.
CTeachProgram::CTeachProgram() {
  tessellateArc(turnOutlinePositive, ArcGeom::make({0.0, 0.0}, 1.0, 0.0, 1.5 * kPi), 0.02, 10.0);
  tessellateArc(turnOutlineNegative, ArcGeom::make({0.0, 0.0}, 1.0, -0.5 * kPi, kPi), 0.02, 10.0);
  arrowHead = {{-0.3, 0.5}, {0.0, 0.0}, {0.1, 0.5}};
}

// Defined here, not in the header, because destroying the unique_ptr elements needs the complete
// IEditableGlyph, which the header only declares.
CTeachProgram::~CTeachProgram() = default;

// Edits call this only after their last check, so a refused edit leaves the flags and the count
// alone.
void CTeachProgram::markChanged() {
  saved = false;
  changed = true;
  ++edits;
}

// ---- Edits ----

TeachInsert CTeachProgram::insertPoint(const TeachPoint& point, bool closeCircle) {
  if (!point.isValid()) return TeachInsert::InvalidPoint;
  const int count = static_cast<int>(points.size());
  // Both conditions matter: an empty list with another index falls through to NoCurrentPoint. The
  // shape is forced to Line because no leg ends at the first point; it only serves as the start of
  // the next one.
  if (count == 0 && currentIndex == -1) {
    TeachPoint first = point;
    first.shape = TeachShape::Line;
    points.push_back(first);
    currentIndex = 0;
    markChanged();
    rebuild();
    return TeachInsert::Inserted;
  }
  if (currentIndex < 0 || currentIndex >= count) return TeachInsert::NoCurrentPoint;
  const TeachPoint& current = points[static_cast<size_t>(currentIndex)];
  // An idle point may repeat the position of a working point, since it still records that the
  // laser goes off there.
  if (isNearAxis(point.pose, current.pose, 0.01) && !(point.isIdle() && !current.isIdle()))
    return TeachInsert::SamePosition;
  const int n = currentIndex + 1;
  // The insert may move the vector's storage, so the reference `current` must not be used from
  // here on; the index n stays good.
  points.insert(points.begin() + n, point);
  currentIndex = n;
  markChanged();
  // Must run before rebuild, as it can change shapes, append two points and move currentIndex to n
  // + 2.
  if (point.shape == TeachShape::Arc) resolveArcPair(n, closeCircle);
  rebuild();
  return TeachInsert::Inserted;
}

void CTeachProgram::resolveArcPair(int n, bool closeCircle) {
  // Arc points pair up from index 1 on; the new point must close a pair that starts before it.
  bool secondOfPair = false;
  // Repeats the pairing walk of rebuild, so both agree on which points belong together. With Arc
  // points at 1, 2 and 3 and n = 3, the walk takes 1-2 and ends at l = 3, so the new point is the
  // first of a pair and nothing is resolved yet.
  for (int l = 1; l < n;) {
    if (teach::isArcPair(points, static_cast<size_t>(l))) {
      if (l + 1 == n) secondOfPair = true;
      l += 2;
    } else {
      ++l;
    }
  }
  if (!secondOfPair || points.size() <= 2 || n < 2) return;
  TeachPoint& start = points[static_cast<size_t>(n - 2)];
  TeachPoint& pairStart = points[static_cast<size_t>(n - 1)];
  TeachPoint& end = points[static_cast<size_t>(n)];
  ArcGeom arc;
  if (!teachArc(arc, xyOf(start.pose), xyOf(pairStart.pose), xyOf(end.pose))) {
    pairStart.shape = TeachShape::Line;
    end.shape = TeachShape::Line;
    return;
  }
  // An end within 0.1 of the start already closes the figure, so no second pair is added.
  if (!closeCircle || isNear2d(xyOf(end.pose), xyOf(start.pose), 0.1)) return;
  // `opposite` and `back` are copies because the insert below can invalidate the references into
  // `points`. Copying `end` also gives them its Arc shape, layer and speed, so they form the next
  // pair.
  TeachPoint opposite = end;
  // Half a turn from the arc's middle angle is the middle of the open part: angles 0 and pi / 2
  // give pi / 4 + pi = 5 pi / 4.
  const Point2d o = arc.pointAtAngle((arc.startAngle + arc.endAngle) / 2.0 + kPi);
  opposite.pose.x = o.x;
  opposite.pose.y = o.y;
  TeachPoint back = end;
  back.pose = start.pose;
  points.insert(points.begin() + n + 1, {opposite, back});
  currentIndex = n + 2;
}

void CTeachProgram::deleteCurrentPoint() {
  const int count = static_cast<int>(points.size());
  if (currentIndex < 0 || currentIndex >= count) return;
  points.erase(points.begin() + currentIndex);
  // The point before the deleted one becomes current. Deleting index 0 keeps 0 while points
  // remain; an emptied list gets -1, which insertPoint requires for a new first point.
  currentIndex = currentIndex > 0 ? currentIndex - 1 : (points.empty() ? -1 : 0);
  markChanged();
  rebuild();
}

void CTeachProgram::replaceCurrentPoint(const TeachPoint& point) {
  if (!point.isValid() || currentIndex < 0 || currentIndex >= static_cast<int>(points.size())) return;
  TeachPoint& target = points[static_cast<size_t>(currentIndex)];
  // The shape stays because the neighbours' grouping into pairs and runs depends on it.
  const int shape = target.shape;
  target = point;
  target.shape = shape;
  if (shape != TeachShape::Line) target.motionKind = TeachMotionKind::Process;
  markChanged();
  rebuild();
}

void CTeachProgram::clear() {
  points.clear();
  currentIndex = -1;
  pickedIndex = -1;
  saved = true;
  changed = true;
  rebuild();
}

// ---- Current point and picking ----

int CTeachProgram::stepBack() {
  // At the first point this returns -1 and stays there, so the result tells the caller that there
  // was no step; it is not always the current index.
  const int target = currentIndex - 1;
  if (target >= 0) currentIndex = target;
  return target;
}

int CTeachProgram::stepForward() {
  if (currentIndex + 1 < static_cast<int>(points.size())) ++currentIndex;
  return currentIndex;
}

void CTeachProgram::setCurrentIndex(int index) {
  if (index >= 0 && index < static_cast<int>(points.size())) currentIndex = index;
}

int CTeachProgram::pickPoint(AxisPosition& pose, double x, double y, double tol) {
  pickedIndex = -1;
  const Point2d p{x, y};
  // The lowest index wins when marks coincide: on a closed circle the start is picked, not the
  // last point lying on it. `pose` is left untouched on a miss.
  for (size_t i = 0; i < pointMarks.size() && i < points.size(); ++i) {
    if (isNear2d(pointMarks[i], p, tol)) {
      pickedIndex = static_cast<int>(i);
      pose = points[i].pose;
      break;
    }
  }
  return pickedIndex;
}

void CTeachProgram::copyPoints(std::vector<TeachPoint>& out, int& index) const {
  out = points;
  index = currentIndex;
}

// ---- Queries and moves ----

Rect2d CTeachProgram::getBounds() const {
  Rect2d box;
  if (points.empty()) return box;
  // Starting from the first point keeps the origin out of the box unless a point lies there.
  box.minX = box.maxX = points.front().pose.x;
  box.minY = box.maxY = points.front().pose.y;
  for (const TeachPoint& p : points) box.include(xyOf(p.pose));
  return box;
}

AxisPosition CTeachProgram::firstPose() const { return points.empty() ? AxisPosition{} : points.front().pose; }

void CTeachProgram::translate(const AxisPosition& offset) {
  if (!isFiniteAxis(offset)) return;
  const Point2d d = xyOf(offset);
  // Points and derived data move together, so no rebuild is needed. A common offset leaves the
  // differences between points as they were, so the bits and directions of the axis marks still
  // hold.
  for (TeachPoint& p : points) p.pose = axisAdd(p.pose, offset);
  for (auto& g : primitives) g->translate6d(offset);
  for (TeachAxisMark& m : axisMarks) m.mid = m.mid + d;
  for (Point2d& m : pointMarks) m = m + d;
}

// ---- Derived drawing ----

void CTeachProgram::clearDerived() {
  primitives.clear();
  primitiveKinds.clear();
  axisMarks.clear();
  pointMarks.clear();
}

void CTeachProgram::rebuild() {
  clearDerived();
  const size_t n = points.size();
  // Every run of points between idle points takes the layer of its first point.
  bool runStart = true;
  int runLayer = 0;
  // This writes to the points themselves, not just the drawing. Layers 3, 5, idle, 2, 4 become 3,
  // 3, idle, 2, 2; the idle point keeps its own layer.
  for (TeachPoint& p : points) {
    if (p.isIdle()) {
      runStart = true;
      continue;
    }
    if (runStart) runLayer = p.layer;
    runStart = false;
    p.layer = runLayer;
  }

  pointMarks.reserve(n);
  for (const TeachPoint& p : points) pointMarks.push_back(xyOf(p.pose));

  primitives.reserve(n);
  primitiveKinds.reserve(n);
  // A null primitive is skipped in both lists, which keeps a kind at the same index as its
  // primitive.
  auto add = [&](std::unique_ptr<IEditableGlyph> g, int layer, int kind) {
    if (!g) return;
    g->layer = layer;
    primitives.push_back(std::move(g));
    primitiveKinds.push_back(kind);
  };
  // Each step consumes the points of one leg, which starts at points[l - 1]. A single Arc or
  // Spline point without a partner falls through to the straight segment at the end.
  for (size_t l = 1; l < n;) {
    if (teach::isArcPair(points, l)) {
      ArcGeom arc;
      if (teachArc(arc, xyOf(points[l - 1].pose), xyOf(points[l].pose), xyOf(points[l + 1].pose)))
        add(teach::makeArc(arc, points[l - 1].pose, points[l + 1].pose), points[l + 1].layer, 0);
      l += 2;
      continue;
    }
    const int run = teach::countSplineRun(points, l);
    if (run >= 2) {
      // Spline points at 4 to 7 give run 4 and last 7: the curve is fitted through points 3 to 7
      // and the walk goes on at 8. A run of two is treated as an arc, or as a straight segment
      // when no arc exists.
      const size_t last = l + static_cast<size_t>(run) - 1;
      if (run == 2) {
        ArcGeom arc;
        if (teachArc(arc, xyOf(points[l - 1].pose), xyOf(points[l].pose), xyOf(points[l + 1].pose))) {
          add(teach::makeArc(arc, points[l - 1].pose, points[l + 1].pose), points[l + 1].layer, 0);
        } else {
          add(std::make_unique<CEditableSegment>(points[l - 1].pose, points[l + 1].pose), points[l + 1].layer, 0);
        }
      } else {
        add(teach::makeSpline(points, l - 1, last), points[l].layer, 0);
      }
      l = last + 1;
      continue;
    }
    const TeachPoint& p = points[l];
    // The leg before an idle leg ends with the laser going off.
    if (p.isIdle() && !primitiveKinds.empty() && primitiveKinds.back() != TeachMotionKind::IdleMove &&
        primitiveKinds.back() < kLaserOffAfter) {
      // Kind 0 becomes 10 and 2 becomes 12, so draw can recover the motion kind by subtracting.
      // The check against kLaserOffAfter prevents a second addition when the first idle leg was
      // too short to be stored and another idle point follows.
      primitiveKinds.back() += kLaserOffAfter;
    }
    auto seg = std::make_unique<CEditableSegment>(points[l - 1].pose, p.pose);
    if (seg->pathLength >= 0.01) add(std::move(seg), p.layer, p.motionKind);
    ++l;
  }

  for (size_t i = 1; i < n; ++i) {
    const AxisPosition& a = points[i - 1].pose;
    const AxisPosition& b = points[i].pose;
    TeachAxisMark mark;
    // Axes 2 to 5 are z, a, b and c. If z rises by 5 and a falls by 3, the bits are 4 | 8 = 12 and
    // the direction is 1, taken from z alone.
    for (int axis = 2; axis < 6; ++axis) {
      const double d = b.at(axis) - a.at(axis);
      if (std::fabs(d) > 0.01) {
        if (mark.axisBits == 0) mark.direction = d > 0 ? 1 : -1;
        mark.axisBits |= 1 << axis;
      }
    }
    if (mark.axisBits == 0) continue;
    mark.mid = (xyOf(a) + xyOf(b)) * 0.5;
    axisMarks.push_back(mark);
  }
}

// ---- Drawing ----

namespace {

// Falls back to near-white without a parameter block or for a layer outside the table, so the
// index below stays in range.
void setLayerColor(IGlyphPainter& painter, int layer) {
  const SysParaBlock* block = getSysParaBlock();
  if (!block || layer < 0 || layer >= kLayerCount) {
    painter.setColor(0.99, 0.99, 0.99);
    return;
  }
  const LayerStyle& s = block->layers[layer].style;
  painter.setColor(s.red, s.green, s.blue);
}

}  // namespace

void CTeachProgram::draw(const Rect2d& view, const ViewportPx& viewport) {
  const int widthPx = viewport.right - viewport.left;
  if (widthPx <= 0) return;
  // Only the counts are compared; code that alters points in place without changing their number
  // must call rebuild itself.
  if (pointMarks.size() != points.size()) rebuild();
  // Drawing units per screen pixel, so marks keep their size on screen at any zoom. A view 200
  // wide on 800 pixels gives 0.25, hence p = 2 and s = 0.75.
  const double pixel = view.width() / widthPx;
  const double p = 8.0 * pixel;
  const int textHeight = static_cast<int>(labelSize);
  IGlyphPainter& painter = glyphPainter();
  painter.saveAttributes();

  // Legs by kind; the laser goes off at the end of a leg marked so.
  for (size_t i = 0; i < primitives.size() && i < primitiveKinds.size(); ++i) {
    const IEditableGlyph& g = *primitives[i];
    const bool laserOff = primitiveKinds[i] >= kLaserOffAfter;
    const int kind = laserOff ? primitiveKinds[i] - kLaserOffAfter : primitiveKinds[i];
    if (kind == TeachMotionKind::IdleMove) {
      painter.setColor(0.99, 0.99, 0.99);
      painter.enableStipple(2, 0xAAAA);
    } else {
      setLayerColor(painter, g.layer);
      if (kind == TeachMotionKind::PointWeld) painter.enableStipple(1, 0x8888);
    }
    if (!g.vertices.empty()) painter.drawPointList(g.vertices, GlMode::LineStrip);
    // Ends the stipple before the cross and the next leg, which would otherwise inherit it.
    painter.disableStipple();
    if (laserOff) {
      painter.setColor(0.99, 0, 0);
      painter.drawCross(xyOf(g.endPos), 5 * p);
    }
  }

  // Axis marks: the names of the moving axes, then an arrow turning with the first one.
  static const wchar_t* const names[4] = {L"Z", L"A", L"B", L"C"};
  std::vector<Point2d> turn, head;
  for (const TeachAxisMark& mark : axisMarks) {
    painter.pushMatrix();
    painter.translate(mark.mid.x, mark.mid.y, 0);
    painter.setColor(0.99, 0.99, 0.99);
    double x = 2 * p;
    for (int axis = 0; axis < 4; ++axis) {
      // 4 << axis matches the bits set in rebuild: 4 for z up to 32 for c. x advances only for
      // names drawn, so the labels leave no gaps.
      if (!(mark.axisBits & (4 << axis))) continue;
      painter.drawText(names[axis], textHeight, x, 0, 0);
      x += 1.2 * p;
    }
    painter.setColor(mark.axisBits & 4 ? 1 : 0, mark.axisBits & 8 ? 1 : 0, mark.axisBits & 16 ? 1 : 0);
    const double k = 1.5 * p;
    const bool negative = mark.direction == -1;
    turn.clear();
    for (const Point2d& q : negative ? turnOutlineNegative : turnOutlinePositive) turn.push_back(q * k);
    // The tip lands at (k, 0), the first point of the positive outline, or mirrored at (-k, 0),
    // the last point of the negative one.
    head.clear();
    for (const Point2d& q : arrowHead)
      head.push_back(negative ? Point2d{(-q.x - 1) * k, q.y * k} : Point2d{(q.x + 1) * k, q.y * k});
    painter.drawPointList(turn, GlMode::LineStrip);
    painter.drawPointList(head, GlMode::LineStrip);
    painter.popMatrix();
  }

  // Point marks with their numbers; the current point on top; the picked one framed.
  const double s = 3.0 * pixel;
  for (size_t i = 0; i < pointMarks.size(); ++i) {
    const Point2d& m = pointMarks[i];
    if (points[i].isSpotWeld()) {
      setLayerColor(painter, points[i].layer);
      painter.fillCircle(m, 1.5 * s);
    } else {
      painter.setColor(0.99, 0.99, 0.99);
      painter.fillCircle(m, s);
    }
    painter.drawText(std::to_wstring(i + 1), textHeight, m.x + 2 * s, m.y + 2 * s, 0);
  }
  if (currentIndex >= 0 && static_cast<size_t>(currentIndex) < pointMarks.size()) {
    painter.pushMatrix();
    // Raised slightly in z so that the green disc lies over the mark already drawn at the same
    // place.
    painter.translate(0, 0, 0.02);
    painter.setColor(0.1, 0.9, 0.1);
    painter.fillCircle(pointMarks[static_cast<size_t>(currentIndex)], 5 * pixel);
    painter.popMatrix();
  }
  if (pickedIndex >= 0 && static_cast<size_t>(pickedIndex) < pointMarks.size()) {
    painter.setColor(0.1, 0.8, 0.1);
    painter.drawSquare(pointMarks[static_cast<size_t>(pickedIndex)], 4 * s);
  }
  painter.restoreAttributes();
}

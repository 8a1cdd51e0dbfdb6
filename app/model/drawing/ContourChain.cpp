// Upkeep of the chain: vertex buffer and axis markers, closing, joining, merging, covering,
// arcs to splines and the smoothing test.
#include <algorithm>
#include <cmath>

#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GlyContour.h"

namespace {

// Path direction at the path-wise end (atEnd) or start of an element.
AxisPosition pathDirection(const ContourElement& e, bool atEnd) {
  // An element with negative direction is walked from its primitive's end to its start, so the
  // path-wise end lies at parameter 0 and the tangent there must also be negated.
  if (e.direction < 0) return axisScale(e.primitive->directionAt(atEnd ? 0.0 : 1.0), -1.0);
  return e.primitive->directionAt(atEnd ? 1.0 : 0.0);
}

std::unique_ptr<IEditableGlyph> splineFromArc(const ArcSpec& arc, int layer) {
  auto s = std::make_unique<CEditableSpline>();
  // A null result tells arcsToSplines to leave the original element in place.
  if (!s->setFromArc(arc)) return nullptr;
  s->layer = layer;
  return s;
}

}  // namespace

// The flag handed to setEndPoint names the primitive's own start. For a reversed element the path
// start is the primitive's end, so pathStart true with direction -1 gives false.
void CGlyContour::setPathEndPoint(ContourElement& e, const AxisPosition& p, bool pathStart) {
  e.primitive->setEndPoint(p, pathStart == (e.direction > 0));
}

bool CGlyContour::endsClosed(double tol) const { return isNearAxis(startPos, endPos, tol); }

// Joins the outlines of the elements in path order and derives the axis marks in the same pass. It
// reads the elements as they are now, so it has to run after any change to their number, order or
// ends.
void CGlyContour::rebuildVertexBuffer() {
  noteGraphLooksChanged(this);
  vertices.clear();
  const bool shared = elements.size() == 1 && elements.front().direction > 0;
  if (shared) {
    // A lone primitive in its own direction: its outline is the contour's.
    vertices = elements.front().primitive->vertices;
  } else {
    size_t total = 0;
    for (const ContourElement& e : elements) total += e.primitive->vertices.size();
    // The sum is an upper bound, because the shared joint points are left out below.
    vertices.reserve(total);
  }
  if (hasExtras()) extras().axisMarks.clear();
  // Consecutive elements that turn the same axes the same way, each starting where the one before
  // ends, share one mark from the first start to the last end, placed at the middle element: a
  // ramp or a turn cut into many pieces is labelled once, not with a pile of texts.
  std::vector<std::pair<size_t, size_t>> runs;  // the elements of each mark, first and last
  for (size_t k = 0; k < elements.size(); ++k) {
    const ContourElement& e = elements[k];
    const IEditableGlyph& g = *e.primitive;
    const PointList& v = g.vertices;
    const size_t n = v.size();
    if (n > 0 && !shared) {
      if (e.direction > 0) {
        // Each later element skips its first point in path order, since that repeats the end of
        // the one before. Only the very first point is added separately: outlines of 3 and 4
        // points give 6, not 7.
        if (vertices.empty()) vertices.push_back(v.front());
        vertices.insert(vertices.end(), v.begin() + 1, v.end());
      } else {
        if (vertices.empty()) vertices.push_back(v.back());
        vertices.insert(vertices.end(), v.rbegin() + 1, v.rend());
      }
    }
    AxisChangeMark mark;
    // Axes 2 to 5 are the ones drawAxisMarks names Z, A, B and C. Changes of up to 0.01 count as
    // none. The sign comes from the first axis that changes: Z from 5 to 2 with A from 0 to 90
    // gives mask 4 + 8 = 12 and sign -1.
    for (int axis = 2; axis < 6; ++axis) {
      const double d = g.endPos.at(axis) - g.startPos.at(axis);
      if (std::fabs(d) > 0.01) {
        if (mark.axisMask == 0) mark.sign = d > 0 ? 1 : -1;
        mark.axisMask |= 1 << axis;
      }
    }
    if (mark.axisMask == 0) continue;
    // An element without an axis change leaves a gap in the indices and so ends the run, even if
    // the next one turns the same way. The entries of runs and axisMarks are added together and
    // share their index.
    if (!runs.empty() && runs.back().second + 1 == k) {
      AxisChangeMark& last = extras().axisMarks.back();
      if (last.axisMask == mark.axisMask && last.sign == mark.sign &&
          isNearAxis(last.endPos, g.startPos, joinTolerance)) {
        last.endPos = g.endPos;
        runs.back().second = k;
        continue;
      }
    }
    mark.startPos = g.startPos;
    mark.endPos = g.endPos;
    extras().axisMarks.push_back(mark);
    runs.emplace_back(k, k);
  }
  for (size_t m = 0; m < axisMarks().size(); ++m) {
    // The middle is known only once a run is complete, hence the second pass. Integer division
    // picks the earlier of two middle elements: a run from 3 to 6 is labelled at element 4.
    const size_t middle = (runs[m].first + runs[m].second) / 2;
    extras().axisMarks[m].mid = xyOf(elements[middle].primitive->pointAt(0.5));
  }
}

// Makes the two ends meet exactly by moving one of them. A non-finite tolerance leaves the contour
// untouched, but a finite one that is not met also resets the closed flag.
bool CGlyContour::closeIfNear(double tol) {
  if (elements.empty() || !std::isfinite(tol)) return false;
  closed = endsClosed(tol) ? 1 : 0;
  if (!closed) return false;
  ContourElement& first = elements.front();
  ContourElement& last = elements.back();
  const int lastType = last.primitive->type;
  const int firstType = first.primitive->type;
  bool moveLast;
  // Segments are the first choice for moving and arcs the last. The last element is preferred on a
  // tie; with an arc at the end and a spline at the start, the start is moved.
  if (lastType == GlyphType::Segment) moveLast = true;
  else if (firstType == GlyphType::Segment) moveLast = false;
  else if (lastType != GlyphType::Arc) moveLast = true;
  else moveLast = firstType == GlyphType::Arc;
  if (moveLast) {
    setPathEndPoint(last, startPos, false);
    endPos = startPos;
  } else {
    setPathEndPoint(first, endPos, true);
    startPos = endPos;
  }
  // Totals and orientation depend on the end point just moved, so they are computed after it.
  recomputeTotals();
  clearMotionCache();
  computeOrientation();
  return true;
}

// Takes over the elements of the other contour and leaves it empty. The pairings are tried in a
// fixed order, so if several ends fit, appending without reversal wins. On false neither contour
// has been changed.
bool CGlyContour::joinContour(CGlyContour& other, bool rebuild) {
  if (closed || elements.empty() || other.elements.empty() || &other == this) return false;
  const double tol = joinTolerance;
  ContourElements& src = other.elements;
  if (isNearAxis(endPos, other.startPos, tol)) {
    for (ContourElement& e : src) elements.push_back(std::move(e));
    endPos = other.endPos;
  } else if (isNearAxis(endPos, other.endPos, tol)) {
    // End meets end, so the other contour is walked backwards: a, b, c with directions 1, 1, -1
    // are appended as c, b, a with 1, -1, -1.
    for (size_t k = src.size(); k-- > 0;) {
      src[k].direction = -src[k].direction;
      elements.push_back(std::move(src[k]));
    }
    endPos = other.startPos;
  } else if (isNearAxis(startPos, other.endPos, tol)) {
    // Going from back to front while pushing to the front keeps the original order, so no
    // direction changes.
    for (size_t k = src.size(); k-- > 0;) elements.push_front(std::move(src[k]));
    startPos = other.startPos;
  } else if (isNearAxis(startPos, other.startPos, tol)) {
    // Pushing to the front in forward order reverses the sequence, which is why each direction is
    // flipped as well.
    for (ContourElement& e : src) {
      e.direction = -e.direction;
      elements.push_front(std::move(e));
    }
    startPos = other.endPos;
  } else {
    return false;
  }
  // The other contour's lengths and bounds are read before its update, which then works on an
  // empty element list.
  addLengths(other);
  bounds.include(other.bounds);
  src.clear();
  other.update();
  closed = endsClosed(joinTolerance) ? 1 : 0;
  if (closed) computeOrientation();
  // With rebuild false the vertex buffer and axis marks still show the state before the join,
  // until the caller rebuilds them.
  if (rebuild) rebuildVertexBuffer();
  startPoint = startPos;
  clearMotionCache();
  return true;
}

// Builds a new chain by either stretching the last kept element to the end of the next one or
// keeping that next one. Consecutive elements stay connected because a dropped element always
// hands its path end on.
bool CGlyContour::simplify() {
  if (elements.size() < 2) return true;
  ContourElements kept;
  kept.push_back(std::move(elements.front()));
  for (size_t i = 1; i < elements.size(); ++i) {
    ContourElement& e = elements[i];
    ContourElement& last = kept.back();
    const AxisPosition far = e.pathEnd();
    // The first element is kept whatever its length, as there is none before it to take over its
    // end.
    if (e.primitive->pathLength < 0.01) {
      setPathEndPoint(last, far, false);
      continue;
    }
    if (last.primitive->type == GlyphType::Segment && e.primitive->type == GlyphType::Segment) {
      // Multiplying by the direction turns both tangents into path directions, so two collinear
      // segments stored in opposite senses still merge. The last kept segment is read afresh each
      // time, so later pieces are compared with the merged line.
      const AxisPosition u = axisScale(last.primitive->directionAt(0.0), last.direction);
      const AxisPosition v = axisScale(e.primitive->directionAt(0.0), e.direction);
      if (isNearAxis(u, v, 0.03)) {
        setPathEndPoint(last, far, false);
        continue;
      }
    }
    kept.push_back(std::move(e));
  }
  elements.swap(kept);
  clearMotionCache();
  return true;
}

// Each probe may lie on a different element of this contour, so an element that spans a joint can
// still be covered. An empty list counts as covered.
bool CGlyContour::coversElements(const ContourElements& others, double tol) const {
  auto onThis = [&](const Point2d& p) {
    for (const ContourElement& e : elements) {
      if (e.primitive->hitTestPath2d(nullptr, nullptr, p, tol, false)) return true;
    }
    return false;
  };
  for (const ContourElement& o : others) {
    if (!allPathProbesOn(*o.primitive, onThis)) return false;
  }
  return true;
}

bool CGlyContour::arcsToSplines() {
  if (!hasArcs()) return false;
  bool replaced = false;
  // Runs backwards because a polyline may become several elements: if element 2 turns into three,
  // they take places 2 to 4 and the loop goes on with 1, whose index has not moved.
  for (size_t k = elements.size(); k-- > 0;) {
    ContourElement& e = elements[k];
    IEditableGlyph* g = e.primitive.get();
    if (g->type == GlyphType::Arc) {
      if (auto s = splineFromArc(static_cast<CEditableArc*>(g)->arcSpec(), g->layer)) {
        e.primitive = std::move(s);
        replaced = true;
      }
    } else if (g->type == GlyphType::Circle) {
      const auto* c = static_cast<CEditableCircle*>(g);
      // The circle is passed as an arc of a full turn with the same pose at both ends.
      const ArcSpec spec{ArcGeom::make(c->centre(), c->radius(), 0.0, geo::kTwoPi), c->start(), c->start()};
      if (auto s = splineFromArc(spec, g->layer)) {
        e.primitive = std::move(s);
        replaced = true;
      }
    } else if (g->type == GlyphType::Lwpoly && g->hasArcs()) {
      const auto* poly = static_cast<CEditableLwpoly*>(g);
      // Every piece gets the polyline's start pose at both ends; only the geometry of the piece
      // differs.
      const AxisPosition pose = poly->start();
      std::vector<ContourElement> parts;
      bool ok = true;
      for (const PolyPiece& piece : poly->pieces()) {
        std::unique_ptr<IEditableGlyph> q;
        if (piece.isArc) {
          q = splineFromArc(ArcSpec{piece.arc, pose, pose}, g->layer);
        } else {
          auto seg = std::make_unique<CEditableSegment>();
          if (seg->setLine(pose, pose, piece.line.start.x, piece.line.start.y, piece.line.end.x,
                           piece.line.end.y)) {
            seg->layer = g->layer;
            q = std::move(seg);
          }
        }
        // One piece that cannot be built discards all parts, so a polyline is replaced completely
        // or not at all.
        if (!q) {
          ok = false;
          break;
        }
        parts.push_back({std::move(q), e.direction});
      }
      if (!ok || parts.empty()) continue;
      // The pieces come in the polyline's own order. In a reversed element the last piece is
      // reached first, so the list is turned round while each piece keeps the negative direction.
      if (e.direction < 0) std::reverse(parts.begin(), parts.end());
      // Erasing destroys the polyline and invalidates e and g, so everything needed from them has
      // been read by now.
      elements.erase(elements.begin() + static_cast<std::ptrdiff_t>(k));
      elements.insert(elements.begin() + static_cast<std::ptrdiff_t>(k), std::make_move_iterator(parts.begin()),
                      std::make_move_iterator(parts.end()));
      replaced = true;
    }
  }
  if (replaced) clearMotionCache();
  return replaced;
}

// Only short elements can trigger smoothing: a polyline by itself, any other type when it
// continues the direction of the element before it.
bool CGlyContour::needsSmoothing(double limit) const {
  if (!std::isfinite(limit)) return false;
  for (size_t i = 0; i < elements.size(); ++i) {
    const ContourElement& e = elements[i];
    if (!e.primitive->isShorterThan(limit, 20.0 * limit)) continue;
    if (e.primitive->type == GlyphType::Lwpoly) return true;
    // The first element has no predecessor here; the joint between last and first of a closed
    // contour is not tested.
    if (i == 0) continue;
    if (isNearAxis(pathDirection(elements[i - 1], true), pathDirection(e, false), 0.01)) return true;
  }
  return false;
}

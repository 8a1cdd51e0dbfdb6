// Building the chain (append, join, extract, reverse), the update of every derived value, the
// start-fraction and over-cut setters and the transforms.
#include <algorithm>
#include <cmath>

#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GlyContour.h"

namespace {

AxisPosition lerp(const AxisPosition& a, const AxisPosition& b, double t) {
  return axisAdd(a, axisScale(axisSub(b, a), t));
}

// Replaces only the position and keeps the a, b and c values of the pose; p is a copy, so the
// caller's pose stays as it was.
AxisPosition withXYZ(AxisPosition p, const Point3d& q) {
  p.x = q.x;
  p.y = q.y;
  p.z = q.z;
  return p;
}

// Both ends take the same pose, so a segment made here has no travel in a, b or c.
std::unique_ptr<IEditableGlyph> segmentBetween(const AxisPosition& pose, const Point3d& a, const Point3d& b) {
  return std::make_unique<CEditableSegment>(withXYZ(pose, a), withXYZ(pose, b));
}

// The primitives a spline becomes when it joins a contour: its smooth pieces, short ones as
// segments, degenerate ones dropped.
std::vector<std::unique_ptr<IEditableGlyph>> splinePieces(const CEditableSpline& spline) {
  std::vector<std::unique_ptr<IEditableGlyph>> out;
  std::vector<SplinePiece> pieces;
  spline.splitAt(pieces);
  const AxisPosition pose = spline.splineStart();
  for (const SplinePiece& piece : pieces) {
    const std::vector<Point3d>& pts = piece.controlPoints;
    if (pts.size() <= 1) continue;
    // With three control points or fewer only the chord is kept, and not even that when its ends
    // lie within 0.01 of each other.
    if (pts.size() <= 3) {
      if (!isNearPoint3d(pts.front(), pts.back(), 0.01)) out.push_back(segmentBetween(pose, pts.front(), pts.back()));
      continue;
    }
    auto s = std::make_unique<CEditableSpline>();
    if (!s->setSplineWithEnds(piece, pose, pose) || s->pathLength < 0.01) continue;
    Point3d ends[2];
    // A curve that is straight to within 0.00001 is stored as a segment between the ends the test
    // reports.
    if (s->isStraight(ends, 0.00001)) {
      out.push_back(segmentBetween(pose, ends[0], ends[1]));
    } else {
      out.push_back(std::move(s));
    }
  }
  // If the split gives nothing, the whole spline is tried as one piece. Should that fail too, the
  // result is empty and appendElement refuses the spline.
  if (pieces.empty()) {
    auto s = std::make_unique<CEditableSpline>();
    if (s->setSpline(spline.definition(), spline.splineStart(), spline.splineEnd())) out.push_back(std::move(s));
  }
  // New pieces do not know the layer of their source, and appendElement takes the contour's layer
  // from the first piece.
  for (auto& p : out) p->layer = spline.layer;
  return out;
}

// The stretch [a, b] of an element in path direction as a new primitive (none for a polyline,
// whose pieces go through the motion-path builder).
std::unique_ptr<IEditableGlyph> cutElement(const ContourElement& e, double a, double b) {
  // A bound within 1e-8 of an end counts as no cut, so the element's exact end position is reused
  // instead of an interpolated one.
  const bool cutStart = a > 1e-8, cutEnd = b < 0.99999999;
  const IEditableGlyph& g = *e.primitive;
  const bool reversed = e.direction < 0;
  switch (g.type) {
    case GlyphType::Point: return g.clone();
    case GlyphType::Segment: {
      // pathStart and pathEnd already follow the direction, so a reversed segment needs no special
      // case.
      const AxisPosition s = e.pathStart(), t = e.pathEnd();
      return std::make_unique<CEditableSegment>(cutStart ? lerp(s, t, a) : s, cutEnd ? lerp(s, t, b) : t);
    }
    case GlyphType::Arc:
    case GlyphType::Circle: {
      ArcSpec spec;
      if (g.type == GlyphType::Arc) {
        spec = static_cast<const CEditableArc&>(g).arcSpec();
        // Reversed before the cut, so that a and b count along the path from here on.
        if (reversed) spec.reverse();
      } else {
        const auto& c = static_cast<const CEditableCircle&>(g);
        // A circle is treated as a full turn from angle 0 that starts and ends at the same
        // position. Below, only its angles are cut.
        spec = {ArcGeom::make(c.centre(), c.radius(), 0.0, geo::kTwoPi), c.start(), c.start()};
        if (reversed) spec.arc.reverse();
      }
      // Both cuts are measured on the uncut arc. With a start angle of 0, a sweep of 100 degrees,
      // a = 0.25 and b = 0.75 the result runs from 25 to 75; interpolating the start position
      // against the already shortened end would put it in the wrong place.
      const ArcSpec whole = spec;
      const double sweep = whole.arc.sweep();
      if (cutEnd) {
        spec.arc.endAngle = whole.arc.startAngle + b * sweep;
        if (g.type == GlyphType::Arc) spec.endPos = lerp(whole.startPos, whole.endPos, b);
      }
      if (cutStart) {
        spec.arc.startAngle = whole.arc.startAngle + a * sweep;
        if (g.type == GlyphType::Arc) spec.startPos = lerp(whole.startPos, whole.endPos, a);
      }
      spec.arc.normalize();
      auto arc = std::make_unique<CEditableArc>();
      if (!arc->setArc(spec)) return nullptr;
      return arc;
    }
    case GlyphType::Spline: {
      const auto& sp = static_cast<const CEditableSpline&>(g);
      SplinePiece piece = sp.definition();
      std::vector<double> cuts;
      // Cuts on the stored curve; a reversed element keeps the mirrored stretch.
      const double lo = reversed ? 1.0 - b : a, hi = reversed ? 1.0 - a : b;
      // The flags change sides together with the bounds: the stretch 0.2..0.5 of a reversed
      // element is 0.5..0.8 on the stored curve, and its upper cut belongs to the path's start.
      const bool cutLo = reversed ? cutEnd : cutStart, cutHi = reversed ? cutStart : cutEnd;
      // a and b are shares of the length, which on a spline differ from the curve parameter, hence
      // the conversion.
      if (cutLo) cuts.push_back(sp.parameterAtLength(lo));
      if (cutHi) cuts.push_back(sp.parameterAtLength(hi));
      if (!cuts.empty()) {
        std::unique_ptr<ISpline3DAnalyer> analyser(newSpline3DAnalyer());
        std::vector<SplinePiece> parts;
        if (analyser->setNurbs(piece.controlPoints, piece.knots, 0, 3) && analyser->splitAt(parts, cuts) &&
            parts.size() == cuts.size() + 1) {
          // Two cuts leave three parts and the middle one is wanted. With one cut it is the second
          // part after a low cut and the first before a high one.
          piece = cuts.size() == 2 ? parts[1] : (cutLo ? parts[1] : parts[0]);
        }
      }
      // Turned only after cutting, since the parameters belong to the stored curve. The ends below
      // are in path direction again.
      if (reversed) piece.reverse();
      const AxisPosition s = e.pathStart(), t = e.pathEnd();
      auto out = std::make_unique<CEditableSpline>();
      if (!out->setSplineWithEnds(piece, cutStart ? lerp(s, t, a) : s, cutEnd ? lerp(s, t, b) : t)) return nullptr;
      return out;
    }
    default: return nullptr;
  }
}

}  // namespace

void CGlyContour::addLengths(const IGlyph& g) {
  pathLength += g.pathLength;
  xyLength += g.xyLength;
  zTravel += g.zTravel;
  aTravel += g.aTravel;
  bTravel += g.bTravel;
  cTravel += g.cTravel;
}

void CGlyContour::recomputeTotals() {
  pathLength = xyLength = zTravel = aTravel = bTravel = cTravel = 0.0;
  bounds = Rect2d();
  for (size_t i = 0; i < elements.size(); ++i) {
    const IEditableGlyph& g = *elements[i].primitive;
    addLengths(g);
    // The first box replaces the blank one instead of being merged with it, so the blank
    // rectangle's values never enter the result.
    if (i == 0) bounds = g.bounds;
    else bounds.include(g.bounds);
  }
}

// Clears what is derived from the elements. Crafts and fixed positions themselves stay and only
// lose their computed points, so refreshDerived can place them again once the contour has
// elements.
void CGlyContour::resetToEmpty() {
  noteGraphLooksChanged(this);
  pathLength = xyLength = zTravel = aTravel = bTravel = cTravel = 0.0;
  bounds = Rect2d();
  startPos = endPos = startPoint = AxisPosition{};
  closed = 0;
  startFraction = 0.0;
  vertices.clear();
  if (hasExtras()) {
    ContourExtras& x = extras();
    x.axisMarks.clear();
    x.overCutTrack.clear();
    for (PositionCraft& c : x.openCrafts) c.point = AxisPosition{};
    for (PositionCraft& c : x.closeCrafts) c.point = AxisPosition{};
    // Stays as long as fixedPositions, one point per entry.
    x.fixedPositionPoints.assign(x.fixedPositions.size(), Point2d{});
  }
  clearMotionCache();
}

// Takes the primitive in every case: when the contour refuses it, it is destroyed on return. The
// overload below leaves a refused primitive with the caller.
bool CGlyContour::appendElement(std::unique_ptr<IEditableGlyph>&& p, bool rebuild) {
  std::unique_ptr<IEditableGlyph> owned = std::move(p);
  return appendElement(owned, rebuild);
}

// Adds a primitive at whichever end it touches, turning it if needed. On failure p is untouched.
// On success p is null, except for a spline, which is copied into pieces and stays with the
// caller.
bool CGlyContour::appendElement(std::unique_ptr<IEditableGlyph>& p, bool rebuild) {
  if (!p || closed) return false;
  const bool isPoint = p->type == GlyphType::Point;
  // A point is accepted only as the first element.
  if (isPoint && !elements.empty()) return false;
  const bool wasEmpty = elements.empty();
  int direction = 1;
  bool atEnd = true;
  if (!wasEmpty) {
    const double tol = joinTolerance;
    // The tests run in order of preference: the contour's end before its start, and the
    // primitive's own direction first at the end. For a contour ending at (5, 0), a segment from
    // (10, 0) to (5, 0) matches the second test and is appended with direction -1. The empty first
    // branch keeps the defaults.
    if (isNearAxis(endPos, p->startPos, tol)) {
    } else if (isNearAxis(endPos, p->endPos, tol)) {
      direction = -1;
    } else if (isNearAxis(startPos, p->startPos, tol)) {
      direction = -1;
      atEnd = false;
    } else if (isNearAxis(startPos, p->endPos, tol)) {
      atEnd = false;
    } else {
      return false;
    }
  }
  std::vector<std::unique_ptr<IEditableGlyph>> pieces;
  if (p->type == GlyphType::Spline) {
    pieces = splinePieces(static_cast<const CEditableSpline&>(*p));
    if (pieces.empty()) return false;
  } else {
    pieces.push_back(std::move(p));
  }
  // Pieces come in the spline's own order; for a reversed spline the last one comes first along
  // the path.
  if (direction < 0) std::reverse(pieces.begin(), pieces.end());
  if (wasEmpty) {
    setLayer(pieces.front()->layer);
    pathLength = xyLength = zTravel = aTravel = bTravel = cTravel = 0.0;
    // Starting from a real box keeps the old bounds out; including the first piece again below
    // changes nothing.
    bounds = pieces.front()->bounds;
  }
  for (auto& q : pieces) {
    addLengths(*q);
    bounds.include(q->bounds);
  }
  if (atEnd) {
    for (auto& q : pieces) elements.push_back({std::move(q), direction});
  } else {
    // Each push_front lands before the previous one, so going from last to first leaves pieces[0]
    // at the very front.
    for (size_t k = pieces.size(); k-- > 0;) elements.push_front({std::move(pieces[k]), direction});
  }
  startPos = elements.front().pathStart();
  endPos = elements.back().pathEnd();
  // A path no longer than the tolerance would have its two ends close together and look closed, so
  // it stays open: with a tolerance of 0.1, a segment of 0.05 is not tested. A point has no length
  // and is tested regardless.
  if (joinTolerance < pathLength || isPoint) closed = endsClosed(joinTolerance) ? 1 : 0;
  if (closed) computeOrientation();
  if (rebuild) rebuildVertexBuffer();
  startPoint = startPos;
  clearMotionCache();
  return true;
}

void CGlyContour::appendElements(std::vector<std::unique_ptr<IEditableGlyph>>& list, bool rebuild) {
  // The vertex buffer is rebuilt once at the end instead of after each primitive. Results are
  // ignored, so a primitive that does not fit remains in the list while the next ones are still
  // tried.
  for (auto& p : list) appendElement(p, false);
  if (rebuild) rebuildVertexBuffer();
}

// Moves the elements of the other contour into this one where two ends meet within tol, and leaves
// the other one empty but alive. When false is returned, neither contour has changed.
bool CGlyContour::joinContourSnapped(CGlyContour& other, double tol, bool rebuild) {
  if (closed || elements.empty() || other.elements.empty() || &other == this || !std::isfinite(tol)) {
    return false;
  }
  ContourElements& src = other.elements;
  int which;
  // Cases: 1 our end to their start, 2 end to end, 3 our start to their end, 4 start to start. In
  // 2 and 4 the other path has to be turned.
  if (isNearAxis(endPos, other.startPos, tol)) which = 1;
  else if (isNearAxis(endPos, other.endPos, tol)) which = 2;
  else if (isNearAxis(startPos, other.endPos, tol)) which = 3;
  else if (isNearAxis(startPos, other.startPos, tol)) which = 4;
  else return false;

  const bool atEnd = which <= 2;
  ContourElement& mine = atEnd ? elements.back() : elements.front();
  // The other contour's end that meets this one: its path start (cases 1, 4) or end (2, 3).
  const bool otherStartSide = which == 1 || which == 4;
  ContourElement& theirs = otherStartSide ? src.front() : src.back();
  // Both are copies, taken before the snap, because update below rewrites the stored ends.
  const AxisPosition here = atEnd ? endPos : startPos;
  const AxisPosition there = otherStartSide ? other.startPos : other.endPos;
  // One side is pulled onto the other to close the gap. Normally our element moves; if it is an
  // arc, theirs is moved instead, so our arc keeps its shape. The contour that was altered is
  // updated at once, since the totals are added up further down.
  if (mine.primitive->type == GlyphType::Arc) {
    setPathEndPoint(theirs, here, otherStartSide);
    other.update();
  } else {
    setPathEndPoint(mine, there, !atEnd);
    update();
  }
  switch (which) {
    case 1:
      for (ContourElement& e : src) elements.push_back(std::move(e));
      break;
    case 2:
      // Walked from the back with each direction flipped, which is the other path run backwards.
      for (size_t k = src.size(); k-- > 0;) {
        src[k].direction = -src[k].direction;
        elements.push_back(std::move(src[k]));
      }
      break;
    case 3:
      // Last to first, so that their order survives the push_front.
      for (size_t k = src.size(); k-- > 0;) elements.push_front(std::move(src[k]));
      break;
    default:
      // First to last turns their order round, which matches the flipped directions.
      for (ContourElement& e : src) {
        e.direction = -e.direction;
        elements.push_front(std::move(e));
      }
      break;
  }
  // Has to come before other.update(), which sets the other contour's totals to zero once its list
  // is empty.
  addLengths(other);
  bounds.include(other.bounds);
  src.clear();
  other.update();
  startPos = elements.front().pathStart();
  endPos = elements.back().pathEnd();
  closed = endsClosed(joinTolerance) ? 1 : 0;
  if (closed) computeOrientation();
  else closeIfNear(tol);
  if (rebuild) rebuildVertexBuffer();
  startPoint = startPos;
  clearMotionCache();
  return true;
}

// Copies the stretch between two shares of the path into new primitives. With to less than from it
// runs over the path's end and on from its beginning. An empty result still returns true, for
// instance when from equals to.
bool CGlyContour::extractRange(std::vector<std::unique_ptr<IEditableGlyph>>& out, double from, double to) const {
  out.clear();
  if (elements.empty() || !std::isfinite(from) || !std::isfinite(to)) return false;
  const size_t n = elements.size();
  const ContourLocation s = locateFraction(from), e = locateFraction(to);
  long long count = static_cast<long long>(e.index) - static_cast<long long>(s.index) + 1;
  // With 4 elements, from in element 3 and to in element 0, the count is 0 - 3 + 1 + 4 = 2:
  // elements 3 and 0. If both lie in the same element, it is visited twice, first for its tail and
  // last for its head.
  if (to < from) count += static_cast<long long>(n);
  for (long long k = 0; k < count; ++k) {
    const ContourElement& el = elements[(s.index + static_cast<size_t>(k)) % n];
    // Only the first and the last visit are partial; those between take the whole element.
    const double a = k == 0 ? s.local : 0.0;
    const double b = k == count - 1 ? e.local : 1.0;
    if (b - a < 1e-8) continue;
    if (el.primitive->type == GlyphType::Lwpoly) {
      const auto& poly = static_cast<const CEditableLwpoly&>(*el.primitive);
      std::vector<PolyPiece> pieces = poly.pieces();
      // a and b count along the path, so the pieces of a reversed polyline are turned before they
      // are measured.
      if (el.direction < 0) reversePolyPieces(pieces);
      std::vector<PathSegment> segs;
      polylineSegments(segs, pieces, poly.start(), a, b);
      for (const PathSegment& sg : segs) {
        if (sg.kind == static_cast<int32_t>(PathSegmentKind::Line)) {
          out.push_back(std::make_unique<CEditableSegment>(sg.points[0], sg.points[1]));
        } else {
          auto arc = std::make_unique<CEditableArc>();
          if (arc->setArc(sg.arc)) out.push_back(std::move(arc));
        }
      }
      continue;
    }
    // cutElement gives null when it cannot build the piece, which is then left out.
    if (auto piece = cutElement(el, a, b)) out.push_back(std::move(piece));
  }
  return true;
}

// Flips the order and the direction of the elements; the primitives stay as they are, so lengths
// and bounds need no new computation.
bool CGlyContour::reverse() {
  std::reverse(elements.begin(), elements.end());
  for (ContourElement& e : elements) e.direction = -e.direction;
  if (closed) {
    // The start stays at the same place, now measured from the other side: 0.25 becomes 0.75. A
    // start of 0 becomes 1, which is brought back to 0 to stay below 1.
    startFraction = 1.0 - startFraction;
    if (std::fabs(startFraction - 1.0) < 1e-8) startFraction = 0.0;
  }
  std::swap(startPos, endPos);
  // Seen along the reversed path, the inside lies on the other hand.
  interiorLeft = !interiorLeft;
  rebuildVertexBuffer();
  refreshDerived();
  return false;
}

// Derives everything again from the elements; needed after any change to a primitive that is not a
// plain shift. The totals come first, because the over-cut track divides by pathLength.
void CGlyContour::update() {
  recomputeTotals();
  if (elements.empty()) {
    resetToEmpty();
    return;
  }
  startPos = elements.front().pathStart();
  endPos = elements.back().pathEnd();
  closed = endsClosed(joinTolerance) ? 1 : 0;
  // An open contour starts at its first element; setStartFraction keeps the same rule.
  if (!closed) startFraction = 0.0;
  rebuildVertexBuffer();
  refreshDerived();
}

// Renews what depends on the start and the length. It relies on startFraction, closed and
// pathLength being up to date and does not compute them.
void CGlyContour::refreshDerived() {
  noteGraphLooksChanged(this);
  clearMotionCache();
  if (elements.empty()) {
    startPoint = AxisPosition{};
    if (hasExtras()) extras().overCutTrack.clear();
    return;
  }
  refreshStartPoint();
  rebuildOverCutTrack();
  updateCraftPoints(0);
  updateFixedPositionPoints();
}

void CGlyContour::setStartFraction(double f) {
  if (!std::isfinite(f)) return;
  // Wraps any value into one turn: 1.25 gives 0.25, -0.25 gives 0.75 and 1.0 gives 0.
  f -= std::floor(f);
  startFraction = closed ? f : 0.0;
  refreshStartPoint();
  rebuildOverCutTrack();
}

void CGlyContour::setOverCut(double v) {
  if (!std::isfinite(v)) return;
  // An open contour has no over-cut, so whatever is passed is stored as 0.
  overCut = closed ? v : 0.0;
  rebuildOverCutTrack();
}

void CGlyContour::rebuildOverCutTrack() {
  noteGraphLooksChanged(this);
  clearMotionCache();
  // Cleared before the early returns, so a contour that no longer has an over-cut keeps no old
  // track.
  if (hasExtras()) extras().overCutTrack.clear();
  const double s = startFraction, L = pathLength, o = activeOverCut();
  if (elements.empty() || !(L > 0.0)) return;
  double begin, end;
  // A positive value runs on past the start: s = 0.95, o = 10 and L = 100 end at 1.05, wrapped to
  // 0.05. A negative one covers the stretch before the start: s = 0.05 and o = -10 begin at 0.95.
  // Within 0.05 of zero there is no track.
  if (o > 0.05) {
    begin = s;
    end = s + o / L;
    if (end > 1.0) end -= 1.0;
  } else if (o < -0.05) {
    begin = s + o / L;
    if (begin < 0.0) begin += 1.0;
    end = s;
  } else {
    return;
  }
  if (begin <= end) {
    sampleRange(extras().overCutTrack, begin, end, 0.02, 0.5, 5);
  } else {
    std::vector<Point2d> tail;
    LazyList<Point2d>& track = extras().overCutTrack;
    // A stretch across the seam is sampled in two parts, up to 1 and from 0, and joined in path
    // order.
    sampleRange(track, begin, 1.0, 0.02, 0.5, 5);
    sampleRange(tail, 0.0, end, 0.02, 0.5, 5);
    track.insert(track.end(), tail.begin(), tail.end());
  }
}

// ---- Transforms ----

bool CGlyContour::takeMovedOutline(const Point2d& d) {
  const PointList& moved = elements.front().primitive->vertices;
  const size_t n = vertices.size();
  if (moved.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    // An exact comparison: the element's list is taken only if each point equals the contour's own
    // point plus the shift. One difference, or another count, leaves vertices as they were, and
    // the caller shifts them itself.
    if (!(moved[i] == vertices[i] + d)) return false;
  }
  vertices = moved;
  return true;
}

// Shifts the stored values instead of calling update, since a translation changes neither lengths
// nor closure nor the side of the interior.
void CGlyContour::applyTranslation(const AxisPosition& offset, bool sixAxes) {
  const Point2d d{offset.x, offset.y};
  // When only x and y move, the other four offsets are zero, so the stored ends keep their z, a, b
  // and c like the primitives do.
  const AxisPosition full = sixAxes ? offset : AxisPosition{offset.x, offset.y, 0, 0, 0, 0};
  // Asked before the primitives move, because their vertex lists change in the loop below. The
  // size test comes first and keeps front() away from an empty contour.
  const bool shared = elements.size() == 1 && vertices.sharesWith(elements.front().primitive->vertices);
  for (ContourElement& e : elements) {
    if (sixAxes) e.primitive->translate6d(offset);
    else e.primitive->translateXY(d);
  }
  startPos = axisAdd(startPos, full);
  endPos = axisAdd(endPos, full);
  startPoint = axisAdd(startPoint, full);
  bounds.minX += d.x;
  bounds.maxX += d.x;
  bounds.minY += d.y;
  bounds.maxY += d.y;
  if (!shared || !takeMovedOutline(d)) {
    for (Point2d& v : vertices.mut()) v = v + d;
  }
  if (hasExtras()) {
    for (AxisChangeMark& m : extras().axisMarks) {
      m.mid = m.mid + d;
      m.startPos = axisAdd(m.startPos, full);
      m.endPos = axisAdd(m.endPos, full);
    }
    for (Point2d& v : extras().overCutTrack) v = v + d;
  }
  refreshDerived();
}

void CGlyContour::translate6d(const AxisPosition& offset) {
  if (isFiniteAxis(offset)) applyTranslation(offset, true);
}

void CGlyContour::translateXY(const Point2d& offset) {
  if (offset.isFinite()) applyTranslation({offset.x, offset.y, 0, 0, 0, 0}, false);
}

void CGlyContour::rotate(const Point2d& centre, double angle) {
  if (!centre.isFinite() || !std::isfinite(angle)) return;
  for (ContourElement& e : elements) e.primitive->rotate(centre, angle);
  // A turn changes the bounds and end positions in ways a plain offset cannot follow, so
  // everything is derived again.
  update();
}

void CGlyContour::scaleAxes(const AxisPosition& centre, const AxisPosition& factors) {
  if (!isFiniteAxis(centre) || !isFiniteAxis(factors)) return;
  for (ContourElement& e : elements) e.primitive->scaleAxes(centre, factors);
  update();
}

void CGlyContour::scale(const AxisPosition& centre, double factor) {
  // Factors below 0.001, zero and negative ones included, are refused; a factor of -1 therefore
  // does nothing here. A factor of 1 returns early and spares the update.
  if (!isFiniteAxis(centre) || !std::isfinite(factor) || factor == 1.0 || factor < 0.001) return;
  for (ContourElement& e : elements) e.primitive->scale(centre, factor);
  update();
}

void CGlyContour::mirror(const Point2d& point, bool aboutHorizontal) {
  if (!point.isFinite()) return;
  for (ContourElement& e : elements) e.primitive->mirror(point, aboutHorizontal);
  const bool single = elements.size() == 1 && (elements.front().primitive->type == GlyphType::Circle ||
                                               elements.front().primitive->type == GlyphType::Point);
  // Mirroring keeps the order of the path but swaps its sides, so the flag is turned by hand;
  // update itself does not call computeOrientation. A lone circle or point keeps its flag.
  if (closed && !single) interiorLeft = !interiorLeft;
  update();
}

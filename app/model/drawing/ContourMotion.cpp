// The motion path of a contour (from its start position once round and over the over-cut) and
// the pieces of it that resuming and stepping need.
#include <algorithm>
#include <cmath>

#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSpline.h"
#include "app/model/drawing/GlyContour.h"

namespace {

constexpr int32_t kPoint = static_cast<int32_t>(PathSegmentKind::Point);
constexpr int32_t kLine = static_cast<int32_t>(PathSegmentKind::Line);
constexpr int32_t kArc = static_cast<int32_t>(PathSegmentKind::Arc);
constexpr int32_t kSpline = static_cast<int32_t>(PathSegmentKind::Spline);

AxisPosition lerp(const AxisPosition& a, const AxisPosition& b, double t) {
  return axisAdd(a, axisScale(axisSub(b, a), t));
}

AxisPosition withXY(AxisPosition p, const Point2d& q) {
  p.x = q.x;
  p.y = q.y;
  return p;
}

// Moves the start (fromStart) or the end of a segment by dist mm along it.
void trim(PathSegment& s, double dist, bool fromStart) {
  if (!(s.length > 0.0) || dist <= 0.0) return;
  // Capped at the whole segment, so trimming more than its length leaves it empty rather than
  // turned round.
  const double ratio = std::min(1.0, dist / s.length);
  switch (s.kind) {
    case kLine:
      if (s.points.size() == 2) {
        if (fromStart) s.points[0] = lerp(s.points[0], s.points[1], ratio);
        else s.points[1] = lerp(s.points[1], s.points[0], ratio);
      }
      break;
    case kArc: {
      ArcGeom& g = s.arc.arc;
      const double sweep = g.sweep();
      // Distance over radius is the angle to take off, given the sign of the sweep: radius 10,
      // sweep -1 and dist 5 move the start angle by -0.5. The ratio serves the other axes of the
      // pose.
      const double turn = g.radius > 0.0 ? std::min(std::fabs(sweep), dist / g.radius) : 0.0;
      const double signedTurn = sweep < 0 ? -turn : turn;
      if (fromStart) {
        g.startAngle += signedTurn;
        s.arc.startPos = lerp(s.arc.startPos, s.arc.endPos, ratio);
      } else {
        g.endAngle -= signedTurn;
        s.arc.endPos = lerp(s.arc.endPos, s.arc.startPos, ratio);
      }
      g.updateEndPoints();
      // The poses stay on the arc.
      s.arc.startPos = withXY(s.arc.startPos, g.startPoint);
      s.arc.endPos = withXY(s.arc.endPos, g.endPoint);
      break;
    }
    case kSpline:
      // A spline keeps its full definition and only the used range shrinks. From 0.2 to 1.0, a
      // ratio of 0.25 at the start gives 0.4.
      if (fromStart) s.fromFraction += (s.toFraction - s.fromFraction) * ratio;
      else s.toFraction -= (s.toFraction - s.fromFraction) * ratio;
      break;
    default: break;
  }
  s.length -= dist;
  if (s.length < 0.0) s.length = 0.0;
}

void reverseSegment(PathSegment& s) {
  switch (s.kind) {
    case kLine: std::reverse(s.points.begin(), s.points.end()); break;
    case kArc:
      std::swap(s.arc.arc.startAngle, s.arc.arc.endAngle);
      s.arc.arc.normalizeStart();
      std::swap(s.arc.arc.startPoint, s.arc.arc.endPoint);
      std::swap(s.arc.startPos, s.arc.endPos);
      break;
    case kSpline: {
      s.spline.reverse();
      const double from = s.fromFraction;
      // Counted from the other end, a range of 0.2 to 0.5 becomes 0.5 to 0.8.
      s.fromFraction = 1.0 - s.toFraction;
      s.toFraction = 1.0 - from;
      break;
    }
    default: break;
  }
}

// The fraction where the motion path ends: s + o / L, plus 1 when not above 0, minus 1 above 1.
double overCutEnd(double s, double o, double L) {
  // Start 0.9 with an over-cut of 20 on a length of 100 gives 1.1 and so 0.1; start 0 without
  // over-cut gives 1, the end of the turn. A turn is added or removed just once, so the over-cut
  // must be shorter than the path.
  double e = s + o / L;
  if (!(e > 0.0)) e += 1.0;
  if (e > 1.0) e -= 1.0;
  return e;
}

// Whether the motion path runs an over-cut beyond one turn (1), stops short of the start (-1)
// or ends where it starts (0).
int overCutKind(double o) { return o > 0.001 ? 1 : (o < -0.01 ? -1 : 0); }

bool nearStart(double pos, double s) {
  return std::fabs(pos - s) < 1e-8 || std::fabs(pos - (s + 1.0)) < 1e-8 || std::fabs(pos - (s - 1.0)) < 1e-8;
}

// The piece [a, b] of an element in path direction; false when the primitive gives none.
bool elementSegment(std::vector<PathSegment>& out, const ContourElement& e, double a, double b) {
  const IEditableGlyph& g = *e.primitive;
  const bool reversed = e.direction < 0;
  // Ends that are not cut keep their exact poses instead of interpolated ones.
  const bool cutStart = a > 1e-8, cutEnd = b < 0.99999999;
  PathSegment seg;
  seg.length = g.pathLength * (b - a);
  switch (g.type) {
    case GlyphType::Segment: {
      const AxisPosition s = e.pathStart(), t = e.pathEnd();
      seg.kind = kLine;
      seg.points = {cutStart ? lerp(s, t, a) : s, cutEnd ? lerp(s, t, b) : t};
      break;
    }
    case GlyphType::Arc:
    case GlyphType::Circle: {
      seg.kind = kArc;
      if (g.type == GlyphType::Arc) {
        seg.arc = static_cast<const CEditableArc&>(g).arcSpec();
        if (reversed) seg.arc.reverse();
      } else {
        const auto& c = static_cast<const CEditableCircle&>(g);
        seg.arc = {ArcGeom::make(c.centre(), c.radius(), 0.0, geo::kTwoPi), c.start(), c.start()};
        if (reversed) seg.arc.arc.reverse();
      }
      // Both cuts are taken from the untouched arc; working on seg.arc after the first cut would
      // scale the second by a changed sweep.
      const ArcSpec whole = seg.arc;
      const double sweep = whole.arc.sweep();
      if (cutEnd) {
        seg.arc.arc.endAngle = whole.arc.startAngle + b * sweep;
        seg.arc.endPos = lerp(whole.startPos, whole.endPos, b);
      }
      if (cutStart) {
        seg.arc.arc.startAngle = whole.arc.startAngle + a * sweep;
        seg.arc.startPos = lerp(whole.startPos, whole.endPos, a);
      }
      seg.arc.arc.normalize();
      seg.arc.startPos = withXY(seg.arc.startPos, seg.arc.arc.startPoint);
      seg.arc.endPos = withXY(seg.arc.endPos, seg.arc.arc.endPoint);
      break;
    }
    case GlyphType::Lwpoly: {
      const auto& poly = static_cast<const CEditableLwpoly&>(g);
      std::vector<PolyPiece> pieces = poly.pieces();
      // a and b count in path direction, so the pieces are reversed before they are cut.
      if (reversed) reversePolyPieces(pieces);
      CGlyContour::polylineSegments(out, pieces, poly.start(), a, b);
      return true;
    }
    case GlyphType::Spline: {
      const auto& sp = static_cast<const CEditableSpline&>(g);
      seg.kind = kSpline;
      seg.spline = {sp.definition(), sp.splineStart(), sp.splineEnd()};
      if (reversed) seg.spline.reverse();
      seg.fromFraction = a;
      seg.toFraction = b;
      break;
    }
    default: return false;
  }
  if (seg.length > 0.00001) out.push_back(std::move(seg));
  return true;
}

}  // namespace

// Walks the elements from the start round to the end fraction, cutting only the first and the last
// piece. Unless noCache is set, the result also replaces motionSegments, which
// buildPartialMotionSegments works on.
void CGlyContour::buildMotionSegments(std::vector<PathSegment>& out, bool noCache) {
  out.clear();
  const size_t n = elements.size();
  if (n == 1 && elements.front().primitive->type == GlyphType::Point) {
    PathSegment seg;
    seg.kind = kPoint;
    seg.points = {static_cast<const CEditablePoint&>(*elements.front().primitive).position()};
    out.push_back(seg);
  } else if (n > 0 && pathLength > 0.0) {
    const double s = startFraction, L = pathLength, o = activeOverCut();
    ContourLocation start = locateFraction(s);
    ContourLocation end = locateFraction(overCutEnd(s, o, L));
    double t0 = start.local, t1 = end.local;
    const long long i0 = static_cast<long long>(start.index), i1 = static_cast<long long>(end.index);
    const long long nn = static_cast<long long>(n);
    // Elements from the start's to the end's; an end in the start's element at or before the
    // start lies one turn on.
    long long d = i1 - i0;
    // With three elements, a start in element 2 and an end in element 0, d = -2 becomes 1 step.
    if (d < 0 || (d == 0 && t1 <= t0)) d += nn;
    long long p;
    if (overCutKind(o) > 0) {
      // With four elements, the start in 1 and the over-cut end in 2, p = 6 visits 1, 2, 3, 0, 1,
      // 2.
      p = nn + d + 1;  // one full turn, then on to the over-cut end
    } else if (overCutKind(o) < 0) {
      p = d + 1;  // stopping short of the start
    } else if (std::fabs(t1 - t0) < 0.01) {
      // The start's element is visited twice: from t0 to its end first, and from its beginning up
      // to t1 last.
      p = nn + 1;
    } else {
      // With the start at fraction 0 the end is at 1, so t0 = 0 and t1 = 1, and each element is
      // run whole and once.
      p = nn;
      t0 = 0.0;
      t1 = 1.0;
    }
    out.reserve(static_cast<size_t>(p));
    for (long long k = 0; k < p; ++k) {
      const ContourElement& el = elements[static_cast<size_t>((i0 + k) % nn)];
      const double a = std::clamp(k == 0 ? t0 : 0.0, 0.0, 1.0);
      const double b = std::clamp(k == p - 1 ? t1 : 1.0, 0.0, 1.0);
      // Drops slivers, including the empty piece left when the start falls on an element's edge.
      if ((b - a) * el.primitive->pathLength < 0.05) continue;
      elementSegment(out, el, a, b);
    }
  }
  mergeArcSegments(out);
  if (!noCache) {
    motionSegments = out;
    // The stored ends belong to the replaced segments and must not outlive them.
    motionEndCache.clear();
  }
}

// An open contour ends at its end pose. A closed one without a noticeable over-cut returns the
// stored startPoint, so refreshStartPoint must have run before.
void CGlyContour::getPathEnd(AxisPosition& out) const {
  if (!closed || elements.empty()) {
    out = endPos;
    return;
  }
  const double o = activeOverCut();
  if (overCutKind(o) == 0 || !(pathLength > 0.0)) {
    out = startPoint;
    return;
  }
  // Where the laser stops: the end of the motion path.
  const ContourLocation end = locateFraction(overCutEnd(startFraction, o, pathLength));
  const ContourElement& e = elements[end.index];
  const double t = std::clamp(end.local, 0.0, 1.0);
  out = e.primitive->pointAt(e.direction < 0 ? 1.0 - t : t);
}

// Cuts a chain of lines and arcs at two fractions of its length. x and y come from the pieces, the
// other axes from pose.
void CGlyContour::polylineSegments(std::vector<PathSegment>& out, const std::vector<PolyPiece>& pieces,
                                   const AxisPosition& pose, double from, double to) {
  if (pieces.empty()) return;
  const double T = pieces.back().cumulativeLength;
  // cumulativeLength includes the piece itself: one of length 4 ending at 10 gives (7 - 10 + 4) /
  // 4 = 0.25 at distance 7.
  auto localAt = [](const PolyPiece& p, double d) {
    return p.length > 0.0 ? (d - p.cumulativeLength + p.length) / p.length : 0.0;
  };
  size_t first = 0;
  double fromLocal = 0.0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].cumulativeLength >= from * T) {
      first = i;
      fromLocal = localAt(pieces[i], from * T);
      break;
    }
  }
  size_t last = pieces.size() - 1;
  double toLocal = 1.0;
  for (size_t i = first; i < pieces.size(); ++i) {
    if (pieces[i].cumulativeLength >= to * T) {
      last = i;
      toLocal = localAt(pieces[i], to * T);
      break;
    }
  }
  for (size_t i = first; i <= last; ++i) {
    const PolyPiece& p = pieces[i];
    const double a = i == first ? fromLocal : 0.0;
    const double b = i == last ? toLocal : 1.0;
    PathSegment seg;
    if (p.isArc) {
      seg.kind = kArc;
      ArcGeom g = p.arc;
      const double sweep = p.arc.sweep();
      g.startAngle = p.arc.startAngle + a * sweep;
      g.endAngle = p.arc.startAngle + b * sweep;
      g.updateEndPoints();
      seg.length = std::fabs(g.endAngle - g.startAngle) * g.radius;
      seg.arc = {g, withXY(pose, g.startPoint), withXY(pose, g.endPoint)};
    } else {
      seg.kind = kLine;
      const Point2d d = p.line.end - p.line.start;
      const Point2d s = p.line.start + d * a, t = p.line.start + d * b;
      seg.length = distance2d(s, t);
      seg.points = {withXY(pose, s), withXY(pose, t)};
    }
    // A from that falls on the end of a piece yields a segment of no length, which is dropped
    // here.
    if (seg.length > 0.00001) out.push_back(std::move(seg));
  }
}

void CGlyContour::mergeArcSegments(std::vector<PathSegment>& list) {
  if (list.size() < 2) return;
  // Each neighbouring pair is judged on its own centres and radii, so a chain of such arcs ends
  // in its first one.
  size_t head = 0;
  ArcGeom previous = list[0].arc.arc;
  bool previousIsArc = list[0].kind == kArc;
  for (size_t i = 1; i < list.size(); ++i) {
    PathSegment& s = list[i];
    const bool isArc = s.kind == kArc;
    const ArcGeom current = s.arc.arc;
    if (isArc && previousIsArc && std::fabs(previous.radius - current.radius) < 0.01 &&
        std::fabs(previous.centre.x - current.centre.x) <= 0.01 &&
        std::fabs(previous.centre.y - current.centre.y) <= 0.01) {
      PathSegment& h = list[head];
      h.length += s.length;
      h.arc.endPos = s.arc.endPos;
      // The sweep is added rather than the other end angle taken over, which may lie a turn away.
      // A circle run in two halves from its start thus becomes one arc of a full turn.
      h.arc.arc.endAngle += current.sweep();
      h.arc.arc.updateEndPoints();
    } else {
      ++head;
      if (head != i) list[head] = std::move(s);
    }
    previous = current;
    previousIsArc = isArc;
  }
  list.resize(head + 1);
}

// Modes 0, 1 and 2 run forward, -1 and -2 backward: 0 from position to the path's end, 1 and -1
// from position over length, 2 from the path's start and -2 from its end. position returns the new
// place as a fraction, or 2 or -2 once the path's end or start is reached. Input refused below
// leaves it unchanged and out empty.
void CGlyContour::buildPartialMotionSegments(std::vector<PathSegment>& out, double& position, double length,
                                             int mode) {
  out.clear();
  if (!std::isfinite(position) || !std::isfinite(length) || length < 0.0 || mode < -2 || mode > 2) return;
  if (motionSegments.empty()) {
    std::vector<PathSegment> full;
    buildMotionSegments(full, false);
  }
  const size_t m = motionSegments.size();
  if (m == 0) return;
  const std::vector<double>& ends = motionEnds();
  const double s = startFraction, L = pathLength;
  const double invL = L > 0.0 ? 1.0 / L : 0.0;
  double len = length;
  double pos = position;

  if (mode < 0) {
    double back = 1.0;
    if (mode == -1) {
      back = pos - s;
      back -= std::floor(back);
    }
    // A backward step that would stop less than 0.2 short of the start is lengthened to pass it,
    // so no tiny rest remains. With 5 left to the start, a length of 4.9 becomes 5.2.
    if (back * L - 0.2 < len) len += 0.3;
  }

  size_t index;
  double offset;
  double ref;
  double startDistance = 0.0;
  if (mode == 2) {
    index = 0;
    offset = 0.0;
    ref = s;
  } else if (mode == -2) {
    index = m - 1;
    offset = motionSegments[index].length;
    double e = s + activeOverCut() * invL;
    if (e < 0) e += 1.0;
    if (e > 1) e -= 1.0;
    ref = e;
  } else {
    const double f = std::clamp(pos, 0.0, 1.0);
    double d = f - s;
    // A position a rounding error below the start would otherwise wrap to almost a full turn.
    if (std::fabs(d) < 1e-8) d = 0.0;
    if (d < 0) d += 1.0;
    const double target = d * L;
    startDistance = target;
    auto it = std::lower_bound(ends.begin(), ends.end(), target);
    if (it == ends.end()) {
      index = m - 1;
      offset = motionSegments[index].length;
    } else {
      index = static_cast<size_t>(it - ends.begin());
      // Ends of 10 and 25 with a target of 18 give segment 1 and offset 15 - (25 - 18) = 8.
      offset = motionSegments[index].length - (*it - target);
    }
    ref = f;
  }

  if (mode >= 0) {
    // A copy, so trimming leaves the stored segments whole for later steps.
    PathSegment first = motionSegments[index];
    trim(first, offset, true);
    if (first.length > 0.05) out.push_back(std::move(first));
    // A step that reaches one full turn while an over-cut follows runs on to the path's end.
    const bool toEnd = mode == 0 || (activeOverCut() > 0.001 && startDistance + len >= L * (1.0 - 1e-8));
    if (toEnd) {
      for (size_t j = index + 1; j < m; ++j) out.push_back(motionSegments[j]);
      pos = 2.0;
    } else {
      pos = (mode == 2 ? s : ref) + len * invL;
      double acc = out.empty() ? 0.0 : out.back().length;
      size_t j = index + 1;
      // Takes whole segments until the length is covered; the surplus comes off the last one
      // below. For a length of 12, a first piece of 7 and a next of 15 give 22, so 10 is trimmed.
      while (acc < len && j < m) {
        out.push_back(motionSegments[j]);
        acc += motionSegments[j].length;
        ++j;
      }
      if (j >= m && acc <= len) pos = 2.0;
      const double excess = acc - len;
      if (excess > 0.00001 && !out.empty()) trim(out.back(), excess, false);
      if (!out.empty() && out.back().length < 0.05) out.pop_back();
      if (pos < 2.0) {
        if (pos > 1.0) pos -= 1.0;
        // Being back at the start means the turn is complete, and 2 keeps that apart from a path
        // not yet begun.
        if (nearStart(pos, s)) pos = 2.0;
      }
    }
  } else {
    // The length between the path's start and this place; a longer step ends at the start with -2.
    const double available = offset + (index > 0 ? ends[index - 1] : 0.0);
    pos = len <= available ? ref - len * invL : -2.0;
    PathSegment first = motionSegments[index];
    trim(first, first.length - offset, false);
    if (first.length > 0.05) out.push_back(std::move(first));
    double acc = out.empty() ? 0.0 : out.back().length;
    size_t j = index;
    while (acc < len && j > 0) {
      --j;
      out.push_back(motionSegments[j]);
      acc += motionSegments[j].length;
    }
    if (j == 0 && acc <= len) pos = -2.0;
    const double excess = acc - len;
    if (excess > 0.00001 && !out.empty()) trim(out.back(), excess, true);
    if (!out.empty() && out.back().length < 0.05) out.pop_back();
    // The segments were gathered nearest first but still run forward, so turning each one yields
    // the backward path. The trims above rely on the forward sense and must come before this.
    for (PathSegment& seg : out) reverseSegment(seg);
    if (pos > -2.0) {
      if (pos < 0.0) pos += 1.0;
      if (nearStart(pos, s)) pos = -2.0;
    }
  }
  mergeArcSegments(out);
  position = pos;
}

/*
 * Implements the bulge polyline: each vertex carries the bulge of the edge that leaves it, and
 * rebuild derives from the vertices the lines and arcs with running lengths, the bounds and the
 * drawing outline. Rotating, scaling and mirroring change a copy of the vertices, pass it through
 * setChecked and then rebuild; hit tests and fraction queries walk the derived pieces and need
 * them current. The stale flag marks vertices newer than the derived data. A drag runs through
 * beginDrag, setHandleTarget and endDrag on a state created at the first grab. Rectangles,
 * polygons and stars keep no parameters of their own besides their kind: centre and radii are
 * recovered from the vertices whenever properties are read or applied.
 */
#include "app/editing/EditableLwpoly.h"

#include <algorithm>
#include <cmath>

#include "app/editing/ExpansionBudget.h"
#include "app/editing/Records.h"
#include "app/model/GlyphPainter.h"

using geo::kPi;
using geo::kTwoPi;

namespace {

// Outline tessellation: chord tolerance and longest step (mm).
constexpr double kOutlineTol = 0.01;
constexpr double kOutlineMaxStep = 10.0;

// Upper limit of polygon corners or star points; a star has two vertices per point, so it can
// reach 20000 vertices.
constexpr int kMaxShapeCount = 10000;

bool finiteVertices(const std::vector<LwpolyVertex>& vertices) {
  for (const LwpolyVertex& v : vertices) {
    if (!editing::finite(v.x) || !editing::finite(v.y) || !editing::finite(v.bulge)) return false;
  }
  return true;
}

// Turns counter-clockwise about the origin, so callers subtract their centre first and add it
// back: (1, 0) by a quarter turn becomes (0, 1).
Point2d turned(const Point2d& v, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// Direction of travel at the start (atEnd false) or the end of a piece, for the turn test.
bool pieceDirection(const PolyPiece& p, bool atEnd, Point2d& dir) {
  if (p.isArc) {
    const double a = atEnd ? p.arc.endAngle : p.arc.startAngle;
    // The counter-clockwise tangent whichever way the arc runs; a flipped sign does not matter to
    // isShorterThan, which takes the absolute cross product.
    dir = {-std::sin(a), std::cos(a)};
    return true;
  }
  const Point2d d = p.line.end - p.line.start;
  // Too short for a usable direction; the caller then skips the joint.
  if (length2d(d) < 1e-8) return false;
  dir = unitVector2d(d);
  return true;
}

}  // namespace

CEditableLwpoly::CEditableLwpoly() {
  type = GlyphType::Lwpoly;
  rebuild();
}

CEditableLwpoly::CEditableLwpoly(const LwpolyRecord& record) {
  type = GlyphType::Lwpoly;
  // A successful setVertices has already rebuilt. After a refusal the polyline is empty, and the
  // rebuild gives it matching derived data.
  if (!setVertices(record)) rebuild();
}

bool CEditableLwpoly::setChecked(std::vector<LwpolyVertex> vertices, int32_t closedFlags,
                                 AxisPosition start) {
  // Every check comes before the first assignment, so a refusal changes nothing. On success only
  // the vertices, flags and start are new: the caller has to rebuild before anything reads the
  // pieces or bounds.
  if (!finiteVertices(vertices) || !isFiniteAxis(start)) return false;
  if (!vertices.empty()) {
    // The first vertex decides x and y of the start; the start passed in counts only for z, a, b
    // and c, unless there are no vertices.
    start.x = vertices.front().x;
    start.y = vertices.front().y;
  }
  verts = std::move(vertices);
  flags = closedFlags;
  startPos = start;
  stale = true;
  return true;
}

bool CEditableLwpoly::setVertices(const LwpolyRecord& record) {
  if (!setChecked(record.vertices, record.closedFlags, record.start)) return false;
  // The clean-up goes first because it can shorten the vertex list from which rebuild makes the
  // pieces.
  cleanUp();
  rebuild();
  return true;
}

bool CEditableLwpoly::setVerticesAndStart(const std::vector<LwpolyVertex>& vertices,
                                          int32_t closedFlags, const AxisPosition& start) {
  return setVertices(LwpolyRecord{vertices, closedFlags, start});
}

void CEditableLwpoly::cleanUp() {
  if (cleanUpVertices()) stale = true;
}

bool CEditableLwpoly::cleanUpVertices() {
  // One pass that drops near-duplicates and merges short, almost straight runs into a new list.
  // The closing edge of a closed polyline is not examined. The result tells whether the list
  // changed, which clone uses to decide on a rebuild.
  if (verts.size() < 2) return false;
  const std::vector<LwpolyVertex>& work = verts;
  std::vector<LwpolyVertex> kept;
  kept.reserve(work.size());
  kept.push_back(work.front());
  for (size_t i = 1; i < work.size(); ++i) {
    const LwpolyVertex& w = work[i];
    LwpolyVertex& last = kept.back();
    if (isNear2d(w.point(), last.point(), 0.01)) {
      // A bulge belongs to the edge leaving its vertex, so the survivor takes over the bulge of
      // the dropped one: (0, 0) with 0 followed by (0.005, 0) with 0.5 leaves (0, 0) with 0.5.
      last.bulge = w.bulge;
      continue;
    }
    if (kept.size() >= 2) {
      const LwpolyVertex& prev = kept[kept.size() - 2];
      // The middle vertex goes only when both edges are nearly straight, both ends are within 3 of
      // it and the turn is below 0.0345 rad, about 2 degrees. Lengths are measured on the kept
      // list, which stops long merges: x = 0, 2, 4, 6 on one line becomes 0, 4, 6, because the
      // merged edge of 4 is already too long.
      if (std::fabs(last.bulge) < 0.05 && std::fabs(prev.bulge) < 0.05 &&
          isNear2d(last.point(), prev.point(), 3.0) && isNear2d(w.point(), last.point(), 3.0) &&
          angleBetween2d(last.point() - prev.point(), w.point() - last.point(), kPi) < 0.0345) {
        last = w;
        continue;
      }
    }
    kept.push_back(w);
  }
  const LwpolyVertex& lastWork = work.back();
  // The last vertex may have been dropped as a duplicate up to 0.01 away from the kept one;
  // putting it back keeps the end of the contour in place.
  if (std::fabs(kept.back().x - lastWork.x) > 0.001 || std::fabs(kept.back().y - lastWork.y) > 0.001) {
    kept.back() = lastWork;
  }
  if (kept == verts) return false;
  verts = std::move(kept);
  return true;
}

// Derives everything from the vertices, the flags and startPos. The polyline has a single z, a, b
// and c, held in startPos, so endPos differs from it in x and y at most.
void CEditableLwpoly::rebuild() {
  const size_t n = verts.size();
  stale = false;
  // The clean-up may have changed the number of vertices during a drag; the grab flags have to
  // follow, since they share the vertex index.
  if (drag) {
    drag->vertexGrabbed.resize(n);
    drag->edgeGrabbed.resize(n);
  }
  pieceList.clear();
  if (n == 0) {
    // An empty polyline keeps nothing of an earlier shape.
    vertices.clear();
    endPos = startPos;
    bounds = Rect2d(startPos.x, startPos.y, startPos.x, startPos.y);
    setLengths(0.0, startPos, startPos);
    return;
  }
  const bool closed = isClosed();
  // A closed polyline gets an edge back to the first vertex unless its last vertex repeats it.
  const bool closing = closed && (std::fabs(verts.back().x - verts.front().x) > 0.01 ||
                                  std::fabs(verts.back().y - verts.front().y) > 0.01);
  // Four vertices give 3 pieces when open, 4 when closed, and 3 when closed with the last vertex
  // repeating the first. A single vertex gives none.
  const size_t count = n - 1 + (closing ? 1 : 0);
  double total = 0.0;
  pieceList.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const Point2d a = verts[i].point(), b = verts[(i + 1) % n].point();
    const double chord = distance2d(a, b);
    const double bulge = verts[i].bulge;
    PolyPiece piece;
    // When arcFromBulge fails, the edge becomes its straight chord. Each edge thus yields exactly
    // one piece, and piece i is the edge leaving vertex i, which edgeMiddle relies on.
    if (!isStraightPiece(chord, bulge) && arcFromBulge(piece.arc, a, b, bulge)) {
      piece.isArc = true;
      piece.length = std::fabs(piece.arc.sweep()) * piece.arc.radius;
    } else {
      piece.line = {a, b};
      piece.length = chord;
    }
    total += piece.length;
    // The running length includes the piece itself, so the piece starts at cumulativeLength -
    // length; pieceAt, localFraction and the hit test depend on this.
    piece.cumulativeLength = total;
    pieceList.push_back(piece);
  }
  startPos.x = verts.front().x;
  startPos.y = verts.front().y;
  endPos = startPos;
  const Point2d endXY = closed ? verts.front().point() : verts.back().point();
  endPos.x = endXY.x;
  endPos.y = endXY.y;
  // Starting from the two ends gives a single vertex valid bounds as well. Arcs add their own
  // bounds below because they can reach beyond their end points.
  bounds.setCorners(xyOf(startPos), endXY);
  for (const PolyPiece& p : pieceList) {
    if (p.isArc) {
      Rect2d r;
      p.arc.bounds(r);
      bounds.include(r);
    } else {
      bounds.include(p.line.start);
      bounds.include(p.line.end);
    }
  }
  // When the point count is refused, only the drawing is reduced to a line between the ends;
  // pieces, lengths and hit tests stay exact.
  if (!takeOutlinePoints(outlinePoints(verts, flags))) {
    vertices.assign({xyOf(startPos), endXY});
  } else {
    // Built aside and copied, so the buffer holds no spare room.
    thread_local std::vector<Point2d> outline;
    tessellateBulgeList(outline, verts, flags & 1, kOutlineTol, kOutlineMaxStep);
    vertices.assign(outline.begin(), outline.end());
    // The scratch buffer lives as long as its thread, so an unusually large one is released
    // instead of being held.
    if (outline.capacity() > 4096) std::vector<Point2d>().swap(outline);
  }
  // Passing the same position twice makes the travels of z, a, b and c 0, so pathLength equals the
  // x/y length.
  setLengths(total, startPos, startPos);
}

std::size_t CEditableLwpoly::outlinePoints(const std::vector<LwpolyVertex>& vertices, int flags) {
  // Must use the same tolerance and step as the tessellation in rebuild, or the count asked for
  // would not match the outline that gets built.
  return tessellatedBulgeListPoints(vertices, flags & 1, kOutlineTol, kOutlineMaxStep);
}

Point2d CEditableLwpoly::edgeMiddle(size_t i) const {
  // Indices without a piece occur at the last vertex of an open polyline and when a closed one
  // repeats its first vertex. The vertex itself then stands in, so handles() has a point for each
  // entry.
  if (i >= pieceList.size()) return i < verts.size() ? verts[i].point() : Point2d{};
  const PolyPiece& p = pieceList[i];
  // Halfway by angle, so the handle sits on the arc and not on its chord.
  if (p.isArc) return p.arc.pointAtAngle((p.arc.startAngle + p.arc.endAngle) / 2.0);
  return (p.line.start + p.line.end) * 0.5;
}

std::vector<PolyHandle> CEditableLwpoly::handles() const {
  std::vector<PolyHandle> out(verts.size());
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].vertex = verts[i].point();
    out[i].edgeMiddle = edgeMiddle(i);
    if (drag && i < drag->vertexGrabbed.size()) {
      out[i].vertexGrabbed = drag->vertexGrabbed[i] != 0;
      out[i].edgeGrabbed = drag->edgeGrabbed[i] != 0;
    }
  }
  return out;
}

std::vector<LwpolyVertex> CEditableLwpoly::previewVertices() const {
  return drag ? drag->preview : std::vector<LwpolyVertex>{};
}

CEditableLwpoly::Drag& CEditableLwpoly::dragState() {
  if (!drag) {
    // Made at the first grab with one flag per vertex; an edge is flagged under the index of the
    // vertex it leaves.
    drag.make();
    drag->vertexGrabbed.assign(verts.size(), 0);
    drag->edgeGrabbed.assign(verts.size(), 0);
  }
  return *drag;
}

std::unique_ptr<IEditableGlyph> CEditableLwpoly::clone() const {
  // A copy of the derived data unless the vertices changed since the last rebuild or the
  // clean-up would change them: the same as setting, cleaning and rebuilding a new polyline.
  auto copy = std::make_unique<CEditableLwpoly>(*this);
  copy->resetCloneState();
  copy->drag.reset();
  // Runs on the copy, so the original keeps its vertices even when they would be cleaned.
  const bool cleaned = copy->cleanUpVertices();
  if (cleaned || copy->stale) {
    if (!copy->verts.empty()) {
      copy->startPos.x = copy->verts.front().x;
      copy->startPos.y = copy->verts.front().y;
    }
    copy->rebuild();
  }
  return copy;
}

int CEditableLwpoly::edgeCount() const {
  const int n = static_cast<int>(verts.size());
  if (n == 0) return 0;
  // A closed polyline counts n edges even when its last vertex repeats the first and there are
  // only n - 1 pieces; edgeMiddle copes with the extra index.
  return isClosed() ? n : n - 1;
}

bool CEditableLwpoly::anyGrabbed() const {
  if (!drag) return false;
  for (size_t i = 0; i < drag->vertexGrabbed.size(); ++i) {
    if (drag->vertexGrabbed[i] || drag->edgeGrabbed[i]) return true;
  }
  return false;
}

// Drops the whole drag state, the preview included, and not just the flags.
void CEditableLwpoly::clearGrabs() { drag.reset(); }

void CEditableLwpoly::drawDragPreview(const Rect2d& view, double) const {
  if (!selected || !anyGrabbed()) return;
  std::vector<Point2d> points;
  // The chord tolerance follows the view: an extent of 1000 allows 0.3, so a zoomed-in preview is
  // drawn finer.
  tessellateBulgeList(points, drag->preview, drag->previewClosed, 0.0003 * view.maxExtent(), 10.0);
  glyphPainter().drawPointList(points, GlMode::LineStrip);
}

void CEditableLwpoly::drawHandles(const Rect2d&, double size) const {
  if (!selected) return;
  IGlyphPainter& painter = glyphPainter();
  for (const LwpolyVertex& v : verts) painter.fillSquare(v.point(), size);
  painter.saveAttributes();
  painter.setLineWidth(5.0);
  const int n = static_cast<int>(verts.size());
  for (int i = 0; i < edgeCount(); ++i) {
    const Point2d a = verts[i].point(), b = verts[(i + 1) % n].point();
    // An edge without length has no direction to lay the dash along, as with the closing edge when
    // the last vertex repeats the first.
    if (std::fabs(a.x - b.x) > 0.00001 || std::fabs(a.y - b.y) > 0.00001) {
      // Edge handles are dashes of length `size`, parallel to the chord and centred on the edge
      // middle, which tells them from the squares on the vertices.
      const Point2d half = unitVector2d(b - a) * (size / 2.0);
      const Point2d middle = edgeMiddle(static_cast<size_t>(i));
      painter.drawLine(middle - half, middle + half);
    }
  }
  painter.restoreAttributes();
}

void CEditableLwpoly::translate6d(const AxisPosition& offset) {
  const Point2d d = xyOf(offset);
  const AxisPosition start = axisAdd(startPos, offset);
  const Rect2d moved(bounds.minX + d.x, bounds.minY + d.y, bounds.maxX + d.x, bounds.maxY + d.y);
  // Stale derived data cannot be moved along, and a sum that overflows has to be judged before
  // anything changes. Both cases take the slower way through setChecked, which leaves the polyline
  // as it was if a value is not finite.
  if (stale || !isFiniteAxis(start) || !isFiniteAxis(axisAdd(endPos, offset)) ||
      !Point2d{moved.minX, moved.minY}.isFinite() || !Point2d{moved.maxX, moved.maxY}.isFinite()) {
    std::vector<LwpolyVertex> v = verts;
    for (LwpolyVertex& p : v) {
      p.x += offset.x;
      p.y += offset.y;
    }
    if (setChecked(std::move(v), flags, start)) rebuild();
    return;
  }
  // The vertices and the outline lie inside the bounds, so they stay finite: the vertices,
  // pieces, outline and bounds move along instead of being rebuilt.
  for (LwpolyVertex& p : verts) {
    p.x += d.x;
    p.y += d.y;
  }
  // A shift leaves radii, angles, lengths and running lengths as they are, so only the points of
  // each piece move.
  for (PolyPiece& p : pieceList) {
    if (p.isArc) {
      p.arc.centre = p.arc.centre + d;
      p.arc.startPoint = p.arc.startPoint + d;
      p.arc.endPoint = p.arc.endPoint + d;
    } else {
      p.line.start = p.line.start + d;
      p.line.end = p.line.end + d;
    }
  }
  startPos = start;
  endPos = axisAdd(endPos, offset);
  if (!verts.empty()) {
    startPos.x = verts.front().x;
    startPos.y = verts.front().y;
  }
  shiftDerived(d);
  setLengths(xyLength, startPos, startPos);
}

void CEditableLwpoly::translateXY(const Point2d& offset) {
  translate6d(AxisPosition{offset.x, offset.y, 0, 0, 0, 0});
}

void CEditableLwpoly::rotate(const Point2d& centre, double angle) {
  // Bulges need no change in a rotation, because they describe the swept angle and its sense. The
  // start passed below keeps z to c, and setChecked takes x and y from the turned first vertex.
  if (angle == 0.0 || !editing::finite(angle)) return;
  std::vector<LwpolyVertex> v = verts;
  for (LwpolyVertex& p : v) {
    const Point2d q = centre + turned(p.point() - centre, angle);
    p.x = q.x;
    p.y = q.y;
  }
  if (setChecked(std::move(v), flags, startPos)) rebuild();
}

void CEditableLwpoly::scale(const AxisPosition& centre, double factor) {
  // Written so that a factor that is not a number is refused along with 0 and negative ones; a
  // factor within 0.00001 of 1 does nothing. An infinite factor is caught by setChecked.
  if (!(factor > 0.00001) || std::fabs(factor - 1.0) <= 0.00001) return;
  std::vector<LwpolyVertex> v = verts;
  for (LwpolyVertex& p : v) {
    p.x = centre.x + factor * (p.x - centre.x);
    p.y = centre.y + factor * (p.y - centre.y);
  }
  // Unlike rotation, scaling also moves z, a, b and c of the start relative to the centre.
  if (setChecked(std::move(v), flags, axisAdd(centre, axisScale(axisSub(startPos, centre), factor)))) {
    rebuild();
  }
}

void CEditableLwpoly::scaleAxes(const AxisPosition& centre, const AxisPosition& f) {
  if (!isFiniteAxis(centre) || !isFiniteAxis(f)) return;
  // Unequal factors would turn an arc into part of an ellipse, which a bulge cannot express, so
  // the whole call is refused.
  if (std::fabs(f.x - f.y) > 0.00001 && hasArcs()) return;
  std::vector<LwpolyVertex> v = verts;
  for (LwpolyVertex& p : v) {
    // A factor of 0.00001 or less leaves its axis alone while the others are still scaled.
    if (f.x > 0.00001) p.x = centre.x + f.x * (p.x - centre.x);
    if (f.y > 0.00001) p.y = centre.y + f.y * (p.y - centre.y);
  }
  AxisPosition s = startPos;
  for (int i = 2; i < 6; ++i) {
    const double k = f.at(i);
    if (k > 0.00001) s.at(i) = centre.at(i) + k * (s.at(i) - centre.at(i));
  }
  if (!setChecked(std::move(v), flags, s)) return;
  // A rectangle stretched along x or y is still a rectangle, but a polygon or star is no longer
  // regular and loses its kind. This comes after setChecked so that a refused edit keeps the kind.
  if (kind != LwpolyShape::Rectangle && std::fabs(f.x - f.y) >= 0.01) kind = LwpolyShape::Free;
  rebuild();
}

void CEditableLwpoly::mirror(const Point2d& point, bool aboutHorizontal) {
  std::vector<LwpolyVertex> v = verts;
  for (LwpolyVertex& p : v) {
    if (aboutHorizontal) {
      p.y = 2.0 * point.y - p.y;
    } else {
      p.x = 2.0 * point.x - p.x;
    }
    // The sign of a bulge gives the sense of turn, which a reflection reverses; without this, arcs
    // would curve to the wrong side.
    p.bulge = -p.bulge;
  }
  if (setChecked(std::move(v), flags, startPos)) rebuild();
}

namespace {

// Arc piece test: the angle of p inside the sweep (1e-5) and p in the radial band.
bool arcPieceHit(const ArcGeom& a, const Point2d& p, double tol, double& e) {
  // On success e lies in the arc's own angle range, so callers can use e minus the start angle as
  // the angle travelled. For an arc from 3.0 to 4.0, a point measured at -2.783 is lifted by a
  // full turn to 3.5.
  e = signedAngle2d({1, 0}, p - a.centre);
  if (a.endAngle > a.startAngle) {
    if (e < a.startAngle - 0.00001) e += kTwoPi;
    if (e > a.endAngle + 0.00001) return false;
  } else {
    if (e > a.startAngle + 0.00001) e -= kTwoPi;
    if (e < a.endAngle - 0.00001) return false;
  }
  const double off = distance2d(p, a.centre) - a.radius;
  // Inside the circle the band is at least 0.01 wide even for a smaller tolerance; outside it is
  // tol.
  return -std::max(tol, 0.01) < off && off < tol;
}

}  // namespace

bool CEditableLwpoly::hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& p,
                                    double tol, bool fromEnd) const {
  if (!bounds.containsTol(p, tol)) return false;
  const double total = xyLength;
  auto fraction = [total](double d) { return total > 0.0 ? d / total : 0.0; };
  const size_t count = pieceList.size();
  // The first matching piece wins, not the nearest. Where pieces meet or cross, fromEnd therefore
  // picks the later one; the fraction is still measured from the start.
  for (size_t k = 0; k < count; ++k) {
    const PolyPiece& piece = pieceList[fromEnd ? count - 1 - k : k];
    const double before = piece.cumulativeLength - piece.length;
    if (piece.isArc) {
      double e = 0.0;
      if (!arcPieceHit(piece.arc, p, tol, e)) continue;
      if (outFoot) *outFoot = piece.arc.pointAtAngle(e);
      if (outFraction) *outFraction = fraction(std::fabs((e - piece.arc.startAngle) * piece.arc.radius) + before);
      return true;
    }
    if (piece.length >= 0.00001) {
      // For a line, length is the chord, so u is a unit vector and t the distance travelled along
      // the piece. The slack of 0.00001 at both ends keeps points at a joint from falling between
      // two pieces.
      const Point2d u = (piece.line.end - piece.line.start) * (1.0 / piece.length);
      const double t = dot2d(p - piece.line.start, u);
      if (!(-0.00001 < t && t < piece.length + 0.00001)) continue;
      if (!(std::fabs(cross2d(p - piece.line.start, u)) <= tol)) continue;
      if (outFoot) *outFoot = piece.line.start + u * t;
      if (outFraction) *outFraction = fraction(t + before);
      return true;
    }
    // A piece without usable length is treated as a point.
    if (isNear2d(p, piece.line.start, tol)) {
      if (outFoot) *outFoot = piece.line.start;
      if (outFraction) *outFraction = fraction(piece.cumulativeLength);
      return true;
    }
  }
  return false;
}

bool CEditableLwpoly::hitTest(const Point2d& p, double tol) const {
  if (!bounds.containsTol(p, tol)) return false;
  // Only yes or no is returned, so the order of the pieces does not affect the result.
  for (size_t k = pieceList.size(); k-- > 0;) {
    const PolyPiece& piece = pieceList[k];
    if (piece.isArc) {
      Rect2d r;
      piece.arc.bounds(r);
      double e = 0.0;
      if (r.containsTol(p, tol) && arcPieceHit(piece.arc, p, tol, e)) return true;
    } else if (piece.length >= 0.00001) {
      const Point2d u = (piece.line.end - piece.line.start) * (1.0 / piece.length);
      const double t = dot2d(p - piece.line.start, u);
      if (-0.00001 < t && t < piece.length + 0.00001 &&
          std::fabs(cross2d(p - piece.line.start, u)) <= tol) {
        return true;
      }
    } else if (isNear2d(p, piece.line.start, tol)) {
      return true;
    }
  }
  return false;
}

bool CEditableLwpoly::hitTestPath(AxisPosition* outPoint, double* outFraction,
                                  const AxisPosition& q, double tol, bool fromEnd) const {
  Point2d foot;
  double t = 0.0;
  if (!hitTestPath2d(&foot, &t, xyOf(q), tol, fromEnd)) return false;
  for (int i = 2; i < 6; ++i) {
    // These axes are constant along the polyline, so the start stands for any point on it. The
    // outputs are written only after this test has passed too.
    if (!(std::fabs(q.at(i) - startPos.at(i)) <= tol)) return false;
  }
  if (outPoint) {
    *outPoint = startPos;
    outPoint->x = foot.x;
    outPoint->y = foot.y;
  }
  if (outFraction) *outFraction = t;
  return true;
}

bool CEditableLwpoly::hitHandle(AxisPosition& out, const Point2d& p, double tol) const {
  bool found = false;
  Point2d at;
  for (const LwpolyVertex& v : verts) {
    if (isNear2d(p, v.point(), tol)) {
      found = true;
      at = v.point();
      break;
    }
  }
  // Vertices come first: an edge middle counts only when no vertex is within the tolerance.
  for (int i = 0; !found && i < edgeCount(); ++i) {
    const Point2d middle = edgeMiddle(static_cast<size_t>(i));
    if (isNear2d(p, middle, tol)) {
      found = true;
      at = middle;
    }
  }
  if (!found) return false;
  out = startPos;
  out.x = at.x;
  out.y = at.y;
  return true;
}

bool CEditableLwpoly::beginDrag(const Point2d& p, double tol) {
  // Needs a selected polyline. Vertices are tried before edge middles, and one handle is flagged
  // per successful call; setHandleTarget and endDrag then find it through its flag.
  grab = 0;
  // Handles on the border are grabbed from either side.
  if (!selected || !bounds.containsTol(p, tol)) return false;
  const int n = static_cast<int>(verts.size());
  for (int i = 0; i < n; ++i) {
    if (isNear2d(p, verts[i].point(), tol)) {
      Drag& d = dragState();
      d.vertexGrabbed[i] = 1;
      d.preview.clear();
      // Only the ends of an open polyline report 1 or 2; on a closed one grab stays 0.
      if (!isClosed()) grab = i == 0 ? 1 : (i == n - 1 ? 2 : 0);
      return true;
    }
  }
  for (int i = 0; i < edgeCount(); ++i) {
    if (isNear2d(p, edgeMiddle(static_cast<size_t>(i)), tol)) {
      Drag& d = dragState();
      d.edgeGrabbed[i] = 1;
      d.preview.clear();
      return true;
    }
  }
  return false;
}

double CEditableLwpoly::bulgeThrough(const Point2d& a, const Point2d& p, const Point2d& b) {
  // Collinear points give bulge 0, a straight edge; otherwise it is the tangent of a quarter of
  // the sweep, negative when clockwise. From (0, 0) through (1, 1) to (2, 0) is a clockwise half
  // circle, so the result is -1.
  if (isNearlyCollinear(a, p, b, 1e-8)) return 0.0;
  ArcGeom arc;
  if (!arcFrom3Points(arc, a, p, b)) return 0.0;
  const double bulge = std::tan(std::fabs(arc.sweep()) / 4.0);
  return arc.isClockwise() ? -bulge : bulge;
}

bool CEditableLwpoly::setHandleTarget(const Point2d& p) {
  grab = 0;
  if (!selected || !p.isFinite() || !drag) return false;
  const int n = static_cast<int>(verts.size());
  const int flagged = static_cast<int>(std::min(verts.size(), drag->vertexGrabbed.size()));
  // Only the preview is written here; the vertices stay untouched until endDrag, so a drag can be
  // given up through clearGrabs.
  std::vector<LwpolyVertex>& previewVerts = drag->preview;
  for (int i = 0; i < flagged; ++i) {
    if (!drag->vertexGrabbed[i]) continue;
    previewVerts.clear();
    drag->previewClosed = 0;
    if (isClosed()) {
      // The neighbours wrap around: at vertex 0 the one before is n - 1. The preview is an open
      // strip of the two edges that move, with their bulges kept.
      previewVerts.push_back(verts[(i - 1 + n) % n]);
      previewVerts.push_back(verts[i]);
      previewVerts.push_back(verts[(i + 1) % n]);
      previewVerts[1].x = p.x;
      previewVerts[1].y = p.y;
    } else {
      // At either end of an open polyline one neighbour is missing, and the limits shorten the
      // preview to a single edge.
      for (int j = std::max(i - 1, 0); j <= std::min(i + 1, n - 1); ++j) {
        LwpolyVertex v = verts[j];
        if (j == i) {
          v.x = p.x;
          v.y = p.y;
        }
        previewVerts.push_back(v);
      }
      grab = i == 0 ? 1 : (i == n - 1 ? 2 : 0);
    }
    return true;
  }
  for (int i = 0; i < flagged; ++i) {
    if (!drag->edgeGrabbed[i]) continue;
    drag->previewClosed = 0;
    LwpolyVertex a = verts[i];
    const LwpolyVertex& b = verts[(i + 1) % n];
    // The new bulge makes the edge an arc through the pointer while both of its vertices stay in
    // place.
    a.bulge = bulgeThrough(a.point(), p, b.point());
    previewVerts.assign({a, b});
    return true;
  }
  return false;
}

bool CEditableLwpoly::endDrag(const Point2d& p) {
  grab = 0;
  if (!selected || !p.isFinite() || !drag) return false;
  const int n = static_cast<int>(verts.size());
  const int flagged = static_cast<int>(std::min(verts.size(), drag->vertexGrabbed.size()));
  for (int i = 0; i < flagged; ++i) {
    if (!drag->vertexGrabbed[i]) continue;
    verts[i].x = p.x;
    verts[i].y = p.y;
    if (!isClosed()) grab = i == 0 ? 1 : (i == n - 1 ? 2 : 0);
    // Ends the drag before the clean-up, which may remove the very vertex that was moved, for
    // example when it is dropped within 0.01 of its neighbour.
    clearGrabs();
    // A moved corner breaks the regular shape, so later property edits take the general way of the
    // base class.
    kind = LwpolyShape::Free;
    cleanUp();
    rebuild();
    return true;
  }
  for (int i = 0; i < flagged; ++i) {
    if (!drag->edgeGrabbed[i]) continue;
    verts[i].bulge = bulgeThrough(verts[i].point(), p, verts[(i + 1) % n].point());
    clearGrabs();
    kind = LwpolyShape::Free;
    cleanUp();
    rebuild();
    return true;
  }
  return false;
}

size_t CEditableLwpoly::pieceAt(double distance) const {
  // A distance exactly on a joint belongs to the later piece: with lengths 10 and 5, distance 10
  // gives piece 1. At or past the end the last piece is returned. The list must not be empty,
  // since size() - 1 would wrap; the callers test for that.
  for (size_t i = 0; i < pieceList.size(); ++i) {
    if (pieceList[i].cumulativeLength > distance) return i;
  }
  return pieceList.size() - 1;
}

double CEditableLwpoly::localFraction(const PolyPiece& piece, double distance) const {
  if (!(piece.length > 0.0)) return 0.0;
  // With lengths 10 and 5, distance 12 lies at (12 - 10) / 5 = 0.4 of the second piece. The result
  // is not limited to 0..1.
  return (distance - (piece.cumulativeLength - piece.length)) / piece.length;
}

AxisPosition CEditableLwpoly::pointAt(double t) const {
  AxisPosition out = startPos;
  if (pieceList.empty()) return out;
  // Fractions outside 0..1 are not clamped: they run on along the line or around the circle of the
  // first or last piece.
  const double d = t * xyLength;
  const PolyPiece& piece = pieceList[pieceAt(d)];
  const double s = localFraction(piece, d);
  const Point2d p = piece.isArc
                        ? piece.arc.pointAtAngle(piece.arc.startAngle + s * piece.arc.sweep())
                        : piece.line.start + (piece.line.end - piece.line.start) * s;
  out.x = p.x;
  out.y = p.y;
  return out;
}

AxisPosition CEditableLwpoly::directionAt(double t) const {
  if (pieceList.empty()) return {1, 0, 0, 0, 0, 0};
  const double d = t * xyLength;
  const PolyPiece& piece = pieceList[pieceAt(d)];
  if (piece.isArc) {
    const double angle = piece.arc.startAngle + localFraction(piece, d) * piece.arc.sweep();
    // The expression below is the counter-clockwise tangent; a clockwise arc is travelled the
    // other way.
    const double sign = piece.arc.isClockwise() ? -1.0 : 1.0;
    return {-std::sin(angle) * sign, std::cos(angle) * sign, 0, 0, 0, 0};
  }
  if (piece.length > 0.00001) {
    const Point2d u = (piece.line.end - piece.line.start) * (1.0 / piece.length);
    return {u.x, u.y, 0, 0, 0, 0};
  }
  // Without a usable piece the direction falls back to +x, so callers always get a unit vector.
  return {1, 0, 0, 0, 0, 0};
}

void CEditableLwpoly::deselectHandles() {
  selected = false;
  clearGrabs();
}

int CEditableLwpoly::memorySize() const {
  // Counts capacities, not sizes, because that is the memory held; the sum is capped at the
  // largest int.
  size_t bytes = sizeof(*this) + vertices.capacity() * sizeof(Point2d) +
                 verts.capacity() * sizeof(LwpolyVertex) + pieceList.capacity() * sizeof(PolyPiece);
  if (drag) {
    bytes += sizeof(Drag) + drag->preview.capacity() * sizeof(LwpolyVertex) +
             drag->vertexGrabbed.capacity() + drag->edgeGrabbed.capacity();
  }
  return static_cast<int>(std::min<size_t>(bytes, 0x7fffffff));
}

bool CEditableLwpoly::load(CSerialEng& file, int version, bool) {
  int closedFlags = 0, count = 0;
  if (!file.readInt(closedFlags) || !file.readInt(count)) return false;
  // Two lines per vertex (and the start) must still follow.
  if (!file.checkCount(2LL * count + (version > 6 ? 1 : 0))) return false;
  // Allocated only after checkCount has accepted the count read from the file.
  std::vector<LwpolyVertex> vertices(static_cast<size_t>(count));
  for (LwpolyVertex& v : vertices) {
    Point2d p;
    if (!editing::readPoint(file, p) || !file.readDouble(v.bulge)) return false;
    v.x = p.x;
    v.y = p.y;
  }
  AxisPosition start;
  // Versions up to 6 store no start pose; z to c then keep their defaults, and setChecked takes x
  // and y from the first vertex.
  if (version > 6 && !editing::readPose(file, start)) return false;
  if (!editing::withinRange(file, editing::bulgeListInRange(vertices, (closedFlags & 1) != 0) &&
                                      editing::inRecordRange(start))) {
    return false;
  }
  // Sets, cleans and rebuilds, so the loaded polyline can have fewer vertices than its record.
  return setVertices(LwpolyRecord{std::move(vertices), closedFlags, start});
}

void CEditableLwpoly::save(CSerialEng& file, int) const {
  // The order has to match load: flags, count, point and bulge of each vertex, then the start
  // pose. The shape kind is not part of the record.
  file.writeInt(flags);
  file.writeInt(static_cast<int>(verts.size()));
  for (const LwpolyVertex& v : verts) {
    file.writePoint2(v.x, v.y);
    file.writeDouble(v.bulge);
  }
  editing::writePose(file, startPos);
}

bool CEditableLwpoly::isSameAs(const IEditableGlyph& other, double tol) const {
  const auto* o = dynamic_cast<const CEditableLwpoly*>(&other);
  if (!o || o->flags != flags || !isNearAxis(startPos, o->startPos, tol) ||
      o->verts.size() != verts.size()) {
    return false;
  }
  // Compares index by index: the same outline started at another vertex or run in the opposite
  // direction counts as different. The bulge limit of 0.01 does not depend on tol.
  for (size_t i = 0; i < verts.size(); ++i) {
    if (!isNear2d(verts[i].point(), o->verts[i].point(), tol) ||
        !(std::fabs(verts[i].bulge - o->verts[i].bulge) <= 0.01)) {
      return false;
    }
  }
  return true;
}

void CEditableLwpoly::getKeyPoints(std::vector<Point2d>& out) const {
  out.clear();
  for (size_t i = 0; i < verts.size(); ++i) {
    out.push_back(verts[i].point());
    // The middle lies on the arc when the edge is curved, so in liesOn an arc does not pass for
    // its chord.
    if (i + 1 < verts.size()) out.push_back(edgeMiddle(i));
  }
}

void CEditableLwpoly::setEndPoint(const AxisPosition& point, bool atStart) {
  if (verts.empty() || !editing::finite(point.x) || !editing::finite(point.y)) return;
  LwpolyVertex& v = atStart ? verts.front() : verts.back();
  v.x = point.x;
  v.y = point.y;
  if (atStart) {
    startPos.x = point.x;
    startPos.y = point.y;
  }
  // Rebuilds without a clean-up, so the number of vertices and their indices stay the same. On a
  // closed polyline, moving the last vertex leaves endPos at the first one.
  rebuild();
}

bool CEditableLwpoly::isShorterThan(double, double length) const {
  if (kind != LwpolyShape::Free) return false;
  // Small closed outlines of up to five straight pieces are exempt, as are the named shapes above.
  if (isNearAxis(startPos, endPos, 1e-8) && pieceList.size() <= 5 && !hasArcs()) return false;
  if (pieceList.empty()) return false;
  for (size_t j = 1; j < pieceList.size(); ++j) {
    // What is looked for is a piece no longer than `length` right after a corner; 0.01 as the sine
    // of the turn is about 0.6 degrees. The first piece has no joint before it and is not tested.
    if (pieceList[j].length > length) continue;
    // The turn at the joint with the piece before: |cross| of the directions of travel there.
    Point2d before, after;
    if (!pieceDirection(pieceList[j - 1], true, before) || !pieceDirection(pieceList[j], false, after)) {
      continue;
    }
    if (std::fabs(cross2d(before, after)) > 0.01) return true;
  }
  return false;
}

bool CEditableLwpoly::hasArcs() const {
  for (const LwpolyVertex& v : verts) {
    if (std::fabs(v.bulge) > 1e-8) return true;
  }
  return false;
}

// ---- shapes ----

bool CEditableLwpoly::setRoundRect(const Point2d& c, double w, double h, double r) {
  const size_t n = verts.size();
  if (n < 4 || !c.isFinite() || !editing::finite(w) || !editing::finite(h) || !editing::finite(r)) {
    return false;
  }
  auto x = [this](size_t i) { return verts[i].x; };
  auto y = [this](size_t i) { return verts[i].y; };
  // The signs keep the corner at which the outline starts and its sense of travel: vertex 0 goes
  // to the (-sx, -sy) side. For (0, 0), (10, 0), (10, 5), (0, 5) both become 1, lower left and
  // counter-clockwise; starting at (10, 0) and going to (0, 0) first gives sx = -1.
  double sx = -1.0, sy = -1.0;
  if (n == 4) {
    if (std::fabs(x(1) - x(0)) < 0.00001) {
      if (x(1) <= x(2)) sx = 1.0;
      if (y(0) < y(1)) sy = 1.0;
    } else {
      if (y(1) < y(2)) sy = 1.0;
      if (x(1) >= x(0)) sx = 1.0;
    }
  } else if (std::fabs(x(1) - x(4)) < 0.00001) {
    if (x(0) <= x(2)) sx = 1.0;
    if (y(0) < y(4)) sy = 1.0;
  } else {
    if (y(0) < y(2)) sy = 1.0;
    if (x(4) >= x(0)) sx = 1.0;
  }
  const double hw = w / 2.0, hh = h / 2.0;
  std::vector<LwpolyVertex> v;
  if (r < 0.01) {
    v = {{0, -sx * hw, -sy * hh}, {0, sx * hw, -sy * hh}, {0, sx * hw, sy * hh}, {0, -sx * hw, sy * hh}};
  } else {
    // A corner is a quarter turn, so its bulge is the tangent of 22.5 degrees, about 0.414. The
    // product of the signs is negative when one axis is flipped, which makes the outline and its
    // corners clockwise.
    const double b = std::tan(kPi / 8.0) * sx * sy;
    // Sides and corners alternate, so vertices 1 and 2 span the first corner arc, which is what
    // cornerRadius measures.
    v = {{0, -sx * (hw - r), -sy * hh}, {b, sx * (hw - r), -sy * hh},
         {0, sx * hw, -sy * (hh - r)},  {b, sx * hw, sy * (hh - r)},
         {0, sx * (hw - r), sy * hh},   {b, -sx * (hw - r), sy * hh},
         {0, -sx * hw, sy * (hh - r)},  {b, -sx * hw, -sy * (hh - r)}};
  }
  for (LwpolyVertex& p : v) {
    p.x += c.x;
    p.y += c.y;
  }
  if (!finiteVertices(v)) return false;
  verts = std::move(v);
  // Only the vertices are replaced; the caller has to rebuild, as after setPolygon and setStar.
  stale = true;
  return true;
}

bool CEditableLwpoly::setPolygon(const Point2d& c, const Point2d& offset, int count) {
  if (count < 1 || count > kMaxShapeCount || !c.isFinite() || !offset.isFinite()) return false;
  // Starting from the present vertices keeps the bulges at the indices that remain; added ones
  // begin at 0.
  std::vector<LwpolyVertex> v = verts;
  v.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // `offset` leads from the centre to vertex 0 and so sets both radius and orientation: (10, 0)
    // with 4 corners gives (10, 0), (0, 10), (-10, 0), (0, -10).
    const Point2d p = c + turned(offset, kTwoPi * i / count);
    v[i].x = p.x;
    v[i].y = p.y;
  }
  if (!finiteVertices(v)) return false;
  verts = std::move(v);
  stale = true;
  return true;
}

bool CEditableLwpoly::setStar(const Point2d& c, const Point2d& offset, double innerRadius, int count) {
  if (count < 1 || count > kMaxShapeCount || !c.isFinite() || !offset.isFinite() ||
      !editing::finite(innerRadius) || length2d(offset) < 1e-8) {
    return false;
  }
  // Inner points lie half a step after the outer ones: with 5 points, outer at 0, 72, ... and
  // inner at 36, 108, ... degrees from `offset`. The unit vector is why an offset of almost no
  // length is refused.
  const Point2d inner = turned(unitVector2d(offset) * innerRadius, kPi / count);
  std::vector<LwpolyVertex> v = verts;
  v.resize(2 * static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) {
    const double a = kTwoPi * k / count;
    const Point2d outerPoint = c + turned(offset, a);
    const Point2d innerPoint = c + turned(inner, a);
    // Even indices are outer points and odd ones inner; shapeCentre, fillProperties and applyStar
    // read the radii by this order.
    v[2 * k].x = outerPoint.x;
    v[2 * k].y = outerPoint.y;
    v[2 * k + 1].x = innerPoint.x;
    v[2 * k + 1].y = innerPoint.y;
  }
  if (!finiteVertices(v)) return false;
  verts = std::move(v);
  stale = true;
  return true;
}

Point2d CEditableLwpoly::shapeCentre() const {
  const size_t n = verts.size();
  const Point2d p0 = n > 0 ? verts[0].point() : Point2d{};
  if (kind == LwpolyShape::Polygon && n >= 3 && n % 2 == 1) {
    const Point2d m = (verts[n / 2].point() + verts[n / 2 + 1].point()) * 0.5;
    // With an odd number of corners the centre of the bounds is not the centre of the shape. From
    // vertex 0 to the middle of the opposite edge is r + r cos(pi / n), so the centre lies at 1 /
    // (1 + cos(pi / n)) of it: a triangle of radius 2 measures 3, and 3 / 1.5 = 2.
    return p0 + (m - p0) * (1.0 / (1.0 + std::cos(kPi / n)));
  }
  if (kind == LwpolyShape::Star && n >= 4) {
    const size_t k = n / 2;
    if (k % 2 == 1) {
      // The same construction with the two outer points opposite vertex 0: for 5 points they are
      // vertices 4 and 6, with inner vertex 5 between them.
      const Point2d m = (verts[k - 1].point() + verts[k + 1].point()) * 0.5;
      return p0 + (m - p0) * (1.0 / (1.0 + std::cos(kTwoPi / (2.0 * k))));
    }
  }
  return bounds.centre();
}

double CEditableLwpoly::cornerRadius() const {
  // Four vertices: sharp corners; else the chord of the first corner arc is radius times sqrt 2.
  if (verts.size() <= 4) return 0.0;
  return distance2d(verts[1].point(), verts[2].point()) / std::sqrt(2.0);
}

void CEditableLwpoly::restoreAnchor(const AxisPosition& before, int anchor) {
  // A regenerated shape has other bounds, so its anchor point can shift although the centre
  // stayed; this moves it back to where it was before the edit.
  const AxisPosition d = axisSub(before, getAnchorPoint(anchor));
  if (!isNearAxis(d, AxisPosition{}, 0.0)) translate6d(d);
}

void CEditableLwpoly::fillProperties(GraphPropRecord& values, GraphPropMask& mask) const {
  IEditableGlyph::fillProperties(values, mask);
  const size_t n = verts.size();
  switch (kind) {
    case LwpolyShape::Free:
      if (hasArcs()) mask[GraphProp::Align] = 1;
      break;
    case LwpolyShape::Rectangle:
      values[GraphProp::RoundR] = cornerRadius();
      mask[GraphProp::RoundR] = 1;
      break;
    case LwpolyShape::Polygon:
      if (n >= 3) {
        const double r = distance2d(verts[0].point(), shapeCentre());
        values[GraphProp::VertexNum] = static_cast<double>(n);
        values[GraphProp::OutR] = r;
        // For a polygon this is the distance from the centre to an edge: 4 corners with radius 10
        // give 7.07.
        values[GraphProp::InR] = std::cos(kPi / n) * r;
        for (int row : {GraphProp::Align, GraphProp::VertexNum, GraphProp::OutR, GraphProp::InR}) mask[row] = 1;
      }
      break;
    case LwpolyShape::Star:
      if (n >= 4) {
        const Point2d c = shapeCentre();
        values[GraphProp::VertexNum] = static_cast<double>(n / 2);
        values[GraphProp::OutR] = distance2d(verts[0].point(), c);
        values[GraphProp::InR] = distance2d(verts[1].point(), c);
        for (int row : {GraphProp::Align, GraphProp::VertexNum, GraphProp::OutR, GraphProp::InR}) mask[row] = 1;
      }
      break;
    default: break;
  }
  // Takes back what the base class filled in: z to c are constant along a polyline, so it has no
  // length there to edit.
  for (int i = 2; i < 6; ++i) {
    values[GraphProp::Len_x + i] = 0.0;
    mask[GraphProp::Len_x + i] = 0;
  }
}

bool CEditableLwpoly::applyProperties(const GraphPropRecord& values) {
  if (!editing::finiteRecord(values)) return false;
  switch (kind) {
    case LwpolyShape::Rectangle: return applyRectangle(values);
    case LwpolyShape::Polygon: return applyPolygon(values);
    case LwpolyShape::Star: return applyStar(values);
    default: return IEditableGlyph::applyProperties(values);
  }
}

bool CEditableLwpoly::applyRectangle(const GraphPropRecord& values) {
  if (verts.size() < 4) return IEditableGlyph::applyProperties(values);
  const double w = bounds.width(), h = bounds.height();
  const Point2d c = bounds.centre();
  const bool lock = roundHalfAway(values[GraphProp::IsLockRatio]) == 1;
  const Point2d anchor = xyOf(getAnchorPoint(roundHalfAway(values[GraphProp::Align])));
  const double r0 = cornerRadius();
  const double newW = values[GraphProp::Len_x], newH = values[GraphProp::Len_x + 1];
  bool built = false;
  // One kind of change per call, tried in this order: width, height, corner radius, and last the
  // general move of the base class. Rows further down are ignored once one has matched.
  if (std::fabs(newW - w) > 0.005) {
    if (newW < 0.005) return false;
    if (w > 0.00001) {
      const double k = newW / w;
      const double height = lock ? h / w * newW : h;
      // Corners can take up at most half of the shorter side. With the ratio locked, 100 x 50
      // widened to 200 becomes 200 x 100 and keeps its radius.
      const double radius = std::min(r0, std::min(height, newW) / 2.0);
      Point2d centre = c;
      if (std::fabs(k - 1.0) > 0.00001) {
        // Scales the centre away from the anchor so that the anchor stays put: anchor 0, centre 50
        // and factor 2 put the centre at 100.
        centre.x = anchor.x + k * (c.x - anchor.x);
        if (lock) centre.y = anchor.y + k * (c.y - anchor.y);
      }
      built = setRoundRect(centre, newW, height, radius);
    } else {
      // A rectangle without width has no ratio to follow, so it opens about its centre with sharp
      // corners.
      built = setRoundRect(c, newW, h, 0.0);
    }
  } else if (std::fabs(newH - h) > 0.005) {
    if (newH < 0.005) return false;
    if (h > 0.00001) {
      const double k = newH / h;
      const double width = lock ? w / h * newH : w;
      const double radius = std::min(r0, std::min(width, newH) / 2.0);
      Point2d centre = c;
      if (std::fabs(k - 1.0) > 0.00001) {
        centre.y = anchor.y + k * (c.y - anchor.y);
        if (lock) centre.x = anchor.x + k * (c.x - anchor.x);
      }
      built = setRoundRect(centre, width, newH, radius);
    } else {
      built = setRoundRect(c, w, newH, 0.0);
    }
  } else {
    const double radius = std::min(std::min(w, h) / 2.0, values[GraphProp::RoundR]);
    if (std::fabs(r0 - radius) > 0.005) {
      if (!setRoundRect(c, w, h, radius)) return false;
      rebuild();
      return true;
    }
    return IEditableGlyph::applyProperties(values);
  }
  if (!built) return false;
  cleanUp();
  rebuild();
  return true;
}

bool CEditableLwpoly::applyPolygon(const GraphPropRecord& values) {
  const size_t n = verts.size();
  if (n < 3) return IEditableGlyph::applyProperties(values);
  const int anchorIndex = roundHalfAway(values[GraphProp::Align]);
  const AxisPosition anchor = getAnchorPoint(anchorIndex);
  const Point2d c = shapeCentre();
  const Point2d p0 = verts[0].point();
  const int wanted = roundHalfAway(values[GraphProp::VertexNum]);
  if (wanted != static_cast<int>(n)) {
    // Passing p0 - c keeps the radius and the direction of the first corner; a count below 3
    // becomes 3.
    if (!setPolygon(c, p0 - c, std::clamp(wanted, 3, kMaxShapeCount))) return false;
    rebuild();
    restoreAnchor(anchor, anchorIndex);
    return true;
  }
  const double r = distance2d(p0, c);
  const double outR = values[GraphProp::OutR], inR = values[GraphProp::InR];
  if (std::fabs(outR - r) > 0.005) {
    if (outR > 0.00001 && r > 0.0) {
      // Scaling about the anchor keeps it in place without restoreAnchor. Radius 10 edited to 15
      // scales by 1.5.
      scale(anchor, outR / r);
      return true;
    }
    return IEditableGlyph::applyProperties(values);
  }
  // The inner radius follows from the outer one, so editing it scales the whole polygon: 6 corners
  // of radius 10 have 8.66, and an entry of 17.32 doubles the size.
  const double apothem = std::cos(kPi / n) * r;
  if (std::fabs(inR - apothem) > 0.005 && inR > 0.00001 && apothem > 0.0) {
    scale(anchor, inR / apothem);
    return true;
  }
  return IEditableGlyph::applyProperties(values);
}

bool CEditableLwpoly::applyStar(const GraphPropRecord& values) {
  const size_t n = verts.size();
  if (n < 4) return IEditableGlyph::applyProperties(values);
  const int k = static_cast<int>(n / 2);
  const int anchorIndex = roundHalfAway(values[GraphProp::Align]);
  const AxisPosition anchor = getAnchorPoint(anchorIndex);
  const Point2d c = shapeCentre();
  const Point2d p0 = verts[0].point();
  const double r = distance2d(p0, c);
  const int wanted = roundHalfAway(values[GraphProp::VertexNum]);
  const double outR = values[GraphProp::OutR], inR = values[GraphProp::InR];
  if (wanted == k) {
    const double ri = distance2d(verts[1].point(), c);
    // A new outer radius scales the whole star, inner points included; a new inner radius below
    // moves the inner points alone.
    if (std::fabs(outR - r) > 0.005) {
      if (outR > 0.00001 && r > 0.0) {
        scale(anchor, outR / r);
        return true;
      }
      return IEditableGlyph::applyProperties(values);
    }
    if (std::fabs(inR - ri) > 0.005 && inR > 0.00001) {
      if (!setStar(c, p0 - c, inR, k)) return false;
      rebuild();
      restoreAnchor(anchor, anchorIndex);
      return true;
    }
    return IEditableGlyph::applyProperties(values);
  }
  int m = std::min(wanted, kMaxShapeCount);
  double inner;
  if (m <= 2) {
    m = 3;
    inner = r / 3.0;
  } else if (m <= 4) {
    inner = r / 3.0;
  } else {
    // Places the inner points where the lines joining every second outer point cross, so the
    // star's edges line up: r cos(2 pi / m) / cos(pi / m), or 3.82 for 5 points of radius 10. For
    // 4 points this would be 0 and for 3 negative, hence the fixed third above.
    inner = r * std::sin(kPi / 2.0 - kTwoPi / m) / std::sin(kPi / m + kPi / 2.0);
  }
  if (!setStar(c, p0 - c, inner, m)) return false;
  rebuild();
  restoreAnchor(anchor, anchorIndex);
  return true;
}

void CEditableLwpoly::sampleRange(std::vector<Point2d>& out, double from, double to,
                                  double chordTol, double maxStep, double maxAngleDeg) const {
  // The negated comparison also refuses fractions that are not numbers.
  if (!(from <= to) || !editing::finite(from) || !editing::finite(to) || pieceList.empty()) return;
  const double dFrom = from * xyLength, dTo = to * xyLength;
  const size_t first = pieceAt(dFrom), last = pieceAt(dTo);
  // Every piece gets a share of the point budget of one primitive.
  const int budget = std::max(8, (geo::kMaxSamplePoints - 1) / static_cast<int>(last - first + 1));
  // Collected apart from `out`, so the test for a first piece below does not depend on points the
  // caller already had there.
  std::vector<Point2d> merged;
  std::vector<Point2d> points;
  for (size_t i = first; i <= last; ++i) {
    const PolyPiece& piece = pieceList[i];
    points.clear();
    // Only the first and last piece can be cut; the pieces between them are sampled whole.
    const double t0 = i == first ? localFraction(piece, dFrom) : 0.0;
    const double t1 = i == last ? localFraction(piece, dTo) : 1.0;
    if (piece.isArc) {
      const ArcGeom& a = piece.arc;
      if (piece.length < 0.001) {
        points.push_back(a.pointAtAngle(a.startAngle));
      } else {
        const ArcGeom part = ArcGeom::make(a.centre, a.radius, a.startAngle + t0 * a.sweep(),
                                           a.startAngle + t1 * a.sweep());
        // A step no smaller than sweep / budget holds the arc to its share of points, and it also
        // replaces a step of 0 from arcSampleStep.
        const double step = std::max(arcSampleStep(a.radius, chordTol, maxStep, maxAngleDeg),
                                     std::fabs(part.sweep()) / budget);
        arcPointsByStep(points, part, step);
      }
    } else if (piece.length < 0.001 || (t1 - t0) * piece.length < 0.001) {
      points.push_back(piece.line.start);
    } else {
      const double len = (t1 - t0) * piece.length;
      // A length of 27 with a longest step of 10 gives 3 pieces and 4 points; without a step limit
      // the two ends are enough.
      int n = maxStep > 0.0 ? roundHalfAway(len / maxStep) : 1;
      n = std::clamp(n, 1, budget);
      const Point2d d = piece.line.end - piece.line.start;
      for (int j = 0; j <= n; ++j) points.push_back(piece.line.start + d * (t0 + j * (t1 - t0) / n));
    }
    // A piece too short to sample yields one point and is dropped, so a range with nothing longer
    // adds nothing to `out`.
    if (points.size() < 2) continue;
    // The first point of a later piece repeats the last one of the piece before, so it is skipped.
    merged.insert(merged.end(), merged.empty() ? points.begin() : points.begin() + 1, points.end());
  }
  out.insert(out.end(), merged.begin(), merged.end());
}

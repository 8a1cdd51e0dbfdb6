/*
 * Turns bulge pieces, tangent directions, circles and elliptic arcs into arc records or point
 * lists. A bulge list runs through forEachBulgePiece, which hands out straight pieces as they are
 * and sends the others through arcFromBulge to the capped arc tessellation. The function that
 * makes the points and the one that only counts them share this walk and usableSteps, so their
 * results agree as long as their joint handling is kept alike. Circles take the same arc route
 * with a full sweep, while ellipses are sampled here directly.
 */
#include "app/editing/BulgeGeometry.h"

#include <algorithm>
#include <cmath>

#include "app/editing/EditableGlyph.h"
#include "app/spline/SplineRecords.h"

using geo::kTwoPi;

// Works on a copy and assigns it at the end, so a refused call leaves the caller's record
// untouched.
bool arcFromBulge(ArcGeom& arc, const Point2d& start, const Point2d& end, double bulge) {
  // The negated comparison also turns away a NaN bulge, and the limit keeps 1 / bulge bounded
  // below.
  if (!(std::fabs(bulge) >= 1e-5) || !editing::finite(bulge) || !start.isFinite() ||
      !end.isFinite()) {
    return false;
  }
  ArcGeom a = arc;
  a.startPoint = start;
  a.endPoint = end;
  const double d = distance2d(start, end);
  // Distance from the middle of the chord to the centre. From (0,0) to (2,0) with bulge 0.5 it is
  // |2 - 0.5| * 2 * 0.25 = 0.75, which puts the centre at (1,0.75) and makes the radius 1.25.
  const double s = std::fabs(1.0 / bulge - bulge) * d * 0.25;
  // Coincident ends give no chord direction to build a centre from, so the centre stays as the
  // caller's record had it.
  if (d < 1e-5) {
    a.radius = 1.0;
    a.startAngle = 0.0;
    a.endAngle = 0.0;
    arc = a;
    return true;
  }
  try {
    const Point2d m = (start + end) * 0.5;
    const Point2d u = unitVector2d(end - start);
    const Point2d left{-u.y, u.x}, right{u.y, -u.x};
    const double ab = std::fabs(bulge);
    // A counter-clockwise arc up to a half circle has its centre left of the chord. Beyond a half
    // circle (|bulge| above 1) the centre crosses over: bulge 2 on the same chord gives (1,-0.75).
    const bool onLeft = (ab <= 1.0 && bulge >= 0.0) || (ab > 1.0 && bulge <= 0.0);
    a.centre = m + (onLeft ? left : right) * s;
    a.radius = distance2d(start, a.centre);
    a.startAngle = signedAngle2d({1, 0}, start - a.centre);
    a.endAngle = signedAngle2d({1, 0}, end - a.centre);
  } catch (...) {
    return false;
  }
  // The two angles are measured separately, so the end can lie on the wrong side of the start; one
  // full turn makes the sign of the sweep follow the sign of the bulge.
  if (bulge < 0 && a.endAngle > a.startAngle) a.endAngle -= kTwoPi;
  if (bulge > 0 && a.endAngle < a.startAngle) a.endAngle += kTwoPi;
  if (!a.isFinite()) return false;
  arc = a;
  return true;
}

// The direction must have length 1, because cross / len is used as the sine of the angle between
// direction and chord, and the radius is half the chord over that sine. Leaving (0,0) along (1,0)
// towards (1,1) gives cross 1, chord 1.414, radius 1 and centre (0,1).
bool tangentArc(ArcGeom& arc, const Point2d& start, const Point2d& end, const Point2d& direction) {
  const Point2d d = end - start;
  const double len = length2d(d);
  const double cross = direction.x * d.y - direction.y * d.x;
  if (!(len > 0.0) || cross == 0.0 || !editing::finite(cross)) return false;
  // The centre lies left of the direction when the end point does, otherwise right of it; the
  // sweep then runs counter-clockwise or clockwise to match.
  const double g = cross >= 0 ? 1.0 : -1.0;
  const double radius = len * 0.5 / std::fabs(cross / len);
  const Point2d centre = start + Point2d{-direction.y, direction.x} * (radius * g);
  double sa = signedAngle2d({1, 0}, start - centre);
  double ea = signedAngle2d({1, 0}, end - centre);
  if (cross > 0 && ea < sa) ea += kTwoPi;
  if (cross <= 0 && ea > sa) ea -= kTwoPi;
  if (!editing::finite(radius) || !centre.isFinite() || !editing::finite(sa) || !editing::finite(ea)) {
    return false;
  }
  arc.centre = centre;
  arc.radius = radius;
  arc.startAngle = sa;
  arc.endAngle = ea;
  return true;
}

namespace {

// The pieces of a bulge list as tessellateBulgeList cuts them: straight(a, b) for a straight
// piece, curved(a, b, arc, perPiece) for one that is an arc; pieces that are neither are passed over.
template <class Straight, class Curved>
void forEachBulgePiece(const std::vector<LwpolyVertex>& vertices, int closed, Straight&& straight, Curved&& curved) {
  // Without this exit, count - 1 would wrap round for an empty open list.
  if (vertices.empty()) return;
  // With the closed bit the first vertex follows the last once more.
  const size_t count = vertices.size() + ((closed & 1) ? 1 : 0);
  const size_t pieces = count - 1;
  if (pieces == 0) return;
  // Every piece gets a share of the point budget of one primitive.
  const int perPiece =
      static_cast<int>(std::max<size_t>(8, static_cast<size_t>(geo::kMaxSamplePoints - 1) / pieces));
  for (size_t i = 1; i < count; ++i) {
    const LwpolyVertex& a = vertices[i - 1];
    // The modulo leads the closing piece back to the start: with 4 closed vertices i runs from 1
    // to 4, and 4 becomes vertex 0.
    const LwpolyVertex& b = vertices[i % vertices.size()];
    // A straight piece between coincident vertices fails this test and is then refused by
    // arcFromBulge, so repeated points drop out.
    if (std::fabs(a.bulge) < 1e-5 && (std::fabs(a.x - b.x) > 1e-5 || std::fabs(a.y - b.y) > 1e-5)) {
      straight(a, b);
      continue;
    }
    ArcGeom arc;
    if (!arcFromBulge(arc, a.point(), b.point(), a.bulge)) continue;
    curved(a, b, arc, perPiece);
  }
}

// Raises both values to their lower limits; the negated comparisons replace NaN as well.
void usableSteps(double& tol, double& maxStep) {
  if (!(tol >= 0.0001)) tol = 0.0001;
  if (!(maxStep > 0.001)) maxStep = 0.001;
}

}  // namespace

void tessellateBulgeList(std::vector<Point2d>& out, const std::vector<LwpolyVertex>& vertices,
                         int closed, double tol, double maxStep) {
  out.clear();
  usableSteps(tol, maxStep);
  // The scratch buffer keeps its memory from call to call, one per thread, and is given back at
  // the end once it has grown beyond 4096 points.
  thread_local std::vector<Point2d> piece;
  auto ends = [&](const LwpolyVertex& a, const LwpolyVertex& b) {
    // The start is written only for the first piece; later ones find the joint already in the
    // list.
    if (out.empty()) out.push_back(a.point());
    out.push_back(b.point());
  };
  forEachBulgePiece(vertices, closed, ends, [&](const LwpolyVertex& a, const LwpolyVertex& b, const ArcGeom& arc,
                                                int perPiece) {
    tessellateArcCapped(piece, arc, tol, maxStep, perPiece);
    // An arc that yields no usable points is replaced by its chord.
    if (piece.size() < 2) return ends(a, b);
    out.insert(out.end(), out.empty() ? piece.begin() : piece.begin() + 1, piece.end());
  });
  if (piece.capacity() > 4096) std::vector<Point2d>().swap(piece);
}

// Mirrors the joint rules of tessellateBulgeList and must change together with it. An arc of 9
// points followed by a straight piece counts 9 + 1 = 10.
std::size_t tessellatedBulgeListPoints(const std::vector<LwpolyVertex>& vertices, int closed, double tol,
                                       double maxStep) {
  usableSteps(tol, maxStep);
  std::size_t n = 0;
  auto ends = [&](const LwpolyVertex&, const LwpolyVertex&) { n += n == 0 ? 2 : 1; };
  forEachBulgePiece(vertices, closed, ends, [&](const LwpolyVertex& a, const LwpolyVertex& b, const ArcGeom& arc,
                                                int perPiece) {
    const std::size_t piece = tessellatedArcPoints(arc, tol, maxStep, perPiece);
    if (piece < 2) return ends(a, b);
    n += n == 0 ? piece : piece - 1;
  });
  return n;
}

void tessellateCircle(std::vector<Point2d>& out, const Point2d& centre, double radius, double tol,
                      double maxStep, int maxCount) {
  ArcGeom arc;
  arc.centre = centre;
  arc.radius = radius;
  arc.startAngle = 0.0;
  arc.endAngle = kTwoPi;
  arc.startPoint = centre + Point2d{radius, 0.0};
  arc.endPoint = arc.startPoint;
  tessellateArcCapped(out, arc, tol, maxStep, maxCount);
}

// Uses the same sweep as tessellateCircle, so a change to either arc needs the other to follow.
std::size_t tessellatedCirclePoints(double radius, double tol, double maxStep, int maxCount) {
  ArcGeom arc;
  arc.radius = radius;
  arc.startAngle = 0.0;
  arc.endAngle = kTwoPi;
  arc.startPoint = Point2d{radius, 0.0};
  arc.endPoint = arc.startPoint;
  return tessellatedArcPoints(arc, tol, maxStep, maxCount);
}

// Samples the ellipse about the origin with its major axis along x, then turns it and moves it
// into place.
void tessellateEllipse(std::vector<Point2d>& out, const EllipseGeom& e, double tol, double maxStep, int maxCount) {
  out.clear();
  const double R = std::hypot(e.majorX, e.majorY), r = R * e.ratio;
  const double sweep = e.endParam - e.startParam;
  if (!(R >= 1e-5) || !(r >= 1e-5) || !(std::fabs(sweep) >= 1e-5) || !(maxStep >= 1e-5) || !(tol >= 1e-5) ||
      !editing::finite(sweep) || !editing::finite(e.startParam) || !editing::finite(e.centreX) ||
      !editing::finite(e.centreY) || !editing::finite(R) || !editing::finite(r)) {
    return;
  }
  const double rMax = std::max(R, r);
  // The chord rule is applied to the larger semi-axis. Holding tol to 0.2 of that axis limits the
  // step to 2 * acos(0.8), about 1.287, so a full ellipse gets at least 5 segments unless maxCount
  // is lower.
  const double step = std::min(maxStep / rMax, 2.0 * clampedAcos(1.0 - std::min(tol, 0.2 * rMax) / rMax));
  const double steps = std::fabs(sweep) / step;
  int m = steps > 1.0 ? roundHalfAway(steps) : 1;
  // The inner max keeps the clamp's bounds in order when maxCount is zero or negative.
  m = std::clamp(m, 1, std::max(1, maxCount));
  out.resize(static_cast<size_t>(m) + 1);
  for (int i = 0; i <= m; ++i) {
    const double t = e.startParam + i * sweep / m;
    out[static_cast<size_t>(i)] = {R * std::cos(t), r * std::sin(t)};
  }
  // The turn has to come before the shift, or it would swing the centre round the origin too.
  rotatePoints2d(out, signedAngle2d({1, 0}, {e.majorX, e.majorY}));
  for (Point2d& p : out) p = p + Point2d{e.centreX, e.centreY};
}

/*
 * Keeps a cubic spline as control points, knots and fit points, and derives an analyser for
 * evaluation and a sample table for drawing, hit tests and length lookups. A change of shape runs
 * rebuildAnalyser first, since a fit may supply the control points, then resample; moves and turns
 * carry the cached samples along, and setControlPolygon does without them. Arcs and ellipses enter
 * as Bezier chains. Places on the curve are fractions of its length, translated to curve
 * parameters through the table. The startRec and endRec positions supply the rotary axes, while
 * the end control points decide x, y and z.
 */
#include "app/editing/EditableSpline.h"

#include <algorithm>
#include <cmath>

#include "app/editing/Records.h"
#include "app/model/GlyphPainter.h"

namespace {

bool okNum(double v) { return editing::finite(v); }

// Sampling density of the curve: at most 1 mm and 1 degree between samples.
constexpr double kSampleStep = 1.0;
constexpr double kSampleTurnDeg = 1.0;
// Sweeps beyond this are refused by the Bezier conversions (bounded work).
constexpr double kMaxSweep = 2.0 * geo::kTwoPi;
// Quarter-turn pieces of at most kMaxSweep, four points each, with room to spare.
constexpr std::size_t kMaxBezierPoints = 4 * 24;

// An angle of more than one turn brought into (-2 pi, 2 pi) by whole turns.
double withinOneTurn(double angle) {
  // The sign is kept: 7.0 becomes about 0.717 and -7.0 about -0.717, while exactly one turn stays
  // as it is.
  return std::fabs(angle) > geo::kTwoPi ? std::fmod(angle, geo::kTwoPi) : angle;
}

bool finitePoint(const Point3d& p) { return okNum(p.x) && okNum(p.y) && okNum(p.z); }
bool finitePoint(const Point2d& p) { return okNum(p.x) && okNum(p.y); }

template <class Point>
bool finiteList(const std::vector<Point>& points) {
  return std::all_of(points.begin(), points.end(), [](const Point& p) { return finitePoint(p); });
}

bool finitePiece(const SplinePiece& p) {
  return std::all_of(p.knots.begin(), p.knots.end(), [](double k) { return okNum(k); }) &&
         finiteList(p.controlPoints) && finiteList(p.fitPoints) && finitePoint(p.startTangent) &&
         finitePoint(p.endTangent);
}

bool finiteCurve(const NurbsCurve2d& c) {
  return std::all_of(c.knots.begin(), c.knots.end(), [](double k) { return okNum(k); }) &&
         finiteList(c.controlPoints) && finiteList(c.fitPoints) && finitePoint(c.startTangent) &&
         finitePoint(c.endTangent);
}

std::vector<Point2d> xyOfPoints(const std::vector<Point3d>& points) {
  std::vector<Point2d> out;
  out.reserve(points.size());
  for (const Point3d& p : points) out.push_back({p.x, p.y});
  return out;
}

void boxOf(std::span<const Point2d> points, Rect2d& box) {
  // An empty list leaves the box as it was. Otherwise the box starts at the first point, so the
  // origin is not drawn into it by accident.
  if (points.empty()) return;
  box = Rect2d(points[0].x, points[0].y, points[0].x, points[0].y);
  for (const Point2d& p : points) box.include(p);
}

// The Bezier chain as a two-dimensional definition: knots j / n four times for j = 0 .. n.
NurbsCurve2d bezierChain(std::vector<Point2d> points) {
  NurbsCurve2d curve;
  const size_t n = points.size() / 4;
  // Two pieces of four points give the knots 0, 0.5 and 1 four times each: 12 knots for 8 points,
  // the count plus 4 that a cubic needs. With no points the loop never runs, so nothing is divided
  // by zero.
  for (size_t j = 0; j <= n && n > 0; ++j)
    curve.knots.insert(curve.knots.end(), 4, static_cast<double>(j) / static_cast<double>(n));
  curve.controlPoints = std::move(points);
  curve.degree = 3;
  return curve;
}

bool unit(double x, double y, Point2d& out) {
  const double len = std::hypot(x, y);
  // A zero or non-finite length has no direction; out then stays unset and the caller must give
  // up.
  if (!(len > 0.0) || !okNum(len)) return false;
  out = {x / len, y / len};
  return true;
}

}  // namespace

CEditableSpline::CEditableSpline() { type = GlyphType::Spline; }

// Gives a lower bound for the table size before any sampling is done, so resample can compare it
// with the budget. A length of 5.7 with a step of 1 gives 5 + 1 = 6.
std::size_t CEditableSpline::leastSamples(double length) {
  // A sample at the start and at least one every step after it.
  if (!(length > 0.0)) return 1;
  const double steps = std::floor(length / kSampleStep);
  // Capped because converting a double too large for the integer type is undefined.
  return steps < 1e15 ? static_cast<std::size_t>(steps) + 1 : static_cast<std::size_t>(1e15);
}

CEditableSpline::~CEditableSpline() = default;

// Clearing the drag lists keeps drawDragPreview from showing a shape that belonged to the previous
// definition.
void CEditableSpline::setDefinitionOnly(const SplinePiece& definition) {
  def = definition;
  dragKnots.clear();
  dragPoints.clear();
  dragFitPoints.clear();
}

// Overwrites x, y and z only, so the rotary axes already in the arguments survive. Without control
// points both arguments stay unchanged.
void CEditableSpline::endsFromControlPoints(AxisPosition& start, AxisPosition& end) const {
  if (def.controlPoints.empty()) return;
  const Point3d& f = def.controlPoints.front();
  const Point3d& l = def.controlPoints.back();
  start.x = f.x;
  start.y = f.y;
  start.z = f.z;
  end.x = l.x;
  end.y = l.y;
  end.z = l.z;
}

// Stores the records exactly as given; startPos and endPos still take x, y and z from the control
// points in resample. The checks come first, so a refused call changes nothing.
bool CEditableSpline::setSpline(const SplinePiece& definition, const AxisPosition& start,
                                const AxisPosition& end) {
  if (!finitePiece(definition) || !isFiniteAxis(start) || !isFiniteAxis(end)) return false;
  setDefinitionOnly(definition);
  startRec = start;
  endRec = end;
  rebuildAnalyser();
  resample();
  return true;
}

bool CEditableSpline::setSplineWithEnds(const SplinePiece& definition, const AxisPosition& start,
                                        const AxisPosition& end) {
  if (!finitePiece(definition) || !isFiniteAxis(start) || !isFiniteAxis(end)) return false;
  startRec = start;
  endRec = end;
  setDefinitionOnly(definition);
  rebuildAnalyser();
  // Here the records themselves also take x, y and z from the curve. This has to follow
  // rebuildAnalyser, because a curve given by fit points gets its control points only there.
  endsFromControlPoints(startRec, endRec);
  resample();
  return true;
}

// The cheap form used by a light load: the polygon stands in for the curve, and no samples are
// made or taken from a budget. The table stays empty, so the path hit tests find nothing.
bool CEditableSpline::setControlPolygon(const SplinePiece& definition) {
  if (!finitePiece(definition)) return false;
  startRec = AxisPosition{};
  endRec = AxisPosition{};
  setDefinitionOnly(definition);
  rebuildAnalyser();
  table.clear();
  vertices = xyOfPoints(def.controlPoints);
  boxOf(vertices, bounds);
  if (!def.controlPoints.empty()) {
    zLow = zHigh = def.controlPoints.front().z;
    for (const Point3d& p : def.controlPoints) {
      zLow = std::min(zLow, p.z);
      zHigh = std::max(zHigh, p.z);
    }
  }
  double polygon = 0.0;
  if (analyser) {
    // The polygon's length serves as the curve length, and only when the control points form a
    // curve the analyser accepts; otherwise it is 0.
    for (size_t i = 1; i < vertices.size(); ++i) polygon += distance2d(vertices[i - 1], vertices[i]);
  }
  startPos = AxisPosition{};
  endPos = AxisPosition{};
  endsFromControlPoints(startPos, endPos);
  setLengths(polygon, startRec, endRec);
  pathLength = xyLength;
  cpFlags.assign(def.controlPoints.size(), false);
  fitFlags.assign(def.fitPoints.size(), false);
  return true;
}

bool CEditableSpline::setFitPoints(const NurbsCurve2d& curve) {
  if (!finiteCurve(curve)) return false;
  // Both heights are 0, so the curve lies flat at z = 0.
  return setControlPolygon(toSplinePiece(curve, 0.0, 0.0));
}

bool CEditableSpline::setFitPointsWithTangents(const NurbsCurve2d& curve, const AxisPosition& start,
                                               const AxisPosition& end) {
  if (!finiteCurve(curve) || !isFiniteAxis(start) || !isFiniteAxis(end)) return false;
  // The z of the two positions spreads over the points, and the resulting end points then flow
  // back into the records.
  return setSplineWithEnds(toSplinePiece(curve, start.z, end.z), start, end);
}

bool CEditableSpline::setFromEllipse(const EllipseGeom& e, const AxisPosition& start,
                                     const AxisPosition& end) {
  const double values[7] = {e.centreX, e.centreY, e.majorX, e.majorY, e.ratio, e.startParam, e.endParam};
  if (!std::all_of(std::begin(values), std::end(values), [](double v) { return okNum(v); }))
    return false;
  // The major vector gives the large radius and the ratio the small one: (3,4) with ratio 0.5
  // gives R = 5 and r = 2.5.
  const double R = std::hypot(e.majorX, e.majorY), r = R * e.ratio;
  // The sweep limit of two turns keeps the piece loop short. An end parameter not beyond the start
  // yields no pieces and so an empty definition.
  if (!(R > 0.0) || !(r > 0.0) || e.endParam - e.startParam > kMaxSweep) return false;
  // The start brought into one turn first, the sweep kept: far from 0 a quarter turn added to a
  // parameter would not change it.
  const double u0 = withinOneTurn(e.startParam), u1 = u0 + (e.endParam - e.startParam);
  std::vector<Point2d> points;
  const double quarter = geo::kHalfPi;
  for (double u = u0; u1 - u > 1e-8;) {
    // The next quarter-turn mark above u: every piece spans at most a quarter turn.
    double b = quarter * std::floor((u + quarter) / quarter);
    // Joins a sliver shorter than 0.01 to the following quarter. It also steps on when rounding
    // returns the mark just reached, where b would equal u and the loop would stand still.
    if (b - u < 0.01) b += quarter;
    if (b > u1) b = u1;
    // Stops the build if a step fails to advance or the pieces outgrow the limit.
    if (!(b > u) || points.size() >= kMaxBezierPoints) return false;
    const Point2d p0{R * std::cos(u), r * std::sin(u)}, p3{R * std::cos(b), r * std::sin(b)};
    Point2d t0, t3;
    if (!unit(-R * std::sin(u), r * std::cos(u), t0) || !unit(-R * std::sin(b), r * std::cos(b), t3))
      return false;
    const double h = b - u;
    // This equals tan(h / 4). For a quarter turn it is (1.41421 - 0 - 1) / 1 = 0.41421, and times
    // 4/3 gives 0.5523, the usual Bezier handle factor for a quarter circle.
    const double k = (2.0 * std::cos(h / 2.0) - std::cos(h) - 1.0) / std::sin(h);
    // The root is the speed of the ellipse at u, so the handle length follows the local curvature:
    // with R = 10, r = 5 and u = 0 it is 5, which gives a handle of about 2.76.
    const double l0 = (4.0 / 3.0) * k * std::sqrt(R * R * std::sin(u) * std::sin(u) + r * r * std::cos(u) * std::cos(u));
    const double l3 = (4.0 / 3.0) * k * std::sqrt(R * R * std::sin(b) * std::sin(b) + r * r * std::cos(b) * std::cos(b));
    points.insert(points.end(), {p0, p0 + t0 * l0, p3 - t3 * l3, p3});
    u = b;
  }
  // The pieces were built about the origin with the major axis along x; turning must come before
  // the shift to the centre, or the centre would turn as well.
  rotatePoints2d(points, signedAngle2d({1.0, 0.0}, {e.majorX, e.majorY}));
  for (Point2d& p : points) p = p + Point2d{e.centreX, e.centreY};
  return setFitPointsWithTangents(bezierChain(std::move(points)), start, end);
}

bool CEditableSpline::setFromArc(const ArcGeom& arc, const AxisPosition& start, const AxisPosition& end) {
  if (!okNum(arc.startAngle) || !okNum(arc.endAngle) || !okNum(arc.radius) || !finitePoint(arc.centre)) return false;
  if (!(arc.radius > 0.0) || std::fabs(arc.endAngle - arc.startAngle) > kMaxSweep) return false;
  // As for the ellipse: the start within one turn, the sweep kept.
  const double a0 = withinOneTurn(arc.startAngle), a1 = a0 + (arc.endAngle - arc.startAngle), rho = arc.radius;
  // The order of the angles sets the direction: d is 1 for counterclockwise and -1 for clockwise,
  // and multiplying by it lets one loop serve both.
  const double d = arc.startAngle < arc.endAngle ? 1.0 : -1.0;
  const double quarter = geo::kHalfPi;
  std::vector<Point2d> points;
  for (double u = a0; (a1 - u) * d > 1e-8;) {
    // The next quarter-turn mark in the direction of travel.
    const double q = (u + d * quarter) / quarter;
    // Going clockwise the marks are found by rounding up: from u = 1.0, q is about -0.363, ceil
    // gives 0, and the piece ends at angle 0.
    double b = quarter * (d > 0 ? std::floor(q) : std::ceil(q));
    // Works like the ellipse's step past a near mark, with the wider limit of 0.1.
    if ((b - u) * d < 0.1) b += d * quarter;
    if ((b - a1) * d > 0.0) b = a1;
    if (!((b - u) * d > 0.0) || points.size() >= kMaxBezierPoints) return false;
    const Point2d p0 = arc.centre + Point2d{std::cos(u), std::sin(u)} * rho;
    const Point2d p3 = arc.centre + Point2d{std::cos(b), std::sin(b)} * rho;
    const Point2d t0 = Point2d{-std::sin(u), std::cos(u)} * d, t3 = Point2d{-std::sin(b), std::cos(b)} * d;
    // A quarter turn of radius 10 gives 4/3 * 10 * tan(22.5 degrees), about 5.52. The tangents
    // already carry the direction, so the length uses the absolute angle.
    const double h = (4.0 / 3.0) * rho * std::tan(std::fabs(b - u) / 4.0);
    points.insert(points.end(), {p0, p0 + t0 * h, p3 - t3 * h, p3});
    u = b;
  }
  return setFitPointsWithTangents(bezierChain(std::move(points)), start, end);
}

SplinePiece CEditableSpline::toSplinePiece(const NurbsCurve2d& curve, double startZ, double endZ) {
  SplinePiece piece;
  piece.knots = curve.knots;
  piece.degree = curve.degree;
  piece.flags = curve.flags;
  const bool flat = startZ == 0.0 && endZ == 0.0;
  auto lift = [&](const std::vector<Point2d>& in, std::vector<Point3d>& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
      double z = 0.0;
      // The height rises evenly by point index, not by distance: three points from z 0 to 10 get
      // 0, 5 and 10. A single point takes startZ, which also avoids dividing by zero.
      if (!flat) z = in.size() > 1 ? startZ + (endZ - startZ) * static_cast<double>(i) / static_cast<double>(in.size() - 1) : startZ;
      out.push_back({in[i].x, in[i].y, z});
    }
  };
  lift(curve.controlPoints, piece.controlPoints);
  lift(curve.fitPoints, piece.fitPoints);
  return piece;
}

NurbsCurve2d CEditableSpline::toNurbsCurve2d(const SplinePiece& piece) {
  NurbsCurve2d curve;
  curve.knots = piece.knots;
  curve.controlPoints = xyOfPoints(piece.controlPoints);
  curve.fitPoints = xyOfPoints(piece.fitPoints);
  curve.degree = piece.degree;
  curve.flags = piece.flags;
  return curve;
}

// Must run after each change of def and before resample, because the analyser holds the curve that
// gets sampled. On failure it stays null, and the other methods then fall back or report no
// result.
void CEditableSpline::rebuildAnalyser() {
  analyser.reset();
  // Four points are the least a cubic can have; with that many the control points win and the fit
  // points are not consulted.
  if (def.controlPoints.size() >= 4) {
    analyser.reset(newSpline3DAnalyer());
    if (!analyser->setNurbs(def.controlPoints, def.knots, 0, 3)) analyser.reset();
    return;
  }
  if (def.fitPoints.size() < 2) return;
  // A tangent is passed only when it is a unit vector.
  auto usable = [](const Point3d& t) {
    const double len = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z);
    return isNearPoint3d(t, Point3d{}, 1.0001) && std::fabs(len - 1.0) < 0.001;
  };
  analyser.reset(newSpline3DAnalyer());
  // A tangent of any other length, such as zero, is passed as null and so left out of the fit.
  const Point3d* st = usable(def.startTangent) ? &def.startTangent : nullptr;
  const Point3d* et = usable(def.endTangent) ? &def.endTangent : nullptr;
  if (!analyser->fit(def.fitPoints, st, et, 3)) {
    analyser.reset();
    return;
  }
  // The fitted curve is written back into the definition, so once there are four control points
  // later rebuilds use them directly instead of fitting again.
  def.controlPoints = analyser->controlPoints();
  def.knots = analyser->knots();
}

// Refreshes all data derived from the curve: samples, vertices, box, height range, end positions,
// lengths and handle flags. It relies on an analyser that is up to date.
void CEditableSpline::resample() {
  vertices.clear();
  table.clear();
  if (def.controlPoints.empty()) {
    // Nothing to draw or measure: no stale curve stays behind.
    bounds = Rect2d{};
    zLow = zHigh = 0.0;
    startPos = startRec;
    endPos = endRec;
    setLengths(0.0, startRec, endRec);
    cpFlags.clear();
    fitFlags.assign(def.fitPoints.size(), false);
    return;
  }
  double xy = 0.0;
  if (analyser) {
    // While a file is read, the samples come out of its budget: a curve that would need more than
    // is left takes none (its control polygon stands for it).
    ExpansionBudget* budget = ExpansionBudget::current();
    if (!budget) {
      analyser->sample(table, kSampleStep, kSampleTurnDeg);
    } else if (budget->fitsPoints(leastSamples(analyser->length()))) {
      // The length allows the step within what is left: only a table that would reach past it is
      // cut short (and then refused).
      analyser->sampleAtMost(table, kSampleStep, kSampleTurnDeg, budget->pointsLeft() + 1);
      if (!budget->takePoints(table.size())) table.clear();
    } else {
      budget->refusePoints(leastSamples(analyser->length()));
    }
  }
  if (!table.empty()) {
    vertices.reserve(table.size());
    zLow = zHigh = table.front().z;
    for (const SplineSample3d& s : table) {
      vertices.push_back({s.x, s.y});
      zLow = std::min(zLow, s.z);
      zHigh = std::max(zHigh, s.z);
    }
    // The last sample's running length is the length of the whole curve. In the fallback below it
    // stays 0.
    xy = table.back().s;
  } else {
    // Without samples the control polygon stands for the curve.
    vertices = xyOfPoints(def.controlPoints);
    zLow = zHigh = def.controlPoints.front().z;
    for (const Point3d& p : def.controlPoints) {
      zLow = std::min(zLow, p.z);
      zHigh = std::max(zHigh, p.z);
    }
  }
  boxOf(vertices, bounds);
  // The records supply the rotary axes, then the end control points replace x, y and z.
  startPos = startRec;
  endPos = endRec;
  endsFromControlPoints(startPos, endPos);
  setLengths(xy, startRec, endRec);
  // All handle flags drop here, so a rebuilt curve has no grabbed control point.
  cpFlags.assign(def.controlPoints.size(), false);
  fitFlags.assign(def.fitPoints.size(), false);
}

// Interpolates linearly between samples. With (s,t) pairs (0,0), (10,0.2), (20,0.6) and f = 0.75,
// the length is 15, halfway through the last interval, so t = 0.2 + 0.5 * 0.4 = 0.4.
double CEditableSpline::parameterAtLength(double f) const {
  if (table.size() < 2) return 0.0;
  const double a = f * xyLength;
  // The search starts at the second sample so that the one before it always exists, and a length
  // past the end falls back to the last interval. It needs s to rise along the table.
  auto it = std::lower_bound(table.begin() + 1, table.end(), a,
                             [](const SplineSample3d& s, double v) { return s.s < v; });
  if (it == table.end()) --it;
  const SplineSample3d& hi = *it;
  const SplineSample3d& lo = *(it - 1);
  const double ds = hi.s - lo.s;
  // Samples at the same length can't be interpolated, so one of the two parameters is chosen.
  if (!(std::fabs(ds) > 0.0)) return a <= lo.s ? lo.t : hi.t;
  return lo.t + (a - lo.s) / ds * (hi.t - lo.t);
}

// The inverse of parameterAtLength on the same table: in the example there, t = 0.4 gives 10 + 10
// * 0.2 / 0.4 = 15.
double CEditableSpline::lengthAtParameter(double t) const {
  if (table.size() < 2) return 0.0;
  auto it = std::lower_bound(table.begin() + 1, table.end(), t,
                             [](const SplineSample3d& s, double v) { return s.t < v; });
  if (it == table.end()) --it;
  const SplineSample3d& hi = *it;
  const SplineSample3d& lo = *(it - 1);
  const double dt = hi.t - lo.t;
  if (!(std::fabs(dt) > 0.0)) return t <= lo.t ? lo.s : hi.s;
  return lo.s + (hi.s - lo.s) * (t - lo.t) / dt;
}

bool CEditableSpline::isStraight(Point3d* ends, double tol) const {
  return analyser && analyser->isStraight(ends, tol);
}

// Cuts in two stages: first into the analyser's own pieces, then each of these at its corners.
// False means there was no real split, though out may still hold the one uncut piece.
bool CEditableSpline::splitAt(std::vector<SplinePiece>& out) const {
  out.clear();
  if (!analyser) return false;
  std::vector<SplinePiece> pieces;
  // If the analyser can't split, the whole definition goes on as one piece and may still be cut at
  // corners.
  if (!analyser->splitPieces(pieces)) pieces.assign(1, def);
  for (SplinePiece& piece : pieces) {
    trimDuplicateEnds(piece);
    makeClampedKnots(piece);
    // Corners where two control points coincide at a (nearly) double knot.
    std::vector<double> corners;
    const std::vector<Point3d>& cp = piece.controlPoints;
    const std::vector<double>& k = piece.knots;
    // The knot count must match a cubic, since the loop reads k[i + 3] by control point index.
    if (cp.size() > 5 && k.size() == cp.size() + 4) {
      for (size_t i = 2; i + 2 < cp.size(); ++i) {
        // With 8 points and knots 0 0 0 0 0.3 0.5 0.5 0.8 1 1 1 1, coinciding points 3 and 4 match
        // k[5] = k[6] = 0.5, so the cut falls at 0.5. Skipping one index afterwards keeps point 4
        // from starting a second pair.
        if (isNearPoint3d(cp[i], cp[i + 1], 0.02) && std::fabs(k[i + 2] - k[i + 3]) < 0.01) {
          if (corners.empty() || std::fabs(k[i + 2] - corners.back()) > 0.02) corners.push_back(k[i + 2]);
          ++i;
        }
      }
    }
    if (!corners.empty()) {
      std::unique_ptr<ISpline3DAnalyer> cutter(newSpline3DAnalyer());
      std::vector<SplinePiece> sub;
      if (cutter->setNurbs(cp, k, 0, 3)) {
        // Only cuts strictly inside the piece can be made.
        const double a = cutter->startParameter(), b = cutter->endParameter(), eps = 1e-9 * (b - a);
        std::erase_if(corners, [&](double u) { return !(u > a + eps && u < b - eps); });
        if (!corners.empty() && cutter->splitAt(sub, corners)) {
          for (SplinePiece& s : sub) {
            trimDuplicateEnds(s);
            makeClampedKnots(s);
            out.push_back(std::move(s));
          }
          // The parts replace the piece. Whenever the cut fails, control falls through and the
          // piece is kept whole.
          continue;
        }
      }
    }
    out.push_back(std::move(piece));
  }
  return out.size() > 1;
}

std::unique_ptr<IEditableGlyph> CEditableSpline::clone() const {
  // The clone builds its own analyser and samples from the definition instead of sharing them, and
  // it starts without selection or drag flags.
  auto copy = std::make_unique<CEditableSpline>();
  copy->setSpline(def, startRec, endRec);
  copy->speedPoints = speedPoints;
  return copy;
}

void CEditableSpline::drawDragPreview(const Rect2d&, double) const {
  // The drag points exist only after setHandleTarget, so a fresh grab shows no preview yet.
  if (!selected || dragPoints.size() < 4) return;
  const bool flagged = std::find(cpFlags.begin(), cpFlags.end(), true) != cpFlags.end() ||
                       std::find(fitFlags.begin(), fitFlags.end(), true) != fitFlags.end();
  if (!flagged) return;
  // A temporary analyser draws the trial shape; the real one and its samples stay valid if the
  // drag is dropped.
  std::unique_ptr<ISpline3DAnalyer> preview(newSpline3DAnalyer());
  if (!preview->setNurbs(dragPoints, dragKnots, 0, 3)) return;
  std::vector<SplineSample3d> samples;
  preview->sample(samples, kSampleStep, kSampleTurnDeg);
  std::vector<Point2d> strip;
  strip.reserve(samples.size());
  for (const SplineSample3d& s : samples) strip.push_back({s.x, s.y});
  glyphPainter().drawPointList(strip, GlMode::LineStrip);
}

void CEditableSpline::drawHandles(const Rect2d&, double size) const {
  if (!selected) return;
  IGlyphPainter& painter = glyphPainter();
  const std::vector<Point2d> polygon = xyOfPoints(def.controlPoints);
  for (const Point2d& p : polygon) painter.fillSquare(p, size);
  // Colour and stipple are set only between save and restore, so later glyphs don't inherit them.
  // The squares above are drawn in the colour already in force.
  painter.saveAttributes();
  painter.enableStipple(1, 0x1111);
  painter.setColor(0.6, 0.2, 0.15);
  painter.drawPointList(polygon, GlMode::LineStrip);
  painter.disableStipple();
  painter.restoreAttributes();
}

// A shift changes neither lengths nor parameters, so s and t in the table stay right and only
// coordinates move. Both records take the same offset, which leaves their differences, and so the
// travels, unchanged.
void CEditableSpline::translate6d(const AxisPosition& o) {
  if (!isFiniteAxis(o)) return;
  startRec = axisAdd(startRec, o);
  endRec = axisAdd(endRec, o);
  for (auto* list : {&def.controlPoints, &def.fitPoints})
    for (Point3d& p : *list) p = {p.x + o.x, p.y + o.y, p.z + o.z};
  endsFromControlPoints(startRec, endRec);
  // The analyser holds the control points in their old place, so it must be rebuilt or evaluation
  // would disagree with the shifted samples.
  rebuildAnalyser();
  startPos = startRec;
  endPos = endRec;
  // The cached samples move along instead of being made again.
  bounds.minX += o.x;
  bounds.maxX += o.x;
  bounds.minY += o.y;
  bounds.maxY += o.y;
  zLow += o.z;
  zHigh += o.z;
  for (Point2d& v : vertices.mut()) v = {v.x + o.x, v.y + o.y};
  for (SplineSample3d& s : table) {
    s.x += o.x;
    s.y += o.y;
    s.z += o.z;
  }
}

void CEditableSpline::translateXY(const Point2d& offset) {
  translate6d(AxisPosition{offset.x, offset.y, 0, 0, 0, 0});
}

// Turning in the x/y plane keeps lengths, heights and parameters, so the samples turn along
// instead of being made again.
void CEditableSpline::rotate(const Point2d& centre, double angle) {
  if (angle == 0.0 || !okNum(angle) || !finitePoint(centre)) return;
  auto turn = [&](Point2d p) {
    std::vector<Point2d> one{p - centre};
    rotatePoints2d(one, angle);
    return one[0] + centre;
  };
  for (auto* list : {&def.controlPoints, &def.fitPoints}) {
    for (Point3d& p : *list) {
      const Point2d q = turn({p.x, p.y});
      p.x = q.x;
      p.y = q.y;
    }
  }
  rebuildAnalyser();
  for (AxisPosition* pos : {&startPos, &endPos}) {
    const Point2d q = turn({pos->x, pos->y});
    pos->x = q.x;
    pos->y = q.y;
  }
  for (Point2d& v : vertices.mut()) v = turn(v);
  for (SplineSample3d& s : table) {
    const Point2d q = turn({s.x, s.y});
    s.x = q.x;
    s.y = q.y;
  }
  // A turned box would no longer be parallel to the axes, so it is taken afresh from the turned
  // vertices.
  boxOf(vertices, bounds);
}

void CEditableSpline::scaleAxes(const AxisPosition& centre, const AxisPosition& factors) {
  if (!isFiniteAxis(centre) || !isFiniteAxis(factors)) return;
  bool any = false;
  for (int i = 0; i < 6; ++i) {
    const double f = factors.at(i);
    any = any || (f > 0.00001 && f != 1.0);
  }
  // Factors of 1, and those of 0.00001 or less, leave an axis alone; if that holds for all six,
  // the costly rebuild is skipped.
  if (!any) return;
  auto scaled = [&](int axis, double v) {
    const double f = factors.at(axis);
    if (!(f > 0.00001) || f == 1.0) return v;
    const double c = centre.at(axis);
    return c + f * (v - c);
  };
  for (auto* list : {&def.controlPoints, &def.fitPoints})
    for (Point3d& p : *list) p = {scaled(0, p.x), scaled(1, p.y), scaled(2, p.z)};
  for (AxisPosition* pos : {&startRec, &endRec})
    for (int i = 0; i < 6; ++i) pos->at(i) = scaled(i, pos->at(i));
  rebuildAnalyser();
  // Unlike a move or turn, scaling changes lengths and sample spacing, so the table has to be made
  // anew.
  resample();
}

void CEditableSpline::scale(const AxisPosition& centre, double k) {
  if (!okNum(k) || std::fabs(k - 1.0) < 0.00001 || k <= 0.00001) return;
  scaleAxes(centre, AxisPosition{k, k, k, k, k, k});
}

bool CEditableSpline::isPlanar() const {
  // Compares the two end positions in z and the rotary axes; x and y play no part.
  for (int i = 2; i < 6; ++i) {
    if (std::fabs(endPos.at(i) - startPos.at(i)) > 0.0001) return false;
  }
  return true;
}

void CEditableSpline::mirror(const Point2d& point, bool aboutHorizontal) {
  if (!finitePoint(point)) return;
  for (auto* list : {&def.controlPoints, &def.fitPoints}) {
    for (Point3d& p : *list) {
      if (aboutHorizontal)
        p.y = 2.0 * point.y - p.y;
      else
        p.x = 2.0 * point.x - p.x;
    }
  }
  rebuildAnalyser();
  // The end positions follow here, taking x, y and z from the mirrored control points.
  resample();
}

// Walks the sample intervals from the chosen end and stops at the first one within tol, which need
// not be the nearest. On a curve that crosses itself, fromEnd therefore decides which pass is
// found.
bool CEditableSpline::hitSamples(const double* q, bool threeD, double tol, bool fromEnd,
                                 double& hitT) const {
  const size_t n = table.size();
  if (n < 2) return false;
  const int dims = threeD ? 3 : 2;
  for (size_t k = 1; k < n; ++k) {
    const size_t i = fromEnd ? n - k : k;
    const SplineSample3d& a = table[i - 1];
    const SplineSample3d& b = table[i];
    const double pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
    const double ds = b.s - a.s;
    // A cheap box around the interval's midpoint: with ds = 1 and tol = 0.1 it reaches 0.50001
    // each way, enough to cover the interval itself.
    const double e = std::max(tol, ds / 2.0) + 0.00001;
    bool inBox = true;
    for (int d = 0; d < dims; ++d) inBox = inBox && std::fabs(q[d] - (pa[d] + pb[d]) / 2.0) <= e;
    if (!inBox) continue;
    // The chord of the interval (in the dimensions tested) measures the projection.
    double dir[3] = {0, 0, 0}, rel[3] = {0, 0, 0}, chord = 0.0;
    for (int d = 0; d < dims; ++d) {
      dir[d] = pb[d] - pa[d];
      rel[d] = q[d] - pa[d];
      chord += dir[d] * dir[d];
    }
    chord = std::sqrt(chord);
    double t = a.t;
    // An interval this short has no direction to project on; passing the box test is enough, and
    // its first parameter is the guess.
    if (ds >= 0.00001 && chord >= 0.00001) {
      double along = 0.0;
      for (int d = 0; d < dims; ++d) along += rel[d] * dir[d] / chord;
      if (!(along >= -0.00001 && along <= chord + 0.00001)) continue;
      // The cross product divided by the chord is the distance from the line. In the flat case the
      // z parts are 0, so only cz counts.
      const double cx = rel[1] * dir[2] - rel[2] * dir[1];
      const double cy = rel[2] * dir[0] - rel[0] * dir[2];
      const double cz = rel[0] * dir[1] - rel[1] * dir[0];
      if (!(std::sqrt(cx * cx + cy * cy + cz * cz) / chord <= tol)) continue;
      // The position along the chord, carried over to the parameter range, is only a first guess;
      // footParameter then refines it on the true curve.
      t = a.t + std::fabs(along) * (b.t - a.t) / chord;
    }
    if (!analyser) continue;
    hitT = footParameter(q, threeD, t, std::min(a.t, b.t), std::max(a.t, b.t));
    return true;
  }
  return false;
}

double CEditableSpline::footParameter(const double* q, bool threeD, double t, double lo,
                                      double hi) const {
  // Gauss-Newton steps towards the foot of the perpendicular from q on the curve, kept inside
  // the sample interval; taken only when they bring the curve closer.
  const int dims = threeD ? 3 : 2;
  auto distance2 = [&](double u) {
    const Point3d c = analyser->evaluate(u);
    const double d[3] = {c.x - q[0], c.y - q[1], c.z - q[2]};
    double sum = 0.0;
    for (int i = 0; i < dims; ++i) sum += d[i] * d[i];
    return sum;
  };
  // The best parameter so far is kept apart from the running one, since a step can overshoot; the
  // result is never farther from q than the guess.
  double best = t, bestDistance = distance2(t);
  double u = t;
  for (int it = 0; it < 8; ++it) {
    const Point3d c = analyser->evaluate(u), d = analyser->derivative(u);
    const double r[3] = {q[0] - c.x, q[1] - c.y, q[2] - c.z}, v[3] = {d.x, d.y, d.z};
    double num = 0.0, den = 0.0;
    for (int i = 0; i < dims; ++i) {
      num += r[i] * v[i];
      den += v[i] * v[i];
    }
    if (!(den > 0.0)) break;
    // Moves by the offset projected on the derivative. On a curve (10u, 0) with q = (4,1) and u =
    // 0.5, the step is -10 / 100, so u becomes 0.4 and the squared distance falls from 2 to 1.
    // Clamping keeps the foot in the interval that was hit.
    const double next = std::clamp(u + num / den, lo, hi);
    if (next == u) break;
    u = next;
    const double dist = distance2(u);
    if (dist < bestDistance) {
      best = u;
      bestDistance = dist;
    }
  }
  return best;
}

bool CEditableSpline::hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& p,
                                    double tol, bool fromEnd) const {
  if (!finitePoint(p) || !bounds.containsTol(p, tol)) return false;
  const double q[3] = {p.x, p.y, 0.0};
  double t = 0.0;
  // A hit implies an analyser, since hitSamples reports none without it; the code below relies on
  // that.
  if (!hitSamples(q, false, tol, fromEnd, t)) return false;
  if (outFoot) {
    const Point3d c = analyser->evaluate(t);
    *outFoot = {c.x, c.y};
  }
  if (outFraction) {
    // The fraction is measured from the curve's start along the table, the same scale that pointAt
    // reads back.
    const double s = lengthAtParameter(t) - lengthAtParameter(analyser->startParameter());
    *outFraction = xyLength > 0.0 ? s / xyLength : 0.0;
  }
  return true;
}

// The same interval test as hitSamples in two dimensions, but answering only yes or no: it needs
// no foot and so no analyser.
bool CEditableSpline::hitTest(const Point2d& p, double tol) const {
  if (!finitePoint(p) || !bounds.containsTol(p, tol)) return false;
  const double q[3] = {p.x, p.y, 0.0};
  const size_t n = table.size();
  for (size_t i = 1; i < n; ++i) {
    const SplineSample3d& a = table[i - 1];
    const SplineSample3d& b = table[i];
    const double ds = b.s - a.s;
    const double e = std::max(tol, ds / 2.0) + 0.00001;
    if (std::fabs(q[0] - (a.x + b.x) / 2.0) > e || std::fabs(q[1] - (a.y + b.y) / 2.0) > e) continue;
    const double dx = b.x - a.x, dy = b.y - a.y, chord = std::hypot(dx, dy);
    if (ds < 0.00001 || chord < 0.00001) return true;
    const double along = ((q[0] - a.x) * dx + (q[1] - a.y) * dy) / chord;
    if (!(along >= -0.00001 && along <= chord + 0.00001)) continue;
    if (std::fabs((q[0] - a.x) * dy - (q[1] - a.y) * dx) / chord <= tol) return true;
  }
  return false;
}

bool CEditableSpline::hitTestPath(AxisPosition* outPoint, double* outFraction,
                                  const AxisPosition& q, double tol, bool fromEnd) const {
  if (!isFiniteAxis(q) || !bounds.containsTol(xyOf(q), tol)) return false;
  if (q.z < zLow || q.z > zHigh) return false;
  const double v[3] = {q.x, q.y, q.z};
  double t = 0.0;
  if (!hitSamples(v, true, tol, fromEnd, t)) return false;
  const double s = lengthAtParameter(t) - lengthAtParameter(analyser->startParameter());
  const double f = xyLength > 0.0 ? s / xyLength : 0.0;
  // The rotary axes are taken to turn evenly with length: with a going from 0 to 90 and a hit at
  // fraction 0.5, q.a must lie within tol of 45.
  const AxisPosition along = axisAdd(startPos, axisScale(axisSub(endPos, startPos), f));
  if (std::fabs(q.a - along.a) > tol || std::fabs(q.b - along.b) > tol || std::fabs(q.c - along.c) > tol)
    return false;
  if (outPoint) {
    const Point3d c = analyser->evaluate(t);
    *outPoint = along;
    outPoint->x = c.x;
    outPoint->y = c.y;
    outPoint->z = c.z;
  }
  if (outFraction) *outFraction = f;
  return true;
}

bool CEditableSpline::hitHandle(AxisPosition& outHandle, const Point2d& p, double tol) const {
  const size_t n = def.controlPoints.size();
  for (size_t i = 0; i < n; ++i) {
    const Point3d& c = def.controlPoints[i];
    // The reach is a square of half-width tol, not a circle. The first match wins, so a closed
    // curve reports its start.
    if (std::fabs(c.x - p.x) < tol && std::fabs(c.y - p.y) < tol) {
      outHandle = i + 1 == n ? endPos : startPos;
      outHandle.x = c.x;
      outHandle.y = c.y;
      return true;
    }
  }
  return false;
}

// Returns -1 when no control point is grabbed, which the drag methods treat as "no drag".
int CEditableSpline::firstFlagged() const {
  const auto it = std::find(cpFlags.begin(), cpFlags.end(), true);
  return it == cpFlags.end() ? -1 : static_cast<int>(it - cpFlags.begin());
}

void CEditableSpline::moveControlPoint(std::vector<Point3d>& points, const Point3d& at,
                                       const Point2d& to) const {
  for (Point3d& p : points) {
    // Moves each point that coincides with the given one, so joints made of doubled control points
    // stay together. Heights are kept.
    if (isNearPoint3d(p, at, 0.00001)) {
      p.x = to.x;
      p.y = to.y;
    }
  }
}

bool CEditableSpline::beginDrag(const Point2d& p, double tol) {
  grab = 0;
  if (!selected || !finitePoint(p)) return false;
  cpFlags.resize(def.controlPoints.size(), false);
  for (size_t i = 0; i < def.controlPoints.size(); ++i) {
    const Point3d& c = def.controlPoints[i];
    if (std::fabs(c.x - p.x) < tol && std::fabs(c.y - p.y) < tol) {
      cpFlags[i] = true;
      // Tells the ends apart: 1 for the first control point and 2 for the last, while an inner
      // point leaves grab at 0.
      if (i == 0) grab = 1;
      else if (i + 1 == def.controlPoints.size()) grab = 2;
      return true;
    }
  }
  return false;
}

bool CEditableSpline::setHandleTarget(const Point2d& p) {
  grab = 0;
  if (!selected || !finitePoint(p)) return false;
  const int i = firstFlagged();
  if (i < 0 || static_cast<size_t>(i) >= def.controlPoints.size()) return false;
  dragKnots = def.knots;
  // Copied afresh from the definition on each call, so successive targets don't add up and the
  // grabbed point is still found at its original place.
  dragPoints = def.controlPoints;
  dragFitPoints = def.fitPoints;
  moveControlPoint(dragPoints, def.controlPoints[static_cast<size_t>(i)], p);
  if (i == 0) grab = 1;
  else if (static_cast<size_t>(i) + 1 == def.controlPoints.size()) grab = 2;
  return true;
}

bool CEditableSpline::endDrag(const Point2d& p) {
  grab = 0;
  if (!selected || !finitePoint(p)) return false;
  const int i = firstFlagged();
  if (i < 0 || static_cast<size_t>(i) >= def.controlPoints.size()) return false;
  // Counted before the rebuild, which may replace a list of fewer than four points by a fitted
  // one.
  const size_t n = def.controlPoints.size();
  // A copy is needed: a reference into the list would change with the first point moved, and
  // coinciding points after it would no longer match.
  const Point3d at = def.controlPoints[static_cast<size_t>(i)];
  moveControlPoint(def.controlPoints, at, p);
  cpFlags[static_cast<size_t>(i)] = false;
  dragKnots.clear();
  dragPoints.clear();
  dragFitPoints.clear();
  rebuildAnalyser();
  resample();
  if (i == 0) grab = 1;
  else if (static_cast<size_t>(i) + 1 == n) grab = 2;
  return true;
}

AxisPosition CEditableSpline::pointAt(double f) const {
  // All six axes are interpolated first; x, y and z are then replaced by the curve, so the rotary
  // axes stay linear in length. Without an analyser the straight line between the ends remains.
  AxisPosition out = axisAdd(startPos, axisScale(axisSub(endPos, startPos), f));
  if (!analyser) return out;
  // Near the ends the stored positions are returned exactly, free of rounding from the table and
  // the evaluation.
  if (f < 1e-8) return startPos;
  if (f > 0.99999999) return endPos;
  const Point3d c = analyser->evaluate(parameterAtLength(f));
  out.x = c.x;
  out.y = c.y;
  out.z = c.z;
  return out;
}

AxisPosition CEditableSpline::directionAt(double f) const {
  AxisPosition d = axisSub(endPos, startPos);
  // A travel of 0.001 or less keeps its raw difference, which avoids dividing by almost zero.
  if (aTravel > 0.001) d.a /= aTravel;
  if (bTravel > 0.001) d.b /= bTravel;
  if (cTravel > 0.001) d.c /= cTravel;
  if (!analyser) return d;
  const double t = f < 1e-8 ? analyser->startParameter()
                   : f > 0.99999999 ? analyser->endParameter()
                                    : parameterAtLength(f);
  // The unit tangent in path direction (x and y a unit vector on a flat curve).
  const Point3d tangent = analyser->tangentAt(t);
  d.x = tangent.x;
  d.y = tangent.y;
  d.z = tangent.z;
  return d;
}

void CEditableSpline::deselectHandles() {
  selected = false;
  // The drag lists may keep their points, but without a flag drawDragPreview draws nothing and
  // endDrag refuses.
  std::fill(cpFlags.begin(), cpFlags.end(), false);
  std::fill(fitFlags.begin(), fitFlags.end(), false);
}

int CEditableSpline::memorySize() const {
  const size_t bytes = 16 * (3 * (def.controlPoints.size() + def.fitPoints.size() + 13) + def.knots.size()) +
                       72 * table.size() + cpFlags.size() + fitFlags.size() + 16 * vertices.size() +
                       (analyser ? 4 : 0);
  // An estimate from fixed weights, capped so that the conversion to int can't overflow.
  return static_cast<int>(std::min<size_t>(bytes, 0x7fffffff));
}

// Reads into a local piece, so a record that fails part way leaves the glyph as it was.
bool CEditableSpline::load(CSerialEng& file, int, bool light) {
  SplinePiece piece;
  int flags = 0, degree = 0, n = 0, m = 0;
  if (!file.readInt(flags) || !file.readInt(degree) || !file.readInt(n)) return false;
  // The count is checked before the resize, so a damaged record can't demand a huge allocation.
  if (n < 4 || !file.checkCount(n)) return false;
  piece.controlPoints.resize(static_cast<size_t>(n));
  Rect2d box(0, 0, 0, 0);
  double zMin = 0.0, zMax = 0.0;
  for (size_t i = 0; i < piece.controlPoints.size(); ++i) {
    Point3d& p = piece.controlPoints[i];
    if (!file.readPoint3(p.x, p.y, p.z) || !editing::withinRange(file, editing::inRecordRange(p))) return false;
    if (i == 0) {
      box = Rect2d(p.x, p.y, p.x, p.y);
      zMin = zMax = p.z;
    }
    box.include({p.x, p.y});
    zMin = std::min(zMin, p.z);
    zMax = std::max(zMax, p.z);
  }
  // The curve's size counts in z too (its samples follow it there).
  if (!editing::withinRange(file, editing::curveInRecordRange(box) && zMax - zMin <= editing::kMaxRecordCurveSize)) {
    return false;
  }
  // A cubic has exactly four more knots than control points; any other count is refused.
  if (!file.readInt(m) || m != n + 4 || !file.checkCount(m)) return false;
  piece.knots.resize(static_cast<size_t>(m));
  for (double& k : piece.knots) {
    if (!file.readDouble(k) || !okNum(k)) return false;
  }
  AxisPosition start, end;
  // Read in the light case too, although setControlPolygon does not use them, so the file is left
  // at the end of the record.
  if (!editing::readPose(file, start) || !editing::readPose(file, end)) return false;
  if (!editing::withinRange(file, editing::inRecordRange(start) && editing::inRecordRange(end))) return false;
  piece.flags = flags;
  piece.degree = degree;
  return light ? setControlPolygon(piece) : setSpline(piece, start, end);
}

void CEditableSpline::save(CSerialEng& file, int) const {
  // The order is fixed by load: flags, degree, points with their count, knots with their count,
  // then the two positions.
  file.writeInt(def.flags);
  file.writeInt(def.degree);
  file.writeInt(static_cast<int>(def.controlPoints.size()));
  for (const Point3d& p : def.controlPoints) file.writePoint3(p.x, p.y, p.z);
  file.writeInt(static_cast<int>(def.knots.size()));
  for (double k : def.knots) file.writeDouble(k);
  editing::writePose(file, startRec);
  editing::writePose(file, endRec);
}

bool CEditableSpline::isSameAs(const IEditableGlyph& other, double tol) const {
  const auto* o = dynamic_cast<const CEditableSpline*>(&other);
  if (!o) return false;
  if (o->def.flags != def.flags || o->def.controlPoints.size() != def.controlPoints.size() ||
      o->def.knots.size() != def.knots.size())
    return false;
  // Points and knots are compared in order, so unlike a segment a curve is not matched against its
  // reverse.
  for (size_t i = 0; i < def.controlPoints.size(); ++i) {
    if (!isNearPoint3d(def.controlPoints[i], o->def.controlPoints[i], tol)) return false;
  }
  for (size_t i = 0; i < def.knots.size(); ++i) {
    if (!(std::fabs(def.knots[i] - o->def.knots[i]) <= tol)) return false;
  }
  return true;
}

void CEditableSpline::getKeyPoints(std::vector<Point2d>& out) const {
  out.clear();
  if (vertices.empty()) return;
  // Aims at about one point per two control points. With 8 control points and 100 vertices the
  // step is 25, giving 0, 25, 50 and 75, and the last vertex is added after them.
  const size_t k = std::max<size_t>(1, def.controlPoints.size() / 2);
  const size_t step = std::max<size_t>(1, vertices.size() / k);
  for (size_t i = 0; i < vertices.size(); i += step) out.push_back(vertices[i]);
  out.push_back(vertices.back());
}

void CEditableSpline::setEndPoint(const AxisPosition& point, bool atStart) {
  if (def.controlPoints.empty() || !isFiniteAxis(point)) return;
  // Only the end control point moves; its neighbours stay, so the shape changes near that end
  // while the record takes all six axes.
  Point3d& c = atStart ? def.controlPoints.front() : def.controlPoints.back();
  c = {point.x, point.y, point.z};
  (atStart ? startRec : endRec) = point;
  rebuildAnalyser();
  resample();
}

bool CEditableSpline::isShorterThan(double, double length) const {
  if (xyLength < length) return true;
  for (size_t i = 1; i < def.controlPoints.size(); ++i) {
    // Also true when two neighbouring control points lie within the given length of each other,
    // however long the whole curve is.
    if (isNearPoint3d(def.controlPoints[i - 1], def.controlPoints[i], length)) return true;
  }
  return false;
}

void CEditableSpline::fillProperties(GraphPropRecord& values, GraphPropMask& mask) const {
  IEditableGlyph::fillProperties(values, mask);
  // The height row shows the full range of the curve, not the difference of its ends: a curve that
  // climbs to 5 and returns to 0 shows 5. applyProperties compares with the same range.
  values[GraphProp::Len_x + 2] = zHigh - zLow;
}

// Carries out one kind of change per call, tried in the order rotary axis, scaling, move, height;
// the result says whether anything changed.
bool CEditableSpline::applyProperties(const GraphPropRecord& values) {
  if (!editing::finiteRecord(values)) return false;
  // Rotary axes: a change given to an axis that does not turn, or taken from one that does.
  for (int axis = 3; axis < 6; ++axis) {
    const double row = values[GraphProp::Len_x + axis];
    const double current = endRec.at(axis) - startRec.at(axis);
    if (!(std::fabs(current) < 0.00001 || std::fabs(row) < 0.00001) || !(std::fabs(row - current) > 0.005))
      continue;
    bool changed = false;
    if (std::fabs(current) < 0.00001) {
      // The end is set relative to the start: a start of 10 and a row of 30 place the end at 40.
      endRec.at(axis) = startRec.at(axis) + row;
      changed = true;
    } else if (std::fabs(current) < pathLength) {
      endRec.at(axis) = startRec.at(axis);
      changed = true;
    }
    if (changed) resample();
    return changed;
  }
  const AxisPosition anchor = getAnchorPoint(roundHalfAway(values[GraphProp::Align]));
  const double zSpan = zHigh - zLow;
  const double zRow = values[GraphProp::Len_x + 2];
  // A ratio needs a height on both sides; equal heights also qualify, so a flat curve can still be
  // scaled in x and y or moved.
  if ((zSpan >= 0.00001 && zRow >= 0.00001) || std::fabs(zSpan - zRow) <= 0.005) {
    AxisPosition factors{1, 1, 1, 1, 1, 1};
    const AxisPosition extent{bounds.width(), bounds.height(), zSpan, aTravel, bTravel, cTravel};
    if (computeScaleFactors(factors, extent, values)) {
      scaleAxes(anchor, factors);
      return true;
    }
    // Otherwise a move by the position rows.
    AxisPosition offset;
    bool move = false;
    for (int i = 0; i < 6; ++i) {
      offset.at(i) = values[GraphProp::Coord_x + i] - anchor.at(i);
      // Differences up to 0.005 count as unchanged, so rounded values don't cause a small unwanted
      // move.
      move = move || std::fabs(offset.at(i)) > 0.005;
    }
    if (move) translate6d(offset);
    return move;
  }
  if (zSpan < 0.00001) {
    // A flat curve given a height rises evenly from its start height.
    def = toSplinePiece(toNurbsCurve2d(def), startRec.z, startRec.z + zRow);
    rebuildAnalyser();
    resample();
    return true;
  }
  // A raised curve set flat.
  if (!(std::fabs(endRec.z - startRec.z) < pathLength)) return false;
  // With one height for every control point the curve is flat, and resample then finds a height
  // range of zero.
  for (Point3d& p : def.controlPoints) p.z = anchor.z;
  rebuildAnalyser();
  resample();
  return true;
}

void CEditableSpline::sampleRange(std::vector<Point2d>& out, double from, double to, double,
                                  double maxStep, double) const {
  if (!(from <= to) || !okNum(from) || !okNum(to)) return;
  out.clear();
  // Without an analyser the list comes back empty, whereas an invalid range leaves it as it was.
  if (!analyser) return;
  auto at = [&](double f) {
    const Point3d c = analyser->evaluate(parameterAtLength(f));
    return Point2d{c.x, c.y};
  };
  const double d = (to - from) * xyLength;
  if (d < 0.001) {
    out.push_back(at(from));
    return;
  }
  int n = maxStep > 0.0 ? roundHalfAway(d / maxStep) : 1;
  // The step count is rounded, so the spacing is the nearest even division: a range of 10 with
  // maxStep 3 gives 3 steps and 4 points, about 3.33 apart. The clamp keeps the division valid and
  // the number of points limited.
  n = std::clamp(n, 1, geo::kMaxSamplePoints - 1);
  out.reserve(static_cast<size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) out.push_back(at(from + i * (to - from) / n));
}

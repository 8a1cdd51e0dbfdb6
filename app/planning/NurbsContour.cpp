/*
 * Describes one piece of a machining path, a line, an arc or a stretch of a cubic spline, in the
 * plane or on six axes, and derives from it points, tangents, outlines and the radii that limit
 * speed. The setters store the geometry, reset the stretch to the whole range and refresh the
 * cached length, so updateLength has to run again after any later change of the fractions. For
 * splines the analyser evaluates the curve and a table of running lengths links length to
 * parameter. Speed limits are first selected from that table and then smoothed by a finishing pass
 * that lines and arcs share.
 */
#include "app/planning/NurbsContour.h"

#include <algorithm>
#include <cmath>

namespace contour {
namespace {

constexpr double kStraightRadius = 10000.0;
constexpr double kSharpRadius = 0.001;
// A squared curvature, like the values it replaces: 1 / sqrt(1e12) gives a radius of 1e-6, which
// finishSpeedLimitPoints raises to 0.001 at inner points.
constexpr double kKinkCurvature = 1e12;
// Floor of the squared curvature. It keeps the later division finite and caps the radius at 1 /
// sqrt(1e-8) = 10000, the same as kStraightRadius.
constexpr double kMinCurvature2 = 1e-8;
constexpr double kNearEntries = 0.1;   // mm: closer candidates keep only the sharper
constexpr double kEntryGap = 3.0;      // mm: longest stretch without a point
constexpr double kKinkDot = 0.85;      // cos of about 31.8 degrees
constexpr double kMinStep = 0.001;     // mm: shorter steps merge into the previous point
constexpr double kEndStep = 0.05;      // mm: a shorter last step merges too
constexpr double kBluntRadius = 0.05;

// Sign of a curvature change, with changes up to 1e-12 counted as flat so that rounding on an even
// stretch does not look like a turn.
int signWithDeadBand(double v) { return v > 1e-12 ? 1 : (v < -1e-12 ? -1 : 0); }

}  // namespace

// Radius as the reciprocal of the curvature vector's length, for example (0.02, 0, 0) gives 50.
// The result stays within 0.001 to about 10000: nearly zero components count as straight, while
// huge or non-finite ones count as a sharp corner.
double radiusOfCurvature(double kx, double ky, double kz) {
  if (std::fabs(kx) + std::fabs(ky) > 100000.0) return kSharpRadius;
  if (std::fabs(kx) <= 0.0001 && std::fabs(ky) <= 0.0001 && std::fabs(kz) <= 0.0001)
    return kStraightRadius;
  const double len = std::sqrt(kx * kx + ky * ky + kz * kz);
  return len > 0.0 && std::isfinite(len) ? 1.0 / len : kSharpRadius;
}

// Picks the table entries that matter for speed and returns them as steps: each distance is
// measured from the point before, and the first is 0. The distances add up to the length of the
// stretch, because a merged step does not advance prevS and its length passes on to the next
// point. With an empty table only the start and end values are used.
std::vector<SpeedLimitPoint> selectSplineSpeedLimits(std::vector<LengthTableNode> table,
                                                     const SplineStretch& st) {
  std::vector<SpeedLimitPoint> out;
  out.push_back({0.0, st.startRadius, 0.0});
  const std::size_t n = table.size();
  const double startS = st.startFraction * st.fullLength;
  double prevS = startS;
  if (n > 0) {
    std::vector<double> c(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double k2 = table[i].kx * table[i].kx + table[i].ky * table[i].ky;
      // Only the x and y curvature counts here. An overflowing or NaN value is treated as a kink
      // instead of spreading through the comparisons below.
      c[i] = std::isfinite(k2) ? std::max(k2, kMinCurvature2) : kKinkCurvature;
    }
    // Candidates: the ends and the entries where the curvature turns.
    std::vector<std::size_t> candidates{0};
    for (std::size_t i = 1; i + 1 < n; ++i) {
      // A flat run has sign 0, so both of its ends are candidates: squared curvatures 1, 2, 2, 1
      // give the signs +, 0, - and select the two middle entries.
      if (signWithDeadBand(c[i + 1] - c[i]) != signWithDeadBand(c[i] - c[i - 1]))
        candidates.push_back(i);
    }
    if (n > 1) candidates.push_back(n - 1);

    std::vector<std::size_t> kept{0};
    for (std::size_t ci = 1; ci < candidates.size(); ++ci) {
      const std::size_t k = candidates[ci];
      const std::size_t i = kept.back();
      if (table[k].s - table[i].s < kNearEntries) {
        // The sharper entry replaces the kept one, so crowding never hides the tighter radius.
        // This can even displace entry 0, whose place is covered by the start point already in the
        // output.
        if (c[k] > c[i]) kept.back() = k;
        continue;
      }
      // Entries between two candidates are kept for one of two reasons: the last kept point is
      // more than 3 mm back, or the direction jumps from one entry to the next. The gap is
      // measured from the latest kept entry, so a long even stretch gets a point at the first
      // entry past each 3 mm.
      for (std::size_t u = i + 1; u < k; ++u) {
        const std::size_t last = kept.back();
        if (table[u].s - table[last].s > kEntryGap) {
          kept.push_back(u);
          continue;
        }
        const LengthTableNode& p = table[u - 1];
        const LengthTableNode& q = table[u];
        const double d = p.tx * q.tx + p.ty * q.ty + p.tz * q.tz;
        // Unit tangents cannot have a dot product above 1 except by rounding, so a larger value
        // marks unusable directions and is handled like a kink.
        if (d < kKinkDot || d > 1.00001) {
          c[u] = kKinkCurvature;
          kept.push_back(u);
        }
      }
      kept.push_back(k);
    }
    // The last entry may have lost to a sharper neighbour in the merge above; it is added back so
    // that the table's end is represented.
    if (kept.back() != n - 1) kept.push_back(n - 1);

    // The parameters are ordered first, so the filter also works when the stretch's start
    // parameter is the larger one.
    const double lo = std::min(st.startParameter, st.endParameter);
    const double hi = std::max(st.startParameter, st.endParameter);
    for (std::size_t e : kept) {
      if (table[e].t < lo || table[e].t > hi) continue;
      const double d = table[e].s - prevS;
      const double r = 1.0 / std::sqrt(c[e]);
      // An entry at the start of the stretch has a step of about 0 and only tightens the start
      // point's radius. The same merge keeps near-zero steps out of the result.
      if (d > kMinStep) {
        out.push_back({d, r, 0.0});
        prevS = table[e].s;
      } else {
        out.back().radius = std::min(out.back().radius, r);
      }
    }
  }
  // Closes the stretch. With a full length of 10 and fractions 0.2 to 0.8 the stretch runs from 2
  // to 8; points at 5 and 7.98 give steps 3 and 2.98, and the remaining 0.02 is too short for a
  // point, so the last step becomes 3 and the sum is 6.
  const double d = st.endFraction * st.fullLength - prevS;
  if (d > kEndStep) {
    out.push_back({d, st.endRadius, 0.0});
  } else {
    SpeedLimitPoint& last = out.back();
    // The remainder can be slightly negative. If the start point is the only one, its distance is
    // held at 0 or above.
    last.distance = out.size() > 1 ? last.distance + d : std::max(0.0, last.distance + d);
    last.radius = std::min(last.radius, st.endRadius);
  }
  return out;
}

// Planar form: the tangents get a z component of 0 and the selection for spatial tables does the
// work.
std::vector<SpeedLimitPoint> selectSplineSpeedLimits(const std::vector<SplineLengthEntry2d>& table,
                                                     const SplineStretch& stretch) {
  std::vector<LengthTableNode> nodes;
  nodes.reserve(table.size());
  for (const auto& e : table) nodes.push_back({e.t, e.s, e.tx, e.ty, 0.0, e.kx, e.ky});
  return selectSplineSpeedLimits(std::move(nodes), stretch);
}

// Evens out the radii in place, without changing the total distance. The steps run in this order
// because the first may raise radii that the last one tests.
void finishSpeedLimitPoints(std::vector<SpeedLimitPoint>& pts, bool spline) {
  const std::size_t n = pts.size();
  if (n == 0) return;
  if (spline && n > 2) {
    // Of two neighbours below 0.05 the larger is raised to 0.05, so one sharp corner is not
    // counted twice. Radii 0.01, 0.02, 0.03 at points 1 to 3 become 0.01, 0.05, 0.03. The pair of
    // points 0 and 1 is not compared.
    for (std::size_t k = 2; k < n; ++k) {
      SpeedLimitPoint& p = pts[k - 1];
      SpeedLimitPoint& q = pts[k];
      if (p.radius < kBluntRadius && q.radius < kBluntRadius) (p.radius > q.radius ? p : q).radius = kBluntRadius;
    }
  }
  for (std::size_t k = 1; k + 1 < n; ++k) pts[k].radius = std::max(pts[k].radius, kSharpRadius);
  if (n >= 3 && pts.back().radius < kBluntRadius) {
    // When the path ends sharply, each inner sharp point gets a point of radius 1 halfway to its
    // successor: a step of 4 becomes 2 and 2. Going backwards keeps the indices still to be
    // visited valid while points are inserted.
    for (std::size_t k = n - 2; k >= 1; --k) {
      if (pts[k].radius < kBluntRadius && pts[k + 1].distance > kNearEntries) {
        pts[k + 1].distance *= 0.5;
        pts.insert(pts.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                   SpeedLimitPoint{pts[k + 1].distance, 1.0, 0.0});
      }
    }
  }
}

}  // namespace contour

using contour::kTableStep;
using contour::kTableTurnDeg;

namespace {

// A span this close to 1 is taken as the whole curve.
constexpr double kWholeRange = 1e-8;

double sweepSign(double sweep) { return sweep < 0.0 ? -1.0 : 1.0; }

// Unit direction of a vector; (1, 0) for one too short to have a direction.
Point2d directionOf(const Point2d& v) {
  const double len = length2d(v);
  // The negated comparison also catches a NaN length, which would pass a plain "less than" test.
  if (!(len >= 1e-8) || !std::isfinite(len)) return {1.0, 0.0};
  return {v.x / len, v.y / len};
}

Point2d lerp2d(const Point2d& a, const Point2d& b, double f) { return a + (b - a) * f; }

AxisPosition lerpAxis(const AxisPosition& a, const AxisPosition& b, double f) {
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f,
          a.a + (b.a - a.a) * f, a.b + (b.b - a.b) * f, a.c + (b.c - a.c) * f};
}

// NaN fails the comparison and gives 0.
double clamp01(double f) { return f > 0.0 ? std::min(f, 1.0) : 0.0; }

// Three points: start, middle and end of a segment of constant radius.
std::vector<SpeedLimitPoint> evenPoints(double length, double radius) {
  return {{0.0, radius, 0.0}, {length * 0.5, radius, 0.0}, {length * 0.5, radius, 0.0}};
}

double radiusOf(const Point2d& k) { return contour::radiusOfCurvature(k.x, k.y); }
double radiusOf(const Point3d& k) { return contour::radiusOfCurvature(k.x, k.y, k.z); }

// The contour's stretch of its spline (which it must have), with the radii of curvature at the
// stretch's ends.
template <class Contour>
contour::SplineStretch stretchOf(const Contour& c) {
  contour::SplineStretch st;
  st.startFraction = c.startFraction;
  st.endFraction = c.endFraction;
  st.fullLength = c.fullLength();
  st.startParameter = c.parameterAt(c.startFraction);
  st.endParameter = c.parameterAt(c.endFraction);
  st.startRadius = radiusOf(c.analyser->curvatureAt(st.startParameter));
  st.endRadius = radiusOf(c.analyser->curvatureAt(st.endParameter));
  return st;
}

template <class Entry>
double tableLength(const std::vector<Entry>& table) {
  if (table.empty()) return 0.0;
  const double s = table.back().s;
  return std::isfinite(s) ? s : 0.0;
}

}  // namespace

// ---- planar ----

void CNurbsContour::setLine(const Point2d& start, const Point2d& end) {
  lineStart = start;
  lineEnd = end;
  kind = kLine;
  startFraction = 0.0;
  endFraction = 1.0;
  updateLength();
}

// Cuts the part between fractions a and b out of the source arc. Both angles are taken from the
// source's own start and signed sweep, so clockwise arcs work too: 0 to 180 degrees with 0.25 and
// 0.75 gives 45 to 135. The stored arc is already cut, hence the fractions 0 and 1.
void CNurbsContour::setArc(const ArcGeom& source, double a, double b) {
  arc = source;
  const double sweep = source.endAngle - source.startAngle;
  arc.startAngle = source.startAngle + sweep * a;
  arc.endAngle = source.startAngle + sweep * b;
  arc.updateEndPoints();
  kind = kArc;
  startFraction = 0.0;
  endFraction = 1.0;
  updateLength();
}

// On failure the kind and definition are still set, but the table stays empty, so the length is 0.
// The table has to be built before updateLength, which reads the spline's length from it.
bool CNurbsContour::setDefinition(const NurbsCurve2d& def, int splineKind) {
  assignSplineRecord(definition, def);
  analyser.reset(newSpline2DAnalyer());
  table.clear();
  const bool ok = analyser->setCurve(def.controlPoints, def.knots, 0, 3);
  if (ok) analyser->buildLengthTable(table, kTableStep, kTableTurnDeg);
  kind = splineKind;
  startFraction = 0.0;
  endFraction = 1.0;
  updateLength();
  return ok;
}

// Fits a cubic through the points after dropping those within 0.001 of the last kept one in both x
// and y. Fewer than two remaining points return false before the contour is touched.
bool CNurbsContour::fitPoints(const std::vector<Point2d>& points, const Point2d& startTangent,
                              const Point2d& endTangent) {
  std::vector<Point2d> kept;
  kept.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point2d& p = points[i];
    const bool last = i + 1 == points.size();
    if (!kept.empty() && std::fabs(p.x - kept.back().x) <= 0.001 &&
        std::fabs(p.y - kept.back().y) <= 0.001) {
      // A dropped last point replaces its neighbour so that the curve ends exactly where asked: x
      // values 0, 5, 5.0005 become 0, 5.0005. A lone first point is not replaced, since that would
      // move the start.
      if (last && kept.size() > 1) kept.back() = p;
      continue;
    }
    kept.push_back(p);
  }
  if (kept.size() < 2) return false;
  analyser.reset(newSpline2DAnalyer());
  table.clear();
  if (!analyser->fitThrough(kept, &startTangent, &endTangent, 3)) {
    analyser.reset();
    return false;
  }
  definition = NurbsCurve2d{};
  definition.knots = analyser->knots();
  definition.controlPoints = analyser->controlPoints();
  definition.fitPoints = std::move(kept);
  definition.startTangent = startTangent;
  definition.endTangent = endTangent;
  definition.degree = 3;
  analyser->buildLengthTable(table, kTableStep, kTableTurnDeg);
  kind = kFitted;
  startFraction = 0.0;
  endFraction = 1.0;
  updateLength();
  return true;
}

// Length of the whole curve, not of the stretch. Lines and arcs are stored already cut, so for
// them it is the cached length.
double CNurbsContour::fullLength() const {
  if (!isSpline()) return length;
  if (!analyser) return 0.0;
  return tableLength(table);
}

void CNurbsContour::updateLength() {
  switch (kind) {
    case kArc:
      length = std::fabs(arc.endAngle - arc.startAngle) * arc.radius;
      break;
    case kLine:
      length = distance2d(lineStart, lineEnd);
      break;
    default: {
      const double full = fullLength();
      length = full < 0.0 ? 0.0 : (endFraction - startFraction) * full;
    }
  }
}

double CNurbsContour::parameterAt(double f) const { return contour::parameterAtFraction(table, f); }

// Solves for the parameter on the curve itself; without a curve, or for a fraction outside 0 to 1,
// it falls back on the table.
double CNurbsContour::exactParameterAt(double f) const {
  if (analyser && analyser->hasCurve() && f >= 0.0 && f <= 1.0)
    return analyser->parameterAtLength(f * fullLength());
  return parameterAt(f);
}

// For a spline f is a fraction of the whole curve, not of the stretch, unlike the six-axis
// pointAt.
Point2d CNurbsContour::pointAt(double f) const {
  switch (kind) {
    case kArc:
      return arc.pointAtAngle(arc.startAngle + f * (arc.endAngle - arc.startAngle));
    case kLine:
      return lerp2d(lineStart, lineEnd, f);
    default:
      if (!analyser) return {};
      return analyser->pointAt(exactParameterAt(f));
  }
}

Point2d CNurbsContour::tangentAt(double f) const {
  switch (kind) {
    case kArc: {
      const double sweep = arc.endAngle - arc.startAngle;
      const double angle = arc.startAngle + f * sweep;
      // The derivative by angle points counter-clockwise; a negative sweep flips it. At angle 0
      // the direction is (0, 1) for a positive sweep and (0, -1) for a negative one.
      const double sign = sweepSign(sweep);
      return {-std::sin(angle) * sign, std::cos(angle) * sign};
    }
    case kLine:
      return directionOf(lineEnd - lineStart);
    default:
      if (!analyser) return {};
      return analyser->tangentAt(exactParameterAt(f));
  }
}

// Appends to out. Here the fractions run over the stretch and are clamped to 0 to 1: with a
// stretch from 0.25 to 0.75, 0.2 maps to 0.25 + 0.2 * 0.5 = 0.35 of the whole curve.
void CNurbsContour::sampleFractions(const std::vector<double>& fractions,
                                    std::vector<Point2d>& out) const {
  if (!isSpline()) {
    out.reserve(out.size() + fractions.size());
    if (kind == kLine) {
      const Point2d d = lineEnd - lineStart;
      for (double f : fractions) {
        const double g = clamp01(f);
        out.push_back({lineStart.x + d.x * g, lineStart.y + d.y * g});
      }
    } else {
      const double sweep = arc.endAngle - arc.startAngle;
      for (double f : fractions) out.push_back(arc.pointAtAngle(arc.startAngle + clamp01(f) * sweep));
    }
    return;
  }
  if (!analyser) return;
  const double span = endFraction - startFraction;
  std::vector<double> mapped(fractions.size());
  for (std::size_t i = 0; i < fractions.size(); ++i) {
    const double f = clamp01(fractions[i]);
    mapped[i] = std::fabs(span - 1.0) < kWholeRange ? f : startFraction + f * span;
  }
  std::vector<Point2d> points;
  analyser->pointsAtFractions(points, table, mapped);
  out.insert(out.end(), points.begin(), points.end());
}

void CNurbsContour::outlinePoints(std::vector<Point2d>& out) const {
  out.clear();
  switch (kind) {
    case kArc:
      tessellateArc(out, arc, 0.02, 0.5);
      return;
    case kLine:
      out = {lineStart, lineEnd};
      return;
    default:
      break;
  }
  if (!analyser || table.empty()) return;
  // The ends are evaluated exactly and only table entries after the start and up to the end go
  // between them. Stopping at the first entry past pb relies on the table rising in t.
  const double pa = parameterAt(startFraction), pb = parameterAt(endFraction);
  out.push_back(pointAt(startFraction));
  for (const SplineLengthEntry2d& e : table) {
    if (e.t <= pa) continue;
    if (e.t > pb) break;
    out.push_back({e.x, e.y});
  }
  out.push_back(pointAt(endFraction));
}

std::vector<SpeedLimitPoint> CNurbsContour::speedLimitPoints() const {
  std::vector<SpeedLimitPoint> pts;
  if (kind == kArc) {
    pts = evenPoints(length, arc.radius);
  } else if (kind == kLine) {
    pts = evenPoints(length, 10000.0);
  } else {
    if (!analyser || analyser->controlPoints().empty()) return {};
    // A straight spline skips the selection, so it gets the same three points as a line.
    if (analyser->isStraight(nullptr, 1e-12)) {
      pts = evenPoints(length, 10000.0);
    } else {
      pts = contour::selectSplineSpeedLimits(table, stretchOf(*this));
    }
  }
  contour::finishSpeedLimitPoints(pts, isSpline());
  return pts;
}

// ---- six axes ----

void CNurbsContour6d::setLine(const AxisPosition& start, const AxisPosition& end) {
  kind = kLine;
  lineStart = start;
  lineEnd = end;
  startFraction = 0.0;
  endFraction = 1.0;
  updateLength();
}

void CNurbsContour6d::setArc(const ArcSpec& source, double a, double b) {
  kind = kArc;
  arc = source.arc;
  const double sweep = source.arc.endAngle - source.arc.startAngle;
  arc.startAngle = source.arc.startAngle + sweep * a;
  arc.endAngle = source.arc.startAngle + sweep * b;
  arc.updateEndPoints();
  arcStart = lerpAxis(source.startPos, source.endPos, a);
  arcEnd = lerpAxis(source.startPos, source.endPos, b);
  // Interpolating x and y would follow the chord, so the ends take them from the cut arc; z and
  // the rotary axes keep their linear share.
  arcStart.x = arc.startPoint.x;
  arcStart.y = arc.startPoint.y;
  arcEnd.x = arc.endPoint.x;
  arcEnd.y = arc.endPoint.y;
  startFraction = 0.0;
  endFraction = 1.0;
  updateLength();
}

// The two poses belong to the ends of the whole spline, because later interpolation between them
// uses whole-curve fractions.
bool CNurbsContour6d::setDefinition(const SplinePiece& def, const AxisPosition& start,
                                    const AxisPosition& end) {
  kind = kSpline;
  definition = def;
  splineStart = start;
  splineEnd = end;
  analyser.reset(newSpline3DAnalyer());
  table.clear();
  const bool ok = analyser->setCurve(def.controlPoints, def.knots, 0, 3);
  if (ok) analyser->buildLengthTable(table, kTableStep, kTableTurnDeg);
  startFraction = 0.0;
  endFraction = 1.0;
  updateLength();
  return ok;
}

double CNurbsContour6d::fullLength() const { return analyser ? tableLength(table) : 0.0; }

// Sets the travel in the path (0), in z (1) and in a, b, c (2 to 4), and takes the largest as the
// length, not their root sum of squares: 30 in the plane, 40 in z and 90 in a give 90. Spline
// poses span the whole curve, so their travels are scaled by the stretch's share.
void CNurbsContour6d::updateLength() {
  AxisPosition from, to;
  double scale = 1.0;
  switch (kind) {
    case kArc:
      travels[0] = std::fabs(arc.endAngle - arc.startAngle) * arc.radius;
      from = arcStart;
      to = arcEnd;
      break;
    case kLine:
      travels[0] = distance2d(xyOf(lineStart), xyOf(lineEnd));
      from = lineStart;
      to = lineEnd;
      break;
    default: {
      scale = spanOf();
      const double full = fullLength();
      travels[0] = full < 0.0 ? 0.0 : scale * full;
      from = splineStart;
      to = splineEnd;
    }
  }
  travels[1] = std::fabs(to.z - from.z) * scale;
  travels[2] = std::fabs(to.a - from.a) * scale;
  travels[3] = std::fabs(to.b - from.b) * scale;
  travels[4] = std::fabs(to.c - from.c) * scale;
  length = std::max(0.0, *std::max_element(std::begin(travels), std::end(travels)));
}

double CNurbsContour6d::parameterAt(double f) const { return contour::parameterAtFraction(table, f); }

double CNurbsContour6d::exactParameterAt(double g) const {
  if (analyser && analyser->hasCurve() && g >= 0.0 && g <= 1.0)
    return analyser->parameterAtLength(g * fullLength());
  return parameterAt(g);
}

// f runs over the stretch. For splines it is mapped to the whole curve first; the rotary axes are
// interpolated, and x, y, z come from the curve when there is one.
AxisPosition CNurbsContour6d::pointAt(double f) const {
  switch (kind) {
    case kLine:
      return lerpAxis(lineStart, lineEnd, f);
    case kArc: {
      AxisPosition p = lerpAxis(arcStart, arcEnd, f);
      const Point2d q = arc.pointAtAngle(arc.startAngle + f * (arc.endAngle - arc.startAngle));
      p.x = q.x;
      p.y = q.y;
      return p;
    }
    default: {
      const double g = startFraction + f * spanOf();
      AxisPosition p = lerpAxis(splineStart, splineEnd, g);
      if (analyser) {
        const Point3d q = analyser->pointAt(exactParameterAt(g));
        p.x = q.x;
        p.y = q.y;
        p.z = q.z;
      }
      return p;
    }
  }
}

// Change of the axes per unit of planned length, so on a line the dominant single axis gets 1 or
// -1: 30 in x and 40 in z give 0.75 and 1. The 0.0001 tests prevent division by a vanishing
// length.
AxisPosition CNurbsContour6d::tangentAt(double f) const {
  AxisPosition t;
  const bool moves = length > 0.0001;
  switch (kind) {
    case kLine: {
      const AxisPosition d = axisSub(lineEnd, lineStart);
      if (travels[0] > 0.0001) {
        t.x = d.x / length;
        t.y = d.y / length;
      }
      if (moves) {
        t.z = d.z / length;
        t.a = d.a / length;
        t.b = d.b / length;
        t.c = d.c / length;
      }
      return t;
    }
    case kArc: {
      const double sweep = arc.endAngle - arc.startAngle;
      const double angle = arc.startAngle + f * sweep;
      // The unit tangent is shortened to the plane's share of the length when z or a rotary axis
      // dominates.
      const double k = moves ? sweepSign(sweep) * travels[0] / length : 0.0;
      t.x = -std::sin(angle) * k;
      t.y = std::cos(angle) * k;
      if (moves) {
        const AxisPosition d = axisSub(arcEnd, arcStart);
        t.z = d.z / length;
        t.a = d.a / length;
        t.b = d.b / length;
        t.c = d.c / length;
      }
      return t;
    }
    default: {
      if (analyser) {
        const Point3d u = analyser->tangentAt(exactParameterAt(startFraction + f * spanOf()));
        t.x = u.x;
        t.y = u.y;
      }
      if (moves) {
        // The rotary axes change by the stretch's share of their travel.
        const AxisPosition d = axisSub(splineEnd, splineStart);
        // With half the spline in use, a whole travel of 90 in a and a length of 60, the rate is
        // 90 * 0.5 / 60 = 0.75.
        const double k = spanOf() / length;
        t.a = d.a * k;
        t.b = d.b * k;
        t.c = d.c * k;
      }
      return t;
    }
  }
}

// Appends one pose per fraction, even without an analyser: poses for which no curve point came
// back keep the interpolated x, y and z.
void CNurbsContour6d::samplePoses(const std::vector<double>& fractions,
                                  std::vector<AxisPosition>& out) const {
  if (kind != kSpline) {
    out.reserve(out.size() + fractions.size());
    for (double f : fractions) out.push_back(pointAt(clamp01(f)));
    return;
  }
  const double span = spanOf();
  std::vector<double> mapped(fractions.size());
  for (std::size_t i = 0; i < fractions.size(); ++i) mapped[i] = startFraction + clamp01(fractions[i]) * span;
  std::vector<Point3d> points;
  if (analyser) analyser->pointsAtFractions(points, table, mapped);
  out.reserve(out.size() + mapped.size());
  for (std::size_t i = 0; i < mapped.size(); ++i) {
    AxisPosition p = lerpAxis(splineStart, splineEnd, mapped[i]);
    if (i < points.size()) {
      p.x = points[i].x;
      p.y = points[i].y;
      p.z = points[i].z;
    }
    out.push_back(p);
  }
}

void CNurbsContour6d::outlinePoints(std::vector<Point2d>& out) const {
  out.clear();
  switch (kind) {
    case kArc:
      tessellateArc(out, arc, 0.02, 0.5);
      return;
    case kLine:
      out = {xyOf(lineStart), xyOf(lineEnd)};
      return;
    default:
      break;
  }
  if (!analyser || table.empty()) return;
  const double pa = parameterAt(startFraction), pb = parameterAt(endFraction);
  // pointAt takes stretch fractions here, so 0 and 1 are the ends of the stretch, while
  // parameterAt above takes whole-curve fractions.
  out.push_back(xyOf(pointAt(0.0)));
  for (const SplineLengthEntry3d& e : table) {
    if (e.t <= pa) continue;
    if (e.t > pb) break;
    out.push_back({e.x, e.y});
  }
  out.push_back(xyOf(pointAt(1.0)));
}

std::vector<SpeedLimitPoint> CNurbsContour6d::speedLimitPoints() const {
  std::vector<SpeedLimitPoint> pts;
  if (kind == kArc) {
    pts = evenPoints(length, arc.radius);
  } else if (kind == kLine) {
    pts = evenPoints(length, 10000.0);
  } else {
    if (!analyser || analyser->controlPoints().empty()) return {};
    if (analyser->isStraight(nullptr, 1e-12)) {
      pts = evenPoints(length, 10000.0);
    } else {
      std::vector<contour::LengthTableNode> nodes;
      nodes.reserve(table.size());
      for (const auto& e : table) nodes.push_back({e.t, e.s, e.tx, e.ty, e.tz, e.kx, e.ky});
      pts = contour::selectSplineSpeedLimits(std::move(nodes), stretchOf(*this));
      // A dominant z or rotary travel stretches the distances to the planned length.
      if (length > travels[0] && travels[0] > 0.0) {
        // A curve length of 30 with a rotary travel of 90 gives a factor of 3, after which the
        // distances add up to the planned length again. The radii stay as they are, and the
        // finishing pass sees the stretched distances.
        const double k = length / travels[0];
        for (SpeedLimitPoint& p : pts) p.distance *= k;
      }
    }
  }
  contour::finishSpeedLimitPoints(pts, kind == kSpline);
  return pts;
}

/*
 * Adapts the curve template of BSplineCurve.h to the 2D and 3D analyser interfaces. AnalyserCore
 * is written once for both dimensions and converts between the interface's records and Vec; the
 * two final classes forward to it, and the 3D one adds splitting. Evaluating, measuring, sampling
 * and splitting all read the one curve left by the last setNurbs or fit, so one of these has to
 * succeed first. A refused definition also drops the curve held before.
 */
#include "app/spline/SplineAnalyer.h"

#include <algorithm>
#include <cmath>

#include "app/spline/BSplineCurve.h"

namespace {

using spline::BSplineCurve;
using spline::CurveNode;
using spline::Vec;

Vec<2> toVec(const Point2d& p) { return Vec<2>{{p.x, p.y}}; }
Vec<3> toVec(const Point3d& p) { return Vec<3>{{p.x, p.y, p.z}}; }
Point2d toPoint(const Vec<2>& v) { return {v[0], v[1]}; }
Point3d toPoint(const Vec<3>& v) { return {v[0], v[1], v[2]}; }

// The braces fill the record by position, so the order here must follow the struct's fields. They
// are all doubles, and the compiler would not notice two of them swapped.
SplineSample2d toSample(const CurveNode<2>& n) { return {n.t, n.p[0], n.p[1], n.s}; }
SplineSample3d toSample(const CurveNode<3>& n) { return {n.t, n.p[0], n.p[1], n.p[2], n.s}; }

SplineLengthEntry2d toEntry(const CurveNode<2>& n, double speed, const Vec<2>& tan, const Vec<2>& k) {
  return {n.t, n.p[0], n.p[1], n.s, speed, tan[0], tan[1], k[0], k[1]};
}
SplineLengthEntry3d toEntry(const CurveNode<3>& n, double speed, const Vec<3>& tan, const Vec<3>& k) {
  return {n.t, n.p[0], n.p[1], n.p[2], n.s, speed, tan[0], tan[1], tan[2], k[0], k[1], k[2]};
}

// The work shared by both analysers; Point, Sample and Entry are the interface's records.
template <int D, class Point, class Sample, class Entry>
class AnalyserCore {
 public:
  // A wrong degree or a definition the curve refuses ends in reset(), so a failed call does not
  // leave the former curve in place.
  bool setNurbs(const std::vector<Point>& points, const std::vector<double>& knots, int degree) {
    if (degree != spline::kDegree) return reset();
    // The parameter hides the member of the same name. It is converted in full before the curve
    // changes and before publish() rewrites that member, so a reference obtained from
    // controlPoints() may be passed in.
    std::vector<Vec<D>> pts;
    pts.reserve(points.size());
    for (const Point& p : points) pts.push_back(toVec(p));
    if (!curve.setDefinition(std::move(pts), knots)) return reset();
    return publish();
  }

  bool fit(const std::vector<Point>& points, const Point* startTangent, const Point* endTangent,
           int degree) {
    if (degree != spline::kDegree) return reset();
    std::vector<Vec<D>> pts;
    pts.reserve(points.size());
    for (const Point& p : points) pts.push_back(toVec(p));
    // interpolate takes pointers, hence the local copies. The pointer, not the zero value, tells a
    // free end from a fixed one, so a null argument must stay null rather than become the address
    // of t0 or t1.
    Vec<D> t0{}, t1{};
    if (startTangent) t0 = toVec(*startTangent);
    if (endTangent) t1 = toVec(*endTangent);
    if (!curve.interpolate(pts, startTangent ? &t0 : nullptr, endTangent ? &t1 : nullptr))
      return reset();
    // Exposes the control points the fit computed, not the points passed in; the two lists can
    // differ in count and position.
    return publish();
  }

  bool hasCurve() const { return curve.isValid(); }
  const std::vector<double>& knots() const { return curve.knots(); }
  const std::vector<Point>& controlPoints() const { return points; }
  double startParameter() const { return curve.startParameter(); }
  double endParameter() const { return curve.endParameter(); }
  Point evaluate(double t) const { return toPoint(curve.point(t)); }
  Point derivative(double t) const { return toPoint(curve.derivative(t, 1)); }
  Point tangentAt(double t) const { return toPoint(curve.unitTangent(t)); }
  Point curvatureAt(double t) const { return toPoint(curve.curvature(t)); }
  double length() const { return curve.length(); }
  double parameterAtLength(double s) const { return curve.parameterAtLength(s); }

  bool sample(std::vector<Sample>& out, double maxStep, double maxTurnDeg,
              std::size_t maxSamples = spline::kMaxSamples) const {
    // Emptied before the curve is asked, so a refusal leaves nothing of an earlier sampling in the
    // list.
    out.clear();
    std::vector<CurveNode<D>> nodes;
    if (!curve.sample(nodes, maxStep, maxTurnDeg, maxSamples)) return false;
    out.reserve(nodes.size());
    for (const CurveNode<D>& n : nodes) out.push_back(toSample(n));
    return true;
  }

  // Takes the nodes of one sampling and evaluates the curve again at each node's parameter,
  // because speed, tangent and curvature are not taken from the node. The speed is the norm of the
  // first derivative.
  bool buildLengthTable(std::vector<Entry>& table, double maxStep, double maxTurnDeg) const {
    table.clear();
    std::vector<CurveNode<D>> nodes;
    if (!curve.sample(nodes, maxStep, maxTurnDeg)) return false;
    table.reserve(nodes.size());
    for (const CurveNode<D>& n : nodes)
      table.push_back(toEntry(n, spline::norm(curve.derivative(n.t, 1)), curve.unitTangent(n.t),
                              curve.curvature(n.t)));
    return true;
  }

  // Of the table only the last entry's s is read, as the full length; the points are found on the
  // curve itself. A table built from another curve would scale the fractions by the wrong length
  // without any error.
  template <class TableEntry>
  bool pointsAtFractions(std::vector<Point>& out, const std::vector<TableEntry>& table,
                         const std::vector<double>& fractions) const {
    out.clear();
    if (!curve.isValid()) return false;
    double full = table.empty() ? curve.length() : table.back().s;
    // A last entry that is NaN, infinite or negative cannot serve as a length, so the curve's own
    // is used instead.
    if (!std::isfinite(full) || full < 0.0) full = curve.length();
    out.reserve(fractions.size());
    for (double f : fractions) {
      // With full = 80, a fraction of 0.25 asks for the parameter at length 20, 1.5 is cut to 1
      // and asks for 80, and -0.2 asks for 0. Points come out in the order of the fractions,
      // repeats included.
      const double g = f > 0.0 ? std::min(f, 1.0) : 0.0;  // NaN counts as 0
      out.push_back(toPoint(curve.point(curve.parameterAtLength(g * full))));
    }
    return true;
  }

  bool isStraight(Point* ends, double tol) const {
    Vec<D> e[2];
    const bool straight = curve.isStraight(e, tol);
    // A curve that is not straight still reports its ends. Without a curve the caller's two points
    // stay untouched, so they must not be read as a result then.
    if (ends && curve.isValid()) {
      ends[0] = toPoint(e[0]);
      ends[1] = toPoint(e[1]);
    }
    return straight;
  }

  const BSplineCurve<D>& get() const { return curve; }

 private:
  // Clears curve and points together so that controlPoints() cannot outlive its curve; the false
  // is handed straight on as the caller's result.
  bool reset() {
    curve.clear();
    points.clear();
    return false;
  }
  // Has to follow each successful change of the curve, otherwise controlPoints() would still show
  // the former definition.
  bool publish() {
    points.clear();
    points.reserve(curve.controlPoints().size());
    for (const Vec<D>& v : curve.controlPoints()) points.push_back(toPoint(v));
    return true;
  }

  BSplineCurve<D> curve;
  // Copy of the curve's control points in the interface's point type, kept so that controlPoints()
  // can return a reference.
  std::vector<Point> points;
};

// Sets only knots and control points; the other fields keep what a new SplinePiece starts with.
SplinePiece toPiece(const BSplineCurve<3>::Piece& piece) {
  SplinePiece def;
  def.knots = piece.knots;
  def.controlPoints.reserve(piece.controlPoints.size());
  for (const Vec<3>& v : piece.controlPoints) def.controlPoints.push_back(toPoint(v));
  return def;
}

class CSpline2DAnalyer final : public ISpline2DAnalyer {
 public:
  // The unnamed int is the interface's reserved argument; its value has no effect.
  bool setNurbs(const std::vector<Point2d>& controlPoints, const std::vector<double>& knots,
                int, int degree) override {
    return core.setNurbs(controlPoints, knots, degree);
  }
  bool fit(const std::vector<Point2d>& points, const Point2d* startTangent,
           const Point2d* endTangent, int degree) override {
    return core.fit(points, startTangent, endTangent, degree);
  }
  bool hasCurve() const override { return core.hasCurve(); }
  const std::vector<double>& knots() const override { return core.knots(); }
  const std::vector<Point2d>& controlPoints() const override { return core.controlPoints(); }
  double startParameter() const override { return core.startParameter(); }
  double endParameter() const override { return core.endParameter(); }
  Point2d evaluate(double t) const override { return core.evaluate(t); }
  Point2d derivative(double t) const override { return core.derivative(t); }
  Point2d tangentAt(double t) const override { return core.tangentAt(t); }
  Point2d curvatureAt(double t) const override { return core.curvatureAt(t); }
  double length() const override { return core.length(); }
  double parameterAtLength(double s) const override { return core.parameterAtLength(s); }
  bool sample(std::vector<SplineSample2d>& out, double maxStep, double maxTurnDeg) const override {
    return core.sample(out, maxStep, maxTurnDeg);
  }
  bool buildLengthTable(std::vector<SplineLengthEntry2d>& table, double maxStep,
                        double maxTurnDeg) const override {
    return core.buildLengthTable(table, maxStep, maxTurnDeg);
  }
  bool pointsAtFractions(std::vector<Point2d>& out, const std::vector<SplineLengthEntry2d>& table,
                         const std::vector<double>& fractions) const override {
    return core.pointsAtFractions(out, table, fractions);
  }
  bool isStraight(Point2d* ends, double tol) const override { return core.isStraight(ends, tol); }

 private:
  AnalyserCore<2, Point2d, SplineSample2d, SplineLengthEntry2d> core;
};

class CSpline3DAnalyer final : public ISpline3DAnalyer {
 public:
  bool setNurbs(const std::vector<Point3d>& controlPoints, const std::vector<double>& knots,
                int, int degree) override {
    return core.setNurbs(controlPoints, knots, degree);
  }
  bool fit(const std::vector<Point3d>& points, const Point3d* startTangent,
           const Point3d* endTangent, int degree) override {
    return core.fit(points, startTangent, endTangent, degree);
  }
  bool hasCurve() const override { return core.hasCurve(); }
  const std::vector<double>& knots() const override { return core.knots(); }
  const std::vector<Point3d>& controlPoints() const override { return core.controlPoints(); }
  double startParameter() const override { return core.startParameter(); }
  double endParameter() const override { return core.endParameter(); }
  Point3d evaluate(double t) const override { return core.evaluate(t); }
  Point3d derivative(double t) const override { return core.derivative(t); }
  Point3d tangentAt(double t) const override { return core.tangentAt(t); }
  Point3d curvatureAt(double t) const override { return core.curvatureAt(t); }
  double length() const override { return core.length(); }
  double parameterAtLength(double s) const override { return core.parameterAtLength(s); }
  bool sample(std::vector<SplineSample3d>& out, double maxStep, double maxTurnDeg) const override {
    return core.sample(out, maxStep, maxTurnDeg);
  }
  bool sampleAtMost(std::vector<SplineSample3d>& out, double maxStep, double maxTurnDeg,
                    std::size_t maxSamples) const override {
    return core.sample(out, maxStep, maxTurnDeg, maxSamples);
  }
  bool buildLengthTable(std::vector<SplineLengthEntry3d>& table, double maxStep,
                        double maxTurnDeg) const override {
    return core.buildLengthTable(table, maxStep, maxTurnDeg);
  }
  bool pointsAtFractions(std::vector<Point3d>& out, const std::vector<SplineLengthEntry3d>& table,
                         const std::vector<double>& fractions) const override {
    return core.pointsAtFractions(out, table, fractions);
  }
  bool isStraight(Point3d* ends, double tol) const override { return core.isStraight(ends, tol); }

  bool splitPieces(std::vector<SplinePiece>& pieces) const override {
    pieces.clear();
    std::vector<BSplineCurve<3>::Piece> raw;
    if (!core.get().splitAtCorners(raw)) return false;
    pieces.reserve(raw.size());
    for (const auto& p : raw) pieces.push_back(toPiece(p));
    return true;
  }
  // The parameters are neither checked nor sorted here: the curve judges them, and its refusal
  // leaves pieces empty.
  bool splitAt(std::vector<SplinePiece>& pieces,
               const std::vector<double>& parameters) const override {
    pieces.clear();
    std::vector<BSplineCurve<3>::Piece> raw;
    if (!core.get().splitAt(parameters, raw)) return false;
    pieces.reserve(raw.size());
    for (const auto& p : raw) pieces.push_back(toPiece(p));
    return true;
  }

 private:
  AnalyserCore<3, Point3d, SplineSample3d, SplineLengthEntry3d> core;
};

}  // namespace

ISpline2DAnalyer* newSpline2DAnalyer() { return new CSpline2DAnalyer(); }
ISpline3DAnalyer* newSpline3DAnalyer() { return new CSpline3DAnalyer(); }

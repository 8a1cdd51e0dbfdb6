#pragma once
// Cubic B-spline curves (non-rational NURBS) in two or three dimensions: checked definitions,
// de Boor evaluation and derivatives, interpolation through points with optional end tangents,
// arc length by adaptive Gauss-Legendre quadrature, sampling, straightness and splitting by knot
// insertion. No windows, no state shared between objects; a const curve may be read from several
// threads at once.
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace spline {

inline constexpr int kDegree = 3;
// Upper bound of the samples one sampling produces beyond two per polynomial segment (its end,
// and its start where the curve jumps there).
inline constexpr std::size_t kMaxSamples = 500000;

template <int D>
struct Vec {
  std::array<double, D> v{};

  double& operator[](int i) { return v[static_cast<std::size_t>(i)]; }
  double operator[](int i) const { return v[static_cast<std::size_t>(i)]; }
  Vec& operator+=(const Vec& o) {
    for (int i = 0; i < D; ++i) (*this)[i] += o[i];
    return *this;
  }
  Vec& operator-=(const Vec& o) {
    for (int i = 0; i < D; ++i) (*this)[i] -= o[i];
    return *this;
  }
  Vec& operator*=(double k) {
    for (int i = 0; i < D; ++i) (*this)[i] *= k;
    return *this;
  }
  bool operator==(const Vec&) const = default;
};

template <int D>
inline Vec<D> operator+(Vec<D> a, const Vec<D>& b) { return a += b; }
template <int D>
inline Vec<D> operator-(Vec<D> a, const Vec<D>& b) { return a -= b; }
template <int D>
inline Vec<D> operator*(Vec<D> a, double k) { return a *= k; }
template <int D>
inline Vec<D> operator*(double k, Vec<D> a) { return a *= k; }
template <int D>
inline double dot(const Vec<D>& a, const Vec<D>& b) {
  double s = 0.0;
  for (int i = 0; i < D; ++i) s += a[i] * b[i];
  return s;
}
template <int D>
inline double norm(const Vec<D>& a) { return std::sqrt(dot(a, a)); }
template <int D>
inline bool isFinite(const Vec<D>& a) {
  for (int i = 0; i < D; ++i)
    if (!std::isfinite(a[i])) return false;
  return true;
}
// Unsigned angle between two vectors; 0 when either is zero.
template <int D>
double angleBetween(const Vec<D>& a, const Vec<D>& b);

// One node of a sampled curve: parameter, point, arc length from the curve start.
template <int D>
struct CurveNode {
  double t = 0.0;
  Vec<D> p;
  double s = 0.0;
};

// A cubic curve given by its knot vector (clamped or not) and control points. An empty curve
// (never set, or refused) answers isValid() false; its queries give zero results.
template <int D>
class BSplineCurve {
 public:
  using V = Vec<D>;
  struct Piece {
    std::vector<double> knots;
    std::vector<V> controlPoints;
  };

  void clear();
  bool isValid() const { return !segments.empty(); }

  // n >= 4 finite control points and n + 4 finite, non-decreasing knots, no knot more than 4
  // times, a parameter range of positive width. False (and an empty curve) otherwise.
  bool setDefinition(std::vector<V> controlPoints, std::vector<double> knots);

  // The C2 cubic through the points, parameterised by chord length on [0, 1]. Consecutive points
  // closer than 1e-9 of the polyline length count once; at least two distinct finite points are
  // needed. A given end tangent fixes the end direction (its length does not matter; zero or
  // non-finite is refused); an end without tangent has zero curvature. The result has the
  // knots 0, 0, 0, 0, u1 ... u(k-1), 1, 1, 1, 1 for k + 1 distinct points and k + 3 control
  // points.
  bool interpolate(const std::vector<V>& points, const V* startTangent, const V* endTangent);

  const std::vector<double>& knots() const { return knotVec; }
  const std::vector<V>& controlPoints() const { return ctrl; }
  double startParameter() const { return segments.empty() ? 0.0 : segments.front().t0; }
  double endParameter() const { return segments.empty() ? 0.0 : segments.back().t1; }

  // Parameters outside the range are taken at the nearest end.
  V point(double t) const;
  // order 1 to 3; 0 gives the point.
  V derivative(double t, int order) const;
  // Unit tangent; where the first derivative vanishes, the direction the curve leaves in (at the
  // range end: arrives from). Zero only on a curve that stands still.
  V unitTangent(double t) const;
  // Curvature vector: towards the centre of curvature, its length the curvature. Where the speed
  // vanishes (a cusp), a vector of length 1e12 along the second derivative.
  V curvature(double t) const;

  // Evaluation straight from the control points by de Boor's triangle (reference, slower).
  V deBoorPoint(double t) const;

  double length() const { return totalLength; }
  double lengthBetween(double t0, double t1) const;
  // Parameter at arc length s from the start (s clamped to [0, length]).
  double parameterAtLength(double s) const;

  // Nodes from the start to the end of the curve, at most maxStep of arc length apart and turning
  // by at most maxTurnDeg degrees between two nodes (both relaxed on huge curves so that the count
  // stays bounded: at most maxSamples nodes, beyond two per segment, with maxSamples capped at
  // kMaxSamples), every segment end included. False for an empty curve or a step or angle that
  // is not positive and finite.
  bool sample(std::vector<CurveNode<D>>& out, double maxStep, double maxTurnDeg,
              std::size_t maxSamples = kMaxSamples) const;

  // True when every control point lies within tol of the line through the curve's two ends and
  // they advance along it (so the curve runs straight from end to end); a curve that stays within
  // tol of its start is straight too. ends (may be null) receives the two end points.
  bool isStraight(V* ends, double tol) const;

  // Pieces (each clamped) between the given parameters: one more piece than parameters. False
  // when a parameter is not finite, not inside the range or repeated.
  bool splitAt(const std::vector<double>& parameters, std::vector<Piece>& out) const;
  // Pieces between the joints where the curve breaks or turns (a knot of multiplicity 3 or more
  // with a jump of position or tangent direction); a single piece when it is smooth throughout.
  bool splitAtCorners(std::vector<Piece>& out) const;
  // Parameters of those joints.
  std::vector<double> cornerParameters() const;

  std::size_t segmentCount() const { return segments.size(); }

 private:
  // One polynomial piece: p(tau) = c0 + c1 tau + c2 tau^2 + c3 tau^3, tau = (t - t0) / (t1 - t0).
  struct Segment {
    double t0 = 0.0, t1 = 0.0, invWidth = 0.0;
    int span = 0;  // knot span index
    std::array<V, 4> c{};
    double length = 0.0;
    double lengthBefore = 0.0;
  };

  bool buildSegments();
  std::size_t segmentIndex(double t) const;
  double localTau(const Segment& seg, double t) const;
  V segPoint(const Segment& seg, double tau) const;
  V segDerivative(const Segment& seg, double tau, int order) const;  // d/dtau
  double segSpeed(const Segment& seg, double tau) const;             // |d/dtau|
  double segLength(const Segment& seg, double tau0, double tau1) const;
  double segTauAtLength(const Segment& seg, double r) const;
  V segUnitTangent(const Segment& seg, double tau, bool leftLimit) const;
  // The turn of the tangent over a piece (start to middle plus middle to end) is at most
  // maxTurn; d holds the first derivatives at its start, middle and end.
  static bool turnWithin(const V (&d)[3], double maxTurn);
  // len < 0: the length of [tau0, tau1] is not known yet (it is computed only when needed).
  // ends: the first derivatives at tau0 and tau1 when known (a halved piece's). Refinement stops
  // once out holds cap nodes.
  void refine(const Segment& seg, double tau0, double tau1, const V* ends, double len, double step,
              double maxTurn, int depth, std::size_t cap, double& sAcc,
              std::vector<CurveNode<D>>& out) const;
  Piece extractPiece(double ua, double ub) const;
  std::size_t leftSegmentIndex(double t) const;

  std::vector<double> knotVec;
  std::vector<V> ctrl;
  std::vector<Segment> segments;
  std::vector<double> segStarts;
  double totalLength = 0.0;
};

extern template class BSplineCurve<2>;
extern template class BSplineCurve<3>;

// Basis function values and derivatives (rows 0..nDers) of the p + 1 functions that are nonzero
// on knot span i (U[i] <= u <= U[i + 1], U[i] < U[i + 1]); p <= 3, nDers <= 3.
void basisDerivatives(int i, double u, int p, int nDers, const double* U,
                      std::array<std::array<double, 4>, 4>& ders);

}  // namespace spline

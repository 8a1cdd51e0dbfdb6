/*
 * Evaluates, measures, samples and splits cubic B-spline curves in two or three dimensions.
 * setDefinition checks knots and control points, then buildSegments turns each knot span of
 * non-zero width into a cubic in a local parameter from 0 to 1, together with its length and the
 * length before it. Evaluation, length queries and sampling work from these segments, while
 * splitting returns to the knots and control points. interpolate solves for control points and
 * hands them to setDefinition, so both routes pass the same checks. A refused definition leaves
 * the curve empty; an empty curve evaluates to zero vectors and refuses sampling and splitting.
 */
#include "app/spline/BSplineCurve.h"

#include <algorithm>
#include <limits>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace spline {
namespace {

// The 4 x 4 derivative tables, the four coefficients per segment and the thirds in interpolate all
// assume degree 3.
constexpr int P = kDegree;
constexpr double kPi = 3.14159265358979323846;

// Eight-point Gauss-Legendre rule on [-1, 1]: nodes +-x[i], weights w[i].
constexpr double kGaussX[4] = {0.18343464249564980494, 0.52553240991632898582,
                               0.79666647741362673959, 0.96028985649753623168};
constexpr double kGaussW[4] = {0.36268378337836198297, 0.31370664587788728734,
                               0.22238103445337447054, 0.10122853629037625915};
// Twenty halvings narrow an interval to about a millionth of its width.
constexpr int kMaxLengthDepth = 20;
// Halvings one length may take in all. Near a sharp turn the relative tolerance is out of reach
// of doubles; without a bound every level down to kMaxLengthDepth would be taken everywhere.
constexpr int kMaxLengthSplits = 256;
constexpr int kMaxRefineDepth = 30;
// Joints whose tangent directions differ by a sine above this count as corners.
constexpr double kCornerSine = 1e-6;
// Relative size below which a derivative counts as vanished.
constexpr double kVanishing = 1e-12;
// Cusps report a curvature of this size.
constexpr double kCuspCurvature = 1e12;

template <int D>
double maxAbs(const Vec<D>& a) {
  double m = 0.0;
  for (int i = 0; i < D; ++i) m = std::max(m, std::fabs(a[i]));
  return m;
}

template <int D>
double crossNorm(const Vec<D>& a, const Vec<D>& b) {
  if constexpr (D == 2) {
    return std::fabs(a[0] * b[1] - a[1] * b[0]);
  } else if constexpr (D == 3) {
    const double x = a[1] * b[2] - a[2] * b[1];
    const double y = a[2] * b[0] - a[0] * b[2];
    const double z = a[0] * b[1] - a[1] * b[0];
    return std::sqrt(x * x + y * y + z * z);
  } else {
    // Uses |a|^2 |b|^2 - (a.b)^2, which works in any dimension; rounding can push it just below
    // zero for parallel vectors, hence the max.
    const double c = dot(a, b);
    return std::sqrt(std::max(0.0, dot(a, a) * dot(b, b) - c * c));
  }
}

// Inserts u once into the curve (U, pts) of degree P. U[P] <= u <= U[n] is required.
template <int D>
void insertKnotOnce(std::vector<double>& U, std::vector<Vec<D>>& pts, double u) {
  const int n = static_cast<int>(pts.size());
  int k = static_cast<int>(std::upper_bound(U.begin() + P, U.begin() + n, u) - U.begin()) - 1;
  // At the end of the domain, or at a repeated knot, the search can land on a span of no width;
  // the loop below steps back to one that has width. The divisors of alpha all contain that span,
  // so they are positive.
  k = std::clamp(k, P, n - 1);
  while (k > P && !(U[static_cast<std::size_t>(k)] < U[static_cast<std::size_t>(k) + 1])) --k;
  std::vector<Vec<D>> out(static_cast<std::size_t>(n) + 1);
  // Control points up to k - P stay, P new ones are blended from neighbours, and the rest move up
  // by one. For knots 0,0,0,0,1,1,1,1 and u = 0.5 each alpha is 0.5, so the new points are the
  // midpoints of the old neighbours.
  for (int i = 0; i <= k - P; ++i) out[static_cast<std::size_t>(i)] = pts[static_cast<std::size_t>(i)];
  for (int i = k - P + 1; i <= k; ++i) {
    const auto ii = static_cast<std::size_t>(i);
    const double alpha = (u - U[ii]) / (U[ii + P] - U[ii]);
    out[ii] = pts[ii] * alpha + pts[ii - 1] * (1.0 - alpha);
  }
  for (int i = k; i < n; ++i) out[static_cast<std::size_t>(i) + 1] = pts[static_cast<std::size_t>(i)];
  pts = std::move(out);
  // The knot goes in last because the blending above needs the old knots.
  U.insert(U.begin() + k + 1, u);
}

// Compares exactly, which is why splitAt first moves cuts onto nearby knots.
std::size_t countEqual(const std::vector<double>& U, double u) {
  const auto range = std::equal_range(U.begin(), U.end(), u);
  return static_cast<std::size_t>(range.second - range.first);
}

}  // namespace

// Writes the k-th derivative of basis function i - p + j to ders[k][j]. The span [U[i], U[i + 1]]
// must have width: each knot difference used as a divisor contains it. Rows above nDers stay zero.
void basisDerivatives(int i, double u, int p, int nDers, const double* U,
                      std::array<std::array<double, 4>, 4>& ders) {
  double ndu[4][4] = {};
  double left[4] = {}, right[4] = {};
  double a[2][4] = {};
  ndu[0][0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = u - U[i + 1 - j];
    right[j] = U[i + j] - u;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      // One table serves both purposes: knot differences go below the diagonal, basis values of
      // rising degree on and above it.
      ndu[j][r] = right[r + 1] + left[j - r];
      const double temp = ndu[r][j - 1] / ndu[j][r];
      ndu[r][j] = saved + right[r + 1] * temp;
      saved = left[j - r] * temp;
    }
    ndu[j][j] = saved;
  }
  for (auto& row : ders) row.fill(0.0);
  for (int j = 0; j <= p; ++j) ders[0][static_cast<std::size_t>(j)] = ndu[j][p];
  for (int r = 0; r <= p; ++r) {
    // Two rows of a take turns as the previous and the current order, so no full table is needed.
    int s1 = 0, s2 = 1;
    a[0][0] = 1.0;
    for (int k = 1; k <= nDers && k <= p; ++k) {
      double d = 0.0;
      const int rk = r - k, pk = p - k;
      if (r >= k) {
        a[s2][0] = a[s1][0] / ndu[pk + 1][rk];
        d = a[s2][0] * ndu[rk][pk];
      }
      const int j1 = rk >= -1 ? 1 : -rk;
      const int j2 = (r - 1 <= pk) ? k - 1 : p - r;
      for (int j = j1; j <= j2; ++j) {
        a[s2][j] = (a[s1][j] - a[s1][j - 1]) / ndu[pk + 1][rk + j];
        d += a[s2][j] * ndu[rk + j][pk];
      }
      if (r <= pk) {
        a[s2][k] = -a[s1][k - 1] / ndu[pk + 1][r];
        d += a[s2][k] * ndu[r][pk];
      }
      ders[static_cast<std::size_t>(k)][static_cast<std::size_t>(r)] = d;
      std::swap(s1, s2);
    }
  }
  // Applies p, p(p - 1) and so on, left out of the sums above; for degree 3 the factors are 3, 6
  // and 6.
  double factor = p;
  for (int k = 1; k <= nDers && k <= p; ++k) {
    for (int j = 0; j <= p; ++j) ders[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] *= factor;
    factor *= (p - k);
  }
}

// Returns 0 to pi, and 0 if either vector vanishes. atan2 stays accurate near 0 and pi, where an
// arc cosine loses digits.
template <int D>
double angleBetween(const Vec<D>& a, const Vec<D>& b) {
  if (!(norm(a) > 0.0) || !(norm(b) > 0.0)) return 0.0;
  return std::atan2(crossNorm(a, b), dot(a, b));
}
// The template body lives in this source file, so the dimensions other files use must be
// instantiated here.
template double angleBetween<2>(const Vec<2>&, const Vec<2>&);
template double angleBetween<3>(const Vec<3>&, const Vec<3>&);

template <int D>
void BSplineCurve<D>::clear() {
  knotVec.clear();
  ctrl.clear();
  segments.clear();
  segStarts.clear();
  totalLength = 0.0;
}

// Requires at least 4 control points, 4 more knots than points, and non-decreasing knots with at
// most 4 equal in a row. The old curve is cleared first, so a refused definition does not leave it
// in place.
template <int D>
bool BSplineCurve<D>::setDefinition(std::vector<V> controlPoints, std::vector<double> knots) {
  clear();
  const std::size_t n = controlPoints.size();
  if (n < P + 1 || knots.size() != n + P + 1) return false;
  for (const V& q : controlPoints)
    if (!isFinite(q)) return false;
  std::size_t run = 0;
  for (std::size_t i = 0; i < knots.size(); ++i) {
    if (!std::isfinite(knots[i])) return false;
    if (i > 0 && knots[i] < knots[i - 1]) return false;
    run = (i > 0 && knots[i] == knots[i - 1]) ? run + 1 : 1;
    if (run > P + 1) return false;
  }
  // The curve lives between these two knots; an empty domain would give no segments.
  if (!(knots[P] < knots[n])) return false;
  knotVec = std::move(knots);
  ctrl = std::move(controlPoints);
  if (!buildSegments()) {
    clear();
    return false;
  }
  return true;
}

template <int D>
bool BSplineCurve<D>::buildSegments() {
  segments.clear();
  segStarts.clear();
  totalLength = 0.0;
  const int n = static_cast<int>(ctrl.size());
  segments.reserve(static_cast<std::size_t>(n - P));
  segStarts.reserve(static_cast<std::size_t>(n - P));
  std::array<std::array<double, 4>, 4> ders{};
  for (int i = P; i < n; ++i) {
    const auto ii = static_cast<std::size_t>(i);
    // Spans without width are skipped, so a segment's index can differ from its knot index;
    // seg.span keeps the latter for deBoorPoint and extractPiece.
    if (!(knotVec[ii] < knotVec[ii + 1])) continue;
    basisDerivatives(i, knotVec[ii], P, 3, knotVec.data(), ders);
    std::array<V, 4> d{};
    for (std::size_t k = 0; k < 4; ++k)
      for (std::size_t j = 0; j <= P; ++j) d[k] += ctrl[ii - P + j] * ders[k][j];
    Segment seg;
    seg.t0 = knotVec[ii];
    seg.t1 = knotVec[ii + 1];
    seg.span = i;
    // Taylor coefficients at the left knot, rescaled to tau = (t - t0) / h; they are exact because
    // the piece is cubic. With h = 0.5 the second derivative is multiplied by 0.125.
    const double h = seg.t1 - seg.t0;
    seg.invWidth = 1.0 / h;
    seg.c[0] = d[0];
    seg.c[1] = d[1] * h;
    seg.c[2] = d[2] * (h * h * 0.5);
    seg.c[3] = d[3] * (h * h * h / 6.0);
    for (const V& c : seg.c)
      if (!isFinite(c)) return false;
    // An extremely narrow span can make 1 / h overflow even when the knots themselves are finite.
    if (!std::isfinite(seg.invWidth)) return false;
    // Integrates the coefficients just stored, so it has to follow them.
    seg.length = segLength(seg, 0.0, 1.0);
    seg.lengthBefore = totalLength;
    totalLength += seg.length;
    segments.push_back(seg);
    segStarts.push_back(seg.t0);
  }
  if (segments.empty() || !std::isfinite(totalLength)) {
    segments.clear();
    segStarts.clear();
    totalLength = 0.0;
    return false;
  }
  return true;
}

// Passes a cubic through the points, with given end directions or zero second derivative at an end
// without one. Returns false, with an empty curve, for non-finite input, a zero tangent or fewer
// than two distinct points.
template <int D>
bool BSplineCurve<D>::interpolate(const std::vector<V>& points, const V* startTangent,
                                  const V* endTangent) {
  clear();
  if (points.size() < 2) return false;
  for (const V& q : points)
    if (!isFinite(q)) return false;
  V t0{}, t1{};
  for (int e = 0; e < 2; ++e) {
    const V* given = e == 0 ? startTangent : endTangent;
    if (!given) continue;
    const double len = norm(*given);
    if (!isFinite(*given) || !std::isfinite(len) || !(len > 0.0)) return false;
    (e == 0 ? t0 : t1) = *given * (1.0 / len);
  }

  double polyLength = 0.0;
  for (std::size_t k = 1; k < points.size(); ++k) polyLength += norm(points[k] - points[k - 1]);
  if (!std::isfinite(polyLength) || !(polyLength > 0.0)) return false;
  // Points closer together than a billionth of the polygon length are merged, because a chord near
  // zero would give equal parameters.
  const double dupTol = 1e-9 * polyLength;
  std::vector<V> q;
  q.reserve(points.size());
  q.push_back(points.front());
  for (std::size_t k = 1; k < points.size(); ++k) {
    if (norm(points[k] - q.back()) > dupTol) {
      q.push_back(points[k]);
    } else if (k + 1 == points.size() && q.size() > 1) {
      q.back() = points[k];  // the last point is kept exactly
    }
  }
  if (q.size() < 2) return false;

  const std::size_t n = q.size() - 1;
  std::vector<double> chord(n + 1, 0.0);
  double total = 0.0;
  for (std::size_t k = 1; k <= n; ++k) {
    chord[k] = norm(q[k] - q[k - 1]);
    total += chord[k];
  }
  std::vector<double> ubar(n + 1, 0.0);
  // Parameters follow the chord lengths: chords of 1 and 3 give 0, 0.25 and 1. The last one is set
  // to exactly 1 so that it matches the end knots.
  for (std::size_t k = 1; k < n; ++k) ubar[k] = ubar[k - 1] + chord[k] / total;
  ubar[n] = 1.0;
  // A tiny chord in a very long curve can vanish in the rounding of the sum; equal parameters
  // would make a knot span empty.
  for (std::size_t k = 1; k <= n; ++k)
    if (!(ubar[k] > ubar[k - 1])) return false;

  // The inner knots are the parameters of the inner points. At a knot only three basis functions
  // differ from zero, which is what makes the system tridiagonal.
  std::vector<double> U;
  U.reserve(n + 7);
  for (int i = 0; i <= P; ++i) U.push_back(0.0);
  for (std::size_t k = 1; k < n; ++k) U.push_back(ubar[k]);
  for (int i = 0; i <= P; ++i) U.push_back(1.0);

  // Unknowns X[j] = control point j + 1 (j = 0 .. n); the first and last control points are the
  // end points. The system is tridiagonal: lower[j] X[j-1] + diag[j] X[j] + upper[j] X[j+1].
  std::vector<double> lower(n + 1, 0.0), diag(n + 1, 0.0), upper(n + 1, 0.0);
  std::vector<V> rhs(n + 1);
  if (startTangent) {
    diag[0] = 1.0;
    // The end derivative is 3 (P1 - P0) / U[4], and the speed is taken as the total chord length;
    // this places P1 one third of the first chord away. A first chord of 3 puts it at a distance
    // of 1.
    rhs[0] = q[0] + t0 * (chord[1] / 3.0);
  } else {  // zero second derivative at the start
    // Sets (P2 - P1) / U[5] equal to (P1 - P0) / U[4], the condition for a vanishing second
    // derivative.
    const double a = 1.0 / U[4], b = 1.0 / U[5];
    diag[0] = a + b;
    upper[0] = -b;
    rhs[0] = q[0] * a;
  }
  std::array<std::array<double, 4>, 4> ders{};
  for (std::size_t k = 1; k < n; ++k) {
    // The fourth basis function is zero at the left knot of its span, so three entries describe
    // the whole row.
    basisDerivatives(static_cast<int>(k) + P, ubar[k], P, 0, U.data(), ders);
    lower[k] = ders[0][0];
    diag[k] = ders[0][1];
    upper[k] = ders[0][2];
    rhs[k] = q[k];
  }
  if (endTangent) {
    diag[n] = 1.0;
    lower[n] = 0.0;
    rhs[n] = q[n] - t1 * (chord[n] / 3.0);
  } else {  // zero second derivative at the end
    const std::size_t cps = n + 3;
    const double a = 1.0 / (1.0 - U[cps - 1]), b = 1.0 / (1.0 - U[cps - 2]);
    lower[n] = -b;
    diag[n] = a + b;
    rhs[n] = q[n] * a;
  }
  // Forward elimination without row exchange; a pivot that is practically zero or NaN refuses the
  // points.
  for (std::size_t j = 1; j <= n; ++j) {
    if (!(std::fabs(diag[j - 1]) > 1e-300)) return false;
    const double w = lower[j] / diag[j - 1];
    diag[j] -= w * upper[j - 1];
    rhs[j] -= rhs[j - 1] * w;
  }
  if (!(std::fabs(diag[n]) > 1e-300)) return false;
  std::vector<V> x(n + 1);
  x[n] = rhs[n] * (1.0 / diag[n]);
  for (std::size_t j = n; j-- > 0;) x[j] = (rhs[j] - x[j + 1] * upper[j]) * (1.0 / diag[j]);

  std::vector<V> cps;
  cps.reserve(n + 3);
  cps.push_back(q[0]);
  cps.insert(cps.end(), x.begin(), x.end());
  cps.push_back(q[n]);
  if (!setDefinition(std::move(cps), std::move(U))) return false;

  // A solve that lost its accuracy is refused rather than handed out.
  double scale = 1.0;
  for (const V& p : q) scale = std::max(scale, maxAbs(p));
  for (std::size_t k = 0; k <= n; ++k) {
    // The tolerance grows with the coordinates: with values up to 500 a point may miss by 5e-5.
    if (maxAbs(point(ubar[k]) - q[k]) > 1e-7 * scale) {
      clear();
      return false;
    }
  }
  return true;
}

// Finds the last segment starting at or before t, so a joint belongs to the segment on its right.
// Values outside the domain give the first or last segment.
template <int D>
std::size_t BSplineCurve<D>::segmentIndex(double t) const {
  const auto it = std::upper_bound(segStarts.begin(), segStarts.end(), t);
  if (it == segStarts.begin()) return 0;
  return static_cast<std::size_t>(it - segStarts.begin()) - 1;
}

// At a joint this gives the segment that ends there: with starts 0 and 0.5, t = 0.5 yields 0 where
// segmentIndex yields 1.
template <int D>
std::size_t BSplineCurve<D>::leftSegmentIndex(double t) const {
  std::size_t j = segmentIndex(t);
  if (j > 0 && segments[j].t0 >= t) --j;
  return j;
}

// The clamp removes rounding just outside 0 to 1.
template <int D>
double BSplineCurve<D>::localTau(const Segment& seg, double t) const {
  return std::clamp((t - seg.t0) * seg.invWidth, 0.0, 1.0);
}

template <int D>
typename BSplineCurve<D>::V BSplineCurve<D>::segPoint(const Segment& seg, double tau) const {
  return seg.c[0] + (seg.c[1] + (seg.c[2] + seg.c[3] * tau) * tau) * tau;
}

// Derivatives here are by tau, not by the curve parameter; derivative() converts them.
template <int D>
typename BSplineCurve<D>::V BSplineCurve<D>::segDerivative(const Segment& seg, double tau,
                                                           int order) const {
  switch (order) {
    case 0:
      return segPoint(seg, tau);
    case 1:
      return seg.c[1] + (seg.c[2] * 2.0 + seg.c[3] * (3.0 * tau)) * tau;
    case 2:
      return seg.c[2] * 2.0 + seg.c[3] * (6.0 * tau);
    case 3:
      return seg.c[3] * 6.0;
    default:
      return V{};
  }
}

template <int D>
double BSplineCurve<D>::segSpeed(const Segment& seg, double tau) const {
  // norm(segDerivative(seg, tau, 1)), term by term in the same order (the length integrand).
  const double t3 = 3.0 * tau;
  double sum = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(D); ++i) {
    const double d = seg.c[1].v[i] + (seg.c[2].v[i] * 2.0 + seg.c[3].v[i] * t3) * tau;
    sum += d * d;
  }
  return std::sqrt(sum);
}

namespace {

// The speeds at two parameters of a piece with coefficients c, each with the very operations of
// segSpeed (two lanes at once where the processor has them).
template <int D>
void speedPair(const std::array<Vec<D>, 4>& c, double ta, double tb, double& va, double& vb) {
#if defined(__SSE2__)
  // ta sits in the low lane and tb in the high one, and the results are read back in that order.
  const __m128d tau = _mm_set_pd(tb, ta);
  const __m128d t3 = _mm_mul_pd(_mm_set1_pd(3.0), tau);
  const __m128d two = _mm_set1_pd(2.0);
  __m128d sum = _mm_setzero_pd();
  for (std::size_t i = 0; i < static_cast<std::size_t>(D); ++i) {
    const __m128d inner = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(c[2].v[i]), two), _mm_mul_pd(_mm_set1_pd(c[3].v[i]), t3));
    const __m128d d = _mm_add_pd(_mm_set1_pd(c[1].v[i]), _mm_mul_pd(inner, tau));
    sum = _mm_add_pd(sum, _mm_mul_pd(d, d));
  }
  const __m128d root = _mm_sqrt_pd(sum);
  va = _mm_cvtsd_f64(root);
  vb = _mm_cvtsd_f64(_mm_unpackhi_pd(root, root));
#else
  for (int k = 0; k < 2; ++k) {
    const double t = k == 0 ? ta : tb;
    const double t3 = 3.0 * t;
    double sum = 0.0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(D); ++i) {
      const double d = c[1].v[i] + (c[2].v[i] * 2.0 + c[3].v[i] * t3) * t;
      sum += d * d;
    }
    (k == 0 ? va : vb) = std::sqrt(sum);
  }
#endif
}

}  // namespace

// Integrates the speed with the eight-point rule and halves the interval until both halves
// together agree with the whole. An empty or reversed interval gives 0.
template <int D>
double BSplineCurve<D>::segLength(const Segment& seg, double tau0, double tau1) const {
  if (!(tau1 > tau0)) return 0.0;
  const auto gauss = [&](double a, double b) {
    const double m = 0.5 * (a + b), h = 0.5 * (b - a);
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
      double lo = 0.0, hi = 0.0;
      speedPair<D>(seg.c, m - h * kGaussX[i], m + h * kGaussX[i], lo, hi);
      sum += kGaussW[i] * (lo + hi);
    }
    return sum * h;
  };
  struct Adapt {
    const decltype(gauss)& g;
    // The budget is shared by the whole recursion. When it runs out, each remaining interval
    // returns the sum of its two halves.
    int splitsLeft;
    double run(double a, double b, double whole, double eps, int depth) {
      const double m = 0.5 * (a + b);
      const double l = g(a, m), r = g(m, b);
      if (depth >= kMaxLengthDepth || splitsLeft <= 0 || std::fabs(l + r - whole) <= eps) return l + r;
      --splitsLeft;
      // Halving the tolerance with the interval keeps the sum of the accepted errors within the
      // tolerance of the whole.
      return run(a, m, l, 0.5 * eps, depth + 1) + run(m, b, r, 0.5 * eps, depth + 1);
    }
  };
  const double whole = gauss(tau0, tau1);
  Adapt adapt{gauss, kMaxLengthSplits};
  return adapt.run(tau0, tau1, whole, 1e-14 * whole, 0);
}

// Inverts segLength by Newton steps kept inside a shrinking bracket. The first guess is
// proportional: r = 2.5 on a length of 10 starts at 0.25.
template <int D>
double BSplineCurve<D>::segTauAtLength(const Segment& seg, double r) const {
  if (!(r > 0.0)) return 0.0;
  if (r >= seg.length) return 1.0;
  double lo = 0.0, hi = 1.0;
  double tau = r / seg.length;
  double f = segLength(seg, 0.0, tau) - r;
  const double tol = 1e-14 * std::max(seg.length, 1e-300) + 1e-300;
  for (int it = 0; it < 100 && std::fabs(f) > tol && hi - lo > 1e-16; ++it) {
    if (f > 0.0)
      hi = tau;
    else
      lo = tau;
    const double speed = segSpeed(seg, tau);
    // A zero speed, or a step that leaves the bracket, falls back to the midpoint.
    double next = speed > 0.0 ? tau - f / speed : 0.5 * (lo + hi);
    if (!(next > lo && next < hi)) next = 0.5 * (lo + hi);
    // Only the stretch between the old and the new parameter is integrated, not everything from 0
    // again.
    f += next > tau ? segLength(seg, tau, next) : -segLength(seg, next, tau);
    tau = next;
  }
  return tau;
}

template <int D>
typename BSplineCurve<D>::V BSplineCurve<D>::segUnitTangent(const Segment& seg, double tau,
                                                            bool leftLimit) const {
  // Measures the segment's own size, so that a derivative counts as vanished relative to it and
  // not by absolute units.
  const double mag = norm(seg.c[1]) + norm(seg.c[2]) + norm(seg.c[3]);
  if (!(mag > 0.0)) return V{};
  for (int order = 1; order <= 3; ++order) {
    V d = segDerivative(seg, tau, order);
    const double len = norm(d);
    if (len > kVanishing * mag) {
      // Near a vanished first derivative the curve moves along the second one (backwards when
      // arriving), then along the third.
      if (order == 2 && leftLimit) d *= -1.0;
      return d * (1.0 / len);
    }
  }
  return V{};
}

template <int D>
typename BSplineCurve<D>::V BSplineCurve<D>::point(double t) const {
  if (segments.empty()) return V{};
  // The negated comparison sends NaN to the start as well; other values outside the domain are
  // clamped to its ends.
  if (!(t >= startParameter())) t = startParameter();
  if (t > endParameter()) t = endParameter();
  const Segment& seg = segments[segmentIndex(t)];
  return segPoint(seg, localTau(seg, t));
}

template <int D>
typename BSplineCurve<D>::V BSplineCurve<D>::derivative(double t, int order) const {
  if (segments.empty()) return V{};
  if (!(t >= startParameter())) t = startParameter();
  if (t > endParameter()) t = endParameter();
  const Segment& seg = segments[segmentIndex(t)];
  // Each order adds one factor 1 / h by the chain rule: a width of 0.5 multiplies the second
  // derivative by 4. At a joint the value belongs to the segment on the right.
  return segDerivative(seg, localTau(seg, t), order) * std::pow(seg.invWidth, order);
}

template <int D>
typename BSplineCurve<D>::V BSplineCurve<D>::unitTangent(double t) const {
  if (segments.empty()) return V{};
  if (!(t >= startParameter())) t = startParameter();
  // Nothing follows the end of the curve, so the direction of arrival is used there.
  const bool atEnd = t >= endParameter();
  if (atEnd) t = endParameter();
  const Segment& seg = segments[segmentIndex(t)];
  return segUnitTangent(seg, localTau(seg, t), atEnd);
}

// Returns the curvature as a vector pointing to the inside of the bend. Local derivatives are
// enough because curvature does not depend on the parametrisation.
template <int D>
typename BSplineCurve<D>::V BSplineCurve<D>::curvature(double t) const {
  if (segments.empty()) return V{};
  if (!(t >= startParameter())) t = startParameter();
  if (t > endParameter()) t = endParameter();
  const Segment& seg = segments[segmentIndex(t)];
  const double tau = localTau(seg, t);
  const V d1 = segDerivative(seg, tau, 1);
  const V d2 = segDerivative(seg, tau, 2);
  const double mag = norm(seg.c[1]) + norm(seg.c[2]) + norm(seg.c[3]);
  const double speed2 = dot(d1, d1);
  if (!(std::sqrt(speed2) > kVanishing * mag)) {
    const double l2 = norm(d2);
    return l2 > 0.0 ? d2 * (kCuspCurvature / l2) : V{};
  }
  // Takes away the part of d2 along the path. On a circle of radius 5 with d1 = (0, 5) and d2 =
  // (-5, 0) the result is (-0.2, 0), of length 1/5.
  const V normal = d2 - d1 * (dot(d1, d2) / speed2);
  return normal * (1.0 / speed2);
}

// Works from knots and control points instead of the segment coefficients, so it agrees with
// point() only up to rounding.
template <int D>
typename BSplineCurve<D>::V BSplineCurve<D>::deBoorPoint(double t) const {
  if (segments.empty()) return V{};
  if (!(t >= startParameter())) t = startParameter();
  if (t > endParameter()) t = endParameter();
  const int k = segments[segmentIndex(t)].span;
  std::array<V, P + 1> d{};
  for (int j = 0; j <= P; ++j) d[static_cast<std::size_t>(j)] = ctrl[static_cast<std::size_t>(j + k - P)];
  for (int r = 1; r <= P; ++r) {
    // j runs downwards so that d[j - 1] still holds the value of the previous round. The divisor
    // spans a segment with width and is therefore positive.
    for (int j = P; j >= r; --j) {
      const double lo = knotVec[static_cast<std::size_t>(j + k - P)];
      const double hi = knotVec[static_cast<std::size_t>(j + 1 + k - r)];
      const double alpha = (t - lo) / (hi - lo);
      const auto jj = static_cast<std::size_t>(j);
      d[jj] = d[jj - 1] * (1.0 - alpha) + d[jj] * alpha;
    }
  }
  return d[P];
}

// Accepts the two parameters in either order and clamps them to the domain.
template <int D>
double BSplineCurve<D>::lengthBetween(double t0, double t1) const {
  if (segments.empty()) return 0.0;
  const double a = startParameter(), b = endParameter();
  if (!(t0 >= a)) t0 = a;
  if (!(t1 >= a)) t1 = a;
  t0 = std::min(t0, b);
  t1 = std::min(t1, b);
  if (t1 < t0) std::swap(t0, t1);
  const std::size_t i = segmentIndex(t0), j = segmentIndex(t1);
  const Segment& s0 = segments[i];
  const Segment& s1 = segments[j];
  if (i == j) return segLength(s0, localTau(s0, t0), localTau(s0, t1));
  // Whole segments in between come from the stored sums: for lengths 2, 3 and 4, going from the
  // first to the third adds 5 - 0 - 2 = 3 to the two partial lengths.
  return segLength(s0, localTau(s0, t0), 1.0) + (s1.lengthBefore - s0.lengthBefore - s0.length) +
         segLength(s1, 0.0, localTau(s1, t1));
}

template <int D>
double BSplineCurve<D>::parameterAtLength(double s) const {
  if (segments.empty()) return 0.0;
  if (!(s > 0.0) || !(totalLength > 0.0)) return startParameter();
  if (s >= totalLength) return endParameter();
  // Finds the last segment whose starting length is not above s, which passes over segments of
  // zero length.
  const auto it = std::upper_bound(segments.begin(), segments.end(), s,
                                   [](double v, const Segment& seg) { return v < seg.lengthBefore; });
  const Segment& seg = it == segments.begin() ? segments.front() : *(it - 1);
  const double tau = segTauAtLength(seg, s - seg.lengthBefore);
  // Returning the stored knot avoids a rounded value beside the joint.
  return tau >= 1.0 ? seg.t1 : seg.t0 + tau * (seg.t1 - seg.t0);
}

// Adds the turn from start to middle and from middle to end, so an S-bend whose ends point the
// same way is still noticed.
template <int D>
bool BSplineCurve<D>::turnWithin(const V (&d)[3], double maxTurn) {
  const V& a = d[0];
  const V& m = d[1];
  const V& b = d[2];
  // For x >= 0, x - x^3 / 3 <= atan(x) <= x: with both angles acute, |cross| / dot bounds each
  // from both sides, and only a sum close to maxTurn needs the angles themselves.
  const double d1 = dot(a, m), d2 = dot(m, b);
  if (d1 > 0.0 && d2 > 0.0) {
    const double x1 = crossNorm(a, m) / d1, x2 = crossNorm(m, b) / d2;
    const double margin = 1e-9 * std::fabs(maxTurn) + 1e-12;
    if (x1 + x2 <= maxTurn - margin) return true;
    if ((x1 - x1 * x1 * x1 / 3.0) + (x2 - x2 * x2 * x2 / 3.0) >= maxTurn + margin) return false;
  }
  return angleBetween(a, m) + angleBetween(m, b) <= maxTurn;
}

// Splits the interval until it is short and straight enough, then appends its end point; the start
// is already in the list. A negative len means not yet known. At the cap each pending half still
// adds one node, so the list can grow slightly past it.
template <int D>
void BSplineCurve<D>::refine(const Segment& seg, double tau0, double tau1, const V* ends, double len,
                             double step, double maxTurn, int depth, std::size_t cap, double& sAcc,
                             std::vector<CurveNode<D>>& out) const {
  bool accept = depth >= kMaxRefineDepth || tau1 - tau0 < 1e-12 || out.size() >= cap;
  const double mid = 0.5 * (tau0 + tau1);
  V d[3];
  if (!accept) {
    d[0] = ends ? ends[0] : segDerivative(seg, tau0, 1);
    d[1] = segDerivative(seg, mid, 1);
    d[2] = ends ? ends[1] : segDerivative(seg, tau1, 1);
    // Short enough and turning little enough; the (costly) length only once the turn passes.
    if (turnWithin(d, maxTurn)) {
      if (len < 0.0) len = segLength(seg, tau0, tau1);
      accept = len <= step * (1.0 + 1e-9);
    }
  }
  if (accept) {
    if (len < 0.0) len = segLength(seg, tau0, tau1);
    sAcc += len;
    const double t = tau1 >= 1.0 ? seg.t1 : seg.t0 + tau1 * (seg.t1 - seg.t0);
    out.push_back({t, segPoint(seg, tau1), sAcc});
    return;
  }
  // The halves share the derivatives found here.
  const V left[2] = {d[0], d[1]}, right[2] = {d[1], d[2]};
  // The left half must come first: nodes are appended in curve order and sAcc sums the length up
  // to each of them.
  refine(seg, tau0, mid, left, -1.0, step, maxTurn, depth + 1, cap, sAcc, out);
  refine(seg, mid, tau1, right, -1.0, step, maxTurn, depth + 1, cap, sAcc, out);
}

template <int D>
bool BSplineCurve<D>::sample(std::vector<CurveNode<D>>& out, double maxStep, double maxTurnDeg,
                             std::size_t maxSamples) const {
  out.clear();
  if (segments.empty() || !std::isfinite(maxStep) || !(maxStep > 0.0) ||
      !std::isfinite(maxTurnDeg) || !(maxTurnDeg > 0.0))
    return false;
  const std::size_t cap = std::clamp<std::size_t>(maxSamples, 1, kMaxSamples);
  // A step too small for the cap is enlarged: a length of 100 with a cap of 50 raises a step of 1
  // to 2.
  const double step = std::max(maxStep, totalLength / static_cast<double>(cap));
  const double maxTurn = maxTurnDeg * kPi / 180.0;
  // Rounding noise on a curve far from the origin can make the length anything (even infinite).
  const double even = std::isfinite(totalLength / step) ? totalLength / step : 0.0;
  out.reserve(std::min<std::size_t>(cap, static_cast<std::size_t>(even)) + segments.size() + 1);
  double sAcc = 0.0;
  out.push_back({segments.front().t0, segPoint(segments.front(), 0.0), 0.0});
  for (std::size_t j = 0; j < segments.size(); ++j) {
    const Segment& seg = segments[j];
    if (j > 0) {
      const V start = segPoint(seg, 0.0);
      if (maxAbs(start - out.back().p) > 1e-12 * (1.0 + maxAbs(start)))
        out.push_back({seg.t0, start, sAcc});  // the curve jumps at this joint
    }
    // Starts from equal parts in tau, 4 for a length of 10 and a step of 3; refine splits further
    // where needed. A zero or NaN quotient gives one part.
    const double pieces = std::ceil(seg.length / step);
    const int n0 = pieces >= 1.0 ? static_cast<int>(std::min(pieces, static_cast<double>(cap))) : 1;
    double prevTau = 0.0;
    for (int k = 1; k <= n0; ++k) {
      // Once the cap is reached, the rest of the segment is one step to its end.
      const double tau = k == n0 || out.size() >= cap ? 1.0 : static_cast<double>(k) / n0;
      // A segment taken whole already knows its length.
      const bool whole = prevTau == 0.0 && tau >= 1.0;
      refine(seg, prevTau, tau, nullptr, whole ? seg.length : -1.0, step, maxTurn, 0, cap, sAcc, out);
      if (tau >= 1.0) break;
      prevTau = tau;
    }
  }
  return true;
}

// The curve lies within the convex hull of its control points, so testing these is enough. On a
// non-empty curve the end points are written even when the answer is false.
template <int D>
bool BSplineCurve<D>::isStraight(V* ends, double tol) const {
  if (segments.empty()) return false;
  const V e0 = point(startParameter()), e1 = point(endParameter());
  if (ends) {
    ends[0] = e0;
    ends[1] = e1;
  }
  if (!std::isfinite(tol) || tol < 0.0) return false;
  const V dir = e1 - e0;
  const double len = norm(dir);
  // The ends coincide within the tolerance, so there is no direction to measure against; all
  // control points must then lie near the start.
  if (len <= tol) {
    for (const V& q : ctrl)
      if (norm(q - e0) > tol) return false;
    return true;
  }
  const V u = dir * (1.0 / len);
  double reach = -std::numeric_limits<double>::infinity();
  for (const V& q : ctrl) {
    const V v = q - e0;
    const double along = dot(v, u);
    if (norm(v - u * along) > tol) return false;
    // Control points must not run backwards by more than the tolerance: positions 0, 5, 4.9 and 10
    // pass with 0.2 but fail with 0.05.
    if (along < reach - tol) return false;
    reach = std::max(reach, along);
  }
  return true;
}

// Cuts out the part from ua to ub as a definition of its own. Expects a non-empty curve and ua <
// ub inside the domain.
template <int D>
typename BSplineCurve<D>::Piece BSplineCurve<D>::extractPiece(double ua, double ub) const {
  const int ia = segments[segmentIndex(ua)].span;
  // A cut at a knot must end in the segment before it, hence the left search.
  const int ib = segments[leftSegmentIndex(ub)].span;
  // Copies only the knots and control points that act between the cuts, still with 4 more knots
  // than points.
  std::vector<double> U(knotVec.begin() + (ia - P), knotVec.begin() + (ib + P + 2));
  std::vector<V> pts(ctrl.begin() + (ia - P), ctrl.begin() + (ib + 1));
  while (countEqual(U, ua) < P) insertKnotOnce<D>(U, pts, ua);
  while (countEqual(U, ub) < P) insertKnotOnce<D>(U, pts, ub);
  const auto first0 = std::lower_bound(U.begin(), U.end(), ua);
  const auto last0 = std::upper_bound(U.begin(), U.end(), ua);
  const auto first1 = std::lower_bound(U.begin(), U.end(), ub);
  // A knot repeated P times puts a control point on the curve; these two indices pick the ones at
  // ua and ub. For knots 0,0,0,0,1,1,1,1 cut from 0 to 0.5 they are 0 and 3.
  const std::size_t sIdx = static_cast<std::size_t>(last0 - U.begin()) - P - 1;
  const std::size_t eIdx = static_cast<std::size_t>(first1 - U.begin()) - 1;
  (void)first0;
  Piece piece;
  // Four equal knots at each end make the piece start and end exactly on its outer control points.
  piece.knots.assign(P + 1, ua);
  piece.knots.insert(piece.knots.end(), last0, first1);
  piece.knots.insert(piece.knots.end(), P + 1, ub);
  piece.controlPoints.assign(pts.begin() + static_cast<std::ptrdiff_t>(sIdx),
                             pts.begin() + static_cast<std::ptrdiff_t>(eIdx) + 1);
  return piece;
}

// Takes the cuts in any order and returns one piece more than there are cuts. A cut at or outside
// the ends, or two cuts closer than eps, refuses the call and leaves out empty.
template <int D>
bool BSplineCurve<D>::splitAt(const std::vector<double>& parameters, std::vector<Piece>& out) const {
  out.clear();
  if (segments.empty()) return false;
  const double a = startParameter(), b = endParameter();
  const double eps = 1e-12 * (b - a);
  std::vector<double> cuts;
  cuts.reserve(parameters.size() + 2);
  cuts.push_back(a);
  std::vector<double> sorted(parameters);
  std::sort(sorted.begin(), sorted.end());
  for (double u : sorted) {
    if (!std::isfinite(u) || !(u > a + eps) || !(u < b - eps)) return false;
    // A cut within eps of a knot is taken at the knot.
    const auto it = std::lower_bound(knotVec.begin(), knotVec.end(), u - eps);
    if (it != knotVec.end() && std::fabs(*it - u) <= eps) u = *it;
    // Tested after the move to a knot, since two cuts can land on the same one.
    if (!(u > cuts.back() + eps)) return false;
    cuts.push_back(u);
  }
  if (!(b > cuts.back())) return false;
  cuts.push_back(b);
  out.reserve(cuts.size() - 1);
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) out.push_back(extractPiece(cuts[k], cuts[k + 1]));
  return true;
}

template <int D>
std::vector<double> BSplineCurve<D>::cornerParameters() const {
  std::vector<double> result;
  for (std::size_t j = 0; j + 1 < segments.size(); ++j) {
    const Segment& left = segments[j];
    const Segment& right = segments[j + 1];
    const double u = right.t0;
    // A cubic keeps its first derivative across a knot repeated up to twice, so only knots
    // repeated at least P times are examined.
    if (countEqual(knotVec, u) < P) continue;
    const V pl = segPoint(left, 1.0), pr = segPoint(right, 0.0);
    const double scale = 1.0 + std::max(maxAbs(pl), maxAbs(pr));
    bool corner = maxAbs(pl - pr) > 1e-9 * scale;
    if (!corner) {
      const V tl = segUnitTangent(left, 1.0, true), tr = segUnitTangent(right, 0.0, false);
      // The dot product catches a full reversal, whose sine is zero. A side without a direction is
      // not reported as a corner.
      if (norm(tl) > 0.0 && norm(tr) > 0.0)
        corner = dot(tl, tr) < 0.0 || crossNorm(tl, tr) > kCornerSine;
    }
    if (corner) result.push_back(u);
  }
  return result;
}

// A curve without corners comes back as a single piece.
template <int D>
bool BSplineCurve<D>::splitAtCorners(std::vector<Piece>& out) const {
  out.clear();
  if (segments.empty()) return false;
  return splitAt(cornerParameters(), out);
}

// Both dimensions are instantiated here because the member bodies are not visible to other source
// files.
template class BSplineCurve<2>;
template class BSplineCurve<3>;

}  // namespace spline

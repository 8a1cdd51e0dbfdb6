/*
 * Rewrites a B-spline as a chain of cubic Bezier pieces and joins them into one clamped knot
 * vector. Each knot span of nonzero width is evaluated through its polar form, which gives both
 * curve points and the end derivatives a cubic has to match; above degree 3 a span is halved until
 * its pieces fit. A periodic definition has to go through unwrapPeriodic first, because
 * toClampedCubic takes only the ordinary knot count.
 */
#include "app/import/BSplineToCubic.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace import {

namespace {

bool finite(double v) { return std::isfinite(v); }

struct Definition {
  int p;
  const std::vector<double>& U;
  const std::vector<Point2d>& P;

  // The polar form of the polynomial on span k (U[k] < U[k + 1]) at the p arguments.
  Point2d blossom(std::size_t k, const double* args) const {
    std::array<Point2d, kMaxSplineDegree + 1> d;
    // Span k depends on points k - p to k only, so k must lie between p and the point count less
    // 1.
    for (int j = 0; j <= p; ++j) d[static_cast<std::size_t>(j)] = P[k - static_cast<std::size_t>(p - j)];
    for (int r = 1; r <= p; ++r) {
      const double t = args[r - 1];
      // Runs downwards so that d[J - 1] still holds the value of the round before. Here i <= k and
      // the upper index is at least k + 1, so hi - lo spans at least U[k] to U[k + 1] and is not
      // zero.
      for (int j = p; j >= r; --j) {
        const std::size_t i = k - static_cast<std::size_t>(p - j);
        const double lo = U[i], hi = U[i + static_cast<std::size_t>(p + 1 - r)];
        const double a = (t - lo) / (hi - lo);
        const auto J = static_cast<std::size_t>(j);
        d[J] = d[J - 1] * (1.0 - a) + d[J] * a;
      }
    }
    return d[static_cast<std::size_t>(p)];
  }

  Point2d point(std::size_t k, double t) const {
    std::array<double, kMaxSplineDegree> args;
    args.fill(t);
    return blossom(k, args.data());
  }

  // The cubic Bezier piece that matches the curve's ends and end derivatives on [a, b] of span
  // k: the curve itself when the degree is at most 3.
  std::array<Point2d, 4> hermite(std::size_t k, double a, double b) const {
    std::array<double, kMaxSplineDegree> args;
    args.fill(a);
    const Point2d p0 = blossom(k, args.data());
    args[static_cast<std::size_t>(p - 1)] = b;
    const Point2d q0 = blossom(k, args.data());
    args.fill(b);
    const Point2d p3 = blossom(k, args.data());
    args[static_cast<std::size_t>(p - 1)] = a;
    const Point2d q3 = blossom(k, args.data());
    // The curve's derivative at a is p * (q0 - p0) / (b - a), a cubic's is 3 * (c1 - p0) / (b -
    // a); equal derivatives give the factor p / 3. For a line (p = 1) the inner points fall at its
    // thirds.
    const double f = static_cast<double>(p) / 3.0;
    return {p0, p0 + (q0 - p0) * f, p3 - (p3 - q3) * f, p3};
  }
};

Point2d bezier(const std::array<Point2d, 4>& c, double t) {
  const double s = 1.0 - t;
  return c[0] * (s * s * s) + c[1] * (3.0 * s * s * t) + c[2] * (3.0 * s * t * t) + c[3] * (t * t * t);
}

struct Piece {
  double a, b;
  std::array<Point2d, 4> c;
};

// Pieces of span k on [a, b], halved until each lies within tol of the curve.
bool approximate(const Definition& d, std::size_t k, double a, double b, double tol, int depth,
                 std::vector<Piece>& out) {
  const std::array<Point2d, 4> c = d.hermite(k, a, b);
  // At depth 10 a piece, 1/1024 of its span, is taken without the test, which bounds the
  // recursion.
  bool good = d.p <= 3 || depth >= 10;
  if (!good) {
    good = true;
    // The ends match by construction, so only the seven inner eighths are compared, at equal
    // parameters.
    for (int i = 1; i < 8 && good; ++i) {
      const double t = i / 8.0;
      good = distance2d(bezier(c, t), d.point(k, a + (b - a) * t)) <= tol;
    }
  }
  if (good) {
    if (out.size() >= kMaxCubicPieces) return false;
    out.push_back({a, b, c});
    return true;
  }
  const double m = 0.5 * (a + b);
  return approximate(d, k, a, m, tol, depth + 1, out) && approximate(d, k, m, b, tol, depth + 1, out);
}

}  // namespace

bool isClampedCubic(int degree, const std::vector<double>& knots, std::size_t pointCount) {
  if (degree != 3 || pointCount < 4 || knots.size() != pointCount + 4) return false;
  const std::size_t m = knots.size();
  return knots[0] == knots[3] && knots[m - 1] == knots[m - 4];
}

bool unwrapPeriodic(int degree, std::vector<double>& knots, std::vector<Point2d>& points) {
  const std::size_t n = points.size();
  if (degree < 1 || degree > kMaxSplineDegree || n < 2 || knots.size() != n + 1) return false;
  const double period = knots[n] - knots[0];
  if (!finite(period) || !(period > 0.0)) return false;
  const auto p = static_cast<std::size_t>(degree);
  const auto in = static_cast<long long>(n);
  std::vector<double> u;
  u.reserve(n + 2 * p + 1);
  // Gives n + 2p + 1 knots, as n + p points of degree p need. With n = 4, p = 3 and knots 0 to 4
  // the result runs from -3 to 7: 11 knots for 7 points.
  for (long long j = -static_cast<long long>(p); j <= in + static_cast<long long>(p); ++j) {
    long long i = j, turns = 0;
    while (i < 0) i += in, --turns;
    while (i > in) i -= in, ++turns;
    u.push_back(knots[static_cast<std::size_t>(i)] + static_cast<double>(turns) * period);
  }
  // The modulo goes round again when the degree exceeds the point count: 2 points at degree 3
  // append points 0, 1, 0.
  for (std::size_t i = 0; i < p; ++i) {
    const Point2d q = points[i % n];
    points.push_back(q);
  }
  knots = std::move(u);
  return true;
}

bool toClampedCubic(int degree, const std::vector<double>& knots, const std::vector<Point2d>& points,
                    double tol, std::vector<double>& outKnots, std::vector<Point2d>& outPoints) {
  const std::size_t n = points.size();
  if (degree < 1 || degree > kMaxSplineDegree) return false;
  const auto p = static_cast<std::size_t>(degree);
  if (n < p + 1 || knots.size() != n + p + 1) return false;
  for (std::size_t i = 0; i < knots.size(); ++i) {
    if (!finite(knots[i]) || (i > 0 && knots[i] < knots[i - 1])) return false;
  }
  for (const Point2d& q : points) {
    if (!q.isFinite()) return false;
  }
  // A range that is not empty holds at least one span of nonzero width, so pieces has a front and
  // a back below.
  if (!(knots[p] < knots[n])) return false;

  const Definition d{degree, knots, points};
  std::vector<Piece> pieces;
  for (std::size_t k = p; k < n; ++k) {
    // Repeated knots make spans of no width, which hold no curve and would divide by zero in
    // blossom.
    if (!(knots[k] < knots[k + 1])) continue;
    if (!approximate(d, k, knots[k], knots[k + 1], tol, 0, pieces)) return false;
  }
  outKnots.assign(4, pieces.front().a);
  outPoints.assign(pieces.front().c.begin(), pieces.front().c.end());
  for (std::size_t i = 1; i < pieces.size(); ++i) {
    const Piece& q = pieces[i];
    const Point2d& last = outPoints.back();
    const double scale = std::max({1.0, std::fabs(last.x), std::fabs(last.y)});
    if (distance2d(last, q.c[0]) > 1e-12 * scale) {
      // The curve jumps here: a knot of full multiplicity.
      outKnots.insert(outKnots.end(), 4, q.a);
      outPoints.push_back(q.c[0]);
    } else {
      // A joined piece shares its first point with the one before and adds three knots and three
      // points, a jump four of each, so knots stay four more than points: two joined pieces give
      // 11 knots and 7 points.
      outKnots.insert(outKnots.end(), 3, q.a);
    }
    outPoints.insert(outPoints.end(), {q.c[1], q.c[2], q.c[3]});
  }
  outKnots.insert(outKnots.end(), 4, pieces.back().b);
  // Finite input can still overflow in the arithmetic; on this failure the output lists are
  // already filled, while the earlier ones leave them untouched.
  for (const Point2d& q : outPoints) {
    if (!q.isFinite()) return false;
  }
  return true;
}

}  // namespace import

// Properties of the cubic curve core: evaluation against closed forms and de Boor's triangle,
// interpolation, arc length, sampling, straightness and splitting.
#include "app/spline/BSplineCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using spline::BSplineCurve;
using spline::Vec;
using V2 = Vec<2>;
using V3 = Vec<3>;

namespace {

// Holds a cubic B-spline class against answers worked out by other means: Bernstein sums, de
// Boor's triangle, central differences, dense polylines and exact lengths. Random definitions come
// from generators with fixed seeds, and a brute-force polyline serves as the slow reference for
// arc length. Except where refusal is the point, a curve is first built from control points and
// knots or by interpolation, that step is asserted, and only then is it evaluated, sampled or
// split. Tables of named cases cover the decisions (refused, straight, cornered) and print the
// case name on failure.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;

V2 v2(double x, double y) { return V2{{x, y}}; }
V3 v3(double x, double y, double z) { return V3{{x, y, z}}; }

template <int D>
double dist(const Vec<D>& a, const Vec<D>& b) {
  return spline::norm(a - b);
}

// A random valid cubic definition: n control points, knots that may be unclamped and may repeat
// up to three times inside.
struct RandomCurve {
  std::vector<V3> points;
  // Ascending, and four more than there are control points; with n points the curve runs from
  // knots[3] to knots[n].
  std::vector<double> knots;
};

// Builds the knots from left to right. A clamped curve gets its first value four times, inner
// knots up to n entries, then a last value four times; for n = 4 the inner loop adds nothing and 8
// knots result. An unclamped curve fills all n + 4 entries in the loop. A triple knot may then
// cover the whole range when n is 4 or 5, and the function draws again from the advanced
// generator.
RandomCurve randomCurve(std::mt19937& rng, int n, bool clamped) {
  std::uniform_real_distribution<double> coord(-50.0, 50.0);
  std::uniform_real_distribution<double> gap(0.0, 1.0);
  std::uniform_int_distribution<int> repeat(1, 3);
  RandomCurve c;
  for (int i = 0; i < n; ++i) c.points.push_back(v3(coord(rng), coord(rng), coord(rng)));
  double k = gap(rng);
  if (clamped)
    for (int i = 0; i < 4; ++i) c.knots.push_back(k);
  while (static_cast<int>(c.knots.size()) < n + 4 - (clamped ? 4 : 0)) {
    // The fixed 0.1 keeps distinct knots apart, so no span gets so short that rounding would swamp
    // the tolerances of the tests.
    k += 0.1 + gap(rng);
    // A value is tripled about once in ten draws: one chance in three from repeat, times 0.3 from
    // gap.
    const int times = repeat(rng) == 3 && gap(rng) < 0.3 ? 3 : 1;
    // The size is tested again for each copy, because a triple begun near the end must be cut off
    // to keep the knot count exact.
    for (int r = 0; r < times && static_cast<int>(c.knots.size()) < n + 4 - (clamped ? 4 : 0); ++r)
      c.knots.push_back(k);
  }
  if (clamped) {
    k += 0.1 + gap(rng);
    for (int i = 0; i < 4; ++i) c.knots.push_back(k);
  }
  // The parameter range must not be empty.
  if (!(c.knots[3] < c.knots[static_cast<std::size_t>(n)])) return randomCurve(rng, n, clamped);
  return c;
}

// Length of the polyline through m + 1 points per knot span, equally spaced in parameter (joints,
// where the curve may turn sharply, are vertices).
double polylineLength(const BSplineCurve<3>& c, int m) {
  double len = 0.0;
  // Carried from one span to the next, so the end of a span is also the start of the following one
  // and no stretch is counted twice.
  V3 prev = c.point(c.startParameter());
  const std::vector<double>& U = c.knots();
  // Visits the spans from knots[3] to knots[n] only; with 8 knots that is just i = 3.
  for (std::size_t i = 3; i + 4 < U.size(); ++i) {
    // Repeated knots make spans of no width, which would add nothing but m wasted evaluations.
    if (!(U[i] < U[i + 1])) continue;
    for (int j = 1; j <= m; ++j) {
      // The last step takes the knot itself instead of the computed value, so rounding cannot move
      // a vertex off a joint and cut its corner.
      const double t = j == m ? U[i + 1] : U[i] + (U[i + 1] - U[i]) * j / m;
      const V3 p = c.point(t);
      len += dist(p, prev);
      prev = p;
    }
  }
  return len;
}

}  // namespace

TEST(SplineCurve, BezierMatchesClosedForm) {
  // One span on [2, 5]: C(t) = sum of Bernstein polynomials times the control points.
  const std::vector<V3> cp = {v3(0, 0, 0), v3(1, 3, -1), v3(4, -2, 2), v3(6, 1, 0.5)};
  BSplineCurve<3> c;
  ASSERT_TRUE(c.setDefinition(cp, {2, 2, 2, 2, 5, 5, 5, 5}));
  EXPECT_EQ(c.startParameter(), 2.0);
  EXPECT_EQ(c.endParameter(), 5.0);
  for (int i = 0; i <= 30; ++i) {
    // s is the position within the span and t the curve's own parameter: i = 10 gives s = 1/3, t =
    // 3 and r = 2/3.
    const double s = i / 30.0, t = 2.0 + 3.0 * s, r = 1.0 - s;
    const V3 p = cp[0] * (r * r * r) + cp[1] * (3 * s * r * r) + cp[2] * (3 * s * s * r) + cp[3] * (s * s * s);
    // The span is 3 wide, so each differentiation by t brings a factor 1/3 over one by s: 1/3
    // here, 1/9 for the second derivative and 1/27 for the third.
    const V3 d1 = ((cp[1] - cp[0]) * (3 * r * r) + (cp[2] - cp[1]) * (6 * r * s) + (cp[3] - cp[2]) * (3 * s * s)) * (1.0 / 3.0);
    const V3 d2 = ((cp[2] - cp[1] * 2.0 + cp[0]) * (6 * r) + (cp[3] - cp[2] * 2.0 + cp[1]) * (6 * s)) * (1.0 / 9.0);
    const V3 d3 = (cp[3] - cp[2] * 3.0 + cp[1] * 3.0 - cp[0]) * (6.0 / 27.0);
    EXPECT_LT(dist(c.point(t), p), 1e-12) << t;
    EXPECT_LT(dist(c.deBoorPoint(t), p), 1e-12) << t;
    EXPECT_LT(dist(c.derivative(t, 1), d1), 1e-11) << t;
    EXPECT_LT(dist(c.derivative(t, 2), d2), 1e-11) << t;
    EXPECT_LT(dist(c.derivative(t, 3), d3), 1e-11) << t;
  }
  // Outside the range the nearest end is taken.
  EXPECT_EQ(c.point(-10.0), cp[0]);
  EXPECT_LT(dist(c.point(99.0), cp[3]), 1e-12);
  // NaN compares false with everything, so it needs an answer of its own: the start of the curve.
  EXPECT_EQ(c.point(kNaN), cp[0]);
}

// Compares the normal evaluation with the separate de Boor path, then each derivative with a
// difference of the order below it. The point count and the clamping both follow from trial: the
// clamped curves have 4, 6 up to 14 control points, the unclamped ones 5, 7 up to 15.
TEST(SplineCurve, SegmentsAgreeWithDeBoorAndFiniteDifferences) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 40; ++trial) {
    const RandomCurve rc = randomCurve(rng, 4 + trial % 12, trial % 2 == 0);
    BSplineCurve<3> c;
    ASSERT_TRUE(c.setDefinition(rc.points, rc.knots)) << trial;
    const double a = c.startParameter(), b = c.endParameter();
    for (int i = 0; i <= 200; ++i) {
      const double t = a + (b - a) * i / 200.0;
      EXPECT_LT(dist(c.point(t), c.deBoorPoint(t)), 1e-9) << trial << " " << t;
    }
    // Derivatives against central differences away from the knots.
    std::uniform_real_distribution<double> pick(a, b);
    for (int i = 0; i < 20; ++i) {
      // The step scales with the parameter range, since random curves have ranges of very
      // different width.
      const double t = pick(rng), h = 1e-6 * (b - a);
      bool nearKnot = false;
      // A difference taken across a knot mixes two polynomials, and at a triple knot even the
      // first derivative may jump, so parameters within three steps of a knot are left out.
      for (double k : rc.knots) nearKnot = nearKnot || std::fabs(k - t) < 3 * h;
      // Beyond the ends point() stays at the end point, which would make a difference there too
      // small.
      if (nearKnot || t - h < a || t + h > b) continue;
      const V3 fd1 = (c.point(t + h) - c.point(t - h)) * (0.5 / h);
      EXPECT_LT(dist(c.derivative(t, 1), fd1), 1e-4 * (1 + spline::norm(fd1))) << trial;
      // Taken from first derivatives rather than from three points: dividing the rounding error of
      // points by h squared, about 1e-12, would drown the result.
      const V3 fd2 = (c.derivative(t + h, 1) - c.derivative(t - h, 1)) * (0.5 / h);
      EXPECT_LT(dist(c.derivative(t, 2), fd2), 1e-4 * (1 + spline::norm(fd2))) << trial;
    }
  }
}

// Every row but the accepted ones breaks a rule for definitions: at least four control points,
// exactly four more knots than points, knots finite and not decreasing, no value more than four
// times, a range that is not empty, finite points that can be subtracted without overflow.
TEST(SplineCurve, UnusableDefinitionsAreRefused) {
  const std::vector<V2> four = {v2(0, 0), v2(1, 1), v2(2, 0), v2(3, 1)};
  const std::vector<V2> five = {v2(0, 0), v2(1, 1), v2(2, 0), v2(3, 1), v2(4, 0)};
  struct Case {
    const char* what;
    std::vector<V2> points;
    std::vector<double> knots;
    bool ok;
  };
  // Some rows look valid at first sight. "knot five times" has a proper range from knots[3] = 0 to
  // knots[5] = 1 and fails on the repetition. "empty range" has knots[3] = knots[5] = 1. In
  // "overflowing point" each coordinate is finite, but 1e308 minus -1e308 exceeds the largest
  // double, about 1.8e308.
  const std::vector<Case> cases = {
      {"clamped Bezier", four, {0, 0, 0, 0, 1, 1, 1, 1}, true},
      {"unclamped uniform", four, {0, 1, 2, 3, 4, 5, 6, 7}, true},
      {"inner knot three times", {four[0], four[1], four[2], four[3], v2(4, 4), v2(5, 0), v2(6, 1)},
       {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, true},
      {"inner knot four times", {four[0], four[1], four[2], four[3], v2(4, 4), v2(5, 0), v2(6, 1), v2(7, 1)},
       {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}, true},
      {"three control points", {v2(0, 0), v2(1, 1), v2(2, 0)}, {0, 0, 0, 1, 1, 1, 1}, false},
      {"no control points", {}, {}, false},
      {"knot count n + 3", four, {0, 0, 0, 0, 1, 1, 1}, false},
      {"knot count n + 5", four, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}, false},
      {"all knots equal", four, {1, 1, 1, 1, 1, 1, 1, 1}, false},
      {"decreasing knots", four, {0, 0, 0, 0, 1, 1, 0.5, 1}, false},
      {"knot five times", five, {0, 0, 0, 0, 0, 1, 1, 1, 1}, false},
      {"empty range", five, {0, 0, 0, 1, 1, 1, 1, 1, 2}, false},
      {"NaN knot", four, {0, 0, 0, 0, kNaN, 1, 1, 1}, false},
      {"infinite knot", four, {0, 0, 0, 0, 1, 1, 1, kInf}, false},
      {"NaN point", {v2(0, 0), v2(kNaN, 1), v2(2, 0), v2(3, 1)}, {0, 0, 0, 0, 1, 1, 1, 1}, false},
      {"overflowing point", {v2(0, 0), v2(1e308, 1), v2(-1e308, 0), v2(3, 1)}, {0, 0, 0, 0, 1, 1, 1, 1}, false},
  };
  for (const Case& k : cases) {
    BSplineCurve<2> c;
    EXPECT_EQ(c.setDefinition(k.points, k.knots), k.ok) << k.what;
    EXPECT_EQ(c.isValid(), k.ok) << k.what;
    if (!k.ok) {
      // A refused curve stays empty and answers quietly.
      EXPECT_TRUE(c.controlPoints().empty()) << k.what;
      EXPECT_EQ(c.length(), 0.0);
      std::vector<spline::CurveNode<2>> nodes;
      EXPECT_FALSE(c.sample(nodes, 1.0, 1.0));
      EXPECT_TRUE(nodes.empty());
      // Even the empty list of cuts, which a valid curve answers with one piece, must fail here.
      std::vector<BSplineCurve<2>::Piece> pieces;
      EXPECT_FALSE(c.splitAt({}, pieces));
      EXPECT_FALSE(c.isStraight(nullptr, 1.0));
    }
  }
}

TEST(SplineCurve, InterpolationPassesThroughPointsAndHonoursTangents) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> coord(-300.0, 300.0);
  std::uniform_real_distribution<double> dir(-1.0, 1.0);
  for (int count : {2, 3, 4, 5, 17, 400}) {
    // The two bits of ends choose the given tangents: 0 none, 1 the start, 2 the end, 3 both.
    for (int ends = 0; ends < 4; ++ends) {
      std::vector<V3> pts;
      for (int i = 0; i < count; ++i) pts.push_back(v3(coord(rng), coord(rng), coord(rng)));
      const V3 ts = v3(dir(rng), dir(rng), dir(rng)), te = v3(dir(rng), dir(rng), dir(rng));
      const V3* st = (ends & 1) ? &ts : nullptr;
      const V3* et = (ends & 2) ? &te : nullptr;
      BSplineCurve<3> c;
      ASSERT_TRUE(c.interpolate(pts, st, et)) << count << " " << ends;
      // The fit adds two control points for the two end conditions, whether these are tangents or
      // free ends, so n points give n + 2 control points and n + 6 knots.
      EXPECT_EQ(c.controlPoints().size(), pts.size() + 2);
      EXPECT_EQ(c.knots().size(), pts.size() + 6);
      EXPECT_EQ(c.startParameter(), 0.0);
      EXPECT_EQ(c.endParameter(), 1.0);
      // Every fit point lies on the curve at its chord-length parameter, which is a knot.
      const std::vector<double>& U = c.knots();
      EXPECT_LT(dist(c.point(0.0), pts.front()), 1e-9);
      // Indices 0 to 3 hold the clamped start, so fit point i sits at knot i + 3. With 5 points
      // there are 11 knots, and points 1, 2 and 3 lie at knots 4, 5 and 6.
      for (int i = 1; i + 1 < count; ++i) EXPECT_LT(dist(c.point(U[static_cast<std::size_t>(i) + 3]), pts[static_cast<std::size_t>(i)]), 1e-9);
      EXPECT_LT(dist(c.point(1.0), pts.back()), 1e-9);
      // Given tangents fix the end directions; free ends have no curvature.
      if (st) {
        // Only the direction is compared, as the given tangents have random lengths.
        EXPECT_LT(dist(c.unitTangent(0.0), ts * (1.0 / spline::norm(ts))), 1e-9);
      }
      else EXPECT_LT(spline::norm(c.derivative(0.0, 2)), 1e-6 * spline::norm(c.derivative(0.0, 1)) + 1e-9);
      if (et) {
        EXPECT_LT(dist(c.unitTangent(1.0), te * (1.0 / spline::norm(te))), 1e-9);
      }
      else EXPECT_LT(spline::norm(c.derivative(1.0, 2)), 1e-6 * spline::norm(c.derivative(1.0, 1)) + 1e-9);
    }
  }
}

TEST(SplineCurve, TwoPointsGiveAStraightEvenCurve) {
  BSplineCurve<2> c;
  ASSERT_TRUE(c.interpolate({v2(1, 1), v2(4, 5)}, nullptr, nullptr));
  ASSERT_EQ(c.controlPoints().size(), 4u);
  // Half the parameter gives the middle of the chord, so the speed is even and not merely the path
  // straight.
  EXPECT_LT(dist(c.point(0.5), v2(2.5, 3)), 1e-12);
  EXPECT_NEAR(c.length(), 5.0, 1e-12);
  V2 ends[2];
  EXPECT_TRUE(c.isStraight(ends, 1e-12));
  EXPECT_EQ(ends[0], v2(1, 1));
  EXPECT_LT(dist(ends[1], v2(4, 5)), 1e-12);
  // Hermite with tangents at right angles: a bend through both points.
  const V2 up = v2(0, 3), right = v2(1, 0);
  // The same object is fitted again, so the new fit must replace the straight one completely. The
  // tangent up has length 3 while the checks expect unit vectors.
  ASSERT_TRUE(c.interpolate({v2(0, 0), v2(1, 1)}, &up, &right));
  EXPECT_LT(dist(c.unitTangent(0), v2(0, 1)), 1e-12);
  EXPECT_LT(dist(c.unitTangent(1), v2(1, 0)), 1e-12);
  EXPECT_FALSE(c.isStraight(nullptr, 0.01));
}

// Refusals here have several causes: fewer than two distinct points, coordinates that are not
// finite, chords that overflow, and an end tangent that is zero or NaN and so has no direction.
TEST(SplineCurve, InterpolationInputsThatAreRefusedOrCleaned) {
  BSplineCurve<2> c;
  const V2 zero = v2(0, 0), nan = v2(kNaN, 0), unit = v2(1, 0);
  EXPECT_FALSE(c.interpolate({}, nullptr, nullptr));
  EXPECT_FALSE(c.interpolate({v2(1, 1)}, nullptr, nullptr));
  // Three equal points count as one, which leaves no chord to lay parameters along.
  EXPECT_FALSE(c.interpolate({v2(1, 1), v2(1, 1), v2(1, 1)}, nullptr, nullptr));
  EXPECT_FALSE(c.interpolate({v2(0, 0), v2(kInf, 1)}, nullptr, nullptr));
  EXPECT_FALSE(c.interpolate({v2(0, 0), v2(1e308, 0), v2(-1e308, 0)}, nullptr, nullptr));
  EXPECT_FALSE(c.interpolate({v2(0, 0), v2(1, 1)}, &zero, nullptr));
  EXPECT_FALSE(c.interpolate({v2(0, 0), v2(1, 1)}, nullptr, &nan));
  EXPECT_FALSE(c.isValid());
  // Repeated points count once; the curve still passes through every point.
  ASSERT_TRUE(c.interpolate({v2(0, 0), v2(0, 0), v2(1, 2), v2(1, 2), v2(3, 0), v2(3, 0)}, &unit, nullptr));
  // Six points shrink to three distinct ones, and 3 + 2 gives five control points. The middle
  // point then belongs to knots()[4], the first knot after the clamped start.
  EXPECT_EQ(c.controlPoints().size(), 5u);
  EXPECT_LT(dist(c.point(c.knots()[4]), v2(1, 2)), 1e-12);
  EXPECT_LT(dist(c.point(1.0), v2(3, 0)), 1e-12);
}

// Checks the arc length three ways: against the polyline, for adding up over two stretches, and
// through its inverse, where the parameter found for a length must give that length back.
TEST(SplineCurve, LengthMatchesDensePolyline) {
  std::mt19937 rng(3);
  for (int trial = 0; trial < 12; ++trial) {
    const RandomCurve rc = randomCurve(rng, 4 + trial, trial % 3 != 0);
    BSplineCurve<3> c;
    ASSERT_TRUE(c.setDefinition(rc.points, rc.knots));
    const double poly = polylineLength(c, 20000);
    EXPECT_NEAR(c.length(), poly, 1e-6 * poly) << trial;
    // Lengths add up and the inverse finds the parameter back.
    const double a = c.startParameter(), b = c.endParameter();
    const double m = a + 0.37 * (b - a);
    EXPECT_NEAR(c.lengthBetween(a, m) + c.lengthBetween(m, b), c.length(), 1e-9 * c.length());
    // The length has no sign; swapping the two parameters gives the same value.
    EXPECT_NEAR(c.lengthBetween(m, a), c.lengthBetween(a, m), 1e-12);
    for (double f : {0.0, 0.01, 0.25, 0.5, 0.9, 1.0}) {
      const double t = c.parameterAtLength(f * c.length());
      EXPECT_NEAR(c.lengthBetween(a, t), f * c.length(), 1e-9 * c.length()) << trial << " " << f;
    }
  }
  // A cusp (doubled control point) and a curve standing still have their exact lengths.
  BSplineCurve<2> cusp;
  // Along this curve x = 6t(1 - t), which rises to 1.5 at t = 0.5 and falls back to 0. The speed
  // is zero at the turn, a hard spot for numerical integration.
  ASSERT_TRUE(cusp.setDefinition({v2(0, 0), v2(2, 0), v2(2, 0), v2(0, 0)}, {0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_NEAR(cusp.length(), 3.0, 1e-9);  // out to x = 1.5 and back
  BSplineCurve<2> still;
  ASSERT_TRUE(still.setDefinition({v2(1, 1), v2(1, 1), v2(1, 1), v2(1, 1)}, {0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(still.length(), 0.0);
  // With no length to measure along, every request ends at the start parameter, and the tangent is
  // a zero vector instead of a division by zero.
  EXPECT_EQ(still.parameterAtLength(0.5), 0.0);
  EXPECT_EQ(still.unitTangent(0.5), v2(0, 0));
}

TEST(SplineCurve, CurvatureOfAParabola) {
  // y = x^2 for x in [-1, 1]: a quadratic Bezier raised to degree 3. Curvature 2 / (1 + 4x^2)^1.5.
  const V2 q0 = v2(-1, 1), q1 = v2(0, -1), q2 = v2(1, 1);
  BSplineCurve<2> c;
  // Raising the degree puts the inner control points a third of the way from q1 towards the ends,
  // at (-1/3, -1/3) and (1/3, -1/3). The curve is then x = 2t - 1, y = x^2.
  ASSERT_TRUE(c.setDefinition({q0, q0 * (1.0 / 3) + q1 * (2.0 / 3), q1 * (2.0 / 3) + q2 * (1.0 / 3), q2},
                              {0, 0, 0, 0, 1, 1, 1, 1}));
  for (int i = 0; i <= 10; ++i) {
    const double t = i / 10.0, x = 2 * t - 1;
    const V2 k = c.curvature(t);
    // At t = 0.5 the curvature is 2; at either end, where x^2 = 1, it is 2 / 5^1.5, about 0.179.
    EXPECT_NEAR(spline::norm(k), 2.0 / std::pow(1 + 4 * x * x, 1.5), 1e-12) << t;
    // The vector points into the bowl: normal to the tangent, upwards.
    EXPECT_NEAR(spline::dot(k, c.unitTangent(t)), 0.0, 1e-12);
    EXPECT_GT(k[1], 0.0);
  }
  // A straight curve has none; a cusp reports a huge one.
  BSplineCurve<2> line, cusp;
  ASSERT_TRUE(line.interpolate({v2(0, 0), v2(3, 4)}, nullptr, nullptr));
  EXPECT_EQ(spline::norm(line.curvature(0.3)), 0.0);
  ASSERT_TRUE(cusp.setDefinition({v2(0, 0), v2(2, 0), v2(2, 0), v2(0, 0)}, {0, 0, 0, 0, 1, 1, 1, 1}));
  // The speed is zero at t = 0.5, so the formula divides by nearly nothing; only a large value is
  // asked for, not a particular one.
  EXPECT_GT(spline::norm(cusp.curvature(0.5)), 1e10);
  // The tangent at the cusp is the direction the curve leaves in.
  EXPECT_LT(dist(cusp.unitTangent(0.5), v2(-1, 0)), 1e-12);
}

// Samples must start and end exactly on the range, never run backwards, keep to the arc step and
// carry the running length s. Later blocks look at what can upset this: turns much shorter than
// the step, a far control point, and sizes at which the cap on the count outranks the step.
TEST(SplineCurve, SamplesCoverTheCurveWithinStepAndTurn) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 4; ++trial) {
    const RandomCurve rc = randomCurve(rng, 5 + 3 * trial, trial % 2 == 0);
    BSplineCurve<3> c;
    ASSERT_TRUE(c.setDefinition(rc.points, rc.knots));
    for (const auto& [step, turn] : std::vector<std::pair<double, double>>{{1.0, 1.0}, {1.0, 0.1}, {10.0, 5.0}}) {
      std::vector<spline::CurveNode<3>> nodes;
      ASSERT_TRUE(c.sample(nodes, step, turn));
      ASSERT_GE(nodes.size(), 2u);
      EXPECT_EQ(nodes.front().t, c.startParameter());
      EXPECT_EQ(nodes.front().s, 0.0);
      EXPECT_EQ(nodes.back().t, c.endParameter());
      EXPECT_NEAR(nodes.back().s, c.length(), 1e-9 * c.length());
      for (std::size_t i = 1; i < nodes.size(); ++i) {
        EXPECT_GE(nodes[i].t, nodes[i - 1].t);
        EXPECT_GE(nodes[i].s, nodes[i - 1].s);
        EXPECT_LE(nodes[i].s - nodes[i - 1].s, step * (1 + 1e-9));
        EXPECT_LT(dist(nodes[i].p, c.point(nodes[i].t)), 1e-9);
        // The running length is compared with a separately integrated one at every 17th node and
        // the last; errors add up along the curve, so the last node matters most.
        if (i % 17 == 0 || i + 1 == nodes.size()) {
          EXPECT_NEAR(nodes[i].s, c.lengthBetween(c.startParameter(), nodes[i].t), 1e-8 * c.length());
        }
      }
    }
  }
  // A tight turn is sampled by angle even when it is short.
  BSplineCurve<2> small;
  ASSERT_TRUE(small.interpolate({v2(0, 0), v2(0.01, 0.01), v2(0.02, 0)}, nullptr, nullptr));
  std::vector<spline::CurveNode<2>> nodes;
  ASSERT_TRUE(small.sample(nodes, 1.0, 1.0));
  // The whole curve is only about 0.03 long against a step of 1, so only the limit on turning can
  // produce this many nodes.
  EXPECT_GT(nodes.size(), 20u);
  for (std::size_t i = 2; i < nodes.size(); ++i) {
    const V2 a = nodes[i - 1].p - nodes[i - 2].p, b = nodes[i].p - nodes[i - 1].p;
    // Each chord lies within the turn of its own stretch, so neighbouring chords may differ by up
    // to two stretches of one degree.
    EXPECT_LT(spline::angleBetween(a, b), 2.0 * kPi / 180.0);
  }
  for (double bad : {0.0, -1.0, kNaN, kInf}) {
    // nodes still holds the earlier samples when this first runs, which makes the emptiness check
    // below show that a refused call clears its output.
    EXPECT_FALSE(small.sample(nodes, bad, 1.0));
    EXPECT_FALSE(small.sample(nodes, 1.0, bad));
    EXPECT_TRUE(nodes.empty());
  }
  // A control point far out (a spike of 40 m on a 30 mm curve): lengths need bounded work; the
  // samples cover the curve and its length is that of a dense polyline.
  BSplineCurve<3> spike;
  ASSERT_TRUE(spike.setDefinition({v3(0, 0, 0), v3(3.50744, 4.51537, 0.350744), v3(11.2888, 14.5329, 1.12888),
                                   v3(18.9662, -10.9274, 1.89662), v3(26.5085, -39935, 2.65085), v3(30, 5, 0)},
                                  {0, 0, 0, 0, 0.305923, 0.678704, 1, 1, 1, 1}));
  std::vector<spline::CurveNode<3>> spikeNodes;
  ASSERT_TRUE(spike.sample(spikeNodes, 1.0, 1.0));
  EXPECT_LE(spikeNodes.size(), spline::kMaxSamples + 8);
  const double dense = polylineLength(spike, 200000);
  EXPECT_NEAR(spike.length(), dense, 1e-6 * dense);
  EXPECT_NEAR(spikeNodes.back().s, spike.length(), 1e-6 * dense);
  // A huge curve keeps a bounded sample count.
  BSplineCurve<2> huge;
  ASSERT_TRUE(huge.interpolate({v2(0, 0), v2(1e9, 0)}, nullptr, nullptr));
  ASSERT_TRUE(huge.sample(nodes, 1.0, 1.0));
  // At a step of 1 this curve would need 1e9 nodes. The cap wins, so a caller cannot count on the
  // step for very long curves.
  EXPECT_LE(nodes.size(), spline::kMaxSamples + 2);
  // A 2.3 mm curve some 1e38 mm out, its x a few units of the last place apart: every length is
  // rounding noise (1e23 mm), yet the count keeps its bound (the cap, and a node per segment end
  // and the start), also a smaller cap given by the caller.
  const double X = 1.0347222222222222e38, ulp = X * 2.2e-16;
  BSplineCurve<3> far;
  ASSERT_TRUE(far.setDefinition({v3(X, 101.02, 0), v3(X + 3 * ulp, 100.8, 0), v3(X - 2 * ulp, 100.4, 0),
                                 v3(X + ulp, 99.9, 0), v3(X, 98.72, 0)},
                                {0, 0, 0, 0, 0.5, 1, 1, 1, 1}));
  // Makes sure the rounding noise is really there; without it the cap would not be put to the
  // test.
  ASSERT_GT(far.length(), 1e20);
  std::vector<spline::CurveNode<3>> farNodes;
  ASSERT_TRUE(far.sample(farNodes, 1.0, 1.0));
  EXPECT_LE(farNodes.size(), spline::kMaxSamples + far.segmentCount() + 1);
  ASSERT_TRUE(far.sample(farNodes, 1.0, 1.0, 1000));
  EXPECT_LE(farNodes.size(), 1000 + far.segmentCount() + 1);
  EXPECT_EQ(farNodes.back().p, far.point(far.endParameter()));
}

// Decides whether a curve may stand for the line between its ends. Lying on one line is not
// enough: the control points must also advance along it.
TEST(SplineCurve, Straightness) {
  struct Case {
    const char* what;
    std::vector<V2> points;
    double tol;
    bool straight;
  };
  // The tolerance is held against the control points, not the curve. In "bulge beyond tolerance" a
  // control point is 0.006 off while the curve itself strays only 0.006 * 4/9, about 0.0027, and
  // the answer is still no. "closed loop" and "standing still" both have coinciding ends; they
  // differ in whether all points stay within the tolerance of that place.
  const std::vector<Case> cases = {
      {"collinear, advancing", {v2(0, 0), v2(1, 1), v2(2.5, 2.5), v2(3, 3)}, 1e-12, true},
      {"collinear, backtracking", {v2(0, 0), v2(3, 3), v2(1, 1), v2(2, 2)}, 1e-12, false},
      {"bulge inside tolerance", {v2(0, 0), v2(1, 0.004), v2(2, -0.004), v2(3, 0)}, 0.005, true},
      {"bulge beyond tolerance", {v2(0, 0), v2(1, 0.006), v2(2, 0), v2(3, 0)}, 0.005, false},
      {"closed loop", {v2(0, 0), v2(5, 0), v2(5, 5), v2(0, 0)}, 0.01, false},
      {"standing still", {v2(2, 2), v2(2, 2), v2(2.001, 2), v2(2, 2)}, 0.01, true},
  };
  for (const Case& k : cases) {
    BSplineCurve<2> c;
    ASSERT_TRUE(c.setDefinition(k.points, {0, 0, 0, 0, 1, 1, 1, 1})) << k.what;
    V2 ends[2];
    EXPECT_EQ(c.isStraight(ends, k.tol), k.straight) << k.what;
    // The ends are written even when the answer is no, so a caller may read them either way.
    EXPECT_EQ(ends[0], k.points.front()) << k.what;
    EXPECT_LT(dist(ends[1], k.points.back()), 1e-12) << k.what;
  }
  BSplineCurve<2> c;
  ASSERT_TRUE(c.interpolate({v2(0, 0), v2(1, 0), v2(2, 0), v2(7, 0)}, nullptr, nullptr));
  EXPECT_TRUE(c.isStraight(nullptr, 1e-12));
  // An unusable tolerance gives no even for an exactly straight curve.
  EXPECT_FALSE(c.isStraight(nullptr, -1.0));
  EXPECT_FALSE(c.isStraight(nullptr, kNaN));
}

// Cuts random curves at none to four places and evaluates each piece at the original parameters;
// pieces keep their stretch of the parameter and are not rescaled to 0..1.
TEST(SplineCurve, SplitPiecesReproduceTheCurve) {
  std::mt19937 rng(13);
  for (int trial = 0; trial < 30; ++trial) {
    const RandomCurve rc = randomCurve(rng, 4 + trial % 9, trial % 3 == 0);
    BSplineCurve<3> c;
    ASSERT_TRUE(c.setDefinition(rc.points, rc.knots));
    const double a = c.startParameter(), b = c.endParameter();
    std::uniform_real_distribution<double> pick(a, b);
    std::vector<double> cuts;
    for (int i = 0; i < trial % 4; ++i) cuts.push_back(pick(rng));
    if (trial % 5 == 1) cuts.push_back(rc.knots[5]);  // a cut on a knot
    // splitAt refuses repeated cuts and cuts at or outside the ends, so the list is brought into
    // order first. The filter is needed for the knot added above: with four control points
    // knots[5] is at or past the end of the range.
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](double u) { return u <= a || u >= b; }), cuts.end());
    std::vector<BSplineCurve<3>::Piece> pieces;
    ASSERT_TRUE(c.splitAt(cuts, pieces)) << trial;
    ASSERT_EQ(pieces.size(), cuts.size() + 1);
    std::vector<double> bounds = {a};
    bounds.insert(bounds.end(), cuts.begin(), cuts.end());
    bounds.push_back(b);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      // Each piece must be accepted as a definition in its own right, which also checks its knot
      // count and order.
      BSplineCurve<3> piece;
      ASSERT_TRUE(piece.setDefinition(pieces[k].controlPoints, pieces[k].knots)) << trial << " " << k;
      // Clamped on the piece's own stretch of the parameter.
      EXPECT_EQ(pieces[k].knots.front(), bounds[k]);
      EXPECT_EQ(pieces[k].knots.back(), bounds[k + 1]);
      EXPECT_LT(dist(pieces[k].controlPoints.front(), c.point(bounds[k])), 1e-9);
      for (int i = 0; i <= 50; ++i) {
        const double t = i == 50 ? bounds[k + 1] : bounds[k] + (bounds[k + 1] - bounds[k]) * i / 50.0;
        EXPECT_LT(dist(piece.point(t), c.point(t)), 1e-9) << trial << " " << k << " " << t;
      }
    }
  }
}

TEST(SplineCurve, SplitRefusesUnusableParameters) {
  BSplineCurve<2> c;
  ASSERT_TRUE(c.interpolate({v2(0, 0), v2(1, 1), v2(2, 0), v2(3, 1)}, nullptr, nullptr));
  std::vector<BSplineCurve<2>::Piece> pieces;
  EXPECT_TRUE(c.splitAt({}, pieces));
  EXPECT_EQ(pieces.size(), 1u);
  // The range of a fit is 0 to 1, and both ends are refused as cuts. One bad value spoils the
  // list: 0.3 alone would do, but not beside infinity.
  for (const std::vector<double>& bad : std::vector<std::vector<double>>{
           {0.0}, {1.0}, {-0.5}, {1.5}, {0.5, 0.5}, {kNaN}, {0.3, kInf}}) {
    EXPECT_FALSE(c.splitAt(bad, pieces));
    EXPECT_TRUE(pieces.empty());
  }
  // Unsorted parameters are taken in order.
  ASSERT_TRUE(c.splitAt({0.7, 0.2}, pieces));
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[1].knots.front(), 0.2);
  EXPECT_EQ(pieces[1].knots.back(), 0.7);
}

// A corner needs a gap or a change of direction at a joint; a mere change of speed does not count.
TEST(SplineCurve, CornersAreFoundOnlyWhereTheCurveBreaksOrTurns) {
  // Two Bezier pieces sharing a joint (knot four times) and a C0 joint (knot three times).
  const std::vector<double> chain = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2};
  const std::vector<double> joint = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
  struct Case {
    const char* what;
    std::vector<V2> points;
    std::vector<double> knots;
    std::size_t pieces;
  };
  // The directions at the joint decide. "tangent chain" arrives with (1, 0) and leaves with (2,
  // 0): same direction, one piece. "kinked chain" leaves with (1, 1), a turn of 45 degrees.
  // "broken chain" jumps from (3, 1) to (3, 2). "smooth" has the control points of "kinked C0
  // joint", but each inner knot occurs once, so the curve cannot kink there.
  const std::vector<Case> cases = {
      {"tangent chain", {v2(0, 0), v2(1, 1), v2(2, 1), v2(3, 1), v2(3, 1), v2(5, 1), v2(6, 0), v2(7, 0)}, chain, 1},
      {"kinked chain", {v2(0, 0), v2(1, 1), v2(2, 1), v2(3, 1), v2(3, 1), v2(4, 2), v2(6, 0), v2(7, 0)}, chain, 2},
      {"broken chain", {v2(0, 0), v2(1, 1), v2(2, 1), v2(3, 1), v2(3, 2), v2(4, 2), v2(6, 0), v2(7, 0)}, chain, 2},
      {"tangent C0 joint", {v2(0, 0), v2(1, 1), v2(2, 1), v2(3, 1), v2(4, 1), v2(6, 0), v2(7, 0)}, joint, 1},
      {"kinked C0 joint", {v2(0, 0), v2(1, 1), v2(2, 1), v2(3, 1), v2(4, 3), v2(6, 0), v2(7, 0)}, joint, 2},
      {"reversing C0 joint", {v2(0, 0), v2(1, 1), v2(2, 1), v2(3, 1), v2(2, 1), v2(6, 0), v2(7, 0)}, joint, 2},
      {"smooth", {v2(0, 0), v2(1, 1), v2(2, 1), v2(3, 1), v2(4, 3), v2(6, 0), v2(7, 0)}, {0, 0, 0, 0, 1, 2, 3, 4, 4, 4, 4}, 1},
  };
  for (const Case& k : cases) {
    BSplineCurve<2> c;
    ASSERT_TRUE(c.setDefinition(k.points, k.knots)) << k.what;
    std::vector<BSplineCurve<2>::Piece> pieces;
    ASSERT_TRUE(c.splitAtCorners(pieces)) << k.what;
    EXPECT_EQ(pieces.size(), k.pieces) << k.what;
    if (k.pieces == 2) {
      EXPECT_EQ(pieces[0].controlPoints.size(), 4u) << k.what;
      EXPECT_EQ(pieces[0].knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1})) << k.what;
      EXPECT_EQ(pieces[1].knots.back(), 2.0) << k.what;
    }
  }
}

TEST(SplineCurve, CircleArcsHaveTheirRadius) {
  // Quarter circles as Bezier pieces (handle 4/3 tan(pi/8)) joined four times: curvature ~ 1/R.
  const double r = 10.0, h = r * 4.0 / 3.0 * std::tan(kPi / 8);
  std::vector<V2> pts;
  std::vector<double> knots;
  // Each quarter adds both of its ends, so joints are stored twice: 16 control points, matched by
  // five knot values of four copies each, 20 in all.
  for (int q = 0; q < 4; ++q) {
    const double a0 = q * kPi / 2, a1 = a0 + kPi / 2;
    const V2 p0 = v2(r * std::cos(a0), r * std::sin(a0)), p3 = v2(r * std::cos(a1), r * std::sin(a1));
    pts.push_back(p0);
    pts.push_back(p0 + v2(-std::sin(a0), std::cos(a0)) * h);
    pts.push_back(p3 - v2(-std::sin(a1), std::cos(a1)) * h);
    pts.push_back(p3);
  }
  for (int j = 0; j <= 4; ++j)
    for (int i = 0; i < 4; ++i) knots.push_back(j / 4.0);
  BSplineCurve<2> c;
  ASSERT_TRUE(c.setDefinition(pts, knots));
  EXPECT_NEAR(c.length(), 2 * kPi * r, 2e-4 * 2 * kPi * r);  // the Bezier circle runs 1.4e-4 long
  for (int i = 0; i <= 100; ++i) {
    const double t = i / 100.0;
    // A cubic quarter circle strays outwards by up to about 2.7e-4 of its radius, here 0.0027,
    // which the tolerance just admits.
    EXPECT_NEAR(spline::norm(c.point(t)), r, 3e-3);
    EXPECT_NEAR(spline::norm(c.curvature(t)), 1 / r, 0.03 / r);
  }
  std::vector<BSplineCurve<2>::Piece> pieces;
  ASSERT_TRUE(c.splitAtCorners(pieces));
  // Tangents at the joints agree up to rounding, so the fourfold knots alone must not divide the
  // circle.
  EXPECT_EQ(pieces.size(), 1u);
}

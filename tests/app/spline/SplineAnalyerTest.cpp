// The analysers as their callers use them: definitions in and out, fits, samples and length
// tables, points at length fractions, straightness and pieces.
#include "app/spline/SplineAnalyer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Drives the 3D and 2D analysers through their interfaces, on objects obtained from factory
// functions and owned by unique_ptr. An analyser holds at most one curve: a definition or a fit
// sets it, a refused one drops it, and all queries answer from what is held. The tests check the
// results against closed forms, against each other (samples with length table, pieces with the
// whole) and against a dense polyline.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double dist(const Point2d& a, const Point2d& b) { return std::hypot(a.x - b.x, a.y - b.y); }
double dist(const Point3d& a, const Point3d& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The factory hands out a raw pointer that the caller must delete; wrapping it at once keeps a
// failed assertion, which leaves the test early, from leaking it.
std::unique_ptr<ISpline3DAnalyer> make3d() { return std::unique_ptr<ISpline3DAnalyer>(newSpline3DAnalyer()); }
std::unique_ptr<ISpline2DAnalyer> make2d() { return std::unique_ptr<ISpline2DAnalyer>(newSpline2DAnalyer()); }

// Bends in all three coordinates, so a fit through it is smooth but never straight.
const std::vector<Point3d> kWave = {{0, 0, 0}, {10, 5, 1}, {20, -3, 2}, {30, 4, 2}, {40, 0, 5}};

}  // namespace

TEST(SplineAnalyer, WithoutCurveEverythingAnswersQuietly) {
  auto a = make3d();
  // Runs the same checks on whatever state the analyser is in. It captures a by reference, so each
  // call sees the effect of the refused call just before it.
  auto fresh = [&](const char* when) {
    EXPECT_FALSE(a->hasCurve()) << when;
    EXPECT_TRUE(a->knots().empty()) << when;
    EXPECT_TRUE(a->controlPoints().empty()) << when;
    EXPECT_EQ(a->evaluate(0.5), Point3d{}) << when;
    EXPECT_EQ(a->length(), 0.0) << when;
    // Starts with one entry so that the check for emptiness shows the list being cleared, not
    // merely left alone.
    std::vector<SplineSample3d> samples{{1, 2, 3, 4, 5}};
    EXPECT_FALSE(a->sample(samples, 1.0, 1.0)) << when;
    EXPECT_TRUE(samples.empty()) << when;
    std::vector<SplineLengthEntry3d> table;
    EXPECT_FALSE(a->buildLengthTable(table, 1.0, 0.1)) << when;
    std::vector<Point3d> pts;
    EXPECT_FALSE(a->pointsAtFractions(pts, table, {0.5})) << when;
    EXPECT_FALSE(a->isStraight(nullptr, 1.0)) << when;
    std::vector<SplinePiece> pieces;
    EXPECT_FALSE(a->splitPieces(pieces)) << when;
    EXPECT_FALSE(a->splitAt(pieces, {})) << when;
  };
  fresh("new");
  // A refused definition or fit drops the curve held before.
  ASSERT_TRUE(a->fit(kWave, nullptr, nullptr, 3));
  // Three control points cannot carry a cubic, although the seven knots match their number.
  EXPECT_FALSE(a->setNurbs({{0, 0, 0}, {1, 1, 1}, {2, 0, 0}}, {0, 0, 0, 0, 1, 1, 1}, 0, 3));
  fresh("after a refused definition");
  ASSERT_TRUE(a->fit(kWave, nullptr, nullptr, 3));
  EXPECT_FALSE(a->fit({{1, 1, 1}, {1, 1, 1}}, nullptr, nullptr, 3));
  fresh("after a refused fit");
  ASSERT_TRUE(a->fit(kWave, nullptr, nullptr, 3));
  // The points are the ones just fitted with success; only the degree differs, and only degree 3
  // is taken.
  EXPECT_FALSE(a->fit(kWave, nullptr, nullptr, 2));
  fresh("after another degree");
  EXPECT_FALSE(a->setNurbs({{0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {3, 1, 1}}, {0, 0, 0, 0, 1, 1, 1, 1}, 0, 5));
  fresh("after another degree of definition");
}

TEST(SplineAnalyer, FittedDefinitionReadsBackIntoTheSameCurve) {
  // The spline primitive replaces its definition by the fitted one and later rebuilds from it.
  const Point3d start{0, 1, 0}, end{1, 0, 0};
  for (std::size_t count : {2u, 3u, 5u}) {
    std::vector<Point3d> pts(kWave.begin(), kWave.begin() + static_cast<std::ptrdiff_t>(count));
    auto fitted = make3d();
    ASSERT_TRUE(fitted->fitThrough(pts, &start, &end, 3)) << count;
    EXPECT_EQ(fitted->startParameter(), 0.0);
    EXPECT_EQ(fitted->endParameter(), 1.0);
    EXPECT_LT(dist(fitted->tangentAt(0.0), start), 1e-9);
    EXPECT_LT(dist(fitted->tangentAt(1.0), end), 1e-9);
    auto rebuilt = make3d();
    ASSERT_TRUE(rebuilt->setCurve(fitted->controlPoints(), fitted->knots(), 0, 3)) << count;
    // Compared exactly: control points must come back as they were given, or repeated saving and
    // rebuilding would let the curve drift.
    EXPECT_EQ(rebuilt->controlPoints(), fitted->controlPoints());
    for (int i = 0; i <= 20; ++i)
      EXPECT_LT(dist(rebuilt->pointAt(i / 20.0), fitted->evaluate(i / 20.0)), 1e-12);
    // With 5 points, point 1 is looked up at knots()[4] and point 3 at knots()[6]. With 2 points
    // there is no inner knot and only the ends are checked.
    for (std::size_t i = 0; i < count; ++i) {
      // Fit points sit at the interior knots (and the ends).
      const double t = i == 0 ? 0.0 : i + 1 == count ? 1.0 : fitted->knots()[i + 3];
      EXPECT_LT(dist(fitted->evaluate(t), pts[i]), 1e-9) << count << " " << i;
    }
  }
}

// The arch simplifies to x = 18t^2 - 12t^3 and y = 12t(1 - t), so its top is (3, 3) at t = 0.5.
// There the derivative is (9, 0) and y'' is -24.
TEST(SplineAnalyer, BezierDefinitionMatchesItsClosedForm) {
  const std::vector<Point2d> cp = {{0, 0}, {0, 4}, {6, 4}, {6, 0}};
  auto a = make2d();
  ASSERT_TRUE(a->setNurbs(cp, {0, 0, 0, 0, 1, 1, 1, 1}, 0, 3));
  for (int i = 0; i <= 10; ++i) {
    const double t = i / 10.0, r = 1 - t;
    const Point2d expect{6 * (3 * t * t * r + t * t * t), 4 * (3 * t * r * r + 3 * t * t * r)};
    EXPECT_LT(dist(a->evaluate(t), expect), 1e-12);
    const Point2d d = a->derivative(t);
    EXPECT_NEAR(d.x, 36 * t * r, 1e-12);
    EXPECT_NEAR(d.y, 12 * (r * r - t * t), 1e-12);
  }
  // The arch's top has curvature |x' y'' - y' x''| / |x'|^3 = 24 * 9 / 9^3, pointing down.
  const Point2d k = a->curvatureAt(0.5);
  EXPECT_NEAR(k.x, 0.0, 1e-12);
  // 216 / 729 is about 0.296; the minus sign shows that the curvature is a vector towards the
  // inside of the bend, not a bare amount.
  EXPECT_NEAR(k.y, -24.0 * 9.0 / 729.0, 1e-12);
}

TEST(SplineAnalyer, SamplesAndLengthTableAgree) {
  auto a = make3d();
  ASSERT_TRUE(a->fit(kWave, nullptr, nullptr, 3));
  std::vector<SplineSample3d> samples;
  std::vector<SplineLengthEntry3d> table;
  ASSERT_TRUE(a->sample(samples, 1.0, 1.0));
  ASSERT_TRUE(a->buildLengthTable(table, 1.0, 1.0));
  // Equal step and turn must lead to the same nodes, so the two lists can be compared index by
  // index and without tolerance.
  ASSERT_EQ(samples.size(), table.size());
  EXPECT_EQ(samples.front().t, a->startParameter());
  EXPECT_EQ(samples.back().t, a->endParameter());
  EXPECT_NEAR(samples.back().s, a->length(), 1e-9);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const SplineSample3d& s = samples[i];
    const SplineLengthEntry3d& e = table[i];
    EXPECT_EQ(s.t, e.t);
    EXPECT_EQ(s.s, e.s);
    EXPECT_EQ((Point3d{s.x, s.y, s.z}), (Point3d{e.x, e.y, e.z}));
    const Point3d d = a->derivative(e.t);
    // The table stores speed, unit tangent and curvature beside each point; they are recomputed
    // here from the derivative at the same parameter.
    const double speed = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    EXPECT_NEAR(e.speed, speed, 1e-12 * speed);
    EXPECT_LT(dist({e.tx, e.ty, e.tz}, {d.x / speed, d.y / speed, d.z / speed}), 1e-12);
    EXPECT_LT(dist({e.kx, e.ky, e.kz}, a->curvatureAt(e.t)), 1e-12);
    // A curvature vector has no part along the tangent, so their dot product vanishes.
    EXPECT_NEAR(e.tx * e.kx + e.ty * e.ky + e.tz * e.kz, 0.0, 1e-12);
    if (i > 0) {
      EXPECT_LE(s.s - samples[i - 1].s, 1.0 + 1e-9);
    }
  }
  // The denser angle of the path planner gives more entries over the same length.
  std::vector<SplineLengthEntry3d> dense;
  ASSERT_TRUE(a->buildLengthTable(dense, 1.0, 0.1));
  EXPECT_GT(dense.size(), table.size());
  EXPECT_NEAR(dense.back().s, table.back().s, 1e-9);
  // dense is still full from the call before, so the next check also covers the clearing on
  // refusal.
  EXPECT_FALSE(a->buildLengthTable(dense, 1.0, 0.0));
  EXPECT_TRUE(dense.empty());
}

TEST(SplineAnalyer, PointsAtLengthFractions) {
  // Along a straight even line the points are plain linear interpolations.
  auto line = make2d();
  ASSERT_TRUE(line->fit({{0, 0}, {6, 8}}, nullptr, nullptr, 3));
  std::vector<SplineLengthEntry2d> table;
  ASSERT_TRUE(line->buildLengthTable(table, 1.0, 0.1));
  std::vector<Point2d> pts;
  // The line is 10 long, so 0.25 means 2.5 along it, the point (1.5, 2). Fractions below 0 and NaN
  // give the start, those above 1 the end.
  ASSERT_TRUE(line->pointsAtFractions(pts, table, {0.0, 0.25, 0.5, 1.0, -1.0, 2.0, kNaN}));
  const std::vector<Point2d> expect = {{0, 0}, {1.5, 2}, {3, 4}, {6, 8}, {0, 0}, {6, 8}, {0, 0}};
  ASSERT_EQ(pts.size(), expect.size());
  for (std::size_t i = 0; i < pts.size(); ++i) EXPECT_LT(dist(pts[i], expect[i]), 1e-9) << i;

  // On a curve of uneven speed, equal fractions give equal arc lengths (a dense polyline agrees).
  auto a = make3d();
  // The speed grows from 3 at the start to about 87 at the end, so equal steps in t would be far
  // from equal in length.
  ASSERT_TRUE(a->setNurbs({{0, 0, 0}, {1, 0, 0}, {1, 9, 0}, {30, 9, 3}}, {0, 0, 0, 0, 1, 1, 1, 1}, 0, 3));
  std::vector<double> fractions;
  for (int i = 0; i <= 10; ++i) fractions.push_back(i / 10.0);
  std::vector<Point3d> at;
  // An empty table is accepted when a curve is held; the result must be as good as with one passed
  // in.
  ASSERT_TRUE(a->pointsAtFractions(at, {}, fractions));
  const int m = 400000;
  double run = 0.0;
  // Fraction 0 is checked before the walk, which then looks for the next one.
  std::size_t next = 1;
  Point3d prev = a->evaluate(0.0);
  EXPECT_LT(dist(at[0], prev), 1e-12);
  for (int i = 1; i <= m && next < fractions.size(); ++i) {
    const Point3d p = a->evaluate(static_cast<double>(i) / m);
    run += dist(p, prev);
    prev = p;
    // The polyline is never longer than the curve, so without the small allowance the walk could
    // end just short of fraction 1.
    if (run >= fractions[next] * a->length() - 1e-6) {
      // One step of the walk covers up to about 2.2e-4, so the point found can only be near the
      // wanted one.
      EXPECT_LT(dist(at[next], p), 2e-3) << next;
      ++next;
    }
  }
  // Without this, fractions the walk never reached would pass unchecked.
  EXPECT_EQ(next, fractions.size());
}

TEST(SplineAnalyer, StraightnessWithEnds) {
  auto a = make3d();
  ASSERT_TRUE(a->fit({{1, 1, 1}, {2, 2, 2}, {4, 4, 4}, {9, 9, 9}}, nullptr, nullptr, 3));
  Point3d ends[2];
  EXPECT_TRUE(a->isStraight(ends, 1e-12));
  EXPECT_LT(dist(ends[0], {1, 1, 1}), 1e-12);
  EXPECT_LT(dist(ends[1], {9, 9, 9}), 1e-12);
  EXPECT_TRUE(a->isStraight(nullptr, 1e-12));
  ASSERT_TRUE(a->fit(kWave, nullptr, nullptr, 3));
  EXPECT_FALSE(a->isStraight(ends, 0.5));
  // The ends are filled in for a curve that is not straight as well.
  EXPECT_LT(dist(ends[1], kWave.back()), 1e-12);
  auto b = make2d();
  ASSERT_TRUE(b->fit({{0, 0}, {3, 0.001}, {5, 0}}, nullptr, nullptr, 3));
  EXPECT_TRUE(b->isStraight(nullptr, 0.01));
  EXPECT_FALSE(b->isStraight(nullptr, 1e-12));
}

TEST(SplineAnalyer, PiecesReproduceTheCurve) {
  auto a = make3d();
  ASSERT_TRUE(a->fit(kWave, nullptr, nullptr, 3));
  std::vector<SplinePiece> pieces;
  ASSERT_TRUE(a->splitPieces(pieces));
  ASSERT_EQ(pieces.size(), 1u);  // a fit is smooth
  // With nothing to cut, the single piece is the held definition itself, number for number.
  EXPECT_EQ(pieces[0].knots, a->knots());
  EXPECT_EQ(pieces[0].controlPoints, a->controlPoints());

  const std::vector<double> cuts = {0.1, 0.5, 0.77};
  ASSERT_TRUE(a->splitAt(pieces, cuts));
  ASSERT_EQ(pieces.size(), 4u);
  const std::vector<double> bounds = {0.0, 0.1, 0.5, 0.77, 1.0};
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    // Every piece is a full cubic definition, four knots more than control points, and can be
    // given straight to setNurbs.
    EXPECT_EQ(pieces[k].knots.size(), pieces[k].controlPoints.size() + 4);
    auto p = make3d();
    ASSERT_TRUE(p->setNurbs(pieces[k].controlPoints, pieces[k].knots, 0, 3));
    // A piece keeps its part of the original parameter: the second one runs from 0.1 to 0.5, so
    // both curves can be evaluated at the same t.
    EXPECT_EQ(p->startParameter(), bounds[k]);
    EXPECT_EQ(p->endParameter(), bounds[k + 1]);
    for (int i = 0; i <= 10; ++i) {
      const double t = bounds[k] + (bounds[k + 1] - bounds[k]) * i / 10.0;
      EXPECT_LT(dist(p->evaluate(t), a->evaluate(t)), 1e-9);
    }
  }
  // 1.0 is the end of the range and no cut, which refuses the whole call and empties the four
  // pieces held before.
  EXPECT_FALSE(a->splitAt(pieces, {0.5, 1.0}));
  EXPECT_TRUE(pieces.empty());

  // A kinked definition comes apart at its kink.
  ASSERT_TRUE(a->setNurbs({{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 3, 0}, {6, 0, 0}, {7, 0, 0}},
                          {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2}, 0, 3));
  // At the triple knot 1 the curve arrives along (1, 0, 0) and leaves along (1, 2, 0). Both pieces
  // receive the shared point (3, 1, 0), so they still meet.
  ASSERT_TRUE(a->splitPieces(pieces));
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].controlPoints.back(), (Point3d{3, 1, 0}));
  EXPECT_EQ(pieces[1].controlPoints.front(), (Point3d{3, 1, 0}));
}

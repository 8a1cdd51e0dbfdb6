// The spline primitive: Bezier conversions, analyser and samples, drag, transforms, property
// exchange, sampling for the planner and the element record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "app/core/SerialEng.h"
#include "app/editing/EditableSpline.h"
#include "app/model/GlyphPainter.h"

namespace fs = std::filesystem;
using geo::kPi;

namespace {

double dist3(const Point3d& a, const Point3d& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A wave through four fit points, rising in z, with a and c turning along it.
std::unique_ptr<CEditableSpline> wave() {
  SplinePiece fit;
  fit.fitPoints = {{0, 0, 0}, {10, 8, 1}, {20, -4, 2}, {30, 5, 3}};
  fit.degree = 3;
  auto s = std::make_unique<CEditableSpline>();
  EXPECT_TRUE(s->setSpline(fit, {0, 0, 0, 0, 0, 10}, {0, 0, 0, 45, 0, -20}));
  return s;
}

// A closed loop: four control points of a rounded square, the first repeated at the end.
std::unique_ptr<CEditableSpline> loop() {
  SplinePiece def;
  def.controlPoints = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}};
  def.knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  def.degree = 3;
  auto s = std::make_unique<CEditableSpline>();
  EXPECT_TRUE(s->setSpline(def, {}, {}));
  return s;
}

class SplineFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/k7m_spline_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    fs::create_directories(dir / "exe");
    fs::create_directories(dir / "appdata");
    setenv("K7M_EXE_DIR", (dir / "exe").c_str(), 1);
    setenv("K7M_LOCAL_APPDATA", (dir / "appdata").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir); }

  fs::path raw(const std::string& lines) {
    const fs::path path = dir / "raw.jwd";
    std::ofstream f(path, std::ios::binary);
    f << "KSevFlie\r\n" << lines << "eof\r\n";
    return path;
  }

  fs::path dir;
};

}  // namespace

TEST(Spline, FullEllipseAndCircleAreFourBezierPieces) {
  const EllipseGeom ellipse{5, -3, 8, 6, 0.5, 0, 2 * kPi};  // major axis 10 at 36.87 degrees
  CEditableSpline s;
  ASSERT_TRUE(s.setFromEllipse(ellipse, {0, 0, 2, 0, 0, 0}, {0, 0, 2, 0, 0, 0}));
  ASSERT_EQ(s.definition().controlPoints.size(), 16u);
  const std::vector<double> knots = {0, 0, 0, 0, 0.25, 0.25, 0.25, 0.25, 0.5, 0.5, 0.5, 0.5,
                                     0.75, 0.75, 0.75, 0.75, 1, 1, 1, 1};
  EXPECT_EQ(s.definition().knots, knots);
  ASSERT_TRUE(s.hasAnalyser());
  // Every sample lies on the ellipse (within the Bezier approximation), at the given height.
  const double R = 10, r = 5, angle = std::atan2(6.0, 8.0);
  for (const SplineSample3d& p : s.samples()) {
    const double dx = p.x - 5, dy = p.y + 3;
    const double u = dx * std::cos(angle) + dy * std::sin(angle), v = -dx * std::sin(angle) + dy * std::cos(angle);
    EXPECT_NEAR(u * u / (R * R) + v * v / (r * r), 1.0, 2e-3);
    EXPECT_NEAR(p.z, 2.0, 1e-12);
  }
  EXPECT_NEAR(s.xyLength, 48.442, 0.01);  // the ellipse's perimeter
  std::vector<SplinePiece> pieces;
  EXPECT_TRUE(s.splitAt(pieces));
  EXPECT_EQ(pieces.size(), 4u);

  CEditableSpline c;
  ASSERT_TRUE(c.setFromArc(ArcGeom::make({1, 1}, 4, 0, 2 * kPi), {}, {}));
  EXPECT_EQ(c.definition().controlPoints.size(), 16u);
  EXPECT_EQ(c.definition().knots, knots);
  for (const SplineSample3d& p : c.samples()) EXPECT_NEAR(std::hypot(p.x - 1, p.y - 1), 4, 4 * 3e-4);
  // Clockwise half circle: two quarter pieces running the other way.
  ASSERT_TRUE(c.setFromArc(ArcGeom::make({0, 0}, 2, 0, -kPi), {}, {}));
  ASSERT_EQ(c.definition().controlPoints.size(), 8u);
  EXPECT_NEAR(c.definition().controlPoints[3].y, -2, 1e-12);
  EXPECT_NEAR(c.definition().controlPoints[7].x, -2, 1e-12);
}

TEST(Spline, BezierBreaksOfEllipsesAndArcs) {
  struct Case {
    const char* what;
    double from, to;
    size_t pieces;
  };
  const std::vector<Case> cases = {
      {"break at 0 closer than 0.01 is skipped", -0.005, kPi / 2, 1},
      {"a short last piece", 0, kPi / 2 + 0.005, 2},
      {"three quarters from 0.3", 0.3, 0.3 + 1.5 * kPi, 4},
      {"zero sweep", 1, 1, 0},
      {"negative sweep", 1, 0.5, 0},
      {"a start below -pi/2 still takes quarter pieces", -2.5, 1.0, 3},
  };
  for (const Case& k : cases) {
    CEditableSpline s;
    ASSERT_TRUE(s.setFromEllipse(EllipseGeom{0, 0, 4, 0, 0.5, k.from, k.to}, {}, {})) << k.what;
    EXPECT_EQ(s.definition().controlPoints.size(), 4 * k.pieces) << k.what;
    EXPECT_EQ(s.definition().knots.size(), k.pieces ? 4 * k.pieces + 4 : 0) << k.what;
    EXPECT_EQ(s.hasAnalyser(), k.pieces > 0) << k.what;
    if (k.pieces == 0) {
      EXPECT_TRUE(s.vertices.empty()) << k.what;
      continue;
    }
    // The curve starts and ends on the ellipse at the two parameters.
    const Point3d& first = s.definition().controlPoints.front();
    const Point3d& last = s.definition().controlPoints.back();
    EXPECT_NEAR(first.x, 4 * std::cos(k.from), 1e-12) << k.what;
    EXPECT_NEAR(last.y, 2 * std::sin(k.to), 1e-12) << k.what;
  }
  // The second piece of the short case spans 0.005 of the parameter.
  CEditableSpline s;
  ASSERT_TRUE(s.setFromEllipse(EllipseGeom{0, 0, 4, 0, 0.5, 0, kPi / 2 + 0.005}, {}, {}));
  EXPECT_NEAR(dist3(s.definition().controlPoints[4], s.definition().controlPoints[7]), 4 * 0.005, 1e-5);
  // A clockwise arc from above pi/2 breaks at pi/2 first.
  ASSERT_TRUE(s.setFromArc(ArcGeom::make({0, 0}, 1, 2.5, 0), {}, {}));
  ASSERT_EQ(s.definition().controlPoints.size(), 8u);
  EXPECT_NEAR(s.definition().controlPoints[3].x, 0, 1e-12);
  EXPECT_NEAR(s.definition().controlPoints[3].y, 1, 1e-12);
  // Arcs skip a break closer than 0.1.
  ASSERT_TRUE(s.setFromArc(ArcGeom::make({0, 0}, 1, -0.05, kPi / 2), {}, {}));
  EXPECT_EQ(s.definition().controlPoints.size(), 4u);
  // A start far from 0 (adding a quarter turn would not change it): brought into one turn, the
  // sweep kept; the conversion ends, with points on the curve.
  for (const double far : {1e16, -1e15, 7.5 * kPi}) {
    SCOPED_TRACE(far);
    ASSERT_TRUE(s.setFromEllipse(EllipseGeom{0, 0, 4, 0, 0.5, far, far + 3.0}, {}, {}));
    const auto& cp = s.definition().controlPoints;
    ASSERT_GE(cp.size(), 4u);
    EXPECT_LE(cp.size(), 4u * 4u);
    for (const Point3d* p : {&cp.front(), &cp.back()}) EXPECT_NEAR(p->x * p->x / 16 + p->y * p->y / 4, 1.0, 1e-9);
    if (std::fabs(far) < 100) {
      EXPECT_NEAR(cp.front().x, 4 * std::cos(far), 1e-9);  // whole turns are exact only for a few of them
    }
    ASSERT_TRUE(s.setFromArc(ArcGeom::make({1, 1}, 2, far, far - 2.0), {}, {}));
    ASSERT_GE(s.definition().controlPoints.size(), 4u);
    EXPECT_NEAR(dist3(s.definition().controlPoints.front(), {1, 1, 0}), 2.0, 1e-9);
  }

  // Unusable ellipses and arcs are refused and leave the spline as it was.
  ASSERT_TRUE(s.setFromEllipse(EllipseGeom{0, 0, 4, 0, 0.5, 0, 1}, {}, {}));
  const SplinePiece before = s.definition();
  EXPECT_FALSE(s.setFromEllipse(EllipseGeom{0, 0, 4, 0, 0.0, 0, 1}, {}, {}));
  EXPECT_FALSE(s.setFromEllipse(EllipseGeom{0, 0, 0, 0, 0.5, 0, 1}, {}, {}));
  EXPECT_FALSE(s.setFromEllipse(EllipseGeom{0, 0, 4, 0, 0.5, 0, NAN}, {}, {}));
  EXPECT_FALSE(s.setFromEllipse(EllipseGeom{0, 0, 4, 0, 0.5, 0, 1e9}, {}, {}));
  EXPECT_FALSE(s.setFromArc(ArcGeom::make({0, 0}, -1, 0, 1), {}, {}));
  EXPECT_FALSE(s.setFromArc(ArcGeom::make({0, 0}, 1, 0, INFINITY), {}, {}));
  EXPECT_EQ(s.definition().controlPoints, before.controlPoints);
  EXPECT_FALSE(s.setFromArc(ArcGeom::make({0, 0}, 1, 0, 1), {0, 0, NAN, 0, 0, 0}, {}));
}

TEST(Spline, FitDefinitionBecomesControlPoints) {
  auto s = wave();
  ASSERT_TRUE(s->hasAnalyser());
  const SplinePiece& d = s->definition();
  EXPECT_EQ(d.fitPoints.size(), 4u);
  EXPECT_EQ(d.controlPoints.size(), 6u);
  EXPECT_EQ(d.knots.size(), 10u);
  // The glyph's ends are the curve's ends with the machine axes of the given positions.
  EXPECT_TRUE(isNearAxis(s->startPos, {0, 0, 0, 0, 0, 10}, 1e-12));
  EXPECT_TRUE(isNearAxis(s->endPos, {30, 5, 3, 45, 0, -20}, 1e-12));
  EXPECT_NEAR(s->zMin(), 0, 0.2);
  EXPECT_NEAR(s->zMax(), 3, 0.2);
  EXPECT_NEAR(s->aTravel, 45, 1e-12);
  EXPECT_EQ(s->pathLength, std::max(s->xyLength, 45.0));
  // The samples run from end to end, at most 1 mm apart.
  const auto& t = s->samples();
  ASSERT_GT(t.size(), 40u);
  EXPECT_EQ(s->vertices.size(), t.size());
  for (size_t i = 1; i < t.size(); ++i) EXPECT_LE(t[i].s - t[i - 1].s, 1.0 + 1e-9);
  EXPECT_EQ(s->xyLength, t.back().s);

  // End tangents are used only when they are unit vectors.
  SplinePiece fit;
  fit.fitPoints = {{0, 0, 0}, {10, 0, 0}};
  fit.startTangent = {0, 1, 0};
  fit.endTangent = {0, -2, 0};
  CEditableSpline bent;
  ASSERT_TRUE(bent.setSpline(fit, {}, {}));
  EXPECT_GT(bent.zMax() - bent.zMin() + (bent.bounds.maxY - bent.bounds.minY), 1.0);
  const AxisPosition leave = bent.directionAt(0);
  EXPECT_NEAR(leave.x, 0, 1e-9);
  EXPECT_NEAR(leave.y, 1, 1e-9);
  const AxisPosition arrive = bent.directionAt(1);  // the end tangent was not used: a free end
  EXPECT_GT(arrive.x, 0.5);

  // A single fit point or none makes no analyser; the control points are drawn instead.
  SplinePiece poor;
  poor.fitPoints = {{1, 1, 0}};
  ASSERT_TRUE(bent.setSpline(poor, {}, {}));
  EXPECT_FALSE(bent.hasAnalyser());
  EXPECT_TRUE(bent.vertices.empty());
  poor.fitPoints.clear();
  poor.controlPoints = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}};
  poor.knots = {0, 0, 0, 1, 1, 1, 1, 0.5};  // not usable
  ASSERT_TRUE(bent.setSpline(poor, {}, {}));
  EXPECT_FALSE(bent.hasAnalyser());
  EXPECT_EQ(bent.vertices.size(), 4u);
  EXPECT_TRUE(bent.samples().empty());
  EXPECT_FALSE(bent.isStraight(nullptr, 1));
  std::vector<SplinePiece> pieces;
  EXPECT_FALSE(bent.splitAt(pieces));
  std::vector<Point2d> out;
  bent.sampleRange(out, 0, 1, 0.01, 1, 10);
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(bent.hitTestPath2d(nullptr, nullptr, {1, 0.5}, 1, false));
  // Without analyser the points along it are the straight interpolation of its ends.
  EXPECT_TRUE(isNearAxis(bent.pointAt(0.5), {1.5, 0.5, 0, 0, 0, 0}, 1e-12));
}

// The splines sampled while a budget is the thread's take their samples from it: one that would
// need more than is left takes none (its control polygon stands for it) and the budget is spent,
// so that its import refuses the file. Without a budget (or after its scope) the sampling is full.
TEST(Spline, SamplesComeOutOfTheBudgetOfTheirScope) {
  const auto full = wave();
  const std::size_t each = full->samples().size();
  ASSERT_GT(each, 30u);
  std::vector<std::unique_ptr<CEditableSpline>> made;
  ExpansionBudget budget(kMaxImportEntities, 2 * each + 10);
  {
    ExpansionBudget::Scope scope(budget);
    for (int i = 0; i < 2; ++i) made.push_back(wave());
    EXPECT_EQ(budget.pointsLeft(), 10u);
    EXPECT_FALSE(budget.spent());
    made.push_back(wave());
    EXPECT_TRUE(budget.spent());
    EXPECT_EQ(budget.pointsLeft(), 10u);
    {  // A shared budget inside is the same one; another budget's scope stands for it meanwhile.
      ExpansionBudget::Shared shared;
      EXPECT_EQ(&shared.budget(), &budget);
      ExpansionBudget other;
      ExpansionBudget::Scope inner(other);
      EXPECT_EQ(ExpansionBudget::current(), &other);
    }
    EXPECT_EQ(ExpansionBudget::current(), &budget);
  }
  EXPECT_EQ(ExpansionBudget::current(), nullptr);
  made.push_back(wave());
  EXPECT_EQ(made[0]->samples().size(), each);
  EXPECT_EQ(made[1]->samples().size(), each);
  EXPECT_TRUE(made[2]->samples().empty());
  EXPECT_EQ(made[2]->vertices.size(), made[2]->definition().controlPoints.size());
  EXPECT_EQ(made[3]->samples().size(), each);
  // Sampled again without a budget, the curve gets its samples.
  made[2]->resample();
  EXPECT_EQ(made[2]->samples().size(), each);
}

TEST(Spline, LengthFractionsAndParameters) {
  auto s = wave();
  const auto& t = s->samples();
  EXPECT_EQ(s->parameterAtLength(0), t.front().t);
  EXPECT_NEAR(s->parameterAtLength(1), t.back().t, 1e-15);
  // Beyond the end the last interval is extended.
  const auto& a = t[t.size() - 2];
  const auto& b = t.back();
  const double over = 1.1 * s->xyLength;
  EXPECT_NEAR(s->parameterAtLength(1.1), a.t + (over - a.s) / (b.s - a.s) * (b.t - a.t), 1e-12);
  EXPECT_LT(s->parameterAtLength(-0.1), t.front().t);
  for (double f : {0.0, 0.123, 0.5, 0.999, 1.0})
    EXPECT_NEAR(s->lengthAtParameter(s->parameterAtLength(f)), f * s->xyLength, 1e-9);
  // Fewer than two samples: 0.
  CEditableSpline empty;
  EXPECT_EQ(empty.parameterAtLength(0.5), 0.0);
  EXPECT_EQ(empty.lengthAtParameter(0.5), 0.0);

  // pointAt: the exact ends, and half way along the curve in the middle.
  EXPECT_TRUE(isNearAxis(s->pointAt(0), s->startPos, 0));
  EXPECT_TRUE(isNearAxis(s->pointAt(1), s->endPos, 0));
  const AxisPosition half = s->pointAt(0.5);
  EXPECT_NEAR(half.a, 22.5, 1e-12);
  EXPECT_NEAR(half.c, -5, 1e-12);
  std::unique_ptr<ISpline3DAnalyer> check(newSpline3DAnalyer());
  ASSERT_TRUE(check->setNurbs(s->definition().controlPoints, s->definition().knots, 0, 3));
  const double tHalf = check->parameterAtLength(0.5 * check->length());
  EXPECT_LT(dist3(check->evaluate(tHalf), {half.x, half.y, half.z}), 1e-3);
}

TEST(Spline, SampleRangeForThePlanner) {
  auto s = wave();
  std::vector<Point2d> out{{9, 9}};
  // A range of 0.0005 mm is one point.
  s->sampleRange(out, 0.5, 0.5 + 0.0005 / s->xyLength, 0.01, 1, 10);
  ASSERT_EQ(out.size(), 1u);
  const AxisPosition mid = s->pointAt(0.5);
  EXPECT_LT(distance2d(out[0], xyOf(mid)), 1e-9);
  // Otherwise round(length / step) + 1 points from the first fraction to the last.
  s->sampleRange(out, 0.25, 0.75, 0.01, 2.0, 10);
  const int n = roundHalfAway(0.5 * s->xyLength / 2.0);
  ASSERT_EQ(static_cast<int>(out.size()), n + 1);
  EXPECT_LT(distance2d(out.front(), xyOf(s->pointAt(0.25))), 1e-9);
  EXPECT_LT(distance2d(out.back(), xyOf(s->pointAt(0.75))), 1e-9);
}

TEST(Spline, DraggingAClosedSplinesEndMovesBothEnds) {
  auto s = loop();
  s->selected = true;
  ASSERT_TRUE(s->beginDrag({0.001, -0.001}, 0.01));
  EXPECT_EQ(s->grabIndex(), 1);
  ASSERT_TRUE(s->setHandleTarget({-2, -3}));
  EXPECT_EQ(s->grabIndex(), 1);
  ASSERT_TRUE(s->endDrag({-2, -3}));
  EXPECT_EQ(s->grabIndex(), 1);
  const auto& cp = s->definition().controlPoints;
  EXPECT_EQ(cp.front(), (Point3d{-2, -3, 0}));
  EXPECT_EQ(cp.back(), (Point3d{-2, -3, 0}));
  EXPECT_EQ(cp[1], (Point3d{10, 0, 0}));
  EXPECT_LT(distance2d(xyOf(s->startPos), {-2, -3}), 1e-12);
  EXPECT_LT(distance2d(xyOf(s->endPos), {-2, -3}), 1e-12);
  EXPECT_LT(distance2d(s->vertices.front(), s->vertices.back()), 1e-9);
  // Nothing stays grabbed; an inner control point gives grab index 0.
  EXPECT_FALSE(s->endDrag({5, 5}));
  ASSERT_TRUE(s->beginDrag({10, 10}, 0.01));
  EXPECT_EQ(s->grabIndex(), 0);
  EXPECT_TRUE(s->endDrag({11, 11}));
  EXPECT_EQ(s->grabIndex(), 0);
  AxisPosition handle;
  EXPECT_TRUE(s->hitHandle(handle, {11, 11}, 0.01));
  EXPECT_FALSE(s->hitHandle(handle, {11.02, 11}, 0.01));
}

TEST(Spline, TransformsKeepTheCachedSamplesRight) {
  auto s = wave();
  const auto before = s->clone();
  const auto& b = static_cast<const CEditableSpline&>(*before);
  // A translation shifts the samples instead of making them again.
  s->translate6d({10, 0, 0, 0, 0, 0});
  ASSERT_EQ(s->samples().size(), b.samples().size());
  for (size_t i = 0; i < s->samples().size(); ++i) {
    EXPECT_EQ(s->samples()[i].x, b.samples()[i].x + 10);
    EXPECT_EQ(s->vertices[i].x, b.vertices[i].x + 10);
  }
  EXPECT_EQ(s->bounds.minX, b.bounds.minX + 10);
  EXPECT_EQ(s->bounds.maxY, b.bounds.maxY);
  EXPECT_EQ(s->startPos.x, b.startPos.x + 10);
  // Tiny and non-positive scales do nothing; a real one scales the length.
  s->translate6d({-10, 0, 0, 0, 0, 0});
  for (double k : {1.000005, 0.999995, 0.0, 0.000001}) s->scale({3, 3, 0, 0, 0, 0}, k);
  EXPECT_TRUE(s->isSameAs(b, 1e-12));
  s->scale({0, 0, 0, 0, 0, 0}, 2.0);
  EXPECT_NEAR(s->xyLength, 2 * b.xyLength, 1e-6);
  EXPECT_NEAR(s->aTravel, 90, 1e-12);
  // A quarter turn turns the samples and the box; z stays.
  auto r = wave();
  r->rotate({0, 0}, kPi / 2);
  EXPECT_NEAR(r->samples()[5].x, -b.samples()[5].y, 1e-9);
  EXPECT_NEAR(r->samples()[5].y, b.samples()[5].x, 1e-9);
  EXPECT_EQ(r->samples()[5].z, b.samples()[5].z);
  EXPECT_NEAR(r->bounds.maxX, -b.bounds.minY, 1e-9);
  EXPECT_NEAR(r->endPos.y, 30, 1e-9);
  // Mirroring keeps length and flips the shape.
  auto m = wave();
  m->mirror({0, 1}, true);
  EXPECT_NEAR(m->xyLength, b.xyLength, 1e-9);
  EXPECT_NEAR(m->endPos.y, 2 - 5, 1e-9);
  EXPECT_FALSE(m->isPlanar());
  EXPECT_TRUE(loop()->isPlanar());
}

TEST(Spline, SplitIntoSmoothPieces) {
  // A kinked definition (a knot three times with a corner) and a doubled control point at a
  // double knot both come apart; pieces of three points or fewer are left as they are.
  SplinePiece kinked;
  kinked.controlPoints = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1, 0}, {4, 3, 0}, {6, 0, 0}, {7, 0, 0}};
  kinked.knots = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
  CEditableSpline s;
  ASSERT_TRUE(s.setSpline(kinked, {}, {}));
  std::vector<SplinePiece> pieces;
  ASSERT_TRUE(s.splitAt(pieces));
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].controlPoints.back(), (Point3d{3, 1, 0}));
  EXPECT_EQ(pieces[1].controlPoints.front(), (Point3d{3, 1, 0}));

  SplinePiece doubled;
  doubled.controlPoints = {{0, 0, 0}, {2, 2, 0}, {4, 2, 0}, {5, 0, 0}, {5, 0.01, 0}, {6, 3, 0}, {8, 3, 0}, {9, 0, 0}};
  doubled.knots = {0, 0, 0, 0, 0.3, 0.5, 0.505, 0.7, 1, 1, 1, 1};
  ASSERT_TRUE(s.setSpline(doubled, {}, {}));
  ASSERT_TRUE(s.splitAt(pieces));
  ASSERT_EQ(pieces.size(), 2u);
  for (const SplinePiece& p : pieces) {
    EXPECT_EQ(p.knots.size(), p.controlPoints.size() + 4);
    EXPECT_EQ(p.knots[0], p.knots[3]);
  }
  // A smooth fit stays whole.
  EXPECT_FALSE(wave()->splitAt(pieces));
  EXPECT_EQ(pieces.size(), 1u);
}

TEST(Spline, StraightAndShort) {
  SplinePiece line;
  line.fitPoints = {{0, 0, 0}, {1, 1, 0}, {3, 3, 0}};
  CEditableSpline s;
  ASSERT_TRUE(s.setSpline(line, {}, {}));
  Point3d ends[2];
  EXPECT_TRUE(s.isStraight(ends, 0.00001));
  EXPECT_LT(dist3(ends[1], {3, 3, 0}), 1e-12);
  EXPECT_FALSE(wave()->isStraight(ends, 0.00001));
  // Two consecutive control points that coincide make any positive length too long for it.
  SplinePiece cusp;
  cusp.controlPoints = {{0, 0, 0}, {5, 5, 0}, {5, 5, 0}, {10, 0, 0}};
  cusp.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  ASSERT_TRUE(s.setSpline(cusp, {}, {}));
  EXPECT_TRUE(s.isShorterThan(0, 1e-9));
  EXPECT_FALSE(wave()->isShorterThan(0, 0.5));
  EXPECT_TRUE(wave()->isShorterThan(0, 1000));
}

TEST(Spline, PropertyRowsOfTheMachineAxes) {
  auto s = wave();
  GraphPropRecord values{};
  GraphPropMask mask{};
  s->fillProperties(values, mask);
  EXPECT_NEAR(values[GraphProp::Len_x + 2], s->zMax() - s->zMin(), 1e-15);
  EXPECT_EQ(values[GraphProp::Len_x + 5], -30);
  // A change of c taken to 0 flattens the c axis; the negative change itself was kept as it was.
  EXPECT_FALSE(s->applyProperties(values));
  values[GraphProp::Len_x + 5] = 0;
  EXPECT_TRUE(s->applyProperties(values));
  EXPECT_EQ(s->endPos.c, 10);
  // b does not turn: a value makes it turn.
  s->fillProperties(values, mask);
  values[GraphProp::Len_x + 4] = 12;
  EXPECT_TRUE(s->applyProperties(values));
  EXPECT_EQ(s->endPos.b, 12);

  // A flat curve given a height rises evenly from its start.
  auto flat = loop();
  flat->fillProperties(values, mask);
  values[GraphProp::Len_x + 2] = 4;
  EXPECT_TRUE(flat->applyProperties(values));
  EXPECT_NEAR(flat->zMax() - flat->zMin(), 4, 1e-9);
  EXPECT_EQ(flat->definition().controlPoints.back().z, 4);
  // And set flat again, all its control points at the anchor's height.
  flat->fillProperties(values, mask);
  values[GraphProp::Len_x + 2] = 0;
  EXPECT_TRUE(flat->applyProperties(values));
  EXPECT_NEAR(flat->zMax() - flat->zMin(), 0, 1e-12);
}

TEST(Spline, KeyPointsAndMemory) {
  auto s = wave();
  std::vector<Point2d> keys;
  s->getKeyPoints(keys);
  // Six control points: three steps through the vertex buffer, then its last point.
  ASSERT_GE(keys.size(), 4u);
  EXPECT_EQ(keys.front(), s->vertices.front());
  EXPECT_EQ(keys.back(), s->vertices.back());
  CEditableSpline empty;
  empty.getKeyPoints(keys);
  EXPECT_TRUE(keys.empty());
  const int expected = 16 * (3 * (6 + 4 + 13) + 10) + 72 * static_cast<int>(s->samples().size()) + 6 + 4 +
                       16 * static_cast<int>(s->vertices.size()) + 4;
  EXPECT_EQ(s->memorySize(), expected);
}

TEST_F(SplineFile, RecordRoundTripAndPreview) {
  auto s = wave();
  const fs::path path = dir / "spline.jwd";
  CSerialEng out;
  ASSERT_TRUE(out.openWrite(path, false));
  s->save(out, 0);
  ASSERT_TRUE(out.closeWrite());

  CSerialEng in;
  ASSERT_TRUE(in.openRead(path));
  auto back = newEditableGlyph(GlyphType::Spline);
  ASSERT_TRUE(back);
  ASSERT_TRUE(back->load(in, 14, false));
  EXPECT_TRUE(in.closeRead());
  EXPECT_TRUE(back->isSameAs(*s, 1e-5));
  EXPECT_NEAR(back->xyLength, s->xyLength, 1e-4);
  EXPECT_TRUE(isNearAxis(back->endPos, s->endPos, 1e-5));
  const auto& loaded = static_cast<const CEditableSpline&>(*back);
  EXPECT_TRUE(loaded.definition().fitPoints.empty());  // fit points are not stored
  EXPECT_EQ(loaded.definition().degree, 3);

  // The preview load shows the control polygon with zero end positions.
  CSerialEng light;
  ASSERT_TRUE(light.openRead(path));
  CEditableSpline preview;
  ASSERT_TRUE(preview.load(light, 14, true));
  EXPECT_TRUE(preview.samples().empty());
  ASSERT_EQ(preview.vertices.size(), 6u);
  EXPECT_EQ(preview.endPos.a, 0);
  double polygon = 0;
  for (size_t i = 1; i < 6; ++i) polygon += distance2d(preview.vertices[i - 1], preview.vertices[i]);
  EXPECT_NEAR(preview.xyLength, polygon, 1e-12);
  EXPECT_EQ(preview.pathLength, preview.xyLength);
}

TEST_F(SplineFile, BrokenRecordsAreRefused) {
  const std::string pose = "0,0,0,0,0,0\r\n";
  const std::string four = "0,0,0\r\n1,1,0\r\n2,0,0\r\n3,1,0\r\n";
  struct Case {
    const char* what;
    std::string lines;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"good", "0\r\n3\r\n4\r\n" + four + "8\r\n0\r\n0\r\n0\r\n0\r\n1\r\n1\r\n1\r\n1\r\n" + pose + pose, true},
      {"4 points, 7 knots", "0\r\n3\r\n4\r\n" + four + "7\r\n0\r\n0\r\n0\r\n0\r\n1\r\n1\r\n1\r\n" + pose + pose, false},
      {"3 points", "0\r\n3\r\n3\r\n0,0,0\r\n1,1,0\r\n2,0,0\r\n7\r\n0\r\n0\r\n0\r\n0\r\n1\r\n1\r\n1\r\n" + pose + pose, false},
      {"huge count", "0\r\n3\r\n2000000000\r\n" + four, false},
      {"negative count", "0\r\n3\r\n-5\r\n", false},
      {"garbled knot", "0\r\n3\r\n4\r\n" + four + "8\r\n0\r\n0\r\n0\r\n0\r\n1\r\n1x\r\n1\r\n1\r\n" + pose + pose, false},
      {"garbled count", "0\r\n3\r\n4 points\r\n" + four, false},
      {"missing end position", "0\r\n3\r\n4\r\n" + four + "8\r\n0\r\n0\r\n0\r\n0\r\n1\r\n1\r\n1\r\n1\r\n" + pose, false},
  };
  for (const Case& c : cases) {
    CSerialEng in;
    ASSERT_TRUE(in.openRead(raw(c.lines))) << c.what;
    CEditableSpline s;
    EXPECT_EQ(s.load(in, 14, false), c.ok) << c.what;
    EXPECT_EQ(s.hasAnalyser(), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_TRUE(s.definition().controlPoints.empty()) << c.what;
    }
  }
}

TEST(Spline, ImportedDefinitionIsRepairedThenShown) {
  // A definition as other programs write it: a doubled first point, knots that do not fit.
  NurbsCurve2d curve;
  curve.controlPoints = {{0, 0}, {0.005, 0}, {5, 5}, {10, 0}};
  curve.knots = {0, 0.2, 0.4};
  curve.trimDuplicateEnds();
  ASSERT_EQ(curve.controlPoints.size(), 3u);
  curve.makeClampedKnots();
  ASSERT_EQ(curve.controlPoints.size(), 4u);
  EXPECT_EQ(curve.knots, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
  CEditableSpline s;
  ASSERT_TRUE(s.setFitPoints(curve));
  EXPECT_TRUE(s.hasAnalyser());
  EXPECT_TRUE(s.samples().empty());
  EXPECT_EQ(s.vertices, (std::vector<Point2d>{{0, 0}, {5, 5}, {10, 0}, {10, 0}}));
  EXPECT_NEAR(s.xyLength, 2 * std::sqrt(50.0), 1e-12);
  EXPECT_TRUE(isNearAxis(s.endPos, {10, 0, 0, 0, 0, 0}, 0));
}

namespace {

// Records what a primitive draws.
struct RecordingPainter : IGlyphPainter {
  std::vector<std::vector<Point2d>> strips;
  std::vector<Point2d> squares;
  int stippleFactor = 0;
  uint16_t stipplePattern = 0;
  double red = 0, green = 0, blue = 0;
  int saved = 0;
  void drawPointList(std::span<const Point2d> points, int) override { strips.emplace_back(points.begin(), points.end()); }
  void drawLine(const Point2d&, const Point2d&) override {}
  void fillSquare(const Point2d& c, double) override { squares.push_back(c); }
  void fillCircle(const Point2d&, double) override {}
  void drawArrowHead(const Point2d&, const Point2d&, double) override {}
  void setColor(double r, double g, double b) override { red = r, green = g, blue = b; }
  void enableStipple(int factor, uint16_t pattern) override { stippleFactor = factor, stipplePattern = pattern; }
  void disableStipple() override {}
  void saveAttributes() override { ++saved; }
  void restoreAttributes() override { --saved; }
  void setLineWidth(double) override {}
};

}  // namespace

TEST(Spline, HandlesAndDragPreview) {
  RecordingPainter painter;
  setGlyphPainter(&painter);
  auto s = loop();
  s->drawHandles({}, 1);
  s->drawDragPreview({}, 1);
  EXPECT_TRUE(painter.squares.empty() && painter.strips.empty());
  s->selected = true;
  s->drawHandles({}, 1);
  EXPECT_EQ(painter.squares.size(), 5u);
  ASSERT_EQ(painter.strips.size(), 1u);
  EXPECT_EQ(painter.strips[0].size(), 5u);  // the control polygon, dotted
  EXPECT_EQ(painter.stippleFactor, 1);
  EXPECT_EQ(painter.stipplePattern, 0x1111);
  EXPECT_EQ(painter.red, 0.6);
  EXPECT_EQ(painter.saved, 0);
  // The preview follows the drag and ends with it.
  painter.strips.clear();
  ASSERT_TRUE(s->beginDrag({10, 10}, 0.1));
  ASSERT_TRUE(s->setHandleTarget({20, 20}));
  s->drawDragPreview({}, 1);
  ASSERT_EQ(painter.strips.size(), 1u);
  double far = 0;
  for (const Point2d& p : painter.strips[0]) far = std::max(far, p.x);
  EXPECT_GT(far, 11.0);
  EXPECT_EQ(s->definition().controlPoints[2], (Point3d{10, 10, 0}));  // not moved before the end
  ASSERT_TRUE(s->endDrag({20, 20}));
  painter.strips.clear();
  s->drawDragPreview({}, 1);
  EXPECT_TRUE(painter.strips.empty());
  setGlyphPainter(nullptr);
}

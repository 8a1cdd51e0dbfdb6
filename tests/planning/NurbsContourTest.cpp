/*
 * Checks the 2D and six-axis contours against answers worked out by hand for lines, arcs and
 * splines: lengths, tangents, outlines and the points that carry a speed limit radius. Such a
 * point holds its distance from the point before it, so the distances of a list add up to the
 * length of the stretch. The table tests call the free functions in `contour` on small hand-built
 * length tables, which pins down selection and finishing without a real curve. The later tests
 * drive whole contour objects, where a changed start or end fraction is followed by updateLength
 * before the length is read.
 */
#include "app/planning/NurbsContour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <string>
#include <vector>

using contour::LengthTableNode;
using contour::SplineStretch;

namespace {

constexpr double kPi = geo::kPi;

// Sums the steps between neighbouring points; the result should equal the length of the stretch
// the list covers.
double totalDistance(const std::vector<SpeedLimitPoint>& pts) {
  return std::accumulate(pts.begin(), pts.end(), 0.0,
                         [](double s, const SpeedLimitPoint& p) { return s + p.distance; });
}

// Each wanted pair is the distance from the previous point, then the radius.
void expectPoints(const std::vector<SpeedLimitPoint>& got,
                  const std::vector<std::pair<double, double>>& want, const std::string& what) {
  // Guards the indexing below. A failed ASSERT leaves just this helper, so the calling test goes
  // on after a size mismatch.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_NEAR(got[i].distance, want[i].first, 1e-9) << what << " point " << i;
    EXPECT_NEAR(got[i].radius, want[i].second, 1e-9) << what << " point " << i;
  }
}

// An S-shaped cubic: two bends of opposite sense.
NurbsCurve2d sCurve() {
  NurbsCurve2d def;
  // Nine knots for five control points of degree 3 (5 + 3 + 1). The fourfold end knots make the
  // curve start and end on its outer control points.
  def.knots = {0, 0, 0, 0, 0.5, 1, 1, 1, 1};
  def.controlPoints = {{0, 0}, {4, 0}, {5, 3}, {6, 6}, {10, 6}};
  def.degree = 3;
  return def;
}

// Table nodes along +x at the given arc lengths (parameter = arc length), with curvature² c.
std::vector<LengthTableNode> nodesAlongX(const std::vector<double>& s, const std::vector<double>& c) {
  std::vector<LengthTableNode> nodes;
  // Position and parameter hold the same number, and the tangent is (1, 0). The last field is the
  // square root of c, so c = 0.01 means curvature 0.1 and radius 10.
  for (size_t i = 0; i < s.size(); ++i) nodes.push_back({s[i], s[i], 1, 0, 0, 0, std::sqrt(c[i])});
  return nodes;
}

// Needs a non-empty table. The fractions and end radii keep their defaults; a test that wants a
// part of the table changes them afterwards.
SplineStretch wholeStretch(const std::vector<LengthTableNode>& nodes) {
  SplineStretch st;
  st.fullLength = nodes.back().s;
  st.startParameter = nodes.front().t;
  st.endParameter = nodes.back().t;
  return st;
}

TEST(NurbsContour, LineAndArcGiveThreeEvenPoints) {
  CNurbsContour line;
  // The sides are 6 and 8, so the length is 10 and the middle point lies at 5. A straight piece
  // reports the radius 10000.
  line.setLine({1, 1}, {7, 9});
  expectPoints(line.speedLimitPoints(), {{0, 10000}, {5, 10000}, {5, 10000}}, "10 mm line");

  CNurbsContour arc;
  // A sweep of 2 radians at radius 3 gives length 6, split into two steps of 3.
  arc.setArc(ArcGeom::make({0, 0}, 3, 0.5, 2.5), 0.0, 1.0);
  EXPECT_DOUBLE_EQ(arc.length, 6.0);
  expectPoints(arc.speedLimitPoints(), {{0, 3}, {3, 3}, {3, 3}}, "arc r3 l6");
}

TEST(NurbsContour, ArcKeepsTheStretchBetweenFractions) {
  // Clockwise quarter circle of radius 2 from 90 to 0 degrees; keep its middle half.
  CNurbsContour c;
  // The sweep is -90 degrees, so the fractions 0.25 and 0.75 fall at 67.5 and 22.5 degrees. The 45
  // degrees left at radius 2 measure pi / 2.
  c.setArc(ArcGeom::make({1, 1}, 2, kPi / 2, 0), 0.25, 0.75);
  EXPECT_NEAR(c.arc.startAngle, 3 * kPi / 8, 1e-12);
  EXPECT_NEAR(c.arc.endAngle, kPi / 8, 1e-12);
  EXPECT_NEAR(c.length, kPi / 2, 1e-12);
  EXPECT_NEAR(c.arc.startPoint.x, 1 + 2 * std::cos(3 * kPi / 8), 1e-12);
  const Point2d t = c.tangentAt(0.0);  // clockwise: (sin, -cos) at the start angle
  EXPECT_NEAR(t.x, std::sin(3 * kPi / 8), 1e-12);
  EXPECT_NEAR(t.y, -std::cos(3 * kPi / 8), 1e-12);
  std::vector<Point2d> outline;
  c.outlinePoints(outline);
  ASSERT_GE(outline.size(), 3u);
  // Compared exactly: the outline has to reuse the arc's stored end points, not recompute them
  // with rounding.
  EXPECT_EQ(outline.front(), c.arc.startPoint);
  EXPECT_EQ(outline.back(), c.arc.endPoint);
}

TEST(NurbsContour, RadiusOfCurvature) {
  // The radius is one over the length of the curvature vector, held between 0.001 and 10000.
  // (-0.3, 0.4, 0) has length 0.5 and gives 2; 0.00005 would give 20000 and is cut to 10000; a
  // zero vector also gives 10000.
  struct Case {
    double kx, ky, kz, radius;
  } cases[] = {{0, 0.00005, 0, 10000},   {60000, 50000, 0, 0.001}, {0.5, 0, 0, 2},
               {0, 0, 0.25, 4},          {0, 0, 0, 10000},         {-0.3, 0.4, 0, 2}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(contour::radiusOfCurvature(c.kx, c.ky, c.kz), c.radius) << c.kx << " " << c.ky;
}

TEST(NurbsContour, SelectionFromHandMadeTables) {
  // Curvature peaks at 1.0 and 1.05 mm: only the sharper survives; the walk adds a point more
  // than 3 mm after the last one.
  {
    // The peaks have curvature 1 and 2, radii 1 and 0.5, and lie 0.05 mm apart. The one at 1.05
    // stays, which leaves 1.45 mm to the end.
    const auto nodes = nodesAlongX({0, 1.0, 1.025, 1.05, 2.5}, {0.01, 1.0, 0.5, 4.0, 0.01});
    auto pts = contour::selectSplineSpeedLimits(nodes, wholeStretch(nodes));
    expectPoints(pts, {{0, 10}, {1.05, 0.5}, {1.45, 10}}, "near peaks");
  }
  {
    std::vector<double> s, c;
    // Flat curvature has no peaks, so the spacing rule alone adds points. The entry at 3 is not
    // more than 3 mm away, so the points fall at 4 and 8, and the end follows after 2.
    for (int i = 0; i <= 10; ++i) {
      s.push_back(i);
      c.push_back(1e-10);
    }
    const auto nodes = nodesAlongX(s, c);
    auto pts = contour::selectSplineSpeedLimits(nodes, wholeStretch(nodes));
    expectPoints(pts, {{0, 10000}, {4, 10000}, {4, 10000}, {2, 10000}}, "every 3 mm");
  }
  {
    // The tangent turns by 40 degrees between two entries: a kink, radius raised to 0.001.
    auto nodes = nodesAlongX({0, 1, 2, 3}, {0.01, 0.01, 0.01, 0.01});
    // Entries 2 and 3 share the turned tangent, so the jump lies between entries 1 and 2 alone.
    // The point is put on the later entry, at 2 mm.
    nodes[2].tx = nodes[3].tx = std::cos(40 * kPi / 180);
    nodes[2].ty = nodes[3].ty = std::sin(40 * kPi / 180);
    auto pts = contour::selectSplineSpeedLimits(nodes, wholeStretch(nodes));
    contour::finishSpeedLimitPoints(pts, true);
    expectPoints(pts, {{0, 10}, {2, 0.001}, {1, 10}}, "kink");
  }
  {
    // A stretch of the table: entries outside it are not used, the distances cover only it.
    const auto nodes = nodesAlongX({0, 1, 2, 3, 4}, {0.01, 0.04, 0.01, 0.04, 0.01});
    // The ends at 0.5 and 2.5 mm fall between entries, so their radii come from the stretch itself
    // (7 and 8). Inside lie the entries at 1 mm (radius 5) and 2 mm (radius 10).
    SplineStretch st = wholeStretch(nodes);
    st.startFraction = 0.125;  // 0.5 mm
    st.endFraction = 0.625;    // 2.5 mm
    st.startParameter = 0.5;
    st.endParameter = 2.5;
    st.startRadius = 7;
    st.endRadius = 8;
    auto pts = contour::selectSplineSpeedLimits(nodes, st);
    expectPoints(pts, {{0, 7}, {0.5, 5}, {1, 10}, {0.5, 8}}, "stretch");
    EXPECT_NEAR(totalDistance(pts), 2.0, 1e-12);
  }
}

TEST(NurbsContour, FinishingRules) {
  // The 0.5 mm gap between two tight points is halved by a new point of radius 1, so the total
  // stays 2.5 mm. The 0.02 radius becomes 0.05, while the last point keeps its 0.01.
  std::vector<SpeedLimitPoint> pts{{0, 1, 0}, {1, 0.01, 0}, {0.5, 0.02, 0}, {1, 0.01, 0}};
  contour::finishSpeedLimitPoints(pts, true);
  expectPoints(pts, {{0, 1}, {1, 0.01}, {0.25, 1.0}, {0.25, 0.05}, {1, 0.01}}, "spline");

  // With the flag off, the inner radius is raised to 0.001 and both end points keep 0.0005. The
  // second gap is split, the first is not.
  std::vector<SpeedLimitPoint> arc{{0, 0.0005, 0}, {0.2, 0.0005, 0}, {0.2, 0.0005, 0}};
  contour::finishSpeedLimitPoints(arc, false);
  expectPoints(arc, {{0, 0.0005}, {0.2, 0.001}, {0.1, 1.0}, {0.1, 0.0005}}, "tiny arc");
}

TEST(NurbsContour, ParameterAtInterpolatesAndExtrapolates) {
  // Length grows unevenly with the parameter. Half of 3 is 1.5, a quarter of the way from 1 to 3,
  // hence 0.5 + 0.25 * 0.5 = 0.625. Outside the table the end slopes carry on: 1.5 means length
  // 4.5 and parameter 1.375.
  std::vector<SplineLengthEntry2d> table(3);
  table[0].t = 0, table[0].s = 0;
  table[1].t = 0.5, table[1].s = 1;
  table[2].t = 1.0, table[2].s = 3;
  EXPECT_DOUBLE_EQ(contour::parameterAtFraction(table, 0.5), 0.625);
  EXPECT_DOUBLE_EQ(contour::parameterAtFraction(table, 1.5), 1.375);
  EXPECT_DOUBLE_EQ(contour::parameterAtFraction(table, -0.1), -0.15);
  EXPECT_DOUBLE_EQ(contour::parameterAtFraction(table, 1.0), 1.0);
  // A single entry has no interval to interpolate in, so the answer is 0.
  EXPECT_EQ(contour::parameterAtFraction(std::vector<SplineLengthEntry2d>(1), 0.5), 0.0);
}

TEST(NurbsContour, SplineSegmentAnswersOnItsStretch) {
  CNurbsContour c;
  ASSERT_TRUE(c.setDefinition(sCurve(), CNurbsContour::kDefined));
  const double full = c.fullLength();
  // The straight distance between the ends is already about 11.66, so a smaller length would mean
  // a wrong measurement.
  ASSERT_GT(full, 10.0);
  c.startFraction = 0.2;
  c.endFraction = 0.9;
  c.updateLength();
  EXPECT_NEAR(c.length, 0.7 * full, 1e-12);

  // Samples of the stretch meet pointAt at the same length fractions.
  std::vector<Point2d> pts;
  // sampleFractions counts fractions within the stretch, while pointAt here takes fractions of the
  // full curve: 0.5 of the stretch is 0.2 + 0.5 * 0.7 = 0.55.
  c.sampleFractions({0.0, 0.5, 1.0}, pts);
  ASSERT_EQ(pts.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const Point2d q = c.pointAt(0.2 + 0.35 * i);
    EXPECT_NEAR(pts[i].x, q.x, 1e-9);
    EXPECT_NEAR(pts[i].y, q.y, 1e-9);
  }
  // The sampled points lie at those arc lengths: chords never exceed the arcs between them.
  EXPECT_LT(distance2d(pts[0], pts[1]), 0.35 * full);
  // The lower bound catches samples that bunch together, which the chord test above would let
  // pass.
  EXPECT_GT(distance2d(pts[0], pts[1]), 0.3 * full);

  const auto limits = c.speedLimitPoints();
  ASSERT_GE(limits.size(), 3u);
  EXPECT_NEAR(totalDistance(limits), c.length, 1e-9);
  // The two end points are left out because finishing does not raise their radii.
  for (size_t i = 1; i + 1 < limits.size(); ++i) EXPECT_GE(limits[i].radius, 0.001);
  // The bends are sharper than the straight ends.
  double sharpest = 1e9;
  for (const auto& p : limits) sharpest = std::min(sharpest, p.radius);
  EXPECT_LT(sharpest, 5.0);

  std::vector<Point2d> outline;
  c.outlinePoints(outline);
  ASSERT_GE(outline.size(), 3u);
  EXPECT_NEAR(distance2d(outline.front(), c.pointAt(0.2)), 0, 1e-12);
  EXPECT_NEAR(distance2d(outline.back(), c.pointAt(0.9)), 0, 1e-12);
}

TEST(NurbsContour, StraightSplineCountsAsLine) {
  NurbsCurve2d def;
  def.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  // Unevenly spaced control points on one diagonal: the speed along the parameter varies but the
  // shape is straight, so the answer must match that of a line of length sqrt(32).
  def.controlPoints = {{0, 0}, {1, 1}, {2, 2}, {4, 4}};
  CNurbsContour c;
  ASSERT_TRUE(c.setDefinition(def, CNurbsContour::kDefined));
  const double l = std::sqrt(32.0);
  expectPoints(c.speedLimitPoints(), {{0, 10000}, {l / 2, 10000}, {l / 2, 10000}}, "straight");
}

TEST(NurbsContour, FitPointsDropsNearDuplicatesAndKeepsTheLastPoint) {
  CNurbsContour c;
  // The second point is too close to the first and is dropped. The last is too close to (10, 0)
  // and takes its place, so the curve still ends exactly where the input does.
  ASSERT_TRUE(c.fitPoints({{0, 0}, {0.0005, 0.0002}, {5, 1}, {10, 0}, {10.0005, 0}}, {1, 0}, {1, 0}));
  EXPECT_EQ(c.kind, CNurbsContour::kFitted);
  ASSERT_EQ(c.definition.fitPoints.size(), 3u);
  EXPECT_EQ(c.definition.fitPoints.back(), (Point2d{10.0005, 0}));
  EXPECT_FALSE(c.definition.controlPoints.empty());
  const Point2d end = c.pointAt(1.0);
  EXPECT_NEAR(end.x, 10.0005, 1e-9);
  EXPECT_NEAR(end.y, 0.0, 1e-9);
  EXPECT_NEAR(c.length, c.fullLength(), 0);

  CNurbsContour none;
  // These two count as one point, and one point is not enough for a curve. After the refused fit
  // the queries below must answer empty or zero.
  EXPECT_FALSE(none.fitPoints({{1, 1}, {1.0009, 1.0009}}, {1, 0}, {1, 0}));
  EXPECT_FALSE(none.fitPoints({{1, 1}}, {1, 0}, {1, 0}));
  EXPECT_TRUE(none.speedLimitPoints().empty());
  EXPECT_EQ(none.fullLength(), 0.0);
  std::vector<Point2d> pts;
  none.sampleFractions({0.5}, pts);
  EXPECT_TRUE(pts.empty());
}

TEST(NurbsContour6d, LineArcAndSplineOnSixAxes) {
  // A line turning A by 30 degrees over 10 mm: A's travel dominates.
  CNurbsContour6d line;
  // The x-y distance is 10 and A turns by 30, so the length is 30. Tangents are per unit of that
  // travel: x gives 6 / 30 = 0.2 and A gives 1.
  line.setLine({0, 0, 1, 0, 0, 0}, {6, 8, 1, 30, 0, 0});
  EXPECT_DOUBLE_EQ(line.length, 30.0);
  expectPoints(line.speedLimitPoints(), {{0, 10000}, {15, 10000}, {15, 10000}}, "line 6d");
  const AxisPosition t = line.tangentAt(0.5);
  EXPECT_DOUBLE_EQ(t.x, 0.2);
  EXPECT_DOUBLE_EQ(t.y, 8.0 / 30);
  EXPECT_DOUBLE_EQ(t.a, 1.0);
  EXPECT_DOUBLE_EQ(line.pointAt(0.5).a, 15.0);

  // Half of a half circle: z and c follow the kept share.
  ArcSpec spec;
  spec.arc = ArcGeom::make({0, 0}, 10, 0, kPi);
  spec.startPos = {10, 0, 0, 0, 0, 0};
  spec.endPos = {-10, 0, 4, 0, 0, 8};
  CNurbsContour6d arc;
  // The kept half starts at 90 degrees, at (0, 10), with z at 2 and C at 4. Its middle therefore
  // has C at 6, halfway from 4 to 8.
  arc.setArc(spec, 0.5, 1.0);
  EXPECT_NEAR(arc.arcStart.z, 2, 1e-12);
  EXPECT_NEAR(arc.arcStart.x, 0, 1e-12);
  EXPECT_NEAR(arc.arcStart.y, 10, 1e-12);
  EXPECT_NEAR(arc.length, 5 * kPi, 1e-12);
  const AxisPosition mid = arc.pointAt(0.5);
  EXPECT_NEAR(std::hypot(mid.x, mid.y), 10, 1e-12);
  EXPECT_NEAR(mid.c, 6, 1e-12);
  expectPoints(arc.speedLimitPoints(), {{0, 10}, {2.5 * kPi, 10}, {2.5 * kPi, 10}}, "arc 6d");

  // A spline rising in z whose C travel dominates: distances stretched to the dominant travel.
  SplinePiece piece;
  piece.knots = {0, 0, 0, 0, 1, 1, 1, 1};
  piece.controlPoints = {{0, 0, 0}, {3, 0, 1}, {6, 3, 2}, {6, 6, 3}};
  CNurbsContour6d sp;
  ASSERT_TRUE(sp.setDefinition(piece, {0, 0, 0, 0, 0, 0}, {6, 6, 3, 0, 0, 100}));
  const double full = sp.fullLength();
  EXPECT_GT(full, 9.0);
  // The curve measures a little over 9 while C travels 100, so lengths and point distances are
  // counted in C's travel.
  EXPECT_DOUBLE_EQ(sp.length, 100.0);
  const auto limits = sp.speedLimitPoints();
  EXPECT_NEAR(totalDistance(limits), 100.0, 1e-9);
  std::vector<AxisPosition> poses;
  sp.samplePoses({0.0, 0.25, 1.0}, poses);
  ASSERT_EQ(poses.size(), 3u);
  EXPECT_NEAR(poses[1].c, 25, 1e-12);
  const AxisPosition q = sp.pointAt(0.25);
  EXPECT_NEAR(poses[1].x, q.x, 1e-9);
  EXPECT_NEAR(poses[1].z, q.z, 1e-9);
  EXPECT_NEAR(poses[2].x, 6, 1e-9);
  EXPECT_NEAR(poses[2].z, 3, 1e-9);
  // Tangent: x and y of the curve's unit tangent, z 0, the rotary axes per unit of travel.
  const AxisPosition ts = sp.tangentAt(0.0);
  // The first control leg is (3, 0, 1), of length sqrt(10). The z share is left out of the result,
  // yet x is still divided by the 3D length.
  EXPECT_NEAR(ts.x, 3 / std::sqrt(10.0), 1e-9);
  EXPECT_EQ(ts.z, 0.0);
  EXPECT_NEAR(ts.c, 1.0, 1e-12);

  // On a stretch the rotary axes move by the stretch's share of their travel.
  sp.startFraction = 0.5;
  sp.updateLength();
  // Half of C's travel remains, so the length is 50 and C still moves 1 per unit of it. Fraction 0
  // now means the start of the stretch, where C is 50.
  EXPECT_DOUBLE_EQ(sp.length, 50.0);
  EXPECT_NEAR(sp.tangentAt(0.0).c, 1.0, 1e-12);
  EXPECT_NEAR(sp.pointAt(0.0).c, 50, 1e-12);
}

}  // namespace

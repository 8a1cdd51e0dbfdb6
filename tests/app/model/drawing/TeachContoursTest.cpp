// Taught points into contours: contour breaks, waypoints, spot welds, rotary unwrap, speed lists.
#include <gtest/gtest.h>

#include <cmath>

#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/TeachProgram.h"
#include "tests/app/model/drawing/TeachFixtures.h"

using namespace teachfix;

namespace {

using Contours = std::vector<std::unique_ptr<CGlyContour>>;

// Runs the points through a program of its own, which is gone on return; the contours own what the
// checks look at. Bit i of the mask marks axis i as rotary and radii[i] is that axis's radius, so
// 1 << 3 with a fourth radius of 50 concerns the axis a.
Contours build(const std::vector<TeachPoint>& list, int mask = 0, std::array<double, 4> radii = {0, 0, 0, 0}) {
  CTeachProgram t;
  load(t, list);
  Contours out;
  t.buildContours(out, mask, radii);
  return out;
}

// One line per contour: layer, element types, start and end x/y.
struct Shape {
  int layer;
  std::vector<int> types;
  Point2d start, end;
  // Lets a whole list of shapes be compared in one EXPECT_EQ.
  bool operator==(const Shape&) const = default;
};

std::vector<Shape> shapesOf(const Contours& list) {
  std::vector<Shape> out;
  for (const auto& c : list) {
    Shape s{c->layer, {}, xyOf(c->startPos), xyOf(c->endPos)};
    for (const ContourElement& e : c->elements) s.types.push_back(e.primitive->type);
    out.push_back(s);
  }
  return out;
}

// GoogleTest finds this function by argument lookup, so it must stay in the namespace of Shape;
// without it a failed comparison would not show the shapes in this form.
void PrintTo(const Shape& s, std::ostream* os) {
  *os << "{layer " << s.layer << ", types";
  for (int t : s.types) *os << " " << t;
  *os << ", (" << s.start.x << "," << s.start.y << ")->(" << s.end.x << "," << s.end.y << ")}";
}

constexpr int P = GlyphType::Point, S = GlyphType::Segment, A = GlyphType::Arc, B = GlyphType::Spline;

}  // namespace

// Each case gives the taught points and the contours expected from them, in order. An idle point
// with no process leg after it stands alone as a point on layer 10, while a spot weld after other
// points becomes a point on layer 0. In the spline case one spline point gives a straight leg, two
// give an arc and three give a spline, hence S, S, A, S, B.
TEST(TeachContours, BreaksWaypointsAndSpotWelds) {
  struct Case {
    const char* name;
    std::vector<TeachPoint> points;
    std::vector<Shape> expected;
  };
  const Case cases[] = {
      {"an idle point starts the next contour",
       {pt(0, 0, 0, 0, 2), pt(10, 0, 0, 0, 2), idle(20, 0), pt(30, 0, 0, 0, 3)},
       {{2, {S}, {0, 0}, {10, 0}}, {3, {S}, {20, 0}, {30, 0}}}},
      {"two idle points in a row and an idle point at the end",
       {pt(0, 0), pt(10, 0), idle(20, 0), idle(30, 0), pt(40, 0), idle(50, 0)},
       {{0, {S}, {0, 0}, {10, 0}}, {10, {P}, {20, 0}, {20, 0}}, {0, {S}, {30, 0}, {40, 0}}, {10, {P}, {50, 0}, {50, 0}}}},
      {"a spot weld ends the contour, lies on layer 0 and starts the next leg",
       {pt(0, 0, 0, 0, 3), pt(10, 0, 0, 0, 3), weld(20, 0, 3), pt(30, 0, 0, 0, 3)},
       {{3, {S}, {0, 0}, {10, 0}}, {0, {P}, {20, 0}, {20, 0}}, {3, {S}, {20, 0}, {30, 0}}}},
      {"a leading idle point, an idle point before a spot weld",
       {pt(0, 0), idle(10, 0), weld(20, 0, 5), pt(30, 0, 0, 0, 5)},
       {{10, {P}, {0, 0}, {0, 0}}, {10, {P}, {10, 0}, {10, 0}}, {0, {P}, {20, 0}, {20, 0}}, {5, {S}, {20, 0}, {30, 0}}}},
      {"a spot weld at the very start keeps its layer",
       {weld(0, 0, 5), pt(10, 0, 0, 0, 5)},
       {{5, {P}, {0, 0}, {0, 0}}, {5, {S}, {0, 0}, {10, 0}}}},
      {"one, two and three spline points",
       {pt(0, 0), splinePt(10, 5), pt(20, 0), splinePt(30, 5), splinePt(40, 0), pt(50, 0), splinePt(60, 5),
        splinePt(70, 0), splinePt(80, 5)},
       {{0, {S, S, A, S, B}, {0, 0}, {80, 5}}}},
      {"an arc pair and two spline points that admit no arc become straight legs",
       {pt(0, 0), arcPt(5, 0), arcPt(10, 0), splinePt(15, 0), splinePt(20, 0)},
       {{0, {S, S, S, S}, {0, 0}, {20, 0}}}},
      {"a contour that closes and goes on continues as a new contour",
       {pt(0, 0), pt(10, 0), pt(10, 10), pt(0, 10), pt(0, 0), pt(-10, 0)},
       {{0, {S, S, S, S}, {0, 0}, {0, 0}}, {0, {S}, {0, 0}, {-10, 0}}}},
      {"a single point gives nothing", {pt(5, 5)}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(shapesOf(build(c.points)), c.expected) << c.name;
  // The closed square is closed.
  EXPECT_EQ(build(cases[7].points)[0]->closed, 1);
}

TEST(TeachContours, RotaryAxesUnwrapFromTheFirstPoint) {
  std::vector<TeachPoint> list = {pt(0, 0), pt(10, 0), pt(20, 0)};
  // The first angle is brought into the range above -180 up to 180, so 370 becomes 10. The later
  // ones keep their distance from it: 20 lies 350 below 370, which gives 10 - 350 = -340 and not
  // the nearer 20.
  const double a[] = {370, 375, 20};
  for (size_t i = 0; i < 3; ++i) list[i].pose.a = a[i];
  Contours rotary = build(list, 1 << 3, {0, 0, 0, 50});
  ASSERT_EQ(rotary.size(), 1u);
  EXPECT_DOUBLE_EQ(rotary[0]->startPos.a, 10);
  EXPECT_DOUBLE_EQ(rotary[0]->endPos.a, -340);
  // Bit 2 marks another axis, so a stays linear and keeps its 370.
  Contours linear = build(list, 1 << 2, {0, 0, 0, 50});
  EXPECT_DOUBLE_EQ(linear[0]->startPos.a, 370);

  // The range is open at -180 and closed at 180: -180, 540 and -900 all land on 180, and -190
  // becomes 170.
  const struct {
    double v, expected;
  } turns[] = {{180, 180}, {-180, 180}, {540, 180}, {-190, 170}, {-900, 180}, {179.5, 179.5}};
  for (const auto& t : turns) {
    list[0].pose.a = t.v;
    EXPECT_DOUBLE_EQ(build(list, 1 << 3)[0]->startPos.a, t.expected) << t.v;
  }
}

// A point's speed holds for the leg that ends at it, and its fraction is the place of that leg's
// end along the whole contour. The first point ends no leg and gives no entry. With legs of 3 and
// 4 the entries lie at 3/7 and 1.
TEST(TeachContours, SpeedListsByLength) {
  // Legs of 3 and 4 mm with speeds 1.0 and 0.5.
  Contours two = build({pt(0, 0), pt(3, 0, 0, 0, 0, 1.0), pt(3, 4, 0, 0, 0, 0.5)});
  ASSERT_EQ(two.size(), 1u);
  ASSERT_EQ(two[0]->speedPoints().size(), 2u);
  EXPECT_DOUBLE_EQ(two[0]->speedPoints()[0].fraction, 3.0 / 7.0);
  EXPECT_EQ(two[0]->speedPoints()[0].factor, 1.0);
  EXPECT_EQ(two[0]->speedPoints()[1], (SpeedPoint{1.0, 0.5}));
  // The primitives keep their own lists, and a copy of the contour keeps all of them.
  EXPECT_EQ(two[0]->elements[1].primitive->speedPoints, (std::vector<SpeedPoint>{{1.0, 0.5}}));
  auto copy = two[0]->cloneContour();
  EXPECT_EQ(copy->speedPoints(), two[0]->speedPoints());
  EXPECT_EQ(copy->elements[1].primitive->speedPoints, two[0]->elements[1].primitive->speedPoints);

  // A rotary leg counts by its surface length: 10 degrees on radius 50 is 8.727 mm.
  std::vector<TeachPoint> rot = {pt(0, 0), pt(5, 0, 0, 0, 0, 0.8), pt(5, 0, 0, 0, 0, 0.3)};
  // The last two points share x and y, so the second leg turns the axis and moves nothing else.
  // The first entry then lies at 5 / 13.727, about 0.364.
  rot[2].pose.a = 10;
  Contours r = build(rot, 1 << 3, {0, 0, 0, 50});
  ASSERT_EQ(r[0]->speedPoints().size(), 2u);
  const double surface = 50 * 10 * geo::kDegToRad;
  EXPECT_NEAR(r[0]->speedPoints()[0].fraction, 5 / (5 + surface), 1e-12);
  // Without the rotary mask the 10 degrees count as 10 mm, so the first leg is 5 of 15.
  Contours plain = build(rot);
  EXPECT_NEAR(plain[0]->speedPoints()[0].fraction, 5.0 / 15.0, 1e-12);

  // Arc: the middle point's speed at its place on the arc (45 degrees of a half circle).
  const double c = std::sqrt(0.5) * 10;
  // The middle point lies 45 degrees into an arc that runs from 0 to 180 degrees, so its speed is
  // due at 45 / 180 = 0.25. The end point's speed follows at 1.
  Contours arc = build({pt(10, 0), pt(c, c, TeachShape::Arc, 0, 0, 0.7), pt(-10, 0, TeachShape::Arc, 0, 0, 0.2)});
  ASSERT_EQ(arc[0]->speedPoints().size(), 2u);
  EXPECT_NEAR(arc[0]->speedPoints()[0].fraction, 0.25, 1e-6);
  EXPECT_EQ(arc[0]->speedPoints()[0].factor, 0.7);
  EXPECT_EQ(arc[0]->speedPoints()[1], (SpeedPoint{1.0, 0.2}));

  // Spline: every point's speed at its place along the curve, in order.
  std::vector<TeachPoint> spl = {pt(0, 0)};
  // The points zigzag between y 0 and 5 at equal steps in x, so they split the curve into nearly
  // equal quarters. The speeds fall from 0.9 to 0.6, which would show entries that were swapped.
  for (int i = 1; i <= 4; ++i) spl.push_back(pt(10.0 * i, i % 2 ? 5 : 0, TeachShape::Spline, 0, 0, 1.0 - 0.1 * i));
  Contours s = build(spl);
  ASSERT_EQ(s.size(), 1u);
  ASSERT_EQ(s[0]->speedPoints().size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_DOUBLE_EQ(s[0]->speedPoints()[static_cast<size_t>(i)].factor, 0.9 - 0.1 * i);
    // The curve's pieces are only about equal in length, hence the wide tolerance of 0.02.
    EXPECT_NEAR(s[0]->speedPoints()[static_cast<size_t>(i)].fraction, 0.25 * (i + 1), 0.02) << i;
  }
  // The last entry must be exactly 1, not merely near it as the loop allows.
  EXPECT_EQ(s[0]->speedPoints().back().fraction, 1.0);
}

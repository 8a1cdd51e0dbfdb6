/*
 * Pins the geometry of editable arcs and circles: derived data, hit tests, drags, transforms,
 * property edits and sampling. Angles are in radians, except the Chenter property, which is a
 * sweep in degrees; a positive sweep runs counter-clockwise. Positions along a curve are
 * fractions, 0 at the start and 1 at the end. A drag goes through beginDrag, setHandleTarget and
 * endDrag, and only endDrag changes the stored shape. Expected values are worked out by hand from
 * small round figures, so a changed rule shows up as a wrong number.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/editing/EditableArc.h"

using geo::kPi;
using geo::kTwoPi;

namespace {

// Builds an arc with centre (cx, cy), radius r and start and end angles s and e. Only z and the
// later axes of the two positions matter, because x/y are recomputed from the arc.
CEditableArc makeArc(double cx, double cy, double r, double s, double e,
                     const AxisPosition& start = {}, const AxisPosition& end = {}) {
  return CEditableArc(ArcSpec{ArcGeom::make({cx, cy}, r, s, e), start, end});
}

// Reads the glyph's current values, so a test can change one entry and hand the record back to
// applyProperties with the rest unaltered. The anchor goes in before the fill; the mask is
// dropped.
GraphPropRecord filled(const IEditableGlyph& g, int anchor = 0) {
  GraphPropRecord v{};
  GraphPropMask m{};
  v[GraphProp::Align] = anchor;
  g.fillProperties(v, m);
  return v;
}

}  // namespace

TEST(Arc, DerivedData) {
  const CEditableArc a = makeArc(1, 2, 10, 0, kPi / 2, {0, 0, 1, 0, 0, 0}, {0, 0, 4, 90, 0, 0});
  EXPECT_EQ(a.type, GlyphType::Arc);
  EXPECT_NEAR(a.bounds.minX, 1, 1e-12);
  EXPECT_NEAR(a.bounds.maxX, 11, 1e-12);
  EXPECT_NEAR(a.bounds.maxY, 12, 1e-12);
  EXPECT_NEAR(a.xyLength, 5 * kPi, 1e-12);
  EXPECT_EQ(a.zTravel, 3);
  // The fourth axis travels 90, more than the 15.7 in the plane or the 3 in z, and that largest
  // travel is the path length; no root of squares is taken.
  EXPECT_EQ(a.pathLength, 90);
  // The stored positions take x/y from the arc's end points.
  EXPECT_NEAR(a.arcSpec().startPos.x, 11, 1e-12);
  EXPECT_NEAR(a.endPos.y, 12, 1e-12);
  EXPECT_NEAR(a.middleHandle().x, 1 + 10 * std::cos(kPi / 4), 1e-12);
  EXPECT_EQ(a.centreHandle(), (Point2d{1, 2}));
  ASSERT_GE(a.vertices.size(), 3u);
  for (const Point2d& p : a.vertices) EXPECT_NEAR(distance2d(p, {1, 2}), 10, 1e-12);
  // A radius of 1e-5 or less: the vertex buffer is just the two end points.
  EXPECT_EQ(makeArc(0, 0, 0.000005, 0, 1).vertices.size(), 2u);
}

TEST(Arc, AnglesAndSweepLimits) {
  CEditableArc a = makeArc(0, 0, 1, 3, 4);  // the end is not normalised
  EXPECT_EQ(a.arc().startAngle, 3);
  EXPECT_EQ(a.arc().endAngle, 4);
  a.rotate({0, 0}, 0.5);
  // 3.5 lies above pi, so the start drops by one turn, and the end drops by the same turn to keep
  // the sweep at 1.
  EXPECT_NEAR(a.arc().startAngle, 3.5 - kTwoPi, 1e-12);
  EXPECT_NEAR(a.arc().endAngle, 4.5 - kTwoPi, 1e-12);
  a.rotate({0, 0}, 1000 * kTwoPi + 0.25);  // many turns at once
  // Taking off a single turn would not be enough here. The tolerance is wider because adding about
  // 6283 radians costs digits.
  EXPECT_NEAR(a.arc().startAngle, 3.75 - kTwoPi, 1e-9);
  EXPECT_NEAR(a.arc().sweep(), 1, 1e-9);

  CEditableArc b = makeArc(0, 0, 1, 4, 5);
  EXPECT_NEAR(b.arc().startAngle, 4 - kTwoPi, 1e-12);
  EXPECT_NEAR(b.arc().endAngle, 5 - kTwoPi, 1e-12);

  // A sweep is at most one turn.
  EXPECT_FALSE(b.setArc(ArcSpec{ArcGeom::make({0, 0}, 1, 0, kTwoPi + 0.1), {}, {}}));
  EXPECT_FALSE(b.setArc(ArcSpec{ArcGeom::make({0, 0}, -1, 0, 1), {}, {}}));
  // Both refused calls must leave the earlier arc as it was.
  EXPECT_NEAR(b.arc().sweep(), 1, 1e-12);
  // An excess of a millionth is taken as rounding and cut to exactly one turn, while the 0.1 above
  // is refused.
  ASSERT_TRUE(b.setArc(ArcSpec{ArcGeom::make({0, 0}, 1, 0, -kTwoPi - 0.000001), {}, {}}));
  EXPECT_DOUBLE_EQ(b.arc().sweep(), -kTwoPi);
  GraphPropRecord v = filled(b);
  v[GraphProp::Chenter] = 400;
  EXPECT_FALSE(b.applyProperties(v));
  v[GraphProp::Chenter] = 90;
  EXPECT_TRUE(b.applyProperties(v));
  EXPECT_NEAR(b.arc().sweep(), kPi / 2, 1e-12);
}

TEST(Arc, HitTestsAtTheSweepAndRadialEdges) {
  const CEditableArc a = makeArc(0, 0, 10, 0, 1);
  // The same curve run the other way, so every row must give the same answer for both arcs.
  const CEditableArc cw = makeArc(0, 0, 10, 1, 0);
  // The tolerance does not lengthen the arc: 0.001 rad past the end is only 0.01 away at radius
  // 10, yet misses with tolerance 0.1. Across the line the two sides differ. With tolerance 0.005,
  // a point 0.008 inside hits thanks to the 0.01 minimum, but one 0.006 outside misses.
  const struct {
    double angle, radius, tol;
    bool hit;
  } cases[] = {
      {1 + 1e-6, 10, 0.1, true},   // just beyond the end angle
      {1 + 0.001, 10, 0.1, false},
      {-1e-6, 10, 0.1, true},
      {0.5, 10.009, 0.01, true},
      {0.5, 10.011, 0.01, false},
      {0.5, 9.992, 0.005, true},  // the inner band is at least 0.01 wide
      {0.5, 9.985, 0.005, false},
      {0.5, 10.006, 0.005, false},
      {kPi, 10, 0.1, false},
  };
  for (const auto& c : cases) {
    const Point2d p{c.radius * std::cos(c.angle), c.radius * std::sin(c.angle)};
    EXPECT_EQ(a.hitTest(p, c.tol), c.hit) << c.angle << " " << c.radius;
    EXPECT_EQ(cw.hitTest(p, c.tol), c.hit) << c.angle << " " << c.radius;
  }
  double t = -1;
  Point2d foot;
  ASSERT_TRUE(cw.hitTestPath2d(&foot, &t, {std::cos(0.25) * 10.005, std::sin(0.25) * 10.005}, 0.01, false));
  // The fraction follows the arc's own direction: from angle 1 down to 0, the angle 0.25 is three
  // quarters of the way.
  EXPECT_NEAR(t, 0.75, 1e-12);
  EXPECT_NEAR(length2d(foot), 10, 1e-12);

  // Six axes: z must match its value at the fraction.
  const CEditableArc z = makeArc(0, 0, 10, 0, kPi, {0, 0, 0, 0, 0, 0}, {0, 0, 10, 0, 0, 0});
  AxisPosition out;
  ASSERT_TRUE(z.hitTestPath(&out, &t, {0, 10, 5, 0, 0, 0}, 0.1, false));
  EXPECT_NEAR(t, 0.5, 1e-12);
  EXPECT_NEAR(out.z, 5, 1e-12);
  // At the halfway point z is 5, so 6 is off by 1 against a tolerance of 0.1. Both outputs may be
  // null.
  EXPECT_FALSE(z.hitTestPath(nullptr, nullptr, {0, 10, 6, 0, 0, 0}, 0.1, false));
}

TEST(Arc, HandlesAndDrag) {
  CEditableArc a = makeArc(0, 0, 10, 0, kPi / 2, {0, 0, 1, 0, 0, 0}, {0, 0, 3, 0, 0, 0});
  AxisPosition h;
  ASSERT_TRUE(a.hitHandle(h, a.middleHandle(), 0.01));
  EXPECT_NEAR(h.z, 2, 1e-12);
  ASSERT_TRUE(a.hitHandle(h, {0, 0}, 0.01));  // the centre: the start with x/y of the centre
  EXPECT_TRUE(isNearAxis(h, {0, 0, 1, 0, 0, 0}, 0));

  a.selected = true;
  EXPECT_FALSE(a.beginDrag({0, 0}, 0.01));  // the centre is not grabbed
  ASSERT_TRUE(a.beginDrag({0, 10}, 0.01));
  EXPECT_EQ(a.grabIndex(), 2);
  // The start (10, 0) and the middle (7.07, 7.07) are held while the end moves. The circle through
  // these and (-10, 0) is still the one of radius 10 about the origin, so the sweep grows from a
  // quarter to a half turn.
  ASSERT_TRUE(a.setHandleTarget({-10, 0}));
  EXPECT_EQ(a.grabIndex(), 2);
  EXPECT_NEAR(a.previewArc().sweep(), kPi, 1e-9);
  EXPECT_NEAR(a.arc().sweep(), kPi / 2, 1e-12);  // only the preview moved
  // Collinear with the middle and the start: the preview stays.
  const Point2d m = a.middleHandle();
  // The target is about (4.14, 14.14), in line with the two held points. No circle passes through
  // three such points, so the last usable preview remains.
  ASSERT_TRUE(a.setHandleTarget(m + (m - Point2d{10, 0})));
  EXPECT_NEAR(a.previewArc().sweep(), kPi, 1e-9);
  ASSERT_TRUE(a.endDrag({-10, 0}));
  EXPECT_EQ(a.grabIndex(), 2);
  EXPECT_NEAR(a.arc().sweep(), kPi, 1e-9);
  EXPECT_NEAR(a.endPos.x, -10, 1e-9);
  EXPECT_EQ(a.endPos.z, 3);
  EXPECT_NEAR(a.bounds.minX, -10, 1e-9);

  // The middle handle bends the arc through the dragged point.
  ASSERT_TRUE(a.beginDrag(a.middleHandle(), 0.01));
  EXPECT_EQ(a.grabIndex(), 0);
  // With the ends held at (10, 0) and (-10, 0), passing through (0, 5) gives centre (0, -7.5) and
  // radius 12.5.
  ASSERT_TRUE(a.endDrag({0, 5}));
  EXPECT_TRUE(a.hitTest({0, 5}, 1e-6));
  EXPECT_NEAR(a.startPos.x, 10, 1e-9);
  EXPECT_NEAR(a.endPos.x, -10, 1e-9);
}

TEST(Arc, SetEndPoint) {
  CEditableArc a = makeArc(0, 0, 10, 0, kPi / 2);
  // Uses the same construction as dragging the end: start and middle stay, and the new end lies on
  // the old circle, so the radius is still 10.
  a.setEndPoint({-10, 0, 5, 0, 0, 0}, false);  // only x/y are used
  EXPECT_NEAR(a.arc().radius, 10, 1e-9);
  EXPECT_NEAR(a.endPos.x, -10, 1e-9);
  EXPECT_EQ(a.endPos.z, 0);
  const ArcGeom before = a.arc();
  const Point2d m = a.middleHandle();
  // The middle is now (0, 10), which makes the target (-10, 20), in line with the start and the
  // middle.
  a.setEndPoint({2 * m.x - 10, 2 * m.y, 0, 0, 0, 0}, false);  // collinear: nothing changes
  EXPECT_NEAR(a.arc().endAngle, before.endAngle, 1e-12);
}

TEST(Arc, MirrorTurnsTheOtherWay) {
  CEditableArc a = makeArc(0, 0, 10, 0, kPi / 2, {0, 0, 1, 0, 0, 0}, {0, 0, 2, 0, 0, 0});
  // The centre goes to (10, 0), the start to (0, 0) and the end to (10, 10). Start and end are not
  // swapped; the sweep changes sign instead, which keeps each end's z with its own point.
  a.mirror({5, 0}, false);  // about the vertical line x = 5
  EXPECT_TRUE(a.arc().isClockwise());
  EXPECT_NEAR(a.startPos.x, 0, 1e-9);
  EXPECT_NEAR(a.startPos.y, 0, 1e-9);
  EXPECT_NEAR(a.endPos.x, 10, 1e-9);
  EXPECT_NEAR(a.endPos.y, 10, 1e-9);
  EXPECT_EQ(a.pointAt(0).z, 1);  // fraction 0 stays at the mirrored start
  // True mirrors about the horizontal line, here y = 1: the start goes from y 0 to 2 and the end
  // from 10 to -8.
  a.mirror({0, 1}, true);
  EXPECT_FALSE(a.arc().isClockwise());
  EXPECT_NEAR(a.startPos.y, 2, 1e-9);
  EXPECT_NEAR(a.endPos.y, -8, 1e-9);

  // A full turn stays a full turn.
  CEditableArc full = makeArc(3, 0, 2, 0.5, 0.5 + kTwoPi);
  full.mirror({0, 0}, false);
  // Start and end coincide on a full turn, so the two points alone could not tell it from an empty
  // arc; the sweep itself has to be carried over.
  EXPECT_NEAR(full.arc().sweep(), -kTwoPi, 1e-12);
  EXPECT_NEAR(full.arc().centre.x, -3, 1e-12);
  EXPECT_NEAR(full.xyLength, 4 * kPi, 1e-12);
}

TEST(Arc, ScaleKeepsTheRoundShape) {
  // An arc has one radius, so unequal x and y factors cannot both apply and one is chosen. In the
  // third row x would give 10 * 0.0005 = 0.005, so y is used. The z factor applies on its own, as
  // the last row shows.
  const struct {
    AxisPosition f;
    double radius;
  } cases[] = {
      {{2, 3, 1, 1, 1, 1}, 20},         // the x factor
      {{1, 3, 1, 1, 1, 1}, 30},         // x unchanged: the y factor
      {{0.0005, 3, 1, 1, 1, 1}, 30},    // x would make the radius below 0.01
      {{1, 1, 5, 1, 1, 1}, 10},
  };
  for (const auto& c : cases) {
    CEditableArc a = makeArc(0, 0, 10, 0, 1, {0, 0, 1, 0, 0, 0}, {0, 0, 2, 0, 0, 0});
    a.scaleAxes({0, 0, 0, 0, 0, 0}, c.f);
    EXPECT_NEAR(a.arc().radius, c.radius, 1e-12);
    EXPECT_NEAR(a.endPos.z, 2 * c.f.z, 1e-12);
    EXPECT_NEAR(distance2d(xyOf(a.startPos), a.arc().centre), a.arc().radius, 1e-9);
  }
  CEditableArc a = makeArc(1, 1, 10, 0, 1);
  a.scale({1, 0, 0, 0, 0, 0}, 0.5);
  EXPECT_NEAR(a.arc().centre.y, 0.5, 1e-12);
  EXPECT_NEAR(a.arc().radius, 5, 1e-12);
}

TEST(Arc, PropertyEdits) {
  {  // Radius about the anchor: the centre anchor keeps the centre.
    CEditableArc a = makeArc(3, 4, 10, 0, kPi);
    GraphPropRecord v = filled(a, 0);
    EXPECT_EQ(v[GraphProp::IsLockRatio], 1);
    EXPECT_NEAR(v[GraphProp::Chenter], 180, 1e-12);
    v[GraphProp::Radius] = 5;
    EXPECT_TRUE(a.applyProperties(v));  // anchor 0: the start position stays
    EXPECT_NEAR(a.arc().radius, 5, 1e-12);
    EXPECT_NEAR(a.startPos.x, 13, 1e-9);
    EXPECT_NEAR(a.startPos.y, 4, 1e-9);
  }
  {  // A radius of 1e-5 or less goes on to the sweep.
    CEditableArc a = makeArc(0, 0, 10, 0, kPi);
    GraphPropRecord v = filled(a);
    v[GraphProp::Radius] = 0.000001;
    // A negative value turns the arc clockwise from its start, from angle 0 to -90 degrees.
    v[GraphProp::Chenter] = -90;
    EXPECT_TRUE(a.applyProperties(v));
    EXPECT_EQ(a.arc().radius, 10);
    EXPECT_NEAR(a.arc().endAngle, -kPi / 2, 1e-12);
  }
  {  // Machine axes.
    CEditableArc a = makeArc(0, 0, 10, 0, kPi, {0, 0, 1, 0, 0, 0}, {0, 0, 1, 0, 0, 0});
    GraphPropRecord v = filled(a);
    // The entry two after Len_x is the signed z travel from start to end. The start keeps z = 1,
    // so the end becomes 1 - 3 = -2, and unequal z makes the arc non-planar.
    v[GraphProp::Len_x + 2] = -3;
    EXPECT_TRUE(a.applyProperties(v));
    EXPECT_EQ(a.endPos.z, -2);
    EXPECT_FALSE(a.isPlanar());
  }
}

TEST(Arc, DirectionAndSameness) {
  const CEditableArc cw = makeArc(0, 0, 2, kPi / 2, 0, {0, 0, 0, 0, 0, 0}, {0, 0, 4, 0, 0, 0});
  // The x/y part is the unit tangent. The z part is 1, not a rate per length in the plane, which
  // would be 4 / pi, about 1.27.
  EXPECT_TRUE(isNearAxis(cw.directionAt(0), {1, 0, 1, 0, 0, 0}, 1e-12));
  EXPECT_TRUE(isNearAxis(cw.directionAt(1), {0, -1, 1, 0, 0, 0}, 1e-12));
  const CEditableArc same = makeArc(0, 0, 2.0000001, kPi / 2, 0, {0, 0, 0, 0, 0, 0}, {0, 0, 4, 0, 0, 0});
  EXPECT_TRUE(cw.isSameAs(same, 1e-6));
  // The same curve run from the other end is not the same arc.
  EXPECT_FALSE(cw.isSameAs(makeArc(0, 0, 2, 0, kPi / 2, {0, 0, 0, 0, 0, 0}, {0, 0, 4, 0, 0, 0}), 1e-6));
  // The length compared is the one in the plane, 2 * pi / 2 = pi; the z travel of 4 would exceed
  // this limit.
  EXPECT_TRUE(cw.isShorterThan(0, kPi + 0.01));
  EXPECT_FALSE(cw.isShorterThan(0, kPi - 0.01));
  std::vector<Point2d> keys;
  cw.getKeyPoints(keys);
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_NEAR(keys[1].x, std::sqrt(2.0), 1e-12);
}

TEST(Arc, SampleRange) {
  const CEditableArc a = makeArc(0, 0, 100, 0, kPi / 2);
  // The stray point shows that sampleRange replaces the contents instead of appending.
  std::vector<Point2d> out{{1, 1}};
  a.sampleRange(out, 0, 1, 0.01, 5, 10);  // step 2 acos(0.9999) = 0.028285: 56 steps
  ASSERT_EQ(out.size(), 57u);
  EXPECT_EQ(out.front(), (Point2d{100, 0}));
  EXPECT_NEAR(out.back().x, 0, 1e-9);
  a.sampleRange(out, 0.5, 0.5000001, 0.01, 5, 10);  // shorter than 0.001: one point
  EXPECT_EQ(out.size(), 1u);
  // 1 - 500 / 100 = -4 has no arc cosine, so the step formula cannot be used; the two end points
  // remain.
  a.sampleRange(out, 0, 1, 500, 1e9, 1e9);  // a chord tolerance beyond the radius
  EXPECT_EQ(out.size(), 2u);
  EXPECT_NEAR(out.back().y, 100, 1e-9);
}

TEST(Circle, DerivedDataAndTransforms) {
  // The x/y of 9 are ignored: a circle starts and ends at angle 0, here (1 + 3, 2), and takes only
  // the further axes from the given position.
  CEditableCircle c({1, 2}, 3, {9, 9, 4, 0, 0, 0});
  EXPECT_EQ(c.type, GlyphType::Circle);
  EXPECT_TRUE(isNearAxis(c.startPos, {4, 2, 4, 0, 0, 0}, 0));
  EXPECT_TRUE(isNearAxis(c.endPos, c.startPos, 0));
  EXPECT_EQ(c.bounds, Rect2d(-2, -1, 4, 5));
  EXPECT_NEAR(c.pathLength, 6 * kPi, 1e-12);
  EXPECT_EQ(c.handle(1), (Point2d{1, 5}));
  EXPECT_EQ(c.handle(4), (Point2d{1, 2}));
  EXPECT_EQ(c.vertices.front(), c.vertices.back());

  c.rotate({0, 0}, kPi / 2);  // the start stays at angle 0
  EXPECT_NEAR(c.centre().x, -2, 1e-12);
  EXPECT_NEAR(c.startPos.x, 1, 1e-12);
  EXPECT_NEAR(c.startPos.y, 1, 1e-12);
  // The centre moves from (-2, 1) to (2, 1), and the start is again to its right at x = 2 + 3, not
  // at the mirrored -1.
  c.mirror({0, 0}, false);
  EXPECT_NEAR(c.centre().x, 2, 1e-12);
  EXPECT_NEAR(c.startPos.x, 5, 1e-12);
  // The x factor is 1, so y decides the radius as it does for an arc: 3 * 2 = 6. The start's z
  // becomes 4 * 0.5 = 2.
  c.scaleAxes({0, 0, 0, 0, 0, 0}, {1, 2, 0.5, 1, 1, 1});
  EXPECT_NEAR(c.radius(), 6, 1e-12);
  EXPECT_NEAR(c.start().z, 2, 1e-12);
  c.setEndPoint({100, 100, 0, 0, 0, 0}, true);  // does nothing
  EXPECT_NEAR(c.radius(), 6, 1e-12);
  EXPECT_FALSE(c.setCircle(0, 0, -1, {}));
}

TEST(Circle, HitsAtTheRadialBand) {
  const CEditableCircle c({0, 0}, 10, {});
  // The band is uneven as for an arc: 0.008 inside hits and 0.008 outside misses. At 9.989 the
  // point is 0.011 inside, beyond the 0.01 minimum.
  const struct {
    double d;
    bool hit;
  } cases[] = {{9.992, true}, {10.008, false}, {10.004, true}, {9.989, false}};
  for (const auto& k : cases) EXPECT_EQ(c.hitTest({0, k.d}, 0.005), k.hit) << k.d;
  double t = -1;
  Point2d foot;
  ASSERT_TRUE(c.hitTestPath2d(&foot, &t, {0, -10.001}, 0.005, false));
  // Fractions run counter-clockwise from angle 0, so the bottom of the circle is at 0.75.
  EXPECT_NEAR(t, 0.75, 1e-12);
  EXPECT_NEAR(foot.y, -10, 1e-12);
  AxisPosition h;
  EXPECT_TRUE(c.hitHandle(h, {0.001, 10}, 0.01));
  EXPECT_EQ(h.y, 10);
  EXPECT_FALSE(c.hitHandle(h, {0, 10.02}, 0.01));
  EXPECT_TRUE(isNearAxis(c.directionAt(0.25), {-1, 0, 0, 0, 0, 0}, 1e-12));
}

TEST(Circle, QuadrantDragChangesTheRadius) {
  // The preview and the release have different lower limits. At 0.01 the preview still shows 10
  // but the release is accepted; at 0.005 neither changes; at 0.021 both follow.
  const struct {
    double release;  // distance from the centre
    double previewRadius, radius;
  } cases[] = {{0.01, 10, 0.01}, {0.005, 10, 10}, {0.021, 0.021, 0.021}, {15, 15, 15}};
  for (const auto& c : cases) {
    CEditableCircle circle({0, 0}, 10, {});
    circle.selected = true;
    ASSERT_TRUE(circle.beginDrag({0, 10}, 0.01));
    EXPECT_EQ(circle.grabIndex(), 0);
    EXPECT_TRUE(circle.setHandleTarget({0, c.release}));
    EXPECT_EQ(circle.previewRadius(), c.previewRadius) << c.release;
    EXPECT_TRUE(circle.endDrag({0, c.release}));
    EXPECT_EQ(circle.radius(), c.radius) << c.release;
    EXPECT_EQ(circle.startPos.x, c.radius);
  }
  CEditableCircle circle({0, 0}, 10, {});
  circle.selected = true;
  // Unlike an arc's centre, a circle's can be grabbed, and it moves the whole circle.
  ASSERT_TRUE(circle.beginDrag({0, 0}, 0.01));
  EXPECT_TRUE(circle.setHandleTarget({3, 3}));
  EXPECT_EQ(circle.previewCentre(), (Point2d{3, 3}));
  // The release point counts, not the last preview at (3, 3); the bounds are then 4 - 10 and 4 +
  // 10.
  EXPECT_TRUE(circle.endDrag({4, 4}));
  EXPECT_EQ(circle.centre(), (Point2d{4, 4}));
  EXPECT_EQ(circle.bounds, Rect2d(-6, -6, 14, 14));
}

TEST(Circle, PropertiesAndSampling) {
  CEditableCircle c({0, 0}, 100, {0, 0, 5, 0, 0, 0});
  GraphPropRecord v{};
  GraphPropMask m{};
  v[GraphProp::Align] = 5;
  c.fillProperties(v, m);
  EXPECT_EQ(v[GraphProp::Radius], 100);
  EXPECT_EQ(m[GraphProp::Radius], 1);
  // The mask is 0 for the sweep and the z travel: a circle is one full turn that ends where it
  // starts.
  EXPECT_EQ(m[GraphProp::Chenter], 0);
  EXPECT_EQ(m[GraphProp::Len_x + 2], 0);
  v[GraphProp::Radius] = 50;
  EXPECT_TRUE(c.applyProperties(v));
  EXPECT_EQ(c.radius(), 50);
  EXPECT_EQ(c.centre(), (Point2d{0, 0}));

  const CEditableCircle r100({0, 0}, 100, {});
  std::vector<Point2d> out;
  r100.sampleRange(out, 0, 0.25, 0.01, 5, 10);  // step 0.028285 rad: 57 points
  ASSERT_EQ(out.size(), 57u);
  EXPECT_EQ(out.front(), (Point2d{100, 0}));
  EXPECT_NEAR(out.back().y, 100, 1e-9);
  EXPECT_TRUE(CEditableCircle({0, 0}, 1, {}).isSameAs(CEditableCircle({0, 0.001}, 1.001, {}), 0.01));
  // The outlines are identical, but the start's z differs by 1, and that counts too.
  EXPECT_FALSE(r100.isSameAs(CEditableCircle({0, 0}, 100, {0, 0, 1, 0, 0, 0}), 0.01));
}

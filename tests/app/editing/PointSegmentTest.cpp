/*
 * Checks the two simplest editable glyphs, a point and a straight segment, on six axes: x, y, z
 * and the machine axes a, b, c. The tests cover derived data, hit tests, handle drags, transforms,
 * property rows and sampling. A drag runs in a fixed order: select, beginDrag on a handle,
 * setHandleTarget for a preview, then endDrag, which alone changes the geometry. Property edits
 * fill a record, change rows and apply it, and the result is read back from the glyph.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"

namespace {

AxisPosition xy(double x, double y) { return {x, y, 0, 0, 0, 0}; }

// Align keeps its value from the empty record, so a test that needs a particular anchor fills its
// own record, as the width edit further down does with 7.
GraphPropRecord filled(const IEditableGlyph& g) {
  GraphPropRecord v{};
  GraphPropMask m{};
  g.fillProperties(v, m);
  return v;
}

}  // namespace

TEST(Point, DerivedDataAndProperties) {
  // Six different values, so that two swapped axes would show up in the row checks below.
  CEditablePoint p({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(p.type, GlyphType::Point);
  EXPECT_EQ(p.bounds, Rect2d(1, 2, 1, 2));
  EXPECT_EQ(p.vertices, (std::vector<Point2d>{{1, 2}}));
  EXPECT_EQ(p.pathLength, 0);
  EXPECT_TRUE(isNearAxis(p.endPos, {1, 2, 3, 4, 5, 6}, 0));

  GraphPropRecord v{};
  GraphPropMask m{};
  v[GraphProp::Align] = 5;  // the point ignores the anchor
  p.fillProperties(v, m);
  // Coordinates are editable on all six axes, while the length rows stay masked out because a
  // point has no extent.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(v[GraphProp::Coord_x + i], i + 1);
    EXPECT_EQ(m[GraphProp::Coord_x + i], 1);
    EXPECT_EQ(m[GraphProp::Len_x + i], 0);
  }
  v[GraphProp::Coord_x + 2] = 9;
  EXPECT_TRUE(p.applyProperties(v));
  EXPECT_EQ(p.position().z, 9);

  // The vector starts with two stale points: sampling a point replaces the contents instead of
  // appending, and zero step and count arguments do no harm.
  std::vector<Point2d> out{{5, 5}, {6, 6}};
  p.sampleRange(out, 0, 1, 0, 0, 0);
  EXPECT_EQ(out, (std::vector<Point2d>{{1, 2}}));
  // A point has no tangent, so a fixed +x direction is returned for any fraction.
  EXPECT_TRUE(isNearAxis(p.directionAt(0.3), {1, 0, 0, 0, 0, 0}, 0));
}

TEST(Point, HitsAndDrag) {
  CEditablePoint p({1, 2, 3, 0, 0, 0});
  AxisPosition out;
  double t = -1;
  EXPECT_TRUE(p.hitTestPath(&out, &t, {1.05, 2, 3.05, 0, 0, 0}, 0.1, false));
  EXPECT_EQ(t, 0);
  // x and y match exactly here; z alone is 0.2 off, which shows that the path test covers more
  // than the plane.
  EXPECT_FALSE(p.hitTestPath(nullptr, nullptr, {1, 2, 3.2, 0, 0, 0}, 0.1, false));
  // The tolerance applies to each axis separately: 0.09 off in both x and y is a hit, although the
  // straight distance is about 0.127.
  EXPECT_TRUE(p.hitTest({1.09, 1.91}, 0.1));
  EXPECT_FALSE(p.hitTest({1.11, 2}, 0.1));
  EXPECT_TRUE(p.hitHandle(out, {1, 2.05}, 0.1));

  p.selected = true;
  EXPECT_FALSE(p.beginDrag({1.5, 2}, 0.1));
  // endDrag must refuse without a successful beginDrag, or a plain click on a selected point would
  // move it to the cursor.
  EXPECT_FALSE(p.endDrag({7, 7}));  // selected, not grabbed: stays
  EXPECT_EQ(p.position().x, 1);
  ASSERT_TRUE(p.beginDrag({1.05, 2}, 0.1));
  EXPECT_TRUE(p.setHandleTarget({4, 4}));
  EXPECT_EQ(p.previewPoint(), (Point2d{4, 4}));
  EXPECT_EQ(p.position().x, 1);
  // The final position comes from this argument, not from the last preview target (4, 4). The
  // cursor has no z, so z stays 3.
  EXPECT_TRUE(p.endDrag({5, 6}));
  EXPECT_EQ(p.grabIndex(), 0);
  EXPECT_TRUE(isNearAxis(p.position(), {5, 6, 3, 0, 0, 0}, 0));
  EXPECT_EQ(p.bounds, Rect2d(5, 6, 5, 6));
  EXPECT_FALSE(p.isGrabbed());
}

// The steps build on each other: (2,0) turns to (0,2), mirroring in the horizontal line y = 5
// gives 2 * 5 - 2 = 8, and halving about the origin gives 4.
TEST(Point, Transforms) {
  CEditablePoint p({2, 0, 1, 0, 0, 0});
  p.rotate({0, 0}, geo::kPi / 2);
  EXPECT_NEAR(p.position().x, 0, 1e-12);
  EXPECT_NEAR(p.position().y, 2, 1e-12);
  p.mirror({0, 5}, true);
  EXPECT_NEAR(p.position().y, 8, 1e-12);
  p.scaleAxes({0, 0, 0, 0, 0, 0}, {3, 1, 0, 1, 1, 1});  // factor 0 leaves its axis
  EXPECT_NEAR(p.position().y, 8, 1e-12);
  EXPECT_EQ(p.position().z, 1);
  p.scale({0, 0, 1, 0, 0, 0}, 0.5);
  EXPECT_NEAR(p.position().y, 4, 1e-12);
  // The false asks for the end, but a point's start and end are the same, so startPos moves as
  // well.
  p.setEndPoint({7, 7, 7, 7, 7, 7}, false);
  EXPECT_TRUE(isNearAxis(p.startPos, {7, 7, 7, 7, 7, 7}, 0));
}

TEST(Segment, HitTestsAtTheToleranceEdges) {
  CEditableSegment s(xy(0, 0), xy(10, 0));
  const struct {
    Point2d p;
    double tol;
    bool hit;
    double fraction;
  } cases[] = {
      {{5, 0.1}, 0.2, true, 0.5},
      {{10.1, 0}, 0.2, false, 0},  // the foot point must lie on the segment within 1e-5
      {{10.000005, 0}, 0.2, true, 1},
      {{-0.000005, 0}, 0.2, true, 0},
      {{2.5, -0.19}, 0.2, true, 0.25},
      {{2.5, 0.2}, 0.2, false, 0},  // the grown bounds are strict
      {{2.5, 0.15}, 0.1, false, 0},
  };
  for (const auto& c : cases) {
    Point2d foot;
    double t = -1;
    EXPECT_EQ(s.hitTestPath2d(&foot, &t, c.p, c.tol, false), c.hit) << c.p.x << "," << c.p.y;
    EXPECT_EQ(s.hitTest(c.p, c.tol), c.hit);
    if (c.hit) {
      // The looser tolerance is needed for the foot just past the end: 10.000005 / 10 is
      // 1.0000005, which passes as 1 whether or not the fraction is clamped.
      EXPECT_NEAR(t, c.fraction, 1e-6);
      EXPECT_NEAR(foot.y, 0, 1e-12);
    }
  }
  // Zero length: a point test at the start.
  CEditableSegment z(xy(3, 3), xy(3, 3));
  double t = -1;
  EXPECT_TRUE(z.hitTestPath2d(nullptr, &t, {3.05, 2.95}, 0.1, false));
  EXPECT_EQ(t, 0);
  EXPECT_FALSE(z.hitTest({3.2, 3}, 0.1));
}

TEST(Segment, HitTestOnSixAxes) {
  CEditableSegment s({0, 0, 0, 0, 0, 0}, {10, 0, 10, 0, 0, 0});
  AxisPosition out;
  double t = -1;
  ASSERT_TRUE(s.hitTestPath(&out, &t, {5, 0, 5, 0, 0, 0}, 0.1, false));
  EXPECT_NEAR(t, 0.5, 1e-12);
  EXPECT_TRUE(isNearAxis(out, {5, 0, 5, 0, 0, 0}, 1e-12));
  // At x = 5 the segment has z = 5, so a query at z = 6 misses. The next query matches in x, y and
  // z but is 1 off in a, which also exceeds 0.5.
  EXPECT_FALSE(s.hitTestPath(nullptr, nullptr, {5, 0, 6, 0, 0, 0}, 0.5, false));
  EXPECT_FALSE(s.hitTestPath(nullptr, nullptr, {5, 0, 5, 1, 0, 0}, 0.5, false));
  // A tolerance above the length: the query itself when every axis is near the start.
  CEditableSegment tiny({0, 0, 0, 0, 0, 0}, {0.01, 0, 0, 0, 0, 0});
  ASSERT_TRUE(tiny.hitTestPath(&out, &t, {0.005, 0.001, 0, 0, 0, 0}, 0.05, false));
  EXPECT_EQ(out.x, 0.005);
  EXPECT_EQ(t, 0);
}

TEST(Segment, HandlesAndDrag) {
  CEditableSegment s({0, 0, 1, 0, 0, 0}, {10, 0, 3, 0, 0, 0});
  AxisPosition h;
  // The cursor gives x and y only; the remaining axes come from the handle, here z = (1 + 3) / 2 =
  // 2.
  ASSERT_TRUE(s.hitHandle(h, {5, 0}, 0.1));  // the middle gives half the sum
  EXPECT_TRUE(isNearAxis(h, {5, 0, 2, 0, 0, 0}, 0));
  ASSERT_TRUE(s.hitHandle(h, {10, 0.05}, 0.1));
  EXPECT_EQ(h.z, 3);

  s.selected = true;
  EXPECT_FALSE(s.beginDrag({5, 0}, 0.1));  // the middle is never grabbed
  ASSERT_TRUE(s.beginDrag({10, 0}, 0.1));
  // Index 1 is the start and 2 is the end.
  EXPECT_EQ(s.grabIndex(), 2);
  EXPECT_TRUE(s.setHandleTarget({12, 3}));
  EXPECT_EQ(s.grabIndex(), 2);
  EXPECT_EQ(s.previewEnd(), (Point2d{12, 3}));
  EXPECT_EQ(s.end().x, 10);
  EXPECT_TRUE(s.endDrag({12, 4}));
  // The index outlives the drag, so it cannot tell whether a drag is running; the refused
  // setHandleTarget below shows that the grab itself is over.
  EXPECT_EQ(s.grabIndex(), 2);
  EXPECT_TRUE(isNearAxis(s.end(), {12, 4, 3, 0, 0, 0}, 0));
  EXPECT_EQ(s.bounds, Rect2d(0, 0, 12, 4));
  EXPECT_EQ(s.middleHandle(), (Point2d{6, 2}));
  EXPECT_FALSE(s.setHandleTarget({1, 1}));  // nothing grabbed any more
  ASSERT_TRUE(s.beginDrag({0.05, 0}, 0.1));
  EXPECT_EQ(s.grabIndex(), 1);
  EXPECT_TRUE(s.endDrag({-1, 0}));
  EXPECT_EQ(s.grabIndex(), 1);
  EXPECT_EQ(s.start().x, -1);
}

TEST(Segment, DirectionLengthsAndPlanarity) {
  CEditableSegment s({0, 0, 0, 0, 0, 0}, {3, 4, 10, 20, 0, -0.0005});
  EXPECT_EQ(s.xyLength, 5);
  // The a axis travels 20, more than the spatial length of about 11.18 (the root of 9 + 16 + 100),
  // and so sets the path length.
  EXPECT_EQ(s.pathLength, 20);
  EXPECT_FALSE(s.isPlanar());
  const AxisPosition d = s.directionAt(0.5);
  // x and y form a unit vector, and z is 10 of rise over 5 of planar length. The a travel of 20 is
  // reported as 1, while the tiny c travel of -0.0005 comes through unchanged.
  EXPECT_TRUE(isNearAxis(d, {0.6, 0.8, 2, 1, 0, -0.0005}, 1e-12));  // z is the slope
  EXPECT_TRUE(isNearAxis(s.pointAt(0.5), {1.5, 2, 5, 10, 0, -0.00025}, 1e-12));
  EXPECT_TRUE(CEditableSegment({0, 0, 1, 0, 0, 0}, {5, 0, 1.00005, 0, 0, 0}).isPlanar());
  // The limit is compared with the planar length 5, not the path length 20, and strictly: a limit
  // of exactly 5 is not enough.
  EXPECT_TRUE(s.isShorterThan(0, 5.1));
  EXPECT_FALSE(s.isShorterThan(0, 5));
}

TEST(Segment, SameAndLiesOn) {
  CEditableSegment a(xy(0, 0), xy(10, 0));
  CEditableSegment reversed(xy(10, 0), xy(0, 0));
  // Direction does not matter for segments, in contrast to polylines, where a reversed copy counts
  // as different.
  EXPECT_TRUE(a.isSameAs(reversed, 1e-6));
  EXPECT_FALSE(a.isSameAs(CEditableSegment(xy(0, 0), xy(10, 0.1)), 0.01));
  // The point coincides with the start and the tolerance is generous, yet a different glyph type
  // never matches.
  EXPECT_FALSE(a.isSameAs(CEditablePoint(xy(0, 0)), 1));
  CEditableSegment inner(xy(2, 0), xy(5, 0));
  // The receiver is the carrier and the argument is the piece tested against it: 2 to 5 lies on 0
  // to 10, but not the other way round.
  EXPECT_TRUE(a.liesOn(inner, 0.01));
  EXPECT_FALSE(inner.liesOn(a, 0.01));
}

TEST(Segment, Setters) {
  CEditableSegment s;
  // The four trailing numbers replace x and y of both ends, so the 9, 9 is lost, while z, a, b and
  // c come from the positions. setEnds3d below does the same with x, y and z.
  EXPECT_TRUE(s.setLine({0, 0, 1, 2, 3, 4}, {9, 9, 5, 6, 7, 8}, 1, 2, 3, 4));
  EXPECT_TRUE(isNearAxis(s.start(), {1, 2, 1, 2, 3, 4}, 0));
  EXPECT_TRUE(isNearAxis(s.end(), {3, 4, 5, 6, 7, 8}, 0));
  EXPECT_TRUE(s.setEnds3d({}, {0, 0, 0, 1, 1, 1}, {1, 1, 1}, {2, 2, 2}));
  EXPECT_TRUE(isNearAxis(s.end(), {2, 2, 2, 1, 1, 1}, 0));
  // One NaN coordinate rejects the whole call, and the ends set before it remain.
  EXPECT_FALSE(s.setEnds({NAN, 0, 0, 0, 0, 0}, {}));
  EXPECT_EQ(s.end().x, 2);
}

TEST(Segment, PropertyEdits) {
  {  // Tilt_angle 90 turns the end about the start.
    CEditableSegment s(xy(0, 0), xy(10, 0));
    GraphPropRecord v = filled(s);
    EXPECT_EQ(v[GraphProp::Tilt_angle], 0);
    v[GraphProp::Tilt_angle] = 90;
    EXPECT_TRUE(s.applyProperties(v));
    EXPECT_NEAR(s.end().x, 0, 1e-12);
    EXPECT_NEAR(s.end().y, 10, 1e-12);
    EXPECT_EQ(s.start().x, 0);
    EXPECT_NEAR(filled(s)[GraphProp::Tilt_angle], 90, 1e-9);
  }
  {  // A vertical segment (width 0) with Len_x 5 and a non-zero Len_y moves its end in x.
    CEditableSegment s(xy(1, 0), xy(1, 8));
    GraphPropRecord v = filled(s);
    v[GraphProp::Len_x] = 5;
    EXPECT_TRUE(s.applyProperties(v));
    EXPECT_TRUE(isNearAxis(s.end(), xy(6, 8), 1e-12));
  }
  {  // Len_x on a vertical segment with nothing else set is refused.
    CEditableSegment s(xy(1, 0), xy(1, 8));
    GraphPropRecord v = filled(s);
    v[GraphProp::Len_x] = 5;
    v[GraphProp::Len_x + 1] = 0;
    // This is the tilt the segment already has, so the row asks for no turn and cannot rescue the
    // edit.
    v[GraphProp::Tilt_angle] = 90;
    EXPECT_FALSE(s.applyProperties(v));
    EXPECT_EQ(s.end().x, 1);
  }
  {  // Machine axes: the end takes start + row.
    CEditableSegment s({0, 0, 1, 0, 0, 0}, {10, 0, 1, 0, 0, 0});
    GraphPropRecord v = filled(s);
    // Length rows on the machine axes are signed: a goes from 0 to -45, and the row reads back as
    // -45 rather than 45.
    v[GraphProp::Len_x + 3] = -45;
    EXPECT_TRUE(s.applyProperties(v));
    EXPECT_EQ(s.end().a, -45);
    EXPECT_EQ(filled(s)[GraphProp::Len_x + 3], -45);
  }
  {  // Width edited: scaled about the anchor (bottom left).
    CEditableSegment s(xy(0, 0), xy(10, 5));
    GraphPropRecord v{};
    GraphPropMask m{};
    v[GraphProp::Align] = 7;
    s.fillProperties(v, m);
    // Without a ratio lock only x is scaled, by 20 / 10 = 2 about (0, 0), so the height stays 5.
    v[GraphProp::Len_x] = 20;
    EXPECT_TRUE(s.applyProperties(v));
    EXPECT_TRUE(isNearAxis(s.end(), xy(20, 5), 1e-12));
    EXPECT_TRUE(isNearAxis(s.start(), xy(0, 0), 1e-12));
  }
}

TEST(Segment, SampleRange) {
  CEditableSegment s(xy(0, 0), xy(10, 0));
  std::vector<Point2d> out;
  s.sampleRange(out, 0, 1, 0.01, 3, 10);  // n = 3: four points 3.33 apart
  ASSERT_EQ(out.size(), 4u);
  EXPECT_NEAR(out[1].x, 10.0 / 3, 1e-12);
  EXPECT_EQ(out[3], (Point2d{10, 0}));
  // A quarter of the range still gets four points, now about 0.83 apart. The size also shows that
  // the earlier four were replaced, not added to.
  s.sampleRange(out, 0.5, 0.75, 0.01, 3, 10);  // the count comes from the whole length
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out.front(), (Point2d{5, 0}));
  EXPECT_EQ(out.back(), (Point2d{7.5, 0}));
  // The range covers 0.00001 * 10 = 0.0001 units.
  s.sampleRange(out, 0.5, 0.50001, 0.01, 3, 10);  // shorter than 0.001: one point
  EXPECT_EQ(out, (std::vector<Point2d>{{5, 0}}));
  CEditableSegment z(xy(3, 3), xy(3, 3));
  z.sampleRange(out, 0, 1, 0.01, 3, 10);
  EXPECT_EQ(out, (std::vector<Point2d>{{3, 3}}));
}

/*
 * Checks how closed polylines marked as rectangle, polygon or star turn their geometry into
 * property rows and back. Helpers build a shape from raw vertices, filled() reads it into a record
 * for a chosen anchor, a test changes one or more rows, and applyProperties rebuilds the vertices
 * around that anchor. Bounds and rows are then read again from the edited shape. The last test
 * calls the builders directly, where derived data such as bounds needs a separate rebuild.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/editing/EditableLwpoly.h"

using geo::kPi;

namespace {

const double kQuarter = std::tan(kPi / 8);

// The 1 closes the path, so the vertex lists below never repeat their first point. The kind is set
// after construction because the record does not carry it.
CEditableLwpoly shape(const std::vector<LwpolyVertex>& v, int kind) {
  CEditableLwpoly p(LwpolyRecord{v, 1, {}});
  p.setShapeKind(kind);
  return p;
}

// Rounded rectangle centred at (cx, cy), counter-clockwise from the bottom edge.
CEditableLwpoly roundRect(double cx, double cy, double w, double h, double r) {
  // A bulge belongs to the vertex where its arc starts, so the odd vertices carry kQuarter. For 20
  // by 10 with radius 2 about the origin, a is 10 and b is 5: the bottom edge runs from (-8,-5) to
  // (8,-5), then the arc ends at (10,-3).
  const double a = w / 2, b = h / 2;
  return shape({{0, cx - (a - r), cy - b}, {kQuarter, cx + (a - r), cy - b},
                {0, cx + a, cy - (b - r)}, {kQuarter, cx + a, cy + (b - r)},
                {0, cx + (a - r), cy + b}, {kQuarter, cx - (a - r), cy + b},
                {0, cx - a, cy + (b - r)}, {kQuarter, cx - a, cy - (b - r)}},
               LwpolyShape::Rectangle);
}

// Unlike roundRect, this takes the bottom left corner, not the centre.
CEditableLwpoly rect(double x0, double y0, double w, double h) {
  return shape({{0, x0, y0}, {0, x0 + w, y0}, {0, x0 + w, y0 + h}, {0, x0, y0 + h}}, LwpolyShape::Rectangle);
}

// Regular polygon about the centre with its first vertex straight up.
CEditableLwpoly polygon(int n, double r) {
  std::vector<LwpolyVertex> v;
  for (int i = 0; i < n; ++i) {
    const double a = kPi / 2 + 2 * kPi * i / n;
    v.push_back({0, r * std::cos(a), r * std::sin(a)});
  }
  return shape(v, LwpolyShape::Polygon);
}

// Tips sit at even indices and inner corners at odd ones, turned by half a step (kPi / k), so k
// points give 2k vertices and vertex 0 is the tip at (0, r).
CEditableLwpoly star(int k, double r, double ri) {
  std::vector<LwpolyVertex> v;
  for (int i = 0; i < k; ++i) {
    const double a = kPi / 2 + 2 * kPi * i / k;
    v.push_back({0, r * std::cos(a), r * std::sin(a)});
    v.push_back({0, ri * std::cos(a + kPi / k), ri * std::sin(a + kPi / k)});
  }
  return shape(v, LwpolyShape::Star);
}

// Align is an input: it must be in the record before fillProperties runs. It stays in the returned
// record, so a later applyProperties works about the same anchor.
GraphPropRecord filled(const CEditableLwpoly& p, int anchor, GraphPropMask* mask = nullptr) {
  GraphPropRecord v{};
  GraphPropMask m{};
  v[GraphProp::Align] = anchor;
  p.fillProperties(v, m);
  if (mask) *mask = m;
  return v;
}

}  // namespace

// The rows are rounded by trigonometry on the way out, so a plain round trip must still count as
// no edit: false is returned and vertices and kind stay.
TEST(LwpolyShape, FillThenApplyChangesNothing) {
  const CEditableLwpoly shapes[] = {roundRect(0, 0, 20, 10, 2), rect(1, 1, 4, 3), polygon(5, 10),
                                    polygon(6, 10), star(5, 10, 4), star(4, 10, 3)};
  for (const CEditableLwpoly& s : shapes) {
    for (int anchor : {0, 1, 5}) {
      CEditableLwpoly p = s;
      const GraphPropRecord v = filled(p, anchor);
      EXPECT_FALSE(p.applyProperties(v)) << p.polyVertices().size() << " " << anchor;
      EXPECT_TRUE(p.isSameAs(s, 1e-12));
      EXPECT_EQ(p.shapeKind(), s.shapeKind());
    }
  }
}

TEST(LwpolyShape, RoundedRectangleCornerRadius) {
  CEditableLwpoly p = roundRect(0, 0, 20, 10, 2);
  ASSERT_EQ(p.polyVertices().size(), 8u);
  GraphPropMask m{};
  GraphPropRecord v = filled(p, 0, &m);
  EXPECT_NEAR(v[GraphProp::RoundR], 2, 1e-12);
  EXPECT_EQ(m[GraphProp::RoundR], 1);
  // Len_x + 2 is the z length, which a flat shape does not offer for editing.
  EXPECT_EQ(m[GraphProp::Len_x + 2], 0);
  v[GraphProp::RoundR] = 8;  // at most half the smaller side
  ASSERT_TRUE(p.applyProperties(v));
  ASSERT_EQ(p.polyVertices().size(), 8u);
  // The radius is capped at 5, half of the height 10. The vertical sides then have no length left,
  // yet their vertices remain, so the count is still eight with arcs at the odd indices.
  for (size_t i = 0; i < 8; ++i) EXPECT_NEAR(p.polyVertices()[i].bulge, i % 2 ? 0.41421 : 0, 1e-5);
  EXPECT_NEAR(filled(p, 0)[GraphProp::RoundR], 5, 1e-12);
  EXPECT_NEAR(p.bounds.width(), 20, 1e-12);
  EXPECT_NEAR(p.bounds.height(), 10, 1e-12);

  v = filled(p, 0);
  v[GraphProp::RoundR] = 0;  // sharp corners: four vertices
  ASSERT_TRUE(p.applyProperties(v));
  EXPECT_EQ(p.polyVertices().size(), 4u);
  EXPECT_FALSE(p.hasArcs());
}

TEST(LwpolyShape, RectangleSizeEdits) {
  {  // Width 20 to 40 with the ratio locked doubles the height about the anchor.
    // Centred at (10, 5), the shape spans (0,0) to (20,10), which puts the bottom left anchor on
    // the origin.
    CEditableLwpoly p = roundRect(10, 5, 20, 10, 2);
    GraphPropRecord v = filled(p, 7);  // bottom left
    v[GraphProp::IsLockRatio] = 1;
    v[GraphProp::Len_x] = 40;
    ASSERT_TRUE(p.applyProperties(v));
    EXPECT_NEAR(p.bounds.minX, 0, 1e-12);
    EXPECT_NEAR(p.bounds.minY, 0, 1e-12);
    EXPECT_NEAR(p.bounds.maxX, 40, 1e-12);
    EXPECT_NEAR(p.bounds.maxY, 20, 1e-12);
    // The factor 40 / 20 = 2 applies to the sides, not to the corners: the radius is still 2 and
    // not 4.
    EXPECT_NEAR(filled(p, 0)[GraphProp::RoundR], 2, 1e-12);
    EXPECT_EQ(p.shapeKind(), LwpolyShape::Rectangle);
  }
  {  // Height alone about the top edge; the corner radius shrinks to fit.
    CEditableLwpoly p = roundRect(0, 0, 20, 10, 4);
    GraphPropRecord v = filled(p, 2);
    // With the top edge fixed at y = 5, height 6 puts the bottom at -1. Half of 6 is 3, so the old
    // radius 4 no longer fits.
    v[GraphProp::Len_x + 1] = 6;
    ASSERT_TRUE(p.applyProperties(v));
    EXPECT_NEAR(p.bounds.maxY, 5, 1e-12);
    EXPECT_NEAR(p.bounds.minY, -1, 1e-12);
    EXPECT_NEAR(p.bounds.width(), 20, 1e-12);
    EXPECT_NEAR(filled(p, 0)[GraphProp::RoundR], 3, 1e-12);
  }
  {  // A size below 0.005 is refused.
    CEditableLwpoly p = rect(0, 0, 4, 3);
    GraphPropRecord v = filled(p, 0);
    v[GraphProp::Len_x] = 0.001;
    EXPECT_FALSE(p.applyProperties(v));
    EXPECT_EQ(p.bounds.width(), 4);
  }
  {  // A rectangle whose first edge is vertical (turned by 90 degrees) keeps its start corner.
    // The path runs down the left side first, so vertex 0 is the top left corner (0, 3). A rebuild
    // that began at the bottom left would give the same bounds but move the start of the path.
    CEditableLwpoly p = shape({{0, 0, 3}, {0, 0, 0}, {0, 4, 0}, {0, 4, 3}}, LwpolyShape::Rectangle);
    GraphPropRecord v = filled(p, 7);
    v[GraphProp::Len_x] = 8;
    ASSERT_TRUE(p.applyProperties(v));
    EXPECT_EQ(p.bounds, Rect2d(0, 0, 8, 3));
    EXPECT_EQ(p.polyVertices()[0].point(), (Point2d{0, 3}));
  }
}

TEST(LwpolyShape, Polygon) {
  CEditableLwpoly p = polygon(5, 10);
  GraphPropMask m{};
  GraphPropRecord v = filled(p, 0, &m);
  EXPECT_EQ(v[GraphProp::VertexNum], 5);
  EXPECT_NEAR(v[GraphProp::OutR], 10, 1e-9);  // the circumcentre, not the bounds middle
  // InR is the distance from the centre to a side: 10 * cos(36 degrees), about 8.09.
  EXPECT_NEAR(v[GraphProp::InR], 10 * std::cos(kPi / 5), 1e-9);
  // The pentagon reaches from y = -8.09 to 10, so its bounds middle is near 0.955 while its true
  // centre is 0. Radii measured from the bounds middle would come out wrong.
  EXPECT_LT(p.bounds.centre().y - 0, 1.0);
  EXPECT_GT(p.bounds.centre().y, 0.4);
  for (int row : {GraphProp::Align, GraphProp::VertexNum, GraphProp::OutR, GraphProp::InR}) EXPECT_EQ(m[row], 1);

  // OutR 10 to 20 doubles about the anchor.
  v = filled(p, 9);
  // Taken before the edit, since afterwards getAnchorPoint answers for the changed shape.
  const AxisPosition anchor = p.getAnchorPoint(9);
  v[GraphProp::OutR] = 20;
  ASSERT_TRUE(p.applyProperties(v));
  EXPECT_NEAR(filled(p, 0)[GraphProp::OutR], 20, 1e-9);
  EXPECT_NEAR(p.getAnchorPoint(9).x, anchor.x, 1e-9);
  EXPECT_NEAR(p.getAnchorPoint(9).y, anchor.y, 1e-9);

  // VertexNum 5 to 6 rebuilds six corners and keeps the anchor.
  CEditableLwpoly q = polygon(5, 10);
  v = filled(q, 1);
  const AxisPosition corner = q.getAnchorPoint(1);
  v[GraphProp::VertexNum] = 6;
  ASSERT_TRUE(q.applyProperties(v));
  ASSERT_EQ(q.polyVertices().size(), 6u);
  EXPECT_NEAR(q.getAnchorPoint(1).x, corner.x, 1e-9);
  EXPECT_NEAR(q.getAnchorPoint(1).y, corner.y, 1e-9);
  EXPECT_EQ(q.shapeKind(), LwpolyShape::Polygon);
  // Side 0 is the reference for the other five; the modulo brings in the closing edge from vertex
  // 5 to vertex 0.
  const double side = distance2d(q.polyVertices()[0].point(), q.polyVertices()[1].point());
  for (size_t i = 1; i < 6; ++i) {
    EXPECT_NEAR(distance2d(q.polyVertices()[i].point(), q.polyVertices()[(i + 1) % 6].point()), side, 1e-9);
  }
  v = filled(q, 0);
  v[GraphProp::VertexNum] = 1;  // below 3 becomes 3
  ASSERT_TRUE(q.applyProperties(v));
  EXPECT_EQ(q.polyVertices().size(), 3u);

  // InR scales as well.
  CEditableLwpoly h = polygon(6, 10);
  v = filled(h, 5);
  // A hexagon of radius 10 has InR 5 * sqrt(3), about 8.66. Doubling it must double OutR too,
  // because a regular polygon's two radii are tied together.
  v[GraphProp::InR] = 5 * std::sqrt(3.0) * 2;
  ASSERT_TRUE(h.applyProperties(v));
  EXPECT_NEAR(filled(h, 0)[GraphProp::OutR], 20, 1e-9);
}

TEST(LwpolyShape, Star) {
  const double r = 10;
  // A new point count also resets the inner radius; the old value 4 is not kept. With seven points
  // it is where lines joining every second tip cross, about 6.92. That formula gives 0 for four
  // points and a negative value for three, so those expect a third of the outer radius.
  const struct {
    int points;
    double inner;
    size_t vertices;
  } cases[] = {
      {7, r * std::cos(2 * kPi / 7) / std::cos(kPi / 7), 14},
      {4, r / 3, 8},
      {3, r / 3, 6},
      {2, r / 3, 6},  // 2 or less becomes 3
  };
  for (const auto& c : cases) {
    // A fresh star for each case keeps one rebuild from feeding the next.
    CEditableLwpoly s = star(5, r, 4);
    GraphPropRecord v = filled(s, 0);
    EXPECT_EQ(v[GraphProp::VertexNum], 5);
    EXPECT_NEAR(v[GraphProp::OutR], r, 1e-9);
    EXPECT_NEAR(v[GraphProp::InR], 4, 1e-9);
    v[GraphProp::VertexNum] = c.points;
    ASSERT_TRUE(s.applyProperties(v));
    ASSERT_EQ(s.polyVertices().size(), c.vertices) << c.points;
    const GraphPropRecord after = filled(s, 0);
    EXPECT_NEAR(after[GraphProp::OutR], r, 1e-6) << c.points;
    EXPECT_NEAR(after[GraphProp::InR], c.inner, 1e-6) << c.points;
    EXPECT_TRUE(isNearAxis(s.startPos, {0, r, 0, 0, 0, 0}, 1e-9));  // anchor 0 kept
  }
  // The inner radius alone.
  CEditableLwpoly s = star(6, 10, 4);
  GraphPropRecord v = filled(s, 5);
  // In a star the two radii are independent, so OutR stays 10 here, whereas editing a polygon's
  // InR scales the whole shape.
  v[GraphProp::InR] = 6;
  ASSERT_TRUE(s.applyProperties(v));
  EXPECT_NEAR(filled(s, 0)[GraphProp::InR], 6, 1e-9);
  EXPECT_NEAR(filled(s, 0)[GraphProp::OutR], 10, 1e-9);
}

TEST(LwpolyShape, Builders) {
  CEditableLwpoly p = polygon(4, 10);
  EXPECT_FALSE(p.setStar({0, 0}, {0, 0}, 3, 5));  // a zero offset has no direction
  EXPECT_FALSE(p.setPolygon({0, 0}, {NAN, 1}, 5));
  // Both refused calls must leave the four old vertices in place.
  EXPECT_EQ(p.polyVertices().size(), 4u);
  CEditableLwpoly few(LwpolyRecord{{{0, 0, 0}, {0, 1, 0}, {0, 1, 1}}, 1, {}});
  EXPECT_FALSE(few.setRoundRect({0, 0}, 4, 4, 1));  // no orientation to keep
  // Radius 0 yields plain corners. Centre (1,1) with size 4 by 2 spans (-1,0) to (3,2), the bounds
  // expected below.
  EXPECT_TRUE(p.setRoundRect({1, 1}, 4, 2, 0));
  EXPECT_EQ(p.polyVertices().size(), 4u);
  // A clone or a move before the rebuild still works from the new vertices.
  EXPECT_EQ(p.clone()->bounds, Rect2d(-1, 0, 3, 2));
  CEditableLwpoly moved = p;
  moved.translateXY({1, 1});
  EXPECT_EQ(moved.bounds, Rect2d(0, 1, 4, 3));
  // The builder replaces the vertices without this step, so p's own bounds are read only after it.
  p.rebuild();
  EXPECT_EQ(p.bounds, Rect2d(-1, 0, 3, 2));
}

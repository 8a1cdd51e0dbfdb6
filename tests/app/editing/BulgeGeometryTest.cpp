#include "app/editing/BulgeGeometry.h"

#include <gtest/gtest.h>

#include <cmath>

using geo::kPi;

TEST(BulgeGeometry, ArcFromBulge) {
  const struct {
    double bulge;
    double cx, cy, r, start, end;
  } cases[] = {
      {1.0, 1, 0, 1, kPi, 2 * kPi},  // counter-clockwise half circle through (1, -1)
      {-1.0, 1, 0, 1, kPi, 0},       // clockwise through (1, 1)
      {std::tan(kPi / 8), 1, 1, std::sqrt(2.0), -3 * kPi / 4, -kPi / 4},  // quarter arc
      {-std::tan(3 * kPi / 8), 1, 1, std::sqrt(2.0), -3 * kPi / 4, -9 * kPi / 4},
  };
  for (const auto& c : cases) {
    ArcGeom a;
    ASSERT_TRUE(arcFromBulge(a, {0, 0}, {2, 0}, c.bulge)) << c.bulge;
    EXPECT_NEAR(a.centre.x, c.cx, 1e-12) << c.bulge;
    EXPECT_NEAR(a.centre.y, c.cy, 1e-12) << c.bulge;
    EXPECT_NEAR(a.radius, c.r, 1e-12) << c.bulge;
    EXPECT_NEAR(a.startAngle, c.start, 1e-12) << c.bulge;
    EXPECT_NEAR(a.endAngle, c.end, 1e-12) << c.bulge;
    EXPECT_NEAR(std::tan(a.sweep() / 4), c.bulge, 1e-12);
    EXPECT_EQ(a.endPoint, (Point2d{2, 0}));
  }
}

TEST(BulgeGeometry, ArcFromBulgeLimits) {
  ArcGeom a;
  a.radius = 7;
  EXPECT_FALSE(arcFromBulge(a, {0, 0}, {2, 0}, 0.000009));  // straight: record untouched
  EXPECT_FALSE(arcFromBulge(a, {0, 0}, {2, 0}, -0.000009));
  EXPECT_FALSE(arcFromBulge(a, {0, 0}, {2, 0}, NAN));
  EXPECT_FALSE(arcFromBulge(a, {0, 0}, {INFINITY, 0}, 1));
  EXPECT_FALSE(arcFromBulge(a, {0, 0}, {1e10, 0}, 1e300));  // centre beyond any finite value
  EXPECT_EQ(a.radius, 7);
  EXPECT_TRUE(arcFromBulge(a, {0, 0}, {2, 0}, 0.00001));
  EXPECT_GT(a.radius, 1000);
  // Coincident ends: radius 1, zero sweep; tessellated, the piece gives its two equal ends.
  ASSERT_TRUE(arcFromBulge(a, {3, 3}, {3, 3}, 0.5));
  EXPECT_EQ(a.radius, 1);
  EXPECT_EQ(a.sweep(), 0);
  std::vector<Point2d> pts;
  tessellateBulgeList(pts, {{0.5, 3, 3}, {0, 3, 3}}, 0, 0.01, 1);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0], pts[1]);
}

TEST(BulgeGeometry, TangentArc) {
  ArcGeom a;
  ASSERT_TRUE(tangentArc(a, {0, 0}, {1, 1}, {1, 0}));
  EXPECT_NEAR(a.centre.x, 0, 1e-12);
  EXPECT_NEAR(a.centre.y, 1, 1e-12);
  EXPECT_NEAR(a.radius, 1, 1e-12);
  EXPECT_NEAR(a.startAngle, -kPi / 2, 1e-12);
  EXPECT_NEAR(a.endAngle, 0, 1e-12);
  ASSERT_TRUE(tangentArc(a, {0, 0}, {1, -1}, {1, 0}));  // turning right
  EXPECT_NEAR(a.centre.y, -1, 1e-12);
  EXPECT_NEAR(a.endAngle, 0, 1e-12);
  EXPECT_NEAR(a.startAngle, kPi / 2, 1e-12);
  // The end on the line of the direction: no arc (a straight piece for the caller).
  a.radius = 5;
  EXPECT_FALSE(tangentArc(a, {0, 0}, {3, 0}, {1, 0}));
  EXPECT_FALSE(tangentArc(a, {0, 0}, {-3, 0}, {1, 0}));
  EXPECT_FALSE(tangentArc(a, {0, 0}, {0, 0}, {1, 0}));
  EXPECT_EQ(a.radius, 5);
}

TEST(BulgeGeometry, TessellateBulgeList) {
  std::vector<Point2d> pts{{7, 7}};
  const std::vector<LwpolyVertex> line{{0, 0, 0}, {0, 10, 0}};
  tessellateBulgeList(pts, line, 0, 0.01, 1);
  EXPECT_EQ(pts, (std::vector<Point2d>{{0, 0}, {10, 0}}));
  tessellateBulgeList(pts, line, 1, 0.01, 1);  // closed: (0, 0) repeated at the end
  EXPECT_EQ(pts, (std::vector<Point2d>{{0, 0}, {10, 0}, {0, 0}}));
  tessellateBulgeList(pts, {{0, 1, 1}}, 0, 0.01, 1);
  EXPECT_TRUE(pts.empty());
  tessellateBulgeList(pts, {}, 1, 0.01, 1);
  EXPECT_TRUE(pts.empty());

  // A half circle of radius 1 then a straight piece; joints appear once.
  tessellateBulgeList(pts, {{1, 0, 0}, {0, 2, 0}, {0, 2, 5}}, 0, 0.02, 0.2);
  ASSERT_EQ(pts.size(), 16u + 1u + 1u);  // round(pi / 0.2) = 16 arc segments, one line
  EXPECT_NEAR(pts[8].x, 1, 1e-12);
  EXPECT_NEAR(pts[8].y, -1, 1e-12);
  EXPECT_EQ(pts.back(), (Point2d{2, 5}));

  // Tolerance 0 behaves as 0.0001 and step 0 as 0.001.
  std::vector<Point2d> a, b;
  tessellateBulgeList(a, {{1, 0, 0}, {0, 0.02, 0}}, 0, 0, 0);
  tessellateBulgeList(b, {{1, 0, 0}, {0, 0.02, 0}}, 0, 0.0001, 0.001);
  EXPECT_EQ(a, b);
  EXPECT_GT(a.size(), 10u);
}

TEST(BulgeGeometry, TessellateCircle) {
  std::vector<Point2d> pts;
  tessellateCircle(pts, {5, 5}, 1, 0.02, 0.2);
  ASSERT_EQ(pts.size(), 32u);
  EXPECT_EQ(pts.front(), (Point2d{6, 5}));
  EXPECT_EQ(pts.back(), (Point2d{6, 5}));
  tessellateCircle(pts, {5, 5}, 0, 0.02, 0.2);
  EXPECT_TRUE(pts.empty());
}

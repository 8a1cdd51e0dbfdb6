// Positions along the contour, hit tests, boxes, extents, containment and orientation.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/app/model/drawing/ContourFixtures.h"

using namespace fixtures;

namespace {

// Returns what pointAt writes to its out parameter, so a position can stand inside an expectation.
// f is a share of the whole path length from 0 to 1, not a distance.
AxisPosition at(const CGlyContour& c, double f) {
  AxisPosition p;
  c.pointAt(p, f);
  return p;
}

}  // namespace

TEST(ContourGeometry, PointsAndDirectionsAlongThePath) {
  auto sq = square(10);
  struct Case {
    double f;
    AxisPosition p;
  } cases[] = {{0.0, xy(0, 0)}, {0.25, xy(10, 0)}, {0.3, xy(10, 2)}, {0.5, xy(10, 10)}, {1.0, xy(0, 0)}};
  // The perimeter is 40, so 0.3 is 12 along the path: 10 for the bottom side and 2 up the right
  // one, giving (10, 2). On this closed path, fraction 1 is the start corner again.
  for (const Case& k : cases) EXPECT_TRUE(isNearAxis(at(*sq, k.f), k.p, 1e-12)) << k.f;
  // At a boundary the following element answers: its direction.
  AxisPosition d;
  sq->directionAt(d, 0.25);
  EXPECT_TRUE(isNearAxis(d, xy(0, 1), 1e-12));

  // Reversed elements run from their endPos.
  auto r = reversedChain();
  // The length is 10 + 5 pi + 10, about 35.71, as the arc is a quarter of a circle of radius 10.
  // The fractions below are written as a distance over L.
  const double L = r->pathLength;
  // Half the arc's length, 2.5 pi, past the first segment lies 45 degrees round the centre (10,
  // 10), near (17.07, 2.93).
  const AxisPosition onArc = at(*r, (10 + 2.5 * geo::kPi) / L);
  EXPECT_NEAR(onArc.x, 10 + 10 * std::sin(geo::kPi / 4), 1e-9);
  EXPECT_NEAR(onArc.y, 10 - 10 * std::cos(geo::kPi / 4), 1e-9);
  EXPECT_TRUE(isNearAxis(at(*r, (15 + 5 * geo::kPi) / L), xy(25, 10), 1e-9));
  EXPECT_TRUE(isNearAxis(at(*r, 1.0), xy(30, 10), 1e-12));
  // The last segment is stored towards negative x but walked towards positive x, so the direction
  // must follow the walk.
  r->directionAt(d, 0.99);
  EXPECT_TRUE(isNearAxis(d, xy(1, 0), 1e-12));
  r->directionAt(d, (10 + 2.5 * geo::kPi) / L);
  EXPECT_NEAR(d.x, std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(d.y, std::sqrt(0.5), 1e-9);

  // The location is an element index and a share within that element: 5 of the last segment's 10
  // gives 0.5. The exact middle reads the same from both ends, so this does not show which end
  // local counts from.
  const ContourLocation loc = r->locateFraction((15 + 5 * geo::kPi) / L);
  EXPECT_EQ(loc.index, 2u);
  EXPECT_NEAR(loc.local, 0.5, 1e-12);
}

TEST(ContourGeometry, HitFractionsAgreeFromEitherEnd) {
  auto r = reversedChain();
  const double L = r->pathLength;
  // The third fraction comes to 0.5. Between them the four fractions fall on all three elements
  // and keep clear of the joints, where two neighbours could both answer.
  for (double f : {0.1, 0.45, (10 + 2.5 * geo::kPi) / L, 0.9}) {
    const AxisPosition p = at(*r, f);
    // Just one element lies within 0.01 of each point, so the end the search starts from must not
    // alter the fraction found.
    for (bool endFirst : {false, true}) {
      // -1 lies outside the range of fractions, so a call that reported a hit without writing the
      // fraction would be noticed.
      double g = -1;
      AxisPosition foot;
      ASSERT_TRUE(r->hitTestPath(&foot, &g, p, 0.01, endFirst)) << f;
      EXPECT_NEAR(g, f, 1e-6) << f << " " << endFirst;
      Point2d foot2;
      ASSERT_TRUE(r->hitTestPath2d(&foot2, &g, xyOf(p), 0.01, endFirst));
      EXPECT_NEAR(g, f, 1e-6) << f << " " << endFirst;
    }
  }
  // Both outputs may be null when the caller wants just the yes or no.
  EXPECT_TRUE(r->hitTestPath(nullptr, nullptr, xy(5, 0), 0.01, false));
  EXPECT_FALSE(r->hitTestPath(nullptr, nullptr, xy(5, 1), 0.01, false));
  double g = 0;
  EXPECT_TRUE(r->hitsPoint(&g, xy(5, 0), 0.01, nullptr));
  EXPECT_TRUE(r->hitTest({20, 10}, 0.01));
  // The point is 10 beyond the open end at (30, 10), so the last segment must not be hit along its
  // extension.
  EXPECT_FALSE(r->hitTest({40, 10}, 1));
  AxisPosition handle;
  // The handle handed back is the point on the contour, not the one asked about, which is 0.01 off
  // and would fail the next check.
  EXPECT_TRUE(r->hitHandle(handle, {5, 0.01}, 0.1));
  EXPECT_TRUE(isNearAxis(handle, xy(5, 0), 1e-12));
}

TEST(ContourGeometry, ContainmentAndBoxes) {
  auto sq = square(10);
  EXPECT_TRUE(sq->containsPoint({5, 5}));
  EXPECT_TRUE(sq->containsPoint({0.001, 5}));
  EXPECT_FALSE(sq->containsPoint({-0.009, 5}));  // inside the grown bounds, outside by the count
  EXPECT_FALSE(sq->containsPoint({10.009, 5}));
  EXPECT_FALSE(sq->containsPoint({5, 10.5}));
  // Three sides of a square leave a gap of 10, far above the join tolerance of 0.01. The contour
  // stays open and holds no point, not even one between its sides.
  auto open = chain({});
  open->appendElement(seg(xy(0, 0), xy(10, 0)), false);
  open->appendElement(seg(xy(10, 0), xy(10, 10)), false);
  open->appendElement(seg(xy(10, 10), xy(0, 10)), false);
  EXPECT_FALSE(open->containsPoint({5, 5}));
  auto ci = circle(5);
  EXPECT_TRUE(ci->containsPoint({0, 0}));
  // This point is about 6.36 from the centre, outside the circle of radius 5 yet inside its
  // bounding box.
  EXPECT_FALSE(ci->containsPoint({4.5, 4.5}));

  // The result tells whether an orientation could be found, and interiorLeft carries the answer.
  // It is asked again after reverse, and the open chain yields false.
  EXPECT_TRUE(sq->computeOrientation());
  EXPECT_TRUE(sq->interiorLeft);
  sq->reverse();
  EXPECT_TRUE(sq->computeOrientation());
  EXPECT_FALSE(sq->interiorLeft);
  EXPECT_FALSE(open->computeOrientation());

  EXPECT_TRUE(sq->isInsideRect(Rect2d(-1, -1, 11, 11)));
  EXPECT_FALSE(sq->isInsideRect(Rect2d(0, 0, 11, 11)));  // same minimum corner
  EXPECT_FALSE(sq->isInsideRect(Rect2d(-1, -1, 10, 11)));

  // A box beside a diagonal, overlapping its bounds but wholly on one side.
  auto diag = chain({});
  diag->appendElement(seg(xy(0, 0), xy(10, 10)), true);
  // In this box every x is greater than every y, so the line x = y cannot enter it.
  EXPECT_FALSE(diag->touchesRect(Rect2d(6, 1, 9, 3)));
  EXPECT_TRUE(diag->touchesRect(Rect2d(4, 3, 6, 7)));
  // A contour wholly inside the box touches it, although no side of the box is crossed.
  EXPECT_TRUE(diag->touchesRect(Rect2d(-1, -1, 11, 11)));
  EXPECT_FALSE(diag->touchesRect(Rect2d(11, 11, 12, 12)));
  auto ring = circle(5);
  EXPECT_TRUE(ring->touchesRect(Rect2d(4, -1, 6, 1)));
  // The corners are 1.41 from the centre of a ring of radius 5: a box in the interior, clear of
  // the line itself, does not touch.
  EXPECT_FALSE(ring->touchesRect(Rect2d(-1, -1, 1, 1)));
}

TEST(ContourGeometry, ExtentsAndPlanarity) {
  auto z = changingAxes();
  AxisPosition lo, hi;
  // z rises to 5 and returns to 0 at the end, so the extents cannot be read off the two path ends
  // alone.
  z->getExtents6d(lo, hi);
  EXPECT_TRUE(isNearAxis(lo, {0, 0, 0, 0, 0, 0}, 1e-9));
  EXPECT_TRUE(isNearAxis(hi, {20, 20, 5, 90, 0, 0}, 1e-9));
  AxisPosition size;
  z->getExtentSize(size);
  EXPECT_NEAR(size.a, 90, 1e-12);
  EXPECT_FALSE(z->isPlanar());
  EXPECT_TRUE(z->hasArcs());
  auto sq = square(3);
  EXPECT_TRUE(sq->isPlanar());
  EXPECT_FALSE(sq->hasArcs());
  CGlyContour empty;
  // hi still holds the values of the previous contour, so an empty one has to overwrite them with
  // zeros.
  empty.getExtents6d(lo, hi);
  EXPECT_TRUE(isNearAxis(hi, AxisPosition{}, 0));
  EXPECT_TRUE(empty.isPlanar());
  EXPECT_FALSE(empty.hitTest({0, 0}, 1));
  EXPECT_FALSE(empty.containsPoint({0, 0}));
}

TEST(ContourGeometry, FiledEdgesAnswerAsContainsPoint) {
  // Closed contours of many vertices and few, with arcs, bulges and a gap within 0.01, a
  // self-crossing star, an open chain and one far from the origin; points all over and around
  // their bounds, on vertices' (snapped) heights, a hair off them and about the band an edge is
  // passed over by, on edges.
  std::vector<std::unique_ptr<CGlyContour>> contours;
  for (const double r : {0.3, 5.0, 400.0}) contours.push_back(circle(r));
  contours.push_back(bulgePolyline());
  contours.push_back(rectanglePolyline());
  {
    std::vector<std::unique_ptr<IEditableGlyph>> parts;
    parts.push_back(std::make_unique<CEditableLwpoly>(
        LwpolyRecord{{{0.5, 0, 0}, {0, 10, 0}, {-0.7, 10, 10}, {0, 0, 10}, {0, 0, 0.008}}, 0, xy(0, 0)}));
    contours.push_back(chain(std::move(parts)));  // closed within 0.01, the gap on the left side
  }
  {
    std::vector<std::unique_ptr<IEditableGlyph>> parts;
    std::vector<Point2d> star;
    // Each vertex is 144 degrees on from the last, so the sides skip a neighbour and cross one
    // another.
    for (int k = 0; k < 5; ++k) star.push_back({50 * std::cos(k * 4 * geo::kPi / 5), 50 * std::sin(k * 4 * geo::kPi / 5)});
    for (int k = 0; k < 5; ++k) {
      const Point2d a = star[k], b = star[(k + 1) % 5];
      parts.push_back(seg(xy(a.x, a.y), xy(b.x, b.y)));
    }
    contours.push_back(chain(std::move(parts)));
  }
  contours.push_back(reversedChain());
  contours.push_back(circle(30));
  contours.back()->translateXY({3.0e6, -2.0e6});
  std::mt19937 rng(3);
  // Reaches a tenth of the width and height past each side, so some points fall outside the
  // bounds.
  std::uniform_real_distribution<double> u(-0.1, 1.1);
  size_t inside = 0;
  for (const auto& c : contours) {
    // Built once per contour and asked about every point, with containsPoint as the reference
    // answer.
    const ContourPointTest test(*c);
    const Rect2d& b = c->bounds;
    std::vector<Point2d> points;
    for (int i = 0; i < 3000; ++i) points.push_back({b.minX + u(rng) * b.width(), b.minY + u(rng) * b.height()});
    for (const ContourElement& e : c->elements) {
      for (const Point2d& v : e.primitive->vertices) {
        // Rounds the height to a multiple of 1/1024, so 0.3 becomes 307/1024, about 0.2998.
        // Rounding moves a height by at most about 0.00049.
        const double sy = std::round(v.y * 1024.0) / 1024.0;
        for (const double dy : {0.0, 1e-9, -1e-9, 0.0004, -0.0006, 0.0039, -0.0041}) {
          points.push_back({b.minX + u(rng) * b.width(), sy + dy});
          points.push_back({v.x, v.y + dy});
        }
      }
    }
    for (const Point2d& p : points) {
      const bool expected = c->containsPoint(p);
      ASSERT_EQ(test.contains(p), expected) << p.x << ", " << p.y;
      inside += expected;
    }
  }
  // Guards against agreement by default: two tests that always said no would match at every point.
  EXPECT_GT(inside, 5000u);
}

// Start position, over-cut end, output switch points and fixed positions.
#include <gtest/gtest.h>

#include "tests/app/model/drawing/ContourFixtures.h"

using namespace fixtures;

namespace {

std::vector<double> fractions(const std::vector<PositionCraft>& crafts) {
  std::vector<double> out;
  for (const PositionCraft& c : crafts) out.push_back(c.fraction);
  return out;
}

// The size check is fatal, which in a void helper leaves just this helper: it keeps got[i] and
// want[i] in range, while the calling test carries on with its next statement.
void expectNear(const std::vector<double>& got, const std::vector<double>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

}  // namespace

// Entry i of n lies at (i + offset) / n, with 0.5 giving the middle of each part. An offset of 2
// gives the same values as 1, so the last entry stays at 1.0. A length of 0.009 or a count of 0
// empties the vector, even though it held four values before.
TEST(ContourPositions, EvenFractions) {
  std::vector<double> out;
  CGlyContour::makeEvenFractions(out, 4, 100, 0.5);
  expectNear(out, {0.125, 0.375, 0.625, 0.875});
  CGlyContour::makeEvenFractions(out, 4, 100, 2);
  expectNear(out, {0.25, 0.5, 0.75, 1.0});
  CGlyContour::makeEvenFractions(out, 4, 0.009, 0.5);
  EXPECT_TRUE(out.empty());
  CGlyContour::makeEvenFractions(out, 0, 100, 0.5);
  EXPECT_TRUE(out.empty());

  auto sq = square(10);
  sq->extras().openCrafts = {{0.9, {}, 7}};
  // The last argument picks the list, 1 for open and 2 for close. The two entries land at 0.25 and
  // 0.75, and 0.75 of 40 mm is 30 mm, the corner (0, 10). The first slot keeps port 7 although its
  // fraction moved from 0.9, and the added slot gets port 0.
  sq->fillCraftsEven(2, 0.5, 1);
  ASSERT_EQ(sq->openCrafts().size(), 2u);
  EXPECT_EQ(sq->openCrafts()[0].port, 7);
  EXPECT_EQ(sq->openCrafts()[1].port, 0);
  EXPECT_TRUE(isNearAxis(sq->openCrafts()[1].point, xy(0, 10), 1e-12));
  sq->fillCraftsEven(4, 1, 2);
  expectNear(fractions(sq->closeCrafts()), {0.25, 0.5, 0.75, 1.0});
  sq->setFixedPositionsEven(2, 0);
  expectNear(sq->fixedPositions(), {0, 0.5});
  ASSERT_EQ(sq->fixedPositionPoints().size(), 2u);
  EXPECT_EQ(sq->fixedPositionPoints()[1], (Point2d{10, 10}));
}

TEST(ContourPositions, ToggleUsesTheExactLength) {
  auto sq = square(10);  // 40 mm
  sq->extras().openCrafts = {{0.5, {}, 3}};
  // The second argument picks the list: 0 open, 1 close, 2 fixed positions, which is not the
  // numbering of fillCraftsEven. An entry within the third argument, in mm, is removed; otherwise
  // a new one is added.
  sq->toggleCraftAt(0.51, 0, 0.5);  // 0.4 mm away: removed
  EXPECT_TRUE(sq->openCrafts().empty());
  sq->toggleCraftAt(0.51, 0, 0.5);
  ASSERT_EQ(sq->openCrafts().size(), 1u);
  EXPECT_EQ(sq->openCrafts()[0].port, 0);
  // 0.51 of 40 mm is 20.4 mm, which is 0.4 mm past the corner (10, 10) on the side running back
  // towards x = 0.
  EXPECT_TRUE(isNearAxis(sq->openCrafts()[0].point, xy(9.6, 10), 1e-12));
  sq->toggleCraftAt(0.2, 0, 0.5);
  sq->toggleCraftAt(0.7, 0, 0.5);
  // New entries are sorted in by fraction, not appended: 0.2 was added after 0.51 yet comes first.
  expectNear(fractions(sq->openCrafts()), {0.2, 0.51, 0.7});
  sq->toggleCraftAt(0.3, 1, 0.5);
  EXPECT_EQ(sq->closeCrafts().size(), 1u);
  sq->toggleCraftAt(0.4, 2, 0.5);
  sq->toggleCraftAt(0.1, 2, 0.5);
  expectNear(sq->fixedPositions(), {0.1, 0.4});
  EXPECT_EQ(sq->fixedPositionPoints().size(), 2u);
  sq->toggleCraftAt(0.405, 2, 0.5);
  expectNear(sq->fixedPositions(), {0.1});

  // On a 0.8 mm contour a craft 0.64 mm away is not the one clicked.
  auto small = chain({});
  small->appendElement(seg(xy(0, 0), xy(0.8, 0)), true);
  small->extras().openCrafts = {{0.1, {}, 1}};
  small->toggleCraftAt(0.9, 0, 0.5);
  expectNear(fractions(small->openCrafts()), {0.1, 0.9});
  // 0.2 is 0.08 mm from the craft at 0.1 and 0.56 mm from the one at 0.9, so the first is the one
  // removed.
  small->toggleCraftAt(0.2, 0, 0.5);
  expectNear(fractions(small->openCrafts()), {0.9});
}

TEST(ContourPositions, CraftsFromTheStart) {
  auto sq = square(25);  // 100 mm
  sq->setStartFraction(0.75);
  sq->extras().openCrafts = {{0.1, {}, 1}, {0.8, {}, 2}};
  sq->extras().closeCrafts = {{0.76, {}, 3}};
  sq->extras().fixedPositions = {0.5, 0.9};
  std::vector<double> fixed;
  std::vector<PositionCraft> open, close;
  // Results are measured from the start at 0.75 and wrap past 1: 0.8 becomes 0.05 and 0.1 becomes
  // 0.35. The order changes with them, so port 2 now leads. A break position of -1 drops nothing.
  sq->getCraftsFromStart(&fixed, &open, &close, -1);
  expectNear(fractions(open), {0.05, 0.35});
  EXPECT_EQ(open[0].port, 2);
  expectNear(fractions(close), {0.01});
  expectNear(fixed, {0.15, 0.75});
  // Entries before the break position are dropped.
  sq->getCraftsFromStart(&fixed, &open, nullptr, 0.75 + 0.5 - 1.0);
  // The break is given as a contour fraction, here 0.25, which lies 0.5 after the start. That
  // drops the open crafts at 0.05 and 0.35 and the fixed position at 0.15. A null list is skipped.
  expectNear(fixed, {0.75});
  EXPECT_TRUE(open.empty());
  // A positive over-cut scales the values; a negative one drops the entries past the end.
  sq->setOverCut(25);
  sq->getCraftsFromStart(&fixed, nullptr, nullptr, -1);
  // The path is now 125 mm long, so 15 mm from the start is 15 / 125 = 0.12 and 75 mm is 0.6.
  expectNear(fixed, {0.12, 0.6});
  sq->setOverCut(-30);
  sq->getCraftsFromStart(&fixed, nullptr, nullptr, -1);
  // The path is cut to 70 mm: the entry at 15 mm stays as 0.15 / 0.7, and the one at 75 mm lies
  // beyond the end.
  expectNear(fixed, {0.15 / 0.7});
}

TEST(ContourPositions, PathEndIsWhereTheMotionPathEnds) {
  auto sq = square(25);
  AxisPosition p;
  // The over-cut runs on into the following sides; a negative one ends before the start.
  struct Case {
    double start, overCut;
    AxisPosition end;
  } cases[] = {
      {0.0, 0.0, xy(0, 0)},  {0.1, 0.0005, xy(10, 0)}, {0.1, 5, xy(15, 0)},    {0.1, 20, xy(25, 5)},
      {0.1, -3, xy(7, 0)},   {0.02, -3, xy(0, 1)},     {0.0, -3, xy(0, 3)},    {0.99, 5, xy(4, 0)},
      {0.1, 99, xy(9, 0)},   {0.1, -0.005, xy(10, 0)},
  };
  for (const Case& k : cases) {
    sq->setStartFraction(k.start);
    sq->setOverCut(k.overCut);
    sq->getPathEnd(p);
    EXPECT_TRUE(isNearAxis(p, k.end, 1e-9)) << k.start << " " << k.overCut << ": " << p.x << "," << p.y;
  }
  // A 400 mm square, start 99 mm, over-cut 5: the laser stops 4 mm up the second side.
  auto big = square(100);
  big->setStartFraction(99.0 / 400);
  big->setOverCut(5);
  big->getPathEnd(p);
  EXPECT_TRUE(isNearAxis(p, xy(100, 4), 1e-9)) << p.x << "," << p.y;

  // Every start and over-cut: the end of the last motion segment (an over-cut of the dead band
  // counts as none, but the path may run it).
  std::vector<PathSegment> segs;
  for (double start : {0.0, 0.1, 0.37, 0.75, 0.99}) {
    // The values cover both signs, the dead band around zero, and 130 mm, which is longer than the
    // 100 mm perimeter.
    for (double overCut : {-60.0, -3.0, -0.005, 0.0005, 5.0, 20.0, 99.0, 130.0}) {
      sq->setStartFraction(start);
      sq->setOverCut(overCut);
      sq->buildMotionSegments(segs, true);
      ASSERT_FALSE(segs.empty());
      const PathSegment& last = segs.back();
      // Reading points[1] as the end holds for a line, and a square has just straight sides.
      ASSERT_EQ(last.segmentKind(), PathSegmentKind::Line);
      sq->getPathEnd(p);
      const double tol = std::fabs(overCut) < 0.01 ? 0.01 : 1e-9;
      EXPECT_TRUE(isNearAxis(p, last.points[1], tol)) << start << " " << overCut << ": " << p.x << "," << p.y;
    }
  }
  auto open = chain({});
  open->appendElement(seg(xy(0, 0), xy(5, 5)), true);
  open->getPathEnd(p);
  EXPECT_TRUE(isNearAxis(p, xy(5, 5), 0));
}

TEST(ContourPositions, SampleRangeFollowsThePath) {
  auto r = reversedChain();
  const double L = r->pathLength;
  std::vector<Point2d> pts{{99, 99}};
  r->sampleRange(pts, 0.5, 0.4, 0.02, 0.5, 5);
  EXPECT_EQ(pts.size(), 1u);  // untouched
  r->sampleRange(pts, 5 / L, (15 + 5 * geo::kPi) / L, 0.02, 0.5, 5);
  // The valid range replaced the old content, since the first point is no longer (99, 99); the
  // inverted range 0.5 to 0.4 above left it alone.
  ASSERT_GT(pts.size(), 10u);
  EXPECT_NEAR(pts.front().x, 5, 1e-9);
  EXPECT_NEAR(pts.back().x, 25, 1e-9);
  EXPECT_NEAR(pts.back().y, 10, 1e-9);
  // An element sampled against the direction of travel would make x fall somewhere along the
  // range.
  for (size_t i = 1; i < pts.size(); ++i) EXPECT_GE(pts[i].x, pts[i - 1].x - 1e-9);
}

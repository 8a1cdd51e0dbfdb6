// The loading preview: outlines marked in a grid of fixed size that grows over the world as the
// drawing comes in, keeping what was marked; its copies for the screen merge cells so that a
// marked cell is never lost.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/ui/viewcore/LoadingPreview.h"

namespace {

using Outlines = std::vector<std::vector<Point2d>>;

LoadingPreview::Picture copyOf(const LoadingPreview& preview, int maxSide = LoadingPreview::kCells) {
  uint64_t revision = ~uint64_t{0};
  LoadingPreview::Picture p;
  EXPECT_TRUE(preview.copyIfChanged(revision, p, maxSide));
  return p;
}

// Whether the cell of the picture under the world point is marked (or one next to it: a point on
// a cell border may fall on either side).
bool markedAt(const LoadingPreview::Picture& p, const Point2d& w) {
  const double cell = p.box.width() / p.size;
  const int cx = static_cast<int>(std::floor((w.x - p.box.minX) / cell));
  const int cy = static_cast<int>(std::floor((w.y - p.box.minY) / cell));
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int x = cx + dx, y = cy + dy;
      if (x >= 0 && y >= 0 && x < p.size && y < p.size && p.marked(x, y)) return true;
    }
  return false;
}

size_t markedCount(const LoadingPreview::Picture& p) {
  size_t n = 0;
  for (auto c : p.cells) n += c != 0;
  return n;
}

bool holds(const Rect2d& outer, const Rect2d& inner) {
  return outer.minX <= inner.minX && outer.minY <= inner.minY && outer.maxX >= inner.maxX && outer.maxY >= inner.maxY;
}

TEST(LoadingPreview, MarksTheCellsOfEveryOutline) {
  LoadingPreview preview;
  EXPECT_TRUE(preview.empty());
  preview.add({{{0, 0}, {100, 0}, {100, 50}}, {{30, 30}}});
  const auto p = copyOf(preview);
  ASSERT_EQ(p.size, LoadingPreview::kCells);
  EXPECT_TRUE(holds(p.box, Rect2d(0, 0, 100, 50)));
  // Along both pieces of the polyline, and the lone point.
  for (double t = 0; t <= 1.0; t += 0.05) {
    EXPECT_TRUE(markedAt(p, {100 * t, 0})) << t;
    EXPECT_TRUE(markedAt(p, {100, 50 * t})) << t;
  }
  EXPECT_TRUE(markedAt(p, {30, 30}));
  EXPECT_FALSE(markedAt(p, {60, 30}));
  // About one cell per cell crossed: the first batch spans half the grid.
  const size_t n = markedCount(p);
  EXPECT_GT(n, 700u);
  EXPECT_LT(n, 1000u);
}

TEST(LoadingPreview, GrowsToHoldLaterOutlinesAndKeepsWhatWasMarked) {
  LoadingPreview preview;
  preview.add({{{0, 0}, {10, 10}}});
  const Rect2d first = copyOf(preview).box;
  // Far to the left and far up: the grid's box grows by powers of two and still shows the first
  // outline where it was.
  struct Case {
    Point2d a, b;
  };
  for (const Case& c : {Case{{-500, 3}, {-480, 3}}, Case{{5, 90000}, {6, 90010}}, Case{{1e6, -1e6}, {1e6 + 50, -1e6}}}) {
    preview.add({{c.a, c.b}});
    const auto p = copyOf(preview);
    EXPECT_TRUE(holds(p.box, Rect2d(c.a.x, c.a.y, c.b.x, c.b.y)));
    EXPECT_TRUE(holds(p.box, first));
    const double ratio = p.box.width() / first.width();
    EXPECT_NEAR(std::log2(ratio), std::round(std::log2(ratio)), 1e-9);
    EXPECT_TRUE(markedAt(p, {0, 0}));
    EXPECT_TRUE(markedAt(p, c.a));
    EXPECT_TRUE(markedAt(p, c.b));
    EXPECT_EQ(p.size, LoadingPreview::kCells);  // the grid never gets bigger
  }
}

TEST(LoadingPreview, APictureForASmallScreenMergesCellsAndLosesNone) {
  LoadingPreview preview;
  Outlines lines;
  for (int k = 0; k < 40; ++k) lines.push_back({{k * 25.0, 0}, {k * 25.0 + 1, 700}});
  preview.add(lines);
  const auto whole = copyOf(preview);
  for (int side : {512, 256, 100, 1}) {
    SCOPED_TRACE(side);
    const auto small = copyOf(preview, side);
    EXPECT_LE(small.size, side);
    EXPECT_GE(small.size * 2, std::min(side, LoadingPreview::kCells) + 1);
    EXPECT_EQ(small.box.minX, whole.box.minX);
    EXPECT_EQ(small.box.maxY, whole.box.maxY);
    const int factor = whole.size / small.size;
    for (int y = 0; y < whole.size; ++y) {
      for (int x = 0; x < whole.size; ++x) {
        if (whole.marked(x, y)) {
          ASSERT_TRUE(small.marked(x / factor, y / factor)) << x << " " << y;
        }
      }
    }
  }
}

TEST(LoadingPreview, CopiesOnlyWhatChangedAndClearFreesTheGrid) {
  LoadingPreview preview;
  uint64_t revision = ~uint64_t{0};
  LoadingPreview::Picture p;
  preview.add({{{0, 0}, {1, 1}}});
  EXPECT_TRUE(preview.copyIfChanged(revision, p, 64));
  EXPECT_FALSE(preview.copyIfChanged(revision, p, 64));
  // Nothing that can be drawn changes nothing.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  preview.add({{{nan, 0}, {nan, nan}}, {}});
  EXPECT_FALSE(preview.copyIfChanged(revision, p, 64));
  preview.add({{{2, 2}, {3, 3}}});
  EXPECT_TRUE(preview.copyIfChanged(revision, p, 64));
  preview.clear();
  EXPECT_TRUE(preview.empty());
  EXPECT_TRUE(preview.copyIfChanged(revision, p, 64));
  EXPECT_EQ(p.size, 0);
  EXPECT_TRUE(p.cells.empty());
}

}  // namespace

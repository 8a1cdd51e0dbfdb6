// Tiles and levels of detail of a strip batch: every strip in exactly one tile whose box holds
// it, levels chosen by the pixel size, thinning that keeps the ends and stays within tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <tuple>
#include <map>

#include "app/ui/viewcore/StripLod.h"

namespace {

// n rings of m segments on a row, two groups.
StripBatch rings(int n, int m) {
  StripBatch b;
  b.id = nextStripBatchId();
  for (int g = 0; g < 2; ++g) {
    StripBatch::Group group;
    group.firstStrip = b.firsts.size();
    for (int r = g; r < n; r += 2) {
      b.firsts.push_back(static_cast<int>(b.xy.size() / 2));
      b.counts.push_back(m + 1);
      for (int i = 0; i <= m; ++i) {
        const double a = 2 * 3.141592653589793 * (i % m) / m;
        b.xy.push_back(static_cast<float>(30.0 * r + 10 * std::cos(a)));
        b.xy.push_back(static_cast<float>(10 * std::sin(a)));
      }
    }
    group.stripCount = b.firsts.size() - group.firstStrip;
    b.groups.push_back(group);
  }
  return b;
}

}  // namespace

TEST(StripLod, TilesHoldEveryStripOnce) {
  const StripBatch b = rings(40, 500);
  StripBatchLod lod(b, 2000);
  EXPECT_EQ(lod.tiles().size(), 4u);  // a 4 x 4 grid over a row of rings
  std::vector<int> seen(b.firsts.size(), 0);
  for (const auto& tile : lod.tiles()) {
    for (uint32_t s : tile.strips) {
      ++seen[s];
      const size_t first = static_cast<size_t>(b.firsts[s]);
      for (size_t k = first; k < first + static_cast<size_t>(b.counts[s]); ++k)
        EXPECT_TRUE(tile.box.containsTol({b.xy[2 * k], b.xy[2 * k + 1]}, 1e-6));
    }
  }
  for (int n : seen) EXPECT_EQ(n, 1);
}

TEST(StripLod, LevelsThinWithinHalfAPixel) {
  const StripBatch b = rings(4, 2000);
  StripBatchLod lod(b);
  EXPECT_EQ(lod.levelFor(1e-9), 0);
  EXPECT_EQ(lod.levelFor(0), 0);
  const int coarse = lod.levelFor(0.5);  // 0.5 units per pixel
  ASSERT_GT(coarse, 0);
  EXPECT_LE(lod.tolerance(coarse), 0.25);
  EXPECT_GT(lod.tolerance(coarse + 1), 0.25);

  const auto& full = lod.piece(0, 0);
  size_t all = 0;
  for (uint32_t s : lod.tiles()[0].strips) all += static_cast<size_t>(b.counts[s]);
  EXPECT_EQ(full.vertexCount(), all);
  const auto& thin = lod.piece(0, coarse);
  EXPECT_LT(thin.vertexCount(), full.vertexCount() / 4);
  ASSERT_EQ(thin.counts.size(), full.counts.size());
  // Each strip keeps its two ends, and every dropped vertex lies near the kept path: within the
  // tolerance of the chord between the kept vertices before and after it.
  const auto at = [&b](uint32_t k) { return Point2d{b.xy[2 * k], b.xy[2 * k + 1]}; };
  size_t thinAt = 0, fullAt = 0;  // each strip's indices follow the strips before it
  for (size_t i = 0; i < thin.counts.size(); ++i) {
    const uint32_t* kept = thin.indices.data() + thinAt;
    const int n = thin.counts[i];
    const uint32_t* every = full.indices.data() + fullAt;
    EXPECT_EQ(kept[0], every[0]);
    EXPECT_EQ(kept[n - 1], every[full.counts[i] - 1]);
    int j = 0;
    for (int k = 0; k < full.counts[i]; ++k) {
      while (j + 2 < n && kept[j + 1] <= every[k]) ++j;
      const Point2d p = at(every[k]), a = at(kept[j]), e = at(kept[j + 1]);
      const double ex = e.x - a.x, ey = e.y - a.y, len2 = ex * ex + ey * ey;
      const double t = len2 > 0 ? std::clamp(((p.x - a.x) * ex + (p.y - a.y) * ey) / len2, 0.0, 1.0) : 0.0;
      EXPECT_LE(std::hypot(p.x - a.x - t * ex, p.y - a.y - t * ey), lod.tolerance(coarse) + 1e-5)
          << "strip " << i << " vertex " << every[k];
    }
    thinAt += static_cast<size_t>(n);
    fullAt += static_cast<size_t>(full.counts[i]);
  }
  // The runs keep the groups apart and in order.
  for (size_t r = 1; r < thin.runs.size(); ++r) EXPECT_GT(thin.runs[r].group, thin.runs[r - 1].group);
  EXPECT_EQ(&lod.piece(0, coarse), &thin);  // thinned once, kept
}

// A batch that draws from its owners' points tiles and thins as one that holds them itself, and
// tiles thinned together as one at a time.
TEST(StripLod, ABatchOfItsOwnersPointsIsCutAsACopyOfThem) {
  const StripBatch copy = rings(40, 500);
  std::vector<std::vector<Point2d>> outlines;
  StripBatch shared = copy;
  shared.xy.clear();
  for (size_t i = 0; i < copy.firsts.size(); ++i) {
    std::vector<Point2d>& points = outlines.emplace_back();
    for (int k = copy.firsts[i]; k < copy.firsts[i] + copy.counts[i]; ++k)
      points.push_back({copy.xy[2 * static_cast<size_t>(k)], copy.xy[2 * static_cast<size_t>(k) + 1]});
  }
  for (const std::vector<Point2d>& points : outlines) shared.sources.push_back(PointList(points));
  EXPECT_EQ(shared.vertexCount(), copy.vertexCount());
  StripBatchLod a(copy, 2000), b(shared, 2000);
  ASSERT_EQ(a.tiles().size(), b.tiles().size());
  const std::vector<int> levels{0, a.levelFor(0.5), a.levelFor(4.0)};
  // b's pieces thinned together (on several threads; a tile twice, one past the last), a's one by
  // one as they are asked for.
  std::vector<size_t> all{0, b.tiles().size()};
  for (size_t t = 0; t < b.tiles().size(); ++t) all.push_back(t);
  for (const int level : levels) b.thin(all, level);
  const StripBatchLod::Piece* kept = &b.piece(1, levels[1]);
  for (const int level : levels) b.thin(all, level);
  EXPECT_EQ(&b.piece(1, levels[1]), kept);  // thinned once, kept
  for (size_t t = 0; t < a.tiles().size(); ++t) {
    EXPECT_EQ(a.tiles()[t].strips, b.tiles()[t].strips);
    EXPECT_EQ(a.tiles()[t].box, b.tiles()[t].box);
    for (const int level : levels) {
      const StripBatchLod::Piece &p = a.piece(t, level), &q = b.piece(t, level);
      EXPECT_EQ(p.indices, q.indices) << t << " " << level;
      EXPECT_EQ(p.strips, q.strips);
      EXPECT_EQ(p.counts, q.counts);
      EXPECT_EQ(p.runs.size(), q.runs.size());
    }
  }
}

namespace {

// The batch's strips, each in the group it is drawn in, made anew the other way round: its groups
// and the strips of each in the reverse order.
StripBatch madeAnewReversed(const StripBatch& b) {
  const std::vector<uint32_t> groupOf = b.groupOfStrips();
  StripBatch r;
  r.id = nextStripBatchId();
  for (size_t g = b.groups.size(); g-- > 0;) {
    StripBatch::Group group = b.groups[g];
    group.firstStrip = r.firsts.size();
    for (size_t i = b.firsts.size(); i-- > 0;) {
      if (groupOf[i] != g) continue;
      r.firsts.push_back(static_cast<int>(r.xy.size() / 2));
      r.counts.push_back(b.counts[i]);
      for (size_t k = static_cast<size_t>(b.firsts[i]); k < static_cast<size_t>(b.firsts[i] + b.counts[i]); ++k) {
        const StripBatch::Vertex v = b.vertex(i, k);
        r.xy.push_back(v.x);
        r.xy.push_back(v.y);
      }
    }
    group.stripCount = r.firsts.size() - group.firstStrip;
    if (group.stripCount > 0) r.groups.push_back(group);
  }
  return r;
}

// What the painter draws of the lod at a level, tile by tile: the tile's box, then its runs in
// order, each as its group's colour and stipple and the thinned points of its strips (by their
// first point: the order within a run does not show).
using Drawn = std::vector<std::pair<Rect2d, std::vector<std::pair<std::tuple<double, double, double, bool, int, int>,
                                                                  std::map<std::pair<float, float>, std::vector<float>>>>>>;
Drawn drawnOf(const StripBatch& b, StripBatchLod& lod, int level) {
  Drawn out;
  for (size_t t = 0; t < lod.tiles().size(); ++t) {
    auto& [box, runs] = out.emplace_back();
    box = lod.tiles()[t].box;
    const StripBatchLod::Piece& p = lod.piece(t, level);
    // A strip's indices follow those of the strips before it.
    std::vector<size_t> offsets(p.counts.size() + 1, 0);
    for (size_t i = 0; i < p.counts.size(); ++i) offsets[i + 1] = offsets[i] + static_cast<size_t>(p.counts[i]);
    for (const StripBatchLod::Piece::Run& run : p.runs) {
      const StripBatch::Group& g = b.groups[run.group];
      auto& [style, strips] = runs.emplace_back();
      style = {g.red, g.green, g.blue, g.stipple, g.stippleFactor, g.stipplePattern};
      for (size_t i = run.firstStrip; i < run.firstStrip + run.stripCount; ++i) {
        std::vector<float> points;
        for (size_t j = offsets[i]; j < offsets[i + 1]; ++j) {
          const StripBatch::Vertex v = b.vertex(p.strips[i], p.indices[j]);
          points.push_back(v.x);
          points.push_back(v.y);
        }
        strips[{points[0], points[1]}] = points;
      }
    }
  }
  return out;
}

}  // namespace

// Strips given other groups (a selection: a new stippled group; a layer: the other group), told
// to tiles already thinned: the tiles draw as those of the batch made anew with these groups, in
// another order; where no strip moved, the order of the groups and strips does not show either.
TEST(StripLod, RestyledTilesDrawAsTheTilesOfTheBatchMadeAnew) {
  StripBatch base = rings(60, 300);
  base.groups[0].red = 1;
  base.groups[1].green = 1;
  StripBatch::Group selected = base.groups[0];
  selected.stipple = true;
  selected.stipplePattern = 0x0F0F;
  selected.firstStrip = base.firsts.size();
  selected.stripCount = 0;
  struct Case {
    const char* name;
    std::vector<StripBatch::Restyle> restyles;
  };
  const std::vector<Case> cases = {
      {"none", {}},
      {"one selected", {{3, 2}}},
      {"selected and back", {{3, 2}, {3, 0}}},
      {"a layer and two selections", {{40, 0}, {7, 2}, {59, 2}}},
      {"every strip of a group moved", {{0, 1}, {1, 1}, {2, 1}, {29, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StripBatch b = base;
    b.groups.push_back(selected);
    StripBatchLod lod(b, 2000);
    const std::vector<int> levels{0, lod.levelFor(2.0)};
    for (const int level : levels) drawnOf(b, lod, level);  // thinned before the change
    b.restyles = c.restyles;
    const std::vector<size_t> redone = lod.restyle(b.restyles);
    EXPECT_LE(redone.size(), c.restyles.size());
    StripBatch anew = madeAnewReversed(b);
    StripBatchLod fresh(anew, 2000);
    ASSERT_EQ(lod.tiles().size(), fresh.tiles().size());
    for (const int level : levels) EXPECT_EQ(drawnOf(b, lod, level), drawnOf(anew, fresh, level)) << "level " << level;
  }
}

TEST(StripLod, EmptyAndDegenerateBatches) {
  StripBatch empty;
  StripBatchLod none(empty);
  EXPECT_TRUE(none.tiles().empty());
  EXPECT_EQ(none.piece(3, 2).vertexCount(), 0u);
  StripBatch dot;
  dot.xy = {1, 1};
  dot.firsts = {0};
  dot.counts = {1};  // a single vertex is no strip
  dot.groups = {StripBatch::Group{}};
  dot.groups[0].stripCount = 1;
  StripBatchLod one(dot);
  EXPECT_TRUE(one.tiles().empty());
}

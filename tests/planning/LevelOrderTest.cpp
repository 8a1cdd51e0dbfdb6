#include "app/planning/LevelOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "tests/planning/OrderingReference.h"

namespace {

std::vector<SortKey> keysAt(const std::vector<Point2d>& pts) {
  std::vector<SortKey> keys;
  for (size_t i = 0; i < pts.size(); ++i) keys.push_back({static_cast<int>(i), pts[i].x, pts[i].y});
  return keys;
}

std::vector<int> indices(const std::vector<SortKey>& keys) {
  std::vector<int> out;
  for (const SortKey& k : keys) out.push_back(k.index);
  return out;
}

std::vector<int> directional(const std::vector<Point2d>& pts, int type, bool manyOpen = false) {
  auto keys = keysAt(pts);
  CSSort().sort(keys, type, manyOpen);
  return indices(keys);
}

using V = std::vector<int>;

TEST(Distances, ApproximateAndPointToSegment) {
  EXPECT_DOUBLE_EQ(approximateDistance({0, 0}, {3, 0}), 3.0);
  EXPECT_DOUBLE_EQ(approximateDistance({1, 1}, {1, 1 + 1e-9}), 0.0);
  EXPECT_NEAR(approximateDistance({0, 0}, {3, 4}), 5.0113, 1e-4);  // a series in (b / a)^2
  struct Case {
    Point2d p, a, b;
    double d;
  };
  for (const Case& c : {Case{{5, 3}, {0, 0}, {10, 0}, 3.0},     // beside the segment
                        Case{{-3, 4}, {0, 0}, {10, 0}, 5.0},    // beyond A
                        Case{{13, 4}, {0, 0}, {10, 0}, 5.0},    // beyond B
                        Case{{3, 4}, {0, 0}, {0.000001, 0}, 5.0}}) {  // A and B one point: to B
    EXPECT_NEAR(pointSegmentDistance(c.p, c.a, c.b), c.d, 1e-6);
  }
}

TEST(DirectionalSort, ThreeKeysOnALine) {
  const std::vector<Point2d> pts = {{30, 0}, {10, 0}, {20, 0}};
  EXPECT_EQ(directional(pts, 1), (V{1, 2, 0}));
  EXPECT_EQ(directional(pts, 2), (V{0, 2, 1}));
  // No valley across the line: one cluster, ordered along x whatever the direction.
  EXPECT_EQ(directional(pts, 3), (V{1, 2, 0}));
  EXPECT_EQ(directional(pts, 4), (V{1, 2, 0}));
}

TEST(DirectionalSort, ValleyBetweenTwoColumns) {
  const std::vector<Point2d> pts = {{0, 0}, {1, 0}, {2, 0}, {10, 5}, {11, 5}, {12, 5}};
  CSSort s;
  auto keys = keysAt(pts);
  s.prepare(keys, true);
  std::vector<double> cuts;
  std::vector<int> starts;
  s.findColumns(cuts, starts, keys, false);
  EXPECT_EQ(cuts, (std::vector<double>{-0.1, 5.0, 12.1}));
  EXPECT_EQ(starts, (V{0, 3, 6}));

  EXPECT_EQ(directional(pts, 1), (V{0, 1, 2, 3, 4, 5}));
  // The first column's equal y values and the + 0.1 tolerance put 12 first, then 10.
  EXPECT_EQ(directional(pts, 2), (V{5, 3, 4, 2, 1, 0}));
  EXPECT_EQ(directional(pts, 4), (V{3, 4, 5, 2, 1, 0}));
}

TEST(DirectionalSort, TwoKeysFormOneClusterAlongTheCrossAxis) {
  const std::vector<Point2d> pts = {{0, 5}, {5, 0}};
  EXPECT_EQ(directional(pts, 1), (V{1, 0}));
  EXPECT_EQ(directional(pts, 2), (V{1, 0}));
  EXPECT_EQ(directional(pts, 3), (V{0, 1}));
  EXPECT_EQ(directional(pts, 4), (V{0, 1}));
}

TEST(DirectionalSort, TinyAreaIsOneClusterInMainAxisOrder) {
  // 0.05 x 0.0: the box is widened to 0.001, its area stays below 0.01.
  const std::vector<Point2d> pts = {{0.04, 0}, {0.0, 0}, {0.02, 0}, {0.01, 0}, {0.03, 0}};
  CSSort s;
  auto keys = keysAt(pts);
  s.prepare(keys, false);
  std::vector<SortKey> sorted = keys;
  for (SortKey& k : sorted) std::swap(k.x, k.y);
  std::vector<std::vector<SortKey>> clusters;
  s.clusterKeys(clusters, sorted);
  ASSERT_EQ(clusters.size(), 1u);
  EXPECT_EQ(indices(clusters[0]), (V{0, 1, 2, 3, 4}));
  EXPECT_EQ(directional(pts, 3), (V{0, 1, 2, 3, 4}));
}

TEST(DirectionalSort, SerpentineOverColumns) {
  // Three columns of three: up the first, then each column from the end nearest the last key.
  std::vector<Point2d> pts;
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) pts.push_back({c * 100.0, r * 50.0});
  }
  EXPECT_EQ(directional(pts, 1), (V{0, 1, 2, 5, 4, 3, 6, 7, 8}));
  EXPECT_EQ(directional(pts, 2), (V{6, 7, 8, 5, 4, 3, 0, 1, 2}));
}

TEST(RingSort, CornersAndDegenerateBoxes) {
  auto keys = keysAt({{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  CRingSort().sort(keys, false);
  EXPECT_EQ(indices(keys), (V{0, 1, 2, 3}));
  keys = keysAt({{0, 10}, {10, 10}, {10, 0}, {0, 0}});
  CRingSort().sort(keys, true);
  EXPECT_EQ(indices(keys), (V{0, 1, 2, 3}));
  // A box of zero area gives a tolerance of 0: keys on the cursor are taken at once and the
  // loop ends; a single key stays.
  for (const auto& pts : {std::vector<Point2d>{{5, 5}, {5, 5}, {5, 5}}, std::vector<Point2d>{{0, 0}, {3, 0}, {1, 0}, {3, 0}},
                          std::vector<Point2d>{{7, 7}}}) {
    keys = keysAt(pts);
    auto plain = keys;
    CRingSort().sort(keys, false);
    ref::ring(plain, false);
    EXPECT_EQ(indices(keys), indices(plain));
    EXPECT_EQ(keys.size(), pts.size());
  }
}

double pathLength(const std::vector<SortKey>& keys) {
  double s = 0;
  for (size_t i = 1; i < keys.size(); ++i) s += ref::dist(ref::pt(keys[i - 1]), ref::pt(keys[i]));
  return s;
}

TEST(NearestTour, TakenOnlyWhenOverFivePercentShorter) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    TourRandom random(seed);
    auto three = keysAt({{0, 0}, {50, 0}, {10, 0}});
    nearestInsertionTour(three, false, random);
    EXPECT_EQ(indices(three), (V{0, 1, 2}));
    // 2 % shorter at best: kept.
    auto close = keysAt({{0, 0}, {10, 0}, {9.8, 0}, {20, 0}});
    nearestInsertionTour(close, false, random);
    EXPECT_EQ(indices(close), (V{0, 1, 2, 3}));
    // A zig-zag along a line becomes the line.
    auto zig = keysAt({{0, 0}, {9, 0}, {1, 0}, {8, 0}, {2, 0}, {7, 0}, {3, 0}, {6, 0}, {4, 0}, {5, 0}});
    nearestInsertionTour(zig, false, random);
    EXPECT_DOUBLE_EQ(pathLength(zig), 9.0) << seed;
    // A fixed start keeps the first key first.
    auto anchored = keysAt({{100, 0}, {9, 0}, {1, 0}, {8, 0}, {2, 0}, {7, 0}});
    nearestInsertionTour(anchored, true, random);
    EXPECT_EQ(anchored.front().index, 0);
  }
}

TEST(SmallFirst, GroupsBySizeRatio) {
  // Sizes 1, 1.2 | 1.6 | 10 (1.6 > 1.5 x 1): groups of at most two keys plus the anchor stay in
  // size order.
  auto keys = keysAt({{0, 0}, {5, 0}, {10, 0}, {15, 0}});
  TourRandom random(3);
  smallFirstOrder(keys, {10, 1.6, 1.2, 1}, random);
  EXPECT_EQ(indices(keys), (V{3, 2, 1, 0}));
  // A size smaller by no more than 0.0001 does not go first.
  keys = keysAt({{0, 0}, {5, 0}, {10, 0}});
  smallFirstOrder(keys, {1.00005, 1.0, 5.0}, random);
  EXPECT_EQ(indices(keys), (V{0, 1, 2}));
}

TEST(EnclosedFirst, EnclosingBoxesMoveBehind) {
  const Rect2d a{0, 0, 100, 100}, b{10, 10, 90, 90}, c{20, 20, 80, 80}, far{200, 0, 210, 10};
  EXPECT_EQ(enclosedFirst({a, b, far}), (V{1, 0, 2}));
  EXPECT_EQ(enclosedFirst({a, b, c}), (V{2, 1, 0}));
  EXPECT_EQ(enclosedFirst({c, b, a}), (V{0, 1, 2}));
  // A shared side is not strictly inside.
  EXPECT_EQ(enclosedFirst({a, Rect2d{0, 10, 50, 50}}), (V{0, 1}));
}

TEST(LevelOrder, BrokenKeysGiveAPermutation) {
  // Not-a-number, infinite and far-flung key points (a broken drawing) are ordered somehow,
  // each key once, without a hang: a 0.5 mm histogram over 1e12 mm has 4e12 bins.
  const double nan = std::nan(""), inf = INFINITY;
  std::vector<std::vector<Point2d>> levels = {
      {{nan, 0}, {1, 1}, {2, nan}, {3, 3}, {4, 4}, {nan, nan}},
      {{inf, 0}, {-inf, 5}, {1, 1}, {2, 2}, {0, inf}},
      {{0, 0}, {1e12, 1}, {2e12, 3}, {5, 5}, {-1e12, 7}},
  };
  std::mt19937 rng(5);
  std::vector<Point2d> many;
  for (int i = 0; i < 300; ++i) many.push_back({i % 7 == 0 ? nan : std::uniform_real_distribution<double>(0, 1e13)(rng), static_cast<double>(i % 11)});
  levels.push_back(many);
  for (const auto& pts : levels) {
    const auto keys = keysAt(pts);
    auto isPermutation = [&](std::vector<SortKey> out) {
      std::vector<int> ids = indices(out);
      std::sort(ids.begin(), ids.end());
      std::vector<int> all(pts.size());
      for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
      return ids == all;
    };
    for (int type = 1; type <= 4; ++type) {
      for (bool manyOpen : {false, true}) {
        auto k = keys;
        CSSort().sort(k, type, manyOpen);
        EXPECT_TRUE(isPermutation(k)) << type;
      }
    }
    auto k = keys;
    CRingSort().sort(k, false);
    EXPECT_TRUE(isPermutation(k));
    TourRandom random(1);
    k = keys;
    nearestInsertionTour(k, false, random);
    EXPECT_TRUE(isPermutation(k));
    k = keys;
    smallFirstOrder(k, std::vector<double>(keys.size(), nan), random);
    EXPECT_TRUE(isPermutation(k));
  }
}

// ---- Differential: the real orderings against the plain ones on seeded random levels ----

enum class Layout { Uniform, Grid, Clustered, Line, Columns };

std::vector<Point2d> layout(Layout kind, int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1000.0);
  std::vector<Point2d> pts;
  const int side = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(n))));
  for (int i = 0; i < n; ++i) {
    switch (kind) {
      case Layout::Uniform: pts.push_back({u(rng), u(rng)}); break;
      case Layout::Grid: pts.push_back({10.0 * (i % side), 10.0 * (i / side)}); break;
      case Layout::Clustered: {
        const int c = static_cast<int>(rng() % 7);
        pts.push_back({c * 150.0 + u(rng) / 50.0, (c % 3) * 200.0 + u(rng) / 40.0});
        break;
      }
      case Layout::Line: pts.push_back({std::round(u(rng)), 3.0}); break;
      case Layout::Columns: pts.push_back({30.0 * static_cast<int>(rng() % 9) + u(rng) / 500.0, u(rng)}); break;
    }
  }
  std::shuffle(pts.begin(), pts.end(), rng);
  return pts;
}

TEST(LevelOrderDifferential, MatchesThePlainForms) {
  std::mt19937 rng(12345);
  for (Layout kind : {Layout::Uniform, Layout::Grid, Layout::Clustered, Layout::Line, Layout::Columns}) {
    for (int n : {3, 9, 70, 400, 1500}) {
      const auto keys = keysAt(layout(kind, n, rng));
      const std::string where = "layout " + std::to_string(static_cast<int>(kind)) + " n " + std::to_string(n);
      for (int type = 1; type <= 4; ++type) {
        for (bool manyOpen : {false, true}) {
          auto fast = keys, plain = keys;
          CSSort().sort(fast, type, manyOpen);
          ref::SSort().sort(plain, type, manyOpen);
          ASSERT_EQ(indices(fast), indices(plain)) << where << " type " << type << " many open " << manyOpen;
        }
      }
      for (bool insideOut : {false, true}) {
        auto fast = keys, plain = keys;
        CRingSort().sort(fast, insideOut);
        ref::ring(plain, insideOut);
        ASSERT_EQ(indices(fast), indices(plain)) << where;
      }
      for (bool fixed : {false, true}) {
        auto fast = keys, plain = keys;
        TourRandom r1(n + 7), r2(n + 7);
        nearestInsertionTour(fast, fixed, r1);
        ref::tour(plain, fixed, r2);
        ASSERT_EQ(indices(fast), indices(plain)) << where << " fixed " << fixed;
      }
      std::vector<double> sizes(keys.size());
      for (double& s : sizes) s = 1.0 + static_cast<double>(rng() % 40) * 0.25 + (rng() % 3) * 0.00004;
      auto fast = keys, plain = keys;
      TourRandom r1(99), r2(99);
      smallFirstOrder(fast, sizes, r1);
      ref::smallFirst(plain, sizes, r2);
      ASSERT_EQ(indices(fast), indices(plain)) << where;

      std::vector<Rect2d> boxes;
      for (const SortKey& k : keys) {
        const double r = 1.0 + static_cast<double>(rng() % 200);
        boxes.push_back(Rect2d{k.x - r, k.y - r * 0.7, k.x + r, k.y + r * 0.9});
      }
      ASSERT_EQ(enclosedFirst(boxes), ref::enclosedFirst(boxes)) << where;
    }
  }
}

// The ring ordering finds each step's key without scanning every remaining key; the order must be
// the scan's, key for key, on layouts that make the scan's rules meet: keys in line with the
// direction (grids, lines, rings), duplicates, keys at the cursor (a box of no area), clusters far
// apart, and drawings as large as a level gets in practice.
TEST(RingSortDifferential, TheOrderIsTheScansOnRandomDrawings) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  using Points = std::vector<Point2d>;
  const auto shuffled = [&](Points pts) {
    std::shuffle(pts.begin(), pts.end(), rng);
    return pts;
  };
  struct Drawing {
    const char* name;
    std::function<Points(int)> make;
  };
  const Drawing drawings[] = {
      {"uniform", [&](int n) {
         Points p;
         for (int i = 0; i < n; ++i) p.push_back({u(rng) * 3000.0, u(rng) * 2000.0});
         return p;
       }},
      // Spacing 20 with t = 40 (every neighbour at the cursor) and spacing 20 scaled to 0.2 (t far
      // below the spacing: the scan decides by direction alone).
      {"grid taken at the cursor", [&](int n) {
         Points p;
         const int side = static_cast<int>(std::ceil(std::sqrt(n)));
         for (int i = 0; i < n; ++i) p.push_back({20.0 * (i % side), 20.0 * (i / side)});
         return shuffled(p);
       }},
      {"grid by direction", [&](int n) {
         Points p;
         const int side = static_cast<int>(std::ceil(std::sqrt(n)));
         for (int i = 0; i < n; ++i) p.push_back({0.2 * (i % side), 0.2 * (i / side)});
         return shuffled(p);
       }},
      {"grid in drawing order", [&](int n) {
         Points p;
         const int side = static_cast<int>(std::ceil(std::sqrt(n)));
         for (int i = 0; i < n; ++i) p.push_back({0.5 * (i % side), 0.5 * (i / side)});
         return p;
       }},
      {"concentric rings", [&](int n) {
         Points p;
         for (int i = 0; i < n; ++i) {
           const double r = 5.0 + (i % 7) * 3.0, a = u(rng) * 6.283185307179586;
           p.push_back({200.0 * (i / 7 % 9) + r * std::cos(a), 150.0 * (i / 63 % 5) + r * std::sin(a)});
         }
         return p;
       }},
      {"duplicates and a line", [&](int n) {
         Points p;
         for (int i = 0; i < n; ++i) {
           if (i % 3 == 0) p.push_back({std::round(u(rng) * 40.0), 7.0});
           else p.push_back({std::round(u(rng) * 40.0), std::round(u(rng) * 40.0)});
         }
         return p;
       }},
      {"one line (no area)", [&](int n) {
         Points p;
         for (int i = 0; i < n; ++i) p.push_back({std::round(u(rng) * 500.0) * 0.1, 3.0});
         return p;
       }},
      {"far clusters", [&](int n) {
         Points p;
         for (int i = 0; i < n; ++i) {
           const int c = static_cast<int>(rng() % 5);
           p.push_back({c * 1e4 + u(rng) * 3.0, (c % 2) * 5e3 + u(rng) * 2.0});
         }
         return p;
       }},
      {"thin strip", [&](int n) {
         Points p;
         for (int i = 0; i < n; ++i) p.push_back({u(rng) * 1000.0, u(rng) * 0.01});
         return p;
       }},
  };
  for (const Drawing& d : drawings) {
    for (int n : {2, 5, 33, 700, 2500}) {
      const std::vector<SortKey> keys = keysAt(d.make(n));
      for (bool insideOut : {false, true}) {
        auto fast = keys, plain = keys;
        CRingSort().sort(fast, insideOut);
        ref::ring(plain, insideOut);
        ASSERT_EQ(indices(fast), indices(plain)) << d.name << " n " << n << " inside out " << insideOut;
      }
    }
  }
}

}  // namespace

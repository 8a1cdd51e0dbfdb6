// Machining order of a drawing: nesting tree build and the ordering of every sort type on flat
// drawings (a grid of circles and open polylines in shuffled drawing order) and nested ones
// (rings of five concentric circles), 1k to 20k contours; the ring orderings on one level of up to
// 600k keys. The idle-travel benchmarks report, as counters, the travel from each path end to the
// next start of each type's order, and of a 2-opt tour of the same contours for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "app/model/drawing/ContourTopTree.h"
#include "app/model/drawing/PathLinkerPlan.h"
#include "app/planning/BoxGrid.h"
#include "app/planning/LevelOrder.h"
#include "tests/app/model/drawing/ContourFixtures.h"

namespace {

enum Kind { Flat = 0, Nested = 1 };

struct Drawing {
  std::vector<std::unique_ptr<CGlyContour>> owned;
  std::vector<IGraph*> graphs;
};

std::unique_ptr<CGlyContour> circleAt(double x, double y, double r, double angle) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(std::make_unique<CEditableCircle>(
      Point2d{x, y}, r, fixtures::xy(x + r * std::cos(angle), y + r * std::sin(angle))));
  return fixtures::chain(std::move(parts));
}

std::unique_ptr<CGlyContour> openAt(double x, double y, bool flip) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(fixtures::seg(fixtures::xy(x, y), fixtures::xy(x + 12, y)));
  parts.push_back(fixtures::seg(fixtures::xy(x + 12, y), fixtures::xy(x + 12, y + 8)));
  auto c = fixtures::chain(std::move(parts));
  if (flip) c->reverse();
  return c;
}

std::unique_ptr<Drawing> makeDrawing(Kind kind, int count) {
  auto d = std::make_unique<Drawing>();
  std::mt19937 rng(static_cast<uint32_t>(count * 2 + kind));
  std::uniform_real_distribution<double> angle(0.0, 6.283);
  if (kind == Flat) {
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
    for (int i = 0; i < count; ++i) {
      const double x = 20.0 * (i % side), y = 20.0 * (i / side);
      if (i % 3 == 2) {
        d->owned.push_back(openAt(x - 6, y - 4, rng() % 2));
      } else {
        d->owned.push_back(circleAt(x, y, 5, angle(rng)));
      }
    }
  } else {
    const int rings = count / 5;
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(rings))));
    for (int i = 0; i < rings; ++i) {
      const double x = 30.0 * (i % side), y = 30.0 * (i / side);
      for (double r : {12.0, 9.0, 6.0, 3.5, 1.5}) d->owned.push_back(circleAt(x, y, r, angle(rng)));
    }
  }
  for (auto& c : d->owned) d->graphs.push_back(c.get());
  std::shuffle(d->graphs.begin(), d->graphs.end(), rng);
  return d;
}

Drawing& drawing(Kind kind, int count) {
  static std::map<std::pair<int, int>, std::unique_ptr<Drawing>> cache;
  auto& slot = cache[{kind, count}];
  if (!slot) slot = makeDrawing(kind, count);
  return *slot;
}

void BM_TreeBuild(benchmark::State& state) {
  Drawing& d = drawing(static_cast<Kind>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    CContourTopTree tree;
    tree.insertAll(d.graphs);
    tree.setDepths(1);
    benchmark::DoNotOptimize(tree.root()->children.size());
  }
}

// Sort of a freshly built tree (the build is not timed).
void BM_SortContours(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  Drawing& d = drawing(static_cast<Kind>(state.range(1)), static_cast<int>(state.range(2)));
  CPathLinkerPlan plan;
  plan.randomSeed = 42;
  std::vector<IGraph*> out, reversed;
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<CContourTopTree>();
    tree->insertAll(d.graphs);
    tree->setDepths(1);
    state.ResumeTiming();
    plan.sortContours(out, reversed, tree->root(), type);
    benchmark::DoNotOptimize(out.data());
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
}

double idleTravel(const std::vector<IGraph*>& order) {
  double sum = 0.0;
  for (size_t i = 1; i < order.size(); ++i) {
    AxisPosition e, s;
    order[i - 1]->getPathEnd(e);
    order[i]->getStartPosition(s);
    sum += std::hypot(s.x - e.x, s.y - e.y);
  }
  return sum;
}

void BM_IdleTravel(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  const auto kind = static_cast<Kind>(state.range(1));
  const int count = static_cast<int>(state.range(2));
  double travel = 0.0;
  for (auto _ : state) {
    auto d = makeDrawing(kind, count);
    CContourTopTree tree;
    tree.insertAll(d->graphs);
    tree.setDepths(1);
    CPathLinkerPlan plan;
    plan.randomSeed = 42;
    std::vector<IGraph*> out, reversed;
    plan.sortContours(out, reversed, tree.root(), type);
    travel = idleTravel(out);
  }
  state.counters["idle_m"] = travel / 1000.0;
}

// 2-opt over the contours' start points (nearest-neighbour start, 8 neighbours per point, moves
// until none gains), cut at its longest edge; open contours then turned round as the ordering
// does. It ignores the nesting, which the orderings keep.
std::vector<IGraph*> twoOptOrder(const std::vector<IGraph*>& graphs) {
  const int n = static_cast<int>(graphs.size());
  std::vector<Point2d> p(n);
  Rect2d area{};
  for (int i = 0; i < n; ++i) {
    AxisPosition s;
    graphs[i]->getStartPosition(s);
    p[i] = {s.x, s.y};
    if (i == 0) {
      area = Rect2d{s.x, s.y, s.x, s.y};
    } else {
      area.include(p[i]);
    }
  }
  auto dist = [&](int a, int b) { return std::hypot(p[a].x - p[b].x, p[a].y - p[b].y); };
  BoxGrid grid;
  grid.reset(area, static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) grid.insert(i, Rect2d{p[i].x, p[i].y, p[i].x, p[i].y});
  constexpr int kNear = 8;
  std::vector<std::vector<int>> near(n);
  for (int i = 0; i < n; ++i) {
    std::vector<int> cand;
    for (double reach = grid.cellW + grid.cellH; cand.size() < kNear + 1 && static_cast<int>(cand.size()) < n; reach *= 2) {
      cand.clear();
      grid.visitBox(Rect2d{p[i].x - reach, p[i].y - reach, p[i].x + reach, p[i].y + reach}, [&](int id) { cand.push_back(id); });
      std::sort(cand.begin(), cand.end());
      cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
    }
    std::sort(cand.begin(), cand.end(), [&](int a, int b) { return dist(i, a) < dist(i, b); });
    for (int c : cand) {
      if (c != i && static_cast<int>(near[i].size()) < kNear) near[i].push_back(c);
    }
  }
  // Nearest-neighbour tour through the neighbour lists, a scan when they are used up.
  std::vector<int> tour;
  std::vector<char> used(n, 0);
  int at = 0;
  for (int k = 0; k < n; ++k) {
    tour.push_back(at);
    used[at] = 1;
    int next = -1;
    for (int c : near[at]) {
      if (!used[c]) {
        next = c;
        break;
      }
    }
    if (next < 0) {
      double best = INFINITY;
      for (int c = 0; c < n; ++c) {
        if (!used[c] && dist(at, c) < best) best = dist(at, c), next = c;
      }
    }
    if (next < 0) break;
    at = next;
  }
  std::vector<int> pos(n);
  for (int i = 0; i < n; ++i) pos[tour[i]] = i;
  for (bool improved = true; improved;) {
    improved = false;
    for (int i = 0; i < n; ++i) {
      const int a = tour[i], na = tour[(i + 1) % n];
      for (int c : near[a]) {
        const int j = pos[c], nc = tour[(j + 1) % n];
        if (c == na || nc == a) continue;
        if (dist(a, na) + dist(c, nc) - dist(a, c) - dist(na, nc) > 1e-9) {
          int lo = std::min(i, j) + 1, hi = std::max(i, j);
          while (lo < hi) {
            std::swap(tour[lo], tour[hi]);
            pos[tour[lo]] = lo;
            pos[tour[hi]] = hi;
            ++lo, --hi;
          }
          improved = true;
          break;
        }
      }
    }
  }
  int cut = 0;
  double longest = -1.0;
  for (int i = 0; i < n; ++i) {
    const double d = dist(tour[i], tour[(i + 1) % n]);
    if (d > longest) longest = d, cut = (i + 1) % n;
  }
  std::rotate(tour.begin(), tour.begin() + cut, tour.end());
  std::vector<IGraph*> out;
  for (int i : tour) out.push_back(graphs[i]);
  for (size_t i = 1; i < out.size(); ++i) {
    auto* c = static_cast<CGlyContour*>(out[i]);
    if (c->closed == 1) continue;
    AxisPosition e, s, f;
    out[i - 1]->getPathEnd(e);
    c->getStartPosition(s);
    c->getPathEnd(f);
    if (std::hypot(f.x - e.x, f.y - e.y) * 1.05 < std::hypot(s.x - e.x, s.y - e.y)) c->reverse();
  }
  return out;
}

void BM_TwoOptTravel(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const int count = static_cast<int>(state.range(1));
  double travel = 0.0;
  for (auto _ : state) {
    auto d = makeDrawing(kind, count);
    travel = idleTravel(twoOptOrder(d->graphs));
  }
  state.counters["idle_m"] = travel / 1000.0;
}

// The ring orderings (types 6 and 7) of one level of keys, as a large flat drawing gives them: keys
// spread at random over 10.5 m x 10.5 m (a drawing of random crossing entities), a grid of parts
// 20 mm apart in shuffled drawing order, and keys spread at random 3 mm apart on average (a dense
// drawing: no key lies within the ordering's closeness tolerance of another, so every step scans
// the keys); 1 000 to 600 000 keys (the dense one to 100 000).
enum KeyLayout { Scattered = 0, Grid = 1, Dense = 2 };

const std::vector<SortKey>& ringKeys(KeyLayout layout, int count) {
  static std::map<std::pair<int, int>, std::vector<SortKey>> cache;
  std::vector<SortKey>& keys = cache[{layout, count}];
  if (!keys.empty()) return keys;
  std::mt19937 rng(static_cast<uint32_t>(count * 3 + layout));
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count))));
  std::vector<Point2d> points;
  for (int i = 0; i < count; ++i) {
    switch (layout) {
      case Scattered: points.push_back({10500.0 * u(rng), 10500.0 * u(rng)}); break;
      case Grid: points.push_back({20.0 * (i % side), 20.0 * (i / side)}); break;
      case Dense: points.push_back({3.0 * side * u(rng), 3.0 * side * u(rng)}); break;
    }
  }
  std::shuffle(points.begin(), points.end(), rng);
  for (int i = 0; i < count; ++i) keys.push_back({i, points[static_cast<size_t>(i)].x, points[static_cast<size_t>(i)].y});
  return keys;
}

void BM_RingOrder(benchmark::State& state) {
  const std::vector<SortKey>& keys = ringKeys(static_cast<KeyLayout>(state.range(0)), static_cast<int>(state.range(1)));
  std::vector<SortKey> order;
  for (auto _ : state) {
    order = keys;
    CRingSort().sort(order, false);
    benchmark::DoNotOptimize(order.data());
  }
}

void sizes(benchmark::internal::Benchmark* b, bool withType) {
  for (int type = 1; type <= (withType ? 8 : 1); ++type) {
    for (int kind : {Flat, Nested}) {
      for (int n : {1000, 5000, 20000}) {
        if (withType) {
          b->Args({type, kind, n});
        } else {
          b->Args({kind, n});
        }
      }
    }
  }
}

BENCHMARK(BM_TreeBuild)->Apply([](auto* b) { sizes(b, false); })->ArgNames({"nested", "n"})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortContours)
    ->Apply([](auto* b) { sizes(b, true); })
    ->ArgNames({"type", "nested", "n"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleTravel)
    ->Apply([](auto* b) {
      for (int type = 1; type <= 8; ++type) {
        for (int kind : {Flat, Nested}) {
          for (int n : {1000, 5000}) b->Args({type, kind, n});
        }
      }
    })
    ->ArgNames({"type", "nested", "n"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingOrder)
    ->ArgsProduct({{Scattered, Grid}, {1000, 5000, 20000, 100000, 600000}})
    ->ArgsProduct({{Dense}, {1000, 5000, 20000, 100000}})
    ->ArgNames({"layout", "n"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoOptTravel)
    ->Args({Flat, 1000})
    ->Args({Flat, 5000})
    ->Args({Nested, 1000})
    ->Args({Nested, 5000})
    ->ArgNames({"nested", "n"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

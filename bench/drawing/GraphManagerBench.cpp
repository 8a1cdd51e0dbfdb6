// Graph manager throughput: deleting half of a 10k drawing whose vision contours refer to other
// graphs, and its undo; picking on 100k graphs (click selection, box selection, catches).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GraphManager.h"
#include "tests/app/model/drawing/ContourFixtures.h"

namespace {

constexpr double kPitch = 20.0;

// Squares of side 10 on a grid with a 20 mm pitch, in row order.
void fillGrid(CGraphManager& m, int count) {
  const int columns = static_cast<int>(std::sqrt(static_cast<double>(count)));
  for (int i = 0; i < count; ++i) {
    auto c = fixtures::square(10);
    c->translateXY({kPitch * (i % columns), kPitch * (i / columns)});
    m.graphs.push_back(c.release());
  }
  m.assignGraphIds();
  m.refreshBounds();
}

// 10k graphs, every tenth one a vision contour referring to three other graphs.
CGraphManager& deleteDrawing() {
  static CGraphManager* m = [] {
    auto* mm = new CGraphManager;
    fillGrid(*mm, 10000);
    for (int i = 0; i < 10000; i += 10) {
      auto* c = static_cast<CGlyContour*>(mm->graphs[i]);
      c->extras().vision.nodes.resize(1);
      c->extras().vision.nodes[0].refs.byId.values = {(i + 3) % 10000 + 1, (i + 5000) % 10000 + 1, (i * 7) % 10000 + 1};
      c->extras().vision.nodes[0].refs.byId.convert(true);
    }
    mm->remapNodeRefs(nullptr, VisionNodeRefs, false);
    return mm;
  }();
  return *m;
}

void selectEveryOther(CGraphManager& m) {
  m.deselectAll();
  for (size_t i = 1; i < m.graphs.size(); i += 2) {
    m.graphs[i]->setSelected(true);
    m.selection.push_back(static_cast<int>(i));
  }
}

void BM_DeleteHalfOf10k(benchmark::State& state) {
  CGraphManager& m = deleteDrawing();
  for (auto _ : state) {
    state.PauseTiming();
    selectEveryOther(m);
    state.ResumeTiming();
    m.deleteSelection();
    state.PauseTiming();
    getCmdDeque().undo();
    state.ResumeTiming();
  }
  getCmdDeque().clear();
}
BENCHMARK(BM_DeleteHalfOf10k)->Unit(benchmark::kMillisecond);

void BM_UndoDeleteHalfOf10k(benchmark::State& state) {
  CGraphManager& m = deleteDrawing();
  for (auto _ : state) {
    state.PauseTiming();
    selectEveryOther(m);
    m.deleteSelection();
    state.ResumeTiming();
    getCmdDeque().undo();
  }
  getCmdDeque().clear();
}
BENCHMARK(BM_UndoDeleteHalfOf10k)->Unit(benchmark::kMillisecond);

CGraphManager& pickDrawing() {
  static CGraphManager* m = [] {
    auto* mm = new CGraphManager;
    fillGrid(*mm, 100000);
    return mm;
  }();
  return *m;
}

// Points over the whole drawing: about one in five lands on a square's outline.
std::vector<Point2d> pickPoints() {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> d(0, kPitch * 316);
  std::vector<Point2d> out(4096);
  for (Point2d& p : out) p = {d(rng), d(rng)};
  return out;
}

void BM_ClickSelect100k(benchmark::State& state) {
  CGraphManager& m = pickDrawing();
  const std::vector<Point2d> points = pickPoints();
  const bool additive = state.range(0) != 0;
  size_t k = 0;
  m.selectAtPoint({1, 1}, 0.5, false);  // builds the index
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.selectAtPoint(points[k++ % points.size()], 0.5, additive));
    if (additive && m.selection.size() > 64) m.deselectAll();
  }
  m.deselectAll();
}
BENCHMARK(BM_ClickSelect100k)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ManualOrderStep100k(benchmark::State& state) {
  CGraphManager& m = pickDrawing();
  const std::vector<Point2d> points = pickPoints();
  size_t k = 0;
  for (auto _ : state) {
    // A hit test loop from index 0 that finds nothing to move (points inside the squares).
    const Point2d p = points[k++ % points.size()];
    const Point2d inside{std::floor(p.x / kPitch) * kPitch + 5, std::floor(p.y / kPitch) * kPitch + 5};
    benchmark::DoNotOptimize(m.moveHitGraphTo(0, inside, 0.5));
  }
}
BENCHMARK(BM_ManualOrderStep100k)->Unit(benchmark::kMicrosecond);

void BM_SelectInBox100k(benchmark::State& state) {
  CGraphManager& m = pickDrawing();
  const std::vector<Point2d> points = pickPoints();
  const bool crossing = state.range(0) != 0;
  size_t k = 0;
  for (auto _ : state) {
    const Point2d p = points[k++ % points.size()];
    benchmark::DoNotOptimize(m.selectInBox(Rect2d(p.x, p.y, p.x + 100, p.y + 60), crossing, false));
  }
  m.deselectAll();
}
BENCHMARK(BM_SelectInBox100k)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CatchPoint100k(benchmark::State& state) {
  CGraphManager& m = pickDrawing();
  const std::vector<Point2d> points = pickPoints();
  size_t k = 0;
  Point2d out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.pointCatcher.catchPoint(out, m.graphs, m.selection, points[k++ % points.size()], 0.5));
  }
}
BENCHMARK(BM_CatchPoint100k)->Unit(benchmark::kMicrosecond);

// The same catch on a copy of the list, which is not indexed: the plain scan for comparison.
void BM_CatchPointScan100k(benchmark::State& state) {
  CGraphManager& m = pickDrawing();
  const std::vector<IGraph*> copy = m.graphs;
  const std::vector<Point2d> points = pickPoints();
  size_t k = 0;
  Point2d out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.pointCatcher.catchPoint(out, copy, m.selection, points[k++ % points.size()], 0.5));
  }
}
BENCHMARK(BM_CatchPointScan100k)->Unit(benchmark::kMicrosecond);

void BM_CatchExcluding100k(benchmark::State& state) {
  CGraphManager& m = pickDrawing();
  const std::vector<Point2d> points = pickPoints();
  std::vector<int> excluded;
  for (int i = 0; i < 100000; i += 97) excluded.push_back(i);
  size_t k = 0;
  Point2d out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.pointCatcher.catchExcluding(out, m.graphs, excluded, points[k++ % points.size()], 0.5));
  }
}
BENCHMARK(BM_CatchExcluding100k)->Unit(benchmark::kMicrosecond);

// The grid rebuilt after a change of the drawing.
void BM_PickIndexRebuild100k(benchmark::State& state) {
  CGraphManager& m = pickDrawing();
  for (auto _ : state) {
    state.PauseTiming();
    noteDrawingChanged();
    state.ResumeTiming();
    Point2d out;
    benchmark::DoNotOptimize(m.pointCatcher.catchExcluding(out, m.graphs, {}, {1, 1}, 0.5));
  }
}
BENCHMARK(BM_PickIndexRebuild100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

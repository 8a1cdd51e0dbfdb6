// The main view's input without a window. Targets: a mouse move in tool modes 0, 1 and 6 over a
// drawing of 1M segments at most 1 ms; last and first in order (1037, 1038) on 100k graphs at
// most 20 ms; a right press with a current job at most 5 ms, with a stale job of 10k contours at
// most 300 ms (through the machining controller's engine, which gathers the contours to pick on).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <mutex>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/ManuController.h"
#include "app/ui/framecore/ViewMachinePort.h"
#include "app/ui/viewcore/MainViewCore.h"
#include "tests/app/ui/ViewFixtures.h"
#include "tests/support/FakeMotionCore.h"

namespace {

// A window that draws nothing.
class QuietWindow final : public IViewWindow {};

struct Core {
  Rect2d view;
  viewbox::ClientRect client{0, 0, 1200, 900};
  QuietWindow window;
  MainViewCore core;
  explicit Core(const Rect2d& box)
      : view(box), core(getGraphManager(), getCmdDeque(), *getSysParaBlock(), window, view, client) {
    core.catchTolerance = view.height() * 8 / 900;
  }
  PixelPoint pixel(const Point2d& p) const {
    return {static_cast<int>((p.x - view.minX) / view.width() * 1200),
            static_cast<int>((view.maxY - p.y) / view.height() * 900)};
  }
  void move(const Point2d& p) { core.mouseMove(pixel(p), p); }
};

// 1000 zigzags of 1000 segments (1M segments), 25 units apart, 30 rows up.
const Rect2d& millionSegments() {
  static const Rect2d bounds = [] {
    viewfixtures::load(getGraphManager(), viewfixtures::zigzags(1000, 1000));
    Rect2d b;
    getGraphManager().computeBounds(b, false);
    return b;
  }();
  return bounds;
}

// Points along a line across the drawing, many of them near a path.
Point2d sweep(const Rect2d& b, size_t k) {
  const double t = static_cast<double>(k % 997) / 997.0;
  return {b.minX + t * b.width(), b.minY + std::fmod(t * 37.0, 1.0) * b.height()};
}

// Argument: 0 hover in mode 0 over the one selected zigzag (its key points tested), 1 the same
// with every graph selected, 2 a band in mode 0, 3 the one zigzag moving, 4 every graph moving,
// 5 hover in mode 1, 6 a handle drag in mode 1, 7 hover in mode 6 (points on the contours).
void BM_MouseMove1M(benchmark::State& state) {
  const Rect2d& b = millionSegments();
  Core c(b);
  const int kind = static_cast<int>(state.range(0));
  CGraphManager& m = getGraphManager();
  c.core.setToolMode(kind == 7 ? ToolMode::Split : kind >= 5 ? ToolMode::VertexEdit : ToolMode::Select);
  const bool all = kind == 1 || kind == 4;
  {
    std::lock_guard guard(m.lock);
    if (all) {
      m.selectAll();
    } else {
      m.selectOnly(500);
    }
  }
  AxisPosition start;
  m.graphs[500]->getStartPosition(start);
  const Point2d grab{start.x, start.y};
  const Rect2d box = m.graphs[500]->bounds;
  if (kind == 2) c.core.leftButtonDown(c.pixel(b.centre()), b.centre(), false);  // empty space: a band
  if (kind == 3 || kind == 4 || kind == 6) c.core.leftButtonDown(c.pixel(grab), grab, false);  // the graph or its handle
  size_t k = 0;
  for (auto _ : state) {
    const double t = static_cast<double>(k % 997) / 997.0;
    Point2d p = sweep(b, k);
    if (kind <= 1) p = {box.minX + t * box.width(), box.minY + std::fmod(t * 37.0, 1.0) * box.height()};
    if (kind == 3 || kind == 4 || kind == 6) p = {grab.x + (k % 50) * 0.3, grab.y + (k % 7) * 0.3};
    ++k;
    c.move(p);
  }
  if (kind == 2 || kind == 3 || kind == 4 || kind == 6) c.core.inputLost();
  getCmdDeque().clear();
  c.core.setToolMode(ToolMode::Select);
}
BENCHMARK(BM_MouseMove1M)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

// 100k squares; the selected one moved to the end, then back to the front (one command each).
void BM_LastAndFirstInOrder100k(benchmark::State& state) {
  std::vector<IGraph*> graphs;
  graphs.reserve(100000);
  for (int i = 0; i < 100000; ++i) graphs.push_back(viewfixtures::moved(fixtures::square(10), 20.0 * (i % 316), 20.0 * (i / 316)));
  viewfixtures::load(getGraphManager(), graphs);
  Core c(Rect2d(0, 0, 6400, 6400));
  {
    std::lock_guard guard(getGraphManager().lock);
    getGraphManager().selectOnly(50000);
  }
  bool last = true;
  for (auto _ : state) {
    c.core.runCommand(last ? viewcmd::LastProcess : viewcmd::FirstProcess);
    last = !last;
  }
  getCmdDeque().clear();
}
BENCHMARK(BM_LastAndFirstInOrder100k)->Unit(benchmark::kMillisecond);

// A right press on 10k squares through the machining controller's engine: with the job current
// (argument 0), or with its contours replaced by copies so that it is stale every time (1).
void BM_RightPress10k(benchmark::State& state) {
  std::vector<IGraph*> graphs;
  for (int i = 0; i < 10000; ++i) graphs.push_back(viewfixtures::moved(fixtures::square(10), 20.0 * (i % 100), 20.0 * (i / 100)));
  viewfixtures::load(getGraphManager(), graphs);
  k7mtest::FakeMotionCore motion;
  ManuServices services;
  ManuController controller(&motion, services, false);
  ControllerViewMachine machine(controller, &motion);
  Core c(Rect2d(0, 0, 2000, 2000));
  c.core.machine = &machine;
  const bool stale = state.range(0) != 0;
  CGraphManager& m = getGraphManager();
  const Point2d at{1005, 1000.05};
  c.core.rightButtonDown(at, false, false);  // the first job
  for (auto _ : state) {
    if (stale) {
      state.PauseTiming();
      std::lock_guard guard(m.lock);
      IGraph* copy = m.graphs[5000]->clone().release();
      delete m.graphs[5000];
      m.graphs[5000] = copy;
      noteDrawingChanged();
      state.ResumeTiming();
    }
    c.core.rightButtonDown(at, false, false);
    benchmark::DoNotOptimize(c.core.jobContourPicked);
  }
  if (!c.core.jobContourPicked) state.SkipWithError("the job contour was not picked");
}
BENCHMARK(BM_RightPress10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

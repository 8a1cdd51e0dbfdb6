// One mouse move with a drawing tool running over a drawing of 1M segments (1000 rings of 1000
// segments): the snap over the drawing, the tool's update and its preview, drawn into a painter
// that only walks the points. Target: a median below 1 ms per move. The counters give the
// median and the slowest move in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "app/editing/CreateShapes.h"
#include "app/model/GlyphPainter.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/ui/viewcore/DrawToolSession.h"
#include "shared/SysParaBlock.h"
#include "tests/app/ui/ViewFixtures.h"

namespace {

// Touches every point it is given, as a GL painter hands them over.
class WalkingPainter final : public IGlyphPainter {
 public:
  void drawPointList(std::span<const Point2d> points, int) override {
    for (const Point2d& p : points) sum += p.x;
  }
  void drawLine(const Point2d& a, const Point2d& b) override { sum += a.x + b.x; }
  void fillSquare(const Point2d& c, double) override { sum += c.x; }
  void fillCircle(const Point2d& c, double) override { sum += c.x; }
  void drawArrowHead(const Point2d& tip, const Point2d&, double) override { sum += tip.x; }
  void setColor(double, double, double) override {}
  void enableStipple(int, uint16_t) override {}
  void disableStipple() override {}
  void saveAttributes() override {}
  void restoreAttributes() override {}
  void setLineWidth(double) override {}
  double sum = 0;
};

CGraphManager& drawing() {
  static CGraphManager* manager = [] {
    auto* m = new CGraphManager;
    viewfixtures::load(*m, viewfixtures::rings(1000, 1000));
    return m;
  }();
  return *manager;
}

// The tool as it stands mid-drawing: one point for the circle, 20 vertices (arc mode) for the
// polyline, 20 points for the spline, centre and axis for the ellipse.
std::unique_ptr<ICreateGlyph> toolInProgress(int kind) {
  auto zigzag = [](ICreateGlyph& t) {
    for (int i = 0; i < 20; ++i) {
      const Point2d p{30.0 * i, (i % 2) ? 40.0 : 0.0};
      t.movePoint(p);
      t.addPoint(p);
    }
  };
  switch (kind) {
    case 0: {
      auto t = std::make_unique<CCreateCircleOR>();
      t->addPoint({500, 300});
      return t;
    }
    case 1: {
      auto t = std::make_unique<CCreateLwploy>();
      t->setArcMode(true);
      zigzag(*t);
      return t;
    }
    case 2: {
      auto t = std::make_unique<CCreateSpline>();
      zigzag(*t);
      return t;
    }
    default: {
      auto t = std::make_unique<CCreateEllipse>();
      t->addPoint({500, 300});
      t->addPoint({800, 300});
      return t;
    }
  }
}

// Arguments: the tool (0 circle, 1 arc polyline, 2 spline, 3 ellipse).
void BM_DrawToolMouseMove1M(benchmark::State& state) {
  CGraphManager& manager = drawing();
  CCmdDeque store;
  SysParaBlock block;
  DrawToolSession session(manager, store, block, toolInProgress(static_cast<int>(state.range(0))));
  WalkingPainter painter;
  setGlyphPainter(&painter);
  // The whole drawing (1000 x 625 mm) in a 1600 x 1000 pixel view: 8 pixels are 5 mm.
  const Rect2d view(-20, -20, 1020, 630);
  const double tol = view.height() * 8.0 / 1000.0;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> x(view.minX, view.maxX), y(view.minY, view.maxY);
  std::vector<Point2d> pointer(4096);
  for (Point2d& p : pointer) p = {x(random), y(random)};
  std::vector<double> micros;
  micros.reserve(1 << 20);
  size_t k = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    Point2d p = pointer[k++ % pointer.size()];
    session.mouseMove(p, tol);
    session.drawPreview(view, tol);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  setGlyphPainter(nullptr);
  benchmark::DoNotOptimize(painter.sum);
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["max_us"] = micros.back();
  }
  state.counters["preview_points"] = static_cast<double>(session.tool()->previewPoints().size());
}
BENCHMARK(BM_DrawToolMouseMove1M)->ArgName("tool")->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

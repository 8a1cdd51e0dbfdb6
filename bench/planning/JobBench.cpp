// Drawing to motion items: the whole job of a 10k-segment polyline, of a square wave with 10k
// corners and of a spline-heavy contour (items per second; at a 1 ms period 100 x real time is
// 100k items/s), with the peak memory of the build; and one 10 m pass at 10 mm/s: the time from
// the start of its block to its first chunk, and the memory the whole block needs at its peak.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "app/core/SysParaHost.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "bench/BenchMemory.h"
#include "bench/planning/EngineBlock.h"

namespace {

using k7mbench::PeakMemory;
using k7mbench::statusMb;

// Counts the items and notes when the first chunk came.
class CountingSink final : public IBlockSink {
 public:
  bool takeChunk(std::vector<MotionItem>& items, const BlockChunkInfo&) override {
    if (items_ == 0) first = std::chrono::steady_clock::now();
    items_ += items.size();
    return true;
  }
  size_t items() const { return items_; }
  std::chrono::steady_clock::time_point first;

 private:
  size_t items_ = 0;
};

void configure() {
  SysParaBlock& b = *getSysParaBlock();
  b = SysParaBlock();
  k7mbench::configureEngineBlock(b);
  b.layers[0].MaunSpeed = 30.0;
  b.layers[0].LaserOnLagTime = 3;
  b.layers[0].slowStart = {1, 50, 0, 0, 0, 10, 5};
  b.layers[0].slowEnd = {1, 50, 0, 0, 0, 10, 5};
}

AxisPosition at(double x, double y) { return {x, y, 0, 0, 0, 0}; }

std::unique_ptr<CGlyContour> contourOf(std::vector<std::unique_ptr<IEditableGlyph>> parts) {
  auto c = std::make_unique<CGlyContour>(0.01);
  for (auto& p : parts) c->appendElement(p, false);
  c->update();
  return c;
}

// 10k segments of 1 mm turning gently, as a traced seam would.
std::unique_ptr<CGlyContour> polyline() {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  AxisPosition p = at(0, 0);
  for (int i = 0; i < 10000; ++i) {
    const double heading = 0.6 * std::sin(i * 0.01);
    const AxisPosition q = at(p.x + std::cos(heading), p.y + std::sin(heading));
    parts.push_back(std::make_unique<CEditableSegment>(p, q));
    p = q;
  }
  return contourOf(std::move(parts));
}

// A square wave of 2 mm steps: 10k right-angle corners.
std::unique_ptr<CGlyContour> squareWave() {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  AxisPosition p = at(0, 0);
  for (int i = 0; i < 10000; ++i) {
    const AxisPosition q = i % 2 == 0 ? at(p.x + 2, p.y) : at(p.x, (i / 2) % 2 == 0 ? 2 : 0);
    parts.push_back(std::make_unique<CEditableSegment>(p, q));
    p = q;
  }
  return contourOf(std::move(parts));
}

// 500 splines through five points each, 10 mm long apiece.
std::unique_ptr<CGlyContour> splines() {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  for (int i = 0; i < 500; ++i) {
    const double x = i * 10.0;
    SplinePiece fit;
    fit.fitPoints = {{x, 0, 0}, {x + 2.5, 1.5, 0}, {x + 5, 0, 0}, {x + 7.5, -1.5, 0}, {x + 10, 0, 0}};
    fit.degree = 3;
    auto s = std::make_unique<CEditableSpline>();
    s->setSpline(fit, at(x, 0), at(x + 10, 0));
    parts.push_back(std::move(s));
  }
  return contourOf(std::move(parts));
}

void putDrawing(std::unique_ptr<CGlyContour> c) {
  getCmdDeque().clear();
  CGraphManager& m = getGraphManager();
  m.clear();
  m.insertGraph(c.release(), -1);
  m.assignGraphIds();
}

void runJob(benchmark::State& state, std::unique_ptr<CGlyContour> (*make)()) {
  configure();
  double rise = 0;
  size_t items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    putDrawing(make());
    CGraphNcDataEng engine;
    engine.loadMotionParams();
    PeakMemory peak;
    state.ResumeTiming();
    engine.buildJob(0);
    CountingSink sink;
    if (engine.buildJobBlocks(sink) != kEngineOk) state.SkipWithError("the job was refused");
    state.PauseTiming();
    items += sink.items();
    rise = std::max(rise, peak.riseMb());
    getGraphManager().clear();
    state.ResumeTiming();
  }
  state.counters["items/s"] = benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsRate);
  state.counters["items"] = static_cast<double>(items) / static_cast<double>(state.iterations());
  state.counters["peakRiseMB"] = rise;
  state.counters["peakRssMB"] = statusMb("VmHWM:");
}

void BM_JobPolyline10kSegments(benchmark::State& state) { runJob(state, polyline); }
void BM_JobSquareWave10kCorners(benchmark::State& state) { runJob(state, squareWave); }
void BM_JobSplines(benchmark::State& state) { runJob(state, splines); }

// One straight pass of 10 m at 10 mm/s: a million items.
void BM_TenMetrePass(benchmark::State& state) {
  configure();
  getSysParaBlock()->layers[0].MaunSpeed = 10.0;
  double firstMs = 0, rise = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<IEditableGlyph>> parts;
    parts.push_back(std::make_unique<CEditableSegment>(at(0, 0), at(10000, 0)));
    putDrawing(contourOf(std::move(parts)));
    CGraphNcDataEng engine;
    engine.loadMotionParams();
    engine.buildJob(0);
    JobCursor cursor;
    PeakMemory peak;
    state.ResumeTiming();
    CountingSink sink;
    const auto start = std::chrono::steady_clock::now();
    if (engine.buildItemBlock(1, cursor, sink, false) != kEngineOk) state.SkipWithError("the pass was refused");
    state.PauseTiming();
    firstMs = std::max(firstMs, std::chrono::duration<double, std::milli>(sink.first - start).count());
    rise = std::max(rise, peak.riseMb());
    if (sink.items() < 1000000) state.SkipWithError("the pass is too short");
    getGraphManager().clear();
    state.ResumeTiming();
  }
  state.counters["firstChunkMs"] = firstMs;
  state.counters["peakRiseMB"] = rise;
  state.SetLabel("goal: firstChunkMs <=50");
}

// A job of many short seams (0.5 mm each on a 2 mm grid), as a run builds its blocks: the CPU
// per process item (a step of the run) stays flat from 2 000 to 60 000 contours.
void BM_JobOfManyContours(benchmark::State& state) {
  configure();
  const int contours = static_cast<int>(state.range(0));
  double steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    getCmdDeque().clear();
    CGraphManager& m = getGraphManager();
    m.clear();
    const int side = static_cast<int>(std::ceil(std::sqrt(contours)));
    for (int i = 0; i < contours; ++i) {
      const double x = (i % side) * 2.0, y = (i / side) * 2.0;
      std::vector<std::unique_ptr<IEditableGlyph>> parts;
      parts.push_back(std::make_unique<CEditableSegment>(at(x, y), at(x + 0.5, y)));
      m.insertGraph(contourOf(std::move(parts)).release(), -1);
    }
    m.assignGraphIds();
    CGraphNcDataEng engine;
    engine.loadMotionParams();
    engine.buildJob(0);
    steps += engine.itemCount;
    CountingSink sink;
    state.ResumeTiming();
    if (engine.buildJobBlocks(sink) != kEngineOk) state.SkipWithError("the job was refused");
    state.PauseTiming();
    m.clear();
    state.ResumeTiming();
  }
  state.counters["cpuPerStep"] = benchmark::Counter(steps, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel("goal: cpuPerStep within 2x from 2000 to 60000 contours");
}

}  // namespace

BENCHMARK(BM_JobOfManyContours)->Arg(2000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_JobPolyline10kSegments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobSquareWave10kCorners)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JobSplines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenMetrePass)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 100 x 100 array copy of one 100-element contour: the copy, its undo and its redo, and the
// memory the copies take against the estimate the array's memory guard uses.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/core/SysParaHost.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditableSegment.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"

namespace {

long residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * ::sysconf(_SC_PAGESIZE);
}

// Alternating segments and half arcs along x, 100 elements.
CGlyContour* hundredElements() {
  auto c = std::make_unique<CGlyContour>(0.01);
  for (int i = 0; i < 100; ++i) {
    const double x = i;
    std::unique_ptr<IEditableGlyph> p;
    if (i % 2 == 0) {
      p = std::make_unique<CEditableSegment>(AxisPosition{x, 0, 0, 0, 0, 0}, AxisPosition{x + 1, 0, 0, 0, 0, 0});
    } else {
      p = std::make_unique<CEditableArc>(ArcSpec{ArcGeom::make({x + 0.5, 0}, 0.5, geo::kPi, 0.0),
                                                 {x, 0, 0, 0, 0, 0}, {x + 1, 0, 0, 0, 0, 0}});
    }
    if (!c->appendElement(p, false)) std::abort();
  }
  c->update();
  return c.release();
}

struct ArraySetup {
  CGraphManager manager;
  ArraySetup() {
    GraphSetting& g = getSysParaBlock()->graph;
    g.ArrayType = 0;
    g.ArrayRowNum = 100;
    g.ArrayColNum = 100;
    g.OffsetType = 1;
    g.RowGapVct = 10;
    g.ColGapVct = 10;
    g.RowDir = 1;
    g.ColDir = 1;
    manager.graphs.push_back(hundredElements());
    manager.refreshBounds();
    manager.selectAll();
  }
  ~ArraySetup() { getCmdDeque().clear(); }
};

// First of the file: the resident-memory figure is taken on the first copy, before freed memory
// of earlier runs could be reused.
void BM_ArrayCopy(benchmark::State& state) {
  ArraySetup s;
  const double estimate = static_cast<double>(s.manager.graphs[0]->memorySize()) * 100.0 * 100.0;
  double growth = -1.0;
  for (auto _ : state) {
    state.PauseTiming();
    ::malloc_trim(0);
    const long before = residentBytes();
    state.ResumeTiming();
    if (s.manager.arrayCopy() != ArrayCopyDone) state.SkipWithError("array copy refused");
    state.PauseTiming();
    if (growth < 0) growth = static_cast<double>(residentBytes() - before);
    getCmdDeque().undo();
    getCmdDeque().clear();  // deletes the copies it took back
    s.manager.selectAll();
    state.ResumeTiming();
  }
  state.counters["rss_growth_MB"] = growth / 1048576.0;
  state.counters["estimate_MB"] = estimate / 1048576.0;
  state.counters["growth_per_estimate"] = growth / estimate;
  state.SetLabel("goal: <=1 s");
}

void BM_ArrayUndo(benchmark::State& state) {
  ArraySetup s;
  if (s.manager.arrayCopy() != ArrayCopyDone) state.SkipWithError("array copy refused");
  for (auto _ : state) {
    getCmdDeque().undo();
    state.PauseTiming();
    getCmdDeque().redo();
    state.ResumeTiming();
  }
}

void BM_ArrayRedo(benchmark::State& state) {
  ArraySetup s;
  if (s.manager.arrayCopy() != ArrayCopyDone) state.SkipWithError("array copy refused");
  getCmdDeque().undo();
  for (auto _ : state) {
    getCmdDeque().redo();
    state.PauseTiming();
    getCmdDeque().undo();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_ArrayCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArrayUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayRedo)->Unit(benchmark::kMillisecond);

}  // namespace

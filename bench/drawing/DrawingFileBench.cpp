// Drawing file throughput: save and load of 10k contours of 20 elements (segments, arcs and
// bulged polylines with process records), in MB of file per second, and the growth of the peak
// resident set during each, as a multiple of the file size. With K7M_BENCH_KEEP set, the file
// and a save of it as loaded are kept there.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "app/core/Prompt.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditableSegment.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "shared/SysParaBlock.h"

namespace {

namespace fs = std::filesystem;
using k7mbench::resetPeak;
using k7mbench::statusMb;

// Element i of a contour at height y: from x = i to x = i + 1.
std::unique_ptr<IEditableGlyph> element(int i, double y) {
  const double x = i;
  const AxisPosition a{x, y, 1.5, 0, 0, 0}, b{x + 1, y, 1.5, 0, 0, 0};
  switch (i % 3) {
    case 0: return std::make_unique<CEditableSegment>(a, b);
    case 1: return std::make_unique<CEditableArc>(ArcSpec{ArcGeom::make({x + 0.5, y}, 0.5, geo::kPi, 0.0), a, b});
    default:
      return std::make_unique<CEditableLwpoly>(LwpolyRecord{{{0.4, x, y}, {0, x + 0.5, y}, {0, x + 1, y}}, 0, a});
  }
}

void buildDrawing(CGraphManager& m, int contours, int elements) {
  for (int k = 0; k < contours; ++k) {
    auto c = std::make_unique<CGlyContour>(0.01);
    for (int i = 0; i < elements; ++i) {
      std::unique_ptr<IEditableGlyph> p = element(i, 2.0 * k);
      c->appendElement(p, false);
    }
    c->update();
    c->setLayer(k % 10);
    c->extras().openCrafts = {{0.25, {}, 3}};
    c->headPlcNodes = {{1, 2, 0.5, 0}};
    c->extras().laserPower = {{10, 50}};
    m.graphs.push_back(c.release());
  }
  m.assignGraphIds();
  m.refreshBounds();
}

struct Fixture {
  Fixture() {
    setPromptHandler([](const std::wstring&, PromptButtons) { return PromptAnswer::No; });
    dir = fs::temp_directory_path() / ("k7m-bench-drawing-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  SysParaBlock block;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_SaveDrawing(benchmark::State& state) {
  Fixture& f = fixture();
  CGraphManager m;
  buildDrawing(m, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const fs::path path = f.dir / "save.jwd";
  double growth = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    resetPeak();
    const double before = statusMb("VmRSS:");
    state.ResumeTiming();
    if (!writeDrawingFile(path, m, f.block, nullptr, DrawingSaveKind::Save)) state.SkipWithError("save failed");
    state.PauseTiming();
    growth = std::max(growth, (statusMb("VmHWM:") - before) * 1048576.0);
    state.ResumeTiming();
  }
  const double size = static_cast<double>(fs::file_size(path));
  state.SetBytesProcessed(static_cast<long long>(size) * state.iterations());
  state.counters["file_MB"] = size / 1e6;
  state.counters["peak_rss_growth_x_file"] = growth / size;
  state.SetLabel("goal: >=90 MB/s");
}
BENCHMARK(BM_SaveDrawing)->Args({10000, 20})->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadDrawing(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path path = f.dir / "load.jwd";
  {
    CGraphManager m;
    buildDrawing(m, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    if (!writeDrawingFile(path, m, f.block, nullptr, DrawingSaveKind::Save)) state.SkipWithError("save failed");
  }
  k7mbench::keepGenerated(path);
  double growth = 0.0, drawing = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<CGraphManager>();
    resetPeak();
    const double before = statusMb("VmRSS:");
    state.ResumeTiming();
    if (!readDrawingFile(path, *m, f.block, nullptr)) state.SkipWithError("load failed");
    state.PauseTiming();
    growth = std::max(growth, (statusMb("VmHWM:") - before) * 1048576.0);
    ::malloc_trim(0);
    drawing = std::max(drawing, (statusMb("VmRSS:") - before) * 1048576.0);
    m.reset();
    state.ResumeTiming();
  }
  const double size = static_cast<double>(fs::file_size(path));
  state.SetBytesProcessed(static_cast<long long>(size) * state.iterations());
  state.counters["file_MB"] = size / 1e6;
  state.counters["peak_rss_growth_x_file"] = growth / size;
  // What the loaded drawing itself occupies, and the reader's own peak on top of it.
  state.counters["drawing_rss_x_file"] = drawing / size;
  state.counters["reader_overhead_x_file"] = (growth - drawing) / size;
  state.SetLabel("goal: >=100 MB/s, peak_rss_growth_x_file <=2");

  // What a save of the loaded drawing writes, for comparing two builds' readers (the file itself
  // does not come back byte for byte: it holds six decimals).
  if (const char* keep = std::getenv("K7M_BENCH_KEEP")) {
    CGraphManager loaded;
    if (!readDrawingFile(path, loaded, f.block, nullptr) ||
        !writeDrawingFile(fs::path(keep) / "load_saved.jwd", loaded, f.block, nullptr, DrawingSaveKind::Save))
      state.SkipWithError("load and save failed");
  }
}
BENCHMARK(BM_LoadDrawing)->Args({10000, 20})->Unit(benchmark::kMillisecond)->Iterations(5);

// The open of a small drawing that names no sub-graph (two contours) with 0 and with 400 entries
// in the user's sub-graph list, each entry a sub-graph file of some 2.7 MB: the list costs the
// open only what the drawing names (goal: the same time and memory with 400 entries as with 0).
void BM_OpenWithSubGraphList(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path sub = f.dir / "sub.jwd";
  const fs::path drawing = f.dir / "two.jwd";
  {
    CGraphManager m;
    buildDrawing(m, 700, 20);
    if (!writeDrawingFile(sub, m, f.block, nullptr, DrawingSaveKind::Save)) state.SkipWithError("save failed");
    CGraphManager two;
    buildDrawing(two, 2, 1);
    if (!writeDrawingFile(drawing, two, f.block, nullptr, DrawingSaveKind::Save)) state.SkipWithError("save failed");
  }
  const int entries = static_cast<int>(state.range(0));
  std::vector<SubGraphPathItem> list;
  for (int id = 1; id <= entries; ++id) list.push_back({id, sub.wstring()});
  setSubGraphPathSource([list] { return list; });
  double growth = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto m = std::make_unique<CGraphManager>();
    resetPeak();
    const double before = statusMb("VmRSS:");
    state.ResumeTiming();
    if (!readDrawingFile(drawing, *m, f.block, nullptr)) state.SkipWithError("load failed");
    state.PauseTiming();
    growth = std::max(growth, statusMb("VmHWM:") - before);
    m.reset();
    clearSubGraphManagers();
    state.ResumeTiming();
  }
  setSubGraphPathSource(nullptr);
  state.counters["entries"] = entries;
  state.counters["sub_file_MB"] = static_cast<double>(fs::file_size(sub)) / 1e6;
  state.counters["peak_rss_growth_MiB"] = growth;
}
BENCHMARK(BM_OpenWithSubGraphList)->Arg(0)->Arg(400)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Import speed (MB/s, primitives/s) and peak memory: a generated 100 MB DXF read end to end into
// primitives (the loaders' batches of 600), how soon its read ends once stopped (the open dialog
// closed during a preview), and a generated PLT of 1M pen-down segments read with
// the chain merge (the reader alone, and end to end into primitives). The files are made once per
// run in a fresh temp folder and removed at exit. peak_MB: how far the resident set rises above
// its level before the run; primitives_MB: the heap the resulting primitives alone hold (sample
// tables, vertex buffers, spline analysers), a floor under the peak.
#include <benchmark/benchmark.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/editing/EditableGlyph.h"
#include "app/import/DxfParse.h"
#include "app/import/PltFileParse.h"
#include "app/import/PltFileRead.h"
#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "bench/BenchPrimitives.h"
#include "bench/DxfText.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using k7mbench::PeakMemory;

namespace {

// The run's temp folder, removed at exit.
const k7mtest::TempDir& tempDir() {
  static const k7mtest::TempDir d;
  return d;
}

// ---------------------------------------------------------------- DXF

// An entity's head: its type, the common subclass, layer 0 and its own subclass.
void head(k7mbench::DxfText& w, std::string_view type, std::string_view subclass) {
  w.group(0, type);
  w.group(100, "AcDbEntity");
  w.group(8, "0");
  w.group(100, subclass);
}

struct DxfFile {
  fs::path file;
  std::size_t bytes = 0, entities = 0;

  DxfFile() {
    constexpr std::size_t kTarget = 100u << 20;
    file = tempDir().path() / "import.dxf";
    k7mbench::DxfText w;
    w.text().reserve(kTarget + (1 << 20));
    w.group(0, "SECTION");
    w.group(2, "ENTITIES");
    for (std::size_t i = 0; w.text().size() < kTarget; ++i, ++entities) {
      const double x = double(i % 1000) * 12.5, y = double(i / 1000) * 7.5;
      switch (i % 10) {
        case 0: case 1: case 2: case 3:
          head(w, "LINE", "AcDbLine");
          w.group(10, x);
          w.group(20, y);
          w.group(30, 0.0);
          w.group(11, x + 10.5);
          w.group(21, y + 3.25);
          w.group(31, 0.0);
          break;
        case 4:
          head(w, "ARC", "AcDbCircle");
          w.group(10, x);
          w.group(20, y);
          w.group(30, 0.0);
          w.group(40, 2.5);
          w.group(100, "AcDbArc");
          w.group(50, 15.0);
          w.group(51, 195.0);
          break;
        case 5:
          head(w, "CIRCLE", "AcDbCircle");
          w.group(10, x);
          w.group(20, y);
          w.group(30, 0.0);
          w.group(40, 1.75);
          break;
        case 6: case 7:
          head(w, "LWPOLYLINE", "AcDbPolyline");
          w.groupInt(90, 8);
          w.groupInt(70, 1);
          for (int k = 0; k < 8; ++k) {
            w.group(10, x + k);
            w.group(20, y + (k % 2) * 2);
            if (k % 3 == 0) w.group(42, 0.25);
          }
          break;
        case 8:
          head(w, "SPLINE", "AcDbSpline");
          w.groupInt(70, 8);
          w.groupInt(71, 3);
          w.groupInt(72, 10);
          w.groupInt(73, 6);
          w.groupInt(74, 0);
          for (double k : {0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 3.0, 3.0, 3.0}) w.group(40, k);
          for (int k = 0; k < 6; ++k) {
            w.group(10, x + k);
            w.group(20, y + (k % 3));
            w.group(30, 0.0);
          }
          break;
        default:
          head(w, "POINT", "AcDbPoint");
          w.group(10, x);
          w.group(20, y);
          w.group(30, 0.0);
          break;
      }
    }
    w.group(0, "ENDSEC");
    w.group(0, "EOF");
    bytes = w.text().size();
    k7mtest::writeAll(file, w.text());
    k7mbench::keepGenerated(file);
  }
};

DxfFile& dxfFile() {
  static DxfFile f;
  return f;
}

void BM_DxfToPrimitives(benchmark::State& state) {
  DxfFile& f = dxfFile();
  std::size_t primitives = 0;
  double peak = 0, own = 0;
  for (auto _ : state) {
    const PeakMemory memory;
    const double heapBefore = k7mbench::heapInUseMb();
    GlyphList all;
    {
      CDxfParse dxf;
      std::wstring error;
      if (!dxf.read(f.file.wstring(), &error)) {
        state.SkipWithError("the generated file did not read");
        return;
      }
      // As the main view's loader: batches of 600, every primitive kept.
      GlyphList part;
      for (;;) {
        const int left = dxf.nextGlyphs(part, 600);
        for (auto& g : part) all.push_back(std::move(g));
        if (left == 0) break;
      }
      primitives = all.size();
      peak = std::max(peak, memory.riseMb());
    }
    state.PauseTiming();
    own = k7mbench::heapInUseMb() - heapBefore;
    all.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
  state.counters["primitives_MB"] = own;
  state.counters["peak_x_file"] = peak / (double(f.bytes) / (1 << 20));
  state.SetLabel("goal: >=30 MB/s, peak_x_file <=3");
  state.counters["primitives"] = double(primitives);
  state.counters["primitives/s"] = benchmark::Counter(double(state.iterations()) * double(primitives), benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = peak;
  state.counters["file_MB"] = double(f.bytes) / (1 << 20);
}
BENCHMARK(BM_DxfToPrimitives)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// The time from a stop (another thread, 50 ms into the read) to the end of the read.
void BM_DxfReadStopped(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  DxfFile& f = dxfFile();
  double worstMs = 0;
  for (auto _ : state) {
    std::atomic<bool> started{false}, stop{false};
    Clock::time_point stoppedAt;
    CDxfParse dxf;
    dxf.stopRequested = [&] {
      started = true;
      return stop.load();
    };
    std::thread stopper([&] {
      while (!started) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      stoppedAt = Clock::now();
      stop = true;
    });
    const bool read = dxf.read(f.file.wstring(), nullptr);
    const Clock::time_point ended = Clock::now();
    stopper.join();
    if (read || !dxf.cancelled()) {
      state.SkipWithError("the read was not stopped");
      return;
    }
    const double seconds = std::chrono::duration<double>(ended - stoppedAt).count();
    state.SetIterationTime(seconds);
    worstMs = std::max(worstMs, seconds * 1000.0);
  }
  state.counters["worst_ms"] = worstMs;
  state.SetLabel("goal: <=100 ms from the stop to the end of the read");
}
BENCHMARK(BM_DxfReadStopped)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// ---------------------------------------------------------------- PLT

// 1M pen-down segments in chains of 5 to 40 points along gentle curves (merged into splines),
// with sharp corners (chains split) and some long segments (kept as segments).
struct PltFile {
  fs::path file;
  std::size_t bytes = 0, segments = 0;

  PltFile() {
    constexpr std::size_t kSegments = 1000000;
    file = tempDir().path() / "import.plt";
    std::string t = "IN;SP1;";
    t.reserve(kSegments * 14);
    unsigned seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 8) & 0xffff;
    };
    char buf[48];
    long x = 0, y = 0;
    while (segments < kSegments) {
      x = static_cast<long>(next() % 20000);
      y = static_cast<long>(next() % 20000);
      std::snprintf(buf, sizeof buf, "PU%ld,%ld;PD", x, y);
      t += buf;
      const int count = 5 + static_cast<int>(next() % 36);
      double angle = (next() % 628) / 100.0;
      for (int k = 0; k < count && segments < kSegments; ++k, ++segments) {
        // Mostly 1 mm steps turning gently; now and then a corner or a 4 mm step.
        const unsigned r = next() % 100;
        angle += r < 5 ? 1.6 : (static_cast<int>(next() % 21) - 10) * 0.02;
        const double len = r >= 97 ? 160.0 : 40.0;
        x += std::lround(len * std::cos(angle));
        y += std::lround(len * std::sin(angle));
        std::snprintf(buf, sizeof buf, "%s%ld,%ld", k ? "," : "", x, y);
        t += buf;
      }
      t += ";";
    }
    t += "PU;SP0;";
    bytes = t.size();
    k7mtest::writeAll(file, t);
    k7mbench::keepGenerated(file);
  }
};

PltFile& pltFile() {
  static PltFile f;
  return f;
}

void BM_PltReadWithChainMerge(benchmark::State& state) {
  PltFile& f = pltFile();
  std::size_t entities = 0;
  double peak = 0;
  PltParse::PltEntityList list;
  for (auto _ : state) {
    state.PauseTiming();
    list.clear();
    const PeakMemory memory;
    state.ResumeTiming();
    CPltFileRead reader;
    reader.mergeSegments = true;
    if (!reader.read(list, f.file.wstring(), nullptr)) {
      state.SkipWithError("the generated file did not read");
      return;
    }
    entities = list.size();
    peak = std::max(peak, memory.riseMb());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
  state.counters["entities"] = double(entities);
  state.counters["segments/s"] = benchmark::Counter(double(state.iterations()) * double(f.segments), benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = peak;
  state.counters["file_MB"] = double(f.bytes) / (1 << 20);
}
BENCHMARK(BM_PltReadWithChainMerge)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PltToPrimitives(benchmark::State& state) {
  PltFile& f = pltFile();
  std::size_t primitives = 0;
  double peak = 0, own = 0;
  for (auto _ : state) {
    const PeakMemory memory;
    const double heapBefore = k7mbench::heapInUseMb();
    GlyphList out;
    {
      CPltFileParse plt;
      int code = 0;
      plt.load(out, f.file.wstring(), nullptr, true, &code);
      if (code != 0) {
        state.SkipWithError("the generated file did not read");
        return;
      }
      primitives = out.size();
      peak = std::max(peak, memory.riseMb());
    }
    state.PauseTiming();
    own = k7mbench::heapInUseMb() - heapBefore;
    out.clear();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes));
  state.counters["primitives"] = double(primitives);
  state.counters["primitives/s"] = benchmark::Counter(double(state.iterations()) * double(primitives), benchmark::Counter::kIsRate);
  state.counters["peak_MB"] = peak;
  state.counters["primitives_MB"] = own;
  state.counters["peak_x_file"] = peak / (double(f.bytes) / (1 << 20));
  state.SetLabel("goal: >=20 MB/s, peak_x_file <=5");
}
BENCHMARK(BM_PltToPrimitives)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

// G-code import end to end (file to primitives) on generated programs of 100k and 1M lines:
// G1 moves, G2/G3 arcs, modal lines, N words and comments. Reports lines/s and MB/s, and the
// peak memory of the import beyond what the primitives themselves hold (their memorySize, the
// allocator's share of their blocks, the list of pointers): it must not grow with the lines.
// A second benchmark times the reader alone (program build without interpreter or primitives).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/editing/EditableGlyph.h"
#include "app/import/gcode/GCodeFileParse.h"
#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// Writes a program of `lines` lines; returns its size in bytes.
size_t writeProgram(const fs::path& file, int lines) {
  std::ofstream out(file, std::ios::binary);
  std::mt19937 rng(27);
  std::uniform_real_distribution<double> step(-20.0, 20.0), angle(0.0, 6.283185307179586),
      radius(0.5, 8.0);
  std::uniform_int_distribution<int> kind(0, 99);
  double x = 0, y = 0;
  size_t bytes = 0;
  char buf[160];
  out << "G21 G90\n";
  bytes += 8;
  for (int n = 1; n < lines; ++n) {
    const int k = kind(rng);
    int len;
    if (k < 35) {  // G1 line
      x += step(rng);
      y += step(rng);
      len = std::snprintf(buf, sizeof buf, "G1 X%.4f Y%.4f F1200\n", x, y);
    } else if (k < 65) {  // modal line after a G1
      x += step(rng);
      y += step(rng);
      len = std::snprintf(buf, sizeof buf, "N%d G1 X%.4f\nX%.4f Y%.4f\n", n, x, x, y);
      ++n;
    } else if (k < 90) {  // arc about a centre
      const double r = radius(rng), a0 = angle(rng), a1 = angle(rng);
      const double cx = x - r * std::cos(a0), cy = y - r * std::sin(a0);
      const double ex = cx + r * std::cos(a1), ey = cy + r * std::sin(a1);
      len = std::snprintf(buf, sizeof buf, "G%d X%.4f Y%.4f I%.4f J%.4f\n", k < 78 ? 2 : 3, ex,
                          ey, cx - x, cy - y);
      x = ex;
      y = ey;
    } else if (k < 95) {
      len = std::snprintf(buf, sizeof buf, "; pass %d\n", n);
    } else {
      len = std::snprintf(buf, sizeof buf, "(lead in %d)\n", n);
    }
    out.write(buf, len);
    bytes += static_cast<size_t>(len);
  }
  return bytes;
}

void BM_GCodeImport(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const k7mtest::TempDir folder;
  const fs::path& dir = folder.path();
  const fs::path file = dir / ("program" + std::to_string(lines) + ".nc");
  const size_t bytes = writeProgram(file, lines);
  k7mbench::keepGenerated(file);
  size_t primitives = 0;
  double extraMb = 0.0, ownMb = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const k7mbench::PeakMemory peak;
    state.ResumeTiming();
    std::vector<std::unique_ptr<IEditableGlyph>> out;
    CGCodeFileParse reader;
    if (!reader.load(out, file)) {
      state.SkipWithError("import failed");
      break;
    }
    state.PauseTiming();
    const double riseMb = peak.riseMb();
    double own = static_cast<double>(out.capacity() * sizeof(void*));
    double allocator = 0.0;
    for (const auto& g : out) {
      own += g->memorySize();
      // Each primitive is two blocks (object, vertex buffer); the allocator rounds them up and
      // keeps a size word with each.
      allocator += static_cast<double>(malloc_usable_size(g.get())) + 8.0 -
                   static_cast<double>(g->memorySize() - g->vertices.capacity() * sizeof(Point2d));
      if (const void* block = g->vertices.allocation()) {
        allocator += static_cast<double>(malloc_usable_size(const_cast<void*>(block))) + 8.0 -
                     static_cast<double>(g->vertices.capacity() * sizeof(Point2d));
      }
    }
    primitives = out.size();
    ownMb = own / 1048576.0;
    extraMb = (riseMb * 1048576.0 - own - allocator) / 1048576.0;
    out.clear();
    state.ResumeTiming();
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1048576.0 *
                                                  state.iterations(),
                                              benchmark::Counter::kIsRate);
  state.counters["primitives"] = static_cast<double>(primitives);
  state.counters["primitives_MB"] = ownMb;
  state.counters["peak_beyond_primitives_MB"] = extraMb;
  state.SetLabel("goal: >=1M lines/s, peak_beyond_primitives_MB not growing with the lines");
}

}  // namespace

BENCHMARK(BM_GCodeImport)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)
    ->Iterations(2);

namespace {

// The reader alone: statements cut, parsed and built into commands, without the interpreter and
// the primitives (the text in memory).
void BM_GCodeBuildOnly(benchmark::State& state) {
  const int lines = 1'000'000;
  const k7mtest::TempDir folder;
  const fs::path& dir = folder.path();
  writeProgram(dir / "program.nc", lines);
  std::ifstream in(dir / "program.nc", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto _ : state) {
    gcode::GCodeProgram program;
    program.begin([](const gcode::GCodeCommand&) { return true; }, true);
    gcode::GCodeResult r = program.feed(text);
    if (r.ok) r = program.finish();
    if (!r.ok) state.SkipWithError("build failed");
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines) * state.iterations(),
                                                 benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(text.size()) / 1048576.0 *
                                                  state.iterations(),
                                              benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_GCodeBuildOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

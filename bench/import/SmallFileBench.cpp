// Small files that once cost gigabytes, end to end through the importers: a 1,153-byte DXF of
// seven levels of nested INSERTs that nothing places (it imports nothing), the same file with two
// INSERTs of its top block in ENTITIES (refused: far more than its size may expand to), and a
// 67-byte G-code program calling a sub-function 2147483647 times (refused at the call). Each
// reports its time and peak_MB, how far the resident set rose during the import.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/editing/EditableGlyph.h"
#include "app/import/DxfParse.h"
#include "app/import/gcode/GCodeFileParse.h"
#include "bench/BenchMemory.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

const fs::path kRegressions = fs::path(K7M_TEST_DATA_DIR) / "fuzz" / "regressions";

const k7mtest::TempDir& tempDir() {
  static const k7mtest::TempDir d;
  return d;
}

// The nested-block file with its top block placed twice by the drawing.
fs::path insertedBlocksFile() {
  std::string text = k7mtest::readAll(kRegressions / "dxf_unused_nested_blocks.dxf");
  text.replace(text.find("ENTITIES\n") + 9, 0, "0\nINSERT\n8\n0\n2\nB7\n0\nINSERT\n8\n0\n2\nB7\n");
  const fs::path file = tempDir().path() / "inserted_nested_blocks.dxf";
  k7mtest::writeAll(file, text);
  return file;
}

void runDxf(benchmark::State& state, const fs::path& file, int wantCode) {
  double peakMb = 0.0;
  std::size_t primitives = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const k7mbench::PeakMemory peak;
    state.ResumeTiming();
    CDxfParse dxf;
    std::wstring error;
    const bool ok = dxf.read(file.wstring(), &error);
    GlyphList all, part;
    while (ok) {
      const int left = dxf.nextGlyphs(part, 600);
      for (auto& g : part) all.push_back(std::move(g));
      if (left == 0) break;
    }
    state.PauseTiming();
    peakMb = peak.riseMb();
    primitives = all.size();
    if ((ok ? 0 : dxf.errorCode()) != wantCode) state.SkipWithError("unexpected result");
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peakMb;
  state.counters["primitives"] = static_cast<double>(primitives);
  state.SetLabel("goal: a fraction of a second and a few tens of MB");
}

void BM_UnusedNestedBlocksDxf(benchmark::State& state) {
  runDxf(state, kRegressions / "dxf_unused_nested_blocks.dxf", 0);
}

void BM_InsertedNestedBlocksDxf(benchmark::State& state) { runDxf(state, insertedBlocksFile(), 8); }

void BM_HugeCallCountGCode(benchmark::State& state) {
  const fs::path file = kRegressions / "gcode_huge_call_count.nc";
  double peakMb = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const k7mbench::PeakMemory peak;
    state.ResumeTiming();
    std::vector<std::unique_ptr<IEditableGlyph>> out;
    CGCodeFileParse reader;
    const bool ok = reader.load(out, file);
    state.PauseTiming();
    peakMb = peak.riseMb();
    if (ok || reader.errorCode() != CGCodeFileParse::kRunFailed) state.SkipWithError("unexpected result");
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peakMb;
  state.SetLabel("goal: a fraction of a second and a few tens of MB");
}

}  // namespace

BENCHMARK(BM_UnusedNestedBlocksDxf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertedNestedBlocksDxf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HugeCallCountGCode)->Unit(benchmark::kMillisecond)->Iterations(3);

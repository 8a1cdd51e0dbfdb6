// Reading speed of the drawing reader (MB/s and entities/s) and its peak memory beside the file
// size on a generated 100 MB DXF file, and writing speed. The file is made once per run in a fresh temp folder and removed at exit.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "bench/DxfText.h"
#include "shared/DxfFileParse.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace DxfParse;

namespace {

// Builds a synthetic DXF text in memory, writes it to disk, then times a parse of that file and a
// save of the parsed entities. Both benchmarks start with generated(), whose first call does the
// building and also puts the template and environment variables in place, so it has to come before
// any parser is used. The entity total counted while generating is what the read benchmark checks
// its result against.
constexpr std::size_t kTargetBytes = 100u << 20;

// An entity's head: its type, handle and owner, the common subclass, its layer and subclass.
void head(k7mbench::DxfText& w, std::string_view type, int handle, std::string_view layer,
          std::string_view subclass) {
  w.group(0, type);
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, handle, 16);
  // to_chars writes no terminating zero, so the length has to come from the returned end pointer.
  w.group(5, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
  w.group(330, "1F");
  w.group(100, "AcDbEntity");
  w.group(8, layer);
  w.group(100, subclass);
}

struct Generated {
  // Declared before dir because members initialise in declaration order and dir takes its path
  // from this one.
  k7mtest::TempDir folder;
  fs::path dir = folder.path();
  fs::path file;
  std::size_t bytes = 0;
  std::size_t entities = 0;

  Generated() {
    file = dir / "reader.dxf";
    k7mbench::DxfText w;
    // The extra 1 MiB leaves room for the last entity and the closing groups, which go past the
    // target, so the buffer need not be reallocated.
    w.text().reserve(kTargetBytes + (1 << 20));
    w.group(0, "SECTION");
    w.group(2, "TABLES");
    w.group(0, "TABLE");
    w.group(2, "LAYER");
    // The table's entry count; it must match the 11 layers, 0 to 10, that the loop below writes.
    w.groupInt(70, 11);
    for (int i = 0; i <= 10; ++i) {
      w.group(0, "LAYER");
      w.group(2, std::to_string(i));
      w.groupInt(70, 0);
      w.groupInt(62, 7);
      w.group(6, "Continuous");
    }
    w.group(0, "ENDTAB");
    w.group(0, "ENDSEC");
    w.group(0, "SECTION");
    w.group(2, "ENTITIES");
    const char* layers[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
    int handle = 0x300;
    // Size is tested only before an entity starts, so the last one is always whole and the text
    // ends slightly above the target.
    for (std::size_t i = 0; w.text().size() < kTargetBytes; ++i) {
      // Entities fill rows of 1000: i = 1234 gives x = 234 * 1.25 = 292.5 and y = 1 * 0.75 = 0.75.
      const double x = double(i % 1000) * 1.25, y = double(i / 1000) * 0.75;
      const char* layer = layers[i % 11];
      // Ten entities hold four lines, one arc, one circle, two polylines, one spline and one
      // point. As 10 and 11 share no factor, each of these slots meets every layer within 110
      // entities.
      switch (i % 10) {
        case 0:
        case 1:
        case 2:
        case 3:
          head(w, "LINE", handle++, layer, "AcDbLine");
          w.group(10, x);
          w.group(20, y);
          w.group(30, 0.0);
          w.group(11, x + 10.5);
          w.group(21, y + 3.25);
          w.group(31, 0.0);
          break;
        case 4:
          head(w, "ARC", handle++, layer, "AcDbCircle");
          w.group(10, x);
          w.group(20, y);
          w.group(30, 0.0);
          w.group(40, 2.5);
          w.group(100, "AcDbArc");
          w.group(50, 15.0);
          w.group(51, 195.0);
          break;
        case 5:
          head(w, "CIRCLE", handle++, layer, "AcDbCircle");
          w.group(10, x);
          w.group(20, y);
          w.group(30, 0.0);
          w.group(40, 1.75);
          break;
        case 6:
        case 7:
          head(w, "LWPOLYLINE", handle++, layer, "AcDbPolyline");
          w.groupInt(90, 8);
          w.groupInt(70, 1);
          w.group(43, 0.0);
          for (int k = 0; k < 8; ++k) {
            w.group(10, x + k);
            w.group(20, y + (k % 2));
            // A bulge belongs to the vertex written just before it; here vertices 0, 3 and 6 get
            // one.
            if (k % 3 == 0) w.group(42, 0.25);
          }
          break;
        case 8:
          head(w, "SPLINE", handle++, layer, "AcDbSpline");
          w.group(210, 0.0);
          w.group(220, 0.0);
          w.group(230, 1.0);
          w.groupInt(70, 8);
          w.groupInt(71, 3);
          // The counts must agree with the data below: 6 control points of degree 3 need 6 + 3 + 1
          // = 10 knots.
          w.groupInt(72, 10);
          w.groupInt(73, 6);
          w.groupInt(74, 0);
          w.group(42, 0.0000001);
          w.group(43, 0.0000001);
          for (double k : {0.0, 0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 3.0, 3.0, 3.0}) w.group(40, k);
          for (int k = 0; k < 6; ++k) {
            w.group(10, x + k);
            w.group(20, y + (k % 3));
            w.group(30, 0.0);
          }
          break;
        default:
          head(w, "POINT", handle++, layer, "AcDbPoint");
          w.group(10, x);
          w.group(20, y);
          w.group(30, 0.0);
          break;
      }
      ++entities;
    }
    w.group(0, "ENDSEC");
    w.group(0, "EOF");
    bytes = w.text().size();
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is used further. Binary mode keeps its size equal to bytes.
    std::ofstream(file, std::ios::binary).write(w.text().data(), static_cast<std::streamsize>(bytes));
    k7mbench::keepGenerated(file);

    // The writer needs its template in <program folder>/File/.
    fs::create_directories(dir / "File");
    fs::copy_file(fs::path(K7M_BENCH_TEMPLATE), dir / "File" / "dxfTemplate.dxf");
    ::setenv("K7M_EXE_DIR", dir.c_str(), 1);
    ::setenv("K7M_LOCAL_APPDATA", dir.c_str(), 1);
  }
};

Generated& generated() {
  // Built on the first call, so both benchmarks share one file and neither pays for it inside its
  // timed loop.
  static Generated g;
  return g;
}

void BM_ReadDxf(benchmark::State& state) {
  Generated& g = generated();
  std::size_t read = 0;
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Created anew for each iteration with the clock stopped, so the measuring itself is not
    // timed.
    const k7mbench::PeakMemory memory;
    state.ResumeTiming();
    std::unique_ptr<IDxfFileParse> r(newDxfFileParse());
    r->parse(g.file.wstring().c_str());
    if (r->getErrorCode() != 0) {
      state.SkipWithError("the generated file did not read");
      return;
    }
    read = r->getEntities().size();
    benchmark::DoNotOptimize(read);
    state.PauseTiming();
    // Taken while the parser still holds its entities, so they count towards the peak; the largest
    // of the iterations is kept. The parser is destroyed after timing resumes, so freeing it is
    // part of the measured time.
    peak = std::max(peak, memory.riseMb());
    state.ResumeTiming();
  }
  if (read != g.entities) state.SkipWithError("entity count differs");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * g.bytes));
  state.counters["entities/s"] =
      benchmark::Counter(double(state.iterations()) * double(g.entities), benchmark::Counter::kIsRate);
  state.counters["MB"] = double(g.bytes) / (1 << 20);
  state.counters["peak_MB"] = peak;
  state.counters["peak_x_file"] = peak / (double(g.bytes) / (1 << 20));
  state.SetLabel("goal: >=150 MB/s, >=700k entities/s, peak_x_file <=1.5");
}
// UseRealTime bases the rates on wall-clock time instead of CPU time.
BENCHMARK(BM_ReadDxf)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_WriteDxf(benchmark::State& state) {
  Generated& g = generated();
  std::unique_ptr<IDxfFileParse> source(newDxfFileParse());
  source->parse(g.file.wstring().c_str());
  const auto entities = source->getEntities();
  std::vector<DxfLayer> layers;
  // The same names, flags, colour and line type as the generated layer table, so each layer an
  // entity names is defined in the output.
  for (int i = 0; i <= 10; ++i) layers.push_back({std::to_string(i), 0, 7, "Continuous"});
  const fs::path out = g.dir / "written.dxf";
  for (auto _ : state) {
    std::unique_ptr<IDxfFileParse> w(newDxfFileParse());
    w->save(out.wstring().c_str(), entities, layers, {});
    if (w->getErrorCode() != 0) {
      state.SkipWithError("the file was not written");
      return;
    }
  }
  std::error_code ec;
  // Every iteration writes to the same path, so one size taken after the loop stands for each of
  // them.
  const auto size = fs::file_size(out, ec);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["entities/s"] =
      benchmark::Counter(double(state.iterations()) * double(entities.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteDxf)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace

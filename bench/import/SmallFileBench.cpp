// Small files that once cost gigabytes, end to end through the importers: a 1,153-byte DXF of
// seven levels of nested INSERTs that nothing places (it imports nothing), the same file with two
// INSERTs of its top block in ENTITIES (refused: it expands beyond what a drawing can hold), and
// a 67-byte G-code program calling a sub-function 2147483647 times (refused at the call). Then
// small files that expand beyond what a drawing can hold, each through the loaders' import
// and through the open dialog's preview: a padded DXF of seven INSERTs of a block of a million
// lines, a DXF of blocks nested around one ellipse 98 m across (1024 copies) and one of blocks
// nested around one such circle (2048 copies), a plot of 4500 such circles and a G-code program
// of 75 000 (some 1 MB); then files that make far more than they state: 2 kB of nested blocks
// placing 1 800 000 lines, 40 INSERTs of such an ellipse, 64 000 splines each sampled into
// thousands of points, a plot of 60 Bezier curves across 99 m and 58 bytes calling a sub-function
// of two moves 999 999 times; each must be refused with that text. Each reports its time and peak_MB,
// how far the resident set rose during the import; the small files also child_peak_MB, the same rise in
// a child process that runs the import alone, and child_maxrss_MB, that child's whole peak
// resident set by getrusage.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/AppServices.h"
#include "app/editing/EditableGlyph.h"
#include "app/import/DxfParse.h"
#include "app/import/ImportErrors.h"
#include "app/import/PltFileParse.h"
#include "app/import/gcode/GCodeFileParse.h"
#include "app/ui/framecore/PreviewLoader.h"
#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "platform/Text.h"
#include "tests/support/ExpandingFiles.h"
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

void BM_InsertedNestedBlocksDxf(benchmark::State& state) { runDxf(state, insertedBlocksFile(), DxfErrTooLarge); }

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

// ---------------------------------------------------------------- files that expand too far

struct ExpandingFile {
  const char* name;
  FileKind kind;
  std::string (*make)();
};

const ExpandingFile kExpanding[] = {
    {"padded_inserts.dxf", FileKind::Dxf, k7mtest::paddedInsertsDxf},
    {"nested_ellipses.dxf", FileKind::Dxf, k7mtest::nestedEllipsesDxf},
    {"nested_circles.dxf", FileKind::Dxf, k7mtest::nestedCirclesDxf},
    {"large_circles.plt", FileKind::Plt, k7mtest::largeCirclesPlt},
    {"large_circles.nc", FileKind::GCode, k7mtest::largeCirclesGCode},
    {"grid_nested_blocks.dxf", FileKind::Dxf, k7mtest::gridNestedBlocksDxf},
    {"ellipse_inserts.dxf", FileKind::Dxf, [] { return k7mtest::ellipseInsertsDxf(); }},
    {"long_splines.dxf", FileKind::Dxf, [] { return k7mtest::longSplinesDxf(64000); }},
    {"bezier_curves.plt", FileKind::Plt, k7mtest::bezierCurvesPlt},
    {"sub_function_calls.nc", FileKind::GCode, k7mtest::subFunctionCallsGCode},
};

// The first line of a refusal: the general text (what the file asks for follows it).
std::wstring firstLine(const std::wstring& text) { return text.substr(0, text.find(L'\n')); }

fs::path expandingFile(const ExpandingFile& f) {
  const fs::path file = tempDir().path() / f.name;
  if (!fs::exists(file)) {
    k7mtest::writeAll(file, f.make());
    k7mbench::keepGenerated(file);
  }
  return file;
}

// The loaders' import (DXF: read, then batches of 600; PLT: with the chain merge); true when it
// refused the file with the text that it expands beyond what a drawing can hold.
bool importRefused(const ExpandingFile& f, const fs::path& file) {
  const std::wstring want = dxfErrorMessage(DxfErrTooLarge);
  std::wstring error;
  if (f.kind == FileKind::GCode) {
    CGCodeFileParse reader;
    GlyphList out;
    return !reader.load(out, file) && reader.errorCode() == CGCodeFileParse::kTooLarge &&
           firstLine(reader.errorMessage()) == want && out.empty();
  }
  if (f.kind == FileKind::Plt) {
    CPltFileParse plt;
    GlyphList out;
    int code = 0;
    plt.load(out, file.wstring(), &error, true, &code);
    return code == DxfErrTooLarge && firstLine(error) == want && out.empty();
  }
  CDxfParse dxf;
  GlyphList all, part;
  if (dxf.read(file.wstring(), &error)) {
    for (;;) {
      const int left = dxf.nextGlyphs(part, 600);
      for (auto& g : part) all.push_back(std::move(g));
      if (left == 0) break;
    }
    error = dxf.errorCode() != 0 ? dxf.errorMessage() : std::wstring();
  }
  return dxf.errorCode() == DxfErrTooLarge && firstLine(error) == want;
}

// The open dialog's preview of the file; true when it shows nothing and says that the file
// expands beyond what a drawing can hold.
bool previewRefused(const ExpandingFile& f, const fs::path& file) {
  PreviewLoader loader;
  const auto content = loader.load(f.kind, platform::fromUtf8(file.string()));
  const std::wstring why = tr(L"FileError_ExpandsBeyondDrawing");
  return content->items.empty() && content->refusal.find(why) != std::wstring::npos;
}

// Arguments: the file (index into kExpanding), and 1 for the preview.
void BM_ExpandingFile(benchmark::State& state) {
  const ExpandingFile& f = kExpanding[state.range(0)];
  const bool preview = state.range(1) != 0;
  const fs::path file = expandingFile(f);
  auto run = [&] { return preview ? previewRefused(f, file) : importRefused(f, file); };
  double peakMb = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    const k7mbench::PeakMemory peak;
    state.ResumeTiming();
    const bool refused = run();
    state.PauseTiming();
    peakMb = std::max(peakMb, peak.riseMb());
    if (!refused) state.SkipWithError("not refused as expanding beyond a drawing");
    state.ResumeTiming();
  }
  state.counters["peak_MB"] = peakMb;
  const k7mbench::ChildRun child = k7mbench::runInChild(run);
  if (!child.ok) state.SkipWithError("the child process did not refuse the file");
  state.counters["child_peak_MB"] = child.riseMb;
  state.counters["child_maxrss_MB"] = child.maxRssMb;
  state.counters["file_kB"] = static_cast<double>(fs::file_size(file)) / 1024.0;
  state.SetLabel(std::string(f.name) + (preview ? ", preview" : ", import") + "; goal: <=1 s and <=100 MB");
}

}  // namespace

BENCHMARK(BM_ExpandingFile)
    ->ArgNames({"file", "preview"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_UnusedNestedBlocksDxf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InsertedNestedBlocksDxf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HugeCallCountGCode)->Unit(benchmark::kMillisecond)->Iterations(3);

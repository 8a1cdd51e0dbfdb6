// Teach program of 10k points about 5 mm apart (lines, arc pairs, spline runs, idle moves, spot
// welds, a turning A axis): its rebuild, the conversion into contours, and the teach file and the drawing file's
// teach block written and read.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/core/SerialEng.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/TeachProgram.h"

namespace {

// Measures five operations on one synthetic teach program: rebuilding its primitives, turning them
// into contours, saving and loading the teach file, and a write and read of the serialised block.
// Each benchmark builds its own points before the timed loop, so generating them is not measured.
// Those that touch the disk work in a fresh temporary folder and remove it after the loop.
constexpr int kPoints = 10000;

std::vector<TeachPoint> program(int n) {
  std::vector<TeachPoint> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // A fresh point each time, so fields the switch leaves alone keep their defaults; points 1 to
    // 3 of each dozen take the default branch and change neither kind, shape nor speed.
    TeachPoint p;
    // About 5 mm apart along a widening spiral, as seams along a part's edges are taught.
    const double angle = 0.05 * i, radius = 100.0 + 0.05 * i;
    p.pose.x = radius * std::cos(angle);
    p.pose.y = radius * std::sin(angle);
    p.pose.z = 0.001 * i;
    // The A angle flips every 50 points: 0 for i = 0 to 49, 15 for 50 to 99, then 0 again.
    p.pose.a = (i / 50) % 2 ? 15.0 : 0.0;
    // Layers run 0 to 10 in blocks of 120 points and wrap: i = 1320 gives 11 % 11 = 0.
    p.layer = (i / 120) % 11;
    switch (i % 12) {
      case 0: p.motionKind = TeachMotionKind::IdleMove; break;
      case 4:
      case 5: p.shape = TeachShape::Arc; break;
      case 6:
      case 7:
      case 8:
      case 9: p.shape = TeachShape::Spline; break;
      case 10: p.speed = 0.5; break;
      case 11: p.motionKind = TeachMotionKind::PointWeld; break;
      default: break;
    }
    out.push_back(p);
  }
  return out;
}

std::filesystem::path benchDir() {
  std::random_device rd;
  // The random suffix keeps runs from sharing a folder; the caller has to remove it.
  auto dir = std::filesystem::temp_directory_path() / ("k7m-teach-bench-" + std::to_string(rd()));
  std::filesystem::create_directories(dir);
  return dir;
}

void BM_TeachRebuild(benchmark::State& state) {
  CTeachProgram t;
  t.points = program(kPoints);
  for (auto _ : state) {
    t.rebuild();
    benchmark::DoNotOptimize(t.primitives.data());
  }
  state.counters["primitives"] = static_cast<double>(t.primitives.size());
}
BENCHMARK(BM_TeachRebuild)->Unit(benchmark::kMillisecond);

void BM_TeachBuildContours(benchmark::State& state) {
  CTeachProgram t;
  t.points = program(kPoints);
  // The conversion is measured alone, so the primitives are built once ahead of the loop.
  t.rebuild();
  size_t count = 0;
  for (auto _ : state) {
    // Declared inside the loop, so each pass starts empty and freeing the contours counts in the
    // time.
    std::vector<std::unique_ptr<CGlyContour>> out;
    t.buildContours(out, 1 << 3, {0.0, 0.0, 0.0, 50.0});
    count = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["contours"] = static_cast<double>(count);
}
BENCHMARK(BM_TeachBuildContours)->Unit(benchmark::kMillisecond);

void BM_TeachFileSave(benchmark::State& state) {
  const auto dir = benchDir();
  CTeachProgram t;
  t.points = program(kPoints);
  for (auto _ : state) {
    // A failure only marks the run as skipped; control stays in the function, so the folder is
    // still removed.
    if (!t.saveTeachFile(dir / "p.jtd")) state.SkipWithError("save failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TeachFileSave)->Unit(benchmark::kMillisecond);

void BM_TeachFileLoad(benchmark::State& state) {
  const auto dir = benchDir();
  {
    CTeachProgram t;
    t.points = program(kPoints);
    t.saveTeachFile(dir / "p.jtd");
  }
  CTeachProgram t;
  for (auto _ : state) {
    // The same program is loaded into repeatedly, so the count also shows that a load replaces the
    // points: appending would give 20000 on the second pass.
    if (!t.loadTeachFile(dir / "p.jtd") || t.points.size() != kPoints) state.SkipWithError("load failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TeachFileLoad)->Unit(benchmark::kMillisecond);

void BM_TeachBlockWriteRead(benchmark::State& state) {
  const auto dir = benchDir();
  CTeachProgram t;
  t.points = program(kPoints);
  CTeachProgram back;
  for (auto _ : state) {
    CSerialEng w;
    w.openWrite(dir / "p.jwd", false);
    t.write(w);
    // Closed before the reader opens the same path, so that the reader finds the finished file.
    w.closeWrite();
    CSerialEng r;
    if (!r.openRead(dir / "p.jwd") || !back.read(r, 14)) state.SkipWithError("read failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_TeachBlockWriteRead)->Unit(benchmark::kMillisecond);

}  // namespace

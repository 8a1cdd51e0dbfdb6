// Speed of the velocity planner on long paths (points per second) and of one move profile.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "app/planning/SCurveProfile.h"
#include "app/planning/VelocityPlanning.h"

namespace {

// A welding contour of `count` points: straight runs, arcs of many radii and sharp corners, with
// the speed limits the contour smoother gives them.
std::vector<SpeedLimitPoint> weldPath(size_t count) {
  std::mt19937_64 rng(7);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const CVelocityPlanning defaults;
  const double feed = VelocityPlanParams{}.feedSpeed;
  std::vector<SpeedLimitPoint> points;
  points.reserve(count);
  points.push_back({0.0, 10000.0, feed});
  while (points.size() < count) {
    const int kind = static_cast<int>(rng() % 3);
    double radius = 10000.0, spacing = 0.5;
    size_t run = 1;
    if (kind == 0) {  // straight run
      run = 10 + rng() % 90;
    } else if (kind == 1) {  // arc
      radius = std::exp(uniform(std::log(2.0), std::log(200.0)));
      spacing = uniform(0.2, 1.0);
      run = 5 + rng() % 60;
    } else {  // sharp corner
      radius = uniform(0.05, 1.0);
      spacing = uniform(0.5, 3.0);
    }
    const double limit = std::min(defaults.cornerSpeed(radius, 4.0), feed);
    for (size_t i = 0; i < run && points.size() < count; ++i) points.push_back({spacing, radius, limit});
  }
  return points;
}

void BM_PlanPath(benchmark::State& state) {
  const auto points = weldPath(static_cast<size_t>(state.range(0)));
  auto planner = newVelocityPlanning();
  const VelocityPlanParams params;
  size_t samples = 0;
  for (auto _ : state) {
    planner->plan(points, params, false);
    samples = planner->samples().size();
    benchmark::DoNotOptimize(samples);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_PlanPath)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_MoveProfile100mm(benchmark::State& state) {
  std::vector<double> fractions;
  for (auto _ : state) {
    planSCurveMove(fractions, 100.0, 200.0, 0.0, 0.0, 2000.0, 32000.0, 1.0, 2);
    benchmark::DoNotOptimize(fractions.data());
  }
  state.counters["samples"] = static_cast<double>(fractions.size());
}
BENCHMARK(BM_MoveProfile100mm)->Unit(benchmark::kMicrosecond);

}  // namespace

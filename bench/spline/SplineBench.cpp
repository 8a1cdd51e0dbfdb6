// Spline analyser throughput: fitting through 10 to 100k points, sampling, length tables, points
// at length fractions and evaluation.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "app/spline/SplineAnalyer.h"

namespace {

// A weld-path-like wave: 1 mm apart along x, swinging in y and climbing slowly in z.
std::vector<Point3d> wavePoints(std::size_t n) {
  std::vector<Point3d> pts;
  pts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i);
    // Point 10, for example, is (10, 8.41, 0.1): y is 10 * sin(1).
    pts.push_back({x, 10.0 * std::sin(0.1 * x), 0.01 * x});
  }
  return pts;
}

std::unique_ptr<ISpline3DAnalyer> fitted(std::size_t n) {
  std::unique_ptr<ISpline3DAnalyer> a(newSpline3DAnalyer());
  // The callers use the curve without checking it, so a failed fit ends the whole process rather
  // than letting them time an unusable one.
  if (!a->fit(wavePoints(n), nullptr, nullptr, 3)) std::abort();
  return a;
}

void BM_Fit(benchmark::State& state) {
  const auto pts = wavePoints(static_cast<std::size_t>(state.range(0)));
  // One analyser is fitted again and again, so creating it is not part of the time, and neither is
  // generating the points.
  std::unique_ptr<ISpline3DAnalyer> a(newSpline3DAnalyer());
  for (auto _ : state) benchmark::DoNotOptimize(a->fit(pts, nullptr, nullptr, 3));
  // An item is one input point, which makes the rates for 10 and 100000 points comparable.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Fit)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMicrosecond);

void BM_FitWithTangents(benchmark::State& state) {
  const auto pts = wavePoints(static_cast<std::size_t>(state.range(0)));
  // Unit vectors along x and y, passed where BM_Fit passes null; the rest of the call is the same,
  // so the two results can be compared at 10 and 100000 points.
  const Point3d t0{1, 0, 0}, t1{0, 1, 0};
  std::unique_ptr<ISpline3DAnalyer> a(newSpline3DAnalyer());
  for (auto _ : state) benchmark::DoNotOptimize(a->fit(pts, &t0, &t1, 3));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FitWithTangents)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_SetNurbs(benchmark::State& state) {
  const auto a = fitted(static_cast<std::size_t>(state.range(0)));
  // Taking control points and knots from a fitted curve gives a pair that belongs together at
  // every size, without building a knot vector by hand.
  const auto cps = a->controlPoints();
  const auto knots = a->knots();
  // A second analyser receives the data, so the source curve is not the one being overwritten.
  std::unique_ptr<ISpline3DAnalyer> b(newSpline3DAnalyer());
  for (auto _ : state) benchmark::DoNotOptimize(b->setNurbs(cps, knots, 0, 3));
  // Counts control points, the input of this call, rather than the number of points the curve was
  // fitted through.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cps.size()));
}
BENCHMARK(BM_SetNurbs)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMicrosecond);

// Samples per second for the primitive's sampling (step 1 mm, 1 degree).
void BM_Sample(benchmark::State& state) {
  const auto a = fitted(static_cast<std::size_t>(state.range(0)));
  std::vector<SplineSample3d> out;
  std::size_t count = 0;
  for (auto _ : state) {
    a->sample(out, 1.0, 1.0);
    // Work is counted by output, as the number of samples follows from the steps and the curve's
    // shape: three passes of 500 samples report 1500 items.
    count += out.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(count));
  // The size after the last pass only, unlike the running total above.
  state.counters["samples"] = static_cast<double>(out.size());
}
BENCHMARK(BM_Sample)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMicrosecond);

// The path planner's table (step 1 mm, 0.1 degree, tangents and curvature).
void BM_LengthTable(benchmark::State& state) {
  const auto a = fitted(static_cast<std::size_t>(state.range(0)));
  std::vector<SplineLengthEntry3d> table;
  std::size_t count = 0;
  for (auto _ : state) {
    a->buildLengthTable(table, 1.0, 0.1);
    // Summed over the passes so that the rate is in table entries per second, not in fitted
    // points.
    count += table.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(count));
  state.counters["entries"] = static_cast<double>(table.size());
}
BENCHMARK(BM_LengthTable)->RangeMultiplier(10)->Range(10, 100000)->Unit(benchmark::kMicrosecond);

void BM_PointsAtFractions(benchmark::State& state) {
  // The curve stays at 1000 points; the benchmark's argument sets how many fractions are looked
  // up.
  const auto a = fitted(1000);
  std::vector<SplineLengthEntry3d> table;
  // The lookup needs this table, which is built once here so that only the lookup is timed.
  a->buildLengthTable(table, 1.0, 0.1);
  std::vector<double> fractions(static_cast<std::size_t>(state.range(0)));
  // Evenly spaced and ascending from 0; with 1000 entries the last is 0.999, so 1 itself is not
  // asked for.
  for (std::size_t i = 0; i < fractions.size(); ++i) fractions[i] = static_cast<double>(i) / static_cast<double>(fractions.size());
  std::vector<Point3d> out;
  for (auto _ : state) a->pointsAtFractions(out, table, fractions);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PointsAtFractions)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Evaluate(benchmark::State& state) {
  const auto a = fitted(static_cast<std::size_t>(state.range(0)));
  // A fixed seed gives the same parameters in every run, and both curve sizes are asked for the
  // same ones.
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> pick(0.0, 1.0);
  // Drawn ahead of the loop to keep the generator's cost out of a very short measurement; the
  // random order makes successive calls jump about the curve.
  std::vector<double> ts(4096);
  for (double& t : ts) t = pick(rng);
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index and works only because 4096 is a power of two: i = 4096 gives 0
    // again. Changing the size means changing the mask.
    benchmark::DoNotOptimize(a->evaluate(ts[i++ & 4095]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Evaluate)->Arg(100)->Arg(100000);

void BM_TangentAndCurvature(benchmark::State& state) {
  const auto a = fitted(1000);
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> pick(0.0, 1.0);
  std::vector<double> ts(4096);
  for (double& t : ts) t = pick(rng);
  std::size_t i = 0;
  for (auto _ : state) {
    // Both queries use the same parameter, so one reported item is a tangent and a curvature
    // together.
    const double t = ts[i++ & 4095];
    benchmark::DoNotOptimize(a->tangentAt(t));
    benchmark::DoNotOptimize(a->curvatureAt(t));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TangentAndCurvature);

void BM_SplitAt(benchmark::State& state) {
  const auto a = fitted(static_cast<std::size_t>(state.range(0)));
  std::vector<SplinePiece> pieces;
  // One fitted curve is split at the same three parameters on every pass, with the output vector
  // reused; the fit is outside the time.
  for (auto _ : state) benchmark::DoNotOptimize(a->splitAt(pieces, {0.25, 0.5, 0.75}));
}
BENCHMARK(BM_SplitAt)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

// Contour smoothing on long paths: setPath + buildSegments (ms per path) and samplePath
// (positions per second). The square wave runs first so that its peak RSS is the process's.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <random>
#include <vector>

#include "app/planning/ContourSmooth.h"
#include "tests/planning/PathFixtures.h"

using namespace path_fixture;

namespace {

double peakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void smoothAndLimit(benchmark::State& state, const std::vector<PathSegment>& path) {
  size_t contours = 0, points = 0;
  std::vector<SpeedLimitPoint> limits;
  for (auto _ : state) {
    auto smoother = newContourSmooth();
    smoother->setPath(path, 0.1);
    smoother->buildSegments(limits, 0.125, 10.0, 200.0);
    contours = static_cast<const CContoutSmooth&>(*smoother).planarContours().size();
    points = limits.size();
    benchmark::DoNotOptimize(limits.data());
  }
  state.counters["pieces"] = static_cast<double>(path.size());
  state.counters["contours"] = static_cast<double>(contours);
  state.counters["limit_points"] = static_cast<double>(points);
}

void BM_SmoothSquareWave10k(benchmark::State& state) {
  const auto path = polyline(squareWave(10000, 5.0));
  smoothAndLimit(state, path);
  state.counters["peak_rss_MB"] = peakRssMb();
}
BENCHMARK(BM_SmoothSquareWave10k)->Unit(benchmark::kMillisecond);

void BM_SmoothRandomPolyline10k(benchmark::State& state) {
  const auto path = polyline(randomPolyline(11, 10000, 0.2, 20.0, 170.0));
  smoothAndLimit(state, path);
}
BENCHMARK(BM_SmoothRandomPolyline10k)->Unit(benchmark::kMillisecond);

// 1000 cubic pieces end to end, each about 10 mm, meeting at corners of up to 90 degrees.
std::vector<PathSegment> splineContour(int pieces) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> turn(-90.0, 90.0), bulge(-3.0, 3.0);
  std::vector<PathSegment> path;
  Point2d p{0, 0};
  double heading = 0;
  for (int i = 0; i < pieces; ++i) {
    heading += turn(rng) * geo::kDegToRad;
    const Point2d u{std::cos(heading), std::sin(heading)}, n{-u.y, u.x};
    const Point2d q = p + u * 10.0;
    path.push_back(spline({p, p + u * 3.0 + n * bulge(rng), q - u * 3.0 + n * bulge(rng), q}));
    p = q;
  }
  return path;
}

void BM_SmoothSplineContour1k(benchmark::State& state) { smoothAndLimit(state, splineContour(1000)); }
BENCHMARK(BM_SmoothSplineContour1k)->Unit(benchmark::kMillisecond);

// Distances 0.2 mm apart (1 ms at 200 mm/s) over the whole path, the last one at its end.
std::vector<double> evenDistances(double length) {
  std::vector<double> d;
  for (double s = 0; s < length; s += 0.2) d.push_back(s);
  d.push_back(length);
  return d;
}

void samplePathSpeed(benchmark::State& state, const std::vector<PathSegment>& path) {
  auto smoother = newContourSmooth();
  smoother->setPath(path, 0.1);
  const auto& s = static_cast<const CContoutSmooth&>(*smoother);
  std::vector<double> distances = evenDistances(s.pathLength());
  std::vector<AxisPosition> poses;
  for (auto _ : state) {
    smoother->samplePath(poses, distances);
    benchmark::DoNotOptimize(poses.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(distances.size()));
  state.counters["positions"] = static_cast<double>(distances.size());
}

// Six-axis lines and arcs (a z ramp keeps them as they are).
void BM_SamplePathLinesArcs(benchmark::State& state) {
  std::vector<PathSegment> path;
  double z = 0;
  for (int i = 0; i < 500; ++i) {
    const double x = i * 40.0;
    path.push_back(line(pose(x, 0, z), pose(x + 20, 0, z + 0.5)));
    path.push_back(arc({x + 30, 0}, 10, geo::kPi, 0, pose(0, 0, z + 0.5), pose(0, 0, 0.5)));
    z += 1.0;
  }
  samplePathSpeed(state, path);
}
BENCHMARK(BM_SamplePathLinesArcs)->Unit(benchmark::kMillisecond);

// Spline pieces and the corner splines between them: every contour a spline.
void BM_SamplePathSplines(benchmark::State& state) { samplePathSpeed(state, splineContour(1000)); }
BENCHMARK(BM_SamplePathSplines)->Unit(benchmark::kMillisecond);

}  // namespace

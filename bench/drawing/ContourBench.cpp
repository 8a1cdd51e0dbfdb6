// Contour throughput: the full motion-path build of a long mixed chain, 10 mm forward steps on
// 10k and 100k elements (each step must cost the same whatever the length), and appending at
// both ends of a growing chain.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "app/model/drawing/GlyContour.h"

namespace {

AxisPosition at(double x, double z = 0.0) { return {x, 0, z, 0, 0, 0}; }

// Element i runs from x = i to x = i + 1: segments, half arcs and bulged two-edge polylines,
// with a spline every hundredth element; z climbs along the segments.
std::unique_ptr<IEditableGlyph> mixedElement(long long i) {
  const double x = static_cast<double>(i);
  switch (i % 100 == 99 ? 3 : i % 3) {
    case 0: return std::make_unique<CEditableSegment>(at(x), at(x + 1));
    case 1:
      return std::make_unique<CEditableArc>(ArcSpec{ArcGeom::make({x + 0.5, 0}, 0.5, geo::kPi, 0.0), at(x), at(x + 1)});
    case 2:
      return std::make_unique<CEditableLwpoly>(LwpolyRecord{{{0.4, x, 0}, {0, x + 0.5, 0}, {0, x + 1, 0}}, 0, at(x)});
    default: {
      SplinePiece fit;
      fit.fitPoints = {{x, 0, 0}, {x + 0.3, 0.2, 0}, {x + 0.7, -0.2, 0}, {x + 1, 0, 0}};
      fit.degree = 3;
      auto s = std::make_unique<CEditableSpline>();
      s->setSpline(fit, at(x), at(x + 1));
      return s;
    }
  }
}

std::unique_ptr<CGlyContour> mixedContour(long long n) {
  auto c = std::make_unique<CGlyContour>(0.01);
  for (long long i = 0; i < n; ++i) {
    std::unique_ptr<IEditableGlyph> p = mixedElement(i);
    if (!c->appendElement(p, false)) std::abort();
  }
  c->update();
  return c;
}

void BM_FullMotionBuild(benchmark::State& state) {
  auto c = mixedContour(state.range(0));
  std::vector<PathSegment> out;
  for (auto _ : state) {
    c->buildMotionSegments(out, false);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(c->elements.size()));
  state.SetLabel("goal: >=1M elements/s");
}
BENCHMARK(BM_FullMotionBuild)->Arg(100000)->Unit(benchmark::kMillisecond);

// One forward step of 10 mm per iteration, starting again at the beginning after the end.
void BM_ForwardStep(benchmark::State& state) {
  auto c = mixedContour(state.range(0));
  std::vector<PathSegment> out;
  double pos = -2.0;
  c->buildPartialMotionSegments(out, pos, 10, 2);
  for (auto _ : state) {
    c->buildPartialMotionSegments(out, pos, 10, pos <= -2.0 || pos >= 2.0 ? 2 : 1);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ForwardStep)->Arg(10000)->Arg(100000)->Iterations(1000)->Unit(benchmark::kMicrosecond);

// n segments appended alternately at the end and at the front.
void BM_AppendBothEnds(benchmark::State& state) {
  const long long n = state.range(0);
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<IEditableGlyph>> parts;
    parts.reserve(static_cast<size_t>(n));
    for (long long k = 0; k < n; ++k) {
      const double i = static_cast<double>(k % 2 == 0 ? k / 2 : -(k + 1) / 2);
      parts.push_back(std::make_unique<CEditableSegment>(at(i), at(i + 1)));
    }
    auto c = std::make_unique<CGlyContour>(0.01);
    state.ResumeTiming();
    for (auto& p : parts) {
      if (!c->appendElement(p, false)) std::abort();
    }
    benchmark::DoNotOptimize(c->pathLength);
    state.PauseTiming();
    c.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetComplexityN(n);
}
BENCHMARK(BM_AppendBothEnds)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace

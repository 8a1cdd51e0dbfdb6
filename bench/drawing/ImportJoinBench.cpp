// Joining imported segments into contours with every clean-up step on and no ordering: closed
// rectangles and open zigzag chains of 2 to 50 segments, in drawing order and shuffled (with
// random directions), 50k and 500k segments.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "app/editing/EditableSegment.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/ImportJoin.h"
#include "shared/SysParaBlock.h"

namespace {

using Prims = std::vector<std::unique_ptr<IEditableGlyph>>;

AxisPosition at(double x, double y) { return {x, y, 0, 0, 0, 0}; }

// Shapes on a grid of 20 mm cells: every fifth a 10 x 6 rectangle, the others an open zigzag.
Prims drawing(long long segments, bool shuffled) {
  std::mt19937 rng(42);
  Prims out;
  out.reserve(static_cast<size_t>(segments));
  long long cell = 0;
  while (static_cast<long long>(out.size()) < segments) {
    const double x = 20.0 * static_cast<double>(cell % 1000), y = 20.0 * static_cast<double>(cell / 1000);
    const long long left = segments - static_cast<long long>(out.size());
    if (cell % 5 == 0 && left >= 4) {
      const AxisPosition c[] = {at(x, y), at(x + 10, y), at(x + 10, y + 6), at(x, y + 6)};
      for (int k = 0; k < 4; ++k) out.push_back(std::make_unique<CEditableSegment>(c[k], c[(k + 1) % 4]));
    } else {
      const long long n = std::min<long long>(left, 2 + static_cast<long long>(rng() % 49));
      for (long long k = 0; k < n; ++k) {
        const double step = 15.0 / static_cast<double>(n);
        out.push_back(std::make_unique<CEditableSegment>(at(x + step * k, y + (k % 2) * 4.0),
                                                         at(x + step * (k + 1), y + ((k + 1) % 2) * 4.0)));
      }
    }
    ++cell;
  }
  if (shuffled) {
    std::shuffle(out.begin(), out.end(), rng);
    for (auto& p : out) {
      if (rng() % 2) p = std::make_unique<CEditableSegment>(p->endPos, p->startPos);
    }
  }
  return out;
}

ImportGraphSetting everyStep() {
  ImportGraphSetting s;
  s.IsAutoFilterMicoGraph = true;
  s.MicoGraphGate = 0.1;
  s.IsFilteOverlapGraph = true;
  s.OverlapGate = 0.1;
  s.IsLinkNearGraph = true;
  s.NearGarphGate = 0.1;
  s.AutoSortType = 0;
  return s;
}

double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

void BM_JoinSegments(benchmark::State& state) {
  const bool shuffled = state.range(1) != 0;
  const Prims input = drawing(state.range(0), shuffled);
  const ImportGraphSetting s = everyStep();
  size_t contours = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Prims p;
    p.reserve(input.size());
    for (const auto& q : input) p.push_back(q->clone());
    std::vector<CGlyContour*> out;
    state.ResumeTiming();
    const double start = cpuSeconds();
    importjoin::joinPrimitives(p, out, s, JoinSearch::Indexed);
    seconds += cpuSeconds() - start;
    state.PauseTiming();
    contours = out.size();
    for (CGlyContour* c : out) delete c;
    state.ResumeTiming();
  }
  state.counters["contours"] = static_cast<double>(contours);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // The CPU time of a join against that of the smallest size run before it in the same order (its
  // last run: the library runs each case a few times to find the number of iterations).
  static std::map<bool, std::pair<long long, double>> smallest;
  const double mean = seconds / static_cast<double>(state.iterations());
  auto [it, first] = smallest.try_emplace(shuffled, state.range(0), mean);
  if (it->second.first == state.range(0)) {
    it->second.second = mean;
  } else if (it->second.first < state.range(0)) {
    state.counters["x_time_of_smallest"] = mean / it->second.second;
    state.SetLabel("goal: 500k <=10x the time of 50k");
  }
}
BENCHMARK(BM_JoinSegments)
    ->ArgNames({"segments", "shuffled"})
    ->Args({50000, 0})
    ->Args({50000, 1})
    ->Args({500000, 0})
    ->Args({500000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

// libMotionCore.so through the module host:
//  - sustained feed: a long job streamed in batches into the virtual card; FIFO entries per
//    second and the card FIFO's occupancy while the job runs, with the card in real time and
//    with the card ticked as fast as it goes;
//  - card-cycle period: the interval between the module's status polls as a recording card on
//    127.0.0.1 sees them (mean, standard deviation, 99th percentile, largest).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tests/modules/motion/Core/support/MotionFixture.h"

using namespace mctest;

namespace {

// Streams `items` step items in batches of 1000 (waiting while the buffer is full, as the job
// worker does) and samples the card FIFO's occupancy every millisecond while the job runs and
// batches are still being delivered.
void runFeed(benchmark::State& state, bool realTime) {
  const int items = static_cast<int>(state.range(0));
  double seconds = 0, occupancySum = 0, samples = 0, minOccupancy = 4096;
  for (auto _ : state) {
    SysParaBlock block = testBlock(2, true);
    ModuleOptions options;
    options.connect = false;
    options.cycleMs = 10;
    options.ipAddExtra = "[Soft]\nManuItemMaxCapcity=3000\n";  // the worker keeps delivering while the job runs
    MotionModule m(block, options);
    m->setVirtualCardOptions(0, !realTime);
    if (!m.connect()) {
      state.SkipWithError("no virtual card");
      return;
    }
    m->resetRunState();
    if (!realTime) m.startTicker(1, 50);
    std::atomic<bool> sampling{true}, delivering{true};
    std::thread sampler([&] {
      while (sampling) {
        if (delivering && m->getRunState() == kRunRunning) {
          const double used = 4096 - std::atomic_ref<int>(m->getHardwareStatus()[kHsFreeFifo]).load();
          occupancySum += used;
          samples += 1;
          minOccupancy = std::min(minOccupancy, used);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const auto start = std::chrono::steady_clock::now();
    for (int sent = 0; sent < items; sent += 1000) {
      while (m->isJobBufferFull()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::vector<MotionItem> batch(1000, stepItem(1, 1));
      m->appendMotionItems(sent + 1000 >= items, &batch, sent == 0, 0);
    }
    delivering = false;  // from here on the FIFO drains
    const bool finished = waitFor([&] { return m->getRunState() == kRunFinished; }, 600000);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sampling = false;
    sampler.join();
    if (!finished) state.SkipWithError("the job did not finish");
  }
  state.counters["entries_per_s"] = benchmark::Counter(items * static_cast<double>(state.iterations()) / seconds);
  state.counters["fifo_used_mean"] = samples > 0 ? occupancySum / samples : 0;
  state.counters["fifo_used_min"] = minOccupancy;
}

void BM_FeedRealTimeCard(benchmark::State& state) { runFeed(state, true); }
void BM_FeedFastCard(benchmark::State& state) { runFeed(state, false); }
BENCHMARK(BM_FeedRealTimeCard)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FeedFastCard)->Arg(200000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CardCyclePeriod(benchmark::State& state) {
  const int cycleMs = static_cast<int>(state.range(0));
  std::vector<double> periods;
  for (auto _ : state) {
    SysParaBlock block = testBlock(2, false);
    ModuleOptions options;
    options.demo = false;
    options.cycleMs = cycleMs;
    MotionModule m(block, options);
    m.card()->clearRequests();
    std::this_thread::sleep_for(std::chrono::milliseconds(cycleMs * 1000));
    std::vector<std::chrono::steady_clock::time_point> polls;
    for (const auto& r : m.card()->requests()) {
      if (r.words[0] == 0x08) polls.push_back(r.when);
    }
    for (std::size_t i = 1; i < polls.size(); ++i)
      periods.push_back(std::chrono::duration<double, std::milli>(polls[i] - polls[i - 1]).count());
  }
  if (periods.empty()) {
    state.SkipWithError("no polls");
    return;
  }
  const double mean = std::accumulate(periods.begin(), periods.end(), 0.0) / periods.size();
  double var = 0;
  for (double p : periods) var += (p - mean) * (p - mean);
  std::sort(periods.begin(), periods.end());
  state.counters["period_mean_ms"] = mean;
  state.counters["period_sd_ms"] = std::sqrt(var / periods.size());
  state.counters["period_p99_ms"] = periods[periods.size() * 99 / 100];
  state.counters["period_max_ms"] = periods.back();
  state.counters["cycles"] = static_cast<double>(periods.size());
}
BENCHMARK(BM_CardCyclePeriod)->Arg(10)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

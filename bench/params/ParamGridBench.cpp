// Building the grid model of the hardware table: 208 rows into items with translated, grouped
// captions, then every value shown from the block.
#include <benchmark/benchmark.h>

#include "app/core/ParaTables.h"
#include "bench/params/BenchModules.h"

namespace {

void BM_HardwareGridModel(benchmark::State& state) {
  if (!loadBenchModules()) state.SkipWithError("modules not found");
  for (auto _ : state) {
    BenchModel model;
    const int list = model.grid().addList();
    model.grid().buildItems(list, getHardParaTable(), 0, getHardParaCount() - 1, false);
    model.grid().refreshValues();
    benchmark::DoNotOptimize(model.grid().itemCount());
  }
}
BENCHMARK(BM_HardwareGridModel)->Unit(benchmark::kMillisecond);

}  // namespace

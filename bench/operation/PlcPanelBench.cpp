// The contour PLC panel's refresh, run at every selection change: 10000 selected contours, each
// with a few head and tail steps (the panel shows the longest of each).
#include <benchmark/benchmark.h>

#include <mutex>

#include "app/model/drawing/GraphManager.h"
#include "app/operation/PlcPanelModel.h"
#include "tests/app/model/drawing/ContourFixtures.h"

namespace {

void BM_ContourPanelRefresh10kSelected(benchmark::State& state) {
  CGraphManager manager;
  {
    std::lock_guard guard(manager.lock);
    for (int i = 0; i < 10000; ++i) {
      auto c = fixtures::square(10);
      for (int k = 0; k < i % 5; ++k) c->extras().headPlcNodes.push_back({CPlcNodeEditType::OpenIO, 1 + k, 0, 0});
      for (int k = 0; k < (i + 2) % 6; ++k) c->extras().tailPlcNodes.push_back({CPlcNodeEditType::Delay, 0, 10.0 * k, 0});
      manager.graphs.push_back(c.release());
    }
    manager.selectAll();
  }
  PlcPanelModel panel(false, &manager);
  for (auto _ : state) {
    panel.refresh();
    benchmark::DoNotOptimize(panel.rows().data());
  }
  state.counters["rows"] = static_cast<double>(panel.rows().size());
}
BENCHMARK(BM_ContourPanelRefresh10kSelected)->Unit(benchmark::kMillisecond);

}  // namespace

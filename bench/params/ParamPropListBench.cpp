// Building the hardware grid as the system configuration shows it: the model of the 208 rows
// and the wxPropertyGrid with every property (needs a display; run under xvfb-run).
#include <benchmark/benchmark.h>

#include <wx/frame.h>

#include "app/core/ParaTables.h"
#include "app/params/gui/ParamPropList.h"
#include "bench/BenchToolkit.h"
#include "bench/params/BenchModules.h"

namespace {

void BM_HardwarePropList(benchmark::State& state) {
  if (!loadBenchModules() || !k7mbench::startToolkit()) {
    state.SkipWithError("no display or modules");
    return;
  }
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(900, 556));
  for (auto _ : state) {
    BenchModel model;
    const int list = model.grid().addList();
    model.grid().buildItems(list, getHardParaTable(), 0, getHardParaCount() - 1, false);
    model.grid().refreshValues();
    auto* grid = new CQKPropList(frame, model.grid(), list, wxPoint(0, 0), wxSize(380, 480));
    grid->populate();
    benchmark::DoNotOptimize(grid->GetRoot()->GetChildCount());
    state.PauseTiming();
    grid->Destroy();
    state.ResumeTiming();
  }
  frame->Destroy();
}
BENCHMARK(BM_HardwarePropList)->Unit(benchmark::kMillisecond);

}  // namespace

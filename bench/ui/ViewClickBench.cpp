// A click selection in the main view on 100k graphs with the panel refresh it asks for (the
// message panel's graph tabs, properties, PLC steps and graph list, as the main window wires
// them), alternating between two graphs. Target: at most 20 ms. Needs a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <wx/frame.h>
#include <wx/sizer.h>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "bench/BenchToolkit.h"
#include "tests/app/ui/ViewFixtures.h"

namespace {

using k7mbench::pump;

void BM_ClickSelectWithPanels100k(benchmark::State& state) {
  if (!k7mbench::startToolkit()) {
    state.SkipWithError("no display");
    return;
  }
  std::vector<IGraph*> graphs;
  graphs.reserve(100000);
  for (int i = 0; i < 100000; ++i)
    graphs.push_back(viewfixtures::moved(fixtures::square(10), 20.0 * (i % 316), 20.0 * (i / 316)));
  viewfixtures::load(getGraphManager(), graphs);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1200, 900));
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  auto* panel = new CSysMsgPanel(frame, wxID_ANY, 0);
  auto* view = new CMainView(frame);
  sizer->Add(panel, 0, wxEXPAND);
  sizer->Add(view, 1, wxEXPAND);
  frame->SetSizer(sizer);
  view->panelRefresher = [panel, view] {
    panel->refreshGraphTabs();
    panel->enableEditControls(view->editingAllowed());
    panel->fillGraphList(false);
  };
  frame->Show();
  pump();
  view->showBox(Rect2d(0, 0, 6400, 6400));
  pump();
  MainViewCore& core = view->core();
  // The left sides of two squares far apart.
  const Point2d a{0, 5}, b{20.0 * 300, 20.0 * 300 + 5};
  bool first = true;
  for (auto _ : state) {
    const Point2d p = first ? a : b;
    first = !first;
    core.leftButtonDown({0, 0}, p, false);
    core.leftButtonUp({0, 0}, p, false, false);
  }
  if (getGraphManager().selection.size() != 1) state.SkipWithError("no graph was selected");
  view->panelRefresher = nullptr;
  frame->Destroy();
  pump();
  viewfixtures::load(getGraphManager(), {});
}
BENCHMARK(BM_ClickSelectWithPanels100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// One tick of the machining panel (the controller's tick, the panel's controls brought up to date,
// the message panel's gauges) while a job of many contours runs on the virtual card in real time:
// the motion module in demonstration mode, the job built from the drawing and streamed by the
// controller's worker. A job of 100 and one of 10000 contours: the tick must stay within 1 ms and
// must not grow with the job. Needs a display (Xvfb).
#include <benchmark/benchmark.h>

#include <wx/frame.h>
#include <wx/sizer.h>

#include <chrono>
#include <thread>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/gui/ManuPanel.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "bench/BenchToolkit.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"

namespace {

// The gauges of the message panel, as the main window hands them to the controller.
class GaugeHost final : public IManuHost {
 public:
  explicit GaugeHost(CSysMsgPanel* panel) : panel_(panel) {}
  void setGaugeValue(const std::wstring& gauge, const std::wstring& text) override { panel_->setGaugeValue(gauge, text); }
  void setAxisGauge(int axis, const std::wstring& text) override { panel_->setAxisGauge(axis, text); }

 private:
  CSysMsgPanel* panel_;
};

// Squares of 2 mm side by side, welded at 50 mm/s.
void fillDrawing(int contours) {
  CGraphManager& m = getGraphManager();
  m.clear();
  getCmdDeque().clear();
  for (int i = 0; i < contours; ++i) {
    auto c = fixtures::square(2.0);
    c->translateXY({(i % 100) * 4.0, (i / 100) * 4.0});
    m.insertGraph(c.release(), -1);
  }
  m.assignGraphIds();
}

void BM_PanelTickDuringAJob(benchmark::State& state) {
  if (!k7mbench::startToolkit()) {
    state.SkipWithError("no display");
    return;
  }
  const int contours = static_cast<int>(state.range(0));
  SysParaBlock& b = *getSysParaBlock();
  b = mctest::testBlock(2, true);
  b.soft.UIRefreshCycle = 30;
  b.soft.uiFontSize = 14;
  b.work.loopCount = 1;
  b.work.EmptyMoveSpeed = 100.0;
  b.layers[0].MaunSpeed = 50.0;
  b.layers[0].IsEnableLaser = true;
  b.portCounts = PortCounts{20, 20, 2, 2, 1};
  mctest::ModuleOptions options;
  options.connect = false;
  options.cycleMs = 5;
  mctest::MotionModule module(b, options);
  module->setVirtualCardOptions(0, false);  // the card in real time
  if (!module.connect()) {
    state.SkipWithError("no virtual card");
    return;
  }
  fillDrawing(contours);

  auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("bench"), wxDefaultPosition, wxSize(600, 1000));
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  auto* messages = new CSysMsgPanel(frame, wxID_ANY, 0);
  messages->buildGauges(2, 2, true);
  auto* panel = new CManuPanel(frame, wxID_ANY);
  panel->panelWidth = 256;
  panel->createControls();
  sizer->Add(messages, 1, wxEXPAND);
  sizer->Add(panel, 0, wxEXPAND);
  frame->SetSizer(sizer);
  frame->Show();
  GaugeHost host(messages);
  ManuServices services;
  services.host = &host;
  panel->attachController(module.mc(), services);
  ManuController& controller = *panel->controller();
  controller.tick();
  controller.onStartClicked();
  const bool running = mctest::waitFor([&] {
    controller.tick();
    return module->getMotionState() == 1;
  }, 60000);
  if (!running || b.work.JobState.load() != kJobRunning) {
    state.SkipWithError("the job did not start");
  } else {
    int contextBefore = 0, contextAfter = 0, items = 0;
    module->getContext(&contextBefore, &items, true);
    for (auto _ : state) panel->tickNow();
    module->getContext(&contextAfter, &items, true);
    state.counters["job_items"] = static_cast<double>(controller.engine().itemCount);
    state.counters["items_passed"] = static_cast<double>(contextAfter - contextBefore);
    state.SetLabel("limit 1 ms");
  }
  controller.onStopClicked();
  mctest::waitFor([&] {
    panel->tickNow();
    return b.work.JobState.load() == kJobIdle && !controller.engine().running.load();
  }, 60000);
  panel->shutdownController();
  frame->Destroy();
  for (int i = 0; i < 5; ++i) wxTheApp->ProcessPendingEvents();
  getGraphManager().clear();
  getCmdDeque().clear();
}
BENCHMARK(BM_PanelTickDuringAJob)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

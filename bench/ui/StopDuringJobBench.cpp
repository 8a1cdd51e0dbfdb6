// A click on Stop while a job runs on the virtual card in real time, over a drawing of about
// 25 000 and 150 000 entities spread over 10 m x 10 m, the view fitted to the drawing or zoomed
// in until the contour numbers are drawn: the main view, the machining panel and the message
// panel's gauges in one window, the toolkit's main loop run as the program runs it (one iteration
// at a time, each dispatching the ready sources of the highest priority), the press made with
// the X test extension. Per case, 20 presses (K7M_BENCH_PRESSES to change): the time from the
// press to the stop request in the motion module, median and worst (goal: at most 100 ms), and
// the longest frame of the view while the jobs ran (goal: at most 50 ms on 150 000 entities).
// Needs a display with a window manager (the test script's Xvfb with openbox) and is meant for
// Mesa's software renderer:
//   K7M_GUI_SCREEN=1920x1200x24 LIBGL_ALWAYS_SOFTWARE=1 scripts/gui-test-run.sh build/bench/bench_stop_during_job
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/uiaction.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/gui/ManuPanel.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "bench/BenchToolkit.h"
#include "bench/ui/FrameBench.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/params/gui/ScreenGrab.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/support/Drawing10m.h"
#include "tests/support/MainLoop.h"
#include "tests/support/StopWatchMotion.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using k7mbench::Clock;
using k7mbench::msBetween;

// The gauges of the message panel, as the main window hands them to the controller.
class GaugeHost final : public IManuHost {
 public:
  explicit GaugeHost(CSysMsgPanel* panel) : panel_(panel) {}
  void setGaugeValue(const std::wstring& gauge, const std::wstring& text) override {
    panel_->setGaugeValue(gauge, text);
  }
  void setAxisGauge(int axis, const std::wstring& text) override { panel_->setAxisGauge(axis, text); }

 private:
  CSysMsgPanel* panel_;
};

// With K7M_BENCH_DEBUG set, a frame of the view over 30 ms is written to stderr with the drawing
// cache's and the picture's counts.
std::function<void(double)> slowFrameLog(CMainView* view) {
  if (!std::getenv("K7M_BENCH_DEBUG")) return {};
  return [view](double ms) {
    if (ms > 30)
      std::fprintf(stderr, "DBG frame %.1f ms builds %lu restores %lu keeps %lu state %d\n", ms,
                   (unsigned long)getGraphManager().drawCache.builds(),
                   (unsigned long)view->drawingPicture().restores(), (unsigned long)view->drawingPicture().keeps(),
                   getSysParaBlock()->work.JobState.load());
  };
}

struct Scene {
  explicit Scene(int entities) : module(block(), moduleOptions()), motion(module.mc()) {
    SysParaBlock& b = block();
    module->setVirtualCardOptions(0, false);  // the card in real time
    if (!module.connect()) {
      failure = "no virtual card";
      return;
    }
    const fs::path dxf = k7mtest::writeDrawing10m(folder.path(), entities);

    // The view with the message panel below it and the machining panel on the right, as in the
    // main window.
    frame = new wxFrame(nullptr, wxID_ANY, wxS("bench"), wxPoint(0, 0), wxSize(1600, 1000));
    auto* client = new wxPanel(frame);
    view = new CMainView(client);
    messages = new CSysMsgPanel(client, wxID_ANY, 0);
    messages->buildGauges(2, 2, true);
    panel = new CManuPanel(client, wxID_ANY);
    panel->panelWidth = 256;
    panel->createControls();
    const wxSize area = frame->GetClientSize();
    const int paneWidth = CManuPanel::paneWidthFor(panel->panelWidth, panel), messagesHeight = 180;
    view->SetSize(0, 0, area.x - paneWidth, area.y - messagesHeight);
    messages->SetSize(0, area.y - messagesHeight, area.x - paneWidth, messagesHeight);
    panel->SetSize(area.x - paneWidth, 0, paneWidth, area.y);
    frame->Show();
    k7mtest::runMainLoopUntil([this] { return view->IsShownOnScreen(); }, 60s);
    k7mbench::pump();
    if (!view->makeCurrent()) {
      failure = "no OpenGL context";
      return;
    }

    port = std::make_unique<k7mbench::MainViewPort>(view);
    ViewFileLoader loader(*port, getGraphManager(), getCmdDeque(), b);
    if (!loader.loadDxf(platform::fromUtf8(dxf.string()))) {
      failure = "the drawing did not open";
      return;
    }
    getCmdDeque().clear();
    contours = k7mbench::contourCount();
    host = std::make_unique<GaugeHost>(messages);
    ManuServices services;
    services.view = view;
    services.host = host.get();
    panel->attachController(&motion, services);
    k7mbench::pump();
    ok = true;
  }
  ~Scene() {
    if (panel) panel->shutdownController();
    if (frame) frame->Destroy();
    k7mbench::pump(5);
    fixtures::clearMainDrawing();
  }

  static SysParaBlock& block() {
    SysParaBlock& b = *getSysParaBlock();
    static const bool configured = [&b] {
      b = mctest::testBlock(2, true);
      b.soft.UIRefreshCycle = 30;
      b.soft.uiFontSize = 14;
      b.work.loopCount = 1;
      b.work.EmptyMoveSpeed = 100.0;
      b.layers[0].MaunSpeed = 20.0;
      b.layers[0].IsEnableLaser = true;
      b.portCounts = PortCounts{20, 20, 2, 2, 1};
      return true;
    }();
    (void)configured;
    return b;
  }
  static mctest::ModuleOptions moduleOptions() {
    mctest::ModuleOptions options;
    options.connect = false;
    options.cycleMs = 5;
    return options;
  }
  int jobState() const { return getSysParaBlock()->work.JobState.load(); }

  k7mtest::TempDir folder;
  mctest::MotionModule module;
  k7mtest::StopWatchMotion motion;
  wxFrame* frame = nullptr;
  CMainView* view = nullptr;
  CSysMsgPanel* messages = nullptr;
  CManuPanel* panel = nullptr;
  std::unique_ptr<k7mbench::MainViewPort> port;
  std::unique_ptr<GaugeHost> host;
  size_t contours = 0;
  bool ok = false;
  std::string failure;
};

std::unique_ptr<Scene> scene;
int sceneEntities = 0;

Scene* sceneFor(benchmark::State& state, int entities) {
  if (!k7mbench::startMainLoop(state)) return nullptr;
  if (!scene || sceneEntities != entities) {
    scene.reset();
    scene = std::make_unique<Scene>(entities);
    sceneEntities = entities;
  }
  if (!scene->ok) {
    state.SkipWithError(scene->failure.c_str());
    return nullptr;
  }
  return scene.get();
}

int presses() {
  const char* v = std::getenv("K7M_BENCH_PRESSES");
  const int n = v ? std::atoi(v) : 20;
  return n > 0 ? n : 20;
}

// Fitted to the drawing, or zoomed in on its middle step by step (a tenth each) until a frame
// draws the contour numbers: the largest view that shows them. False when none does.
// At 2: on its middle at 0.75 mm a pixel.
bool showCase(CMainView* view, int zoomed) {
  view->zoomExtents();
  if (zoomed == 2) {
    const wxSize size = view->GetClientSize();
    const double half = k7mtest::kDrawing10mSide / 2, w = size.x * 0.75 / 2, h = size.y * 0.75 / 2;
    view->showBox(Rect2d(half - w, half - h, half + w, half + h));
  }
  bool shown = zoomed != 1;
  for (int step = 0; !shown && step < 60 && view->makeCurrent(); ++step) {
    view->drawFrame();
    shown = getGraphManager().drawCache.labelsDrawn > 0;
    if (!shown) view->zoom(0.1);
  }
  k7mtest::runMainLoopFor(100ms);
  return shown;
}

// entities: of the drawing; zoomed 0: the view fitted to the drawing, 1: zoomed in on its middle
// until the contour numbers are drawn, 2: on its middle at 0.75 mm a pixel.
void BM_StopDuringJob(benchmark::State& state) {
  Scene* s = sceneFor(state, static_cast<int>(state.range(0)));
  if (!s) return;
  CMainView* view = s->view;
  if (!showCase(view, static_cast<int>(state.range(1)))) {
    state.SkipWithError("no view shows the contour numbers");
    return;
  }
  wxWindow* stop = s->panel->control(manupanel::Role::Stop);
  wxUIActionSimulator sim;
  k7mtest::runMainLoopFor(300ms);

  std::vector<double> latencies;
  double longestFrame = 0;
  int frames = 0, notTaken = 0;
  std::string failure;
  for (auto _ : state) {
    for (int press = 0; press < presses() && failure.empty(); ++press) {
      // The pointer over Stop (where the window manager placed the window), before the job: the
      // simulator's move runs the event loop until nothing is pending.
      const wxRect r = stop->GetScreenRect();
      const wxPoint middle(r.x + r.width / 2, r.y + r.height / 2);
      if (!wxRect(wxGetDisplaySize()).Contains(r) || !s->frame->GetScreenRect().Contains(r)) {
        const wxRect f = s->frame->GetScreenRect();
        failure = "the Stop button lies outside the window or the screen (a larger screen is needed): " +
                  std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
                  std::to_string(r.height) + " in " + std::to_string(f.x) + "," + std::to_string(f.y) + " " +
                  std::to_string(f.width) + "x" + std::to_string(f.height);
        break;
      }
      sim.MouseMove(middle);
      if (!k7mtest::runMainLoopUntil([&] { return wxGetMousePosition() == middle; }, 10s)) {
        failure = "the pointer did not come to Stop";
        break;
      }
      ManuController& c = *s->panel->controller();
      c.onStartClicked();
      k7mbench::FrameClock clock(view, slowFrameLog(view));
      // Running on the card, a few frames drawn, Stop offered.
      const auto running = [&] { return s->module->getMotionState() == 1 && s->jobState() == kJobRunning; };
      if (!k7mtest::runMainLoopUntil(running, 120s)) {
        failure = "the job did not start (job state " + std::to_string(s->jobState()) + ", motion state " +
                  std::to_string(s->module->getMotionState()) + ", press " + std::to_string(press) + ")";
        break;
      }
      const int framesBefore = clock.frames;
      k7mtest::runMainLoopUntil([&] { return clock.frames >= framesBefore + 3 && stop->IsEnabled(); }, 60s);
      k7mtest::runMainLoopFor(500ms);
      const int stopsBefore = s->motion.stops();
      const Clock::time_point pressed = Clock::now();
      if (!k7mtest::mouseButton(1, true)) {
        failure = "no XTest extension";
        break;
      }
      const bool taken = k7mtest::runMainLoopUntil([&] { return s->motion.stops() > stopsBefore; }, 30s);
      k7mtest::mouseButton(1, false);
      if (taken) {
        latencies.push_back(msBetween(pressed, s->motion.lastStop()));
      } else {
        ++notTaken;
        latencies.push_back(30000.0);
        c.onStopClicked();
      }
      // Ended, and ready for the next start: the worker has returned, the panel has seen the stop.
      const auto ended = [&] {
        return s->jobState() == kJobIdle && s->module->getMotionState() == 0 && !c.engine().running.load() &&
               c.motionState() == 0;
      };
      if (!k7mtest::runMainLoopUntil(ended, 60s)) {
        failure = "the job did not end after Stop";
      }
      frames += clock.frames;
      longestFrame = std::max(longestFrame, clock.longestMs);
      if (notTaken > 0) break;  // a press not taken in 30 s: the case is measured
    }
  }
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  std::sort(latencies.begin(), latencies.end());
  const size_t n = latencies.size();
  state.counters["contours"] = static_cast<double>(s->contours);
  state.counters["view_width"] = view->GetClientSize().x;
  state.counters["view_height"] = view->GetClientSize().y;
  state.counters["mm_per_pixel"] = view->viewBox.height() / view->GetClientSize().y;
  state.counters["presses"] = static_cast<double>(n);
  state.counters["not_taken_30s"] = notTaken;
  state.counters["stop_median_ms"] = n ? (n % 2 ? latencies[n / 2] : (latencies[n / 2 - 1] + latencies[n / 2]) / 2) : 0;
  state.counters["stop_worst_ms"] = n ? latencies.back() : 0;
  state.counters["frames"] = frames;
  state.counters["frame_longest_ms"] = longestFrame;
  state.SetLabel("goals: stop <=100 ms, frame <=50 ms at 150k");
}
BENCHMARK(BM_StopDuringJob)
    ->ArgNames({"entities", "zoomed"})
    ->Args({25000, 0})
    ->Args({25000, 1})
    ->Args({150000, 0})
    ->Args({150000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A frame of the view that draws the drawing anew (as after an edit, a zoom or a pointer move
// with the ruler on), with the same drawings and views, no job running.
void BM_DrawingFrame(benchmark::State& state) {
  Scene* s = sceneFor(state, static_cast<int>(state.range(0)));
  if (!s) return;
  CMainView* view = s->view;
  if (!showCase(view, static_cast<int>(state.range(1)))) {
    state.SkipWithError("no view shows the contour numbers");
    return;
  }
  if (!view->makeCurrent()) {
    state.SkipWithError("no OpenGL context");
    return;
  }
  view->drawFrame();
  glFinish();
  for (auto _ : state) {
    view->drawFrame();
    glFinish();
  }
  state.counters["mm_per_pixel"] = view->viewBox.height() / view->GetClientSize().y;
  state.counters["labels"] = static_cast<double>(getGraphManager().drawCache.labelsDrawn);
  state.SetLabel("goal: <=50 ms at 150k");
}
BENCHMARK(BM_DrawingFrame)
    ->ArgNames({"entities", "zoomed"})
    ->Args({25000, 0})
    ->Args({25000, 1})
    ->Args({150000, 0})
    ->Args({150000, 1})
    ->Args({150000, 2})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  scene.reset();
  benchmark::Shutdown();
  return 0;
}

// The main view on a DXF of 145 805 entities spread over 10 m x 10 m, opened as the main window
// opens it, with the machining controller's job engine and the automatic save wired as the main
// window wires them: a right click up to its context menu being ready to show (goal: at most
// 100 ms, also while the saver holds the drawing), and "Show the whole drawing" with and without
// its first frame, which must show every graph.
// Needs a display (xvfb-run -s "-screen 0 1280x1024x24").
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/ManuController.h"
#include "app/ui/MainView.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "app/ui/framecore/ViewMachinePort.h"
#include "bench/BenchToolkit.h"
#include "bench/ui/FrameBench.h"
#include "platform/Event.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/support/Drawing10m.h"
#include "tests/support/FakeMotionCore.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntities = 145805;
constexpr double kSide = k7mtest::kDrawing10mSide;

fs::path writeDrawing(const fs::path& folder) { return k7mtest::writeDrawing10m(folder, kEntities, "entities145k.dxf"); }

// The opened drawing in a main view with the machining controller, and the main window's saver
// thread writing the automatic save whenever the job engine asks for it.
struct Scene {
  k7mtest::TempDir folder;
  wxFrame* frame = nullptr;
  CMainView* view = nullptr;
  std::unique_ptr<k7mbench::MainViewPort> port;
  std::unique_ptr<ViewFileLoader> loader;
  k7mtest::FakeMotionCore motion;
  std::unique_ptr<ManuController> controller;
  std::unique_ptr<ControllerViewMachine> machine;
  platform::AutoResetEvent saveEvent;
  std::atomic<int> savesAsked{0}, savesDone{0};
  std::atomic<bool> stop{false};
  std::thread saver;
  bool ok = false;

  Scene() {
    ::setenv("K7M_EXE_DIR", folder.path().c_str(), 1);
    ::setenv("K7M_LOCAL_APPDATA", folder.path().c_str(), 1);
    fs::create_directories(folder.path() / "File");
    const fs::path dxf = writeDrawing(folder.path());
    frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1280, 900));
    view = new CMainView(frame);
    frame->Show();
    k7mbench::pump();
    if (!view->makeCurrent()) return;
    port = std::make_unique<k7mbench::MainViewPort>(view);
    loader = std::make_unique<ViewFileLoader>(*port, getGraphManager(), getCmdDeque(), *getSysParaBlock());
    saver = std::thread([this] {
      for (;;) {
        saveEvent.wait();
        if (stop) return;
        loader->saveDrawing(platform::fromUtf8((folder.path() / "File" / "autosave.jwd").string()), true);
        ++savesDone;
      }
    });
    ManuServices services;
    services.view = view;
    services.requestAutosave = [this] {
      ++savesAsked;
      saveEvent.set();
    };
    controller = std::make_unique<ManuController>(&motion, services, false);
    machine = std::make_unique<ControllerViewMachine>(*controller, &motion);
    view->setMachine(machine.get());
    // An opened file starts a new history, as the main window's Open does.
    ok = loader->loadDxf(platform::fromUtf8(dxf.string()));
    getCmdDeque().clear();
    k7mbench::pump();
    view->drawFrame();
    glFinish();
  }
  ~Scene() {
    waitForSaver();
    stop = true;
    saveEvent.set();
    if (saver.joinable()) saver.join();
    if (view) view->setMachine(nullptr);
    machine.reset();
    controller.reset();
    fixtures::clearMainDrawing();
    frame->Destroy();
    k7mbench::pump();
  }
  // The automatic saves asked for so far are written.
  void waitForSaver() {
    while (savesDone.load() < savesAsked.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  size_t graphs() { return k7mbench::contourCount(); }
};

Scene* scene = nullptr;

Scene* sceneOrSkip(benchmark::State& state) {
  if (!k7mbench::startWindows(state)) return nullptr;
  if (!scene) scene = new Scene();
  if (!scene->ok) {
    state.SkipWithError("the drawing did not open (or no OpenGL context)");
    return nullptr;
  }
  return scene;
}

// The right button pressed in the middle of the drawing, then the context menu built as the view
// shows it. first 1: the first click after the opening (no job built yet, the drawing's pick
// index not built for it); 0: a later click. saving 1: the saver holds the drawing meanwhile (as
// while it writes the automatic save). Any automatic save asked for earlier is written before
// each click.
void BM_RightClickMenu145k(benchmark::State& state) {
  Scene* s = sceneOrSkip(state);
  if (!s) return;
  CMainView* view = s->view;
  view->zoomExtents();
  k7mbench::pump();
  const Point2d at{kSide / 2, kSide / 2};
  const Rect2d& b = view->viewBox;
  const wxSize size = view->GetClientSize();
  const wxPoint pixel(static_cast<int>((at.x - b.minX) / b.width() * size.x),
                      static_cast<int>((b.maxY - at.y) / b.height() * size.y));
  size_t items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    s->waitForSaver();
    if (state.range(0) != 0) {
      // As just opened: no job built yet, the drawing's indexes not built for this revision.
      s->controller->engine().items.clear();
      s->controller->engine().itemCount = 0;
      noteDrawingChanged();
    }
    std::promise<void> held, release;
    std::thread holder;
    if (state.range(1) != 0) {
      holder = std::thread([&] {
        std::lock_guard guard(getGraphManager().lock);
        held.set_value();
        release.get_future().wait();
      });
      held.get_future().wait();
    }
    state.ResumeTiming();
    wxMouseEvent down(wxEVT_RIGHT_DOWN);
    down.SetPosition(pixel);
    down.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(down);
    std::unique_ptr<wxMenu> menu = view->makeContextMenu();
    items = menu->GetMenuItemCount();
    state.PauseTiming();
    if (holder.joinable()) {
      release.set_value();
      holder.join();
    }
    state.ResumeTiming();
  }
  state.counters["entities"] = kEntities;
  state.counters["contours"] = static_cast<double>(s->graphs());
  state.counters["menu_items"] = static_cast<double>(items);
  state.counters["autosaves"] = s->savesAsked.load();
  state.SetLabel("goal: <=100 ms");
}
BENCHMARK(BM_RightClickMenu145k)
    ->ArgNames({"first", "saving"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// "Show the whole drawing" (the menu's command); frame 1: up to its first frame drawn. "whole" is
// 1 when the view box holds the drawing's bounds.
void BM_ShowWholeDrawing145k(benchmark::State& state) {
  Scene* s = sceneOrSkip(state);
  if (!s) return;
  CMainView* view = s->view;
  Rect2d bounds;
  {
    std::lock_guard guard(getGraphManager().lock);
    getGraphManager().computeBounds(bounds, false);
  }
  for (auto _ : state) {
    state.PauseTiming();
    view->showBox(Rect2d(0, 0, 100, 100));
    state.ResumeTiming();
    view->core().runCommand(viewcmd::ZoomExtents);
    if (state.range(0) != 0) {
      view->drawFrame();
      glFinish();
    }
  }
  const Rect2d& v = view->viewBox;
  const bool whole = v.minX <= bounds.minX && v.minY <= bounds.minY && v.maxX >= bounds.maxX && v.maxY >= bounds.maxY;
  state.counters["whole"] = whole ? 1 : 0;
  state.SetLabel("goal: whole=1 (every graph inside the view box after the fit)");
}
BENCHMARK(BM_ShowWholeDrawing145k)->ArgName("frame")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  delete scene;
  benchmark::Shutdown();
  return 0;
}

// Frame time of the main view with large drawings (10k, 100k and 1M segments) after the first
// frame, panning a little (whole pixels) every frame: the paths are replayed from the cached
// batch, never tessellated again, and a view full of them moves its kept picture of the paths
// ("moved": such frames). Needs a display (Mesa under Xvfb is fine).
#include <benchmark/benchmark.h>

#include <mutex>

#include <GL/gl.h>
#include <wx/app.h>
#include <wx/frame.h>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/ui/MainView.h"
#include "bench/BenchToolkit.h"
#include "tests/app/ui/ViewFixtures.h"

namespace {

using k7mbench::pump;

// Arguments: segments in all, zoom (1: the whole drawing, 10: a tenth of it), drawing (0 rings,
// 1 zigzags whose every segment is several pixels long), selected (1: every contour, drawn dashed).
void BM_MainViewFrame(benchmark::State& state) {
  if (!k7mbench::startToolkit()) {
    state.SkipWithError("no display");
    return;
  }
  const int contours = 1000;
  const int segments = static_cast<int>(state.range(0)) / contours;
  const double zoom = static_cast<double>(state.range(1));
  SysParaBlock* block = getSysParaBlock();
  block->layers[0].style.red = 1;
  block->layers[0].style.green = 1;
  viewfixtures::load(getGraphManager(), state.range(2) == 0 ? viewfixtures::rings(contours, segments)
                                                            : viewfixtures::zigzags(contours, segments));
  if (state.range(3) == 1) {
    std::lock_guard guard(getGraphManager().lock);
    getGraphManager().selectAll();
  }
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1200, 900));
  auto* view = new CMainView(frame);
  frame->Show();
  pump();
  if (!view->makeCurrent()) {
    state.SkipWithError("no OpenGL context");
    frame->Destroy();
    return;
  }
  view->zoomExtents();
  if (zoom > 1) view->zoom(1.0 - 1.0 / zoom);
  view->drawFrame();  // the first frame builds the batch
  glFinish();
  const uint64_t builds = getGraphManager().drawCache.builds();
  const uint64_t moved = view->pathPicture().stripDraws();
  const Rect2d start = view->viewBox;
  double shift = 0;
  for (auto _ : state) {
    shift = shift > 0.05 ? 0 : shift + 0.01;  // pan by a fraction of the view each frame
    view->viewBox = Rect2d(start.minX + shift * start.width(), start.minY, start.maxX + shift * start.width(),
                           start.maxY);
    view->drawFrame();
    glFinish();
  }
  state.counters["segments"] = static_cast<double>(contours) * segments;
  state.counters["rebuilds"] = static_cast<double>(getGraphManager().drawCache.builds() - builds);
  state.counters["moved"] = static_cast<double>(view->pathPicture().stripDraws() - moved);
  if (state.range(0) == 1000000 && state.range(2) == 1 && state.range(3) == 0)
    state.SetLabel("goal: <=100 ms a frame under llvmpipe");
  frame->Destroy();
  pump();
  viewfixtures::load(getGraphManager(), {});
  getCmdDeque().clear();
}
BENCHMARK(BM_MainViewFrame)
    ->ArgNames({"segments", "zoom", "zigzag", "selected"})
    ->Args({10000, 1, 0, 0})
    ->Args({100000, 1, 0, 0})
    ->Args({1000000, 1, 0, 0})
    ->Args({1000000, 10, 0, 0})
    ->Args({1000000, 1, 1, 0})
    ->Args({1000000, 1, 0, 1})
    ->Args({1000000, 1, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

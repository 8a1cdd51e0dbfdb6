// The open dialog's preview on the 100k-entity DXF of the opening benchmark, with the real preview
// view as the worker's sink: from the selection to the finished preview (its first frame drawn),
// with the peak resident memory; a redraw of that preview; and the close of the dialog (the
// worker stopped and joined) at several moments of a load. Each figure is printed beside its
// goal. Needs a display (Mesa's llvmpipe under Xvfb).
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "app/ui/frame/QKPreviewView.h"
#include "app/ui/framecore/PreviewWorker.h"
#include "bench/BenchMemory.h"
#include "bench/BenchToolkit.h"
#include "bench/ui/Dxf100k.h"
#include "platform/Text.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A frame holding a preview view of the dialog's size, and the 100k DXF.
class PreviewBench {
 public:
  bool start(benchmark::State& state) {
    if (!k7mbench::startToolkit()) {
      state.SkipWithError("no display");
      return false;
    }
    file_ = platform::fromUtf8(k7mbench::dxfOf100kEntities(folder_.path(), false).string());
    frame_ = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(460, 560));
    view_ = new CQKPreviewView(frame_, wxSize(446, 540));
    frame_->Show();
    pump(20);
    if (!view_->makeCurrent()) {
      state.SkipWithError("no OpenGL context");
      return false;
    }
    return true;
  }
  ~PreviewBench() {
    if (frame_) frame_->Destroy();
    pump(5);
  }
  static void pump(int rounds = 1) {
    for (int i = 0; i < rounds; ++i) {
      wxTheApp->ProcessPendingEvents();
      wxTheApp->ProcessIdle();
    }
  }
  // Selects the file and waits until the view holds its preview and has taken its box.
  bool selectAndWait(PreviewWorker& worker) {
    view_->clearPreview();
    worker.select(file_);
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (view_->itemCount() == 0 || !worker.idle()) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    pump();  // the view box handed over to the UI thread
    return true;
  }
  void drawFrame() {
    view_->makeCurrent();
    view_->drawFrame();
    glFinish();
  }
  CQKPreviewView& view() { return *view_; }
  const std::wstring& file() const { return file_; }

 private:
  k7mtest::TempDir folder_;
  std::wstring file_;
  wxFrame* frame_ = nullptr;
  CQKPreviewView* view_ = nullptr;
};

void BM_PreviewDxf100kSelectionToFinishedPreview(benchmark::State& state) {
  PreviewBench bench;
  if (!bench.start(state)) return;
  PreviewWorker worker(bench.view());
  double peak = 0.0, rise = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    k7mbench::PeakMemory memory;
    state.ResumeTiming();
    if (!bench.selectAndWait(worker)) state.SkipWithError("no preview");
    bench.drawFrame();
    state.PauseTiming();
    peak = std::max(peak, k7mbench::statusMb("VmHWM:"));
    rise = std::max(rise, memory.riseMb());
    state.ResumeTiming();
  }
  state.counters["primitives"] = static_cast<double>(bench.view().itemCount());
  state.counters["peak_rss_MiB"] = peak;
  state.counters["rise_MiB"] = rise;
  state.SetLabel("goal: <= 1000 ms, peak RSS <= 250 MiB");
}
BENCHMARK(BM_PreviewDxf100kSelectionToFinishedPreview)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_PreviewDxf100kRedraw(benchmark::State& state) {
  PreviewBench bench;
  if (!bench.start(state)) return;
  PreviewWorker worker(bench.view());
  if (!bench.selectAndWait(worker)) {
    state.SkipWithError("no preview");
    return;
  }
  bench.drawFrame();  // the first frame builds what the painter keeps
  for (auto _ : state) bench.drawFrame();
  state.SetLabel("goal: <= 30 ms");
}
BENCHMARK(BM_PreviewDxf100kRedraw)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

// range(0): the DXF batch (of 2000) after which the dialog closes; 0 closes it during the read.
void BM_PreviewDxf100kCloseDuringLoad(benchmark::State& state) {
  PreviewBench bench;
  if (!bench.start(state)) return;
  const int at = static_cast<int>(state.range(0));
  double longest = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    std::atomic<bool> reached{false};
    auto worker = std::make_unique<PreviewWorker>(bench.view(), PreviewColours{}, [&](int batch) {
      if (batch == at) reached = true;
    });
    bench.view().clearPreview();
    worker->select(bench.file());
    if (at == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    while (at > 0 && !reached) std::this_thread::yield();
    const auto start = Clock::now();
    state.ResumeTiming();
    worker->stop();
    state.PauseTiming();
    longest = std::max(longest, msSince(start));
    worker.reset();
    bench.pump(3);
    state.ResumeTiming();
  }
  state.counters["longest_ms"] = longest;
  state.counters["preview_shown"] = static_cast<double>(bench.view().itemCount());
  state.SetLabel("goal: <= 100 ms");
}
BENCHMARK(BM_PreviewDxf100kCloseDuringLoad)
    ->ArgName("at_batch")
    ->Arg(0)
    ->Arg(1)
    ->Arg(1000)
    ->Arg(1999)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace

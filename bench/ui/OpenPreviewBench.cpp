// The open dialog's preview on the 100k-entity DXF of the opening benchmark, with the real preview
// view as the worker's sink: from the selection to the finished preview (its first frame drawn),
// with the peak resident memory; a redraw of that preview; and the close of the dialog (the
// worker stopped and joined) at several moments of a load. Each figure is printed beside its
// goal. Needs a display (Mesa's llvmpipe under Xvfb).
// BM_PreviewMixedStall: the preview of a large mixed drawing (tests/support/RandomMixDxf.h, a
// parts sheet's mix, 150 000 and 605 801 entities) from the selection to its whole picture while
// the window's thread runs its main loop: the longest stall of that thread, and the resident
// memory the preview leaves once the dialog is gone.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <wx/timer.h>

#include "app/ui/frame/QKPreviewView.h"
#include "app/ui/framecore/PreviewWorker.h"
#include "bench/BenchMemory.h"
#include "bench/BenchPrimitives.h"
#include "bench/BenchToolkit.h"
#include "bench/ui/Dxf100k.h"
#include "bench/ui/FrameBench.h"
#include "platform/Text.h"
#include "tests/support/MainLoop.h"
#include "tests/support/RandomMixDxf.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using k7mbench::Clock;
using k7mbench::msBetween;

// A frame holding a preview view of the dialog's size, and the 100k DXF.
class PreviewBench {
 public:
  bool start(benchmark::State& state) {
    if (!k7mbench::startWindows(state)) return false;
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
  static void pump(int rounds = 1) { k7mbench::pump(rounds, 0); }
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
    longest = std::max(longest, msBetween(start, Clock::now()));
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

// The preview's whole picture is on the screen: the view says so where it draws a large one in
// slices, else the first frame after it held the file.
template <class View>
bool wholeShown(View& view, const std::wstring& file, Clock::time_point held) {
  if constexpr (requires { view.wholePath(); }) {
    (void)held;
    return view.wholePath() == file;
  } else {
    return view.shownPath() == file && view.lastFrameEnd() > held;
  }
}

// range(0) entities. From the selection of the file to its whole picture in a preview of the
// dialog's size, the window's thread running its main loop with a timer every 10 ms: the longest
// time between two of its ticks (stall_ms; goal: at most 100; stall_read_ms: up to the read
// preview's hand-over to the view), from the selection to the whole
// picture (whole_s) and from the file read to it (draw_s), the frames drawn meanwhile and the longest of them (frame_max_ms). Then the
// dialog goes (its worker first, then the preview's window): the resident set it leaves above
// what the process held before the selection (left_MiB), the heap still in use of it
// (heap_left_MiB), and the peak rise meanwhile.
void BM_PreviewMixedStall(benchmark::State& state) {
  if (!k7mbench::startMainLoop(state)) return;
  const int entities = static_cast<int>(state.range(0));
  k7mtest::TempDir folder;
  const fs::path dxf = k7mtest::writeRandomMixDxf(folder.path(), entities, k7mtest::RandomMix::PartsSheet,
                                                   "mixed" + std::to_string(entities) + ".dxf");
  const std::wstring file = platform::fromUtf8(dxf.string());
  double stall = 0, stallRead = 0, frameMax = 0, wholeS = 0, drawS = 0, left = 0, peak = 0, inUse = 0;
  int frames = 0;
  size_t items = 0;
  for (auto _ : state) {
    state.PauseTiming();
    k7mbench::resetPeak();
    const double before = k7mbench::statusMb("VmRSS:");
    const double inUseBefore = k7mbench::heapInUseMb();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(460, 560));
    auto* view = new CQKPreviewView(frame, wxSize(446, 540));
    frame->Show();
    k7mtest::runMainLoopFor(std::chrono::milliseconds(300));
    auto worker = std::make_unique<PreviewWorker>(*view);
    Clock::time_point lastTick = Clock::now(), lastFrame{};
    double maxGap = 0;
    int drawn = 0;
    wxTimer timer(frame);
    double maxGapRead = 0;
    bool isHeld = false;
    frame->Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      const Clock::time_point now = Clock::now();
      maxGap = std::max(maxGap, msBetween(lastTick, now));
      if (!isHeld) maxGapRead = maxGap;
      lastTick = now;
    }, timer.GetId());
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    lastTick = start;
    timer.Start(10);
    worker->select(file);
    Clock::time_point held{};
    const bool read = k7mtest::runMainLoopUntil([&] {
      if (view->lastFrameEnd() != lastFrame) {
        lastFrame = view->lastFrameEnd();
        if (held != Clock::time_point{}) ++drawn;
      }
      if (held == Clock::time_point{} && view->shownPath() == file && view->itemCount() > 0) held = Clock::now();
      isHeld = held != Clock::time_point{};
      return isHeld;
    }, std::chrono::minutes(10));
    double longestFrame = 0;
    const bool whole = read && k7mtest::runMainLoopUntil([&] {
      if (view->lastFrameEnd() != lastFrame) {
        lastFrame = view->lastFrameEnd();
        longestFrame = std::max(longestFrame, std::chrono::duration<double, std::milli>(view->lastFrameTime()).count());
        ++drawn;
      }
      return wholeShown(*view, file, held);
    }, std::chrono::minutes(10));
    const Clock::time_point shown = Clock::now();
    timer.Stop();
    state.PauseTiming();
    if (!whole) state.SkipWithError("no whole preview");
    stall = std::max(stall, std::max(maxGap, msBetween(lastTick, shown)));
    stallRead = std::max(stallRead, maxGapRead);
    wholeS = msBetween(start, shown) / 1000.0;
    drawS = msBetween(held, shown) / 1000.0;
    frames = drawn;
    frameMax = std::max(frameMax, longestFrame);
    items = view->itemCount();
    // The dialog closes: its worker ends, then the preview's window goes.
    worker.reset();
    frame->Destroy();
    k7mtest::runMainLoopFor(std::chrono::milliseconds(300));
    PreviewBench::pump(5);  // the windows' deletion, at idle time
    left = k7mbench::statusMb("VmRSS:") - before;
    inUse = k7mbench::heapInUseMb() - inUseBefore;
    peak = std::max(peak, k7mbench::statusMb("VmHWM:") - before);
    state.ResumeTiming();
  }
  state.counters["entities"] = entities;
  state.counters["primitives"] = static_cast<double>(items);
  state.counters["stall_ms"] = stall;
  state.counters["stall_read_ms"] = stallRead;
  state.counters["whole_s"] = wholeS;
  state.counters["draw_s"] = drawS;
  state.counters["frames"] = frames;
  state.counters["frame_max_ms"] = frameMax;
  state.counters["left_MiB"] = left;
  state.counters["heap_left_MiB"] = inUse;
  state.counters["peak_rise_MiB"] = peak;
  state.SetLabel("goal: stall_ms <= 100, left_MiB small");
}
BENCHMARK(BM_PreviewMixedStall)->ArgName("entities")->Arg(150000)->Arg(605801)->Unit(benchmark::kSecond)
    ->Iterations(1)->UseRealTime();

}  // namespace

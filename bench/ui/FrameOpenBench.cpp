// Opening drawings as the main window does: a DXF of 100k entities (25k closed squares of four
// lines each) read, joined into contours, fitted and drawn in the main view until its first
// frame; a drawing file of 10k contours read into an empty drawing. The peak resident memory of
// the process is reported with the DXF case. The DXF case needs a display (Mesa under Xvfb).
// BM_OpenRandomCrossingStall: the background open of honest random crossing DXFs of 150 000,
// 300 000 and 600 000 entities while the window's thread runs its main loop, and the longest
// stall of that thread.
// BM_OpenRandomMixToWholePicture: the open of a random drawing of the operators' mix (or of lines
// alone) of 150 000, 300 000 and 605 801 entities, then one wheel notch: the time and frames up to
// the whole picture each time, and the longest frame.
// BM_SelectOneContourToWholePicture: the mixed random drawing of 150 000 and 605 801 entities
// opened and whole on the screen, then a click that selects one contour: the time and frames up
// to the whole picture again.
// BM_AddRandomCrossingStall: the random crossing files of 150 000 and 605 801 entities added to a
// small drawing by the Open command (Ctrl+O), and the longest stall of that thread.
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <wx/app.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <wx/timer.h>

#include "app/core/SysParaHost.h"
#if __has_include("app/core/LoadProgress.h")
#include "app/core/LoadProgress.h"
#endif
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/MainView.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "bench/BenchFiles.h"
#include "bench/BenchMemory.h"
#include "bench/BenchToolkit.h"
#include "bench/ui/Dxf100k.h"
#include "bench/ui/FrameBench.h"
#include "app/ui/framecore/DocumentController.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/support/MainLoop.h"
#include "tests/support/DocumentUiStandIn.h"
#include "tests/support/RandomCrossingDxf.h"
#include "tests/support/RandomMixDxf.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

using k7mbench::Clock;
using k7mbench::msBetween;

class NullView final : public IFileLoadView {
 public:
  void setLoading(bool) override {}
  void appendLoadingPreview(std::vector<std::vector<Point2d>>) override {}
  void clearLoadingPreview() override {}
  void showBox(const Rect2d&) override {}
  Rect2d workArea() const override { return Rect2d(0, 0, 1000, 1000); }
  void clearSimTrack() override {}
  void appendOperatorLog(const std::wstring&, uint32_t, bool, bool) override {}
};

void BM_OpenDxf100kToFirstFrame(benchmark::State& state) {
  if (!k7mbench::startWindows(state)) return;
  k7mtest::TempDir folder;
  const fs::path file = k7mbench::dxfOf100kEntities(folder.path(), state.range(0) != 0);
  k7mbench::MainViewFrame window;
  CMainView* view = window.view;
  k7mbench::pump(20, 0);
  if (!window.current(state)) return;
  k7mbench::MainViewPort port(view);
  ViewFileLoader loader(port, getGraphManager(), getCmdDeque(), *getSysParaBlock());
  size_t graphs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::clearMainDrawing();
    state.ResumeTiming();
    if (!loader.loadDxf(platform::fromUtf8(file.string()))) state.SkipWithError("load failed");
    view->drawFrame();
    glFinish();
    state.PauseTiming();
    graphs = getGraphManager().graphs.size();
    state.ResumeTiming();
  }
  state.counters["contours"] = static_cast<double>(graphs);
  state.counters["peak_rss_MiB"] = k7mbench::statusMb("VmHWM:");
  window.close();
  k7mbench::pump(5, 0);  // the frame's deletion, at idle time
}
BENCHMARK(BM_OpenDxf100kToFirstFrame)->ArgName("separate")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenDrawingFile10k(benchmark::State& state) {
  k7mtest::TempDir folder;
  NullView view;
  ViewFileLoader loader(view, getGraphManager(), getCmdDeque(), *getSysParaBlock());
  // 10k closed squares written once as a drawing file.
  const fs::path dxf = folder.path() / "squares10k.dxf";
  {
    std::ofstream out(dxf);
    out << "0\nSECTION\n2\nENTITIES\n";
    for (int i = 0; i < 10000; ++i) {
      const double x = (i % 100) * 12.0, y = (i / 100) * 12.0;
      out << "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n" << x << "\n20\n" << y << "\n10\n" << x + 10 << "\n20\n" << y
          << "\n10\n" << x + 10 << "\n20\n" << y + 10 << "\n10\n" << x << "\n20\n" << y + 10 << "\n";
    }
    out << "0\nENDSEC\n0\nEOF\n";
  }
  fixtures::clearMainDrawing();
  if (!loader.loadDxf(platform::fromUtf8(dxf.string()))) {
    state.SkipWithError("fixture failed");
    return;
  }
  const size_t contours = getGraphManager().graphs.size();
  const fs::path drawing = folder.path() / "contours10k.jwd";
  if (!loader.saveDrawing(platform::fromUtf8(drawing.string()), true)) {
    state.SkipWithError("save failed");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::clearMainDrawing();
    state.ResumeTiming();
    if (!loader.loadDrawing(platform::fromUtf8(drawing.string()))) state.SkipWithError("load failed");
  }
  state.counters["contours"] = static_cast<double>(contours);
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(drawing)) / (1024.0 * 1024.0);
  fixtures::clearMainDrawing();
}
BENCHMARK(BM_OpenDrawingFile10k)->Unit(benchmark::kMillisecond)->Iterations(5);

// The open of a random crossing DXF of range(0) entities (tests/support/RandomCrossingDxf.h) into
// the empty drawing with the shipped import settings, read, joined and ordered on a thread of its
// own as the loader thread does,
// into a real main view with its loading preview, while the window's thread runs its main loop:
// a timer of the frame every 10 ms, an update handler that looks at the drawing at idle time as
// the ribbon's do (under the drawing's lock), the frames the view asks for. Reported: the longest
// time between two handled timer events (the window thread's longest stall) while the file was
// read and converted (stall_read_ms), up to the end of the open (stall_open_ms; goal: at most
// 100 ms) and up to the first frame that shows the whole drawing (stall_ms); the open's time, its
// peak resident set, how long that frame took to come (first_frame_ms), and the longest
// frame of the view while it showed the loading preview (loading_frame_max_ms), and after the
// open up to the whole drawing: the longest frame and the frames seen (drawing_frame_max_ms,
// drawing_frames).
// With K7M_BENCH_READ_ONLY=1 the open is cancelled once the file is read (where the program can
// cancel), and the open's figures are those of the read. The read's figure is also written to
// stderr the moment the read ends.
void BM_OpenRandomCrossingStall(benchmark::State& state) {
  if (!k7mbench::startMainLoop(state)) return;
  const int entities = static_cast<int>(state.range(0));
  const bool readOnly = std::getenv("K7M_BENCH_READ_ONLY") && std::string(std::getenv("K7M_BENCH_READ_ONLY")) == "1";
  k7mtest::TempDir folder;
  const fs::path file = k7mtest::writeRandomCrossingDxf(folder.path(), entities, "crossing" + std::to_string(entities) + ".dxf");
  k7mbench::keepGenerated(file);
  k7mbench::MainViewFrame window;
  wxFrame* frame = window.frame;
  CMainView* view = window.view;
  if (!window.settle(state)) return;
  k7mbench::lookAtDrawingAtIdle(frame);
  const k7mbench::ShippedImportSettings import;
  k7mbench::MainViewPort port(view, true);
  ViewFileLoader loader(port, getGraphManager(), getCmdDeque(), *getSysParaBlock());
  const int batches = (entities + ViewFileLoader::kDxfBatch - 1) / ViewFileLoader::kDxfBatch;
  double stallRead = 0, stallOpen = 0, stall = 0, openS = 0, firstFrameMs = 0, peak = 0, loadingFrame = 0;
  double drawingFrame = 0;
  int framesToDrawing = 0;
  size_t contours = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::clearMainDrawing();
    k7mbench::resetPeak();
    const double before = k7mbench::statusMb("VmRSS:");
    state.ResumeTiming();
    std::atomic<bool> read{false}, done{false};
    std::mutex gapMutex;
    Clock::time_point lastTick = Clock::now();
    double maxGap = 0, maxGapRead = 0, maxLoadingFrame = 0, maxDrawingFrame = 0;
    int drawingFrames = 0;
    Clock::time_point lastFrameSeen{};
    wxTimer timer(frame);
    frame->Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      const Clock::time_point now = Clock::now();
      std::lock_guard guard(gapMutex);
      maxGap = std::max(maxGap, msBetween(lastTick, now));
      if (!read) maxGapRead = maxGap;
      const double frameMs = std::chrono::duration<double, std::milli>(view->lastFrameTime()).count();
      if (view->isLoading()) maxLoadingFrame = std::max(maxLoadingFrame, frameMs);
      else if (done && view->lastFrameEnd() != lastFrameSeen) {
        maxDrawingFrame = std::max(maxDrawingFrame, frameMs);
        ++drawingFrames;
      }
      lastFrameSeen = view->lastFrameEnd();
      lastTick = now;
    }, timer.GetId());
#if __has_include("app/core/LoadProgress.h")
    LoadProgress progress;
#endif
    loader.onDxfBatch = [&](int batch, const Rect2d&) {
      if (batch != batches) return;
      read = true;
      std::fprintf(stderr, "%d entities: read, longest stall so far %.1f ms\n", entities, maxGapRead);
#if __has_include("app/core/LoadProgress.h")
      if (readOnly) progress.cancel();
#endif
    };
    const Clock::time_point start = Clock::now();
    lastTick = start;
    timer.Start(10);
    std::thread loaderThread([&] {
#if __has_include("app/core/LoadProgress.h")
      loader.loadDxf(platform::fromUtf8(file.string()), &progress);
#else
      loader.loadDxf(platform::fromUtf8(file.string()));
#endif
      done = true;
    });
    k7mtest::runMainLoopUntil([&] { return done.load(); }, std::chrono::hours(4));
    loaderThread.join();
    const Clock::time_point loaded = Clock::now();
    double maxGapOpen = 0;
    {
      std::lock_guard guard(gapMutex);
      maxGapOpen = std::max(maxGap, msBetween(lastTick, loaded));
    }
    // Up to the first frame that shows the whole drawing (a large one comes in over several): the
    // view leaves its loading state in order with the loader's last fit.
    k7mtest::runMainLoopUntil([&] { return !view->isLoading(); }, std::chrono::minutes(5));
    const Clock::time_point ended = Clock::now();
    view->Refresh(false);
    k7mbench::waitForWholeFrame(view, ended, std::chrono::minutes(5));
    const Clock::time_point shown = Clock::now();
    timer.Stop();
    state.PauseTiming();
    {
      std::lock_guard guard(gapMutex);
      maxGap = std::max(maxGap, msBetween(lastTick, shown));
      stall = std::max(stall, maxGap);
      stallOpen = std::max(stallOpen, maxGapOpen);
      stallRead = std::max(stallRead, maxGapRead);
      loadingFrame = std::max(loadingFrame, maxLoadingFrame);
      drawingFrame = std::max(drawingFrame, maxDrawingFrame);
      framesToDrawing = drawingFrames;
    }
    openS = msBetween(start, loaded) / 1000.0;
    firstFrameMs = msBetween(loaded, shown);
    peak = std::max(peak, k7mbench::statusMb("VmHWM:") - before);
    contours = k7mbench::contourCount();
    loader.onDxfBatch = nullptr;
    state.ResumeTiming();
  }
  state.counters["entities"] = entities;
  state.counters["contours"] = static_cast<double>(contours);
  state.counters["stall_read_ms"] = stallRead;
  state.counters["stall_open_ms"] = stallOpen;
  state.counters["loading_frame_max_ms"] = loadingFrame;
  state.counters["drawing_frame_max_ms"] = drawingFrame;
  state.counters["drawing_frames"] = framesToDrawing;
  state.counters["stall_ms"] = stall;
  state.counters["open_s"] = openS;
  state.counters["first_frame_ms"] = firstFrameMs;
  state.counters["peak_rss_rise_MiB"] = peak;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  state.SetLabel(readOnly ? "read only; goal: stall_open_ms <= 100" : "goal: stall_open_ms <= 100");
  window.close();
}
BENCHMARK(BM_OpenRandomCrossingStall)->ArgName("entities")->Arg(150000)->Arg(300000)->Arg(600000)
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// The document side of the main window for the add: the open dialog answers with the file, the
// end of a background load is taken over on the window's thread as the frame does.
class AddUi final : public k7mtest::DocumentUiStandIn {
 public:
  std::optional<FileChoice> chooseFile(Dialog) override { return choice; }
  void loadFinished() override {
    wxTheApp->CallAfter([this] {
      if (document) document->finishBackgroundLoad();
    });
  }
  std::optional<FileChoice> choice;
  DocumentController* document = nullptr;
};

// The add of a random crossing DXF of range(0) entities (tests/support/RandomCrossingDxf.h) to a
// drawing of 200 such entities, as the Open command (Ctrl+O) of the main window adds it with the
// shipped import settings: the command run on the window's thread while it runs its main loop
// (a timer every 10 ms, an update handler that looks at the drawing at idle time as the ribbon's
// do, the frames the view asks for). Reported: the longest time between two handled timer events
// (the window thread's longest stall) from the command up to the end of the add (stall_add_ms;
// goal: at most 100 ms; stall_add_frame_ms: the view's frame that ended in that longest stall, 0
// when none did) and up to the first frame that shows the whole drawing (stall_ms); the
// add's time (add_s), the longest frame of the view while it showed the loading preview
// (loading_frame_max_ms), how long the whole drawing took to come after the add (first_frame_ms),
// the longest frame of the view meanwhile (drawing_frame_max_ms) and the contours added.
void BM_AddRandomCrossingStall(benchmark::State& state) {
  if (!k7mbench::startMainLoop(state)) return;
  const int entities = static_cast<int>(state.range(0));
  k7mtest::TempDir folder;
  const fs::path file = k7mtest::writeRandomCrossingDxf(folder.path(), entities, "crossing" + std::to_string(entities) + ".dxf");
  k7mbench::keepGenerated(file);
  const fs::path small = k7mtest::writeRandomCrossingDxf(folder.path(), 200, "small.dxf");
  k7mbench::MainViewFrame window;
  wxFrame* frame = window.frame;
  CMainView* view = window.view;
  if (!window.settle(state)) return;
  k7mbench::lookAtDrawingAtIdle(frame);
  const k7mbench::ShippedImportSettings import;
  k7mbench::MainViewPort port(view, true);
  ViewFileLoader loader(port, getGraphManager(), getCmdDeque(), *getSysParaBlock());
  AddUi ui;
  ui.choice = FileChoice{platform::fromUtf8(file.string()), platform::fromUtf8(file.filename().string()), 1};
  DocumentController document(ui, loader, getGraphManager(), getCmdDeque(), *getSysParaBlock(), nullptr,
                              folder.path() / "autosave.jwd");
  ui.document = &document;
  document.startThreads();
  double stallAdd = 0, stallAddFrame = 0, stall = 0, addS = 0, firstFrameMs = 0, drawingFrame = 0, loadingFrame = 0;
  size_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::clearMainDrawing();
    loader.loadDxf(platform::fromUtf8(small.string()));
    const size_t before = k7mbench::contourCount();
    view->Refresh(false);
    k7mtest::runMainLoopUntil([&] { return !view->isLoading() && !view->drawingPending(); }, std::chrono::minutes(1));
    state.ResumeTiming();
    std::mutex gapMutex;
    double maxGap = 0, maxGapFrame = 0, maxDrawingFrame = 0, maxLoadingFrame = 0;
    bool ended = false;
    Clock::time_point lastTick = Clock::now(), lastFrameSeen = view->lastFrameEnd();
    wxTimer timer(frame);
    frame->Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      const Clock::time_point now = Clock::now();
      std::lock_guard guard(gapMutex);
      const double frameMs = std::chrono::duration<double, std::milli>(view->lastFrameTime()).count();
      if (msBetween(lastTick, now) > maxGap) {
        maxGap = msBetween(lastTick, now);
        if (!ended) maxGapFrame = view->lastFrameEnd() > lastTick ? frameMs : 0.0;
      }
      if (view->isLoading()) maxLoadingFrame = std::max(maxLoadingFrame, frameMs);
      else if (ended && view->lastFrameEnd() != lastFrameSeen) maxDrawingFrame = std::max(maxDrawingFrame, frameMs);
      lastFrameSeen = view->lastFrameEnd();
      lastTick = now;
    }, timer.GetId());
    bool called = false;
    const Clock::time_point start = Clock::now();
    lastTick = start;
    timer.Start(10);
    // Ctrl+O, handled by the window's thread: the dialog answers at once with the file.
    wxTheApp->CallAfter([&] {
      document.onFileOpen();
      called = true;
    });
    k7mtest::runMainLoopUntil([&] { return called && !document.loading() && !view->isLoading(); }, std::chrono::hours(4));
    const Clock::time_point done = Clock::now();
    double maxGapAdd = 0;
    {
      std::lock_guard guard(gapMutex);
      maxGapAdd = std::max(maxGap, msBetween(lastTick, done));
      ended = true;
    }
    view->Refresh(false);
    k7mbench::waitForWholeFrame(view, done, std::chrono::minutes(10));
    const Clock::time_point shown = Clock::now();
    timer.Stop();
    state.PauseTiming();
    {
      std::lock_guard guard(gapMutex);
      maxGap = std::max(maxGap, msBetween(lastTick, shown));
      if (maxGapAdd > stallAdd) stallAddFrame = maxGapFrame;
      stallAdd = std::max(stallAdd, maxGapAdd);
      stall = std::max(stall, maxGap);
      drawingFrame = std::max(drawingFrame, maxDrawingFrame);
      loadingFrame = std::max(loadingFrame, maxLoadingFrame);
    }
    addS = msBetween(start, done) / 1000.0;
    firstFrameMs = msBetween(done, shown);
    added = k7mbench::contourCount() - before;
    k7mtest::runMainLoopFor(std::chrono::milliseconds(50));  // what finishing the add queued
    state.ResumeTiming();
  }
  document.stopThreads();
  state.counters["entities"] = entities;
  state.counters["contours_added"] = static_cast<double>(added);
  state.counters["stall_add_ms"] = stallAdd;
  state.counters["stall_add_frame_ms"] = stallAddFrame;
  state.counters["stall_ms"] = stall;
  state.counters["add_s"] = addS;
  state.counters["first_frame_ms"] = firstFrameMs;
  state.counters["drawing_frame_max_ms"] = drawingFrame;
  state.counters["loading_frame_max_ms"] = loadingFrame;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
  state.SetLabel("goal: stall_add_ms <= 100");
  window.close();
}
BENCHMARK(BM_AddRandomCrossingStall)->ArgName("entities")->Arg(150000)->Arg(605801)
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Loads the file on a thread of its own, as the document's loader thread does, while the window's
// loop runs; returns when the load has ended.
void loadWhileTheLoopRuns(ViewFileLoader& loader, const fs::path& file) {
  std::atomic<bool> done{false};
  std::thread loaderThread([&] {
    loader.loadDxf(platform::fromUtf8(file.string()));
    done = true;
  });
  k7mtest::runMainLoopUntil([&] { return done.load(); }, std::chrono::hours(4));
  loaderThread.join();
}

// range(0) entities of the mix of an operator's random file (tests/support/RandomMixDxf.h), or of
// lines alone (range(1) = 1), opened in the background into a real main view of 1200 x 900 while
// the window's thread runs its main loop, as the program's open does; then one wheel notch in at
// the view's middle. Reported: the open (open_s), the time from the start of the open to the
// first frame that shows the whole drawing (to_whole_s) and from the end of the open
// (whole_after_open_s), the frames of the view meanwhile (frames) and the longest
// (frame_max_ms); after the notch, the time up to the whole picture (zoom_whole_s), its frames
// (zoom_frames) and the longest (zoom_frame_max_ms); the longest stall of the window's thread
// from the open's end to the whole picture after the notch (stall_ms).
void BM_OpenRandomMixToWholePicture(benchmark::State& state) {
  if (!k7mbench::startMainLoop(state)) return;
  const int entities = static_cast<int>(state.range(0));
  const bool lines = state.range(1) == 1;
  k7mtest::TempDir folder;
  const fs::path file = k7mtest::writeRandomMixDxf(folder.path(), entities,
                                                   lines ? k7mtest::RandomMix::LinesOnly : k7mtest::RandomMix::Mixed,
                                                   (lines ? "lines" : "mix") + std::to_string(entities) + ".dxf");
  k7mbench::keepGenerated(file);
  k7mbench::MainViewFrame window;
  CMainView* view = window.view;
  if (!window.settle(state)) return;
  const k7mbench::ShippedImportSettings import;
  k7mbench::MainViewPort port(view, true);
  ViewFileLoader loader(port, getGraphManager(), getCmdDeque(), *getSysParaBlock());
  k7mbench::FrameClock clock(view);
  double openS = 0, toWhole = 0, wholeAfterOpen = 0, frameMax = 0, zoomWhole = 0, zoomFrameMax = 0, stall = 0;
  int frames = 0, zoomFrames = 0;
  size_t contours = 0;
  const auto whole = [view](Clock::time_point after) {
    return k7mbench::waitForWholeFrame(view, after, std::chrono::minutes(30));
  };
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::clearMainDrawing();
    view->zoomExtents();
    k7mtest::runMainLoopFor(std::chrono::milliseconds(200));
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    loadWhileTheLoopRuns(loader, file);
    const Clock::time_point loaded = Clock::now();
    clock.reset();
    // The stall: the longest time between two handled timer events.
    Clock::time_point lastTick = loaded;
    double maxGap = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      const Clock::time_point now = Clock::now();
      maxGap = std::max(maxGap, msBetween(lastTick, now));
      lastTick = now;
    });
    timer.Start(10);
    k7mtest::runMainLoopUntil([&] { return !view->isLoading(); }, std::chrono::minutes(5));
    if (!whole(loaded)) state.SkipWithError("the whole drawing did not come");
    const Clock::time_point shown = Clock::now();
    frames = clock.frames;
    frameMax = clock.longestMs;
    clock.reset();
    // One wheel notch in, at the middle of the view.
    const wxSize size = view->GetClientSize();
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.SetEventObject(view);
    wheel.m_x = size.x / 2;
    wheel.m_y = size.y / 2;
    wheel.m_wheelRotation = 120;
    wheel.m_wheelDelta = 120;
    wheel.m_linesPerAction = 3;
    wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    const Clock::time_point notched = Clock::now();
    view->GetEventHandler()->ProcessEvent(wheel);
    if (!whole(notched)) state.SkipWithError("the whole drawing did not come after the notch");
    const Clock::time_point zoomed = Clock::now();
    timer.Stop();
    state.PauseTiming();
    maxGap = std::max(maxGap, msBetween(lastTick, zoomed));
    openS = msBetween(start, loaded) / 1000.0;
    toWhole = msBetween(start, shown) / 1000.0;
    wholeAfterOpen = msBetween(loaded, shown) / 1000.0;
    zoomWhole = msBetween(notched, zoomed) / 1000.0;
    zoomFrames = clock.frames;
    zoomFrameMax = clock.longestMs;
    stall = maxGap;
    contours = k7mbench::contourCount();
    state.ResumeTiming();
  }
  state.counters["entities"] = entities;
  state.counters["contours"] = static_cast<double>(contours);
  state.counters["open_s"] = openS;
  state.counters["to_whole_s"] = toWhole;
  state.counters["whole_after_open_s"] = wholeAfterOpen;
  state.counters["frames"] = frames;
  state.counters["frame_max_ms"] = frameMax;
  state.counters["zoom_whole_s"] = zoomWhole;
  state.counters["zoom_frames"] = zoomFrames;
  state.counters["zoom_frame_max_ms"] = zoomFrameMax;
  state.counters["stall_ms"] = stall;
  state.SetLabel(lines ? "lines only" : "mix; goals: x2.3 a doubling, zoom_whole_s within 2x of lines only");
  window.close();
}
BENCHMARK(BM_OpenRandomMixToWholePicture)
    ->ArgNames({"entities", "lines"})
    ->Args({150000, 0})->Args({300000, 0})->Args({605801, 0})
    ->Args({150000, 1})->Args({300000, 1})->Args({605801, 1})
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// range(0) entities of the operators' mix opened as BM_OpenRandomMixToWholePicture opens them and
// drawn whole (not timed); then a left click (as the view's mouse handlers pass it on) on the
// start of the middle contour, which selects it. Reported: the time from the click to the first frame that shows the whole drawing again
// (select_whole_ms), its frames (select_frames) and the longest (select_frame_max_ms); the
// frames that drew the whole paths' picture anew (whole_pictures), and the builds of the paths'
// batch (batch_builds) meanwhile.
void BM_SelectOneContourToWholePicture(benchmark::State& state) {
  if (!k7mbench::startMainLoop(state)) return;
  const int entities = static_cast<int>(state.range(0));
  k7mtest::TempDir folder;
  const fs::path file = k7mtest::writeRandomMixDxf(folder.path(), entities, k7mtest::RandomMix::Mixed,
                                                   "mix" + std::to_string(entities) + ".dxf");
  k7mbench::keepGenerated(file);
  k7mbench::MainViewFrame window;
  CMainView* view = window.view;
  if (!window.settle(state)) return;
  const k7mbench::ShippedImportSettings import;
  k7mbench::MainViewPort port(view, true);
  ViewFileLoader loader(port, getGraphManager(), getCmdDeque(), *getSysParaBlock());
  k7mbench::FrameClock clock(view);
  double selectWhole = 0, frameMax = 0;
  int frames = 0;
  uint64_t pictures = 0, builds = 0;
  CGraphManager& manager = getGraphManager();
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::clearMainDrawing();
    view->zoomExtents();
    k7mtest::runMainLoopFor(std::chrono::milliseconds(200));
    loadWhileTheLoopRuns(loader, file);
    const Clock::time_point loaded = Clock::now();
    k7mtest::runMainLoopUntil([&] { return !view->isLoading(); }, std::chrono::minutes(5));
    if (!k7mbench::waitForWholeFrame(view, loaded, std::chrono::minutes(30))) {
      state.SkipWithError("the whole drawing did not come");
      break;
    }
    // The pixel of the middle contour's start (window rows from the top).
    Point2d at;
    IGraph* picked = nullptr;
    {
      std::lock_guard guard(manager.lock);
      manager.deselectAll();
      for (size_t k = manager.graphs.size() / 2; k < manager.graphs.size() && !picked; ++k)
        if (manager.graphs[k] && manager.graphs[k]->type == GlyphType::Contour) picked = manager.graphs[k];
      if (picked) at = xyOf(static_cast<const CGlyContour*>(picked)->startPoint);
    }
    const Clock::time_point deselected = Clock::now();
    view->requestRedraw();
    if (!picked || !k7mbench::waitForWholeFrame(view, deselected, std::chrono::minutes(30))) {
      state.SkipWithError("no contour to pick");
      break;
    }
    const uint64_t wholeBefore = view->pathPicture().wholeDraws(), buildsBefore = manager.drawCache.builds();
    clock.reset();
    state.ResumeTiming();
    const Clock::time_point clicked = Clock::now();
    // The click as the view's mouse handlers hand it on.
    view->core().leftButtonDown({0, 0}, at, false);
    view->core().leftButtonUp({0, 0}, at, false, false);
    view->requestRedraw();
    const bool shown = k7mbench::waitForWholeFrame(view, clicked, std::chrono::minutes(30));
    const Clock::time_point whole = Clock::now();
    state.PauseTiming();
    bool selected = false;
    {
      std::lock_guard guard(manager.lock);
      selected = manager.selection.size() == 1;  // that contour or one crossing it there
    }
    if (!shown || !selected) {
      state.SkipWithError(shown ? "the click selected no contour" : "the whole drawing did not come after the click");
      break;
    }
    selectWhole = msBetween(clicked, whole);
    frames = clock.frames;
    frameMax = clock.longestMs;
    pictures = view->pathPicture().wholeDraws() - wholeBefore;
    builds = manager.drawCache.builds() - buildsBefore;
    state.ResumeTiming();
  }
  state.counters["entities"] = entities;
  state.counters["contours"] = static_cast<double>(k7mbench::contourCount());
  state.counters["select_whole_ms"] = selectWhole;
  state.counters["select_frames"] = frames;
  state.counters["select_frame_max_ms"] = frameMax;
  state.counters["whole_pictures"] = static_cast<double>(pictures);
  state.counters["batch_builds"] = static_cast<double>(builds);
  window.close();
}
BENCHMARK(BM_SelectOneContourToWholePicture)
    ->ArgName("entities")->Arg(150000)->Arg(605801)
    ->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

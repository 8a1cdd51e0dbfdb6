#pragma once
// What the benches of the main window's open and job share: the toolkit started (with a main loop
// where the bench runs one), a frame holding a real main view, the file operations' port over that
// view as the main window gives it, the shipped import settings, and the clock of the view's
// frames. Needs a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <wx/eventfilter.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/MainView.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "bench/BenchToolkit.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/support/MainLoop.h"

namespace k7mbench {

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// The toolkit for a bench that opens windows; false (the bench skipped) without a display.
inline bool startWindows(benchmark::State& state) {
  if (startToolkit()) return true;
  state.SkipWithError("no display");
  return false;
}

// The same, with an active event loop for a bench that runs the window's main loop.
inline bool startMainLoop(benchmark::State& state) {
  if (!startWindows(state)) return false;
  if (!wxEventLoopBase::GetActive()) wxEventLoopBase::SetActive(new wxGUIEventLoop());
  return true;
}

// The contours of the main drawing, counted under its lock.
inline size_t contourCount() {
  std::lock_guard guard(getGraphManager().lock);
  return getGraphManager().graphs.size();
}

// Looks at the drawing at idle time as the ribbon's update handlers do: its contours counted
// whenever its lock is free.
inline void lookAtDrawingAtIdle(wxWindow* window) {
  window->Bind(wxEVT_IDLE, [seen = size_t{0}](wxIdleEvent& event) mutable {
    event.Skip();
    CGraphManager& m = getGraphManager();
    std::unique_lock lock(m.lock, std::try_to_lock);
    if (lock.owns_lock()) seen = m.graphs.size();
  });
}

// Runs the main loop until a frame of the view that ended after `after` left nothing to draw: the
// whole drawing on the screen. False when none came within the time-out.
inline bool waitForWholeFrame(const CMainView* view, Clock::time_point after, Clock::duration timeout) {
  return k7mtest::runMainLoopUntil([&] { return view->lastFrameEnd() > after && !view->drawingPending(); }, timeout);
}

// The file operations' view port over a real main view, as the main window gives it; with
// `redraw`, each change of the loading state or of its preview asks the view for a frame.
class MainViewPort final : public IFileLoadView {
 public:
  explicit MainViewPort(CMainView* view, bool redraw = false) : view_(view), redraw_(redraw) {}
  void setLoading(bool loading) override {
    view_->setLoading(loading);
    redrawIfAsked();
  }
  void appendLoadingPreview(std::vector<std::vector<Point2d>> outlines) override {
    view_->appendLoadingPreview(outlines);
    redrawIfAsked();
  }
  void clearLoadingPreview() override {
    view_->clearLoadingPreview();
    redrawIfAsked();
  }
  void showBox(const Rect2d& box) override { view_->showBox(box); }
  Rect2d workArea() const override { return view_->workArea(); }
  void clearSimTrack() override { view_->clearSimTrack(); }
  void appendOperatorLog(const std::wstring&, uint32_t, bool, bool) override {}

 private:
  void redrawIfAsked() {
    if (redraw_) view_->requestRedraw();
  }

  CMainView* view_;
  bool redraw_;
};

// A frame of the main window's size holding a real main view, shown.
class MainViewFrame {
 public:
  MainViewFrame() : frame(new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1200, 900))),
                    view(new CMainView(frame)) {
    frame->Show();
  }
  ~MainViewFrame() {
    if (frame) frame->Destroy();
  }
  MainViewFrame(const MainViewFrame&) = delete;
  MainViewFrame& operator=(const MainViewFrame&) = delete;

  // The main loop run for 300 ms to settle the frame, then current().
  bool settle(benchmark::State& state) {
    k7mtest::runMainLoopFor(std::chrono::milliseconds(300));
    return current(state);
  }
  // The view's OpenGL context made current; false (the bench skipped, the frame gone) without one.
  bool current(benchmark::State& state) {
    if (view->makeCurrent()) return true;
    state.SkipWithError("no OpenGL context");
    frame->Destroy();
    frame = nullptr;
    return false;
  }
  // The main drawing cleared and the frame gone, the main loop run for 100 ms after.
  void close() {
    fixtures::clearMainDrawing();
    frame->Destroy();
    frame = nullptr;
    k7mtest::runMainLoopFor(std::chrono::milliseconds(100));
  }

  wxFrame* frame;
  CMainView* view;
};

// The import settings the program ships (every clean-up step on, the nearest ordering) for the
// life of the object; the ones before come back after it.
class ShippedImportSettings {
 public:
  ShippedImportSettings() : import_(getSysParaBlock()->graph.importGraph), kept_(import_) {
    import_.IsAutoFilterMicoGraph = true;
    import_.MicoGraphGate = 0.1;
    import_.IsFilteOverlapGraph = true;
    import_.OverlapGate = 0.1;
    import_.IsLinkNearGraph = true;
    import_.NearGarphGate = 0.1;
    import_.IsAutoSmoothGraph = false;
    import_.AutoSortType = 5;
  }
  ~ShippedImportSettings() { import_ = kept_; }
  ShippedImportSettings(const ShippedImportSettings&) = delete;
  ShippedImportSettings& operator=(const ShippedImportSettings&) = delete;

 private:
  ImportGraphSetting& import_;
  const ImportGraphSetting kept_;
};

// Times every paint of one window, from the paint event to the buffer swap it ends with;
// onFrame, where set, is told each frame's time.
class FrameClock final : public wxEventFilter {
 public:
  explicit FrameClock(wxWindow* window, std::function<void(double ms)> onFrame = {})
      : window_(window), onFrame_(std::move(onFrame)) {
    wxEvtHandler::AddFilter(this);
  }
  ~FrameClock() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (inside_ || event.GetEventType() != wxEVT_PAINT || event.GetEventObject() != window_) return Event_Skip;
    inside_ = true;
    const Clock::time_point start = Clock::now();
    window_->GetEventHandler()->ProcessEvent(event);
    const double ms = msBetween(start, Clock::now());
    inside_ = false;
    ++frames;
    longestMs = std::max(longestMs, ms);
    if (onFrame_) onFrame_(ms);
    return Event_Processed;
  }
  void reset() {
    frames = 0;
    longestMs = 0;
  }
  int frames = 0;
  double longestMs = 0;

 private:
  wxWindow* window_;
  std::function<void(double)> onFrame_;
  bool inside_ = false;
};

}  // namespace k7mbench

// Opening drawings as the main window does: a DXF of 100k entities (25k closed squares of four
// lines each) read, joined into contours, fitted and drawn in the main view until its first
// frame; a drawing file of 10k contours read into an empty drawing. The peak resident memory of
// the process is reported with the DXF case. The DXF case needs a display (Mesa under Xvfb).
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <fstream>
#include <mutex>
#include <string>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/MainView.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "bench/BenchMemory.h"
#include "bench/BenchToolkit.h"
#include "bench/ui/Dxf100k.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

void pump() {
  for (int i = 0; i < 5; ++i) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
}

// The file operations' view port over a real main view, as the main window gives it.
class ViewPort final : public IFileLoadView {
 public:
  explicit ViewPort(CMainView* view) : view_(view) {}
  void setLoading(bool loading) override { view_->setLoading(loading); }
  void appendLoadingPreview(std::vector<std::vector<Point2d>> outlines) override {
    view_->appendLoadingPreview(outlines);
  }
  void clearLoadingPreview() override { view_->clearLoadingPreview(); }
  void showBox(const Rect2d& box) override { view_->showBox(box); }
  Rect2d workArea() const override { return view_->workArea(); }
  void clearSimTrack() override { view_->clearSimTrack(); }
  void appendOperatorLog(const std::wstring&, uint32_t, bool, bool) override {}

 private:
  CMainView* view_;
};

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
  if (!k7mbench::startToolkit()) {
    state.SkipWithError("no display");
    return;
  }
  k7mtest::TempDir folder;
  const fs::path file = k7mbench::dxfOf100kEntities(folder.path(), state.range(0) != 0);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(1200, 900));
  auto* view = new CMainView(frame);
  frame->Show();
  for (int i = 0; i < 4; ++i) pump();
  if (!view->makeCurrent()) {
    state.SkipWithError("no OpenGL context");
    frame->Destroy();
    return;
  }
  ViewPort port(view);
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
  fixtures::clearMainDrawing();
  frame->Destroy();
  pump();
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

}  // namespace

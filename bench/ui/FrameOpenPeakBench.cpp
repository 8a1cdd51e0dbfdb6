// BM_OpenMixedPeak: the program's open of a large mixed drawing (tests/support/RandomMixDxf.h, a
// parts sheet's mix: 150 000, 300 000 and 605 801 entities) against k7m-drawing-dump's read of the same file, and what
// New leaves of it. The open runs as the main window runs it: the document's open command on its
// loader thread into a real main view, until the view shows the whole drawing. Reported: the
// peak resident set of this process (program_peak_MiB; base_MiB: what it held before the open) and
// of the dump (dump_peak_MiB, a process of
// its own, getrusage), their ratio (goal: at most 1.5), and after New (the document's command,
// the view drawn again): the resident set above what the process held before the open
// (new_left_MiB) and the heap still in use of it (new_heap_MiB). Needs a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/MainView.h"
#include "app/ui/framecore/DocumentController.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "bench/BenchMemory.h"
#include "bench/BenchPrimitives.h"
#include "bench/BenchToolkit.h"
#include "bench/ui/FrameBench.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/support/DocumentUiStandIn.h"
#include "tests/support/MainLoop.h"
#include "tests/support/RandomMixDxf.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

// The peak resident set of k7m-drawing-dump reading the file (MiB); 0 when it could not run.
double dumpPeakMb(const fs::path& file) {
  const fs::path dump = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "k7m-drawing-dump";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = dump.string(), path = file.string();
  char* argv[] = {program.data(), path.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return 0;
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The document's dialogs: the open dialog chooses the file.
class DocumentUi final : public k7mtest::DocumentUiStandIn {
 public:
  explicit DocumentUi(CMainView* view) : view_(view) {}
  std::optional<FileChoice> chooseFile(Dialog) override { return choice; }
  void repaintView() override { view_->requestRedraw(); }
  std::optional<FileChoice> choice;

 private:
  CMainView* view_;
};

void BM_OpenMixedPeak(benchmark::State& state) {
  if (!k7mbench::startMainLoop(state)) return;
  const int entities = static_cast<int>(state.range(0));
  k7mtest::TempDir folder;
  const fs::path file = k7mtest::writeRandomMixDxf(folder.path(), entities, k7mtest::RandomMix::PartsSheet,
                                                    "mixed" + std::to_string(entities) + ".dxf");
  const double dumpPeak = dumpPeakMb(file);
  k7mbench::MainViewFrame window;
  CMainView* view = window.view;
  if (!window.settle(state)) return;
  setPromptHandler([](const std::wstring&, PromptButtons) { return PromptAnswer::No; });
  k7mbench::MainViewPort port(view, true);
  ViewFileLoader loader(port, getGraphManager(), getCmdDeque(), *getSysParaBlock());
  DocumentUi ui(view);
  DocumentController document(ui, loader, getGraphManager(), getCmdDeque(), *getSysParaBlock(), nullptr,
                              folder.path() / "autosave.K7MFile");
  document.startThreads();
  ui.choice = FileChoice{platform::fromUtf8(file.string()), platform::fromUtf8(file.filename().string()), 1};
  double peak = 0, newLeft = 0, newHeap = 0, openS = 0, base = 0;
  size_t contours = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fixtures::clearMainDrawing();
    k7mbench::resetPeak();
    const double before = k7mbench::statusMb("VmRSS:");
    base = before;
    const double heapBefore = k7mbench::heapInUseMb();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    document.onFileOpen();
    k7mtest::runMainLoopUntil([&] { return !document.loading(); }, std::chrono::hours(1));
    k7mtest::runMainLoopUntil([&] { return !view->isLoading(); }, std::chrono::minutes(5));
    const auto ended = std::chrono::steady_clock::now();
    view->Refresh(false);
    k7mbench::waitForWholeFrame(view, ended, std::chrono::minutes(10));
    state.PauseTiming();
    openS = std::chrono::duration<double>(ended - start).count();
    peak = std::max(peak, k7mbench::statusMb("VmHWM:"));
    contours = k7mbench::contourCount();
    // New, and the view drawn again.
    document.onFileNew();
    const auto renewed = std::chrono::steady_clock::now();
    view->Refresh(false);
    k7mbench::waitForWholeFrame(view, renewed, std::chrono::minutes(1));
    k7mtest::runMainLoopFor(std::chrono::milliseconds(300));
    newLeft = k7mbench::statusMb("VmRSS:") - before;
    newHeap = k7mbench::heapInUseMb() - heapBefore;
    state.ResumeTiming();
  }
  document.stopThreads();
  setPromptHandler(nullptr);
  state.counters["entities"] = entities;
  state.counters["contours"] = static_cast<double>(contours);
  state.counters["open_s"] = openS;
  state.counters["program_peak_MiB"] = peak;
  state.counters["dump_peak_MiB"] = dumpPeak;
  state.counters["base_MiB"] = base;
  state.counters["peak_ratio"] = dumpPeak > 0 ? peak / dumpPeak : 0;
  state.counters["new_left_MiB"] = newLeft;
  state.counters["new_heap_MiB"] = newHeap;
  state.SetLabel("goal: peak_ratio <= 1.5, new_left_MiB small");
  window.close();
}
BENCHMARK(BM_OpenMixedPeak)->ArgName("entities")->Arg(150000)->Arg(300000)->Arg(605801)->Unit(benchmark::kSecond)
    ->Iterations(1)->UseRealTime();

}  // namespace

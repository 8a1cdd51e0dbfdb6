// The main window's transform commands through their handlers on a drawing of 100k four-segment
// contours, all selected: rotate by 90, scale by 200%, mirror and align left, each followed by
// the view's undo. Target: at most 0.5 s per command with its undo.
#include <benchmark/benchmark.h>

#include <cmath>
#include <mutex>

#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/framecore/CommandTable.h"
#include "app/ui/framecore/FrameCommands.h"
#include "app/ui/viewcore/ViewUndo.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/support/FrameCommandPortStandIn.h"

namespace {

// A window that draws nothing; undo and redo are the view's.
class QuietPort final : public k7mtest::FrameCommandPortStandIn {
 public:
  void undo() override { undoViewCommand(getGraphManager(), getCmdDeque(), false); }
  void redo() override { undoViewCommand(getGraphManager(), getCmdDeque(), true); }
  PromptAnswer prompt(const std::wstring&, PromptButtons) override { return PromptAnswer::Cancel; }
};

CGraphManager& drawing() {
  static CGraphManager& m = [] () -> CGraphManager& {
    CGraphManager& mm = getGraphManager();
    constexpr int kCount = 100000;
    const int columns = static_cast<int>(std::sqrt(static_cast<double>(kCount)));
    std::lock_guard guard(mm.lock);
    for (int i = 0; i < kCount; ++i) {
      auto c = fixtures::square(10);
      c->translateXY({20.0 * (i % columns), 20.0 * (i / columns)});
      mm.graphs.push_back(c.release());
    }
    mm.assignGraphIds();
    mm.refreshBounds();
    return mm;
  }();
  return m;
}

void BM_CommandAndUndo100k(benchmark::State& state) {
  CGraphManager& m = drawing();
  static SysParaBlock block;
  QuietPort port;
  FrameCommandTargets targets;
  targets.manager = &m;
  targets.commands = &getCmdDeque();
  targets.block = &block;
  FrameCommands commands(port, targets);
  const int id = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    {
      std::lock_guard guard(m.lock);
      m.selectAll();
    }
    state.ResumeTiming();
    commands.run(id);
    commands.run(cmd::Undo);
  }
  getCmdDeque().clear();
}
// 10222 rotate 90, 10205 scale 200%, 10241 mirror, 10251 align left.
BENCHMARK(BM_CommandAndUndo100k)->Arg(10222)->Arg(10205)->Arg(10241)->Arg(10251)->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

// Frame preparation of the canvas without a GL context: everything the graph manager works out
// per frame (grid, path batch check, marks, labels with their reverse references, handles, start
// marks, jumps) for 5000 graphs, drawn into a painter that draws nothing.
#include <benchmark/benchmark.h>

#include "app/model/drawing/CmdDeque.h"
#include "tests/app/ui/ViewFixtures.h"

namespace {

std::vector<IGraph*> squares(int count) {
  std::vector<IGraph*> out;
  for (int i = 0; i < count; ++i) {
    auto c = fixtures::square(8);
    c->translateXY({10.0 * (i % 100), 10.0 * (i / 100)});
    if (i % 50 == 1) {  // a vision node referring to its neighbours
      c->extras().vision.nodes.resize(1);
      c->extras().vision.nodes[0].refs.byNumber.values = {i, i + 2};
    }
    if (i % 10 == 0) c->fillCraftsEven(2, 0.5, 1);
    out.push_back(c.release());
  }
  return out;
}

void BM_FramePreparation5kGraphs(benchmark::State& state) {
  CGraphManager manager;
  viewfixtures::load(manager, squares(5000));
  for (int i = 0; i < 5000; i += 100) manager.selection.push_back(i);
  for (int i : manager.selection) manager.graphs[static_cast<size_t>(i)]->setSelected(true);
  const Rect2d view(-10, -10, 1010, 510);  // every graph in view, labels shown
  const ViewportPx port{0, 0, 1600, 800};
  manager.draw(view, port, {}, true);  // the first frame builds the path batch
  double shift = 0;
  for (auto _ : state) {
    shift = shift > 5 ? 0 : shift + 0.5;  // a pan of a few pixels per frame
    const Rect2d moved(view.minX + shift, view.minY, view.maxX + shift, view.maxY);
    manager.draw(moved, port, {}, true);
  }
  state.counters["batch builds"] = static_cast<double>(manager.drawCache.builds());
  getCmdDeque().clear();
}
BENCHMARK(BM_FramePreparation5kGraphs)->Unit(benchmark::kMillisecond);

}  // namespace

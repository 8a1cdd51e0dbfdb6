// Scripted editing sessions acting as the main view, then undo all and redo all; and the lock
// discipline of the loader, saver, machining worker and UI threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/app/model/drawing/GraphFixtures.h"

using namespace fixtures;

namespace {

// One graph as it stood at a step. The address is kept so that expectSame can tell the same object
// brought back from an equal copy; it is compared, not followed.
struct GraphState {
  const IGraph* graph;
  int id;
  Rect2d bounds;
  AxisPosition start;
};

struct Snapshot {
  std::vector<GraphState> graphs;
  int count = 0, top = -1;
};

Snapshot snap(const CGraphManager& m) {
  Snapshot s;
  for (const IGraph* g : m.graphs) s.graphs.push_back({g, g->graphId, g->bounds, g->startPos});
  s.count = getCmdDeque().count();
  s.top = getCmdDeque().top();
  return s;
}

// Compares in list order, so a changed order fails too. The size is asserted first because got is
// indexed by the positions of want; a fatal failure leaves only this helper, and the calling test
// goes on.
void expectSame(const Snapshot& want, const Snapshot& got, int step) {
  ASSERT_EQ(got.graphs.size(), want.graphs.size()) << "step " << step;
  EXPECT_EQ(got.top, want.top) << "step " << step;
  for (size_t i = 0; i < want.graphs.size(); ++i) {
    const GraphState& a = want.graphs[i];
    const GraphState& b = got.graphs[i];
    ASSERT_EQ(a.graph, b.graph) << "step " << step << " graph " << i;
    EXPECT_EQ(a.id, b.id) << "step " << step << " graph " << i;
    EXPECT_NEAR(a.bounds.minX, b.bounds.minX, 1e-6) << "step " << step << " graph " << i;
    EXPECT_NEAR(a.bounds.minY, b.bounds.minY, 1e-6) << "step " << step << " graph " << i;
    EXPECT_NEAR(a.bounds.maxX, b.bounds.maxX, 1e-6) << "step " << step << " graph " << i;
    EXPECT_NEAR(a.bounds.maxY, b.bounds.maxY, 1e-6) << "step " << step << " graph " << i;
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(a.start.at(k), b.start.at(k), 1e-6) << "step " << step;
  }
}

}  // namespace

class ScenarioTest : public ManagerTest {
 protected:
  // The view's undo and redo: clear catch and selection, step, rebuild the selection.
  void undo() {
    // The selection holds indices into m.graphs, and the step may insert, remove or reorder
    // graphs, so it is emptied first and rebuilt once the list has settled.
    m.clearCatchAndSelection();
    getCmdDeque().undo();
    m.refreshBounds();
    m.rebuildSelection();
  }
  void redo() {
    m.clearCatchAndSelection();
    getCmdDeque().redo();
    m.refreshBounds();
    m.rebuildSelection();
  }
  // The flagged indices come out ascending, so a sorted copy of the list must equal them. The
  // order in m.selection is free, a double entry is not: {2, 0} passes for graphs 0 and 2, {0, 0,
  // 2} fails.
  void expectSelectionMatchesFlags() {
    std::vector<int> flagged;
    for (size_t i = 0; i < m.graphs.size(); ++i) {
      if (m.graphs[i]->selected) flagged.push_back(static_cast<int>(i));
    }
    std::vector<int> listed = m.selection;
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, flagged);
  }
};

TEST_F(ScenarioTest, EditThenUndoAllAndRedoAll) {
  for (int i = 0; i < 4; ++i) m.graphs.push_back(squareAt(30.0 * i, 0, 10));
  for (int i = 0; i < 3; ++i) m.graphs.push_back(halfDiscAt(30.0 * i, 40, 6));
  for (int i = 0; i < 3; ++i) m.graphs.push_back(openAt(30.0 * i, 80, 10, 8));
  auto* vision = squareAt(200, 200, 5);
  m.graphs.push_back(vision);
  m.assignGraphIds();
  referTo(*vision, {2, 5, 9});
  m.remapNodeRefs(nullptr, VisionNodeRefs, false);
  m.refreshBounds();

  std::vector<Snapshot> states{snap(m)};
  // states[k] holds the drawing after k commands. The first record makes two states and expects
  // top 0, so an edit that pushes no command, or two, fails at once.
  auto record = [&] {
    expectSelectionMatchesFlags();
    states.push_back(snap(m));
    EXPECT_EQ(states.back().top, static_cast<int>(states.size()) - 2);
  };

  // Box selection of the first row, a drag that moves it.
  ASSERT_TRUE(m.selectInBox(Rect2d(-1, -1, 101, 11), false, false));
  ASSERT_TRUE(m.beginMoveSelection({5, 0}, 0.5));
  ASSERT_TRUE(m.moveSelectionTo({5, 20}, 0.5));
  ASSERT_TRUE(m.endMoveSelection({5, 25}, 0.5, false));
  record();
  // A crossing box over the half discs, copied by a drag.
  ASSERT_TRUE(m.selectInBox(Rect2d(75, 45, -5, 38), true, false));
  ASSERT_EQ(m.selection.size(), 3u);
  ASSERT_TRUE(m.beginMoveSelection({0, 40}, 0.5));
  ASSERT_TRUE(m.endMoveSelection({0, 140}, 0.5, true));
  record();
  m.rotate(45, true);
  record();
  m.selectInBox(Rect2d(-50, 30, 200, 60), true, true);
  m.scaleSelection(5, {2, 1, 1, 1, 1, 1});  // replaces the arc contours by spline copies
  record();
  m.selectAll();
  m.scaleSelection(1, {0.5, 0.5, 0.5, 0.5, 0.5, 0.5});
  record();
  m.selectInBox(Rect2d(-100, -100, 300, 300), false, false);
  m.alignSelection(AlignBottom);
  record();
  m.selectOnly(2);
  m.selectNext(std::nullopt, true);
  m.selectAtPoint(m.graphs[8]->bounds.centre(), 100, true);
  ASSERT_TRUE(m.deleteSelection());
  record();
  m.autoSort(1);
  record();
  ASSERT_TRUE(m.selectOnly(0));
  ASSERT_TRUE(m.beginHandleDrag(xyOf(m.graphs[0]->startPos), 0.2));
  ASSERT_TRUE(m.endHandleDrag(xyOf(m.graphs[0]->startPos) + Point2d{-2, -3}));
  record();
  m.translateXY({-7, 3}, false);
  record();
  // The vision contour keeps three reference slots even though graphs have been deleted since; the
  // check after the redo skips a slot whose number is not positive.
  EXPECT_EQ(numbersOf(*vision).size(), 3u);

  const int last = static_cast<int>(states.size()) - 1;
  // Ten records give eleven states and last = 10. k-- tests before it lowers, so the body runs
  // with k from 9 down to 0, and each undo is held against the state before the undone command.
  for (int k = last; k-- > 0;) {
    undo();
    expectSame(states[k], snap(m), k);
    expectSelectionMatchesFlags();
  }
  EXPECT_FALSE(getCmdDeque().canUndo());
  for (int k = 1; k <= last; ++k) {
    redo();
    expectSame(states[k], snap(m), k);
  }
  EXPECT_FALSE(getCmdDeque().canRedo());
  // The node references follow the graphs: every referred graph is in the drawing at its number.
  for (size_t k = 0; k < 3; ++k) {
    const int number = numbersOf(*vision)[k];
    if (number > 0) {
      EXPECT_EQ(m.graphs[number - 1]->graphId, vision->vision().nodes[0].refs.byId.values[k]);
    }
  }
  // Half of the history undone, then dropped: applied and undone commands each free what they own.
  for (int k = 0; k < last / 2; ++k) undo();
  getCmdDeque().clear();
  expectSelectionMatchesFlags();
}

TEST_F(ScenarioTest, LoaderSaverWorkerAndUserShareTheDrawing) {
  std::atomic<bool> stop{false};
  std::atomic<int> saves{0}, works{0};
  // The loader and the user start once the saver and the worker are at it.
  const auto started = [&] {
    while (saves == 0 || works == 0) std::this_thread::yield();
  };
  auto load = [&] {
    started();
    for (int round = 0; round < 40; ++round) {
      std::lock_guard guard(m.lock);
      // The history goes before the graphs, since its commands hold pointers to them.
      getCmdDeque().clear();
      m.clear();
      for (int i = 0; i < 30; ++i) m.insertGraph(squareAt(15.0 * (i % 6), 15.0 * (i / 6), 10), -1);
      m.assignGraphIds();
    }
  };
  auto save = [&] {
    while (!stop) {
      std::lock_guard guard(m.lock);
      double sum = 0;
      for (const IGraph* g : m.graphs) sum += g->bounds.minX + g->graphId;
      // True for every sum but NaN; the condition makes use of the sum, so the reads of the graphs
      // are not idle.
      if (sum >= 0 || sum < 0) ++saves;
    }
  };
  auto work = [&] {
    int n = 0;
    while (!stop) {
      std::lock_guard guard(m.lock);
      // Counted before the empty check: the loader, which fills the drawing, waits in started()
      // until works is above 0, so counting after the continue could leave both waiting for good.
      ++works;
      if (m.graphs.empty()) continue;
      IGraph* g = m.graphs[n++ % m.graphs.size()];
      auto cmd = std::make_unique<COpTranslateCmd>(m);
      // The graph is moved first and the command then describes the move already made; undoing it
      // needs the same graph and offset.
      g->translate6d({0.5, 0, 0, 0, 0, 0});
      cmd->graphs = {g};
      cmd->offset6d = {0.5, 0, 0, 0, 0, 0};
      cmd->is6d = true;
      getCmdDeque().pushTemporary(std::move(cmd));
      if (n % 7 == 0) getCmdDeque().undoTemporary();
    }
  };
  auto edit = [&] {
    started();
    for (int round = 0; !stop && round < 400; ++round) {
      {
        // One guard spans the whole round: the selection's indices would go stale if the loader
        // rebuilt the list between selecting, undoing and redoing.
        std::lock_guard guard(m.lock);
        m.selectInBox(Rect2d(-1, -1, 40, 40), true, false);
        m.translateXY({1, 1}, true);
        if (round % 5 == 0) m.deleteSelection();
        m.selectAtPoint({15, 15}, 0.5, true);
        m.clearCatchAndSelection();
        getCmdDeque().undo();
        m.rebuildSelection();
        m.clearCatchAndSelection();
        getCmdDeque().redo();
        m.rebuildSelection();
      }
      // Queries the ribbon makes without the drawing's lock.
      (void)getCmdDeque().canUndo();
      (void)getCmdDeque().canRedo();
      (void)getCmdDeque().hasTemporary();
    }
  };
  std::thread loader(load), saver(save), worker(work), user(edit);
  loader.join();
  user.join();
  // The loader and the user end by themselves, the saver and the worker only on stop, so it is set
  // between the two pairs of joins; joining the saver earlier would hang.
  stop = true;
  saver.join();
  worker.join();
  std::lock_guard guard(m.lock);
  getCmdDeque().clear();
  // Nothing adds graphs beyond the loader's 30, and deletions can only lower the count.
  EXPECT_LE(m.graphs.size(), 30u);
  for (int i : m.selection) EXPECT_TRUE(i >= 0 && static_cast<size_t>(i) < m.graphs.size());
  EXPECT_GT(saves.load(), 0);
}

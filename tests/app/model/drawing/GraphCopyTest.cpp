// Copy to a point, matrix and loop arrays, the arc test of a base contour, the memory guard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>

#include <unistd.h>

#include "app/core/SysParaHost.h"
#include "tests/app/model/drawing/GraphFixtures.h"

using namespace fixtures;

namespace {

// A group whose copies run out of memory after a number of clones.
class CloneBudgetGroup final : public BoxGroup {
 public:
  CloneBudgetGroup(const Rect2d& box, int* budget) : BoxGroup(box), budget(budget) {}
  std::unique_ptr<IGraph> clone() const override {
    // The test is made before the decrement, so a budget of 5 lets five clones through and the
    // sixth throws. The count keeps falling below zero, so later clones throw too until the test
    // sets it again.
    if ((*budget)-- <= 0) throw std::bad_alloc();
    return BoxGroup::clone();
  }

 private:
  // Not owned. A pointer lets the const clone() count down and lets the test refill the budget
  // while the group is already in the drawing, so the int must outlive all cloning.
  int* budget;
};

// The array copy takes its parameters from the parameter block, which outlives a single test.
// SetUp therefore keeps the block's graph settings before it overwrites them, and TearDown puts
// them back along with the environment and the temporary file.
class CopyTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    block = getSysParaBlock();
    ASSERT_NE(block, nullptr);
    saved = block->graph;
    // The array rows at their table defaults.
    GraphSetting& g = block->graph;
    g.ArrayType = 0;
    g.ArrayRowNum = 3;
    g.ArrayColNum = 3;
    // With 1 the gaps are free space added to the selection's size; with 0 they are the whole step
    // from one cell to the next.
    g.OffsetType = 1;
    g.RowGapVct = 10;
    g.ColGapVct = 10;
    g.RowDir = 1;
    g.ColDir = 1;
    g.LoopArrayLoyoutType = 1;
    g.LoopArrayNum = 4;
    g.LoopArraySpaceAngle = 90;
    g.LoopArraySectorCentralAngle = 360;
  }
  void TearDown() override {
    block->graph = saved;
    ::unsetenv("K7M_MEMINFO");
    // The path stays empty unless injectAvailableMemory ran, so most tests have no file to remove.
    if (!memFile.empty()) std::filesystem::remove(memFile);
    ManagerTest::TearDown();
  }
  GraphSetting& g() { return block->graph; }
  // Lower left corners of the graphs from index `from` on.
  std::vector<Point2d> corners(size_t from) const {
    std::vector<Point2d> out;
    for (size_t k = from; k < m.graphs.size(); ++k) out.push_back({m.graphs[k]->bounds.minX, m.graphs[k]->bounds.minY});
    return out;
  }
  // The process id in the name keeps test processes running side by side off each other's file.
  // The temporary stream closes at the end of its statement, so the text is written before the
  // variable points to it. A second call in the same test overwrites the first file.
  void injectAvailableMemory(const std::string& line) {
    memFile = std::filesystem::temp_directory_path() / ("k7m_copy_meminfo_" + std::to_string(::getpid()));
    std::ofstream(memFile) << "MemTotal: 1000 kB\n" << line << "\n";
    ::setenv("K7M_MEMINFO", memFile.c_str(), 1);
  }

  SysParaBlock* block = nullptr;
  GraphSetting saved;
  std::filesystem::path memFile;
};

// Turns (column, row) cells into the corners expected of copies of a graph at the origin: cell (2,
// 1) with steps of 30 and 15 gives (60, 15).
std::vector<Point2d> times(const std::vector<std::pair<int, int>>& cells, double dx, double dy) {
  std::vector<Point2d> out;
  for (auto [c, r] : cells) out.push_back({c * dx, r * dy});
  return out;
}

}  // namespace

TEST_F(CopyTest, CopyToAPointPutsTheBoxCornerThereAndSelectsTheCopies) {
  auto* a = rectAt(10, 20, 5, 20);
  auto* b = rectAt(25, 30, 5, 10);
  auto* c = squareAt(100, 100, 1);
  fill({a, b, c});
  EXPECT_FALSE(m.copySelectionTo({0, 0}));
  // Set by hand, against the list order, to show that copies follow the selection's order. The box
  // covers a and b only, so its lower left corner is (10, 20) and c has no say in the move.
  m.selection = {1, 0};
  a->setSelected(true);
  b->setSelected(true);
  ASSERT_TRUE(m.copySelectionTo({0, 0}));
  ASSERT_EQ(m.graphs.size(), 5u);
  // Selection order: b's copy first, both moved by (-10, -20).
  EXPECT_EQ(corners(3), (std::vector<Point2d>{{15, 10}, {0, 0}}));
  EXPECT_EQ(m.selection, (std::vector<int>{3, 4}));
  EXPECT_FALSE(a->selected);
  EXPECT_TRUE(m.graphs[3]->selected);
  getCmdDeque().undo();
  EXPECT_EQ(m.graphs.size(), 3u);
  getCmdDeque().redo();
  EXPECT_EQ(m.graphs.size(), 5u);
}

TEST_F(CopyTest, MatrixRunsAsASerpentineWithSpaceOrOffsetSteps) {
  struct Case {
    const char* name;
    int offsetType, colDir, rowDir;
    double dx, dy;
  };
  // A 20 x 5 mm selection: free space of 10 mm gives steps of 30 and 15.
  const Case cases[] = {
      {"space", 1, 1, 1, 30, 15},
      {"offset", 0, 1, 1, 10, 10},
      {"columns left", 1, 0, 1, -30, 15},
      {"rows down", 0, 1, 0, 10, -10},
  };
  // Row 0 runs forward, row 1 back and row 2 forward again. The source's own cell (0, 0) is left
  // out, so 3 x 3 cells make 8 copies.
  const std::vector<std::pair<int, int>> order = {{1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}, {0, 2}, {1, 2}, {2, 2}};
  for (const Case& c : cases) {
    getCmdDeque().clear();
    CGraphManager local;
    local.graphs.push_back(rectAt(0, 0, 20, 5));
    local.selectAll();
    g().OffsetType = c.offsetType;
    g().ColDir = c.colDir;
    g().RowDir = c.rowDir;
    EXPECT_EQ(local.arrayCopy(), ArrayCopyDone) << c.name;
    std::vector<Point2d> got;
    for (size_t k = 1; k < local.graphs.size(); ++k) got.push_back({local.graphs[k]->bounds.minX, local.graphs[k]->bounds.minY});
    EXPECT_EQ(got, times(order, c.dx, c.dy)) << c.name;
    EXPECT_TRUE(local.selection.empty()) << c.name;
    EXPECT_FALSE(local.graphs[0]->selected) << c.name;
    // The recorded command belongs to `local`, which ends with this iteration, so it must leave
    // the shared queue first.
    getCmdDeque().clear();
  }
}

TEST_F(CopyTest, MatrixCopiesEveryCellInSelectionOrderAndUndoesInOneStep) {
  auto* a = squareAt(0, 0, 10);
  auto* b = squareAt(0, 20, 10);
  fill({a, b});
  m.selection = {1, 0};
  g().ArrayRowNum = 2;
  g().ArrayColNum = 2;
  g().OffsetType = 0;
  ASSERT_EQ(m.arrayCopy(), ArrayCopyDone);
  // Cells (1,0), (1,1), (0,1), each b then a.
  EXPECT_EQ(corners(2), (std::vector<Point2d>{{10, 20}, {10, 0}, {10, 30}, {10, 10}, {0, 30}, {0, 10}}));
  EXPECT_EQ(getCmdDeque().count(), 1);
  getCmdDeque().undo();
  EXPECT_EQ(m.graphs, (std::vector<IGraph*>{a, b}));

  // A single cell is the source itself: the call still succeeds, clears the selection and records
  // a command that holds no graphs. The cleared selection is why the next call finds nothing
  // selected.
  g().ArrayRowNum = 1;
  g().ArrayColNum = 1;
  m.selectAll();
  ASSERT_EQ(m.arrayCopy(), ArrayCopyDone);
  EXPECT_EQ(m.graphs.size(), 2u);
  EXPECT_TRUE(m.selection.empty());
  auto* empty = dynamic_cast<COpCopyCmd*>(getCmdDeque().current());
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->graphs.empty());
  EXPECT_EQ(m.arrayCopy(), ArrayCopyNothingSelected);
}

TEST_F(CopyTest, LoopPlacesCopiesByCountOrStepAboutTheLongestArc) {
  struct Case {
    const char* name;
    int layout, count;
    double space, sector;
    // Turns expected of the copies, in degrees. By count, a full turn is divided by the count (360
    // / 4 = 90), since a last copy at 360 would land on the source; a smaller sector is divided by
    // one less (180 / 3 = 60), so the last copy lies on its end.
    std::vector<double> angles;
  };
  const Case cases[] = {
      {"count over a full turn", 0, 4, 90, 360, {90, 180, 270}},
      {"count over a half turn", 0, 4, 90, 180, {60, 120, 180}},
      {"count clockwise", 0, 3, 90, -90, {-45, -90}},
      {"step, full turn held to 356.4", 1, 4, 90, 360, {90, 180, 270}},
      {"step, 270 not below 270", 1, 4, 90, 270, {90, 180}},
      {"step beyond the sector", 1, 4, 300, 200, {}},
  };
  for (const Case& c : cases) {
    getCmdDeque().clear();
    CGraphManager local;
    local.graphs.push_back(circle(3).release());
    local.graphs.push_back(squareAt(20, 0, 5));
    local.graphs.push_back(circle(1).release());  // a shorter arc is no base: copied like the rest
    local.selectAll();
    g().ArrayType = 1;
    g().LoopArrayLoyoutType = c.layout;
    g().LoopArrayNum = c.count;
    g().LoopArraySpaceAngle = c.space;
    g().LoopArraySectorCentralAngle = c.sector;
    EXPECT_EQ(local.arrayCopy(), ArrayCopyDone) << c.name;
    // The base circle is not copied; each angle adds two graphs, the square's copy and then the
    // small circle's.
    ASSERT_EQ(local.graphs.size(), 3 + 2 * c.angles.size()) << c.name;
    for (size_t k = 0; k < c.angles.size(); ++k) {
      const double a = c.angles[k] * geo::kDegToRad;
      const Point2d centre = local.graphs[3 + 2 * k]->bounds.centre();
      // The square's centre (22.5, 2.5) turned about the origin: at 90 degrees it comes to (-2.5,
      // 22.5).
      EXPECT_NEAR(centre.x, 22.5 * std::cos(a) - 2.5 * std::sin(a), 1e-9) << c.name << " " << k;
      EXPECT_NEAR(centre.y, 22.5 * std::sin(a) + 2.5 * std::cos(a), 1e-9) << c.name << " " << k;
      EXPECT_NEAR(local.graphs[4 + 2 * k]->bounds.centre().x, 0, 1e-9) << c.name;
    }
    getCmdDeque().clear();
  }
  CGraphManager local;
  local.graphs = {squareAt(0, 0, 5), squareAt(20, 0, 5)};
  local.selectAll();
  g().ArrayType = 1;
  EXPECT_EQ(local.arrayCopy(), ArrayCopyNoBase);
  // A lone square is refused for the same reason as two: the selection holds no arc to turn about.
  local.selectOnly(0);
  EXPECT_EQ(local.arrayCopy(), ArrayCopyNoBase);
  EXPECT_EQ(local.graphs.size(), 2u);
}

TEST_F(CopyTest, ArcShapedContoursAreCirclesArcsAndArcOnlyPolylines) {
  auto polyline = [](LwpolyRecord r) {
    std::vector<std::unique_ptr<IEditableGlyph>> parts;
    parts.push_back(std::make_unique<CEditableLwpoly>(r));
    return chain(std::move(parts));
  };
  ArcGeom found;
  // A circle drawn as a polyline of two half circles.
  ASSERT_TRUE(CGraphManager::contourAsArc(*polyline({{{1, 0, 0}, {1, 10, 0}}, 1, {}}), &found));
  // A bulge of 1 is a half circle, so the vertices (0, 0) and (10, 0) are the ends of a diameter:
  // centre x 5, radius 5.
  EXPECT_NEAR(found.centre.x, 5, 1e-9);
  EXPECT_NEAR(found.radius, 5, 1e-9);
  EXPECT_NEAR(found.sweep(), geo::kTwoPi, 1e-9);
  auto rounded = std::make_unique<CEditableLwpoly>(
      LwpolyRecord{{{0, -10, -5}, {0, 10, -5}, {0, 10, 5}, {0, -10, 5}}, 1, {}});
  ASSERT_TRUE(rounded->setRoundRect({0, 0}, 20, 10, 2));
  rounded->rebuild();
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(std::move(rounded));
  // The corners are arcs, but straight sides join them, so the whole is no single arc.
  EXPECT_FALSE(CGraphManager::contourAsArc(*chain(std::move(parts))));
  // Two quarter arcs of one circle, the second stored backwards: one clockwise half turn.
  std::vector<std::unique_ptr<IEditableGlyph>> quarters;
  quarters.push_back(arc({0, 0}, 10, geo::kPi, geo::kHalfPi, xy(-10, 0), xy(0, 10)));
  quarters.push_back(arc({0, 0}, 10, 0.0, geo::kHalfPi, xy(10, 0), xy(0, 10)));
  auto half = chain(std::move(quarters));
  // Both quarters must still be separate elements, or the joining of arcs would not be tested.
  ASSERT_EQ(half->elements.size(), 2u);
  ASSERT_TRUE(CGraphManager::contourAsArc(*half, &found));
  EXPECT_NEAR(found.sweep(), geo::kPi, 1e-9);
  // The path runs clockwise from 180 degrees to 0, yet the arc found starts at 0 with a positive
  // sweep of half a turn.
  EXPECT_NEAR(found.startAngle, 0, 1e-9);
  EXPECT_FALSE(CGraphManager::contourAsArc(*square(5)));
  EXPECT_FALSE(CGraphManager::contourAsArc(CGlyContour(0.01)));
}

TEST_F(CopyTest, MemoryShortageRefusesBeforeAnythingIsMade) {
  fill({rectAt(0, 0, 20, 5)});
  m.selectAll();
  injectAvailableMemory("MemAvailable: 1 kB");
  EXPECT_EQ(m.arrayCopy(), ArrayCopyNoMemory);
  EXPECT_EQ(m.graphs.size(), 1u);
  // A successful array copy clears the selection; a refused one must leave it, so the user's
  // choice is kept.
  EXPECT_EQ(m.selection, std::vector<int>{0});
  EXPECT_EQ(getCmdDeque().count(), 0);
  // Rows and columns at their limits: the estimate must not wrap round.
  injectAvailableMemory("MemAvailable: 16000000 kB");
  // 10000 x 10000 is 10^8 cells. At 43 bytes a cell the total already passes 2^32, so a 32-bit sum
  // could wrap to a small figure and let the copy start.
  g().ArrayRowNum = 10000;
  g().ArrayColNum = 10000;
  EXPECT_EQ(m.arrayCopy(), ArrayCopyNoMemory);
  EXPECT_EQ(m.graphs.size(), 1u);
}

TEST_F(CopyTest, RunningOutOfMemoryWhileCopyingLeavesTheDrawingAsItWas) {
  // The 3 x 3 matrix needs eight copies of the group, so the sixth clone fails when part of the
  // work is done. The copies already made must not reach the drawing, the selection or the command
  // queue.
  int budget = 5;
  auto* group = new CloneBudgetGroup(Rect2d(0, 0, 10, 10), &budget);
  fill({group, squareAt(30, 0, 5)});
  m.selectAll();
  EXPECT_EQ(m.arrayCopy(), ArrayCopyNoMemory);
  EXPECT_EQ(m.graphs.size(), 2u);
  EXPECT_EQ(m.selection, (std::vector<int>{0, 1}));
  EXPECT_EQ(getCmdDeque().count(), 0);

  // The loop array gets the same check. Steps of 90 degrees call for three copies of the group,
  // and the second one fails.
  budget = 1;
  // Without a circle as base the call would end in ArrayCopyNoBase before any clone is made.
  m.graphs.push_back(circle(3).release());
  m.selectAll();
  g().ArrayType = 1;
  EXPECT_EQ(m.arrayCopy(), ArrayCopyNoMemory);
  EXPECT_EQ(m.graphs.size(), 3u);
  EXPECT_EQ(getCmdDeque().count(), 0);
}

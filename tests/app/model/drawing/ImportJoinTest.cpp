// Import clean-up and joining: the list clean-up steps, primitives joined into contours, the
// drawing entry points, and the indexed search against the pairwise loops on random and
// adversarial inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "app/core/LoadProgress.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/ImportJoin.h"
#include "tests/app/model/drawing/GraphFixtures.h"

using namespace fixtures;

namespace {

using Prims = std::vector<std::unique_ptr<IEditableGlyph>>;
using Contours = std::vector<CGlyContour*>;

// The import settings at their table defaults, ordering off.
ImportGraphSetting tableDefaults() {
  ImportGraphSetting s;
  s.IsAutoFilterMicoGraph = true;
  s.MicoGraphGate = 0.1;
  s.IsFilteOverlapGraph = true;
  s.OverlapGate = 0.1;
  s.IsLinkNearGraph = true;
  s.NearGarphGate = 0.1;
  s.IsAutoSmoothGraph = false;
  s.SmoothAccuracy = 0.05;
  s.AutoSortType = 0;
  return s;
}

Prims segments(std::initializer_list<std::array<double, 4>> list) {
  Prims out;
  for (const auto& s : list) out.push_back(seg(xy(s[0], s[1]), xy(s[2], s[3])));
  return out;
}

// A filler segment far from everything else, a different one for every n.
std::unique_ptr<IEditableGlyph> filler(int n) { return seg(xy(1000.0 + 10 * n, 500), xy(1003.0 + 10 * n, 507)); }

CGlyContour* contourOf(double x1, double y1, double x2, double y2) {
  Prims p;
  p.push_back(seg(xy(x1, y1), xy(x2, y2)));
  return chain(std::move(p)).release();
}

void deleteAll(Contours& list) {
  for (CGlyContour* c : list) delete c;
  list.clear();
}

bool sameAxis(const AxisPosition& p, const AxisPosition& q) {
  for (int i = 0; i < 6; ++i) {
    if (p.at(i) != q.at(i)) return false;
  }
  return true;
}

// Contour for contour and element for element, exactly.
void expectSame(const Contours& a, const Contours& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t k = 0; k < a.size(); ++k) {
    const CGlyContour& x = *a[k];
    const CGlyContour& y = *b[k];
    ASSERT_EQ(x.elements.size(), y.elements.size()) << what << " contour " << k;
    EXPECT_EQ(x.closed, y.closed) << what << " contour " << k;
    EXPECT_EQ(x.interiorLeft, y.interiorLeft) << what << " contour " << k;
    EXPECT_TRUE(sameAxis(x.startPos, y.startPos) && sameAxis(x.endPos, y.endPos)) << what << " contour " << k;
    EXPECT_EQ(x.bounds, y.bounds) << what << " contour " << k;
    EXPECT_EQ(x.pathLength, y.pathLength) << what << " contour " << k;
    EXPECT_EQ(x.layer, y.layer) << what << " contour " << k;
    for (size_t e = 0; e < x.elements.size(); ++e) {
      const ContourElement& p = x.elements[e];
      const ContourElement& q = y.elements[e];
      ASSERT_EQ(p.primitive->type, q.primitive->type) << what << " contour " << k << " element " << e;
      EXPECT_EQ(p.direction, q.direction) << what << " contour " << k << " element " << e;
      EXPECT_TRUE(sameAxis(p.primitive->startPos, q.primitive->startPos) &&
                  sameAxis(p.primitive->endPos, q.primitive->endPos))
          << what << " contour " << k << " element " << e;
    }
  }
}

Prims cloneAll(const Prims& list) {
  Prims out;
  for (const auto& p : list) out.push_back(p ? p->clone() : nullptr);
  return out;
}

// Both searches on copies of the same input.
void expectSearchesAgree(const Prims& input, const ImportGraphSetting& s, const std::string& what) {
  Prims p1 = cloneAll(input), p2 = cloneAll(input);
  Contours indexed, pairwise;
  importjoin::joinPrimitives(p1, indexed, s, JoinSearch::Indexed);
  importjoin::joinPrimitives(p2, pairwise, s, JoinSearch::Pairwise);
  EXPECT_TRUE(p1.empty());
  expectSame(indexed, pairwise, what);
  deleteAll(indexed);
  deleteAll(pairwise);
}

class ImportTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    block = getSysParaBlock();
    ASSERT_NE(block, nullptr);
    saved = block->graph.importGraph;
    settings() = tableDefaults();
  }
  void TearDown() override {
    block->graph.importGraph = saved;
    ManagerTest::TearDown();
  }
  ImportGraphSetting& settings() { return block->graph.importGraph; }
  Contours join(Prims p) {
    Contours out;
    CGraphManager::joinPrimitives(p, out);
    EXPECT_TRUE(p.empty());
    return out;
  }

  SysParaBlock* block = nullptr;
  ImportGraphSetting saved;
};

}  // namespace

// ---- Clean-up of lists ----

TEST(ImportCleanUp, DuplicatesAreFoundFourKeptPlacesBackAndCoveredOnesBesideThem) {
  struct Case {
    const char* name;
    int lead;        // fillers before the first of the two
    int gap;         // fillers between the two primitives
    bool sameShape;  // a duplicate, else a short segment lying on the long one
    bool shortFirst;  // the short segment before the long one
    size_t kept;
  };
  const Case cases[] = {
      {"duplicate next to it", 0, 0, true, false, 1},
      {"duplicate 4 places back", 0, 3, true, false, 4},
      {"duplicate behind 5 others", 0, 5, true, false, 7},
      {"covered next to it", 0, 0, false, false, 1},
      {"covered 2 places on", 0, 1, false, false, 2},
      {"covered 10 places away", 0, 9, false, false, 11},
      // The window of an entry j runs from j - 2 to j + 1, from 0 to 3 near the start.
      {"covering one 2 places on at the start", 0, 1, false, true, 2},
      {"covering one 3 places on at the start", 0, 2, false, true, 3},
      {"covering one 4 places on at the start", 0, 3, false, true, 5},
      {"covering one next to it further on", 3, 0, false, true, 4},
      {"covering one 2 places on further on", 3, 1, false, true, 6},
  };
  for (const Case& c : cases) {
    Prims list;
    int fill = 0;
    for (int k = 0; k < c.lead; ++k) list.push_back(filler(fill++));
    auto second = c.sameShape ? seg(xy(10, 0.004), xy(0, 0)) : seg(xy(3, 0.004), xy(6, 0));
    list.push_back(c.shortFirst ? std::move(second) : seg(xy(0, 0), xy(10, 0)));
    for (int k = 0; k < c.gap; ++k) list.push_back(filler(fill++));
    list.push_back(c.shortFirst ? seg(xy(0, 0), xy(10, 0)) : std::move(second));
    CGraphManager::removeDuplicatePrimitives(list, 0.01);
    EXPECT_EQ(list.size(), c.kept) << c.name;
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto& p) { return p->xyLength == 10.0; }), 1) << c.name;
  }
}

TEST(ImportCleanUp, SmallContoursGoButALonePointStays) {
  Contours list;
  Prims p;
  p.push_back(std::make_unique<CEditablePoint>(xy(1, 1)));
  list.push_back(chain(std::move(p)).release());
  list.push_back(rectAt(0, 0, 0.005, 0.004));
  list.push_back(contourOf(0, 0, 0.02, 0));
  EXPECT_TRUE(CGraphManager::dropSmallContours(list, 0.01));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->elements.front().primitive->type, GlyphType::Point);
  EXPECT_TRUE(CGraphManager::dropSmallContours(list, 1000));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_FALSE(CGraphManager::dropSmallContours(list, 1e9));
  deleteAll(list);
}

TEST(ImportCleanUp, OpenSegmentsJoinAtTheEarliestAndNearlyClosedOnesClose) {
  auto* far = squareAt(100, 100, 5);
  Contours list = {contourOf(0, 0, 10, 0), far, contourOf(20, 0, 30, 0), contourOf(10.05, 0, 20, 0)};
  EXPECT_TRUE(CGraphManager::closeAndJoinContours(list, 0.1));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], far);
  EXPECT_EQ(list[0]->elements.size(), 3u);
  EXPECT_NEAR(list[0]->startPos.x, 0, 1e-12);
  EXPECT_NEAR(list[0]->endPos.x, 30, 1e-12);
  deleteAll(list);

  list = {rectAt(0, 0, 10, 10)};
  list[0]->elements.back().primitive->setEndPoint(xy(0.05, 0.05), false);
  list[0]->update();
  ASSERT_FALSE(list[0]->closed);
  EXPECT_TRUE(CGraphManager::closeAndJoinContours(list, 0.1));
  EXPECT_TRUE(list[0]->closed);
  EXPECT_FALSE(CGraphManager::closeAndJoinContours(list, 0.1));
  deleteAll(list);
}

// ---- Joining ----

TEST_F(ImportTest, ARectangleInOrderClosesAndAFifthSegmentStartsAnother) {
  Contours c = join(segments({{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 10}, {0, 10, 0, 0}, {0, 0, -5, -5}}));
  ASSERT_EQ(c.size(), 2u);
  EXPECT_TRUE(c[0]->closed);
  EXPECT_EQ(c[0]->elements.size(), 4u);
  EXPECT_FALSE(c[1]->closed);
  deleteAll(c);
}

TEST_F(ImportTest, ChainsJoinedOutOfOrderCloseTheRectangle) {
  // A->B, C->D, B->C, D->A: two chains, the second merged onto the first.
  Contours c = join(segments({{0, 0, 10, 0}, {10, 10, 0, 10}, {10, 0, 10, 10}, {0, 10, 0, 0}}));
  ASSERT_EQ(c.size(), 1u);
  EXPECT_TRUE(c[0]->closed);
  const Point2d starts[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  ASSERT_EQ(c[0]->elements.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(c[0]->elements[k].pathStart().x, starts[k].x);
    EXPECT_EQ(c[0]->elements[k].pathStart().y, starts[k].y);
  }
  deleteAll(c);
}

// Every seam drawn comes out of the joining: lines that only touch or cross a contour, or
// share its ends, are no duplicates and are not covered by it.
TEST_F(ImportTest, LinesMeetingAContourAreKept) {
  auto total = [](const Contours& c) {
    double sum = 0;
    for (const CGlyContour* k : c) sum += k->pathLength;
    return sum;
  };
  const auto square = [] { return segments({{0, 0, 100, 0}, {100, 0, 100, 100}, {100, 100, 0, 100}, {0, 100, 0, 0}}); };
  struct Case {
    const char* what;
    std::array<double, 4> line;
    double length;
  } cases[] = {
      {"the diagonal", {0, 0, 100, 100}, 400 + 100 * std::sqrt(2.0)},
      {"a chord across", {50, 0, 50, 100}, 500},
      {"a stub from a side", {50, 0, 50, 40}, 440},
  };
  for (const Case& k : cases) {
    Prims p = square();
    p.push_back(seg(xy(k.line[0], k.line[1]), xy(k.line[2], k.line[3])));
    Contours c = join(std::move(p));
    EXPECT_NEAR(total(c), k.length, 0.01) << k.what;
    deleteAll(c);
  }
  // Two L halves of a square apart in the file are no duplicates of each other.
  Prims halves = segments({{0, 0, 100, 0}, {100, 100, 100, 0}});
  halves.push_back(filler(0));
  for (auto& q : segments({{100, 100, 0, 100}, {0, 0, 0, 100}})) halves.push_back(std::move(q));
  const double fillerLength = halves[2]->pathLength;
  Contours c = join(std::move(halves));
  EXPECT_NEAR(total(c), 400 + fillerLength, 1e-9);
  deleteAll(c);

  // A grid of 3 x 2 cells of 50 x 40 mm, 17 lines in every order and direction: 770 mm.
  Prims grid;
  for (int row = 0; row <= 2; ++row)
    for (int col = 0; col < 3; ++col) grid.push_back(seg(xy(50.0 * col, 40.0 * row), xy(50.0 * (col + 1), 40.0 * row)));
  for (int col = 0; col <= 3; ++col)
    for (int row = 0; row < 2; ++row) grid.push_back(seg(xy(50.0 * col, 40.0 * row), xy(50.0 * col, 40.0 * (row + 1))));
  ASSERT_EQ(grid.size(), 17u);
  std::mt19937 rng(17);
  for (int round = 0; round < 200; ++round) {
    std::shuffle(grid.begin(), grid.end(), rng);
    for (auto& g : grid) {
      if (rng() % 2) g = seg(g->endPos, g->startPos);
    }
    for (JoinSearch search : {JoinSearch::Indexed, JoinSearch::Pairwise}) {
      Prims copy = cloneAll(grid);
      Contours out;
      importjoin::joinPrimitives(copy, out, settings(), search);
      EXPECT_NEAR(total(out), 770, 1e-9) << "round " << round;
      deleteAll(out);
    }
  }
}

TEST_F(ImportTest, WithoutLinkingEachPrimitiveIsAContourAndSplinesAreReleased) {
  settings().IsLinkNearGraph = false;
  Prims p = segments({{0, 0, 10, 0}, {10, 0, 20, 0}, {30, 0, 30.001, 0}});
  p.push_back(splineThrough({{0, 0, 0}, {10, 8, 0}, {20, -4, 0}, {30, 5, 0}}, xy(0, 0), xy(30, 5)));
  p.push_back(std::make_unique<CEditablePoint>(xy(5, 5)));
  Contours c = join(std::move(p));
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[1]->elements.size(), 1u);
  EXPECT_NEAR(c[2]->pathLength, 0.001, 1e-12);  // no small-contour removal
  EXPECT_GE(c[3]->elements.size(), 1u);
  deleteAll(c);
}

TEST_F(ImportTest, DuplicatesAndPointsAndEmptyInput) {
  Contours c = join(segments({{0, 0, 10, 0}, {0, 0, 10, 0}}));
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0]->elements.size(), 1u);
  deleteAll(c);

  Prims p;
  p.push_back(std::make_unique<CEditablePoint>(xy(3, 4)));
  c = join(std::move(p));
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0]->elements.front().primitive->type, GlyphType::Point);
  deleteAll(c);

  Prims nulls(3);
  settings().IsFilteOverlapGraph = false;
  EXPECT_TRUE(join(std::move(nulls)).empty());
  EXPECT_TRUE(join({}).empty());
}

TEST_F(ImportTest, AppendedImportIsOneUndoableStepAndKeepsTheJobListEmpty) {
  fill({squareAt(100, 0, 10)});
  IGraph* old = m.graphs[0];
  m.jobContours.push_back(static_cast<CGlyContour*>(old));
  Prims p = segments({{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 10}, {0, 10, 0, 0}, {50, 0, 60, 0}});
  m.appendImported(p);
  EXPECT_TRUE(p.empty());
  EXPECT_TRUE(m.jobContours.empty());
  ASSERT_EQ(m.graphs.size(), 3u);
  EXPECT_EQ(m.graphs[0], old);
  EXPECT_EQ(m.bounds, Rect2d(0, 0, 110, 10));
  ASSERT_EQ(getCmdDeque().count(), 1);
  EXPECT_NE(dynamic_cast<COpCopyCmd*>(getCmdDeque().current()), nullptr);
  getCmdDeque().undo();
  EXPECT_EQ(m.graphs, std::vector<IGraph*>{old});
  getCmdDeque().redo();
  EXPECT_EQ(m.graphs.size(), 3u);

  // Ordered together with what was there (left to right: the old square at x = 100 goes last),
  // marked sorted; the new order is one more undoable step.
  settings().AutoSortType = 1;
  Prims more = segments({{0, 50, 10, 50}});
  m.appendImported(more);
  ASSERT_EQ(m.graphs.size(), 4u);
  EXPECT_EQ(m.graphs[3], old);
  EXPECT_TRUE(m.contourTree.sorted);
  EXPECT_EQ(getCmdDeque().count(), 3);
}

namespace {

// What a drawing shows of an import: each graph's place, id and node references in order, the
// drawing's bounds, the undo steps and whether the order is marked done.
struct DrawingState {
  struct Graph {
    Rect2d bounds;
    double startX = 0, startY = 0;
    int id = 0;
    std::vector<int> visionRefs, heightRefs;
    bool operator==(const Graph&) const = default;
  };
  std::vector<Graph> graphs;
  Rect2d bounds;
  int steps = 0;
  int top = 0;
  bool sorted = false;
  bool operator==(const DrawingState&) const = default;
};

DrawingState stateOf(const CGraphManager& m) {
  DrawingState s;
  for (const IGraph* g : m.graphs) {
    const auto* c = static_cast<const CGlyContour*>(g);
    DrawingState::Graph e;
    e.bounds = c->bounds;
    e.startX = c->startPos.x;
    e.startY = c->startPos.y;
    e.id = c->graphId;
    if (!c->vision().nodes.empty()) e.visionRefs = c->vision().nodes.front().refs.byNumber.values;
    if (c->height().heightId != 0) e.heightRefs = c->height().refs->byNumber.values;
    s.graphs.push_back(std::move(e));
  }
  s.bounds = m.bounds;
  s.steps = getCmdDeque().count();
  s.top = getCmdDeque().top();
  s.sorted = m.contourTree.sorted;
  return s;
}

// The prepared contours numbered 1, 2, ... as joined; the first refers by vision node to the last
// and the first, the second by height to the third.
void giveNodeRefs(ImportedContours& in) {
  const int n = static_cast<int>(in.contours.size());
  for (int k = 0; k < n; ++k) in.contours[k]->graphId = k + 1;
  in.contours[0]->extras().vision.nodes.emplace_back();
  in.contours[0]->extras().vision.nodes.front().refs.byId.values = {n, 1};
  in.contours[1]->extras().height.heightId = 1;
  in.contours[1]->extras().height.refs.own().byId.values = {3};
  in.nodeRefs = true;
}

// The drawing after the commit, after undoing every step one by one, and after redoing them all.
std::vector<DrawingState> commitUndoRedo(CGraphManager& m, Prims p, bool alone) {
  ImportedContours in;
  CGraphManager::prepareImported(p, in, alone);
  EXPECT_EQ(in.alone, alone);
  giveNodeRefs(in);
  m.commitImported(in);
  EXPECT_TRUE(in.contours.empty());
  std::vector<DrawingState> out{stateOf(m)};
  while (getCmdDeque().canUndo()) {
    getCmdDeque().undo();
    out.push_back(stateOf(m));
  }
  while (getCmdDeque().canRedo()) {
    getCmdDeque().redo();
    out.push_back(stateOf(m));
  }
  return out;
}

}  // namespace

TEST_F(ImportTest, AnImportIntoAnEmptyDrawingGoesInAtOnceAsTheAppendAndTheOrderingPutIt) {
  // Prepared alone, the contours go into the empty drawing in one piece with bounds, order, tree
  // and node numbers made aside; prepared for a drawing with more in it, they are appended and
  // the whole drawing ordered there. Both give the same drawing and the same undo steps.
  struct Case {
    const char* name;
    int sortType;
    Prims (*drawn)();
  };
  const Case cases[] = {
      {"reordered", 1,
       [] {
         return segments({{200, 0, 210, 5},
                           {100, 0, 110, 0}, {110, 0, 110, 10}, {110, 10, 100, 10}, {100, 10, 100, 0},
                           {102, 2, 104, 2}, {104, 2, 104, 4}, {104, 4, 102, 4}, {102, 4, 102, 2},
                           {0, -30, 8, 40}, {50, 50, 60, 60}});
       }},
      {"in order already", 1, [] { return segments({{0, 0, 5, 0}, {20, 0, 25, 3}, {40, 0, 45, -7}}); }},
      {"no ordering", 0, [] { return segments({{200, 0, 210, 5}, {0, -30, 8, 40}, {50, 50, 60, 60}}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settings().AutoSortType = c.sortType;
    std::vector<DrawingState> appended;
    {
      CGraphManager general;
      appended = commitUndoRedo(general, c.drawn(), false);
      getCmdDeque().clear();
    }
    const std::vector<DrawingState> atOnce = commitUndoRedo(m, c.drawn(), true);
    getCmdDeque().clear();
    m.clear();
    ASSERT_EQ(atOnce.size(), appended.size());
    for (size_t k = 0; k < atOnce.size(); ++k) EXPECT_TRUE(atOnce[k] == appended[k]) << "state " << k;
    // The undo steps: the copy, and the order when it changed; undone, the drawing is empty.
    EXPECT_EQ(appended.front().steps, std::string(c.name) == "reordered" ? 2 : 1);
    EXPECT_TRUE(appended[appended.size() / 2].graphs.empty());
    EXPECT_EQ(appended.front().sorted, c.sortType != 0);
  }
}

// Crossing lines and closed squares enough for several ticks of every step.
Prims crossingPrimitives(int count) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Prims out;
  while (static_cast<int>(out.size()) < count) {
    const double x = u(rng) * 3000.0, y = u(rng) * 3000.0, s = 1.0 + u(rng) * 60.0;
    if (rng() % 3 == 0) {
      for (auto& p : segments({{x, y, x + s, y}, {x + s, y, x + s, y + s}, {x + s, y + s, x, y + s}, {x, y + s, x, y}})) {
        out.push_back(std::move(p));
      }
    } else {
      out.push_back(seg(xy(x, y), xy(x + s * (u(rng) - 0.5), y + s * (u(rng) - 0.5))));
    }
  }
  return out;
}

TEST_F(ImportTest, AnOpenedDrawingKeepsItsNestingTreeWithoutTheSearchIndexes) {
  // The lists' indexes serve the insertions: the tree an import leaves in the drawing keeps its
  // nodes only, and grows as before when more is drawn.
  settings().AutoSortType = 5;
  ImportedContours in;
  Prims p = crossingPrimitives(3000);
  CGraphManager::prepareImported(p, in, true);
  ASSERT_GT(in.contours.size(), 200u);
  m.commitImported(in);
  ASSERT_TRUE(m.contourTree.sorted);
  const ContourTreeNode* root = m.contourTree.root();
  ASSERT_GT(root->children.size(), 64u);  // a list long enough for an index
  std::vector<const ContourTreeNode*> nodes{root};
  size_t count = 0;
  while (!nodes.empty()) {
    const ContourTreeNode* n = nodes.back();
    nodes.pop_back();
    EXPECT_EQ(n->index, nullptr);
    for (const auto& c : n->children) {
      ++count;
      EXPECT_EQ(c->indexId, -1);
      nodes.push_back(c.get());
    }
  }
  EXPECT_EQ(count, m.graphs.size());
  // A square around everything takes the whole list below it.
  const size_t top = root->children.size();
  auto outer = std::unique_ptr<CGlyContour>(fixtures::squareAt(-100, -100, 3300));
  m.contourTree.insert(outer.get());
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_EQ(root->children.front()->graph, outer.get());
  EXPECT_EQ(root->children.front()->children.size(), top);
  m.resetTree();
}

TEST_F(ImportTest, AStopLeavesTheDrawingAndItsHistoryAsTheyWere) {
  // A cancel while joining, while nesting or while ordering, at the first tick of the step or
  // further in: the import unwinds with LoadCancelled, and the drawing, its undo history and its
  // bounds are as before; into a drawing with graphs (the whole drawing is ordered at the commit)
  // and into the empty one (ordered aside, before the commit). Without a cancel the same import
  // goes through every step and reports them.
  settings().AutoSortType = 5;
  for (const bool empty : {false, true}) {
    for (const ImportStage stage : {ImportStage::Joining, ImportStage::Nesting, ImportStage::Ordering}) {
      for (const uint64_t at : {uint64_t{0}, uint64_t{8192}}) {
        SCOPED_TRACE(::testing::Message() << (empty ? "empty" : "drawn") << " " << static_cast<int>(stage) << " " << at);
        getCmdDeque().clear();
        if (empty) {
          m.clear();
        } else {
          fill({squareAt(100, 0, 10), squareAt(-50, 20, 5)});
          Prims first = segments({{0, 0, 10, 0}});
          m.appendImported(first);
          ASSERT_TRUE(m.contourTree.sorted);
        }
        const std::vector<IGraph*> before = m.graphs;
        const Rect2d bounds = m.bounds;
        ICmd* const top = getCmdDeque().current();
        const int count = getCmdDeque().count();
        const bool sorted = m.contourTree.sorted;

        LoadProgress progress;
        ImportStage last = ImportStage::Joining;
        progress.onTick = [&](LoadProgress& p, ImportStage step, uint64_t done, uint64_t) {
          last = step;
          if (step == stage && done >= at) p.cancel();
        };
        Prims input = crossingPrimitives(30000);
        {
          LoadProgress::Scope scope(progress);
          EXPECT_THROW(m.appendImported(input), LoadCancelled);
        }
        EXPECT_EQ(last, stage);
        EXPECT_EQ(m.graphs, before);
        EXPECT_EQ(m.bounds, bounds);
        EXPECT_EQ(getCmdDeque().current(), top);
        EXPECT_EQ(getCmdDeque().count(), count);
        if (empty) {
          // Nothing reached the drawing: its tree is as it was.
          EXPECT_EQ(m.contourTree.sorted, sorted);
        } else {
          // A stop after the joining finds the tree rebuilt in part: it is emptied (it is built
          // again before the next ordering).
          EXPECT_EQ(m.contourTree.sorted, stage == ImportStage::Joining);
          EXPECT_TRUE(stage == ImportStage::Joining || m.contourTree.isEmpty());
        }
      }
    }
  }
  LoadProgress progress;
  std::vector<ImportStage> seen;
  progress.onTick = [&](LoadProgress&, ImportStage step, uint64_t, uint64_t) {
    if (seen.empty() || seen.back() != step) seen.push_back(step);
  };
  const size_t before = m.graphs.size();
  Prims input = crossingPrimitives(30000);
  {
    LoadProgress::Scope scope(progress);
    m.appendImported(input);
  }
  EXPECT_GT(m.graphs.size(), before + 1000);
  EXPECT_EQ(seen, (std::vector<ImportStage>{ImportStage::Joining, ImportStage::Nesting, ImportStage::Ordering}));
  // Without a scope on this thread nothing is reported any more.
  seen.clear();
  Prims again = crossingPrimitives(100);
  m.appendImported(again);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ImportTest, TheLoadsFigureMovesOnThroughTheJoiningAndTheOrdering) {
  // The figures the loading box reads, at every tick of an import: the primitives taken while
  // joining, then the contours tidied, then the contours placed in the nesting tree and the
  // tree's levels ordered (the import's alone into the empty drawing, the whole drawing's at the
  // commit into one with graphs); each figure moves on within its pass and never passes its total,
  // and the import ends with the whole drawing ordered.
  settings().AutoSortType = 5;
  using Stage = LoadProgress::Stage;
  using Unit = LoadProgress::Unit;
  for (const bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty" : "drawn");
    m.clear();
    if (!empty) fill({squareAt(100, 0, 10), squareAt(-50, 20, 5)});
    LoadProgress progress;
    std::vector<LoadProgress::Figures> seen;
    progress.onTick = [&](LoadProgress& p, ImportStage, uint64_t, uint64_t) { seen.push_back(p.figures()); };
    Prims input = crossingPrimitives(30000);
    const uint64_t primitives = input.size();
    {
      LoadProgress::Scope scope(progress);
      m.appendImported(input);
    }
    ASSERT_GT(m.graphs.size(), 4096u * 2);
    struct Run {
      Stage stage;
      Unit unit;
      uint64_t total;
      std::vector<uint64_t> done;
    };
    std::vector<Run> runs;  // the ticks in a row with the same stage, unit and total
    for (const LoadProgress::Figures& f : seen) {
      if (runs.empty() || runs.back().stage != f.stage || runs.back().unit != f.unit || runs.back().total != f.total) {
        runs.push_back({f.stage, f.unit, f.total, {}});
      }
      runs.back().done.push_back(f.done);
    }
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].stage, Stage::Joining);
    EXPECT_EQ(runs[0].unit, Unit::Primitives);
    EXPECT_EQ(runs[0].total, primitives);
    EXPECT_EQ(runs[1].stage, Stage::Joining);
    EXPECT_EQ(runs[1].unit, Unit::Contours);
    EXPECT_EQ(runs[2].stage, Stage::Ordering);
    EXPECT_EQ(runs[2].unit, Unit::Contours);
    EXPECT_EQ(runs[2].total, m.graphs.size());
    for (const Run& r : runs) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(r.stage) << " " << static_cast<int>(r.unit));
      // Within a pass the figure only grows; the ordering makes two (the tree, then its levels).
      size_t passes = 1, moved = 0;
      for (size_t i = 1; i < r.done.size(); ++i) {
        if (r.done[i] < r.done[i - 1]) ++passes;
        else if (r.done[i] > r.done[i - 1]) ++moved;
      }
      EXPECT_EQ(passes, r.stage == Stage::Ordering ? 2u : 1u);
      EXPECT_GE(moved, r.stage == Stage::Ordering ? 2u : 1u);
      EXPECT_LE(*std::max_element(r.done.begin(), r.done.end()), r.total);
    }
    // Every primitive taken before the joining's later passes.
    EXPECT_EQ(runs[0].done.back(), primitives);
    const LoadProgress::Figures last = progress.figures();
    EXPECT_EQ(last.stage, Stage::Ordering);
    EXPECT_EQ(last.done, last.total);
  }
}

TEST(ImportSearch, AStopWhileJoiningDeletesWhatTheJoinMade) {
  // Every step of the join, stopped at its first tick: nothing comes out; what the join took
  // from the list is deleted (the leak checker of the sanitizer build looks).
  for (uint64_t stopAt = 0; stopAt < 12; ++stopAt) {
    LoadProgress progress;
    uint64_t ticks = 0;
    progress.onTick = [&](LoadProgress& p, ImportStage, uint64_t, uint64_t) {
      if (ticks++ == stopAt) p.cancel();
    };
    Prims input = crossingPrimitives(20000);
    Contours out;
    LoadProgress::Scope scope(progress);
    EXPECT_THROW(importjoin::joinPrimitives(input, out, tableDefaults(), JoinSearch::Indexed), LoadCancelled) << stopAt;
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(ImportTest, BuiltContoursStayOutOfTheDrawing) {
  settings().AutoSortType = 5;
  Contours out = {nullptr};
  Prims p = segments({{0, 0, 10, 0}, {20, 0, 30, 0}});
  CGraphManager::buildImportedContours(out, p);
  EXPECT_EQ(out.size(), 2u);
  EXPECT_TRUE(m.graphs.empty());
  EXPECT_EQ(getCmdDeque().count(), 0);
  deleteAll(out);
  Prims none;
  out = {nullptr};
  CGraphManager::buildImportedContours(out, none);
  EXPECT_EQ(out, Contours{nullptr});
}

TEST_F(ImportTest, AnImportOrdersButNeverTurnsOpenContoursRound) {
  // The open segment's far end (12, 0) lies nearer the square than its start: the automatic sort
  // would turn it round, an import keeps the direction it was drawn in.
  settings().AutoSortType = 1;
  const auto drawn = [] { return segments({{0, 0, 10, 0}, {10, 0, 10, 10}, {10, 10, 0, 10}, {0, 10, 0, 0}, {30, 0, 12, 0}}); };
  Prims p = drawn();
  m.appendImported(p);
  ASSERT_EQ(m.graphs.size(), 2u);
  for (IGraph* g : m.graphs) {
    auto* c = static_cast<CGlyContour*>(g);
    if (!c->closed) {
      EXPECT_DOUBLE_EQ(c->startPos.x, 30.0);
    }
  }
  Contours out;
  Prims q = drawn();
  CGraphManager::buildImportedContours(out, q);
  ASSERT_EQ(out.size(), 2u);
  for (CGlyContour* c : out) {
    if (!c->closed) {
      EXPECT_DOUBLE_EQ(c->startPos.x, 30.0);
    }
  }
  deleteAll(out);
}

TEST_F(ImportTest, DrawnPrimitivesAndFinishedContoursEnterTheDrawing) {
  EXPECT_EQ(m.addPrimitiveContour(nullptr), nullptr);
  auto s = seg(xy(0, 0), xy(5, 0));
  s->layer = 3;
  fill({squareAt(50, 0, 5)});
  m.selectOnly(0);
  CGlyContour* c = m.addPrimitiveContour(std::move(s));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(m.graphs.back(), c);
  EXPECT_EQ(c->layer, 3);
  EXPECT_EQ(c->joinTolerance, 0.01);
  EXPECT_TRUE(c->selected);
  EXPECT_FALSE(m.graphs[0]->selected);
  EXPECT_EQ(m.selection, std::vector<int>{1});

  // Ids 1, 2, 4 and no vision contour: the new one is 3, in front.
  CGraphManager local;
  for (int id : {1, 2, 4}) {
    local.graphs.push_back(squareAt(10.0 * id, 0, 5));
    local.graphs.back()->graphId = id;
  }
  auto* added = squareAt(0, 50, 5);
  local.addContour(added);
  EXPECT_EQ(added->graphId, 3);
  EXPECT_EQ(local.graphs[0], added);
  ASSERT_NE(dynamic_cast<COpCreateCmd*>(getCmdDeque().current()), nullptr);
  getCmdDeque().clear();
}

// ---- Indexed search against the pairwise loops ----

TEST(ImportSearch, IndexedAndPairwiseGiveTheSameContours) {
  std::mt19937 rng(1234);
  auto uni = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  for (int round = 0; round < 150; ++round) {
    ImportGraphSetting s = tableDefaults();
    s.IsFilteOverlapGraph = uni(3) != 0;
    s.IsAutoFilterMicoGraph = uni(2) != 0;
    const double gates[] = {0.1, 0.5, 0.0, 2.0};
    s.NearGarphGate = gates[uni(4)];
    s.OverlapGate = gates[uni(4)];
    // End points on a coarse grid, so that many meet; some off by less than the gate, some
    // differing in z only.
    const int grid = 3 + uni(4);
    auto point = [&]() {
      AxisPosition p = xy(10.0 * uni(grid), 10.0 * uni(grid));
      if (uni(5) == 0) {
        p.x += real(-0.08, 0.08);
        p.y += real(-0.08, 0.08);
      }
      if (uni(12) == 0) p.z = 1.0;
      return p;
    };
    Prims input;
    const int n = 5 + uni(120);
    for (int k = 0; k < n; ++k) {
      const int kind = uni(20);
      if (kind == 0 && !input.empty()) {
        input.push_back(input[uni(static_cast<int>(input.size()))]->clone());  // duplicate
      } else if (kind == 1) {
        input.push_back(std::make_unique<CEditablePoint>(point()));
      } else if (kind == 2) {
        const AxisPosition a = point();
        input.push_back(arc({a.x + 5, a.y}, 5, geo::kPi, 0.0, a, xy(a.x + 10, a.y)));
      } else {
        AxisPosition a = point(), b = point();
        if (uni(6) == 0) b = a;
        input.push_back(seg(a, b));
      }
    }
    expectSearchesAgree(input, s, "round " + std::to_string(round));
  }
}

TEST(ImportSearch, AdversarialInputsAgree) {
  const ImportGraphSetting s = tableDefaults();
  std::mt19937 rng(99);
  // A star: every spoke shares the centre.
  Prims star;
  for (int k = 0; k < 60; ++k) {
    const double a = k * 0.1;
    star.push_back(k % 2 ? seg(xy(0, 0), xy(20 * std::cos(a), 20 * std::sin(a)))
                         : seg(xy(20 * std::cos(a), 20 * std::sin(a)), xy(0, 0)));
  }
  expectSearchesAgree(star, s, "star");
  // Spokes with fillers between them: many open ends on one point (more than pairs of meeting
  // ends are kept for).
  Prims spokes;
  for (int k = 0; k < 150; ++k) {
    spokes.push_back(seg(xy(0, 0), xy(30 * std::cos(k * 0.04), 30 * std::sin(k * 0.04))));
    spokes.push_back(filler(k));
  }
  expectSearchesAgree(spokes, s, "spokes");
  // The same segment many times, both ways, scattered.
  Prims copies;
  for (int k = 0; k < 40; ++k) {
    copies.push_back(k % 3 ? seg(xy(0, 0), xy(10, 0)) : seg(xy(10, 0), xy(0, 0)));
    if (k % 4 == 0) copies.push_back(filler(k));
  }
  expectSearchesAgree(copies, s, "copies");
  ImportGraphSetting noFilter = s;
  noFilter.IsFilteOverlapGraph = false;
  expectSearchesAgree(copies, noFilter, "copies unfiltered");
  // Short open segments lying on a chain whose box spans far more than the others'.
  Prims held = segments({{0, 0, 500, 0}, {500, 0, 500, 1000}, {500, 1000, 1000, 1000}});
  for (int k = 0; k < 20; ++k) held.push_back(filler(k));
  for (int k = 0; k < 10; ++k) held.push_back(seg(xy(500, 100 + 50 * k), xy(500, 110 + 50 * k)));
  {
    Prims copy = cloneAll(held);
    Contours out;
    importjoin::joinPrimitives(copy, out, s, JoinSearch::Indexed);
    EXPECT_EQ(out.size(), 21u);
    deleteAll(out);
  }
  expectSearchesAgree(held, s, "held by a long chain");
  // A long zigzag chain and closed rectangles, shuffled.
  Prims mixed;
  for (int k = 0; k < 200; ++k) mixed.push_back(seg(xy(k, k % 2), xy(k + 1, (k + 1) % 2)));
  for (int r = 0; r < 20; ++r) {
    const double x = 10.0 * r, y = 20.0;
    for (auto& p : segments({{x, y, x + 5, y}, {x + 5, y, x + 5, y + 5}, {x + 5, y + 5, x, y + 5}, {x, y + 5, x, y}})) {
      mixed.push_back(std::move(p));
    }
  }
  std::shuffle(mixed.begin(), mixed.end(), rng);
  expectSearchesAgree(mixed, s, "shuffled chain and rectangles");
  // Pieces of one line lying on each other and repeated, both ways, with tiny offsets.
  Prims pieces;
  for (int k = 0; k < 300; ++k) {
    const int a = static_cast<int>(rng() % 40), b = a + 1 + static_cast<int>(rng() % 6);
    const double dy = (rng() % 3) * 0.004;
    pieces.push_back(rng() % 2 ? seg(xy(a, dy), xy(b, 0)) : seg(xy(b, 0), xy(a, dy)));
  }
  expectSearchesAgree(pieces, s, "pieces of one line");
  // Shapes on a grid as a large import has them, shuffled with random directions: ends on cell
  // sides of every index, chains of every length.
  Prims grid;
  for (int cell = 0; grid.size() < 1500; ++cell) {
    const double x = 3.2 * (cell % 30) - 0.05, y = 1.6 * (cell / 30) + 0.1 * (cell % 3);
    const int n = 1 + cell % 9;
    for (int k = 0; k < n; ++k) {
      grid.push_back(seg(xy(x + 0.4 * k, y + 0.3 * (k % 2)), xy(x + 0.4 * (k + 1), y + 0.3 * ((k + 1) % 2))));
    }
    if (cell % 4 == 0) {
      for (auto& p : segments({{x, y + 1, x + 1, y + 1}, {x + 1, y + 1, x + 1, y + 1.5}, {x + 1, y + 1.5, x, y + 1.5},
                               {x, y + 1.5, x, y + 1}})) {
        grid.push_back(std::move(p));
      }
    }
  }
  std::shuffle(grid.begin(), grid.end(), rng);
  for (auto& p : grid) {
    if (rng() % 2) p = seg(p->endPos, p->startPos);
  }
  expectSearchesAgree(grid, s, "shuffled grid of shapes");
}

// Open contours lying on the paths of crossing lines, chains of lines, arcs, circles and bulged
// polylines (on them, a hair off them within the tolerance, or just beyond it, some reaching past
// an end), among clutter, in random order, with every tolerance kind (0, below the arcs' inner
// band of 0.01, the default, wide) and far from the origin: the search through the cells the
// paths pass (or through the boxes, while few hold others) removes exactly the contours the
// pairwise loop removes.
TEST(ImportSearch, CoveredContoursOnCrossingPathsAgree) {
  std::mt19937 rng(4321);
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto uni = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  size_t removedInAll = 0;
  for (int round = 0; round < 60; ++round) {
    const double tols[] = {0.1, 0.0, 0.004, 0.5, 2.0};
    const double tol = tols[round % 5];
    const Point2d origin = round % 6 == 5 ? Point2d{3.0e6, -2.0e6} : Point2d{0.0, 0.0};
    // A hair off the path: on it, within the tolerance, or just beyond it.
    auto off = [&]() {
      const double band = std::max(tol, 0.01);
      const double offs[] = {0.0, 0.5 * tol, 0.99 * tol, -0.99 * band, 1.02 * tol + 1e-4, -1.02 * band};
      return offs[uni(6)];
    };
    std::vector<Prims> groups;  // one contour each
    auto add = [&](std::unique_ptr<IEditableGlyph> p) {
      Prims g;
      g.push_back(std::move(p));
      groups.push_back(std::move(g));
    };
    // Some rounds hold only small paths, a few tolerances long: their cells are as small as the
    // reach allows, so that many pieces lie near a cell's side.
    const bool small = round % 4 == 3;
    // Some rounds of long paths crossing in a small square: so many paths pass each place that
    // the search through the paths files them in cells smaller than most paths.
    const bool dense = !small && round % 10 == 9;
    const double area = small ? 60.0 : dense ? 300.0 : 3000.0;
    auto point = [&]() { return Point2d{origin.x + real(0, area), origin.y + real(0, area)}; };
    auto segOn = [&](const Point2d& a, const Point2d& b) {
      // A piece of a-b (sometimes reaching a little past an end), moved sideways by off().
      double t0 = real(-0.02, 0.9), t1 = real(t0 + 0.01, 1.02);
      t0 = std::max(t0, uni(3) ? 0.0 : -1e-6);
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      if (!(len > 0.0)) return;
      const double d = off(), nx = -(b.y - a.y) / len * d, ny = (b.x - a.x) / len * d;
      add(seg(xy(a.x + (b.x - a.x) * t0 + nx, a.y + (b.y - a.y) * t0 + ny),
              xy(a.x + (b.x - a.x) * t1 + nx, a.y + (b.y - a.y) * t1 + ny)));
    };
    auto arcOn = [&](const Point2d& c, double r, double a0, double a1) {
      const double s0 = a0 + (a1 - a0) * real(-0.01, 0.8), s1 = s0 + (a1 - s0) * real(0.05, 1.0);
      const double rr = r + off();
      if (rr > 0.0) add(arc(c, rr, s0, s1));
    };
    // Some rounds crowded enough that the search through the boxes gives way to the one through
    // the paths.
    const bool crowded = round % 5 == 4;
    for (int k = 0; k < (small ? 300 : dense ? 1200 : crowded ? 700 : 50); ++k) {
      const Point2d a = point();
      const double size = small   ? std::exp(real(std::log(0.05), std::log(2.0)))
                          : dense ? real(100, 300)
                          : uni(8) == 0 ? real(500, 3000) : std::exp(real(0.0, std::log(150.0)));
      const double angle = real(0, geo::kTwoPi);
      const Point2d b{a.x + size * std::cos(angle), a.y + size * std::sin(angle)};
      const int pieces = uni(4);
      switch (uni(5)) {
        case 0:  // a line
          add(seg(xy(a.x, a.y), xy(b.x, b.y)));
          for (int p = 0; p < pieces; ++p) segOn(a, b);
          break;
        case 1: {  // a chain of lines, one contour; pieces of its links and across a joint
          const Point2d m{b.x + 0.4 * size * std::cos(angle + 1), b.y + 0.4 * size * std::sin(angle + 1)};
          Prims links;
          links.push_back(seg(xy(a.x, a.y), xy(b.x, b.y)));
          links.push_back(seg(xy(b.x, b.y), xy(m.x, m.y)));
          groups.push_back(std::move(links));
          for (int p = 0; p < pieces; ++p) uni(2) ? segOn(a, b) : segOn(b, m);
          if (uni(3) == 0) {
            Prims across;
            across.push_back(seg(xy(0.5 * (a.x + b.x), 0.5 * (a.y + b.y)), xy(b.x, b.y)));
            across.push_back(seg(xy(b.x, b.y), xy(0.5 * (b.x + m.x), 0.5 * (b.y + m.y))));
            groups.push_back(std::move(across));
          }
          break;
        }
        case 2: {  // an arc
          const double r = 0.5 * size, a0 = real(-3, 3), a1 = a0 + (uni(2) ? 1 : -1) * real(0.3, 6.0);
          add(arc(a, r, a0, a1));
          for (int p = 0; p < pieces; ++p) arcOn(a, r, a0, a1);
          break;
        }
        case 3: {  // a circle
          const double r = 0.5 * size;
          add(std::make_unique<CEditableCircle>(a, r, xy(a.x + r, a.y)));
          for (int p = 0; p < pieces; ++p) {
            const double a0 = real(-3, 3);
            arcOn(a, r, a0, a0 + real(0.2, 5.0));
          }
          break;
        }
        default: {  // a polyline with a bulged edge, open or closed; pieces of its edges
          const Point2d m{b.x + 0.5 * size * std::cos(angle + 2), b.y + 0.5 * size * std::sin(angle + 2)};
          const double bulge = real(-0.8, 0.8);
          auto poly = std::make_unique<CEditableLwpoly>(
              LwpolyRecord{{{0, a.x, a.y}, {bulge, b.x, b.y}, {0, m.x, m.y}}, uni(2), xy(a.x, a.y)});
          for (int p = 0; p < pieces; ++p) {
            const PolyPiece& piece = poly->pieces()[static_cast<size_t>(uni(static_cast<int>(poly->pieces().size())))];
            if (piece.isArc) arcOn(piece.arc.centre, piece.arc.radius, piece.arc.startAngle, piece.arc.endAngle);
            else segOn(piece.line.start, piece.line.end);
          }
          add(std::move(poly));
          break;
        }
      }
    }
    if (crowded && origin.x == 0.0) {
      // A line too long for any cell of the search through the paths, and short lines on it.
      add(seg(xy(-1e24, -1e24), xy(1e24, 1e24)));
      for (int k = 0; k < 20; ++k) add(seg(xy(-0.03 + 0.001 * k, -0.03 + 0.001 * k), xy(0.02, 0.02)));
    }
    for (int k = 0; k < 40; ++k) {  // clutter
      const Point2d a = point();
      const double d = small ? 1.0 : 20.0;
      add(uni(2) ? seg(xy(a.x, a.y), xy(a.x + real(-d, d), a.y + real(-d, d))) : arc(a, real(0.025, 0.5) * d, 0.0, real(0.5, 6)));
    }
    std::shuffle(groups.begin(), groups.end(), rng);
    Contours indexed, pairwise;
    for (const Prims& g : groups) {
      indexed.push_back(chain(cloneAll(g)).release());
      pairwise.push_back(chain(cloneAll(g)).release());
    }
    const size_t before = indexed.size();
    const bool ri = importjoin::removeCoveredOpenContours(indexed, tol, JoinSearch::Indexed);
    const bool rp = importjoin::removeCoveredOpenContours(pairwise, tol, JoinSearch::Pairwise);
    EXPECT_EQ(ri, rp) << "round " << round;
    expectSame(indexed, pairwise, "round " + std::to_string(round));
    removedInAll += before - indexed.size();
    deleteAll(indexed);
    deleteAll(pairwise);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(removedInAll, 500u);  // the cases are not vacuous
}

// Pieces a hair off the paths they lie on (beside a line by up to the tolerance, inside an arc
// by up to 0.01 whatever the tolerance), where the path's cells are thin: a vertical link in the
// middle of a zigzag, the flat top of a wide arc. Many tiny lines elsewhere keep the cells as
// small as the reach allows, and the paths stand at every fraction of a cell, so that many pieces
// lie just across a cell's side from the path they lie on.
TEST(ImportSearch, CoveredPiecesBesideCellSidesAgree) {
  for (const double tol : {0.1, 0.004, 0.0}) {
    const double band = std::max(tol, 0.01);
    std::vector<Prims> groups;
    auto add = [&](std::unique_ptr<IEditableGlyph> p) {
      Prims g;
      g.push_back(std::move(p));
      groups.push_back(std::move(g));
    };
    for (int i = 0; i < 200; ++i) {
      const double x = i * 0.0731, y = i * 5.0137;
      Prims zigzag;
      zigzag.push_back(seg(xy(x, y), xy(x + 0.5, y)));
      zigzag.push_back(seg(xy(x + 0.5, y), xy(x + 0.5, y + 1)));
      zigzag.push_back(seg(xy(x + 0.5, y + 1), xy(x + 1, y + 1)));
      groups.push_back(std::move(zigzag));
      for (const double d : {0.99 * tol, -0.99 * tol}) add(seg(xy(x + 0.5 + d, y + 0.2), xy(x + 0.5 + d, y + 0.8)));
      const Point2d c{x + 3.0, y + 2.0 - 30.0};
      const double top = geo::kHalfPi;
      Prims hump;
      auto crest = arc(c, 30.0, top + 0.03, top - 0.03);
      const AxisPosition end = crest->endPos;
      hump.push_back(std::move(crest));
      hump.push_back(seg(end, xy(end.x, end.y - 1.0)));
      groups.push_back(std::move(hump));
      for (const double d : {-0.99 * band, 0.99 * tol}) add(arc(c, 30.0 + d, top + 0.02, top - 0.02));
    }
    for (int i = 0; i < 10000; ++i) {
      const double x = 1000.0 + (i % 100) * 0.3, y = (i / 100) * 0.3;
      add(seg(xy(x, y), xy(x + 0.04, y + 0.02)));
    }
    Contours indexed, pairwise;
    for (const Prims& g : groups) {
      indexed.push_back(chain(cloneAll(g)).release());
      pairwise.push_back(chain(cloneAll(g)).release());
    }
    const size_t before = pairwise.size();
    const bool ri = importjoin::removeCoveredOpenContours(indexed, tol, JoinSearch::Indexed);
    const bool rp = importjoin::removeCoveredOpenContours(pairwise, tol, JoinSearch::Pairwise);
    EXPECT_EQ(ri, rp) << tol;
    // The pieces inside the arcs and beside the links, at least (with no tolerance, no piece
    // near an end of an arc lies within its bounds).
    if (tol > 0.0) {
      EXPECT_GE(before - pairwise.size(), 400u) << tol;
    }
    expectSame(indexed, pairwise, "tolerance " + std::to_string(tol));
    deleteAll(indexed);
    deleteAll(pairwise);
  }
}

TEST(ImportSearch, CloseAndJoinAgreesOnLooseSegments) {
  std::mt19937 rng(7);
  auto uni = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  for (int round = 0; round < 100; ++round) {
    const double tol = round % 3 == 0 ? 0.5 : 0.1;
    Contours a, b;
    const int n = 3 + uni(60);
    for (int k = 0; k < n; ++k) {
      const double jitter = uni(4) == 0 ? 0.04 * (uni(5) - 2) : 0.0;
      const double x1 = 10.0 * uni(4) + jitter, y1 = 10.0 * uni(4), x2 = 10.0 * uni(4), y2 = 10.0 * uni(4) - jitter;
      a.push_back(contourOf(x1, y1, x2, y2));
      b.push_back(contourOf(x1, y1, x2, y2));
    }
    const bool ra = importjoin::closeAndJoinContours(a, tol, JoinSearch::Indexed);
    const bool rb = importjoin::closeAndJoinContours(b, tol, JoinSearch::Pairwise);
    EXPECT_EQ(ra, rb);
    expectSame(a, b, "round " + std::to_string(round));
    deleteAll(a);
    deleteAll(b);
  }
}

TEST(ImportSearch, ALargeImportMakesEveryContourFromItsWholeChain) {
  // Enough primitives that the chain list lies in pages of its own, which go back while the
  // contours are made: open zigzags of three segments (in order, or the middle one last so that
  // two chains join), and triangles that close; each group in a cell of its own.
  constexpr int kGroups = 56000, kColumns = 250;
  const ImportGraphSetting s = tableDefaults();
  Prims input;
  input.reserve(3 * kGroups);
  auto corner = [](int g) { return Point2d{20.0 * (g % kColumns), 20.0 * (g / kColumns)}; };
  for (int g = 0; g < kGroups; ++g) {
    const Point2d o = corner(g);
    if (g % 3 == 0) {  // a triangle
      input.push_back(seg(xy(o.x, o.y), xy(o.x + 8, o.y)));
      input.push_back(seg(xy(o.x + 8, o.y), xy(o.x + 4, o.y + 6)));
      input.push_back(seg(xy(o.x + 4, o.y + 6), xy(o.x, o.y)));
    } else {  // a zigzag
      Prims z = segments({{o.x, o.y, o.x + 3, o.y + 5}, {o.x + 3, o.y + 5, o.x + 6, o.y}, {o.x + 6, o.y, o.x + 9, o.y + 5}});
      if (g % 3 == 2) std::swap(z[1], z[2]);
      for (auto& p : z) input.push_back(std::move(p));
    }
  }
  Contours out;
  importjoin::joinPrimitives(input, out, s, JoinSearch::Indexed);
  ASSERT_EQ(out.size(), static_cast<size_t>(kGroups));
  std::vector<int> seen(kGroups, 0);
  for (const CGlyContour* c : out) {
    const int col = static_cast<int>(std::lround(c->bounds.minX / 20.0));
    const int row = static_cast<int>(std::lround(c->bounds.minY / 20.0));
    const int g = row * kColumns + col;
    ASSERT_TRUE(g >= 0 && g < kGroups) << c->bounds.minX << ", " << c->bounds.minY;
    ++seen[static_cast<size_t>(g)];
    const Point2d o = corner(g);
    const bool triangle = g % 3 == 0;
    ASSERT_EQ(c->elements.size(), 3u) << "group " << g;
    EXPECT_EQ(c->closed, triangle ? 1 : 0) << "group " << g;
    EXPECT_EQ(c->bounds, (Rect2d{o.x, o.y, o.x + (triangle ? 8 : 9), o.y + (triangle ? 6 : 5)})) << "group " << g;
    EXPECT_NEAR(c->xyLength, triangle ? 8 + 2 * std::sqrt(52.0) : 3 * std::sqrt(34.0), 1e-9) << "group " << g;
    // The elements meet end to end along the path, from the contour's start to its end.
    AxisPosition at = c->startPos;
    for (const ContourElement& e : c->elements) {
      ASSERT_TRUE(e.primitive);
      EXPECT_NEAR(distance2d(xyOf(at), xyOf(e.pathStart())), 0.0, 1e-9) << "group " << g;
      at = e.pathEnd();
    }
    EXPECT_NEAR(distance2d(xyOf(at), xyOf(c->endPos)), 0.0, 1e-9) << "group " << g;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), kGroups);
  deleteAll(out);
}

// The graph list: insertion, ids, bounds, job lists, node references and the batch operations.
#include <gtest/gtest.h>

#include <random>

#include "app/core/SysParaHost.h"
#include "tests/app/model/drawing/GraphFixtures.h"

using namespace fixtures;

// Exercises one CGraphManager by filling its list with small squares and comparing order, graph
// ids, bounds and stored references after an operation. A graph's id stays with it while its
// number is its 1-based place in the list, so vision and height nodes keep both and the numbers
// are recomputed from the ids when graphs move. Contour pointers handed to the list are raw, and a
// graph taken out with removeAt belongs to the caller again. The batch test is a differential one:
// two managers receive equal input, one through spliceGraphs and the other through single steps,
// and must end alike.
TEST_F(ManagerTest, InsertAppendsOutOfRangeAndRenumbersOnlyWhenGraphsMove) {
  auto* a = squareAt(0, 0, 10);
  auto* b = squareAt(20, 0, 10);
  fill({a, b});
  referTo(*a, {2});
  m.remapNodeRefs(nullptr, VisionNodeRefs, false);
  EXPECT_EQ(numbersOf(*a), std::vector<int>{2});

  // Both -1 and 99 lie outside the list, so c and d go to the end. No listed graph changes its
  // place, and the ids simply follow one another.
  auto* c = squareAt(40, 0, 10);
  c->graphId = 3;
  m.insertGraph(c, -1);
  auto* d = squareAt(60, 0, 10);
  d->graphId = 4;
  m.insertGraph(d, 99);
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(m.bounds, Rect2d(0, 0, 70, 10));

  // A reference to a graph not listed is 0 until the graph comes in, appended or not.
  referTo(*a, {2, 9});
  // With false the numbers are derived from the stored ids: id 2 is at place 2, while id 9 is not
  // listed and gives 0. The id itself is kept, which is what lets the next insertion resolve it.
  m.remapNodeRefs(a, VisionNodeRefs, false);
  EXPECT_EQ(numbersOf(*a), (std::vector<int>{2, 0}));
  // The index equals the list size, so this is still an append. The graph with id 9 becomes the
  // fifth, and the 0 held by a turns into 5.
  auto* e = squareAt(-30, 0, 10);
  e->graphId = 9;
  m.insertGraph(e, static_cast<int>(m.graphs.size()));
  EXPECT_EQ(numbersOf(*a), (std::vector<int>{2, 5}));
  m.contourTree.sorted = true;
  // Inserting in front shifts the rest by one: id 2 moves from place 2 to 3 and id 9 from 5 to 6.
  // The text form must follow the values, and the sorted mark is dropped because the order it
  // described no longer holds.
  auto* f = squareAt(-60, 0, 10);
  f->graphId = 5;
  m.insertGraph(f, 0);
  EXPECT_EQ(ids(), (std::vector<int>{5, 1, 2, 3, 4, 9}));
  EXPECT_EQ(numbersOf(*a), (std::vector<int>{3, 6}));
  EXPECT_EQ(a->vision().nodes[0].refs.byNumber.text, L"3,6");
  EXPECT_FALSE(m.contourTree.sorted);
  EXPECT_EQ(m.bounds, Rect2d(-60, 0, 70, 10));
}

TEST_F(ManagerTest, GraphIdsKeepTheFirstOfADuplicateAndFillGaps) {
  struct Case {
    std::vector<int> before, after, sorted;
  };
  // A positive id stays with its first holder; duplicates, 0 and -1 get the lowest free id in list
  // order. In the second row 2 and 5 are kept, so the other three graphs receive 1, 3 and 4. The
  // last column is the ascending list handed back through the pointer.
  const Case cases[] = {
      {{7, 7, 0}, {7, 1, 2}, {1, 2, 7}},
      {{-1, 2, -1, 2, 5}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {{3, 1, 3, 3}, {3, 1, 2, 4}, {1, 2, 3, 4}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    CGraphManager local;
    for (int id : c.before) {
      local.graphs.push_back(squareAt(0, 0, 1));
      local.graphs.back()->graphId = id;
    }
    std::vector<int> sorted;
    local.assignGraphIds(&sorted);
    std::vector<int> after;
    for (const IGraph* g : local.graphs) after.push_back(g->graphId);
    EXPECT_EQ(after, c.after);
    EXPECT_EQ(sorted, c.sorted);
  }
}

TEST_F(ManagerTest, JobListsLeaveOutSwitchedOffLayersAndKeepGroupsInTheIndexList) {
  SysParaBlock* block = getSysParaBlock();
  ASSERT_NE(block, nullptr);
  // The flag sits in the parameter block, outside the manager, so it is put back later in this
  // test before b is expected in a job list again.
  block->layers[3].NoManu = true;
  auto* a = squareAt(0, 0, 10);
  auto* b = squareAt(20, 0, 10);
  b->setLayer(3);
  auto* g = new BoxGroup(Rect2d(40, 0, 50, 10));
  auto* c = squareAt(60, 0, 10);
  fill({a, b, g, c});

  std::vector<CGlyContour*> out;
  std::vector<int> indices;
  std::vector<bool> flags;
  // The outputs differ in length on purpose. Graph b drops out of all of them because layer 3 is
  // off; the group at index 2 stays in the index list but is no contour, so out and flags hold two
  // entries against three indices.
  m.getJobContours(out, &indices, &flags, false, false);
  EXPECT_EQ(out, (std::vector<CGlyContour*>{a, c}));
  EXPECT_EQ(indices, (std::vector<int>{0, 2, 3}));
  EXPECT_EQ(flags, (std::vector<bool>{true, true}));
  EXPECT_EQ(m.jobContours, out);
  EXPECT_TRUE(m.contourTree.sorted);

  // Selection only with nothing selected: empty, still marked sorted.
  m.contourTree.sorted = false;
  // The last argument restricts the job to selected graphs. The output vectors still hold the
  // earlier result here, so the call has to empty them and not merely add nothing.
  m.getJobContours(out, &indices, nullptr, false, true);
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(indices.empty());
  EXPECT_TRUE(m.contourTree.sorted);
  block->layers[3].NoManu = false;

  // By index: the last index decides; the walk stops at the first index out of range.
  auto* d = squareAt(80, 0, 10);
  // The new graph goes behind the four already listed, at index 4, so index 2 is still the group
  // and 9 is beyond the end.
  fill({d});
  // The final index 9 is out of range, which rejects the whole request, so not even graph 0 is
  // delivered.
  m.getJobContoursByIndex(out, &flags, {0, 2, 9});
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(m.jobContours, (std::vector<CGlyContour*>{}));
  // Here the final index 2 is valid, so the walk starts: 0 gives a, then 9 ends it before 2 is
  // reached.
  m.getJobContoursByIndex(out, &flags, {0, 9, 2});
  EXPECT_EQ(out, std::vector<CGlyContour*>{a});
  // The order asked for is kept, c before b. Index 2 is the group and adds nothing, and b counts
  // again since its layer was switched back on.
  m.getJobContoursByIndex(out, &flags, {3, 1, 2});
  EXPECT_EQ(out, (std::vector<CGlyContour*>{c, b}));
  EXPECT_EQ(flags, (std::vector<bool>{true, true}));

  std::vector<CGlyContour*> byNumber;
  // Numbers are 1-based and bad ones are passed over without ending the walk: 0 and 6 are outside
  // the five graphs, 3 is the group, and 1 and 4 give a and c.
  m.getContoursByNumbers(byNumber, {0, 3, 1, 6, 4});
  EXPECT_EQ(byNumber, (std::vector<CGlyContour*>{a, c}));
}

TEST_F(ManagerTest, AnchorsBoundsAndExtents) {
  auto* a = squareAt(0, 0, 10);
  // Only z of the first square is raised, to 12, so the two graphs differ in height and the z
  // results below can tell them apart.
  a->translate6d({0, 0, 12, 0, 0, 0});
  auto* b = squareAt(30, 20, 10);
  fill({a, b});
  // The anchors count through a 3 by 3 grid from the top left, so 1 is top left, 5 the centre and
  // 9 bottom right. The box is 0..40 by 0..30, giving the centre 20, 15; z is 12 and not the
  // midpoint 6.
  const AxisPosition centre = m.getAnchorPoint(5, false);
  EXPECT_EQ(centre.x, 20);
  EXPECT_EQ(centre.y, 15);
  EXPECT_EQ(centre.z, 12);
  const AxisPosition topLeft = m.getAnchorPoint(1, false);
  EXPECT_EQ(topLeft.x, 0);
  EXPECT_EQ(topLeft.y, 30);
  const AxisPosition bottomRight = m.getAnchorPoint(9, false);
  EXPECT_EQ(bottomRight.x, 40);
  EXPECT_EQ(bottomRight.y, 0);
  // Anchor 0 is no place in the grid: it answers with the start of the first graph.
  EXPECT_EQ(m.getAnchorPoint(0, false).x, a->startPos.x);

  Rect2d sel;
  // With nothing selected the result is the default rectangle, not the box of the whole drawing.
  m.computeBounds(sel, true);
  EXPECT_EQ(sel, Rect2d{});
  m.selectOnly(1);
  m.computeBounds(sel, true);
  EXPECT_EQ(sel, Rect2d(30, 20, 40, 30));
  AxisPosition lo, hi;
  m.getExtents6d(lo, hi, false);
  EXPECT_EQ(lo.x, 0);
  EXPECT_EQ(hi.y, 30);
  EXPECT_EQ(hi.z, 12);
  EXPECT_EQ(lo.z, 0);
  // With true the anchor refers to the selected square alone, whose left edge is at 30; the whole
  // drawing would give 0.
  EXPECT_EQ(m.getAnchorPoint(7, true).x, 30);

  // The view's box: the teach points in teach mode, else the selection or all graphs.
  Rect2d view;
  m.getViewBounds(view, true, false);
  EXPECT_EQ(view, Rect2d(30, 20, 40, 30));
  m.getViewBounds(view, false, true);
  EXPECT_EQ(view, Rect2d(0, 0, 40, 30));
  m.teachProgram.points.resize(2);
  m.teachProgram.points[0].pose = {-5, 1, 0, 0, 0, 0};
  m.teachProgram.points[1].pose = {7, -2, 0, 0, 0, 0};
  // Teach mode takes precedence over the selection: square b is still selected, yet the box comes
  // from the points (-5, 1) and (7, -2). The flag is reset right after the call because the
  // parameter block lies outside the manager.
  getSysParaBlock()->handwheel.teachMode = true;
  m.getViewBounds(view, true, false);
  getSysParaBlock()->handwheel.teachMode = false;
  EXPECT_EQ(view, Rect2d(-5, -2, 7, 1));
}

TEST_F(ManagerTest, ClearKeepsTheDrawingsPlcStepsAndEmptiesTheRest) {
  fill({squareAt(0, 0, 10), squareAt(20, 0, 10)});
  // The steps and the sort type are given values other than empty, so that the checks after clear
  // can tell kept from reset.
  m.headPlcNodes = {PlcNode{1, 2, 3.0, 4.0}};
  m.tailPlcNodes = {PlcNode{5, 6, 7.0, 8.0}};
  m.sortType = 4;
  m.selectAll();
  std::vector<CGlyContour*> out;
  m.getJobContours(out, nullptr, nullptr, false, false);
  m.teachProgram.points.resize(3);
  // The selection and the job list refer to graphs by index and by pointer, so they must be
  // emptied together with the graph list.
  m.clear();
  EXPECT_TRUE(m.graphs.empty() && m.selection.empty() && m.jobContours.empty());
  EXPECT_TRUE(m.teachProgram.points.empty());
  EXPECT_EQ(m.bounds, Rect2d{});
  EXPECT_FALSE(m.contourTree.sorted);
  EXPECT_EQ(m.headPlcNodes.size(), 1u);
  EXPECT_EQ(m.tailPlcNodes.size(), 1u);
  EXPECT_EQ(m.sortType, 4);
  EXPECT_EQ(m.workArea, Rect2d(-4000, -8000, 4000, 8000));
}

TEST_F(ManagerTest, NodeReferencesFollowIdsBothWays) {
  auto* a = squareAt(0, 0, 10);
  auto* b = squareAt(20, 0, 10);
  auto* c = squareAt(40, 0, 10);
  fill({a, b, c});
  c->extras().height.heightId = 4;
  // Only the numbers are filled in; the ids are what the next call has to produce from them.
  c->extras().height.refs.own().byNumber.values = {1, 2, 7};
  // With true the direction is from numbers to ids. Number 7 has no graph among the three and
  // becomes 0, in the values as well as in the text.
  m.remapNodeRefs(c, HeightNodeRefs, true);
  EXPECT_EQ(c->height().refs->byId.values, (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(c->height().refs->byId.text, L"1,2,0");
  // Removing the first graph renumbers at once: id 1 is gone and gives 0, id 2 is now first, and
  // the unresolved 0 stays 0.
  m.removeAt(0);
  EXPECT_EQ(c->height().refs->byNumber.values, (std::vector<int>{0, 1, 0}));
  // The arguments are list indices. After the removal c, with its height node, is at 1, b at 0 has
  // no node, and 5 is out of range and is ignored.
  EXPECT_TRUE(m.anyVisionOrNodeLayer({1}));
  EXPECT_FALSE(m.anyVisionOrNodeLayer({0, 5}));
  // removeAt only unlinks the graph, so it has to be deleted here.
  delete a;
}

// The batch operations reach the state of the one-by-one operations on random lists.
TEST_F(ManagerTest, BatchOperationsMatchOneByOne) {
  // The fixed seed repeats the same 200 lists in each run, so a failing round can be found again
  // by its printed number.
  std::mt19937 rng(17);
  for (int round = 0; round < 200; ++round) {
    const int n = 1 + static_cast<int>(rng() % 12);
    std::vector<std::unique_ptr<CGlyContour>> pool;
    CGraphManager batch, single;
    for (int i = 0; i < n; ++i) {
      // Drawn once per graph so both managers get equal references. The first id lies in 1..n+2
      // and may name no graph, for n = 5 up to 7; the second, n - i, does name one.
      const std::vector<int> refs = {1 + static_cast<int>(rng() % (n + 2)), n - i};
      for (CGraphManager* mm : {&batch, &single}) {
        pool.emplace_back(squareAt(10.0 * i, (i % 3) * 7.0, 5 + i % 4));
        pool.back()->graphId = i + 1;
        if (i % 2 == 0) referTo(*pool.back(), refs);
        mm->graphs.push_back(pool.back().get());
      }
    }
    // Removal: a random ascending set; insertion: some of the removed back at random places.
    std::vector<int> removeIdx;
    for (int i = 0; i < n; ++i) {
      if (rng() % 3 == 0) removeIdx.push_back(i);
    }
    std::vector<int> insertIdx;
    std::vector<IGraph*> insertB, insertS;
    const bool ascending = rng() % 2 == 0;
    int next = static_cast<int>(rng() % 3);
    for (size_t k = 0; k < removeIdx.size(); ++k) {
      if (rng() % 2) continue;
      insertB.push_back(batch.graphs[removeIdx[k]]);
      insertS.push_back(single.graphs[removeIdx[k]]);
      // Two patterns of target index: rising ones with steps of 1 to 3, which can run past the
      // end, or random ones from -1 to n + 1, which include both kinds of out-of-range append.
      insertIdx.push_back(ascending ? next : static_cast<int>(rng() % (n + 3)) - 1);
      next += 1 + static_cast<int>(rng() % 3);
    }
    batch.spliceGraphs(removeIdx, insertB, insertIdx);
    // Removal runs from the highest index down so that the lower indices still mean the same
    // graphs. The insertions that follow run forwards, each index referring to the list as the
    // previous insertion left it.
    for (size_t k = removeIdx.size(); k-- > 0;) single.removeAt(removeIdx[k]);
    for (size_t k = 0; k < insertS.size(); ++k) single.insertGraph(insertS[k], insertIdx[k]);

    ASSERT_EQ(batch.graphs.size(), single.graphs.size());
    for (size_t k = 0; k < batch.graphs.size(); ++k) {
      ASSERT_EQ(batch.graphs[k]->graphId, single.graphs[k]->graphId) << round;
      auto* cb = static_cast<CGlyContour*>(batch.graphs[k]);
      auto* cs = static_cast<CGlyContour*>(single.graphs[k]);
      if (!cb->vision().nodes.empty()) {
        ASSERT_EQ(cb->vision().nodes[0].refs.byNumber.values, cs->vision().nodes[0].refs.byNumber.values) << round;
      }
    }
    EXPECT_EQ(batch.bounds, single.bounds);
    // The unique_ptrs in pool own the contours, so both lists are emptied before the managers are
    // destroyed.
    batch.graphs.clear();
    single.graphs.clear();
  }
}

TEST_F(ManagerTest, PointNodeAtAMachinePositionUnlessAPointLikeGraphStartsThere) {
  const AxisPosition at{10, 20, 1, 2, 3, 4};
  // A graph starting 0.04 from the position on every axis: 0.1 long it is no point, 0.05 long
  // it is.
  auto startingNear = [&](double length) {
    AxisPosition s{at.x + 0.04, at.y - 0.04, at.z + 0.04, at.a - 0.04, at.b + 0.04, at.c - 0.04};
    AxisPosition e = s;
    e.x += length;
    std::vector<std::unique_ptr<IEditableGlyph>> parts;
    parts.push_back(seg(s, e));
    return chain(std::move(parts)).release();
  };
  fill({squareAt(0, 0, 10), startingNear(0.1)});
  EXPECT_FALSE(m.pointGraphAt(at));
  VisionNode node;
  node.point = {12, -7};
  // The new contour goes in front because there is no vision contour to follow. It takes id 3, the
  // next free one, although its number is 1: the ids of the two other graphs stay untouched.
  CGlyContour* added = m.addPointContour(at, {node});
  ASSERT_NE(added, nullptr);
  ASSERT_EQ(m.graphs.size(), 3u);
  EXPECT_EQ(m.graphs[0], added);  // no vision contour before it
  EXPECT_EQ(added->layer, 10);
  ASSERT_EQ(added->elements.size(), 1u);
  EXPECT_EQ(added->elements.front().primitive->type, GlyphType::Point);
  EXPECT_EQ(added->startPos.c, 4.0);
  ASSERT_EQ(added->vision().nodes.size(), 1u);
  EXPECT_EQ(added->vision().nodes[0].point, (Point2d{12, -7}));
  EXPECT_EQ(added->graphId, 3);
  // The point itself now blocks the place; undone, it is free again.
  EXPECT_TRUE(m.pointGraphAt(at));
  // A refused request returns null. The single undo that follows removes the point, so the refusal
  // has left no step of its own.
  EXPECT_EQ(m.addPointContour(at), nullptr);
  ASSERT_TRUE(getCmdDeque().undo());
  EXPECT_EQ(m.graphs.size(), 2u);
  EXPECT_FALSE(m.pointGraphAt(at));

  m.insertGraph(startingNear(0.05), -1);
  EXPECT_TRUE(m.pointGraphAt(at));
  EXPECT_EQ(m.addPointContour(at), nullptr);
  EXPECT_EQ(m.graphs.size(), 3u);
  // A position that is not a number is refused as well, and the list keeps its three graphs.
  EXPECT_EQ(m.addPointContour({std::nan(""), 0, 0, 0, 0, 0}), nullptr);
  EXPECT_EQ(m.graphs.size(), 3u);
}

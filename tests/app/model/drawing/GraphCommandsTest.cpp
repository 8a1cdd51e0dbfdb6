// Operation and edit commands through the graph manager's operations: what each records, and that
// undo and redo restore the list, the geometry and the ownership.
#include <gtest/gtest.h>

#include "app/model/drawing/EditCmds.h"
#include "tests/app/model/drawing/GraphFixtures.h"

using namespace fixtures;

namespace {

// Runs the graph manager's operations on small drawings and checks the drawing after the
// operation, after undo and after redo. The fixture fills the manager with squares and marks a
// selection by index; an operation then leaves its command in the command deque, from which the
// tests undo, redo and clear. Some commands are built by hand instead: they get their data, take
// effect through a direct redo, and are then either pushed or undone directly. Pushing therefore
// expects a change already made. Positions compared through the helper here must agree exactly on
// six axes, so an undo that merely comes close fails.
bool sameAxis(const AxisPosition& a, const AxisPosition& b) {
  for (int i = 0; i < 6; ++i) {
    if (a.at(i) != b.at(i)) return false;
  }
  return true;
}

}  // namespace

class CommandsTest : public ManagerTest {
 protected:
  // Lays out squares of side 10 with gaps of 10, so the graph at index i has id i + 1 and its left
  // edge at 20 * i. The expected numbers in the tests below rest on this.
  void fillFive() {
    for (int i = 0; i < 5; ++i) m.graphs.push_back(squareAt(20.0 * i, 0, 10));
    m.assignGraphIds();
    m.refreshBounds();
  }
  // Selection lives in two places, the flag on the graph and the index list of the manager, and
  // both are set here. The list keeps the order given, which lets a test select against the
  // drawing order.
  void select(std::initializer_list<int> list) {
    m.deselectAll();
    for (int i : list) {
      at(i)->setSelected(true);
      m.selection.push_back(i);
    }
  }
  CCmdDeque& store() { return getCmdDeque(); }
};

TEST_F(CommandsTest, DeleteRestoresOrderAndHandsOwnershipBack) {
  fillFive();
  // Indices 3 and 1 carry the ids 4 and 2. They are selected in descending order, so undo has to
  // put each graph back at its own index and not in the order of selection.
  select({3, 1});
  ASSERT_TRUE(m.deleteSelection());
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 5}));
  EXPECT_TRUE(m.selection.empty());
  // Two graphs deleted, but one command: a single undo brings both back.
  EXPECT_EQ(store().count(), 1);
  store().undo();
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 4, 5}));
  store().redo();
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 5}));
  // The clear that follows needs the undone state, in which the deleted graphs belong to the
  // drawing again. After a redo the command would hold them and take them with it.
  store().undo();
  // Dropping the undone command deletes nothing that is in the drawing (LSan and ASan watch).
  store().clear();
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 4, 5}));

  // Selection made in the order 5, 2.
  select({4, 1});
  ASSERT_TRUE(m.deleteSelection());
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 4}));
  store().undo();
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 4, 5}));
  // The undo brought the graphs back but left no selection to delete, so the call reports false.
  EXPECT_FALSE(m.deleteSelection());
}

TEST_F(CommandsTest, SplitCommandOwnsWhatIsOutOfTheDrawing) {
  fillFive();
  auto* whole = static_cast<CGlyContour*>(at(2));
  auto* first = squareAt(40, 0, 4);
  auto* second = squareAt(45, 0, 4);
  auto cmd = std::make_unique<COpSplitContourCmd>(m);
  // The whole contour sits at index 2. Redo puts the first piece in its place and the second
  // behind it, so five graphs become six.
  cmd->set(whole, first, second, 2);
  cmd->redo();
  EXPECT_EQ(at(2), first);
  EXPECT_EQ(at(3), second);
  EXPECT_EQ(m.graphs.size(), 6u);
  // The deque takes over the command after its redo has run; the next step on it is therefore an
  // undo.
  store().push(std::move(cmd));
  store().undo();
  EXPECT_EQ(at(2), whole);
  EXPECT_EQ(m.graphs.size(), 5u);
  store().redo();
  EXPECT_EQ(at(2), first);
  // Ends undone, so that the whole contour is in the drawing and the pieces are with the command
  // when the deque is cleared.
  store().undo();
  store().clear();  // deletes the two pieces
  EXPECT_EQ(at(2), whole);
}

TEST_F(CommandsTest, SwitchAndCreateAndCopyCommands) {
  fillFive();
  auto* a = squareAt(200, 0, 3);
  auto* b = squareAt(210, 0, 3);
  auto sw = std::make_unique<COpSwitchGraphCmd>(m);
  // Removal indices count in the old list, insertion indices in the resulting one. Taking out 1
  // and 3 leaves three graphs, and a and b then go in at 1 and 2, giving five again.
  sw->setRemoved({at(1), at(3)}, {1, 3});
  sw->setInserted({a, b}, {1, 2});
  // Kept before the redo, because at() reads the current list and would return the new graphs
  // afterwards.
  IGraph* g1 = at(1);
  IGraph* g3 = at(3);
  sw->redo();
  EXPECT_EQ(m.graphs, (std::vector<IGraph*>{m.graphs[0], a, b, m.graphs[3], m.graphs[4]}));
  store().push(std::move(sw));
  store().undo();
  EXPECT_EQ(at(1), g1);
  EXPECT_EQ(at(3), g3);
  store().redo();

  auto* c = squareAt(300, 0, 3);
  m.addContour(c);
  EXPECT_EQ(at(0), c);  // no vision contour: first place
  EXPECT_EQ(c->graphId, 6);  // the new graphs took the free ids 2 and 4
  store().undo();
  EXPECT_EQ(std::count(m.graphs.begin(), m.graphs.end(), c), 0);
  store().redo();
  EXPECT_EQ(at(0), c);

  // A recorded append of outside graphs.
  auto* d = squareAt(400, 0, 3);
  m.appendRecorded({nullptr, d});
  EXPECT_EQ(m.graphs.back(), d);
  store().undo();
  EXPECT_NE(m.graphs.back(), d);
  store().clear();  // deletes d, a and b stay in the drawing
}

TEST_F(CommandsTest, AddContourLandsBehindTheLastVisionContour) {
  auto* v = squareAt(0, 0, 5);
  // Makes v the one vision contour of this drawing. It sits at index 1, so the new contour has to
  // land at index 2, ahead of the plain square that was there.
  referTo(*v, {});
  fill({squareAt(10, 0, 5), v, squareAt(20, 0, 5)});
  at(0)->graphId = 1;
  at(1)->graphId = 2;
  // The ids 1, 2 and 4 leave a gap; the new contour must take 3 and not 5.
  at(2)->graphId = 4;
  auto* c = squareAt(30, 0, 5);
  m.addContour(c);
  EXPECT_EQ(at(2), c);
  EXPECT_EQ(c->graphId, 3);
}

TEST_F(CommandsTest, MovesBelowTheLimitRecordNothing) {
  fillFive();
  select({1});
  // The limit is 0.01 per axis: 0.0099 in either direction on both axes is still no move.
  m.translateXY({0.0099, -0.0099}, true);
  EXPECT_EQ(store().count(), 0);
  m.translate6d({0, 0, 0.0099, -0.0099, 0, 0.0099}, true);
  EXPECT_EQ(store().count(), 0);
  // Set by hand so that the next move can be seen to clear it.
  m.contourTree.sorted = true;
  // Exactly 0.01 on one axis is enough to count, and takes the left edge from 20 to 20.01.
  m.translateXY({0.01, 0}, true);
  EXPECT_EQ(store().count(), 1);
  EXPECT_FALSE(m.contourTree.sorted);  // part of the drawing moved
  EXPECT_DOUBLE_EQ(at(1)->bounds.minX, 20.01);
  m.contourTree.sorted = true;
  // With false the selection is ignored and everything shifts alike, so the sorted state stays
  // valid. The left edge of the drawing goes from 0 to 5.
  m.translateXY({5, 0}, false);
  EXPECT_TRUE(m.contourTree.sorted);  // the whole drawing moved
  EXPECT_DOUBLE_EQ(m.bounds.minX, 5);
  m.translate6d({0, 0, 3, 0, 0, 0}, true);
  EXPECT_EQ(at(1)->startPos.z, 3);
  // Three undos for the three recorded moves: the 3 in z, the shift by 5 and the shift by 0.01.
  // The left edge returns from 25.01 to 20.
  store().undo();
  store().undo();
  store().undo();
  EXPECT_DOUBLE_EQ(at(1)->bounds.minX, 20);
  EXPECT_EQ(at(1)->startPos.z, 0);
}

TEST_F(CommandsTest, TranslationUndoDropsVisionCorrectionCopies) {
  fillFive();
  auto* c = static_cast<CGlyContour*>(at(0));
  c->extras().subGraphOutline = {{1, 1}, {2, 2}};
  c->extras().subGraphPlacements = {{5, 5}};
  // The three lists hold different points so that their origin shows after undo: the placements
  // come back as (4, 4) from this list, not as (5, 5), and this list and the outline end up empty.
  c->extras().visionPlacements = {{4, 4}};
  select({0});
  m.translateXY({1, 1}, true);
  store().undo();
  EXPECT_TRUE(c->subGraphOutline().empty());
  EXPECT_EQ(c->subGraphPlacements(), (std::vector<Point2d>{{4, 4}}));
  EXPECT_TRUE(c->visionPlacements().empty());
}

TEST_F(CommandsTest, RotateMirrorReverseAndAlign) {
  fillFive();
  // Rotating an empty selection records a command that changes nothing.
  m.rotate(90, true);
  EXPECT_EQ(store().count(), 1);
  store().undo();
  store().redo();
  EXPECT_EQ(at(0)->bounds, Rect2d(0, 0, 10, 10));

  select({0, 1});
  // The two squares span 0 to 30 in x and 0 to 10 in y, so the centre is (15, 5). A quarter turn
  // about it takes the first square to x 10 to 20 and y -10 to 0.
  m.rotate(90, true);
  EXPECT_NEAR(at(0)->bounds.minX, 10, 1e-9);
  EXPECT_NEAR(at(0)->bounds.minY, -10, 1e-9);
  store().undo();
  EXPECT_NEAR(at(0)->bounds.minX, 0, 1e-9);
  EXPECT_NEAR(at(0)->bounds.minY, 0, 1e-9);

  select({0, 1});
  // Mirrored about the middle of the selection at x = 15, the square from 0 to 10 lands on 20 to
  // 30.
  m.mirror(false);
  EXPECT_NEAR(at(0)->bounds.minX, 20, 1e-9);
  store().undo();
  store().redo();
  store().undo();
  EXPECT_NEAR(at(0)->bounds.minX, 0, 1e-9);
  const AxisPosition start = at(2)->startPos;
  select({2});
  m.reverseSelection();
  store().undo();
  store().redo();
  // The cycle ends undone, and the start must match exactly, not within a tolerance.
  store().undo();
  EXPECT_TRUE(sameAxis(at(2)->startPos, start));

  // Three graphs aligned left, one already leftmost: two recorded.
  at(2)->translateXY({0, 30});
  select({2, 0, 4});
  m.alignSelection(AlignLeft);
  auto* align = dynamic_cast<COpAlignCmd*>(store().current());
  ASSERT_NE(align, nullptr);
  // The left edges were 40, 0 and 80, so the graph at 0 stays out of the command. The other two
  // are listed in the order of selection.
  EXPECT_EQ(align->graphs, (std::vector<IGraph*>{at(2), at(4)}));
  EXPECT_EQ(at(4)->bounds.minX, 0);
  store().undo();
  EXPECT_EQ(at(2)->bounds.minX, 40);
  EXPECT_EQ(at(4)->bounds.minX, 80);
  EXPECT_EQ(at(0)->bounds.minX, 0);
  const int before = store().count();
  // An alignment value of 7, and below it a selection of a single graph, must both leave the deque
  // as it was.
  m.alignSelection(7);
  select({1});
  m.alignSelection(AlignCentre);
  EXPECT_EQ(store().count(), before);
}

TEST_F(CommandsTest, UniformScaleUndoesExactlyEvenAboveAThousand) {
  fillFive();
  select({1, 2});
  const Rect2d b1 = at(1)->bounds;
  // Six equal factors give the uniform command. The width grows from 10 to 20000, and undo has to
  // return to the old bounds within 1e-9 despite the size of the factor.
  m.scaleSelection(5, {2000, 2000, 2000, 2000, 2000, 2000});
  ASSERT_NE(dynamic_cast<COpScaleCmd*>(store().current()), nullptr);
  EXPECT_NEAR(at(1)->bounds.width(), 20000, 1e-6);
  store().undo();
  EXPECT_NEAR(at(1)->bounds.minX, b1.minX, 1e-9);
  EXPECT_NEAR(at(1)->bounds.maxX, b1.maxX, 1e-9);
  EXPECT_NEAR(at(1)->bounds.maxY, b1.maxY, 1e-9);

  // Ineffective factors record nothing.
  const int n = store().count();
  select({1});
  m.scaleSelection(0, {1.000005, 1.000005, 1.000005, 1.000005, 1.000005, 1.000005});
  m.scaleSelection(0, {0, 0, 0, 0, 0, 0});
  m.scaleSelection(0, {0.0005, 0.0005, 0.0005, 0.0005, 0.0005, 0.0005});
  EXPECT_EQ(store().count(), n);
}

TEST_F(CommandsTest, UnevenScaleReplacesArcContoursByCopies) {
  auto* disc = halfDiscAt(0, 0, 10);
  auto* box = squareAt(30, 0, 10);
  auto* disc2 = halfDiscAt(60, 0, 10);
  disc->graphId = 1;
  box->graphId = 2;
  disc2->graphId = 3;
  m.graphs = {disc, box, disc2};
  m.refreshBounds();
  select({0, 1, 2});

  // x and y equal: the arc contour is scaled in place.
  m.scaleSelection(7, {1, 1, 2, 1, 1, 1});
  // The factors differ from one another, so this is the uneven command even though x and y are
  // left alone and nothing had to be replaced.
  auto* inPlace = dynamic_cast<COpScale2Cmd*>(store().current());
  ASSERT_NE(inPlace, nullptr);
  EXPECT_TRUE(inPlace->replaced.empty());
  EXPECT_EQ(at(0), disc);

  select({0, 1, 2});
  // Stretching x alone would turn circular arcs into elliptical ones. Both half discs are
  // therefore replaced by copies without arcs, while the box, having none, is scaled in place.
  m.scaleSelection(7, {2, 1, 1, 1, 1, 1});
  auto* cmd = dynamic_cast<COpScale2Cmd*>(store().current());
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->replaced, (std::vector<IGraph*>{disc, disc2}));
  EXPECT_EQ(at(1), box);
  EXPECT_NE(at(0), disc);
  EXPECT_FALSE(at(0)->hasArcs());
  EXPECT_EQ(at(0)->graphId, 1);  // the copy keeps the id
  EXPECT_NEAR(at(0)->bounds.width(), 40, 1e-6);
  // The selected flag passes to the copies and leaves the originals; undo and redo have to pass it
  // back and forth in the same way.
  EXPECT_TRUE(at(0)->selected && at(2)->selected);
  EXPECT_FALSE(disc->selected || disc2->selected);
  // Undo works in two ways here: the original discs return as the same objects, while the box is
  // scaled back from 20 to 10.
  store().undo();
  EXPECT_EQ(at(0), disc);
  EXPECT_EQ(at(2), disc2);
  EXPECT_TRUE(disc->selected && disc2->selected);
  EXPECT_NEAR(box->bounds.width(), 10, 1e-9);
  store().redo();
  EXPECT_TRUE(at(0)->selected && !disc->selected);
  // After the redo the discs are out of the drawing, so their pointers must not be used beyond
  // this line. The box is still in the drawing and stays usable.
  store().clear();  // the replaced graphs go with the command
  // A factor 0 on an axis counts as 1: nothing flattened.
  select({1});
  m.scaleSelection(0, {1, 0, 1, 1, 1, 1});
  // The box is 20 wide after the redo above, so factor 2 gives 40 and one undo gives 20 again. The
  // height keeps its 10 throughout.
  m.scaleSelection(0, {2, 0, 1, 1, 1, 1});
  EXPECT_NEAR(box->bounds.height(), 10, 1e-9);
  EXPECT_NEAR(box->bounds.width(), 40, 1e-9);
  store().undo();
  EXPECT_NEAR(box->bounds.width(), 20, 1e-9);
}

TEST_F(CommandsTest, SortsAreRecordedAndUndoneInTurn) {
  fillFive();
  auto* c0 = static_cast<CGlyContour*>(at(0));
  const AxisPosition start = c0->startPos;
  m.autoSort(3);
  m.autoSort(5);
  EXPECT_EQ(m.sortType, 5);
  EXPECT_EQ(store().count(), 2);
  EXPECT_TRUE(m.contourTree.sorted);
  // An ordering command with a reversal: undo restores the order and turns the graph back.
  auto cmd = std::make_unique<COpAutoSortCmd>(m);
  cmd->oldOrder = m.graphs;
  cmd->newOrder = {at(4), at(3), at(2), at(1), at(0)};
  // A graph listed here is turned round by redo in addition to the new order, and turned back by
  // undo.
  cmd->reversed = {c0};
  cmd->redo();
  EXPECT_EQ(ids(), (std::vector<int>{5, 4, 3, 2, 1}));
  // Start and end of a closed square can coincide whichever way it runs, so the direction of the
  // first element is part of the test.
  EXPECT_FALSE(sameAxis(c0->startPos, start) && sameAxis(c0->endPos, start) && c0->elements[0].direction == 1);
  store().push(std::move(cmd));
  store().undo();
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(c0->elements[0].direction, 1);
  // These two undos take back the automatic sorts, after which nothing is left to undo.
  store().undo();
  store().undo();
  EXPECT_EQ(ids(), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_FALSE(store().canUndo());
  // Fewer than two graphs: only the type is kept.
  CGraphManager one;
  one.graphs.push_back(squareAt(0, 0, 1));
  one.autoSort(2);
  EXPECT_EQ(one.sortType, 2);
  // Undone commands still count, so the three from above remain, and sorting a single graph has
  // added none.
  EXPECT_EQ(store().count(), 3);
}

TEST_F(CommandsTest, SmoothReplacesCandidatesByCopiesAndKeepsIds) {
  fillFive();
  // A short segment running on in the same direction asks for smoothing.
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  // Lengths 10 and 2 along the same line y = 100.
  parts.push_back(seg(xy(0, 100), xy(10, 100)));
  parts.push_back(seg(xy(10, 100), xy(12, 100)));
  auto* poly = chain(std::move(parts)).release();
  // An id outside the run of 1 to 5, so that the copy can be seen to have inherited it.
  poly->graphId = 9;
  m.graphs.push_back(poly);
  m.refreshBounds();
  ASSERT_TRUE(poly->needsSmoothing(0.2));
  // Nothing is selected at this point, so with true the contour is found without a selection.
  ASSERT_TRUE(m.smoothContours(true, 0.2));
  EXPECT_NE(m.graphs.back(), poly);
  EXPECT_EQ(m.graphs.back()->graphId, 9);
  store().undo();
  EXPECT_EQ(m.graphs.back(), poly);
  store().redo();
  select({0});
  // With false and a plain square selected there is nothing to replace. The call reports false but
  // still empties the selection.
  EXPECT_FALSE(m.smoothContours(false, 0.2));
  EXPECT_TRUE(m.selection.empty());
}

TEST_F(CommandsTest, LayerStartOverCutCraftAndVisionCommands) {
  fillFive();
  auto* c = static_cast<CGlyContour*>(at(0));
  auto layer = std::make_unique<COpGraphLayerCmd>(m);
  // The lists run in parallel: the old and new layer at an index belong to the graph at that
  // index.
  layer->graphs = {c};
  layer->oldLayers = {0};
  layer->newLayers = {4};
  layer->redo();
  EXPECT_EQ(c->layer, 4);
  layer->undo();
  EXPECT_EQ(c->layer, 0);

  COpStartPosCmd start(m);
  start.contour = c;
  start.oldFraction = 0;
  start.newFraction = 0.5;
  start.redo();
  EXPECT_DOUBLE_EQ(c->startFraction, 0.5);
  start.undo();
  EXPECT_DOUBLE_EQ(c->startFraction, 0);

  COpOverCutContourCmd over(m);
  over.set({c}, {0}, {3});
  over.redo();
  EXPECT_DOUBLE_EQ(c->overCut, 3);
  over.undo();
  EXPECT_DOUBLE_EQ(c->overCut, 0);

  COpCtPosCraftCmd craft(m);
  craft.contours = {c};
  craft.mode = CraftClose;
  craft.oldCrafts = {{}};
  // The point is left empty in the record; redo works it out from the fraction. A quarter of 40 is
  // 10 along the outline, which is the corner at x = 10.
  craft.newCrafts = {{PositionCraft{0.25, {}, 3}}};
  craft.redo();
  ASSERT_EQ(c->closeCrafts().size(), 1u);
  EXPECT_DOUBLE_EQ(c->closeCrafts()[0].point.x, 10);  // a quarter round the 40 mm square
  craft.undo();
  EXPECT_TRUE(c->closeCrafts().empty());

  VisionData oldV, newV;
  newV.nodes.resize(2);
  newV.nodeType = 1;
  HeightAdjustData oldH, newH;
  newH.heightId = 2;
  COpVisionHeightCmd vh(m);
  // The old height data is null, so the height part is switched off as a whole: the new height
  // passed here is not applied, and the id stays 0 after redo.
  vh.set(c, &oldV, nullptr, &newV, &newH);
  EXPECT_TRUE(vh.hasVision);
  EXPECT_FALSE(vh.hasHeight);
  vh.redo();
  EXPECT_EQ(c->vision.nodes.size(), 2u);
  EXPECT_EQ(c->height.heightId, 0);
  vh.undo();
  EXPECT_TRUE(c->vision.nodes.empty());
}

// ---- Edit commands ----

TEST_F(CommandsTest, HandleDragOfASharedVertexRecordsBothPrimitives) {
  auto* c = chain([] {
              std::vector<std::unique_ptr<IEditableGlyph>> parts;
              // The shared vertex has a different value on each of its other axes, so a drag that
              // touches more than x and y shows up.
              parts.push_back(seg({0, 0, 1, 2, 3, 4}, {10, 0, 5, 6, 7, 8}));
              parts.push_back(seg({10, 0, 5, 6, 7, 8}, {10, 10, 9, 9, 9, 9}));
              return parts;
            }()).release();
  fill({c});
  m.selectOnly(0);
  auto* first = static_cast<CEditableSegment*>(c->elements[0].primitive.get());
  auto* second = static_cast<CEditableSegment*>(c->elements[1].primitive.get());
  const AxisPosition s0 = first->start(), e0 = first->end(), s1 = second->start();
  const double length = c->pathLength;

  // No movement, no command.
  ASSERT_TRUE(m.beginHandleDrag({10, 0}, 0.5));
  // Moves the handle on the way, but the drag ends where the vertex began. What counts for
  // recording is the end position, not the path.
  EXPECT_TRUE(m.dragHandleTo({13, 4}));
  EXPECT_FALSE(m.endHandleDrag({10, 0}));
  EXPECT_EQ(getCmdDeque().count(), 0);

  // The grab is about 0.22 from the vertex, inside the reach of 0.5. The vertex then goes to the
  // pointer itself, (13, 4), and is not shifted by the grab offset, which would give (12.8, 3.9).
  ASSERT_TRUE(m.beginHandleDrag({10.2, 0.1}, 0.5));
  ASSERT_TRUE(m.endHandleDrag({13, 4}));
  auto* group = dynamic_cast<CEditCmdArrayCmd*>(getCmdDeque().current());
  ASSERT_NE(group, nullptr);
  // One member per primitive meeting at the vertex, grouped so that a single undo moves both ends
  // together and the joint cannot come apart.
  EXPECT_EQ(group->members.size(), 2u);
  EXPECT_EQ(first->end().x, 13);
  EXPECT_EQ(second->start().y, 4);
  EXPECT_EQ(first->end().z, 5);  // only x and y follow the pointer
  EXPECT_NE(c->pathLength, length);
  getCmdDeque().undo();
  EXPECT_TRUE(sameAxis(first->start(), s0));
  EXPECT_TRUE(sameAxis(first->end(), e0));
  EXPECT_TRUE(sameAxis(second->start(), s1));
  EXPECT_DOUBLE_EQ(c->pathLength, length);
  EXPECT_EQ(c->bounds, Rect2d(0, 0, 10, 10));
  getCmdDeque().redo();
  EXPECT_EQ(c->bounds, Rect2d(0, 0, 13, 10));
}

TEST_F(CommandsTest, StartVertexOfAClosedContourMovesOnlyTheFirstPrimitive) {
  auto* c = squareAt(0, 0, 10);
  fill({c});
  m.selectOnly(0);
  // The corner (0, 0) is both the start of the first primitive and the end of the last. Only the
  // first follows the drag, so the outline opens and the closed flag drops until undo.
  ASSERT_TRUE(m.beginHandleDrag({0, 0}, 0.5));
  ASSERT_TRUE(m.endHandleDrag({-3, -3}));
  auto* group = dynamic_cast<CEditCmdArrayCmd*>(getCmdDeque().current());
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->members.size(), 1u);
  EXPECT_EQ(c->closed, 0);
  getCmdDeque().undo();
  EXPECT_EQ(c->closed, 1);
}

TEST_F(CommandsTest, PolylineEditRestoresBulgesAndFlags) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  // Each vertex lists its bulge first, then x and y. The dragged corner (10, 10) has bulged
  // vertices on both sides, so a wrong restore of the bulges would show.
  const LwpolyRecord rec{{{0, 0, 0}, {0.5, 10, 0}, {0, 10, 10}, {-0.25, 0, 10}}, 0x81, {0, 0, 2, 0, 0, 0}};
  parts.push_back(std::make_unique<CEditableLwpoly>(rec));
  auto* c = chain(std::move(parts)).release();
  fill({c});
  m.selectOnly(0);
  auto* poly = static_cast<CEditableLwpoly*>(c->elements[0].primitive.get());
  // A copy, not a reference, so it keeps the old vertices while the polyline is edited.
  const LwpolyRecord before = poly->record();
  ASSERT_TRUE(m.beginHandleDrag({10, 10}, 0.5));
  ASSERT_TRUE(m.endHandleDrag({14, 12}));
  EXPECT_NE(poly->record().vertices, before.vertices);
  getCmdDeque().undo();
  EXPECT_EQ(poly->record().vertices, before.vertices);
  EXPECT_EQ(poly->record().closedFlags, 0x81);
  EXPECT_TRUE(sameAxis(poly->record().start, before.start));
}

TEST_F(CommandsTest, EditFactoryAndPropertyCommand) {
  // Types without an edit command give none; a primitive without a grab gives none.
  CEditableSegment s({0, 0, 0, 0, 0, 0}, {5, 0, 0, 0, 0, 0});
  EXPECT_EQ(m.makeEditCommand(&s, {1, 1}), nullptr);
  EXPECT_EQ(m.makeEditCommand(nullptr, {1, 1}), nullptr);
  CEditablePoint p({1, 2, 3, 4, 5, 6});
  p.selected = true;
  // The factory needs a grab to work from: without this call it would return null, as for the
  // segment above.
  ASSERT_TRUE(p.beginDrag({1, 2}, 0.5));
  auto cmd = m.makeEditCommand(&p, {4, 6});
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->kind, 1);
  // Making the command already moves the point; no redo is needed first.
  EXPECT_EQ(p.position().x, 4);
  cmd->undo();
  EXPECT_TRUE(sameAxis(p.position(), {1, 2, 3, 4, 5, 6}));

  auto* c = squareAt(0, 0, 10);
  fill({c});
  GraphPropRecord before{}, after{};
  GraphPropMask mask{};
  c->fillProperties(before, mask);
  after = before;
  after[GraphProp::Coord_x] += 5;
  CGraphPropCmd prop(c, before, after);
  prop.redo();
  EXPECT_NEAR(c->bounds.minX, 5, 1e-9);
  // Cleared on purpose, so that the last check shows undo selecting the contour again.
  c->setSelected(false);
  prop.undo();
  EXPECT_NEAR(c->bounds.minX, 0, 1e-9);
  EXPECT_TRUE(c->selected);
}

TEST(PlcNodePropCmd, ChangeTestComparesWholeLists) {
  CPlcNodePropCmd cmd;
  EXPECT_FALSE(cmd.isChanged());
  CGlyContour c;
  cmd.contours = {&c};
  // One inner list per contour, in the order of the contours.
  cmd.headBefore = {{PlcNode{1, 2, 3.0, 4.0}}};
  cmd.headAfter = cmd.headBefore;
  cmd.tailBefore = {{PlcNode{2, 0, 1.0, 0}}};
  cmd.tailAfter = cmd.tailBefore;
  EXPECT_FALSE(cmd.isChanged());
  // Each candidate differs from the original node (1, 2, 3.0, 4.0) in exactly one of its four
  // values, so a comparison that skipped any of them would fail here.
  const std::vector<PlcNode> changedHeads[] = {{PlcNode{1, 7, 3.0, 4.0}}, {PlcNode{1, 2, 3.0, 9.0}},
                                               {PlcNode{4, 2, 3.0, 4.0}}, {PlcNode{1, 2, 3.5, 4.0}}};
  for (const auto& head : changedHeads) {
    cmd.headAfter = {head};
    EXPECT_TRUE(cmd.isChanged());
  }
  // The heads are made equal again, so that the tails alone have to bring out the change.
  cmd.headAfter = cmd.headBefore;
  cmd.tailAfter = {{PlcNode{2, 0, 1.0, 0}, PlcNode{}}};
  EXPECT_TRUE(cmd.isChanged());
  cmd.tailAfter = {{PlcNode{2, 5, 1.0, 0}}};  // a tail port change of equal length counts too
  EXPECT_TRUE(cmd.isChanged());
  cmd.headAfter = {{PlcNode{4, 2, 3.0, 4.0}}};
  // Writes the new head and tail lists to the contour; undo writes the old ones, both taken from
  // the lists set above.
  cmd.redo();
  EXPECT_EQ(c.headPlcNodes[0].type, 4);
  EXPECT_EQ(c.tailPlcNodes[0].port, 5);
  cmd.undo();
  EXPECT_EQ(c.headPlcNodes[0].type, 1);
  EXPECT_EQ(c.tailPlcNodes[0].port, 0);
}

// The running drawing tool as the view drives it: snapped presses and moves, the new contour at
// the machine's z and rotary axes on the current layer with one undo step, the line chain, the
// finish and enclose commands, and tools that yield nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/editing/CreateShapes.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/viewcore/DrawToolSession.h"
#include "app/ui/viewcore/ViewMenu.h"
#include "shared/SysParaBlock.h"
#include "tests/app/model/drawing/ContourFixtures.h"

namespace {

// With this catch distance a press at (10.2, 9.9) is about 0.22 from (10, 10) and snaps, while
// clicks some units apart stay where they are.
constexpr double kTol = 0.5;

// The sessions of a test share one manager, undo store and parameter block, so a test reads the
// outcome of a tool from these members and not from the session.
class DrawToolSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    block.soft.currentLayer = 3;
    // The six values differ from each other, so an axis that lands in the wrong field of a new
    // contour shows up in the checks.
    manager.pointCatcher.machinePosition = {100, 200, 12, 30, 4, 5};
  }
  void TearDown() override {
    // The undo store is emptied first, while the contours its commands act on are still in the
    // manager.
    store.clear();
    manager.clear();
  }

  DrawToolSession start(std::unique_ptr<ICreateGlyph> tool) {
    return DrawToolSession(manager, store, block, std::move(tool));
  }
  // Moves to the point, then presses there.
  IViewTool::Result click(DrawToolSession& s, Point2d p) {
    // mouseMove writes the snapped point back into its argument; the copy keeps p raw, so the
    // press has to snap by itself.
    Point2d q = p;
    s.mouseMove(q, kTol);
    return s.buttonDown(p, kTol);
  }
  const IEditableGlyph& primitiveOf(size_t graph) const {
    // The cast is unchecked: this holds only for a graph that is a CGlyContour with at least one
    // element. An index past the end throws from at().
    return *static_cast<const CGlyContour*>(manager.graphs.at(graph))->elements.front().primitive;
  }

  CGraphManager manager;
  CCmdDeque store;
  SysParaBlock block;
};

TEST_F(DrawToolSessionTest, CircleLandsAtTheMachineHeightOnTheCurrentLayerAsOneUndoStep) {
  DrawToolSession s = start(std::make_unique<CCreateCircleOR>());
  EXPECT_EQ(s.menuKind(), GlyphType::Circle);
  // The first press only sets the centre, so the drawing stays unchanged until the second one.
  EXPECT_FALSE(click(s, {0, 0}).drawingChanged);
  Point2d p{3, 4};
  EXPECT_TRUE(s.mouseMove(p, kTol).redraw);
  const IViewTool::Result r = click(s, {3, 4});
  EXPECT_TRUE(r.drawingChanged);
  EXPECT_TRUE(r.redraw);
  EXPECT_TRUE(s.finished());
  ASSERT_EQ(manager.graphs.size(), 1u);
  EXPECT_EQ(manager.graphs[0]->layer, 3);
  EXPECT_EQ(manager.selection, std::vector<int>{0});
  const auto& circle = static_cast<const CEditableCircle&>(primitiveOf(0));
  EXPECT_DOUBLE_EQ(circle.radius(), 5);
  EXPECT_EQ(circle.centre(), (Point2d{0, 0}));
  // The radius is the distance from (0, 0) to (3, 4), which is 5, and the circle starts at centre
  // plus radius along x: (5, 0). The other four values are the machine's z, a, b and c.
  const AxisPosition& start = circle.startPos;
  EXPECT_EQ(std::vector<double>({start.x, start.y, start.z, start.a, start.b, start.c}),
            std::vector<double>({5, 0, 12, 30, 4, 5}));
  EXPECT_EQ(store.count(), 1);
  ASSERT_TRUE(store.undo());
  EXPECT_TRUE(manager.graphs.empty());
  ASSERT_TRUE(store.redo());
  ASSERT_EQ(manager.graphs.size(), 1u);
}

TEST_F(DrawToolSessionTest, PressesSnapToHandlesAndTheMachinePosition) {
  // This contour goes into the manager directly, without the undo store, and takes index 0; the
  // line drawn below is therefore graph 1.
  manager.graphs.push_back(fixtures::chain([] {
                             std::vector<std::unique_ptr<IEditableGlyph>> p;
                             p.push_back(fixtures::seg(fixtures::xy(10, 10), fixtures::xy(20, 10)));
                             return p;
                           }()).release());
  DrawToolSession s = start(std::make_unique<CCreateSegment>());
  Point2d p{10.2, 9.9};
  EXPECT_TRUE(s.mouseMove(p, kTol).redraw);  // the catch mark appears
  EXPECT_EQ(p, (Point2d{10, 10}));
  EXPECT_TRUE(manager.pointCatcher.markShown);
  // The move has overwritten p with the snapped point, so the raw position is set again to test
  // the snap of the press.
  p = {10.2, 9.9};
  s.buttonDown(p, kTol);
  EXPECT_EQ(static_cast<CCreateSegment*>(s.tool())->start(), (Point2d{10, 10}));
  EXPECT_FALSE(manager.pointCatcher.markShown);
  // About 0.36 from (100, 200), so within the tolerance.
  p = {100.3, 199.8};  // the machine position
  s.buttonDown(p, kTol);
  ASSERT_EQ(manager.graphs.size(), 2u);
  EXPECT_EQ(primitiveOf(1).endPos.x, 100);
  EXPECT_EQ(primitiveOf(1).endPos.y, 200);
  EXPECT_EQ(primitiveOf(1).endPos.z, 12);
}

TEST_F(DrawToolSessionTest, LinesChainUntilTheToolChanges) {
  DrawToolSession s = start(std::make_unique<CCreateSegment>());
  click(s, {0, 0});
  click(s, {10, 0});
  // Three clicks give two lines: the second click ends the first line and starts the next at (10,
  // 0).
  click(s, {10, 10});
  EXPECT_FALSE(s.finished());
  // The one point held is the end of the last line, waiting as the start of another.
  EXPECT_EQ(s.pointCount(), 1);
  ASSERT_EQ(manager.graphs.size(), 2u);
  EXPECT_EQ(primitiveOf(1).startPos.x, 10);
  EXPECT_EQ(primitiveOf(1).startPos.y, 0);
  EXPECT_EQ(primitiveOf(1).endPos.y, 10);
  EXPECT_EQ(store.count(), 2);
}

TEST_F(DrawToolSessionTest, ArcPolylineFinishedByTheMenu) {
  DrawToolSession s = start(std::make_unique<CCreateLwploy>());
  EXPECT_EQ(s.menuKind(), GlyphType::Lwpoly);
  // Arc mode is switched on before the first click, so both pieces of the polyline become arcs.
  s.command(1013);
  EXPECT_TRUE(s.arcMode());
  click(s, {0, 0});
  click(s, {10, 10});
  click(s, {20, 0});
  Point2d p{30, 30};
  s.mouseMove(p, kTol);  // the rubber vertex is left out
  const ViewToolState state = s.state();
  EXPECT_TRUE(state.active);
  EXPECT_EQ(state.kind, GlyphType::Lwpoly);
  EXPECT_EQ(state.pointCount, 3);
  EXPECT_TRUE(state.arcFlag);
  // This command neither changes the drawing nor ends the tool; 1001 below does both.
  EXPECT_FALSE(s.command(1010).drawingChanged);
  EXPECT_FALSE(s.finished());
  EXPECT_TRUE(s.command(1001).drawingChanged);
  EXPECT_TRUE(s.finished());
  ASSERT_EQ(manager.graphs.size(), 1u);
  const auto& poly = static_cast<const CEditableLwpoly&>(primitiveOf(0));
  ASSERT_EQ(poly.polyVertices().size(), 3u);
  EXPECT_FALSE(poly.isClosed());
  // An open polyline has one piece fewer than vertices: 3 vertices, 2 pieces.
  ASSERT_EQ(poly.pieces().size(), 2u);
  for (const PolyPiece& piece : poly.pieces()) EXPECT_TRUE(piece.isArc);
  EXPECT_EQ(poly.start().z, 12);
  EXPECT_EQ(store.count(), 1);
}

TEST_F(DrawToolSessionTest, EncloseClosesTheSpline) {
  DrawToolSession s = start(std::make_unique<CCreateSpline>());
  EXPECT_EQ(s.menuKind(), GlyphType::Spline);
  click(s, {0, 0});
  click(s, {10, 0});
  click(s, {10, 10});
  EXPECT_TRUE(s.command(1011).drawingChanged);
  ASSERT_EQ(manager.graphs.size(), 1u);
  const IEditableGlyph& spline = primitiveOf(0);
  EXPECT_EQ(spline.type, GlyphType::Spline);
  // The last click was at (10, 10), so an end at the origin shows that the command led the curve
  // back to its first point.
  EXPECT_NEAR(spline.endPos.x, 0, 1e-9);
  EXPECT_NEAR(spline.endPos.y, 0, 1e-9);
  EXPECT_EQ(spline.endPos.a, 30);
}

// Shapes that complete by their clicks take no menu commands; what makes no primitive leaves
// neither contour nor command.
TEST_F(DrawToolSessionTest, CommandsThatDoNotApplyAndToolsThatYieldNothing) {
  DrawToolSession rect = start(std::make_unique<CCreateRect>());
  EXPECT_EQ(rect.menuKind(), 0);
  click(rect, {0, 0});
  ViewMenuState menu;
  menu.tool = rect.state();
  std::vector<int> ids;
  for (const ViewMenuItem& item : buildViewMenu(menu)) ids.push_back(item.id);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), viewcmd::EndDraw), 1);
  for (int id : {viewcmd::FinishDraw, viewcmd::Enclose, viewcmd::Arc}) EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 0);
  // The commands are sent although the menu does not offer them: the session has to ignore them
  // itself and keep the tool running.
  for (int id : {1001, 1011, 1013}) EXPECT_FALSE(rect.command(id).redraw);
  EXPECT_FALSE(rect.finished());
  EXPECT_FALSE(rect.arcMode());
  EXPECT_EQ(start(std::make_unique<CCreateStar>(6)).menuKind(), 0);
  EXPECT_EQ(start(std::make_unique<CCreateEllipse>()).menuKind(), GlyphType::EllipseArc);

  DrawToolSession spline = start(std::make_unique<CCreateSpline>());
  click(spline, {0, 0});
  Point2d p{5, 5};
  spline.mouseMove(p, kTol);
  // One clicked point and the moving one are not enough for a spline, yet the command still ends
  // the tool.
  EXPECT_FALSE(spline.command(1001).drawingChanged);
  EXPECT_TRUE(spline.finished());

  DrawToolSession poly = start(std::make_unique<CCreateLwploy>());
  click(poly, {1, 1});
  EXPECT_FALSE(poly.command(1011).drawingChanged);
  // The rectangle, spline and polyline sessions share this manager and store, so the two checks
  // cover them all.
  EXPECT_TRUE(manager.graphs.empty());
  EXPECT_EQ(store.count(), 0);
}

}  // namespace

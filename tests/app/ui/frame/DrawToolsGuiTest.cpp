// The drawing tools in the program's window on its virtual card (standing at z 12, a 30): the
// Home ribbon's draw commands, clicks and moves of the real pointer in the view (the X test
// extension, under a window manager) and the context menu by the keyboard. Shapes land at the
// machine's z and rotary axes on the current layer as one undo step each; Escape ends a tool
// without a trace. Screenshots show the rubber band of four tools.
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <typeinfo>

#include "app/core/MainApp.h"
#include "app/core/SysParaHost.h"
#include "app/editing/EditableArc.h"
#include "app/editing/CreateShapes.h"
#include "app/editing/EditableLwpoly.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/framecore/CommandTable.h"
#include "app/ui/viewcore/DrawToolSession.h"
#include "shared/IMotionCore.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/app/ui/frame/ProgramFrame.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiInput.h"

using namespace std::chrono_literals;

namespace {

using frametest::chooseFromList;
using frametest::clickRibbon;
using frametest::graphCount;
using frametest::waitUntil;

const AxisPosition kMachine{-300, -300, 12, 30, 0, 0};

class DrawToolsGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new k7mtest::TempDir();
    frametest::makeProgramFolder(folder->path(), 3);
    app = frametest::startToolkit();
    if (!app->ok()) return;
    program = new CMainApp();
    frame = frametest::startProgramFrame(*program);
    ::unsetenv("K7M_NONINTERACTIVE");
    if (!frame) return;
    // Four axes on the card, standing at the machine position.
    IMotionCore* motion = frame->motionCore();
    if (!motion || !waitUntil([&] { return motion->isConnected(); })) return;
    SysParaBlock& b = *getSysParaBlock();
    for (int i = 0; i < 4; ++i) {
      b.axes[i].AxisNO = i + 1;
      b.axes[i].DoubleDriver = 0;
      b.axes[i].pulsesPerUnit = 1000.0;
      b.axes[i].pulsesPerMm = 1000.0;
    }
    motion->writeAxisConfig();
    machineReady = motion->resetAxisCoords(&kMachine);
  }

  static void TearDownTestSuite() {
    frametest::stopProgramFrame(frame, program);
    delete program;
    delete app;
    delete folder;
  }

  void SetUp() override {
    ASSERT_TRUE(app && app->ok());
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(machineReady);
    // The machining panel hands the card's position to the point catcher.
    ASSERT_TRUE(waitUntil([] {
      CGraphManager& m = getGraphManager();
      std::lock_guard guard(m.lock);
      return m.pointCatcher.machinePosition.z == kMachine.z && m.pointCatcher.machinePosition.a == kMachine.a;
    }));
    frame->document().waitForLoad();
    fixtures::clearMainDrawing();
    getSysParaBlock()->soft.currentLayer = 2;
    frame->showHomeBar(true);
    view()->setToolMode(ToolMode::Select);
    view()->showBox(Rect2d(0, 0, 120, 90));
    ASSERT_TRUE(k7mtest::waitFor("the frame laid out with the Home bar", [] { return k7mtest::laidOut(frame); }));
    k7mtest::runPendingEvents();  // what showing the box queued
  }
  void TearDown() override {
    if (view()->core().tool()) k7mtest::pressKey(WXK_ESCAPE);
  }

  static CMainView* view() { return frame->mainView(); }
  static CRibbonPane* home() { return frame->homeRibbon(); }

  static wxPoint at(const Point2d& w) { return frametest::viewPixel(view(), w); }
  // The world size of one pixel.
  static double pixel() { return view()->viewBox.height() / view()->GetClientSize().y; }
  static bool moveTo(const Point2d& w) { return k7mtest::moveTo(view(), at(w)); }
  // The pointer moves there in steps, then clicks.
  static bool clickAt(const Point2d& w) {
    if (!moveTo({w.x + 3, w.y + 2}) || !moveTo(w)) return false;
    return k7mtest::clickAt(view(), at(w));
  }
  // Chooses a context menu item at the point by the keyboard (near the view's top left, the menu
  // opens below and to the right of the pointer, which then rests on no item).
  static bool chooseFromMenu(const Point2d& w, int id) {
    bool found = false;
    const bool opened = frametest::rightClickMenu(view(), at(w), [&] {
      int downs = 0;
      for (const ViewMenuItem& item : view()->lastMenu()) {
        if (item.id == 0) continue;
        ++downs;
        if (item.id == id) {
          found = true;
          break;
        }
      }
      wxUIActionSimulator input;
      if (!found) {
        input.Char(WXK_ESCAPE);
        return;
      }
      for (int i = 0; i < downs; ++i) input.Char(WXK_DOWN);
      input.Char(WXK_RETURN);
    });
    return opened && found;
  }
  static const IEditableGlyph& primitiveOf(size_t i) {
    return *static_cast<const CGlyContour*>(getGraphManager().graphs.at(i))->elements.front().primitive;
  }

  static inline k7mtest::TempDir* folder = nullptr;
  static inline k7mtest::WxTestApp* app = nullptr;
  static inline CMainApp* program = nullptr;
  static inline CMainFrame* frame = nullptr;
  static inline bool machineReady = false;
};

// Each draw command, from its ribbon element or the element's list, leaves the view's and the
// ribbon's mode at selection and runs its own tool (a new tool replaces the running one).
TEST_F(DrawToolsGui, EveryDrawCommandStartsItsToolInSelectionMode) {
  struct Case {
    int element, id;
    const std::type_info& type;
  };
  const Case cases[] = {
      {10130, 10130, typeid(CCreateSegment)},   {10130, 10139, typeid(CCreateLwploy)},
      {10135, 10135, typeid(CCreateRect)},      {10135, 10136, typeid(CCreateRoundRect)},
      {10135, 10137, typeid(CCreatePolygon)},   {10135, 10138, typeid(CCreateStar)},
      {10131, 10131, typeid(CCreateCircleOR)},  {10131, 10132, typeid(CCreateCircle3Pt)},
      {10131, 10133, typeid(CCreateArc3Pt)},    {10131, 10134, typeid(CCreateArcORA)},
      {10131, 10142, typeid(CCreateEllipse)},   {10140, 10140, typeid(CCreatePoint)},
      {10143, 10143, typeid(CCreateSpline)},
  };
  for (const Case& c : cases) {
    clickRibbon(home(), cmd::ToolPan);
    ASSERT_EQ(view()->toolMode(), ToolMode::Pan) << c.id;
    if (c.element == c.id) {
      clickRibbon(home(), c.id);
    } else {
      chooseFromList(home(), c.element, c.id);
    }
    EXPECT_EQ(view()->toolMode(), ToolMode::Select) << c.id;
    EXPECT_EQ(frame->commandContext().ribbonToolMode, ToolMode::Select) << c.id;
    const auto* session = dynamic_cast<const DrawToolSession*>(view()->core().tool());
    ASSERT_NE(session, nullptr) << c.id;
    ASSERT_NE(session->tool(), nullptr) << c.id;
    const ICreateGlyph& tool = *session->tool();
    EXPECT_EQ(typeid(tool), c.type) << c.id;
    if (const auto* polygon = dynamic_cast<const CCreatePolygon*>(&tool)) {
      EXPECT_EQ(polygon->sides(), 6);
    }
    if (const auto* star = dynamic_cast<const CCreateStar*>(&tool)) {
      EXPECT_EQ(star->points(), 6);
    }
  }
}

TEST_F(DrawToolsGui, CircleLandsAtTheMachineHeightOnTheCurrentLayerAndUndoes) {
  clickRibbon(home(), 10131);
  ASSERT_NE(view()->core().tool(), nullptr);
  EXPECT_EQ(view()->toolMode(), ToolMode::Select);
  ASSERT_TRUE(clickAt({50, 40}));
  ASSERT_TRUE(moveTo({70, 55}));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "tool_circle"));
  ASSERT_TRUE(clickAt({80, 40}));
  ASSERT_EQ(graphCount(), 1u);
  EXPECT_EQ(view()->core().tool(), nullptr);
  EXPECT_EQ(getGraphManager().graphs[0]->layer, 2);
  const auto* circle = dynamic_cast<const CEditableCircle*>(&primitiveOf(0));
  ASSERT_NE(circle, nullptr);
  EXPECT_NEAR(circle->radius(), 30, 2 * pixel());
  EXPECT_NEAR(circle->centre().x, 50, 2 * pixel());
  EXPECT_EQ(circle->start().z, 12);
  EXPECT_EQ(circle->start().a, 30);

  clickRibbon(home(), cmd::Undo);
  EXPECT_EQ(graphCount(), 0u);
  clickRibbon(home(), cmd::Redo);
  ASSERT_EQ(graphCount(), 1u);
  EXPECT_EQ(getGraphManager().graphs[0]->layer, 2);
}

TEST_F(DrawToolsGui, ThreeLineClicksChainTwoSegments) {
  clickRibbon(home(), 10130);
  for (const Point2d& p : {Point2d{10, 10}, Point2d{60, 10}, Point2d{60, 50}}) ASSERT_TRUE(clickAt(p));
  ASSERT_EQ(graphCount(), 2u);
  EXPECT_EQ(getCmdDeque().count(), 2);
  const IEditableGlyph& first = primitiveOf(0);
  const IEditableGlyph& second = primitiveOf(1);
  EXPECT_EQ(second.startPos.x, first.endPos.x);
  EXPECT_EQ(second.startPos.y, first.endPos.y);
  EXPECT_NEAR(second.endPos.y, 50, 2 * pixel());
  EXPECT_EQ(second.endPos.z, 12);
  // The chain goes on until Escape.
  ASSERT_NE(view()->core().tool(), nullptr);
  k7mtest::pressKey(WXK_ESCAPE);
  EXPECT_EQ(view()->core().tool(), nullptr);
  ASSERT_TRUE(clickAt({100, 80}));
  EXPECT_EQ(graphCount(), 2u);
}

TEST_F(DrawToolsGui, ArcPolylineFinishedFromTheMenu) {
  chooseFromList(home(), 10130, 10139);
  ASSERT_TRUE(clickAt({10, 20}));
  ASSERT_TRUE(chooseFromMenu({15, 85}, viewcmd::Arc));
  for (const Point2d& p : {Point2d{40, 50}, Point2d{70, 80}}) ASSERT_TRUE(clickAt(p));
  ASSERT_TRUE(moveTo({95, 45}));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "tool_polyline_arc"));
  ASSERT_TRUE(chooseFromMenu({15, 85}, viewcmd::FinishDraw));
  ASSERT_EQ(graphCount(), 1u);
  EXPECT_EQ(view()->core().tool(), nullptr);
  const auto* poly = dynamic_cast<const CEditableLwpoly*>(&primitiveOf(0));
  ASSERT_NE(poly, nullptr);
  const std::vector<LwpolyVertex>& v = poly->polyVertices();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_FALSE(poly->isClosed());
  ArcGeom a, b;
  ASSERT_TRUE(arcFromBulge(a, v[0].point(), v[1].point(), v[0].bulge));
  ASSERT_TRUE(arcFromBulge(b, v[1].point(), v[2].point(), v[1].bulge));
  // The first arc leaves along +x; the second goes on along the first's end tangent.
  const auto tangent = [](const ArcGeom& arc, double angle) {
    const double g = arc.endAngle > arc.startAngle ? 1.0 : -1.0;
    return Point2d{-g * std::sin(angle), g * std::cos(angle)};
  };
  EXPECT_NEAR(tangent(a, a.startAngle).x, 1, 1e-9);
  const Point2d out = tangent(a, a.endAngle), in = tangent(b, b.startAngle);
  EXPECT_NEAR(out.x, in.x, 1e-6);
  EXPECT_NEAR(out.y, in.y, 1e-6);
  EXPECT_EQ(poly->start().z, 12);
}

TEST_F(DrawToolsGui, EscapeDuringARectangleCreatesNothing) {
  clickRibbon(home(), 10135);
  ASSERT_TRUE(clickAt({10, 10}));
  ASSERT_TRUE(moveTo({60, 40}));
  k7mtest::pressKey(WXK_ESCAPE);
  EXPECT_EQ(view()->core().tool(), nullptr);
  ASSERT_TRUE(clickAt({60, 40}));
  EXPECT_EQ(graphCount(), 0u);
  EXPECT_EQ(getCmdDeque().count(), 0);
}

TEST_F(DrawToolsGui, StarAndSplineShowTheirRubberBand) {
  chooseFromList(home(), 10135, 10138);
  ASSERT_TRUE(clickAt({60, 45}));
  ASSERT_TRUE(clickAt({60, 80}));
  ASSERT_TRUE(moveTo({70, 50}));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "tool_star"));
  ASSERT_TRUE(clickAt({70, 50}));
  ASSERT_EQ(graphCount(), 1u);
  EXPECT_EQ(static_cast<const CEditableLwpoly&>(primitiveOf(0)).polyVertices().size(), 12u);

  clickRibbon(home(), 10143);
  for (const Point2d& p : {Point2d{10, 10}, Point2d{30, 40}, Point2d{50, 15}, Point2d{75, 35}}) ASSERT_TRUE(clickAt(p));
  ASSERT_TRUE(moveTo({100, 70}));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "tool_spline"));
  ASSERT_TRUE(chooseFromMenu({15, 85}, viewcmd::FinishDraw));
  ASSERT_EQ(graphCount(), 2u);
  EXPECT_EQ(primitiveOf(1).type, GlyphType::Spline);
  EXPECT_EQ(primitiveOf(1).endPos.a, 30);
}

}  // namespace

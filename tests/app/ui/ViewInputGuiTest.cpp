// The main view in the program's window on its virtual card, driven by real mouse and key
// events (the X test extension, under a window manager): click and band selection, moving and
// copying, handle drags, Delete and Ctrl+Z, the manual sort, a measurement, the context menu in
// three states, the Page Up and arrow jogs on the card, the teach letters, Shift+click after
// another pane had the keyboard, the intersecting line from the menu, the whole of a drawing
// larger than the canvas shown by the menu and reached by the wheel, and the busy cursor of a
// fit that waits for the saver.
#include <gtest/gtest.h>

#include <wx/aui/auibook.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "app/core/AppServices.h"
#include "app/core/MainApp.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingFile.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/editing/EditableSpline.h"
#include "app/model/GlyphPainter.h"
#include "app/model/drawing/DrawTexts.h"
#include "app/ui/GlDraw.h"
#include "app/params/SubGraphPathModel.h"
#include "app/params/gui/GraphPropPanel.h"
#include "app/params/gui/LayerPanel.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/frame/RibbonPane.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "app/ui/framecore/PanelTexts.h"
#include "app/ui/framecore/CommandTable.h"
#include "app/ui/viewcore/ViewTexts.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/params/gui/ScreenGrab.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/app/ui/ViewFixtures.h"
#include "tests/app/ui/frame/ProgramFrame.h"
#include "tests/support/RecordingPainter.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiInput.h"

using namespace std::chrono_literals;

namespace {

using frametest::waitUntil;

CGraphManager& drawing() { return getGraphManager(); }

std::vector<int> selection() {
  std::lock_guard guard(drawing().lock);
  return drawing().selection;
}

class ViewInputGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new k7mtest::TempDir();
    frametest::makeProgramFolder(folder->path(), 3);  // no login
    app = frametest::startToolkit();
    if (!app->ok()) return;
    program = new CMainApp();
    frame = frametest::startProgramFrame(*program);
    ::unsetenv("K7M_NONINTERACTIVE");
  }

  static void TearDownTestSuite() {
    setPromptHandler(nullptr);
    frametest::stopProgramFrame(frame, program);
    delete program;
    delete app;
    delete folder;
  }

  void SetUp() override {
    ASSERT_TRUE(app && app->ok());
    ASSERT_NE(frame, nullptr);
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      asked.push_back(text);
      return defaultAnswer(buttons);
    });
    frame->document().waitForLoad();
    fixtures::clearMainDrawing();
    frame->document().renewParaBlockCopy();
    block().soft.userLevel = 2;
    view()->setToolMode(ToolMode::Select);
    view()->setSimulating(false);
  }
  void TearDown() override {
    view()->setSimulating(false);
    setPromptHandler(nullptr);
    if (block().handwheel.teachMode) frame->runCommand(cmd::TeachMode);  // the function button
    std::lock_guard guard(drawing().lock);
    drawing().teachProgram.clear();
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  static CMainView* view() { return frame->mainView(); }

  // Three 100 x 100 squares at x = 0, 200 and 400, shown in the box (-50, -150)-(550, 250).
  static void threeSquares() {
    viewfixtures::load(drawing(), {viewfixtures::moved(fixtures::square(100), 0, 0),
                                   viewfixtures::moved(fixtures::square(100), 200, 0),
                                   viewfixtures::moved(fixtures::square(100), 400, 0)});
    view()->showBox(Rect2d(-50, -150, 550, 250));
    k7mtest::runPendingEvents();  // what showing the box queued
  }
  static wxPoint at(const Point2d& w) { return frametest::viewPixel(view(), w); }
  static bool moveTo(const Point2d& w) { return k7mtest::moveTo(view(), at(w)); }
  // The view has taken the last press and release (a release that found the drawing held is
  // run once it is free).
  static ::testing::AssertionResult released() {
    return k7mtest::waitFor("the view done with the release",
                            [] { return !view()->core().buttonDown && !view()->core().releasePending(); });
  }
  static bool clickAt(const Point2d& w) {
    if (!k7mtest::clickAt(view(), at(w))) return false;
    const ::testing::AssertionResult done = released();
    EXPECT_TRUE(done);
    return static_cast<bool>(done);
  }
  // A drag with the left button through a middle point; `ctrl` holds Ctrl at the release.
  static void drag(const Point2d& from, const Point2d& to, bool ctrl = false) {
    wxUIActionSimulator input;
    ASSERT_TRUE(k7mtest::moveTo(view(), at(from), input));
    ASSERT_TRUE(k7mtest::inputButton(input, true));
    ASSERT_TRUE(k7mtest::moveTo(view(), at({(from.x + to.x) / 2, (from.y + to.y) / 2}), input));
    ASSERT_TRUE(k7mtest::moveTo(view(), at(to), input));
    if (ctrl) {
      ASSERT_TRUE(k7mtest::inputKeyDown(input, WXK_CONTROL));
    }
    ASSERT_TRUE(k7mtest::inputButton(input, false));
    if (ctrl) {
      ASSERT_TRUE(k7mtest::inputKeyUp(input, WXK_CONTROL));
    }
    ASSERT_TRUE(released());
  }
  static Rect2d boundsOf(size_t i) {
    std::lock_guard guard(drawing().lock);
    return drawing().graphs[i]->bounds;
  }
  // Opens the context menu at the point with the right button; `inMenu` runs while it is open
  // and must close it.
  static bool rightClickMenu(const Point2d& w, std::function<void()> inMenu) {
    return frametest::rightClickMenu(view(), at(w), std::move(inMenu));
  }
  static std::vector<int> menuIds() {
    std::vector<int> ids;
    for (const ViewMenuItem& item : view()->lastMenu()) ids.push_back(item.id);
    return ids;
  }
  static void closeMenu() {
    wxUIActionSimulator input;
    input.Char(WXK_ESCAPE);
  }

  std::vector<std::wstring> asked;
  static inline k7mtest::TempDir* folder = nullptr;
  static inline k7mtest::WxTestApp* app = nullptr;
  static inline CMainApp* program = nullptr;
  static inline CMainFrame* frame = nullptr;
};

TEST_F(ViewInputGui, SelectMoveCopyDragAHandleDeleteAndUndo) {
  threeSquares();
  ASSERT_TRUE(clickAt({0, 50}));  // the first square's left side
  EXPECT_EQ(selection(), std::vector<int>{0});
  // A band dragged rightwards takes what lies inside it, leftwards what it touches.
  drag({150, -50}, {350, 150});
  EXPECT_EQ(selection(), std::vector<int>{1});
  drag({450, 130}, {250, -30});
  EXPECT_EQ(selection(), (std::vector<int>{1, 2}));

  // Dragging the selection moves it; released with Ctrl it is copied.
  drag({200, 50}, {200, 100});
  EXPECT_NEAR(boundsOf(1).minY, 50, 1.5);
  EXPECT_NEAR(boundsOf(2).minY, 50, 1.5);
  drag({200, 100}, {200, 150}, true);
  ASSERT_EQ(frametest::graphCount(), 5u);
  EXPECT_NEAR(boundsOf(1).minY, 50, 1.5);
  EXPECT_NEAR(boundsOf(3).minY, 100, 1.5);

  // Vertex mode: the first square's corner handle dragged out.
  ASSERT_TRUE(frame->runCommand(cmd::ToolVertex));
  ASSERT_TRUE(clickAt({0, 50}));
  ASSERT_EQ(selection(), std::vector<int>{0});
  drag({100, 100}, {130, 120});
  EXPECT_NEAR(boundsOf(0).maxX, 130, 1.5);
  EXPECT_NEAR(boundsOf(0).maxY, 120, 1.5);
  ASSERT_TRUE(frame->runCommand(cmd::ToolSelect));

  // Delete removes the selection; Ctrl+Z brings it back.
  ASSERT_TRUE(clickAt({0, 50}));
  k7mtest::pressKey(WXK_DELETE);
  EXPECT_EQ(frametest::graphCount(), 4u);
  k7mtest::pressKey('Z', wxMOD_CONTROL);
  EXPECT_EQ(frametest::graphCount(), 5u);
  k7mtest::pressKey('Z', wxMOD_CONTROL);  // the handle drag
  EXPECT_NEAR(boundsOf(0).maxX, 100, 1e-6);
}

// A click that selects a graph of a drawing of thousands: the frame that shows the selection
// compares the looks of the graphs whose selection changed, not those of the whole drawing.
TEST_F(ViewInputGui, AClickedSelectionComparesTheLooksOfTheGraphsItChanged) {
  std::vector<IGraph*> grid;
  for (int row = 0; row < 60; ++row)
    for (int column = 0; column < 100; ++column)
      grid.push_back(viewfixtures::moved(fixtures::square(10), 20.0 * column, 20.0 * row));
  viewfixtures::load(drawing(), grid);
  view()->showBox(Rect2d(-20, -20, 400, 300));
  const GraphDrawCache& cache = drawing().drawCache;
  const auto builds = [&cache] {
    std::lock_guard guard(drawing().lock);
    return cache.builds();
  };
  const uint64_t first = builds();
  view()->requestRedraw();
  ASSERT_TRUE(k7mtest::waitFor("the drawing drawn", [&] { return builds() > first; }));
  for (const Point2d& side : {Point2d{0, 5}, Point2d{40, 25}}) {
    uint64_t built, all, compared;
    {
      std::lock_guard guard(drawing().lock);
      built = cache.builds(), all = cache.looksCompared(), compared = cache.graphsCompared();
    }
    ASSERT_TRUE(clickAt(side));  // a square's left side
    ASSERT_TRUE(k7mtest::waitFor("the selection drawn", [&] { return builds() > built; }));
    std::lock_guard guard(drawing().lock);
    EXPECT_EQ(drawing().selection.size(), 1u);
    EXPECT_EQ(cache.looksCompared(), all);
    EXPECT_LE(cache.graphsCompared() - compared, 2u);
  }
}

// A release while another thread holds the drawing (the job's worker, a tick) is not lost: the
// drag ends where the button came up once the drawing is free, and later moves move nothing.
TEST_F(ViewInputGui, AReleaseWhileTheDrawingIsHeldEndsTheDragOnceItIsFree) {
  threeSquares();
  ASSERT_TRUE(clickAt({0, 50}));
  ASSERT_EQ(selection(), std::vector<int>{0});
  // Pressed on its bottom side (away from the click: no double click) and dragged up by 50.
  wxUIActionSimulator input;
  ASSERT_TRUE(k7mtest::moveTo(view(), at({50, 0}), input));
  ASSERT_TRUE(k7mtest::inputButton(input, true));
  ASSERT_TRUE(k7mtest::moveTo(view(), at({50, 25}), input));
  ASSERT_TRUE(k7mtest::moveTo(view(), at({50, 50}), input));
  if (!k7mtest::pumpUntil([] { return view()->core().movingSelection; })) {
    k7mtest::inputButton(input, false);
    FAIL() << "the drag did not start";
  }

  std::mutex gate;
  std::unique_lock hold(gate);
  std::atomic<bool> holding{false};
  std::thread other([&] {
    std::lock_guard drawingHeld(drawing().lock);
    holding = true;
    std::lock_guard wait(gate);  // until the test lets go
  });
  EXPECT_TRUE(waitUntil([&] { return holding.load(); }));
  input.MouseUp();
  EXPECT_TRUE(waitUntil([&] { return view()->core().releasePending(); }));
  hold.unlock();
  other.join();

  EXPECT_TRUE(waitUntil([&] { return !view()->core().movingSelection; }));
  EXPECT_FALSE(view()->core().releasePending());
  EXPECT_NEAR(boundsOf(0).minY, 50, 1.5);
  ASSERT_TRUE(moveTo({300, 200}));  // no button held: nothing follows the pointer
  EXPECT_TRUE(k7mtest::waitFor("the view following the pointer to (300, 200)", [] {
    return std::hypot(view()->core().mouseWorld.x - 300, view()->core().mouseWorld.y - 200) < 2;
  }));
  EXPECT_NEAR(boundsOf(0).minY, 50, 1.5);
  EXPECT_NEAR(boundsOf(0).minX, 0, 1.5);
}

TEST_F(ViewInputGui, AManualSortByClicksIsOneUndo) {
  threeSquares();
  std::vector<IGraph*> before = drawing().graphs;
  ASSERT_TRUE(frame->runCommand(10507));
  ASSERT_EQ(view()->toolMode(), ToolMode::ManualSort);
  for (double x : {400.0, 0.0, 200.0}) ASSERT_TRUE(clickAt({x, 50}));
  EXPECT_EQ(view()->toolMode(), ToolMode::Select);
  EXPECT_EQ(drawing().graphs, (std::vector<IGraph*>{before[2], before[0], before[1]}));
  const auto logged = [] {
    return frame->messagePanel()->logControl()->GetValue().ToStdWstring().find(tr(L"UI_RightBtnMenu_EndManualSort"));
  };
  EXPECT_TRUE(k7mtest::waitFor("the sort's end in the operator log", [&] { return logged() != std::wstring::npos; }));
  EXPECT_NE(logged(), std::wstring::npos);
  k7mtest::pressKey('Z', wxMOD_CONTROL);
  EXPECT_EQ(drawing().graphs, before);
}

TEST_F(ViewInputGui, AMeasurementLogsItsLineAndABandIsDrawn) {
  threeSquares();
  ASSERT_TRUE(frame->runCommand(10650));
  ASSERT_TRUE(clickAt({1, 1}));      // snaps to the corner (0, 0)
  ASSERT_TRUE(clickAt({299, 101}));  // and to (300, 100)
  const std::wstring line = measurementLogText(300, 100, std::hypot(300.0, 100.0));
  EXPECT_TRUE(waitUntil([&] {
    return frame->messagePanel()->logControl()->GetValue().ToStdWstring().find(line) != std::wstring::npos;
  }, 3s)) << frame->messagePanel()->logControl()->GetValue();
  EXPECT_EQ(view()->toolMode(), ToolMode::Select);

  // A band held open over the squares, with the measurement in the log.
  frame->messagePanel()->outerTabs()->SetSelection(0);
  frame->messagePanel()->systemTabs()->SetSelection(0);
  wxUIActionSimulator input;
  ASSERT_TRUE(k7mtest::moveTo(view(), at({-30, 130}), input));
  ASSERT_TRUE(k7mtest::inputButton(input, true));
  ASSERT_TRUE(k7mtest::moveTo(view(), at({120, -60}), input));
  ASSERT_TRUE(k7mtest::moveTo(view(), at({250, -80}), input));
  EXPECT_TRUE(k7mtest::waitFor("the band shown", [] { return view()->core().bandShown; }));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "view_band_measure"));
  ASSERT_TRUE(k7mtest::inputButton(input, false));
  EXPECT_TRUE(released());
  EXPECT_EQ(selection(), std::vector<int>{0});
}

TEST_F(ViewInputGui, TheContextMenuOffersTheItemsOfThreeStates) {
  threeSquares();
  IMotionCore* motion = frame->motionCore();
  ASSERT_TRUE(waitUntil([&] { return motion->isConnected() && motion->getMotionState() == 0; }));
  // The Operator with nothing selected.
  block().soft.userLevel = 0;
  ASSERT_TRUE(rightClickMenu({150, 200}, [] {
    EXPECT_EQ(menuIds(), (std::vector<int>{1045, 1020, 1060, 1061, 1062, 1002, 1003}));
    closeMenu();
  }));
  // The Admin with one square selected, after homing, with two height sensors.
  const SysParaBlock saved = block();
  block().soft.userLevel = 2;
  block().soft.homed = true;
  block().portCounts.adPortCount = 2;
  block().adGroup.adPorts[0].port = 1;
  block().adGroup.adPorts[1].port = 2;
  ASSERT_TRUE(clickAt({200, 50}));
  ASSERT_TRUE(rightClickMenu({150, 200}, [] {
    EXPECT_EQ(menuIds(), (std::vector<int>{1045, 1020, 1060, 1061, 1062, 1021, 1023, 1072, 1073, 1002, 1003, 1037,
                                           1038, 1071, 1075, 1076, 1069, 1070, 1082, 1066}));
    closeMenu();
  }));
  block().soft.homed = saved.soft.homed;
  block().portCounts = saved.portCounts;
  block().adGroup = saved.adGroup;
  // During a simulation.
  view()->setSimulating(true);
  ASSERT_TRUE(rightClickMenu({150, 200}, [] {
    EXPECT_EQ(menuIds(), (std::vector<int>{1045, 1020, 1003}));
    closeMenu();
  }));
  view()->setSimulating(false);
}

TEST_F(ViewInputGui, PageUpHeldJogsTheFourthAxisUntilItsReleaseOrAFocusLoss) {
  IMotionCore* motion = frame->motionCore();
  ASSERT_TRUE(waitUntil([&] { return motion->isConnected() && motion->getMotionState() == 0; }));
  frametest::ConfiguredAxes axes(motion);
  const auto a = [&] { return axes.position().a; };
  const auto standsStill = [&] {
    return waitUntil([&] {
      const double first = a();
      k7mtest::observe(100ms);
      return motion->getMotionState() == 0 && a() == first;
    }, 60s);
  };
  viewfixtures::load(drawing(), {});
  ASSERT_TRUE(clickAt({0, 0}));  // the keyboard focus in the view
  wxUIActionSimulator input;
  const double start = a();
  input.KeyDown(WXK_PAGEUP);
  EXPECT_TRUE(waitUntil([&] { return a() > start + 0.5; }, 60s));
  input.KeyUp(WXK_PAGEUP);
  EXPECT_TRUE(standsStill());
  const double stopped = a();
  EXPECT_GT(stopped, start);

  // Held while the focus goes to the operator log: the jog ends there.
  input.KeyDown(WXK_PAGEUP);
  EXPECT_TRUE(waitUntil([&] { return a() > stopped + 0.5; }, 60s));
  wxTextCtrl* log = frame->messagePanel()->logControl();
  log->SetFocus();
  EXPECT_TRUE(standsStill());
  EXPECT_TRUE(k7mtest::inputKeyUp(input, WXK_PAGEUP));
}

TEST_F(ViewInputGui, ArrowsHeldInTheViewJogXAndYUntilTheirReleaseAndTheViewKeepsTheKeyboard) {
  IMotionCore* motion = frame->motionCore();
  ASSERT_TRUE(waitUntil([&] { return motion->isConnected() && motion->getMotionState() == 0; }));
  frametest::ConfiguredAxes axes(motion);
  viewfixtures::load(drawing(), {});
  ASSERT_TRUE(clickAt({0, 0}));  // the keyboard focus in the view
  ASSERT_TRUE(waitUntil([] { return wxWindow::FindFocus() == view(); }, 60s));
  const AxisPosition begin = axes.position();
  struct Case {
    int key;
    int axis;
    double direction;
  };
  for (const Case& c : {Case{WXK_RIGHT, 0, 1.0}, Case{WXK_DOWN, 1, -1.0}, Case{WXK_LEFT, 0, -1.0}}) {
    SCOPED_TRACE(c.key);
    const auto along = [&] { return c.direction * (c.axis == 0 ? axes.position().x : axes.position().y); };
    const double start = along();
    wxUIActionSimulator input;
    input.KeyDown(c.key);
    EXPECT_TRUE(waitUntil([&] { return along() > start + 0.5; }, 60s));
    EXPECT_EQ(wxWindow::FindFocus(), view());
    input.KeyUp(c.key);
    // Stopped: it stands still where the release left it.
    EXPECT_TRUE(waitUntil([&] {
      const double first = along();
      k7mtest::observe(100ms);
      return motion->getMotionState() == 0 && along() == first;
    }, 60s));
    EXPECT_GT(along(), start + 0.5);
    EXPECT_EQ(wxWindow::FindFocus(), view());
  }
  // Back where it started: the tests after this one place their work at the machine's position.
  const AxisPosition now = axes.position();
  motion->jogAxis(0, begin.x - now.x, 50.0);
  motion->jogAxis(1, begin.y - now.y, 50.0);
  EXPECT_TRUE(waitUntil([&] {
    const AxisPosition p = axes.position();
    return motion->getMotionState() == 0 && std::fabs(p.x - begin.x) < 1e-3 && std::fabs(p.y - begin.y) < 1e-3;
  }, 20s));
}

TEST_F(ViewInputGui, TeachLettersInTheViewRecordAtTheCardsPoseAndKAsksFirst) {
  IMotionCore* motion = frame->motionCore();
  ASSERT_TRUE(waitUntil([&] { return motion->isConnected() && motion->getMotionState() == 0; }));
  viewfixtures::load(drawing(), {});
  const auto points = [] {
    std::lock_guard guard(drawing().lock);
    return drawing().teachProgram.points;
  };
  ASSERT_TRUE(frame->runCommand(cmd::TeachMode));  // the function button
  ASSERT_TRUE(block().handwheel.teachMode);
  ASSERT_TRUE(clickAt({0, 0}));  // the keyboard focus in the view
  AxisPosition card;
  motion->getAxisPositionKeep(&card);
  k7mtest::pressKey('A');
  ASSERT_TRUE(waitUntil([&] { return points().size() == 1; }, 60s));
  EXPECT_NEAR(points()[0].pose.x, card.x, 1e-6);
  EXPECT_NEAR(points()[0].pose.y, card.y, 1e-6);
  k7mtest::pressKey('O');
  EXPECT_EQ(block().handwheel.teachMotionKind, TeachMotionKind::IdleMove);
  // K drops the points only after the question: Cancel keeps them, OK clears them.
  PromptAnswer answer = PromptAnswer::Cancel;
  setPromptHandler([&](const std::wstring& text, PromptButtons) {
    asked.push_back(text);
    return answer;
  });
  k7mtest::pressKey('K');
  EXPECT_EQ(asked, std::vector<std::wstring>{tr(L"HintBox_ReTeachWillLostData_IsContiune")});
  EXPECT_EQ(points().size(), 1u);
  answer = PromptAnswer::Ok;
  k7mtest::pressKey('K');
  EXPECT_TRUE(waitUntil([&] { return points().empty(); }, 60s));
  block().handwheel.teachMotionKind = TeachMotionKind::Process;
}

TEST_F(ViewInputGui, ShiftClickAfterAClickInAnotherPaneAddsToTheSelection) {
  threeSquares();
  ASSERT_TRUE(clickAt({0, 50}));
  ASSERT_EQ(selection(), std::vector<int>{0});
  // The operator log takes the keyboard: the Shift key goes there, not to the view.
  wxTextCtrl* log = frame->messagePanel()->logControl();
  const auto focusLog = [&] {
    frame->messagePanel()->outerTabs()->SetSelection(0);
    frame->messagePanel()->systemTabs()->SetSelection(0);
    return waitUntil([&] { return log->IsShownOnScreen(); }) && k7mtest::clickAt(log, wxPoint(20, 10)) &&
           waitUntil([&] { return wxWindow::FindFocus() == log; }, 60s);
  };
  ASSERT_TRUE(focusLog());
  wxUIActionSimulator input;
  ASSERT_TRUE(k7mtest::inputKeyDown(input, WXK_SHIFT));
  const bool clicked = clickAt({200, 50});
  EXPECT_TRUE(k7mtest::inputKeyUp(input, WXK_SHIFT));
  ASSERT_TRUE(clicked);
  EXPECT_EQ(selection(), (std::vector<int>{0, 1}));
  // A band with Shift adds too.
  ASSERT_TRUE(focusLog());
  ASSERT_TRUE(k7mtest::inputKeyDown(input, WXK_SHIFT));
  drag({350, -50}, {540, 150});
  EXPECT_TRUE(k7mtest::inputKeyUp(input, WXK_SHIFT));
  EXPECT_EQ(selection(), (std::vector<int>{0, 1, 2}));
}

TEST_F(ViewInputGui, TheIntersectingLineFromTheMenuDrawsTheSaddle) {
  viewfixtures::load(drawing(), {});
  view()->showBox(Rect2d(-60, -40, 60, 400));
  k7mtest::runPendingEvents();  // what showing the box queued
  GraphSetting& g = block().graph;
  g.BigCylinderDiameter = 40;
  g.SmallCylinderDiameter = 20;
  g.CylinderAxisAngleSpan = 90;
  g.CylinderAxisEccentricDist = 0;
  g.OverlapLen = 0;
  g.StartPositionAngle = 0;
  g.RotateAixsID = 0;
  g.CenterAxisID = 0;
  // The menu's intersecting-line item by the keyboard, the template dialog confirmed by its OK.
  k7mtest::ModalWatch confirm([](wxDialog* dialog) {
    EXPECT_TRUE(k7mtest::waitFor("the template dialog on the screen", [&] { return k7mtest::shownOnScreen(dialog); }));
    wxWindow* ok = dialog->FindWindow(9000);
    ASSERT_NE(ok, nullptr);
    k7mtest::clickAt(ok, wxPoint(ok->GetClientSize().x / 2, ok->GetClientSize().y / 2));
  });
  ASSERT_TRUE(rightClickMenu({0, 200}, [] {
    int downs = 0;
    for (const ViewMenuItem& item : view()->lastMenu()) {
      if (item.id == 0) continue;
      ++downs;
      if (item.id == viewcmd::IntersectingLine) break;
    }
    wxUIActionSimulator input;
    for (int i = 0; i < downs; ++i) input.Char(WXK_DOWN);
    input.Char(WXK_RETURN);
  }));
  ASSERT_TRUE(waitUntil([&] { return confirm.done() && frametest::graphCount() == 1; }, 60s));
  auto* line = dynamic_cast<CGlyContour*>(drawing().graphs[0]);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->elements.size(), 32u);
  AxisPosition end;
  line->getPathEnd(end);
  EXPECT_GT(end.a, 360.0);
  view()->zoomExtents();
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "view_intersecting_line"));
  // Its turn of the a axis is labelled once, from the first angle to the last, not once for
  // every piece on top of each other.
  std::vector<std::wstring> texts;
  {
    k7mtest::RecordingPainter painter;
    const double s = 8.0 * view()->viewBox.height() / view()->GetClientSize().y;
    line->draw(view()->viewBox, s);
    texts = painter.texts();
  }
  installGlGlyphPainter();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), L"A"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), axisChangeText(line->startPos.a, end.a)), 1);
}

// "Select a graph by number" from the menu, by the keyboard, under its own title: a number no
// graph has selects nothing and says which numbers there are; a graph's number selects it.
TEST_F(ViewInputGui, SelectByNumberSaysWhenTheNumberNamesNoGraph) {
  threeSquares();
  const auto chooseByNumber = [](const char* typed, wxString* title) {
    k7mtest::ModalWatch answer([typed, title](wxDialog* dialog) {
      // Typed once the dialog has the keyboard.
      EXPECT_TRUE(k7mtest::waitFor("the number dialog with the keyboard", [&] {
        wxWindow* focus = wxWindow::FindFocus();
        return k7mtest::shownOnScreen(dialog) && focus && wxGetTopLevelParent(focus) == dialog;
      }));
      *title = dialog->GetTitle();
      k7mtest::typeText(typed);
      wxUIActionSimulator().Char(WXK_RETURN);
    });
    const bool opened = rightClickMenu({150, 200}, [] {
      int downs = 0;
      for (const ViewMenuItem& item : view()->lastMenu()) {
        if (item.id == 0) continue;
        ++downs;
        if (item.id == viewcmd::SelectByNumber) break;
      }
      wxUIActionSimulator input;
      for (int i = 0; i < downs; ++i) input.Char(WXK_DOWN);
      input.Char(WXK_RETURN);
    });
    return opened && waitUntil([&] { return answer.done(); }, 60s);
  };
  wxString title;
  ASSERT_TRUE(chooseByNumber("9", &title));
  ASSERT_TRUE(waitUntil([&] { return !asked.empty(); }, 60s));
  EXPECT_EQ(title.ToStdWstring(), tr(L"UI_Title_SelectGraphByNumber"));
  EXPECT_EQ(asked.back(), fillTextFormat(tr(L"Msg_NoGraphOfNumber_x_Count_x"), {L"9", L"3"}));
  EXPECT_TRUE(selection().empty());

  asked.clear();
  ASSERT_TRUE(chooseByNumber("2", &title));
  ASSERT_TRUE(waitUntil([&] { return selection() == std::vector<int>{1}; }, 60s));
  EXPECT_TRUE(asked.empty());
}

// ---- The selection and the lists follow the drawing ----

// The screen pixels of a shown window, row by row (RGB).
struct Shot {
  wxRect rect;
  std::vector<uint8_t> rgb;
  bool take(wxWindow* window) {
    if (!k7mtest::paintNow(window)) return false;
    rect = window->GetScreenRect();
    return k7mtest::grabScreen(rect.x, rect.y, rect.width, rect.height, rgb);
  }
  // Whether the client point, or a pixel next to it across a path of that direction, has the
  // colour (each channel within 40): a gap along the path is not bridged.
  bool near(const wxPoint& p, const wxColour& c, bool steep) const {
    for (int d = -1; d <= 1; ++d) {
        const int x = p.x + (steep ? d : 0), y = p.y + (steep ? 0 : d);
        if (x < 0 || y < 0 || x >= rect.width || y >= rect.height) continue;
        const uint8_t* q = &rgb[3 * (static_cast<size_t>(y) * rect.width + x)];
        if (std::abs(q[0] - c.Red()) < 40 && std::abs(q[1] - c.Green()) < 40 && std::abs(q[2] - c.Blue()) < 40)
          return true;
    }
    return false;
  }
};

// The share of a contour's path, walked in steps of one pixel, where the shot shows the colour.
double litShare(const Shot& shot, const CMainView* v, const IGraph& graph, const wxColour& colour) {
  const double step = v->viewBox.width() / v->GetClientSize().x;
  int lit = 0, all = 0;
  const PointList& points = graph.vertices;
  for (size_t i = 1; i < points.size(); ++i) {
    const Point2d a = points[i - 1], b = points[i];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    for (double t = 0; t < length; t += step) {
      const Point2d w{a.x + (b.x - a.x) * t / length, a.y + (b.y - a.y) * t / length};
      ++all;
      lit += shot.near(frametest::viewPixel(v, w), colour, std::fabs(b.y - a.y) > std::fabs(b.x - a.x)) ? 1 : 0;
    }
  }
  return all ? static_cast<double>(lit) / all : 0.0;
}

// The share of a contour's path where the shot shows anything brighter than the background and
// its grid (a pixel next to it across the path counts too; a gap along the path is not bridged).
double brightShare(const Shot& shot, const CMainView* v, const IGraph& graph) {
  const double step = v->viewBox.width() / v->GetClientSize().x;
  const auto bright = [&](const wxPoint& p, bool steep) {
    for (int d = -1; d <= 1; ++d) {
      const int x = p.x + (steep ? d : 0), y = p.y + (steep ? 0 : d);
      if (x < 0 || y < 0 || x >= shot.rect.width || y >= shot.rect.height) continue;
      const uint8_t* q = &shot.rgb[3 * (static_cast<size_t>(y) * shot.rect.width + x)];
      if (q[0] + q[1] + q[2] > 250) return true;
    }
    return false;
  };
  int lit = 0, all = 0;
  const PointList& points = graph.vertices;
  for (size_t i = 1; i < points.size(); ++i) {
    const Point2d a = points[i - 1], b = points[i];
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    for (double t = 0; t < length; t += step) {
      const Point2d w{a.x + (b.x - a.x) * t / length, a.y + (b.y - a.y) * t / length};
      ++all;
      lit += bright(frametest::viewPixel(v, w), std::fabs(b.y - a.y) > std::fabs(b.x - a.x)) ? 1 : 0;
    }
  }
  return all ? static_cast<double>(lit) / all : 0.0;
}

TEST_F(ViewInputGui, ABandSelectionIsDrawnDashedOnCurvesAsOnStraightLines) {
  // A circle, an arc, an ellipse, a spline, a bulge polyline and a straight polyline, apart.
  std::vector<IGraph*> graphs;
  graphs.push_back(viewfixtures::moved(fixtures::circle(60), 80, 80));
  graphs.push_back(viewfixtures::moved(fixtures::chain([] {
                                         std::vector<std::unique_ptr<IEditableGlyph>> p;
                                         p.push_back(fixtures::arc({0, 0}, 70, 0.2, 2.9));
                                         return p;
                                       }()),
                                       260, 40));
  graphs.push_back(viewfixtures::moved(fixtures::chain([] {
                                         auto e = std::make_unique<CEditableSpline>();
                                         EllipseGeom g;
                                         g.majorX = 70;
                                         g.ratio = 0.5;
                                         g.endParam = 2 * geo::kPi;
                                         e->setFromEllipse(g, fixtures::xy(70, 0), fixtures::xy(70, 0));
                                         std::vector<std::unique_ptr<IEditableGlyph>> p;
                                         p.push_back(std::move(e));
                                         return p;
                                       }()),
                                       460, 80));
  auto spline = fixtures::spline();
  spline->scale({0, 0, 0, 0, 0, 0}, 5);
  graphs.push_back(viewfixtures::moved(std::move(spline), 20, 200));
  graphs.push_back(viewfixtures::moved(fixtures::chain([] {
                                         std::vector<std::unique_ptr<IEditableGlyph>> p;
                                         p.push_back(std::make_unique<CEditableLwpoly>(LwpolyRecord{
                                             {{0, 0, 0}, {0.8, 100, 0}, {0, 100, 80}}, 0, {}}));
                                         return p;
                                       }()),
                                       230, 200));
  graphs.push_back(viewfixtures::moved(fixtures::chain([] {
                                         std::vector<std::unique_ptr<IEditableGlyph>> p;
                                         p.push_back(fixtures::seg(fixtures::xy(0, 0), fixtures::xy(120, 0)));
                                         p.push_back(fixtures::seg(fixtures::xy(120, 0), fixtures::xy(120, 90)));
                                         return p;
                                       }()),
                                       400, 200));
  viewfixtures::load(drawing(), graphs);
  GraphSetting& options = block().graph;
  const GraphSetting kept = options;
  options.IsShowDirArrow = options.IsShowStartPt = options.IsShowNO = options.IsShowLinkerLine = false;
  options.IsShowEncolseWithRed = false;
  view()->showBox(Rect2d(-20, -40, 580, 340));
  k7mtest::runPendingEvents();  // what showing the box queued
  const LayerStyle& style = block().layers[0].style;
  const wxColour colour(static_cast<unsigned char>(std::lround(style.red * 255)),
                        static_cast<unsigned char>(std::lround(style.green * 255)),
                        static_cast<unsigned char>(std::lround(style.blue * 255)));

  // Nothing selected: every path is drawn whole.
  Shot shot;
  ASSERT_TRUE(shot.take(view()));
  for (size_t i = 0; i < graphs.size(); ++i) EXPECT_GT(litShare(shot, view(), *graphs[i], colour), 0.9) << i;

  // A band around everything: every path is drawn dashed, about half of it lit.
  drag({-15, 320}, {575, -35});
  ASSERT_EQ(selection().size(), graphs.size());
  ASSERT_TRUE(shot.take(view()));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "view_selection_dashed"));
  for (size_t i = 0; i < graphs.size(); ++i) {
    const double share = litShare(shot, view(), *graphs[i], colour);
    EXPECT_LT(share, 0.8) << i;
    EXPECT_GT(share, 0.2) << i;
  }
  options = kept;
}

// What is drawn as selected is what the next command acts on: a plain click on a curve of a
// selection of several keeps the selection and its dashes, so do a layer change and an undo,
// and Delete removes exactly the graphs drawn dashed.
TEST_F(ViewInputGui, WhatIsDrawnSelectedIsWhatDeleteRemoves) {
  std::vector<IGraph*> graphs = {viewfixtures::moved(fixtures::square(100), 0, 0),
                                 viewfixtures::moved(fixtures::circle(60), 300, 50)};
  viewfixtures::load(drawing(), graphs);
  GraphSetting& options = block().graph;
  const GraphSetting kept = options;
  options.IsShowDirArrow = options.IsShowStartPt = options.IsShowNO = options.IsShowLinkerLine = false;
  options.IsShowEncolseWithRed = false;
  view()->showBox(Rect2d(-50, -150, 450, 250));
  k7mtest::runPendingEvents();  // what showing the box queued
  const auto colourOf = [](int layer) {
    const LayerStyle& style = block().layers[layer].style;
    return wxColour(static_cast<unsigned char>(std::lround(style.red * 255)),
                    static_cast<unsigned char>(std::lround(style.green * 255)),
                    static_cast<unsigned char>(std::lround(style.blue * 255)));
  };
  // Dashed: about half of the path in the layer's colour and the gaps dark (no other line drawn
  // over them); solid: all of it lit.
  const auto drawnSelected = [&](const wxColour& colour) {
    Shot shot;
    std::vector<int> dashed;
    if (!shot.take(view())) return dashed;
    std::lock_guard guard(drawing().lock);
    for (size_t i = 0; i < drawing().graphs.size(); ++i) {
      const double share = litShare(shot, view(), *drawing().graphs[i], colour);
      const double bright = brightShare(shot, view(), *drawing().graphs[i]);
      if (share < 0.8 && share > 0.2 && bright < 0.8) dashed.push_back(static_cast<int>(i));
    }
    return dashed;
  };

  // The square clicked, the circle Shift+clicked: both selected, both dashed.
  ASSERT_TRUE(clickAt({0, 50}));
  wxUIActionSimulator input;
  ASSERT_TRUE(k7mtest::inputKeyDown(input, WXK_SHIFT));
  const bool added = clickAt({360, 50});
  EXPECT_TRUE(k7mtest::inputKeyUp(input, WXK_SHIFT));
  ASSERT_TRUE(added);
  ASSERT_EQ(selection(), (std::vector<int>{0, 1}));
  EXPECT_EQ(drawnSelected(colourOf(0)), (std::vector<int>{0, 1}));

  // One plain click on the circle's outline: nothing moves, the selection and its look stay.
  ASSERT_TRUE(clickAt({360, 50}));
  EXPECT_EQ(selection(), (std::vector<int>{0, 1}));
  EXPECT_NEAR(boundsOf(1).minX, 240, 1e-6);
  EXPECT_EQ(drawnSelected(colourOf(0)), selection());
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "view_selection_after_a_click"));

  // Layer 3 of the layer strip: still selected, still dashed, in the layer's colour.
  ASSERT_TRUE(k7mtest::clickAt(frame->layerPanel()->buttons()[3], wxPoint(10, 10)));
  ASSERT_TRUE(waitUntil([] {
    std::lock_guard guard(drawing().lock);
    return drawing().graphs[0]->layer == 2 && drawing().graphs[1]->layer == 2;
  }));
  EXPECT_EQ(selection(), (std::vector<int>{0, 1}));
  EXPECT_EQ(drawnSelected(colourOf(2)), selection());

  // Delete removes what is drawn selected: both.
  ASSERT_TRUE(clickAt({-40, 200}));  // an empty place: the view has the keyboard, nothing selected
  EXPECT_TRUE(selection().empty());
  EXPECT_TRUE(drawnSelected(colourOf(2)).empty());
  ASSERT_TRUE(clickAt({0, 50}));
  ASSERT_TRUE(k7mtest::inputKeyDown(input, WXK_SHIFT));
  const bool again = clickAt({360, 50});
  EXPECT_TRUE(k7mtest::inputKeyUp(input, WXK_SHIFT));
  ASSERT_TRUE(again);
  ASSERT_TRUE(clickAt({360, 50}));
  const std::vector<int> shown = drawnSelected(colourOf(2));
  EXPECT_EQ(shown, selection());
  k7mtest::pressKey(WXK_DELETE);
  EXPECT_EQ(frametest::graphCount(), 2u - shown.size());
  options = kept;
}

// Whether a list on the screen shows what it shows once redrawn: its rows and highlight are
// those of the drawing now, not of an earlier one.
bool listShowsTheDrawing(wxWindow* list) {
  // What the list has drawn of its own accord (what the program asked to redraw), then all of it
  // drawn anew.
  if (!k7mtest::paintNow(list, false)) return false;
  const wxRect rect = list->GetScreenRect();
  std::vector<uint8_t> shown, redrawn;
  if (!k7mtest::grabScreen(rect.x, rect.y, rect.width, rect.height, shown)) return false;
  if (!k7mtest::paintNow(list)) return false;
  if (!k7mtest::grabScreen(rect.x, rect.y, rect.width, rect.height, redrawn)) return false;
  return shown == redrawn;
}

long highlightedRow(wxListCtrl* list) { return list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); }

TEST_F(ViewInputGui, TheGraphListFollowsSelectionLayersAndOrder) {
  // A circle, a square and an arc: rows that read differently.
  viewfixtures::load(drawing(), {viewfixtures::moved(fixtures::circle(50), 50, 50),
                                 viewfixtures::moved(fixtures::square(100), 200, 0),
                                 viewfixtures::moved(fixtures::chain([] {
                                                       std::vector<std::unique_ptr<IEditableGlyph>> p;
                                                       p.push_back(fixtures::arc({0, 0}, 50, 0.0, geo::kPi));
                                                       return p;
                                                     }()),
                                                     450, 20)});
  view()->showBox(Rect2d(-50, -150, 550, 250));
  frame->refreshPanels();
  CSysMsgPanel* panel = frame->messagePanel();
  ASSERT_TRUE(k7mtest::clickTab(panel->outerTabs(), 1));
  ASSERT_TRUE(k7mtest::clickTab(panel->graphTabs(), 0));
  CGraphListCtrl* list = panel->graphList();
  const auto rowText = [](long row) {
    std::lock_guard guard(drawing().lock);
    return graphListRowText(static_cast<int>(row), *drawing().graphs[static_cast<size_t>(row)]);
  };

  // The first row clicked selects the circle; a band then takes the square and the arc: no row
  // stays highlighted.
  wxRect row;
  ASSERT_TRUE(list->GetItemRect(0, row));
  ASSERT_TRUE(k7mtest::clickAt(list, wxPoint(row.x + row.width / 2, row.y + row.height / 2)));
  ASSERT_EQ(selection(), std::vector<int>{0});
  EXPECT_EQ(highlightedRow(list), 0);
  drag({150, -50}, {540, 150});
  ASSERT_EQ(selection(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(k7mtest::waitFor("no row highlighted", [&] { return highlightedRow(list) == -1; }));
  EXPECT_EQ(highlightedRow(list), -1);
  EXPECT_TRUE(listShowsTheDrawing(list));

  // Layer 3 of the layer strip clicked: their rows read the new layer at once.
  ASSERT_TRUE(k7mtest::clickAt(frame->layerPanel()->buttons()[3], wxPoint(10, 10)));
  ASSERT_TRUE(waitUntil([] {
    std::lock_guard guard(drawing().lock);
    return drawing().graphs[1]->layer == 2 && drawing().graphs[2]->layer == 2;
  }));
  EXPECT_NE(rowText(1).find(L"[L3]"), std::wstring::npos);
  EXPECT_TRUE(listShowsTheDrawing(list));

  // The Home bar's sort, right to left, from its list by the keyboard: the rows show the new order.
  ASSERT_TRUE(k7mtest::clickAt(view(), at({0, 200})));  // nothing there: the view has the keyboard
  k7mtest::pressKey(WXK_F9);
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return frame->panes().GetPane(frame->homeRibbon()).IsShown(); }));
  const std::vector<IGraph*> before = drawing().graphs;
  wxRibbonButtonBar* bar = frame->homeRibbon()->buttons();
  ASSERT_TRUE(k7mtest::waitFor("the Home bar laid out on the screen", [&] {
    return bar->IsShownOnScreen() && bar->GetClientSize().y > 0 && !bar->GetItemRect(10500).IsEmpty();
  }));
  const wxRect sort = bar->GetItemRect(10500);
  ASSERT_FALSE(sort.IsEmpty());
  ASSERT_TRUE(k7mtest::moveTo(bar, wxPoint(sort.x + sort.width / 2, sort.y + sort.height / 2)));
  frametest::InMenu choose([](wxMenu*) {
    wxUIActionSimulator input;
    input.Char(WXK_DOWN);
    input.Char(WXK_DOWN);
    input.Char(WXK_RETURN);
  });
  wxUIActionSimulator input;
  ASSERT_TRUE(k7mtest::inputClick(input));
  ASSERT_TRUE(waitUntil([&] { return choose.done() && drawing().graphs != before; }));
  EXPECT_EQ(drawing().graphs, (std::vector<IGraph*>{before[2], before[1], before[0]}));
  EXPECT_NE(rowText(0).find(L"[L3]"), std::wstring::npos);
  EXPECT_TRUE(listShowsTheDrawing(list));
  k7mtest::pressKey(WXK_F9);
}

TEST_F(ViewInputGui, ThePropertiesGoWithTheSelection) {
  threeSquares();
  frame->refreshPanels();
  CSysMsgPanel* panel = frame->messagePanel();
  ASSERT_TRUE(k7mtest::clickTab(panel->outerTabs(), 1));
  ASSERT_TRUE(k7mtest::clickTab(panel->graphTabs(), 1));
  CGraphPropPanel* properties = panel->graphProperties();
  wxPGProperty* x = properties->propertyOf(GraphProp::Coord_x);
  ASSERT_NE(x, nullptr);
  // A square clicked in the view shows its properties.
  ASSERT_TRUE(clickAt({200, 50}));
  ASSERT_EQ(selection(), std::vector<int>{1});
  ASSERT_TRUE(waitUntil([&] { return properties->list()->IsPropertyShown(x); }));
  // Ctrl+Z with nothing to undo still clears the selection: the properties go with it.
  k7mtest::pressKey('Z', wxMOD_CONTROL);
  ASSERT_TRUE(selection().empty());
  EXPECT_TRUE(waitUntil([&] { return !properties->list()->IsPropertyShown(x); }, 60s));
  EXPECT_TRUE(listShowsTheDrawing(properties->list()));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "message_panel_properties_cleared"));
  ASSERT_TRUE(k7mtest::clickTab(panel->graphTabs(), 0));
}

// A 10 m x 10 m drawing at the origin and one as large far from the canvas (squares in its
// corners and its middle): "Show the whole drawing" from the menu shows every square, and so does
// the wheel turned towards the user from inside the drawing.
TEST_F(ViewInputGui, TheWholeOfADrawingLargerThanTheCanvasIsShownByTheMenuAndReachedByTheWheel) {
  GraphSetting& options = block().graph;
  const GraphSetting kept = options;
  options.IsShowDirArrow = options.IsShowStartPt = options.IsShowNO = options.IsShowLinkerLine = false;
  options.IsShowEncolseWithRed = false;
  const LayerStyle& style = block().layers[0].style;
  const wxColour colour(static_cast<unsigned char>(std::lround(style.red * 255)),
                        static_cast<unsigned char>(std::lround(style.green * 255)),
                        static_cast<unsigned char>(std::lround(style.blue * 255)));
  // Every square drawn on the screen (the rulers along the view's edges hide what lies under them).
  const auto everySquareShown = [&](const std::vector<IGraph*>& squares, bool report = true) {
    Shot shot;
    if (!shot.take(view())) return false;
    bool all = true;
    for (size_t i = 0; i < squares.size(); ++i) {
      const double share = litShare(shot, view(), *squares[i], colour);
      if (report) {
        EXPECT_GT(share, 0.6) << i;
      }
      all = all && share > 0.6;
    }
    return all;
  };
  for (const Point2d origin : {Point2d{0, 0}, Point2d{40000, -30000}}) {
    SCOPED_TRACE(origin.x);
    std::vector<IGraph*> squares;
    for (const Point2d corner : {Point2d{0, 0}, Point2d{9900, 0}, Point2d{0, 9900}, Point2d{9900, 9900}, Point2d{5000, 5000}})
      squares.push_back(viewfixtures::moved(fixtures::square(100), origin.x + corner.x, origin.y + corner.y));
    viewfixtures::load(drawing(), squares);
    const Rect2d extent = frametest::drawingBounds();
    const Rect2d middle(origin.x + 4800, origin.y + 4800, origin.x + 5300, origin.y + 5200);
    view()->showBox(middle);
    k7mtest::runPendingEvents();  // what showing the box queued
    ASSERT_FALSE(frametest::boxHolds(view()->viewBox, extent));

    const wxPoint centre(view()->GetClientSize().x / 2, view()->GetClientSize().y / 2);

    // "Show the whole drawing" from the menu, by the mouse.
    ASSERT_TRUE(frametest::chooseFromContextMenu(view(), centre, viewcmd::ZoomExtents));
    EXPECT_TRUE(waitUntil([&] { return frametest::boxHolds(view()->viewBox, extent); }))
        << view()->viewBox.minX << " " << view()->viewBox.minY << " " << view()->viewBox.maxX << " "
        << view()->viewBox.maxY;
    EXPECT_TRUE(everySquareShown(squares));
    if (origin.x == 0) {
      EXPECT_TRUE(k7mtest::saveScreenshot(frame, "view_large_drawing_whole"));
    }

    // From the middle again, the wheel turned towards the user until the drawing is in sight.
    view()->showBox(middle);
    k7mtest::runPendingEvents();  // what showing the box queued
    ASSERT_TRUE(k7mtest::moveTo(view(), centre));
    bool whole = false;
    for (int notch = 0; notch < 80 && !whole; ++notch) {
      ASSERT_TRUE(k7mtest::turnWheel(false));
      whole = frametest::boxHolds(view()->viewBox, extent) && everySquareShown(squares, false);
    }
    EXPECT_TRUE(whole) << view()->viewBox.minX << " " << view()->viewBox.minY << " " << view()->viewBox.maxX << " "
                       << view()->viewBox.maxY;
    EXPECT_TRUE(everySquareShown(squares));
    // The wheel zooms in again from there.
    const double wide = view()->viewBox.width();
    ASSERT_TRUE(k7mtest::turnWheel(true));
    EXPECT_TRUE(waitUntil([&] { return view()->viewBox.width() < wide; }));
  }
  options = kept;
}

// "Show the whole drawing" while the saver writes the drawing: a busy cursor until the drawing
// is free, then the fit.
TEST_F(ViewInputGui, AFitThatWaitsForTheSaverShowsTheBusyCursor) {
  threeSquares();
  view()->showBox(Rect2d(0, 0, 60, 40));
  k7mtest::runPendingEvents();  // what showing the box queued
  const Rect2d extent = frametest::drawingBounds();
  ASSERT_FALSE(frametest::boxHolds(view()->viewBox, extent));
  std::promise<void> held;
  std::atomic<bool> sawBusy{false};
  std::thread saver([&] {
    std::lock_guard guard(drawing().lock);
    held.set_value();
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!wxIsBusy() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    sawBusy = wxIsBusy();
  });
  held.get_future().wait();
  const wxPoint centre(view()->GetClientSize().x / 2, view()->GetClientSize().y / 2);
  const bool chosen = frametest::chooseFromContextMenu(view(), centre, viewcmd::ZoomExtents);
  saver.join();
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(sawBusy);
  EXPECT_TRUE(waitUntil([&] { return frametest::boxHolds(view()->viewBox, extent); }));
  EXPECT_FALSE(wxIsBusy());
}

// "Add a sub-graph base point" from the menu, by the mouse: the copies of sub-graph 1 (a square of
// 40 from its own file in the sub-graph list) stand at the machine position on the screen at once,
// not only after the drawing is opened again.
TEST_F(ViewInputGui, ASubGraphBasePointShowsItsCopiesAtOnce) {
  GraphSetting& options = block().graph;
  const GraphSetting kept = options;
  options.IsShowDirArrow = options.IsShowStartPt = options.IsShowNO = options.IsShowLinkerLine = false;
  {
    CGraphManager sub;
    sub.graphs.push_back(fixtures::square(40).release());
    std::wstring reason;
    ASSERT_TRUE(writeDrawingFile(folder->path() / "square40.jwd", sub, block(), nullptr, DrawingSaveKind::Save, &reason))
        << platform::toUtf8(reason);
  }
  ASSERT_TRUE(writeSubGraphPathFile({{1, (folder->path() / "square40.jwd").wstring()}}, subGraphPathFile()));
  viewfixtures::load(drawing(), {});
  IMotionCore* motion = frame->motionCore();
  ASSERT_TRUE(waitUntil([&] { return motion->isConnected() && motion->getMotionState() == 0; }));
  AxisPosition at;
  motion->getAxisPosition(&at);
  view()->showBox(Rect2d(at.x - 60, at.y - 60, at.x + 100, at.y + 100));
  k7mtest::runPendingEvents();  // what showing the box queued

  const wxPoint centre(view()->GetClientSize().x / 2, view()->GetClientSize().y / 2);
  ASSERT_TRUE(frametest::chooseFromContextMenu(view(), centre, viewcmd::SubGraphBasePoint));
  ASSERT_TRUE(waitUntil([&] { return frametest::graphCount() == 1; }));
  {
    std::lock_guard guard(drawing().lock);
    const auto* basePoint = dynamic_cast<const CGlyContour*>(drawing().graphs[0]);
    ASSERT_NE(basePoint, nullptr);
    EXPECT_EQ(basePoint->subGraphId, 1);
    ASSERT_EQ(basePoint->subGraphCopies.size(), 1u);
    EXPECT_EQ(basePoint->subGraphCopies[0].size(), 1u);
  }
  // The copy on the screen, where the square stands beside the base point.
  const LayerStyle& style = block().layers[0].style;
  const wxColour colour(static_cast<unsigned char>(std::lround(style.red * 255)),
                        static_cast<unsigned char>(std::lround(style.green * 255)),
                        static_cast<unsigned char>(std::lround(style.blue * 255)));
  std::unique_ptr<IGraph> copy(viewfixtures::moved(fixtures::square(40), at.x, at.y));
  double share = 0;
  EXPECT_TRUE(waitUntil([&] {
    Shot shot;
    share = shot.take(view()) ? litShare(shot, view(), *copy, colour) : 0.0;
    return share > 0.8;
  }, 30s)) << share;
  EXPECT_TRUE(asked.empty()) << platform::toUtf8(asked.front());
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "view_subgraph_base_point"));

  // Without a file for sub-graph 1 the base point says so at once.
  ASSERT_TRUE(writeSubGraphPathFile({}, subGraphPathFile()));
  clearSubGraphManagers();
  viewfixtures::load(drawing(), {});
  ASSERT_TRUE(frametest::chooseFromContextMenu(view(), centre, viewcmd::SubGraphBasePoint));
  ASSERT_TRUE(waitUntil([&] { return !asked.empty(); }));
  EXPECT_EQ(asked.back(), tr(L"Msg_SubGraphNotLoaded") + L"\n1: 1");
  options = kept;
}

}  // namespace

// The largest drawing an operator is told the program opens: a random crossing DXF of 605 801
// LINE, ARC and LWPOLYLINE entities (about 50 MB), opened in the program's frame under Xvfb and
// openbox as a user opens it: Ctrl+O, the path typed into the open dialog's name box, Return.
// While it loads the loading dialog tells the stage and how far it is, a right click in the view
// opens its menu and Escape in the view changes nothing; then the whole drawing is shown. Opened
// again through the function buttons' Open (Ctrl+O into a drawing adds the file to it) and
// cancelled mid-way, the open leaves that drawing, its undo history and the document as they
// were. Screenshot large_drawing_open. How fast and in how much memory: bench/ui.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "app/core/AppServices.h"
#include "app/core/LoadProgress.h"
#include "app/core/MainApp.h"
#include "app/core/Prompt.h"
#include "app/core/TextFormat.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/FnBtnPanel.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/MainDrawing.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/app/ui/frame/OpenDialogSteps.h"
#include "tests/app/ui/frame/ProgramFrame.h"
#include "tests/app/ui/frame/ProgramFrameSuite.h"
#include "tests/support/RandomCrossingDxf.h"
#include "tests/support/TestEnv.h"
#include "tests/support/UiInput.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntities = 605801;
// A busy two-core machine reads, joins and orders it in a few minutes.
constexpr std::chrono::minutes kOpenLimit(15);

class LargeOpenGui : public frametest::ProgramFrameSuite {
 protected:
  void TearDown() override {
    frame->fileLoader().onJoin = nullptr;
    ProgramFrameSuite::TearDown();
  }

  // Ctrl+O in the view (or the function buttons' Open), then the path typed into the dialog's
  // name box and Return.
  void openByTypedPath(const std::string& typed, bool functionButton) {
    CMainView* view = frame->mainView();
    k7mtest::UiScript script;
    if (functionButton) {
      wxButton* open = frame->functionPanel()->button(FnButtons::Open);
      script.then("function button Open", [this, open] { input.click(open); });
    } else {
      // The view takes the key (a click on an empty drawing selects nothing).
      ASSERT_TRUE(k7mtest::clickAt(view, wxPoint(view->GetClientSize().x / 2, view->GetClientSize().y / 2)));
      script.then("Ctrl+O", [this] { input.key('o', wxMOD_CONTROL); });
    }
    frametest::typePathIntoOpenDialog(script, input, typed);
    ASSERT_TRUE(script.run());
  }
};

TEST_F(LargeOpenGui, FiftyMegabytesOpenByTypedPathWhileTheWindowAnswersAndACancelledReopenChangesNothing) {
  const fs::path big = k7mtest::writeRandomCrossingDxf(folder->path(), kEntities, "crossing605801.dxf");
  const std::string typed = big.string();
  CMainView* view = frame->mainView();
  int ticks = 0;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { ++ticks; });
  timer.Start(20);

  // ---- The open, into the empty drawing ----
  openByTypedPath(typed, false);
  ASSERT_TRUE(k7mtest::pumpUntil([&] {
    const LoadProgress::Figures f = frame->document().loadProgress().figures();
    return !frame->document().loading() ||
           (frame->loadingDialog() && frame->loadingDialog()->IsShownOnScreen() && f.done > 0 &&
            !frame->loadingStageText().empty());
  }));
  ASSERT_TRUE(frame->document().loading()) << "the open ended before its progress was seen";
  // The stage and a figure: "Reading: 3.1 of 50.4 MB" (or the joining's, on a fast machine).
  const std::wstring figure = frame->loadingStageText().ToStdWstring();
  EXPECT_NE(figure.find(L": "), std::wstring::npos) << platform::toUtf8(figure);
  EXPECT_TRUE(frame->loadingCancelButton() && frame->loadingCancelButton()->IsEnabled());
  // A right click in the view (away from the loading dialog over its middle) opens its menu.
  bool menuShown = false;
  const wxPoint corner(view->GetClientSize().x / 6, view->GetClientSize().y / 6);
  ASSERT_TRUE(frametest::rightClickMenu(view, corner, [&] {
    menuShown = !view->lastMenu().empty();
    wxUIActionSimulator().Char(WXK_ESCAPE);
  }));
  EXPECT_TRUE(menuShown);
  // Escape in the view: nothing changes, nothing waits.
  const int mode = view->toolMode();
  const int ticksBefore = ticks;
  input.key(WXK_ESCAPE);
  EXPECT_TRUE(k7mtest::pumpUntil([&] { return ticks >= ticksBefore + 3; }));
  EXPECT_EQ(view->toolMode(), mode);
  // The drawing comes in and is shown whole.
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return !frame->document().loading() && frame->loadingDialog() == nullptr; },
                                 kOpenLimit));
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return !view->isLoading(); }));
  const size_t contours = frametest::graphCount();
  EXPECT_GT(contours, static_cast<size_t>(kEntities) * 9 / 10);  // random crossings join little
  EXPECT_EQ(frame->document().documentPath(), platform::fromUtf8(typed));
  EXPECT_TRUE(frametest::boxHolds(view->viewBox, frametest::drawingBounds()));
  view->Refresh(false);
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return !view->drawingPending(); }, kOpenLimit));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "large_drawing_open"));

  // ---- Opened again through the function buttons (in place of the drawing), cancelled while it
  // loads ----
  // The load waits at its joining until cancelled, should the read end before the test acts.
  frame->fileLoader().onJoin = [] {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (!frame->document().loadProgress().cancelled() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  const std::vector<IGraph*> earlier = getGraphManager().graphs;
  const int top = getCmdDeque().top();
  const wxString title = frame->GetTitle();
  CSysMsgPanel* panel = frame->messagePanel();
  panel->logControl()->Clear();
  openByTypedPath(typed, true);
  ASSERT_TRUE(k7mtest::pumpUntil([&] {
    return frame->document().loading() && frame->loadingDialog() && frame->loadingDialog()->IsShownOnScreen() &&
           frame->loadingCancelButton() && frame->loadingCancelButton()->IsEnabled();
  }));
  // Cancel (clicked again should the window manager still have been placing the dialog).
  input.click(frame->loadingCancelButton());
  ASSERT_TRUE(k7mtest::pumpUntil(
      [&, tries = 0]() mutable {
        if (frame->document().loadProgress().cancelled()) return true;
        if (++tries % 200 == 0 && frame->loadingCancelButton() && frame->loadingCancelButton()->IsEnabled())
          input.click(frame->loadingCancelButton());
        return false;
      },
      kOpenLimit))
      << "Cancel not taken";
  ASSERT_TRUE(k7mtest::pumpUntil([&] { return !frame->document().loading() && frame->loadingDialog() == nullptr; },
                                 kOpenLimit));
  const std::wstring cancelledLine = fillTextFormat(tr(L"Msg_Log_OpenCancelled"), {platform::fromUtf8(typed)});
  EXPECT_TRUE(k7mtest::pumpUntil(
      [&] { return panel->logControl()->GetValue().ToStdWstring().find(cancelledLine) != std::wstring::npos; }));
  EXPECT_TRUE(getGraphManager().graphs == earlier);
  EXPECT_EQ(getCmdDeque().top(), top);
  EXPECT_EQ(frame->document().documentPath(), platform::fromUtf8(typed));
  EXPECT_EQ(frame->GetTitle(), title);
  EXPECT_FALSE(view->isLoading());
  timer.Stop();
}

}  // namespace

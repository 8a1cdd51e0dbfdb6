// Stop, Pause and Continue taken while a job runs over a large drawing: k7m-virtual-card as a
// child process, the program started against it under Xvfb with the openbox window manager, a
// DXF of about 150 000 entities over 10 m x 10 m opened, a job running on the card, the view
// fitted to the drawing or zoomed in until the contour numbers are drawn. The clicks are the real
// mouse's (the X test extension); the program's main loop runs as the program runs it (one
// iteration at a time, nothing dispatched out of turn), and the test waits for what the card
// reports through the program's link: its motion state and the job buffer's run state.
#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include <wx/frame.h>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/VisionSrv.h"
#include "app/operation/gui/ManuPanel.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/MainFrame.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "tests/app/operation/gui/ProgramRun.h"
#include "tests/app/params/gui/ScreenshotSupport.h"
#include "tests/support/Drawing10m.h"
#include "tests/support/MainLoop.h"

namespace {

using namespace e2e;
using manupanel::Role;
using k7mtest::runMainLoopFor;
using k7mtest::runMainLoopUntil;

constexpr int kEntities = 150000;

class StopDuringJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app = prepareProgramProcess(folder);
    if (!app->ok()) return;
    card = new VirtualCardProcess(folder->path() / "card.txt");
    if (card->port() == 0) return;
    program = new ProgramInProcess();
    // The drawing lies within the travel; a quick weld, so that the machine is seen moving at once.
    if (!program->start(*folder, card->port(), [](SysParaBlock& b) {
          for (int a = 0; a < 2; ++a) {
            b.axes[a].WorkTravel_min = -100;
            b.axes[a].WorkTravel_max = k7mtest::kDrawing10mSide + 100;
          }
          b.layers[0].MaunSpeed = 20.0;
        }))
      return;
    frame = program->frame;

    // The drawing, opened as the operator opens a file.
    const fs::path dxf = k7mtest::writeDrawing10m(folder->path(), kEntities);
    frame->fileChooser = [dxf](IDocumentUi::Dialog) {
      return std::optional<FileChoice>(FileChoice{platform::fromUtf8(dxf.string()), L"drawing10m.dxf", 1});
    };
    frame->document().onFileOpen();
    frame->document().waitForLoad();
    loaded = waitUntil([] {
      for (wxWindow* w : wxTopLevelWindows)
        if (w != frame && w->IsShown()) return false;
      CGraphManager& m = getGraphManager();
      std::lock_guard guard(m.lock);
      return m.graphs.size() > kEntities / 2;
    });
  }

  static void TearDownTestSuite() {
    setPromptHandler(nullptr);
    if (program) program->stop();
    delete program;
    delete card;
  }

  void SetUp() override {
    ASSERT_TRUE(app && app->ok());
    ASSERT_NE(card, nullptr);
    ASSERT_NE(card->port(), 0) << k7mtest::readAll(folder->path() / "card.txt");
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(loaded) << "the drawing did not open";
    motion = frame->motionCore();
    panel = frame->machiningPanel();
    view = frame->mainView();
    ASSERT_NE(motion, nullptr);
    ASSERT_NE(panel, nullptr);
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      asked.push_back(text);
      return buttons == PromptButtons::YesNo ? PromptAnswer::No : defaultAnswer(buttons);
    });
    ASSERT_TRUE(waitUntil([&] { return motion->isConnected() && panel->controller()->motionState() == 0; }, 60s));
    ASSERT_TRUE(waitUntil([&] { return state() == kJobIdle; }, 60s));
  }
  void TearDown() override {
    // A job a failed case left running ends here.
    if (state() != kJobIdle && panel && panel->controller()) panel->controller()->onStopClicked();
    runMainLoopUntil([&] { return state() == kJobIdle && motion->getMotionState() == 0; }, 60s);
    setPromptHandler(nullptr);
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  int state() { return block().work.JobState.load(); }
  wxWindow* button(Role role) { return panel->control(role); }

  // A click of the real mouse in the middle of a window, through the X test extension as
  // wxUIActionSimulator makes it, but without the simulator's own runs of the event loop (its
  // construction and its moves run the loop until nothing is pending, which a program that never
  // stops painting never lets happen: the test would hang instead of fail).
  static void click(wxWindow* w) {
    const wxRect r = w->GetScreenRect();
    ASSERT_TRUE(k7mtest::movePointer(r.x + r.width / 2, r.y + r.height / 2));
    ASSERT_TRUE(k7mtest::mouseButton(1, true));
    ASSERT_TRUE(k7mtest::mouseButton(1, false));
  }

  // The card runs the job: started by a click on Start.
  void startJob() {
    ASSERT_TRUE(waitUntil([&] { return button(Role::Start)->IsEnabled(); }));
    click(button(Role::Start));
    ASSERT_TRUE(runMainLoopUntil([&] { return motion->getMotionState() == 1 && state() == kJobRunning; }, 120s))
        << "state " << state() << " motion " << motion->getMotionState();
  }
  // The view fitted to the drawing, or zoomed in on its middle step by step (a tenth each) until
  // a frame draws the contour numbers: the largest view that shows them.
  void showDrawing(bool zoomed) {
    view->zoomExtents();
    if (!zoomed) return;
    bool numbers = false;
    for (int step = 0; !numbers && step < 60; ++step) {
      const std::optional<size_t> labels = drawnLabels();
      ASSERT_TRUE(labels) << "the view drew no frame in 10 s; on the screen: " << view->IsShownOnScreen()
                          << ", loading: " << view->isLoading() << ", prompts: " << asked.size();
      numbers = *labels > 0;
      if (!numbers) view->zoom(0.1);
    }
    ASSERT_TRUE(numbers) << "no view shows the contour numbers";
    view->Refresh(false);
  }
  // The labels a frame of the view draws. No frame is drawn while the view is off the screen or
  // another thread holds the drawing (the job reads it too: the view draws again 50 ms later),
  // so the main loop runs on until one is.
  std::optional<size_t> drawnLabels() {
    constexpr size_t kNotDrawn = static_cast<size_t>(-1);
    CGraphManager& manager = getGraphManager();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (view->makeCurrent()) {
        {
          std::lock_guard guard(manager.lock);
          manager.drawCache.labelsDrawn = kNotDrawn;
        }
        view->drawFrame();
        std::lock_guard guard(manager.lock);
        if (manager.drawCache.labelsDrawn != kNotDrawn) return manager.drawCache.labelsDrawn;
      }
      runMainLoopFor(20ms);
    }
    return std::nullopt;
  }
  // The card stands, its job buffer stopped, the job idle and the laser off.
  bool cardStopped() {
    return motion->getMotionState() == 0 && motion->getRunState() == kRunStopped && state() == kJobIdle;
  }

  static inline ProgramFolder* folder = nullptr;
  static inline k7mtest::WxTestApp* app = nullptr;
  static inline VirtualCardProcess* card = nullptr;
  static inline ProgramInProcess* program = nullptr;
  static inline CMainFrame* frame = nullptr;
  static inline bool loaded = false;
  IMotionCore* motion = nullptr;
  CManuPanel* panel = nullptr;
  CMainView* view = nullptr;
  std::vector<std::wstring> asked;
};

// What the drawing looks like without a job: fitted, and on its middle at 0.75 mm and at 1.5 mm a
// pixel (at both, the contour numbers are drawn where they cover no other).
TEST_F(StopDuringJob, LookOfTheDrawing) {
  view->zoomExtents();
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "stop_during_job_look_fitted"));
  const wxSize size = view->GetClientSize();
  const double half = k7mtest::kDrawing10mSide / 2;
  const std::pair<double, const char*> views[] = {{0.75, "stop_during_job_look_0.75mm"},
                                                  {1.5, "stop_during_job_look_1.5mm"}};
  for (const auto& [scale, name] : views) {
    const double w = size.x * scale / 2, h = size.y * scale / 2;
    view->showBox(Rect2d(half - w, half - h, half + w, half + h));
    EXPECT_TRUE(k7mtest::saveScreenshot(frame, name));
  }
}

TEST_F(StopDuringJob, PauseContinueAndStopWithTheDrawingFitted) {
  startJob();
  showDrawing(false);
  runMainLoopFor(1s);

  // Pause: the card stops, the job waits to continue.
  ASSERT_TRUE(runMainLoopUntil([&] { return button(Role::Pause)->IsEnabled(); }, 60s));
  click(button(Role::Pause));
  ASSERT_TRUE(runMainLoopUntil([&] { return state() == kJobPaused && motion->getMotionState() == 0; }, 60s))
      << "state " << state() << " motion " << motion->getMotionState() << " run " << motion->getRunState();
  EXPECT_EQ(motion->getRunState(), kRunStopped);

  // Continue: the card moves again.
  ASSERT_TRUE(runMainLoopUntil([&] { return button(Role::Start)->IsEnabled(); }, 60s));
  click(button(Role::Start));
  ASSERT_TRUE(runMainLoopUntil([&] { return motion->getMotionState() == 1 && state() == kJobRunning; }, 60s))
      << "state " << state() << " motion " << motion->getMotionState() << " run " << motion->getRunState();
  runMainLoopFor(1s);

  // Stop.
  click(button(Role::Stop));
  ASSERT_TRUE(runMainLoopUntil([&] { return cardStopped(); }, 60s))
      << "state " << state() << " motion " << motion->getMotionState() << " run " << motion->getRunState();
  EXPECT_FALSE(motion->getOutput(kLaserPort));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "stop_during_job_fitted"));
}

TEST_F(StopDuringJob, StopWithTheContourNumbersDrawn) {
  startJob();
  showDrawing(true);
  runMainLoopFor(1s);
  click(button(Role::Stop));
  ASSERT_TRUE(runMainLoopUntil([&] { return cardStopped(); }, 60s))
      << "state " << state() << " motion " << motion->getMotionState() << " run " << motion->getRunState();
  EXPECT_FALSE(motion->getOutput(kLaserPort));
  EXPECT_TRUE(k7mtest::saveScreenshot(frame, "stop_during_job_zoomed"));
}

}  // namespace

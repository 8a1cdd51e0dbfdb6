// A job cut off in the middle and finished after a new start. The program runs as a child
// process on the test's display against k7m-virtual-card (a child process too): the operator
// opens a drawing of two passes (Ctrl+O, picked in the open dialog) and presses Start, found on
// the screen by its picture. The program is then killed with SIGKILL during the second pass (the
// card runs on until its FIFO runs dry), or the session closes it with SIGTERM while the
// first pass welds (the card is read by a client of its own once the program is gone: stopped,
// its laser off). The program is then started again in this process: the start offers to recover
// the last work and rebuilds the job and its break point from where the card stopped; no job
// moves before the machine was homed (the alarm's own button homes it); the break-point button
// then takes the machine there and Continue finishes the job. The laser output and the position
// are read from the card while the job finishes: the first pass is never welded again, and the
// cut pass resumes where the card stopped and is welded once to its end.
#include <gtest/gtest.h>

#include <signal.h>

#include <wx/button.h>
#include <wx/image.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/ParaTables.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/ManuController.h"
#include "app/operation/VisionSrv.h"
#include "app/operation/gui/ManuPanel.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/frame/SysErrorPanel.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "shared/IParamEngine.h"
#include "shared/ModuleNames.h"
#include "tests/app/operation/gui/ProgramRun.h"
#include "tests/modules/motion/support/CardClient.h"
#include "tests/app/operation/gui/ClientWindows.h"
#include "tests/app/params/gui/ScreenGrab.h"

namespace {

using namespace e2e;
using manupanel::Role;
using k7mtest::WxTestApp;

// Where a picture of the program's (File/Res/panel/<id>.png) shows on the screen: the middle of
// the one place whose pixels equal the picture's opaque pixels.
std::optional<wxPoint> findOnScreen(int picture) {
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
  wxImage icon;
  if (!icon.LoadFile(wxString::FromUTF8((fs::path(K7M_BIN_DIR) / "File" / "Res" / "panel" /
                                         (std::to_string(picture) + ".png")).string()),
                     wxBITMAP_TYPE_PNG) ||
      !icon.HasAlpha())
    return std::nullopt;
  struct Pixel {
    int x, y;
    uint8_t r, g, b;
  };
  std::vector<Pixel> opaque;
  for (int y = 0; y < icon.GetHeight(); ++y)
    for (int x = 0; x < icon.GetWidth(); ++x)
      if (icon.GetAlpha(x, y) == 255) opaque.push_back({x, y, icon.GetRed(x, y), icon.GetGreen(x, y), icon.GetBlue(x, y)});
  const wxSize screen = wxGetDisplaySize();
  std::vector<uint8_t> rgb;
  if (opaque.empty() || !k7mtest::grabScreen(0, 0, screen.x, screen.y, rgb)) return std::nullopt;
  std::vector<wxPoint> found;
  for (int y = 0; y + icon.GetHeight() <= screen.y; ++y) {
    for (int x = 0; x + icon.GetWidth() <= screen.x; ++x) {
      bool same = true;
      for (const Pixel& p : opaque) {
        const size_t at = (static_cast<size_t>(y + p.y) * screen.x + (x + p.x)) * 3;
        if (rgb[at] != p.r || rgb[at + 1] != p.g || rgb[at + 2] != p.b) {
          same = false;
          break;
        }
      }
      if (same) found.push_back({x + icon.GetWidth() / 2, y + icon.GetHeight() / 2});
    }
  }
  if (found.size() != 1) return std::nullopt;
  return found.front();
}

// The newer of the two progress records the run writes.
bool newestRecord(const fs::path& files, ProgressRecord& out) {
  ProgressRecord a, b;
  const bool va = readProgressRecord(files / "AutosaveParam1.ini", a);
  const bool vb = readProgressRecord(files / "AutosaveParam2.ini", b);
  if (!va && !vb) return false;
  out = !va ? b : !vb ? a : b.counter > a.counter ? b : a;
  return true;
}

// The fraction of a contour's path at a machine position, -1 when it is not within tol of it (the
// job rounds corners within 0.1 mm).
double fractionOn(const IGraph* graph, double x, double y, double tol = 0.15) {
  const auto* c = dynamic_cast<const CGlyContour*>(graph);
  Point2d foot;
  double f = 0.0;
  return c && c->hitTestPath2d(&foot, &f, {x, y}, tol, false) ? f : -1.0;
}

// The card's alarm of a FIFO that ran dry before its job's end (its alarm word's bit 0).
constexpr int kFifoRanDryAlarm = 92;

// Each case starts the program in this process once, so each runs in a process of its own
// (tests/app/operation/CMakeLists.txt).
class CrashAndResume : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.use();
    app_ = &k7mtest::sharedWxTestApp();
    ASSERT_TRUE(app_->ok());
    wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
      ADD_FAILURE() << file << ":" << line << " " << func << ": " << cond << " " << msg;
    });
    // No login: the program starts at level 3.
    k7mtest::writeAll(folder_.exe() / "File" / "SoftConfig.ini", "[SoftConfig]\nUserPermissionLevel=3\n");
    card_ = std::make_unique<VirtualCardProcess>(folder_.path() / "card.txt");
    ASSERT_NE(card_->port(), 0) << k7mtest::readAll(folder_.path() / "card.txt");
    folder_.pointAt(card_->port());
    saveMachineParameters();
  }
  void TearDown() override {
    setPromptHandler(nullptr);
    if (frame_) {
      frame_->Close(true);
      CMainFrame* closed = frame_;
      EXPECT_TRUE(k7mtest::waitFor("the main window destroyed", [closed] { return !wxTopLevelWindows.Find(closed); }));
    }
    deleteVisionSrv();
    if (program_) {
      program_->exitInstance();
      clearSubGraphManagers();
    }
    program_.reset();
  }

  // The machine's hardware parameters in the program's parameter files, as the program keeps
  // them.
  void saveMachineParameters() {
    CLeanModuleManager host(folder_.exe() / "Module");
    ASSERT_TRUE(host.LoadModules());
    buildHardParaKeyMap();
    buildLayerParaKeyMap();
    buildGraphParaKeyMap();
    buildSoftParaKeyMap();
    auto* params = static_cast<IParamEngine*>(host.FindModule(kModuleParamEngine));
    ASSERT_NE(params, nullptr);
    {
      CMainApp app;
      app.paramEngine = params;
      app.loadConfiguration();
    }
    SysParaBlock& b = *getSysParaBlock();
    configureMachine(b);
    b.soft.IsSaveLayerParaWtihGraphFile = true;  // the drawing's process settings are the job's
    ASSERT_TRUE(saveParaKind(*params, 0, b.soft.hardParaFile, b.soft.hardParaBackupFile));
  }

  // The program as K7MApp runs it, in this process; its questions are recorded in `asked_` and
  // get their default answers (OK, Yes).
  void startProgramHere() {
    ::unsetenv("K7M_NONINTERACTIVE");
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      asked_.push_back(text);
      return defaultAnswer(buttons);
    });
    program_ = std::make_unique<CMainApp>();
    ASSERT_EQ(program_->initInstance(), CMainApp::StartResult::run);
    frame_ = new CMainFrame();
    frame_->create();
    frame_->SetSize(10, 40, 1240, 940);
    ASSERT_TRUE(k7mtest::showOnScreen(frame_));
    ASSERT_TRUE(k7mtest::waitFor("the main window laid out", [this] { return k7mtest::laidOut(frame_); }));
    k7mtest::runPendingEvents();  // what the first layout queued
  }
  int timesAsked(const wchar_t* key) const {
    return static_cast<int>(std::count(asked_.begin(), asked_.end(), tr(key)));
  }

  // The first run: K7MApp on the display in a folder holding the drawing (its open dialog shows
  // that folder), driven by the operator: the drawing opened and Start pressed. Once the newest
  // progress record fulfils `until` the program gets `sig`; `status` is how it ended.
  void runProgramUntil(const std::function<bool(const ProgressRecord&)>& until, int sig, ProgressRecord& at,
                       int& status) {
    const fs::path drawing = fs::path(K7M_TEST_DATA_DIR) / "jobs" / "two_squares.jwd";
    const fs::path files = folder_.exe() / "File";
    const fs::path drawings = folder_.path() / "drawings";
    fs::create_directories(drawings);
    fs::copy_file(drawing, drawings / drawing.filename());
    k7mtest::ChildProcess program({std::string(K7M_BIN_DIR) + "/K7MApp"}, {}, (folder_.path() / "program.txt").string(),
                                  drawings.string());
    ASSERT_TRUE(program.started());
    // What the program printed and which windows it shows.
    auto output = [&] {
      std::string text = k7mtest::readAll(folder_.path() / "program.txt");
      for (const k7mtest::ClientWindow& w : k7mtest::windowsOf(program.pid()))
        text += "\nwindow \"" + w.title + "\" " + std::to_string(w.width) + "x" + std::to_string(w.height);
      const int status = program.wait(50ms);
      if (status != -9999) text += "\nexited: " + std::to_string(status);
      return text;
    };
    std::vector<k7mtest::ClientWindow> windows;
    ASSERT_TRUE(waitUntil([&] {
      windows = k7mtest::windowsOf(program.pid());
      return windows.size() == 1 && windows[0].title.find("K7M") != std::string::npos && windows[0].width > 800;
    }, 30s)) << output();
    const k7mtest::ClientWindow main = windows[0];
    // The link is up once Start shows enabled.
    ASSERT_TRUE(waitUntil([&] { return findOnScreen(367).has_value(); }, 60s)) << output();
    op_.moveTo({main.x + main.width / 2, main.y + main.height / 2});
    op_.clickElsewhere();
    // The click gave the program's window the keyboard.
    ASSERT_TRUE(waitUntil([&] { return k7mtest::activeWindow() == main.id; }, 60s)) << output();

    // Ctrl+O, the drawing picked in the open dialog.
    op_.sim().Char('o', wxMOD_CONTROL);
    // The dialog is the active window before the operator types.
    ASSERT_TRUE(waitUntil([&] {
      windows = k7mtest::windowsOf(program.pid());
      return windows.size() == 2 && k7mtest::activeWindow() != main.id &&
             (k7mtest::activeWindow() == windows[0].id || k7mtest::activeWindow() == windows[1].id);
    }, 20s)) << output();
    // A click on the empty part of the file list, End picks its last row (the drawing, the only
    // file there) and Return opens it. The dialog fills its list after it shows: while it is
    // still open without having taken the drawing (a busy machine), the operator does it again.
    const k7mtest::ClientWindow dialog = windows[0].id == main.id ? windows[1] : windows[0];
    const auto opened = [&] {
      windows = k7mtest::windowsOf(program.pid());
      return windows.size() == 1 && windows[0].title.find("two_squares.jwd") != std::string::npos;
    };
    const auto dialogOpen = [&] {
      for (const k7mtest::ClientWindow& w : k7mtest::windowsOf(program.pid()))
        if (w.id == dialog.id) return true;
      return false;
    };
    bool done = false;
    for (int attempt = 0; attempt < 10 && !done; ++attempt) {
      if (attempt > 0 && !dialogOpen()) break;  // taken: the drawing loads
      op_.moveTo({dialog.x + dialog.width / 4, dialog.y + dialog.height / 2});
      op_.clickElsewhere();
      // The keys follow the click to the same program, in order.
      op_.sim().Char(WXK_END);
      op_.sim().Char(WXK_RETURN);
      done = waitUntil([&] { return opened() || !dialogOpen(); }, 5s);
    }
    ASSERT_TRUE(waitUntil(opened, 30s)) << output();

    // Start, found by its picture.
    std::optional<wxPoint> start;
    ASSERT_TRUE(waitUntil([&] { return (start = findOnScreen(367)).has_value(); }, 60s));
    op_.moveTo(*start);
    op_.clickElsewhere();

    ASSERT_TRUE(waitUntil([&] { return newestRecord(files, at) && until(at); }, 60s)) << output();
    program.signal(sig);
    status = program.wait(30s);
  }

  ProgramFolder folder_;
  WxTestApp* app_ = nullptr;
  std::unique_ptr<VirtualCardProcess> card_;
  std::unique_ptr<CMainApp> program_;
  CMainFrame* frame_ = nullptr;
  Operator op_;
  std::vector<std::wstring> asked_;
};

TEST_F(CrashAndResume, AJobKilledInTheSecondPassFinishesWithoutWeldingAnythingTwice) {
  const fs::path files = folder_.exe() / "File";
  ASSERT_EQ(getSysParaBlock()->soft.cardType, kCardType);

  // ---- The first run, killed 0.8 s into the second pass (item 3: approach, pass, idle move,
  // pass, return).
  ProgressRecord killedAt;
  int status = 0;
  runProgramUntil([](const ProgressRecord& r) { return r.context == 3 && r.contextItems > 800; }, SIGKILL, killedAt,
                  status);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(status, -1000 - SIGKILL);
  ASSERT_TRUE(newestRecord(files, killedAt));

  // The card runs on until its FIFO (4 s of the job) runs dry, then stands with the alarm that
  // says so; read by a client of its own while no program is linked. The new start comes after
  // that, however long the start takes.
  {
    cardtest::CardClient card;
    CardWords status;
    ASSERT_TRUE(waitUntil([&] {
      if (card.fd() < 0 && !card.connect(static_cast<uint16_t>(card_->port()), 5000)) return false;
      status = card.ask(cardtest::cmd(0x08), 5000);
      if (status.size() < 17) {
        card.close();
        return false;
      }
      return status[16] == 0u && (status[11] & 1u) != 0;
    }, 60s));
    card.close();
  }

  // ---- The new start: the card is linked (and stopped where it ran to); the run before did
  // not end normally, so the start offers to recover the last work, once.
  startProgramHere();
  ASSERT_NE(frame_, nullptr);
  IMotionCore* motion = frame_->motionCore();
  CManuPanel* panel = frame_->machiningPanel();
  // Where the card stands once the connection's stop has been carried out: the module reports the
  // stop done and the card still (before that, the position read may be one of the card running
  // on, or none yet).
  ASSERT_TRUE(waitUntil([&] {
    return motion->isConnected() && motion->getRunState() == kRunStopped && motion->getMotionState() == 0 &&
           panel->controller()->motionState() == 0;
  }, 60s));
  AxisPosition stoppedAt;
  motion->getAxisPosition(&stoppedAt);
  ASSERT_TRUE(waitUntil([&] { return timesAsked(L"Msg_LastExitAbnormal_IsRecoveryLastWork") == 1; }, 60s));
  frame_->document().waitForLoad();
  ASSERT_TRUE(k7mtest::waitFor("the recovered drawing taken over by the window",
                               [this] { return frame_->loadingDialog() == nullptr; }));
  k7mtest::runPendingEvents();  // what taking it over queued
  EXPECT_EQ(asked_, std::vector<std::wstring>{tr(L"Msg_LastExitAbnormal_IsRecoveryLastWork")});
  CGraphNcDataEng& engine = panel->controller()->engine();
  std::vector<const IGraph*> passes;
  {
    CGraphManager& m = getGraphManager();
    std::lock_guard guard(m.lock);
    ASSERT_EQ(m.graphs.size(), 2u);
    passes = {m.graphs[0], m.graphs[1]};
  }
  ASSERT_TRUE(engine.resumePointSet);
  EXPECT_EQ(engine.currentItem, 3);
  // The card stopped in the second pass, beyond the last record (it ran on).
  const double stopped = fractionOn(passes[1], stoppedAt.x, stoppedAt.y);
  ASSERT_GT(stopped, 0.0) << stoppedAt.x << "," << stoppedAt.y;
  EXPECT_GT(stopped, fractionOn(passes[1], killedAt.position[0] * 0.001, killedAt.position[1] * 0.001));
  EXPECT_LT(std::hypot(engine.breakPosition.x - stoppedAt.x, engine.breakPosition.y - stoppedAt.y), 0.2);

  // Nothing moves before the machine is homed: the alarm asks for it, Break pt. and Start stay
  // disabled.
  wxWindow* breakPt = panel->control(Role::BreakPt);
  CSysErrorPanel* alarms = frame_->alarmPanel();
  ASSERT_TRUE(alarms->hasAlarm(ManuController::kHomeFirstAlarm));
  panel->tickNow();  // the buttons as a tick sets them
  EXPECT_FALSE(breakPt->IsEnabled());
  EXPECT_FALSE(panel->control(Role::Start)->IsEnabled());

  // The alarm's own button homes the machine (Yes to the question); the alarm goes.
  ASSERT_TRUE(waitUntil([&] { return alarms->selectedCode() == ManuController::kHomeFirstAlarm &&
                                     alarms->repairButton()->IsShown(); }, 60s));
  op_.click(alarms->repairButton());
  ASSERT_TRUE(waitUntil([&] {
    return getSysParaBlock()->soft.homed.load() && !alarms->hasAlarm(ManuController::kHomeFirstAlarm) &&
           getSysParaBlock()->work.JobState.load() == kJobIdle && panel->controller()->motionState() == 0;
  }, 30s));
  EXPECT_EQ(timesAsked(L"Msg_IsAllowSysFindHome"), 1);

  // The alarm of the FIFO that ran dry, cleared by its own button.
  ASSERT_TRUE(waitUntil([&] { return alarms->selectedCode() == kFifoRanDryAlarm && alarms->repairButton()->IsShown(); },
                        60s));
  op_.click(alarms->repairButton());
  ASSERT_TRUE(waitUntil([&] { return alarms->noAlarms(); }, 30s));

  // The break-point button takes the machine to the break point, in machine coordinates, and
  // offers Continue (clicked once the empty alarm pane has gone and the panels stand still).
  // What keeps the break-point button from acting, for the report.
  const auto why = [&] {
    std::string out = "break pt. enabled " + std::to_string(breakPt->IsEnabled()) + ", alarm pane shown " +
                      std::to_string(alarms->IsShownOnScreen()) + ", alarms";
    for (const IdText& a : alarms->alarms().snapshot()) out += " " + std::to_string(a.id);
    out += ", job " + std::to_string(getSysParaBlock()->work.JobState.load()) + ", motion " +
           std::to_string(panel->controller()->motionState()) + ", resume point " +
           std::to_string(engine.resumePointSet) + ", drawing unchanged since the break " +
           std::to_string(engine.breakCommand == getCmdDeque().current()) + ", homed " +
           std::to_string(getSysParaBlock()->soft.homed.load()) + ", engine running " +
           std::to_string(engine.running.load()) + ", pointer over it " +
           std::to_string(breakPt->GetScreenRect().Contains(wxGetMousePosition()));
    return out;
  };
  ASSERT_TRUE(waitUntil([&] { return breakPt->IsEnabled() && !alarms->IsShownOnScreen(); }, 60s)) << why();
  ASSERT_TRUE(k7mtest::waitFor("the window laid out without the alarm pane", [this] { return k7mtest::laidOut(frame_); }))
      << why();
  op_.click(breakPt);
  ASSERT_TRUE(waitUntil([&] { return getSysParaBlock()->work.JobState.load() == kJobPaused; }, 60s)) << why();
  AxisPosition there;
  motion->getAxisPosition(&there);
  EXPECT_LT(std::hypot(there.x - engine.breakPosition.x, there.y - engine.breakPosition.y), 0.01);
  EXPECT_EQ(panel->control(Role::Start)->GetLabel(), wxString(tr(L"UI_Btn_P_Continue")));

  // Continue finishes the job; the card is sampled every millisecond until it ends (the link
  // reads its status every 5 ms).
  struct Sample {
    double x, y;
    bool laser;
  };
  std::vector<Sample> samples;
  std::atomic<bool> sampling{true};
  std::thread sampler([&] {
    while (sampling) {
      AxisPosition p;
      motion->getAxisPosition(&p);
      samples.push_back({p.x, p.y, motion->getOutput(kLaserPort)});
      std::this_thread::sleep_for(1ms);
    }
  });
  ASSERT_TRUE(waitUntil([&] { return panel->control(Role::Start)->IsEnabled(); }));
  op_.click(panel->control(Role::Start));
  const bool started = waitUntil([&] { return motion->getMotionState() == 1; }, 60s);
  const bool ended = started && waitUntil([&] {
    return getSysParaBlock()->work.JobState.load() == kJobIdle && motion->getMotionState() == 0;
  }, 60s);
  sampling = false;
  sampler.join();
  ASSERT_TRUE(ended);
  EXPECT_EQ(motion->getRunState(), kRunFinished);

  // Welded: only the rest of the second pass, from where the card stopped to its end, once.
  std::vector<double> welded;
  for (const Sample& s : samples) {
    if (!s.laser) continue;
    EXPECT_LT(fractionOn(passes[0], s.x, s.y, 0.5), 0.0) << "the first pass again at " << s.x << "," << s.y;
    double f = fractionOn(passes[1], s.x, s.y);
    EXPECT_GE(f, 0.0) << "laser off the pass at " << s.x << "," << s.y;
    if (f < 0.0) continue;
    if (!welded.empty() && welded.back() > 0.5 && f < 0.5) f += 1.0;  // the closing corner
    welded.push_back(f);
  }
  ASSERT_FALSE(welded.empty());
  const double length = dynamic_cast<const CGlyContour*>(passes[1])->pathLength;
  EXPECT_GT(welded.front(), stopped - 0.2 / length);
  EXPECT_LT(welded.front(), stopped + 0.5 / length);
  EXPECT_GT(welded.back(), 0.98);
  EXPECT_TRUE(std::is_sorted(welded.begin(), welded.end()));
}

// The session closes the program (SIGTERM) while the first pass welds: the program stops the
// card before it ends. Read by a client of its own once the program is gone, the card stands
// and its laser is off; the exit is recorded as not normal, and the next start offers to recover
// the last work, once, with the break point where the card stopped.
TEST_F(CrashAndResume, ASessionsCloseInMidWeldStopsTheCardAndTheNextStartOffersTheRecovery) {
  ProgressRecord closedAt;
  int status = 0;
  runProgramUntil([](const ProgressRecord& r) { return r.context == 1 && r.contextItems > 800; }, SIGTERM, closedAt,
                  status);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(status, 0) << k7mtest::readAll(folder_.path() / "program.txt");

  // The card's general status: outputs in word 2, the positions of X and Y in words 3 and 4 (in
  // pulses, 1000 a millimetre), its motion state in word 16.
  cardtest::CardClient card;
  CardWords first;
  ASSERT_TRUE(waitUntil([&] {
    if (card.fd() < 0 && !card.connect(static_cast<uint16_t>(card_->port()), 5000)) return false;
    first = card.ask(cardtest::cmd(0x08), 5000);
    if (first.size() < 17) card.close();
    return first.size() >= 17;
  }, 30s));
  EXPECT_EQ(first[16], 0u) << "the card still moves";
  EXPECT_EQ(first[2] & (1u << (kLaserPort - 1)), 0u) << "the laser is on";
  const CardWords second = card.ask(cardtest::cmd(0x08), 5000);
  ASSERT_GE(second.size(), 17u);
  EXPECT_EQ(second[16], 0u);
  EXPECT_EQ(second[3], first[3]);
  EXPECT_EQ(second[4], first[4]);
  const double stoppedX = static_cast<int32_t>(first[3]) * 0.001, stoppedY = static_cast<int32_t>(first[4]) * 0.001;
  card.close();
  EXPECT_EQ(platform::getProfileString(folder_.exe() / "File" / "softPara.ini", "Soft", "NormalExit", ""), "0");

  // The next start.
  startProgramHere();
  ASSERT_NE(frame_, nullptr);
  CManuPanel* panel = frame_->machiningPanel();
  ASSERT_TRUE(waitUntil([&] { return timesAsked(L"Msg_LastExitAbnormal_IsRecoveryLastWork") == 1; }, 30s));
  frame_->document().waitForLoad();
  ASSERT_TRUE(k7mtest::waitFor("the recovered drawing taken over by the window",
                               [this] { return frame_->loadingDialog() == nullptr; }));
  k7mtest::runPendingEvents();  // what taking it over queued
  EXPECT_EQ(timesAsked(L"Msg_LastExitAbnormal_IsRecoveryLastWork"), 1);
  CGraphNcDataEng& engine = panel->controller()->engine();
  ASSERT_TRUE(engine.resumePointSet);
  EXPECT_EQ(engine.currentItem, 1);
  EXPECT_LT(std::hypot(engine.breakPosition.x - stoppedX, engine.breakPosition.y - stoppedY), 0.2);
  EXPECT_TRUE(frame_->alarmPanel()->hasAlarm(ManuController::kHomeFirstAlarm));
}

// A run that ends normally (the session's close with nothing under way) leaves nothing to offer:
// the next start links the card and asks nothing, although an automatic save file is there.
TEST_F(CrashAndResume, AfterANormalEndTheStartOffersNoRecovery) {
  {
    k7mtest::ChildProcess program({std::string(K7M_BIN_DIR) + "/K7MApp"}, {}, (folder_.path() / "program.txt").string());
    ASSERT_TRUE(program.started());
    // The link is up once Start shows enabled.
    ASSERT_TRUE(waitUntil([&] { return findOnScreen(367).has_value(); }, 60s))
        << k7mtest::readAll(folder_.path() / "program.txt");
    program.signal(SIGTERM);
    ASSERT_EQ(program.wait(30s), 0);
  }
  EXPECT_EQ(platform::getProfileString(folder_.exe() / "File" / "softPara.ini", "Soft", "NormalExit", ""), "1");
  fs::copy_file(fs::path(K7M_TEST_DATA_DIR) / "jobs" / "two_squares.jwd", folder_.exe() / "File" / "autosave.jwd");

  startProgramHere();
  ASSERT_NE(frame_, nullptr);
  CManuPanel* panel = frame_->machiningPanel();
  ASSERT_TRUE(waitUntil([&] {
    return !getSysParaBlock()->soft.connectPending && panel->controller()->motionState() == 0;
  }, 30s));
  k7mtest::runPendingEvents();  // what the start queued
  panel->tickNow();             // and a tick on the connected card
  EXPECT_TRUE(asked_.empty());
  EXPECT_FALSE(frame_->alarmPanel()->hasAlarm(ManuController::kHomeFirstAlarm));
  std::lock_guard guard(getGraphManager().lock);
  EXPECT_TRUE(getGraphManager().graphs.empty());
}

// Killed (the machine position is then not known), started again and closed by the session
// before anything was homed: that exit is normal, yet it keeps the homing asked for. The next
// start lists the alarm and keeps Start disabled until the alarm's own button has homed the
// machine.
TEST_F(CrashAndResume, AnExitBeforeHomingKeepsTheHomingAskedFor) {
  const fs::path softPara = folder_.exe() / "File" / "softPara.ini";
  const auto record = [&](const char* key) { return platform::getProfileString(softPara, "Soft", key, ""); };
  const auto output = [&] { return k7mtest::readAll(folder_.path() / "program.txt"); };
  {
    k7mtest::ChildProcess program({std::string(K7M_BIN_DIR) + "/K7MApp"}, {}, (folder_.path() / "program.txt").string());
    ASSERT_TRUE(program.started());
    // The link is up once Start shows enabled.
    ASSERT_TRUE(waitUntil([&] { return findOnScreen(367).has_value(); }, 60s)) << output();
    program.signal(SIGKILL);
    ASSERT_EQ(program.wait(30s), -1000 - SIGKILL);
  }
  EXPECT_EQ(record("NormalExit"), "0");
  {
    k7mtest::ChildProcess program({std::string(K7M_BIN_DIR) + "/K7MApp"}, {}, (folder_.path() / "program.txt").string());
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(waitUntil([&] {
      const std::vector<k7mtest::ClientWindow> windows = k7mtest::windowsOf(program.pid());
      return windows.size() == 1 && windows[0].title.find("K7M") != std::string::npos && windows[0].width > 800;
    }, 60s)) << output();
    program.signal(SIGTERM);
    ASSERT_EQ(program.wait(30s), 0) << output();
  }
  EXPECT_EQ(record("NormalExit"), "1");
  EXPECT_EQ(record("HomingRequired"), "1");

  startProgramHere();
  ASSERT_NE(frame_, nullptr);
  CManuPanel* panel = frame_->machiningPanel();
  CSysErrorPanel* alarms = frame_->alarmPanel();
  ASSERT_TRUE(waitUntil([&] {
    return !getSysParaBlock()->soft.connectPending && panel->controller()->motionState() == 0 &&
           alarms->hasAlarm(ManuController::kHomeFirstAlarm);
  }, 60s));
  k7mtest::runPendingEvents();  // what the start queued
  panel->tickNow();             // the buttons as a tick sets them
  EXPECT_TRUE(asked_.empty());  // a normal end: no recovery to offer
  EXPECT_FALSE(panel->control(Role::Start)->IsEnabled());

  ASSERT_TRUE(waitUntil([&] { return alarms->selectedCode() == ManuController::kHomeFirstAlarm &&
                                     alarms->repairButton()->IsShown(); }, 60s));
  op_.click(alarms->repairButton());
  ASSERT_TRUE(waitUntil([&] {
    return getSysParaBlock()->soft.homed.load() && !alarms->hasAlarm(ManuController::kHomeFirstAlarm) &&
           getSysParaBlock()->work.JobState.load() == kJobIdle && panel->controller()->motionState() == 0;
  }, 60s));
  EXPECT_TRUE(waitUntil([&] { return panel->control(Role::Start)->IsEnabled(); }, 60s));
}

}  // namespace

// The machining controller against libMotionCore.so and a virtual card on 127.0.0.1, with its
// worker and timers running: connect, home, run, pause and continue, stop, loop, an alarm input,
// a link loss in mid-weld while the card runs its FIFO dry, the reconnect, the job continued to
// its end. The transcript of what the operator would see (job states, "Cmd" and "Error"
// lines, the operator log and the alarms) is compared with tests/data/operation/scripted_run.txt;
// K7M_UPDATE_TRANSCRIPT=1 writes it anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/ViewOverlayPort.h"
#include "app/core/AppPaths.h"
#include "app/operation/ManuController.h"
#include "app/ui/framecore/CardReconnect.h"
#include "app/ui/framecore/DocumentController.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "modules/motion/HalAPI/CardCommands.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/ui/framecore/RecordingView.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/planning/engine/GatedClock.h"
#include "tests/support/DocumentUiStandIn.h"
#include "tests/support/ViewOverlayStandIn.h"

namespace {

// Everything the operator would see, in order, from any thread.
class Transcript final : public IOperatorLog, public AlarmCodeList, public ISystemLog {
 public:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const std::string& l : lines_) out += l + "\n";
    return out;
  }
  // IOperatorLog
  void appendLog(const std::wstring& text, uint32_t, bool, bool) override { add("log   " + platform::toUtf8(text)); }
  // IMachineAlarms: a raise enters the transcript.
  void setAlarm(int code, bool on, const std::wstring& text) override {
    const bool listed = hasAlarm(code);
    AlarmCodeList::setAlarm(code, on, text);
    if (on && !listed) add("alarm " + std::to_string(code));
  }
  // ISystemLog: the program's "Cmd" and "Error" lines.
  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override {}
  bool openChannel(std::string, std::string, std::string, int) override { return true; }
  void write(const std::string& channel, const std::wstring& line, int enabled) override {
    if (enabled && (channel == "Cmd" || channel == "Error")) add((channel == "Cmd" ? "cmd   " : "error ") + platform::toUtf8(line));
  }
  bool openLogFile(std::string) override { return true; }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  ModuleInfo info_;
};

// The main window's document side: every file dialog cancelled.
using NoDialogs = k7mtest::DocumentUiStandIn;

// Where a point lies along the 10 x 10 square at (20, 20), counter-clockwise from its first
// corner, as a fraction of its path; -1 farther than `tol` from it.
double fractionOnSquare(double x, double y, double tol = 0.3) {
  const double u = x - 20.0, v = y - 20.0;
  struct Side {
    double along, off, start;
  };
  const Side sides[] = {{u, v, 0.0}, {v, 10.0 - u, 10.0}, {10.0 - u, 10.0 - v, 20.0}, {10.0 - v, u, 30.0}};
  for (const Side& s : sides) {
    if (std::fabs(s.off) <= tol && s.along >= -tol && s.along <= 10.0 + tol) return (s.start + std::clamp(s.along, 0.0, 10.0)) / 40.0;
  }
  return -1.0;
}

const char* stateName(int s) {
  static const char* const names[] = {"Idle", "Manual", "Run", "Pause", "IdleRun", "Sim", "Frame", "GoBreakPt",
                                      "Forward", "Backward", "StopRun", "PauseRun", "StopPaused", "StopIdleRun", "FindHome", "LoopWait"};
  return s >= 0 && s <= 15 ? names[s] : "?";
}

class ScriptedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    SysParaBlock& b = *getSysParaBlock();
    b = mctest::testBlock(2, false);
    b.work.interpolationPeriodUs = 1000;
    b.work.EmptyMoveSpeed = 50.0;
    b.work.MoveAcc = 2000.0;
    b.work.AccTime = 100;
    b.work.loopCount = 1;
    b.layers[0].MaunSpeed = 20.0;
    b.soft.UIRefreshCycle = 10;
    b.soft.connectPending = true;
    b.handwheel.State = 0;
    for (int i = 0; i < 2; ++i) {  // X and Y home (negative), together
      b.axes[i].homing.FindOriginDirection = 0;
      b.axes[i].homing.FindOriginNO = 0;
      b.axes[i].homing.FindOriginOffset = 1.0;
      b.axes[i].homing.FindOriginFastSpeed = 50.0;
    }
    b.diGroup.alarmDiList = {{8, L"Door", 0}};
    getCmdDeque().clear();
    getGraphManager().clear();
    auto square = fixtures::square(10.0);
    square->translateXY({20.0, 20.0});
    getGraphManager().insertGraph(square.release(), -1);
    getGraphManager().assignGraphIds();

    setAppSystemLog(&transcript_);
    setPromptHandler([this](const std::wstring& text, PromptButtons buttons) {
      transcript_.add("ask   " + platform::toUtf8(text));
      return defaultAnswer(buttons);
    });
    mctest::ModuleOptions options;
    options.demo = false;
    module_ = std::make_unique<mctest::MotionModule>(b, options);
    ASSERT_NE(module_->mc(), nullptr);
    // Card and laser link up (the laser source of the outputs follows the card's connect).
    ASSERT_TRUE(mctest::waitFor([&] { return module_->mc()->isConnected() && module_->mc()->isLaserLinkUp(); }));
    runCardTime();
    makeController(true);
  }
  // The controller with its threads; `lastExitNormal` tells how the program's last run ended.
  void makeController(bool lastExitNormal) {
    controller_.reset();
    ManuServices services;
    services.log = &transcript_;
    services.alarms = &transcript_;
    services.lastExitNormal = lastExitNormal;
    controller_ = std::make_unique<ManuController>(module_->mc(), services, true);
  }
  void TearDown() override {
    controller_.reset();
    if (module_) module_->stopTicker();
    module_.reset();
    setPromptHandler({});
    setAppSystemLog(nullptr);
    getCmdDeque().clear();
    getGraphManager().clear();
    *getSysParaBlock() = SysParaBlock();
  }

  int state() const { return getSysParaBlock()->work.JobState.load(); }
  // Ticks the controller every 2 ms until the condition holds; job states enter the transcript
  // as they change (unless `note` is false).
  bool ticksUntil(const std::function<bool()>& done, int timeoutMs = 60000, bool note = true) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      controller_->tick();
      if (note) noteState();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Waits until the controller sees the machine move, the card's time standing still but for one
  // cycle (unless it would run the FIFO dry) each time the module has polled the card's status
  // twice since (with card time running free, a short job could run to its end between two looks
  // of a busy machine). The card's time stays stopped for the step that follows (runCardTime).
  bool motionSeen() {
    module_->stopTicker();
    mctest::LoopbackCard& card = *module_->card();
    const auto polls = [&] { return card.requestsWithCode(0x81).size() + card.requestsWithCode(0x08).size(); };
    for (int cycle = 0; cycle < 3000; ++cycle) {
      controller_->tick();
      noteState();
      if (controller_->motionState() != 0) return true;
      card.clearRequests();
      card.tickFed(1);
      if (!mctest::waitFor([&] { return polls() >= 2; }, 60000)) return false;
    }
    return false;
  }
  // Ten card cycles (100 ms) every millisecond, each only when it does not run the card's FIFO
  // dry: card time waits for its host, however busy the machine.
  void runCardTime() { module_->startTicker(10, 1000, true); }
  // Card time running free: a FIFO that its host does not feed runs dry.
  void runCardTimeUnfed() { module_->startTicker(10, 1000); }
  void noteState() {
    const int s = state();
    if (s != lastState_) {
      transcript_.add(std::string("state ") + stateName(s));
      lastState_ = s;
    }
  }
  void press(const char* what, const std::function<void()>& command) {
    transcript_.add(std::string("press ") + what);
    command();
    noteState();
  }
  bool idleAndStill() { return state() == kJobIdle && controller_->motionState() == 0; }
  // The positions an earlier exit kept (the file's [AC] section, in pulses).
  void keepPositionsOfAnExit(int x, int y) {
    const auto file = module_->dirs().appData() / "K7M" / "lastAixsCoord.txt";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "[AC]\nX=" << x << "\nY=" << y << "\nZ=0\nA=0\n";
  }
  // The card linked and its connection's actions done.
  bool cardLinked() { return !getSysParaBlock()->soft.connectPending && controller_->motionState() == 0; }
  // The ribbon's Reconnect of the card, without its waits.
  CardReconnect cardReconnect() {
    CardReconnect reconnect;
    reconnect.motion = module_->mc();
    reconnect.block = getSysParaBlock();
    reconnect.sleepMs = [](int) {};
    return reconnect;
  }

  Transcript transcript_;
  std::unique_ptr<mctest::MotionModule> module_;
  std::unique_ptr<ManuController> controller_;
  int lastState_ = kJobIdle;
};

TEST_F(ScriptedRun, OperatorSession) {
  SysParaBlock& b = *getSysParaBlock();
  ASSERT_TRUE(ticksUntil([&] { return !b.soft.connectPending && controller_->motionState() == 0; }));

  press("FindHome", [&] { controller_->onFindHomeClicked(); });
  // The module's worker sets the job state back to Idle itself, a moment before a tick of the
  // controller sees the run's end and reports it: the state is noted once that tick has enabled
  // Start again.
  ASSERT_TRUE(ticksUntil([&] { return idleAndStill() && b.soft.homed && controller_->buttons().start; }, 60000, false));
  noteState();

  // A job to its end: counted, with its process time.
  press("Start", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(ticksUntil([&] { return idleAndStill(); })) << transcript_.text();
  EXPECT_EQ(b.workpieceCounter.WorkpieceCount_DoneNum, 1);

  // Pause while it runs, continue to the end.
  press("Start", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(motionSeen());
  press("Pause", [&] { controller_->onPauseClicked(); });
  runCardTime();
  ASSERT_TRUE(ticksUntil([&] { return state() == kJobPaused && controller_->motionState() == 0; }));
  EXPECT_TRUE(controller_->engine().resumePointSet);  // the break was located
  press("Continue", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(ticksUntil([&] { return idleAndStill(); }));

  // Stop in mid-job.
  press("Start", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(motionSeen());
  press("Stop", [&] { controller_->onStopClicked(); });
  runCardTime();
  ASSERT_TRUE(ticksUntil([&] { return idleAndStill() && module_->mc()->getRunState() == kRunStopped; }));

  // Three rounds.
  b.work.loopCount = 3;
  b.work.loopInterval = 0.05;
  const int before = b.workpieceCounter.WorkpieceCount_DoneNum;
  press("Start", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(ticksUntil([&] {
    return idleAndStill() && b.workpieceCounter.WorkpieceCount_DoneNum == before + 3 && controller_->loop().intervalS < -0.2;
  }));
  b.work.loopCount = 1;

  // An alarm input while the job runs: the job pauses. The job from here on is longer than the
  // card's FIFO holds (240 mm at 20 mm/s: 12000 periods), so that the card runs dry below.
  getGraphManager().clear();
  auto square = fixtures::square(60.0);
  square->translateXY({20.0, 20.0});
  getGraphManager().insertGraph(square.release(), -1);
  getGraphManager().assignGraphIds();
  press("Start", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(motionSeen());
  transcript_.add("input 8 on");
  module_->card()->card().setInputWord(1 << 7);
  runCardTime();
  ASSERT_TRUE(ticksUntil([&] { return state() == kJobPaused && controller_->motionState() == 0; }));
  EXPECT_TRUE(controller_->engine().resumePointSet);
  module_->card()->card().setInputWord(0);
  transcript_.add("input 8 off");
  ASSERT_TRUE(ticksUntil([&] { return (controller_->diWord() & 0x80) == 0; }));

  // The operator clears the alarm and continues; the link is cut while the job runs: local
  // pause, alarm 0. The card welds on alone until its FIFO runs dry.
  transcript_.add("clear alarms");
  transcript_.clearAlarms();
  press("Continue", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(ticksUntil([&] { return controller_->motionState() != 0; })) << transcript_.text();
  transcript_.add("link cut");
  CVCardK7& card = module_->card()->card();
  module_->card()->cut(true);
  runCardTimeUnfed();
  ASSERT_TRUE(ticksUntil([&] { return controller_->motionState() == -1; }, 30000));
  controller_->tick();
  noteState();
  EXPECT_EQ(state(), kJobPaused);
  ASSERT_TRUE(mctest::waitFor([&] { return module_->card()->ask({0x81})[1] & 1u; }, 60000));  // ran dry

  // Reconnected: the laser is off; the card's underrun is listed until the operator clears it.
  // The paused job keeps its state; its break is taken from where the card ran dry, the card's
  // stop record read once the card is linked again.
  transcript_.add("link back");
  module_->card()->cut(false);
  press("Reconnect", [&] { EXPECT_EQ(cardReconnect().run(), ReconnectResult::Requested); });
  // (The panel's timer would tick meanwhile; here the laser link's own reconnect is awaited
  // first, so that no passing alarm 1 makes the transcript depend on timing.)
  ASSERT_TRUE(mctest::waitFor([&] { return module_->mc()->isConnected() && module_->mc()->isLaserLinkUp(); }));
  ASSERT_TRUE(ticksUntil([&] {
    return !b.soft.connectPending && state() == kJobPaused && controller_->motionState() == 0 &&
           module_->mc()->isLaserLinkUp() && transcript_.hasAlarm(92) && !controller_->breakUnsettled();
  }));
  controller_->tick();
  EXPECT_EQ(card.outputWord() & (1 << 4), 0) << "laser output 5 off";
  AxisPosition stopped;
  module_->mc()->getContextPositions(&stopped);
  EXPECT_NEAR(stopped.x, module_->card()->position(1) * 0.001, 1e-9) << "where the card ran dry";
  EXPECT_NEAR(controller_->engine().breakPosition.x, stopped.x, 1e-9);
  EXPECT_NEAR(controller_->engine().breakPosition.y, stopped.y, 1e-9);
  EXPECT_TRUE(transcript_.hasAlarm(92));
  press("Continue", [&] { controller_->onStartClicked(); });  // refused while listed
  EXPECT_EQ(state(), kJobPaused);

  transcript_.add("clear alarms");
  module_->mc()->clearAlarms();
  transcript_.clearAlarms();
  ASSERT_TRUE(ticksUntil([&] { return controller_->alarmBits() == 0 && transcript_.count() == 0; }));
  runCardTime();
  press("Continue", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(ticksUntil([&] { return idleAndStill(); })) << transcript_.text();
  EXPECT_EQ(card.outputWord() & (1 << 4), 0);

  const std::string got = transcript_.text();
  const std::filesystem::path golden = std::filesystem::path(K7M_TEST_DATA_DIR) / "operation" / "scripted_run.txt";
  if (std::getenv("K7M_UPDATE_TRANSCRIPT")) {
    std::filesystem::create_directories(golden.parent_path());
    std::ofstream(golden, std::ios::binary) << got;
  }
  std::ifstream in(golden, std::ios::binary);
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str());
}

// The worker stops feeding (its clock held while it waits for room in a small job buffer) and the
// card runs dry in the weld: the job stops with the card's alarm and ends paused where the card
// stopped, its laser off. Cleared and continued, the card's time waiting for its host, the job
// runs to its end and is counted.
TEST_F(ScriptedRun, CardRunDryPausesTheJobAndContinueEndsIt) {
  SysParaBlock& b = *getSysParaBlock();
  controller_.reset();
  module_.reset();
  mctest::ModuleOptions options;
  options.demo = false;
  options.ipAddExtra = "[Soft]\nManuItemMaxCapcity=2000\n";
  module_ = std::make_unique<mctest::MotionModule>(b, options);
  ASSERT_TRUE(mctest::waitFor([&] { return module_->mc()->isConnected() && module_->mc()->isLaserLinkUp(); }));
  enginetest::GatedClock clock;
  ManuServices services;
  services.log = &transcript_;
  services.alarms = &transcript_;
  services.clock = &clock;
  controller_ = std::make_unique<ManuController>(module_->mc(), services, true);
  ASSERT_TRUE(ticksUntil([&] { return !b.soft.connectPending && controller_->motionState() == 0; }));

  // 240 mm at 20 mm/s: longer than the card's FIFO and the job buffer hold.
  getGraphManager().clear();
  auto square = fixtures::square(60.0);
  square->translateXY({20.0, 20.0});
  getGraphManager().insertGraph(square.release(), -1);
  getGraphManager().assignGraphIds();
  clock.close();
  press("Start", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(ticksUntil([&] { return clock.waiting(); })) << transcript_.text();  // the worker stands
  runCardTimeUnfed();
  // The card runs dry and stops; the break is placed once the held worker has left the run.
  const bool requested = ticksUntil([&] { return state() == kJobPauseRequested; });
  clock.open();
  const bool paused = requested && ticksUntil([&] { return state() == kJobPaused && controller_->motionState() == 0; });
  ASSERT_TRUE(paused) << transcript_.text() << "run state " << module_->mc()->getRunState();
  module_->stopTicker();
  EXPECT_TRUE(transcript_.hasAlarm(92));
  EXPECT_EQ(module_->mc()->getRunState(), kRunStopped);
  EXPECT_TRUE(controller_->engine().resumePointSet);
  EXPECT_EQ(controller_->engine().currentItem, 1);
  AxisPosition stopped;
  module_->mc()->getContextPositions(&stopped);
  mctest::LoopbackCard& card = *module_->card();
  EXPECT_NEAR(stopped.x, card.position(1) * 0.001, 1e-9) << "where the card ran dry";
  EXPECT_NEAR(controller_->engine().breakPosition.x, stopped.x, 1e-9);
  EXPECT_NEAR(controller_->engine().breakPosition.y, stopped.y, 1e-9);
  EXPECT_EQ(card.card().outputWord() & (1 << 4), 0) << "laser output 5 off";

  // Card time from here on waits for its host.
  module_->startTicker(1, 1000, true);
  transcript_.add("clear alarms");
  module_->mc()->clearAlarms();
  transcript_.clearAlarms();
  // (and the worker back from the paused run)
  const bool cleared = ticksUntil([&] {
    return controller_->alarmBits() == 0 && transcript_.count() == 0 && !controller_->engine().running;
  });
  if (cleared) press("Continue", [&] { controller_->onStartClicked(); });
  const bool ended = cleared && ticksUntil([&] { return idleAndStill(); });
  module_->stopTicker();
  ASSERT_TRUE(ended) << transcript_.text();
  EXPECT_FALSE(transcript_.hasAlarm(92));
  EXPECT_EQ(b.workpieceCounter.WorkpieceCount_DoneNum, 1);
  EXPECT_EQ(card.card().outputWord() & (1 << 4), 0);
}

// The positions kept at an earlier exit (X 44.00, Y 14.61) on a card that lost its own (it reads
// 0, read from the card): after a normal end they are restored; after a run that did not end
// normally nothing is restored, the alarm asks for homing and no job moves the card until the
// machine was homed; then the job runs.
TEST_F(ScriptedRun, KeptPositionsAreRestoredOnlyAfterANormalEnd) {
  SysParaBlock& b = *getSysParaBlock();
  keepPositionsOfAnExit(440000, 146100);
  const auto linked = [&] { return cardLinked(); };

  ASSERT_TRUE(ticksUntil(linked));
  EXPECT_EQ(module_->card()->position(1), 44000);
  EXPECT_EQ(module_->card()->position(2), 14610);
  EXPECT_FALSE(transcript_.hasAlarm(ManuController::kHomeFirstAlarm));

  // The card at 0 again, never homed; the program starts after a run that did not end normally.
  const AxisPosition zero;
  ASSERT_TRUE(module_->mc()->resetAxisCoords(&zero));
  ASSERT_TRUE(mctest::waitFor([&] { return module_->card()->position(1) == 0 && module_->card()->position(2) == 0; }));
  makeController(false);
  b.soft.connectPending = true;
  ASSERT_TRUE(ticksUntil(linked));
  EXPECT_EQ(module_->card()->position(1), 0);
  EXPECT_EQ(module_->card()->position(2), 0);
  EXPECT_TRUE(transcript_.hasAlarm(ManuController::kHomeFirstAlarm));
  // Removed from the list, the alarm still holds the start.
  transcript_.clearAlarms();
  press("Start", [&] { controller_->onStartClicked(); });
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_FALSE(controller_->buttons().start);

  // Homed (the alarm's action), the job runs to its end.
  press("FindHome", [&] { controller_->onFindHomeClicked(); });
  ASSERT_TRUE(ticksUntil([&] {
    return idleAndStill() && b.soft.homed && !controller_->homingRequired() && controller_->buttons().start;
  }));
  press("Start", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(ticksUntil([&] { return idleAndStill() && module_->mc()->getRunState() == kRunFinished; }))
      << transcript_.text();
  EXPECT_EQ(b.workpieceCounter.WorkpieceCount_DoneNum, 1);
}

// A card that restarts within the session (the link drops, the card comes back at 0, unhomed):
// the coordinates are not known, so the last exit's positions are not written to it; the alarm
// asks for homing, the paused job keeps its break point and does not continue before the homing.
TEST_F(ScriptedRun, ACardThatRestartsWithinTheSessionMustBeHomed) {
  keepPositionsOfAnExit(70000, 30000);
  const auto linked = [&] { return cardLinked(); };
  ASSERT_TRUE(ticksUntil(linked));
  ASSERT_EQ(module_->card()->position(1), 7000);  // the program's start restores them

  press("Start", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(motionSeen());
  press("Pause", [&] { controller_->onPauseClicked(); });
  runCardTime();
  ASSERT_TRUE(ticksUntil([&] { return state() == kJobPaused && controller_->motionState() == 0; }));
  const CGraphNcDataEng& engine = controller_->engine();
  ASSERT_TRUE(engine.resumePointSet);
  const int item = engine.currentItem;
  const double fraction = engine.resumeFraction;

  // The card loses power: the link drops; it comes back at 0 and unhomed.
  module_->card()->cut(true);
  ASSERT_TRUE(ticksUntil([&] { return controller_->motionState() == -1; }, 30000));
  module_->card()->card().reset();
  module_->card()->cut(false);
  module_->card()->clearRequests();
  press("Reconnect", [&] { EXPECT_EQ(cardReconnect().run(), ReconnectResult::Requested); });
  ASSERT_TRUE(mctest::waitFor([&] { return module_->mc()->isConnected() && module_->mc()->isLaserLinkUp(); }));
  ASSERT_TRUE(ticksUntil([&] { return linked() && module_->mc()->isLaserLinkUp(); }));
  controller_->tick();
  EXPECT_EQ(module_->card()->position(1), 0);
  EXPECT_EQ(module_->card()->position(2), 0);
  EXPECT_TRUE(module_->card()->requestsWithCode(CardCmd::WriteResetAxisCoordCmd1.code).empty());
  EXPECT_TRUE(module_->card()->requestsWithCode(CardCmd::WriteResetAxisCoordCmd2.code).empty());
  EXPECT_TRUE(transcript_.hasAlarm(ManuController::kHomeFirstAlarm));
  EXPECT_TRUE(controller_->homingRequired());
  EXPECT_EQ(state(), kJobPaused);
  EXPECT_TRUE(engine.resumePointSet);
  EXPECT_EQ(engine.currentItem, item);
  EXPECT_EQ(engine.resumeFraction, fraction);
  transcript_.clearAlarms();
  press("Continue", [&] { controller_->onStartClicked(); });
  EXPECT_EQ(state(), kJobPaused);
  EXPECT_FALSE(controller_->buttons().start);
}

// Go to the start point and go to zero in a pause with A a rotary axis without origin: the card's
// A coordinate is never rewritten (no coordinate reset reaches the card); the move turns A back
// back towards the target and the paused job stays paused.
TEST_F(ScriptedRun, PositioningInAPauseResetsNoCoordinate) {
  SysParaBlock& b = *getSysParaBlock();
  ASSERT_TRUE(ticksUntil([&] { return !b.soft.connectPending && controller_->motionState() == 0; }));
  b.axes[3].EnableType = 3;  // "rotary without origin"
  ASSERT_TRUE(b.axes[3].computePulseFactors(b.soft.demoMode));  // as the settings' OK does
  const int32_t step = static_cast<int32_t>(std::lround(30.0 * b.axes[3].pulsesPerUnit));
  b.soft.DoubleCoord = true;
  b.work.stepJog = true;
  b.work.stepLengthRotary = 30.0;
  b.work.slowJogSpeed = 50.0;
  struct Move {
    const char* name;
    std::function<bool()> offered;
    std::function<void()> press;
  };
  const Move moves[] = {{"To start", [&] { return controller_->buttons().goStartPt; },
                         [&] { controller_->onGoStartPointClicked(); }},
                        {"Go to zero", [&] { return controller_->buttons().goZeroSub; },
                         [&] { controller_->onGoZeroSubClicked(); }}};  // A and B to 0
  press("Start", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(motionSeen());
  press("Pause", [&] { controller_->onPauseClicked(); });
  runCardTime();
  ASSERT_TRUE(ticksUntil([&] { return state() == kJobPaused && controller_->motionState() == 0; }));
  const int32_t aAtBreak = module_->card()->position(4);  // the drawing's A: 0
  for (const Move& m : moves) {
    SCOPED_TRACE(m.name);
    // The jog is pressed once the panel offers it and the card reports the last move ended (A
    // is read where it came to rest).
    ASSERT_TRUE(ticksUntil([&] {
      const int run = module_->mc()->getRunState();
      return controller_->buttons().jog[7] && run != kRunRunning && run != kRunStopping;
    }));
    const int32_t a = module_->card()->position(4);
    controller_->jogButtonDown(7);  // A+ by a step of 30 degrees
    controller_->mouseUp();
    ASSERT_TRUE(ticksUntil([&] { return module_->card()->position(4) == a + step && controller_->motionState() == 0; }));
    module_->card()->clearRequests();
    // Pressed once the panel offers it: the jog's end reported (a short jog may end between two
    // ticks, and the panel then waits a while before it counts it as ended).
    ASSERT_TRUE(ticksUntil(m.offered));
    m.press();
    ASSERT_TRUE(ticksUntil([&] { return controller_->motionState() != 0 || module_->card()->position(4) != a + step; }));
    // The move's end as the card reports it (the panel's motion state may still be the last one
    // read when the card set off).
    ASSERT_TRUE(ticksUntil([&] {
      return module_->mc()->getRunState() == kRunFinished && controller_->motionState() == 0 &&
             !module_->mc()->isWorkerBusy();
    }));
    EXPECT_EQ(module_->card()->position(4), aAtBreak) << "A turned back all the way, not renamed";
    EXPECT_TRUE(module_->card()->requestsWithCode(CardCmd::WriteResetAxisCoordCmd1.code).empty());
    EXPECT_TRUE(module_->card()->requestsWithCode(CardCmd::WriteResetAxisCoordCmd2.code).empty());
    EXPECT_EQ(state(), kJobPaused);
  }
  ASSERT_TRUE(ticksUntil([&] {
    const int run = module_->mc()->getRunState();
    return controller_->buttons().start && run != kRunRunning && run != kRunStopping;
  }));
  press("Continue", [&] { controller_->onStartClicked(); });
  EXPECT_TRUE(ticksUntil([&] { return idleAndStill() && module_->mc()->getRunState() == kRunFinished; }))
      << "job state " << state() << ", run state " << module_->mc()->getRunState();
}

// The laser switch held, then the start input: no job starts, so the laser never travels with
// an idle move (read from the card); released, the start runs the job.
TEST_F(ScriptedRun, LaserHeldBySwitchBlocksTheStart) {
  constexpr int kLaser = 5, kLaserSwitch = 2, kFoot = 3;
  SysParaBlock& b = *getSysParaBlock();
  b.diGroup.diPorts[kDiLaserSwitch].port = kLaserSwitch;
  b.diGroup.diPorts[kDiFootSwitch].port = kFoot;
  ASSERT_TRUE(ticksUntil([&] { return !b.soft.connectPending && controller_->motionState() == 0; }));
  CVCardK7& card = module_->card()->card();
  const auto laserOn = [&] { return ((card.outputWord() >> (kLaser - 1)) & 1) != 0; };
  card.setInputWord(1 << (kLaserSwitch - 1));
  ASSERT_TRUE(ticksUntil(laserOn));
  const int32_t x = module_->card()->position(1);
  card.setInputWord(1 << (kLaserSwitch - 1) | 1 << (kFoot - 1));
  ASSERT_TRUE(ticksUntil([&] { return (controller_->diWord() & (1 << (kFoot - 1))) != 0; }));
  ticksUntil([] { return false; }, 100);
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_EQ(module_->card()->position(1), x) << "no move with the laser on";
  EXPECT_TRUE(laserOn());

  card.setInputWord(0);
  ASSERT_TRUE(ticksUntil([&] { return !controller_->outputOn(kOutLaser) && controller_->diWord() == 0; }));
  EXPECT_FALSE(laserOn());
  card.setInputWord(1 << (kFoot - 1));
  ASSERT_TRUE(ticksUntil([&] { return state() == kJobRunning; }));
  ASSERT_TRUE(ticksUntil([&] { return idleAndStill(); }));
  EXPECT_NE(module_->card()->position(1), x);
}

// Nothing emits or feeds wire by hand while an alarm is listed, read at the card: every way of
// switching the laser, the auxiliary laser or the wire feed on by hand x the alarms (the first
// row lists none; each alarm is raised by its own cause). With an alarm listed the buttons are
// disabled and nothing switching those outputs on, nor a FIFO start, reaches the card; the
// release always leaves the card's outputs off. An alarm that comes while they are on switches
// them off.
TEST_F(ScriptedRun, NothingEmitsByHandWhileAnAlarmIsListed) {
  constexpr int kLaser = 5, kAuxLaser = 7, kWire = 9;                       // outputs
  constexpr int kLaserSwitch = 2, kLaserWhenMove = 4, kDoor = 8, kLaserWarning = 11, kWater = 12;  // inputs
  SysParaBlock& b = *getSysParaBlock();
  b.work.EnableAuxLaser = true;
  b.doGroup.doPorts[kDoAuxLaser].port = kAuxLaser;
  b.work.AuxLaserPwmPort = 0;
  b.doGroup.doPorts[kDoEnableWireFeed].port = kWire;
  b.diGroup.diPorts[kDiLaserSwitch].port = kLaserSwitch;
  b.diGroup.diPorts[kDiLaserWhenMove].port = kLaserWhenMove;
  b.diGroup.diPorts[kDiLaserWarning].port = kLaserWarning;
  b.diGroup.diPorts[kDiWaterWarning].port = kWater;
  ASSERT_TRUE(ticksUntil([&] { return !b.soft.connectPending && controller_->motionState() == 0; }));
  module_->startTicker(1, 1000);  // card time at ten times real time: a timed shot is seen at the card
  mctest::LoopbackCard& loopback = *module_->card();
  CVCardK7& card = loopback.card();
  const auto bitOf = [](int port) { return 1 << (port - 1); };
  const auto on = [&](int port) { return (card.outputWord() & bitOf(port)) != 0; };
  // A request since the case began that switched the output on, or started the card's FIFO.
  const auto switchedOn = [&](int port) {
    const uint32_t bit = static_cast<uint32_t>(bitOf(port));
    for (const auto& r : loopback.requests()) {
      const CardWords& w = r.words;
      if (w.size() >= 3 && w[0] == 0x05 && (w[1] & bit) && (w[2] & bit)) return true;
      if (w.size() >= 2 && w[0] == 0x07 && w[1] == 0) return true;
    }
    return false;
  };
  int held = 0;  // the inputs of the alarm's cause
  const auto setInputs = [&](int word) {
    card.setInputWord(word);
    ASSERT_TRUE(ticksUntil([&] { return controller_->diWord() == word; }));
  };
  // The module polls the card's status twice more while the controller ticks.
  const auto settle = [&] {
    const size_t polls = loopback.requestsWithCode(0x08).size();
    ASSERT_TRUE(ticksUntil([&] { return loopback.requestsWithCode(0x08).size() >= polls + 2; }));
  };

  struct Alarm {
    const char* name;
    int code;
    std::function<void()> raise, lower;
  };
  const Alarm alarms[] = {
      {"nothing listed", -1, [] {}, [] {}},
      {"door 700", 700, [&] { held = bitOf(kDoor); }, [&] { held = 0; }},
      {"water 95", 95, [&] { held = bitOf(kWater); }, [&] { held = 0; }},
      {"laser warning 94", 94, [&] { held = bitOf(kLaserWarning); }, [&] { held = 0; }},
      {"laser fault 151",
       151, [&] { std::atomic_ref<int>(module_->mc()->getHardwareStatus()[kHsLaserFaults]).fetch_or(1); }, [] {}},
      {"parameter warning 801", 801, [&] { b.axes[0].PulseNumMotorPreCycle = 1.0; },
       [&] { b.axes[0].PulseNumMotorPreCycle = 10000.0; }},
  };
  struct Way {
    const char* name;
    int output;
    int button;  // -1: no button
    std::function<void()> press, release;
  };
  const Way ways[] = {
      {"laser button", kLaser, kOutLaser, [&] { controller_->outputButtonDown(kOutLaser); },
       [&] { controller_->mouseUp(); }},
      {"aux laser button", kAuxLaser, kOutAuxLaser, [&] { controller_->outputButtonDown(kOutAuxLaser); },
       [&] { controller_->mouseUp(); }},
      {"wire feed button", kWire, kOutWireFeed, [&] { controller_->outputButtonDown(kOutWireFeed); },
       [&] { controller_->mouseUp(); }},
      {"laser-switch input", kLaser, -1, [&] { setInputs(held | bitOf(kLaserSwitch)); }, [&] { setInputs(held); }},
      {"timed shot", kLaser, kOutLaser,
       [&] {
         b.work.PtLaserKeepTime = 20000;
         controller_->outputButtonDown(kOutLaser);
       },
       [&] {
         controller_->mouseUp();
         b.work.PtLaserKeepTime = 0;
       }},
      {"jog with the laser", kLaser, -1,
       [&] {
         setInputs(held | bitOf(kLaserWhenMove));
         // Pressed once the button is enabled: the stop of a timed shot before may still be
         // under way (its laser is off and the card stands), and a jog is refused until it is done.
         ASSERT_TRUE(ticksUntil([&] { return controller_->buttons().jog[1]; }));
         controller_->jogButtonDown(1);
       },
       [&] {
         controller_->mouseUp();
         setInputs(held);
       }},
  };
  // No alarm listed, the machine still, and the controller reads the outputs off again.
  const auto clearAll = [&] {
    transcript_.clearAlarms();
    ASSERT_TRUE(ticksUntil([&] {
      return transcript_.count() == 0 && controller_->motionState() == 0 && !controller_->outputOn(kOutLaser) &&
             !controller_->outputOn(kOutAuxLaser) && !controller_->outputOn(kOutWireFeed);
    }));
  };

  for (const Alarm& alarm : alarms) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(alarm.name) + ", " + way.name);
      alarm.raise();
      setInputs(held);
      if (alarm.code >= 0) {
        ASSERT_TRUE(ticksUntil([&] { return transcript_.hasAlarm(alarm.code); }));
      }
      const bool emits = alarm.code < 0;
      if (way.button >= 0) {
        EXPECT_EQ(controller_->buttons().outputs[static_cast<size_t>(way.button)], emits);
      }
      loopback.clearRequests();
      way.press();
      if (emits) {
        EXPECT_TRUE(ticksUntil([&] { return on(way.output); }));
      } else {
        settle();
        EXPECT_FALSE(switchedOn(way.output));
        EXPECT_FALSE(on(way.output));
      }
      way.release();
      EXPECT_TRUE(ticksUntil([&] { return !on(way.output); }));
      alarm.lower();
      setInputs(0);
      clearAll();
    }
  }

  // Switched on with nothing listed, then the door opens: off at once, the release sends nothing on.
  for (const Way& way : ways) {
    SCOPED_TRACE(std::string("door opened during ") + way.name);
    way.press();
    ASSERT_TRUE(ticksUntil([&] { return on(way.output); }));
    held = bitOf(kDoor);
    setInputs(held | card.inputWord());
    EXPECT_TRUE(ticksUntil([&] { return !on(way.output); }));
    loopback.clearRequests();
    way.release();
    settle();
    EXPECT_FALSE(switchedOn(way.output));
    EXPECT_FALSE(on(way.output));
    held = 0;
    setInputs(0);
    clearAll();
  }
}

// A homing run stands between its steps with the card's homing done (the virtual card homes at
// once, then the run waits, leaves the switches and resets the coordinates): a start in that gap
// is refused until the run has ended, so the job gets none of its moves and no coordinate reset
// after it (the card's position ends where the drawing ends).
TEST_F(ScriptedRun, AStartWaitsForTheEndOfTheHomingRun) {
  SysParaBlock& b = *getSysParaBlock();
  ASSERT_TRUE(ticksUntil([&] { return !b.soft.connectPending && controller_->motionState() == 0; }));
  b.soft.homed = false;
  press("FindHome", [&] { controller_->onFindHomeClicked(); });
  bool startedBeforeHomed = false;
  ASSERT_TRUE(ticksUntil([&] {
    if (state() == kJobIdle && controller_->motionState() == 0) controller_->onStartClicked();
    if (state() != kJobRunning) return false;
    startedBeforeHomed = !b.soft.homed;
    return true;
  }));
  EXPECT_FALSE(startedBeforeHomed);
  // The run sets `homed` after its last move and reset: whatever it did, it has done.
  ASSERT_TRUE(ticksUntil([&] { return idleAndStill() && b.soft.homed && module_->mc()->getRunState() == kRunFinished; }));
  EXPECT_EQ(module_->card()->position(1), 20000);
  EXPECT_EQ(module_->card()->position(2), 20000);
}

// A homing run ends (the module's worker sets the job state back to Idle itself) and a start
// comes before a tick of the controller has seen that end: by the Start button between two ticks,
// or by the start input in the tick that first sees it. The run's end is reported before the job
// starts, and the job starts once: the button's press is not taken until that tick (Start is
// disabled till then), the input's start is taken in that tick after the report.
TEST_F(ScriptedRun, AStartRightAfterAHomingRunFollowsItsReport) {
  constexpr int kFoot = 3;
  SysParaBlock& b = *getSysParaBlock();
  b.diGroup.diPorts[kDiFootSwitch].port = kFoot;
  CVCardK7& card = module_->card()->card();
  ASSERT_TRUE(ticksUntil([&] { return !b.soft.connectPending && controller_->motionState() == 0; }));
  struct Way {
    const char* name;
    std::function<void()> start;
  };
  const Way ways[] = {
      {"Start button",
       [&] {
         press("Start", [&] { controller_->onStartClicked(); });
         EXPECT_EQ(state(), kJobIdle) << "taken before the run's end was reported";
         ASSERT_TRUE(ticksUntil([&] { return controller_->buttons().start; }));
         press("Start", [&] { controller_->onStartClicked(); });
       }},
      {"start input",
       [&] {
         card.setInputWord(1 << (kFoot - 1));
         ASSERT_TRUE(mctest::waitFor([&] { return (module_->mc()->getInputs() & (1 << (kFoot - 1))) != 0; }));
         controller_->tick();
         noteState();
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    transcript_.clearAlarms();
    const size_t from = transcript_.text().size();
    const int done = b.workpieceCounter.WorkpieceCount_DoneNum;
    press("FindHome", [&] { controller_->onFindHomeClicked(); });
    ASSERT_EQ(state(), kJobHoming);
    // The run to its end, the controller not ticking.
    ASSERT_TRUE(mctest::waitFor([&] { return !module_->mc()->isWorkerBusy() && state() == kJobIdle; }));
    way.start();
    ASSERT_EQ(state(), kJobRunning) << transcript_.text();
    ASSERT_TRUE(ticksUntil([&] { return idleAndStill() && module_->mc()->getRunState() == kRunFinished; }))
        << transcript_.text();
    card.setInputWord(0);
    ASSERT_TRUE(ticksUntil([&] { return controller_->diWord() == 0; }));
    const std::string lines = transcript_.text().substr(from);
    const size_t report = lines.find("log   Msg_SystemFindHomeDone");
    const size_t started = lines.find("cmd   Start Button Down");
    EXPECT_NE(report, std::string::npos) << lines;
    EXPECT_LT(report, started) << lines;
    EXPECT_EQ(b.workpieceCounter.WorkpieceCount_DoneNum, done + 1) << lines;
  }
}

// Stop in a pause, then Start at once. In a pause the card already reports its run stopped; the
// stop of the paused job reaches the card only with the module's next card cycle, which is held
// here (a status poll of the card is kept waiting) while the operator stops and starts. The stop
// completes only once the card has taken it: the start in that gap is not taken, and the start
// after it runs the new job to its end on the card, every seam welded once (the card's laser
// output and position, cycle by cycle).
TEST_F(ScriptedRun, AStartAfterAStopInAPauseRunsTheNewJobToItsEnd) {
  SysParaBlock& b = *getSysParaBlock();
  controller_.reset();
  module_.reset();
  mctest::ModuleOptions options;
  options.demo = false;
  options.cardTimeoutMs = 60000;  // a held card cycle is no lost link
  module_ = std::make_unique<mctest::MotionModule>(b, options);
  ASSERT_TRUE(mctest::waitFor([&] { return module_->mc()->isConnected() && module_->mc()->isLaserLinkUp(); }));
  runCardTime();
  makeController(true);
  b.work.LaserGateIsAutoInManu = false;
  ASSERT_TRUE(ticksUntil([&] { return !b.soft.connectPending && controller_->motionState() == 0; }));
  // Two seams: the fixture's square at (20, 20) and one at (40, 20).
  auto second = fixtures::square(10.0);
  second->translateXY({40.0, 20.0});
  getGraphManager().insertGraph(second.release(), -1);
  getGraphManager().assignGraphIds();

  press("Start", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(motionSeen());
  press("Pause", [&] { controller_->onPauseClicked(); });
  runCardTime();
  ASSERT_TRUE(ticksUntil([&] { return state() == kJobPaused && controller_->motionState() == 0; }));
  module_->stopTicker();

  // The next status poll of the card cycle waits until it is let go (the cycle has taken its
  // requests already: a stop posted now waits for the next cycle).
  struct Hold {
    std::mutex mutex;
    std::condition_variable changed;
    bool armed = true, holding = false, released = false;
  };
  const auto hold = std::make_shared<Hold>();
  mctest::LoopbackCard& card = *module_->card();
  card.setHook([hold](const CardWords& request, CardWords&) {
    if (request.empty() || request[0] != 0x08) return false;
    std::unique_lock<std::mutex> lock(hold->mutex);
    if (!hold->armed) return false;
    hold->armed = false;
    hold->holding = true;
    hold->changed.notify_all();
    hold->changed.wait_for(lock, std::chrono::seconds(50), [&] { return hold->released; });
    return false;
  });
  {
    std::unique_lock<std::mutex> lock(hold->mutex);
    ASSERT_TRUE(hold->changed.wait_for(lock, std::chrono::minutes(1), [&] { return hold->holding; }));
  }
  const auto stops = [&] { return module_->log().count("Info", "stop manu"); };
  const int stopsBefore = stops();
  press("Stop", [&] { controller_->onStopClicked(); });
  for (int i = 0; i < 3; ++i) {
    controller_->tick();
    noteState();
  }
  const int stateInTheGap = state();
  press("Start", [&] { controller_->onStartClicked(); });
  const bool startedInTheGap = state() == kJobRunning;
  {
    std::lock_guard<std::mutex> lock(hold->mutex);
    hold->released = true;
  }
  hold->changed.notify_all();
  card.setHook({});
  EXPECT_EQ(stateInTheGap, kJobStopWhilePaused) << "the stop is done only once the card has taken it";
  EXPECT_FALSE(startedInTheGap);

  // Card time one cycle at a time, each after two status polls of the module, the card read at
  // every cycle. The start follows the stop's end.
  struct Sample {
    bool laser;
    double x, y;
  };
  std::vector<Sample> trace;
  const int done = b.workpieceCounter.WorkpieceCount_DoneNum;
  bool started = startedInTheGap, ended = false, lateStop = false;
  int stopsAtStart = startedInTheGap ? stopsBefore : 0;
  const auto polls = [&] { return card.requestsWithCode(0x08).size(); };
  for (int cycle = 0; cycle < 20000 && !ended && !lateStop; ++cycle) {
    controller_->tick();
    noteState();
    if (!started && idleAndStill()) {
      stopsAtStart = stops();
      press("Start", [&] { controller_->onStartClicked(); });
      ASSERT_EQ(state(), kJobRunning);
      started = true;
    }
    ended = started && idleAndStill() && module_->mc()->getRunState() == kRunFinished;
    lateStop = started && stops() > stopsAtStart;
    card.clearRequests();
    card.tickFed(1);
    trace.push_back({(card.card().outputWord() & (1 << 4)) != 0, card.position(1) * 0.001, card.position(2) * 0.001});
    ASSERT_TRUE(mctest::waitFor([&] { return polls() >= 2; }));
  }
  EXPECT_GT(stopsAtStart, stopsBefore) << "the stop was carried out before the start";
  EXPECT_FALSE(lateStop) << "a stop reached the card after the start: " << transcript_.text();
  ASSERT_TRUE(ended) << transcript_.text() << "run state " << module_->mc()->getRunState();
  EXPECT_EQ(b.workpieceCounter.WorkpieceCount_DoneNum, done + 1);
  EXPECT_EQ(module_->log().count("Info", "items dropped"), 0);

  // The welds on the card: one run of the laser per seam, each around its whole square.
  struct Weld {
    Point2d from, to;
    double length = 0.0;
  };
  std::vector<Weld> welds;
  for (size_t k = 0; k < trace.size(); ++k) {
    if (!trace[k].laser) continue;
    const Point2d at{trace[k].x, trace[k].y};
    if (k == 0 || !trace[k - 1].laser) welds.push_back({at, at});
    welds.back().length += std::hypot(at.x - welds.back().to.x, at.y - welds.back().to.y);
    welds.back().to = at;
  }
  ASSERT_EQ(welds.size(), 2u);
  for (const Weld& w : welds) {
    EXPECT_NEAR(w.length, 40.0, 1.0);
    EXPECT_NEAR(w.to.x, w.from.x, 0.5);
    EXPECT_NEAR(w.to.y, w.from.y, 0.5);
  }
  EXPECT_NEAR(std::fabs(welds[1].from.x - welds[0].from.x), 20.0, 0.5) << "each square once";
  EXPECT_FALSE(trace.back().laser);
}

// The auxiliary laser without a PWM port: its output goes off at the release all the same.
TEST_F(ScriptedRun, AuxiliaryLaserGoesOffWithoutPwmPort) {
  constexpr int kAuxLaser = 7;
  SysParaBlock& b = *getSysParaBlock();
  b.work.EnableAuxLaser = true;
  b.doGroup.doPorts[kDoAuxLaser].port = kAuxLaser;
  b.work.AuxLaserPwmPort = 0;
  ASSERT_TRUE(ticksUntil([&] { return !b.soft.connectPending && controller_->motionState() == 0; }));
  CVCardK7& card = module_->card()->card();
  controller_->outputButtonDown(kOutAuxLaser);
  ASSERT_TRUE(mctest::waitFor([&] { return ((card.outputWord() >> (kAuxLaser - 1)) & 1) != 0; }));
  controller_->mouseUp();
  EXPECT_EQ((card.outputWord() >> (kAuxLaser - 1)) & 1, 0);
}

// Start, Pause in the seam, New: refused with its reason, the paused job keeps its drawing.
// Continue welds the rest of the seam: the card's trace (its position and laser output after
// every card cycle) has the laser on along the seam from its start to its end, each stretch
// once, and nowhere else.
TEST_F(ScriptedRun, NewInAPauseIsRefusedAndContinueWeldsTheSeamOnce) {
  SysParaBlock& b = *getSysParaBlock();
  ASSERT_TRUE(ticksUntil([&] { return !b.soft.connectPending && controller_->motionState() == 0; }));
  press("FindHome", [&] { controller_->onFindHomeClicked(); });
  ASSERT_TRUE(ticksUntil([&] { return idleAndStill() && b.soft.homed && controller_->buttons().start; }));

  NoDialogs ui;
  k7mtest::RecordingView fileView;
  ViewFileLoader loader(fileView, getGraphManager(), getCmdDeque(), b);
  DocumentController document(ui, loader, getGraphManager(), getCmdDeque(), b, &transcript_,
                              writableFileDir() / "autosave.jwd");

  // Card time runs here, one cycle at a time (never running its FIFO dry), and every cycle is
  // traced.
  struct Sample {
    double x, y;
    bool laser;
  };
  std::vector<Sample> trace;
  module_->stopTicker();
  mctest::LoopbackCard& card = *module_->card();
  const auto cardRunsUntil = [&](const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
      for (int k = 0; k < 5; ++k) {
        if (card.tickFed(1) == 0) break;
        trace.push_back({card.position(1) * 0.001, card.position(2) * 0.001, ((card.card().outputWord() >> 4) & 1) != 0});
      }
      controller_->tick();
      noteState();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  const auto weldedSoFar = [&] {
    double most = -1.0;
    for (const Sample& s : trace)
      if (s.laser) most = std::max(most, fractionOnSquare(s.x, s.y));
    return most;
  };

  const std::vector<IGraph*> drawing = getGraphManager().graphs;
  press("Start", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(cardRunsUntil([&] { return weldedSoFar() > 0.3; })) << transcript_.text();
  press("Pause", [&] { controller_->onPauseClicked(); });
  ASSERT_TRUE(cardRunsUntil([&] { return state() == kJobPaused && controller_->motionState() == 0; })) << transcript_.text();
  ASSERT_LT(weldedSoFar(), 0.9) << "paused in the seam";

  press("New", [&] { document.onFileNew(); });
  EXPECT_NE(transcript_.text().find("ask   " + platform::toUtf8(tr(L"Msg_JobUnderWay_StopFirst"))), std::string::npos);
  EXPECT_EQ(getGraphManager().graphs, drawing) << "the paused job's drawing is whole";
  EXPECT_EQ(state(), kJobPaused);

  ASSERT_TRUE(ticksUntil([&] { return !controller_->engine().running; }));
  press("Continue", [&] { controller_->onStartClicked(); });
  ASSERT_TRUE(cardRunsUntil([&] { return idleAndStill() && module_->mc()->getRunState() == kRunFinished; }))
      << transcript_.text();
  EXPECT_EQ(b.workpieceCounter.WorkpieceCount_DoneNum, 1);
  EXPECT_EQ(card.card().outputWord() & (1 << 4), 0);

  std::vector<double> welded;
  for (const Sample& s : trace) {
    if (!s.laser) continue;
    double f = fractionOnSquare(s.x, s.y);
    EXPECT_GE(f, 0.0) << "laser on off the seam at " << s.x << ", " << s.y;
    if (f < 0.0) continue;
    if (!welded.empty() && welded.back() > 0.5 && f < 0.5) f += 1.0;  // the closing corner
    welded.push_back(f);
  }
  ASSERT_FALSE(welded.empty());
  EXPECT_LT(welded.front(), 0.02);
  EXPECT_GT(welded.back(), 0.98);
  EXPECT_LE(welded.back(), 1.0 + 1e-9) << "the seam's start welded again";
  for (size_t k = 1; k < welded.size(); ++k) {
    EXPECT_GE(welded[k], welded[k - 1] - 0.005) << "welded again at sample " << k;
    EXPECT_LT(welded[k] - welded[k - 1], 0.03) << "a stretch left out at sample " << k;
  }
}

}  // namespace

namespace {

// A view whose simulation track never ends: the simulation lasts while the test ticks.
class EndlessSimView final : public ViewOverlayStandIn {
 public:
  bool advanceSimTrack(int) override { return true; }
};

// What a refused command must leave as it was: the job state, the break point, the drawing's
// contours and, read from the card, its coordinates, outputs, analogue outputs and PWM duties.
struct Held {
  int state = 0;
  bool resumeSet = false;
  int item = 0;
  double breakX = 0, breakY = 0;
  std::vector<double> contours;
  size_t teachPoints = 0;
  std::array<int32_t, 4> positions{};
  int32_t outputs = 0;
  std::array<int32_t, 2> da{}, pwm{};
  bool operator==(const Held&) const = default;
};

std::string describe(const Held& h) {
  std::ostringstream out;
  out << "state " << h.state << " break " << h.resumeSet << " " << h.item << " (" << h.breakX << ", " << h.breakY
      << ") pos " << h.positions[0] << " " << h.positions[1] << " " << h.positions[2] << " out " << h.outputs << " da "
      << h.da[0] << " " << h.da[1] << " pwm " << h.pwm[0] << " " << h.pwm[1] << " taught " << h.teachPoints
      << " contours";
  for (double v : h.contours) out << " " << v;
  return out.str();
}

}  // namespace

// The job's command table walked on the real module and its card: each job state (a job running,
// paused, dry-running, tracing its frame, a homing, a simulation, the wait between rounds) x
// every command the table refuses there. The command, pressed, leaves the job state, the break
// point, the drawing and the card (its coordinates, outputs, analogue outputs and PWM) as they
// were and says the table's text; an input process switching the laser's output on is refused
// in every one of them.
TEST_F(ScriptedRun, TheJobsCommandTableHoldsInEveryJobState) {
  constexpr int kLaser = 5, kProcessInput = 2;
  SysParaBlock& b = *getSysParaBlock();
  constexpr int kMotionInput = 3, kGas = 6;
  b.diGroup.userDiProcessList = {UserDiProcess{kProcessInput, L"Laser", 0, {UserDiProcessStep{0, kLaser}}},
                                 UserDiProcess{kMotionInput, L"Program", 0,
                                               {UserDiProcessStep{0, kGas}, UserDiProcessStep{2, 200}}}};
  EndlessSimView view;
  controller_.reset();
  ManuServices services;
  services.log = &transcript_;
  services.alarms = &transcript_;
  services.view = &view;
  controller_ = std::make_unique<ManuController>(module_->mc(), services, true);
  ASSERT_TRUE(ticksUntil([&] { return !b.soft.connectPending && controller_->motionState() == 0; }));
  // Two contours, the second longer than the card's FIFO holds.
  auto second = fixtures::square(60.0);
  second->translateXY({40.0, 20.0});
  getGraphManager().insertGraph(second.release(), -1);
  getGraphManager().assignGraphIds();

  mctest::LoopbackCard& loopback = *module_->card();
  CVCardK7& card = loopback.card();
  const auto held = [&] {
    Held h;
    h.state = state();
    const CGraphNcDataEng& e = controller_->engine();
    h.resumeSet = e.resumePointSet;
    h.item = state() == kJobPaused ? e.currentItem.load() : 0;
    h.breakX = e.breakPosition.x;
    h.breakY = e.breakPosition.y;
    CGraphManager& m = getGraphManager();
    std::lock_guard<std::mutex> lock(m.lock);
    for (const auto& g : m.graphs) {
      AxisPosition p;
      g->getStartPosition(p);
      h.contours.insert(h.contours.end(), {p.x, p.y, p.z});
    }
    h.teachPoints = m.teachProgram.points.size();
    for (int i = 0; i < 4; ++i) h.positions[static_cast<size_t>(i)] = loopback.position(i + 1);
    h.outputs = card.outputWord();
    for (int i = 0; i < 2; ++i) {
      h.da[static_cast<size_t>(i)] = card.analogOutput(i + 1);
      h.pwm[static_cast<size_t>(i)] = card.pwmDuty(i + 1);
    }
    return h;
  };
  // The module has polled the card's status twice more (what a command sent has reached it).
  const auto settle = [&] {
    const size_t polls = loopback.requestsWithCode(0x08).size() + loopback.requestsWithCode(0x81).size();
    ASSERT_TRUE(mctest::waitFor([&] {
      return loopback.requestsWithCode(0x08).size() + loopback.requestsWithCode(0x81).size() >= polls + 2;
    }, 60000));
  };
  const auto home = [&] {
    controller_->onFindHomeClicked();
    ASSERT_TRUE(ticksUntil([&] { return idleAndStill() && b.soft.homed && controller_->buttons().start; }, 60000, false));
  };
  const auto backToIdle = [&] {
    controller_->onStopClicked();
    runCardTime();
    ASSERT_TRUE(ticksUntil([&] {
      return idleAndStill() && !controller_->engine().running && !module_->mc()->isWorkerBusy();
    }, 60000, false)) << transcript_.text();
    b.work.loopCount = 1;
  };

  using C = JobCommand;
  ManuController& c = *controller_;
  const std::map<JobCommand, std::function<void()>> press = {
      {C::Start, [&] { c.onStartClicked(); }},
      {C::IdleRun, [&] { c.onIdleRunClicked(); }},
      {C::FrameTrace, [&] { c.onFrameClicked(); }},
      {C::Simulate, [&] { c.onSimulateClicked(); }},
      {C::GoToBreakPoint, [&] { c.onBreakPointClicked(); }},
      {C::StepForward, [&] { c.onForwardClicked(); }},
      {C::StepBackward, [&] { c.onBackwardClicked(); }},
      {C::FindHome, [&] { c.onFindHomeClicked(); }},
      {C::UserAxisHome, [&] { c.onUserAxisFindHomeClicked(); }},
      {C::FindFocus, [&] { c.onFindFocusClicked(); }},
      {C::GoStartPoint, [&] { c.onGoStartPointClicked(); }},
      {C::GoZero, [&] { c.goToZero(3); }},
      {C::Align, [&] { c.onAlignClicked(); }},
      {C::Jog, [&] { c.jogPress(0, true); c.jogRelease(0); }},
      {C::LaserByHand, [&] { c.onLaserButtonDown(); c.mouseUp(); }},
      {C::ResumeAtPick, [&] { c.setBreakPointAt({20.0, 0.0}, 0, 0.5); }},
      {C::TeachPoints,
       [&] {
         b.handwheel.teachMode = true;
         c.teachPoint();
         b.handwheel.teachMode = false;
       }},
  };
  // The handlers that refuse without a word: a held key repeats.
  const std::set<JobCommand> quiet = {C::Jog, C::GoStartPoint, C::GoZero, C::LaserByHand, C::TeachPoints};

  // What each phase refuses, written out here and not taken from the table under test: a row
  // loosened or tightened there fails below.
  const wchar_t* const U = L"Msg_JobUnderWay_StopFirst";
  const wchar_t* const S = L"Msg_Simulation_StopFirst";
  const std::set<JobCommand> all = {C::Start,        C::IdleRun,   C::FrameTrace, C::Simulate,     C::GoToBreakPoint,
                                    C::StepForward,  C::StepBackward, C::FindHome, C::UserAxisHome, C::FindFocus,
                                    C::GoStartPoint, C::GoZero,    C::Align,      C::Jog,          C::LaserByHand,
                                    C::ResumeAtPick, C::TeachPoints};
  const auto except = [&](std::set<JobCommand> acting) {
    std::set<JobCommand> refused;
    for (JobCommand cmd : all)
      if (!acting.count(cmd)) refused.insert(cmd);
    return refused;
  };
  const std::map<JobPhase, std::pair<std::set<JobCommand>, const wchar_t*>> expected = {
      {JobPhase::Running, {all, U}},
      // A pause: Continue, the steps, the moves and jog by hand, the laser by hand, a resume point
      // picked and the teach points; never Home, Home Z, Align, the focus search or another job.
      {JobPhase::Paused, {except({C::Start, C::StepForward, C::StepBackward, C::GoStartPoint, C::GoZero, C::Jog,
                                  C::LaserByHand, C::ResumeAtPick, C::TeachPoints}),
                          U}},
      {JobPhase::DryRun, {all, U}},
      {JobPhase::Frame, {all, U}},
      {JobPhase::Simulating, {except({C::LaserByHand}), S}},
      {JobPhase::LoopWait, {all, U}},
      {JobPhase::Homing, {all, U}},
  };

  struct Phase {
    JobPhase phase;
    int jobState;
    std::function<void()> enter;
  };
  const std::vector<Phase> phases = {
      {JobPhase::Running, kJobRunning, [&] { c.onStartClicked(); ASSERT_TRUE(motionSeen()); }},
      {JobPhase::Paused, kJobPaused,
       [&] {
         c.onStartClicked();
         ASSERT_TRUE(motionSeen());
         c.onPauseClicked();
         runCardTime();
         ASSERT_TRUE(ticksUntil([&] { return state() == kJobPaused && c.motionState() == 0; }));
       }},
      {JobPhase::DryRun, kJobDryRun, [&] { c.onIdleRunClicked(); ASSERT_TRUE(motionSeen()); }},
      {JobPhase::Frame, kJobFrameTrace, [&] { c.onFrameClicked(); ASSERT_TRUE(motionSeen()); }},
      {JobPhase::Simulating, kJobSimulating,
       [&] {
         c.onSimulateClicked();
         ASSERT_TRUE(ticksUntil([&] { return !c.engine().running; }));
       }},
      {JobPhase::LoopWait, kJobLoopWait,
       [&] {
         b.work.loopCount = 2;
         b.work.loopInterval = 3600.0;
         c.onStartClicked();
         ASSERT_TRUE(ticksUntil([&] { return state() == kJobLoopWait && c.motionState() == 0; })) << transcript_.text();
       }},
      {JobPhase::Homing, kJobHoming, [&] { c.onFindHomeClicked(); ASSERT_TRUE(motionSeen()); }},
  };

  home();
  for (const Phase& phase : phases) {
    SCOPED_TRACE(jobPhaseName(phase.phase));
    phase.enter();
    if (HasFatalFailure()) return;
    ASSERT_EQ(state(), phase.jobState);
    ASSERT_EQ(jobPhaseOf(b), phase.phase);
    const auto& [refused, reason] = expected.at(phase.phase);
    for (const JobCommandRule& rule : jobCommandTable()) {
      if (!press.count(rule.command)) continue;
      SCOPED_TRACE(rule.name);
      const wchar_t* key = refused.count(rule.command) ? reason : nullptr;
      const wchar_t* inTable = rule.refusal[static_cast<size_t>(phase.phase)];
      ASSERT_TRUE(key ? inTable && std::wstring(inTable) == key : !inTable)
          << "the table says " << (inTable ? platform::toUtf8(inTable) : "acts");
      if (!key) continue;
      const Held before = held();
      const std::string logBefore = transcript_.text();
      press.at(rule.command)();
      settle();
      const Held after = held();
      EXPECT_TRUE(after == before) << describe(before) << "\n" << describe(after);
      EXPECT_EQ(c.buttons().jobRefusal[static_cast<size_t>(rule.command)], key) << "the buttons' tips follow the table";
      if (!quiet.count(rule.command)) {
        const std::string added = transcript_.text().substr(logBefore.size());
        EXPECT_NE(added.find("log   " + platform::toUtf8(key)), std::string::npos) << added;
      }
    }
    // The card's reconnect and the input process switching the laser's output on.
    {
      SCOPED_TRACE("Reconnect");
      if (jobCommandRefusal(C::Reconnect, phase.phase)) {
        const ReconnectResult r = cardReconnect().run();  // (while the axes move, that says so first)
        EXPECT_TRUE(r == ReconnectResult::JobUnderWay || r == ReconnectResult::MachineMoving) << static_cast<int>(r);
      }
    }
    if (jobCommandRefusal(C::ProcessEmitOn, phase.phase)) {
      SCOPED_TRACE("input process");
      const Held before = held();
      card.setInputWord(1 << (kProcessInput - 1));
      ASSERT_TRUE(ticksUntil([&] { return (c.diWord() & (1 << (kProcessInput - 1))) != 0; }, 60000, false));
      c.tick();
      settle();
      EXPECT_EQ(card.outputWord() & (1 << (kLaser - 1)), 0) << "laser output off";
      EXPECT_TRUE(held() == before);
      EXPECT_NE(transcript_.text().find("log   Msg_InputProcess_EmissionRefusedJob Msg_JobUnderWay_StopFirst"),
                std::string::npos);
      card.setInputWord(0);
      ASSERT_TRUE(ticksUntil([&] { return c.diWord() == 0; }, 60000, false));
    }
    {
      // An input process with program steps (its output and a wait) runs nothing of them in
      // any of these phases.
      SCOPED_TRACE("input process program");
      const Held before = held();
      const size_t logged = transcript_.text().size();
      card.setInputWord(1 << (kMotionInput - 1));
      ASSERT_TRUE(ticksUntil([&] { return (c.diWord() & (1 << (kMotionInput - 1))) != 0; }, 60000, false));
      c.tick();
      settle();
      EXPECT_EQ(card.outputWord() & (1 << (kGas - 1)), 0) << "its output stays off";
      EXPECT_TRUE(held() == before) << describe(before) << "\n" << describe(held());
      if (c.motionState() == 0) {
        EXPECT_NE(transcript_.text().find("log   " + platform::toUtf8(reason), logged), std::string::npos);
      }
      card.setInputWord(0);
      ASSERT_TRUE(ticksUntil([&] { return c.diWord() == 0; }, 60000, false));
    }
    backToIdle();
    if (HasFatalFailure()) return;
    if (phase.phase == JobPhase::Homing) home();
  }
}

// The laser's power output and the emitting outputs, read from the card: the machining controller
// with its threads against libMotionCore.so and a virtual card on 127.0.0.1. The laser's
// analogue output is 0 wherever emission ends with a job (pause, stop, an alarm's stop, the
// session's close, the end); the shutter and the input processes switch nothing that emits while
// an alarm is listed, and what they switch off is always switched off.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/ManuController.h"
#include "app/ui/framecore/DocumentController.h"
#include "app/ui/framecore/ViewFileLoader.h"
#include "modules/motion/HalAPI/CardCommands.h"
#include "platform/Text.h"
#include "tests/app/model/drawing/ContourFixtures.h"
#include "tests/app/ui/framecore/RecordingView.h"
#include "tests/modules/motion/Core/support/MotionFixture.h"
#include "tests/support/ProgramModules.h"
#include "tests/support/DocumentUiStandIn.h"

namespace {

constexpr int kLaser = 5, kGas = 6, kAuxLaser = 7, kWire = 9, kGate = 10, kAuxGate = 11;  // outputs
constexpr int kLaserDa = 2;                                                 // the laser's DA channel
constexpr int kDoor = 8;                                                    // the door's alarm input (alarm 700)
constexpr int kWeldPower = 80;                                              // % (DA 8000)

int bitOf(int port) { return 1 << (port - 1); }

// The operator log, the alarm list and the system log, from any thread.
class Seen final : public IOperatorLog, public AlarmCodeList {
 public:
  void appendLog(const std::wstring& text, uint32_t, bool, bool) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  }
  int logged(const std::wstring& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(lines_.begin(), lines_.end(), text));
  }

 private:
  std::mutex mutex_;
  std::vector<std::wstring> lines_;
};

// What the session's close needs of the window: nothing.
using NoUi = k7mtest::DocumentUiStandIn;

// The card in time of its own: a cycle whenever it would not run its FIFO dry (card time waits
// for its host), and after each cycle, and between them while host commands change its outputs,
// a sample read from the card in one request (its outputs, analogue outputs, PWM duty and X).
class CardTrace {
 public:
  struct Sample {
    uint32_t outputs = 0;
    int32_t da[2] = {0, 0};
    int32_t duty = 0;
    int32_t x = 0, y = 0;
  };
  explicit CardTrace(mctest::LoopbackCard& card)
      : card_(card), thread_([this](std::stop_token stop) { run(stop); }) {}
  // The samples taken since the last call (each change once).
  std::vector<Sample> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(samples_, {});
  }
  // Waits until `count` more samples have been read from the card.
  bool sampled(int count = 3) {
    const long long until = reads_ + count;
    return mctest::waitFor([&] { return reads_ >= until; });
  }

 private:
  void run(std::stop_token stop) {
    while (!stop.stop_requested()) {
      card_.tickFed(1);
      // General status 2: ..., DI [25], DO [26], DA 1 and 2 [27, 28], PWM 1 frequency and duty [29, 30].
      const CardWords r = card_.ask({0x81});
      Sample s;
      if (r.size() > 30) {
        s.outputs = r[26];
        s.da[0] = static_cast<int32_t>(r[27]);
        s.da[1] = static_cast<int32_t>(r[28]);
        s.duty = static_cast<int32_t>(r[30]);
        s.x = static_cast<int32_t>(r[5]);
        s.y = static_cast<int32_t>(r[6]);
      }
      ++reads_;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        const Sample& b = samples_.empty() ? Sample{} : samples_.back();
        const bool same = !samples_.empty() && b.outputs == s.outputs && b.da[0] == s.da[0] && b.da[1] == s.da[1] &&
                          b.duty == s.duty && b.x == s.x && b.y == s.y;
        if (!same) samples_.push_back(s);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  mctest::LoopbackCard& card_;
  std::atomic<long long> reads_{0};
  std::mutex mutex_;
  std::vector<Sample> samples_;
  std::jthread thread_;
};

class LaserPower : public ::testing::Test {
 protected:
  // The language pack: the logged refusals name their input and output.
  static void SetUpTestSuite() { k7mtest::loadProgramModules(); }

  void SetUp() override {
    SysParaBlock& b = block();
    b = mctest::testBlock(2, false);
    b.work.interpolationPeriodUs = 1000;
    b.work.EmptyMoveSpeed = 50.0;
    b.work.MoveAcc = 2000.0;
    b.work.AccTime = 100;
    b.work.loopCount = 1;
    b.work.LaserDAKeepOutput = true;
    b.work.LaserGateIsAutoInManu = false;  // (a shutter closed with the job zeroes the power output too)
    b.work.PtLaserPeakPower = 100;
    b.layers[0].MaunSpeed = 20.0;
    b.layers[0].PeakPower = kWeldPower;
    b.daGroup.daPorts[kDaLaser].port = kLaserDa;
    b.doGroup.doPorts[kDoLaserGate].port = kGate;
    b.soft.UIRefreshCycle = 10;
    b.soft.connectPending = true;
    b.handwheel.State = 0;
    b.diGroup.alarmDiList = {{kDoor, L"Door", 0}};
    getCmdDeque().clear();
    getGraphManager().clear();
    // 240 mm at 20 mm/s: a job far longer than the card's FIFO holds.
    auto square = fixtures::square(60.0);
    square->translateXY({20.0, 20.0});
    getGraphManager().insertGraph(square.release(), -1);
    getGraphManager().assignGraphIds();
    setPromptHandler([](const std::wstring&, PromptButtons buttons) { return defaultAnswer(buttons); });

    mctest::ModuleOptions options;
    options.demo = false;
    module_ = std::make_unique<mctest::MotionModule>(b, options);
    ASSERT_NE(module_->mc(), nullptr);
    ASSERT_TRUE(mctest::waitFor([&] { return module_->mc()->isConnected() && module_->mc()->isLaserLinkUp(); }));
    runCardTime();
    ManuServices services;
    services.log = &seen_;
    services.alarms = &seen_;
    services.availableMemory = [this] { return std::optional<uint64_t>(freeMemory_.load()); };
    controller_ = std::make_unique<ManuController>(module_->mc(), services, true);
    ASSERT_TRUE(ticksUntil([&] { return !b.soft.connectPending && controller_->motionState() == 0; }));
  }
  void TearDown() override {
    controller_.reset();
    if (module_) module_->stopTicker();
    module_.reset();
    setPromptHandler({});
    getCmdDeque().clear();
    getGraphManager().clear();
    *getSysParaBlock() = SysParaBlock();
  }

  static SysParaBlock& block() { return *getSysParaBlock(); }
  // The auxiliary laser with its gate, its output and its power on analogue output 1.
  static void auxiliaryLaser() {
    SysParaBlock& b = block();
    b.work.EnableAuxLaser = true;
    b.doGroup.doPorts[kDoAuxLaserGate].port = kAuxGate;
    b.doGroup.doPorts[kDoAuxLaser].port = kAuxLaser;
    b.daGroup.daPorts[kDaAuxLaser].port = 1;
  }
  CVCardK7& card() { return module_->card()->card(); }
  int state() const { return block().work.JobState.load(); }
  bool idleAndStill() { return state() == kJobIdle && controller_->motionState() == 0; }
  bool outputOn(int port) { return (card().outputWord() & bitOf(port)) != 0; }
  int32_t laserDa() { return card().analogOutput(kLaserDa); }

  bool ticksUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    for (;;) {
      controller_->tick();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  // Card time that waits for its host.
  void runCardTime() { module_->startTicker(10, 1000, true); }
  // Card time stands; one cycle at a time, each after the module has polled the card twice,
  // until the card welds (its laser output on at its power).
  bool weldSeen() {
    module_->stopTicker();
    mctest::LoopbackCard& loopback = *module_->card();
    const auto polls = [&] { return loopback.requestsWithCode(0x08).size(); };
    for (int cycle = 0; cycle < 20000; ++cycle) {
      controller_->tick();
      if (outputOn(kLaser) && laserDa() == kWeldPower * 100 && controller_->motionState() != 0) return true;
      loopback.clearRequests();
      loopback.tickFed(1);
      if (!mctest::waitFor([&] { return polls() >= 2; })) return false;
    }
    return false;
  }
  // The module polls the card's status twice more while the controller ticks.
  void settle() {
    mctest::LoopbackCard& loopback = *module_->card();
    const size_t polls = loopback.requestsWithCode(0x08).size();
    ASSERT_TRUE(ticksUntil([&] { return loopback.requestsWithCode(0x08).size() >= polls + 2; }));
  }
  void setInputs(int word) {
    card().setInputWord(word);
    ASSERT_TRUE(ticksUntil([&] { return controller_->diWord() == word; }));
  }
  void listDoorAlarm() {
    setInputs(bitOf(kDoor));
    ASSERT_TRUE(ticksUntil([&] { return seen_.hasAlarm(700); }));
  }
  void clearDoorAlarm() {
    setInputs(0);
    seen_.clearAlarms();
    ASSERT_TRUE(ticksUntil([&] { return seen_.count() == 0; }));
  }
  // A request since the requests were cleared that switched the output on.
  bool switchedOn(int port) {
    const uint32_t bit = static_cast<uint32_t>(bitOf(port));
    for (const auto& r : module_->card()->requests()) {
      const CardWords& w = r.words;
      if (w.size() >= 3 && w[0] == 0x05 && (w[1] & bit) && (w[2] & bit)) return true;
    }
    return false;
  }

  Seen seen_;
  std::atomic<uint64_t> freeMemory_{8ull << 30};
  std::unique_ptr<mctest::MotionModule> module_;
  std::unique_ptr<ManuController> controller_;
};

// Each way a job's emission ends, in mid-weld: the card's laser output and its power output are
// 0 afterwards. After the pause the continued weld sets the power again.
TEST_F(LaserPower, ThePowerOutputIsZeroWhereverAJobsEmissionEnds) {
  k7mtest::RecordingView view;
  ViewFileLoader loader{view, getGraphManager(), getCmdDeque(), block()};
  NoUi ui;
  DocumentController document{ui, loader, getGraphManager(), getCmdDeque(), block(), nullptr,
                              module_->dirs().appData() / "autosave.jwd"};
  struct Ending {
    const char* name;
    std::function<void()> act;
    std::function<bool()> ended;
    std::function<void()> after;  // back to an idle machine
  };
  const Ending endings[] = {
      {"pause", [&] { controller_->onPauseClicked(); },
       [&] { return state() == kJobPaused && controller_->motionState() == 0; },
       [&] {
         controller_->onStartClicked();
         EXPECT_TRUE(weldSeen()) << "the continued weld sets the power again";
         controller_->onStopClicked();
         runCardTime();
         ASSERT_TRUE(ticksUntil([&] { return idleAndStill(); }));
       }},
      {"stop", [&] { controller_->onStopClicked(); },
       [&] { return idleAndStill() && module_->mc()->getRunState() == kRunStopped; }, [] {}},
      {"the door's alarm", [&] { card().setInputWord(bitOf(kDoor)); },
       [&] { return state() == kJobPaused && controller_->motionState() == 0; },
       [&] {
         clearDoorAlarm();
         controller_->onStartClicked();
         EXPECT_TRUE(weldSeen()) << "the continued weld sets the power again";
         runCardTime();
         ASSERT_TRUE(ticksUntil([&] { return idleAndStill() && module_->mc()->getRunState() == kRunFinished; }));
       }},
      {"the session's close",
       [&] {
         runCardTime();
         document.forceClose(module_->mc(), [&] { controller_->onStopClicked(); });
       },
       [&] { return idleAndStill(); }, [] {}},
      {"the job's end", [&] {}, [&] { return idleAndStill() && module_->mc()->getRunState() == kRunFinished; }, [] {}},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    ASSERT_TRUE(idleAndStill());
    controller_->onStartClicked();
    ASSERT_EQ(state(), kJobRunning);
    ASSERT_TRUE(weldSeen());
    e.act();
    runCardTime();
    ASSERT_TRUE(ticksUntil(e.ended));
    settle();
    EXPECT_FALSE(outputOn(kLaser));
    EXPECT_EQ(laserDa(), 0);
    e.after();
  }
}

// The session's close at idle, the normal one and the forced one: the configured power outputs
// of the laser and the auxiliary laser read 0 on the card afterwards, wherever they are (the
// laser's left at its peak power by a shutter opened by hand), and channel 1 too.
TEST_F(LaserPower, TheSessionsCloseZeroesTheLasersPowerOutputs) {
  SysParaBlock& b = block();
  k7mtest::RecordingView view;
  ViewFileLoader loader{view, getGraphManager(), getCmdDeque(), b};
  NoUi ui;
  DocumentController document{ui, loader, getGraphManager(), getCmdDeque(), b, nullptr,
                              module_->dirs().appData() / "autosave.jwd"};
  // Changes are not saved; the close is confirmed.
  setPromptHandler([](const std::wstring&, PromptButtons buttons) {
    return buttons == PromptButtons::YesNoCancel ? PromptAnswer::No : defaultAnswer(buttons);
  });
  struct Close {
    const char* name;
    std::function<void()> close;
  };
  const Close closes[] = {
      {"normal close", [&] { EXPECT_TRUE(document.queryClose(module_->mc())); }},
      {"forced close", [&] { document.forceClose(module_->mc(), [&] { controller_->onStopClicked(); }); }},
  };
  const auto press = [&](int button) {
    controller_->outputButtonDown(button);
    controller_->mouseUp();
    settle();
  };
  for (const Close& c : closes) {
    SCOPED_TRACE(c.name);
    // The laser's power on channel 2 at its peak, the shutter opened by hand.
    b.daGroup.daPorts[kDaLaser].port = kLaserDa;
    b.daGroup.daPorts[kDaAuxLaser].port = 0;
    ASSERT_TRUE(ticksUntil([&] { return controller_->buttons().outputs[kOutShutter]; }));
    press(kOutShutter);
    ASSERT_TRUE(outputOn(kGate));
    ASSERT_TRUE(module_->mc()->setAnalogOutput(kLaserDa, 100.0));
    ASSERT_TRUE(module_->mc()->setAnalogOutput(1, 30.0));
    c.close();
    EXPECT_EQ(card().analogOutput(1), 0);
    EXPECT_EQ(laserDa(), 0);
    EXPECT_FALSE(outputOn(kGate));

    // The auxiliary laser's power on channel 2, the laser's on channel 1.
    b.daGroup.daPorts[kDaLaser].port = 1;
    b.daGroup.daPorts[kDaAuxLaser].port = kLaserDa;
    ASSERT_TRUE(module_->mc()->setAnalogOutput(1, 50.0));
    ASSERT_TRUE(module_->mc()->setAnalogOutput(kLaserDa, 40.0));
    c.close();
    EXPECT_EQ(card().analogOutput(1), 0);
    EXPECT_EQ(card().analogOutput(kLaserDa), 0);
    b.work.laserShutterOpen = false;
  }
}

// Both shutters follow the emission gate: with an alarm listed the button is disabled and a
// press reaches nothing on the card; an alarm that comes closes what is open; closing is never
// refused, also while the axes move. Opening leaves the laser's power output at 0 (nothing emits).
TEST_F(LaserPower, TheShuttersFollowTheEmissionGateAndLeaveThePowerAt0) {
  SysParaBlock& b = block();
  auxiliaryLaser();
  struct Shutter {
    const char* name;
    int button, gate, da;
  };
  const Shutter shutters[] = {{"shutter", kOutShutter, kGate, kLaserDa}, {"auxiliary shutter", kOutAuxShutter, kAuxGate, 1}};
  mctest::LoopbackCard& loopback = *module_->card();
  for (const Shutter& sh : shutters) {
    SCOPED_TRACE(sh.name);
    const auto press = [&] {
      controller_->outputButtonDown(sh.button);
      controller_->mouseUp();
      settle();
    };
    const auto closed = [&] { return !outputOn(sh.gate) && card().analogOutput(sh.da) == 0; };

    listDoorAlarm();
    EXPECT_FALSE(controller_->buttons().outputs[sh.button]);
    loopback.clearRequests();
    press();
    EXPECT_FALSE(switchedOn(sh.gate));
    EXPECT_TRUE(closed());

    clearDoorAlarm();
    ASSERT_TRUE(ticksUntil([&] { return controller_->buttons().outputs[sh.button]; }));
    press();
    EXPECT_TRUE(outputOn(sh.gate));
    EXPECT_EQ(card().analogOutput(sh.da), 0) << "nothing emits";

    // An alarm that comes closes it; it stays closed while listed.
    ASSERT_TRUE(module_->mc()->setAnalogOutput(sh.da, 100.0));  // a power output left up
    listDoorAlarm();
    EXPECT_TRUE(ticksUntil([&] { return closed(); }));
    EXPECT_FALSE(b.work.laserShutterOpen);
    settle();
    EXPECT_FALSE(controller_->buttons().outputs[sh.button]);
    EXPECT_TRUE(closed());

    // Open again; closed while an axis moves.
    clearDoorAlarm();
    ASSERT_TRUE(ticksUntil([&] { return controller_->buttons().outputs[sh.button]; }));
    press();
    ASSERT_TRUE(outputOn(sh.gate));
    ASSERT_EQ(module_->mc()->jogAxis(0, 40.0, 5.0), 0);
    ASSERT_TRUE(ticksUntil([&] { return controller_->motionState() != 0; }));
    EXPECT_TRUE(controller_->buttons().outputs[sh.button]) << "an open shutter can be closed";
    press();
    EXPECT_TRUE(closed());
    EXPECT_NE(controller_->motionState(), 0);
    module_->mc()->stopJog(0);
    ASSERT_TRUE(ticksUntil([&] { return controller_->motionState() == 0; }));
  }
}

// The laser and auxiliary laser buttons held: the power output is at the peak power while the
// laser emits and 0 again at the release.
TEST_F(LaserPower, APowerOutputIsUpOnlyWhileItsLaserEmitsByHand) {
  SysParaBlock& b = block();
  b.work.PtLaserKeepTime = 0;  // emits while held
  b.doGroup.doPorts[kDoLaser].port = kLaser;
  auxiliaryLaser();
  struct Held {
    const char* name;
    int button, laser, da;
  };
  const Held helds[] = {{"laser", kOutLaser, kLaser, kLaserDa}, {"auxiliary laser", kOutAuxLaser, kAuxLaser, 1}};
  for (const Held& h : helds) {
    SCOPED_TRACE(h.name);
    ASSERT_TRUE(ticksUntil([&] { return controller_->buttons().outputs[h.button]; }));
    controller_->outputButtonDown(h.button);
    settle();
    EXPECT_TRUE(outputOn(h.laser));
    EXPECT_EQ(card().analogOutput(h.da), 10000);
    controller_->mouseUp();
    settle();
    EXPECT_FALSE(outputOn(h.laser));
    EXPECT_EQ(card().analogOutput(h.da), 0);
  }
}

// Nothing emits in a dry run and in the steps along the path of a paused job (Back, Forward; the
// second with the shutter open): in every sample of the card the laser's power output is 0, the
// laser output off and the PWM duty 0, and the power output is 0 after each step. The steps run
// (the card moves) and the job stays paused with Continue.
TEST_F(LaserPower, NothingEmitsAndNoPowerIsOutInADryRunAndInTheStepsOfAPause) {
  block().doGroup.doPorts[kDoLaser].port = kLaser;
  mctest::LoopbackCard& loopback = *module_->card();
  const auto dark = [&](const std::vector<CardTrace::Sample>& samples, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(samples.empty());
    size_t faults = 0;
    for (const CardTrace::Sample& s : samples) {
      if (s.da[kLaserDa - 1] == 0 && s.duty == 0 && !(s.outputs & bitOf(kLaser))) continue;
      if (++faults > 3) break;
      ADD_FAILURE() << "at X " << s.x << ": power output " << s.da[kLaserDa - 1] << ", PWM duty " << s.duty
                    << ", laser output " << ((s.outputs & bitOf(kLaser)) != 0);
    }
    const auto [left, right] = std::minmax_element(samples.begin(), samples.end(),
                                                   [](const auto& a, const auto& b) { return a.x < b.x; });
    const auto [low, high] = std::minmax_element(samples.begin(), samples.end(),
                                                 [](const auto& a, const auto& b) { return a.y < b.y; });
    EXPECT_GT(std::max(right->x - left->x, high->y - low->y), 500) << "the machine did not move";
  };

  module_->stopTicker();
  {
    CardTrace trace(loopback);
    ASSERT_TRUE(trace.sampled());
    controller_->onIdleRunClicked();
    ASSERT_EQ(state(), kJobDryRun);
    ASSERT_TRUE(ticksUntil([&] { return idleAndStill() && module_->mc()->getRunState() == kRunFinished; }));
    dark(trace.take(), "dry run");
  }

  // A weld, paused 10 mm into its first side (card time at 10 times real time: the pause reaches
  // the card within the side on a loaded machine too).
  runCardTime();
  controller_->onStartClicked();
  ASSERT_TRUE(weldSeen());
  const int32_t weldX = loopback.position(1), weldY = loopback.position(2);
  module_->startTicker(1, 1000, true);
  ASSERT_TRUE(ticksUntil([&] {
    return std::abs(loopback.position(1) - weldX) + std::abs(loopback.position(2) - weldY) >= 10000;
  }));
  controller_->onPauseClicked();
  ASSERT_TRUE(ticksUntil([&] { return state() == kJobPaused && controller_->motionState() == 0; }));
  ASSERT_TRUE(controller_->engine().resumePointSet);
  settle();
  ASSERT_EQ(laserDa(), 0);
  module_->stopTicker();
  struct Step {
    const char* name;
    bool shutterOpen;
    bool ButtonStates::*button;
    std::function<void()> press;
  };
  const Step steps[] = {
      {"Back", false, &ButtonStates::backward, [&] { controller_->onBackwardClicked(); }},
      {"Forward with the shutter open", true, &ButtonStates::forward, [&] { controller_->onForwardClicked(); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.shutterOpen) {
      controller_->outputButtonDown(kOutShutter);
      controller_->mouseUp();
      ASSERT_TRUE(ticksUntil([&] { return outputOn(kGate); }));
    }
    CardTrace trace(loopback);
    ASSERT_TRUE(trace.sampled());
    ASSERT_TRUE(ticksUntil([&] { return controller_->buttons().*step.button; }));
    step.press();
    ASSERT_TRUE(ticksUntil([&] {
      return state() == kJobPaused && controller_->motionState() == 0 && module_->mc()->getRunState() == kRunFinished;
    }));
    const size_t polls = loopback.requestsWithCode(0x08).size();
    ASSERT_TRUE(ticksUntil([&] { return loopback.requestsWithCode(0x08).size() >= polls + 2; }));
    dark(trace.take(), step.name);
    EXPECT_EQ(laserDa(), 0) << "after the step";
    EXPECT_EQ(std::wstring(controller_->buttons().startCaption), L"UI_Btn_P_Continue");
  }
  controller_->outputButtonDown(kOutShutter);
  controller_->mouseUp();
  runCardTime();
  controller_->onStopClicked();
  ASSERT_TRUE(ticksUntil([&] { return idleAndStill(); }));
}

// A weld from its start to its end, with the gas flowing before and after it, with and without a
// laser-on lag and a laser-off advance: in no sample of the card is the laser's power output above
// 0 while the laser output is off; while it welds it is at the weld's power.
TEST_F(LaserPower, AWeldPutsPowerOutOnlyWhileItsLaserOutputIsOn) {
  SysParaBlock& b = block();
  b.doGroup.doPorts[kDoLaser].port = kLaser;
  b.layers[0].GasReachDelay = 300;
  mctest::LoopbackCard& loopback = *module_->card();
  struct Timing {
    const char* name;
    int lagMs, advanceMs;
  };
  const Timing timings[] = {{"switched with the laser start and end", 0, 0}, {"lag and advance", 40, 30}};
  module_->stopTicker();
  for (const Timing& t : timings) {
    SCOPED_TRACE(t.name);
    b.layers[0].LaserOnLagTime = t.lagMs;
    b.layers[0].LaserOffInAdvanceTime = t.advanceMs;
    CardTrace trace(loopback);
    ASSERT_TRUE(trace.sampled());
    ASSERT_TRUE(ticksUntil([&] { return idleAndStill(); }));
    controller_->onStartClicked();
    ASSERT_EQ(state(), kJobRunning);
    ASSERT_TRUE(ticksUntil([&] { return idleAndStill() && module_->mc()->getRunState() == kRunFinished; }));
    settle();
    bool welded = false;
    size_t faults = 0;
    for (const CardTrace::Sample& s : trace.take()) {
      const bool on = (s.outputs & bitOf(kLaser)) != 0;
      welded = welded || (on && s.da[kLaserDa - 1] == kWeldPower * 100);
      if (on || s.da[kLaserDa - 1] == 0) continue;
      if (++faults <= 3) ADD_FAILURE() << "at X " << s.x << ": power output " << s.da[kLaserDa - 1] << " with the laser output off";
    }
    EXPECT_TRUE(welded);
    EXPECT_EQ(laserDa(), 0);
  }
  runCardTime();
}

// The laser by hand (held, a timed shot, and the laser input): the power output follows the laser
// output on and goes to 0 before it goes off; in no sample of the card is it above 0 while the
// laser output is off. While the laser emits it is at the peak power.
TEST_F(LaserPower, TheLaserByHandNeverPutsPowerOutBeforeItsEmission) {
  constexpr int kLaserInput = 12;
  SysParaBlock& b = block();
  b.doGroup.doPorts[kDoLaser].port = kLaser;
  b.diGroup.diPorts[kDiLaserSwitch].port = kLaserInput;
  b.work.LaserGateIsAutoInManu = true;  // the shutter opens with the laser
  mctest::LoopbackCard& loopback = *module_->card();
  struct Road {
    const char* name;
    int keepMs;
    std::function<void()> on, off;
  };
  const Road roads[] = {
      {"held", 0, [&] { controller_->outputButtonDown(kOutLaser); }, [&] { controller_->mouseUp(); }},
      {"timed shot", 300, [&] { controller_->outputButtonDown(kOutLaser); }, [&] { controller_->mouseUp(); }},
      {"laser input", 0, [&] { card().setInputWord(bitOf(kLaserInput)); }, [&] { card().setInputWord(0); }},
  };
  module_->stopTicker();
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    b.work.PtLaserKeepTime = road.keepMs;
    ASSERT_TRUE(ticksUntil([&] { return controller_->buttons().outputs[kOutLaser]; }));
    CardTrace trace(loopback);
    ASSERT_TRUE(trace.sampled());
    loopback.clearRequests();
    road.on();
    ASSERT_TRUE(ticksUntil([&] { return outputOn(kLaser); }));
    ASSERT_TRUE(ticksUntil([&] { return laserDa() == b.work.PtLaserPeakPower * 100 || !outputOn(kLaser); }));
    ASSERT_TRUE(trace.sampled());
    road.off();
    ASSERT_TRUE(ticksUntil([&] { return !outputOn(kLaser) && !outputOn(kGate) && idleAndStill(); }));
    settle();
    const std::vector<CardTrace::Sample> samples = trace.take();
    bool emitted = false;
    size_t faults = 0;
    for (const CardTrace::Sample& s : samples) {
      const bool on = (s.outputs & bitOf(kLaser)) != 0;
      emitted = emitted || (on && s.da[kLaserDa - 1] == b.work.PtLaserPeakPower * 100);
      if (on || s.da[kLaserDa - 1] == 0) continue;
      if (++faults <= 3) ADD_FAILURE() << "power output " << s.da[kLaserDa - 1] << " with the laser output off";
    }
    EXPECT_TRUE(emitted) << "the laser never emitted at its peak power";
    EXPECT_EQ(laserDa(), 0);
    // The card's commands in their order: a power above 0 is written to the laser's power output
    // only while its laser output is on (a timed shot's power and laser output go with its job).
    bool laserOutputOn = false;
    for (const auto& r : loopback.requests()) {
      const CardWords& w = r.words;
      if (w.size() >= 3 && w[0] == CardCmd::WriteOneDOValue.code && (w[1] & bitOf(kLaser)))
        laserOutputOn = (w[2] & bitOf(kLaser)) != 0;
      if (w.size() >= 2 && w[0] == CardCmd::withPort(CardCmd::WriteDAValueOne.code, kLaserDa - 1) && w[1] != 0) {
        EXPECT_TRUE(laserOutputOn) << "power " << w[1] << " written with the laser output off";
      }
    }
  }
  runCardTime();
}

// Continue with too little free memory: nothing is computed, the job stays paused with its break
// point, and the operator log says what to do; with memory again Continue welds on to the end.
TEST_F(LaserPower, AContinueWithoutMemoryLeavesThePausedJobAsItWas) {
  controller_->onStartClicked();
  ASSERT_TRUE(weldSeen());
  controller_->onPauseClicked();
  runCardTime();
  ASSERT_TRUE(ticksUntil([&] { return state() == kJobPaused && controller_->motionState() == 0; }));
  const CGraphNcDataEng& engine = controller_->engine();
  ASSERT_TRUE(engine.resumePointSet);
  const int item = engine.currentItem;
  const double fraction = engine.resumeFraction;
  const AxisPosition breakAt = engine.breakPosition;
  const bool forward = engine.canStepForward(), backward = engine.canStepBackward();
  const double x = module_->card()->position(1);

  freeMemory_ = 192ull << 20;
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    if (step == 0) controller_->onStartClicked();  // Continue
    if (step == 1) controller_->onForwardClicked();
    if (step == 2) controller_->onBackwardClicked();
    ASSERT_TRUE(ticksUntil([&] { return state() != kJobRunning && !controller_->engine().running.load(); }));
    settle();
    EXPECT_EQ(state(), kJobPaused);
    EXPECT_TRUE(engine.resumePointSet);
    EXPECT_EQ(engine.currentItem, item);
    EXPECT_EQ(engine.resumeFraction, fraction);
    EXPECT_EQ(engine.breakPosition.x, breakAt.x);
    EXPECT_EQ(engine.breakPosition.y, breakAt.y);
    EXPECT_EQ(engine.canStepForward(), forward);
    EXPECT_EQ(engine.canStepBackward(), backward);
    EXPECT_EQ(module_->card()->position(1), x) << "the machine stands";
    EXPECT_EQ(std::wstring(controller_->buttons().startCaption), L"UI_Btn_P_Continue");
  }
  EXPECT_EQ(seen_.logged(L"not enough free memory: 192 MB; close other programs and press Continue again"), 3);

  freeMemory_ = 8ull << 30;
  controller_->onStartClicked();
  EXPECT_TRUE(weldSeen()) << "the continued weld";
  runCardTime();
  EXPECT_TRUE(ticksUntil([&] { return idleAndStill() && module_->mc()->getRunState() == kRunFinished; }));
}

// Input processes with an alarm listed: no step switches the laser, the auxiliary laser, the
// shutter or the wire feed on (each refusal logged); the other outputs and every off step are
// switched. With nothing listed they act, and an alarm that comes switches off what they left on.
TEST_F(LaserPower, InputProcessesSwitchNothingThatEmitsWhileAnAlarmIsListed) {
  constexpr int kToggle = 3, kFeed = 4, kAux = 13, kOff = 14;  // the lists' inputs
  SysParaBlock& b = block();
  b.work.EnableAuxLaser = true;
  b.doGroup.doPorts[kDoAuxLaser].port = kAuxLaser;
  b.doGroup.doPorts[kDoEnableWireFeed].port = kWire;
  const auto open = [](int port) { return UserDiProcessStep{0, static_cast<double>(port)}; };
  const auto close = [](int port) { return UserDiProcessStep{1, static_cast<double>(port)}; };
  b.diGroup.userDiProcessList = {{kToggle, L"toggle", 0, {open(kLaser)}},
                                 {kFeed, L"feed", 0, {open(kWire), open(kGas)}},
                                 {kAux, L"aux", 0, {open(kAuxLaser), open(kGate)}},
                                 {kOff, L"off", 0, {close(kLaser), close(kWire), close(kGas)}}};
  mctest::LoopbackCard& loopback = *module_->card();
  int held = 0;
  const auto rise = [&](int input) {
    setInputs(held | bitOf(input));
    setInputs(held);
    settle();
  };
  const auto refused = [&](int input, int output) {
    return seen_.logged(fillTextFormat(tr(L"Msg_InputProcess_EmissionRefused"),
                                       {std::to_wstring(input), std::to_wstring(output)}));
  };

  listDoorAlarm();
  held = bitOf(kDoor);
  loopback.clearRequests();
  rise(kToggle);
  rise(kFeed);
  rise(kAux);
  for (int port : {kLaser, kWire, kAuxLaser, kGate}) {
    SCOPED_TRACE(port);
    EXPECT_FALSE(switchedOn(port));
    EXPECT_FALSE(outputOn(port));
  }
  EXPECT_TRUE(outputOn(kGas)) << "an output that does not emit is switched";
  EXPECT_EQ(refused(kToggle, kLaser), 1);
  EXPECT_EQ(refused(kFeed, kWire), 1);
  EXPECT_EQ(refused(kAux, kAuxLaser), 1);
  EXPECT_EQ(refused(kAux, kGate), 1);

  // On by other means while the alarm is listed: the off steps and the toggle switch them off.
  ASSERT_TRUE(module_->mc()->setOutput(kLaser, true));
  ASSERT_TRUE(module_->mc()->setOutput(kWire, true));
  ASSERT_TRUE(ticksUntil([&] { return outputOn(kLaser) && outputOn(kWire); }));
  rise(kOff);
  EXPECT_FALSE(outputOn(kLaser));
  EXPECT_FALSE(outputOn(kWire));
  EXPECT_FALSE(outputOn(kGas));
  ASSERT_TRUE(module_->mc()->setOutput(kLaser, true));
  ASSERT_TRUE(ticksUntil([&] { return outputOn(kLaser); }));
  rise(kToggle);
  EXPECT_FALSE(outputOn(kLaser));

  // Nothing listed: the processes act; the door's alarm then switches their laser and wire off.
  held = 0;
  clearDoorAlarm();
  rise(kToggle);
  rise(kFeed);
  EXPECT_TRUE(outputOn(kLaser));
  EXPECT_TRUE(outputOn(kWire));
  listDoorAlarm();
  EXPECT_TRUE(ticksUntil([&] { return !outputOn(kLaser) && !outputOn(kWire); }));
  EXPECT_TRUE(outputOn(kGas));
}

// An input process switches the laser's output on at idle: nothing moves while it is on. The
// panel offers no move (To start, Go to zero, the jog pad, Home); the inputs, the keys and the
// start paths that still reach the commands are refused, each with its reason in the operator
// log; the card stands with the output on as the process left it. Switched off by the process,
// the machine moves again.
TEST_F(LaserPower, NothingMovesWhileAnInputProcessHasTheLaserOn) {
  constexpr int kToggle = 3, kStartPos = 12, kZeroPos = 13, kXAdd = 14, kFoot = 15, kIdleWork = 16;
  SysParaBlock& b = block();
  b.doGroup.doPorts[kDoLaser].port = kLaser;
  b.diGroup.userDiProcessList = {{kToggle, L"laser", 0, {UserDiProcessStep{0, static_cast<double>(kLaser)}}}};
  b.diGroup.diPorts[kDiStartPos].port = kStartPos;
  b.diGroup.diPorts[kDiZeroPos].port = kZeroPos;
  b.diGroup.diPorts[kDiXAdd].port = kXAdd;
  b.diGroup.diPorts[kDiFootSwitch].port = kFoot;
  b.diGroup.diPorts[kDiIdleWork].port = kIdleWork;
  b.work.FootSwitchExtensionsType = 1;
  b.work.stepJog = false;
  b.work.fastJogSpeed = b.work.slowJogSpeed = 20.0;
  mctest::LoopbackCard& loopback = *module_->card();
  const auto rise = [&](int input) {
    setInputs(bitOf(input));
    setInputs(0);
    settle();
  };
  const std::wstring why = tr(L"Msg_Refused_Emitting");
  ASSERT_NE(why, L"Msg_Refused_Emitting") << "the language pack has the reason";
  const auto at = [&] { return std::make_pair(loopback.position(1), loopback.position(2)); };

  rise(kToggle);
  ASSERT_TRUE(outputOn(kLaser));
  ASSERT_TRUE(ticksUntil([&] { return controller_->outputOn(kOutLaser); }));
  const auto where = at();
  const ButtonStates& panel = controller_->buttons();
  EXPECT_FALSE(panel.goStartPt);
  EXPECT_FALSE(panel.goZeroMain);
  EXPECT_FALSE(panel.jog[1]);
  EXPECT_FALSE(panel.findHome);
  EXPECT_FALSE(panel.userAxisHome);
  EXPECT_FALSE(panel.start);
  EXPECT_FALSE(panel.idleRun);

  struct Road {
    const char* name;
    std::function<void()> go;
  };
  const Road roads[] = {
      {"To start", [&] { controller_->onGoStartPointClicked(); }},
      {"Go to zero", [&] { controller_->goToZero(3); }},
      {"the start-point input", [&] { rise(kStartPos); }},
      {"the zero input", [&] { rise(kZeroPos); }},
      {"a held jog",
       [&] {
         controller_->jogButtonDown(1);
         settle();
         settle();
         controller_->mouseUp();
       }},
      {"the jog key input", [&] { rise(kXAdd); }},
      {"a held arrow key",
       [&] {
         controller_->jogKeyDown(JogKey::Right, false, false);
         settle();
         controller_->jogKeyUp(JogKey::Right);
       }},
      {"Home", [&] { controller_->onFindHomeClicked(); }},
      {"Home Z", [&] { controller_->onUserAxisFindHomeClicked(); }},
      {"Start", [&] { controller_->onStartClicked(); }},
      {"the pedal", [&] { rise(kFoot); }},
      {"Dry run", [&] { controller_->onIdleRunClicked(); }},
      {"the dry-run input", [&] { rise(kIdleWork); }},
      {"Frame", [&] { controller_->onFrameClicked(); }},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const int before = seen_.logged(why);
    road.go();
    for (int i = 0; i < 10; ++i) settle();  // a move would be under way by now
    EXPECT_EQ(at(), where) << "the card moved";
    EXPECT_EQ(state(), kJobIdle);
    EXPECT_TRUE(outputOn(kLaser));
    EXPECT_EQ(seen_.logged(why), before + 1) << "the refusal says why";
  }

  // Off by its process: the machine moves again.
  rise(kToggle);
  ASSERT_FALSE(outputOn(kLaser));
  ASSERT_TRUE(ticksUntil([&] { return controller_->buttons().goStartPt; }));
  controller_->onGoStartPointClicked();
  EXPECT_TRUE(ticksUntil([&] { return at() != where; }));
  // The move has ended once the panel offers it again (the card reported its end).
  ASSERT_TRUE(ticksUntil([&] { return idleAndStill() && controller_->buttons().goStartPt; }));

  // Off by a Stop (the card's outputs off): the machine moves again too.
  rise(kToggle);
  ASSERT_TRUE(outputOn(kLaser));
  controller_->onStopClicked();
  ASSERT_TRUE(ticksUntil([&] { return !outputOn(kLaser); }));
  EXPECT_TRUE(ticksUntil([&] { return controller_->buttons().goZeroMain && controller_->buttons().start; }))
      << "a laser the Stop switched off still counts as on";

  // No laser comes on while the machine moves by hand: the held jog keeps the laser dark.
  const int refusals = seen_.logged(fillTextFormat(tr(L"Msg_InputProcess_EmissionRefusedMoving"),
                                                   {std::to_wstring(kToggle), std::to_wstring(kLaser)}));
  controller_->jogButtonDown(1);
  ASSERT_TRUE(ticksUntil([&] { return controller_->motionState() != 0; }));
  rise(kToggle);
  EXPECT_FALSE(outputOn(kLaser));
  EXPECT_EQ(seen_.logged(fillTextFormat(tr(L"Msg_InputProcess_EmissionRefusedMoving"),
                                        {std::to_wstring(kToggle), std::to_wstring(kLaser)})),
            refusals + 1);
  controller_->mouseUp();
  EXPECT_TRUE(ticksUntil([&] { return idleAndStill(); }));
  EXPECT_FALSE(outputOn(kLaser));
}

}  // namespace

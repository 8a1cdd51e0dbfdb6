// Machine safety of the machining controller on a scripted motion module: the one start guard of
// every start path, every new alarm pausing the job, edges from the first input word of a link,
// alarms kept over a link loss, no jog between a start and its first move, the held functions
// forgotten at a connection, and a stopped run that never streams again (worker thread on).
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/app/operation/ManuFixture.h"

namespace manutest {
namespace {

int bitOf(int port) { return 1 << (port - 1); }

constexpr int kFoot = 3, kIdleWork = 4, kStation = 9, kPlcInput = 10, kDoor = 11, kWater = 12, kLaserSwitch = 13;

class Safety : public ManuTest {
 protected:
  // A fresh controller and machine for one case of a table.
  void freshCase() {
    ctl.reset();
    enginetest::configureBlock(block());
    block().soft.UIRefreshCycle = 30;
    block().work.loopCount = 1;
    getCmdDeque().clear();
    manager().clear();
    alarms.clearAlarms();
    motion.inputs = 0;
    motion.laserUp = true;
    motion.hardwareStatus[kHsLaserFaults] = 0;
    motion.alarmWord = 0;
    motion.motionState = 0;
    motion.runState = kRunArmed;
    motion.connected = true;
    motion.clearCalls();
    prompts.clear();
    makeController();
  }
  // A job built on a square whose pause-until-input step waits for its input at `item`.
  void plcPauseWaiting(int item) {
    addSquare();
    tick();
    CGraphNcDataEng& e = ctl->engine();
    e.buildJob(0);
    e.plcPauseState = 2;
    e.plcPausePort = kPlcInput;
    e.plcPauseItem = item;
  }
  // A paused job that can go on or step from its first item.
  void pausedJob() {
    pauseRunningJob();
    ctl->engine().currentItem = 0;
    ctl->engine().resumeFraction = 0.5;
    ctl->engine().resumePointSet = true;
  }
  // Sets an input and ticks once: the controller sees its edge.
  void raise(int port) {
    motion.inputs |= bitOf(port);
    tick();
  }
};

// Every start path x every reason to refuse: only the first row starts; no other row changes
// JobState or arms the motion module.
TEST_F(Safety, EveryStartPathPassesOneGuard) {
  struct Path {
    const char* name;
    std::function<void()> setUp;  // the machine ready for this start
    std::function<void()> fire;
    int started;
  };
  const auto idleDrawing = [this] {
    addSquare();
    tick();
  };
  const auto footType = [this](int type) {
    return [this, type] {
      block().diGroup.diPorts[kDiFootSwitch].port = kFoot;
      block().work.FootSwitchExtensionsType = type;
      addSquare();
      tick();
    };
  };
  const Path paths[] = {
      {"Start", idleDrawing, [this] { ctl->onStartClicked(); }, kJobRunning},
      {"Continue", [this] { pausedJob(); }, [this] { ctl->onStartClicked(); }, kJobRunning},
      {"IdleRun", idleDrawing, [this] { ctl->onIdleRunClicked(); }, kJobDryRun},
      {"Frame", idleDrawing, [this] { ctl->onFrameClicked(); }, kJobFrameTrace},
      {"BreakPt",
       [this] {
         addSquare();
         tick();
         ctl->engine().buildJob(0);
         ctl->setBreakPointAt({3.0, 0.0}, 0, 0.3);
         setJobStateForTest(kJobIdle);
         ctl->engine().breakCommand = getCmdDeque().current();
       },
       [this] { ctl->onBreakPointClicked(); }, kJobToBreakPosition},
      {"Forward",
       [this] {
         pausedJob();
         block().work.ForwardBackwardLength = 2.0;
       },
       [this] { ctl->onForwardClicked(); }, kJobStepForward},
      {"Backward",
       [this] {
         pausedJob();
         block().work.ForwardBackwardLength = 2.0;
       },
       [this] { ctl->onBackwardClicked(); }, kJobStepBackward},
      {"start input type 0", footType(0), [this] { raise(kFoot); }, kJobRunning},
      {"start input type 1", footType(1), [this] { raise(kFoot); }, kJobRunning},
      {"start input type 2", footType(2), [this] { raise(kFoot); }, kJobRunning},
      {"idle-work input",
       [this] {
         block().diGroup.diPorts[kDiIdleWork].port = kIdleWork;
         addSquare();
         tick();
       },
       [this] { raise(kIdleWork); }, kJobDryRun},
      {"station input",
       [this] {
         addSquare()->doubleStationPort = kStation;
         tick();
       },
       [this] { raise(kStation); }, kJobRunning},
      {"loop restart",
       [this] {
         addSquare();
         tick();
         ctl->engine().buildJob(0);
       },
       [this] { ctl->restartLoop(false); }, kJobRunning},
      {"PLC pause release",
       [this] { plcPauseWaiting(0); },
       [this] { raise(kPlcInput); }, kJobRunning},
  };
  struct Reason {
    const char* name;
    std::function<void()> apply;
  };
  const Reason reasons[] = {
      {"nothing listed", [] {}},
      {"user alarm 700",
       [this] {
         block().diGroup.alarmDiList = {{kDoor, L"Door", 0}};
         motion.inputs |= bitOf(kDoor);
       }},
      {"water warning 95",
       [this] {
         block().diGroup.diPorts[kDiWaterWarning].port = kWater;
         motion.inputs |= bitOf(kWater);
       }},
      {"laser fault 151", [this] { motion.hardwareStatus[kHsLaserFaults] = 1; }},
      {"laser link down 1", [this] { motion.laserUp = false; }},
      {"laser switch held",
       [this] {
         block().diGroup.diPorts[kDiLaserSwitch].port = kLaserSwitch;
         motion.inputs |= bitOf(kLaserSwitch);
       }},
  };
  for (const Path& path : paths) {
    for (const Reason& reason : reasons) {
      SCOPED_TRACE(std::string(path.name) + ", " + reason.name);
      freshCase();
      path.setUp();
      const int ready = state();
      reason.apply();
      tick();  // listed, or the laser switched on by its input
      // A new alarm pauses a paused job again; the start waits in its state once more.
      if (ready == kJobPaused && state() != kJobPaused) {
        motion.runState = kRunStopped;
        tick();
      }
      ASSERT_EQ(state(), ready);
      const bool refuse = &reason != &reasons[0];
      EXPECT_EQ(alarms.count() > 0 || ctl->outputPressed(kOutLaser), refuse);
      if ((ready == kJobIdle || ready == kJobPaused) && ctl->engine().plcPauseState != 2) {
        EXPECT_EQ(ctl->buttons().start, !refuse);
      }
      const int resets = motion.count("resetRunState");
      path.fire();
      if (refuse) {
        EXPECT_EQ(state(), ready);
        EXPECT_EQ(motion.count("resetRunState"), resets);
        // Clearing the alarm later starts nothing either.
        alarms.clearAlarms();
        motion.inputs &= ~(bitOf(kDoor) | bitOf(kWater));
        motion.hardwareStatus[kHsLaserFaults] = 0;
        motion.laserUp = true;
        tick();
        if (reason.name != std::string("laser switch held")) {
          EXPECT_EQ(state(), ready);
        }
      } else {
        EXPECT_EQ(state(), path.started);
        EXPECT_GT(motion.count("resetRunState"), resets);
      }
    }
  }
}

// Every code added by the alarm refresh pauses a running job, whatever was listed before; laser
// faults too.
TEST_F(Safety, EveryNewAlarmPauses) {
  startRunningJob();
  alarms.setAlarm(95, true, {});  // listed, the operator has not cleared it
  motion.clearCalls();
  motion.alarmWord = 1 << 2;
  tick();
  EXPECT_TRUE(alarms.hasAlarm(91));
  EXPECT_EQ(state(), kJobPauseRequested);
  EXPECT_EQ(motion.count("stopMotion"), 1);
  EXPECT_EQ(cmdCount("Alarm Trigger Pause"), 1);
  tick();  // nothing new: no second stop
  EXPECT_EQ(motion.count("stopMotion"), 1);

  freshCase();
  startRunningJob();
  motion.clearCalls();
  motion.hardwareStatus[kHsLaserFaults] = 1;  // laser fault, bit 0
  tick();
  EXPECT_TRUE(alarms.hasAlarm(151));
  EXPECT_EQ(state(), kJobPauseRequested);
  EXPECT_EQ(motion.count("stopMotion"), 1);
}

// A job that ended at its pause-until-input step is released by its input only at idle: in every
// other job state the input is refused, says why, arms nothing and leaves the pause step waiting.
TEST_F(Safety, ThePlcPauseReleaseActsOnlyAtIdle) {
  for (int s = kJobManualMotion; s <= kJobLoopWait; ++s) {
    SCOPED_TRACE(s);
    freshCase();
    plcPauseWaiting(1);
    CGraphNcDataEng& e = ctl->engine();
    setJobStateForTest(s);
    oplog.lines.clear();
    motion.clearCalls();
    raise(kPlcInput);
    EXPECT_EQ(motion.count("resetRunState"), 0);
    EXPECT_EQ(e.plcPauseState, 2);
    EXPECT_EQ(cmdCount("Plc pause cmd is trigger 'continue'"), 0);
    const std::vector<std::string> lines = logTexts();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Msg_Input_StartRefusedJob", 0) == 0; }))
        << "the refusal says why";
  }
}

// A run the link cut off: its break is placed from the card's stop record at the next
// connection, once the card stands. A start waiting for the machine to stand (the pedal that
// starts once standing, pressed during the run) comes in that connection's first tick, before the
// break is placed: it is refused and says why; the next Continue resumes where the card stopped.
TEST_F(Safety, NoStartTakesALinkLossBreakBeforeItIsPlaced) {
  block().diGroup.diPorts[kDiFootSwitch].port = kFoot;
  block().work.FootSwitchExtensionsType = 2;
  startRunningJob();
  CGraphNcDataEng& e = ctl->engine();
  ASSERT_GE(e.itemCount, 3);
  motion.context[0] = 1;
  motion.context[1] = 2;
  tick();
  raise(kFoot);  // while the machine moves: the start waits until it stands
  motion.inputs = 0;
  tick();
  ASSERT_EQ(state(), kJobRunning);

  motion.connected = false;  // the card runs on alone
  tick(2);
  ASSERT_EQ(state(), kJobPaused);
  // Back: the card stopped later in the job.
  motion.context[0] = 2;
  motion.context[1] = 5;
  motion.position = AxisPosition{5.0, 10.0, 0.0, 0.0, 0.0, 0.0};
  motion.connected = true;
  motion.motionState = 0;
  motion.runState = kRunStopped;
  block().soft.connectPending = true;
  motion.clearCalls();
  oplog.lines.clear();
  tick();
  EXPECT_EQ(state(), kJobPaused);
  EXPECT_EQ(motion.count("resetRunState"), 0) << "a Continue before the break was placed";
  EXPECT_EQ(logCount("Msg_Refused_BreakUnsettled"), 1);
  EXPECT_EQ(e.currentItem, 2);  // placed where the card stopped
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobRunning);
  EXPECT_EQ(e.currentItem, 2);
}

// The first connected tick, and the first after a link loss, take the word read as the previous
// one: a start input already on is no edge.
TEST_F(Safety, EdgesCountFromTheFirstWordOfALink) {
  addSquare();
  block().diGroup.diPorts[kDiFootSwitch].port = kFoot;
  motion.inputs = bitOf(kFoot);
  tick(2);
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_EQ(cmdCount("DI Trigger Start"), 0);

  // Released, link lost, pressed while the link is down, link back: no start.
  motion.inputs = 0;
  tick();
  motion.connected = false;
  tick();
  motion.inputs = bitOf(kFoot);
  motion.connected = true;
  tick(2);
  EXPECT_EQ(state(), kJobIdle);

  // A press while the link is up starts.
  motion.inputs = 0;
  tick();
  alarms.clearAlarms();
  motion.inputs = bitOf(kFoot);
  tick();
  EXPECT_EQ(state(), kJobRunning);
}

// The alarm list survives a link loss: alarm 0 is added once, the rest stays for the operator.
TEST_F(Safety, AlarmsSurviveALinkLoss) {
  tick();
  motion.hardwareStatus[kHsLaserFaults] = 1 << 3;
  tick();
  ASSERT_EQ(alarms.codes(), std::vector<int>{154});
  motion.connected = false;
  tick(3);
  EXPECT_EQ(alarms.codes(), (std::vector<int>{154, 0}));
  EXPECT_EQ(alarms.raised[0], 1);
  EXPECT_EQ(logCount("Msg_ConnectControllFailed"), 1);
  motion.connected = true;
  tick();
  EXPECT_EQ(alarms.codes(), std::vector<int>{154});
}

// Between a start and the job's first move no jog and no move runs: the start is not dropped.
TEST_F(Safety, NoJogBetweenStartAndTheFirstMove) {
  addSquare();
  tick();
  ctl->onStartClicked();
  ASSERT_EQ(state(), kJobRunning);
  EXPECT_TRUE(ctl->jogKeyDown(JogKey::Right, false, false));
  ctl->jogKeyUp(JogKey::Right);
  ctl->jogButtonDown(1);
  ctl->mouseUp();
  ctl->moveToPosition({5, 5, 0, 0, 0, 0});
  EXPECT_EQ(motion.count("jogAxis"), 0);
  EXPECT_EQ(state(), kJobRunning);

  // In Pause and Idle they do.
  setJobStateForTest(kJobPaused);
  ctl->jogButtonDown(1);
  ctl->mouseUp();
  EXPECT_EQ(state(), kJobPaused);
  setJobStateForTest(kJobIdle);
  ctl->jogButtonDown(1);
  EXPECT_EQ(state(), kJobManualMotion);
  EXPECT_EQ(motion.count("jogAxis"), 2);
}

// At every connection the shutter closes first and nothing counts as held any more: a laser held
// by its input before the link was lost does not block the starts for ever.
TEST_F(Safety, ConnectionClosesTheShutterAndForgetsHeldFunctions) {
  addSquare();
  block().diGroup.diPorts[kDiLaserSwitch].port = kLaserSwitch;
  tick();
  raise(kLaserSwitch);
  ASSERT_TRUE(ctl->outputPressed(kOutLaser));
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobIdle);

  motion.connected = false;
  tick();
  motion.inputs = 0;  // released while the link is down
  alarms.clearAlarms();
  motion.connected = true;
  block().soft.connectPending = true;
  motion.clearCalls();
  tick();
  ASSERT_FALSE(motion.calls().empty());
  EXPECT_EQ(motion.calls().front().name, "setLaserShutter");
  EXPECT_EQ(motion.calls().front().args, "0");
  EXPECT_FALSE(ctl->outputPressed(kOutLaser));
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobRunning);
}

// A homing run of the motion module may stand between its moves with the card's homing done; as
// long as it is under way no start, jog or positioning move runs, its end is reported only when
// the run has ended, and the next round of a loop waits for the homing after the job.
TEST_F(Safety, NothingStartsOrMovesWhileAHomingRunIsUnderWay) {
  addSquare();
  tick();
  answers = {PromptAnswer::Yes};
  ctl->onFindHomeClicked();
  ASSERT_EQ(state(), kJobHoming);
  motion.workerBusy = true;
  motion.homingState = 3;  // the card's homing is done, the run still leaves the switches
  tick(3);
  EXPECT_EQ(state(), kJobHoming);
  EXPECT_EQ(logCount("Msg_SystemFindHomeDone"), 0);
  setJobStateForTest(kJobIdle);  // as the old end of homing did
  tick();
  const ButtonStates& b = ctl->buttons();
  EXPECT_FALSE(b.start || b.idleRun || b.frame || b.goStartPt || b.findHome || b.jog[1]);
  ctl->onStartClicked();
  ctl->onIdleRunClicked();
  ctl->onFrameClicked();
  ctl->jogButtonDown(1);
  ctl->mouseUp();
  ctl->goToZero(3);
  ctl->moveToPosition({5, 5, 0, 0, 0, 0});
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_EQ(motion.count("jogAxis"), 0);
  EXPECT_EQ(motion.count("resetRunState"), 0);
  EXPECT_TRUE(motion.appended.empty());

  motion.workerBusy = false;
  tick();
  EXPECT_EQ(logCount("Msg_SystemFindHomeDone"), 1);
  EXPECT_TRUE(ctl->buttons().start);
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobRunning);

  // The job's end starts the homing after the job: the second round waits for it.
  freshCase();
  block().work.loopCount = 2;
  block().work.loopInterval = 0.0;
  motion.homingAfterJob = true;
  addSquare();
  tick();
  ctl->onStartClicked();
  ASSERT_EQ(state(), kJobRunning);
  motion.runState = kRunFinished;
  motion.workerBusy = true;
  tick(40);  // well beyond the half second after a homing
  EXPECT_EQ(state(), kJobLoopWait);
  EXPECT_TRUE(ctl->loop().active);
  motion.workerBusy = false;
  tick();
  EXPECT_EQ(state(), kJobRunning);
}

// ---- A stopped run never streams again (worker thread on) ----

// Sleeps of the worker wait until the test opens the gate; the test thread never sleeps.
class GatedClock final : public IClock {
 public:
  void sleepMs(int) override {
    if (std::this_thread::get_id() == owner_) return;
    std::unique_lock<std::mutex> lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
    --waiting_;
  }
  bool waitForSleeper() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_ > 0; });
  }
  void open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  bool open_ = false;
};

// The card's job buffer is full until the test frees it; what the worker thread and the timers
// read is atomic, batches are counted under a lock.
class FullBufferMotion final : public ScriptedMotion {
 public:
  bool isJobBufferFull() override { return full.load(); }
  bool isConnected() override { return linkUp.load(); }
  int getRunState() override { return card.load(); }
  bool resetRunState() override {
    const int s = card.load();
    if (s != kRunArmed && s != kRunFinished && s != kRunStopped) return false;
    card = kRunArmed;
    return true;
  }
  int appendMotionItems(bool last, std::vector<MotionItem>* items, bool, int) override {
    std::lock_guard<std::mutex> lock(batchMutex_);
    if (items) itemCount_ += items->size();
    lastBatches_ += last ? 1 : 0;
    return 0;
  }
  size_t items() {
    std::lock_guard<std::mutex> lock(batchMutex_);
    return itemCount_;
  }
  int lasts() {
    std::lock_guard<std::mutex> lock(batchMutex_);
    return lastBatches_;
  }
  std::atomic<bool> full{true};
  std::atomic<bool> linkUp{true};
  std::atomic<int> card{kRunArmed};

 private:
  std::mutex batchMutex_;
  size_t itemCount_ = 0;
  int lastBatches_ = 0;
};

bool waitUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The controller with its worker thread and timers; the worker's run of a square waits for room
// in the job buffer.
class WorkerSafety : public Safety {
 protected:
  void startHeldRun() {
    endHeldRun();
    manager().clear();
    addSquare();
    gate = std::make_unique<GatedClock>();
    held = std::make_unique<FullBufferMotion>();
    held->block = &block();
    ManuServices services;
    services.log = &oplog;
    services.alarms = &alarms;
    services.view = &view;
    services.host = &host;
    services.clock = gate.get();
    threaded = std::make_unique<ManuController>(held.get(), services, true);
    threaded->tick();
    threaded->onStartClicked();
    ASSERT_EQ(state(), kJobRunning);
    ASSERT_TRUE(gate->waitForSleeper());  // the worker waits for room in the buffer
  }
  bool workerReturned() {
    return waitUntil([&] { return !threaded->engine().running.load(); });
  }
  void endHeldRun() {
    if (gate) gate->open();
    threaded.reset();
  }
  void TearDown() override {
    endHeldRun();
    Safety::TearDown();
  }

  std::unique_ptr<GatedClock> gate;
  std::unique_ptr<FullBufferMotion> held;
  std::unique_ptr<ManuController> threaded;
};

// Stop, then Start at once while the old run still waits for buffer room: the Start is refused
// (and disabled) until the worker has returned; the job reaches the module once.
TEST_F(WorkerSafety, StopThenStartStreamsTheJobOnce) {
  startHeldRun();
  threaded->onStopClicked();
  held->card = kRunStopped;
  threaded->tick();
  // The stop completes, and its break is placed, once the worker has left the run.
  ASSERT_EQ(state(), kJobStopRequested);
  threaded->onStartClicked();
  EXPECT_EQ(state(), kJobStopRequested);
  EXPECT_FALSE(threaded->buttons().start);

  held->full = false;
  gate->open();
  ASSERT_TRUE(workerReturned());
  EXPECT_EQ(held->items(), 0u);  // the stopped run sent nothing more
  threaded->tick();
  ASSERT_EQ(state(), kJobIdle);
  EXPECT_TRUE(threaded->buttons().start);
  threaded->onStartClicked();
  ASSERT_EQ(state(), kJobRunning);
  ASSERT_TRUE(waitUntil([&] { return held->lasts() == 1 && !threaded->engine().running.load(); }));
  EXPECT_GT(held->items(), 0u);
  EXPECT_EQ(held->lasts(), 1);
}

// A run that Stop, Pause or a link loss ended stays ended even when the job state says Run again.
TEST_F(WorkerSafety, AnEndedRunStaysEndedWhateverTheState) {
  const char* const ends[] = {"Stop", "Pause", "link loss"};
  for (int end = 0; end < 3; ++end) {
    SCOPED_TRACE(ends[end]);
    startHeldRun();
    if (end == 0) threaded->onStopClicked();
    if (end == 1) threaded->onPauseClicked();
    if (end == 2) {
      held->linkUp = false;
      threaded->tick();
      held->linkUp = true;
    }
    setJobStateForTest(kJobRunning);  // as if something had armed the job again
    held->full = false;
    gate->open();
    ASSERT_TRUE(workerReturned());
    EXPECT_EQ(held->items(), 0u);
  }
}

}  // namespace
}  // namespace manutest

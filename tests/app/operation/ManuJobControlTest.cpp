// The job state machine of the machining controller on a scripted motion module: run commands,
// completions in the tick, loops, the worker step and the number texts of the panel.
#include <algorithm>

#include "app/core/TextFormat.h"
#include "app/operation/MachiningText.h"
#include "tests/app/operation/ManuFixture.h"
#include "tests/support/CapturedLog.h"

namespace manutest {
namespace {

using JobControl = ManuTest;

TEST_F(JobControl, StartNeedsATickedStillMachineAndRunsTheBuiltJob) {
  addSquare();
  ctl->onStartClicked();  // no tick yet: the motion state is unknown (-1)
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_EQ(motion.count("resetRunState"), 0);
  EXPECT_EQ(cmdCount("Start Button Down"), 0);

  tick();
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobRunning);
  EXPECT_GT(ctl->engine().itemCount, 0);
  EXPECT_EQ(motion.count("resetRunState"), 1);
  EXPECT_EQ(cmdCount("Start Button Down"), 1);
  EXPECT_FALSE(block().work.isDryRun);
  EXPECT_TRUE(ctl->workerStep());   // the worker was woken once
  EXPECT_FALSE(ctl->workerStep());

  // A second Start while running does nothing.
  ctl->onStartClicked();
  EXPECT_EQ(cmdCount("Start Button Down"), 1);
}

TEST_F(JobControl, StartRefusedByAlarmsLoadingAndEmptyDrawing) {
  tick();
  ctl->onStartClicked();  // nothing to machine
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_EQ(prompts, std::vector<std::string>{"Msg_NoGraphic_CannotStart"});

  addSquare();
  motion.alarmWord = 1 << 11;  // an alarm bit blocks every start
  tick();
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobIdle);
  motion.alarmWord = 0;
  view.loading = true;
  tick();
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobIdle);
  view.loading = false;
  tick();
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobRunning);
}

struct PlanCase {
  const char* name;
  bool enable;
  int plan, done, doWhat;
  PromptAnswer answer;
  int loops;
  int wantState;
  int wantLoops;
  const char* wantPrompt;
};

TEST_F(JobControl, WorkpiecePlan) {
  const std::string done = "Msg_Hint_WorkPlanDone";
  const std::string ask = "Msg_Hint_WorkPlanDone, Msg_Hint_WorkPlanDone_IsContinueWork";
  const PlanCase cases[] = {
      {"reached, refuse", true, 5, 6, 1, PromptAnswer::Ok, 1, kJobIdle, 1, done.c_str()},
      {"two beyond, still refused", true, 5, 7, 1, PromptAnswer::Ok, 1, kJobIdle, 1, done.c_str()},
      {"reached, operator says no", true, 5, 5, 0, PromptAnswer::No, 3, kJobIdle, 3, ask.c_str()},
      {"reached, operator goes on", true, 5, 5, 0, PromptAnswer::Yes, 3, kJobRunning, 1, ask.c_str()},
      {"two left limit five rounds", true, 5, 3, 0, PromptAnswer::Ok, 5, kJobRunning, 2, ""},
      {"endless becomes one round", true, 5, 3, 0, PromptAnswer::Ok, -1, kJobRunning, 1, ""},
      {"plan off keeps endless", false, 5, 9, 1, PromptAnswer::Ok, -1, kJobRunning, -1, ""},
  };
  addSquare();
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    setJobStateForTest(kJobIdle);
    prompts.clear();
    answers = {c.answer};
    WorkpieceCounter& w = block().workpieceCounter;
    w.WorkpieceCount_Enable = c.enable;
    w.WorkpieceCount_PlanNum = c.plan;
    w.WorkpieceCount_DoneNum = c.done;
    w.WorkpieceCount_DonePlanDoWhat = c.doWhat;
    block().work.loopCount = c.loops;
    motion.runState = kRunArmed;
    tick();
    ctl->onStartClicked();
    EXPECT_EQ(state(), c.wantState);
    EXPECT_EQ(block().work.loopCount, c.wantLoops);
    if (*c.wantPrompt) {
      EXPECT_EQ(prompts, std::vector<std::string>{c.wantPrompt});
    } else {
      EXPECT_TRUE(prompts.empty());
    }
    if (c.wantState == kJobRunning) {
      EXPECT_EQ(ctl->loop().infinite, c.wantLoops == -1);
      EXPECT_EQ(ctl->loop().active, c.wantLoops != 1);
    }
  }
}

TEST_F(JobControl, ContinueWithNothingLeftStopsThePausedJob) {
  startRunningJob();
  ctl->onPauseClicked();
  EXPECT_EQ(state(), kJobPauseRequested);
  motion.motionState = 0;
  motion.runState = kRunStopped;
  tick();
  ASSERT_EQ(state(), kJobPaused);
  EXPECT_EQ(ctl->buttons().startCaption, std::wstring(L"UI_Btn_P_Continue"));

  ctl->engine().currentItem = ctl->engine().itemCount;
  const int stops = motion.count("stopMotion");
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobStopWhilePaused);
  EXPECT_EQ(motion.count("stopMotion"), stops + 1);
  tick();  // the module reports the stop
  EXPECT_EQ(state(), kJobIdle);
}

TEST_F(JobControl, ContinueResumesWithRunModeOne) {
  pauseRunningJob();
  ctl->engine().currentItem = 0;
  ctl->engine().resumeFraction = 0.25;
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobRunning);
  EXPECT_EQ(ctl->engine().runMode, 1);
  EXPECT_DOUBLE_EQ(ctl->engine().manualResumeFraction, 0.25);
  EXPECT_TRUE(ctl->loop().active);
  EXPECT_EQ(cmdCount("Continue Button Down"), 1);
}

TEST_F(JobControl, PauseByState) {
  tick();
  // A move by hand stops.
  setJobStateForTest(kJobManualMotion);
  ctl->onPauseClicked();
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_EQ(motion.count("stopMotion"), 1);

  // A second Pause sends no second stop; only its command line is written again.
  setJobStateForTest(kJobRunning);
  ctl->onPauseClicked();
  ctl->onPauseClicked();
  EXPECT_EQ(state(), kJobPauseRequested);
  EXPECT_EQ(motion.count("stopMotion"), 2);
  EXPECT_EQ(cmdCount("Pause Button Down"), 3);

  struct Case {
    int from, to;
    bool stops;
  };
  const Case cases[] = {
      {kJobDryRun, kJobIdle, true},           {kJobFrameTrace, kJobIdle, true},
      {kJobToBreakPosition, kJobIdle, true},  {kJobHoming, kJobIdle, true},
      // A step ends paused: the job keeps its break point.
      {kJobStepForward, kJobPauseRequested, true}, {kJobStepBackward, kJobPauseRequested, true},
      // A paused job stays paused; the card stands, nothing to stop.
      {kJobPaused, kJobPaused, false},
      {kJobSimulating, kJobSimulating, false}, {kJobStopRequested, kJobStopRequested, false},
  };
  for (const Case& c : cases) {
    setJobStateForTest(c.from);
    const int stops = motion.count("stopMotion");
    ctl->requestPause();
    EXPECT_EQ(state(), c.to) << c.from;
    EXPECT_EQ(motion.count("stopMotion"), stops + (c.stops ? 1 : 0)) << c.from;
  }
  EXPECT_FALSE(ctl->loop().active);
}

TEST_F(JobControl, StopByState) {
  tick();
  setJobStateForTest(kJobSimulating);
  motion.clearCalls();
  ctl->onStopClicked();
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_TRUE(motion.calls().empty());  // a simulation never reaches the module
  EXPECT_EQ(cmdCount("Stop Button Down"), 1);

  const std::pair<int, int> connected[] = {{kJobRunning, kJobStopRequested},
                                           {kJobPaused, kJobStopWhilePaused},
                                           {kJobDryRun, kJobStopDryRunOrTrace},
                                           {kJobFrameTrace, kJobStopDryRunOrTrace},
                                           {kJobManualMotion, kJobIdle},
                                           // A step settles its break once the card has stopped.
                                           {kJobStepForward, kJobStopRequested},
                                           {kJobHoming, kJobIdle}};
  for (const auto& [from, to] : connected) {
    setJobStateForTest(from);
    ctl->onStopClicked();
    EXPECT_EQ(state(), to) << from;
  }
  motion.connected = false;
  setJobStateForTest(kJobRunning);
  ctl->onStopClicked();
  EXPECT_EQ(state(), kJobIdle);  // no stopped RunState will come
}

TEST_F(JobControl, ForwardNeedsAStepOfAtLeastOneTenth) {
  pauseRunningJob();
  CGraphNcDataEng& e = ctl->engine();
  e.resumePointSet = true;
  e.currentItem = 0;
  e.resumeFraction = 0.5;
  block().work.ForwardBackwardLength = 0.05;
  ctl->onForwardClicked();
  EXPECT_EQ(state(), kJobPaused);
  EXPECT_EQ(e.runMode, 2);
  EXPECT_DOUBLE_EQ(e.stepLength, 0.05);
  EXPECT_FALSE(ctl->workerStep());

  block().work.ForwardBackwardLength = 2.0;
  ctl->onBackwardClicked();
  EXPECT_EQ(state(), kJobStepBackward);
  EXPECT_EQ(e.runMode, 3);
  EXPECT_TRUE(ctl->workerStep());
  motion.runState = kRunFinished;
  tick();  // the step ended
  EXPECT_EQ(state(), kJobPaused);
}

TEST_F(JobControl, BreakPointPickedAndReached) {
  addSquare();
  tick();
  CGraphNcDataEng& e = ctl->engine();
  e.buildJob(0);
  ctl->setBreakPointAt({3.0, 0.0}, 0, 0.3);
  EXPECT_EQ(state(), kJobPaused);
  EXPECT_TRUE(e.resumePointSet);
  tick();
  EXPECT_EQ(ctl->buttons().startCaption, std::wstring(L"UI_Btn_P_Continue"));

  // From Idle, with the drawing unchanged since the break: one idle move there, then the end.
  setJobStateForTest(kJobIdle);
  e.breakCommand = getCmdDeque().current();
  motion.position = {50, 40, 0, 0, 0, 0};
  ctl->onBreakPointClicked();
  EXPECT_EQ(state(), kJobToBreakPosition);
  ASSERT_FALSE(motion.appended.empty());
  EXPECT_EQ(motion.appended.back().kind, MotionItemKind::End);
  EXPECT_EQ(motion.args("appendMotionItems"), std::vector<std::string>{"last"});
  EXPECT_EQ(cmdCount("Find break position Button Down"), 1);
  motion.runState = kRunFinished;
  tick();
  EXPECT_EQ(state(), kJobPaused);

  // A drawing whose job graphs are gone drops the break point.
  setJobStateForTest(kJobIdle);
  manager().clear();
  ctl->onBreakPointClicked();
  EXPECT_EQ(prompts.back(), "Msg_BreakPtError_ManualSetBreakPt");
  EXPECT_FALSE(e.resumePointSet);
}

TEST_F(JobControl, JobEndCountsLogsAndHomes) {
  startRunningJob();
  block().workpieceCounter.WorkpieceCount_DoneNum = 4;
  motion.runTimeMs = 125500;
  motion.motionState = 0;
  motion.runState = kRunFinished;
  tick();
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_EQ(block().workpieceCounter.WorkpieceCount_DoneNum, 5);
  EXPECT_EQ(host.gauges["SUM"], "5");
  EXPECT_EQ(logCount("Msg_Labe_Data_ActualProcessTime"), 1);
  EXPECT_EQ(motion.args("startHoming"), std::vector<std::string>{"all,job"});
  EXPECT_EQ(motion.args("setLaserShutter").back(), "0");

  // A homing after the job holds the next round back for at least half a second.
  motion.homingAfterJob = true;
  block().work.loopCount = 2;
  block().work.loopInterval = 0.0;
  ctl->onStartClicked();
  motion.runState = kRunFinished;
  tick();
  EXPECT_DOUBLE_EQ(ctl->loop().intervalS, 0.5);
  tick(16);
  EXPECT_EQ(state(), kJobLoopWait);  // the wait between rounds is part of the job
  tick(2);
  EXPECT_EQ(state(), kJobRunning);
}

TEST_F(JobControl, JobEndingAtAPlcPauseIsNotCounted) {
  startRunningJob();
  block().workpieceCounter.WorkpieceCount_DoneNum = 0;
  ctl->engine().plcPauseState = 1;
  motion.motionState = 0;
  motion.runState = kRunFinished;
  tick();
  EXPECT_EQ(block().workpieceCounter.WorkpieceCount_DoneNum, 0);
  EXPECT_EQ(ctl->engine().plcPauseState, 2);

  ctl->engine().plcPauseState = 0;
  ctl->onStartClicked();
  ASSERT_EQ(state(), kJobRunning);
  motion.runState = kRunFinished;
  tick();
  EXPECT_EQ(block().workpieceCounter.WorkpieceCount_DoneNum, 1);
}

TEST_F(JobControl, PauseEndLocatesTheBreakAndReportsWhenNotFound) {
  startRunningJob();
  ctl->onPauseClicked();
  motion.runState = kRunStopping;
  tick();  // still moving
  EXPECT_EQ(state(), kJobPauseRequested);
  motion.motionState = 0;
  tick();  // standing, not yet stopped
  EXPECT_EQ(state(), kJobPauseRequested);
  motion.position = {12.5, 3, 0, 0, 0, 0};
  motion.runState = kRunStopped;
  tick();
  EXPECT_EQ(state(), kJobPaused);
  EXPECT_DOUBLE_EQ(ctl->lastPosition().x, 12.5);
  EXPECT_GE(clock.slept, 100);
  EXPECT_EQ(ctl->buttons().startCaption, std::wstring(L"UI_Btn_P_Continue"));
}

// A stopped job whose break point is not found says so in the session's language (a text key),
// never in a literal of one language.
TEST_F(JobControl, ABreakPointNotFoundIsLoggedInTheSessionsLanguage) {
  k7mtest::CapturedLog log;
  startRunningJob();
  ctl->onStopClicked();
  ASSERT_EQ(state(), kJobStopRequested);
  motion.context[0] = -1;  // the card names no item: no break point
  motion.motionState = 0;
  motion.runState = kRunStopped;
  tick();
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_TRUE(log.has("Error", platform::toUtf8(tr(L"Log_BreakPointNotFound")))) << ::testing::PrintToString(log.lines);
  for (const std::string& line : log.lines)
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << line;
}

TEST_F(JobControl, SimulationAdvancesBySliderAndEndsAtTheTrackEnd) {
  addSquare();
  ctl->onSimulateClicked();  // no link needed
  ASSERT_EQ(state(), kJobSimulating);
  EXPECT_TRUE(view.simulating);
  EXPECT_TRUE(ctl->workerStep());  // the track is computed
  view.simLeft = 10;
  block().work.simulationSpeed = 0.0;
  tick(5);
  EXPECT_EQ(state(), kJobSimulating);  // a slider at 0 never ends it
  EXPECT_EQ(view.simLeft, 10);
  block().work.simulationSpeed = 4.9;  // four points a tick
  tick(3);
  EXPECT_EQ(view.simLeft, 0);
  EXPECT_EQ(state(), kJobSimulating);
  ctl->engine().running = true;  // still computing
  tick();
  EXPECT_EQ(state(), kJobSimulating);
  ctl->engine().running = false;
  tick();
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_FALSE(view.simulating);
}

// On two busy cores the woken worker may compute the whole track before the clicking thread runs
// on: none of it is cleared away, the simulation plays it.
TEST_F(JobControl, SimulationPlaysATrackTheWorkerComputedAtOnce) {
  addSquare();
  block().work.simulationSpeed = 1.0;
  view.onClearSimTrack = [this] { ctl->workerStep(); };  // the worker, if woken, runs first
  ctl->onSimulateClicked();
  view.onClearSimTrack = nullptr;
  ASSERT_EQ(state(), kJobSimulating);
  for (int i = 0; i < 1000 && state() == kJobSimulating; ++i) tick();
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_GT(view.advances, 0);
}

TEST_F(JobControl, LoopRoundsFollowThePause) {
  addSquare();
  block().work.loopCount = 3;
  block().work.loopInterval = 1.0;
  tick();
  ctl->onStartClicked();
  ASSERT_EQ(state(), kJobRunning);
  std::vector<int> restartTicks;
  for (int round = 0; round < 2; ++round) {
    motion.runState = kRunFinished;  // this round's job ended
    int ticks = 0;
    do {
      tick();
      ++ticks;
    } while (state() != kJobRunning && ticks < 100);
    restartTicks.push_back(ticks);
  }
  motion.runState = kRunFinished;
  tick(60);
  // The countdown passes zero after 34 ticks of 30 ms; the restart follows at the next tick.
  EXPECT_EQ(restartTicks[0], 35);
  EXPECT_EQ(restartTicks[1], 35);
  EXPECT_EQ(state(), kJobIdle);  // no fourth round
  std::vector<std::string> rounds;
  for (const std::string& t : logTexts())
    if (t == "Msg_Labe_WorkTime:x") rounds.push_back(t);
  EXPECT_EQ(rounds.size(), 3u);  // 1/3 at Start, then 2/3 and 3/3
  EXPECT_EQ(logCount("Msg_Labe_Data_ActualProcessTime"), 1);  // first round only
}

// Rounds 2, a pause of 8 s: the wait between the rounds is part of the job. The job is under way
// (the drawing held, the panel's own commands refused), the panel offers Stop and says what it
// waits for; Stop ends the job without its second round. A loop that cannot go on (an alarm
// listed during the wait) says why.
TEST_F(JobControl, TheWaitBetweenRoundsIsPartOfTheJob) {
  addSquare();
  block().work.loopCount = 2;
  block().work.loopInterval = 8.0;
  tick();
  ctl->onStartClicked();
  motion.runState = kRunFinished;
  tick();
  ASSERT_EQ(state(), kJobLoopWait);
  EXPECT_EQ(logCount("Msg_Loop_WaitNextRound"), 1);
  tick(100);  // 3 s of the 8
  EXPECT_EQ(state(), kJobLoopWait);
  EXPECT_TRUE(jobUnderWay(block()));
  EXPECT_EQ(std::wstring(drawingHeldKey(block()) ? drawingHeldKey(block()) : L"-"), L"Msg_JobUnderWay_StopFirst");
  const ButtonStates b = ctl->buttons();
  EXPECT_TRUE(b.stop);
  EXPECT_FALSE(b.start || b.idleRun || b.frame || b.sim || b.findHome || b.userAxisHome || b.align || b.breakPt);
  ctl->onFindHomeClicked();
  ctl->onUserAxisFindHomeClicked();
  ctl->onAlignClicked();
  ctl->onIdleRunClicked();
  EXPECT_EQ(state(), kJobLoopWait);
  EXPECT_EQ(motion.count("startHoming"), 1);  // the job end's only
  EXPECT_GE(logCount("Msg_JobUnderWay_StopFirst"), 4);

  ctl->onStopClicked();
  EXPECT_EQ(state(), kJobIdle);
  tick(400);
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_EQ(logCount("Msg_Labe_WorkTime:x"), 1);  // round 1 of 2 only

  // An alarm listed during the wait: the next round cannot start, and the log says why.
  ctl->onStartClicked();
  ASSERT_EQ(state(), kJobRunning);
  motion.runState = kRunFinished;
  tick();
  ASSERT_EQ(state(), kJobLoopWait);
  alarms.setAlarm(700, true, L"door");
  tick(400);
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_EQ(logCount("Msg_Loop_EndedCannotStart"), 1);
}

// Pause in the wait between rounds holds the wait and says so: no round starts however long the
// wait, Continue starts the next round at once.
TEST_F(JobControl, APauseInTheWaitBetweenRoundsHoldsItAndSaysContinueStartsTheNextRound) {
  addSquare();
  block().work.loopCount = 2;
  block().work.loopInterval = 1.0;
  tick();
  ctl->onStartClicked();
  motion.runState = kRunFinished;
  tick();
  ASSERT_EQ(state(), kJobLoopWait);
  ctl->onPauseClicked();
  EXPECT_EQ(logCount("Msg_Loop_WaitHeld"), 1);
  ctl->onPauseClicked();  // said once
  EXPECT_EQ(logCount("Msg_Loop_WaitHeld"), 1);
  tick(100);  // 3 s: far past the 1 s wait
  EXPECT_EQ(state(), kJobLoopWait);
  EXPECT_TRUE(ctl->loop().held);
  EXPECT_EQ(ctl->buttons().startCaption, std::wstring(L"UI_Btn_P_Continue"));
  EXPECT_EQ(cmdCount("Start Button Down"), 1);
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobRunning);
  EXPECT_FALSE(ctl->loop().held);
  EXPECT_EQ(logCount("Msg_Labe_WorkTime:x"), 2);  // rounds 1 and 2 of 2
}

TEST_F(JobControl, EndlessLoopRepeatsUntilStop) {
  addSquare();
  block().work.loopCount = -1;
  block().work.loopInterval = 0.0;
  tick();
  ctl->onStartClicked();
  for (int i = 0; i < 5; ++i) {
    motion.runState = kRunFinished;
    tick(2);
    ASSERT_EQ(state(), kJobRunning) << i;
  }
  EXPECT_EQ(logCount("Msg_Labe_WorkTime:x"), 0);  // no round text for an endless normal job
  ctl->onStopClicked();
  motion.runState = kRunStopped;
  tick();
  motion.runState = kRunFinished;
  tick(3);
  EXPECT_EQ(state(), kJobIdle);
}

TEST_F(JobControl, RoundsBelowOneRunOnceWithoutARoundText) {
  // Rounds 0 or a negative count other than -1 (endless) is no loop: one run, no "Round 1 of 0".
  addSquare();
  for (const int rounds : {0, -3}) {
    for (const bool dry : {false, true}) {
      SCOPED_TRACE(std::to_string(rounds) + (dry ? " dry run" : " run"));
      oplog.lines.clear();
      setJobStateForTest(kJobIdle);
      block().work.loopCount = rounds;
      block().work.loopInterval = 0.0;
      motion.runState = kRunArmed;
      tick();
      const int starts = motion.count("resetRunState");
      dry ? ctl->onIdleRunClicked() : ctl->onStartClicked();
      ASSERT_EQ(state(), dry ? kJobDryRun : kJobRunning);
      EXPECT_FALSE(ctl->loop().active);
      motion.runState = kRunFinished;
      tick(5);
      EXPECT_EQ(state(), kJobIdle);
      EXPECT_EQ(motion.count("resetRunState"), starts + 1);  // no second round
      EXPECT_EQ(logCount("Msg_Labe_WorkTime:x"), 0);
    }
  }
}

TEST_F(JobControl, LoopBoxesFilterTheirText) {
  const std::tuple<const wchar_t*, bool, const wchar_t*> filters[] = {
      {L"1a0", false, L"10"},   {L"-", false, L""},    {L"--5", false, L"-5"}, {L" 1 2", false, L"12"},
      {L"-.5", true, L"-.5"},   {L".5", true, L".5"},  {L".", true, L""},      {L"-.", true, L""},      {L"1.2.3", true, L"1.23"},
      {L"10 s", true, L"10"},   {L"0.5 s", true, L"0.5"}, {L"1.5", false, L"15"},
  };
  for (const auto& [text, decimals, want] : filters) EXPECT_EQ(filterNumber(text, decimals), want) << narrow(text);

  block().work.loopCount = 3;
  block().work.loopInterval = 2.0;
  ctl->onLoopRoundsEdited(L"1a0");
  EXPECT_EQ(block().work.loopCount, 10);
  ctl->onLoopRoundsEdited(L"-");
  EXPECT_EQ(block().work.loopCount, 10);
  ctl->onLoopIntervalEdited(L"-.");
  EXPECT_DOUBLE_EQ(block().work.loopInterval, 2.0);
  ctl->onLoopIntervalEdited(L"-.5");
  EXPECT_DOUBLE_EQ(block().work.loopInterval, -0.5);
  ctl->onLoopIntervalEdited(L".5");
  EXPECT_DOUBLE_EQ(block().work.loopInterval, 0.5);
  ctl->onLoopIntervalEdited(L"10 s");
  EXPECT_DOUBLE_EQ(block().work.loopInterval, 10.0);

  // While a loop runs only its total changes.
  ctl->loop().remainingRounds = 4;
  ctl->onLoopRoundsEdited(L"7");
  EXPECT_EQ(ctl->loop().totalRounds, 7);
  EXPECT_EQ(ctl->loop().remainingRounds, 4);
}

TEST_F(JobControl, FixedTexts) {
  const std::tuple<double, int, const wchar_t*> cases[] = {
      {2.675, 2, L"2.67"}, {10.50, 2, L"10.5"}, {3.0, 3, L"3"},     {-0.001, 2, L"0"},
      {-0.5, 2, L"-0.5"},  {100.0, 2, L"100"},  {0.05, 1, L"0"},    {10.0, 0, L"10"},
      // The digits of the number's decimal text, not of its binary fraction times ten.
      {0.29, 2, L"0.29"},  {12.34, 3, L"12.34"}, {-0.29, 2, L"-0.29"}, {1.005, 2, L"1"},
      {0.7, 1, L"0.7"},    {-0.0, 2, L"0"},     {1e-9, 3, L"0"},    {123456789.987, 2, L"123456789.98"},
  };
  for (const auto& [v, d, want] : cases) EXPECT_EQ(formatFixed(v, d), want) << v << " " << d;
}

TEST_F(JobControl, LowMemoryReportsAndKeepsTheWorkerWaiting) {
  addSquare();
  tick();
  ctl->onStartClicked();
  memory = 150ull << 20;
  EXPECT_TRUE(ctl->workerStep());
  const std::string text = platform::toUtf8(fillTextFormat(tr(L"Msg_LowMemory_PressStart"), {L"150"}));
  EXPECT_EQ(logCount(text), 1);
  EXPECT_EQ(prompts, std::vector<std::string>{text});
  ctl->tick();  // the worker's report reaches the job's state machine
  EXPECT_EQ(state(), kJobIdle);
  EXPECT_TRUE(motion.appended.empty());

  memory = 4ull << 30;  // the next job computes again
  motion.runState = kRunArmed;
  ctl->onStartClicked();
  ASSERT_EQ(state(), kJobRunning);
  EXPECT_TRUE(ctl->workerStep());
  EXPECT_FALSE(motion.appended.empty());
}

TEST_F(JobControl, GaugesShowSumOnceAndTheWorkTime) {
  nowMs = 5000;
  ctl->markPanelShown();
  block().workpieceCounter.WorkpieceCount_DoneNum = 17;
  nowMs = 5000 + (2 * 3600 + 3 * 60 + 4) * 1000;
  tick();
  EXPECT_EQ(host.gauges["SUM"], "17");
  host.gauges.clear();
  tick(34);  // 35 ticks of 30 ms: over a second
  EXPECT_EQ(host.gauges.count("SUM"), 0u);
  EXPECT_EQ(host.gauges["TIME"], "02:03:04");
  EXPECT_EQ(host.lastStates, 0);
  nowMs = 5000 + (2 * 60 + 1) * 1000;  // minute 2 of a three-minute cycle
  tick(35);
  EXPECT_EQ(host.lastStates, 1);
}

}  // namespace
}  // namespace manutest

namespace manutest {
namespace {

// The card reports item `item`, `count` motion items into it, at X = x on the square's first side.
void cardAt(ScriptedMotion& motion, int item, int count, double x) {
  motion.context[0] = item;
  motion.context[1] = count;
  motion.position = {x, 0, 0, 0, 0, 0};
}

// The chiller's alarm input and the Stop input in one input word while the job welds (a door or
// an emergency circuit that drives both does this): in one tick the alarm asks for the pause and
// the Stop input stops the job that is pausing. The run's break is settled where the card
// stopped, as after a Stop once paused: the alarm cleared, Break pt. is offered and Continue
// takes the job on from there.
TEST_F(JobControl, AnAlarmAndTheStopInputInOneTickKeepTheBreakPoint) {
  constexpr int kChiller = 8, kStop = 9;
  block().diGroup.alarmDiList = {{kChiller, L"Chiller", 0}};
  block().diGroup.diPorts[kDiStop].port = kStop;
  startRunningJob();
  cardAt(motion, 1, 40, 4.0);
  motion.inputs = 1 << (kChiller - 1) | 1 << (kStop - 1);
  tick();
  EXPECT_EQ(cmdCount("Alarm Trigger Pause"), 1);
  EXPECT_EQ(cmdCount("DI Trigger Stop"), 1);
  EXPECT_EQ(state(), kJobStopRequested);
  motion.motionState = 0;
  motion.runState = kRunStopped;
  tick();
  ASSERT_EQ(state(), kJobIdle);
  CGraphNcDataEng& e = ctl->engine();
  EXPECT_TRUE(e.resumePointSet);
  EXPECT_EQ(e.currentItem, 1);
  EXPECT_NEAR(e.breakPosition.x, 4.0, 1e-9);

  motion.inputs = 0;
  alarms.clearAlarms();
  tick();
  ASSERT_TRUE(ctl->buttons().breakPt);
  ctl->onBreakPointClicked();
  ASSERT_EQ(state(), kJobToBreakPosition);
  motion.runState = kRunFinished;
  tick();
  ASSERT_EQ(state(), kJobPaused);
  const double fraction = e.resumeFraction;
  EXPECT_GT(fraction, 0.0);
  ctl->onStartClicked();
  EXPECT_EQ(state(), kJobRunning);
  EXPECT_EQ(e.runMode, 1);
  EXPECT_EQ(e.currentItem, 1);
  EXPECT_DOUBLE_EQ(e.manualResumeFraction, fraction);
}

// Stop in every stage of a run of the job on the card (running, pausing, stopping already, a
// step): the card is stopped, and once it stands the job is idle with its break point: where the
// card stopped for a run, where it was before for a step.
TEST_F(JobControl, StopInEveryStageOfARunSettlesItsBreakOnceTheCardStands) {
  struct Road {
    const char* name;
    std::function<void()> reach;
    int stage;
  };
  const Road roads[] = {
      {"running", [] {}, kJobRunning},
      {"pausing", [this] { ctl->onPauseClicked(); }, kJobPauseRequested},
      {"stopping", [this] { ctl->onStopClicked(); }, kJobStopRequested},
      {"stepping",
       [this] {
         ctl->onPauseClicked();
         motion.motionState = 0;
         motion.runState = kRunStopped;
         tick();
         ASSERT_EQ(state(), kJobPaused);
         ctl->onForwardClicked();
         ASSERT_EQ(state(), kJobStepForward);
         ctl->workerStep();
         motion.motionState = 1;
         motion.runState = kRunRunning;
         cardAt(motion, 1, 90, 8.0);
         tick();
       },
       kJobStepForward},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    TearDown();
    SetUp();
    cardAt(motion, 0, 0, 0.0);  // where the card stands before the job
    startRunningJob();
    cardAt(motion, 1, 40, 4.0);
    road.reach();
    if (HasFatalFailure()) return;
    ASSERT_EQ(state(), road.stage);
    const int stops = motion.count("stopMotion");
    ctl->onStopClicked();
    EXPECT_EQ(state(), kJobStopRequested);
    EXPECT_EQ(motion.count("stopMotion"), stops + 1);
    motion.motionState = 0;
    motion.runState = kRunStopped;
    tick();
    ASSERT_EQ(state(), kJobIdle);
    const CGraphNcDataEng& e = ctl->engine();
    EXPECT_TRUE(e.resumePointSet);
    EXPECT_EQ(e.currentItem, 1);
    // The run's break where the card stopped; the step's where the pause had left it (the card
    // stood at 4 mm then): both at 4 mm.
    EXPECT_NEAR(e.breakPosition.x, 4.0, 1e-9);
  }
}

// An error of the run while it steps the paused job (here its drawing changed under it): the step
// ends, the job stays paused with the break it had before the step, and the operator is told.
TEST_F(JobControl, ARunErrorDuringAStepLeavesTheJobPausedWithItsBreak) {
  pauseRunningJob();
  CGraphNcDataEng& e = ctl->engine();
  ASSERT_TRUE(e.resumePointSet);
  const JobBreak before = e.saveBreak();
  ctl->onForwardClicked();
  ASSERT_EQ(state(), kJobStepForward);
  addSquare(40.0, 40.0);  // the run finds the job's drawing changed
  const size_t sent = motion.appended.size();
  EXPECT_TRUE(ctl->workerStep());
  EXPECT_EQ(motion.appended.size(), sent);
  tick();
  EXPECT_EQ(state(), kJobPauseRequested);
  motion.runState = kRunStopped;
  tick();
  EXPECT_EQ(state(), kJobPaused);
  EXPECT_TRUE(e.resumePointSet);
  EXPECT_EQ(e.currentItem, before.currentItem);
  EXPECT_EQ(e.resumeFraction, before.resumeFraction);
  EXPECT_EQ(logCount("Msg_Job_DrawingChanged"), 1);
}

}  // namespace
}  // namespace manutest

// The job's state machine walked cell by cell: every stage a job passes through meets every event,
// and each outcome is checked against what the machine must do, not against the table's own
// words: Stop is always taken and ends every job keeping its break point; a run of the job never
// loses its break point; a paused job stays paused until Continue, a step or Stop; Pause and an
// alarm stop every motion and start none; with the link gone nothing waits for the card; a job
// starts only from Idle (Continue from a pause, the next round from the wait between rounds); the
// table never lets a command act where the command table refuses it; the motion module's own
// write of the word (its homing or search run ending) is what the table says too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/core/SysParaHost.h"
#include "app/operation/MachineGate.h"
#include "shared/SysParaBlock.h"

namespace {

using S = JobStage;
using E = JobEvent;

std::vector<S> allStages() {
  std::vector<S> out;
  for (int s = 0; s < kJobStageCount; ++s) out.push_back(static_cast<S>(s));
  return out;
}

std::vector<E> allEvents() {
  std::vector<E> out;
  for (int e = 0; e < kJobEventCount; ++e) out.push_back(static_cast<E>(e));
  return out;
}

bool in(S s, std::initializer_list<S> set) {
  for (S x : set)
    if (x == s) return true;
  return false;
}
bool in(E e, std::initializer_list<E> set) {
  for (E x : set)
    if (x == e) return true;
  return false;
}
bool in(int v, std::initializer_list<int> set) {
  for (int x : set)
    if (x == v) return true;
  return false;
}

// A run of the job's own motion is on the card: its break point is what the card reports.
bool runOnCard(S s) {
  return in(s, {S::Running, S::StepForward, S::StepBackward, S::StopRequested, S::PauseRequested});
}
bool paused(S s) { return in(s, {S::Paused, S::PausedHandMove, S::PausedHoming}); }
// Something moves (or may move) the machine in the stage.
bool moves(S s) {
  return in(s, {S::Manual, S::Running, S::DryRun, S::FrameTrace, S::ToBreakPoint, S::StepForward, S::StepBackward,
                S::Homing, S::PausedHandMove, S::PausedHoming});
}
// Job states in which the machine is driven (not standing, not stopping).
bool driving(int state) {
  return in(state, {kJobManualMotion, kJobRunning, kJobDryRun, kJobFrameTrace, kJobToBreakPosition, kJobStepForward,
                    kJobStepBackward, kJobHoming});
}

struct Cell {
  S stage;
  E event;
  JobTransition t;
  int from() const { return jobStateOf(stage); }
  int to() const { return jobStateAfter(stage, t); }
  bool has(uint32_t action) const { return (t.actions & action) != 0; }
  std::string name() const { return std::string(jobEventName(event)) + " in " + jobStageName(stage); }
};

// Walks every cell; `check` returns an empty text when the cell is sound, else why not.
std::string walk(const std::function<std::string(const Cell&)>& check) {
  std::ostringstream faults;
  for (S s : allStages()) {
    for (E e : allEvents()) {
      const Cell c{s, e, jobTransition(s, e)};
      const std::string why = check(c);
      if (!why.empty()) faults << c.name() << ": " << why << "\n";
    }
  }
  return faults.str();
}

TEST(JobTransitionTable, EveryCellIsDefinedAndEveryRowIsItsEvent) {
  for (int e = 0; e < kJobEventCount; ++e) {
    const JobEventRow& row = jobTransitionTable()[static_cast<size_t>(e)];
    EXPECT_EQ(static_cast<int>(row.event), e) << row.name;
  }
  EXPECT_EQ(walk([](const Cell& c) -> std::string {
              if (c.t.next == kJobUndefined) return "no cell";
              if (c.t.next < kJobRefused || c.t.next > kJobLoopWait) return "not a job state";
              if (!c.t.taken() && c.t.actions != 0) return "a refused cell acts";
              return {};
            }),
            "");
  // Every stage is one column, found from the word and what the controller knows.
  for (S s : allStages()) {
    JobStageFlags flags;
    flags.handMove = s == S::PausedHandMove;
    flags.homing = s == S::PausedHoming;
    flags.loopHeld = s == S::LoopHeld;
    EXPECT_EQ(jobStageOf(jobStateOf(s), flags), s) << jobStageName(s);
  }
}

// Stop is one click away in every stage: taken, it stops the card (a simulation never reaches
// it), ends the loop and leaves nothing driven; a run of the job (also one that is pausing or
// stepping) waits for the card's stop to settle its break point; a paused job ends keeping its
// own.
TEST(JobTransitionTable, StopEndsEveryJobKeepingItsBreakPoint) {
  EXPECT_EQ(walk([](const Cell& c) -> std::string {
              if (c.event != E::Stop) return {};
              if (!c.t.taken()) return "refused";
              if (driving(c.to())) return "the machine is still driven after it";
              if (c.stage != S::Simulating && !c.has(kJobActStopCard)) return "the card is not stopped";
              if (!c.has(kJobActLoopOff) || !c.has(kJobActEndRun)) return "the loop or the run goes on";
              if (runOnCard(c.stage) && c.to() != kJobStopRequested) return "the run's break is not settled at its stop";
              if (paused(c.stage) && c.to() != kJobStopWhilePaused) return "the paused job does not end with its break";
              return {};
            }),
            "");
}

// Pause and an alarm: every motion stops (a move by hand and a homing in a pause too), nothing
// starts; a run of the job pauses with its break, a paused job stays paused, the wait between
// rounds holds.
TEST(JobTransitionTable, PauseAndAnAlarmStopEveryMotionAndKeepTheJob) {
  EXPECT_EQ(walk([](const Cell& c) -> std::string {
              if (!in(c.event, {E::Pause, E::Alarm})) return {};
              if (!c.t.taken()) return "refused";
              if (driving(c.to())) return "the machine is driven after it";
              if (moves(c.stage) && !c.has(kJobActStopCard)) return "the motion is not stopped";
              if (in(c.stage, {S::Idle, S::Paused, S::LoopWait, S::LoopHeld}) &&
                  !c.has(kJobActStopCard | kJobActStopIfMoving))
                return "a move there is not stopped";
              if (in(c.stage, {S::Running, S::StepForward, S::StepBackward}) && c.to() != kJobPauseRequested)
                return "the run does not pause with its break";
              if (runOnCard(c.stage) && c.to() != kJobPauseRequested && c.to() != kJobStopRequested)
                return "the run's break is dropped";
              if (paused(c.stage) && c.to() != kJobPaused) return "the paused job is not paused after it";
              if (c.stage == S::LoopWait && (c.to() != kJobLoopWait || !c.has(kJobActHoldLoop)))
                return "the wait between rounds is not held";
              if (c.stage == S::LoopHeld && c.to() != kJobLoopWait) return "the held wait ends";
              return {};
            }),
            "");
}

// Whatever meets a run of the job on the card, its break point is kept: the run waits for the
// card's stop (a stop or a pause requested), settles its break where the card stopped or was last
// seen, or ran to its end.
TEST(JobTransitionTable, NoEventLosesTheBreakOfARunOnTheCard) {
  EXPECT_EQ(walk([](const Cell& c) -> std::string {
              if (!runOnCard(c.stage) || !c.t.taken() || c.event == E::ControllerStarted) return {};
              if (c.to() == c.from() || c.to() == kJobStopRequested || c.to() == kJobPauseRequested) return {};
              if (c.has(kJobActSettle | kJobActBreakOff)) return {};
              if (in(c.event, {E::JobFinished, E::RoundFinished}) && c.has(kJobActDisarm)) return {};
              if (c.event == E::NoMemoryStart && c.has(kJobActDisarm)) return {};  // nothing was sent
              return "leaves the run without settling its break";
            }),
            "");
  // The card's stop completes what waits for it; a run's break is settled then.
  for (S s : {S::StopRequested, S::PauseRequested, S::StopWhilePaused, S::StopDryRunOrTrace}) {
    const Cell c{s, E::CardStopped, jobTransition(s, E::CardStopped)};
    EXPECT_FALSE(jobStateAwaitsCardStop(c.to())) << c.name();
    if (runOnCard(s)) {
      EXPECT_TRUE(c.has(kJobActSettle)) << c.name();
    }
  }
  EXPECT_EQ(jobStateAfter(S::PauseRequested, jobTransition(S::PauseRequested, E::CardStopped)), kJobPaused);
  // A stage that waits for the card's stop is left only by that stop, by the link's loss (no
  // stop will arrive), or by a Stop that turns a pause into a stop.
  EXPECT_EQ(walk([](const Cell& c) -> std::string {
              if (!jobStateAwaitsCardStop(c.from()) || !c.t.taken() || c.to() == c.from()) return {};
              if (in(c.event, {E::CardStopped, E::LinkLost, E::CardRestarted, E::ControllerStarted})) return {};
              if (in(c.event, {E::Stop, E::DrawingChanged}) && c.to() == kJobStopRequested) return {};
              return "leaves before the card has stopped";
            }),
            "");
}

// A paused job stays paused with its break whatever happens (an alarm, a move by hand ended or
// stopped, a homing, a link loss, a restarted card, any input, what the worker reports) until
// Continue, a step or Stop (or its drawing changed, which ends it as Stop does).
TEST(JobTransitionTable, APausedJobStaysPausedUntilContinueAStepOrStop) {
  EXPECT_EQ(walk([](const Cell& c) -> std::string {
              if (!paused(c.stage) || !c.t.taken()) return {};
              if (in(c.event, {E::Start, E::StepForward, E::StepBackward, E::Stop, E::DrawingChanged,
                               E::ControllerStarted}))
                return {};
              if (c.to() != kJobPaused) return "the paused job is left";
              return {};
            }),
            "");
  // Continue, a step: only from a pause that stands (no move by hand, no homing under way).
  for (E e : {E::Start, E::StepForward, E::StepBackward}) {
    EXPECT_FALSE(jobTransition(S::PausedHandMove, e).taken()) << jobEventName(e);
    EXPECT_FALSE(jobTransition(S::PausedHoming, e).taken()) << jobEventName(e);
  }
}

// With the link gone no run state arrives: nothing waits for the card, nothing is driven, the
// shutter counts as closed; a run of the job breaks off and pauses (its break from what the card
// last reported), a stop requested ends, a paused job stays paused, the wait between rounds ends.
TEST(JobTransitionTable, ALinkLossOrARestartedCardPausesTheRunAndWaitsForNothing) {
  EXPECT_EQ(walk([](const Cell& c) -> std::string {
              if (!in(c.event, {E::LinkLost, E::CardRestarted})) return {};
              if (!c.t.taken()) return "refused";
              if (jobStateAwaitsCardStop(c.to())) return "waits for a card that is gone";
              if (driving(c.to())) return "drives the machine";
              if (!c.has(kJobActShutterOff)) return "the shutter still counts as open";
              if (runOnCard(c.stage) && !c.has(kJobActBreakOff)) return "the run's break is not taken from the card";
              if (runOnCard(c.stage) && c.stage != S::StopRequested && c.to() != kJobPaused)
                return "the run is not paused";
              if ((paused(c.stage) || c.stage == S::ToBreakPoint) && c.to() != kJobPaused)
                return "the paused job is not paused";
              return {};
            }),
            "");
}

// A job starts only from Idle: Continue from a pause that stands, a step from there, the next
// round from the wait between rounds; every run of the job arms the card's buffer keeping the
// break before it, every step likewise.
TEST(JobTransitionTable, AJobStartsOnlyFromIdleAContinueOrTheNextRound) {
  EXPECT_EQ(walk([](const Cell& c) -> std::string {
              if (!c.t.taken() || c.to() == c.from()) return {};
              const int to = c.to();
              if (to == kJobRunning) {
                const bool fromIdle = c.stage == S::Idle && in(c.event, {E::Start, E::PlcRelease, E::NextRound});
                const bool resumed = c.stage == S::Paused && c.event == E::Start;
                const bool round = in(c.stage, {S::LoopWait, S::LoopHeld}) && c.event == E::NextRound;
                if (!fromIdle && !resumed && !round) return "a run starts here";
                if (!c.has(kJobActArmRun)) return "the run is not armed with its break kept";
              }
              if (to == kJobStepForward || to == kJobStepBackward) {
                if (c.stage != S::Paused) return "a step starts here";
                if (!c.has(kJobActArmStep)) return "the step is not armed with its break kept";
              }
              if (in(to, {kJobDryRun, kJobFrameTrace, kJobSimulating, kJobToBreakPosition, kJobHoming})) {
                const bool dryRound = to == kJobDryRun && in(c.stage, {S::LoopWait, S::LoopHeld}) &&
                                      c.event == E::NextDryRound;
                if (c.stage != S::Idle && !dryRound) return "a job of its own starts here";
                if (in(to, {kJobDryRun, kJobToBreakPosition}) && !c.has(kJobActArm)) return "the buffer is not armed";
              }
              if (to == kJobManualMotion && c.stage != S::Idle) return "a move by hand takes the job's place";
              return {};
            }),
            "");
  // The inputs that start a job act at idle only; an input process never changes the job state.
  for (S s : allStages()) {
    EXPECT_EQ(jobTransition(s, E::StationStart).taken(), s == S::Idle) << jobStageName(s);
    EXPECT_EQ(jobTransition(s, E::PlcRelease).taken(), s == S::Idle) << jobStageName(s);
    const JobTransition process = jobTransition(s, E::InputProcess);
    EXPECT_TRUE(process.taken() && process.next == kJobStay && process.actions == 0) << jobStageName(s);
  }
}

// What the worker reports never drops a job: a run that failed ends with its break (a step's
// failure keeps the job paused), a measuring step's pause pauses the run, a Continue or step
// without memory leaves the job paused where it was; nothing of it leaves a paused job.
TEST(JobTransitionTable, TheWorkersReportsKeepTheBreak) {
  EXPECT_EQ(walk([](const Cell& c) -> std::string {
              if (!in(c.event, {E::RunFailed, E::MeasureFailed, E::NoMemoryResume, E::NoMemoryStart})) return {};
              if (!c.t.taken()) return "refused";
              if (c.to() != c.from() && driving(c.to())) return "drives the machine";
              if (paused(c.stage) && c.to() != kJobPaused) return "the paused job is left";
              if (in(c.stage, {S::StepForward, S::StepBackward}) && c.event != E::NoMemoryStart &&
                  c.to() != kJobPauseRequested && !(c.to() == kJobPaused && c.has(kJobActSettle)))
                return "the step's failure does not leave the job paused with its break";
              if (c.stage == S::Running && c.event == E::RunFailed && c.to() != kJobStopRequested)
                return "the failed run does not settle its break at its stop";
              if (c.stage == S::Running && c.event == E::MeasureFailed && c.to() != kJobPauseRequested)
                return "the run does not pause";
              if (c.stage == S::Running && c.event == E::NoMemoryResume && !(c.to() == kJobPaused && c.has(kJobActSettle)))
                return "the Continue without memory does not keep the pause";
              return {};
            }),
            "");
}

// The table never lets a command act where the command table refuses it in the stage's phase.
// The one exception is the table's own: the homing a paused job waits for (the handler lets it
// only when the machine lost its position) and Continue of a held wait between rounds.
TEST(JobTransitionTable, CommandsActOnlyWhereTheCommandTableLetsThem) {
  const std::pair<E, JobCommand> commands[] = {
      {E::Start, JobCommand::Start},           {E::IdleRun, JobCommand::IdleRun},
      {E::FrameTrace, JobCommand::FrameTrace}, {E::Simulate, JobCommand::Simulate},
      {E::GoToBreakPoint, JobCommand::GoToBreakPoint}, {E::StepForward, JobCommand::StepForward},
      {E::StepBackward, JobCommand::StepBackward}, {E::Home, JobCommand::FindHome},
      {E::HandMove, JobCommand::Jog},          {E::FocusSearch, JobCommand::FindFocus},
      {E::ResumeAtPick, JobCommand::ResumeAtPick}};
  for (const auto& [event, command] : commands) {
    for (S s : allStages()) {
      if (!jobTransition(s, event).taken()) continue;
      if (event == E::Home && s == S::Paused) continue;
      if (event == E::Start && s == S::LoopHeld) continue;
      EXPECT_EQ(jobCommandRefusal(command, jobPhaseOf(jobStateOf(s))), nullptr)
          << jobEventName(event) << " taken in " << jobStageName(s);
    }
  }
}

// The motion module sets the word to Idle itself when its homing or search run ends, by
// compare-exchange from Homing or Manual only: the table has those cells, and leaves every other
// stage to that event as it is (the module's write cannot end a job).
TEST(JobTransitionTable, TheModulesEndOfRunIsTheTablesToo) {
  for (S s : allStages()) {
    const int homed = jobStateAfter(s, jobTransition(s, E::HomingEnded));
    const int handEnded = jobStateAfter(s, jobTransition(s, E::HandMoveEnded));
    EXPECT_EQ(homed, s == S::Homing ? kJobIdle : jobStateOf(s)) << jobStageName(s);
    EXPECT_EQ(handEnded, s == S::Manual ? kJobIdle : jobStateOf(s)) << jobStageName(s);
  }
}

// The word is written by compare-exchange: the motion module's end of its run, written by its own
// thread while an event is applied, is never lost nor leaves a homing that nobody ends.
TEST(JobTransitionTable, ApplyingAnEventBesideTheModulesEndOfRunLeavesAConsistentWord) {
  SysParaBlock& block = *getSysParaBlock();
  for (int round = 0; round < 500; ++round) {
    for (E event : {E::Home, E::Pause, E::Stop, E::HomingEnded}) {
      block.work.JobState = kJobHoming;
      std::thread module([&] {
        int own = kJobHoming;
        block.work.JobState.compare_exchange_strong(own, kJobIdle);
      });
      const JobStep step = applyJobEvent(block, event);
      module.join();
      // A new homing follows the module's end only when it read that end; anything else ends
      // the homing.
      const int want = event == E::Home && step.taken ? kJobHoming : kJobIdle;
      EXPECT_EQ(block.work.JobState.load(), want) << jobEventName(event);
      if (event == E::Home) {
        EXPECT_EQ(step.taken, step.from == kJobIdle);
      }
    }
  }
  block.work.JobState = kJobIdle;
}

// The program writes the job state word in one place: the transition's compare-exchange. The
// motion module's end of its run, a parameter record's copy (which writes back the value it read;
// parameters change only with no job under way) and the word's declaration with its first value
// are the other writes of the word in the sources.
TEST(JobTransitionTable, TheWordIsWrittenOnlyByTheTransition) {
  namespace fs = std::filesystem;
  const std::regex write(R"(JobState\s*(=[^=]|\.store|\.exchange|\.compare_exchange|\.fetch_))");
  const std::vector<std::string> allowed = {"app/operation/MachineGate.cpp", "modules/motion/Core/Homing.cpp",
                                            "app/params/BlockRestore.cpp", "shared/SysParaBlock.h"};
  std::vector<std::string> writers;
  for (const char* dir : {"app", "modules", "shared", "handwheel", "drawing_reader", "platform"}) {
    const fs::path root = fs::path(K7M_SOURCE_DIR) / dir;
    if (!fs::exists(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      const std::string body = text.str();
      if (!std::regex_search(body, write)) continue;
      const std::string rel = fs::relative(entry.path(), K7M_SOURCE_DIR).generic_string();
      if (std::find(allowed.begin(), allowed.end(), rel) == allowed.end()) writers.push_back(rel);
    }
  }
  EXPECT_EQ(writers, std::vector<std::string>{});
}

}  // namespace

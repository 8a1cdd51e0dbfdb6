// Job control of the machining controller: the run commands, the tick and its completions, the
// loop rounds.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/TextFormat.h"
#include "app/model/ViewOverlayPort.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/operation/MachiningText.h"
#include "app/operation/ManuController.h"
#include "shared/SysParaBlock.h"

namespace {

const wchar_t* const kResetRefused = L"Reset coordination,go on please";

std::wstring roundText(const JobLoop& loop) {
  return fillTextFormat(tr(L"Msg_Labe_WorkTime:x"), {std::to_wstring(loop.totalRounds - loop.remainingRounds + 1),
                                                     std::to_wstring(loop.totalRounds)});
}


}  // namespace

// ---------------------------------------------------------------------------------------------
// Run commands

void ManuController::onStartClicked() {
  if (jobState() == kJobLoopWait && loop_.held) {
    // Continue after a Pause in the wait between rounds: the next round now.
    if (refused(startRefusal()) || !transition(JobEvent::Start).taken) return;
    if (loop_.infinite || --loop_.remainingRounds > 0) {
      restartLoop(loop_.idleRun);
    } else {
      endLoopWait(nullptr);
    }
    return;
  }
  if (!jobAllows(JobCommand::Start) || refused(startRefusal())) return;
  // A jog still held or a homing in the pause: nothing of the paused job is touched (its break
  // point, the shutter) before the start is taken.
  if (!eventTaken(JobEvent::Start) && refused(L"Msg_Refused_Busy")) return;
  // Continue in a pause, a new job only from Idle: the caption follows the same state.
  const bool fresh = jobState() == kJobIdle;
  if (fresh && !engine_.resetAxisCoordinates(AxisPosition{}, true)) {
    showPrompt(kResetRefused);
    return;
  }
  if (!fresh && !memoryForComputation(true)) return;  // the paused job stays as it is
  engine_.prepareStart(false, fresh);
  engine_.manualResumeFraction = -1.0;
  if (fresh) {
    if (!checkBeforeStart(true)) return;
    if (block().soft.IsHintBoxStartWork && showPrompt(tr(L"Msg_SureStartWork"), PromptButtons::YesNo) != PromptAnswer::Yes) {
      return;
    }
    block().work.isDryRun = false;
    engine_.runMode = 0;
    engine_.currentItem = 0;
    // Workpiece plan: reached whenever the done count is at or beyond the plan.
    WorkpieceCounter& plan = block().workpieceCounter;
    if (plan.WorkpieceCount_Enable && plan.WorkpieceCount_DoneNum >= plan.WorkpieceCount_PlanNum) {
      if (plan.WorkpieceCount_DonePlanDoWhat == 1) {
        showPrompt(tr(L"Msg_Hint_WorkPlanDone"));
        return;
      }
      const std::wstring question = tr(L"Msg_Hint_WorkPlanDone") + L", " + tr(L"Msg_Hint_WorkPlanDone_IsContinueWork");
      if (showPrompt(question, PromptButtons::YesNo) != PromptAnswer::Yes) return;
    }
    if (plan.WorkpieceCount_Enable) {
      const int rounds = std::min(block().work.loopCount, plan.WorkpieceCount_PlanNum - plan.WorkpieceCount_DoneNum);
      block().work.loopCount = rounds > 0 ? rounds : 1;
    }
    if (!eventTaken(JobEvent::Start)) return;  // the job state changed while a question was open
    armLoop(false);
    if (loop_.active && !loop_.infinite) log(roundText(loop_), kLogGreen);
    transition(JobEvent::Start);
    engine_.resumeFraction = -2.0;
    if (block().soft.EnableDebugLog) log(tr(L"Msg_ProcessDataWasCalculating"), kLogGrey);
    cmdLog(L"Start Button Down");
  } else {
    if (endJobOfChangedDrawing()) return;
    engine_.runMode = 1;
    loop_.active = true;
    if (engine_.currentItem < 0) {
      engine_.currentItem = 0;
      engine_.resumeFraction = -2.0;
    }
    if (engine_.currentItem >= engine_.itemCount) {
      onStopClicked();  // nothing is left to run
      return;
    }
    if (engine_.resumeFraction > 0 && engine_.resumeFraction < 1) engine_.manualResumeFraction = engine_.resumeFraction;
    if (!transition(JobEvent::Start).taken) return;
    cmdLog(L"Continue Button Down");
  }
  wakeWorker();
  if (services_.view) {
    services_.view->showResumeMarks(false);
    services_.view->clearRunTrace();
  }
}

void ManuController::requestPause() {
  // Every motion stops (the job's, a step's, a move by hand, a homing); a paused job keeps its
  // break point and the wait between rounds holds (the job state machine's Pause row).
  transition(JobEvent::Pause);
}

void ManuController::onPauseClicked() {
  requestPause();
  cmdLog(L"Pause Button Down");
}

void ManuController::pauseLocal() {
  // A run of the job breaks off (its break is placed once the worker has left it, in the tick)
  // and pauses; a paused job keeps the break it has; no job: Idle.
  const JobStep step = transition(JobEvent::LinkLost);
  if (step.from == kJobLoopWait) log(tr(L"Msg_Loop_EndedLinkLost"), kLogDarkRed);
}

void ManuController::breakOffArmedRun() {
  if (!armed_.active || armed_.linkLost) return;
  armed_.linkLost = true;
  // The last context and position the card reported while linked: the card may run on alone,
  // but its stop record names an earlier stop until it is read again.
  armed_.lastSeen = engine_.cardNow();
}

void ManuController::onStopClicked() {
  // Taken in every state: a run of the job (also one that is pausing) settles its break once the
  // card has stopped, a paused job ends keeping its break, with the link down at once. The run
  // ends here; the worker clears `running` once it has returned, and no start is accepted before
  // (a run waiting for buffer room or a vision answer must not stream on).
  transition(JobEvent::Stop);
  if (services_.view) {
    services_.view->setMoving(false);
    services_.view->setSimulating(false);
    services_.view->clearSimTrack();
  }
  cmdLog(L"Stop Button Down");
  engine_.undoTemporaryCorrections();  // under the drawing's lock: the run may still copy segments
  // The marks changed; a view sees an undone correction as a change of the drawing itself.
  if (services_.view) services_.view->requestOverlayRedraw();
}

void ManuController::onIdleRunClicked() {
  if (!jobAllows(JobCommand::IdleRun) || refused(startRefusal())) return;
  if (!engine_.resetAxisCoordinates(AxisPosition{}, true)) {
    showPrompt(kResetRefused);
    return;
  }
  engine_.prepareStart(true, true);
  if (!checkBeforeStart(true)) return;
  block().work.isDryRun = true;
  engine_.runMode = 0;
  engine_.currentItem = 0;
  if (!eventTaken(JobEvent::IdleRun)) return;
  armLoop(true);
  if (loop_.active) log(roundText(loop_), kLogGreen);
  transition(JobEvent::IdleRun);
  wakeWorker();
  cmdLog(L"Idle Start Button Down");
}

void ManuController::onFrameClicked() {
  if (!jobAllows(JobCommand::FrameTrace) || refused(startRefusal())) return;
  engine_.prepareStart(false, true);
  if (!checkBeforeStart(true)) return;
  {
    // The frame's job and its state with the wheel held off: no wheel move runs as the frame's.
    std::lock_guard<std::mutex> lock(wheel_.mutex());
    if (eventTaken(JobEvent::FrameTrace) && engine_.runBoundingBox()) transition(JobEvent::FrameTrace);
  }
  cmdLog(L"Graph Max Box Button Down");
}

void ManuController::onSimulateClicked() {
  if (!jobAllows(JobCommand::Simulate) || (motionState_ != 0 && motionState_ != -1) || viewLoading() || engineRunning()) return;
  engine_.resetAxisCoordinates(engine_.alignPosition, true);
  engine_.alignAndCheckWorkArea(nullptr);
  if (services_.host) services_.host->zoomExtents();
  engine_.loadMotionParams();
  engine_.buildJob(stationPort_);
  lastStationPort_ = stationPort_;
  if (engine_.itemCount < 1) {
    showPrompt(tr(L"Msg_NoGraphic_CannotStart"));
    return;
  }
  engine_.runMode = 0;
  // The view is ready for the track before the worker is woken: on a busy machine the worker may
  // append the whole track before this thread runs on.
  if (services_.view) {
    services_.view->clearSimTrack();
    services_.view->setSimulating(true);
    services_.view->setMoving(true);
  }
  if (!transition(JobEvent::Simulate).taken) return;
  wakeWorker();
  if (block().soft.EnableDebugLog) log(tr(L"Msg_ProcessDataWasCalculating"), kLogGrey);
}

void ManuController::onBreakPointClicked() {
  if (!jobAllows(JobCommand::GoToBreakPoint) || !engine_.resumePointSet) return;
  if (!engine_.allGraphsReady()) {
    showPrompt(tr(L"Msg_BreakPtError_ManualSetBreakPt"));
    engine_.resumePointSet = false;
    return;
  }
  if (refused(startRefusal()) || !engine_.resumePointSet) return;
  if (engine_.breakCommand != getCmdDeque().current()) return;  // the drawing changed since the break
  engine_.loadMotionParams();
  engine_.prepareStart(false, true);
  AxisPosition from;
  motion_->getAxisPosition(&from);
  std::vector<MotionItem> items;
  engine_.idleMoveItems(items, from, engine_.breakPosition);
  if (!transition(JobEvent::GoToBreakPoint).taken) return;
  MotionItem end;
  end.kind = MotionItemKind::End;
  items.push_back(end);
  motion_->updateConstraintState();
  motion_->appendMotionItems(true, &items, false, 0);
  engine_.resumePointSet = true;
  cmdLog(L"Find break position Button Down");
}

void ManuController::setBreakPointAt(const Point2d& point, int passNumber, double fraction) {
  if (!jobAllows(JobCommand::ResumeAtPick, false) || breakUnsettled()) return;
  if (!transition(JobEvent::ResumeAtPick).taken) return;
  engine_.setResumePoint(point, passNumber, fraction);
}

void ManuController::skipPathAndContinue() {
  skipFailedVisionPath();
  onStartClicked();
}

bool ManuController::endJobOfChangedDrawing() {
  if (engine_.jobMatchesDrawing()) return false;
  log(tr(L"Msg_Job_DrawingChanged"), kLogRed);
  errorLog(L"The drawing was changed after the job was built: the job was ended");
  engine_.resumePointSet = false;
  engine_.plcPauseState = 0;
  transition(JobEvent::DrawingChanged);
  if (services_.view) {
    services_.view->showResumeMarks(false);
    services_.view->clearRunTrace();
  }
  redrawView();
  return true;
}

void ManuController::onForwardClicked() { stepPausedJob(true); }

void ManuController::onBackwardClicked() { stepPausedJob(false); }

void ManuController::stepPausedJob(bool forward) {
  if (!jobAllows(forward ? JobCommand::StepForward : JobCommand::StepBackward)) return;
  if (refused(startRefusal()) || !(forward ? engine_.canStepForward() : engine_.canStepBackward())) return;
  if (jobState() != kJobPaused) return;
  if (!eventTaken(forward ? JobEvent::StepForward : JobEvent::StepBackward) && refused(L"Msg_Refused_Busy")) return;
  if (endJobOfChangedDrawing()) return;
  engine_.loadMotionParams();
  engine_.runMode = forward ? 2 : 3;
  engine_.stepLength = block().work.ForwardBackwardLength;
  if (engine_.stepLength < 0.1) return;
  if (!memoryForComputation(true)) return;
  if (!transition(forward ? JobEvent::StepForward : JobEvent::StepBackward).taken) return;
  wakeWorker();
}

// ---------------------------------------------------------------------------------------------
// Tick

void ManuController::tick() {
  // What the worker reported since the last tick, before anything reads the job state.
  takeWorkerEvents();
  if (motion_->isConnected()) {
    noteArmedRunMoved();
    onTickConnected();
  } else {
    onTickDisconnected();
  }
  // A run the link cut off: its break once the worker has left it.
  if (armed_.active && armed_.linkLost && !engineRunning() && settleArmedRun() != 0) {
    errorLog(tr(L"Log_BreakPointNotFound"), block().soft.EnableGeneralLog ? 1 : 0);
  }
  // Automatic mode takes no keys: a key held when it began must not keep its axis moving.
  if (block().soft.autoModeState > 1) releaseKeyJogs();
  updateButtons();
  if (jobState() == kJobSimulating) advanceSimulation();
  refreshGauges();
  uiElapsedMs_ += block().soft.UIRefreshCycle;
}

void ManuController::advanceSimulation() {
  const double speed = block().work.simulationSpeed;
  const int n = std::isfinite(speed) ? static_cast<int>(std::clamp(speed, 0.0, 1e6)) : 0;
  bool atEnd = true;
  if (services_.view) atEnd = n > 0 ? !services_.view->advanceSimTrack(n) : false;
  if (atEnd && !engineRunning()) {
    transition(JobEvent::SimulationEnded);
    if (services_.view) {
      services_.view->setMoving(false);
      services_.view->setSimulating(false);
      services_.view->clearSimTrack();
    }
  }
  if (services_.view) services_.view->requestOverlayRedraw();
}

void ManuController::refreshGauges() {
  IManuHost* host = services_.host;
  if (sumGaugeDirty_) {
    sumGaugeDirty_ = false;
    if (host) host->setGaugeValue(L"SUM", std::to_wstring(block().workpieceCounter.WorkpieceCount_DoneNum));
  }
  if (uiElapsedMs_ > 999) {
    const uint32_t s = (nowMs() - static_cast<uint32_t>(block().workTimeStartTick)) / 1000u;
    wchar_t text[32];
    std::swprintf(text, 32, L"%02u:%02u:%02u", s / 3600u, (s % 3600u) / 60u, s % 60u);
    if (host) host->setGaugeValue(L"TIME", text);
    uiElapsedMs_ = 0;
    if ((s / 60u) % 3u == 2u && host) host->saveLastSysState();
  }
}

void ManuController::markPanelShown() { block().workTimeStartTick = static_cast<int>(nowMs()); }

void ManuController::completeJobs() {
  const int runState = motion_->getRunState();
  int state = jobState();
  // Job end.
  if ((state == kJobRunning || state == kJobDryRun || state == kJobFrameTrace) && motionState_ == 0 &&
      runState == kRunFinished) {
    bool homing = false;
    if (state == kJobRunning) {
      if (!loop_.active || loop_.remainingRounds == loop_.totalRounds) {
        const int ms = motion_->getRunTimeMs();
        log(fillTextFormat(tr(L"Msg_Labe_Data_ActualProcessTime"),
                           {std::to_wstring(ms / 60000), fixedText((ms % 60000) * 0.001, 3)}),
            kLogGrey);
      }
      if (block().work.LaserGateIsAutoInManu) {
        motion_->setLaserShutter(false);
        if (block().work.EnableAuxLaser) motion_->setOutput(outputPort(kDoAuxLaserGate), false);
      }
      if (engine_.plcPauseState == 1) {
        engine_.plcPauseState = 2;  // ended at a pause-until-input step: not a workpiece
      } else {
        ++block().workpieceCounter.WorkpieceCount_DoneNum;
        if (services_.host) {
          services_.host->setGaugeValue(L"SUM", std::to_wstring(block().workpieceCounter.WorkpieceCount_DoneNum));
        }
      }
      homing = motion_->startHoming(nullptr, true);
    }
    if (services_.view) {
      services_.view->clearSimTrack();
      services_.view->clearRunTrace();
      services_.view->requestOverlayRedraw();
    }
    // A loop with rounds to go waits for its next round: the wait is part of the job. The run
    // ran to its end: nothing of it to settle.
    const bool nextRound = state != kJobFrameTrace && loop_.active && (loop_.infinite || loop_.remainingRounds > 1);
    loop_.held = false;
    transition(nextRound ? JobEvent::RoundFinished : JobEvent::JobFinished);
    if (nextRound) {
      log(fillTextFormat(tr(L"Msg_Loop_WaitNextRound"), {fixedText(std::max(0.0, loop_.intervalS), 1)}), kLogGreen);
    }
    if (services_.view) services_.view->setMoving(false);
    if (homing) {
      loop_.intervalS = std::max(0.5, loop_.intervalS);
      return;
    }
    state = jobState();
  }
  // Step end: the step's resume point holds once the card has ended it and the worker left it.
  if ((state == kJobToBreakPosition || state == kJobStepForward || state == kJobStepBackward) && motionState_ == 0 &&
      runState == kRunFinished && !engineRunning()) {
    state = transition(JobEvent::JobFinished).to;
  }
  // Stop and pause end.
  if (state == kJobStopRequested || state == kJobPauseRequested || state == kJobStopWhilePaused ||
      state == kJobStopDryRunOrTrace) {
    if (motionState_ != 0) return;
    const bool ofTheRun = state == kJobStopRequested || state == kJobPauseRequested;
    // The worker writes the resume point while it runs: the break is settled after it left.
    if (runState == kRunStopped && !(ofTheRun && engineRunning())) {
      motion_->getAxisPositionKeep(&lastPosition_);
      if (ofTheRun) clock().sleepMs(100);
      settleFound_ = 0;
      const int next = transition(JobEvent::CardStopped).to;  // a run's break settled where the card stopped
      const int found = settleFound_;
      if (ofTheRun && block().work.LaserGateIsAutoInManu) {
        motion_->setLaserShutter(false);
        if (block().work.EnableAuxLaser) motion_->setOutput(outputPort(kDoAuxLaserGate), false);
      }
      if (found != 0) errorLog(tr(L"Log_BreakPointNotFound"), block().soft.EnableGeneralLog ? 1 : 0);
      if (next != kJobPaused && services_.view) {
        services_.view->clearRunTrace();
        services_.view->requestOverlayRedraw();
      }
    }
  }
  // Loop restart: the next round waits for the homing after the job; a held wait for Continue.
  if (motionState_ == 0 && runState == kRunFinished && !(jobState() == kJobLoopWait && loop_.held)) {
    if (loop_.active && loop_.intervalS <= 0 && motion_->isWorkerBusy()) return;
    if (loop_.active && loop_.intervalS <= 0 && (loop_.infinite || --loop_.remainingRounds > 0)) {
      restartLoop(loop_.idleRun);
      if (jobState() != kJobIdle && jobState() != kJobLoopWait) return;  // the next round runs: its pause counts from its end
    }
    loop_.intervalS -= block().soft.UIRefreshCycle * 0.001;
  }
  // The wait ended without a next round (the loop was ended meanwhile).
  if (jobState() == kJobLoopWait && !loop_.active) endLoopWait(L"Msg_Loop_EndedCannotStart");
}

void ManuController::endLoopWait(const wchar_t* why) {
  const JobStep step = transition(JobEvent::LoopEnded);
  loop_.held = false;
  if (step.from == kJobLoopWait && why) log(tr(why), kLogDarkRed);
}

// ---------------------------------------------------------------------------------------------
// Loops

void ManuController::armLoop(bool idle) {
  const int rounds = block().work.loopCount;
  loop_.totalRounds = loop_.remainingRounds = rounds;
  loop_.intervalS = block().work.loopInterval;
  loop_.idleRun = idle;
  // -1 is endless; 1, 0 or another count below one is a single run.
  loop_.active = rounds > 1 || rounds == -1;
  loop_.infinite = rounds == -1;
}

void ManuController::refreshLoopRecord() {
  loop_.totalRounds = block().work.loopCount;
  loop_.intervalS = block().work.loopInterval;
}

void ManuController::restartLoop(bool idle) {
  // A paused job is never replaced by a round from its start: the loop ends there.
  if (engine_.itemCount < 1 || !startAllowed() || !eventTaken(idle ? JobEvent::NextDryRound : JobEvent::NextRound) ||
      preStartCheckBusy_) {
    endLoopWait(L"Msg_Loop_EndedCannotStart");
    return;
  }
  // The drawing changed between two rounds: the loop ends.
  if (endJobOfChangedDrawing()) return;
  if (services_.host) services_.host->zoomExtents();
  engine_.resetAxisCoordinates(AxisPosition{}, true);
  engine_.runMode = 0;
  engine_.currentItem = 0;
  engine_.prepareStart(idle, true);
  engine_.resumeFraction = -2.0;
  loop_.intervalS = block().work.loopInterval;
  if (!loop_.infinite) log(roundText(loop_), kLogGreen);
  engine_.resumePointSet = false;
  if (!transition(idle ? JobEvent::NextDryRound : JobEvent::NextRound).taken) return;
  wakeWorker();
  if (block().soft.EnableDebugLog) log(tr(L"Msg_ProcessDataWasCalculating"), kLogGrey);
}

void ManuController::onLoopRoundsEdited(std::wstring_view text) {
  const std::wstring digits = filterNumber(text, false);
  if (!digits.empty()) {
    try {
      const long long v = std::stoll(digits);
      block().work.loopCount = static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    } catch (...) {
      // too many digits for a number: the setting stays
    }
  }
  refreshLoopRecord();
}

void ManuController::onLoopIntervalEdited(std::wstring_view text) {
  const std::wstring digits = filterNumber(text, true);
  if (!digits.empty()) {
    const std::string narrow(digits.begin(), digits.end());
    double v = 0.0;
    const auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), v);
    if (ec == std::errc() && std::isfinite(v)) block().work.loopInterval = v;
  }
  refreshLoopRecord();
}

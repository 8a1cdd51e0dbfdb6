// The machining controller and the machine: connection, alarms, input triggers, button states
// and the controller version check.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cwchar>
#include <set>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/core/TextFormat.h"
#include "app/model/ViewOverlayPort.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/FirmwareUpgrade.h"
#include "app/operation/MachineGate.h"
#include "app/operation/ManuController.h"
#include "app/operation/PlcSteps.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "shared/SysParaBlock.h"

namespace {

const wchar_t* const kAxisNames[] = {L"X", L"Y", L"Z", L"A", L"B", L"C", L"7", L"8"};
const wchar_t* const kOperandNames[] = {L"Axis", L"DO", L"DI", L"DA", L"AD"};

std::wstring axisName(int oneBased) {
  return oneBased >= 1 && oneBased <= 8 ? kAxisNames[oneBased - 1] : std::to_wstring(oneBased);
}

// Alarm-word bits and the codes they raise.
constexpr int kAlarmWordBits[][2] = {{2, 91}, {0, 92}, {1, 93}, {3, 96}, {6, 97}, {7, 98}, {8, 99}, {9, 100}, {10, 101}};

bool bit(int word, int port) { return port >= 1 && port <= 32 && ((static_cast<uint32_t>(word) >> (port - 1)) & 1u) != 0; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Ticks

void ManuController::onTickConnected() {
  linkLossHandled_ = false;
  if (block().soft.connectPending) {
    engine_.triggersBlocked = true;
    onConnected();
    engine_.triggersBlocked = false;
  }
  setAlarm(0, false);
  updateAlarms();
  // Nothing emits or feeds wire by hand while an alarm is listed: what was on goes off.
  if (!alarmsEmpty()) endEmissionByHand();
  motionState_ = motion_->getMotionState();
  followHandMove();
  diWord_ = motion_->getInputs();
  // The previous word is replaced first: a tick that runs while a command of this one waits for
  // the operator sees no edge twice. The first tick of a link takes the word read as previous:
  // an input already on (the start input held) is no edge.
  const int previous = inputsPrimed_ ? prevDiWord_ : diWord_;
  inputsPrimed_ = true;
  prevDiWord_ = diWord_;
  // End of homing, before the inputs: a start input in the tick that sees the run's end comes
  // after its report (no start is taken before it). The module's homing worker sets JobState to
  // Idle itself when it ends, so the report also follows a homing whose state was already set
  // back. The card reports its homing done and stands while the worker still has its moves and
  // the coordinate reset to make: the homing ends with the worker.
  if (motionState_ == 0 && homingWatch_ && !motion_->isWorkerBusy()) {
    const int state = jobState();
    // A homing in a pause (the card restarted) leaves the paused job as it is.
    if (state == kJobHoming || state == kJobIdle || state == kJobPaused) {
      const int h = motion_->getHomingState(-1);
      if (state != kJobHoming || h > 1) {
        homingWatch_ = false;
        if (h == 2) {
          log(tr(L"Msg_SystemFindHomeWasInterrupt"), kLogDarkRed);
        } else if (h == 3) {
          log(tr(L"Msg_SystemFindHomeDone"), kLogGreen);
        }
        transition(JobEvent::HomingEnded);
      }
    } else {
      homingWatch_ = false;
    }
  }
  // A homing of all axes that completed (the module sets `homed` at its end) establishes the
  // machine position.
  if (homingRequired_ && homingAllAxes_ && block().soft.homed) {
    homingRequired_ = false;
    setAlarm(kHomeFirstAlarm, false);
  }
  processDiTriggers(previous);

  // Homing offer at system start, once per program run.
  if (!homeOfferTaken_) {
    homeOfferTaken_ = true;
    homeOfferPending_ = block().soft.FindOriginWhenSystemStart;
  }
  if (homeOfferPending_ && motionState_ == 0) {
    homeOfferPending_ = false;
    if (showPrompt(tr(L"Msg_IsAllowSysFindHome"), PromptButtons::OkCancel) == PromptAnswer::Ok &&
        motion_->startHoming(nullptr, false)) {
      homingStarted(L"Auto Find Origin Position when start System", true);
    }
  }
  if (motionState_ == 0 && jobState() == kJobManualMotion) transition(JobEvent::HandMoveEnded);
  if (motionState_ != prevMotionState_) {
    if (services_.view) services_.view->setMoving(motionState_ > 0);
    prevMotionState_ = motionState_;
  }
  updateStatusLamp();
  updateOutputStates();
  updateReadouts();
  // A break the link cut off, from where the card ran on to, once it stands.
  if (refine_.pending && !armed_.active && !block().soft.connectPending && motionState_ == 0 &&
      motion_->getRunState() != kRunRunning && motion_->getRunState() != kRunStopping) {
    refineBreakAtLink();
  }
  completeJobs();
}

void ManuController::onTickDisconnected() {
  // Once per link loss; the alarms listed stay until the operator clears them.
  if (linkLossHandled_) return;
  linkLossHandled_ = true;
  inputsPrimed_ = false;
  handMove_.pending = false;  // the card is stopped at the next connection
  pauseLocal();
  motionState_ = -1;
  setAlarm(0, true);
  log(tr(L"Msg_ConnectControllFailed"), kLogGrey);
  lastPosition_ = AxisPosition{};
  outputOn_.fill(false);
  forgetHeldFunctions();
  if (services_.view) services_.view->setBreakPoint(Point2d{lastPosition_.x, lastPosition_.y}, false);
  if (services_.host) services_.host->updateTitle(L"");
}

int ManuController::onConnected() {
  SysParaBlock& b = block();
  // The module stopped the card and switched the laser, gases and wire off: nothing is held.
  motion_->setLaserShutter(false);
  forgetHeldFunctions();
  b.soft.connectPending = false;
  log(tr(L"Msg_ControllerConnectSuccess"), kLogGrey);
  checkUpgrade();
  if (const int p = outputPort(kDoRemoteStart)) motion_->setOutput(p, true);
  if (const int p = outputPort(kDoOuterDevice)) motion_->setOutput(p, true);
  setSwingHeadStandby();
  std::vector<int> words;
  int word = 0;
  if (motion_->getResourceInfo(&word, 0, &words) && words.size() >= 10) {
    // Counts from the card; a garbled answer cannot make the gauges or port lists run wild.
    auto count = [&](size_t i) { return std::clamp(words[i], 0, 32); };
    b.portCounts.doPortCount = count(3);
    b.portCounts.diPortCount = count(2);
    b.portCounts.daPortCount = count(4);
    b.portCounts.adPortCount = count(9);
    b.portCounts.pwmPortCount = count(5);
    if (services_.host) services_.host->buildGauges(count(4), count(5));
  }
  recoverCoordinates();
  linkedBefore_ = true;
  wheel_.setReady(true);
  redrawView();
  return 0;
}

void ManuController::recoverCoordinates() {
  {
    // A card back at 0 and unhomed after the run's first connection has restarted: what it
    // reports of earlier stops is not the job's.
    AxisPosition p;
    motion_->getAxisPositionKeep(&p);
    bool zero = true;
    for (int i = 0; i < 6; ++i) zero = zero && std::fabs(p.at(i)) <= 0.001;
    cardRestarted_ = linkedBefore_ && zero && !cardReportsHomed();
  }
  if (homingRequired_) {
    // The machine's position is not known (the last run's end, a controller restart or upgrade):
    // nothing is restored; no job runs before the machine is homed (the break point stays, in
    // machine coordinates). Told again when the alarm is no longer listed.
    if (!services_.alarms->hasAlarm(kHomeFirstAlarm)) log(tr(positionLossKey(positionLoss_)), kLogDarkRed);
    setAlarm(kHomeFirstAlarm, true);
    return;
  }
  AxisPosition first;
  motion_->getAxisPositionKeep(&first);
  AxisPosition target = first;
  const double* f = &first.x;
  bool zero = true;
  for (int i = 0; i < 6; ++i) zero = zero && std::fabs(f[i]) <= 0.001;
  const bool cardLost = zero && !cardReportsHomed();
  if (cardLost && linkedBefore_) {
    // The card restarted within this run: lastAixsCoord.txt holds the last exit's positions,
    // not where this run left the machine.
    requireHoming(PositionLoss::ControllerRestart);
    return;
  }
  // Homed in this run after a loss: lastAixsCoord.txt is older than the machine's position.
  if (!keptPositionsValid_) return;
  if (cardLost) {
    // The card lost its coordinates: the last ones the program wrote.
    const std::filesystem::path file = platform::localAppDataPath() / "K7M" / "lastAixsCoord.txt";
    const char* keys[] = {"X", "Y", "Z", "A", "B", "C"};
    double* t = &target.x;
    for (int i = 0; i < 6; ++i) t[i] = platform::getProfileInt(file, "AC", keys[i], 0) * 0.0001;
  }
  AxisPosition second;
  motion_->getAxisPositionKeep(&second);
  const double* s = &second.x;
  const double* t = &target.x;
  for (int i = 0; i < 6; ++i) {
    if (std::fabs(s[i] - t[i]) > 0.001) {
      motion_->resetAxisCoords(&target);
      break;
    }
  }
}

void ManuController::requireHoming(PositionLoss why) {
  // The card lost what it ran: a run of the job breaks off as with the link's loss (which has
  // normally paused it already); a paused job stays paused and waits for the homing.
  transition(JobEvent::CardRestarted);
  homingRequired_ = true;
  keptPositionsValid_ = false;
  positionLoss_ = why;
  // A homing done before the loss establishes nothing now.
  block().soft.homed = false;
  setAlarm(kHomeFirstAlarm, true);
  log(tr(positionLossKey(why)), kLogDarkRed);
}

bool ManuController::cardReportsHomed() {
  bool homing = false;
  for (const AxisSetting& a : block().axes)
    homing = homing || (a.AxisNO >= 1 && a.homing.FindOriginDirection >= 0 && a.homing.FindOriginDirection < 2);
  // For all axes the card answers 3 only when every axis that homes reports its homing done.
  return homing && motion_->getHomingState(-1) == 3;
}

// ---------------------------------------------------------------------------------------------
// Alarms

void ManuController::composeConstraintAlarm() {
  ConstraintAlarm* c = motion_->getConstraintAlarm();
  if (!c || c->ok.load()) return;
  const int kind = c->blockType.load();
  const int operand = c->operandKind.load();
  std::wstring text = tr(kind == kBlockAxis ? L"cst_Axis" : kind == kBlockOpenOutput ? L"cst_OpenDO" : L"cst_CloseDO");
  text += L"-";
  text += kind == kBlockAxis ? axisName(c->blockIndex.load()) : std::to_wstring(c->blockIndex.load());
  text += L",";
  text += tr(L"cst_NotOkConstraint");
  text += L" [ ";
  text += operand >= 0 && operand <= 4 ? kOperandNames[operand] : L"?";
  text += L"-";
  text += operand == kOperandAxis ? axisName(c->operandIndex.load()) : std::to_wstring(c->operandIndex.load());
  text += L" ]";
  log(text, kLogBlue);
  const bool stop = c->fromJob.load();
  if (stop) onStopClicked();
  motion_->clearConstraintAlarm();
  setAlarm(805, true, text);
}

// Alarm 801: a present axis whose pulses per motor revolution is still the unset 1 keeps the
// machine from moving; its text names the settings to change. The virtual card of demo mode runs
// such axes with motors of its own (AxisSetting::computePulseFactors), so it does not apply there.
void ManuController::updateUnsetAxesAlarm() {
  const SysParaBlock& b = block();
  std::wstring unset;
  if (!b.soft.demoMode) {
    for (int i = 0; i < kAxisCount; ++i) {
      const AxisSetting& a = b.axes[i];
      if (a.AxisNO < 1 || a.AxisNO > kMaxAxisPort || a.PulseNumMotorPreCycle != 1.0) continue;
      if (!unset.empty()) unset += L", ";
      unset += tr(L"ph_Axis_" + std::wstring(kAxisNames[i]) + L"_PulseNumMotorPreCycle");
    }
  }
  if (unset.empty()) {
    setAlarm(801, false);
    unsetAxesText_.clear();
    return;
  }
  const std::wstring text = fillTextFormat(tr(L"Warning_ParamNotSetting_Which"), {unset});
  // A listed alarm keeps its text: one that names other axes now is listed anew.
  if (text != unsetAxesText_) services_.alarms->setAlarm(801, false);
  unsetAxesText_ = text;
  setAlarm(801, true, text);
}

void ManuController::updateAlarms() {
  SysParaBlock& b = block();
  newAlarm_ = false;  // every code added from here on pauses the job
  composeConstraintAlarm();

  const bool laserUp = motion_->isLaserLinkUp();
  if (!laserUp) b.work.laserShutterOpen = false;
  setAlarm(1, !laserUp);

  // Laser faults: read and cleared in one exchange, so a fault the card-cycle thread writes
  // meanwhile is never lost.
  if (int* status = motion_->getHardwareStatus()) {
    const int faults = std::atomic_ref<int>(status[kHsLaserFaults]).exchange(0);
    for (int i = 0; i < 10; ++i) {
      if ((faults >> i) & 1) setAlarm(151 + i, true);
    }
  }

  updateUnsetAxesAlarm();

  auto inputOn = [&](int slot) {
    const int port = b.diGroup.diPorts[slot].port;
    return port > 0 && motion_->getInput(port);
  };
  const bool laserWarning = inputOn(kDiLaserWarning);
  const bool waterWarning = inputOn(kDiWaterWarning);
  const std::vector<DiPortSetting>& userAlarms = b.diGroup.alarmDiList;
  std::vector<char> userActive(userAlarms.size(), 0);
  bool anyUser = false;
  for (size_t j = 0; j < userAlarms.size(); ++j) {
    userActive[j] = userAlarms[j].port > 0 && motion_->getInput(userAlarms[j].port);
    anyUser = anyUser || userActive[j];
  }

  const bool wasEmpty = alarmsEmpty();
  alarmBits_ = motion_->getAlarmWord();
  const int axisBits = static_cast<int>(static_cast<uint32_t>(motion_->getAxisStatusBits()) & 0xBBBBBBBBu);
  const int homingBits = motion_->getHomingBits();
  if (wasEmpty && alarmBits_ == 0 && axisBits == 0 && homingBits == 0 && !laserWarning && !waterWarning && !anyUser) {
    return;
  }

  for (size_t j = userActive.size(); j-- > 0;) {
    if (userActive[j]) setAlarm(700 + static_cast<int>(j), true);
  }
  if (laserWarning) setAlarm(94, true);
  if (waterWarning) setAlarm(95, true);
  for (const auto& pair : kAlarmWordBits) {
    if ((alarmBits_ >> pair[0]) & 1) setAlarm(pair[1], true);
  }
  if ((alarmBits_ >> 5) & 1) {
    int kind = 0, value = 0;
    if (motion_->readAbortContext(&kind, &value)) {
      if (kind == 4) {
        setAlarm(96, true);
      } else if (kind == 5) {
        setAlarm(98, true);
      } else if (kind == 3 && value >= 1 && value <= 3) {
        setAlarm(132, true);
      } else if (kind == 1) {
        for (int i = 0; i < 4; ++i) {
          const int nibble = (value >> (4 * i)) & 0xF;
          if (nibble & 1) setAlarm(121 + 3 * i, true);
          if (nibble & 2) setAlarm(122 + 3 * i, true);
          if (nibble & 8) setAlarm(123 + 3 * i, true);
        }
      } else if (kind == 2 && value == 0 && wasEmpty) {
        cmdLog(L"Wheel Alarm Trigger");
      }
    }
  }

  // A homing under way: also one in a pause (the paused job waits for it).
  const bool homing = jobState() == kJobHoming || homingWatch_;
  for (int i = 0; i < kAxisCount; ++i) {
    const AxisSetting& a = b.axes[i];
    if (a.AxisNO < 1 || a.AxisNO > kMaxAxisPort) continue;
    if (!homing || a.homing.SampleSignal != 0) {
      const int nibble = (homingBits >> (4 * i)) & 0xF;
      for (int k = 0; k < 4; ++k) setAlarm(10 + 10 * i + k, ((nibble >> k) & 1) != 0);
    }
    setAlarm(14 + 10 * i, ((axisBits >> (4 * i)) & 8) != 0);
  }
  if ((static_cast<uint32_t>(axisBits) & 0x88888888u) == 0 && ((alarmBits_ >> 4) & 1)) motion_->clearAlarms();

  if (newAlarm_) {
    cmdLog(L"Alarm Trigger Pause");
    transition(JobEvent::Alarm);
  }
  const int unknown = static_cast<int>(static_cast<uint32_t>(alarmBits_) & ~0x3Fu);
  const int undefined = static_cast<int>(static_cast<uint32_t>(axisBits) >> 16);
  if (alarmsEmpty() && ((static_cast<uint32_t>(alarmBits_) >> 9) != 0 || undefined != 0)) {
    // Written once per change, not every tick.
    if (unknown != lastUnknownWarning_[0] || undefined != lastUnknownWarning_[1]) {
      wchar_t line[96];
      std::swprintf(line, 96, L"Unkown Warning:%0x Undefined limit:%x", static_cast<unsigned>(unknown),
                    static_cast<unsigned>(undefined));
      errorLog(line);
    }
    lastUnknownWarning_[0] = unknown;
    lastUnknownWarning_[1] = undefined;
  } else {
    lastUnknownWarning_[0] = lastUnknownWarning_[1] = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Input triggers

bool ManuController::rising(int port, int previousWord) const { return bit(diWord_, port) && !bit(previousWord, port); }

bool ManuController::falling(int port, int previousWord) const { return !bit(diWord_, port) && bit(previousWord, port); }

bool ManuController::input(int slot) const { return bit(diWord_, block().diGroup.diPorts[slot].port); }

void ManuController::processDiTriggers(int previousWord) {
  const bool changed = diWord_ != previousWord;
  if (!changed && !deferredStart_ && stationPort_ == 0) return;
  SysParaBlock& b = block();
  const DiPortSetting* di = b.diGroup.diPorts;
  const bool blocked = engine_.triggersBlocked.load();

  // Automatic mode by its input.
  if (b.soft.AutoModeSwitchType == 2) {
    const int mode = input(kDiAutoMode) ? 1 : 2;
    if (mode != b.soft.autoModeState) {
      b.soft.autoModeState = mode;
      updateAutoModeButton();
    }
  }
  const bool manual = b.soft.autoModeState != 2;

  // Jog keys: Add jogs plus, Sub minus.
  if (manual && !blocked) {
    const int keys = b.soft.cardType == 4 ? 12 : 8;
    for (int k = 0; k < keys; ++k) {
      const int port = di[kDiXAdd + k].port;
      const int axis = k / 2;
      if (port == 0 || axis >= kAxisCount || b.axes[axis].AxisNO < 1 || b.axes[axis].AxisNO > kMaxAxisPort) continue;
      if (rising(port, previousWord)) {
        const bool step = b.work.stepJog, fast = b.work.fastJog;
        if (di[kDiStepMoveSwitch].port > 0) b.work.stepJog = input(kDiStepMoveSwitch);
        if (di[kDiFastMoveSwitch].port > 0) b.work.fastJog = input(kDiFastMoveSwitch);
        jogPress(axis, k % 2 == 0);
        b.work.stepJog = step;
        b.work.fastJog = fast;
      } else if (falling(port, previousWord)) {
        jogRelease(axis);
      }
    }
  }

  // The start input (the foot switch); the card applies the input's logic.
  bool pedalPaused = false;
  if (!footLaserJog_ && di[kDiFootSwitch].port > 0) {
    const int port = di[kDiFootSwitch].port;
    const int type = b.work.FootSwitchExtensionsType;
    if (type == 2) {
      if (rising(port, previousWord) && !blocked) deferredStart_ = true;
      if (deferredStart_ && motionState_ == 0 && !blocked) {
        deferredStart_ = false;
        onStartClicked();
        cmdLog(L"DI Trigger Start");
      }
    } else if (rising(port, previousWord)) {
      if (motionState_ == 0 && !blocked) {
        onStartClicked();
        cmdLog(L"DI Trigger Start");
      } else if (motionState_ == 1 && type == 1) {
        requestPause();
        cmdLog(L"DI Trigger Pause");
        pedalPaused = true;
      }
    }
  }
  if (manual && !blocked && rising(di[kDiIdleWork].port, previousWord)) onIdleRunClicked();

  // The pedal's pause holds: a station input in the same input word starts nothing after it.
  if (pedalPaused) stationPort_ = 0;
  stationStart(pedalPaused ? diWord_ : previousWord);

  if (rising(di[kDiStop].port, previousWord)) {
    onStopClicked();
    cmdLog(L"DI Trigger Stop");
  }

  if (manual) {
    const int laserPort = footLaserJog_ ? di[kDiFootSwitch].port : di[kDiLaserSwitch].port;
    if (rising(laserPort, previousWord)) {
      if (motionState_ == 0 && !outputOn_[kOutLaser] && !blocked && laserPointOn(false)) {
        outputPressed_[kOutLaser] = true;
        laserByInput_ = true;
      }
    } else if (falling(laserPort, previousWord) && laserByInput_) {
      // Only a laser this input switched on: a release during a job leaves the job's laser on.
      laserOff(false);
      laserByInput_ = false;
    }
    if (rising(di[kDiZAxisFindOriginal].port, previousWord) && motionState_ == 0 && motion_->isConnected()) {
      onUserAxisFindHomeClicked();
    }
  }

  runInputProcesses(previousWord);

  if (motionState_ == 0 && jobState() == kJobIdle) {
    if (rising(di[kDiStartPos].port, previousWord)) {
      onGoStartPointClicked();
    } else if (rising(di[kDiZeroPos].port, previousWord)) {
      goToZero(3);
    }
  }

  if (engine_.plcPauseState == 2 && rising(engine_.plcPausePort, previousWord)) releasePlcPause();
}

void ManuController::stationStart(int previousWord) {
  const bool moving = motionState_ != 0;
  if ((stationPort_ == 0 || moving) && diWord_ != previousWord) {
    CGraphManager& manager = getGraphManager();
    std::unique_lock<std::mutex> lock(manager.lock, std::try_to_lock);
    if (lock.owns_lock()) {  // a drawing being loaded has no stations yet
      std::vector<int> ports;
      const bool selectedOnly = block().soft.onlySelectedGraphs;
      for (IGraph* g : manager.graphs) {
        auto* contour = dynamic_cast<CGlyContour*>(g);
        if (!contour || contour->doubleStationPort <= 0) continue;
        if (contour->layer >= 0 && contour->layer < kLayerCount && block().layers[contour->layer].NoManu) continue;
        if (selectedOnly && !contour->selected) continue;
        if (std::find(ports.begin(), ports.end(), contour->doubleStationPort) == ports.end()) {
          ports.push_back(contour->doubleStationPort);
        }
      }
      lock.unlock();
      for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
        if (moving && *it == lastStationPort_) continue;
        if (rising(*it, previousWord)) {
          stationPort_ = *it;
          break;
        }
      }
      if (stationPort_ != 0 && !isDiPortFree(stationPort_)) {
        showPrompt(tr(L"graphPara_DoubleStation") + L" " + tr(L"Msg_PortIsRedefined"));
        stationPort_ = 0;
      }
    }
  }
  if (stationPort_ != 0 && motionState_ == 0) {
    const int state = jobState();
    const JobPhase phase = jobPhaseOf(state);
    // A job that runs takes the station after its end; a paused job, the wait between rounds
    // and the rest keep their job: the input is refused there, never a new start.
    if (phase == JobPhase::Running || phase == JobPhase::DryRun || phase == JobPhase::Frame ||
        phase == JobPhase::Homing || phase == JobPhase::Manual) {
      return;
    }
    const int port = stationPort_;
    stationPort_ = 0;
    if (!transition(JobEvent::StationStart).taken) {
      refuseInputStart(port);
    } else if (!refused(startRefusal())) {
      // A refused start is dropped, not kept for later: clearing an alarm must not start a job.
      onStartClicked();  // the pre-start checks build the job of this station
    }
  }
}

bool ManuController::emittingOutput(int port) const {
  if (port < 1) return false;
  for (int slot : {kDoLaser, kDoAuxLaser, kDoLaserGate, kDoAuxLaserGate, kDoEnableWireFeed, kDoWireFeedBack}) {
    if (outputPort(slot) == port) return true;
  }
  return false;
}

bool ManuController::processStepAllowed(int inputPort, int outputPort, bool on) const {
  if (!emittingOutput(outputPort)) return true;
  // The job switches its emitting and wire outputs: an input process leaves them alone while a
  // job is under way, off included (an off mid-seam would leave the seam unwelded, counted).
  // Else they come on only with no alarm listed; off is always taken. A move by hand (its own
  // state, which may show before the card reports the move) is no job: the rule for moving holds.
  const bool byHand = jobState() == kJobManualMotion;
  const wchar_t* key = byHand ? nullptr : jobCommandRefusal(JobCommand::ProcessEmitOn, block());
  if (key) {
    log(fillTextFormat(tr(L"Msg_InputProcess_EmissionRefusedJob"), {std::to_wstring(inputPort), std::to_wstring(outputPort)}) +
            L" " + tr(key),
        kLogDarkRed);
    return false;
  }
  // No laser comes on while the machine moves by hand (nothing moves while a laser emits).
  const bool laser = outputPort == this->outputPort(kDoLaser) || outputPort == this->outputPort(kDoAuxLaser);
  if (on && laser && (byHand || motionState_ != 0 || handMove_.pending)) {
    log(fillTextFormat(tr(L"Msg_InputProcess_EmissionRefusedMoving"), {std::to_wstring(inputPort), std::to_wstring(outputPort)}),
        kLogDarkRed);
    return false;
  }
  if (!on || emissionAllowed()) return true;
  log(fillTextFormat(tr(L"Msg_InputProcess_EmissionRefused"), {std::to_wstring(inputPort), std::to_wstring(outputPort)}),
      kLogDarkRed);
  return false;
}

void ManuController::switchProcessOutput(int inputPort, int outputPort, bool on) {
  if (!processStepAllowed(inputPort, outputPort, on)) return;
  const bool done = motion_->setOutput(outputPort, on);
  if (outputPort < 1 || outputPort > 32 || !emittingOutput(outputPort)) return;
  const uint32_t bit = 1u << (outputPort - 1);
  processEmitSeen_ &= ~bit;
  if (on && done) {
    processEmitting_ |= bit;
  } else if (!on) {
    processEmitting_ &= ~bit;
  }
}

void ManuController::runInputProcesses(int previousWord) {
  const std::vector<UserDiProcess>& lists = block().diGroup.userDiProcessList;
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
    if (!rising(it->port, previousWord)) continue;
    transition(JobEvent::InputProcess);  // the job's state is never an input process's
    const std::vector<UserDiProcessStep>& steps = it->steps;
    const auto portOf = [](const UserDiProcessStep& s) { return static_cast<int>(std::lround(s.value)); };
    bool outputsOnly = true;
    for (const UserDiProcessStep& s : steps) outputsOnly = outputsOnly && (s.code == 0 || s.code == 1);
    // Nothing emits or feeds wire while an alarm is listed: such on-steps are refused; off-steps
    // are always taken.
    if (outputsOnly) {
      if (steps.size() == 1 && steps[0].code == 0) {
        const int port = portOf(steps[0]);
        switchProcessOutput(it->port, port, !motion_->getOutput(port));
      } else {
        for (const UserDiProcessStep& s : steps) switchProcessOutput(it->port, portOf(s), s.code == 0);
      }
    } else if (motionState_ == 0 && !handMove_.pending && alarmsEmpty() && jobAllows(JobCommand::ProcessMotion) &&
               !(emissionOn() && refused(L"Msg_Refused_Emitting"))) {
      // (Nothing moves while an alarm is listed: an input is not the operator clearing it.)
      std::vector<UserDiProcessStep> allowed;
      for (const UserDiProcessStep& s : steps) {
        const bool output = s.code == 0 || s.code == 1;
        if (!output || processStepAllowed(it->port, portOf(s), s.code == 0)) allowed.push_back(s);
      }
      if (engine_.runPlcNodes(processStepsToNodes(allowed)) > 0) noteHandMove(true);
    }
    break;  // only the last list with an edge acts
  }
}

void ManuController::releasePlcPause() {
  // The job ended at its pause step: only from there, never over another job or move.
  if (!eventTaken(JobEvent::PlcRelease)) {
    refuseInputStart(engine_.plcPausePort);
    return;
  }
  if (refused(startRefusal())) return;  // the input must rise again once the machine may start
  // The drawing changed while the job waited at its pause step: it is not continued.
  if (endJobOfChangedDrawing()) return;
  engine_.loadMotionParams();
  engine_.prepareStart(false, true);
  engine_.resumeFraction = -2.0;
  engine_.currentItem = engine_.plcPauseItem;
  engine_.resumePointSet = true;
  engine_.runMode = 1;
  if (!transition(JobEvent::PlcRelease).taken) return;
  engine_.plcPauseState = 3;
  if (!engine_.applyMachineOffsetToGraphs()) {
    endJobOfChangedDrawing();
    return;
  }
  wakeWorker();
  cmdLog(L"Plc pause cmd is trigger 'continue'");
}

// ---------------------------------------------------------------------------------------------
// Buttons

void ManuController::updateButtons() {
  const SysParaBlock& b = block();
  ButtonStates s;
  const int runState = motion_->getRunState();
  const int state = jobState();
  const bool still = motionState_ == 0;
  const bool ready = still && (runState == kRunArmed || runState == kRunFinished || runState == kRunStopped);
  const bool automatic = b.soft.autoModeState == 2;
  const bool manualOk = ready && !automatic;
  const bool readyClear = ready && alarmsEmpty();
  const bool loading = viewLoading();
  const bool plcHeld = engine_.plcPauseState == 2;
  // The start paths as their guard lets them: also while the last run's worker has not returned.
  const bool startable = ready && startAllowed() && !plcHeld;
  // Nothing that emits or feeds wire while an alarm is listed.
  const bool emitting = still && emissionAllowed();
  // Homing or a search of the motion module may still have moves to make while the card stands.
  const bool workerFree = !motion_->isWorkerBusy();
  // Nothing moves while an output emits (but for a jog's own laser, which the jogs keep).
  const bool dark = !emissionOn();
  const bool darkButJogLaser = !emissionOn(true);
  // The job's command table: what the job under way leaves to each button.
  const auto job = [&b](JobCommand c) { return jobCommandAllowed(c, b); };

  s.layerButton = motionState_ < 1;
  s.machineBusy = motionState_ == 1;
  for (int n = 0; n < 12; ++n) {
    const int axis = n / 2;
    s.jog[static_cast<size_t>(n)] = manualOk && workerFree && darkButJogLaser && job(JobCommand::Jog) && axis < kAxisCount &&
                                    b.axes[axis].AxisNO >= 1 && b.axes[axis].AxisNO <= 4;
  }
  // Pause wherever something moves or a job runs: a move by hand or a dry run stops, a job
  // pauses, the wait between rounds holds.
  const JobPhase phase = jobPhaseOf(state);
  const bool heldLoop = state == kJobLoopWait && loop_.held;
  s.pause = motionState_ == 1 ||
            (phase != JobPhase::Idle && phase != JobPhase::Paused && phase != JobPhase::Simulating && !heldLoop);
  s.stop = true;
  s.findFocus = true;
  if (automatic) {
    s.start = ready && startAllowed() && (job(JobCommand::Start) || heldLoop);
    s.sim = true;
  } else {
    s.align = (motionState_ == -1 || readyClear) && !loading && !engineRunning() && job(JobCommand::Align);
    // A point move waits until the card has reported the last move by hand (as its handler does).
    const bool pointMoveFree = readyClear && workerFree && dark && !handMove_.pending && !engineRunning();
    s.goStartPt = pointMoveFree && job(JobCommand::GoStartPoint);
    s.goZeroMain = s.goZeroSub = pointMoveFree && job(JobCommand::GoZero);
    s.userAxisHome = readyClear && workerFree && dark && job(JobCommand::UserAxisHome);
    // The machine is homed in a pause when the card restarted: the paused job waits for it. The
    // alarm that asks for the homing does not keep it from being done.
    const size_t homeFirst = services_.alarms->hasAlarm(kHomeFirstAlarm) ? 1 : 0;
    const bool readyToHome = ready && services_.alarms->count() == homeFirst;
    s.findHome = readyToHome && workerFree && dark && (job(JobCommand::FindHome) || (homingRequired_ && state == kJobPaused));
    s.findFocus = job(JobCommand::FindFocus);
    // Closing a shutter is never refused; opening one follows the emission gate.
    s.outputs[kOutShutter] = emitting || b.work.laserShutterOpen;
    s.outputs[kOutGuideLight] = still;
    const bool byHand = emitting && job(JobCommand::LaserByHand);
    s.outputs[kOutLaser] = byHand;
    s.outputs[kOutWireFeed] = byHand && doConfigured(kDoEnableWireFeed);
    s.outputs[kOutWireBack] = byHand && doConfigured(kDoEnableWireFeed) && doConfigured(kDoWireFeedBack);
    s.outputs[kOutJointGas] = still && doConfigured(kDoJointProtectGas);
    s.outputs[kOutOpticGas] = still && doConfigured(kDoOpticProtectGas);
    s.outputs[kOutAuxShutter] = (emitting && doConfigured(kDoAuxLaserGate)) || outputOn_[kOutAuxShutter];
    s.outputs[kOutAuxGuideLight] = still && doConfigured(kDoAuxRedLight);
    s.outputs[kOutAuxLaser] = byHand && doConfigured(kDoAuxLaser);
    s.outputs[kOutAuxJointGas] = still && doConfigured(kDoJointProtectGasAux);
    s.outputs[kOutAuxOpticGas] = still && doConfigured(kDoOpticProtectGasAux);
    s.start = startable && (job(JobCommand::Start) || heldLoop);
    s.idleRun = startable && job(JobCommand::IdleRun);
    s.frame = startable && job(JobCommand::FrameTrace);
    s.sim = (readyClear || motionState_ == -1) && !loading && job(JobCommand::Simulate) && !plcHeld;
    const bool stepping = startable && state == kJobPaused;
    s.backward = stepping && job(JobCommand::StepBackward) && engine_.canStepBackward();
    s.forward = stepping && job(JobCommand::StepForward) && engine_.canStepForward();
    s.breakPt = startable && job(JobCommand::GoToBreakPoint) && engine_.resumePointSet &&
                engine_.breakCommand == getCmdDeque().current();
  }
  // In teach mode the align button stops the machine (the run buttons are hidden): it can be
  // pressed while a teach move runs.
  s.teachMode = b.handwheel.teachMode;
  s.teachKind = b.handwheel.teachMotionKind;
  s.alignCaption = s.teachMode ? L"UI_Btn_P_StopEx" : L"UI_Btn_P_Align";
  if (s.teachMode) s.align = true;
  s.outputLit = outputOn_;
  // Continue only where Start continues the paused job; a job is never started anew under it.
  s.startCaption = state == kJobPaused || heldLoop ? L"UI_Btn_P_Continue" : L"UI_Btn_P_Start";
  s.autoModeEnabled = b.soft.AutoModeSwitchType == 1;
  s.autoModeCaption = automatic ? L"UI_Btn_P_AutoMode_Auto" : L"UI_Btn_P_AutoMode_Manual";
  s.refreshRibbon = !loading;
  for (int c = 0; c < kJobCommandCount; ++c) s.jobRefusal[static_cast<size_t>(c)] = jobCommandRefusal(static_cast<JobCommand>(c), b);
  buttons_ = s;
}

void ManuController::updateAutoModeButton() {
  buttons_.autoModeEnabled = block().soft.AutoModeSwitchType == 1;
  buttons_.autoModeCaption = block().soft.autoModeState == 2 ? L"UI_Btn_P_AutoMode_Auto" : L"UI_Btn_P_AutoMode_Manual";
}

// ---------------------------------------------------------------------------------------------
// Controller version

void ManuController::checkUpgrade() {
  const SysParaBlock& b = block();
  if (b.soft.demoMode) return;
  const int version = motion_->getCardVersion();
  motion_->getCardInfo2();
  const int required = motion_->getMinCardVersion();
  if (pendingUpgradeVersion_ != 0 && version != 0) {
    // The card restarted after an upgrade: does it run the image it was sent?
    const wchar_t* key = version == pendingUpgradeVersion_ ? L"Msg_HardwareUpgradeConfirmed" : L"Msg_HardwareUpgradeNotConfirmed";
    log(fillTextFormat(tr(key), {std::to_wstring(version), std::to_wstring(pendingUpgradeVersion_)}),
        version == pendingUpgradeVersion_ ? kLogGreen : kLogDarkRed);
    pendingUpgradeVersion_ = 0;
  }
  // Only an older card is offered the image: a newer one would be downgraded. A job under way
  // (a link lost in a pause and back) keeps its card: the offer waits for a connection at idle.
  if (version == 0 || version >= required || jobUnderWay(b)) return;
  if (showPrompt(tr(L"Msg_HardwareVersionIsTooOld"), PromptButtons::OkCancel) != PromptAnswer::Ok) return;
  std::vector<int> image;
  if (!firmware::loadImage(firmware::imagePath(b.soft.cardType, required), image)) {
    showPrompt(tr(L"Msg_UpgradeFileError"));
    return;
  }
  if (!motion_->startFirmwareUpdate(&image)) {
    errorLog(L"startFirmwareUpdate refused");
    return;
  }
  requireHoming(PositionLoss::ControllerUpgrade);
  CFirmwareUpgrade upgrade(motion_);
  if (services_.host) services_.host->showFirmwareUpgrade(upgrade);
  if (upgrade.phase() == CFirmwareUpgrade::Phase::RestartRequested) pendingUpgradeVersion_ = required;
}

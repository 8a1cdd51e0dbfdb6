// The machining controller by hand: pre-start checks, homing and positioning, outputs, laser,
// wire feed, status lamp, options, jogs and moves.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/TextFormat.h"
#include "app/model/Graph.h"
#include "app/model/ViewOverlayPort.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/ManuController.h"
#include "shared/SysParaBlock.h"

namespace {

const wchar_t* const kResetRefused = L"Reset coordination,go on please";

double& axisValue(AxisPosition& p, int i) { return (&p.x)[i]; }
double axisValue(const AxisPosition& p, int i) { return (&p.x)[i]; }

MotionItem itemOf(int kind) {
  MotionItem item;
  item.kind = kind;
  return item;
}

void switchOutput(MotionItem& item, int port, bool on) {
  if (port < 1 || port > kMaxDoPort) return;
  const int bitValue = 1 << (port - 1);
  item.mask |= bitValue;
  if (on) {
    item.value |= bitValue;
  } else {
    item.value &= ~bitValue;
  }
}

}  // namespace

int ManuController::outputPort(int slot) const { return block().doGroup.doPorts[slot].port; }

bool ManuController::doConfigured(int slot) const { return outputPort(slot) > 0; }

// ---------------------------------------------------------------------------------------------
// Pre-start checks

bool ManuController::checkBeforeStart(bool buildJob) {
  CGraphManager& manager = getGraphManager();
  if (jobState() == kJobIdle) engine_.alignAndCheckWorkArea(nullptr);
  int number = 0, code = 0;
  if (!manager.checkVisionNodes(&number, &code)) {
    static const wchar_t* const kCodes[] = {L"", L"vhint_visionNodeInvalid_OldCt", L"vhint_visionNodeInvalid_noBindCt",
                                            L"vhint_visionNodeInvalid_invalidCtNO",
                                            L"vhint_visionNodeInvalid_RotateIllegalCtNO",
                                            L"vhint_visionNodeInvalid_RotateIllegalSubVisionNode"};
    std::wstring text = fillTextFormat(tr(L"vhint_visionNode"), {std::to_wstring(number)});
    if (code >= 1 && code <= 5) text += tr(kCodes[code]);
    showPrompt(text);
    return false;
  }
  int axis = 0, place = 0;
  bool head = false;
  if (!manager.checkPlcAxisSteps(axis, place, head)) {
    std::wstring text = place == 0 ? tr(L"UI_Pannel_StartPLC")
                                   : tr(L"UI_Btn_Process") + tr(L"UI_Pannel_Graph") + L"(" + std::to_wstring(place) + L")";
    text += tr(head ? L"Msg_HeadPLC" : L"Msg_TailPLC");
    text += tr(L"Msg_TryMoveNotAssAixs");
    showPrompt(text);
    return false;
  }
  manager.markVisionChains();
  if (services_.host) services_.host->fitToGraphsAndPoint(lastPosition_);
  engine_.loadMotionParams();
  if (buildJob) {
    engine_.buildJob(stationPort_);
    lastStationPort_ = stationPort_;
  }
  if (engine_.itemCount < 1) {
    preStartCheckBusy_ = true;
    showPrompt(tr(L"Msg_NoGraphic_CannotStart"));
    preStartCheckBusy_ = false;
    return false;
  }
  engine_.plcPauseState = 0;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Homing and positioning

void ManuController::homingStarted(const wchar_t* cmdLine, bool allAxes) {
  // A homing is a job of its own: it never takes a job's place (its handlers refuse it while a
  // job is under way). `homed` is set again by the module once this homing has completed.
  if (allAxes) block().soft.homed = false;
  homingAllAxes_ = allAxes;
  clock().sleepMs(50);
  transition(JobEvent::Home);  // in a pause the paused job stays paused
  homingWatch_ = true;
  log(tr(L"Msg_BeginFindHome"), kLogGreen);
  cmdLog(cmdLine);
}

void ManuController::onFindHomeClicked() {
  // In a pause only when the machine lost its position (the card restarted): the paused job
  // waits for the homing, and the click is the answer (nothing modal opens while a job is under
  // way). At idle the operator is asked first.
  const bool homePaused = homingRequired_ && jobState() == kJobPaused;
  if ((!homePaused && !jobAllows(JobCommand::FindHome)) || motionState_ != 0) return;
  if (emissionOn() && refused(L"Msg_Refused_Emitting")) return;
  if (!homePaused && showPrompt(tr(L"Msg_IsAllowSysFindHome"), PromptButtons::YesNo) != PromptAnswer::Yes) return;
  if (motion_->startHoming(nullptr, false)) homingStarted(L"Find Origin Position", true);
}

void ManuController::onUserAxisFindHomeClicked() {
  if (!jobAllows(JobCommand::UserAxisHome) || motionState_ != 0) return;
  if (emissionOn() && refused(L"Msg_Refused_Emitting")) return;
  const int axis = 2;
  if (motion_->startHoming(&axis, false)) homingStarted(L"Find User axis Origin", false);
}

void ManuController::onFindFocusClicked() {
  SysParaBlock& b = block();
  if (!jobAllows(JobCommand::FindFocus) || motionState_ != 0 || !b.autoHeight.Enable || motion_->isWorkerBusy()) return;
  if (emissionOn() && refused(L"Msg_Refused_Emitting")) return;
  const double fast = b.axes[2].homing.FindOriginFastSpeed;
  const double slow = std::max(b.axes[2].homing.FindOriginSlowSpeed, 5.0);
  AxisPosition now;
  motion_->getAxisPositionKeep(&now);
  auto zMove = [&](double target) {
    const double d = target - now.z;
    motion_->jogAxis(2, d, d > 0 ? fast : slow);
  };
  const AdPortSetting& sensor = b.adGroup.adPorts[0];
  if (sensor.port < 1) {
    zMove(b.autoHeight.SysZPos);
    return;
  }
  const std::vector<HeightCalibPoint>& points = sensor.calibration;
  const double low = sensor.HeightMessureAdRange_min, high = sensor.HeightMessureAdRange_max;
  if (points.size() < 2 || sensor.port > b.portCounts.adPortCount || points[0].measured < low || points[0].measured > high) {
    return;
  }
  if (std::fabs(points[1].value - points[0].value) == 10.625) {
    const double reading = motion_->getAnalogInput(sensor.port);
    if (!(reading >= low && reading <= high)) {
      if (showPrompt(tr(L"UI_H_AutoZ_Hint_SensorNotMseasureValid"), PromptButtons::YesNo) != PromptAnswer::Yes) return;
      zMove(b.autoHeight.SysZPos + b.autoHeight.SensorZPos);
      return;
    }
    PiecewiseLinearTable table;
    for (const HeightCalibPoint& p : points) table.points.emplace_back(p.measured, p.value);
    b.autoHeight.SensorZPos = now.z - table.valueAt(reading);
    zMove(b.autoHeight.SysZPos + b.autoHeight.SensorZPos);
    return;
  }
  if (showPrompt(tr(L"Msg_IsAllowSysFindFocus"), PromptButtons::YesNo) != PromptAnswer::Yes) return;
  motion_->startSearch(0);
  clock().sleepMs(50);
  transition(JobEvent::FocusSearch);
  cmdLog(L"Find laser focus Position");
}

void ManuController::stagedMove(const AxisPosition& target) {
  const SysParaBlock& b = block();
  AxisPosition now;
  motion_->getAxisPositionKeep(&now);
  std::vector<AxisPosition> waypoints{now};
  for (int order = 0; order < 4; ++order) {
    AxisPosition next = waypoints.back();
    for (int i = 0; i < kAxisCount; ++i) {
      const AxisSetting& a = b.axes[i];
      if (a.AxisNO >= 1 && a.AxisNO <= kMaxAxisPort && a.homing.FindOriginNO == order) axisValue(next, i) = axisValue(target, i);
    }
    if (!CGraphNcDataEng::axisPositionsNear(next, waypoints.back(), 0.001)) waypoints.push_back(next);
  }
  if (waypoints.size() < 2) return;  // already there
  {
    std::lock_guard<std::mutex> lock(wheel_.mutex());
    motion_->resetRunState();
    if (engine_.moveThroughPoints(waypoints)) noteHandMove(true);
    transition(JobEvent::HandMove);  // a paused job stays paused
  }
}

const wchar_t* ManuController::positioningRefusal() const {
  if (const wchar_t* key = jobCommandRefusal(JobCommand::GoStartPoint, block())) return key;
  if (motionState_ != 0) return L"Msg_Refused_NotStill";
  if (alarmBits_ != 0) return L"Msg_Refused_Alarm";
  if (viewLoading()) return L"Msg_Refused_Loading";
  if (engineRunning() || motion_->isWorkerBusy() || handMove_.pending) return L"Msg_Refused_Busy";
  // Nothing moves with the laser on: an input process or the laser by hand switched it on.
  if (emissionOn()) return L"Msg_Refused_Emitting";
  return nullptr;
}

void ManuController::onGoStartPointClicked() {
  CGraphManager& manager = getGraphManager();
  if (manager.graphs.empty() || refused(positioningRefusal())) return;
  // A paused job owns its coordinates: the move goes there without a reset.
  if (jobState() != kJobPaused && !engine_.resetAxisCoordinates(AxisPosition{}, true)) {
    showPrompt(kResetRefused);
    errorLog(L"reset axis coord faild");
    return;
  }
  AxisPosition target;
  motion_->getAxisPositionKeep(&target);
  AxisPosition start;
  manager.graphs.front()->getStartPosition(start);
  if (block().soft.subCoordDebug) {
    target.x = start.x;
    target.y = start.y;
  } else {
    target = start;
  }
  stagedMove(target);
}

void ManuController::goToZero(int mask) {
  if (refused(positioningRefusal())) return;
  if (jobState() != kJobPaused && !engine_.resetAxisCoordinates(AxisPosition{}, false)) {
    showPrompt(kResetRefused);
    errorLog(L"reset axis coord faild");
    return;
  }
  AxisPosition target;
  motion_->getAxisPositionKeep(&target);
  if (mask & 1) target.x = target.y = target.z = target.c = 0.0;
  if (mask & 2) target.a = target.b = 0.0;
  stagedMove(target);
}

void ManuController::onGoZeroMainClicked() {
  if (block().soft.DoubleCoord) goToZero(1);
}

void ManuController::onGoZeroSubClicked() {
  if (block().soft.DoubleCoord) goToZero(2);
}

void ManuController::onAlignClicked() {
  if (block().handwheel.teachMode) {
    onStopClicked();
    return;
  }
  // A drawing edit: the job under way keeps its drawing and its break point.
  if (!jobAllows(JobCommand::Align) || motionState_ >= 1 || viewLoading() || engineRunning()) return;
  if (!engine_.resetAxisCoordinates(AxisPosition{}, false)) showPrompt(kResetRefused);
  CGraphManager& manager = getGraphManager();
  if (manager.graphs.empty()) return;
  AxisPosition machine;
  motion_->getAxisPosition(&machine);
  {
    std::lock_guard<std::mutex> lock(manager.lock);
    AxisPosition start;
    manager.graphs.front()->getStartPosition(start);
    const AxisPosition offset = axisSub(machine, start);
    // The taught points move as far as the drawing did, in the same undo step.
    if (!isNearAxis(offset, AxisPosition{}, 0.001)) manager.translate6d(offset, false, true);
  }
  if (services_.host) {
    services_.host->zoomExtents();
    services_.host->refreshPanels();
  }
  motion_->getAxisPositionKeep(&engine_.alignPosition);
}

// ---------------------------------------------------------------------------------------------
// Outputs

void ManuController::onShutterClicked() {
  // Closing is never refused; opening follows the emission gate.
  if (block().work.laserShutterOpen) {
    motion_->setLaserShutter(false);
  } else if (motionState_ == 0 && emissionAllowed()) {
    motion_->setLaserShutter(true);
  }
}

void ManuController::onGuideLightClicked() {
  if (motionState_ != 0) return;
  const bool wasOn = outputOn_[kOutGuideLight];
  if (motion_->setGuideLight(!wasOn) && wasOn) outputPressed_[kOutGuideLight] = false;
}

void ManuController::toggleGas(int port, int daSlot, int button) {
  const auto index = static_cast<size_t>(button);
  if (motionState_ == 0 || outputOn_[index]) {  // switching off is always allowed
    const bool on = !outputOn_[index];
    if (port > 0) motion_->setOutput(port, on);
    if (daSlot >= 0) {
      const DaPortSetting& da = block().daGroup.daPorts[daSlot];
      if (da.port > 0 && (da.maxValue > 0.0 || !on)) {
        motion_->setAnalogOutput(da.port, on ? 100.0 * block().work.GasPressure / da.maxValue : 0.0);
      }
    }
    outputPressed_[index] = on;
  } else {
    outputPressed_[index] = true;
  }
}

void ManuController::onAuxShutterClicked() {
  // As the main shutter: closing is never refused; opening follows the emission gate and leaves
  // the power output at 0 (the auxiliary laser's emission sets it).
  const SysParaBlock& b = block();
  if (outputOn_[kOutAuxShutter]) {
    closeAuxShutter();
  } else if (motionState_ == 0 && b.work.EnableAuxLaser && emissionAllowed()) {
    motion_->setOutput(outputPort(kDoAuxLaserGate), true);
  }
}

void ManuController::closeAuxShutter() {
  if (const int gate = outputPort(kDoAuxLaserGate); gate > 0) motion_->setOutput(gate, false);
  if (const int da = block().daGroup.daPorts[kDaAuxLaser].port; da > 0) motion_->setAnalogOutput(da, 0.0);
}

void ManuController::onAuxGuideLightClicked() {
  if (motionState_ != 0 || !block().work.EnableAuxLaser) return;
  motion_->setOutput(outputPort(kDoAuxRedLight), !outputOn_[kOutAuxGuideLight]);
}

void ManuController::onAuxJointGasClicked() {
  if (motionState_ != 0 && !outputOn_[kOutAuxJointGas]) return;
  const bool on = !outputOn_[kOutAuxJointGas];
  motion_->setOutput(outputPort(kDoJointProtectGasAux), on);
  outputPressed_[kOutAuxJointGas] = on;
}

void ManuController::onAuxOpticGasClicked() {
  if (motionState_ != 0 && !outputOn_[kOutAuxOpticGas]) return;
  const bool on = !outputOn_[kOutAuxOpticGas];
  motion_->setOutput(outputPort(kDoOpticProtectGasAux), on);
  outputPressed_[kOutAuxOpticGas] = on;
}

bool ManuController::setAuxLaser(bool on) {
  const SysParaBlock& b = block();
  const int daPort = b.daGroup.daPorts[kDaAuxLaser].port;
  if (on) {
    if (!emissionAllowed()) return false;
    if (b.work.LaserGateIsAutoInManu && !outputOn_[kOutAuxShutter]) motion_->setOutput(outputPort(kDoAuxLaserGate), true);
    const bool output = motion_->setOutput(outputPort(kDoAuxLaser), true);
    const bool pwm = output && motion_->setPwm(b.work.AuxLaserPwmPort, b.work.PtLaserPWMFreq, b.work.PtLaserPWMDuty);
    // The power output is set only while the auxiliary laser emits.
    if (output && daPort > 0) motion_->setAnalogOutput(daPort, b.work.PtLaserPeakPower);
    return output && pwm;
  }
  // Off is unconditional: the power output goes to 0 first (never above 0 without emission),
  // and the output goes off even when the PWM write is refused (no PWM port).
  if (daPort > 0) motion_->setAnalogOutput(daPort, 0.0);
  const bool pwm = motion_->setPwm(b.work.AuxLaserPwmPort, 0, 0) || b.work.AuxLaserPwmPort < 1;
  const bool output = motion_->setOutput(outputPort(kDoAuxLaser), false);
  if (b.work.LaserGateIsAutoInManu && outputOn_[kOutAuxShutter]) motion_->setOutput(outputPort(kDoAuxLaserGate), false);
  outputPressed_[kOutAuxLaser] = false;
  return pwm && output;
}

void ManuController::laserOff(bool force) {
  const SysParaBlock& b = block();
  motion_->setOutput(outputPort(kDoOpticProtectGas), false);
  if (b.work.PtLaserIsOpenJointProtectGas) motion_->setOutput(outputPort(kDoJointProtectGas), false);
  // A running timed shot is a small job: it is stopped; a laser held on is switched off. The
  // power output goes to 0 before the emission ends (the emission's off does it first too).
  if (b.work.PtLaserKeepTime < 1 || force || !timedShot_) {
    motion_->setLaserEmission(false);
  } else {
    if (const int da = b.daGroup.daPorts[kDaLaser].port; da > 0) motion_->setAnalogOutput(da, 0.0);
    motion_->stopMotion();
  }
  timedShot_ = false;
  if (b.work.LaserGateIsAutoInManu && b.work.laserShutterOpen) motion_->setLaserShutter(false);
  outputPressed_[kOutLaser] = false;
}

void ManuController::wireFeedOff() {
  const SysParaBlock& b = block();
  if (doConfigured(kDoEnableWireFeed)) motion_->setOutput(outputPort(kDoEnableWireFeed), false);
  if (doConfigured(kDoWireFeedBack)) motion_->setOutput(outputPort(kDoWireFeedBack), false);
  if (const int da = b.daGroup.daPorts[kDaWireFeed].port; da > 0) motion_->setAnalogOutput(da, 0.0);
  if (const int port = b.wireFeedAxis.WireFeedAxisPortId; port > 0) motion_->jogPort(port, 0, 100);
  outputPressed_[kOutWireFeed] = outputPressed_[kOutWireBack] = false;
  wireByButton_ = false;
}

void ManuController::runTimedLaserShot() {
  const SysParaBlock& b = block();
  const WorkSetting& w = b.work;
  if (!emissionAllowed()) return;
  std::lock_guard<std::mutex> lock(wheel_.mutex());
  if (!motion_->resetRunState()) return;
  std::vector<MotionItem> items;
  MotionItem on = itemOf(MotionItemKind::Outputs);
  switchOutput(on, outputPort(kDoLaser), true);
  items.push_back(on);
  // The ramps run by time: copies of the point-laser records with their type set so.
  LaserRamp up = w.pointPowerUp;
  LaserRamp down = w.pointPowerDown;
  up.type = 1;
  down.type = 1;
  std::vector<MotionItem> ramp;
  engine_.buildLaserRamp(ramp, w.PtLaserKeepTime, up, down, true, w.EnableAuxLaser, w.PtLaserPWMDuty,
                         w.PtLaserPeakPower, w.PtLaserPWMFreq, w.PtLaserPWMDuty, w.PtLaserPeakPower, w.PtLaserPWMFreq);
  // The peak power follows the laser output in the shot itself, never before it: a source on a
  // link gets it as a power item, a power output unless the ramp's first period sets it.
  const int da = b.daGroup.daPorts[kDaLaser].port;
  const int peak = std::clamp(w.PtLaserPeakPower, 0, 100);
  if (w.LaserControlType > 0) {
    MotionItem power = itemOf(MotionItemKind::LaserPower);
    power.value = (w.LaserType & 0xFF) << 20 | (w.LaserControlType & 0xF) << 16 | (da & 0xF) << 12 | peak * 10;
    items.push_back(power);
  }
  if (da > 0 && (ramp.empty() || ((ramp.front().analogA >> 16) & 0xFF) != da)) {
    MotionItem analog = itemOf(MotionItemKind::Analog);
    analog.analogA = da << 16 | peak * 100;
    items.push_back(analog);
  }
  items.insert(items.end(), ramp.begin(), ramp.end());
  MotionItem pwm = itemOf(MotionItemKind::Pwm);
  pwm.pwm = w.LaserPwmPort << 16;
  pwm.auxPwm = w.AuxLaserPwmPort << 16;
  items.push_back(pwm);
  MotionItem analog = itemOf(MotionItemKind::Analog);
  analog.analogA = b.daGroup.daPorts[kDaLaser].port << 16;
  items.push_back(analog);
  MotionItem off = itemOf(MotionItemKind::Outputs);
  switchOutput(off, outputPort(kDoLaser), false);
  switchOutput(off, outputPort(kDoOpticProtectGas), false);
  if (w.PtLaserIsOpenJointProtectGas) switchOutput(off, outputPort(kDoJointProtectGas), false);
  items.push_back(off);
  motion_->updateConstraintState();
  motion_->appendMotionItems(true, &items, false, 0);
  outputOn_[kOutLaser] = true;
  timedShot_ = true;
}

void ManuController::setSwingHeadStandby() {
  const DaPortSetting& da = block().daGroup.daPorts[kDaSwingHead];
  if (da.port <= 0 || !(da.maxValue > 0.0)) return;
  motion_->setAnalogOutput(da.port, std::min(100.0, da.standbyValue / da.maxValue * 100.0));
}

void ManuController::updateOutputStates() {
  const SysParaBlock& b = block();
  const bool controlled = b.work.LaserControlType >= 1 && b.work.LaserControlType <= 3;
  const bool link = motion_->isLaserLinkUp();
  auto out = [&](int slot) {
    const int port = outputPort(slot);
    return port > 0 && motion_->getOutput(port);
  };
  std::array<bool, kOutputCount> lit{};
  lit[kOutShutter] = b.work.laserShutterOpen && (!controlled || link);
  lit[kOutGuideLight] = controlled ? outputPressed_[kOutGuideLight] && link : out(kDoRedLight);
  lit[kOutLaser] = controlled ? outputPressed_[kOutLaser] && link : out(kDoLaser);
  lit[kOutJointGas] = out(kDoJointProtectGas);
  lit[kOutOpticGas] = out(kDoOpticProtectGas);
  lit[kOutWireFeed] = out(kDoEnableWireFeed);
  lit[kOutWireBack] = out(kDoEnableWireFeed) && out(kDoWireFeedBack);
  if (b.work.EnableAuxLaser) {
    const int da = b.daGroup.daPorts[kDaAuxLaser].port;
    lit[kOutAuxShutter] = out(kDoAuxLaserGate) || (da > 0 && motion_->getAnalogOutput(da) > 0);
    lit[kOutAuxGuideLight] = out(kDoAuxRedLight);
    lit[kOutAuxLaser] = outputPressed_[kOutAuxLaser] && (out(kDoAuxLaser) || motion_->getPwmValue1(b.work.AuxLaserPwmPort) >= 1);
    lit[kOutAuxJointGas] = out(kDoJointProtectGasAux);
    lit[kOutAuxOpticGas] = out(kDoOpticProtectGasAux);
  }
  outputOn_ = lit;
  // An output a process switched on counts until the card has reported it on and then off (a
  // Stop, a job, the process itself).
  for (int port = 1; port <= 32; ++port) {
    const uint32_t bit = 1u << (port - 1);
    if (!(processEmitting_ & bit)) continue;
    if (motion_->getOutput(port)) {
      processEmitSeen_ |= bit;
    } else if (processEmitSeen_ & bit) {
      processEmitting_ &= ~bit;
      processEmitSeen_ &= ~bit;
    }
  }
}

void ManuController::updateStatusLamp() {
  const SysParaBlock& b = block();
  auto valid = [](int port) { return port >= 1 && port <= kMaxDoPort; };
  const int wait = outputPort(kDoWaitSignal), manu = outputPort(kDoManuSignal);
  const int alarm = outputPort(kDoAlarmSignal), ring = outputPort(kDoAlarmRing);
  if (!valid(wait) && !valid(manu) && !valid(alarm) && !valid(ring)) return;
  auto lampPort = [&](int state) { return state == 1 ? wait : state == 2 ? manu : state == 3 ? alarm : 0; };
  lampState_ = !alarmsEmpty() ? 3 : motionState_ == 0 ? 1 : 2;
  if (lampState_ != prevLampState_) {
    if (prevLampState_ > 0 && valid(lampPort(prevLampState_))) motion_->setOutput(lampPort(prevLampState_), false);
    if (valid(lampPort(lampState_))) motion_->setOutput(lampPort(lampState_), true);
    blinkMs_ = 0;
    prevLampState_ = lampState_;
  }
  if (b.work.AlarmIsTwinkle && lampState_ == 3 && (valid(alarm) || valid(ring))) {
    const int on = roundHalfAway(b.work.AlarmOnSecond * 1000.0);
    const int off = roundHalfAway(b.work.AlarmOffSecond * 1000.0);
    if (on + off > 0) {
      while (blinkMs_ > on + off) blinkMs_ -= on + off;
    }
    const int t = b.soft.UIRefreshCycle;
    if ((blinkMs_ - t < 1 && blinkMs_ > 0) || (blinkMs_ - t <= on && on < blinkMs_)) {
      const bool level = blinkMs_ <= on;
      if (valid(alarm)) motion_->setOutput(alarm, level);
      if (valid(ring)) motion_->setOutput(ring, level);
    }
    blinkMs_ += t;
  }
}

void ManuController::onOptionChecked(int id, bool checked) {
  SysParaBlock& b = block();
  switch (id) {
    case 12001: b.work.stepJog = checked; break;
    case 12002: b.work.fastJog = checked; break;
    case 12003: b.soft.onlySelectedGraphs = checked; break;
    case 12004: footLaserJog_ = checked; break;
    case 12005: b.soft.subCoordDebug = checked; break;
    default: break;
  }
}

void ManuController::onTeachMotionKind(int id) {
  if (id >= 22000 && id <= 22002) block().handwheel.teachMotionKind = id - 22000;
}

// ---------------------------------------------------------------------------------------------
// Laser and wire buttons

bool ManuController::laserPointOn(bool held) {
  const WorkSetting& w = block().work;
  if (!emissionAllowed() || !jobAllows(JobCommand::LaserByHand, true)) return false;
  motion_->setOutput(outputPort(kDoOpticProtectGas), true);
  if (w.PtLaserIsOpenJointProtectGas) motion_->setOutput(outputPort(kDoJointProtectGas), true);
  // Opening the shutter leaves the power output at 0: the power is set with the emission, once
  // its output is on (a power output is never above 0 while its laser does not emit).
  if (w.LaserGateIsAutoInManu && !w.laserShutterOpen) motion_->setLaserShutter(true);
  if (w.PtLaserKeepTime < 1 || held) {
    if (motion_->setLaserEmission(true)) motion_->setLaserPeakPower(0, true);
  } else {
    runTimedLaserShot();
  }
  return true;
}

void ManuController::onLaserButtonDown() {
  if (motionState_ != 0 || outputOn_[kOutLaser]) return;
  if (laserPointOn(false)) laserByButton_ = true;
}

void ManuController::onWireFeedDown() { wireDown(false); }

void ManuController::onWireBackDown() { wireDown(true); }

void ManuController::wireDown(bool back) {
  const SysParaBlock& b = block();
  if (motionState_ != 0 || outputOn_[kOutWireFeed] || !emissionAllowed() || !jobAllows(JobCommand::LaserByHand, true)) return;
  wireByButton_ = true;
  motion_->setOutput(outputPort(kDoEnableWireFeed), true);
  if (back) motion_->setOutput(outputPort(kDoWireFeedBack), true);
  const DaPortSetting& da = b.daGroup.daPorts[kDaWireFeed];
  if (da.port > 0 && da.maxValue > 0.0) {
    motion_->setAnalogOutput(da.port, roundHalfAway(b.wireFeedAxis.ManualWireFeedSpeed / da.maxValue * 100.0));
  }
  const WireFeedAxisSetting& axis = b.wireFeedAxis;
  if (axis.WireFeedAxisPortId > 0 && axis.WireFeedAxisGearRatio > 0.0) {
    const double perMm = std::trunc(axis.WireFeedAxisEQ / axis.WireFeedAxisGearRatio);
    const double speed = std::trunc(perMm * axis.ManualWireFeedSpeed);
    if (std::isfinite(speed) && speed > 0 && speed * 120.0 <= INT32_MAX) {
      const int v = static_cast<int>(speed);
      motion_->jogPort(axis.WireFeedAxisPortId, (back ? -120 : 120) * v, v);  // at most 120 s
    }
  }
}

void ManuController::onAuxLaserDown() {
  if (motionState_ != 0 || !block().work.EnableAuxLaser || outputOn_[kOutAuxLaser] || !emissionAllowed() ||
      !jobAllows(JobCommand::LaserByHand, true)) {
    return;
  }
  setAuxLaser(true);
  auxByButton_ = true;
}

// ---------------------------------------------------------------------------------------------
// Press and release

void ManuController::outputButtonDown(int index) {
  if (index < 0 || index >= kOutputCount) return;
  outputPressed_[static_cast<size_t>(index)] = true;
  const SysParaBlock& b = block();
  switch (index) {
    case kOutShutter: onShutterClicked(); break;
    case kOutGuideLight: onGuideLightClicked(); break;
    case kOutLaser: onLaserButtonDown(); break;
    case kOutJointGas: toggleGas(b.doGroup.doPorts[kDoJointProtectGas].port, kDaJointProtectGas, kOutJointGas); break;
    case kOutOpticGas: toggleGas(b.doGroup.doPorts[kDoOpticProtectGas].port, kDaOpticProtectGas, kOutOpticGas); break;
    case kOutWireFeed: onWireFeedDown(); break;
    case kOutWireBack: onWireBackDown(); break;
    case kOutAuxShutter: onAuxShutterClicked(); break;
    case kOutAuxGuideLight: onAuxGuideLightClicked(); break;
    case kOutAuxLaser: onAuxLaserDown(); break;
    case kOutAuxJointGas: onAuxJointGasClicked(); break;
    case kOutAuxOpticGas: onAuxOpticGasClicked(); break;
    default: break;
  }
}

void ManuController::jogButtonDown(int index) {
  if (index < 0 || index >= 12) return;
  padAxis_ = index / 2;
  jogPress(index / 2, index % 2 == 1);
}

void ManuController::mouseUp() {
  // A held button ends only what its press started: a press refused while the machine moved
  // leaves the job's laser, wire and outputs alone at the release.
  if (outputPressed_[kOutLaser]) {
    if (laserByButton_) laserOff(false);
    outputPressed_[kOutLaser] = false;
    laserByButton_ = false;
  } else if (outputPressed_[kOutAuxLaser]) {
    if (auxByButton_) setAuxLaser(false);
    outputPressed_[kOutAuxLaser] = false;
    auxByButton_ = false;
  } else if (outputPressed_[kOutWireFeed] || outputPressed_[kOutWireBack]) {
    if (wireByButton_) wireFeedOff();
    outputPressed_[kOutWireFeed] = outputPressed_[kOutWireBack] = false;
    wireByButton_ = false;
  } else if (padAxis_ >= 0) {
    jogRelease(padAxis_, releasingAll_);
    padAxis_ = -1;
  }
}

void ManuController::releaseAllHeld() {
  // Not a release by the operator: a step under way stops too.
  releasingAll_ = true;
  while (outputPressed_[kOutLaser] || outputPressed_[kOutAuxLaser] || outputPressed_[kOutWireFeed] ||
         outputPressed_[kOutWireBack] || padAxis_ >= 0) {
    mouseUp();
  }
  releaseKeyJogs();
  for (int axis = 0; axis < 4; ++axis) {
    if (jogging_[static_cast<size_t>(axis)]) jogRelease(axis, true);
  }
  releasingAll_ = false;
}

void ManuController::endEmissionByHand() {
  const bool jogLaser = std::any_of(jogWithLaser_.begin(), jogWithLaser_.end(), [](bool on) { return on; });
  if (laserByButton_ || laserByInput_ || timedShot_ || jogLaser) laserOff(false);
  laserByButton_ = laserByInput_ = false;
  jogWithLaser_.fill(false);
  if (auxByButton_) {
    setAuxLaser(false);
    auxByButton_ = false;
  }
  if (wireByButton_) wireFeedOff();
  for (int port = 1; port <= 32; ++port) {
    if (processEmitting_ & (1u << (port - 1))) motion_->setOutput(port, false);
  }
  processEmitting_ = processEmitSeen_ = 0;
  // The shutters follow the emission gate: what is open closes, and a power output whose laser
  // does not emit goes to 0.
  const SysParaBlock& b = block();
  if (b.work.laserShutterOpen) motion_->setLaserShutter(false);
  if (outputOn_[kOutAuxShutter]) closeAuxShutter();
  const auto zeroUnlessEmitting = [&](int daSlot, int laserSlot) {
    const int da = b.daGroup.daPorts[daSlot].port;
    const int laser = outputPort(laserSlot);
    if (da > 0 && !(laser > 0 && motion_->getOutput(laser)) && motion_->getAnalogOutput(da) > 0) {
      motion_->setAnalogOutput(da, 0.0);
    }
  };
  zeroUnlessEmitting(kDaLaser, kDoLaser);
  if (b.work.EnableAuxLaser) zeroUnlessEmitting(kDaAuxLaser, kDoAuxLaser);
}

// ---------------------------------------------------------------------------------------------
// Jog and moves

const wchar_t* ManuController::handMotionRefusal() const {
  // Not between a start and the job's first move, nor in any other state of a job, nor while a
  // homing or search run of the motion module still has moves to make.
  if (const wchar_t* key = jobCommandRefusal(JobCommand::Jog, block())) return key;
  if (motion_->isWorkerBusy()) return L"Msg_Refused_Busy";
  if (emissionOn(true)) return L"Msg_Refused_Emitting";
  return nullptr;
}

void ManuController::jogPress(int axis, bool plus) {
  if (axis < 0 || axis > 3 || refused(handMotionRefusal())) return;
  const SysParaBlock& b = block();
  const int runState = motion_->getRunState();
  const int motion = motion_->getMotionState();
  if ((motion != 0 && motion != 2) || runState == kRunRunning || runState == kRunStopping) {
    refused(L"Msg_Refused_NotStill");
    return;
  }
  double distance = b.work.fastJogSpeed * 120.0;  // continuous: ended by the release
  if (b.work.stepJog) distance = b.axes[axis].EnableType > 0 ? b.work.stepLengthRotary : b.work.stepLengthLinear;
  AxisPosition keep;
  motion_->getAxisPositionKeep(&keep);
  if (!plus) distance = -distance;
  const double speed = b.work.fastJog ? b.work.fastJogSpeed : b.work.slowJogSpeed;
  jogging_[static_cast<size_t>(axis)] = true;
  stepJog_[static_cast<size_t>(axis)] = b.work.stepJog;
  const int laserWhenMove = b.diGroup.diPorts[kDiLaserWhenMove].port;
  const int jogged = motion_->jogAxis(axis, distance, speed);
  if (jogged == 0) noteHandMove(false);
  if (jogged == 0 && laserWhenMove > 0 && motion_->getInput(laserWhenMove) && laserPointOn(true)) {
    jogWithLaser_[static_cast<size_t>(axis)] = true;
  }
  transition(JobEvent::HandMove);  // a paused job stays paused
}

void ManuController::jogRelease(int axis, bool stopStep) {
  if (axis < 0 || axis > 3) return;
  const auto a = static_cast<size_t>(axis);
  if (jogWithLaser_[a]) {
    jogWithLaser_[a] = false;
    if (std::none_of(jogWithLaser_.begin(), jogWithLaser_.end(), [](bool on) { return on; })) {
      // The jog switched the laser on: off goes to the card whatever the last status read said
      // (it may not show the laser on yet).
      laserOff(false);
      if (outputOn_[kOutJointGas]) toggleGas(outputPort(kDoJointProtectGas), kDaJointProtectGas, kOutJointGas);
    }
  }
  // A step runs its whole length: the release ends only a jog that runs until released.
  const bool stepRunsOn = stepJog_[a] && !stopStep;
  if (!stepRunsOn) motion_->stopJog(axis);
  jogging_[a] = false;
  stepJog_[a] = false;
  // The jog's own state ends (a step's once the machine stands, by the tick); a job's state is
  // not the jog's to change.
  if (!stepRunsOn) transition(JobEvent::HandMoveEnded);
}

void ManuController::moveToPosition(const AxisPosition& target) {
  if (refused(handMotionRefusal())) return;
  const SysParaBlock& b = block();
  AxisPosition now;
  motion_->getAxisPositionKeep(&now);
  AxisPosition delta = axisSub(target, now);
  for (int i = 0; i < kAxisCount; ++i) {
    if (!b.axes[i].IsAssociated) axisValue(delta, i) = 0.0;
  }
  bool far = false;
  for (int i = 0; i < 6; ++i) far = far || std::fabs(axisValue(delta, i)) >= 0.005;
  if (!far) return;
  for (int i = 0; i < kAxisCount; ++i) {
    if (std::fabs(axisValue(delta, i)) >= 0.00001 && motion_->jogAxis(i, axisValue(delta, i), b.work.EmptyMoveSpeed) == 0)
      noteHandMove(false);
  }
  transition(JobEvent::HandMove);  // a paused job stays paused
}

bool ManuController::jogKeyDown(JogKey key, bool shift, bool ctrl, JogModifiers modifiers) {
  SysParaBlock& b = block();
  if (b.soft.autoModeState > 1 || key >= JogKey::Count) return false;
  const auto k = static_cast<size_t>(key);
  const bool step = b.work.stepJog, fast = b.work.fastJog;
  if (modifiers == JogModifiers::Follow) {
    b.work.fastJog = ctrl;
    b.work.stepJog = shift;
  } else {
    if (ctrl) b.work.fastJog = true;
    if (shift) b.work.stepJog = true;
  }
  if (!keyDown_[k]) {  // the keyboard's repeat starts no second jog
    jogPress(kKeyJogs[k].axis, kKeyJogs[k].plus);
    keyDown_[k] = true;
  }
  b.work.stepJog = step;
  b.work.fastJog = fast;
  return true;
}

bool ManuController::jogKeyUp(JogKey key) {
  if (key >= JogKey::Count) return false;
  jogKeyRelease(key);
  return block().soft.autoModeState <= 1;
}

void ManuController::releaseKeyJogs() {
  for (size_t k = 0; k < keyDown_.size(); ++k) {
    if (keyDown_[k]) jogKeyRelease(static_cast<JogKey>(k), true);
  }
}

void ManuController::jogKeyRelease(JogKey key, bool stopStep) {
  const auto k = static_cast<size_t>(key);
  if (!keyDown_[k]) return;
  keyDown_[k] = false;
  jogRelease(kKeyJogs[k].axis, stopStep);
}

/*
 * Puts checks in front of the card's command layer and turns its raw values into the units callers
 * use. Jogs and output switches pass checkConstraint, job batches pass the evaluator, and what is
 * allowed goes on to vm_; switching a laser output off skips the gate. Positions are pulse counts
 * divided by the scale in the shared parameter block, which init must supply: without it positions
 * read 0 and the laser calls return false. getAxisPositionKeep remembers the last position read
 * from a connected card, and shutdown writes it to disk once the command layer has been replaced.
 */
#include "modules/motion/Core/MotionCore.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "modules/motion/Core/MotionMath.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "shared/ModuleNames.h"

CMotionCore::CMotionCore()
    : constraints_(static_cast<CMotionConstraint*>(newMotionConstraint())), vm_(std::make_unique<CVirtualMachine>()) {}

// The exit flag goes up before the join, so that the worker's waits can end; joining first could
// block for as long as the worker runs. The join itself is required, because destroying a
// std::thread that is still joinable terminates the program.
CMotionCore::~CMotionCore() {
  exitRequested_ = true;
  std::lock_guard<std::mutex> lock(workerLock_);
  if (worker_.joinable()) worker_.join();
}

// Filled on the first call and reused afterwards, under infoLock_ so that two first calls cannot
// fill it at once. The pointer leads into this object and is valid no longer than it.
const ModuleInfo* CMotionCore::getModuleInfo() {
  std::lock_guard<std::mutex> lock(infoLock_);
  if (!infoFilled_) {
    info_.id = {kModuleMotionCore, static_cast<uint16_t>(kMotionCoreVersion[0]),
                static_cast<uint16_t>(kMotionCoreVersion[1]), static_cast<uint16_t>(kMotionCoreVersion[2])};
    info_.secondId = info_.id;
    info_.dependencies = {{kModuleParamEngine}, {kModuleLanguagePack}, {kModuleSystemLog}};
    info_.date = kMotionCoreDate;
    info_.author = L"K7M";
    info_.description = L"从硬件板卡到上层规划的数控加工模块";
    infoFilled_ = true;
  }
  return &info_;
}

// Fails when there is no host or the host has no system log, so a module that started has a log to
// write to.
bool CMotionCore::start() {
  log_ = host ? static_cast<ISystemLog*>(host->FindModule(kModuleSystemLog)) : nullptr;
  return log_ != nullptr;
}

// The block is kept as a pointer and not copied: later changes to the parameters take effect here
// at once, and the block must outlive its use up to shutdown.
void CMotionCore::init(SysParaBlock* block) {
  block_ = block;
  vm_->init(block, host);
}

void CMotionCore::logError(const std::string& line) {
  if (log_) log_->write("Error", platform::fromUtf8(line), block_ && block_->soft.EnableGeneralLog ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Shutdown and kept positions

void CMotionCore::shutdown() {
  // Both flags are raised before the join, so a worker wait that watches either one can end.
  exitRequested_ = true;
  stopRequested_ = true;
  {
    std::lock_guard<std::mutex> lock(workerLock_);
    if (worker_.joinable()) worker_.join();
  }
  // The command layer stops its threads and closes its links; an idle one takes its place, so
  // that a late call finds no card.
  vm_ = std::make_unique<CVirtualMachine>();
  // Works from the stored copy and not from vm_, so the replaced command layer does no harm. It
  // must come before block_ is cleared, because logError reads the log switch from the block.
  saveKeptPositions();
  block_ = nullptr;
}

bool CMotionCore::saveKeptPositions() {
  // One writer at a time: the program's call and the shut-down.
  std::lock_guard<std::mutex> saving(saveLock_);
  AxisPosition kept;
  {
    // The values are copied under keptLock_ and the lock is released before the file work, so a
    // slow disk does not hold up getAxisPositionKeep. With nothing kept there is nothing to save,
    // which counts as success.
    std::lock_guard<std::mutex> lock(keptLock_);
    if (!positionsKept_) return true;
    kept = keptPositions_;
  }
  const auto dir = platform::localAppDataPath() / "K7M";
  const auto file = dir / "lastAixsCoord.txt";
  const char* keys[4] = {"X", "Y", "Z", "A"};
  const double values[4] = {kept.x, kept.y, kept.z, kept.a};
  int rounded[4];
  bool changed = false;
  for (int i = 0; i < 4; ++i) {
    // Stored as whole ten-thousandths: 12.34567 becomes 123456.7 and is written as 123457. Values
    // beyond the int range saturate, which limits a stored coordinate to about 214748.36.
    rounded[i] = motion::roundHalfAway(values[i] * 10000.0);
    // A missing key reads as 0, so a position of all zeros with no file yet counts as unchanged
    // and writes nothing.
    if (rounded[i] != platform::getProfileInt(file, "AC", keys[i], 0)) changed = true;
  }
  if (!changed) return true;
  std::error_code ec;
  // The error_code form does not throw; whether the folder is usable shows in the load and save
  // that follow.
  std::filesystem::create_directories(dir, ec);
  // The four axes in one write: the file never holds a mix of two positions.
  platform::IniDocument doc;
  // Saving after a failed load would replace the file with a document holding just these four
  // keys, so the method gives up instead.
  if (!doc.load(file)) {
    logError("lastAixsCoord.txt -- cannot be read; the axis positions are not written over it");
    return false;
  }
  // Set on top of the loaded document, so that other entries it holds are carried into the save.
  for (int i = 0; i < 4; ++i) doc.set("AC", keys[i], std::to_string(rounded[i]));
  if (doc.save(file)) return true;
  logError("lastAixsCoord.txt -- the axis positions could not be written");
  return false;
}

// ---------------------------------------------------------------------------------------------
// Positions

AxisPosition* CMotionCore::getAxisPosition(AxisPosition* out) {
  if (!out) return out;
  *out = AxisPosition{};
  double* v[4] = {&out->x, &out->y, &out->z, &out->a};
  for (int i = 0; i < 4; ++i) {
    // Counts divided by pulses per unit: 50000 counts at 1000 pulses per unit give 50.0. A missing
    // block or a scale of 0 or less gives 0.0 instead of a division by zero. The fields b and c
    // keep their defaults, as four axes are read here.
    const double ppu = block_ ? block_->axes[i].pulsesPerUnit : 0.0;
    *v[i] = ppu > 0 ? vm_->getPositionCount(i) / ppu : 0.0;
  }
  return out;
}

AxisPosition* CMotionCore::getAxisPositionKeep(AxisPosition* out) {
  if (!out) return out;
  getAxisPosition(out);
  // Without a connection the last remembered position stays as it is, so a dropped link cannot
  // overwrite it with values that no card backs. The caller still gets what getAxisPosition
  // computed.
  if (vm_->isConnected()) {
    std::lock_guard<std::mutex> lock(keptLock_);
    keptPositions_ = *out;
    positionsKept_ = true;
  }
  return out;
}

AxisPosition* CMotionCore::getContextPositions(AxisPosition* out) {
  if (out) *out = vm_->getContextPositions();
  return out;
}

bool CMotionCore::resetAxisCoords(const AxisPosition* position) {
  if (!position) return false;
  const int waits[3] = {20, 70, 220};
  // Each failed attempt is followed by a longer wait, the last one too, so a complete failure
  // blocks the caller for at least 20 + 70 + 220 = 310 ms.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (vm_->resetAxisCoords(*position)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(waits[attempt]));
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Constraint gate, jogs and outputs

bool CMotionCore::checkConstraint(int blockType, int index) {
  const PortCounts counts = block_ ? block_->portCounts : PortCounts{};
  constraints_->setCounts(4, counts.doPortCount, counts.diPortCount, counts.adPortCount, counts.adPortCount);
  // A mask of 0 means that no rule concerns this action, so it is allowed before any position,
  // port or analogue channel is read.
  if (constraints_->blockMask(blockType, index) == 0) return true;
  AxisPosition pos;
  getAxisPosition(&pos);
  const int doWord = vm_->getOutputs();
  const int diWord = vm_->getInputs();
  double da[4] = {0, 0, 0, 0};
  double ad[4] = {0, 0, 0, 0};
  // Channels count from 1 and the arrays from 0. The count is capped at 2 here and at 4 below,
  // whatever the block says; channels that are not present stay 0.
  for (int c = 1; c <= std::min<int>(counts.daPortCount, 2); ++c) da[c - 1] = vm_->getAnalogOutput(c);
  // The raw reading is scaled by 0.001, as in getAnalogInput, so a reading of 2500 is compared as
  // 2.5.
  for (int c = 1; c <= std::min<int>(counts.adPortCount, 4); ++c) ad[c - 1] = vm_->readAnalogInput(c) * 0.001;
  return constraints_->check(blockType, index, &pos.x, &doWord, &diWord, da, ad);
}

int CMotionCore::jogAxis(int axis, double distance, double speed) {
  // Axes count from 0 in calls and from 1 in the constraint rules, so axis 0 is checked as index
  // 1. A refused jog returns 0 and sends nothing.
  if (!checkConstraint(kBlockAxis, axis + 1)) return 0;
  return vm_->jogAxis(axis, distance, speed);
}

int CMotionCore::jogPort(int port, int pulses, int speed) {
  // Rules are written per axis, so the port is first traced back to the axis that uses it. If axis
  // 0 has AxisNO 3, a jog of port 3 is checked as index 1. A port that no axis claims falls back
  // to port - 1. The jog itself still goes to the port.
  int axis = port - 1;
  for (int i = 0; i < 4; ++i) {
    if (block_ && block_->axes[i].AxisNO == port) {
      axis = i;
      break;
    }
  }
  if (!checkConstraint(kBlockAxis, axis + 1)) return 0;
  return vm_->jogPort(port, pulses, speed);
}

void CMotionCore::stopMotion() {
  // The stop is queued before the flag is raised, so whoever sees the flag finds the command layer
  // already stopping.
  vm_->requestStop();
  stopRequested_ = true;
}

bool CMotionCore::isLaserOutput(int port) const {
  // An unassigned laser output may be stored as port 0; refusing ports below 1 keeps such a pair
  // from matching as a laser.
  if (!block_ || port < 1) return false;
  return port == block_->doGroup.doPorts[kDoLaser].port || port == block_->doGroup.doPorts[kDoAuxLaser].port;
}

bool CMotionCore::setOutput(int port, bool on) {
  // Switching a laser output off goes round the interlocks, while switching it on is checked like
  // other outputs.
  const bool laserOff = !on && isLaserOutput(port);
  if (!laserOff && !checkConstraint(on ? kBlockOpenOutput : kBlockCloseOutput, port)) return false;
  return vm_->writeOneOutput(port, on);
}

bool CMotionCore::setOutputs(int values, int mask) {
  // Port n is bit n - 1. With mask 0b101 and values 0b001, port 1 is checked for opening and port
  // 3 for closing, and port 2 is left out. The checks finish before the write, so one refusal
  // leaves the whole group unchanged.
  for (int port = 1; port <= 20; ++port) {
    const uint32_t bit = 1u << (port - 1);
    if (!(static_cast<uint32_t>(mask) & bit)) continue;
    const bool on = (static_cast<uint32_t>(values) & bit) != 0;
    if (!on && isLaserOutput(port)) continue;
    if (!checkConstraint(on ? kBlockOpenOutput : kBlockCloseOutput, port)) return false;
  }
  // Only the outputs the caller selected change.
  return vm_->writeOutputs(values, mask);
}

// ---------------------------------------------------------------------------------------------
// Job batches and constraints

int CMotionCore::appendMotionItems(bool last, std::vector<MotionItem>* items, bool startNow, int /*reserved*/) {
  if (!items) return 0;
  {
    // The lock covers the check and ends before the items are handed on, so the command layer's
    // own locks are not taken while it is held.
    std::lock_guard<std::mutex> lock(evaluatorLock_);
    const PortCounts counts = block_ ? block_->portCounts : PortCounts{};
    if (!evaluator_.checkBatch(*items, 4, counts.diPortCount, counts.doPortCount, counts.adPortCount)) {
      // Marks the alarm as raised by a job batch, which tells it apart from one raised by a jog or
      // an output switch. The batch is refused as a whole: no item of it reaches the command
      // layer.
      constraints_->getAlarm()->fromJob = true;
      return 0;
    }
  }
  return vm_->appendMotionItems(last, *items, startNow);
}

bool CMotionCore::loadConstraintFile(std::wstring path, std::wstring* message) {
  const int result = constraints_->load(path, message);
  {
    std::lock_guard<std::mutex> lock(evaluatorLock_);
    // Bound again after each load, even a failed one, so the evaluator refers to the rules as the
    // load left them.
    evaluator_.bind(constraints_.get());
  }
  const int openError = constraints_->lastOpenError();
  if (openError == 1) {
    logError("Constraint file " + platform::toUtf8(path) + " not found: interlocks off");
  } else if (openError == 2) {
    logError("Constraint file " + platform::toUtf8(path) + " is empty, too large or lacks its header: interlocks off");
  }
  // The two open errors are logged on top of the result; other failures reach the caller through
  // the return value and whatever load put in message.
  return result == kCstOk;
}

void CMotionCore::updateConstraintState() {
  const PortCounts counts = block_ ? block_->portCounts : PortCounts{};
  constraints_->setCounts(4, counts.doPortCount, counts.diPortCount, counts.adPortCount, counts.adPortCount);
  // The snapshot is built from the command layer first and published under evaluatorLock_ at the
  // end, so checkBatch sees either the old state or the new one, not a mixture, and card reads do
  // not hold the lock.
  ConstraintSnapshot snap;
  AxisPosition pos;
  getAxisPosition(&pos);
  const double p[6] = {pos.x, pos.y, pos.z, pos.a, pos.b, pos.c};
  for (int i = 0; i < 6; ++i) snap.positions[i] = p[i];
  snap.doWord = vm_->getOutputs();
  snap.diWord = vm_->getInputs();
  for (int c = 1; c <= std::min<int>(counts.daPortCount, 2); ++c) snap.da[c - 1] = vm_->getAnalogOutput(c);
  for (int c = 1; c <= std::min<int>(counts.adPortCount, 4); ++c) snap.ad[c - 1] = vm_->readAnalogInput(c) * 0.001;
  double ppu[4];
  // Without a block the scale falls back to 1000 pulses per unit, so the evaluator is not handed
  // uninitialised values.
  for (int i = 0; i < 4; ++i) ppu[i] = block_ ? block_->axes[i].pulsesPerUnit : 1000.0;
  std::lock_guard<std::mutex> lock(evaluatorLock_);
  evaluator_.setSnapshot(snap, ppu);
}

// ---------------------------------------------------------------------------------------------
// Status

bool CMotionCore::getResourceInfo(int* word, unsigned index, std::vector<int>* all) {
  std::vector<int> list;
  if (!vm_->readResourceInfo(list)) return false;
  // The full list is handed over before the index is looked at: a bad index returns false but
  // still leaves the list filled. With word null the index is not used.
  if (all) *all = list;
  if (word) {
    if (index >= list.size()) return false;
    *word = list[index];
  }
  return true;
}

bool CMotionCore::startFirmwareUpdate(const std::vector<int>* image) {
  return image && vm_->startFirmwareUpdate(*image);
}

WheelInfo* CMotionCore::getWheelInfo(WheelInfo* out) {
  vm_->getWheelInfo(out);
  return out;
}

AdvWheelInfo* CMotionCore::getAdvWheelInfo(AdvWheelInfo* out) {
  vm_->getAdvWheelInfo(out);
  return out;
}

bool CMotionCore::copyHardwareStatus(std::vector<int>* out, bool refresh) {
  return out && vm_->copyHardwareStatus(*out, refresh);
}

void CMotionCore::setVirtualCardOptions(int port, bool manualTick) {
  VCardOptions options;
  // A port outside 0 to 65535, such as 70000, would wrap in the 16-bit field, so the default is
  // used instead; 0 is passed on as it is. The options take effect at the next connect, when the
  // link is opened.
  options.port = static_cast<uint16_t>(port >= 0 && port <= 65535 ? port : CVCardK7::kDefaultPort);
  options.manualTick = manualTick;
  vm_->setVirtualCardOptions(options);
}

// ---------------------------------------------------------------------------------------------
// Laser

bool CMotionCore::laserPortsFit(int laserType, int controlType) {
  // Control type 1 goes with laser type 2, and control types 2 and 3 go with laser types 1 and 3.
  // Other pairs do not fit, so laser type 1 on control type 1 is refused. Control type 0 fits
  // nothing, which is why callers treat "no link" before they ask.
  if (controlType == 1) return laserType == 2;
  if (controlType == 2 || controlType == 3) return laserType == 1 || laserType == 3;
  return false;
}

bool CMotionCore::isLaserPortCompatible(int laserType, int controlType) {
  if (laserPortsFit(laserType, controlType)) return true;
  logError("Laser Type is not match with Control port");
  return false;
}

bool CMotionCore::setLaserShutter(bool on) {
  if (!block_) return false;
  const int laserType = block_->work.LaserType;
  const int controlType = block_->work.LaserControlType;
  const int gate = block_->doGroup.doPorts[kDoLaserGate].port;
  const int da = block_->daGroup.daPorts[kDaLaser].port;
  if (!on) {
    // Closing: the gate and the laser's analogue value go off first, whatever follows (closing
    // the gate is never held back by an interlock or by a source that does not fit its link).
    const bool closed = vm_->writeOneOutput(gate, false);
    const bool zero = vm_->writeAnalogOutput(da, 0.0);
    // The flag follows the gate alone: once the gate is closed the shutter counts as closed, even
    // if the analogue write or the laser source fails and the call returns false.
    if (closed) block_->work.laserShutterOpen = false;
    // A control type of 0 or less means that no link to the source is in use, so the gate and the
    // analogue value decide the result.
    if (controlType <= 0) return closed && zero;
    if (!isLaserPortCompatible(laserType, controlType)) return false;
    const bool source =
        vm_->setLaserShutter(laserType, controlType, false) && vm_->setLaserPeakPower(0, laserType, controlType);
    return closed && zero && source;
  }
  // Opening: a source on a link must fit its link before anything is switched. The laser's
  // power output stays 0: nothing emits yet (the emission sets its power).
  if (controlType > 0 && !isLaserPortCompatible(laserType, controlType)) return false;
  const int power = block_->work.PtLaserPeakPower;
  // Opening goes through setOutput and so through the interlocks, and the source is not touched
  // when they refuse.
  bool ok = setOutput(gate, on);
  if (ok && controlType > 0) {
    ok = vm_->setLaserShutter(laserType, controlType, on) && vm_->setLaserPeakPower(power, laserType, controlType);
  }
  if (!ok) {
    // Whatever failed, the gate and the laser's analogue value are left off.
    vm_->writeOneOutput(gate, false);
    vm_->writeAnalogOutput(da, 0.0);
    return false;
  }
  block_->work.laserShutterOpen = on;
  return true;
}

bool CMotionCore::setLaserPeakPower(int power, bool fromParameters) {
  if (!block_) return false;
  // With fromParameters set, the power passed in is ignored and the configured peak power is used.
  if (fromParameters) power = block_->work.PtLaserPeakPower;
  const bool ok = setAnalogOutput(block_->daGroup.daPorts[kDaLaser].port, power);
  const int laserType = block_->work.LaserType;
  const int controlType = block_->work.LaserControlType;
  if (controlType < 1) return ok;
  return isLaserPortCompatible(laserType, controlType) && vm_->setLaserPeakPower(power, laserType, controlType);
}

bool CMotionCore::setLaserEmission(bool on) {
  if (!block_) return false;
  const int port = block_->doGroup.doPorts[kDoLaser].port;
  const int pwm = block_->work.LaserPwmPort;
  // Switching on goes through the interlocks and takes the PWM values from the parameters;
  // switching off writes straight to the command layer.
  if (on) {
    // The PWM starts only when the laser output was switched on (not refused by an interlock).
    // No PWM channel (0) needs no write.
    if (!setOutput(port, true)) return false;
    return pwm < 1 || setPwm(pwm, block_->work.PtLaserPWMFreq, block_->work.PtLaserPWMDuty);
  }
  // Off is never refused: the laser's power output goes to 0 first (it is never above 0 while
  // the laser does not emit), then the PWM and the output go off whatever an interlock says, the
  // output even when the PWM channel cannot be written.
  const int da = block_->daGroup.daPorts[kDaLaser].port;
  const bool powerOff = da < 1 || vm_->writeAnalogOutput(da, 0.0);
  const bool pwmOff = pwm < 1 || vm_->writePwm(pwm, 0, 0);
  const bool outputOff = vm_->writeOneOutput(port, false);
  // The three results are collected first and combined here. Chaining the calls with && would skip
  // the later switch-offs after a first failure.
  return powerOff && pwmOff && outputOff;
}

bool CMotionCore::setGuideLight(bool on) {
  if (!block_) return false;
  const bool ok = setOutput(block_->doGroup.doPorts[kDoRedLight].port, on);
  const int controlType = block_->work.LaserControlType;
  // Without a link to the source the output is the whole guide light, so its result is final.
  if (controlType == 0) return ok;
  const int laserType = block_->work.LaserType;
  if (!isLaserPortCompatible(laserType, controlType)) return false;
  return vm_->setLaserGuideLight(laserType, controlType, on);
}

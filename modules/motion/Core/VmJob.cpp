// The job buffer's side of the card cycle: FIFO commands, feeding, start, resume, finish and stop.
#include <cstdio>

#include "modules/motion/Core/VirtualMachine.h"
#include "modules/motion/HalAPI/CardCommands.h"

namespace {

constexpr int kStartAttempts = 3;  // cycles in which a failed FIFO start is tried again
constexpr int kStopAttempts = 2;   // stop commands sent before the stop counts as failed

}  // namespace

void CVirtualMachine::clearJob() { job_.clear(); }

int CVirtualMachine::appendMotionItems(bool last, std::vector<MotionItem>& items, bool startNow) {
  std::lock_guard<std::recursive_mutex> lock(jobLock_);
  const int state = runState_;
  if (state == kRunFinished || state == kRunStopping || state == kRunStopped) {
    // The job this batch belonged to has ended (a worker still delivering after a stop): it must
    // not wait in the buffer and run at the next start.
    char line[96];
    std::snprintf(line, sizeof line, "appendMotionItems -- %zu items dropped, run state %d", items.size(), state);
    logInfo(line);
    return 0;
  }
  if (job_.empty()) {
    // A new job starts.
    stopFifo();
    clearFifo();
    jobStart_ = jobEnd_ = std::chrono::steady_clock::now();
    job_.clear();
    startFailures_ = 0;
  }
  job_.append(last, items, startNow, settings_.jobCapacity, false);
  return 0;
}

bool CVirtualMachine::resetRunState() {
  std::lock_guard<std::recursive_mutex> lock(jobLock_);
  const int state = runState_;
  if (stopsPending_ > 0) return false;  // the stop would throw the new job away
  if (state == kRunArmed) return true;
  if (state != kRunFinished && state != kRunStopped) return false;
  // Whatever is left of the ended job is not part of the next one.
  clearJob();
  runState_ = kRunArmed;
  return true;
}

bool CVirtualMachine::isJobBufferFull() const { return job_.bufferedItems() >= settings_.jobCapacity; }

bool CVirtualMachine::startFifo() {
  if (!connected_) return false;
  CardWords r;
  if (execRegCmd({CardCmd::StartFifo.code, CardCmd::kFifoStart}, r, 1, CardCmd::StartFifo.name, true)) return true;
  if (block_ && block_->soft.EnableDebugLog) {
    CardWords s;
    if (execRegCmd({CardCmd::ReadAxisStatus.code}, s, 8, std::string(CardCmd::StartFifo.name) + "-ReadAxisStatus",
                   false)) {
      char line[96];
      std::snprintf(line, sizeof line, "Axis run status code: %d", static_cast<int>(s[2]));
      logError(std::string(CardCmd::StartFifo.name) + line);
    }
  }
  return false;
}

bool CVirtualMachine::stopFifo() {
  if (!connected_) return false;
  CardWords r;
  return execRegCmd({CardCmd::StopFifo.code, CardCmd::kFifoStop}, r, 1, CardCmd::StopFifo.name, true);
}

bool CVirtualMachine::clearFifo() {
  if (!connected_) return false;
  CardWords r;
  return execRegCmd({CardCmd::ClearFifo.code, CardCmd::kFifoClear}, r, 1, CardCmd::ClearFifo.name, true);
}

int CVirtualMachine::getFreeFifoSize(int32_t* status) {
  if (status) *status = -1;
  if (!connected_) return -1;
  CardWords r;
  int32_t code = 0;
  // A well-formed reply always carries the free count; its status word only says whether the
  // card would take entries now (2: an associated axis jogs while the FIFO is started).
  if (!execRegCmd({CardCmd::GetFreeFifoSize.code}, r, 2, CardCmd::GetFreeFifoSize.name, true, false, &code, false)) {
    return -1;
  }
  if (code != fifoStatus_.exchange(code) && code != 0) {
    logError(std::string(CardCmd::GetFreeFifoSize.name) +
             " --[Write Cmd] Hard card return error code: " + std::to_string(code));
  }
  if (status) *status = code;
  setStatusEntry(kHsFreeFifo, static_cast<int>(r[2]));
  return static_cast<int>(r[2]);
}

bool CVirtualMachine::fillFifo(int freeEntries) {
  FifoEncoding enc;
  enc.newCard = newCard();
  for (int i = 0; i < 4; ++i) enc.axisPorts[i] = block_ ? block_->axes[i].AxisNO : 0;
  std::vector<FifoEntry> entries;
  job_.encode(entries, freeEntries, enc);
  const std::size_t perFrame = static_cast<std::size_t>(settings_.maxItemsPerFrame);
  for (std::size_t at = 0; at < entries.size(); at += perFrame) {
    const std::size_t end = std::min(entries.size(), at + perFrame);
    CardWords frame{CardCmd::FillFifo.code};
    frame.reserve(1 + 4 * (end - at));
    for (std::size_t i = at; i < end; ++i) {
      frame.push_back(static_cast<uint32_t>(entries[i].op));
      frame.push_back(entries[i].a);
      frame.push_back(entries[i].b);
      frame.push_back(entries[i].c);
    }
    CardWords reply;
    if (execRegCmd(frame, reply, 2, CardCmd::FillFifo.name, true)) {
      setStatusEntry(kHsFreeFifo, static_cast<int>(reply[2]));
      continue;
    }
    if (!connected_) {
      // The link went down: the job ends with it; the card refused nothing.
      clearJob();
      runState_ = kRunStopped;
      return false;
    }
    // The card did not take the frame: the entries of this and the later frames were consumed
    // from the buffer, so the job cannot go on. It is stopped and the refusal raised.
    char line[160];
    if (reply.size() >= 3 && reply[1] == 3) {
      std::snprintf(line, sizeof line, " -- Remain Fifo size: %d", static_cast<int>(reply[2]));
      logError(std::string(CardCmd::FillFifo.name) + line);
    }
    std::snprintf(line, sizeof line, " -- %d FIFO entries not taken; job stopped",
                  static_cast<int>(entries.size() - at));
    stopJobWithAlarm(kAlarmFifoRefused, std::string(CardCmd::FillFifo.name) + line);
    return false;
  }
  return true;
}

void CVirtualMachine::stopJobWithAlarm(int alarmBit, const std::string& why) {
  moduleAlarms_ |= alarmBit;
  logError(why);
  if (connected_) stopSequence();
  else clearJob();
  runState_ = connected_ ? kRunStopping : kRunStopped;
  setStatusEntry(kHsAlarmWord, getAlarmWord());
}

void CVirtualMachine::stopEndedJob() {
  const bool started = runState_ == kRunRunning;
  // Emptied and not started: nothing sent after the card ran dry runs later.
  stopFifo();
  char line[160];
  if (started) {
    std::snprintf(line, sizeof line, "Fifo -- the card's FIFO ended before the job's end (context %d, item %d); job stopped",
                  static_cast<int>(runContext_[0]), static_cast<int>(runContext_[1]));
  } else {
    std::snprintf(line, sizeof line, "Fifo -- the card still reports a FIFO ended before its job's end; job not started");
  }
  stopJobWithAlarm(kAlarmFifoEnded, line);
}

void CVirtualMachine::stopSequence() {
  std::lock_guard<std::recursive_mutex> lock(jobLock_);
  runState_ = kRunStopping;
  stopCard();
  clearJob();
  logInfo("stop manu");
}

void CVirtualMachine::stopCard() {
  bool stopped = false;
  CardWords r;
  for (int attempt = 0; attempt < kStopAttempts && !stopped && connected_; ++attempt) {
    stopped = execRegCmd({CardCmd::WriteStopCmd.code}, r, 1, CardCmd::WriteStopCmd.name, true);
  }
  if (!stopped) {
    moduleAlarms_ |= kAlarmFifoControl;
    logError("WriteStopCmd -- the card did not take the stop command");
  }
  if (block_) {
    // The lasers' power outputs go to 0 before their emission goes off (never power without
    // emission): the next weld sets them again.
    for (int slot : {kDaJointProtectGas, kDaOpticProtectGas, kDaWireFeed, kDaLaser, kDaAuxLaser}) {
      const int channel = block_->daGroup.daPorts[slot].port;
      if (channel > 0) writeAnalogOutput(channel, 0.0);
    }
    writePwm(block_->work.LaserPwmPort, 0, 0);
    writePwm(block_->work.AuxLaserPwmPort, 0, 0);
    uint32_t mask = 0;
    auto add = [&](int port) {
      if (port >= 1 && port <= 32) mask |= 1u << (port - 1);
    };
    for (int slot : {kDoEnableWireFeed, kDoOpticProtectGasAux, kDoJointProtectGasAux, kDoOpticProtectGas,
                     kDoJointProtectGas, kDoAuxLaser, kDoLaser})
      add(block_->doGroup.doPorts[slot].port);
    for (const auto& entry : block_->doGroup.userDoList) {
      if ((entry.option & 0xF) == 1) add(entry.port);
    }
    writeOutputs(0, static_cast<int>(mask));
  }
}

void CVirtualMachine::closeLaserGate() {
  if (!block_) return;
  writeOneOutput(block_->doGroup.doPorts[kDoLaserGate].port, false);
  writeAnalogOutput(block_->daGroup.daPorts[kDaLaser].port, 0.0);
}

bool CVirtualMachine::resumeCheck() {
  if (!readLastContext()) return false;
  const uint32_t pause = static_cast<uint32_t>(pauseWord_.load());
  const int code = static_cast<int>(pause & 0xFF);
  const uint32_t value = pause >> 8;
  switch (code) {
    case 4:
      return setLaserPeakPower(static_cast<int>((value & 0xFFF) / 10), static_cast<int>((value >> 20) & 0xF),
                               static_cast<int>((value >> 16) & 0xF));
    case 9: {
      const int port = static_cast<int>(value & 0xFF);
      const int mode = static_cast<int>((value >> 8) & 0xFF);
      const bool level = getInput(port);
      const bool previous = port >= 1 && port <= 32 && ((static_cast<uint32_t>(previousInputs_.load()) >> (port - 1)) & 1u);
      bool result;
      if (mode == 0) result = level && !previous;
      else if (mode == 1) result = !level && previous;
      else if (mode == 3) result = !level;
      else result = level;
      previousInputs_ = inputs_.load();
      return result;
    }
    case 10:
      if (value != 0) {
        const int freeEntries = getFreeFifoSize();
        return freeEntries >= 0 && freeEntries < kFifoSize;
      }
      if (statusEntry(kHsContinue) == 1) {
        setStatusEntry(kHsContinue, 0);
        return true;
      }
      return false;
    default:
      return cardType() == 0 && motionState_ == 0;
  }
}

void CVirtualMachine::jobCycle() {
  if (!connected_) {
    std::lock_guard<std::recursive_mutex> lock(jobLock_);
    const bool hadJob = !job_.empty();
    clearJob();
    // A running, stopping or armed job ends with the link.
    const int s = runState_;
    if (s == kRunRunning || s == kRunStopping || (s == kRunArmed && hadJob)) runState_ = kRunStopped;
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(jobLock_);
  if (runState_ == kRunStopping && motionState_ == 0 && stopsPending_ == 0) runState_ = kRunStopped;
  const int state = runState_;
  const bool feeding = (state == kRunArmed || state == kRunRunning) && job_.armed() && !job_.empty();
  const bool finishing = job_.lastBatchIn() && state == kRunRunning && !job_.hasUnencoded();
  // A FIFO the card ended before the job's end (it ran dry while the host fell behind) is never
  // started again: the job would go on from where the card stands with what the card switched
  // off left off. The job stops there, and nothing starts while the card still reports it.
  if ((state == kRunRunning || feeding) && (alarmWord_ & kCardAlarmFifoEnded)) {
    stopEndedJob();
    return;
  }
  if (!feeding && !finishing) return;
  int32_t status = 0;
  const int freeEntries = getFreeFifoSize(&status);
  if (finishing && freeEntries == kFifoSize) {
    clearJob();
    jobEnd_ = std::chrono::steady_clock::now();
    runTimeMs_ = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(jobEnd_ - jobStart_).count());
    logInfo("finish manu");
    // Last: whoever sees the run finished reads its run time.
    runState_ = kRunFinished;
    return;
  }
  if (!feeding) return;
  // Entries go to the card only while it takes them (status 0).
  if (job_.hasUnencoded() && status == 0 && freeEntries > settings_.maxItemsPerFrame / 2) {
    if (!fillFifo(freeEntries)) return;
  }
  if (runState_ == kRunRunning && resumeCheck()) runState_ = kRunArmed;
  if (runState_ == kRunArmed) {
    if (startFifo()) {
      startFailures_ = 0;
      runState_ = kRunRunning;
      logInfo("Start Fifo ----");
    } else if (++startFailures_ >= kStartAttempts) {
      stopJobWithAlarm(kAlarmFifoControl, "StartFifo -- the FIFO could not be started; job stopped");
    }
  }
}

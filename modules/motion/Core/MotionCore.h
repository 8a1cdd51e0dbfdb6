/*
 * Declares the object through which the rest of the program drives the card. The one-line methods
 * pass straight to vm_ and inherit its results and locking; those defined elsewhere add null
 * checks, interlocks, unit scaling or the laser type check. start fetches the log and init hands
 * over the parameter block and starts the command layer's threads, so init has to come before
 * connectCard, whose request those threads carry out. After shutdown a fresh, idle command layer
 * answers the calls.
 */
#pragma once
// CMotionCore: the module object of "数控加工". It forwards nearly every operation to its
// command layer (CVirtualMachine) after the constraint gate for jogs, output switches and job
// batches, runs the homing and height-search worker, and keeps the axis positions for the next
// start ("lastAixsCoord.txt" in the K7M folder of the local application data).
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "modules/motion/Core/ConstraintEvaluator.h"
#include "modules/motion/Core/MotionConstraint.h"
#include "modules/motion/Core/VirtualMachine.h"
#include "shared/IMotionCore.h"
#include "shared/ISystemLog.h"

// Members are destroyed in reverse order of declaration, so vm_ goes first and evaluator_ goes
// before the constraints_ it is bound to. Keep that order when adding fields.
class CMotionCore final : public IMotionCore {
 public:
  CMotionCore();
  ~CMotionCore() override;

  // IModule
  const ModuleInfo* getModuleInfo() override;
  bool start() override;
  void shutdown() override;

  // IMotionCore
  void init(SysParaBlock* block) override;
  bool pingCard() override { return vm_->pingCard(); }
  // Queues the connection and may wait a short configured time. It reports no result, so ask
  // isConnected afterwards.
  void connectCard() override { vm_->connectCard(); }
  bool isConnected() override { return vm_->isConnected(); }
  bool isLaserLinkUp() override { return vm_->isLaserLinkUp(); }
  bool restartCard() override { return vm_->restartCard(); }
  int getCardVersion() override { return vm_->getCardVersion(); }
  int getCardInfo2() override { return vm_->getCardInfo2(); }
  int getMinCardVersion() override { return vm_->getMinCardVersion(); }
  bool getResourceInfo(int* word, unsigned index, std::vector<int>* all) override;
  bool startFirmwareUpdate(const std::vector<int>* image) override;
  void endFirmwareUpdate() override { vm_->endFirmwareUpdate(); }
  int getFirmwareUpdateProgress() override { return vm_->getFirmwareUpdateProgress(); }
  bool writeInputConfig() override { return vm_->writeInputConfig(); }
  bool writeAxisConfig() override { return vm_->writeAxisConfig(); }
  bool startSearch(int mode) override;
  bool startHoming(const int* axis, bool jobEndOnly) override;
  int jogAxis(int axis, double distance, double speed) override;
  int jogPort(int port, int pulses, int speed) override;
  // A stop is sent as a jog of distance 0 straight to the command layer. It does not pass
  // checkConstraint, so an interlock cannot hold it back.
  int stopJog(int axis) override { return vm_->jogAxis(axis, 0.0, 10.0); }
  void stopMotion() override;
  bool setAxisSpeed(int axis, double speed) override { return vm_->setAxisSpeed(axis, speed); }
  bool setPortSpeed(int portIndex, int speed) override { return vm_->setPortSpeed(portIndex, speed); }
  int getMotionState() override { return vm_->getMotionState(); }
  AxisPosition* getContextPositions(AxisPosition* out) override;
  void getContext(int* first, int* second, bool current) override { vm_->getContext(first, second, current); }
  AxisPosition* getAxisPosition(AxisPosition* out) override;
  AxisPosition* getAxisPositionKeep(AxisPosition* out) override;
  bool resetAxisCoords(const AxisPosition* position) override;
  double getFeedSpeed() override { return vm_->getFeedSpeed(); }
  int getHomingState(int axis) override { return vm_->readHomingState(axis); }
  int getAxisStatusBits() override { return vm_->getAxisStatusBits(); }
  // Keeps the bits that homingMask_ lets through: bits 0b0110 with mask 0b0011 give 0b0010. The
  // starting mask of -1 passes them unchanged.
  int getHomingBits() override { return vm_->getHomingBits() & homingMask_; }
  int getAlarmWord() override { return vm_->getAlarmWord(); }
  bool readAbortContext(int* kind, int* value) override { return vm_->readAbortContext(kind, value); }
  bool clearAlarms() override { return vm_->clearAlarms(); }
  int appendMotionItems(bool last, std::vector<MotionItem>* items, bool startNow, int reserved) override;
  int getRunState() override { return vm_->getRunState(); }
  bool resetRunState() override { return vm_->resetRunState(); }
  int getRunTimeMs() override { return vm_->getRunTimeMs(); }
  bool isJobBufferFull() override { return vm_->isJobBufferFull(); }
  bool setOutput(int port, bool on) override;
  bool setOutputs(int values, int mask) override;
  bool getOutput(int port) override { return vm_->getOutput(port); }
  int getOutputs() override { return vm_->getOutputs(); }
  bool getInput(int port) override { return vm_->getInput(port); }
  int getInputs() override { return vm_->getInputs(); }
  // Scaled by 0.001 like the values given to the constraint checks, so limits and displayed
  // readings share one unit.
  double getAnalogInput(int channel) override { return vm_->readAnalogInput(channel) * 0.001; }
  // Analogue outputs and PWM are not checked against the interlocks here; a caller that needs the
  // gate must pass it first.
  bool setAnalogOutput(int channel, double value) override { return vm_->writeAnalogOutput(channel, value); }
  double getAnalogOutput(int channel) override { return vm_->getAnalogOutput(channel); }
  bool setPwm(int channel, int frequency, int duty) override { return vm_->writePwm(channel, frequency, duty); }
  int getPwmValue1(int channel) override { return vm_->getPwmValue1(channel); }
  int getPwmValue2(int channel) override { return vm_->getPwmValue2(channel); }
  bool enableAxis(bool* enabled, int portIndex, bool read) override { return vm_->enableAxis(enabled, portIndex, read); }
  int readAxisStatus(int portIndex) override { return vm_->readAxisStatus(portIndex); }
  bool setLaserShutter(bool on) override;
  bool setLaserPeakPower(int power, bool fromParameters) override;
  bool setLaserEmission(bool on) override;
  bool setGuideLight(bool on) override;
  int* getHardwareStatus() override { return vm_->getHardwareStatus(); }
  WheelInfo* getWheelInfo(WheelInfo* out) override;
  AdvWheelInfo* getAdvWheelInfo(AdvWheelInfo* out) override;
  void setStatusValue(int index, int value) override { vm_->setStatusValue(index, value); }
  bool copyHardwareStatus(std::vector<int>* out, bool refresh) override;
  void setVirtualCardOptions(int port, bool manualTick) override;
  // Returns false when no virtual card exists, for instance before the first connect.
  bool tickVirtualCard(int cycles) override { return vm_->tickVirtualCard(cycles); }
  int getVirtualCardPort() override { return vm_->virtualCardPort(); }
  void stopVirtualCard() override { vm_->stopVirtualCard(); }
  // Counts workers instead of testing the thread, because a finished thread stays joinable until
  // it is joined.
  bool isWorkerBusy() override { return workerCount_.load() != 0; }
  bool saveKeptPositions() override;
  // These four override interface entries and do nothing, so calling them has no effect.
  void reserved75() override {}
  void reserved76() override {}
  void reserved77() override {}
  void reserved78() override {}
  void setAuxFlag(int value) override { vm_->setAuxFlag(value); }
  bool loadConstraintFile(std::wstring path, std::wstring* message) override;
  // Points at the live alarm inside constraints_, which appendMotionItems also writes to. The
  // caller does not own it and must not keep it beyond this object.
  ConstraintAlarm* getConstraintAlarm() override { return constraints_->getAlarm(); }
  void clearConstraintAlarm() override { constraints_->clearAlarm(); }
  void updateConstraintState() override;

  // The constraint gate of jogs and output switches: true when allowed.
  bool checkConstraint(int blockType, int index);
  // The laser and auxiliary laser outputs: switching them off is never held back.
  bool isLaserOutput(int port) const;
  static bool laserPortsFit(int laserType, int controlType);

 private:
  // laserPortsFit plus a log line on a mismatch, so callers can simply return false.
  bool isLaserPortCompatible(int laserType, int controlType);
  void logError(const std::string& line);
  bool startWorker(int mode);
  void workerThread();
  bool homeAxes();
  bool searchSensorHeight();
  void jogZ(double distance, double firstSpeed, double secondSpeed);
  // Waits while the card moves, in 100 ms steps; false when the exit request (or, with
  // stopEnds, a stop request) ended the wait.
  bool waitIdle(bool stopEnds, bool zHomingEnds = false);
  bool zHomingBits();
  bool pause(int ms);  // false when the exit request came

  ModuleInfo info_;
  // Guarded by infoLock_ together with info_.
  bool infoFilled_ = false;
  std::mutex infoLock_;
  // Not owned. Null before init and again after shutdown, so methods test it before use.
  SysParaBlock* block_ = nullptr;
  // Set by start; logError does nothing while it is null.
  ISystemLog* log_ = nullptr;
  // Raised by stopMotion and shutdown on the caller's thread and read by waits on the worker,
  // hence atomic.
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> homingJobEndOnly_{false};
  std::atomic<bool> homingSelection_[4] = {false, false, false, false};
  std::atomic<int> homingMask_{-1};
  // Guards keptPositions_ and positionsKept_ for short copies.
  std::mutex keptLock_;
  // Held across the whole file update. Where both are needed it is taken before keptLock_; keep
  // that order to avoid a deadlock.
  std::mutex saveLock_;
  AxisPosition keptPositions_;
  // Stays false until a position was read with the card connected, which keeps a session without a
  // card from writing zeros over the saved position.
  bool positionsKept_ = false;
  std::atomic<int> workerMode_{0};
  std::unique_ptr<CMotionConstraint> constraints_;
  // Guards evaluator_, which is bound, given snapshots and asked to check batches, possibly from
  // different threads.
  std::mutex evaluatorLock_;
  CConstraintEvaluator evaluator_;
  // Raised by shutdown and the destructor before they join the worker.
  std::atomic<bool> exitRequested_{false};
  std::atomic<int> workerCount_{0};
  // Guards worker_ and is held during the join, so the worker itself must not take it: the two
  // would wait for each other.
  std::mutex workerLock_;
  std::thread worker_;
  // Set by the constructor and exchanged for a new object in shutdown, so the forwards above use
  // it without a null test.
  std::unique_ptr<CVirtualMachine> vm_;
};

/*
 * Wraps a motion module behind the same interface, so that code under test can be given the
 * wrapper in its place. Arguments and results pass through unchanged on the caller's thread; only
 * stopMotion does more, storing a time and raising a counter before it forwards. A test reads the
 * counter, triggers a stop, waits for the counter to rise and then compares the stored time with
 * its own reading of the same clock.
 */
#pragma once
// The motion module as the program sees it, with a clock on its stop request: every call goes on
// to the module, and stopMotion also notes when it came. For measuring how long a press of Stop
// takes to reach the motion module. Any thread, as the module itself.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "shared/IMotionCore.h"

namespace k7mtest {

// The only state that changes after construction is the two atomics, so the wrapper needs no lock
// of its own. A stop from one thread is therefore not held up here by another call still running
// in the module.
class StopWatchMotion final : public IMotionCore {
 public:
  using Clock = std::chrono::steady_clock;
  // The module is neither owned nor checked for null: it must be a valid object and outlive the
  // wrapper.
  explicit StopWatchMotion(IMotionCore* module) : m_(module) {}

  // Stop requests so far, and when the last one came.
  int stops() const { return stops_.load(); }
  // Rebuilds the time point from its raw tick count, without rounding. Before the first stop the
  // count is 0, which gives the clock's epoch and not a real time, so check stops() first.
  Clock::time_point lastStop() const { return Clock::time_point(Clock::duration(lastStop_.load())); }

  void stopMotion() override {
    // The time is taken before the module is called, so it marks the arrival of the request and
    // leaves out however long the module takes to act on it.
    lastStop_.store(Clock::now().time_since_epoch().count());
    // Raised after the time is stored: a reader that sees the count go from 3 to 4 then finds the
    // time of that stop, or of a later one, in lastStop(). Swapping the two lines would let it
    // read the previous stop's time.
    stops_.fetch_add(1);
    m_->stopMotion();
  }

  // From here on the calls are plain forwards. If IMotionCore gains a method with a default body,
  // it needs a forward here too, or a call through the wrapper would run that default and never
  // reach the module.
  const ModuleInfo* getModuleInfo() override { return m_->getModuleInfo(); }
  bool start() override { return m_->start(); }
  // Shutting down does not reset the stop count or time; they run for the wrapper's whole life, so
  // a test compares against a count taken beforehand.
  void shutdown() override { m_->shutdown(); }
  void init(SysParaBlock* block) override { m_->init(block); }
  bool pingCard() override { return m_->pingCard(); }
  void connectCard() override { m_->connectCard(); }
  bool isConnected() override { return m_->isConnected(); }
  bool isLaserLinkUp() override { return m_->isLaserLinkUp(); }
  bool restartCard() override { return m_->restartCard(); }
  int getCardVersion() override { return m_->getCardVersion(); }
  int getCardInfo2() override { return m_->getCardInfo2(); }
  int getMinCardVersion() override { return m_->getMinCardVersion(); }
  bool getResourceInfo(int* word, unsigned index, std::vector<int>* all) override {
    return m_->getResourceInfo(word, index, all);
  }
  bool startFirmwareUpdate(const std::vector<int>* image) override { return m_->startFirmwareUpdate(image); }
  void endFirmwareUpdate() override { m_->endFirmwareUpdate(); }
  int getFirmwareUpdateProgress() override { return m_->getFirmwareUpdateProgress(); }
  bool writeInputConfig() override { return m_->writeInputConfig(); }
  bool writeAxisConfig() override { return m_->writeAxisConfig(); }
  bool startSearch(int mode) override { return m_->startSearch(mode); }
  bool startHoming(const int* axis, bool jobEndOnly) override { return m_->startHoming(axis, jobEndOnly); }
  int jogAxis(int axis, double distance, double speed) override { return m_->jogAxis(axis, distance, speed); }
  int jogPort(int port, int pulses, int speed) override { return m_->jogPort(port, pulses, speed); }
  // Not counted as a stop: only stopMotion called through the wrapper is. A stopMotion the module
  // calls on itself does not pass through here and is not counted either.
  int stopJog(int axis) override { return m_->stopJog(axis); }
  bool setAxisSpeed(int axis, double speed) override { return m_->setAxisSpeed(axis, speed); }
  bool setPortSpeed(int portIndex, int speed) override { return m_->setPortSpeed(portIndex, speed); }
  int getMotionState() override { return m_->getMotionState(); }
  // The out pointer goes straight to the module, so any writing is done into the caller's object,
  // and the returned pointer is whatever the module gives back.
  AxisPosition* getContextPositions(AxisPosition* out) override { return m_->getContextPositions(out); }
  void getContext(int* first, int* second, bool current) override { m_->getContext(first, second, current); }
  AxisPosition* getAxisPosition(AxisPosition* out) override { return m_->getAxisPosition(out); }
  AxisPosition* getAxisPositionKeep(AxisPosition* out) override { return m_->getAxisPositionKeep(out); }
  bool resetAxisCoords(const AxisPosition* position) override { return m_->resetAxisCoords(position); }
  double getFeedSpeed() override { return m_->getFeedSpeed(); }
  int getHomingState(int axis) override { return m_->getHomingState(axis); }
  int getAxisStatusBits() override { return m_->getAxisStatusBits(); }
  int getHomingBits() override { return m_->getHomingBits(); }
  int getAlarmWord() override { return m_->getAlarmWord(); }
  bool readAbortContext(int* kind, int* value) override { return m_->readAbortContext(kind, value); }
  bool clearAlarms() override { return m_->clearAlarms(); }
  // The vector is handed on by address and not copied, so whatever the module does to it happens
  // to the caller's own list.
  int appendMotionItems(bool last, std::vector<MotionItem>* items, bool startNow, int reserved) override {
    return m_->appendMotionItems(last, items, startNow, reserved);
  }
  int getRunState() override { return m_->getRunState(); }
  bool resetRunState() override { return m_->resetRunState(); }
  int getRunTimeMs() override { return m_->getRunTimeMs(); }
  bool isJobBufferFull() override { return m_->isJobBufferFull(); }
  bool setOutput(int port, bool on) override { return m_->setOutput(port, on); }
  bool setOutputs(int values, int mask) override { return m_->setOutputs(values, mask); }
  bool getOutput(int port) override { return m_->getOutput(port); }
  int getOutputs() override { return m_->getOutputs(); }
  bool getInput(int port) override { return m_->getInput(port); }
  int getInputs() override { return m_->getInputs(); }
  double getAnalogInput(int channel) override { return m_->getAnalogInput(channel); }
  bool setAnalogOutput(int channel, double value) override { return m_->setAnalogOutput(channel, value); }
  double getAnalogOutput(int channel) override { return m_->getAnalogOutput(channel); }
  bool setPwm(int channel, int frequency, int duty) override { return m_->setPwm(channel, frequency, duty); }
  int getPwmValue1(int channel) override { return m_->getPwmValue1(channel); }
  int getPwmValue2(int channel) override { return m_->getPwmValue2(channel); }
  bool enableAxis(bool* enabled, int portIndex, bool read) override { return m_->enableAxis(enabled, portIndex, read); }
  int readAxisStatus(int portIndex) override { return m_->readAxisStatus(portIndex); }
  bool setLaserShutter(bool on) override { return m_->setLaserShutter(on); }
  bool setLaserPeakPower(int power, bool fromParameters) override {
    return m_->setLaserPeakPower(power, fromParameters);
  }
  bool setLaserEmission(bool on) override { return m_->setLaserEmission(on); }
  bool setGuideLight(bool on) override { return m_->setGuideLight(on); }
  // The module's own pointer, with no copy made here: how long it stays valid and who may write
  // behind it are the module's rules.
  int* getHardwareStatus() override { return m_->getHardwareStatus(); }
  WheelInfo* getWheelInfo(WheelInfo* out) override { return m_->getWheelInfo(out); }
  AdvWheelInfo* getAdvWheelInfo(AdvWheelInfo* out) override { return m_->getAdvWheelInfo(out); }
  void setStatusValue(int index, int value) override { m_->setStatusValue(index, value); }
  bool copyHardwareStatus(std::vector<int>* out, bool refresh) override { return m_->copyHardwareStatus(out, refresh); }
  void setVirtualCardOptions(int port, bool manualTick) override { m_->setVirtualCardOptions(port, manualTick); }
  bool tickVirtualCard(int cycles) override { return m_->tickVirtualCard(cycles); }
  int getVirtualCardPort() override { return m_->getVirtualCardPort(); }
  void stopVirtualCard() override { m_->stopVirtualCard(); }
  bool isWorkerBusy() override { return m_->isWorkerBusy(); }
  bool saveKeptPositions() override { return m_->saveKeptPositions(); }
  void reserved75() override { m_->reserved75(); }
  void reserved76() override { m_->reserved76(); }
  void reserved77() override { m_->reserved77(); }
  void reserved78() override { m_->reserved78(); }
  void setAuxFlag(int value) override { m_->setAuxFlag(value); }
  // The path comes by value and is copied once more for the module, while message still points to
  // the caller's string.
  bool loadConstraintFile(std::wstring path, std::wstring* message) override {
    return m_->loadConstraintFile(path, message);
  }
  ConstraintAlarm* getConstraintAlarm() override { return m_->getConstraintAlarm(); }
  void clearConstraintAlarm() override { m_->clearConstraintAlarm(); }
  void updateConstraintState() override { m_->updateConstraintState(); }

 private:
  IMotionCore* m_;
  // Counts every stopMotion call, even several for a single press, so wait for a rise rather than
  // for an exact number.
  std::atomic<int> stops_{0};
  // Held as a bare tick count so that it fits an atomic integer; reader and writer must both use
  // Clock, as ticks of another clock would mean a different time.
  std::atomic<Clock::rep> lastStop_{0};
};

}  // namespace k7mtest

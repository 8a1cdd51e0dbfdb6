/*
 * Overrides that log go through record(), which stamps the call and appends it under a mutex;
 * tests read the log back as copies through calls() and callsOf(). Most other overrides return a
 * constant or the public member behind them, so a test sets that member before the code under test
 * asks. Outputs are the one state driven from the caller's side: setOutput() changes the bits that
 * getOutput() and getOutputs() read. Motion items and coordinate resets are also kept as full
 * values in their own lists.
 */
#pragma once
// A motion module for tests of callers: records the calls that matter to them (outputs with
// their time, analogue and input reads, motion items and their batches, status values,
// coordinate resets) and answers the rest with defaults.
// Public members set what the getters report.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "shared/IMotionCore.h"
#include "shared/ModuleNames.h"

namespace k7mtest {

class FakeMotionCore : public IMotionCore {
 public:
  struct Call {
    std::string name;
    std::string args;
    // Steady clock, so the difference between two entries is a true elapsed time even if the wall
    // clock is changed during a test.
    std::chrono::steady_clock::time_point when;
  };

  FakeMotionCore() {
    info_.id = {kModuleMotionCore, 1, 0, 1};
    info_.secondId = info_.id;
  }
  const ModuleInfo* getModuleInfo() override { return &info_; }
  bool start() override { return true; }
  void shutdown() override {}

  // Returns a copy made under the lock, so a test can walk it while another thread goes on
  // recording.
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Filters the copy from calls(), keeping call order. It must not lock mutex_ itself: calls()
  // locks it, and a std::mutex cannot be taken twice by one thread.
  std::vector<Call> callsOf(const std::string& name) {
    std::vector<Call> out;
    for (const Call& c : calls()) {
      if (c.name == name) out.push_back(c);
    }
    return out;
  }
  // Empties the log only; appended, batches, coordResets and the output bits keep what they hold.
  void clearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

  void init(SysParaBlock* b) override { block = b; }
  bool pingCard() override { return false; }
  void connectCard() override {}
  bool isConnected() override { return connected; }
  bool isLaserLinkUp() override { return false; }
  bool restartCard() override { return false; }
  int getCardVersion() override { return 0; }
  int getCardInfo2() override { return 0; }
  int getMinCardVersion() override { return 0; }
  bool getResourceInfo(int*, unsigned, std::vector<int>*) override { return false; }
  bool startFirmwareUpdate(const std::vector<int>*) override { return false; }
  void endFirmwareUpdate() override {}
  int getFirmwareUpdateProgress() override { return 0; }
  bool writeInputConfig() override { return false; }
  bool writeAxisConfig() override { return false; }
  bool startSearch(int) override { return false; }
  bool startHoming(const int*, bool) override { return false; }
  int jogAxis(int, double, double) override { return 0; }
  int jogPort(int, int, int) override { return 0; }
  int stopJog(int) override { return 0; }
  void stopMotion() override { record("stopMotion", ""); }
  bool setAxisSpeed(int, double) override { return false; }
  bool setPortSpeed(int, int) override { return false; }
  int getMotionState() override { return motionState; }
  AxisPosition* getContextPositions(AxisPosition* out) override {
    if (out) *out = position;
    return out;
  }
  void getContext(int* first, int* second, bool) override {
    if (first) *first = context[0];
    if (second) *second = context[1];
  }
  AxisPosition* getAxisPosition(AxisPosition* out) override {
    if (out) *out = position;
    return out;
  }
  AxisPosition* getAxisPositionKeep(AxisPosition* out) override {
    if (out) *out = position;
    return out;
  }
  // The request is kept whatever resetCoordsResult says, so a test can also inspect resets that
  // were reported as failed.
  bool resetAxisCoords(const AxisPosition* p) override {
    if (p) coordResets.push_back(*p);
    return resetCoordsResult;
  }
  double getFeedSpeed() override { return 0.0; }
  int getHomingState(int) override { return 0; }
  int getAxisStatusBits() override { return 0; }
  int getHomingBits() override { return 0; }
  int getAlarmWord() override { return 0; }
  bool readAbortContext(int*, int*) override { return false; }
  bool clearAlarms() override { return false; }
  // Batches of 3 and 2 items leave 5 entries in appended and 2 in batches. An empty vector still
  // adds an empty batch, while a null pointer is logged but adds none.
  int appendMotionItems(bool last, std::vector<MotionItem>* items, bool startNow, int reserved) override {
    record("appendMotionItems", last ? "last" : "more");
    if (items) {
      appended.insert(appended.end(), items->begin(), items->end());
      batches.push_back(*items);
    }
    (void)startNow;
    (void)reserved;
    return 0;
  }
  int getRunState() override { return runState; }
  bool resetRunState() override { return resetRunStateResult; }
  int getRunTimeMs() override { return 0; }
  bool isJobBufferFull() override { return false; }
  bool setOutput(int port, bool on) override {
    // Logged before the range check, so a port outside 1 to 31 still shows up in the log;
    // switching port 3 on gives "3,1".
    record("setOutput", std::to_string(port) + (on ? ",1" : ",0"));
    // Port n is bit n - 1: port 3 on turns 0 into 4, and off clears that bit again. The limit of
    // 31 keeps the shift below the sign bit of a 32-bit int.
    if (port >= 1 && port <= 31) outputs = on ? (outputs | 1 << (port - 1)) : (outputs & ~(1 << (port - 1)));
    return true;
  }
  bool setOutputs(int, int) override { return false; }
  // The range test comes first and short-circuits, so the shift count is never negative. Unlike
  // getInput(), this read is not logged.
  bool getOutput(int port) override { return port >= 1 && port <= 31 && (outputs >> (port - 1) & 1); }
  int getOutputs() override { return outputs; }
  bool getInput(int port) override {
    record("getInput", std::to_string(port));
    return port >= 1 && port <= 31 && (inputs >> (port - 1) & 1);
  }
  int getInputs() override { return 0; }
  // Channels 1 to 4 map to analogInputs[0] to [3]; another channel is logged too and reads 0.0.
  double getAnalogInput(int channel) override {
    record("getAnalogInput", std::to_string(channel));
    return channel >= 1 && channel <= 4 ? analogInputs[channel - 1] : 0.0;
  }
  bool setAnalogOutput(int, double) override { return false; }
  double getAnalogOutput(int) override { return 0.0; }
  bool setPwm(int, int, int) override { return false; }
  int getPwmValue1(int) override { return 0; }
  int getPwmValue2(int) override { return 0; }
  bool enableAxis(bool*, int, bool) override { return false; }
  int readAxisStatus(int) override { return 0; }
  bool setLaserShutter(bool) override { return false; }
  bool setLaserPeakPower(int, bool) override { return false; }
  bool setLaserEmission(bool) override { return false; }
  bool setGuideLight(bool) override { return false; }
  // Hands out the live array, so a later change by the test shows through a pointer fetched
  // earlier.
  int* getHardwareStatus() override { return hardwareStatus; }
  WheelInfo* getWheelInfo(WheelInfo* out) override { return out; }
  AdvWheelInfo* getAdvWheelInfo(AdvWheelInfo* out) override { return out; }
  // Only logged: hardwareStatus is not touched.
  void setStatusValue(int index, int value) override {
    record("setStatusValue", std::to_string(index) + "," + std::to_string(value));
  }
  bool copyHardwareStatus(std::vector<int>*, bool) override { return false; }
  void setVirtualCardOptions(int, bool) override {}
  bool tickVirtualCard(int) override { return false; }
  int getVirtualCardPort() override { return 0; }
  void stopVirtualCard() override {}
  bool isWorkerBusy() override { return workerBusy; }
  bool saveKeptPositions() override { return true; }
  void reserved75() override {}
  void reserved76() override {}
  void reserved77() override {}
  void reserved78() override {}
  void setAuxFlag(int) override {}
  bool loadConstraintFile(std::wstring, std::wstring*) override { return false; }
  ConstraintAlarm* getConstraintAlarm() override { return &alarm; }
  void clearConstraintAlarm() override {}
  void updateConstraintState() override {}

  SysParaBlock* block = nullptr;
  bool connected = true;
  bool workerBusy = false;  // a homing or search run of the module
  int motionState = 0;
  int outputs = 0;
  // No override here changes this, not even stopMotion() or appendMotionItems(); a test moves the
  // run state on itself.
  int runState = kRunArmed;
  double analogInputs[4] = {};
  AxisPosition position;
  std::vector<MotionItem> appended;
  std::vector<std::vector<MotionItem>> batches;  // one per appendMotionItems call
  int inputs = 0;                               // bit n - 1: input n
  int context[2] = {0, 0};                      // what getContext reports
  bool resetRunStateResult = false;
  bool resetCoordsResult = false;
  std::vector<AxisPosition> coordResets;        // every resetAxisCoords request
  int hardwareStatus[kHardwareStatusWords] = {};
  ConstraintAlarm alarm;

 protected:
  // The time is taken while the lock is held, so entries from several threads stand in time order.
  // Derived fakes can log their own overrides through it.
  void record(const char* name, std::string args) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({name, std::move(args), std::chrono::steady_clock::now()});
  }

 private:
  ModuleInfo info_;
  std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace k7mtest

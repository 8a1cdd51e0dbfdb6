#pragma once
// The handwheel control: turns the turning of a handwheel (the card's wheel input or the wireless
// wheel) into motion of the selected axis. Every poll reads the wheel through the motion module
// and keeps a short history of its speed; once per wheel cycle it streams a block of
// per-millisecond pulse increments (a jerk-limited change of speed), moves the axis by one small
// step for a single click, or jogs an axis off its limit switch.
//
// The wheel moves the machine only while JobState is Idle, Manual or Pause, and it stops only
// motion it started itself: while a job runs (or homes, or simulates) the poll just follows the
// wheel's count and stays blocked.
//
// Threads: set-up (setTiming, attach, loadParams) on the UI thread, poll on the wheel timer's
// thread; both take the control's mutex, which the machining controller also takes around the
// arming of a job so that a wheel block never joins a job in the module's buffer.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "shared/IMotionCore.h"

class IAlarmSink;
struct SysParaBlock;

class CWheelCtrl {
 public:
  CWheelCtrl();
  virtual ~CWheelCtrl();
  CWheelCtrl(const CWheelCtrl&) = delete;
  CWheelCtrl& operator=(const CWheelCtrl&) = delete;

  // The motion module and the parameter block (HSP.State, WCP.MoveAcc, the axes, JobState).
  void setModules(IMotionCore* motion, SysParaBlock* block);
  // Poll period (ms), speed history time (ms) and polls per wheel cycle.
  void setTiming(int periodMs, int historyMs, int pollsPerSegment);
  // The gain (HSP.BasicRatio) and where the limit alarms are cleared (may be null).
  void attach(double gain, IAlarmSink* alarms);
  // Pulses per mm of X..A, acceleration, speed and step limits; forgets the last reading.
  void loadParams();
  // Set once the controller link is up; the poll does nothing before.
  void setReady(bool ready) { ready_.store(ready); }
  bool isReady() const { return ready_.load(); }

  // One poll (every pollPeriodMs).
  void poll();

  // Held by the machining controller while it arms a job.
  std::mutex& mutex() { return mutex_; }

  // ---- State (for the controller's tests and the benchmark) ----
  int state() const { return state_; }
  double currentSpeed() const { return currentSpeed_; }
  double targetSpeed() const { return targetSpeed_; }
  double multiplierFactor() const { return multiplierFactor_; }
  int pollPeriodMs() const { return pollPeriodMs_; }
  int segmentMs() const { return segmentMs_; }
  int pollsPerSegment() const { return pollsPerSegment_; }
  int historyLength() const { return historyLength_; }
  double maxSpeed() const { return maxSpeed_; }
  double maxStep() const { return maxStep_; }
  double acceleration() const { return acceleration_; }
  double gain() const { return gain_; }

  // The ramp from c0 to the target (mm/s, signed) for one wheel cycle: pulses per millisecond of
  // the axis; the target may be lowered to what one cycle can reach.
  std::vector<int> buildVelocityRamp(double c0, double& target, int axis) const;
  // The per-millisecond pulses of a single step of `distance` mm of the axis.
  std::vector<int> buildStepPulses(double distance, int axis) const;
  // Speed estimate from the history, mm/s.
  double estimateVelocity() const;

 private:
  struct Reading {
    bool valid = false;
    int counter = 0;  // running pulse count
    int axis = -1;
    int multiplier = 0;
    int timeMs = 0;
  };

  bool jobAllowsWheel() const;
  // The laser's or the auxiliary laser's output is on: nothing moves by the wheel.
  bool laserOutputOn() const;
  void update(Reading r);
  void dispatch();
  void stop();
  bool isWheelStopped() const;
  int singleStep() const;
  void clearHistories();
  void zeroHistories();
  void sendStepBlock(double distance, int axis);
  void sendBlock(const std::vector<int>& ramp, int axis);
  double pulsesPerUnit(int axis) const;

  IMotionCore* motion_ = nullptr;
  SysParaBlock* block_ = nullptr;
  IAlarmSink* alarms_ = nullptr;
  std::atomic<bool> ready_{false};
  std::mutex mutex_;

  Reading lastInfo_;
  int state_ = -1;  // -1 blocked, 0 ready, 1 streaming
  std::deque<double> speedHistory_;
  std::deque<int> pulseHistory_;
  double targetSpeed_ = 0.0;
  double currentSpeed_ = 0.0;
  double multiplierFactor_ = 1.0;
  int pollPeriodMs_ = 25;
  int historyLength_ = 20;
  int segmentMs_ = 100;
  int pollsPerSegment_ = 4;
  double acceleration_ = 6000.0;
  double pulsesPerUnit_[4] = {1000.0, 1000.0, 1000.0, 1000.0};
  double gain_ = 5.0;
  double speedScale_ = 10.0;
  double stepFraction_ = 0.01;
  double maxSpeed_ = 1000.0;
  double maxStep_ = 2.5;
  double speedThreshold_ = 0.05;

  int pollCount_ = 0;
  int settleCount_ = -1;
  int lastLimitFlags_ = 0;
  bool ownsMotion_ = false;  // the machine moves by a block, step or jog of the wheel
  bool gated_ = false;       // the last poll found a job state that excludes the wheel
  std::vector<MotionItem> items_;
};

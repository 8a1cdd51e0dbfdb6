// Homing by groups and the height-sensor search, run on the module's worker thread.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "modules/motion/Core/MotionCore.h"
#include "platform/ThreadSetup.h"

namespace {

constexpr int kPollMs = 100;
constexpr int kSearchPollMs = 200;

}  // namespace

bool CMotionCore::pause(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
    if (exitRequested_) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(10)));
  }
  return !exitRequested_;
}

bool CMotionCore::zHomingBits() { return ((static_cast<uint32_t>(getHomingBits()) >> 8) & 0xFu) != 0; }

bool CMotionCore::waitIdle(bool stopEnds, bool zHomingEnds) {
  while (getMotionState() != 0) {
    if (!pause(kPollMs)) return false;
    if (stopEnds && stopRequested_) return false;
    if (zHomingEnds && zHomingBits()) return false;
  }
  return !exitRequested_ && !(stopEnds && stopRequested_);
}

// Called with the worker lock held; one homing or search run at a time.
bool CMotionCore::startWorker(int mode) {
  int idle = 0;
  if (exitRequested_ || !workerCount_.compare_exchange_strong(idle, 1)) return false;
  if (worker_.joinable()) worker_.join();
  // A stop of anything before (a job, a jog, an earlier run) does not end this run.
  stopRequested_ = false;
  workerMode_ = mode;
  worker_ = std::thread([this] { workerThread(); });
  return true;
}

void CMotionCore::workerThread() {
  platform::ensureAltSignalStack();
  if (workerMode_ < 0) homeAxes();
  else searchSensorHeight();
  workerCount_ = 0;
  // The run's own state ends (the host's job state machine has the same cells: a homing or a
  // focus search ends to Idle). Only from the two states a run of this worker stands for, by
  // compare-exchange: a job's state, also one written meanwhile, is never touched.
  if (block_) {
    int own = block_->work.JobState.load();
    if (own == kJobHoming || own == kJobManualMotion) block_->work.JobState.compare_exchange_strong(own, kJobIdle);
  }
}

bool CMotionCore::startSearch(int mode) {
  if (!block_) return false;
  std::lock_guard<std::mutex> lock(workerLock_);
  return startWorker(mode < 0 ? 0 : mode);
}

bool CMotionCore::startHoming(const int* axis, bool jobEndOnly) {
  if (!block_) return false;
  std::lock_guard<std::mutex> lock(workerLock_);
  if (workerCount_ != 0) return false;
  homingJobEndOnly_ = jobEndOnly;
  for (auto& s : homingSelection_) s = axis == nullptr;
  if (axis) {
    if (*axis < 0 || *axis > 3) return false;
    homingSelection_[*axis] = true;
  }
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const AxisSetting& a = block_->axes[i];
    if (homingSelection_[i] && a.AxisNO > 0 && a.homing.FindOriginDirection != 2 &&
        (!jobEndOnly || a.homing.FindOriginInMaunEnd))
      any = true;
  }
  if (!any) return false;
  return startWorker(-1);
}

bool CMotionCore::homeAxes() {
  AxisPosition positions;
  getAxisPositionKeep(&positions);
  homingMask_ = -1;
  double* pos[4] = {&positions.x, &positions.y, &positions.z, &positions.a};
  auto endEarly = [this] {
    homingMask_ = -1;
    return false;
  };
  std::vector<std::vector<int>> groups;
  for (int g = 0; g < 4; ++g) {
    if (!waitIdle(true)) return endEarly();
    std::vector<int> started;
    for (int i = 0; i < 4; ++i) {
      const AxisSetting& a = block_->axes[i];
      const int direction = a.homing.FindOriginDirection;
      if (!homingSelection_[i] || a.AxisNO < 1 || a.EnableType > 2 || (direction != 0 && direction != 1) ||
          (homingJobEndOnly_ && !a.homing.FindOriginInMaunEnd) || a.homing.FindOriginNO != g)
        continue;
      // The homing bits of the axis's direction read 0 while the run lasts.
      const uint32_t bits = (direction == 1 ? 0xAu : 0x5u) << (4 * i);
      homingMask_ = static_cast<int>(static_cast<uint32_t>(homingMask_.load()) & ~bits);
      vm_->startHomingAxis(i);
      started.push_back(i);
      *pos[i] = 0.0;
    }
    if (!started.empty()) {
      groups.push_back(started);
      if (!pause(500)) return endEarly();
    }
  }
  waitIdle(true);  // a stop ends this wait, not the run
  if (exitRequested_) return endEarly();
  // Leave the home switches, the last group first.
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    for (auto i = g->rbegin(); i != g->rend(); ++i) {
      const HomingSetting& h = block_->axes[*i].homing;
      vm_->jogAxis(*i, h.FindOriginDirection == 1 ? h.FindOriginOffset : -h.FindOriginOffset, h.FindOriginFastSpeed);
    }
    if (!pause(kPollMs) || !waitIdle(true)) return endEarly();
  }
  for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
    for (auto i = g->rbegin(); i != g->rend(); ++i) {
      if (block_->axes[*i].EnableSoftLimit) vm_->writeAxisConfigOne(*i);
    }
  }
  homingMask_ = -1;
  if (!groups.empty()) resetAxisCoords(&positions);
  block_->soft.homed = true;
  return true;
}

void CMotionCore::jogZ(double distance, double firstSpeed, double secondSpeed) {
  vm_->jogAxis(2, distance, distance > 0 ? firstSpeed : secondSpeed);
}

bool CMotionCore::searchSensorHeight() {
  AxisPosition positions;
  getAxisPositionKeep(&positions);
  AutoHeightSetting& height = block_->autoHeight;
  const AdPortSetting& sensor = block_->adGroup.adPorts[0];
  const int channel = sensor.port;
  const auto& points = sensor.calibration;
  const double rangeMin = sensor.HeightMessureAdRange_min, rangeMax = sensor.HeightMessureAdRange_max;
  if (!height.Enable || channel < 1 || channel > block_->portCounts.adPortCount || points.size() < 2) return true;
  const double r0 = points.front().measured, h0 = points.front().value;
  const double dr = points.back().measured - r0, dh = points.back().value - h0;
  // A calibration whose ends do not differ cannot convert readings into heights.
  if (!(r0 >= rangeMin && r0 <= rangeMax) || dr == 0.0 || dh == 0.0) return true;
  const double fast = block_->axes[2].homing.FindOriginFastSpeed;
  const double slow = std::max(5.0, block_->axes[2].homing.FindOriginSlowSpeed);
  auto reading = [&] { return static_cast<double>(vm_->readAnalogInput(channel)); };
  auto currentZ = [&] {
    AxisPosition p;
    getAxisPosition(&p);
    return p.z;
  };

  // Z to 0.
  jogZ(-positions.z, slow, fast);
  do {
    if (!pause(kSearchPollMs) || stopRequested_) return false;
    if (zHomingBits()) return false;
  } while (getMotionState() != 0);

  // Down towards the height at the lower end of the sensor's range.
  const double hmin = dh * (rangeMin - r0) / dr + h0;
  jogZ(hmin - currentZ(), slow, fast);
  if (!pause(kSearchPollMs)) return false;

  const double expected = std::fabs(dr / dh) * slow * 0.1;  // change per 100 ms at the slow speed
  double previous = reading();
  if (!pause(kPollMs) || zHomingBits()) return false;
  while (getMotionState() != 0) {
    if (stopRequested_ || exitRequested_) return false;
    const double current = reading();
    const double change = std::fabs(current - previous);
    if (current >= rangeMin && current <= rangeMax && change > 0.7 * expected && change < 1.3 * expected) {
      // The sensor follows the motion: stop and take the height.
      stopJog(2);
      if (!waitIdle(true, true)) return false;
      const double h = (reading() - r0) / dr * dh + h0;
      height.SensorZPos = currentZ() - h;
      break;
    }
    previous = current;
    if (!pause(kPollMs) || zHomingBits()) return false;
  }

  // To the working height.
  const double target = height.SensorZPos + height.SysZPos;
  jogZ(target - currentZ(), slow, fast);
  if (!pause(kPollMs)) return false;
  waitIdle(false);
  return true;
}

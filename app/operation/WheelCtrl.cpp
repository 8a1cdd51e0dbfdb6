/*
 * Turns handwheel counts into axis motion. Each poll reads the wheel, and update converts the
 * change of count into a speed and appends it to short histories. After pollsPerSegment_ polls,
 * dispatch sends one block lasting a segment: a velocity ramp from currentSpeed_ to targetSpeed_,
 * or a small fixed step for a single count. state_ is -1 while blocked, 0 when ready to start and
 * 1 while ramps are running. ownsMotion_ records that the motion came from the wheel, so that stop
 * leaves foreign motion alone. The private steps rely on poll holding mutex_ and having checked
 * the module pointers.
 */
#include "app/operation/WheelCtrl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/model/Geometry.h"
#include "app/operation/MachineGate.h"
#include "app/planning/engine/EnginePorts.h"
#include "shared/SysParaBlock.h"

namespace {

// ×1, ×10 and ×100 on the wheel's selector become 1, 3 and 6.
int mapMultiplier(int m) { return m > 50 ? 6 : m > 5 ? 3 : 1; }

int sign(double v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Job aborted at the positive or negative limit of X, Y, Z and A.
constexpr int kLimitAlarms[] = {121, 122, 124, 125, 127, 128, 130, 131};

MotionItem wheelItem(int kind) {
  MotionItem item;
  item.kind = kind;
  item.value = 1;
  return item;
}

}  // namespace

CWheelCtrl::CWheelCtrl() = default;
CWheelCtrl::~CWheelCtrl() = default;

void CWheelCtrl::setModules(IMotionCore* motion, SysParaBlock* block) {
  std::lock_guard<std::mutex> lock(mutex_);
  motion_ = motion;
  block_ = block;
}

void CWheelCtrl::setTiming(int periodMs, int historyMs, int pollsPerSegment) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The lower limits of 1 keep the later divisions by the period valid. With 10 ms, 500 ms and 5
  // polls this gives 50 history entries and a segment of 50 ms.
  pollPeriodMs_ = std::max(1, periodMs);
  historyLength_ = std::max(1, historyMs / pollPeriodMs_);
  pollsPerSegment_ = std::max(1, pollsPerSegment);
  segmentMs_ = pollPeriodMs_ * pollsPerSegment_;
}

void CWheelCtrl::attach(double gain, IAlarmSink* alarms) {
  std::lock_guard<std::mutex> lock(mutex_);
  gain_ = gain;
  alarms_ = alarms;
}

void CWheelCtrl::loadParams() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (block_) {
    for (int i = 0; i < 4; ++i) pulsesPerUnit_[i] = block_->axes[i].pulsesPerMm;
    acceleration_ = block_->work.MoveAcc;
  }
  // Uses the segment length, so setTiming has to come before this for the limits to match. With
  // acceleration 1000 and 50 ms, maxSpeed_ is 50 and maxStep_ is 0.15625; a step of that size
  // peaks at half the acceleration in buildStepPulses.
  const double t = segmentMs_ / 1000.0;
  maxSpeed_ = acceleration_ * t;
  maxStep_ = acceleration_ * t * t / 16.0;
  lastInfo_ = Reading{};
}

double CWheelCtrl::pulsesPerUnit(int axis) const {
  return axis >= 0 && axis < 4 ? pulsesPerUnit_[axis] : 1000.0;
}

bool CWheelCtrl::jobAllowsWheel() const {
  if (!block_) return true;
  return jobCommandAllowed(JobCommand::Jog, *block_);
}

// Needs both module pointers, which poll has checked. A port of 0 or less is not assigned and
// counts as off.
bool CWheelCtrl::laserOutputOn() const {
  for (int slot : {kDoLaser, kDoAuxLaser}) {
    const int port = block_->doGroup.doPorts[slot].port;
    if (port > 0 && motion_->getOutput(port)) return true;
  }
  return false;
}

void CWheelCtrl::poll() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ready_.load() || !motion_ || !block_) return;
  const int type = block_->handwheel.State;
  if (type != 1 && type != 2) return;

  WheelInfo info;
  motion_->getWheelInfo(&info);
  Reading r;
  r.valid = info.enabled;
  // The names cross over here: the module's pulses become the count, and its counter serves as the
  // time stamp in milliseconds.
  r.counter = info.pulses;
  r.axis = info.axis;
  r.multiplier = info.multiplier;
  r.timeMs = info.counter;

  if (!jobAllowsWheel() || laserOutputOn()) {
    // A job owns the machine, or a laser emits: follow the wheel's count so that nothing jumps
    // afterwards, forget the speed and stay blocked. The job's motion is not the wheel's to stop.
    if (type == 2) r.timeMs = lastInfo_.timeMs + pollPeriodMs_;
    r.multiplier = mapMultiplier(r.multiplier);
    // Keeping this reading as the last one means that counts turned during the block are never
    // made up for afterwards.
    lastInfo_ = r;
    clearHistories();
    targetSpeed_ = currentSpeed_ = 0.0;
    state_ = -1;
    settleCount_ = 0;
    pollCount_ = 0;
    ownsMotion_ = false;
    gated_ = true;
    return;
  }
  gated_ = false;
  // Once the wheel's own motion has ended, a later motion belongs to someone else and must not be
  // stopped by stop. In state 1 a short standstill between blocks does not end the ownership.
  if (ownsMotion_ && state_ != 1 && motion_->getMotionState() == 0) ownsMotion_ = false;

  ++pollCount_;
  update(r);
  if (pollCount_ >= pollsPerSegment_) {
    dispatch();
    // The block just sent ends at the target speed, so the next ramp has to start there.
    currentSpeed_ = targetSpeed_;
    pollCount_ = 0;
  }
}

void CWheelCtrl::update(Reading r) {
  // This wheel type gets a time that advances by one period per poll instead of the module's time
  // stamp.
  if (block_->handwheel.State == 2) r.timeMs = lastInfo_.timeMs + pollPeriodMs_;
  // mapMultiplier returns 1, 3 or 6, so a multiplier of 0 can only be found here before a first
  // reading has been stored.
  if (lastInfo_.multiplier == 0 && r.multiplier > 0) {
    clearHistories();
    targetSpeed_ = currentSpeed_ = 0.0;
  }
  r.multiplier = mapMultiplier(r.multiplier);
  multiplierFactor_ = r.multiplier;

  if (settleCount_ != -1) {
    ++settleCount_;
    // The settling time is 120 ms, or 12 polls at 10 ms; -1 marks it as over, and the next test
    // then releases state -1.
    if (settleCount_ * pollPeriodMs_ >= 120) settleCount_ = -1;
  }
  if (state_ == -1 && settleCount_ == -1) state_ = 0;

  if (r.timeMs != lastInfo_.timeMs && r.axis != lastInfo_.axis) {
    if (std::fabs(currentSpeed_) < speedThreshold_) {
      currentSpeed_ = 0.0;
      speedHistory_.clear();
    } else {
      // Keep driving the old axis until it has come to rest; count from here.
      r.axis = lastInfo_.axis;
      lastInfo_.counter = r.counter;
    }
  }

  // Unsigned subtraction stays right when the time wraps: from 4294967290 to 5 gives 11. Gaps
  // outside 5 to 100 ms are replaced by the nominal period, which also rules out a division by
  // zero.
  unsigned dt = static_cast<unsigned>(r.timeMs) - static_cast<unsigned>(lastInfo_.timeMs);
  if (dt > 100 || dt < 5) dt = static_cast<unsigned>(pollPeriodMs_);
  int dn = static_cast<int>(static_cast<unsigned>(r.counter) - static_cast<unsigned>(lastInfo_.counter));
  // More than 50 counts in one poll is taken as a jump of the counter and not as turning.
  if (dn > 50 || dn < -50) dn = 0;
  double speed = static_cast<double>(dn) / static_cast<double>(dt);

  // The mask keeps the two limit bits of each axis's group of four. With flags 0x20, axis 1 has n
  // = 2 and accepts only counts of 0 or more; an axis without a bit of its own does not move while
  // another stands at a limit.
  const int flags = motion_->getAxisStatusBits() & 0x33333333;
  if (flags != 0) {
    const int n = r.axis >= 0 && r.axis < 4 ? (flags >> (4 * r.axis)) & 0xF : 0;
    const bool allowed = (n & 1) ? dn <= 0 : (n & 2) ? dn >= 0 : false;
    if (!allowed) speed = 0.0, dn = 0;
  }
  if (r.axis < 0 || r.axis > 3) speed = 0.0, dn = 0;

  speedHistory_.push_back(speed * speedScale_);
  pulseHistory_.push_back(dn);
  while (static_cast<int>(speedHistory_.size()) > historyLength_) speedHistory_.pop_front();
  while (static_cast<int>(pulseHistory_.size()) > historyLength_) pulseHistory_.pop_front();

  // Must be worked out before lastInfo_ is overwritten. A change that got this far means the old
  // axis is at rest, and stop then starts a new settling time for the new one.
  const bool axisChanged = lastInfo_.axis != r.axis;
  lastInfo_ = r;
  if ((state_ == 1 && std::fabs(currentSpeed_) >= speedThreshold_ && isWheelStopped()) || axisChanged) stop();
}

void CWheelCtrl::stop() {
  if (ownsMotion_) motion_->stopMotion();
  ownsMotion_ = false;
  // Zeros replace the entries without shortening the history, so isWheelStopped keeps the length
  // it needs.
  zeroHistories();
  currentSpeed_ = 0.0;
  state_ = -1;
  settleCount_ = 0;
}

bool CWheelCtrl::isWheelStopped() const {
  const int window = block_ && block_->handwheel.State == 2 ? 150 : 100;
  // At 10 ms per poll the window is 10 entries, or 15 for type 2. Twice as many must exist before
  // the wheel can be called stopped, so a freshly started movement is not cut off.
  const size_t k = static_cast<size_t>(std::max(1, window / pollPeriodMs_));
  if (speedHistory_.size() < 2 * k) return false;
  for (size_t i = speedHistory_.size() - k; i < speedHistory_.size(); ++i) {
    if (std::fabs(speedHistory_[i]) > 0.005) return false;
  }
  return true;
}

// Averages the speeds from the first one that shows movement, so idle entries before it do not
// dilute the result.
double CWheelCtrl::estimateVelocity() const {
  size_t first = speedHistory_.size();
  for (size_t i = 0; i < speedHistory_.size(); ++i) {
    if (std::fabs(speedHistory_[i]) > 0.01) {
      first = i;
      break;
    }
  }
  if (first == speedHistory_.size()) return 0.0;
  const size_t n = speedHistory_.size() - first;
  double mean;
  if (n == 1) {
    mean = speedHistory_[first];
  } else {
    double sum = 0.25 * speedHistory_[first];
    // The weights rise evenly from 0.25 to 1.75 and add up to n, so newer samples count more. For
    // n = 4 they are 0.25, 0.75, 1.25 and 1.75.
    const double step = 1.5 / static_cast<double>(std::max<size_t>(n - 1, 1));
    for (size_t m = 1; m < n; ++m) sum += (0.25 + static_cast<double>(m) * step) * speedHistory_[first + m];
    mean = sum / static_cast<double>(n);
  }
  double v = gain_ * multiplierFactor_ * mean;
  v = std::clamp(v, -maxSpeed_, maxSpeed_);
  return std::fabs(v) < 0.05 ? 0.0 : v;
}

// Returns 1 or -1 when the recent polls add up to exactly one count and the axis is at rest, else
// 0. With a 50 ms segment and 10 ms polls it sums the last 6 entries, one more than a segment
// holds.
int CWheelCtrl::singleStep() const {
  if (lastInfo_.axis < 0 || lastInfo_.axis > 3 || std::fabs(currentSpeed_) >= speedThreshold_ || state_ != 0) return 0;
  const size_t want = static_cast<size_t>(segmentMs_ / pollPeriodMs_ + 1);
  const size_t from = pulseHistory_.size() > want ? pulseHistory_.size() - want : 0;
  int sum = 0;
  for (size_t i = from; i < pulseHistory_.size(); ++i) sum += pulseHistory_[i];
  return sum == 1 || sum == -1 ? sum : 0;
}

void CWheelCtrl::clearHistories() {
  speedHistory_.clear();
  pulseHistory_.clear();
}

void CWheelCtrl::zeroHistories() {
  std::fill(speedHistory_.begin(), speedHistory_.end(), 0.0);
  std::fill(pulseHistory_.begin(), pulseHistory_.end(), 0);
}

void CWheelCtrl::dispatch() {
  // Set first, because poll copies it to currentSpeed_ after each early return below as well.
  targetSpeed_ = 0.0;
  const int axis = lastInfo_.axis;
  if (axis < 0 || axis > 3) return;
  const bool moving = motion_->getMotionState() != 0;
  if (moving && std::fabs(currentSpeed_) < speedThreshold_) return;  // something else moves it
  if (state_ == -1) return;

  const int flags = motion_->getAxisStatusBits() & 0x33333333;
  // The axis has just left its limit: the limit alarms are withdrawn and the wheel's own motion is
  // ended, so that normal ramps start from rest.
  if (flags == 0 && lastLimitFlags_ != 0) {
    if (alarms_) {
      for (int code : kLimitAlarms) alarms_->setAlarm(code, false);
    }
    if (ownsMotion_) motion_->stopMotion();
    ownsMotion_ = false;
    state_ = -1;
  }
  lastLimitFlags_ = flags;
  if (state_ == -1) return;

  if (flags != 0) {
    if (moving) return;
    const int b = (flags >> (4 * axis)) & 3;
    if (b == 0) return;
    // 1 stands for the positive limit. Below, a speed pointing towards the limit, or none, is
    // ignored; otherwise the axis is jogged away from it. A speed of -10 at the positive limit
    // over 50 ms gives a distance of -0.5 at speed 20.
    const int s = b == 1 ? 1 : -1;
    const double e = estimateVelocity();
    if (s * e >= 0) return;
    motion_->clearAlarms();
    motion_->jogAxis(axis, -s * std::fabs(e) * segmentMs_ / 1000.0, 2 * std::fabs(e));
    ownsMotion_ = true;
    return;
  }

  if (const int d = singleStep()) {
    motion_->getRunState();
    if (motion_->resetRunState()) {
      const double step = std::clamp(d * stepFraction_ * gain_, -maxStep_, maxStep_);
      sendStepBlock(step, axis);
      // settleCount_ is not restarted, so the next update releases this state at once. Clearing
      // the pulses below prevents the same count from being stepped twice.
      state_ = -1;
    }
    zeroHistories();
    return;
  }

  double target = estimateVelocity();
  if (sign(target) * sign(currentSpeed_) < 0) target = 0.0;  // a reversal first stops
  targetSpeed_ = target;
  // targetSpeed_ is passed by reference and may come back smaller, or as 0, when the full change
  // does not fit into one segment.
  const std::vector<int> ramp = buildVelocityRamp(currentSpeed_, targetSpeed_, axis);
  if (ramp.empty()) {
    targetSpeed_ = 0.0;
    state_ = -1;
    return;
  }
  // Starting from rest: the buffer is armed and given a lead of empty steps before the first ramp
  // follows.
  if (state_ == 0) {
    if (!motion_->resetRunState()) {
      targetSpeed_ = 0.0;
      state_ = -1;
      return;
    }
    items_.assign(1, wheelItem(MotionItemKind::Context));
    items_.resize(35);  // 34 empty steps after the context
    motion_->updateConstraintState();
    motion_->appendMotionItems(false, &items_, false, 0);
    state_ = 1;
  } else if (const int rs = motion_->getRunState(); rs == kRunFinished || rs == kRunStopped) {
    // The previous block ran out before this one: the module would drop it as part of an ended
    // job, so the buffer is armed again.
    motion_->resetRunState();
  }
  sendBlock(ramp, axis);
  // A ramp holds one entry per millisecond, so fewer than a segment's worth means that it brakes
  // to a standstill.
  if (static_cast<int>(ramp.size()) < segmentMs_) state_ = -1;
}

void CWheelCtrl::sendBlock(const std::vector<int>& ramp, int axis) {
  items_.clear();
  items_.reserve(ramp.size() + 2);
  items_.push_back(wheelItem(MotionItemKind::Context));
  for (int entry : ramp) {
    MotionItem step = wheelItem(MotionItemKind::Step);
    // The entry is the number of pulses for one millisecond on this axis; the steps of the other
    // axes keep their defaults.
    step.steps[axis] = static_cast<int16_t>(std::clamp(entry, -255, 255));
    items_.push_back(step);
  }
  items_.push_back(wheelItem(MotionItemKind::End));
  motion_->updateConstraintState();
  motion_->appendMotionItems(true, &items_, false, 0);
  ownsMotion_ = true;
}

void CWheelCtrl::sendStepBlock(double distance, int axis) {
  // Unlike sendBlock, the list below is not closed with an End item, and its entries are limited
  // only by the 16-bit field.
  const std::vector<int> pulses = buildStepPulses(distance, axis);
  items_.clear();
  items_.reserve(pulses.size() + 1);
  items_.push_back(wheelItem(MotionItemKind::Context));
  for (int p : pulses) {
    MotionItem step = wheelItem(MotionItemKind::Step);
    step.steps[axis] = static_cast<int16_t>(std::clamp(p, -32768, 32767));
    items_.push_back(step);
  }
  motion_->updateConstraintState();
  motion_->appendMotionItems(true, &items_, false, 0);
  ownsMotion_ = true;
}

// Builds an S-shaped speed change as pulses per millisecond. Expects c0 and target not to have
// opposite signs, which dispatch ensures by setting the target to 0 on a reversal.
std::vector<int> CWheelCtrl::buildVelocityRamp(double c0, double& target, int axis) const {
  std::vector<int> out;
  double c1 = target;
  const double T = segmentMs_ / 1000.0;
  const double h = T / 2.0;
  const int direction = sign(c0 + c1);
  const int grow = sign(std::fabs(c1) - std::fabs(c0));
  // Limits the change so that the peak acceleration stays within the setting. With 1000 and 50 ms,
  // h is 0.025 s and the change at most 25, so a ramp from 0 towards 40 ends at 25.
  if (std::fabs(c1 - c0) > acceleration_ * h) {
    c1 = c0 + grow * direction * acceleration_ * h;
    target = c1;
  }
  if (std::fabs(c0) + std::fabs(c1) < 0.01) return out;
  const double dv = std::fabs(c1 - c0);
  double j = dv / (h * h);
  double rampTime = T;
  if (std::fabs(c1) < 0.0001) {
    // Stopping uses the steepest allowed curve and takes only the time needed: from speed 4, j is
    // 40000 and the ramp lasts 2 * 0.01 s = 20 ms.
    j = acceleration_ / h;
    rampTime = 2.0 * std::min(std::sqrt(dv / j), h);
  }
  const int n = roundHalfAway(rampTime * 1000.0);
  if (n <= 0) return out;
  std::vector<double> u(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double t = (i + 1) / 1000.0;
    if (i < n / 2) {
      u[static_cast<size_t>(i)] = j / 2.0 * t * t;
    } else {
      const double r = std::max(0.0, rampTime - t);
      u[static_cast<size_t>(i)] = dv - j / 2.0 * r * r;
    }
  }
  // The curve was built rising from 0 to dv; run backwards and added to the smaller speed, it
  // serves for slowing down.
  if (std::fabs(c1) < std::fabs(c0)) std::reverse(u.begin(), u.end());
  const double base = std::min(std::fabs(c0), std::fabs(c1));
  const double ppms = pulsesPerUnit(axis) / 1000.0;
  out.reserve(u.size());
  // At 1000 pulses per unit, a speed of 25 units per second becomes 25 pulses in each millisecond.
  for (double ui : u) out.push_back(roundHalfAway(ppms * (ui + base)) * direction);
  if (n < segmentMs_ || std::fabs(c1) < 0.01) {
    out.back() = 0;
    target = 0.0;
  }
  return out;
}

// Splits a short move into four phases of equal length tau, starting and ending at rest, with p as
// the speed in the middle.
std::vector<int> CWheelCtrl::buildStepPulses(double distance, int axis) const {
  std::vector<int> out;
  const double D = std::fabs(distance);
  const double T = segmentMs_ / 1000.0;
  double tau = T / 4.0;
  // Steps shorter than acceleration * T * T / 32 get a profile a fifth shorter; with 1000 and 50
  // ms that is below 0.078125.
  if (D / (tau * tau * tau) < 2.0 * acceleration_ / T) tau *= 0.8;
  const double p = D / (2.0 * tau);
  const double j = p / (tau * tau);
  // 2 * j * tau^3 works out to D, so distances below 0.005 give no pulses.
  if (2.0 * j * tau * tau * tau < 0.005 || D < 0.005) return out;
  const double ppu = pulsesPerUnit(axis);
  const int s = sign(distance);
  int previous = 0;
  for (int i = 1;; ++i) {
    const double t = i / 1000.0;
    if (t >= 4.0 * tau) break;
    double f;
    if (t < tau) {
      f = j * t * t * t / 6.0 / D;
    } else if (t < 2.0 * tau) {
      const double u = 2.0 * tau - t;
      f = (D / 2.0 - (p * u - j * u * u * u / 6.0)) / D;
    } else if (t < 3.0 * tau) {
      const double u = t - 2.0 * tau;
      f = (p * u - j * u * u * u / 6.0 + D / 2.0) / D;
    } else {
      const double u = 4.0 * tau - t;
      f = (D - j * u * u * u / 6.0) / D;
    }
    // The position reached is rounded and the last one subtracted, so rounding errors do not add
    // up: positions 0.4, 0.8 and 1.2 give the pulses 0, 1 and 0.
    const int P = roundHalfAway(f * D * ppu);
    out.push_back((P - previous) * s);
    previous = P;
  }
  // The sampled profile ends just before 4τ: the last entry takes what is left, so that the step
  // moves the whole distance.
  const int total = roundHalfAway(D * ppu);
  if (total != previous) out.push_back((total - previous) * s);
  return out;
}

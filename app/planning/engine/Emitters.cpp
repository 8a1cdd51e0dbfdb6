// The engine's small emitters: idle moves in pulses, dwell, gas, wire feed, swing head, context
// markers, the laser start and end sequences, the laser ramp, and PLC steps as motion items.
#include <algorithm>
#include <cmath>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/GlyContour.h"
#include "app/planning/SCurveProfile.h"
#include "app/planning/engine/EngineDetail.h"
#include "app/planning/engine/GraphNcDataEng.h"

using namespace engine_detail;

namespace {

// Turns moves, layer settings and PLC steps into MotionItems, which the emitters add to a vector
// in the order they are to be executed. An idle move goes from axis positions through an S-curve
// plan to pulse steps for each period, while the laser, gas and wire emitters write output masks,
// port-and-level words and dwells. Speeds, jerk and period are members that must be loaded before
// a move is built. The last functions hand items to the motion core and wait on its progress,
// which they measure with context numbers and the item counts of the job.
const SysParaBlock& params() { return *getSysParaBlock(); }
const LayerSetting& layerOf(int layer) { return params().layers[std::clamp(layer, 0, kLayerCount - 1)]; }
int doPort(int slot) { return params().doGroup.doPorts[slot].port; }
const DaPortSetting& daSlot(int slot) { return params().daGroup.daPorts[slot]; }

}  // namespace

// Port n is bit n - 1: port 3 sets 0x4 in both words. The mask says which outputs the item touches
// and the value gives their state. A port outside 1..kMaxDoPort leaves the item unchanged, so
// callers can test the mask for 0.
void setOutputOn(MotionItem& item, int port) {
  if (port < 1 || port > kMaxDoPort) return;
  item.mask |= 1 << (port - 1);
  item.value |= 1 << (port - 1);
}

// The mask bit is set although the value bit is cleared: that is what tells an output to be
// switched off from one the item leaves alone.
void setOutputOff(MotionItem& item, int port) {
  if (port < 1 || port > kMaxDoPort) return;
  item.mask |= 1 << (port - 1);
  item.value &= ~(1 << (port - 1));
}

// The fallback of 1000 us keeps this divisor above 0 for msToPeriods.
int CGraphNcDataEng::blockPeriodUs() const {
  const int p = params().work.interpolationPeriodUs;
  return p > 0 ? p : 1000;
}

// Part milliseconds and part periods are both cut off: 5.9 ms at a 2000 us period gives 2. The
// negated test also turns NaN into 0, and the cap keeps the cast to int in range.
int CGraphNcDataEng::msToPeriods(double ms) const {
  if (!(ms > 0.0)) return 0;
  const double n = std::trunc(ms) * 1000.0 / blockPeriodUs();
  return n >= 1e9 ? 1000000000 : static_cast<int>(n);
}

// ---- Idle moves ----

int CGraphNcDataEng::buildAxisIdleMove(std::vector<MotionItem>& out, const AxisPosition& from, const AxisPosition& to,
                                       double speed, double acceleration, double jerk, int period) const {
  // The longest axis is planned and every axis follows by the same fraction, so all of them start
  // and stop together. A failure leaves the vector empty; a success holds at least one item.
  out.clear();
  const SysParaBlock& block = params();
  if (std::fabs(speed) >= 1e-8 && period > 0) {
    double s[kAxisCount], d[kAxisCount], q[kAxisCount];
    for (int i = 0; i < kAxisCount; ++i) {
      const AxisSetting& axis = block.axes[i];
      // Rotary axes are taken in millimetres of surface, so that their travel compares with that
      // of linear axes: at a diameter of 100 one degree is about 0.873 mm.
      const double k = axis.EnableType >= 1 ? surfaceFactor(axis) : 1.0;
      s[i] = from.at(i) * k;
      d[i] = to.at(i) * k - s[i];
      q[i] = axis.pulsesPerMm;
    }
    // Index of the axis with the longest travel, whose length and speed the plan is made for.
    int h = 0;
    for (int i = 1; i < kAxisCount; ++i)
      if (std::fabs(d[i]) > std::fabs(d[h])) h = i;
    const double periodMs = period * 0.001;
    const double dh = std::fabs(d[h]);
    if (!std::isfinite(dh)) return kEngineInterpolation;
    // Holds the leading axis to 500 pulses a period: with 1000 pulses per mm and a 1 ms period the
    // speed is at most 500 mm/s.
    if (q[h] > 0.0) speed = std::min(speed, 500.0 / q[h] * 1000.0 / periodMs);
    for (int i = 0; i < kAxisCount; ++i) {
      if (i == h || dh <= 0.0) continue;
      // A thousand times the pulses this axis makes in a period, when it shares the leading axis's
      // duration. Each cut of the speed counts for the axes tested after it: r = 1000000 means
      // 1000 pulses and halves the speed.
      const double r = q[i] * (std::fabs(d[i]) / (dh / speed)) * periodMs;
      if (r / 1000.0 > 500.0) speed = speed * 500000.0 / r;
    }
    if (dh > 0.005) {
      // Very short moves are slowed in proportion to their length: 0.01 mm goes at 100 mm/s at
      // most.
      speed = std::min(speed, dh * 10000.0);
      std::vector<double> phi;
      if (planSCurveMove(phi, dh, speed, 0.0, 0.0, acceleration, jerk, periodMs, 2) != kPlanOk || phi.empty())
        return kEngineInterpolation;
      if (phi.size() >= 2) {
        // An item is the difference of two neighbouring samples, so n samples give n - 1 items.
        out.resize(phi.size() - 1);
        int64_t previous[kAxisCount];
        for (int i = 0; i < kAxisCount; ++i) previous[i] = roundHalfAway(s[i] * q[i]);
        for (size_t k = 1; k < phi.size(); ++k) {
          for (int i = 0; i < kAxisCount; ++i) {
            // The absolute position is rounded and then subtracted, so rounding errors do not add
            // up. At 0.4 pulses a period the positions 0.4, 0.8, 1.2 round to 0, 1, 1 and the
            // steps are 0, 1, 0.
            const int64_t p = roundHalfAway((d[i] * phi[k] + s[i]) * q[i]);
            const int64_t step = p - previous[i];
            // Steps are stored in 16 bits. One that does not fit discards the whole move, since a
            // cut step would shift every position after it.
            if (!fitsInt16(step)) {
              out.clear();
              return kEngineInterpolation;
            }
            out[k - 1].steps[i] = static_cast<int16_t>(step);
            previous[i] = p;
          }
        }
      }
    } else {
      // Too short to plan: its few pulses go out at once, at most 500 an axis a period, so that
      // the machine still stands where the next item begins (a resume's approach to its break
      // point, say).
      int64_t total[kAxisCount];
      int64_t most = 0;
      for (int i = 0; i < kAxisCount; ++i) {
        // Both ends are rounded as absolute positions, as in the planned branch, so the two kinds
        // of move end on the same pulse.
        total[i] = roundHalfAway((d[i] + s[i]) * q[i]) - roundHalfAway(s[i] * q[i]);
        most = std::max<int64_t>(most, total[i] < 0 ? -total[i] : total[i]);
      }
      if (most > 500 * 64) return kEngineInterpolation;  // an axis of absurd pulses per mm
      // Rounded up: 501 pulses take 2 periods. No pulses take 0 periods, and the item added at the
      // end then stands for the move.
      const int64_t periods = (most + 499) / 500;
      int64_t previous[kAxisCount] = {};
      for (int64_t k = 1; k <= periods; ++k) {
        MotionItem item = makeItem(MotionItemKind::Step);
        for (int i = 0; i < kAxisCount; ++i) {
          // The share due after k periods, again from the absolute count: 501 pulses over 2
          // periods go out as 251 and 250, and the last period lands exactly on the total.
          const int64_t p = roundHalfAway(static_cast<double>(total[i]) * static_cast<double>(k) / static_cast<double>(periods));
          item.steps[i] = static_cast<int16_t>(p - previous[i]);
          previous[i] = p;
        }
        out.push_back(item);
      }
    }
  }
  // Covers a speed of 0, a single sample and a move of no pulses: callers still receive one item
  // for the move.
  if (out.empty()) out.push_back(makeItem(MotionItemKind::Step));
  return kEngineOk;
}

void CGraphNcDataEng::planIdleMove(std::vector<AxisPosition>& samples, const AxisPosition& from,
                                   const AxisPosition& to) const {
  // Gives positions instead of pulses. The result stays empty if the idle speed is about 0, the
  // longest travel is 0.005 or less, or the planner refuses the move.
  samples.clear();
  if (std::fabs(idleSpeed) < 1e-8) return;
  const SysParaBlock& block = params();
  AxisPosition d = axisSub(to, from);
  for (int i = 0; i < kAxisCount; ++i)
    if (!block.axes[i].IsAssociated) d.at(i) = 0.0;
  double length = 0.0;
  for (int i = 0; i < 6; ++i) length = std::max(length, std::fabs(d.at(i)));
  if (!(length > 0.005)) return;
  std::vector<double> phi;
  if (planSCurveMove(phi, length, std::min(idleSpeed, 10000.0 * length), 0.0, 0.0, idleAcceleration, idleJerk,
                     periodUs * 0.001, 2) != kPlanOk)
    return;
  samples.reserve(phi.size());
  // Each sample is the start plus a fraction of the whole displacement, so all axes run in
  // proportion.
  for (double f : phi) samples.push_back(axisAdd(from, axisScale(d, f)));
}

int CGraphNcDataEng::idleSegmentItems(std::vector<MotionItem>& out, const AxisPosition& from,
                                      const AxisPosition& to) const {
  // Axes that are not associated get their own start value as target, which makes their
  // displacement 0 and keeps them out of the choice of the leading axis.
  AxisPosition target = to;
  const SysParaBlock& block = params();
  for (int i = 0; i < kAxisCount; ++i)
    if (!block.axes[i].IsAssociated) target.at(i) = from.at(i);
  return buildAxisIdleMove(out, from, target, idleSpeed, idleAcceleration, idleJerk, periodUs);
}

int CGraphNcDataEng::idleMoveItems(std::vector<MotionItem>& out, AxisPosition from, AxisPosition to) const {
  return idleSegmentItems(out, from, to);
}

int CGraphNcDataEng::liftedIdleItems(std::vector<MotionItem>& out, const AxisPosition& from, const AxisPosition& to,
                                     const double* liftZ, bool terminal) const {
  // The route is first laid out as waypoints, then planned leg by leg, and the start of each later
  // leg is laid over the end of what was emitted before it.
  out.clear();
  const SysParaBlock& block = params();
  std::vector<AxisPosition> waypoints{from};
  // A null height means no lift, and one within 0.001 of the start is not worth a leg of its own.
  const bool lifted = liftZ && std::fabs(*liftZ - from.z) > 0.001;
  if (lifted) {
    AxisPosition up = from;
    up.z = *liftZ;
    waypoints.push_back(up);
  }
  if (terminal) {
    // Axes travel in groups by their homing order, 0 to 3. Each group starts from the last
    // waypoint, so a lifted Z stays up until its own group moves. Axes with AxisNO 0 are passed
    // over here and reach their target in the final leg.
    for (int order = 0; order < 4; ++order) {
      AxisPosition next = waypoints.back();
      for (int i = 0; i < kAxisCount; ++i)
        if (block.axes[i].homing.FindOriginNO == order && block.axes[i].AxisNO != 0) next.at(i) = to.at(i);
      if (!isNearAxis(next, waypoints.back(), 0.001)) waypoints.push_back(next);
    }
  } else {
    AxisPosition next = to;
    // Travel happens at the lifted height; the closing waypoint then brings Z down to the target.
    if (lifted) next.z = *liftZ;
    if (!isNearAxis(next, waypoints.back(), 0.001)) waypoints.push_back(next);
  }
  // A waypoint already within tolerance is replaced by the exact target, so that the small
  // remainder is neither lost nor given its own leg.
  if (isNearAxis(waypoints.back(), to, 0.001)) waypoints.back() = to;
  else waypoints.push_back(to);
  // Start and target coincide: the result is a success with no items, unlike buildAxisIdleMove,
  // which gives at least one.
  if (waypoints.size() < 2) return kEngineOk;

  // Number of items by which legs overlap, smaller for a higher jerk: 300000 gives the cube root
  // of 0.000001, or 0.01, and so about 10 items. A jerk of 0 switches blending off.
  const double blendPeriods = idleJerk > 0.0 ? std::cbrt(0.3 / idleJerk) * 1000.0 : 0.0;
  const int blend = std::isfinite(blendPeriods) ? static_cast<int>(std::min(blendPeriods, 1e6)) : 0;
  std::vector<MotionItem> leg;
  for (size_t w = 1; w < waypoints.size(); ++w) {
    AxisPosition target = waypoints[w];
    for (int i = 0; i < kAxisCount; ++i)
      if (!block.axes[i].IsAssociated) target.at(i) = waypoints[w - 1].at(i);
    const int rc = buildAxisIdleMove(leg, waypoints[w - 1], target, idleSpeed, idleAcceleration, idleJerk, periodUs);
    if (rc != kEngineOk) {
      out.clear();
      return rc;
    }
    size_t n = 0;
    // The first leg has nothing to overlap. For later ones the count stays within the items
    // already emitted, so the index below cannot run before the start, and within half of the new
    // leg.
    if (w > 1 && blend > 0) n = std::min({static_cast<size_t>(blend), out.size(), leg.size() / 2});
    for (size_t k = 0; k < n; ++k) {
      MotionItem& dst = out[out.size() - n + k];
      for (int a = 0; a < 6; ++a) {
        // Adding the steps of both legs keeps the pulse totals, so the end position is unchanged;
        // only the corner between the legs is cut.
        const int sum = dst.steps[a] + leg[k].steps[a];
        if (!fitsInt16(sum)) {
          out.clear();
          return kEngineInterpolation;
        }
        dst.steps[a] = static_cast<int16_t>(sum);
      }
    }
    // The first n items are already merged into the previous leg, so only the rest is appended.
    out.insert(out.end(), leg.begin() + static_cast<std::ptrdiff_t>(n), leg.end());
  }
  return kEngineOk;
}

// ---- Small items ----

void CGraphNcDataEng::appendItems(std::vector<MotionItem>& out, const std::vector<MotionItem>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// The item's value counts periods, not milliseconds. A time shorter than one period adds nothing.
void CGraphNcDataEng::addDwell(std::vector<MotionItem>& out, int ms) const {
  const int n = msToPeriods(ms);
  if (n <= 0) return;
  MotionItem item = makeItem(MotionItemKind::Dwell);
  item.value = n;
  out.push_back(item);
}

// Valves open first, then the pressures are set, and the closing dwell gives the gas time to
// arrive before whatever the caller appends next.
void CGraphNcDataEng::addGasOn(std::vector<MotionItem>& out, int layer) const {
  const LayerSetting& lp = layerOf(layer);
  MotionItem outputs = makeItem(MotionItemKind::Outputs);
  if (lp.IsEnableLaser) {
    setOutputOn(outputs, doPort(kDoJointProtectGas));
    setOutputOn(outputs, doPort(kDoOpticProtectGas));
  }
  if (lp.IsEnableAuxLaser) {
    setOutputOn(outputs, doPort(kDoJointProtectGasAux));
    setOutputOn(outputs, doPort(kDoOpticProtectGasAux));
  }
  out.push_back(outputs);
  const auto gas = [&](int slot, double pressure) {
    const DaPortSetting& da = daSlot(slot);
    // Pressure channels belong to the main laser only. The test of maxValue also protects the
    // division below.
    if (!lp.IsEnableLaser || da.port <= 0 || !(da.maxValue > 0.0)) return;
    MotionItem item = makeItem(MotionItemKind::Analog);
    // The pressure as hundredths of a percent of full scale: 3 of 8 is 37.5 % and gives 3750. The
    // word helper limits it to 10000.
    item.analogA = word(da.port, std::trunc(pressure / da.maxValue * 100.0 * 100.0));
    out.push_back(item);
  };
  gas(kDaJointProtectGas, lp.ManuProtectGasPressure);
  gas(kDaOpticProtectGas, lp.HeadProtectGasPressure);
  addDwell(out, lp.GasReachDelay);
}

void CGraphNcDataEng::addWireFeed(std::vector<MotionItem>& out, double speed, bool on) const {
  const int output = doPort(kDoEnableWireFeed);
  // An unassigned enable output means there is no wire feed at all, so the speed is not sent
  // either.
  if (output < 1) return;
  if (output <= kMaxDoPort) {
    MotionItem item = makeItem(MotionItemKind::Outputs);
    if (on) setOutputOn(item, output);
    else setOutputOff(item, output);
    out.push_back(item);
  }
  const DaPortSetting& da = daSlot(kDaWireFeed);
  if (da.port < 1) return;
  // Only switching on needs the divisor: switching off sends level 0 even if the full-scale value
  // is unusable.
  if (on && !(da.maxValue > 0.0)) return;
  MotionItem item = makeItem(MotionItemKind::Analog);
  item.analogA = word(da.port, on ? speed / da.maxValue * 100.0 * 100.0 : 0.0);
  out.push_back(item);
}

void CGraphNcDataEng::addSwingHeadSpeed(std::vector<MotionItem>& out, double speed) const {
  const DaPortSetting& da = daSlot(kDaSwingHead);
  if (da.port < 1 || !(da.maxValue > 0.0)) return;
  // Capped at full scale: 30 of 120 is 25 %, sent as 2500.
  const double c = std::min(100.0, speed / da.maxValue * 100.0);
  MotionItem item = makeItem(MotionItemKind::Analog);
  item.analogA = word(da.port, c * 100.0);
  out.push_back(item);
}

// The card reports progress relative to these numbers, and itemsLeftUntil reads them as indexes
// into the job's items. The last number emitted is remembered.
void CGraphNcDataEng::addContextMarker(std::vector<MotionItem>& out, int number) {
  MotionItem item = makeItem(MotionItemKind::Context);
  item.value = number;
  out.push_back(item);
  lastMarker = number;
}

// ---- Laser ----

void CGraphNcDataEng::buildLaserStart(std::vector<MotionItem>& out, int layer, int laserPower, int auxPower,
                                      bool pointWeld) const {
  const SysParaBlock& block = params();
  // Dry runs and the last layer emit nothing, not even gas or wire.
  if (block.work.isDryRun || layer == kLayerCount - 1) return;
  const LayerSetting& lp = layerOf(layer);
  const WorkSetting& w = block.work;
  const bool laserOn = lp.IsEnableLaser;
  const bool auxOn = w.EnableAuxLaser && lp.IsEnableAuxLaser;
  addSwingHeadSpeed(out, lp.SwingHeadWorkVel);
  if (laserOn && w.LaserControlType > 0) {
    MotionItem item = makeItem(MotionItemKind::LaserPower);
    // Percent to tenths of a percent: 55 becomes 550. The limit of 1000 also keeps the value
    // inside its 12 bits.
    const int power = std::clamp(laserPower * 10, 0, 1000);
    // Laser type from bit 20, control type from bit 16, channel from bit 12 and power below: type
    // 1, control type 2, channel 3 and power 550 give 0x123226.
    item.value = (w.LaserType & 0xFF) << 20 | (w.LaserControlType & 0xF) << 16 |
                 (daSlot(kDaLaser).port & 0xF) << 12 | power;
    out.push_back(item);
  }
  if (lp.WireFeedSpeed > 0.001) {
    addWireFeed(out, lp.WireFeedSpeed, true);
    addDwell(out, lp.WireFeedDelay);
  }
  addGasOn(out, layer);
  // Ports and frequencies are set while the duty is still 0, so this item alone causes no
  // emission.
  MotionItem pwm = makeItem(MotionItemKind::Pwm);
  if (laserOn) {
    pwm.pwm = portBits(w.LaserPwmPort);
    pwm.pwmFreq = lp.PWMFreq;
  }
  if (auxOn) {
    pwm.auxPwm = portBits(w.AuxLaserPwmPort);
    pwm.auxPwmFreq = lp.AuxPWMFreq;
  }
  out.push_back(pwm);
  // The power outputs are set with the laser outputs, right after them: never above 0 while
  // their laser does not emit (through the gas's reach delay, say). With a lag the path items
  // set them where they switch the laser outputs on.
  if (lp.LaserOnLagTime <= 0) {
    MotionItem outputs = makeItem(MotionItemKind::Outputs);
    if (laserOn) setOutputOn(outputs, doPort(kDoLaser));
    if (auxOn) setOutputOn(outputs, doPort(kDoAuxLaser));
    if (outputs.mask != 0) out.push_back(outputs);
    MotionItem analog = makeItem(MotionItemKind::Analog);
    // Only control type 0 takes its power from the analogue channel; higher types have it in the
    // LaserPower item above.
    if (laserOn && w.LaserControlType == 0) analog.analogA = word(daSlot(kDaLaser).port, laserPower * 100.0);
    if (auxOn) analog.analogB = word(daSlot(kDaAuxLaser).port, auxPower * 100.0);
    if (analog.analogA != 0 || analog.analogB != 0) out.push_back(analog);
  }
  const int t = pointWeld ? lp.LaserMarkPointTime : lp.LaserOnParkingTime;
  // Without a waiting time the sequence ends here with the duty still at 0.
  if (t <= 0) return;
  MotionItem on = makeItem(MotionItemKind::Pwm);
  if (laserOn) {
    on.pwm = word(w.LaserPwmPort, lp.PWMDuty * 100.0);
    on.pwmFreq = lp.PWMFreq;
  }
  if (lp.IsEnableAuxLaser) {
    on.auxPwm = word(w.AuxLaserPwmPort, lp.AuxPWMDuty * 100.0);
    on.auxPwmFreq = lp.AuxPWMFreq;
  }
  // The ramp replaces the fixed-level item and its dwell, and covers the same time t.
  if (lp.slowEnd.type == 1) {
    buildLaserRamp(out, t, lp.slowStart, lp.slowEnd, lp.IsEnableLaser, lp.IsEnableAuxLaser, lp.PWMDuty, lp.PeakPower,
                   lp.PWMFreq, lp.AuxPWMDuty, lp.AuxPeakPower, lp.AuxPWMFreq);
  } else {
    out.push_back(on);
    addDwell(out, t);
  }
}

void CGraphNcDataEng::buildLaserRamp(std::vector<MotionItem>& out, int timeMs, const LaserRamp& upRamp,
                                     const LaserRamp& downRamp, bool laserOn, bool auxOn, int duty, int peakPower,
                                     int frequency, int auxDuty, int auxPeakPower, int auxFrequency) const {
  const WorkSetting& w = params().work;
  MotionItem tpl = makeItem(MotionItemKind::Step);
  if (laserOn) {
    // The template carries full duty, which the items between the two ramps keep.
    tpl.pwm = word(w.LaserPwmPort, duty * 100.0);
    tpl.pwmFreq = frequency;
  }
  if (auxOn) {
    tpl.auxPwm = word(w.AuxLaserPwmPort, auxDuty * 100.0);
    tpl.auxPwmFreq = auxFrequency;
  }
  const int n = msToPeriods(timeMs);
  if (n <= 0) return;
  int up = upRamp.type == 1 ? std::min(msToPeriods(upRamp.time), n) : 0;
  int down = downRamp.type == 1 ? std::min(msToPeriods(downRamp.time), n) : 0;
  // Ramps that do not fit are shortened in proportion: 90 up and 60 down in 100 periods become 60
  // and 40, with no plateau between them.
  if (n < up + down) {
    up = roundHalfAway(static_cast<double>(n) / (up + down) * up);
    down = n - up;
  }
  // The start is kept as an index because the insertion may reallocate the vector; the pointer is
  // taken only afterwards.
  const size_t first = out.size();
  out.insert(out.end(), static_cast<size_t>(n), tpl);
  MotionItem* ramp = out.data() + first;
  const double d = laserOn ? duty : 0.0, pk = laserOn ? peakPower : 0.0;
  const double ad = auxOn ? auxDuty : 0.0, apk = auxOn ? auxPeakPower : 0.0;
  const auto levels = [&](MotionItem& item, int j, int count, const LaserRamp& ramp0) {
    // Runs from 0 to just below 1, so full level is reached only after the ramp. From 20 to 80 in
    // 4 items the duties are 20, 35, 50 and 65, written as 2000, 3500, 5000 and 6500.
    const double f = static_cast<double>(j) / count;
    const double p0 = ramp0.minPowerPercent, d0 = ramp0.minDaPercent;
    if (laserOn) {
      item.pwm = word(w.LaserPwmPort, 100.0 * (p0 + f * (d - p0)));
      item.analogA = word(daSlot(kDaLaser).port, 100.0 * (d0 + f * (pk - d0)));
    }
    if (auxOn) {
      item.auxPwm = word(w.AuxLaserPwmPort, 100.0 * (p0 + f * (ad - p0)));
      item.analogB = word(daSlot(kDaAuxLaser).port, 100.0 * (d0 + f * (apk - d0)));
    }
  };
  for (int j = 0; j < up; ++j) levels(ramp[j], j, up, upRamp);
  // Filled backwards from the last item, which has j = 0 and so ends the ramp at its minimum.
  for (int j = 0; j < down; ++j) levels(ramp[n - 1 - j], j, down, downRamp);
}

void CGraphNcDataEng::buildLaserEnd(std::vector<MotionItem>& out, int itemIndex) const {
  out.clear();
  const SysParaBlock& block = params();
  const WorkSetting& w = block.work;
  // Layer 0 serves when the index does not name a pass.
  int layer = 0;
  if (itemIndex >= 0 && itemIndex < static_cast<int>(items.size()) && items[itemIndex].isPass()) {
    layer = items[itemIndex].layer;
    // The last layer got no start sequence, so there is nothing to end.
    if (layer >= kLayerCount - 1) return;
  }
  const LayerSetting& lp = layerOf(layer);
  // True when no pass follows this item. It overrides the settings that keep power or gas on
  // between contours.
  const bool lastWeld = lastPass_ < 0 || lastPass_ <= itemIndex;

  if (lp.WireFeedSpeed > 0.001) addWireFeed(out, 0.0, false);
  // The PWM and the power outputs go to 0 before the laser outputs go off: a power output is
  // never above 0 while its laser does not emit.
  MotionItem pwm = makeItem(MotionItemKind::Pwm);
  if (lp.IsEnableLaser) pwm.pwm = portBits(w.LaserPwmPort);
  if (lp.IsEnableAuxLaser) pwm.auxPwm = portBits(w.AuxLaserPwmPort);
  out.push_back(pwm);
  // The power output is kept between contours only: after the last weld it goes to 0.
  if (!w.LaserDAKeepOutput || lastWeld) {
    if (lp.IsEnableLaser && w.LaserControlType > 0) {
      MotionItem power = makeItem(MotionItemKind::LaserPower);
      // The same layout as in buildLaserStart, with the power bits left at 0.
      power.value = (w.LaserType & 0xFF) << 20 | (w.LaserControlType & 0xF) << 16 | (daSlot(kDaLaser).port & 0xF) << 12;
      out.push_back(power);
    }
    MotionItem analog = makeItem(MotionItemKind::Analog);
    if (lp.IsEnableLaser && w.LaserControlType == 0) analog.analogA = portBits(daSlot(kDaLaser).port);
    if (lp.IsEnableAuxLaser) analog.analogB = portBits(daSlot(kDaAuxLaser).port);
    out.push_back(analog);
  }
  MotionItem outputs = makeItem(MotionItemKind::Outputs);
  if (lp.IsEnableLaser) setOutputOff(outputs, doPort(kDoLaser));
  if (lp.IsEnableAuxLaser) setOutputOff(outputs, doPort(kDoAuxLaser));
  if (outputs.mask != 0) out.push_back(outputs);
  // A dry run stops before the gas: its start sequence never opened the valves.
  if (w.isDryRun) return;
  if (!lastWeld && lp.NoCloseGasInManu) return;
  // The gas keeps flowing for this time after the laser has gone off.
  addDwell(out, lp.GasReachDelay);
  MotionItem gas = makeItem(MotionItemKind::Outputs);
  // After the last weld both gas sets are closed whatever this layer uses, since an earlier layer
  // may have left its own open.
  if (lp.IsEnableLaser || lastWeld) {
    setOutputOff(gas, doPort(kDoOpticProtectGas));
    setOutputOff(gas, doPort(kDoJointProtectGas));
  }
  if (lp.IsEnableAuxLaser || lastWeld) {
    setOutputOff(gas, doPort(kDoOpticProtectGasAux));
    setOutputOff(gas, doPort(kDoJointProtectGasAux));
  }
  out.push_back(gas);
  if (lp.IsEnableLaser || lastWeld) {
    for (int slot : {kDaJointProtectGas, kDaOpticProtectGas}) {
      if (daSlot(slot).port <= 0) continue;
      MotionItem analog = makeItem(MotionItemKind::Analog);
      analog.analogA = portBits(daSlot(slot).port);
      out.push_back(analog);
    }
  }
}

// ---- PLC steps ----

bool CGraphNcDataEng::addPlcNodeItems(std::vector<MotionItem>& out, const PlcNode& node) const {
  // Delay and unhandled types return true and the others false; addPlcNodeList does not use the
  // result.
  switch (node.type) {
    case CPlcNodeEditType::OpenIO:
    case CPlcNodeEditType::CloseIO: {
      MotionItem item = makeItem(MotionItemKind::Outputs);
      if (node.type == CPlcNodeEditType::OpenIO) setOutputOn(item, node.port);
      else setOutputOff(item, node.port);
      out.push_back(item);
      return false;
    }
    case CPlcNodeEditType::Delay:
      addDwell(out, roundHalfAway(node.value));
      return true;
    case CPlcNodeEditType::WaitDI: {
      MotionItem item = makeItem(MotionItemKind::WaitInput);
      // The expected value goes into the second byte and the input number into the lowest: value 1
      // on input 5 is 0x105.
      item.value = (roundHalfAway(node.value) & 0xFF) << 8 | (node.port & 0xFF);
      out.push_back(item);
      return false;
    }
    case CPlcNodeEditType::SetAxisVel: {
      MotionItem item = makeItem(MotionItemKind::AxisSpeed);
      // Axis numbers count from 1 in the step and from 0 in the item.
      const int axis = node.port - 1;
      item.mask = axis;
      if (axis >= 0 && axis < kAxisCount) item.value = roundHalfAway(params().axes[axis].pulsesPerUnit * node.value);
      out.push_back(item);
      return false;
    }
    case CPlcNodeEditType::SetDA: {
      MotionItem item = makeItem(MotionItemKind::Analog);
      // The percentage is rounded to a whole number first: 42.6 becomes 43 and is sent as 4300.
      item.analogA = word(node.port, roundHalfAway(node.value) * 100.0);
      out.push_back(item);
      return false;
    }
    default:
      return true;
  }
}

void CGraphNcDataEng::addPlcNodeList(std::vector<MotionItem>& out, const std::vector<PlcNode>& nodes,
                                     bool beforePause) const {
  // The first WaitAdjustPos splits the list, and the node itself is emitted by neither half.
  // Without one the first half is the whole list and the second is empty, because from then lies
  // beyond to.
  size_t pause = nodes.size();
  for (size_t k = 0; k < nodes.size(); ++k) {
    if (nodes[k].type == CPlcNodeEditType::WaitAdjustPos) {
      pause = k;
      break;
    }
  }
  const size_t from = beforePause ? 0 : pause + 1;
  const size_t to = beforePause ? pause : nodes.size();
  for (size_t k = from; k < to; ++k) addPlcNodeItems(out, nodes[k]);
}

// Runs only the steps ahead of a pause. The result includes the marker, so an empty list gives 1
// and 0 is left to mean that the run could not begin.
int CGraphNcDataEng::runPlcNodes(const std::vector<PlcNode>& nodes) {
  std::vector<MotionItem> job;
  addContextMarker(job, 1);
  addPlcNodeList(job, nodes, true);
  if (!motion || !motion->resetRunState()) return 0;
  motion->updateConstraintState();
  motion->appendMotionItems(true, &job, false, 0);
  return static_cast<int>(job.size());
}

bool CGraphNcDataEng::isRunActive() const {
  // A run whose generation has been overtaken counts as ended, whatever the job state says.
  if (runOf_.load() != runGeneration.load()) return false;
  const int state = params().work.JobState;
  switch (runMode) {
    case 0: return state == kJobRunning || state == kJobDryRun;
    case 1: return state == kJobRunning;
    case 2: return state == kJobStepForward;
    case 3: return state == kJobStepBackward;
    default: return false;
  }
}

// Items still to be executed up to the end of the given one. With context 2, 30 items executed in
// it and counts of 100, 50 and 200 for items 2 to 4, asking for 4 gives 320. A card that is not
// moving gives 0, which ends the callers' waiting loops.
int CGraphNcDataEng::itemsLeftUntil(int itemIndex) {
  if (!motion || motion->getMotionState() != 1) return 0;
  int context = 0, executed = 0;
  motion->getContext(&context, &executed, true);
  if (itemIndex < context || context < 0) return 0;
  long long sum = 0;
  for (int k = context; k <= itemIndex && k < static_cast<int>(items.size()); ++k) sum += items[k].blockItemCount;
  sum -= executed;
  return static_cast<int>(std::clamp<long long>(sum, INT32_MIN, INT32_MAX));
}

namespace {

// The contour whose head steps decide about item i: its own for a pass, the next pass's for an
// idle item.
CGlyContour* headContourOf(const std::vector<ProcessItem>& items, int i) {
  if (i < 0 || i >= static_cast<int>(items.size())) return nullptr;
  if (items[i].isPass()) return items[i].graph;
  if (i + 1 < static_cast<int>(items.size()) && items[i + 1].isPass()) return items[i + 1].graph;
  return nullptr;
}

}  // namespace

// True lets the item run. False means that the input is off, the drawing changed or the run ended.
bool CGraphNcDataEng::evalSelectStep(int itemIndex) {
  CGlyContour* c = headContourOf(items, itemIndex);
  if (!c) return true;
  // The step's input, read of the contour under the drawing's lock: the drawing may be freed
  // while the step waits, and nothing of it is read after (a changed drawing skips the item; the
  // run then ends at its next step).
  bool select = false;
  int port = 0;
  const bool current = readJobDrawing([&] {
    select = !c->headPlcNodes().empty() && c->headPlcNodes().front().type == CPlcNodeEditType::Select;
    if (select) port = c->headPlcNodes().front().port;
  });
  if (!current) return false;
  if (!select) return true;
  if (!motion) return true;
  std::vector<MotionItem> sync{makeItem(MotionItemKind::Sync)};
  sync[0].value = 1;
  motion->appendMotionItems(false, &sync, false, 0);
  // The input is read late, with at most 800 items left, so that it reflects the state shortly
  // before the item is reached. The count stays above 800 inside the loop, so each sleep lasts 100
  // ms.
  for (int left = itemsLeftUntil(itemIndex); left > 800; left = itemsLeftUntil(itemIndex)) {
    if (!isRunActive()) {
      setRunning(false);
      return false;
    }
    if (!jobMatchesDrawing()) return false;
    clock().sleepMs(std::min(left / 4, 100));
  }
  if (!jobMatchesDrawing()) return false;
  return motion->getInput(port);
}

bool CGraphNcDataEng::startAdjustPause(int itemIndex, const AxisPosition& position) {
  // Only a normal run can pause, and only one pause can be open at a time.
  if (runMode != 0 || plcPauseState != 0) return false;
  if (itemIndex < 0 || itemIndex >= static_cast<int>(items.size()) || !items[itemIndex].isPass()) return false;
  const ProcessItem& item = items[itemIndex];
  if (!item.graph) return false;
  std::vector<PlcNode> head;
  AxisPosition from;
  // Steps and start point are copied under the drawing's lock; everything below works on the
  // copies.
  const bool current = readJobDrawing([&] {
    head = item.graph->headPlcNodes();
    from = item.startPoint();
  });
  if (!current) return false;
  const auto pause = std::find_if(head.begin(), head.end(),
                                  [](const PlcNode& n) { return n.type == CPlcNodeEditType::WaitAdjustPos; });
  if (pause == head.end()) return false;
  std::vector<MotionItem> job;
  if (idleSegmentItems(job, position, from) != kEngineOk) return false;
  // The machine goes to the pass's start and then carries out the head steps that precede the
  // pause.
  addPlcNodeList(job, head, true);
  if (motion) motion->appendMotionItems(true, &job, false, 0);
  // Opens the pause. applyMachineOffsetToGraphs later measures the operator's correction from
  // plcPauseStart and looks up the contour by plcPauseItem.
  plcPauseState = 1;
  plcPausePort = pause->port;
  plcPauseItem = itemIndex;
  plcPauseStart = from;
  return true;
}

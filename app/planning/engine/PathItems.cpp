// Path motion items of a pass: increments, wire feed, power by speed, power list, slow start and
// end, pulse pattern, output switch points, laser-on lag and laser-off advance.
#include <algorithm>
#include <cmath>

#include "app/core/SysParaHost.h"
#include "app/planning/engine/EngineDetail.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "app/planning/engine/PathItemBuilder.h"

using namespace engine_detail;

namespace {

const SysParaBlock& params() { return *getSysParaBlock(); }
// An index outside the table reads the nearest layer.
const LayerSetting& layerOf(int layer) { return params().layers[std::clamp(layer, 0, kLayerCount - 1)]; }

// A time in ms as periods, rounded.
size_t roundPeriods(double ms, int periodUs) {
  // The negated test also turns NaN into 0. For example, 1.2 ms at a period of 500 us is 2.4
  // periods and gives 2.
  if (!(ms > 0.0)) return 0;
  return static_cast<size_t>(std::max(0, roundHalfAway(ms * 1000.0 / periodUs)));
}

// Length at the end of item k (entry k + 1 of the cumulative lengths).
double endLength(const std::vector<double>& lengths, size_t k) {
  // An empty list yields 0 for each item, which insertLaserSwitchItems relies on when it prepares
  // a list without lengths.
  if (lengths.empty()) return 0.0;
  return k + 1 < lengths.size() ? lengths[k + 1] : lengths.back();
}

// Fills the absolute pulse counts of the four path axes. The bound of 4e18 keeps llround inside
// the 64-bit range, and the difference of two accepted counts, at most 8e18, still fits as well.
// After false, out may be partly overwritten.
bool pulsesOf(const AxisPosition& p, const double* ppu, int64_t* out) {
  for (int i = 0; i < 4; ++i) {
    const double v = p.at(i) * ppu[i];
    if (!std::isfinite(v) || std::fabs(v) > 4e18) return false;
    out[i] = std::llround(v);
  }
  return true;
}

// Replaces the level of the word by `hundredths` when that is lower.
void lowerTo(int32_t& w, double hundredths) {
  // A ramp meets the speed and power-list reductions as a minimum, not as a product: a ramp level
  // of 5000 leaves a word at 3000 alone.
  const int32_t l = level(hundredths);
  if (l < levelOf(w)) w = withLevel(w, l);
}

}  // namespace

// The engine is held by reference and must outlive the builder. setupPassWords comes last because
// it reads the layer and power members, and a period that is not positive becomes 1000 us so that
// later divisions by it stay defined.
PathItemBuilder::PathItemBuilder(const CGraphNcDataEng& engine, int layer, int laserPower, int auxPower, int mode)
    : engine_(engine), layer_(std::clamp(layer, 0, kLayerCount - 1)), laserPower_(laserPower), auxPower_(auxPower),
      mode_(mode) {
  const SysParaBlock& block = params();
  periodUs_ = block.work.interpolationPeriodUs > 0 ? block.work.interpolationPeriodUs : 1000;
  dryRun_ = block.work.isDryRun;
  for (int i = 0; i < 4; ++i) pulsesPerUnit_[i] = block.axes[i].pulsesPerUnit;
  setupPassWords();
}

void PathItemBuilder::setupPassWords() {
  const SysParaBlock& block = params();
  const LayerSetting& lp = layerOf(layer_);
  const WorkSetting& w = block.work;
  // A disabled laser contributes no port bits, though its level is still merged in. Levels are
  // hundredths of a percent, so a power of 80 is passed on as 8000.
  pwmBase_ = lp.IsEnableLaser ? portBits(w.LaserPwmPort) : 0;
  const int32_t daBase = lp.IsEnableLaser ? portBits(block.daGroup.daPorts[kDaLaser].port) : 0;
  auxPwmBase_ = lp.IsEnableAuxLaser ? portBits(w.AuxLaserPwmPort) : 0;
  const int32_t auxDaBase = lp.IsEnableAuxLaser ? portBits(block.daGroup.daPorts[kDaAuxLaser].port) : 0;
  analogA_ = daBase | level(laserPower_ * 100.0);
  analogB_ = auxDaBase | level(auxPower_ * 100.0);
  pulseMode_ = lp.IsPulseMode;
  pwmFreq_ = pulseMode_ ? 500000 : lp.PWMFreq;
  auxPwmFreq_ = pulseMode_ ? 500000 : lp.AuxPWMFreq;

  const int wirePort = block.doGroup.doPorts[kDoEnableWireFeed].port;
  const WireFeedAxisSetting& wa = block.wireFeedAxis;
  wireSlot_ = -1;
  // If one of these conditions fails, the slot stays -1 and step computes no wire feed. The gear
  // ratio is a divisor below, and axis port 1 maps to slot 0.
  if (wirePort >= 1 && wa.WireFeedAxisPortId >= 1 && wa.WireFeedAxisPortId <= 6 && wa.WireFeedAxisEQ > 0.0 &&
      wa.WireFeedAxisGearRatio > 0.0) {
    wireSlot_ = wa.WireFeedAxisPortId - 1;
    wirePulsesPerMm_ = wa.WireFeedAxisEQ / wa.WireFeedAxisGearRatio;
  }
  wireSpeed_ = lp.WireFeedSpeed;
}

// Starts a pass from the beginning; it is also needed between check and feed, since both advance
// the same cursors. The lengths are kept by pointer, so the vector must stay alive and unchanged
// until the last item is fed. With fewer than two samples the setups are skipped and feed yields
// one item without ramps or switches.
void PathItemBuilder::prepare(const std::vector<double>& lengths, const std::array<std::vector<int>, 5>* switchPoints,
                              const std::vector<LaserPowerPoint>* powerList) {
  n_ = lengths.size();
  N_ = n_ < 2 ? 1 : n_ - 1;
  next_ = 0;
  single_ = false;
  lengths_ = &lengths;
  wireLength_ = 0.0;
  wirePulses_ = 0;
  powerCursor_ = pulseCursor_ = insertionCursor_ = 0;
  powerRanges_.clear();
  pulses_.clear();
  insertions_.clear();
  startType_ = endType_ = 0;
  lag_ = advance_ = 0;
  lagSwitch_ = advanceSwitch_ = false;
  wireStopActive_ = false;
  if (n_ < 2) return;
  setupPowerList(lengths, powerList);
  if (pulseMode_) setupPulses(lengths);
  else setupRamps(lengths);
  setupSwitches(switchPoints);
}

// N items stand for N + 1 samples. An empty list returns before setupRamps, whose N - 1 would wrap
// around in size_t.
void PathItemBuilder::prepareForItems(size_t itemCount, const std::vector<double>& lengths) {
  n_ = itemCount + 1;
  N_ = itemCount;
  lengths_ = &lengths;
  insertions_.clear();
  insertionCursor_ = 0;
  startType_ = endType_ = 0;
  if (N_ == 0) return;
  setupRamps(lengths);
  setupSwitches(nullptr);
}

// A point's factor applies to the stretch that ends at the point. With samples every 10 mm over
// 100 mm and the points (0.3, 0.5) and (1.0, 1.0), the indices are 3 and 10; items 0 to 2 get the
// factor 0.5 and the rest keep full power. The index never moves back, so the points are expected
// in rising order.
void PathItemBuilder::setupPowerList(const std::vector<double>& lengths, const std::vector<LaserPowerPoint>* list) {
  if (!list || list->empty()) return;
  const double L = lengths.back();
  std::vector<std::pair<size_t, double>> pairs;
  size_t index = 0;
  for (const LaserPowerPoint& point : *list) {
    const double p = L * point.first - 0.00001;
    while (index + 1 < n_ && !(lengths[index] >= p)) ++index;
    if (!pairs.empty()) index = std::max(index, pairs.back().first);
    pairs.emplace_back(index, point.second);
  }
  // Gives the first point a stretch to act on. The 1.0 itself is not read, because the ranges take
  // the factor of their end point.
  if (pairs.front().first >= 1) pairs.insert(pairs.begin(), {0, 1.0});
  for (size_t j = 1; j < pairs.size(); ++j) {
    // Factors above 0.99 create no range, so the list can lower the power but not raise it.
    if (pairs[j].second <= 0.99 && pairs[j - 1].first < pairs[j].first)
      powerRanges_.push_back({pairs[j - 1].first, pairs[j].first, pairs[j].second});
  }
}

void PathItemBuilder::setupRamps(const std::vector<double>& lengths) {
  const LayerSetting& lp = layerOf(layer_);
  const LaserRamp& s = lp.slowStart;
  const LaserRamp& e = lp.slowEnd;
  const size_t N = N_;
  startType_ = s.type == 1 || s.type == 2 ? s.type : 0;
  if (startType_ == 1) {
    // With a 1000 us period, a delay of 2 ms and a time of 4 ms, items 0 and 1 are zeroed and
    // items 2 to 5 ramp at 0, 0.25, 0.5 and 0.75. A ramp of zero periods ends where it starts, so
    // applyRamps never divides by startR_ = 0.
    startZero_ = std::min(roundPeriods(s.timeDelay, periodUs_), N - 1);
    startR_ = roundPeriods(s.time, periodUs_);
    startRampEnd_ = std::min(N, startZero_ + startR_);
  } else if (startType_ == 2) {
    const auto firstReaching = [&](double length) {
      for (size_t k = 0; k < N; ++k)
        if (endLength(lengths, k) >= length) return k;
      return N - 1;
    };
    startZero_ = firstReaching(s.lengthDelay);
    startRampEnd_ = firstReaching(s.lengthDelay + s.length);
    startLen_ = s.length;
    // Without a ramp length the range is emptied, which keeps applyRamps from dividing by zero.
    if (!(startLen_ > 0.0)) startRampEnd_ = startZero_;
  }
  endType_ = e.type == 1 || e.type == 2 ? e.type : 0;
  endRamps_ = false;
  if (endType_ == 1) {
    // Mirrors the start: with 10 items, 2 zeroed periods and a ramp of 4, items 8 and 9 are zeroed
    // and items 4 to 7 fall through 0.75, 0.5, 0.25 and 0.
    const size_t zeroed = std::min(roundPeriods(e.timeDelay, periodUs_), N);
    endZeroFrom_ = N - zeroed;
    endR_ = roundPeriods(e.time, periodUs_);
    endRamps_ = endZeroFrom_ > 0 && endR_ > 0;
    endLast_ = endZeroFrom_ > 0 ? endZeroFrom_ - 1 : 0;
  } else if (endType_ == 2) {
    const double L = lengths.empty() ? 0.0 : lengths.back();
    // With items of 10 mm over 100 mm, a delay of 20 and a length of 30, zeroing starts at item 8
    // and the ramp covers items 4 to 7, whose ends lie 30 mm apart; the factors are 1, 2/3, 1/3
    // and 0. A covered length of 0.001 or less gives no ramp, since it is the divisor.
    endZeroFrom_ = N;
    for (size_t k = 0; k < N; ++k) {
      if (L - endLength(lengths, k) < e.lengthDelay) {
        endZeroFrom_ = k;
        break;
      }
    }
    endFirst_ = N;
    for (size_t k = 0; k < N; ++k) {
      if (L - endLength(lengths, k) <= e.lengthDelay + e.length) {
        endFirst_ = k;
        break;
      }
    }
    if (endZeroFrom_ > 0 && endFirst_ < endZeroFrom_) {
      endLast_ = endZeroFrom_ - 1;
      endCovered_ = endLength(lengths, endLast_) - endLength(lengths, endFirst_);
      endRamps_ = endCovered_ > 0.001;
    }
  }
}

void PathItemBuilder::setupPulses(const std::vector<double>& lengths) {
  const LayerSetting& lp = layerOf(layer_);
  if (!(lp.PulseIntervalLenght > 0.0)) return;
  const long long w = roundHalfAway(lp.PulseWidth / (periodUs_ * 0.001));
  const double L = lengths.back();
  // The interval is stretched or shrunk so that pulses fall on both ends: a length of 10 with an
  // interval of 3 gives 3 intervals of 3.33 and thus 4 pulses.
  long long m = roundHalfAway(L / lp.PulseIntervalLenght);
  m = std::clamp<long long>(m, 0, static_cast<long long>(N_));
  const double spacing = L / static_cast<double>(std::max<long long>(m, 1));
  const long long N = static_cast<long long>(N_);
  size_t index = 0;
  for (long long p = 0; p <= m; ++p) {
    const double s = static_cast<double>(p) * spacing;
    while (index + 1 < N_ && !(endLength(lengths, index) >= s)) ++index;
    // Picks the nearer of the two item ends around the pulse position; a tie keeps the later one.
    if (index > 0 && std::fabs(endLength(lengths, index - 1) - s) < std::fabs(endLength(lengths, index) - s)) --index;
    long long start = static_cast<long long>(index);
    long long width = w;
    // A pulse reaching the end is moved back so that the last item stays without one. With 10
    // items and a width of 3, a start at 9 becomes the range [6, 9); a width of 15 is cut to [0,
    // 9).
    if (start + width >= N) {
      start = N - width - 1;
      if (start < 0) {
        width += start;
        start = 0;
      }
    }
    if (width > 0) pulses_.push_back({static_cast<size_t>(start), static_cast<size_t>(start + width), 1.0});
  }
  std::sort(pulses_.begin(), pulses_.end(), [](const Range& a, const Range& b) { return a.from < b.from; });
  std::vector<Range> merged;
  // Joins overlapping and touching pulses, as [2, 5) and [5, 8) into [2, 8). The forward-only
  // cursor in step needs sorted, separate ranges.
  for (const Range& r : pulses_) {
    if (!merged.empty() && r.from <= merged.back().to) merged.back().to = std::max(merged.back().to, r.to);
    else merged.push_back(r);
  }
  pulses_ = std::move(merged);
}

void PathItemBuilder::setupSwitches(const std::array<std::vector<int>, 5>* switchPoints) {
  const SysParaBlock& block = params();
  const LayerSetting& lp = layerOf(layer_);
  const long long N = static_cast<long long>(N_);
  std::vector<Insertion> list;
  lagSwitch_ = advanceSwitch_ = false;
  const auto add = [&](long long index, const MotionItem& item) {
    if (index >= 0 && index < N && item.mask != 0) list.push_back({static_cast<size_t>(index), item});
  };
  if (switchPoints) {
    // Switch-ons are collected first, so the stable sort keeps them ahead of switch-offs at the
    // same index.
    for (int on = 1; on >= 0; --on) {
      const std::vector<int>& indices = (*switchPoints)[on ? 1 : 3];
      const std::vector<int>& ports = (*switchPoints)[on ? 2 : 4];
      for (size_t k = 0; k < indices.size() && k < ports.size(); ++k) {
        MotionItem item = makeItem(MotionItemKind::Outputs);
        if (on) setOutputOn(item, ports[k]);
        else setOutputOff(item, ports[k]);
        add(indices[k], item);
      }
    }
    std::stable_sort(list.begin(), list.end(), [](const Insertion& a, const Insertion& b) { return a.index < b.index; });
  }
  const size_t switchCount = list.size();

  lag_ = roundPeriods(lp.LaserOnLagTime, periodUs_);
  advance_ = roundPeriods(lp.LaserOffInAdvanceTime, periodUs_);
  const bool wire = lp.WireFeedSpeed >= 0.001;
  const int wireOutput = wire ? block.doGroup.doPorts[kDoEnableWireFeed].port : 0;
  const long long wireStop = wire && lp.WireFeedAdvanceStopTime > 0
                                 ? static_cast<long long>(lp.WireFeedAdvanceStopTime) * 1000 / periodUs_
                                 : 0;
  wireStop_ = static_cast<size_t>(wireStop);
  wireStopActive_ = wireOutput != 0 && block.wireFeedAxis.WireFeedAxisPortId > 0 && wireSlot_ >= 0;
  // A dry run leaves out the laser and wire switches, while the switch points collected above stay
  // in the list.
  if (!dryRun_) {
    MotionItem on = makeItem(MotionItemKind::Outputs);
    MotionItem off = makeItem(MotionItemKind::Outputs);
    const int laser = block.doGroup.doPorts[kDoLaser].port;
    const int aux = block.doGroup.doPorts[kDoAuxLaser].port;
    if (lp.IsEnableLaser && block.work.LaserControlType == 0) {
      setOutputOn(on, laser);
      setOutputOff(off, laser);
    }
    if (lp.IsEnableAuxLaser) {
      setOutputOn(on, aux);
      setOutputOff(off, aux);
    }
    // The power words follow the laser outputs the path switches: 0 before the lag's switch on,
    // and 0 from the item before the advance's switch off.
    lagSwitch_ = lag_ > 0 && !pulseMode_ && static_cast<long long>(lag_) < N && on.mask != 0;
    advanceSwitch_ = advance_ > 0 && !pulseMode_ && static_cast<long long>(advance_) < N && off.mask != 0;
    if (lag_ > 0 && !pulseMode_) add(static_cast<long long>(lag_), on);
    // With 100 items, a lag of 5 and an advance of 3, the outputs go on before item 5 and off
    // before item 97. An advance of 0 gives index N, which add drops.
    if (static_cast<long long>(advance_) < N && !pulseMode_) add(N - static_cast<long long>(advance_), off);
    if (wireOutput >= 1 && wireOutput <= kMaxDoPort && wireStop < N) {
      MotionItem wireOff = makeItem(MotionItemKind::Outputs);
      setOutputOff(wireOff, wireOutput);
      add(N - wireStop, wireOff);
    }
    std::stable_sort(list.begin() + static_cast<std::ptrdiff_t>(switchCount), list.end(),
                     [](const Insertion& a, const Insertion& b) { return a.index < b.index; });
  }
  // Switch points first, then the laser and wire switches, each group in index order.
  std::stable_sort(list.begin(), list.end(), [](const Insertion& a, const Insertion& b) { return a.index < b.index; });
  // insertionsAt walks this list with a forward cursor and depends on the rising index order.
  insertions_ = std::move(list);
}

// Start and end are applied one after the other; where they overlap the lower level stands,
// because both ramps go through lowerTo.
void PathItemBuilder::applyRamps(size_t k, MotionItem& item) const {
  const LayerSetting& lp = layerOf(layer_);
  const auto zero = [&] {
    item.pwm = withLevel(item.pwm, 0);
    item.auxPwm = withLevel(item.auxPwm, 0);
    item.analogA = withLevel(item.analogA, 0);
    item.analogB = withLevel(item.analogB, 0);
  };
  const auto lower = [&](double f, const LaserRamp& ramp) {
    // The ramp runs from the minimum to the layer's or pass's own power: with a minimum of 20, a
    // duty of 80 and f = 0.25 the PWM limit is 35 percent.
    const double p = ramp.minPowerPercent, d = ramp.minDaPercent;
    lowerTo(item.pwm, 100.0 * (p + f * (lp.PWMDuty - p)));
    lowerTo(item.analogA, 100.0 * (d + f * (laserPower_ - d)));
    lowerTo(item.auxPwm, 100.0 * (p + f * (lp.AuxPWMDuty - p)));
    lowerTo(item.analogB, 100.0 * (d + f * (auxPower_ - d)));
  };
  const std::vector<double>& lengths = *lengths_;
  if (startType_ != 0) {
    if (k < startZero_) {
      zero();
    } else if (k < startRampEnd_) {
      const double f = startType_ == 1
                           ? static_cast<double>(k - startZero_) / static_cast<double>(startR_)
                           : (endLength(lengths, k) - (startZero_ < lengths.size() ? lengths[startZero_] : 0.0)) / startLen_;
      lower(f, lp.slowStart);
    }
  }
  if (endType_ != 0) {
    if (k >= endZeroFrom_) {
      zero();
    } else if (endRamps_) {
      if (endType_ == 1) {
        const size_t j = endLast_ - k;
        if (k <= endLast_ && j < endR_) lower(static_cast<double>(j) / static_cast<double>(endR_), lp.slowEnd);
      } else if (k >= endFirst_ && k <= endLast_) {
        lower((endLength(lengths, endLast_) - endLength(lengths, k)) / endCovered_, lp.slowEnd);
      }
    }
  }
}

void PathItemBuilder::applyLagAdvance(size_t k, MotionItem& item) const {
  // Written as a sum because N_ - advance_ would wrap around when the advance is longer than the
  // pass.
  if (k < lag_ || k + advance_ >= N_) {
    item.pwm = withLevel(item.pwm, 0);
    item.auxPwm = withLevel(item.auxPwm, 0);
  }
  if ((lagSwitch_ && k < lag_) || (advanceSwitch_ && k + advance_ + 1 >= N_)) {
    item.analogA = withLevel(item.analogA, 0);
    item.analogB = withLevel(item.analogB, 0);
  }
}

// Must be called with rising k: the cursor moves past each entry it meets, and entries below k are
// dropped, not delivered late.
void PathItemBuilder::insertionsAt(size_t k, std::vector<MotionItem>& out) {
  while (insertionCursor_ < insertions_.size() && insertions_[insertionCursor_].index <= k) {
    if (insertions_[insertionCursor_].index == k) out.push_back(insertions_[insertionCursor_].item);
    ++insertionCursor_;
  }
}

// Builds the item between the previous sample and this one, so feed or check must have taken the
// first sample already. A null out runs the same range checks and advances the positions, but
// builds no words.
bool PathItemBuilder::step(const AxisPosition& s, std::vector<MotionItem>* out) {
  const size_t k = next_ - 1;  // the item that ends at this sample
  int64_t pulses[4];
  if (!pulsesOf(s, pulsesPerUnit_, pulses)) return false;
  MotionItem item = makeItem(MotionItemKind::Step);
  for (int i = 0; i < 4; ++i) {
    // Differences of rounded absolute counts keep rounding errors from adding up: at 0.4 pulses
    // per step the counts 0, 1, 1, 2, 2 give the increments 0, 1, 0, 1, 0, which sum to the exact
    // 2.
    const int64_t d = pulses[i] - previousPulses_[i];
    if (!fitsInt16(d)) return false;
    item.steps[i] = static_cast<int16_t>(d);
  }
  const double dx = s.x - previous_.x, dy = s.y - previous_.y, dz = s.z - previous_.z, da = s.a - previous_.a;
  // The travel is the largest of the XY distance, the Z move and the A move; steps of 3, 4, 1 and
  // 2 give 5. Mode 2 takes the distance over A and B instead.
  const double t = mode_ == 2 ? std::hypot(da, s.b - previous_.b)
                              : std::max({std::hypot(dx, dy), std::fabs(dz), std::fabs(da)});
  const double periodS = periodUs_ * 1e-6;
  const double v = t / periodS;
  if (wireSlot_ >= 0) {
    // Wire is fed at the path speed up to the layer's wire speed, so slow stretches get less wire.
    wireLength_ += std::max(0.0, std::min(v, wireSpeed_)) * periodS;
    const double total = wirePulsesPerMm_ * wireLength_;
    if (!std::isfinite(total) || std::fabs(total) > 4e18) return false;
    const int64_t w = std::llround(total);
    int64_t inc = w - wirePulses_;
    wirePulses_ = w;
    if (wireStopsAt(k)) inc = 0;
    if (!fitsInt16(inc)) return false;
    item.steps[wireSlot_] = static_cast<int16_t>(inc);
  }
  for (int i = 0; i < 4; ++i) previousPulses_[i] = pulses[i];
  previous_ = s;
  if (!out) return true;

  const LayerSetting& lp = layerOf(layer_);
  item.analogA = analogA_;
  item.analogB = analogB_;
  item.pwmFreq = pwmFreq_;
  item.auxPwmFreq = auxPwmFreq_;
  if (pulseMode_) {
    item.pwm = pwmBase_;
    item.auxPwm = auxPwmBase_;
  } else {
    const double f = engine_.powerFactorAtSpeed(v, layer_);
    item.pwm = pwmBase_ | level(lp.PWMDuty * 100.0 * f);
    item.auxPwm = auxPwmBase_ | level(lp.AuxPWMDuty * 100.0 * f);
  }
  while (powerCursor_ < powerRanges_.size() && powerRanges_[powerCursor_].to <= k) ++powerCursor_;
  // Only the main PWM word is scaled; the auxiliary and analog words keep their levels.
  if (powerCursor_ < powerRanges_.size() && powerRanges_[powerCursor_].from <= k)
    item.pwm = withLevel(item.pwm, level(levelOf(item.pwm) * powerRanges_[powerCursor_].factor));
  if (pulseMode_) {
    while (pulseCursor_ < pulses_.size() && pulses_[pulseCursor_].to <= k) ++pulseCursor_;
    if (pulseCursor_ < pulses_.size() && pulses_[pulseCursor_].from <= k) {
      // Inside a pulse this replaces the level left by the power list; outside it the words carry
      // port bits without a level.
      item.pwm = pwmBase_ | 10000;
      item.auxPwm = auxPwmBase_ | 10000;
    }
  } else {
    applyRamps(k, item);
  }
  // Comes after the ramps so that its zeros are final.
  applyLagAdvance(k, item);
  insertionsAt(k, *out);
  out->push_back(item);
  return true;
}

// The first sample only sets the reference position and yields no item, unless it is the whole
// pass. Samples beyond the prepared count are ignored.
bool PathItemBuilder::feed(const AxisPosition* samples, size_t count, std::vector<MotionItem>& out) {
  for (size_t i = 0; i < count; ++i) {
    const AxisPosition& s = samples[i];
    if (next_ == 0) {
      if (!pulsesOf(s, pulsesPerUnit_, previousPulses_)) return false;
      previous_ = s;
      next_ = 1;
      if (n_ < 2) {
        const LayerSetting& lp = layerOf(layer_);
        MotionItem item = makeItem(MotionItemKind::Step);
        item.pwm = pwmBase_ | level(lp.PWMDuty * 100.0);
        item.auxPwm = auxPwmBase_ | level(lp.AuxPWMDuty * 100.0);
        item.analogA = analogA_;
        item.analogB = analogB_;
        item.pwmFreq = pwmFreq_;
        item.auxPwmFreq = auxPwmFreq_;
        out.push_back(item);
        single_ = true;
        return true;
      }
      continue;
    }
    if (next_ >= n_) return true;
    if (!step(s, &out)) return false;
    ++next_;
  }
  return true;
}

bool PathItemBuilder::check(const AxisPosition* samples, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (next_ == 0) {
      if (!pulsesOf(samples[i], pulsesPerUnit_, previousPulses_)) return false;
      previous_ = samples[i];
      next_ = 1;
      if (n_ < 2) return true;
      continue;
    }
    if (next_ >= n_) return true;
    if (!step(samples[i], nullptr)) return false;
    ++next_;
  }
  return true;
}

// ---- The engine's whole-list operations ----

double CGraphNcDataEng::powerFactorAtSpeed(double v, int layer) const {
  const LayerSetting& lp = layerOf(layer);
  if (!lp.IsPowerAdjustWithSpeed || lp.IsPulseMode || lp.pwmCurve.empty()) return 1.0;
  // Nodes whose speed does not rise above the one before are left out (no interval to divide).
  double s0 = lp.MaunSpeed * lp.pwmCurve.front().x / 100.0;
  double y0 = lp.pwmCurve.front().y;
  for (size_t i = 1; i < lp.pwmCurve.size(); ++i) {
    const double s = lp.MaunSpeed * lp.pwmCurve[i].x / 100.0;
    if (!(s > s0)) continue;
    const double y = lp.pwmCurve[i].y;
    if (v < s) return (y0 + (v - s0) / (s - s0) * (y - y0)) / 100.0;
    s0 = s;
    y0 = y;
  }
  return y0 / 100.0;
}

// Returns the number of items, inserted switch items included, or -1 with an empty list when an
// increment is out of range.
int CGraphNcDataEng::buildPathItems(std::vector<MotionItem>& out, const std::vector<AxisPosition>& samples,
                                    const std::vector<double>& lengths, const std::array<std::vector<int>, 5>& switchPoints,
                                    int layer, int laserPower, int auxPower, const std::vector<LaserPowerPoint>* powerList,
                                    int mode) {
  out.clear();
  PathItemBuilder builder(*this, layer, laserPower, auxPower, mode);
  builder.prepare(lengths, &switchPoints, powerList);
  if (!builder.feed(samples.data(), std::min(samples.size(), std::max<size_t>(lengths.size(), 1)), out)) {
    out.clear();
    return -1;
  }
  return static_cast<int>(out.size());
}

// Each list entry counts as one path item, so this must run before switch items are inserted,
// which would shift the indices.
void CGraphNcDataEng::applySlowStartEnd(std::vector<MotionItem>& out, const std::vector<double>& lengths, int layer,
                                        int laserPower, int auxPower) const {
  if (out.empty()) return;
  PathItemBuilder builder(*this, layer, laserPower, auxPower, 0);
  builder.prepareForItems(out.size(), lengths);
  for (size_t k = 0; k < out.size(); ++k) builder.applyRamps(k, out[k]);
}

void CGraphNcDataEng::insertLaserSwitchItems(std::vector<MotionItem>& out, int layer, bool dryRun) const {
  if (out.empty()) return;
  // Static because the builder keeps a pointer to it.
  static const std::vector<double> noLengths;
  PathItemBuilder builder(*this, layer, 0, 0, 0);
  // Must precede prepareForItems, which reads the flag while building the switches.
  builder.setDryRun(dryRun);
  builder.prepareForItems(out.size(), noLengths);
  std::vector<MotionItem> merged;
  merged.reserve(out.size() + 3);
  for (size_t k = 0; k < out.size(); ++k) {
    MotionItem item = out[k];
    builder.applyLagAdvance(k, item);
    if (builder.wireSlot() >= 0 && builder.wireStopsAt(k)) item.steps[builder.wireSlot()] = 0;
    builder.insertionsAt(k, merged);
    merged.push_back(item);
  }
  out = std::move(merged);
}

// Maps each fraction to the first sample, from index 1 on, whose length reaches it: lengths 0, 10,
// 20, 30 and a fraction of 0.5 give the target 15 and index 2. The search does not go back, so the
// fractions are expected in rising order; those outside 0 to 1 are skipped.
void CGraphNcDataEng::fractionsToSampleIndices(std::vector<int>& indices, const std::vector<double>& lengths,
                                               const std::vector<double>& fractions) {
  indices.clear();
  if (lengths.empty()) return;
  const double L = lengths.back();
  size_t index = 1;
  for (double f : fractions) {
    const double target = f * L;
    if (!(target >= 0.0 && target <= L)) continue;
    while (index + 1 < lengths.size() && !(lengths[index] >= target)) ++index;
    indices.push_back(static_cast<int>(std::min(index, lengths.size() - 1)));
  }
}

// Same search as fractionsToSampleIndices; a skipped point adds neither index nor port, so both
// lists stay paired.
void CGraphNcDataEng::switchPointsToSampleIndices(std::vector<int>& indices, std::vector<int>& ports,
                                                  const std::vector<double>& lengths,
                                                  const std::vector<PositionCraft>& points) {
  indices.clear();
  ports.clear();
  if (lengths.empty()) return;
  const double L = lengths.back();
  size_t index = 1;
  for (const PositionCraft& p : points) {
    const double target = p.fraction * L;
    if (!(target >= 0.0 && target <= L)) continue;
    while (index + 1 < lengths.size() && !(lengths[index] >= target)) ++index;
    indices.push_back(static_cast<int>(std::min(index, lengths.size() - 1)));
    ports.push_back(p.port);
  }
}

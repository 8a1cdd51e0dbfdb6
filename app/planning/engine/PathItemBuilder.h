#pragma once
// The path items of one pass, built step after step so that a long pass never has to be held
// whole: prepared once from the pass's cumulative lengths (which are small beside the items),
// then fed its samples in runs. Each item gets its pulse increments, the wire-feed increment, the
// laser words with power by speed, the power list, slow start and end or the pulse pattern, the
// laser-on lag and laser-off advance; the output switch items are merged in before their items.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/model/drawing/GlyContour.h"
#include "shared/IMotionCore.h"

class CGraphNcDataEng;

class PathItemBuilder {
 public:
  PathItemBuilder(const CGraphNcDataEng& engine, int layer, int laserPower, int auxPower, int mode);

  // Sets up the pass: its cumulative lengths (one per sample), the switch points as sample
  // indices (lists 1..4 of PassPath::switchIndices) and the optional power list.
  void prepare(const std::vector<double>& lengths, const std::array<std::vector<int>, 5>* switchPoints,
               const std::vector<LaserPowerPoint>* powerList);
  // Path items of the pass (one for a pass of fewer than two samples).
  size_t pathItemCount() const { return n_ < 2 ? 1 : n_ - 1; }

  // Takes the next samples in order and appends the items they complete. False (nothing more
  // appended) when an increment does not fit 16 bits.
  bool feed(const AxisPosition* samples, size_t count, std::vector<MotionItem>& out);
  // The same without building items: only the increments are checked.
  bool check(const AxisPosition* samples, size_t count);
  bool finished() const { return n_ < 2 ? single_ : next_ >= n_; }

  // Per-item laser words of the whole-list operations.
  void applyRamps(size_t k, MotionItem& item) const;
  void applyLagAdvance(size_t k, MotionItem& item) const;
  // The switch items before path item k (switch points first, then the laser and wire switches).
  void insertionsAt(size_t k, std::vector<MotionItem>& out);
  // Sets up the ramps and switches for a list of N items already built.
  void prepareForItems(size_t itemCount, const std::vector<double>& lengths);
  void setDryRun(bool on) { dryRun_ = on; }
  int wireSlot() const { return wireSlot_; }
  bool wireStopsAt(size_t k) const { return wireStopActive_ && k + wireStop_ >= N_; }

 private:
  struct Range {
    size_t from = 0, to = 0;  // [from, to)
    double factor = 1.0;
  };
  struct Insertion {
    size_t index = 0;
    MotionItem item;
  };
  bool step(const AxisPosition& sample, std::vector<MotionItem>* out);
  void setupPassWords();
  void setupRamps(const std::vector<double>& lengths);
  void setupPulses(const std::vector<double>& lengths);
  void setupSwitches(const std::array<std::vector<int>, 5>* switchPoints);
  void setupPowerList(const std::vector<double>& lengths, const std::vector<LaserPowerPoint>* powerList);

  const CGraphNcDataEng& engine_;
  int layer_;
  int laserPower_;
  int auxPower_;
  int mode_;
  int periodUs_ = 1000;
  bool dryRun_ = false;

  size_t n_ = 0;   // samples
  size_t N_ = 0;   // path items
  size_t next_ = 0;  // index of the next sample to take
  bool single_ = false;
  AxisPosition previous_;
  int64_t previousPulses_[4] = {};
  double pulsesPerUnit_[4] = {};

  // Words of every item.
  int32_t pwmBase_ = 0, auxPwmBase_ = 0;
  int32_t analogA_ = 0, analogB_ = 0, pwmFreq_ = 0, auxPwmFreq_ = 0;
  bool pulseMode_ = false;

  // Wire-feed axis.
  int wireSlot_ = -1;
  double wirePulsesPerMm_ = 0.0;
  double wireSpeed_ = 0.0;
  double wireLength_ = 0.0;
  int64_t wirePulses_ = 0;
  size_t wireStop_ = 0;  // the last wireStop_ items feed no wire
  bool wireStopActive_ = false;

  // Slow start and end.
  const std::vector<double>* lengths_ = nullptr;
  int startType_ = 0, endType_ = 0;
  size_t startZero_ = 0, startRampEnd_ = 0, startR_ = 0;  // time: ramp [startZero_, +startR_)
  size_t endZeroFrom_ = 0, endLast_ = 0, endFirst_ = 0, endR_ = 0;
  double startLen_ = 0.0, endCovered_ = 0.0;
  bool endRamps_ = false;

  size_t lag_ = 0, advance_ = 0;
  bool lagSwitch_ = false, advanceSwitch_ = false;  // the path switches the laser outputs there
  std::vector<Range> powerRanges_;
  size_t powerCursor_ = 0;
  std::vector<Range> pulses_;
  size_t pulseCursor_ = 0;
  std::vector<Insertion> insertions_;
  size_t insertionCursor_ = 0;
};

#pragma once
// The path of one pass: the contour's motion segments smoothed and velocity-planned whole, then
// sampled on demand, one machine position per interpolation period. A long pass is never held
// as positions: callers take the samples in runs (sample) and turn them into items as they go.
#include <array>
#include <cstddef>
#include <memory>
#include <vector>

#include "app/model/drawing/GlyContour.h"
#include "shared/AxisPosition.h"

class CContoutSmooth;

class PassPath {
 public:
  PassPath();
  ~PassPath();
  PassPath(PassPath&&) noexcept;
  PassPath& operator=(PassPath&&) noexcept;

  // Number of samples (0: nothing to machine).
  size_t size() const { return lengths_.size(); }
  bool empty() const { return lengths_.empty(); }
  // Path length from the start at every sample (mm), from 0 to the pass length.
  const std::vector<double>& lengths() const { return lengths_; }
  // Samples [first, first + count) (clipped to the path) into out, replacing its contents.
  void sample(size_t first, size_t count, std::vector<AxisPosition>& out) const;
  AxisPosition at(size_t index) const;

  // The output switch points as sample indices: [1] and [2] indices and ports of the
  // switch-on points, [3] and [4] of the switch-off points ([0] stays empty).
  std::array<std::vector<int>, 5> switchIndices;
  // The contour's laser power list (whole-path builds only).
  std::vector<LaserPowerPoint> powerList;
  // The contour's head and tail PLC steps, copied with its segments.
  std::vector<PlcNode> headPlcNodes, tailPlcNodes;

 private:
  friend class CGraphNcDataEng;
  void finish(AxisPosition& p) const;  // rotary axes back to degrees, then placement

  std::vector<double> lengths_;
  std::vector<AxisPosition> points_;        // a point path: its samples as they are
  std::unique_ptr<CContoutSmooth> smoother_;  // otherwise: the smoothed path
  double toDegrees_[2] = {0.0, 0.0};        // Z and A: surface mm to degrees, 0 when linear
  int placementMode_ = 0;
  AxisPosition offset_;
};

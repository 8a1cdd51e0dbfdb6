// The path of a pass item: its contour's motion segments with the axes that stay still held, the
// measured height applied and rotary axes in surface millimetres, smoothed and planned whole;
// samples are taken on demand, back in degrees and placed.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/planning/ContourSmooth.h"
#include "app/planning/VelocityPlanning.h"
#include "app/planning/engine/EngineDetail.h"
#include "app/planning/engine/GraphNcDataEng.h"

using namespace engine_detail;

namespace {

const SysParaBlock& params() { return *getSysParaBlock(); }

// Every pose a segment carries.
template <class F>
void forEachPose(std::vector<PathSegment>& segments, F&& f) {
  // Arcs and splines hold their end poses apart from the point list, so f gets both. Each stored
  // pose is passed by reference once, which lets callers scale it in place without doubling the
  // factor.
  for (PathSegment& s : segments) {
    for (AxisPosition& p : s.points) f(p);
    if (s.kind == static_cast<int32_t>(PathSegmentKind::Arc)) {
      f(s.arc.startPos);
      f(s.arc.endPos);
    } else if (s.kind == static_cast<int32_t>(PathSegmentKind::Spline)) {
      f(s.spline.startPos);
      f(s.spline.endPos);
    }
  }
}

// The first segment that has a pose decides. Arcs and splines answer from their own start pose,
// other kinds from their first point, and those without points are passed over. On false, out is
// left as it was.
bool firstPose(const std::vector<PathSegment>& segments, AxisPosition& out) {
  for (const PathSegment& s : segments) {
    if (s.kind == static_cast<int32_t>(PathSegmentKind::Arc)) {
      out = s.arc.startPos;
      return true;
    }
    if (s.kind == static_cast<int32_t>(PathSegmentKind::Spline)) {
      out = s.spline.startPos;
      return true;
    }
    if (!s.points.empty()) {
      out = s.points.front();
      return true;
    }
  }
  return false;
}

}  // namespace

// ---- PassPath ----

PassPath::PassPath() = default;
PassPath::~PassPath() = default;
PassPath::PassPath(PassPath&&) noexcept = default;
PassPath& PassPath::operator=(PassPath&&) noexcept = default;

// Turns a stored sample into a machine pose. The degree factors must come before the placement,
// because the offset is not in surface millimetres. A factor of 0 means no conversion. Mode 2 puts
// the offset in x and y and the path in a and b: a path point (3, 4) with offset (100, 50) becomes
// x 100, y 50, a 3, b 4. The path's own a and the offset's z are dropped there.
void PassPath::finish(AxisPosition& p) const {
  if (toDegrees_[0] != 0.0) p.z *= toDegrees_[0];
  if (toDegrees_[1] != 0.0) p.a *= toDegrees_[1];
  if (placementMode_ == 2) {
    p = {offset_.x, offset_.y, p.z, p.x, p.y, p.c};
  } else if (placementMode_ == 1) {
    p = axisAdd(p, offset_);
  }
}

void PassPath::sample(size_t first, size_t count, std::vector<AxisPosition>& out) const {
  out.clear();
  // A start past the end gives an empty list. Otherwise the count is cut to what is left: of 2500
  // samples, 1024 asked from 2048 on give 452.
  if (first >= size()) return;
  count = std::min(count, size() - first);
  if (!points_.empty()) {
    out.assign(points_.begin() + static_cast<std::ptrdiff_t>(first),
               points_.begin() + static_cast<std::ptrdiff_t>(first + count));
  } else if (smoother_) {
    // One distance alone would map to the start: it goes in twice.
    std::vector<double> d;
    if (count == 1) d.assign(2, lengths_[first]);
    else d.assign(lengths_.begin() + static_cast<std::ptrdiff_t>(first),
                  lengths_.begin() + static_cast<std::ptrdiff_t>(first + count));
    smoother_->samplePoints(out, d);
    // Drops the doubled point when one sample was asked for.
    out.resize(std::min(out.size(), count));
  }
  // Works on the copies in out, so the stored path stays unconverted and can be sampled again.
  for (AxisPosition& p : out) finish(p);
}

// An index past the end gives a default pose, so callers that must tell the two apart check the
// size first.
AxisPosition PassPath::at(size_t index) const {
  std::vector<AxisPosition> one;
  sample(index, 1, one);
  return one.empty() ? AxisPosition{} : one.front();
}

// ---- Engine ----

void CGraphNcDataEng::rotaryToSurface(std::vector<PathSegment>& segments) const {
  const SysParaBlock& block = params();
  for (int axis : {2, 3}) {
    const AxisSetting& a = block.axes[axis];
    if (a.EnableType < 1) continue;
    const double k = surfaceFactor(a);
    forEachPose(segments, [&](AxisPosition& p) { p.at(axis) *= k; });
    // A spline's control and fit points carry z as their third coordinate and must be scaled with
    // the poses, or the curve would no longer meet its ends. They have no a, so axis 3 needs
    // nothing here.
    if (axis == 2) {
      for (PathSegment& s : segments) {
        if (s.kind != static_cast<int32_t>(PathSegmentKind::Spline)) continue;
        for (Point3d& q : s.spline.piece.controlPoints) q.z *= k;
        for (Point3d& q : s.spline.piece.fitPoints) q.z *= k;
      }
    }
  }
}

// The inverse of rotaryToSurface for finished samples. An axis that is disabled or has no positive
// diameter is left as it is.
void CGraphNcDataEng::surfaceToRotary(std::vector<AxisPosition>& samples) const {
  const SysParaBlock& block = params();
  for (int axis : {2, 3}) {
    const AxisSetting& a = block.axes[axis];
    if (a.EnableType < 1 || !(a.RotateAxisDiameter > 0.0)) continue;
    const double k = 1.0 / surfaceFactor(a);
    for (AxisPosition& p : samples) p.at(axis) *= k;
  }
}

int CGraphNcDataEng::preparePassPath(PassPath& out, int itemIndex, bool keepZ, bool wantPowerList) {
  // The path is emptied first, so the early returns with kEngineOk below hand back a path without
  // samples. Callers have to test for that as well as for the result code.
  out = PassPath();
  if (itemIndex < 0 || itemIndex >= static_cast<int>(items.size())) return kEngineOk;
  const ProcessItem& item = items[itemIndex];
  CGlyContour* c = item.graph;
  if (!item.isPass() || !c) return kEngineOk;
  const SysParaBlock& block = params();

  std::vector<PathSegment> segments;
  std::vector<PositionCraft> open, close;
  try {
    // The segments are copied under the drawing's lock: the UI thread may change the drawing
    // (or the contour's segment cache) while a run computes, or free it while a run waits.
    std::lock_guard guard(getGraphManager().lock);
    // Until this check has passed, c may point to a contour that is gone, so nothing may be read
    // through it before.
    if (!jobMatchesDrawing()) return kEngineDrawingChanged;
    out.headPlcNodes = c->headPlcNodes;
    out.tailPlcNodes = c->tailPlcNodes;
    switch (runMode) {
      case 0:
        if (!c->motionSegments.empty()) segments = c->motionSegments;
        else c->buildMotionSegments(segments, false);
        c->getCraftsFromStart(nullptr, &open, &close, -1.0);
        if (wantPowerList) out.powerList = c->laserPower();
        break;
      case 1: {
        double from = resumeFraction;
        c->buildPartialMotionSegments(segments, from, 10.0, 0);
        c->getCraftsFromStart(nullptr, &open, &close, resumeFraction);
        break;
      }
      case 2:
        // Nothing is left to step over in this direction: the path stays empty and that is no
        // error. Modes 2 and 3 also collect no switch points, so open and close stay empty.
        if (resumeFraction >= 2.0) return kEngineOk;
        c->buildPartialMotionSegments(segments, resumeFraction, stepLength, resumeFraction == -2.0 ? 2 : 1);
        break;
      case 3:
        if (resumeFraction <= -2.0) return kEngineOk;
        c->buildPartialMotionSegments(segments, resumeFraction, stepLength, resumeFraction == 2.0 ? -2 : -1);
        break;
      default:
        return kEngineOk;
    }
  } catch (const std::bad_alloc&) {
    // Passed on so that the caller can report lack of memory apart from a contour whose segments
    // cannot be built.
    throw;
  } catch (...) {
    return kEngineSegments;
  }
  AxisPosition origin;
  if (segments.empty() || !firstPose(segments, origin)) return kEngineOk;

  // Axes that do not follow the path stay where the path starts.
  bool hold[6] = {};
  for (int axis = 1; axis <= 3; ++axis) hold[axis] = !block.axes[axis].IsAssociated;
  // Holds z at the start value even when the z axis is set to follow the path.
  if (keepZ) hold[2] = true;
  const bool height = block.autoHeight.Enable && item.followHeight;
  forEachPose(segments, [&](AxisPosition& p) {
    for (int axis = 1; axis <= 3; ++axis)
      if (hold[axis]) p.at(axis) = origin.at(axis);
    // Comes after the hold, so a measured height wins over a held z.
    if (height) p.z = item.height;
  });
  // Has to follow the hold and the height: origin and item.height are in the axes' own units and
  // would be mixed with surface millimetres otherwise.
  rotaryToSurface(segments);

  for (int k = 0; k < 2; ++k) {
    const AxisSetting& a = block.axes[2 + k];
    // Kept for finish(), which undoes the scaling sample by sample; 0 tells it to leave the axis
    // alone.
    out.toDegrees_[k] = a.EnableType > 0 && a.RotateAxisDiameter > 0.0 ? 1.0 / surfaceFactor(a) : 0.0;
  }
  out.placementMode_ = item.placementMode;
  out.offset_ = item.placementOffset;
  if (item.placementBase) out.offset_ = axisAdd(out.offset_, *item.placementBase);
  // The height already is the final z, so a placement must not shift it again.
  if (height) out.offset_.z = 0.0;

  // A lone point segment is used as it stands, without smoothing or speed planning: its points are
  // the samples.
  if (segments.size() == 1 && segments.front().kind == static_cast<int32_t>(PathSegmentKind::Point)) {
    out.points_ = segments.front().points;
    if (out.points_.empty()) return kEngineOk;
    out.lengths_.resize(out.points_.size());
    double total = 0.0;
    for (size_t k = 0; k < out.points_.size(); ++k) {
      if (k > 0) {
        const AxisPosition& p = out.points_[k - 1];
        const AxisPosition& q = out.points_[k];
        // The step's length is the largest of the xy distance, the z change and the a change. With
        // dx 3, dy 4, dz 2 and da 6 it is 6. Repeated points add 0, so lengths_ never falls.
        total += std::max({std::hypot(q.x - p.x, q.y - p.y), std::fabs(q.z - p.z), std::fabs(q.a - p.a)});
      }
      out.lengths_[k] = total;
    }
  } else {
    auto smoother = std::make_unique<CContoutSmooth>();
    if (!smoother->setPath(segments, smoothTolerance)) return kEngineInterpolation;
    std::vector<SpeedLimitPoint> limits;
    smoother->buildSegments(limits, planParams.accelerationTime, block.work.MinManuSpeed, planParams.feedSpeed);
    if (limits.empty()) {
      // Nothing long enough to smooth: the path is a point.
      out.points_ = {origin};
      out.lengths_ = {0.0};
    } else {
      {
        auto planner = newVelocityPlanning();
        // The planner yields one distance along the path per sample; poses are worked out from
        // these later.
        if (planner->plan(limits, planParams, false) != kPlanOk) return kEngineInterpolation;
        out.lengths_ = planner->samples();
      }
      if (out.lengths_.empty()) return kEngineInterpolation;
      const double total = smoother->pathLength();
      const double last = out.lengths_.back();
      // Stretches the planned distances so that the last one meets the smoothed path's end. With a
      // total of 100 and a last distance of 99.98, k is about 1.0002. Setting the last value to
      // total removes the rounding left by the product. The tests on last keep the division from
      // zero and non-finite values.
      if (out.lengths_.size() >= 2 && std::fabs(total - last) > 0.00001 && last > 0.0 && std::isfinite(last)) {
        const double k = total / last;
        for (double& d : out.lengths_) d *= k;
        out.lengths_.back() = total;
      }
      // The path owns the smoother from here on, since sample() asks it for poses on demand.
      out.smoother_ = std::move(smoother);
    }
  }
  if (!out.lengths_.empty()) {
    // The opening points fill slots 1 and 2, the closing ones slots 3 and 4; slot 0 is not written
    // here.
    switchPointsToSampleIndices(out.switchIndices[1], out.switchIndices[2], out.lengths_, open);
    switchPointsToSampleIndices(out.switchIndices[3], out.switchIndices[4], out.lengths_, close);
  }
  return kEngineOk;
}

// Takes the whole path at once, where PassPath alone would give it in runs. On an error samples is
// empty and the optional outputs keep their old contents.
int CGraphNcDataEng::buildItemPath(std::vector<AxisPosition>& samples, std::vector<double>* distances,
                                   std::array<std::vector<int>, 5>* switchIndices, int itemIndex, bool keepZ,
                                   std::vector<LaserPowerPoint>* powerList) {
  samples.clear();
  PassPath path;
  const int rc = preparePassPath(path, itemIndex, keepZ, powerList != nullptr);
  if (rc != kEngineOk) return rc;
  path.sample(0, path.size(), samples);
  if (distances) *distances = path.lengths();
  if (switchIndices) *switchIndices = path.switchIndices;
  if (powerList) *powerList = path.powerList;
  return kEngineOk;
}

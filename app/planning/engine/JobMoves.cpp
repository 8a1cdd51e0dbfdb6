// The engine's smaller motion services: the simulation, which computes the whole job without
// moving the machine and feeds the view's preview track; the frame run once round the drawing's
// bounding box; and idle moves through given positions.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "app/planning/SCurveProfile.h"
#include "app/planning/engine/EngineDetail.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "app/model/ViewOverlayPort.h"

using namespace engine_detail;

namespace {

SysParaBlock& params() { return *getSysParaBlock(); }

// Samples taken from a pass path at a time.
constexpr size_t kSampleRun = 1024;

// A preview list built as its points come: every 100th point is kept (x and y, or a and b),
// and all of them are counted.
class PreviewList {
 public:
  explicit PreviewList(bool onAB) : onAB_(onAB) {}
  void add(const AxisPosition& p) {
    // Point 0 is kept, then 100, 200 and so on, so the last point is usually missing from the
    // list.
    if (count_ % 100 == 0) kept.push_back(onAB_ ? Point2d{p.a, p.b} : Point2d{p.x, p.y});
    ++count_;
  }
  size_t count() const { return count_; }
  std::vector<Point2d> kept;

 private:
  bool onAB_;
  size_t count_ = 0;
};

}  // namespace

// ---- Simulation ----

bool CGraphNcDataEng::simulateJob() {
  // Goes through the items in order with p as the simulated position, so each item starts where
  // the one before ended. Nothing is sent to the motion card; the results are the items' counts
  // and the preview track.
  const SysParaBlock& block = params();
  setRunning(true);
  // The passes below overwrite feed and slow start. Exits from the loop use break, so that the
  // restore after it is reached.
  const VelocityPlanParams saved = planParams;
  AxisPosition p = machinePosition();
  std::vector<AxisPosition> run;
  const int count = std::min(itemCount, static_cast<int>(items.size()));
  for (int i = 0; i < count; ++i) {
    // A drawing changed under the simulation ends it before its contours are read.
    if (!jobMatchesDrawing()) {
      appLog("Error", L"Simulation: the drawing was changed after the job was built; the simulation was ended");
      break;
    }
    ProcessItem& item = items[i];
    PreviewList preview(block.soft.previewOnAB);
    if (item.isPass()) {
      const LayerSetting& lp = block.layers[std::clamp(item.layer, 0, kLayerCount - 1)];
      planParams.feedSpeed = lp.MaunSpeed;
      // Zero length and a start speed equal to the feed leave the slow start without effect.
      planParams.slowStartLength = 0.0;
      planParams.slowStartSpeed = lp.MaunSpeed;
      PassPath path;
      int rc = kEngineOk;
      try {
        rc = preparePassPath(path, i, false, false);
      } catch (const std::bad_alloc&) {
        // Handled like any other failed path below: the item is logged and the simulation goes on.
        rc = kEngineOutOfMemory;
      }
      if (rc == kEngineDrawingChanged) {
        appLog("Error", L"Simulation: the drawing was changed after the job was built; the simulation was ended");
        break;
      }
      if (rc != kEngineOk) {
        appLog("Error", L"Simulation: the path of item " + std::to_wstring(i) + L" could not be built");
        path = PassPath();
      }
      if (path.empty()) {
        // One default point makes the item count 1, which is too few for a track, and p stays
        // where it was.
        preview.add(AxisPosition{});
      } else {
        std::vector<AxisPosition> approach;
        planIdleMove(approach, p, path.at(0));
        for (const AxisPosition& a : approach) preview.add(a);
        // Sampling in runs keeps one piece in memory at a time: 2500 samples are taken as 1024,
        // 1024 and 452.
        for (size_t from = 0; from < path.size(); from += kSampleRun) {
          path.sample(from, kSampleRun, run);
          for (const AxisPosition& s : run) preview.add(s);
        }
        p = path.at(path.size() - 1);
      }
    } else if (!item.points.empty()) {
      std::vector<AxisPosition> move;
      planIdleMove(move, p, item.points.back());
      for (const AxisPosition& m : move) preview.add(m);
      p = item.points.back();
    }
    item.blockItemCount = static_cast<int>(std::min<size_t>(preview.count(), std::numeric_limits<int>::max()));
    // A changed job state ends the simulation after the current item: its count is stored, but its
    // track is not shown.
    if (block.work.JobState != kJobSimulating) break;
    if (preview.count() >= 2 && services.view) services.view->appendSimTrack(std::move(preview.kept));
  }
  planParams = saved;
  setRunning(false);
  // True also after an early end; errors appear in the log alone.
  return true;
}

// ---- Frame run ----

bool CGraphNcDataEng::runBoundingBox() {
  SysParaBlock& block = params();
  Rect2d box;
  getGraphManager().getViewBounds(box, block.soft.onlySelectedGraphs, true);
  const AxisPosition machine = machinePositionKeep();
  const Point2d corners[4] = {{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY}, {box.minX, box.maxY}};
  int first = 0;
  double nearest = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 4; ++k) {
    const double d = std::fabs(corners[k].x - machine.x) + std::fabs(corners[k].y - machine.y);
    // The strict comparison lets the lower corner index win a tie.
    if (d < nearest) {
      nearest = d;
      first = k;
    }
  }
  std::vector<Point2d> route{{machine.x, machine.y}};
  // Five corners close the frame: starting at 2 the order is 2, 3, 0, 1, 2.
  for (int k = 0; k <= 4; ++k) route.push_back(corners[(first + k) % 4]);

  const double periodMs = blockPeriodUs() * 0.001;
  const double qx = block.axes[0].pulsesPerMm, qy = block.axes[1].pulsesPerMm;
  double speed = block.work.EmptyMoveSpeed;
  const double q = std::max(qx, qy);
  // Caps the speed at 500 pulses per block period on the finer axis. With 2 ms and 1000 pulses per
  // mm that is 500 * 500 / 1000 = 250 mm/s.
  if (q > 0.0) speed = std::min(speed, 1000.0 / periodMs * 500.0 / q);
  const double acceleration = block.work.MoveAcc;
  const double jerk = block.work.AccTime > 0 ? 2.0 * acceleration / (block.work.AccTime * 0.001) : 0.0;

  std::vector<MotionItem> job(1, makeItem(MotionItemKind::Context));
  job[0].value = 1;
  bool any = false;
  std::vector<double> phi;
  for (size_t leg = 1; leg < route.size(); ++leg) {
    const double dx = route[leg].x - route[leg - 1].x, dy = route[leg].y - route[leg - 1].y;
    // For the sides of the box this is the true length. The first leg may be slanted: 30 by 40 is
    // planned as 70 although it is 50 long, so it runs slower than planned.
    const double length = std::fabs(dx) + std::fabs(dy);
    // Written negated so that a NaN length is skipped too.
    if (!(length >= 0.005)) continue;
    if (planSCurveMove(phi, length, speed, 0.0, 0.0, acceleration, jerk, periodMs, 2) != kPlanOk) {
      appLog("Error", L"Frame run: a side of the bounding box could not be planned");
      return false;
    }
    any = true;
    int64_t px = 0, py = 0;
    for (size_t k = 1; k < phi.size(); ++k) {
      // Rounds the position since the leg's start and sends the difference, so rounding errors do
      // not add up. Targets of 0.4, 0.8 and 1.2 pulses round to 0, 1, 1 and give steps of 0, 1, 0.
      const int64_t x = roundHalfAway(dx * phi[k] * qx), y = roundHalfAway(dy * phi[k] * qy);
      if (!fitsInt16(x - px) || !fitsInt16(y - py)) {
        appLog("Error", L"Frame run: an increment does not fit a motion item");
        return false;
      }
      MotionItem step = makeItem(MotionItemKind::Step);
      step.steps[0] = static_cast<int16_t>(x - px);
      step.steps[1] = static_cast<int16_t>(y - py);
      job.push_back(step);
      px = x;
      py = y;
    }
  }
  // Reached after all legs are planned, so a failure above leaves the card untouched. Without a
  // single leg long enough there is nothing to run.
  if (!any || !motion || !motion->resetRunState()) return false;
  resumePointSet = false;
  lastMarker = 1;
  motion->updateConstraintState();
  motion->appendMotionItems(true, &job, false, 0);
  return true;
}

// ---- Point moves ----

bool CGraphNcDataEng::moveThroughPoints(const std::vector<AxisPosition>& positions) {
  // The first position is just the start of the first leg; no move to it is made. Fewer than two
  // positions leave a job with the context item alone.
  loadMotionParams();
  std::vector<MotionItem> job(1, makeItem(MotionItemKind::Context));
  job[0].value = 1;
  std::vector<MotionItem> leg;
  for (size_t k = 1; k < positions.size(); ++k) {
    // Nothing has been sent yet, so one leg that fails cancels the whole move.
    if (idleSegmentItems(leg, positions[k - 1], positions[k]) != kEngineOk) {
      appLog("Error", L"Point move: a move could not be planned");
      return false;
    }
    appendItems(job, leg);
  }
  // Matches the value in the job's context item.
  lastMarker = 1;
  if (motion) {
    motion->updateConstraintState();
    motion->appendMotionItems(true, &job, false, 0);
  }
  return true;
}

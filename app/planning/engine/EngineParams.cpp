// What prepares and accompanies a run: motion parameters, start preparation, aligning the drawing
// and the work-area check, the offset taken over at a PLC pause, the coordinate reset of endless
// rotary axes, the progress record, the calibration lookup and the small item queries.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <mutex>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/SerialEng.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/planning/engine/EngineDetail.h"
#include "app/planning/engine/GraphNcDataEng.h"
#include "app/model/ViewOverlayPort.h"
#include "platform/Paths.h"
#include "platform/Text.h"

using namespace engine_detail;

namespace {

// Loads the motion settings a run works with, aligns and checks the drawing, shifts it after a
// pause, and keeps a record of how far the card has got. Most functions read the shared parameter
// block and the job's items; changes to the drawing are made under the graph manager's lock, and
// the progress files have a lock of their own. The motion parameters must be loaded before idle
// moves are planned. The smaller queries decide where a run resumes, when it may go on and whether
// its contours still exist.
SysParaBlock& params() { return *getSysParaBlock(); }

// to_chars ignores the locale, so the log has decimal points everywhere. A number too long for the
// buffer is written as nan.
std::wstring fixed6(double v) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  return ec == std::errc() ? platform::fromUtf8(std::string(buf, end)) : L"nan";
}

void removeFiles(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  // Errors are dropped on purpose: a file that does not exist is already in the wanted state.
  for (const auto* file : {&a, &b})
    if (!file->empty()) std::filesystem::remove(*file, ec);
}

}  // namespace

// ---- Motion parameters ----

void CGraphNcDataEng::loadMotionParams() {
  SysParaBlock& block = params();
  const WorkSetting& w = block.work;
  idleSpeed = w.EmptyMoveSpeed;
  idleAcceleration = w.MoveAcc;
  if (w.AccTime > 0) {
    // The acceleration reaches MoveAcc in half of AccTime: 3000 over 20 ms gives a jerk of 300000.
    idleJerk = 2.0 * w.MoveAcc / (w.AccTime * 0.001);
  } else {
    idleJerk = 0.0;  // every move is refused by the planner
    appLog("Error", L"WCP.AccTime is not above 0: no move can be planned");
  }
  periodUs = blockPeriodUs();
  // Tests the setting itself, because periodUs already holds the replacement value.
  if (w.interpolationPeriodUs <= 0) appLog("Error", L"The interpolation period is not above 0: 1000 us is used");
  smoothTolerance = 0.1;
  // Starts from defaults, so that nothing of an earlier run's plan parameters survives.
  planParams = VelocityPlanParams{};
  planParams.acceleration = w.MoveAcc;
  planParams.accelerationTime = w.AccTime * 0.001;
  planParams.periodMs = periodUs * 0.001;
  block.autoHeight.runtimeZOffset = 0.0;

  // Divisors of the emitters: an item whose divisor is not above 0 is left out.
  const auto check = [](bool used, double divisor, const wchar_t* what) {
    // This only reports. The emitters make the same test themselves and leave the item out; the
    // negated comparison catches NaN as well.
    if (used && !(divisor > 0.0)) appLog("Error", std::wstring(what) + L" is not above 0: its item is left out");
  };
  const DaPortGroup& da = block.daGroup;
  check(da.daPorts[kDaJointProtectGas].port > 0, da.daPorts[kDaJointProtectGas].maxValue, L"IO.JointProtectGasMaxVal");
  check(da.daPorts[kDaOpticProtectGas].port > 0, da.daPorts[kDaOpticProtectGas].maxValue, L"IO.OpticProtectGasMaxVal");
  check(da.daPorts[kDaWireFeed].port > 0, da.daPorts[kDaWireFeed].maxValue, L"IO.WireFeedMaxSpeed");
  check(da.daPorts[kDaSwingHead].port > 0, da.daPorts[kDaSwingHead].maxValue, L"IO.SwingHeadMaxVal");
  const bool wireAxis = block.wireFeedAxis.WireFeedAxisPortId >= 1;
  check(wireAxis, block.wireFeedAxis.WireFeedAxisEQ, L"IO.WireFeedAxisEQ");
  check(wireAxis, block.wireFeedAxis.WireFeedAxisGearRatio, L"IO.WireFeedAxisGearRatio");
  for (int n = 0; n < kLayerCount; ++n) {
    const LayerSetting& lp = block.layers[n];
    const std::wstring layer = L" of layer " + std::to_wstring(n + 1);
    check(lp.IsPulseMode, lp.PulseIntervalLenght, (L"LP.PulseIntervalLenght" + layer).c_str());
    if (lp.IsPowerAdjustWithSpeed && !lp.IsPulseMode) {
      for (size_t k = 1; k < lp.pwmCurve.size(); ++k) {
        // Speeds along the curve must rise strictly. The loop stops at the first offending node,
        // so a layer logs this once.
        if (!(lp.MaunSpeed * lp.pwmCurve[k].x > lp.MaunSpeed * lp.pwmCurve[k - 1].x)) {
          appLog("Error", L"LP.PWMCurveNodes" + layer + L": a node whose speed does not rise is left out");
          break;
        }
      }
    }
  }
}

void CGraphNcDataEng::undoTemporaryCorrections() {
  // Under the drawing's lock: a run may still copy segments of the contours this moves.
  std::lock_guard guard(getGraphManager().lock);
  getCmdDeque().undoTemporary();
}

void CGraphNcDataEng::prepareStart(bool keepShutterClosed, bool dropTemporary) {
  const SysParaBlock& block = params();
  if (dropTemporary) undoTemporaryCorrections();
  // A new start forgets the resume point, even when there is no motion core to prepare.
  resumePointSet = false;
  if (!motion) return;
  // The main shutter has its own call, while the auxiliary one is an ordinary output and is driven
  // only if that laser is in use.
  if (!keepShutterClosed && block.work.LaserGateIsAutoInManu) {
    motion->setLaserShutter(true);
    if (block.work.EnableAuxLaser) motion->setOutput(block.doGroup.doPorts[kDoAuxLaserGate].port, true);
  }
  motion->setAuxFlag(block.soft.previewOnAB ? 1 : 0);
}

void CGraphNcDataEng::alignAndCheckWorkArea(bool* ok) {
  // Does two things: the optional alignment changes the drawing, and the check only runs if the
  // caller passed a result pointer.
  const SysParaBlock& block = params();
  CGraphManager& manager = getGraphManager();
  if (services.view) services.view->clearSimTrack();
  if (manager.graphs.empty()) {
    // An empty drawing cannot leave the work area, so it passes.
    if (ok) *ok = true;
    return;
  }
  if (block.work.AutoAlignToolBeforeManu && manager.graphs.front()) {
    AxisPosition start;
    manager.graphs.front()->getStartPosition(start);
    // The shift that brings the first graph's start to where the machine stands; it is applied to
    // the whole drawing, so the contours keep their places relative to each other.
    const AxisPosition offset = axisSub(machinePosition(), start);
    bool moves = false;
    // Without a shift above 0.001 on some axis the drawing is left untouched and is not marked as
    // changed.
    for (int a = 0; a < 6; ++a) moves = moves || std::fabs(offset.at(a)) > 0.001;
    if (moves && isFiniteAxis(offset)) {
      std::lock_guard guard(manager.lock);
      for (IGraph* g : manager.graphs)
        if (g) g->translate6d(offset);
      manager.teachProgram.translate(offset);  // the taught points move with the drawing
      manager.refreshBounds();
      noteDrawingChanged();
      alignPosition = machinePositionKeep();
    }
  }
  if (!ok) return;
  Rect2d box;
  manager.getViewBounds(box, block.soft.onlySelectedGraphs, true);
  // A point or an upright line has no width: 50 to 50 is widened to 50 to 50.1, so that the box
  // keeps an extent. The next line does the same for the height.
  if (box.maxX - box.minX < 0.001) box.maxX = box.minX + 0.1;
  if (box.maxY - box.minY < 0.001) box.maxY = box.minY + 0.1;
  const Rect2d area = services.view ? services.view->workArea() : manager.workArea;
  *ok = area.containsTol({box.minX, box.minY}, 0.01) && area.containsTol({box.maxX, box.maxY}, 0.01);
}

bool CGraphNcDataEng::applyMachineOffsetToGraphs() {
  plcResumePosition = machinePositionKeep();
  // How far the operator moved the machine during the pause, measured from the start point
  // startAdjustPause stored: from 100 to 100.4 shifts by 0.4.
  const AxisPosition offset = axisSub(plcResumePosition, plcPauseStart);
  CGraphManager& manager = getGraphManager();
  {
    std::lock_guard guard(manager.lock);
    // Tested inside the lock, so the drawing cannot be exchanged between the test and the shift.
    if (!jobMatchesDrawing()) return false;
    manager.clearCatchAndSelection();
    if (plcPauseItem >= 0 && plcPauseItem < static_cast<int>(items.size()) && items[plcPauseItem].graph)
      items[plcPauseItem].graph->setSelected(true);
    manager.rebuildSelection();
    manager.translate6d(offset, true);
    // The job's own step: the drawing stays the job's.
    builtGeneration_ = manager.generation();
  }
  if (services.view) services.view->requestRedraw();
  return true;
}

// ---- Coordinate reset ----

bool CGraphNcDataEng::resetAxisCoordinates(const AxisPosition& target, bool useFirstGraph) {
  // Only axes 2 and 3 are looked at. Type 3 takes over the target's coordinate, and type 2 is
  // moved by whole turns only, so its physical angle stays the same.
  const SysParaBlock& block = params();
  AxisPosition t = target;
  const CGraphManager& manager = getGraphManager();
  // The first graph's start, if wanted and present, replaces the target passed in.
  if (useFirstGraph && !manager.graphs.empty() && manager.graphs.front()) manager.graphs.front()->getStartPosition(t);
  AxisPosition c = machinePositionKeep();
  // One bit per changed axis: 4 for axis 2, 8 for axis 3, 12 for both.
  unsigned mask = 0;
  for (int axis : {2, 3}) {
    const int type = block.axes[axis].EnableType;
    double& ci = c.at(axis);
    const double ti = t.at(axis);
    if (type == 3) {
      if (std::fabs(ci - ti) >= 0.001) {
        ci = ti;
        mask |= 1u << axis;
      }
    } else if (type == 2) {
      // Brings the angle to within half a turn of the target: 725 against a target of 10 loses two
      // turns and becomes 5.
      const double moved = unwrapTurn(ci, ti);
      if (moved != ci) {
        ci = moved;
        mask |= 1u << axis;
      }
    }
  }
  // With nothing to change the card is not called, and that counts as success.
  if (mask == 0) return true;
  // The other axes are passed with their present coordinates, as c began as the machine's
  // position.
  if (motion && motion->resetAxisCoords(&c)) return true;

  // The refusal is kept with its time, the axes concerned and both positions.
  std::ofstream file(userDataDir() / "ResetAxisCoordLog.txt", std::ios::app);
  if (!file) return false;
  const AxisPosition now = machinePositionKeep();
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  char date[64];
  std::snprintf(date, sizeof date, "%04u-%02u-%02u %d:%d:%d", static_cast<unsigned>(local.tm_year + 1900),
                static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday), local.tm_hour,
                local.tm_min, local.tm_sec);
  std::wstring line = platform::fromUtf8(date) + L" Set Axis failure. Mask:" + std::to_wstring(mask) + L" Now(";
  for (int a = 0; a < 6; ++a) line += (a ? L"," : L"") + fixed6(now.at(a));
  line += L") Dest(";
  for (int a = 0; a < 6; ++a) line += (a ? L"," : L"") + fixed6(c.at(a));
  line += L")\n";
  file << platform::toUtf8(line);
  return false;
}

// ---- Progress record ----

void CGraphNcDataEng::beginProgressRecords(bool fromStart) {
  // Takes the card's present context as the baseline that writeProgressRecord compares with. Only
  // a run from the start deletes the old records; a resumed one keeps them.
  std::lock_guard lock(progressLock_);
  if (fromStart) removeFiles(progressFile1, progressFile2);
  int context = 0, executed = 0;
  if (motion) motion->getContext(&context, &executed, true);
  progressBaseline_[0] = context;
  progressBaseline_[1] = executed;
  progressPhase_ = ProgressPhase::Waiting;
}

void CGraphNcDataEng::removeProgressFiles() {
  std::lock_guard lock(progressLock_);
  removeFiles(progressFile1, progressFile2);
}

void CGraphNcDataEng::writeProgressRecord() {
  const SysParaBlock& block = params();
  std::lock_guard lock(progressLock_);
  // Leaving the running state puts the phase back to Idle, so that the next run has to take a new
  // baseline first.
  if (block.work.JobState != kJobRunning) {
    progressPhase_ = ProgressPhase::Idle;
    return;
  }
  int context = 0, executed = 0;
  if (motion) motion->getContext(&context, &executed, true);
  // Until the card has executed a context marker of this run it still reports the context of
  // an earlier one, which no record may carry.
  if (progressPhase_ == ProgressPhase::Idle) {
    // The run was not announced by beginProgressRecords, so the baseline is taken here and nothing
    // is written this time.
    progressBaseline_[0] = context;
    progressBaseline_[1] = executed;
    progressPhase_ = ProgressPhase::Waiting;
    return;
  }
  if (progressPhase_ == ProgressPhase::Waiting) {
    // An unchanged pair means that the card has not moved on yet. A difference in either number
    // starts the writing.
    if (context == progressBaseline_[0] && executed == progressBaseline_[1]) return;
    progressPhase_ = ProgressPhase::Writing;
  }
  const AxisPosition p = machinePosition();
  // Even and odd counters alternate between the two files, so a write that breaks off spoils one
  // and leaves the previous record in the other. The stored counter tells which is newer.
  const int counter = progressCounter_.fetch_add(1);
  const std::filesystem::path& path = counter % 2 == 0 ? progressFile1 : progressFile2;
  if (path.empty()) return;
  CSerialEng file;
  bool ok = file.openWrite(path, true);
  if (ok) {
    file.writeInt(counter);
    // Positions are kept as whole thousandths: 12.3456 is stored as 12346. readProgressRecord
    // depends on this order of fields.
    for (int a = 0; a < 6; ++a) file.writeInt(roundHalfAway(p.at(a) * 1000.0));
    file.writeInt(context);
    file.writeInt(executed);
    ok = file.closeWrite();
  }
  // One line per run of failures, not one every 100 ms.
  if (!ok && !progressWriteFailed_.exchange(true))
    appLog("Error", L"Cannot write the progress record " + platform::fromUtf8(path.string()));
  if (ok) progressWriteFailed_.store(false);
}

bool readProgressRecord(const std::filesystem::path& path, ProgressRecord& out) {
  out = ProgressRecord();
  CSerialEng file;
  if (!file.openRead(path)) return false;
  ProgressRecord r;
  bool ok = file.readInt(r.counter);
  for (int a = 0; ok && a < 6; ++a) ok = file.readInt(r.position[a]);
  ok = ok && file.readInt(r.context) && file.readInt(r.contextItems);
  // closeRead stands first so that the file is closed even after a failed read.
  ok = file.closeRead() && ok;
  // The caller's record is filled only when everything was read; otherwise it keeps its defaults.
  if (ok) out = r;
  return ok;
}

double PiecewiseLinearTable::valueAt(double x) const {
  // A table of fewer than two points corrects nothing and returns its input.
  if (points.size() < 2) return x;
  size_t i = 1;
  while (i < points.size() && !(x < points[i].first)) ++i;
  // Beyond either end the outermost segment is extended: with (0, 0) and (10, 20), 15 gives 30.
  if (i == points.size()) i = points.size() - 1;
  const auto& [x0, y0] = points[i - 1];
  const auto& [x1, y1] = points[i];
  // Two points at the same x would divide by 0, so the first one's value is used.
  if (x1 == x0) return y0;
  return y0 + (x - x0) / (x1 - x0) * (y1 - y0);
}

// ---- Item queries ----

bool CGraphNcDataEng::canStepForward() const {
  const int cur = currentItem;
  // The last item at fraction 1 or more is the end of the job, with nothing ahead to step into.
  return resumePointSet && itemCount > 0 && cur < itemCount && !(cur == itemCount - 1 && resumeFraction >= 1.0);
}

bool CGraphNcDataEng::canStepBackward() const {
  const int cur = currentItem;
  // The mirror case: item 0 at its beginning has nothing behind it.
  return resumePointSet && itemCount > 0 && cur >= 0 && !(cur == 0 && resumeFraction <= 0.0);
}

void CGraphNcDataEng::setResumePoint(const Point2d& point, int passNumber, double fraction) {
  resumePointSet = true;
  breakPosition.x = point.x;
  breakPosition.y = point.y;
  resumeFraction = fraction;
  int index = 0, passes = 0;
  for (size_t k = 0; k < items.size(); ++k) {
    if (items[k].kind != weldPass) continue;
    // Counts weld passes from 0 and skips other items: in idle, pass, idle, pass the number 1
    // finds index 3. A number that is not found leaves index 0.
    if (passes++ == passNumber) {
      index = static_cast<int>(k);
      break;
    }
  }
  currentItem = index;
  if (services.view) services.view->setResumePoint(point, true);
}

int CGraphNcDataEng::advanceResumeIndex(int count) {
  // The fraction is the place within the item. Setting -2 means entering the next item from before
  // its start, and 2 means entering the previous one from past its end.
  switch (runMode) {
    case 1:
      // A finished item moves on to the next one, which then starts at its beginning.
      if (resumeFraction > 1.001) {
        resumeFraction = -2.0;
        ++count;
      }
      // Once an item begins at its start the resuming is over, and the run goes on in mode 0. This
      // includes the -2 set just above.
      if (resumeFraction < -0.001) runMode = 0;
      break;
    case 2:
      if (resumeFraction > 1.001) {
        resumeFraction = -2.0;
        ++count;
      }
      break;
    case 3:
      if (resumeFraction < -0.001) {
        // Stepping back past the start of an item continues at the end of the one before it.
        resumeFraction = 2.0;
        --count;
      }
      break;
    case 0:
      resumeFraction = -2.0;
      break;
    default:
      break;
  }
  return count;
}

bool CGraphNcDataEng::waitAtItemStart(int itemIndex) {
  if (itemIndex < 0 || itemIndex >= static_cast<int>(items.size()) || items[itemIndex].kind != weldPass) return false;
  // First stage: wait until at most 100 items remain, sleeping half the count in milliseconds, so
  // 150 items give 75 ms.
  for (int left = itemsLeftUntil(itemIndex); left > 100; left = itemsLeftUntil(itemIndex)) {
    if (!isRunActive()) {
      setRunning(false);
      return false;
    }
    clock().sleepMs(std::min(left / 2, 100));
  }
  // The drawing may have gone while the card ran: nothing of it is read then.
  AxisPosition target;
  if (!readJobDrawing([&] { target = items[itemIndex].startPoint(); })) return false;
  // Second stage: wait for the reported position itself, then give the machine its settling time.
  // Only arrival or the end of the run leaves this loop.
  while (isRunActive()) {
    if (axisPositionsNear(machinePosition(), target, 0.05)) {
      clock().sleepMs(params().vision.WaitMachineSteadyTime);
      return true;
    }
    clock().sleepMs(20);
  }
  setRunning(false);
  return false;
}

// Idle items hold copies of their neighbours' end points, so these must be renewed once passes
// have moved. The idle item before a pass gets its new start as target, the one after it the new
// end as origin.
void CGraphNcDataEng::refreshIdleEnds() {
  for (size_t k = 0; k < items.size(); ++k) {
    if (!items[k].isPass()) continue;
    if (k > 0 && items[k - 1].points.size() >= 2) items[k - 1].points[1] = items[k].startPoint();
    if (k + 1 < items.size() && !items[k + 1].points.empty()) items[k + 1].points[0] = items[k].endPoint();
  }
}

bool CGraphNcDataEng::idleLiftZ(double& z, int itemIndex, double currentZ) const {
  const AutoHeightSetting& ah = params().autoHeight;
  if (!ah.Enable || ah.IdelMoveUpH < 0.01) return false;
  if (!ah.IsAutoUp) {
    // An index equal to the item count is allowed, since only the item before it is read.
    if (itemIndex < 1 || itemIndex > static_cast<int>(items.size())) return false;
    const ProcessItem& previous = items[itemIndex - 1];
    const CGlyContour* c = previous.graph;
    // Without automatic lifting, the contour just welded decides: it must ask for the lift, have
    // no vision nodes, use height 0 and not be on the last layer.
    if (previous.kind != weldPass || !c || !c->upZ || !c->vision().nodes.empty() || c->height().heightId != 0 ||
        c->layer == kLayerCount - 1)
      return false;
  }
  // The lift stops at the upper limit: from 20 by 30 with a limit of 45 gives 45. The output is
  // written only when the result is true.
  z = std::min(currentZ + ah.IdelMoveUpH, ah.ZTopLimt);
  return true;
}

bool CGraphNcDataEng::nextIdleIsEmpty(int itemIndex) const {
  // Requires an item beyond the idle one, so the end of the job never counts as an empty move.
  if (itemIndex < 0 || itemIndex + 2 >= itemCount || itemIndex + 2 >= static_cast<int>(items.size())) return false;
  if (!items[itemIndex].isPass()) return false;
  const ProcessItem& next = items[itemIndex + 1];
  return next.kind == idleMove && next.points.size() >= 2 && isNearAxis(next.points[0], next.points[1], 0.01);
}

bool CGraphNcDataEng::axisPositionsNear(const AxisPosition& a, const AxisPosition& b, double tol) {
  for (int k = 0; k < 6; ++k)
    if (!(std::fabs(a.at(k) - b.at(k)) <= tol)) return false;
  return true;
}

bool CGraphNcDataEng::isOnSegment(const AxisPosition& p, const AxisPosition& a, const AxisPosition& b, double tol) {
  if (axisPositionsNear(p, a, tol) || axisPositionsNear(p, b, tol)) return true;
  double along = 0.0, span = 0.0;
  for (int k = 0; k < 6; ++k) {
    along = std::max(along, std::fabs(p.at(k) - a.at(k)));
    span = std::max(span, std::fabs(b.at(k) - a.at(k)));
  }
  if (span < tol) return false;
  // The fraction is taken from the largest axis travel and the point rebuilt from it: from (0, 0)
  // to (10, 5), the point (4, 2) gives 0.4 and matches. Any axis off the line fails the
  // comparison.
  return axisPositionsNear(axisAdd(a, axisScale(axisSub(b, a), along / span)), p, tol);
}

bool CGraphNcDataEng::isGraphInDrawing(const CGlyContour* graph) const {
  // Items without a contour have nothing that could have been deleted.
  if (!graph) return true;
  // The contour may have been deleted since the job was built: only the drawing's own graphs
  // are looked at, never the pointer's target.
  for (const IGraph* g : getGraphManager().graphs) {
    if (g->type == GlyphType::Contour && static_cast<const CGlyContour*>(g) == graph) return true;
  }
  return false;
}

bool CGraphNcDataEng::allGraphsReady() const {
  if (!jobMatchesDrawing()) return false;
  // A job without items passes, as all_of is true for an empty range.
  return std::all_of(items.begin(), items.end(), [&](const ProcessItem& item) { return isGraphInDrawing(item.graph); });
}

void CGraphNcDataEng::addPathPreview(const std::vector<AxisPosition>& samples) const {
  if (samples.size() < 2 || !services.view) return;
  const bool onAB = params().soft.previewOnAB;
  std::vector<Point2d> points;
  // Every hundredth sample is drawn: 250 samples give 3 points, at 0, 100 and 200.
  points.reserve((samples.size() - 1) / 100 + 1);
  for (size_t k = 0; k < samples.size(); k += 100)
    points.push_back(onAB ? Point2d{samples[k].a, samples[k].b} : Point2d{samples[k].x, samples[k].y});
  services.view->appendSimTrack(std::move(points));
}

std::string CGraphNcDataEng::getLocalAppDataPathA() {
  std::error_code ec;
  // The folder is created before its path is handed out; a failure is ignored here and shows only
  // when the folder is used.
  std::filesystem::create_directories(platform::localAppDataPath(), ec);
  return platform::getLocalAppDataDirA();
}

// The measuring steps the run makes before a pass. The vision step stops the machine at the
// pass's start, asks the vision service where the feature is and moves or turns the contours of
// the pass's vision group by the difference (or places the instances of a vision contour's
// sub-drawing); the height step reads the height sensor there and lifts or lowers the contours
// of the height group. Corrections go into the drawing as temporary commands of the store
// (undone before the next edit, undo or save), under the drawing's lock.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>
#include <utility>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/model/Geometry.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"
#include "app/operation/VisionSrv.h"
#include "app/planning/engine/EngineDetail.h"
#include "app/planning/engine/GraphNcDataEng.h"

using engine_detail::makeItem;

namespace {

SysParaBlock& params() { return *getSysParaBlock(); }

constexpr double kMinRotation = 0.01;         // radians
constexpr double kRotationDeadBand = 0.0001;  // radians: a smaller measured angle is no rotation
constexpr double kMinAxisOffset = 0.001;      // an offset axis within this moves nothing
constexpr double kVisionDeadBand = 0.08;      // mm: a found offset within this in x and y is ignored
constexpr double kMarkTolerance = 0.001;      // mm: mark vectors shorter than this give no angle
constexpr double kHeightDeadBand = 0.05;      // mm

// An image vector as a machine vector: turned by -CameraAngle degrees, then scaled.
Point2d toMachine(const Point2d& v, const VisionSetting& vp) {
  return rotateScale2d(v, {vp.ImageScaleX, vp.ImageScaleY}, vp.CameraAngle);
}

// Whether an image vector (a displacement between two image points, or an image point) lies
// within the camera's field: no longer than the image along the camera's axes (x and y
// exchanged as the service exchanges them). A correction beyond it, image size times scale in
// millimetres, would move the contours further than the camera can see.
bool withinField(const Point2d& v, const VisionSetting& vp) {
  double w = vp.ImageWidth, h = vp.ImageHeight;
  if (vp.IsSwitchXY) std::swap(w, h);
  return std::isfinite(v.x) && std::isfinite(v.y) && std::fabs(v.x) <= w && std::fabs(v.y) <= h;
}

bool nearZero(const Point2d& v) { return std::fabs(v.x) <= kMarkTolerance && std::fabs(v.y) <= kMarkTolerance; }

CGlyContour* contourOf(IGraph* g) {
  return g && g->type == GlyphType::Contour ? static_cast<CGlyContour*>(g) : nullptr;
}

void keepGreyCopy(CGlyContour& c) { c.extras().subGraphOutline = c.vertices.toVector(); }

}  // namespace

bool CGraphNcDataEng::stopAtMeasuringPosition(int itemIndex) {
  // A second measurement at the same start (a contour with a vision and a height node) must not
  // hold the card a second time: the run releases it once.
  if (heldAtItem_ != itemIndex) {
    std::vector<MotionItem> hold;
    MotionItem marker = makeItem(MotionItemKind::Context);
    marker.value = lastMarker;
    hold.push_back(marker);
    hold.push_back(makeItem(MotionItemKind::Sync));  // value 0: waits for setStatusValue(0, 1)
    hold.push_back(makeItem(MotionItemKind::End));
    if (motion) motion->appendMotionItems(false, &hold, false, 0);
    heldAtItem_ = itemIndex;
  }
  return waitAtItemStart(itemIndex);
}

// ---- Vision ----

int CGraphNcDataEng::visionFind(int itemIndex) {
  if (itemIndex < 0 || itemIndex >= itemCount || itemIndex >= static_cast<int>(items.size())) return 1;
  CGlyContour* c = items[itemIndex].graph;
  if (items[itemIndex].kind != weldPass || !c) return 1;
  // What the search needs of the contour, copied under the drawing's lock after the card stood
  // still: the drawing may have gone meanwhile (4, nothing of it read).
  VisionData vision;
  AxisPosition contourStart;
  size_t copies = 0, placements = 0;
  const auto copy = [&] {
    vision = c->vision;
    contourStart = c->startPoint;
    copies = c->subGraphCopies.size();
    placements = c->subGraphPlacements().size();
  };
  if (!readJobDrawing(copy)) return 4;
  if (vision.nodes.empty()) return 1;
  if (!stopAtMeasuringPosition(itemIndex)) return 4;
  if (!readJobDrawing(copy)) return 4;
  if (vision.nodes.empty()) return 1;

  const VisionSetting& vp = params().vision;
  std::vector<VisionPixel> pixels;
  CVisionSrv* service = getVisionSrv();
  const bool answered = service && service->findFeature(pixels, vp.IsSwitchXY);
  std::vector<Point2d> features;
  if (answered) {
    for (const VisionPixel& p : pixels) features.push_back({static_cast<double>(p.x), static_cast<double>(p.y)});
  }
  const Point2d nodePoint = vision.nodes.front().point;
  const Point2d start = xyOf(contourStart);
  // The item may move in `items` once placements are added: keep what is needed of it.
  const std::vector<CGlyContour*> ownGroup = items[itemIndex].groupGraphs;

  bool found = !features.empty();
  if (found) {
    if (vision.subGraph > 0) {
      const size_t used = std::min({features.size(), copies, vision.nodes.size(), placements});
      for (size_t k = 0; k < used && found; ++k) found = withinField(features[k], vp);
      if (found) {
        std::lock_guard guard(getGraphManager().lock);
        if (!jobMatchesDrawing()) return 4;
        if (!isRunActive()) return 2;  // stopped meanwhile: its corrections are undone already
        applyVisionPlacements(c, features);
        return 0;
      }
    } else if (vision.chained) {
      // The first of two marks: remembered for the second, nothing moves yet.
      found = withinField(features.front() - nodePoint, vp);
      if (found) {
        visionReference.valid = true;
        visionReference.startX = start.x;
        visionReference.startY = start.y;
        visionReference.nodePoint = nodePoint;
        visionReference.foundX = features.front().x;
        visionReference.foundY = features.front().y;
        visionReference.group = ownGroup;
        return 0;
      }
    } else {
      found = withinField(features.front() - nodePoint, vp);
    }
  }

  if (found) {
    double angle = 0.0;
    Point2d offset, centre;
    std::vector<CGlyContour*> group;
    if (vision.nodeType == 1) {
      // The second mark: the turn from the first mark to it, and the first mark's displacement.
      found = visionReference.valid;
      const Point2d refStart{visionReference.startX, visionReference.startY};
      const Point2d refFound{visionReference.foundX, visionReference.foundY};
      const Point2d a = refStart + toMachine(visionReference.nodePoint, vp);
      const Point2d b = refStart + toMachine(refFound, vp);
      const Point2d d = start + toMachine(nodePoint, vp);
      const Point2d e = start + toMachine(features.front(), vp);
      const Point2d u = d - a, v = e - b;
      if (!nearZero(u) && !nearZero(v)) angle = signedAngle2d(u, v);
      offset = toMachine(refFound - visionReference.nodePoint, vp);
      centre = {vp.CameraOffsetX + a.x, vp.CameraOffsetY + a.y};
      group = visionReference.group;
    } else {
      offset = toMachine(features.front() - nodePoint, vp);
      group = ownGroup;
    }
    found = found && std::isfinite(angle) && std::isfinite(offset.x) && std::isfinite(offset.y) &&
            std::isfinite(centre.x) && std::isfinite(centre.y);
    if (found) {
      std::lock_guard guard(getGraphManager().lock);
      if (!jobMatchesDrawing()) return 4;
      if (!isRunActive()) return 2;
      bool rotated = false, moved = false;
      if (std::fabs(angle) > kRotationDeadBand) rotated = applyVisionRotation(group, centre, angle);
      if (std::fabs(offset.x) > kVisionDeadBand || std::fabs(offset.y) > kVisionDeadBand)
        moved = applyGroupOffset(group, {offset.x, offset.y, 0, 0, 0, 0}, !rotated);
      if (rotated || moved) refreshIdleEnds();
      return 0;
    }
  }

  if (answered && !features.empty())
    appLog("Warning", L"Vision search: result beyond the camera's field, or no first mark captured; not used");
  visionFailGraph = c;
  if (vision.chained) {
    visionReference.valid = false;
    visionReference.group.clear();
  }
  log(tr(L"vhint_FindFeatureFailStr"), kLogRed);
  if (vp.VisionDoWhatFindFeatureFail == 2) {
    if (!readJobDrawing([&] { skipItemsOfGroup(); })) return 4;
    return 0;
  }
  return 3;
}

bool CGraphNcDataEng::applyVisionRotation(const std::vector<CGlyContour*>& graphs, const Point2d& centre,
                                          double angle) {
  if (!(std::fabs(angle) >= kMinRotation) || graphs.empty()) return false;
  auto cmd = std::make_unique<COpRotateCmd>(getGraphManager(), centre, angle);
  for (CGlyContour* g : graphs) {
    if (!g) continue;
    keepGreyCopy(*g);
    g->rotate(centre, angle);
    cmd->graphs.push_back(g);
  }
  getCmdDeque().pushTemporary(std::move(cmd));
  return true;
}

bool CGraphNcDataEng::applyGroupOffset(const std::vector<CGlyContour*>& graphs, const AxisPosition& offset,
                                       bool keepGrey) {
  bool moves = false;
  for (int a = 0; a < 6; ++a) moves = moves || std::fabs(offset.at(a)) > kMinAxisOffset;
  if (!moves || !isFiniteAxis(offset) || graphs.empty()) return false;
  auto cmd = std::make_unique<COpTranslateCmd>(getGraphManager());
  cmd->is6d = true;
  cmd->offset6d = offset;
  for (CGlyContour* g : graphs) {
    if (!g) continue;
    if (keepGrey) keepGreyCopy(*g);
    g->translate6d(offset);
    cmd->graphs.push_back(g);
  }
  getCmdDeque().pushTemporary(std::move(cmd));
  return true;
}

void CGraphNcDataEng::applyVisionPlacements(CGlyContour* c, const std::vector<Point2d>& features) {
  if (!c) return;
  const SysParaBlock& block = params();
  const VisionSetting& vp = block.vision;
  const AxisPosition* base = &c->startPoint;

  // Instances this contour placed before (a step over it again) are not welded twice.
  std::vector<bool> drop(items.size(), false);
  bool dropped = false;
  for (size_t k = 0; k < items.size(); ++k) {
    if (!items[k].addedByVision || !items[k].isPass() || items[k].placementBase != base) continue;
    drop[k] = true;
    if (k > 0 && items[k - 1].addedByVision && !items[k - 1].isPass()) drop[k - 1] = true;
    dropped = true;
  }
  if (dropped) {
    size_t w = 0;
    for (size_t k = 0; k < items.size(); ++k)
      if (!drop[k]) items[w++] = items[k];
    items.resize(w);
    refreshIdleEnds();
  }

  // The return move waits aside while the instances are added.
  std::vector<ProcessItem> finalMove;
  if (!items.empty() && !items.back().isPass()) {
    finalMove.push_back(items.back());
    items.pop_back();
  }
  AxisPosition previousEnd = items.empty() ? machinePosition() : items.back().endPoint();

  const size_t n = std::min({features.size(), c->subGraphCopies.size(), c->vision.nodes.size(),
                             c->subGraphPlacements().size()});
  // The placements as drawn stay for the grey drawing and come back with the undo (those of a
  // correction still applied are kept: they are the drawn ones).
  if (c->visionPlacements().size() != c->subGraphPlacements().size()) c->extras().visionPlacements = c->subGraphPlacements();
  const int mode = block.soft.DoubleCoord ? 2 : 1;
  for (size_t k = 0; k < n; ++k) {
    const Point2d at = toMachine(features[k], vp) + Point2d{vp.CameraOffsetX, vp.CameraOffsetY};
    c->extras().subGraphPlacements[k] = at;
    std::vector<CGlyContour*> members;
    for (const auto& g : c->subGraphCopies[k])
      if (CGlyContour* m = contourOf(g.get())) members.push_back(m);
    for (size_t j = 0; j < members.size(); ++j) {
      CGlyContour* m = members[j];
      ProcessItem pass;
      pass.kind = weldPass;
      pass.graph = m;
      pass.layer = m->layer;
      pass.placementMode = mode;
      pass.placementBase = base;
      pass.placementOffset = {at.x, at.y, 0, 0, 0, 0};
      pass.addedByVision = true;
      // Height follow and height groups as for the members of a sub-drawing in the job.
      const int layer = std::clamp(m->layer, 0, kLayerCount - 1);
      pass.followHeight = m->height.heightId == 0 && m->vision.nodes.empty() && m->layer <= 9 && block.autoHeight.Enable;
      if (pass.followHeight && m->vertices.size() == 1) pass.followHeight = block.layers[layer].LaserMarkPointTime > 0;
      if (pass.followHeight) pass.height = block.autoHeight.referenceZ();
      if (m->height.heightId > 0) {
        for (int id : m->height.refs->byId.values)
          for (size_t q = j + 1; q < members.size(); ++q)
            if (members[q]->graphId == id) pass.groupGraphs.push_back(members[q]);
      }

      ProcessItem approach;
      approach.kind = idleMove;
      approach.layer = pass.layer;
      approach.points = {previousEnd, pass.startPoint()};
      approach.addedByVision = true;
      items.push_back(std::move(approach));
      previousEnd = pass.endPoint();
      items.push_back(std::move(pass));
    }
  }

  if (!finalMove.empty()) {
    ProcessItem& back = finalMove.front();
    if (!back.points.empty()) back.points.front() = previousEnd;
    items.push_back(std::move(back));
  }
  itemCount = static_cast<int>(items.size());
  recordLastPass();

  keepGreyCopy(*c);
  auto cmd = std::make_unique<COpTranslateCmd>(getGraphManager());
  cmd->is6d = true;  // a zero move: its undo restores the placements and drops the grey copy
  cmd->graphs.push_back(c);
  getCmdDeque().pushTemporary(std::move(cmd));
}

void CGraphNcDataEng::skipItemsOfGroup() {
  CGlyContour* c = visionFailGraph;
  if (!c || c->vision.nodes.empty()) return;
  // The group: the one the reference capture recorded for a second mark, else the contours the
  // contour's node names (its passes' groups hold them as found in the job).
  std::unordered_set<const CGlyContour*> group;
  if (c->vision.nodeType == 1) {
    group.insert(visionReference.group.begin(), visionReference.group.end());
  } else {
    for (const ProcessItem& item : items)
      if (item.isPass() && item.graph == c) group.insert(item.groupGraphs.begin(), item.groupGraphs.end());
  }
  for (ProcessItem& item : items) {
    if (!item.isPass() || item.done || !(item.graph == c || group.count(item.graph))) continue;
    item.done = true;
    item.skippedByVision = true;
  }
}

void CGraphNcDataEng::clearVisionResults() {
  visionReference = VisionReference{};
  for (ProcessItem& item : items) {
    if (!item.skippedByVision) continue;
    item.done = false;
    item.skippedByVision = false;
  }
  const auto end = std::remove_if(items.begin(), items.end(), [](const ProcessItem& item) { return item.addedByVision; });
  if (end == items.end()) return;
  items.erase(end, items.end());
  itemCount = static_cast<int>(items.size());
  recordLastPass();
  refreshIdleEnds();
}

// ---- Height ----

int CGraphNcDataEng::heightMeasure(int itemIndex) {
  if (itemIndex < 0 || itemIndex >= itemCount || itemIndex >= static_cast<int>(items.size())) return -1;
  CGlyContour* c = items[itemIndex].graph;
  if (items[itemIndex].kind != weldPass || !c) return -1;
  // Copied under the drawing's lock: nothing of the contour is read after the wait.
  HeightAdjustData height;
  if (!readJobDrawing([&] { height = c->height; })) return 4;
  if (height.heightId < 1) return -1;
  SysParaBlock& block = params();
  const int kind = height.heightId;
  if (kind > kAdSlotCount) return 1;
  const AdPortSetting& sensor = block.adGroup.adPorts[kind - 1];
  if (sensor.port <= 0 || sensor.port > block.portCounts.adPortCount) return 1;
  if (!stopAtMeasuringPosition(itemIndex)) return 4;

  const double v = motion ? motion->getAnalogInput(sensor.port) : 0.0;
  if (!(v >= sensor.HeightMessureAdRange_min && v <= sensor.HeightMessureAdRange_max)) return 3;
  PiecewiseLinearTable table;
  for (const HeightCalibPoint& p : sensor.calibration) table.points.emplace_back(p.measured, p.value);
  std::stable_sort(table.points.begin(), table.points.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const double offset = height.destValue - table.valueAt(v);
  if (!std::isfinite(offset)) return 3;
  block.autoHeight.runtimeZOffset = offset;

  std::lock_guard guard(getGraphManager().lock);
  if (!jobMatchesDrawing()) return 4;
  if (!isRunActive()) return 2;
  if (std::fabs(offset) > kHeightDeadBand) {
    std::unordered_set<const CGlyContour*> following;
    for (const ProcessItem& item : items)
      if (item.isPass() && item.followHeight) following.insert(item.graph);
    std::vector<CGlyContour*> group;
    for (CGlyContour* g : items[itemIndex].groupGraphs)
      if (!following.count(g)) group.push_back(g);
    applyGroupOffset(group, {0, 0, offset, 0, 0, 0}, true);
  }
  // Passes that follow the height run at the new reference even when the group stays put.
  const double z = block.autoHeight.referenceZ();
  for (size_t k = static_cast<size_t>(itemIndex); k < items.size(); ++k)
    if (items[k].isPass() && items[k].followHeight) items[k].height = z;
  refreshIdleEnds();
  return 0;
}

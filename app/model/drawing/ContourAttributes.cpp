// What a contour carries besides its path: start position, layer, over-cut, output switch
// points and fixed positions, the link of a vision contour; and the check of the PLC axis steps.
#include <cmath>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"
#include "app/model/drawing/SkippedKinds.h"

namespace {

// Tests the type tag before the cast, and gives null for a null entry as well as for another kind
// of graph.
CGlyContour* asContour(IGraph* g) {
  return g && g->type == GlyphType::Contour ? static_cast<CGlyContour*>(g) : nullptr;
}

// The list of kind `mode` of a contour, as the craft command keeps it.
void takeCraftList(const CGlyContour& c, int mode, std::vector<std::vector<double>>& fixed,
                   std::vector<std::vector<PositionCraft>>& crafts) {
  // Just one of the two lists grows for a given mode. Called once per contour, it keeps that list
  // parallel to the command's contours.
  if (mode >= CraftFixed) fixed.push_back(c.fixedPositions());
  else crafts.push_back(mode == CraftOpen ? c.openCrafts() : c.closeCrafts());
}

// The SetAxisVel kind of PLC step.
constexpr int kPlcSetAxisVel = 6;

}  // namespace

// Acts on the first closed contour in graph order that the point hits, and leaves later ones alone
// even if they lie within the tolerance too.
bool CGraphManager::setStartPositionAt(const Point2d& point, double tol) {
  for (IGraph* g : graphs) {
    CGlyContour* c = asContour(g);
    if (!c || !c->closed) continue;
    double f = 0.0;
    if (!c->hitTestPath2d(nullptr, &f, point, tol, false)) continue;
    auto cmd = std::make_unique<COpStartPosCmd>(*this);
    cmd->contour = c;
    cmd->oldFraction = c->startFraction;
    c->setStartFraction(f);
    // Read back instead of storing f, because setStartFraction wraps the value: a hit at 1.0 is
    // kept as 0.
    cmd->newFraction = c->startFraction;
    getCmdDeque().push(std::move(cmd));
    return true;
  }
  return false;
}

bool CGraphManager::setSelectionLayer(int layer) {
  if (layer < 0 || layer > 10 || selection.empty()) return false;
  auto cmd = std::make_unique<COpGraphLayerCmd>(*this);
  for (int i : selection) {
    IGraph* g = graphs.at(static_cast<size_t>(i));
    cmd->graphs.push_back(g);
    cmd->oldLayers.push_back(g->layer);
    // Member layers are recorded next to the graph's own layer, before and after setLayer, since
    // one number could not bring back members that had different layers.
    cmd->oldMemberLayers.push_back(g->getLayers());
    g->setLayer(layer);
    cmd->newLayers.push_back(layer);
    cmd->newMemberLayers.push_back(g->getLayers());
  }
  getCmdDeque().push(std::move(cmd));
  return true;
}

bool CGraphManager::setSelectionOverCut() {
  if (selection.empty()) return false;
  const SysParaBlock* block = getSysParaBlock();
  if (!block) return false;
  const double target = block->graphTool.LoopGapLength * block->graphTool.overWeldKind;
  if (!std::isfinite(target)) return false;
  std::vector<CGlyContour*> changed;
  std::vector<double> oldValues;
  int skipped = 0;
  for (size_t k = selection.size(); k-- > 0;) {
    IGraph* g = graphs.at(static_cast<size_t>(selection[k]));
    CGlyContour* c = asContour(g);
    if (!c) {
      skipped |= skippedKindBit(g->type);
      continue;
    }
    // A contour is changed only if the value really moves and the over-cut stays below 33% of its
    // length. A target of 2 is refused on a path of 6 (1.98) and taken on a path of 7 (2.31).
    if (std::fabs(target - c->overCut) > 0.02 && 0.33 * c->pathLength > std::fabs(target)) {
      changed.push_back(c);
      oldValues.push_back(c->overCut);
      c->setOverCut(target);
    }
  }
  // Skipped kinds are reported even when no contour changed and no command follows.
  reportSkippedKinds(skipped);
  if (changed.empty()) return false;
  auto cmd = std::make_unique<COpOverCutContourCmd>(*this);
  cmd->set(changed, oldValues, std::vector<double>(changed.size(), target));
  getCmdDeque().push(std::move(cmd));
  return true;
}

bool CGraphManager::editCraftAt(const Point2d& point, double tol, int mode) {
  for (IGraph* g : graphs) {
    CGlyContour* c = asContour(g);
    if (!c) continue;
    double f = 0.0;
    if (!c->hitTestPath2d(nullptr, &f, point, tol, false)) continue;
    auto cmd = std::make_unique<COpCtPosCraftCmd>(*this);
    cmd->contours.push_back(c);
    cmd->mode = mode;
    // The list is copied before and after the toggle, so the command holds both whole states and
    // not the single edit.
    takeCraftList(*c, mode, cmd->oldFixed, cmd->oldCrafts);
    c->toggleCraftAt(f, mode, tol);
    takeCraftList(*c, mode, cmd->newFixed, cmd->newCrafts);
    getCmdDeque().push(std::move(cmd));
    return true;
  }
  return false;
}

// Puts all selected contours into one command, so a single undo brings back every list. Other
// graphs are passed over; with no contour selected the command is dropped and the result is false.
bool CGraphManager::setSelectionCrafts(int count, double offsetRatio, int mode) {
  auto cmd = std::make_unique<COpCtPosCraftCmd>(*this);
  cmd->mode = mode;
  for (int i : selection) {
    CGlyContour* c = asContour(graphs.at(static_cast<size_t>(i)));
    if (!c) continue;
    cmd->contours.push_back(c);
    takeCraftList(*c, mode, cmd->oldFixed, cmd->oldCrafts);
    if (mode >= CraftFixed) c->setFixedPositionsEven(count, offsetRatio);
    else c->fillCraftsEven(count, offsetRatio, mode == CraftOpen ? 1 : 2);
    takeCraftList(*c, mode, cmd->newFixed, cmd->newCrafts);
  }
  if (cmd->contours.empty()) return false;
  getCmdDeque().push(std::move(cmd));
  return true;
}

// Returns 0 when the link was made, 1 when the selection does not fit, and 2 when the same link
// exists and the vision contour already comes first.
int CGraphManager::bindSelectionToVisionContour() {
  int visionCount = 0, v = -1;
  std::vector<int> plain, ids;
  for (int i : selection) {
    CGlyContour* c = asContour(graphs.at(static_cast<size_t>(i)));
    if (!c) return 1;
    if (!c->vision.nodes.empty()) {
      ++visionCount;
      v = i;
    } else {
      plain.push_back(i);
      ids.push_back(c->graphId);
    }
  }
  // Exactly one contour with vision nodes and at least one without are needed.
  if (visionCount != 1 || plain.empty()) return 1;
  CGlyContour* vc = asContour(graphs[static_cast<size_t>(v)]);
  const int p0 = plain.front();
  std::vector<int> numbers;
  // Numbers are positions in the graph list counted from 1, while selection indices count from 0.
  // The comparison below also depends on their order.
  for (int i : plain) numbers.push_back(i + 1);
  GraphRefBlock& refs = vc->vision.nodes.front().refs;
  const bool same = refs.byNumber.values == numbers;
  if (same && v < p0) return 2;
  // Copied before the references change, as the undo state of the command pushed at the end.
  const VisionData before = vc->vision;
  if (!same) {
    refs.byId.values = ids;
    refs.byId.convert(true);
  }
  // The vision contour has to stand before the contours it refers to. From A, B, V with v = 2 and
  // p0 = 0 the order becomes V, A, B; erasing first does not shift p0, because p0 is less than v.
  // This move is a command of its own, so undoing the whole action then takes two steps.
  if (p0 < v) {
    auto sort = std::make_unique<COpAutoSortCmd>(*this);
    sort->oldOrder = graphs;
    std::vector<IGraph*> order = graphs;
    order.erase(order.begin() + v);
    order.insert(order.begin() + p0, vc);
    sort->newOrder = order;
    setOrder(order);
    // The selection holds positions, which the new order has made stale.
    rebuildSelection();
    getCmdDeque().push(std::move(sort));
  }
  // Done after the reordering, and before the command takes its copy of the new vision data.
  remapNodeRefs(vc, VisionNodeRefs, false);
  auto cmd = std::make_unique<COpVisionHeightCmd>(*this);
  cmd->set(vc, &before, nullptr, &vc->vision, nullptr);
  getCmdDeque().push(std::move(cmd));
  return 0;
}

// True when no step names an associated axis, or when there is no parameter block; the outputs are
// then left untouched. Otherwise they describe the first such step found.
bool CGraphManager::checkPlcAxisSteps(int& axis, int& place, bool& head) const {
  const SysParaBlock* block = getSysParaBlock();
  if (!block) return true;
  std::vector<const std::vector<PlcNode>*> lists{&headPlcNodes, &tailPlcNodes};
  for (const IGraph* g : graphs) {
    if (!g || g->type != GlyphType::Contour) continue;
    const auto* c = static_cast<const CGlyContour*>(g);
    lists.push_back(&c->headPlcNodes.get());
    lists.push_back(&c->tailPlcNodes.get());
  }
  for (size_t j = 0; j < lists.size(); ++j) {
    for (const PlcNode& n : *lists[j]) {
      // The range test also keeps the index port - 1 within 0..3.
      if (n.type != kPlcSetAxisVel || n.port < 1 || n.port > 4) continue;
      if (!block->axes[n.port - 1].IsAssociated) continue;
      axis = n.port;
      // Lists lie in pairs of head and tail, the manager's own pair first. Index 3 is thus the
      // tail list of place 1, the first contour; other graphs are not counted.
      place = static_cast<int>(j / 2);
      head = j % 2 == 0;
      return false;
    }
  }
  return true;
}

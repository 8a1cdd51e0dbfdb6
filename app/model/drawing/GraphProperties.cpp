// The graph property panel's exchange with the drawing, the vision checks before a job and the
// links of contours that stand for sub-graph files.
#include <algorithm>
#include <cmath>

#include "app/core/SysParaHost.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/ExpansionBudget.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/ContourAttrCmds.h"
#include "app/model/drawing/EditCmds.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"

namespace {

CGlyContour* asContour(IGraph* g) {
  return g && g->type == GlyphType::Contour ? static_cast<CGlyContour*>(g) : nullptr;
}

bool isNodeContour(const CGlyContour& c) { return !c.vision.nodes.empty() || c.height.heightId != 0; }

}  // namespace

// Fills the panel record and its mask from the selection. r is also an input: with several graphs
// selected, Align picks the anchor whose coordinates are shown. An empty selection returns false
// with only the station field written.
bool CGraphManager::fillGraphProperties(GraphPropRecord& r, GraphPropMask& k, std::wstring& linkText) {
  // -1 means "no common station input"; applyGraphProperties() leaves the contours' inputs alone
  // when it finds this value.
  r[GraphProp::D_WorkS] = -1.0;
  if (selection.empty()) return false;
  if (selection.size() == 1) {
    const int i = selection.front();
    IGraph* g = graphs.at(static_cast<size_t>(i));
    g->fillProperties(r, k);
    r[GraphProp::GraphNO] = i + 1;
    k[GraphProp::GraphNO] = 1;
    // Relies on these rows being consecutive in GraphProp. All are switched off first, then only
    // those that fit the contour's kind are switched on again.
    for (int row = GraphProp::SubGraphId; row <= GraphProp::HeightDestVal; ++row) k[row] = 0;
    if (CGlyContour* c = asContour(g)) {
      r[GraphProp::SubGraphId] = c->subGraphId;
      k[GraphProp::SubGraphId] = c->subGraphId > 0 ? 1 : 0;
      // Vision nodes take precedence over a height id when a contour has both;
      // applyGraphProperties() decides the same way.
      if (!c->vision.nodes.empty()) {
        remapNodeRefs(c, VisionNodeRefs, false);
        k[GraphProp::SubGraph] = k[GraphProp::LinkGraph] = k[GraphProp::VisionNodeType] = 1;
        r[GraphProp::SubGraph] = c->vision.subGraph;
        r[GraphProp::VisionNodeType] = c->vision.nodeType ? 1.0 : 0.0;
        linkText = c->vision.nodes.front().refs.byNumber.text;
        r[GraphProp::GraphTye] = GlyphType::Vision;
      } else if (c->height.heightId != 0) {
        remapNodeRefs(c, HeightNodeRefs, false);
        k[GraphProp::LinkGraph] = k[GraphProp::HeightId] = k[GraphProp::HeightDestVal] = 1;
        linkText = c->height.refs->byNumber.text;
        r[GraphProp::HeightId] = c->height.heightId;
        r[GraphProp::HeightDestVal] = c->height.destValue;
        r[GraphProp::GraphTye] = GlyphType::Height;
      }
      r[GraphProp::D_WorkS] = c->doubleStationPort;
      k[GraphProp::D_WorkS] = 1;
    }
    return true;
  }
  AxisPosition lo, hi;
  getExtents6d(lo, hi, true);
  const AxisPosition anchor = getAnchorPoint(roundHalfAway(r[GraphProp::Align]), true);
  for (int j = 0; j < 6; ++j) {
    r[GraphProp::Coord_x + j] = anchor.at(j);
    r[GraphProp::Len_x + j] = hi.at(j) - lo.at(j);
    k[GraphProp::Coord_x + j] = k[GraphProp::Len_x + j] = 1;
  }
  r[GraphProp::GraphTye] = GlyphType::Graphs;
  int port = -1, count = 0;
  for (int i : selection) {
    const CGlyContour* c = asContour(graphs.at(static_cast<size_t>(i)));
    if (!c) continue;
    // Counts changes of input along the selection, not distinct inputs: 2, 3, 2 gives 3. Only the
    // result 1 matters, which means that all selected contours agree.
    if (port < 0 || c->doubleStationPort != port) {
      ++count;
      port = c->doubleStationPort;
    }
  }
  if (count == 1) {
    r[GraphProp::D_WorkS] = port;
    k[GraphProp::D_WorkS] = 1;
  }
  return true;
}

// Applies the panel record to the selection and returns whether anything was done. The station
// input comes first, as its own undo step. After that several graphs are either moved or scaled,
// while a single graph is either renumbered, resized unevenly or given its new properties; each of
// these paths returns by itself, so a renumbering leaves the other fields of the record unapplied.
bool CGraphManager::applyGraphProperties(const GraphPropRecord& r, const std::wstring& linkText) {
  if (selection.empty()) return false;
  CCmdDeque& store = getCmdDeque();

  // The double-station input of every selected contour, as one undoable step.
  bool portChanged = false;
  if (r[GraphProp::D_WorkS] > -1.0) {
    auto cmd = std::make_unique<CContourStationCmd>();
    const int port = truncatedInt(r[GraphProp::D_WorkS]);
    for (int i : selection) {
      CGlyContour* c = asContour(graphs.at(static_cast<size_t>(i)));
      // Contours that already have this input are left out, so an unchanged panel value creates no
      // undo step. The sub-graph id is passed on as it is.
      if (c && c->doubleStationPort != port) cmd->add(*c, port, c->subGraphId);
    }
    if (!cmd->empty()) {
      cmd->redo();
      store.push(std::move(cmd));
      portChanged = true;
    }
  }

  const AxisPosition anchor = getAnchorPoint(roundHalfAway(r[GraphProp::Align]), true);
  if (selection.size() > 1) {
    AxisPosition d;
    bool move = false;
    for (int j = 0; j < 6; ++j) {
      d.at(j) = r[GraphProp::Coord_x + j] - anchor.at(j);
      // One axis over 0.005 is enough for a move, and then all six differences are used. With the
      // anchor at 10, an entry of 10.004 is no move and the code goes on to scaling, while 10.2
      // moves by 0.2.
      move = move || std::fabs(d.at(j)) > 0.005;
    }
    if (move && isFiniteAxis(d)) {
      translate6d(d, true);
      return true;
    }
    AxisPosition lo, hi;
    getExtents6d(lo, hi, true);
    AxisPosition factors{1, 1, 1, 1, 1, 1};
    if (!IGlyph::computeScaleFactors(factors, axisSub(hi, lo), r)) return portChanged;
    scaleGraphs(anchor, factors, true);
    resetTree();
    refreshBounds();
    return true;
  }

  const int i = selection.front();
  const int count = static_cast<int>(graphs.size());
  // The panel counts from 1, the list from 0. In a list of 10 graphs an entry of 0 ends up at
  // index 0 and one of 25 at index 9.
  const int w = std::clamp(roundHalfAway(r[GraphProp::GraphNO]) - 1, 0, count - 1);
  IGraph* g = graphs.at(static_cast<size_t>(i));
  if (w != i) {
    auto cmd = std::make_unique<COpAutoSortCmd>(*this);
    cmd->oldOrder = graphs;
    std::vector<IGraph*> order = graphs;
    // w is the final position, counted after the removal: moving A to index 2 in A B C D gives B C
    // D, then B C A D. The list is one shorter by then, but w is at most count - 1 and so still a
    // valid place to insert.
    order.erase(order.begin() + i);
    order.insert(order.begin() + w, g);
    cmd->newOrder = order;
    setOrder(order);
    // The selection holds indices, not graphs, so it has to follow the moved graph.
    selection.assign(1, w);
    store.push(std::move(cmd));
    resetTree();
    // Node references are kept as graph numbers, and the new order has changed those, so both
    // kinds are remapped once setOrder() has run.
    remapNodeRefs(nullptr, VisionNodeRefs, false);
    remapNodeRefs(nullptr, HeightNodeRefs, false);
    return true;
  }

  // A resize of unequal factors turns the graph's arcs into splines.
  if (roundHalfAway(r[GraphProp::IsLockRatio]) == 0 && g->hasArcs()) {
    AxisPosition lo, hi;
    getExtents6d(lo, hi, true);
    AxisPosition factors{1, 1, 1, 1, 1, 1};
    if (IGlyph::computeScaleFactors(factors, axisSub(hi, lo), r) && std::fabs(factors.x - factors.y) > 0.00001) {
      const CGlyContour* c = asContour(g);
      const auto* poly = c && c->elements.size() == 1 ? dynamic_cast<const CEditableLwpoly*>(c->elements.front().primitive.get())
                                                      : nullptr;
      // A contour made of a single rectangle is not scaled here; it goes on to applyProperties()
      // below.
      if (!(poly && poly->shapeKind() == LwpolyShape::Rectangle)) {
        scaleGraphs(anchor, factors, true);
        return true;
      }
    }
  }

  // Starting from a copy of r, fields that the graph does not fill are equal in both records of
  // the undo command. The current values must be read before applyProperties() changes them.
  GraphPropRecord before = r;
  GraphPropMask unused{};
  g->fillProperties(before, unused);
  const bool changed = g->applyProperties(r);
  CGlyContour* c = asContour(g);
  if (c && c->subGraphId > 0) {
    const int id = truncatedInt(r[GraphProp::SubGraphId]);
    if (id != c->subGraphId) {
      auto cmd = std::make_unique<CContourStationCmd>();
      cmd->addSubGraph(*c, id);
      cmd->redo();
      store.push(std::move(cmd));
      portChanged = true;
    }
  }
  if (c && isNodeContour(*c)) {
    auto cmd = std::make_unique<COpVisionHeightCmd>(*this);
    // The old state is copied before the edits below, because set() needs it beside the edited
    // data.
    const VisionData oldVision = c->vision;
    const HeightAdjustData oldHeight = c->height;
    assignGraphIds();
    if (c->vision.nodes.empty()) {
      GraphRefList& numbers = c->height.refs.own().byNumber;
      numbers.text = linkText;
      numbers.convert(false);
      remapNodeRefs(c, HeightNodeRefs, true);
      c->height.heightId = truncatedInt(r[GraphProp::HeightId]);
      // An entry that is not finite keeps the old target value.
      if (std::isfinite(r[GraphProp::HeightDestVal])) c->height.destValue = r[GraphProp::HeightDestVal];
      cmd->set(c, nullptr, &oldHeight, nullptr, &c->height);
    } else {
      c->vision.subGraph = truncatedInt(r[GraphProp::SubGraph]);
      c->vision.nodeType = r[GraphProp::VisionNodeType] == 1.0 ? 1 : 0;
      GraphRefBlock& refs = c->vision.nodes.front().refs;
      refs.byNumber.text = linkText;
      refs.byNumber.convert(false);
      remapNodeRefs(c, VisionNodeRefs, true);
      cmd->set(c, &oldVision, nullptr, &c->vision, nullptr);
    }
    store.push(std::move(cmd));
  } else if (!changed) {
    // Graphs without node data that did not change get no property command; the result then only
    // tells whether the station or sub-graph step above did something.
    return portChanged;
  }
  store.push(std::make_unique<CGraphPropCmd>(g, before, r));
  resetTree();
  refreshBounds();
  return true;
}

// Marks each vision contour whose next vision contour in list order has a nonzero nodeType. Other
// graphs in between do not matter: node types 0, 1, 0 mark only the first. The flag is cleared on
// every contour first, so marks from an earlier order do not survive.
void CGraphManager::markVisionChains() {
  std::vector<CGlyContour*> vision;
  for (IGraph* g : graphs) {
    CGlyContour* c = asContour(g);
    if (!c) continue;
    c->vision.chained = false;
    if (!c->vision.nodes.empty()) vision.push_back(c);
  }
  for (size_t k = 1; k < vision.size(); ++k) {
    if (vision[k]->vision.nodeType) vision[k - 1]->vision.chained = true;
  }
}

// Stops at the first fault and reports the graph's number, counted from 1, with a code; either
// pointer may be null, and both targets stay untouched on success. Contours with a vision
// sub-graph are left out. The first loop checks each contour by itself, the second checks
// neighbouring pairs.
bool CGraphManager::checkVisionNodes(int* number, int* code) const {
  struct Seen {
    int index;
    const CGlyContour* contour;
  };
  auto fault = [&](int n, int c) {
    if (number) *number = n;
    if (code) *code = c;
    return false;
  };
  const int total = static_cast<int>(graphs.size());
  std::vector<Seen> seen;
  for (int a = 0; a < total; ++a) {
    const CGlyContour* c = asContour(graphs[static_cast<size_t>(a)]);
    if (!c || c->vision.nodes.empty() || c->vision.subGraph > 0) continue;
    const std::vector<int>& refs = c->vision.nodes.front().refs.byNumber.values;
    if (!c->vision.nodeType && refs.empty()) return fault(a + 1, 2);
    for (size_t j = refs.size(); j-- > 0;) {
      // References must point to later graphs within the list. The graph at index 4 has number 5,
      // so a reference to 5 or less gives code 1, and one beyond the list gives code 3.
      if (refs[j] <= a + 1) return fault(a + 1, 1);
      if (refs[j] > total) return fault(a + 1, 3);
    }
    seen.push_back({a, c});
  }
  if (!seen.empty() && seen.front().contour->vision.nodeType) return fault(seen.front().index + 1, 5);
  for (size_t k = 1; k < seen.size(); ++k) {
    if (!seen[k].contour->vision.nodeType) continue;
    const Seen& prev = seen[k - 1];
    // A contour with a nonzero nodeType must directly follow one whose nodeType is 0, so types 0,
    // 1, 1 fail with the number of the middle one.
    if (prev.contour->vision.nodeType) return fault(prev.index + 1, 5);
    const std::vector<int>& refs = prev.contour->vision.nodes.front().refs.byNumber.values;
    for (size_t j = refs.size(); j-- > 0;) {
      // The earlier contour of a pair may not refer to a graph before its follower. With the
      // follower at index 6, number 7, a reference to 6 gives code 4 and 7 passes.
      if (refs[j] <= seen[k].index) return fault(seen[k].index + 1, 4);
    }
  }
  return true;
}

// Gives each linked contour its own clones of the sub-graph's contours. The first pass drops old
// copies, collects parts and placements and adds up their weight; clones are made only if the
// total fits the budget. On false no contour has copies.
bool CGraphManager::linkSubGraphs() {
  noteEdited();  // the copies a job's passes may name are made anew
  const SysParaBlock* block = getSysParaBlock();
  SubGraphAccess subGraphs;  // the loader may replace them meanwhile
  // What the copies weigh (their primitives and the outline points of those that sample one),
  // counted before any is made.
  std::size_t stated = 0, statedPoints = 0, copies = 0, copiedPoints = 0;
  auto weigh = [](const CGlyContour& c, std::size_t& primitives, std::size_t& points) {
    primitives += c.elements.size();
    for (const ContourElement& e : c.elements)
      if (e.primitive && e.primitive->type != GlyphType::Segment && e.primitive->type != GlyphType::Point)
        points += e.primitive->vertices.size();
  };
  std::vector<std::pair<CGlyContour*, std::vector<const CGlyContour*>>> linked;
  for (IGraph* g : graphs) {
    CGlyContour* k = asContour(g);
    if (!k) continue;
    // Done before the id is looked at, so a contour that has lost its link also loses its old
    // copies.
    k->clearSubGraphCopies();
    const int id = k->subGraphId > 0 ? k->subGraphId : (k->vision.subGraph > 0 ? k->vision.subGraph : 0);
    if (id == 0) continue;
    CGraphManager& m = subGraphs.manager(id);
    // A drawing that names itself as its sub-graph is skipped.
    if (&m == this) continue;
    std::vector<const CGlyContour*> parts;
    for (IGraph* sg : m.graphs) {
      CGlyContour* c = asContour(sg);
      if (!c) continue;
      // Links go one level deep: the parts lose their own sub-graph id, and those linked through
      // their vision data are left out.
      c->subGraphId = 0;
      if (c->vision.subGraph > 0) continue;
      parts.push_back(c);
    }
    if (parts.empty()) continue;
    std::vector<Point2d> placements;
    if (k->subGraphId > 0) {
      placements.push_back({0.0, 0.0});
    } else if (block) {
      const VisionSetting& v = block->vision;
      // The camera angle is turned back first, then each axis is scaled and shifted. With 90
      // degrees, scales of 2 and offsets 100 and 50, the node (10, 0) turns to (0, -10) and lands
      // at (100, 30).
      const double t = -v.CameraAngle * geo::kDegToRad;
      const double ct = std::cos(t), st = std::sin(t);
      for (const VisionNode& n : k->vision.nodes) {
        const double x = n.point.x, y = n.point.y;
        placements.push_back({v.CameraOffsetX + v.ImageScaleX * (x * ct - y * st),
                              v.CameraOffsetY + v.ImageScaleY * (x * st + y * ct)});
      }
    }
    k->extras().subGraphPlacements = placements;
    std::size_t primitives = 0, points = 0;
    for (const CGlyContour* c : parts) weigh(*c, primitives, points);
    stated += primitives;
    statedPoints += points;
    // Every placement gets a full set of clones: parts with 40 primitives at 5 nodes add 40 to
    // stated and 200 to copies.
    copies += primitives * placements.size();
    copiedPoints += points * placements.size();
    linked.emplace_back(k, std::move(parts));
  }
  if (!copiesFitTheBudget(stated, statedPoints, copies, copiedPoints)) {
    // Without this, contours would keep placements that have no copies.
    for (auto& [k, parts] : linked) k->extras().subGraphPlacements.clear();
    return false;
  }
  for (auto& [k, parts] : linked) {
    // Entry i of the copies belongs to placement i. The clones are not shifted here; their
    // position is only in the placement.
    k->subGraphCopies.resize(k->subGraphPlacements().size());
    for (auto& made : k->subGraphCopies) {
      made.reserve(parts.size());
      for (const CGlyContour* c : parts) made.push_back(c->clone());
    }
  }
  return true;
}

/*
 * Holds the drawing's ordered graph list and keeps what depends on it in step: bounds, nesting
 * tree, 1-based node references and the edit count. Inserting and removing end in one shared
 * refresh, which rebuilds reference numbers from graph ids because positions have shifted. Adding
 * new contours puts them in the list first and then pushes a command marked as done to the undo
 * store. Job queries may sort first, then remember the contours they hand out as borrowed
 * pointers. The last part owns the main instance and a mutex-guarded map of sub-graph managers;
 * that mutex protects the map, not the graphs inside.
 */
#include "app/model/drawing/GraphManager.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "app/core/SysParaHost.h"
#include "app/editing/EditablePoint.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphPickIndex.h"
#include "app/model/drawing/OperationCmds.h"

namespace {

// Null until getGraphManager has built the main instance. Comparing `this` with it decides whether
// a manager rolls back the store's temporaries and adds the store's change count to its own.
CGraphManager* mainManager = nullptr;

// Equal neighbours fail too, so a list that passes holds no duplicates; empty and one-element
// lists pass. With that, checking only the first and last index is enough to know that all are in
// range.
bool strictlyAscending(const std::vector<int>& v) {
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] <= v[i - 1]) return false;
  }
  return true;
}

CGlyContour* asContour(IGraph* g) {
  return g && g->type == GlyphType::Contour ? static_cast<CGlyContour*>(g) : nullptr;
}
const CGlyContour* asContour(const IGraph* g) {
  return g && g->type == GlyphType::Contour ? static_cast<const CGlyContour*>(g) : nullptr;
}

// A layer outside the table, or missing system parameters, counts as not excluded, so such graphs
// stay in the job.
bool layerExcluded(int layer) {
  const SysParaBlock* block = getSysParaBlock();
  return block && layer >= 0 && layer < kLayerCount && block->layers[layer].NoManu;
}

// The references of one kind a contour carries, or null.
GraphRefBlock* refBlockOf(CGlyContour& c, NodeRefKind kind) {
  // Only the first vision node's references are handed out, so remapNodeRefs leaves those of
  // further nodes alone. For heights, an id of 0 means that the contour has none.
  if (kind == VisionNodeRefs) return c.vision.nodes.empty() ? nullptr : &c.vision.nodes.front().refs;
  return c.height.heightId != 0 ? &c.height.refs.own() : nullptr;
}

// Replaces, for each i, the entry holding old[i] (among entries accepted by `match`) by
// replacement[i]. Answers whether an entry changed.
template <class T, class Match>
bool replaceEntries(std::vector<IGraph*>& graphs, const std::vector<T*>& old, const std::vector<T*>& replacement,
                    Match match) {
  // Entries of the longer list that have no partner are ignored.
  const size_t n = std::min(old.size(), replacement.size());
  if (n == 0) return false;
  // Position of the first matching entry of each pointer, kept current as entries change.
  std::unordered_map<const IGraph*, size_t> where;
  where.reserve(graphs.size());
  // emplace keeps the first position of a pointer that is listed twice, so the lowest matching
  // entry is the one replaced.
  for (size_t k = 0; k < graphs.size(); ++k) {
    if (match(graphs[k])) where.emplace(graphs[k], k);
  }
  bool changed = false;
  for (size_t i = 0; i < n; ++i) {
    const auto it = where.find(old[i]);
    if (it == where.end()) continue;
    const size_t k = it->second;
    where.erase(it);
    IGraph* r = replacement[i];
    graphs[k] = r;
    if (match(r)) {
      const auto [at, inserted] = where.emplace(r, k);
      // A replacement may already stand further down the list; its lowest position must win, as a
      // fresh search would find it. With graphs [A, B], old {A, B} and replacement {B, C}, the
      // first step gives [B, B] and moves B's position from 1 to 0, so the second step writes C at
      // 0: [C, B].
      if (!inserted && k < at->second) at->second = k;
    }
    changed = true;
  }
  return changed;
}

}  // namespace

// ---- Lifecycle ----

CGraphManager::CGraphManager() : pickIndex(std::make_unique<GraphPickIndex>(&graphs)) {
  // The store outlives every manager: it is constructed first.
  getCmdDeque();
  // The catcher gets a plain pointer; the manager keeps ownership of the index, which in turn was
  // given the address of `graphs`. The list object must therefore stay where it is, and only its
  // contents may change.
  pointCatcher.setPickIndex(pickIndex.get());
  initCanvas();
  manualSortCursor = -1;
  showTracePoints = false;
  sortType = 1;
  bounds = Rect2d{};
}

CGraphManager::~CGraphManager() {
  // The temporaries move graphs of the main drawing only: a staging or sub-graph manager going
  // away leaves them applied.
  if (this == mainManager) getCmdDeque().undoTemporary();
  clear();
}

uint64_t CGraphManager::generation() const {
  // Relaxed order is enough for a number that is only compared with an earlier one. It publishes
  // no other data, so reading the graphs still needs `lock`.
  const uint64_t own = edits_.load(std::memory_order_relaxed);
  return this == mainManager ? own + getCmdDeque().changeCount() : own;
}

void CGraphManager::clear() {
  // Counted before anything is freed, so the generation has already moved on when the first graph
  // goes.
  noteEdited();
  if (this == mainManager) getCmdDeque().undoTemporary();
  selection.clear();
  resetTree();
  // The test uses the value before the decrement, so the unsigned counter runs from size - 1 down
  // to 0 and an empty list skips the loop.
  for (size_t i = graphs.size(); i-- > 0;) delete graphs[i];
  graphs.clear();
  // These pointers are borrowed from the list and would dangle after the deletions above.
  jobContours.clear();
  bounds = Rect2d{};
  teachProgram.clear();
  drawCache.drop();  // the outlines the picture held go with the drawing
  noteDrawingChanged();
}

void CGraphManager::initCanvas() {
  // The area must be set before the grid and the axes, which are both built from it.
  workArea.minX = -4000.0;
  workArea.maxX = 4000.0;
  workArea.minY = -8000.0;
  workArea.maxY = 8000.0;
  canvasGrid.setStyle(workArea, GridStyle{});
  canvasGrid.setRulerColor(169, 169, 169);
  canvasAxes.init(workArea, {0.43, 0.14, 0.15, 1.0}, {0.14, 0.43, 0.15, 1.0});
}

// ---- List operations ----

void CGraphManager::refreshAfterListChange() {
  // Appends renumber too: a reference to a graph put back at the end (undo of a deletion) must
  // show its number, not the 0 it got while the graph was out.
  remapNodeRefs(nullptr, VisionNodeRefs, false);
  // Both calls start from the stored ids, not from the previous numbers, so nothing is lost while
  // a graph is out of the list: its references show 0 and regain a number when it returns.
  remapNodeRefs(nullptr, HeightNodeRefs, false);
  resetTree();
  refreshBounds();
  noteDrawingChanged();
  noteEdited();
}

void CGraphManager::insertGraph(IGraph* graph, int index) {
  // A negative index appends here, whereas insertGraphs clamps it to the front.
  if (index < 0 || static_cast<size_t>(index) >= graphs.size()) {
    graphs.push_back(graph);
  } else {
    graphs.insert(graphs.begin() + index, graph);
  }
  refreshAfterListChange();
}

void CGraphManager::insertGraphs(const std::vector<IGraph*>& list, int index) {
  const int n = static_cast<int>(graphs.size());
  // With 5 graphs, -1 becomes 0 (the front) and 9 becomes 5 (the end). The refresh below runs even
  // for an empty list.
  index = std::clamp(index, 0, n);
  graphs.insert(graphs.begin() + index, list.begin(), list.end());
  refreshAfterListChange();
}

void CGraphManager::removeAt(int index) {
  if (index < 0 || static_cast<size_t>(index) >= graphs.size()) return;
  graphs.erase(graphs.begin() + index);
  refreshAfterListChange();
}

void CGraphManager::removeRange(int from, int to) {
  const int n = static_cast<int>(graphs.size());
  from = std::clamp(from, 0, n);
  // Using `from` as the lower limit turns a reversed range into an empty one: from 4, to 2 with 6
  // graphs gives to = 4, and the call returns without a refresh.
  to = std::clamp(to, from, n);
  if (from == to) return;
  graphs.erase(graphs.begin() + from, graphs.begin() + to);
  refreshAfterListChange();
}

void CGraphManager::replaceAt(int index, IGraph* graph) {
  if (index < 0 || static_cast<size_t>(index) >= graphs.size()) return;
  // The previous pointer is overwritten, not deleted, so the caller must already hold it.
  graphs[index] = graph;
  refreshAfterListChange();
}

void CGraphManager::replaceGraphs(const std::vector<IGraph*>& old, const std::vector<IGraph*>& replacement) {
  // No position shifts, so node numbers are not remapped here: references elsewhere keep pointing
  // at the same place in the list, and a replacement contour keeps the numbers it came with. The
  // refresh below runs even when no entry matched.
  replaceEntries(graphs, old, replacement, [](const IGraph*) { return true; });
  resetTree();
  refreshBounds();
  noteDrawingChanged();
  noteEdited();
}

void CGraphManager::replaceContours(const std::vector<CGlyContour*>& old,
                                    const std::vector<CGlyContour*>& replacement) {
  replaceEntries(graphs, old, replacement, [](const IGraph* g) { return g && g->type == GlyphType::Contour; });
  resetTree();
  refreshBounds();
  noteDrawingChanged();
  noteEdited();
}

namespace {

// removeAt for each index, last first. Answers whether an entry went.
bool removeIndices(std::vector<IGraph*>& graphs, const std::vector<int>& indices) {
  if (indices.empty()) return false;
  const int n = static_cast<int>(graphs.size());
  // Strict ascent makes these two end checks cover every index. Lists that are unsorted, hold
  // duplicates or reach outside the range take the one-by-one path below.
  if (strictlyAscending(indices) && indices.front() >= 0 && indices.back() < n) {
    // One pass: keep every entry that is not listed.
    size_t out = 0, next = 0;
    for (size_t k = 0; k < graphs.size(); ++k) {
      if (next < indices.size() && static_cast<size_t>(indices[next]) == k) {
        ++next;
        continue;
      }
      // `out` never passes `k`, so writing in place cannot overwrite an entry still to be read.
      // Removing {1, 3} from [A, B, C, D] leaves [A, C].
      graphs[out++] = graphs[k];
    }
    graphs.resize(out);
    return true;
  }
  bool any = false;
  // Going from the back keeps lower indices valid when the list ascends. A repeated index removes
  // whatever has moved into its place: {1, 1} on [A, B, C] takes B, then C. The range test uses
  // the shrunken size each time.
  for (size_t k = indices.size(); k-- > 0;) {
    const int i = indices[k];
    if (i < 0 || static_cast<size_t>(i) >= graphs.size()) continue;
    graphs.erase(graphs.begin() + i);
    any = true;
  }
  return any;
}

// insertGraph for each pair, first first. Answers whether anything was inserted.
bool insertIndices(std::vector<IGraph*>& graphs, const std::vector<IGraph*>& list,
                                    const std::vector<int>& indices) {
  const size_t count = std::min(list.size(), indices.size());
  if (count == 0) return false;
  const size_t m = graphs.size();
  // The merge below needs each index to lie beyond the one before; otherwise a later insertion
  // would shift graphs already placed.
  bool fast = indices.front() >= 0;
  for (size_t k = 1; fast && k < count; ++k) fast = indices[k] > indices[k - 1];
  if (fast) {
    // Each pair lands at min(index, size at its turn); later pairs land behind it.
    std::vector<IGraph*> merged;
    merged.reserve(m + count);
    size_t k = 0, old = 0;
    for (size_t pos = 0; pos < m + count; ++pos) {
      // For [A, B] with X at 1 and Y at 9, the places are min(1, 2) = 1 and min(9, 3) = 3, giving
      // [A, X, B, Y]. Ascending indices put each place behind the last one, so no turn is missed.
      if (k < count && std::min(static_cast<size_t>(indices[k]), m + k) == pos) {
        merged.push_back(list[k++]);
      } else {
        merged.push_back(graphs[old++]);
      }
    }
    graphs.swap(merged);
    return true;
  }
  // Here each index refers to the list as the earlier insertions left it: X at 1, then Y at 0,
  // turns [A, B] into [Y, A, X, B].
  for (size_t k = 0; k < count; ++k) {
    const int i = indices[k];
    if (i < 0 || static_cast<size_t>(i) >= graphs.size()) {
      graphs.push_back(list[k]);
    } else {
      graphs.insert(graphs.begin() + i, list[k]);
    }
  }
  return true;
}

}  // namespace

void CGraphManager::removeEach(const std::vector<int>& indices) {
  if (removeIndices(graphs, indices)) refreshAfterListChange();
}

void CGraphManager::insertEach(const std::vector<IGraph*>& list, const std::vector<int>& indices) {
  if (insertIndices(graphs, list, indices)) refreshAfterListChange();
}

void CGraphManager::spliceGraphs(const std::vector<int>& removeIndicesList, const std::vector<IGraph*>& insertList,
                                 const std::vector<int>& insertIndicesList) {
  const bool removed = removeIndices(graphs, removeIndicesList);
  // The insert indices count in the list after the removal: taking 1 out of [A, B, C] and
  // inserting X at 1 gives [A, X, C]. Sharing one refresh means that references are never
  // renumbered for the state in between.
  const bool inserted = insertIndices(graphs, insertList, insertIndicesList);
  if (removed || inserted) refreshAfterListChange();
}

void CGraphManager::setOrder(const std::vector<IGraph*>& order) {
  // The new order must hold exactly the graphs of the old one. A graph left out would drop from
  // the list without being deleted.
  graphs = order;
  refreshBounds();
  remapNodeRefs(nullptr, VisionNodeRefs, false);
  remapNodeRefs(nullptr, HeightNodeRefs, false);
  noteDrawingChanged();
  noteEdited();
}

void CGraphManager::assignGraphIds(std::vector<int>* ids) {
  std::vector<int> taken;
  taken.reserve(graphs.size());
  {
    std::unordered_map<int, bool> seen;
    seen.reserve(graphs.size());
    for (IGraph* g : graphs) {
      if (!g || g->graphId <= 0) continue;
      if (!seen.emplace(g->graphId, true).second) {
        // Marks a duplicate as unnumbered, so the second pass gives it a new id while the first
        // holder keeps its own.
        g->graphId = -1;
      } else {
        taken.push_back(g->graphId);
      }
    }
  }
  std::sort(taken.begin(), taken.end());
  // The smallest free id only grows while ids are given out, so one cursor walks both.
  std::vector<int> given;
  int candidate = 1;
  size_t cursor = 0;
  for (IGraph* g : graphs) {
    if (!g || g->graphId > 0) continue;
    // Steps the candidate over ids in use. For ids 1, 3, 0, 3 the taken ones are {1, 3}: the third
    // graph gets 2, and the fourth, reset to -1 above, gets 4.
    while (cursor < taken.size() && taken[cursor] <= candidate) {
      if (taken[cursor] == candidate) ++candidate;
      ++cursor;
    }
    g->graphId = candidate;
    given.push_back(candidate);
    ++candidate;
  }
  if (ids) {
    ids->clear();
    ids->reserve(taken.size() + given.size());
    // Both inputs are ascending, as the merge requires: `taken` was sorted and `given` grew with
    // the candidate.
    std::merge(taken.begin(), taken.end(), given.begin(), given.end(), std::back_inserter(*ids));
  }
}

void CGraphManager::appendRecorded(const std::vector<IGraph*>& list) {
  // Emptied before the null entries are filtered, so the job list goes even when nothing is
  // appended.
  jobContours.clear();
  std::vector<IGraph*> added;
  added.reserve(list.size());
  for (IGraph* g : list) {
    if (g) added.push_back(g);
  }
  if (added.empty()) return;
  auto cmd = std::make_unique<COpCopyCmd>(*this);
  cmd->firstIndex = static_cast<int>(graphs.size());
  cmd->graphs = added;
  // The graphs are inserted here rather than by the command, so it is marked as carried out before
  // the store receives it.
  cmd->applied = true;
  insertGraphs(added, cmd->firstIndex);
  getCmdDeque().push(std::move(cmd));
}

void CGraphManager::addContour(CGlyContour* contour) {
  if (!contour) return;
  std::vector<int> ids;
  // Makes the existing ids unique first, as the search below relies on a gap-free run being
  // exactly 1, 2, 3 and so on.
  assignGraphIds(&ids);
  int id = static_cast<int>(ids.size()) + 1;
  for (size_t k = 0; k < ids.size(); ++k) {
    // The first id that differs from its place marks the gap: in {1, 2, 4} the third entry should
    // be 3, so 3 is free. Without a gap the id is the count plus one.
    if (ids[k] != static_cast<int>(k) + 1) {
      id = static_cast<int>(k) + 1;
      break;
    }
  }
  contour->graphId = id;
  // Without any vision contour the new one goes to the front. When the last graph is a vision
  // contour, `at` equals the count and insertGraph appends.
  int at = 0;
  for (size_t k = graphs.size(); k-- > 0;) {
    const CGlyContour* c = asContour(graphs[k]);
    if (c && !c->vision.nodes.empty()) {
      at = static_cast<int>(k) + 1;
      break;
    }
  }
  auto cmd = std::make_unique<COpCreateCmd>(*this, contour, at);
  cmd->inDrawing = true;
  insertGraph(contour, at);
  getCmdDeque().push(std::move(cmd));
}

bool CGraphManager::pointGraphAt(const AxisPosition& position) const {
  constexpr double kSamePlace = 0.05;
  constexpr double kPointLength = 0.1;  // a path of 0.1 (as far as its sum of pieces tells) is no point
  constexpr double kRounding = 1e-9;
  for (const IGraph* g : graphs) {
    // The margin keeps a path of 0.1 whose summed pieces fall a hair short from counting as a
    // point. The negated comparison also skips a length that is NaN.
    if (!g || !(g->pathLength < kPointLength - kRounding)) continue;
    AxisPosition start;
    g->getStartPosition(start);
    bool near = true;
    // A NaN coordinate makes the comparison false, so such a position never counts as occupied,
    // and it is left to setPosition in pointContour to accept or refuse it.
    for (int axis = 0; axis < 6 && near; ++axis) near = std::fabs(start.at(axis) - position.at(axis)) <= kSamePlace;
    if (near) return true;
  }
  return false;
}

namespace {

std::unique_ptr<CGlyContour> pointContour(const AxisPosition& position) {
  auto point = std::make_unique<CEditablePoint>();
  if (!point->setPosition(position)) return nullptr;
  auto contour = std::make_unique<CGlyContour>(0.01);
  if (!contour->appendElement(std::move(point), true)) return nullptr;
  contour->setLayer(10);
  return contour;
}

}  // namespace

CGlyContour* CGraphManager::addPointContour(const AxisPosition& position) {
  if (pointGraphAt(position)) return nullptr;
  std::unique_ptr<CGlyContour> contour = pointContour(position);
  if (!contour) return nullptr;
  CGlyContour* added = contour.release();
  appendRecorded({added});
  return added;
}

CGlyContour* CGraphManager::addPointContour(const AxisPosition& position, const std::vector<VisionNode>& nodes) {
  if (pointGraphAt(position)) return nullptr;
  std::unique_ptr<CGlyContour> contour = pointContour(position);
  if (!contour) return nullptr;
  // The nodes must be in place before addContour, because the refresh after its insertion
  // renumbers references only for contours that already have nodes.
  contour->vision.nodes = nodes;
  CGlyContour* added = contour.release();
  addContour(added);
  return added;
}

// ---- Queries ----

void CGraphManager::computeBounds(Rect2d& out, bool selectionOnly) const {
  bool first = true;
  Rect2d box;
  auto take = [&](const IGraph* g) {
    if (!g) return;
    // The union starts from the first graph's box; starting from the zero box would pull the
    // origin in, so that a graph spanning 100 to 200 would give 0 to 200.
    if (first) {
      box = g->bounds;
      first = false;
      return;
    }
    box.minX = std::min(box.minX, g->bounds.minX);
    box.minY = std::min(box.minY, g->bounds.minY);
    box.maxX = std::max(box.maxX, g->bounds.maxX);
    box.maxY = std::max(box.maxY, g->bounds.maxY);
  };
  if (selectionOnly) {
    for (int i : selection) {
      if (i >= 0 && static_cast<size_t>(i) < graphs.size()) take(graphs[i]);
    }
  } else {
    for (const IGraph* g : graphs) take(g);
  }
  out = first ? Rect2d{} : box;
}

void CGraphManager::getViewBounds(Rect2d& out, bool selectionOnly, bool refresh) {
  const SysParaBlock* block = getSysParaBlock();
  // In teach mode the selection and refresh arguments have no effect, and sub-graph copies are not
  // added.
  if (block && block->handwheel.teachMode) {
    out = teachProgram.getBounds();
    return;
  }
  if (selectionOnly) {
    computeBounds(out, true);
  } else {
    if (refresh) refreshBounds();
    out = bounds;
  }
  // A contour that stands for a sub-graph holds the copies that are drawn and welded, each placed
  // at its start plus the copy's placement: they are what the view and the job must frame.
  const auto withCopies = [&](const IGraph* g) {
    const CGlyContour* c = asContour(g);
    if (!c) return;
    for (size_t i = 0; i < c->subGraphCopies.size(); ++i) {
      // A start of (10, 5) with a placement of (20, 0) shifts the copy's box by (30, 5). A copy
      // without a placement of its own sits at the start point. Only `out` grows; the stored
      // `bounds` stay without copies.
      const Point2d at = Point2d{c->startPos.x, c->startPos.y} +
                         (i < c->subGraphPlacements().size() ? c->subGraphPlacements()[i] : Point2d{});
      for (const auto& copy : c->subGraphCopies[i]) {
        if (!copy) continue;
        const Rect2d& b = copy->bounds;
        out.include(Rect2d(b.minX + at.x, b.minY + at.y, b.maxX + at.x, b.maxY + at.y));
      }
    }
  };
  if (selectionOnly) {
    for (int i : selection)
      if (i >= 0 && static_cast<size_t>(i) < graphs.size()) withCopies(graphs[static_cast<size_t>(i)]);
  } else {
    for (const IGraph* g : graphs) withCopies(g);
  }
}

void CGraphManager::selectedGraphs(std::vector<IGraph*>& out) const {
  out.clear();
  out.reserve(selection.size());
  for (int i : selection) {
    if (i >= 0 && static_cast<size_t>(i) < graphs.size() && graphs[i]) out.push_back(graphs[i]);
  }
}

void CGraphManager::targetGraphs(std::vector<IGraph*>& out, bool selectionOnly) const {
  if (selectionOnly) {
    selectedGraphs(out);
    return;
  }
  out.clear();
  for (IGraph* g : graphs) {
    if (g) out.push_back(g);
  }
}

void CGraphManager::getExtents6d(AxisPosition& outMin, AxisPosition& outMax, bool selectionOnly) const {
  std::vector<IGraph*> list;
  targetGraphs(list, selectionOnly);
  // The outputs stay untouched when there is no graph, so the caller has to set them beforehand.
  if (list.empty()) return;
  outMin = outMax = list.front()->startPos;
  for (const IGraph* g : list) {
    AxisPosition lo, hi;
    g->getExtents6d(lo, hi);
    for (int a = 0; a < 6; ++a) {
      outMin.at(a) = std::min(outMin.at(a), lo.at(a));
      outMax.at(a) = std::max(outMax.at(a), hi.at(a));
    }
  }
}

AxisPosition CGraphManager::getAnchorPoint(int anchor, bool selectionOnly) const {
  const IGraph* first = nullptr;
  if (selectionOnly) {
    for (int i : selection) {
      if (i >= 0 && static_cast<size_t>(i) < graphs.size() && graphs[i]) {
        first = graphs[i];
        break;
      }
    }
  } else {
    for (const IGraph* g : graphs) {
      if (g) {
        first = g;
        break;
      }
    }
  }
  AxisPosition p = first ? first->startPos : AxisPosition{};
  if (anchor < 1 || anchor > 9) return p;
  Rect2d box;
  computeBounds(box, selectionOnly);
  // Anchor 6 gives column 2 and row 1, the middle of the right edge. Row 0 takes maxY because y
  // grows upwards. The other axes keep the values of the first graph's start.
  const int column = (anchor - 1) % 3, row = (anchor - 1) / 3;
  p.x = column == 0 ? box.minX : column == 1 ? (box.minX + box.maxX) * 0.5 : box.maxX;
  p.y = row == 0 ? box.maxY : row == 1 ? (box.minY + box.maxY) * 0.5 : box.minY;
  return p;
}

void CGraphManager::collectPathElements(std::vector<PathElement>& out) const {
  for (const IGraph* g : graphs) {
    const CGlyContour* c = asContour(g);
    if (!c) continue;
    // The primitives are borrowed and valid only as long as their contours. `out` is appended to,
    // not emptied.
    for (const ContourElement& e : c->elements) out.push_back({e.primitive.get(), e.direction < 0 ? -1 : 1, c->layer});
  }
}

void CGraphManager::getContoursByNumbers(std::vector<CGlyContour*>& out, const std::vector<int>& numbers) const {
  for (int n : numbers) {
    if (n < 1 || static_cast<size_t>(n) > graphs.size()) continue;
    if (CGlyContour* c = asContour(graphs[n - 1])) out.push_back(c);
  }
}

bool CGraphManager::anyVisionOrNodeLayer(const std::vector<int>& indices) const {
  for (int i : indices) {
    if (i < 0 || static_cast<size_t>(i) >= graphs.size()) continue;
    const CGlyContour* c = asContour(graphs[i]);
    // Layers above 9 count as well, which takes in the points that pointContour puts on layer 10,
    // even those without nodes.
    if (c && (!c->vision.nodes.empty() || c->height.heightId != 0 || c->layer > 9)) return true;
  }
  return false;
}

void CGraphManager::cloneTeachPrimitives(std::vector<std::unique_ptr<IEditableGlyph>>& out) const {
  for (const auto& p : teachProgram.primitives) {
    if (p) out.push_back(p->clone());
  }
}

void CGraphManager::getJobContours(std::vector<CGlyContour*>& out, std::vector<int>* indices,
                                   std::vector<bool>* flags, bool sortFirst, bool selectionOnly) {
  out.clear();
  std::vector<int> idx;
  std::vector<bool> fl;
  // Sorting must come before the indices are gathered, since it may change the order they refer
  // to. The flag is set below with or without a sort, so a later call sorts only after resetTree
  // has cleared it.
  if (!contourTree.sorted && sortFirst) autoSort(sortType);
  contourTree.sorted = true;
  auto visit = [&](int i) {
    IGraph* g = graphs[i];
    if (!g || layerExcluded(g->layer)) return;
    if (CGlyContour* c = asContour(g)) {
      out.push_back(c);
      fl.push_back(true);
    }
    // Groups are listed here but not in `out` or the flags, so the lists need not line up:
    // contour, group, contour gives two contours but the indices 0, 1, 2.
    idx.push_back(i);
  };
  if (selectionOnly) {
    for (int i : selection) {
      if (i >= 0 && static_cast<size_t>(i) < graphs.size()) visit(i);
    }
  } else {
    for (size_t i = 0; i < graphs.size(); ++i) visit(static_cast<int>(i));
  }
  if (flags) *flags = fl;
  if (indices) *indices = idx;
  jobContours = out;
}

void CGraphManager::getJobContoursByIndex(std::vector<CGlyContour*>& out, std::vector<bool>* flags,
                                          const std::vector<int>& indices) {
  out.clear();
  std::vector<bool> fl;
  // Returns with `out` empty, while the caller's flags and the remembered job list keep their old
  // contents.
  if (indices.empty() || indices.back() < 0 || static_cast<size_t>(indices.back()) >= graphs.size()) return;
  for (int i : indices) {
    // An index past the end stops the walk and keeps the contours found so far, whereas a negative
    // one is merely skipped. Excluded layers are not filtered here, unlike in getJobContours.
    if (static_cast<size_t>(i) >= graphs.size()) break;
    if (i < 0) continue;
    if (CGlyContour* c = asContour(graphs[i])) {
      out.push_back(c);
      fl.push_back(true);
    }
  }
  if (flags) *flags = fl;
  jobContours = out;
}

void CGraphManager::resetTraces() {
  if (graphs.empty()) return;
  traces.resize(graphs.size());
  // Clearing after the resize leaves one empty trace per graph, including those that existed
  // before.
  for (auto& t : traces) t.clear();
}

void CGraphManager::remapNodeRefs(CGlyContour* contour, NodeRefKind kind, bool toIds) {
  std::vector<CGlyContour*> targets;
  if (contour) {
    if (refBlockOf(*contour, kind)) targets.push_back(contour);
  } else {
    for (IGraph* g : graphs) {
      CGlyContour* c = asContour(g);
      if (c && refBlockOf(*c, kind)) targets.push_back(c);
    }
  }
  // Saves building the id table below when no contour has references, which matters as each list
  // change comes through here twice.
  if (targets.empty()) return;
  if (toIds) {
    const int n = static_cast<int>(graphs.size());
    for (CGlyContour* c : targets) {
      GraphRefBlock& b = *refBlockOf(*c, kind);
      b.byId.values.clear();
      for (int number : b.byNumber.values) {
        const IGraph* g = number >= 1 && number <= n ? graphs[number - 1] : nullptr;
        b.byId.values.push_back(g ? g->graphId : 0);
      }
      b.byId.convert(true);
    }
    return;
  }
  // The number of the first graph with each id.
  std::unordered_map<int, int> numberOf;
  numberOf.reserve(graphs.size());
  for (size_t k = 0; k < graphs.size(); ++k) {
    // emplace keeps the first graph of an id: ids 7, 4, 7 give 7 the number 1 and 4 the number 2.
    // An id that is not in the list becomes 0 below.
    if (graphs[k]) numberOf.emplace(graphs[k]->graphId, static_cast<int>(k) + 1);
  }
  for (CGlyContour* c : targets) {
    GraphRefBlock& b = *refBlockOf(*c, kind);
    b.byNumber.values.clear();
    for (int id : b.byId.values) {
      const auto it = numberOf.find(id);
      b.byNumber.values.push_back(it == numberOf.end() ? 0 : it->second);
    }
    b.byNumber.convert(true);
  }
}

// ---- Instances ----

CGraphManager& getGraphManager() {
  // The language runs this initialiser once, even when several threads arrive together. The
  // instance is complete before mainManager names it.
  static CGraphManager* const main = [] {
    static CGraphManager instance;
    mainManager = &instance;
    return &instance;
  }();
  return *main;
}

namespace {

struct SubGraphManagers {
  std::mutex mutex;
  SubGraphManagerMap byId;
  ~SubGraphManagers() {
    // Deletes the managers in ascending id order while the map and its mutex still exist.
    for (auto& [id, m] : byId) m.reset();
  }
};

SubGraphManagers& subGraphManagers() {
  // Constructed after the store, so destroyed before it.
  getCmdDeque();
  static SubGraphManagers managers;
  return managers;
}

}  // namespace

namespace {

CGraphManager& managerOf(SubGraphManagers& s, int id) {
  // The caller must hold the mutex, because the lookup may add a slot. Map insertion leaves other
  // entries in place, so references handed out earlier stay good.
  auto& slot = s.byId[id];
  if (!slot) slot = std::make_unique<CGraphManager>();
  return *slot;
}

}  // namespace

CGraphManager& getSubGraphManager(int id) {
  SubGraphManagers& s = subGraphManagers();
  // Held for the lookup only. The mutex is not recursive, so a thread with a live SubGraphAccess
  // must use its manager() instead of this function; the same goes for the functions below that
  // take the mutex.
  std::lock_guard guard(s.mutex);
  return managerOf(s, id);
}

void clearSubGraphManagers() { replaceSubGraphManagers({}); }

void replaceSubGraphManagers(SubGraphManagerMap managers) {
  SubGraphManagers& s = subGraphManagers();
  {
    std::lock_guard guard(s.mutex);
    // After the swap `managers` holds the old ones. They are deleted once the mutex is free again,
    // so other threads need not wait while their graphs are deleted.
    s.byId.swap(managers);
  }
  for (auto& [id, m] : managers) m.reset();
}

void addSubGraphManagers(SubGraphManagerMap managers) {
  SubGraphManagers& s = subGraphManagers();
  {
    std::lock_guard guard(s.mutex);
    // An id that had no manager before leaves a null in `m`, for which the reset below does
    // nothing.
    for (auto& [id, m] : managers) s.byId[id].swap(m);
  }
  for (auto& [id, m] : managers) m.reset();
}

std::set<int> loadedSubGraphIds() {
  SubGraphManagers& s = subGraphManagers();
  std::lock_guard guard(s.mutex);
  std::set<int> ids;
  for (const auto& [id, m] : s.byId)
    if (m && !m->graphs.empty()) ids.insert(id);
  return ids;
}

// The mutex stays locked for the object's whole life, so keep that short, and let the same thread
// destroy it, as std::mutex requires.
SubGraphAccess::SubGraphAccess() { subGraphManagers().mutex.lock(); }

SubGraphAccess::~SubGraphAccess() { subGraphManagers().mutex.unlock(); }

// Takes no lock, since the constructor already holds the mutex.
CGraphManager& SubGraphAccess::manager(int id) { return managerOf(subGraphManagers(), id); }

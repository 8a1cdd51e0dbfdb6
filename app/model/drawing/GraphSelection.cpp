// Selection, picking, dragging and the manual ordering of the graph manager.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>

#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/EditCmds.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/GraphPickIndex.h"
#include "app/model/drawing/OperationCmds.h"

namespace {

// Null and other glyph types both give null, which the loops below use to skip a graph.
CGlyContour* asContour(IGraph* g) {
  return g && g->type == GlyphType::Contour ? static_cast<CGlyContour*>(g) : nullptr;
}

// The element whose primitive shares the grabbed end handle of element b: start handle (1)
// b - direction, end handle (2) b + direction; none (-1) for other handles or past either end.
int neighbourOf(const CGlyContour& c, size_t b, int grab) {
  // A reversed element runs from its end to its start along the contour, so its start handle meets
  // the next element. For b = 3 with direction -1, handle 1 gives 3 - (-1) = 4; with direction 1
  // it gives 2.
  const int dir = c.elements[b].direction < 0 ? -1 : 1;
  long nb = -1;
  if (grab == 1) {
    nb = static_cast<long>(b) - dir;
  } else if (grab == 2) {
    nb = static_cast<long>(b) + dir;
  } else {
    return -1;
  }
  return nb >= 0 && nb < static_cast<long>(c.elements.size()) ? static_cast<int>(nb) : -1;
}

}  // namespace

// The result is a first filter: when the index can't answer, every list position is returned,
// empty slots included, so callers test each graph themselves. The reference is to the shared
// pickScratch, which the next pick or box query overwrites.
const std::vector<int>& CGraphManager::pickCandidates(const Point2d& p, double tol) {
  if (!pickIndex->queryPoint(graphs, p, tol, pickScratch)) {
    pickScratch.resize(graphs.size());
    std::iota(pickScratch.begin(), pickScratch.end(), 0);
  }
  return pickScratch;
}

// Fills the same pickScratch as pickCandidates, so the two results can't be held at the same time.
const std::vector<int>& CGraphManager::boxCandidates(const Rect2d& box) {
  if (!pickIndex->query(graphs, box, pickScratch)) {
    pickScratch.resize(graphs.size());
    std::iota(pickScratch.begin(), pickScratch.end(), 0);
  }
  return pickScratch;
}

// ---- Selection ----

void CGraphManager::deselectAll() {
  // Clears flags through the index list and not by scanning the graphs, so a flag whose index is
  // missing from the list stays set. Indices that no longer fit the list are skipped.
  for (size_t k = selection.size(); k-- > 0;) {
    const int i = selection[k];
    if (i >= 0 && static_cast<size_t>(i) < graphs.size() && graphs[i]) graphs[i]->setSelected(false);
  }
  selection.clear();
}

// Takes the graphs' own flags as the truth and lists their indices in ascending order. This
// repairs the list after insertions or removals have shifted positions, as splitAt does.
void CGraphManager::rebuildSelection() {
  selection.clear();
  for (size_t i = 0; i < graphs.size(); ++i) {
    if (graphs[i] && graphs[i]->selected) selection.push_back(static_cast<int>(i));
  }
}

// The index is checked first, so a bad index or an empty slot returns false with the old selection
// kept.
bool CGraphManager::selectOnly(int index) {
  if (index < 0 || static_cast<size_t>(index) >= graphs.size() || !graphs[index]) return false;
  deselectAll();
  graphs[index]->setSelected(true);
  rebuildSelection();
  return true;
}

void CGraphManager::selectAll() {
  // Dropping the list without clearing flags is enough here, since the loop sets the flag of every
  // graph present.
  selection.clear();
  for (size_t i = 0; i < graphs.size(); ++i) {
    if (!graphs[i]) continue;
    graphs[i]->setSelected(true);
    selection.push_back(static_cast<int>(i));
  }
}

void CGraphManager::selectOpen() {
  deselectAll();
  for (size_t i = 0; i < graphs.size(); ++i) {
    CGlyContour* c = asContour(graphs[i]);
    if (!c || c->closed == 1) continue;
    c->setSelected(true);
    selection.push_back(static_cast<int>(i));
  }
}

void CGraphManager::selectSimilar() {
  if (selection.size() != 1) return;
  const int s = selection.front();
  if (s < 0 || static_cast<size_t>(s) >= graphs.size()) return;
  const CGlyContour* ref = asContour(graphs[s]);
  if (!ref) return;
  // The size and closed state are copied out before the selection changes. Position plays no part
  // in the comparison.
  const double w = ref->bounds.width(), h = ref->bounds.height();
  const int closed = ref->closed;
  // The reference itself is deselected too, so a shape that matches nothing leaves no flag set.
  deselectAll();
  for (size_t i = 0; i < graphs.size(); ++i) {
    CGlyContour* c = asContour(graphs[i]);
    if (!c || c->closed != closed) continue;
    // For a reference of 100 by 50, widths between 80 and 120 and heights between 40 and 60 match,
    // limits excluded. A reference with zero width or height matches nothing, not even itself,
    // because 0 < 0 is false.
    if (std::fabs(c->bounds.width() - w) < 0.2 * w && std::fabs(c->bounds.height() - h) < 0.2 * h) {
      c->setSelected(true);
      selection.push_back(static_cast<int>(i));
    }
  }
}

// With crossing set a graph need only touch the box, otherwise it must lie inside. The result
// tells whether anything is selected at the end, so with add it can be true although the box added
// nothing.
bool CGraphManager::selectInBox(const Rect2d& box, bool crossing, bool add) {
  if (!add) deselectAll();
  for (int i : boxCandidates(box)) {
    IGraph* g = graphs[i];
    // Skipping graphs already selected keeps an index from entering the list twice when add is
    // set.
    if (!g || g->selected) continue;
    if (crossing ? g->touchesRect(box) : g->isInsideRect(box)) {
      g->setSelected(true);
      selection.push_back(i);
    }
  }
  return !selection.empty();
}

bool CGraphManager::selectNext(std::optional<int> number, bool forward) {
  const int n = static_cast<int>(graphs.size());
  if (n == 0) return false;
  int target = 0;
  // The number counts from 1 and is refused outside 1 to n. Without one, the step wraps round:
  // with five graphs, forward from index 4 gives 5 - 5 = 0, and backward from 0 gives -1 + 5 = 4.
  if (number) {
    if (*number < 1 || *number > n) return false;
    target = *number - 1;
  } else if (forward) {
    target = selection.empty() ? 0 : selection.back() + 1;
    if (target >= n) target -= n;
  } else {
    target = selection.empty() ? n - 1 : selection.front() - 1;
    if (target < 0) target += n;
  }
  // If the target slot is empty, selectOnly returns false and the current selection stays.
  return selectOnly(target);
}

void CGraphManager::clearCatchAndSelection() {
  pointCatcher.clearTrackedPoints();
  deselectAll();
}

bool CGraphManager::selectAtPoint(const Point2d& cursor, double tol, bool additive) {
  return pointCatcher.selectAtPoint(graphs, selection, cursor, tol, additive);
}

void CGraphManager::invertSelection() {
  // The old state is noted by index before deselectAll empties the list that holds it.
  std::vector<char> was(graphs.size(), 0);
  for (int i : selection) {
    if (i >= 0 && static_cast<size_t>(i) < graphs.size()) was[i] = 1;
  }
  deselectAll();
  for (size_t i = 0; i < graphs.size(); ++i) {
    if (!graphs[i]) continue;
    if (was[i]) {
      graphs[i]->setSelected(false);
    } else {
      graphs[i]->setSelected(true);
      selection.push_back(static_cast<int>(i));
    }
  }
}

// ---- Dragging the selection ----

Point2d CGraphManager::snapPoint(const Point2d& point, double tol) {
  // Tries catchPoint first and catchExcluding second. The fallback returns the given point and not
  // out, which both attempts were free to write to.
  Point2d out = point;
  if (pointCatcher.catchPoint(out, graphs, selection, point, tol)) return out;
  if (pointCatcher.catchExcluding(out, graphs, selection, point, tol)) return out;
  return point;
}

// Starts a drag when at least one selected graph is hit, and then every selected graph takes part
// from the same grab point. A miss leaves dragging false, so the later move and end calls return
// at once.
bool CGraphManager::beginMoveSelection(const Point2d& point, double tol) {
  dragging = false;
  std::vector<IGraph*> sel;
  selectedGraphs(sel);
  IGraph* hit = nullptr;
  for (IGraph* g : sel) {
    if (g->hitForDrag(point, tol)) {
      hit = g;
      break;
    }
  }
  if (!hit) return false;
  Point2d grab = point;
  AxisPosition handle;
  Point2d foot;
  // A handle is preferred, then the nearest path point, then the cursor itself. Grabbing an exact
  // point of the geometry lets that point land exactly on a snapped target.
  if (hit->hitHandle(handle, point, tol)) {
    grab = xyOf(handle);
  } else if (hit->hitTestPath2d(&foot, nullptr, point, tol, false)) {
    grab = foot;
  }
  for (IGraph* g : sel) g->beginDrag(grab);
  // endMoveSelection measures the final offset from this point, so the intermediate moves don't
  // add up.
  moveGrabPoint = grab;
  dragging = true;
  return true;
}

bool CGraphManager::moveSelectionTo(const Point2d& point, double tol) {
  if (!dragging) return false;
  std::vector<IGraph*> sel;
  selectedGraphs(sel);
  if (std::none_of(sel.begin(), sel.end(), [](IGraph* g) { return g->isDragging(0); })) return false;
  const Point2d target = snapPoint(point, tol);
  // Each graph gets the absolute target, not a step from the previous one.
  for (IGraph* g : sel) g->dragTo(target);
  return true;
}

bool CGraphManager::endMoveSelection(const Point2d& point, double tol, bool copy) {
  if (!dragging) return false;
  // Cleared before anything else, so every way out ends the drag and a second call returns false.
  dragging = false;
  std::vector<IGraph*> sel;
  selectedGraphs(sel);
  if (sel.empty()) return false;
  // A drag that moves nothing leaves no previews behind: drawn over the dashed paths they would
  // show a selected graph as if it were not.
  const auto dropPreviews = [&sel] {
    for (IGraph* s : sel) {
      s->setSelected(false);
      s->setSelected(true);
    }
    return false;
  };
  IGraph* g = nullptr;
  for (IGraph* s : sel) {
    if (s->finishDragTest(0)) {
      g = s;
      break;
    }
  }
  if (!g) return dropPreviews();
  const Point2d target = snapPoint(point, tol);
  AxisPosition offset;
  const AxisPosition& ref = pointCatcher.machinePosition;
  // When the cursor is at the machine position, the offset starts as the full difference between
  // that position and the graph's start. Its x and y are then overwritten by the drag distance, so
  // this branch affects the other axes alone.
  if (std::fabs(point.x - ref.x) < tol && std::fabs(point.y - ref.y) < tol) offset = axisSub(ref, g->startPos);
  offset.x = target.x - moveGrabPoint.x;
  offset.y = target.y - moveGrabPoint.y;
  bool moves = false;
  // One axis beyond 1.2 tol is enough to count as a move: with tol 0.5, a shift of 0.6 or less on
  // every axis is dropped.
  for (int a = 0; a < 6; ++a) moves = moves || std::fabs(offset.at(a)) > 1.2 * tol;
  if (!moves || !isFiniteAxis(offset)) return dropPreviews();

  if (copy) {
    auto cmd = std::make_unique<COpCopyCmd>(*this);
    // Copies are appended, so their indices run from the old size upward: with 10 graphs and two
    // selected they become 10 and 11. The loop runs over sel, a separate list, so growing graphs
    // doesn't disturb it.
    const int first = static_cast<int>(graphs.size());
    cmd->firstIndex = first;
    for (IGraph* s : sel) {
      s->setSelected(false);
      // The same raw pointer goes into the drawing and into the command.
      IGraph* c = s->clone().release();
      c->translate6d(offset);
      c->setSelected(true);
      graphs.push_back(c);
      cmd->graphs.push_back(c);
    }
    selection.clear();
    for (int i = first; i < static_cast<int>(graphs.size()); ++i) selection.push_back(i);
    noteDrawingChanged();
    getCmdDeque().push(std::move(cmd));
  } else {
    auto cmd = std::make_unique<COpTranslateCmd>(*this);
    for (IGraph* s : sel) {
      // The graphs are moved directly; the command records the offset and the graphs it was
      // applied to.
      s->translate6d(offset);
      cmd->graphs.push_back(s);
      s->setSelected(false);
      s->setSelected(true);
    }
    cmd->offset6d = offset;
    cmd->is6d = true;
    getCmdDeque().push(std::move(cmd));
  }
  resetTree();
  refreshBounds();
  return true;
}

// ---- Dragging a vertex ----

bool CGraphManager::beginHandleDrag(const Point2d& point, double tol) {
  dragging = false;
  std::vector<IGraph*> sel;
  selectedGraphs(sel);
  // The first primitive that accepts the point is taken, so one vertex is dragged at a time even
  // where several selected contours meet.
  for (IGraph* s : sel) {
    CGlyContour* c = asContour(s);
    if (!c) continue;
    for (size_t b = 0; b < c->elements.size(); ++b) {
      IEditableGlyph& p = *c->elements[b].primitive;
      if (!p.beginDrag(point, tol)) continue;
      const int nb = neighbourOf(*c, b, p.grabIndex());
      // The neighbour shares this vertex and is grabbed too; otherwise the contour would open at
      // the joint.
      if (nb >= 0) c->elements[nb].primitive->beginDrag(point, tol);
      dragging = true;
      return true;
    }
  }
  return false;
}

bool CGraphManager::dragHandleTo(const Point2d& point) {
  if (!dragging) return false;
  std::vector<IGraph*> sel;
  selectedGraphs(sel);
  for (IGraph* s : sel) {
    CGlyContour* c = asContour(s);
    if (!c) continue;
    for (size_t b = 0; b < c->elements.size(); ++b) {
      IEditableGlyph& p = *c->elements[b].primitive;
      // No pointer to the grabbed primitive is kept between calls. It is found again as the first
      // one that accepts a target, and its grab index leads to the neighbour once more.
      if (!p.setHandleTarget(point)) continue;
      const int nb = neighbourOf(*c, b, p.grabIndex());
      if (nb >= 0) c->elements[nb].primitive->setHandleTarget(point);
      return true;
    }
  }
  return false;
}

bool CGraphManager::endHandleDrag(const Point2d& point) {
  if (!dragging) return false;
  dragging = false;
  std::vector<IGraph*> sel;
  selectedGraphs(sel);
  for (IGraph* s : sel) {
    CGlyContour* c = asContour(s);
    if (!c) continue;
    for (size_t b = 0; b < c->elements.size(); ++b) {
      IEditableGlyph* p = c->elements[b].primitive.get();
      // A null command means this primitive was not the one being dragged, so the search goes on.
      std::unique_ptr<CEditCmd> first = makeEditCommand(p, point);
      if (!first) continue;
      // Both edits go into one group, so a single undo moves the vertex back on both sides of the
      // joint.
      auto group = std::make_unique<CEditCmdArrayCmd>(c);
      group->add(std::move(first));
      const int nb = neighbourOf(*c, b, p->grabIndex());
      if (nb >= 0) group->add(makeEditCommand(c->elements[nb].primitive.get(), point));
      getCmdDeque().push(std::move(group));
      c->update();
      resetTree();
      refreshBounds();
      noteDrawingChanged();
      return true;
    }
  }
  return false;
}

// ---- Manual ordering and picking ----

bool CGraphManager::moveHitGraphTo(int index, const Point2d& point, double tol) {
  if (index < 0 || static_cast<size_t>(index) >= graphs.size()) return false;
  for (int i : pickCandidates(point, tol)) {
    // Graphs before index are left alone, so a caller can fix the order from the front, one
    // position at a time.
    if (i < index || !graphs[i] || !graphs[i]->hitTest(point, tol)) continue;
    // Moves graph i to index and shifts those between back by one: for A B C D E with index 1 and
    // i 4, the order becomes A E B C D. With i equal to index nothing moves, but the result is
    // still true.
    std::rotate(graphs.begin() + index, graphs.begin() + i, graphs.begin() + i + 1);
    noteDrawingChanged();
    return true;
  }
  return false;
}

// On a hit, outIndex is a position in jobContours, not in graphs, and point is moved onto the
// path. On a miss the three outputs keep their values.
bool CGraphManager::pickJobContour(int& outIndex, double& outFraction, Point2d& point, double tol) {
  // Only contours still in the drawing (a job list can outlive a contour deleted with its
  // command) whose bounds come near the point.
  std::unordered_set<const IGraph*> near;
  for (int i : pickCandidates(point, tol)) {
    if (graphs[i]) near.insert(graphs[i]);
  }
  if (near.empty()) return false;
  for (size_t k = 0; k < jobContours.size(); ++k) {
    CGlyContour* c = jobContours[k];
    // The lookup in near compares the pointer's value and must come before c->elements is read,
    // since a job entry may point to a contour that no longer exists.
    if (!c || !near.count(c) || c->elements.empty()) continue;
    Point2d foot;
    double fraction = 0.0;
    if (c->hitTestPath2d(&foot, &fraction, point, tol, false)) {
      outIndex = static_cast<int>(k);
      outFraction = fraction;
      point = foot;
      return true;
    }
  }
  return false;
}

// Transforms and list edits of the graph manager; each records one command.
#include <algorithm>
#include <cmath>

#include "app/core/LoadProgress.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"

namespace {

// Just below 0.01, so a shift of 0.01 counts as a move and one of 0.005 doesn't.
constexpr double kMoveLimit = 0.0099;
// Serves as the tolerance for factors and also as the smallest shift that alignSelection applies.
constexpr double kFactorTol = 0.00001;

// A factor that scales: above 0.00001 and not within 0.00001 of 1.
bool effective(double f) { return f > kFactorTol && std::fabs(1.0 - f) > kFactorTol; }

// The contour smoothing step applied to each copy; it changes nothing.
bool smoothContourStep(CGlyContour&, double) { return false; }

}  // namespace

// One axis beyond the limit is enough. An offset that isn't finite counts as no move.
bool CGraphManager::movesXY(const Point2d& offset) {
  return offset.isFinite() && (std::fabs(offset.x) > kMoveLimit || std::fabs(offset.y) > kMoveLimit);
}

void CGraphManager::translateXY(const Point2d& offset, bool selectionOnly) {
  if (!movesXY(offset)) return;
  translateGraphs({offset.x, offset.y, 0, 0, 0, 0}, false, selectionOnly);
}

void CGraphManager::translate6d(const AxisPosition& offset, bool selectionOnly, bool withTeachPoints) {
  // An offset that isn't finite is dropped before it can reach the coordinates, and one too small
  // on all six axes records no command.
  if (!isFiniteAxis(offset)) return;
  bool moves = false;
  for (int a = 0; a < 6; ++a) moves = moves || std::fabs(offset.at(a)) > kMoveLimit;
  if (!moves) return;
  translateGraphs(offset, true, selectionOnly, withTeachPoints);
}

// The shared path of both translations. It moves the graphs itself and then pushes a command that
// holds the offset and the graphs moved, so undo has what it needs to take the same distance back.
void CGraphManager::translateGraphs(const AxisPosition& offset, bool allAxes, bool selectionOnly,
                                    bool withTeachPoints) {
  std::vector<IGraph*> list;
  targetGraphs(list, selectionOnly);
  if (list.empty()) return;
  // Moving part of the drawing changes how the graphs lie to each other, which makes the tree
  // stale. When every graph moves by the same offset their arrangement is unchanged and the tree
  // is kept.
  if (selectionOnly && list.size() < graphs.size()) resetTree();
  const Point2d xy = xyOf(offset);
  auto cmd = std::make_unique<COpTranslateCmd>(*this);
  AxisPosition before;
  // The first graph serves as the probe: its start is read before and after the move, and the
  // difference is what the taught points follow. This reading must come before the loop below.
  list.front()->getStartPosition(before);
  for (IGraph* g : list) {
    if (allAxes) {
      g->translate6d(offset);
    } else {
      g->translateXY(xy);
    }
    cmd->graphs.push_back(g);
  }
  if (withTeachPoints) {
    // The taught points move as far as the drawing did, and back with it on undo.
    AxisPosition after;
    list.front()->getStartPosition(after);
    const AxisPosition shift = axisSub(after, before);
    // If the probe didn't move, the taught points stay put and the command isn't told to move them
    // on undo.
    if (!isNearAxis(shift, AxisPosition{}, 1e-9)) {
      teachProgram.translate(shift);
      cmd->teachOffset = shift;
      cmd->movesTeach = true;
    }
  }
  if (allAxes) {
    cmd->offset6d = offset;
  } else {
    cmd->xyOffset = xy;
  }
  // Tells the command which of the two offset fields was filled.
  cmd->is6d = allAxes;
  getCmdDeque().push(std::move(cmd));
  refreshBounds();
}

// Records a translation without performing one, so the graphs must already have been moved by this
// offset. Calling it before the move would make undo shift them the wrong way from where they
// were.
void CGraphManager::recordTranslationXY(const Point2d& offset) {
  if (graphs.empty()) return;
  auto cmd = std::make_unique<COpTranslateCmd>(*this);
  cmd->graphs = graphs;
  cmd->xyOffset = offset;
  cmd->is6d = false;
  getCmdDeque().push(std::move(cmd));
}

void CGraphManager::rotate(double angleDeg, bool selectionOnly) {
  if (!std::isfinite(angleDeg)) return;
  Rect2d box;
  // The box covers the same graphs that are turned, so a selection turns about its own centre and
  // not that of the drawing.
  computeBounds(box, selectionOnly);
  // Degrees become radians here, so 90 gives about 1.5708; the command stores the radian value.
  const double angle = angleDeg * 0.017453292519943295;
  auto cmd = std::make_unique<COpRotateCmd>(*this, box.centre(), angle);
  std::vector<IGraph*> list;
  targetGraphs(list, selectionOnly);
  for (IGraph* g : list) {
    // Uses the centre held by the command, so the recorded and the applied turn can't differ.
    g->rotate(cmd->centre, angle);
    cmd->graphs.push_back(g);
  }
  resetTree();
  refreshBounds();
  getCmdDeque().push(std::move(cmd));
}

void CGraphManager::mirror(bool direction) {
  std::vector<IGraph*> list;
  selectedGraphs(list);
  if (list.empty()) return;
  Rect2d box;
  // The centre is fixed before the first graph is mirrored. Taking it inside the loop would let it
  // drift as the graphs move.
  computeBounds(box, true);
  auto cmd = std::make_unique<COpMirrorCmd>(*this);
  cmd->centre = box.centre();
  cmd->direction = direction;
  for (IGraph* g : list) {
    g->mirror(cmd->centre, direction);
    cmd->graphs.push_back(g);
  }
  resetTree();
  refreshBounds();
  getCmdDeque().push(std::move(cmd));
}

void CGraphManager::alignSelection(unsigned mode) {
  std::vector<IGraph*> list;
  selectedGraphs(list);
  // Aligning needs a second graph to align to. As mode is unsigned, this one comparison also keeps
  // out values beyond the last known mode.
  if (list.size() < 2 || mode > AlignCentre) return;
  Rect2d all;
  // Measured once before anything moves, so each graph is aligned to the same edges whatever its
  // place in the list.
  computeBounds(all, true);
  auto cmd = std::make_unique<COpAlignCmd>(*this);
  for (IGraph* g : list) {
    const Rect2d& b = g->bounds;
    double dx = 0.0, dy = 0.0;
    switch (mode) {
      // The shift is the common edge minus the graph's own: with a common left edge at 10 and a
      // graph starting at 25, dx is -15.
      case AlignLeft: dx = all.minX - b.minX; break;
      case AlignRight: dx = all.maxX - b.maxX; break;
      case AlignHorizontalCentre: dx = (all.minX + all.maxX) / 2 - (b.minX + b.maxX) / 2; break;
      case AlignTop: dy = all.maxY - b.maxY; break;
      case AlignBottom: dy = all.minY - b.minY; break;
      case AlignVerticalCentre: dy = (all.minY + all.maxY) / 2 - (b.minY + b.maxY) / 2; break;
      default:
        dx = (all.minX + all.maxX) / 2 - (b.minX + b.maxX) / 2;
        dy = (all.minY + all.maxY) / 2 - (b.minY + b.maxY) / 2;
        break;
    }
    // Graphs already in place are left out of the command. graphs and offsets grow together, so
    // entry k of one belongs to entry k of the other.
    if (std::fabs(dx) > kFactorTol || std::fabs(dy) > kFactorTol) {
      g->translateXY({dx, dy});
      cmd->graphs.push_back(g);
      cmd->offsets.push_back({dx, dy});
    }
  }
  resetTree();
  getCmdDeque().push(std::move(cmd));
  refreshBounds();
}

void CGraphManager::scaleSelection(int anchor, const AxisPosition& factors) {
  if (selection.empty()) return;
  bool any = false;
  for (int a = 0; a < 6; ++a) any = any || effective(factors.at(a));
  if (!any) return;
  // The anchor is taken from the selection's extent, and this point stays where it is while the
  // rest scales about it.
  scaleGraphs(getAnchorPoint(anchor, true), factors, true);
}

// Takes one of two routes: a single factor for all axes, or one factor per axis. On the second,
// graphs with arcs may be swapped for spline copies, which is why indices are collected and not
// just pointers.
void CGraphManager::scaleGraphs(const AxisPosition& centre, const AxisPosition& factorsIn, bool selectionOnly) {
  if (!isFiniteAxis(centre) || !isFiniteAxis(factorsIn)) return;
  std::vector<int> indices;
  if (selectionOnly) {
    for (int i : selection) {
      if (i >= 0 && static_cast<size_t>(i) < graphs.size() && graphs[i]) indices.push_back(i);
    }
  } else {
    for (size_t i = 0; i < graphs.size(); ++i) {
      if (graphs[i]) indices.push_back(static_cast<int>(i));
    }
  }
  if (indices.empty()) return;
  // An ineffective factor counts as 1, so no axis is flattened by a factor near 0.
  AxisPosition f;
  bool any = false;
  for (int a = 0; a < 6; ++a) {
    // So 0, a negative value and 1.000005 all become 1, while 0.5 passes through unchanged.
    f.at(a) = effective(factorsIn.at(a)) ? factorsIn.at(a) : 1.0;
    any = any || f.at(a) != 1.0;
  }
  if (!any) return;
  bool uniform = true;
  // All six factors must agree, the rotary ones included. Factors 2, 2, 1, 1, 1, 1 are therefore
  // not uniform and go through the per-axis route below.
  for (int a = 1; a < 6; ++a) uniform = uniform && std::fabs(f.at(a) - f.x) <= kFactorTol;
  if (uniform) {
    // A graph refuses a uniform factor below 0.001; so does the operation.
    if (f.x < 0.001) return;
    auto cmd = std::make_unique<COpScaleCmd>(*this);
    cmd->centre = centre;
    cmd->factor = f.x;
    for (int i : indices) {
      graphs[i]->scale(centre, f.x);
      cmd->graphs.push_back(graphs[i]);
    }
    getCmdDeque().push(std::move(cmd));
    refreshBounds();
    return;
  }
  // With different x and y factors a circular arc becomes part of an ellipse, which an arc can't
  // describe. Where x and y agree, arcs remain arcs even if z differs.
  const bool uneven = std::fabs(f.x - f.y) > kFactorTol;
  auto cmd = std::make_unique<COpScale2Cmd>(*this);
  cmd->centre = centre;
  cmd->factors = f;
  // The scaling is carried out below and not through redo, so the command is marked as already
  // done.
  cmd->applied = true;
  bool replaced = false;
  for (int i : indices) {
    IGraph* g = graphs[i];
    if (uneven && g->hasArcs()) {
      IGraph* copy = g->clone().release();
      // The copy stands for the graph: references by id keep naming it.
      copy->graphId = g->graphId;
      copy->graphFlag = g->graphFlag;
      // Arcs must become splines before the uneven factors are applied. The conversion works on
      // the copy, so the original keeps its arcs for undo.
      copy->arcsToSplines();
      copy->scaleAxes(centre, f);
      g->setSelected(false);
      copy->setSelected(true);
      cmd->replaced.push_back(g);
      cmd->copies.push_back(copy);
      // The copy takes the same slot, so the order and the selected indices remain valid.
      graphs[i] = copy;
      replaced = true;
    } else {
      g->scaleAxes(centre, f);
      cmd->graphs.push_back(g);
    }
  }
  // The tree named the replaced graphs.
  if (replaced) resetTree();
  noteDrawingChanged();
  getCmdDeque().push(std::move(cmd));
  refreshBounds();
}

void CGraphManager::reverseSelection() {
  std::vector<IGraph*> list;
  selectedGraphs(list);
  if (list.empty()) return;
  auto cmd = std::make_unique<COpReverseContourCmd>(*this);
  for (IGraph* g : list) {
    // Reversing changes the direction of travel and not the shape, so bounds and tree aren't
    // refreshed.
    g->reverse();
    cmd->graphs.push_back(g);
  }
  getCmdDeque().push(std::move(cmd));
}

bool CGraphManager::deleteSelection() {
  if (selection.empty()) return false;
  std::vector<int> indices;
  indices.reserve(selection.size());
  for (int i : selection) {
    if (i >= 0 && static_cast<size_t>(i) < graphs.size()) indices.push_back(i);
  }
  std::sort(indices.begin(), indices.end());
  // With duplicates removed, a graph can't be handed to the command twice.
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  auto cmd = std::make_unique<COpDeleteCmd>(*this);
  for (int i : indices) {
    IGraph* g = graphs[i];
    if (!g) continue;
    g->deselectHandles();
    g->setSelected(false);
    // The graph isn't destroyed here: the command receives it with its list index, so it can be
    // put back in its old place.
    cmd->add(g, i);
  }
  selection.clear();
  // Reached when the selection named nothing but empty slots or positions out of range; nothing is
  // recorded.
  if (cmd->graphs.empty()) return false;
  cmd->redo();
  getCmdDeque().push(std::move(cmd));
  resetTree();
  refreshBounds();
  return true;
}

void CGraphManager::autoSort(int type) {
  // The type is kept even when there are too few graphs to sort.
  sortType = type;
  if (graphs.size() < 2) return;
  deselectAll();
  auto cmd = std::make_unique<COpAutoSortCmd>(*this);
  // This copy is what undo returns to, and it also holds the graphs while the list is emptied for
  // sorting.
  cmd->oldOrder = graphs;
  // The sort walks the tree, so an empty one is filled first. A tree still standing is used as it
  // is, which means edits that make it stale must reset it.
  if (contourTree.isEmpty()) {
    resetTree();
    contourTree.insertAll(graphs);
    contourTree.setDepths(1, nullptr);
  }
  // sortContours fills this list with the new order, so it has to start empty.
  graphs.clear();
  std::vector<IGraph*> reversed;
  linkerPlan.sortContours(graphs, reversed, contourTree.root(), type);
  // The order must hold exactly the graphs it started with; anything else keeps the old order.
  std::vector<IGraph*> before = cmd->oldOrder, after = graphs;
  // Comparing the pointers in sorted order ignores the sequence and shows up a graph that is
  // missing, doubled or foreign: A B C against A C C differs.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  if (before != after) {
    graphs = cmd->oldOrder;
    resetTree();
    noteDrawingChanged();
    return;
  }
  contourTree.sorted = true;
  cmd->newOrder = graphs;
  cmd->reversed = std::move(reversed);
  noteDrawingChanged();
  getCmdDeque().push(std::move(cmd));
}

bool CGraphManager::smoothContours(bool allGraphs, double tolerance) {
  std::vector<CGlyContour*> candidates;
  // Collects contours that report a need for smoothing at this tolerance; null graphs and other
  // glyph types are passed over.
  auto consider = [&](IGraph* g) {
    if (g && g->type == GlyphType::Contour && static_cast<CGlyContour*>(g)->needsSmoothing(tolerance)) {
      candidates.push_back(static_cast<CGlyContour*>(g));
    }
  };
  if (allGraphs) {
    for (IGraph* g : graphs) consider(g);
  } else {
    std::vector<IGraph*> list;
    selectedGraphs(list);
    for (IGraph* g : list) consider(g);
  }
  // Comes after the candidates are gathered, because collecting from the selection needs it
  // intact. The selection is cleared even if no candidate was found.
  deselectAll();
  if (candidates.empty()) return false;
  std::vector<CGlyContour*> copies;
  copies.reserve(candidates.size());
  for (CGlyContour* c : candidates) {
    CGlyContour* copy = c->cloneContour().release();
    // The copy takes over the id and flag, so references by id still find the contour after the
    // swap.
    copy->graphId = c->graphId;
    copy->graphFlag = c->graphFlag;
    smoothContourStep(*copy, tolerance);
    copies.push_back(copy);
  }
  // The lists run in parallel, copy k standing for candidate k. The swap is done before the
  // command exists, hence its applied mark below.
  replaceContours(candidates, copies);
  auto cmd = std::make_unique<COpSmoothContourCmd>(*this);
  cmd->replaced = candidates;
  cmd->copies = copies;
  cmd->applied = true;
  getCmdDeque().push(std::move(cmd));
  return true;
}

// Deletes a contour when a later one covers it, so the last of a group survives: of three equal
// contours, the first falls to the second and the second to the third. The list must own its
// contours, as they are deleted here.
bool CGraphManager::removeDuplicateContours(std::vector<CGlyContour*>& list, double t) {
  bool removed = false;
  for (size_t i = 0; i < list.size(); ++i) {
    importTickEvery(ImportStage::Joining, i, list.size());
    CGlyContour* a = list[i];
    if (!a) continue;
    for (size_t j = i + 1; j < list.size(); ++j) {
      const CGlyContour* b = list[j];
      if (!b) continue;
      // The cheap tests on length and box come first, so the costly element comparison runs for
      // likely pairs alone.
      if (!(std::fabs(a->xyLength - b->xyLength) < t)) continue;
      if (!(std::fabs(b->bounds.maxX - a->bounds.maxX) <= t && std::fabs(b->bounds.maxY - a->bounds.maxY) <= t &&
            std::fabs(b->bounds.minX - a->bounds.minX) <= t && std::fabs(b->bounds.minY - a->bounds.minY) <= t)) {
        continue;
      }
      if (!b->coversElements(a->elements, t)) continue;
      delete a;
      // The slot is emptied but not erased, so the indices of the running loops stay valid; the
      // gaps are closed at the end.
      list[i] = nullptr;
      removed = true;
      break;
    }
  }
  if (removed) list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
  return removed;
}

// Removes open contours whose elements another contour covers, whether that one is open or closed.
// Unlike the duplicate search it looks at the whole list, because the covering contour may also
// stand earlier.
bool CGraphManager::removeCoveredOpenContours(std::vector<CGlyContour*>& list, double t) {
  bool removed = false;
  for (size_t i = 0; i < list.size(); ++i) {
    importTickEvery(ImportStage::Joining, i, list.size());
    CGlyContour* a = list[i];
    if (!a || a->closed == 1) continue;
    // The box is drawn in by t, so a cover may fall slightly short of it: with t 0.1, a box from
    // 10 to 20 becomes 10.1 to 19.9, and a cover from 10.05 to 19.95 passes.
    double left = a->bounds.minX + t, right = a->bounds.maxX - t;
    double bottom = a->bounds.minY + t, top = a->bounds.maxY - t;
    // A box narrower than 2 t turns inside out when drawn in. A vertical line at x = 5 with t 0.1
    // gives 5.1 and 4.9; swapped, the cover must reach beyond 4.9 and 5.1.
    if (left > right) std::swap(left, right);
    if (bottom > top) std::swap(bottom, top);
    for (size_t j = 0; j < list.size(); ++j) {
      const CGlyContour* b = list[j];
      // A removed contour can't serve as a cover. Of two equal open contours the first is deleted,
      // and its empty slot then keeps the second from being deleted as well.
      if (j == i || !b) continue;
      if (!(b->bounds.minX < left && right < b->bounds.maxX && b->bounds.minY < bottom && top < b->bounds.maxY)) {
        continue;
      }
      if (!b->coversElements(a->elements, t)) continue;
      delete a;
      list[i] = nullptr;
      removed = true;
      break;
    }
  }
  if (removed) list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
  return removed;
}

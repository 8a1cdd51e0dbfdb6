/*
 * Repeats and reverts edits of the drawing by two means. Commands that change the graph list keep
 * both sides of the change and a flag telling which side is in the drawing: redo and undo swap the
 * sides through the manager and flip the flag, and the destructor reads it to decide what to
 * delete. The others keep plain pointers to graphs they never delete, and either apply a transform
 * and its inverse or write back stored old and new values. Positions and transforms are relative
 * to the present state, so undo and redo must run in strict stack order.
 */
#include "app/model/drawing/OperationCmds.h"

#include <algorithm>

namespace {

// Clearing the list afterwards leaves no dangling pointers behind; null entries do no harm, as
// deleting null does nothing.
template <class T>
void deleteAll(std::vector<T*>& list) {
  for (size_t i = list.size(); i-- > 0;) delete list[i];
  list.clear();
}

AxisPosition negated(const AxisPosition& p) { return {-p.x, -p.y, -p.z, -p.a, -p.b, -p.c}; }

// Each graph's layer, and its members' layers where a list is given.
void applyLayers(const std::vector<IGraph*>& graphs, const std::vector<int>& layers,
                 const std::vector<std::vector<int>>& memberLayers) {
  // The shorter list sets the end, so graphs without a recorded layer keep the one they have.
  for (size_t i = 0; i < graphs.size() && i < layers.size(); ++i) {
    IGraph* g = graphs[i];
    if (!g) continue;
    if (i < memberLayers.size() && !memberLayers[i].empty()) {
      g->setLayerFromList(memberLayers[i]);
      // Written straight to the field after the list call, so the member layers just set stay as
      // they are. A group on layer 3 with members on 1 and 2 gets all three values back, where one
      // setLayer(3) could not tell the members apart.
      g->layer = layers[i];
    } else {
      g->setLayer(layers[i]);
    }
  }
}

// One switch list of a contour (CraftOpen or CraftClose) with its cached points.
void setCraftList(CGlyContour& c, int mode, const std::vector<PositionCraft>& list) {
  // Any mode other than CraftOpen ends up in the close list, so callers must sort out the fixed
  // positions first.
  if (mode == CraftOpen) {
    c.extras().openCrafts = list;
    c.updateCraftPoints(1);
  } else {
    c.extras().closeCrafts = list;
    c.updateCraftPoints(2);
  }
  // Comes last because the list just stored may be empty, as when undo takes away a contour's
  // first switch points.
  c.dropEmptyExtras();
}

}  // namespace

COperationCmd::COperationCmd(CGraphManager& m) : manager(&m) { kind = 2; }
COperationCmd::~COperationCmd() = default;

// ---- Create ----

COpCreateCmd::COpCreateCmd(CGraphManager& m) : COperationCmd(m) {}
// inDrawing starts out true, so the contour must already be in the graph list; otherwise nobody
// would delete it.
COpCreateCmd::COpCreateCmd(CGraphManager& m, CGlyContour* c, int i) : COperationCmd(m), contour(c), index(i) {}

COpCreateCmd::~COpCreateCmd() {
  if (!inDrawing) delete contour;
}

// The flag makes a repeated redo harmless: the contour cannot enter the list twice.
void COpCreateCmd::redo() {
  if (inDrawing) return;
  if (contour) {
    // An index beyond the list appends, so the contour is never left without an owner.
    const int n = static_cast<int>(manager->graphs.size());
    manager->insertGraph(contour, index >= 0 && index <= n ? index : -1);
  }
  inDrawing = true;
}

void COpCreateCmd::undo() {
  if (!inDrawing) return;
  std::vector<IGraph*>& g = manager->graphs;
  if (g.empty()) return;
  // Done while the contour is still in the list and alive, before its place is taken away.
  manager->clearCatchAndSelection();
  // Looks the contour up by pointer instead of relying on the stored index, then records where it
  // was found so that redo puts it back there. When it is not found, inDrawing stays true and the
  // destructor leaves the contour alone.
  for (size_t i = g.size(); i-- > 0;) {
    if (g[i] == contour) {
      manager->removeAt(static_cast<int>(i));
      index = static_cast<int>(i);
      inDrawing = false;
      return;
    }
  }
}

// ---- Delete ----

COpDeleteCmd::COpDeleteCmd(CGraphManager& m) : COperationCmd(m) {}

COpDeleteCmd::~COpDeleteCmd() {
  if (applied) deleteAll(graphs);
}

// Only records the pair; the graph leaves the list in redo. Both lists grow together, so
// indices[i] belongs to graphs[i], and callers must add in ascending index order. Until redo has
// run, applied is false and the destructor deletes nothing.
void COpDeleteCmd::add(IGraph* graph, int index) {
  graphs.push_back(graph);
  indices.push_back(index);
}

void COpDeleteCmd::redo() {
  if (graphs.empty()) return;
  // Removes by position, not by pointer, so the list must stand as it did when the indices were
  // taken.
  manager->removeEach(indices);
  applied = true;
}

void COpDeleteCmd::undo() {
  manager->insertEach(graphs, indices);
  applied = false;
}

// ---- Copy ----

COpCopyCmd::COpCopyCmd(CGraphManager& m) : COperationCmd(m) {}

// The reverse of the delete command: here the graphs are outside the drawing after undo, not after
// redo.
COpCopyCmd::~COpCopyCmd() {
  if (!applied) deleteAll(graphs);
}

void COpCopyCmd::redo() {
  if (graphs.empty()) return;
  const int n = static_cast<int>(manager->graphs.size());
  manager->insertGraphs(graphs, std::clamp(firstIndex, 0, n));
  applied = true;
}

void COpCopyCmd::undo() {
  if (graphs.empty()) return;
  const int n = static_cast<int>(manager->graphs.size());
  // Takes out as many graphs as were copied, starting at firstIndex and cut off at the list's end.
  // With 10 graphs, firstIndex 7 and 3 copies the range is 7 to 10. The copies must still stand
  // together there.
  const int from = std::clamp(firstIndex, 0, n);
  manager->removeRange(from, std::min(n, from + static_cast<int>(graphs.size())));
  applied = false;
}

// ---- Split ----

COpSplitContourCmd::COpSplitContourCmd(CGraphManager& m) : COperationCmd(m) {}

COpSplitContourCmd::~COpSplitContourCmd() {
  if (applied) {
    delete whole;
  } else {
    delete firstPiece;
    delete secondPiece;
  }
}

// Sets applied as well, so it expects the pieces to be in the drawing already and the whole
// contour to be out of it.
void COpSplitContourCmd::set(CGlyContour* w, CGlyContour* first, CGlyContour* second, int i) {
  whole = w;
  firstPiece = first;
  secondPiece = second;
  index = i;
  applied = true;
}

void COpSplitContourCmd::redo() {
  applied = true;
  // Both pieces get the same index, the second one first, so that inserting the first piece pushes
  // the second one up. With index 4 the whole leaves place 4 and the pieces stand at 4 and 5, the
  // two places undo removes.
  manager->spliceGraphs({index}, {secondPiece, firstPiece}, {index, index});
}

void COpSplitContourCmd::undo() {
  applied = false;
  manager->spliceGraphs({index, index + 1}, {whole}, {index});
}

// ---- Switch ----

COpSwitchGraphCmd::COpSwitchGraphCmd(CGraphManager& m) : COperationCmd(m) {}

COpSwitchGraphCmd::~COpSwitchGraphCmd() {
  if (applied) {
    deleteAll(removed);
  } else {
    deleteAll(inserted);
  }
}

void COpSwitchGraphCmd::setRemoved(const std::vector<IGraph*>& g, const std::vector<int>& i) {
  removed = g;
  removedIndices = i;
}

void COpSwitchGraphCmd::setInserted(const std::vector<IGraph*>& g, const std::vector<int>& i) {
  inserted = g;
  insertedIndices = i;
}

void COpSwitchGraphCmd::redo() {
  manager->spliceGraphs(removedIndices, inserted, insertedIndices);
  applied = true;
}

// The same splice with the two sides exchanged. Each index list therefore serves both for
// inserting its graphs and for finding them again, and must match its graph list entry by entry.
void COpSwitchGraphCmd::undo() {
  manager->spliceGraphs(insertedIndices, removed, removedIndices);
  applied = false;
}

// ---- Smooth ----

COpSmoothContourCmd::COpSmoothContourCmd(CGraphManager& m) : COperationCmd(m) {}

COpSmoothContourCmd::~COpSmoothContourCmd() {
  if (applied) {
    deleteAll(replaced);
  } else {
    deleteAll(copies);
  }
}

void COpSmoothContourCmd::redo() {
  manager->replaceContours(replaced, copies);
  applied = true;
}

void COpSmoothContourCmd::undo() {
  manager->replaceContours(copies, replaced);
  applied = false;
}

// ---- Geometry ----

COpTranslateCmd::COpTranslateCmd(CGraphManager& m) : COperationCmd(m) {}

void COpTranslateCmd::redo() {
  for (size_t i = graphs.size(); i-- > 0;) {
    IGraph* g = graphs[i];
    if (!g) continue;
    if (is6d) {
      g->translate6d(offset6d);
    } else {
      g->translateXY(xyOffset);
    }
  }
  // Outside the loop, since the taught points move once per command, however many graphs there
  // are.
  if (movesTeach) manager->teachProgram.translate(teachOffset);
}

void COpTranslateCmd::undo() {
  for (size_t i = graphs.size(); i-- > 0;) {
    IGraph* g = graphs[i];
    if (!g) continue;
    if (is6d) {
      g->translate6d(negated(offset6d));
    } else {
      g->translateXY({-xyOffset.x, -xyOffset.y});
    }
  }
  if (movesTeach) manager->teachProgram.translate(negated(teachOffset));
  // A second pass for contours with extras. Placements are restored from visionPlacements only
  // when the counts agree: 3 and 3 are copied back, while 3 and 0 leave the current ones. The copy
  // must come before the clear, and redo does not rebuild what is dropped here.
  for (size_t i = graphs.size(); i-- > 0;) {
    IGraph* g = graphs[i];
    if (!g || g->type != GlyphType::Contour) continue;
    auto* c = static_cast<CGlyContour*>(g);
    if (!c->hasExtras()) continue;
    ContourExtras& x = c->extras();
    x.subGraphOutline.clear();
    if (x.subGraphPlacements.size() == x.visionPlacements.size()) x.subGraphPlacements = x.visionPlacements;
    x.visionPlacements.clear();
  }
}

COpRotateCmd::COpRotateCmd(CGraphManager& m) : COperationCmd(m) {}
COpRotateCmd::COpRotateCmd(CGraphManager& m, const Point2d& c, double a) : COperationCmd(m), centre(c), angle(a) {}

void COpRotateCmd::redo() {
  for (size_t i = graphs.size(); i-- > 0;) {
    if (graphs[i]) graphs[i]->rotate(centre, angle);
  }
}

// Turns the present geometry back instead of restoring saved coordinates, so rounding may leave
// tiny differences.
void COpRotateCmd::undo() {
  for (size_t i = graphs.size(); i-- > 0;) {
    if (graphs[i]) graphs[i]->rotate(centre, -angle);
  }
}

COpMirrorCmd::COpMirrorCmd(CGraphManager& m) : COperationCmd(m) {}

void COpMirrorCmd::redo() {
  for (size_t i = graphs.size(); i-- > 0;) {
    if (graphs[i]) graphs[i]->mirror(centre, direction);
  }
}

// Mirroring twice about the same centre and direction gives the starting shape, so no inverse is
// needed.
void COpMirrorCmd::undo() { redo(); }

COpReverseContourCmd::COpReverseContourCmd(CGraphManager& m) : COperationCmd(m) {}

void COpReverseContourCmd::redo() {
  for (size_t i = graphs.size(); i-- > 0;) {
    if (graphs[i]) graphs[i]->reverse();
  }
}

void COpReverseContourCmd::undo() { redo(); }

COpAlignCmd::COpAlignCmd(CGraphManager& m) : COperationCmd(m) {}

void COpAlignCmd::redo() {
  // The same bound is used in undo, so a graph without an offset is moved in neither direction.
  for (size_t i = std::min(graphs.size(), offsets.size()); i-- > 0;) {
    if (graphs[i]) graphs[i]->translateXY(offsets[i]);
  }
}

void COpAlignCmd::undo() {
  for (size_t i = std::min(graphs.size(), offsets.size()); i-- > 0;) {
    if (graphs[i]) graphs[i]->translateXY({-offsets[i].x, -offsets[i].y});
  }
}

COpScaleCmd::COpScaleCmd(CGraphManager& m) : COperationCmd(m) {}

void COpScaleCmd::redo() {
  for (size_t i = graphs.size(); i-- > 0;) {
    if (!graphs[i]) continue;
    graphs[i]->scale(centre, factor);
    graphs[i]->setSelected(false);
  }
}

void COpScaleCmd::undo() {
  // Written as a negation so that NaN is turned away along with zero and negative factors.
  if (!(factor > 0.0)) return;
  // The exact inverse; IGraph::scale refuses factors below 0.001, which would keep a large scale.
  const double k = 1.0 / factor;
  // A factor of 4000 gives 0.00025 on all six axes, a value that scale would refuse.
  const AxisPosition inverse{k, k, k, k, k, k};
  for (size_t i = graphs.size(); i-- > 0;) {
    if (!graphs[i]) continue;
    graphs[i]->setSelected(false);
    graphs[i]->scaleAxes(centre, inverse);
  }
}

COpScale2Cmd::COpScale2Cmd(CGraphManager& m) : COperationCmd(m) {}

COpScale2Cmd::~COpScale2Cmd() {
  if (applied) {
    deleteAll(replaced);
  } else {
    deleteAll(copies);
  }
}

void COpScale2Cmd::redo() {
  applied = true;
  for (size_t i = graphs.size(); i-- > 0;) {
    if (!graphs[i]) continue;
    graphs[i]->scaleAxes(centre, factors);
    graphs[i]->setSelected(false);
  }
  // The copies already carry the scaling, so they are only swapped in; the loop above must not
  // include them. The selection then passes from the replaced graphs to the copies, and undo
  // passes it back.
  manager->replaceGraphs(replaced, copies);
  for (size_t i = std::min(copies.size(), replaced.size()); i-- > 0;) {
    if (copies[i]) copies[i]->setSelected(true);
    if (replaced[i]) replaced[i]->setSelected(false);
  }
}

void COpScale2Cmd::undo() {
  applied = false;
  AxisPosition inverse;
  for (int a = 0; a < 6; ++a) {
    const double f = factors.at(a);
    // Factors 2 and 0.5 become 0.5 and 2. The threshold keeps the division away from zero: at or
    // below it the inverse is 1, which leaves the axis unscaled.
    inverse.at(a) = f > 0.00001 ? 1.0 / f : 1.0;
  }
  for (size_t i = graphs.size(); i-- > 0;) {
    if (!graphs[i]) continue;
    graphs[i]->scaleAxes(centre, inverse);
    graphs[i]->setSelected(false);
  }
  manager->replaceGraphs(copies, replaced);
  for (size_t i = std::min(copies.size(), replaced.size()); i-- > 0;) {
    if (copies[i]) copies[i]->setSelected(false);
    if (replaced[i]) replaced[i]->setSelected(true);
  }
}

// ---- Contour attributes ----

COpStartPosCmd::COpStartPosCmd(CGraphManager& m) : COperationCmd(m) {}

void COpStartPosCmd::redo() {
  if (contour) contour->setStartFraction(newFraction);
}

void COpStartPosCmd::undo() {
  if (contour) contour->setStartFraction(oldFraction);
}

COpGraphLayerCmd::COpGraphLayerCmd(CGraphManager& m) : COperationCmd(m) {}

void COpGraphLayerCmd::redo() { applyLayers(graphs, newLayers, newMemberLayers); }

void COpGraphLayerCmd::undo() { applyLayers(graphs, oldLayers, oldMemberLayers); }

COpOverCutContourCmd::COpOverCutContourCmd(CGraphManager& m) : COperationCmd(m) {}

void COpOverCutContourCmd::set(const std::vector<CGlyContour*>& c, const std::vector<double>& o,
                               const std::vector<double>& n) {
  contours = c;
  oldOverCuts = o;
  newOverCuts = n;
}

void COpOverCutContourCmd::redo() {
  for (size_t i = 0; i < contours.size() && i < newOverCuts.size(); ++i) {
    if (contours[i]) contours[i]->setOverCut(newOverCuts[i]);
  }
}

void COpOverCutContourCmd::undo() {
  for (size_t i = 0; i < contours.size() && i < oldOverCuts.size(); ++i) {
    if (contours[i]) contours[i]->setOverCut(oldOverCuts[i]);
  }
}

COpAutoSortCmd::COpAutoSortCmd(CGraphManager& m) : COperationCmd(m) {}

// The reversal loop is the same in redo and undo, because turning a graph twice restores its
// direction; only the order handed to the manager differs.
void COpAutoSortCmd::redo() {
  for (IGraph* g : reversed) {
    if (g) g->reverse();
  }
  manager->setOrder(newOrder);
}

void COpAutoSortCmd::undo() {
  for (IGraph* g : reversed) {
    if (g) g->reverse();
  }
  manager->setOrder(oldOrder);
}

COpCtPosCraftCmd::COpCtPosCraftCmd(CGraphManager& m) : COperationCmd(m) {}

// Serves both directions: the flag picks the new or the old lists, and mode decides whether crafts
// or fixed positions are written. A contour with no entry in the chosen list is left untouched.
void COpCtPosCraftCmd::apply(bool after) {
  const auto& crafts = after ? newCrafts : oldCrafts;
  const auto& fixed = after ? newFixed : oldFixed;
  for (size_t i = 0; i < contours.size(); ++i) {
    CGlyContour* c = contours[i];
    if (!c) continue;
    if (mode == CraftOpen || mode == CraftClose) {
      if (i < crafts.size()) setCraftList(*c, mode, crafts[i]);
    } else {
      if (i >= fixed.size()) continue;
      c->extras().fixedPositions = fixed[i];
      // Follows the assignment because the cached points derive from the positions just stored.
      c->updateFixedPositionPoints();
      c->dropEmptyExtras();
    }
  }
}

void COpCtPosCraftCmd::redo() { apply(true); }
void COpCtPosCraftCmd::undo() { apply(false); }

COpCtDOPortCmd::COpCtDOPortCmd(CGraphManager& m) : COperationCmd(m) {}

COpCtDOPortCmd::COpCtDOPortCmd(CGraphManager& m, CGlyContour* c, std::vector<PositionCraft> oldOpenList,
                               std::vector<PositionCraft> oldCloseList, std::vector<PositionCraft> newOpenList,
                               std::vector<PositionCraft> newCloseList)
    : COperationCmd(m),
      contour(c),
      oldOpen(std::move(oldOpenList)),
      oldClose(std::move(oldCloseList)),
      newOpen(std::move(newOpenList)),
      newClose(std::move(newCloseList)) {}

void COpCtDOPortCmd::redo() {
  if (!contour) return;
  // Each call fetches the extras anew, so no reference outlives the cleanup at the end of the
  // first one.
  setCraftList(*contour, CraftOpen, newOpen);
  setCraftList(*contour, CraftClose, newClose);
}

void COpCtDOPortCmd::undo() {
  if (!contour) return;
  setCraftList(*contour, CraftOpen, oldOpen);
  setCraftList(*contour, CraftClose, oldClose);
}

COpVisionHeightCmd::COpVisionHeightCmd(CGraphManager& m) : COperationCmd(m) {}

void COpVisionHeightCmd::set(CGlyContour* c, const VisionData* oldV, const HeightAdjustData* oldH,
                             const VisionData* newV, const HeightAdjustData* newH) {
  contour = c;
  // Values are copied, so the pointers need to be valid only during this call. With just an old or
  // just a new value the part is skipped, since it could not be both reverted and repeated.
  hasVision = oldV && newV;
  if (hasVision) {
    oldVision = *oldV;
    newVision = *newV;
  }
  hasHeight = oldH && newH;
  if (hasHeight) {
    oldHeight = *oldH;
    newHeight = *newH;
  }
}

void COpVisionHeightCmd::redo() {
  if (!contour) return;
  if (hasVision) contour->vision = newVision;
  if (hasHeight) contour->height = newHeight;
}

// Writes back only the flagged parts, so a command holding height data alone leaves the contour's
// vision data as it is.
void COpVisionHeightCmd::undo() {
  if (!contour) return;
  if (hasVision) contour->vision = oldVision;
  if (hasHeight) contour->height = oldHeight;
}

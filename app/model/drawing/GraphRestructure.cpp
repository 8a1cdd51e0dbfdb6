// Re-dividing the drawing's paths: cutting a contour in two, joining selected contours end to
// end, breaking contours into one contour per primitive, replacing the drawing by the teach
// program's contours, and selecting short graphs.
#include <algorithm>
#include <array>
#include <cmath>

#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditableSegment.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"

namespace {

// Gives null for a null graph as well as for another glyph type, so callers can filter with one
// test. The static cast relies on the type tag alone.
CGlyContour* asContour(IGraph* g) {
  return g && g->type == GlyphType::Contour ? static_cast<CGlyContour*>(g) : nullptr;
}

// The selected indices, ascending, each once.
std::vector<int> sortedSelection(const CGraphManager& m) {
  // Indices out of range and empty slots are dropped here, so callers can use graphs[s[k]] without
  // testing it again. The result can be shorter than the selection.
  std::vector<int> s;
  s.reserve(m.selection.size());
  for (int i : m.selection) {
    if (i >= 0 && static_cast<size_t>(i) < m.graphs.size() && m.graphs[i]) s.push_back(i);
  }
  std::sort(s.begin(), s.end());
  s.erase(std::unique(s.begin(), s.end()), s.end());
  return s;
}

// A new contour holding one primitive, with the source's tolerance and layer.
std::unique_ptr<CGlyContour> pieceContour(std::unique_ptr<IEditableGlyph> primitive, const CGlyContour& source) {
  auto c = std::make_unique<CGlyContour>(source.joinTolerance);
  c->appendElement(std::move(primitive), false);
  c->setLayer(source.layer);
  c->update();
  return c;
}

AxisPosition withXY(AxisPosition pose, const Point2d& p) {
  pose.x = p.x;
  pose.y = p.y;
  return pose;
}

// The primitive of one polyline piece, at the polyline's z and rotary axes.
std::unique_ptr<IEditableGlyph> piecePrimitive(const PolyPiece& piece, const AxisPosition& pose) {
  // The ends take x and y from the piece and the other axes from pose. If the primitive refuses
  // the geometry the result is null, and the caller leaves that piece out.
  if (piece.isArc) {
    auto a = std::make_unique<CEditableArc>();
    if (!a->setArc(ArcSpec{piece.arc, withXY(pose, piece.arc.startPoint), withXY(pose, piece.arc.endPoint)})) {
      return nullptr;
    }
    return a;
  }
  auto s = std::make_unique<CEditableSegment>();
  if (!s->setEnds(withXY(pose, piece.line.start), withXY(pose, piece.line.end))) return nullptr;
  return s;
}

// True when exploding would give at least two pieces: two or more elements, or a single polyline
// with two or more pieces. A lone segment or arc gives false, so it is not replaced by an equal
// copy of itself.
bool breaksUp(const CGlyContour& c) {
  if (c.elements.size() >= 2) return true;
  if (c.elements.size() != 1) return false;
  const IEditableGlyph& g = *c.elements.front().primitive;
  return g.type == GlyphType::Lwpoly && static_cast<const CEditableLwpoly&>(g).pieces().size() >= 2;
}

}  // namespace

// Cuts the first contour in list order that the point hits far enough from its ends, then returns.
// A contour hit too close to an end is passed over and the search goes on with the next one.
bool CGraphManager::splitAt(const Point2d& point, double tol) {
  if (!point.isFinite() || !std::isfinite(tol)) return false;
  for (size_t i = 0; i < graphs.size(); ++i) {
    CGlyContour* whole = asContour(graphs[i]);
    if (!whole) continue;
    // The cut keeps 3 tol (at least 0.2 mm) from either end, never more than 30 % of the path.
    const double margin = std::min(std::max(3.0 * tol, 0.2) / whole->pathLength, 0.3);
    double f = 0.0;
    // With tol 0.1 and a path of 10, the margin is 0.3 / 10 = 0.03, so f must lie between 0.03 and
    // 0.97. A path of 0.5 would give 0.6, which no f could satisfy, hence the cap at 0.3.
    if (!whole->hitTestPath2d(nullptr, &f, point, tol, false) || !(margin < f && f < 1.0 - margin)) continue;
    std::vector<std::unique_ptr<IEditableGlyph>> a, b;
    whole->extractRange(a, 0.0, f);
    whole->extractRange(b, f, 1.0);
    auto first = std::make_unique<CGlyContour>(whole->joinTolerance);
    auto second = std::make_unique<CGlyContour>(whole->joinTolerance);
    first->appendElements(a, true);
    second->appendElements(b, true);
    first->setLayer(whole->layer);
    second->setLayer(whole->layer);
    auto cmd = std::make_unique<COpSplitContourCmd>(*this);
    // The halves leave their unique_ptrs here and go to the command as raw pointers, together with
    // the whole contour and its list index.
    cmd->set(whole, first.release(), second.release(), static_cast<int>(i));
    // Read before the flag is cleared, because it helps decide below whether the index list is
    // rebuilt.
    const bool wasSelected = whole->selected;
    whole->setSelected(false);
    // The list is changed through the command's own redo, so the first cut and a later redo follow
    // the same path.
    cmd->redo();
    getCmdDeque().push(std::move(cmd));
    resetTree();
    // The indices after the cut moved by one.
    if (wasSelected || !selection.empty()) rebuildSelection();
    return true;
  }
  return false;
}

// Joins clones and leaves the originals unaltered, so the command can swap originals for results.
// Once past the size test the selection is emptied, even when nothing joins and the result is
// false.
bool CGraphManager::mergeSelection() {
  if (selection.size() < 2) return false;
  const std::vector<int> s = sortedSelection(*this);
  const size_t n = s.size();
  std::vector<std::unique_ptr<IGraph>> copies(n);
  std::vector<char> joined(n, 0);
  for (size_t k = 0; k < n; ++k) {
    copies[k] = graphs[s[k]]->clone();
    graphs[s[k]]->setSelected(false);
  }
  selection.clear();
  auto contourAt = [&](size_t k) { return asContour(copies[k].get()); };
  // Works from the back, offering each contour to the nearest earlier one first. A chain thus
  // collapses forward: if C joins B and B joins A, C goes into B's copy, and that copy, now
  // holding both, goes into A's.
  for (size_t b = n; b-- > 1;) {
    CGlyContour* later = contourAt(b);
    if (!later) continue;
    for (size_t a = b; a-- > 0;) {
      CGlyContour* earlier = contourAt(a);
      if (!earlier) continue;
      if (earlier->joinContour(*later, true)) {
        later->elements.clear();
        // The empty slot tells the loop below that this source was absorbed and has no result of
        // its own.
        copies[b].reset();
        joined[a] = joined[b] = 1;
        break;
      }
    }
  }
  std::vector<IGraph*> removed, inserted;
  std::vector<int> removedAt, insertedAt;
  int absorbed = 0;
  for (size_t k = 0; k < n; ++k) {
    if (joined[k]) {
      removed.push_back(graphs[s[k]]);
      removedAt.push_back(s[k]);
    }
    if (!copies[k]) {
      ++absorbed;
      continue;
    }
    // The result of joins takes the place of the earliest of its sources.
    if (joined[k]) {
      inserted.push_back(copies[k].release());
      // Insert positions count the list after the swap, so each absorbed source before k lowers
      // them by one. With sources 2, 5, 7, 9, where 5 joins 2 and 9 joins 7, the results go to 2
      // and 7 - 1 = 6.
      insertedAt.push_back(s[k] - absorbed);
    }
  }
  if (inserted.empty()) return false;
  auto cmd = std::make_unique<COpSwitchGraphCmd>(*this);
  cmd->setRemoved(removed, removedAt);
  cmd->setInserted(inserted, insertedAt);
  cmd->redo();
  getCmdDeque().push(std::move(cmd));
  resetTree();
  return true;
}

bool CGraphManager::explodeSelection() {
  if (selection.empty()) return false;
  const std::vector<int> s = sortedSelection(*this);
  std::vector<IGraph*> removed;
  std::vector<int> removedAt;
  for (int i : s) {
    graphs[i]->setSelected(false);
    CGlyContour* c = asContour(graphs[i]);
    if (c && breaksUp(*c)) {
      removed.push_back(c);
      removedAt.push_back(i);
    }
  }
  // The selection is gone from here on, also when no contour breaks up and the function returns
  // false.
  selection.clear();
  if (removed.empty()) return false;
  std::vector<std::unique_ptr<CGlyContour>> made;
  std::vector<int> madeAt;
  int shift = 0;
  for (size_t k = 0; k < removed.size(); ++k) {
    const auto& whole = static_cast<const CGlyContour&>(*removed[k]);
    auto add = [&](std::unique_ptr<IEditableGlyph> p) {
      if (!p) return;
      made.push_back(pieceContour(std::move(p), whole));
      // Positions are those in the finished list. A contour at 4 with three pieces fills 4, 5 and
      // 6 and leaves shift at 2, so a contour at 6 starts its pieces at 6 + 2 = 8.
      madeAt.push_back(removedAt[k] + shift);
      ++shift;
    };
    for (const ContourElement& e : whole.elements) {
      const IEditableGlyph& g = *e.primitive;
      if (g.type == GlyphType::Lwpoly) {
        const auto& poly = static_cast<const CEditableLwpoly&>(g);
        for (const PolyPiece& piece : poly.pieces()) add(piecePrimitive(piece, poly.start()));
      } else {
        // Cloned, since the whole contour keeps its elements and is handed to the command as a
        // removed graph.
        add(g.clone());
      }
    }
    // The pieces take the contour's place.
    --shift;
  }
  if (made.empty()) return false;
  std::vector<IGraph*> inserted;
  inserted.reserve(made.size());
  for (auto& c : made) inserted.push_back(c.release());
  auto cmd = std::make_unique<COpSwitchGraphCmd>(*this);
  cmd->setRemoved(removed, removedAt);
  cmd->setInserted(inserted, madeAt);
  cmd->redo();
  getCmdDeque().push(std::move(cmd));
  resetTree();
  return true;
}

// Builds the new contours before touching the old ones, so an empty result returns false with the
// drawing unchanged. Up to four values are used as radii; missing ones stay 0 and further ones are
// ignored.
bool CGraphManager::replaceWithTeachContours(int rotaryMask, const std::vector<double>& values) {
  std::array<double, 4> radii{};
  for (size_t k = 0; k < radii.size() && k < values.size(); ++k) radii[k] = values[k];
  std::vector<std::unique_ptr<CGlyContour>> built;
  teachProgram.buildContours(built, rotaryMask, radii);
  built.erase(std::remove(built.begin(), built.end(), nullptr), built.end());
  if (built.empty()) return false;
  // Commands may name the graphs deleted here.
  if (this == &getGraphManager()) getCmdDeque().clear();
  // The selection holds indices and the job list holds pointers into the graphs, so both are
  // emptied before the graphs are deleted.
  selection.clear();
  jobContours.clear();
  resetTree();
  for (size_t k = graphs.size(); k-- > 0;) delete graphs[k];
  graphs.clear();
  graphs.reserve(built.size());
  for (auto& c : built) graphs.push_back(c.release());
  refreshBounds();
  noteDrawingChanged();
  noteEdited();
  // No command is pushed for this replacement, so the change is counted here instead.
  ++unrecordedChanges;
  return true;
}

// Selects graphs shorter than 5.0, or, when exactly one shorter graph is selected, those up to
// about its size: a reference of 2.3 gives a limit of 2.4. The limit is worked out before the
// selection is cleared.
void CGraphManager::selectSmall() {
  double limit = 5.0;
  if (selection.size() == 1) {
    const int i = selection.front();
    if (i >= 0 && static_cast<size_t>(i) < graphs.size() && graphs[i] && graphs[i]->pathLength < 5.0) {
      limit = graphs[i]->pathLength + 0.1;
    }
  }
  clearCatchAndSelection();
  for (size_t i = 0; i < graphs.size(); ++i) {
    if (graphs[i] && graphs[i]->pathLength < limit) {
      graphs[i]->setSelected(true);
      selection.push_back(static_cast<int>(i));
    }
  }
}

// Copying the selection: once to a point, as a matrix of rows and columns, or as a circle of
// copies about the centre of an arc-shaped contour. The copies go to the end of the drawing as one
// COpCopyCmd.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "app/core/SysParaHost.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"
#include "platform/MemInfo.h"

namespace {

// The selected graphs in selection order.
std::vector<IGraph*> selectedList(const CGraphManager& m) {
  std::vector<IGraph*> out;
  out.reserve(m.selection.size());
  for (int i : m.selection) {
    // Stale indices and null entries are skipped, so the result can be shorter than the selection,
    // or empty. Callers therefore test this list and not the selection.
    if (i >= 0 && static_cast<size_t>(i) < m.graphs.size() && m.graphs[i]) out.push_back(m.graphs[i]);
  }
  return out;
}

// The list must not be empty, since front() is read unchecked; both callers return before this
// when nothing is selected.
Rect2d unionBounds(const std::vector<IGraph*>& list) {
  Rect2d box = list.front()->bounds;
  for (size_t k = 1; k < list.size(); ++k) box.include(list[k]->bounds);
  return box;
}

// Copies made so far; deleted unless handed on.
struct CopyList {
  std::vector<IGraph*> graphs;
  ~CopyList() {
    for (IGraph* g : graphs) delete g;
  }
  // The exchange leaves this list empty, so the destructor no longer deletes the graphs handed on.
  std::vector<IGraph*> release() { return std::exchange(graphs, {}); }
};

GraphSetting graphSettings() {
  const SysParaBlock* block = getSysParaBlock();
  return block ? block->graph : GraphSetting{};
}

// The matrix would need more than half of the available memory: the estimate
// bytes x columns x rows, compared without overflow.
bool exceedsMemory(uint64_t bytes, uint64_t cells) {
  // Where the platform cannot tell the available memory, the copy is let through.
  const std::optional<uint64_t> available = platform::memAvailableBytes();
  if (!available || cells == 0) return false;
  // Dividing the limit instead of multiplying the estimate cannot overflow. With 8000 bytes
  // available and 4 cells the bound is 4000 / 4 = 1000, so 1000 bytes per cell pass and 1001 do
  // not.
  return bytes > (*available / 2) / cells;
}

}  // namespace

bool CGraphManager::copySelectionTo(const Point2d& point) {
  const std::vector<IGraph*> sources = selectedList(*this);
  if (sources.empty() || !point.isFinite()) return false;
  const Rect2d box = unionBounds(sources);
  // The minimum corner of the common box lands on the point, and all copies share one offset, so
  // their arrangement is kept. A corner at (10, 20) and a point at (15, 18) give (5, -2).
  const Point2d offset{point.x - box.minX, point.y - box.minY};
  CopyList copies;
  // Reserving first means push_back cannot throw after release() has let go of a copy, which would
  // otherwise leak.
  copies.graphs.reserve(sources.size());
  for (IGraph* g : sources) {
    std::unique_ptr<IGraph> copy = g->clone();
    copy->translateXY(offset);
    copies.graphs.push_back(copy.release());
  }
  for (IGraph* g : sources) g->setSelected(false);
  for (IGraph* c : copies.graphs) c->setSelected(true);
  auto cmd = std::make_unique<COpCopyCmd>(*this);
  cmd->applied = true;
  // Read before insertGraphs lengthens the list: the old size is the index of the first copy.
  cmd->firstIndex = static_cast<int>(graphs.size());
  cmd->graphs = copies.release();
  insertGraphs(cmd->graphs, cmd->firstIndex);
  selection.clear();
  // The copies stand together at the end, so with 10 graphs before and 3 copies the selection
  // becomes 10, 11, 12. This reads cmd and so must come before it is moved into the deque.
  for (size_t k = 0; k < cmd->graphs.size(); ++k) selection.push_back(cmd->firstIndex + static_cast<int>(k));
  getCmdDeque().push(std::move(cmd));
  return true;
}

ArrayCopyResult CGraphManager::arrayCopy() {
  const GraphSetting s = graphSettings();
  const std::vector<IGraph*> sources = selectedList(*this);
  CopyList copies;
  try {
    if (s.ArrayType != 1) {
      // Matrix: a serpentine of rows and columns, the sources' own place left out.
      // Counts beyond the rows' range (1 to 10000) are held to it.
      const int64_t rows = std::clamp(s.ArrayRowNum, 1, 10000), cols = std::clamp(s.ArrayColNum, 1, 10000);
      const double sx = s.ColDir != 0 ? 1.0 : -1.0, sy = s.RowDir != 0 ? 1.0 : -1.0;
      double dx = s.ColGapVct * sx, dy = s.RowGapVct * sy;
      if (sources.empty()) return ArrayCopyNothingSelected;
      uint64_t bytes = 0;
      // A negative size counts as zero; cast directly, it would wrap to a huge number.
      for (const IGraph* g : sources) bytes += static_cast<uint64_t>(std::max(0, g->memorySize()));
      if (exceedsMemory(bytes, static_cast<uint64_t>(rows) * static_cast<uint64_t>(cols))) return ArrayCopyNoMemory;
      // With this type the gap lies between the boxes; otherwise it is the whole pitch from one
      // copy to the next. A box 30 wide with a gap of 5 and ColDir 0 gives dx = -30 - 5 = -35.
      if (s.OffsetType == 1) {
        const Rect2d box = unionBounds(sources);
        dx = (box.maxX - box.minX) * sx + dx;
        dy = (box.maxY - box.minY) * sy + dy;
      }
      copies.graphs.reserve(sources.size() * static_cast<size_t>(rows * cols - 1));
      for (int64_t r = 0; r < rows; ++r) {
        for (int64_t c = 0; c < cols; ++c) {
          if (r == 0 && c == 0) continue;
          // Odd rows run backwards, so each row starts in the column where the last one ended.
          // With 3 columns the order is 1, 2, then 2, 1, 0, then 0, 1, 2.
          const int64_t column = r % 2 == 0 ? c : cols - 1 - c;
          const Point2d offset{static_cast<double>(column) * dx, static_cast<double>(r) * dy};
          for (const IGraph* g : sources) {
            std::unique_ptr<IGraph> copy = g->clone();
            copy->translateXY(offset);
            copies.graphs.push_back(copy.release());
          }
        }
      }
    } else {
      // Loop: copies turned about the centre of the longest arc-shaped contour, which is not
      // copied itself.
      if (sources.size() < 2) return ArrayCopyNoBase;
      std::vector<IGraph*> work = sources;
      const CGlyContour* base = nullptr;
      Point2d centre;
      double longest = 0.0;
      for (const IGraph* g : work) {
        if (g->type != GlyphType::Contour) continue;
        const auto* c = static_cast<const CGlyContour*>(g);
        ArcGeom arc;
        // The strict comparison keeps the earliest selected of equally long contours and passes
        // over one of zero length.
        if (contourAsArc(*c, &arc) && c->xyLength > longest) {
          longest = c->xyLength;
          base = c;
          centre = arc.centre;
        }
      }
      if (!base) return ArrayCopyNoBase;
      work.erase(std::find(work.begin(), work.end(), base));
      std::vector<double> angles;
      const double sector = s.LoopArraySectorCentralAngle;
      if (s.LoopArrayLoyoutType == 0) {
        const int count = s.LoopArrayNum;
        if (count >= 2) {
          // Near a full turn the last copy would fall on the source, so the sector is split into
          // count steps: 4 over 360 degrees gives 90, 180, 270. A smaller sector has a copy at its
          // far end: 4 over 90 gives 30, 60, 90.
          const double step = std::fabs(sector) > 355.0 ? sector / count : sector / (count - 1);
          for (int k = 1; k < count; ++k) angles.push_back(k * step);
        }
      } else {
        const double sign = sector > 0.0 ? 1.0 : -1.0;
        double limit = std::fabs(sector);
        // Stops short of a full turn so that no copy lands back on the source: a sector of 360 is
        // cut to 356.4, and a step of 90 yields 90, 180, 270.
        const double top = 360.0 - std::max(0.01 * limit, 0.5);
        if (limit > top) limit = top;
        const double step = s.LoopArraySpaceAngle;
        // A step outside its row's range (1 to 360 degrees) would never end the list.
        if (step >= 0.01 && std::isfinite(limit)) {
          for (int k = 1; k * step < limit; ++k) angles.push_back(sign * k * step);
        }
      }
      // Returning here leaves the drawing, the selection and the command deque untouched.
      if (angles.empty()) return ArrayCopyDone;
      copies.graphs.reserve(angles.size() * work.size());
      for (double degrees : angles) {
        const double angle = degrees * 0.017453292519943295;
        for (const IGraph* g : work) {
          std::unique_ptr<IGraph> copy = g->clone();
          // Each copy is turned from the source's own position by the full angle, so rounding does
          // not build up from copy to copy.
          copy->rotate(centre, angle);
          copies.graphs.push_back(copy.release());
        }
      }
    }
  } catch (const std::bad_alloc&) {
    // The copies made so far go; the drawing stays as it was.
    return ArrayCopyNoMemory;
  } catch (const std::length_error&) {
    // reserve throws this when the count exceeds what a vector can hold; it is reported like
    // exhausted memory.
    return ArrayCopyNoMemory;
  }
  auto cmd = std::make_unique<COpCopyCmd>(*this);
  cmd->applied = true;
  cmd->firstIndex = static_cast<int>(graphs.size());
  cmd->graphs = copies.release();
  clearCatchAndSelection();
  insertGraphs(cmd->graphs, cmd->firstIndex);
  getCmdDeque().push(std::move(cmd));
  return ArrayCopyDone;
}

// Tells whether all elements lie on one circle, within the join tolerance, and if so merges them
// into a single arc in radians whose end is not below its start. `out` may be null and is written
// only on success.
bool CGraphManager::contourAsArc(const CGlyContour& contour, ArcGeom* out) {
  if (contour.elements.empty()) return false;
  std::vector<ArcGeom> arcs;
  for (const ContourElement& e : contour.elements) {
    const IEditableGlyph& g = *e.primitive;
    const bool reversed = e.direction < 0;
    auto take = [&](ArcGeom a) {
      // Swapped ends give a reversed arc a sweep of opposite sign, which the sum below relies on.
      if (reversed) std::swap(a.startAngle, a.endAngle);
      arcs.push_back(a);
    };
    switch (g.type) {
      case GlyphType::Circle: {
        const auto& c = static_cast<const CEditableCircle&>(g);
        arcs.push_back(ArcGeom::make(c.centre(), c.radius(), 0.0, 6.283185307179586));
        break;
      }
      case GlyphType::Arc: take(static_cast<const CEditableArc&>(g).arc()); break;
      case GlyphType::Lwpoly: {
        const std::vector<PolyPiece>& pieces = static_cast<const CEditableLwpoly&>(g).pieces();
        for (size_t k = 0; k < pieces.size(); ++k) {
          // A reversed polyline is walked from its last piece, so that the first arc collected is
          // the one the contour starts with.
          const PolyPiece& piece = pieces[reversed ? pieces.size() - 1 - k : k];
          if (!piece.isArc) return false;
          take(piece.arc);
        }
        break;
      }
      default: return false;
    }
  }
  if (arcs.empty()) return false;
  const ArcGeom& first = arcs.front();
  const double tol = contour.joinTolerance;
  double sweep = 0.0;
  for (const ArcGeom& a : arcs) {
    // Written as a negated "within tolerance" so that a NaN centre or radius is rejected too.
    if (!(std::fabs(a.centre.x - first.centre.x) <= tol && std::fabs(a.centre.y - first.centre.y) <= tol &&
          std::fabs(a.radius - first.radius) <= tol)) {
      return false;
    }
    sweep += a.endAngle - a.startAngle;
  }
  ArcGeom result = first;
  result.endAngle = result.startAngle + sweep;
  // A negative total sweep is turned round: start 1 and sweep -2 become -1 to 1. Start -2 and
  // sweep -2 give -4 to -2, which is below -pi and so moves up a turn to about 2.28 to 4.28.
  if (result.endAngle < result.startAngle) {
    const double oldStart = result.startAngle;
    result.startAngle += sweep;
    result.endAngle = oldStart;
    if (result.startAngle < -3.14159265358979323846) {
      result.startAngle += 6.283185307179586;
      result.endAngle += 6.283185307179586;
    }
  }
  if (out) *out = result;
  return true;
}

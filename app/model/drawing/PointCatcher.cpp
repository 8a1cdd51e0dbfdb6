/*
 * Snaps a cursor to graph handles, paths, the machine position or alignment lines, and turns
 * clicks into selection changes. Searches walk indices in ascending order and take the first graph
 * that answers, not the closest; except for the selected-only key search, those indices come from
 * candidates, which refills one shared scratch list. Most catches save the marks before searching,
 * so marksChanged can compare afterwards, and catchPoint alone feeds its hits back into the
 * tracked points.
 */
#include "app/model/drawing/PointCatcher.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/model/Graph.h"
#include "app/model/drawing/GraphPickIndex.h"

namespace {

bool near(double a, double b, double tol) { return std::fabs(a - b) <= tol; }

// Compares pair by pair, so the same two points in swapped order count as different. Line flags
// must match exactly, coordinates only to 0.01.
bool sameTracked(const std::vector<TrackedPoint>& a, const std::vector<TrackedPoint>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].horizontalLine != b[i].horizontalLine || a[i].verticalLine != b[i].verticalLine) return false;
    if (!near(a[i].x, b[i].x, 0.01) || !near(a[i].y, b[i].y, 0.01)) return false;
  }
  return true;
}

// A handle of the graph near the cursor, else the cursor's foot on the graph's path.
bool catchOnGraph(Point2d& out, const IGraph& g, const Point2d& cursor, double tol) {
  AxisPosition handle;
  // The handle goes first: a cursor within reach of both gets the handle's exact position instead
  // of an arbitrary spot on the path beside it.
  if (g.hitHandle(handle, cursor, tol)) {
    out = xyOf(handle);
    return true;
  }
  Point2d foot;
  if (g.hitTestPath2d(&foot, nullptr, cursor, tol, false)) {
    out = foot;
    return true;
  }
  return false;
}

}  // namespace

bool findIntIndex(int& out, const std::vector<int>& list, int value) {
  const auto it = std::find(list.begin(), list.end(), value);
  if (it == list.end()) return false;
  out = static_cast<int>(it - list.begin());
  return true;
}

CPointCatcher::CPointCatcher() = default;

void CPointCatcher::setCatchMark(const std::optional<Point2d>& point, bool shown) {
  if (point) {
    markPoint = *point;
    markShown = true;
  } else {
    // The old position stays, so showing the mark without a point brings it back where it last
    // was.
    markShown = shown;
  }
}

bool CPointCatcher::marksChanged() const {
  const bool same = near(markPoint.x, savedMarkPoint.x, 0.01) && near(markPoint.y, savedMarkPoint.y, 0.01) &&
                    markShown == savedMarkShown && sameTracked(trackedPoints, savedTracked);
  return !same;
}

void CPointCatcher::saveState() {
  savedTracked = trackedPoints;
  savedMarkPoint = markPoint;
  savedMarkShown = markShown;
}

void CPointCatcher::trackPoint(const Point2d& p) {
  // A pointer resting on one handle catches it again and again; without this test the second catch
  // would untrack it. Catching A, A, B, A adds A, ignores the repeat, adds B, then removes A. The
  // empty test lets the same point be tracked again right after the list was cleared.
  if (!trackedPoints.empty() && near(p.x, lastTracked.x, 0.001) && near(p.y, lastTracked.y, 0.001)) return;
  for (size_t k = trackedPoints.size(); k-- > 0;) {
    if (near(trackedPoints[k].x, p.x, 0.01) && near(trackedPoints[k].y, p.y, 0.01)) {
      trackedPoints.erase(trackedPoints.begin() + static_cast<long>(k));
      lastTracked = p;
      return;
    }
  }
  // Leaves just the newest point before the push, so A, B followed by C becomes B, C.
  if (trackedPoints.size() >= 2) trackedPoints.erase(trackedPoints.begin(), trackedPoints.end() - 1);
  trackedPoints.push_back({p.x, p.y, false, false});
  lastTracked = p;
}

const std::vector<int>& CPointCatcher::candidates(const std::vector<IGraph*>& graphs, const Point2d& p,
                                                  double tol) {
  // Without an index, or when it declines the query, every index is listed, so callers must still
  // test each graph themselves. The reference returned is to scratch and is overwritten by the
  // next call: a loop over it must not call candidates again.
  if (!pickIndex || !pickIndex->queryPoint(graphs, p, tol, scratch)) {
    scratch.resize(graphs.size());
    std::iota(scratch.begin(), scratch.end(), 0);
  }
  return scratch;
}

bool CPointCatcher::catchPoint(Point2d& out, const std::vector<IGraph*>& graphs, const std::vector<int>&,
                               const Point2d& cursor, double tol) {
  // Saved before the flags are cleared, so an alignment line that vanishes in this catch also
  // counts as a change.
  saveState();
  for (TrackedPoint& t : trackedPoints) t.horizontalLine = t.verticalLine = false;
  AxisPosition handle;
  for (int i : candidates(graphs, cursor, tol)) {
    const IGraph* g = graphs[i];
    if (g && g->hitHandle(handle, cursor, tol)) {
      out = xyOf(handle);
      trackPoint(out);
      return true;
    }
  }
  // Each axis is tested by itself, so the catch area is a square around the machine position, and
  // a distance of exactly tol misses.
  if (std::fabs(cursor.x - machinePosition.x) < tol && std::fabs(cursor.y - machinePosition.y) < tol) {
    out = xyOf(machinePosition);
    trackPoint(out);
    return true;
  }
  out = cursor;
  bool caught = false;
  // Newest point first, and x and y are aligned independently. With (10, 50) and then (80, 20)
  // tracked, a cursor at (80.3, 49.8) and tolerance 1 takes x 80 from the newer point and y 50
  // from the older, giving the corner (80, 50).
  for (size_t k = trackedPoints.size(); k-- > 0;) {
    if (std::fabs(trackedPoints[k].x - cursor.x) < tol) {
      out.x = trackedPoints[k].x;
      trackedPoints[k].verticalLine = true;
      caught = true;
      break;
    }
  }
  for (size_t k = trackedPoints.size(); k-- > 0;) {
    // A point that already gives x cannot also give y; the second line has to come from the other
    // tracked point.
    if (trackedPoints[k].verticalLine) continue;
    if (std::fabs(trackedPoints[k].y - cursor.y) < tol) {
      out.y = trackedPoints[k].y;
      trackedPoints[k].horizontalLine = true;
      caught = true;
      break;
    }
  }
  return caught;
}

bool CPointCatcher::catchKeyPose(AxisPosition& out, const std::vector<IGraph*>& graphs,
                                 const std::vector<int>& selection, const Point2d& cursor, double tol,
                                 bool selectedOnly) {
  saveState();
  AxisPosition handle;
  if (selectedOnly) {
    // The selection in list order, as the list walk would meet it.
    std::vector<int> order;
    for (int i : selection) {
      // Indices outside the graph list are dropped here because the loop below subscripts with
      // them unchecked.
      if (i >= 0 && static_cast<size_t>(i) < graphs.size()) order.push_back(i);
    }
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    for (int i : order) {
      const IGraph* g = graphs[i];
      if (g && g->hitHandle(handle, cursor, tol)) {
        out = handle;
        return true;
      }
    }
    // A miss ends here and does not fall back to the unselected graphs.
    return false;
  }
  for (int i : candidates(graphs, cursor, tol)) {
    const IGraph* g = graphs[i];
    if (g && g->hitHandle(handle, cursor, tol)) {
      out = handle;
      return true;
    }
  }
  return false;
}

bool CPointCatcher::catchKeyPoint(Point2d& out, const std::vector<IGraph*>& graphs,
                                  const std::vector<int>& selection, const Point2d& cursor, double tol,
                                  bool selectedOnly) {
  AxisPosition pose;
  if (!catchKeyPose(pose, graphs, selection, cursor, tol, selectedOnly)) return false;
  out = xyOf(pose);
  return true;
}

bool CPointCatcher::catchOnContour(Point2d& out, const std::vector<IGraph*>& graphs, const Point2d& cursor,
                                   double tol) {
  saveState();
  for (int i : candidates(graphs, cursor, tol)) {
    const IGraph* g = graphs[i];
    // The bounds test rejects distant contours before their handles and paths are tried, which
    // counts when candidates had to list everything.
    if (!g || g->type != GlyphType::Contour || !g->bounds.containsTol(cursor, tol)) continue;
    if (catchOnGraph(out, *g, cursor, tol)) return true;
  }
  return false;
}

// There is no saveState here, so marksChanged keeps comparing with the state saved by an earlier
// catch.
bool CPointCatcher::catchExcluding(Point2d& out, const std::vector<IGraph*>& graphs,
                                   const std::vector<int>& excluded, const Point2d& cursor, double tol) {
  std::vector<int> skip;
  skip.reserve(excluded.size());
  for (int i : excluded) {
    if (i >= 0 && static_cast<size_t>(i) < graphs.size()) skip.push_back(i);
  }
  // binary_search below needs ascending order; repeated indices do no harm.
  std::sort(skip.begin(), skip.end());
  for (int i : candidates(graphs, cursor, tol)) {
    const IGraph* g = graphs[i];
    if (!g || std::binary_search(skip.begin(), skip.end(), i)) continue;
    if (catchOnGraph(out, *g, cursor, tol)) return true;
  }
  return false;
}

void CPointCatcher::deselectAll(const std::vector<IGraph*>& graphs, std::vector<int>& selection) {
  for (int i : selection) {
    if (i >= 0 && static_cast<size_t>(i) < graphs.size() && graphs[i]) graphs[i]->setSelected(false);
  }
  // The listed graphs are the selected ones (the view rebuilds the list after every undo and
  // redo), so a click costs no walk over the whole drawing.
  selection.clear();
}

// A plain click on a graph makes it the whole selection and answers true even if it already was.
// An additive click toggles the graph: with 2 and 5 selected, clicking 5 leaves 2, while clicking
// 3 gives 2, 3, 5. On empty ground an additive click changes nothing, and a plain one clears the
// selection.
bool CPointCatcher::selectAtPoint(const std::vector<IGraph*>& graphs, std::vector<int>& selection,
                                  const Point2d& cursor, double tol, bool additive) {
  for (int i : candidates(graphs, cursor, tol)) {
    IGraph* g = graphs[i];
    if (!g || !g->hitTest(cursor, tol)) continue;
    if (!additive) {
      // Must come before the graph is selected: if it was already listed, clearing afterwards
      // would switch its flag off again.
      deselectAll(graphs, selection);
      selection.push_back(i);
      g->setSelected(true);
      return true;
    }
    int at = 0;
    if (findIntIndex(at, selection, i)) {
      selection.erase(selection.begin() + at);
      g->setSelected(false);
      return true;
    }
    selection.push_back(i);
    g->setSelected(true);
    std::sort(selection.begin(), selection.end());
    return true;
  }
  if (additive) return false;
  // Read before deselectAll empties the list, otherwise the answer would be false every time.
  const bool had = !selection.empty();
  deselectAll(graphs, selection);
  return had;
}

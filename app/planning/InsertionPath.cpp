#include "app/planning/InsertionPath.h"

#include <algorithm>
#include <cmath>

#include "app/planning/LevelOrder.h"

namespace {

constexpr uint64_t kLabelTop = uint64_t{1} << 63;

// The scan's test for passing over an edge: the offset from its middle less its half extent.
double edgeLowerBound(const Point2d& p, const Point2d& a, const Point2d& b) {
  const double ox = std::fabs(p.x - (a.x + b.x) * 0.5) - std::fabs(a.x - b.x) * 0.5;
  const double oy = std::fabs(p.y - (a.y + b.y) * 0.5) - std::fabs(a.y - b.y) * 0.5;
  return std::max(ox, oy);
}

bool finitePoint(const Point2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

InsertionPath::InsertionPath(const std::vector<Point2d>& points, size_t indexFrom)
    : pts(points), prev(points.size(), -1), next(points.size(), -1) {
  if (points.size() < indexFrom) return;
  Rect2d area{};
  bool first = true;
  for (const Point2d& p : points) {
    if (!finitePoint(p)) return;  // scanned: a grid needs finite points
    if (first) {
      area.minX = area.maxX = p.x;
      area.minY = area.maxY = p.y;
      first = false;
    } else {
      area.include(p);
    }
  }
  label.assign(points.size(), 0);
  seen.assign(points.size(), 0);
  scale = 1.0 + std::max({std::fabs(area.minX), std::fabs(area.maxX), std::fabs(area.minY), std::fabs(area.maxY)});
  roundoff = 1e-12 * scale;
  grid.reset(area, points.size(), 24);
}

Rect2d InsertionPath::edgeBox(int v) const {
  const Point2d& a = pts[prev[v]];
  const Point2d& b = pts[v];
  Rect2d r;
  r.minX = std::min(a.x, b.x);
  r.maxX = std::max(a.x, b.x);
  r.minY = std::min(a.y, b.y);
  r.maxY = std::max(a.y, b.y);
  return r;
}

void InsertionPath::start(const std::vector<int>& ids) {
  head = ids.front();
  tail = ids.back();
  for (size_t i = 0; i < ids.size(); ++i) {
    prev[ids[i]] = i > 0 ? ids[i - 1] : -1;
    next[ids[i]] = i + 1 < ids.size() ? ids[i + 1] : -1;
  }
  count = ids.size();
  if (!indexed()) {
    list = ids;
    return;
  }
  relabel();
  for (size_t i = 1; i < ids.size(); ++i) grid.insert(ids[i], edgeBox(ids[i]));
}

void InsertionPath::relabel() {
  const uint64_t step = (kLabelTop >> 1) / (pts.size() + 1);
  uint64_t l = step;
  for (int v = head; v >= 0; v = next[v]) {
    label[v] = l;
    l += step;
  }
}

void InsertionPath::collect(const Point2d& p, double extra, double& least, std::vector<Found>& found) const {
  // Every edge whose distance lies within `extra` of the least one. An edge or a ring of cells
  // is passed over only when it is clearly farther (by more than the rounding of the distances).
  least = INFINITY;
  found.clear();
  ++stamp;
  auto consider = [&](int v) {
    if (seen[v] == stamp) return;
    seen[v] = stamp;
    const Point2d& a = pts[prev[v]];
    const Point2d& b = pts[v];
    if (edgeLowerBound(p, a, b) - roundoff > least + extra) return;
    const double d = pointSegmentDistance(p, a, b);
    if (d > least + extra) return;
    found.push_back({v, d});
    least = std::min(least, d);
  };
  for (int v : grid.wide()) consider(v);
  const int ci = grid.cellX(p.x), cj = grid.cellY(p.y);
  const int maxRing = std::max({ci, grid.cellsX - 1 - ci, cj, grid.cellsY - 1 - cj});
  for (int r = 0; r <= maxRing; ++r) {
    if (r > 0) {
      // Distance from p to the cells not yet visited (sides without cells beyond do not count).
      double gap = INFINITY;
      if (ci - r >= 0) gap = std::min(gap, p.x - (grid.originX + (ci - r + 1) * grid.cellW));
      if (ci + r < grid.cellsX) gap = std::min(gap, grid.originX + (ci + r) * grid.cellW - p.x);
      if (cj - r >= 0) gap = std::min(gap, p.y - (grid.originY + (cj - r + 1) * grid.cellH));
      if (cj + r < grid.cellsY) gap = std::min(gap, grid.originY + (cj + r) * grid.cellH - p.y);
      if (gap - 4.0 * roundoff > least + extra) break;
    }
    const int i0 = ci - r, i1 = ci + r, j0 = cj - r, j1 = cj + r;
    for (int j = std::max(j0, 0); j <= std::min(j1, grid.cellsY - 1); ++j) {
      const bool edgeRow = j == j0 || j == j1;
      for (int i = std::max(i0, 0); i <= std::min(i1, grid.cellsX - 1); ++i) {
        if (!edgeRow && i != i0 && i != i1) {
          i = std::max(i, i1 - 1);  // inside the ring: on to its right side
          continue;
        }
        for (int v : grid.cell(i, j)) consider(v);
      }
    }
  }
  const double limit = least + extra;
  found.erase(std::remove_if(found.begin(), found.end(), [&](const Found& f) { return f.d > limit; }), found.end());
}

int InsertionPath::nearestEdge(const Point2d& p, double& cost) const {
  if (!indexed()) {
    int best = -1;
    for (size_t i = list.size(); i-- > 1;) {
      const Point2d& a = pts[list[i - 1]];
      const Point2d& b = pts[list[i]];
      if (std::fabs(p.x - (a.x + b.x) * 0.5) - std::fabs(a.x - b.x) * 0.5 >= cost ||
          std::fabs(p.y - (a.y + b.y) * 0.5) - std::fabs(a.y - b.y) * 0.5 >= cost) {
        continue;
      }
      const double d = pointSegmentDistance(p, a, b);
      if (d < cost) {
        cost = d;
        best = list[i];
      }
    }
    return best;
  }
  // The scan's answer without the scan. Edges are taken, from the last to the first, while they
  // come below the cost; the one that ends it lies within a rounding of the least distance D.
  // With a window [D, D + w] that no other distance (nor the given cost) lies just above, every
  // edge outside it is either never taken or taken before the first window edge, which then is
  // taken too; so the scan of the window edges alone, from the cost (or from above the window),
  // ends as the full scan does.
  double window = 1e-9 * scale;
  double least;
  std::vector<Found> found;
  for (;;) {
    collect(p, window + 2.0 * roundoff, least, found);
    if (found.empty()) return -1;
    const double lo = least + window, hi = lo + 2.0 * roundoff;
    bool crowded = cost > lo && cost <= hi;
    for (const Found& f : found) crowded = crowded || f.d > lo;
    if (!crowded) break;
    window *= 8.0;
  }
  std::sort(found.begin(), found.end(), [&](const Found& a, const Found& b) { return label[a.v] > label[b.v]; });
  double best = cost <= least + window ? cost : INFINITY;
  int pick = -1;
  for (const Found& f : found) {
    const Point2d& a = pts[prev[f.v]];
    const Point2d& b = pts[f.v];
    if (std::fabs(p.x - (a.x + b.x) * 0.5) - std::fabs(a.x - b.x) * 0.5 >= best ||
        std::fabs(p.y - (a.y + b.y) * 0.5) - std::fabs(a.y - b.y) * 0.5 >= best) {
      continue;
    }
    if (f.d < best) {
      best = f.d;
      pick = f.v;
    }
  }
  if (pick >= 0) cost = best;
  return pick;
}

int InsertionPath::nearestEdgeFirst(const Point2d& p) const {
  if (!indexed()) {
    int best = -1;
    double least = INFINITY;
    for (size_t i = 1; i < list.size(); ++i) {
      const double d = pointSegmentDistance(p, pts[list[i - 1]], pts[list[i]]);
      if (d < least) {
        least = d;
        best = list[i];
      }
    }
    return best;
  }
  double least;
  std::vector<Found> found;
  collect(p, 0.0, least, found);
  int best = -1;
  for (const Found& f : found) {
    if (f.d == least && (best < 0 || label[f.v] < label[best])) best = f.v;
  }
  return best;
}

void InsertionPath::reset() {
  if (indexed()) {
    for (int v = head; v >= 0;) {
      const int after = next[v];
      if (prev[v] >= 0) grid.remove(v, edgeBox(v));
      prev[v] = next[v] = -1;
      v = after;
    }
  }
  list.clear();
  head = tail = -1;
  count = 0;
}

uint64_t InsertionPath::labelAfter(int v) const {
  const uint64_t step = (kLabelTop >> 1) / (pts.size() + 1);
  return label[v] + std::min(step, (kLabelTop - label[v]) / 2);
}

void InsertionPath::insertBefore(int before, int id) {
  ++count;
  if (!indexed()) {
    if (before < 0) {
      list.push_back(id);
    } else {
      list.insert(std::find(list.begin(), list.end(), before), id);
    }
    head = list.front();
    tail = list.back();
    return;
  }
  if (before < 0) {
    prev[id] = tail;
    next[id] = -1;
    next[tail] = id;
    if (kLabelTop - label[tail] < 2) relabel();
    label[id] = labelAfter(tail);
    tail = id;
    grid.insert(id, edgeBox(id));
    return;
  }
  const int u = prev[before];
  if (u >= 0) grid.remove(before, edgeBox(before));
  prev[id] = u;
  next[id] = before;
  prev[before] = id;
  if (u >= 0) {
    next[u] = id;
  } else {
    head = id;
  }
  const uint64_t lo = u >= 0 ? label[u] : 0;
  if (label[before] - lo < 2) {
    label[id] = 0;
    relabel();
  } else {
    label[id] = lo + (label[before] - lo) / 2;
  }
  if (u >= 0) grid.insert(id, edgeBox(id));
  grid.insert(before, edgeBox(before));
}

std::vector<int> InsertionPath::order() const {
  if (!indexed()) return list;
  std::vector<int> out;
  out.reserve(count);
  for (int v = head; v >= 0; v = next[v]) out.push_back(v);
  return out;
}

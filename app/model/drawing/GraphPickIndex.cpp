/*
 * Answers box and point queries over a list of graph bounds by sorting the graphs into grid cells
 * and looking only at the cells the box touches. A query first rebuilds the grid if the list or
 * the revision changed, then gathers candidates from the cells and merges in the graphs kept apart
 * as too wide or not finite. Building and querying use the same clamped, monotonic cell mapping,
 * so a graph and a box that overlap share at least one cell. Queries write the stamps and the
 * counter, so two must not run on one object at once.
 */
#include "app/model/drawing/GraphPickIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/model/Graph.h"
#include "app/model/drawing/DrawingRevision.h"

namespace {

constexpr int kMaxCellsPerAxis = 2048;
constexpr int kMaxSpan = 64;  // cells a graph may cover before it goes to the large list

bool finiteBox(const Rect2d& r) {
  return std::isfinite(r.minX) && std::isfinite(r.minY) && std::isfinite(r.maxX) && std::isfinite(r.maxY) &&
         r.minX <= r.maxX && r.minY <= r.maxY;
}

bool overlap(const Rect2d& a, const Rect2d& b) {
  return a.maxX >= b.minX && a.minX <= b.maxX && a.maxY >= b.minY && a.minY <= b.maxY;
}

}  // namespace

GraphPickIndex::GraphPickIndex(const std::vector<IGraph*>* list) : owner(list) {}

bool GraphPickIndex::fresh(const std::vector<IGraph*>& graphs) const {
  return built && revision == drawingRevision() && snapshot.size() == graphs.size() &&
         std::memcmp(snapshot.data(), graphs.data(), graphs.size() * sizeof(IGraph*)) == 0;
}

int GraphPickIndex::cellX(double x) const {
  const double f = (x - world.minX) * invW;
  // The negated test also sends NaN to cell 0. The right edge of the world gives f == nx and
  // belongs to the last cell; the clamp comes before the cast, as a huge f would not fit an int.
  if (!(f > 0.0)) return 0;
  return f >= nx ? nx - 1 : static_cast<int>(f);
}

int GraphPickIndex::cellY(double y) const {
  const double f = (y - world.minY) * invH;
  if (!(f > 0.0)) return 0;
  return f >= ny ? ny - 1 : static_cast<int>(f);
}

void GraphPickIndex::rebuild(const std::vector<IGraph*>& graphs) {
  built = true;
  revision = drawingRevision();
  snapshot = graphs;
  const size_t n = graphs.size();
  boxes.assign(n, Rect2d{});
  large.clear();
  stamp.assign(n, 0);
  queryCount = 0;
  bool any = false;
  std::vector<char> usable(n, 0);
  for (size_t i = 0; i < n; ++i) {
    if (!graphs[i]) continue;
    boxes[i] = graphs[i]->bounds;
    if (!finiteBox(boxes[i])) {
      large.push_back(static_cast<int>(i));
      continue;
    }
    usable[i] = 1;
    if (!any) {
      world = boxes[i];
      any = true;
    } else {
      world.include(boxes[i]);
    }
  }
  if (!any) world = Rect2d{};
  const double w = world.width(), h = world.height();
  // About one cell per graph, shaped like the drawing.
  const double cells = static_cast<double>(std::max<size_t>(n, 1));
  double fx = 1.0, fy = 1.0;
  if (w > 0.0 && h > 0.0) {
    // 100 graphs in a drawing of 200 by 50 give fx = sqrt(100 * 4) = 20 and fy = 5. The floor of 1
    // in the next line keeps a tall, thin drawing from getting far more rows than graphs.
    fx = std::sqrt(cells * w / h);
    fy = cells / std::max(fx, 1.0);
  } else if (w > 0.0) {
    fx = cells;
  } else if (h > 0.0) {
    fy = cells;
  }
  nx = static_cast<int>(std::clamp(fx, 1.0, static_cast<double>(kMaxCellsPerAxis)));
  ny = static_cast<int>(std::clamp(fy, 1.0, static_cast<double>(kMaxCellsPerAxis)));
  invW = w > 0.0 ? nx / w : 0.0;
  invH = h > 0.0 ? ny / h : 0.0;

  const size_t cellCount = static_cast<size_t>(nx) * static_cast<size_t>(ny);
  // Counts are stored one slot late, so the running sum turns them into start offsets: cells with
  // 2, 0 and 3 items give 0, 2, 2, 5.
  cellStart.assign(cellCount + 1, 0);
  std::vector<int> span(n * 4, 0);
  for (size_t i = 0; i < n; ++i) {
    if (!usable[i]) continue;
    const Rect2d& b = boxes[i];
    const int x0 = cellX(b.minX), x1 = cellX(b.maxX), y0 = cellY(b.minY), y1 = cellY(b.maxY);
    if (static_cast<long>(x1 - x0 + 1) * (y1 - y0 + 1) > kMaxSpan) {
      large.push_back(static_cast<int>(i));
      usable[i] = 0;
      continue;
    }
    span[4 * i] = x0;
    span[4 * i + 1] = x1;
    span[4 * i + 2] = y0;
    span[4 * i + 3] = y1;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) ++cellStart[static_cast<size_t>(y) * nx + x + 1];
    }
  }
  for (size_t c = 0; c < cellCount; ++c) cellStart[c + 1] += cellStart[c];
  cellItems.assign(cellStart[cellCount], 0);
  std::vector<uint32_t> fill(cellStart.begin(), cellStart.end() - 1);
  for (size_t i = 0; i < n; ++i) {
    if (!usable[i]) continue;
    for (int y = span[4 * i + 2]; y <= span[4 * i + 3]; ++y) {
      for (int x = span[4 * i]; x <= span[4 * i + 1]; ++x) {
        cellItems[fill[static_cast<size_t>(y) * nx + x]++] = static_cast<int>(i);
      }
    }
  }
  // Both loops above append to this list, so it needs sorting before query() can merge it.
  std::sort(large.begin(), large.end());
}

bool GraphPickIndex::query(const std::vector<IGraph*>& graphs, const Rect2d& box, std::vector<int>& out) {
  out.clear();
  if (&graphs != owner || graphs.size() < kMinIndexed || !finiteBox(box)) return false;
  if (!fresh(graphs)) rebuild(graphs);
  // When the counter wraps to 0, old stamps could match new counts, so they are cleared; 0 stays
  // reserved for "not taken yet".
  if (++queryCount == 0) {
    std::fill(stamp.begin(), stamp.end(), 0);
    queryCount = 1;
  }
  if (overlap(box, world)) {
    const int x0 = cellX(box.minX), x1 = cellX(box.maxX), y0 = cellY(box.minY), y1 = cellY(box.maxY);
    for (int y = y0; y <= y1; ++y) {
      const size_t row = static_cast<size_t>(y) * nx;
      // Neighbouring cells of a row are adjacent in cellItems, so x0 to x1 is one run.
      for (uint32_t k = cellStart[row + x0]; k < cellStart[row + x1 + 1]; ++k) {
        const int i = cellItems[k];
        if (stamp[i] == queryCount) continue;
        stamp[i] = queryCount;
        if (overlap(box, boxes[i])) out.push_back(i);
      }
    }
  }
  std::sort(out.begin(), out.end());
  if (!large.empty()) {
    const size_t mid = out.size();
    // Large graphs sit in no cell, so no index appears twice. They are added without a box test.
    out.insert(out.end(), large.begin(), large.end());
    std::inplace_merge(out.begin(), out.begin() + static_cast<long>(mid), out.end());
  }
  return true;
}

bool GraphPickIndex::queryPoint(const std::vector<IGraph*>& graphs, const Point2d& p, double tol,
                                std::vector<int>& out) {
  out.clear();
  if (!std::isfinite(tol)) return false;
  const double t = std::fabs(tol);
  Rect2d box;
  box.minX = p.x - t;
  box.maxX = p.x + t;
  box.minY = p.y - t;
  box.maxY = p.y + t;
  return query(graphs, box, out);
}

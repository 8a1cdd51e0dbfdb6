#include <algorithm>
#include <cmath>

#include "app/core/LoadProgress.h"
#include "app/planning/LevelOrder.h"

CRingSort::~CRingSort() = default;

void CRingSort::sort(std::vector<SortKey>& keys, bool insideOut) {
  const size_t n = keys.size();
  if (n < 2) return;
  box = Rect2d{};
  box.minX = box.maxX = keys[0].x;
  box.minY = box.maxY = keys[0].y;
  for (const SortKey& k : keys) box.include(Point2d{k.x, k.y});
  const double t = box.height() * box.width() / static_cast<double>(n) * 0.1;

  // The remaining keys in their order, as plain arrays for the scan.
  std::vector<double> rx(n), ry(n);
  std::vector<int> ri(n);
  for (size_t i = 0; i < n; ++i) {
    rx[i] = keys[i].x;
    ry[i] = keys[i].y;
    ri[i] = static_cast<int>(i);
  }
  std::vector<SortKey> out;
  out.reserve(n);
  double cx = box.minX - 1.0, cy = box.minY;
  while (!rx.empty()) {
    const size_t m = rx.size();
    importTickEvery(ImportStage::Ordering, n - m, n);
    size_t c = m - 1;
    double dx = rx[c] - cx, dy = ry[c] - cy;
    if (!(std::fabs(dx) <= t && std::fabs(dy) <= t)) {
      double dd = dx * dx + dy * dy;
      for (size_t k = m - 1; k-- > 0;) {
        const double ex = rx[k] - cx, ey = ry[k] - cy;
        if (std::fabs(ex) <= t && std::fabs(ey) <= t) {
          c = k;  // at the cursor: taken at once
          break;
        }
        const double cr = dx * ey - dy * ex;
        const double ee = ex * ex + ey * ey;
        // Clearly more than 0.1 from the current direction either way: decided without the
        // roots (the margin covers their rounding); clockwise keys become the candidate.
        const double scale = dd * ee;
        if (scale > 1e-200 && scale < 1e200 && cr * cr > 0.0101 * scale) {
          const bool clockwise = cr < 0.0;
          c = clockwise ? k : c;
          dx = clockwise ? ex : dx;
          dy = clockwise ? ey : dy;
          dd = clockwise ? ee : dd;
          continue;
        }
        // In line with the direction: taken only when nearer, and the roots keep the order.
        if (cr == 0.0 && ee >= dd) continue;
        const double nd = std::sqrt(dd), ne = std::sqrt(ee);
        const double s = cr / (nd * ne);
        if (s <= -0.1 || (std::fabs(s) < 0.1 && ne < nd * (1.0 - 4.0 * std::fabs(s)))) {
          c = k;
          dx = ex;
          dy = ey;
          dd = ee;
        }
      }
    }
    out.push_back(keys[ri[c]]);
    cx = rx[c];
    cy = ry[c];
    rx.erase(rx.begin() + static_cast<std::ptrdiff_t>(c));
    ry.erase(ry.begin() + static_cast<std::ptrdiff_t>(c));
    ri.erase(ri.begin() + static_cast<std::ptrdiff_t>(c));
  }
  if (insideOut) std::reverse(out.begin(), out.end());
  keys = std::move(out);
}

#include <algorithm>
#include <cmath>

#include "app/core/LoadProgress.h"
#include "app/planning/BoxGrid.h"
#include "app/planning/InsertionPath.h"
#include "app/planning/LevelOrder.h"
#include "app/planning/SelectionSort.h"

namespace {

double distance(const Point2d& a, const Point2d& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

double openLength(const std::vector<Point2d>& pts, const std::vector<int>& order) {
  double sum = 0.0;
  for (size_t i = 1; i < order.size(); ++i) sum += distance(pts[order[i - 1]], pts[order[i]]);
  return sum;
}

// The list that inserting item i at place random.below(i + 1) of the list built so far gives,
// for items 0 .. k - 1. Resolved backwards: item i takes the at[i]-th place still free.
std::vector<int> randomInsertionOrder(size_t k, TourRandom& random) {
  std::vector<uint32_t> at(k);
  for (size_t i = 0; i < k; ++i) at[i] = random.below(static_cast<uint32_t>(i + 1));
  // Fenwick tree over the places, 1 where free.
  std::vector<int> tree(k + 1, 0);
  for (size_t i = 1; i <= k; ++i) {
    tree[i] += 1;
    const size_t up = i + (i & (~i + 1));
    if (up <= k) tree[up] += tree[i];
  }
  size_t topBit = 1;
  while (topBit * 2 <= k) topBit *= 2;
  std::vector<int> out(k);
  for (size_t i = k; i-- > 0;) {
    // The place with at[i] free places before it.
    size_t pos = 0;
    int remaining = static_cast<int>(at[i]);
    for (size_t step = topBit; step > 0; step /= 2) {
      if (pos + step <= k && tree[pos + step] <= remaining) {
        pos += step;
        remaining -= tree[pos];
      }
    }
    out[pos] = static_cast<int>(i);  // place pos + 1 in the tree's counting
    for (size_t j = pos + 1; j <= k; j += j & (~j + 1)) tree[j] -= 1;
  }
  return out;
}

}  // namespace

void nearestInsertionTour(std::vector<SortKey>& keys, bool fixedStart, TourRandom& random) {
  const size_t n = keys.size();
  if (n < 4) return;
  std::vector<Point2d> pts(n);
  for (size_t i = 0; i < n; ++i) pts[i] = {keys[i].x, keys[i].y};
  const std::vector<int> rest = randomInsertionOrder(n - 3, random);

  InsertionPath path(pts);
  path.start({0, 1, 2});
  for (size_t k = 0; k < rest.size(); ++k) {
    importTickEvery(ImportStage::Ordering, k, rest.size());
    const int id = rest[k] + 3;
    // The closing edge first: the end of the list, unless an edge is strictly nearer.
    double cost = pointSegmentDistance(pts[id], pts[path.back()], pts[path.front()]);
    path.insertBefore(path.nearestEdge(pts[id], cost), id);
  }
  std::vector<int> order = path.order();
  if (!fixedStart) {
    // Cut at the longest edge; the closing edge wins ties, then the later edge.
    double longest = distance(pts[order[n - 1]], pts[order[0]]);
    size_t cut = 0;
    for (size_t i = n - 1; i >= 1; --i) {
      const double d = distance(pts[order[i - 1]], pts[order[i]]);
      if (d > longest) {
        longest = d;
        cut = i;
      }
    }
    std::rotate(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(cut), order.end());
  }
  std::vector<int> given(n);
  for (size_t i = 0; i < n; ++i) given[i] = static_cast<int>(i);
  if (!(openLength(pts, order) < 0.95 * openLength(pts, given))) return;
  std::vector<SortKey> out;
  out.reserve(n);
  for (int i : order) out.push_back(keys[i]);
  keys = std::move(out);
}

void smallFirstOrder(std::vector<SortKey>& keys, const std::vector<double>& sizes, TourRandom& random) {
  const size_t n = std::min(keys.size(), sizes.size());
  if (n == 0) return;
  std::vector<double> s(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<SortKey> sorted(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(n));
  toleranceSelectionSort(s, sorted, -0.0001);

  std::vector<SortKey> out;
  out.reserve(keys.size());
  size_t first = 0;
  while (first < n) {
    size_t end = first + 1;
    while (end < n && !(s[end] > 1.5 * s[first])) ++end;
    std::vector<SortKey> group;
    group.reserve(end - first + 1);
    const bool anchored = !out.empty();
    if (anchored) group.push_back(out.back());
    group.insert(group.end(), sorted.begin() + static_cast<std::ptrdiff_t>(first),
                 sorted.begin() + static_cast<std::ptrdiff_t>(end));
    nearestInsertionTour(group, anchored, random);
    out.insert(out.end(), group.begin() + (anchored ? 1 : 0), group.end());
    first = end;
  }
  // Keys without a size keep their place at the end.
  out.insert(out.end(), keys.begin() + static_cast<std::ptrdiff_t>(n), keys.end());
  keys = std::move(out);
}

namespace {

bool strictlyEncloses(const Rect2d& outer, const Rect2d& inner) {
  return outer.minX < inner.minX && outer.minY < inner.minY && outer.maxX > inner.maxX && outer.maxY > inner.maxY;
}

}  // namespace

std::vector<int> enclosedFirst(const std::vector<Rect2d>& boxes) {
  const int n = static_cast<int>(boxes.size());
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[i] = i;
  if (n < 2) return order;
  // From the last place to the second: the first earlier box that strictly encloses the box at
  // that place moves there, the boxes between moving up. The places before the current one keep
  // the given order less the boxes moved out, so each step asks for the first box still there
  // that encloses the last one still there; the answer (or the last box itself) fills the place.
  if (n < 64) {
    for (int p = n - 1; p >= 1; --p) {
      const Rect2d& inner = boxes[order[p]];
      for (int q = 0; q < p; ++q) {
        if (strictlyEncloses(boxes[order[q]], inner)) {
          std::rotate(order.begin() + q, order.begin() + q + 1, order.begin() + p + 1);
          break;
        }
      }
    }
    return order;
  }
  Rect2d area{};
  bool empty = true;
  for (const Rect2d& b : boxes) {
    if (!(std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY))) continue;
    if (empty) {
      area = b;
      empty = false;
    } else {
      area.include(b);
    }
  }
  // Filed by size: a point search looks at one cell per level, however large the boxes are.
  LevelBoxGrid grid;
  grid.reset(area, boxes.size());
  for (int i = 0; i < n; ++i) grid.insert(i, boxes[i]);
  std::vector<char> alive(static_cast<size_t>(n), 1);
  int last = n - 1;
  for (int p = n - 1; p >= 1; --p) {
    importTickEvery(ImportStage::Ordering, static_cast<uint64_t>(n - 1 - p), static_cast<uint64_t>(n));
    while (!alive[last]) --last;
    const Rect2d& inner = boxes[last];
    int found = n;
    grid.visitHolding(inner, [&](int id, const LevelBoxGrid::Box&) {
      if (id < found && id < last && alive[id] && strictlyEncloses(boxes[id], inner)) found = id;
    });
    const int placed = found < n ? found : last;
    order[p] = placed;
    alive[placed] = 0;
    grid.remove(placed, boxes[placed]);
  }
  while (!alive[last]) --last;
  order[0] = last;
  return order;
}

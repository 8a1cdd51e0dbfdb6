/*
 * Orders keys into a sweep along x or y, choosing among three layouts. CSSort::sort lays the main
 * axis on x, stable-sorts the keys and looks for sparse stretches in a histogram of their main
 * coordinates. With such stretches the keys split into columns, each ordered across the sweep and
 * continued from the last key placed; without them, clusters are built as insertion paths and
 * joined by their nearer ends. prepare must run first, because findColumns and clusterKeys read
 * the box and the counts it stores.
 */
#include <algorithm>
#include <climits>
#include <cmath>

#include "app/planning/InsertionPath.h"
#include "app/planning/LevelOrder.h"
#include "app/planning/SelectionSort.h"

// Length without a square root: the series of sqrt(1 + r^2) up to r^6, with r the smaller offset
// over the larger. Offsets 3 and 4 give about 5.011 instead of 5; the error is largest at r = 1,
// about 1.6 percent too long.
double approximateDistance(const Point2d& p, const Point2d& q) {
  const double dx = std::fabs(p.x - q.x), dy = std::fabs(p.y - q.y);
  const double a = std::max(dx, dy), b = std::min(dx, dy);
  // Equal points would otherwise divide 0 by 0.
  if (a < 1e-8 && b < 1e-8) return 0.0;
  const double r = b / a;
  const double k = r * r / 2.0;
  return a * (1.0 + k + k * k * (k - 1.0) / 2.0);
}

// Projects p onto the segment, measuring m backwards from b: m above len lies before a, negative m
// lies past b, and between them the cross product gives the perpendicular distance. A segment
// shorter than 0.00001 has no usable direction and counts as the point b.
double pointSegmentDistance(const Point2d& p, const Point2d& a, const Point2d& b) {
  const double abx = b.x - a.x, aby = b.y - a.y;
  const double len = std::sqrt(abx * abx + aby * aby);
  const double bpx = b.x - p.x, bpy = b.y - p.y;
  if (len < 0.00001) return std::sqrt(bpx * bpx + bpy * bpy);
  const double ux = abx / len, uy = aby / len;
  const double m = bpx * ux + bpy * uy;
  if (m > len) {
    const double apx = a.x - p.x, apy = a.y - p.y;
    return std::sqrt(apx * apx + apy * apy);
  }
  if (m < 0.0) return std::sqrt(bpx * bpx + bpy * bpy);
  return std::fabs(bpx * uy - bpy * ux);
}

CSSort::~CSSort() = default;

// Stores the bounding box with the main axis in x, and a grid of roughly one key per cell that
// follows the shape of the box.
void CSSort::prepare(const std::vector<SortKey>& keys, bool xIsMain) {
  Rect2d b{};
  if (!keys.empty()) {
    b.minX = b.maxX = keys[0].x;
    b.minY = b.maxY = keys[0].y;
    for (const SortKey& k : keys) {
      b.minX = std::min(b.minX, k.x);
      b.maxX = std::max(b.maxX, k.x);
      b.minY = std::min(b.minY, k.y);
      b.maxY = std::max(b.maxY, k.y);
    }
  }
  // A minimum extent of 0.001 keeps the ratio below from dividing by zero when the keys share a
  // coordinate.
  if (!(b.maxX - b.minX >= 0.001)) b.maxX = b.minX + 0.001;
  if (!(b.maxY - b.minY >= 0.001)) b.maxY = b.minY + 0.001;
  const double n = static_cast<double>(keys.size());
  // 100 keys in a box 40 wide and 10 high give sqrt(100 * 10 / 40) = 5 rows and 100 / 5 = 20
  // columns.
  double ny = std::round(std::sqrt(n * (b.maxY - b.minY) / (b.maxX - b.minX)));
  if (!(ny >= 1.0)) ny = 1.0;
  // No more rows than keys, so the integer division below yields at least one column for a
  // non-empty input.
  if (ny > n) ny = std::max(n, 1.0);
  const long long nyCount = static_cast<long long>(ny);
  const long long nxCount = static_cast<long long>(keys.size()) / nyCount;
  mainCount = static_cast<int>(xIsMain ? nxCount : nyCount);
  crossCount = static_cast<int>(xIsMain ? nyCount : nxCount);
  box = xIsMain ? b : Rect2d{};
  if (!xIsMain) {
    box.minX = b.minY;
    box.maxX = b.maxY;
    box.minY = b.minX;
    box.maxY = b.maxX;
  }
}

// Expects keys ascending in x. Column c covers the keys from columnStarts[c] up to but not
// including columnStarts[c + 1]. Fewer than three cuts tell sort that no valley was found.
void CSSort::findColumns(std::vector<double>& cuts, std::vector<int>& columnStarts,
                         const std::vector<SortKey>& sorted, bool manyOpen) {
  cuts.clear();
  columnStarts.assign(1, 0);
  const int n = static_cast<int>(sorted.size());
  if (n < 3) {
    columnStarts.push_back(n);
    return;
  }
  const double first = sorted.front().x, last = sorted.back().x;
  // Bins along the main axis; the count can be huge with 0.5 mm bins, so the histogram is kept
  // as runs of bins of equal count.
  double binCount;
  double w;
  if (manyOpen) {
    w = 0.5;
    binCount = std::round(2.0 * (last - first));
    if (!(binCount >= 1.0)) binCount = 1.0;
    // The cap keeps the conversion to long long in range; mainCount is an int and gets its own,
    // lower cap.
    binCount = std::min(binCount, 1e15);
    mainCount = static_cast<int>(std::min(binCount, static_cast<double>(INT_MAX)));
  } else {
    binCount = 4.0 * mainCount;
    w = (last - first) / binCount;
  }
  const long long bins = static_cast<long long>(binCount);
  const double lo = box.minX;
  // The last bin reaches 0.1 past the box, so rounding in lo + i * w cannot leave the largest key
  // without a bin.
  auto bound = [&](long long i) { return i == bins - 1 ? box.maxX + 0.1 : lo + static_cast<double>(i + 1) * w; };

  // Each key goes to the first bin from the current one whose bound holds it (as a sweep of the
  // bins over the sorted keys); a key no bound holds ends the sweep.
  struct Run {
    long long start, end;  // bins, inclusive
    long long count;
  };
  std::vector<Run> runs;
  // Ranges arrive in bin order without gaps. Neighbours of equal count merge, so adjacent runs
  // always differ, which the valley test relies on; an empty range is ignored.
  auto add = [&](long long start, long long end, long long count) {
    if (end < start) return;
    if (!runs.empty() && runs.back().count == count) {
      runs.back().end = end;
    } else {
      runs.push_back({start, end, count});
    }
  };
  long long bin = 0, binKeys = 0, nextBin = 0;  // nextBin: first bin not yet written to runs
  for (int k = 0; k < n; ++k) {
    const double v = sorted[k].x;
    if (!(v <= bound(bins - 1))) break;
    if (!(v <= bound(bin))) {
      // The first later bin whose bound holds v: the estimate when it is that bin, else a
      // binary search (the bounds grow with the bin).
      long long j = bins - 1;
      if (w > 0.0) {
        // With lo = 0 and w = 0.5, v = 1.3 gives ceil(2.6) - 1 = 2, the bin from 1.0 to 1.5. A key
        // on a bound belongs to the lower bin.
        const double t = std::ceil((v - lo) / w) - 1.0;
        if (t < static_cast<double>(bins - 1)) j = std::max(bin + 1, static_cast<long long>(std::max(t, 0.0)));
      }
      // Rounding can put the estimate one bin off, so it is kept only if its bound holds v and the
      // previous one does not. For j == bin + 1 the previous bound has already failed.
      if (!(v <= bound(j) && (j == bin + 1 || !(v <= bound(j - 1))))) {
        long long a = bin + 1, b = bins - 1;
        while (a < b) {
          const long long mid = a + (b - a) / 2;
          if (v <= bound(mid)) {
            b = mid;
          } else {
            a = mid + 1;
          }
        }
        j = a;
      }
      add(nextBin, bin - 1, 0);
      add(bin, bin, binKeys);
      nextBin = bin + 1;
      bin = j;
      binKeys = 0;
    }
    ++binKeys;
  }
  add(nextBin, bin - 1, 0);
  add(bin, bin, binKeys);
  add(bin + 1, bins - 1, 0);

  // A valley: a run of equal counts inside the histogram whose neighbours both hold more keys.
  cuts.push_back(first - 0.1);
  for (size_t r = 1; r + 1 < runs.size(); ++r) {
    if (runs[r - 1].count > runs[r].count && runs[r + 1].count > runs[r].count) {
      // The cut is the mean of the lower edges of the run's first and last bins: lo = 0, w = 0.5
      // and bins 4 to 7 give 2.75.
      cuts.push_back(lo + static_cast<double>(runs[r].start + runs[r].end) * w / 2.0);
    }
  }
  cuts.push_back(last + 0.1);

  size_t nextCut = 1;
  for (int k = 1; k < n; ++k) {
    // The closing cut at last + 0.1 starts no column, hence nextCut + 1. A key exactly on a cut
    // stays in the earlier column.
    if (nextCut + 1 < cuts.size() && sorted[k].x > cuts[nextCut]) {
      columnStarts.push_back(k);
      ++nextCut;
    }
  }
  columnStarts.push_back(n);
}

// Grows one cluster at a time from keys ascending in x. A key beyond either end in y always
// extends the path; only a key between the ends can close the cluster and open the next.
void CSSort::clusterKeys(std::vector<std::vector<SortKey>>& clusters, const std::vector<SortKey>& sorted) const {
  clusters.clear();
  if (sorted.empty()) return;
  // Keys this close together stay one cluster in their sorted order.
  if ((box.maxX - box.minX) * (box.maxY - box.minY) < 0.01) {
    clusters.push_back(sorted);
    return;
  }
  // The open cluster is a path along the cross axis; a key between its ends goes into the
  // nearest gap, found in a grid of the gaps when the level is large.
  std::vector<Point2d> pts(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) pts[i] = {sorted[i].x, sorted[i].y};
  InsertionPath open(pts);
  size_t size = 0;
  double mainMin = 0.0, mainMax = 0.0;
  auto openWith = [&](size_t k) {
    open.start({static_cast<int>(k)});
    size = 1;
    mainMin = mainMax = sorted[k].x;
  };
  auto add = [&](int before, size_t k) {
    open.insertBefore(before, static_cast<int>(k));
    ++size;
    mainMin = std::min(mainMin, sorted[k].x);
    mainMax = std::max(mainMax, sorted[k].x);
  };
  auto close = [&] {
    std::vector<SortKey> cluster;
    cluster.reserve(size);
    for (int i : open.order()) cluster.push_back(sorted[i]);
    clusters.push_back(std::move(cluster));
    open.reset();
    size = 0;
  };
  // With crossCount = 20, a cluster of up to 5 keys takes an in-between key unconditionally, one
  // of 6 to 20 keys depends on the spacing test, and a larger one is closed.
  const size_t quarter = static_cast<size_t>(std::max(crossCount, 0) / 4);
  const size_t limit = static_cast<size_t>(std::max(crossCount, 0));
  for (size_t k = 0; k < sorted.size(); ++k) {
    const SortKey& key = sorted[k];
    if (size == 0) {
      openWith(k);
      continue;
    }
    if (key.y < sorted[open.front()].y) {
      add(open.front(), k);
      continue;
    }
    if (key.y > sorted[open.back()].y) {
      add(-1, k);
      continue;
    }
    // Accepting k == 1 here also keeps sorted[k - 2] in range below.
    bool joins = size <= quarter || k == 1;
    if (!joins && size <= limit) {
      if (size == 1) {
        joins = true;
      } else {
        const double gap = sorted[k - 1].x - sorted[k - 2].x;
        joins = gap <= 1.5 * ((mainMax - mainMin) / static_cast<double>(size - 1));
      }
    }
    if (!joins) {
      close();
      openWith(k);
      continue;
    }
    // A path of one key has no edge, so the search returns -1 and the key is appended.
    add(open.nearestEdgeFirst(pts[k]), k);
  }
  if (size > 0) close();
}

// Builds a path from the key nearest p to the farthest one, then inserts the others in column
// order, each into the closest edge or ahead of the start.
void CSSort::orderColumnFrom(std::vector<SortKey>& column, const Point2d& p, bool xIsMain) const {
  const size_t m = column.size();
  if (m < 2) return;
  std::vector<Point2d> pts(m);
  for (size_t i = 0; i < m; ++i) pts[i] = {column[i].x, column[i].y};
  // Different seeds and strict comparisons keep the two ends distinct even when all distances tie.
  size_t s = 0, f = 1;
  double ds = approximateDistance(p, pts[0]), df = approximateDistance(p, pts[1]);
  for (size_t i = 0; i < m; ++i) {
    const double d = approximateDistance(p, pts[i]);
    if (d < ds) {
      ds = d;
      s = i;
    }
    if (d > df) {
      df = d;
      f = i;
    }
  }
  auto cross = [&](size_t i) { return xIsMain ? pts[i].y : pts[i].x; };
  const double diff = cross(f) - cross(s);
  // sigma is the direction from start to far end across the sweep; a key on the opposite side of
  // the current first key is a candidate for the front. At 0 no key is.
  const double sigma = diff > 0.0 ? 1.0 : (diff < 0.0 ? -1.0 : 0.0);
  InsertionPath path(pts);
  path.start({static_cast<int>(s), static_cast<int>(f)});
  for (size_t i = 0; i < m; ++i) {
    if (i == s || i == f) continue;
    const int first = path.front();
    const bool front = (cross(i) - cross(static_cast<size_t>(first))) * sigma < 0.0;
    double cost = 1000000.0;
    if (front) {
      const double dx = pts[i].x - pts[first].x, dy = pts[i].y - pts[first].y;
      // An edge must be more than 0.2 nearer than the first key to win: at 3.0 from the first key,
      // only an edge closer than 2.8 takes the key. Otherwise it becomes the new first key.
      cost = std::sqrt(dx * dx + dy * dy) - 0.2;
    }
    const int at = path.nearestEdge(pts[i], cost);
    path.insertBefore(at >= 0 ? at : (front ? first : path.second()), static_cast<int>(i));
  }
  std::vector<SortKey> out;
  out.reserve(m);
  for (int i : path.order()) out.push_back(column[i]);
  column = std::move(out);
}


// Types 1 and 2 sweep along x, other values along y; 1 and 3 run ascending, the rest descending.
// The keys are replaced by the reordered ones, and an empty list is left as it is.
void CSSort::sort(std::vector<SortKey>& keys, int type, bool manyOpen) {
  if (keys.empty()) return;
  const bool xIsMain = type == 1 || type == 2;
  const bool forward = type == 1 || type == 3;
  prepare(keys, xIsMain);
  std::vector<SortKey> copy = keys;
  if (!xIsMain) {
    for (SortKey& k : copy) std::swap(k.x, k.y);
  }
  // Ascending along the main axis, equal keys in their order (not-a-number last).
  std::stable_sort(copy.begin(), copy.end(), [](const SortKey& a, const SortKey& b) {
    // Ranking not-a-number behind every number keeps the ordering consistent, which stable_sort
    // requires.
    return !std::isnan(a.x) && (std::isnan(b.x) || a.x < b.x);
  });

  std::vector<double> cuts;
  std::vector<int> starts;
  findColumns(cuts, starts, copy, manyOpen);
  std::vector<SortKey> result;
  result.reserve(copy.size());
  if (cuts.size() < 3) {
    std::vector<std::vector<SortKey>> clusters;
    clusterKeys(clusters, copy);
    for (size_t c = 0; c < clusters.size(); ++c) {
      const std::vector<SortKey>& cl = clusters[forward ? c : clusters.size() - 1 - c];
      bool ownOrder = true;
      if (!result.empty()) {
        const Point2d last{result.back().x, result.back().y};
        // The cluster is entered at the end nearer the last key placed; on a tie it is reversed.
        ownOrder = approximateDistance(last, {cl.front().x, cl.front().y}) <
                   approximateDistance(last, {cl.back().x, cl.back().y});
      }
      if (ownOrder) {
        result.insert(result.end(), cl.begin(), cl.end());
      } else {
        result.insert(result.end(), cl.rbegin(), cl.rend());
      }
    }
  } else if (crossCount < 2) {
    result = copy;
    if (!forward) std::reverse(result.begin(), result.end());
  } else {
    const size_t columns = starts.size() - 1;
    for (size_t c = 0; c < columns; ++c) {
      const size_t col = forward ? c : columns - 1 - c;
      std::vector<SortKey> keysOf(copy.begin() + starts[col], copy.begin() + starts[col + 1]);
      if (result.empty()) {
        // Ascending along the cross axis within 0.1: types 1 and 3 keep near-equal keys in
        // their order, types 2 and 4 take the last of them.
        std::vector<double> cross(keysOf.size());
        for (size_t i = 0; i < keysOf.size(); ++i) cross[i] = keysOf[i].y;
        toleranceSelectionSort(cross, keysOf, forward ? -0.1 : 0.1);
      } else {
        // The axes are already swapped where needed, so the cross coordinate is y for every type.
        orderColumnFrom(keysOf, {result.back().x, result.back().y}, true);
      }
      result.insert(result.end(), keysOf.begin(), keysOf.end());
    }
  }
  if (!xIsMain) {
    for (SortKey& k : result) std::swap(k.x, k.y);
  }
  keys = std::move(result);
}

/*
 * Puts sort keys into travel order in four ways: in columns or clusters along a direction, in a
 * ring from the outside, as a nearest-insertion tour grown from small sizes to large, and by box
 * enclosure. The key orderings rewrite the caller's vector, while the box ordering returns
 * indices. SSort::sort runs prepare first, because the column and cluster steps read its box and
 * grid counts. Scan directions, strict comparisons and the sequence of random draws decide ties,
 * so changing any of them changes the resulting order.
 */
#pragma once
// Plain, slow forms of the level orderings, written step by step from their description with
// every scan in full (no index, no skipping): the differential tests hold the real ones to them.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/planning/LevelOrder.h"

namespace ref {

inline double dist(const Point2d& a, const Point2d& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}
inline Point2d pt(const SortKey& k) { return {k.x, k.y}; }

// ---- Directional ----
struct SSort {
  // Box of the keys along the main and cross directions, and the grid counts along each. prepare
  // sets them, and columns may replace nm.
  double mainMin = 0, mainMax = 0, crossMin = 0, crossMax = 0;
  int nm = 1, nc = 1;

  // Needs at least one key. Picks a grid of roughly square cells: 12 keys in a box 30 wide and 10
  // high give ny = round(sqrt(12 * 10 / 30)) = 2 and nx = 6.
  void prepare(const std::vector<SortKey>& keys, bool xMain) {
    double x0 = keys[0].x, x1 = x0, y0 = keys[0].y, y1 = y0;
    for (const SortKey& k : keys) {
      x0 = std::min(x0, k.x), x1 = std::max(x1, k.x), y0 = std::min(y0, k.y), y1 = std::max(y1, k.y);
    }
    // A flat box is widened so that the ratio below does not divide by zero.
    if (x1 - x0 < 0.001) x1 = x0 + 0.001;
    if (y1 - y0 < 0.001) y1 = y0 + 0.001;
    const int n = static_cast<int>(keys.size());
    int ny = static_cast<int>(std::round(std::sqrt(n * (y1 - y0) / (x1 - x0))));
    // At least 1 keeps the division valid, and at most n keeps nx from becoming 0.
    ny = std::clamp(ny, 1, n);
    const int nx = n / ny;
    nm = xMain ? nx : ny;
    nc = xMain ? ny : nx;
    mainMin = xMain ? x0 : y0, mainMax = xMain ? x1 : y1;
    crossMin = xMain ? y0 : x0, crossMax = xMain ? y1 : x1;
  }

  // Cuts the keys, already sorted by x, where a histogram of x has a valley. Column k covers
  // starts[k] up to starts[k + 1]. Fewer than three keys leave cuts empty; no valley leaves just
  // the two outer cuts.
  void columns(std::vector<double>& cuts, std::vector<int>& starts, const std::vector<SortKey>& s, bool manyOpen) {
    cuts.clear();
    starts = {0};
    const int n = static_cast<int>(s.size());
    if (n >= 3) {
      const double first = s.front().x, last = s.back().x;
      int bins;
      double w;
      if (manyOpen) {
        // The bins keep the width 0.5 even when the extent is no multiple of it: 10.2 gives 20
        // bins, and the last one takes the rest.
        w = 0.5;
        bins = std::max(1, static_cast<int>(std::round(2 * (last - first))));
        nm = bins;
      } else {
        bins = 4 * nm;
        w = (last - first) / bins;
      }
      std::vector<int> cnt(bins, 0);
      int taken = 0;
      for (int i = 0; i < bins; ++i) {
        // The last bound lies beyond the largest key, so no key is left uncounted. `taken` moves
        // forward across bins, which relies on the sort.
        const double bound = i == bins - 1 ? mainMax + 0.1 : mainMin + (i + 1) * w;
        while (taken < n && s[taken].x <= bound) ++cnt[i], ++taken;
      }
      cuts.push_back(first - 0.1);
      int i = 1;
      while (i <= bins - 2) {
        const int c = cnt[i];
        // A valley is a run of equal counts with a higher count on both sides, so a run touching
        // either end does not qualify. Counts 3, 1, 1, 4 give l = 1 and r = 2, and the cut falls
        // 1.5 bin widths after mainMin.
        int l = i, r = i;
        while (l > 0 && cnt[l - 1] == c) --l;
        bool ok = l > 0 && cnt[l - 1] > c;
        if (ok) {
          while (r < bins - 1 && cnt[r + 1] == c) ++r;
          ok = r < bins - 1 && cnt[r + 1] > c;
        }
        if (ok) {
          cuts.push_back(mainMin + (l + r) * w / 2);
          // Continues behind the whole run; otherwise its next bin would give the same cut again.
          i = r + 1;
        } else {
          ++i;
        }
      }
      cuts.push_back(last + 0.1);
      size_t next = 1;
      for (int k = 1; k < n; ++k) {
        // A key opens at most one column, so no column is empty. The closing outer cut is not
        // tested.
        if (next + 1 < cuts.size() && s[k].x > cuts[next]) starts.push_back(k), ++next;
      }
    }
    starts.push_back(n);
  }

  // Used when there is no valley. Keys arrive in x order and join the open cluster, whose front
  // and back hold its lowest and highest y; keys in between need not be sorted by y.
  void clusters(std::vector<std::vector<SortKey>>& out, const std::vector<SortKey>& s) {
    out.clear();
    if ((mainMax - mainMin) * (crossMax - crossMin) < 0.01) {
      out.push_back(s);
      return;
    }
    std::vector<SortKey> cl;
    for (size_t k = 0; k < s.size(); ++k) {
      const SortKey& key = s[k];
      if (cl.empty()) {
        cl.push_back(key);
      } else if (key.y < cl.front().y) {
        cl.insert(cl.begin(), key);
      } else if (key.y > cl.back().y) {
        cl.push_back(key);
      } else {
        const int size = static_cast<int>(cl.size());
        double lo = cl[0].x, hi = cl[0].x;
        for (const SortKey& c : cl) lo = std::min(lo, c.x), hi = std::max(hi, c.x);
        // A key within the y range joins freely while the cluster is small. Later the last x step
        // must stay within 1.5 times the mean spacing: 5 keys spanning 8 allow 3. k == 1 passes at
        // once, so s[k - 2] exists below, and size == 1 avoids dividing by zero.
        bool ok = size <= nc / 4 || k == 1;
        if (!ok && size <= nc) ok = size == 1 || s[k - 1].x - s[k - 2].x <= 1.5 * ((hi - lo) / (size - 1));
        if (!ok) {
          out.push_back(cl);
          cl = {key};
          continue;
        }
        double best = INFINITY;
        // With a single key of equal y the loop does not run and the new key goes to the end.
        int at = size;
        for (int i = 1; i < size; ++i) {
          const double d = pointSegmentDistance(pt(key), pt(cl[i - 1]), pt(cl[i]));
          if (d < best) best = d, at = i;
        }
        cl.insert(cl.begin() + at, key);
      }
    }
    if (!cl.empty()) out.push_back(cl);
  }

  // Orders a column as an open path that starts near p, the last key already placed, and heads for
  // the key farthest from p. The others are inserted one by one at the nearest segment.
  static void columnPath(std::vector<SortKey>& col, const Point2d& p) {
    const int m = static_cast<int>(col.size());
    if (m < 2) return;
    // Starting from different indices with strict comparisons keeps s and f apart, even when all
    // keys are equally far from p.
    int s = 0, f = 1;
    for (int i = 0; i < m; ++i) {
      const double d = approximateDistance(p, pt(col[i]));
      if (d < approximateDistance(p, pt(col[s]))) s = i;
      if (d > approximateDistance(p, pt(col[f]))) f = i;
    }
    const double diff = col[f].y - col[s].y;
    const double sigma = diff > 0 ? 1 : (diff < 0 ? -1 : 0);
    std::vector<SortKey> path = {col[s], col[f]};
    for (int i = 0; i < m; ++i) {
      if (i == s || i == f) continue;
      const SortKey& k = col[i];
      size_t at;
      double cost;
      // A key lying behind the start, seen along the column's direction, may go in front of it,
      // with a bonus of 0.2. Other keys begin with a huge cost so that a segment wins.
      if ((k.y - path[0].y) * sigma < 0) {
        at = 0, cost = dist(pt(k), pt(path[0])) - 0.2;
      } else {
        at = 1, cost = 1000000.0;
      }
      for (size_t j = path.size() - 1; j >= 1; --j) {
        const SortKey &a = path[j - 1], &b = path[j];
        // On one axis the key is already at least `cost` outside the segment's box, so this
        // segment cannot be nearer. For x from 0 to 4 and a key at 7 that gap is |7 - 2| - 2 = 3.
        if (std::fabs(k.x - (a.x + b.x) * 0.5) - std::fabs(a.x - b.x) * 0.5 >= cost ||
            std::fabs(k.y - (a.y + b.y) * 0.5) - std::fabs(a.y - b.y) * 0.5 >= cost) {
          continue;
        }
        const double d = pointSegmentDistance(pt(k), pt(a), pt(b));
        if (d < cost) cost = d, at = j;
      }
      path.insert(path.begin() + static_cast<std::ptrdiff_t>(at), k);
    }
    col = path;
  }

  // Types 1 and 2 run along x, types 1 and 3 forward. For the other axis x and y are swapped after
  // prepare has read the real box, and swapped back at the end, so the steps between see the main
  // direction as x.
  void sort(std::vector<SortKey>& keys, int type, bool manyOpen) {
    if (keys.empty()) return;
    const bool xMain = type == 1 || type == 2, fwd = type == 1 || type == 3;
    prepare(keys, xMain);
    std::vector<SortKey> rest = keys, s;
    if (!xMain) {
      for (SortKey& k : rest) std::swap(k.x, k.y);
    }
    // Selection: the first strictly smallest of the rest, taken out.
    while (!rest.empty()) {
      // Keys with equal x keep their input order, since a later one must be strictly smaller and
      // erase preserves the rest.
      size_t c = 0;
      for (size_t j = 1; j < rest.size(); ++j) {
        if (rest[j].x < rest[c].x) c = j;
      }
      s.push_back(rest[c]);
      rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(c));
    }
    std::vector<double> cuts;
    std::vector<int> starts;
    columns(cuts, starts, s, manyOpen);
    std::vector<SortKey> out;
    if (cuts.size() < 3) {
      std::vector<std::vector<SortKey>> cls;
      clusters(cls, s);
      for (size_t c = 0; c < cls.size(); ++c) {
        std::vector<SortKey> cl = cls[fwd ? c : cls.size() - 1 - c];
        // A cluster is entered from its nearer end, and a tie turns it round. The first one stays
        // as built.
        if (!out.empty() && !(approximateDistance(pt(out.back()), pt(cl.front())) <
                              approximateDistance(pt(out.back()), pt(cl.back())))) {
          std::reverse(cl.begin(), cl.end());
        }
        out.insert(out.end(), cl.begin(), cl.end());
      }
    } else if (nc < 2) {
      out = s;
      if (!fwd) std::reverse(out.begin(), out.end());
    } else {
      const size_t cols = starts.size() - 1;
      for (size_t c = 0; c < cols; ++c) {
        const size_t col = fwd ? c : cols - 1 - c;
        std::vector<SortKey> ks(s.begin() + starts[col], s.begin() + starts[col + 1]);
        // The first column has no previous key to start from, so it is selected by rising y with a
        // band of 0.1. For y = 5.0 then 5.05, forward keeps 5.0 first and backward takes 5.05.
        // Such a comparison is no valid order for std::sort.
        if (out.empty()) {
          for (size_t i = 0; i + 1 < ks.size(); ++i) {
            size_t m = i;
            for (size_t j = i + 1; j < ks.size(); ++j) {
              if (fwd ? ks[j].y < ks[m].y - 0.1 : ks[j].y < ks[m].y + 0.1) m = j;
            }
            std::swap(ks[i], ks[m]);
          }
        } else {
          columnPath(ks, pt(out.back()));
        }
        out.insert(out.end(), ks.begin(), ks.end());
      }
    }
    if (!xMain) {
      for (SortKey& k : out) std::swap(k.x, k.y);
    }
    keys = out;
  }
};

// ---- Ring ----
inline void ring(std::vector<SortKey>& keys, bool insideOut) {
  const size_t n = keys.size();
  if (n < 2) return;
  double x0 = keys[0].x, x1 = x0, y0 = keys[0].y, y1 = y0;
  for (const SortKey& k : keys) x0 = std::min(x0, k.x), x1 = std::max(x1, k.x), y0 = std::min(y0, k.y), y1 = std::max(y1, k.y);
  const double t = (y1 - y0) * (x1 - x0) / static_cast<double>(n) * 0.1;
  // The walk starts from a point just left of the box's lower left corner.
  double cx = x0 - 1, cy = y0;
  std::vector<SortKey> rest = keys, out;
  while (!rest.empty()) {
    size_t c = rest.size() - 1;
    double dx = rest[c].x - cx, dy = rest[c].y - cy;
    // A key within t on both axes is taken at once. Those that reach the sine below are therefore
    // away from the cursor, so neither length is zero.
    if (!(std::fabs(dx) <= t && std::fabs(dy) <= t)) {
      for (size_t k = rest.size() - 1; k-- > 0;) {
        const double ex = rest[k].x - cx, ey = rest[k].y - cy;
        if (std::fabs(ex) <= t && std::fabs(ey) <= t) {
          c = k;
          break;
        }
        const double nd = std::sqrt(dx * dx + dy * dy), ne = std::sqrt(ex * ex + ey * ey);
        const double s = (dx * ey - dy * ex) / (nd * ne);
        // A clearly clockwise key wins. In nearly the same direction the nearer one wins, by a
        // margin that grows with the angle: at |s| = 0.05 it must be closer than 0.8 times the
        // distance.
        if (s <= -0.1 || (std::fabs(s) < 0.1 && ne < nd * (1 - 4 * std::fabs(s)))) c = k, dx = ex, dy = ey;
      }
    }
    out.push_back(rest[c]);
    cx = rest[c].x, cy = rest[c].y;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(c));
  }
  if (insideOut) std::reverse(out.begin(), out.end());
  keys = out;
}

// ---- Nearest insertion ----
inline void tour(std::vector<SortKey>& keys, bool fixed, TourRandom& random) {
  const size_t n = keys.size();
  if (n < 4) return;
  std::vector<size_t> order;
  // Draws once per key from the fourth on, and short inputs draw nothing. The generator is shared
  // between calls, so an extra draw would shift later tours.
  for (size_t i = 3; i < n; ++i) order.insert(order.begin() + random.below(static_cast<uint32_t>(order.size() + 1)), i);
  std::vector<SortKey> t = {keys[0], keys[1], keys[2]};
  for (size_t idx : order) {
    const SortKey& p = keys[idx];
    // The closing edge from back to front is the first candidate, and choosing it appends the key.
    double best = pointSegmentDistance(pt(p), pt(t.back()), pt(t.front()));
    size_t at = t.size();
    for (size_t j = t.size() - 1; j >= 1; --j) {
      const SortKey &a = t[j - 1], &b = t[j];
      if (std::fabs(p.x - (a.x + b.x) * 0.5) - std::fabs(a.x - b.x) * 0.5 >= best ||
          std::fabs(p.y - (a.y + b.y) * 0.5) - std::fabs(a.y - b.y) * 0.5 >= best) {
        continue;
      }
      const double d = pointSegmentDistance(pt(p), pt(a), pt(b));
      if (d < best) best = d, at = j;
    }
    t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), p);
  }
  // Opens the tour at its longest edge. If that lies between positions 2 and 3 of five, the order
  // becomes 3, 4, 0, 1, 2; cut = 0 means the closing edge is the longest.
  if (!fixed) {
    double longest = dist(pt(t.back()), pt(t.front()));
    size_t cut = 0;
    for (size_t j = t.size() - 1; j >= 1; --j) {
      const double d = dist(pt(t[j - 1]), pt(t[j]));
      if (d > longest) longest = d, cut = j;
    }
    std::rotate(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(cut), t.end());
  }
  auto length = [](const std::vector<SortKey>& v) {
    double s = 0;
    for (size_t i = 1; i < v.size(); ++i) s += dist(pt(v[i - 1]), pt(v[i]));
    return s;
  };
  // The input order stays unless the tour saves more than 5 percent: a path of 100 must drop below
  // 95.
  if (length(t) < 0.95 * length(keys)) keys = t;
}

// Sorts by size, then tours groups of similar size in turn. sizes is a copy because it is swapped
// along with the keys.
inline void smallFirst(std::vector<SortKey>& keys, std::vector<double> sizes, TourRandom& random) {
  const size_t n = keys.size();
  for (size_t i = 0; i + 1 < n; ++i) {
    size_t m = i;
    for (size_t j = i + 1; j < n; ++j) {
      if (sizes[j] < sizes[m] - 0.0001) m = j;
    }
    std::swap(keys[i], keys[m]);
    std::swap(sizes[i], sizes[m]);
  }
  std::vector<SortKey> out;
  size_t first = 0;
  while (first < n) {
    size_t end = first + 1;
    while (end < n && !(sizes[end] > 1.5 * sizes[first])) ++end;
    std::vector<SortKey> g;
    const bool anchored = !out.empty();
    // The last placed key leads the group as a fixed start, so the tour continues from there. It
    // is skipped when the result is appended.
    if (anchored) g.push_back(out.back());
    g.insert(g.end(), keys.begin() + static_cast<std::ptrdiff_t>(first), keys.begin() + static_cast<std::ptrdiff_t>(end));
    tour(g, anchored, random);
    out.insert(out.end(), g.begin() + (anchored ? 1 : 0), g.end());
    first = end;
  }
  keys = out;
}

// Goes from the last position down and moves the first earlier box that strictly surrounds the
// current one to just behind it. Boxes 0..10 and 2..5 in the order 0, 1 become 1, 0; boxes sharing
// an edge do not count.
inline std::vector<int> enclosedFirst(const std::vector<Rect2d>& boxes) {
  std::vector<int> order(boxes.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  for (size_t p = order.size(); p-- > 1;) {
    // Refers to the box list, not to `order`, so it stays valid while indices move. After a move
    // this box sits at p - 1 and is examined again in the next round.
    const Rect2d& in = boxes[order[p]];
    for (size_t q = 0; q < p; ++q) {
      const Rect2d& o = boxes[order[q]];
      if (o.minX < in.minX && o.minY < in.minY && o.maxX > in.maxX && o.maxY > in.maxY) {
        const int moved = order[q];
        order.erase(order.begin() + static_cast<std::ptrdiff_t>(q));
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(p), moved);
        break;
      }
    }
  }
  return order;
}

}  // namespace ref

// Joining imported primitives into contours: clean-up of the primitive and contour lists, the
// chaining, the end-to-end merges, and the graph manager's entry points for imports and newly
// drawn primitives.
#include "app/model/drawing/ImportJoin.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/OperationCmds.h"

namespace {

using Contours = std::vector<CGlyContour*>;
using Primitives = std::vector<std::unique_ptr<IEditableGlyph>>;

// Deletes the listed contours unless released: keeps a list that is being built from leaking
// when an allocation fails half way.
class ContourListGuard {
 public:
  explicit ContourListGuard(Contours& list) : list(list) {}
  ~ContourListGuard() {
    if (!armed) return;
    for (CGlyContour* c : list) delete c;
    list.clear();
  }
  ContourListGuard(const ContourListGuard&) = delete;
  ContourListGuard& operator=(const ContourListGuard&) = delete;
  void release() { armed = false; }

 private:
  Contours& list;
  bool armed = true;
};

void removeNulls(Contours& list) { list.erase(std::remove(list.begin(), list.end(), nullptr), list.end()); }

// ---- Grid cells ----

// Cell number of a coordinate, saturating far outside the usable range.
int64_t cellOf(double v, double size) {
  constexpr double kLimit = 4.0e18;
  const double q = std::floor(v / size);
  if (!(q > -kLimit)) return -4000000000000000000LL;
  if (q > kLimit) return 4000000000000000000LL;
  return static_cast<int64_t>(q);
}

// Calls f for every cell number from lo to hi (at most a few).
template <class F>
void forCells(int64_t lo, int64_t hi, F f) {
  for (int64_t c = lo;; ++c) {
    f(c);
    if (c >= hi) break;
  }
}

struct Cell2 {
  int64_t x = 0, y = 0;
  bool operator==(const Cell2&) const = default;
};

struct Cell4 {
  int64_t v[4] = {0, 0, 0, 0};
  bool operator==(const Cell4& o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2] && v[3] == o.v[3]; }
};

inline uint64_t mix(uint64_t h, int64_t v) {
  h ^= static_cast<uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xBF58476D1CE4E5B9ull;
}

struct Cell2Hash {
  size_t operator()(const Cell2& c) const noexcept { return static_cast<size_t>(mix(mix(0, c.x), c.y)); }
};
struct Cell4Hash {
  size_t operator()(const Cell4& c) const noexcept {
    uint64_t h = 0;
    for (int64_t v : c.v) h = mix(h, v);
    return static_cast<size_t>(h);
  }
};

bool finiteBounds(const Rect2d& b) {
  return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

// ---- Open ends by cell ----

// The open, non-empty contours of a list that may still take a partner, by the x/y cells of
// their two ends. Each cell keeps its entries in ascending list order, so the nearest earlier
// partner is found from the back of each cell.
class EndIndex {
 public:
  // reach: the largest tolerance any pair is compared with.
  EndIndex(const Contours& list, double reach)
      : list(list), reach(reach > 0.0 ? reach : 0.0), size(reach > 0.0 ? 4.0 * reach : 1.0), keys(list.size()),
        listed(list.size(), 0) {
    cells.reserve(list.size() * 2);
  }

  void add(size_t i) {
    if (listed[i]) return;
    const CGlyContour& c = *list[i];
    keys[i] = {cellAt(c.startPos), cellAt(c.endPos)};
    insert(keys[i][0], static_cast<int>(i));
    insert(keys[i][1], static_cast<int>(i));
    listed[i] = 1;
  }

  void remove(size_t i) {
    if (!listed[i]) return;
    erase(keys[i][0], static_cast<int>(i));
    erase(keys[i][1], static_cast<int>(i));
    listed[i] = 0;
  }

  // The largest listed index whose contour has an end that `meets` (candidate, end of q) accepts
  // for one of q's ends; -1 when none.
  template <class Meets>
  int nearest(const CGlyContour& q, Meets meets) const {
    int best = -1;
    for (const AxisPosition* e : {&q.startPos, &q.endPos}) {
      const int64_t x0 = cellOf(e->x - 2.0 * reach, size), x1 = cellOf(e->x + 2.0 * reach, size);
      const int64_t y0 = cellOf(e->y - 2.0 * reach, size), y1 = cellOf(e->y + 2.0 * reach, size);
      forCells(x0, x1, [&](int64_t cx) {
        forCells(y0, y1, [&](int64_t cy) {
          const auto it = cells.find({cx, cy});
          if (it == cells.end()) return;
          const std::vector<int>& v = it->second;
          for (size_t k = v.size(); k-- > 0;) {
            const int j = v[k];
            if (j <= best) break;
            if (meets(*list[j], *e)) {
              best = j;
              break;
            }
          }
        });
      });
    }
    return best;
  }

 private:
  Cell2 cellAt(const AxisPosition& p) const { return {cellOf(p.x, size), cellOf(p.y, size)}; }

  void insert(const Cell2& key, int i) {
    std::vector<int>& v = cells[key];
    v.insert(std::upper_bound(v.begin(), v.end(), i), i);
  }

  void erase(const Cell2& key, int i) {
    const auto it = cells.find(key);
    if (it == cells.end()) return;
    std::vector<int>& v = it->second;
    const auto at = std::lower_bound(v.begin(), v.end(), i);
    if (at != v.end() && *at == i) v.erase(at);
  }

  const Contours& list;
  double reach;
  double size;
  std::vector<std::array<Cell2, 2>> keys;
  std::vector<char> listed;
  std::unordered_map<Cell2, std::vector<int>, Cell2Hash> cells;
};

bool endsFinite(const Contours& list) {
  for (const CGlyContour* c : list) {
    if (c && !(isFiniteAxis(c->startPos) && isFiniteAxis(c->endPos))) return false;
  }
  return true;
}

bool endsMeet(const CGlyContour& c, const AxisPosition& e, double tol) {
  return isNearAxis(c.startPos, e, tol) || isNearAxis(c.endPos, e, tol);
}

// ---- Merging chains held in either direction ----

// A contour's element storage read backwards with every direction turned is its path when
// `reversed` is set; pushLogical and takeLogical work on the path.
void pushLogical(ContourElements& storage, bool reversed, ContourElement&& e, bool atBack) {
  if (reversed) {
    e.direction = -e.direction;
    atBack = !atBack;
  }
  if (atBack) {
    storage.push_back(std::move(e));
  } else {
    storage.push_front(std::move(e));
  }
}

ContourElement takeAt(ContourElements& storage, size_t index, bool turn) {
  ContourElement e = std::move(storage[index]);
  if (turn) e.direction = -e.direction;
  return e;
}

void settleDirection(CGlyContour& c, char& reversed) {
  if (!reversed) return;
  std::reverse(c.elements.begin(), c.elements.end());
  for (ContourElement& e : c.elements) e.direction = -e.direction;
  reversed = 0;
}

// CGlyContour::joinContour (rebuild false) of chains whose storage may lie reversed: a takes
// over b's elements at the first pair of ends that meet within a's join tolerance. The shorter
// chain's elements move; the longer one's storage changes hands. b is left empty.
bool joinChains(CGlyContour& a, char& revA, CGlyContour& b, char& revB) {
  if (a.closed || a.elements.empty() || b.elements.empty() || &a == &b) return false;
  const double tol = a.joinTolerance;
  int which;
  if (isNearAxis(a.endPos, b.startPos, tol)) which = 1;
  else if (isNearAxis(a.endPos, b.endPos, tol)) which = 2;
  else if (isNearAxis(a.startPos, b.endPos, tol)) which = 3;
  else if (isNearAxis(a.startPos, b.startPos, tol)) which = 4;
  else return false;

  // S, the sequence that joins a: b's path (1, 3) or its reverse (2, 4); it is b's storage read
  // forwards as stored, or backwards with every direction turned.
  const bool bForward = !revB;
  const bool sForward = (which == 1 || which == 3) ? bForward : !bForward;
  const bool sBehind = which <= 2;
  if (a.elements.size() >= b.elements.size()) {
    ContourElements& src = b.elements;
    const size_t n = src.size();
    auto s = [&](size_t t) { return takeAt(src, sForward ? t : n - 1 - t, !sForward); };
    if (sBehind) {
      for (size_t t = 0; t < n; ++t) pushLogical(a.elements, revA, s(t), true);
    } else {
      for (size_t t = n; t-- > 0;) pushLogical(a.elements, revA, s(t), false);
    }
  } else {
    ContourElements old;
    old.swap(a.elements);
    a.elements.swap(b.elements);
    const bool oldRev = revA;
    revA = sForward ? 0 : 1;
    const size_t n = old.size();
    auto path = [&](size_t t) { return takeAt(old, oldRev ? n - 1 - t : t, oldRev); };
    if (sBehind) {
      for (size_t t = n; t-- > 0;) pushLogical(a.elements, revA, path(t), false);
    } else {
      for (size_t t = 0; t < n; ++t) pushLogical(a.elements, revA, path(t), true);
    }
  }
  revB = 0;
  switch (which) {
    case 1: a.endPos = b.endPos; break;
    case 2: a.endPos = b.startPos; break;
    case 3: a.startPos = b.startPos; break;
    default: a.startPos = b.endPos; break;
  }
  a.pathLength += b.pathLength;
  a.xyLength += b.xyLength;
  a.zTravel += b.zTravel;
  a.aTravel += b.aTravel;
  a.bTravel += b.bTravel;
  a.cTravel += b.cTravel;
  a.bounds.include(b.bounds);
  b.elements.clear();
  a.closed = isNearAxis(a.startPos, a.endPos, a.joinTolerance) ? 1 : 0;
  if (a.closed) {
    // A closed chain takes nothing more: settle its order for good before reading it.
    settleDirection(a, revA);
    a.computeOrientation();
  }
  a.startPoint = a.startPos;
  a.clearMotionCache();
  return true;
}

bool mergePairwise(Contours& list) {
  bool merged = false;
  for (size_t k = list.size(); k-- > 1;) {
    CGlyContour* c = list[k];
    if (!c || c->closed) continue;
    for (size_t i = k; i-- > 0;) {
      CGlyContour* p = list[i];
      if (!p || p->closed) continue;
      if (p->joinContour(*c, false)) {
        c->elements.clear();
        delete c;
        list[k] = nullptr;
        merged = true;
        break;
      }
    }
  }
  if (merged) removeNulls(list);
  return merged;
}

bool mergeIndexed(Contours& list) {
  double reach = 0.0;
  for (const CGlyContour* c : list) {
    if (!c) continue;
    if (!std::isfinite(c->joinTolerance)) return mergePairwise(list);
    reach = std::max(reach, c->joinTolerance);
  }
  if (!std::isfinite(4.0 * reach) || !endsFinite(list)) return mergePairwise(list);
  const size_t m = list.size();
  EndIndex index(list, reach);
  for (size_t j = 0; j < m; ++j) {
    if (list[j] && !list[j]->closed && !list[j]->elements.empty()) index.add(j);
  }
  std::vector<char> reversed(m, 0);
  auto meets = [](const CGlyContour& p, const AxisPosition& e) { return endsMeet(p, e, p.joinTolerance); };
  bool merged = false;
  for (size_t k = m; k-- > 1;) {
    CGlyContour* c = list[k];
    if (!c) continue;
    // Only contours before k can take a partner from here on.
    index.remove(k);
    if (c->closed || c->elements.empty()) continue;
    const int i = index.nearest(*c, meets);
    if (i < 0) continue;
    CGlyContour* p = list[i];
    index.remove(static_cast<size_t>(i));
    if (joinChains(*p, reversed[i], *c, reversed[k])) {
      delete c;
      list[k] = nullptr;
      merged = true;
    }
    if (!p->closed) index.add(static_cast<size_t>(i));
  }
  for (size_t j = 0; j < m; ++j) {
    if (list[j]) settleDirection(*list[j], reversed[j]);
  }
  if (merged) removeNulls(list);
  return merged;
}

// ---- Duplicated contours ----

bool duplicateOf(const CGlyContour& a, const CGlyContour& b, double t) {
  if (!(std::fabs(a.xyLength - b.xyLength) < t)) return false;
  if (!(std::fabs(b.bounds.maxX - a.bounds.maxX) <= t && std::fabs(b.bounds.maxY - a.bounds.maxY) <= t &&
        std::fabs(b.bounds.minX - a.bounds.minX) <= t && std::fabs(b.bounds.minY - a.bounds.minY) <= t)) {
    return false;
  }
  return b.coversElements(a.elements, t);
}

bool removeDuplicatesIndexed(Contours& list, double t) {
  // Nothing is within a tolerance that is not positive.
  if (!(t > 0.0)) return false;
  if (!std::isfinite(4.0 * t)) return CGraphManager::removeDuplicateContours(list, t);
  for (const CGlyContour* c : list) {
    if (c && !(finiteBounds(c->bounds) && std::isfinite(c->xyLength))) return CGraphManager::removeDuplicateContours(list, t);
  }
  // A contour goes when any later one duplicates it; deleting it changes nothing for the later
  // ones, so every contour is looked up among the later ones of its bounds cell.
  const double size = 4.0 * t;
  auto cellKey = [&](const Rect2d& b) {
    return Cell4{{cellOf(b.minX, size), cellOf(b.minY, size), cellOf(b.maxX, size), cellOf(b.maxY, size)}};
  };
  std::unordered_map<Cell4, std::vector<int>, Cell4Hash> cells;
  cells.reserve(list.size());
  for (size_t j = 0; j < list.size(); ++j) {
    if (list[j]) cells[cellKey(list[j]->bounds)].push_back(static_cast<int>(j));
  }
  bool removed = false;
  for (size_t i = 0; i < list.size(); ++i) {
    CGlyContour* a = list[i];
    if (!a) continue;
    const Rect2d& b = a->bounds;
    const double v[4] = {b.minX, b.minY, b.maxX, b.maxY};
    int64_t lo[4], hi[4];
    for (int d = 0; d < 4; ++d) {
      lo[d] = cellOf(v[d] - 2.0 * t, size);
      hi[d] = cellOf(v[d] + 2.0 * t, size);
    }
    bool found = false;
    Cell4 key;
    forCells(lo[0], hi[0], [&](int64_t c0) {
      forCells(lo[1], hi[1], [&](int64_t c1) {
        forCells(lo[2], hi[2], [&](int64_t c2) {
          forCells(lo[3], hi[3], [&](int64_t c3) {
            if (found) return;
            key = Cell4{{c0, c1, c2, c3}};
            const auto it = cells.find(key);
            if (it == cells.end()) return;
            const std::vector<int>& cand = it->second;
            for (auto at = std::upper_bound(cand.begin(), cand.end(), static_cast<int>(i)); at != cand.end(); ++at) {
              if (duplicateOf(*a, *list[*at], t)) {
                found = true;
                return;
              }
            }
          });
        });
      });
    });
    if (found) {
      delete a;
      list[i] = nullptr;
      removed = true;
    }
  }
  if (removed) removeNulls(list);
  return removed;
}

// ---- Covered open contours ----

// An open contour's bounds shrunk by the tolerance (kept ordered): the box a covering contour's
// bounds must hold strictly.
Rect2d shrunkBox(const Rect2d& b, double t) {
  double left = b.minX + t, right = b.maxX - t;
  double bottom = b.minY + t, top = b.maxY - t;
  if (left > right) std::swap(left, right);
  if (bottom > top) std::swap(bottom, top);
  Rect2d r;
  r.minX = left;
  r.maxX = right;
  r.minY = bottom;
  r.maxY = top;
  return r;
}

bool holds(const CGlyContour& b, const Rect2d& q) {
  return b.bounds.minX < q.minX && q.maxX < b.bounds.maxX && b.bounds.minY < q.minY && q.maxY < b.bounds.maxY;
}

bool removeCoveredIndexed(Contours& list, double t) {
  if (!std::isfinite(t)) return CGraphManager::removeCoveredOpenContours(list, t);
  for (const CGlyContour* c : list) {
    if (c && !finiteBounds(c->bounds)) return CGraphManager::removeCoveredOpenContours(list, t);
  }
  // Each box is filed under every grid cell it overlaps, or, spanning many, in a short list seen
  // by every query. A box that holds another holds its centre, so the centre's cell and that list
  // name every contour that can cover.
  std::vector<double> extents;
  extents.reserve(list.size());
  for (const CGlyContour* c : list) {
    if (c) extents.push_back(c->bounds.maxExtent());
  }
  if (extents.empty()) return false;
  auto mid = extents.begin() + static_cast<std::ptrdiff_t>(extents.size() / 2);
  std::nth_element(extents.begin(), mid, extents.end());
  double size = std::max(*mid, std::fabs(t));
  if (!(size > 0.0) || !std::isfinite(size)) size = 1.0;
  constexpr int64_t kMaxCells = 64;
  std::unordered_map<Cell2, std::vector<int>, Cell2Hash> cells;
  cells.reserve(list.size() * 2);
  std::vector<int> large;
  for (size_t j = 0; j < list.size(); ++j) {
    const CGlyContour* c = list[j];
    if (!c) continue;
    const int64_t x0 = cellOf(c->bounds.minX, size), x1 = cellOf(c->bounds.maxX, size);
    const int64_t y0 = cellOf(c->bounds.minY, size), y1 = cellOf(c->bounds.maxY, size);
    if (x1 - x0 >= kMaxCells || y1 - y0 >= kMaxCells || (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCells) {
      large.push_back(static_cast<int>(j));
      continue;
    }
    forCells(x0, x1, [&](int64_t cx) {
      forCells(y0, y1, [&](int64_t cy) { cells[{cx, cy}].push_back(static_cast<int>(j)); });
    });
  }
  bool removed = false;
  for (size_t i = 0; i < list.size(); ++i) {
    CGlyContour* a = list[i];
    if (!a || a->closed == 1) continue;
    const Rect2d q = shrunkBox(a->bounds, t);
    auto covers = [&](int j) {
      const CGlyContour* b = list[static_cast<size_t>(j)];
      return static_cast<size_t>(j) != i && b && holds(*b, q) && b->coversElements(a->elements, t);
    };
    bool found = false;
    const Point2d centre{q.minX + (q.maxX - q.minX) * 0.5, q.minY + (q.maxY - q.minY) * 0.5};
    const auto it = cells.find({cellOf(centre.x, size), cellOf(centre.y, size)});
    if (it != cells.end()) found = std::any_of(it->second.begin(), it->second.end(), covers);
    if (!found) found = std::any_of(large.begin(), large.end(), covers);
    if (found) {
      delete a;
      list[i] = nullptr;
      removed = true;
    }
  }
  if (removed) removeNulls(list);
  return removed;
}

// ---- Close and join ----

bool closeAndJoin(Contours& list, double tol, JoinSearch search) {
  bool changed = false;
  for (CGlyContour* c : list) {
    if (c && !c->closed && c->closeIfNear(tol)) changed = true;
  }
  const size_t m = list.size();
  bool joined = false;
  auto drop = [&](size_t k) {
    list[k]->elements.clear();
    delete list[k];
    list[k] = nullptr;
    joined = true;
  };
  if (search == JoinSearch::Pairwise || !std::isfinite(4.0 * tol) || !endsFinite(list)) {
    for (size_t k = m; k-- > 1;) {
      if (!list[k]) continue;
      for (size_t i = k; i-- > 0;) {
        if (list[i] && list[i]->joinContourSnapped(*list[k], tol, false)) {
          drop(k);
          break;
        }
      }
    }
  } else {
    EndIndex index(list, tol);
    for (size_t j = 0; j < m; ++j) {
      if (list[j] && !list[j]->closed && !list[j]->elements.empty()) index.add(j);
    }
    auto meets = [tol](const CGlyContour& p, const AxisPosition& e) { return endsMeet(p, e, tol); };
    for (size_t k = m; k-- > 1;) {
      CGlyContour* c = list[k];
      if (!c) continue;
      index.remove(k);
      if (c->elements.empty()) continue;
      const int i = index.nearest(*c, meets);
      if (i < 0) continue;
      CGlyContour* p = list[i];
      index.remove(static_cast<size_t>(i));
      if (p->joinContourSnapped(*c, tol, false)) drop(k);
      if (!p->closed && !p->elements.empty()) index.add(static_cast<size_t>(i));
    }
  }
  if (joined) removeNulls(list);
  return changed || joined;
}

ImportGraphSetting importSettings() {
  const SysParaBlock* block = getSysParaBlock();
  return block ? block->graph.importGraph : ImportGraphSetting{};
}

}  // namespace

// ---- The steps ----

namespace importjoin {

bool removeDuplicateContours(Contours& list, double tol, JoinSearch search) {
  return search == JoinSearch::Pairwise ? CGraphManager::removeDuplicateContours(list, tol)
                                        : removeDuplicatesIndexed(list, tol);
}

bool removeCoveredOpenContours(Contours& list, double tol, JoinSearch search) {
  return search == JoinSearch::Pairwise ? CGraphManager::removeCoveredOpenContours(list, tol)
                                        : removeCoveredIndexed(list, tol);
}

bool mergeOpenChains(Contours& list, JoinSearch search) {
  return search == JoinSearch::Pairwise ? mergePairwise(list) : mergeIndexed(list);
}

bool closeAndJoinContours(Contours& list, double tol, JoinSearch search) { return closeAndJoin(list, tol, search); }

void joinPrimitives(Primitives& primitives, Contours& out, const ImportGraphSetting& s, JoinSearch search) {
  Contours c;
  ContourListGuard guard(c);
  if (s.IsFilteOverlapGraph) CGraphManager::removeDuplicatePrimitives(primitives, 0.01);
  const size_t n = primitives.size();
  if (n == 0) return;
  const double gate = s.NearGarphGate;
  if (!s.IsLinkNearGraph) {
    c.reserve(n);
    for (auto& p : primitives) {
      if (!p) continue;
      auto contour = std::make_unique<CGlyContour>(gate);
      contour->appendElement(p, true);
      // A spline that gives no piece leaves nothing to weld.
      if (!contour->elements.empty()) c.push_back(contour.release());
    }
  } else {
    // Chaining: each primitive extends the chain in progress at whichever end it meets.
    c.reserve(std::max<size_t>(n / 2, 1));
    c.push_back(new CGlyContour(gate));
    for (auto& p : primitives) {
      if (!p) continue;
      if (c.back()->closed) c.push_back(new CGlyContour(gate));
      if (!c.back()->appendElement(p, false)) {
        c.push_back(new CGlyContour(gate));
        c.back()->appendElement(p, false);
      }
    }
    if (s.IsFilteOverlapGraph) removeDuplicateContours(c, s.OverlapGate, search);
    mergeOpenChains(c, search);
    if (s.IsFilteOverlapGraph) removeCoveredOpenContours(c, s.OverlapGate, search);
    closeAndJoinContours(c, gate, search);
    if (s.IsAutoFilterMicoGraph) CGraphManager::dropSmallContours(c, s.MicoGraphGate);
    // IsAutoSmoothGraph calls a smoothing step that changes nothing.
    for (CGlyContour* k : c) {
      if (!k) continue;
      k->simplify();
      k->update();
    }
    CGraphManager::dropSmallContours(c, 0.01);
  }
  // Splines were cut into new pieces and stay here, as do primitives no contour took.
  primitives.clear();
  out.reserve(out.size() + c.size());
  out.insert(out.end(), c.begin(), c.end());
  guard.release();
}

}  // namespace importjoin

// ---- Graph manager ----

void CGraphManager::removeDuplicatePrimitives(Primitives& list, double tol) {
  Primitives kept;
  kept.reserve(list.size());
  for (auto& p : list) {
    if (!p) continue;
    bool duplicate = false;
    const size_t n = kept.size();
    for (size_t back = 1; back <= 4 && back <= n; ++back) {
      const IEditableGlyph& c = *kept[n - back];
      if (c.type != p->type) continue;
      if (!(std::fabs(c.bounds.maxX - p->bounds.maxX) <= tol && std::fabs(c.bounds.maxY - p->bounds.maxY) <= tol)) {
        continue;
      }
      if (!(std::fabs(c.bounds.height() - p->bounds.height()) < tol &&
            std::fabs(c.bounds.width() - p->bounds.width()) < tol)) {
        continue;
      }
      if (c.isSameAs(*p, tol)) {
        duplicate = true;
        break;
      }
    }
    if (duplicate) {
      p.reset();
    } else {
      kept.push_back(std::move(p));
    }
  }
  // A primitive lying on one of its near neighbours in the list goes.
  std::vector<char> removed(kept.size(), 0);
  for (size_t j = 0; j < kept.size(); ++j) {
    const IEditableGlyph& q = *kept[j];
    const size_t from = j >= 2 ? j - 2 : 0;
    for (size_t r = from; r < from + 4 && r < kept.size(); ++r) {
      if (r == j || removed[r]) continue;
      const IEditableGlyph& o = *kept[r];
      if (o.bounds.minX - tol < q.bounds.minX && q.bounds.maxX < o.bounds.maxX + tol &&
          o.bounds.minY - tol < q.bounds.minY && q.bounds.maxY < o.bounds.maxY + tol && o.liesOn(q, tol)) {
        removed[j] = 1;
        break;
      }
    }
  }
  list.clear();
  for (size_t j = 0; j < kept.size(); ++j) {
    if (!removed[j]) list.push_back(std::move(kept[j]));
  }
}

bool CGraphManager::closeAndJoinContours(Contours& list, double tol) {
  return closeAndJoin(list, tol, JoinSearch::Indexed);
}

bool CGraphManager::dropSmallContours(Contours& list, double size) {
  bool removed = false;
  for (size_t k = list.size(); k-- > 0;) {
    CGlyContour* c = list[k];
    if (!c) continue;
    if (c->elements.size() == 1 && c->elements.front().primitive->type == GlyphType::Point) continue;
    if (c->bounds.maxExtent() < size) {
      delete c;
      list[k] = nullptr;
      removed = true;
    }
  }
  // Only the entries removed here leave the list.
  if (removed) removeNulls(list);
  return removed;
}

void CGraphManager::joinPrimitives(Primitives& primitives, Contours& out) {
  importjoin::joinPrimitives(primitives, out, importSettings(), JoinSearch::Indexed);
}

void CGraphManager::appendImported(Primitives& primitives) {
  jobContours.clear();
  Contours joined;
  joinPrimitives(primitives, joined);
  appendRecorded(std::vector<IGraph*>(joined.begin(), joined.end()));
  const int type = importSettings().AutoSortType;
  if (type != 0 && !graphs.empty()) {
    // The whole drawing in path order, recorded when that changes anything.
    resetTree();
    contourTree.insertAll(graphs);
    contourTree.setDepths(1, nullptr);
    std::vector<IGraph*> order, reversed;
    if (linkerPlan.sortContours(order, reversed, contourTree.root(), type)) {
      std::vector<IGraph*> before = graphs, after = order;
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      if (before == after) {
        if (order != graphs || !reversed.empty()) {
          deselectAll();
          auto cmd = std::make_unique<COpAutoSortCmd>(*this);
          cmd->oldOrder = graphs;
          cmd->newOrder = order;
          cmd->reversed = reversed;
          setOrder(order);
          getCmdDeque().push(std::move(cmd));
        }
        contourTree.sorted = true;
      } else {
        // An order that lost or gained graphs is not taken; the directions go back.
        for (IGraph* g : reversed) {
          if (g) g->reverse();
        }
      }
    }
  }
  refreshBounds();
}

void CGraphManager::buildImportedContours(Contours& out, Primitives& primitives) {
  Contours joined;
  ContourListGuard guard(joined);
  joinPrimitives(primitives, joined);
  if (joined.empty()) return;
  const int type = importSettings().AutoSortType;
  if (type != 0) {
    CContourTopTree tree;
    for (CGlyContour* c : joined) tree.insert(c);
    tree.setDepths(1, nullptr);
    CPathLinkerPlan plan;
    std::vector<IGraph*> order, reversed;
    order.reserve(joined.size());
    if (plan.sortContours(order, reversed, tree.root(), type) && order.size() == joined.size()) {
      std::vector<IGraph*> before(joined.begin(), joined.end()), after = order;
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      if (before == after) {
        for (size_t k = 0; k < order.size(); ++k) joined[k] = static_cast<CGlyContour*>(order[k]);
      }
    }
  }
  out = joined;
  guard.release();
}

CGlyContour* CGraphManager::addPrimitiveContour(std::unique_ptr<IEditableGlyph> primitive) {
  jobContours.clear();
  if (!primitive) return nullptr;
  clearCatchAndSelection();
  auto contour = std::make_unique<CGlyContour>(0.01);
  contour->setLayer(primitive->layer);
  contour->appendElement(std::move(primitive), true);
  CGlyContour* c = contour.get();
  insertGraph(contour.release(), -1);
  c->setSelected(true);
  selection.assign(1, static_cast<int>(graphs.size()) - 1);
  return c;
}

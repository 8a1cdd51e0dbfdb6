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

// How far around a point the cells are searched, in tolerances: beyond the tolerance itself, room
// for the rounding of the comparisons. Cells are several times wider, so that most searches
// stay in one cell per axis.
constexpr double kMargin = 1.25;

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

inline uint64_t mix(uint64_t h, int64_t v) {
  h ^= static_cast<uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xBF58476D1CE4E5B9ull;
}

struct Cell2Hash {
  size_t operator()(const Cell2& c) const noexcept { return static_cast<size_t>(mix(mix(0, c.x), c.y)); }
};

bool finiteBounds(const Rect2d& b) {
  return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

// ---- Open ends by cell ----

// The open, non-empty contours of a list that may still take a partner, by the x/y cells of their
// two ends (T has startPos and endPos), for ends that move anywhere. Each cell keeps its entries
// in ascending list order, so the nearest earlier partner is found from the back of each cell.
template <class T>
class EndIndex {
 public:
  // reach: the largest tolerance any pair is compared with.
  EndIndex(const std::vector<T*>& list, double reach)
      : list(list), reach(reach > 0.0 ? reach : 0.0), size(reach > 0.0 ? 32.0 * reach : 1.0), keys(list.size()),
        listed(list.size(), 0) {
    cells.reserve(list.size() * 2);
  }

  void add(size_t i) {
    if (listed[i]) return;
    const T& c = *list[i];
    keys[i] = {cellAt(c.startPos), cellAt(c.endPos)};
    insert(keys[i][0], static_cast<int>(i));
    if (!(keys[i][1] == keys[i][0])) insert(keys[i][1], static_cast<int>(i));
    listed[i] = 1;
  }

  void remove(size_t i) {
    if (!listed[i]) return;
    erase(keys[i][0], static_cast<int>(i));
    if (!(keys[i][1] == keys[i][0])) erase(keys[i][1], static_cast<int>(i));
    listed[i] = 0;
  }

  // The largest listed index whose chain has an end that `meets` (candidate, end of q) accepts
  // for one of q's ends; -1 when none.
  template <class Meets>
  int nearest(const T& q, Meets meets) const {
    int best = -1;
    for (const AxisPosition* e : {&q.startPos, &q.endPos}) {
      const int64_t x0 = cellOf(e->x - kMargin * reach, size), x1 = cellOf(e->x + kMargin * reach, size);
      const int64_t y0 = cellOf(e->y - kMargin * reach, size), y1 = cellOf(e->y + kMargin * reach, size);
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

  const std::vector<T*>& list;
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

template <class T>
bool endsMeet(const T& c, const AxisPosition& e, double tol) {
  return isNearAxis(c.startPos, e, tol) || isNearAxis(c.endPos, e, tol);
}

// ---- Chains before they become contours ----

// A chain of primitives with what the contour it becomes needs (ends, lengths, bounds, layer,
// closed state), held as linked element nodes: appending at either end, reversing and joining
// two chains take constant time. Each node links two neighbours without a fixed order; its
// direction holds when the path enters it through link 0, the other way round it is turned. A
// chain of one node is entered through link 0.
struct ElementNode {
  std::unique_ptr<IEditableGlyph> primitive;
  int link[2] = {-1, -1};
  int direction = 1;
};

struct Chain {
  int head = -1, tail = -1;
  size_t count = 0;
  AxisPosition startPos, endPos;
  double pathLength = 0.0, xyLength = 0.0, zTravel = 0.0, aTravel = 0.0, bTravel = 0.0, cTravel = 0.0;
  Rect2d bounds;
  int layer = 0;
  int closed = 0;
  int endCell[2] = {-1, -1};  // cells of startPos and endPos in the merge index
  // The contour of a chain that closed: it takes nothing more, so it becomes its contour at once
  // (whose orientation needs the whole chain) and keeps the elements from then on.
  std::unique_ptr<CGlyContour> contour;
};

// The chaining, duplicate removal and end-to-end merging of CGlyContour::appendElement,
// CGraphManager::removeDuplicateContours and CGlyContour::joinContour on chains: the same
// comparisons in the same order, the same sums, the same contours in the end.
class ChainSet {
 public:
  explicit ChainSet(double tol) : tol(tol) {}

  std::vector<Chain*> chains;  // in list order; null once removed

  ~ChainSet() {
    for (Chain* c : chains) delete c;
  }
  ChainSet(const ChainSet&) = delete;
  ChainSet& operator=(const ChainSet&) = delete;

  void reserve(size_t primitives) { nodes.reserve(primitives); }
  Chain* newChain() {
    chains.push_back(new Chain);
    return chains.back();
  }

  // CGlyContour::appendElement (rebuild false) on a chain.
  bool append(Chain& c, std::unique_ptr<IEditableGlyph>& p) {
    if (!p || c.closed) return false;
    const bool isPoint = p->type == GlyphType::Point;
    if (isPoint && c.count != 0) return false;
    const bool wasEmpty = c.count == 0;
    int direction = 1;
    bool atEnd = true;
    if (!wasEmpty) {
      if (isNearAxis(c.endPos, p->startPos, tol)) {
      } else if (isNearAxis(c.endPos, p->endPos, tol)) {
        direction = -1;
      } else if (isNearAxis(c.startPos, p->startPos, tol)) {
        direction = -1;
        atEnd = false;
      } else if (isNearAxis(c.startPos, p->endPos, tol)) {
        atEnd = false;
      } else {
        return false;
      }
    }
    std::vector<std::unique_ptr<IEditableGlyph>> pieces;
    if (p->type == GlyphType::Spline) {
      // The contour cuts a spline into its pieces; an empty contour hands them out in order.
      CGlyContour cutter(tol);
      if (!cutter.appendElement(p, false)) return false;
      for (ContourElement& e : cutter.elements) pieces.push_back(std::move(e.primitive));
    } else {
      pieces.push_back(std::move(p));
    }
    if (direction < 0) std::reverse(pieces.begin(), pieces.end());
    if (wasEmpty) {
      c.layer = pieces.front()->layer;
      c.pathLength = c.xyLength = c.zTravel = c.aTravel = c.bTravel = c.cTravel = 0.0;
      c.bounds = pieces.front()->bounds;
    }
    for (auto& q : pieces) {
      addLengths(c, *q);
      c.bounds.include(q->bounds);
    }
    if (atEnd) {
      for (auto& q : pieces) pushBack(c, std::move(q), direction);
    } else {
      for (size_t k = pieces.size(); k-- > 0;) pushFront(c, std::move(pieces[k]), direction);
    }
    c.startPos = pathStart(c);
    c.endPos = pathEnd(c);
    if (tol < c.pathLength || isPoint) c.closed = isNearAxis(c.startPos, c.endPos, tol) ? 1 : 0;
    if (c.closed) settle(c);
    return true;
  }

  // CGlyContour::joinContour (rebuild false): a takes over b's nodes at the first pair of ends
  // that meet; b is left empty.
  bool join(Chain& a, Chain& b) {
    if (a.closed || a.count == 0 || b.count == 0 || &a == &b) return false;
    int which;
    if (isNearAxis(a.endPos, b.startPos, tol)) which = 1;
    else if (isNearAxis(a.endPos, b.endPos, tol)) which = 2;
    else if (isNearAxis(a.startPos, b.endPos, tol)) which = 3;
    else if (isNearAxis(a.startPos, b.startPos, tol)) which = 4;
    else return false;
    const AxisPosition bStart = b.startPos, bEnd = b.endPos;
    const int bStartCell = b.endCell[0], bEndCell = b.endCell[1];
    if (which == 2 || which == 4) reverse(b);
    if (which <= 2) {
      link(a.tail, a.count, b.head, b.count);
      a.tail = b.tail;
    } else {
      link(b.tail, b.count, a.head, a.count);
      a.head = b.head;
    }
    a.count += b.count;
    b.head = b.tail = -1;
    b.count = 0;
    switch (which) {
      case 1:
        a.endPos = bEnd;
        a.endCell[1] = bEndCell;
        break;
      case 2:
        a.endPos = bStart;
        a.endCell[1] = bStartCell;
        break;
      case 3:
        a.startPos = bStart;
        a.endCell[0] = bStartCell;
        break;
      default:
        a.startPos = bEnd;
        a.endCell[0] = bEndCell;
        break;
    }
    a.pathLength += b.pathLength;
    a.xyLength += b.xyLength;
    a.zTravel += b.zTravel;
    a.aTravel += b.aTravel;
    a.bTravel += b.bTravel;
    a.cTravel += b.cTravel;
    a.bounds.include(b.bounds);
    a.closed = isNearAxis(a.startPos, a.endPos, tol) ? 1 : 0;
    if (a.closed) settle(a);
    return true;
  }

  // CGlyContour::coversElements: every vertex but the last of each primitive of `a` lies on a
  // primitive of `b`.
  bool covers(const Chain& b, const Chain& a, double t) const {
    bool all = true;
    forEachPrimitive(a, [&](const IEditableGlyph& o) {
      const std::vector<Point2d>& pts = o.vertices;
      for (size_t i = 0; all && i + 1 < pts.size(); ++i) {
        bool on = false;
        forEachPrimitive(b, [&](const IEditableGlyph& e) {
          if (!on && e.hitTestPath2d(nullptr, nullptr, pts[i], t, false)) on = true;
        });
        all = on;
      }
    });
    return all;
  }

  // Deletes a chain and its primitives.
  void remove(size_t i) {
    Chain* c = chains[i];
    forEachNode(*c, [](ElementNode& node, int) { node.primitive.reset(); });
    delete c;
    chains[i] = nullptr;
  }

  // The contour of a chain (made now unless it closed before).
  std::unique_ptr<CGlyContour> toContour(Chain& c) {
    if (c.contour) return std::move(c.contour);
    return makeContour(c);
  }

 private:
  static void addLengths(Chain& c, const IGlyph& g) {
    c.pathLength += g.pathLength;
    c.xyLength += g.xyLength;
    c.zTravel += g.zTravel;
    c.aTravel += g.aTravel;
    c.bTravel += g.bTravel;
    c.cTravel += g.cTravel;
  }

  // The link through which the path enters an end node (head) or leaves it (tail).
  int outerLink(int node, size_t count, bool head) const {
    if (count == 1) return head ? 0 : 1;
    return nodes[static_cast<size_t>(node)].link[0] < 0 ? 0 : 1;
  }

  // Links the tail of one chain to the head of the next.
  void link(int tail, size_t tailCount, int head, size_t headCount) {
    nodes[static_cast<size_t>(tail)].link[outerLink(tail, tailCount, false)] = head;
    nodes[static_cast<size_t>(head)].link[outerLink(head, headCount, true)] = tail;
  }

  int newNode(std::unique_ptr<IEditableGlyph> p, int direction) {
    ElementNode node;
    node.primitive = std::move(p);
    node.direction = direction;
    nodes.push_back(std::move(node));
    return static_cast<int>(nodes.size()) - 1;
  }

  void pushBack(Chain& c, std::unique_ptr<IEditableGlyph> p, int direction) {
    const int n = newNode(std::move(p), direction);
    if (c.count == 0) {
      c.head = c.tail = n;
    } else {
      // Entered through link 0 from the old tail.
      nodes[static_cast<size_t>(c.tail)].link[outerLink(c.tail, c.count, false)] = n;
      nodes[static_cast<size_t>(n)].link[0] = c.tail;
      c.tail = n;
    }
    ++c.count;
  }

  void pushFront(Chain& c, std::unique_ptr<IEditableGlyph> p, int direction) {
    const int n = newNode(std::move(p), direction);
    if (c.count == 0) {
      c.head = c.tail = n;
    } else {
      // Entered through its free link 0, left through link 1 to the old head.
      nodes[static_cast<size_t>(c.head)].link[outerLink(c.head, c.count, true)] = n;
      nodes[static_cast<size_t>(n)].link[1] = c.head;
      c.head = n;
    }
    ++c.count;
  }

  void reverse(Chain& c) {
    if (c.count == 1) {
      nodes[static_cast<size_t>(c.head)].direction = -nodes[static_cast<size_t>(c.head)].direction;
    } else {
      std::swap(c.head, c.tail);
    }
  }

  // Visits the nodes in path order with the direction each runs in.
  template <class F>
  void forEachNode(const Chain& c, F f) {
    int prev = -1, cur = c.head;
    int entry = c.count == 1 ? 0 : (cur >= 0 && nodes[static_cast<size_t>(cur)].link[0] < 0 ? 0 : 1);
    for (size_t k = 0; k < c.count && cur >= 0; ++k) {
      ElementNode& node = nodes[static_cast<size_t>(cur)];
      f(node, entry == 0 ? node.direction : -node.direction);
      const int next = node.link[1 - entry];
      prev = cur;
      cur = next;
      if (cur >= 0) entry = nodes[static_cast<size_t>(cur)].link[0] == prev ? 0 : 1;
    }
  }

  template <class F>
  void forEachPrimitive(const Chain& c, F f) const {
    if (c.contour) {
      for (const ContourElement& e : c.contour->elements) f(*e.primitive);
      return;
    }
    // Order does not matter here: every node once.
    const_cast<ChainSet*>(this)->forEachNode(c, [&](ElementNode& node, int) { f(*node.primitive); });
  }

  int endDirection(const Chain& c, bool head) const {
    const int n = head ? c.head : c.tail;
    const ElementNode& node = nodes[static_cast<size_t>(n)];
    if (c.count == 1) return node.direction;
    // The head is entered through its free link, the tail through its used one.
    const bool throughZero = head ? node.link[0] < 0 : node.link[0] >= 0;
    return throughZero ? node.direction : -node.direction;
  }

  AxisPosition pathStart(const Chain& c) const {
    const IEditableGlyph& g = *nodes[static_cast<size_t>(c.head)].primitive;
    return endDirection(c, true) < 0 ? g.endPos : g.startPos;
  }

  AxisPosition pathEnd(const Chain& c) const {
    const IEditableGlyph& g = *nodes[static_cast<size_t>(c.tail)].primitive;
    return endDirection(c, false) < 0 ? g.startPos : g.endPos;
  }

  std::unique_ptr<CGlyContour> makeContour(Chain& c) {
    auto k = std::make_unique<CGlyContour>(tol);
    forEachNode(c, [&](ElementNode& node, int direction) { k->elements.push_back({std::move(node.primitive), direction}); });
    c.head = c.tail = -1;
    c.count = 0;
    k->setLayer(c.layer);
    k->startPos = c.startPos;
    k->endPos = c.endPos;
    k->pathLength = c.pathLength;
    k->xyLength = c.xyLength;
    k->zTravel = c.zTravel;
    k->aTravel = c.aTravel;
    k->bTravel = c.bTravel;
    k->cTravel = c.cTravel;
    k->bounds = c.bounds;
    k->closed = c.closed;
    k->startPoint = c.startPos;
    if (k->closed) k->computeOrientation();
    return k;
  }

  // A chain that closed becomes its contour now.
  void settle(Chain& c) { c.contour = makeContour(c); }

  double tol;
  std::vector<ElementNode> nodes;
};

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

// ---- Chaining, duplicates and merging, indexed ----

// Cell keys sorted with the list index: each run of one key is a cell, its members in list order.
struct KeyedIndex {
  uint64_t key;
  int index;
  bool operator<(const KeyedIndex& o) const { return key != o.key ? key < o.key : index < o.index; }
};

uint64_t keyOf(int64_t x, int64_t y) { return mix(mix(0, x), y); }
uint64_t keyOf(const int64_t (&c)[4]) { return mix(mix(mix(mix(0, c[0]), c[1]), c[2]), c[3]); }

// A chain goes when any later one duplicates it; deleting it changes nothing for the later ones.
// Candidates share a cell of the four bounds coordinates (keys that collide only add candidates).
void removeDuplicateChains(ChainSet& set, double t) {
  std::vector<Chain*>& list = set.chains;
  if (!(t > 0.0)) return;  // nothing is within a tolerance that is not positive
  bool usable = std::isfinite(16.0 * t);
  for (const Chain* c : list) usable = usable && (!c || (finiteBounds(c->bounds) && std::isfinite(c->xyLength)));
  auto duplicateOf = [&](const Chain& a, const Chain& b) {
    if (!(std::fabs(a.xyLength - b.xyLength) < t)) return false;
    if (!(std::fabs(b.bounds.maxX - a.bounds.maxX) <= t && std::fabs(b.bounds.maxY - a.bounds.maxY) <= t &&
          std::fabs(b.bounds.minX - a.bounds.minX) <= t && std::fabs(b.bounds.minY - a.bounds.minY) <= t)) {
      return false;
    }
    return set.covers(b, a, t);
  };
  if (!usable) {
    for (size_t i = 0; i < list.size(); ++i) {
      if (!list[i]) continue;
      for (size_t j = i + 1; j < list.size(); ++j) {
        if (list[j] && duplicateOf(*list[i], *list[j])) {
          set.remove(i);
          break;
        }
      }
    }
    return;
  }
  const double size = 16.0 * t;
  auto cellsOf = [&](const Rect2d& b, int64_t (&lo)[4], int64_t (&hi)[4], int64_t (&home)[4]) {
    const double v[4] = {b.minX, b.minY, b.maxX, b.maxY};
    for (int d = 0; d < 4; ++d) {
      home[d] = cellOf(v[d], size);
      lo[d] = cellOf(v[d] - kMargin * t, size);
      hi[d] = cellOf(v[d] + kMargin * t, size);
    }
  };
  std::vector<KeyedIndex> order;
  order.reserve(list.size());
  std::vector<uint64_t> homeKeys(list.size(), 0);
  for (size_t j = 0; j < list.size(); ++j) {
    if (!list[j]) continue;
    const Rect2d& b = list[j]->bounds;
    const int64_t home[4] = {cellOf(b.minX, size), cellOf(b.minY, size), cellOf(b.maxX, size), cellOf(b.maxY, size)};
    homeKeys[j] = keyOf(home);
    order.push_back({homeKeys[j], static_cast<int>(j)});
  }
  std::sort(order.begin(), order.end());
  // The cell members with what the first tests read, side by side.
  struct Member {
    uint64_t key;
    int index;
    double xyLength;
    Rect2d bounds;
  };
  std::vector<Member> sorted;
  sorted.reserve(order.size());
  std::vector<int> at(list.size(), -1);  // position in `sorted`
  for (const KeyedIndex& k : order) {
    const Chain& c = *list[static_cast<size_t>(k.index)];
    at[static_cast<size_t>(k.index)] = static_cast<int>(sorted.size());
    sorted.push_back({k.key, k.index, c.xyLength, c.bounds});
  }
  auto near = [t](const Chain& a, const Member& b) {
    return std::fabs(a.xyLength - b.xyLength) < t && std::fabs(b.bounds.maxX - a.bounds.maxX) <= t &&
           std::fabs(b.bounds.maxY - a.bounds.maxY) <= t && std::fabs(b.bounds.minX - a.bounds.minX) <= t &&
           std::fabs(b.bounds.minY - a.bounds.minY) <= t;
  };
  for (size_t i = 0; i < list.size(); ++i) {
    const Chain* a = list[i];
    if (!a) continue;
    const uint64_t homeKey = homeKeys[i];
    bool found = false;
    // The later members of a cell follow the chain's own entry, or the first entry above it.
    auto scan = [&](size_t q, uint64_t key) {
      for (; !found && q < sorted.size() && sorted[q].key == key; ++q) {
        if (near(*a, sorted[q]) && duplicateOf(*a, *list[static_cast<size_t>(sorted[q].index)])) found = true;
      }
    };
    scan(static_cast<size_t>(at[i]) + 1, homeKey);
    // Other cells within reach, when the bounds lie near a cell side.
    int64_t lo[4], hi[4], home[4];
    cellsOf(a->bounds, lo, hi, home);
    if (found || (lo[0] == hi[0] && lo[1] == hi[1] && lo[2] == hi[2] && lo[3] == hi[3])) {
      if (found) set.remove(i);
      continue;
    }
    forCells(lo[0], hi[0], [&](int64_t c0) {
      forCells(lo[1], hi[1], [&](int64_t c1) {
        forCells(lo[2], hi[2], [&](int64_t c2) {
          forCells(lo[3], hi[3], [&](int64_t c3) {
            const int64_t cell[4] = {c0, c1, c2, c3};
            const uint64_t key = keyOf(cell);
            if (found || key == homeKey) return;
            const auto first = std::lower_bound(sorted.begin(), sorted.end(), key, [&](const Member& m, uint64_t k) {
              return m.key != k ? m.key < k : m.index <= static_cast<int>(i);
            });
            scan(static_cast<size_t>(first - sorted.begin()), key);
          });
        });
      });
    });
    if (found) set.remove(i);
  }
}

// The open, non-empty chains by the x/y cells of their ends, for the merging. The ends of a
// chain only ever move to ends that some chain had when the index was built, so every cell
// exists from the start and never holds more entries than it had then: each cell is a fixed
// slice of one array, its entries in ascending list order.
class ChainEndIndex {
 public:
  ChainEndIndex(std::vector<Chain*>& list, double reach)
      : list(list), reach(reach > 0.0 ? reach : 0.0), size(reach > 0.0 ? 32.0 * reach : 1.0) {
    std::vector<KeyedIndex> ends;
    ends.reserve(list.size() * 2);
    for (size_t j = 0; j < list.size(); ++j) {
      if (!open(j)) continue;
      for (int e = 0; e < 2; ++e) ends.push_back({keyAt(endOf(*list[j], e)), static_cast<int>(2 * j + e)});
    }
    std::sort(ends.begin(), ends.end());
    slots.resize(ends.size());
    for (size_t q = 0; q < ends.size(); ++q) {
      if (q == 0 || ends[q].key != ends[q - 1].key) {
        keys.push_back(ends[q].key);
        first.push_back(static_cast<int>(q));
        used.push_back(0);
      }
      const int cell = static_cast<int>(keys.size()) - 1;
      const int owner = ends[q].index / 2;
      const int e = ends[q].index % 2;
      list[static_cast<size_t>(owner)]->endCell[e] = cell;
      slots[q] = {owner, endOf(*list[static_cast<size_t>(owner)], e)};
      ++used[static_cast<size_t>(cell)];
    }
    first.push_back(static_cast<int>(ends.size()));
  }

  bool open(size_t j) const { return list[j] && !list[j]->closed && list[j]->count != 0; }

  void add(size_t j) {
    for (int e = 0; e < 2; ++e) {
      const int cell = list[j]->endCell[e];
      Slot* begin = &slots[static_cast<size_t>(first[static_cast<size_t>(cell)])];
      Slot* end = begin + used[static_cast<size_t>(cell)];
      Slot* at = std::upper_bound(begin, end, static_cast<int>(j), [](int v, const Slot& s) { return v < s.owner; });
      std::copy_backward(at, end, end + 1);
      *at = {static_cast<int>(j), endOf(*list[j], e)};
      ++used[static_cast<size_t>(cell)];
    }
  }

  void remove(size_t j) {
    for (int e = 0; e < 2; ++e) {
      const int cell = list[j]->endCell[e];
      if (cell < 0) continue;
      Slot* begin = &slots[static_cast<size_t>(first[static_cast<size_t>(cell)])];
      Slot* end = begin + used[static_cast<size_t>(cell)];
      Slot* at = std::lower_bound(begin, end, static_cast<int>(j), [](const Slot& s, int v) { return s.owner < v; });
      if (at == end || at->owner != static_cast<int>(j)) continue;
      std::copy(at + 1, end, at);
      --used[static_cast<size_t>(cell)];
    }
  }

  // The largest listed index below k's whose chain has an end within tol of one of q's ends.
  int nearest(const Chain& q, double tol) const {
    int best = -1;
    for (int e = 0; e < 2; ++e) {
      const AxisPosition& p = endOf(q, e);
      const uint64_t home = keyAt(p);
      const int64_t x0 = cellOf(p.x - kMargin * reach, size), x1 = cellOf(p.x + kMargin * reach, size);
      const int64_t y0 = cellOf(p.y - kMargin * reach, size), y1 = cellOf(p.y + kMargin * reach, size);
      forCells(x0, x1, [&](int64_t cx) {
        forCells(y0, y1, [&](int64_t cy) {
          const uint64_t key = keyOf(cx, cy);
          int cell = key == home ? q.endCell[e] : -1;
          if (cell < 0) {
            const auto it = std::lower_bound(keys.begin(), keys.end(), key);
            if (it == keys.end() || *it != key) return;
            cell = static_cast<int>(it - keys.begin());
          }
          const Slot* begin = &slots[static_cast<size_t>(first[static_cast<size_t>(cell)])];
          for (const Slot* at = begin + used[static_cast<size_t>(cell)]; at-- != begin;) {
            if (at->owner <= best) break;
            if (isNearAxis(at->end, p, tol)) {
              best = at->owner;
              break;
            }
          }
        });
      });
    }
    return best;
  }

 private:
  static const AxisPosition& endOf(const Chain& c, int e) { return e == 0 ? c.startPos : c.endPos; }
  uint64_t keyAt(const AxisPosition& p) const { return keyOf(cellOf(p.x, size), cellOf(p.y, size)); }

  std::vector<Chain*>& list;
  double reach;
  double size;
  std::vector<uint64_t> keys;  // one per cell, ascending
  std::vector<int> first;      // start of each cell's slice, and the end
  // An end of a listed chain; a chain's two ends are both listed, each in its cell.
  struct Slot {
    int owner = -1;
    AxisPosition end;
  };
  std::vector<int> used;
  std::vector<Slot> slots;
};

// From the last chain to the second: an open chain is taken over by the nearest earlier open
// chain one of whose ends meets one of its ends.
void mergeChains(ChainSet& set, double tol) {
  std::vector<Chain*>& list = set.chains;
  const size_t m = list.size();
  bool usable = std::isfinite(32.0 * tol);
  for (const Chain* c : list) usable = usable && (!c || (isFiniteAxis(c->startPos) && isFiniteAxis(c->endPos)));
  if (!usable) {
    for (size_t k = m; k-- > 1;) {
      if (!list[k] || list[k]->closed) continue;
      for (size_t i = k; i-- > 0;) {
        if (!list[i] || list[i]->closed || list[i]->count == 0 || list[k]->count == 0) continue;
        if (set.join(*list[i], *list[k])) {
          set.remove(k);
          break;
        }
      }
    }
    return;
  }
  ChainEndIndex index(list, tol);
  for (size_t k = m; k-- > 1;) {
    Chain* c = list[k];
    if (!c || !index.open(k)) continue;
    // Only chains before k can take a partner from here on.
    index.remove(k);
    const int i = index.nearest(*c, tol);
    if (i < 0) continue;
    Chain& p = *list[static_cast<size_t>(i)];
    index.remove(static_cast<size_t>(i));
    if (set.join(p, *c)) set.remove(k);
    if (!p.closed) index.add(static_cast<size_t>(i));
  }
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
  if (search == JoinSearch::Pairwise || !std::isfinite(32.0 * tol) || !endsFinite(list)) {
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
    EndIndex<CGlyContour> index(list, tol);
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

bool removeCoveredOpenContours(Contours& list, double tol, JoinSearch search) {
  return search == JoinSearch::Pairwise ? CGraphManager::removeCoveredOpenContours(list, tol)
                                        : removeCoveredIndexed(list, tol);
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
    // Chaining: each primitive extends the chain in progress at whichever end it meets; a
    // primitive that meets neither end, or follows a closed chain, starts a new one.
    if (search == JoinSearch::Pairwise) {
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
      if (s.IsFilteOverlapGraph) CGraphManager::removeDuplicateContours(c, s.OverlapGate);
      mergePairwise(c);
    } else {
      ChainSet set(gate);
      set.reserve(n);
      set.chains.reserve(std::max<size_t>(n / 2, 1));
      Chain* last = set.newChain();
      for (auto& p : primitives) {
        if (!p) continue;
        if (last->closed) last = set.newChain();
        if (!set.append(*last, p)) {
          last = set.newChain();
          set.append(*last, p);
        }
      }
      if (s.IsFilteOverlapGraph) removeDuplicateChains(set, s.OverlapGate);
      mergeChains(set, gate);
      size_t alive = 0;
      for (const Chain* k : set.chains) alive += k ? 1 : 0;
      c.reserve(alive);
      for (Chain* k : set.chains) {
        if (k) c.push_back(set.toContour(*k).release());
      }
    }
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
    // An import orders without turning open contours round (no reversed list).
    std::vector<IGraph*> order;
    if (linkerPlan.sortContours(order, nullptr, contourTree.root(), type)) {
      std::vector<IGraph*> before = graphs, after = order;
      std::sort(before.begin(), before.end());
      std::sort(after.begin(), after.end());
      // An order that lost or gained graphs is not taken.
      if (before == after) {
        if (order != graphs) {
          deselectAll();
          auto cmd = std::make_unique<COpAutoSortCmd>(*this);
          cmd->oldOrder = graphs;
          cmd->newOrder = order;
          setOrder(order);
          getCmdDeque().push(std::move(cmd));
        }
        contourTree.sorted = true;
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
    std::vector<IGraph*> order;
    order.reserve(joined.size());
    if (plan.sortContours(order, nullptr, tree.root(), type) && order.size() == joined.size()) {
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

// Joining imported primitives into contours: clean-up of the primitive and contour lists, the
// chaining, the end-to-end merges, and the graph manager's entry points for imports and newly
// drawn primitives.
#include "app/model/drawing/ImportJoin.h"

#include <algorithm>
#include <chrono>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <type_traits>
#include <utility>

#include <sys/mman.h>

#include "app/core/LoadProgress.h"
#include "app/core/SysParaHost.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/model/OnThreads.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/ImportFigures.h"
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

// Cell numbers of coordinates on a grid of cells of a given size, by multiplication (cheaper
// than cellOf's division; the two do not mix). Usable when the inverse of the size is finite.
struct Grid {
  Grid() = default;
  explicit Grid(double size) : inv(1.0 / size) {}
  bool usable() const { return std::isfinite(inv) && inv > 0.0; }
  int64_t cell(double v) const {
    constexpr double kLimit = 4.0e18;
    const double q = v * inv;
    if (!(q > -kLimit)) return -4000000000000000000LL;
    if (q > kLimit) return 4000000000000000000LL;
    const int64_t i = static_cast<int64_t>(q);
    return static_cast<double>(i) > q ? i - 1 : i;
  }
  double inv = 0.0;
};

// Calls f for every cell number from lo to hi (at most a few).
template <class F>
void forCells(int64_t lo, int64_t hi, F f) {
  for (int64_t c = lo;; ++c) {
    f(c);
    if (c >= hi) break;
  }
}

inline uint64_t mix(uint64_t h, int64_t v) {
  h ^= static_cast<uint64_t>(v) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xBF58476D1CE4E5B9ull;
}

// isNearAxis, inline for the hot loops.
inline bool nearAxis(const AxisPosition& p, const AxisPosition& q, double tol) {
  return std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol && std::fabs(p.z - q.z) <= tol &&
         std::fabs(p.a - q.a) <= tol && std::fabs(p.b - q.b) <= tol && std::fabs(p.c - q.c) <= tol;
}

// Rect2d::include of a box, inline: its two corners in turn.
inline void include(Rect2d& r, const Rect2d& o) {
  for (const Point2d p : {Point2d{o.minX, o.minY}, Point2d{o.maxX, o.maxY}}) {
    r.minX = std::min(r.minX, p.x);
    r.maxX = std::max(r.maxX, p.x);
    r.minY = std::min(r.minY, p.y);
    r.maxY = std::max(r.maxY, p.y);
  }
}

// Asks for the lines of a primitive that the joining reads (kind, lengths, ends, bounds): lists
// of primitives point all over the heap, so each is asked for a few entries ahead.
inline void prefetchGlyph(const IEditableGlyph* g) {
  if (!g) return;
  const char* c = reinterpret_cast<const char*>(g);
  for (size_t o = 0; o < sizeof(IGlyph); o += 64) __builtin_prefetch(c + o);
}
constexpr size_t kGlyphAhead = 8;

bool finiteBounds(const Rect2d& b) {
  return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

// ---- Large arrays ----

// Allocator of the join's large arrays (a large import's chains, ends and buckets): from 16 MB up
// each is mapped on its own and asked to be backed by huge pages, so that filling it takes few
// page faults and reading it in no particular order few TLB misses. Smaller ones come from the
// heap, which keeps them between joins.
template <class T>
struct LargeArrayAllocator {
  using value_type = T;
  static constexpr size_t kHuge = size_t{2} << 20;
  LargeArrayAllocator() = default;
  template <class U>
  LargeArrayAllocator(const LargeArrayAllocator<U>&) {}
  static bool mapped(size_t n) { return n * sizeof(T) >= 16 * kHuge; }
  static size_t rounded(size_t n) { return (n * sizeof(T) + kHuge - 1) / kHuge * kHuge; }
  T* allocate(size_t n) {
    if (n > std::allocator_traits<std::allocator<T>>::max_size(std::allocator<T>())) throw std::bad_array_new_length();
    if (!mapped(n)) return std::allocator<T>().allocate(n);
    const size_t bytes = rounded(n);
    void* raw = ::mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    // Aligned to a huge page: the rest of the mapping goes back.
    char* begin = static_cast<char*>(raw);
    char* at = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(begin) + kHuge - 1) & ~(uintptr_t{kHuge} - 1));
    if (at > begin) ::munmap(begin, static_cast<size_t>(at - begin));
    if (begin + kHuge > at) ::munmap(at + bytes, static_cast<size_t>(begin + kHuge - at));
#ifdef MADV_HUGEPAGE
    ::madvise(at, bytes, MADV_HUGEPAGE);  // only a hint
#endif
    return reinterpret_cast<T*>(at);
  }
  void deallocate(T* p, size_t n) {
    if (!mapped(n)) return std::allocator<T>().deallocate(p, n);
    ::munmap(p, rounded(n));
  }
  // Of an array of n made here, the whole huge pages below `upto` go back to the system and read
  // as zero bytes from then on (an array too small to be mapped keeps its memory).
  static void dropBelow(T* p, size_t n, const T* upto) {
    if (!mapped(n)) return;
    const size_t bytes = static_cast<size_t>(reinterpret_cast<const char*>(upto) - reinterpret_cast<char*>(p)) / kHuge * kHuge;
    if (bytes > 0) ::madvise(p, bytes, MADV_DONTNEED);
  }
  template <class U>
  bool operator==(const LargeArrayAllocator<U>&) const { return true; }
};

template <class T>
using LargeVector = std::vector<T, LargeArrayAllocator<T>>;

// A large array of plain entries, not cleared: each is written before it is read.
template <class T>
class LargeArray {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  LargeArray() = default;
  explicit LargeArray(size_t n) : data(n ? LargeArrayAllocator<T>().allocate(n) : nullptr), size(n) {}
  LargeArray(LargeArray&& o) noexcept : data(std::exchange(o.data, nullptr)), size(std::exchange(o.size, 0)) {}
  LargeArray& operator=(LargeArray&& o) noexcept {
    std::swap(data, o.data);
    std::swap(size, o.size);
    return *this;
  }
  ~LargeArray() {
    if (data) LargeArrayAllocator<T>().deallocate(data, size);
  }
  T* get() const { return data; }
  T& operator[](size_t i) const { return data[i]; }

 private:
  T* data = nullptr;
  size_t size = 0;
};

// ---- Duplicated primitives ----

// CGraphManager::removeDuplicatePrimitives as a stream, so that whoever takes the primitives that
// stay gets each while it is still in the cache. Primitives go in in list order, the ones that
// stay come out in that order. A primitive goes when it duplicates one of the four most recently
// kept ones, or when it lies on one of the kept ones at positions j - 2 to j + 1 around its own
// position j (0 to 3 near the start) that has not gone for that reason itself: its verdict is
// known once those are in. The last eight kept ones stay in view (owned here until they come out,
// or until they leave the view when they went).
class DuplicateFilter {
 public:
  explicit DuplicateFilter(double tol) : tol(tol) {}

  // p is not null; emit takes each primitive that stays.
  template <class Emit>
  void push(std::unique_ptr<IEditableGlyph> p, Emit&& emit) {
    for (size_t back = 1; back <= 4 && back <= count; ++back) {
      const IEditableGlyph& c = *at(count - back).glyph;
      if (c.type != p->type) continue;
      if (!(std::fabs(c.bounds.maxX - p->bounds.maxX) <= tol && std::fabs(c.bounds.maxY - p->bounds.maxY) <= tol)) {
        continue;
      }
      if (!(std::fabs(c.bounds.height() - p->bounds.height()) < tol &&
            std::fabs(c.bounds.width() - p->bounds.width()) < tol)) {
        continue;
      }
      if (c.isSameAs(*p, tol)) return;  // p is deleted
    }
    Entry& e = at(count);
    e.owned.reset();  // a kept one that went, out of view now
    e.glyph = p.get();
    e.owned = std::move(p);
    e.gone = false;
    ++count;
    // The verdict on j needs the kept ones up to max(j + 2, 4) - 1.
    while (count >= std::max<size_t>(decided + 2, 4)) decide(emit);
  }

  template <class Emit>
  void finish(Emit&& emit) {
    while (decided < count) decide(emit);
  }

 private:
  struct Entry {
    IEditableGlyph* glyph = nullptr;
    std::unique_ptr<IEditableGlyph> owned;
    bool gone = false;
  };

  Entry& at(size_t j) { return ring[j % ring.size()]; }

  // The verdict of the oldest kept primitive not yet decided.
  template <class Emit>
  void decide(Emit&& emit) {
    const size_t j = decided++;
    Entry& q = at(j);
    const IEditableGlyph& g = *q.glyph;
    const size_t from = j >= 2 ? j - 2 : 0;
    for (size_t r = from; r < from + 4 && r < count; ++r) {
      if (r == j) continue;
      const Entry& o = at(r);
      if (r < j && o.gone) continue;
      const Rect2d& b = o.glyph->bounds;
      if (b.minX - tol < g.bounds.minX && g.bounds.maxX < b.maxX + tol && b.minY - tol < g.bounds.minY &&
          g.bounds.maxY < b.maxY + tol && o.glyph->liesOn(g, tol)) {
        q.gone = true;  // deleted once out of view
        return;
      }
    }
    emit(std::move(q.owned));
  }

  double tol;
  std::array<Entry, 8> ring;
  size_t count = 0;    // kept so far
  size_t decided = 0;  // verdicts given
};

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
  int count = 0;
  int closed = 0;
  int endRef[2] = {-1, -1};  // where the merge index files startPos and endPos
  int layer = 0;
  AxisPosition startPos, endPos;
  double pathLength = 0.0, xyLength = 0.0, zTravel = 0.0, aTravel = 0.0, bTravel = 0.0, cTravel = 0.0;
  Rect2d bounds;
  // The contour of a chain that closed: it takes nothing more, so it becomes its contour at once
  // (whose orientation needs the whole chain) and keeps the elements from then on. Owned by the
  // chain set (a chain is trivially destroyed: see ~ChainSet).
  CGlyContour* contour = nullptr;
};
static_assert(std::is_trivially_destructible_v<Chain>);

// The chaining, duplicate removal and end-to-end merging of CGlyContour::appendElement,
// CGraphManager::removeDuplicateContours and CGlyContour::joinContour on chains: the same
// comparisons in the same order, the same sums, the same contours in the end.
class ChainSet {
 public:
  explicit ChainSet(double tol) : tol(tol) {}
  // The contours the chains still own (a join that stopped before toContours). Once toContours
  // handed them over, the chains are let go without being read: the pages of those done went back
  // to the system, and reading them would bring them back (the size of the chain list at once).
  ~ChainSet() {
    if (handedOver) return;
    for (Chain& c : chains) delete c.contour;
  }
  ChainSet(const ChainSet&) = delete;
  ChainSet& operator=(const ChainSet&) = delete;

  LargeVector<Chain> chains;  // in list order, side by side
  std::vector<char> alive;    // by chain: not removed

  // What the later steps read of each chain as the chaining left it, side by side, so that they
  // need not pass over the chains: the bounds and length of every chain, and the two ends of every
  // open one, numbered 2 × chain + 0 (start) or 1 (end).
  struct Summary {
    double xyLength;
    Rect2d bounds;
  };
  struct OpenEnd {
    int number;
    bool flat;  // z, a, b and c all 0
    double x, y;
  };
  LargeVector<Summary> summaries;
  LargeVector<OpenEnd> openEnds;
  bool endsFinite = true;  // of the open chains

  void reserve(size_t primitives) {
    nodes.reserve(primitives);
    chains.reserve(primitives + 1);  // a chain per primitive at most; untouched room costs no memory
    alive.reserve(primitives + 1);
    summaries.reserve(primitives + 1);
    openEnds.reserve(2 * primitives + 2);
  }
  size_t newChain() {
    const size_t j = chains.size();
    Chain& c = chains.emplace_back();
    c.endRef[0] = static_cast<int>(2 * j);
    c.endRef[1] = static_cast<int>(2 * j + 1);
    alive.push_back(1);
    return j;
  }
  // What only the duplicate removal and the merging read goes before the contours are made.
  void dropSummaries() {
    LargeVector<Summary>().swap(summaries);
    LargeVector<OpenEnd>().swap(openEnds);
  }
  // The chaining has left chain j (they are left in list order).
  void finish(size_t j) {
    const Chain& c = chains[j];
    summaries.push_back({c.xyLength, c.bounds});
    if (c.closed || c.count == 0) return;
    for (int e = 0; e < 2; ++e) {
      const AxisPosition& p = e == 0 ? c.startPos : c.endPos;
      endsFinite = endsFinite && isFiniteAxis(p);
      openEnds.push_back({static_cast<int>(2 * j) + e, p.z == 0.0 && p.a == 0.0 && p.b == 0.0 && p.c == 0.0, p.x, p.y});
    }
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
      if (nearAxis(c.endPos, p->startPos, tol)) {
      } else if (nearAxis(c.endPos, p->endPos, tol)) {
        direction = -1;
      } else if (nearAxis(c.startPos, p->startPos, tol)) {
        direction = -1;
        atEnd = false;
      } else if (nearAxis(c.startPos, p->endPos, tol)) {
        atEnd = false;
      } else {
        return false;
      }
    }
    if (p->type == GlyphType::Spline) {
      // The contour cuts a spline into its pieces; an empty contour hands them out in order.
      std::vector<std::unique_ptr<IEditableGlyph>> pieces;
      CGlyContour cutter(tol);
      if (!cutter.appendElement(p, false)) return false;
      for (ContourElement& e : cutter.elements) pieces.push_back(std::move(e.primitive));
      if (direction < 0) std::reverse(pieces.begin(), pieces.end());
      if (wasEmpty) start(c, *pieces.front());
      for (auto& q : pieces) {
        addLengths(c, *q);
        include(c.bounds, q->bounds);
      }
      if (atEnd) {
        for (auto& q : pieces) pushBack(c, std::move(q), direction);
      } else {
        for (size_t k = pieces.size(); k-- > 0;) pushFront(c, std::move(pieces[k]), direction);
      }
    } else {
      if (wasEmpty) start(c, *p);
      addLengths(c, *p);
      include(c.bounds, p->bounds);
      if (atEnd) {
        pushBack(c, std::move(p), direction);
      } else {
        pushFront(c, std::move(p), direction);
      }
    }
    c.startPos = pathStart(c);
    c.endPos = pathEnd(c);
    if (tol < c.pathLength || isPoint) c.closed = nearAxis(c.startPos, c.endPos, tol) ? 1 : 0;
    if (c.closed) settle(c);
    return true;
  }

  // CGlyContour::joinContour (rebuild false): a takes over b's nodes at the first pair of ends
  // that meet; b is left empty.
  bool join(Chain& a, Chain& b) {
    if (a.closed || a.count == 0 || b.count == 0 || &a == &b) return false;
    int which;
    if (nearAxis(a.endPos, b.startPos, tol)) which = 1;
    else if (nearAxis(a.endPos, b.endPos, tol)) which = 2;
    else if (nearAxis(a.startPos, b.endPos, tol)) which = 3;
    else if (nearAxis(a.startPos, b.startPos, tol)) which = 4;
    else return false;
    const AxisPosition bStart = b.startPos, bEnd = b.endPos;
    const int bStartRef = b.endRef[0], bEndRef = b.endRef[1];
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
        a.endRef[1] = bEndRef;
        break;
      case 2:
        a.endPos = bStart;
        a.endRef[1] = bStartRef;
        break;
      case 3:
        a.startPos = bStart;
        a.endRef[0] = bStartRef;
        break;
      default:
        a.startPos = bEnd;
        a.endRef[0] = bEndRef;
        break;
    }
    a.pathLength += b.pathLength;
    a.xyLength += b.xyLength;
    a.zTravel += b.zTravel;
    a.aTravel += b.aTravel;
    a.bTravel += b.bTravel;
    a.cTravel += b.cTravel;
    include(a.bounds, b.bounds);
    a.closed = nearAxis(a.startPos, a.endPos, tol) ? 1 : 0;
    if (a.closed) settle(a);
    return true;
  }

  // CGlyContour::coversElements: every primitive of `a` lies on a primitive of `b`.
  bool covers(const Chain& b, const Chain& a, double t) const {
    auto onB = [&](const Point2d& p) {
      bool on = false;
      forEachPrimitive(b, [&](const IEditableGlyph& e) {
        if (!on && e.hitTestPath2d(nullptr, nullptr, p, t, false)) on = true;
      });
      return on;
    };
    bool all = true;
    forEachPrimitive(a, [&](const IEditableGlyph& o) {
      if (all) all = allPathProbesOn(o, onB);
    });
    return all;
  }

  // Deletes a chain's primitives; the chain is no longer alive.
  void remove(size_t i) {
    Chain& c = chains[i];
    forEachNode(c, [](ElementNode& node, int) { node.primitive.reset(); });
    delete std::exchange(c.contour, nullptr);
    c.head = c.tail = -1;
    c.count = 0;
    alive[i] = 0;
  }

  // The contours of the chains not removed, in list order, appended to `out` (reserved for them).
  // The nodes of a chain that grew by joins lie anywhere and each step of a walk waits for the
  // node it goes to, so several chains are walked side by side.
  void toContours(Contours& out) {
    struct Walk {
      CGlyContour* contour;
      int cur, prev, entry, left;
    };
    std::array<Walk, 8> walks;
    size_t active = 0;
    auto walkAll = [&]() {
      for (size_t busy = active; busy > 0;) {
        busy = 0;
        for (size_t w = 0; w < active; ++w) {
          Walk& k = walks[w];
          if (k.left == 0 || k.cur < 0) continue;
          ElementNode& node = nodes[static_cast<size_t>(k.cur)];
          if (k.prev >= 0) k.entry = node.link[0] == k.prev ? 0 : 1;
          k.contour->elements.push_back({std::move(node.primitive), k.entry == 0 ? node.direction : -node.direction});
          k.prev = k.cur;
          k.cur = node.link[1 - k.entry];
          --k.left;
          if (k.left > 0 && k.cur >= 0) {
            __builtin_prefetch(&nodes[static_cast<size_t>(k.cur)]);
            ++busy;
          }
        }
      }
      for (size_t w = 0; w < active; ++w) {
        if (walks[w].contour->closed) walks[w].contour->computeOrientation();
      }
      active = 0;
    };
    // The chains are read once, in order: the pages of those done go back while the contours
    // grow, so that the two are never held whole at once. A chain done (or removed) owns nothing
    // any more, and zero bytes read as such a chain when the list is destroyed.
    const size_t dropEvery = std::max<size_t>(1, (LargeArrayAllocator<Chain>::kHuge * 4) / sizeof(Chain));
    for (size_t j = 0; j < chains.size(); ++j) {
      if (j % dropEvery == 0) LargeArrayAllocator<Chain>::dropBelow(chains.data(), chains.capacity(), chains.data() + j);
      if (!alive[j]) continue;
      Chain& c = chains[j];
      if (c.contour) {
        out.push_back(std::exchange(c.contour, nullptr));
        continue;
      }
      out.push_back(nullptr);  // the list owns the contour from the start
      out.back() = new CGlyContour(tol);
      CGlyContour& k = *out.back();
      describe(k, c);
      k.elements.reserve(static_cast<size_t>(c.count));
      const int entry = c.count == 1 ? 0 : (c.head >= 0 && nodes[static_cast<size_t>(c.head)].link[0] < 0 ? 0 : 1);
      walks[active++] = {&k, c.head, -1, entry, c.count};
      c.head = c.tail = -1;
      c.count = 0;
      if (active == walks.size()) walkAll();
    }
    walkAll();
    handedOver = true;
  }

  // Asks for the nodes at both ends of a chain, read when it joins.
  void prefetchEnds(const Chain& c) const {
    if (c.count == 0) return;
    for (const int n : {c.head, c.tail}) __builtin_prefetch(&nodes[static_cast<size_t>(n)]);
  }

 private:
  static void start(Chain& c, const IGlyph& g) {
    c.layer = g.layer;
    c.pathLength = c.xyLength = c.zTravel = c.aTravel = c.bTravel = c.cTravel = 0.0;
    c.bounds = g.bounds;
  }

  static void addLengths(Chain& c, const IGlyph& g) {
    c.pathLength += g.pathLength;
    c.xyLength += g.xyLength;
    c.zTravel += g.zTravel;
    c.aTravel += g.aTravel;
    c.bTravel += g.bTravel;
    c.cTravel += g.cTravel;
  }

  // The link through which the path enters an end node (head) or leaves it (tail).
  int outerLink(int node, int count, bool head) const {
    if (count == 1) return head ? 0 : 1;
    return nodes[static_cast<size_t>(node)].link[0] < 0 ? 0 : 1;
  }

  // Links the tail of one chain to the head of the next.
  void link(int tail, int tailCount, int head, int headCount) {
    nodes[static_cast<size_t>(tail)].link[outerLink(tail, tailCount, false)] = head;
    nodes[static_cast<size_t>(head)].link[outerLink(head, headCount, true)] = tail;
  }

  int newNode(std::unique_ptr<IEditableGlyph> p, int direction) {
    ElementNode& node = nodes.emplace_back();
    node.primitive = std::move(p);
    node.direction = direction;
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
    for (int k = 0; k < c.count && cur >= 0; ++k) {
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
    k->elements.reserve(static_cast<size_t>(c.count));
    forEachNode(c, [&](ElementNode& node, int direction) { k->elements.push_back({std::move(node.primitive), direction}); });
    c.head = c.tail = -1;
    c.count = 0;
    describe(*k, c);
    if (k->closed) k->computeOrientation();
    return k;
  }

  // What a contour takes from its chain besides the elements.
  static void describe(CGlyContour& k, const Chain& c) {
    k.setLayer(c.layer);
    k.startPos = c.startPos;
    k.endPos = c.endPos;
    k.pathLength = c.pathLength;
    k.xyLength = c.xyLength;
    k.zTravel = c.zTravel;
    k.aTravel = c.aTravel;
    k.bTravel = c.bTravel;
    k.cTravel = c.cTravel;
    k.bounds = c.bounds;
    k.closed = c.closed;
    k.startPoint = c.startPos;
  }

  // A chain that closed becomes its contour now.
  void settle(Chain& c) {
    std::unique_ptr<CGlyContour> made = makeContour(c);
    delete std::exchange(c.contour, made.release());
  }

  double tol;
  bool handedOver = false;  // by toContours: no chain owns a contour
  LargeVector<ElementNode> nodes;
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

// Entries in buckets by the high bits of their cell keys, each bucket in the order the entries
// were added: a flat hash table built in two passes. Cells that share a bucket only add
// candidates; a bucket holds a few cells, so that the counts stay in the cache while the entries
// are filed. Fewer than 2^32 entries.
template <class Entry>
class Buckets {
 public:
  // visit(add) calls add(key, entry) for every entry, the same ones in the same order each time;
  // it runs twice. There is a bucket for about every `perBucket` of the `expected` entries.
  template <class Visit>
  void build(size_t expected, size_t perBucket, Visit visit) {
    const size_t count = startBuild(expected, perBucket);
    visit([&](uint64_t key, const Entry&) { ++first[bucket(key) + 1]; });
    placeEntries(count);
    visit([&](uint64_t key, const Entry& e) { entries[first[bucket(key)]++] = e; });
    endBuild(count);
  }

  // build with the entries added from several threads at once: fill(pass, add) calls add(key,
  // entry) for every entry, the same ones in pass 1 and in pass 2, from any threads. Each
  // bucket's entries are then put in the order `before` gives them, so that the table does not
  // depend on which thread came first.
  template <class Fill, class Before>
  void buildShared(size_t expected, size_t perBucket, Fill fill, Before before) {
    const size_t count = startBuild(expected, perBucket);
    fill(1, [&](uint64_t key, const Entry&) {
      std::atomic_ref<uint32_t>(first[bucket(key) + 1]).fetch_add(1, std::memory_order_relaxed);
    });
    placeEntries(count);
    fill(2, [&](uint64_t key, const Entry& e) {
      entries[std::atomic_ref<uint32_t>(first[bucket(key)]).fetch_add(1, std::memory_order_relaxed)] = e;
    });
    endBuild(count);
    const size_t parts = threadsAtMost(4);
    runOnThreads(parts, [&](size_t part) {
      for (size_t b = count * part / parts; b < count * (part + 1) / parts; ++b) {
        std::sort(entries.get() + first[b], entries.get() + first[b + 1], before);
      }
    });
  }

  size_t bucket(uint64_t key) const { return static_cast<size_t>(key >> shift); }
  size_t buckets() const { return first.size() - 1; }

  LargeVector<uint32_t> first;  // start of each bucket's entries, and the end
  LargeArray<Entry> entries;

 private:
  // The buckets for the entries, their counts cleared; returns how many.
  size_t startBuild(size_t expected, size_t perBucket) {
    int bits = 1;
    while ((size_t{1} << bits) * perBucket < expected && bits < 40) ++bits;
    shift = 64 - bits;
    const size_t count = size_t{1} << bits;
    first.assign(count + 1, 0);
    return count;
  }
  // After the counting pass: each bucket's start, and room for the entries (written once each:
  // nothing needs them cleared first).
  void placeEntries(size_t count) {
    for (size_t b = 1; b <= count; ++b) first[b] += first[b - 1];
    entries = LargeArray<Entry>(first[count]);
  }
  // After the filing pass each start moved to the next one's: move them back.
  void endBuild(size_t count) {
    for (size_t b = count; b > 0; --b) first[b] = first[b - 1];
    first[0] = 0;
  }

  int shift = 63;
};

constexpr size_t kPerBucket = 4;

uint64_t keyOf(int64_t x, int64_t y) { return mix(mix(0, x), y); }
uint64_t keyOf(const int64_t (&c)[4]) { return mix(mix(mix(mix(0, c[0]), c[1]), c[2]), c[3]); }

// Calls f(key, home) for the x/y cell of a point (home) and every other cell within reach of it.
template <class F>
void forCellsAround(double x, double y, double reach, const Grid& grid, F f) {
  const int64_t x0 = grid.cell(x - kMargin * reach), x1 = grid.cell(x + kMargin * reach);
  const int64_t y0 = grid.cell(y - kMargin * reach), y1 = grid.cell(y + kMargin * reach);
  if (x0 == x1 && y0 == y1) {  // the point's own cell lies between
    f(keyOf(x0, y0), true);
    return;
  }
  const int64_t hx = grid.cell(x), hy = grid.cell(y);
  f(keyOf(hx, hy), true);
  forCells(x0, x1, [&](int64_t cx) {
    forCells(y0, y1, [&](int64_t cy) {
      if (cx != hx || cy != hy) f(keyOf(cx, cy), false);
    });
  });
}

// A chain goes when any later one duplicates it. Whether one does depends only on the later
// chains, which stay as they are until every chain is decided; so the chains are decided bucket
// by bucket and removed at the end. Each chain is filed under its cell of the four bounds
// coordinates, and also under every other cell within reach of a duplicate (a cell is 32
// tolerances, the reach a little more than one), so a chain's candidates are the later entries
// of its own cell.
void removeDuplicateChains(ChainSet& set, double t) {
  LargeVector<Chain>& list = set.chains;
  const LargeVector<ChainSet::Summary>& summary = set.summaries;
  if (!(t > 0.0)) return;  // nothing is within a tolerance that is not positive
  const Grid grid(32.0 * t);
  bool usable = std::isfinite(32.0 * t) && grid.usable() && list.size() < (size_t{1} << 27);
  for (size_t j = 0; j < list.size() && usable; ++j) {
    usable = !set.alive[j] || (finiteBounds(summary[j].bounds) && std::isfinite(summary[j].xyLength));
  }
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
      importTickEvery(ImportStage::Joining, i, list.size());
      if (!set.alive[i]) continue;
      for (size_t j = i + 1; j < list.size(); ++j) {
        if (set.alive[j] && duplicateOf(list[i], list[j])) {
          set.remove(i);
          break;
        }
      }
    }
    return;
  }
  // An entry holds the chain and the low bits of the cell's key (its lowest bit telling whether
  // the cell is the chain's own): entries of other cells that share a bucket are passed over
  // without reading their chains, and the table stays small.
  struct Member {
    int index;
    uint32_t cell;
  };
  auto member = [](size_t j, uint64_t key, bool home) {
    return Member{static_cast<int>(j), (static_cast<uint32_t>(key) & ~uint32_t{1}) | (home ? 1u : 0u)};
  };
  Buckets<Member> cells;
  cells.build(list.size() + list.size() / 4, kPerBucket, [&](auto add) {
    for (size_t j = 0; j < list.size(); ++j) {
      if (!set.alive[j]) continue;
      const ChainSet::Summary& c = summary[j];
      const double v[4] = {c.bounds.minX, c.bounds.minY, c.bounds.maxX, c.bounds.maxY};
      int64_t home[4], lo[4], hi[4];
      bool one = true;
      for (int d = 0; d < 4; ++d) {
        lo[d] = grid.cell(v[d] - kMargin * t);
        hi[d] = grid.cell(v[d] + kMargin * t);
        one = one && lo[d] == hi[d];
      }
      if (one) {  // its own cell lies between
        const uint64_t key = keyOf(lo);
        add(key, member(j, key, true));
        continue;
      }
      for (int d = 0; d < 4; ++d) home[d] = grid.cell(v[d]);
      const uint64_t homeKey = keyOf(home);
      add(homeKey, member(j, homeKey, true));
      forCells(lo[0], hi[0], [&](int64_t c0) {
        forCells(lo[1], hi[1], [&](int64_t c1) {
          forCells(lo[2], hi[2], [&](int64_t c2) {
            forCells(lo[3], hi[3], [&](int64_t c3) {
              const int64_t cell[4] = {c0, c1, c2, c3};
              if (cell[0] != home[0] || cell[1] != home[1] || cell[2] != home[2] || cell[3] != home[3]) {
                const uint64_t key = keyOf(cell);
                add(key, member(j, key, false));
              }
            });
          });
        });
      });
    }
  });
  auto near = [t](const ChainSet::Summary& a, const ChainSet::Summary& b) {
    return std::fabs(a.xyLength - b.xyLength) < t && std::fabs(b.bounds.maxX - a.bounds.maxX) <= t &&
           std::fabs(b.bounds.maxY - a.bounds.maxY) <= t && std::fabs(b.bounds.minX - a.bounds.minX) <= t &&
           std::fabs(b.bounds.minY - a.bounds.minY) <= t;
  };
  std::vector<size_t> duplicated;
  const Member* members = cells.entries.get();
  for (size_t b = 0; b < cells.buckets(); ++b) {
    importTickEvery(ImportStage::Joining, b, cells.buckets());
    const size_t end = cells.first[b + 1];
    for (size_t q = cells.first[b]; q < end; ++q) {
      const Member& a = members[q];
      if (!(a.cell & 1u)) continue;
      // Entries of one bucket are in list order: the later chains of the cell follow.
      for (size_t r = q + 1; r < end; ++r) {
        const Member& o = members[r];
        if ((o.cell | 1u) != a.cell || o.index <= a.index) continue;
        if (!near(summary[static_cast<size_t>(a.index)], summary[static_cast<size_t>(o.index)])) continue;
        if (duplicateOf(list[static_cast<size_t>(a.index)], list[static_cast<size_t>(o.index)])) {
          duplicated.push_back(static_cast<size_t>(a.index));
          break;
        }
      }
    }
  }
  for (const size_t i : duplicated) set.remove(i);
}

// The open, non-empty chains by the x/y cells of their ends, for the merging. The ends of a
// chain only ever move to ends that some chain had when the index was built, so every bucket of
// cells gets its room at the start and never holds more entries than it had then: each bucket is
// a fixed slice of one array, its entries in ascending list order.
class ChainEndIndex {
 public:
  ChainEndIndex(ChainSet& set, double reach)
      : list(set.chains), alive(set.alive), reach(reach > 0.0 ? reach : 0.0), size(reach > 0.0 ? 32.0 * reach : 1.0) {
    size_t ends = 0;
    for (size_t j = 0; j < list.size(); ++j) ends += open(j) ? 2 : 0;
    slots.build(ends, 1, [&](auto add) {
      for (size_t j = 0; j < list.size(); ++j) {
        if (!open(j)) continue;
        for (int e = 0; e < 2; ++e) add(keyAt(endOf(list[j], e)), Slot{static_cast<int>(j), endOf(list[j], e)});
      }
    });
    cells.resize(slots.buckets());
    for (size_t b = 0; b < cells.size(); ++b) {
      cells[b] = {static_cast<uint32_t>(slots.first[b]), static_cast<uint32_t>(slots.first[b + 1] - slots.first[b])};
    }
    LargeVector<uint32_t>().swap(slots.first);
    for (size_t j = 0; j < list.size(); ++j) {
      if (!open(j)) continue;
      for (int e = 0; e < 2; ++e) list[j].endRef[e] = static_cast<int>(slots.bucket(keyAt(endOf(list[j], e))));
    }
  }

  bool open(size_t j) const { return alive[j] && !list[j].closed && list[j].count != 0; }

  void add(size_t j) {
    for (int e = 0; e < 2; ++e) {
      Cell& cell = cells[static_cast<size_t>(list[j].endRef[e])];
      Slot* begin = &slots.entries[cell.first];
      Slot* end = begin + cell.used;
      Slot* at = std::upper_bound(begin, end, static_cast<int>(j), [](int v, const Slot& s) { return v < s.owner; });
      std::copy_backward(at, end, end + 1);
      *at = {static_cast<int>(j), endOf(list[j], e)};
      ++cell.used;
    }
  }

  void remove(size_t j) {
    for (int e = 0; e < 2; ++e) {
      Cell& cell = cells[static_cast<size_t>(list[j].endRef[e])];
      Slot* begin = &slots.entries[cell.first];
      Slot* end = begin + cell.used;
      Slot* at = std::lower_bound(begin, end, static_cast<int>(j), [](const Slot& s, int v) { return s.owner < v; });
      if (at == end || at->owner != static_cast<int>(j)) continue;
      std::copy(at + 1, end, at);
      --cell.used;
    }
  }

  // The largest listed index below `below` whose chain has an end within tol of one of q's ends.
  int nearest(const Chain& q, double tol, int below) const {
    int best = -1;
    for (int e = 0; e < 2; ++e) {
      const AxisPosition& p = endOf(q, e);
      const int64_t x0 = cellOf(p.x - kMargin * reach, size), x1 = cellOf(p.x + kMargin * reach, size);
      const int64_t y0 = cellOf(p.y - kMargin * reach, size), y1 = cellOf(p.y + kMargin * reach, size);
      if (x0 == x1 && y0 == y1) {
        scan(static_cast<size_t>(q.endRef[e]), p, tol, below, best);
        continue;
      }
      forCells(x0, x1, [&](int64_t cx) {
        forCells(y0, y1, [&](int64_t cy) { scan(slots.bucket(keyOf(cx, cy)), p, tol, below, best); });
      });
    }
    return best;
  }

  // Asks for the bucket counts of a chain's ends (read soon), or, once they are in, the entries.
  void prefetchCells(const Chain& c) const {
    for (const int cell : c.endRef) __builtin_prefetch(&cells[static_cast<size_t>(cell)]);
  }
  void prefetchEntries(const Chain& c) const {
    for (const int cell : c.endRef) {
      const Cell& at = cells[static_cast<size_t>(cell)];
      const char* from = reinterpret_cast<const char*>(slots.entries.get() + at.first);
      const char* to = reinterpret_cast<const char*>(slots.entries.get() + at.first + at.used);
      for (int k = 0; k < 4 && from < to; ++k, from += 64) __builtin_prefetch(from);
    }
  }

 private:
  struct Slot {
    int owner;
    AxisPosition end;
  };

  void scan(size_t b, const AxisPosition& p, double tol, int below, int& best) const {
    const Cell& cell = cells[b];
    const Slot* begin = &slots.entries[cell.first];
    for (const Slot* at = begin + cell.used; at-- != begin;) {
      if (at->owner >= below) continue;
      if (at->owner <= best) break;
      if (nearAxis(at->end, p, tol)) {
        best = at->owner;
        break;
      }
    }
  }

  static const AxisPosition& endOf(const Chain& c, int e) { return e == 0 ? c.startPos : c.endPos; }
  uint64_t keyAt(const AxisPosition& p) const { return keyOf(cellOf(p.x, size), cellOf(p.y, size)); }

  LargeVector<Chain>& list;
  const std::vector<char>& alive;
  double reach;
  double size;
  Buckets<Slot> slots;  // an end of a listed chain; a chain's two ends are both listed
  // Where each bucket's entries start and how many it holds now.
  struct Cell {
    uint32_t first, used;
  };
  std::vector<Cell> cells;
};

// The open, non-empty chains with, for each of their ends, the ends of the other chains within
// the tolerance, found once at the start: the ends of a chain only ever move to ends that some
// chain had then, so which ends meet never changes, only which chain holds them. Ends are
// numbered 2 × chain + 0 (start) or 1 (end) by the chain that had them at the start.
class EndNeighbours {
 public:
  EndNeighbours(ChainSet& set, double tol) : list(set.chains), alive(set.alive) {
    const size_t m = list.size();
    if (m > (size_t{1} << 27)) {  // the counts below are 32-bit
      usable = false;
      return;
    }
    holder.assign(2 * m, -1);
    size_t listed = 0;
    for (const ChainSet::OpenEnd& e : set.openEnds) {
      const size_t j = static_cast<size_t>(e.number / 2);
      if (!alive[j]) continue;
      holder[static_cast<size_t>(e.number)] = static_cast<int>(j);
      ++listed;
    }
    // Each end is filed under its own cell, and under every other cell within reach of it: the
    // ends an end meets are all filed under its own cell.
    struct End {
      int number;
      bool home, flat;
      double x, y;
    };
    const double reach = tol > 0.0 ? tol : 0.0;
    const Grid grid(tol > 0.0 ? 32.0 * tol : 1.0);
    if (!grid.usable()) {
      usable = false;
      return;
    }
    Buckets<End> ends;
    ends.build(listed + listed / 4, kPerBucket, [&](auto add) {
      for (const ChainSet::OpenEnd& e : set.openEnds) {
        if (!alive[static_cast<size_t>(e.number / 2)]) continue;
        forCellsAround(e.x, e.y, reach, grid,
                       [&](uint64_t key, bool home) { add(key, End{e.number, home, e.flat, e.x, e.y}); });
      }
    });
    // Every pair of ends that meet, each end against the others filed under its cell.
    const size_t budget = 8 * listed + 4096;
    LargeVector<std::array<int, 2>> pairs;
    pairs.reserve(listed + listed / 2);
    const End* entries = ends.entries.get();
    for (size_t b = 0; b < ends.buckets() && usable; ++b) {
      const size_t from = ends.first[b], to = ends.first[b + 1];
      for (size_t q = from; q < to; ++q) {
        const End& a = entries[q];
        if (!a.home) continue;
        for (size_t r = from; r < to; ++r) {
          const End& o = entries[r];
          if (o.number == a.number || !(std::fabs(o.x - a.x) <= tol) || !(std::fabs(o.y - a.y) <= tol)) continue;
          if (!(a.flat && o.flat) && !nearAxis(position(a.number), position(o.number), tol)) continue;
          pairs.push_back({a.number, o.number});
        }
      }
      if (pairs.size() > budget) usable = false;
    }
    if (!usable) return;
    ends = Buckets<End>();
    // By end number.
    first.assign(2 * m + 1, 0);
    for (const auto& pr : pairs) ++first[static_cast<size_t>(pr[0]) + 1];
    for (size_t k = 1; k < first.size(); ++k) first[k] += first[k - 1];
    meets = LargeArray<int>(pairs.size());
    for (const auto& pr : pairs) meets[first[static_cast<size_t>(pr[0])]++] = pr[1];
    for (size_t k = first.size() - 1; k > 0; --k) first[k] = first[k - 1];
    first[0] = 0;
  }

  // False when the ends crowd so that the pairs would take too much room (a star of many lines
  // on one point): the cell index serves those.
  bool ready() const { return usable; }

  bool open(size_t j) const { return alive[j] && !list[j].closed && list[j].count != 0; }

  void add(size_t j) {
    for (const int number : list[j].endRef) holder[static_cast<size_t>(number)] = static_cast<int>(j);
  }

  void remove(size_t j) {
    for (const int number : list[j].endRef) {
      if (holder[static_cast<size_t>(number)] == static_cast<int>(j)) holder[static_cast<size_t>(number)] = -1;
    }
  }

  // The largest listed index below `below` whose chain has an end within tol of one of q's ends.
  int nearest(const Chain& q, double /*tol*/, int below) const {
    int best = -1;
    for (const int number : q.endRef) {
      const size_t n = static_cast<size_t>(number);
      for (uint32_t k = first[n]; k < first[n + 1]; ++k) {
        const int h = holder[static_cast<size_t>(meets[k])];
        if (h > best && h < below) best = h;
      }
    }
    return best;
  }

  void prefetchCells(const Chain&) const {}
  void prefetchEntries(const Chain& c) const {
    for (const int number : c.endRef) __builtin_prefetch(&first[static_cast<size_t>(number)]);
  }

 private:
  const AxisPosition& position(int number) const {
    const Chain& c = list[static_cast<size_t>(number / 2)];
    return number % 2 == 0 ? c.startPos : c.endPos;
  }

  LargeVector<Chain>& list;
  const std::vector<char>& alive;
  bool usable = true;
  LargeVector<int> holder;      // by end number: the listed chain that has it now, or -1
  LargeVector<uint32_t> first;  // by end number: where the ends it meets start in `meets`
  LargeArray<int> meets;
};

// From the last chain to the second: an open chain is taken over by the nearest earlier open
// chain one of whose ends meets one of its ends.
template <class Index>
void mergeWith(ChainSet& set, Index& index, double tol) {
  LargeVector<Chain>& list = set.chains;
  const size_t m = list.size();
  // Chains follow each other in list order, far apart in space, so each step would wait for
  // memory: what later steps read is asked for early, in stages (the chain's cells, their
  // entries; then the partner the index names now, which is most often the one it names then,
  // with its cells and entries). Asking changes nothing but the timing.
  constexpr size_t kCells = 24, kEntries = 16, kGuess = 8, kGuessCells = 4, kGuessEntries = 2;
  std::array<int, 16> guess;
  guess.fill(-1);
  auto prefetchChain = [&](size_t j) {
    const char* at = reinterpret_cast<const char*>(&list[j]);
    for (size_t o = 0; o < sizeof(Chain); o += 64) __builtin_prefetch(at + o);
  };
  for (size_t k = m; k-- > 1;) {
    importTickEvery(ImportStage::Joining, m - k, m);
    if (k >= kCells && index.open(k - kCells)) index.prefetchCells(list[k - kCells]);
    if (k >= kEntries && index.open(k - kEntries)) {
      index.prefetchEntries(list[k - kEntries]);
      set.prefetchEnds(list[k - kEntries]);
    }
    if (k >= kGuess) {
      const size_t j = k - kGuess;
      int& g = guess[j % guess.size()];
      g = index.open(j) ? index.nearest(list[j], tol, static_cast<int>(j)) : -1;
      if (g >= 0) prefetchChain(static_cast<size_t>(g));
    }
    if (k >= kGuessCells) {
      const int g = guess[(k - kGuessCells) % guess.size()];
      if (g >= 0 && index.open(static_cast<size_t>(g))) {
        index.prefetchCells(list[static_cast<size_t>(g)]);
        set.prefetchEnds(list[static_cast<size_t>(g)]);
      }
    }
    if (k >= kGuessEntries) {
      const int g = guess[(k - kGuessEntries) % guess.size()];
      if (g >= 0 && index.open(static_cast<size_t>(g))) index.prefetchEntries(list[static_cast<size_t>(g)]);
    }
    Chain& c = list[k];
    if (!index.open(k)) continue;
    // Only chains before k can take a partner from here on.
    index.remove(k);
    const int i = index.nearest(c, tol, static_cast<int>(k));
    if (i < 0) continue;
    Chain& p = list[static_cast<size_t>(i)];
    index.remove(static_cast<size_t>(i));
    if (set.join(p, c)) set.remove(k);
    if (!p.closed) index.add(static_cast<size_t>(i));
  }
}

void mergeChains(ChainSet& set, double tol) {
  LargeVector<Chain>& list = set.chains;
  const size_t m = list.size();
  if (!std::isfinite(32.0 * tol) || !set.endsFinite) {
    for (size_t k = m; k-- > 1;) {
      importTickEvery(ImportStage::Joining, m - k, m);
      if (!set.alive[k] || list[k].closed) continue;
      for (size_t i = k; i-- > 0;) {
        if (!set.alive[i] || list[i].closed || list[i].count == 0 || list[k].count == 0) continue;
        if (set.join(list[i], list[k])) {
          set.remove(k);
          break;
        }
      }
    }
    return;
  }
  {
    EndNeighbours index(set, tol);
    if (index.ready()) {
      mergeWith(set, index, tol);
      return;
    }
  }
  ChainEndIndex index(set, tol);
  mergeWith(set, index, tol);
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

// Where a point can hit a contour's path. Every primitive's hitTestPath2d asks first that the
// point lie within its bounds grown by the tolerance; a line then wants it within the tolerance
// of the line (up to 1e-5 beyond its ends), an arc within its radial band (-max(tol, 0.01) to tol)
// and its sweep (1e-5 rad to spare), a point within the tolerance on both axes. So each path cut
// into pieces no longer than a cell, each piece's box grown by that reach (and a little more for
// rounding), covers every point that can hit it: the contours filed around a point are all the
// contours whose path that point can hit (and a few more). Curves of other kinds are filed by
// their bounds. Cells come in levels, each twice the size of the one below; a path longer than
// 64 cells of the first level is cut on the level where it is not. Each piece is filed once, on
// a level where its grown box spans at most two cells each way, under the cell of the box's low
// corner: a search looks at the point's cell and the three below and left of it on each level in
// use. (Filed under every cell it spans, a piece of a crowded drawing took some four entries.)
class PathCells {
 public:
  PathCells(const Contours& list, const std::vector<char>& state, double tol) : list(list), state(state) {
    reach = 1.25 * std::max(tol, 0.01) + 2e-5;
    // Cells about as large as most primitives (four in five fit one), and well above the reach;
    // smaller where the paths crowd (a search scans the pieces under its cell): a cell then holds
    // some kCrowd pieces' lengths of path.
    std::vector<float> extents;
    double total = 0.0;
    Rect2d area;
    bool first = true;
    for (size_t j = 0; j < list.size(); ++j) {
      if (!state[j]) continue;
      if (first) area = list[j]->bounds;
      else area.include(list[j]->bounds);
      first = false;
      for (const ContourElement& e : list[j]->elements) {
        const double extent = e.primitive->bounds.maxExtent();
        extents.push_back(static_cast<float>(extent));
        total += extent;
      }
    }
    double size = 0.0;
    if (!extents.empty()) {
      auto mid = extents.begin() + static_cast<std::ptrdiff_t>(extents.size() / 5 * 4);
      std::nth_element(extents.begin(), mid, extents.end());
      size = *mid;
      // (Each side at least a cell: paths along one line crowd only where they lie on one another.)
      const double crowded = kCrowd * std::max(area.width(), size) * std::max(area.height(), size) / total;
      if (crowded < size) size = crowded;
    }
    base = std::max(size, 8.0 * reach);
    if (!std::isfinite(base)) return;
    for (int level = 0; level < kLevels; ++level) grids[level] = Grid(std::ldexp(base, level));
    ready = grids[kLevels - 1].usable();
    if (!ready) return;
    // The contours are counted and filed on a few threads, in rounds (the loader's progress and
    // Cancel are seen between them).
    const size_t parts = threadsAtMost(kThreads);
    const size_t rounds = (list.size() + kRound - 1) / kRound;
    auto range = [&](size_t round, size_t part) {
      const size_t lo = round * kRound, hi = std::min(list.size(), lo + kRound);
      return std::pair<size_t, size_t>{lo + (hi - lo) * part / parts, lo + (hi - lo) * (part + 1) / parts};
    };
    auto runRound = [&](size_t round, const auto& run) {
      importTick(ImportStage::Joining, round * kRound, list.size());
      runOnThreads(parts, run);
    };
    std::vector<size_t> counts(parts, 0);
    for (size_t r = 0; r < rounds; ++r) {
      runRound(r, [&](size_t part) {
        const auto [lo, hi] = range(r, part);
        counts[part] += countPieces(lo, hi);
      });
    }
    size_t count = 0;
    for (size_t c : counts) count += c;
    if (count >= (size_t{1} << 31)) {
      ready = false;
      return;
    }
    auto entry = [](uint64_t key, int j, const Piece& piece) {
      return piece.a ? Entry::stretch(j, key, *piece.a, *piece.b, piece.reach) : Entry::box(j, key, piece.box);
    };
    // The pieces are cut twice (once to count each cell's, once to file them); the wide ones are
    // kept the second time, by round and part (in list order).
    std::vector<uint64_t> usedBy(parts, 0);
    std::vector<std::vector<std::vector<Entry>>> wideBy(rounds, std::vector<std::vector<Entry>>(parts));
    cells.buildShared(
        count, kPerBucket,
        [&](int pass, const auto& add) {
          for (size_t r = 0; r < rounds; ++r) {
            runRound(r, [&](size_t part) {
              const auto [lo, hi] = range(r, part);
              fileRange(lo, hi, usedBy[part], [&](uint64_t key, int j, const Piece& piece) {
                if (key != kWide) add(key, entry(key, j, piece));
                else if (pass == 2) wideBy[r][part].push_back(entry(key, j, piece));
              });
            });
          }
        },
        [](const Entry& a, const Entry& b) { return a.before(b); });
    for (uint64_t u : usedBy) used |= u;
    for (auto& round : wideBy) {
      for (auto& part : round) wide.insert(wide.end(), part.begin(), part.end());
    }
  }

  // False when the index could not be built (then nothing may be asked of it).
  bool usable() const { return ready; }

  // Orders points by the cells of the first level, in bands of four rows: points in turn read
  // cells close together.
  std::pair<int64_t, int64_t> order(const Point2d& p) const {
    const int64_t x = grids[0].cell(p.x), y = grids[0].cell(p.y);
    return {y >> 2, x};
  }

  // Calls f(j) for every contour j with a piece filed under the cells of p whose box (grown by the
  // reach) holds p (a contour may come more than once).
  template <class F>
  void visit(const Point2d& p, F f) const {
    for (uint64_t levels = used; levels != 0; levels &= levels - 1) {
      const int level = __builtin_ctzll(levels);
      const int64_t px = grids[level].cell(p.x), py = grids[level].cell(p.y);
      for (int64_t cx = px - 1; cx <= px; ++cx) {
        for (int64_t cy = py - 1; cy <= py; ++cy) {
          const uint64_t key = keyAt(level, cx, cy);
          const size_t b = cells.bucket(key);
          const Entry* at = cells.entries.get() + cells.first[b];
          const Entry* end = cells.entries.get() + cells.first[b + 1];
          for (; at != end; ++at) {
            if (at->tag == static_cast<uint32_t>(key) && at->holds(p)) f(at->contour);
          }
        }
      }
    }
    for (const Entry& e : wide) {
      if (e.holds(p)) f(e.contour);
    }
  }

 private:
  static constexpr int kLevels = 48;
  static constexpr double kCuts = 64.0;  // pieces of one primitive on its level, about
  static constexpr double kCrowd = 32.0;
  static constexpr size_t kThreads = 4;
  static constexpr size_t kRound = size_t{1} << 16;  // contours filed between two ticks

  // A piece of a contour's path under one cell, kept in floats with room for their rounding: a
  // stretch (a line piece, or an arc piece's chord) with the distance from it within which a
  // point can hit the piece, or a box (a piece filed by its bounds, grown by the reach). A point
  // that no piece of a contour can reach passes that contour over.
  struct Entry {
    int contour;
    uint32_t tag;  // low bits of the cell's key: entries of other cells in the bucket are passed over
    float ax, ay, bx, by;  // the stretch's ends, or the box's corners
    float radius;          // below 0: a box

    static float below(double v) {
      const float f = static_cast<float>(v);
      return static_cast<double>(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
    }
    static float above(double v) {
      const float f = static_cast<float>(v);
      return static_cast<double>(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
    }
    static Entry box(int j, uint64_t key, const Rect2d& b) {
      return Entry{j, static_cast<uint32_t>(key), below(b.minX), below(b.minY), above(b.maxX), above(b.maxY), -1.0f};
    }
    // `reach` holds the rounding of the coordinates: each end moves by at most half a float step
    // (2^-24 of its size), which the distance gets back with room to spare.
    static Entry stretch(int j, uint64_t key, const Point2d& a, const Point2d& b, double reach) {
      const double size = std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(b.x), std::fabs(b.y)});
      return Entry{j, static_cast<uint32_t>(key), static_cast<float>(a.x), static_cast<float>(a.y),
                   static_cast<float>(b.x), static_cast<float>(b.y), above(reach + 1e-6 * (1.0 + size))};
    }
    // A total order: by contour, then by the bits of the rest.
    bool before(const Entry& o) const {
      if (contour != o.contour) return contour < o.contour;
      const auto bits = [](const Entry& e) {
        return std::array<uint32_t, 6>{e.tag, std::bit_cast<uint32_t>(e.ax), std::bit_cast<uint32_t>(e.ay),
                                       std::bit_cast<uint32_t>(e.bx), std::bit_cast<uint32_t>(e.by),
                                       std::bit_cast<uint32_t>(e.radius)};
      };
      return bits(*this) < bits(o);
    }
    // (Not finite: held.)
    bool holds(const Point2d& p) const {
      if (radius < 0.0f) return !(p.x < ax || p.x > bx || p.y < ay || p.y > by);
      // A point farther than the radius beyond both ends on an axis is passed over before the
      // distance is taken (with room for its rounding; a coordinate that is not a number passes).
      const double slack = radius + 1e-9 * (1.0 + std::fabs(p.x) + std::fabs(p.y));
      if ((p.x + slack < ax && p.x + slack < bx) || (p.x - slack > ax && p.x - slack > bx) ||
          (p.y + slack < ay && p.y + slack < by) || (p.y - slack > ay && p.y - slack > by)) {
        return false;
      }
      const double dx = static_cast<double>(bx) - ax, dy = static_cast<double>(by) - ay;
      const double px = p.x - ax, py = p.y - ay;
      const double length2 = dx * dx + dy * dy;
      double t = length2 > 0.0 ? (px * dx + py * dy) / length2 : 0.0;
      t = std::clamp(t, 0.0, 1.0);
      const double ex = px - t * dx, ey = py - t * dy;
      const double r = radius;
      return !(ex * ex + ey * ey > r * r);
    }
  };

  static uint64_t keyAt(int level, int64_t x, int64_t y) { return mix(mix(mix(0, level), x), y); }
  // The key of `wide` pieces (no cell's: a cell on level kLevels is never asked for).
  static inline const uint64_t kWide = keyAt(kLevels, 0, 0);

  // What is filed under a cell: a stretch from a to b and the distance from it that reaches the
  // piece, or (a null) the box of the piece grown by the reach.
  struct Piece {
    const Point2d* a = nullptr;
    const Point2d* b = nullptr;
    double reach = 0.0;
    Rect2d box;
  };

  // add(key, j, piece) for every cell the contours [lo, hi) are filed under, the same each time;
  // `usedLevels` takes the levels they use. (The contours are only read: ranges can be filed side
  // by side.)
  template <class Add>
  void fileRange(size_t lo, size_t hi, uint64_t& usedLevels, Add&& add) const {
    for (size_t j = lo; j < hi; ++j) {
      if (!state[j]) continue;
      for (const ContourElement& e : list[j]->elements) file(*e.primitive, static_cast<int>(j), usedLevels, add);
    }
  }

  // The number of pieces fileRange files (without cutting them).
  size_t countPieces(size_t lo, size_t hi) const {
    size_t count = 0;
    for (size_t j = lo; j < hi; ++j) {
      if (!state[j]) continue;
      for (const ContourElement& e : list[j]->elements) {
        const IEditableGlyph& g = *e.primitive;
        const Cut cut = cutOf(g);
        if (cut.boxed) {
          ++count;
          continue;
        }
        pieces(
            g, [&](const Point2d& a, const Point2d& b) { count += static_cast<size_t>(lineCuts(a, b, cut.length)); },
            [&](const Point2d&, double r, double from, double to) { count += static_cast<size_t>(arcCuts(r, from, to, cut.length)); },
            [&](const Rect2d&) {});
      }
    }
    return count;
  }

  // Calls line(a, b), arc(centre, radius, from, to) or box(bounds) for the pieces of a path.
  template <class Line, class Arc, class Box>
  static void pieces(const IEditableGlyph& g, Line&& line, Arc&& arc, Box&& box) {
    switch (g.type) {
      case GlyphType::Point:
        box(Rect2d(g.startPos.x, g.startPos.y, g.startPos.x, g.startPos.y));
        break;
      case GlyphType::Segment:
        line(Point2d{g.startPos.x, g.startPos.y}, Point2d{g.endPos.x, g.endPos.y});
        break;
      case GlyphType::Arc: {
        const ArcGeom& a = static_cast<const CEditableArc&>(g).arc();
        arc(a.centre, a.radius, a.startAngle, a.endAngle);
        break;
      }
      case GlyphType::Circle: {
        const auto& c = static_cast<const CEditableCircle&>(g);
        arc(c.centre(), c.radius(), 0.0, geo::kTwoPi);
        break;
      }
      case GlyphType::Lwpoly:
        for (const PolyPiece& piece : static_cast<const CEditableLwpoly&>(g).pieces()) {
          if (piece.isArc) {
            arc(piece.arc.centre, piece.arc.radius, piece.arc.startAngle, piece.arc.endAngle);
          } else {
            line(piece.line.start, piece.line.end);
          }
        }
        break;
      default:
        box(g.bounds);
        break;
    }
  }

  // Files the piece of box b, grown by `grow`, once: under the cell of its low corner on the first
  // level from `level` up where it spans at most two cells each way (the cells a search looks at
  // hold it whole); one that spans more on every level goes to `wide`. A stretch from `from` to
  // `to` (whose box b is) is filed as that stretch with the same reach.
  template <class Add>
  void fileBox(const Rect2d& b, double grow, int level, int j, uint64_t& usedLevels, Add& add,
               const Point2d* from = nullptr, const Point2d* to = nullptr) const {
    const double r = grow + 1e-9 * (1.0 + std::max({std::fabs(b.minX), std::fabs(b.maxX), std::fabs(b.minY), std::fabs(b.maxY)}));
    Piece piece;
    piece.a = from;
    piece.b = to;
    piece.reach = r;
    piece.box = Rect2d(b.minX - r, b.minY - r, b.maxX + r, b.maxY + r);
    for (int at = level; at < kLevels; ++at) {
      const Grid& grid = grids[at];
      const int64_t x0 = grid.cell(piece.box.minX), y0 = grid.cell(piece.box.minY);
      if (grid.cell(piece.box.maxX) - x0 > 1 || grid.cell(piece.box.maxY) - y0 > 1) continue;
      usedLevels |= uint64_t{1} << at;
      add(keyAt(at, x0, y0), j, piece);
      return;
    }
    add(kWide, j, piece);
  }

  static Rect2d boxOf(const Point2d& a, const Point2d& b) {
    return Rect2d(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
  }

  // The smallest level whose cells are at least `size` (the last when none is).
  int levelFor(double size) const {
    int level = 0;
    while (level + 1 < kLevels && !(size <= std::ldexp(base, level))) ++level;
    return level;
  }

  static constexpr double kSlack = 2e-5;  // beyond the 1e-5 rad of the arcs' sweep test

  // How a path is cut: filed whole by its box, or on `level` in pieces no longer than `length`.
  struct Cut {
    bool boxed = false;
    int level = 0;
    double length = 0.0;
  };
  Cut cutOf(const IEditableGlyph& g) const {
    // The path's length picks the level its pieces are cut on.
    double length = 0.0;
    Cut cut;
    pieces(
        g, [&](const Point2d& a, const Point2d& b) { length += distance2d(a, b); },
        [&](const Point2d&, double r, double from, double to) { length += std::fabs(r) * (std::fabs(to - from) + 2.0 * kSlack); },
        [&](const Rect2d&) { cut.boxed = true; });
    if (cut.boxed) return cut;
    cut.level = levelFor(length / kCuts);
    // Pieces that fit a cell of their level once grown (an arc's piece grows by its sagitta too,
    // at most a tenth of its length).
    cut.length = std::ldexp(base, cut.level) - 2.5 * reach;
    return cut;
  }
  static int lineCuts(const Point2d& a, const Point2d& b, double cut) {
    const double n = std::ceil(distance2d(a, b) / cut);
    return n >= 1.0 && n < 1e6 ? static_cast<int>(n) : 1;
  }
  // 0: not a usable arc (filed as its circle's box, one piece).
  static int arcCutsOrZero(double r, double from, double to, double cut) {
    const double sweep = (std::max(from, to) + kSlack) - (std::min(from, to) - kSlack);
    const double n = std::max({std::ceil(1.25 * std::fabs(r) * sweep / cut), std::ceil(sweep / (0.25 * geo::kPi)), 1.0});
    return n < 1e6 ? static_cast<int>(n) : 0;
  }
  static int arcCuts(double r, double from, double to, double cut) { return std::max(arcCutsOrZero(r, from, to, cut), 1); }

  template <class Add>
  void file(const IEditableGlyph& g, int j, uint64_t& usedLevels, Add& add) const {
    const Cut c = cutOf(g);
    if (c.boxed) {
      const Rect2d& b = g.type == GlyphType::Point ? Rect2d(g.startPos.x, g.startPos.y, g.startPos.x, g.startPos.y) : g.bounds;
      fileBox(b, reach, levelFor(std::max(b.width(), b.height()) + 2.0 * reach), j, usedLevels, add);
      return;
    }
    const int level = c.level;
    const double cut = c.length;
    pieces(
        g,
        [&](const Point2d& a, const Point2d& b) {
          const int m = lineCuts(a, b, cut);
          Point2d from = a;
          for (int k = 1; k <= m; ++k) {
            const double f = static_cast<double>(k) / m;
            const Point2d to = k == m ? b : Point2d{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f};
            fileBox(boxOf(from, to), reach, level, j, usedLevels, add, &from, &to);
            from = to;
          }
        },
        [&](const Point2d& c, double r, double from, double to) {
          const double lo = std::min(from, to) - kSlack, hi = std::max(from, to) + kSlack;
          const double sweep = hi - lo;
          const int m = arcCutsOrZero(r, from, to, cut);
          if (m == 0) {  // not a usable arc: the circle's box
            fileBox(Rect2d(c.x - std::fabs(r), c.y - std::fabs(r), c.x + std::fabs(r), c.y + std::fabs(r)), reach, level, j,
                    usedLevels, add);
            return;
          }
          const double step = sweep / m;
          const double sagitta = std::fabs(r) * (1.0 - std::cos(0.5 * step));
          Point2d p0{c.x + r * std::cos(lo), c.y + r * std::sin(lo)};
          for (int k = 1; k <= m; ++k) {
            const double angle = lo + step * k;
            const Point2d p1{c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
            fileBox(boxOf(p0, p1), reach + sagitta, level, j, usedLevels, add, &p0, &p1);
            p0 = p1;
          }
        },
        [&](const Rect2d&) {});
  }

  const Contours& list;
  const std::vector<char>& state;
  double reach = 0.0;
  double base = 1.0;
  bool ready = false;
  std::array<Grid, kLevels> grids{};
  uint64_t used = 0;  // levels something is filed on
  Buckets<Entry> cells;
  std::vector<Entry> wide;  // pieces no level holds in two cells each way (seen by every search)
};

// The first point coversElements tests: the first vertex of the first element that has one.
const Point2d* firstProbe(const CGlyContour& c) {
  for (const ContourElement& e : c.elements) {
    if (!e.primitive->vertices.empty()) return &e.primitive->vertices.front();
  }
  return nullptr;
}

// Whether a contour's bounds hold q (an open contour's shrunk bounds) strictly.
bool holdsStrictly(const Rect2d& b, const Rect2d& q) {
  return b.minX < q.minX && q.maxX < b.maxX && b.minY < q.minY && q.maxY < b.maxY;
}

// The contours the paths name for each open contour from `from` on (by its first probe) whose
// bounds hold the contour's strictly: found for all of them before the first is asked, in the
// order of their probes' cells (searches in turn read cells close together) and on a few threads.
// Whether such a candidate covers is asked later, in list order. A contour with more candidates
// than a few keeps none and is searched again when its turn comes.
class PathCandidates {
 public:
  PathCandidates(const PathCells& paths, const Contours& list, const std::vector<Rect2d>& boxes,
                 const std::vector<char>& state, size_t from, double t)
      : from(from), first(list.size() - from + 1, 0), again(list.size() - from, 0) {
    const size_t m = list.size();
    struct Asked {
      std::pair<int64_t, int64_t> cell;
      uint32_t contour;
    };
    std::vector<Asked> asked;
    for (size_t i = from; i < m; ++i) {
      if (state[i] != 1) continue;
      if (const Point2d* p = firstProbe(*list[i])) asked.push_back({paths.order(*p), static_cast<uint32_t>(i)});
    }
    std::sort(asked.begin(), asked.end(), [](const Asked& a, const Asked& b) {
      return a.cell < b.cell || (a.cell == b.cell && a.contour < b.contour);
    });
    const size_t parts = threadsAtMost(kThreads);
    std::vector<std::vector<std::pair<uint32_t, int>>> found(parts);
    for (size_t start = 0; start < asked.size(); start += kRound) {
      importTick(ImportStage::Joining, from, m);
      const size_t end = std::min(asked.size(), start + kRound);
      runOnThreads(parts, [&](size_t part) {
        std::vector<std::pair<uint32_t, int>>& out = found[part];
        const size_t lo = start + (end - start) * part / parts, hi = start + (end - start) * (part + 1) / parts;
        for (size_t x = lo; x < hi; ++x) {
          const size_t i = asked[x].contour;
          const Rect2d q = shrunkBox(boxes[i], t);
          const size_t before = out.size();
          bool many = false;
          paths.visit(*firstProbe(*list[i]), [&](int j) {
            const size_t k = static_cast<size_t>(j);
            if (many || k == i || !state[k] || !holdsStrictly(boxes[k], q)) return;
            // (A contour can come more than once.)
            for (size_t y = before; y < out.size(); ++y) {
              if (out[y].second == j) return;
            }
            if (out.size() - before == kMost) {
              many = true;
              return;
            }
            out.emplace_back(static_cast<uint32_t>(i), j);
          });
          if (many) {
            out.resize(before);
            again[i - from] = 1;
          }
        }
      });
    }
    // By contour, in the order they were found.
    for (const auto& part : found) {
      for (const auto& f : part) ++first[f.first - from + 1];
    }
    for (size_t k = 1; k < first.size(); ++k) first[k] += first[k - 1];
    ids.resize(first.back());
    std::vector<uint32_t> at(first.begin(), first.end() - 1);
    for (const auto& part : found) {
      for (const auto& f : part) ids[at[f.first - from]++] = f.second;
    }
  }

  // False for a contour whose candidates were too many to keep (search it again).
  bool kept(size_t i) const { return !again[i - from]; }
  const int* begin(size_t i) const { return ids.data() + first[i - from]; }
  const int* end(size_t i) const { return ids.data() + first[i - from + 1]; }

 private:
  static constexpr size_t kThreads = 4;
  static constexpr size_t kRound = size_t{1} << 14;  // searches between two ticks
  static constexpr size_t kMost = 16;

  size_t from;
  std::vector<uint32_t> first;
  std::vector<char> again;
  std::vector<int> ids;
};

// Contours from which the boxes also give way to the paths by the time they take.
constexpr size_t kTimedFrom = 65536;

bool removeCoveredIndexed(Contours& list, double t) {
  // (The indexes count their contours in 32 bits.)
  if (!std::isfinite(t) || list.size() >= (size_t{1} << 25)) return CGraphManager::removeCoveredOpenContours(list, t);
  const size_t m = list.size();
  std::vector<Rect2d> boxes(m);
  std::vector<char> state(m, 0);  // 0 none (or removed), 1 open, 2 closed
  std::vector<double> extents;
  extents.reserve(m);
  size_t elements = 0;
  for (size_t j = 0; j < m; ++j) {
    if (j + 4 < m && list[j + 4]) __builtin_prefetch(&list[j + 4]->bounds);
    const CGlyContour* c = list[j];
    if (!c) continue;
    if (!finiteBounds(c->bounds)) return CGraphManager::removeCoveredOpenContours(list, t);
    boxes[j] = c->bounds;
    state[j] = c->closed == 1 ? 2 : 1;
    extents.push_back(c->bounds.maxExtent());
    elements += c->elements.size();
  }
  if (extents.empty()) return false;
  // An open contour goes when another one holds its bounds (less the tolerance) strictly and its
  // path holds every probe of the contour's path. Two searches name the candidates, in turn:
  // - the boxes: each box is filed under every grid cell it overlaps, or, spanning many, in a
  //   short list seen by every query. A box that holds another holds its centre, so the centre's
  //   cell and that list name every contour that can cover. Quick while few boxes hold others;
  // - the paths (PathCells): the contours whose path the first probe can hit. Built from the
  //   contour where the boxes have cost about as much as filing every path would (in a drawing
  //   of crossing lines, boxes that hold others are many; paths a point lies on are few). The
  //   candidates of every contour still to be asked are then found at once (PathCandidates).
  auto mid = extents.begin() + static_cast<std::ptrdiff_t>(extents.size() / 2);
  std::nth_element(extents.begin(), mid, extents.end());
  double size = std::max(*mid, std::fabs(t));
  if (!(size > 0.0) || !std::isfinite(size)) size = 1.0;
  constexpr int64_t kMaxCells = 64;
  std::vector<int> large;
  Buckets<int> cells;
  cells.build(2 * m, kPerBucket, [&](auto add) {
    large.clear();
    for (size_t j = 0; j < m; ++j) {
      if (!state[j]) continue;
      const Rect2d& b = boxes[j];
      const int64_t x0 = cellOf(b.minX, size), x1 = cellOf(b.maxX, size);
      const int64_t y0 = cellOf(b.minY, size), y1 = cellOf(b.maxY, size);
      if (x1 - x0 >= kMaxCells || y1 - y0 >= kMaxCells || (x1 - x0 + 1) * (y1 - y0 + 1) > kMaxCells) {
        large.push_back(static_cast<int>(j));
        continue;
      }
      forCells(x0, x1, [&](int64_t cx) {
        forCells(y0, y1, [&](int64_t cy) { add(keyOf(cx, cy), static_cast<int>(j)); });
      });
    }
  });
  // The work the boxes may take (box tests, and the elements of the contours asked whether they
  // cover) before the paths take over: filing a path costs several box tests per element, and a
  // drawing of long curves side by side (boxes often holding one another, rarely covering) stays
  // with the boxes. A box test costs little where the boxes a search meets lie close together in
  // the list and several times more where they lie anywhere (a large strewn drawing): in a large
  // drawing the boxes also give way once they have taken the time filing the paths takes, about
  // a microsecond per element (measured).
  const size_t budget = 48 * (elements + m) + 65536;
  const bool timed = m >= kTimedFrom;
  const double filingSeconds = 1e-6 * static_cast<double>(elements + m);
  const auto started = std::chrono::steady_clock::now();
  size_t boxSearches = 0;
  size_t work = 0;
  std::unique_ptr<PathCells> paths;
  std::unique_ptr<PathCandidates> ahead;
  std::vector<uint32_t> seen;
  bool removed = false;
  for (size_t i = 0; i < m; ++i) {
    importTickEvery(ImportStage::Joining, i, m);
    if (state[i] != 1) continue;
    CGlyContour* a = list[i];
    const Rect2d q = shrunkBox(boxes[i], t);
    auto covers = [&](size_t k) {
      if (!(k != i && state[k] && holdsStrictly(boxes[k], q))) return false;
      work += list[k]->elements.size();
      return list[k]->coversElements(a->elements, t);
    };
    bool found = false;
    const Point2d* probe = firstProbe(*a);
    bool late = !paths && probe && work > budget;
    if (!paths && probe && !late && timed && ++boxSearches % 1024 == 0) {
      late = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() > filingSeconds;
    }
    if (late) {
      paths = std::make_unique<PathCells>(list, state, t);
      if (!paths->usable()) {
        // (Not finite, or too many pieces to file.) The plain search finishes: the contours
        // kept so far stay kept with fewer candidates left.
        const bool more = CGraphManager::removeCoveredOpenContours(list, t);
        removeNulls(list);
        return removed || more;
      }
      ahead = std::make_unique<PathCandidates>(*paths, list, boxes, state, i, t);
    }
    if (paths && probe && ahead->kept(i)) {
      found = std::any_of(ahead->begin(i), ahead->end(i), [&](int j) { return covers(static_cast<size_t>(j)); });
    } else if (paths && probe) {
      if (seen.empty()) seen.assign(m, 0);
      const uint32_t stamp = static_cast<uint32_t>(i) + 1;
      paths->visit(*probe, [&](int j) {
        const size_t k = static_cast<size_t>(j);
        if (found || seen[k] == stamp) return;
        seen[k] = stamp;
        found = covers(k);
      });
    } else {
      // Entries of other cells in the same bucket only add candidates.
      const Point2d centre{q.minX + (q.maxX - q.minX) * 0.5, q.minY + (q.maxY - q.minY) * 0.5};
      const size_t at = cells.bucket(keyOf(cellOf(centre.x, size), cellOf(centre.y, size)));
      const int* from = cells.entries.get() + cells.first[at];
      const int* to = cells.entries.get() + cells.first[at + 1];
      work += static_cast<size_t>(to - from) + large.size();
      found = std::any_of(from, to, [&](int j) { return covers(static_cast<size_t>(j)); });
      if (!found) found = std::any_of(large.begin(), large.end(), [&](int j) { return covers(static_cast<size_t>(j)); });
    }
    if (found) {
      delete a;
      list[i] = nullptr;
      state[i] = 0;
      removed = true;
    }
  }
  if (removed) removeNulls(list);
  return removed;
}

// ---- Close and join ----

bool endsFinite(const Contours& list) {
  for (const CGlyContour* c : list) {
    if (c && !(isFiniteAxis(c->startPos) && isFiniteAxis(c->endPos))) return false;
  }
  return true;
}

// The open, non-empty contours of a list that may still take a partner, by the x/y cells of their
// two ends, for ends that move anywhere (a join snaps them). Each bucket of cells is a slice of
// one array with room for the ends it held at the start, its entries in ascending list order; an
// end that moves into a full bucket goes to a short list of that bucket's own.
class ContourEndIndex {
 public:
  ContourEndIndex(const Contours& list, double reach)
      : list(list), reach(reach > 0.0 ? reach : 0.0), size(reach > 0.0 ? 32.0 * reach : 1.0), listed(list.size(), 0) {
    size_t ends = 0;
    for (size_t j = 0; j < list.size(); ++j) ends += listable(j) ? 2 : 0;
    slots.build(ends, kPerBucket, [&](auto add) {
      for (size_t j = 0; j < list.size(); ++j) {
        if (!listable(j)) continue;
        for (int e = 0; e < 2; ++e) add(keyAt(endOf(*list[j], e)), Slot{static_cast<int>(j), endOf(*list[j], e)});
      }
    });
    cells.resize(slots.buckets());
    for (size_t b = 0; b < cells.size(); ++b) {
      const uint32_t n = static_cast<uint32_t>(slots.first[b + 1] - slots.first[b]);
      cells[b] = {static_cast<uint32_t>(slots.first[b]), n, n, 0};
    }
    for (size_t j = 0; j < list.size(); ++j) listed[j] = listable(j) ? 1 : 0;
  }

  void add(size_t j) {
    for (int e = 0; e < 2; ++e) {
      const size_t b = slots.bucket(keyAt(endOf(*list[j], e)));
      const Slot s{static_cast<int>(j), endOf(*list[j], e)};
      Cell& cell = cells[b];
      if (cell.used < cell.room) {
        Slot* begin = &slots.entries[cell.first];
        Slot* end = begin + cell.used;
        Slot* at = std::upper_bound(begin, end, s.owner, ownerBelow);
        std::copy_backward(at, end, end + 1);
        *at = s;
        ++cell.used;
      } else {
        std::vector<Slot>& more = extra[b];
        more.insert(std::upper_bound(more.begin(), more.end(), s.owner, ownerBelow), s);
        ++cell.spilled;
      }
    }
    listed[j] = 1;
  }

  void remove(size_t j) {
    if (!listed[j]) return;
    // A listed contour's ends are those it was listed with (it changes only while out).
    for (int e = 0; e < 2; ++e) {
      const size_t b = slots.bucket(keyAt(endOf(*list[j], e)));
      Cell& cell = cells[b];
      Slot* begin = &slots.entries[cell.first];
      Slot* end = begin + cell.used;
      Slot* at = std::lower_bound(begin, end, static_cast<int>(j), belowOwner);
      if (at != end && at->owner == static_cast<int>(j)) {
        std::copy(at + 1, end, at);
        --cell.used;
        continue;
      }
      std::vector<Slot>& more = extra[b];
      const auto it = std::lower_bound(more.begin(), more.end(), static_cast<int>(j), belowOwner);
      if (it != more.end() && it->owner == static_cast<int>(j)) {
        more.erase(it);
        --cell.spilled;
      }
    }
    listed[j] = 0;
  }

  // The largest listed index whose contour has an end within tol of one of q's ends; -1 when none.
  int nearest(const CGlyContour& q, double tol) const {
    int best = -1;
    for (int e = 0; e < 2; ++e) {
      const AxisPosition& p = endOf(q, e);
      const int64_t x0 = cellOf(p.x - kMargin * reach, size), x1 = cellOf(p.x + kMargin * reach, size);
      const int64_t y0 = cellOf(p.y - kMargin * reach, size), y1 = cellOf(p.y + kMargin * reach, size);
      forCells(x0, x1, [&](int64_t cx) {
        forCells(y0, y1, [&](int64_t cy) {
          const size_t b = slots.bucket(keyOf(cx, cy));
          const Cell& cell = cells[b];
          scan(&slots.entries[cell.first], &slots.entries[cell.first] + cell.used, p, tol, best);
          if (cell.spilled == 0) return;
          const std::vector<Slot>& more = extra.find(b)->second;
          scan(more.data(), more.data() + more.size(), p, tol, best);
        });
      });
    }
    return best;
  }

 private:
  struct Slot {
    int owner;
    AxisPosition end;
  };
  struct Cell {
    uint32_t first, room, used, spilled;
  };
  static bool ownerBelow(int v, const Slot& o) { return v < o.owner; }
  static bool belowOwner(const Slot& o, int v) { return o.owner < v; }

  bool listable(size_t j) const { return list[j] && !list[j]->closed && !list[j]->elements.empty(); }
  static const AxisPosition& endOf(const CGlyContour& c, int e) { return e == 0 ? c.startPos : c.endPos; }
  uint64_t keyAt(const AxisPosition& p) const { return keyOf(cellOf(p.x, size), cellOf(p.y, size)); }

  static void scan(const Slot* begin, const Slot* end, const AxisPosition& p, double tol, int& best) {
    for (const Slot* at = end; at-- != begin;) {
      if (at->owner <= best) break;
      if (nearAxis(at->end, p, tol)) {
        best = at->owner;
        break;
      }
    }
  }

  const Contours& list;
  double reach;
  double size;
  Buckets<Slot> slots;
  std::vector<Cell> cells;
  std::unordered_map<size_t, std::vector<Slot>> extra;  // by bucket
  std::vector<char> listed;
};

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
  if (search == JoinSearch::Pairwise || !std::isfinite(32.0 * tol) || m >= (size_t{1} << 30) || !endsFinite(list)) {
    for (size_t k = m; k-- > 1;) {
      importTickEvery(ImportStage::Joining, m - k, m);
      if (!list[k]) continue;
      for (size_t i = k; i-- > 0;) {
        if (list[i] && list[i]->joinContourSnapped(*list[k], tol, false)) {
          drop(k);
          break;
        }
      }
    }
  } else {
    ContourEndIndex index(list, tol);
    for (size_t k = m; k-- > 1;) {
      importTickEvery(ImportStage::Joining, m - k, m);
      CGlyContour* c = list[k];
      if (!c) continue;
      index.remove(k);
      if (c->elements.empty()) continue;
      const int i = index.nearest(*c, tol);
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
  // The indexed chaining takes each primitive that stays from the duplicate filter as it comes.
  const bool streamed = search == JoinSearch::Indexed && s.IsLinkNearGraph;
  if (s.IsFilteOverlapGraph && !streamed) CGraphManager::removeDuplicatePrimitives(primitives, 0.01);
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
      size_t last = set.newChain();
      auto next = [&]() {
        set.finish(last);
        last = set.newChain();
      };
      auto chainUp = [&](std::unique_ptr<IEditableGlyph>& p) {
        if (set.chains[last].closed) next();
        if (!set.append(set.chains[last], p)) {
          next();
          set.append(set.chains[last], p);
        }
      };
      if (s.IsFilteOverlapGraph) {
        // The primitives that stay, in order, at the front of the list.
        size_t kept = 0;
        auto keep = [&](std::unique_ptr<IEditableGlyph> p) {
          primitives[kept] = std::move(p);
          chainUp(primitives[kept++]);
        };
        DuplicateFilter filter(0.01);
        for (size_t i = 0; i < n; ++i) {
          importTickCounting(ImportStage::Joining, LoadProgress::Unit::Primitives, i, n);
          if (i + kGlyphAhead < n) prefetchGlyph(primitives[i + kGlyphAhead].get());
          if (primitives[i]) filter.push(std::move(primitives[i]), keep);
        }
        filter.finish(keep);
        if (kept == 0) {
          Primitives().swap(primitives);
          return;
        }
      } else {
        for (size_t i = 0; i < n; ++i) {
          importTickCounting(ImportStage::Joining, LoadProgress::Unit::Primitives, i, n);
          if (i + kGlyphAhead < n) prefetchGlyph(primitives[i + kGlyphAhead].get());
          if (primitives[i]) chainUp(primitives[i]);
        }
      }
      importCount(ImportStage::Joining, LoadProgress::Unit::Primitives, n);
      set.finish(last);
      if (s.IsFilteOverlapGraph) removeDuplicateChains(set, s.OverlapGate);
      mergeChains(set, gate);
      set.dropSummaries();
      c.reserve(static_cast<size_t>(std::count(set.alive.begin(), set.alive.end(), 1)));
      set.toContours(c);
      // The contours hold every primitive they took: the list (and what no contour took) goes
      // before the later passes build their indexes.
      Primitives().swap(primitives);
    }
    if (s.IsFilteOverlapGraph) removeCoveredOpenContours(c, s.OverlapGate, search);
    closeAndJoinContours(c, gate, search);
    if (s.IsAutoFilterMicoGraph) CGraphManager::dropSmallContours(c, s.MicoGraphGate);
    // IsAutoSmoothGraph calls a smoothing step that changes nothing.
    // The primitives of a contour lie anywhere in memory: those of the next contours are asked
    // for while one is tidied (their objects two contours ahead, their vertices one ahead).
    auto ask = [&](size_t k, bool vertices) {
      if (k >= c.size() || !c[k]) return;
      size_t left = 64;
      for (const ContourElement& e : c[k]->elements) {
        if (left-- == 0) break;
        if (vertices) {
          __builtin_prefetch(e.primitive->vertices.data());
        } else {
          prefetchGlyph(e.primitive.get());
        }
      }
    };
    ask(0, false);
    ask(1, false);
    ask(0, true);
    // The figure of the joining: the contours tidied.
    if (LoadProgress* progress = LoadProgress::current()) {
      if (progress->figures().stage == LoadProgress::Stage::Joining) {
        progress->enter(LoadProgress::Stage::Joining, LoadProgress::Unit::Contours, c.size());
      }
    }
    for (size_t k = 0; k < c.size(); ++k) {
      importTickCounting(ImportStage::Joining, LoadProgress::Unit::Contours, k, c.size());
      ask(k + 2, false);
      ask(k + 1, true);
      if (!c[k]) continue;
      c[k]->simplify();
      c[k]->update();
    }
    importCount(ImportStage::Joining, LoadProgress::Unit::Contours, c.size());
    CGraphManager::dropSmallContours(c, 0.01);
  }
  // Splines were cut into new pieces and stay here, as do primitives no contour took. The list
  // goes with its room: the nesting and the ordering come next.
  Primitives().swap(primitives);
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

ImportedContours::ImportedContours() = default;

ImportedContours::~ImportedContours() {
  for (CGlyContour* c : contours) delete c;
}

void ImportedContours::refreshBoundsAside() {
  bool first = true;
  for (const CGlyContour* c : contours) {
    if (!c) continue;
    if (first) bounds = c->bounds;
    else bounds.include(c->bounds);
    first = false;
  }
  if (first) bounds = Rect2d();
}

void ImportedContours::preparePaths() {
  if (!alone) return;
  std::vector<IGraph*> list;
  if (ordered) {
    list = order;
  } else {
    list.reserve(contours.size());
    for (CGlyContour* c : contours)
      if (c) list.push_back(c);
  }
  if (!list.empty()) paths.prepareAside(list, -1);
}

bool CGraphManager::adoptPreparedPaths(ImportedContours& in) {
  const int count = static_cast<int>(graphs.size());
  const bool adopted = drawCache.adopt(in.paths, graphs, std::min(manualSortCursor, count - 1));
  in.paths = GraphDrawCache();
  return adopted;
}

void CGraphManager::appendImported(Primitives& primitives) {
  ImportedContours prepared;
  prepareImported(primitives, prepared, graphs.empty());
  commitImported(prepared);
}

void CGraphManager::prepareImported(Primitives& primitives, ImportedContours& out, bool orderAlone) {
  LoadProgress* progress = LoadProgress::current();
  for (CGlyContour* c : out.contours) delete c;
  out.contours.clear();
  out.tree.reset();
  out.order.clear();
  out.ordered = false;
  out.sortType = importSettings().AutoSortType;
  out.alone = orderAlone;
  if (progress) {
    progress->checkpoint();
    progress->enter(LoadProgress::Stage::Joining, LoadProgress::Unit::Primitives, primitives.size());
  }
  joinPrimitives(primitives, out.contours);
  out.refreshBoundsAside();
  out.nodeRefs = std::any_of(out.contours.begin(), out.contours.end(), [](const CGlyContour* c) {
    return c && (!c->vision().nodes.empty() || c->height().heightId != 0);
  });
  if (!orderAlone || out.sortType == 0 || out.contours.empty()) return;
  if (progress) {
    progress->checkpoint();
    progress->enter(LoadProgress::Stage::Ordering, LoadProgress::Unit::Contours, out.contours.size());
  }
  // The nesting tree and the order as the commit into an empty drawing would make them.
  const std::vector<IGraph*> joined(out.contours.begin(), out.contours.end());
  out.tree = std::make_unique<CContourTopTree>();
  out.tree->insertAll(joined);
  out.tree->dropIndexes();
  out.tree->setDepths(1, nullptr);
  if (progress) progress->checkpoint();
  CPathLinkerPlan plan;
  std::vector<IGraph*> order;
  if (plan.sortContours(order, nullptr, out.tree->root(), out.sortType)) {
    std::vector<IGraph*> before = joined, after = order;
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    // An order that lost or gained graphs is not taken.
    out.ordered = before == after;
    if (out.ordered) out.order = std::move(order);
  }
  if (progress) {
    progress->checkpoint();
    progress->setDone(out.contours.size());
  }
}

void CGraphManager::commitImported(ImportedContours& in) {
  jobContours.clear();
  const bool wasEmpty = graphs.empty();
  // From here on the drawing owns the contours.
  std::vector<IGraph*> joined;
  joined.reserve(in.contours.size());
  for (CGlyContour* c : in.contours)
    if (c) joined.push_back(c);
  std::vector<CGlyContour*>().swap(in.contours);  // its room too: the lists below are as long
  const int type = in.sortType;
  if (wasEmpty && in.alone && !joined.empty() && (type == 0 || in.tree)) {
    // The drawing is the import: its graphs go in at once, in their path order, with the tree,
    // the bounds and the node numbers made aside; the undo store gets the same two steps as the
    // append and the ordering would give it (the copy, then the order when it changed).
    auto copy = std::make_unique<COpCopyCmd>(*this);
    copy->firstIndex = 0;
    copy->graphs = joined;
    copy->applied = true;
    const bool reordered = in.ordered && in.order != joined;
    // Each list is held once: the drawing's, the copy's, and the orders of the sort step.
    if (reordered) {
      graphs = in.order;
    } else {
      graphs = std::move(joined);
      std::vector<IGraph*>().swap(in.order);
    }
    if (in.nodeRefs) {
      remapNodeRefs(nullptr, VisionNodeRefs, false);
      remapNodeRefs(nullptr, HeightNodeRefs, false);
    }
    bounds = in.bounds;
    noteDrawingChanged();
    noteEdited();
    getCmdDeque().push(std::move(copy));
    if (type == 0) {
      resetTree();
      return;
    }
    contourTree.swap(*in.tree);
    in.tree.reset();
    if (in.ordered) {
      if (reordered) {
        deselectAll();
        auto cmd = std::make_unique<COpAutoSortCmd>(*this);
        cmd->oldOrder = std::move(joined);
        cmd->newOrder = std::move(in.order);
        getCmdDeque().push(std::move(cmd));
      }
      contourTree.sorted = true;
    }
    return;
  }
  appendRecorded(joined);
  const ICmd* appended = joined.empty() ? nullptr : getCmdDeque().current();
  // The load's figure: the whole drawing placed in the nesting tree and ordered.
  LoadProgress* progress = LoadProgress::current();
  if (progress && type != 0 && !graphs.empty()) {
    progress->enter(LoadProgress::Stage::Ordering, LoadProgress::Unit::Contours, graphs.size());
  }
  try {
    orderImported(type);
    if (progress && type != 0 && !graphs.empty()) progress->setDone(graphs.size());
  } catch (...) {
    // A cancel (or a failure) while ordering takes the appended contours out again: the drawing
    // is as it was before the import.
    resetTree();
    CCmdDeque& commands = getCmdDeque();
    if (appended && commands.current() == appended && commands.undo()) commands.truncate(commands.top() + 1);
    refreshBounds();
    throw;
  }
  refreshBounds();
}

void CGraphManager::orderImported(int type) {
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
}

void CGraphManager::buildImportedContours(Contours& out, Primitives& primitives) {
  Contours joined;
  ContourListGuard guard(joined);
  joinPrimitives(primitives, joined);
  if (joined.empty()) return;
  const int type = importSettings().AutoSortType;
  if (type != 0) {
    CContourTopTree tree;
    tree.insertAll(std::vector<IGraph*>(joined.begin(), joined.end()));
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

// The ring ordering. Each step takes, from the cursor, the key that a scan of the remaining keys
// from the last to the first settles on: the last key is the first candidate; a key within t of
// the cursor ends the scan and is taken; a key clockwise of the candidate's direction (or in line
// with it and nearer) becomes the candidate. The outcome is always the scan's, found with less
// work where the drawing allows:
//  - A key within t of the cursor ends the scan wherever it stands, so the highest such key is
//    taken when there is one: a box query on a tree over the keys' positions, whose nodes know
//    their highest index (for levels of some hundred keys or more). In a drawing whose contours
//    lie t or less apart this settles most steps.
//  - Otherwise the candidate may change at any key (on a dense drawing it changes hundreds of
//    times in one scan, and each change decides the next), so the keys are scanned one by one,
//    as plain arrays.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "app/core/LoadProgress.h"
#include "app/planning/LevelOrder.h"

namespace {

// The key at `e` from the cursor changes the candidate at `d` (dd its squared length): the
// scan's test.
bool changesCandidate(double dx, double dy, double dd, double ex, double ey) {
  const double cr = dx * ey - dy * ex;
  const double ee = ex * ex + ey * ey;
  // Clearly more than 0.1 from the current direction either way: decided without the roots (the
  // margin covers their rounding); clockwise keys become the candidate.
  const double scale = dd * ee;
  if (scale > 1e-200 && scale < 1e200 && cr * cr > 0.0101 * scale) return cr < 0.0;
  // In line with the direction: taken only when nearer, and the roots keep the order.
  if (cr == 0.0 && ee >= dd) return false;
  const double nd = std::sqrt(dd), ne = std::sqrt(ee);
  const double s = cr / (nd * ne);
  return s <= -0.1 || (std::fabs(s) < 0.1 && ne < nd * (1.0 - 4.0 * std::fabs(s)));
}

// The keys by position: a tree of boxes, each node with the box, the count and the highest index
// of the keys still in it.
class KeyTree {
 public:
  // Over the keys of the given indices (of the keys x, y).
  KeyTree(const std::vector<double>& x, const std::vector<double>& y, std::vector<int> keys)
      : x_(x), y_(y), order_(std::move(keys)) {
    in_.assign(x.size(), 0);
    for (int i : order_) in_[static_cast<size_t>(i)] = 1;
    leafOf_.assign(x.size(), -1);
    const int n = static_cast<int>(order_.size());
    nodes_.reserve(static_cast<size_t>(n / 2 + 2));
    build(0, n, -1);
  }

  void remove(int i) {
    in_[static_cast<size_t>(i)] = 0;
    int node = leafOf_[static_cast<size_t>(i)];
    refreshLeaf(nodes_[static_cast<size_t>(node)]);
    for (node = nodes_[static_cast<size_t>(node)].parent; node >= 0; node = nodes_[static_cast<size_t>(node)].parent)
      refreshInner(nodes_[static_cast<size_t>(node)]);
  }

  // The highest index in the tree whose key lies within t of the cursor (cx, cy), as the scan
  // tells it; -1 when none does.
  int highestWithin(double cx, double cy, double t) {
    cx_ = cx;
    cy_ = cy;
    t_ = t;
    best_ = -1;
    search(0);
    return best_;
  }

 private:
  static constexpr int kLeaf = 8;

  struct Node {
    Rect2d box;  // of the keys in the tree
    int begin = 0, end = 0;
    int left = -1, right = -1, parent = -1;
    int count = 0;
    int maxIn = -1;
  };

  int build(int begin, int end, int parent) {
    const int id = static_cast<int>(nodes_.size());
    nodes_.push_back({});
    nodes_.back().begin = begin;
    nodes_.back().end = end;
    nodes_.back().parent = parent;
    if (end - begin <= kLeaf) {
      for (int j = begin; j < end; ++j) leafOf_[static_cast<size_t>(order_[static_cast<size_t>(j)])] = id;
      refreshLeaf(nodes_.back());
      return id;
    }
    double x0 = x_[static_cast<size_t>(order_[static_cast<size_t>(begin)])], x1 = x0;
    double y0 = y_[static_cast<size_t>(order_[static_cast<size_t>(begin)])], y1 = y0;
    for (int j = begin; j < end; ++j) {
      const size_t i = static_cast<size_t>(order_[static_cast<size_t>(j)]);
      x0 = std::min(x0, x_[i]), x1 = std::max(x1, x_[i]), y0 = std::min(y0, y_[i]), y1 = std::max(y1, y_[i]);
    }
    const std::vector<double>& along = x1 - x0 >= y1 - y0 ? x_ : y_;
    const int mid = begin + (end - begin) / 2;
    std::nth_element(order_.begin() + begin, order_.begin() + mid, order_.begin() + end,
                     [&](int a, int b) { return along[static_cast<size_t>(a)] < along[static_cast<size_t>(b)]; });
    const int left = build(begin, mid, id);
    const int right = build(mid, end, id);
    nodes_[static_cast<size_t>(id)].left = left;
    nodes_[static_cast<size_t>(id)].right = right;
    refreshInner(nodes_[static_cast<size_t>(id)]);
    return id;
  }

  void refreshLeaf(Node& node) {
    node.count = 0;
    node.maxIn = -1;
    for (int j = node.begin; j < node.end; ++j) {
      const int i = order_[static_cast<size_t>(j)];
      if (!in_[static_cast<size_t>(i)]) continue;
      const Point2d p{x_[static_cast<size_t>(i)], y_[static_cast<size_t>(i)]};
      if (node.count++ == 0) node.box = Rect2d{p.x, p.y, p.x, p.y};
      else node.box.include(p);
      node.maxIn = std::max(node.maxIn, i);
    }
  }

  void refreshInner(Node& node) {
    const Node& a = nodes_[static_cast<size_t>(node.left)];
    const Node& b = nodes_[static_cast<size_t>(node.right)];
    node.count = a.count + b.count;
    node.maxIn = std::max(a.maxIn, b.maxIn);
    if (a.count > 0 && b.count > 0) {
      node.box = a.box;
      node.box.include(b.box);
    } else if (a.count > 0) {
      node.box = a.box;
    } else if (b.count > 0) {
      node.box = b.box;
    }
  }

  void search(int id) {
    const Node& node = nodes_[static_cast<size_t>(id)];
    if (node.count == 0 || node.maxIn <= best_) return;
    // The keys' offsets from the cursor as the scan computes them lie within the box's (rounding
    // is monotonic); a box wholly farther than t along x or y holds none (nor one of a key that
    // is not a number, which no box holds).
    if (box(node).minX - cx_ > t_ || box(node).maxX - cx_ < -t_ || box(node).minY - cy_ > t_ ||
        box(node).maxY - cy_ < -t_)
      return;
    if (node.left < 0) {
      for (int j = node.begin; j < node.end; ++j) {
        const int i = order_[static_cast<size_t>(j)];
        if (!in_[static_cast<size_t>(i)] || i <= best_) continue;
        if (std::fabs(x_[static_cast<size_t>(i)] - cx_) <= t_ && std::fabs(y_[static_cast<size_t>(i)] - cy_) <= t_)
          best_ = i;
      }
      return;
    }
    // The child with the higher indices first: its answer bounds the other's.
    const bool leftFirst = nodes_[static_cast<size_t>(node.left)].maxIn >= nodes_[static_cast<size_t>(node.right)].maxIn;
    search(leftFirst ? node.left : node.right);
    search(leftFirst ? node.right : node.left);
  }
  static const Rect2d& box(const Node& node) { return node.box; }

  const std::vector<double>& x_;
  const std::vector<double>& y_;
  std::vector<Node> nodes_;
  std::vector<int> order_;
  std::vector<int> leafOf_;
  std::vector<char> in_;
  double cx_ = 0, cy_ = 0, t_ = 0;
  int best_ = -1;
};

// The remaining keys and the scan's steps over them.
class RingScan {
 public:
  RingScan(const std::vector<double>& x, const std::vector<double>& y, double t)
      : t_(t), allX_(x), allY_(y), index_(x.size()), x_(x), y_(y), gone_(x.size(), 0) {
    std::iota(index_.begin(), index_.end(), 0);
  }

  // The key the scan takes from the cursor; it leaves the remaining keys.
  int take(double cx, double cy) {
    int c = -1;
    bool scanned = false;  // every key looked at, none within t of the cursor
    if (allX_.size() >= kTreeFrom) {
      // The last few keys as the scan meets them, then the tree (made when first needed).
      size_t looked = 0;
      for (size_t k = index_.size(); k-- > 0 && looked < kLookedFirst;) {
        if (gone_[k]) continue;
        ++looked;
        if (std::fabs(x_[k] - cx) <= t_ && std::fabs(y_[k] - cy) <= t_) {
          c = index_[k];
          break;
        }
      }
      if (c < 0 && looked == kLookedFirst) {
        if (!tree_) {
          compact();
          tree_ = std::make_unique<KeyTree>(allX_, allY_, index_);
        }
        c = tree_->highestWithin(cx, cy, t_);
      }
      scanned = c < 0;
    }
    if (c < 0) c = scan(cx, cy, scanned);
    if (tree_) tree_->remove(c);
    const size_t at = static_cast<size_t>(std::lower_bound(index_.begin(), index_.end(), c) - index_.begin());
    gone_[at] = 1;
    marked_.push_back(at);
    // Taken keys at the end go at once (the scan starts there).
    while (!gone_.empty() && gone_.back()) {
      index_.pop_back();
      x_.pop_back();
      y_.pop_back();
      gone_.pop_back();
    }
    if (marked_.size() * 2 > index_.size()) compact();
    return c;
  }

 private:
  // Fewer keys are scanned as they are, a key within t of the cursor ending the scan.
  static constexpr size_t kTreeFrom = 512;
  // The keys looked at one by one before the tree is asked.
  static constexpr size_t kLookedFirst = 16;

  // The scan from the last remaining key to the first: its last candidate (an index).
  // `noneAtCursor`: no key lies within t of the cursor.
  int scan(double cx, double cy, bool noneAtCursor) {
    compact();
    const bool atCursor = !noneAtCursor;
    size_t c = index_.size() - 1;
    double dx = x_[c] - cx, dy = y_[c] - cy;
    if (atCursor && std::fabs(dx) <= t_ && std::fabs(dy) <= t_) return index_[c];
    double dd = dx * dx + dy * dy;
    for (size_t k = c; k-- > 0;) {
      const double ex = x_[k] - cx, ey = y_[k] - cy;
      if (atCursor && std::fabs(ex) <= t_ && std::fabs(ey) <= t_) return index_[k];  // at the cursor: taken at once
      if (changesCandidate(dx, dy, dd, ex, ey)) {
        c = k;
        dx = ex;
        dy = ey;
        dd = ex * ex + ey * ey;
      }
    }
    return index_[c];
  }

  // The taken keys dropped from the arrays: the runs between them moved down.
  void compact() {
    // Those at the end are gone already.
    marked_.erase(std::remove_if(marked_.begin(), marked_.end(), [&](size_t at) { return at >= index_.size(); }),
                  marked_.end());
    if (marked_.empty()) return;
    std::sort(marked_.begin(), marked_.end());
    marked_.push_back(index_.size());
    size_t to = marked_.front();
    for (size_t m = 0; m + 1 < marked_.size(); ++m) {
      const size_t from = marked_[m] + 1, end = marked_[m + 1];
      std::copy(index_.begin() + from, index_.begin() + end, index_.begin() + to);
      std::copy(x_.begin() + from, x_.begin() + end, x_.begin() + to);
      std::copy(y_.begin() + from, y_.begin() + end, y_.begin() + to);
      to += end - from;
    }
    index_.resize(to);
    x_.resize(to);
    y_.resize(to);
    gone_.assign(to, 0);
    marked_.clear();
  }

  const double t_;
  const std::vector<double>& allX_;
  const std::vector<double>& allY_;
  std::unique_ptr<KeyTree> tree_;
  // The remaining keys in index order, as plain arrays; the places of the keys taken since they
  // were last compacted.
  std::vector<int> index_;
  std::vector<double> x_, y_;
  std::vector<char> gone_;
  std::vector<size_t> marked_;
};

}  // namespace

CRingSort::~CRingSort() = default;

void CRingSort::sort(std::vector<SortKey>& keys, bool insideOut) {
  const size_t n = keys.size();
  if (n < 2) return;
  box = Rect2d{};
  box.minX = box.maxX = keys[0].x;
  box.minY = box.maxY = keys[0].y;
  for (const SortKey& k : keys) box.include(Point2d{k.x, k.y});
  const double t = box.height() * box.width() / static_cast<double>(n) * 0.1;

  std::vector<double> rx(n), ry(n);
  for (size_t i = 0; i < n; ++i) {
    rx[i] = keys[i].x;
    ry[i] = keys[i].y;
  }
  RingScan scan(rx, ry, t);
  std::vector<SortKey> out;
  out.reserve(n);
  double cx = box.minX - 1.0, cy = box.minY;
  for (size_t taken = 0; taken < n; ++taken) {
    importTickEvery(ImportStage::Ordering, taken, n);
    const int c = scan.take(cx, cy);
    out.push_back(keys[static_cast<size_t>(c)]);
    cx = rx[static_cast<size_t>(c)];
    cy = ry[static_cast<size_t>(c)];
  }
  if (insideOut) std::reverse(out.begin(), out.end());
  keys = std::move(out);
}

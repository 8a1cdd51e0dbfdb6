#include "app/model/drawing/ContourTopTree.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/core/LoadProgress.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/ImportFigures.h"
#include "app/planning/BoxGrid.h"

namespace {

constexpr double kTol = 0.01;
// Nodes with fewer children scan them.
constexpr size_t kIndexFrom = 64;
// A holder of at least this many outline vertices, asked about this many points, files its edges
// for the rest of the batch. Filing takes as long as some dozen plain tests, and a filed holder
// may be dropped and filed again: only a holder asked often gains by it.
constexpr size_t kManyVertices = 32;
constexpr int kOftenTested = 64;
// The memory the filed holders of a batch may take: this much, or this much per graph of the batch.
constexpr size_t kFiledBudget = size_t{8} << 20;
constexpr size_t kFiledPerGraph = 64;

bool boundsWithin(const Rect2d& g, const Rect2d& h) {
  return g.minX >= h.minX - kTol && g.minY >= h.minY - kTol && g.maxX <= h.maxX + kTol && g.maxY <= h.maxY + kTol;
}

bool overlaps(const Rect2d& a, const Rect2d& b) {
  return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

// A graph that can hold others: a closed contour whose outline has at least three vertices.
const CGlyContour* holderOf(const IGraph* h) {
  if (!h || h->type != GlyphType::Contour) return nullptr;
  const auto* c = static_cast<const CGlyContour*>(h);
  return c->closed == 1 && c->vertices.size() >= 3 ? c : nullptr;
}

Point2d startOf(const IGraph* g) {
  AxisPosition p;
  g->getStartPosition(p);
  return {p.x, p.y};
}

Rect2d grown(const Rect2d& b) {
  Rect2d r;
  r.minX = b.minX - kTol;
  r.minY = b.minY - kTol;
  r.maxX = b.maxX + kTol;
  r.maxY = b.maxY + kTol;
  return r;
}

}  // namespace

// The grid of a node's children, keyed by ids that stay while the children are reordered.
// Every child is in `all`; the children that can hold others (closed contours) are in `holders`
// as well, so that the search for a holder passes over the open contours.
struct ContourChildIndex {
  LevelBoxGrid all;
  LevelBoxGrid holders;
  std::vector<ContourTreeNode*> nodes;  // by id; null once removed
  std::vector<char> holds;              // by id: filed in `holders`
  size_t builtFor = 0;
};

// While a node's list has holes: a Fenwick tree over its places, 1 for a child, 0 for a hole.
struct ContourChildRanks {
  std::vector<int> tree;  // 1-based
};

namespace {

size_t childCount(const ContourTreeNode& n) { return n.children.size() - static_cast<size_t>(n.holes); }

void indexAdd(ContourTreeNode& n, ContourTreeNode* child);

// Every child registered with its box grown by the tolerance, so that both searches below find
// every child their exact tests can accept.
void buildIndex(ContourTreeNode& n) {
  auto index = std::make_unique<ContourChildIndex>();
  Rect2d area{};
  bool empty = true;
  size_t holders = 0;
  for (const auto& c : n.children) {
    if (!c) continue;
    if (holderOf(c->graph)) ++holders;
    const Rect2d& b = c->box;
    if (!(std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY))) continue;
    if (empty) {
      area = b;
      empty = false;
    } else {
      area.include(b);
    }
  }
  const size_t count = childCount(n);
  index->all.reset(area, count, LevelBoxGrid::Filing::LowCorner);
  index->holders.reset(area, std::max<size_t>(holders, 1));  // a cell for about each holder
  index->nodes.reserve(count * 2);
  index->holds.reserve(count * 2);
  n.index = std::move(index);
  for (const auto& c : n.children) {
    if (c) indexAdd(n, c.get());
  }
  n.index->builtFor = count;
}

void indexAdd(ContourTreeNode& n, ContourTreeNode* child) {
  child->indexId = -1;
  if (!n.index) return;
  ContourChildIndex& index = *n.index;
  child->indexId = static_cast<int>(index.nodes.size());
  index.nodes.push_back(child);
  const bool holds = holderOf(child->graph) != nullptr;
  index.holds.push_back(holds ? 1 : 0);
  index.all.insert(child->indexId, grown(child->box));
  if (holds) index.holders.insert(child->indexId, grown(child->box));
}

void indexRemove(ContourTreeNode& n, ContourTreeNode* child) {
  if (n.index && child->indexId >= 0 && static_cast<size_t>(child->indexId) < n.index->nodes.size() &&
      n.index->nodes[child->indexId] == child) {
    ContourChildIndex& index = *n.index;
    index.all.remove(child->indexId, grown(child->box));
    if (index.holds[static_cast<size_t>(child->indexId)]) index.holders.remove(child->indexId, grown(child->box));
    index.nodes[child->indexId] = nullptr;
  }
  child->indexId = -1;
}

ContourChildIndex* indexFor(ContourTreeNode& n) {
  const size_t count = childCount(n);
  if (count < kIndexFrom) {
    n.index.reset();
    return nullptr;
  }
  if (!n.index || count > 2 * n.index->builtFor) buildIndex(n);
  return n.index.get();
}

// ---- Places and ranks while a list has holes ----

void ranksAdd(std::vector<int>& tree, size_t place, int delta) {
  for (size_t i = place + 1; i < tree.size(); i += i & (~i + 1)) tree[i] += delta;
}

ContourChildRanks& ranksOf(ContourTreeNode& n) {
  if (!n.ranks) {
    auto r = std::make_unique<ContourChildRanks>();
    const size_t size = n.children.size();
    r->tree.assign(size + 1, 0);
    for (size_t i = 1; i <= size; ++i) {
      r->tree[i] += n.children[i - 1] ? 1 : 0;
      const size_t up = i + (i & (~i + 1));
      if (up <= size) r->tree[up] += r->tree[i];
    }
    n.ranks = std::move(r);
  }
  return *n.ranks;
}

// The number of children before a place.
size_t rankOf(ContourTreeNode& n, size_t place) {
  if (n.holes == 0) return place;
  const std::vector<int>& tree = ranksOf(n).tree;
  size_t sum = 0;
  for (size_t i = place; i > 0; i -= i & (~i + 1)) sum += static_cast<size_t>(tree[i]);
  return sum;
}

// The place of the child with `rank` children before it (rank < childCount).
size_t placeOf(ContourTreeNode& n, size_t rank) {
  if (n.holes == 0) return rank;
  const std::vector<int>& tree = ranksOf(n).tree;
  size_t pos = 0, step = 1;
  while (step * 2 < tree.size()) step *= 2;
  size_t left = rank;
  for (; step > 0; step /= 2) {
    if (pos + step < tree.size() && static_cast<size_t>(tree[pos + step]) <= left) {
      pos += step;
      left -= static_cast<size_t>(tree[pos]);
    }
  }
  return pos;  // places 0 .. pos - 1 hold `rank` children, place pos the next one
}

// A new child at the end of a list.
void appendChild(ContourTreeNode& n, std::unique_ptr<ContourTreeNode> child) {
  child->slot = static_cast<int>(n.children.size());
  n.children.push_back(std::move(child));
  if (n.ranks) {
    // The new last entry of the Fenwick tree: 1 plus the entries it sums beside its own.
    std::vector<int>& tree = n.ranks->tree;
    const size_t i = tree.size();
    const size_t low = i & (~i + 1);
    int sum = 1;
    for (size_t j = i - 1; j > i - low; j -= j & (~j + 1)) sum += tree[j];
    tree.push_back(sum);
  }
}

// The box of the children of a block (children 1000 k to 1000 k + 999 in child order).
Rect2d blockBoxOf(ContourTreeNode& n, size_t block) {
  if (n.holes == 0) return n.blockBox(static_cast<int>(block));
  const size_t count = childCount(n);
  const size_t first = block * ContourTreeNode::kBlockSize;
  Rect2d r{};
  if (first >= count) return r;
  const size_t last = std::min(count, first + ContourTreeNode::kBlockSize) - 1;
  const size_t from = placeOf(n, first), to = placeOf(n, last);
  bool empty = true;
  for (size_t i = from; i <= to; ++i) {
    if (!n.children[i]) continue;
    if (empty) r = n.children[i]->box;
    else r.include(n.children[i]->box);
    empty = false;
  }
  return r;
}

// Whether the search of the block holding a child reaches g: the child's own box overlapping g
// answers at once; the block's box is computed only otherwise.
bool blockReaches(ContourTreeNode& n, const ContourTreeNode& child, const Rect2d& g) {
  if (overlaps(child.box, g)) return true;
  const size_t block = rankOf(n, static_cast<size_t>(child.slot)) / ContourTreeNode::kBlockSize;
  return overlaps(blockBoxOf(n, block), g);
}

bool bySlot(const ContourTreeNode* a, const ContourTreeNode* b) { return a->slot < b->slot; }

// A grid search's candidate: its node loads while the search goes on (the exact test comes after).
void addNode(const ContourChildIndex& index, int id, std::vector<ContourTreeNode*>& out) {
  if (ContourTreeNode* c = index.nodes[static_cast<size_t>(id)]) {
    __builtin_prefetch(&c->box);
    out.push_back(c);
  }
}

// Children of n in child order that may hold a graph with bounds g (closed contours whose bounds
// hold g).
void containerCandidates(ContourTreeNode& n, const Rect2d& g, std::vector<ContourTreeNode*>& out) {
  out.clear();
  ContourChildIndex* index = indexFor(n);
  if (!index) {
    for (const auto& c : n.children) {
      if (c && boundsWithin(g, c->box) && holderOf(c->graph)) out.push_back(c.get());
    }
    return;
  }
  // The boxes are filed grown by the tolerance, in single precision rounded outward: g within
  // the child's bounds (boundsWithin) has g's box of that precision within one.
  const LevelBoxGrid::Box box = LevelBoxGrid::Box::around(g);
  index->holders.visitHolding(g, [&](int id, const LevelBoxGrid::Box& b) {
    if (box.within(b)) addNode(*index, id, out);
  });
  out.erase(std::remove_if(out.begin(), out.end(), [&](const ContourTreeNode* c) { return !boundsWithin(g, c->box); }),
            out.end());
  std::sort(out.begin(), out.end(), bySlot);
}

// Children of n in child order whose bounds lie within g.
void heldCandidates(ContourTreeNode& n, const Rect2d& g, std::vector<ContourTreeNode*>& out) {
  out.clear();
  ContourChildIndex* index = indexFor(n);
  // The children's boxes are filed grown: those within g lie within g grown twice (and their
  // filed boxes within that area's box of the filed precision).
  const Rect2d area = grown(grown(g));
  const LevelBoxGrid::Box around = LevelBoxGrid::Box::around(area);
  if (!index || index->all.cellsOver(area) > childCount(n)) {
    for (const auto& c : n.children) {
      if (c && boundsWithin(c->box, g)) out.push_back(c.get());
    }
    return;
  }
  // (Each child once: the grid files it under one cell.)
  index->all.visitWithin(area, [&](int id, const LevelBoxGrid::Box& b) {
    if (b.within(around)) addNode(*index, id, out);
  });
  out.erase(std::remove_if(out.begin(), out.end(), [&](const ContourTreeNode* c) { return !boundsWithin(c->box, g); }),
            out.end());
  std::sort(out.begin(), out.end(), bySlot);
}

void renumber(ContourTreeNode& n, size_t from) {
  for (size_t i = from; i < n.children.size(); ++i) n.children[i]->slot = static_cast<int>(i);
}

// Closes up a list with holes.
void closeUpList(ContourTreeNode& n) {
  if (n.holes == 0) return;
  size_t first = 0;
  while (first < n.children.size() && n.children[first]) ++first;
  n.children.erase(std::remove(n.children.begin() + static_cast<std::ptrdiff_t>(first), n.children.end(), nullptr),
                   n.children.end());
  renumber(n, first);
  n.holes = 0;
  n.ranks.reset();
}

}  // namespace

ContourTreeNode::ContourTreeNode() = default;

ContourTreeNode::~ContourTreeNode() {
  std::vector<std::unique_ptr<ContourTreeNode>> stack = std::move(children);
  while (!stack.empty()) {
    std::unique_ptr<ContourTreeNode> n = std::move(stack.back());
    stack.pop_back();
    if (!n) continue;
    for (auto& c : n->children) stack.push_back(std::move(c));
    n->children.clear();
  }
}

Rect2d ContourTreeNode::blockBox(int block) const {
  const size_t from = static_cast<size_t>(block) * kBlockSize;
  const size_t to = std::min(children.size(), from + kBlockSize);
  Rect2d r{};
  if (from >= to) return r;
  r = children[from]->box;
  for (size_t i = from + 1; i < to; ++i) r.include(children[i]->box);
  return r;
}

void ContourTreeNode::reorderChildren(const std::vector<int>& order) {
  if (order.size() != children.size()) return;
  std::vector<std::unique_ptr<ContourTreeNode>> next(children.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const auto from = static_cast<size_t>(order[i]);
    if (from >= children.size() || !children[from]) return;  // not a permutation: nothing moved yet
    next[i] = std::move(children[from]);
  }
  children = std::move(next);
  renumber(*this, 0);
}

CContourTopTree::CContourTopTree() = default;
CContourTopTree::~CContourTopTree() = default;

void CContourTopTree::deleteChildren(ContourTreeNode* node) {
  closeUp();
  ContourTreeNode* n = node ? node : &mainRoot;
  n->children.clear();
  n->index.reset();
  sorted = false;
}

void CContourTopTree::swap(CContourTopTree& other) noexcept {
  mainRoot.children.swap(other.mainRoot.children);
  mainRoot.index.swap(other.mainRoot.index);
  std::swap(mainRoot.box, other.mainRoot.box);
  std::swap(sorted, other.sorted);
}

bool CContourTopTree::isInside(const IGraph* g, const IGraph* h) {
  if (!g || !h || !boundsWithin(g->bounds, h->bounds)) return false;
  const CGlyContour* c = holderOf(h);
  return c && c->containsPoint(startOf(g));
}

void CContourTopTree::place(IGraph* graph) {
  if (!graph) return;
  const Rect2d g = graph->bounds;
  const Point2d start = startOf(graph);
  std::vector<ContourTreeNode*> candidates;

  // Down the tree: at each level the first child, in child order within the searched blocks,
  // that holds the graph takes it further.
  ContourTreeNode* n = &mainRoot;
  for (;;) {
    containerCandidates(*n, g, candidates);
    ContourTreeNode* taker = nullptr;
    for (ContourTreeNode* c : candidates) {
      if (!blockReaches(*n, *c, g)) continue;
      const CGlyContour* holder = holderOf(c->graph);
      if (holder && holds(*c, *holder, start, false)) {
        taker = c;
        break;
      }
    }
    if (!taker) break;
    n = taker;
  }

  // A new child of n; the children of n that lie inside the graph move below it, in order. Their
  // places in n's list stay empty until the batch ends.
  std::unique_ptr<ContourTreeNode> node;
  if (!spareNodes.empty()) {
    node = std::move(spareNodes.back());
    spareNodes.pop_back();
  } else {
    node = std::make_unique<ContourTreeNode>();
  }
  node->graph = graph;
  node->box = g;
  if (const CGlyContour* holder = holderOf(graph)) {
    heldCandidates(*n, g, candidates);
    std::vector<ContourTreeNode*> moving;
    const bool often = candidates.size() >= static_cast<size_t>(kOftenTested);
    for (ContourTreeNode* c : candidates) {
      if (blockReaches(*n, *c, g) && holds(*node, *holder, startOf(c->graph), often)) moving.push_back(c);
    }
    if (!moving.empty()) {
      if (n->holes == 0) holed.push_back(n);
      for (ContourTreeNode* c : moving) {
        indexRemove(*n, c);
        const size_t from = static_cast<size_t>(c->slot);
        if (n->ranks) ranksAdd(n->ranks->tree, from, -1);
        appendChild(*node, std::move(n->children[from]));
      }
      n->holes += static_cast<int>(moving.size());
      // A list mostly made of holes is closed up at once.
      if (static_cast<size_t>(n->holes) > 64 && static_cast<size_t>(n->holes) > childCount(*n)) closeUpList(*n);
    }
  }
  ContourTreeNode* placed = node.get();
  appendChild(*n, std::move(node));
  indexAdd(*n, placed);
}

bool CContourTopTree::holds(ContourTreeNode& node, const CGlyContour& holder, const Point2d& point, bool often) {
  if (holder.vertices.size() < kManyVertices) return holder.containsPoint(point);
  if (!often && node.pointTests < kOftenTested) {
    ++node.pointTests;
    return holder.containsPoint(point);
  }
  node.pointTests = kOftenTested;
  auto at = filedHolders.find(&holder);
  if (at == filedHolders.end()) {
    std::unique_ptr<ContourPointTest> test;
    if (auto older = olderHolders.find(&holder); older != olderHolders.end()) {
      test = std::move(older->second);
      olderHolders.erase(older);
    } else {
      test = std::make_unique<ContourPointTest>(holder);
    }
    const size_t size = test->bytes();
    largestFiled = std::max(largestFiled, size);
    // The filed holders of a batch keep within a budget (with room for the few largest, which a
    // search down the tree asks in turn), in two halves: when the newer half is full, the older
    // one goes and the newer takes its place. A holder asked again moves to the newer half, so
    // those asked often stay filed; one that went is filed again when next asked.
    if (filedBytes + size > std::max({kFiledBudget, filedBudget, 4 * largestFiled}) / 2 && !filedHolders.empty()) {
      olderHolders = std::move(filedHolders);
      filedHolders.clear();
      filedBytes = 0;
    }
    filedBytes += size;
    at = filedHolders.emplace(&holder, std::move(test)).first;
  }
  return at->second->contains(point);
}

void CContourTopTree::closeUp() {
  for (ContourTreeNode* n : holed) closeUpList(*n);
  holed.clear();
  spareNodes.clear();
  spareNodes.shrink_to_fit();
  filedHolders.clear();
  olderHolders.clear();
  filedBytes = 0;
  filedBudget = 0;
  largestFiled = 0;
}

void CContourTopTree::insert(IGraph* graph) {
  struct CloseUp {
    CContourTopTree& tree;
    ~CloseUp() { tree.closeUp(); }
  } closing{*this};
  place(graph);
}

void CContourTopTree::insertAll(const std::vector<IGraph*>& graphs) {
  struct CloseUp {
    CContourTopTree& tree;
    ~CloseUp() { tree.closeUp(); }
  } closing{*this};
  const size_t n = graphs.size();
  filedBudget = kFiledPerGraph * n;
  // The nodes are made together before the search indexes, which a batch drops again: they lie
  // apart from them, and the memory the indexes leave goes back whole.
  spareNodes.reserve(n);
  for (size_t i = 0; i < n; ++i) spareNodes.push_back(std::make_unique<ContourTreeNode>());
  std::reverse(spareNodes.begin(), spareNodes.end());
  for (size_t i = 0; i < n; ++i) {
    importTickCounting(ImportStage::Nesting, LoadProgress::Unit::Contours, i, n);
    place(graphs[i]);
  }
}

void CContourTopTree::dropIndexes() {
  std::vector<ContourTreeNode*> stack{&mainRoot};
  while (!stack.empty()) {
    ContourTreeNode* n = stack.back();
    stack.pop_back();
    n->index.reset();
    for (auto& c : n->children) {
      if (!c) continue;
      c->indexId = -1;
      stack.push_back(c.get());
    }
  }
}

void CContourTopTree::setDepths(int firstDepth, ContourTreeNode* node) {
  std::vector<std::pair<ContourTreeNode*, int>> stack;
  ContourTreeNode* start = node ? node : &mainRoot;
  for (auto& c : start->children) stack.emplace_back(c.get(), firstDepth);
  while (!stack.empty()) {
    auto [n, depth] = stack.back();
    stack.pop_back();
    n->depth = depth;
    if (n->graph) n->graph->graphFlag = depth;
    for (auto& c : n->children) stack.emplace_back(c.get(), depth + 1);
  }
}

void flattenContourTree(const ContourTreeNode* node, std::vector<IGraph*>& out) {
  if (!node) return;
  std::vector<std::pair<const ContourTreeNode*, size_t>> stack;
  stack.emplace_back(node, 0);
  while (!stack.empty()) {
    const ContourTreeNode* n = stack.back().first;
    const size_t next = stack.back().second;
    if (next < n->children.size()) {
      ++stack.back().second;
      stack.emplace_back(n->children[next].get(), 0);
    } else {
      if (n->graph) out.push_back(n->graph);
      stack.pop_back();
    }
  }
}

#include "app/model/drawing/ContourTopTree.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/model/drawing/GlyContour.h"
#include "app/planning/BoxGrid.h"

namespace {

constexpr double kTol = 0.01;
// Nodes with fewer children scan them.
constexpr size_t kIndexFrom = 64;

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
struct ContourChildIndex {
  BoxGrid grid;
  std::vector<ContourTreeNode*> nodes;  // by id; null once removed
  size_t builtFor = 0;
};

namespace {

// Every child registered with its box grown by the tolerance, so that both searches below find
// every child their exact tests can accept.
void buildIndex(ContourTreeNode& n) {
  auto index = std::make_unique<ContourChildIndex>();
  Rect2d area{};
  bool empty = true;
  for (const auto& c : n.children) {
    const Rect2d& b = c->box;
    if (!(std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY))) continue;
    if (empty) {
      area = b;
      empty = false;
    } else {
      area.include(b);
    }
  }
  index->grid.reset(area, n.children.size());
  index->nodes.reserve(n.children.size() * 2);
  for (const auto& c : n.children) {
    c->indexId = static_cast<int>(index->nodes.size());
    index->nodes.push_back(c.get());
    index->grid.insert(c->indexId, grown(c->box));
  }
  index->builtFor = n.children.size();
  n.index = std::move(index);
}

void indexAdd(ContourTreeNode& n, ContourTreeNode* child) {
  child->indexId = -1;
  if (!n.index) return;
  child->indexId = static_cast<int>(n.index->nodes.size());
  n.index->nodes.push_back(child);
  n.index->grid.insert(child->indexId, grown(child->box));
}

void indexRemove(ContourTreeNode& n, ContourTreeNode* child) {
  if (n.index && child->indexId >= 0 && static_cast<size_t>(child->indexId) < n.index->nodes.size() &&
      n.index->nodes[child->indexId] == child) {
    n.index->grid.remove(child->indexId, grown(child->box));
    n.index->nodes[child->indexId] = nullptr;
  }
  child->indexId = -1;
}

ContourChildIndex* indexFor(ContourTreeNode& n) {
  if (n.children.size() < kIndexFrom) {
    n.index.reset();
    return nullptr;
  }
  if (!n.index || n.children.size() > 2 * n.index->builtFor) buildIndex(n);
  return n.index.get();
}

// Whether the search of the block holding a child reaches g: the child's own box overlapping g
// answers at once; the block's box is computed only otherwise.
bool blockReaches(const ContourTreeNode& n, const ContourTreeNode& child, const Rect2d& g) {
  return overlaps(child.box, g) || overlaps(n.blockBox(child.slot / ContourTreeNode::kBlockSize), g);
}

// Children of n in child order that may hold a graph with bounds g (their bounds hold g).
void containerCandidates(ContourTreeNode& n, const Rect2d& g, std::vector<ContourTreeNode*>& out) {
  out.clear();
  ContourChildIndex* index = indexFor(n);
  if (!index) {
    for (const auto& c : n.children) {
      if (boundsWithin(g, c->box)) out.push_back(c.get());
    }
    return;
  }
  index->grid.visitPoint(g.centre(), [&](int id) {
    ContourTreeNode* c = index->nodes[id];
    if (c && boundsWithin(g, c->box)) out.push_back(c);
  });
  std::sort(out.begin(), out.end(), [](const ContourTreeNode* a, const ContourTreeNode* b) { return a->slot < b->slot; });
}

// Children of n in child order whose bounds lie within g.
void heldCandidates(ContourTreeNode& n, const Rect2d& g, std::vector<ContourTreeNode*>& out) {
  out.clear();
  ContourChildIndex* index = indexFor(n);
  const Rect2d area = grown(g);
  if (!index || index->grid.cellsOver(area) > n.children.size()) {
    for (const auto& c : n.children) {
      if (boundsWithin(c->box, g)) out.push_back(c.get());
    }
    return;
  }
  index->grid.visitBox(area, [&](int id) {
    ContourTreeNode* c = index->nodes[id];
    if (c && boundsWithin(c->box, g)) out.push_back(c);
  });
  std::sort(out.begin(), out.end(), [](const ContourTreeNode* a, const ContourTreeNode* b) { return a->slot < b->slot; });
  out.erase(std::unique(out.begin(), out.end()), out.end());
}

void renumber(ContourTreeNode& n, size_t from) {
  for (size_t i = from; i < n.children.size(); ++i) n.children[i]->slot = static_cast<int>(i);
}

}  // namespace

ContourTreeNode::ContourTreeNode() = default;

ContourTreeNode::~ContourTreeNode() {
  std::vector<std::unique_ptr<ContourTreeNode>> stack = std::move(children);
  while (!stack.empty()) {
    std::unique_ptr<ContourTreeNode> n = std::move(stack.back());
    stack.pop_back();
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

void CContourTopTree::insert(IGraph* graph) {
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
      if (holder && holder->containsPoint(start)) {
        taker = c;
        break;
      }
    }
    if (!taker) break;
    n = taker;
  }

  // A new child of n; the children of n that lie inside the graph move below it, in order.
  auto node = std::make_unique<ContourTreeNode>();
  node->graph = graph;
  node->box = g;
  if (const CGlyContour* holder = holderOf(graph)) {
    heldCandidates(*n, g, candidates);
    std::vector<ContourTreeNode*> moving;
    for (ContourTreeNode* c : candidates) {
      if (blockReaches(*n, *c, g) && holder->containsPoint(startOf(c->graph))) moving.push_back(c);
    }
    if (!moving.empty()) {
      const size_t firstMoved = static_cast<size_t>(moving.front()->slot);
      for (ContourTreeNode* c : moving) {
        indexRemove(*n, c);
        const size_t from = static_cast<size_t>(c->slot);
        c->slot = static_cast<int>(node->children.size());
        node->children.push_back(std::move(n->children[from]));
      }
      n->children.erase(std::remove(n->children.begin() + static_cast<std::ptrdiff_t>(firstMoved), n->children.end(), nullptr),
                        n->children.end());
      renumber(*n, firstMoved);
    }
  }
  node->slot = static_cast<int>(n->children.size());
  ContourTreeNode* placed = node.get();
  n->children.push_back(std::move(node));
  indexAdd(*n, placed);
}

void CContourTopTree::insertAll(const std::vector<IGraph*>& graphs) {
  for (IGraph* g : graphs) insert(g);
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

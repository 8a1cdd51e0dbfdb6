#include "app/model/drawing/ContourTopTree.h"

#include <utility>

#include "app/model/Graph.h"

CContourTopTree::CContourTopTree() = default;
CContourTopTree::~CContourTopTree() = default;

void CContourTopTree::deleteChildren(ContourTreeNode* node) {
  (node ? node : &mainRoot)->children.clear();
  sorted = false;
}

void CContourTopTree::insert(IGraph* graph) {
  if (!graph) return;
  auto node = std::make_unique<ContourTreeNode>();
  node->graph = graph;
  mainRoot.children.push_back(std::move(node));
}

void CContourTopTree::insertAll(const std::vector<IGraph*>& graphs) {
  for (IGraph* g : graphs) insert(g);
}

void CContourTopTree::setDepths(int firstDepth, ContourTreeNode* node) {
  // Explicit stack: the depth of a real tree grows with the nesting.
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

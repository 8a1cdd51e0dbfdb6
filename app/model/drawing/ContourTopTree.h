#pragma once
// The nesting tree of a drawing's contours, used to order them for machining: each contour sits
// below the closed contour around it. The graph manager holds one, resets it whenever its graph
// list changes and rebuilds it before an automatic ordering when it holds no contour.
//
// This version keeps every inserted graph as a direct child of the root, in insertion order.
#include <memory>
#include <vector>

class IGraph;

struct ContourTreeNode {
  IGraph* graph = nullptr;  // null for the root
  int depth = 0;
  std::vector<std::unique_ptr<ContourTreeNode>> children;
};

class CContourTopTree {
 public:
  CContourTopTree();
  ~CContourTopTree();
  CContourTopTree(const CContourTopTree&) = delete;
  CContourTopTree& operator=(const CContourTopTree&) = delete;

  // The current order of the graph list is an ordered one.
  bool sorted = false;

  ContourTreeNode* root() { return &mainRoot; }
  const ContourTreeNode* root() const { return &mainRoot; }
  // True when no graph sits in the tree.
  bool isEmpty() const { return mainRoot.children.empty(); }
  // Deletes the nodes below the node (below the root when null) and clears sorted. The graphs
  // are never deleted.
  void deleteChildren(ContourTreeNode* node = nullptr);
  // Places one graph; null is ignored.
  void insert(IGraph* graph);
  // insert for every non-null entry, in list order.
  void insertAll(const std::vector<IGraph*>& graphs);
  // Numbers the depth of every node below the node (the root when null), its children getting
  // firstDepth; each graph's graphFlag takes its depth.
  void setDepths(int firstDepth, ContourTreeNode* node = nullptr);

 private:
  ContourTreeNode mainRoot;
};

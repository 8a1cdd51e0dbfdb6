#pragma once
// The nesting tree of a drawing's contours, used to order them for machining: each contour sits
// below the closed contour around it, so inner contours can be machined before the contour that
// encloses them. The graph manager holds one, resets it whenever its graph list changes and
// rebuilds it before an automatic ordering when it holds no contour.
//
// A node's children are kept in insertion order; nodes with many children keep a grid of their
// children's boxes (filed by size) so that placing a contour looks at its neighbourhood only.
// Children that move below a new contour leave holes in their old list while a batch of
// insertions runs; the lists are closed up when it ends. Nothing here recurses: trees as deep as
// the nesting of thousands of concentric contours are fine.
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/model/Geometry.h"

class CGlyContour;
class IGraph;
class ContourPointTest;
struct ContourChildIndex;
struct ContourChildRanks;

struct ContourTreeNode {
  ContourTreeNode();
  // Deletes the subtree without recursion.
  ~ContourTreeNode();
  ContourTreeNode(const ContourTreeNode&) = delete;
  ContourTreeNode& operator=(const ContourTreeNode&) = delete;

  IGraph* graph = nullptr;  // null for the root
  int depth = 0;
  Rect2d box;               // the graph's bounds when it was placed
  int slot = 0;             // place among the parent's children (holes counted while a batch runs)
  int indexId = -1;         // in the parent's index, when it has one
  std::vector<std::unique_ptr<ContourTreeNode>> children;

  // Children come in blocks of this many; a block's box is the union of its children's boxes.
  static constexpr int kBlockSize = 1000;
  Rect2d blockBox(int block) const;
  // Puts the children in a new order: order[i] is the current place of the child that goes to i.
  void reorderChildren(const std::vector<int>& order);

  std::unique_ptr<ContourChildIndex> index;  // built once there are many children
  // While a batch of insertions runs: the holes in `children` and the count of children before
  // each place (built when first asked for).
  int holes = 0;
  std::unique_ptr<ContourChildRanks> ranks;
  // While a batch runs: how often the node's contour was asked whether it holds a point.
  int pointTests = 0;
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
  // Trades everything placed (and the sorted flag) with the other tree; the graphs are untouched.
  void swap(CContourTopTree& other) noexcept;
  // Places one graph below the first child (in child order, at every level) whose closed contour
  // holds it, taking over the children it holds itself; null is ignored. The graph's bounds are
  // taken as they are now.
  void insert(IGraph* graph);
  // insert for every non-null entry, in list order. Ticks the thread's LoadProgress (importTick),
  // whose cancel stops it: the tree then holds the graphs placed so far.
  void insertAll(const std::vector<IGraph*>& graphs);
  // Drops the search indexes of the nodes' child lists (an insertion builds again the one it
  // needs): a tree that will not grow soon keeps only its nodes.
  void dropIndexes();
  // Numbers the depth of every node below the node (the root when null), its children getting
  // firstDepth; each graph's graphFlag takes its depth.
  void setDepths(int firstDepth, ContourTreeNode* node = nullptr);

  // g lies inside h: g's bounds within h's (0.01 to spare on every side) and h a closed contour
  // of at least three outline vertices that holds g's start point.
  static bool isInside(const IGraph* g, const IGraph* h);

 private:
  // One insertion of a batch; the lists it leaves holes in are noted in `holed`.
  void place(IGraph* graph);
  // Whether the node's contour (a holder) holds the point: containsPoint, or the node's filed
  // edges once they pay.
  bool holds(ContourTreeNode& node, const CGlyContour& holder, const Point2d& point, bool often);
  // Closes up the lists with holes and drops the filed edges.
  void closeUp();

  ContourTreeNode mainRoot;
  std::vector<ContourTreeNode*> holed;
  // While a batch runs: nodes made ahead for its graphs (the next one last).
  std::vector<std::unique_ptr<ContourTreeNode>> spareNodes;
  // While a batch runs: the edges of holders of many vertices asked often, filed for the
  // questions (by contour: a holder is in the tree once) in a newer and an older half, the
  // memory the newer takes, and the largest one's.
  std::unordered_map<const CGlyContour*, std::unique_ptr<ContourPointTest>> filedHolders, olderHolders;
  size_t filedBytes = 0;   // of filedHolders
  size_t filedBudget = 0;  // of the batch, besides the least
  size_t largestFiled = 0;
};

// The graphs below a node, every node's children (each with its subtree, in child order) before
// the node's own graph.
void flattenContourTree(const ContourTreeNode* node, std::vector<IGraph*>& out);

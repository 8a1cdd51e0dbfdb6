#pragma once
// The path-order planner of the automatic ordering: turns the nesting tree of a drawing into the
// machining order of its graphs for a sort type (1 left to right, 2 right to left, 3 bottom to
// top, 4 top to bottom, 5 nearest, 6 inside out, 7 outside in, 8 small contours first).
//
// This version keeps the order of the tree and reverses nothing.
#include <vector>

class IGraph;
struct ContourTreeNode;

class CPathLinkerPlan {
 public:
  CPathLinkerPlan();
  ~CPathLinkerPlan();
  CPathLinkerPlan(const CPathLinkerPlan&) = delete;
  CPathLinkerPlan& operator=(const CPathLinkerPlan&) = delete;

  // Without a tree: false and nothing changes. Otherwise `out` is emptied and filled with every
  // graph of the tree in machining order, and `reversed` lists exactly the graphs whose direction
  // was changed. The graphs stay the caller's.
  bool sortContours(std::vector<IGraph*>& out, std::vector<IGraph*>& reversed,
                    const ContourTreeNode* root, int sortType);
};

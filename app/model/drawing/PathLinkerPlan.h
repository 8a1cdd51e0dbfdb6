#pragma once
// The path-order planner of the automatic ordering: turns the nesting tree of a drawing into the
// machining order of its graphs for a sort type (1 left to right, 2 right to left, 3 bottom to
// top, 4 top to bottom, 5 nearest, 6 inside out, 7 outside in, 8 small contours first). Every
// level of the tree (the children of one node) is ordered on its own and the levels are kept in
// that order; inner contours come before the contour around them.
#include <cstdint>
#include <vector>

class IGraph;
struct ContourTreeNode;

class CPathLinkerPlan {
 public:
  CPathLinkerPlan();
  virtual ~CPathLinkerPlan();
  CPathLinkerPlan(const CPathLinkerPlan&) = delete;
  CPathLinkerPlan& operator=(const CPathLinkerPlan&) = delete;

  // Without a tree: false and nothing changes. Otherwise `out` is emptied and filled with every
  // graph of the tree in machining order (the tree's levels keep that order), and `reversed`
  // lists exactly the open contours turned round because their far end lay nearer to the
  // previous graph. A sort type outside 1..8 answers false with the tree's order unchanged.
  // The graphs stay the caller's.
  bool sortContours(std::vector<IGraph*>& out, std::vector<IGraph*>& reversed, ContourTreeNode* root,
                    int sortType);
  // The same without turning any contour round when reversed is null.
  bool sortContours(std::vector<IGraph*>& out, std::vector<IGraph*>* reversed, ContourTreeNode* root,
                    int sortType);

  // The nearest and small-first orderings insert contours in a pseudo-random order from this
  // seed: the same drawing always gets the same machining order.
  static constexpr uint32_t kDefaultSeed = 5489;
  uint32_t randomSeed = kDefaultSeed;
};

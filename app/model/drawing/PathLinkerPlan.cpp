#include "app/model/drawing/PathLinkerPlan.h"

#include "app/model/drawing/ContourTopTree.h"

CPathLinkerPlan::CPathLinkerPlan() = default;
CPathLinkerPlan::~CPathLinkerPlan() = default;

bool CPathLinkerPlan::sortContours(std::vector<IGraph*>& out, std::vector<IGraph*>& reversed,
                                   const ContourTreeNode* root, int /*sortType*/) {
  if (!root) return false;
  out.clear();
  reversed.clear();
  // Depth first, children in order, each node before its children.
  std::vector<const ContourTreeNode*> stack;
  for (auto it = root->children.rbegin(); it != root->children.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    const ContourTreeNode* n = stack.back();
    stack.pop_back();
    if (n->graph) out.push_back(n->graph);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
  }
  return true;
}

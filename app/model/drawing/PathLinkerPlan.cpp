#include "app/model/drawing/PathLinkerPlan.h"

#include <cmath>

#include "app/core/LoadProgress.h"
#include "app/model/drawing/ContourTopTree.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/ImportFigures.h"
#include "app/planning/LevelOrder.h"

namespace {

bool isOpenContour(const IGraph* g) {
  return g->type == GlyphType::Contour && static_cast<const CGlyContour*>(g)->closed != 1;
}

// A graph's key point: its start position; an open contour whose ends lie more than 2 apart on
// some axis is keyed by the centre of its bounds instead.
Point2d keyPoint(const IGraph* g, bool& boxCentre) {
  AxisPosition s;
  g->getStartPosition(s);
  boxCentre = false;
  if (isOpenContour(g)) {
    AxisPosition e;
    g->getPathEnd(e);
    for (int axis = 0; axis < 6; ++axis) {
      if (std::fabs(s.at(axis) - e.at(axis)) > 2.0) {
        boxCentre = true;
        return g->bounds.centre();
      }
    }
  }
  return {s.x, s.y};
}

// Puts a level's children in the order of the keys (when they name each child once).
void applyOrder(ContourTreeNode& node, const std::vector<SortKey>& keys) {
  const size_t n = node.children.size();
  if (keys.size() != n) return;
  std::vector<int> order(n);
  std::vector<char> seen(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const int k = keys[i].index;
    if (k < 0 || static_cast<size_t>(k) >= n || seen[k]) return;
    seen[k] = 1;
    order[i] = k;
  }
  node.reorderChildren(order);
}

void orderLevel(ContourTreeNode& node, int type, TourRandom& random) {
  const size_t n = node.children.size();
  if (n < 2) return;
  std::vector<SortKey> keys(n);
  size_t centred = 0;
  for (size_t i = 0; i < n; ++i) {
    bool boxCentre = false;
    const Point2d p = keyPoint(node.children[i]->graph, boxCentre);
    if (boxCentre) ++centred;
    keys[i] = {static_cast<int>(i), p.x, p.y};
  }
  switch (type) {
    case 1:
    case 2:
    case 3:
    case 4: {
      CSSort sorter;
      sorter.sort(keys, type, centred * 10 >= n);
      applyOrder(node, keys);
      break;
    }
    case 5: {
      nearestInsertionTour(keys, false, random);
      applyOrder(node, keys);
      // A contour inside another's box without being its child goes before it.
      std::vector<Rect2d> boxes(n);
      for (size_t i = 0; i < n; ++i) boxes[i] = node.children[i]->graph->bounds;
      node.reorderChildren(enclosedFirst(boxes));
      break;
    }
    case 6:
    case 7: {
      CRingSort sorter;
      sorter.sort(keys, type == 6);
      applyOrder(node, keys);
      break;
    }
    case 8: {
      std::vector<double> sizes(n);
      for (size_t i = 0; i < n; ++i) {
        const Rect2d& b = node.children[i]->graph->bounds;
        const double w = b.width(), h = b.height();
        sizes[i] = h + w + h * w;
      }
      smallFirstOrder(keys, sizes, random);
      applyOrder(node, keys);
      break;
    }
    default:
      break;
  }
}

double planarDistance(const AxisPosition& a, const AxisPosition& b) {
  const double dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

CPathLinkerPlan::CPathLinkerPlan() = default;
CPathLinkerPlan::~CPathLinkerPlan() = default;

bool CPathLinkerPlan::sortContours(std::vector<IGraph*>& out, std::vector<IGraph*>& reversed, ContourTreeNode* root,
                                   int sortType) {
  return sortContours(out, &reversed, root, sortType);
}

bool CPathLinkerPlan::sortContours(std::vector<IGraph*>& out, std::vector<IGraph*>* reversed, ContourTreeNode* root,
                                   int sortType) {
  if (!root) return false;
  out.clear();
  if (reversed) reversed->clear();
  const bool known = sortType >= 1 && sortType <= 8;
  if (known) {
    TourRandom random(randomSeed);
    // Every level, the children's levels before their parent's.
    std::vector<std::pair<ContourTreeNode*, size_t>> stack;
    stack.emplace_back(root, 0);
    size_t levels = 0;
    while (!stack.empty()) {
      ContourTreeNode* n = stack.back().first;
      const size_t next = stack.back().second;
      if (next < n->children.size()) {
        ++stack.back().second;
        stack.emplace_back(n->children[next].get(), 0);
      } else {
        importTickCounting(ImportStage::Ordering, LoadProgress::Unit::Contours, levels++, 0);
        orderLevel(*n, sortType, random);
        stack.pop_back();
      }
    }
  }
  flattenContourTree(root, out);
  if (!known || !reversed) return known;

  // Open contours whose far end lies nearer to the end of the previous graph are turned round.
  for (size_t i = 1; i < out.size(); ++i) {
    importTickEvery(ImportStage::Ordering, i, out.size());
    IGraph* g = out[i];
    if (!g || !out[i - 1] || !isOpenContour(g)) continue;
    AxisPosition prevEnd, start, end;
    out[i - 1]->getPathEnd(prevEnd);
    g->getStartPosition(start);
    g->getPathEnd(end);
    if (planarDistance(prevEnd, end) * 1.05 < planarDistance(prevEnd, start)) {
      g->reverse();  // its answer does not tell whether it turned
      reversed->push_back(g);
    }
  }
  return true;
}

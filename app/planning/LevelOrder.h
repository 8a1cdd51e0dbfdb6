#pragma once
// Machining order of the contours of one nesting level, computed on key points alone: each
// contour is a SortKey (its index in the level and its key point). The strategies rewrite the key
// list in machining order:
//   CSSort      left to right, right to left, bottom to top, top to bottom, in columns or clusters;
//   CRingSort   a clockwise spiral from the outside inwards (or its reverse);
//   nearestInsertionTour, smallFirstOrder, enclosedFirst  the nearest strategy and its helpers.
#include <cstdint>
#include <random>
#include <vector>

#include "app/model/Geometry.h"

struct SortKey {
  int index = 0;  // the contour's index in its level
  double x = 0.0;
  double y = 0.0;
};

// A cheap approximation of the distance between two points (exact on the axes, up to 2 % long
// elsewhere); 0 when both offsets are below 1e-8.
double approximateDistance(const Point2d& p, const Point2d& q);
// Distance from P to the segment A-B; to B when A and B are closer than 0.00001.
double pointSegmentDistance(const Point2d& p, const Point2d& a, const Point2d& b);

// Directional ordering of one level: types 1 left to right, 2 right to left, 3 bottom to top,
// 4 top to bottom. The keys are cut into columns at gaps along the main axis and machined as a
// serpentine; without a gap they are clustered along the cross axis.
class CSSort {
 public:
  CSSort() = default;
  virtual ~CSSort();

  // Rewrites the keys in machining order (same keys, same coordinates). manyOpen: many keys are
  // the box centres of open contours (columns are then found on a 0.5 mm histogram).
  void sort(std::vector<SortKey>& keys, int type, bool manyOpen);

  // The keys' box in main-axis, cross-axis order (x the main coordinate) and the grid counts.
  void prepare(const std::vector<SortKey>& keys, bool xIsMain);
  // On keys whose x is the main coordinate, sorted along it: the cuts (first - 0.1, the valley
  // cuts, last + 0.1) and the first key of every column, then the key count.
  void findColumns(std::vector<double>& cuts, std::vector<int>& columnStarts,
                   const std::vector<SortKey>& sorted, bool manyOpen);
  // Clusters along the cross axis (y) of keys sorted along the main axis (x).
  void clusterKeys(std::vector<std::vector<SortKey>>& clusters, const std::vector<SortKey>& sorted) const;
  // Orders one column as a path that starts next to p. xIsMain: y is the cross coordinate.
  void orderColumnFrom(std::vector<SortKey>& column, const Point2d& p, bool xIsMain) const;

  Rect2d box;          // minX/maxX along the main axis, minY/maxY along the cross axis
  int mainCount = 1;   // Nm
  int crossCount = 1;  // Nc
};

// Ring ordering of one level: from the point left of the keys' box, the key taken next is the one
// most clockwise of the current direction, so the result spirals inwards.
class CRingSort {
 public:
  CRingSort() = default;
  virtual ~CRingSort();

  // Outside in; insideOut reverses the result. Fewer than two keys stay.
  void sort(std::vector<SortKey>& keys, bool insideOut);

  Rect2d box;  // of the keys
};

// The random source of the insertion tour: a seeded generator, so that an order repeats.
class TourRandom {
 public:
  explicit TourRandom(uint32_t seed) : generator(seed) {}
  // A value in 0 .. count - 1 (count > 0).
  uint32_t below(uint32_t count) { return static_cast<uint32_t>(generator() % count); }

 private:
  std::mt19937 generator;
};

// Nearest-insertion tour over the keys (unchanged below four keys): the first three keys start
// the tour, the others are inserted in random order where they are nearest. A free start cuts the
// closed tour at its longest edge; a fixed start keeps the first key first. The new order is kept
// only when it is shorter than 0.95 x the length of the given order.
void nearestInsertionTour(std::vector<SortKey>& keys, bool fixedStart, TourRandom& random);

// Small contours first: sizes[i] belongs to keys[i]. Sorted by size, cut into groups whose sizes
// stay within 1.5 x the group's first, each group ordered by the tour and continuing where the
// previous group ended.
void smallFirstOrder(std::vector<SortKey>& keys, const std::vector<double>& sizes, TourRandom& random);

// For boxes in machining order, the order (indices into boxes) in which every box that strictly
// encloses a later box is moved behind it.
std::vector<int> enclosedFirst(const std::vector<Rect2d>& boxes);

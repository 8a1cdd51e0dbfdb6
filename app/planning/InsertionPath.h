#pragma once
// A path over a fixed set of points that grows by inserting points between neighbours, as the
// insertion tour and the column path build it. nearestEdge finds the edge nearest to a point
// below a cost; long paths keep their edges in a grid so that a search looks at the neighbourhood
// only, with the result of a scan of every edge from the last to the first (ties to the later
// edge).
#include <cstdint>
#include <vector>

#include "app/model/Geometry.h"
#include "app/planning/BoxGrid.h"

class InsertionPath {
 public:
  // ids index points. Paths over fewer than indexFrom points scan their edges.
  explicit InsertionPath(const std::vector<Point2d>& points, size_t indexFrom = 64);

  // The path starts as these ids (at least one).
  void start(const std::vector<int>& ids);
  int front() const { return head; }
  int second() const { return next[head]; }
  int back() const { return tail; }

  // The end id of the edge (previous id, id) nearest to p whose distance is below cost (which
  // takes that distance); the later of equal edges. -1 when no edge is below cost. An edge is
  // passed over, as in the scan, when p's offset from its middle along x or y less its half
  // extent there already reaches the cost.
  int nearestEdge(const Point2d& p, double& cost) const;

  // The end id of the edge nearest to p, the first of equal edges; -1 without an edge.
  int nearestEdgeFirst(const Point2d& p) const;

  // Inserts id before `before` (the front when it is front(), the end when it is -1).
  void insertBefore(int before, int id);
  // Empties the path; its points may not start it again.
  void reset();

  std::vector<int> order() const;

 private:
  bool indexed() const { return !label.empty(); }
  Rect2d edgeBox(int v) const;
  void relabel();
  uint64_t labelAfter(int v) const;
  struct Found {
    int v;
    double d;
  };
  void collect(const Point2d& p, double extra, double& least, std::vector<Found>& found) const;

  const std::vector<Point2d>& pts;
  std::vector<int> prev, next;
  int head = -1, tail = -1;
  // Scan form: the path as a list.
  std::vector<int> list;
  // Indexed form: order labels (larger = later) and the edge grid keyed by end id.
  std::vector<uint64_t> label;
  size_t count = 0;
  BoxGrid grid;
  double scale = 1.0;     // 1 + the largest coordinate magnitude
  double roundoff = 0.0;  // bound of the rounding in a distance, from the scale
  mutable std::vector<uint32_t> seen;
  mutable uint32_t stamp = 0;
};

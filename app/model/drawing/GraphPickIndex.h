#pragma once
// A uniform grid over the bounds of one graph list, so that picking, catching and box selection
// test only the graphs near a point instead of the whole list. Candidates come back in list
// order, so a search that stops at the first hit finds the same graph as a scan would.
//
// The grid is rebuilt on the next query after the list or the drawing revision changed
// (DrawingRevision.h). It relies on every hit of a graph lying within the graph's bounds grown
// by the tolerance.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/model/Geometry.h"

class IGraph;

class GraphPickIndex {
 public:
  // Indexes only the given list (the owner's graph list); other lists are scanned whole.
  explicit GraphPickIndex(const std::vector<IGraph*>* list);

  // Fills `out` with the ascending indices of the graphs whose bounds overlap the box
  // (inclusive). False when the list is not indexed (another list, a short list, a box that is
  // not finite or not ordered): the caller then tests every graph.
  bool query(const std::vector<IGraph*>& graphs, const Rect2d& box, std::vector<int>& out);
  // Candidates for a point test with a tolerance: the box of the point grown by tol.
  bool queryPoint(const std::vector<IGraph*>& graphs, const Point2d& p, double tol, std::vector<int>& out);

  // Lists below this size are scanned.
  static constexpr size_t kMinIndexed = 64;

 private:
  bool fresh(const std::vector<IGraph*>& graphs) const;
  void rebuild(const std::vector<IGraph*>& graphs);
  int cellX(double x) const;
  int cellY(double y) const;

  const std::vector<IGraph*>* owner;
  bool built = false;
  uint64_t revision = 0;
  std::vector<IGraph*> snapshot;  // the list the grid was built for
  std::vector<Rect2d> boxes;      // bounds per graph at build time
  Rect2d world;
  int nx = 0, ny = 0;
  double invW = 0.0, invH = 0.0;
  std::vector<uint32_t> cellStart;  // nx * ny + 1 offsets into cellItems
  std::vector<int> cellItems;       // graph indices, ascending within a cell
  std::vector<int> large;           // graphs spanning many cells or without usable bounds
  std::vector<uint32_t> stamp;      // per graph: last query that took it
  uint32_t queryCount = 0;
};

#pragma once
// A uniform grid of boxes for candidate searches. Every id is kept in each cell its box overlaps;
// a box over too many cells, or one that is not finite, goes to a list every search reports.
// Searches report candidates only: callers apply their exact test and their own order.
#include <cstddef>
#include <vector>

#include "app/model/Geometry.h"

class BoxGrid {
 public:
  // About cellCount cells over the area (points outside it fall into the border cells).
  void reset(const Rect2d& area, size_t cellCount, int maxCellsPerBox = 16);
  void clear();
  void insert(int id, const Rect2d& box);
  // box: the one the id was inserted with.
  void remove(int id, const Rect2d& box);

  // Every id whose box may hold the point (each once).
  template <class F>
  void visitPoint(const Point2d& p, F&& f) const {
    for (int id : wideIds) f(id);
    if (cells.empty()) return;
    for (int id : cells[cellIndex(cellX(p.x), cellY(p.y))]) f(id);
  }
  // Every id whose box may overlap the box; an id can be reported more than once.
  template <class F>
  void visitBox(const Rect2d& box, F&& f) const {
    for (int id : wideIds) f(id);
    if (cells.empty()) return;
    const int x0 = cellX(box.minX), x1 = cellX(box.maxX), y0 = cellY(box.minY), y1 = cellY(box.maxY);
    for (int j = y0; j <= y1; ++j) {
      for (int i = x0; i <= x1; ++i) {
        for (int id : cells[cellIndex(i, j)]) f(id);
      }
    }
  }
  // Cells a box search would visit.
  size_t cellsOver(const Rect2d& box) const;

  // For ring searches.
  int cellX(double x) const { return clampCell((x - originX) / cellW, cellsX); }
  int cellY(double y) const { return clampCell((y - originY) / cellH, cellsY); }
  const std::vector<int>& cell(int i, int j) const { return cells[cellIndex(i, j)]; }
  const std::vector<int>& wide() const { return wideIds; }

  int cellsX = 0, cellsY = 0;
  double originX = 0.0, originY = 0.0, cellW = 1.0, cellH = 1.0;

 private:
  static int clampCell(double t, int count) {
    if (!(t >= 0.0)) return 0;
    if (t >= count) return count - 1;
    return static_cast<int>(t);
  }
  size_t cellIndex(int i, int j) const { return static_cast<size_t>(j) * cellsX + i; }
  bool isWide(const Rect2d& box) const;

  int maxCells = 16;
  std::vector<std::vector<int>> cells;
  std::vector<int> wideIds;
};

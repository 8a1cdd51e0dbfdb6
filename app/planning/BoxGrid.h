#pragma once
// A uniform grid of boxes for candidate searches. Every id is kept in each cell its box overlaps;
// a box over too many cells, or one that is not finite, goes to a list every search reports.
// Searches report candidates only: callers apply their exact test and their own order.
#include <algorithm>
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

// Boxes filed by their size: each on the level whose cells are at least as large as the box (so
// under at most two cells each way), the cells of each level twice as large as those below, the
// first level about `cellCount` cells over the area (points and boxes outside it fall into the
// border cells). A box goes under every cell it overlaps (for visitHolding), or only under the
// cell of its low corner (for visitWithin alone: one entry a box, and a search reads the boxes
// that start in the cells it looks at, not all that reach into them). A point search looks at one
// cell per level, so boxes of any size cost a search only where they lie. Boxes that are not
// finite go to a list every search reports. Searches report candidates only (an id possibly more
// than once), each with a box that holds the one it was filed with (kept beside the id in single
// precision, rounded outward): callers apply their exact test.
class LevelBoxGrid {
 public:
  enum class Filing { Overlapped, LowCorner };
  struct Box {
    float minX, minY, maxX, maxY;
    // The single-precision box that holds b.
    static Box around(const Rect2d& b);
    // Whether this box lies within a. Of two boxes `around` made, it holds wherever the boxes they
    // were made from lie one within the other.
    bool within(const Box& a) const { return minX >= a.minX && minY >= a.minY && maxX <= a.maxX && maxY <= a.maxY; }
  };
  struct Entry {
    int id;
    Box box;
  };

  void reset(const Rect2d& area, size_t cellCount, Filing how = Filing::Overlapped);
  void clear();
  void insert(int id, const Rect2d& box);
  // box: the one the id was inserted with.
  void remove(int id, const Rect2d& box);

  // (Overlapped filing only.) f(id, box) for every id whose box may hold the inner box: the cell
  // over its centre on each level from the inner box's own (a box that holds it is at least its
  // size, so it is filed no lower).
  template <class F>
  void visitHolding(const Rect2d& inner, F&& f) const {
    for (const Entry& e : wideIds) f(e.id, e.box);
    const Point2d p = inner.centre();
    // The cells are looked up first and read after, so that their loads from memory overlap
    // (a grid has at most 13 levels: its first has at most 4096 cells a side).
    constexpr size_t kMostLevels = 64;
    const std::vector<Entry>* cells[kMostLevels];
    size_t count = 0;
    for (size_t k = static_cast<size_t>(std::max(levelOf(inner), 0)); k < levels.size() && count < kMostLevels; ++k) {
      const Level& l = levels[k];
      if (l.count == 0) continue;
      cells[count] = &l.cells[l.index(l.cellX(p.x, originX), l.cellY(p.y, originY))];
      __builtin_prefetch(cells[count]);
      ++count;
    }
    for (size_t i = 0; i < count; ++i) __builtin_prefetch(cells[i]->data());
    for (size_t i = 0; i < count; ++i) {
      for (const Entry& e : *cells[i]) f(e.id, e.box);
    }
  }
  // Cells of the first level a search over the box would visit.
  size_t cellsOver(const Rect2d& box) const;
  // Every id whose box may lie within the area: the cells over the area on each level that can
  // hold such a box (under either filing: a box within the area starts in it).
  template <class F>
  void visitWithin(const Rect2d& area, F&& f) const {
    for (const Entry& e : wideIds) f(e.id, e.box);
    const int top = levelOf(area);
    for (int k = 0; k <= top && k < static_cast<int>(levels.size()); ++k) {
      const Level& l = levels[static_cast<size_t>(k)];
      if (l.count == 0) continue;
      const int x0 = l.cellX(area.minX, originX), x1 = l.cellX(area.maxX, originX);
      const int y0 = l.cellY(area.minY, originY), y1 = l.cellY(area.maxY, originY);
      for (int j = y0; j <= y1; ++j) {
        for (int i = x0; i <= x1; ++i) {
          for (const Entry& e : l.cells[l.index(i, j)]) f(e.id, e.box);
        }
      }
    }
  }

 private:
  struct Level {
    int cellsX = 1, cellsY = 1;
    double cellW = 1.0, cellH = 1.0;
    size_t count = 0;  // ids filed here
    std::vector<std::vector<Entry>> cells;
    static int clampCell(double t, int n) {
      if (!(t >= 0.0)) return 0;
      if (t >= n) return n - 1;
      return static_cast<int>(t);
    }
    int cellX(double x, double originX) const { return clampCell((x - originX) / cellW, cellsX); }
    int cellY(double y, double originY) const { return clampCell((y - originY) / cellH, cellsY); }
    size_t index(int i, int j) const { return static_cast<size_t>(j) * cellsX + i; }
  };
  // The first level whose cells are at least the box's size (the top level when none is); -1
  // for a box that is not finite.
  int levelOf(const Rect2d& box) const;

  // The cells a box is filed under, on its level.
  template <class F>
  void forCellsOf(const Level& l, const Rect2d& box, F&& f) const {
    const int x0 = l.cellX(box.minX, originX), y0 = l.cellY(box.minY, originY);
    const int x1 = filing == Filing::LowCorner ? x0 : l.cellX(box.maxX, originX);
    const int y1 = filing == Filing::LowCorner ? y0 : l.cellY(box.maxY, originY);
    for (int j = y0; j <= y1; ++j) {
      for (int i = x0; i <= x1; ++i) f(l.index(i, j));
    }
  }

  double originX = 0.0, originY = 0.0;
  Filing filing = Filing::Overlapped;
  std::vector<Level> levels;
  std::vector<Entry> wideIds;
};

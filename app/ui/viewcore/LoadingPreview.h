#pragma once
// What the main view shows while a large drawing loads: every outline the loader hands over is
// marked, cell by cell, in one square grid over a box of the world, and then forgotten. When an
// outline falls outside the grid's box, the box grows by powers of two (2 x 2, 4 x 4, ... cells
// become one), so the grid always holds everything read so far at the finest scale that fits.
// Its size, the cost of a hand-over per outline and the cost of a frame stay the same whatever
// has been read.
//
// Threads: add and clear from any thread (the loader's); the window takes copies for its frames
// on the UI thread. Each takes the grid's own lock for as long as the work on the grid lasts.
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/model/Geometry.h"

class LoadingPreview {
 public:
  // Cells of the grid along each side (a power of two).
  static constexpr int kCells = 1024;

  // Marks the cells the outlines pass through (an outline of one point marks its cell);
  // coordinates that are not finite are passed over.
  void add(const std::vector<std::vector<Point2d>>& outlines);
  // Forgets everything (the grid's memory too).
  void clear();
  bool empty() const;
  // The points of the outlines added since the last clear.
  size_t points() const;
  // Changes with every add that marked something, and with clear.
  uint64_t revision() const;

  // A copy of the grid: size x size cells over `box`, row by row from the bottom (minY), each
  // cell 255 where an outline passed, else 0.
  struct Picture {
    Rect2d box;
    int size = 0;
    std::vector<std::uint8_t> cells;
    bool marked(int column, int row) const { return cells[static_cast<size_t>(row) * size + column] != 0; }
  };
  // The grid when it changed since `revision` (updated): every maxSide-th part of it merged into
  // one cell (a merged cell is marked when any of its cells is), so that no side has more than
  // maxSide cells (a power of two, at least 1). False, `out` untouched, when nothing changed.
  bool copyIfChanged(uint64_t& revision, Picture& out, int maxSide) const;

 private:
  // The grid's box grown until it holds `box` (the grid stays as it is when it does already).
  void growToHold(const Rect2d& box);
  void markSegment(double x0, double y0, double x1, double y1);
  void markPoint(double x, double y);

  mutable std::mutex mutex_;
  std::vector<std::uint8_t> cells_;  // empty until the first outline
  double originX_ = 0, originY_ = 0;  // world of the grid's lower-left corner
  double cell_ = 1;                   // world size of a cell
  uint64_t revision_ = 0;
  size_t points_ = 0;
};

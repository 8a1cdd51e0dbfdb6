/*
 * Files ids under the grid cells of their boxes, so that a search reads only nearby cells. BoxGrid
 * has one cell size and keeps boxes over too many cells in a separate list; LevelBoxGrid stacks
 * grids of doubling cell size and picks the level by the size of the box. No id remembers where it
 * was filed: removal works the cells out again from the box, so it needs the box used for
 * insertion and a grid that was not reset in between.
 */
#include "app/planning/BoxGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

bool finiteBox(const Rect2d& b) {
  return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

// Fills the hole with the last element instead of shifting, so the order within a list is not
// kept. Only the first match goes, and a missing id is ignored.
void eraseId(std::vector<int>& list, int id) {
  auto it = std::find(list.begin(), list.end(), id);
  if (it == list.end()) return;
  *it = list.back();
  list.pop_back();
}

void eraseEntry(std::vector<LevelBoxGrid::Entry>& list, int id) {
  auto it = std::find_if(list.begin(), list.end(), [id](const LevelBoxGrid::Entry& e) { return e.id == id; });
  if (it == list.end()) return;
  *it = list.back();
  list.pop_back();
}

}  // namespace

// Picks cell counts that make the cells roughly square: 100 cells over an area of 400 by 100 give
// nx = sqrt(100 * 4) = 20 and ny = 5.
void BoxGrid::reset(const Rect2d& area, size_t cellCount, int maxCellsPerBox) {
  clear();
  maxCells = std::max(1, maxCellsPerBox);
  constexpr double kMaxSide = 4096.0;
  const double count = std::clamp(static_cast<double>(cellCount), 1.0, kMaxSide * kMaxSide);
  double w = area.width(), h = area.height();
  // The negated comparison also catches NaN, and the check of w itself catches finite edges whose
  // difference overflows.
  if (!finiteBox(area) || !std::isfinite(w) || !(w > 0.0)) w = 0.0;
  if (!finiteBox(area) || !std::isfinite(h) || !(h > 0.0)) h = 0.0;
  double nx = 1.0, ny = 1.0;
  // An area with almost no height gets all its cells in one row; the next branch does the same for
  // width.
  if (w > 0.0 && (h <= 0.0 || h < w * 1e-9)) {
    nx = count;
  } else if (h > 0.0 && (w <= 0.0 || w < h * 1e-9)) {
    ny = count;
  } else if (w > 0.0 && h > 0.0) {
    nx = std::clamp(std::round(std::sqrt(count * w / h)), 1.0, count);
    ny = std::clamp(std::floor(count / nx), 1.0, count);
  }
  // The limit per side can lower the total: a flat area asked for 10000 cells gets 4096.
  cellsX = static_cast<int>(std::min(nx, kMaxSide));
  cellsY = static_cast<int>(std::min(ny, kMaxSide));
  originX = finiteBox(area) ? area.minX : 0.0;
  originY = finiteBox(area) ? area.minY : 0.0;
  cellW = w > 0.0 ? w / cellsX : 1.0;
  cellH = h > 0.0 ? h / cellsY : 1.0;
  // Later lookups divide by the cell size, so a quotient that underflowed to zero is replaced.
  if (!(cellW > 0.0) || !std::isfinite(cellW)) cellW = 1.0;
  if (!(cellH > 0.0) || !std::isfinite(cellH)) cellH = 1.0;
  cells.assign(static_cast<size_t>(cellsX) * cellsY, {});
}

void BoxGrid::clear() {
  cells.clear();
  wideIds.clear();
  cellsX = cellsY = 0;
}

size_t BoxGrid::cellsOver(const Rect2d& box) const {
  if (cells.empty()) return 0;
  return static_cast<size_t>(cellX(box.maxX) - cellX(box.minX) + 1) *
         static_cast<size_t>(cellY(box.maxY) - cellY(box.minY) + 1);
}

// insert and remove both decide by this test, so the same box leads both to the same list. With
// the default limit, 4 by 4 cells are still filed by cell, while 17 by 1 are wide. The finite
// check comes before any cell is computed.
bool BoxGrid::isWide(const Rect2d& box) const {
  return cells.empty() || !finiteBox(box) || cellsOver(box) > static_cast<size_t>(maxCells);
}

void BoxGrid::insert(int id, const Rect2d& box) {
  if (isWide(box)) {
    wideIds.push_back(id);
    return;
  }
  const int x0 = cellX(box.minX), x1 = cellX(box.maxX), y0 = cellY(box.minY), y1 = cellY(box.maxY);
  for (int j = y0; j <= y1; ++j) {
    for (int i = x0; i <= x1; ++i) cells[cellIndex(i, j)].push_back(id);
  }
}

void BoxGrid::remove(int id, const Rect2d& box) {
  if (isWide(box)) {
    eraseId(wideIds, id);
    return;
  }
  const int x0 = cellX(box.minX), x1 = cellX(box.maxX), y0 = cellY(box.minY), y1 = cellY(box.maxY);
  for (int j = y0; j <= y1; ++j) {
    for (int i = x0; i <= x1; ++i) eraseId(cells[cellIndex(i, j)], id);
  }
}

// Conversion to float rounds to nearest and may move an edge inward, so such an edge is moved one
// float outward. As a float 0.1 lies slightly above 0.1, so a lower edge there steps down to the
// next smaller value.
LevelBoxGrid::Box LevelBoxGrid::Box::around(const Rect2d& b) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const auto below = [](double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -kInf) : f;
  };
  const auto above = [](double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, kInf) : f;
  };
  return Box{below(b.minX), below(b.minY), above(b.maxX), above(b.maxY)};
}

void LevelBoxGrid::reset(const Rect2d& area, size_t cellCount, Filing how) {
  clear();
  filing = how;
  BoxGrid first;
  first.reset(area, cellCount);
  originX = first.originX;
  originY = first.originY;
  // Each level halves the cell counts of the one below, down to a single cell.
  int nx = first.cellsX, ny = first.cellsY;
  double w = first.cellW, h = first.cellH;
  for (;;) {
    Level l;
    l.cellsX = nx;
    l.cellsY = ny;
    l.cellW = w;
    l.cellH = h;
    l.cells.assign(static_cast<size_t>(nx) * ny, {});
    levels.push_back(std::move(l));
    // Tested after the push, so even a grid of one cell has a level.
    if (nx == 1 && ny == 1) break;
    // Rounding up keeps the area covered: 5 by 3 cells become 3 by 2, then 2 by 1, then 1 by 1.
    nx = (nx + 1) / 2;
    ny = (ny + 1) / 2;
    w *= 2.0;
    h *= 2.0;
  }
}

void LevelBoxGrid::clear() {
  levels.clear();
  wideIds.clear();
}

// Both sides must fit. With first-level cells of 4 by 4, a box of 3 by 10 goes to level 2, whose
// cells are 16 by 16. Without levels the result is -1, as for a box that is not finite.
int LevelBoxGrid::levelOf(const Rect2d& box) const {
  if (!finiteBox(box)) return -1;
  const double w = box.maxX - box.minX, h = box.maxY - box.minY;
  for (size_t k = 0; k < levels.size(); ++k) {
    if (w <= levels[k].cellW && h <= levels[k].cellH) return static_cast<int>(k);
  }
  return static_cast<int>(levels.size()) - 1;
}

void LevelBoxGrid::insert(int id, const Rect2d& box) {
  const int k = levelOf(box);
  const Box filed = Box::around(box);
  if (k < 0 || levels.empty()) {
    wideIds.push_back({id, filed});
    return;
  }
  Level& l = levels[static_cast<size_t>(k)];
  // Level and cells come from the exact box; the rounded one is only stored for the searches to
  // report.
  forCellsOf(l, box, [&](size_t cell) { l.cells[cell].push_back({id, filed}); });
  ++l.count;
}

void LevelBoxGrid::remove(int id, const Rect2d& box) {
  const int k = levelOf(box);
  if (k < 0 || levels.empty()) {
    eraseEntry(wideIds, id);
    return;
  }
  Level& l = levels[static_cast<size_t>(k)];
  forCellsOf(l, box, [&](size_t cell) { eraseEntry(l.cells[cell], id); });
  // Searches skip a level whose count is zero, so each removal must pair with one insertion.
  --l.count;
}

size_t LevelBoxGrid::cellsOver(const Rect2d& box) const {
  if (levels.empty()) return 0;
  const Level& l = levels.front();
  return static_cast<size_t>(l.cellX(box.maxX, originX) - l.cellX(box.minX, originX) + 1) *
         static_cast<size_t>(l.cellY(box.maxY, originY) - l.cellY(box.minY, originY) + 1);
}

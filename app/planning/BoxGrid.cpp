#include "app/planning/BoxGrid.h"

#include <algorithm>
#include <cmath>

namespace {

bool finiteBox(const Rect2d& b) {
  return std::isfinite(b.minX) && std::isfinite(b.minY) && std::isfinite(b.maxX) && std::isfinite(b.maxY);
}

void eraseId(std::vector<int>& list, int id) {
  auto it = std::find(list.begin(), list.end(), id);
  if (it == list.end()) return;
  *it = list.back();
  list.pop_back();
}

}  // namespace

void BoxGrid::reset(const Rect2d& area, size_t cellCount, int maxCellsPerBox) {
  clear();
  maxCells = std::max(1, maxCellsPerBox);
  constexpr double kMaxSide = 4096.0;
  const double count = std::clamp(static_cast<double>(cellCount), 1.0, kMaxSide * kMaxSide);
  double w = area.width(), h = area.height();
  if (!finiteBox(area) || !std::isfinite(w) || !(w > 0.0)) w = 0.0;
  if (!finiteBox(area) || !std::isfinite(h) || !(h > 0.0)) h = 0.0;
  double nx = 1.0, ny = 1.0;
  if (w > 0.0 && (h <= 0.0 || h < w * 1e-9)) {
    nx = count;
  } else if (h > 0.0 && (w <= 0.0 || w < h * 1e-9)) {
    ny = count;
  } else if (w > 0.0 && h > 0.0) {
    nx = std::clamp(std::round(std::sqrt(count * w / h)), 1.0, count);
    ny = std::clamp(std::floor(count / nx), 1.0, count);
  }
  cellsX = static_cast<int>(std::min(nx, kMaxSide));
  cellsY = static_cast<int>(std::min(ny, kMaxSide));
  originX = finiteBox(area) ? area.minX : 0.0;
  originY = finiteBox(area) ? area.minY : 0.0;
  cellW = w > 0.0 ? w / cellsX : 1.0;
  cellH = h > 0.0 ? h / cellsY : 1.0;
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

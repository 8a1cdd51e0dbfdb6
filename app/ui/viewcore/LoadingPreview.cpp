/*
 * Marks outlines of a drawing in a fixed square grid of bytes and hands out reduced copies of it.
 * Adding first takes the box of the finite points, then, under the lock, grows the grid to hold
 * that box and only then marks segments, because the cells do not exist before the first growth
 * and marking divides by the final cell size. The private growing and marking methods rely on
 * their caller holding the lock. A revision number tells readers whether a new copy is worth
 * taking.
 */
#include "app/ui/viewcore/LoadingPreview.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCells = LoadingPreview::kCells;

bool finitePoint(const Point2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// A grid index from a grid coordinate, kept inside the grid (rounding at its border).
int clampCell(double g) {
  // Written as a negation so that NaN also ends up in cell 0.
  if (!(g > 0)) return 0;
  // Compared before the cast, since a double too large for an int must not reach it.
  if (g >= kCells - 1) return kCells - 1;
  return static_cast<int>(g);
}

// The smallest shift m (in old cells, a whole number) that puts the new grid's origin at or
// before `needLow`, and the largest that keeps its end at or after `needHigh`; the chosen shift
// lies between them, centred, within 0 .. (scale - 1) * kCells so that the old grid stays inside.
bool chooseShift(double origin, double cell, double scale, double needLow, double needHigh, double& shift) {
  // With origin 0, cell 1, scale 2 and a need from -100 to 1024, low is 100 and high is 1024, so
  // the shift is 562 and the new grid runs from -562 to 1486.
  const double span = cell * scale * kCells;
  if (!std::isfinite(span)) return false;
  const double low = std::max(0.0, std::ceil((origin - needLow) / cell));
  const double high = std::min((scale - 1.0) * kCells, std::floor((origin + span - needHigh) / cell));
  // No shift fits when the scale is too small; the caller then doubles it and tries again.
  if (!(low <= high)) return false;
  shift = std::floor((low + high) / 2.0);
  return true;
}

}  // namespace

void LoadingPreview::growToHold(const Rect2d& box) {
  if (cells_.empty()) {
    // The first outlines take the middle half of the grid.
    const double extent = std::max({box.width(), box.height(), 0.05, 1e-12 * std::max({std::fabs(box.minX),
                                                                                        std::fabs(box.maxX),
                                                                                        std::fabs(box.minY),
                                                                                        std::fabs(box.maxY)})});
    // The lower limits on the extent keep the cell size above zero even for a single point. A box
    // 100 wide gives cells of 100/512 and a grid 200 wide.
    cell_ = extent / (kCells / 2);
    originX_ = (box.minX + box.maxX) / 2 - cell_ * (kCells / 2);
    originY_ = (box.minY + box.maxY) / 2 - cell_ * (kCells / 2);
    cells_.assign(static_cast<size_t>(kCells) * kCells, 0);
    return;
  }
  const double span = cell_ * kCells;
  if (box.minX >= originX_ && box.maxX <= originX_ + span && box.minY >= originY_ && box.maxY <= originY_ + span)
    return;
  // The old grid's own range is part of the need, so marks already made are never pushed out.
  const double needLowX = std::min(originX_, box.minX), needHighX = std::max(originX_ + span, box.maxX);
  const double needLowY = std::min(originY_, box.minY), needHighY = std::max(originY_ + span, box.maxY);
  double scale = 2.0, shiftX = 0, shiftY = 0;
  for (;;) {
    if (chooseShift(originX_, cell_, scale, needLowX, needHighX, shiftX) &&
        chooseShift(originY_, cell_, scale, needLowY, needHighY, shiftY))
      break;
    scale *= 2.0;
    // The box is then not held, and add passes over the segments that reach outside the grid.
    if (!std::isfinite(cell_ * scale * kCells)) return;  // beyond the range of doubles: left as it is
  }
  // Old cell (x, y) lies wholly in new cell ((x + shiftX) / scale, (y + shiftY) / scale).
  std::vector<int> column(kCells), row(kCells);
  for (int i = 0; i < kCells; ++i) {
    // With scale 2 and shift 562, old columns 0 and 1 both go to new column 281, and column 1023
    // goes to 792.
    column[static_cast<size_t>(i)] = clampCell(std::floor((i + shiftX) / scale));
    row[static_cast<size_t>(i)] = clampCell(std::floor((i + shiftY) / scale));
  }
  std::vector<std::uint8_t> grown(static_cast<size_t>(kCells) * kCells, 0);
  for (int y = 0; y < kCells; ++y) {
    const std::uint8_t* from = &cells_[static_cast<size_t>(y) * kCells];
    std::uint8_t* to = &grown[static_cast<size_t>(row[static_cast<size_t>(y)]) * kCells];
    for (int x = 0; x < kCells; ++x)
      if (from[x]) to[column[static_cast<size_t>(x)]] = 255;
  }
  cells_.swap(grown);
  // The shift counts old cells, so the origin must move before the cell size is scaled.
  originX_ -= shiftX * cell_;
  originY_ -= shiftY * cell_;
  cell_ *= scale;
}

void LoadingPreview::markPoint(double x, double y) {
  const int cx = clampCell((x - originX_) / cell_), cy = clampCell((y - originY_) / cell_);
  cells_[static_cast<size_t>(cy) * kCells + cx] = 255;
}

void LoadingPreview::markSegment(double x0, double y0, double x1, double y1) {
  const double gx0 = (x0 - originX_) / cell_, gy0 = (y0 - originY_) / cell_;
  const double dx = (x1 - x0) / cell_, dy = (y1 - y0) / cell_;
  // One step per cell crossed along the longer axis (the grid holds the segment: at most a few
  // thousand steps).
  const double length = std::min(std::max(std::fabs(dx), std::fabs(dy)), 4.0 * kCells);
  // At least one step, so coincident end points do not divide by zero. For 2.5 cells across and 1
  // up there are 3 steps, which mark both ends and leave no gap between.
  const int steps = std::max(1, static_cast<int>(std::ceil(length)));
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const int cx = clampCell(gx0 + t * dx), cy = clampCell(gy0 + t * dy);
    cells_[static_cast<size_t>(cy) * kCells + cx] = 255;
  }
}

void LoadingPreview::add(const std::vector<std::vector<Point2d>>& outlines) {
  Rect2d box;
  bool any = false;
  size_t points = 0;
  for (const auto& outline : outlines) {
    points += outline.size();
    for (const Point2d& p : outline) {
      if (!finitePoint(p)) continue;
      if (any) box.include(p);
      else box = Rect2d(p.x, p.y, p.x, p.y);
      any = true;
    }
  }
  // Without a finite point the grid, the point count and the revision all stay as they were.
  if (!any) return;
  std::lock_guard guard(mutex_);
  points_ += points;
  growToHold(box);
  const double span = cell_ * kCells;
  const Rect2d held(originX_, originY_, originX_ + span, originY_ + span);
  auto inside = [&](const Point2d& p) {
    return finitePoint(p) && p.x >= held.minX && p.x <= held.maxX && p.y >= held.minY && p.y <= held.maxY;
  };
  for (const auto& outline : outlines) {
    if (outline.size() == 1) {
      if (inside(outline.front())) markPoint(outline.front().x, outline.front().y);
      continue;
    }
    for (size_t i = 1; i < outline.size(); ++i) {
      const Point2d& a = outline[i - 1];
      const Point2d& b = outline[i];
      // Both ends must be usable: a bad point drops the segments on either side of it, and its
      // neighbours are not joined across the gap.
      if (inside(a) && inside(b)) markSegment(a.x, a.y, b.x, b.y);
    }
  }
  ++revision_;
}

void LoadingPreview::clear() {
  std::lock_guard guard(mutex_);
  // Swapping with an empty vector releases the memory, which clear() need not do. The empty grid
  // also makes the next add choose a new origin and cell size.
  std::vector<std::uint8_t>().swap(cells_);
  points_ = 0;
  // Counts on instead of restarting, so a reader holding an earlier number notices the change.
  ++revision_;
}

size_t LoadingPreview::points() const {
  std::lock_guard guard(mutex_);
  return points_;
}

bool LoadingPreview::empty() const {
  std::lock_guard guard(mutex_);
  return cells_.empty();
}

uint64_t LoadingPreview::revision() const {
  std::lock_guard guard(mutex_);
  return revision_;
}

bool LoadingPreview::copyIfChanged(uint64_t& revision, Picture& out, int maxSide) const {
  std::vector<std::uint8_t> cells;
  Rect2d box;
  {
    // Only the copy is made under the lock; the merging below works on it without holding up a
    // loader.
    std::lock_guard guard(mutex_);
    if (revision == revision_) return false;
    revision = revision_;
    cells = cells_;
    const double span = cell_ * kCells;
    box = Rect2d(originX_, originY_, originX_ + span, originY_ + span);
  }
  out.box = box;
  // A cleared grid still counts as a change, so the reader gets an empty picture in place of its
  // old one.
  if (cells.empty()) {
    out.size = 0;
    out.cells.clear();
    return true;
  }
  // For maxSide 300 the factor goes 1, 2, 4 and the side becomes 256; a maxSide of zero or less
  // counts as 1.
  int factor = 1;
  while (kCells / factor > std::max(maxSide, 1) && factor < kCells) factor *= 2;
  const int side = kCells / factor;
  out.size = side;
  out.cells.assign(static_cast<size_t>(side) * side, 0);
  for (int y = 0; y < kCells; ++y) {
    const std::uint8_t* from = &cells[static_cast<size_t>(y) * kCells];
    std::uint8_t* to = &out.cells[static_cast<size_t>(y / factor) * side];
    for (int x = 0; x < kCells; ++x)
      if (from[x]) to[x / factor] = 255;
  }
  return true;
}

/*
 * Tracks which screen cells of a view are already covered by labels, as one byte per cell stored
 * row after row. reset sizes the grid and has to run before labels are placed. fits and place turn
 * a text box into cell ranges through the same two helpers, so both look at the same cells.
 */
#include "app/model/drawing/LabelGrid.h"

#include <algorithm>
#include <cmath>

namespace {

// Cells beyond these are not kept (a view of 8000 x 4000 pixels).
constexpr long long kMaxColumns = 800, kMaxRows = 450;

}  // namespace

void LabelGrid::reset(const Rect2d& view, double pixel) {
  view_ = view;
  pixel_ = pixel > 0 && std::isfinite(pixel) ? pixel : 1.0;
  const auto count = [this](double length, double cellPx, long long most) {
    // An empty or non-finite view gives zero cells; every span is then empty and any text fits.
    const double n = std::ceil(length / pixel_ / cellPx);
    return n > 0 && std::isfinite(n) ? std::min(static_cast<long long>(n), most) : 0LL;
  };
  columns_ = count(view.width(), kCellWidthPx, kMaxColumns);
  rows_ = count(view.height(), kCellHeightPx, kMaxRows);
  taken_.assign(static_cast<size_t>(columns_ * rows_), 0);
}

LabelGrid::Span LabelGrid::columnsOf(double x, double widthPx) const {
  // Cells are 8 pixels wide: one character takes 12 pixels, so starting at pixel 4 it runs from
  // 0.5 to 2.0 and takes columns 0 and 1.
  const double left = (x - view_.minX) / pixel_ / kCellWidthPx;
  const double right = left + widthPx / kCellWidthPx;
  if (!(right > 0) || !(left < static_cast<double>(columns_))) return {};
  // A text that ends on a cell border does not take the cell beyond it.
  const double lastCell = std::ceil(right) - 1;
  return {static_cast<long long>(std::max(0.0, std::floor(left))),
          static_cast<long long>(std::min(lastCell, static_cast<double>(columns_ - 1)))};
}

LabelGrid::Span LabelGrid::rowsOf(double y) const {
  const double bottom = (y - view_.minY) / pixel_ / kCellHeightPx;
  // The text is two cells high, so it takes two rows when its baseline is on a cell border and
  // three otherwise.
  const double top = bottom + kTextHeightPx / kCellHeightPx;
  if (!(top > 0) || !(bottom < static_cast<double>(rows_))) return {};
  const double lastCell = std::ceil(top) - 1;
  return {static_cast<long long>(std::max(0.0, std::floor(bottom))),
          static_cast<long long>(std::min(lastCell, static_cast<double>(rows_ - 1)))};
}

bool LabelGrid::fits(const Point2d& at, size_t chars) const {
  const Span cols = columnsOf(at.x, textWidthPx(chars));
  const Span rows = rowsOf(at.y);
  for (long long r = rows.first; r <= rows.last; ++r)
    for (long long c = cols.first; c <= cols.last; ++c)
      if (taken_[static_cast<size_t>(r * columns_ + c)]) return false;
  return true;
}

bool LabelGrid::place(const Point2d& at, size_t chars) {
  if (!fits(at, chars)) return false;
  const Span cols = columnsOf(at.x, textWidthPx(chars));
  const Span rows = rowsOf(at.y);
  // With an empty column span the fill length is zero, so a text beside the view marks nothing.
  for (long long r = rows.first; r <= rows.last; ++r)
    std::fill_n(taken_.begin() + static_cast<std::ptrdiff_t>(r * columns_ + cols.first),
                std::max(0LL, cols.last - cols.first + 1), uint8_t{1});
  return true;
}

#pragma once
// Where the contour numbers of one frame may go without covering each other: the view cut into
// cells of a digit's width by half a text line; a number is placed only where none of the cells
// its text covers is taken, and then takes them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/model/Geometry.h"

class LabelGrid {
 public:
  // The room a number takes on the screen, in pixels, at the labels' text height (18): 8 pixels
  // a character and half a character between two numbers side by side, 14 pixels from the
  // baseline up (the digits stand 11 high).
  static constexpr double kCharWidthPx = 8.0, kGapPx = 4.0, kTextHeightPx = 14.0;
  static constexpr double kCellWidthPx = kCharWidthPx, kCellHeightPx = kTextHeightPx / 2;
  static double textWidthPx(size_t chars) { return static_cast<double>(chars) * kCharWidthPx + kGapPx; }

  // Every cell free, over the view; `pixel` is the drawing length of one pixel.
  void reset(const Rect2d& view, double pixel);
  // A text of `chars` characters standing on its baseline from `at` (drawing units): true, and
  // its cells taken, when none of them is taken; false, and nothing taken, otherwise. What of
  // the text lies outside the view takes nothing.
  bool place(const Point2d& at, size_t chars);
  // Whether place would take such a text (taking nothing).
  bool fits(const Point2d& at, size_t chars) const;

 private:
  struct Span {
    long long first = 0, last = -1;  // a range of columns or rows, empty when last < first
  };
  Span columnsOf(double x, double widthPx) const;
  Span rowsOf(double y) const;

  Rect2d view_;
  double pixel_ = 1.0;
  long long columns_ = 0, rows_ = 0;
  std::vector<uint8_t> taken_;
};

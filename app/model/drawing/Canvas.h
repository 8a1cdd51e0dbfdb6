#pragma once
// The canvas behind the graphs of the main view: a grid whose step follows the zoom (every fifth
// line stronger), rulers along the top and left edges with labelled ticks and a pointer mark, the
// two coordinate axes from the origin and a small axes glyph in the lower-left corner. Drawn in
// drawing units through the glyph painter; the step computation is cached and plain.
#include <array>
#include <string>

#include "app/model/Geometry.h"

// A viewport in pixels (left, top, right, bottom).
struct ViewportPx {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct GridStyle {
  double minStep = 0.01;
  std::array<double, 4> majorColor{0.2, 0.25333333333333335, 0.3244444444444444, 1};
  double majorWidth = 1;
  std::array<double, 4> minorColor{0.15294117647058825, 0.2, 0.24888888888888888, 1};
  double minorWidth = 1;
  int divisions = 50;
};

class CanvasGrid {
 public:
  GridStyle style;
  Rect2d area;
  bool rulerEnabled = true;
  Rect2d cachedView;
  Rect2d gridRect;  // its minimum corner carries the first vertical and horizontal line
  double step = 0.0;
  int countX = 0, countY = 0;
  double majorStep = 0.0;
  int labelFontHeight = 14;
  std::array<double, 3> rulerColor{0, 0, 0};

  void setStyle(const Rect2d& workArea, const GridStyle& gridStyle);
  // Components 0..255.
  void setRulerColor(int r, int g, int b);
  // Recomputes step, gridRect and the counts when a side of the view moved by more than 0.35 of
  // its height since the last computation; true when it did.
  bool update(const Rect2d& view);
  // The grid and, when enabled, the ruler with the pointer's marks on it (none with a null
  // pointer: drawPointer draws them over it later, at their depth, to the same pixels).
  void draw(const Rect2d& view, const ViewportPx& viewport, const Point2d* pointer);
  void drawRuler(const Rect2d& view, const ViewportPx& viewport, const Point2d* pointer) const;
  void drawPointer(const Rect2d& view, const ViewportPx& viewport, const Point2d& pointer) const;
};

class CanvasAxes {
 public:
  Rect2d area;
  std::array<double, 4> xColor{0, 0, 0, 1};
  std::array<double, 4> yColor{0, 0, 0, 1};
  Segment2d xAxis, yAxis;
  int labelFontHeight = 20;

  void init(const Rect2d& workArea, const std::array<double, 4>& x, const std::array<double, 4>& y);
  void draw(const Rect2d& view) const;
};

// Cuts the noise digits of a 17-digit number text: a text of more than 12 characters keeps its
// first 12 without trailing zeros (and without a trailing '.').
void trimNumberText(std::wstring& text);
// The ruler's text of a value: the value rounded to hundredths, written with 17 significant
// digits, then trimmed (0, -2.5, 1234.5).
std::wstring rulerLabelText(double value);

// The axes whose jump from `from` to `to` changes by more than 0.01: bits 4 z, 8 a, 16 b, 32 c;
// the sign is that of the first changed axis (+1 when `to` is larger). Mask 0 when none.
struct JumpAxisChange {
  int mask = 0;
  int sign = 1;
};
JumpAxisChange jumpAxisChange(const AxisPosition& from, const AxisPosition& to);

/*
 * Draws the backdrop of a view through the shared glyph painter. A call to CanvasGrid::draw first
 * lets update refresh the cached step, gridRect and counts, then draws the minor lines, the major
 * lines and, if enabled, the ruler, which reads the same cache and so must not run before it. Tick
 * labels pass through rulerLabelText, which leaves the cutting of noise digits to trimNumberText.
 * CanvasAxes keeps its own state, set once by init. The last function stands apart from the
 * drawing and only compares two axis positions.
 */
#include "app/model/drawing/Canvas.h"

#include <charconv>
#include <cmath>
#include <vector>

#include "app/model/GlyphPainter.h"

void CanvasGrid::setStyle(const Rect2d& workArea, const GridStyle& gridStyle) {
  area = workArea;
  style = gridStyle;
}

void CanvasGrid::setRulerColor(int r, int g, int b) { rulerColor = {r / 255.0, g / 255.0, b / 255.0}; }

bool CanvasGrid::update(const Rect2d& v) {
  // The margin comes from the height for all four sides: with a view 100 high, a pan of up to 35
  // units keeps the cached grid.
  const double margin = 0.35 * (v.maxY - v.minY);
  const bool moved = std::fabs(v.minX - cachedView.minX) > margin || std::fabs(v.minY - cachedView.minY) > margin ||
                     std::fabs(v.maxX - cachedView.maxX) > margin || std::fabs(v.maxY - cachedView.maxY) > margin;
  // A step of 0 means nothing has been computed yet, so the first call goes on even when the view
  // equals the default cachedView.
  if (!moved && step > 0.0) return false;
  Rect2d r = v;
  r.shrinkByFraction(-0.4725);
  const double minStep = style.minStep > 0.0 ? style.minStep : 0.01;
  const int divisions = style.divisions > 0 ? style.divisions : 50;
  double s = std::max(r.width(), r.height()) / divisions;
  s = roundHalfAway(s / minStep) * minStep;
  // A view so small that the rounding gives no step starts from the smallest one.
  if (!(s >= minStep)) s = minStep;
  // l is a power of ten that brings the step into 1..10, so that rounding leaves one significant
  // digit: 0.37 gives l = 10, 3.7, 4 and a step of 0.4; 37 gives l = 0.1, 3.7, 4 and a step of 40.
  double l = 1.0;
  if (s < 1.0) {
    while (l * s < 1.0) l *= 10.0;
  }
  while (l * s > 10.0) l *= 0.1;
  s = roundHalfAway(l * s) / l;
  // Rounding to one digit can fall below the minimum again: with minStep 0.014 a step of 0.014
  // becomes 0.01 and is put back here.
  if (!(s >= minStep)) s = minStep;
  step = s;
  majorStep = 5.0 * s;
  gridRect.minX = roundHalfAway(r.minX / majorStep) * majorStep;
  gridRect.minY = roundHalfAway(r.minY / majorStep) * majorStep;
  gridRect.maxX = roundHalfAway(r.maxX / majorStep) * majorStep;
  gridRect.maxY = roundHalfAway(r.maxY / majorStep) * majorStep;
  cachedView = v;
  // The extra one counts the line on the far edge: 0 to 100 at step 4 has 26 lines.
  countX = static_cast<int>((gridRect.maxX - gridRect.minX) / step) + 1;
  countY = static_cast<int>((gridRect.maxY - gridRect.minY) / step) + 1;
  return true;
}

void CanvasGrid::draw(const Rect2d& v, const ViewportPx& viewport, const Point2d* pointer) {
  // Written as negations so that a NaN extent is turned away along with an empty one.
  if (!(v.height() > 0.0) || !(v.width() > 0.0)) return;
  update(v);
  IGlyphPainter& painter = glyphPainter();
  // Minor lines go first, so the major ones are drawn later where they cross.
  for (int major = 0; major < 2; ++major) {
    const auto& c = major ? style.majorColor : style.minorColor;
    painter.setColor(c[0], c[1], c[2]);
    painter.setLineWidth(major ? style.majorWidth : style.minorWidth);
    for (int i = 0; i < countY; ++i) {
      if ((i % 5 == 0) != (major == 1)) continue;
      const double y = gridRect.minY + i * step;
      painter.drawLine({v.minX, y}, {v.maxX, y});
    }
    for (int i = 0; i < countX; ++i) {
      if ((i % 5 == 0) != (major == 1)) continue;
      const double x = gridRect.minX + i * step;
      painter.drawLine({x, v.minY}, {x, v.maxY});
    }
  }
  if (rulerEnabled) {
    // drawRuler moves the matrix forward and does not move it back; this pair restores it.
    painter.pushMatrix();
    drawRuler(v, viewport, pointer);
    painter.popMatrix();
  }
}

void CanvasGrid::drawRuler(const Rect2d& v, const ViewportPx& w, const Point2d* pointer) const {
  const int widthPx = w.right - w.left;
  if (widthPx <= 0) return;
  IGlyphPainter& painter = glyphPainter();
  // p is the size of one pixel in drawing units, which keeps the band 20 pixels wide at any zoom.
  // A view 400 wide on 800 pixels gives p = 0.5 and r = 10.
  const double p = (v.maxX - v.minX) / widthPx;
  const double r = 20.0 * p;

  // The shifts in this method add up: bands at 2, lines and labels at 2.1, corner at 2.2.
  painter.translate(0, 0, 2);
  painter.setColor(rulerColor[0], rulerColor[1], rulerColor[2]);
  painter.drawPointList({{v.minX, v.maxY}, {v.maxX, v.maxY}, {v.maxX, v.maxY - r}, {v.minX, v.maxY - r}},
                        GlMode::Polygon);
  painter.drawPointList({{v.minX, v.maxY}, {v.minX + r, v.maxY}, {v.minX + r, v.minY}, {v.minX, v.minY}},
                        GlMode::Polygon);

  painter.translate(0, 0, 0.1);
  painter.setColor(0.4117647058823529, 0.4117647058823529, 0.4392156862745098);
  painter.setLineWidth(2);
  painter.drawPointList({{v.maxX, v.maxY - r}, {v.minX + r, v.maxY - r}, {v.minX + r, v.minY}}, GlMode::LineStrip);

  painter.setColor(0.28627450980392155, 0.28627450980392155, 0.3058823529411765);
  painter.setLineWidth(1);
  for (int i = 0; i < countX; ++i) {
    const double x = gridRect.minX + i * step;
    // Each line gets a tick of 5 pixels at the inner edge; every fifth gets one across the whole
    // band.
    painter.drawLine({x, v.maxY - r + 5 * p}, {x, v.maxY - r});
    if (i % 5 == 0) painter.drawLine({x, v.maxY}, {x, v.maxY - r});
  }
  for (int i = 0; i < countY; ++i) {
    const double y = gridRect.minY + i * step;
    painter.drawLine({v.minX + r, y}, {v.minX + r - 5 * p, y});
    if (i % 5 == 0) painter.drawLine({v.minX + r, y}, {v.minX, y});
  }
  for (int i = 0; i < countX; i += 5) {
    const double x = gridRect.minX + i * step;
    painter.drawText(rulerLabelText(x), labelFontHeight, x + 2 * p, v.maxY - r + 8 * p, 0);
  }
  for (int i = 0; i < countY; i += 5) {
    const double y = gridRect.minY + i * step;
    painter.drawNumberText(rulerLabelText(y), v.minX + 2 * p, y + 2 * p, 0);
  }

  if (pointer) {
    painter.setColor(0, 0, 0.99);
    painter.drawLine({pointer->x, v.maxY}, {pointer->x, v.maxY - r});
    painter.drawLine({v.minX, pointer->y}, {v.minX + r, pointer->y});
  }

  // The corner square comes last and highest, since it must cover ticks, labels and pointer marks
  // that run into the place where both bands meet.
  painter.translate(0, 0, 0.1);
  painter.setColor(rulerColor[0], rulerColor[1], rulerColor[2]);
  painter.drawPointList({{v.minX, v.maxY}, {v.minX, v.maxY - r}, {v.minX + r, v.maxY - r}, {v.minX + r, v.maxY}},
                        GlMode::Polygon);
}

void CanvasGrid::drawPointer(const Rect2d& v, const ViewportPx& w, const Point2d& pointer) const {
  const int widthPx = w.right - w.left;
  if (!(v.height() > 0.0) || !(v.width() > 0.0) || widthPx <= 0) return;
  IGlyphPainter& painter = glyphPainter();
  const double r = 20.0 * (v.maxX - v.minX) / widthPx;
  // On the ruler's plane of lines, under its corner (which covers them there at any order).
  painter.pushMatrix();
  // The same two shifts as in drawRuler, reaching 2.1; a change of depth there has to be made here
  // too.
  painter.translate(0, 0, 2);
  painter.translate(0, 0, 0.1);
  painter.setLineWidth(1);
  painter.setColor(0, 0, 0.99);
  painter.drawLine({pointer.x, v.maxY}, {pointer.x, v.maxY - r});
  painter.drawLine({v.minX, pointer.y}, {v.minX + r, pointer.y});
  painter.popMatrix();
}

void CanvasAxes::init(const Rect2d& workArea, const std::array<double, 4>& x, const std::array<double, 4>& y) {
  area = workArea;
  xColor = x;
  yColor = y;
  xAxis = {{0, 0}, {area.maxX, 0}};
  yAxis = {{0, 0}, {0, area.maxY}};
}

void CanvasAxes::draw(const Rect2d& v) const {
  IGlyphPainter& painter = glyphPainter();
  const double h = v.maxY - v.minY;
  painter.setLineWidth(1);
  painter.setColor(xColor[0], xColor[1], xColor[2]);
  painter.drawLine(xAxis.start, xAxis.end);
  painter.setColor(yColor[0], yColor[1], yColor[2]);
  painter.drawLine(yAxis.start, yAxis.end);

  painter.setColor(1, 1, 1);
  // All sizes are shares of the view's height, so the glyph keeps its size on screen: a height of
  // 100 gives arms of 10.
  const double d = 0.1 * h, g = 0.01 * h;
  const Point2d c{v.minX + 0.08 * h, v.minY + 0.048 * h};
  painter.drawSquare(c, 2 * g);
  painter.drawPointList({{c.x, c.y + d}, c, {c.x + d, c.y}}, GlMode::LineStrip);
  painter.drawText(L"X", labelFontHeight, c.x + d + 0.3 * g, c.y, 0);
  painter.drawText(L"Y", labelFontHeight, c.x, c.y + d + 0.3 * g, 0);
}

void trimNumberText(std::wstring& t) {
  if (t.size() <= 12) return;
  // Index 11 is the twelfth character. "0.30000000000000004" is walked back from there over the
  // zeros to the 3 and becomes "0.3".
  size_t i = 11;
  while (t[i] == L'0' && i > 0) --i;
  t.resize(t[i] == L'.' ? i : i + 1);
}

std::wstring rulerLabelText(double v) {
  // Adding half with the value's own sign before truncation rounds away from zero on both sides:
  // 2.346 gives 235 and -2.346 gives -235.
  const double sign = v > 0 ? 1.0 : (v < 0 ? -1.0 : 0.0);
  const double k = std::trunc(100.0 * v + 0.5 * sign);
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, k * 0.010000000000000002, std::chars_format::general, 17);
  // to_chars writes no terminator, so the text ends at the pointer it returns.
  std::wstring text(buf, r.ptr);
  trimNumberText(text);
  return text;
}

JumpAxisChange jumpAxisChange(const AxisPosition& from, const AxisPosition& to) {
  JumpAxisChange change;
  const double d[4] = {to.z - from.z, to.a - from.a, to.b - from.b, to.c - from.c};
  for (int i = 0; i < 4; ++i) {
    if (!(std::fabs(d[i]) > 0.01)) continue;
    // The mask is still 0 only at the first changed axis, so the sign has to be set before the
    // bit. With a down by 5 and b up by 3 the result is mask 24, sign -1.
    if (change.mask == 0) change.sign = d[i] > 0 ? 1 : -1;
    change.mask |= 4 << i;
  }
  return change;
}

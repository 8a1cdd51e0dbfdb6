#pragma once
// The drawing calls of glyphs. Glyphs draw in world coordinates into whatever OpenGL context is
// current, with the current colour, through the painter installed by the view layer; without one
// (headless use) drawing does nothing.
#include <cstdint>
#include <vector>

#include "app/model/Geometry.h"

// OpenGL primitive modes used with drawPointList.
namespace GlMode {
enum : int { Points = 0x0000, Lines = 0x0001, LineLoop = 0x0002, LineStrip = 0x0003, Polygon = 0x0009 };
}

class IGlyphPainter {
 public:
  virtual ~IGlyphPainter() = default;
  // The points between one begin/end pair of the mode.
  virtual void drawPointList(const std::vector<Point2d>& points, int mode) = 0;
  virtual void drawLine(const Point2d& a, const Point2d& b) = 0;
  virtual void fillSquare(const Point2d& centre, double side) = 0;
  virtual void fillCircle(const Point2d& centre, double radius) = 0;
  // Two lines from the tip at +-20 degrees about the reverse of the unit direction.
  virtual void drawArrowHead(const Point2d& tip, const Point2d& direction, double length) = 0;
  virtual void setColor(double red, double green, double blue) = 0;
  virtual void enableStipple(int factor, uint16_t pattern) = 0;
  virtual void disableStipple() = 0;
  // Saves all attributes; restoreAttributes brings them back.
  virtual void saveAttributes() = 0;
  virtual void restoreAttributes() = 0;
  virtual void setLineWidth(double width) = 0;
};

// The installed painter, or one that draws nothing.
IGlyphPainter& glyphPainter();
// Installs a painter (null: back to drawing nothing); the caller keeps ownership.
void setGlyphPainter(IGlyphPainter* painter);

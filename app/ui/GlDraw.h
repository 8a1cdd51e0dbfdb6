#pragma once
// Immediate-mode OpenGL drawing helpers shared by every drawing routine: they draw in world
// coordinates on the z = 0 plane into the current rendering context, with the current colour and
// line attributes, and set no colour of their own.
#include <vector>

#include "app/model/Geometry.h"

// Filled 16-gon.
void glFillCircle(const Point2d& p, double radius);
// Outline 12-gon.
void glDrawCircle12(const Point2d& p, double radius);
// Filled square of the given side, centred on the point.
void glFillSquare(const Point2d& p, double side);
void glDrawSquare(const Point2d& p, double side);
// Filled diamond of half-diagonal a.
void glFillDiamond(const Point2d& p, double a);
// '+' of two lines of the given size.
void glDrawCross(const Point2d& p, double size);
// 'x' of two lines.
void glDrawXMark(const Point2d& p, double size);
void glDrawLine(const Point2d& a, const Point2d& b);
void glDrawRectOutline(const Point2d& a, const Point2d& b);
// Two lines from the tip at +-20 degrees about the reverse of the unit direction; the GL
// attributes are saved and restored around it.
void glDrawArrowHead(const Point2d& tip, const Point2d& direction, double length);
// The points, from the last to the first, between one begin/end pair of the mode.
void glDrawPointList(const std::vector<Point2d>& points, int mode);
// The same for the x, y of 3-D points.
void glDrawPointList24(const std::vector<Point3d>& points, int mode);

// Installs the painter through which glyphs draw with these helpers (UI thread, at start-up).
void installGlGlyphPainter();
// Forgets every display list the painter and the text renderers keep: called when the contexts
// that held them are gone.
void resetGlCaches();

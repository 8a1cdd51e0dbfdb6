#pragma once
// The arithmetic of the drawing views: the world box shown in the window (view box), its limit
// box, zooming, panning, the pixel to world mapping, the catch tolerance and the fits of the main
// view. Plain functions on plain records; the views call them on the UI thread.
#include "app/model/Geometry.h"

namespace viewbox {

// Canvas extents.
inline constexpr double kCanvasMinX = -8000.0, kCanvasMinY = -4000.0;
inline constexpr double kCanvasMaxX = 8000.0, kCanvasMaxY = 4000.0;
// The smallest view size zooming in approaches.
inline constexpr double kMinExtent = 0.02;
// Zoom factor of one wheel step.
inline constexpr double kWheelFactor = 0.1;

// A window's client area in pixels, y growing downwards.
struct ClientRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  // width / height; 0 for an empty area.
  double aspect() const;
};

// (-80, -40) to (2800, 1400): what a fresh view shows.
Rect2d initialViewBox();
// 0.9 times the canvas extents.
Rect2d initialLimitBox();
// The main view's limit box: the initial one grown to hold the drawing's bounds and the work
// area, each grown by the margin of the fit to the drawing (0.2), so that the fit and the wheel
// reach every graph of a drawing larger than the canvas. A box that is not finite is left out.
Rect2d coveringLimitBox(const Rect2d& drawingBounds, const Rect2d& workArea);

// Clamps the box into the limit box, then corrects its width-to-height ratio to the aspect about
// its centre (within 0.05 it stays). The ratio step may push the box past the limit again.
void fitViewBox(Rect2d& box, const Rect2d& limit, double aspect);
// Scales the box about the point: every side moves towards it by the factor (0.1 zooms in to
// 90 %, -0.1 out to 110 %).
void zoomViewBox(Rect2d& box, const Point2d& point, double factor);
// The world point under a client pixel.
Point2d pixelToWorld(const Rect2d& box, const ClientRect& client, int px, int py);
// One wheel message: zoom about the cursor (out for delta <= 0; in only while the larger side
// exceeds 10 x minExtent), then fit for the client aspect. True when the box was zoomed.
bool wheelZoom(Rect2d& box, const Rect2d& limit, const ClientRect& client, const Point2d& cursorWorld,
               int delta, double minExtent = kMinExtent);
// The box while panning from pixel (startX, startY) to (x, y), from the box saved at the start.
Rect2d panBox(const Rect2d& saved, int startX, int startY, int x, int y, const ClientRect& client);
// The end of a pan: a box of (nearly) no area grows by minExtent on every side; then the fit.
void finishPan(Rect2d& box, const Rect2d& limit, double aspect, double minExtent = kMinExtent);
// World size of 8 pixels: box height x 8 / min(client height, 1000).
double catchTolerance(const Rect2d& box, int clientHeight);
// Moves every side outwards by margin x half the box's extent in that direction.
void growByMargin(Rect2d& box, double margin);

// ---- Fits of the main view (each followed by fitViewBox and the catch tolerance) ----

// The machine's travel from the two axes' limits; a side below 0.1 becomes 0.5 long.
Rect2d workAreaFromTravel(double minX, double maxX, double minY, double maxY);
// The box of the first fit: the drawing's bounds, or the work area when there are no graphs or
// the bounds' area is below 0.1, grown by the margin 0.1.
Rect2d initialUpdateBox(bool hasGraphs, const Rect2d& viewBounds, const Rect2d& workArea);
// Grows the box so the point lies inside with a margin; false (box unchanged) when it already
// lay inside the box enlarged by 0.001.
bool ensureVisibleBox(Rect2d& box, const Point2d& point);
// The box showing the drawing's bounds with the margin 0.2; false (box unchanged) when both of
// its sides are below 0.00001.
bool zoomExtentsBox(Rect2d& box, Rect2d bounds);
// Factor 1.0: the drawing's bounds (enlarged by 0.01 when of nearly no area) with the margin
// 0.2, taken only when their larger side exceeds 0.1. Another factor: every side moves towards
// the centre by the factor.
void zoomBox(Rect2d& box, double factor, Rect2d bounds);
// The drawing's bounds enlarged to hold the point (the point alone when the bounds are not
// larger than 0.1), each side at least 2 wide, with the margin 0.2.
Rect2d fitToGraphsAndPointBox(Rect2d bounds, const Point2d& point);

}  // namespace viewbox

/*
 * Computes the world rectangle that a drawing view shows and how it changes when zooming, panning
 * and fitting to content. The functions keep no state: the caller owns the box and passes it in,
 * with the limit and the client area where they matter. A change takes two steps: the box is first
 * zoomed, moved or replaced, then fitViewBox cuts it to the limit and gives it the window's
 * aspect. wheelZoom and finishPan do both themselves.
 */
#include "app/ui/viewcore/ViewBox.h"

#include <algorithm>
#include <cmath>

namespace viewbox {

double ClientRect::aspect() const {
  const int h = height();
  return h != 0 ? static_cast<double>(width()) / h : 0.0;
}

Rect2d initialViewBox() {
  Rect2d box;
  box.setCorners({kCanvasMinX * 0.01, kCanvasMinY * 0.01}, {kCanvasMaxX * 0.35, kCanvasMaxY * 0.35});
  return box;
}

Rect2d initialLimitBox() {
  Rect2d box;
  box.setCorners({kCanvasMinX * 0.9, kCanvasMinY * 0.9}, {kCanvasMaxX * 0.9, kCanvasMaxY * 0.9});
  return box;
}

Rect2d coveringLimitBox(const Rect2d& drawingBounds, const Rect2d& workArea) {
  Rect2d limit = initialLimitBox();
  // The list holds copies, so growing them leaves the caller's boxes alone. The check follows the
  // growth because those are the values that would enter the limit.
  for (Rect2d box : {drawingBounds, workArea}) {
    growByMargin(box, 0.2);
    if (std::isfinite(box.minX) && std::isfinite(box.minY) && std::isfinite(box.maxX) && std::isfinite(box.maxY))
      limit.include(box);
  }
  return limit;
}

void fitViewBox(Rect2d& box, const Rect2d& limit, double aspect) {
  const int qMin = quadrantOf({limit.minX, limit.minY}, {box.minX, box.minY}, 0.0);
  const int qMax = quadrantOf({limit.maxX, limit.maxY}, {box.maxX, box.maxY}, 0.0);
  // Minimum corner in quadrant 1 and maximum corner in 3 means the box lies inside. Otherwise the
  // offending sides are cut to the limit, not shifted, and at least 1.0 is kept: with limit -7200
  // to 7200, a box from x -8000 to -7500 becomes -7200 to -7199.
  if (!(qMin == 1 && qMax == 3)) {
    if (qMin == 2 || qMin == 3) {
      box.minX = limit.minX;
      box.maxX = std::max(limit.minX + 1.0, box.maxX);
    }
    if (qMin == 3 || qMin == 4) {
      box.minY = limit.minY;
      box.maxY = std::max(limit.minY + 1.0, box.maxY);
    }
    if (qMax == 1 || qMax == 4) {
      box.maxX = limit.maxX;
      box.minX = std::min(limit.maxX - 1.0, box.minX);
    }
    if (qMax == 1 || qMax == 2) {
      box.maxY = limit.maxY;
      box.minY = std::min(limit.maxY - 1.0, box.minY);
    }
  }
  const double h = box.maxY - box.minY;
  // Written as a negation so that NaN leaves here too, before the divisions by h.
  if (!(h > 1e-8)) return;
  const double w = box.maxX - box.minX;
  if (!(std::fabs(w / h - aspect) > 0.05)) return;
  // The side that is too short grows about the centre, so nothing shown is lost: 100 x 100 at
  // aspect 2 becomes 200 x 100, and 400 x 100 becomes 400 x 200.
  if (w / h < aspect) {
    const double cx = (box.minX + box.maxX) / 2.0;
    const double half = aspect * h / 2.0;
    box.minX = cx - half;
    box.maxX = cx + half;
  } else {
    const double cy = (box.minY + box.maxY) / 2.0;
    const double half = w / aspect / 2.0;
    box.minY = cy - half;
    box.maxY = cy + half;
  }
}

void zoomViewBox(Rect2d& box, const Point2d& p, double factor) {
  const double k = 1.0 - factor;
  // With p.x = 10, factor 0.1 turns 0..100 into 1..91: the point stays a tenth of the way across,
  // so it keeps its pixel.
  box.minX = p.x - k * (p.x - box.minX);
  box.minY = p.y - k * (p.y - box.minY);
  box.maxX = p.x + k * (box.maxX - p.x);
  box.maxY = p.y + k * (box.maxY - p.y);
}

Point2d pixelToWorld(const Rect2d& box, const ClientRect& client, int px, int py) {
  const int w = client.width(), h = client.height();
  if (w == 0 || h == 0) return box.centre();
  return {box.minX + (px - client.left) * (box.maxX - box.minX) / w,
          box.minY + (client.bottom - py) * (box.maxY - box.minY) / h};
}

bool wheelZoom(Rect2d& box, const Rect2d& limit, const ClientRect& client, const Point2d& cursor, int delta,
               double minExtent) {
  bool zoomed = false;
  // The extent is tested before the step, so the last zoom in may pass the threshold: with
  // minExtent 0.02, a box of 0.21 still shrinks to 0.189.
  if (delta <= 0) {
    zoomViewBox(box, cursor, -kWheelFactor);
    zoomed = true;
  } else if (box.maxExtent() > 10.0 * minExtent) {
    zoomViewBox(box, cursor, kWheelFactor);
    zoomed = true;
  }
  if (client.height() > 0) fitViewBox(box, limit, client.aspect());
  return zoomed;
}

Rect2d panBox(const Rect2d& saved, int startX, int startY, int x, int y, const ClientRect& client) {
  Rect2d box = saved;
  const int w = client.width(), h = client.height();
  if (w <= 0 || h <= 0) return box;
  // The box moves against the mouse so that the drawing follows it; y has the opposite sign
  // because pixels grow downwards. Working from the saved box keeps rounding from adding up over
  // many moves.
  const double dx = (startX - x) * (saved.maxX - saved.minX) / w;
  const double dy = (y - startY) * (saved.maxY - saved.minY) / h;
  box.minX += dx;
  box.maxX += dx;
  box.minY += dy;
  box.maxY += dy;
  return box;
}

void finishPan(Rect2d& box, const Rect2d& limit, double aspect, double minExtent) {
  if (box.width() * box.height() < 0.00001) box.shrink(-minExtent, -minExtent);
  fitViewBox(box, limit, aspect);
}

double catchTolerance(const Rect2d& box, int clientHeight) {
  // Above 1000 pixels the tolerance stops shrinking: a box 500 high gives 4 world units at 1000
  // pixels and also at 2000, where that is 16 pixels.
  const int h = std::min(clientHeight, 1000);
  if (h <= 0) return box.height() * 8.0;
  return box.height() * 8.0 / h;
}

void growByMargin(Rect2d& box, double margin) { box.shrinkByFraction(-margin); }

Rect2d workAreaFromTravel(double minX, double maxX, double minY, double maxY) {
  Rect2d area;
  area.setCorners({minX, minY}, {maxX, maxY});
  if (area.width() < 0.1) area.maxX = area.minX + 0.5;
  if (area.height() < 0.1) area.maxY = area.minY + 0.5;
  return area;
}

Rect2d initialUpdateBox(bool hasGraphs, const Rect2d& viewBounds, const Rect2d& workArea) {
  Rect2d box = viewBounds;
  if (!hasGraphs || box.width() * box.height() < 0.1) box = workArea;
  growByMargin(box, 0.1);
  return box;
}

bool ensureVisibleBox(Rect2d& box, const Point2d& p) {
  if (box.containsTol(p, 0.001)) return false;
  const double mx = std::max(0.2 * box.width(), 1.0);
  const double my = std::max(0.2 * box.height(), 1.0);
  if (p.x < box.minX) box.minX = p.x - mx;
  if (p.y < box.minY) box.minY = p.y - my;
  if (p.x > box.maxX) box.maxX = p.x + mx;
  if (p.y > box.maxY) box.maxY = p.y + my;
  return true;
}

bool zoomExtentsBox(Rect2d& box, Rect2d bounds) {
  if (!(bounds.maxExtent() >= 0.00001)) return false;
  // A flat drawing needs some height, as fitViewBox leaves a box no higher than 1e-8 without its
  // aspect correction.
  if (bounds.height() < 0.00001) bounds.maxY += 0.01;
  if (bounds.width() < 0.00001) bounds.maxX += 0.01;
  growByMargin(bounds, 0.2);
  box = bounds;
  return true;
}

void zoomBox(Rect2d& box, double factor, Rect2d bounds) {
  // Exactly 1.0 is the request to fit the bounds; in the formula below it would collapse the box
  // into its centre.
  if (factor != 1.0) {
    const Point2d c = box.centre();
    box.minX = c.x + (1.0 - factor) * (box.minX - c.x);
    box.maxX = c.x + (1.0 - factor) * (box.maxX - c.x);
    box.minY = c.y + (1.0 - factor) * (box.minY - c.y);
    box.maxY = c.y + (1.0 - factor) * (box.maxY - c.y);
    return;
  }
  if (bounds.width() * bounds.height() < 0.001) bounds.shrink(-0.01, -0.01);
  growByMargin(bounds, 0.2);
  if (bounds.maxExtent() > 0.1) box = bounds;
}

Rect2d fitToGraphsAndPointBox(Rect2d bounds, const Point2d& p) {
  Rect2d box;
  if (bounds.maxExtent() > 0.1) {
    box = bounds;
    box.include(p);
  } else {
    box = Rect2d(p.x, p.y, p.x, p.y);
  }
  if (box.width() < 0.1) {
    box.minX -= 1.0;
    box.maxX += 1.0;
  }
  if (box.height() < 0.1) {
    box.minY -= 1.0;
    box.maxY += 1.0;
  }
  growByMargin(box, 0.2);
  return box;
}

}  // namespace viewbox

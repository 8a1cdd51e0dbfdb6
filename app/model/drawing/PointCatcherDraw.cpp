// The point catcher's marks, drawn through the glyph painter.
#include "app/model/GlyphPainter.h"
#include "app/model/drawing/PointCatcher.h"

void CPointCatcher::drawMarks(const Rect2d& view, double size) const {
  IGlyphPainter& painter = glyphPainter();
  painter.pushMatrix();
  // The shift along z sits between push and pop, so it ends with the marks.
  painter.translate(0, 0, 1);
  painter.setColor(0.99, 0.99, 0.99);
  if (markShown) painter.drawSquare(markPoint, 1.2 * size);
  for (const TrackedPoint& t : trackedPoints) painter.drawCross({t.x, t.y}, 2 * size);
  painter.setColor(0.6, 0.6, 0.6);
  painter.enableStipple(3, 0xAAAA);
  // A second pass keeps the crosses solid and the lines stippled. A point at (10, 50) flagged
  // horizontal gives a line at y 50 across the view's full width.
  for (const TrackedPoint& t : trackedPoints) {
    if (t.horizontalLine) painter.drawLine({view.minX, t.y}, {view.maxX, t.y});
    if (t.verticalLine) painter.drawLine({t.x, view.minY}, {t.x, view.maxY});
  }
  painter.disableStipple();
  painter.popMatrix();
}

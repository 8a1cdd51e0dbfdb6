// Drawing of a contour through the glyph painter: its path, the markers of its process data and
// its reference label.
#include <charconv>
#include <cmath>

#include "app/core/SysParaHost.h"
#include "app/editing/LayerStyle.h"
#include "app/model/GlyphPainter.h"
#include "app/model/drawing/DrawTexts.h"
#include "app/model/drawing/GlyContour.h"

namespace {

// Font height of every text of the drawing model: port texts, axis-change texts and labels.
constexpr int kTextHeight = 18;

// Boxes that merely touch count as overlapping, so a box without width or height, such as that of
// a single point, can still be found.
bool overlaps(const Rect2d& a, const Rect2d& b) {
  return a.maxY >= b.minY && a.minY <= b.maxY && a.maxX >= b.minX && a.minX <= b.maxX;
}

// The conversion does not depend on the locale, so the decimal separator is a point. A value too
// long for the buffer yields an empty string.
std::wstring fixed2(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return std::wstring(buf, r.ec == std::errc() ? r.ptr : buf);
}

void drawVertexBuffer(IGlyphPainter& painter, std::span<const Point2d> vertices, double pixelSize) {
  // A line strip needs two points to show anything, so a single vertex is drawn as a dot.
  if (vertices.size() == 1) painter.fillCircle(vertices.front(), 0.45 * pixelSize);
  else if (!vertices.empty()) painter.drawPointList(vertices, GlMode::LineStrip);
}

// A view box around the drawing for handle previews, whose tessellation follows its size: about
// 1600 pixels of the given pixel size.
Rect2d previewView(double pixelSize) {
  const double h = 100.0 * pixelSize;
  return Rect2d(-h, -h, h, h);
}

}  // namespace

// Number 7 with referrers 3 and 12 gives "7[3,12]" for kind 0 and "7(3,12)" for kind 1. Without
// referrers only the number is returned.
std::wstring graphLabelText(int number, const std::vector<int>* referrers, int kind) {
  std::wstring text = std::to_wstring(number);
  if (!referrers || referrers->empty()) return text;
  if (kind == 0) text += L'[';
  else if (kind == 1) text += L'(';
  for (int n : *referrers) {
    text += std::to_wstring(n);
    text += L',';
  }
  // The loop leaves a trailing comma, which the closing bracket replaces. The early return for an
  // empty list ensures that the last character is that comma and not a digit.
  if (kind == 0) text.back() = L']';
  else if (kind == 1) text.back() = L')';
  return text;
}

// Counts the characters of graphLabelText without building the string, so both must change
// together. For 7 with 3 and 12 in brackets: 1 + 1 + 2 + 3 = 7, the length of "7[3,12]".
size_t graphLabelLength(int number, const std::vector<int>* referrers, int kind) {
  const auto digits = [](int value) {
    size_t length = value < 0 ? 2 : 1;  // a sign and the last digit
    // Widened before negation, because the smallest int has no positive counterpart. For -45 the
    // count starts at 2 and one division makes it 3.
    for (long long v = value < 0 ? -static_cast<long long>(value) : value; v >= 10; v /= 10) ++length;
    return length;
  };
  size_t length = digits(number);
  if (!referrers || referrers->empty()) return length;
  if (kind == 0 || kind == 1) ++length;  // the opening bracket; the closing one takes the last ','
  for (int n : *referrers) length += digits(n) + 1;
  return length;
}

// Port 3 with the name "Air" gives "3-Air"; without a name, or with names switched off, just "3".
std::wstring craftPortText(int port, const std::wstring& name, bool showName) {
  std::wstring text = std::to_wstring(port);
  if (showName && !name.empty()) text += L"-" + name;
  return text;
}

// A turn from 0 to 90 reads "(0.00~90.00: 90.00)". The difference is rounded on its own and may
// differ in the last digit from that of the two printed values.
std::wstring axisChangeText(double start, double end) {
  return L"(" + fixed2(start) + L"~" + fixed2(end) + L": " + fixed2(end - start) + L")";
}

// The red for open contours takes precedence over the layer colour. Without a parameter block the
// path is white.
void CGlyContour::pathColor(double& red, double& green, double& blue) const {
  const SysParaBlock* block = getSysParaBlock();
  if (!closed && block && block->graph.IsShowEncolseWithRed) {
    red = 1, green = 0, blue = 0;
    return;
  }
  red = green = blue = 1;
  if (!block) return;
  // A layer number outside the table uses the style of layer 0 instead of reading past the array.
  const LayerStyle& style = block->layers[layer >= 0 && layer < kLayerCount ? layer : 0].style;
  red = style.red, green = style.green, blue = style.blue;
}

// The result tells draw whether the contour is in view at all; when it is not, the marks are
// skipped too.
bool CGlyContour::drawPath(const Rect2d& view, double p) const {
  if (!overlaps(view, bounds)) return false;
  IGlyphPainter& painter = glyphPainter();
  double r, g, b;
  pathColor(r, g, b);
  painter.setColor(r, g, b);
  if (selected) {
    const LayerStipple stipple = layerStipple(layer);
    painter.enableStipple(stipple.factor, stipple.pattern);
  }
  if (vertices.size() == 1) {
    // The stipple of a selected path applies to lines, so a selected single point is told apart by
    // a larger square.
    if (selected) painter.fillSquare(vertices.front(), 1.2 * p);
    else painter.fillCircle(vertices.front(), 0.45 * p);
  } else if (!vertices.empty()) {
    painter.drawPointList(vertices, GlMode::LineStrip);
  }
  // Stippling is painter state and would otherwise carry over to whatever is drawn next.
  if (selected) painter.disableStipple();
  return true;
}

// Covers the marks other than direction arrows. drawMarks uses it to choose how much painter state
// to save, so a new kind of mark has to be added here as well as in hasMarksToDraw.
bool CGlyContour::hasOwnMarks() const {
  return subGraphId > 0 || !subGraphCopies.empty() || !subGraphOutline().empty() || !axisMarks().empty() ||
         !overCutTrack().empty() || !vision.nodes.empty() || height.heightId != 0 || !fixedPositionPoints().empty() ||
         !openCrafts().empty() || !closeCrafts().empty();
}

// Lets drawMarks return before it touches the painter. Its size limits repeat those of drawMarks
// and have to stay in step with them, or marks would be left out.
bool CGlyContour::hasMarksToDraw(const Rect2d& view, double p) const {
  if (subGraphId > 0 || !subGraphCopies.empty() || !subGraphOutline().empty() || !axisMarks().empty() ||
      !overCutTrack().empty() || !vision.nodes.empty() || height.heightId != 0)
    return true;
  if (10.0 * p < bounds.maxExtent() && (!fixedPositionPoints().empty() || !openCrafts().empty() || !closeCrafts().empty()))
    return true;
  const SysParaBlock* block = getSysParaBlock();
  // Arrows need the setting, a view at least 5 p large and a path of two or more vertices. Writing
  // the size test as a negated comparison also rejects a NaN.
  if (!block || !block->graph.IsShowDirArrow || !(5.0 * p <= view.maxExtent()) || vertices.size() < 2) return false;
  // An element draws its arrows only when it is at least 4 p large.
  for (const ContourElement& e : elements)
    if (e.primitive && !(4.0 * p > e.primitive->bounds.maxExtent())) return true;
  return false;
}

void CGlyContour::drawMarks(const Rect2d& view, double p, bool keepColor) const {
  if (!overlaps(view, bounds) || !hasMarksToDraw(view, p)) return;
  IGlyphPainter& painter = glyphPainter();
  const SysParaBlock* block = getSysParaBlock();
  const bool arrows = block && block->graph.IsShowDirArrow && 5.0 * p <= view.maxExtent();

  if (subGraphId > 0 && !vertices.empty()) painter.drawCircle12(vertices.front(), 1.1 * p);

  // The copies are drawn in their own coordinates under a shifted matrix, so the caller's view
  // cannot be compared with their bounds. This huge box keeps the visibility test in draw from
  // dropping them.
  const Rect2d everywhere(-99999, -99999, 99999, 99999);
  for (size_t i = subGraphCopies.size(); i-- > 0;) {
    // A copy sits at the contour's start plus its placement: start (10, 5) and placement (2, 0)
    // put it at (12, 5). A copy without a placement goes to the start itself.
    const Point2d at = Point2d{startPos.x, startPos.y} + (i < subGraphPlacements().size() ? subGraphPlacements()[i] : Point2d{});
    painter.pushMatrix();
    painter.translate(at.x, at.y, 0);
    for (const auto& graph : subGraphCopies[i])
      if (graph) graph->draw(everywhere, p);
    painter.popMatrix();
  }

  if (!subGraphOutline().empty()) {
    painter.setColor(0.6, 0.6, 0.6);
    // An outline of one point only marks a place, shown as a circle with the copies' paths around
    // it; a longer outline is drawn as a line.
    if (subGraphOutline().size() == 1) {
      const Point2d& o = subGraphOutline().front();
      painter.drawCircle12(o, 0.5 * p);
      if (subGraphId > 0) {
        painter.pushMatrix();
        painter.translate(o.x, o.y, 0);
        for (const auto& list : subGraphCopies)
          for (const auto& graph : list)
            if (graph) drawVertexBuffer(painter, graph->vertices, p);
        painter.popMatrix();
      } else if (vision.subGraph > 0 && !visionPlacements().empty()) {
        // Unlike the placements above, a copy without an entry here is not drawn.
        for (size_t i = 0; i < subGraphCopies.size() && i < visionPlacements().size(); ++i) {
          const Point2d at = Point2d{startPos.x, startPos.y} + visionPlacements()[i];
          painter.pushMatrix();
          painter.translate(at.x, at.y, 0);
          for (const auto& graph : subGraphCopies[i])
            if (graph && !graph->vertices.empty()) painter.drawPointList(graph->vertices, GlMode::LineStrip);
          painter.popMatrix();
        }
      }
    } else {
      painter.drawPointList(subGraphOutline(), GlMode::LineStrip);
    }
  }

  // Direction arrows alone change only the colour; the other marks may change any attribute.
  const bool ownMarks = hasOwnMarks();
  if (ownMarks) painter.saveAttributes();
  else if (keepColor) painter.saveColor();
  drawAxisMarks(axisMarks(), p);

  if (!overCutTrack().empty()) {
    // The width goes back to 1 afterwards because the arrows and circles below are drawn under the
    // same saved attributes.
    painter.setLineWidth(3);
    painter.setColor(0.73, 0.41, 0.85);
    painter.drawPointList(overCutTrack(), GlMode::LineStrip);
    painter.setLineWidth(1);
  }

  if (arrows && vertices.size() >= 2) {
    // The marks before this have changed the colour, so the path's own colour is set again for its
    // arrows.
    double r, g, b;
    pathColor(r, g, b);
    painter.setColor(r, g, b);
    for (size_t i = elements.size(); i-- > 0;)
      elements[i].primitive->drawDirection(view, p, 1, elements[i].direction == 1);
  }

  const double side = bounds.maxExtent();
  // Detail depends on size relative to p. With p = 1, a contour larger than 10 shows its points
  // and port numbers, and one larger than 50 also the port names.
  if (10.0 * p < side) {
    const bool names = 50.0 * p < side;
    const double n = 0.6 * p;
    painter.pushMatrix();
    // Raises the points and their texts by 0.5 in z, off the plane of the path.
    painter.translate(0, 0, 0.5);
    painter.setColor(0.5, 0.5, 1);
    for (const Point2d& f : fixedPositionPoints()) painter.fillCircle(f, n);
    painter.setColor(1, 0, 1);
    for (const PositionCraft& c : openCrafts()) {
      painter.drawCircle12(xyOf(c.point), n);
      painter.drawCross(xyOf(c.point), 2 * n);
    }
    painter.setColor(1, 0.5, 0);
    for (const PositionCraft& c : closeCrafts()) painter.drawCircle12(xyOf(c.point), n);
    // The texts get a separate pass after all circles, each list in the colour of its circles.
    // Port 0 gets no text.
    for (int list = 0; list < 2; ++list) {
      const auto& crafts = list == 0 ? openCrafts() : closeCrafts();
      if (list == 0) painter.setColor(1, 0, 1);
      else painter.setColor(1, 0.5, 0);
      for (const PositionCraft& c : crafts) {
        if (c.port == 0) continue;
        const std::wstring name = names ? getPortName(c.port, 0) : std::wstring();
        painter.drawText(craftPortText(c.port, name, names), kTextHeight, c.point.x + 2 * n, c.point.y, 0);
      }
    }
    painter.popMatrix();
  }

  if (!vision.nodes.empty()) {
    painter.setColor(0.72, 0.2, 0.1);
    painter.fillSquare(xyOf(startPoint), 2 * p);
  }
  if (height.heightId != 0) {
    painter.setColor(0.3, 0.72, 0.1);
    painter.drawSquare(xyOf(startPoint), 2 * p);
  }
  // Tests the same flags as the save above, so each save is matched by its own restore.
  if (ownMarks) painter.restoreAttributes();
  else if (keepColor) painter.restoreColor();
}

void CGlyContour::draw(const Rect2d& view, double p) const {
  if (drawPath(view, p)) drawMarks(view, p);
}

void CGlyContour::drawPolyline() const {
  if (!vertices.empty()) glyphPainter().drawPointList(vertices, GlMode::LineStrip);
}

// Pass 0 draws only the drag previews; the handles of a selected contour belong to the other
// passes.
void CGlyContour::drawHandles(int pass, double p) const {
  const Rect2d view = previewView(p);
  if (selected && pass != 0) {
    for (size_t i = elements.size(); i-- > 0;) {
      elements[i].primitive->drawHandles(view, p);
      elements[i].primitive->drawDragPreview(view, p);
    }
  }
  if (drag->previews.empty()) return;
  IGlyphPainter& painter = glyphPainter();
  // The previews keep their coordinates during a drag. Only the matrix moves them, by the way from
  // the drag's start to its current point.
  const Point2d shift = drag->point - drag->start;
  painter.pushMatrix();
  painter.translate(shift.x, shift.y, 0);
  for (const ContourElement& e : drag->previews) e.primitive->draw(view, p);
  painter.popMatrix();
}

// Draws each mark in coordinates relative to its middle point: one text row per changed axis, then
// the turning arrow.
void CGlyContour::drawAxisMarks(const std::vector<AxisChangeMark>& marks, double p) {
  if (marks.empty()) return;
  const ContourArrowShapes& shapes = arrowShapes();
  IGlyphPainter& painter = glyphPainter();
  static const wchar_t* const names[4] = {L"Z", L"A", L"B", L"C"};
  std::vector<Point2d> turn, head;
  for (size_t m = marks.size(); m-- > 0;) {
    const AxisChangeMark& mark = marks[m];
    painter.pushMatrix();
    painter.translate(mark.mid.x, mark.mid.y, 0);
    double y = 0;
    for (int axis = 0; axis < 4; ++axis) {
      // Bit 4 << axis matches the mask built in rebuildVertexBuffer, where Z is axis 2 and so bit
      // 4. Here the index starts at 0 for Z, which is why 2 is added when the values are read.
      if (!(mark.axisMask & (4 << axis))) continue;
      const double from = mark.startPos.at(2 + axis), to = mark.endPos.at(2 + axis);
      painter.drawText(names[axis], kTextHeight, 2 * p, y, 0);
      painter.drawText(axisChangeText(from, to), kTextHeight, 3.2 * p, y, 0);
      // Only changed axes advance the row, so the texts follow each other without gaps.
      y += 2 * p;
    }
    const double k = 1.5 * p;
    const bool negative = mark.sign == -1;
    turn.clear();
    for (const Point2d& q : negative ? shapes.turnNegative : shapes.turnPositive) turn.push_back(q * k);
    head.clear();
    // The head is shifted by one unit and, for a negative turn, mirrored in x. With p = 2 the
    // scale is 3, so the shape's origin lands at x = 3 or x = -3.
    for (const Point2d& q : shapes.arrowHead)
      head.push_back(negative ? Point2d{(-q.x - 1) * k, q.y * k} : Point2d{(q.x + 1) * k, q.y * k});
    painter.drawPointList(turn, GlMode::LineStrip);
    painter.drawPointList(head, GlMode::LineStrip);
    painter.popMatrix();
  }
}

// Draws the label at the start of the contour, offset by the same amount in x and y.
void CGlyContour::drawLabels(const GraphLabelRequest& request) const {
  if (elements.empty()) return;
  if (!overlaps(request.view, bounds)) return;
  const bool singlePoint = elements.size() == 1 && elements.front().primitive->type == GlyphType::Point;
  // Width plus height must exceed the minimum size, which keeps tiny contours unlabelled. A lone
  // point has no extent to measure and is exempt.
  if (!(bounds.width() + bounds.height() > request.minSize) && !singlePoint) return;
  AxisPosition s;
  getStartPosition(s);
  // The contour may reach into the view while its start lies outside; the label is then left out,
  // since it belongs to the start.
  if (!request.view.contains(xyOf(s))) return;
  glyphPainter().drawLabelText(graphLabelText(request.number, request.referrers, request.bracketKind), kTextHeight,
                               s.x + request.textOffset, s.y + request.textOffset, 0);
}

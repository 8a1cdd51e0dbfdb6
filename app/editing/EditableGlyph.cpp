/*
 * Gives the contour primitives their shared behaviour: derived lengths, drawing through the
 * painter and the exchange with the property record, plus free functions that sample an arc by
 * step angle. The base reads data that a derived class's rebuild leaves behind (vertex buffer,
 * bounds, end positions, travels), so that data has to be current before drawing or property code
 * runs. fillProperties writes the present values into the record; applyProperties compares an
 * edited record with the primitive and turns the difference into one call of translate6d or
 * scaleAxes. arcSampleStep supplies the step for arcPointsByStep, and its result of 0 makes that
 * function emit a single point.
 */
#include "app/editing/EditableGlyph.h"

#include <algorithm>
#include <cmath>

#include "app/editing/LayerStyle.h"
#include "app/model/GlyphPainter.h"

IEditableGlyph::~IEditableGlyph() = default;

void IEditableGlyph::setLengths(double xy, const AxisPosition& s, const AxisPosition& e) {
  xyLength = xy;
  zTravel = std::fabs(e.z - s.z);
  aTravel = std::fabs(e.a - s.a);
  bTravel = std::fabs(e.b - s.b);
  cTravel = std::fabs(e.c - s.c);
  // The largest travel, not the sum: 10 in x/y with 25 in z gives 25, so a pure z or rotary move
  // still has a length above 0.
  pathLength = std::max({xyLength, zTravel, aTravel, bTravel, cTravel});
}

void IEditableGlyph::shiftDerived(const Point2d& d) {
  bounds.minX += d.x;
  bounds.maxX += d.x;
  bounds.minY += d.y;
  bounds.maxY += d.y;
  for (Point2d& v : vertices.mut()) {
    v.x += d.x;
    v.y += d.y;
  }
}

void IEditableGlyph::resetCloneState() {
  layer = 0;
  selected = false;
  grab = 0;
}

void IEditableGlyph::drawStrip() const {
  IGlyphPainter& painter = glyphPainter();
  if (!selected) {
    painter.drawPointList(vertices, GlMode::LineStrip);
    return;
  }
  const LayerStipple stipple = layerStipple(layer);
  painter.enableStipple(stipple.factor, stipple.pattern);
  painter.drawPointList(vertices, GlMode::LineStrip);
  painter.disableStipple();
}

void IEditableGlyph::draw(const Rect2d& /*view*/, double /*size*/) const { drawStrip(); }

void IEditableGlyph::drawDirection(const Rect2d& /*view*/, double size, int count,
                                   bool forward) const {
  // The negated comparison also turns away a size that is not a number.
  if (count <= 0 || !(size > 0.0) || !editing::finite(size)) return;
  const long long n = static_cast<long long>(vertices.size());
  if (n < static_cast<long long>(count) + 2) return;
  const double side = bounds.maxExtent();
  if (4.0 * size > side) return;
  // At most one arrow per eight arrow sizes of the longer side, and at least one: side 100 and
  // size 2 give 50 / 8 = 6.
  const int cap = std::max(1, roundHalfAway(side / size) / 8);
  if (count >= cap) count = cap;
  // With 100 vertices and a count of 4 the step is 20 and the arrows sit at 11, 31, 51, 71 and 91,
  // so one more than count can appear.
  const long long step = std::max<long long>(1, n / (count + 1));
  IGlyphPainter& painter = glyphPainter();
  for (long long i = step / 2 + 1; i < n; i += step) {
    const Point2d& a = vertices[static_cast<size_t>(i - 1)];
    const Point2d& b = vertices[static_cast<size_t>(i)];
    if (std::fabs(b.x - a.x) > 0.01 || std::fabs(b.y - a.y) > 0.01) {
      Point2d dir = unitVector2d(b - a);
      if (!forward) dir = dir * -1.0;
      painter.drawArrowHead((a + b) * 0.5, dir, size);
    }
  }
}

bool IEditableGlyph::liesOn(const IEditableGlyph& other, double tol) const {
  std::vector<Point2d> keys;
  other.getKeyPoints(keys);
  // Only key points are tested, so a deviation between them goes unnoticed; a primitive without
  // key points passes.
  for (const Point2d& p : keys) {
    if (!hitTestPath2d(nullptr, nullptr, p, tol, false)) return false;
  }
  return true;
}

bool IEditableGlyph::applyProperties(const GraphPropRecord& values) {
  if (!editing::finiteRecord(values)) return false;
  const AxisPosition anchor = getAnchorPoint(roundHalfAway(values[GraphProp::Align]));
  AxisPosition offset;
  bool move = false;
  for (int i = 0; i < 6; ++i) {
    const double d = values[GraphProp::Coord_x + i] - anchor.at(i);
    offset.at(i) = d;
    // One axis beyond 0.005 is enough to move, and then the smaller differences of the other axes
    // are applied too.
    if (std::fabs(d) > 0.005) move = true;
  }
  // Position goes before size: when the primitive moves, the length rows are not looked at in this
  // call.
  if (move) {
    translate6d(offset);
    return true;
  }
  const AxisPosition extent{bounds.width(), bounds.height(), zTravel, aTravel, bTravel, cTravel};
  AxisPosition factors{1, 1, 1, 1, 1, 1};
  if (!computeScaleFactors(factors, extent, values)) return false;
  scaleAxes(anchor, factors);
  return true;
}

void IEditableGlyph::fillProperties(GraphPropRecord& values, GraphPropMask& mask) const {
  values[GraphProp::GraphTye] = type;
  const AxisPosition anchor = getAnchorPoint(roundHalfAway(values[GraphProp::Align]));
  for (int i = 0; i < 6; ++i) {
    values[GraphProp::Coord_x + i] = anchor.at(i);
    mask[GraphProp::Coord_x + i] = 1;
  }
  values[GraphProp::Len_x] = bounds.width();
  values[GraphProp::Len_x + 1] = bounds.height();
  // Signed differences here, unlike the absolute travels of setLengths.
  const AxisPosition d = axisSub(endPos, startPos);
  for (int i = 2; i < 6; ++i) values[GraphProp::Len_x + i] = d.at(i);
  for (int i = 0; i < 6; ++i) mask[GraphProp::Len_x + i] = 1;
}

double arcSampleStep(double radius, double chordTol, double maxStep, double maxAngleDeg) {
  if (!(radius > 0.0) || !editing::finite(radius)) return 0.0;
  double step = geo::kPi / 6.0;
  bool limited = false;
  // The first usable limit replaces the default of 30 degrees even when it is larger; later limits
  // can only lower it. Radius 10 with chord tolerance 0.01 gives about 0.089, then a longest step
  // of 0.5 gives 0.05, which wins.
  auto take = [&](double s) {
    if (s > 0.0 && editing::finite(s)) {
      step = limited ? std::min(step, s) : s;
      limited = true;
    }
  };
  if (maxAngleDeg > 0.0) take(maxAngleDeg * geo::kDegToRad);
  // Capping the tolerance at the radius keeps the cosine at 0 or above, so this limit is at most
  // half a turn.
  if (chordTol > 0.0) take(2.0 * clampedAcos(1.0 - std::min(chordTol, radius) / radius));
  if (maxStep > 0.0) take(maxStep / radius);
  return step;
}

void arcPointsByStep(std::vector<Point2d>& out, const ArcGeom& arc, double step) {
  const double s = arc.startAngle, e = arc.endAngle;
  if (std::fabs(e - s) * arc.radius < 0.001 || !(step > 0.0)) {
    out.push_back(arc.pointAtAngle(s));
    return;
  }
  // The step is a target: a sweep of 1.6 with step 0.5 becomes 3 pieces of 0.533. The floor of one
  // piece also keeps the division below from dividing by 0.
  int n = roundHalfAway(std::fabs(e - s) / step);
  if (n < 2) n = 1;
  n = std::min(n, geo::kMaxSamplePoints - 1);
  const size_t base = out.size();
  out.resize(base + static_cast<size_t>(n) + 1);
  const double d = (e - s) / n;
  for (int j = 0; j < n; ++j) out[base + j] = arc.pointAtAngle(s + j * d);
  // Taken from the end angle itself, so no rounding from the steps reaches the last point.
  out[base + n] = arc.pointAtAngle(e);
}

bool editing::finiteRecord(const GraphPropRecord& values) {
  // The rows a primitive reads.
  static const int rows[] = {GraphProp::IsLockRatio, GraphProp::Align,   GraphProp::Tilt_angle,
                             GraphProp::Radius,      GraphProp::Chenter, GraphProp::RoundR,
                             GraphProp::VertexNum,   GraphProp::OutR,    GraphProp::InR};
  for (int r : rows) {
    if (!finite(values[r])) return false;
  }
  for (int i = 0; i < 6; ++i) {
    if (!finite(values[GraphProp::Coord_x + i]) || !finite(values[GraphProp::Len_x + i])) return false;
  }
  return true;
}

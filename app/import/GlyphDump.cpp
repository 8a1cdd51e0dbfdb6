/*
 * Turns one primitive into a line of text by trying the concrete types in turn with dynamic_cast
 * and writing the fields of the first that matches. The matching branch builds a Line, which
 * begins with the kind word and a number, adds its values in a fixed order and gives up the text
 * with take(). Splines go through addSplinePoints, which samples the curve instead of listing its
 * control points. No state is kept between calls.
 */
#include "app/import/GlyphDump.h"

#include <charconv>
#include <memory>

#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"

namespace import {

namespace {

class Line {
 public:
  // The kind goes in without a tab and every later field brings its own in front, so no line ends
  // in a tab: "CIRCLE" on layer 2 starts as "CIRCLE\t2".
  explicit Line(const char* kind, int layer) : text_(kind) { add(layer); }
  void add(int v) {
    // The longest 32-bit int, -2147483648, takes 11 characters, so to_chars cannot run out of room
    // and its error code is not looked at.
    char buf[16];
    append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
  }
  // As printf's "%.9g", without its cost.
  void add(double v) {
    // Nine significant digits drop rounding noise: 0.1 + 0.2 is written as 0.3.
    char buf[64];
    append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9).ptr);
  }
  void add(const Point2d& p) {
    add(p.x);
    add(p.y);
  }
  // Moves the text out, so this is the last call on a Line.
  std::string take() { return std::move(text_); }

 private:
  void append(const char* from, const char* to) {
    text_ += '\t';
    text_.append(from, to);
  }

  std::string text_;
};

void addSplinePoints(Line& line, const CEditableSpline& s) {
  constexpr int kSteps = 32;
  const SplinePiece& def = s.definition();
  std::unique_ptr<ISpline3DAnalyer> curve(newSpline3DAnalyer());
  // Fewer than four control points never reach setNurbs; they, and curves it rejects, are sampled
  // through the spline's own pointAt below.
  if (def.controlPoints.size() >= 4 && curve->setNurbs(def.controlPoints, def.knots, 0, 3)) {
    const double t0 = curve->startParameter(), t1 = curve->endParameter();
    // The end is included, hence 33 points; from t0 = 0 to t1 = 2, i = 8 evaluates at 0.5.
    for (int i = 0; i <= kSteps; ++i) {
      const Point3d p = curve->evaluate(t0 + (t1 - t0) * i / kSteps);
      line.add(Point2d{p.x, p.y});
    }
    return;
  }
  // Also 33 points, at fractions 0 to 1, so the number of fields is the same on both ways.
  for (int i = 0; i <= kSteps; ++i) line.add(xyOf(s.pointAt(static_cast<double>(i) / kSteps)));
}

}  // namespace

std::string dumpGlyphLine(const IEditableGlyph& glyph) {
  if (const auto* p = dynamic_cast<const CEditablePoint*>(&glyph)) {
    Line line("POINT", p->layer);
    line.add(p->position().x);
    line.add(p->position().y);
    line.add(p->position().z);
    return line.take();
  }
  if (const auto* s = dynamic_cast<const CEditableSegment*>(&glyph)) {
    Line line("SEGMENT", s->layer);
    for (const AxisPosition* e : {&s->start(), &s->end()}) {
      line.add(e->x);
      line.add(e->y);
      line.add(e->z);
    }
    return line.take();
  }
  if (const auto* a = dynamic_cast<const CEditableArc*>(&glyph)) {
    Line line("ARC", a->layer);
    const ArcGeom& g = a->arc();
    line.add(g.centre);
    line.add(g.radius);
    line.add(g.startAngle);
    line.add(g.sweep());
    line.add(a->arcSpec().startPos.z);
    return line.take();
  }
  if (const auto* c = dynamic_cast<const CEditableCircle*>(&glyph)) {
    Line line("CIRCLE", c->layer);
    line.add(c->centre());
    line.add(c->radius());
    line.add(c->start().z);
    return line.take();
  }
  if (const auto* l = dynamic_cast<const CEditableLwpoly*>(&glyph)) {
    Line line("POLYLINE", l->layer);
    line.add(l->isClosed() ? 1 : 0);
    // The count precedes the vertices, so a reader knows how many triples follow. Without the cast
    // a size_t would fit the int and double overloads equally well and not compile.
    line.add(static_cast<int>(l->polyVertices().size()));
    for (const LwpolyVertex& v : l->polyVertices()) {
      line.add(v.x);
      line.add(v.y);
      line.add(v.bulge);
    }
    return line.take();
  }
  if (const auto* s = dynamic_cast<const CEditableSpline*>(&glyph)) {
    Line line("SPLINE", s->layer);
    line.add(static_cast<int>(s->definition().controlPoints.size()));
    addSplinePoints(line, *s);
    return line.take();
  }
  // The type takes the place the constructor otherwise gives the layer, so the layer follows as
  // the next field.
  Line line("OTHER", glyph.type);
  line.add(glyph.layer);
  return line.take();
}

}  // namespace import

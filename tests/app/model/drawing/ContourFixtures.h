#pragma once
// Contours built in code for the contour tests, the golden motion-path dumps and the benchmark.
#include <memory>
#include <string>
#include <vector>

#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "app/model/drawing/GlyContour.h"

namespace fixtures {

inline AxisPosition xy(double x, double y) { return {x, y, 0, 0, 0, 0}; }

inline std::unique_ptr<IEditableGlyph> seg(const AxisPosition& a, const AxisPosition& b) {
  return std::make_unique<CEditableSegment>(a, b);
}

inline std::unique_ptr<IEditableGlyph> arc(const Point2d& centre, double r, double a0, double a1,
                                           const AxisPosition& start = {}, const AxisPosition& end = {}) {
  return std::make_unique<CEditableArc>(ArcSpec{ArcGeom::make(centre, r, a0, a1), start, end});
}

// Appends every primitive; each must be taken.
inline std::unique_ptr<CGlyContour> chain(std::vector<std::unique_ptr<IEditableGlyph>> parts) {
  auto c = std::make_unique<CGlyContour>(0.01);
  for (auto& p : parts) c->appendElement(p, false);
  c->update();
  return c;
}

// Counter-clockwise square from (0, 0), one segment per side.
inline std::unique_ptr<CGlyContour> square(double side) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(seg(xy(0, 0), xy(side, 0)));
  parts.push_back(seg(xy(side, 0), xy(side, side)));
  parts.push_back(seg(xy(side, side), xy(0, side)));
  parts.push_back(seg(xy(0, side), xy(0, 0)));
  return chain(std::move(parts));
}

// Segment (0,0)-(10,0), then an arc stored from (20,10) back to (10,0) (used reversed), then a
// segment stored from (30,10) back to (20,10) (used reversed).
inline std::unique_ptr<CGlyContour> reversedChain() {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(seg(xy(0, 0), xy(10, 0)));
  parts.push_back(arc({10, 10}, 10, 0.0, -geo::kHalfPi, xy(20, 10), xy(10, 0)));
  parts.push_back(seg(xy(30, 10), xy(20, 10)));
  return chain(std::move(parts));
}

inline std::unique_ptr<CGlyContour> circle(double r) {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(std::make_unique<CEditableCircle>(Point2d{0, 0}, r, xy(r, 0)));
  return chain(std::move(parts));
}

// Open polyline with a bulged edge: (0,0) -> (10,0) straight, a half circle to (10,10), back to (0,10).
inline std::unique_ptr<CGlyContour> bulgePolyline() {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(std::make_unique<CEditableLwpoly>(
      LwpolyRecord{{{0, 0, 0}, {1, 10, 0}, {0, 10, 10}, {0, 0, 10}}, 0, {0, 0, 2, 0, 0, 0}}));
  return chain(std::move(parts));
}

inline std::unique_ptr<IEditableGlyph> splineThrough(std::vector<Point3d> points, const AxisPosition& start,
                                                     const AxisPosition& end) {
  SplinePiece fit;
  fit.fitPoints = std::move(points);
  fit.degree = 3;
  auto s = std::make_unique<CEditableSpline>();
  s->setSpline(fit, start, end);
  return s;
}

inline std::unique_ptr<CGlyContour> spline() {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(splineThrough({{0, 0, 0}, {10, 8, 0}, {20, -4, 0}, {30, 5, 0}}, xy(0, 0), xy(30, 5)));
  return chain(std::move(parts));
}

// A closed 100 x 50 rectangle from (0, 0) as one polyline, 300 mm.
inline std::unique_ptr<CGlyContour> rectanglePolyline() {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(std::make_unique<CEditableLwpoly>(
      LwpolyRecord{{{0, 0, 0}, {0, 100, 0}, {0, 100, 50}, {0, 0, 50}}, 1, {0, 0, 0, 0, 0, 0}}));
  return chain(std::move(parts));
}

// Two elements, 290 and 10 mm: an open polyline (0,0) (0,-140) (10,-140) (10,0), then the
// segment back to (0, 0).
inline std::unique_ptr<CGlyContour> longAndShort() {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(std::make_unique<CEditableLwpoly>(
      LwpolyRecord{{{0, 0, 0}, {0, 0, -140}, {0, 10, -140}, {0, 10, 0}}, 0, {0, 0, 0, 0, 0, 0}}));
  parts.push_back(seg(xy(10, 0), xy(0, 0)));
  return chain(std::move(parts));
}

// Segments whose z and a change along the path.
inline std::unique_ptr<CGlyContour> changingAxes() {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(seg({0, 0, 0, 0, 0, 0}, {10, 0, 5, 0, 0, 0}));
  parts.push_back(seg({10, 0, 5, 0, 0, 0}, {10, 10, 5, 30, 0, 0}));
  parts.push_back(arc({10, 20}, 10, -geo::kHalfPi, 0.0, {10, 10, 5, 30, 0, 0}, {20, 20, 0, 90, 0, 0}));
  return chain(std::move(parts));
}

inline std::unique_ptr<CGlyContour> onePoint() {
  std::vector<std::unique_ptr<IEditableGlyph>> parts;
  parts.push_back(std::make_unique<CEditablePoint>(AxisPosition{5, 6, 7, 8, 9, 10}));
  return chain(std::move(parts));
}

}  // namespace fixtures

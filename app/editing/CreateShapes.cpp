/*
 * Turns clicks and cursor moves into vertices, ellipse values or fit points, and in the end into
 * an editable primitive. In the tools with a fixed number of points, clickCount_ says which point
 * comes next; a usable input updates the geometry and the preview, a refused one leaves the count
 * alone. The free polyline and the spline instead keep a rubber point at the end of their list
 * while committed_ is false: a move shifts it, a click fixes it and createGlyph drops it.
 * Rectangle, polygon and star tools compute their vertices from the stored points and share the
 * polyline's createGlyph.
 */
#include "app/editing/CreateShapes.h"

#include <algorithm>
#include <cmath>

#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "app/model/GlyphPainter.h"
#include "app/spline/SplineAnalyer.h"

using geo::kPi;
using geo::kTwoPi;

namespace {

// 3 to 360 sides or points.
int clampCorners(int n) { return n < 4 ? 3 : std::min(n, 360); }

// Rotates an offset counter-clockwise about the origin, so callers subtract the centre first and
// add it back afterwards.
Point2d turned(const Point2d& v, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// The record starts with the bulge, hence the swapped order. A bulge belongs to the piece that
// leaves its vertex, not the one that arrives.
LwpolyVertex vertexAt(const Point2d& p, double bulge = 0.0) { return {bulge, p.x, p.y}; }

}  // namespace

// ---- Polyline ----

CCreateLwploy::CCreateLwploy() : ICreateGlyph(GlyphType::Lwpoly) {}

// committed_ stays false here although there is no rubber vertex; createGlyph therefore looks at
// the shape kind before it drops one.
CCreateLwploy::CCreateLwploy(int shapeKind, size_t count)
    : ICreateGlyph(GlyphType::Lwpoly), vertices_(count), closed_(1), shapeKind_(shapeKind) {}

void CCreateLwploy::tessellatePreview(double tol) {
  tessellateBulgeList(previewPoints_, vertices_, closed_, tol, 10);
}

// Joins the vertices by straight lines and ignores bulges, so it suits only shapes whose pieces
// are all straight. The rounded rectangle goes through tessellatePreview instead.
void CCreateLwploy::outlinePreview() {
  previewPoints_.clear();
  for (const LwpolyVertex& v : vertices_) previewPoints_.push_back(v.point());
  if (!vertices_.empty()) previewPoints_.push_back(vertices_.front().point());
}

// Expects the end vertex to be in the list already: the piece runs from vertex n-2 to n-1, and n-3
// supplies the incoming one. The caller stores the result at n-2.
double CCreateLwploy::nextBulge() const {
  const size_t n = vertices_.size();
  if (!arcMode_ || n < 2) return 0.0;
  Point2d direction{1, 0};
  if (n >= 3) {
    const LwpolyVertex& a = vertices_[n - 3];
    const LwpolyVertex& b = vertices_[n - 2];
    ArcGeom incoming;
    if (std::fabs(a.bulge) >= 1e-8 && arcFromBulge(incoming, a.point(), b.point(), a.bulge)) {
      // The tangent at the end of the incoming arc is its end radius turned by 90 degrees, to the
      // left for a counter-clockwise arc and to the right for a clockwise one.
      const double g = incoming.endAngle > incoming.startAngle ? 1.0 : -1.0;
      direction = {-g * std::sin(incoming.endAngle), g * std::cos(incoming.endAngle)};
    } else {
      const Point2d chord = b.point() - a.point();
      const double length = length2d(chord);
      // A chord too short to have a direction leaves the +x default in place.
      if (length >= 1e-8) direction = chord * (1.0 / length);
    }
  }
  ArcGeom arc;
  // A vertex on the incoming tangent: a straight piece.
  if (!tangentArc(arc, vertices_[n - 2].point(), vertices_[n - 1].point(), direction)) return 0.0;
  // A bulge is the tangent of a quarter of the sweep: a quarter circle gives tan(pi/8) = 0.414, a
  // half circle 1. Sweeps near a full turn grow without bound, so a value that is not finite falls
  // back to a straight piece.
  const double bulge = std::tan((arc.endAngle - arc.startAngle) / 4.0);
  return std::isfinite(bulge) ? bulge : 0.0;
}

void CCreateLwploy::addPoint(const Point2d& p) {
  const size_t n = vertices_.size();
  // Until a move has added a rubber vertex, another click replaces the start point.
  if (n <= 1) {
    vertices_ = {vertexAt(p)};
  } else if (committed_) {
    if (inClickSquare(p, vertices_.back().point())) return;
    vertices_.push_back(vertexAt(p));
    // n is the size before the push, so n-1 is the former last vertex, where the new piece starts.
    vertices_[n - 1].bulge = nextBulge();
  } else {
    // The last vertex is the rubber one, so the click is measured against the clicked vertex
    // before it. It then takes the rubber vertex's place instead of adding another.
    if (inClickSquare(p, vertices_[n - 2].point())) return;
    vertices_.back().x = p.x;
    vertices_.back().y = p.y;
    vertices_[n - 2].bulge = nextBulge();
  }
  previewReady_ = true;
  committed_ = true;
  tessellatePreview(0.01);
  ++clickCount_;
}

void CCreateLwploy::movePoint(const Point2d& p) {
  const size_t n = vertices_.size();
  if (n < 1 || inClickSquare(p, vertices_.back().point())) return;
  if (committed_) {
    vertices_.push_back(vertexAt(p));
    vertices_[n - 1].bulge = nextBulge();
    committed_ = false;
  } else {
    if (n < 2 || inClickSquare(p, vertices_[n - 2].point())) return;
    vertices_.back().x = p.x;
    vertices_.back().y = p.y;
    vertices_[n - 2].bulge = nextBulge();
  }
  previewReady_ = true;
  tessellatePreview(0.01);
}

void CCreateLwploy::close() {
  if (vertices_.empty()) return;
  closed_ = 1;
  if (!committed_ && vertices_.size() >= 2) vertices_.pop_back();
  const LwpolyVertex first = vertices_.front();
  // The first vertex is appended for a moment because nextBulge looks at the last piece in the
  // list. The bulge lands on the real last vertex and survives the pop.
  vertices_.push_back(first);
  vertices_[vertices_.size() - 2].bulge = nextBulge();
  vertices_.pop_back();
  committed_ = true;
  tessellatePreview(0.01);
}

std::unique_ptr<IEditableGlyph> CCreateLwploy::createGlyph() {
  // Only the free polyline can end in a rubber vertex. The fixed shapes also have committed_
  // false, and without the kind test they would lose a real corner.
  if (shapeKind_ == LwpolyShape::Free && !committed_ && vertices_.size() >= 2) {
    vertices_.pop_back();
    committed_ = true;
  }
  auto poly = std::make_unique<CEditableLwpoly>();
  if (!poly->setVerticesAndStart(vertices_, closed_, AxisPosition{})) return nullptr;
  poly->setShapeKind(shapeKind_);
  // Fewer than two distinct vertices make no polyline.
  if (poly->polyVertices().size() < 2) return nullptr;
  return poly;
}

void CCreateLwploy::drawPreview(const Rect2d&, double) { drawPreviewPoints(); }

// ---- Rectangles ----

CCreateRect::CCreateRect() : CCreateLwploy(LwpolyShape::Rectangle, 4) {}

CCreateRect::CCreateRect(size_t count) : CCreateLwploy(LwpolyShape::Rectangle, count) {}

// A clicked corner needs both width and height, a typed one only an offset in one direction. With
// a minimum distance of 0.1, an offset of (5, 0.05) is refused as a click and accepted when typed.
bool CCreateRect::cornerUsable(const Point2d& p, bool typed) const {
  if (typed) return !inClickSquare(p, first_);
  return std::fabs(p.x - first_.x) >= minClickDistance_ && std::fabs(p.y - first_.y) >= minClickDistance_;
}

void CCreateRect::cornerInput(const Point2d& p, bool typed) {
  if (clickCount_ == 0) {
    first_ = p;
    clickCount_ = 1;
    previewReady_ = false;
  } else if (clickCount_ == 1) {
    if (!cornerUsable(p, typed)) return;
    second_ = p;
    updateRect();
    clickCount_ = 2;
    previewReady_ = true;
  }
}

// The order is counter-clockwise when the second corner lies up and right or down and left of the
// first, otherwise clockwise. radiusInput relies on this for the sign of its bulges.
void CCreateRect::updateRect() {
  vertices_ = {vertexAt(first_), vertexAt({second_.x, first_.y}), vertexAt(second_), vertexAt({first_.x, second_.y})};
  outlinePreview();
}

void CCreateRect::addPoint(const Point2d& p) { cornerInput(p, false); }

void CCreateRect::addTypedPoint(double x, double y) { cornerInput({x, y}, true); }

void CCreateRect::movePoint(const Point2d& p) {
  if (clickCount_ != 1 || !cornerUsable(p, false)) return;
  second_ = p;
  updateRect();
  previewReady_ = true;
}

// The eight vertices exist for good only from the radius step on; until then updateRect replaces
// them with the four plain corners.
CCreateRoundRect::CCreateRoundRect() : CCreateRect(8) {}

// The radius is the distance from the second corner, capped so that opposite roundings cannot
// overlap: for corners (0, 0) and (10, 4), a point 3 away gives 2. Moves and clicks both come
// here, and only addPoint advances the count.
bool CCreateRoundRect::radiusInput(const Point2d& p) {
  const double r = std::min(distance2d(p, second_),
                            0.5 * std::min(std::fabs(second_.x - first_.x), std::fabs(second_.y - first_.y)));
  // Written as a negation so that a distance that is not a number is refused too.
  if (!(r >= 0.02)) return false;
  radius_ = r;
  const Point2d& c1 = first_;
  const Point2d& c2 = second_;
  const double sx = c2.x > c1.x ? 1.0 : (c2.x < c1.x ? -1.0 : 0.0);
  const double sy = c2.y > c1.y ? 1.0 : (c2.y < c1.y ? -1.0 : 0.0);
  // Each rounding is a quarter turn, so its bulge is tan(pi/8). The sign follows the direction in
  // which the corners run.
  const double b = std::tan(kPi / 8.0) * sx * sy;
  // Two vertices per corner, where the straight sides end and begin. The one that starts the
  // rounding carries the bulge, the other starts a straight side. From (0, 0) to (10, 4) with
  // radius 1, the list begins (1, 0), (9, 0), (10, 1).
  vertices_ = {vertexAt({c1.x + sx * r, c1.y}), vertexAt({c2.x - sx * r, c1.y}, b),
               vertexAt({c2.x, c1.y + sy * r}), vertexAt({c2.x, c2.y - sy * r}, b),
               vertexAt({c2.x - sx * r, c2.y}), vertexAt({c1.x + sx * r, c2.y}, b),
               vertexAt({c1.x, c2.y - sy * r}), vertexAt({c1.x, c1.y + sy * r}, b)};
  tessellatePreview(tolerance_);
  previewReady_ = true;
  return true;
}

void CCreateRoundRect::addPoint(const Point2d& p) {
  if (clickCount_ < 2) {
    cornerInput(p, false);
  } else if (clickCount_ == 2 && radiusInput(p)) {
    clickCount_ = 3;
  }
}

void CCreateRoundRect::movePoint(const Point2d& p) {
  if (clickCount_ < 2) {
    CCreateRect::movePoint(p);
  } else if (clickCount_ == 2) {
    radiusInput(p);
  }
}

// The typed corners follow the click rule.
void CCreateRoundRect::addTypedPoint(double x, double y) { addPoint({x, y}); }

// ---- Polygon ----

CCreatePolygon::CCreatePolygon(int sides)
    : CCreateLwploy(LwpolyShape::Polygon, static_cast<size_t>(clampCorners(sides))), sides_(clampCorners(sides)) {}

// The chosen corner is vertex 0 and the others are its turned copies, so it sets both size and
// rotation. Four sides about (0, 0) with corner (1, 0) give (1, 0), (0, 1), (-1, 0), (0, -1).
void CCreatePolygon::update() {
  const Point2d d = corner_ - centre_;
  for (int i = 0; i < sides_; ++i) vertices_[static_cast<size_t>(i)] = vertexAt(centre_ + turned(d, kTwoPi * i / sides_));
  outlinePreview();
}

// Moves pass click as false: they can reshape the preview once the centre is set, but never set
// the centre or advance the count.
void CCreatePolygon::input(const Point2d& p, bool typed, bool click) {
  if (clickCount_ == 0) {
    if (!click) return;
    centre_ = p;
    clickCount_ = 1;
    previewReady_ = !typed;
  } else if (clickCount_ == 1) {
    if (inClickSquare(p, centre_)) return;
    corner_ = p;
    update();
    if (click) clickCount_ = 2;
    previewReady_ = true;
  }
}

void CCreatePolygon::addPoint(const Point2d& p) { input(p, false, true); }
void CCreatePolygon::movePoint(const Point2d& p) { input(p, false, false); }
void CCreatePolygon::addTypedPoint(double x, double y) { input({x, y}, true, true); }

// ---- Star ----

CCreateStar::CCreateStar(int points)
    : CCreateLwploy(LwpolyShape::Star, 2 * static_cast<size_t>(clampCorners(points))), points_(clampCorners(points)) {}

// Outer vertices take the even slots and inner ones the odd slots, half a step further round. The
// division needs outer_ to differ from centre_, which the click square test before each assignment
// ensures.
void CCreateStar::update() {
  const Point2d d = outer_ - centre_;
  const Point2d u = d * (innerRadius_ / length2d(d));
  for (int i = 0; i < points_; ++i) {
    vertices_[static_cast<size_t>(2 * i)] = vertexAt(centre_ + turned(d, kTwoPi * i / points_));
    vertices_[static_cast<size_t>(2 * i + 1)] = vertexAt(centre_ + turned(u, kTwoPi * (i + 0.5) / points_));
  }
  outlinePreview();
}

void CCreateStar::input(const Point2d& p, bool typed) {
  if (clickCount_ == 0) {
    centre_ = p;
    clickCount_ = 1;
    previewReady_ = !typed;
  } else if (clickCount_ == 1) {
    if (inClickSquare(p, centre_)) return;
    outer_ = p;
    // Every inner vertex on the line between its two outer neighbours.
    const double n = points_;
    // Equals R * cos(2 pi / n) / cos(pi / n), which puts an inner vertex on the chord between
    // outer vertices two steps apart. Five points give 0.382 R, the classic pentagram.
    innerRadius_ = distance2d(centre_, p) * std::sin(kPi / 2 - kTwoPi / n) / std::sin(kPi / n + kPi / 2);
    update();
    clickCount_ = 2;
    previewReady_ = true;
  } else if (clickCount_ == 2) {
    if (inClickSquare(p, centre_)) return;
    // Only the distance counts, not the direction, and nothing limits it to the outer radius.
    innerRadius_ = distance2d(centre_, p);
    update();
    clickCount_ = 3;
    previewReady_ = true;
  }
}

void CCreateStar::addPoint(const Point2d& p) { input(p, false); }
void CCreateStar::addTypedPoint(double x, double y) { input({x, y}, true); }

// Stores the same values as a click but leaves the count, so the next click overwrites them.
void CCreateStar::movePoint(const Point2d& p) {
  if (clickCount_ == 1) {
    if (inClickSquare(p, centre_)) return;
    outer_ = p;
    const double n = points_;
    innerRadius_ = distance2d(centre_, p) * std::sin(kPi / 2 - kTwoPi / n) / std::sin(kPi / n + kPi / 2);
  } else if (clickCount_ == 2) {
    if (isNear2d(p, centre_, 0.02)) return;
    innerRadius_ = distance2d(centre_, p);
  } else {
    return;
  }
  update();
  previewReady_ = true;
}

// ---- Ellipse ----

CCreateEllipse::CCreateEllipse() : ICreateGlyph(GlyphType::EllipseArc) {
  // A full unit circle at the origin. Its ratio of 1 makes the preview after the second click a
  // circle, until a third point changes it.
  ellipse_ = EllipseGeom{0.0, 0.0, 1.0, 0.0, 1.0, 0.0, kTwoPi};
}

void CCreateEllipse::tessellatePreview(double tol) {
  const double major = std::hypot(ellipse_.majorX, ellipse_.majorY);
  // The length given to the cap is the circumference of a circle on the larger half axis, never
  // less than the ellipse's own. The ratio can exceed 1, hence the max.
  tessellateEllipse(previewPoints_, ellipse_, tol, 10, previewCap(kTwoPi * major * std::max(1.0, ellipse_.ratio)));
}

void CCreateEllipse::input(const Point2d& p, bool typed) {
  if (clickCount_ == 0) {
    ellipse_.centreX = p.x;
    ellipse_.centreY = p.y;
    if (!typed) cursor_ = p;
    clickCount_ = 1;
  } else if (clickCount_ == 1) {
    if (inClickSquare(p, centre())) {
      previewReady_ = false;
      return;
    }
    ellipse_.majorX = p.x - ellipse_.centreX;
    ellipse_.majorY = p.y - ellipse_.centreY;
    cursor_ = p;
    tessellatePreview(typed ? tolerance_ : 0.01);
    clickCount_ = 2;
    previewReady_ = true;
  } else if (clickCount_ == 2) {
    if (inClickSquare(p, centre())) {
      previewReady_ = false;
      return;
    }
    // The ratio is minor to major half axis: with a major half axis of 4, a point 2 from the
    // centre gives 0.5, whatever its direction.
    ellipse_.ratio = distance2d(centre(), p) / std::hypot(ellipse_.majorX, ellipse_.majorY);
    cursor_ = p;
    tessellatePreview(tolerance_);
    clickCount_ = 3;
    previewReady_ = true;
  }
}

void CCreateEllipse::addPoint(const Point2d& p) { input(p, false); }
void CCreateEllipse::addTypedPoint(double x, double y) { input({x, y}, true); }

// While the major axis is being chosen no curve is tessellated, so only the grey line follows the
// cursor.
void CCreateEllipse::movePoint(const Point2d& p) {
  if (clickCount_ == 1) {
    if (inClickSquare(p, centre())) return;
    ellipse_.majorX = p.x - ellipse_.centreX;
    ellipse_.majorY = p.y - ellipse_.centreY;
  } else if (clickCount_ == 2) {
    if (inClickSquare(p, centre())) return;
    ellipse_.ratio = distance2d(centre(), p) / std::hypot(ellipse_.majorX, ellipse_.majorY);
    tessellatePreview(tolerance_);
  } else {
    return;
  }
  cursor_ = p;
  previewReady_ = true;
}

void CCreateEllipse::drawPreview(const Rect2d&, double) {
  if (!previewReady_) return;
  drawPreviewPoints();
  if (clickCount_ < 1) return;
  IGlyphPainter& painter = glyphPainter();
  painter.saveAttributes();
  painter.setColor(0.4, 0.4, 0.4);
  painter.drawLine(centre(), cursor_);
  if (clickCount_ == 2) painter.drawLine(centre(), centre() + Point2d{ellipse_.majorX, ellipse_.majorY});
  painter.restoreAttributes();
}

std::unique_ptr<IEditableGlyph> CCreateEllipse::createGlyph() {
  auto spline = std::make_unique<CEditableSpline>();
  if (!spline->setFromEllipse(ellipse_, AxisPosition{}, AxisPosition{})) return nullptr;
  return spline;
}

// ---- Spline ----

CCreateSpline::CCreateSpline() : ICreateGlyph(GlyphType::Spline) {}

// Compares with the last kept point, not the direct predecessor, so a slow creep is thinned and
// not lost: of x = 0, 0.0006 and 0.0012 only the middle one goes. A closing point equal to the
// first stays, as only neighbours are compared.
void CCreateSpline::removeNearDuplicates() {
  std::vector<Point2d>& points = definition_.fitPoints;
  if (points.empty()) return;
  std::vector<Point2d> kept{points.front()};
  for (size_t i = 1; i < points.size(); ++i)
    if (!isNear2d(points[i], kept.back(), 0.001)) kept.push_back(points[i]);
  // A dropped rubber point leaves a clicked one last.
  if (!(kept.back() == points.back())) committed_ = true;
  points = std::move(kept);
}

void CCreateSpline::dropRubberPoint() {
  if (committed_ || definition_.fitPoints.empty()) return;
  definition_.fitPoints.pop_back();
  committed_ = true;
}

void CCreateSpline::rebuildPreview() {
  previewPoints_.clear();
  std::vector<Point2d>& points = definition_.fitPoints;
  if (points.size() < 2) return;
  if (points.size() > 2) removeNearDuplicates();
  // Tested after the clean-up, which may have left two points or fewer; these are shown as they
  // are, without a fit.
  if (points.size() <= 2) {
    previewPoints_ = points;
    return;
  }
  std::unique_ptr<ISpline2DAnalyer> analyser(newSpline2DAnalyer());
  if (!analyser->fit(points, nullptr, nullptr, 3)) return;
  // Samples 1 mm apart, fewer on a curve longer than the preview's point budget.
  const double length = analyser->length();
  // With a pixel size of 5, a curve 1000 long may have 200 segments, so the step becomes 5.
  const double step = std::max(1.0, length / previewCap(length));
  std::vector<SplineSample2d> samples;
  if (!analyser->sample(samples, step, 1.0)) return;
  previewPoints_.reserve(samples.size());
  for (const SplineSample2d& s : samples) previewPoints_.push_back({s.x, s.y});
}

void CCreateSpline::addPoint(const Point2d& p) {
  std::vector<Point2d>& points = definition_.fitPoints;
  if (points.size() < 2) {
    points = {p};
    previewReady_ = true;
    committed_ = true;
    previewPoints_.clear();
    ++clickCount_;
    return;
  }
  if (committed_) {
    if (inClickSquare(p, points.back())) return;
    points.push_back(p);
  } else {
    if (inClickSquare(p, points[points.size() - 2])) return;
    points.back() = p;
  }
  previewReady_ = true;
  committed_ = true;
  rebuildPreview();
  ++clickCount_;
}

void CCreateSpline::movePoint(const Point2d& p) {
  std::vector<Point2d>& points = definition_.fitPoints;
  if (points.empty()) return;
  if (committed_) {
    if (inClickSquare(p, points.back())) return;
    points.push_back(p);
    committed_ = false;
  } else {
    if (points.size() < 2 || inClickSquare(p, points[points.size() - 2])) return;
    points.back() = p;
  }
  previewReady_ = true;
  // Must follow the change of committed_, because the clean-up inside may drop the rubber point
  // and set the flag back to true.
  rebuildPreview();
}

// A single clicked point with a rubber point ends up as two equal points, which createGlyph
// reduces to one and so returns none.
void CCreateSpline::close() {
  std::vector<Point2d>& points = definition_.fitPoints;
  if (points.size() <= 1) return;
  dropRubberPoint();
  const Point2d first = points.front();
  points.push_back(first);
  committed_ = true;
  rebuildPreview();
}

void CCreateSpline::drawPreview(const Rect2d&, double) { drawPreviewPoints(); }

std::unique_ptr<IEditableGlyph> CCreateSpline::createGlyph() {
  dropRubberPoint();
  removeNearDuplicates();
  const std::vector<Point2d>& points = definition_.fitPoints;
  if (points.size() < 2) return nullptr;
  // Two points make a straight line, so a plain segment is returned and no fit is needed.
  if (points.size() == 2) {
    auto segment = std::make_unique<CEditableSegment>();
    if (!segment->setEnds(AxisPosition{points[0].x, points[0].y, 0, 0, 0, 0},
                          AxisPosition{points[1].x, points[1].y, 0, 0, 0, 0})) {
      return nullptr;
    }
    return segment;
  }
  std::unique_ptr<ISpline2DAnalyer> analyser(newSpline2DAnalyer());
  if (!analyser->fit(points, nullptr, nullptr, 3)) return nullptr;
  NurbsCurve2d curve;
  curve.knots = analyser->knots();
  curve.controlPoints = analyser->controlPoints();
  curve.fitPoints = points;
  curve.degree = 3;
  curve.flags = 0;
  auto spline = std::make_unique<CEditableSpline>();
  if (!spline->setFitPointsWithTangents(curve, AxisPosition{}, AxisPosition{})) return nullptr;
  return spline;
}

/*
 * Collects clicks, cursor moves and typed coordinates until a point, segment, arc or circle is
 * defined, shows it meanwhile, and builds the editable glyph from it. clickCount_ is the state of
 * each tool: the add methods advance it, while the move methods only reshape what is still open.
 * previewReady_ gates the drawing, and previewPoints_ holds the curve as last tessellated.
 * createGlyph reads the stored geometry and returns null when the glyph refuses it.
 */
#include "app/editing/CreateGlyph.h"

#include <algorithm>
#include <cmath>

#include "app/editing/BulgeGeometry.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "app/model/GlyphPainter.h"

using geo::kTwoPi;

namespace {

AxisPosition at(const Point2d& p) { return AxisPosition{p.x, p.y, 0, 0, 0, 0}; }

}  // namespace

// ---- ICreateGlyph ----

ICreateGlyph::~ICreateGlyph() = default;

// Null means that no tool follows; CCreateSegment overrides this to chain segments.
std::unique_ptr<ICreateGlyph> ICreateGlyph::nextTool() { return nullptr; }

// By default a typed point counts as a click; tools whose typed input behaves differently override
// this.
void ICreateGlyph::addTypedPoint(double x, double y) { addPoint({x, y}); }

void ICreateGlyph::updateTolerance(const Rect2d& box) {
  const double side = std::max(box.width(), box.height());
  // The tolerance grows with the longer side of the view: 20 gives 0.012, 100 gives 0.3.
  tolerance_ = side < 40.0 ? 0.0006 * side : 0.003 * side;
}

void ICreateGlyph::drawCentreCross(const Point2d& p, double size) const {
  IGlyphPainter& painter = glyphPainter();
  painter.saveAttributes();
  painter.setColor(0.1, 0.8, 0.1);
  painter.drawLine({p.x - size / 2, p.y}, {p.x + size / 2, p.y});
  painter.drawLine({p.x, p.y - size / 2}, {p.x, p.y + size / 2});
  painter.restoreAttributes();
}

// Builds the angle guide: a horizontal reference line as long as the distance to the cursor, and
// the arc from it to the cursor. With the anchor at (0,0) and the cursor at (0,5), the line ends
// at (5,0) and the arc is a quarter turn of radius 5. A cursor on the anchor has no angle, hence
// no guide.
std::optional<ICreateGlyph::Guide> ICreateGlyph::guideGeometry(const Point2d& cursor) const {
  const double r = distance2d(anchor_, cursor);
  if (!(r >= 0.00001)) return std::nullopt;
  Guide g;
  g.reference = {anchor_, anchor_ + Point2d{r, 0}};
  g.arc = ArcGeom::make(anchor_, r, 0.0, signedAngle2d({1, 0}, cursor - anchor_));
  return g;
}

void ICreateGlyph::drawGuide(const Point2d& cursor) {
  const std::optional<Guide> g = guideGeometry(cursor);
  if (!g) return;
  IGlyphPainter& painter = glyphPainter();
  painter.saveAttributes();
  painter.enableStipple(2, 0xAAAA);
  painter.setColor(0.9, 0.9, 0);
  painter.setLineWidth(1);
  painter.drawLine(anchor_, cursor);
  painter.drawLine(g->reference.start, g->reference.end);
  std::vector<Point2d> arc;
  tessellateArcCapped(arc, g->arc, tolerance_, 10, previewCap(g->arc.radius * std::fabs(g->arc.sweep())));
  painter.drawPointList(arc, GlMode::LineStrip);
  painter.disableStipple();
  painter.restoreAttributes();
}

// The tools use this to ignore a click or move that falls on a point they already hold, which
// would give a shape without extent.
bool ICreateGlyph::inClickSquare(const Point2d& p, const Point2d& ref) const {
  return isNear2d(p, ref, minClickDistance_);
}

// Allows one segment per pixel of curve length, but at least 16. Length 50 at pixel size 0.5 gives
// 100; length 3 gives 6 and is raised to 16. An unset pixel size or a NaN length gives the
// maximum.
int ICreateGlyph::previewCap(double length) const {
  if (!(pixelSize_ > 0.0) || !(length >= 0.0)) return kMaxPreviewPoints;
  const double perPixel = std::ceil(length / pixelSize_);
  // Clamping happens in double, so a huge ratio cannot overflow the conversion to int.
  return static_cast<int>(std::clamp(perPixel, 16.0, static_cast<double>(kMaxPreviewPoints)));
}

void ICreateGlyph::drawPreviewPoints() const {
  if (previewReady_) glyphPainter().drawPointList(previewPoints_, GlMode::LineStrip);
}

void ICreateGlyph::drawGreyLine(const Point2d& a, const Point2d& b) {
  IGlyphPainter& painter = glyphPainter();
  painter.saveAttributes();
  painter.setColor(0.4, 0.4, 0.4);
  painter.drawLine(a, b);
  painter.restoreAttributes();
}

// ---- Point ----

std::unique_ptr<IEditableGlyph> CCreatePoint::createGlyph() {
  auto point = std::make_unique<CEditablePoint>();
  if (!point->setPosition(at(point_))) return nullptr;
  return point;
}

void CCreatePoint::drawPreview(const Rect2d&, double catchSize) {
  if (previewReady_) glyphPainter().fillSquare(point_, catchSize * 0.5);
}

void CCreatePoint::addPoint(const Point2d& p) {
  // One point completes this tool; further ones are ignored because the count stays at 1.
  if (clickCount_ != 0) return;
  point_ = p;
  clickCount_ = 1;
}

void CCreatePoint::addTypedPoint(double x, double y) {
  if (clickCount_ != 0) return;
  point_ = {x, y};
  // The typed path marks the preview ready itself, whereas addPoint leaves the flag as it was.
  previewReady_ = true;
  clickCount_ = 1;
}

// ---- Segment ----

std::unique_ptr<CCreateSegment> CCreateSegment::continuingFrom(const Point2d& start) {
  // The new tool starts as if its first click had been made, so the next point it accepts becomes
  // the end.
  auto tool = std::make_unique<CCreateSegment>();
  tool->start_ = start;
  tool->anchor_ = start;
  tool->clickCount_ = 1;
  return tool;
}

// Chains segments by starting the next one at this one's end, so it makes sense only once end_ is
// set. The click distance and pixel size are carried over because a fresh tool does not know them.
std::unique_ptr<ICreateGlyph> CCreateSegment::nextTool() {
  auto next = continuingFrom(end_);
  next->minClickDistance_ = minClickDistance_;
  next->pixelSize_ = pixelSize_;
  return next;
}

std::unique_ptr<IEditableGlyph> CCreateSegment::createGlyph() {
  auto segment = std::make_unique<CEditableSegment>();
  if (!segment->setEnds(at(start_), at(end_))) return nullptr;
  return segment;
}

void CCreateSegment::drawPreview(const Rect2d&, double) {
  if (previewReady_) glyphPainter().drawLine(start_, end_);
}

void CCreateSegment::addPoint(const Point2d& p) {
  if (clickCount_ == 0) {
    start_ = p;
    anchor_ = p;
    clickCount_ = 1;
  } else if (clickCount_ == 1) {
    // A second click too close to the start is refused and the tool goes on waiting for an end
    // point.
    if (inClickSquare(p, start_)) {
      previewReady_ = false;
      return;
    }
    end_ = p;
    clickCount_ = 2;
    previewReady_ = true;
  }
}

void CCreateSegment::movePoint(const Point2d& p) {
  if (clickCount_ != 1) return;
  // Cleared first, so that a cursor back near the start hides the line instead of leaving the old
  // one on screen.
  previewReady_ = false;
  if (inClickSquare(p, start_)) return;
  end_ = p;
  previewReady_ = true;
}

// ---- Arcs ----

std::unique_ptr<IEditableGlyph> CCreateArc::createGlyph() {
  // The copy keeps the preview arc unchanged. The end points are refreshed after the start has
  // been normalised, so that they belong to the final angles.
  ArcGeom a = arc_;
  a.normalizeStart();
  a.updateEndPoints();
  auto arc = std::make_unique<CEditableArc>();
  if (!arc->setArc(ArcSpec{a, AxisPosition{}, AxisPosition{}})) return nullptr;
  return arc;
}

void CCreateArc::tessellateArcPreview() {
  tessellateArcCapped(previewPoints_, arc_, tolerance_, 10, previewCap(arc_.radius * std::fabs(arc_.sweep())));
}

// The state machine the three-point arc and circle share: first point, second point (which
// follows the cursor until clicked), third point (the shape follows the cursor until clicked).
template <class Tool>
void threePointAdd(Tool& t, const Point2d& p, bool typed) {
  // Each accepted point moves the tool one stage on, and a refused one leaves the stage as it is,
  // so the user can simply try again. Typed points touch neither previewPoints_ at the first stage
  // nor cursor_ at the second, as no cursor position goes with them.
  if (t.clickCount_ == 0) {
    t.first_ = p;
    t.anchor_ = p;
    if (!typed) {
      // Two equal points make a valid line strip before the cursor has moved.
      t.previewPoints_ = {p, p};
      t.previewReady_ = true;
    }
    t.clickCount_ = 1;
  } else if (t.clickCount_ == 1) {
    if (t.inClickSquare(p, t.first_)) return;
    t.second_ = p;
    if (!typed) t.cursor_ = p;
    t.clickCount_ = 2;
    t.previewReady_ = true;
  } else if (t.clickCount_ == 2) {
    if (t.inClickSquare(p, t.first_) || t.inClickSquare(p, t.second_)) return;
    // fit does more than test: on success it also stores the shape and renews its preview points.
    if (!t.fit(p)) return;
    t.third_ = p;
    t.clickCount_ = 3;
    t.previewReady_ = true;
  }
}

// Reshapes without advancing the stage: the second or third point follows the cursor until
// threePointAdd fixes it. Before the first point and after the third nothing changes, and a failed
// fit keeps the last good shape and cursor.
template <class Tool>
void threePointMove(Tool& t, const Point2d& p) {
  if (t.clickCount_ == 1) {
    if (t.inClickSquare(p, t.first_)) return;
    t.second_ = p;
  } else if (t.clickCount_ == 2) {
    if (t.inClickSquare(p, t.first_) || t.inClickSquare(p, t.second_)) return;
    if (!t.fit(p)) return;
    t.third_ = p;
  } else {
    return;
  }
  t.cursor_ = p;
  t.previewReady_ = true;
}

template <class Tool>
void threePointDraw(Tool& t, const Rect2d& view, double catchSize, const Point2d* centre) {
  if (!t.previewReady_) return;
  // The new tolerance takes effect at the next tessellation; the points drawn below were made with
  // the previous one.
  t.updateTolerance(view);
  t.drawPreviewPoints();
  if (t.clickCount_ == 2 && centre) t.drawCentreCross(*centre, catchSize);
  if (t.clickCount_ == 1) {
    t.drawGreyLine(t.first_, t.cursor_);
  } else if (t.clickCount_ == 2) {
    IGlyphPainter& painter = glyphPainter();
    painter.saveAttributes();
    // The two grey lines meet at the second point and show which three points the curve passes
    // through.
    painter.setColor(0.4, 0.4, 0.4);
    painter.drawLine(t.second_, t.first_);
    painter.drawLine(t.second_, t.cursor_);
    painter.restoreAttributes();
  }
}

bool CCreateArc3Pt::fit(const Point2d& third) {
  ArcGeom a;
  if (!arcFrom3Points(a, first_, second_, third)) return false;
  // Assigned only after the points have given an arc, so collinear ones leave the previous arc in
  // place.
  arc_ = a;
  arc_.normalize();
  tessellateArcPreview();
  return true;
}

void CCreateArc3Pt::drawPreview(const Rect2d& view, double catchSize) {
  // No centre before the cursor gave a third point.
  threePointDraw(*this, view, catchSize, arc_.radius > 0.0 ? &arc_.centre : nullptr);
}

void CCreateArc3Pt::addPoint(const Point2d& p) { threePointAdd(*this, p, false); }
void CCreateArc3Pt::movePoint(const Point2d& p) { threePointMove(*this, p); }
void CCreateArc3Pt::addTypedPoint(double x, double y) { threePointAdd(*this, {x, y}, true); }

// Lifts the end angle to or above the start angle, so the arc runs counter-clockwise. With the
// start at 90 degrees and p at 0 degrees, the end becomes 360 and the sweep 270.
double CCreateArcORA::endAngleAt(const Point2d& p) const {
  double end = signedAngle2d({1, 0}, unitVector2d(p - arc_.centre));
  if (end < arc_.startAngle) end += kTwoPi;
  return end;
}

// Fixes radius and start angle together and opens the arc to a full turn until an end is given.
// Callers must first rule out a point on the centre, which has no direction.
void CCreateArcORA::acceptRadiusPoint(const Point2d& p) {
  arc_.radius = distance2d(arc_.centre, p);
  arc_.startAngle = signedAngle2d({1, 0}, unitVector2d(p - arc_.centre));
  arc_.endAngle = arc_.startAngle + kTwoPi;
}

// Common end of the radius and end-angle stages; the angles must be set before the call, because
// end points and preview are derived from them.
void CCreateArcORA::accepted() {
  arc_.updateEndPoints();
  tessellateArcPreview();
  ++clickCount_;
  previewReady_ = true;
}

void CCreateArcORA::addPoint(const Point2d& p) {
  if (clickCount_ == 0) {
    arc_.centre = p;
    anchor_ = p;
    clickCount_ = 1;
  } else if (clickCount_ == 1) {
    if (inClickSquare(p, arc_.centre)) return;
    acceptRadiusPoint(p);
    accepted();
  } else if (clickCount_ == 2) {
    if (inClickSquare(p, arc_.centre)) return;
    // Only the direction of this click counts; the radius stays as the second click set it.
    arc_.endAngle = endAngleAt(p);
    accepted();
  }
}

void CCreateArcORA::movePoint(const Point2d& p) {
  if (clickCount_ == 1) {
    if (inClickSquare(p, arc_.centre)) return;
    arc_.radius = distance2d(arc_.centre, p);
    // While the radius is open the preview is a full circle from angle 0; the real start angle
    // comes with the click, in acceptRadiusPoint.
    arc_.startAngle = 0.0;
    arc_.endAngle = kTwoPi;
  } else if (clickCount_ == 2) {
    if (inClickSquare(p, arc_.centre)) return;
    arc_.endAngle = endAngleAt(p);
  } else {
    return;
  }
  arc_.updateEndPoints();
  tessellateArcPreview();
  cursor_ = p;
  previewReady_ = true;
}

void CCreateArcORA::addTypedPoint(double x, double y) {
  if (clickCount_ == 0) {
    arc_.centre = {x, y};
    anchor_ = arc_.centre;
    previewPoints_.clear();
    clickCount_ = 1;
    previewReady_ = false;
  } else if (clickCount_ == 1) {
    const Point2d p{x, y};
    // Besides a point on the centre, a pair with both values near zero is refused, wherever the
    // centre lies.
    if ((std::fabs(x) < minClickDistance_ && std::fabs(y) < minClickDistance_) || inClickSquare(p, arc_.centre)) return;
    acceptRadiusPoint(p);
    accepted();
  } else if (clickCount_ == 2) {
    // At this stage the pair is no position: y is the end angle in degrees, and x only has to
    // reach 0.05. With the start at 90 degrees, typing 45 gives 405, a sweep of 315.
    if (x < 0.05) return;
    arc_.endAngle = y * geo::kDegToRad;
    if (arc_.endAngle < arc_.startAngle) arc_.endAngle += kTwoPi;
    accepted();
  }
}

void CCreateArcORA::drawPreview(const Rect2d& view, double catchSize) {
  if (!previewReady_) return;
  updateTolerance(view);
  drawCentreCross(arc_.centre, catchSize);
  drawPreviewPoints();
  drawGreyLine(arc_.centre, cursor_);
}

// ---- Circles ----

std::unique_ptr<IEditableGlyph> CCreateCircle::createGlyph() {
  auto circle = std::make_unique<CEditableCircle>();
  if (!circle->setCircle(centre_.x, centre_.y, radius_, AxisPosition{})) return nullptr;
  return circle;
}

void CCreateCircle::tessellateCirclePreview(double maxStep) {
  // The circumference sets the cap, so a small circle on screen gets fewer segments.
  tessellateCircle(previewPoints_, centre_, radius_, tolerance_, maxStep, previewCap(kTwoPi * radius_));
}

void CCreateCircleOR::addPoint(const Point2d& p) {
  if (clickCount_ == 0) {
    centre_ = p;
    anchor_ = p;
    clickCount_ = 1;
  } else if (clickCount_ == 1) {
    if (inClickSquare(p, centre_)) return;
    radius_ = distance2d(centre_, p);
    tessellateCirclePreview(1);
    clickCount_ = 2;
    previewReady_ = true;
  }
}

void CCreateCircleOR::movePoint(const Point2d& p) {
  if (clickCount_ != 1) return;
  // Hides the circle while the cursor is too close to the centre to give a radius.
  previewReady_ = false;
  if (inClickSquare(p, centre_)) return;
  radius_ = distance2d(centre_, p);
  cursor_ = p;
  tessellateCirclePreview(1);
  previewReady_ = true;
}

void CCreateCircleOR::addTypedPoint(double x, double y) {
  if (clickCount_ == 0) {
    centre_ = {x, y};
    anchor_ = centre_;
    previewPoints_.clear();
    clickCount_ = 1;
    previewReady_ = false;
  } else if (clickCount_ == 1) {
    const Point2d p{x, y};
    if ((std::fabs(x) < minClickDistance_ && std::fabs(y) < minClickDistance_) || inClickSquare(p, centre_)) return;
    radius_ = distance2d(centre_, p);
    // Typed input allows a maximum step of 10, where clicks and moves use 1.
    tessellateCirclePreview(10);
    clickCount_ = 2;
    previewReady_ = true;
  }
}

void CCreateCircleOR::drawPreview(const Rect2d& view, double catchSize) {
  if (!previewReady_) return;
  updateTolerance(view);
  drawCentreCross(centre_, catchSize);
  drawPreviewPoints();
  if (clickCount_ == 1) drawGreyLine(centre_, cursor_);
}

// Refuses points that coincide or lie on a line. The cross product over both lengths is the sine
// of the angle between them, so the limit does not depend on the size of the figure; the lengths
// are tested first to keep the division valid. (0,0), (2,0) and (0,2) give sine 1, centre (1,1)
// and radius 1.414.
bool CCreateCircle3Pt::circleFrom3Points(Point2d& centre, double& radius, const Point2d& first, const Point2d& second,
                                         const Point2d& third) {
  const Point2d d1 = second - first, d2 = third - first;
  const double l1 = length2d(d1), l2 = length2d(d2);
  if (!(l1 >= 0.00001) || !(l2 >= 0.00001) || !(std::fabs(cross2d(d1, d2)) / (l1 * l2) >= 1e-8)) return false;
  const Point2d c = circleCentre3(first, second, third);
  const double r = distance2d(c, first);
  if (!c.isFinite() || !std::isfinite(r)) return false;
  centre = c;
  radius = r;
  return true;
}

bool CCreateCircle3Pt::fit(const Point2d& third) {
  // The members can be passed directly because circleFrom3Points writes them only on success.
  if (!circleFrom3Points(centre_, radius_, first_, second_, third)) return false;
  tessellateCirclePreview(10);
  return true;
}

void CCreateCircle3Pt::drawPreview(const Rect2d& view, double catchSize) {
  // A radius of 0 means there is no circle yet, so null is passed and the centre cross is left
  // out.
  threePointDraw(*this, view, catchSize, radius_ > 0.0 ? &centre_ : nullptr);
}

void CCreateCircle3Pt::addPoint(const Point2d& p) { threePointAdd(*this, p, false); }
void CCreateCircle3Pt::movePoint(const Point2d& p) { threePointMove(*this, p); }
void CCreateCircle3Pt::addTypedPoint(double x, double y) { threePointAdd(*this, {x, y}, true); }

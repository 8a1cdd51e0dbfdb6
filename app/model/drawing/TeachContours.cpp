// Conversion of the taught points into contours.
#include <algorithm>
#include <cmath>

#include "app/editing/EditableArc.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/TeachLegs.h"
#include "app/model/drawing/TeachProgram.h"

namespace {

constexpr double kJoinTolerance = 0.01;
constexpr int kWaypointLayer = 10;

// A whole number of turns that brings v into (-180, 180].
double turnsIntoRange(double v) {
  if (v > -180.0 && v <= 180.0) return 0.0;
  return -360.0 * std::ceil((v - 180.0) / 360.0);
}

// Collects the contours of one walk over the points.
class ContourWalk {
 public:
  explicit ContourWalk(std::vector<std::unique_ptr<CGlyContour>>& out) : out_(out) { startNew(); }

  // Appends a leg that starts where the contour ends; a leg that cannot continue it (the contour
  // has closed) starts the next contour. Returns the index of its first element, or -1.
  long append(std::unique_ptr<IEditableGlyph> leg) {
    if (!leg) return -1;
    if (!current_->elements.empty() &&
        (current_->closed || !isNearAxis(current_->endPos, leg->startPos, kJoinTolerance))) {
      close();
    }
    const size_t before = current_->elements.size();
    if (!current_->appendElement(leg, false)) return -1;
    return static_cast<long>(before);
  }

  CGlyContour& contour() { return *current_; }

  // The contour goes to the output (with the layer of its last element) when it has elements.
  void close() {
    if (current_->elements.empty()) return;
    current_->setLayer(current_->elements.back().primitive->layer);
    out_.push_back(std::move(current_));
    startNew();
  }

 private:
  void startNew() { current_ = std::make_unique<CGlyContour>(kJoinTolerance); }

  std::vector<std::unique_ptr<CGlyContour>>& out_;
  std::unique_ptr<CGlyContour> current_;
};

std::unique_ptr<IEditableGlyph> segment(const TeachPoint& from, const TeachPoint& to) {
  auto s = std::make_unique<CEditableSegment>(from.pose, to.pose);
  s->layer = to.layer;
  CTeachProgram::addSegmentSpeedPoint(*s, to.speed);
  return s;
}

// Straight legs through points first..last, each with its end point's layer and speed.
void appendLegs(ContourWalk& walk, const std::vector<TeachPoint>& pts, size_t first, size_t last) {
  for (size_t i = first + 1; i <= last; ++i) walk.append(segment(pts[i - 1], pts[i]));
}

// Speed points of a spline run appended as elements [firstElement, end): the speed of each inner
// point at its place on the curve, the last point's at the end.
void spreadSplineSpeeds(CGlyContour& c, size_t firstElement, const std::vector<TeachPoint>& pts,
                        size_t firstPoint, size_t lastPoint) {
  const size_t end = c.elements.size();
  if (firstElement >= end) return;
  // Chord lengths stand in where a point is not found on the curve.
  double chordTotal = 0.0;
  for (size_t i = firstPoint; i < lastPoint; ++i) chordTotal += distance2d(xyOf(pts[i].pose), xyOf(pts[i + 1].pose));
  double elementsTotal = 0.0;
  for (size_t e = firstElement; e < end; ++e) elementsTotal += c.elements[e].primitive->xyLength;
  size_t e = firstElement;
  double chord = 0.0;
  for (size_t i = firstPoint + 1; i < lastPoint; ++i) {
    chord += distance2d(xyOf(pts[i - 1].pose), xyOf(pts[i].pose));
    const Point2d p = xyOf(pts[i].pose);
    double t = 0.0;
    size_t hit = end;
    for (size_t f = e; f < end; ++f) {
      if (c.elements[f].primitive->hitTestPath2d(nullptr, &t, p, 0.01, false)) {
        hit = f;
        break;
      }
    }
    if (hit == end) {
      // At the chord fraction of the run, measured along the pieces.
      double s = chordTotal > 0.0 ? chord / chordTotal * elementsTotal : 0.0;
      hit = firstElement;
      while (hit + 1 < end && s > c.elements[hit].primitive->xyLength) {
        s -= c.elements[hit].primitive->xyLength;
        ++hit;
      }
      const double len = c.elements[hit].primitive->xyLength;
      t = len > 0.0 ? std::clamp(s / len, 0.0, 1.0) : 1.0;
      if (hit < e) hit = e;
    }
    c.elements[hit].primitive->speedPoints.push_back({t, pts[i].speed});
    e = hit;
  }
  c.elements[end - 1].primitive->speedPoints.push_back({1.0, pts[lastPoint].speed});
}

// The arc k-1, k, k+1 (an Arc pair or a run of two Spline points); straight legs when the three
// points admit no arc.
void appendArc(ContourWalk& walk, const std::vector<TeachPoint>& pts, size_t k) {
  ArcGeom arc;
  if (teachArc(arc, xyOf(pts[k - 1].pose), xyOf(pts[k].pose), xyOf(pts[k + 1].pose))) {
    std::unique_ptr<IEditableGlyph> g = teach::makeArc(arc, pts[k - 1].pose, pts[k + 1].pose);
    if (g) {
      g->layer = pts[k].layer;
      CTeachProgram::addArcSpeedPoints(*g, xyOf(pts[k].pose), pts[k].speed, pts[k + 1].speed);
      walk.append(std::move(g));
      return;
    }
  }
  appendLegs(walk, pts, k - 1, k + 1);
}

void appendSpline(ContourWalk& walk, const std::vector<TeachPoint>& pts, size_t first, size_t last) {
  std::unique_ptr<IEditableGlyph> g = teach::makeSpline(pts, first, last);
  if (!g) {
    appendLegs(walk, pts, first, last);
    return;
  }
  g->layer = pts[first + 1].layer;
  const long at = walk.append(std::move(g));
  if (at < 0) {
    appendLegs(walk, pts, first, last);
    return;
  }
  spreadSplineSpeeds(walk.contour(), static_cast<size_t>(at), pts, first, last);
}

}  // namespace

void CTeachProgram::addPointContour(std::vector<std::unique_ptr<CGlyContour>>& out, const AxisPosition& pose,
                                    int layer) {
  auto c = std::make_unique<CGlyContour>(kJoinTolerance);
  auto p = std::make_unique<CEditablePoint>(pose);
  p->layer = layer;
  c->appendElement(std::move(p), false);
  c->setLayer(layer);
  out.push_back(std::move(c));
}

void CTeachProgram::addSegmentSpeedPoint(IEditableGlyph& primitive, double speed) {
  primitive.speedPoints.push_back({1.0, speed});
}

void CTeachProgram::addArcSpeedPoints(IEditableGlyph& arc, const Point2d& middle, double midSpeed,
                                      double endSpeed) {
  double t = 0.5;
  if (!arc.hitTestPath2d(nullptr, &t, middle, 0.01, false)) t = 0.5;
  arc.speedPoints.push_back({t, midSpeed});
  arc.speedPoints.push_back({1.0, endSpeed});
}

void CTeachProgram::spreadSpeedPoints(CGlyContour& contour, int rotaryMask, const std::array<double, 4>& radii) {
  contour.extras().speedPoints.clear();
  std::vector<double> lengths;
  lengths.reserve(contour.elements.size());
  double total = 0.0;
  for (const ContourElement& e : contour.elements) {
    const IEditableGlyph& g = *e.primitive;
    const double travel[6] = {0.0, g.xyLength, g.zTravel, g.aTravel, g.bTravel, g.cTravel};
    double len = 0.0;
    for (int k = 1; k <= 5; ++k) {
      double v = travel[k];
      // A rotary travel in degrees counts as the length on the axis's surface.
      if ((rotaryMask >> k & 1) && k < static_cast<int>(radii.size())) v *= radii[static_cast<size_t>(k)] * geo::kDegToRad;
      len = std::max(len, v);
    }
    lengths.push_back(len);
    total += len;
  }
  double before = 0.0;
  for (size_t i = 0; i < contour.elements.size(); ++i) {
    for (const SpeedPoint& sp : contour.elements[i].primitive->speedPoints) {
      const double f = total > 0.0 ? (sp.fraction * lengths[i] + before) / total : sp.fraction;
      contour.extras().speedPoints.push_back({f, sp.factor});
    }
    before += lengths[i];
  }
}

void CTeachProgram::buildContours(std::vector<std::unique_ptr<CGlyContour>>& out, int rotaryMask,
                                  const std::array<double, 4>& radii) const {
  if (points.empty()) return;
  if (!std::all_of(points.begin(), points.end(), [](const TeachPoint& p) { return p.isValid(); })) return;
  std::vector<TeachPoint> pts = points;
  const size_t n = pts.size();
  for (int axis = 0; axis < 6; ++axis) {
    if (!(rotaryMask >> axis & 1)) continue;
    const double d = turnsIntoRange(pts.front().pose.at(axis));
    if (d != 0.0) {
      for (TeachPoint& p : pts) p.pose.at(axis) += d;
    }
  }

  const size_t firstNew = out.size();
  size_t k = 0;
  while (k + 1 < n && !pts[k].isSpotWeld() && pts[k + 1].isIdle()) {
    addPointContour(out, pts[k].pose, kWaypointLayer);
    ++k;
  }
  if (k < n && pts[k].isSpotWeld()) {
    addPointContour(out, pts[k].pose, pts[k].layer);
    ++k;
  }

  ContourWalk walk(out);
  for (k = std::max<size_t>(k, 1); k < n;) {
    if (teach::isArcPair(pts, k)) {
      appendArc(walk, pts, k);
      k += 2;
      continue;
    }
    const int run = teach::countSplineRun(pts, k);
    if (run >= 2) {
      const size_t last = k + static_cast<size_t>(run) - 1;
      if (run == 2) {
        appendArc(walk, pts, k);
      } else {
        appendSpline(walk, pts, k - 1, last);
      }
      k = last + 1;
      continue;
    }
    const TeachPoint& p = pts[k];
    if (p.motionKind == TeachMotionKind::IdleMove) {
      walk.close();
      if (k + 1 == n || pts[k + 1].isIdle() || pts[k + 1].isSpotWeld()) addPointContour(out, p.pose, kWaypointLayer);
    } else if (p.motionKind == TeachMotionKind::PointWeld) {
      walk.close();
      addPointContour(out, p.pose, 0);
    } else {
      walk.append(segment(pts[k - 1], p));
    }
    ++k;
  }
  walk.close();

  for (size_t i = out.size(); i-- > firstNew;) {
    out[i]->update();
    spreadSpeedPoints(*out[i], rotaryMask, radii);
  }
}

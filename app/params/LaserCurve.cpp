/*
 * Holds a curve twice: as the percent values last loaded and as world points that the mouse edits.
 * setCurve() fills both, mouse input changes only the world points, and getCurve() converts these
 * back and compares them with the loaded values. A move picks the hot point, a press inserts a
 * point or begins a drag, and the release puts the points back inside the plot area.
 */
#include "app/params/LaserCurve.h"

#include <algorithm>
#include <cmath>

namespace {

const std::vector<IntPair> kFlatCurve = {{0, 100}, {100, 100}};

int clampPercent(int v) { return std::clamp(v, 0, 100); }

}  // namespace

LaserCurveModel::LaserCurveModel() { create(400, 300); }

void LaserCurveModel::create(int width, int height) {
  const double w = std::max(width, 1);
  const double h = std::max(height, 1);
  // The plot area must be set before rebuildPoints(), which scales by it. For 400 x 300 it is 320
  // x 210, the view box is 400 wide and the pick tolerance is 7.2.
  plotArea = Rect2d{0.0, 0.0, 0.8 * w, 0.7 * h};
  viewBox = Rect2d{-0.1 * w, -0.15 * h, 0.9 * w, 0.85 * h};
  pickTolerance = 0.018 * viewBox.width();
  hotPoint = -1;
  pressed_ = false;
  loadedPoints = kFlatCurve;
  rebuildPoints();
}

void LaserCurveModel::rebuildPoints() {
  points.clear();
  points.reserve(loadedPoints.size());
  for (const IntPair& p : loadedPoints) points.push_back({p.x * xMax() / 100.0, p.y * yMax() / 100.0});
  hotPoint = -1;
}

void LaserCurveModel::setCurve(const std::vector<IntPair>& input, bool power) {
  powerMode = power;
  loadedPoints.clear();
  if (input.size() >= 2) {
    loadedPoints = input;
    loadedPoints.front().x = 0;
    loadedPoints.back().x = 100;
    for (IntPair& p : loadedPoints) {
      p.x = clampPercent(p.x);
      p.y = clampPercent(p.y);
    }
    // Of two points in conflict the later one stays. The x values 0, 60, 40, 100 become 0, 40,
    // 100, because 60 is not below 40. Going backwards keeps the indexes still to be visited valid
    // after an erase.
    for (size_t i = loadedPoints.size() - 1; i-- > 0;) {
      if (loadedPoints[i].x >= loadedPoints[i + 1].x) loadedPoints.erase(loadedPoints.begin() + static_cast<long>(i));
    }
  } else {
    loadedPoints = kFlatCurve;
  }
  pressed_ = false;
  rebuildPoints();
}

IntPair LaserCurveModel::toPercent(const Point2d& p) const {
  const double x = xMax() > 0 ? p.x / xMax() * 100.0 : 0.0;
  const double y = yMax() > 0 ? p.y / yMax() * 100.0 : 0.0;
  return {roundHalfAway(x), roundHalfAway(y)};
}

bool LaserCurveModel::getCurve(std::vector<IntPair>& out) const {
  out.clear();
  out.reserve(points.size());
  for (const Point2d& p : points) out.push_back(toPercent(p));
  if (out.size() >= 2) {
    out.front().x = 0;
    out.back().x = 100;
  }
  // The comparison uses rounded percents, so a tiny drag counts as no change: x 161 of 320 is 50.3
  // and still gives 50.
  return out != loadedPoints;
}

bool LaserCurveModel::mouseMove(const Point2d& p, bool buttonDown) {
  const double half = pickTolerance / 2;
  if (buttonDown && hotPoint >= 0 && hotPoint < static_cast<int>(points.size())) {
    const size_t i = static_cast<size_t>(hotPoint);
    // The point follows the mouse without limits here; buttonUp() brings it back into the plot
    // area.
    points[i] = p;
    const bool pastRight = i + 1 < points.size() && p.x + half > points[i + 1].x;
    const bool pastLeft = i > 0 && p.x - half < points[i - 1].x;
    if (pastRight || pastLeft) {
      points.erase(points.begin() + static_cast<long>(i));
      // Without a hot point the drag is over, and further moves with the button held go on to the
      // picking below.
      hotPoint = -1;
    }
    return true;
  }
  const int before = hotPoint;
  hotPoint = -1;
  for (size_t i = 0; i < points.size(); ++i) {
    if (std::fabs(points[i].x - p.x) <= pickTolerance && std::fabs(points[i].y - p.y) <= pickTolerance) {
      hotPoint = static_cast<int>(i);
      break;
    }
  }
  return hotPoint >= 0 || before != hotPoint;
}

bool LaserCurveModel::buttonDown(const Point2d& p) {
  // Set before the early return, so that the release after a plain drag also tidies the points.
  pressed_ = true;
  if (hotPoint >= 0 || points.size() < 2) return false;
  const double half = pickTolerance / 2;
  for (size_t i = points.size() - 1; i >= 1; --i) {
    if (points[i - 1].x + half < p.x && p.x < points[i].x - half) {
      // The new point is not hot yet; the next move has to pick it before it can be dragged.
      points.insert(points.begin() + static_cast<long>(i), p);
      return true;
    }
  }
  return false;
}

bool LaserCurveModel::buttonUp() {
  if (!pressed_) return false;
  pressed_ = false;
  if (points.empty()) return false;
  points.front().x = 0.0;
  points.back().x = xMax();
  for (Point2d& p : points) p.y = std::clamp(p.y, 0.0, yMax());
  return true;
}

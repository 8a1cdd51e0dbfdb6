/*
 * Repairs cubic spline definitions in place and turns points about the origin. The repairs are
 * templates over the point type, shared by the 2D record and the 3D piece, and change only knots
 * and control points.
 */
#include "app/spline/SplineRecords.h"

#include <algorithm>
#include <cmath>

namespace {

// Applied to each axis on its own and inclusive, so points 0.01 apart in both x and y still count
// as near.
constexpr double kDuplicateTol = 0.01;

bool near(const Point2d& p, const Point2d& q) {
  return std::fabs(p.x - q.x) <= kDuplicateTol && std::fabs(p.y - q.y) <= kDuplicateTol;
}
bool near(const Point3d& p, const Point3d& q) {
  return std::fabs(p.x - q.x) <= kDuplicateTol && std::fabs(p.y - q.y) <= kDuplicateTol &&
         std::fabs(p.z - q.z) <= kDuplicateTol;
}

template <class Point>
void trimEnds(std::vector<double>& knots, std::vector<Point>& points) {
  // The second point goes, not the first, so the curve's end stays exact; each comparison is with
  // that kept end.
  while (points.size() >= 2 && near(points[1], points[0])) {
    points.erase(points.begin() + 1);
    if (knots.size() >= 2) knots.erase(knots.begin() + 1);
  }
  while (points.size() >= 2 && near(points[points.size() - 1], points[points.size() - 2])) {
    points.erase(points.end() - 2);
    if (knots.size() >= 2) knots.erase(knots.end() - 2);
  }
  const long long k = static_cast<long long>(knots.size());
  // k / 2 keeps the two ends from overlapping, and signed arithmetic lets fewer knots than points
  // give a negative m. Eight knots with four points give m = 4.
  const long long m = std::min(k / 2, k - static_cast<long long>(points.size()));
  if (m >= 2) {
    const double first = knots.front(), last = knots.back();
    for (long long i = 0; i < m; ++i) {
      knots[static_cast<size_t>(i)] = first;
      knots[static_cast<size_t>(k - 1 - i)] = last;
    }
  }
}

template <class Point>
void clampKnots(std::vector<double>& knots, std::vector<Point>& points) {
  if (points.size() < 3) return;
  // n is taken after this step: three points with six knots give n = 4 and e = 2.
  if (points.size() == 3) points.push_back(points[2]);
  const long long n = static_cast<long long>(points.size());
  const long long e = static_cast<long long>(knots.size()) - n;
  if (e == 2 || e == 3 || e == 4) {
    if (e == 3) {
      // In 0, 0, 0, 0, 1, 1, 1 the start is complete, so the missing knot goes to the end;
      // otherwise it goes to the front.
      if (knots[0] == knots[1] && knots[1] == knots[2] && knots[2] == knots[3])
        knots.push_back(knots.back());
      else
        knots.insert(knots.begin(), knots.front());
    } else if (e == 2) {
      knots.insert(knots.begin(), knots.front());
      knots.push_back(knots.back());
    }
    const size_t m = knots.size();
    for (size_t i = 1; i <= 3; ++i) {
      knots[i] = knots[0];
      knots[m - 1 - i] = knots[m - 1];
    }
    return;
  }
  // No usable knots: a clamped uniform vector.
  knots.assign(4, 0.0);
  for (long long i = 4; i < n; ++i) knots.push_back(static_cast<double>(i - 3) / static_cast<double>(n - 3));
  knots.insert(knots.end(), 4, 1.0);
}

}  // namespace

void NurbsCurve2d::trimDuplicateEnds() { trimEnds(knots, controlPoints); }
void NurbsCurve2d::makeClampedKnots() { clampKnots(knots, controlPoints); }
void trimDuplicateEnds(SplinePiece& piece) { trimEnds(piece.knots, piece.controlPoints); }
void makeClampedKnots(SplinePiece& piece) { clampKnots(piece.knots, piece.controlPoints); }

void assignSplineRecord(NurbsCurve2d& target, const NurbsCurve2d& source) { target = source; }

void rotatePoints2d(std::vector<Point2d>& points, double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  // The new point is complete before it is assigned, so both coordinates use the old p.x.
  for (Point2d& p : points) p = {p.x * c - p.y * s, p.x * s + p.y * c};
}

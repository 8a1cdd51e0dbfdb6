#pragma once
// The intersecting line of two cylinders: the path around a small cylinder of diameter r where
// it meets a big one of diameter R, their axes at an angle c (degrees) and an eccentric distance
// e apart, run over one turn plus an overlap length L from the start angle f (degrees). Each
// point turns the rotation axis k (4 a, 5 b, 6 c) by its angle and moves the centre axis m (1 x,
// 2 y) by the line's offset; the other coordinates stay 0.
#include <memory>
#include <optional>
#include <vector>

#include "shared/AxisPosition.h"

class CGlyContour;

struct IntersectingLineParams {
  double bigDiameter = 40.0;     // R
  double smallDiameter = 20.0;   // r
  double axisAngleDeg = 90.0;    // c
  double eccentricDist = 0.0;    // e
  double overlapLength = 0.0;    // L
  double startAngleDeg = 0.0;    // f
  int rotateAxis = 4;            // k
  int centreAxis = 1;            // m
};

// The most points a line may have: a larger count comes only from absurd diameters.
constexpr int kMaxIntersectingLinePoints = 100000;

// The points of the line; none for parameters outside their ranges (r below 0.1, e below 0, c
// outside 10..90, f outside -180..360, k outside 4..6, m outside 1..2, r + e above R, L below 0
// or above r x pi / 2, a value that is not a number) or a line of more than the maximum count.
std::optional<std::vector<AxisPosition>> intersectingLinePoints(const IntersectingLineParams& p);

// A contour (join tolerance 0.01) of segments joining consecutive points, each point moved by
// `origin` on x, y, z and a. Null for fewer than two points.
std::unique_ptr<CGlyContour> intersectingLineContour(const std::vector<AxisPosition>& points,
                                                     const AxisPosition& origin);

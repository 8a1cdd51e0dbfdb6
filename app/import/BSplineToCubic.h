#pragma once
// Spline definitions written by other programs, brought into the one form the spline primitive
// takes: a clamped cubic. Degrees 1 to 3 convert exactly, span by span, into cubic Bezier pieces
// on the original parameters; higher degrees are approximated piece by piece within a tolerance.
// Unclamped (periodic) knot vectors are evaluated on their valid range only, as every CAD program
// does.
#include <cstddef>
#include <vector>

#include "app/model/Geometry.h"

namespace import {

// Highest degree converted.
inline constexpr int kMaxSplineDegree = 20;
// Upper bound of the cubic pieces one conversion produces.
inline constexpr std::size_t kMaxCubicPieces = 100000;

// n + 4 knots for n >= 4 points, the first four equal and the last four equal.
bool isClampedCubic(int degree, const std::vector<double>& knots, std::size_t pointCount);

// A periodic definition stored without its repeated points (n points and n + 1 knots, one period)
// in the ordinary form: the first `degree` points repeated at the end, the knot spacing continued
// by one period at both ends. False, nothing changed, when the lists do not have that shape.
bool unwrapPeriodic(int degree, std::vector<double>& knots, std::vector<Point2d>& points);

// The same curve as a clamped cubic on the range [knots[degree], knots[n]]. False when the
// definition is not usable: degree outside 1..kMaxSplineDegree, fewer than degree + 1 points, a
// knot count other than n + degree + 1, values that are not finite, decreasing knots, an empty
// range, or more than kMaxCubicPieces pieces. tol bounds the deviation of approximated pieces.
bool toClampedCubic(int degree, const std::vector<double>& knots, const std::vector<Point2d>& points,
                    double tol, std::vector<double>& outKnots, std::vector<Point2d>& outPoints);

}  // namespace import

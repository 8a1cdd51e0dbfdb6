#pragma once
// One imported entity converted under a guard: a converter that refuses its entity (returns
// false) or throws skips that entity with one "Error" log line naming the file, the entity's
// index and its kind; the rest of the file imports.
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "app/editing/BulgeGeometry.h"
#include "app/model/Geometry.h"

namespace import {

// Curves larger than this across (mm) are refused: no welding table comes near it, and their
// primitives would take a sample every millimetre or so (seconds and megabytes each).
inline constexpr double kMaxCurveSize = 100000.0;

// Throws (a std::length_error) when a curve of that extent (mm; NaN included) is too large.
void checkCurveSize(double extent);
// The extent of the points' box.
double extentOf(const std::vector<Point2d>& points);
// Throws (a std::length_error) when the box (mm; NaN included) reaches beyond the coordinate
// range of drawings (editing::kMaxCoordinate from the origin on each axis).
void checkPlace(const Rect2d& box);
// The same for the vertices of a bulge polyline and the points of its arcs.
void checkPlace(const std::vector<LwpolyVertex>& vertices, bool closed);
// The points' box (empty list: the origin).
Rect2d boxOf(const std::vector<Point2d>& points);

// Writes the "Error" log line of a skipped entity.
void logSkippedEntity(const std::wstring& file, std::size_t index, const char* kind,
                      const std::string& reason);

template <class Convert>
bool convertGuarded(const std::wstring& file, std::size_t index, const char* kind, Convert&& convert) {
  try {
    if (convert()) return true;
    logSkippedEntity(file, index, kind, "refused");
  } catch (const char* what) {
    logSkippedEntity(file, index, kind, what ? what : "error");
  } catch (const std::exception& e) {
    logSkippedEntity(file, index, kind, e.what());
  } catch (...) {
    logSkippedEntity(file, index, kind, "error");
  }
  return false;
}

}  // namespace import

#pragma once
// One imported entity converted under a guard: a converter that refuses its entity (returns
// false) or throws leaves that entity out. The entities left out are counted by reason, and the
// loaders tell the operator once per file (one message, one log line); the rest of the file
// imports.
#include <array>
#include <cstddef>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/editing/BulgeGeometry.h"
#include "app/model/Geometry.h"

namespace import {

// Curves larger than this across (mm) are refused: no welding table comes near it, and their
// primitives would take a sample every millimetre or so (seconds and megabytes each).
inline constexpr double kMaxCurveSize = 100000.0;
// Imported coordinates (mm) lie within this distance of the origin on each axis. Drawings made at
// absolute CAD coordinates (plant or site grids, 1e7 mm) come in, and the loaders move a far
// drawing to the table; what lies beyond is no drawing (1e38, sums that overflow) and would be
// sampled on rounding noise.
inline constexpr double kMaxImportCoordinate = 1.0e8;

// Why an entity was left out: a curve larger than kMaxCurveSize across, one beyond
// kMaxImportCoordinate, a move of a program beyond the drawing's range (G-code is not moved to
// the table), or an entity the primitive refused or that failed to convert.
enum class LeftOutReason : int { TooLarge = 0, TooFar = 1, BeyondTable = 2, Unusable = 3 };
inline constexpr int kLeftOutReasons = 4;

// Thrown by the checks below: the entity is left out for `reason`.
class EntityRefused : public std::length_error {
 public:
  EntityRefused(LeftOutReason reason, const char* what) : std::length_error(what), reason(reason) {}
  LeftOutReason reason;
};

// Throws EntityRefused (TooLarge) when a curve of that extent (mm; NaN included) is too large.
void checkCurveSize(double extent);
// The extent of the points' box.
double extentOf(const std::vector<Point2d>& points);
// The size check of a bulge polyline: the extent of each of its arcs (the arc itself, not its
// circle). A piece so little bent that the polyline takes it as straight is no arc.
void checkBulgeSizes(const std::vector<LwpolyVertex>& vertices, bool closed);
// Throws EntityRefused (TooFar) when the box (mm; NaN included) reaches beyond
// kMaxImportCoordinate from the origin on an axis.
void checkPlace(const Rect2d& box);
// The same for the vertices of a bulge polyline and the points of its arcs.
void checkPlace(const std::vector<LwpolyVertex>& vertices, bool closed);
// The points' box (empty list: the origin).
Rect2d boxOf(const std::vector<Point2d>& points);

// The entities one import left out, counted by reason, with the first of each (its index, or
// its line for a program's moves).
class LeftOutEntities {
 public:
  explicit LeftOutEntities(const wchar_t* itemName = L"entity") : itemName_(itemName) {}
  void add(LeftOutReason reason, std::size_t index, const char* kind, const std::string& detail);
  std::size_t count() const;
  std::size_t count(LeftOutReason reason) const { return tallies_[static_cast<int>(reason)].count; }
  bool empty() const { return count() == 0; }
  // One log line: "Import FILE: N entities left out: 3 larger than 100 m across (the first:
  // entity 17, LWPOLYLINE), ...".
  std::wstring logText(const std::wstring& file) const;
  // The operator's message (translated): "N entities of the file were left out: ...".
  std::wstring message() const;

 private:
  struct Tally {
    std::size_t count = 0;
    std::size_t firstIndex = 0;
    std::string firstKind;
    std::string detail;
  };
  const wchar_t* itemName_;
  std::array<Tally, kLeftOutReasons> tallies_{};
};

// Out of memory is no entity left out: std::bad_alloc goes on to the import, which fails.
template <class Convert>
bool convertGuarded(LeftOutEntities& leftOut, std::size_t index, const char* kind, Convert&& convert) {
  try {
    if (convert()) return true;
    leftOut.add(LeftOutReason::Unusable, index, kind, "refused");
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const EntityRefused& e) {
    leftOut.add(e.reason, index, kind, e.what());
  } catch (const char* what) {
    leftOut.add(LeftOutReason::Unusable, index, kind, what ? what : "error");
  } catch (const std::exception& e) {
    leftOut.add(LeftOutReason::Unusable, index, kind, e.what());
  } catch (...) {
    leftOut.add(LeftOutReason::Unusable, index, kind, "error");
  }
  return false;
}

}  // namespace import

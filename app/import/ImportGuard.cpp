/*
 * Checks the size and place of imported geometry and keeps the tally of entities left out. A check
 * returns quietly or throws EntityRefused, which convertGuarded catches and passes on, with its
 * reason and text, to LeftOutEntities::add. From the tallies come a log line and a translated
 * message for the operator. The two polyline checks walk their pieces through forEachPiece, so
 * they agree on what a closed polyline's last piece is.
 */
#include "app/import/ImportGuard.h"

#include <cmath>

#include "app/core/AppServices.h"
#include "app/core/TextFormat.h"
#include "app/editing/EditableLwpoly.h"
#include "platform/Text.h"

namespace import {

namespace {

[[noreturn]] void refuseFar() { throw EntityRefused(LeftOutReason::TooFar, "beyond 100 km from the origin"); }

bool inRange(double v) { return std::fabs(v) <= kMaxImportCoordinate; }  // false for NaN
bool inRange(const Point2d& p) { return inRange(p.x) && inRange(p.y); }
bool inRange(const Rect2d& b) { return inRange(b.minX) && inRange(b.minY) && inRange(b.maxX) && inRange(b.maxY); }

// The polyline's pieces from vertex i to the next (closed: the edge back to the first vertex).
template <class F>
void forEachPiece(const std::vector<LwpolyVertex>& vertices, bool closed, F&& f) {
  const std::size_t n = vertices.size();
  // The test for 0 keeps the unsigned n - 1 from wrapping to a huge count.
  const std::size_t pieces = closed ? n : (n == 0 ? 0 : n - 1);
  // With 4 vertices, closed, i = 3 pairs vertex 3 with vertex 0; open, the loop ends at i = 2. An
  // empty list makes no pass, so % n never divides by zero.
  for (std::size_t i = 0; i < pieces; ++i) f(vertices[i], vertices[(i + 1) % n]);
}

}  // namespace

void checkCurveSize(double extent) {
  // Written as a negated <= because comparisons with NaN are false, so NaN is refused too; exactly
  // 100000 passes.
  if (!(extent <= kMaxCurveSize)) throw EntityRefused(LeftOutReason::TooLarge, "larger than 100 m across");
}

double extentOf(const std::vector<Point2d>& points) {
  return points.empty() ? 0.0 : boxOf(points).maxExtent();
}

void checkBulgeSizes(const std::vector<LwpolyVertex>& vertices, bool closed) {
  forEachPiece(vertices, closed, [](const LwpolyVertex& a, const LwpolyVertex& b) {
    // Straight pieces leave here, so a long straight edge is not measured against the curve limit.
    if (CEditableLwpoly::isStraightPiece(distance2d(a.point(), b.point()), a.bulge)) return;
    ArcGeom arc;
    Rect2d box;
    if (!arcFromBulge(arc, a.point(), b.point(), a.bulge)) return;
    // The box is that of the arc: bulge 1 from (0,0) to (10,0) is a half circle of radius 5 with a
    // box of 10 by 5.
    arc.bounds(box);
    checkCurveSize(box.maxExtent());
  });
}

void checkPlace(const Rect2d& box) {
  if (!inRange(box)) refuseFar();
}

void checkPlace(const std::vector<LwpolyVertex>& vertices, bool closed) {
  // The vertices come first: this covers the straight pieces, and the arcs below are then computed
  // from finite points within range.
  for (const LwpolyVertex& v : vertices)
    if (!inRange(v.point())) refuseFar();
  forEachPiece(vertices, closed, [](const LwpolyVertex& a, const LwpolyVertex& b) {
    ArcGeom arc;
    Rect2d box;
    // An arc can pass the limit though both its ends keep it: ends at x = 1e8, 10 apart in y, with
    // a half circle bulging outwards reach x = 1e8 + 5.
    if (arcFromBulge(arc, a.point(), b.point(), a.bulge)) {
      arc.bounds(box);
      if (!inRange(box)) refuseFar();
    }
  });
}

Rect2d boxOf(const std::vector<Point2d>& points) {
  if (points.empty()) return Rect2d();
  // Starts from the first point, not from a default box, which would draw the origin in: (5,5) and
  // (7,9) give 5 to 7 by 5 to 9.
  Rect2d box(points[0].x, points[0].y, points[0].x, points[0].y);
  for (const Point2d& p : points) box.include(p);
  return box;
}

void LeftOutEntities::add(LeftOutReason reason, std::size_t index, const char* kind, const std::string& detail) {
  // The reason's value is the index, so the values must run from 0 without gaps up to
  // kLeftOutReasons - 1.
  Tally& t = tallies_[static_cast<int>(reason)];
  // The count is tested before it rises, so the first entity of a reason leaves its index, kind
  // and detail, and later ones just add to the count.
  if (t.count++ == 0) {
    t.firstIndex = index;
    t.firstKind = kind ? kind : "";
    t.detail = detail;
  }
}

std::size_t LeftOutEntities::count() const {
  std::size_t n = 0;
  for (const Tally& t : tallies_) n += t.count;
  return n;
}

std::wstring LeftOutEntities::logText(const std::wstring& file) const {
  std::wstring text = L"Import " + file + L": " + std::to_wstring(count()) + L" entities left out:";
  const char* sep = " ";
  for (const Tally& t : tallies_) {
    if (t.count == 0) continue;
    // The detail is that of the first entity, even where later ones of the same reason failed with
    // another text.
    text += platform::fromUtf8(sep) + std::to_wstring(t.count) + L" " + platform::fromUtf8(t.detail) +
            L" (the first: " + itemName_ + L" " + std::to_wstring(t.firstIndex) + L", " + platform::fromUtf8(t.firstKind) + L")";
    sep = ", ";
  }
  return text;
}

std::wstring LeftOutEntities::message() const {
  // In the order of LeftOutReason, since r indexes both this table and the tallies.
  static constexpr const wchar_t* kReasonKeys[kLeftOutReasons] = {
      L"Import_LeftOut_TooLarge", L"Import_LeftOut_TooFar", L"Import_LeftOut_BeyondTable", L"Import_LeftOut_Unusable"};
  std::wstring reasons;
  for (int r = 0; r < kLeftOutReasons; ++r) {
    if (tallies_[r].count == 0) continue;
    if (!reasons.empty()) reasons += L", ";
    reasons += fillTextFormat(tr(kReasonKeys[r]), {std::to_wstring(tallies_[r].count)});
  }
  return fillTextFormat(tr(L"Import_Msg_EntitiesLeftOut"), {std::to_wstring(count()), reasons});
}

}  // namespace import

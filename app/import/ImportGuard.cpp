#include "app/import/ImportGuard.h"

#include <stdexcept>

#include "app/core/AppServices.h"
#include "app/editing/Records.h"
#include "platform/Text.h"

namespace import {

void checkCurveSize(double extent) {
  if (!(extent <= kMaxCurveSize)) throw std::length_error("a curve larger than 100 m across");
}

double extentOf(const std::vector<Point2d>& points) {
  return points.empty() ? 0.0 : boxOf(points).maxExtent();
}

namespace {
[[noreturn]] void refuseFarCurve() { throw std::length_error("a curve beyond 100 m from the origin"); }
}  // namespace

void checkPlace(const Rect2d& box) {
  if (!editing::inRange(box)) refuseFarCurve();
}

void checkPlace(const std::vector<LwpolyVertex>& vertices, bool closed) {
  if (!editing::bulgeListInRange(vertices, closed)) refuseFarCurve();
}

Rect2d boxOf(const std::vector<Point2d>& points) {
  if (points.empty()) return Rect2d();
  Rect2d box(points[0].x, points[0].y, points[0].x, points[0].y);
  for (const Point2d& p : points) box.include(p);
  return box;
}

void logSkippedEntity(const std::wstring& file, std::size_t index, const char* kind,
                      const std::string& reason) {
  appLog("Error", L"Import " + file + L": entity " + std::to_wstring(index) + L" (" +
                      platform::fromUtf8(kind) + L") skipped: " + platform::fromUtf8(reason));
}

}  // namespace import

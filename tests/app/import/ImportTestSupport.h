#pragma once
// Helpers of the import tests: a system log that keeps its lines, whole-file imports, reference
// evaluation of B-splines of any degree, and distances between point sets.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/core/AppServices.h"
#include "app/editing/BulgeGeometry.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "app/import/DxfParse.h"
#include "platform/Text.h"
#include "tests/support/CapturedLog.h"

namespace importtest {

namespace fs = std::filesystem;

using k7mtest::CapturedLog;

// Every primitive of a DXF file, in one batch after the other.
inline GlyphList importDxf(const fs::path& file, bool preview = false, int batch = 600) {
  CDxfParse dxf;
  dxf.splinesAsPolylines = preview;
  std::wstring error;
  EXPECT_TRUE(dxf.read(file.wstring(), &error)) << file << ": " << platform::toUtf8(error);
  GlyphList all, part;
  for (;;) {
    const int left = dxf.nextGlyphs(part, batch);
    for (auto& g : part) all.push_back(std::move(g));
    if (left == 0) break;
  }
  return all;
}

template <class T>
const T* glyphAs(const std::unique_ptr<IEditableGlyph>& g) {
  return dynamic_cast<const T*>(g.get());
}

// The point at t of the B-spline of degree p by the Cox-de Boor basis functions (t inside the
// range [U[p], U[n]]).
inline Point2d referenceSpline(int p, const std::vector<double>& U, const std::vector<Point2d>& P, double t) {
  const int n = static_cast<int>(P.size());
  int span = p;
  while (span < n - 1 && !(t < U[span + 1])) ++span;
  std::vector<double> N(static_cast<size_t>(p + 1), 0.0), left(static_cast<size_t>(p + 1)), right(static_cast<size_t>(p + 1));
  N[0] = 1.0;
  for (int j = 1; j <= p; ++j) {
    left[j] = t - U[span + 1 - j];
    right[j] = U[span + j] - t;
    double saved = 0.0;
    for (int r = 0; r < j; ++r) {
      const double tmp = N[r] / (right[r + 1] + left[j - r]);
      N[r] = saved + right[r + 1] * tmp;
      saved = left[j - r] * tmp;
    }
    N[j] = saved;
  }
  Point2d out;
  for (int j = 0; j <= p; ++j) out = out + P[span - p + j] * N[j];
  return out;
}

// Dense points along a spline primitive's curve (its own definition).
inline std::vector<Point2d> splinePoints(const CEditableSpline& s, int perSpan = 200) {
  const SplinePiece& def = s.definition();
  std::unique_ptr<ISpline3DAnalyer> a(newSpline3DAnalyer());
  std::vector<Point2d> out;
  if (!a->setNurbs(def.controlPoints, def.knots, 0, 3)) return out;
  const double t0 = a->startParameter(), t1 = a->endParameter();
  const int count = perSpan * static_cast<int>(def.controlPoints.size());
  for (int i = 0; i <= count; ++i) {
    const Point3d p = a->evaluate(t0 + (t1 - t0) * i / count);
    out.push_back({p.x, p.y});
  }
  return out;
}

// Distance from p to the polyline through the points.
inline double distanceToPolyline(const Point2d& p, const std::vector<Point2d>& line) {
  double best = INFINITY;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    const Point2d d = line[i + 1] - line[i];
    const double len2 = dot2d(d, d);
    double t = len2 > 0 ? dot2d(p - line[i], d) / len2 : 0.0;
    t = std::fmax(0.0, std::fmin(1.0, t));
    best = std::fmin(best, distance2d(p, line[i] + d * t));
  }
  if (line.size() == 1) best = distance2d(p, line[0]);
  return best;
}

}  // namespace importtest

namespace importtest {

// The primitive as polylines that follow it within 1e-4 (points: one point).
inline std::vector<std::vector<Point2d>> tracesOf(const IEditableGlyph& g) {
  std::vector<Point2d> line;
  if (const auto* p = dynamic_cast<const CEditablePoint*>(&g)) {
    line = {xyOf(p->position())};
  } else if (const auto* s = dynamic_cast<const CEditableSegment*>(&g)) {
    line = {xyOf(s->start()), xyOf(s->end())};
  } else if (const auto* a = dynamic_cast<const CEditableArc*>(&g)) {
    tessellateArc(line, a->arc(), 1e-4, 1.0);
  } else if (const auto* c = dynamic_cast<const CEditableCircle*>(&g)) {
    tessellateCircle(line, c->centre(), c->radius(), 1e-4, 1.0);
  } else if (const auto* l = dynamic_cast<const CEditableLwpoly*>(&g)) {
    tessellateBulgeList(line, l->polyVertices(), l->closedFlags(), 1e-4, 1.0);
  } else if (const auto* sp = dynamic_cast<const CEditableSpline*>(&g)) {
    line = splinePoints(*sp, 20);
  }
  return {line};
}

// Directed Hausdorff distance: the largest distance from a point of `from` (sampled every
// 0.05 along its polylines) to the nearest polyline of `to`.
class Traces {
 public:
  explicit Traces(const GlyphList& glyphs) {
    for (const auto& g : glyphs)
      for (auto& t : tracesOf(*g)) lines_.push_back(std::move(t));
    for (size_t i = 0; i < lines_.size(); ++i) {
      const auto& l = lines_[i];
      for (size_t k = 0; k < l.size(); ++k) {
        const Point2d& a = l[k];
        const Point2d& b = k + 1 < l.size() ? l[k + 1] : l[k];
        const int x0 = cell(std::min(a.x, b.x)), x1 = cell(std::max(a.x, b.x));
        const int y0 = cell(std::min(a.y, b.y)), y1 = cell(std::max(a.y, b.y));
        for (int x = x0; x <= x1; ++x)
          for (int y = y0; y <= y1; ++y) grid_[key(x, y)].push_back({a, b});
      }
    }
  }
  // Distance from p to the nearest piece within `radius` cells (INFINITY when none is).
  double distance(const Point2d& p, int radius = 1) const {
    double best = INFINITY;  // squared
    const int cx = cell(p.x), cy = cell(p.y);
    for (int x = cx - radius; x <= cx + radius; ++x) {
      for (int y = cy - radius; y <= cy + radius; ++y) {
        const auto it = grid_.find(key(x, y));
        if (it == grid_.end()) continue;
        for (const auto& [a, b] : it->second) {
          const Point2d d = b - a;
          const double len2 = dot2d(d, d);
          const double t = len2 > 0 ? std::fmax(0.0, std::fmin(1.0, dot2d(p - a, d) / len2)) : 0.0;
          const Point2d e = p - (a + d * t);
          best = std::min(best, dot2d(e, e));
        }
      }
    }
    return std::sqrt(best);
  }
  double hausdorffTo(const Traces& to) const {
    double worst = 0;
    for (const auto& l : lines_) {
      if (l.size() == 1) worst = std::fmax(worst, to.distance(l[0]));
      for (size_t k = 0; k + 1 < l.size(); ++k) {
        const double len = distance2d(l[k], l[k + 1]);
        const int steps = std::max(1, static_cast<int>(std::ceil(len / 0.05)));
        for (int s = 0; s <= steps; ++s)
          worst = std::fmax(worst, to.distance(l[k] + (l[k + 1] - l[k]) * (double(s) / steps)));
      }
    }
    return worst;
  }
  bool empty() const { return lines_.empty(); }

 private:
  static int cell(double v) { return static_cast<int>(std::floor(v)); }
  static long long key(int x, int y) { return (static_cast<long long>(x) << 32) ^ static_cast<unsigned>(y); }

  std::vector<std::vector<Point2d>> lines_;
  std::unordered_map<long long, std::vector<std::pair<Point2d, Point2d>>> grid_;
};

}  // namespace importtest

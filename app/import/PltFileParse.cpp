#include "app/import/PltFileParse.h"

#include <cmath>

#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "app/editing/ExpansionBudget.h"
#include "app/import/ImportErrors.h"
#include "app/import/ImportGuard.h"
#include "app/import/PltFileRead.h"

using namespace PltParse;

namespace {

AxisPosition at(double x, double y) { return AxisPosition{x, y, 0, 0, 0, 0}; }

const char* kindName(int kind) {
  switch (kind) {
    case PltKindSegment: return "SEGMENT";
    case PltKindRect: return "RECTANGLE";
    case PltKindCircle: return "CIRCLE";
    case PltKindArc: return "ARC";
    case PltKindEllipseArc: return "ELLIPSE ARC";
    case PltKindSpline: return "SPLINE";
    default: return "UNKNOWN";
  }
}

// The primitive of one entity appended to out; false when a setter refuses it. Degenerate
// entities are dropped silently (true, nothing appended).
bool convertEntity(GlyphList& out, const CPltEntity& entity) {
  switch (entity.kind) {
    case PltKindSegment: {
      const auto& e = static_cast<const CPltSegment2d&>(entity);
      if (isNear2d({e.x1, e.y1}, {e.x2, e.y2}, 0.01)) return true;
      import::checkPlace(e.box());
      auto s = std::make_unique<CEditableSegment>();
      if (!s->setEnds(at(e.x1, e.y1), at(e.x2, e.y2))) return false;
      out.push_back(std::move(s));
      return true;
    }
    case PltKindRect: {
      const auto& e = static_cast<const CPltRect2d&>(entity);
      if (isNear2d({e.x1, e.y1}, {e.x2, e.y2}, 0.01)) return true;
      import::checkPlace(e.box());
      const std::vector<LwpolyVertex> v = {
          {0, e.x1, e.y1}, {0, e.x1, e.y2}, {0, e.x2, e.y2}, {0, e.x2, e.y1}, {0, e.x1, e.y1}};
      auto p = std::make_unique<CEditableLwpoly>();
      if (!p->setVerticesAndStart(v, 0, AxisPosition{})) return false;
      p->setShapeKind(LwpolyShape::Rectangle);
      out.push_back(std::move(p));
      return true;
    }
    case PltKindCircle: {
      const auto& e = static_cast<const CPltCircle2d&>(entity);
      if (!(e.r > 0.01)) return true;
      import::checkCurveSize(2.0 * e.r);
      import::checkPlace(e.box());
      auto c = std::make_unique<CEditableCircle>();
      if (!c->setCircle(e.cx, e.cy, e.r, AxisPosition{})) return false;
      out.push_back(std::move(c));
      return true;
    }
    case PltKindArc: {
      const auto& e = static_cast<const CPltArc2d&>(entity);
      if (!(e.r > 0.01) || !(e.r * std::fabs(e.end - e.start) > 0.01)) return true;
      import::checkCurveSize(2.0 * e.r);
      import::checkPlace(e.box());
      ArcSpec spec;
      spec.arc.centre = {e.cx, e.cy};
      spec.arc.radius = e.r;
      spec.arc.startAngle = e.start;
      spec.arc.endAngle = e.end;
      spec.arc.startPoint = {e.startX, e.startY};
      spec.arc.endPoint = {e.endX, e.endY};
      spec.startPos = at(e.startX, e.startY);
      spec.endPos = at(e.endX, e.endY);
      auto a = std::make_unique<CEditableArc>();
      if (!a->setArc(spec)) return false;
      out.push_back(std::move(a));
      return true;
    }
    case PltKindEllipseArc: {
      const auto& e = static_cast<const CPltEllipseArc2d&>(entity);
      if (isNear2d({e.ax, e.ay}, {0, 0}, 0.01) || !(std::fabs(e.end - e.start) > 0.01)) return true;
      import::checkCurveSize(2.0 * std::hypot(e.ax, e.ay) * std::max(1.0, std::fabs(e.ratio)));
      import::checkPlace(e.box());
      auto s = std::make_unique<CEditableSpline>();
      if (!s->setFromEllipse(e.geometry(), AxisPosition{}, AxisPosition{})) return false;
      out.push_back(std::move(s));
      return true;
    }
    case PltKindSpline: {
      const auto& e = static_cast<const CPltNubrs2d&>(entity);
      const NurbsCurve2d& c = e.curve;
      if (c.controlPoints.size() < 4 || c.knots.size() != c.controlPoints.size() + 4) return true;
      import::checkCurveSize(import::extentOf(c.controlPoints));
      import::checkPlace(e.box());
      auto s = std::make_unique<CEditableSpline>();
      const Point2d& f = c.controlPoints.front();
      const Point2d& l = c.controlPoints.back();
      if (!s->setFitPointsWithTangents(c, at(f.x, f.y), at(l.x, l.y))) return false;
      out.push_back(std::move(s));
      return true;
    }
    default:
      return true;
  }
}

// The fewest outline points the primitive of an entity samples (circles, arcs, elliptic arcs,
// rectangles): what its conversion takes from the budget at least, 0 for an entity the conversion
// drops or leaves out (degenerate, too large, too far).
std::size_t leastOutlinePoints(const CPltEntity& entity) {
  try {
    switch (entity.kind) {
      case PltKindRect: {
        const auto& e = static_cast<const CPltRect2d&>(entity);
        if (isNear2d({e.x1, e.y1}, {e.x2, e.y2}, 0.01)) return 0;
        import::checkPlace(e.box());
        return 5;
      }
      case PltKindCircle: {
        const auto& e = static_cast<const CPltCircle2d&>(entity);
        if (!(e.r > 0.01)) return 0;
        import::checkCurveSize(2.0 * e.r);
        import::checkPlace(e.box());
        return CEditableCircle::outlinePoints(e.r);
      }
      case PltKindArc: {
        const auto& e = static_cast<const CPltArc2d&>(entity);
        if (!(e.r > 0.01) || !(e.r * std::fabs(e.end - e.start) > 0.01)) return 0;
        import::checkCurveSize(2.0 * e.r);
        import::checkPlace(e.box());
        return CEditableArc::outlinePoints(e.geometry());
      }
      case PltKindEllipseArc: {
        // A whole ellipse is longer than four times its larger semi-axis, a part than its chord.
        const auto& e = static_cast<const CPltEllipseArc2d&>(entity);
        if (isNear2d({e.ax, e.ay}, {0, 0}, 0.01) || !(std::fabs(e.end - e.start) > 0.01)) return 0;
        const double a = std::hypot(e.ax, e.ay), b = a * std::fabs(e.ratio);
        import::checkCurveSize(2.0 * a * std::max(1.0, std::fabs(e.ratio)));
        import::checkPlace(e.box());
        double length = 4.0 * std::max(a, b);
        if (std::fabs(e.end - e.start) < geo::kTwoPi - 1e-9)
          length = std::hypot(a * (std::cos(e.end) - std::cos(e.start)), b * (std::sin(e.end) - std::sin(e.start)));
        return std::isfinite(length) ? CEditableSpline::leastSamples(length) : 0;
      }
      default:
        return 0;
    }
  } catch (const import::EntityRefused&) {
    return 0;
  }
}

}  // namespace

int CPltFileParse::convert(GlyphList& out, const PltEntityList& entities, import::LeftOutEntities& leftOut,
                           const std::function<bool()>& stop) {
  // One budget for the plot's primitives: what they make at least is weighed before anything is
  // made, what they make is counted as it is made.
  ExpansionBudget budget;
  std::size_t points = 0;
  if (!budget.fitsEntities(entities.size())) return DxfErrTooLarge;
  for (const auto& e : entities) {
    if (e) points += std::min(leastOutlinePoints(*e), kMaxImportPoints + 1);
    if (!budget.fitsPoints(points)) return DxfErrTooLarge;
  }
  const std::size_t first = out.size();
  auto fail = [&](int code) {
    out.resize(first);
    return code;
  };
  ExpansionBudget::Scope scope(budget);
  try {
    out.reserve(out.size() + entities.size());
    for (std::size_t i = 0; i < entities.size(); ++i) {
      if (stop && stop()) {
        out.clear();
        return DxfErrCancelled;
      }
      const CPltEntity* e = entities[i].get();
      if (!e) continue;
      const std::size_t before = out.size();
      const bool converted =
          import::convertGuarded(leftOut, i, kindName(e->kind), [&] { return convertEntity(out, *e); });
      if (!converted) out.resize(before);
      if (!budget.takeEntities(out.size() - before) || budget.spent()) return fail(DxfErrTooLarge);
      if (out.size() > before) out.back()->layer = e->pen;
    }
  } catch (const std::bad_alloc&) {
    return fail(DxfErrNoMemory);
  }
  for (auto& g : out) g->layer = 0;
  return 0;
}

bool CPltFileParse::load(GlyphList& out, const std::wstring& path, std::wstring* errorText, bool mergeSegments,
                         int* errorCode) {
  out.clear();
  leftOutList = import::LeftOutEntities();
  if (errorCode) *errorCode = 0;
  CPltFileRead reader;
  reader.mergeSegments = mergeSegments;
  reader.stopRequested = stopRequested;
  PltEntityList entities;
  if (!reader.read(entities, path, errorText)) {
    if (errorCode) *errorCode = reader.errorCode();
    return true;
  }
  const int code = convert(out, entities, leftOutList, stopRequested);
  if (code == 0) return true;
  // Stopped: nothing and code 0; refused: nothing, its code and text.
  out.clear();
  leftOutList = import::LeftOutEntities();
  if (code != DxfErrCancelled) {
    if (errorCode) *errorCode = code;
    if (errorText) *errorText = dxfErrorMessage(code);
  }
  return true;
}

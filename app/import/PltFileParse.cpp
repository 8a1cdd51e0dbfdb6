/*
 * Turns a plot file into editable primitives in two passes. load has CPltFileRead produce the
 * entities, then convert weighs them all with outlineEstimate against one budget before
 * convertEntity makes the first primitive. The two per-entity functions have to agree on which
 * degenerate shapes are dropped, or the weighing would count something that is never made. A
 * refused entity is left out and the rest go on, while a spent budget, a stop or lack of memory
 * ends the whole conversion.
 */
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
      // With both ends within 0.01 mm there is nothing to draw; true marks the entity as handled,
      // not as refused.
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
      // The fifth vertex repeats the first and closes the outline; the 5 in outlineEstimate counts
      // it too.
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
      // Written as a negated comparison so that a NaN radius is dropped too.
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
      // The second test is on the arc's length: radius 2 with a sweep of 0.004 gives 0.008 and is
      // dropped.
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
      // Here the sweep itself is compared, in radians, whatever the size of the axes.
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
      // A cubic needs at least four control points and four knots more than points, such as 4 and
      // 8 for one Bezier curve. Other counts are dropped here and weigh 0 in outlineEstimate.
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

// At least as many outline points as the primitive of an entity samples (circles, arcs, elliptic
// arcs, rectangles, Bezier curves by their control polygon), 0 for an entity the conversion drops
// or leaves out (degenerate, too large, too far).
double outlineEstimate(const CPltEntity& entity) {
  // The size checks throw EntityRefused; the catch turns that into 0, since the conversion meets
  // the same check and leaves the entity out.
  try {
    switch (entity.kind) {
      case PltKindRect: {
        const auto& e = static_cast<const CPltRect2d&>(entity);
        if (isNear2d({e.x1, e.y1}, {e.x2, e.y2}, 0.01)) return 0;
        return 5;
      }
      case PltKindCircle: {
        const auto& e = static_cast<const CPltCircle2d&>(entity);
        if (!(e.r > 0.01)) return 0;
        import::checkCurveSize(2.0 * e.r);
        return arcOutlineEstimate(e.r, geo::kTwoPi);
      }
      case PltKindArc: {
        const auto& e = static_cast<const CPltArc2d&>(entity);
        if (!(e.r > 0.01) || !(e.r * std::fabs(e.end - e.start) > 0.01)) return 0;
        import::checkCurveSize(2.0 * e.r);
        return arcOutlineEstimate(e.r, std::min(std::fabs(e.end - e.start), geo::kTwoPi));
      }
      case PltKindEllipseArc: {
        const auto& e = static_cast<const CPltEllipseArc2d&>(entity);
        if (isNear2d({e.ax, e.ay}, {0, 0}, 0.01) || !(std::fabs(e.end - e.start) > 0.01)) return 0;
        // The longer half axis bounds the distance from the centre: ax 10 with ratio 1.5 reaches
        // 15.
        const double reach = std::hypot(e.ax, e.ay) * std::max(1.0, std::fabs(e.ratio));
        import::checkCurveSize(2.0 * reach);
        const double sweep = std::min(std::fabs(e.end - e.start), geo::kTwoPi);
        // Sweep times reach is at least the arc's length. The tangent's angle strays from the
        // parameter by less than a quarter turn at each end, hence the extra pi on the turn.
        return curveOutlineEstimate(sweep * reach, sweep + geo::kPi, 4);
      }
      case PltKindSpline: {
        const auto& c = static_cast<const CPltNubrs2d&>(entity).curve;
        if (c.controlPoints.size() < 4 || c.knots.size() != c.controlPoints.size() + 4) return 0;
        import::checkCurveSize(import::extentOf(c.controlPoints));
        double length = 0, turn = 0;
        // The control polygon is at least as long as the curve and turns at least as much. Legs
        // (10, 0) and (0, 10) add 20 to the length and pi/2 to the turn.
        for (std::size_t i = 1; i < c.controlPoints.size(); ++i) {
          const Point2d d = c.controlPoints[i] - c.controlPoints[i - 1];
          length += std::hypot(d.x, d.y);
          if (i >= 2) {
            const Point2d p = c.controlPoints[i - 1] - c.controlPoints[i - 2];
            turn += std::fabs(std::atan2(p.x * d.y - p.y * d.x, p.x * d.x + p.y * d.y));
          }
        }
        return curveOutlineEstimate(length, turn + geo::kPi, c.controlPoints.size());
      }
      default:
        // Segments come here: in this weighing they add no points and are limited by their number
        // alone.
        return 0;
    }
  } catch (const import::EntityRefused&) {
    return 0;
  }
}

}  // namespace

int CPltFileParse::convert(GlyphList& out, const PltEntityList& entities, import::LeftOutEntities& leftOut,
                           const std::function<bool()>& stop, std::wstring* refusal) {
  // One budget for the plot's primitives, allowed by the strokes the plot states: what they
  // make is weighed before anything is made, what they make is counted as it is made.
  double points = 0;
  std::size_t stated = 0;
  for (const auto& e : entities) {
    if (!e) continue;
    const double estimate = outlineEstimate(*e);
    points += estimate;
    stated += statedCurvePoints(estimate);
  }
  ExpansionBudget budget = ExpansionBudget::forImport(entities.size(), stated);
  // The negated comparison also refuses a sum that is NaN or infinite.
  if (!budget.fitsEntities(entities.size()) || !(points <= static_cast<double>(budget.pointsLeft()))) {
    // The sum is capped at 1e18 before the cast, as converting a double beyond the range of size_t
    // is undefined.
    if (refusal)
      *refusal = expansionRefusal(entities.size(), points < 1e18 ? static_cast<std::size_t>(points) : std::size_t(1e18),
                                budget.entitiesLimit(), budget.pointsLimit());
    return DxfErrTooLarge;
  }
  const std::size_t first = out.size();
  // Takes back only what this call appended, whereas the stop below empties out altogether.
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
      // Remembered so that a refused entity can be cut off again and the number really appended, 0
      // or 1, is charged to the budget.
      const std::size_t before = out.size();
      const bool converted =
          import::convertGuarded(leftOut, i, kindName(e->kind), [&] { return convertEntity(out, *e); });
      if (!converted) out.resize(before);
      if (!budget.takeEntities(out.size() - before) || budget.spent()) {
        if (refusal)
          *refusal = expansionRefusal(budget.entitiesAsked(), budget.pointsAsked(), budget.entitiesLimit(),
                                      budget.pointsLimit());
        return fail(DxfErrTooLarge);
      }
      // A dropped entity appended nothing; back() would then be an earlier primitive or, in an
      // empty list, undefined.
      if (out.size() > before) out.back()->layer = e->pen;
    }
  } catch (const std::bad_alloc&) {
    return fail(DxfErrNoMemory);
  }
  // The pen number stands in the layer only during the loop; here every primitive in out, also one
  // from before the call, goes to layer 0.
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
    // A stopped read also comes back as false, with code 0 and no text, so the caller gets an
    // empty list and no error.
    if (errorCode) *errorCode = reader.errorCode();
    return true;
  }
  std::wstring refusal;
  const int code = convert(out, entities, leftOutList, stopRequested, &refusal);
  if (code == 0) return true;
  // Stopped: nothing and code 0; refused: nothing, its code and text.
  out.clear();
  // The counts go with the primitives: out is empty, so nothing may be reported as left out of it.
  leftOutList = import::LeftOutEntities();
  if (code != DxfErrCancelled) {
    if (errorCode) *errorCode = code;
    // The budget's own text states the amounts and is preferred to the general message of the
    // code.
    if (errorText) *errorText = code == DxfErrTooLarge && !refusal.empty() ? refusal : dxfErrorMessage(code);
  }
  return true;
}

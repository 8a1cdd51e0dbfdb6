#include "app/import/DxfParse.h"

#include <algorithm>
#include <cmath>

#include "app/core/Prompt.h"
#include "app/editing/BulgeGeometry.h"
#include "app/editing/EditableArc.h"
#include "app/editing/EditableLwpoly.h"
#include "app/editing/EditablePoint.h"
#include "app/editing/EditableSegment.h"
#include "app/editing/EditableSpline.h"
#include "app/editing/ExpansionBudget.h"
#include "app/import/BSplineToCubic.h"
#include "app/import/ImportErrors.h"
#include "app/import/ImportGuard.h"
#include "shared/DxfErrorTexts.h"
#include "shared/DxfFileParse.h"

using namespace DxfParse;

namespace {

constexpr double kTwoPi = geo::kTwoPi;
constexpr double kPi = geo::kPi;
// Shorter primitives are dropped (points excepted).
constexpr double kMinLength = 0.001;
// Splines straight within this become segments.
constexpr double kStraightTol = 0.00001;
// Deviation allowed where a spline of a degree above 3 is approximated.
constexpr double kSplineTol = 0.0001;

AxisPosition at(double x, double y) { return AxisPosition{x, y, 0, 0, 0, 0}; }

const char* kindName(int kind) {
  switch (kind) {
    case DxfKindPoint: return "POINT";
    case DxfKindXLine: return "XLINE";
    case DxfKindRay: return "RAY";
    case DxfKindSegment: return "LINE";
    case DxfKindCircle: return "CIRCLE";
    case DxfKindArc: return "ARC";
    case DxfKindEllipse: return "ELLIPSE";
    case DxfKindSpline: return "SPLINE";
    case DxfKindLWPolyline: return "LWPOLYLINE";
    case DxfKindText: return "TEXT";
    case DxfKindMText: return "MTEXT";
    case DxfKind3DFace: return "3DFACE";
    case DxfKindSolid: return "SOLID";
    case DxfKindTrace: return "TRACE";
    case DxfKindPolyline: return "POLYLINE";
    default: return "UNKNOWN";
  }
}

template <class T>
const T& as(const CDxfEntity& e) {
  return dynamic_cast<const T&>(e);
}

bool appendSegment(GlyphList& out, const Point2d& a, const Point2d& b) {
  import::checkPlace(Rect2d(a.x, a.y, b.x, b.y));
  auto s = std::make_unique<CEditableSegment>();
  if (!s->setEnds(at(a.x, a.y), at(b.x, b.y))) return false;
  out.push_back(std::move(s));
  return true;
}

bool appendPolyline(GlyphList& out, const std::vector<LwpolyVertex>& vertices, int flags) {
  // Bulged pieces are arcs: each within the curve size.
  import::checkBulgeSizes(vertices, (flags & 1) != 0);
  import::checkPlace(vertices, (flags & 1) != 0);
  auto p = std::make_unique<CEditableLwpoly>();
  if (!p->setVerticesAndStart(vertices, flags, AxisPosition{})) return false;
  out.push_back(std::move(p));
  return true;
}

template <class Poly>
std::vector<LwpolyVertex> verticesOf(const Poly& p) {
  std::vector<LwpolyVertex> v;
  v.reserve(p.vertices.size());
  for (const DxfVertex& d : p.vertices) v.push_back({d.bulge, d.x, d.y});
  return v;
}

// A straight spline as the segment between its ends; the spline itself otherwise.
bool appendSpline(GlyphList& out, const NurbsCurve2d& curve) {
  const std::vector<Point2d>& points = curve.controlPoints.empty() ? curve.fitPoints : curve.controlPoints;
  import::checkCurveSize(import::extentOf(points));
  import::checkPlace(import::boxOf(points));
  auto s = std::make_unique<CEditableSpline>();
  if (!s->setFitPoints(curve)) return false;
  Point3d ends[2];
  if (s->isStraight(ends, kStraightTol)) return appendSegment(out, {ends[0].x, ends[0].y}, {ends[1].x, ends[1].y});
  out.push_back(std::move(s));
  return true;
}

// The ELLIPSE's parameters as the import takes them: the start within [-pi, pi] by whole turns
// (both parameters), the end after the start, at most one turn on; equal parameters mean the whole
// ellipse. False when they are not finite.
bool ellipseParameters(const CDxfEllipseArc2d& e, double& start, double& end) {
  start = e.startParam;
  end = e.endParam;
  if (!std::isfinite(start) || !std::isfinite(end)) return false;
  if (start < -kPi || start > kPi) {
    const double shift = std::remainder(start, kTwoPi) - start;
    start += shift;
    end += shift;
  }
  if (start > end) end += kTwoPi * std::ceil((start - end) / kTwoPi);
  if (end - start > kTwoPi) end = start + std::fmod(end - start, kTwoPi);
  if (std::fabs(end - start) < 1e-8) end = start + kTwoPi;
  return true;
}

// The program's layer of a DXF layer name: "0" to "10" (the names the export writes) name that
// layer, any other name layer 0.
int programLayerOf(const std::string& name) {
  if (name.empty() || name.size() > 2 || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  const int layer = std::stoi(name);
  return layer <= 10 && (name.size() == 1 || name[0] != '0') ? layer : 0;
}

// A polyline's vertices in the other direction: each piece keeps its points, its bulge turns sign.
// A closed polyline keeps its first vertex.
std::vector<LwpolyVertex> reversedVertices(const std::vector<LwpolyVertex>& v, bool closed) {
  const std::size_t n = v.size();
  std::vector<LwpolyVertex> r;
  r.reserve(n);
  if (n == 0) return r;
  // A closed polyline whose last vertex repeats the first has no closing piece of its own.
  const bool closing = closed && n > 1 && (std::fabs(v.back().x - v.front().x) > 0.01 || std::fabs(v.back().y - v.front().y) > 0.01);
  if (closing) {
    // v0, v(n-1), ..., v1: the piece from r[k] to r[k+1] is the piece from v(n-k-1) to v(n-k) backwards
    // (the closing piece v(n-1) to v0 first).
    r.push_back({-v[n - 1].bulge, v[0].x, v[0].y});
    for (std::size_t k = 1; k < n; ++k) r.push_back({-v[n - k - 1].bulge, v[n - k].x, v[n - k].y});
    return r;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = n - 1 - k;  // r[k] is v[i]; its piece runs back along the piece from v[i-1]
    r.push_back({i > 0 ? -v[i - 1].bulge : 0.0, v[i].x, v[i].y});
  }
  return r;
}

// A clockwise arc (sweep below 0) as an LWPOLYLINE from `first` to `last` in pieces of at most a
// half turn (their bulges within 1); closed when it is a whole turn back to `first`.
std::unique_ptr<CDxfEntity> clockwisePolyline(const Point2d& centre, double radius, double from, double sweep,
                                              const Point2d& first, const Point2d& last, bool closed) {
  auto e = std::make_unique<CDxfLWPloyLine2d>();
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / kPi - 1e-9)));
  const double step = sweep / pieces;
  const double bulge = std::tan(step / 4.0);
  e->vertices.push_back({bulge, first.x, first.y});
  for (int k = 1; k < pieces; ++k) {
    const double angle = from + k * step;
    e->vertices.push_back({bulge, centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
  }
  if (closed) {
    e->flags = 1;
  } else {
    e->vertices.push_back({0.0, last.x, last.y});
  }
  return e;
}

// The arc of an ARC as the import takes it: equal angles make a full turn.
ArcGeom arcOf(const CDxfArc2d& e) {
  ArcGeom arc;
  arc.centre = {e.cx, e.cy};
  arc.radius = e.radius;
  arc.startAngle = e.startAngle;
  arc.endAngle = e.endAngle;
  if (std::fabs(arc.endAngle - arc.startAngle) < 1e-8) arc.endAngle = arc.startAngle + kTwoPi;
  return arc;
}

}  // namespace

CDxfParse::CDxfParse() {
  kindHandlers = {
      {DxfKindNone, nullptr},
      {DxfKindPoint, &CDxfParse::importPoint},
      {DxfKindXLine, &CDxfParse::ignoreEntity},
      {DxfKindRay, &CDxfParse::ignoreEntity},
      {DxfKindSegment, &CDxfParse::importSegment},
      {DxfKindCircle, &CDxfParse::importCircle},
      {DxfKindArc, &CDxfParse::importArc},
      {DxfKindEllipse, &CDxfParse::importEllipseArc},
      {DxfKindSpline, &CDxfParse::importSpline},
      {DxfKindLWPolyline, &CDxfParse::importLwpoly},
      {DxfKindText, nullptr},
      {DxfKindMText, nullptr},
      {DxfKind3DFace, nullptr},
      {DxfKindSolid, nullptr},
      {DxfKindTrace, nullptr},
      {DxfKindPolyline, &CDxfParse::importPolyline},
  };
  reader.reset(newDxfFileParse());
  if (!reader) throw std::bad_alloc();
}

CDxfParse::~CDxfParse() = default;

bool CDxfParse::read(const std::wstring& path, std::wstring* errorText) {
  nextIndex = 0;
  errorCodeValue = 0;
  refusal.clear();
  leftOutList = import::LeftOutEntities();
  try {
    if (stopRequested) {
      reader->setStopCheck([](void* self) { return static_cast<CDxfParse*>(self)->stopRequested(); }, this);
    } else {
      reader->setStopCheck(nullptr, nullptr);
    }
    reader->parse(path.c_str());
    entities = reader->getEntities();
    layerOfRecord.clear();
    for (const DxfLayer& record : reader->getLayers()) layerOfRecord.push_back(programLayerOf(record.name));
  } catch (...) {
    entities.clear();
    layerOfRecord.clear();
    errorCodeValue = DxfErrNoMemory;
    if (errorText) *errorText = dxfErrorMessage(DxfErrNoMemory);
    return false;
  }
  // The reader weighed the file as it read it: what it states and what it makes (at least as
  // many outline points as the primitives sample). The primitives take theirs from that budget.
  const DxfImportWeight weight = reader->getImportWeight();
  budget = ExpansionBudget(weight.allowed.entities, weight.allowed.points);
  const int code = reader->getErrorCode();
  if (code == 0 || code == 7) return true;
  errorCodeValue = code;
  entities.clear();
  if (code == DxfErrTooLarge)
    refusal = expansionRefusal(weight.entities, weight.outlinePoints, weight.allowed.entities, weight.allowed.points);
  if (errorText) *errorText = code == DxfErrCancelled ? std::wstring() : errorMessage();
  return false;
}

DxfImportWeight CDxfParse::weight() const { return reader->getImportWeight(); }

std::uint64_t CDxfParse::bytesRead() const { return reader->getBytesRead(); }

int CDxfParse::nextGlyphs(GlyphList& out, int maxCount) {
  out.clear();
  if (errorCodeValue != 0) return 0;
  const std::size_t count = maxCount > 0 ? static_cast<std::size_t>(maxCount) : 0;
  out.reserve(std::min(count, entities.size() - std::min(nextIndex, entities.size())));
  // The primitives take their outline points from the file's budget as they are made.
  ExpansionBudget::Scope scope(budget);
  auto fail = [&](int code) {
    errorCodeValue = code;
    out.clear();
    nextIndex = entities.size();
    return 0;
  };
  std::size_t taken = 0;
  try {
    while (nextIndex < entities.size() && taken < count) {
      const std::size_t index = nextIndex++;
      ++taken;
      const CDxfEntity* e = entities[index];
      if (!e) continue;
      const auto it = kindHandlers.find(e->kind);
      if (it == kindHandlers.end() || !it->second) continue;
      const Handler handler = it->second;
      const std::size_t before = out.size();
      const bool converted =
          import::convertGuarded(leftOutList, index, kindName(e->kind), [&] { return (this->*handler)(out, *e); });
      if (!converted) out.resize(before);
      const int layer = e->layer >= 0 && static_cast<std::size_t>(e->layer) < layerOfRecord.size()
                            ? layerOfRecord[static_cast<std::size_t>(e->layer)]
                            : 0;
      for (std::size_t k = before; k < out.size(); ++k) out[k]->layer = layer;
      if (!budget.takeEntities(out.size() - before) || budget.spent()) {
        refusal = expansionRefusal(budget.entitiesAsked(), budget.pointsAsked(), budget.entitiesLimit(),
                                   budget.pointsLimit());
        return fail(DxfErrTooLarge);
      }
      if (!out.empty() && out.back()->type != GlyphType::Point && out.back()->pathLength < kMinLength) {
        out.pop_back();
      }
    }
  } catch (const std::bad_alloc&) {
    return fail(DxfErrNoMemory);
  }
  return static_cast<int>(std::min<std::size_t>(entities.size() - nextIndex, 0x7fffffff));
}

bool CDxfParse::ignoreEntity(GlyphList&, const CDxfEntity&) { return true; }

bool CDxfParse::importPoint(GlyphList& out, const CDxfEntity& entity) {
  const auto& e = as<CDxfPoint2d>(entity);
  import::checkPlace(Rect2d(e.x, e.y, e.x, e.y));
  auto p = std::make_unique<CEditablePoint>();
  if (!p->setPosition(at(e.x, e.y))) return false;
  out.push_back(std::move(p));
  return true;
}

bool CDxfParse::importSegment(GlyphList& out, const CDxfEntity& entity) {
  const auto& e = as<CDxfSegment2d>(entity);
  return appendSegment(out, {e.x1, e.y1}, {e.x2, e.y2});
}

bool CDxfParse::importCircle(GlyphList& out, const CDxfEntity& entity) {
  const auto& e = as<CDxfCircle2d>(entity);
  import::checkCurveSize(2.0 * e.radius);
  import::checkPlace(Rect2d(e.cx - e.radius, e.cy - e.radius, e.cx + e.radius, e.cy + e.radius));
  auto c = std::make_unique<CEditableCircle>();
  if (!c->setCircleWithStart({e.cx, e.cy}, e.radius, AxisPosition{})) return false;
  out.push_back(std::move(c));
  return true;
}

bool CDxfParse::importArc(GlyphList& out, const CDxfEntity& entity) {
  ArcGeom arc = arcOf(as<CDxfArc2d>(entity));
  import::checkCurveSize(2.0 * arc.radius);
  arc.updateEndPoints();
  Rect2d box;
  arc.bounds(box);
  import::checkPlace(box);
  auto a = std::make_unique<CEditableArc>();
  if (!a->setArcWithEnds(arc, at(arc.startPoint.x, arc.startPoint.y), at(arc.endPoint.x, arc.endPoint.y)))
    return false;
  out.push_back(std::move(a));
  return true;
}

bool CDxfParse::importEllipseArc(GlyphList& out, const CDxfEntity& entity) {
  const auto& e = as<CDxfEllipseArc2d>(entity);
  EllipseGeom g;
  g.centreX = e.cx;
  g.centreY = e.cy;
  g.majorX = e.majorX;
  g.majorY = e.majorY;
  g.ratio = e.ratio;
  double start = 0, end = 0;
  if (!ellipseParameters(e, start, end)) return false;
  g.startParam = start;
  g.endParam = end;
  const double major = std::hypot(g.majorX, g.majorY);
  const double reach = major * std::max(1.0, std::fabs(g.ratio));
  import::checkCurveSize(2.0 * reach);
  import::checkPlace(Rect2d(g.centreX - reach, g.centreY - reach, g.centreX + reach, g.centreY + reach));
  auto s = std::make_unique<CEditableSpline>();
  if (!s->setFromEllipse(g, AxisPosition{}, AxisPosition{})) return false;
  out.push_back(std::move(s));
  return true;
}

bool CDxfParse::importLwpoly(GlyphList& out, const CDxfEntity& entity) {
  const auto& e = as<CDxfLWPloyLine2d>(entity);
  return appendPolyline(out, verticesOf(e), e.flags);
}

bool CDxfParse::importPolyline(GlyphList& out, const CDxfEntity& entity) {
  const auto& e = as<CDxfPloyLine2d>(entity);
  return appendPolyline(out, verticesOf(e), e.flags);
}

bool CDxfParse::importSpline(GlyphList& out, const CDxfEntity& entity) {
  const auto& e = as<CDxfNubrs2d>(entity);
  NurbsCurve2d curve;
  curve.knots = e.knots;
  curve.controlPoints.reserve(e.controlPoints.size());
  for (const DxfXY& p : e.controlPoints) curve.controlPoints.push_back({p.x, p.y});
  curve.fitPoints.reserve(e.fitPoints.size());
  for (const DxfXY& p : e.fitPoints) curve.fitPoints.push_back({p.x, p.y});
  curve.startTangent = {e.startTangentX, e.startTangentY};
  curve.endTangent = {e.endTangentX, e.endTangentY};
  curve.degree = e.degree;
  curve.flags = e.flags;

  if (curve.controlPoints.empty()) {
    // Given by fit points only: the cubic through them (the file's tangents are not read).
    NurbsCurve2d fit;
    fit.fitPoints = std::move(curve.fitPoints);
    fit.degree = 3;
    fit.flags = curve.flags;
    if (fit.fitPoints.size() < 2) return true;
    if (fit.fitPoints.size() == 2) return appendSegment(out, fit.fitPoints[0], fit.fitPoints[1]);
    if (splinesAsPolylines) {
      std::vector<LwpolyVertex> v;
      for (const Point2d& p : fit.fitPoints) v.push_back({0.0, p.x, p.y});
      return appendPolyline(out, v, 0);
    }
    return appendSpline(out, fit);
  }

  // Degrees other than 3 and unclamped (periodic) knots: the same curve as a clamped cubic.
  if ((curve.flags & 2) != 0) import::unwrapPeriodic(curve.degree, curve.knots, curve.controlPoints);
  const std::size_t n = curve.controlPoints.size();
  const bool ordinary = import::isClampedCubic(curve.degree, curve.knots, n);
  std::vector<double> knots;
  std::vector<Point2d> points;
  if (!ordinary && curve.degree >= 1 && curve.knots.size() == n + static_cast<std::size_t>(curve.degree) + 1 &&
      import::toClampedCubic(curve.degree, curve.knots, curve.controlPoints, kSplineTol, knots, points)) {
    curve.knots = std::move(knots);
    curve.controlPoints = std::move(points);
    curve.degree = 3;
  } else {
    curve.trimDuplicateEnds();
    curve.makeClampedKnots();
  }
  curve.fitPoints.clear();
  const std::size_t count = curve.controlPoints.size();
  if (count < 2) return true;
  if (count == 2) return appendSegment(out, curve.controlPoints[0], curve.controlPoints[1]);
  if (splinesAsPolylines) {
    std::vector<LwpolyVertex> v;
    v.reserve(count);
    for (const Point2d& p : curve.controlPoints) v.push_back({0.0, p.x, p.y});
    return appendPolyline(out, v, 0);
  }
  return appendSpline(out, curve);
}

bool CDxfParse::write(const std::wstring& path) {
  writtenLayers.clear();
  std::vector<std::unique_ptr<CDxfEntity>> created;
  created.reserve(glyphs.size());
  for (const DxfExportItem& item : glyphs) {
    const IEditableGlyph* g = item.glyph;
    if (!g) continue;
    const bool reversed = item.reversed;
    std::unique_ptr<CDxfEntity> made;
    if (const auto* p = dynamic_cast<const CEditablePoint*>(g)) {
      auto e = std::make_unique<CDxfPoint2d>();
      e->x = p->position().x;
      e->y = p->position().y;
      made = std::move(e);
    } else if (const auto* s = dynamic_cast<const CEditableSegment*>(g)) {
      auto e = std::make_unique<CDxfSegment2d>();
      const AxisPosition& from = reversed ? s->end() : s->start();
      const AxisPosition& to = reversed ? s->start() : s->end();
      e->x1 = from.x;
      e->y1 = from.y;
      e->x2 = to.x;
      e->y2 = to.y;
      made = std::move(e);
    } else if (const auto* c = dynamic_cast<const CEditableCircle*>(g)) {
      if (reversed) {
        // A CIRCLE runs counter-clockwise from its rightmost point: the turn the other way from
        // there is a closed polyline of two half turns.
        made = clockwisePolyline(c->centre(), c->radius(), 0.0, -kTwoPi, {c->start().x, c->start().y},
                                 {c->start().x, c->start().y}, true);
      } else {
        auto e = std::make_unique<CDxfCircle2d>();
        e->cx = c->centre().x;
        e->cy = c->centre().y;
        e->radius = c->radius();
        made = std::move(e);
      }
    } else if (const auto* a = dynamic_cast<const CEditableArc*>(g)) {
      const ArcGeom& arc = a->arc();
      // The arc as the path runs through it.
      const double from = reversed ? arc.endAngle : arc.startAngle;
      const double sweep = reversed ? arc.startAngle - arc.endAngle : arc.endAngle - arc.startAngle;
      const Point2d& first = reversed ? arc.endPoint : arc.startPoint;
      const Point2d& last = reversed ? arc.startPoint : arc.endPoint;
      if (sweep < 0.0) {
        // An ARC runs counter-clockwise: a clockwise path is a polyline of bulged pieces.
        made = clockwisePolyline(arc.centre, arc.radius, from, sweep, first, last, false);
      } else {
        auto e = std::make_unique<CDxfArc2d>();
        e->cx = arc.centre.x;
        e->cy = arc.centre.y;
        e->radius = arc.radius;
        e->startAngle = from;
        e->endAngle = from + sweep;
        e->startX = first.x;
        e->startY = first.y;
        e->endX = last.x;
        e->endY = last.y;
        // A nearly full turn would be written as an empty arc: it stops just short of the turn.
        if (arc.radius > 0.0 && 0.05 / arc.radius > std::fabs(sweep - kTwoPi))
          e->endAngle = e->startAngle + (kTwoPi - 0.01 / arc.radius);
        made = std::move(e);
      }
    } else if (const auto* l = dynamic_cast<const CEditableLwpoly*>(g)) {
      auto e = std::make_unique<CDxfLWPloyLine2d>();
      const std::vector<LwpolyVertex> vertices =
          reversed ? reversedVertices(l->polyVertices(), l->isClosed()) : l->polyVertices();
      for (const LwpolyVertex& v : vertices) e->vertices.push_back({v.bulge, v.x, v.y});
      e->flags = l->closedFlags();
      made = std::move(e);
    } else if (const auto* sp = dynamic_cast<const CEditableSpline*>(g)) {
      SplinePiece def = sp->definition();
      if (reversed) def.reverse();
      auto e = std::make_unique<CDxfNubrs2d>();
      // The primitive is always a cubic, whatever degree its record carries.
      e->degree = 3;
      e->flags = def.flags;
      e->knots = def.knots;
      for (const Point3d& p : def.controlPoints) e->controlPoints.push_back({p.x, p.y});
      made = std::move(e);
    }
    if (!made) continue;
    made->layer = item.layer >= 0 ? item.layer : g->layer;
    created.push_back(std::move(made));
  }

  std::vector<DxfLayer> layers;
  for (int i = 0; i <= 10; ++i) {
    if (std::find(writtenLayers.begin(), writtenLayers.end(), i) != writtenLayers.end()) continue;
    DxfLayer layer;
    layer.name = std::to_string(i);
    layer.flags = 0;
    layer.colour = dxfLayerColours[i];
    layer.lineType = "Continuous";
    layers.push_back(std::move(layer));
    writtenLayers.push_back(i);
  }

  std::vector<CDxfEntity*> list;
  list.reserve(created.size());
  for (auto& e : created) list.push_back(e.get());
  reader->save(path.c_str(), list, layers, {});
  while (!created.empty()) created.pop_back();
  if (const int code = reader->getErrorCode(); code != 0) {
    showPrompt(dxfErrorMessage(code) + L"\n" + path, PromptButtons::Ok);
    return false;
  }
  return true;
}

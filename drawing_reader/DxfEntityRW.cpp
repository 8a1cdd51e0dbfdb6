/*
 * Reads and writes single DXF entity records, one class per record type, and measures the entities
 * that result. createEntityReader picks the class by record name; its read then takes groups from
 * the shared DxfGroupReader into the entity, and write puts an entity out again as groups. The
 * reader's current group is the state that ties the steps together: a current group 0 marks the
 * start of the next record and must not be read past. A read that returns false means the record
 * is to be left out, while missing required groups raise an error. The functions at the end test
 * entities for finite numbers and estimate their weight and the points their outlines will take.
 */
#include "drawing_reader/DxfEntityRW.h"

#include <algorithm>
#include <cmath>

#include "shared/DxfErrorTexts.h"

namespace DxfParse {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
constexpr double kDegToRad = kPi / 180.0;
constexpr double kRadToDeg = 180.0 / kPi;
constexpr double kMinusZ = -0.8;  // extrusion z below this: the entity's plane is seen from below

// Keeps the two outcomes of a read apart: a required group that is missing raises the damaged-file
// error, so a plain false stays free to mean that the record is skipped.
void need(bool found) {
  if (!found) raiseDxfError(DxfErrDamaged);
}

// The searches of one record: a group 0 already current means the record has ended.
bool findIn(DxfGroupReader& r, int code, double* out) { return r.code() != 0 && r.findDouble(code, out); }
// The current code is tested first, because a search begun on the next record's group 0 would take
// that record's values for this one.
bool findIn(DxfGroupReader& r, int code, int* out) { return r.code() != 0 && r.findInt(code, out); }

// Calls f for every further group of the record (readGroupOrEnd up to the next group 0).
template <class F>
void forEachGroup(DxfGroupReader& r, F&& f) {
  // The next group is read before anything is tested, so the group current on entry is not passed
  // to f. INSERT depends on this, as it starts on its own group 0. On return the next record's
  // group 0 is current, which the POLYLINE reader uses to find its vertices.
  for (;;) {
    r.readGroupOrEnd();
    if (r.code() == 0) return;
    f(r.code());
  }
}

// start into (-pi, pi], end shifted with it.
void startIntoHalfOpen(double& start, double& end) {
  // remainder gives a value from -pi to pi with both ends possible, so only -pi itself needs the
  // extra turn. A start of 3.5 becomes about -2.783.
  double s = std::remainder(start, kTwoPi);
  if (s <= -kPi) s += kTwoPi;
  // The end moves by the same whole turns as the start, which keeps the sweep between them
  // unchanged.
  end += s - start;
  start = s;
}

// Gives null for an entity of another type, and also matches derived types. The writers call it
// before any output, so a mismatch returns false with nothing half written.
template <class E>
const E* as(const CDxfEntity* entity) {
  return dynamic_cast<const E*>(entity);
}

bool finite(double v) { return std::isfinite(v); }

template <class V>
bool finitePoints(const V& points) {
  for (const auto& p : points)
    if (!finite(p.x) || !finite(p.y)) return false;
  return true;
}

bool finiteVertices(const std::vector<DxfVertex>& vertices) {
  for (const auto& v : vertices)
    if (!finite(v.x) || !finite(v.y) || !finite(v.bulge)) return false;
  return true;
}

// MTEXT text pieces: up to 250 bytes each, never cutting a UTF-8 sequence.
std::vector<std::string_view> splitMText(std::string_view text) {
  // The pieces are views into the caller's text, which must outlive them. An ASCII text of 600
  // bytes gives pieces of 250, 250 and 100.
  constexpr std::size_t kChunk = 250;
  std::vector<std::string_view> pieces;
  while (text.size() > kChunk) {
    // The cut moves back while it stands on a continuation byte (bits 10xxxxxx), so the piece ends
    // before a lead byte. A UTF-8 sequence has at most four bytes, so three steps are enough for
    // valid text; the lower bound of 246 keeps the loop advancing on invalid text.
    std::size_t cut = kChunk;
    while (cut > kChunk - 4 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    pieces.push_back(text.substr(0, cut));
    text.remove_prefix(cut);
  }
  // The rest is added even when it is empty, so the result has at least one piece and back() may
  // be called on it.
  pieces.push_back(text);
  return pieces;
}

}  // namespace

// ---------------------------------------------------------------- base

bool CDxfEntityRW::isInsert() const { return std::string_view(typeName_) == "INSERT"; }

bool CDxfEntityRW::read(DxfGroupReader& r) { return readLayer(r); }

// A type without a writer of its own ends here: false, and nothing is put out.
bool CDxfEntityRW::write(DxfOutput&, const CDxfEntity*, int) { return false; }

// Consumes groups up to and including group 8, so the reads that follow start right after the
// layer name. The record is given up when it ends without a layer or when a nonzero group 67
// (paper space) comes first. If the data run out, the result is still true and the layer name is
// unchanged.
bool CDxfEntityRW::readLayer(DxfGroupReader& r) {
  while (r.readGroup()) {
    const int c = r.code();
    if (c == 0) return false;
    if (c == 67 && r.intValue() != 0) return false;
    if (c == 8) {
      layerName_.assign(r.valueText());
      return true;
    }
  }
  return true;
}

// Group 0 has to come first, since it opens the record, and the subclass marker last, since the
// caller's data groups belong under it. The owner handle in group 330 is the same for all
// entities, so it must fit the file around them.
void CDxfEntityRW::writeHead(DxfOutput& out, int handle, const char* subclass) const {
  out.groupText(0, typeName_);
  out.groupHandle(5, handle);
  out.groupText(330, "1F");
  out.groupText(100, "AcDbEntity");
  out.groupText(8, layerName_);
  out.groupText(100, subclass);
}

// ---------------------------------------------------------------- POINT, XLINE, RAY, LINE

bool CPointEntityRW::read(DxfGroupReader& r) {
  // False from readLayer is passed on as "leave this record out". The coordinates are then
  // searched one after the other, so they have to stand in the order 10, 20.
  if (!readLayer(r)) return false;
  need(findIn(r, 10, &entity_.x));
  need(findIn(r, 20, &entity_.y));
  return true;
}

bool CPointEntityRW::write(DxfOutput& out, const CDxfEntity* entity, int handle) {
  const auto* e = as<CDxfPoint2d>(entity);
  if (!e) return false;
  writeHead(out, handle, "AcDbPoint");
  out.groupReal(10, e->x);
  out.groupReal(20, e->y);
  out.groupReal(30, 0.0);
  return true;
}

// XLINE and RAY have the same layout: a base point, then a direction in groups 11 and 21. In LINE
// those same groups hold the second end point instead.
template <class E>
static bool readLineLike(DxfGroupReader& r, E& e) {
  need(findIn(r, 10, &e.baseX));
  need(findIn(r, 20, &e.baseY));
  need(findIn(r, 11, &e.dirX));
  need(findIn(r, 21, &e.dirY));
  return true;
}

template <class E>
static void writeLineLike(DxfOutput& out, const E& e) {
  out.groupReal(10, e.baseX);
  out.groupReal(20, e.baseY);
  out.groupReal(30, 0.0);
  out.groupReal(11, e.dirX);
  out.groupReal(21, e.dirY);
  out.groupReal(31, 0.0);
}

bool CXLineEntityRW::read(DxfGroupReader& r) { return readLayer(r) && readLineLike(r, entity_); }

bool CXLineEntityRW::write(DxfOutput& out, const CDxfEntity* entity, int handle) {
  const auto* e = as<CDxfXLine2d>(entity);
  if (!e) return false;
  writeHead(out, handle, "AcDbXline");
  writeLineLike(out, *e);
  return true;
}

bool CRayEntityRW::read(DxfGroupReader& r) { return readLayer(r) && readLineLike(r, entity_); }

bool CRayEntityRW::write(DxfOutput& out, const CDxfEntity* entity, int handle) {
  const auto* e = as<CDxfRayLine2d>(entity);
  if (!e) return false;
  writeHead(out, handle, "AcDbRay");
  writeLineLike(out, *e);
  return true;
}

bool CSegmentEntityRW::read(DxfGroupReader& r) {
  if (!readLayer(r)) return false;
  need(findIn(r, 10, &entity_.x1));
  need(findIn(r, 20, &entity_.y1));
  need(findIn(r, 11, &entity_.x2));
  need(findIn(r, 21, &entity_.y2));
  return true;
}

bool CSegmentEntityRW::write(DxfOutput& out, const CDxfEntity* entity, int handle) {
  const auto* e = as<CDxfSegment2d>(entity);
  if (!e) return false;
  writeHead(out, handle, "AcDbLine");
  out.groupReal(10, e->x1);
  out.groupReal(20, e->y1);
  out.groupReal(30, 0.0);
  out.groupReal(11, e->x2);
  out.groupReal(21, e->y2);
  out.groupReal(31, 0.0);
  return true;
}

// ---------------------------------------------------------------- CIRCLE, ARC

bool CCircleEntityRW::read(DxfGroupReader& r) {
  if (!readLayer(r)) return false;
  // The groups may come in any order, so flags note which were present; a zero value alone could
  // not tell a missing group from a real 0.
  bool has10 = false, has20 = false, has40 = false;
  // Group 230 is optional; without it the entity counts as seen from above.
  double z = 1;
  forEachGroup(r, [&](int c) {
    switch (c) {
      case 10: entity_.cx = r.realValue(); has10 = true; break;
      case 20: entity_.cy = r.realValue(); has20 = true; break;
      case 40: entity_.radius = r.realValue(); has40 = true; break;
      case 230: z = r.realValue(); break;
      default: break;
    }
  });
  need(has10 && has20 && has40);
  // With the extrusion pointing down, the entity's own x axis points the other way while y stays,
  // so a centre at (5, 2) in the record lies at (-5, 2) in the drawing.
  if (z < kMinusZ) entity_.cx = -entity_.cx;
  return true;
}

bool CCircleEntityRW::write(DxfOutput& out, const CDxfEntity* entity, int handle) {
  const auto* e = as<CDxfCircle2d>(entity);
  if (!e) return false;
  writeHead(out, handle, "AcDbCircle");
  out.groupReal(10, e->cx);
  out.groupReal(20, e->cy);
  out.groupReal(30, 0.0);
  out.groupReal(40, e->radius);
  return true;
}

bool CArcEntityRW::read(DxfGroupReader& r) {
  if (!readLayer(r)) return false;
  bool has[5] = {};
  double z = 1;
  auto& e = entity_;
  forEachGroup(r, [&](int c) {
    switch (c) {
      case 10: e.cx = r.realValue(); has[0] = true; break;
      case 20: e.cy = r.realValue(); has[1] = true; break;
      case 40: e.radius = r.realValue(); has[2] = true; break;
      case 50: e.startAngle = r.realValue(); has[3] = true; break;
      case 51: e.endAngle = r.realValue(); has[4] = true; break;
      case 230: z = r.realValue(); break;
      default: break;
    }
  });
  need(has[0] && has[1] && has[2] && has[3] && has[4]);
  e.startAngle *= kDegToRad;
  e.endAngle *= kDegToRad;
  // Whole turns are added until the end is not below the start: 350 and 10 degrees differ by 340,
  // which rounds up to one turn and gives 350 to 370. Equal angles stay equal, and sweepOf later
  // takes them as a whole turn.
  if (e.endAngle < e.startAngle) e.endAngle += kTwoPi * std::ceil((e.startAngle - e.endAngle) / kTwoPi);
  if (z < kMinusZ) {
    // Seen from below: x is mirrored, so the arc runs from pi - end to pi - start.
    e.cx = -e.cx;
    // Both new angles are worked out before either is stored, as each replaces the other's source.
    // An arc from 350 to 370 degrees becomes -190 to -170, and startIntoHalfOpen then makes it 170
    // to 190.
    const double s = kPi - e.endAngle;
    const double t = kPi - e.startAngle;
    e.startAngle = s;
    e.endAngle = t;
    startIntoHalfOpen(e.startAngle, e.endAngle);
  }
  return true;
}

bool CArcEntityRW::write(DxfOutput& out, const CDxfEntity* entity, int handle) {
  const auto* e = as<CDxfArc2d>(entity);
  if (!e) return false;
  // An ARC record has two subclass parts: the centre and radius belong to AcDbCircle, the angles
  // to AcDbArc, so the second marker must stand between them.
  writeHead(out, handle, "AcDbCircle");
  out.groupReal(10, e->cx);
  out.groupReal(20, e->cy);
  out.groupReal(30, 0.0);
  out.groupReal(40, e->radius);
  out.groupText(100, "AcDbArc");
  double start = e->startAngle * kRadToDeg;
  double end = e->endAngle * kRadToDeg;
  if (start > end) {
    // Clockwise: the same points counter-clockwise from end to start.
    std::swap(start, end);
    // An arc from 90 down to -30 degrees is swapped to -30 and 90 and written as 330 to 90, the
    // same 120 degrees counter-clockwise.
    if (start < 0) start += 360.0;
  } else if (end > 360.0) {
    // 350 to 370 is written as 350 to 10, and the reader adds the turn again. An end of exactly
    // 360 is kept, so a whole circle from 0 to 360 does not shrink to 0 to 0.
    end -= 360.0;
  }
  out.groupReal(50, start);
  out.groupReal(51, end);
  return true;
}

// ---------------------------------------------------------------- ELLIPSE

bool CEllipseEntityRW::read(DxfGroupReader& r) {
  if (!readLayer(r)) return false;
  auto& e = entity_;
  need(findIn(r, 10, &e.cx));
  need(findIn(r, 20, &e.cy));
  need(findIn(r, 11, &e.majorX));
  need(findIn(r, 21, &e.majorY));
  double z = 1;
  for (;;) {  // up to group 40; the extrusion may stand before it
    // The ratio is required: reaching the next record or the end of the data before group 40 is an
    // error.
    need(r.readGroup() && r.code() != 0);
    if (r.code() == 40) {
      e.ratio = r.realValue();
      break;
    }
    if (r.code() == 230) z = r.realValue();
  }
  need(findIn(r, 41, &e.startParam));
  need(findIn(r, 42, &e.endParam));
  if (z < kMinusZ) {
    // Seen from below, the parameter runs the other way round, so the ends change places: 0 to
    // pi/2 becomes 3pi/2 to 2pi. The centre and major axis are not mirrored, because DXF stores
    // them for an ELLIPSE in world coordinates.
    const double s = kTwoPi - e.endParam;
    const double t = kTwoPi - e.startParam;
    e.startParam = s;
    e.endParam = t;
  }
  return true;
}

bool CEllipseEntityRW::write(DxfOutput& out, const CDxfEntity* entity, int handle) {
  const auto* e = as<CDxfEllipseArc2d>(entity);
  if (!e) return false;
  writeHead(out, handle, "AcDbEllipse");
  out.groupReal(10, e->cx);
  out.groupReal(20, e->cy);
  out.groupReal(30, 0.0);
  out.groupReal(11, e->majorX);
  out.groupReal(21, e->majorY);
  out.groupReal(31, 0.0);
  // The normal is written as +z, so the parameters are read back without being reversed.
  out.groupReal(210, 0.0);
  out.groupReal(220, 0.0);
  out.groupReal(230, 1.0);
  out.groupReal(40, e->ratio);
  out.groupReal(41, e->startParam);
  out.groupReal(42, e->endParam);
  return true;
}

// ---------------------------------------------------------------- SPLINE, HELIX

bool CSplineEntityRW::read(DxfGroupReader& r) {
  if (!readLayer(r)) return false;
  auto& e = entity_;
  int knotCount = 0, controlCount = 0, fitCount = 0;
  // These four searches run in file order, so the flags, degree, knot count and control point
  // count must follow one another as 70, 71, 72, 73.
  need(findIn(r, 70, &e.flags));
  need(findIn(r, 71, &e.degree));
  need(findIn(r, 72, &knotCount));
  need(findIn(r, 73, &controlCount));
  // The counts only bound the loops: every item must be in the file, so a count larger than the
  // data ends at the record's end (error 3) and allocates nothing beforehand.
  r.readGroupOrEnd();
  // The group right after 73 decides what follows. Group 74 gives the number of fit points; a
  // group 40 is already the first knot and has to be stored here, since the searches below move on
  // to later groups. With any other group there are no fit points.
  int knotsRead = 0;
  if (r.code() == 74) {
    fitCount = r.intValue();
  } else if (r.code() == 40 && knotCount >= 1) {
    e.knots.push_back(r.realValue());
    knotsRead = 1;
  }
  // A count of zero or less skips its loop, so that list stays empty without an error.
  for (int i = knotsRead; i < knotCount; ++i) {
    double k = 0;
    need(findIn(r, 40, &k));
    e.knots.push_back(k);
  }
  for (int i = 0; i < controlCount; ++i) {
    DxfXY p;
    need(findIn(r, 10, &p.x));
    need(findIn(r, 20, &p.y));
    e.controlPoints.push_back(p);
  }
  // Fit points use groups 11 and 21 and are searched after all control points, the order in which
  // write puts them out.
  for (int i = 0; i < fitCount; ++i) {
    DxfXY p;
    need(findIn(r, 11, &p.x));
    need(findIn(r, 21, &p.y));
    e.fitPoints.push_back(p);
  }
  return true;
}

bool CSplineEntityRW::write(DxfOutput& out, const CDxfEntity* entity, int handle) {
  const auto* e = as<CDxfNubrs2d>(entity);
  if (!e) return false;
  writeHead(out, handle, "AcDbSpline");
  out.groupReal(210, 0.0);
  out.groupReal(220, 0.0);
  out.groupReal(230, 1.0);
  out.groupInt(70, e->flags);
  // The counts come from the lists themselves, so they match the items below. Group 74 must come
  // directly after 73, the one place where read looks for it.
  out.groupInt(71, e->degree);
  out.groupInt(72, static_cast<int>(e->knots.size()));
  out.groupInt(73, static_cast<int>(e->controlPoints.size()));
  out.groupInt(74, static_cast<int>(e->fitPoints.size()));
  // Groups 42 and 43 are the knot and control point tolerances; read does not store them, so fixed
  // values are written.
  out.groupReal(42, 1e-7);
  out.groupReal(43, 1e-7);
  for (double k : e->knots) out.groupReal(40, k);
  for (const auto& p : e->controlPoints) {
    out.groupReal(10, p.x);
    out.groupReal(20, p.y);
    out.groupReal(30, 0.0);
  }
  for (const auto& p : e->fitPoints) {
    out.groupReal(11, p.x);
    out.groupReal(21, p.y);
    out.groupReal(31, 0.0);
  }
  return true;
}

// ---------------------------------------------------------------- LWPOLYLINE, POLYLINE

static void mirrorVertices(std::vector<DxfVertex>& vertices) {
  // Mirroring x reverses the direction of turning, and the sign of the bulge gives that direction,
  // so both change together. Negating x alone would make the arcs bend to the wrong side.
  for (auto& v : vertices) {
    v.x = -v.x;
    v.bulge = -v.bulge;
  }
}

bool CLWPloyLineEntityRW::read(DxfGroupReader& r) {
  if (!readLayer(r)) return false;
  auto& e = entity_;
  int count = 0;
  need(findIn(r, 90, &count));
  // Group 70 is optional (some writers leave it out): the flags default to 0.
  e.flags = 0;
  // The count only reserves room, never more than the rest of the data can hold.
  const std::size_t room = std::min<std::size_t>(static_cast<std::size_t>(std::max(count, 0)), r.remaining() / 8);
  // With a count of 1,000,000 and remaining() at 8000, room is 1000; a negative count gives 0. The
  // vertices actually stored depend on the groups found, not on this count.
  e.vertices.reserve(room);
  double x = 0, z = 1;
  forEachGroup(r, [&](int c) {
    switch (c) {
      case 70: e.flags = r.intValue(); break;
      case 10: x = r.realValue(); break;
      // Group 20 completes a vertex with the x last read, so each 10 must come before its 20. The
      // bulge starts at 0, a straight piece, until a group 42 follows.
      case 20: e.vertices.push_back(DxfVertex{0.0, x, r.realValue()}); break;
      case 42:
        // A bulge belongs to the vertex before it; one that comes before the first vertex has no
        // owner and is dropped.
        if (!e.vertices.empty()) e.vertices.back().bulge = r.realValue();
        break;
      case 230: z = r.realValue(); break;
      default: break;
    }
  });
  if (z < kMinusZ) mirrorVertices(e.vertices);
  return true;
}

bool CLWPloyLineEntityRW::write(DxfOutput& out, const CDxfEntity* entity, int handle) {
  const auto* e = as<CDxfLWPloyLine2d>(entity);
  if (!e) return false;
  writeHead(out, handle, "AcDbPolyline");
  out.groupInt(90, static_cast<int>(e->vertices.size()));
  out.groupInt(70, e->flags);
  out.groupReal(43, 0.0);
  for (const auto& v : e->vertices) {
    out.groupReal(10, v.x);
    out.groupReal(20, v.y);
    // Smaller bulges are left out and read back as 0, a straight piece. An arc rises by bulge
    // times half its chord, so at 0.0001 a chord of 1000 loses 0.05.
    if (std::fabs(v.bulge) > 0.0001) out.groupReal(42, v.bulge);
  }
  return true;
}

bool CPloyLineEntityRW::read(DxfGroupReader& r) {
  if (!readLayer(r)) return false;
  auto& e = entity_;
  e.flags = 0;
  double z = 1;
  forEachGroup(r, [&](int c) {
    // Only bit 1, the closed flag, is kept; the other bits of group 70 are dropped.
    if (c == 70) e.flags = r.intValue() & 1;
    else if (c == 230) z = r.realValue();
  });
  // The vertices are records of their own behind the POLYLINE record. Each pass ends on the next
  // group 0, and the first record that is not a VERTEX ends the loop and stays current for the
  // caller.
  while (r.is(0, "VERTEX")) {
    DxfVertex v;
    bool hasX = false, hasY = false, hasBulge = false;
    forEachGroup(r, [&](int c) {
      switch (c) {
        case 10: v.x = r.realValue(); hasX = true; break;
        case 20: v.y = r.realValue(); hasY = true; break;
        case 42: v.bulge = r.realValue(); hasBulge = true; break;
        default: break;
      }
    });
    // Two of the three values are enough, and a missing one keeps its default: x and y without a
    // bulge make a vertex, x alone does not.
    if (int(hasX) + int(hasY) + int(hasBulge) >= 2) e.vertices.push_back(v);
  }
  if (z < kMinusZ) mirrorVertices(e.vertices);
  return true;
}

// ---------------------------------------------------------------- TEXT, MTEXT

bool CTextEntityRW::read(DxfGroupReader& r) {
  if (!readLayer(r)) return false;
  auto& e = entity_;
  // The position and height must come first and in this order; the groups after them may come in
  // any order and are optional.
  need(findIn(r, 10, &e.x));
  need(findIn(r, 20, &e.y));
  need(findIn(r, 40, &e.height));
  forEachGroup(r, [&](int c) {
    switch (c) {
      // The text is taken raw, as in MTEXT, while the names of styles and layers go through
      // valueText.
      case 1: e.text.assign(r.rawValueText()); break;
      case 7: e.styleName.assign(r.valueText()); break;
      case 41: e.widthFactor = r.realValue(); break;
      case 50: e.rotation = r.realValue(); break;
      case 51: e.obliqueAngle = r.realValue(); break;
      case 71: e.generationFlags = r.intValue(); break;
      case 72: e.hJustify = r.intValue(); break;
      case 73: e.vJustify = r.intValue(); break;
      default: break;
    }
  });
  return true;
}

bool CTextEntityRW::write(DxfOutput& out, const CDxfEntity* entity, int handle) {
  const auto* e = as<CDxfText>(entity);
  if (!e) return false;
  writeHead(out, handle, "AcDbText");
  out.groupReal(10, e->x);
  out.groupReal(20, e->y);
  out.groupReal(30, 0.0);
  out.groupReal(40, e->height);
  out.groupText(1, e->text);
  out.groupReal(50, e->rotation);
  out.groupReal(41, e->widthFactor);
  out.groupReal(51, e->obliqueAngle);
  if (!e->styleName.empty()) out.groupText(7, e->styleName);
  out.groupInt(71, e->generationFlags);
  // A DXF TEXT record carries this marker twice, and this is the second one.
  out.groupText(100, "AcDbText");
  return true;
}

bool CMTextEntityRW::read(DxfGroupReader& r) {
  if (!readLayer(r)) return false;
  auto& e = entity_;
  bool has10 = false, has20 = false, has40 = false, has71 = false, has1 = false;
  bool embedded = false;  // after group 101 come the data of an embedded object, not ours
  forEachGroup(r, [&](int c) {
    // The groups of the embedded object must still be consumed to reach the next record, but they
    // reuse codes such as 10 and 40 and would overwrite the values of the text.
    if (embedded) return;
    switch (c) {
      case 101: embedded = true; break;
      case 10: e.x = r.realValue(); has10 = true; break;
      case 20: e.y = r.realValue(); has20 = true; break;
      case 40: e.height = r.realValue(); has40 = true; break;
      case 41: e.referenceWidth = r.realValue(); break;
      case 71: e.attachmentPoint = r.intValue(); has71 = true; break;
      case 72: e.drawingDirection = r.intValue(); break;
      // The text comes in pieces: groups 3, in order, and group 1 (normally the last piece);
      // blanks at the start of a piece are part of the text.
      case 1: e.text.append(r.rawValueText()); has1 = true; break;
      case 3: e.text.append(r.rawValueText()); break;
      case 7: e.styleName.assign(r.valueText()); break;
      case 11: e.xAxisX = r.realValue(); break;
      case 21: e.xAxisY = r.realValue(); break;
      case 42: e.horizontalWidth = r.realValue(); break;
      case 43: e.verticalHeight = r.realValue(); break;
      case 44: e.lineSpacingFactor = r.realValue(); break;
      case 50: e.rotation = r.realValue(); break;
      case 73: e.lineSpacingStyle = r.intValue(); break;
      default: break;
    }
  });
  // Group 1 is required even if groups 3 brought text, so a record with only groups 3 counts as
  // damaged.
  need(has10 && has20 && has40 && has71 && has1);
  return true;
}

bool CMTextEntityRW::write(DxfOutput& out, const CDxfEntity* entity, int handle) {
  const auto* e = as<CDxfMText>(entity);
  if (!e) return false;
  writeHead(out, handle, "AcDbMText");
  out.groupReal(10, e->x);
  out.groupReal(20, e->y);
  out.groupReal(30, 0.0);
  out.groupReal(40, e->height);
  out.groupReal(41, e->referenceWidth);
  out.groupInt(71, e->attachmentPoint);
  out.groupInt(72, e->drawingDirection);
  // A text of 254 bytes still goes into a single group 1; 255 ASCII bytes become a group 3 of 250
  // and a group 1 of 5. The reader appends the pieces in order, which restores the text.
  if (e->text.size() < 255) {
    out.groupText(1, e->text);
  } else {
    const auto pieces = splitMText(e->text);
    // Written as i + 1 < size so that the last piece is left for group 1.
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) out.groupText(3, pieces[i]);
    out.groupText(1, pieces.back());
  }
  if (!e->styleName.empty()) out.groupText(7, e->styleName);
  out.groupReal(11, e->xAxisX);
  out.groupReal(21, e->xAxisY);
  out.groupReal(31, 0.0);
  out.groupInt(73, e->lineSpacingStyle);
  out.groupReal(44, e->lineSpacingFactor);
  return true;
}

// ---------------------------------------------------------------- 3DFACE, SOLID, TRACE

static void readCorners(DxfGroupReader& r, CDxf4Corner& e) {
  // Corner k uses groups 10+k, 20+k and 30+k, so the third corner is 12, 22, 32. All twelve values
  // are required in this order; a triangle therefore has to give a fourth corner too.
  for (int k = 0; k < 4; ++k) {
    need(findIn(r, 10 + k, &e.corners[k].x));
    need(findIn(r, 20 + k, &e.corners[k].y));
    need(findIn(r, 30 + k, &e.corners[k].z));
  }
}

bool C3DFaceEntityRW::read(DxfGroupReader& r) {
  if (!readLayer(r)) return false;
  readCorners(r, entity_);
  forEachGroup(r, [&](int c) {
    if (c == 70) entity_.invisibleEdges = r.intValue();
  });
  return true;
}

static void readSolidRest(DxfGroupReader& r, CDxfSolid& e) {
  // The extrusion is stored with the entity, and the corners stay as they stand in the record; no
  // mirroring is done here.
  forEachGroup(r, [&](int c) {
    switch (c) {
      case 39: e.thickness = r.realValue(); break;
      case 210: e.extrusionX = r.realValue(); break;
      case 220: e.extrusionY = r.realValue(); break;
      case 230: e.extrusionZ = r.realValue(); break;
      default: break;
    }
  });
}

bool CSolidEntityRW::read(DxfGroupReader& r) {
  if (!readLayer(r)) return false;
  readCorners(r, entity_);
  readSolidRest(r, entity_);
  return true;
}

bool CTraceEntityRW::read(DxfGroupReader& r) {
  if (!readLayer(r)) return false;
  readCorners(r, entity_);
  readSolidRest(r, entity_);
  return true;
}

// ---------------------------------------------------------------- INSERT

bool CInsertEntityRW::read(DxfGroupReader& r) {
  // readLayer is not used here, so the layer and the paper space mark may stand anywhere in the
  // record. Missing positions, scales or rotation raise no error and keep their initial values.
  bool paperSpace = false;
  double z = 1;
  forEachGroup(r, [&](int c) {
    switch (c) {
      case 2: blockName.assign(r.valueText()); break;
      case 8: layerName_.assign(r.valueText()); break;
      case 10: x = r.realValue(); break;
      case 20: y = r.realValue(); break;
      case 41: xScale = r.realValue(); break;
      case 42: yScale = r.realValue(); break;
      case 50: rotation = r.realValue(); break;
      case 67: paperSpace = r.intValue() != 0; break;
      case 230: z = r.realValue(); break;
      default: break;
    }
  });
  // The mirroring is only noted; x and the rotation stay as written in the record.
  mirrored = z < kMinusZ;
  return !paperSpace && !blockName.empty();
}

// ---------------------------------------------------------------- factory and checks

std::unique_ptr<CDxfEntityRW> createEntityReader(std::string_view name) {
  // Names must match exactly, including case, and an unknown name gives null, which the caller has
  // to handle. HELIX shares the SPLINE reader because its record carries the same spline groups.
  if (name == "LWPOLYLINE") return std::make_unique<CLWPloyLineEntityRW>();
  if (name == "LINE") return std::make_unique<CSegmentEntityRW>();
  if (name == "ARC") return std::make_unique<CArcEntityRW>();
  if (name == "CIRCLE") return std::make_unique<CCircleEntityRW>();
  if (name == "SPLINE" || name == "HELIX") return std::make_unique<CSplineEntityRW>();
  if (name == "ELLIPSE") return std::make_unique<CEllipseEntityRW>();
  if (name == "INSERT") return std::make_unique<CInsertEntityRW>();
  if (name == "TEXT") return std::make_unique<CTextEntityRW>();
  if (name == "MTEXT") return std::make_unique<CMTextEntityRW>();
  if (name == "RAY") return std::make_unique<CRayEntityRW>();
  if (name == "XLINE") return std::make_unique<CXLineEntityRW>();
  if (name == "POINT") return std::make_unique<CPointEntityRW>();
  if (name == "3DFACE") return std::make_unique<C3DFaceEntityRW>();
  if (name == "SOLID") return std::make_unique<CSolidEntityRW>();
  if (name == "TRACE") return std::make_unique<CTraceEntityRW>();
  if (name == "POLYLINE") return std::make_unique<CPloyLineEntityRW>();
  return nullptr;
}

bool isEntityFinite(const CDxfEntity& entity) {
  // The types are tried one by one, and an entity that matches none counts as finite.
  const CDxfEntity* p = &entity;
  if (auto* e = as<CDxfPoint2d>(p)) return finite(e->x) && finite(e->y);
  if (auto* e = as<CDxfXLine2d>(p)) return finite(e->baseX) && finite(e->baseY) && finite(e->dirX) && finite(e->dirY);
  if (auto* e = as<CDxfRayLine2d>(p)) return finite(e->baseX) && finite(e->baseY) && finite(e->dirX) && finite(e->dirY);
  if (auto* e = as<CDxfSegment2d>(p)) return finite(e->x1) && finite(e->y1) && finite(e->x2) && finite(e->y2);
  if (auto* e = as<CDxfCircle2d>(p)) return finite(e->cx) && finite(e->cy) && finite(e->radius);
  if (auto* e = as<CDxfArc2d>(p))
    return finite(e->cx) && finite(e->cy) && finite(e->radius) && finite(e->startAngle) &&
           finite(e->endAngle) && finite(e->startX) && finite(e->startY) && finite(e->endX) && finite(e->endY);
  if (auto* e = as<CDxfEllipseArc2d>(p))
    return finite(e->cx) && finite(e->cy) && finite(e->majorX) && finite(e->majorY) && finite(e->ratio) &&
           finite(e->startParam) && finite(e->endParam);
  if (auto* e = as<CDxfNubrs2d>(p)) {
    for (double k : e->knots)
      if (!finite(k)) return false;
    return finitePoints(e->controlPoints) && finitePoints(e->fitPoints);
  }
  if (auto* e = as<CDxfLWPloyLine2d>(p)) return finiteVertices(e->vertices);
  if (auto* e = as<CDxfPloyLine2d>(p)) return finiteVertices(e->vertices);
  if (auto* e = as<CDxfText>(p))
    return finite(e->x) && finite(e->y) && finite(e->height) && finite(e->rotation) && finite(e->widthFactor);
  if (auto* e = as<CDxfMText>(p))
    return finite(e->x) && finite(e->y) && finite(e->height) && finite(e->rotation) && finite(e->xAxisX) &&
           finite(e->xAxisY);
  // The base class of 3DFACE, SOLID and TRACE, so this one test covers all three.
  if (auto* e = as<CDxf4Corner>(p)) {
    for (const auto& c : e->corners)
      if (!finite(c.x) || !finite(c.y) || !finite(c.z)) return false;
    return true;
  }
  return true;
}

// A measure of size that grows with the entity's lists: 10 knots and 6 control points weigh 17, a
// text of 100 bytes weighs 1 + 6 = 7.
std::size_t entityWeight(const CDxfEntity& entity) {
  const CDxfEntity* p = &entity;
  if (auto* e = as<CDxfNubrs2d>(p)) return 1 + e->knots.size() + e->controlPoints.size() + e->fitPoints.size();
  if (auto* e = as<CDxfLWPloyLine2d>(p)) return 1 + e->vertices.size();
  if (auto* e = as<CDxfPloyLine2d>(p)) return 1 + e->vertices.size();
  if (auto* e = as<CDxfText>(p)) return 1 + e->text.size() / 16;
  if (auto* e = as<CDxfMText>(p)) return 1 + e->text.size() / 16;
  return 1;
}

namespace {

constexpr double kTurn = 6.283185307179586;

// The sweep of angles from `start` to `end` as the import takes them (equal: a whole turn).
double sweepOf(double start, double end) {
  // fmod keeps the sign of the difference, so a negative result gets one turn: 350 to 10 degrees
  // gives -340, then 20.
  double sweep = std::fmod(end - start, kTurn);
  if (sweep < 0) sweep += kTurn;
  // Both ends of the range count as a whole turn, because rounding can leave a full circle just
  // above 0 or just below one turn.
  return sweep < 1e-8 || kTurn - sweep < 1e-8 ? kTurn : sweep;
}

// The length and the turn of a polygon.
template <class P>
void polygonMeasure(const std::vector<P>& points, double& length, double& turn) {
  // For (0,0), (10,0), (10,5) the length is 15 and the turn pi/2. Turns to the left and to the
  // right add up instead of cancelling.
  length = turn = 0;
  double px = 0, py = 0;
  bool haveDirection = false;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double dx = points[i].x - points[i - 1].x, dy = points[i].y - points[i - 1].y;
    const double d = std::hypot(dx, dy);
    // Skips repeated points, and NaN distances as well. The last real direction is kept, so a
    // corner with a doubled point still counts its turn.
    if (!(d > 0)) continue;
    length += d;
    // atan2 of the cross and dot products gives the angle between the two directions without
    // scaling them to unit length.
    if (haveDirection) turn += std::fabs(std::atan2(px * dy - py * dx, px * dx + py * dy));
    px = dx;
    py = dy;
    haveDirection = true;
  }
}

template <class P>
double extentOf(const std::vector<P>& points) {
  // The result is the longer side of the bounding box, with 0 for no points.
  if (points.empty()) return 0;
  double minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
  for (const P& p : points) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  return std::max(maxX - minX, maxY - minY);
}

double polylineEstimate(const std::vector<DxfVertex>& v, bool closed) {
  const std::size_t n = v.size();
  // A closed polyline has one more piece, from the last vertex back to the first. The test for n
  // == 0 keeps the unsigned n - 1 from wrapping round.
  const std::size_t pieces = closed ? n : (n == 0 ? 0 : n - 1);
  double points = 1;
  for (std::size_t i = 0; i < pieces; ++i) {
    const DxfVertex& a = v[i];
    const DxfVertex& b = v[(i + 1) % n];
    const double bulge = std::fabs(a.bulge);
    if (!(bulge > 1e-9)) {
      points += 1;
      continue;
    }
    const double chord = std::hypot(b.x - a.x, b.y - a.y);
    // The bulge is the tangent of a quarter of the arc's angle. A bulge of 1 over a chord of 10
    // gives radius 10 * 2 / 4 = 5 and angle 4 * atan(1) = pi, a half circle.
    const double radius = chord * (1 + bulge * bulge) / (4 * bulge);
    // The radius only matters for arcs beyond a half circle; a flat arc can have a huge radius and
    // still be about as small as its chord. One such large arc makes the estimate 0 for the whole
    // polyline.
    if (!(2 * radius <= kMaxImportCurveSize) && bulge > 1) return 0;  // an arc too large: left out
    points += arcOutlineEstimate(radius, 4 * std::atan(bulge));
  }
  return points;
}

}  // namespace

double outlineEstimate(const CDxfEntity& entity) {
  const CDxfEntity* p = &entity;
  switch (entity.kind) {
    case DxfKindCircle: {
      const auto* e = as<CDxfCircle2d>(p);
      // The comparison is negated so that a NaN radius also ends in 0; the other size tests here
      // are written the same way.
      if (!e || !(2 * e->radius <= kMaxImportCurveSize)) return 0;
      return arcOutlineEstimate(e->radius, kTurn);
    }
    case DxfKindArc: {
      const auto* e = as<CDxfArc2d>(p);
      if (!e || !(2 * e->radius <= kMaxImportCurveSize)) return 0;
      return arcOutlineEstimate(e->radius, sweepOf(e->startAngle, e->endAngle));
    }
    case DxfKindEllipse: {
      const auto* e = as<CDxfEllipseArc2d>(p);
      if (!e) return 0;
      const double a = std::hypot(e->majorX, e->majorY);
      // The ratio can exceed 1, so the longer half axis is taken: a major axis of 10 with ratio 2
      // reaches 20. Sweep times reach is then never less than the arc's true length.
      const double reach = a * std::max(1.0, std::fabs(e->ratio));
      if (!(2 * reach <= kMaxImportCurveSize)) return 0;
      const double sweep = sweepOf(e->startParam, e->endParam);
      return curveOutlineEstimate(sweep * reach, sweep + 3.14159265358979323846, 4);
    }
    case DxfKindSpline: {
      const auto* e = as<CDxfNubrs2d>(p);
      if (!e) return 0;
      // Fit points are used only when there are no control points.
      const bool byFit = e->controlPoints.empty();
      double length = 0, turn = 0;
      if (byFit) {
        if (!(extentOf(e->fitPoints) <= kMaxImportCurveSize)) return 0;
        polygonMeasure(e->fitPoints, length, turn);
        // A curve through fit points can swing out beyond their polygon, so the length is doubled
        // and half a turn is added per point.
        return curveOutlineEstimate(2 * length, turn + 3.14159265358979323846 * e->fitPoints.size(),
                                    e->fitPoints.size());
      }
      if (!(extentOf(e->controlPoints) <= kMaxImportCurveSize)) return 0;
      polygonMeasure(e->controlPoints, length, turn);
      // A B-spline is normally no longer than its control polygon, so the polygon's length is used
      // without doubling.
      return curveOutlineEstimate(length, turn + 3.14159265358979323846, e->controlPoints.size());
    }
    case DxfKindLWPolyline:
      if (const auto* e = as<CDxfLWPloyLine2d>(p)) return polylineEstimate(e->vertices, (e->flags & 1) != 0);
      return 0;
    case DxfKindPolyline:
      if (const auto* e = as<CDxfPloyLine2d>(p)) return polylineEstimate(e->vertices, (e->flags & 1) != 0);
      return 0;
    default:
      // Kinds without a case here, and entities that do not match their kind, give 0.
      return 0;
  }
}

}  // namespace DxfParse

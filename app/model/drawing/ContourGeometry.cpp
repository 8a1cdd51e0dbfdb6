// Positions along the contour, hit tests, boxes, extents, containment and orientation.
#include <algorithm>
#include <cmath>

#include "app/model/drawing/GlyContour.h"

namespace {

// Non-finite fractions count as 0.
double usable(double f) { return std::isfinite(f) ? f : 0.0; }

struct Found {
  size_t index;
  double before;  // path length of the elements before it
};

// The first element at which t lies below the running sum, else the last.
Found findElement(const ContourElements& elements, double t) {
  // The last element's length is not added, so before stays that element's start once t reaches
  // the whole length: lengths 2 and 3 with t = 5 give {1, 2}. An empty list would wrap the index,
  // so callers must rule it out first.
  double sum = 0.0;
  for (size_t i = 0; i < elements.size(); ++i) {
    const double len = elements[i].primitive->pathLength;
    if (t < sum + len) return {i, sum};
    if (i + 1 < elements.size()) sum += len;
  }
  return {elements.size() - 1, sum};
}

bool overlaps(const Rect2d& a, const Rect2d& b) {
  return a.maxX >= b.minX && a.minX <= b.maxX && a.maxY >= b.minY && a.minY <= b.maxY;
}

int signOf(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// Asks each element in path order (from the end when endFirst) whether `hit` finds the point on
// it; the first that does ends the search, its fraction turned into one of the whole path.
template <class Hit>
bool hitAlongPath(const ContourElements& elements, double pathLength, double* outFraction, bool endFirst,
                  const Hit& hit) {
  const size_t n = elements.size();
  double done = 0.0;
  for (size_t k = 0; k < n; ++k) {
    const size_t i = endFirst ? n - 1 - k : k;
    const ContourElement& e = elements[i];
    // A reversed element begins, on the path, at its own end, so the side asked of the primitive
    // is flipped to keep the path's order inside it.
    const bool flag = e.direction < 0 ? !endFirst : endFirst;
    double f = 0.0;
    if (hit(*e.primitive, outFraction ? &f : nullptr, flag)) {
      if (!outFraction) return true;
      // The primitive measures from its own start whatever the flag.
      const double p = e.direction < 0 ? 1.0 - f : f;
      if (pathLength > 0.001) {
        const double len = e.primitive->pathLength;
        // Searching from the end, done holds the length after the element. With lengths 2 and 3, a
        // hit halfway along the last one gives before = 5 - 0 - 3 = 2 and a fraction of (2 + 1.5)
        // / 5 = 0.7. This needs pathLength to be the sum of the element lengths.
        const double before = endFirst ? pathLength - done - len : done;
        *outFraction = (before + p * len) / pathLength;
      } else {
        *outFraction = p;
      }
      return true;
    }
    done += e.primitive->pathLength;
  }
  return false;
}

}  // namespace

double CGlyContour::sumBefore(size_t index) const {
  double sum = 0.0;
  for (size_t i = 0; i < index && i < elements.size(); ++i) sum += elements[i].primitive->pathLength;
  return sum;
}

// Turns the fraction into a distance over the whole path and asks the element found there.
// Fractions outside 0 to 1 are not clamped; the first or last primitive receives a value beyond
// its ends.
void CGlyContour::pointAt(AxisPosition& out, double fraction) const {
  if (elements.empty()) {
    out = AxisPosition{};
    return;
  }
  const double t = usable(fraction) * pathLength;
  const Found f = findElement(elements, t);
  const ContourElement& e = elements[f.index];
  const double len = e.primitive->pathLength;
  if (len < 0.00001) {
    out = e.primitive->startPos;
    return;
  }
  double l = t - f.before;
  // Primitives measure from their own start, so the distance is mirrored for a reversed element: 1
  // along a length of 4 becomes 3, fraction 0.75.
  if (e.direction < 0) l = len - l;
  out = e.primitive->pointAt(l / len);
}

void CGlyContour::directionAt(AxisPosition& out, double fraction) const {
  if (elements.empty()) {
    out = AxisPosition{};
    return;
  }
  const double t = usable(fraction) * pathLength;
  const Found f = findElement(elements, t);
  const ContourElement& e = elements[f.index];
  const double len = e.primitive->pathLength;
  const double local = len > 0.00001 ? (t - f.before) / len : 0.0;
  out = e.primitive->directionAt(e.direction < 0 ? 1.0 - local : local);
  if (e.direction < 0) out = axisScale(out, -1.0);
}

// The local fraction stays in path direction even for a reversed element, so whoever passes it to
// a primitive must mirror it, as getPathEnd does.
ContourLocation CGlyContour::locateFraction(double fraction) const {
  if (elements.empty()) return {};
  const double t = usable(fraction) * pathLength;
  const Found f = findElement(elements, t);
  const double len = elements[f.index].primitive->pathLength;
  return {f.index, len > 0.001 ? (t - f.before) / len : 0.0};
}

// startPoint is stored and getPathEnd hands it out, so this must run again after a change to
// startFraction or the elements.
void CGlyContour::refreshStartPoint() { pointAt(startPoint, startFraction); }

// ---- Hit tests ----

bool CGlyContour::hitTestPath(AxisPosition* outPoint, double* outFraction, const AxisPosition& point,
                              double tol, bool endFirst) const {
  if (!bounds.containsTol(xyOf(point), tol)) return false;
  return hitAlongPath(elements, pathLength, outFraction, endFirst,
                      [&](const IEditableGlyph& g, double* f, bool flag) {
                        return g.hitTestPath(outPoint, f, point, tol, flag);
                      });
}

bool CGlyContour::hitTestPath2d(Point2d* outFoot, double* outFraction, const Point2d& point,
                                double tol, bool endFirst) const {
  if (!bounds.containsTol(point, tol)) return false;
  return hitAlongPath(elements, pathLength, outFraction, endFirst,
                      [&](const IEditableGlyph& g, double* f, bool flag) {
                        return g.hitTestPath2d(outFoot, f, point, tol, flag);
                      });
}

bool CGlyContour::hitTest(const Point2d& point, double tol) const {
  if (!bounds.containsTol(point, tol)) return false;
  for (const ContourElement& e : elements) {
    if (e.primitive->hitTest(point, tol)) return true;
  }
  return false;
}

bool CGlyContour::hitHandle(AxisPosition& outHandle, const Point2d& point, double tol) const {
  if (!bounds.containsTol(point, tol)) return false;
  for (const ContourElement& e : elements) {
    if (e.primitive->hitHandle(outHandle, point, tol)) return true;
  }
  return false;
}

bool CGlyContour::hitForDrag(const Point2d& point, double tol) {
  if (elements.empty() || !elements.front().primitive->selected) return false;
  AxisPosition handle;
  for (const ContourElement& e : elements) {
    if (e.primitive->hitTest(point, tol) || e.primitive->hitHandle(handle, point, tol)) return true;
  }
  return false;
}

// ---- Boxes and extents ----

bool CGlyContour::isInsideRect(const Rect2d& box) const {
  return quadrantOf({box.minX, box.minY}, {bounds.minX, bounds.minY}, 0.0) == 1 &&
         quadrantOf({box.maxX, box.maxY}, {bounds.maxX, bounds.maxY}, 0.0) == 3;
}

bool CGlyContour::touchesRect(const Rect2d& box) const {
  if (!overlaps(box, bounds)) return false;
  if (isInsideRect(box)) return true;
  const Point2d corners[4] = {{box.minX, box.minY}, {box.maxX, box.minY}, {box.maxX, box.maxY}, {box.minX, box.maxY}};
  for (size_t k = elements.size(); k-- > 0;) {
    const IEditableGlyph& g = *elements[k].primitive;
    if (!overlaps(box, g.bounds)) continue;
    if (g.type == GlyphType::Segment) {
      const Point2d s = xyOf(g.startPos);
      const Point2d d = xyOf(g.endPos) - s;
      // All four corners on one side of the line give 4 or -4; a corner on the line adds 0 and so
      // counts as touching. The line is endless, but the bounds test above has ruled out boxes
      // beyond the segment's ends. For the box 0 to 2 and a segment from (0,3) to (3,0) the sum is
      // -2: it touches.
      int sum = 0;
      for (const Point2d& c : corners) sum += signOf(cross2d(d, c - s));
      if (sum != 4 && sum != -4) return true;
    } else {
      for (const Point2d& v : g.vertices) {
        if (box.contains(v)) return true;
      }
    }
  }
  return false;
}

void CGlyContour::getExtents6d(AxisPosition& outMin, AxisPosition& outMax) const {
  outMin = outMax = AxisPosition{};
  if (elements.empty()) return;
  outMin = outMax = elements.front().primitive->startPos;
  for (const ContourElement& e : elements) {
    for (const AxisPosition* p : {&e.primitive->startPos, &e.primitive->endPos}) {
      for (int axis = 2; axis < 6; ++axis) {
        outMin.at(axis) = std::min(outMin.at(axis), p->at(axis));
        outMax.at(axis) = std::max(outMax.at(axis), p->at(axis));
      }
    }
  }
  // x and y come from bounds because an arc can bulge past both of its ends.
  outMin.x = bounds.minX;
  outMin.y = bounds.minY;
  outMax.x = bounds.maxX;
  outMax.y = bounds.maxY;
}

void CGlyContour::getExtentSize(AxisPosition& out) const {
  AxisPosition lo, hi;
  getExtents6d(lo, hi);
  out = axisSub(hi, lo);
}

bool CGlyContour::isPlanar() const {
  for (int axis = 2; axis < 6; ++axis) {
    if (std::fabs(startPos.at(axis) - endPos.at(axis)) > 0.0001) return false;
  }
  for (const ContourElement& e : elements) {
    if (!e.primitive->isPlanar()) return false;
  }
  return true;
}

bool CGlyContour::hasArcs() const {
  for (const ContourElement& e : elements) {
    if (e.primitive->hasArcs()) return true;
  }
  return false;
}

// ---- Containment and orientation ----

namespace {

// The ray test of containsPoint, in one place for both of its forms: vertices snapped to 1/1024,
// elements looked at only where their bounds (1/512 to spare) reach the point's height and right
// of it, each edge counted when it crosses the ray from the point to the right.
constexpr double kRayBand = 1.0 / 512.0;
// Snapping moves a coordinate by at most 1/2048, so a vertex more than 1/256 above or below the
// point is still on that side afterwards.
constexpr double kSkipBand = 1.0 / 256.0;
constexpr double kSkipsBelow = 1e9;

Point2d snapped(const Point2d& v) { return {std::round(v.x * 1024.0) / 1024.0, std::round(v.y * 1024.0) / 1024.0}; }

bool elementReaches(const Rect2d& b, double x, double y) {
  return b.minY - kRayBand <= y && y <= b.maxY + kRayBand && b.maxX > x;
}

// A vertex exactly at the ray's height counts as above, so a path passing through it is counted
// once and a peak touching it twice or not at all. Level edges have both ends on one side and
// leave early, which keeps the division from a zero height.
bool edgeCrosses(const Point2d& a, const Point2d& b, double x, double y) {
  const int sa = a.y < y ? -1 : 1;
  const int sb = b.y < y ? -1 : 1;
  if (sa == sb) return false;
  // Both ends right of the point settle it without a division; otherwise the edge's x at height y
  // decides. From (0,0) to (4,2) at y = 1 that is 2, so a ray from x = 1 crosses and one from x =
  // 3 does not.
  return (x < a.x && x < b.x) || (!(x >= a.x && x >= b.x) && x < a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y));
}

}  // namespace

bool CGlyContour::containsPoint(const Point2d& point) const {
  // Closedness is judged from the end poses here, not from the closed flag.
  if (!isNearAxis(startPos, endPos, 0.01)) return false;
  if (!bounds.containsTol(point, 0.01) || elements.empty()) return false;
  const double x = point.x, y = point.y;
  // An edge whose ends lie both well below or both well above the point keeps them there when
  // snapped: it is passed over unsnapped (where the point's height is exact to far less than the
  // band).
  const bool skips = std::fabs(y) < kSkipsBelow;
  const double below = y - kSkipBand, above = y + kSkipBand;
  int crossings = 0;
  for (size_t k = elements.size(); k-- > 0;) {
    const IEditableGlyph& g = *elements[k].primitive;
    if (!elementReaches(g.bounds, x, y)) continue;
    const auto& v = g.vertices;
    for (size_t i = 1; i < v.size(); ++i) {
      if (skips && ((v[i - 1].y < below && v[i].y < below) || (v[i - 1].y > above && v[i].y > above))) continue;
      if (edgeCrosses(snapped(v[i - 1]), snapped(v[i]), x, y)) ++crossings;
    }
  }
  return (crossings & 1) != 0;
}

// Stores the edges already snapped and sorted by height, so many points can be tested without
// walking the contour again. Later changes to the contour's vertices do not reach it.
ContourPointTest::ContourPointTest(const CGlyContour& c)
    : closedEnds(isNearAxis(c.startPos, c.endPos, 0.01)), empty(c.elements.empty()), bounds(c.bounds) {
  if (!closedEnds || empty) return;
  double lo = INFINITY, hi = -INFINITY;
  for (const ContourElement& e : c.elements) {
    const IEditableGlyph& g = *e.primitive;
    if (g.vertices.size() < 2) continue;
    // Numbers only the elements that have edges, so it indexes elementBounds and not the contour's
    // element list.
    const auto element = static_cast<uint32_t>(elementBounds.size());
    elementBounds.push_back(g.bounds);
    Point2d a = snapped(g.vertices[0]);
    for (size_t i = 1; i < g.vertices.size(); ++i) {
      const Point2d b = snapped(g.vertices[i]);
      const bool finite = std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y);
      // A non-finite edge has no usable level and would spoil lo and hi, so it is kept apart and
      // looked at for each point.
      if (finite) {
        lo = std::min({lo, a.y, b.y});
        hi = std::max({hi, a.y, b.y});
      } else {
        always.push_back(static_cast<uint32_t>(edges.size()));
      }
      edges.push_back({a, b, element});
      a = b;
    }
  }
  // Levels of equal height over the edges' heights; an edge is filed under every level its height
  // range touches (a point where it can cross lies in that range). Fewer levels where long edges
  // would be filed too often.
  size_t levels = std::clamp<size_t>(edges.size(), 1, 4096);
  if (!(hi > lo) || !std::isfinite(hi - lo)) levels = 1;
  // Upper estimate of the entries filed: the levels spanned, plus two for those touched in part.
  // An edge 30 high over a range of 100 with 10 levels counts as 3 + 2 = 5.
  auto filings = [&](size_t n) {
    const double inv = static_cast<double>(n) / (hi - lo);
    double sum = 0.0;
    for (const Edge& e : edges) sum += std::fabs(e.b.y - e.a.y) * inv + 2.0;
    return sum;
  };
  while (levels > 1 && filings(levels) > 16.0 * static_cast<double>(edges.size())) levels /= 2;
  bottom = lo;
  // With a factor of 0 each height falls into level 0, even when bottom is still infinite: the
  // product is then NaN, which levelOf also sends to 0.
  inv = levels > 1 ? static_cast<double>(levels) / (hi - lo) : 0.0;
  first.assign(levels + 1, 0);
  auto each = [&](auto&& f) {
    for (uint32_t k = 0; k < edges.size(); ++k) {
      const Edge& e = edges[k];
      if (!(std::isfinite(e.a.x) && std::isfinite(e.a.y) && std::isfinite(e.b.x) && std::isfinite(e.b.y))) continue;
      const size_t from = levelOf(std::min(e.a.y, e.b.y)), to = levelOf(std::max(e.a.y, e.b.y));
      for (size_t l = from; l <= to; ++l) f(l, k);
    }
  };
  // Counts go one slot up so that the running sum turns them into starts. Counts of 2, 0 and 3
  // give first = 0, 2, 2, 5, and level 2 owns filed[2] to filed[4].
  each([&](size_t l, uint32_t) { ++first[l + 1]; });
  for (size_t l = 1; l <= levels; ++l) first[l] += first[l - 1];
  filed.resize(first[levels]);
  std::vector<uint32_t> at(first.begin(), first.end() - 1);
  each([&](size_t l, uint32_t k) { filed[at[l]++] = k; });
}

// The result does not fall as y rises, so a height within an edge's range gets a level between
// those of its two ends. Filing and lookup must therefore both use this. NaN goes to level 0.
size_t ContourPointTest::levelOf(double y) const {
  const size_t levels = first.size() - 1;
  const double t = (y - bottom) * inv;
  if (!(t >= 0.0)) return 0;
  if (t >= static_cast<double>(levels)) return levels - 1;
  return static_cast<size_t>(t);
}

size_t ContourPointTest::bytes() const {
  return sizeof(*this) + elementBounds.capacity() * sizeof(Rect2d) + edges.capacity() * sizeof(Edge) +
         (first.capacity() + filed.capacity() + always.capacity()) * sizeof(uint32_t);
}

bool ContourPointTest::contains(const Point2d& point) const {
  if (!closedEnds) return false;
  if (!bounds.containsTol(point, 0.01) || empty) return false;
  const double x = point.x, y = point.y;
  int crossings = 0;
  auto count = [&](uint32_t k) {
    const Edge& e = edges[k];
    if (elementReaches(elementBounds[e.element], x, y) && edgeCrosses(e.a, e.b, x, y)) ++crossings;
  };
  if (!first.empty()) {
    const size_t l = levelOf(y);
    // One level is enough, since an edge that can cross at this height is filed under it. Reading
    // a single level also keeps an edge filed under several from counting twice.
    for (uint32_t i = first[l]; i < first[l + 1]; ++i) count(filed[i]);
  }
  for (uint32_t k : always) count(k);
  return (crossings & 1) != 0;
}

// Tests a point just left of an edge in path direction. The return value says whether a side was
// found, not which one; on false interiorLeft keeps its old value.
bool CGlyContour::computeOrientation() {
  if (!closed || elements.empty()) return false;
  for (const ContourElement& e : elements) {
    const PointList& v = e.primitive->vertices;
    const size_t n = v.size();
    if (n < 2) continue;
    Point2d a = v[n / 2 - 1], b = v[n / 2];
    if (std::fabs(a.x - b.x) <= 0.01 && std::fabs(a.y - b.y) <= 0.01) continue;
    if (e.direction < 0) std::swap(a, b);
    const Point2d u = unitVector2d(b - a);
    // Turns the unit vector a quarter left and steps 0.03 off the middle, well beyond the snapping
    // error. An edge from (0,0) to (10,0) probes (5, 0.03), which is inside for a counterclockwise
    // outline.
    const Point2d test = (a + b) * 0.5 + Point2d{-u.y, u.x} * 0.03;
    interiorLeft = containsPoint(test);
    return true;
  }
  return false;
}

// Start position, over-cut end, output switch points and fixed positions along the contour.
#include <algorithm>
#include <cmath>

#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GlyContour.h"

namespace {

// More evenly spaced entries than this are refused.
constexpr int kMaxEvenCount = 1000000;

// First element at which t lies below the running sum (from element `from` on), else the last.
size_t elementAt(const ContourElements& elements, double t, size_t from, double& before) {
  // `before` is both input and result: the length ahead of element `from` comes in, the length
  // ahead of the returned element goes out, so a second search can go on where the first stopped.
  // The list must not be empty, as the fallback index is size() - 1.
  double sum = before;
  for (size_t i = from; i < elements.size(); ++i) {
    const double len = elements[i].primitive->pathLength;
    // Strictly less, so a position exactly on a joint belongs to the following element and
    // zero-length elements are passed over.
    if (t < sum + len) {
      before = sum;
      return i;
    }
    // The last length is left out, so that for t at or past the end `before` is still the length
    // ahead of the last element.
    if (i + 1 < elements.size()) sum += len;
  }
  before = sum;
  return elements.size() - 1;
}

// Turns positions along the path into positions measured from `start`, in travel order: with start
// 0.25, k 1 and a negative limit, 0.1 and 0.5 become 0.25 and 0.85. Shifted values below `limit`
// are dropped. The result ascends only if `in` does.
template <typename T, typename Value>
void rebase(const std::vector<T>& in, std::vector<T>& out, double start, double limit, double k,
            Value value) {
  out.clear();
  if (in.empty()) return;
  size_t first = 0;
  for (; first < in.size(); ++first) {
    T probe = in[first];
    if (value(probe) >= start) break;
  }
  if (first == in.size()) first = 0;
  for (size_t j = 0; j < in.size(); ++j) {
    T entry = in[(first + j) % in.size()];
    double v = value(entry) - start;
    if (v < 0) v += 1.0;
    if (limit > v) continue;
    value(entry) = v;
    out.push_back(entry);
  }
  // Scaling follows the limit test, which compares unscaled values. A k above 1 can push the last
  // entries past the end; in an ascending list, trimming from the back is enough.
  for (T& entry : out) value(entry) *= k;
  while (!out.empty() && value(out.back()) > 1.0) out.pop_back();
}

}  // namespace

// Kind 0 refreshes both lists, 1 the open and 2 the close crafts. toggleCraftAt counts differently
// (0 open, 1 close), so its kind is translated before the call.
void CGlyContour::updateCraftPoints(int kind) {
  noteGraphLooksChanged(this);
  if (!hasExtras()) return;
  LazyList<PositionCraft>& open = extras().openCrafts;
  LazyList<PositionCraft>& close = extras().closeCrafts;
  if (kind == 0 || kind == 1) {
    for (size_t i = open.size(); i-- > 0;) pointAt(open[i].point, open[i].fraction);
  }
  if (kind == 0 || kind == 2) {
    for (size_t i = close.size(); i-- > 0;) pointAt(close[i].point, close[i].fraction);
  }
}

void CGlyContour::updateFixedPositionPoints() {
  noteGraphLooksChanged(this);
  if (!hasExtras()) return;
  ContourExtras& x = extras();
  x.fixedPositionPoints.clear();
  if (x.fixedPositions.empty()) return;
  x.fixedPositionPoints.reserve(x.fixedPositions.size());
  for (double f : x.fixedPositions) {
    AxisPosition p;
    pointAt(p, f);
    x.fixedPositionPoints.push_back(xyOf(p));
  }
}

void CGlyContour::makeEvenFractions(std::vector<double>& out, int count, double length, double offset) {
  out.clear();
  // The negated comparison refuses a NaN length too. A refusal leaves the list empty, so the
  // callers then clear their old entries.
  if (!(length >= 0.01) || !std::isfinite(offset) || count <= 0 || count > kMaxEvenCount) return;
  const double a = 1.0 / count;
  // The offset is a share of one spacing, capped at a full one: count 4 with offset 0.5 gives
  // 0.125, 0.375, 0.625 and 0.875.
  const double b = std::min(a, a * offset);
  out.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) out[i] = b + a * i;
  if (out.back() > 1.0) out.back() = 1.0;
}

void CGlyContour::fillCraftsEven(int count, double offset, int kind) {
  std::vector<double> fractions;
  makeEvenFractions(fractions, count, pathLength, offset);
  std::vector<PositionCraft>& list = kind == 1 ? extras().openCrafts : extras().closeCrafts;
  // Resizing instead of rebuilding keeps the ports of the entries that remain.
  list.resize(fractions.size());
  for (size_t i = 0; i < fractions.size(); ++i) list[i].fraction = fractions[i];
  updateCraftPoints(kind == 1 ? 1 : 2);
  dropEmptyExtras();
}

void CGlyContour::setFixedPositionsEven(int count, double offset) {
  makeEvenFractions(extras().fixedPositions, count, pathLength, offset);
  updateFixedPositionPoints();
  dropEmptyExtras();
}

void CGlyContour::toggleCraftAt(double f, int kind, double tol) {
  if (!std::isfinite(f) || !std::isfinite(tol)) return;
  const double L = pathLength;
  if (kind == 0 || kind == 1) {
    std::vector<PositionCraft>& list = kind == 0 ? extras().openCrafts : extras().closeCrafts;
    // The tolerance is a path length, not a fraction: on a contour of length 200 with tol 1, a
    // call at 0.503 removes an entry at 0.5, being 0.6 away.
    auto hit = std::find_if(list.begin(), list.end(),
                            [&](const PositionCraft& c) { return L * std::fabs(c.fraction - f) < tol; });
    if (hit != list.end()) {
      list.erase(hit);
    } else {
      auto at = std::find_if(list.begin(), list.end(), [&](const PositionCraft& c) { return c.fraction > f; });
      PositionCraft c;
      c.fraction = f;
      list.insert(at, c);
    }
    updateCraftPoints(kind == 0 ? 1 : 2);
    dropEmptyExtras();
    return;
  }
  std::vector<double>& fixed = extras().fixedPositions;
  auto hit = std::find_if(fixed.begin(), fixed.end(), [&](double g) { return L * std::fabs(g - f) < tol; });
  if (hit != fixed.end()) {
    fixed.erase(hit);
  } else {
    // The binary search needs the list ascending, and inserting here keeps it so.
    fixed.insert(std::upper_bound(fixed.begin(), fixed.end(), f), f);
  }
  updateFixedPositionPoints();
  dropEmptyExtras();
}

void CGlyContour::getCraftsFromStart(std::vector<double>* fixed, std::vector<PositionCraft>* open,
                                     std::vector<PositionCraft>* close, double x) const {
  const double total = activeOverCut() + pathLength;
  const double k = total != 0.0 ? pathLength / total : 1.0;
  // Below any shifted value, so without a given x nothing is dropped.
  double limit = -0.00001;
  if (x > -0.1) {
    // With start 0.25 and x 0.5 the limit is 0.25: an entry at 0.4 shifts to 0.15 and goes, one at
    // 0.6 shifts to 0.35 and stays.
    limit = x - startFraction;
    if (limit < 0) limit += 1.0;
  }
  const double s = startFraction;
  if (fixed) rebase(fixedPositions().get(), *fixed, s, limit, k, [](double& v) -> double& { return v; });
  auto craftValue = [](PositionCraft& c) -> double& { return c.fraction; };
  if (open) rebase(openCrafts().get(), *open, s, limit, k, craftValue);
  if (close) rebase(closeCrafts().get(), *close, s, limit, k, craftValue);
}

void CGlyContour::sampleRange(std::vector<Point2d>& out, double from, double to, double chordTol,
                              double maxStep, double maxAngleDeg) const {
  if (!(from <= to) || elements.empty()) return;
  // The stretch lies on the path: an over-cut longer than the contour ends at its end.
  from = std::clamp(from, 0.0, 1.0);
  to = std::clamp(to, 0.0, 1.0);
  const double L = pathLength;
  double beforeI = 0.0;
  const size_t i = elementAt(elements, from * L, 0, beforeI);
  const double lenI = elements[i].primitive->pathLength;
  // Path length becomes a share of the element. With elements of 10 and 30, the range 0.1 to 0.5
  // runs from share 0.4 of the first to a third of the second.
  const double a = lenI > 0.0 ? (from * L - beforeI) / lenI : 0.0;
  double beforeO = beforeI;
  const size_t o = elementAt(elements, to * L, i, beforeO);
  const double lenO = elements[o].primitive->pathLength;
  const double b = lenO > 0.0 ? (to * L - beforeO) / lenO : 1.0;
  out.clear();
  std::vector<Point2d> pts;
  for (size_t j = i; j <= o; ++j) {
    const ContourElement& e = elements[j];
    const double lo = j == i ? a : 0.0;
    const double hi = j == o ? b : 1.0;
    pts.clear();
    if (e.direction < 0) {
      // A reversed element is sampled in its own direction, so the shares are mirrored and the
      // points turned round afterwards.
      e.primitive->sampleRange(pts, std::min(1.0 - lo, 1.0 - hi), std::max(1.0 - lo, 1.0 - hi), chordTol,
                               maxStep, maxAngleDeg);
      std::reverse(pts.begin(), pts.end());
    } else {
      e.primitive->sampleRange(pts, lo, hi, chordTol, maxStep, maxAngleDeg);
    }
    if (pts.empty()) continue;
    // Later elements skip their first point, which repeats the joint already written.
    out.insert(out.end(), pts.begin() + (out.empty() ? 0 : 1), pts.end());
  }
}

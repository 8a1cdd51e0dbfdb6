/*
 * Rounds the corners of a flat path and returns its contours in path order. buildCornerTransitions
 * drops tiny pieces and groups the rest into runs that turn by at most 10 degrees from piece to
 * piece, with each spline on its own. A single piece is trimmed by trimSegment; a longer run is
 * resampled, fitted by one spline, and split up again if the fit strays more than t. The corner
 * trim l ties it together: it shortens the run before the corner, shapes the transition, and
 * becomes s0, the amount cut from the next run.
 */
#include "app/planning/CornerTransitions.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

using namespace transitions;

namespace {

constexpr double kPi = geo::kPi;
constexpr double kMinPiece = 0.001;
constexpr double kMinSplinePiece = 0.01;
const double kCos10 = std::cos(10.0 * geo::kDegToRad);

double sweepOf(const SmoothSegment& s) { return s.arc.endAngle - s.arc.startAngle; }
double sigmaOf(const SmoothSegment& s) { return s.arc.startAngle > s.arc.endAngle ? -1.0 : 1.0; }
double midAngle(const SmoothSegment& s) { return 0.5 * (s.arc.startAngle + s.arc.endAngle); }

Point2d arcTangentAt(double angle, double sigma) {
  return {-sigma * std::sin(angle), sigma * std::cos(angle)};
}

Point2d lineDirection(const SmoothSegment& s) {
  const Point2d d = s.points[1] - s.points[0];
  const double len = length2d(d);
  if (len < 0.00001 || (std::fabs(d.x) <= 0.00001 && std::fabs(d.y) <= 0.00001) || !std::isfinite(len))
    return {1.0, 0.0};
  return {d.x / len, d.y / len};
}

// Effective length: a spline's full length times its used share.
double effectiveLength(const SmoothSegment& s) {
  return s.kind == kSpline ? s.length * (s.endFraction - s.startFraction) : s.length;
}

Point2d linePointAt(const SmoothSegment& s, double distance) {
  const double f = s.length > 0.0 ? distance / s.length : 0.0;
  return s.points[0] + (s.points[1] - s.points[0]) * f;
}

Point2d arcPointAt(const SmoothSegment& s, double angle) { return s.arc.pointAtAngle(angle); }

// Point and tangent at a distance from the piece's start (splines: along its used stretch).
Point2d pointAtDistance(const SmoothSegment& s, const CNurbsContour* c, double distance) {
  switch (s.kind) {
    case kLine:
      return linePointAt(s, distance);
    case kArc:
      return arcPointAt(s, s.arc.startAngle + sigmaOf(s) * distance / s.arc.radius);
    default:
      // Fractions run over the whole spline, so the distance is divided by the full length: 10
      // along one of length 40 used from 0.25 lands at 0.5. The start comes from the segment
      // because trimSegment changes the contour's own fractions.
      return c ? c->pointAt(s.startFraction + distance / c->fullLength()) : Point2d{};
  }
}

Point2d tangentAtDistance(const SmoothSegment& s, const CNurbsContour* c, double distance) {
  switch (s.kind) {
    case kLine:
      return lineDirection(s);
    case kArc: {
      const double sigma = sigmaOf(s);
      return arcTangentAt(s.arc.startAngle + sigma * distance / s.arc.radius, sigma);
    }
    default:
      return c ? c->tangentAt(s.startFraction + distance / c->fullLength()) : Point2d{1.0, 0.0};
  }
}

// Tangent of a line, or of an arc at one of its angles; (1, 0) for other pieces.
Point2d tangentOf(const SmoothSegment& s, double arcAngle) {
  switch (s.kind) {
    case kLine:
      return lineDirection(s);
    case kArc:
      return arcTangentAt(arcAngle, sigmaOf(s));
    default:
      return {1.0, 0.0};
  }
}

// The point list of a run, with the helpers of the resampling rules.
class RunSampler {
 public:
  // Keeps a reference to the list, which must outlive the sampler. The calls have to follow the
  // path: startOfRun, then endSide and startSide for each joint, then endOfRun, since each only
  // appends.
  RunSampler(double step, std::vector<Point2d>& out) : S(step), pts(out) {}

  // Begins exactly at s0, where the previous transition ends. An arc is covered up to but not
  // including its middle, which endSide adds.
  void startOfRun(const SmoothSegment& p, double s0) {
    if (p.kind == kLine) {
      push(linePointAt(p, s0));
      if (p.length - s0 > 3.1 * S) push(linePointAt(p, s0 + S));
    } else if (p.kind == kArc) {
      const double R = p.arc.radius, sigma = sigmaOf(p);
      const double t0 = p.arc.startAngle + sigma * s0 / R;
      const double G = midAngle(p) - t0;
      int n = std::max(1, roundHalfAway(std::fabs(G) * R / S - 0.1));
      n = std::max(n, roundHalfAway(std::fabs(G) / (kPi / 4)));
      for (int i = 0; i < n; ++i) pushArc(p, t0 + i * G / n);
    }
  }

  // Samples the second half of A up to the joint with B. Pieces shorter than 2.3 S get their
  // middle and what the neighbour's length asks for. The joint itself is left out except between
  // some arcs, so the fit may round it.
  void endSide(const SmoothSegment& A, const SmoothSegment& B) {
    const double la = A.length, lb = B.length;
    if (la >= 2.3 * S) {
      if (A.kind == kLine) {
        if (la > 6 * S) push(linePointAt(A, 0.5 * la));
        if (0.5 * la > 2.1 * S) push(linePointAt(A, la - 2 * S));
        if (0.5 * la > 1.1 * S) push(linePointAt(A, la - S));
        if (lb < 2.3 * S) push(linePointAt(A, la - 0.35 * lb));
      } else if (A.kind == kArc) {
        const double R = A.arc.radius, sigma = sigmaOf(A), te = A.arc.endAngle, tm = midAngle(A);
        pushArc(A, tm);
        const auto [n, step] = cornerSteps(std::fabs(te - tm), R, sigma);
        // When the step comes from the angle, i = n repeats the middle point; fitRun drops such
        // repeats.
        for (int i = n; i >= 1; --i) pushArc(A, te - i * step);
        if (lb < 2.3 * S && 0.35 * lb < R * kPi / 5) pushArc(A, te - sigma * 0.35 * lb / R);
      }
    } else {
      if (A.kind == kLine) {
        push(linePointAt(A, 0.5 * la));
        if (lb / la < 0.5) push(linePointAt(A, la - 0.35 * lb));
      } else if (A.kind == kArc) {
        const double R = A.arc.radius, sigma = sigmaOf(A), te = A.arc.endAngle, tm = midAngle(A);
        pushArc(A, tm);
        if (std::fabs(sweepOf(A)) > 0.6 * kPi) {
          const int n = std::max(1, roundHalfAway(4 * std::fabs(te - tm) / kPi));
          for (int i = 1; i < n; ++i) pushArc(A, tm + i * (te - tm) / n);
        }
        if (lb / la < 0.7) pushArc(A, te - sigma * 0.35 * lb / R);
      }
    }
    if (A.kind == kArc && B.kind == kArc) {
      const double r1 = std::min(A.arc.radius, B.arc.radius), r2 = std::max(A.arc.radius, B.arc.radius);
      // The joint point is added for arcs of similar radius, or for moderately different ones
      // whose centres lie at least the larger radius apart. Radii 4 and 10 that meet tangentially
      // and bend opposite ways have D = 14 and q = 0.4 and get it; bending the same way, D is 6
      // and they do not.
      const double D = distance2d(A.arc.centre, B.arc.centre);
      const double q = r2 > 0.0 ? r1 / r2 : 0.0;
      if ((r2 <= D && q > 0.3) || q > 0.8) push(arcPointAt(A, A.arc.endAngle));
    }
  }

  // Samples the first half of B after the joint, mirroring endSide. An arc's middle is left out
  // because endSide or endOfRun adds it for the same piece.
  void startSide(const SmoothSegment& A, const SmoothSegment& B) {
    const double la = A.length, lb = B.length;
    if (lb >= 2.3 * S) {
      if (B.kind == kLine) {
        if (la < 2.3 * S) push(linePointAt(B, 0.35 * la));
        if (0.5 * lb > 1.1 * S) push(linePointAt(B, S));
        if (0.5 * lb > 2.1 * S) push(linePointAt(B, 2 * S));
      } else if (B.kind == kArc) {
        const double R = B.arc.radius, sigma = sigmaOf(B), ts = B.arc.startAngle, tm = midAngle(B);
        if (la < 2.3 * S && 0.35 * la < R * kPi / 5) pushArc(B, ts + sigma * 0.35 * la / R);
        const auto [n, step] = cornerSteps(std::fabs(tm - ts), R, sigma);
        for (int i = 1; i < n; ++i) pushArc(B, ts + i * step);
      }
    } else {
      if (la / lb < 0.5) {
        if (B.kind == kLine) {
          push(linePointAt(B, 0.35 * la));
        } else if (B.kind == kArc) {
          pushArc(B, B.arc.startAngle + sigmaOf(B) * 0.35 * la / B.arc.radius);
        }
      }
      if (B.kind == kArc && std::fabs(sweepOf(B)) > 0.6 * kPi) {
        const double ts = B.arc.startAngle, tm = midAngle(B);
        const int n = std::max(1, roundHalfAway(4 * std::fabs(tm - ts) / kPi));
        for (int i = 1; i < n; ++i) pushArc(B, ts + i * (tm - ts) / n);
      }
    }
  }

  void endOfRun(const SmoothSegment& p, double l) {
    if (p.kind == kLine) {
      if (p.length - l > 3.1 * S) push(linePointAt(p, p.length - S - l));
      push(linePointAt(p, p.length - l));
    } else if (p.kind == kArc) {
      const double R = p.arc.radius, sigma = sigmaOf(p), tm = midAngle(p);
      const double t1 = p.arc.endAngle - sigma * l / R;
      pushArc(p, tm);
      const double G = std::fabs(tm - t1);
      int n = std::max(1, roundHalfAway(G * R / S));
      n = std::max(n, roundHalfAway(G / (kPi / 4)));
      for (int i = n - 1; i >= 0; --i) pushArc(p, t1 - i * (t1 - tm) / n);
    }
  }

 private:
  // Steps over the turn T of an arc of radius R next to a corner: one per S of arc (less a tenth
  // of a step), or one per eighth of a turn when that gives more; the step signed by sigma.
  std::pair<int, double> cornerSteps(double T, double R, double sigma) const {
    // The callers pass half of an arc at least 2.3 S long, so T * R / S is at least 1.15 and the
    // count at least 1. For T = 1.571, R = 2 and S = 1.5 the length gives 1 and the angle 2, so
    // two steps of 45 degrees are used.
    const int byLength = static_cast<int>(std::trunc(T * R / S - 0.1));
    const int byAngle = roundHalfAway(T / (kPi / 4));
    if (byAngle > byLength) return {byAngle, sigma * T / byAngle};
    return {byLength, sigma * S / R};
  }

  void push(const Point2d& p) { pts.push_back(p); }
  void pushArc(const SmoothSegment& s, double angle) { pts.push_back(arcPointAt(s, angle)); }

  double S;
  std::vector<Point2d>& pts;
};

struct Piece {
  const SmoothSegment* seg = nullptr;
  std::unique_ptr<CNurbsContour> owned;  // a spline piece's contour until it is handed out
  // Stays valid after `owned` is moved into the output, since the object itself does not move; the
  // transition at the piece's end still reads it.
  const CNurbsContour* contour = nullptr;
  Point2d startTangent, endTangent;
  double effective = 0.0;
};

void appendIf(ContourList& out, std::unique_ptr<CNurbsContour> c) {
  if (c) out.push_back(std::move(c));
}

// Distance of a point from a line or arc piece.
double distanceToPiece(const Point2d& p, const SmoothSegment& s) {
  if (s.kind == kLine) {
    const Point2d a = s.points[0], d = s.points[1] - s.points[0];
    const double dd = dot2d(d, d);
    const double f = dd > 0.0 ? std::clamp(dot2d(p - a, d) / dd, 0.0, 1.0) : 0.0;
    return distance2d(p, a + d * f);
  }
  if (s.kind == kArc) {
    const ArcGeom& g = s.arc;
    const double sweep = g.sweep();
    double along = std::atan2(p.y - g.centre.y, p.x - g.centre.x) - g.startAngle;
    if (sweep < 0.0) along = -along;
    // Brings the angle into 0 to a full turn, counted in the arc's own direction. For a clockwise
    // quarter from 90 to 0 degrees, a point at 45 gives 45 and is measured radially, while one at
    // 135 gives 315, beyond the sweep, and is measured to the nearer end.
    along -= geo::kTwoPi * std::floor(along / geo::kTwoPi);
    if (along <= std::fabs(sweep)) return std::fabs(distance2d(p, g.centre) - g.radius);
    return std::min(distance2d(p, g.pointAtAngle(g.startAngle)), distance2d(p, g.pointAtAngle(g.endAngle)));
  }
  return std::numeric_limits<double>::infinity();
}

// Whether the spline fitted through a run stays within `limit` of the run's pieces: the points
// of its length table (at most 1 mm and 5 degrees apart) and the points half way between them
// are measured, each against the pieces near the one the previous point lay on (all pieces when
// none of those is near enough).
bool fitStaysNear(const CNurbsContour& fit, const std::vector<const SmoothSegment*>& run, double limit) {
  // An answer of false makes the caller split the run, so a fit that cannot be measured is not
  // accepted.
  if (!fit.analyser || fit.table.empty() || run.empty()) return false;
  constexpr std::size_t kLookAhead = 8;
  std::size_t at = 0;
  auto near = [&](const Point2d& p) {
    double best = distanceToPiece(p, *run[at]);
    std::size_t bestAt = at;
    for (std::size_t j = at + 1; j < run.size() && j <= at + kLookAhead && best > 0.0; ++j) {
      const double d = distanceToPiece(p, *run[j]);
      if (d < best) {
        best = d;
        bestAt = j;
      }
    }
    if (!(best <= limit)) {
      for (std::size_t j = 0; j < run.size(); ++j) {
        const double d = distanceToPiece(p, *run[j]);
        if (d < best) {
          best = d;
          bestAt = j;
        }
      }
    }
    at = bestAt;
    return best <= limit;
  };
  const ISpline2DAnalyer& curve = *fit.analyser;
  for (std::size_t i = 0; i < fit.table.size(); ++i) {
    const SplineLengthEntry2d& e = fit.table[i];
    if (i > 0 && !near(curve.evaluate(0.5 * (fit.table[i - 1].t + e.t)))) return false;
    if (!near({e.x, e.y})) return false;
  }
  return true;
}

}  // namespace

// Builds a cubic whose control polygon has the corner as its middle point. The repeated end knots
// make it start and end on the lines, along their directions, so it continues the trimmed lines
// without a kink. Five control points of degree 3 need these nine knots.
std::unique_ptr<CNurbsContour> lineCornerTransition(const SmoothSegment& a, const SmoothSegment& b,
                                                    double l) {
  const Point2d ua = lineDirection(a), ub = lineDirection(b);
  const Point2d c = a.points[1];
  NurbsCurve2d def;
  def.knots = {0.0, 0.0, 0.0, 0.0, 0.5, 1.0, 1.0, 1.0, 1.0};
  def.controlPoints = {c - ua * l, c - ua * (0.5 * l), c, c + ub * (0.5 * l), c + ub * l};
  def.degree = 3;
  auto contour = std::make_unique<CNurbsContour>();
  contour->setDefinition(def, CNurbsContour::kDefined);
  return contour;
}

// Fits a curve through points at l and 0.4 l on both sides of the corner and one near it, for
// corners where a piece is an arc or spline. A failed fit gives null, which the caller leaves out.
std::unique_ptr<CNurbsContour> generalCornerTransition(const SmoothSegment& a, const CNurbsContour* ca,
                                                       const SmoothSegment& b, const CNurbsContour* cb,
                                                       double l, double lmax, double o) {
  const double ea = effectiveLength(a);
  const Point2d p0 = pointAtDistance(a, ca, ea - l);
  const Point2d p1 = pointAtDistance(a, ca, ea - 0.4 * l);
  const Point2d startTangent = tangentAtDistance(a, ca, ea - l);
  const Point2d ta = tangentAtDistance(a, ca, ea);
  const Point2d corner = pointAtDistance(a, ca, ea);
  const Point2d p3 = pointAtDistance(b, cb, 0.4 * l);
  const Point2d p4 = pointAtDistance(b, cb, l);
  const Point2d endTangent = tangentAtDistance(b, cb, l);
  const Point2d tb = tangentAtDistance(b, cb, 0.0);

  const double g = angleBetween2d(ta * -1.0, tb, 0.0);
  // The corner point moves inwards by at most o. With l = 0.385, lmax = 0.77 and o = 0.1, h is
  // 0.05; a corner angle g of 135 degrees halves it to 0.025, and it reaches 0 when the path runs
  // straight on.
  double h = lmax > 0.0 ? l * o / lmax : 0.0;
  if (g > 0.5 * kPi) h *= (kPi - g) / (0.5 * kPi);
  const Point2d turn = tb - ta;
  Point2d p2 = corner;
  if (length2d(turn) >= 1e-8 && (std::fabs(turn.x) > 1e-8 || std::fabs(turn.y) > 1e-8))
    p2 = corner + unitVector2d(turn) * h;
  auto contour = std::make_unique<CNurbsContour>();
  if (!contour->fitPoints({p0, p1, p2, p3, p4}, startTangent, endTangent)) return nullptr;
  return contour;
}

// Cuts s0 from the start and l from the end. A spline's contour is handed over through `own`; null
// means too little is left, and then `own` keeps its contour.
std::unique_ptr<CNurbsContour> trimSegment(const SmoothSegment& piece,
                                           std::unique_ptr<CNurbsContour>& own, double s0, double l) {
  if (piece.kind == kSpline) {
    if (!own) return nullptr;
    const double full = own->fullLength();
    if (!(full > 0.0)) return nullptr;
    own->startFraction = piece.startFraction + s0 / full;
    own->endFraction = piece.endFraction - l / full;
    own->updateLength();
    if (!(own->length >= kMinSplinePiece)) return nullptr;
    return std::move(own);
  }
  const double len = piece.length;
  if (!(len > 0.0)) return nullptr;
  const double a = s0 / len, b = 1.0 - l / len;
  // Two neighbouring corners may each take half of a piece; nothing is left then, and their
  // transitions meet directly.
  if (!((b - a) * len >= kMinPiece)) return nullptr;
  auto contour = std::make_unique<CNurbsContour>();
  if (piece.kind == kLine) {
    contour->setLine(linePointAt(piece, s0), linePointAt(piece, len - l));
  } else if (piece.kind == kArc) {
    contour->setArc(piece.arc, a, b);
  } else {
    return nullptr;
  }
  return contour;
}

// Drops points that repeat the last kept one within 0.001 in both axes, since the sampler can add
// the same spot twice, and gives null when fewer than two remain.
std::unique_ptr<CNurbsContour> fitRun(const std::vector<Point2d>& points, const Point2d& startTangent,
                                      const Point2d& endTangent) {
  std::vector<Point2d> kept;
  kept.reserve(points.size());
  for (const Point2d& p : points) {
    if (!kept.empty() && std::fabs(p.x - kept.back().x) <= 0.001 && std::fabs(p.y - kept.back().y) <= 0.001)
      continue;
    kept.push_back(p);
  }
  if (kept.size() < 2) return nullptr;
  auto contour = std::make_unique<CNurbsContour>();
  if (!contour->fitPoints(kept, startTangent, endTangent)) return nullptr;
  return contour;
}

std::vector<Point2d> resampleRun(const std::vector<const SmoothSegment*>& run, double s0, double l,
                                 double t) {
  std::vector<Point2d> pts;
  if (run.size() < 2) return pts;
  RunSampler sampler(15.0 * t, pts);
  sampler.startOfRun(*run.front(), s0);
  for (std::size_t k = 1; k < run.size(); ++k) {
    sampler.endSide(*run[k - 1], *run[k]);
    sampler.startSide(*run[k - 1], *run[k]);
  }
  sampler.endOfRun(*run.back(), l);
  return pts;
}

void buildCornerTransitions(const std::vector<SmoothSegment>& segments, double t, ContourList& out) {
  const double lmax = 7.7 * t;

  // Preparation: spline contours, tiny pieces dropped, tangents.
  std::vector<Piece> pieces;
  pieces.reserve(segments.size());
  for (const SmoothSegment& s : segments) {
    Piece p;
    p.seg = &s;
    double len = s.length;
    if (s.kind == kSpline) {
      p.owned = std::make_unique<CNurbsContour>();
      p.owned->setDefinition(s.spline, CNurbsContour::kDefined);
      p.owned->startFraction = s.startFraction;
      p.owned->endFraction = s.endFraction;
      p.owned->updateLength();
      len = p.owned->fullLength();
      p.contour = p.owned.get();
    } else if (s.kind == kLine) {
      if (s.points.size() < 2) continue;
    } else if (s.kind == kArc) {
      if (!(s.arc.radius > 1e-9)) continue;
    } else {
      continue;  // points carry no length
    }
    if (!(len >= kMinPiece) || !std::isfinite(len)) continue;
    p.startTangent = tangentOf(s, s.arc.startAngle);
    p.endTangent = tangentOf(s, s.arc.endAngle);
    pieces.push_back(std::move(p));
  }
  // Spline lengths are their contours' full lengths (the segments are read-only here).
  std::vector<SmoothSegment> splineCopies;
  // The reserve is needed: `seg` is set to point into this vector, and a reallocation would leave
  // earlier pointers dangling.
  splineCopies.reserve(pieces.size());
  for (Piece& p : pieces) {
    if (p.seg->kind != kSpline) continue;
    SmoothSegment copy;
    copy.kind = kSpline;
    copy.length = p.contour->fullLength();
    copy.startFraction = p.seg->startFraction;
    copy.endFraction = p.seg->endFraction;
    splineCopies.push_back(std::move(copy));
    p.seg = &splineCopies.back();
  }
  for (Piece& p : pieces) p.effective = effectiveLength(*p.seg);

  const std::size_t n = pieces.size();
  if (n == 0) return;
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < n; ++i) {
    const bool spline = pieces[i - 1].seg->kind == kSpline || pieces[i].seg->kind == kSpline;
    // Unit tangents turned by 30 degrees have a dot product of 0.866, below cos 10 = 0.985, and
    // start a new run. Splines are tested first, as their stored tangents are mere placeholders.
    if (spline || dot2d(pieces[i].startTangent, pieces[i - 1].endTangent) < kCos10) bounds.push_back(i);
  }
  bounds.push_back(n);

  double s0 = 0.0;
  std::vector<const SmoothSegment*> run;
  // No increment here, because a run that is split has to be handled again under the same index.
  for (std::size_t r = 0; r + 1 < bounds.size();) {
    const std::size_t d = bounds[r], e = bounds[r + 1];
    const bool lastRun = e == n;
    double l = 0.0, o = t;
    if (!lastRun) {
      const Piece& A = pieces[e - 1];
      const Piece& B = pieces[e];
      // Taking at most half of each neighbour keeps the trims at both ends of a piece from
      // overlapping.
      l = std::min({0.5 * A.effective, 0.5 * B.effective, lmax});
      if (A.seg->kind == kLine && B.seg->kind == kLine) {
        const Point2d da = A.seg->points[1] - A.seg->points[0];
        const Point2d db = B.seg->points[1] - B.seg->points[0];
        const double norms = length2d(da) * length2d(db);
        const double c = norms > 0.0 ? std::max(0.0, -dot2d(da, db) / norms) : 0.0;
        // The curve of lineCornerTransition passes the corner at l / 8 times the length of ub -
        // ua. At a right angle c = 0 and l = 5.66 t, so that is 5.66 t / 8 * 1.414 = t. Sharper
        // turns raise c and shorten l to keep it at t, down to 4 t for a full reversal; gentler
        // ones keep l and stay below t.
        l = std::min(l, 4.0 * t / std::sqrt(0.5 + 0.5 * c));
      } else {
        for (const Piece* p : {&A, &B}) {
          if (p->seg->kind != kArc) continue;
          // At most 30 degrees of arc may go into the corner, and o shrinks in proportion. With l
          // = 0.77, o = 0.1 and R = 1, F is 0.524 and o becomes 0.068.
          const double F = p->seg->arc.radius * kPi / 6.0;
          if (F < l) {
            o *= F / l;
            l = F;
          }
        }
      }
    }

    if (e - d == 1) {
      Piece& p = pieces[d];
      appendIf(out, trimSegment(*p.seg, p.owned, s0, l));
    } else {
      const Point2d ts = tangentAtDistance(*pieces[d].seg, pieces[d].contour, s0);
      const Point2d te = tangentAtDistance(*pieces[e - 1].seg, pieces[e - 1].contour,
                                           pieces[e - 1].effective - l);
      run.clear();
      for (std::size_t k = d; k < e; ++k) run.push_back(pieces[k].seg);
      std::unique_ptr<CNurbsContour> fit = fitRun(resampleRun(run, s0, l, t), ts, te);
      if (!fit || !fitStaysNear(*fit, run, t)) {
        // The run would leave the path by more than t: its joints become corners of their own.
        std::vector<std::size_t> joints;
        for (std::size_t k = d + 1; k < e; ++k) joints.push_back(k);
        // The new bounds go between the run's own two, keeping the list sorted: {0, 4, 7} at r = 0
        // becomes {0, 1, 2, 3, 4, 7}. s0 stays right, as the run's first corner has not changed,
        // and the loop ends because single pieces are not fitted.
        bounds.insert(bounds.begin() + static_cast<std::ptrdiff_t>(r) + 1, joints.begin(), joints.end());
        continue;
      }
      out.push_back(std::move(fit));
    }

    if (!lastRun) {
      const Piece& A = pieces[e - 1];
      const Piece& B = pieces[e];
      if (A.seg->kind == kLine && B.seg->kind == kLine) {
        appendIf(out, lineCornerTransition(*A.seg, *B.seg, l));
      } else {
        appendIf(out, generalCornerTransition(*A.seg, A.contour, *B.seg, B.contour, l, lmax, o));
      }
    }
    // The next run starts where this transition ends; after the last run l is 0.
    s0 = l;
    ++r;
  }
}

/*
 * Plans a speed profile along a list of points with speed limits and reports its total time and
 * whether it stays within the limits. referencePlan turns the points into segments, splitAtValleys
 * cuts the path where the limits dip, and planRange solves each stretch with range, tests it with
 * check and cuts it again at a violating point. mergeShort and then mergeSteep rewrite the shared
 * profiles list, which must stay in travel order because both join neighbours. Both solvers work
 * from the lower end speed to the higher one and mirror the phases when the move slows down
 * overall. Positions and jerkCap must be set before the first stretch is planned.
 */
#include "tests/planning/ReferencePlanner.h"

#include <algorithm>
#include <cmath>

namespace planning_test {
namespace {

// Distance needed to go from va to vb, as mean speed times duration. Below a gain of a*a/j the
// acceleration never reaches a, and two jerk phases of sqrt(dv/j) each suffice. For 0 to 200 with
// a = 2000 and j = 32000 the gain passes 125, so the distance is 200 * (0.1 + 0.0625) / 2 = 16.25.
// A vb below va counts as no distance.
double changeDistance(double va, double vb, double a, double j) {
  const double dv = vb - va;
  if (dv < 0.0) return 0.0;
  if (dv < a * a / j) return (va + vb) * std::sqrt(dv / j);
  return (va + vb) * (dv / a + a / j) / 2.0;
}

void sideTimes(double dv, double a, double j, double& tj, double& ta) {
  if (dv <= 0.0) {
    tj = ta = 0.0;
  } else if (a * a / j > dv) {
    tj = std::sqrt(dv / j);
    ta = 0.0;
  } else {
    tj = a / j;
    ta = (dv - a * a / j) / a;
  }
}

template <class Residual>
double bisect(Residual r, double lo, double hi, double tol) {
  double rlo = r(lo);
  const double rhi = r(hi);
  if (std::fabs(rlo) < tol) return lo;
  if (std::fabs(rhi) < tol) return hi;
  // Without a sign change there is no root to close in on, so the end with the smaller residual is
  // the answer.
  if ((rlo > 0.0) == (rhi > 0.0)) return std::fabs(rlo) < std::fabs(rhi) ? lo : hi;
  double mid = lo;
  // The fixed count ends the search even when rounding keeps the residual above tol; the last
  // midpoint is then returned.
  for (int i = 0; i < 200; ++i) {
    mid = (lo + hi) / 2.0;
    const double rmid = r(mid);
    if (std::fabs(rmid) <= tol) return mid;
    if ((rmid > 0.0) == (rlo > 0.0)) {
      lo = mid;
      rlo = rmid;
    } else {
      hi = mid;
    }
  }
  return mid;
}

// Needs the phase times filled in with the lower speed first, and reads acceleration and jerk from
// p, so a solver that raises them must store them before calling. Phases 2 and 4 are measured from
// the peak, which is why their jerk term is subtracted.
void phaseLengths(SCurveProfile& p, double vlo, double vp, double vhi) {
  const auto& t = p.phaseTimes;
  auto& s = p.phaseLengths;
  const double a = p.acceleration, j = p.jerk;
  s[0] = vlo * t[0] + j * t[0] * t[0] * t[0] / 6.0;
  s[1] = (vlo + j * t[0] * t[0] / 2.0) * t[1] + a * t[1] * t[1] / 2.0;
  s[2] = vp * t[2] - j * t[2] * t[2] * t[2] / 6.0;
  s[3] = vp * t[3];
  s[4] = vp * t[4] - j * t[4] * t[4] * t[4] / 6.0;
  s[5] = (vp - j * t[4] * t[4] / 2.0) * t[5] - a * t[5] * t[5] / 2.0;
  s[6] = vhi * t[6] + j * t[6] * t[6] * t[6] / 6.0;
}

// Turns a solution from low to high speed into one from high to low. The cruise, index 3, is its
// own mirror image.
void mirror(SCurveProfile& p) {
  std::swap(p.phaseTimes[0], p.phaseTimes[6]);
  std::swap(p.phaseTimes[1], p.phaseTimes[5]);
  std::swap(p.phaseTimes[2], p.phaseTimes[4]);
  std::swap(p.phaseLengths[0], p.phaseLengths[6]);
  std::swap(p.phaseLengths[1], p.phaseLengths[5]);
  std::swap(p.phaseLengths[2], p.phaseLengths[4]);
}

// Goes from one end speed to the other over exactly the given length with no cruise in between,
// choosing the acceleration itself. The acceleration passed in is therefore not used as a limit,
// and the jerk may be raised or halved.
void speedChangeSolve(SCurveProfile& p) {
  p.phaseTimes.fill(0.0);
  p.phaseLengths.fill(0.0);
  auto& t = p.phaseTimes;
  auto& s = p.phaseLengths;
  const double length = p.length;
  const double vlo = std::min(p.startSpeed, p.endSpeed), vhi = std::max(p.startSpeed, p.endSpeed);
  const double e = vlo + vhi, dv = vhi - vlo;
  double j = p.jerk;
  if (dv < 0.001) {
    t[3] = length / vlo;
    s[3] = length;
  } else {
    double a;
    // Even the shortest change at this jerk does not fit, so both limits are raised until two
    // equal phases of length / e fill the length. Length 10 from 20 to 150 at j = 22000 needs
    // 13.07, so a = 170 * 130 / 10 = 2210 and j = 170 * 2210 / 10 = 37570.
    if (e * std::sqrt(dv / j) >= length) {
      a = e * dv / length;
      j = e * a / length;
      t[0] = t[2] = a / j;
    } else {
      // Where half the jerk still fits, the gentler value is used. The test also guarantees that
      // the root on the next line stays real after halving.
      if (e * std::sqrt(2.0 * dv / j) < length) j /= 2.0;
      // The duration dv / a + a / j must equal 2 * length / e. This is the smaller root of that
      // quadratic in a, the one that leaves t[1] at or above zero.
      a = j * length / e - j * std::sqrt((length / e) * (length / e) - dv / j);
      t[0] = t[2] = a / j;
      t[1] = (dv - j * t[0] * t[0]) / a;
    }
    p.acceleration = a;
    p.jerk = j;
    s[0] = vlo * t[0] + j * t[0] * t[0] * t[0] / 6.0;
    s[1] = e * t[1] / 2.0;
    s[2] = vhi * t[2] - j * t[2] * t[2] * t[2] / 6.0;
  }
  if (p.endSpeed < p.startSpeed) mirror(p);
}

// Time at which a jerk phase from speed v has covered d (Cardano).
double jerkPhaseTime(double v, double d, double j) {
  // d = v*t + j*t^3/6 rearranged as t^3 + p*t + q = 0. With v not negative and j positive, p is
  // not negative, so there is a single real root.
  const double p = 6.0 * v / j;
  const double q = -6.0 * d / j;
  const double delta = std::sqrt(q * q / 4.0 + p * p * p / 27.0);
  return std::cbrt(delta - q / 2.0) - std::cbrt(delta + q / 2.0);
}

// Differences of up to 1.0 count as level, so small ripples in the limits do not make valleys.
int trend(double from, double to) {
  if (to > from + 1.0) return 1;
  if (to < from - 1.0) return -1;
  return 0;
}

struct Profile {
  SCurveProfile p;
  bool speedChange = false;  // solved as a pure speed change: it never goes above its higher end
};

// Working state of one plan. Segment i is the piece that ends at point i: its length leads up to
// the point, and its speedLimit holds at the point itself.
struct Reference {
  std::vector<PlannedSegment> seg;
  double jerkCap = 0.0;
  double accelerationTime = 0.0;
  std::vector<Profile> profiles;

  double limit(int i) const { return seg[static_cast<size_t>(i)].speedLimit; }

  // Starts at p + 1 because the pieceSpeed of p belongs to the piece before the range.
  double peakOfRange(int p, int q) const {
    double peak = limit(p);
    for (int i = p + 1; i <= q; ++i) peak = std::max(peak, seg[static_cast<size_t>(i)].pieceSpeed);
    return peak;
  }

  Profile range(int p, int q) const {
    SCurveProfile r;
    r.length = seg[static_cast<size_t>(q)].position - seg[static_cast<size_t>(p)].position;
    r.acceleration = seg[static_cast<size_t>(p)].acceleration;
    r.startSpeed = limit(p);
    r.endSpeed = limit(q);
    r.peakSpeed = peakOfRange(p, q);
    const double v = r.peakSpeed;
    // The jerk falls with the peak speed of the stretch. For v = 200, acceleration 2000 and
    // accelerationTime 0.1, h = 0.05 + 0.036 = 0.086 and the jerk is about 27040 before the cap.
    // Below 40 h stops shrinking, so the jerk drops in proportion to v.
    const double h = std::max(v, 40.0) / (2.0 * r.acceleration) + 0.36 * accelerationTime;
    r.jerk = std::min(jerkCap, v / (h * h));
    r.firstSegment = p;
    r.lastSegment = q;
    referenceSolve(r);
    return {r, false};
  }

  Profile direct(int p, int q) const {
    SCurveProfile r;
    r.length = seg[static_cast<size_t>(q)].position - seg[static_cast<size_t>(p)].position;
    r.jerk = jerkCap;
    r.startSpeed = limit(p);
    r.endSpeed = limit(q);
    r.peakSpeed = std::max(r.startSpeed, r.endSpeed);
    r.firstSegment = p;
    r.lastSegment = q;
    speedChangeSolve(r);
    return {r, true};
  }

  enum Part { None, Rising, Falling, Cruise };
  struct Violation {
    Part part = None;
    int point = -1;
  };

  // Finds an inner point that the profile passes too fast: first along the acceleration from the
  // start, then along the deceleration from the end backwards, and last on the cruise between
  // them. The part tells planRange which side of the point to solve again.
  Violation check(const SCurveProfile& r) const {
    const int p = r.firstSegment, q = r.lastSegment;
    if (q - p < 2) return {};
    const double vs = r.startSpeed, vp = r.peakSpeed, ve = r.endSpeed, a = r.acceleration, j = r.jerk;
    const auto& T = r.phaseTimes;
    const auto& S = r.phaseLengths;
    const double v1 = vs + j * T[0] * T[0] / 2.0, v2 = vp - j * T[2] * T[2] / 2.0;
    int i = p + 1;
    double d = 0.0;
    for (; i <= q; ++i) {
      d += seg[static_cast<size_t>(i)].length;
      const double lim = limit(i);
      if (d < S[0]) {
        // v1 is the highest speed of this phase, so the cubic is solved only when the limit could
        // be exceeded at all.
        if (v1 > lim + 0.5) {
          const double t = jerkPhaseTime(vs, d, j);
          if (t >= 0.0 && vs + j * t * t / 2.0 > lim + 0.5) return {Rising, i};
        }
      } else if (d < S[0] + S[1]) {
        if (std::sqrt(v1 * v1 + 2.0 * a * (d - S[0])) > lim + 2.0) return {Rising, i};
      } else if (d < S[0] + S[1] + S[2]) {
        // The curved phase is replaced by a constant acceleration from v2 to vp, plus j*T^2/8, the
        // most the true speed rises above that straight line. The estimate is thus never below the
        // real speed; with j = 32000 and T = 0.0625 the addition is 15.625.
        if (vp > lim + 0.5 &&
            std::sqrt(v2 * v2 + 2.0 * ((vp - v2) / T[2]) * (d - S[0] - S[1])) + j * T[2] * T[2] / 8.0 > lim + 0.5) {
          return {Rising, i};
        }
      } else {
        break;
      }
    }
    const double v7 = ve + j * T[6] * T[6] / 2.0, v5 = vp - j * T[4] * T[4] / 2.0;
    int k = q - 1;
    d = 0.0;
    for (; k >= p + 1; --k) {
      d += seg[static_cast<size_t>(k) + 1].length;
      const double lim = limit(k);
      if (d < S[6]) {
        if (v7 > lim + 0.5) {
          const double t = jerkPhaseTime(ve, d, j);
          if (t >= 0.0 && ve + j * t * t / 2.0 > lim + 0.5) return {Falling, k};
        }
      } else if (d < S[6] + S[5]) {
        if (vp > lim + 0.5 && std::sqrt(v7 * v7 + 2.0 * a * (d - S[6])) > lim + 2.0) return {Falling, k};
      } else if (d < S[6] + S[5] + S[4]) {
        if (vp > lim + 0.5 &&
            std::sqrt(v5 * v5 + 2.0 * ((vp - v5) / T[4]) * (d - S[6] - S[5])) + j * T[4] * T[4] / 8.0 > lim + 0.5) {
          return {Falling, k};
        }
      } else {
        break;
      }
    }
    // i stopped at the first point past the acceleration and k at the last one before the
    // deceleration. When they cross, no point lies on the cruise.
    if (k < i) return {};
    int lowest = -1;
    for (int m = i; m <= k; ++m) {
      // The strict comparison keeps the first of several equally low points.
      if (limit(m) + 0.5 < vp && (lowest < 0 || limit(m) < limit(lowest))) lowest = m;
    }
    if (lowest < 0) return {};
    return {Cruise, lowest};
  }

  // Each recursive call gets a shorter range, so the recursion ends. After a violation while
  // rising, the part up to k is taken without another check; while falling, the part from k on is.
  // The calls and pushes are ordered so that profiles stay in travel order.
  void planRange(int p, int q) {
    if (p == q) return;
    const Profile r = range(p, q);
    const Violation v = check(r.p);
    const int k = v.point;
    if (v.part == None) {
      profiles.push_back(r);
    } else if (v.part == Rising) {
      profiles.push_back(range(p, k));
      planRange(k, q);
    } else if (v.part == Falling) {
      planRange(p, k);
      profiles.push_back(range(k, q));
    } else {
      planRange(p, k);
      planRange(k, q);
    }
  }

  // Collects the points where the limits stop falling and rise again, in ascending order. For
  // limits 0, 100, 50, 50, 100, 0 it returns points 2 and 3, the two ends of the floor.
  std::vector<int> valleys(int a, int b) const {
    std::vector<int> splits;
    if (b - a <= 2) return splits;
    struct Candidate {
      int point, type;
    };
    std::vector<Candidate> c;
    for (int i = a + 1; i <= b - 1; ++i) {
      const int point = i - 1;
      if (point == 0) continue;
      const int in = trend(limit(point - 1), limit(point));
      const int out = trend(limit(point), limit(i));
      // Type 0 is a sharp dip, -1 a fall onto a level stretch and 1 a rise out of one. Peaks and
      // steady slopes fail the condition.
      if (in * out <= 0 && (in == -1 || out == 1)) c.push_back({point, in + out});
    }
    for (size_t k = 0; k < c.size(); ++k) {
      if (c[k].type == 0) {
        splits.push_back(c[k].point);
      } else if (c[k].type == -1) {
        // A fall onto a level stretch splits when a rise follows or nothing does. If another fall
        // comes next, the floor lies further on and this step is skipped.
        if (k + 1 == c.size()) {
          splits.push_back(c[k].point);
        } else if (c[k + 1].type == 1) {
          splits.push_back(c[k].point);
          splits.push_back(c[k + 1].point);
          ++k;
        }
      }
    }
    return splits;
  }

  void splitAtValleys(int a, int b) {
    std::vector<int> splits = valleys(a, b);
    splits.push_back(b);
    int from = a;
    for (int to : splits) {
      planRange(from, to);
      from = to;
    }
  }

  // Short means a very brief profile, or a fairly brief one under 5.0 long that spends over three
  // quarters of its time on one side. The cruise T[3] is kept out of the dominant side in both
  // ratios.
  bool isShort(const SCurveProfile& r) const {
    const auto& T = r.phaseTimes;
    double total = 0.0;
    for (double t : T) total += t;
    if (total < 0.001 || total < 0.2 * accelerationTime) return true;
    const double rising = T[0] + T[1] + T[2] + T[3], falling = T[4] + T[5] + T[6];
    return total < 0.7 * accelerationTime && r.length < 5.0 &&
           (rising / total < 0.25 || (falling + T[3]) / total < 0.25);
  }

  // Replaces runs of short profiles that change speed in the same direction by one direct speed
  // change, which drops the small peaks between them. A single short profile is replaced too if it
  // is fast and hardly rises above its lower end.
  void mergeShort() {
    std::vector<Profile> out;
    size_t i = 0;
    while (i < profiles.size()) {
      const SCurveProfile& first = profiles[i].p;
      if (!isShort(first)) {
        out.push_back(profiles[i++]);
        continue;
      }
      const int direction = first.startSpeed < first.endSpeed ? 1 : -1;
      double slopeSum = std::fabs(first.endSpeed - first.startSpeed) / first.length;
      double mean = slopeSum;
      size_t end = i + 1;
      for (; end < profiles.size(); ++end) {
        const SCurveProfile& n = profiles[end].p;
        const int change = n.endSpeed > n.startSpeed ? 1 : n.endSpeed < n.startSpeed ? -1 : 0;
        if (change != 0 && change != direction) break;
        const double slope = std::fabs(n.endSpeed - n.startSpeed) / n.length;
        // A neighbour joins while its speed change per length stays under three times the mean of
        // the run: after a slope of 10, 25 joins and the mean becomes 17.5. A run that starts with
        // equal end speeds has mean 0 and takes in nobody.
        if (!(slope < 3.0 * mean) || !isShort(n)) break;
        slopeSum += slope;
        mean = slopeSum / static_cast<double>(end - i + 1);
      }
      if (end - i > 1 || (std::max(first.startSpeed, first.endSpeed) > 30.0 &&
                          first.peakSpeed - std::min(first.startSpeed, first.endSpeed) < 6.0)) {
        out.push_back(direct(first.firstSegment, profiles[end - 1].p.lastSegment));
      } else {
        out.push_back(profiles[i]);
      }
      i = end;
    }
    profiles = std::move(out);
  }

  // Neighbouring profiles a and b as one, from a's start to b's end with b's jerk (capped). The
  // kept one (a or b) gives the peak, with the outer speeds, and makes it a speed change when its
  // outer speed reaches its peak.
  Profile joined(const SCurveProfile& a, const SCurveProfile& b, bool keepFirst) const {
    const SCurveProfile& kept = keepFirst ? a : b;
    Profile m;
    m.p.length = a.length + b.length;
    m.p.startSpeed = a.startSpeed;
    m.p.endSpeed = b.endSpeed;
    m.p.peakSpeed = std::max({kept.peakSpeed, a.startSpeed, b.endSpeed});
    // Solving may have overwritten the acceleration of a and b, so the joined profile starts again
    // from the segment's value.
    m.p.acceleration = seg[0].acceleration;
    m.p.jerk = std::min(jerkCap, b.jerk);
    m.p.firstSegment = a.firstSegment;
    m.p.lastSegment = b.lastSegment;
    m.speedChange = (keepFirst ? a.startSpeed : b.endSpeed) + 0.001 >= kept.peakSpeed;
    if (m.speedChange) {
      speedChangeSolve(m.p);
    } else {
      referenceSolve(m.p);
    }
    return m;
  }

  // Removes profiles whose jerk the solver had to raise well above the cap because the stretch was
  // too short. A falling one is joined to its predecessor, otherwise to its successor, which gives
  // more length for the change. The joined profile may be steep again, so the caller repeats until
  // nothing changes; each changing pass shortens the list, so this ends.
  bool mergeSteep() {
    const size_t count = profiles.size();
    if (count < 3) return false;
    std::vector<Profile> out;
    for (size_t i = 0; i < count; ++i) {
      const SCurveProfile& s = profiles[i].p;
      if (s.jerk >= 1.1 * jerkCap) {
        if (s.endSpeed < s.startSpeed && !out.empty()) {
          out.back() = joined(out.back().p, s, true);
          continue;
        }
        if (i + 1 < count) {
          out.push_back(joined(s, profiles[i + 1].p, false));
          ++i;
          continue;
        }
      }
      out.push_back(profiles[i]);
    }
    const bool changed = out.size() != count;
    profiles = std::move(out);
    return changed;
  }

  // The profile as it moves: its phases scaled to its length.
  bool keeps(const Profile& pr, double feed, double margin, double rampMargin) const {
    SCurveProfile r = pr.p;
    // speedChangeSolve neither reads nor sets the peak, so the higher end speed stands in for it.
    if (pr.speedChange) r.peakSpeed = std::max(r.startSpeed, r.endSpeed);
    double covered = 0.0, total = 0.0;
    for (int i = 0; i < 7; ++i) {
      if (!std::isfinite(r.phaseTimes[i]) || !std::isfinite(r.phaseLengths[i]) || r.phaseTimes[i] < 0.0) {
        return false;
      }
      covered += r.phaseLengths[i];
      total += r.phaseTimes[i];
    }
    if (!std::isfinite(r.peakSpeed) || !std::isfinite(r.acceleration) || !std::isfinite(r.jerk)) return false;
    // Must come before the tests for positive time and distance, which a profile of zero length
    // would fail.
    if (r.length == 0.0) return r.startSpeed == r.endSpeed;
    if (!(total > 0.0) || !(covered > 0.0)) return false;
    // Phases that cover too little are stretched in distance but keep their times, so speed,
    // acceleration and jerk grow by the same factor. Covering 9.9 of 10 gives about 1.01.
    const double scale = std::max(1.0, r.length / covered);
    constexpr double slack = 1.0 + 1e-9;
    if (profileMaxAcceleration(r) * scale > seg[0].acceleration * slack) return false;
    if (profileMaxJerk(r) * scale > jerkCap * slack) return false;
    if (std::max({r.startSpeed, r.endSpeed, r.peakSpeed}) * scale > feed * slack) return false;
    // Constant acceleration between these times.
    const auto& T = r.phaseTimes;
    const double rise = T[0], riseEnd = T[0] + T[1], fall = T[0] + T[1] + T[2] + T[3] + T[4], fallEnd = fall + T[5];
    double d = 0.0;
    for (int k = r.firstSegment + 1; k < r.lastSegment; ++k) {
      d += seg[static_cast<size_t>(k)].length;
      const double t = profileTimeAtDistance(r, d / scale);
      const bool ramp = (t > rise && t < riseEnd) || (t > fall && t < fallEnd);
      const double v = scale * profileSpeed(r, t);
      if (v > limit(k) + (ramp ? rampMargin : margin) - 1e-6) return false;
    }
    return true;
  }
};

}  // namespace

// Looks for the highest peak the length allows, from the requested peak with a cruise down to a
// search for a lower one. On return p holds the peak actually reached, and raised acceleration and
// jerk if the end speed was otherwise out of reach.
void referenceSolve(SCurveProfile& p) {
  p.phaseTimes.fill(0.0);
  p.phaseLengths.fill(0.0);
  auto& t = p.phaseTimes;
  auto& s = p.phaseLengths;
  const double length = p.length;
  const double vlo = std::min(p.startSpeed, p.endSpeed), vhi = std::max(p.startSpeed, p.endSpeed);
  double vp = p.peakSpeed;
  double a = p.acceleration, j = p.jerk;
  if (changeDistance(vlo, vp, a, j) + changeDistance(vhi, vp, a, j) < length) {
    sideTimes(vp - vlo, a, j, t[0], t[1]);
    t[2] = t[0];
    sideTimes(vp - vhi, a, j, t[4], t[5]);
    t[6] = t[4];
    phaseLengths(p, vlo, vp, vhi);
    // The cruise takes whatever the six other phases leave, so the lengths add up to the whole.
    s[3] = length - (s[0] + s[1] + s[2] + s[4] + s[5] + s[6]);
    t[3] = s[3] / vp;
  } else {
    // At this peak the side of the higher end speed just reaches the full acceleration. If the
    // length has room for more, both sides have a constant-acceleration phase and the peak follows
    // from a quadratic: length 30 from rest to rest with a = 2000 and j = 32000 gives about 190.3.
    const double v = vhi + a * a / j;
    if (changeDistance(vlo, v, a, j) + (v + vhi) * a / j < length) {
      vp = (std::sqrt(a * a * a * a + 2.0 * j * (j * (vhi * vhi + vlo * vlo) - (vhi + vlo) * a * a + 2.0 * a * j * length)) -
            a * a) / (2.0 * j);
      t[0] = t[2] = t[4] = t[6] = a / j;
      t[1] = (vp - vlo - a * a / j) / a;
      t[5] = (vp - vhi - a * a / j) / a;
    } else if (changeDistance(vlo, vhi, a, j) > length) {
      // The higher speed cannot be reached within the limits, so both are raised. Length 5 from 0
      // to 150 gives a = 4500, j = 135000 and a peak of exactly 150. They are stored in p because
      // phaseLengths reads them there.
      a = (vhi + vlo) * (vhi - vlo) / length;
      j = (vhi + vlo) * a / length;
      p.acceleration = a;
      p.jerk = j;
      vp = vlo + a * a / j;
      t[0] = t[2] = a / j;
    } else {
      const double tol = 1e-9 * length;
      // m is the peak at which the lower side just reaches the full acceleration. It separates the
      // search without any constant acceleration, below m, from the one where the lower side has
      // some, between m and v.
      const double m = std::max(vhi, vlo + a * a / j);
      if (changeDistance(vlo, m, a, j) + changeDistance(vhi, m, a, j) > length) {
        vp = bisect(
            [&](double x) {
              return (x + vlo) * std::sqrt((x - vlo) / j) + (x + vhi) * std::sqrt((x - vhi) / j) - length;
            },
            vhi, m, tol);
        t[0] = t[2] = std::sqrt((vp - vlo) / j);
      } else {
        vp = bisect(
            [&](double x) {
              return (x + vhi) * std::sqrt((x - vhi) / j) + (x + vlo) * ((x - vlo) / a + a / j) / 2.0 - length;
            },
            m, v, tol);
        t[0] = t[2] = a / j;
        t[1] = (vp - vlo - a * a / j) / a;
      }
      t[4] = t[6] = std::sqrt((vp - vhi) / j);
    }
    phaseLengths(p, vlo, vp, vhi);
    s[3] = 0.0;
  }
  p.peakSpeed = vp;
  // Has to come last, since the phases above are laid out from the lower speed.
  if (p.endSpeed < p.startSpeed) mirror(p);
}

ReferencePlan referencePlan(const std::vector<SpeedLimitPoint>& input, const VelocityPlanParams& params,
                            bool fromRadii, double pointMargin, double rampMargin) {
  CVelocityPlanning shape;  // near points and corner speeds with these parameters
  shape.plan({}, params, false);
  const std::vector<SpeedLimitPoint> points = fromRadii ? shape.mergeNearPoints(input) : input;
  Reference ref;
  ref.seg.resize(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    PlannedSegment& s = ref.seg[i];
    s.length = points[i].distance;
    s.speedLimit = std::min(points[i].speedLimit, params.feedSpeed);
    if (fromRadii) s.speedLimit = std::min(s.speedLimit, shape.cornerSpeed(points[i].radius, 0.5 / params.accelerationTime));
    s.acceleration = params.acceleration;
    s.pieceSpeed = s.speedLimit;
  }
  for (size_t i = 1; i < ref.seg.size(); ++i) {
    // Taken before the first and last limits are set to zero below, so the outer pieces keep a
    // speed to rise to.
    ref.seg[i].pieceSpeed = std::max(ref.seg[i - 1].speedLimit, ref.seg[i].speedLimit);
  }
  ReferencePlan plan;
  if (ref.seg.size() <= 1) {
    plan.keepsLimits = true;
    return plan;
  }
  ref.seg.front().speedLimit = ref.seg.back().speedLimit = 0.0;
  for (size_t i = 1; i < ref.seg.size(); ++i) ref.seg[i].position = ref.seg[i - 1].position + ref.seg[i].length;
  CVelocityPlanning::applySlowStart(ref.seg, params.slowStartLength, std::max(params.slowStartSpeed, 0.1));
  const double h = std::max(params.feedSpeed, 40.0) / (2.0 * params.acceleration) + 0.36 * params.accelerationTime;
  // The same formula as in range, at the full feed speed; it caps the jerk of each stretch.
  ref.jerkCap = params.feedSpeed / (h * h);
  ref.accelerationTime = params.accelerationTime;

  ref.splitAtValleys(0, static_cast<int>(ref.seg.size()) - 1);
  ref.mergeShort();
  while (ref.mergeSteep()) {
  }
  plan.keepsLimits = true;
  for (const Profile& pr : ref.profiles) {
    const auto& T = pr.p.phaseTimes;
    // Both solvers give the two jerk phases of a side equal times, so T[0] and T[6] are counted
    // twice in place of T[2] and T[4].
    plan.totalTime += (T[0] + T[6]) * 2.0 + T[1] + T[3] + T[5];
    plan.keepsLimits = plan.keepsLimits && ref.keeps(pr, params.feedSpeed, pointMargin, rampMargin);
  }
  plan.keepsLimits = plan.keepsLimits && std::isfinite(plan.totalTime);
  plan.profiles = static_cast<int>(ref.profiles.size());
  return plan;
}

}  // namespace planning_test

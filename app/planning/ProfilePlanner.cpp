/*
 * Plans how fast a path is driven and turns the plan into positions at a fixed period. The points'
 * speed limits are cut at their valleys into ranges, each range gets a seven-phase jerk-limited
 * profile, and a range whose profile passes a point too fast is split there. Short and steep
 * profiles are then merged, and profiles that break a limit are repaired. The steps share the
 * segments, their range trees and the profile list, so the order set in planProfiles matters:
 * limits are cleaned first, then the trees are built, then ranges are planned. Repairs lower point
 * limits in place.
 */
#include "app/planning/ProfilePlanner.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <queue>
#include <utility>

namespace {

// Bounds the bisection in reachableSpeed. With a lower end of 0 and nothing fitting, the interval
// width equals its upper end, so the relative tolerance is never met and this count ends the loop.
constexpr int kMaxHalvings = 200;
// Relative slack of the acceleration and jerk checks (rounding of the solvers).
constexpr double kLimitSlack = 1e-9;

// Highest speed in from..current whose change from `from` fits in `length` with the acceleration
// and jerk. `from` itself always fits; a bounded bisection keeps its lower end on a speed that
// fits.
double reachableSpeed(double from, double current, double length, double accel, double jerk) {
  // A target at or below `from` needs no speeding up, so it is returned unchanged.
  if (!(current > from)) return current;
  auto fits = [&](double v) { return speedChangeDistance(from, v, accel, jerk) <= length; };
  if (fits(current)) return current;
  double lo = from;
  double hi = current;
  for (int i = 0; i < kMaxHalvings && hi - lo > 1e-10 * hi; ++i) {
    const double mid = (lo + hi) / 2.0;
    if (fits(mid)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // The lower end is returned because it is the side known to fit; the upper end has already
  // failed the test.
  return lo;
}

// Time t >= 0 at which a phase starting at speed v with jerk j has covered d: the root of
// t^3 + (6v/j) t - 6d/j = 0 by Cardano's formula.
double jerkPhaseTime(double v, double d, double j) {
  // The equation is the phase distance v t + j t^3 / 6 = d multiplied by 6 / j. With v = 0, d = 1
  // and j = 6 this gives p = 0, q = -1 and delta = 0.5, so the result is cbrt(1) - cbrt(0) = 1,
  // and 6 * 1 / 6 = 1 checks. j must not be 0.
  const double p = 6.0 * v / j;
  const double q = -6.0 * d / j;
  const double delta = std::sqrt(q * q / 4.0 + p * p * p / 27.0);
  return std::cbrt(delta - q / 2.0) - std::cbrt(delta + q / 2.0);
}

// Time r in [0, limit] in which a phase that leaves speed vp with jerk -j covers d: the root of
// vp r - j r^3 / 6 = d. The left side is concave, so Newton's method from below rises to it.
double fallingJerkTime(double vp, double d, double j, double limit) {
  if (!(d > 0.0)) return 0.0;
  // d / vp ignores the speed lost to the jerk, so it is never later than the root and is a valid
  // start from below. For vp = 10, d = 5 and j = 6 it starts at 0.5 and the first step moves it to
  // about 0.5135.
  double r = vp > 0.0 ? std::min(d / vp, limit) : limit;
  for (int i = 0; i < 40; ++i) {
    const double slope = vp - j * r * r / 2.0;
    // A slope of 0 or less means the phase has already slowed to a standstill, where a Newton step
    // would divide by zero or turn back.
    if (!(slope > 0.0)) break;
    const double next = std::min(limit, r - (vp * r - j * r * r * r / 6.0 - d) / slope);
    // The iterates can only rise, so the first one that does not marks the end of useful precision
    // or the limit.
    if (!(next > r)) break;
    r = next;
  }
  return r;
}

// Speed of a solved profile where it has covered d, and whether its acceleration is constant
// there.
struct PassingSpeed {
  double speed;
  // Selects the margin in firstPointPassedTooFast: kRampSpeedMargin where the acceleration is
  // constant, kSpeedMargin elsewhere.
  bool constantAcceleration;
};

// Phases 0 to 2 rise to the peak, 3 cruises and 4 to 6 fall to the end speed. x is the distance
// left after the phases already passed are subtracted, so the order of the blocks matters. Phases
// without time are skipped.
PassingSpeed speedAtDistance(const SCurveProfile& p, double d) {
  const auto& T = p.phaseTimes;
  const auto& S = p.phaseLengths;
  const double vs = p.startSpeed, vp = p.peakSpeed, ve = p.endSpeed;
  const double a = p.acceleration, j = p.jerk;
  double x = d;
  if (T[0] > 0.0 && x < S[0]) {
    const double u = std::clamp(jerkPhaseTime(vs, x, j), 0.0, T[0]);
    return {vs + j * u * u / 2.0, false};
  }
  x -= S[0];
  if (T[1] > 0.0 && x < S[1]) {
    const double v1 = vs + j * T[0] * T[0] / 2.0;
    return {std::sqrt(std::max(0.0, v1 * v1 + 2.0 * a * x)), true};
  }
  x -= S[1];
  if (T[2] > 0.0 && x < S[2]) {
    // The last rising phase is solved backwards from the peak: seen from its end it is a phase
    // that leaves vp with falling speed, so the distance still to go, S[2] - x, is used.
    const double r = fallingJerkTime(vp, S[2] - x, j, T[2]);
    return {vp - j * r * r / 2.0, false};
  }
  x -= S[2];
  if (x < S[3]) return {vp, false};
  x -= S[3];
  if (T[4] > 0.0 && x < S[4]) {
    const double u = fallingJerkTime(vp, x, j, T[4]);
    return {vp - j * u * u / 2.0, false};
  }
  x -= S[4];
  if (T[5] > 0.0 && x < S[5]) {
    const double v5 = vp - j * T[4] * T[4] / 2.0;
    return {std::sqrt(std::max(0.0, v5 * v5 - 2.0 * a * x)), true};
  }
  x -= S[5];
  // The final phase is also measured from its end, where time runs back from the end speed with
  // positive jerk. Distances past the profile's end clamp to 0 and give the end speed itself.
  const double r = std::clamp(jerkPhaseTime(ve, std::max(0.0, S[6] - x), j), 0.0, T[6]);
  return {ve + j * r * r / 2.0, false};
}

// Changes of up to 1.0 count as level, so small ripples in the limits do not create valleys: 50 to
// 50.8 gives 0, 50 to 52 gives 1.
int trendOf(double from, double to) {
  if (to > from + 1.0) return 1;
  if (to < from - 1.0) return -1;
  return 0;
}

double slopeOf(const SCurveProfile& p) {
  return p.length > 0.0 ? std::fabs(p.endSpeed - p.startSpeed) / p.length : 0.0;
}

}  // namespace

double ProfilePlanner::acceleration(int point) const { return segments[static_cast<size_t>(point)].acceleration; }

// The jerk is the peak divided by the square of a ramp time h. With a peak of 100, an acceleration
// of 1000 and an accelerationTime of 0.1, h is 0.05 + 0.036 = 0.086 and the jerk about 13520,
// unless jerkCap is lower. Below a peak of 40, h stays fixed and the jerk shrinks in proportion to
// the peak.
double ProfilePlanner::rangeJerk(double peak, double accel) const {
  const double h = std::max(peak, 40.0) / (2.0 * accel) + 0.36 * accelerationTime;
  return std::min(jerkCap, peak / (h * h));
}

// Both trees are stored bottom-up in arrays of 2n: leaf i sits at n + i, node i covers nodes 2i
// and 2i + 1, and slot 0 is unused. limitMin holds point indices rather than speeds, so a changed
// limit has to be carried up through lowerLimit.
void ProfilePlanner::buildRangeQueries() {
  const size_t n = segments.size();
  pieceSpeedMax.assign(2 * n, 0.0);
  limitMin.assign(2 * n, 0);
  for (size_t i = 0; i < n; ++i) {
    pieceSpeedMax[n + i] = segments[i].pieceSpeed;
    limitMin[n + i] = static_cast<int>(i);
  }
  for (size_t i = n; i-- > 1;) {
    pieceSpeedMax[i] = std::max(pieceSpeedMax[2 * i], pieceSpeedMax[2 * i + 1]);
    const int l = limitMin[2 * i], r = limitMin[2 * i + 1];
    // The right child wins only when strictly lower, so equal limits resolve to the left one, as
    // in the linear scan of lowestLimitOfRange.
    limitMin[i] = segments[static_cast<size_t>(r)].speedLimit < segments[static_cast<size_t>(l)].speedLimit ? r : l;
  }
}

// Piece i ends at point i, so the range p to q drives pieces p + 1 to q, and the piece speed
// stored at p belongs to the stretch before. Only the limit at p itself is added. For p = 2 and q
// = 4 the limit of 2 and the pieces 3 and 4 count.
double ProfilePlanner::peakLimitOfRange(int p, int q) const {
  double peak = segments[static_cast<size_t>(p)].speedLimit;
  if (q <= p) return peak;
  if (!hasRangeQueries()) {
    for (int i = p + 1; i <= q; ++i) peak = std::max(peak, segments[static_cast<size_t>(i)].pieceSpeed);
    return peak;
  }
  const size_t n = segments.size();
  // Half-open walk from the leaves to the root: an odd l or r is a node whose parent reaches
  // outside the range, so it is taken now. With n = 5, p = 2 and q = 4, l = 8 and r = 10 become 4
  // and 5, and node 4, covering leaves 8 and 9, answers the query.
  for (size_t l = static_cast<size_t>(p) + 1 + n, r = static_cast<size_t>(q) + 1 + n; l < r; l /= 2, r /= 2) {
    if (l & 1) peak = std::max(peak, pieceSpeedMax[l++]);
    if (r & 1) peak = std::max(peak, pieceSpeedMax[--r]);
  }
  return peak;
}

// Both ends belong to the range and a must not exceed b. Of equal limits the lowest index is
// returned, with or without the trees, so a split point does not depend on which path ran.
int ProfilePlanner::lowestLimitOfRange(int a, int b) const {
  auto limit = [&](int i) { return segments[static_cast<size_t>(i)].speedLimit; };
  if (!hasRangeQueries()) {
    int lowest = a;
    for (int i = a + 1; i <= b; ++i) {
      if (limit(i) < limit(lowest)) lowest = i;
    }
    return lowest;
  }
  // Left and right parts are combined in index order so that the first of equal limits wins.
  const size_t n = segments.size();
  // -1 marks a side that has no node yet.
  int left = -1, right = -1;
  auto pick = [&](int first, int second) {
    if (first < 0) return second;
    if (second < 0) return first;
    return limit(second) < limit(first) ? second : first;
  };
  for (size_t l = static_cast<size_t>(a) + n, r = static_cast<size_t>(b) + 1 + n; l < r; l /= 2, r /= 2) {
    if (l & 1) left = pick(left, limitMin[l++]);
    if (r & 1) right = pick(limitMin[--r], right);
  }
  return pick(left, right);
}

// Takes the limits at both end points as end speeds and the acceleration of the first point. The
// jerk is derived from the allowed peak, so the peak has to be set before it.
SCurveProfile ProfilePlanner::buildRangeProfile(int p, int q) const {
  const auto& first = segments[static_cast<size_t>(p)];
  const auto& last = segments[static_cast<size_t>(q)];
  SCurveProfile profile;
  profile.length = last.position - first.position;
  profile.acceleration = first.acceleration;
  profile.startSpeed = first.speedLimit;
  profile.endSpeed = last.speedLimit;
  profile.peakSpeed = peakLimitOfRange(p, q);
  profile.jerk = rangeJerk(profile.peakSpeed, profile.acceleration);
  profile.firstSegment = p;
  profile.lastSegment = q;
  solveSCurveProfile(profile);
  return profile;
}

// Goes straight from one end speed to the other: the peak is the faster end, and the piece speeds
// between are not consulted. It uses the full jerkCap instead of rangeJerk, which suits the very
// short stretches mergeShortProfiles passes in.
SCurveProfile ProfilePlanner::buildDirectProfile(int p, int q) const {
  const auto& first = segments[static_cast<size_t>(p)];
  const auto& last = segments[static_cast<size_t>(q)];
  SCurveProfile profile;
  profile.length = last.position - first.position;
  profile.acceleration = first.acceleration;
  profile.jerk = jerkCap;
  profile.startSpeed = first.speedLimit;
  profile.endSpeed = last.speedLimit;
  profile.peakSpeed = std::max(profile.startSpeed, profile.endSpeed);
  profile.firstSegment = p;
  profile.lastSegment = q;
  solveSpeedChangeProfile(profile);
  return profile;
}

// Returns split points in rising order. Of each point's trends in and out, three pairs are kept:
// down then up (type 0, a valley), down then level (-1, a floor begins) and level then up (1, a
// floor ends). Limits 50, 20, 20, 50, 50 over points 0 to 4 give types -1 and 1 at points 1 and 2,
// so both are split points.
std::vector<int> ProfilePlanner::findValleys(int a, int b) const {
  std::vector<int> splits;
  if (b - a <= 2) return splits;
  struct Candidate {
    int point;
    int type;
  };
  std::vector<Candidate> candidates;
  auto limit = [&](int i) { return segments[static_cast<size_t>(i)].speedLimit; };
  for (int i = a + 1; i <= b - 1; ++i) {
    const int c = i - 1;
    if (c <= a || c == 0) continue;
    const int in = trendOf(limit(c - 1), limit(c));
    const int out = trendOf(limit(c), limit(i));
    if (in * out <= 0 && (in == -1 || out == 1)) candidates.push_back({c, in + out});
  }
  for (size_t k = 0; k < candidates.size(); ++k) {
    const auto& cand = candidates[k];
    if (cand.type == 0) {
      splits.push_back(cand.point);
    } else if (cand.type == -1) {
      // A floor's start is split when its end follows directly, or when no candidate follows at
      // all. A start followed by another start or a valley is dropped, and so is a floor's end
      // without a start.
      if (k + 1 == candidates.size()) {
        splits.push_back(cand.point);
      } else if (candidates[k + 1].type == 1) {
        splits.push_back(cand.point);
        splits.push_back(candidates[k + 1].point);
        ++k;
      }
    }
  }
  return splits;
}

void ProfilePlanner::splitAtValleys(int a, int b) {
  std::vector<int> splits = findValleys(a, b);
  // The range's own end closes the list, so the last stretch is planned even when there are no
  // valleys.
  splits.push_back(b);
  int from = a;
  for (int to : splits) {
    if (to > from) planRange(from, to);
    from = std::max(from, to);
  }
}

void ProfilePlanner::planRange(int p, int q) { planRange(p, q, profiles); }

// Appends profiles to `out` in path order. Each split pushes the right part first, so the left
// part is popped and finished before it.
void ProfilePlanner::planRange(int p, int q, std::vector<SCurveProfile>& out) const {
  struct Task {
    int p;
    int q;
    bool check;
  };
  // Ranges are planned in order from an explicit stack; every task's range is shorter than the
  // one that pushed it.
  std::vector<Task> stack{{p, q, true}};
  while (!stack.empty()) {
    const Task task = stack.back();
    stack.pop_back();
    if (task.p >= task.q) continue;
    SCurveProfile profile = buildRangeProfile(task.p, task.q);
    // Unchecked tasks are emitted as solved. They are the side of a split whose points the wider
    // profile had already cleared, and repairProfiles still tests them with passesPoints.
    if (!task.check) {
      out.push_back(profile);
      continue;
    }
    const RangeViolation v = checkRangeProfile(profile);
    const int k = v.point;
    // A split needs a point strictly inside the range. One at either end would push the same range
    // again and the loop would not end.
    if (v.part == RangeViolation::None || k <= task.p || k >= task.q) {
      out.push_back(profile);
    } else if (v.part == RangeViolation::Rising) {
      stack.push_back({k, task.q, true});
      stack.push_back({task.p, k, false});
    } else if (v.part == RangeViolation::Falling) {
      stack.push_back({k, task.q, false});
      stack.push_back({task.p, k, true});
    } else {
      stack.push_back({k, task.q, true});
      stack.push_back({task.p, k, true});
    }
  }
}

// Finds one point to split at. The rising phases are walked from the start, the falling ones from
// the end, and the points left between them are tested against the peak. Neighbouring points alone
// have nothing between them and pass.
RangeViolation ProfilePlanner::checkRangeProfile(const SCurveProfile& profile) const {
  const int p = profile.firstSegment;
  const int q = profile.lastSegment;
  if (q - p < 2) return {};
  const double vs = profile.startSpeed, vp = profile.peakSpeed, ve = profile.endSpeed;
  const double a = profile.acceleration, j = profile.jerk;
  const auto& T = profile.phaseTimes;
  const auto& S = profile.phaseLengths;
  auto limit = [&](int i) { return segments[static_cast<size_t>(i)].speedLimit; };

  // Rising part.
  const double v1 = vs + j * T[0] * T[0] / 2.0;
  const double v2 = vp - j * T[2] * T[2] / 2.0;
  int risingStop = q + 1;
  double d = 0.0;
  for (int i = p + 1; i <= q; ++i) {
    d += segments[static_cast<size_t>(i)].length;
    const double lim = limit(i);
    bool violates = false;
    if (d < S[0]) {
      // v1 is the highest speed of this phase, so when it already respects the limit the cubic
      // need not be solved.
      if (v1 > lim + kSpeedMargin) {
        const double t = jerkPhaseTime(vs, d, j);
        violates = t >= 0.0 && vs + j * t * t / 2.0 > lim + kSpeedMargin;
      }
    } else if (d < S[0] + S[1]) {
      violates = std::sqrt(v1 * v1 + 2.0 * a * (d - S[0])) > lim + kRampSpeedMargin;
    } else if (d < S[0] + S[1] + S[2]) {
      if (vp > lim + kSpeedMargin) {
        // Approximates the phase by its mean acceleration and adds the most the real speed curve
        // can bulge above that straight line, j T^2 / 8. That is a quarter of the phase's speed
        // gain: rising from 80 to 100 adds 5. The estimate therefore errs on the high side and may
        // split where the exact speed would just pass.
        const double estimate =
            std::sqrt(v2 * v2 + 2.0 * ((vp - v2) / T[2]) * (d - S[0] - S[1])) + j * T[2] * T[2] / 8.0;
        violates = estimate > lim + kSpeedMargin;
      }
    } else {
      // First point beyond the rising phases; q + 1 remains when there is none, which leaves the
      // cruise test below empty.
      risingStop = i;
      break;
    }
    if (violates) return {RangeViolation::Rising, i};
  }

  // Falling part, from the end backwards.
  const double v7 = ve + j * T[6] * T[6] / 2.0;
  const double v5 = vp - j * T[4] * T[4] / 2.0;
  int fallingStop = p;
  d = 0.0;
  for (int i = q - 1; i >= p + 1; --i) {
    // Going backwards, the distance from point i to the end grows by the piece that leads from i
    // to i + 1, which is stored at i + 1.
    d += segments[static_cast<size_t>(i) + 1].length;
    const double lim = limit(i);
    bool violates = false;
    if (d < S[6]) {
      if (v7 > lim + kSpeedMargin) {
        const double t = jerkPhaseTime(ve, d, j);
        violates = t >= 0.0 && ve + j * t * t / 2.0 > lim + kSpeedMargin;
      }
    } else if (d < S[6] + S[5]) {
      violates = vp > lim + kSpeedMargin && std::sqrt(v7 * v7 + 2.0 * a * (d - S[6])) > lim + kRampSpeedMargin;
    } else if (d < S[6] + S[5] + S[4]) {
      if (vp > lim + kSpeedMargin) {
        const double estimate =
            std::sqrt(v5 * v5 + 2.0 * ((vp - v5) / T[4]) * (d - S[6] - S[5])) + j * T[4] * T[4] / 8.0;
        violates = estimate > lim + kSpeedMargin;
      }
    } else {
      fallingStop = i;
      break;
    }
    if (violates) return {RangeViolation::Falling, i};
  }

  // Cruise between the two.
  if (fallingStop < risingStop) return {};
  // One comparison with the lowest limit covers all cruise points, since the speed is the same at
  // each of them. Splitting at that point settles the tightest limit first.
  const int lowest = lowestLimitOfRange(risingStop, fallingStop);
  if (!(limit(lowest) + kSpeedMargin < vp)) return {};
  return {RangeViolation::Cruise, lowest};
}

// With an accelerationTime of 0.1, anything under 0.02 s is short. Up to 0.07 s a profile is short
// if it is also under 5 long and one-sided, with the rise or the fall, cruise included, taking
// under a quarter of the time. The first return also keeps a zero duration out of the divisions.
bool ProfilePlanner::isShortProfile(const SCurveProfile& profile) const {
  const auto& T = profile.phaseTimes;
  const double total = profileDuration(profile);
  if (total < 0.001 || total < 0.2 * accelerationTime) return true;
  const double rising = T[0] + T[1] + T[2] + T[3];
  const double falling = T[4] + T[5] + T[6];
  return total < 0.7 * accelerationTime && profile.length < 5.0 &&
         (rising / total < 0.25 || (falling + T[3]) / total < 0.25);
}

// Replaces runs of short profiles that change speed the same way by one direct profile over the
// whole run. Level profiles may join a run in either direction.
void ProfilePlanner::mergeShortProfiles() {
  std::vector<SCurveProfile> merged;
  merged.reserve(profiles.size());
  const size_t count = profiles.size();
  size_t i = 0;
  while (i < count) {
    const SCurveProfile& first = profiles[i];
    if (!isShortProfile(first)) {
      merged.push_back(first);
      ++i;
      continue;
    }
    const int direction = first.startSpeed < first.endSpeed ? 1 : -1;
    double slopeSum = slopeOf(first);
    double meanSlope = slopeSum;
    size_t end = i + 1;
    while (end < count) {
      const SCurveProfile& next = profiles[end];
      const int change = next.endSpeed > next.startSpeed ? 1 : (next.endSpeed < next.startSpeed ? -1 : 0);
      if (change != 0 && change != direction) break;
      const double slope = slopeOf(next);
      // The next slope must stay below three times the run's mean: with a mean of 2, a slope of 5
      // joins and 6 ends the run. A run whose first profile is level has a mean of 0, so nothing
      // can join it.
      if (!(slope < 3.0 * meanSlope) || !isShortProfile(next)) break;
      slopeSum += slope;
      meanSlope = slopeSum / static_cast<double>(end - i + 1);
      ++end;
    }
    const bool runOfSeveral = end - i > 1;
    // A single short profile is replaced too when it is fast and its peak lies less than 6 above
    // its slower end; going direct removes that small hump.
    const bool flatAndFast = std::max(first.startSpeed, first.endSpeed) > 30.0 &&
                             first.peakSpeed - std::min(first.startSpeed, first.endSpeed) < 6.0;
    if (runOfSeveral || flatAndFast) {
      merged.push_back(buildDirectProfile(first.firstSegment, profiles[end - 1].lastSegment));
    } else {
      merged.push_back(first);
    }
    i = end;
  }
  profiles = std::move(merged);
}

// A profile whose jerk ended at 1.1 times jerkCap or more had too little room for its speed
// change, so it is joined with a neighbour to gain length. A falling one joins the profile before
// it, which may itself be a fresh join, and others the one after. Returns whether the list got
// shorter, which ends the caller's loop.
bool ProfilePlanner::mergeSteepProfiles() {
  const size_t count = profiles.size();
  if (count < 3) return false;
  std::vector<SCurveProfile> merged;
  merged.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const SCurveProfile& steep = profiles[i];
    if (steep.jerk >= 1.1 * jerkCap) {
      if (steep.endSpeed < steep.startSpeed && !merged.empty()) {
        const SCurveProfile& prev = merged.back();
        SCurveProfile m;
        m.length = prev.length + steep.length;
        m.startSpeed = prev.startSpeed;
        m.endSpeed = steep.endSpeed;
        m.peakSpeed = std::max({prev.peakSpeed, prev.startSpeed, steep.endSpeed});
        m.acceleration = acceleration(prev.firstSegment);
        m.jerk = std::min(jerkCap, steep.jerk);
        m.firstSegment = prev.firstSegment;
        m.lastSegment = steep.lastSegment;
        // A previous profile that starts at its peak has no rise to keep, so a plain speed change
        // is enough; otherwise the joined profile needs the full rise and fall.
        if (prev.startSpeed + 0.001 >= prev.peakSpeed) {
          solveSpeedChangeProfile(m);
        } else {
          solveSCurveProfile(m);
        }
        merged.back() = m;
        continue;
      } else if (i + 1 < count) {
        const SCurveProfile& next = profiles[i + 1];
        SCurveProfile m;
        m.length = steep.length + next.length;
        m.startSpeed = steep.startSpeed;
        m.endSpeed = next.endSpeed;
        m.peakSpeed = std::max({next.peakSpeed, steep.startSpeed, next.endSpeed});
        m.acceleration = acceleration(steep.firstSegment);
        m.jerk = std::min(jerkCap, next.jerk);
        m.firstSegment = steep.firstSegment;
        m.lastSegment = next.lastSegment;
        if (next.endSpeed + 0.001 >= next.peakSpeed) {
          solveSpeedChangeProfile(m);
        } else {
          solveSCurveProfile(m);
        }
        merged.push_back(m);
        // The next profile is now part of the joined one and must not be visited again.
        ++i;
        continue;
      }
    }
    merged.push_back(steep);
  }
  const bool changed = merged.size() != count;
  profiles = std::move(merged);
  return changed;
}

// Compares the solved profile with the acceleration of its first point and with jerkCap, not with
// the lower jerk from rangeJerk that it was solved for.
bool ProfilePlanner::withinAccelerationAndJerk(const SCurveProfile& profile) const {
  for (int i = 0; i < 7; ++i) {
    if (!std::isfinite(profile.phaseTimes[i]) || !std::isfinite(profile.phaseLengths[i])) return false;
  }
  // A profile without time (no length, or not solved) cannot change speed.
  if (!(profileDuration(profile) > 0.0)) {
    return profile.length == 0.0 &&
           std::fabs(profile.endSpeed - profile.startSpeed) <= 1e-9 * std::max(1.0, profile.startSpeed);
  }
  const double accel = acceleration(profile.firstSegment);
  return profileMaxAcceleration(profile) <= accel * (1.0 + kLimitSlack) &&
         profileMaxJerk(profile) <= jerkCap * (1.0 + kLimitSlack);
}

// Computes the speed at the points strictly inside the profile, where checkRangeProfile partly
// works with estimates. The end points are left out because their speeds are the profile's own end
// speeds. Returns -1 when none is too fast.
int ProfilePlanner::firstPointPassedTooFast(const SCurveProfile& profile) const {
  double d = 0.0;
  for (int i = profile.firstSegment + 1; i < profile.lastSegment; ++i) {
    const PlannedSegment& point = segments[static_cast<size_t>(i)];
    d += point.length;
    const PassingSpeed v = speedAtDistance(profile, d);
    if (v.speed > point.speedLimit + (v.constantAcceleration ? kRampSpeedMargin : kSpeedMargin)) return i;
  }
  return -1;
}

bool ProfilePlanner::passesPoints(const SCurveProfile& profile) const {
  for (int i = 0; i < 7; ++i) {
    if (!std::isfinite(profile.phaseTimes[i]) || !std::isfinite(profile.phaseLengths[i])) return false;
  }
  const double total = profileDuration(profile);
  if (!std::isfinite(total) || (profile.length > 0.0 && !(total > 0.0))) return false;
  const double peakLimit = peakLimitOfRange(profile.firstSegment, profile.lastSegment);
  if (profile.peakSpeed > peakLimit + 1e-9 * std::max(1.0, profile.peakSpeed)) return false;
  return firstPointPassedTooFast(profile) < 0;
}

void ProfilePlanner::planStretch(int p, int q, std::vector<SCurveProfile>& out) const {
  // Stretches still to plan, the next one last; each is shorter than the one that pushed it.
  std::vector<std::pair<int, int>> stack{{p, q}};
  std::vector<SCurveProfile> planned;
  while (!stack.empty()) {
    const auto [a, b] = stack.back();
    stack.pop_back();
    planned.clear();
    planRange(a, b, planned);
    for (const SCurveProfile& pr : planned) {
      // If 0 to 10 was planned as 0 to 4 and 4 to 10 and the second fails at 6, the first is kept,
      // then 4 to 6 and 6 to 10 are planned. Profiles after the failing one are dropped, because
      // the stretch from k to b covers them again.
      const int k = firstPointPassedTooFast(pr);
      if (k < 0) {
        out.push_back(pr);
        continue;
      }
      // Split at the point; what follows it is planned again from there.
      stack.push_back({k, b});
      stack.push_back({pr.firstSegment, k});
      break;
    }
  }
}

bool ProfilePlanner::withinLimits(const SCurveProfile& profile) const {
  return withinAccelerationAndJerk(profile) && passesPoints(profile);
}

// Neighbours share the speed at their junction, so one array describes the whole chain. Speeds are
// only ever lowered, and never below the slower end of the profile concerned. If 100 to 20 does
// not fit but 60 to 20 does, the start becomes 60 and the profile before is checked as well.
std::vector<double> ProfilePlanner::reachableEndSpeeds() const {
  const size_t count = profiles.size();
  // Profile i runs from speed[i] to speed[i + 1].
  std::vector<double> speed(count + 1);
  if (count == 0) return speed;
  speed[0] = profiles[0].startSpeed;
  for (size_t i = 0; i < count; ++i) speed[i + 1] = profiles[i].endSpeed;
  // Profiles that break the limits, and those whose end speeds change, are checked.
  std::vector<char> check(count, 0);
  for (size_t i = 0; i < count; ++i) check[i] = withinAccelerationAndJerk(profiles[i]) ? 0 : 1;
  auto limitsOf = [&](size_t i, double& accel, double& jerk) {
    const auto& pr = profiles[i];
    accel = acceleration(pr.firstSegment);
    jerk = rangeJerk(peakLimitOfRange(pr.firstSegment, pr.lastSegment), accel);
  };
  // Backward: a profile that cannot slow down to its end speed starts slower.
  for (size_t i = count; i-- > 0;) {
    if (!check[i] || !(speed[i] > speed[i + 1])) continue;
    double accel, jerk;
    limitsOf(i, accel, jerk);
    const double lowered =
        reachableSpeed(speed[i + 1], speed[i], profiles[i].length, accel, jerk);
    if (lowered < speed[i]) {
      speed[i] = lowered;
      if (i > 0) check[i - 1] = 1;
    }
  }
  // Forward: a profile that cannot speed up to its end speed ends slower.
  for (size_t i = 0; i < count; ++i) {
    if (!check[i] || !(speed[i + 1] > speed[i])) continue;
    double accel, jerk;
    limitsOf(i, accel, jerk);
    const double lowered =
        reachableSpeed(speed[i], speed[i + 1], profiles[i].length, accel, jerk);
    if (lowered < speed[i + 1]) {
      speed[i + 1] = lowered;
      if (i + 1 < count) check[i + 1] = 1;
    }
  }
  return speed;
}

// Raising a limit is ignored. The leaf holds the point's index and stays as it is; its ancestors
// are chosen again up to the root, for n = 4 and point 2 the nodes 3 and 1. Without this,
// lowestLimitOfRange would answer from old limits.
void ProfilePlanner::lowerLimit(int point, double speed) {
  auto& limit = segments[static_cast<size_t>(point)].speedLimit;
  if (!(speed < limit)) return;
  limit = speed;
  if (!hasRangeQueries()) return;
  const size_t n = segments.size();
  for (size_t i = (static_cast<size_t>(point) + n) / 2; i >= 1; i /= 2) {
    const int l = limitMin[2 * i], r = limitMin[2 * i + 1];
    limitMin[i] = segments[static_cast<size_t>(r)].speedLimit < segments[static_cast<size_t>(l)].speedLimit ? r : l;
  }
}

// Each round first replans profiles that pass a point too fast, then fixes end speeds that cannot
// be reached. Either step can disturb the other, so rounds repeat until one changes nothing, or
// kMaxRounds is used up and keepEndSpeedsReachable closes the plan.
void ProfilePlanner::repairProfiles() {
  repairedProfiles.assign(profiles.size(), 0);
  // Results are collected in a separate list, so references into `profiles` stay valid until
  // swapIn exchanges the two. The flags must stay the same length as the profiles they describe.
  std::vector<SCurveProfile> next;
  std::vector<char> nextRepaired;
  auto keep = [&](const SCurveProfile& pr, char wasRepaired) {
    next.push_back(pr);
    nextRepaired.push_back(wasRepaired);
  };
  auto replan = [&](int p, int q) {
    planStretch(p, q, next);
    // planStretch may append any number of profiles; the resize marks all the new ones as
    // repaired.
    nextRepaired.resize(next.size(), 1);
  };
  auto swapIn = [&] {
    profiles.swap(next);
    repairedProfiles.swap(nextRepaired);
    next.clear();
    nextRepaired.clear();
  };
  for (int round = 0; round < kMaxRounds; ++round) {
    bool changed = false;
    // Profiles that pass a point too fast are planned again over their stretch.
    for (size_t i = 0; i < profiles.size(); ++i) {
      const SCurveProfile& pr = profiles[i];
      if (passesPoints(pr)) {
        keep(pr, repairedProfiles[i]);
      } else {
        changed = true;
        replan(pr.firstSegment, pr.lastSegment);
      }
    }
    swapIn();
    // Profiles that cannot reach their end speeds get reachable ones.
    const std::vector<double> speed = reachableEndSpeeds();
    for (size_t i = 0; i < profiles.size(); ++i) {
      const SCurveProfile& pr = profiles[i];
      // Exact comparison is intended: reachableEndSpeeds copies the speeds it does not lower, so a
      // difference means a real change or a junction whose two sides disagree.
      if (speed[i] == pr.startSpeed && speed[i + 1] == pr.endSpeed && withinAccelerationAndJerk(pr)) {
        keep(pr, repairedProfiles[i]);
        continue;
      }
      changed = true;
      // The profile's end points are passed at the reachable speeds from now on.
      const int p = pr.firstSegment, q = pr.lastSegment;
      // Must come before buildRangeProfile, which reads its end speeds from these limits. It also
      // keeps later rounds from planning the faster speeds again.
      lowerLimit(p, speed[i]);
      lowerLimit(q, speed[i + 1]);
      // Solved again over the same stretch, peaking as high as its pieces allow, or as it did.
      SCurveProfile again = buildRangeProfile(p, q);
      if (withinLimits(again)) {
        keep(again, 1);
        continue;
      }
      again.peakSpeed = std::max({pr.peakSpeed, again.startSpeed, again.endSpeed});
      again.acceleration = acceleration(p);
      again.jerk = rangeJerk(peakLimitOfRange(p, q), again.acceleration);
      solveSCurveProfile(again);
      if (withinLimits(again)) {
        keep(again, 1);
        continue;
      }
      replan(p, q);
    }
    swapIn();
    if (!changed) {
      // Repairs can leave neighbours that one profile now drives faster.
      coalesceRepairedProfiles();
      return;
    }
    ++rounds;
  }
  keepEndSpeedsReachable();
}

// Only pairs with at least one repaired profile are tried, so stretches the repair left alone keep
// their plan. After a join, the new profile is tried again with both neighbours.
void ProfilePlanner::coalesceRepairedProfiles() {
  const size_t count = profiles.size();
  if (count < 2) return;
  // The profiles as a list in which joined ones die. Joins are taken by the time they save, the
  // largest first; one whose profiles changed since it was found is dropped.
  std::vector<int> prev(count), next(count), version(count, 0);
  std::vector<char> alive(count, 1);
  for (size_t i = 0; i < count; ++i) {
    prev[i] = static_cast<int>(i) - 1;
    next[i] = i + 1 < count ? static_cast<int>(i) + 1 : -1;
  }
  struct Join {
    double saving;
    int left, right;
    int leftVersion, rightVersion;
    // The solved profile travels with the entry, so it need not be solved again when the join is
    // taken.
    SCurveProfile joined;
    bool operator<(const Join& o) const { return saving < o.saving; }
  };
  std::priority_queue<Join> joins;
  auto consider = [&](int l, int r) {
    if (l < 0 || r < 0) return;
    const auto li = static_cast<size_t>(l), ri = static_cast<size_t>(r);
    if (!repairedProfiles[li] && !repairedProfiles[ri]) return;
    const SCurveProfile& a = profiles[li];
    const SCurveProfile& b = profiles[ri];
    // A profile never drops below the lower of its end speeds: a point slower than that (beyond
    // the margins) rules the join out at once.
    const double lowest = std::min(a.startSpeed, b.endSpeed);
    if (b.firstSegment - a.firstSegment > 1 &&
        segments[static_cast<size_t>(lowestLimitOfRange(a.firstSegment + 1, b.lastSegment - 1))].speedLimit +
                kRampSpeedMargin <
            lowest) {
      return;
    }
    const SCurveProfile m = buildRangeProfile(a.firstSegment, b.lastSegment);
    const double saving = profileDuration(a) + profileDuration(b) - profileDuration(m);
    // The joined profile must keep both outer speeds, or the neighbours would no longer connect.
    // The tiny relative threshold rejects savings that are only rounding.
    if (m.startSpeed != a.startSpeed || m.endSpeed != b.endSpeed || !(saving > 1e-12 * profileDuration(m)) ||
        !withinLimits(m)) {
      return;
    }
    joins.push({saving, l, r, version[li], version[ri], m});
  };
  for (size_t i = 0; i + 1 < count; ++i) consider(static_cast<int>(i), static_cast<int>(i) + 1);
  while (!joins.empty()) {
    const Join j = joins.top();
    joins.pop();
    const auto l = static_cast<size_t>(j.left), r = static_cast<size_t>(j.right);
    if (!alive[l] || !alive[r] || version[l] != j.leftVersion || version[r] != j.rightVersion) continue;
    profiles[l] = j.joined;
    repairedProfiles[l] = 1;
    // Makes queued joins that involve the old left profile stale; they are skipped when popped.
    ++version[l];
    alive[r] = 0;
    next[l] = next[r];
    if (next[r] >= 0) prev[static_cast<size_t>(next[r])] = j.left;
    consider(prev[l], j.left);
    consider(j.left, next[l]);
  }
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    // Compacts in place; kept never exceeds i, so no profile is overwritten before it is read.
    if (alive[i]) profiles[kept++] = profiles[i];
  }
  profiles.resize(kept);
}

// Runs when the repair rounds are used up. It gives the profiles concerned their reachable end
// speeds and solves them again over the same stretches, without splitting or joining.
void ProfilePlanner::keepEndSpeedsReachable() {
  const std::vector<double> speed = reachableEndSpeeds();
  for (size_t i = 0; i < profiles.size(); ++i) {
    SCurveProfile& pr = profiles[i];
    if (withinAccelerationAndJerk(pr) && speed[i] == pr.startSpeed && speed[i + 1] == pr.endSpeed) continue;
    const double accel = acceleration(pr.firstSegment);
    pr.startSpeed = speed[i];
    pr.endSpeed = speed[i + 1];
    pr.peakSpeed = std::max({pr.peakSpeed, pr.startSpeed, pr.endSpeed});
    pr.acceleration = accel;
    pr.jerk = rangeJerk(peakLimitOfRange(pr.firstSegment, pr.lastSegment), accel);
    solveSCurveProfile(pr);
  }
}

int ProfilePlanner::sampleProfiles() {
  samples.clear();
  const double dt = periodMs * 0.001;
  const double total = totalTime();
  // Checked before reserving, so an endless or extremely long plan is refused instead of asking
  // for the memory.
  if (!std::isfinite(total) || total / dt > kMaxSamples) return kPlanRefused;
  samples.reserve(static_cast<size_t>(total / dt) + 3);
  samples.push_back(0.0);
  // Each profile is sampled on its own clock, from whole periods: the first sample falls `offset`
  // into the profile and the m-th one m periods later, so that rounding stays that of one profile
  // however long the plan. What a profile leaves of its last period carries exactly into the next.
  double offset = dt;
  const size_t count = profiles.size();
  for (size_t i = 0; i < count; ++i) {
    const SCurveProfile& pr = profiles[i];
    const double start = segments[static_cast<size_t>(pr.firstSegment)].position;
    const double endPosition = segments[static_cast<size_t>(pr.lastSegment)].position;
    const double duration = profileDuration(pr);
    const bool last = i + 1 == count;
    const size_t firstSample = samples.size();
    size_t m = 0;
    for (;; ++m) {
      const double t = offset + static_cast<double>(m) * dt;
      // A sample exactly on a junction goes to the next profile, at its time 0, so it is not taken
      // twice; the last profile has no successor and keeps it.
      if (last ? t > duration : t >= duration) break;
      const double s = std::clamp(profilePosition(pr, t), 0.0, pr.length);
      // Clamping to the profile's own stretch keeps rounding from placing a sample beyond the
      // junction and the next one behind it.
      samples.push_back(std::clamp(start + s, start, endPosition));
    }
    if (last && pr.endSpeed < 1.0 && samples.size() > firstSample) {
      // The path ends at rest on its last sample; what is left of the last period folds into
      // the last step.
      samples.back() = segments.back().position;
    }
    // With dt = 0.004 and a duration of 0.010, samples fall at 0.004 and 0.008, m ends at 2 and
    // the next offset is 0.004 + 0.008 - 0.010 = 0.002. A profile shorter than the offset gets no
    // sample and just reduces it.
    offset = offset + static_cast<double>(m) * dt - duration;
  }
  samples.push_back(segments.back().position);
  return kPlanOk;
}

double ProfilePlanner::totalTime() const {
  double total = 0.0;
  for (const auto& p : profiles) total += profileDuration(p);
  return total;
}

// Results are cleared first, so a refused plan or a path of one point leaves no old samples. The
// segments are changed in place, with piece speeds raised and limits lowered, so planning again
// starts from the changed values.
int ProfilePlanner::planProfiles(bool sample, double* totalSeconds) {
  profiles.clear();
  samples.clear();
  if (totalSeconds) *totalSeconds = 0.0;
  const size_t n = segments.size();
  if (n <= 1) return kPlanOk;
  if (!std::isfinite(jerkCap) || !(jerkCap > 0.0) || !(accelerationTime > 0.0) || !(periodMs > 0.0) ||
      n > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    return kPlanRefused;
  }
  // Limits below 0 mean a stop; a piece is never planned slower than the lowest piece speed.
  const double minPieceSpeed = std::min(kMinPieceSpeed, feedSpeed);
  for (size_t i = 0; i < n; ++i) {
    auto& s = segments[i];
    s.speedLimit = std::max(0.0, s.speedLimit);
    if (i > 0 && s.length > 0.0) s.pieceSpeed = std::max(s.pieceSpeed, minPieceSpeed);
  }
  rounds = 0;
  // Has to follow the loop above, because the trees store the raised piece speeds and the order of
  // the cleaned limits.
  buildRangeQueries();
  profiles.clear();
  splitAtValleys(0, static_cast<int>(n) - 1);
  mergeShortProfiles();
  // Each merging pass shortens the list, so this ends.
  while (mergeSteepProfiles()) {
  }
  // Profiles that break a limit are mended; the others stay as they are.
  repairProfiles();

  for (const auto& pr : profiles) {
    const double duration = profileDuration(pr);
    // A profile with length but no time could not be solved, so the whole plan is refused rather
    // than sampled.
    if (!std::isfinite(duration) || (pr.length > 0.0 && !(duration > 0.0))) return kPlanRefused;
  }
  const double total = totalTime();
  if (totalSeconds) *totalSeconds = total;
  if (!sample) return kPlanOk;
  return sampleProfiles();
}

#include "app/planning/SCurveProfile.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Bisections halve at most this often; a double bracket is exhausted long before.
constexpr int kMaxHalvings = 200;

bool isFinite(double v) { return std::isfinite(v); }

bool allFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

void clearPhases(SCurveProfile& p) {
  p.phaseTimes.fill(0.0);
  p.phaseLengths.fill(0.0);
}

bool phasesFinite(const SCurveProfile& p) {
  for (int i = 0; i < 7; ++i) {
    if (!isFinite(p.phaseTimes[i]) || !isFinite(p.phaseLengths[i]) || p.phaseTimes[i] < 0.0) return false;
  }
  return isFinite(p.peakSpeed) && isFinite(p.acceleration) && isFinite(p.jerk);
}

// Phase times of one side of a profile changing speed by dv: jerk phases tj, constant phase ta.
void sideTimes(double dv, double a, double j, double& tj, double& ta) {
  if (!(dv > 0.0)) {
    tj = ta = 0.0;
  } else if (a * a / j > dv) {
    tj = std::sqrt(dv / j);
    ta = 0.0;
  } else {
    tj = a / j;
    ta = (dv - a * a / j) / a;
  }
}

// Phase lengths of a profile laid out from the lower speed vlo to the higher vhi.
void fillPhaseLengths(SCurveProfile& p, double vlo, double vp, double vhi) {
  const auto& t = p.phaseTimes;
  auto& s = p.phaseLengths;
  const double a = p.acceleration;
  const double j = p.jerk;
  s[0] = vlo * t[0] + j * t[0] * t[0] * t[0] / 6.0;
  s[1] = (vlo + j * t[0] * t[0] / 2.0) * t[1] + a * t[1] * t[1] / 2.0;
  s[2] = vp * t[2] - j * t[2] * t[2] * t[2] / 6.0;
  s[3] = vp * t[3];
  s[4] = vp * t[4] - j * t[4] * t[4] * t[4] / 6.0;
  s[5] = (vp - j * t[4] * t[4] / 2.0) * t[5] - a * t[5] * t[5] / 2.0;
  s[6] = vhi * t[6] + j * t[6] * t[6] * t[6] / 6.0;
}

// Turns a profile laid out from the lower end speed into the one that starts at the higher.
void mirrorPhases(SCurveProfile& p) {
  std::swap(p.phaseTimes[0], p.phaseTimes[6]);
  std::swap(p.phaseTimes[1], p.phaseTimes[5]);
  std::swap(p.phaseTimes[2], p.phaseTimes[4]);
  std::swap(p.phaseLengths[0], p.phaseLengths[6]);
  std::swap(p.phaseLengths[1], p.phaseLengths[5]);
  std::swap(p.phaseLengths[2], p.phaseLengths[4]);
}

bool validSpeeds(const SCurveProfile& p) {
  return allFinite({p.length, p.startSpeed, p.endSpeed, p.peakSpeed}) && p.length >= 0.0 &&
         p.startSpeed >= 0.0 && p.endSpeed >= 0.0;
}

// A profile over no length: valid only when it changes no speed.
bool solveZeroLength(SCurveProfile& p, double vlo, double vhi) {
  p.peakSpeed = vhi;
  return vhi - vlo <= 1e-9 * std::max(1.0, vhi);
}

// The residual of a candidate peak speed in terms of t = sqrt((v - highSpeed) / J), the time of
// each jerk phase on the high side. In t both residuals are convex and rising for t >= 0.
struct HighSideResidual {
  const PeakResidual& r;
  double c;  // (highSpeed - lowSpeed) / J
  double e;  // highSpeed + lowSpeed

  explicit HighSideResidual(const PeakResidual& residual)
      : r(residual), c((residual.highSpeed - residual.lowSpeed) / residual.jerk),
        e(residual.highSpeed + residual.lowSpeed) {}

  double speed(double t) const { return r.highSpeed + r.jerk * t * t; }
  double time(double v) const { return std::sqrt(std::max(0.0, v - r.highSpeed) / r.jerk); }

  // Residual and its derivative at t.
  void operator()(double t, double& f, double& slope) const {
    const double j = r.jerk;
    const double jt2 = j * t * t;
    const double high = (2.0 * r.highSpeed + jt2) * t;
    const double highSlope = 2.0 * r.highSpeed + 3.0 * jt2;
    if (r.kind == PeakResidual::R1) {
      const double w = std::sqrt(c + t * t);
      f = high + (e + jt2) * w - r.length;
      slope = highSlope + 2.0 * j * t * w + (w > 0.0 ? (e + jt2) * t / w : e);
    } else {
      const double a = r.acceleration;
      const double ramp = (c * j + jt2) / a + a / j;  // time of the low side's acceleration
      f = high + (e + jt2) * ramp / 2.0 - r.length;
      slope = highSlope + j * t * ramp + (e + jt2) * j * t / a;
    }
  }
};

// Upper bound of the root of a rising residual in t where the low side's jerk phases are taken as
// long as the high side's: the real root of 2J t^3 + (2 highSpeed + e) t - L = 0.
double upperTimeBound(const HighSideResidual& h) {
  const double j = h.r.jerk;
  const double p = (2.0 * h.r.highSpeed + h.e) / (2.0 * j);
  const double q = -h.r.length / (2.0 * j);
  const double u = std::cbrt(-q / 2.0 + std::sqrt(q * q / 4.0 + p * p * p / 27.0));
  return u > 0.0 ? std::max(0.0, u - p / (3.0 * u)) : 0.0;
}

// Peak speed on lo..hi whose residual is within tol and not positive, as bisectPeakSpeed finds
// one, by Newton steps from above and chords from below on the residual in t, which is convex;
// falls back to the bisection where a step leaves the bracket or does not converge.
double solvePeakSpeed(const PeakResidual& residual, double lo, double hi, double tol) {
  auto accepted = [tol](double r) { return r <= 0.0 && -r <= tol; };
  const HighSideResidual h(residual);
  double ta = h.time(lo), tb = h.time(hi);
  double fa, fb, slopeB, unused;
  h(ta, fa, unused);
  h(tb, fb, slopeB);
  if (!(fa < 0.0 && fb > 0.0) || !std::isfinite(fa) || !std::isfinite(fb)) {
    return bisectPeakSpeed(residual, lo, hi, tol);
  }
  if (accepted(fa)) return bisectPeakSpeed(residual, lo, hi, tol);
  auto take = [&](double t) {
    // A new point of the bracket: true when it is accepted as the root.
    double f, slope;
    h(t, f, slope);
    if (!std::isfinite(f)) return false;
    if (f > 0.0) {
      tb = t;
      fb = f;
      slopeB = slope;
      return false;
    }
    ta = t;
    fa = f;
    return accepted(f);
  };
  bool found = false;
  if (residual.kind == PeakResidual::R1) {
    const double guess = upperTimeBound(h);
    found = guess > ta && guess < tb && take(guess);
  }
  for (int i = 0; i < 40 && !found; ++i) {
    if (slopeB > 0.0) {
      // Aimed half the tolerance below 0: the tangent lies under the convex residual, so a step
      // never lands below that, and a step that reaches 0 or less is accepted.
      const double newton = tb - (fb + tol / 2.0) / slopeB;
      if (!(newton > ta && newton < tb)) break;
      if ((found = take(newton))) break;
    }
    const double chord = ta - fa * (tb - ta) / (fb - fa);
    if (!(chord > ta && chord < tb)) break;
    found = take(chord);
  }
  if (found) {
    const double v = h.speed(ta);
    if (v >= std::min(lo, hi) && v <= std::max(lo, hi) && accepted(residual(v))) return v;
  }
  return bisectPeakSpeed(residual, lo, hi, tol);
}

}  // namespace

double speedChangeDistance(double va, double vb, double a, double j) {
  const double dv = vb - va;
  if (!(dv > 0.0)) return 0.0;
  if (dv < a * a / j) return (va + vb) * std::sqrt(dv / j);
  return (va + vb) * (dv / a + a / j) / 2.0;
}

double PeakResidual::operator()(double v) const {
  const double j = jerk;
  const double high = (v + highSpeed) * std::sqrt(std::max(0.0, v - highSpeed) / j);
  if (kind == R1) return (v + lowSpeed) * std::sqrt(std::max(0.0, v - lowSpeed) / j) + high - length;
  const double a = acceleration;
  return high + (v + lowSpeed) * ((v - lowSpeed) / a + a / j) / 2.0 - length;
}

double bisectPeakSpeed(const PeakResidual& residual, double lo, double hi, double tol) {
  // A residual within tol is taken only where it is not positive: the profile never comes out
  // longer than its length (what it lacks becomes a cruise).
  auto accepted = [tol](double r) { return r <= 0.0 && -r <= tol; };
  double rlo = residual(lo);
  if (!isFinite(rlo)) return lo;
  if (accepted(rlo)) return lo;
  double rhi = residual(hi);
  if (!isFinite(rhi)) return lo;
  if (accepted(rhi)) return hi;
  if ((rlo > 0.0) == (rhi > 0.0)) return std::fabs(rlo) < std::fabs(rhi) ? lo : hi;
  for (int i = 0; i < kMaxHalvings; ++i) {
    const double mid = (lo + hi) / 2.0;
    const double rmid = residual(mid);
    if (accepted(rmid)) return mid;
    if (mid <= std::min(lo, hi) || mid >= std::max(lo, hi) || !isFinite(rmid)) break;
    if ((rmid > 0.0) == (rlo > 0.0)) {
      lo = mid;
      rlo = rmid;
    } else {
      hi = mid;
      rhi = rmid;
    }
  }
  return rlo < 0.0 ? lo : hi;
}

bool solveSCurveProfile(SCurveProfile& p) {
  clearPhases(p);
  if (!validSpeeds(p) || !allFinite({p.acceleration, p.jerk}) || !(p.acceleration > 0.0) ||
      !(p.jerk > 0.0)) {
    return false;
  }
  const double length = p.length;
  const double vlo = std::min(p.startSpeed, p.endSpeed);
  const double vhi = std::max(p.startSpeed, p.endSpeed);
  const bool mirrored = p.endSpeed < p.startSpeed;
  if (length == 0.0) return solveZeroLength(p, vlo, vhi);
  double vp = std::max(p.peakSpeed, vhi);
  if (!(vp > 0.0)) return false;

  auto& t = p.phaseTimes;
  auto& s = p.phaseLengths;
  double a = p.acceleration;
  double j = p.jerk;
  if (speedChangeDistance(vlo, vp, a, j) + speedChangeDistance(vhi, vp, a, j) < length) {
    // Cruise at the requested peak.
    sideTimes(vp - vlo, a, j, t[0], t[1]);
    t[2] = t[0];
    sideTimes(vp - vhi, a, j, t[4], t[5]);
    t[6] = t[4];
    fillPhaseLengths(p, vlo, vp, vhi);
    s[3] = std::max(0.0, length - (s[0] + s[1] + s[2] + s[4] + s[5] + s[6]));
    t[3] = s[3] / vp;
  } else {
    const double rampSpeed = a * a / j;
    const double v = vhi + rampSpeed;
    if (speedChangeDistance(vlo, v, a, j) + (v + vhi) * a / j < length) {
      // Both sides reach the acceleration; no cruise.
      const double root = a * a * a * a +
                          2.0 * j * (j * (vhi * vhi + vlo * vlo) - (vhi + vlo) * a * a + 2.0 * a * j * length);
      vp = (std::sqrt(std::max(0.0, root)) - a * a) / (2.0 * j);
      t[0] = t[2] = t[4] = t[6] = a / j;
      t[1] = std::max(0.0, (vp - vlo - rampSpeed) / a);
      t[5] = std::max(0.0, (vp - vhi - rampSpeed) / a);
    } else if (speedChangeDistance(vlo, vhi, a, j) > length) {
      // The higher end speed cannot be reached with these limits: one jerk ramp that reaches it
      // exactly at the end, with raised acceleration and jerk.
      a = (vhi + vlo) * (vhi - vlo) / length;
      j = (vhi + vlo) * a / length;
      p.acceleration = a;
      p.jerk = j;
      vp = vlo + a * a / j;
      t[0] = t[2] = a / j;
    } else {
      const double tol = 1e-9 * length;
      const double m = std::max(vhi, vlo + rampSpeed);
      PeakResidual residual{PeakResidual::R1, vlo, vhi, a, j, length};
      if (speedChangeDistance(vlo, m, a, j) + speedChangeDistance(vhi, m, a, j) > length) {
        vp = solvePeakSpeed(residual, vhi, m, tol);
        t[0] = t[2] = std::sqrt(std::max(0.0, vp - vlo) / j);
      } else {
        residual.kind = PeakResidual::R2;
        vp = solvePeakSpeed(residual, m, v, tol);
        t[0] = t[2] = a / j;
        t[1] = std::max(0.0, (vp - vlo - rampSpeed) / a);
      }
      t[4] = t[6] = std::sqrt(std::max(0.0, vp - vhi) / j);
    }
    fillPhaseLengths(p, vlo, vp, vhi);
    // What the peak search leaves short of the length (a tiny fraction of it) is driven at the
    // peak, so that the phases cover exactly the length.
    const double rest = length - (s[0] + s[1] + s[2] + s[4] + s[5] + s[6]);
    s[3] = rest > 0.0 ? rest : 0.0;
    t[3] = s[3] / vp;
  }
  p.peakSpeed = vp;
  if (mirrored) mirrorPhases(p);
  if (!phasesFinite(p)) {
    clearPhases(p);
    return false;
  }
  return true;
}

bool solveSpeedChangeProfile(SCurveProfile& p) {
  clearPhases(p);
  if (!validSpeeds(p) || !isFinite(p.jerk) || !(p.jerk > 0.0)) return false;
  const double length = p.length;
  const double vlo = std::min(p.startSpeed, p.endSpeed);
  const double vhi = std::max(p.startSpeed, p.endSpeed);
  const bool mirrored = p.endSpeed < p.startSpeed;
  const double e = vlo + vhi;
  const double dv = vhi - vlo;
  auto& t = p.phaseTimes;
  auto& s = p.phaseLengths;
  if (!(dv > 0.0)) {
    // No speed change: one cruise. Two speeds of 0 cannot cover a length. (A change however
    // small is a ramp: a cruise at one of two speeds would jump to the other.)
    p.peakSpeed = vlo;
    if (length == 0.0) return true;
    if (!(vlo > 0.0)) return false;
    t[3] = length / vlo;
    s[3] = length;
  } else {
    if (!(length > 0.0)) return solveZeroLength(p, vlo, vhi);
    double j = p.jerk;
    double a;
    if (e * std::sqrt(dv / j) >= length) {
      // Even a pure jerk ramp is too long: acceleration and jerk are raised.
      a = e * dv / length;
      j = e * a / length;
      t[0] = t[2] = a / j;
    } else {
      if (e * std::sqrt(2.0 * dv / j) < length) j /= 2.0;
      // The smaller root of the ramp lasting 2 length / e, written so that it stays exact when
      // the speed change is tiny.
      const double half = length / e;
      a = dv / (half + std::sqrt(std::max(0.0, half * half - dv / j)));
      t[0] = t[2] = a / j;
      t[1] = std::max(0.0, (dv - j * t[0] * t[0]) / a);
    }
    p.acceleration = a;
    p.jerk = j;
    p.peakSpeed = vhi;
    s[0] = vlo * t[0] + j * t[0] * t[0] * t[0] / 6.0;
    s[1] = e * t[1] / 2.0;
    s[2] = vhi * t[2] - j * t[2] * t[2] * t[2] / 6.0;
  }
  if (mirrored) mirrorPhases(p);
  if (!phasesFinite(p)) {
    clearPhases(p);
    return false;
  }
  return true;
}

bool solveTrapezoidProfile(SCurveProfile& p) {
  clearPhases(p);
  if (!validSpeeds(p) || !isFinite(p.acceleration) || !(p.acceleration > 0.0)) return false;
  const double length = p.length;
  const double vlo = std::min(p.startSpeed, p.endSpeed);
  const double vhi = std::max(p.startSpeed, p.endSpeed);
  const bool mirrored = p.endSpeed < p.startSpeed;
  if (length == 0.0) return solveZeroLength(p, vlo, vhi);
  double vp = std::max(p.peakSpeed, vhi);
  if (!(vp > 0.0)) return false;
  double a = p.acceleration;
  double tlo = (vp - vlo) / a;
  double dlo = tlo * (vlo + vp) / 2.0;
  double thi = (vp - vhi) / a;
  double dhi = thi * (vhi + vp) / 2.0;
  double rest = length - dlo - dhi;
  if (rest >= 0.0) {
    // Cruise at the requested peak.
  } else if (length < (vhi * vhi - vlo * vlo) / (2.0 * a)) {
    vp = vhi;
    tlo = 2.0 * length / (vhi + vlo);
    a = (vhi - vlo) / tlo;
    p.acceleration = a;
    dlo = length;
    rest = dhi = thi = 0.0;
  } else {
    vp = std::sqrt(a * length + (vlo * vlo + vhi * vhi) / 2.0);
    tlo = (vp - vlo) / a;
    dlo = (vp * vp - vlo * vlo) / (2.0 * a);
    thi = (vp - vhi) / a;
    dhi = (vp * vp - vhi * vhi) / (2.0 * a);
    rest = 0.0;
  }
  p.peakSpeed = vp;
  p.phaseTimes[1] = tlo;
  p.phaseLengths[1] = dlo;
  p.phaseTimes[5] = thi;
  p.phaseLengths[5] = dhi;
  p.phaseLengths[3] = rest;
  p.phaseTimes[3] = rest / vp;
  if (mirrored) mirrorPhases(p);
  if (!phasesFinite(p)) {
    clearPhases(p);
    return false;
  }
  return true;
}

double profileDuration(const SCurveProfile& p) {
  double total = 0.0;
  for (double t : p.phaseTimes) total += t;
  return total;
}

double profilePosition(const SCurveProfile& p, double t) {
  if (!(t > 0.0)) return 0.0;
  const auto& T = p.phaseTimes;
  const auto& S = p.phaseLengths;
  const double vs = p.startSpeed, vp = p.peakSpeed, ve = p.endSpeed;
  const double a = p.acceleration, j = p.jerk;
  double start = 0.0;  // start time of the phase
  double base = 0.0;   // position at the start of the phase
  for (int i = 0; i < 6; ++i) {
    const double end = start + T[i];
    if (t < end) {
      const double u = t - start;
      const double r = end - t;
      switch (i) {
        case 0: return vs * u + j * u * u * u / 6.0;
        case 1: return base + (vs + j * T[0] * T[0] / 2.0) * u + a * u * u / 2.0;
        case 2: return base + S[2] - (vp * r - j * r * r * r / 6.0);
        case 3: return base + vp * u;
        case 4: return base + vp * u - j * u * u * u / 6.0;
        default: return base + (vp - j * T[4] * T[4] / 2.0) * u - a * u * u / 2.0;
      }
    }
    start = end;
    base += S[i];
  }
  const double r = std::max(0.0, start + T[6] - t);
  return base + S[6] - (j * r * r * r / 6.0 + ve * r);
}

double profileSpeed(const SCurveProfile& p, double t) {
  const auto& T = p.phaseTimes;
  const double vs = p.startSpeed, vp = p.peakSpeed, ve = p.endSpeed;
  const double a = p.acceleration, j = p.jerk;
  if (!(t > 0.0)) t = 0.0;
  double start = 0.0;
  for (int i = 0; i < 6; ++i) {
    const double end = start + T[i];
    if (t < end) {
      const double u = t - start;
      const double r = end - t;
      switch (i) {
        case 0: return vs + j * u * u / 2.0;
        case 1: return vs + j * T[0] * T[0] / 2.0 + a * u;
        case 2: return vp - j * r * r / 2.0;
        case 3: return vp;
        case 4: return vp - j * u * u / 2.0;
        default: return vp - j * T[4] * T[4] / 2.0 - a * u;
      }
    }
    start = end;
  }
  const double r = std::max(0.0, start + T[6] - t);
  return ve + j * r * r / 2.0;
}

double profileTimeAtDistance(const SCurveProfile& p, double d) {
  double lo = 0.0;
  double hi = profileDuration(p);
  if (!(d > 0.0)) return 0.0;
  if (!(profilePosition(p, hi) > d)) return hi;
  for (int i = 0; i < kMaxHalvings && hi - lo > 1e-13 * std::max(1.0, hi); ++i) {
    const double mid = (lo + hi) / 2.0;
    if (profilePosition(p, mid) < d) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return (lo + hi) / 2.0;
}

double profileMaxAcceleration(const SCurveProfile& p) {
  const auto& T = p.phaseTimes;
  const double rise = T[1] > 0.0 ? p.acceleration : p.jerk * T[0];
  const double fall = T[5] > 0.0 ? p.acceleration : p.jerk * T[4];
  return std::max(rise, fall);
}

double profileMaxJerk(const SCurveProfile& p) {
  const auto& T = p.phaseTimes;
  return (T[0] > 0.0 || T[2] > 0.0 || T[4] > 0.0 || T[6] > 0.0) ? p.jerk : 0.0;
}

void sampleSCurveProfile(std::vector<double>& fractions, const SCurveProfile& profile, double periodMs) {
  fractions.clear();
  const double total = profileDuration(profile);
  const double length = profile.length;
  if (!isFinite(periodMs) || !(periodMs > 0.0) || !isFinite(total) || !isFinite(length) || !(length > 0.0)) return;
  const double periods = total * 1000.0 / periodMs;
  if (!(periods + 0.5 >= 1.0) || periods > kMaxSamples) return;
  const auto count = static_cast<size_t>(periods + 0.5);
  fractions.reserve(count + 5);
  const double dt = periodMs * 0.001;
  for (size_t k = 0;; ++k) {
    const double t = static_cast<double>(k) * dt;
    if (t > total) break;
    fractions.push_back(std::min(1.0, profilePosition(profile, t) / length));
  }
  if (fractions.size() < 2 || !(fractions.back() > 0.0)) {
    // Shorter than one period: the move is one step.
    fractions.assign({0.0, 1.0});
  } else if (profile.endSpeed < 1.0) {
    // A move that ends at rest ends on its last sample: the little it still has to go after it
    // folds into the last step.
    fractions.back() = 1.0;
  } else if (fractions.back() < 1.0) {
    // A move that ends in motion gets one more sample at its end.
    fractions.push_back(1.0);
  }
}

int planSCurveMove(std::vector<double>& fractions, double length, double speed, double startSpeed,
                   double endSpeed, double acceleration, double jerk, double periodMs, int mode) {
  fractions.clear();
  if (!allFinite({length, speed, startSpeed, endSpeed, acceleration, jerk, periodMs})) return kPlanRefused;
  if (length < 0.0) return kPlanRefused;
  if (length == 0.0) return kPlanOk;
  if (speed < 0.001 || speed > 10000.0 || periodMs < 0.1) return kPlanRefused;
  if (startSpeed < 0.0) return kPlanRefused;
  if (endSpeed < 0.0 || length > 1000000.0 || acceleration < 5.0) return kPlanRefused;
  if (!(jerk > 0.0)) return kPlanRefused;

  SCurveProfile profile;
  profile.length = length;
  profile.startSpeed = std::min(speed, startSpeed);
  profile.peakSpeed = speed;
  profile.endSpeed = std::min(speed, endSpeed);
  profile.acceleration = acceleration;
  profile.jerk = jerk;
  const bool solved = mode == 2 ? solveSCurveProfile(profile) : solveTrapezoidProfile(profile);
  if (!solved) return kPlanRefused;
  if (profileDuration(profile) * 1000.0 / periodMs > kMaxSamples) return kPlanRefused;

  sampleSCurveProfile(fractions, profile, periodMs);
  if (fractions.empty()) fractions.assign({0.0, 1.0});
  return kPlanOk;
}

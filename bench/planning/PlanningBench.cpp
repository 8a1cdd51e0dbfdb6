// Speed of the velocity planner on long paths (points per second) and of one move profile: the
// solve of seeded random moves by solver case, and the median solve over all of them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "app/planning/SCurveProfile.h"
#include "app/planning/VelocityPlanning.h"

namespace {

// A welding contour of `count` points: straight runs, arcs of many radii and sharp corners, with
// the speed limits the contour smoother gives them.
std::vector<SpeedLimitPoint> weldPath(size_t count) {
  std::mt19937_64 rng(7);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  const CVelocityPlanning defaults;
  const double feed = VelocityPlanParams{}.feedSpeed;
  std::vector<SpeedLimitPoint> points;
  points.reserve(count);
  points.push_back({0.0, 10000.0, feed});
  while (points.size() < count) {
    const int kind = static_cast<int>(rng() % 3);
    double radius = 10000.0, spacing = 0.5;
    size_t run = 1;
    if (kind == 0) {  // straight run
      run = 10 + rng() % 90;
    } else if (kind == 1) {  // arc
      radius = std::exp(uniform(std::log(2.0), std::log(200.0)));
      spacing = uniform(0.2, 1.0);
      run = 5 + rng() % 60;
    } else {  // sharp corner
      radius = uniform(0.05, 1.0);
      spacing = uniform(0.5, 3.0);
    }
    const double limit = std::min(defaults.cornerSpeed(radius, 4.0), feed);
    for (size_t i = 0; i < run && points.size() < count; ++i) points.push_back({spacing, radius, limit});
  }
  return points;
}

void BM_PlanPath(benchmark::State& state) {
  const auto points = weldPath(static_cast<size_t>(state.range(0)));
  auto planner = newVelocityPlanning();
  const VelocityPlanParams params;
  size_t samples = 0;
  for (auto _ : state) {
    planner->plan(points, params, false);
    samples = planner->samples().size();
    benchmark::DoNotOptimize(samples);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  state.counters["samples"] = static_cast<double>(samples);
}
BENCHMARK(BM_PlanPath)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_MoveProfile100mm(benchmark::State& state) {
  std::vector<double> fractions;
  for (auto _ : state) {
    planSCurveMove(fractions, 100.0, 200.0, 0.0, 0.0, 2000.0, 32000.0, 1.0, 2);
    benchmark::DoNotOptimize(fractions.data());
  }
  state.counters["samples"] = static_cast<double>(fractions.size());
}
BENCHMARK(BM_MoveProfile100mm)->Unit(benchmark::kMicrosecond);

// Solver cases of a move, told apart from the inputs the way the seven-phase solve does.
enum MoveCase { Cruise, BothRamps, EndOutOfReach, ShortNoRamp, ShortLowRamp, CaseCount };
const char* const kCaseNames[CaseCount] = {"cruise", "both_ramps", "end_out_of_reach", "short_no_ramp",
                                           "short_low_ramp"};

MoveCase caseOf(const SCurveProfile& p) {
  const double vlo = std::min(p.startSpeed, p.endSpeed), vhi = std::max(p.startSpeed, p.endSpeed);
  const double a = p.acceleration, j = p.jerk, vp = std::max(p.peakSpeed, vhi);
  if (speedChangeDistance(vlo, vp, a, j) + speedChangeDistance(vhi, vp, a, j) < p.length) return Cruise;
  const double v = vhi + a * a / j;
  if (speedChangeDistance(vlo, v, a, j) + (v + vhi) * a / j < p.length) return BothRamps;
  if (speedChangeDistance(vlo, vhi, a, j) > p.length) return EndOutOfReach;
  const double m = std::max(vhi, vlo + a * a / j);
  return speedChangeDistance(vlo, m, a, j) + speedChangeDistance(vhi, m, a, j) > p.length ? ShortNoRamp
                                                                                          : ShortLowRamp;
}

// 20,000 seeded random moves: from rest to rest as every stand-alone move is planned, or between
// speeds as the velocity planner's stretches are.
std::vector<SCurveProfile> randomMoves(bool betweenSpeeds) {
  std::mt19937_64 rng(betweenSpeeds ? 2 : 1);
  auto logUniform = [&](double lo, double hi) {
    return std::exp(std::uniform_real_distribution<double>(std::log(lo), std::log(hi))(rng));
  };
  std::vector<SCurveProfile> moves(20000);
  for (SCurveProfile& p : moves) {
    p.length = logUniform(1e-3, 1e2);
    p.peakSpeed = logUniform(1, 2000);
    p.acceleration = logUniform(100, 2e4);
    p.jerk = logUniform(1e3, 1e6);
    if (betweenSpeeds) {
      p.startSpeed = logUniform(0.01, 1) * p.peakSpeed;
      p.endSpeed = logUniform(0.01, 1) * p.peakSpeed;
    }
  }
  return moves;
}

const std::vector<SCurveProfile>& movesOf(bool betweenSpeeds) {
  static const std::vector<SCurveProfile> restToRest = randomMoves(false);
  static const std::vector<SCurveProfile> between = randomMoves(true);
  return betweenSpeeds ? between : restToRest;
}

// ns per solve of the moves of one case (CaseCount: all moves), one move per iteration.
void BM_SolveMoves(benchmark::State& state, bool betweenSpeeds, int which) {
  std::vector<SCurveProfile> moves;
  for (const SCurveProfile& p : movesOf(betweenSpeeds)) {
    if (which == CaseCount || caseOf(p) == which) moves.push_back(p);
  }
  size_t i = 0;
  for (auto _ : state) {
    SCurveProfile p = moves[i];
    solveSCurveProfile(p);
    benchmark::DoNotOptimize(p);
    if (++i == moves.size()) i = 0;
  }
  state.counters["moves"] = static_cast<double>(moves.size());
}

// Median and 90th percentile of the time of one solve over all moves: each move is solved a few
// times in a row and timed as a whole.
void BM_SolveMedian(benchmark::State& state, bool betweenSpeeds) {
  const std::vector<SCurveProfile>& moves = movesOf(betweenSpeeds);
  constexpr int kRepeats = 16;
  std::vector<double> ns(moves.size());
  for (auto _ : state) {
    for (size_t i = 0; i < moves.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      for (int r = 0; r < kRepeats; ++r) {
        SCurveProfile p = moves[i];
        solveSCurveProfile(p);
        benchmark::DoNotOptimize(p);
      }
      const auto end = std::chrono::steady_clock::now();
      ns[i] = std::chrono::duration<double, std::nano>(end - start).count() / kRepeats;
    }
  }
  std::sort(ns.begin(), ns.end());
  state.counters["median_ns"] = ns[ns.size() / 2];
  state.counters["p90_ns"] = ns[ns.size() * 9 / 10];
}

[[maybe_unused]] const bool registered = [] {
  for (bool between : {false, true}) {
    const std::string set = between ? "between_speeds" : "rest_to_rest";
    int count[CaseCount] = {};
    for (const SCurveProfile& p : movesOf(between)) ++count[caseOf(p)];
    for (int c = 0; c <= CaseCount; ++c) {
      if (c < CaseCount && count[c] == 0) continue;
      const std::string name = "BM_SolveMove/" + set + "/" + (c == CaseCount ? "all" : kCaseNames[c]);
      benchmark::RegisterBenchmark(name.c_str(), BM_SolveMoves, between, c)->Unit(benchmark::kNanosecond);
    }
    benchmark::RegisterBenchmark(("BM_SolveMedian/" + set).c_str(), BM_SolveMedian, between)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

#pragma once
// Yardstick for the velocity planner: the look-ahead in its plain first form, a straight
// step-by-step transcription without any of the planner's repairs (merges taken unchecked, no
// lowering of end speeds, no crawl speed for pieces without speed, peak search by bisection).
// Its peak search stops at 1e-9 of the length, as the planner's does, so that its profiles cover
// their lengths. The tests compare plan durations with it and nothing else.
#include <vector>

#include "app/planning/SCurveProfile.h"
#include "app/planning/VelocityPlanning.h"

namespace planning_test {

struct ReferencePlan {
  double totalTime = 0.0;  // s
  // Every profile is finite, keeps the acceleration, the jerk and the feed speed, and passes every
  // point at most `pointMargin` above the point's limit (`rampMargin` where it passes at constant
  // acceleration). A profile whose phases do not cover its length moves scaled to it.
  bool keepsLimits = false;
  int profiles = 0;
};

// Plans `points` as IVelocityPlanning::plan does (limits from the points, or from the radii with
// near points merged), with the plain algorithm.
ReferencePlan referencePlan(const std::vector<SpeedLimitPoint>& points, const VelocityPlanParams& params,
                            bool fromRadii, double pointMargin, double rampMargin);

// The seven-phase solve, plain.
void referenceSolve(SCurveProfile& profile);

}  // namespace planning_test

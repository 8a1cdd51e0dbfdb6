#pragma once
// A machine position or offset on the six axes X Y Z A B C (mm, degrees); zero by default.
// The geometry helpers that compute with it live with the drawing model.

struct AxisPosition {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double a = 0.0;
  double b = 0.0;
  double c = 0.0;
};

static_assert(sizeof(AxisPosition) == 6 * sizeof(double));

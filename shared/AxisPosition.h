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

  // One component by axis index: 1 y, 2 z, 3 a, 4 b, 5 c; every other index gives x.
  double& at(int axis) {
    switch (axis) {
      case 1: return y;
      case 2: return z;
      case 3: return a;
      case 4: return b;
      case 5: return c;
      default: return x;
    }
  }
  double at(int axis) const { return const_cast<AxisPosition*>(this)->at(axis); }
};

static_assert(sizeof(AxisPosition) == 6 * sizeof(double));

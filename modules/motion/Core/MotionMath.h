#pragma once
// Rounding of the module's unit conversions (pulses, hundredths), saturating at the int range;
// NaN gives 0. roundHalfAway behaves as the program's helper of the same name.
#include <climits>
#include <cmath>

namespace motion {

inline int saturate(double r) {
  if (!(r == r)) return 0;
  if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(r);
}

// Nearest integer, halves away from zero.
inline int roundHalfAway(double x) {
  if (!(x == x)) return 0;
  return saturate(x > 0 ? std::trunc(x + 0.5) : (x < 0 ? std::trunc(x - 0.5) : 0.0));
}

// Integer part toward zero.
inline int truncate(double x) { return saturate(std::trunc(x)); }

}  // namespace motion

#pragma once
// One PLC step of a head or tail list (of a contour or of the whole drawing): the step's type,
// its port (1-based) or integer value, and two real values. The drawing model stores, copies,
// compares, saves and frees these lists; the machining side runs them.
#include <cstdint>

struct PlcNode {
  int32_t type = 0;
  int32_t port = 0;
  double value = 0.0;
  double value2 = 0.0;

  bool operator==(const PlcNode&) const = default;
};

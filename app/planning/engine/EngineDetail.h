#pragma once
// Small helpers shared by the engine's sources (not part of its interface).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "app/model/Geometry.h"
#include "shared/IMotionCore.h"
#include "shared/SysParaBlock.h"

namespace engine_detail {

// A port or channel number as it goes into bits 16 and up of a PWM or analogue word.
inline int32_t portBits(int port) { return port > 0 && port <= 0x7FFF ? port << 16 : 0; }

// Hundredths of a percent brought into 0..10000.
inline int32_t level(double hundredths) {
  if (!(hundredths > 0.0)) return 0;
  return std::min(roundHalfAway(hundredths), 10000);
}

// A PWM or analogue word: the port or channel in the high bits, the level in the low ones.
inline int32_t word(int port, double hundredths) { return portBits(port) | level(hundredths); }

// The level part of a word.
inline int32_t levelOf(int32_t w) { return w & 0xFFFF; }
inline int32_t withLevel(int32_t w, int32_t newLevel) { return (w & ~0xFFFF) | std::clamp(newLevel, 0, 10000); }

// The value moved by whole turns into (reference - 180, reference + 180].
inline double unwrapTurn(double value, double reference) {
  const double d = value - reference;
  if (!std::isfinite(d) || (d <= 180.0 && d > -180.0)) return value;
  const double turns = std::ceil((d - 180.0) / 360.0);
  return value - 360.0 * turns;
}

inline bool fitsInt16(int64_t v) { return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max(); }

// Degrees of a rotary axis to millimetres of its surface.
inline double surfaceFactor(const AxisSetting& axis) { return axis.RotateAxisDiameter * geo::kPi / 180.0 * 0.5; }

inline MotionItem makeItem(int kind) {
  MotionItem item;
  item.kind = kind;
  return item;
}

}  // namespace engine_detail

#pragma once
// A large drawing of the entity mix a shop's files hold, for benchmarks and GUI tests: LINE, ARC
// and LWPOLYLINE entities placed each on its own at random over 10.5 m x 10.5 m so that they cross
// one another (no chains): half of them lines of 5 to 400 mm, 30 % arcs of 3 to 200 mm radius
// sweeping 10 to 350 degrees, 20 % polylines of two or three vertices with legs of up to 300 mm, a
// third of them closed. Or lines alone, of the same lengths. Some 80 to 90 bytes an entity; the
// same mix and seed give the same file.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include "tests/support/RandomCrossingDxf.h"

namespace k7mtest {

inline constexpr double kRandomMixSide = 10500.0;  // mm

enum class RandomMix {
  Mixed,       // an operator's random file: each entity's kind drawn from [0, 1), legs of 5 mm or more
  LinesOnly,   // lines alone
  PartsSheet,  // a parts sheet: each entity's kind drawn by tenths, legs of 1 mm or more
};

inline std::filesystem::path writeRandomMixDxf(const std::filesystem::path& folder, int entities, RandomMix mix,
                                               const std::string& name, std::uint32_t seed = 89) {
  constexpr double kPi = RandomDxfWriter::kPi;
  const double legMin = mix == RandomMix::PartsSheet ? 1.0 : 5.0;
  RandomDxfWriter dxf(folder / name, seed);
  for (int i = 0; i < entities; ++i) {
    const double x = dxf.uniform(0, kRandomMixSide), y = dxf.uniform(0, kRandomMixSide);
    double kind = 0.0;  // below 0.5 a line, below 0.8 an arc, else a polyline
    if (mix == RandomMix::Mixed) kind = dxf.uniform(0, 1);
    else if (mix == RandomMix::PartsSheet) kind = static_cast<double>(dxf.next() % 10) / 10.0;
    if (kind < 0.5) {
      const double length = dxf.uniform(5, 400), angle = dxf.uniform(0, 2 * kPi);
      dxf.line(x, y, x + length * std::cos(angle), y + length * std::sin(angle));
    } else if (kind < 0.8) {
      const double start = dxf.uniform(0, 360), sweep = dxf.uniform(10, 350), radius = dxf.uniform(3, 200);
      dxf.arc(x, y, radius, start, std::fmod(start + sweep, 360.0));
    } else {
      const int n = 2 + static_cast<int>(dxf.next() % 2);
      const bool closed = dxf.next() % 3 == 0;
      dxf.polyline(n, closed);
      double px = x, py = y;
      for (int k = 0; k < n; ++k) {
        dxf.vertex(px, py);
        const double leg = dxf.uniform(legMin, 300), angle = dxf.uniform(0, 2 * kPi);
        px += leg * std::cos(angle);
        py += leg * std::sin(angle);
      }
    }
  }
  return dxf.finish();
}

}  // namespace k7mtest

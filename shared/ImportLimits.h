#pragma once
// What one file may cost when it is read into a drawing. A file pays for what it states: every
// entity it holds (a DXF record, a program's statement, a plot's stroke) brings an allowance of one
// primitive and of the outline points its own curve samples into, up to those of a curve of the
// machine's scale (kPointsPerStatedCurve). On top of that a fixed floor pays for what the file
// makes beyond what it states (blocks placed by INSERTs, sub-function calls, copies) and for
// curves sampled into more points than that. The whole stays within a share of the machine's
// memory measured when the import starts. A file that would make more is refused before it is
// made.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

// The budget of the program's own drawing files and teach programs (their primitives are all
// stated): twice the largest drawings the program is measured with.
inline constexpr std::size_t kMaxImportEntities = 2'000'000;
inline constexpr std::size_t kMaxImportPoints = 8'000'000;

// The floor of an import: what a file may make beyond what it states.
inline constexpr std::size_t kExpansionEntities = 200'000;
inline constexpr std::size_t kExpansionPoints = 2'000'000;
// The most outline points a stated curve is allowed of its own: a whole circle some 5 m across.
inline constexpr std::size_t kPointsPerStatedCurve = 2048;
// The allowance of a statement whose curve is not known before it runs (a program's statement).
inline constexpr std::size_t kPointsPerStatement = 64;
// What the open holds for one primitive (the reader's entity, the primitive, its contour, their
// join and ordering, the preview's drawing) and for one outline point (with a spline's table).
inline constexpr std::size_t kBytesPerImportEntity = 2048;
inline constexpr std::size_t kBytesPerImportPoint = 48;
// Curves larger than this across (mm) are left out of an import: they weigh nothing.
inline constexpr double kMaxImportCurveSize = 100000.0;

// The share of the machine's memory one import may take: half of what is available now (4 GB
// when the figure cannot be read).
inline std::size_t importMemoryShare() {
  std::size_t availableKb = 0;
  if (std::FILE* f = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned long long kb = 0;
      if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) {
        availableKb = static_cast<std::size_t>(kb);
        break;
      }
    }
    std::fclose(f);
  }
  if (availableKb == 0) return std::size_t(1) << 32;
  return availableKb / 2 * 1024;
}

// The primitives and outline points a file may make.
struct ImportAllowance {
  std::size_t entities = 0;
  std::size_t points = 0;

  // The floor and the allowance of what the file states (`statedPoints`: the sum of its curves'
  // own points, statedCurvePoints), within `memory` bytes.
  static ImportAllowance of(std::size_t statedEntities, std::size_t statedPoints, std::size_t memory) {
    const std::size_t big = std::size_t(1) << 50;  // far beyond any file; keeps the sums exact
    ImportAllowance a;
    a.entities = kExpansionEntities + std::min(statedEntities, big);
    a.points = kExpansionPoints + std::min(statedPoints, big);
    const double bytes = static_cast<double>(a.entities) * kBytesPerImportEntity +
                         static_cast<double>(a.points) * kBytesPerImportPoint;
    if (bytes > static_cast<double>(memory)) {
      const double share = static_cast<double>(memory) / bytes;
      a.entities = static_cast<std::size_t>(static_cast<double>(a.entities) * share);
      a.points = static_cast<std::size_t>(static_cast<double>(a.points) * share);
    }
    return a;
  }
};

// Outline points, counted before anything is sampled: never fewer than the program's samplers
// make (arcs and bulges at a chord error of 0.003 mm and steps of at most 10 mm; ellipses and
// splines at a sample every millimetre and every degree of turn, twice that where the sampler
// refines).
inline double arcOutlineEstimate(double radius, double sweep) {
  sweep = std::fabs(sweep);
  if (!(radius > 1e-8) || !std::isfinite(radius) || !std::isfinite(sweep)) return 2.0;
  const double tol = std::min(0.003, 0.2 * radius);
  const double a = 2.0 * std::acos(std::max(-1.0, 1.0 - tol / radius));
  const double step = std::clamp(std::min(10.0 / radius, a), 1e-5, 0.5235987755982988);
  return sweep / step + 2.0;
}
// A curve of at most `length` mm that turns by at most `turn` radians, in `pieces` pieces.
inline double curveOutlineEstimate(double length, double turn, std::size_t pieces) {
  if (!std::isfinite(length) || !std::isfinite(turn)) return 1e18;
  return 2.0 * (length + turn * (180.0 / 3.14159265358979323846)) + 2.0 * static_cast<double>(pieces) + 4.0;
}

// What a stated curve of `estimate` points is allowed of its own.
inline std::size_t statedCurvePoints(double estimate) {
  return estimate < static_cast<double>(kPointsPerStatedCurve) ? static_cast<std::size_t>(estimate > 0 ? estimate : 0)
                                                                  : kPointsPerStatedCurve;
}

#pragma once
// An honest large drawing for benchmarks and GUI tests: a DXF of LINE, ARC and LWPOLYLINE
// entities in equal shares, placed at random over 10 m x 10 m so that they cross one another
// (lines 5 to 300 mm long, arcs of 2 to 150 mm radius, open and closed polylines of three to six
// vertices, some of their pieces bulged). Some 85 bytes an entity; the same seed gives the same
// file.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace k7mtest {

inline constexpr double kRandomCrossingSide = 10000.0;  // mm

// Writes `entities` entities into folder/name and returns the file's path.
inline std::filesystem::path writeRandomCrossingDxf(const std::filesystem::path& folder, int entities,
                                                    const std::string& name = "crossing.dxf",
                                                    std::uint32_t seed = 72) {
  const std::filesystem::path file = folder / name;
  std::ofstream out(file, std::ios::binary);
  std::vector<char> buffer(1 << 20);
  out.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  std::mt19937 rng(seed);
  auto uniform = [&rng](double lo, double hi) {
    return lo + (hi - lo) * (static_cast<double>(rng()) / 4294967296.0);
  };
  const auto group = [&out](int code, double v) {
    char buf[48];
    char* p = std::to_chars(buf, buf + sizeof buf, code).ptr;
    *p++ = '\n';
    p = std::to_chars(p, buf + sizeof buf, v, std::chars_format::fixed, 3).ptr;
    *p++ = '\n';
    out.write(buf, p - buf);
  };
  const double kPi = 3.14159265358979323846;
  out << "0\nSECTION\n2\nENTITIES\n";
  for (int i = 0; i < entities; ++i) {
    const double x = uniform(0, kRandomCrossingSide), y = uniform(0, kRandomCrossingSide);
    switch (i % 3) {
      case 0: {
        const double length = uniform(5, 300), angle = uniform(0, 2 * kPi);
        out << "0\nLINE\n8\n0\n";
        group(10, x);
        group(20, y);
        group(11, x + length * std::cos(angle));
        group(21, y + length * std::sin(angle));
        break;
      }
      case 1: {
        const double start = uniform(0, 360), sweep = uniform(20, 340);
        out << "0\nARC\n8\n0\n";
        group(10, x);
        group(20, y);
        group(40, uniform(2, 150));
        group(50, start);
        group(51, std::fmod(start + sweep, 360.0));
        break;
      }
      default: {
        const int n = 3 + static_cast<int>(rng() % 4);
        const bool closed = rng() % 2 == 0;
        out << "0\nLWPOLYLINE\n8\n0\n90\n" << n << "\n70\n" << (closed ? 1 : 0) << "\n";
        double px = x, py = y;
        for (int k = 0; k < n; ++k) {
          group(10, px);
          group(20, py);
          if (rng() % 4 == 0) group(42, uniform(-0.6, 0.6));
          const double step = uniform(5, 200), angle = uniform(0, 2 * kPi);
          px += step * std::cos(angle);
          py += step * std::sin(angle);
        }
        break;
      }
    }
  }
  out << "0\nENDSEC\n0\nEOF\n";
  out.flush();
  return file;
}

}  // namespace k7mtest

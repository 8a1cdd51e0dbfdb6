#pragma once
// An honest large drawing of the mix a shop's parts sheet holds, for benchmarks and GUI tests: a
// DXF placed at random over 10.5 m x 10.5 m so that its entities cross one another, half LINEs of
// 5 to 400 mm, 30 % ARCs of radius 3 to 200 mm sweeping 10 to 350 degrees, 20 % LWPOLYLINEs of
// two or three vertices with legs up to 300 mm, a third of them closed; nothing chains. Some 80
// bytes an entity; the same seed gives the same file.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace k7mtest {

inline constexpr double kMixedCrossingSide = 10500.0;  // mm

// Writes `entities` entities into folder/name and returns the file's path.
inline std::filesystem::path writeMixedCrossingDxf(const std::filesystem::path& folder, int entities,
                                                   const std::string& name = "mixed.dxf", std::uint32_t seed = 89) {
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
    const double x = uniform(0, kMixedCrossingSide), y = uniform(0, kMixedCrossingSide);
    const unsigned kind = rng() % 10;
    if (kind < 5) {
      const double length = uniform(5, 400), angle = uniform(0, 2 * kPi);
      out << "0\nLINE\n8\n0\n";
      group(10, x);
      group(20, y);
      group(11, x + length * std::cos(angle));
      group(21, y + length * std::sin(angle));
    } else if (kind < 8) {
      const double start = uniform(0, 360), sweep = uniform(10, 350);
      out << "0\nARC\n8\n0\n";
      group(10, x);
      group(20, y);
      group(40, uniform(3, 200));
      group(50, start);
      group(51, std::fmod(start + sweep, 360.0));
    } else {
      const int n = 2 + static_cast<int>(rng() % 2);
      const bool closed = rng() % 3 == 0;
      out << "0\nLWPOLYLINE\n8\n0\n90\n" << n << "\n70\n" << (closed ? 1 : 0) << "\n";
      double px = x, py = y;
      for (int k = 0; k < n; ++k) {
        group(10, px);
        group(20, py);
        const double leg = uniform(1, 300), angle = uniform(0, 2 * kPi);
        px += leg * std::cos(angle);
        py += leg * std::sin(angle);
      }
    }
  }
  out << "0\nENDSEC\n0\nEOF\n";
  out.flush();
  return file;
}

}  // namespace k7mtest

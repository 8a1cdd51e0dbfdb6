#pragma once
// A large drawing as an operator's random file holds it: LINE, ARC and LWPOLYLINE entities placed
// each on its own at random over 10.5 m x 10.5 m (no chains): half of them lines of 5 to 400 mm,
// 30 % arcs of 3 to 200 mm radius sweeping 10 to 350 degrees, 20 % polylines of two or three
// vertices with legs of up to 300 mm, a third of them closed. Or lines alone, of the same lengths.
// Some 90 bytes an entity; the same seed gives the same file.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace k7mtest {

inline constexpr double kRandomMixSide = 10500.0;  // mm

enum class RandomMix { Mixed, LinesOnly };

inline std::filesystem::path writeRandomMixDxf(const std::filesystem::path& folder, int entities, RandomMix mix,
                                               const std::string& name, std::uint32_t seed = 89) {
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
    const double x = uniform(0, kRandomMixSide), y = uniform(0, kRandomMixSide);
    const double kind = mix == RandomMix::LinesOnly ? 0.0 : uniform(0, 1);
    if (kind < 0.5) {
      const double length = uniform(5, 400), angle = uniform(0, 2 * kPi);
      out << "0\nLINE\n8\n0\n";
      group(10, x);
      group(20, y);
      group(11, x + length * std::cos(angle));
      group(21, y + length * std::sin(angle));
    } else if (kind < 0.8) {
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
        const double leg = uniform(5, 300), angle = uniform(0, 2 * kPi);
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

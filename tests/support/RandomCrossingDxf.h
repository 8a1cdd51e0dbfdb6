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

// Writes the ENTITIES section of a DXF of entities placed at random: the seeded generator they are
// drawn from, and each entity's group codes (coordinates with three decimals).
class RandomDxfWriter {
 public:
  static constexpr double kPi = 3.14159265358979323846;

  RandomDxfWriter(std::filesystem::path file, std::uint32_t seed)
      : file_(std::move(file)), out_(file_, std::ios::binary), rng_(seed) {
    out_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    out_ << "0\nSECTION\n2\nENTITIES\n";
  }

  std::uint32_t next() { return rng_(); }
  double uniform(double lo, double hi) { return lo + (hi - lo) * (static_cast<double>(rng_()) / 4294967296.0); }

  void line(double x1, double y1, double x2, double y2) {
    out_ << "0\nLINE\n8\n0\n";
    group(10, x1);
    group(20, y1);
    group(11, x2);
    group(21, y2);
  }
  void arc(double x, double y, double radius, double startDeg, double endDeg) {
    out_ << "0\nARC\n8\n0\n";
    group(10, x);
    group(20, y);
    group(40, radius);
    group(50, startDeg);
    group(51, endDeg);
  }
  // An LWPOLYLINE of `vertices` vertices; vertex() and bulge() follow.
  void polyline(int vertices, bool closed) {
    out_ << "0\nLWPOLYLINE\n8\n0\n90\n" << vertices << "\n70\n" << (closed ? 1 : 0) << "\n";
  }
  void vertex(double x, double y) {
    group(10, x);
    group(20, y);
  }
  void bulge(double b) { group(42, b); }

  // Ends the section and the file; returns its path.
  std::filesystem::path finish() {
    out_ << "0\nENDSEC\n0\nEOF\n";
    out_.flush();
    return file_;
  }

 private:
  void group(int code, double v) {
    char buf[48];
    char* p = std::to_chars(buf, buf + sizeof buf, code).ptr;
    *p++ = '\n';
    p = std::to_chars(p, buf + sizeof buf, v, std::chars_format::fixed, 3).ptr;
    *p++ = '\n';
    out_.write(buf, p - buf);
  }

  std::filesystem::path file_;
  std::vector<char> buffer_ = std::vector<char>(1 << 20);
  std::ofstream out_;
  std::mt19937 rng_;
};

// Writes `entities` entities into folder/name and returns the file's path.
inline std::filesystem::path writeRandomCrossingDxf(const std::filesystem::path& folder, int entities,
                                                    const std::string& name = "crossing.dxf",
                                                    std::uint32_t seed = 72) {
  constexpr double kPi = RandomDxfWriter::kPi;
  RandomDxfWriter dxf(folder / name, seed);
  for (int i = 0; i < entities; ++i) {
    const double x = dxf.uniform(0, kRandomCrossingSide), y = dxf.uniform(0, kRandomCrossingSide);
    switch (i % 3) {
      case 0: {
        const double length = dxf.uniform(5, 300), angle = dxf.uniform(0, 2 * kPi);
        dxf.line(x, y, x + length * std::cos(angle), y + length * std::sin(angle));
        break;
      }
      case 1: {
        const double start = dxf.uniform(0, 360), sweep = dxf.uniform(20, 340), radius = dxf.uniform(2, 150);
        dxf.arc(x, y, radius, start, std::fmod(start + sweep, 360.0));
        break;
      }
      default: {
        const int n = 3 + static_cast<int>(dxf.next() % 4);
        const bool closed = dxf.next() % 2 == 0;
        dxf.polyline(n, closed);
        double px = x, py = y;
        for (int k = 0; k < n; ++k) {
          dxf.vertex(px, py);
          if (dxf.next() % 4 == 0) dxf.bulge(dxf.uniform(-0.6, 0.6));
          const double step = dxf.uniform(5, 200), angle = dxf.uniform(0, 2 * kPi);
          px += step * std::cos(angle);
          py += step * std::sin(angle);
        }
        break;
      }
    }
  }
  return dxf.finish();
}

}  // namespace k7mtest

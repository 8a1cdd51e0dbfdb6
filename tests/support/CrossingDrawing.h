#pragma once
// Honest random drawings that cross themselves, for benchmarks and tests: LINE, ARC and
// LWPOLYLINE entities scattered over 10 m x 10 m, of sizes from 1 mm to 15 cm (one in five
// hundred up to 4 m), lying across each other. Some lines come in chains that meet end to end
// (some closing into polygons, some split into two runs far apart in the file), polylines are
// open or closed, some with bulges. Every entity is stated in the file: nothing expands.
// The same seed writes the same file.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace k7mtest {

inline constexpr double kCrossingSide = 10000.0;  // mm

// A small generator of its own, so that a seed gives the same drawing everywhere.
class CrossingRandom {
 public:
  explicit CrossingRandom(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // In [0, 1).
  double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(double p) { return unit() < p; }

 private:
  uint64_t state_;
};

// Writes the entities of a crossing drawing to `out` as DXF text (the ENTITIES section's body).
class CrossingWriter {
 public:
  CrossingWriter(std::ostream& out, uint64_t seed) : out_(out), rng_(seed) {}

  void write(long long entities) {
    while (written_ < entities) {
      // Entities held back for later (the far half of a split chain) come out when due.
      while (!held_.empty() && held_.front().first <= written_ && written_ < entities) {
        out_ << held_.front().second;
        held_.pop_front();
        ++written_;
      }
      if (written_ >= entities) break;
      shape(entities - written_);
    }
  }

 private:
  struct P {
    double x, y;
  };

  // Coordinates as a CAD export writes them, 3 decimals; a point written twice reads the same.
  static double rounded(double v) { return std::round(v * 1000.0) / 1000.0; }
  static void num(std::string& s, double v, int decimals = 3) {
    char buf[40];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    s.append(buf, r.ptr);
    s += '\n';
  }

  double size() {
    if (rng_.chance(0.002)) return rng_.between(500.0, 4000.0);
    return std::exp(rng_.between(0.0, std::log(150.0)));  // 1 to 150 mm, as many of each magnitude
  }
  P anywhere() { return {rng_.between(0.0, kCrossingSide), rng_.between(0.0, kCrossingSide)}; }
  P clampIn(P p) {
    return {rounded(std::clamp(p.x, 0.0, kCrossingSide)), rounded(std::clamp(p.y, 0.0, kCrossingSide))};
  }

  static std::string line(P a, P b) {
    std::string s = "0\nLINE\n8\n0\n10\n";
    num(s, a.x), s += "20\n", num(s, a.y), s += "11\n", num(s, b.x), s += "21\n", num(s, b.y);
    return s;
  }

  void emit(std::string text) {
    out_ << text;
    ++written_;
  }

  void shape(long long left) {
    const double kind = rng_.unit();
    const P c = anywhere();
    const double d = size();
    if (kind < 0.30 || left < 2) {  // a single line
      const double a = rng_.between(0.0, 2.0 * M_PI);
      emit(line(clampIn({c.x - 0.5 * d * std::cos(a), c.y - 0.5 * d * std::sin(a)}),
                clampIn({c.x + 0.5 * d * std::cos(a), c.y + 0.5 * d * std::sin(a)})));
    } else if (kind < 0.55) {  // an arc
      const double r = rounded(std::max(0.5 * d, 0.5));
      const double from = rng_.between(0.0, 360.0), span = rng_.between(20.0, 340.0);
      std::string s = "0\nARC\n8\n0\n10\n";
      num(s, rounded(c.x)), s += "20\n", num(s, rounded(c.y)), s += "40\n", num(s, r);
      s += "50\n", num(s, from), s += "51\n", num(s, std::fmod(from + span, 360.0));
      emit(std::move(s));
    } else if (kind < 0.78) {  // a polyline around a centre, open or closed, some vertices bulged
      const int n = 3 + rng_.below(6);
      const bool closed = rng_.chance(0.6);
      std::string s = "0\nLWPOLYLINE\n8\n0\n90\n" + std::to_string(n) + "\n70\n" + (closed ? "1" : "0") + "\n";
      const double turn = 2.0 * M_PI / n, a0 = rng_.between(0.0, 2.0 * M_PI);
      for (int k = 0; k < n; ++k) {
        const double a = a0 + turn * (k + rng_.between(-0.3, 0.3));
        const double r = 0.5 * d * rng_.between(0.4, 1.0);
        const P p = clampIn({c.x + r * std::cos(a), c.y + r * std::sin(a)});
        s += "10\n", num(s, p.x), s += "20\n", num(s, p.y);
        if (rng_.chance(0.2)) s += "42\n", num(s, rng_.between(-0.5, 0.5), 4);
      }
      emit(std::move(s));
    } else {  // a chain of lines meeting end to end
      const int n = static_cast<int>(std::min<long long>(left, 2 + rng_.below(11)));
      const bool closed = n >= 3 && rng_.chance(0.35);
      std::vector<P> pts{clampIn(c)};
      double a = rng_.between(0.0, 2.0 * M_PI);
      const double step = std::max(d / n, 1.0);
      for (int k = 1; k < (closed ? n : n + 1); ++k) {
        a += closed ? 2.0 * M_PI / n : rng_.between(-1.2, 1.2);
        pts.push_back(clampIn({pts.back().x + step * std::cos(a), pts.back().y + step * std::sin(a)}));
      }
      if (closed) pts.push_back(pts.front());
      std::vector<std::string> lines;
      for (size_t k = 1; k < pts.size(); ++k) {
        // Some lines drawn the other way round.
        lines.push_back(rng_.chance(0.25) ? line(pts[k], pts[k - 1]) : line(pts[k - 1], pts[k]));
      }
      // One chain in five comes in two runs, the second a few thousand entities later.
      size_t now = lines.size();
      if (lines.size() >= 4 && rng_.chance(0.2)) now = lines.size() / 2;
      for (size_t k = 0; k < now; ++k) emit(std::move(lines[k]));
      const long long due = written_ + 1000 + rng_.below(4000);
      for (size_t k = now; k < lines.size(); ++k) held_.emplace_back(due, std::move(lines[k]));
      std::stable_sort(held_.begin(), held_.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    }
  }

  std::ostream& out_;
  CrossingRandom rng_;
  long long written_ = 0;
  std::deque<std::pair<long long, std::string>> held_;
};

// Writes a crossing drawing of exactly `entities` entities into folder/name; returns its path.
inline std::filesystem::path writeCrossingDrawing(const std::filesystem::path& folder, long long entities,
                                                  uint64_t seed = 1, std::string name = {}) {
  if (name.empty()) name = "crossing" + std::to_string(entities) + ".dxf";
  const std::filesystem::path file = folder / name;
  std::ofstream out(file, std::ios::binary);
  out << "0\nSECTION\n2\nENTITIES\n";
  CrossingWriter(out, seed).write(entities);
  out << "0\nENDSEC\n0\nEOF\n";
  return file;
}

}  // namespace k7mtest

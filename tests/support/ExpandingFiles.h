#pragma once
// Small files that ask for far more than a drawing can hold once they are read: blocks nested
// around one large curve, a DXF of a few INSERTs of a block of a million lines padded with comments,
// a plot of large circles, a teach file of large arcs, a drawing file of large circles and a
// G-code program of large circles. Each is at most a few hundred kilobytes (the program some
// 1 MB) and would expand to gigabytes; the importers refuse them.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>

namespace k7mtest {

// The radius of the curves (mm): 98 m across, within the 100 m a curve may measure.
inline constexpr double kExpandingRadius = 49000.0;

namespace expanding {

inline std::string group(int code, const std::string& value) { return std::to_string(code) + "\n" + value + "\n"; }

// A block `name` holding two INSERTs of block `inner` (or `body` when inner is empty).
inline std::string block(const std::string& name, const std::string& inner, const std::string& body = {}) {
  std::string s = group(0, "BLOCK") + group(8, "0") + group(2, name) + group(10, "0") + group(20, "0");
  if (inner.empty()) s += body;
  for (int k = 0; !inner.empty() && k < 2; ++k)
    s += group(0, "INSERT") + group(8, "0") + group(2, inner) + group(10, "0") + group(20, "0");
  return s + group(0, "ENDBLK");
}

// Blocks C0 (holding `curve`) to C<levels>, each inserting the one below twice; the drawing
// inserts the top block once: 2^levels copies of the curve.
inline std::string nestedBlocksAround(const std::string& curve, int levels) {
  std::string blocks = block("C0", "", curve);
  for (int i = 1; i <= levels; ++i) blocks += block("C" + std::to_string(i), "C" + std::to_string(i - 1));
  return group(0, "SECTION") + group(2, "BLOCKS") + blocks + group(0, "ENDSEC") + group(0, "SECTION") +
         group(2, "ENTITIES") + group(0, "INSERT") + group(8, "0") + group(2, "C" + std::to_string(levels)) +
         group(10, "0") + group(20, "0") + group(0, "ENDSEC") + group(0, "EOF");
}

}  // namespace expanding

// 1024 copies of one whole ellipse 98 m across (some 300 000 samples each), in nested blocks.
inline std::string nestedEllipsesDxf() {
  using expanding::group;
  const std::string r = std::to_string(kExpandingRadius);
  const std::string ellipse = group(0, "ELLIPSE") + group(8, "0") + group(10, "0") + group(20, "0") + group(11, r) +
                              group(21, "0") + group(40, "1") + group(41, "0") + group(42, "6.283185307179586");
  return expanding::nestedBlocksAround(ellipse, 10);
}

// 2048 copies of one circle 98 m across (some 30 000 points each), in nested blocks.
inline std::string nestedCirclesDxf() {
  using expanding::group;
  const std::string circle = group(0, "CIRCLE") + group(8, "0") + group(10, "0") + group(20, "0") +
                             group(40, std::to_string(kExpandingRadius));
  return expanding::nestedBlocksAround(circle, 11);
}

// Seven INSERTs of a block of a million lines (a thousand INSERTs of a block of a thousand lines),
// the file padded with 262 kB of comments.
inline std::string paddedInsertsDxf() {
  using expanding::group;
  std::string lines, inserts;
  for (int k = 0; k < 1000; ++k) {
    lines += group(0, "LINE") + group(8, "0") + group(10, std::to_string(k)) + group(20, "0") +
             group(11, std::to_string(k)) + group(21, "1");
    inserts += group(0, "INSERT") + group(8, "0") + group(2, "L") + group(10, "0") + group(20, std::to_string(2 * k));
  }
  std::string s = group(0, "SECTION") + group(2, "HEADER");
  while (s.size() < 262000) s += group(999, std::string(120, 'x'));
  s += group(0, "ENDSEC") + group(0, "SECTION") + group(2, "BLOCKS") + group(0, "BLOCK") + group(8, "0") +
       group(2, "L") + group(10, "0") + group(20, "0") + lines + group(0, "ENDBLK") + group(0, "BLOCK") +
       group(8, "0") + group(2, "M") + group(10, "0") + group(20, "0") + inserts + group(0, "ENDBLK") +
       group(0, "ENDSEC") + group(0, "SECTION") + group(2, "ENTITIES");
  for (int k = 0; k < 7; ++k)
    s += group(0, "INSERT") + group(8, "0") + group(2, "M") + group(10, std::to_string(3000 * k)) + group(20, "0");
  return s + group(0, "ENDSEC") + group(0, "EOF");
}

// A plot of 4500 circles 98 m across ("CI1960000;", 49 m at 0.025 mm per unit), some 45 kB.
inline std::string largeCirclesPlt() {
  std::string s = "IN;SP1;PU0,0;";
  for (int k = 0; k < 4500; ++k) s += "CI1960000;";
  return s;
}

// A teach file of 2800 points (some 95 kB): arcs nearly a whole turn 98 m across, one after the
// other (some 30 000 points each).
inline std::string largeArcsTeachFile() {
  const int n = 2801;
  std::string s = "[sum]\ncount=" + std::to_string(n) + "\n[steps]\n";
  const double r = kExpandingRadius;
  auto num = [](double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return std::string(buf);
  };
  const std::string a = num(r) + ",0", b = num(r * std::cos(0.001)) + "," + num(r * std::sin(0.001));
  const std::string opposite = num(-r) + ",0";
  for (int i = 0; i < n; ++i) {
    // The first point, then pairs: a point on the arc (opposite), its end (the other of a and b).
    const std::string& xy = i == 0 ? a : (i % 2 == 1 ? opposite : ((i / 2) % 2 == 1 ? b : a));
    s += "step" + std::to_string(i) + "=" + xy + ",0,0,0,0," + (i == 0 ? "0" : "1") + ",0\n";
  }
  return s;
}

// A G-code program of 75 000 full circles 98 m across, one after the other (some 1 MB; 30 000
// points each, 2.3 billion in all): a bound of 64 points per byte of the file would give it a gigabyte.
inline std::string largeCirclesGCode() {
  const std::string r = std::to_string(static_cast<int>(kExpandingRadius));
  std::string s = "G0 X" + r + " Y0\n";
  for (int k = 0; k < 75000; ++k) s += "G2 I-" + r + " J0\n";
  return s;
}

// A drawing file of one contour of `n` circles 98 m across (1200: some 115 kB), made from a drawing
// file of one contour of one circle (tests/data/jobs/circle.jwd): its circle becomes them. Empty
// when the template holds no such circle.
inline std::string largeCirclesDrawing(const std::string& oneCircle, int n = 1200) {
  const std::string eol = "\r\n";
  const std::string element = "1" + eol + "####Gly: 1" + eol + "1" + eol + "4" + eol;
  const std::size_t at = oneCircle.find(element);
  if (at == std::string::npos) return {};
  std::size_t end = at + element.size();
  for (int line = 0; line < 3 && end != std::string::npos; ++line) end = oneCircle.find(eol, end) + eol.size();
  const std::string r = std::to_string(kExpandingRadius);
  std::string circles = std::to_string(n) + eol;
  for (int k = 1; k <= n; ++k)
    circles += "####Gly: " + std::to_string(k) + eol + "1" + eol + "4" + eol + "0.000000,0.000000" + eol + r + eol + r +
               ",0.000000,0.000000,0.000000,0.000000,0.000000" + eol;
  return oneCircle.substr(0, at) + circles + oneCircle.substr(end);
}

}  // namespace k7mtest

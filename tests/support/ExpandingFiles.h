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

// Some 2 kB: nested blocks placing 1 800 000 separate lines 0.5 mm long (blocks of ten INSERTs of
// the block below, five levels, placed 18 times by the drawing).
inline std::string gridNestedBlocksDxf() {
  using expanding::group;
  std::string s = group(0, "SECTION") + group(2, "BLOCKS") + group(0, "BLOCK") + group(8, "0") + group(2, "G0") +
                  group(10, "0") + group(20, "0") + group(0, "LINE") + group(8, "0") + group(10, "0") + group(20, "0") +
                  group(11, "0.5") + group(21, "0") + group(0, "ENDBLK");
  for (int level = 1, step = 1; level <= 5; ++level, step *= 10) {
    s += group(0, "BLOCK") + group(8, "0") + group(2, "G" + std::to_string(level)) + group(10, "0") + group(20, "0");
    for (int k = 0; k < 10; ++k)
      s += group(0, "INSERT") + group(8, "0") + group(2, "G" + std::to_string(level - 1)) +
           group(10, std::to_string(level % 2 ? k * step : 0)) + group(20, std::to_string(level % 2 ? 0 : k * step));
    s += group(0, "ENDBLK");
  }
  s += group(0, "ENDSEC") + group(0, "SECTION") + group(2, "ENTITIES");
  for (int k = 0; k < 18; ++k)
    s += group(0, "INSERT") + group(8, "0") + group(2, "G5") + group(10, "0") + group(20, std::to_string(200000 * k));
  return s + group(0, "ENDSEC") + group(0, "EOF");
}

// Some 1 kB: `inserts` INSERTs of a block of one whole ellipse 98 m across.
inline std::string ellipseInsertsDxf(int inserts = 40) {
  using expanding::group;
  const std::string r = std::to_string(kExpandingRadius);
  std::string s = group(0, "SECTION") + group(2, "BLOCKS") + group(0, "BLOCK") + group(8, "0") + group(2, "E") +
                  group(10, "0") + group(20, "0") + group(0, "ELLIPSE") + group(8, "0") + group(10, "0") + group(20, "0") +
                  group(11, r) + group(21, "0") + group(40, "1") + group(41, "0") + group(42, "6.283185307179586") +
                  group(0, "ENDBLK") + group(0, "ENDSEC") + group(0, "SECTION") + group(2, "ENTITIES");
  for (int k = 0; k < inserts; ++k)
    s += group(0, "INSERT") + group(8, "0") + group(2, "E") + group(10, std::to_string(k)) + group(20, "0");
  return s + group(0, "ENDSEC") + group(0, "EOF");
}

// `count` splines of eight control points zigzagging 1.4 m along (some 350 bytes each): each
// samples into thousands of points, far more than a curve of its file states.
inline std::string longSplinesDxf(int count) {
  using expanding::group;
  std::string s = group(0, "SECTION") + group(2, "ENTITIES");
  for (int k = 0; k < count; ++k) {
    const double x0 = (k % 200) * 10.0, y0 = (k / 200) * 5.0;
    s += group(0, "SPLINE") + group(8, "0") + group(70, "8") + group(71, "3") + group(72, "12") + group(73, "8") +
         group(74, "0");
    for (const char* t : {"0", "0", "0", "0", "0.2", "0.4", "0.6", "0.8", "1", "1", "1", "1"}) s += group(40, t);
    for (int j = 0; j < 8; ++j)
      s += group(10, std::to_string(x0 + 200.0 * j)) + group(20, std::to_string(y0 + (j % 2 ? 150.0 : 0.0))) +
           group(30, "0");
  }
  return s + group(0, "ENDSEC") + group(0, "EOF");
}

// Some 1.9 kB: a plot of 60 BZ curves whose control points zigzag across 99 m.
inline std::string bezierCurvesPlt() {
  std::string s = "IN;SP1;PU0,0;PD;";
  for (int k = 0; k < 60; ++k)
    s += k % 2 == 0 ? "BZ3960000,0,0,3960000,3960000,3960000;" : "BZ0,3960000,3960000,0,0,0;";
  return s;
}

// 58 bytes: a sub-function of two moves called 999 999 times.
inline std::string subFunctionCallsGCode() {
  return "G90 G0 X0 Y0\nN1 L1 999999\nM02\nN2 Q1\nG1 X1 Y0\nG1 X0 Y0\nM17\n";
}

// Honest files beyond the former fixed budget of 8 000 000 outline points, at a size a test
// holds: 5200 whole circles 5 m across (1571 points each), overlapping on a 1 m grid, and as many
// lines, arcs and bulged polylines of a CAD export.
inline constexpr int kHonestCircles = 5200;
inline constexpr double kHonestRadius = 2500.0;

inline std::string honestCirclesDxf() {
  using expanding::group;
  std::string s = group(0, "SECTION") + group(2, "ENTITIES");
  for (int k = 0; k < kHonestCircles; ++k) {
    const std::string x = std::to_string((k % 80) * 1000.0), y = std::to_string((k / 80) * 1000.0);
    const std::string x2 = std::to_string((k % 80) * 1000.0 + 20), y2 = std::to_string((k / 80) * 1000.0 + 10);
    s += group(0, "CIRCLE") + group(8, "0") + group(10, x) + group(20, y) + group(40, std::to_string(kHonestRadius));
    s += group(0, "LINE") + group(8, "0") + group(10, x) + group(20, y) + group(11, x2) + group(21, y2);
    s += group(0, "ARC") + group(8, "0") + group(10, x) + group(20, y) + group(40, "7.5") + group(50, "10") +
         group(51, "200");
    s += group(0, "LWPOLYLINE") + group(8, "0") + group(90, "3") + group(70, "1") + group(10, x) + group(20, y) +
         group(42, "0.4142") + group(10, x2) + group(20, y) + group(10, x2) + group(20, y2);
  }
  return s + group(0, "ENDSEC") + group(0, "EOF");
}

inline std::string honestCirclesGCode() {
  std::string s = "G21\nG90\n";
  for (int k = 0; k < kHonestCircles; ++k) {
    const std::string x = std::to_string((k % 80) * 1000), y = std::to_string((k / 80) * 1000);
    s += "G0 X" + x + " Y" + y + "\nG2 X" + x + " Y" + y + " I2500 J0\nG1 X" + x + " Y" + y + "\n";
  }
  return s;
}

}  // namespace k7mtest

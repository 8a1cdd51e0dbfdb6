#pragma once
// A large drawing for benchmarks and GUI tests: a DXF of lines, circles, arcs and closed
// polylines, one in each cell of a square grid over 10 m x 10 m, none touching another (the
// import keeps each one a contour of its own).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

namespace k7mtest {

inline constexpr double kDrawing10mSide = 10000.0;  // mm

// Writes `entities` entities into folder/name and returns the file's path.
inline std::filesystem::path writeDrawing10m(const std::filesystem::path& folder, int entities,
                                             const std::string& name = "drawing10m.dxf") {
  const std::filesystem::path file = folder / name;
  std::ofstream out(file);
  const auto num = [&out](double v) {
    char buf[32];
    out.write(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3).ptr - buf);
    out << '\n';
  };
  const int columns = std::max(2, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(entities)))));
  const double pitch = (kDrawing10mSide - 20.0) / (columns - 1);
  out << "0\nSECTION\n2\nENTITIES\n";
  for (int i = 0; i < entities; ++i) {
    const double x = (i % columns) * pitch, y = (i / columns) * pitch;
    switch (i % 4) {
      case 0:
        out << "0\nLINE\n8\n0\n10\n", num(x), out << "20\n", num(y), out << "11\n", num(x + 20), out << "21\n",
            num(y + 10);
        break;
      case 1:
        out << "0\nCIRCLE\n8\n0\n10\n", num(x + 10), out << "20\n", num(y + 10), out << "40\n8\n";
        break;
      case 2:
        out << "0\nARC\n8\n0\n10\n", num(x + 10), out << "20\n", num(y + 10), out << "40\n8\n50\n0\n51\n270\n";
        break;
      default:
        out << "0\nLWPOLYLINE\n8\n0\n90\n4\n70\n1\n10\n", num(x + 2), out << "20\n", num(y + 2), out << "10\n",
            num(x + 18), out << "20\n", num(y + 2), out << "10\n", num(x + 18), out << "20\n", num(y + 18),
            out << "10\n", num(x + 2), out << "20\n", num(y + 18);
        break;
    }
  }
  out << "0\nENDSEC\n0\nEOF\n";
  return file;
}

}  // namespace k7mtest

#pragma once
// The opening benchmarks' drawing: a DXF of 100k LINE entities written into a folder.
#include <filesystem>
#include <fstream>

namespace k7mbench {

// 100k LINE entities: 25k squares of four lines each, or 100k lines apart from each other.
inline std::filesystem::path dxfOf100kEntities(const std::filesystem::path& folder, bool separate) {
  std::filesystem::path f = folder / (separate ? "lines100k.dxf" : "squares100k.dxf");
  std::ofstream out(f);
  out << "0\nSECTION\n2\nENTITIES\n";
  if (separate) {
    for (int i = 0; i < 100000; ++i) {
      const double x = (i % 500) * 6.0, y = (i / 500) * 6.0;
      out << "0\nLINE\n8\n0\n10\n" << x << "\n20\n" << y << "\n30\n0\n11\n" << x + 4 << "\n21\n" << y + 2
          << "\n31\n0\n";
    }
  }
  for (int i = 0; i < (separate ? 0 : 25000); ++i) {
    const double x = (i % 250) * 12.0, y = (i / 250) * 12.0;
    const double xs[5] = {x, x + 10, x + 10, x, x};
    const double ys[5] = {y, y, y + 10, y + 10, y};
    for (int k = 0; k < 4; ++k) {
      out << "0\nLINE\n8\n0\n10\n" << xs[k] << "\n20\n" << ys[k] << "\n30\n0\n11\n" << xs[k + 1] << "\n21\n"
          << ys[k + 1] << "\n31\n0\n";
    }
  }
  out << "0\nENDSEC\n0\nEOF\n";
  return f;
}

}  // namespace k7mbench

// libFuzzer target: any bytes fed to the text record reader, first as the element records of a
// drawing (header line, direction, kind, then the record of that kind, as a contour reads them),
// then value by value with every read kind. The elements of one input share the program's budget
// of what a drawing file may expand to, as the elements of one drawing do.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/core/SerialEng.h"
#include "app/editing/EditableGlyph.h"
#include "app/editing/ExpansionBudget.h"
#include "tests/support/FuzzSupport.h"

namespace {

constexpr int kDrawingFormat = 14;

std::filesystem::path gFile;

void readElements(const std::filesystem::path& file) {
  ExpansionBudget::Shared budget;
  CSerialEng r;
  if (!r.openRead(file)) return;
  for (int i = 0; i < 32; ++i) {
    int direction = 0, kind = 0;
    if (!r.readLine() || !r.readInt(direction) || !r.readInt(kind)) break;
    auto glyph = newEditableGlyph(kind);
    // Contours load their elements fully, or lightly (splines keep their control polygon only).
    if (!glyph || !glyph->load(r, kDrawingFormat, (i & 1) != 0)) break;
  }
  r.closeRead();
}

void readValues(const std::filesystem::path& file) {
  CSerialEng r;
  if (!r.openRead(file)) return;
  for (int i = 0; i < 64; ++i) {
    int n = 0;
    double d = 0, x = 0, y = 0, z = 0, p[6];
    bool b = false;
    std::wstring t;
    std::vector<double> v;
    switch (i % 8) {
      case 0: if (r.readInt(n) && n > 0) r.readDoubles(v, n); break;
      case 1: r.readDouble(d); break;
      case 2: r.readBool(b); break;
      case 3: r.readPoint2(x, y); break;
      case 4: r.readPoint3(x, y, z); break;
      case 5: r.readPose6(p); break;
      case 6: r.readWText(t); break;
      default: r.readLine(); break;
    }
  }
  r.closeRead();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFile = k7mfuzz::scratchFile("records.jwd");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!k7mfuzz::putFile(gFile, data, size)) return 0;
  readElements(gFile);
  readValues(gFile);
  return 0;
}

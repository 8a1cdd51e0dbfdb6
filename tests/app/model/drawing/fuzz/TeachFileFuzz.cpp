// libFuzzer target: any bytes as a teach file; what loads is drawn, converted and saved again
// (into a file of its own: a save keeps the keys of a longer program already in the file). The
// load keeps to the program's own budget of what a file may expand to.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/TeachProgram.h"
#include "tests/support/FuzzSupport.h"

namespace {
std::filesystem::path gIn, gOut;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gIn = k7mfuzz::scratchFile("in.jtd");
  gOut = k7mfuzz::scratchFile("out.jtd");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!k7mfuzz::putFile(gIn, data, size)) return 0;
  CTeachProgram t;
  t.loadTeachFile(gIn);
  std::vector<std::unique_ptr<CGlyContour>> contours;
  t.buildContours(contours, 0x3F, {1.0, 1.0, 1.0, 50.0});
  std::error_code ec;
  std::filesystem::remove(gOut, ec);
  t.saveTeachFile(gOut);
  return 0;
}

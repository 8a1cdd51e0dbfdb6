// libFuzzer target: any bytes as a file for the job engine's contour file reader (the job's contour indices).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "app/planning/engine/GraphNcDataEng.h"
#include "tests/support/FuzzSupport.h"

namespace {
std::filesystem::path gFile;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFile = k7mfuzz::scratchFile("contour.dat");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!k7mfuzz::putFile(gFile, data, size)) return 0;
  std::vector<int> indices;
  if (readContourFile(gFile, indices)) {
    for (int i : indices) {
      if (i < 0) __builtin_trap();
    }
  }
  return 0;
}

// libFuzzer target: any bytes as a file for the job engine's progress record reader.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "app/planning/engine/GraphNcDataEng.h"
#include "tests/support/FuzzSupport.h"

namespace {
std::filesystem::path gFile;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFile = k7mfuzz::scratchFile("progress.ini");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!k7mfuzz::putFile(gFile, data, size)) return 0;
  ProgressRecord record;
  readProgressRecord(gFile, record);
  return 0;
}

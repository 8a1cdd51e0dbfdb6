// libFuzzer target: any bytes as a file for the job engine's contour file reader (the job's contour indices).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/planning/engine/GraphNcDataEng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("k7m-fuzz-contour-" + std::to_string(::getpid()));
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::vector<int> indices;
  if (readContourFile(file, indices)) {
    for (int i : indices) {
      if (i < 0) __builtin_trap();
    }
  }
  return 0;
}

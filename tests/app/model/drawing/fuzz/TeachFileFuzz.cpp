// libFuzzer target: any bytes as a teach file; what loads is drawn, converted and saved again.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/TeachProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("k7m-fuzz-teachfile-" + std::to_string(::getpid()));
  static const bool made = std::filesystem::create_directories(dir) || true;
  (void)made;
  const std::filesystem::path file = dir / "in.jtd";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CTeachProgram t;
  t.loadTeachFile(file);
  std::vector<std::unique_ptr<CGlyContour>> contours;
  t.buildContours(contours, 0x3F, {1.0, 1.0, 1.0, 50.0});
  t.saveTeachFile(dir / "out.jtd");
  return 0;
}

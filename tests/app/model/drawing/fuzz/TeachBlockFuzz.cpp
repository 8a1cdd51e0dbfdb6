// libFuzzer target: the first byte picks a format number, the rest is the teach block of a text
// record file; what reads is converted into contours.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/core/SerialEng.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/TeachProgram.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("k7m-fuzz-teachblock-" + std::to_string(::getpid()));
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "KSevFlie\r\n";
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    out << "\r\neof\r\n";
  }
  CSerialEng r;
  if (!r.openRead(file)) return 0;
  CTeachProgram t;
  if (t.read(r, data[0] % 16)) {
    std::vector<std::unique_ptr<CGlyContour>> contours;
    t.buildContours(contours, 0x08, {0.0, 0.0, 0.0, 50.0});
  }
  r.closeRead();
  return 0;
}

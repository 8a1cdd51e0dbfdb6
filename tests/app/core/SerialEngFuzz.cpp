// libFuzzer target: any bytes fed to the text record reader.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/core/SerialEng.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("k7m-fuzz-serialeng-" + std::to_string(::getpid()));
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  CSerialEng r;
  if (!r.openRead(file)) return 0;
  // Walk the file with every read kind, the way the document readers do.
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
  return 0;
}

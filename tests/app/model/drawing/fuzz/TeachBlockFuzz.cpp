// libFuzzer target: the first byte picks a format number, the rest is the teach block of a text
// record file; what reads is converted into contours. The block is read within the program's own
// budget of what a drawing file may expand to, as a drawing's read does.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "app/core/SerialEng.h"
#include "app/editing/ExpansionBudget.h"
#include "app/model/drawing/GlyContour.h"
#include "app/model/drawing/TeachProgram.h"
#include "tests/support/FuzzSupport.h"

namespace {
std::filesystem::path gFile;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gFile = k7mfuzz::scratchFile("teachblock.jwd");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string bytes = "KSevFlie\r\n";
  bytes.append(reinterpret_cast<const char*>(data + 1), size - 1);
  bytes += "\r\neof\r\n";
  if (!k7mfuzz::putFile(gFile, bytes)) return 0;
  CSerialEng r;
  if (!r.openRead(gFile)) return 0;
  CTeachProgram t;
  bool read = false;
  {
    ExpansionBudget::Shared budget;
    read = t.read(r, data[0] % 16) && !budget.spent();
  }
  if (read) {
    std::vector<std::unique_ptr<CGlyContour>> contours;
    t.buildContours(contours, 0x08, {0.0, 0.0, 0.0, 50.0});
  }
  r.closeRead();
  return 0;
}

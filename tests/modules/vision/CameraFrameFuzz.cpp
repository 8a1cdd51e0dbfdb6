// The V4L2 driver's frame conversion on what a device may report: the format, size and row pitch
// (the first 13 bytes) and the frame's bytes (the rest).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "modules/vision/FrameConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 13) return 0;
  static const uint32_t formats[] = {vision::kFormatGrey, vision::kFormatYuyv, vision::fourcc('M', 'J', 'P', 'G'), 0};
  vision::DeviceFrameLayout layout;
  layout.format = formats[data[0] % 4];
  int32_t width = 0, height = 0;
  std::memcpy(&width, data + 1, 4);
  std::memcpy(&height, data + 5, 4);
  std::memcpy(&layout.bytesPerLine, data + 9, 4);
  // Mostly sizes a frame of these bytes could have; sometimes anything.
  layout.width = data[0] & 0x80 ? width : static_cast<int>(static_cast<uint32_t>(width) % 512);
  layout.height = data[0] & 0x80 ? height : static_cast<int>(static_cast<uint32_t>(height) % 512);
  if (!(data[0] & 0x40)) layout.bytesPerLine %= 2048;
  std::vector<uint8_t> out;
  bool colour = false;
  if (vision::convertDeviceFrame(layout, data + 13, size - 13, out, colour)) {
    const size_t expected = static_cast<size_t>(layout.width) * static_cast<size_t>(layout.height) * (colour ? 3 : 1);
    if (out.size() != expected) __builtin_trap();
  } else if (!out.empty()) {
    __builtin_trap();
  }
  return 0;
}

// The RM500 serial frame checks and payload, the command reply and the result frame on
// arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modules/vision/VisionFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (*vision::checkRm500Frame(data, size) == '\0') {
    vision::rm500Acknowledgement(data);
    vision::Rm500SerialFrame frame;
    vision::decodeRm500Payload(data, size, frame);
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vision::checkRm500CommandReply(text);
  if (*vision::checkRm500ResultFrame(text) == '\0') {
    vision::Rm500Result result;
    vision::decodeRm500Result(text, result);
  }
  return 0;
}

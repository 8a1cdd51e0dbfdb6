// The reply decoders of the vision units (kinds 2, 3 and 4) on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modules/vision/VisionFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  VisionResult r;
  vision::decodeTextReply(reply, r);
  vision::decodeBinaryReply(reply, vision::kBinaryCommand, r);
  vision::decodeTriggerReply(reply, vision::kTriggerText, r);
  return 0;
}

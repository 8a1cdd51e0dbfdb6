// The reply decoders of the vision units (kinds 2, 3 and 4) and their whole-reply rules on
// arbitrary bytes, received in two segments: the first byte tells where the reply is cut.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "modules/vision/VisionFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view first = reply.substr(0, reply.empty() ? 0 : data[0] % (reply.size() + 1));
  for (std::string_view part : {first, reply}) {
    vision::holdsCarriageReturn(part);
    vision::isWholeBinaryReply(part, vision::kBinaryCommand);
    vision::isWholeTriggerReply(part, vision::kTriggerText);
  }
  VisionResult r;
  vision::decodeTextReply(reply, r);
  vision::decodeBinaryReply(reply, vision::kBinaryCommand, r);
  vision::decodeTriggerReply(reply, vision::kTriggerText, r);
  return 0;
}

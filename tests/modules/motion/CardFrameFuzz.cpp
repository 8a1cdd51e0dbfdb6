// libFuzzer target: frames and words from the card or a laser, whatever their bytes. A request
// that decodes goes to a virtual card of its own (no state carried from one input to the next).
#include <cstddef>
#include <cstdint>

#include "modules/motion/HalAPI/CardFrameCodec.h"
#include "modules/motion/HalAPI/LaserProtocolAdapters.h"
#include "modules/motion/VirtualCard/VCardK7.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  CDataBuffer buffer;
  if (buffer.assign(data, size)) {
    CardWords words;
    uint32_t expected = 0;
    CTorvModbus::instance()->decode(buffer, words, expected);
  }
  CardWords request;
  uint32_t sequence = 0;
  if (decodeCardRequest(data, size, request, sequence) == kCodecOk) {
    CVCardK7 card(VCardOptions{0, true});
    CardWords reply;
    card.execute(request, reply);
    card.tick();
  }
  const LaserBytes line(data, data + size);
  for (int type = 1; type <= 3; ++type) {
    ILaserProtocolAdapter* a = laserProtocolAdapter(type);
    a->checkShutterReply(line, true);
    a->checkPowerReply(line);
    LaserValue value;
    a->readReply8(value, line);
    a->readReply14(value, line);
    a->readReply16(value, line);
  }
  return 0;
}

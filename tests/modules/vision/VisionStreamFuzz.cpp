// libFuzzer target of the vision links' receive loop on scripted bytes in pieces of random sizes
// (the first five input bytes choose them): a reply is read on until the link's whole-reply rule
// holds (a carriage return for kind 2 and the RM500, the binary header and positions of kind 3,
// the trigger echo and records of kind 4), it fills the buffer or the peer stops; then it is
// decoded as the link does. The RM500's serial reads (one frame per read) take the pieces.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "modules/vision/EnthNetServ.h"
#include "modules/vision/RM500Schedule.h"
#include "modules/vision/VisionFrames.h"
#include "tests/support/ScriptedBytes.h"

namespace {

using k7mfuzz::ScriptedBytes;
using vision::CEnthNetServ;

// One reply as the link reads it: a first receive, then the rest until it is whole.
std::string readReply(std::string_view bytes, uint32_t seed, std::size_t maxPiece, const CEnthNetServ::ReplyComplete& whole,
                      std::size_t capacity) {
  ScriptedBytes source(bytes, seed, maxPiece, (seed & 1) != 0);
  std::vector<char> buffer(capacity);
  std::size_t got = 0;
  std::string reply;
  if (source.receive(buffer.data(), capacity, 1000, got) != 0 || got == 0) return reply;
  reply.assign(buffer.data(), got);
  CEnthNetServ::collectReply(reply, whole, source, std::chrono::steady_clock::now() + std::chrono::seconds(1), capacity,
                             buffer);
  // What came, in order, no more than the buffer holds; unless whole or full, everything came.
  if (reply.size() > capacity || bytes.substr(0, reply.size()) != reply) __builtin_trap();
  if (!whole(reply) && reply.size() < capacity && reply.size() < bytes.size()) __builtin_trap();
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, 4);
  const std::size_t maxPiece = 1 + data[4] % 128;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 5, size - 5);
  const std::size_t capacity = 1 + (seed >> 8) % CEnthNetServ::kBufferSize;

  // RM500 over Ethernet: the command reply, then the result frame.
  const std::string command = readReply(bytes, seed, maxPiece, vision::holdsCarriageReturn, capacity);
  vision::checkRm500CommandReply(command);
  const std::string frame = readReply(bytes, seed ^ 0x5a5a5a5a, maxPiece, vision::holdsCarriageReturn, capacity);
  VisionResult result;
  if (vision::CRM500Schedule::takeResultFrame(frame, result) != (result.errorCode == 0)) __builtin_trap();

  // Vision units of kinds 2, 3 and 4.
  VisionResult unit;
  vision::decodeTextReply(readReply(bytes, seed, maxPiece, vision::holdsCarriageReturn, capacity), unit);
  const std::string binary = readReply(
      bytes, seed, maxPiece, [](std::string_view b) { return vision::isWholeBinaryReply(b, vision::kBinaryCommand); },
      capacity);
  vision::decodeBinaryReply(binary, vision::kBinaryCommand, unit);
  const std::string trigger = readReply(
      bytes, seed, maxPiece, [](std::string_view b) { return vision::isWholeTriggerReply(b, vision::kTriggerText); },
      capacity);
  vision::decodeTriggerReply(trigger, vision::kTriggerText, unit);

  // RM500 over the serial line: each read is a frame; a sound one is acknowledged and decoded.
  ScriptedBytes serial(bytes, seed, maxPiece, true);
  std::vector<uint8_t> buffer(vision::CRM500Schedule::kSerialBufferSize);
  for (;;) {
    std::size_t got = 0;
    if (serial.receive(buffer.data(), buffer.size(), 0, got) != 0 || got == 0) break;
    if (*vision::checkRm500Frame(buffer.data(), got) != '\0') continue;
    if (got >= 8) vision::rm500Acknowledgement(buffer.data());
    VisionResult r;
    if (vision::CRM500Schedule::takeSerialFrame(buffer.data(), got, r) != (r.errorCode == 0)) __builtin_trap();
  }
  return 0;
}

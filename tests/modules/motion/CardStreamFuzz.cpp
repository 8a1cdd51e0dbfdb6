// libFuzzer target of the loops that cut the motion module's incoming bytes into frames: the
// virtual card's request framing, the card link's TCP reply and a laser source's reply line,
// each fed scripted bytes in pieces of random sizes (the first five input bytes choose the piece
// sizes and the pauses between pieces). The input's bytes go through as they are; the requests
// and replies made of them (frames with their marks kept to the frame starts) must come out
// exactly as they went in, whatever the pieces.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "modules/motion/Core/LaserLinks.h"
#include "modules/motion/HalAPI/CardFrameCodec.h"
#include "modules/motion/HalAPI/TorvHalAPI.h"
#include "modules/motion/VirtualCard/VCNet.h"
#include "tests/support/ScriptedBytes.h"

namespace {

using k7mfuzz::PieceSizes;
using k7mfuzz::ScriptedBytes;

bool wellFormed(const uint8_t* f, std::size_t n) {
  return n >= kCardFrameHeader && n <= kCardBufferSize && f[2] == kFrameMark0 && f[3] == kFrameMark1 &&
         n == kCardFrameHeader + readLe16(f);
}

// Frames made of the bytes: a data length, the marks, eight header bytes and the data, no byte
// equal to the first mark anywhere but at the frame's start.
std::vector<std::string> framesOf(std::string_view bytes) {
  std::vector<std::string> frames;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t length = static_cast<uint8_t>(bytes[at++]) % 48;
    std::string f(kCardFrameHeader + length, '\0');
    f[0] = static_cast<char>(length);
    f[2] = static_cast<char>(kFrameMark0);
    f[3] = static_cast<char>(kFrameMark1);
    for (std::size_t i = 4; i < f.size() && at < bytes.size(); ++i) {
      const char c = bytes[at++];
      f[i] = static_cast<uint8_t>(c) == kFrameMark0 ? '\0' : c;
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string all;
  for (const auto& p : parts) all += p;
  return all;
}

// The virtual card's framing: pieces with pauses of up to 160 ms (beyond 100 ms a cut request
// is dropped).
void requestStream(std::string_view bytes, uint32_t seed, std::size_t maxPiece, int pauseStep) {
  CardRequestStream stream;
  PieceSizes pieces(seed, maxPiece);
  int64_t now = 0;
  std::vector<uint8_t> frame;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min(pieces.next(), bytes.size() - at);
    stream.append(reinterpret_cast<const uint8_t*>(bytes.data() + at), n, now);
    at += n;
    while (stream.next(frame, now))
      if (!wellFormed(frame.data(), frame.size())) __builtin_trap();
    if (stream.size() >= 2 * kCardBufferSize + maxPiece) __builtin_trap();
    now += pauseStep;
  }
  // Whole requests in pieces without pauses come out as they went in.
  const std::vector<std::string> sent = framesOf(bytes);
  const std::string script = joined(sent);
  CardRequestStream whole;
  PieceSizes again(seed, maxPiece);
  std::size_t got = 0;
  for (std::size_t at = 0; at < script.size();) {
    const std::size_t n = std::min(again.next(), script.size() - at);
    whole.append(reinterpret_cast<const uint8_t*>(script.data() + at), n, 0);
    at += n;
    while (whole.next(frame, 0)) {
      if (got >= sent.size() || std::string(frame.begin(), frame.end()) != sent[got]) __builtin_trap();
      ++got;
    }
  }
  if (got != sent.size() || !whole.empty()) __builtin_trap();
}

// The card link's TCP replies.
void cardReplies(std::string_view bytes, uint32_t seed, std::size_t maxPiece, bool closeAtEnd) {
  {
    ScriptedBytes source(bytes, seed, maxPiece, closeAtEnd);
    std::vector<uint8_t> pending;
    CDataBuffer frame;
    for (int calls = 0;; ++calls) {
      if (calls > 100000) __builtin_trap();  // every call consumes bytes or ends
      const std::size_t before = source.position() + pending.size();
      const int r = receiveCardReply(pending, frame, source, 1000);
      if (r != 0) break;
      if (frame.length() > kCardBufferSize || pending.size() >= 2 * kCardBufferSize) __builtin_trap();
      if (source.done() && pending.empty() && frame.length() == 0) break;
      if (source.position() + pending.size() == before && frame.length() == 0) __builtin_trap();
    }
  }
  const std::vector<std::string> sent = framesOf(bytes);
  const std::string script = joined(sent);
  ScriptedBytes source(script, seed, maxPiece, false);
  std::vector<uint8_t> pending;
  CDataBuffer frame;
  for (const std::string& want : sent) {
    if (receiveCardReply(pending, frame, source, 1000) != 0) __builtin_trap();
    if (std::string_view(reinterpret_cast<const char*>(frame.data()), frame.length()) != want) __builtin_trap();
  }
  if (receiveCardReply(pending, frame, source, 1000) != platform::kSockTimedOut || !pending.empty()) __builtin_trap();
}

// A laser source's reply: one line up to its CR, at most 2000 bytes, a prefix of what came.
void laserReply(std::string_view bytes, uint32_t seed, std::size_t maxPiece, bool closeAtEnd) {
  ScriptedBytes source(bytes, seed, maxPiece, closeAtEnd);
  std::vector<uint8_t> reply;
  const int r = receiveLaserReply(reply, source, 1000);
  if (bytes.empty()) {
    if (r != (closeAtEnd ? 0 : platform::kSockTimedOut) || !reply.empty()) __builtin_trap();
    return;
  }
  if (r != 0 || reply.size() > 2000 || reply.empty()) __builtin_trap();
  if (std::memcmp(reply.data(), bytes.data(), reply.size()) != 0) __builtin_trap();
  const bool hasCr = std::memchr(reply.data(), '\r', reply.size()) != nullptr;
  if (!hasCr && reply.size() < 2000 && reply.size() < bytes.size()) __builtin_trap();
  // Nothing beyond the piece that brought the CR.
  const std::size_t cr = std::string_view(reinterpret_cast<const char*>(reply.data()), reply.size()).find('\r');
  if (hasCr && reply.size() - cr > maxPiece) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, 4);
  const std::size_t maxPiece = 1 + data[4] % 128;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 5, size - 5);
  requestStream(bytes, seed, maxPiece, static_cast<int>(seed >> 24) % 161);
  cardReplies(bytes, seed, maxPiece, (seed & 1) != 0);
  laserReply(bytes, seed, maxPiece, (seed & 2) != 0);
  return 0;
}

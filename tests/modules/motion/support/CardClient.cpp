/*
 * Exchanges framed card messages over a loopback TCP socket for the tests. A request is encoded
 * with a sequence number, sent whole, and answered by one frame that is collected by its length
 * field and then decoded. Connect has to succeed before anything is sent. Failures come back as
 * false or as empty results.
 */
#include "tests/modules/motion/support/CardClient.h"

#include <chrono>

namespace cardtest {

bool readFrame(int fd, std::vector<uint8_t>& frame, int timeoutMs) {
  frame.clear();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t byte[kCardBufferSize];
  for (;;) {
    // The target grows in two stages: with a length field of 8, it is 12 bytes until the header is
    // in, then 20.
    std::size_t need = kCardFrameHeader;
    if (frame.size() >= kCardFrameHeader) need = kCardFrameHeader + readLe16(frame.data());
    if (frame.size() >= need) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    std::size_t got = 0;
    // Read no further than this frame.
    if (platform::receiveSome(fd, byte, need - frame.size(), static_cast<int>(left.count()), got) != 0 || got == 0)
      return false;
    frame.insert(frame.end(), byte, byte + got);
  }
}

std::vector<uint8_t> encodeFrame(const CardWords& words, uint32_t sequence) {
  CDataBuffer buffer;
  if (CTorvModbus::instance()->encode(words, buffer, sequence) != kCodecOk) return {};
  return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.length());
}

bool CardClient::connect(uint16_t port, int timeoutMs) {
  return platform::tcpConnect(socket_, platform::loopbackAddress(), port, timeoutMs) == 0;
}

bool CardClient::sendBytes(const std::vector<uint8_t>& bytes) {
  return platform::sendAll(socket_.fd(), bytes.data(), bytes.size(), 2000) == 0;
}

bool CardClient::readReply(CardWords& reply, uint32_t& sequence, int timeoutMs) {
  std::vector<uint8_t> frame;
  if (!readFrame(socket_.fd(), frame, timeoutMs)) return false;
  CDataBuffer buffer;
  buffer.assign(frame.data(), frame.size());
  sequence = readLe32(frame.data() + 4);
  // Decoding is given the frame's own number, so matching the reply to a request is left to call.
  uint32_t expected = sequence;
  return CTorvModbus::instance()->decode(buffer, reply, expected) == kCodecOk;
}

bool CardClient::call(const CardWords& request, CardWords& reply, int timeoutMs) {
  // The number is used up even if the call fails: after a time-out on 1000, the next call uses
  // 1001 and rejects a late reply to 1000.
  const uint32_t seq = sequence_++;
  if (!sendBytes(encodeFrame(request, seq))) return false;
  uint32_t got = 0;
  return readReply(reply, got, timeoutMs) && got == seq;
}

CardWords CardClient::ask(const CardWords& request, int timeoutMs) {
  CardWords reply;
  // A reply with the wrong sequence number has already filled the words, so they are dropped here.
  if (!call(request, reply, timeoutMs)) reply.clear();
  return reply;
}

}  // namespace cardtest

// libFuzzer target of the echo reply check of the ping: scripted bytes cut into datagrams of
// random sizes (the first five input bytes choose them, the echo's identifier and sequence number
// and the socket kind), each checked as an answer from the pinged address or another one. An
// answer made for the echo is always taken, with its header of any length.
#include <netinet/ip_icmp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/Ping.h"
#include "tests/support/ScriptedBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  uint32_t seed;
  std::memcpy(&seed, data, 4);
  const std::size_t maxPiece = 1 + data[4] % 128;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 5, size - 5);
  const bool raw = (seed & 1) != 0;
  const uint16_t id = static_cast<uint16_t>(seed >> 8);
  const uint16_t seq = static_cast<uint16_t>(seed >> 16);
  const uint32_t addr = 0x0100007F;
  k7mfuzz::ScriptedBytes datagrams(bytes, seed, maxPiece, true);
  uint8_t packet[2048];
  for (;;) {
    std::size_t got = 0;
    if (datagrams.receive(packet, sizeof packet, 0, got) != 0 || got == 0) break;
    platform::isEchoReply(packet, got, raw, addr, addr, id, seq);
    if (platform::isEchoReply(packet, got, raw, addr + 1, addr, id, seq)) __builtin_trap();
  }
  // The answer to the echo, after an IP header of 20 to 60 bytes on a raw socket.
  const std::size_t header = raw ? 4 * (5 + (seed >> 24) % 11) : 0;
  std::vector<uint8_t> answer(header + 8 + bytes.size() % 64, 0);
  if (raw) answer[0] = static_cast<uint8_t>(0x40 | header / 4);
  answer[header] = ICMP_ECHOREPLY;
  answer[header + 4] = static_cast<uint8_t>(id >> 8);
  answer[header + 5] = static_cast<uint8_t>(id);
  answer[header + 6] = static_cast<uint8_t>(seq >> 8);
  answer[header + 7] = static_cast<uint8_t>(seq);
  if (!platform::isEchoReply(answer.data(), answer.size(), raw, addr, addr, id, seq)) __builtin_trap();
  answer[header] = ICMP_ECHO;
  if (platform::isEchoReply(answer.data(), answer.size(), raw, addr, addr, id, seq)) __builtin_trap();
  return 0;
}

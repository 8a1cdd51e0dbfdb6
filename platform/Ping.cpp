/*
 * Counts how many echo requests a host answers. ping() picks the way to ask: a datagram ICMP
 * socket, then a raw one, then TCP connections. On an ICMP socket each echo is built, sent and
 * awaited by echoOnce, which passes whatever arrives to isEchoReply until one packet matches or
 * the time runs out. The sequence counter is shared by all calls in the process, so a late answer
 * to an earlier echo is not taken for the current one.
 */
#include "platform/Ping.h"

#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "platform/Socket.h"

namespace platform {
namespace {

// Internet checksum: adds the data as big-endian 16-bit words, folds the carries back in and
// inverts the result. The header 08 00 00 00 00 01 00 01 sums to 0x0802 and gives 0xF7FD.
uint16_t icmpChecksum(const uint8_t* data, std::size_t length) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2) sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  // An odd last byte counts as the high half of a word padded with zero.
  if (length & 1) sum += static_cast<uint32_t>(data[length - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

std::atomic<uint16_t> nextSequence{1};

// One echo on an open ICMP socket; true when the matching answer came within the time-out.
bool echoOnce(int fd, bool raw, uint32_t addr, uint16_t id, int payloadBytes, int timeoutMs) {
  const uint16_t seq = nextSequence.fetch_add(1);
  // The vector starts zeroed, which the checksum needs: its own field, bytes 2 and 3, must be 0
  // while the sum is taken.
  std::vector<uint8_t> packet(8 + static_cast<std::size_t>(payloadBytes), 0);
  packet[0] = ICMP_ECHO;
  packet[4] = static_cast<uint8_t>(id >> 8);
  packet[5] = static_cast<uint8_t>(id);
  packet[6] = static_cast<uint8_t>(seq >> 8);
  packet[7] = static_cast<uint8_t>(seq);
  // The payload repeats the letters a to w.
  for (std::size_t i = 8; i < packet.size(); ++i) packet[i] = static_cast<uint8_t>('a' + (i - 8) % 23);
  const uint16_t sum = icmpChecksum(packet.data(), packet.size());
  packet[2] = static_cast<uint8_t>(sum >> 8);
  packet[3] = static_cast<uint8_t>(sum);

  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr;
  if (::sendto(fd, packet.data(), packet.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0)
    return false;

  // One deadline covers the whole wait, so unrelated packets cannot prolong it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t reply[2048];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    if (waitReadable(fd, static_cast<int>(left.count())) != 1) return false;
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = ::recvfrom(fd, reply, sizeof reply, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n <= 0) continue;
    // A packet that does not match is dropped and the wait goes on with the time left.
    if (isEchoReply(reply, static_cast<std::size_t>(n), raw, from.sin_addr.s_addr, addr, id, seq)) return true;
  }
}

}  // namespace

bool isEchoReply(const uint8_t* packet, std::size_t size, bool raw, uint32_t from, uint32_t addr, uint16_t id,
                 uint16_t seq) {
  std::size_t offset = 0;
  if (raw) {
    if (size < 20) return false;
    // The low four bits of the first byte give the IP header length in 32-bit words: 0x45 means 5
    // * 4 = 20 bytes, and options make it longer.
    offset = static_cast<std::size_t>(packet[0] & 0x0F) * 4;
  }
  // The eight bytes of the ICMP header must be there before its fields are read.
  if (size < offset + 8) return false;
  const uint8_t* icmp = packet + offset;
  if (from != addr || icmp[0] != ICMP_ECHOREPLY) return false;
  const uint16_t rseq = static_cast<uint16_t>(icmp[6] << 8 | icmp[7]);
  const uint16_t rid = static_cast<uint16_t>(icmp[4] << 8 | icmp[5]);
  // An unprivileged socket gets its own identifier from the system.
  return rseq == seq && (!raw || rid == id);
}

int ping(uint32_t addrNetOrder, int echoes, int timeoutMs, int payloadBytes, int fallbackTcpPort) {
  // With the 8-byte header a request is at most 1032 bytes, so its answer fits echoOnce's buffer
  // even behind a 60-byte IP header.
  payloadBytes = std::clamp(payloadBytes, 0, 1024);
  timeoutMs = std::max(timeoutMs, 1);
  bool raw = false;
  SocketHandle s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
  if (!s.valid()) {
    s.reset(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    raw = s.valid();
  }
  int answered = 0;
  if (s.valid()) {
    // Only the low 16 bits of the pid fit the field: 70000 becomes 4464.
    const uint16_t id = static_cast<uint16_t>(::getpid());
    for (int i = 0; i < echoes; ++i) {
      if (echoOnce(s.fd(), raw, addrNetOrder, id, payloadBytes, timeoutMs)) ++answered;
    }
    return answered;
  }
  // -1 means that nothing could be tried, unlike 0, where no echo was answered.
  if (fallbackTcpPort <= 0 || fallbackTcpPort > 65535) return -1;
  for (int i = 0; i < echoes; ++i) {
    SocketHandle c;
    int r = tcpConnect(c, addrNetOrder, static_cast<uint16_t>(fallbackTcpPort), timeoutMs);
    // A refusal also proves that the host is reachable, since something there had to reject the
    // connection.
    if (r == 0 || r == kSockErrorBase + ECONNREFUSED) ++answered;
  }
  return answered;
}

}  // namespace platform

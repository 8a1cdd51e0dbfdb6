#pragma once
// ICMP echo ("ping") of an IPv4 address.
#include <cstddef>
#include <cstdint>

namespace platform {

// Sends `echoes` echo requests carrying `payloadBytes` bytes (at most 1024) one after the other,
// waiting up to timeoutMs for each answer, and returns how many were answered. It uses an
// unprivileged ICMP socket, else a raw socket when the process may open one; when neither is
// allowed and fallbackTcpPort is above 0, each echo is a TCP connection attempt to that port,
// an accepted or refused connection counting as an answer. -1 when no way to ping exists.
int ping(uint32_t addrNetOrder, int echoes, int timeoutMs, int payloadBytes = 32, int fallbackTcpPort = 0);

// Whether a received packet of `size` bytes (raw: with its IP header) from `from` answers the
// echo (id, seq) sent to `addr`; an unprivileged socket's identifier is the system's own.
bool isEchoReply(const uint8_t* packet, std::size_t size, bool raw, uint32_t from, uint32_t addr, uint16_t id,
                 uint16_t seq);

}  // namespace platform

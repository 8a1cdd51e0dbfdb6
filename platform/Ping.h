#pragma once
// ICMP echo ("ping") of an IPv4 address.
#include <cstdint>

namespace platform {

// Sends `echoes` echo requests carrying `payloadBytes` bytes (at most 1024) one after the other,
// waiting up to timeoutMs for each answer, and returns how many were answered. It uses an
// unprivileged ICMP socket, else a raw socket when the process may open one; when neither is
// allowed and fallbackTcpPort is above 0, each echo is a TCP connection attempt to that port,
// an accepted or refused connection counting as an answer. -1 when no way to ping exists.
int ping(uint32_t addrNetOrder, int echoes, int timeoutMs, int payloadBytes = 32, int fallbackTcpPort = 0);

}  // namespace platform

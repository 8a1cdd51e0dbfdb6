#pragma once
// The computer's network adapters with their IPv4 addresses and hardware addresses.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Ipv4Interface {
  uint32_t address = 0;  // network byte order
  uint32_t mask = 0;     // network byte order
};

struct NetAdapter {
  std::string name;
  bool loopback = false;
  bool up = false;
  bool hasHardwareAddress = false;
  std::array<uint8_t, 6> hardwareAddress{};
  std::vector<Ipv4Interface> ipv4;
};

// Every adapter in the order the system lists them; empty when the list cannot be read.
std::vector<NetAdapter> listNetAdapters();

// Number of IPv4 addresses of all adapters whose own network (address AND its mask) equals
// `network` (network byte order).
int countAddressesOnNetwork(const std::vector<NetAdapter>& adapters, uint32_t network);

// The hardware address of the first adapter that is not the loopback and has a non-zero one,
// as "%02X:%02X:%02X:%02X:%02X:%02X"; empty when there is none.
std::string firstHardwareAddressText(const std::vector<NetAdapter>& adapters);

}  // namespace platform

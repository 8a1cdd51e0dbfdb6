/*
 * Collects the network interfaces from getifaddrs() into one record per name, then answers
 * questions from that list without asking the system again. A failed query gives an empty list,
 * for which the count is 0 and the hardware address text is empty.
 */
#include "platform/NetAdapters.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>

namespace platform {

std::vector<NetAdapter> listNetAdapters() {
  std::vector<NetAdapter> adapters;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return adapters;
  // getifaddrs() reports an entry per address, so entries of one name are merged here. The
  // reference returned holds only until the next adapter is added, as the vector may move.
  auto adapterNamed = [&](const char* name) -> NetAdapter& {
    for (auto& a : adapters) {
      if (a.name == name) return a;
    }
    adapters.push_back(NetAdapter{});
    adapters.back().name = name;
    return adapters.back();
  };
  for (ifaddrs* p = list; p; p = p->ifa_next) {
    if (!p->ifa_name) continue;
    NetAdapter& a = adapterNamed(p->ifa_name);
    a.loopback = (p->ifa_flags & IFF_LOOPBACK) != 0;
    a.up = (p->ifa_flags & IFF_UP) != 0;
    // An interface without an address is still listed, with its flags.
    if (!p->ifa_addr) continue;
    if (p->ifa_addr->sa_family == AF_INET) {
      Ipv4Interface itf;
      itf.address = reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr;
      if (p->ifa_netmask) itf.mask = reinterpret_cast<sockaddr_in*>(p->ifa_netmask)->sin_addr.s_addr;
      a.ipv4.push_back(itf);
    } else if (p->ifa_addr->sa_family == AF_PACKET) {
      const auto* ll = reinterpret_cast<sockaddr_ll*>(p->ifa_addr);
      // Other lengths do not fit the six-byte form and leave hasHardwareAddress unset.
      if (ll->sll_halen == 6) {
        for (int i = 0; i < 6; ++i) a.hardwareAddress[i] = ll->sll_addr[i];
        a.hasHardwareAddress = true;
      }
    }
  }
  freeifaddrs(list);
  return adapters;
}

int countAddressesOnNetwork(const std::vector<NetAdapter>& adapters, uint32_t network) {
  int count = 0;
  for (const auto& a : adapters) {
    for (const auto& itf : a.ipv4) {
      // Address and mask are in network byte order, so `network` must be as well. Loopback and
      // inactive adapters count too.
      if ((itf.address & itf.mask) == network) ++count;
    }
  }
  return count;
}

std::string firstHardwareAddressText(const std::vector<NetAdapter>& adapters) {
  for (const auto& a : adapters) {
    if (a.loopback || !a.hasHardwareAddress) continue;
    bool zero = true;
    for (uint8_t b : a.hardwareAddress) zero = zero && b == 0;
    // An all-zero address identifies no adapter, so the search goes on.
    if (zero) continue;
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", a.hardwareAddress[0], a.hardwareAddress[1],
                  a.hardwareAddress[2], a.hardwareAddress[3], a.hardwareAddress[4], a.hardwareAddress[5]);
    return buf;
  }
  return {};
}

}  // namespace platform

#pragma once
// A fault-injecting proxy on 127.0.0.1 between a card link and a card (TCP upstream). Clients
// reach it over TCP or UDP; each request takes the next scripted fault (none when the script is
// empty): drop it, delay or split the reply, put a stale reply first, answer garbage, or close.
// It can also cut the link until it is restored.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/Socket.h"

namespace cardtest {

struct Fault {
  // HoldForResend (TCP): the reply is held until the client sends the frame again, then sent
  // before that resend is served: a reply later than every receive of the first send, whatever
  // the machine's load.
  enum Kind { Pass, Drop, Delay, Split, StaleFirst, Garbage, Close, Raw, HoldForResend };
  Fault(Kind k = Pass, int delay = 0, int n = 1, std::vector<uint8_t> raw = {})
      : kind(k), delayMs(delay), pieces(n), bytes(std::move(raw)) {}
  Kind kind;
  int delayMs;                 // Delay: before the reply; Split: between the pieces; StaleFirst: between the two
  int pieces;                  // Split
  std::vector<uint8_t> bytes;  // Raw: sent instead of the reply
};

class FaultProxy {
 public:
  enum class Front { Tcp, Udp };
  FaultProxy(uint16_t upstreamPort, Front front = Front::Tcp);
  ~FaultProxy();
  uint16_t port() const { return port_; }
  void script(std::vector<Fault> faults);
  // While cut (TCP front) the link is gone: the client is closed and every request dropped;
  // after it, a new client is served again.
  void cut(bool on) { cut_ = on; }
  int requests() const { return requests_; }
  std::vector<uint32_t> sequences() const;
  // UDP: sends these bytes to the last client from another socket (a foreign sender).
  void sendFromStranger(const std::vector<uint8_t>& bytes);

 private:
  void runTcp();
  void runUdp();
  Fault nextFault();
  bool exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply);

  uint16_t upstreamPort_;
  Front front_;
  platform::SocketHandle listen_;
  platform::SocketHandle upstream_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::deque<Fault> script_;
  std::vector<uint32_t> sequences_;
  std::atomic<int> requests_{0};
  uint32_t lastClientAddr_ = 0;
  uint16_t lastClientPort_ = 0;
};

}  // namespace cardtest

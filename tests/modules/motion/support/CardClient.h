#pragma once
// A plain test client of the card protocol on 127.0.0.1: one request, one reply, with time-outs.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "modules/motion/HalAPI/CardFrameCodec.h"
#include "platform/Socket.h"

namespace cardtest {

inline CardWords cmd(uint32_t code, std::initializer_list<uint32_t> data = {}) {
  CardWords w{code};
  w.insert(w.end(), data.begin(), data.end());
  return w;
}

// Reads one whole frame (12 + length bytes) within the time-out; false on time-out or close.
bool readFrame(int fd, std::vector<uint8_t>& frame, int timeoutMs);

class CardClient {
 public:
  bool connect(uint16_t port, int timeoutMs = 2000);
  void close() { socket_.close(); }
  int fd() const { return socket_.fd(); }
  // Sends the request with a fresh sequence number and reads its reply (words incl. word 0).
  bool call(const CardWords& request, CardWords& reply, int timeoutMs = 2000);
  // The reply words of a call; empty when there was none.
  CardWords ask(const CardWords& request, int timeoutMs = 2000);
  bool sendBytes(const std::vector<uint8_t>& bytes);
  // Waits for one reply frame: words and its sequence number.
  bool readReply(CardWords& reply, uint32_t& sequence, int timeoutMs);
  uint32_t nextSequence() const { return sequence_; }

 private:
  platform::SocketHandle socket_;
  uint32_t sequence_ = 1000;
};

// The frame bytes of a request.
std::vector<uint8_t> encodeFrame(const CardWords& words, uint32_t sequence);

}  // namespace cardtest

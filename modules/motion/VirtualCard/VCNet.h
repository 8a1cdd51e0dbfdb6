#pragma once
// The virtual card's TCP server: listens on 127.0.0.1, serves one loopback client at a time and
// accepts again after a client leaves (or after its owner drops one that went silent). Requests are reassembled from their length field, so a
// request split over several segments, or several requests in one segment, are read correctly.
// A request cut off before its announced length is dropped after a short gap, or as soon as the
// bytes that follow form a whole request of their own.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Socket.h"

// The server's request framing: bytes in as they come, whole requests out. A request is
// kCardFrameHeader bytes and the data length its first two bytes announce, at most
// kCardBufferSize in all, with the frame marks at bytes 2 and 3. Bytes that cannot start one are
// dropped; a request cut off before its announced length is dropped once no byte came for
// kStaleRequestMs, or as soon as the bytes after it form a whole request of their own.
class CardRequestStream {
 public:
  static constexpr int64_t kStaleRequestMs = 100;

  // Bytes that came at nowMs (a steady clock in milliseconds).
  void append(const uint8_t* bytes, std::size_t count, int64_t nowMs);
  // The next whole request into frame (true); false when more bytes are needed.
  bool next(std::vector<uint8_t>& frame, int64_t nowMs);
  // Drops a request that got no byte for kStaleRequestMs.
  void dropStale(int64_t nowMs);
  bool empty() const { return pending_.empty(); }
  std::size_t size() const { return pending_.size(); }
  void clear() { pending_.clear(); }

 private:
  bool dropCutRequest();

  std::vector<uint8_t> pending_;  // bytes of a request not yet complete
  int64_t sinceMs_ = 0;           // when the last byte of an incomplete request came
};

class CVCNet {
 public:
  // What receive() produced.
  enum class Receive { Frame, Idle, Closed, Stopped };

  CVCNet();
  virtual ~CVCNet();
  CVCNet(const CVCNet&) = delete;
  CVCNet& operator=(const CVCNet&) = delete;

  static constexpr int kBacklog = 16;
  // Binds 127.0.0.1:port (0: any free port) and listens.
  bool open(uint16_t port);
  bool listening() const { return listening_; }
  uint16_t port() const { return port_; }
  bool hasClient() const { return clientSocket_.valid(); }
  // Milliseconds since the client connected or last sent a byte.
  int64_t clientSilentMs() const;
  // Another client waits to be accepted.
  bool clientWaiting() const;

  // Waits up to timeoutMs for a client; a peer that is not on the loopback network is closed at
  // once. True when a client is connected.
  bool accept(int timeoutMs);
  // Waits up to timeoutMs for one whole request frame (at most 2000 bytes) from the client.
  Receive receive(std::vector<uint8_t>& frame, int timeoutMs);
  // Sends one reply frame to the client.
  bool send(const uint8_t* bytes, std::size_t count);
  void closeClient();
  // Makes a waiting accept() or receive() return at once (from any thread).
  void wake();
  void close();

 private:
  bool waitFor(int fd, int timeoutMs);  // true when fd is readable; false on time-out or wake

  platform::SocketHandle listenSocket_;
  platform::SocketHandle clientSocket_;
  int wakeFd_ = -1;
  uint16_t port_ = 0;
  bool listening_ = false;
  int64_t lastHeardMs_ = 0;  // when the client connected or last sent a byte
  CardRequestStream requests_;
};

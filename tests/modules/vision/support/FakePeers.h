#pragma once
// Fake vision peers for the tests: a scripted TCP peer on a loopback address (127.0.0.x), able to
// answer well, garbled, short, slow, in pieces, not at all, or by closing the connection.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Socket.h"

namespace vtest {

// What the peer does with one request.
struct PeerAction {
  std::vector<std::string> pieces;  // sent one after the other
  int delayMs = 0;                  // before the first piece
  int pieceDelayMs = 0;             // between pieces
  bool close = false;               // close the connection after sending (or at once)
  bool silent = false;              // send nothing

  static PeerAction reply(std::string bytes) { return {{std::move(bytes)}, 0, 0, false, false}; }
  static PeerAction slow(std::string bytes, int delayMs) { return {{std::move(bytes)}, delayMs, 0, false, false}; }
  static PeerAction closing() { return {{}, 0, 0, true, false}; }
  static PeerAction none() { return {{}, 0, 0, false, true}; }
  static PeerAction split(std::vector<std::string> pieces, int pieceDelayMs) {
    return {std::move(pieces), 0, pieceDelayMs, true, false};
  }
};

class FakeTcpPeer {
 public:
  using Script = std::function<PeerAction(const std::string& request)>;
  // True when the bytes so far make one whole request (default: any bytes).
  using Complete = std::function<bool(const std::string& bytes)>;

  // Listens on address:port (port 0: any free port). Check listening() before use.
  FakeTcpPeer(Script script, uint32_t address, uint16_t port = 0, Complete complete = {});
  explicit FakeTcpPeer(Script script) : FakeTcpPeer(std::move(script), platform::loopbackAddress()) {}
  ~FakeTcpPeer();
  FakeTcpPeer(const FakeTcpPeer&) = delete;
  FakeTcpPeer& operator=(const FakeTcpPeer&) = delete;

  bool listening() const { return listener_.valid(); }
  uint16_t port() const { return port_; }
  uint32_t address() const { return address_; }
  std::vector<std::string> requests();
  int connections() const { return connections_; }
  // Replies carried out to their end (every piece sent) and pushes sent.
  int sent() const { return sent_; }
  void setScript(Script script);
  // Sends bytes unasked to the connected client (queued until one is connected), at once or
  // afterMs from now.
  void push(std::string bytes, int afterMs = 0);

 private:
  void serve();
  void serveClient(platform::SocketHandle& client);

  Script script_;
  Complete complete_;
  uint32_t address_;
  uint16_t port_ = 0;
  platform::SocketHandle listener_;
  std::atomic<bool> running_{true};
  std::atomic<int> connections_{0};
  std::atomic<int> sent_{0};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  struct Push {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };
  std::vector<Push> pushes_;
  std::thread thread_;
};

// 127.0.0.x for x in 2..254 where `port` is free to listen on; 0 when none is.
uint32_t freeLoopbackFor(uint16_t port);

// True when the bytes hold a whole HTTP request (headers and Content-Length body).
bool isWholeHttpRequest(const std::string& bytes);
// The body of an HTTP request.
std::string httpRequestBody(const std::string& bytes);
// An HTTP/1.1 response with Content-Length.
std::string httpResponse(int status, const std::string& body, const std::string& reason = "OK");

}  // namespace vtest

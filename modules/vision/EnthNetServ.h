#pragma once
// The client end of one TCP or UDP conversation with one vision peer. Before it opens a socket
// it checks that the peer answers an echo (ICMP, or a TCP connection attempt to the peer's port
// where ICMP is not allowed); on a PC with several addresses in the camera subnet it binds the
// socket to the camera network card of "File/ipAdd.ini" ("NetParam": "LinkCameraNetCardIP",
// "LinkCameraNetCardMask").
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Socket.h"

namespace vision {

class CEnthNetServ {
 public:
  static constexpr int kUdp = 1;
  static constexpr int kTcp = 0;
  static constexpr std::size_t kBufferSize = 8192;
  static constexpr int kRetryPauseMs = 10;
  // A time-out of 0 or less would wait for ever; it is taken as this.
  static constexpr int kDefaultTimeoutMs = 1000;

  // Reads the camera network card settings.
  CEnthNetServ();

  // Peer, port, time-out (ms), attempts per call, protocol (kUdp; any other value TCP).
  void setParams(const std::wstring& peer, int port, int timeoutMs, int attempts, int protocol);
  // Opens the link; false when the peer does not answer or the socket cannot be set up.
  bool connect();
  // Whether the bytes received so far make a whole reply.
  using ReplyComplete = std::function<bool(std::string_view bytes)>;

  // Sends the request and receives its reply: 0, -2 when the link is not up, -1 when it was
  // never set up, else a link error code (platform/Socket.h). Over TCP with `complete`, the
  // reply is read on until it is whole, the peer closes or the time-out (counted from the send)
  // runs out; what came is the reply. Without it, or over UDP, one receive is the reply.
  int exchange(std::string& reply, std::string_view request, const ReplyComplete& complete = {});
  // Receives one reply without sending; same results, the time-out counted from the call.
  int receive(std::string& reply, const ReplyComplete& complete = {});
  // Appends to `reply` from the source until it is whole, it holds `capacity` bytes, the peer
  // closes, an error or the deadline; `buffer` is the receive buffer (not empty).
  static void collectReply(std::string& reply, const ReplyComplete& complete, platform::ByteSource& source,
                           std::chrono::steady_clock::time_point deadline, std::size_t capacity,
                           std::vector<char>& buffer);
  void close();

  bool isUp() const { return up_; }
  // Owners take the link down after a failed exchange; it stays down until connect().
  void setDown() { up_ = false; }
  bool isSetUp() const { return setUp_; }
  // True when the last connect bound the socket to the camera network card.
  bool isBound() const { return bound_; }
  std::size_t bufferSize() const { return bufferSize_; }
  const std::string& cardAddress() const { return cardAddress_; }
  const std::string& cardMask() const { return cardMask_; }

 private:
  // Appends to `reply` until it is whole, the peer closes, an error or the deadline.
  void receiveRest(std::string& reply, const ReplyComplete& complete, std::chrono::steady_clock::time_point deadline,
                   std::size_t capacity);

  platform::SocketHandle socket_;
  std::string cardAddress_;
  std::string cardMask_;
  int protocol_ = kTcp;
  std::wstring peer_ = L"127.0.0.1";
  int port_ = 10000;
  int timeoutMs_ = 10;
  int attempts_ = 1;
  bool setUp_ = false;
  bool up_ = false;
  bool bound_ = false;
  std::size_t bufferSize_ = kBufferSize;
  std::vector<char> receiveBuffer_;
};

}  // namespace vision

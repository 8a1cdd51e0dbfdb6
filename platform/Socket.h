#pragma once
// Small POSIX socket layer for the links to the card, the laser source and the log service.
// Addresses are IPv4 in network byte order (as in a socket address). Every wait has a time-out;
// errors come back as the codes the link rules expect (socketErrorCode), never as exceptions.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Link error codes of the socket layer.
inline constexpr int kSockNetReset = 10052;      // ENETRESET
inline constexpr int kSockConnAborted = 10053;   // ECONNABORTED
inline constexpr int kSockConnReset = 10054;     // ECONNRESET, EPIPE
inline constexpr int kSockTimedOut = 10060;      // ETIMEDOUT, EAGAIN
inline constexpr int kSockErrorBase = 10000;     // other errors: 10000 + errno

// The link error code of an errno value (0 stays 0).
int socketErrorCode(int err);
// True for the four codes that a link retries within its attempt budget.
bool isRetryableSocketError(int code);

// Owns one socket descriptor.
class SocketHandle {
 public:
  SocketHandle() = default;
  explicit SocketHandle(int fd) : fd_(fd) {}
  ~SocketHandle() { close(); }
  SocketHandle(const SocketHandle&) = delete;
  SocketHandle& operator=(const SocketHandle&) = delete;
  SocketHandle(SocketHandle&& other) noexcept : fd_(other.release()) {}
  SocketHandle& operator=(SocketHandle&& other) noexcept;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);
  void close() { reset(); }

 private:
  int fd_ = -1;
};

// Dotted IPv4 text to an address; false for anything else.
bool parseIPv4(std::string_view text, uint32_t& addrNetOrder);
std::string ipv4Text(uint32_t addrNetOrder);
uint32_t loopbackAddress();           // 127.0.0.1
bool isLoopbackAddress(uint32_t addrNetOrder);  // 127.0.0.0/8
// A dotted address, else the first IPv4 address of a host-name lookup; false when none.
bool resolveIPv4(const std::string& host, uint32_t& addrNetOrder);

// Opens a TCP connection within the time-out (bound to bindAddr:0 first when bindAddr is not
// null). 0 or a link error code; the handle is empty on failure.
int tcpConnect(SocketHandle& out, uint32_t addr, uint16_t port, int timeoutMs,
               const uint32_t* bindAddr = nullptr);
// A UDP socket connected to addr:port, so datagrams from other senders are dropped.
int udpConnect(SocketHandle& out, uint32_t addr, uint16_t port, const uint32_t* bindAddr = nullptr);
// A listening TCP socket on addr:port (port 0: any free port); boundPort gets the port.
int tcpListen(SocketHandle& out, uint32_t addr, uint16_t port, int backlog, uint16_t* boundPort = nullptr);

// Sends every byte within the time-out (per wait); never raises SIGPIPE. 0 or a link error code.
int sendAll(int fd, const void* data, std::size_t length, int timeoutMs);
// Waits up to the time-out for data and receives once. 0 with `received` set (0 when the peer
// closed a stream), or a link error code (kSockTimedOut when nothing came). For datagrams,
// `truncated` (when given) tells that the datagram was larger than the buffer.
int receiveSome(int fd, void* buffer, std::size_t capacity, int timeoutMs, std::size_t& received,
                bool* truncated = nullptr);
// Drops whatever has already arrived on the socket (does not wait).
void discardPending(int fd);
// Waits up to the time-out for the descriptor to become readable: 1 ready, 0 time-out, -1 error.
int waitReadable(int fd, int timeoutMs);

// Where the bytes of a reply come from: a socket, or scripted pieces in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // As receiveSome: up to `capacity` bytes within the time-out.
  virtual int receive(void* buffer, std::size_t capacity, int timeoutMs, std::size_t& received) = 0;
  // As discardPending.
  virtual void discard() = 0;
};

// The bytes of a socket.
class SocketByteSource final : public ByteSource {
 public:
  explicit SocketByteSource(int fd) : fd_(fd) {}
  int receive(void* buffer, std::size_t capacity, int timeoutMs, std::size_t& received) override {
    return receiveSome(fd_, buffer, capacity, timeoutMs, received);
  }
  void discard() override { discardPending(fd_); }

 private:
  int fd_;
};

}  // namespace platform

/*
 * Wraps IPv4 sockets so that callers get owned descriptors, bounded waits and plain integer codes.
 * The open functions build the socket in a local SocketHandle and move it to the caller only after
 * the last step, so an early return closes it and leaves the caller's handle empty. Sending and
 * receiving first wait in pollFor, then make a call that does not block. Failures pass through
 * socketErrorCode, which must see errno before another call changes it.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {

int socketErrorCode(int err) {
  switch (err) {
    case 0: return 0;
    case ENETRESET: return kSockNetReset;
    case ECONNABORTED: return kSockConnAborted;
    case ECONNRESET:
    case EPIPE: return kSockConnReset;
    case ETIMEDOUT:
    case EAGAIN: return kSockTimedOut;
    // A refused connection, errno 111 on Linux, becomes 10111.
    default: return kSockErrorBase + err;
  }
}

// Other codes, such as a refused connection, count as final.
bool isRetryableSocketError(int code) {
  return code == kSockNetReset || code == kSockConnAborted || code == kSockConnReset || code == kSockTimedOut;
}

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept {
  // other is emptied before the old descriptor here is closed, so the moved one has a single owner
  // throughout.
  if (this != &other) reset(other.release());
  return *this;
}

int SocketHandle::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// Closes the current descriptor and takes over fd, which must not be the one already owned.
void SocketHandle::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool parseIPv4(std::string_view text, uint32_t& addrNetOrder) {
  if (text.empty() || text.size() > 15) return false;
  char buf[16];
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = '\0';
  in_addr a{};
  if (inet_pton(AF_INET, buf, &a) != 1) return false;
  addrNetOrder = a.s_addr;
  return true;
}

std::string ipv4Text(uint32_t addrNetOrder) {
  in_addr a{};
  a.s_addr = addrNetOrder;
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return buf;
}

uint32_t loopbackAddress() { return htonl(INADDR_LOOPBACK); }

bool isLoopbackAddress(uint32_t addrNetOrder) { return (ntohl(addrNetOrder) >> 24) == 127; }

bool resolveIPv4(const std::string& host, uint32_t& addrNetOrder) {
  if (parseIPv4(host, addrNetOrder)) return true;
  if (host.empty()) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
  bool found = false;
  for (addrinfo* p = list; p; p = p->ai_next) {
    if (p->ai_family == AF_INET && p->ai_addr) {
      // The address is copied out before the list is freed. On failure the caller's value stays
      // untouched.
      addrNetOrder = reinterpret_cast<sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
      found = true;
      break;
    }
  }
  freeaddrinfo(list);
  return found;
}

namespace {

sockaddr_in makeAddress(uint32_t addr, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = addr;
  sa.sin_port = htons(port);
  return sa;
}

int lastError() { return socketErrorCode(errno); }

int bindTo(int fd, uint32_t addr, uint16_t port) {
  sockaddr_in sa = makeAddress(addr, port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return lastError();
  return 0;
}

int pollFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  // A fixed deadline keeps signals from stretching the wait: if one interrupts a 500 ms wait after
  // 200 ms, the next poll gets about 300. A negative time-out counts as 0, a plain check.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    int r = ::poll(&p, 1, left.count() < 0 ? 0 : static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    return r == 0 ? 0 : 1;
  }
}

}  // namespace

int tcpConnect(SocketHandle& out, uint32_t addr, uint16_t port, int timeoutMs, const uint32_t* bindAddr) {
  out.close();
  SocketHandle s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return lastError();
  if (bindAddr) {
    // Port 0 lets the system choose the local port.
    if (int e = bindTo(s.fd(), *bindAddr, 0)) return e;
  }
  const int flags = fcntl(s.fd(), F_GETFL, 0);
  // Non-blocking mode makes connect() return at once, so that pollFor and not the system sets the
  // time limit.
  fcntl(s.fd(), F_SETFL, flags | O_NONBLOCK);
  sockaddr_in sa = makeAddress(addr, port);
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    if (errno != EINPROGRESS) return lastError();
    int r = pollFor(s.fd(), POLLOUT, timeoutMs);
    if (r == 0) return kSockTimedOut;
    if (r < 0) return lastError();
    int err = 0;
    socklen_t len = sizeof err;
    // The socket also turns writable when the attempt fails; SO_ERROR tells the two apart.
    if (getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return lastError();
    if (err != 0) return socketErrorCode(err);
  }
  // Back to the original mode; the send and receive functions here ask for non-blocking calls one
  // by one.
  fcntl(s.fd(), F_SETFL, flags);
  int one = 1;
  // Small messages go out at once instead of being held back to be merged with later ones.
  setsockopt(s.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Lingering is off, so close() does not wait for unsent data; the system goes on delivering it
  // in the background.
  linger lg{0, 0};
  setsockopt(s.fd(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  out = std::move(s);
  return 0;
}

int udpConnect(SocketHandle& out, uint32_t addr, uint16_t port, const uint32_t* bindAddr) {
  out.close();
  SocketHandle s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return lastError();
  if (bindAddr) {
    if (int e = bindTo(s.fd(), *bindAddr, 0)) return e;
  }
  sockaddr_in sa = makeAddress(addr, port);
  // Connecting a UDP socket sends nothing, so success does not show that the peer is there.
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return lastError();
  out = std::move(s);
  return 0;
}

int tcpListen(SocketHandle& out, uint32_t addr, uint16_t port, int backlog, uint16_t* boundPort) {
  out.close();
  SocketHandle s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return lastError();
  int one = 1;
  // Allows binding again soon after a restart, while old connections on the port are still in
  // TIME_WAIT.
  setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (int e = bindTo(s.fd(), addr, port)) return e;
  if (::listen(s.fd(), backlog) != 0) return lastError();
  if (boundPort) {
    // For port 0 only the system knows the chosen number, so it is read back from the socket.
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(s.fd(), reinterpret_cast<sockaddr*>(&sa), &len) != 0) return lastError();
    *boundPort = ntohs(sa.sin_port);
  }
  out = std::move(s);
  return 0;
}

// The time-out starts anew for each wait, so a slow peer that keeps taking data can make the whole
// call last longer. After an error, part of the data may already have been sent.
int sendAll(int fd, const void* data, std::size_t length, int timeoutMs) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t sent = 0;
  if (fd < 0) return socketErrorCode(EBADF);
  do {
    int r = pollFor(fd, POLLOUT, timeoutMs);
    if (r == 0) return kSockTimedOut;
    if (r < 0) return lastError();
    ssize_t n = ::send(fd, p + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return lastError();
    }
    // send() may take only part: of 1000 bytes it may accept 600, and the next round offers the
    // other 400.
    sent += static_cast<std::size_t>(n);
  } while (sent < length);
  return 0;
}

int receiveSome(int fd, void* buffer, std::size_t capacity, int timeoutMs, std::size_t& received, bool* truncated) {
  received = 0;
  if (truncated) *truncated = false;
  if (fd < 0) return socketErrorCode(EBADF);
  for (;;) {
    int r = pollFor(fd, POLLIN, timeoutMs);
    if (r == 0) return kSockTimedOut;
    if (r < 0) return lastError();
    // MSG_TRUNC makes recv() return a datagram's full length: 1500 bytes arriving in a 1024-byte
    // buffer give n = 1500, so truncated is set and received becomes 1024.
    ssize_t n = ::recv(fd, buffer, capacity, MSG_DONTWAIT | (truncated ? MSG_TRUNC : 0));
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return kSockTimedOut;
      return lastError();
    }
    if (truncated && static_cast<std::size_t>(n) > capacity) {
      *truncated = true;
      n = static_cast<ssize_t>(capacity);
    }
    received = static_cast<std::size_t>(n);
    return 0;
  }
}

void discardPending(int fd) {
  if (fd < 0) return;
  unsigned char scratch[2048];
  // The limit of 64 reads, at most 128 KiB, ends the loop even when the peer keeps sending.
  for (int i = 0; i < 64; ++i) {
    ssize_t n = ::recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n <= 0) break;
  }
}

int waitReadable(int fd, int timeoutMs) { return pollFor(fd, POLLIN, timeoutMs); }

}  // namespace platform

#include "modules/motion/VirtualCard/VCNet.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "modules/motion/HalAPI/CardFrameCodec.h"

namespace {

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CVCNet::CVCNet() { wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

CVCNet::~CVCNet() {
  close();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

bool CVCNet::open(uint16_t port) {
  close();
  uint16_t bound = 0;
  // A few pending connections, so a client that reconnects quickly (its old connection still
  // waiting to be accepted and dropped) is not held up by a full queue.
  if (platform::tcpListen(listenSocket_, platform::loopbackAddress(), port, kBacklog, &bound) != 0) return false;
  port_ = bound;
  listening_ = true;
  return true;
}

bool CVCNet::waitFor(int fd, int timeoutMs) {
  pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  int r;
  do {
    r = ::poll(p, wakeFd_ >= 0 ? 2 : 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  if (wakeFd_ >= 0 && (p[1].revents & POLLIN)) {
    uint64_t v;
    while (::read(wakeFd_, &v, sizeof v) > 0) {
    }
    return false;
  }
  return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool CVCNet::accept(int timeoutMs) {
  if (!listening_) return false;
  if (clientSocket_.valid()) return true;
  if (!waitFor(listenSocket_.fd(), timeoutMs)) return false;
  sockaddr_in peer{};
  socklen_t len = sizeof peer;
  int fd = ::accept4(listenSocket_.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
  if (fd < 0) return false;
  if (peer.sin_family != AF_INET || !platform::isLoopbackAddress(peer.sin_addr.s_addr)) {
    ::close(fd);
    return false;
  }
  clientSocket_.reset(fd);
  requests_.clear();
  lastHeardMs_ = nowMs();
  return true;
}

int64_t CVCNet::clientSilentMs() const { return nowMs() - lastHeardMs_; }

bool CVCNet::clientWaiting() const {
  if (!listening_) return false;
  pollfd p{listenSocket_.fd(), POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & POLLIN) != 0;
}

// An incomplete request that gets no more bytes for kStaleRequestMs is dropped, so the next
// request starts a frame of its own. A client sends a request in one go; its pieces follow each
// other at once.
void CardRequestStream::append(const uint8_t* bytes, std::size_t count, int64_t nowMs) {
  pending_.insert(pending_.end(), bytes, bytes + count);
  sinceMs_ = nowMs;
}

bool CardRequestStream::next(std::vector<uint8_t>& frame, int64_t nowMs) {
  frame.clear();
  for (;;) {
    if (pending_.size() >= 4 && (pending_[2] != kFrameMark0 || pending_[3] != kFrameMark1)) {
      pending_.clear();  // not a frame: drop what came and start again with the next bytes
    }
    if (pending_.size() >= kCardFrameHeader) {
      const std::size_t size = kCardFrameHeader + readLe16(pending_.data());
      if (size > kCardBufferSize) {
        pending_.clear();
      } else if (pending_.size() >= size) {
        frame.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(size));
        sinceMs_ = nowMs;
        return true;
      }
    }
    dropStale(nowMs);
    if (!dropCutRequest()) return false;
  }
}

void CardRequestStream::dropStale(int64_t nowMs) {
  if (!pending_.empty() && nowMs - sinceMs_ > kStaleRequestMs) pending_.clear();
}

bool CardRequestStream::dropCutRequest() {
  // Called while the first request in pending_ is incomplete. When the bytes at the end form one
  // whole request of their own, the first one was cut off (its length field promised more than
  // came): it is dropped and the stream goes on with the whole request.
  const std::size_t n = pending_.size();
  for (std::size_t p = 1; p + kCardFrameHeader <= n; ++p) {
    if (pending_[p + 2] != kFrameMark0 || pending_[p + 3] != kFrameMark1) continue;
    if (p + kCardFrameHeader + readLe16(pending_.data() + p) == n) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(p));
      return true;
    }
  }
  return false;
}

CVCNet::Receive CVCNet::receive(std::vector<uint8_t>& frame, int timeoutMs) {
  frame.clear();
  if (!clientSocket_.valid()) return Receive::Closed;
  for (;;) {
    // A whole request already waiting?
    if (requests_.next(frame, nowMs())) return Receive::Frame;
    const int wait = requests_.empty() ? timeoutMs : static_cast<int>(CardRequestStream::kStaleRequestMs);
    if (!waitFor(clientSocket_.fd(), wait)) {
      requests_.dropStale(nowMs());
      return Receive::Idle;
    }
    uint8_t chunk[kCardBufferSize];
    ssize_t n = ::recv(clientSocket_.fd(), chunk, sizeof chunk, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      closeClient();
      return Receive::Closed;
    }
    lastHeardMs_ = nowMs();
    requests_.append(chunk, static_cast<std::size_t>(n), lastHeardMs_);
  }
}

bool CVCNet::send(const uint8_t* bytes, std::size_t count) {
  if (!clientSocket_.valid()) return false;
  if (platform::sendAll(clientSocket_.fd(), bytes, count, 1000) != 0) {
    closeClient();
    return false;
  }
  return true;
}

void CVCNet::closeClient() {
  clientSocket_.close();
  requests_.clear();
}

void CVCNet::wake() {
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }
}

void CVCNet::close() {
  closeClient();
  listenSocket_.close();
  listening_ = false;
}

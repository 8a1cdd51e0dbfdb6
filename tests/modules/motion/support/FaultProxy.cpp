/*
 * Runs one background thread that takes a request from the listening side, records its sequence
 * number, takes the next fault and, unless that fault drops or closes, forwards the request to the
 * card and treats the reply as the fault asks. The TCP connection to the card is opened on first
 * use and kept across requests, whichever front the clients use. The test's thread and the proxy
 * thread share the script, the sequences and the last client's address under one mutex; the stop
 * flag, cut flag and request count are atomic. Waits for input poll in 50 ms steps so that the
 * stop flag is noticed.
 */
#include "tests/modules/motion/support/FaultProxy.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>

#include "modules/motion/HalAPI/CardFrameCodec.h"
#include "tests/modules/motion/support/CardClient.h"

namespace cardtest {

namespace {

void pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

FaultProxy::FaultProxy(uint16_t upstreamPort, Front front) : upstreamPort_(upstreamPort), front_(front) {
  if (front_ == Front::Tcp) {
    // Port 0 lets the system choose a free port, which is stored in port_ before the thread
    // starts.
    platform::tcpListen(listen_, platform::loopbackAddress(), 0, 4, &port_);
    thread_ = std::thread([this] { runTcp(); });
  } else {
    listen_.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = platform::loopbackAddress();
    ::bind(listen_.fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    // The bind above asked for port 0, so the port actually given has to be read back.
    getsockname(listen_.fd(), reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { runUdp(); });
  }
}

// Joining can take as long as the step in progress, since neither a scripted delay nor a 2000 ms
// upstream wait is interrupted.
FaultProxy::~FaultProxy() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FaultProxy::script(std::vector<Fault> faults) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces whatever is left of the earlier script instead of adding to it.
  script_.assign(faults.begin(), faults.end());
}

std::vector<uint32_t> FaultProxy::sequences() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sequences_;
}

Fault FaultProxy::nextFault() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (script_.empty()) return Fault{};
  Fault f = script_.front();
  script_.pop_front();
  return f;
}

// False means the client gets no answer to this request; it is not retried here.
bool FaultProxy::exchange(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  if (!upstream_.valid() &&
      platform::tcpConnect(upstream_, platform::loopbackAddress(), upstreamPort_, 2000) != 0)
    return false;
  if (platform::sendAll(upstream_.fd(), request.data(), request.size(), 2000) != 0 ||
      !readFrame(upstream_.fd(), reply, 2000)) {
    // A fresh connection for the next request keeps a late reply to this one from being taken for
    // its answer.
    upstream_.close();
    return false;
  }
  return true;
}

// Serves one client at a time; another that connects waits in the listen queue until the current
// one is closed.
void FaultProxy::runTcp() {
  platform::SocketHandle client;
  std::vector<uint8_t> request, reply, held;
  while (!stop_) {
    // During a cut a new client is still accepted, then closed here on the next pass.
    if (cut_ && client.valid()) client.close();
    if (!client.valid()) {
      // A held resend belongs to the closed connection and must not be answered to the next
      // client.
      held.clear();
      if (platform::waitReadable(listen_.fd(), 50) != 1) continue;
      client.reset(::accept4(listen_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
      continue;
    }
    if (!held.empty()) {
      request.swap(held);  // a resend read while a reply was held
      held.clear();
    } else {
      if (platform::waitReadable(client.fd(), 50) != 1) continue;
      if (!readFrame(client.fd(), request, 1000)) {
        client.close();
        continue;
      }
    }
    ++requests_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      sequences_.push_back(readLe32(request.data() + 4));
    }
    const Fault f = nextFault();
    if (f.kind == Fault::Close) {
      client.close();
      continue;
    }
    // Dropped before the exchange, so the card never sees the request, though it is counted and
    // its sequence recorded.
    if (f.kind == Fault::Drop) continue;
    if (!exchange(request, reply)) continue;
    switch (f.kind) {
      case Fault::Delay:
        pause(f.delayMs);
        platform::sendAll(client.fd(), reply.data(), reply.size(), 1000);
        break;
      case Fault::Split: {
        // Rounds up: 20 bytes in 3 pieces gives a step of 7, so 7, 7 and 6 bytes. pieces must be
        // at least 1; a short reply may yield fewer pieces than asked.
        const std::size_t step = (reply.size() + static_cast<std::size_t>(f.pieces) - 1) / static_cast<std::size_t>(f.pieces);
        for (std::size_t at = 0; at < reply.size(); at += step) {
          if (at) pause(f.delayMs);
          platform::sendAll(client.fd(), reply.data() + at, std::min(step, reply.size() - at), 1000);
        }
        break;
      }
      case Fault::StaleFirst: {
        std::vector<uint8_t> stale = reply;
        // The stale copy differs from the reply in its sequence number alone, which is one lower.
        writeLe32(stale.data() + 4, readLe32(reply.data() + 4) - 1);
        platform::sendAll(client.fd(), stale.data(), stale.size(), 1000);
        pause(f.delayMs);
        platform::sendAll(client.fd(), reply.data(), reply.size(), 1000);
        break;
      }
      case Fault::Garbage: {
        std::vector<uint8_t> bad = reply;
        bad[3] = 0xCB;
        platform::sendAll(client.fd(), bad.data(), bad.size(), 1000);
        break;
      }
      case Fault::Raw:
        platform::sendAll(client.fd(), f.bytes.data(), f.bytes.size(), 1000);
        break;
      case Fault::HoldForResend: {
        // A minute at most: long enough for any loaded machine, short of hanging the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop_ && std::chrono::steady_clock::now() < until && platform::waitReadable(client.fd(), 50) != 1) {
        }
        // The resend goes into held, not request, so the old reply leaves first; the next pass
        // then serves the resend as a request of its own, with its own fault.
        if (stop_ || !readFrame(client.fd(), held, 1000)) {
          held.clear();
          break;
        }
        platform::sendAll(client.fd(), reply.data(), reply.size(), 1000);
        break;
      }
      default:
        platform::sendAll(client.fd(), reply.data(), reply.size(), 1000);
        break;
    }
  }
}

void FaultProxy::runUdp() {
  std::vector<uint8_t> reply;
  uint8_t buffer[4096];
  while (!stop_) {
    if (platform::waitReadable(listen_.fd(), 50) != 1) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    ssize_t n = ::recvfrom(listen_.fd(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    // The signed comparison also catches the -1 of a failed receive. Such datagrams use up no
    // fault.
    if (n < static_cast<ssize_t>(kCardFrameHeader)) continue;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lastClientAddr_ = from.sin_addr.s_addr;
      lastClientPort_ = ntohs(from.sin_port);
      sequences_.push_back(readLe32(buffer + 4));
    }
    // Counted after the sequence and address are stored, so a test that sees the count rise can
    // read both.
    ++requests_;
    const Fault f = nextFault();
    // UDP has no connection to close, so Close acts as Drop.
    if (f.kind == Fault::Drop || f.kind == Fault::Close) continue;
    std::vector<uint8_t> request(buffer, buffer + n);
    if (!exchange(request, reply)) continue;
    auto sendBack = [&](const std::vector<uint8_t>& bytes) {
      ::sendto(listen_.fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    };
    // Split and HoldForResend have no case here and send the reply whole at once.
    switch (f.kind) {
      case Fault::Delay:
        pause(f.delayMs);
        sendBack(reply);
        break;
      case Fault::StaleFirst: {
        std::vector<uint8_t> stale = reply;
        writeLe32(stale.data() + 4, readLe32(reply.data() + 4) - 1);
        sendBack(stale);
        pause(f.delayMs);
        sendBack(reply);
        break;
      }
      case Fault::Garbage: {
        std::vector<uint8_t> bad = reply;
        bad[3] = 0xCB;
        sendBack(bad);
        break;
      }
      case Fault::Raw:
        sendBack(f.bytes);
        break;
      default:
        sendBack(reply);
        break;
    }
  }
}

// The new socket has a source port of its own, unlike port(). Needs an earlier UDP request, as the
// address and port are 0 until one arrives.
void FaultProxy::sendFromStranger(const std::vector<uint8_t>& bytes) {
  platform::SocketHandle s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in to{};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = lastClientAddr_;
    to.sin_port = htons(lastClientPort_);
  }
  ::sendto(s.fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

}  // namespace cardtest

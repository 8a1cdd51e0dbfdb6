/*
 * Runs a scripted TCP server on its own thread, so that client code can be tested over real
 * sockets. The thread accepts one client at a time, collects bytes until they form a request,
 * records it, asks the script for an action and carries that out. Queued pushes go out between
 * receives. The script, requests and pushes are shared with the test thread under one mutex, while
 * the running flag and counters are atomic. Free functions build and take apart the HTTP messages.
 */
#include "tests/modules/vision/support/FakePeers.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <random>

namespace vtest {

FakeTcpPeer::FakeTcpPeer(Script script, uint32_t address, uint16_t port, Complete complete)
    : script_(std::move(script)), complete_(std::move(complete)), address_(address) {
  // If listening fails, no thread starts and listening() stays false.
  if (platform::tcpListen(listener_, address, port, 4, &port_) != 0) return;
  thread_ = std::thread([this] { serve(); });
}

FakeTcpPeer::~FakeTcpPeer() {
  // The flag goes first, or the join would wait on a loop that never ends. A scripted delay is
  // still slept out.
  running_ = false;
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> FakeTcpPeer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FakeTcpPeer::setScript(Script script) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(script);
}

void FakeTcpPeer::push(std::string bytes, int afterMs) {
  std::lock_guard<std::mutex> lock(mutex_);
  pushes_.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(afterMs), std::move(bytes)});
}

void FakeTcpPeer::serve() {
  while (running_) {
    // The 20 ms wait bounds how long a stop goes unnoticed.
    if (platform::waitReadable(listener_.fd(), 20) != 1) continue;
    platform::SocketHandle client(::accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!client.valid()) continue;
    ++connections_;
    serveClient(client);
  }
}

void FakeTcpPeer::serveClient(platform::SocketHandle& client) {
  std::string pending;
  char buffer[64 * 1024];
  while (running_) {
    std::vector<std::string> pushes;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const auto now = std::chrono::steady_clock::now();
      // In order: a push waits for the ones before it.
      size_t due = 0;
      while (due < pushes_.size() && pushes_[due].due <= now) pushes.push_back(std::move(pushes_[due++].bytes));
      pushes_.erase(pushes_.begin(), pushes_.begin() + static_cast<std::ptrdiff_t>(due));
    }
    // Sending happens outside the lock, so a slow client cannot block the test's calls.
    for (const auto& p : pushes) {
      if (platform::sendAll(client.fd(), p.data(), p.size(), 1000) != 0) return;
      ++sent_;
    }
    std::size_t got = 0;
    // The short wait lets due pushes go out while the client is quiet.
    const int r = platform::receiveSome(client.fd(), buffer, sizeof buffer, 5, got);
    if (r == platform::kSockTimedOut) continue;
    if (r != 0 || got == 0) return;  // the client closed
    pending.append(buffer, got);
    // Without a predicate, each receive counts as one request.
    if (complete_ && !complete_(pending)) continue;
    const std::string request = std::move(pending);
    pending.clear();
    Script script;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      // The script is copied and then run unlocked, so setScript can replace it meanwhile.
      script = script_;
    }
    const PeerAction action = script ? script(request) : PeerAction::none();
    if (action.silent) continue;
    if (action.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(action.delayMs));
    for (std::size_t i = 0; i < action.pieces.size(); ++i) {
      if (i > 0 && action.pieceDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(action.pieceDelayMs));
      if (platform::sendAll(client.fd(), action.pieces[i].data(), action.pieces[i].size(), 1000) != 0) return;
    }
    // Reached only when every piece was sent.
    ++sent_;
    if (action.close) return;
  }
}

uint32_t freeLoopbackFor(uint16_t port) {
  std::random_device rd;
  const int start = static_cast<int>(rd() % 253);
  for (int i = 0; i < 253; ++i) {
    // Wraps within 2 to 254: a start of 252 tries 254 first, then 2. The random start keeps
    // parallel runs apart.
    const int x = 2 + (start + i) % 253;
    const uint32_t address = htonl(0x7F000000u | static_cast<uint32_t>(x));
    platform::SocketHandle probe;
    if (platform::tcpListen(probe, address, port, 1) == 0) return address;
  }
  return 0;
}

bool isWholeHttpRequest(const std::string& bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  std::size_t length = 0;
  const std::size_t at = bytes.find("Content-Length: ");
  // Skips the 16 characters of the header name, colon and space. Without that header the length
  // stays 0 and the blank line ends the request.
  if (at != std::string::npos && at < end) length = std::stoul(bytes.substr(at + 16));
  return bytes.size() >= end + 4 + length;
}

std::string httpRequestBody(const std::string& bytes) {
  const std::size_t end = bytes.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : bytes.substr(end + 4);
}

std::string httpResponse(int status, const std::string& body, const std::string& reason) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace vtest

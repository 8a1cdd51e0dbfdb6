/*
 * Keeps one socket to a peer and runs request and reply exchanges over it, with time-outs and
 * repeated attempts. setParams only stores values; exchange and receive call connect themselves
 * while setUp_ is false. up_ is separate: after setDown the link is still set up, so both return
 * -2 instead of reconnecting until connect is called. The first receive of a reply goes into
 * receiveBuffer_, and over TCP the rest is gathered by collectReply under one deadline.
 */
#include "modules/vision/EnthNetServ.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/IniFile.h"
#include "platform/NetAdapters.h"
#include "platform/Paths.h"
#include "platform/Ping.h"
#include "platform/Text.h"

namespace vision {

namespace {

std::string limitText(std::string text, std::size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

}  // namespace

CEnthNetServ::CEnthNetServ() {
  const auto ini = platform::exeDirPath() / "File" / "ipAdd.ini";
  cardAddress_ = limitText(platform::getProfileString(ini, "NetParam", "LinkCameraNetCardIP", "192.168.0.10"), 19);
  cardMask_ = limitText(platform::getProfileString(ini, "NetParam", "LinkCameraNetCardMask", "255.255.255.0"), 19);
}

// An open socket keeps its old peer and port until the next connect, while the time-out and
// attempts apply from the next exchange or receive.
void CEnthNetServ::setParams(const std::wstring& peer, int port, int timeoutMs, int attempts, int protocol) {
  peer_ = peer;
  port_ = port;
  timeoutMs_ = timeoutMs;
  attempts_ = attempts;
  protocol_ = protocol == kUdp ? kUdp : kTcp;
}

void CEnthNetServ::close() {
  socket_.close();
  setUp_ = false;
  up_ = false;
  bound_ = false;
  receiveBuffer_.clear();
  bufferSize_ = kBufferSize;
}

bool CEnthNetServ::connect() {
  setUp_ = false;
  up_ = false;
  bound_ = false;
  const std::string peer = limitText(platform::toUtf8(peer_), 99);
  uint32_t address = 0;
  // The range check comes before the cast to uint16_t below, which would turn 65536 into 0.
  if (!platform::parseIPv4(peer, address) || port_ < 1 || port_ > 65535) return false;
  const int timeout = timeoutMs_ > 0 ? timeoutMs_ : kDefaultTimeoutMs;

  if (platform::ping(address, 2, 50, 32, port_) < 1) return false;
  socket_.close();

  uint32_t card = 0, mask = 0;
  if (!platform::isLoopbackAddress(address) && platform::parseIPv4(cardAddress_, card) &&
      platform::parseIPv4(cardMask_, mask)) {
    bound_ = platform::countAddressesOnNetwork(platform::listNetAdapters(), card & mask) > 1;
  }
  const uint32_t* bindAddress = bound_ ? &card : nullptr;
  const auto port = static_cast<uint16_t>(port_);
  const int r = protocol_ == kUdp ? platform::udpConnect(socket_, address, port, bindAddress)
                                  : platform::tcpConnect(socket_, address, port, std::max(timeout, kDefaultTimeoutMs), bindAddress);
  if (r != 0) {
    socket_.close();
    bound_ = false;
    return false;
  }
  setUp_ = true;
  up_ = true;
  bufferSize_ = kBufferSize;
  receiveBuffer_.assign(bufferSize_, 0);
  return true;
}

void CEnthNetServ::receiveRest(std::string& reply, const ReplyComplete& complete,
                               std::chrono::steady_clock::time_point deadline, std::size_t capacity) {
  if (!complete || protocol_ != kTcp) return;
  platform::SocketByteSource source(socket_.fd());
  collectReply(reply, complete, source, deadline, capacity, receiveBuffer_);
}

void CEnthNetServ::collectReply(std::string& reply, const ReplyComplete& complete, platform::ByteSource& source,
                                std::chrono::steady_clock::time_point deadline, std::size_t capacity,
                                std::vector<char>& buffer) {
  // The test comes before the first read, so a reply already whole is returned without waiting for
  // more bytes.
  while (!complete(reply) && reply.size() < capacity) {
    // The time left is worked out anew on each pass; a peer that sends byte by byte cannot stretch
    // the wait past the deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    std::size_t got = 0;
    const std::size_t room = std::min(capacity - reply.size(), buffer.size());
    if (room == 0 || source.receive(buffer.data(), room, static_cast<int>(left), got) != 0 || got == 0) return;
    reply.append(buffer.data(), got);
  }
}

int CEnthNetServ::exchange(std::string& reply, std::string_view request, const ReplyComplete& complete) {
  reply.clear();
  if (!setUp_) connect();
  if (!up_) return -2;
  if (!setUp_) return -1;
  // A 9000-byte request raises the size to 9100. It stays raised for later calls until connect or
  // close sets it back to kBufferSize.
  if (request.size() > bufferSize_) bufferSize_ = request.size() + 100;
  receiveBuffer_.resize(bufferSize_);
  const int timeout = timeoutMs_ > 0 ? timeoutMs_ : kDefaultTimeoutMs;
  int noted = 0;
  for (int attempt = 0; attempt < attempts_; ++attempt) {
    // Whatever is left over from an earlier exchange cannot be this request's reply.
    platform::discardPending(socket_.fd());
    int r = platform::sendAll(socket_.fd(), request.data(), request.size(), timeout);
    if (r != 0) {
      noted = r;
      // A retryable send error starts the next attempt without a pause; another error ends the
      // call at once.
      if (platform::isRetryableSocketError(r)) continue;
      return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    std::size_t got = 0;
    // One byte of the buffer is kept free here, so a reply holds at most 8191 bytes at the default
    // size; receive uses all 8192.
    r = platform::receiveSome(socket_.fd(), receiveBuffer_.data(), bufferSize_ - 1, timeout, got);
    if (r == 0) {
      reply.assign(receiveBuffer_.data(), got);
      if (got > 0) receiveRest(reply, complete, deadline, bufferSize_ - 1);
      return 0;
    }
    noted = r;
    // The next attempt sends the request again, so a slow peer may get it more than once. No pause
    // follows the last attempt.
    if (attempt + 1 < attempts_) std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
  }
  return noted;
}

int CEnthNetServ::receive(std::string& reply, const ReplyComplete& complete) {
  reply.clear();
  if (!setUp_) connect();
  if (!up_) return -2;
  if (!setUp_) return -1;
  receiveBuffer_.resize(bufferSize_);
  const int timeout = timeoutMs_ > 0 ? timeoutMs_ : kDefaultTimeoutMs;
  int noted = 0;
  for (int attempt = 0; attempt < attempts_; ++attempt) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
    std::size_t got = 0;
    const int r = platform::receiveSome(socket_.fd(), receiveBuffer_.data(), bufferSize_, timeout, got);
    if (r == 0) {
      reply.assign(receiveBuffer_.data(), got);
      if (got > 0) receiveRest(reply, complete, deadline, bufferSize_);
      return 0;
    }
    noted = r;
    // Nothing was sent, so a retryable error just means waiting again for a further time-out.
    if (!platform::isRetryableSocketError(r)) break;
  }
  return noted;
}

}  // namespace vision

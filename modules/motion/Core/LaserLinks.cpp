/*
 * Exchanges requests and replies with a laser source over TCP or a serial port, repeating failed
 * attempts. Both links read their attempt limits and pauses from an ini file when constructed, and
 * must be opened before an exchange. Both do their I/O under the same laserLinkLock(), so an
 * exchange, including its pauses, holds up the other link. The network link remembers its address
 * and reconnects once by itself; the serial link does not reopen its port.
 */
#include "modules/motion/Core/LaserLinks.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/IniFile.h"
#include "platform/Paths.h"

namespace {

// Limit for a request and for a reply; longer requests are cut to it.
constexpr std::size_t kBufferSize = 2000;

std::filesystem::path ipAddIni() { return platform::exeDirPath() / "File" / "ipAdd.ini"; }

void pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10000)));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Network

CLaserNetHalAPI::CLaserNetHalAPI() {
  const auto ini = ipAddIni();
  // The lower bound of 1 guarantees one attempt whatever the file holds; an interval of 0 means no
  // pause.
  maxSend_ = std::max(1, platform::getProfileInt(ini, "NetParam", "LaserMaxSendTime", 2));
  maxRecv_ = std::max(1, platform::getProfileInt(ini, "NetParam", "LaserMaxRecvTime", 2));
  sendIntervalMs_ = std::max(0, platform::getProfileInt(ini, "NetParam", "LaserSendInterval", 50));
}

bool CLaserNetHalAPI::connect() {
  socket_.close();
  // Checked before the cast to 16 bits, where 65536 would turn into port 0.
  if (port_ <= 0 || port_ > 65535) return false;
  return platform::tcpConnect(socket_, address_, static_cast<uint16_t>(port_), timeoutMs_) == 0;
}

// The parameters are stored before connecting, so even after a failed open transfer() can try the
// same address again.
bool CLaserNetHalAPI::open(uint32_t address, int port, int timeoutMs, int /*accessType*/) {
  std::lock_guard<std::recursive_mutex> lock(laserLinkLock());
  address_ = address;
  port_ = port;
  timeoutMs_ = timeoutMs > 0 ? timeoutMs : 1000;
  return connect();
}

// One round on the current socket, with the link lock held by transfer(). Returns 0 or the last
// socket error.
int CLaserNetHalAPI::transferOnce(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  const std::size_t length = std::min(request.size(), kBufferSize);
  int result = platform::kSockConnReset;
  if (!socket_.valid()) return result;
  for (int send = 0; send < maxSend_; ++send) {
    // Drops bytes left from an earlier exchange, which would otherwise be taken for the answer to
    // this request.
    platform::discardPending(socket_.fd());
    result = platform::sendAll(socket_.fd(), request.data(), length, timeoutMs_);
    if (result != 0) {
      if (platform::isRetryableSocketError(result)) continue;
      return result;
    }
    platform::SocketByteSource source(socket_.fd());
    for (int recv = 0; recv < maxRecv_; ++recv) {
      result = receiveLaserReply(reply, source, timeoutMs_);
      if (result == 0) return 0;
      // A retryable error waits again without resending; another error ends only the receive loop,
      // and the request is sent anew if attempts remain.
      if (!platform::isRetryableSocketError(result)) break;
    }
    if (send + 1 < maxSend_) pause(sendIntervalMs_);
  }
  return result;
}

// Only the first receive can fail the call. After that, whatever has arrived is returned with 0,
// even without a CR. The deadline starts after the first receive, so a time-out of 1000 ms can
// take about 2000 ms in all.
int receiveLaserReply(std::vector<uint8_t>& reply, platform::ByteSource& source, int timeoutMs) {
  reply.clear();
  uint8_t buffer[kBufferSize];
  std::size_t received = 0;
  const int result = source.receive(buffer, sizeof buffer, timeoutMs, received);
  if (result != 0) return result;
  reply.assign(buffer, buffer + received);
  // A source answers one CR-ended line, which may come in several segments: the rest is read
  // within the time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!reply.empty() && reply.size() < kBufferSize &&
         std::find(reply.begin(), reply.end(), uint8_t{'\r'}) == reply.end()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    received = 0;
    // The size passed keeps the total within the limit: with 1990 bytes held, at most 10 more are
    // read.
    if (source.receive(buffer, kBufferSize - reply.size(), static_cast<int>(left), received) != 0 || received == 0)
      break;
    reply.insert(reply.end(), buffer, buffer + received);
  }
  return 0;
}

// A failed round is repeated once on a new connection, so with the default of 2 sends a request
// may go out up to 4 times. Returns 1 when the reconnect fails; reply is empty on failure.
int CLaserNetHalAPI::transfer(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) {
  std::lock_guard<std::recursive_mutex> lock(laserLinkLock());
  reply.clear();
  int result = transferOnce(request, reply);
  if (result == 0) return 0;
  if (!connect()) return 1;
  return transferOnce(request, reply);
}

// ---------------------------------------------------------------------------------------------
// Serial

CSerialHalAPI::CSerialHalAPI() {
  const auto ini = ipAddIni();
  maxSend_ = std::max(1, platform::getProfileInt(ini, "IP", "SerialMaxSendTime", 2));
  sendIntervalMs_ = std::max(0, platform::getProfileInt(ini, "IP", "SerialSendInterval", 100));
}

bool CSerialHalAPI::open(uint32_t baudRate, int comNumber, int /*unused*/, int readTimeoutMs) {
  std::lock_guard<std::recursive_mutex> lock(laserLinkLock());
  try {
    port_.close();
    port_.open(comNumber, baudRate, CSerialPort::kNoParity, 8, CSerialPort::kOneStopBit, CSerialPort::kNoFlowControl,
               false);
    port_.clearWriteTimeouts();
    SerialTimeouts t;
    port_.getTimeouts(t);
    t.readInterval = 5;
    t.readTotalMultiplier = 10;
    // The multiplier adds 10 ms per requested byte to this constant: 100 bytes with 200 ms wait at
    // most 1200 ms. The minimum of 1 keeps a negative argument from becoming a huge unsigned time.
    t.readTotalConstant = static_cast<uint32_t>(std::max(readTimeoutMs, 1));
    t.writeTotalMultiplier = 0;
    t.writeTotalConstant = 0;
    port_.setTimeouts(t);
    return true;
  } catch (const CSerialException&) {
    port_.close();
    return false;
  }
}

// Reads without sending. Fewer bytes than count still succeed, and reply is left untouched on
// failure. The clamp keeps the read inside the stack buffer.
int CSerialHalAPI::readBytes(std::vector<uint8_t>& reply, int count) {
  if (!port_.isOpen()) return kNotOpen;
  std::lock_guard<std::recursive_mutex> lock(laserLinkLock());
  const std::size_t wanted = static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(kBufferSize)));
  int result = kNothingRead;
  for (int attempt = 0; attempt < maxSend_; ++attempt) {
    try {
      uint8_t buffer[kBufferSize];
      const std::size_t n = port_.read(buffer, wanted);
      if (n > 0) {
        reply.assign(buffer, buffer + n);
        return 0;
      }
      result = kNothingRead;
    } catch (const CSerialException&) {
      result = kReadFailed;
    }
    pause(sendIntervalMs_);
  }
  return result;
}

// The result tells how the last attempt failed; an earlier failure of another sort is overwritten.
// As in readBytes(), a partial reply counts as success.
int CSerialHalAPI::writeAndRead(const std::vector<uint8_t>& request, int count, std::vector<uint8_t>& reply) {
  if (!port_.isOpen()) return kNotOpen;
  std::lock_guard<std::recursive_mutex> lock(laserLinkLock());
  const std::size_t length = std::min(request.size(), kBufferSize);
  const std::size_t wanted = static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(kBufferSize)));
  int result = kNoReply;
  for (int attempt = 0; attempt < maxSend_; ++attempt) {
    try {
      // Cleared before each attempt, so a late answer to the previous one is not read as this
      // reply.
      port_.purge(CSerialPort::kPurgeTxClear | CSerialPort::kPurgeRxClear);
      // After a short write the read is skipped, as the source has not had the whole request.
      if (port_.write(request.data(), length) < length) {
        result = kShortWrite;
      } else {
        uint8_t buffer[kBufferSize];
        const std::size_t n = port_.read(buffer, wanted);
        if (n > 0) {
          reply.assign(buffer, buffer + n);
          return 0;
        }
        result = kNoReply;
      }
    } catch (const CSerialException&) {
      result = kPortError;
    }
    if (attempt + 1 < maxSend_) pause(sendIntervalMs_);
  }
  return result;
}

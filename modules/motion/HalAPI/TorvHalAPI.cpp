/*
 * Carries register requests to the motion card and brings back the decoded answers. readReg and
 * writeReg both end in transceive, which encodes the words once, then sends and receives in two
 * nested retry loops under the card-link lock. open has to connect the socket first, to a real
 * card or to a virtual card it starts itself; without a valid socket a transfer ends in an
 * EBADF-based code. TCP bytes that arrive beyond one reply wait in pending_, which is emptied
 * again before a request goes out over a valid socket.
 */
#include "modules/motion/HalAPI/TorvHalAPI.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "modules/motion/HalAPI/CardCommands.h"
#include "modules/motion/QorUtil/QorLog.h"
#include "platform/IniFile.h"
#include "platform/NetAdapters.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

constexpr int kDefaultTimeoutMs = 500;
// A connection gets at least this long to come up, whatever the transfer time-out.
constexpr int kMinConnectTimeoutMs = 1000;
constexpr const char* kLoggerName = "Info";

// Cuts a setting to 19 characters. The longest dotted IPv4 address has 15, so a well-formed one
// passes unchanged.
std::string limitText(std::string text) {
  if (text.size() > 19) text.resize(19);
  return text;
}

// The 02 in the format is a minimum width, not a limit: 5 prints as "05 " and 0x1234 as "1234 ". A
// full word needs 8 digits, a space and the terminator, which fits the 16-byte cell.
std::string hexWords(const CardWords& words) {
  std::string out;
  char cell[16];
  for (uint32_t w : words) {
    std::snprintf(cell, sizeof cell, "%02x ", w);
    out += cell;
  }
  return out;
}

std::string hexBytes(const CDataBuffer& buffer) {
  std::string out;
  char cell[8];
  for (std::size_t i = 0; i < buffer.length(); ++i) {
    std::snprintf(cell, sizeof cell, "%02x ", buffer.data()[i]);
    out += cell;
  }
  return out;
}

}  // namespace

CTorvHalAPI* CTorvHalAPI::create() { return new CTorvHalAPI(); }

CTorvHalAPI::CTorvHalAPI() : codec_(CTorvModbus::instance()) {
  const auto ini = platform::exeDirPath() / "File" / "ipAdd.ini";
  // At least one attempt each, or a transfer would report success without sending anything.
  maxSend_ = std::max(1, platform::getProfileInt(ini, "NetParam", "MainCardMaxSendTime", 2));
  maxRecv_ = std::max(1, platform::getProfileInt(ini, "NetParam", "MainCardMaxRecvTime", 3));
  // A negative setting becomes 0, which transceive takes as no pause between sends.
  sendIntervalMs_ = std::max(0, platform::getProfileInt(ini, "NetParam", "MainCardSendInterval", 100));
  localAddress_ = limitText(platform::getProfileString(ini, "NetParam", "LinkMainCardNetCardIP", "192.168.0.10"));
  localMask_ = limitText(platform::getProfileString(ini, "NetParam", "LinkMainCardNetCardMask", "255.255.252.0"));

  // The order matters: createLogger refuses while the log is not initialised, and the configure
  // calls do nothing for a name that is not registered.
  QorUtil::initLog();
  QorUtil::createLogger(kLoggerName, true, QorUtil::kTextLog);
  QorUtil::configureLogger(kLoggerName, 1, QorUtil::kOutFile, true, true, false, false, nullptr);
  const auto logDir = platform::exeDirPath() / "Log";
  std::error_code ec;
  std::filesystem::create_directories(logDir, ec);
  // The date is taken once, here. With a fixed file name the log does not switch files at
  // midnight, so a long run stays in the file of the day it started.
  const std::string fileName = platform::localDateTextA() + "_Core.log";
  QorUtil::configureLogFile(kLoggerName, false, false, false, logDir.string().c_str(), fileName.c_str());
}

// Shutting the log down also destroys loggers registered by other code, not just this link's own.
CTorvHalAPI::~CTorvHalAPI() {
  close();
  QorUtil::shutdownLog();
}

void CTorvHalAPI::close() {
  socket_.close();
  pending_.clear();
  vcard_.reset();
}

bool CTorvHalAPI::open(uint32_t address, int port, int timeoutMs, int accessType) {
  // A time-out of 0 would mean waiting for ever.
  timeoutMs_ = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
  // The floor of 100 caps the firmware receive budget at 4000 / 100 = 40 attempts, however short
  // the time-out is.
  divisor_ = std::max(timeoutMs_, 100);
  socket_.close();
  pending_.clear();
  bound_ = false;
  accessType_ = accessType;

  if (virtualCard_) {
    // The virtual card is reached over TCP whatever access type the caller asked for.
    accessType_ = kTcp;
    // Destroys the previous card before the next is built; with the assignment alone, both would
    // exist at the same time.
    vcard_.reset();
    vcard_ = std::make_unique<CVCardK7>(vcardOptions_);
    if (!vcard_->start(cardType_) && vcardOptions_.port != 0) {
      // Another program holds the port (a k7m-virtual-card, say): this card takes a free one.
      VCardOptions anyPort = vcardOptions_;
      anyPort.port = 0;
      vcard_ = std::make_unique<CVCardK7>(anyPort);
      if (!vcard_->start(cardType_)) vcard_.reset();
    }
    if (!vcard_) return false;
    remoteAddress_ = platform::loopbackAddress();
    // Asked from the started card, because with port 0 the number is not known beforehand.
    remotePort_ = vcard_->port();
    return platform::tcpConnect(socket_, remoteAddress_, remotePort_, std::max(timeoutMs_, kMinConnectTimeoutMs)) == 0;
  }

  if (port <= 0 || port > 65535) return false;
  uint32_t localIp = 0, localMask = 0;
  if (platform::parseIPv4(localAddress_, localIp) && platform::parseIPv4(localMask_, localMask)) {
    bound_ = platform::countAddressesOnNetwork(platform::listNetAdapters(), localIp & localMask) > 1;
  }
  remoteAddress_ = address;
  remotePort_ = static_cast<uint16_t>(port);
  const uint32_t* bindAddr = bound_ ? &localIp : nullptr;
  if (accessType_ == kTcp)
    return platform::tcpConnect(socket_, address, remotePort_, std::max(timeoutMs_, kMinConnectTimeoutMs), bindAddr) == 0;
  if (accessType_ == kUdp) return platform::udpConnect(socket_, address, remotePort_, bindAddr) == 0;
  return false;
}

int CTorvHalAPI::readReg(const CardWords& words, CardWords& reply, int reserved) {
  return transceive(words, reply, reserved, false);
}

int CTorvHalAPI::writeReg(const CardWords& words, CardWords& reply, int reserved) {
  return transceive(words, reply, reserved, true);
}

// Firmware writes get about 4 s of waiting in total: a 500 ms time-out gives 4000 / 500 = 8
// receives. A time-out of 5000 ms would divide to 0 and is raised to 1, so the receive loop still
// runs.
int CTorvHalAPI::receiveBudget(uint32_t code, bool write) const {
  if (write && CardCmd::groupOf(code) == CardCmd::kFirmwareGroup) return std::max(1, 4000 / divisor_);
  return maxRecv_;
}

int CTorvHalAPI::sendFrame(const CDataBuffer& frame) {
  if (!socket_.valid()) return platform::kSockErrorBase + EBADF;
  // Whatever arrived before this request cannot be its reply.
  pending_.clear();
  platform::discardPending(socket_.fd());
  return platform::sendAll(socket_.fd(), frame.data(), frame.length(), timeoutMs_);
}

// Over UDP one receive takes one whole datagram, and truncated tells that it was larger than the
// buffer. Over TCP truncated stays false, and the frame is put together by receiveCardReply.
int CTorvHalAPI::receiveFrame(CDataBuffer& frame, bool& truncated) {
  truncated = false;
  frame.clear();
  if (!socket_.valid()) return platform::kSockErrorBase + EBADF;
  if (accessType_ == kUdp) {
    std::size_t got = 0;
    int r = platform::receiveSome(socket_.fd(), frame.data(), frame.capacity(), timeoutMs_, got, &truncated);
    if (r == 0) frame.setLength(got);
    return r;
  }
  platform::SocketByteSource source(socket_.fd());
  return receiveCardReply(pending_, frame, source, timeoutMs_);
}

int receiveCardReply(std::vector<uint8_t>& pending, CDataBuffer& frame, platform::ByteSource& source, int timeoutMs) {
  frame.clear();
  // One deadline covers the whole reply, so a reply trickling in piece by piece cannot stretch the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t chunk[kCardBufferSize];
  for (;;) {
    // The marks are tested as soon as four bytes are present; waiting for the length of something
    // that is not a frame could use up the time-out.
    if (pending.size() >= 4 && (pending[2] != kFrameMark0 || pending[3] != kFrameMark1)) {
      frame.assign(pending.data(), std::min(pending.size(), kCardBufferSize));
      pending.clear();
      source.discard();
      return 0;
    }
    if (pending.size() >= kCardFrameHeader) {
      const std::size_t size = kCardFrameHeader + readLe16(pending.data());
      if (size > kCardBufferSize) {  // cannot be a reply: hand over what fits and resynchronise
        frame.assign(pending.data(), std::min(pending.size(), kCardBufferSize));
        pending.clear();
        source.discard();
        return 0;
      }
      // With a length field of 20 a reply is 12 + 20 = 32 bytes. If 40 are pending, 32 are handed
      // over and 8 stay for the next call.
      if (pending.size() >= size) {
        frame.assign(pending.data(), size);
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
        return 0;
      }
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Less than a millisecond left counts as run out, so the source is not asked to wait 0 ms.
    // Bytes of a partial reply stay in pending, and the next receive attempt of the same transfer
    // carries on from them.
    if (left <= 0) return platform::kSockTimedOut;
    std::size_t got = 0;
    const int r = source.receive(chunk, sizeof chunk, static_cast<int>(left), got);
    if (r != 0) return r;
    if (got == 0) {  // the peer closed: hand over what came (nothing, or a partial reply)
      frame.assign(pending.data(), std::min(pending.size(), kCardBufferSize));
      pending.clear();
      return 0;
    }
    pending.insert(pending.end(), chunk, chunk + got);
  }
}

int CTorvHalAPI::transceive(const CardWords& words, CardWords& reply, int reserved, bool write) {
  reply.clear();
  if (reserved != 0 || !codec_) return -2;
  std::lock_guard<std::recursive_mutex> lock(cardLinkLock());
  currentWrite_ = write;
  // Resends carry the same number, so an answer to an earlier send of this request is still
  // accepted.
  const uint32_t sequence = sequence_++;
  CDataBuffer request;
  CDataBuffer response;
  const int encoded = codec_->encode(words, request, sequence);
  if (encoded != kCodecOk) {
    // Codec results are shifted below -20 to keep them apart from link errors: encoder result 1
    // becomes -21.
    const int result = -20 - encoded;
    writeMCLog(kLogEncode, result, 1, &words, nullptr);
    return result;
  }
  const int recvBudget = receiveBudget(words[0], write);
  currentRecvBudget_ = recvBudget;
  int sendLeft = maxSend_;
  int result = 0;
  int lastFailure = 0;
  while (sendLeft > 0) {
    const int sent = sendFrame(request);
    if (sent != 0) {
      result = lastFailure = sent;
      writeMCLog(kLogSend, sent, maxSend_ - sendLeft + 1, &words, &request);
      // An error that cannot be retried ends the transfer here. A retryable one uses up a send
      // attempt and goes round without the pause.
      if (!platform::isRetryableSocketError(sent)) return result;
      --sendLeft;
      continue;
    }
    int recvLeft = recvBudget;
    while (recvLeft > 0) {
      bool truncated = false;
      const int got = receiveFrame(response, truncated);
      if (got != 0) {
        result = lastFailure = got;
        writeMCLog(kLogRecv, got, recvBudget - recvLeft + 1, nullptr, nullptr);
        if (platform::isRetryableSocketError(got)) {
          --recvLeft;
          continue;
        }
        // A link error that more waiting cannot cure leaves the receive loop, and the request is
        // sent again if attempts remain.
        break;
      }
      // A reply of an earlier transfer leaves this transfer's number expected.
      uint32_t expected = sequence;
      int decoded = codec_->decode(response, reply, expected);
      // A datagram that was cut off is refused even when the part that fitted decodes.
      if (decoded == kCodecOk && truncated) decoded = kCodecExtraBytes;
      if (decoded != kCodecOk) {
        result = lastFailure = -20 - decoded;
        writeMCLog(kLogDecode, result, recvBudget - recvLeft + 1, &words, &request);
        writeMCLog(kLogDecode, result, recvBudget - recvLeft + 1, &reply, &response);
        // A reply with another sequence number costs one receive attempt and the wait goes on.
        // Other decode errors end the transfer at once, without a resend.
        if (decoded == kCodecSeqMismatch) {
          reply.clear();
          --recvLeft;
          continue;
        }
        return result;
      }
      // Such a reply is logged but still returned as success, since judging its words is left to
      // the caller. The logged code is that of the last failed attempt, or 0 if there was none.
      if (reply.size() > 1 && reply[1] == 2) {
        writeMCLog(kLogDecode, lastFailure, recvBudget - recvLeft + 1, &words, &request);
        writeMCLog(kLogDecode, lastFailure, recvBudget - recvLeft + 1, &reply, &response);
      }
      return 0;
    }
    // No reply to this send: send the same frame again after the pause.
    if (result == 0) result = platform::kSockTimedOut;
    --sendLeft;
    if (sendLeft > 0 && sendIntervalMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sendIntervalMs_));
  }
  return result;
}

void CTorvHalAPI::writeMCLog(int kind, int code, int attempt, const CardWords* words, const CDataBuffer* buffer) {
  if (!logEnabled_) return;
  static const char* const kinds[] = {"Send: EncodeError:", "Send: FailCode:", "Recv: FailCode:",
                                      "Recv: EncodeError:"};
  if (kind < 0 || kind > 3) return;
  std::string line = currentWrite_ ? "WriteReg MC-" : "ReadReg MC-";
  line += kinds[kind];
  line += std::to_string(code);
  line += " Try Times:";
  line += std::to_string(attempt);
  if (words) {
    line += " Data:";
    line += hexWords(*words);
  }
  if (buffer) {
    line += " Buffer:";
    line += hexBytes(*buffer);
  }
  // Held from the running check to the end of the print, so that shutdownLog on another thread
  // cannot destroy the logger in between. The print takes the same lock again, which works because
  // it is recursive.
  auto& lock = QorUtil::logLock();
  QorUtil::lockLog(lock);
  if (QorUtil::isLogRunning()) {
    if (QorUtil::BaseLog* logger = QorUtil::findLogger(kLoggerName)) {
      logger->print("HalAPI", "CTorvHalAPI::writeMCLog", 365, platform::fromUtf8(line));
    }
  }
  QorUtil::unlockLog(lock);
}

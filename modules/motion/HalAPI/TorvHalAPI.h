#pragma once
// The card link: register transfers to the motion card over TCP or UDP, or to the virtual card
// over TCP on 127.0.0.1. Every transfer runs under the card-link lock: encode, send, receive and
// decode with bounded retries. A TCP reply is reassembled from its length field within the
// time-out; the UDP socket is connected to the card, so datagrams of other senders are dropped.
//
// Transfer results: 0 reply decoded (the caller checks word 0 and the word count); -2 reserved
// argument not 0; -21 nothing to encode; -25 the words do not fit one frame; -22, -23, -24, -26,
// -27, -28 decode results 2, 3, 4, 6, 7, 8 of the last reply; otherwise the link error code of
// the last attempt (platform/Socket.h; 10060 when every attempt timed out).
//
// Settings, read once at construction from <exe>/File/ipAdd.ini, section "NetParam":
// "MainCardMaxSendTime" (2), "MainCardMaxRecvTime" (3), "MainCardSendInterval" (100 ms),
// "LinkMainCardNetCardIP" ("192.168.0.10"), "LinkMainCardNetCardMask" ("255.255.252.0").
// The debug log goes to <exe>/Log/<YYYY-MM-DD>_Core.log (logger "Info") while enabled.
#include <memory>
#include <string>
#include <vector>

#include "modules/motion/HalAPI/HalAPI.h"
#include "modules/motion/VirtualCard/VCardK7.h"
#include "platform/Socket.h"

// One reply of the card over TCP: 12 + L bytes (L the little-endian length at its start), taken
// from `pending` (bytes of an earlier receive) and the source within the time-out; what is left
// over stays in `pending`. Bytes that cannot start a reply (wrong frame marks, a length beyond the
// buffer) are handed over as they are and the source is emptied, so the decoder reports them and
// the next transfer starts afresh; when the peer closes, what came is handed over. 0, or the
// source's link error code (kSockTimedOut when the time-out ran out).
int receiveCardReply(std::vector<uint8_t>& pending, CDataBuffer& frame, platform::ByteSource& source, int timeoutMs);

class CTorvHalAPI : public IHalAPI {
 public:
  enum AccessType : int { kTcp = 0, kUdp = 1 };
  enum LogKind : int { kLogEncode = 0, kLogSend = 1, kLogRecv = 2, kLogDecode = 3 };

  // A new card link; the caller owns it.
  static CTorvHalAPI* create();
  CTorvHalAPI();
  ~CTorvHalAPI() override;

  // Closes the current link and opens a new one: to the virtual card (created anew and started
  // with the card type) when virtual-card mode is set, else to address:port by the access type
  // (0 TCP, 1 UDP; other values fail). The time-out applies to every wait of the link (a TCP
  // connection gets at least 1 s to come up); 0 or less means 500 ms.
  bool open(uint32_t address, int port, int timeoutMs, int accessType) override;
  int readReg(const CardWords& words, CardWords& reply, int reserved) override;
  int writeReg(const CardWords& words, CardWords& reply, int reserved) override;
  int transceive(const CardWords& words, CardWords& reply, int reserved, bool write);
  // Closes the socket and deletes the virtual card.
  void close();
  bool isOpen() const { return socket_.valid(); }

  // One debug-log line (only while the debug log is enabled).
  void writeMCLog(int kind, int code, int attempt, const CardWords* words, const CDataBuffer* buffer);

  // Where the virtual card of virtual-card mode listens (default port 10004; port 0, or a port
  // another program holds, lets it pick a free port) and whether it runs on manual ticks (tests,
  // benchmarks).
  void setVirtualCardOptions(const VCardOptions& options) { vcardOptions_ = options; }
  const VCardOptions& virtualCardOptions() const { return vcardOptions_; }
  CVCardK7* virtualCardObject() { return vcard_.get(); }

  int sendAttempts() const { return maxSend_; }
  int receiveAttempts() const { return maxRecv_; }
  int sendIntervalMs() const { return sendIntervalMs_; }
  int firmwareDivisor() const { return divisor_; }
  int accessType() const { return accessType_; }
  bool boundToLocalAddress() const { return bound_; }
  const std::string& localAddressText() const { return localAddress_; }
  const std::string& localMaskText() const { return localMask_; }
  // Receive attempts of a transfer of this command (longer for firmware writes).
  int receiveBudget(uint32_t code, bool write) const;

 private:
  int sendFrame(const CDataBuffer& frame);
  int receiveFrame(CDataBuffer& frame, bool& truncated);

  platform::SocketHandle socket_;
  uint32_t remoteAddress_ = 0;
  uint16_t remotePort_ = 0;
  int accessType_ = kTcp;
  int timeoutMs_ = 500;
  int maxSend_ = 2;
  int maxRecv_ = 3;
  int sendIntervalMs_ = 100;
  int divisor_ = 100;
  std::string localAddress_;
  std::string localMask_;
  bool bound_ = false;
  bool currentWrite_ = false;
  int currentRecvBudget_ = 3;
  std::vector<uint8_t> pending_;  // bytes of a TCP reply not yet complete
  VCardOptions vcardOptions_;
  std::unique_ptr<CVCardK7> vcard_;
  IModbus* codec_ = nullptr;
};

#pragma once
// The transports of the laser source: a TCP link (network sources) and a PC serial port.
// Every transfer runs under the laser-link lock.
//
// Network results: 0, a link error code (platform/Socket.h), or 1 when the link could not be
// opened again after a failed transfer. Serial results: 0, 71 port not open, 72 nothing read,
// 73 read failed, 'J' short write, 'H' nothing read, 'I' port error.
#include <memory>
#include <string>
#include <vector>

#include "modules/motion/HalAPI/HalAPI.h"
#include "platform/Socket.h"
#include "shared/SerialPort.h"

// One reply of a laser source over the network: one receive, then, when it came without its CR
// (a line in several segments), the rest up to the CR within the time-out; at most 2000 bytes.
// Whatever came by then is the reply (the protocol adapter judges it). 0 (an empty reply when the
// peer closed), or the link error code of the first receive.
int receiveLaserReply(std::vector<uint8_t>& reply, platform::ByteSource& source, int timeoutMs);

class CLaserNetHalAPI : public IHalAPI {
 public:
  // Reads "LaserMaxSendTime" (2), "LaserMaxRecvTime" (2), "LaserSendInterval" (50 ms) of section
  // "NetParam" of <exe>/File/ipAdd.ini.
  static CLaserNetHalAPI* create() { return new CLaserNetHalAPI(); }
  CLaserNetHalAPI();
  ~CLaserNetHalAPI() override = default;
  // (IPv4 address in network byte order, port, time-out ms, access type: always TCP).
  bool open(uint32_t address, int port, int timeoutMs, int accessType) override;
  // One request, one reply (a CR-ended line, read until its CR within the time-out); on a
  // failure the link is opened again once and the request repeated.
  int transfer(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply) override;

 private:
  bool connect();
  int transferOnce(const std::vector<uint8_t>& request, std::vector<uint8_t>& reply);

  platform::SocketHandle socket_;
  uint32_t address_ = 0;
  int port_ = 0;
  int timeoutMs_ = 1000;
  int maxSend_ = 2;
  int maxRecv_ = 2;
  int sendIntervalMs_ = 50;
};

class CSerialHalAPI : public IHalAPI {
 public:
  static constexpr int kNotOpen = 71, kNothingRead = 72, kReadFailed = 73;
  static constexpr int kShortWrite = 'J', kNoReply = 'H', kPortError = 'I';

  // Reads "SerialMaxSendTime" (2) and "SerialSendInterval" (100 ms) of section "IP".
  static CSerialHalAPI* create() { return new CSerialHalAPI(); }
  CSerialHalAPI();
  ~CSerialHalAPI() override = default;
  // (baud rate, COM number, unused, read time-out ms): no parity, 8 data bits, one stop bit.
  bool open(uint32_t baudRate, int comNumber, int unused, int readTimeoutMs) override;
  int readBytes(std::vector<uint8_t>& reply, int count) override;
  int writeAndRead(const std::vector<uint8_t>& request, int count, std::vector<uint8_t>& reply) override;

 private:
  CSerialPort port_;
  int maxSend_ = 2;
  int sendIntervalMs_ = 100;
};

#pragma once
// IHalAPI: the one interface of the module's transports (the card link and the two laser links).
// The base gives the documented defaults; open() is each transport's own.
#include <cstdint>
#include <mutex>
#include <vector>

#include "modules/motion/HalAPI/CardFrameCodec.h"

class IHalAPI {
 public:
  virtual ~IHalAPI() = default;
  virtual void setLogEnabled(bool enabled) { logEnabled_ = enabled; }
  virtual void setCardMode(bool virtualCard, int cardType) {
    virtualCard_ = virtualCard;
    cardType_ = cardType;
  }
  // Card and network laser links: (IPv4 address in network byte order, port, time-out in ms,
  // access type). Serial laser link: (baud rate, COM number, unused, read time-out in ms).
  virtual bool open(uint32_t arg1, int arg2, int arg3, int arg4) = 0;
  // Register transfers of the card link; `reserved` must be 0.
  virtual int readReg(const CardWords& /*words*/, CardWords& /*reply*/, int /*reserved*/) { return 0; }
  virtual int writeReg(const CardWords& /*words*/, CardWords& /*reply*/, int /*reserved*/) { return 0; }
  // Network laser link: one request, one reply.
  virtual int transfer(const std::vector<uint8_t>& /*request*/, std::vector<uint8_t>& /*reply*/) { return 0; }
  // Serial laser link.
  virtual int readBytes(std::vector<uint8_t>& /*reply*/, int /*count*/) { return 0; }
  virtual int writeAndRead(const std::vector<uint8_t>& /*request*/, int /*count*/, std::vector<uint8_t>& /*reply*/) {
    return 0;
  }

  bool logEnabled() const { return logEnabled_; }
  bool virtualCard() const { return virtualCard_; }
  int cardType() const { return cardType_; }

 protected:
  bool logEnabled_ = false;
  uint32_t sequence_ = 0;
  bool virtualCard_ = false;
  int cardType_ = 0;
};

// The process-wide card-link lock: held for each whole card transfer (sequence number, retries
// and resend pauses included). Recursive, so a caller may hold it around several transfers.
std::recursive_mutex& cardLinkLock();
// The process-wide laser link lock: serialises the network and serial laser transfers.
std::recursive_mutex& laserLinkLock();

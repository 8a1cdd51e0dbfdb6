#pragma once
// Laser protocol adapters: each turns the laser operations (shutter, peak power, guide light)
// into the bytes its source expects and checks the source's answer. They know nothing about the
// links. Laser types: 1 Raycus, 2 IPG, 3 Raycus second generation.
//
// Reply checks return 0 when accepted, else one of the LaserReply codes.
#include <cstdint>
#include <string>
#include <vector>

using LaserBytes = std::vector<uint8_t>;

enum LaserReply : int {
  kLaserOk = 0,
  kLaserExeError = 1,       // well-formed reply that reports something other than the expected answer
  kLaserIllegalFrame = 2,   // frame too short or wrongly terminated
  kLaserFrameHeadError = 3,
  kLaserFrameTailError = 4,
  kLaserCheckCodeFail = 5,
  kLaserDataLenError = 6,
};

// "ExeError", "IllegalFrame", "FrameHeadError", "FrameTarilError", "CheckCodeFail", "DataLenError";
// "" for 0 and unknown codes.
const char* laserReplyText(int code);

// A value handed back by the further reply readers.
struct LaserValue {
  uint32_t number = 0;
  LaserBytes bytes;
};

class ILaserProtocolAdapter {
 public:
  virtual ~ILaserProtocolAdapter() = default;
  virtual bool shutterCommand(LaserBytes& out, bool open) = 0;
  virtual int checkShutterReply(const LaserBytes& reply, bool open) = 0;
  virtual bool powerCommand(LaserBytes& out, int percent) = 0;
  virtual int checkPowerReply(const LaserBytes& reply) = 0;
  virtual bool guideLightCommand(LaserBytes& /*out*/, bool /*on*/) { return false; }
  virtual int checkGuideLightReply(const LaserBytes& /*reply*/) { return kLaserOk; }
  // Further requests and their readers, which no laser operation of the system sends.
  virtual bool buildRequest7(LaserBytes& /*out*/, const LaserBytes& /*arg*/) { return false; }
  virtual int readReply8(LaserValue& /*value*/, const LaserBytes& /*reply*/) { return kLaserOk; }
  virtual bool buildRequest9(LaserBytes& /*out*/, const LaserBytes& /*arg*/) { return false; }
  virtual int readReply10(LaserValue& /*value*/, const LaserBytes& /*reply*/) { return kLaserOk; }
  virtual bool buildRequest11(LaserBytes& /*out*/, const LaserBytes& /*arg*/) { return false; }
  virtual int readReply12(LaserValue& /*value*/, const LaserBytes& /*reply*/) { return kLaserOk; }
  virtual bool buildRequest13(LaserBytes& /*out*/, const LaserBytes& /*arg*/) { return false; }
  virtual int readReply14(LaserValue& /*value*/, const LaserBytes& /*reply*/) { return kLaserOk; }
  virtual bool buildRequest15(LaserBytes& /*out*/, const LaserBytes& /*arg*/) { return false; }
  virtual int readReply16(LaserValue& /*value*/, const LaserBytes& /*reply*/) { return kLaserOk; }
};

// Raycus: ESC "O" CR / ESC "S" CR, ESC "C" "P" <percent> CR; replies "TS" CR.
class CRaycusProtocolAdapter : public ILaserProtocolAdapter {
 public:
  static CRaycusProtocolAdapter* instance();
  bool shutterCommand(LaserBytes& out, bool open) override;
  int checkShutterReply(const LaserBytes& reply, bool open) override;
  bool powerCommand(LaserBytes& out, int percent) override;
  int checkPowerReply(const LaserBytes& reply) override;
  // A 32-byte message: AA 55 00 1A 00 FF 14 03, up to 20 payload bytes, check bytes 28-29, 55 AA.
  bool buildRequest15(LaserBytes& out, const LaserBytes& payload) override;
  int readReply16(LaserValue& value, const LaserBytes& reply) override;
};

// IPG: "EMON"/"EMOFF", "SDC<percent>", "ABN"/"ABF", each ended by CR; a reply counts when it is
// not empty and ends its line with CR.
class CIPGProtocolAdapter : public ILaserProtocolAdapter {
 public:
  static CIPGProtocolAdapter* instance();
  bool shutterCommand(LaserBytes& out, bool open) override;
  int checkShutterReply(const LaserBytes& reply, bool open) override;
  bool powerCommand(LaserBytes& out, int percent) override;
  int checkPowerReply(const LaserBytes& reply) override;
  bool guideLightCommand(LaserBytes& out, bool on) override;
  int checkGuideLightReply(const LaserBytes& reply) override;
};

// Raycus second generation: frames FE FE FE 68 <body> <check hi lo> 55, the body being
// 00 00 <command> 00 <length hi lo> <data>, sent as two characters a byte (nibble + 0x30) and CR.
class CRaycusProtocol2Adapter : public ILaserProtocolAdapter {
 public:
  enum class Check { ByteSum, Crc };
  static CRaycusProtocol2Adapter* instance();
  bool shutterCommand(LaserBytes& out, bool open) override;
  int checkShutterReply(const LaserBytes& reply, bool open) override;
  bool powerCommand(LaserBytes& out, int percent) override;
  int checkPowerReply(const LaserBytes& reply) override;
  bool buildRequest7(LaserBytes& out, const LaserBytes& arg) override;
  int readReply8(LaserValue& value, const LaserBytes& reply) override;
  bool buildRequest9(LaserBytes& out, const LaserBytes& arg) override;
  int readReply10(LaserValue& value, const LaserBytes& reply) override;
  bool buildRequest11(LaserBytes& out, const LaserBytes& arg) override;
  int readReply12(LaserValue& value, const LaserBytes& reply) override;
  bool buildRequest13(LaserBytes& out, const LaserBytes& arg) override;
  int readReply14(LaserValue& value, const LaserBytes& reply) override;
  bool buildRequest15(LaserBytes& out, const LaserBytes& arg) override;
  int readReply16(LaserValue& value, const LaserBytes& reply) override;

  // The encoded line of a request (exposed for the laser emulators of the tests).
  static LaserBytes encodeLine(uint8_t command, const LaserBytes& data, Check check);
  // Decodes a line and checks it against the expected reply command; `data` gets the data bytes.
  static int decodeLine(const LaserBytes& line, uint8_t expectedCommand, Check check, LaserBytes* data);
  static uint16_t byteSum(const uint8_t* bytes, std::size_t count);
  static uint16_t crc16Modbus(const uint8_t* bytes, std::size_t count);
};

// The adapter of a laser type (1 Raycus, 2 IPG, 3 Raycus second generation); null for others.
ILaserProtocolAdapter* laserProtocolAdapter(int laserType);

/*
 * Builds request bytes and judges reply bytes for three laser protocols; sending and receiving are
 * left to the caller. laserProtocolAdapter() picks the adapter for a laser type, and each request
 * is then paired with its own check or read method. The adapters do not remember which request
 * went out, so the caller must hand the reply to the matching method. Two protocols use short
 * CR-ended commands, while the third wraps a binary frame in printable characters through
 * encodeLine() and decodeLine().
 */
#include "modules/motion/HalAPI/LaserProtocolAdapters.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t ESC = 0x1B;

// Limits the value before it is narrowed to a byte or turned into digits: 120 becomes 100 and -5
// becomes 0.
int clampPercent(int percent) { return std::clamp(percent, 0, 100); }

void appendText(LaserBytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

}  // namespace

// Success and unknown codes both give an empty string, never null, so the text alone cannot tell
// them apart.
const char* laserReplyText(int code) {
  switch (code) {
    case kLaserExeError: return "ExeError";
    case kLaserIllegalFrame: return "IllegalFrame";
    case kLaserFrameHeadError: return "FrameHeadError";
    case kLaserFrameTailError: return "FrameTarilError";
    case kLaserCheckCodeFail: return "CheckCodeFail";
    case kLaserDataLenError: return "DataLenError";
    default: return "";
  }
}

// The returned adapter is a static object that the caller must not delete. Types other than 1 to 3
// give null, which has to be tested before use.
ILaserProtocolAdapter* laserProtocolAdapter(int laserType) {
  switch (laserType) {
    case 1: return CRaycusProtocolAdapter::instance();
    case 2: return CIPGProtocolAdapter::instance();
    case 3: return CRaycusProtocol2Adapter::instance();
    default: return nullptr;
  }
}

// ---- Raycus ----

CRaycusProtocolAdapter* CRaycusProtocolAdapter::instance() {
  static CRaycusProtocolAdapter adapter;
  return &adapter;
}

bool CRaycusProtocolAdapter::shutterCommand(LaserBytes& out, bool open) {
  out = {ESC, static_cast<uint8_t>(open ? 'O' : 'S'), CR};
  return true;
}

int CRaycusProtocolAdapter::checkShutterReply(const LaserBytes& reply, bool /*open*/) {
  // The size test comes first because the next tests index bytes 0 to 2. A wrong terminator is
  // reported ahead of wrong letters, and bytes after the third are ignored.
  if (reply.size() < 3) return kLaserDataLenError;
  if (reply[2] != CR) return kLaserIllegalFrame;
  if (reply[0] != 'T' || reply[1] != 'S') return kLaserExeError;
  return kLaserOk;
}

bool CRaycusProtocolAdapter::powerCommand(LaserBytes& out, int percent) {
  // The percentage travels as one raw byte, not as digits: 50 is sent as 0x32.
  out = {ESC, 'C', 'P', static_cast<uint8_t>(clampPercent(percent)), CR};
  return true;
}

int CRaycusProtocolAdapter::checkPowerReply(const LaserBytes& reply) { return checkShutterReply(reply, true); }

bool CRaycusProtocolAdapter::buildRequest15(LaserBytes& out, const LaserBytes& payload) {
  out.assign(32, 0);
  const uint8_t head[8] = {0xAA, 0x55, 0x00, 0x1A, 0x00, 0xFF, 0x14, 0x03};
  std::copy(std::begin(head), std::end(head), out.begin());
  // At most 20 payload bytes fit, at offsets 8 to 27, which keeps them clear of the four closing
  // bytes. A shorter payload leaves the zeros from assign() in place, and a longer one is cut.
  const std::size_t n = std::min<std::size_t>(payload.size(), 20);
  uint32_t sum = 0;
  for (int i = 0; i < 4; ++i) sum += out[static_cast<std::size_t>(i)];
  for (std::size_t i = 0; i < n; ++i) {
    out[8 + i] = payload[i];
    sum += payload[i];
  }
  out[28] = static_cast<uint8_t>(sum >> 16);
  out[29] = static_cast<uint8_t>(sum % 255);
  out[30] = 0x55;
  out[31] = 0xAA;
  return true;
}

int CRaycusProtocolAdapter::readReply16(LaserValue& /*value*/, const LaserBytes& reply) {
  if (reply.size() < 2) return kLaserIllegalFrame;
  if (reply[0] != 0xAA || reply[1] != 0x55) return kLaserExeError;
  return kLaserOk;
}

// ---- IPG ----

namespace {

// Shared by the three IPG checks. The CR may stand anywhere in the reply, and the text before it
// is not compared with anything.
int checkIpgReply(const LaserBytes& reply) {
  // An empty or unterminated answer is no answer.
  if (std::find(reply.begin(), reply.end(), CR) == reply.end()) return kLaserIllegalFrame;
  return kLaserOk;
}

}  // namespace

CIPGProtocolAdapter* CIPGProtocolAdapter::instance() {
  static CIPGProtocolAdapter adapter;
  return &adapter;
}

bool CIPGProtocolAdapter::shutterCommand(LaserBytes& out, bool open) {
  out.clear();
  appendText(out, open ? "EMON" : "EMOFF");
  out.push_back(CR);
  return true;
}

int CIPGProtocolAdapter::checkShutterReply(const LaserBytes& reply, bool /*open*/) { return checkIpgReply(reply); }

bool CIPGProtocolAdapter::powerCommand(LaserBytes& out, int percent) {
  // appendText() adds at the end, so a reused buffer has to be emptied first. Here the percentage
  // is decimal text: 75 gives SDC75 and a CR.
  out.clear();
  appendText(out, "SDC");
  appendText(out, std::to_string(clampPercent(percent)));
  out.push_back(CR);
  return true;
}

int CIPGProtocolAdapter::checkPowerReply(const LaserBytes& reply) { return checkIpgReply(reply); }

bool CIPGProtocolAdapter::guideLightCommand(LaserBytes& out, bool on) {
  out.clear();
  appendText(out, on ? "ABN" : "ABF");
  out.push_back(CR);
  return true;
}

int CIPGProtocolAdapter::checkGuideLightReply(const LaserBytes& reply) { return checkIpgReply(reply); }

// ---- Raycus second generation ----

CRaycusProtocol2Adapter* CRaycusProtocol2Adapter::instance() {
  static CRaycusProtocol2Adapter adapter;
  return &adapter;
}

// Adds in 32 bits and keeps the low 16, so the result is the sum modulo 65536.
uint16_t CRaycusProtocol2Adapter::byteSum(const uint8_t* bytes, std::size_t count) {
  uint32_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i];
  return static_cast<uint16_t>(sum);
}

// Bitwise CRC-16/MODBUS: start value 0xFFFF, low bit first, reflected polynomial 0xA001. For no
// bytes it returns the start value.
uint16_t CRaycusProtocol2Adapter::crc16Modbus(const uint8_t* bytes, std::size_t count) {
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

LaserBytes CRaycusProtocol2Adapter::encodeLine(uint8_t command, const LaserBytes& data, Check check) {
  LaserBytes body = {0x00, 0x00, command, 0x00, static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
  body.insert(body.end(), data.begin(), data.end());
  // The code covers the body only; head and tail stay outside, and decodeLine() must use the same
  // span.
  const uint16_t code = check == Check::Crc ? crc16Modbus(body.data(), body.size()) : byteSum(body.data(), body.size());
  LaserBytes frame = {0xFE, 0xFE, 0xFE, 0x68};
  frame.insert(frame.end(), body.begin(), body.end());
  frame.push_back(static_cast<uint8_t>(code >> 8));
  frame.push_back(static_cast<uint8_t>(code));
  frame.push_back(0x55);
  LaserBytes line;
  line.reserve(frame.size() * 2 + 1);
  for (uint8_t b : frame) {
    // Each half byte becomes one character from 0x30 to 0x3F, so 0xFE is sent as 0x3F 0x3E, not as
    // hex letters. None of these equals CR, which leaves CR free to end the line.
    line.push_back(static_cast<uint8_t>((b >> 4) + 0x30));
    line.push_back(static_cast<uint8_t>((b & 0x0F) + 0x30));
  }
  line.push_back(CR);
  return line;
}

// Reverses encodeLine() and tests the frame step by step, returning the first failure. data may be
// null when only the verdict matters, and it is written only on success.
int CRaycusProtocol2Adapter::decodeLine(const LaserBytes& line, uint8_t expectedCommand, Check check, LaserBytes* data) {
  // Without a CR the whole input is decoded. An odd last character has no partner and is dropped.
  auto end = std::find(line.begin(), line.end(), CR);
  const std::size_t chars = static_cast<std::size_t>(end - line.begin());
  LaserBytes frame;
  frame.reserve(chars / 2);
  for (std::size_t i = 0; i + 1 < chars; i += 2) {
    frame.push_back(static_cast<uint8_t>(((line[i] - 0x30) << 4) | (line[i + 1] & 0x0F)));
  }
  // 13 bytes is the frame without data: 4 head, 6 body, 2 check code, 1 tail. The fixed indices
  // below rely on this minimum.
  if (frame.size() < 13) return kLaserIllegalFrame;
  if (frame.back() != 0x55) return kLaserFrameTailError;
  if (frame[0] != 0xFE || frame[1] != 0xFE || frame[2] != 0xFE || frame[3] != 0x68) return kLaserFrameHeadError;
  const uint8_t* body = frame.data() + 4;
  // The 7 bytes taken off are the head, the check code and the tail.
  const std::size_t bodyLength = frame.size() - 7;
  const uint16_t received = static_cast<uint16_t>(frame[frame.size() - 3] << 8 | frame[frame.size() - 2]);
  const uint16_t expected = check == Check::Crc ? crc16Modbus(body, bodyLength) : byteSum(body, bodyLength);
  if (received != expected) return kLaserCheckCodeFail;
  if (body[2] != expectedCommand) return kLaserExeError;
  const std::size_t n = static_cast<std::size_t>(body[4] << 8 | body[5]);
  // The length field must match the bytes present exactly, which also keeps the copy below inside
  // the frame.
  if (bodyLength != 6 + n) return kLaserDataLenError;
  if (data) data->assign(body + 6, body + 6 + n);
  return kLaserOk;
}

bool CRaycusProtocol2Adapter::shutterCommand(LaserBytes& out, bool open) {
  out = encodeLine(open ? 0x61 : 0x62, {}, Check::ByteSum);
  return true;
}

int CRaycusProtocol2Adapter::checkShutterReply(const LaserBytes& reply, bool open) {
  // A reply carries the request's command plus 0x80, so 0x61 is answered by 0xE1. The later pairs
  // follow the same rule, and each reply is tested with the check kind its request used.
  return decodeLine(reply, open ? 0xE1 : 0xE2, Check::ByteSum, nullptr);
}

bool CRaycusProtocol2Adapter::powerCommand(LaserBytes& out, int percent) {
  // The last four data bytes form a number with the high byte first; after clamping, the
  // percentage fits in the lowest one.
  out = encodeLine(0x31, {0x00, 0x20, 0x00, 0x86, 0x00, 0x00, 0x00, static_cast<uint8_t>(clampPercent(percent))},
                   Check::Crc);
  return true;
}

int CRaycusProtocol2Adapter::checkPowerReply(const LaserBytes& reply) {
  return decodeLine(reply, 0xB1, Check::Crc, nullptr);
}

namespace {

// Common decoder for readReply8() and readReply10(). Exactly 8 data bytes are required, and the
// last four are the number, high byte first: 00 00 01 F4 gives 500. On failure value is left as it
// was.
int readRegisterValue(LaserValue& value, const LaserBytes& reply) {
  LaserBytes data;
  const int r = CRaycusProtocol2Adapter::decodeLine(reply, 0xB1, CRaycusProtocol2Adapter::Check::Crc, &data);
  if (r != kLaserOk) return r;
  if (data.size() != 8) return kLaserExeError;
  value.number = static_cast<uint32_t>(data[4]) << 24 | static_cast<uint32_t>(data[5]) << 16 |
                 static_cast<uint32_t>(data[6]) << 8 | data[7];
  return kLaserOk;
}

}  // namespace

bool CRaycusProtocol2Adapter::buildRequest7(LaserBytes& out, const LaserBytes&) {
  out = encodeLine(0x31, {0x04, 0x20, 0x00, 0x81}, Check::Crc);
  return true;
}

int CRaycusProtocol2Adapter::readReply8(LaserValue& value, const LaserBytes& reply) {
  return readRegisterValue(value, reply);
}

bool CRaycusProtocol2Adapter::buildRequest9(LaserBytes& out, const LaserBytes&) {
  out = encodeLine(0x31, {0x04, 0x20, 0x00, 0x85}, Check::Crc);
  return true;
}

int CRaycusProtocol2Adapter::readReply10(LaserValue& value, const LaserBytes& reply) {
  return readRegisterValue(value, reply);
}

bool CRaycusProtocol2Adapter::buildRequest11(LaserBytes& out, const LaserBytes&) {
  out = encodeLine(0x73, {}, Check::ByteSum);
  return true;
}

int CRaycusProtocol2Adapter::readReply12(LaserValue& /*value*/, const LaserBytes& reply) {
  return decodeLine(reply, 0xF3, Check::ByteSum, nullptr);
}

bool CRaycusProtocol2Adapter::buildRequest13(LaserBytes& out, const LaserBytes&) {
  out = encodeLine(0x38, {}, Check::ByteSum);
  return true;
}

int CRaycusProtocol2Adapter::readReply14(LaserValue& value, const LaserBytes& reply) {
  // The data bytes go to the caller undecoded, and a failed decode leaves value.bytes unchanged.
  return decodeLine(reply, 0xB8, Check::ByteSum, &value.bytes);
}

bool CRaycusProtocol2Adapter::buildRequest15(LaserBytes& out, const LaserBytes& arg) {
  // Fewer than 8 bytes are refused with out untouched, so the result must be tested before
  // sending. Bytes after the eighth are ignored.
  if (arg.size() < 8) return false;
  out = encodeLine(0x3C, LaserBytes(arg.begin(), arg.begin() + 8), Check::Crc);
  return true;
}

int CRaycusProtocol2Adapter::readReply16(LaserValue& /*value*/, const LaserBytes& reply) {
  return decodeLine(reply, 0xBC, Check::Crc, nullptr);
}

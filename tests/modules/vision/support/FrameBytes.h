#pragma once
// Bytes of vision frames built for the tests: raw byte lists, the Modbus CRC of RM500 frames and
// the XOR check digits of the unit's text replies.
#include <cstdint>
#include <initializer_list>
#include <string>

#include "modules/vision/VisionFrames.h"

namespace vtest {

inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// The frame with its CRC-16 (Modbus) appended, low byte first.
inline std::string withCrc(std::string frame) {
  const uint16_t crc = vision::crc16Modbus(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
  frame.push_back(static_cast<char>(crc & 0xFF));
  frame.push_back(static_cast<char>(crc >> 8));
  return frame;
}

// The text with its check digits and the closing CR.
inline std::string withCheck(const std::string& text) { return text + vision::xorCheckDigits(text) + "\r"; }

}  // namespace vtest

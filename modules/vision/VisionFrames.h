#pragma once
// Wire formats of the vision links, as pure functions: the replies of the vision units (kinds 2,
// 3 and 4), the RM500 serial frame and its acknowledgement, the RM500 Ethernet command, command
// reply and result frame. Decoders read only within the bytes they are given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/ISightCore.h"

namespace vision {

// ---------------------------------------------------------------------------------------------
// Vision units

inline constexpr std::string_view kTextRequest = "T1\r";                 // kind 2
inline constexpr std::string_view kBinaryRequest = "\xFF\x55\x10\x03";    // kind 3
inline constexpr uint8_t kBinaryCommand = 0x03;
inline constexpr std::string_view kTriggerText = "T;1;100;";              // kind 4

// Decoding results: 0 success; 1 frame data length, 2 frame identifier, 3 command, 4 feature
// not found.
enum UnitDecode : int { kDecodeOk = 0, kDecodeLength = 1, kDecodeIdentifier = 2, kDecodeCommand = 3, kDecodeNotFound = 4 };

// Longest fields the decoders accept (longer ones fail with kDecodeLength).
inline constexpr std::size_t kMaxCountChars = 9;
inline constexpr std::size_t kMaxRecordChars = 199;
inline constexpr std::size_t kMaxNumberChars = 51;

// Kind 2: "id,x,y". Adds one point; found when id is 1. A reply with id 1 whose x or y holds no
// digit fails with kDecodeLength and adds nothing.
int decodeTextReply(std::string_view reply, VisionResult& result);
// Kind 3: FF 55 10 <command> <status> [<count> (<x> <y>)...]; positions in thousandths, rounded
// half away from zero to whole numbers.
int decodeBinaryReply(std::string_view reply, uint8_t command, VisionResult& result);
// Kind 4: the trigger text echoed, status, ";", count, ";", records "id,x,y,angle#". A record
// with id 1 whose x or y holds no digit fails the reply with kDecodeLength.
int decodeTriggerReply(std::string_view reply, std::string_view trigger, VisionResult& result);
// The reason text of a decoding result ("Frame identifier error", ...).
const char* unitDecodeReason(int code);

// Whether the bytes received so far hold a whole reply; bytes that can never become a sound
// reply count as whole (waiting cannot mend them).
// Kind 2, and the RM500 command reply and result frame: a carriage return has come.
bool holdsCarriageReturn(std::string_view bytes);
// Kind 3: the header, and after a status other than 0 the count and 8 bytes per position.
bool isWholeBinaryReply(std::string_view bytes, uint8_t command);
// Kind 4: the echo and the status; after a status other than "0" the count and that many
// records ended by "#".
bool isWholeTriggerReply(std::string_view bytes, std::string_view trigger);

// ---------------------------------------------------------------------------------------------
// RM500

inline constexpr int kRm500ResultPort = 8601;

// CRC-16/MODBUS (initial FFFF, reflected polynomial A001, no final XOR).
uint16_t crc16Modbus(const uint8_t* data, std::size_t length);

// The serial frame the device writes (Modbus-RTU function 16, write multiple registers).
struct Rm500SerialFrame {
  bool found = false;
  int32_t x = 0;  // thousandths
  int32_t y = 0;
};
// Frame checks that come before the acknowledgement: "" when the frame is sound, else
// "Frame size error", "CRC error" or "Function code error".
const char* checkRm500Frame(const uint8_t* frame, std::size_t length);
// The payload checks of a sound frame: "" and `out` filled, or "Data size illegal", "Data real
// size is not match with assign size", "Data item is shortage".
const char* decodeRm500Payload(const uint8_t* frame, std::size_t length, Rm500SerialFrame& out);
// The 8-byte acknowledgement of a frame of at least 6 bytes.
std::vector<uint8_t> rm500Acknowledgement(const uint8_t* frame);

// The Ethernet trigger command "%S76\r".
std::string rm500Command();
// The command reply: "" when accepted, else the reason ("recive data is null", "lenght is
// enought", "format error", "Cmd donot match", "Checkout fail", "Cmd execute error [12]").
std::string checkRm500CommandReply(std::string_view reply);

// The result frame "found,x,y" + two check digits + CR.
struct Rm500Result {
  bool found = false;
  bool hasX = false, hasY = false;
  double x = 0.0;  // thousandths
  double y = 0.0;
};
// Frame checks: "" when sound, else "frame is null", "lenght is enought", "format error",
// "Checkout fail".
const char* checkRm500ResultFrame(std::string_view frame);
// Fields of a sound frame: false when it has fewer than three fields, or when it says found and
// x or y holds no digit.
bool decodeRm500Result(std::string_view frame, Rm500Result& out);

// The XOR of the bytes, as two lowercase hexadecimal digits.
std::string xorCheckDigits(std::string_view bytes);

}  // namespace vision

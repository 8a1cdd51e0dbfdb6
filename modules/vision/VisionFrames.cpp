/*
 * Builds, checks and decodes the frames exchanged with the vision units and the RM500. It keeps no
 * state, so the order is up to the caller: the whole-reply tests tell when enough bytes have
 * arrived, the check functions verify an RM500 frame, and the decoders then read the fields. The
 * unit decoders return a code that unitDecodeReason puts into words, while the RM500 checks return
 * the fault text itself, empty when there is none. The whole-reply tests also answer true once a
 * reply can no longer become valid, so that the decoder can name the fault without further
 * waiting.
 */
#include "modules/vision/VisionFrames.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

namespace vision {

namespace {

bool isNumberChar(char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// The digits, "." and "-" of a field; false when more than kMaxNumberChars remain.
bool keepNumberChars(std::string_view field, std::string& out) {
  out.clear();
  for (char c : field) {
    if (!isNumberChar(c)) continue;
    // Only kept characters count towards the limit, so a long field of letters passes and comes
    // out empty.
    if (out.size() == kMaxNumberChars) return false;
    out.push_back(c);
  }
  return true;
}

bool hasDigit(std::string_view text) { return text.find_first_of("0123456789") != std::string_view::npos; }

// The leading number of the text; `value` unchanged when there is none.
void parseLeadingInt(const std::string& text, int& value) {
  int v = 0;
  // Parsing stops at the first character that does not fit: "12.7" gives 12. ".5", an empty text
  // or a number too large for int is an error and leaves `value` alone.
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc()) value = v;
}

void parseLeadingDouble(const std::string& text, double& value) {
  double v = 0.0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec == std::errc()) value = v;
}

// Splits at commas.
std::vector<std::string_view> splitFields(std::string_view text) {
  // An empty text gives one empty field, and "a,,b" gives three. The views point into `text` and
  // must not outlive it.
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      fields.push_back(text.substr(start));
      return fields;
    }
    fields.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

int32_t readLe32(const uint8_t* p) {
  // Each byte is made unsigned before the shift; a plain int would overflow for a top byte of 0x80
  // or more.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// Thousandths to whole units, halves away from zero.
double thousandthsRounded(int32_t v) {
  // Widened first, because the lowest 32-bit value has no positive counterpart. 1499 gives 1, 1500
  // gives 2 and -1500 gives -2.
  const int64_t m = v < 0 ? -static_cast<int64_t>(v) : v;
  const int64_t whole = (m + 500) / 1000;
  return static_cast<double>(v < 0 ? -whole : whole);
}

// Two registers, the first the low half: bytes b0 b1 b2 b3 give b2 b3 b0 b1 from high to low.
int32_t readRegisterPair(const uint8_t* p) {
  // For example, 03 E8 00 00 gives 0x000003E8, which is 1000.
  return static_cast<int32_t>(static_cast<uint32_t>(p[2]) << 24 | static_cast<uint32_t>(p[3]) << 16 |
                              static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]));
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The two check digits before the final byte against the XOR of everything before them.
bool checkDigitsMatch(std::string_view frame) {
  const std::size_t n = frame.size();
  // Needs at least three bytes, or the subtraction wraps; the callers test the length first.
  // Comparing by value accepts upper-case and lower-case digits alike.
  const std::string expected = xorCheckDigits(frame.substr(0, n - 3));
  return hexValue(frame[n - 3]) == hexValue(expected[0]) && hexValue(frame[n - 2]) == hexValue(expected[1]) &&
         hexValue(frame[n - 3]) >= 0 && hexValue(frame[n - 2]) >= 0;
}

// An RM500 number: digits, a "-" only in front, the first "."; 0 when nothing is kept.
double rm500Number(std::string_view field) {
  std::string kept;
  bool dot = false;
  // Unfit characters are dropped, not treated as the end: "1a2.3.4-5" is kept as "12.345".
  for (char c : field) {
    if (c >= '0' && c <= '9') kept.push_back(c);
    else if (c == '-' && kept.empty()) kept.push_back(c);
    else if (c == '.' && !dot) {
      dot = true;
      kept.push_back(c);
    }
  }
  double v = 0.0;
  parseLeadingDouble(kept, v);
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

int decodeTextReply(std::string_view reply, VisionResult& result) {
  const auto fields = splitFields(reply);
  VisionPoint p;
  std::string number;
  bool hasX = false, hasY = false;
  // "1,12.5,-3" gives id 1, x 12.5 and y -3. Fields after the third are ignored.
  for (std::size_t i = 0; i < fields.size() && i < 3; ++i) {
    if (!keepNumberChars(fields[i], number)) return kDecodeLength;
    if (i == 0) {
      parseLeadingInt(number, p.id);
    } else if (i == 1) {
      hasX = hasDigit(number);
      parseLeadingDouble(number, p.x);
    } else {
      hasY = hasDigit(number);
      parseLeadingDouble(number, p.y);
    }
  }
  // A feature without a position is no feature.
  if (p.id == 1 && !(hasX && hasY)) return kDecodeLength;
  // The point is added before the id is judged, so a reply without a feature still leaves its
  // point in the result.
  result.points.push_back(p);
  if (p.id != 1) return kDecodeNotFound;
  result.found = true;
  return kDecodeOk;
}

int decodeBinaryReply(std::string_view reply, uint8_t command, VisionResult& result) {
  const auto* b = reinterpret_cast<const uint8_t*>(reply.data());
  const std::size_t n = reply.size();
  if (n < 5) return kDecodeLength;
  if (b[0] != 0xFF || b[1] != 0x55) return kDecodeIdentifier;
  if (b[2] != 0x10 || b[3] != command) return kDecodeCommand;
  const uint8_t status = b[4];
  std::vector<VisionPoint> points;
  // Five bytes are a complete frame even with a non-zero status; it decodes without error, but
  // found stays false for want of a position.
  if (n > 5 && status != 0) {
    const std::size_t count = b[5];
    // Two points need 16 bytes after the six of the head, 22 in all. Surplus bytes are ignored.
    if (n - 6 < 8 * count) return kDecodeLength;
    for (std::size_t i = 0; i < count; ++i) {
      VisionPoint p;
      p.x = thousandthsRounded(readLe32(b + 6 + 8 * i));
      p.y = thousandthsRounded(readLe32(b + 10 + 8 * i));
      points.push_back(p);
    }
  }
  // A feature counts as found only with a position to go with it.
  result.found = status != 0 && !points.empty();
  result.points.insert(result.points.end(), points.begin(), points.end());
  return kDecodeOk;
}

int decodeTriggerReply(std::string_view reply, std::string_view trigger, VisionResult& result) {
  const std::size_t echo = trigger.size();
  if (reply.size() < echo) return kDecodeLength;
  if (reply.substr(0, echo) != trigger) return kDecodeCommand;
  if (reply.size() == echo) return kDecodeLength;  // no status character
  // Only '0' means not found; another status character lets the decoding go on.
  if (reply[echo] == '0') return kDecodeNotFound;

  int count = 0;
  if (reply.size() > echo + 2) {
    // After the echo come a status character, a separator, the count, a semicolon and the records.
    // With the trigger "T1", the reply "T11;1;1,10.5,20,90#" has status 1, count 1 and one record
    // with id 1, x 10.5, y 20 and angle 90.
    std::string_view rest = reply.substr(echo + 2);
    const std::size_t semi = rest.find(';');
    const std::string_view countText = rest.substr(0, semi);
    if (countText.size() > kMaxCountChars) return kDecodeLength;
    parseLeadingInt(std::string(countText), count);
  }
  // Without a positive count the reply is accepted, and neither `found` nor the points are
  // touched.
  if (count <= 0) return kDecodeOk;

  // Collected apart, so a fault in a later record leaves the caller's result unchanged.
  std::vector<VisionPoint> points;
  std::size_t pos = echo + 4;
  std::string number;
  for (int k = 0; k < count && pos < reply.size(); ++k) {
    const std::size_t hash = reply.find('#', pos);
    // The last record may lack its '#'; it then runs to the end of the reply.
    const std::size_t end = hash == std::string_view::npos ? reply.size() : hash;
    const std::string_view record = reply.substr(pos, end - pos);
    pos = end + 1;
    if (record.size() > kMaxRecordChars) return kDecodeLength;
    // An empty or one-character record is skipped, yet it uses up one of the announced count.
    if (record.size() <= 1) continue;
    const auto fields = splitFields(record);
    VisionPoint p;
    bool hasX = false, hasY = false;
    for (std::size_t i = 0; i < fields.size() && i < 4; ++i) {
      if (!keepNumberChars(fields[i], number)) return kDecodeLength;
      if (i == 0) {
        parseLeadingInt(number, p.id);
      } else if (i == 1) {
        hasX = hasDigit(number);
        parseLeadingDouble(number, p.x);
      } else if (i == 2) {
        hasY = hasDigit(number);
        parseLeadingDouble(number, p.y);
      } else {
        parseLeadingDouble(number, p.angle);
      }
    }
    if (p.id == 1 && !(hasX && hasY)) return kDecodeLength;  // a feature without a position
    points.push_back(p);
  }
  for (const VisionPoint& p : points) {
    // One point with id 1 is enough; points with other ids are handed over as well.
    if (p.id == 1) result.found = true;
  }
  result.points.insert(result.points.end(), points.begin(), points.end());
  return kDecodeOk;
}

bool holdsCarriageReturn(std::string_view bytes) { return bytes.find('\r') != std::string_view::npos; }

bool isWholeBinaryReply(std::string_view bytes, uint8_t command) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const std::size_t n = bytes.size();
  const uint8_t head[4] = {0xFF, 0x55, 0x10, command};
  for (std::size_t i = 0; i < n && i < 4; ++i) {
    // A wrong head cannot be mended by more bytes, so waiting ends and decodeBinaryReply reports
    // the fault.
    if (b[i] != head[i]) return true;
  }
  if (n < 5) return false;
  // Status 0 ends the frame here: no count has to follow.
  if (b[4] == 0) return true;
  if (n < 6) return false;
  // A count of 1 is complete at 14 bytes.
  return n - 6 >= 8 * static_cast<std::size_t>(b[5]);
}

bool isWholeTriggerReply(std::string_view bytes, std::string_view trigger) {
  const std::size_t echo = trigger.size();
  const std::size_t common = std::min(bytes.size(), echo);
  if (bytes.substr(0, common) != trigger.substr(0, common)) return true;
  if (bytes.size() <= echo) return false;
  if (bytes[echo] == '0') return true;
  if (bytes.size() <= echo + 2) return false;
  const std::string_view rest = bytes.substr(echo + 2);
  const std::size_t semi = rest.find(';');
  // The semicolon may still be on its way, unless the count is already longer than the decoder
  // accepts.
  if (semi == std::string_view::npos) return rest.size() > kMaxCountChars;
  if (semi > kMaxCountChars) return true;
  int count = 0;
  parseLeadingInt(std::string(rest.substr(0, semi)), count);
  if (count <= 0) return true;
  int records = 0;
  // Each record must show its '#' here, since without it more of the record could still arrive.
  for (std::size_t i = echo + 4; i < bytes.size() && records < count; ++i) {
    if (bytes[i] == '#') ++records;
  }
  return records >= count;
}

const char* unitDecodeReason(int code) {
  switch (code) {
    case kDecodeIdentifier: return "Frame identifier error";
    case kDecodeCommand: return "Command error";
    case kDecodeNotFound: return "Failed find feature";
    default: return "Frame data length error";
  }
}

// ---------------------------------------------------------------------------------------------

uint16_t crc16Modbus(const uint8_t* data, std::size_t length) {
  // The register starts at all ones and shifts the lowest bit out first, with 0xA001 as the
  // reversed polynomial. The ASCII text "123456789" gives 0x4B37, a handy test after changes.
  uint16_t crc = 0xFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

const char* checkRm500Frame(const uint8_t* frame, std::size_t length) {
  // Also keeps `length - 2` from wrapping. Success is an empty text and not null, because callers
  // look at the first character.
  if (length < 6) return "Frame size error";
  const uint16_t crc = crc16Modbus(frame, length - 2);
  // Modbus sends the low byte of the CRC first.
  if (frame[length - 2] != (crc & 0xFF) || frame[length - 1] != (crc >> 8)) return "CRC error";
  if (frame[1] == 0) return "Function code error";
  return "";
}

const char* decodeRm500Payload(const uint8_t* frame, std::size_t length, Rm500SerialFrame& out) {
  const std::size_t payload = length >= 6 ? length - 6 : 0;  // from offset 4 up to the CRC
  // Three payload bytes mean a frame of at least nine, so reading the byte count at offset 6 stays
  // inside it.
  if (payload < 3) return "Data size illegal";
  const std::size_t byteCount = frame[6];
  // The payload is the register count (2), the byte count (1) and the data. With 10 data bytes the
  // frame has 19 bytes: 19 - 6 = 13 = 10 + 3.
  if (payload != byteCount + 3) return "Data real size is not match with assign size";
  // Ten bytes cover the found flag (2), x (4) and y (4).
  if (byteCount < 10) return "Data item is shortage";
  out.found = frame[7] != 0 || frame[8] != 0;
  out.x = readRegisterPair(frame + 9);
  out.y = readRegisterPair(frame + 13);
  return "";
}

std::vector<uint8_t> rm500Acknowledgement(const uint8_t* frame) {
  // Address, function, start register and register count are returned as received, so `frame` must
  // hold at least six bytes. With the CRC the answer has eight.
  std::vector<uint8_t> ack(frame, frame + 6);
  const uint16_t crc = crc16Modbus(ack.data(), ack.size());
  ack.push_back(static_cast<uint8_t>(crc & 0xFF));
  ack.push_back(static_cast<uint8_t>(crc >> 8));
  return ack;
}

std::string xorCheckDigits(std::string_view bytes) {
  uint8_t x = 0;
  for (char c : bytes) x ^= static_cast<uint8_t>(c);
  static const char digits[] = "0123456789abcdef";
  return {digits[x >> 4], digits[x & 0x0F]};
}

// 0x25 XOR 0x53 is 0x76, so the command reads "%S76" and a carriage return.
std::string rm500Command() { return "%S" + xorCheckDigits("%S") + "\r"; }

std::string checkRm500CommandReply(std::string_view reply) {
  const std::size_t n = reply.size();
  if (n == 0) return "recive data is null";
  // The shortest reply has six bytes: "%S", one character, two check digits and the carriage
  // return.
  if (n <= 5) return "lenght is enought";
  if (reply[n - 1] != '\r') return "format error";
  if (reply.substr(0, 2) != "%S") return "Cmd donot match";
  // A '*' in either check position waives the comparison.
  if (reply[n - 3] != '*' && reply[n - 2] != '*' && !checkDigitsMatch(reply)) return "Checkout fail";
  if (reply[2] == '$') return "";
  // At most three characters, and none of the check digits: a six-byte reply leaves one.
  const std::string_view codeText = reply.substr(2, std::min<std::size_t>(3, n - 5));
  int code = 0;
  const auto r = std::from_chars(codeText.data(), codeText.data() + codeText.size(), code);
  // from_chars would also take "-12", hence the separate test for digits. "000" is success, "012"
  // is reported as [12], and "E01" is reported as it stands.
  const bool allDigits = codeText.size() == 3 && r.ec == std::errc() && r.ptr == codeText.data() + codeText.size() &&
                         codeText.find_first_not_of("0123456789") == std::string_view::npos;
  if (allDigits && code == 0) return "";
  return "Cmd execute error [" + (allDigits ? std::to_string(code) : std::string(codeText)) + "]";
}

const char* checkRm500ResultFrame(std::string_view frame) {
  const std::size_t n = frame.size();
  if (n == 0) return "frame is null";
  // checkDigitsMatch and decodeRm500Result both count back three bytes from the end.
  if (n < 3) return "lenght is enought";
  if (frame[n - 1] != '\r') return "format error";
  if (!checkDigitsMatch(frame)) return "Checkout fail";
  return "";
}

bool decodeRm500Result(std::string_view frame, Rm500Result& out) {
  // Drops the check digits and the carriage return, so checkRm500ResultFrame must have accepted
  // the frame first.
  const auto fields = splitFields(frame.substr(0, frame.size() - 3));
  if (fields.size() < 3) return false;
  // An exact comparison: "01" or " 1" counts as not found.
  out.found = fields[0] == "1";
  // A feature without a position is no feature.
  if (out.found && !(hasDigit(fields[1]) && hasDigit(fields[2]))) return false;
  // Any text makes the axis present: in a frame without a feature, "abc" gives hasX with a value
  // of 0.
  out.hasX = !fields[1].empty();
  out.hasY = !fields[2].empty();
  if (out.hasX) out.x = rm500Number(fields[1]);
  if (out.hasY) out.y = rm500Number(fields[2]);
  return true;
}

}  // namespace vision

#pragma once
// Frames between the module and the motion card. A frame is, little-endian throughout:
//   offset 0  u16 data length L       offset 2  bytes FE CA
//   offset 4  u32 sequence number     offset 8  u32 command code (word 0)
//   offset 12 L data bytes: each data word low byte first, 4 bytes a word (1 byte a word in a
//             firmware data request, command 0x80001)
// A frame must fit the 2000-byte transfer buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

using CardWords = std::vector<uint32_t>;

inline constexpr std::size_t kCardFrameHeader = 12;
inline constexpr std::size_t kCardBufferSize = 2000;
inline constexpr std::size_t kCardMaxDataBytes = kCardBufferSize - kCardFrameHeader;  // 1988
inline constexpr std::size_t kCardMaxDataWords = kCardMaxDataBytes / 4;                 // 497
inline constexpr uint32_t kFirmwareDataCode = 0x80001;
inline constexpr uint8_t kFrameMark0 = 0xFE;
inline constexpr uint8_t kFrameMark1 = 0xCA;

// Codec results. Encoding: 0, kCodecEmpty, kCodecTooLong. Decoding: 0 or one of the others.
enum CodecResult : int {
  kCodecOk = 0,
  kCodecEmpty = 1,         // nothing to encode
  kCodecNothing = 2,       // nothing received
  kCodecBadMark = 3,       // bytes 2-3 are not FE CA
  kCodecSeqMismatch = 4,   // the sequence number is not the expected one
  kCodecTooLong = 5,       // the words do not fit one frame; nothing was written
  kCodecShortHeader = 6,   // fewer than 12 bytes
  kCodecShortData = 7,     // fewer data bytes than the length field says
  kCodecExtraBytes = 8,    // more bytes than the length field says
};

// The transfer buffer: 2000 bytes and the used length.
class CDataBuffer {
 public:
  static constexpr uint16_t kCapacity = static_cast<uint16_t>(kCardBufferSize);

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  uint16_t length() const { return length_; }
  uint16_t capacity() const { return kCapacity; }
  // Sets the used length; a length above the capacity is refused (false, length unchanged).
  bool setLength(std::size_t length);
  // Replaces the contents; more bytes than the capacity are refused (false, buffer unchanged).
  bool assign(const uint8_t* bytes, std::size_t count);
  void clear() { length_ = 0; }

 private:
  uint8_t bytes_[kCapacity] = {};
  uint16_t length_ = 0;
};

class IModbus {
 public:
  virtual ~IModbus() = default;
  // Encodes the words into the buffer with the sequence number: kCodecOk, kCodecEmpty for an
  // empty list, kCodecTooLong when the frame would not fit (the buffer is left untouched).
  virtual int encode(const CardWords& words, CDataBuffer& buffer, uint32_t sequence) = 0;
  // Decodes the buffer's used bytes into words. On kCodecSeqMismatch the received sequence
  // number is stored into `expectedSequence`.
  virtual int decode(const CDataBuffer& buffer, CardWords& words, uint32_t& expectedSequence) = 0;
};

// The card codec; stateless, one process-wide object.
class CTorvModbus : public IModbus {
 public:
  static CTorvModbus* instance();
  int encode(const CardWords& words, CDataBuffer& buffer, uint32_t sequence) override;
  int decode(const CDataBuffer& buffer, CardWords& words, uint32_t& expectedSequence) override;
};

// Little-endian helpers shared by the link, the virtual card and the tests.
inline uint16_t readLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t readLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void writeLe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void writeLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

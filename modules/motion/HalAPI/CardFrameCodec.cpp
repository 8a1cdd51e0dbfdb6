/*
 * Packs command words into one card frame and unpacks a received frame into words. encode() and
 * decode() keep nothing between calls: the caller supplies the sequence number and the buffer,
 * whose used length tells decode() how much arrived.
 */
#include "modules/motion/HalAPI/CardFrameCodec.h"

#include <cstring>

bool CDataBuffer::setLength(std::size_t length) {
  if (length > kCapacity) return false;
  length_ = static_cast<uint16_t>(length);
  return true;
}

bool CDataBuffer::assign(const uint8_t* bytes, std::size_t count) {
  if (count > kCapacity) return false;
  if (count) std::memcpy(bytes_, bytes, count);
  length_ = static_cast<uint16_t>(count);
  return true;
}

CTorvModbus* CTorvModbus::instance() {
  static CTorvModbus codec;
  return &codec;
}

int CTorvModbus::encode(const CardWords& words, CDataBuffer& buffer, uint32_t sequence) {
  if (words.empty()) return kCodecEmpty;
  const std::size_t bytesPerWord = words[0] == kFirmwareDataCode ? 1 : 4;
  const std::size_t count = words.size() - 1;
  // Dividing the limit keeps the test free of overflow: 1988 / 4 allows 497 data words, while a
  // firmware request may carry 1988.
  if (count > kCardMaxDataBytes / bytesPerWord) return kCodecTooLong;
  const std::size_t length = bytesPerWord * count;
  uint8_t* p = buffer.data();
  writeLe16(p, static_cast<uint16_t>(length));
  p[2] = kFrameMark0;
  p[3] = kFrameMark1;
  writeLe32(p + 4, sequence);
  writeLe32(p + 8, words[0]);
  uint8_t* d = p + kCardFrameHeader;
  for (std::size_t i = 1; i <= count; ++i) {
    if (bytesPerWord == 1) {
      *d++ = static_cast<uint8_t>(words[i]);
    } else {
      writeLe32(d, words[i]);
      d += 4;
    }
  }
  buffer.setLength(kCardFrameHeader + length);
  return kCodecOk;
}

int CTorvModbus::decode(const CDataBuffer& buffer, CardWords& words, uint32_t& expectedSequence) {
  words.clear();
  const std::size_t used = buffer.length();
  const uint8_t* p = buffer.data();
  if (used == 0) return kCodecNothing;
  if (used < kCardFrameHeader) return kCodecShortHeader;
  if (p[2] != kFrameMark0 || p[3] != kFrameMark1) return kCodecBadMark;
  const uint32_t sequence = readLe32(p + 4);
  if (sequence != expectedSequence) {
    // The caller's number is overwritten, so a retry that needs the old one must have kept it;
    // words stays empty.
    expectedSequence = sequence;
    return kCodecSeqMismatch;
  }
  // Stored before the length test, so kCodecShortData comes back with the command code alone in
  // words.
  words.push_back(readLe32(p + 8));
  const std::size_t length = readLe16(p);
  const std::size_t after = used - kCardFrameHeader;
  if (after < length) return kCodecShortData;
  // Only whole words are taken: a length of 10 gives two. Surplus bytes change the result code,
  // not the words.
  for (std::size_t i = 0; i + 4 <= length; i += 4) words.push_back(readLe32(p + kCardFrameHeader + i));
  return after > length ? kCodecExtraBytes : kCodecOk;
}

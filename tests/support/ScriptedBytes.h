#pragma once
// Scripted bytes for the fuzz targets of the receive loops: the bytes a peer sends, handed out
// in pieces of sizes a seed chooses (as the network cuts a stream), then the peer closes or goes
// quiet (a time-out).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/Socket.h"

namespace k7mfuzz {

// Piece sizes from 1 to maxPiece, drawn from a seed.
class PieceSizes {
 public:
  PieceSizes(uint32_t seed, std::size_t maxPiece) : state_(seed * 2654435761u + 1), max_(maxPiece < 1 ? 1 : maxPiece) {}
  std::size_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return 1 + state_ % max_;
  }

 private:
  uint32_t state_;
  std::size_t max_;
};

class ScriptedBytes final : public platform::ByteSource {
 public:
  // At the end of the bytes the peer closes (a receive of 0 bytes) or nothing more comes
  // (kSockTimedOut).
  ScriptedBytes(std::string_view bytes, uint32_t seed, std::size_t maxPiece, bool closeAtEnd)
      : bytes_(bytes), pieces_(seed, maxPiece), closeAtEnd_(closeAtEnd) {}

  int receive(void* buffer, std::size_t capacity, int, std::size_t& received) override {
    received = 0;
    if (at_ >= bytes_.size()) return closeAtEnd_ ? 0 : platform::kSockTimedOut;
    if (inPiece_ == 0) inPiece_ = std::min(pieces_.next(), bytes_.size() - at_);
    received = std::min(capacity, inPiece_);
    std::memcpy(buffer, bytes_.data() + at_, received);
    at_ += received;
    inPiece_ -= received;
    ++receives_;
    return 0;
  }
  // What has come and was not read: the rest of the current piece.
  void discard() override {
    at_ += inPiece_;
    inPiece_ = 0;
  }

  std::size_t position() const { return at_; }
  bool done() const { return at_ >= bytes_.size(); }
  std::size_t receives() const { return receives_; }

 private:
  std::string_view bytes_;
  PieceSizes pieces_;
  bool closeAtEnd_;
  std::size_t at_ = 0;
  std::size_t inPiece_ = 0;
  std::size_t receives_ = 0;
};

}  // namespace k7mfuzz

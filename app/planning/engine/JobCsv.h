#pragma once
// A block sink that writes every motion item as one CSV line: the block's number, whether it is
// sent as last, its context, then the item's fields in declaration order (the six increments
// as sx..sc).
#include <ostream>

#include "app/planning/engine/GraphNcDataEng.h"

class CsvBlockSink final : public IBlockSink {
 public:
  explicit CsvBlockSink(std::ostream& out) : out_(out) {}
  static const char* header();
  bool takeChunk(std::vector<MotionItem>& items, const BlockChunkInfo& info) override;

 private:
  std::ostream& out_;
};

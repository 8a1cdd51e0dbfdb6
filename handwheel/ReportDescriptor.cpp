/*
 * Walks the items of a HID report descriptor once, front to back. Global items change a running
 * state, main items add size times count bits to the sum of the current report id and kind, and
 * the largest sum of each kind becomes its byte length at the end. A malformed item ends the walk
 * with nullopt, so partial sums never reach the caller.
 */
#include "handwheel/ReportDescriptor.h"

#include <algorithm>
#include <array>
#include <vector>

namespace knurlpad {
namespace {

enum MainKind { kInput, kOutput, kFeature, kKinds };

struct Globals {
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  uint32_t reportId = 0;
};

constexpr uint64_t kMaxBits = uint64_t{1} << 40;  // far beyond any real report; keeps sums finite
constexpr size_t kMaxPushDepth = 32;

}  // namespace

std::optional<ReportDescriptorInfo> parseReportDescriptor(const uint8_t* data, size_t size) {
  if (!data && size) return std::nullopt;
  // Row 0 collects data items met while no report id is set; the check on tag 0x8 keeps declared
  // ids within 1 to 255, so the index fits.
  std::array<std::array<uint64_t, kKinds>, 256> bits{};
  std::vector<Globals> stack;
  Globals g;
  ReportDescriptorInfo info;
  size_t pos = 0;
  while (pos < size) {
    const uint8_t prefix = data[pos];
    if (prefix == 0xFE) {  // long item: size byte, tag byte, data
      if (size - pos < 3) return std::nullopt;
      const size_t length = data[pos + 1];
      if (size - pos - 3 < length) return std::nullopt;
      pos += 3 + length;
      continue;
    }
    // Size code 3 stands for four data bytes. The bytes 75 08 give length 1, type 1, tag 7 and
    // value 8: a report size of 8 bits.
    const size_t length = (prefix & 3) == 3 ? 4 : (prefix & 3);
    if (size - pos - 1 < length) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < length; ++i) value |= uint32_t{data[pos + 1 + i]} << (8 * i);
    pos += 1 + length;
    const int type = (prefix >> 2) & 3;
    const int tag = prefix >> 4;
    if (type == 0) {  // main
      const int kind = tag == 0x8 ? kInput : tag == 0x9 ? kOutput : tag == 0xB ? kFeature : -1;
      if (kind < 0) continue;  // collections carry no data
      uint64_t& sum = bits[g.reportId][kind];
      // The product of two 32-bit values fits 64 bits, and both terms are capped before they are
      // added, so the sum cannot wrap.
      sum = std::min(kMaxBits, sum + std::min(kMaxBits, uint64_t{g.reportSize} * g.reportCount));
    } else if (type == 1) {  // global
      switch (tag) {
        case 0x7: g.reportSize = value; break;
        case 0x8:
          if (value == 0 || value > 255) return std::nullopt;
          g.reportId = value;
          info.numberedReports = true;
          break;
        case 0x9: g.reportCount = value; break;
        case 0xA:
          if (stack.size() == kMaxPushDepth) return std::nullopt;
          stack.push_back(g);
          break;
        case 0xB:
          if (stack.empty()) return std::nullopt;
          g = stack.back();
          stack.pop_back();
          break;
        default: break;
      }
    }
  }
  size_t* lengths[kKinds] = {&info.inputLength, &info.outputLength, &info.featureLength};
  for (const auto& id : bits) {
    for (int kind = 0; kind < kKinds; ++kind) {
      // A kind without data keeps length 0 instead of 1 for a bare id. 57 bits round up to 8
      // bytes, 9 with the id.
      if (id[kind] == 0) continue;
      *lengths[kind] = std::max<size_t>(*lengths[kind], 1 + static_cast<size_t>((id[kind] + 7) / 8));
    }
  }
  return info;
}

}  // namespace knurlpad

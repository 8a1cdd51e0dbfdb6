/*
 * Scans a meminfo-style text for the MemAvailable line and converts its number and unit to bytes.
 * "MemAvailable: 2048 kB" gives 2048 * 1024 = 2097152. An unparsable number or an unknown unit
 * gives an empty result rather than a guess.
 */
#include "platform/MemInfo.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

namespace platform {

std::optional<uint64_t> memAvailableBytes() {
  // An empty variable counts as not set.
  const char* override = std::getenv("K7M_MEMINFO");
  std::ifstream in(override && *override ? override : "/proc/meminfo");
  if (!in) return std::nullopt;
  static constexpr std::string_view kKey = "MemAvailable:";
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, kKey.size(), kKey) != 0) continue;
    size_t p = kKey.size();
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
    uint64_t value = 0;
    const char* first = line.data() + p;
    const char* last = line.data() + line.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end == first) return std::nullopt;
    // What follows the number is the unit, trimmed of blanks and a carriage return; with no unit
    // the number is taken as bytes.
    std::string_view unit(end, static_cast<size_t>(last - end));
    while (!unit.empty() && (unit.front() == ' ' || unit.front() == '\t')) unit.remove_prefix(1);
    while (!unit.empty() && (unit.back() == ' ' || unit.back() == '\t' || unit.back() == '\r')) unit.remove_suffix(1);
    uint64_t factor = 1;
    if (unit == "kB") factor = 1024;
    else if (unit == "mB" || unit == "MB") factor = 1024 * 1024;
    else if (!unit.empty()) return std::nullopt;
    // Dividing the limit avoids overflow in the test itself; a product too large for 64 bits is
    // reported as the maximum.
    if (value > std::numeric_limits<uint64_t>::max() / factor) return std::numeric_limits<uint64_t>::max();
    return value * factor;
  }
  return std::nullopt;
}

}  // namespace platform

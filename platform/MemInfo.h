#pragma once
// The memory the kernel reports as available for new allocations without swapping.
#include <cstdint>
#include <optional>

namespace platform {

// "MemAvailable" of /proc/meminfo in bytes; empty when the file or the line cannot be read.
// The environment variable K7M_MEMINFO names another file of the same format (tests).
std::optional<uint64_t> memAvailableBytes();

}  // namespace platform

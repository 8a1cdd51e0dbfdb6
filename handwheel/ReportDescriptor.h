#pragma once
// Report lengths from a HID report descriptor: the largest input, output and feature report in
// bytes, counting the report id byte in front (also where the device numbers no reports).
#include <cstddef>
#include <cstdint>
#include <optional>

namespace knurlpad {

struct ReportDescriptorInfo {
  size_t inputLength = 0;
  size_t outputLength = 0;
  size_t featureLength = 0;
  bool numberedReports = false;  // the descriptor declares report ids
};

// Nullopt for a malformed descriptor (an item cut short, a report id of 0 or above 255, a
// pop without a push, pushes nested too deep).
std::optional<ReportDescriptorInfo> parseReportDescriptor(const uint8_t* data, size_t size);

}  // namespace knurlpad

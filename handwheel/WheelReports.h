#pragma once
// The handwheel's reports: device kinds by product id, the 8-byte input report, the start report
// and the output frames sent as 8-byte feature reports (id 6 and seven data bytes).
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace knurlpad {

constexpr uint16_t kWheelVendorId = 0x10CE;
constexpr uint16_t kFirstWheelProductId = 0xEB88;
constexpr size_t kReportSize = 8;
constexpr uint8_t kFeatureReportId = 6;
constexpr size_t kChunkData = kReportSize - 1;
constexpr size_t kMaxFrame = 64;
constexpr size_t kMaxOutputPayload = kMaxFrame - 3;  // after FE FD d
constexpr int kMaxNodes = 25;                          // device nodes looked at by one open

using Report = std::array<uint8_t, kReportSize>;

bool isWheelDevice(uint16_t vendorId, uint16_t productId);
// The kind of a product id; ids outside the table keep `current`.
uint8_t deviceKindFor(uint16_t productId, uint8_t current);

struct WheelInput {
  uint32_t keyWord = 0;
  uint8_t wheelByte = 0;  // the notification's wParam
  int delta = 0;          // wheel movement to add
};
// Kind 2 reads two key bytes and no wheel; an all-zero key and wheel part reads as nothing.
WheelInput decodeWheelReport(const Report& report, uint8_t kind);

// 06 FE FD d 20 20 20 20.
Report startReport(int dayOfMonth);
// FE FD d and the payload (at most kMaxOutputPayload bytes).
std::vector<uint8_t> buildWheelOutputReport(int dayOfMonth, const uint8_t* payload, size_t size);
// Feature reports of id 6 carrying `size` bytes, seven each, the last padded with zeros.
std::vector<Report> outputChunks(const uint8_t* data, size_t size);

// The day of the month of the current UTC date.
int utcDayOfMonth();

}  // namespace knurlpad

/*
 * Converts between the handwheel's 8-byte reports and plain values. Input is decoded according to
 * the device kind; for output, buildWheelOutputReport makes one frame and outputChunks cuts it
 * into feature reports that each start with the report id. No state is kept between calls.
 */
#include "handwheel/WheelReports.h"

#include <algorithm>
#include <ctime>

namespace knurlpad {

bool isWheelDevice(uint16_t vendorId, uint16_t productId) {
  return vendorId == kWheelVendorId && productId >= kFirstWheelProductId;
}

uint8_t deviceKindFor(uint16_t productId, uint8_t current) {
  switch (productId) {
    case 0xEB89: return 7;
    case 0xEB91: return 4;
    case 0xEB92: return 2;
    case 0xEB93: return 5;
    case 0xEB96: return 3;
    case 0xEB98: return 6;
    default: return current;
  }
}

WheelInput decodeWheelReport(const Report& r, uint8_t kind) {
  WheelInput in;
  // Bytes 2 to 6 decide; byte 7 may be nonzero and the report still reads as nothing.
  if (std::all_of(r.begin() + 2, r.begin() + 7, [](uint8_t b) { return b == 0; })) return in;
  in.keyWord = uint32_t{r[2]} | uint32_t{r[3]} << 8;
  if (kind == 2) return in;
  in.keyWord |= uint32_t{r[4]} << 16 | uint32_t{r[5]} << 24;
  in.wheelByte = r[6];
  // The same byte read as signed: 0xFF is a wheelByte of 255 but a delta of -1.
  in.delta = static_cast<int8_t>(r[6]);
  return in;
}

Report startReport(int day) {
  return {kFeatureReportId, 0xFE, 0xFD, static_cast<uint8_t>(day), 0x20, 0x20, 0x20, 0x20};
}

std::vector<uint8_t> buildWheelOutputReport(int day, const uint8_t* payload, size_t size) {
  std::vector<uint8_t> frame(3 + size);
  frame[0] = 0xFE;
  frame[1] = 0xFD;
  frame[2] = static_cast<uint8_t>(day);
  std::copy_n(payload, size, frame.begin() + 3);
  return frame;
}

std::vector<Report> outputChunks(const uint8_t* data, size_t size) {
  std::vector<Report> chunks;
  // A full 64-byte frame gives ten reports, the last with one data byte and six zeros; size 0
  // gives none.
  for (size_t at = 0; at < size; at += kChunkData) {
    Report r{};
    r[0] = kFeatureReportId;
    std::copy_n(data + at, std::min(kChunkData, size - at), r.begin() + 1);
    chunks.push_back(r);
  }
  return chunks;
}

int utcDayOfMonth() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  return utc.tm_mday;
}

}  // namespace knurlpad

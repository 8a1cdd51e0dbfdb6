// Report descriptor lengths and the decoding of the handwheel's input report.
#include <gtest/gtest.h>

#include <vector>

#include "handwheel/ReportDescriptor.h"
#include "handwheel/WheelReports.h"

using namespace knurlpad;

namespace {

// Vendor page, one application collection: input report 1 and feature report 6, 7 bytes each.
const std::vector<uint8_t> kWheelDescriptor = {
    0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01,              // usage page, usage, collection
    0x85, 0x01, 0x09, 0x02, 0x15, 0x00, 0x26, 0xFF, 0x00,  // id 1, usage, logical 0..255
    0x75, 0x08, 0x95, 0x07, 0x81, 0x02,                    // 8 bits x 7, input
    0x85, 0x06, 0x09, 0x03, 0x95, 0x07, 0xB1, 0x02,        // id 6, 7 bytes, feature
    0xC0};

// The expected lengths are in bytes and include one byte for the report id. A length of 0 means
// that the descriptor has no report of that type.
TEST(ReportDescriptor, Lengths) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t input, output, feature;
    bool numbered;
  };
  // Worked sizes: 7 bytes plus the id make 8. With ids 1 and 2 holding 3 and 16 input bytes, the
  // larger wins: 17. Eleven single bits need 2 bytes, so 3. The size of 32 bits set after the push
  // is dropped by the pop, so 2 x 8 bits again give 3. The long item carries 0x81, 0x02 as its
  // data, which must not be taken for an input item, so only the one-byte report after it counts.
  const Case cases[] = {
      {"wheel", kWheelDescriptor, 8, 0, 8, true},
      {"no report ids: the id byte still counts", {0x75, 0x08, 0x95, 0x07, 0x81, 0x02, 0xB1, 0x02}, 8, 0, 8, false},
      {"largest of several ids", {0x85, 0x01, 0x75, 0x08, 0x95, 0x03, 0x81, 0x02, 0x85, 0x02, 0x95, 0x10, 0x81, 0x02, 0x91, 0x02}, 17, 17, 0, true},
      {"bits round up", {0x75, 0x01, 0x95, 0x0B, 0x81, 0x02}, 3, 0, 0, false},
      {"push and pop restore the size", {0x75, 0x08, 0x95, 0x02, 0xA4, 0x75, 0x20, 0xB4, 0x81, 0x02}, 3, 0, 0, false},
      {"long item skipped", {0xFE, 0x02, 0x10, 0x81, 0x02, 0x75, 0x08, 0x95, 0x01, 0x81, 0x02}, 2, 0, 0, false},
      {"empty", {}, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    const auto info = parseReportDescriptor(c.bytes.data(), c.bytes.size());
    // An empty descriptor is valid and gives zero lengths. Only a malformed one gives no result.
    ASSERT_TRUE(info) << c.what;
    EXPECT_EQ(info->inputLength, c.input) << c.what;
    EXPECT_EQ(info->outputLength, c.output) << c.what;
    EXPECT_EQ(info->featureLength, c.feature) << c.what;
    EXPECT_EQ(info->numberedReports, c.numbered) << c.what;
  }
}

TEST(ReportDescriptor, MalformedIsRefused) {
  // The two refused ids lie just outside 1 to 255. The second is a two-byte value, low byte first:
  // 0x00, 0x01 is 256.
  const std::vector<std::vector<uint8_t>> bad = {
      {0x75},                    // item cut short
      {0x27, 0xFF, 0xFF},        // 4-byte item cut short
      {0xFE, 0x05, 0x10, 0x00},  // long item cut short
      {0x85, 0x00},              // report id 0
      {0x86, 0x00, 0x01},        // report id 256
      {0xB4},                    // pop without push
  };
  for (const auto& bytes : bad) EXPECT_FALSE(parseReportDescriptor(bytes.data(), bytes.size())) << bytes.size();
  // Huge sizes and counts saturate instead of overflowing.
  const std::vector<uint8_t> huge = {0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF, 0xFF, 0xFF, 0xFF,
                                     0x81, 0x02, 0x81, 0x02, 0x81, 0x02};
  // Size and count are both 0xFFFFFFFF, so one product already comes close to 2^64 and the three
  // input items together exceed it.
  const auto info = parseReportDescriptor(huge.data(), huge.size());
  ASSERT_TRUE(info);
  // Only a lower bound is checked, so the exact cap can change without touching this test.
  EXPECT_GT(info->inputLength, size_t{1} << 30);
}

// Bytes 2 to 5 form the key word, low byte first: 0x11, 0x22, 0x0F, 0x12 gives 0x120F2211. Byte 6
// is the wheel, read as a signed byte, so 0xFF is -1 and 0x80 is -128. Bytes 1 and 7 do not count,
// as the case with 0xAA and 0xBB shows.
TEST(WheelReports, InputReportDecoding) {
  struct Case {
    Report report;
    uint8_t kind;
    uint32_t keyWord;
    uint8_t wheelByte;
    int delta;
  };
  const Case cases[] = {
      {{1, 0, 0x11, 0x22, 0x0F, 0x12, 0x03, 0}, 7, 0x120F2211u, 3, 3},
      {{1, 0, 0, 0, 0, 0, 0xFF, 0}, 7, 0, 0xFF, -1},        // wheel only, -1
      {{1, 0, 0, 0, 0, 0, 0x80, 0}, 0, 0, 0x80, -128},
      {{1, 0, 0x11, 0x22, 0x0F, 0x12, 0x05, 0}, 2, 0x2211u, 0, 0},  // kind 2: two key bytes, no wheel
      {{1, 0xAA, 0, 0, 0, 0, 0, 0xBB}, 7, 0, 0, 0},         // bytes 2 to 6 zero
  };
  for (const Case& c : cases) {
    const WheelInput in = decodeWheelReport(c.report, c.kind);
    EXPECT_EQ(in.keyWord, c.keyWord);
    EXPECT_EQ(in.wheelByte, c.wheelByte);
    EXPECT_EQ(in.delta, c.delta);
  }
}

// The second argument is the kind returned for a product without an entry of its own, so 9 comes
// back for 0xEB88.
TEST(WheelReports, KindsByProductId) {
  const std::pair<uint16_t, uint8_t> kinds[] = {{0xEB89, 7}, {0xEB91, 4}, {0xEB92, 2},
                                                {0xEB93, 5}, {0xEB96, 3}, {0xEB98, 6}};
  for (const auto& [product, kind] : kinds) EXPECT_EQ(deviceKindFor(product, 9), kind) << product;
  EXPECT_EQ(deviceKindFor(0xEB88, 9), 9);
  EXPECT_EQ(deviceKindFor(0xFFFF, 4), 4);
  // This product is accepted as a wheel although it has no kind of its own. The next two checks
  // change the product and then the vendor, and each change alone is enough to refuse the device.
  EXPECT_TRUE(isWheelDevice(0x10CE, 0xEB88));
  EXPECT_FALSE(isWheelDevice(0x10CE, 0xEB87));
  EXPECT_FALSE(isWheelDevice(0x10CF, 0xEB89));
}

}  // namespace

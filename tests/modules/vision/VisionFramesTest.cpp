// Decoding of the vision unit replies and the RM500 frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/vision/VisionFrames.h"
#include "tests/modules/vision/support/FrameBytes.h"

using namespace vision;
using vtest::bytes;
using vtest::withCheck;
using vtest::withCrc;

namespace {

// Feeds the decoders replies and frames built byte by byte and compares their codes, texts and
// positions with values worked out by hand. For the unit replies, one set of checks asks whether
// the bytes received so far are whole, and others decode complete or faulty replies into a
// VisionResult. The RM500 tests go the same way from the frame check to the payload. Binary
// positions come from le32, low byte first, through an unsigned value so that negative numbers
// shift cleanly: -1500 becomes 24 FA FF FF.
std::string le32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return bytes({static_cast<int>(u & 0xFF), static_cast<int>(u >> 8 & 0xFF), static_cast<int>(u >> 16 & 0xFF),
                static_cast<int>(u >> 24)});
}

}  // namespace

TEST(UnitReplies, TextReplies) {
  struct Case {
    std::string reply;
    int decode;
    bool found;
    // Compared just for replies that decode.
    double x, y;
  };
  // Blanks and letters around a number are skipped, so "y 7" reads as 7. A reply whose first field
  // is not 1 counts as not found, even an empty one; a 1 without usable numbers is a length error
  // instead.
  const Case cases[] = {
      {"1,100.25,-3.5", kDecodeOk, true, 100.25, -3.5},
      {"1,100.25,-3.5\r\n", kDecodeOk, true, 100.25, -3.5},
      {" 1 , x12.5 ,y 7 ", kDecodeOk, true, 12.5, 7},
      // Found without a position: no feature.
      {"1,,", kDecodeLength, false, 0, 0},
      {"1\r", kDecodeLength, false, 0, 0},
      {"1,ERR,ERR\r", kDecodeLength, false, 0, 0},
      {"1,12.5,-\r", kDecodeLength, false, 0, 0},
      {"1,0,0\r", kDecodeOk, true, 0, 0},
      {"0,,", kDecodeNotFound, false, 0, 0},
      {"0,0,0", kDecodeNotFound, false, 0, 0},
      {"", kDecodeNotFound, false, 0, 0},
      {"garbage", kDecodeNotFound, false, 0, 0},
      {"1," + std::string(52, '9') + ",1", kDecodeLength, false, 0, 0},
  };
  for (const Case& c : cases) {
    VisionResult r;
    EXPECT_EQ(decodeTextReply(c.reply, r), c.decode) << c.reply;
    EXPECT_EQ(r.found, c.found) << c.reply;
    if (c.decode == kDecodeLength) {
      // A refused reply must not leave a half-read point behind.
      EXPECT_TRUE(r.points.empty()) << c.reply;
    }
    if (c.decode == kDecodeOk) {
      ASSERT_EQ(r.points.size(), 1u);
      EXPECT_DOUBLE_EQ(r.points[0].x, c.x);
      EXPECT_DOUBLE_EQ(r.points[0].y, c.y);
      EXPECT_DOUBLE_EQ(r.points[0].scale, 1.0);
    }
  }
}

// When a reply read in segments is whole: sound replies once their last byte has come, bytes
// that can never become sound at once.
TEST(UnitReplies, WholeReplies) {
  EXPECT_FALSE(holdsCarriageReturn("1,100.25"));
  EXPECT_TRUE(holdsCarriageReturn("1,100.25,-3.5\r"));
  EXPECT_TRUE(holdsCarriageReturn("%S$**\r"));

  // Identifier, two fixed bytes and the command, which is the 3 handed to the functions under
  // test.
  const std::string head = bytes({0xFF, 0x55, 0x10, 0x03});
  struct Binary {
    std::string bytes;
    // The expected answer: stop reading, either because the reply is complete or because it can no
    // longer become sound. A lone FE is whole for the second reason.
    bool whole;
  } binaries[] = {
      {"", false},
      {bytes({0xFF}), false},
      {bytes({0xFE}), true},
      {head, false},
      {bytes({0xFF, 0x55, 0x10, 0x04}), true},
      {head + bytes({0}), true},
      {head + bytes({1}), false},
      {head + bytes({1, 2}) + le32(1) + le32(2) + le32(3), false},
      {head + bytes({1, 2}) + le32(1) + le32(2) + le32(3) + le32(4), true},
  };
  // The size stands in the message because the bytes themselves do not print.
  for (const Binary& b : binaries) EXPECT_EQ(isWholeBinaryReply(b.bytes, 3), b.whole) << b.bytes.size();

  struct Trigger {
    std::string bytes;
    bool whole;
  } triggers[] = {
      {"", false},
      {"T;1;1", false},
      {"T;2", true},
      {"T;1;100;", false},
      {"T;1;100;0", true},
      {"T;1;100;1", false},
      {"T;1;100;1;2", false},
      {"T;1;100;1;2;1,10.5,20.5,90#", false},
      {"T;1;100;1;2;1,10.5,20.5,90#2,1,2,3#", true},
      {"T;1;100;1;0;", true},
      {"T;1;100;1;1234567890", true},
  };
  for (const Trigger& t : triggers) EXPECT_EQ(isWholeTriggerReply(t.bytes, kTriggerText), t.whole) << t.bytes;
}

TEST(UnitReplies, BinaryReplies) {
  const std::string head = bytes({0xFF, 0x55, 0x10, 0x03});
  {
    VisionResult r;
    // Positions arrive in thousandths and are rounded to whole numbers: 12345 gives 12, and -1500
    // gives -2.
    EXPECT_EQ(decodeBinaryReply(head + bytes({1, 1}) + le32(12345) + le32(-1500), 3, r), kDecodeOk);
    EXPECT_TRUE(r.found);
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_EQ(r.points[0].x, 12);
    EXPECT_EQ(r.points[0].y, -2);
  }
  {
    VisionResult r;
    // Halves round away from zero: 2500 gives 3 and -2500 gives -3, while -2499 stays at -2.
    EXPECT_EQ(decodeBinaryReply(head + bytes({1, 2}) + le32(2500) + le32(-2499) + le32(-2500) + le32(999), 3, r), kDecodeOk);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_EQ(r.points[0].x, 3);
    EXPECT_EQ(r.points[0].y, -2);
    EXPECT_EQ(r.points[1].x, -3);
    EXPECT_EQ(r.points[1].y, 1);
  }
  struct Case {
    std::string reply;
    int decode;
  };
  // Three bytes are too short to judge. A wrong first byte is an identifier error, a wrong third
  // or fourth one a command error, and two announced points with 12 of their 16 bytes a length
  // error.
  const Case failures[] = {
      {bytes({0xFF, 0x55, 0x10}), kDecodeLength},
      {bytes({0xFE, 0x55, 0x10, 0x03, 0x01}), kDecodeIdentifier},
      {bytes({0xFF, 0x55, 0x11, 0x03, 0x01}), kDecodeCommand},
      {bytes({0xFF, 0x55, 0x10, 0x04, 0x01, 0x00}), kDecodeCommand},
      {head + bytes({1, 2}) + le32(1) + le32(2) + le32(3), kDecodeLength},
  };
  for (const Case& c : failures) {
    VisionResult r;
    EXPECT_EQ(decodeBinaryReply(c.reply, 3, r), c.decode);
    EXPECT_FALSE(r.found);
  }
  // Nothing found, or "found" without any position: no feature.
  for (const std::string& reply : {head + bytes({0}), head + bytes({1}), head + bytes({1, 0})}) {
    VisionResult r;
    // The reply itself is sound, so the code is Ok; callers must look at found as well.
    EXPECT_EQ(decodeBinaryReply(reply, 3, r), kDecodeOk);
    EXPECT_FALSE(r.found);
    EXPECT_TRUE(r.points.empty());
  }
}

TEST(UnitReplies, TriggerReplies) {
  {
    VisionResult r;
    // The count 2 is followed by records of id, x, y and angle, each closed by #.
    EXPECT_EQ(decodeTriggerReply("T;1;100;1;2;1,10.5,20.5,90#2,1,2,3#", kTriggerText, r), kDecodeOk);
    EXPECT_TRUE(r.found);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_EQ(r.points[0].id, 1);
    EXPECT_DOUBLE_EQ(r.points[0].x, 10.5);
    EXPECT_DOUBLE_EQ(r.points[0].y, 20.5);
    EXPECT_DOUBLE_EQ(r.points[0].angle, 90);
    EXPECT_EQ(r.points[1].id, 2);
    EXPECT_DOUBLE_EQ(r.points[1].angle, 3);
  }
  {
    // A count beyond the records stops at the reply's end; a record of one character adds nothing.
    VisionResult r;
    EXPECT_EQ(decodeTriggerReply("T;1;100;1;5;2,1,2,3#x#", kTriggerText, r), kDecodeOk);
    ASSERT_EQ(r.points.size(), 1u);
    EXPECT_FALSE(r.found);  // no point with id 1
  }
  {
    VisionResult r;
    EXPECT_EQ(decodeTriggerReply("T;1;100;1;0;", kTriggerText, r), kDecodeOk);
    EXPECT_TRUE(r.points.empty());
  }
  {
    // Records that are no feature may go without a position.
    VisionResult r;
    EXPECT_EQ(decodeTriggerReply("T;1;100;1;2;0,,,#1,10.5,20.5,90#", kTriggerText, r), kDecodeOk);
    // Found because one record has the id 1, although it is not the first.
    EXPECT_TRUE(r.found);
    // The record with id 0 is kept as a point too, so the list may hold entries that are no
    // feature.
    EXPECT_EQ(r.points.size(), 2u);
  }
  struct Case {
    std::string reply;
    int decode;
  };
  // The result field 0 gives NotFound and a wrong start a command error. An overlong count, record
  // or field is a length error. One bad feature record fails the whole reply, even after a good
  // record.
  const Case failures[] = {
      {"T;1;10", kDecodeLength},
      {"T;1;100;", kDecodeLength},
      {"T;2;100;1;1;1,1,1,1#", kDecodeCommand},
      {"T;1;100;0;", kDecodeNotFound},
      {"T;1;100;1;1234567890;1,1,1,1#", kDecodeLength},
      {"T;1;100;1;1;" + std::string(200, '1') + "#", kDecodeLength},
      {"T;1;100;1;1;1," + std::string(52, '2') + ",1,1#", kDecodeLength},
      // A feature record without a position.
      {"T;1;100;1;1;1,,,#", kDecodeLength},
      {"T;1;100;1;2;2,1,2,3#1,ERR,5,0#", kDecodeLength},
  };
  for (const Case& c : failures) {
    VisionResult r;
    EXPECT_EQ(decodeTriggerReply(c.reply, kTriggerText, r), c.decode) << c.reply;
  }
}

TEST(UnitReplies, ReasonTexts) {
  EXPECT_STREQ(unitDecodeReason(kDecodeIdentifier), "Frame identifier error");
  EXPECT_STREQ(unitDecodeReason(kDecodeCommand), "Command error");
  EXPECT_STREQ(unitDecodeReason(kDecodeNotFound), "Failed find feature");
  EXPECT_STREQ(unitDecodeReason(kDecodeLength), "Frame data length error");
}

TEST(Rm500Frames, CrcAndAcknowledgement) {
  const std::string check = "123456789";
  // 0x4B37 is the published check value of CRC-16/MODBUS for these nine digits.
  EXPECT_EQ(crc16Modbus(reinterpret_cast<const uint8_t*>(check.data()), check.size()), 0x4B37);

  const std::string frame =
      withCrc(bytes({0x01, 0x10, 0x00, 0x00, 0x00, 0x05, 0x0A, 0x00, 0x01, 0x30, 0x39, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
  const auto* f = reinterpret_cast<const uint8_t*>(frame.data());
  EXPECT_STREQ(checkRm500Frame(f, frame.size()), "");
  // Repeats the frame's first six bytes and adds a CRC of its own.
  const auto ack = rm500Acknowledgement(f);
  EXPECT_EQ(std::string(ack.begin(), ack.end()), withCrc(bytes({0x01, 0x10, 0x00, 0x00, 0x00, 0x05})));
  Rm500SerialFrame data;
  EXPECT_STREQ(decodeRm500Payload(f, frame.size(), data), "");
  EXPECT_TRUE(data.found);
  // Each 16-bit word has its high byte first, but the low word comes first: 30 39 00 00 is
  // 0x00003039, or 12345.
  EXPECT_EQ(data.x, 12345);
  EXPECT_EQ(data.y, -1);
}

TEST(Rm500Frames, SerialFrameFaults) {
  // Sound but for the missing CRC, and its found word is 0.
  const std::string good =
      bytes({0x01, 0x10, 0x00, 0x00, 0x00, 0x05, 0x0A, 0x00, 0x00, 0x30, 0x39, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF});
  struct Case {
    std::string frame;
    const char* check;
    // Null where the frame check already refuses, since the payload is decoded only after a passed
    // check.
    const char* payload;
  };
  std::string badCrc = withCrc(good);
  // One flipped bit in the last CRC byte is enough.
  badCrc.back() ^= 1;
  // The first three fail the frame check: size, CRC, function code. The others pass it and fail on
  // the payload: no size byte, 11 bytes where 0x0A announces 10, and 4 bytes that match their size
  // but cannot hold the found word and two positions.
  const Case cases[] = {
      {bytes({1, 0x10, 0, 0, 0}), "Frame size error", nullptr},
      {badCrc, "CRC error", nullptr},
      {withCrc(bytes({1, 0, 0, 0})), "Function code error", nullptr},
      {withCrc(bytes({1, 0x10, 0, 0, 0})), "", "Data size illegal"},
      {withCrc(good + bytes({0})), "", "Data real size is not match with assign size"},
      {withCrc(bytes({1, 0x10, 0, 0, 0, 2, 4, 0, 0, 0, 0})), "", "Data item is shortage"},
  };
  for (const Case& c : cases) {
    const auto* f = reinterpret_cast<const uint8_t*>(c.frame.data());
    EXPECT_STREQ(checkRm500Frame(f, c.frame.size()), c.check);
    if (c.payload) {
      Rm500SerialFrame data;
      EXPECT_STREQ(decodeRm500Payload(f, c.frame.size(), data), c.payload);
    }
  }
  Rm500SerialFrame data;
  const std::string notFound = withCrc(good);
  EXPECT_STREQ(decodeRm500Payload(reinterpret_cast<const uint8_t*>(notFound.data()), notFound.size(), data), "");
  EXPECT_FALSE(data.found);
}

TEST(Rm500Frames, CommandAndReplies) {
  // The characters %S, the check digits 76 and a carriage return. The digits are the exclusive or
  // of the characters before them: 0x25 ^ 0x53 = 0x76.
  EXPECT_EQ(rm500Command(), bytes({0x25, 0x53, 0x37, 0x36, 0x0D}));
  struct Case {
    std::string reply;
    // Empty when the reply is accepted.
    std::string reason;
  };
  // Two stars are taken in place of check digits. The digits 76 fail after "%S$", whose exclusive
  // or is 52. An error code loses its leading zeros, so 012 is told as 12, and 000 means success.
  const Case cases[] = {
      {"%S$**\r", ""},
      {"%S$76\r", "Checkout fail"},
      {withCheck("%S$"), ""},
      {withCheck("%S$-"), ""},
      {"%S$-7F\r", ""},  // check digits compared without regard to case
      {withCheck("%S000"), ""},
      {withCheck("%S012"), "Cmd execute error [12]"},
      {withCheck("%SA1B"), "Cmd execute error [A1B]"},
      {"", "recive data is null"},
      {"%S$*\r", "lenght is enought"},
      {"%S$**\n", "format error"},
      {"%X$**\r", "Cmd donot match"},
  };
  // The texts are compared letter by letter, spelling included.
  for (const Case& c : cases) EXPECT_EQ(checkRm500CommandReply(c.reply), c.reason) << c.reply;
}

TEST(Rm500Frames, ResultFrames) {
  {
    const std::string f = withCheck("1,12345,-6789");
    EXPECT_STREQ(checkRm500ResultFrame(f), "");
    Rm500Result r;
    ASSERT_TRUE(decodeRm500Result(f, r));
    EXPECT_TRUE(r.found);
    // The decoder leaves positions in thousandths; scaling is up to the caller.
    EXPECT_DOUBLE_EQ(r.x * 0.001, 12.345);
    EXPECT_DOUBLE_EQ(r.y * 0.001, -6.789);
  }
  {
    Rm500Result r;
    // A first field of 01 does not count as found. In "1-2.3.4" the later minus and the second
    // point are dropped, which leaves 12.34; "x" has no digits and gives 0, yet hasY is set
    // because the field is there.
    ASSERT_TRUE(decodeRm500Result(withCheck("01,1-2.3.4,x"), r));
    EXPECT_FALSE(r.found);
    EXPECT_DOUBLE_EQ(r.x, 12.34);
    EXPECT_DOUBLE_EQ(r.y, 0);
    EXPECT_TRUE(r.hasY);
  }
  Rm500Result r;
  // Two fields are too few, even with valid check digits.
  EXPECT_FALSE(decodeRm500Result(withCheck("1,2"), r));
  // Found without a position.
  EXPECT_FALSE(decodeRm500Result(withCheck("1,,"), r));
  EXPECT_FALSE(decodeRm500Result(withCheck("1,12345,"), r));
  EXPECT_FALSE(decodeRm500Result(withCheck("1,x,-"), r));
  // When nothing was found, empty positions are fine.
  EXPECT_TRUE(decodeRm500Result(withCheck("0,,"), r));
  EXPECT_FALSE(r.found);
  // The faults in the order empty, too short, wrong last character, wrong check digits. Unlike in
  // a command reply, two stars are not accepted here.
  EXPECT_STREQ(checkRm500ResultFrame(""), "frame is null");
  EXPECT_STREQ(checkRm500ResultFrame("1\r"), "lenght is enought");
  EXPECT_STREQ(checkRm500ResultFrame("1,2,300\n"), "format error");
  EXPECT_STREQ(checkRm500ResultFrame("1,2,3**\r"), "Checkout fail");
}

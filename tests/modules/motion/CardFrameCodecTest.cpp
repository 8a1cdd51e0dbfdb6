// Frame codec: golden request frames for the command codes, reply decoding and its refusals.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "modules/motion/HalAPI/CardCommands.h"
#include "modules/motion/HalAPI/CardFrameCodec.h"

namespace {

// Cells are split at whitespace and read as base 16, so "0F 27" gives the two bytes 0x0F and 0x27,
// and empty text gives an empty vector. A cell that does not start as hex makes std::stoul throw,
// which fails the test that holds it.
std::vector<uint8_t> hexBytes(const std::string& text) {
  std::vector<uint8_t> out;
  std::istringstream in(text);
  std::string cell;
  while (in >> cell) out.push_back(static_cast<uint8_t>(std::stoul(cell, nullptr, 16)));
  return out;
}

// The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value. When encode fails, the test goes on and compares whatever the buffer holds.
std::vector<uint8_t> encoded(const CardWords& words, uint32_t sequence) {
  CDataBuffer buffer;
  EXPECT_EQ(CTorvModbus::instance()->encode(words, buffer, sequence), kCodecOk);
  return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.length());
}

// expected goes in as the sequence number the reply should carry and can come back changed, so
// callers pass a variable and look at it after the call.
int decodeHex(const std::string& text, CardWords& words, uint32_t& expected) {
  const auto bytes = hexBytes(text);
  CDataBuffer buffer;
  buffer.assign(bytes.data(), bytes.size());
  return CTorvModbus::instance()->decode(buffer, words, expected);
}

// Four different bytes, so a sequence number written in the wrong byte order cannot match by
// chance.
constexpr uint32_t kSeq = 0x04030201;  // "01 02 03 04" on the wire
// A macro and not a constant, since only literals join with their neighbours at compile time. The
// space at the end keeps the next cell apart: without it "04" and "00" would be read as one cell
// "0400", cut to a single byte 0x00, and the frame would be one byte short.
#define H "FE CA 01 02 03 04 "

// words starts with the command code and its data words follow; bytes is the whole frame, header
// included.
struct Golden {
  const char* name;
  CardWords words;
  const char* bytes;
};

TEST(CardFrameCodec, RequestFramesOfTheCommandCodesAreByteExact) {
  using namespace CardCmd;
  // A frame is a 2-byte data length, the mark FE CA, the 4-byte sequence, the 4-byte code and then
  // the data, low bytes first. The length leaves out the 12 bytes before the data: five data words
  // give 14 00. Ports count from 0 in the code's second byte, so the jog on port 2 has 01 there;
  // its -2000 is 0xFFFFF830, sent as 30 F8 FF FF. WriteUpdateData sends the low byte of each word,
  // so 0x142 goes out as 42 and three words give length 3.
  const Golden table[] = {
      {"ReadCardBasicInfo", {ReadCardBasicInfo.code}, "00 00 " H "00 00 00 00"},
      {"WriteDIConfigPara", {WriteDIConfigPara.code, 1, 2, 3, 4, 5},
       "14 00 " H "02 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00"},
      {"WriteMutiDOValue", {WriteMutiDOValue.code, 0x0F, 0x05}, "08 00 " H "05 00 00 00 0F 00 00 00 05 00 00 00"},
      {"FillFifo", {FillFifo.code, 0, 0x000A0000, 0, 0},
       "10 00 " H "06 00 00 00 00 00 00 00 00 00 0A 00 00 00 00 00 00 00 00 00"},
      {"GetFreeFifoSize", {GetFreeFifoSize.code}, "00 00 " H "06 00 00 00"},
      {"StartFifo", {StartFifo.code, kFifoStart}, "04 00 " H "07 00 00 00 00 00 00 00"},
      {"ClearFifo", {ClearFifo.code, kFifoClear}, "04 00 " H "07 00 00 00 02 00 00 00"},
      {"ReadGeneralStatus 19", {ReadGeneralStatus1.code}, "00 00 " H "08 00 00 00"},
      {"ReadGeneralStatus 33", {ReadGeneralStatus2.code}, "00 00 " H "81 00 00 00"},
      {"WriteStopCmd", {WriteStopCmd.code}, "00 00 " H "09 00 00 00"},
      {"WriteResetAxisCoordCmd", {WriteResetAxisCoordCmd2.code, 100, static_cast<uint32_t>(-100), 0, 65536},
       "10 00 " H "82 00 00 00 64 00 00 00 9C FF FF FF 00 00 00 00 00 00 01 00"},
      {"ReadLastContexInfo", {ReadLastContexInfo2.code}, "00 00 " H "83 00 00 00"},
      {"ReadFindOriginState", {ReadFindOriginState1.code}, "00 00 " H "0D 00 00 00"},
      {"WriteClearWarningCmd", {WriteClearWarningCmd.code, 0xFFFFFFFF}, "04 00 " H "0E 00 00 00 FF FF FF FF"},
      {"WriteRestartMainCardCmd", {WriteRestartMainCardCmd.code}, "00 00 " H "0F 00 00 00"},
      {"ReadFifiAbortContext", {ReadFifiAbortContext.code}, "00 00 " H "11 00 00 00"},
      {"ReadResourceInfo", {ReadResourceInfo.code}, "00 00 " H "80 00 00 00"},
      {"WriteDoubleDriveConfig", {WriteDoubleDriveConfig.code, 1, 0, 2},
       "0C 00 " H "85 00 00 00 01 00 00 00 00 00 00 00 02 00 00 00"},
      {"WriteDoubleDriveErrorGate", {WriteDoubleDriveErrorGate.code, 1, 500, 3},
       "0C 00 " H "86 00 00 00 01 00 00 00 F4 01 00 00 03 00 00 00"},
      {"ReadAxisStatus port 3", {withPort(ReadAxisStatus.code, 2)}, "00 00 " H "00 02 01 00"},
      {"ReadAxisConfig port 1", {withPort(ReadAxisConfig.code, 0)}, "00 00 " H "01 00 01 00"},
      {"WriteAxisJogCmd port 2", {withPort(WriteAxisJogCmd.code, 1), static_cast<uint32_t>(-2000), 5000},
       "08 00 " H "03 01 01 00 30 F8 FF FF 88 13 00 00"},
      {"WriteAxisCoord port 4", {withPort(WriteAxisCoord.code, 3), 7}, "04 00 " H "06 03 01 00 07 00 00 00"},
      {"WriteFindOriginCmd", {withPort(WriteFindOriginCmd.code, 0), 1}, "04 00 " H "07 00 01 00 01 00 00 00"},
      {"WriteAxisEnableCmd", {withPort(WriteAxisEnableCmd.code, 1), 1}, "04 00 " H "09 01 01 00 01 00 00 00"},
      {"ClearAxisAlarm", {withPort(ClearAxisAlarm.code, 0), 1}, "04 00 " H "0A 00 01 00 01 00 00 00"},
      {"WriteAxisAssociatePara", {withPort(WriteAxisAssociatePara.code, 2), 0}, "04 00 " H "0B 02 01 00 00 00 00 00"},
      {"WriteAxisConstSpeed port 4", {withPort(WriteAxisConstSpeed.code, 3), 1234},
       "04 00 " H "0C 03 01 00 D2 04 00 00"},
      {"WriteDAValue_one channel 2", {withPort(WriteDAValueOne.code, 1), 550}, "04 00 " H "01 01 04 00 26 02 00 00"},
      {"ReadDAValue", {ReadDAValue.code}, "00 00 " H "00 01 04 00"},
      {"WritePWMValue_one", {withPort(WritePWMValueOne.code, 0), 1000, 5000},
       "08 00 " H "01 00 05 00 E8 03 00 00 88 13 00 00"},
      {"ReadWheelInfo", {ReadWheelInfo.code}, "00 00 " H "00 00 06 00"},
      {"WirteLaser_ClearM4SerialFifo", {ClearM4SerialFifo.code}, "00 00 " H "01 00 07 00"},
      {"WirteLaser_WriteM4SerialData", {WriteM4SerialData.code, 3, 0x000D4F1B},
       "08 00 " H "02 00 07 00 03 00 00 00 1B 4F 0D 00"},
      {"WriteStartUpdateCmd", {WriteStartUpdateCmd.code}, "00 00 " H "00 00 08 00"},
      {"WriteUpdateData", {WriteUpdateData.code, 0x41, 0x142, 0xFF}, "03 00 " H "01 00 08 00 41 42 FF"},
      {"ReadADValue channel 3", {withPort(ReadADValue.code, 2)}, "00 00 " H "00 02 09 00"},
      {"WriteADFilterFactor", {withPort(WriteADFilterFactor.code, 0), 16}, "04 00 " H "01 00 09 00 10 00 00 00"},
      {"WriteEnableADLimitAlarm", {withPort(WriteEnableADLimitAlarm.code, 1), 7, 8},
       "08 00 " H "02 01 09 00 07 00 00 00 08 00 00 00"},
      {"ReadAdvWheelInfo", {ReadAdvWheelInfo.code}, "00 00 " H "00 00 00 01"},
  };
  for (const auto& g : table) {
    // EXPECT lets the remaining rows run after a mismatch, and the name tells which command
    // differs.
    EXPECT_EQ(encoded(g.words, kSeq), hexBytes(g.bytes)) << g.name;
  }
}

TEST(CardFrameCodec, EncodingEdgeCases) {
  // {0x0F} with sequence 0: the 12 bytes 00 00 FE CA 00 00 00 00 0F 00 00 00.
  EXPECT_EQ(encoded({0x0F}, 0), hexBytes("00 00 FE CA 00 00 00 00 0F 00 00 00"));
  // Only the firmware data code carries one byte per word; 0x80000 carries four.
  EXPECT_EQ(encoded({0x80000, 0x41}, 0), hexBytes("04 00 FE CA 00 00 00 00 00 00 08 00 41 00 00 00"));

  CDataBuffer buffer;
  // Two bytes are put in first, so that a refused encode which cleared or wrote the buffer would
  // show in its length.
  buffer.assign(hexBytes("AA BB").data(), 2);
  EXPECT_EQ(CTorvModbus::instance()->encode({}, buffer, 1), kCodecEmpty);
  EXPECT_EQ(buffer.length(), 2) << "an empty list leaves the buffer untouched";
}

TEST(CardFrameCodec, WordsBeyondOneFrameAreRefusedWithoutWriting) {
  CDataBuffer buffer;
  // The extra word is the code, which the data limit does not count. With the limit used up, the
  // frame fills the buffer to its last byte.
  CardWords fits(1 + kCardMaxDataWords, 0x11223344);
  fits[0] = 0x06;
  EXPECT_EQ(CTorvModbus::instance()->encode(fits, buffer, 1), kCodecOk);
  EXPECT_EQ(buffer.length(), kCardBufferSize);

  // Emptied first, so the length of 0 below shows that the refused call wrote nothing, not even a
  // header.
  buffer.clear();
  CardWords tooMany(2 + kCardMaxDataWords, 0x11223344);
  tooMany[0] = 0x06;
  EXPECT_EQ(CTorvModbus::instance()->encode(tooMany, buffer, 1), kCodecTooLong);
  EXPECT_EQ(buffer.length(), 0);

  // Firmware data takes one byte per word, so its limit is counted in bytes; both limits end at
  // the same full buffer.
  CardWords firmware(1 + kCardMaxDataBytes, 0x5A);
  firmware[0] = kFirmwareDataCode;
  EXPECT_EQ(CTorvModbus::instance()->encode(firmware, buffer, 1), kCodecOk);
  EXPECT_EQ(buffer.length(), kCardBufferSize);
  firmware.push_back(0x5A);
  EXPECT_EQ(CTorvModbus::instance()->encode(firmware, buffer, 1), kCodecTooLong);
}

TEST(CardFrameCodec, BufferRefusesMoreThanItsCapacity) {
  CDataBuffer buffer;
  std::vector<uint8_t> big(kCardBufferSize + 1, 0x77);
  // One byte too many refuses the whole block: nothing is cut to fit, and the length stays 0.
  EXPECT_FALSE(buffer.assign(big.data(), big.size()));
  EXPECT_EQ(buffer.length(), 0);
  EXPECT_FALSE(buffer.setLength(kCardBufferSize + 1));
  // A refusal does not spoil the buffer; the same source, one byte shorter, is then taken.
  EXPECT_TRUE(buffer.assign(big.data(), kCardBufferSize));
  EXPECT_EQ(buffer.length(), kCardBufferSize);
}

TEST(CardFrameCodec, ReplyFramesDecodeToTheirWords) {
  struct Case {
    const char* name;
    const char* bytes;
    CardWords words;
  };
  // The code comes back as the first word, so 16 data bytes give five words. 0F 27 00 00 is
  // 0x270F, or 9999. Words stay unsigned: 9C FF FF FF is 0xFFFFFF9C, and reading it as -100 is
  // left to the caller.
  const Case table[] = {
      {"basic info", "10 00 " H "00 00 00 00 0F 27 00 00 01 00 00 00 00 00 00 00 00 00 00 00", {0, 9999, 1, 0, 0}},
      {"fifo status", "08 00 " H "06 00 00 00 00 00 00 00 FF 0F 00 00", {6, 0, 4095}},
      {"negative word", "04 00 " H "00 00 01 00 9C FF FF FF", {0x10000, 0xFFFFFF9Cu}},
      {"no data", "00 00 " H "09 00 00 00", {9}},
  };
  for (const auto& c : table) {
    CardWords words;
    uint32_t expected = kSeq;
    EXPECT_EQ(decodeHex(c.bytes, words, expected), kCodecOk) << c.name;
    EXPECT_EQ(words, c.words) << c.name;
    // A matching reply leaves the expected number as it was; decode does not step it on.
    EXPECT_EQ(expected, kSeq) << c.name;
  }
}

TEST(CardFrameCodec, GarbledRepliesGiveTheirCodes) {
  struct Case {
    const char* name;
    const char* bytes;
    int result;
    std::size_t words;  // words left in the list
  };
  // Once the header is accepted, the code counts as one word, even when data is missing. Length 6
  // holds one whole data word; the two bytes left over are dropped without an error, giving 2
  // words. A seventh byte exceeds the stated length and is reported, yet the words are still
  // delivered. FF FF is read as 65535, so it ends as short data and not as a negative length.
  const Case table[] = {
      {"nothing", "", kCodecNothing, 0},
      {"11 bytes", "00 00 FE CA 01 02 03 04 00 00 00", kCodecShortHeader, 0},
      {"bad mark", "00 00 FE CB 01 02 03 04 00 00 00 00", kCodecBadMark, 0},
      {"length 8, 4 data bytes", "08 00 " H "00 00 00 00 01 00 00 00", kCodecShortData, 1},
      {"length 6, 6 data bytes", "06 00 " H "00 00 00 00 01 00 00 00 02 00", kCodecOk, 2},
      {"length 6, 7 data bytes", "06 00 " H "00 00 00 00 01 00 00 00 02 00 03", kCodecExtraBytes, 2},
      {"length says 0xFFFF", "FF FF " H "00 00 00 00 01 00 00 00", kCodecShortData, 1},
  };
  for (const auto& c : table) {
    // The old word must be gone after decoding, or the rows that expect 0 words would find 1.
    CardWords words{0xDEAD};
    uint32_t expected = kSeq;
    EXPECT_EQ(decodeHex(c.bytes, words, expected), c.result) << c.name;
    EXPECT_EQ(words.size(), c.words) << c.name;
  }
}

// On a foreign number, decode takes over the frame's own (5 becomes 7) and hands out no words, so
// the same bytes pass on the second call. A caller that loses step with the card is therefore back
// in step after one refused reply.
TEST(CardFrameCodec, ForeignSequenceNumberBecomesTheExpectedOne) {
  CardWords words;
  uint32_t expected = 5;
  EXPECT_EQ(decodeHex("00 00 FE CA 07 00 00 00 0F 00 00 00", words, expected), kCodecSeqMismatch);
  EXPECT_EQ(expected, 7u);
  EXPECT_TRUE(words.empty());
  EXPECT_EQ(decodeHex("00 00 FE CA 07 00 00 00 0F 00 00 00", words, expected), kCodecOk);
  EXPECT_EQ(words, CardWords{0x0F});
}

TEST(CardFrameCodec, CommandTableAgreesWithTheCodeLayout) {
  using namespace CardCmd;
  // The jog code with port 3 is 0x00010303: the group is the upper half, the port the second byte
  // and the operation the lowest byte.
  EXPECT_EQ(groupOf(withPort(WriteAxisJogCmd.code, 3)), 1u);
  EXPECT_EQ(portOf(withPort(WriteAxisJogCmd.code, 3)), 3u);
  EXPECT_EQ(opOf(withPort(WriteAxisJogCmd.code, 3)), 3u);
  // The group is 16 bits wide: code 0x01000000 gives 0x100, which a one-byte group would lose.
  EXPECT_EQ(groupOf(ReadAdvWheelInfo.code), 0x100u);
  EXPECT_EQ(groupOf(WriteUpdateData.code), kFirmwareGroup);
  EXPECT_EQ(ReadGeneralStatus1.expected, 19);
  EXPECT_EQ(ReadGeneralStatus2.expected, 33);
  EXPECT_TRUE(WriteAxisJogCmd.write);
  EXPECT_FALSE(ReadAxisStatus.write);
}

}  // namespace

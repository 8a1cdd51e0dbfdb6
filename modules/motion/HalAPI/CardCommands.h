#pragma once
// Command codes of the motion card. A code is group * 0x10000 + port index * 0x100 + op; the
// port index is the 0-based card port or channel (a port p of the parameter block is p - 1).
// Each constant has the log name of its command, whether it is a write, and E, the number of
// reply data words the sender expects (a reply needs at least E + 1 words in all).
#include <cstdint>

namespace CardCmd {

struct Command {
  uint32_t code;
  const char* name;
  bool write;
  int expected;
};

inline constexpr uint32_t groupOf(uint32_t code) { return code >> 16; }
inline constexpr uint32_t portOf(uint32_t code) { return (code >> 8) & 0xFF; }
inline constexpr uint32_t opOf(uint32_t code) { return code & 0xFF; }
// The code of a port or channel command: base code plus index * 0x100.
inline constexpr uint32_t withPort(uint32_t base, int index) {
  return base + static_cast<uint32_t>(index) * 0x100u;
}

// Basic group (codes below 0x10000).
inline constexpr Command ReadCardBasicInfo{0x00, "ReadCardBasicInfo", false, 4};
inline constexpr Command WriteDIConfigPara{0x02, "WriteDIConfigPara", true, 1};
inline constexpr Command WriteMutiDOValue{0x05, "WriteMutiDOValue", true, 1};
inline constexpr Command WriteOneDOValue{0x05, "WriteOneDOValue", true, 1};
inline constexpr Command FillFifo{0x06, "FillFifo", true, 2};
inline constexpr Command GetFreeFifoSize{0x06, "GetFreeFifoSize", true, 2};
inline constexpr Command StartFifo{0x07, "StartFifo", true, 1};  // data word 0
inline constexpr Command StopFifo{0x07, "StopFifo", true, 1};    // data word 1
inline constexpr Command ClearFifo{0x07, "ClearFifo", true, 1};  // data word 2
inline constexpr Command ReadGeneralStatus1{0x08, "ReadGeneralStatus", false, 19};  // card types below 4
inline constexpr Command ReadGeneralStatus2{0x81, "ReadGeneralStatus", false, 33};  // card types 4 and above
inline constexpr Command WriteStopCmd{0x09, "WriteStopCmd", true, 1};
inline constexpr Command WriteResetAxisCoordCmd1{0x0A, "WriteResetAxisCoordCmd", true, 1};
inline constexpr Command WriteResetAxisCoordCmd2{0x82, "WriteResetAxisCoordCmd", true, 1};
inline constexpr Command ReadLastContexInfo1{0x0C, "ReadLastContexInfo", false, 7};
inline constexpr Command ReadLastContexInfo2{0x83, "ReadLastContexInfo", false, 9};
inline constexpr Command ReadFindOriginState1{0x0D, "ReadFindOriginState", false, 4};
inline constexpr Command ReadFindOriginState2{0x84, "ReadFindOriginState", false, 6};
inline constexpr Command WriteClearWarningCmd{0x0E, "WriteClearWarningCmd", true, 1};  // data word -1
inline constexpr Command WriteRestartMainCardCmd{0x0F, "WriteRestartMainCardCmd", true, 1};
inline constexpr Command ReadFifiAbortContext{0x11, "ReadFifiAbortContext", false, 2};
inline constexpr Command ReadResourceInfo{0x80, "ReadResourceInfo", false, 12};
inline constexpr Command WriteDoubleDriveConfig{0x85, "WriteDoubleDriveConfig", true, 1};
inline constexpr Command WriteDoubleDriveErrorGate{0x86, "WriteDoubleDriveErrorGate", true, 1};

inline constexpr uint32_t kFifoStart = 0, kFifoStop = 1, kFifoClear = 2;

// Axis group (group 1): add the port index * 0x100 (withPort).
inline constexpr Command ReadAxisStatus{0x10000, "ReadAxisStatus", false, 8};
inline constexpr Command ReadAxisConfig{0x10001, "ReadAxisConfig", false, 25};
inline constexpr Command WriteAxisConfigPara{0x10002, "WriteAxisConfigPara-1", true, 1};  // last char: axis 1..4
inline constexpr Command WriteAxisJogCmd{0x10003, "WriteAxisJogCmd", true, 1};
inline constexpr Command WriteAxisCoord{0x10006, "WriteAxisCoord", true, 1};
inline constexpr Command WriteFindOriginCmd{0x10007, "WriteFindOriginCmd", true, 1};
inline constexpr Command WriteAxisFeedbackEncoder{0x10008, "WriteAxisFeedbackEncoder", true, 1};
inline constexpr Command WriteAxisEnableCmd{0x10009, "WriteAxisEnableCmd", true, 1};
inline constexpr Command ClearAxisAlarm{0x1000A, "ClearAxisAlarm", true, 1};
inline constexpr Command WriteAxisAssociatePara{0x1000B, "WriteAxisAssociatePara-1", true, 1};  // last char: axis
inline constexpr Command WriteAxisConstSpeed{0x1000C, "WriteAxisConstSpeed", true, 1};

// Channel groups: add the channel index * 0x100 where marked.
inline constexpr Command WriteDAValueOne{0x40001, "WriteDAValue_one", true, 1};  // + channel
inline constexpr Command ReadDAValue{0x40100, "ReadDAValue", false, 1};
inline constexpr Command WritePWMValueOne{0x50001, "WritePWMValue_one", true, 1};  // + channel
inline constexpr Command ReadWheelInfo{0x60000, "ReadWheelInfo", false, 6};
inline constexpr Command ClearM4SerialFifo{0x70001, "WirteLaser_ClearM4SerialFifo", true, 1};
inline constexpr Command WriteM4SerialData{0x70002, "WirteLaser_WriteM4SerialData", true, 2};
inline constexpr Command WriteStartUpdateCmd{0x80000, "WriteStartUpdateCmd", true, 1};
inline constexpr Command WriteUpdateData{0x80001, "WriteUpdateData", true, 1};  // one byte per word on the wire
inline constexpr Command ReadADValue{0x90000, "ReadADValue", false, 1};               // + channel
inline constexpr Command WriteADFilterFactor{0x90001, "WriteADFilterFactor", true, 1};  // + channel
inline constexpr Command WriteEnableADLimitAlarm{0x90002, "WriteEnableADLimitAlarm", true, 1};  // + channel
inline constexpr Command ReadAdvWheelInfo{0x1000000, "ReadAdvWheelInfo", false, 5};

// The firmware update group: its write commands get the longer receive budget of the link.
inline constexpr uint32_t kFirmwareGroup = 8;

}  // namespace CardCmd

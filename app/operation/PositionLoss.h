#pragma once
// Why the machine's position is not known. After any of these no job, break point or continue
// runs until all axes are homed, and the requirement is kept across the program's ends.
enum class PositionLoss {
  LastRunAbnormal,    // the last run of the program did not end normally
  NotKept,            // the last run ended unhomed, or its positions could not be written
  ControllerRestart,  // the controller was restarted: the card counts from 0 where the head stands
  ControllerUpgrade,  // the controller was upgraded (and restarted)
};

// The operator log's text key for the loss.
inline const wchar_t* positionLossKey(PositionLoss why) {
  switch (why) {
    case PositionLoss::LastRunAbnormal: return L"Msg_PositionUnknown_LastRunAbnormal";
    case PositionLoss::NotKept: return L"Msg_PositionUnknown_NotKept";
    case PositionLoss::ControllerRestart: return L"Msg_PositionUnknown_ControllerRestart";
    case PositionLoss::ControllerUpgrade: return L"Msg_PositionUnknown_ControllerUpgrade";
  }
  return L"Warning_HomeBeforeWork";
}

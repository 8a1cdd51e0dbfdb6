/*
 * Keeps the active alarms in raise order behind one mutex and turns alarm codes into texts, repair
 * captions and repair actions. Raising and clearing set the changed flag only when the list really
 * changes; a reader takes that flag and then a snapshot. The functions on codes keep no state:
 * they sort a code by numeric range, so alarmText, repairButtonFor and repairActionFor share one
 * numbering and have to be changed together. ReconnectHoldOff is a separate countdown that takes
 * no lock.
 */
#include "app/ui/framecore/AlarmList.h"

#include <algorithm>

#include "app/core/AppServices.h"
#include "shared/ParaDef.h"
#include "shared/SysParaBlock.h"

void AlarmList::setAlarm(int code, bool on, const std::wstring& text) {
  if (on) addAlarm(code, text);
  else removeAlarm(code);
}

void AlarmList::addAlarm(int code, const std::wstring& text) {
  std::lock_guard guard(mutex_);
  // A code raised again while listed leaves the changed flag alone, so a source that repeats its
  // alarm causes no refresh, and a different text given with the repeat is dropped.
  for (const IdText& a : list_)
    if (a.id == code) return;
  list_.push_back({code, text});
  changed_ = true;
}

void AlarmList::removeAlarm(int code) {
  std::lock_guard guard(mutex_);
  const auto at = std::find_if(list_.begin(), list_.end(), [code](const IdText& a) { return a.id == code; });
  if (at == list_.end()) return;
  // Erasing keeps the order of the remaining entries; if the same code is raised later it goes to
  // the end, with the new text.
  list_.erase(at);
  changed_ = true;
}

bool AlarmList::hasAlarm(int code) const {
  std::lock_guard guard(mutex_);
  return std::any_of(list_.begin(), list_.end(), [code](const IdText& a) { return a.id == code; });
}

bool AlarmList::noAlarms() const {
  std::lock_guard guard(mutex_);
  return list_.empty();
}

size_t AlarmList::count() const {
  std::lock_guard guard(mutex_);
  return list_.size();
}

void AlarmList::clearAlarms() {
  std::lock_guard guard(mutex_);
  if (list_.empty()) return;
  list_.clear();
  changed_ = true;
}

std::vector<IdText> AlarmList::snapshot() const {
  std::lock_guard guard(mutex_);
  return list_;
}

bool AlarmList::takeChanged() {
  std::lock_guard guard(mutex_);
  // Reading and clearing under one lock loses no change. Take the flag before the snapshot: a
  // change between the two calls is then at worst shown twice, while in the reverse order it would
  // be cleared without being shown.
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

namespace {

// Indexed by (code - 10) % 10, so the order is part of the numbering. The repair functions rely on
// positions 4 and 5 being the servo and encoder alarms.
constexpr const wchar_t* kAxisAlarmKeys[10] = {
    L"Alarm_PositiveLimit", L"Alarm_NegativeLimit", L"Alarm_SoftPositiveLimit", L"Alarm_SoftNegativeLimit",
    L"Alarm_AxisServo",     L"Alarm_AxisEncoder",   L"Reserved7",               L"Reserved8",
    L"Reserved9",           L"Reserved10"};

constexpr const wchar_t* kAbortKeys[3] = {L"Alarm_FIFO_WasAbort_PositiveLimit_str",
                                          L"Alarm_FIFO_WasAbort_NegativeLimit_str", L"Alarm_FIFO_WasAbort_Servo_str"};

constexpr const wchar_t* kLaserKeys[10] = {
    L"Alarm_Laser_Temperature",   L"Alarm_Laser_Fault2",     L"Alarm_Laser_Fault3",    L"Alarm_Laser_LightPower",
    L"Alarm_Laser_ExternalLock",  L"Alarm_Laser_OutputLinght", L"Alarm_Laser_InsideLock", L"Alarm_Laser_PowerBoard",
    L"Alarm_Laser_CurrentBoard",  L"Alarm_Laser_Locked"};

const wchar_t* fixedKey(int code) {
  switch (code) {
    case 0: return L"Alarm_NotConnectCard";
    case 1: return L"Alarm_NotConnectLaser";
    case 5: return L"Alarm_Net_Abnormal";
    case 6: return L"Alarm_Laser_SerialCommunicate";
    case 91: return L"Alarm_EmergencyStop";
    case 92: return L"Alarm_FIFO_IllegalEnd";
    case 93: return L"Alarm_FIFO_ItemOverflow";
    case 94: return L"Alarm_LaserAlarm_DI";
    case 95: return L"Alarm_WaterAlarm_DI";
    case 96: return L"Alarm_AxisDoubleDriver";
    case 97: return L"Alarm_AxisSpeedExpection";
    case 98: return L"Alarm_ExtendAxisResponeOverTime";
    case 99: return L"Alarm_ExtendBusConfigError";
    case 120: return L"Alarm_FIFO_WasAbort_str";
    case 801: return L"Warning_ParamNotSetting";
    case 802: return L"Warning_CardReturnDataError";
    case 803: return L"Warning_VisionFindFeatureError";
    case 804: return L"Warning_HeightMessureError";
    case 805: return L"Warning_ConstraintError";
    case 806: return L"Warning_HomeBeforeWork";
    default: return nullptr;
  }
}

}  // namespace

std::wstring alarmText(int code, const SysParaBlock* block) {
  if (const wchar_t* key = fixedKey(code)) return tr(key);
  if (code >= 10 && code <= 89) {
    // Ten codes per axis, axes 0 to 7. Code 34 gives 24 / 10 = axis 2 and 24 % 10 = kind 4, the
    // servo alarm.
    const int axis = (code - 10) / 10;
    const int kind = (code - 10) % 10;
    return std::wstring(AxisNames[axis]) + L"-" + tr(kAxisAlarmKeys[kind]);
  }
  if (code == 100) return tr(L"Alarm_ConstraintError") + L" - DI";
  if (code == 101) return tr(L"Alarm_ConstraintError") + L" - AD";
  if (code >= 121 && code <= 144) {
    // Three codes per axis here. Code 125 gives 4 / 3 = axis 1 and 4 % 3 = kind 1, the negative
    // limit.
    const int axis = (code - 121) / 3;
    const int kind = (code - 121) % 3;
    return std::wstring(AxisNames[axis]) + L"-" + tr(kAbortKeys[kind]);
  }
  // 145..148 name no axis: the general abort text.
  if (code >= 145 && code <= 148) return tr(L"Alarm_FIFO_WasAbort_str");
  if (code >= 151 && code <= 160) return tr(kLaserKeys[code - 151]);
  if (code >= 700 && code <= 749) {
    const size_t n = static_cast<size_t>(code - 700);
    // Without a block, or with fewer inputs configured than the code asks for, the text stays
    // empty instead of reading past the list.
    if (block && n < block->diGroup.alarmDiList.size()) return block->diGroup.alarmDiList[n].name;
    return {};
  }
  return {};
}

std::wstring alarmLineText(const IdText& alarm, const SysParaBlock* block) {
  std::wstring line = alarmText(alarm.id, block);
  if (!alarm.text.empty()) line += L" - " + alarm.text;
  return line;
}

RepairButton repairButtonFor(int code) {
  if (code < 10) return RepairButton::Reconnect;
  // Has to come before the 803 to 898 range below, which would otherwise give 806 the RemoveAlarm
  // button.
  if (code == 806) return RepairButton::FindHome;
  if (code >= 11 && code <= 89) {
    const int kind = (code - 10) % 10;
    return kind == 4 || kind == 5 ? RepairButton::RemoveAlarm : RepairButton::Hidden;
  }
  if ((code >= 91 && code <= 149) || (code >= 700 && code <= 750) || code == 802 || (code >= 803 && code <= 898))
    return RepairButton::RemoveAlarm;
  if (code == 801) return RepairButton::Setting;
  return RepairButton::Hidden;
}

const wchar_t* repairButtonKey(RepairButton button) {
  switch (button) {
    case RepairButton::Reconnect: return L"Alarm_RepairBtn_Reconnect";
    case RepairButton::RemoveAlarm: return L"Alarm_RepairBtn_RemoveAlarm";
    case RepairButton::Setting: return L"Alarm_RepairBtn_Setting";
    case RepairButton::FindHome: return L"Alarm_RepairBtn_FindHome";
    case RepairButton::Hidden: break;
  }
  return L"";
}

// Chosen by code, not by the button shown: 91, 700 and 803 all have the RemoveAlarm button, yet 91
// clears the card's alarms, 700 only the list, and 803 takes the vision path. Axis codes of kinds
// other than 4 and 5 fall through to ClearList.
RepairAction repairActionFor(int code) {
  if (code < 10) return RepairAction::Reconnect;
  if (code >= 11 && code <= 89) {
    const int kind = (code - 10) % 10;
    if (kind == 4 || kind == 5) return RepairAction::ClearCardAlarms;
  }
  if (code >= 91 && code <= 149) return RepairAction::ClearCardAlarms;
  if (code == 801) return RepairAction::SystemConfig;
  if (code == 803) return RepairAction::VisionFailure;
  if (code == 806) return RepairAction::FindHome;
  return RepairAction::ClearList;
}

bool ReconnectHoldOff::tryStart() {
  // A negative value means no hold-off is running. A refused request does not restart the
  // countdown.
  if (remaining_ >= 0) return false;
  remaining_ = kHoldOffMs;
  return true;
}

// The hold-off ends below zero: with a period of 1000, five ticks bring 5000 to 0, which still
// refuses, and the sixth gives -1000 and allows a reconnect.
void ReconnectHoldOff::tick(int periodMs) {
  // A hold-off of exactly 0 is lowered too: it would otherwise refuse every later reconnect.
  if (remaining_ >= 0) remaining_ -= periodMs;
}

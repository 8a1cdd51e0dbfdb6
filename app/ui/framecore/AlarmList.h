#pragma once
// The alarm list without its window: the active alarm codes in the order they were raised, each
// with the extra text it was first raised with; the texts of the alarm codes; the repair button's
// caption and action for a code; the hold-off between two reconnect requests.
//
// Threads: the list operations may be called from any thread (one lock); the panel reads a
// snapshot on the UI thread when the changed flag is set.
#include <mutex>
#include <string>
#include <vector>

#include "app/planning/engine/EnginePorts.h"

struct SysParaBlock;

// One active alarm.
struct IdText {
  int id = 0;
  std::wstring text;  // extra text given when it was raised; empty otherwise
  bool operator==(const IdText&) const = default;
};

class AlarmList final : public IAlarmSink {
 public:
  void setAlarm(int code, bool on, const std::wstring& text = {}) override;
  // Appends the code unless it is listed already (a listed code keeps its text).
  void addAlarm(int code, const std::wstring& text = {});
  // Removes the code's entry; an absent code changes nothing.
  void removeAlarm(int code);
  bool hasAlarm(int code) const;
  bool noAlarms() const;
  size_t count() const;
  // Empties a non-empty list; an empty list stays unchanged (the changed flag is not set).
  void clearAlarms();
  std::vector<IdText> snapshot() const;
  // The changed flag, cleared by reading it (the panel's refresh).
  bool takeChanged();

 private:
  mutable std::mutex mutex_;
  std::vector<IdText> list_;
  bool changed_ = false;
};

// The text of an alarm code; user alarm inputs (700 + n) are named by entry n of the block's
// alarm input list. Empty for codes without a text.
std::wstring alarmText(int code, const SysParaBlock* block);
// A grid line: the code's text, then " - " and the extra text when there is one.
std::wstring alarmLineText(const IdText& alarm, const SysParaBlock* block);

enum class RepairButton { Hidden, Reconnect, RemoveAlarm, Setting, FindHome };
RepairButton repairButtonFor(int code);
// The caption key of a shown button (empty for Hidden).
const wchar_t* repairButtonKey(RepairButton button);

enum class RepairAction {
  Reconnect,        // reconnect the card (held off for 5 s after one)
  ClearCardAlarms,  // clear the card's alarms, then the list
  SystemConfig,     // open the system configuration; the list stays
  VisionFailure,    // clear the list; ask whether to skip the path and go on
  FindHome,         // home the machine (the alarm goes once it is homed); the list stays
  ClearList,
};
RepairAction repairActionFor(int code);

// Two reconnect requests are at least 5 s apart; the panel's refresh counts the time down.
class ReconnectHoldOff {
 public:
  static constexpr int kHoldOffMs = 5000;
  // True (and the hold-off starts) when a reconnect may be requested now.
  bool tryStart();
  // One refresh tick: a positive hold-off is lowered by the period.
  void tick(int periodMs);
  int remaining() const { return remaining_; }

 private:
  int remaining_ = -1;
};

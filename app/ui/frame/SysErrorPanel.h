#pragma once
// The alarm panel of the main window's alarm pane: one line per active alarm, oldest first, and
// one repair button whose caption and action follow the selected alarm. Its list is the
// program's IAlarmSink (any thread); the grid is rebuilt and the pane sized on the UI thread
// every 300 ms when the list changed.
#include <functional>
#include <string>

#include <wx/font.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include "app/operation/ManuController.h"
#include "app/ui/framecore/AlarmList.h"

class wxButton;
class wxGrid;

class CSysErrorPanel : public wxPanel {
 public:
  enum Ids : int { kIdRepair = 10000, kIdGrid = 10001 };
  static constexpr int kRefreshMs = 300;
  // Narrower than this the panel keeps its last layout (the pane's own minimum width).
  static constexpr int kMinLayoutWidth = 100;

  CSysErrorPanel(wxWindow* parent, int id);
  ~CSysErrorPanel() override;

  // ---- The list (any thread) ----
  AlarmList& alarms() { return list_; }
  // The list as the machining controller uses it.
  IMachineAlarms& machineAlarms() { return machineAlarms_; }
  void setAlarm(int code, bool on, const std::wstring& text = {}) { list_.setAlarm(code, on, text); }
  bool hasAlarm(int code) const { return list_.hasAlarm(code); }
  bool noAlarms() const { return list_.noAlarms(); }
  void clearAlarms() { list_.clearAlarms(); }

  // ---- Window (UI thread) ----
  // One refresh tick (the timer's work).
  void refresh();
  // The repair button as a click would run it.
  void onRepair();
  // Selects a grid row as a click would.
  void selectRow(int row);
  int selectedCode() const { return selectedCode_; }
  wxGrid* grid() const { return grid_; }
  wxButton* repairButton() const { return repair_; }
  const ReconnectHoldOff& holdOff() const { return holdOff_; }

  // What the repair actions run, set by the main window. While `reconnect`, `systemConfig` or
  // `findHome` is unset, the alarms whose button would run it show no button.
  std::function<void()> reconnect;         // reconnect the card
  std::function<void()> clearCardAlarms;   // the motion module clears its alarms
  std::function<void()> systemConfig;      // open the system configuration
  std::function<void()> skipVisionPath;    // skip the path whose vision find failed and go on
  std::function<void()> findHome;          // home the machine (the homing command, asking first)
  // Sizes and shows (height > 0) or hides the alarm pane.
  std::function<void(int height)> sizePane;

 private:
  void relabel();
  void onSize(wxSizeEvent& event);

  class MachineAlarms final : public IMachineAlarms {
   public:
    explicit MachineAlarms(AlarmList& list) : list_(list) {}
    void setAlarm(int code, bool on, const std::wstring& text = {}) override { list_.setAlarm(code, on, text); }
    bool hasAlarm(int code) const override { return list_.hasAlarm(code); }
    size_t count() const override { return list_.count(); }
    void clearAlarms() override { list_.clearAlarms(); }

   private:
    AlarmList& list_;
  };

  AlarmList list_;
  MachineAlarms machineAlarms_{list_};
  wxFont font_;
  wxGrid* grid_ = nullptr;
  wxButton* repair_ = nullptr;
  wxTimer timer_;
  int selectedCode_ = -1;
  ReconnectHoldOff holdOff_;
  int screenWidth_ = 1280;
};

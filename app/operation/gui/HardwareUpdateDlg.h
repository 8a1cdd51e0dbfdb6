#pragma once
// The progress window of a controller firmware upgrade: a modal 400 x 200 dialog over a running
// CFirmwareUpgrade. It ticks the upgrade every 100 ms, shows its bar and message, forwards
// Cancel (also Escape and the close box), and when the upgrade is finished closes and shows its
// closing message.
#include <wx/dialog.h>
#include <wx/timer.h>

class CFirmwareUpgrade;
class wxButton;
class wxGauge;
class wxStaticText;

class CHardwareUpdateDlg : public wxDialog {
 public:
  enum Ids : int { kIdProgress = 10001, kIdCancel = 9001 };

  CHardwareUpdateDlg(wxWindow* parent, CFirmwareUpgrade& upgrade);
  ~CHardwareUpdateDlg() override;

  // Shows the window modally until the upgrade is finished, then the closing message.
  void run();

  wxGauge* progressBar() const { return bar_; }
  wxStaticText* messageText() const { return message_; }
  wxButton* cancelButton() const { return cancel_; }

 private:
  void onTick();
  void onCancel();
  void finish();

  CFirmwareUpgrade& upgrade_;
  wxTimer timer_;
  wxGauge* bar_ = nullptr;
  wxStaticText* message_ = nullptr;
  wxButton* cancel_ = nullptr;
  bool finished_ = false;
};

// The upgrade window for an upgrade handed to the motion module (the version check after a
// connection and the frame's upgrade command).
void showFirmwareUpgradeDialog(wxWindow* parent, CFirmwareUpgrade& upgrade);

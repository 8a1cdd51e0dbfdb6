#pragma once
// The hardware status window: a modeless dialog owned by the main window with the live digital
// outputs and inputs, the four axis ports (limit, home and enable signals, set zero), the
// analogue block (focus-height rows, DA and PWM tests, AD readings and calibration) and a
// read-only grid of the card's status words. It polls the motion module every 300 ms while it
// is shown; the card exchanges of a poll run on a worker (hwstatus::HardwarePoller) and the
// window shows the last snapshot. Closing it hides it and saves the hardware parameters its
// commands changed.
#include <array>
#include <functional>
#include <map>
#include <vector>

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/timer.h>

#include "app/operation/HardwareCommands.h"
#include "app/operation/HardwareStatus.h"

class IMotionCore;
class wxButton;
class wxPGProperty;
class wxPropertyGrid;
class wxStaticText;
class wxTextCtrl;

// A 16 x 16 LED, lit green or dark grey, centred in its cell. A clickable LED sends wxEVT_BUTTON
// with its id to its parent when clicked.
class CLed : public wxControl {
 public:
  CLed(wxWindow* parent, int id, const wxRect& rect, bool clickable);
  void setLit(bool lit);
  bool lit() const { return lit_; }

 private:
  void onPaint(wxPaintEvent& event);
  void onClick(wxMouseEvent& event);

  bool lit_ = false;
  bool clickable_;
};

// The up and down arrows beside a DA or PWM edit: a press on the upper half adds 1 to the edit's
// whole number, on the lower half takes 1 off, within 0..100.
class CSpinArrows : public wxControl {
 public:
  static constexpr int kMin = 0;
  static constexpr int kMax = 100;
  CSpinArrows(wxWindow* parent, int id, const wxRect& rect, wxTextCtrl* buddy);
  void step(int delta);

 private:
  void onPaint(wxPaintEvent& event);
  void onPress(wxMouseEvent& event);

  wxTextCtrl* buddy_;
};

class CHardwareStatusDlg : public wxDialog {
 public:
  // Builds every control from the parameter block as it is now (port counts, card type, fonts);
  // the client area is the layout's 580 or 840 x 700.
  CHardwareStatusDlg(wxWindow* owner, IMotionCore* motion);
  ~CHardwareStatusDlg() override;

  // Port names, AD calibration summaries and the enabling of the command controls by user
  // level; the opener calls it at every show and after a level switch.
  void buildIoNameMaps();
  // Rewrites the calibration label of every AD channel.
  void showAdCalibration();
  // Writes the caption of focus row 0 or 1.
  void updateAutoZRow(int row);

  // Polling runs only while the window is shown.
  bool Show(bool show = true) override;

  hwstatus::HardwareCommands& commands() { return commands_; }
  const hwstatus::HardwareLayout& layout() const { return layout_; }
  // Runs the height-calibration page of the graph parameter dialog (true for OK); unset, the
  // dialog itself is shown modally.
  std::function<bool()> editCalibrationParams;

  // The controls, for the tests (null when not built).
  CLed* doLed(int port) const;
  CLed* diLed(int port) const;
  CLed* axisLed(int row, int column) const;  // columns: negative limit, home, positive limit, enable
  wxButton* setZeroButton(int row) const;
  wxTextCtrl* daEdit(int channel) const;
  wxButton* daButton(int channel) const;
  CSpinArrows* daSpin(int channel) const;
  wxButton* adButton(int channel) const;
  wxStaticText* doName(int port) const;
  wxStaticText* adValue(int channel) const;
  wxStaticText* adCalibrationLabel(int channel) const;
  wxButton* focusButton(int row) const;
  wxPropertyGrid* statusGrid() const { return grid_; }

 private:
  void buildIoBlock();
  void buildAxisBlock();
  void buildAnalogBlock();
  void buildStatusGrid();
  void applySnapshot(const hwstatus::Snapshot& snapshot);
  void onTimer();
  void onCommand(wxCommandEvent& event);
  void onClose(wxCloseEvent& event);
  void runCalibrationStep();
  void scheduleCalibration();
  void updateEnabling();
  bool editParams();

  wxButton* addButton(int id, const wxString& caption, const hwstatus::Rect& rect);
  wxStaticText* addStatic(const wxString& text, const hwstatus::Rect& rect, const wxFont& font, long style = 0);

  hwstatus::HardwareLayout layout_;
  hwstatus::HardwareCommands commands_;
  hwstatus::HardwarePoller poller_;
  std::vector<hwstatus::StatusRow> rows_;
  wxFont normalFont_, titleFont_;
  wxTimer pollTimer_;
  wxTimer calibrationTimer_;

  std::map<int, CLed*> doLeds_, diLeds_;
  std::map<int, wxStaticText*> doNames_, diNames_;
  std::vector<std::array<CLed*, 4>> axisLeds_;
  std::vector<wxButton*> setZeroButtons_;
  std::vector<wxButton*> focusButtons_;
  std::vector<wxButton*> daButtons_, pwmButtons_, adButtons_;
  std::vector<wxTextCtrl*> daEdits_, pwmEdits_;
  std::vector<CSpinArrows*> spins_;
  std::vector<wxStaticText*> adValues_, adCalibrations_;
  std::vector<wxWindow*> analogueOnly_;  // hidden up to card type 1
  wxPropertyGrid* grid_ = nullptr;
  std::vector<wxPGProperty*> properties_;
};

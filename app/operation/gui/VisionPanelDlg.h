#pragma once
// The vision panel: a modeless window owned by the main window with the command buttons, the log
// and, for the camera kind (5), the camera's settings and its live picture. The commands run
// through VisionPanelModel; the calibration and the move to the mark advance on a timer, so the
// picture and the log stay live while the machine moves. Closing hides the panel (the sequence
// stops, changed parameters are saved); destroying it closes the camera.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <wx/bitmap.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "app/operation/VisionPanel.h"
#include "app/params/gui/ParamDialog.h"

class CQKPropList;
class CVisionSrv;
class IMotionCore;
class wxButton;
class wxTextCtrl;

// The camera picture: at each refresh it takes the latest frame of the slot when a new one came
// and draws it scaled into its area at the frame's aspect ratio. Frames between two refreshes are
// never shown (nor held).
class CVisionPicture : public wxWindow {
 public:
  CVisionPicture(wxWindow* parent, CameraFrameSlot* slot);
  // Takes the latest frame when it is newer than the one shown; true when it will be drawn.
  bool refreshFrame();
  uint64_t shownSequence() const { return shown_; }
  // Where the frame is drawn in the client area.
  const PixelRect& frameRect() const { return rect_; }

 private:
  void onPaint(wxPaintEvent& event);
  void onSize(wxSizeEvent& event);
  bool showFrame(const CameraFrame& frame);

  CameraFrameSlot* slot_;
  std::vector<uint8_t> rgb_;
  wxBitmap bitmap_;
  PixelRect rect_;
  uint64_t shown_ = 0;
};

class CVisionPanelDlg : public CBCGParaDlg {
 public:
  static constexpr int kPictureRefreshMs = 33;

  // Builds the controls of the vision kind as it is now, places the window and connects the
  // service (reconnect). Null `vision` takes the program's vision service.
  CVisionPanelDlg(wxWindow* owner, IMotionCore* motion, CVisionSrv* vision = nullptr,
                  ParamDialogServices* services = nullptr);
  // Closes the camera and saves changed parameters.
  ~CVisionPanelDlg() override;

  // Logs the calibration (the opener calls it at every show).
  void showCalibrationResult();
  // Enables the buttons by the user level (and disables them while a sequence runs).
  void enableByUserLevel();
  // Runs a command as its button would.
  void runPanelCommand(int id);

  VisionPanelModel& panel() const;
  wxButton* button(int id) const;
  wxTextCtrl* logView() const { return logView_; }
  CVisionPicture* picture() const { return picture_; }
  CQKPropList* cameraProps() const { return cameraProps_; }

  // Shows the calibration distances (true for OK); unset, the graph parameter dialog's vision
  // calibration page is shown modally.
  std::function<bool()> editCalibrationDistances;
  // Called after a vision node was added (the main window refreshes its graph panels).
  std::function<void()> onGraphsChanged;

 protected:
  void onCancel() override;
  void afterChange(int item) override;

 private:
  void placeWindow();
  void layoutControls();
  void appendLine(const VisionLogLine& line);
  void onButton(wxCommandEvent& event);
  void scheduleStep();
  void onStepTimer();

  std::map<int, wxButton*> buttons_;
  wxTextCtrl* logView_ = nullptr;
  CQKPropList* cameraProps_ = nullptr;
  CVisionPicture* picture_ = nullptr;
  wxTimer stepTimer_;
  wxTimer pictureTimer_;
  bool layoutReady_ = false;
  bool destroyed_ = false;
};

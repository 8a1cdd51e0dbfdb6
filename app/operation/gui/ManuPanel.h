#pragma once
// The machining panel of the main window's right pane. It hosts the machining controller and
// ticks it from its window timer (SP.UIRefreshCycle); its buttons come with their own work. It
// keeps what the main window uses of it: its width, the teach mode, the teach file path and the
// teach file save.
#include <functional>
#include <memory>
#include <string>

#include <wx/panel.h>
#include <wx/timer.h>

#include "app/operation/ManuController.h"

class CManuPanel : public wxPanel {
 public:
  CManuPanel(wxWindow* parent, int id);
  ~CManuPanel() override;

  // Starts the controller over the motion module with the window's ports (its worker and timers
  // run at once) and the panel's timer that ticks it.
  void attachController(IMotionCore* motion, const ManuServices& services);
  // Ends the timer and the controller's threads (before the windows it reaches go).
  void shutdownController();
  ManuController* controller() const { return controller_.get(); }
  // What the window applies after every tick (button states of the other panels).
  std::function<void(const ButtonStates&)> onButtons;

  // The width the pane was made for.
  int panelWidth = 0;
  std::wstring teachFilePath;

  // Switches between the teach and the normal button sets and writes TeachMode.
  void setTeachMode(bool on);
  // Writes the teach program to its ".jtd" file, asking for a name ("wndTitle_SaveTeachFile")
  // when none is known or a flag is set. False when nothing was written.
  bool saveTeachFile(bool saveAs, bool force);

  // Stands in for the file dialog (tests): the chosen path, empty for Cancel.
  std::function<std::wstring()> chooseTeachFile;

 private:
  void onTick();

  std::unique_ptr<ManuController> controller_;
  wxTimer timer_;
};

#pragma once
// The machining panel of the main window's right pane: the controls of the layout model
// (app/operation/ManuPanelLayout.h) over the machining controller, which it ticks from its
// window timer (SP.UIRefreshCycle) and whose button states it shows after every tick, touching
// only the controls whose state changed.
//
// Buttons act on the mouse press: Stop and Pause at once, the others (which may ask the operator)
// right after the press. Output and jog buttons are held: the press captures the mouse, so the
// release ends the held function wherever it happens; a lost capture, the panel's keyboard focus
// lost, the panel hidden or the application deactivated end every held function
// (releaseAllHeld). The keyboard jogs and teaches through a focus sink that every button press
// gives the focus to (Escape in a box gives it back).
//
// A pane shorter than the shown set of controls scrolls vertically, so that every control stays
// reachable; the pane is made wider than the layout by the scroll bar's width.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/panel.h>
#include <wx/scrolwin.h>
#include <wx/timer.h>

#include "app/operation/ManuController.h"
#include "app/operation/ManuPanelLayout.h"

class wxActivateEvent;
class wxComboBox;
class wxKeyEvent;
class wxMouseEvent;

class CManuPanel : public wxScrolled<wxPanel> {
 public:
  CManuPanel(wxWindow* parent, int id);
  ~CManuPanel() override;

  // Lays the controls out for panelWidth (once, before the pane is shown).
  void createControls();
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
  // Writes the teach program to its ".jtd" file: nothing when it has not changed since it was
  // saved (unless a flag is set); asks for a name ("wndTitle_SaveTeachFile") when the path does
  // not end in ".jtd" or save-as is set. True when the file holds the program (nothing needed
  // writing, or it was written); false when cancelled or not written.
  bool saveTeachFile(bool saveAs, bool force);
  // After the system configuration dialog and after a change of the user level.
  void applyParameters();
  void applyUserLevel();

  // Stands in for the file dialog (tests): the chosen path, empty for Cancel.
  std::function<std::wstring()> chooseTeachFile;

  // ---- The controls (tests, the frame) ----
  const manupanel::Layout& layout() const { return layout_; }
  wxWindow* control(int id) const;
  wxWindow* control(manupanel::Role role, int index = -1) const;
  wxWindow* focusSink() const { return focusSink_; }
  wxWindow* logo() const { return logo_; }
  // Ticks now (what the timer does).
  void tickNow() { onTick(); }
  // The least width and height the panel is laid out at (its scroll bar's room).
  static constexpr int kMinScrolledSide = 60;
  // The pane's width for a layout width: room for the vertical scroll bar beside the layout.
  static int paneWidthFor(int layoutWidth, wxWindow* window);

 protected:
  // The focus sink takes the keyboard at every press: the view stays where the operator put it.
  bool ShouldScrollToChildOnFocus(wxWindow*) override { return false; }

 private:
  // The scrolled area: the layout's width by the bottom of the shown set.
  void updateScrollArea();
  void onTick();
  void onActivateApp(wxActivateEvent& event);
  void applyButtons(const ButtonStates& states);
  void showTeachSet(bool teach);
  void placeLogo();
  void showJogSettings();
  void showTeachSpeed();
  void releaseHeld();
  // Button presses: the held ones capture the mouse, the others run their command.
  void onButtonDown(const manupanel::Control& spec, wxWindow* button, wxMouseEvent& event);
  void onButtonUp(wxMouseEvent& event);
  void runCommand(const manupanel::Control& spec);
  void runQueuedCommands();
  void onKeyDown(wxKeyEvent& event);
  void onKeyUp(wxKeyEvent& event);
  void onComboText(int id, wxComboBox* box, bool chosen);

  std::unique_ptr<ManuController> controller_;
  wxTimer timer_;
  wxTimer commandTimer_;  // runs the queued commands once the press that queued them is handled
  std::vector<const manupanel::Control*> queued_;
  manupanel::Layout layout_;
  std::map<int, wxWindow*> byId_;                    // buttons, boxes and check boxes by id
  std::vector<std::pair<const manupanel::Control*, wxWindow*>> controls_;  // every control made
  wxWindow* focusSink_ = nullptr;
  wxWindow* logo_ = nullptr;
  bool holding_ = false;  // a held button was pressed: the panel has the mouse until the release
  std::optional<ButtonStates> shown_;  // what the controls show
  bool teachShown_ = false;
  double teachSpeedShown_ = -1.0;
  bool wasShownOnScreen_ = false;
};

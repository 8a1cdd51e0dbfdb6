#pragma once
// The machining panel of the main window's right pane. Its controls come with the machine
// controller; until then it keeps what the main window uses of it: its width, the teach mode,
// the teach file path and the teach file save.
#include <functional>
#include <string>

#include <wx/panel.h>

class CManuPanel : public wxPanel {
 public:
  CManuPanel(wxWindow* parent, int id) : wxPanel(parent, id) {}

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
};

#pragma once
// The basic controls "基础控件": new, not yet created window controls. The caller creates each
// as a child window (wxWindow::Create with parent, id, caption, position, size and style) and
// owns it from then on.
#include "shared/ModuleProtocol.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;
class wxComboBox;

class IBasicControls : public IModule {
 public:
  // `look`: 0 the dialog look, 1 the panel look.
  virtual wxButton* newButton(int look) = 0;
  virtual wxStaticText* newStatic(int look) = 0;
  virtual wxTextCtrl* newEdit(int look) = 0;
  virtual wxComboBox* newCombo(int look) = 0;
};

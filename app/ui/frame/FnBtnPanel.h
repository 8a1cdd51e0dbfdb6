#pragma once
// The function-button strip of the main window's top pane: thirteen picture buttons (image above
// the caption) laid out side by side, following the user level and the machine's busy state.
// Its rules live in FnButtons; the panel makes the buttons, places them and passes their clicks
// on. It handles its own button events (their ids 20000..20012 are used by other panels too).
#include <array>
#include <memory>

#include <wx/font.h>
#include <wx/panel.h>

#include "app/ui/framecore/FnButtons.h"

class wxButton;

class CFnBtnPanel : public wxPanel {
 public:
  CFnBtnPanel(wxWindow* parent, int id, IFnButtonHost& host, SysParaBlock& block, IMotionCore* motion);
  ~CFnBtnPanel() override;

  FnButtons& model() { return *model_; }
  wxButton* button(int index) const { return buttons_.at(static_cast<size_t>(index)); }

  // Captions, shown and enabled states from the model.
  void sync();
  void updateTeachCaption() { sync(); }
  void updateDrawCaption() { sync(); }
  void updateOptionCaption() { sync(); }
  void setMachineBusy(bool busy);
  void applyUserLevel();
  // A document command of the keyboard (9900, 9901, 9902, 9903, 9905) under its button's rules:
  // false, with the refusal shown, when its button is disabled.
  bool allowDocumentCommand(int id);

 private:
  void onSize(wxSizeEvent& event);
  void onButton(wxCommandEvent& event);
  void place();
  // A caption wider than its button takes a smaller font, never a cut.
  void fitCaption(wxButton* button);

  std::unique_ptr<FnButtons> model_;
  std::array<wxButton*, FnButtons::Count> buttons_{};
  wxFont font_;
};

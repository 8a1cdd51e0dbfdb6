#pragma once
// CCtDoPosDlg: the modeless output positions dialog of one contour, at the top right of the
// screen: the switch-on points left, the switch-off points right, each row with its place in
// percent and in mm and its output port (picked from a list). OK records the changed ports as one
// undoable command and hides the dialog; Cancel and the close box hide it unchanged. A drawing
// change while it shows reloads it from its contour, or hides it when the contour is gone.
#include <array>

#include <wx/dialog.h>
#include <wx/font.h>

#include "app/operation/CtDoPosModel.h"
#include "app/ui/MainView.h"

class CGraphManager;
class ParamDialogServices;
class wxButton;
class wxGrid;
class wxGridEvent;
class wxStaticText;

class CCtDoPosDlg : public wxDialog, public IOutputPositionsDialog {
 public:
  enum Ids : int { kIdOk = 10000, kIdCancel = 10001, kIdGrid = 1000 };

  explicit CCtDoPosDlg(wxWindow* parent, CGraphManager* manager = nullptr, ParamDialogServices* services = nullptr);

  // ---- IOutputPositionsDialog ----
  bool isBusy() const override { return IsShown() && model_.loaded(); }
  void showContour(const CGlyContour& contour) override;

  // Fills both grids from the contour's switch lists.
  void setContour(const CGlyContour& contour);
  CtDoPosModel& model() { return model_; }
  wxGrid* grid(CtDoPosModel::List list) const { return grids_[list]; }
  wxButton* okButton() const { return ok_; }
  wxButton* cancelButton() const { return cancel_; }
  void onOk();
  void onCancel();

 private:
  void layout();
  void fillGrid(CtDoPosModel::List list);
  void onGridChanged(wxGridEvent& event);
  void onIdle(wxIdleEvent& event);

  CtDoPosModel model_;
  ParamDialogServices* services_;
  wxFont font_;
  std::array<wxStaticText*, 2> captions_{};
  std::array<wxGrid*, 2> grids_{};
  wxButton* ok_ = nullptr;
  wxButton* cancel_ = nullptr;
  bool laidOut_ = false;
};

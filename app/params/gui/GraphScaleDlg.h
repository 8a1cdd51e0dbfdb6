#pragma once
// The graph zoom dialog (336 x 390): the ratio lock and the six new lengths, and ten radio
// buttons for the point that stays fixed (ids 20000..20008 the box points, 20009 the start point).
#include <vector>

#include "app/params/gui/ParamDialog.h"

class GraphScaleModel;
class wxRadioButton;

class CGraphScaleDlg : public CBCGParaDlg {
 public:
  explicit CGraphScaleDlg(wxWindow* parent, ParamDialogServices* services = nullptr);
  GraphScaleModel& scaleModel() const;
  const std::vector<wxRadioButton*>& anchorButtons() const { return anchors_; }
  // The anchor command of a radio button id (20000..21000).
  void onAnchor(int id);

 private:
  std::vector<wxRadioButton*> anchors_;
};

#pragma once
// The software parameters dialog (760 x 480): drawing-import rows on the left, software rows on
// the right, each list under its title.
#include "app/params/gui/ParamDialog.h"

class SoftParaModel;

class CSoftPropDlg : public CBCGParaDlg {
 public:
  explicit CSoftPropDlg(wxWindow* parent, ParamDialogServices* services = nullptr);
  SoftParaModel& softModel() const;
};

#pragma once
// The work parameters dialog (360 x 500): every row of the work table in one list.
#include "app/params/gui/ParamDialog.h"

class ManuParaModel;

class CManuParaDlg : public CBCGParaDlg {
 public:
  CManuParaDlg(wxWindow* parent, bool editable, ParamDialogServices* services = nullptr);
  ManuParaModel& manuModel() const;
};

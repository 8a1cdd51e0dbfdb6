#pragma once
// The graph process parameters dialog (420 x 400): the rows of one graph operation.
#include "app/params/gui/ParamDialog.h"

class GraphParaModel;

class CGraphParaDlg : public CBCGParaDlg {
 public:
  CGraphParaDlg(wxWindow* parent, int mode, ParamDialogServices* services = nullptr);
  GraphParaModel& graphModel() const;
};

/*
 * Sets up a fixed-size dialog over a GraphParaModel that the base class receives. The model is
 * opened before its list becomes a property list filling the width above the button row, split in
 * the middle.
 */
#include "app/params/gui/GraphParaDlg.h"

#include "app/core/AppServices.h"
#include "app/params/GraphParaModel.h"
#include "app/params/gui/ParamPropList.h"

CGraphParaDlg::CGraphParaDlg(wxWindow* parent, int mode, ParamDialogServices* services)
    : CBCGParaDlg(parent, std::make_unique<GraphParaModel>(mode, services ? services : &wxDialogServices())) {
  dialogWidth = 420;
  dialogHeight = 400;
  styleDialog();
  GraphParaModel& m = graphModel();
  SetTitle(wxString(m.title()));
  m.open();
  CQKPropList* list = addPropList(m.list(), wxRect(0, 0, dialogWidth, dialogHeight - 2 * margin - buttonHeight));
  list->SetSplitterPosition(dialogWidth / 2);
}

GraphParaModel& CGraphParaDlg::graphModel() const { return static_cast<GraphParaModel&>(model()); }

/*
 * Shows the work table as one property list above the button row, leaving the values to
 * ManuParaModel and the closing to the base dialog.
 */
#include "app/params/gui/ManuParaDlg.h"

#include <wx/button.h>

#include "app/core/AppServices.h"
#include "app/params/ManuParaModel.h"
#include "app/params/gui/ParamPropList.h"

CManuParaDlg::CManuParaDlg(wxWindow* parent, bool editable, ParamDialogServices* services)
    : CBCGParaDlg(parent, std::make_unique<ManuParaModel>(editable, services ? services : &wxDialogServices())) {
  dialogWidth = 360;
  dialogHeight = 500;
  // Comes before the list, whose size is taken from the client area that this call stores in
  // dialogWidth and dialogHeight.
  styleDialog();
  SetTitle(wxString(tr(L"UI_Title_BasicProcessParaConfig")));
  ManuParaModel& m = manuModel();
  m.open();
  CQKPropList* list = addPropList(m.list(), wxRect(0, 0, dialogWidth, dialogHeight - 2 * margin - buttonHeight));
  list->SetSplitterPosition(200);
  // Read-only: the rows are greyed and only Cancel closes, as in the layer dialog.
  if (m.readOnly() && okButton()) okButton()->Disable();
}

ManuParaModel& CManuParaDlg::manuModel() const { return static_cast<ManuParaModel&>(model()); }

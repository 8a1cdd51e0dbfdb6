/*
 * Shows two property lists side by side over one SoftParaModel, which is handed to the base class
 * and opened by the constructor before the lists are taken from it.
 */
#include "app/params/gui/SoftPropDlg.h"

#include <wx/stattext.h>

#include "app/core/AppServices.h"
#include "app/params/SoftParaModel.h"
#include "app/params/gui/ParamPropList.h"

CSoftPropDlg::CSoftPropDlg(wxWindow* parent, ParamDialogServices* services)
    : CBCGParaDlg(parent, std::make_unique<SoftParaModel>(services ? services : &wxDialogServices())) {
  buttonWidth = 120;
  dialogWidth = 760;
  dialogHeight = 480;
  styleDialog();
  SetTitle(wxString(tr(L"UI_Title_SoftPara")));
  SoftParaModel& m = softModel();
  m.open();
  const int mm = margin;
  const int t = gap;
  const int h = buttonHeight;
  const int w = dialogWidth;
  // Both lists end here, which leaves the button row a margin above and below it.
  const int listBottom = dialogHeight - 2 * mm - h;
  const int half = (w - mm) / 2;
  addStatic(wxString(tr(L"UI_Title_GraphPara")), wxRect(mm, t, half - mm, 20), largeBoldFont);
  CQKPropList* left = addPropList(m.importList(), wxRect(mm, 2 * t + 20, half - mm, listBottom - (2 * t + 20)));
  // The left column ends at (w - mm) / 2, so exactly one margin separates the two.
  const int right = (w + mm) / 2;
  addStatic(wxString(tr(L"UI_Title_SoftPara")), wxRect(right, t, w - mm - right, 20), largeBoldFont);
  CQKPropList* soft = addPropList(m.softList(), wxRect(right, 2 * t + 20, w - mm - right, listBottom - (2 * t + 20)));
  left->SetSplitterPosition(220);
  soft->SetSplitterPosition(220);
}

// The cast holds because the constructor gives the base class a SoftParaModel.
SoftParaModel& CSoftPropDlg::softModel() const { return static_cast<SoftParaModel&>(model()); }

/*
 * Shows the zoom lengths in a property list and, below it, ten radio buttons that choose the
 * anchor. The model is opened first, because both the list and the initially checked button are
 * read from it. Later clicks go through onAnchor, which turns the button id back into the model's
 * anchor number.
 */
#include "app/params/gui/GraphScaleDlg.h"

#include <wx/radiobut.h>

#include "app/core/AppServices.h"
#include "app/params/GraphScaleModel.h"
#include "app/params/gui/ParamPropList.h"

namespace {
constexpr int kFirstAnchorId = 20000;
}

CGraphScaleDlg::CGraphScaleDlg(wxWindow* parent, ParamDialogServices* services)
    : CBCGParaDlg(parent, std::make_unique<GraphScaleModel>(services ? services : &wxDialogServices())) {
  dialogWidth = 336;
  dialogHeight = 390;
  styleDialog();
  SetTitle(wxString(tr(L"UI_Title_GraphZoom")));
  GraphScaleModel& m = scaleModel();
  m.open();
  const int cw = dialogWidth;
  const int h = buttonHeight;
  // The six rows left free are the heading, four rows of radio buttons and the height of the
  // dialog's buttons.
  const int listBottom = dialogHeight - 2 * margin - 6 * h;
  CQKPropList* list = addPropList(m.list(), wxRect(margin, 0, cw - 2 * margin, listBottom));
  list->SetSplitterPosition(2 * (cw - 2 * margin) / 3);
  addStatic(wxString(tr(L"UI_Title_Sub_XYZoomCenter")), wxRect(margin, listBottom, cw - 2 * margin, h), normalFont,
            wxALIGN_LEFT);
  // Three columns between the margins (the buttons' width would reach beyond the dialog).
  const int columnWidth = (cw - 3 * margin) / 3;
  // The first nine buttons form a 3 by 3 block: k = 5 lands in row 1, column 2. The tenth stands
  // alone in row 3.
  for (int k = 0; k < 10; ++k) {
    const int row = k < 9 ? k / 3 : 3;
    const int col = k < 9 ? k % 3 : 0;
    const wchar_t* key = k < 9 ? GraphScaleModel::kAlignKeys[k] : GraphScaleModel::kStartPointKey;
    auto* button = new wxRadioButton(this, kFirstAnchorId + k, wxString(tr(key)),
                                     wxPoint(2 * margin + col * columnWidth, listBottom + (row + 1) * h),
                                     wxSize(columnWidth, h), k == 0 ? wxRB_GROUP : 0);
    button->SetFont(normalFont);
    anchors_.push_back(button);
  }
  const int anchor = m.anchor();
  // Anchors 1 to 9 map to buttons 0 to 8 and anchor 0 to the last button. Another value sets no
  // button here.
  if (anchor > 0 && anchor < 10) {
    anchors_[anchor - 1]->SetValue(true);
  } else if (anchor == 0) {
    anchors_[9]->SetValue(true);
  }
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) { onAnchor(e.GetId()); }, kFirstAnchorId, 21000);
}

void CGraphScaleDlg::onAnchor(int id) {
  // Id 20004 gives anchor 5; id 20009 gives 10, which becomes 0 for the start point.
  int anchor = id - 19999;
  if (anchor == 10) anchor = 0;
  scaleModel().setAnchor(anchor);
}

GraphScaleModel& CGraphScaleDlg::scaleModel() const { return static_cast<GraphScaleModel&>(model()); }

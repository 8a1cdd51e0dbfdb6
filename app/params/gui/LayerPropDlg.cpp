/*
 * Lays out the layer dialog and keeps its controls in step with LayerPropModel. The constructor
 * sizes the window, builds the buttons and the right part, then opens the model and fills the grid
 * from it. Edits of the note and the check box go straight to the model. A layer switch or an
 * import goes to the model and comes back through showControls(), which reads the values again. A
 * read-only model has its editing controls greyed after the build and after a layer switch.
 */
#include "app/params/gui/LayerPropDlg.h"

#include <cmath>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/model/Geometry.h"
#include "app/params/LayerPropModel.h"
#include "app/params/gui/LaserCurveView.h"
#include "app/params/gui/LayerBitmaps.h"
#include "app/params/gui/ParamPropList.h"
#include "shared/IBasicControls.h"
#include "shared/ModuleNames.h"

namespace {

wxRect span(int left, int top, int right, int bottom) { return wxRect(left, top, right - left, bottom - top); }

}  // namespace

CLayerPropDlg::CLayerPropDlg(wxWindow* parent, int layer, ParamDialogServices* services)
    : CBCGParaDlg(parent, std::make_unique<LayerPropModel>(layer, services ? services : &wxDialogServices())) {
  LayerPropModel& m = layerModel();
  dialogWidth = 860;
  dialogHeight = 550;
  showExportImport = true;
  // Needs the size and showExportImport set beforehand, and replaces dialogWidth and dialogHeight
  // with the client area, so the measures below are taken after it.
  styleDialog();
  SetTitle(wxString(tr(L"UI_Title_LayerProcessParam")));
  const int W = dialogWidth;
  // The content ends here, which leaves the button row with a margin above and below it.
  const int b = dialogHeight - 2 * margin - buttonHeight;
  const int g = roundHalfAway(W * m.gridShare());

  // Layer buttons 1..8: push-like, one of them down.
  int left = 4;
  for (int k = 1; k <= LayerPropModel::kLayerButtons; ++k) {
    // Multiplying before dividing keeps rounding from adding up: with W = 860 the right edges are
    // 107, 214 and so on to 856, exactly 4 short of the width.
    const int right = (W - 4) * k / 8;
    auto* button = new wxToggleButton(this, LayerPropModel::kFirstLayerCommand + k - 1,
                                      wxString(tr(L"UI_Btn_ProcessParam")) << k, wxPoint(left, 2),
                                      wxSize(right - left, 38));
    button->SetFont(largeBoldFont);
    button->SetBitmap(layerSwatch(k - 1, 16));
    button->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent& e) { onLayerButton(e.GetId()); });
    layerButtons_.push_back(button);
    left = right + 4;
  }

  // Right part.
  const int L = g + 4;
  // Each radio button gets half of 35 % of the right part, and the check box the rest.
  const int s = roundHalfAway((W - L) * 0.35 * 0.5);
  followSpeed_ = new wxCheckBox(this, kIdFollowSpeed, wxString(tr(L"UI_Btn_AdjustPWM_FollowSpeed")),
                                span(L, 40, W - 2 * s, 60).GetPosition(), span(L, 40, W - 2 * s, 60).GetSize());
  followSpeed_->SetFont(largeBoldFont);
  followSpeed_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& e) { layerModel().onFollowSpeed(e.IsChecked()); });
  // wxRB_GROUP starts the group that the next radio button joins, so choosing one clears the
  // other.
  dutyRadio_ = new wxRadioButton(this, kIdDutyCurve, wxString(tr(L"UI_Btn_PWMDuty")),
                                 span(W - 2 * s, 40, W - s, 60).GetPosition(), span(W - 2 * s, 40, W - s, 60).GetSize(),
                                 wxRB_GROUP);
  freqRadio_ = new wxRadioButton(this, kIdFreqCurve, wxString(tr(L"UI_Btn_PWMFreq")),
                                 span(W - s, 40, W, 60).GetPosition(), span(W - s, 40, W, 60).GetSize());
  for (wxRadioButton* radio : {dutyRadio_, freqRadio_}) {
    radio->SetFont(largeBoldFont);
    radio->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) { onCurveKind(e.GetId()); });
  }
  dutyRadio_->SetValue(true);
  // Hidden, but never smaller than its text needs (GTK complains about a smaller one).
  wxSize radio = freqRadio_->GetSize();
  radio.IncTo(freqRadio_->GetBestSize());
  freqRadio_->SetSize(radio);
  freqRadio_->Hide();
  const wxRect curveRect = span(L, 62, W - 4, b - 74);
  curveView_ = new CLaserCurveView(this, kIdCurveView, curveRect.GetPosition(), curveRect.GetSize(), m.curve());

  IBasicControls* controls = findModuleAs<IBasicControls>(kModuleBasicControls);
  // On a compact card the label and the note take the whole right column, over the place of the
  // controls hidden below.
  const wxRect labelRect = m.compactCard() ? span(L, 40, W - 4, 60) : span(L, b - 70, W - 4, b - 50);
  const wxRect editRect = m.compactCard() ? span(L, 60, W - 4, b) : span(L, b - 50, W - 4, b);
  notesLabel_ = addStatic(wxString(tr(L"UI_Btn_Notes")), labelRect, largeBoldFont, wxALIGN_CENTRE_VERTICAL);
  notes_ = controls ? controls->newEdit(0) : new wxTextCtrl();
  notes_->Create(this, kIdNotes, wxEmptyString, editRect.GetPosition(), editRect.GetSize(),
                 wxTE_MULTILINE | wxBORDER_SIMPLE);
  notes_->SetFont(normalFont);
  notes_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { layerModel().onNotesChanged(notes_->GetValue().ToStdWstring()); });
  if (m.compactCard()) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{followSpeed_, dutyRadio_, freqRadio_, curveView_}) w->Hide();
  }

  // Grid over the model's list, filled by opening the model.
  m.open();
  // Remembers which build of the grid the list is made from, so that the first showControls() only
  // syncs it.
  shownGeneration_ = m.gridGeneration();
  list_ = addPropList(m.list(), span(4, 40, g, b));
  list_->SetId(kIdLayerGrid);
  list_->SetSplitterPosition(roundHalfAway((g - 4) * 0.618));
  showControls();
  lockForOperator();
}

// The cast holds because the constructor always hands the base class a LayerPropModel.
LayerPropModel& CLayerPropDlg::layerModel() const { return static_cast<LayerPropModel&>(model()); }

void CLayerPropDlg::showControls() {
  LayerPropModel& m = layerModel();
  // A new generation means that the rows themselves changed and the list must be rebuilt;
  // otherwise refreshing the values is enough.
  if (m.gridGeneration() != shownGeneration_) {
    shownGeneration_ = m.gridGeneration();
    list_->rebuild();
    list_->SetSplitterPosition(list_->GetSplitterPosition());
  } else {
    syncLists();
  }
  // A click toggles the button by itself, so a click on the current layer would leave it up;
  // setting them all from the model keeps just the current one down.
  for (size_t i = 0; i < layerButtons_.size(); ++i) layerButtons_[i]->SetValue(static_cast<int>(i) == m.currentLayer());
  followSpeed_->SetValue(m.followSpeed());
  // ChangeValue sends no text event, so the note is not written back to the model, and the
  // comparison spares the caret when nothing changed.
  if (notes_->GetValue().ToStdWstring() != m.notes()) notes_->ChangeValue(wxString(m.notes()));
  dutyRadio_->SetValue(m.curve().powerMode);
  freqRadio_->SetValue(!m.curve().powerMode);
  curveView_->Refresh(false);
}

void CLayerPropDlg::lockForOperator() {
  if (!layerModel().readOnly()) return;
  // Only disables, never enables again. The layer buttons and Cancel are left out, so an operator
  // can still look through the layers and close.
  for (wxWindow* w : std::initializer_list<wxWindow*>{notes_, followSpeed_, dutyRadio_, freqRadio_, curveView_,
                                                      okButton(), exportButton(), importButton()}) {
    if (w) w->Disable();
  }
}

void CLayerPropDlg::onLayerButton(int id) {
  layerModel().onLayerButton(id);
  showControls();
  lockForOperator();
}

void CLayerPropDlg::onCurveKind(int id) {
  layerModel().onCurveKind(id == kIdDutyCurve);
  curveView_->Refresh(false);
}

void CLayerPropDlg::onExport() {
  layerModel().exportLayer();
  curveView_->Refresh(false);
}

void CLayerPropDlg::onImport() {
  layerModel().importLayer();
  // The import may have replaced table, note and curve together, so all controls are read again,
  // not just the curve as after an export.
  showControls();
}

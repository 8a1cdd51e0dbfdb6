/*
 * Edits a single PLC step through a property grid whose rows stand for the items of
 * PlcStepDialogModel. The rows are built once for all items, and a change of step kind only hides
 * or shows them. An edit is written to the model, the model reacts to it, and the whole list is
 * then shown again from the model, because one edit can alter other items.
 */
#include "app/params/gui/ProcessParaDlg.h"

#include <wx/propgrid/propgrid.h>
#include <wx/propgrid/props.h>

#include "app/core/AppServices.h"
#include "app/params/gui/ChoiceProperty.h"

CProcessParaDlg::CProcessParaDlg(wxWindow* parent, const std::wstring& title, bool hideAnalogue, bool processStep,
                                 ParamDialogServices* services)
    : CBCGParaDlg(parent, std::make_unique<PlcStepDialogModel>(title, hideAnalogue, processStep,
                                                               services ? services : &wxDialogServices())) {
  // With the default margin of 10 and button height of 30 this gives 30 + 40 + 200 = 270. Both
  // sizes must be set before styleDialog(), which makes them the client size; the list below takes
  // 270 - 50 = 220 of the height.
  dialogWidth = 400;
  dialogHeight = buttonHeight + 4 * margin + 200;
  styleDialog();
  SetTitle(wxString(stepModel().title()));
  list_ = new wxPropertyGrid(this, kIdPropList, wxPoint(0, 0),
                             wxSize(dialogWidth, dialogHeight - (2 * margin + buttonHeight)),
                             wxPG_BOLD_MODIFIED | wxPG_STATIC_SPLITTER | wxBORDER_SIMPLE);
  list_->SetFont(normalFont);
  list_->SetVerticalSpacing(5);
  list_->Bind(wxEVT_PG_CHANGED, &CProcessParaDlg::onPropertyChanged, this);
  // The model is opened before the rows are built, since they copy labels, options and numbers
  // from its items.
  stepModel().open();
  buildProperties();
  list_->SetSplitterPosition(dialogWidth / 2);
}

void CProcessParaDlg::buildProperties() {
  PlcStepDialogModel& m = stepModel();
  list_->Clear();
  auto* group = new wxPropertyCategory(wxString(tr(L"plcNodePara")), wxS("plcNodePara"));
  list_->Append(group);
  for (int id = 0; id < kStepItemCount; ++id) {
    const PlcStepItem& item = m.item(id);
    const wxString label(item.label);
    const wxString name = wxString::Format("step%d", id);
    wxPGProperty* p = nullptr;
    if (item.choice) {
      auto* choice = new CTextChoiceProperty(label, name, wxString(item.text));
      choice->setChoiceTexts(item.options);
      p = choice;
    } else if (item.integer) {
      p = new wxIntProperty(label, name, static_cast<long>(item.number));
    } else {
      p = new wxFloatProperty(label, name, item.number);
    }
    list_->AppendIn(group, p);
    // The array index is the item id; onPropertyChanged() finds the id by searching for the
    // pointer here.
    properties_[static_cast<size_t>(id)] = p;
  }
  showItems();
}

void CProcessParaDlg::showItems() {
  const PlcStepDialogModel& m = stepModel();
  for (int id = 0; id < kStepItemCount; ++id) {
    const PlcStepItem& item = m.item(id);
    wxPGProperty* p = properties_[static_cast<size_t>(id)];
    if (item.choice) {
      list_->SetPropertyValue(p, wxString(item.text));
    } else if (item.integer) {
      list_->SetPropertyValue(p, static_cast<long>(item.number));
    } else {
      list_->SetPropertyValue(p, item.number);
    }
    if (list_->IsPropertyShown(p) != item.shown) list_->HideProperty(p, !item.shown);
  }
  list_->Refresh();
}

// The order matters: the model takes the step, then settles which items its kind shows, and only
// then are the rows refreshed.
void CProcessParaDlg::setNode(const PlcNode& node) {
  stepModel().setNode(node);
  stepModel().showForType();
  showItems();
}

void CProcessParaDlg::onPropertyChanged(wxPropertyGridEvent& event) {
  wxPGProperty* p = event.GetProperty();
  int id = 0;
  while (id < kStepItemCount && properties_[static_cast<size_t>(id)] != p) ++id;
  // The search ran to the end, so the property is none of the item rows.
  if (id == kStepItemCount) return;
  PlcStepDialogModel& m = stepModel();
  if (auto* choice = dynamic_cast<CTextChoiceProperty*>(p)) {
    m.selectOption(id, choice->choiceIndex());
  } else if (m.item(id).integer) {
    m.setNumber(id, static_cast<double>(p->GetValue().GetLong()));
  } else {
    m.setNumber(id, p->GetValue().GetDouble());
  }
  m.onPropertyChanged(id);
  // Not inside the grid's own change handling: the values it shows are replaced.
  CallAfter([this] { showItems(); });
}

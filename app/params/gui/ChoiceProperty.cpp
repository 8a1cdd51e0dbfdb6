/*
 * Lets a text value be picked from choices that are rebuilt each time the editor opens. One shared
 * editor runs the property's callback, which may refill the choices, and then lets the base class
 * make the combo box. A picked index returns through IntToValue, which stores the label and not
 * the number.
 */
#include "app/params/gui/ChoiceProperty.h"

#include <wx/propgrid/editors.h>
#include <wx/propgrid/propgrid.h>

namespace {

class TextChoiceEditor : public wxPGChoiceEditor {
 public:
  wxString GetName() const override { return wxS("K7MTextChoice"); }
  wxPGWindowList CreateControls(wxPropertyGrid* grid, wxPGProperty* property, const wxPoint& pos,
                                const wxSize& size) const override {
    // This must come before the base call, which fills the combo box from the choices.
    if (auto* choice = dynamic_cast<CTextChoiceProperty*>(property)) choice->prepareEdit();
    return wxPGChoiceEditor::CreateControls(grid, property, pos, size);
  }
};

const wxPGEditor* textChoiceEditor() {
  // The static local registers the editor once, on first use; the grid library then owns it.
  static wxPGEditor* editor = wxPropertyGrid::RegisterEditorClass(new TextChoiceEditor());
  return editor;
}

}  // namespace

CTextChoiceProperty::CTextChoiceProperty(const wxString& label, const wxString& name, const wxString& value,
                                         std::function<void(CTextChoiceProperty*)> beforeEdit)
    : wxStringProperty(label, name, value), beforeEdit_(std::move(beforeEdit)) {}

const wxPGEditor* CTextChoiceProperty::DoGetEditorClass() const { return textChoiceEditor(); }

bool CTextChoiceProperty::IntToValue(wxVariant& variant, int number, int) const {
  const wxPGChoices& choices = GetChoices();
  // An index outside the choices leaves the variant untouched.
  if (number < 0 || number >= static_cast<int>(choices.GetCount())) return false;
  variant = choices.GetLabel(number);
  return true;
}

void CTextChoiceProperty::prepareEdit() {
  if (beforeEdit_) beforeEdit_(this);
}

void CTextChoiceProperty::setChoiceTexts(const std::vector<std::wstring>& texts) {
  wxPGChoices& choices = const_cast<wxPGChoices&>(GetChoices());
  choices.Clear();
  for (size_t i = 0; i < texts.size(); ++i) choices.Add(wxString(texts[i]), static_cast<int>(i));
}

int CTextChoiceProperty::choiceIndex() const {
  const wxPGChoices& choices = GetChoices();
  const wxString value = GetValue().GetString();
  // With duplicate labels the first match wins.
  for (unsigned i = 0; i < choices.GetCount(); ++i) {
    if (choices.GetLabel(i) == value) return static_cast<int>(i);
  }
  return -1;
}

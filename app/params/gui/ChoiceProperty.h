#pragma once
// CTextChoiceProperty: a property whose value is a text picked from a list of choices, shown in a
// read-only combo box. The value may be a text that is not among the choices (a port in use is
// not offered, its own included; a value without a choice shows as it is). `beforeEdit` runs each
// time the combo box opens, so the choices can be made again from the current state.
#include <functional>
#include <string>
#include <vector>

#include <wx/propgrid/props.h>

class CTextChoiceProperty : public wxStringProperty {
 public:
  CTextChoiceProperty(const wxString& label, const wxString& name, const wxString& value,
                      std::function<void(CTextChoiceProperty*)> beforeEdit = {});

  const wxPGEditor* DoGetEditorClass() const override;
  bool IntToValue(wxVariant& variant, int number, int argFlags = 0) const override;
  void prepareEdit();
  // Replaces the choices in place (SetChoices would deselect an open editor).
  void setChoiceTexts(const std::vector<std::wstring>& texts);
  // Index of the value among the choices, -1 when it is none of them.
  int choiceIndex() const;

 private:
  std::function<void(CTextChoiceProperty*)> beforeEdit_;
};

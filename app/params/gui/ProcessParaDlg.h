#pragma once
// CProcessParaDlg: the PLC step dialog (400 x 270): one property list of the step's kind and the
// items that kind needs; every edit changes the dialog's step at once and the list shows what
// the step holds. OK closes with the step for the caller (getNode), Cancel without.
#include <array>
#include <string>

#include "app/model/drawing/PlcNode.h"
#include "app/params/PlcStepModels.h"
#include "app/params/gui/ParamDialog.h"

class wxPGProperty;
class wxPropertyGrid;
class wxPropertyGridEvent;

class CProcessParaDlg : public CBCGParaDlg {
 public:
  // An empty title: "UI_Title_BasicProcessParaConfig". `hideAnalogue`: no SetDA (card type 1);
  // `processStep`: only the kinds a user input process holds.
  CProcessParaDlg(wxWindow* parent, const std::wstring& title, bool hideAnalogue, bool processStep = false,
                  ParamDialogServices* services = nullptr);

  void setNode(const PlcNode& node);
  const PlcNode& getNode() const { return stepModel().getNode(); }
  PlcStepDialogModel& stepModel() const { return static_cast<PlcStepDialogModel&>(model()); }
  wxPropertyGrid* list() const { return list_; }
  wxPGProperty* propertyOf(int item) const { return properties_.at(static_cast<size_t>(item)); }

 private:
  void buildProperties();
  // Shows every item as the model has it.
  void showItems();
  void onPropertyChanged(wxPropertyGridEvent& event);

  wxPropertyGrid* list_ = nullptr;
  std::array<wxPGProperty*, kStepItemCount> properties_{};
};

#pragma once
// The system configuration dialog (900 x 556): a page list on the left (axes, laser, auxiliary
// outputs, IO, advanced) and the property lists of the chosen page beside it; Export and Import
// beside OK and Cancel. Below CraftDebug level 2 only Cancel is enabled.
#include <array>
#include <vector>

#include "app/params/gui/ParamDialog.h"

class SystemConfigModel;
class wxVListBox;
class wxWindow;

class CSystemConfigDlg : public CBCGParaDlg {
 public:
  explicit CSystemConfigDlg(wxWindow* parent, ParamDialogServices* services = nullptr);
  SystemConfigModel& configModel() const;

  wxVListBox* pageList() const { return pageList_; }
  // Shows the controls of the selected page and hides the others.
  void showPage();
  void selectPage(int page);
  CQKPropList* listOf(int kind) const { return kindLists_.at(kind); }

 protected:
  void onExport() override;
  void onImport() override;

 private:
  wxVListBox* pageList_ = nullptr;
  std::array<CQKPropList*, 6> kindLists_{};
  std::array<std::vector<wxWindow*>, 5> pageGroups_;
};

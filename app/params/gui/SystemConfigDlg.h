#pragma once
// The system configuration dialog (900 x 556): a page list on the left (axes, laser, auxiliary
// outputs, IO, advanced) and the property lists of the chosen page beside it; Export and Import
// beside OK and Cancel. The IO page also holds the grids of the user outputs, alarm inputs and
// user inputs, the advanced page the grid of the input processes (each with Add and Delete, the
// processes also with Edit, which opens the step list editor). Below CraftDebug level 2 only
// Cancel is enabled.
#include <array>
#include <vector>

#include "app/params/UserIoGrids.h"
#include "app/params/gui/ParamDialog.h"

class SystemConfigModel;
class wxGrid;
class wxGridEvent;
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

  enum GridIds : int {
    kIdDoGrid = 10500, kIdUserDiGrid = 10501, kIdAlarmDiGrid = 10502, kIdProcessGrid = 10503,
    kIdAddDo = 10100, kIdDeleteDo = 10101, kIdAddAlarm = 10200, kIdDeleteAlarm = 10201,
    kIdAddDi = 10300, kIdDeleteDi = 10301, kIdAddProcess = 10400, kIdDeleteProcess = 10401,
    kIdEditProcess = 10402,
  };
  wxGrid* ioGrid(UserIoGrids::Kind kind) const { return grids_.at(kind); }
  // The steps editor of the process grid gets these services (the dialog's own by default).
  ParamDialogServices* editorServices = nullptr;

 protected:
  void onExport() override;
  void onImport() override;
  void afterChange(int item) override;

 private:
  void buildIoSection(UserIoGrids::Kind kind, int page, const wxRect& area, int buttonWidth);
  // Shows the grids as the model has them (after any change of the model's grids).
  void showIoGrids();
  void showIoGrid(UserIoGrids::Kind kind);
  void onGridButton(wxCommandEvent& event);
  void onGridChanged(wxGridEvent& event);
  int selectedRow(UserIoGrids::Kind kind) const;

  std::array<wxGrid*, UserIoGrids::kGridCount> grids_{};
  std::vector<wxButton*> gridButtons_;
  int shownIoRevision_ = -1;
  wxVListBox* pageList_ = nullptr;
  std::array<CQKPropList*, 6> kindLists_{};
  std::array<std::vector<wxWindow*>, 5> pageGroups_;
};

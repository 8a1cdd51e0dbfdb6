#pragma once
// CSimplePlcDlg: the PLC step list editor. A one-entry list on the left, the buttons insert
// before, insert after, modify and delete in a row, and the numbered steps in a grid below them;
// each step is set in the step dialog. OK checks where select steps stand (and stays open when
// one is misplaced); the caller reads the list after OK (getNodes). At the Operator level the
// list is only shown.
#include <vector>

#include "app/model/drawing/PlcNode.h"
#include "app/params/PlcStepModels.h"
#include "app/params/gui/ParamDialog.h"

class wxGrid;
class wxGridEvent;
class wxVListBox;

class CSimplePlcDlg : public CBCGParaDlg {
 public:
  enum Ids : int {
    kIdInsertBefore = 10004,
    kIdInsertAfter = 10005,
    kIdModify = 10006,
    kIdDelete = 10007,
    kIdListBox = 30000,
    kIdGrid = 30001,  // (40000 is beyond the toolkit's window ids)
  };

  // `hideAnalogue`: card type 1 (no SetDA step).
  CSimplePlcDlg(wxWindow* parent, PlcListMode mode, bool hideAnalogue, ParamDialogServices* services = nullptr);

  void setNodes(std::vector<PlcNode> nodes);
  const std::vector<PlcNode>& getNodes() const { return editorModel().getNodes(); }
  PlcListEditorModel& editorModel() const { return static_cast<PlcListEditorModel&>(model()); }
  wxGrid* grid() const { return grid_; }
  wxButton* button(int id) const;
  // The step dialogs the editor opens get these services (the editor's own by default).
  ParamDialogServices* stepServices = nullptr;

 private:
  void refreshGrid();
  void updateButtons();
  void onCommand(wxCommandEvent& event);
  void onGridSelect(wxGridEvent& event);

  wxVListBox* listBox_ = nullptr;
  wxGrid* grid_ = nullptr;
  std::vector<wxButton*> buttons_;
  ParamDialogServices* services_;
  bool filling_ = false;
};

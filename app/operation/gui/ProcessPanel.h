#pragma once
// CProcessPanel: a page of the message panel that shows PLC step lists side by side, head and
// tail, one short step text per row: the drawing's own lists (global) or those of the selected
// contours. Its buttons remove the steps and edit the head or the tail lists in the list editor;
// every edit is one undoable command. refreshList shows the lists again (the message panel calls
// it whenever the graph pages refresh).
#include <memory>
#include <vector>

#include <wx/font.h>
#include <wx/panel.h>

#include "app/operation/PlcPanelModel.h"

class CGraphManager;
class ParamDialogServices;
class wxButton;
class wxGrid;

class CProcessPanel : public wxPanel {
 public:
  enum Ids : int { kIdGrid = 10000, kIdRemove = 30000, kIdEditHead = 30001, kIdEditTail = 30002 };

  // `services`: the questions, messages and the editors' messages (windows by default).
  CProcessPanel(wxWindow* parent, int id, bool isGlobal, CGraphManager* manager = nullptr,
                ParamDialogServices* services = nullptr);

  void refreshList();
  PlcPanelModel& model() { return model_; }
  wxGrid* grid() const { return grid_; }
  wxButton* button(int id) const;

 private:
  void onSize(wxSizeEvent& event);
  void onCommand(wxCommandEvent& event);

  PlcPanelModel model_;
  ParamDialogServices* services_;
  wxFont font_;
  wxGrid* grid_ = nullptr;
  std::vector<wxButton*> buttons_;
};

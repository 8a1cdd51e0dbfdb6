/*
 * Connects a PlcPanelModel to a row of three buttons and a read-only grid. The constructor makes
 * the widgets and gives the model its callbacks for asking, telling and editing a step list. A
 * button press goes to onCommand, which runs one model operation and then refreshList, and that
 * refreshes the model before copying its rows into the grid. Button heights and the number column
 * follow the configured font height, which onSize reads again at every layout.
 */
#include "app/operation/gui/ProcessPanel.h"

#include <cmath>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/grid.h>
#include <wx/toplevel.h>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/SysParaHost.h"
#include "app/params/gui/ParamDialog.h"
#include "app/params/gui/SimplePlcDlg.h"
#include "shared/IBasicControls.h"
#include "shared/ModuleNames.h"

namespace {

// Falls back to 12 when there is no parameter block, so the panel can be built without one.
int uiFontHeight() {
  const SysParaBlock* b = getSysParaBlock();
  return b ? b->soft.uiFontSize : 12;
}

}  // namespace

CProcessPanel::CProcessPanel(wxWindow* parent, int id, bool isGlobal, CGraphManager* manager,
                             ParamDialogServices* services)
    : wxPanel(parent, id), model_(isGlobal, manager), services_(services ? services : &wxDialogServices()) {
  font_ = createDialogFont(uiFontHeight(), wxString(tr(L"UI_Font_SongTi")), false);
  font_.SetWeight(wxFONTWEIGHT_NORMAL);
  SetFont(font_);

  grid_ = new wxGrid(this, kIdGrid, wxPoint(0, 0), wxSize(230, 200), wxBORDER_SIMPLE);
  grid_->CreateGrid(0, 3, wxGrid::wxGridSelectRows);
  grid_->SetDefaultCellFont(font_);
  grid_->SetLabelFont(font_);
  grid_->HideRowLabels();
  grid_->EnableEditing(false);
  grid_->EnableGridLines(true);
  grid_->EnableDragRowSize(false);
  grid_->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
  grid_->SetColLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
  grid_->SetColLabelValue(0, wxEmptyString);
  grid_->SetColLabelValue(1, wxString(tr(isGlobal ? L"slp_tile_GlobalHead" : L"slp_tile_CtHead")));
  grid_->SetColLabelValue(2, wxString(tr(isGlobal ? L"slp_tile_GlobalTail" : L"slp_tile_CtTail")));
  grid_->SetColSize(0, 20);
  grid_->SetColSize(1, 105);
  grid_->SetColSize(2, 105);

  auto* controls = findModuleAs<IBasicControls>(kModuleBasicControls);
  const std::pair<int, const wchar_t*> defs[] = {{kIdRemove, L"slp_tile_RemoveProcess"},
                                                 {kIdEditHead, L"slp_tile_EditProcessHead"},
                                                 {kIdEditTail, L"slp_tile_EditProcessTail"}};
  // The buttons are stored in id order without gaps: button() turns an id into an index, onSize
  // addresses them as 0 to 2, and the Bind below covers the id range from kIdRemove to
  // kIdEditTail.
  for (const auto& [bid, key] : defs) {
    wxButton* b = controls ? controls->newButton(1) : new wxButton();
    b->Create(this, bid, wxString(tr(key)), wxPoint(0, 0), wxSize(60, 2 * uiFontHeight()));
    b->SetFont(font_);
    buttons_.push_back(b);
  }
  Bind(wxEVT_BUTTON, &CProcessPanel::onCommand, this, kIdRemove, kIdEditTail);
  Bind(wxEVT_SIZE, &CProcessPanel::onSize, this);

  model_.ask = [this](const std::wstring& text) { return services_->confirm(text, tr(L"UI_Btn_Yes"), tr(L"UI_Btn_No")); };
  model_.tell = [this](const std::wstring& text) { services_->inform(text); };
  model_.editor = [this](PlcListMode mode, const std::vector<PlcNode>& list) -> std::optional<std::vector<PlcNode>> {
    const SysParaBlock* b = getSysParaBlock();
    CSimplePlcDlg editor(this, mode, b && b->soft.cardType == 1, services_);
    editor.setNodes(list);
    // Cancel gives nullopt, which stays distinct from an empty list confirmed with OK.
    if (editor.ShowModal() != wxID_OK) return std::nullopt;
    return editor.getNodes();
  };
}

// Id 30001 gives index 1, the head button; an id outside the stored range gives null.
wxButton* CProcessPanel::button(int id) const {
  const int index = id - kIdRemove;
  return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[static_cast<size_t>(index)] : nullptr;
}

void CProcessPanel::onSize(wxSizeEvent& event) {
  event.Skip();
  const int w = event.GetSize().x;
  const int h = event.GetSize().y;
  auto* top = wxTheApp ? dynamic_cast<wxTopLevelWindow*>(wxTheApp->GetTopWindow()) : nullptr;
  // A minimised main window or a side under 50 pixels keeps the previous layout, as the
  // subtractions below need room to stay positive.
  if ((top && top->IsIconized()) || w < 50 || h < 50) return;
  const int font = uiFontHeight();
  const int r = 2 * font;
  // With w = 280, b is 100: the remove button gets the remaining 80 and the edit buttons start at
  // 80 and 180.
  const int b = static_cast<int>(std::lround(w * 5.0 / 14.0));
  buttons_[0]->SetSize(0, 0, w - 2 * b, r);
  buttons_[1]->SetSize(w - 2 * b, 0, b, r);
  buttons_[2]->SetSize(w - b, 0, b, r);
  grid_->SetSize(0, r, w, h - r);
  // With font 12 and w = 280, c0 is 14 + 2 = 16, c1 is 132 and the last column 131, so the columns
  // together stay one pixel below w.
  const int c0 = font * 6 / 5 + 2;
  const int c1 = (w - c0) / 2;
  grid_->SetColSize(0, c0);
  grid_->SetColSize(1, c1);
  grid_->SetColSize(2, w - c1 - c0 - 1);
  grid_->ForceRefresh();
}

void CProcessPanel::refreshList() {
  model_.refresh();
  const std::vector<PlcPanelModel::Row>& rows = model_.rows();
  grid_->Freeze();
  // Just the difference in rows is added or deleted at the end; the loop then rewrites every cell,
  // so kept rows show no old text.
  const int have = grid_->GetNumberRows();
  const int want = static_cast<int>(rows.size());
  if (have > want) grid_->DeleteRows(want, have - want);
  if (want > have) grid_->AppendRows(want - have);
  for (int i = 0; i < want; ++i) {
    grid_->SetCellValue(i, 0, wxString::Format("%d", i + 1));
    grid_->SetCellValue(i, 1, wxString(rows[static_cast<size_t>(i)].head));
    grid_->SetCellValue(i, 2, wxString(rows[static_cast<size_t>(i)].tail));
  }
  grid_->Thaw();
  grid_->ForceRefresh();
}

void CProcessPanel::onCommand(wxCommandEvent& event) {
  switch (event.GetId()) {
    case kIdRemove: model_.removeSteps(); break;
    case kIdEditHead: model_.editHead(); break;
    case kIdEditTail: model_.editTail(); break;
    default: return;
  }
  refreshList();
}

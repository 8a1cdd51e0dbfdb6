/*
 * Shows the steps of a PlcListEditorModel in a grid and passes the button commands to it. The
 * model holds the list and the selected row; the grid is refilled from it after each change, and a
 * row picked in the grid is reported back through select(). When the model needs a step edited it
 * calls editStep, which runs a modal CProcessParaDlg and returns the result. The flag filling_
 * keeps the refill from being taken for a choice by the user.
 */
#include "app/params/gui/SimplePlcDlg.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/dc.h>
#include <wx/grid.h>
#include <wx/settings.h>
#include <wx/vlbox.h>

#include "app/core/AppServices.h"
#include "app/core/SysParaHost.h"
#include "app/params/gui/ProcessParaDlg.h"

namespace {

constexpr int kListWidth = 100;
constexpr int kButtonHeight = 30;

// The one-entry list on the left: rows 40 pixels high.
class StepListBox final : public wxVListBox {
 public:
  // The window is made by Create() in the body, when entry_ is already set for drawing.
  StepListBox(wxWindow* parent, const wxRect& rect, const wxString& entry) : entry_(entry) {
    Create(parent, CSimplePlcDlg::kIdListBox, rect.GetPosition(), rect.GetSize(), wxBORDER_SIMPLE);
    SetItemCount(1);
    SetSelection(0);
  }

 private:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override {
    dc.SetFont(GetFont());
    dc.SetTextForeground(IsSelected(n) ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                       : wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
    dc.DrawLabel(entry_, rect.Deflate(6, 0), wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL);
  }
  wxCoord OnMeasureItem(size_t) const override { return 40; }

  wxString entry_;
};

// Without a system parameter block the height falls back to 12.
int uiFontHeight() {
  const SysParaBlock* b = getSysParaBlock();
  return b ? b->soft.uiFontSize : 12;
}

}  // namespace

CSimplePlcDlg::CSimplePlcDlg(wxWindow* parent, PlcListMode mode, bool hideAnalogue, ParamDialogServices* services)
    : CBCGParaDlg(parent, std::make_unique<PlcListEditorModel>(mode, hideAnalogue,
                                                               services ? services : &wxDialogServices())),
      services_(services ? services : &wxDialogServices()) {
  margin = 12;
  const int font = uiFontHeight();
  // Font height 12 gives 360 + 36 = 396 wide and 72 + 240 + 120 = 432 high. The height is capped
  // at 70 percent of the screen: 600 pixels allow only 420. margin, set above, enters both sizes,
  // and styleDialog() needs them ready.
  dialogWidth = 30 * font + 3 * margin;
  dialogHeight = std::min(static_cast<int>(std::lround(0.7 * wxGetDisplaySize().y)),
                          6 * margin + 20 * font + 4 * kButtonHeight);
  styleDialog();
  PlcListEditorModel& m = editorModel();
  SetTitle(wxString(m.title()));
  const int W = dialogWidth;
  const int H = dialogHeight;

  // The offset of -2 puts the left and top border outside the client area, while the right edge
  // still ends at kListWidth and the bottom at H.
  listBox_ = new StepListBox(this, wxRect(-2, -2, kListWidth + 2, H + 2), wxString(tr(L"slp_tile_UserProcess")));
  listBox_->SetFont(normalFont);

  // For W = 396 a button is (396 - 60 - 100) / 4 = 59 wide; the row starts at 112 and ends at 384,
  // one margin from the right edge.
  const int width = (W - 5 * margin - kListWidth) / 4;
  int x = margin + kListWidth;
  const std::pair<int, const wchar_t*> buttons[] = {{kIdInsertBefore, L"slp_Btn_InsertPerv"},
                                                    {kIdInsertAfter, L"slp_Btn_InsertNext"},
                                                    {kIdModify, L"slp_Btn_Modify"},
                                                    {kIdDelete, L"slp_Btn_Delete"}};
  // The order of this table is the order of the ids. button() turns an id into an index by
  // subtraction, and updateButtons() lists its flags in the same order.
  for (const auto& [id, key] : buttons) {
    buttons_.push_back(makeButton(id, wxString(tr(key)), wxRect(x, margin, width, kButtonHeight)));
    x += width + margin;
  }
  // The last two arguments are an id range, so one binding covers the four step buttons and leaves
  // the bottom row to the base class.
  Bind(wxEVT_BUTTON, &CSimplePlcDlg::onCommand, this, kIdInsertBefore, kIdDelete);

  const int top = 2 * margin + kButtonHeight;
  grid_ = new wxGrid(this, kIdGrid, wxPoint(kListWidth, top),
                     wxSize(W - kListWidth, H - 2 * margin - buttonHeight - top), wxBORDER_SIMPLE);
  grid_->CreateGrid(0, 2, wxGrid::wxGridSelectRows);
  grid_->SetDefaultCellFont(normalFont);
  grid_->SetLabelFont(normalFont);
  grid_->HideRowLabels();
  grid_->EnableEditing(false);
  grid_->EnableDragRowSize(false);
  grid_->EnableGridLines(true);
  grid_->SetColLabelValue(0, wxString(tr(L"slp_tile_NO")));
  grid_->SetColLabelValue(1, wxString(tr(L"slp_tile_Procedure")));
  grid_->SetColSize(0, (W - kListWidth) / 5);
  grid_->SetColSize(1, (W - kListWidth) * 4 / 5);
  grid_->SetDefaultRowSize(font + 12, true);
  // SetColAttr() takes over the attribute objects, so they are not deleted here.
  wxGridCellAttr* number = new wxGridCellAttr();
  number->SetAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
  grid_->SetColAttr(0, number);
  wxGridCellAttr* text = new wxGridCellAttr();
  text->SetAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
  grid_->SetColAttr(1, text);
  grid_->Bind(wxEVT_GRID_SELECT_CELL, &CSimplePlcDlg::onGridSelect, this);
  grid_->Bind(wxEVT_GRID_CELL_LEFT_CLICK, &CSimplePlcDlg::onGridSelect, this);  // also the cursor's row

  // stepServices is read at each call, so it may be set after construction. The edited step is
  // copied into the result before the local dialog is destroyed; closing it without OK gives
  // nullopt.
  m.editStep = [this](const std::wstring& title, const PlcNode& node) -> std::optional<PlcNode> {
    const PlcListEditorModel& em = editorModel();
    CProcessParaDlg step(this, title, em.hideAnalogue(), em.processSteps(), stepServices ? stepServices : services_);
    step.setNode(node);
    if (step.ShowModal() != wxID_OK) return std::nullopt;
    return step.getNode();
  };
  refreshGrid();
  updateButtons();
}

// For example kIdModify gives 10006 - 10004 = 2, the third button; ids outside the row give
// nullptr.
wxButton* CSimplePlcDlg::button(int id) const {
  const int index = id - kIdInsertBefore;
  return index >= 0 && index < static_cast<int>(buttons_.size()) ? buttons_[static_cast<size_t>(index)] : nullptr;
}

void CSimplePlcDlg::setNodes(std::vector<PlcNode> nodes) {
  editorModel().setNodes(std::move(nodes));
  refreshGrid();
  updateButtons();
}

void CSimplePlcDlg::refreshGrid() {
  const PlcListEditorModel& m = editorModel();
  // Deleting rows and moving the cursor can raise selection events. onGridSelect() ignores them
  // while this is set; otherwise they could overwrite the model's selection before it is restored
  // below.
  filling_ = true;
  grid_->ClearSelection();
  if (grid_->GetNumberRows() > 0) grid_->DeleteRows(0, grid_->GetNumberRows());
  const std::vector<std::wstring> rows = m.rowTexts();
  if (!rows.empty()) grid_->AppendRows(static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i);
    grid_->SetCellValue(r, 0, wxString::Format("%d", r + 1));
    grid_->SetCellValue(r, 1, wxString(rows[i]));
  }
  // A negative index means no step is selected, and the grid is then left without a selected row.
  if (m.selected() >= 0) {
    grid_->SetGridCursor(m.selected(), 0);
    grid_->SelectRow(m.selected());
    grid_->MakeCellVisible(m.selected(), 0);
  }
  grid_->ForceRefresh();
  filling_ = false;
}

void CSimplePlcDlg::updateButtons() {
  const PlcListEditorModel::Buttons b = editorModel().buttons();
  const bool enabled[] = {b.insertBefore, b.insertAfter, b.modify, b.remove};
  for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->Enable(enabled[i]);
}

void CSimplePlcDlg::onGridSelect(wxGridEvent& event) {
  // Lets the grid move its cursor and select the row itself; without it a click would only reach
  // the model.
  event.Skip();
  if (filling_) return;
  editorModel().select(event.GetRow());
  updateButtons();
}

void CSimplePlcDlg::onCommand(wxCommandEvent& event) {
  PlcListEditorModel& m = editorModel();
  bool changed = false;
  switch (event.GetId()) {
    case kIdInsertBefore: changed = m.insertBefore(); break;
    case kIdInsertAfter: changed = m.insertAfter(); break;
    case kIdModify: changed = m.modify(); break;
    case kIdDelete: changed = m.remove(); break;
    default: return;
  }
  // The grid is refilled only when the model reports a change, while the buttons are brought up to
  // date after every command.
  if (changed) refreshGrid();
  updateButtons();
}

/*
 * Shows one contour's switch points in two side-by-side grids and passes port edits back.
 * setContour loads the contour into model_, fillGrid copies the model's rows into the cells, and
 * onGridChanged returns an edited port text to the model, which onOk applies and onCancel drops.
 * Cell rows and model rows share their index, so the grids have to be refilled whenever the model
 * reloads; onIdle watches for that. Closing hides the window, and the same object serves the next
 * contour.
 */
#include "app/operation/gui/CtDoPosDlg.h"

#include <algorithm>
#include <cmath>

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/stattext.h>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/SysParaHost.h"
#include "app/params/gui/ParamDialog.h"
#include "shared/IBasicControls.h"
#include "shared/ModuleNames.h"

namespace {

constexpr int kMargin = 8;
constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 30;

int rounded(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

CCtDoPosDlg::CCtDoPosDlg(wxWindow* parent, CGraphManager* manager, ParamDialogServices* services)
    : wxDialog(parent, wxID_ANY, wxString(tr(L"CtDoPos_TitleStr")), wxDefaultPosition, wxSize(640, 400),
               wxCAPTION | wxCLOSE_BOX | wxRESIZE_BORDER),
      model_(manager),
      services_(services ? services : &wxDialogServices()) {
  // The block can be null; the font then falls back to size 12.
  const SysParaBlock* block = getSysParaBlock();
  font_ = createDialogFont(block ? block->soft.uiFontSize : 12, wxString(tr(L"UI_Font_SongTi")), false);
  SetFont(font_);

  auto* controls = findModuleAs<IBasicControls>(kModuleBasicControls);
  // The control comes from the basic controls module when that is loaded, else from plain wx.
  // Either way it is default-constructed and gets its window in Create, with the dialog as the
  // parent that destroys it.
  auto button = [&](int id, const wchar_t* key) {
    wxButton* b = controls ? controls->newButton(0) : new wxButton();
    b->Create(this, id, wxString(tr(key)), wxDefaultPosition, wxSize(kButtonWidth, kButtonHeight));
    b->SetFont(font_);
    return b;
  };
  cancel_ = button(kIdCancel, L"UI_Btn_Cancel");
  ok_ = button(kIdOk, L"UI_Btn_OK");

  const wchar_t* captionKeys[2] = {L"CtDoPos_SegmentOut_OpenDO", L"CtDoPos_SegmentOut_CloseDO"};
  const wchar_t* columnKeys[3] = {L"CtDoPos_Grid_Pos_Precent", L"CtDoPos_Grid_Pos_Len", L"CtDoPos_Grid_Pos_Port"};
  // fillGrid indexes grids_ by CtDoPosModel::List, so the order of the captions here must match
  // that enum.
  for (int l = 0; l < 2; ++l) {
    wxStaticText* caption = controls ? controls->newStatic(0) : new wxStaticText();
    caption->Create(this, wxID_STATIC, wxString(tr(captionKeys[l])), wxDefaultPosition, wxSize(100, kButtonHeight),
                    wxALIGN_LEFT | wxST_NO_AUTORESIZE);
    caption->SetFont(font_);
    captions_[l] = caption;

    auto* grid = new wxGrid(this, kIdGrid, wxDefaultPosition, wxSize(100, 100), wxBORDER_SIMPLE);
    grid->CreateGrid(0, 3, wxGrid::wxGridSelectCells);
    grid->SetDefaultCellFont(font_);
    grid->SetLabelFont(font_);
    grid->SetRowLabelSize(30);
    for (int c = 0; c < 3; ++c) {
      grid->SetColLabelValue(c, wxString(tr(columnKeys[c])));
      // A placeholder width; layout() sets the real one from the window size.
      grid->SetColSize(c, 2);
      // The grid takes over the attribute object, so a new one is made per column.
      auto* attr = new wxGridCellAttr();
      if (c < 2) {
        attr->SetAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
        attr->SetReadOnly(true);
      } else {
        attr->SetAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
      }
      grid->SetColAttr(c, attr);
    }
    grid->Bind(wxEVT_GRID_CELL_CHANGED, &CCtDoPosDlg::onGridChanged, this);
    grids_[l] = grid;
  }

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onOk(); }, kIdOk);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onCancel(); }, kIdCancel);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
    if (event.CanVeto()) event.Veto();  // the window stays for the next use
    onCancel();
  });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    layout();
  });
  Bind(wxEVT_IDLE, &CCtDoPosDlg::onIdle, this);
  // Escape acts as a click on Cancel, so the model is cancelled too.
  SetEscapeId(kIdCancel);

  laidOut_ = true;
  const wxSize screen = wxGetDisplaySize();
  // A screen 1920 wide gives a width of 640 at x = 1280; one 1024 wide gives 512 at x = 512.
  const int width = std::min(screen.x / 2, 640);
  SetSize(screen.x - width, 0, width, 400);
  layout();
}

void CCtDoPosDlg::layout() {
  // The captions and grids are used below without a null test, so nothing is placed until the
  // constructor has made them.
  if (!laidOut_ || !cancel_) return;
  const wxSize size = GetClientSize();
  const int w = size.x;
  const int h = size.y;
  cancel_->SetSize(w - kMargin - kButtonWidth, h - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);
  // 108 is a button width plus a margin, which leaves 8 pixels between OK and Cancel.
  ok_->SetSize(w - kMargin - kButtonWidth - 108, h - kMargin - kButtonHeight, kButtonWidth, kButtonHeight);
  // Three margins: left, middle and right. With w = 640 a half is 308, and the right grid starts
  // at 324 and ends at 632.
  const int half = (w - 3 * kMargin) / 2;
  const int gridHeight = std::max(0, h - 2 * kMargin - 2 * kButtonHeight);
  for (int l = 0; l < 2; ++l) {
    const int x = l == 0 ? kMargin : half + 2 * kMargin;
    captions_[l]->SetSize(x, 0, half, kButtonHeight);
    grids_[l]->SetSize(x, kButtonHeight, half, gridHeight);
    // The columns take 90 percent of the half; the rest is for the row labels. For 308 that is 62
    // + 77 + 139 = 278, plus the label's 30.
    grids_[l]->SetColSize(0, rounded(half * 0.2));
    grids_[l]->SetColSize(1, rounded(half * 0.25));
    grids_[l]->SetColSize(2, rounded(half * 0.45));
  }
}

void CCtDoPosDlg::fillGrid(CtDoPosModel::List list) {
  wxGrid* grid = grids_[list];
  const std::vector<CtDoPosModel::Row>& rows = model_.rows(list);
  if (grid->IsCellEditControlEnabled()) grid->DisableCellEditControl();
  grid->Freeze();
  if (grid->GetNumberRows() > 0) grid->DeleteRows(0, grid->GetNumberRows());
  if (!rows.empty()) grid->AppendRows(static_cast<int>(rows.size()));
  wxArrayString choices;
  for (const std::wstring& option : CtDoPosModel::portOptions()) choices.Add(wxString(option));
  for (size_t i = 0; i < rows.size(); ++i) {
    const int r = static_cast<int>(i);
    // SetCellValue raises no change event, so filling does not write back into the model.
    grid->SetCellValue(r, 0, wxString::Format("%g", rows[i].percent));
    grid->SetCellValue(r, 1, wxString::Format("%g", rows[i].length));
    // The cell takes over its editor, hence a new one per row; false keeps the user to the listed
    // ports.
    grid->SetCellEditor(r, 2, new wxGridCellChoiceEditor(choices, false));
    grid->SetCellValue(r, 2, wxString(rows[i].port));
  }
  grid->Thaw();
  grid->ForceRefresh();
  if (!rows.empty()) grid->SetFocus();
}

void CCtDoPosDlg::setContour(const CGlyContour& contour) {
  // The model goes first, because fillGrid reads its rows.
  model_.setContour(contour);
  fillGrid(CtDoPosModel::kOpen);
  fillGrid(CtDoPosModel::kClose);
}

void CCtDoPosDlg::showContour(const CGlyContour& contour) {
  // Show returns at once for a modeless dialog, so the contour is loaded with the window already
  // up; Raise also brings forward one that was open behind others.
  Show();
  setContour(contour);
  Raise();
}

void CCtDoPosDlg::onGridChanged(wxGridEvent& event) {
  event.Skip();
  // Both grids share this handler, so the sender tells which list was edited.
  const auto list = event.GetEventObject() == grids_[CtDoPosModel::kClose] ? CtDoPosModel::kClose : CtDoPosModel::kOpen;
  if (event.GetCol() != 2 || event.GetRow() < 0) return;
  model_.setPortText(list, static_cast<size_t>(event.GetRow()),
                     grids_[list]->GetCellValue(event.GetRow(), 2).ToStdWstring());
}

void CCtDoPosDlg::onOk() {
  for (wxGrid* grid : grids_) {
    if (grid->IsCellEditControlEnabled()) grid->DisableCellEditControl();  // an open choice counts
  }
  // A refused OK leaves the dialog open with its edits, after a message.
  if (model_.ok() == CtDoPosModel::OkResult::refusedJob) {
    services_->inform(tr(L"Msg_SystemIsRuning_StopFrist"));
    return;
  }
  SetReturnCode(wxID_OK);
  Hide();
}

void CCtDoPosDlg::onCancel() {
  model_.cancel();
  SetReturnCode(wxID_CANCEL);
  Hide();
}

void CCtDoPosDlg::onIdle(wxIdleEvent& event) {
  event.Skip();
  // Idle events arrive while hidden too; the drawing is not checked then.
  if (!IsShown()) return;
  switch (model_.syncWithDrawing()) {
    case CtDoPosModel::Sync::reloaded:
      fillGrid(CtDoPosModel::kOpen);
      fillGrid(CtDoPosModel::kClose);
      break;
    case CtDoPosModel::Sync::closed:
      SetReturnCode(wxID_CANCEL);
      Hide();
      break;
    case CtDoPosModel::Sync::same:
      break;
  }
}

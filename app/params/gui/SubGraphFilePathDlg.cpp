/*
 * Edits a list of drawing files through a grid that mirrors the model's items. showRows rebuilds
 * the whole grid from the model, and takeRows hands the cell texts back just before OK or Cancel
 * is answered. Add and Remove change the model first and then rebuild the grid, while a chosen
 * file is written to the model and to its one cell. The row number links the two sides, so grid
 * rows and model items must stay in the same order.
 */
#include "app/params/gui/SubGraphFilePathDlg.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/grid.h>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/params/SubGraphPathModel.h"
#include "shared/IBasicControls.h"
#include "shared/ModuleNames.h"

namespace {

enum Column : int { kIdColumn = 0, kPathColumn = 1, kChooseColumn = 2 };

// Returns an empty path when prompts are not interactive as well as on cancel; chooseFile takes
// both as "leave the row alone".
std::wstring chooseDrawingFile(wxWindow* parent) {
  if (!promptsAreInteractive()) return {};
  const wxString filter = wxString(tr(L"FileDlg_Filter_Str_SupportedFileTypes")) + wxS("(*.jwd)|*.jwd");
  wxFileDialog chooser(parent, wxString(tr(L"subGraphFilePath_fileDlgTitle")), wxEmptyString, wxEmptyString, filter,
                       wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (chooser.ShowModal() != wxID_OK) return {};
  return chooser.GetPath().ToStdWstring();
}

}  // namespace

CSubGraphFilePathDlg::CSubGraphFilePathDlg(wxWindow* parent, ParamDialogServices* services)
    : CBCGParaDlg(parent, std::make_unique<SubGraphPathModel>(services ? services : &wxDialogServices())) {
  dialogWidth = 900;
  dialogHeight = 540;
  showExportImport = false;
  showOkCancel = true;
  styleDialog();
  SetTitle(wxString(tr(L"UI_Title_SubGraphFilePath")));
  // Held in a public member so that a caller can put another chooser in its place after
  // construction.
  chooseDrawing = [this] { return chooseDrawingFile(this); };

  const int m = margin, w = buttonWidth, h = buttonHeight, W = dialogWidth, H = dialogHeight;
  // Buttons come from the controls module when it is found and are plain wxButtons otherwise;
  // either way Create then gives them parent, id and place.
  IBasicControls* controls = findModuleAs<IBasicControls>(kModuleBasicControls);
  auto make = [&](int id, const wchar_t* key, const wxRect& rect) {
    wxButton* button = controls ? controls->newButton(0) : new wxButton();
    button->Create(this, id, wxString(tr(key)), rect.GetPosition(), rect.GetSize());
    button->SetFont(normalFont);
    return button;
  };
  addButton_ = make(kIdSubGraphAdd, L"UI_Btn_Add", wxRect(m, H - h - m, w, h));
  removeButton_ = make(kIdSubGraphRemove, L"UI_Btn_Remove", wxRect(m + w + m, H - h - m, w, h));
  addButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onAdd(); });
  removeButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onRemove(); });

  // The grid ends at H - 2 * m - h, one margin above the buttons.
  grid_ = new wxGrid(this, kIdSubGraphGrid, wxPoint(m, m), wxSize(W - 2 * m, H - 3 * m - h), wxBORDER_SIMPLE);
  grid_->SetFont(normalFont);
  grid_->CreateGrid(0, 3, wxGrid::wxGridSelectRows);
  grid_->SetRowLabelSize(30);
  grid_->SetDefaultRowSize(grid_->GetDefaultRowSize() + 10);
  grid_->ShowScrollbars(wxSHOW_SB_NEVER, wxSHOW_SB_DEFAULT);
  const SysParaBlock* block = getSysParaBlock();
  const int large = block ? block->soft.uiLargeFontSize : 16;
  grid_->SetColLabelValue(kIdColumn, wxString(tr(L"subGraphFilePath_IdNo")));
  grid_->SetColLabelValue(kPathColumn, wxString(tr(L"subGraphFilePath_filePath")));
  grid_->SetColLabelValue(kChooseColumn, wxEmptyString);
  grid_->SetColSize(kIdColumn, 3 * large);
  // The path column takes what the other two (3 and 2 font sizes) and the 30 pixels of row labels
  // leave. With the fallback size of 16 that is the client width less 110, but at least 100.
  grid_->SetColSize(kPathColumn, std::max(grid_->GetClientSize().x - 5 * large - 30, 100));
  grid_->SetColSize(kChooseColumn, 2 * large);
  grid_->SetColLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
  for (int col : {kIdColumn, kPathColumn, kChooseColumn}) {
    // SetColAttr takes over the attribute, so each column gets its own and none is released here.
    auto* attr = new wxGridCellAttr();
    attr->SetAlignment(col == kPathColumn ? wxALIGN_LEFT : wxALIGN_CENTRE, wxALIGN_CENTRE);
    if (col == kChooseColumn) attr->SetReadOnly(true);
    grid_->SetColAttr(col, attr);
  }
  grid_->Bind(wxEVT_GRID_CELL_LEFT_CLICK, &CSubGraphFilePathDlg::onCellClick, this);

  // The grid must be complete by now, because showRows fills it from the opened model.
  pathModel().open();
  showRows();
}

SubGraphPathModel& CSubGraphFilePathDlg::pathModel() const { return static_cast<SubGraphPathModel&>(model()); }

void CSubGraphFilePathDlg::showRows() {
  // An open editor belongs to a cell that is about to be deleted, so it is closed first.
  if (grid_->IsCellEditControlEnabled()) grid_->DisableCellEditControl();
  if (grid_->GetNumberRows() > 0) grid_->DeleteRows(0, grid_->GetNumberRows());
  const auto& items = pathModel().items();
  grid_->AppendRows(static_cast<int>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    const int row = static_cast<int>(i);
    grid_->SetCellValue(row, kIdColumn, wxString::Format("%d", items[i].id));
    grid_->SetCellValue(row, kPathColumn, wxString(items[i].path));
    grid_->SetCellValue(row, kChooseColumn, wxS("..."));
  }
  grid_->SetFocus();
}

void CSubGraphFilePathDlg::takeRows() {
  // Text still being typed is only in the editor; without this step the last edit would be missing
  // from the rows.
  if (grid_->IsCellEditControlEnabled()) grid_->SaveEditControlValue();
  std::vector<SubGraphPathModel::Row> rows;
  for (int row = 0; row < grid_->GetNumberRows(); ++row) {
    rows.push_back({grid_->GetCellValue(row, kIdColumn).ToStdWstring(),
                    grid_->GetCellValue(row, kPathColumn).ToStdWstring()});
  }
  pathModel().takeRows(rows);
}

// Gives the first selected row, or -1 when none is selected; add and remove receive that -1 as it
// is.
int CSubGraphFilePathDlg::selectedRow() const {
  const wxArrayInt rows = grid_->GetSelectedRows();
  if (!rows.empty()) return rows.front();
  return -1;
}

void CSubGraphFilePathDlg::onAdd() {
  const int at = pathModel().add(selectedRow());
  showRows();
  // Selected after the rebuild, since the new row does not exist in the grid before it.
  grid_->SelectRow(at);
}

void CSubGraphFilePathDlg::onRemove() {
  if (pathModel().remove(selectedRow())) showRows();
}

void CSubGraphFilePathDlg::chooseFile(int row) {
  // The call arrives deferred from onCellClick, so the row may be gone by now. An empty
  // chooseDrawing would throw when called.
  if (row < 0 || row >= grid_->GetNumberRows() || !chooseDrawing) return;
  const std::wstring path = chooseDrawing();
  if (path.empty()) return;
  pathModel().setPath(row, path);
  // Only this cell is updated; a showRows here would refill the other cells from the model as
  // well.
  grid_->SetCellValue(row, kPathColumn, wxString(path));
  grid_->Refresh();
}

void CSubGraphFilePathDlg::onCellClick(wxGridEvent& event) {
  // Lets the grid do its own click handling. The chooser is modal, so it opens only after this
  // event is finished, with the row copied because the event no longer exists then.
  event.Skip();
  if (event.GetCol() == kChooseColumn) CallAfter([this, row = event.GetRow()] { chooseFile(row); });
}

void CSubGraphFilePathDlg::onOk() {
  takeRows();
  finish(pathModel().ok());
}

// Cancel hands the rows over too, so the model gives its answer knowing what the grid holds.
void CSubGraphFilePathDlg::onCancel() {
  takeRows();
  finish(pathModel().cancel());
}

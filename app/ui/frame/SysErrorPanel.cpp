/*
 * Shows the active alarms in a grid and offers one repair action for the selected one. Alarms
 * enter the list from any thread; a timer on the UI thread picks up changes, rebuilds the grid,
 * selects the first alarm and has the window size the pane. The selected code alone decides the
 * button's caption and what a click runs. The actions themselves are callbacks of the window, so
 * the panel only chooses, holds off repeated reconnects and clears the list.
 */
#include "app/ui/frame/SysErrorPanel.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/display.h>
#include <wx/grid.h>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/params/gui/MessageBox.h"
#include "app/ui/frame/Controls.h"
#include "app/ui/framecore/FrameLayout.h"

namespace {

// The size from the system parameters, or 16 while there is no parameter block.
int largeFont() {
  const SysParaBlock* b = getSysParaBlock();
  return b ? b->soft.uiLargeFontSize : 16;
}

const wxColour kPanelColour(255, 252, 187);

}  // namespace

CSysErrorPanel::CSysErrorPanel(wxWindow* parent, int id) : wxPanel(parent, id), timer_(this) {
  font_ = ui::uiFont(largeFont(), wxFONTWEIGHT_MEDIUM);
  screenWidth_ = wxGetDisplaySize().x;
  SetBackgroundColour(kPanelColour);

  // Column 0 carries the alarm code at zero width and column 1 the visible text. selectRow reads
  // the code back from column 0, so the column must stay although nobody sees it.
  grid_ = new wxGrid(this, kIdGrid, wxPoint(140, 2), wxSize(std::max(screenWidth_ - 550, 100), 56));
  grid_->CreateGrid(0, 2, wxGrid::wxGridSelectRows);
  grid_->SetRowLabelSize(0);
  grid_->SetColLabelSize(0);
  grid_->EnableEditing(false);
  grid_->EnableGridLines(true);
  grid_->SetGridLineColour(wxColour(171, 173, 179));
  grid_->SetDefaultCellFont(font_);
  grid_->SetDefaultCellBackgroundColour(kPanelColour);
  grid_->SetDefaultCellTextColour(wxColour(255, 0, 0));
  grid_->SetDefaultRowSize(grid_->GetCharHeight() + 5 + 6, true);
  grid_->SetColSize(0, 0);
  grid_->SetColSize(1, std::max(screenWidth_ - 655, 100));
  grid_->DisableDragRowSize();
  grid_->SetBackgroundColour(kPanelColour);

  repair_ = ui::makeButton(this, kIdRepair, wxEmptyString, wxRect(20, 6, 100, 44));
  repair_->SetFont(font_);
  repair_->Hide();

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onRepair(); }, kIdRepair);
  grid_->Bind(wxEVT_GRID_SELECT_CELL, [this](wxGridEvent& event) {
    event.Skip();
    selectRow(event.GetRow());
  });
  Bind(wxEVT_SIZE, &CSysErrorPanel::onSize, this);
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { refresh(); });
  timer_.Start(kRefreshMs);
}

// Stops the ticks before the members that refresh works on are destroyed.
CSysErrorPanel::~CSysErrorPanel() { timer_.Stop(); }

void CSysErrorPanel::refresh() {
  if (list_.takeChanged()) {
    const std::vector<IdText> alarms = list_.snapshot();
    const SysParaBlock* block = getSysParaBlock();
    // BeginBatch and EndBatch hold back repainting, so that the grid isn't seen empty between
    // deleting and refilling its rows.
    grid_->BeginBatch();
    if (grid_->GetNumberRows() > 0) grid_->DeleteRows(0, grid_->GetNumberRows());
    grid_->AppendRows(static_cast<int>(alarms.size()));
    for (size_t i = 0; i < alarms.size(); ++i) {
      grid_->SetCellValue(static_cast<int>(i), 0, wxString::Format(wxS("%d"), alarms[i].id));
      grid_->SetCellValue(static_cast<int>(i), 1, wxString(alarmLineText(alarms[i], block)));
    }
    grid_->EndBatch();
    if (!alarms.empty()) {
      // A rebuild puts the selection on the first alarm, whichever row was chosen before.
      selectedCode_ = alarms.front().id;
      relabel();
    }
    const int height = alarmPaneHeight(largeFont(), static_cast<int>(alarms.size()));
    if (sizePane) sizePane(height);
  }
  // Runs on each tick, changed list or not: the reconnect hold-off measures its time in these
  // steps of 300 ms.
  holdOff_.tick(kRefreshMs);
}

// A row out of range or a cell that holds no number leaves the selection and the button as they
// were.
void CSysErrorPanel::selectRow(int row) {
  if (row < 0 || row >= grid_->GetNumberRows()) return;
  long code = -1;
  if (!grid_->GetCellValue(row, 0).ToLong(&code)) return;
  selectedCode_ = static_cast<int>(code);
  relabel();
}

// Brings the button in line with selectedCode_; call it after each change of that code.
void CSysErrorPanel::relabel() {
  const RepairButton kind = repairButtonFor(selectedCode_);
  // A button whose action the window has not wired would do nothing: it is not offered.
  bool wired = true;
  switch (repairActionFor(selectedCode_)) {
    case RepairAction::Reconnect: wired = static_cast<bool>(reconnect); break;
    case RepairAction::SystemConfig: wired = static_cast<bool>(systemConfig); break;
    case RepairAction::FindHome: wired = static_cast<bool>(findHome); break;
    default: break;
  }
  if (kind == RepairButton::Hidden || !wired) {
    repair_->Hide();
    return;
  }
  repair_->SetLabel(wxString(tr(repairButtonKey(kind))));
  repair_->Show();
}

void CSysErrorPanel::onRepair() {
  switch (repairActionFor(selectedCode_)) {
    case RepairAction::Reconnect:
      // tryStart can refuse, and the press then does nothing; this keeps quick repeated presses
      // from each starting a reconnect.
      if (holdOff_.tryStart() && reconnect) reconnect();
      break;
    case RepairAction::ClearCardAlarms:
      if (clearCardAlarms) clearCardAlarms();
      // The list is emptied even when clearCardAlarms is not set, which is why relabel doesn't
      // hide the button for this action.
      list_.clearAlarms();
      break;
    case RepairAction::SystemConfig:
      if (systemConfig) systemConfig();
      break;
    case RepairAction::FindHome:
      if (findHome) findHome();
      break;
    case RepairAction::VisionFailure: {
      // The alarm goes first, whatever the answer; the question follows only when the parameter is
      // 1.
      list_.clearAlarms();
      const SysParaBlock* block = getSysParaBlock();
      if (!block || block->vision.VisionDoWhatFindFeatureFail != 1) break;
      if (modalsHeld() && promptsAreInteractive()) {
        // The job stands paused: the question leaves the panel's Stop working; Yes skips only
        // while the job is still paused.
        CMessageBox::askModeless(this, wxString(tr(L"vhint_IsJumpOverPathAndContiue")), wxYES_NO,
                                 [skip = skipVisionPath](int id) {
                                   const SysParaBlock* b = getSysParaBlock();
                                   // The answer may come much later, so the job state is read
                                   // afresh. The handler holds its own copy of the callback and
                                   // doesn't touch the panel.
                                   if (id == wxID_YES && skip && b && b->work.JobState == kJobPaused) skip();
                                 });
      } else if (showPrompt(tr(L"vhint_IsJumpOverPathAndContiue"), PromptButtons::YesNo) == PromptAnswer::Yes &&
                 skipVisionPath) {
        skipVisionPath();
      }
      break;
    }
    case RepairAction::ClearList:
      list_.clearAlarms();
      break;
  }
}

void CSysErrorPanel::onSize(wxSizeEvent& event) {
  event.Skip();
  const wxSize size = GetClientSize();
  const int cx = size.x;
  const int cy = size.y;
  // The pane is laid out at next to no width when an alarm shows it before the frame has its
  // size: the list's scroll bars have no room there. The last layout stays until the pane is
  // wide enough (it never is this narrow once the frame has its size).
  if (cx < kMinLayoutWidth) return;
  // The button takes an eighth of the width, at most 140: a width of 800 gives 100, and from 1120
  // on it stays 140. With font size 16 its height is 24 + 12 = 36, and the margin of 4 leaves 92
  // by 28.
  const int e = std::min(cx / 8, 140);
  wxRect button(0, 0, e, 3 * largeFont() / 2 + 12);
  if (e > 10 && button.height > 10) button.Deflate(4);
  repair_->SetSize(button);
  grid_->SetSize(e, 6, std::max(cx - e, 10), cy + 50);
  if (grid_->GetNumberCols() >= 2 && cx > 400) {
    grid_->SetColSize(0, 0);
    // The text column ends 100 pixels short of the grid's width: at a panel width of 800 the grid
    // is 700 wide and the column 600.
    grid_->SetColSize(1, std::max(grid_->GetSize().x - 100, 10));
  }
}

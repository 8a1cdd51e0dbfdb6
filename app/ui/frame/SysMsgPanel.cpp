/*
 * Builds the side pane of value gauges above two groups of tabs, one for the system and one for
 * the drawing. Log lines queued on any thread wake the UI thread, which appends them and brings
 * the log forward when a fault arrives during a job. The graph tabs follow the drawing by polling:
 * idle time compares its revision, graph count and selection with those shown last and refreshes
 * on a difference. Drawing data is read under the graph manager's lock, which is released before
 * the controls are updated. A change of width rebuilds the gauges, and the tabs take the height
 * below them.
 */
#include "app/ui/frame/SysMsgPanel.h"

#include <chrono>
#include <map>
#include <mutex>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/imaglist.h>
#include <wx/aui/auibook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/Graph.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/DrawingRevision.h"
#include "app/model/drawing/GraphManager.h"
#include "app/model/drawing/TeachProgram.h"
#include "app/operation/MachineGate.h"
#include "app/operation/gui/ProcessPanel.h"
#include "app/params/gui/GraphPropPanel.h"
#include "app/params/gui/ParamDialog.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/Controls.h"

// A black box showing one value right-aligned in the row's colour.
class CTextGauge : public wxWindow {
 public:
  CTextGauge(wxWindow* parent, const wxRect& rect, const std::wstring& text, const wxColour& colour,
             const wxFont& font)
      : wxWindow(parent, 10000, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE), text_(text), colour_(colour) {
    SetFont(font);
    // With this style the system doesn't erase the background first. The handler paints the whole
    // client area itself, so a changing value doesn't flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      const wxSize size = GetClientSize();
      dc.SetBrush(*wxBLACK_BRUSH);
      dc.SetPen(*wxBLACK_PEN);
      dc.DrawRectangle(0, 0, size.x, size.y);
      dc.SetFont(GetFont());
      dc.SetTextForeground(colour_);
      dc.DrawLabel(wxString(text_), wxRect(0, 0, size.x - 5, size.y - 5), wxALIGN_RIGHT | wxALIGN_CENTRE_VERTICAL);
    });
  }
  void setText(const std::wstring& text) {
    text_ = text;
    // Refresh(false) asks for a repaint without erasing and Update carries it out at once, so the
    // value shows even while the UI thread stays busy afterwards.
    Refresh(false);
    Update();
  }
  const std::wstring& text() const { return text_; }

 private:
  std::wstring text_;
  wxColour colour_;
};

namespace {

// Takes 0xRRGGBB apart: 0xFF8000 gives red 255, green 128, blue 0.
wxColour colourOf(uint32_t rgb) { return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// The size from the system parameters, or 14 while there is no parameter block.
int smallFont() {
  const SysParaBlock* b = getSysParaBlock();
  return b ? b->soft.uiFontSize : 14;
}

// A job under way holds the log in front (its refusals are read there).
bool jobHoldsLog() {
  const SysParaBlock* b = getSysParaBlock();
  return b && jobUnderWay(*b);
}

// Milliseconds of the steady clock, which setting the system time doesn't move. Its start is
// arbitrary, so only the difference of two ticks means anything.
int nowTickMs() {
  using namespace std::chrono;
  return static_cast<int>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

// ---- Graph list control ----

CGraphListCtrl::CGraphListCtrl(wxWindow* parent, int id, const wxFont& font)
    : wxListCtrl(parent, id, wxPoint(0, 30), wxSize(100, 500),
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER | wxLC_SINGLE_SEL | wxBORDER_SIMPLE) {
  SetFont(font);
  AppendColumn(wxEmptyString, wxLIST_FORMAT_LEFT, 600);
  // A one-pixel-wide image as tall as the font plus 10 pixels makes every row that tall.
  const int height = GetCharHeight() + 10;
  rowHeight_ = std::make_unique<wxImageList>(1, height);
  wxBitmap blank(1, height);
  rowHeight_->Add(blank);
  // SetImageList doesn't take ownership, so rowHeight_ keeps the image list alive for as long as
  // the control uses it.
  SetImageList(rowHeight_.get(), wxIMAGE_LIST_SMALL);
}

// Shows a fixed set of texts. Dropping the source matters, as OnGetItemText prefers it to rows_;
// the rows are in place before the new count lets the control ask for them.
void CGraphListCtrl::setRows(std::vector<std::wstring> rows) {
  rows_ = std::move(rows);
  source_ = nullptr;
  SetItemCount(static_cast<long>(rows_.size()));
  Refresh();
}

// Shows count rows whose texts are fetched from the source each time a row is drawn. The source
// must therefore stay callable, and cope with rows that have gone meanwhile, until the next
// setRows or setRowSource.
void CGraphListCtrl::setRowSource(long count, std::function<std::wstring(long)> source) {
  rows_.clear();
  source_ = std::move(source);
  SetItemCount(count);
  Refresh();
}

// Never below 20 pixels, so a very narrow page can't produce a zero or negative width.
void CGraphListCtrl::setColumnWidth(int width) { SetColumnWidth(0, width > 20 ? width : 20); }

// The control is virtual and stores no texts; it asks here for the rows it is about to draw. An
// index out of range gives an empty text.
wxString CGraphListCtrl::OnGetItemText(long item, long) const {
  if (source_) return item >= 0 && item < GetItemCount() ? wxString(source_(item)) : wxString();
  return item >= 0 && static_cast<size_t>(item) < rows_.size() ? wxString(rows_[static_cast<size_t>(item)]) : wxString();
}

// No row shows an image: the image list is there for the row height alone.
int CGraphListCtrl::OnGetItemImage(long) const { return -1; }

int CGraphListCtrl::OnGetItemColumnImage(long, long) const { return -1; }

// ---- Panel ----

CSysMsgPanel::CSysMsgPanel(wxWindow* parent, int id, unsigned int gaugeMask)
    : wxPanel(parent, id), gaugeMask_(gaugeMask), alive_(std::make_shared<bool>(true)) {
  labelFont_ = ui::uiFont(smallFont() + 4, wxFONTWEIGHT_MEDIUM);
  listFont_ = ui::uiFont(smallFont(), wxFONTWEIGHT_NORMAL);

  // Tabs drawn by the toolkit itself, as wide as their texts: three fit the pane. The layout
  // sizes the notebooks to the panel.
  outer_ = new wxAuiNotebook(this, 1, wxPoint(0, 0), wxSize(300, 300), wxAUI_NB_BOTTOM | wxAUI_NB_SCROLL_BUTTONS);
  graphGroup_ = new wxAuiNotebook(outer_, 2, wxPoint(0, 0), wxSize(300, 240), wxAUI_NB_TOP | wxAUI_NB_SCROLL_BUTTONS);
  systemGroup_ = new wxAuiNotebook(outer_, 3, wxPoint(0, 0), wxSize(300, 240), wxAUI_NB_TOP | wxAUI_NB_SCROLL_BUTTONS);

  log_ = new wxTextCtrl(systemGroup_, kIdLog, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                        wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH2 | wxBORDER_SIMPLE | wxVSCROLL);
  log_->SetBackgroundColour(wxColour(169, 169, 169));
  log_->SetFont(ui::uiFont(10, wxFONTWEIGHT_NORMAL));
  teachList_ = new CGraphListCtrl(systemGroup_, kIdTeachList, listFont_);
  globalPlc_ = new CProcessPanel(systemGroup_, 10022, true);
  // The page order counts: other methods select pages by number, with 0 for the log and 1 for the
  // teach points.
  systemGroup_->AddPage(log_, wxString(tr(L"UI_Pannel_SysMsg")));
  systemGroup_->AddPage(teachList_, wxString(tr(L"UI_Pannel_TeachNode")));
  systemGroup_->AddPage(globalPlc_, wxString(tr(L"UI_Pannel_StartPLC")));

  graphList_ = new CGraphListCtrl(graphGroup_, kIdGraphList, listFont_);
  graphProps_ = new CGraphPropPanel(graphGroup_, 10020, &getGraphManager(), &wxDialogServices());
  contourPlc_ = new CProcessPanel(graphGroup_, 10021, false);
  // Page 1 of this group is the property page that refreshGraphTabs brings forward.
  graphGroup_->AddPage(graphList_, wxString(tr(L"UI_Pannel_GraphList")));
  graphGroup_->AddPage(graphProps_, wxString(tr(L"UI_Pannel_GraphProp")));
  graphGroup_->AddPage(contourPlc_, wxString(tr(L"UI_Pannel_GraphPLC")));

  // The system group is page 0 and the graph group page 1; showLog, fillGraphList and
  // refreshGraphTabs rely on these numbers.
  outer_->AddPage(systemGroup_, wxString(tr(L"UI_Pannel_Sys")));
  outer_->AddPage(graphGroup_, wxString(tr(L"UI_Pannel_Graph")));

  graphList_->Bind(wxEVT_LIST_ITEM_SELECTED, &CSysMsgPanel::onGraphListSelected, this);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onTimeButton(); }, kIdTime);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onSumButton(); }, kIdSum);
  Bind(wxEVT_SIZE, &CSysMsgPanel::onSize, this);
  Bind(wxEVT_IDLE, &CSysMsgPanel::onIdle, this);

  // Lines queued on any thread are moved into the log on the UI thread.
  std::weak_ptr<bool> alive = alive_;
  // The wake can run on any thread, so it touches no control and only posts flushLog to the UI
  // thread. The posted call belongs to the application and can come due after the panel has gone;
  // the weak pointer tells it so.
  queue_.setWake([this, alive] {
    if (!wxTheApp) return;
    wxTheApp->CallAfter([this, alive] {
      if (alive.lock()) flushLog();
    });
  });
  // Size events that came during construction were ignored by onSize, as the tabs were not all
  // there; from here on they count.
  created_ = true;
  layoutTabs();
}

CSysMsgPanel::~CSysMsgPanel() {
  // First no new wake can start from the queue, then the calls already posted find alive_ expired
  // and do nothing.
  queue_.setWake({});
  alive_.reset();
}

void CSysMsgPanel::flushLog() {
  // Takes all waiting lines at once. Several wakes may be posted for one batch; the later ones
  // find the queue empty and return.
  std::vector<OperatorLogLine> lines = queue_.take();
  if (lines.empty()) return;
  bool fault = false;
  // Frozen so that a batch is drawn once, not line by line.
  log_->Freeze();
  for (const OperatorLogLine& line : lines) {
    // A red or dark red line counts as a fault.
    fault = fault || line.rgb == kLogRed || line.rgb == kLogDarkRed;
    wxFont font = ui::uiFont(12, line.bold ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
    log_->SetDefaultStyle(wxTextAttr(colourOf(line.rgb), wxNullColour, font));
    log_->AppendText(wxString(line.text));
    // logLengths_ keeps account of the text lengths and returns how many characters must leave the
    // front of the log. Each line has to be reported to it right after it is appended, or the two
    // drift apart.
    const size_t remove = logLengths_.append(line.text.size());
    if (remove > 0) log_->Remove(0, static_cast<long>(remove));
  }
  log_->Thaw();
  // Outside a job a fault is just logged, and the tab the operator works in stays in front.
  if (fault && jobHoldsLog()) {
    showLog();
    if (onLogForward) onLogForward();
  }
  log_->ShowPosition(log_->GetLastPosition());
}

void CSysMsgPanel::showLog() {
  if (outer_->GetSelection() == 0 && systemGroup_->GetSelection() == 0) return;
  // A notebook gives the keyboard to the page it selects on the screen. Selected while the tabs
  // are hidden, the pages leave the keyboard where the operator has it (a jog key held in the
  // machining panel goes on), unless it was in the tabs already.
  bool focusInTabs = false;
  // Climbs from the focused window through its parents; reaching outer_ means that the keyboard is
  // somewhere inside the tabs.
  for (wxWindow* w = wxWindow::FindFocus(); w && !focusInTabs; w = w->GetParent()) focusInTabs = w == outer_;
  const bool hide = !focusInTabs && outer_->IsShown();
  if (hide) outer_->Hide();
  if (outer_->GetSelection() != 0) outer_->SetSelection(0);
  if (systemGroup_->GetSelection() != 0) systemGroup_->SetSelection(0);
  if (hide) outer_->Show();
}

// ---- Gauges ----

void CSysMsgPanel::buildGauges(int daCount, int pwmCount, bool relayout) {
  // Before the first real size there is no width to lay the gauges out in; onSize builds them once
  // the panel is at least 100 wide.
  if (panelWidth_ < 100) return;
  // The values shown so far are shown again by the new gauges (a resize rebuilds them).
  std::map<std::wstring, std::wstring> shown;
  // Matched by caption and not by position, since the port counts and parameters can change which
  // gauges there are.
  for (size_t i = 0; i < items_.size() && i < gauges_.size(); ++i) shown[items_[i].caption] = gauges_[i]->text();
  for (wxWindow* w : labels_) w->Destroy();
  for (CTextGauge* g : gauges_) g->Destroy();
  labels_.clear();
  gauges_.clear();
  // From here on items_, labels_ and gauges_ run in step: index i means the same gauge in all
  // three, which setGaugeValue and gaugeText depend on.
  items_ = buildGaugeItems(gaugeMask_, daCount, pwmCount, getSysParaBlock());

  const GaugeMetrics m = gaugeMetrics(smallFont());
  const int f = m.fontHeight;
  const int s = m.rowPitch;
  // With a font height of 14 the caption spans x 2 to 46 and the gauge starts at 48. In a panel
  // 300 wide the gauge is 250 wide and ends at 298, which leaves 2 pixels at the right.
  wxRect label(2, 1, 3 * f + 4 - 2, s - 2);
  wxRect gauge(3 * f + 6, 1, panelWidth_ - 2 - (3 * f + 6), s - 2);
  const wxFont gaugeFont = ui::uiFont(f, wxFONTWEIGHT_MEDIUM);
  for (size_t i = 0; i < items_.size(); ++i) {
    const GaugeItem& item = items_[i];
    // A gap sets a row 4 pixels further down, and all rows after it with it.
    if (item.gap) {
      label.y += 4;
      gauge.y += 4;
    }
    wxWindow* caption;
    const std::wstring& name = item.label.empty() ? item.caption : item.label;
    if (item.button) {
      caption = ui::makeButton(this, item.commandId, wxString(name), label);
    } else {
      caption = ui::makeStatic(this, wxString(name + item.unit), label, wxALIGN_CENTRE_HORIZONTAL, wxID_STATIC);
    }
    caption->SetFont(labelFont_);
    labels_.push_back(caption);
    // A gauge that was there before shows its last value again; a new one starts with its initial
    // text.
    const auto kept = shown.find(item.caption);
    const std::wstring& text = kept != shown.end() ? kept->second : item.initialText;
    gauges_.push_back(new CTextGauge(this, gauge, text, colourOf(item.rgb), gaugeFont));
    // No step after the last row, so that gauge still stands on it when the bottom is worked out
    // below.
    if (i + 1 < items_.size()) {
      label.y += s;
      gauge.y += s;
    }
  }
  // GetBottom is the last pixel row inside the rectangle, hence the + 1; 5 more pixels separate
  // the gauges from the tabs. One row at y 1 with height 18 has its bottom at 18 and gives 24.
  gaugesBottom_ = items_.empty() ? 0 : gauge.GetBottom() + 1 + 5;
  // onSize passes false because it lays out the tabs itself right afterwards.
  if (relayout) layoutTabs();
}

// Searches from the back, so of two gauges with the same caption the later one gets the value. A
// caption without a gauge is ignored, which lets callers report values the mask leaves out.
void CSysMsgPanel::setGaugeValue(const std::wstring& caption, const std::wstring& text) {
  for (size_t i = items_.size(); i-- > 0;) {
    if (items_[i].caption == caption) {
      gauges_[i]->setText(text);
      return;
    }
  }
}

// Axis 0 to 3 stands for the gauges X, Y, Z and A; any other number is ignored.
void CSysMsgPanel::setAxisGauge(int axis, const std::wstring& text) {
  static constexpr const wchar_t* names[4] = {L"X", L"Y", L"Z", L"A"};
  if (axis < 0 || axis > 3) return;
  setGaugeValue(names[axis], text);
}

// Searches in the same order as setGaugeValue, so it reads the gauge that method wrote; empty when
// there is none.
std::wstring CSysMsgPanel::gaugeText(const std::wstring& caption) const {
  for (size_t i = items_.size(); i-- > 0;)
    if (items_[i].caption == caption) return gauges_[i]->text();
  return {};
}

void CSysMsgPanel::onTimeButton() {
  if (showPrompt(tr(L"Msg_ResetTimeCount_IsDo"), PromptButtons::OkCancel) != PromptAnswer::Ok) return;
  // Restarts the work time by moving its start to now; the time gauge itself isn't touched here.
  if (SysParaBlock* block = getSysParaBlock()) block->workTimeStartTick = nowTickMs();
}

void CSysMsgPanel::onSumButton() {
  SysParaBlock* block = getSysParaBlock();
  // With nothing counted there is nothing to reset, so no question is asked.
  if (!block || block->workpieceCounter.WorkpieceCount_DoneNum == 0) return;
  if (showPrompt(tr(L"Msg_ResetWorkCount_IsDo"), PromptButtons::OkCancel) != PromptAnswer::Ok) return;
  block->workpieceCounter.WorkpieceCount_DoneNum = 0;
  // Shown at once, without waiting for the next report of the counter.
  setGaugeValue(L"SUM", L"0");
}

// ---- Layout ----

void CSysMsgPanel::onSize(wxSizeEvent& event) {
  event.Skip();
  const wxSize size = GetClientSize();
  // Also turns away the tiny sizes a pane has while the frame is being laid out.
  if (!created_ || size.x < 100 || size.y < 100) return;
  // Gauges depend on the width only, so a change of height alone moves the tabs and leaves the
  // gauges standing.
  if (size.x != panelWidth_) {
    panelWidth_ = size.x;
    const SysParaBlock* block = getSysParaBlock();
    // Without a parameter block two analogue and two PWM ports are assumed.
    buildGauges(block ? block->portCounts.daPortCount.load() : 2, block ? block->portCounts.pwmPortCount.load() : 2, false);
  }
  layoutTabs();
}

// Gives the tabs all the height below the gauges. It must run after each change of gaugesBottom_
// or of the panel's size.
void CSysMsgPanel::layoutTabs() {
  const wxSize size = GetClientSize();
  const int height = size.y - gaugesBottom_;
  // Below this the tab rows alone would not fit.
  if (height < 100 || size.x < 100) return;
  outer_->SetSize(0, gaugesBottom_, size.x, height);
  const int pageWidth = outer_->GetClientSize().x;
  graphList_->setColumnWidth(pageWidth - 3);
  teachList_->setColumnWidth(pageWidth - 3);
}

// ---- Lists ----

void CSysMsgPanel::fillTeachNodeList(bool show) {
  // The page is changed only if it isn't in front already, as selecting it can move the keyboard
  // focus.
  if (show) {
    if (outer_->GetSelection() != 0) outer_->SetSelection(0);
    if (systemGroup_->GetSelection() != 1) systemGroup_->SetSelection(1);
  }
  std::vector<TeachPoint> points;
  int current = -1;
  {
    CGraphManager& manager = getGraphManager();
    std::lock_guard guard(manager.lock);
    // The points are copied under the lock and turned into texts after it is released, so the
    // drawing is held only briefly.
    manager.teachProgram.copyPoints(points, current);
  }
  std::vector<std::wstring> rows;
  rows.reserve(points.size());
  for (size_t i = 0; i < points.size(); ++i) rows.push_back(teachNodeRowText(static_cast<int>(i), points[i]));
  teachList_->setRows(std::move(rows));
  // An index outside the copied points, such as -1, selects no row.
  if (current >= 0 && static_cast<size_t>(current) < points.size()) {
    teachList_->SetItemState(current, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    teachList_->EnsureVisible(current);
  }
}

void CSysMsgPanel::fillGraphList(bool show) {
  // During a job the log stays in front even when the caller asks for the list; the rows are still
  // refreshed.
  if (show && !jobHoldsLog()) {
    if (outer_->GetSelection() != 1) outer_->SetSelection(1);
    if (systemGroup_->GetSelection() != 0) systemGroup_->SetSelection(0);
  }
  {
    CGraphManager& manager = getGraphManager();
    std::lock_guard guard(manager.lock);
    // Recording what is about to be shown keeps the next idle pass from refreshing the same state
    // again.
    shownRevision_ = drawingRevision();
    shownCount_ = manager.graphs.size();
    shownSelection_ = manager.selection;
  }
  showGraphRows();
}

// Works from the recorded count and selection and must be called without the manager's lock:
// drawing a row takes that lock, and so does the handler that highlighting a row can set off.
void CSysMsgPanel::showGraphRows() {
  const size_t count = shownCount_;
  // With no graph or several graphs selected no row is highlighted, since the list can mark just
  // one.
  const int selected = shownSelection_.size() == 1 ? shownSelection_.front() : -1;
  // The rows' texts are made when they are shown: a refresh costs nothing per graph. While a
  // load holds the drawing a row shows nothing until the next refresh.
  graphList_->setRowSource(static_cast<long>(count), [words = GraphListWords::translated()](long row) {
    CGraphManager& manager = getGraphManager();
    // Drawing a row must not wait for the lock. The row is checked against the drawing of this
    // moment, because graphs may have gone since the count was set.
    std::unique_lock lock(manager.lock, std::try_to_lock);
    if (!lock.owns_lock() || row < 0 || static_cast<size_t>(row) >= manager.graphs.size() || !manager.graphs[row])
      return std::wstring();
    return graphListRowText(static_cast<int>(row), *manager.graphs[static_cast<size_t>(row)], words);
  });
  // The row of the one selected graph is highlighted, no other.
  for (long row = graphList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row != -1;
       row = graphList_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) {
    if (row != selected) graphList_->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  }
  if (selected >= 0 && static_cast<size_t>(selected) < count) {
    graphList_->SetItemState(selected, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    graphList_->EnsureVisible(selected);
  }
}

void CSysMsgPanel::onIdle(wxIdleEvent& event) {
  event.Skip();
  // A load holds the drawing (and its lock) until it is done.
  const CMainView* view = getMainView();
  // Nothing is recorded here, so the first idle pass after the load finds the difference and
  // refreshes.
  if (view && view->isLoading()) return;
  bool graphsChanged = false;
  bool selectionChanged = false;
  {
    CGraphManager& manager = getGraphManager();
    std::unique_lock lock(manager.lock, std::try_to_lock);
    // Another thread has the drawing; a later idle pass tries again, and the UI doesn't wait.
    if (!lock.owns_lock()) return;
    const uint64_t revision = drawingRevision();
    graphsChanged = revision != shownRevision_ || manager.graphs.size() != shownCount_;
    selectionChanged = manager.selection != shownSelection_;
    // The usual case: idle events are frequent, and an unchanged drawing costs only this
    // comparison.
    if (!graphsChanged && !selectionChanged) return;
    shownRevision_ = revision;
    shownCount_ = manager.graphs.size();
    shownSelection_ = manager.selection;
  }
  showGraphRows();
  graphProps_->refresh();
  contourPlc_->refreshList();
  // This list is left alone when just the selection changed.
  if (graphsChanged) globalPlc_->refreshList();
}

void CSysMsgPanel::onGraphListSelected(wxListEvent& event) {
  const long row = event.GetIndex();
  bool picked = false;
  {
    CGraphManager& manager = getGraphManager();
    std::lock_guard guard(manager.lock);
    // Highlighting a row from showGraphRows can arrive here too. The row is then already the one
    // selected graph, picked stays false, and the echo ends without another refresh.
    if (manager.selection.size() != 1 || manager.selection.front() != row)
      picked = manager.selectOnly(static_cast<int>(row));
  }
  if (!picked) return;
  // Called after the lock is released, so the window may use the drawing in its handler.
  if (onGraphPicked) onGraphPicked();
  refreshGraphTabs();
}

// Brings the property page forward when something is selected, then refreshes the pages that
// depend on the selection.
void CSysMsgPanel::refreshGraphTabs() {
  bool anySelected;
  {
    CGraphManager& manager = getGraphManager();
    std::lock_guard guard(manager.lock);
    anySelected = !manager.selection.empty();
  }
  // If the graph group is in front already, its current page stays, so picking a row in the graph
  // list doesn't take the operator away from the list.
  if (anySelected && outer_->GetSelection() != 1 && !jobHoldsLog()) {
    outer_->SetSelection(1);
    graphGroup_->SetSelection(1);
  }
  graphProps_->refresh();
  contourPlc_->refreshList();
  globalPlc_->refreshList();
}

// Locks or frees the pages that edit the drawing; the log and both lists remain usable.
void CSysMsgPanel::enableEditControls(bool enable) {
  graphProps_->Enable(enable);
  contourPlc_->Enable(enable);
  globalPlc_->Enable(enable);
}

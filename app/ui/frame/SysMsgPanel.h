#pragma once
// The message panel of the main window's left pane: a column of live value gauges and two tab
// groups: "system" (the operator log, the teach-node list, the drawing's PLC steps) and "graph"
// (the graph list, the graph properties, the selected contour's PLC steps). Its operator log is
// the program's IOperatorLog: lines from any thread reach the log on the UI thread, in order.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <wx/font.h>
#include <wx/listctrl.h>
#include <wx/panel.h>

#include "app/ui/framecore/OperatorLog.h"
#include "app/ui/framecore/PanelTexts.h"

class wxButton;
class wxAuiNotebook;
class wxStaticText;
class wxTextCtrl;
class CTextGauge;
class CGraphPropPanel;
class CProcessPanel;

// A one-column report list without header whose rows are 10 pixels taller than the font needs;
// the rows' texts are kept as a list of copies, or asked of a source for the rows shown only.
class CGraphListCtrl : public wxListCtrl {
 public:
  CGraphListCtrl(wxWindow* parent, int id, const wxFont& font);
  void setRows(std::vector<std::wstring> rows);
  void setRowSource(long count, std::function<std::wstring(long row)> source);
  void setColumnWidth(int width);

 protected:
  wxString OnGetItemText(long item, long column) const override;
  // The image list only sets the row height: no row shows a picture.
  int OnGetItemImage(long item) const override;
  int OnGetItemColumnImage(long item, long column) const override;

 private:
  std::vector<std::wstring> rows_;
  std::function<std::wstring(long)> source_;
  std::unique_ptr<wxImageList> rowHeight_;
};

class CSysMsgPanel : public wxPanel {
 public:
  enum Ids : int { kIdTime = 20000, kIdSum = 20001, kIdLog = 10000, kIdTeachList = 21010, kIdGraphList = 21011 };

  // `gaugeMask` selects the gauges (bits 0..27).
  CSysMsgPanel(wxWindow* parent, int id, unsigned int gaugeMask);
  ~CSysMsgPanel() override;

  // ---- Operator log ----
  IOperatorLog& operatorLog() { return queue_; }
  void appendLog(const std::wstring& text, uint32_t rgb, bool bold, bool stamp) {
    queue_.appendLog(text, rgb, bold, stamp);
  }
  // Moves the queued lines into the log (UI thread; also run on every wake-up).
  // While a job is under way a line in the log's error colours (a refusal, a fault) brings the log
  // to the front: its tab group and page are selected and `onLogForward` shows the pane.
  void flushLog();
  wxTextCtrl* logControl() const { return log_; }
  // Selects the log's tab group and page.
  void showLog();
  std::function<void()> onLogForward;

  // ---- Gauges ----
  void setGaugeValue(const std::wstring& caption, const std::wstring& text);
  void setAxisGauge(int axis, const std::wstring& text);
  void buildGauges(int daCount, int pwmCount, bool relayout);
  const std::vector<GaugeItem>& gaugeItems() const { return items_; }
  // The text a gauge shows (empty for an unknown caption).
  std::wstring gaugeText(const std::wstring& caption) const;
  int gaugesBottom() const { return gaugesBottom_; }

  // ---- Lists and tabs ----
  void fillTeachNodeList(bool show);
  // `show` and a selection bring the graph tabs to the front, but not while a job is under way:
  // then the log keeps its place (the job's refusals are read there).
  void fillGraphList(bool show);
  void refreshGraphTabs();
  void enableEditControls(bool enable);
  CGraphListCtrl* graphList() const { return graphList_; }
  CGraphListCtrl* teachList() const { return teachList_; }
  CGraphPropPanel* graphProperties() const { return graphProps_; }
  CProcessPanel* contourPlcPanel() const { return contourPlc_; }
  CProcessPanel* globalPlcPanel() const { return globalPlc_; }
  wxAuiNotebook* outerTabs() const { return outer_; }
  wxAuiNotebook* systemTabs() const { return systemGroup_; }
  wxAuiNotebook* graphTabs() const { return graphGroup_; }

  // TIME and SUM as a click would run them.
  void onTimeButton();
  void onSumButton();

  // Called after the graph list selected a graph (the main window redraws its view).
  std::function<void()> onGraphPicked;

 private:
  void onSize(wxSizeEvent& event);
  void layoutTabs();
  void onGraphListSelected(wxListEvent& event);
  // The lists and pages follow the drawing: a change of its graphs or of the selection made by
  // any command refills the graph list and refreshes the property and PLC pages.
  void onIdle(wxIdleEvent& event);
  // The graph list's rows and highlight for the drawing as last seen (no lock taken).
  void showGraphRows();

  OperatorLogQueue queue_;
  LogLineLengths logLengths_;
  bool created_ = false;
  int panelWidth_ = 0;
  int gaugesBottom_ = 0;
  unsigned int gaugeMask_;
  wxFont labelFont_;
  wxFont listFont_;
  std::vector<wxWindow*> labels_;
  std::vector<CTextGauge*> gauges_;
  std::vector<GaugeItem> items_;
  wxAuiNotebook* outer_ = nullptr;
  wxAuiNotebook* systemGroup_ = nullptr;
  wxAuiNotebook* graphGroup_ = nullptr;
  wxTextCtrl* log_ = nullptr;
  CGraphListCtrl* teachList_ = nullptr;
  CGraphListCtrl* graphList_ = nullptr;
  CGraphPropPanel* graphProps_ = nullptr;
  CProcessPanel* contourPlc_ = nullptr;
  CProcessPanel* globalPlc_ = nullptr;
  std::shared_ptr<bool> alive_;
  // The drawing as the graph list and the pages show it: its revision, graph count and selection.
  uint64_t shownRevision_ = 0;
  size_t shownCount_ = 0;
  std::vector<int> shownSelection_;
};

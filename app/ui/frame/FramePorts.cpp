/*
 * Adapts the main window to the two interfaces through which the command handlers and the function
 * buttons reach it. Most methods forward to the frame, its view or a panel, and do nothing when
 * that view or panel does not exist. Dialogs go through runModal(), which refuses them during a
 * job, hands the view's rendering context over and back, and turns the dialog into a plain result.
 * File choice and the work parameters have paths of their own, because the first can be answered
 * by a hook and the second stays viewable during a job.
 */
#include "app/ui/frame/FramePorts.h"

#include <wx/filedlg.h>

#include <utility>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/gui/HardwareStatusDlg.h"
#include "app/operation/gui/HardwareUpdateDlg.h"
#include "app/operation/gui/ManuPanel.h"
#include "app/params/SubGraphPathModel.h"
#include "app/params/SystemConfigModel.h"
#include "app/params/gui/GraphParaDlg.h"
#include "app/params/gui/GraphScaleDlg.h"
#include "app/params/gui/GraphTemplateDlg.h"
#include "app/params/gui/LayerPanel.h"
#include "app/params/gui/ManuParaDlg.h"
#include "app/params/gui/SoftPropDlg.h"
#include "app/params/gui/SubGraphFilePathDlg.h"
#include "app/params/gui/SystemConfigDlg.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/AboutDlg.h"
#include "app/ui/frame/Controls.h"
#include "app/ui/frame/FnBtnPanel.h"
#include "app/ui/frame/MainFrame.h"
#include "app/ui/frame/SysMsgPanel.h"

namespace {

// A modal dialog over the view: the view's rendering context is released while it is open and
// made current again afterwards; `read` takes the result from the dialog and its answer. Without
// dialogs (K7M_NONINTERACTIVE), and while a job is under way (the refusal goes to the operator
// log: a modal window would take the input of the panel's Stop and Pause), none is shown and the
// result is the default one (Cancel).
template <class Dialog, class Read, class... Args>
auto runModal(CMainFrame& frame, Read read, Args&&... args) {
  using Result = decltype(read(std::declval<Dialog&>(), 0));
  // Result{} is what callers see as Cancel: false for the yes/no dialogs, an empty optional for
  // askViewNumber().
  if (!ui::dialogsAllowed() || modalRefused()) return Result{};
  if (CMainView* view = frame.mainView()) view->releaseContext();
  Result result;
  {
    // The inner scope destroys the dialog before the view takes its context back; `read` therefore
    // has to copy what it needs while the dialog still exists.
    Dialog dialog(&frame, std::forward<Args>(args)...);
    const int answer = dialog.ShowModal();
    result = read(dialog, answer);
  }
  // The view is asked for again, not remembered, since the modal loop has run other events in
  // between.
  if (CMainView* view = frame.mainView()) {
    view->activate();
    view->Refresh(false);
  }
  return result;
}

// Takes the wxDialog base, so one reader serves every dialog whose only result is OK or not.
bool accepted(wxDialog&, int answer) { return answer == wxID_OK; }

}  // namespace

// ---- The main view's dialogs ----

std::optional<std::wstring> askViewNumber(CMainFrame& frame, const std::wstring& title, const std::wstring& prompt) {
  return runModal<CCodeInputDlg>(
      frame,
      [](CCodeInputDlg& d, int answer) {
        return answer == wxID_OK ? std::optional<std::wstring>(d.resultText()) : std::nullopt;
      },
      prompt, 2, title);
}

bool viewGraphTemplateDialog(CMainFrame& frame, int kind) { return runModal<CGraphTemplateDlg>(frame, accepted, kind); }

// ---- FrameCommandPort ----

void FrameCommandPort::setToolMode(int mode) {
  if (CMainView* v = frame_.mainView()) v->setToolMode(mode);
}

void FrameCommandPort::redraw() {
  if (CMainView* v = frame_.mainView()) v->Refresh(false);
}

void FrameCommandPort::refreshPanels() { frame_.refreshPanels(); }

void FrameCommandPort::zoom(double factor) {
  if (CMainView* v = frame_.mainView()) v->zoom(factor);
}

void FrameCommandPort::undo() {
  if (CMainView* v = frame_.mainView()) v->undo();
}

void FrameCommandPort::redo() {
  if (CMainView* v = frame_.mainView()) v->redo();
}

void FrameCommandPort::fitToGraphsAndPoint(const Point2d& point) {
  if (CMainView* v = frame_.mainView()) v->fitToGraphsAndPoint(point);
}

void FrameCommandPort::shiftOrigin(const Point2d& point) {
  if (CMainView* v = frame_.mainView()) v->shiftOrigin(point);
}

void FrameCommandPort::setTeachMode(bool on) { frame_.setTeachMode(on); }

void FrameCommandPort::applyParameters() {
  if (CManuPanel* p = frame_.machiningPanel())
    if (ManuController* c = p->controller()) c->applyParameters();
}

void FrameCommandPort::dropBreakPoint() { frame_.dropBreakPoint(); }

// Without a panel or a controller there is nothing that could require homing, and the call is
// dropped.
void FrameCommandPort::positionsLost(PositionLoss why) {
  CManuPanel* panel = frame_.machiningPanel();
  if (ManuController* controller = panel ? panel->controller() : nullptr) controller->requireHoming(why);
}

bool FrameCommandPort::graphParaDialog(int mode) { return runModal<CGraphParaDlg>(frame_, accepted, mode); }

bool FrameCommandPort::graphScaleDialog() { return runModal<CGraphScaleDlg>(frame_, accepted); }

bool FrameCommandPort::systemConfigDialog() {
  // The answer is ignored: what counts is the model's modified flag, so a dialog left by Cancel
  // still returns true if that flag is set.
  return runModal<CSystemConfigDlg>(frame_, [](CSystemConfigDlg& d, int) { return d.configModel().modified; });
}

// The result is dropped; the caller learns nothing about OK or Cancel.
void FrameCommandPort::softwareSettingsDialog() { runModal<CSoftPropDlg>(frame_, accepted); }

bool FrameCommandPort::subGraphPathsDialog() {
  // Reports the modified flag, whatever button closed the dialog, as systemConfigDialog() does.
  return runModal<CSubGraphFilePathDlg>(frame_, [](CSubGraphFilePathDlg& d, int) { return d.pathModel().modified; });
}

void FrameCommandPort::reloadSubGraphs() { frame_.document().reloadSubGraphs(); }

// Goes through the frame to the function buttons' model and then syncs the strip, rather than
// opening the dialog directly.
void FrameCommandPort::aboutDialog() { frame_.showAbout(); }

void FrameCommandPort::showFirmwareUpgrade(CFirmwareUpgrade& upgrade) { showFirmwareUpgradeDialog(&frame_, upgrade); }

int FrameCommandPort::simulationSpeedSlider() { return frame_.simulationSpeedSlider(); }

// Returns an empty string for no choice. The order of the tests matters: a job under way refuses
// even the toolFileChooser hook, while the hook still answers when dialogs are not allowed.
std::wstring FrameCommandPort::chooseFile(FileDialog dialog) {
  if (modalRefused()) return {};
  if (frame_.toolFileChooser) return frame_.toolFileChooser(dialog);
  if (!ui::dialogsAllowed()) return {};
  wxString title, filter, ext;
  long style = wxFD_OPEN | wxFD_FILE_MUST_EXIST;
  switch (dialog) {
    case FileDialog::ExportParams:
      title = wxString(tr(L"wndTitle_ExportParamFile"));
      filter = wxString(tr(L"FileDlg_Filter_Str_XMLFile")) + wxS("(*.xml)|*.xml");
      ext = wxS("xml");
      // Replaces the open style, whose must-exist flag would reject a new file name.
      style = wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
      break;
    case FileDialog::ImportParams:
      title = wxString(tr(L"wndTitle_ImportParamFile"));
      filter = wxString(tr(L"FileDlg_Filter_Str_XMLFile")) + wxS("(*.xml)|*.xml");
      ext = wxS("xml");
      break;
    case FileDialog::Firmware:
      title = wxString(tr(L"wndTitle_ImportUpgradeFile"));
      filter = wxString(tr(L"FileDlg_Filter_Str_UpgradeFile")) + wxS("(*.ufo)|*.ufo");
      ext = wxS("ufo");
      break;
  }
  if (CMainView* view = frame_.mainView()) view->releaseContext();
  wxFileDialog chooser(&frame_, title, wxEmptyString, wxEmptyString, filter, style);
  const int answer = chooser.ShowModal();
  // Made current before the answer is looked at, so Cancel restores the context too.
  if (CMainView* view = frame_.mainView()) view->activate();
  if (answer != wxID_OK) return {};
  wxString path = chooser.GetPath();
  // The comparison ignores case: "a.XML" stays, "a" becomes "a.xml" and "a.txt" becomes
  // "a.txt.xml". Opened files keep their names.
  if ((style & wxFD_SAVE) && !path.Lower().EndsWith(wxS(".") + ext)) path += wxS(".") + ext;
  return path.ToStdWstring();
}

PromptAnswer FrameCommandPort::prompt(const std::wstring& text, PromptButtons buttons) {
  return showPrompt(text, buttons);
}

void FrameCommandPort::notice(const std::wstring& text) { showNotice(text); }

// ---- FrameFnButtonHost ----

void FrameFnButtonHost::documentCommand(int id) { frame_.runDocumentCommand(id); }

// The frame switches the machining panel first and then updates the teach caption, which syncs the
// strip.
void FrameFnButtonHost::setTeachMode(bool on) { frame_.setTeachMode(on); }

void FrameFnButtonHost::showHomeBar(bool show) { frame_.showHomeBar(show); }

void FrameFnButtonHost::showOptionsBar(bool show) { frame_.showOptionsBar(show); }

void FrameFnButtonHost::showTeachList(bool teach) {
  CSysMsgPanel* panel = frame_.messagePanel();
  if (!panel) return;
  if (teach) panel->fillTeachNodeList(true);
  else panel->fillGraphList(true);
}

void FrameFnButtonHost::fitToGraphsAndPoint(const Point2d& point) { frame_.fitToGraphsAndPoint(point); }

void FrameFnButtonHost::repaintView() { frame_.repaintView(); }

void FrameFnButtonHost::openLayerParams() {
  if (CLayerPanel* p = frame_.layerPanel()) p->onProcessParam();
}

void FrameFnButtonHost::workParamsDialog(bool editable) {
  // Tested before runModal(), which would refuse the dialog during a job instead of showing the
  // values.
  if (!modalsHeld()) {
    runModal<CManuParaDlg>(frame_, accepted, editable);
    return;
  }
  // A job is under way: the values are shown read-only in a window that leaves the frame (and
  // the panel's Stop and Pause) working; its OK or Cancel closes it.
  if (workParams_) {
    workParams_->Raise();
    return;
  }
  if (!ui::dialogsAllowed()) return;
  // `editable` is not used here: during a job the values are read-only whatever the caller asked.
  // The dialog lives on the heap because Show() returns at once.
  auto* dialog = new CManuParaDlg(&frame_, false);
  // A modeless dialog is only hidden by OK or Cancel, so hiding is taken as the end and destroys
  // it. The event also comes when the window opens, hence the IsShown() test.
  dialog->Bind(wxEVT_SHOW, [dialog](wxShowEvent& event) {
    event.Skip();
    if (!event.IsShown()) dialog->Destroy();
  });
  workParams_ = dialog;
  dialog->Show();
}

void FrameFnButtonHost::setGaugeValue(const std::wstring& gauge, const std::wstring& text) {
  if (CSysMsgPanel* p = frame_.messagePanel()) p->setGaugeValue(gauge, text);
}

void FrameFnButtonHost::showHardwareStatus() { frame_.showHardwareStatus(); }

// The answer does not depend on the settings; CMainFrame::showVisionPanel() itself returns without
// a window when VisionType is negative.
bool FrameFnButtonHost::visionPanelAvailable() { return true; }

void FrameFnButtonHost::showVisionPanel() { frame_.showVisionPanel(); }

bool FrameFnButtonHost::aboutDialog() {
  // True only when the dialog reports a changed user level; a dialog that was refused counts as
  // unchanged.
  return runModal<CAboutDlg>(frame_, [](CAboutDlg& d, int) { return d.levelChanged; });
}

// Brings the windows outside the strip in line with the new level; the hardware status window is
// touched only if it has been created.
void FrameFnButtonHost::levelChanged() {
  if (CHardwareStatusDlg* d = frame_.hardwareStatusDialog()) d->buildIoNameMaps();
  if (CManuPanel* p = frame_.machiningPanel()) p->applyUserLevel();
}

void FrameFnButtonHost::updateTitle(const std::wstring& documentText) { frame_.updateTitle(documentText); }

// An ordinary close request: CMainFrame::onClose() asks queryClose() and may veto it, so the
// program can still be running afterwards.
void FrameFnButtonHost::closeProgram() { frame_.Close(); }

void FrameFnButtonHost::buttonsChanged() {
  if (CFnBtnPanel* p = frame_.functionPanel()) p->sync();
}

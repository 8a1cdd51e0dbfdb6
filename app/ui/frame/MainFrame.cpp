#include "app/ui/frame/MainFrame.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <wx/accel.h>
#include <wx/button.h>
#include <wx/app.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/ribbon/buttonbar.h>
#include <wx/slider.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/thread.h>
#include <wx/timer.h>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/ExitRecord.h"
#include "app/core/MainApp.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/CmdDeque.h"
#include "app/model/drawing/GraphManager.h"
#include "app/operation/HardwareStatus.h"
#include "app/operation/MachineGate.h"
#include "app/operation/VisionSrv.h"
#include "app/operation/gui/CtDoPosDlg.h"
#include "app/operation/gui/HardwareStatusDlg.h"
#include "app/operation/gui/VisionPanelDlg.h"
#include "app/operation/gui/HardwareUpdateDlg.h"
#include "app/operation/gui/ManuPanel.h"
#include "app/params/gui/LayerPanel.h"
#include "app/params/SubGraphPathModel.h"
#include "app/params/gui/MessageBox.h"
#include "app/params/gui/ParamPropList.h"
#include "app/ui/MainView.h"
#include "app/ui/frame/AboutDlg.h"
#include "app/ui/frame/Controls.h"
#include "app/ui/frame/FnBtnPanel.h"
#include "app/ui/frame/FramePorts.h"
#include "app/ui/frame/NumTouchKeyboard.h"
#include "app/ui/frame/PanelBar.h"
#include "app/ui/frame/QKFileDialog.h"
#include "app/ui/frame/RibbonPane.h"
#include "app/ui/frame/SysErrorPanel.h"
#include "app/ui/frame/SysMsgPanel.h"
#include "app/ui/framecore/FrameLayout.h"
#include "app/ui/framecore/KeepAwake.h"
#include "app/ui/framecore/LoadProgressText.h"
#include "app/ui/framecore/ViewMachinePort.h"
#include "platform/Text.h"
#include "shared/IMotionCore.h"
#include "shared/IParamEngine.h"
#include "shared/ISystemLog.h"
#include "shared/ModuleNames.h"

namespace {

CMainFrame* theFrame = nullptr;

// A panel without child windows has nothing to offer yet.
bool hasControls(const wxWindow* panel) { return panel && !panel->GetChildren().empty(); }

// The colour of the constraint file's message.
constexpr uint32_t kLogBrightGreen = 0x14C800;

// The modeless "loading" dialog: the program's name, the loading text, the load's stage and how
// far it is, a bar (moving while the stage has no figure), and Cancel.
class CLoadingDialog : public wxDialog {
 public:
  CLoadingDialog(wxWindow* parent, std::function<LoadProgress::Figures()> figures, std::function<void()> cancel)
      : wxDialog(parent, wxID_ANY, wxS("K7M"), wxDefaultPosition, wxDefaultSize, wxCAPTION),
        figures_(std::move(figures)),
        cancel_(std::move(cancel)),
        timer_(this) {
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(this, wxID_ANY, wxString(tr(L"Msg_Loading"))), 0, wxLEFT | wxRIGHT | wxTOP, 12);
    stage_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(360, -1),
                              wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END);
    sizer->Add(stage_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 12);
    gauge_ = new wxGauge(this, wxID_ANY, 1000, wxDefaultPosition, wxSize(360, 18));
    sizer->Add(gauge_, 0, wxEXPAND | wxALL, 12);
    cancelButton_ = new wxButton(this, wxID_CANCEL, wxString(tr(L"UI_Btn_Cancel")));
    sizer->Add(cancelButton_, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 12);
    SetSizerAndFit(sizer);
    CentreOnParent();
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { refresh(); });
    // Cancel (the button, or Escape in the dialog) asks the load to stop; the dialog closes when
    // the load has ended.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { cancelLoad(); }, wxID_CANCEL);
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
      if (event.CanVeto()) event.Veto();
      cancelLoad();
    });
    refresh();
    timer_.Start(100);
    // The busy cursor while the file loads; the window goes on taking input.
    wxBeginBusyCursor();
  }
  ~CLoadingDialog() override {
    timer_.Stop();
    wxEndBusyCursor();
  }
  wxButton* cancelButton() const { return cancelButton_; }
  wxString stageText() const { return stage_->GetLabel(); }

 private:
  void cancelLoad() {
    if (cancelling_) return;
    cancelling_ = true;
    if (cancel_) cancel_();
    cancelButton_->Disable();
    refresh();
  }
  void refresh() {
    const LoadProgress::Figures f = figures_ ? figures_() : LoadProgress::Figures();
    const wxString text(cancelling_ ? tr(L"Msg_Loading_Cancelling") : loadProgressText(f));
    if (stage_->GetLabel() != text) stage_->SetLabel(text);
    const int permille = cancelling_ ? -1 : loadProgressPermille(f);
    if (permille < 0) gauge_->Pulse();
    else if (gauge_->GetValue() != permille) gauge_->SetValue(permille);
  }

  std::function<LoadProgress::Figures()> figures_;
  std::function<void()> cancel_;
  wxStaticText* stage_ = nullptr;
  wxGauge* gauge_ = nullptr;
  wxButton* cancelButton_ = nullptr;
  wxTimer timer_;
  bool cancelling_ = false;
};

wxString dialogTitle(IDocumentUi::Dialog dialog) {
  switch (dialog) {
    case IDocumentUi::Dialog::Open:
    case IDocumentUi::Dialog::OpenDrawing: return wxString(tr(L"wndTitle_OpenFile"));
    case IDocumentUi::Dialog::OpenTeach: return wxString(tr(L"wndTitle_OpenTeachFile"));
    case IDocumentUi::Dialog::Save:
    case IDocumentUi::Dialog::SaveAs: break;
  }
  return wxString(tr(L"wndTitle_SaveFile"));
}

std::wstring nameOf(const wxString& path) {
  const std::wstring p = path.ToStdWstring();
  const size_t slash = p.find_last_of(L"/\\");
  return slash == std::wstring::npos ? p : p.substr(slash + 1);
}

// What the machining controller asks of the window.
class FrameManuHost final : public IManuHost {
 public:
  explicit FrameManuHost(CMainFrame& frame) : frame_(frame) {}
  void setGaugeValue(const std::wstring& gauge, const std::wstring& text) override {
    if (CSysMsgPanel* p = frame_.messagePanel()) p->setGaugeValue(gauge, text);
  }
  void setAxisGauge(int axis, const std::wstring& text) override {
    if (CSysMsgPanel* p = frame_.messagePanel()) p->setAxisGauge(axis, text);
  }
  void buildGauges(int daCount, int pwmCount) override {
    if (CSysMsgPanel* p = frame_.messagePanel()) p->buildGauges(daCount, pwmCount, true);
  }
  void updateTitle(const std::wstring& extra) override { frame_.updateTitle(extra); }
  void saveLastSysState() override {
    if (CMainApp* app = getMainApp()) app->saveLastSysState();
  }
  void zoomExtents() override {
    if (CMainView* v = frame_.mainView()) v->zoomExtents();
  }
  void fitToGraphsAndPoint(const AxisPosition& point) override {
    if (CMainView* v = frame_.mainView()) v->fitToGraphsAndPoint({point.x, point.y});
  }
  void refreshPanels() override { frame_.refreshPanels(); }
  void showFirmwareUpgrade(CFirmwareUpgrade& upgrade) override { showFirmwareUpgradeDialog(&frame_, upgrade); }
  void fillTeachList() override {
    if (CSysMsgPanel* p = frame_.messagePanel()) p->fillTeachNodeList(false);
  }
  void fillGraphList() override {
    if (CSysMsgPanel* p = frame_.messagePanel()) p->fillGraphList(false);
  }
  void ensureVisible(const Point2d& point) override {
    if (CMainView* v = frame_.mainView()) v->ensureVisible(point);
  }
  // The teach button and the teach commands of the ribbons follow the teach mode.
  void updateTeachCaption() override {
    if (CFnBtnPanel* f = frame_.functionPanel()) f->updateTeachCaption();
    if (CRibbonPane* r = frame_.homeRibbon()) r->UpdateWindowUI();
    if (CRibbonPane* r = frame_.optionsRibbon()) r->UpdateWindowUI();
  }

 private:
  CMainFrame& frame_;
};

}  // namespace

CMainFrame* getMainFrame() { return theFrame; }

CMainFrame::CMainFrame()
    : wxFrame(nullptr, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(1280, 800)) {
  theFrame = this;
  aui_.SetManagedWindow(this);
  // The keypad buttons of the parameter lists open the on-screen keypad.
  setNumKeypadRunner(runNumKeypad);
  IModuleManager* host = getModuleManager();
  if (host) {
    motionCore_ = static_cast<IMotionCore*>(host->FindModule(kModuleMotionCore));
    paramEngine_ = static_cast<IParamEngine*>(host->FindModule(kModuleParamEngine));
    systemLog_ = static_cast<ISystemLog*>(host->FindModule(kModuleSystemLog));
  }
  if (SysParaBlock* block = getSysParaBlock()) {
    block->handwheel.teachMode = false;
    block->soft.drawModeOn = false;
    block->soft.optionModeOn = false;
  }
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::onClose, this);
  Bind(wxEVT_ACTIVATE, &CMainFrame::onActivate, this);
}

CMainFrame::~CMainFrame() {
  setNoticeRoute({}, {});
  const SysParaBlock* block = getSysParaBlock();
  appLog("Info", L"--- Exit Sys ---", block ? block->soft.EnableGeneralLog : 1);
  // The workers end before anything they use goes away.
  if (document_) document_->stopThreads();
  if (mainView_) {
    mainView_->keysLost();
    mainView_->setMachine(nullptr);
  }
  if (manuPanel_) manuPanel_->shutdownController();
  commands_.reset();
  if (loadingDialog_) loadingDialog_->Destroy();
  loadingDialog_ = nullptr;
  keepAwake_.reset();
  if (mainView_) {
    mainView_->logSink = nullptr;
    mainView_->panelRefresher = nullptr;
    mainView_->loadUnderWay = nullptr;
  }
  aui_.UnInit();
  if (theFrame == this) theFrame = nullptr;
}

// ---- Start-up ----

bool CMainFrame::create() {
  SysParaBlock* block = getSysParaBlock();
  if (!block) return false;
  const UiFontHeights fonts = uiFontHeightsForScreen(wxGetDisplaySize().x);
  block->soft.uiFontSize = fonts.small;
  block->soft.uiLargeFontSize = fonts.large;
  boldFont = ui::uiFont(fonts.large, 600);
  normalFont = ui::uiFont(fonts.small, wxFONTWEIGHT_NORMAL);

  keepAwake_ = std::make_unique<KeepAwake>();
  keepAwake_->start();

  // The status bar exists but stays hidden (its id 59393 lies beyond the toolkit's window ids).
  statusBar_ = new wxStatusBar(this, wxID_ANY);
  statusBar_->Hide();
  panesCreated_ = createPanes();
  if (msgPanel_) {
    // While a job is under way a prompt is a line of the operator log, never a modal box: a
    // modal window would take the input of the machining panel's Stop and Pause.
    routePromptsToLogWhileJobUnderWay(&msgPanel_->operatorLog());
  }
  if (panesCreated_) {
    if (motionCore_) {
      motionCore_->init(block);
      if (!motionCore_->pingCard() &&
          showPrompt(tr(L"Msg_IsEnterDemoMode"), PromptButtons::YesNo) == PromptAnswer::Yes) {
        block->soft.demoMode = true;
        // The virtual card runs unset axes with motors of its own; the settings stay as stored.
        for (AxisSetting& axis : block->axes) axis.computePulseFactors(true);
      }
      motionCore_->connectCard();
      block->soft.connectPending = true;
    }
    startMachiningController();
    mainView_->activate();
    document_->startThreads();
    const CMainApp* app = getMainApp();
    if (app && !app->lastExitNormal()) {
      recoveryOfferPending_ = true;
      if (!manuPanel_ || !manuPanel_->controller()) offerRecoveryWhenLinked();
    }
  }
  updateTitle(L"");

  CVisionSrv* vision = createVisionSrv();
  if (vision) {
    vision->init();
    if (!vision->connect()) msgPanel_->appendLog(vision->statusText(), kLogRed, false, true);
  }
  if (document_) document_->renewParaBlockCopy();
  if (motionCore_) {
    std::wstring message;
    const std::wstring constraints = platform::fromUtf8((exeFileDir() / "Constraint.ini").string());
    if (!motionCore_->loadConstraintFile(constraints, &message) && msgPanel_)
      msgPanel_->appendLog(message, kLogBrightGreen, false, true);
  }
  return panesCreated_;
}

void CMainFrame::addPane(wxWindow* window, int id, const wxSize& size, int direction, int layer, int row, bool shown) {
  wxAuiPaneInfo info;
  info.Name(wxString::Format(wxS("pane%d"), id))
      .CaptionVisible(false)
      .Gripper(false)
      .CloseButton(false)
      .Direction(direction)
      .Layer(layer)
      .Row(row)
      .BestSize(size)
      .MinSize(wxSize(size.x < 100 ? size.x : 100, size.y < 10 ? size.y : 10))
      .Floatable(true)
      .Movable(true)
      .Resizable(true)
      .PaneBorder(false)
      .Show(shown);
  aui_.AddPane(window, info);
}

bool CMainFrame::createPanes() {
  SysParaBlock* block = getSysParaBlock();
  const int s = block->soft.uiFontSize;
  const int l = block->soft.uiLargeFontSize;

  fnBtnBar_ = new CPanelBar(this, kFnBtnBar, wxSize(900, functionPaneHeight(l)));
  fnHost_ = std::make_unique<FrameFnButtonHost>(*this);
  fnBtnPanel_ = new CFnBtnPanel(fnBtnBar_, CPanelBar::kViewId, *fnHost_, *block, motionCore_);
  fnBtnBar_->setView(fnBtnPanel_);

  homeRibbon_ = new CRibbonPane(this, kHomeBar, homeRibbonElements(), normalFont);
  optionsRibbon_ = new CRibbonPane(this, kOptionsBar, optionsRibbonElements(), normalFont);
  const int speed = std::clamp(static_cast<int>(std::isfinite(block->work.simulationSpeed) ? block->work.simulationSpeed : 0.0),
                               FrameCommands::kMinSimulationSpeed, FrameCommands::kMaxSimulationSpeed);
  optionsRibbon_->addSlider(cmd::SimulationSpeed, wxString(tr(L"mm_Riben_Options_SimSpeed")), speed,
                            FrameCommands::kMinSimulationSpeed, FrameCommands::kMaxSimulationSpeed);

  const int manuWidth = machiningPaneWidth(s, block->displayOptions.ManuPannelAddWidth);
  manuBar_ = new CPanelBar(this, kManuBar, wxSize(CManuPanel::paneWidthFor(manuWidth, this), 10));
  manuPanel_ = new CManuPanel(manuBar_, CPanelBar::kViewId);
  manuPanel_->panelWidth = manuWidth;
  manuPanel_->createControls();
  manuBar_->setView(manuPanel_);

  alarmBar_ = new CPanelBar(this, kAlarmBar, wxSize(900, alarmPaneHeight(l, 1)));
  alarmPanel_ = new CSysErrorPanel(alarmBar_, CPanelBar::kViewId);
  alarmBar_->setView(alarmPanel_);

  msgBar_ = new CPanelBar(this, kMsgBar, wxSize(messagePaneWidth(s), 300));
  msgPanel_ = new CSysMsgPanel(msgBar_, CPanelBar::kViewId, block->displayOptions.StateMask);
  msgBar_->setView(msgPanel_);

  layerBar_ = new CPanelBar(this, kLayerBar, wxSize(180, layerPaneHeight(s)));
  layerPanel_ = new CLayerPanel(layerBar_, CPanelBar::kViewId);
  layerBar_->setView(layerPanel_);

  mainView_ = new CMainView(this);
  mainView_->logSink = [this](const std::wstring& text, uint32_t rgb, bool bold, bool stamp) {
    if (msgPanel_) msgPanel_->appendLog(text, rgb, bold, stamp);
  };
  mainView_->panelRefresher = [this] { refreshPanels(); };
  mainView_->makeOutputPositionsDialog = [](wxWindow* parent) -> IOutputPositionsDialog* {
    return new CCtDoPosDlg(parent);
  };
  mainView_->askNumber = [this](const std::wstring& title, const std::wstring& prompt) {
    return askViewNumber(*this, title, prompt);
  };
  mainView_->graphTemplateDialog = [this](int kind) { return viewGraphTemplateDialog(*this, kind); };
  mainView_->saveHardwareParams = [this] { return commands_ && commands_->saveHardParam(); };
  mainView_->loadUnderWay = [this] { return document_ && document_->loading(); };

  // Docked in this order: function buttons, machining, messages, alarms, Options, Home, layers.
  // The function buttons span the window's width and the machining pane its height below them
  // (their layers lie outside the others'); the other panes lie beside the machining pane. So a
  // ribbon or the alarm pane that opens or closes never moves a button of the machining panel
  // under the operator's pointer; a ribbon is as wide as the window less that pane.
  // A pane whose panel has no controls yet stays hidden.
  addPane(fnBtnBar_, kFnBtnBar, fnBtnBar_->GetSize(), wxAUI_DOCK_TOP, 2, 0, hasControls(fnBtnPanel_));
  addPane(manuBar_, kManuBar, manuBar_->GetSize(), wxAUI_DOCK_RIGHT, 1, 0, hasControls(manuPanel_));
  addPane(msgBar_, kMsgBar, msgBar_->GetSize(), wxAUI_DOCK_LEFT, 0, 0, true);
  addPane(alarmBar_, kAlarmBar, alarmBar_->GetSize(), wxAUI_DOCK_TOP, 0, 3, false);
  const wxSize ribbonSize(100, ribbonPaneHeight(s) + 40);
  addPane(optionsRibbon_, kOptionsBar, ribbonSize, wxAUI_DOCK_TOP, 0, 2, false);
  addPane(homeRibbon_, kHomeBar, ribbonSize, wxAUI_DOCK_TOP, 0, 1, false);
  addPane(layerBar_, kLayerBar, layerBar_->GetSize(), wxAUI_DOCK_BOTTOM, 0, 0, true);
  aui_.AddPane(mainView_, wxAuiPaneInfo().Name(wxS("view")).CenterPane().PaneBorder(false));
  aui_.Update();

  alarmPanel_->reconnect = [this] {
    if (commands_) commands_->onReconnectCard();
  };
  alarmPanel_->systemConfig = [this] {
    if (commands_) commands_->onSystemConfig();
  };
  alarmPanel_->clearCardAlarms = [this] {
    if (motionCore_) motionCore_->clearAlarms();
  };
  alarmPanel_->sizePane = [this](int height) { sizeAlarmPane(height); };
  msgPanel_->onGraphPicked = [this] {
    if (mainView_) mainView_->Refresh(false);
  };
  msgPanel_->onLogForward = [this] {
    if (!aui_.GetPane(msgBar_).IsShown()) showMessagePane();
  };

  const auto reason = [this](int id) {
    const wchar_t* key = disabledReasonKey(id, commandContext(), isWired(id));
    return key ? tr(key) : std::wstring();
  };
  homeRibbon_->disabledReason = reason;
  optionsRibbon_->disabledReason = reason;

  // Every drawing read from here on loads its sub-graph files from the user's list.
  installSubGraphPathSource();
  loader_ = std::make_unique<ViewFileLoader>(*this, getGraphManager(), getCmdDeque(), *block);
  document_ = std::make_unique<DocumentController>(*this, *loader_, getGraphManager(), getCmdDeque(), *block,
                                                   &msgPanel_->operatorLog(), writableFileDir() / "autosave.jwd");
  commandPort_ = std::make_unique<FrameCommandPort>(*this);
  FrameCommandTargets targets;
  targets.manager = &getGraphManager();
  targets.commands = &getCmdDeque();
  targets.block = block;
  targets.motion = motionCore_;
  targets.modules = ParamModules::find();
  targets.log = &msgPanel_->operatorLog();
  commands_ = std::make_unique<FrameCommands>(*commandPort_, targets);
  bindCommands();
  return true;
}

void CMainFrame::startMachiningController() {
  if (!motionCore_ || !manuPanel_) {
    // No machine reports its state: the function buttons take it as idle.
    if (fnBtnPanel_) fnBtnPanel_->setMachineBusy(false);
    return;
  }
  manuHost_ = std::make_unique<FrameManuHost>(*this);
  ManuServices services;
  services.log = &msgPanel_->operatorLog();
  services.alarms = &alarmPanel_->machineAlarms();
  services.view = mainView_;
  services.host = manuHost_.get();
  services.requestAutosave = [this] {
    if (document_) document_->requestAutosave();
  };
  if (const CMainApp* app = getMainApp()) {
    services.lastExitNormal = app->lastExitNormal();
    services.positionsKnown = app->lastPositionsKnown();
  }
  manuPanel_->onButtons = [this](const ButtonStates& buttons) {
    if (fnBtnPanel_) fnBtnPanel_->setMachineBusy(buttons.machineBusy);
    // The graph panels' edits follow the view's (a job or a simulation holds the drawing).
    if (msgPanel_ && mainView_) msgPanel_->enableEditControls(mainView_->editingAllowed());
    if (wxButton* first = layerPanel_ ? layerPanel_->firstButton() : nullptr) first->Enable(buttons.layerButton);
    if (buttons.refreshRibbon) {
      if (homeRibbon_) homeRibbon_->UpdateWindowUI();
      if (optionsRibbon_) optionsRibbon_->UpdateWindowUI();
    }
    offerRecoveryWhenLinked();
    // A job started under a modal window (by a start input) ends it: nothing modal stays open
    // while a job is under way.
    if (modalsHeld()) endModalsForJob();
  };
  manuPanel_->attachController(motionCore_, services);
  if (ManuController* controller = manuPanel_->controller()) {
    viewMachine_ = std::make_unique<ControllerViewMachine>(*controller, motionCore_);
    mainView_->setMachine(viewMachine_.get());
  }
  alarmPanel_->skipVisionPath = [this] {
    if (ManuController* c = manuPanel_->controller()) c->skipPathAndContinue();
  };
  alarmPanel_->findHome = [this] {
    if (ManuController* c = manuPanel_->controller()) c->onFindHomeClicked();
  };
}

void CMainFrame::offerRecoveryWhenLinked() {
  if (!recoveryOfferPending_) return;
  if (manuPanel_ && manuPanel_->controller()) {
    const SysParaBlock* block = getSysParaBlock();
    if (!motionCore_ || !motionCore_->isConnected() || !block || block->soft.connectPending) return;
  }
  recoveryOfferPending_ = false;
  // Asked outside the panel's tick.
  CallAfter([this] {
    if (document_) document_->offerRecovery();
  });
}

void CMainFrame::stopJob() {
  if (ManuController* c = manuPanel_ ? manuPanel_->controller() : nullptr) c->onStopClicked();
  else if (motionCore_) motionCore_->stopMotion();
}

void CMainFrame::sizeAlarmPane(int height) {
  wxAuiPaneInfo& pane = aui_.GetPane(alarmBar_);
  if (!pane.IsOk()) return;
  if (height > 0) {
    pane.BestSize(900, height).MinSize(100, height).MaxSize(-1, height).Show(true);
  } else {
    pane.Show(false);
  }
  aui_.Update();
}

// ---- Title and panes ----

void CMainFrame::updateTitle(const std::wstring& documentText) {
  const SysParaBlock* block = getSysParaBlock();
  if (!block) return;
  // (The caption is not flashed: asking the window manager for attention crashes the toolkit when
  // the window has no native window yet.)
  SetTitle(wxString(buildFrameTitle(*block, documentText)));
}

void CMainFrame::showHomeBar(bool show) {
  aui_.GetPane(homeRibbon_).Show(show);
  aui_.Update();
}

void CMainFrame::showOptionsBar(bool show) {
  aui_.GetPane(optionsRibbon_).Show(show);
  aui_.Update();
}

void CMainFrame::toggleRibbons() {
  const bool show = !aui_.GetPane(homeRibbon_).IsShown() || !aui_.GetPane(optionsRibbon_).IsShown();
  aui_.GetPane(homeRibbon_).Show(show);
  aui_.GetPane(optionsRibbon_).Show(show);
  aui_.Update();
}

void CMainFrame::showMachiningPane() {
  if (!manuBar_ || !hasControls(manuPanel_)) return;
  aui_.GetPane(manuBar_).Show(true);
  aui_.Update();
}

void CMainFrame::showMessagePane() {
  if (!msgBar_) return;
  aui_.GetPane(msgBar_).Show(true);
  aui_.Update();
}

void CMainFrame::closeLoadingDialog() {
  if (loadingDialog_) loadingDialog_->Destroy();
  loadingDialog_ = nullptr;
}

void CMainFrame::showHardwareStatus() {
  if (!hardwareStatus_) {
    const SysParaBlock* block = getSysParaBlock();
    const int width = hwstatus::dialogWidth(block ? block->soft.cardType : 0);
    const wxSize screen = wxGetDisplaySize();
    const auto [x, y] = hwstatus::dialogPosition(screen.x, screen.y, width);
    hardwareStatus_ = new CHardwareStatusDlg(this, motionCore_);
    hardwareStatus_->Move(x, y);
  }
  hardwareStatus_->Show();
  hardwareStatus_->Raise();
  hardwareStatus_->buildIoNameMaps();
}

void CMainFrame::showVisionPanel() {
  const SysParaBlock* block = getSysParaBlock();
  if (!block || block->vision.VisionType < 0) return;
  if (!visionPanel_) {
    visionPanel_ = new CVisionPanelDlg(this, motionCore_);
    visionPanel_->onGraphsChanged = [this] {
      if (msgPanel_) msgPanel_->refreshGraphTabs();
      repaintView();
    };
  }
  visionPanel_->Show();
  visionPanel_->Raise();
  visionPanel_->showCalibrationResult();
  visionPanel_->enableByUserLevel();
}

// ---- Commands ----

bool CMainFrame::isWired(int id) {
  switch (id) {
    case cmd::FileNew: case cmd::FileOpenTeach: case cmd::FileSave: case cmd::FileSaveAs: case cmd::FileOpen:
    case cmd::RecoverLastWork:
      return true;
    default:
      return isDrawTool(id) || FrameCommands::handles(id);
  }
}

bool CMainFrame::isDrawTool(int id) { return id >= 10130 && id <= 10143 && id != 10141; }

CommandContext CMainFrame::commandContext() const {
  CommandContext c;
  c.ribbonToolMode = commands_ ? commands_->ribbonToolMode() : 0;
  const CCmdDeque& commands = getCmdDeque();
  c.commandTop = commands.top();
  c.commandCount = commands.count();
  {
    // Asked at idle time and for each command: never waits while a load holds the drawing (it
    // puts hundreds of thousands of contours in under the lock).
    CGraphManager& manager = getGraphManager();
    std::unique_lock lock(manager.lock, std::try_to_lock);
    if (lock.owns_lock()) {
      shownGraphCount_ = static_cast<int>(manager.graphs.size());
      shownSelectedCount_ = static_cast<int>(manager.selection.size());
    }
    c.graphCount = shownGraphCount_;
    c.selectedCount = shownSelectedCount_;
  }
  if (const SysParaBlock* block = getSysParaBlock()) {
    c.userLevel = block->soft.userLevel;
    const GraphSetting& g = block->graph;
    c.displayFlags = {g.IsShowEnvelopBox, g.IsShowEncolseWithRed, g.IsShowNO,
                      g.IsShowStartPt,    g.IsShowDirArrow,       g.IsShowLinkerLine};
    c.teachMode = block->handwheel.teachMode;
    c.drawingHeld = drawingHeldKey(*block);
    c.jobPhase = jobPhaseOf(*block);
  }
  c.machineBusy = fnBtnPanel_ && fnBtnPanel_->model().busy();
  return c;
}

CommandUi CMainFrame::commandState(int id) const {
  CommandUi ui = commandUi(id, commandContext());
  if (!isWired(id)) ui.enabled = false;
  return ui;
}

bool CMainFrame::runCommand(int id) {
  if (!document_ || !commands_) return false;
  // The import tells a user below its level why it refuses.
  if (id == cmd::ImportParams) return commands_->run(id);
  if (!isWired(id)) return false;
  // The level gate holds whatever state the element shows.
  const SysParaBlock* block = getSysParaBlock();
  if (block && block->soft.userLevel < requiredUserLevel(id)) return false;
  if (!commandState(id).enabled) {
    // Reached by its key (or clicked before its element showed the state): a job or a simulation
    // that holds the drawing says so at once, in the operator log (a box would take Stop away).
    const wchar_t* held = block ? jobRefusalKey(id, commandContext()) : nullptr;
    if (held) showNotice(tr(held));
    return false;
  }
  // A load would replace the drawing or add to it under an edit made meanwhile: refused as the
  // view's menu refuses it, in the operator log (Cancel stays one click away).
  if (editsDrawing(id) && mainView_ && mainView_->isLoading()) {
    showNotice(tr(L"Msg_DrawingLoading_EditRefused"));
    return true;
  }
  switch (id) {
    case cmd::FileNew: case cmd::FileOpenTeach: case cmd::FileSave: case cmd::FileSaveAs: case cmd::FileOpen:
      // The keys of the function buttons' commands follow their buttons' level and busy rules.
      if (fnBtnPanel_ && !fnBtnPanel_->allowDocumentCommand(id)) return false;
      runDocumentCommand(id);
      return true;
    case cmd::RecoverLastWork:
      document_->onRecoverLastWork();
      return true;
    default:
      if (isDrawTool(id)) return beginDrawTool(id);
      return commands_->run(id);
  }
}

bool CMainFrame::beginDrawTool(int id) {
  if (!mainView_) return false;
  // As the selection command: tool mode 0, a redraw and the ribbon's mode; then the tool.
  commands_->run(10141);
  return mainView_->beginCreateForCommand(id);
}

void CMainFrame::runDocumentCommand(int id) {
  if (!document_) return;
  switch (id) {
    case cmd::FileNew: document_->onFileNew(); break;
    case cmd::FileOpenTeach: document_->onFileOpenTeach(); break;
    case cmd::FileSave: document_->onFileSave(); break;
    case cmd::FileSaveAs: document_->onFileSaveAs(); break;
    case cmd::FileOpen: document_->onFileOpen(); break;
    default: break;
  }
}

int CMainFrame::simulationSpeedSlider() const {
  const wxSlider* slider = optionsRibbon_ ? optionsRibbon_->slider() : nullptr;
  return slider ? slider->GetValue() : FrameCommands::kMinSimulationSpeed;
}

void CMainFrame::onCommandEvent(wxCommandEvent& event) {
  if (!runCommand(event.GetId())) event.Skip();
}

void CMainFrame::onUpdateUi(wxUpdateUIEvent& event) {
  // Only ribbon elements and menu items answer to the command rules: a panel whose window id
  // equals a command id (the graph property panel is 10020) keeps its own state.
  wxObject* source = event.GetEventObject();
  if (!wxDynamicCast(source, wxRibbonButtonBar) && !wxDynamicCast(source, wxMenu)) {
    event.Skip();
    return;
  }
  const int id = event.GetId();
  const CommandUi ui = commandState(id);
  event.Enable(ui.enabled);
  const UpdateRule rule = updateRuleOf(id);
  if (rule == UpdateRule::Tool || rule == UpdateRule::DisplayFlag) event.Check(ui.checked);
}

void CMainFrame::bindCommands() {
  std::set<int> ids = {cmd::FileNew, cmd::FileOpenTeach, cmd::FileSave, cmd::FileSaveAs, cmd::FileOpen,
                       cmd::About, cmd::TeachMode};
  for (const auto* list : {&homeRibbonElements(), &optionsRibbonElements()}) {
    for (const RibbonElement& e : *list) {
      ids.insert(e.id);
      for (const RibbonSubItem& item : e.items) ids.insert(item.id);
    }
  }
  for (int id : ids) {
    Bind(wxEVT_MENU, &CMainFrame::onCommandEvent, this, id);
    Bind(wxEVT_RIBBONBUTTONBAR_CLICKED, &CMainFrame::onCommandEvent, this, id);
    Bind(wxEVT_UPDATE_UI, &CMainFrame::onUpdateUi, this, id);
  }
  Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { runCommand(cmd::SimulationSpeed); }, cmd::SimulationSpeed);
  // The document commands, both ribbon bars and the about box have keys too.
  Bind(wxEVT_MENU, [this](wxCommandEvent&) { toggleRibbons(); }, kToggleRibbons);
  wxAcceleratorEntry keys[] = {
      {wxACCEL_CTRL, 'N', cmd::FileNew},
      {wxACCEL_CTRL, 'O', cmd::FileOpen},
      {wxACCEL_CTRL | wxACCEL_SHIFT, 'O', cmd::FileOpenTeach},
      {wxACCEL_CTRL, 'S', cmd::FileSave},
      {wxACCEL_CTRL | wxACCEL_SHIFT, 'S', cmd::FileSaveAs},
      {wxACCEL_NORMAL, WXK_F9, kToggleRibbons},
      {wxACCEL_NORMAL, WXK_F1, cmd::About},
  };
  SetAcceleratorTable(wxAcceleratorTable(static_cast<int>(std::size(keys)), keys));
}

void CMainFrame::showAbout() {
  if (!fnBtnPanel_) return;
  fnBtnPanel_->model().onAbout();
  fnBtnPanel_->sync();
}

// A motion running in state 2 stops when another window becomes active.
void CMainFrame::onActivate(wxActivateEvent& event) {
  event.Skip();
  if (event.GetActive()) return;
  // A key held in the view gets no key-up while another window is active.
  if (mainView_) mainView_->keysLost();
  if (!motionCore_) return;
  if (motionCore_->isConnected() && motionCore_->getMotionState() == 2) motionCore_->stopMotion();
}

// ---- Close ----

void CMainFrame::onClose(wxCloseEvent& event) {
  if (!document_) {
    event.Skip();
    return;
  }
  if (event.CanVeto()) {
    if (!document_->queryClose(motionCore_)) {
      event.Veto();
      return;
    }
  } else {
    // An end of session: no questions; a job under way is stopped, the outputs go off and the
    // exit is recorded.
    document_->forceClose(motionCore_, [this] { stopJob(); });
  }
  // An unhomed machine whose position was lost keeps that requirement for the next start.
  if (ManuController* c = manuPanel_ ? manuPanel_->controller() : nullptr; c && c->homingRequired())
    notePositionsUnknown();
  // The workers are joined now: a question they still ask gets its default answer.
  closeWorkerPrompts();
  document_->stopThreads();
  if (manuPanel_) manuPanel_->shutdownController();
  Destroy();
}

// ---- IDocumentUi ----

std::optional<FileChoice> CMainFrame::chooseFile(Dialog dialog) {
  // A file dialog is modal: while a job is under way it is refused in the operator log.
  if (modalRefused()) return std::nullopt;
  if (fileChooser) return fileChooser(dialog);
  if (!ui::dialogsAllowed()) return std::nullopt;
  const bool save = dialog == Dialog::Save || dialog == Dialog::SaveAs;
  const wxString filter(fileDialogFilter(dialog));
  wxString defaultExt;
  switch (dialog) {
    case Dialog::Open:
    case Dialog::OpenDrawing:
      defaultExt = dialog == Dialog::Open ? wxS("dxf") : wxS("K7MFile");
      break;
    case Dialog::OpenTeach:
      defaultExt = wxS("jtd");
      break;
    case Dialog::Save:
    case Dialog::SaveAs:
      defaultExt = wxS("jwd");
      break;
  }
  const long style = save ? (wxFD_SAVE | wxFD_OVERWRITE_PROMPT) : (wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (mainView_) mainView_->releaseContext();
  if (dialog == Dialog::Open || dialog == Dialog::OpenDrawing) {
    // The program's own dialog: the toolkit's native one cannot hold the GL preview.
    CQKFileDialog chooser(this, dialogTitle(dialog), filter, defaultExt, dialog == Dialog::Open);
    if (chooser.ShowModal() != wxID_OK) return std::nullopt;
    return FileChoice{chooser.GetPath().ToStdWstring(), chooser.GetFilename().ToStdWstring(), chooser.getCount()};
  }
  wxFileDialog chooser(this, dialogTitle(dialog), wxEmptyString, wxEmptyString, filter, style);
  const int answer = chooser.ShowModal();
  if (answer != wxID_OK) return std::nullopt;
  wxString path = chooser.GetPath();
  if (save) {
    // A name without the extension of a kind the dialog writes takes the chosen type's, so a
    // drawing never lands in a file that reads as another kind.
    const wxString ext = dialog == Dialog::SaveAs && chooser.GetFilterIndex() == 1 ? wxS("dxf") : defaultExt;
    const FileKind kind = fileKindOf(nameOf(path));
    const bool fits = kind == FileKind::Drawing || (dialog == Dialog::SaveAs && kind == FileKind::Dxf);
    if (!fits) path += wxS(".") + ext;
  }
  return FileChoice{path.ToStdWstring(), nameOf(path), 1};
}

void CMainFrame::showLoadingDialog() {
  if (!loadingDialog_) {
    loadingDialog_ = new CLoadingDialog(
        this, [this] { return document_ ? document_->loadProgress().figures() : LoadProgress::Figures(); },
        [this] {
          if (document_) document_->cancelLoad();
        });
  }
  loadingDialog_->Show();
}

wxButton* CMainFrame::loadingCancelButton() const {
  auto* dialog = dynamic_cast<CLoadingDialog*>(loadingDialog_);
  return dialog ? dialog->cancelButton() : nullptr;
}

wxString CMainFrame::loadingStageText() const {
  auto* dialog = dynamic_cast<CLoadingDialog*>(loadingDialog_);
  return dialog ? dialog->stageText() : wxString();
}

void CMainFrame::loadFinished() {
  CallAfter([this] {
    closeLoadingDialog();
    if (document_) document_->finishBackgroundLoad();
    if (mainView_) mainView_->Refresh(false);
  });
}

void CMainFrame::activateView() {
  if (mainView_) mainView_->activate();
}

void CMainFrame::releaseViewContext() {
  if (mainView_) mainView_->releaseContext();
}

void CMainFrame::setToolMode(int mode) {
  if (mainView_) mainView_->setToolMode(mode);
}

void CMainFrame::refreshPanels() {
  if (!msgPanel_) return;
  msgPanel_->refreshGraphTabs();
  msgPanel_->enableEditControls(!mainView_ || mainView_->editingAllowed());
  const SysParaBlock* block = getSysParaBlock();
  if (block && block->handwheel.teachMode) msgPanel_->fillTeachNodeList(false);
  else msgPanel_->fillGraphList(false);
}

void CMainFrame::repaintView() {
  if (mainView_) mainView_->Refresh(false);
}

void CMainFrame::fitToGraphsAndPoint(const Point2d& point) {
  if (mainView_) mainView_->fitToGraphsAndPoint(point);
}

Point2d CMainFrame::machinePosition() {
  AxisPosition p;
  if (motionCore_) motionCore_->getAxisPosition(&p);
  return {p.x, p.y};
}

void CMainFrame::setTeachMode(bool on) {
  if (manuPanel_) manuPanel_->setTeachMode(on);
  if (fnBtnPanel_) fnBtnPanel_->updateTeachCaption();
}

void CMainFrame::setTeachFilePath(const std::wstring& path) {
  if (manuPanel_) manuPanel_->teachFilePath = path;
}

bool CMainFrame::saveTeachFile(bool saveAs, bool force) {
  return manuPanel_ && manuPanel_->saveTeachFile(saveAs, force);
}

void CMainFrame::recoverBreakPoint() {
  if (manuPanel_ && manuPanel_->controller()) manuPanel_->controller()->engine().recoverBreakPoint();
}

void CMainFrame::dropBreakPoint() {
  if (manuPanel_ && manuPanel_->controller()) manuPanel_->controller()->engine().resumePointSet = false;
  if (mainView_) {
    mainView_->setBreakPoint({}, false);
    mainView_->showResumeMarks(false);
  }
}

// ---- IFileLoadView ----

void CMainFrame::setLoading(bool loading) {
  if (!mainView_) return;
  mainView_->setLoading(loading);
  mainView_->requestRedraw();
}

void CMainFrame::appendLoadingPreview(std::vector<std::vector<Point2d>> outlines) {
  if (!mainView_) return;
  mainView_->appendLoadingPreview(outlines);
  mainView_->requestRedraw();
}

void CMainFrame::clearLoadingPreview() {
  if (!mainView_) return;
  mainView_->clearLoadingPreview();
  mainView_->requestRedraw();
}

void CMainFrame::showBox(const Rect2d& box) {
  if (mainView_) mainView_->showBox(box);
}

Rect2d CMainFrame::workArea() const { return mainView_ ? mainView_->workArea() : Rect2d(); }

void CMainFrame::clearSimTrack() {
  if (mainView_) mainView_->clearSimTrack();
}

void CMainFrame::appendOperatorLog(const std::wstring& text, uint32_t rgb, bool bold, bool stamp) {
  if (msgPanel_) msgPanel_->appendLog(text, rgb, bold, stamp);
}

// Both are handed to the view's own queue, where the loader's showBox goes: the toolkit runs one
// window's queued calls in order, not those of two windows.
void CMainFrame::keepBox() {
  if (!mainView_) return;
  if (!wxThread::IsMain()) {
    mainView_->CallAfter([this] { keepBox(); });
    return;
  }
  keptBox_ = mainView_->viewBox;
}

void CMainFrame::restoreKeptBox() {
  if (!mainView_) return;
  if (!wxThread::IsMain()) {
    mainView_->CallAfter([this] { restoreKeptBox(); });
    return;
  }
  const std::optional<Rect2d> box = std::exchange(keptBox_, std::nullopt);
  if (box && !(*box == mainView_->viewBox)) mainView_->showBox(*box);
}

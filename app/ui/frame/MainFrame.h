#pragma once
// The program's main window: the Home and Options ribbon bars, the five docking panes (function
// buttons, machining, messages, alarms, layers), the drawing view in the middle, the document
// commands with their loader and saver threads, and the start-up and close sequences. Commands
// arrive by their numeric ids (ribbon clicks, menu items, accelerators) and are gated by the
// update rules of the command table and, inside the handler, by the user level.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <wx/aui/framemanager.h>
#include <wx/frame.h>

#include "app/ui/framecore/CommandTable.h"
#include "app/ui/framecore/DocumentController.h"
#include "app/ui/framecore/FrameCommands.h"
#include "app/ui/framecore/ViewFileLoader.h"

class CFnBtnPanel;
class FrameCommandPort;
class FrameFnButtonHost;
class CHardwareStatusDlg;
class CLayerPanel;
class CMainView;
class CManuPanel;
class CPanelBar;
class CRibbonPane;
class CSysErrorPanel;
class CSysMsgPanel;
class CVisionPanelDlg;
class IManuHost;
class IViewMachine;
class IMotionCore;
class IParamEngine;
class ISystemLog;
class KeepAwake;
class wxButton;
class wxDialog;
class wxStatusBar;

class CMainFrame : public wxFrame, public IDocumentUi, public IFileLoadView {
 public:
  // Pane ids.
  enum Panes : int {
    kHomeBar = 29000,
    kOptionsBar = 30000,
    kFnBtnBar = 31000,
    kManuBar = 32000,
    kAlarmBar = 33000,
    kMsgBar = 34000,
    kLayerBar = 35000,
  };
  // The key (F9) that shows or hides both ribbon bars.
  static constexpr int kToggleRibbons = 28900;

  CMainFrame();
  ~CMainFrame() override;

  // The window's start-up: fonts, panes, the motion module's link (demo mode when the card does
  // not answer and the operator agrees), the view, the worker threads, the title, the vision
  // service and the motion constraints. False when the panes could not be made (the window
  // still opens, without link, view or threads).
  bool create();

  void updateTitle(const std::wstring& documentText) override;
  void showHomeBar(bool show);
  void showOptionsBar(bool show);
  // Both ribbon bars shown, or both hidden when both show.
  void toggleRibbons();
  void closeLoadingDialog();
  // The hardware status window (function button "fn_IOState"): made on first use, 580 or 840 x 700
  // by the card type, centred across and a quarter down the screen; every use shows it and
  // refreshes its port names and command enabling.
  void showHardwareStatus();
  CHardwareStatusDlg* hardwareStatusDialog() const { return hardwareStatus_; }
  // The vision panel (function button "fn_Vision"): nothing while VP.VisionType is negative;
  // made on first use; every use shows it, logs its calibration and enables its commands by
  // the user level.
  void showVisionPanel();
  CVisionPanelDlg* visionPanel() const { return visionPanel_; }

  // Runs a command as its element would; false when it is not available (no handler in this
  // build, the user level is too low or its update rule disables it; the document commands also
  // follow their function buttons' rules). The import answers a low level with its refusal.
  bool runCommand(int id);
  // A document command (9900, 9901, 9902, 9903, 9905) without the gates.
  void runDocumentCommand(int id);
  // What the update rules say of an id now (disabled when no handler is wired).
  CommandUi commandState(int id) const;
  CommandContext commandContext() const;
  // Whether this build has a handler for the id.
  static bool isWired(int id);
  // The drawing commands that start a tool in the view (10130..10143 but 10141).
  static bool isDrawTool(int id);
  // The view in tool mode 0 (as 10141) with the command's tool running.
  bool beginDrawTool(int id);
  // The about box; a level switched in it reaches the function buttons, the hardware status
  // window and the machining controller; the title is rebuilt.
  void showAbout();
  // The Options bar's simulation speed (track points per tick).
  int simulationSpeedSlider() const;
  FrameCommands& commands() { return *commands_; }

  // Panels and parts.
  CMainView* mainView() const { return mainView_; }
  CSysMsgPanel* messagePanel() const { return msgPanel_; }
  CSysErrorPanel* alarmPanel() const { return alarmPanel_; }
  CManuPanel* machiningPanel() const { return manuPanel_; }
  CLayerPanel* layerPanel() const { return layerPanel_; }
  CFnBtnPanel* functionPanel() const { return fnBtnPanel_; }
  CRibbonPane* homeRibbon() const { return homeRibbon_; }
  CRibbonPane* optionsRibbon() const { return optionsRibbon_; }
  wxAuiManager& panes() { return aui_; }
  DocumentController& document() { return *document_; }
  ViewFileLoader& fileLoader() { return *loader_; }
  IMotionCore* motionCore() const { return motionCore_; }
  wxDialog* loadingDialog() const { return loadingDialog_; }
  // The loading dialog's Cancel button and the line that tells the stage (null and empty while
  // the dialog is not shown).
  wxButton* loadingCancelButton() const;
  wxString loadingStageText() const;
  wxFont boldFont;
  wxFont normalFont;
  // Stands in for the file dialogs (tests); unset, the platform's file dialogs are shown.
  std::function<std::optional<FileChoice>(Dialog)> fileChooser;
  std::function<std::wstring(IFrameCommandPort::FileDialog)> toolFileChooser;

  // ---- IDocumentUi ----
  std::optional<FileChoice> chooseFile(Dialog dialog) override;
  void showLoadingDialog() override;
  void loadFinished() override;
  void showMachiningPane() override;
  void showMessagePane() override;
  void activateView() override;
  void releaseViewContext() override;
  void setToolMode(int mode) override;
  void refreshPanels() override;
  void repaintView() override;
  void fitToGraphsAndPoint(const Point2d& point) override;
  Point2d machinePosition() override;
  void setTeachMode(bool on) override;
  void setTeachFilePath(const std::wstring& path) override;
  bool saveTeachFile(bool saveAs, bool force) override;
  void recoverBreakPoint() override;
  void dropBreakPoint() override;

  // ---- IFileLoadView ----
  void setLoading(bool loading) override;
  void appendLoadingPreview(std::vector<std::vector<Point2d>> outlines) override;
  void clearLoadingPreview() override;
  void showBox(const Rect2d& box) override;
  Rect2d workArea() const override;
  void clearSimTrack() override;
  void appendOperatorLog(const std::wstring& text, uint32_t rgb, bool bold, bool stamp) override;
  void keepBox() override;
  void restoreKeptBox() override;

 private:
  bool createPanes();
  void addPane(wxWindow* window, int id, const wxSize& size, int direction, int layer, int row, bool shown);
  void onClose(wxCloseEvent& event);
  void onCommandEvent(wxCommandEvent& event);
  void onUpdateUi(wxUpdateUIEvent& event);
  void onActivate(wxActivateEvent& event);
  void sizeAlarmPane(int height);
  void bindCommands();
  void startMachiningController();
  // After a run that did not end normally the recovery is offered once: when the card is linked
  // and the connection's actions ran (the recovery reads where the card stopped), or at once
  // without a machining controller.
  void offerRecoveryWhenLinked();
  // The Stop button (the motion module's stop without a machining controller).
  void stopJob();

  IMotionCore* motionCore_ = nullptr;
  IParamEngine* paramEngine_ = nullptr;
  ISystemLog* systemLog_ = nullptr;
  wxAuiManager aui_;
  wxStatusBar* statusBar_ = nullptr;
  CRibbonPane* homeRibbon_ = nullptr;
  CRibbonPane* optionsRibbon_ = nullptr;
  CPanelBar* fnBtnBar_ = nullptr;
  CPanelBar* alarmBar_ = nullptr;
  CPanelBar* msgBar_ = nullptr;
  CPanelBar* manuBar_ = nullptr;
  CPanelBar* layerBar_ = nullptr;
  CFnBtnPanel* fnBtnPanel_ = nullptr;
  // The drawing's counts as last read: the rules use them while a load holds the drawing.
  mutable int shownGraphCount_ = 0;
  mutable int shownSelectedCount_ = 0;
  CSysErrorPanel* alarmPanel_ = nullptr;
  CSysMsgPanel* msgPanel_ = nullptr;
  CManuPanel* manuPanel_ = nullptr;
  CLayerPanel* layerPanel_ = nullptr;
  CMainView* mainView_ = nullptr;
  wxDialog* loadingDialog_ = nullptr;
  CHardwareStatusDlg* hardwareStatus_ = nullptr;
  CVisionPanelDlg* visionPanel_ = nullptr;
  std::unique_ptr<ViewFileLoader> loader_;
  std::unique_ptr<DocumentController> document_;
  std::unique_ptr<KeepAwake> keepAwake_;
  std::unique_ptr<IManuHost> manuHost_;
  std::unique_ptr<FrameFnButtonHost> fnHost_;
  std::unique_ptr<FrameCommandPort> commandPort_;
  std::unique_ptr<FrameCommands> commands_;
  std::unique_ptr<IViewMachine> viewMachine_;
  std::optional<Rect2d> keptBox_;  // the view's box as the last load began (UI thread)
  bool panesCreated_ = false;
  bool recoveryOfferPending_ = false;
};

// The main window (null before it exists and after it is gone).
CMainFrame* getMainFrame();

#pragma once
// What the main window gives its command handlers (IFrameCommandPort) and its function buttons
// (IFnButtonHost): its view, panels, dialogs, file choice and message boxes.
#include <optional>
#include <string>

#include <wx/weakref.h>

#include "app/ui/framecore/FnButtons.h"
#include "app/ui/framecore/FrameCommands.h"

class CMainFrame;

class FrameCommandPort final : public IFrameCommandPort {
 public:
  explicit FrameCommandPort(CMainFrame& frame) : frame_(frame) {}
  void setToolMode(int mode) override;
  void redraw() override;
  void refreshPanels() override;
  void zoom(double factor) override;
  void undo() override;
  void redo() override;
  void fitToGraphsAndPoint(const Point2d& point) override;
  void shiftOrigin(const Point2d& point) override;
  void setTeachMode(bool on) override;
  void applyParameters() override;
  void dropBreakPoint() override;
  void positionsLost(PositionLoss why) override;
  bool graphParaDialog(int mode) override;
  bool graphScaleDialog() override;
  bool systemConfigDialog() override;
  void softwareSettingsDialog() override;
  bool subGraphPathsDialog() override;
  void reloadSubGraphs() override;
  void aboutDialog() override;
  void showFirmwareUpgrade(CFirmwareUpgrade& upgrade) override;
  int simulationSpeedSlider() override;
  std::wstring chooseFile(FileDialog dialog) override;
  PromptAnswer prompt(const std::wstring& text, PromptButtons buttons) override;
  void notice(const std::wstring& text) override;

 private:
  CMainFrame& frame_;
};

// The main view's dialogs, which the view cannot make itself: the code prompt in its whole-number
// mode (the text, none on Cancel) and the graph template dialog (true on OK).
std::optional<std::wstring> askViewNumber(CMainFrame& frame, const std::wstring& title, const std::wstring& prompt);
bool viewGraphTemplateDialog(CMainFrame& frame, int kind);

class FrameFnButtonHost final : public IFnButtonHost {
 public:
  explicit FrameFnButtonHost(CMainFrame& frame) : frame_(frame) {}
  void documentCommand(int id) override;
  void setTeachMode(bool on) override;
  void showHomeBar(bool show) override;
  void showOptionsBar(bool show) override;
  void showTeachList(bool teach) override;
  void fitToGraphsAndPoint(const Point2d& point) override;
  void repaintView() override;
  void openLayerParams() override;
  void workParamsDialog(bool editable) override;
  void setGaugeValue(const std::wstring& gauge, const std::wstring& text) override;
  void showHardwareStatus() override;
  bool visionPanelAvailable() override;
  void showVisionPanel() override;
  bool aboutDialog() override;
  void levelChanged() override;
  void updateTitle(const std::wstring& documentText) override;
  void closeProgram() override;
  void buttonsChanged() override;

 private:
  CMainFrame& frame_;
  wxWeakRef<wxWindow> workParams_;  // the work parameters shown read-only during a job
};

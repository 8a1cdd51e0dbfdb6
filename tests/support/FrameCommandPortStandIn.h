// The main window as the ribbon's handlers use it, for tests without a window: nothing drawn,
// every dialog closed unchanged, every question recorded and given its default answer. Tests
// override what they watch.
#pragma once

#include <string>
#include <vector>

#include "app/core/Prompt.h"
#include "app/ui/framecore/FrameCommands.h"

namespace k7mtest {

class FrameCommandPortStandIn : public IFrameCommandPort {
 public:
  void setToolMode(int) override {}
  void redraw() override {}
  void refreshPanels() override {}
  void zoom(double) override {}
  void undo() override {}
  void redo() override {}
  void fitToGraphsAndPoint(const Point2d&) override {}
  void shiftOrigin(const Point2d&) override {}
  void setTeachMode(bool) override {}
  void applyParameters() override {}
  bool graphParaDialog(int) override { return false; }
  bool graphScaleDialog() override { return false; }
  bool systemConfigDialog() override { return false; }
  void softwareSettingsDialog() override {}
  bool subGraphPathsDialog() override { return false; }
  void reloadSubGraphs() override {}
  void aboutDialog() override {}
  void showFirmwareUpgrade(CFirmwareUpgrade&) override {}
  int simulationSpeedSlider() override { return 1; }
  std::wstring chooseFile(FileDialog) override { return {}; }
  PromptAnswer prompt(const std::wstring& text, PromptButtons buttons) override {
    asked.push_back(text);
    return defaultAnswer(buttons);
  }

  std::vector<std::wstring> asked;
};

}  // namespace k7mtest

// The main window's document side for tests that drive the document controller without a
// window: every dialog cancelled, every other call a no-op. Tests override what they watch.
#pragma once

#include <optional>
#include <string>

#include "app/ui/framecore/DocumentController.h"

namespace k7mtest {

class DocumentUiStandIn : public IDocumentUi {
 public:
  std::optional<FileChoice> chooseFile(Dialog) override { return std::nullopt; }
  void showLoadingDialog() override {}
  void loadFinished() override {}
  void updateTitle(const std::wstring&) override {}
  void showMachiningPane() override {}
  void showMessagePane() override {}
  void activateView() override {}
  void releaseViewContext() override {}
  void setToolMode(int) override {}
  void refreshPanels() override {}
  void repaintView() override {}
  void fitToGraphsAndPoint(const Point2d&) override {}
  Point2d machinePosition() override { return {}; }
  void setTeachMode(bool) override {}
  void setTeachFilePath(const std::wstring&) override {}
  bool saveTeachFile(bool, bool) override { return true; }
  void recoverBreakPoint() override {}
  void dropBreakPoint() override {}
};

}  // namespace k7mtest

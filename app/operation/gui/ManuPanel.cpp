#include "app/operation/gui/ManuPanel.h"

#include <mutex>

#include <wx/filedlg.h>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "platform/Text.h"

CManuPanel::CManuPanel(wxWindow* parent, int id) : wxPanel(parent, id), timer_(this) {
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { onTick(); });
}

CManuPanel::~CManuPanel() { shutdownController(); }

void CManuPanel::attachController(IMotionCore* motion, const ManuServices& services) {
  if (controller_) return;
  controller_ = std::make_unique<ManuController>(motion, services, true);
  controller_->markPanelShown();
  const SysParaBlock* block = getSysParaBlock();
  const int period = block && block->soft.UIRefreshCycle > 0 ? block->soft.UIRefreshCycle : 100;
  timer_.Start(period);
}

void CManuPanel::shutdownController() {
  timer_.Stop();
  if (controller_) controller_->shutdown();
}

void CManuPanel::onTick() {
  if (!controller_) return;
  controller_->tick();
  if (onButtons) onButtons(controller_->buttons());
}

void CManuPanel::setTeachMode(bool on) {
  if (SysParaBlock* block = getSysParaBlock()) block->handwheel.teachMode = on;
}

bool CManuPanel::saveTeachFile(bool saveAs, bool force) {
  std::wstring path = teachFilePath;
  if (path.empty() || saveAs || force) {
    if (chooseTeachFile) {
      path = chooseTeachFile();
    } else if (promptsAreInteractive()) {
      wxFileDialog dialog(this, wxString(tr(L"wndTitle_SaveTeachFile")), wxEmptyString, wxEmptyString,
                          wxS("jtd File(*.jtd)|*.jtd"), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
      path = dialog.ShowModal() == wxID_OK ? dialog.GetPath().ToStdWstring() : std::wstring();
    } else {
      path.clear();
    }
    if (path.empty()) return false;
  }
  CGraphManager& manager = getGraphManager();
  bool ok;
  {
    std::lock_guard guard(manager.lock);
    ok = manager.teachProgram.saveTeachFile(platform::toUtf8(path));
  }
  if (!ok) {
    showPrompt(tr(L"FileError_WriteTeachFileFailed"));
    return false;
  }
  teachFilePath = platform::fromUtf8(CTeachProgram::teachFilePath(platform::toUtf8(path)).string());
  return true;
}

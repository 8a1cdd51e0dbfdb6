#include "app/operation/gui/ManuPanel.h"

#include <mutex>

#include <wx/filedlg.h>

#include "app/core/AppServices.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/model/drawing/GraphManager.h"
#include "platform/Text.h"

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

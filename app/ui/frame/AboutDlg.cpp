/*
 * Builds and runs two modal dialogs. The about box lays itself out in its constructor from the
 * parameter block and the motion module, either of which may be absent, and its buttons open the
 * login and password dialogs; a successful login writes the new level straight into the block. The
 * prompt dialog creates its controls late, in layout, and keeps an entry only after
 * codeInputAccepts has passed it for the chosen mode.
 */
#include "app/ui/frame/AboutDlg.h"

#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/display.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/core/AppPaths.h"
#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/ui/frame/Controls.h"
#include "app/ui/frame/LoginDlg.h"
#include "app/ui/framecore/Keypad.h"
#include "shared/IMotionCore.h"
#include "shared/ModuleNames.h"

// ---- About box ----

std::wstring CAboutDlg::titleText(const std::wstring& programTitle, bool connected, int cardVersion) {
  // With the title "App" and version 12 this gives "App [12]" when connected and plain "App"
  // otherwise.
  std::wstring text = programTitle;
  if (connected) text += L" [" + std::to_wstring(cardVersion) + L"]";
  return text;
}

CAboutDlg::CAboutDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  const SysParaBlock* block = getSysParaBlock();
  // Without a block the level counts as 3, which hides both the switch and the password button.
  const int level = block ? block->soft.userLevel : 3;
  SetTitle(wxString(tr(L"UI_Title_About")));
  font_ = ui::uiFont(block ? block->soft.uiFontSize : 14, wxFONTWEIGHT_NORMAL);
  SetFont(font_);

  const wxSize screen = wxGetDisplaySize();
  // Centred across and a quarter of the spare height down: on a 1920 by 1080 screen, x = (1920 -
  // 500) / 2 = 710 and y = (1080 - 212) / 4 = 217.
  const wxPoint place((screen.x - 500) / 2, (screen.y - 212) / 4);
  SetSize(place.x, place.y, 500, 212);
  const wxSize client = GetClientSize();
  clientLayout_.plan(client, place);
  const int cw = client.x;
  const int ch = client.y;
  constexpr int bw = 100, bh = 30, m = 12;

  // The row is filled from the right, each step moving left by 112. At a client width of 484 the
  // buttons start at 372, 260 and 148.
  wxRect slot(cw - m - bw, ch - m - bh, bw, bh);
  ok_ = ui::makeButton(this, kIdOk, wxString(tr(L"UI_Btn_OK")), slot);
  slot.x -= bw + m;
  switch_ = ui::makeButton(this, kIdSwitch, wxString(tr(L"UI_Btn_Switch")), slot);
  slot.x -= bw + m;
  change_ = ui::makeButton(this, kIdChangePassword, wxString(tr(L"UI_Btn_ChangePassWord")), slot);
  for (wxButton* b : {ok_, switch_, change_}) b->SetFont(font_);
  // Level 3 sees neither button and level 0 only the switch. As the password button is leftmost,
  // hiding it leaves no gap in the row.
  switch_->Show(level != 3);
  change_->Show(level != 3 && level != 0);

  wxImage picture;
  const auto logoFile = exeFileDir() / "Res" / "logo50.png";
  // The handler is added only if none is registered, since wxImage keeps its handlers for the
  // whole program.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler());
  // Checking for the file first avoids the error wxWidgets logs when a load fails; without a logo
  // the dialog simply has no picture.
  if (std::filesystem::is_regular_file(logoFile) &&
      picture.LoadFile(wxString::FromUTF8(logoFile.string()), wxBITMAP_TYPE_PNG)) {
    logo_ = new wxStaticBitmap(this, wxID_ANY, wxBitmap(picture.Scale(50, 50)), wxPoint(48, 24), wxSize(50, 50));
  }

  auto* motion = findModuleAs<IMotionCore>(kModuleMotionCore);
  // The null test comes first, and the version is asked for only when connected; the 0 passed
  // otherwise never reaches the text.
  const bool connected = motion && motion->isConnected();
  titleLine_ = ui::makeStatic(this, wxString(titleText(block ? block->soft.title : L"", connected,
                                                       connected ? motion->getCardVersion() : 0)),
                              wxRect(110, 24, cw - 110, 22));
  titleLine_->SetFont(font_);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { EndModal(wxID_OK); }, kIdOk);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onSwitchLevel(); }, kIdSwitch);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onChangePassword(); }, kIdChangePassword);
  SetAffirmativeId(kIdOk);
  // Escape acts as the OK button too, so ShowModal's result does not tell whether the level
  // changed; levelChanged does.
  SetEscapeId(kIdOk);
  ok_->SetFocus();
}

void CAboutDlg::onSwitchLevel() {
  SysParaBlock* block = getSysParaBlock();
  if (!block) return;
  int level = block->soft.userLevel;
  // The login works on a local copy, so a cancelled or refused one leaves the block and
  // levelChanged as they were.
  if (!runLoginDialog(this, level)) return;
  // Must be compared before the next line overwrites the old level.
  levelChanged = level != block->soft.userLevel;
  block->soft.userLevel = level;
}

void CAboutDlg::onChangePassword() {
  const SysParaBlock* block = getSysParaBlock();
  CPwdResetDlg dialog(this, tr(L"Level_changeLoginPW"), block && block->displayOptions.numKeyboardForLogin);
  dialog.ShowModal();
}

// ---- Prompt ----

CCodeInputDlg::CCodeInputDlg(wxWindow* parent, const std::wstring& prompt, int mode, const std::wstring& title)
    : CBCGParaDlg(parent, nullptr), prompt_(prompt), mode_(mode) {
  if (!title.empty()) SetTitle(wxString(title));
}

void CCodeInputDlg::layout() {
  // Both ShowModal and onOk call this, so edit_ exists even if onOk runs before the dialog is
  // shown; the flag keeps the controls from being created twice.
  if (laidOut_) return;
  laidOut_ = true;
  dialogWidth = 600;
  dialogHeight = 180;
  styleDialog();
  const int m = margin;
  const int d = buttonHeight;
  const int y0 = dialogHeight / 2 - d;
  addStatic(wxString(prompt_), wxRect(m, y0 - 30, dialogWidth - 2 * m, 30), largeBoldFont, wxALIGN_LEFT);
  // Without wxTE_PROCESS_ENTER the box would not send the wxEVT_TEXT_ENTER event bound below.
  edit_ = ui::makeEdit(this, kIdEdit, wxRect(m, y0, dialogWidth - 2 * m, 30), wxTE_PROCESS_ENTER);
  edit_->SetFont(largeBoldFont);
  edit_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { onOk(); });
  edit_->SetFocus();
}

int CCodeInputDlg::ShowModal() {
  layout();
  return CBCGParaDlg::ShowModal();
}

void CCodeInputDlg::onOk() {
  layout();
  const std::wstring text = edit_->GetValue().ToStdWstring();
  // Cleared before the check, so refused text leaves an empty result while the dialog stays open
  // for another try.
  result_.clear();
  if (!codeInputAccepts(mode_, text)) {
    showPrompt(tr(L"Msg_InputFormatInvalid_TryAgain"));
    edit_->SetFocus();
    return;
  }
  result_ = text;
  finish(ParamDialogModel::Close::ok);
}

void CCodeInputDlg::onCancel() { finish(ParamDialogModel::Close::cancel); }

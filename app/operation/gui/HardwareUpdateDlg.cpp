/*
 * Runs a firmware upgrade from a timer while a modal window mirrors its bar and message. run()
 * starts the timer, blocks in ShowModal() and asks the upgrade for its closing message once the
 * loop is over. Both a tick that finds the upgrade finished and a cancel that the upgrade accepts
 * end in finish(), and finished_ makes later ticks and cancels do nothing. The upgrade is held by
 * reference, so it must outlive the window.
 */
#include "app/operation/gui/HardwareUpdateDlg.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/gauge.h>
#include <wx/stattext.h>

#include "app/core/AppServices.h"
#include "app/core/ModuleManager.h"
#include "app/core/Prompt.h"
#include "app/core/SysParaHost.h"
#include "app/operation/FirmwareUpgrade.h"
#include "shared/IBasicControls.h"
#include "shared/ModuleNames.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 200;
constexpr int kControlLook = 1;

}  // namespace

CHardwareUpdateDlg::CHardwareUpdateDlg(wxWindow* parent, CFirmwareUpgrade& upgrade)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      upgrade_(upgrade),
      timer_(this) {
  const SysParaBlock* block = getSysParaBlock();
  SetTitle(wxString(firmware::cardModel(block ? block->soft.cardType : 0)));
  wxFontInfo info(wxSize(0, block && block->soft.uiLargeFontSize > 0 ? block->soft.uiLargeFontSize : 14));
  info.Family(wxFONTFAMILY_SWISS).Weight(wxFONTWEIGHT_NORMAL);
  const wxString face(tr(L"UI_Font_Yahei"));
  // If tr() hands back the key itself there is no translation, and the font family alone picks the
  // face.
  if (!face.empty() && face != wxS("UI_Font_Yahei")) info.FaceName(face);
  const wxFont font(info);

  IBasicControls* controls = findModuleAs<IBasicControls>(kModuleBasicControls);
  cancel_ = controls ? controls->newButton(kControlLook) : new wxButton();
  cancel_->Create(this, kIdCancel, wxString(tr(L"UI_Btn_Cancel")), wxPoint(318, 134), wxSize(70, 30));
  cancel_->SetFont(font);
  message_ = controls ? controls->newStatic(kControlLook) : new wxStaticText();
  message_->Create(this, wxID_ANY, wxString(tr(upgrade_.messageKey())), wxPoint(5, 10), wxSize(195, 30),
                   wxST_NO_AUTORESIZE);
  message_->SetFont(font);
  bar_ = new wxGauge(this, kIdProgress, 100, wxPoint(2, 60), wxSize(390, 30));
  bar_->SetValue(upgrade_.barPosition());

  SetClientSize(kWidth, kHeight);
  const wxSize screen = wxGetDisplaySize();
  // Centred across, with a quarter of the spare height above: a 1920 x 1080 screen gives (760,
  // 220).
  Move((screen.x - kWidth) / 2, (screen.y - kHeight) / 4);
  SetEscapeId(kIdCancel);
  cancel_->SetFocus();

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onCancel(); }, kIdCancel);
  // The event is not skipped, so the window stays open when the upgrade refuses the cancel.
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { onCancel(); });
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { onTick(); });
}

CHardwareUpdateDlg::~CHardwareUpdateDlg() { timer_.Stop(); }

void CHardwareUpdateDlg::run() {
  timer_.Start(CFirmwareUpgrade::kTickMs);
  ShowModal();
  timer_.Stop();
  // Asked only after the loop, when the outcome is settled; an empty key means no prompt.
  const std::wstring closing = upgrade_.closingMessageKey();
  if (!closing.empty()) showPrompt(tr(closing));
}

void CHardwareUpdateDlg::onTick() {
  if (finished_) return;
  upgrade_.tick();
  bar_->SetValue(upgrade_.barPosition());
  const wxString message(tr(upgrade_.messageKey()));
  // Written only on a change, which spares a repaint per tick.
  if (message_->GetLabel() != message) message_->SetLabel(message);
  if (upgrade_.finished()) finish();
}

void CHardwareUpdateDlg::onCancel() {
  if (finished_) return;
  // The upgrade waits while the operator is asked.
  timer_.Stop();
  if (upgrade_.cancel()) {
    finish();
  } else {
    timer_.Start(CFirmwareUpgrade::kTickMs);
  }
}

void CHardwareUpdateDlg::finish() {
  finished_ = true;
  timer_.Stop();
  if (IsModal()) EndModal(wxID_CANCEL);
}

void showFirmwareUpgradeDialog(wxWindow* parent, CFirmwareUpgrade& upgrade) {
  CHardwareUpdateDlg dialog(parent, upgrade);
  dialog.run();
}
